/* Stands in for the outside drawing reading kit: the DWG header variables and classes.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
namespace dwg {
bool read_classes(File &, Drawing &) { return false; }
bool read_header_vars(const File &, Drawing &, HeaderHandles &) { return false; }
} // namespace dwg
} // namespace kit
