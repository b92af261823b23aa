/* symfile_read.cpp: the reading half of the symbol-file codec (sym_) and
 * the symbol element model: the typed field reader, the header and trailer
 * of versions 1.5, 1.0 and 1.01, the record readers of both layouts and
 * the loaded table.  Declared in import/dxf/symfile.h; the writer and the
 * shared layout table are in symfile_write.cpp.
 *
 * The reader does not trust the file.  A record's body is read whole into
 * a buffer only after its length has been checked against the bytes left
 * in the file, and every field, count and string is then read from that
 * body through a bounded cursor, so nothing is allocated or looped over
 * beyond what the record really holds. */
#include "symfile.h"

#include <string.h>

#include "bits.h"
#include "kmem.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "v_elem.h"

/* ------------------------------------------------------------ element model */

static kchar *wide_copy(const kchar *s)
{
    // NULL in and no memory both come back as NULL, so a caller has to look at its own source
    // pointer to tell them apart. Only the n units are copied; the terminator is the extra unit of
    // the cleared block.
    if (s == NULL) return NULL;
    size_t n = kstrlen(s);
    kchar *c = (kchar *)K_CALLOC((unsigned)(n + 1), sizeof(kchar), "sym_text");
    if (c) memcpy(c, s, n * sizeof(kchar));
    return c;
}

/* A new list of the present items of src, in order; NULL when src is NULL
 * (*ok untouched) or memory runs out (*ok = 0). */
template <class T>
static List<T> *list_copy(const List<T> *src, int *ok)
{
    // The status goes through ok because a NULL result is also the proper copy of an absent list.
    if (src == NULL) return NULL;
    unsigned long n = 0;
    // List positions start at 1 and next_free() is the first one past the end. A position may be
    // empty, in which case getptr fails, so the present items are counted first to size the new
    // list.
    for (unsigned long p = 1; p < src->next_free(); p++) {
        T *item;
        if (src->getptr(p, &item)) n++;
    }
    // An empty source list still gives a list object, asked for with capacity 1, so "no list" and
    // "list without items" stay distinct in the copy.
    List<T> *l = new (std::nothrow) List<T>(n ? n : 1);
    if (l == NULL) {
        *ok = 0;
        return NULL;
    }
    for (unsigned long p = 1; p < src->next_free(); p++) {
        T *item;
        // Items are appended one after another, so the copy closes gaps: a source with items at
        // positions 1 and 3 yields a list of two.
        if (src->getptr(p, &item) && !l->append(*item)) {
            delete l;
            *ok = 0;
            return NULL;
        }
    }
    return l;
}

template <class T>
static List<T> *list_from(const T *items, unsigned long n, int *ok)
{
    // No items is a success with a NULL result and ok left alone. The setters therefore test ok
    // and not the pointer.
    if (n == 0 || items == NULL) return NULL;
    List<T> *l = new (std::nothrow) List<T>(n);
    if (l == NULL) {
        *ok = 0;
        return NULL;
    }
    for (unsigned long k = 0; k < n; k++)
        if (!l->append(items[k])) {
            delete l;
            *ok = 0;
            return NULL;
        }
    return l;
}

// The zeroed spline and geometry give clear() NULL list pointers to work on, so an element can be
// destroyed or assigned to right after construction.
SYM_ELEMENT::SYM_ELEMENT() : closed(0), points(NULL), type(0)
{
    memset(&spline, 0, sizeof spline);
    memset(&geometry, 0, sizeof geometry);
}

// Delegating to the default constructor comes first because sym_element_copy ends in a move that
// clears its destination; without it, clear() would delete uninitialised pointers. If the copy
// fails, the element simply stays empty.
SYM_ELEMENT::SYM_ELEMENT(const SYM_ELEMENT &src) : SYM_ELEMENT()
{
    if (!sym_element_copy(this, &src)) kelm_assert_failed_in_line(__FILE__, __LINE__);
}

// sym_element_copy leaves the destination unchanged on failure, so the old content is cleared
// here; otherwise a failed assignment would look like a successful one that kept the previous
// value.
SYM_ELEMENT &SYM_ELEMENT::operator=(const SYM_ELEMENT &src)
{
    if (this != &src && !sym_element_copy(this, &src)) {
        clear();
        kelm_assert_failed_in_line(__FILE__, __LINE__);
    }
    return *this;
}

SYM_ELEMENT::~SYM_ELEMENT() { clear(); }

// Releases the lists and the text, then returns to the constructed state, so a second call finds
// nothing left to free.
void SYM_ELEMENT::clear()
{
    delete points;
    delete spline.control_points;
    delete spline.weights;
    delete spline.knots;
    // The geometry is a union: for types other than 14 the bytes of the text pointer are
    // coordinates, so the type has to be tested before it is reset below. Code that fills a text
    // element must likewise keep type and pointer in step.
    if (type == 14) K_FREE(geometry.text.text, "sym_text");
    closed = 0;
    points = NULL;
    memset(&spline, 0, sizeof spline);
    type = 0;
    memset(&geometry, 0, sizeof geometry);
}

/* Moves what src owns into dst (cleared first); src is empty afterwards. */
static void element_move(SYM_ELEMENT *dst, SYM_ELEMENT *src)
{
    // The pointers change hands without allocation, so a move cannot fail. dst and src must be
    // different elements, since clearing dst first would wipe the source.
    dst->clear();
    dst->closed = src->closed;
    dst->points = src->points;
    dst->spline = src->spline;
    dst->type = src->type;
    dst->geometry = src->geometry;
    // Without this reset both elements would own the same lists and text, and the second
    // destructor would free them again.
    src->points = NULL;
    memset(&src->spline, 0, sizeof src->spline);
    src->type = 0;
    memset(&src->geometry, 0, sizeof src->geometry);
    src->closed = 0;
}

