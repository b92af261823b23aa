/* Stands in for the outside drawing reading kit: the DWG entity records.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
bool is_entity_type(const File &, uint16_t) { return false; }
bool decode_entity(const File &, Object &, const uint16_t *, Entity &) { return false; }
} // namespace dwg
} // namespace kit
