/* symfile_write.cpp: the writing half of the symbol-file codec (sym_): the
 * typed field writer, the table of geometry formats that writer and reader
 * share, the header and its trailer, element records and the user-class
 * records written at close.  Declared in import/dxf/symfile.h; the reader
 * and the element model are in symfile_read.cpp.
 *
 * A record is assembled in memory and written with one fwrite, so a record
 * is either in the file whole or not at all, and its length field is the
 * number of bytes really assembled. */
#include "symfile.h"

#include <string.h>
#include <time.h>

#include "bits.h"
#include "kmem.h"
#include "kplat_text.h"
#include "kwchar.h"

/* ------------------------------------------------------------ byte buffer */

static int buf_reserve(SYM_BUF *buf, uint32_t more)
{
    if (buf->failed) return 0;
    if (more > UINT32_MAX - buf->length || buf->length + more > 0x7fffffffu) {
        buf->failed = 1;
        return 0;
    }
    uint32_t need = buf->length + more;
    if (need <= buf->capacity) return 1;
    uint32_t cap = buf->capacity ? buf->capacity : 256;
    while (cap < need) cap = cap > 0x3fffffffu ? need : cap * 2;
    void *p = K_REALLOC(buf->data, cap, "sym_buf");
    if (p == NULL) {
        buf->failed = 1;
        return 0;
    }
    buf->data = (unsigned char *)p;
    buf->capacity = cap;
    return 1;
}

static void put_raw(SYM_BUF *buf, const void *p, uint32_t n)
{
    if (n == 0 || !buf_reserve(buf, n)) return;
    memcpy(buf->data + buf->length, p, n);
    buf->length += n;
}

static void put_u8(SYM_BUF *buf, uint8_t v) { put_raw(buf, &v, 1); }

static void put_u16(SYM_BUF *buf, uint16_t v)
{
    unsigned char b[2] = {(unsigned char)(v & 0xff), (unsigned char)(v >> 8)};
    put_raw(buf, b, 2);
}

static void put_u32(SYM_BUF *buf, uint32_t v)
{
    unsigned char b[4];
    for (int k = 0; k < 4; k++) b[k] = (unsigned char)(v >> (8 * k));
    put_raw(buf, b, 4);
}

static void put_f64(SYM_BUF *buf, double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    unsigned char b[8];
    for (int k = 0; k < 8; k++) b[k] = (unsigned char)(u >> (8 * k));
    put_raw(buf, b, 8);
}

void sym_buf_free(SYM_BUF *buf)
{
    if (buf == NULL) return;
    K_FREE(buf->data, "sym_buf");
    buf->data = NULL;
    buf->length = buf->capacity = 0;
    buf->failed = 0;
}

/* Units of a wide string that fit its length byte; a cut never leaves the
 * first half of a surrogate pair behind. */
static uint32_t wide_units(const kchar *s)
{
    size_t n = kstrlen(s);
    if (n <= SYM_MAX_TEXT) return (uint32_t)n;
    n = SYM_MAX_TEXT;
    if (s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) n--;
    return (uint32_t)n;
}

/* Steps over the next field of a field format, between *f and end: its
 * count (up to nine digits count, further ones are passed over; 1 when no
 * digit stands before the letter) and its letter.  Returns 0, with *count
 * and *letter untouched, where the format ends (at end or at a NUL).  The
 * writer, the reader and the user-data code all read formats through it. */
int sym_format_next(const char **f, const char *end, uint32_t *count, char *letter)
{
    const char *p = *f;
    uint32_t n = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (digits < 9) n = n * 10 + (uint32_t)(*p - '0');
        digits++;
        p++;
    }
    *f = p;
    if (p >= end || *p == 0) return 0;
    *count = digits ? n : 1;
    *letter = *p;
    *f = p + 1;
    return 1;
}