// The copy is assembled in the local t and moved to dst as the last step. Any allocation failure
// before that leaves dst as it was, and the destructor of t releases the parts already made.
short sym_element_copy(SYM_ELEMENT *dst, const SYM_ELEMENT *src)
{
    if (dst == NULL || src == NULL) return SYM_FAILED;
    if (dst == src) return SYM_OK;
    SYM_ELEMENT t;
    int ok = 1;
    t.closed = src->closed;
    t.spline.first = src->spline.first;
    t.spline.second = src->spline.second;
    t.geometry = src->geometry;
    t.type = src->type;
    // The union assignment above also brought over the source's text pointer. t must get a block
    // of its own, because its destructor frees whatever pointer a type 14 element holds.
    if (src->type == 14) {
        t.geometry.text.text = NULL;
        if (src->geometry.text.text) {
            t.geometry.text.text = wide_copy(src->geometry.text.text);
            if (t.geometry.text.text == NULL) ok = 0;
        }
    }
    // ok is only ever lowered to 0, so the four list copies can run in sequence and be judged once
    // at the end.
    t.points = list_copy(src->points, &ok);
    t.spline.control_points = list_copy(src->spline.control_points, &ok);
    t.spline.weights = list_copy(src->spline.weights, &ok);
    t.spline.knots = list_copy(src->spline.knots, &ok);
    if (!ok) return SYM_FAILED;   /* t frees what it got */
    element_move(dst, &t);
    return SYM_OK;
}

// Generates one setter per fixed-size primitive; code is the record type, 1 to 7, that
// read_geometry later uses to pick a layout. v must not point into e, whose geometry is wiped
// before *v is read.
#define SET_PRIMITIVE(name, T, member, code) \
    void name(SYM_ELEMENT *e, const T *v) \
    { \
        e->clear(); \
        e->type = code; \
        e->geometry.member = *v; \
    }
SET_PRIMITIVE(sym_element_set_point, K_POINT, point, 1)
SET_PRIMITIVE(sym_element_set_segment, K_SEGM, segm, 2)
SET_PRIMITIVE(sym_element_set_line, K_LINE, line, 3)
SET_PRIMITIVE(sym_element_set_circle, K_CIRCLE, circle, 4)
SET_PRIMITIVE(sym_element_set_arc, K_ARC, arc, 5)
SET_PRIMITIVE(sym_element_set_ellipse, K_ELLIPSE, ellipse, 6)
SET_PRIMITIVE(sym_element_set_elliptical_arc, K_ELLIPTICALARC, elliptical_arc, 7)
#undef SET_PRIMITIVE

short sym_element_set_text(SYM_ELEMENT *e, const K_TEXT *t)
{
    // As e is cleared before t is read, neither t nor its text may belong to e.
    e->clear();
    kchar *copy = NULL;
    // The text is copied before the type is set, so running out of memory returns an element that
    // is still empty.
    if (t->text && (copy = wide_copy(t->text)) == NULL) return SYM_FAILED;
    e->type = 14;
    e->geometry.text = *t;
    // The structure assignment stored the caller's pointer; it is replaced at once, as clear()
    // would otherwise free the caller's text.
    e->geometry.text.text = copy;
    return SYM_OK;
}

// A count of 0 gives a polyline of type 20 with points NULL and status 1. The type is set only
// after the list was built, so a failure leaves e empty.
short sym_element_set_polyline(SYM_ELEMENT *e, const K_POINT *points, unsigned long count,
                               short closed)
{
    e->clear();
    int ok = 1;
    List<K_POINT> *l = list_from(points, count, &ok);
    if (!ok) return SYM_FAILED;
    e->type = 20;
    e->closed = closed;
    e->points = l;
    return SYM_OK;
}

short sym_element_set_spline(SYM_ELEMENT *e, short first, short second,
                             const K_POINT *control_points, unsigned long n_control,
                             const double *knots, unsigned long n_knots, const double *weights,
                             unsigned long n_weights)
{
    e->clear();
    int ok = 1;
    // Three lists are allocated and any of them may fail, so they are gathered in a temporary
    // whose destructor frees the earlier ones. e receives them in one move.
    SYM_ELEMENT t;
    t.spline.control_points = list_from(control_points, n_control, &ok);
    t.spline.knots = list_from(knots, n_knots, &ok);
    t.spline.weights = list_from(weights, n_weights, &ok);
    if (!ok) return SYM_FAILED;
    t.type = KELEM_SPLINE;
    t.spline.first = first;
    t.spline.second = second;
    element_move(e, &t);
    return SYM_OK;
}

/* ------------------------------------------------------------ field reader */

/* Steps over the next count and letter of a field format; 0 where the
 * format ends (symfile_write.cpp). */
int sym_format_next(const char **f, const char *end, uint32_t *count, char *letter);

// The base of the bounded reading: when fewer than n bytes are left, neither the cursor nor out is
// touched. The other get_ functions keep the same rule for their own sizes.
static int get_raw(SYM_CURSOR *c, void *out, uint32_t n)
{
    if (c->left < n) return 0;
    if (n) memcpy(out, c->p, n);
    c->p += n;
    c->left -= n;
    return 1;
}

static int get_u8(SYM_CURSOR *c, uint8_t *v) { return get_raw(c, v, 1); }

// The value is put together from bytes, low byte first, so the host's byte order has no influence:
// 34 12 (hex) gives 0x1234.
static int get_u16(SYM_CURSOR *c, uint16_t *v)
{
    if (c->left < 2) return 0;
    *v = (uint16_t)(c->p[0] | (c->p[1] << 8));
    c->p += 2;
    c->left -= 2;
    return 1;
}

// Each byte is widened to 32 bits before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
static int get_u32(SYM_CURSOR *c, uint32_t *v)
{
    if (c->left < 4) return 0;
    *v = (uint32_t)c->p[0] | ((uint32_t)c->p[1] << 8) | ((uint32_t)c->p[2] << 16) |
         ((uint32_t)c->p[3] << 24);
    c->p += 4;
    c->left -= 4;
    return 1;
}

static int get_f64(SYM_CURSOR *c, double *d)
{
    if (c->left < 8) return 0;
    uint64_t u = 0;
    // Starting at the last byte puts the most significant one on top: 00 00 00 00 00 00 F0 3F
    // becomes 0x3FF0000000000000, which is 1.0. The bits are then copied into the double, not
    // converted.
    for (int k = 7; k >= 0; k--) u = (u << 8) | c->p[k];
    memcpy(d, &u, 8);
    c->p += 8;
    c->left -= 8;
    return 1;
}

