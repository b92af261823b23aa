/* kelm_cfg.cpp: parameter files (RP_ family), declared in inc/kelm_cfg.h.
 * Numeric items are evaluated by the expression evaluator (mathexpr.h) and
 * rounded with rounds (bit_bob.h); files are opened through the platform's
 * choke point (kplat_text.h); nodes are traced allocations (kmem.h).
 *
 * Module state: the remembered file, the loaded list of parameter nodes in
 * file order, the item cursor into the value of the parameter last looked
 * up, and the buffer of RP_get_kelm_full_name.  The cursor always points
 * into a node of the loaded list, or is NULL; freeing or reloading the list
 * clears it. */
#include "kelm_cfg.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "bit_bob.h"
#include "kmem.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "mathexpr.h"

namespace {

enum {
    LINE_MAX_BYTES = 254, /* bytes kept of a file line */
    PATH_BYTES = 255,     /* an 8-bit path of at most 254 bytes and its NUL */
};

struct RpNode {
    kchar name[RP_NAME_MAX + 1];
    kchar value[RP_VALUE_MAX + 1];
    short type;
    kchar comment[RP_COMMENT_MAX + 1];
    RpNode *next;
};

struct RpState {
    char path[PATH_BYTES];     /* remembered file; empty = none */
    RpNode *first, *last;      /* the loaded list */
    const kchar *cursor;       /* next item of the last looked-up value; NULL = none */
    kchar full_name[RP_FULL_NAME_SIZE];
};

RpState rp;

const char kMarkers[] = "$#!@*&";  /* type = position + 1 */

bool is_blank(kchar c) { return c == ' ' || c == '\t'; }

kchar upper(kchar c) { return (c >= 'a' && c <= 'z') ? (kchar)(c - 'a' + 'A') : c; }

/* Copies s[0 .. n) trimmed of blanks and tabs into dst, cut to max
 * characters, with its NUL. */
void copy_trimmed(kchar *dst, const kchar *s, size_t n, size_t max)
{
    while (n > 0 && is_blank(*s)) s++, n--;
    while (n > 0 && is_blank(s[n - 1])) n--;
    if (n > max) n = max;
    memcpy(dst, s, n * sizeof(kchar));
    dst[n] = 0;
}

/* Reads one line of f as wide text: without "\n" and a "\r" before it, cut
 * to LINE_MAX_BYTES bytes; the rest of a longer line is read and dropped.
 * false at the end of the file. */
bool read_line(FILE *f, kchar *wide, size_t wide_count)
{
    char buf[LINE_MAX_BYTES + 1];
    if (kelm_read_line(f, buf, sizeof buf, NULL) < 0) return false;
    ascii_to_unicode(wide, buf, (unsigned)wide_count);
    return true;
}

FILE *open_remembered(void)
{
    return rp.path[0] ? kplat_fopen(rp.path, "r") : NULL;
}

void free_list(void)
{
    RpNode *n = rp.first;
    while (n) {
        RpNode *next = n->next;
        K_FREE(n, "kelm cfg");
        n = next;
    }
    rp.first = rp.last = NULL;
    rp.cursor = NULL;
}

bool starts_with(const kchar *s, const kchar *prefix, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (s[i] != prefix[i]) return false;
    return true;
}

/* Parses one line of a section (tabs already blanks, leading blanks
 * skipped).  Appends a node for a parameter line; false when the node
 * cannot be allocated. */
bool parse_parameter(kchar *line)
{
    size_t len = kstrlen(line);
    while (len > 0 && line[len - 1] == ' ') len--;
    line[len] = 0;

    const kchar *comment = u"";
    size_t plen = 0;
    while (plen < len && line[plen] != ';') plen++;
    if (plen < len) comment = line + plen + 1;

    if (plen == 0) return true;
    const char *m = line[0] < 128 ? strchr(kMarkers, (char)line[0]) : NULL;
    if (m == NULL || *m == 0) return true;
    size_t eq = 1;
    while (eq < plen && line[eq] != '=') eq++;
    if (eq == plen) return true;

    RpNode *node = static_cast<RpNode *>(K_CALLOC(1, sizeof(RpNode), "kelm cfg"));
    if (!node) return false;
    node->type = (short)(m - kMarkers + 1);
    copy_trimmed(node->name, line + 1, eq - 1, RP_NAME_MAX);
    for (kchar *c = node->name; *c; c++) *c = upper(*c);
    copy_trimmed(node->value, line + eq + 1, plen - eq - 1, RP_VALUE_MAX);
    kstrncpy(node->comment, comment, RP_COMMENT_MAX + 1);
    if (rp.last) rp.last->next = node;
    else rp.first = node;
    rp.last = node;
    return true;
}

/* The first node whose name equals name exactly. */
const RpNode *find_exact(const kchar *name)
{
    if (name == NULL) return NULL;
    for (const RpNode *n = rp.first; n; n = n->next)
        if (kstrcmp(n->name, name) == 0) return n;
    return NULL;
}

/* The first node whose name equals name upper-cased and trimmed (and cut
 * as stored names are). */
const RpNode *find_trimmed(const kchar *name)
{
    if (name == NULL) return NULL;
    kchar key[RP_NAME_MAX + 1];
    size_t n = kstrlen(name);
    const kchar *s = name;
    while (n > 0 && *s == ' ') s++, n--;
    while (n > 0 && s[n - 1] == ' ') n--;
    if (n > RP_NAME_MAX) n = RP_NAME_MAX;
    for (size_t i = 0; i < n; i++) key[i] = upper(s[i]);
    key[n] = 0;
    return find_exact(key);
}

/* Copies the item at *cur (up to the next comma) trimmed into out and
 * moves *cur past that comma, or to NULL after the last item. */
void take_item(const kchar **cur, kchar *out)
{
    const kchar *s = *cur;
    size_t n = 0;
    while (s[n] && s[n] != ',') n++;
    copy_trimmed(out, s, n, RP_VALUE_MAX);
    *cur = s[n] == ',' ? s + n + 1 : NULL;
}

/* rounds result r fits a long: the bounds are powers of two, exact as
 * doubles, so no value at the edge slips through a conversion. */
bool to_long(double r, long *out)
{
    const double limit = ldexp(1.0, (int)(sizeof(long) * 8 - 1));
    if (!(r >= -limit && r < limit)) return false;
    *out = (long)r;
    return true;
}

bool append_text(VARLST *list, const kchar *s, size_t n)
{
    kchar buf[LINE_MAX_BYTES + 1];
    if (n > LINE_MAX_BYTES) n = LINE_MAX_BYTES;
    memcpy(buf, s, n * sizeof(kchar));
    buf[n] = 0;
    return VARLST_put(list, VARLST_next_key_free(list), buf, (unsigned)((n + 1) * sizeof(kchar)),
                      __FILE__, __LINE__, "RP list") == 1;
}

} // namespace