short sym_write_fields(SYM_BUF *buf, const char *format, std::initializer_list<SymArg> args)
{
    const SymArg *a = args.begin();
    const SymArg *end = args.end();
    const char *f = format;
    const char *fend = format + strlen(format);
    uint32_t start = buf->length;
#define NEXT_ARG(k) \
    do { \
        if (a == end || a->kind != SymArg::k) goto misuse; \
    } while (0)
    uint32_t n;
    char letter;
    while (sym_format_next(&f, fend, &n, &letter)) {
        switch (letter) {
        case 'b':
            if (n == 0) break;
            if (a != end && a->kind == SymArg::BYTE && n == 1) {
                put_u8(buf, a->v.b);
            } else {
                NEXT_ARG(BYTES);
                if (a->n != n) goto misuse;
                put_raw(buf, a->v.ptr, n);
            }
            a++;
            break;
        case 'a':
            for (uint32_t k = 0; k < n; k++, a++) {
                NEXT_ARG(BYTE);
                put_u8(buf, a->v.b);
            }
            break;
        case 'c': {
            NEXT_ARG(CHARS);
            if (a->n != n) goto misuse;
            const kchar *s = (const kchar *)a->v.ptr;
            for (uint32_t k = 0; k < n; k++) put_u16(buf, (uint16_t)s[k]);
            a++;
            break;
        }
        case 'i':
            for (uint32_t k = 0; k < n; k++, a++) {
                NEXT_ARG(SHORT);
                put_u16(buf, (uint16_t)a->v.i);
            }
            break;
        case 'l':
            for (uint32_t k = 0; k < n; k++, a++) {
                NEXT_ARG(LONG);
                put_u32(buf, (uint32_t)a->v.l);
            }
            break;
        case 'd':
            for (uint32_t k = 0; k < n; k++, a++) {
                NEXT_ARG(DOUBLE);
                put_f64(buf, a->v.d);
            }
            break;
        case 's': {
            NEXT_ARG(WIDE);
            const kchar *s = (const kchar *)a->v.ptr;
            uint32_t len = s ? wide_units(s) : 0;
            put_u8(buf, (uint8_t)len);
            for (uint32_t k = 0; k < len; k++) put_u16(buf, (uint16_t)s[k]);
            a++;
            break;
        }
        case 'S': {
            NEXT_ARG(ANSI);
            const char *s = (const char *)a->v.ptr;
            size_t len = s ? strlen(s) : 0;
            if (len > SYM_MAX_TEXT) len = SYM_MAX_TEXT;
            put_u8(buf, (uint8_t)len);
            put_raw(buf, s, (uint32_t)len);
            a++;
            break;
        }
        default:
            break;   /* blanks and other characters are skipped */
        }
    }
#undef NEXT_ARG
    if (a != end) goto misuse;
    if (buf->failed) {
        buf->length = start;
        return SYM_FAILED;
    }
    return SYM_OK;
misuse:
    kelm_assert_failed_in_line(__FILE__, __LINE__);
    buf->length = start;
    return SYM_FAILED;
}

/* ------------------------------------------------------------ layouts */

/* The geometry of each type: its format, the fixed length, and for the
 * all-double types the byte offset in the primitive record of each 'd'
 * in format order. */
struct SymLayout {
    short type;
    const char *format;
    uint32_t fixed_length;
    unsigned char offsets[17];
};

#define P3(o) (o), (o) + 8, (o) + 16
static const SymLayout sym_layouts[] = {
    {1, "ddd", 24, {P3(0)}},
    {2, "ddd ddd", 48, {P3(0), P3(24)}},
    {3, "ddd ddd", 48, {P3(0), P3(24)}},
    /* centre, normal, radius */
    {4, "ddd ddd d", 56, {P3(0), P3(32), 24}},
    /* centre, normal, start, end, radius */
    {5, "ddd ddd ddd ddd d", 104, {P3(0), P3(32), P3(56), P3(80), 24}},
    /* centre, major axis, minor axis, major radius, minor radius */
    {6, "ddd ddd ddd dd", 88, {P3(0), P3(24), P3(48), 72, 80}},
    /* centre, major axis, minor axis, start, end, major and minor radius */
    {7, "ddd ddd ddd ddd ddd dd", 136, {P3(0), P3(24), P3(48), P3(88), P3(112), 72, 80}},
    /* origin, normal, direction; height, width, first angle; second angle,
     * oblique angle, character gap; factor; font; h and v justification and
     * the two shorts after them; the reserved short as a byte; the text */
    {14, "ddd ddd ddd ddd ddd dii iii bs", 140, {0}},
    /* second, first short; control-point, knot, weight counts; then per
     * control point "ddd", per knot "d", per weight "d" */
    {19, "ii iii", 10, {0}},
    /* closed flag, point count; then per point "ddd" */
    {20, "ii", 4, {0}},
};
#undef P3

static_assert(offsetof(K_CIRCLE, normal) == 32 && offsetof(K_CIRCLE, radius) == 24, "circle");
static_assert(offsetof(K_ARC, start) == 56 && offsetof(K_ARC, end) == 80, "arc");
static_assert(offsetof(K_ELLIPTICALARC, start) == 88 && offsetof(K_ELLIPTICALARC, end) == 112,
              "elliptical arc");

