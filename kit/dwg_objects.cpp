/* Stands in for the outside drawing reading kit: the DWG object framing.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
bool frame_object(const File &, uint64_t, Object &, Drawing &) { return false; }
const char *type_name(const File &, uint16_t) { return ""; }
} // namespace dwg
} // namespace kit
