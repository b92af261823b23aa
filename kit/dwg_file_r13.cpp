/* Stands in for the outside drawing reading kit: the DWG file structure of R13 to R2000.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
short read_file_r13(const unsigned char *, size_t, File &, Drawing &) { return DWGKIT_E_DWG; }
bool read_object_map(const unsigned char *, size_t, File &, Drawing &) { return false; }
} // namespace dwg
} // namespace kit