static const unsigned char *layout_of_type(short type)
{
    for (const SymLayout &l : sym_layouts)
        if (l.type == type) return l.offsets;
    return NULL;
}

const char *sym_geometry_format(short type, uint32_t *fixed_length)
{
    for (const SymLayout &l : sym_layouts)
        if (l.type == type) {
            if (fixed_length) *fixed_length = l.fixed_length;
            return l.format;
        }
    return NULL;
}

const unsigned char *sym_geometry_offsets(short type)
{
    return (type >= 1 && type <= 7) ? layout_of_type(type) : NULL;
}

static const SymLayout *layout_of(short type)
{
    for (const SymLayout &l : sym_layouts)
        if (l.type == type) return &l;
    return NULL;
}

/* ------------------------------------------------------------ header */

/* Writes label and text (at most max bytes) as one line; line breaks in
 * the text become blanks. */
static int put_line(FILE *f, const char *label, const char *text, size_t max)
{
    char line[600];
    size_t n = strlen(label);
    memcpy(line, label, n);
    for (size_t k = 0; text && k < max && text[k] && n < sizeof line - 2; k++)
        line[n++] = (text[k] == '\n' || text[k] == '\r') ? ' ' : text[k];
    line[n++] = '\n';
    return fwrite(line, 1, n, f) == n;
}

/* The first 24 characters of the calendar text of t in local time, in the
 * C standard's layout "Www Mmm dd hh:mm:ss yyyy" (day padded with a blank).
 * Formatted here rather than by ctime: the Windows runtime pads the day
 * with a zero, and the header must not depend on the build. */
static void calendar_text(int32_t t, char out[25])
{
    static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t tt = (time_t)t;
    const struct tm *tm = localtime(&tt);
    out[0] = 0;
    if (tm == NULL || tm->tm_wday < 0 || tm->tm_wday > 6 || tm->tm_mon < 0 || tm->tm_mon > 11)
        return;
    char text[64];
    snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %d", days[tm->tm_wday],
             months[tm->tm_mon], tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec,
             tm->tm_year + 1900);
    memcpy(out, text, 24);
    out[24] = 0;
}

short sym_write_header(FILE *f, const SYM_HEADER *h)
{
    if (f == NULL || h == NULL) return SYM_FAILED;
    char num[32];
    char date[25];
    int ok = 1;
    ok &= put_line(f, SYM_MAGIC " ", h->version, 10);
    ok &= put_line(f, "Created by : ", h->author, 20);
    calendar_text(h->created, date);
    ok &= put_line(f, "Date       : ", date, 24);
    ok &= put_line(f, "Modified by: ", h->modifier, 20);
    calendar_text(h->modified, date);
    ok &= put_line(f, "Date       : ", date, 24);
    ok &= put_line(f, "Title      : ", h->title, 20);
    snprintf(num, sizeof num, "%d", (int)h->revision);
    ok &= put_line(f, "Revision   : ", num, 31);
    snprintf(num, sizeof num, "%ld", (long)h->element_count);
    ok &= put_line(f, "N.Elements : ", num, 31);
    ok &= put_line(f, "Comment    : ", h->comment, 160);
    for (int k = 0; k < SYM_FREE_LINES; k++) {
        char text[512];
        text[0] = 0;
        const kchar *w = h->free_lines[k];
        if (w) {
            /* Cut to what the line holds: convert a prefix that fits. */
            kchar part[256];
            kstrncpy(part, w, 256);
            while (part[0] && unicode_to_ascii(text, part, sizeof text) == 0)
                part[kstrlen(part) - 1] = 0;
        }
        ok &= put_line(f, "", text, sizeof text);
    }
    if (!ok) return SYM_FAILED;
    SYM_BUF b = {};
    short r = sym_write_fields(&b, "bll", {(uint8_t)26, h->created, h->modified});
    if (r == SYM_OK && fwrite(b.data, 1, b.length, f) != b.length) r = SYM_FAILED;
    sym_buf_free(&b);
    return r;
}

/* ------------------------------------------------------------ writer */