// May stop after one or two coordinates when the bytes run out. read_list avoids that by checking
// the total size before it calls this.
static int get_point(SYM_CURSOR *c, K_POINT *p)
{
    return get_f64(c, &p->x) && get_f64(c, &p->y) && get_f64(c, &p->z);
}

// Walks the format and the argument list side by side. Letters a, i, l and d take one argument per
// count, whereas b, c, s and S take one argument for the field: "bll" needs a byte and two longs
// and consumes 9 bytes. Fixed fields read before a failure keep their new values.
short sym_read_fields(SYM_CURSOR *cur, const char *format, std::initializer_list<SymOut> args)
{
    const SymOut *a = args.begin();
    const SymOut *end = args.end();
    // Holds the addresses of the caller's string pointers, so that a later failure can both free
    // the blocks and reset those pointers. One call can make at most eight strings; a ninth string
    // field is treated as misuse.
    void **made[8];            /* strings allocated by this call */
    int n_made = 0;
    short r = SYM_OK;
    const char *f = format;
    const char *fend = format + strlen(format);
    uint32_t n;
    char letter;
    while (r == SYM_OK && sym_format_next(&f, fend, &n, &letter)) {
        switch (letter) {
        case 'b':
            // A count of 0 stands for no bytes and takes no argument, so the argument position
            // must not advance.
            if (n == 0) break;
            if (a == end) goto misuse;
            // One byte goes to a typed byte destination, a longer run to a block whose declared
            // size equals the count exactly. This equality is what keeps the copy within the
            // caller's array.
            if (a->kind == SymOut::BYTE && n == 1) {
                if (!get_u8(cur, (uint8_t *)a->p)) r = SYM_FAILED;
            } else if (a->kind == SymOut::BYTES && a->n == n) {
                if (!get_raw(cur, a->p, n)) r = SYM_FAILED;
            } else {
                goto misuse;
            }
            a++;
            break;
        case 'a':
            for (uint32_t k = 0; k < n && r == SYM_OK; k++, a++) {
                if (a == end || a->kind != SymOut::BYTE) goto misuse;
                if (!get_u8(cur, (uint8_t *)a->p)) r = SYM_FAILED;
            }
            break;
        case 'c': {
            if (a == end || a->kind != SymOut::CHARS || a->n != n) goto misuse;
            kchar *s = (kchar *)a->p;
            for (uint32_t k = 0; k < n && r == SYM_OK; k++) {
                uint16_t u = 0;
                if (get_u16(cur, &u)) s[k] = (kchar)u;
                else r = SYM_FAILED;
            }
            a++;
            break;
        }
        case 'i':
            for (uint32_t k = 0; k < n && r == SYM_OK; k++, a++) {
                if (a == end || a->kind != SymOut::SHORT) goto misuse;
                uint16_t u = 0;
                // The destination may be a signed or an unsigned short, so the bits are copied
                // unchanged: FF FF arrives as -1 in one and as 65535 in the other.
                if (get_u16(cur, &u)) memcpy(a->p, &u, 2);
                else r = SYM_FAILED;
            }
            break;
        case 'l':
            for (uint32_t k = 0; k < n && r == SYM_OK; k++, a++) {
                if (a == end || a->kind != SymOut::LONG) goto misuse;
                uint32_t u = 0;
                if (get_u32(cur, &u)) memcpy(a->p, &u, 4);
                else r = SYM_FAILED;
            }
            break;
        case 'd':
            for (uint32_t k = 0; k < n && r == SYM_OK; k++, a++) {
                if (a == end || a->kind != SymOut::DOUBLE) goto misuse;
                if (!get_f64(cur, (double *)a->p)) r = SYM_FAILED;
            }
            break;
        case 's':
        case 'S': {
            int wide = letter == 's';
            if (a == end || a->kind != (wide ? SymOut::WIDE : SymOut::ANSI) || n_made == 8)
                goto misuse;
            // The caller's pointer is set to NULL before the length is read, so an empty or
            // truncated string leaves it defined and the caller can free it without checking the
            // status.
            void **out = (void **)a->p;
            *out = NULL;
            a++;
            uint8_t len;
            // The length byte counts units, so a wide string of 200 needs 400 more bytes. Because
            // that is settled here, the reads further down cannot fall short and their results are
            // not tested.
            if (!get_u8(cur, &len) || cur->left < (uint32_t)len * (wide ? 2u : 1u)) {
                r = SYM_FAILED;
                break;
            }
            if (len == 0) break;
            if (wide) {
                // The block has one unit more than the text, which stays zero and terminates it.
                kchar *s = (kchar *)K_CALLOC((unsigned)len + 1u, sizeof(kchar), "sym_string");
                if (s == NULL) {
                    r = SYM_NO_MEMORY;
                    break;
                }
                for (uint32_t k = 0; k < len; k++) {
                    uint16_t u = 0;
                    get_u16(cur, &u);
                    s[k] = (kchar)u;
                }
                *out = s;
            } else {
                char *s = (char *)K_CALLOC((unsigned)len + 1u, 1, "sym_string");
                if (s == NULL) {
                    r = SYM_NO_MEMORY;
                    break;
                }
                get_raw(cur, s, len);
                *out = s;
            }
            // Entered only once the block exists, so the cleanup below frees exactly what this
            // call allocated.
            made[n_made++] = out;
            break;
        }
        default:
            break;
        }
    }
    // The format is used up but arguments remain, so the two do not belong together.
    if (r == SYM_OK && a != end) goto misuse;
    if (r != SYM_OK)
        for (int k = 0; k < n_made; k++) {
            K_FREE(*made[k], "sym_string");
            *made[k] = NULL;
        }
    return r;
// Reached when format and arguments disagree, which depends on the calling code and not on the
// bytes being read. The strings are released just as after a short record.
misuse:
    kelm_assert_failed_in_line(__FILE__, __LINE__);
    for (int k = 0; k < n_made; k++) {
        K_FREE(*made[k], "sym_string");
        *made[k] = NULL;
    }
    return SYM_FAILED;
}

