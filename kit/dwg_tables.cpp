/* Stands in for the outside drawing reading kit: the DWG table entries.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
bool decode_layer(const File &, Object &, const uint16_t *, LayerEntry &) { return false; }
bool decode_ltype(const File &, Object &, const uint16_t *, LtypeEntry &) { return false; }
bool decode_block_header(const File &, Object &, const uint16_t *, BlockEntry &) { return false; }
} // namespace dwg
} // namespace kit