short sym_create(const SYM_HEADER *h, const char *path, char *path_out, SYM_FILE *s)
{
    if (s == NULL || h == NULL || path == NULL || s->mode != 0) return SYM_FAILED;
    size_t n = strlen(path);
    if (n > 255) return SYM_FAILED;
    FILE *f = kplat_fopen(path, "wb");
    if (f == NULL) return SYM_FAILED;
    if (sym_write_header(f, h) != SYM_OK) {
        fclose(f);
        kplat_remove(path);
        return SYM_FAILED;
    }
    memset(s, 0, sizeof *s);
    s->f = f;
    memcpy(s->path, path, n + 1);
    if (path_out) memcpy(path_out, path, n + 1);
    s->mode = 1;
    s->next_id = 1;
    s->current_class = -1;
    return SYM_OK;
}

short sym_write_record_head(unsigned char type, SYM_BUF *buf, const SYM_ATTRIB *a, int32_t id,
                            uint32_t geometry_length, SYM_FILE *s)
{
    if (id == 0) id = s->next_id;
    if (id < s->next_id) return SYM_ID_ORDER;
    if (id > 65535) return SYM_FAILED;
    s->next_id = id + 1;
    s->last_id = id;

    unsigned char layers[256];
    uint32_t nl = 0;
    for (unsigned long k = 0; k < 256; k++)
        if (get_string_bit(a->layers, k)) layers[nl++] = (unsigned char)k;
    uint32_t length = geometry_length + nl + 21;
    char fmt[40];
    snprintf(fmt, sizeof fmt, "%ub", (unsigned)nl);
    short r = sym_write_fields(buf, "bl", {(uint8_t)type, (int32_t)length});
    if (r == SYM_OK)
        r = sym_write_fields(buf, "l bb bb bb bb is b",
                             {id, (uint8_t)a->colour, (uint8_t)a->line_style,
                              (uint8_t)(a->marks_low & 0x0f), (uint8_t)(a->marks_high & 0x0f),
                              (uint8_t)0, (uint8_t)0, (uint8_t)0, (uint8_t)0, (int16_t)-1,
                              SymArg::wide(NULL),
                              (uint8_t)nl});
    /* "%ub" with N = 0 takes no argument. */
    if (r == SYM_OK && nl > 0) r = sym_write_fields(buf, fmt, {SymArg::bytes(layers, nl)});
    return r;
}

/* Present items of a list in order, through a callback per item. */
template <class T, class F>
static void each_present(const List<T> *l, F fn)
{
    if (l == NULL) return;
    for (unsigned long p = 1; p < l->next_free(); p++) {
        T *item;
        if (l->getptr(p, &item)) fn(*item);
    }
}

template <class T>
static uint32_t present_count(const List<T> *l)
{
    uint32_t n = 0;
    each_present(l, [&n](const T &) { n++; });
    return n;
}

static void put_point(SYM_BUF *b, const K_POINT &p)
{
    put_f64(b, p.x);
    put_f64(b, p.y);
    put_f64(b, p.z);
}

/* Appends the geometry of e; its fixed part follows the layout table. */
static short put_geometry(SYM_BUF *b, const SYM_ELEMENT *e, const SymLayout *lay)
{
    const unsigned char *g = (const unsigned char *)&e->geometry;
    switch (e->type) {
    case 14: {
        const K_TEXT &t = e->geometry.text;
        return sym_write_fields(
            b, lay->format,
            {t.origin.x, t.origin.y, t.origin.z, t.normal.x, t.normal.y, t.normal.z,
             t.direction.x, t.direction.y, t.direction.z, t.height, t.width, t.first_angle,
             t.second_angle, t.oblique_angle, t.char_gap, t.factor, (int16_t)t.font,
             (int16_t)t.h_justification, (int16_t)t.v_justification, (int16_t)t.gen_flags,
             (int16_t)t.gen_extra, (uint8_t)t.reserved, SymArg::wide(t.text)});
    }
    case 19: {
        const SYM_SPLINE &sp = e->spline;
        uint32_t nc = present_count(sp.control_points);
        uint32_t nk = present_count(sp.knots);
        uint32_t nw = present_count(sp.weights);
        if (nc > SYM_MAX_COUNT || nk > SYM_MAX_COUNT || nw > SYM_MAX_COUNT) return SYM_FAILED;
        short r = sym_write_fields(b, lay->format,
                                   {(int16_t)sp.second, (int16_t)sp.first, (uint16_t)nc,
                                    (uint16_t)nk, (uint16_t)nw});
        each_present(sp.control_points, [b](const K_POINT &p) { put_point(b, p); });
        each_present(sp.knots, [b](const double &d) { put_f64(b, d); });
        each_present(sp.weights, [b](const double &d) { put_f64(b, d); });
        return (r == SYM_OK && !b->failed) ? SYM_OK : SYM_FAILED;
    }
    case 20: {
        uint32_t n = present_count(e->points);
        if (n > SYM_MAX_COUNT) return SYM_FAILED;
        short r = sym_write_fields(b, lay->format, {(int16_t)e->closed, (uint16_t)n});
        each_present(e->points, [b](const K_POINT &p) { put_point(b, p); });
        return (r == SYM_OK && !b->failed) ? SYM_OK : SYM_FAILED;
    }
    default: {
        uint32_t nd = lay->fixed_length / 8;
        for (uint32_t k = 0; k < nd; k++) {
            double d;
            memcpy(&d, g + lay->offsets[k], 8);
            put_f64(b, d);
        }
        return b->failed ? SYM_FAILED : SYM_OK;
    }
    }
}