/* ------------------------------------------------------------ header */

/* Reads one line (up to '\n') into buf, keeping at most size - 1 bytes and
 * dropping a trailing '\r'.  -1 when the file ends before any byte. */
static int read_line(FILE *f, char *buf, size_t size)
{
    int ended = 0;
    long n = kelm_read_line(f, buf, size, &ended);
    if (n < 0) return -1;
    // Callers treat the negative results differently: read_header_lines refuses both, while
    // sym_open_stream still examines a first line that ended without a line break.
    return ended ? (int)n : -2;   /* -2: the file ended inside the line */
}

/* The text after a 13-character label, at most max bytes, into out. */
static void label_text(const char *line, char *out, size_t max)
{
    // A line of 13 characters or fewer has no text after its label and gives an empty string. out
    // needs max + 1 bytes; the header fields are declared with exactly that, 21 for 20 and 161 for
    // 160.
    size_t n = strlen(line);
    const char *t = n > 13 ? line + 13 : line + n;
    size_t k = 0;
    for (; k < max && t[k]; k++) out[k] = t[k];
    out[k] = 0;
}

/* A decimal number with an optional sign, clamped to 32 bits; 0 when none. */
static int32_t decimal(const char *s)
{
    while (*s == ' ' || *s == '\t') s++;
    int neg = 0;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        // Holding v at 2^31 keeps the next multiplication far from overflow, however many digits
        // follow. The value is one above INT32_MAX on purpose: -2147483648 stays exact, while
        // 3000000000 ends as 2147483647.
        if (v > 0x80000000LL) v = 0x80000000LL;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    return (int32_t)v;
}

// The pointers are reset as they are freed, so the call can be repeated. h must have been zeroed
// or filled by a reader before, as its pointers are used as they stand.
void sym_header_free(SYM_HEADER *h)
{
    if (h == NULL) return;
    for (int k = 0; k < SYM_FREE_LINES; k++) {
        K_FREE(h->free_lines[k], "sym_free_line");
        h->free_lines[k] = NULL;
    }
}

/* Lines 2 to 19.  0 when the file ends before the last line is complete. */
static int read_header_lines(FILE *f, SYM_HEADER *h)
{
    char line[512];
    for (int k = 2; k <= 19; k++) {
        if (read_line(f, line, sizeof line) < 0) return 0;
        switch (k) {
        case 2: label_text(line, h->author, 20); break;
        case 4: label_text(line, h->modifier, 20); break;
        case 6: label_text(line, h->title, 20); break;
        case 7: {
            // A line too short to hold a number is passed on as an empty string, which decimal
            // turns into 0.
            int32_t v = decimal(strlen(line) > 13 ? line + 13 : "");
            if (!kelm_narrow<short>(v, &h->revision)) h->revision = 0;
            break;
        }
        // This count is information for the caller. Loading does not depend on it:
        // sym_read_elements goes by the records themselves.
        case 8: h->element_count = decimal(strlen(line) > 13 ? line + 13 : ""); break;
        case 9: label_text(line, h->comment, 160); break;
        case 3: case 5: break;
        default:
            if (line[0]) {
                // The first conversion, without a destination, asks for the size needed; the
                // second fills the block.
                int need = ascii_to_unicode(NULL, line, 0);
                kchar *w = need > 0 ? (kchar *)K_CALLOC((unsigned)need, sizeof(kchar),
                                                        "sym_free_line")
                                    : NULL;
                if (w) ascii_to_unicode(w, line, (unsigned)need);
                h->free_lines[k - 10] = w;
            }
            break;
        }
    }
    return 1;
}

/* Scans the 21-byte trailer of version 1.0: a character and two decimal
 * times separated by blanks. */
static void scan_old_trailer(const char *t, SYM_HEADER *h)
{
    // decimal does not report where it stopped, so the first number is stepped over by hand before
    // the second is read. After the leading character, "100 200" gives created 100 and modified
    // 200. The caller must have terminated t.
    const char *p = t + 1;
    h->created = decimal(p);
    while (*p == ' ') p++;
    if (*p == '-' || *p == '+') p++;
    while (*p >= '0' && *p <= '9') p++;
    h->modified = decimal(p);
}

/* ------------------------------------------------------------ open */

void sym_free_reader(SYM_FILE *s);

// Works through the file in its stored order: first line, header lines, trailer, records. f
// belongs to this function from the start, so each failure after the NULL test closes it; s gets
// the stream and a non-zero mode only when everything up to the records was accepted.
short sym_open_stream(FILE *f, SYM_HEADER *h, SYM_FILE *s)
{
    if (f == NULL) return SYM_CANNOT_OPEN;
    // This must come before s is zeroed, since wiping a state in use would lose its open stream
    // and loaded tables.
    if (s == NULL || h == NULL || s->mode != 0) {
        fclose(f);
        return SYM_FAILED;
    }
    memset(s, 0, sizeof *s);
    // Header texts from an earlier open have to be freed by the caller beforehand, because their
    // pointers are overwritten here.
    memset(h, 0, sizeof *h);
    s->current_class = -1;

    // The size is taken once and later bounds the length of every record, so the stream has to be
    // seekable; one that is not is reported as 107.
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return SYM_CANNOT_OPEN;
    }

    char line[512];
    // An incomplete first line (-2) is let through here. A file holding just "KELM-CAD 9" is
    // therefore answered with 102, while one holding just "KELM-CAD 1.5" fails in the header lines
    // with 101.
    if (read_line(f, line, sizeof line) == -1 || strncmp(line, SYM_MAGIC, 8) != 0) {
        fclose(f);
        return SYM_NOT_SYMBOL;
    }
    const char *v = line + 8;
    if (*v == ' ') v++;
    size_t vn = strlen(v);
    // Ten characters and the terminator fill the 11 bytes of version.
    if (vn > 10) vn = 10;
    memcpy(h->version, v, vn);
    h->version[vn] = 0;
    short old;
    if (strcmp(h->version, "1.5") == 0) old = 0;
    else if (strcmp(h->version, "1.0") == 0 || strcmp(h->version, "1.01") == 0) old = 1;
    else {
        fclose(f);
        return SYM_BAD_VERSION;
    }

    short r = SYM_OK;
    if (!read_header_lines(f, h)) r = SYM_NOT_SYMBOL;
    // Trailer and record layout do not change at the same version: 1.0 has a 21-byte text trailer,
    // while 1.01 already has the binary one of 1.5 but still uses the old records.
    if (r == SYM_OK && strcmp(h->version, "1.0") == 0) {
        char t[22];
        if (fread(t, 1, 21, f) != 21) r = SYM_NOT_SYMBOL;
        t[21] = 0;
        if (r == SYM_OK) scan_old_trailer(t, h);
    } else if (r == SYM_OK) {
        // Nine bytes are one mark byte and two 32-bit times.
        unsigned char t[9];
        SYM_CURSOR c = {t, 9};
        uint8_t mark;
        if (fread(t, 1, 9, f) != 9 ||
            sym_read_fields(&c, "bll", {&mark, &h->created, &h->modified}) != SYM_OK)
            r = SYM_NOT_SYMBOL;
    }
    // Some free lines may already be allocated when a later line or the trailer is missing.
    // s->mode is still 0, so s can be used for another open.
    if (r != SYM_OK) {
        sym_header_free(h);
        fclose(f);
        return r;
    }

    // sym_read_elements checks the mode and the stream and uses records_start and file_size, so
    // these must be set before it is called. The position right after the trailer is the first
    // record.
    s->f = f;
    s->mode = 2;
    s->old_records = old;
    s->file_size = size;
    s->records_start = ftell(f);
    sym_read_elements(s);
    // A damaged record does not fail the open: the elements loaded before it remain available and
    // s->read_status says how loading ended.
    return SYM_OK;
}

