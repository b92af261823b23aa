/* Stands in for the outside drawing reading kit: the DWG file structure of R2007
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
short read_file_r2007(const unsigned char *, size_t, File &, Drawing &) { return DWGKIT_E_DWG; }
} // namespace dwg
} // namespace kit
