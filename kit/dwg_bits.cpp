/* Stands in for the outside drawing reading kit: the DWG bit reader.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
} // namespace dwg
} // namespace kit