kchar *RP_get_kelm_full_name(const kchar *dir, const kchar *name)
{
    if (dir == NULL || name == NULL) return NULL;
    size_t n = kstrlen(dir), nlen = kstrlen(name);
    while (n > 0 && dir[n - 1] == ' ') n--;
    bool sep = n == 0 || dir[n - 1] != '\\';
    if (n + (sep ? 1 : 0) + nlen >= RP_FULL_NAME_SIZE) return NULL;
    memcpy(rp.full_name, dir, n * sizeof(kchar));
    if (sep) rp.full_name[n++] = '\\';
    memcpy(rp.full_name + n, name, (nlen + 1) * sizeof(kchar));
    FILE *f = fwopen(rp.full_name, "r");
    if (!f) return NULL;
    fclose(f);
    return rp.full_name;
}

unsigned char RP_load_file_param(const kchar *path)
{
    if (path == NULL || path[0] == 0) return 0;
    char name[PATH_BYTES];
    if (unicode_to_ascii(name, path, PATH_BYTES) == 0) return 0;
    FILE *f = kplat_fopen(name, "r");
    if (!f) return 0;
    fclose(f);
    memcpy(rp.path, name, sizeof name);
    return 1;
}

unsigned char RP_load_section(const kchar *header)
{
    if (header == NULL) return 0;
    FILE *f = open_remembered();
    if (!f) return 0;
    free_list();

    size_t hlen = kstrlen(header);
    bool matched = false, in_section = false;
    kchar line[LINE_MAX_BYTES + 1];
    while (read_line(f, line, LINE_MAX_BYTES + 1)) {
        for (kchar *c = line; *c; c++)
            if (*c == '\t') *c = ' ';
        kchar *p = line;
        while (*p == ' ') p++;
        if (in_section && *p != '[') {
            if (!parse_parameter(p)) in_section = false;
            continue;
        }
        /* Outside a section, or at the "[" line that ends one: that line
         * may itself be a matching header. */
        in_section = starts_with(p, header, hlen);
        if (in_section) matched = true;
    }
    fclose(f);
    return matched ? 1 : 0;
}