short sym_open(const char *path, SYM_HEADER *h, SYM_FILE *s, short create)
{
    if (create == 1) return sym_create(h, path, NULL, s);
    if (path == NULL || s == NULL || h == NULL) return SYM_FAILED;
    if (s->mode != 0) return SYM_FAILED;
    FILE *f = kplat_fopen(path, "rb");
    if (f == NULL) return SYM_CANNOT_OPEN;
    short r = sym_open_stream(f, h, s);
    if (r == SYM_OK) {
        // The path is stored only now because sym_open_stream zeroes s. At most 255 bytes are
        // kept, leaving room for the terminator in the 256-byte field.
        size_t n = strlen(path);
        if (n > 255) n = 255;
        memcpy(s->path, path, n);
        s->path[n] = 0;
    }
    return r;
}

short sym_rewind_records(SYM_FILE *s)
{
    if (s == NULL || s->mode != 2 || s->f == NULL) return SYM_FAILED;
    return fseek(s->f, s->records_start, SEEK_SET) == 0 ? SYM_OK : SYM_FAILED;
}

/* ------------------------------------------------------------ records */

static int is_element_type(unsigned char t)
{
    // Types outside this list and the group list, such as 8 or 16, end as 103 in sym_read_record
    // unless they are one of the named or user records.
    return (t >= 1 && t <= 7) || t == 14 || t == 19 || t == 20;
}

static int is_group_type(unsigned char t, short old)
{
    // Types 9, 10 and 11 are groups only in the old layout; in a 1.5 file they are skipped as
    // unknown.
    return t == 15 || t == 17 || t == 18 || (old && (t == 9 || t == 10 || t == 11));
}

/* The attribute part: "l bb bb bb bb is b" (1.5) or "bb bb bb bb iS b"
 * (1.0, 1.01), then the layer indices. */
static short read_attributes(SYM_CURSOR *c, short old, SYM_RECORD *rec)
{
    // The layer bits are only ever set here, so the attributes must arrive zeroed, which
    // sym_read_record does for each record.
    SYM_ATTRIB *a = &rec->attrib;
    // The old layout stores no id, so its elements keep id 0.
    int32_t id = 0;
    unsigned char skip[4];
    uint8_t nl;
    short r;
    if (old) {
        char *name = NULL;
        r = sym_read_fields(c, "bb bb 4b iS b",
                            {&a->colour, &a->line_style, &a->marks_low, &a->marks_high,
                             SymOut::bytes(skip, 4), &rec->keep_flag, SymOut::ansi(&name), &nl});
        // The string is read to get past its variable length and is not kept.
        K_FREE(name, "sym_string");
    } else {
        kchar *name = NULL;
        r = sym_read_fields(c, "l bb bb 4b is b",
                            {&id, &a->colour, &a->line_style, &a->marks_low, &a->marks_high,
                             SymOut::bytes(skip, 4), &rec->keep_flag, SymOut::wide(&name), &nl});
        K_FREE(name, "sym_string");
    }
    if (r != SYM_OK) return r;
    a->id = (unsigned short)id;
    a->kind = rec->type;
    // An index is one byte and layers holds 32 * 8 = 256 bits, so no index can fall outside. Index
    // 10 sets bit 2 of layers[1].
    for (uint32_t k = 0; k < nl; k++) {
        uint8_t idx;
        if (!get_u8(c, &idx)) return SYM_FAILED;
        set_string_bit(a->layers, idx, 1);
    }
    return SYM_OK;
}

/* A list of n items read by get from c; n is checked against the bytes
 * left first.  NULL for n 0. */
template <class T, class G>
static short read_list(SYM_CURSOR *c, uint32_t n, uint32_t item_size, G get, List<T> **out)
{
    *out = NULL;
    if (n == 0) return SYM_OK;
    // item_size is the size in the file. Checking the product in 64 bits before allocating means a
    // large count in a short record costs nothing, and that get cannot fail in the loop, where its
    // result is ignored.
    if ((uint64_t)n * item_size > c->left) return SYM_FAILED;
    List<T> *l = new (std::nothrow) List<T>(n);
    if (l == NULL) return SYM_NO_MEMORY;
    for (uint32_t k = 0; k < n; k++) {
        T item;
        get(c, &item);
        if (!l->append(item)) {
            delete l;
            return SYM_NO_MEMORY;
        }
    }
    *out = l;
    return SYM_OK;
}

