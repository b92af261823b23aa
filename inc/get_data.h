/* get_data.h: the typed parameter readers (RP_get_double, RP_get_short,
 * RP_get_long) and ElementList, defined in cfg/get_data.cpp.
 *
 * The readers sit on the parameter files of kelm_cfg.h: they look a name up
 * in the loaded section and convert the first item of its value.  Both the
 * IGES importer and the milling export use them, so they live in the
 * library and not in either deliverable. */
#ifndef GET_DATA_H
#define GET_DATA_H

#include "kelm_base.h"
#include "list.h"
#include "v_elem.h"

/* Looks name up with RP_get_first_param and converts the first item of its
 * value, read as 8-bit text without the locale: RP_get_double a real,
 * RP_get_short and RP_get_long a decimal integer (leading blanks and one
 * sign allowed, what follows the number ignored; an item without a number
 * reads as 0, as the C runtime's conversions give).  Returns 1 with *out
 * set.  Returns 0 with *out = def when the name is absent, when no section
 * is loaded, or when the number does not fit the target: a real that is not
 * finite, an integer outside short, or for RP_get_long outside 32 bits (the
 * width of a long in the 32-bit build, so both builds read the same file
 * alike). */
KELM_API short RP_get_double(const kchar *name, double *out, double def);
KELM_API short RP_get_short(const kchar *name, short *out, short def);
KELM_API short RP_get_long(const kchar *name, long *out, long def);

/* A List<T> of elements; the default growth step is 10. */
class KELM_API ElementList : public List<K_ELEMENT> {
public:
    explicit ElementList(unsigned long grow_by = 10);
};

#endif