void RP_free_file_param(void)
{
    free_list();
}

void RP_free_file(void)
{
    free_list();
    rp.path[0] = 0;
}

unsigned char RP_get_first_param(const kchar *name, kchar *out)
{
    rp.cursor = NULL;
    const RpNode *n = find_trimmed(name);
    if (!n) return 0;
    const kchar *cur = n->value;
    take_item(&cur, out);
    rp.cursor = cur;
    return 1;
}

unsigned char RP_get_next_param(kchar *out)
{
    if (!rp.cursor) return 0;
    take_item(&rp.cursor, out);
    return 1;
}

short RP_get_param_from_list(const kchar *name, const kchar *const *choices)
{
    kchar item[RP_VALUE_MAX + 1];
    if (choices == NULL || !RP_get_first_param(name, item)) return -1;
    for (long i = 0; choices[i] && choices[i][0] && i < 0x7FFF; i++) {
        const kchar *a = item, *b = choices[i];
        while (*a && *a == upper(*b)) a++, b++;
        if (*a == 0 && *b == 0) return (short)i;
    }
    return -1;
}

unsigned char RP_fget_params(const kchar *name, const kchar *format, ...)
{
    if (format == NULL || format[0] == 0) return 0;
    const RpNode *n = find_trimmed(name);
    if (!n) return 0;

    va_list ap;
    va_start(ap, format);
    unsigned char ok = 1;
    const kchar *cur = n->value;
    for (const kchar *f = format; *f; f++) {
        if (!cur) {
            ok = 0;
            break;
        }
        kchar item[RP_VALUE_MAX + 1];
        take_item(&cur, item);
        double v = 0;
        bool numeric = *f == 'd' || *f == 'f' || *f == 'i' || *f == 'l';
        bool evaluated = numeric && expvars_evaluate(NULL, item, &v) == EXPR_OK;
        switch (*f) {
        case 'b':
        case 'c': *va_arg(ap, short *) = (short)item[0]; break;
        case 'd': {
            double *p = va_arg(ap, double *);
            if (evaluated) *p = v;
            else ok = 0;
            break;
        }
        case 'f': {
            float *p = va_arg(ap, float *);
            if (evaluated && kelm_fits<float>(v)) *p = (float)v;
            else ok = 0;
            break;
        }
        case 'i': {
            short *p = va_arg(ap, short *);
            if (!evaluated || !kelm_narrow<short>(rounds(v, 0), p)) ok = 0;
            break;
        }
        case 'l': {
            long *p = va_arg(ap, long *);
            if (!evaluated || !to_long(rounds(v, 0), p)) ok = 0;
            break;
        }
        case 's': kstrcpy(va_arg(ap, kchar *), item); break;
        default: break;
        }
    }
    va_end(ap);
    return ok;
}

unsigned char RP_get_type_var(const kchar *name, short *type)
{
    const RpNode *n = find_exact(name);
    if (!n) return 0;
    *type = n->type;
    return 1;
}

unsigned char RP_get_num_par(const kchar *name, long *count)
{
    const RpNode *n = find_exact(name);
    if (!n) return 0;
    long items = 1;
    for (const kchar *c = n->value; *c; c++)
        if (*c == ',') items++;
    *count = items;
    return 1;
}

unsigned char RP_get_comment_var(const kchar *name, kchar *comment)
{
    const RpNode *n = find_exact(name);
    if (!n) return 0;
    kstrcpy(comment, n->comment);
    return 1;
}

unsigned char RP_section_list(VARLST *list)
{
    if (list == NULL) return 0;
    FILE *f = open_remembered();
    if (!f) return 0;
    unsigned char ok = 1;
    kchar line[LINE_MAX_BYTES + 1];
    while (ok && read_line(f, line, LINE_MAX_BYTES + 1)) {
        if (line[0] != '[') continue;
        size_t n = 0;
        while (line[1 + n] && line[1 + n] != ']') n++;
        if (!append_text(list, line + 1, n)) ok = 0;
    }
    fclose(f);
    return ok;
}

unsigned char RP_variable_list(VARLST *list)
{
    if (list == NULL || rp.path[0] == 0 || rp.first == NULL) return 0;
    for (const RpNode *n = rp.first; n; n = n->next)
        if (!append_text(list, n->name, kstrlen(n->name))) return 0;
    return 1;
}