// The caller must have set e->type, which selects the layout, on an otherwise empty element. After
// a failure e may hold some of its lists; the caller clears it.
static short read_geometry(SYM_CURSOR *c, short old, SYM_ELEMENT *e)
{
    unsigned char *g = (unsigned char *)&e->geometry;
    switch (e->type) {
    case 14: {
        K_TEXT &t = e->geometry.text;
        uint8_t reserved;
        short r;
        // Both text layouts share the same fixed part: 16 doubles, 5 shorts and a byte, 139 bytes,
        // followed by the string's length byte. Only the string differs, 8-bit in old files and
        // wide in 1.5.
        if (old) {
            char *s8 = NULL;
            r = sym_read_fields(
                c, "ddd ddd ddd ddd ddd dii iii bS",
                {&t.origin.x, &t.origin.y, &t.origin.z, &t.normal.x, &t.normal.y, &t.normal.z,
                 &t.direction.x, &t.direction.y, &t.direction.z, &t.height, &t.width,
                 &t.first_angle, &t.second_angle, &t.oblique_angle, &t.char_gap, &t.factor,
                 &t.font, &t.h_justification, &t.v_justification, &t.gen_flags, &t.gen_extra,
                 &reserved, SymOut::ansi(&s8)});
            // An empty old text leaves s8 NULL, and the element's text stays NULL too, as it does
            // for an empty wide string.
            if (r == SYM_OK && s8) {
                int need = ascii_to_unicode(NULL, s8, 0);
                t.text = need > 0 ? (kchar *)K_CALLOC((unsigned)need, sizeof(kchar), "sym_text")
                                  : NULL;
                if (t.text) ascii_to_unicode(t.text, s8, (unsigned)need);
                else r = SYM_NO_MEMORY;
            }
            K_FREE(s8, "sym_string");
        } else {
            r = sym_read_fields(
                c, "ddd ddd ddd ddd ddd dii iii bs",
                {&t.origin.x, &t.origin.y, &t.origin.z, &t.normal.x, &t.normal.y, &t.normal.z,
                 &t.direction.x, &t.direction.y, &t.direction.z, &t.height, &t.width,
                 &t.first_angle, &t.second_angle, &t.oblique_angle, &t.char_gap, &t.factor,
                 &t.font, &t.h_justification, &t.v_justification, &t.gen_flags, &t.gen_extra,
                 &reserved, SymOut::wide(&t.text)});
        }
        t.reserved = reserved;
        return r;
    }
    case 19: {
        uint16_t nc, nk, nw;
        // The file has second before first, the reverse of the structure, so the argument order
        // matters here.
        short r = sym_read_fields(c, "ii iii",
                                  {&e->spline.second, &e->spline.first, &nc, &nk, &nw});
        if (r != SYM_OK) return r;
        // The three lists are checked together before the first is allocated. With 4 control
        // points, 8 knots and 4 weights, 4 * 24 + 12 * 8 = 192 bytes must be left.
        if ((uint64_t)nc * 24 + (uint64_t)(nk + nw) * 8 > c->left) return SYM_FAILED;
        r = read_list<K_POINT>(c, nc, 24, get_point, &e->spline.control_points);
        if (r == SYM_OK) r = read_list<double>(c, nk, 8, get_f64, &e->spline.knots);
        if (r == SYM_OK) r = read_list<double>(c, nw, 8, get_f64, &e->spline.weights);
        return r;
    }
    case 20: {
        uint16_t n;
        short r = sym_read_fields(c, "ii", {&e->closed, &n});
        if (r == SYM_OK) r = read_list<K_POINT>(c, n, 24, get_point, &e->points);
        return r;
    }
    default: {
        // Types 1 to 7 consist of doubles alone, so the fixed length divided by 8 is their number:
        // 24 bytes make three. Each goes to the byte offset the table gives, which keeps the file
        // independent of the member order and padding of the structures.
        uint32_t fixed;
        sym_geometry_format(e->type, &fixed);
        const unsigned char *off = sym_geometry_offsets(e->type);
        if (off == NULL || c->left < fixed) return SYM_FAILED;
        for (uint32_t k = 0; k < fixed / 8; k++) {
            double d = 0;
            get_f64(c, &d);
            memcpy(g + off[k], &d, 8);
        }
        return SYM_OK;
    }
    }
}

static short grow_buffer(SYM_FILE *s, uint32_t n)
{
    // The buffer is reused from record to record and never shrinks, so most calls end here.
    if (n <= s->buffer_size) return SYM_OK;
    void *p = K_REALLOC(s->buffer, n, "sym_record");
    if (p == NULL) return SYM_NO_MEMORY;
    // s->buffer is replaced only after success; on failure the state still owns the old block and
    // sym_free_reader can free it.
    s->buffer = (unsigned char *)p;
    s->buffer_size = n;
    return SYM_OK;
}

// Stores a flat copy, so after success the table owns u->data, and after a failure the caller
// still does. Growing may move the table, which makes rec->user pointers from earlier records
// invalid.
static short push_user(SYM_FILE *s, const SYM_USERDATA *u)
{
    if (s->user_count == s->user_capacity) {
        int32_t cap = s->user_capacity + 20;
        /* The record count comes from the file: a table the allocator's
         * 32-bit size cannot hold is refused, not truncated. */
        if ((uint64_t)cap * sizeof(SYM_USERDATA) > UINT32_MAX) return SYM_NO_MEMORY;
        void *p = K_REALLOC(s->user_records, (unsigned)(cap * sizeof(SYM_USERDATA)), "sym_userdata");
        if (p == NULL) return SYM_NO_MEMORY;
        s->user_records = (SYM_USERDATA *)p;
        s->user_capacity = cap;
    }
    s->user_records[s->user_count++] = *u;
    return SYM_OK;
}