/* The geometry length of e as it will be written. */
static uint32_t geometry_length(const SYM_ELEMENT *e, const SymLayout *lay)
{
    switch (e->type) {
    case 14:
        return lay->fixed_length + 2 * (e->geometry.text.text ? wide_units(e->geometry.text.text) : 0);
    case 19:
        return lay->fixed_length + 24 * present_count(e->spline.control_points) +
               8 * (present_count(e->spline.knots) + present_count(e->spline.weights));
    case 20:
        return lay->fixed_length + 24 * present_count(e->points);
    default:
        return lay->fixed_length;
    }
}

short sym_write_element(int32_t id, const SYM_ELEMENT *e, const SYM_ATTRIB *a, SYM_FILE *s)
{
    if (s == NULL || e == NULL || a == NULL || s->mode != 1 || s->f == NULL) return SYM_FAILED;
    const SymLayout *lay = layout_of(e->type);
    if (lay == NULL) return SYM_FAILED;
    if (fseek(s->f, 0, SEEK_END) != 0) return SYM_FAILED;

    int32_t saved_next = s->next_id;
    SYM_BUF b = {};
    short r = sym_write_record_head((unsigned char)e->type, &b, a, id, geometry_length(e, lay), s);
    if (r == SYM_OK) r = put_geometry(&b, e, lay);
    if (r == SYM_OK) {
        /* The length is what was assembled. */
        uint32_t n = b.length;
        for (int k = 0; k < 4; k++) b.data[1 + k] = (unsigned char)(n >> (8 * k));
        if (fwrite(b.data, 1, n, s->f) != n) r = SYM_FAILED;
    }
    if (r == SYM_FAILED) s->next_id = saved_next;
    sym_buf_free(&b);
    return r;
}

/* ------------------------------------------------------------ user classes */

int32_t sym_format_size(const char *format, uint32_t length)
{
    uint64_t total = 0;
    const char *f = format;
    const char *end = format + length;
    uint32_t n;
    char letter;
    while (sym_format_next(&f, end, &n, &letter)) {
        uint32_t size;
        switch (letter) {
        case 'P': case 'V': case 'p': case 'v': size = 24; break;
        case 'a': case 'b': size = 1; break;
        case 'c': case 'i': case 'k': case 's': size = 2; break;
        case 'l': size = 4; break;
        case 'd': size = 8; break;
        case ' ': continue;
        default: return -1;
        }
        total += (uint64_t)n * size;
        if (total > 0x7fffffffu) return -1;
    }
    return (int32_t)total;
}

/* Appends data in the field format: every field little-endian. */
static void put_user_data(SYM_BUF *b, const SYM_USERDATA *u)
{
    const unsigned char *p = u->data;
    const char *f = u->format;
    const char *end = u->format + strnlen(u->format, sizeof u->format);
    uint32_t n;
    char c;
    while (sym_format_next(&f, end, &n, &c)) {
        for (uint32_t k = 0; k < n; k++) {
            switch (c) {
            case 'P': case 'V': case 'p': case 'v':
                for (int j = 0; j < 3; j++, p += 8) {
                    double d;
                    memcpy(&d, p, 8);
                    put_f64(b, d);
                }
                break;
            case 'a': case 'b': put_u8(b, *p++); break;
            case 'c': case 'i': case 'k': case 's': {
                uint16_t v;
                memcpy(&v, p, 2);
                put_u16(b, v);
                p += 2;
                break;
            }
            case 'l': {
                uint32_t v;
                memcpy(&v, p, 4);
                put_u32(b, v);
                p += 4;
                break;
            }
            case 'd': {
                double d;
                memcpy(&d, p, 8);
                put_f64(b, d);
                p += 8;
                break;
            }
            default: break;
            }
        }
    }
}

