/* Stands in for the outside drawing reading kit: the DWG reader of the releases before R13
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
short read_dwg_r12(const unsigned char *, size_t, Drawing &) { return DWGKIT_E_DWG; }
} // namespace dwg
} // namespace kit
