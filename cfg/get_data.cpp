/* get_data.cpp: the typed parameter readers RP_get_double, RP_get_short and
 * RP_get_long, and ElementList (declared in inc/get_data.h).  The lookup
 * itself is RP_get_first_param (kelm_cfg.h); this file only converts. */
#include "get_data.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "kelm_cfg.h"
#include "kwchar.h"

namespace {

enum { ITEM_BYTES = 256 };  /* 255 characters of an item and the NUL */

/* The first item of parameter name as 8-bit text, leading blanks and one
 * '+' skipped (from_chars takes '-' only).  false when the name is absent. */
bool first_item(const kchar *name, char *text, const char **begin)
{
    kchar wide[RP_VALUE_MAX + 1];
    if (name == NULL || !RP_get_first_param(name, wide)) return false;
    if (unicode_to_ascii(text, wide, ITEM_BYTES) == 0) text[0] = 0;
    const char *s = text;
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '+' && s[1] != '-') s++;
    *begin = s;
    return true;
}

/* The leading decimal integer of s as a 64-bit value; 0 when s holds none.
 * false when the digits do not fit 64 bits. */
bool leading_integer(const char *s, long long *out)
{
    *out = 0;
    auto r = std::from_chars(s, s + strlen(s), *out);
    if (r.ec == std::errc::result_out_of_range) return false;
    if (r.ec != std::errc()) *out = 0;
    return true;
}

} // namespace

short RP_get_double(const kchar *name, double *out, double def)
{
    char text[ITEM_BYTES];
    const char *s;
    *out = def;
    if (!first_item(name, text, &s)) return 0;
    double v = 0.0;
    auto r = std::from_chars(s, s + strlen(s), v);
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(v)) return 0;
    if (r.ec != std::errc()) v = 0.0;
    *out = v;
    return 1;
}

short RP_get_short(const kchar *name, short *out, short def)
{
    char text[ITEM_BYTES];
    const char *s;
    long long v;
    *out = def;
    if (!first_item(name, text, &s) || !leading_integer(s, &v)) return 0;
    short n;
    if (!kelm_narrow(v, &n)) return 0;
    *out = n;
    return 1;
}

short RP_get_long(const kchar *name, long *out, long def)
{
    char text[ITEM_BYTES];
    const char *s;
    long long v;
    *out = def;
    if (!first_item(name, text, &s) || !leading_integer(s, &v)) return 0;
    int32_t n;
    if (!kelm_narrow(v, &n)) return 0;
    *out = n;
    return 1;
}

ElementList::ElementList(unsigned long grow_by) : List<K_ELEMENT>(grow_by) {}