/* Reads data in the field format from c into a packed block, host order. */
static short read_user_data(SYM_CURSOR *c, const char *format, unsigned char *p)
{
    // p must have room for the size sym_format_size gives: "2ld" packs 2 * 4 + 8 = 16 bytes. The
    // format may fill its 50 bytes without a terminator, so its end is found with a limit.
    const char *f = format;
    const char *end = format + strnlen(format, 50);
    uint32_t n;
    char letter;
    while (sym_format_next(&f, end, &n, &letter)) {
        for (uint32_t k = 0; k < n; k++) {
            int ok = 1;
            switch (letter) {
            case 'P': case 'V': case 'p': case 'v':
                for (int j = 0; j < 3 && ok; j++, p += 8) {
                    double d = 0;
                    ok = get_f64(c, &d);
                    // The values are packed without padding, so p may be unaligned: in "bd" the
                    // double starts at offset 1. That is why the values are copied as bytes and
                    // not assigned through a typed pointer.
                    memcpy(p, &d, 8);
                }
                break;
            case 'a': case 'b': ok = get_u8(c, p); p += 1; break;
            case 'c': case 'i': case 'k': case 's': {
                uint16_t v = 0;
                ok = get_u16(c, &v);
                memcpy(p, &v, 2);
                p += 2;
                break;
            }
            case 'l': {
                uint32_t v = 0;
                ok = get_u32(c, &v);
                memcpy(p, &v, 4);
                p += 4;
                break;
            }
            case 'd': {
                double d = 0;
                ok = get_f64(c, &d);
                memcpy(p, &d, 8);
                p += 8;
                break;
            }
            // Other letters do not get this far from a loaded class, as read_class turns away a
            // format whose size is negative.
            default: break;
            }
            if (!ok) return SYM_FAILED;
        }
    }
    return SYM_OK;
}

/* Type 66: "b l 50c i 100b" after the head: class name, number, format. */
static short read_class(SYM_FILE *s, SYM_CURSOR *c, SYM_RECORD *rec)
{
    SYM_USERDATA u;
    memset(&u, 0, sizeof u);
    unsigned char format[101];
    short r = sym_read_fields(c, "50c i 100b",
                              {SymOut::chars(u.class_name, 50), &u.class_number,
                               SymOut::bytes(format, 100)});
    if (r != SYM_OK) return r;
    format[100] = 0;
    // The file has 100 bytes for the format, the record 50. A format that fills all 50 has no
    // terminator, so its length is handed on explicitly; a shorter one is terminated by the zeroed
    // structure.
    size_t n = strnlen((const char *)format, sizeof u.format);
    memcpy(u.format, format, n);
    u.data_size = sym_format_size(u.format, (uint32_t)n);
    // The current class is dropped before the new one is judged. Data records after a refused
    // class are then skipped as 103, not read with the format of the class before it.
    s->current_class = -1;
    if (u.data_size < 0) return SYM_UNKNOWN_TYPE;
    r = push_user(s, &u);
    if (r != SYM_OK) return r;
    s->current_class = s->user_count - 1;
    rec->user = &s->user_records[s->current_class];
    return SYM_REC_CLASS;
}

/* Type 67: "bl" (the head byte and long), then the data of the last class. */
static short read_data(SYM_FILE *s, SYM_CURSOR *c, SYM_RECORD *rec)
{
    // The body has already been read from the file, so returning here leaves the position at the
    // next record.
    if (s->current_class < 0) return SYM_UNKNOWN_TYPE;
    // Name, number, format and data size come from the class; the data record itself carries just
    // its head fields and the block.
    SYM_USERDATA u = s->user_records[s->current_class];
    u.data = NULL;
    short r = sym_read_fields(c, "bl", {&u.head_byte, &u.head_long});
    if (r != SYM_OK) return r;
    // data_size is not negative, since read_class accepts no class with a negative size, so the
    // conversion to unsigned keeps its value.
    if ((uint32_t)u.data_size > c->left) return SYM_FAILED;
    if (u.data_size > 0) {
        u.data = (unsigned char *)K_CALLOC(1, (unsigned)u.data_size, "sym_userdata");
        if (u.data == NULL) return SYM_NO_MEMORY;
        r = read_user_data(c, u.format, u.data);
    }
    if (r == SYM_OK) r = push_user(s, &u);
    // The table did not take the record over, so its block is still owned here. current_class is
    // left as it was on success too, so further data records join the same class.
    if (r != SYM_OK) {
        K_FREE(u.data, "sym_userdata");
        return r;
    }
    rec->user = &s->user_records[s->user_count - 1];
    return SYM_REC_DATA;
}

