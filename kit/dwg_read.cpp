/* Stands in for the outside drawing reading kit: kit::read_dwg.
 * (stub: filled by its stage; see dwg_internal.h). */
#include "dwg_internal.h"

namespace kit {
short read_dwg(const unsigned char *, size_t, Drawing &) { return DWGKIT_E_DWG; }
} // namespace kit

namespace kit {
namespace dwg {
void audit(Drawing &d, const std::string &line)
{
    if (d.audit.size() < MAX_AUDIT) d.audit.push_back(line);
    else ++d.audit_dropped;
}
} // namespace dwg
} // namespace kit