short sym_add_user_data(const SYM_USERDATA *u, SYM_FILE *s)
{
    if (s == NULL || u == NULL || s->mode != 1) return SYM_FAILED;
    int32_t size = sym_format_size(u->format, (uint32_t)strnlen(u->format, sizeof u->format));
    if (size < 0 || size != u->data_size || (size > 0 && u->data == NULL)) return SYM_FAILED;

    SYM_USERDATA copy = *u;
    copy.data = NULL;
    if (size > 0) {
        copy.data = (unsigned char *)K_CALLOC(1, (unsigned)size, "sym_userdata");
        if (copy.data == NULL) return SYM_FAILED;
        memcpy(copy.data, u->data, (size_t)size);
    }
    SYM_USERCLASS *cls = NULL;
    for (int32_t k = 0; k < s->class_count; k++)
        if (s->classes[k].records[0].class_number == u->class_number) cls = &s->classes[k];
    if (cls == NULL) {
        void *p = K_REALLOC(s->classes, (unsigned)((s->class_count + 1) * sizeof(SYM_USERCLASS)),
                            "sym_classes");
        if (p == NULL) {
            K_FREE(copy.data, "sym_userdata");
            return SYM_FAILED;
        }
        s->classes = (SYM_USERCLASS *)p;
        cls = &s->classes[s->class_count];
        memset(cls, 0, sizeof *cls);
    }
    if (cls->count == cls->capacity) {
        int32_t cap = cls->capacity + 20;
        void *p = K_REALLOC(cls->records, (unsigned)(cap * sizeof(SYM_USERDATA)), "sym_userdata");
        if (p == NULL) {
            K_FREE(copy.data, "sym_userdata");
            return SYM_FAILED;   /* a new class slot stays uncounted and empty */
        }
        cls->records = (SYM_USERDATA *)p;
        cls->capacity = cap;
    }
    cls->records[cls->count++] = copy;
    if (cls == &s->classes[s->class_count]) s->class_count++;
    return SYM_OK;
}

/* Writes a class record and its data records. */
static short write_class(FILE *f, const SYM_USERCLASS *cls)
{
    const SYM_USERDATA *first = &cls->records[0];
    unsigned char format[100];
    memset(format, 0, sizeof format);
    memcpy(format, first->format, strnlen(first->format, sizeof first->format));
    SYM_BUF b = {};
    short r = sym_write_fields(&b, "b l 50c i 100b",
                               {(uint8_t)SYM_REC_CLASS, (int32_t)202,
                                SymArg::chars(first->class_name, 50), (int16_t)first->class_number,
                                SymArg::bytes(format, 100)});
    for (int32_t k = 0; r == SYM_OK && k < cls->count; k++) {
        const SYM_USERDATA *u = &cls->records[k];
        r = sym_write_fields(&b, "blbl", {(uint8_t)SYM_REC_DATA, (int32_t)(u->data_size + 5),
                                          (uint8_t)u->head_byte, u->head_long});
        if (r == SYM_OK) put_user_data(&b, u);
        if (b.failed) r = SYM_FAILED;
    }
    if (r == SYM_OK && fwrite(b.data, 1, b.length, f) != b.length) r = SYM_FAILED;
    sym_buf_free(&b);
    return r;
}

/* Frees the reader's part of s (symfile_read.cpp). */
void sym_free_reader(SYM_FILE *s);

short sym_close(SYM_FILE *s)
{
    if (s == NULL) return SYM_FAILED;
    short r = SYM_OK;
    if (s->mode == 1 && s->f) {
        if (fseek(s->f, 0, SEEK_END) != 0) r = SYM_FAILED;
        for (int32_t k = 0; r == SYM_OK && k < s->class_count; k++)
            r = write_class(s->f, &s->classes[k]);
    }
    for (int32_t k = 0; k < s->class_count; k++) {
        for (int32_t j = 0; j < s->classes[k].count; j++)
            K_FREE(s->classes[k].records[j].data, "sym_userdata");
        K_FREE(s->classes[k].records, "sym_userdata");
    }
    K_FREE(s->classes, "sym_classes");
    sym_free_reader(s);
    if (s->f && fclose(s->f) != 0) r = SYM_FAILED;
    memset(s, 0, sizeof *s);
    return r;
}