// Reads the head, checks the length against the file, takes the whole body into s->buffer and only
// then interprets it. The stream therefore stands at the next record whatever the body contains,
// and bytes after the last known field are ignored.
short sym_read_record(SYM_FILE *s, SYM_RECORD *rec)
{
    if (s == NULL || rec == NULL || s->mode != 2 || s->f == NULL) return SYM_FAILED;
    // Frees what the previous record left in rec, so one SYM_RECORD can serve a whole loop.
    rec->element.clear();
    memset(&rec->attrib, 0, sizeof rec->attrib);
    rec->type = 0;
    rec->length = 0;
    rec->keep_flag = 0;
    rec->id_count = 0;
    rec->user = NULL;
    rec->offset = ftell(s->f);
    rec->result = SYM_FAILED;

    unsigned char head[SYM_HEAD_SIZE];
    size_t got = fread(head, 1, SYM_HEAD_SIZE, s->f);
    // No byte at all is the regular end of the file; one to four bytes are a torn head and count
    // as a failure.
    if (got == 0) return rec->result = SYM_END;
    if (got < SYM_HEAD_SIZE || rec->offset < 0) return rec->result = SYM_FAILED;
    SYM_CURSOR hc = {head, SYM_HEAD_SIZE};
    sym_read_fields(&hc, "bl", {&rec->type, &rec->length});

    /* Element records count their head; user records count from after it. */
    int user = !s->old_records && (rec->type == SYM_REC_CLASS || rec->type == SYM_REC_DATA);
    // An element record of length 40 has 35 bytes after its head, a class record of length 202 has
    // 202. In old files types 66 and 67 have no special meaning and count like the others.
    int64_t body = user ? (int64_t)rec->length : (int64_t)rec->length - SYM_HEAD_SIZE;
    // With a file of 1000 bytes and a head at 900, 95 bytes are left, so an element length of 100
    // is the largest accepted. The 64-bit arithmetic keeps extreme lengths from wrapping, and a
    // length of 4 shows up as a body of -1.
    int64_t left = (int64_t)s->file_size - (int64_t)rec->offset - SYM_HEAD_SIZE;
    if (body < 0 || body > left) return rec->result = SYM_FAILED;
    short r = grow_buffer(s, (uint32_t)body);
    if (r != SYM_OK) return rec->result = r;
    if (fread(s->buffer, 1, (size_t)body, s->f) != (size_t)body) return rec->result = SYM_FAILED;
    SYM_CURSOR c = {s->buffer, (uint32_t)body};

    if (user) {
        r = rec->type == SYM_REC_CLASS ? read_class(s, &c, rec) : read_data(s, &c, rec);
        return rec->result = r;
    }
    // The old layout has no splines or polylines, so types 19 and 20 are skipped there as unknown.
    int element = is_element_type(rec->type) &&
                  (!s->old_records || (rec->type >= 1 && rec->type <= 7) || rec->type == 14);
    int group = is_group_type(rec->type, s->old_records);
    int named = !s->old_records && rec->type == SYM_REC_NAMED;
    if (!element && !group && !named) return rec->result = SYM_UNKNOWN_TYPE;

    r = read_attributes(&c, s->old_records, rec);
    if (r != SYM_OK) return rec->result = r;
    if (element) {
        // The type goes in before the geometry is read, because it selects the layout and because
        // clear() needs it to free a text that was read.
        rec->element.type = rec->type;
        r = read_geometry(&c, s->old_records, &rec->element);
        if (r != SYM_OK) rec->element.clear();
        return rec->result = r;
    }
    // Number and name are read to check the record and then dropped; the caller learns only that a
    // named record was there.
    if (named) {
        int16_t number;
        kchar *name = NULL;
        r = sym_read_fields(&c, "is", {&number, SymOut::wide(&name)});
        K_FREE(name, "sym_string");
        return rec->result = (r == SYM_OK ? SYM_REC_NAMED : r);
    }
    uint16_t n;
    // An id takes 4 bytes, so a count of 3 needs 12 more. A group leaves rec->element empty, by
    // which the loader tells it from an element, as both return 1.
    if (!get_u16(&c, &n) || (uint32_t)n * 4 > c.left) return rec->result = SYM_FAILED;
    rec->id_count = n;   /* the ids themselves are not kept */
    return rec->result = SYM_OK;
}

/* ------------------------------------------------------------ loading */

static short keep(SYM_FILE *s, SYM_RECORD *rec)
{
    // The table holds pointers, so growing it moves no element and pointers to loaded elements
    // stay valid.
    if (s->element_count == s->element_capacity) {
        int32_t cap = s->element_capacity + 20;
        if ((uint64_t)cap * sizeof(SYM_LOADED *) > UINT32_MAX) return SYM_NO_MEMORY;
        void *p = K_REALLOC(s->elements, (unsigned)(cap * sizeof(SYM_LOADED *)), "sym_table");
        if (p == NULL) return SYM_NO_MEMORY;
        s->elements = (SYM_LOADED **)p;
        s->element_capacity = cap;
    }
    SYM_LOADED *l = new (std::nothrow) SYM_LOADED;
    if (l == NULL) return SYM_NO_MEMORY;
    // The element is moved out of rec, which avoids a second deep copy that could run out of
    // memory; rec->element is empty afterwards.
    element_move(&l->element, &rec->element);
    l->attrib = rec->attrib;
    s->elements[s->element_count++] = l;
    return SYM_OK;
}

void sym_read_elements(SYM_FILE *s)
{
    if (s == NULL || s->mode != 2 || s->f == NULL) return;
    // The position is kept so that loading does not disturb a caller reading record by record.
    // After opening, this is the first record.
    long back = ftell(s->f);
    /* A second load starts from an empty table. */
    for (int32_t k = 0; k < s->element_count; k++) delete s->elements[k];
    // The same records are about to be read again, so the old data blocks are freed. The tables
    // keep their capacity for the new load.
    for (int32_t k = 0; k < s->user_count; k++) K_FREE(s->user_records[k].data, "sym_userdata");
    s->element_count = s->user_count = s->records_counted = 0;
    s->current_class = -1;
    s->read_status = SYM_FAILED;
    if (sym_rewind_records(s) != SYM_OK) return;
    SYM_RECORD rec;
    for (;;) {
        short r = sym_read_record(s, &rec);
        if (r == SYM_END || r == SYM_FAILED || r == SYM_NO_MEMORY) {
            s->read_status = r;
            break;
        }
        // Passed over without being counted; sym_read_record has already moved beyond them.
        if (r == SYM_REC_NAMED || r == SYM_REC_CLASS || r == SYM_UNKNOWN_TYPE) continue;
        s->records_counted++;
        // Groups, data records and elements with another flag are counted but not kept: a class,
        // two data records, a group and an element with flag 0 give records_counted 4 and
        // element_count 0.
        if (r == SYM_OK && rec.element.type != KELEM_EMPTY && (rec.keep_flag == 1 || rec.keep_flag == -1) &&
            keep(s, &rec) != SYM_OK) {
            s->read_status = SYM_NO_MEMORY;
            break;
        }
    }
    if (back >= 0) fseek(s->f, back, SEEK_SET);
}

// Frees everything loading has built and resets the counts and capacities, so a repeated call does
// no harm. The stream, the mode and the path are left to the caller.
void sym_free_reader(SYM_FILE *s)
{
    for (int32_t k = 0; k < s->element_count; k++) delete s->elements[k];
    K_FREE(s->elements, "sym_table");
    // The data blocks go first, since their addresses are found only in the table freed next.
    for (int32_t k = 0; k < s->user_count; k++) K_FREE(s->user_records[k].data, "sym_userdata");
    K_FREE(s->user_records, "sym_userdata");
    K_FREE(s->buffer, "sym_record");
    s->elements = NULL;
    s->user_records = NULL;
    s->buffer = NULL;
    s->element_count = s->element_capacity = s->user_count = s->user_capacity = 0;
    s->buffer_size = 0;
}
