/* zq_write.cpp: the DXF writer toolkit's writers (zq_write_ and the real
 * format zq_set_real_format; declared in facet/dxf/zq_dxf.h).  They turn the
 * drawing model's records, or plain arguments, into ASCII DXF groups on a
 * C-runtime text stream.
 *
 * Each writer gathers its lines in a buffer of its own and hands them to
 * the stream in large pieces.  Numbers are formatted here, without printf:
 * integers by hand, reals with std::to_chars, so a real always has a '.'
 * whatever the C locale says. */
#include "zq_dxf.h"

#include <charconv>
#include <math.h>
#include <string.h>

/* ------------------------------------------------------------ real format */

/* Decimals of the real format; 6 until zq_set_real_format is called, so a
 * real written before it still has its value line. */
static short zq_real_decimals = 6;

// The setting is one static shared by every writer, so it takes effect for reals formatted from
// now on, whatever stream they go to. Values outside 0 to 40 are clamped, not refused.
void zq_set_real_format(short n)
{
    // The upper bound keeps real() inside its buffer space: the largest finite double has 309
    // digits before the point, so sign, point and 40 decimals make at most 351 characters, below
    // the 398 that real() offers.
    zq_real_decimals = n < 0 ? 0 : (n > 40 ? 40 : n);
}

// Returns the clamped value, so after zq_set_real_format(50) this gives 40.
short zq_get_real_decimals(void) { return zq_real_decimals; }

/* ------------------------------------------------------------ line buffer */

namespace {

/* Code-line styles: right-aligned in three places, or the plain number of
 * the table-entry writers. */
enum CodeStyle { PADDED, PLAIN };

// Bytes buf[0] to buf[n - 1] are pending and not yet on the stream. Each public writer makes one
// on its stack and passes it to helpers by reference; a copy would carry the pending bytes along
// and write them a second time. Anything else written to the same stream while an object lives can
// land ahead of its pending bytes.
struct ZqOut {
    FILE *stream;
    CodeStyle style;
    size_t n;
    char buf[8192];

    explicit ZqOut(FILE *f) : stream(f), style(PADDED), n(0) {}
    // Delivers the pending bytes on every return path, which is why the writers return without an
    // explicit flush. The stream must still be open when the object goes out of scope.
    ~ZqOut() { flush(); }

    void flush()
    {
        // With nothing pending the stream is not touched, so a writer that refuses its entity
        // leaves no output.
        if (n) fwrite(buf, 1, n, stream);
        n = 0;
    }
    /* Room for at least k more bytes (k below the buffer size). */
    char *room(size_t k)
    {
        // Only makes space: the caller fills it and then advances n itself. The pointer holds
        // until the next call that may flush, since pending bytes then start again at buf[0].
        if (n + k > sizeof buf) flush();
        return buf + n;
    }
    void raw(const char *s, size_t len)
    {
        // A string of 4096 bytes or more bypasses the buffer. The pending bytes must go first, or
        // the string would overtake its own code line. Shorter strings go on to room(), whose
        // limit they then cannot exceed.
        if (len >= sizeof buf / 2) {
            flush();
            fwrite(s, 1, len, stream);
            return;
        }
        memcpy(room(len), s, len);
        n += len;
    }
    void line(const char *s)
    {
        // NULL becomes an empty value line. Dropping the line instead would make the next group
        // code read as this group's value and shift all pairs after it.
        if (s == NULL) s = "";
        raw(s, strlen(s));
        raw("\n", 1);
    }
    /* An integer right-aligned in width places (0 = no padding), then '\n'. */
    void integer(long v, int width)
    {
        // Digits are collected from the last to the first and copied out backwards below. 24
        // places hold the 20 digits of the largest 64-bit value and a sign.
        char digits[24];
        int k = 0;
        // The negation is done in unsigned arithmetic, because -v would overflow for the smallest
        // long.
        unsigned long u = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
        // The body runs at least once, so 0 yields the digit '0' and not an empty number.
        do {
            digits[k++] = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        // Stored after the digits, so the reversed copy puts it in front.
        if (v < 0) digits[k++] = '-';
        // Width is a minimum, never a cut. For -7 in width 3, digits holds "7-" and k is 2, so one
        // blank precedes "-7"; 1000 in width 3 has k = 4, gets no blank and keeps all its digits.
        char *p = room((size_t)(width > k ? width : k) + 1);
        int len = 0;
        for (int pad = width - k; pad > 0; pad--) p[len++] = ' ';
        while (k) p[len++] = digits[--k];
        p[len++] = '\n';
        n += (size_t)len;
    }
    // Writes fixed notation without padding or exponent: 2.5 with 6 decimals becomes "2.500000".
    // With 0 decimals there is no point either, so 3.0 becomes "3".
    void real(double v)
    {
        // Reserves more than the 398 bytes to_chars may use, which leaves a place for the newline
        // added after the number.
        char *p = room(400);
        std::to_chars_result r =
            std::to_chars(p, p + 398, v, std::chars_format::fixed, (int)zq_real_decimals);
        if (r.ec != std::errc()) {
            /* Cannot happen for finite values within the buffer; keep the
             * pair intact anyway. */
            memcpy(p, "0", 1);
            // After a failure to_chars leaves ptr at the end of the range it was given. It has to
            // be set just behind the "0", as both the newline and the byte count are taken from
            // it.
            r.ptr = p + 1;
        }
        *r.ptr = '\n';
        n += (size_t)(r.ptr + 1 - p);
    }
    // The style is read at each code line, so it can change between groups. Code 8 comes out as "
    // 8" when PADDED and as "8" when PLAIN; 210 looks the same in both.
    void code(int c) { integer(c, style == PADDED ? 3 : 0); }

    /* Groups: code line, then the value. */
    void s(int c, const char *v) { code(c); line(v); }
    // The width concerns the value alone and does not follow the style: in a PLAIN table entry,
    // flags of 5 give "70" and then "  5". A width of 0 writes the value without blanks.
    void d(int c, long v, int width = 3) { code(c); integer(v, width); }
    void r(int c, double v) { code(c); real(v); }
    // Coordinates of one point lie ten codes apart: c = 11 gives 11, 21 and 31, and c = 210 gives
    // 210, 220 and 230.
    void r3(int c, const double p[3]) { r(c, p[0]); r(c + 10, p[1]); r(c + 20, p[2]); }
    void r2(int c, const double p[2]) { r(c, p[0]); r(c + 10, p[1]); }
};

/* Optional values: a string that is set, a real of magnitude above 1e-7, a
 * width factor away from 1, a short that is not 0. */
inline bool zq_set(const char *s) { return s != NULL && s[0] != '\0'; }
// The sign does not matter, and a value of exactly 1e-7 counts as not set. A NaN fails the
// comparison too, so its group is left out.
inline bool zq_opt_real(double v) { return fabs(v) > 1e-7; }
// The neutral width factor is 1, not 0: a width of 0 differs from it by 1 and is therefore
// written.
inline bool zq_opt_width(double v) { return fabs(v - 1.0) > 2e-7; }

} // namespace

/* ------------------------------------------------------------ structure */

static short zq_pair(FILE *stream, const char *name, const char *second)
{
    // Status convention of the public writers: 1 when the stream or a required record is missing,
    // with nothing written.
    if (stream == NULL) return 1;
    ZqOut o(stream);
    o.s(0, name);
    // NULL leaves out the whole group, which suits names that stand alone such as ENDSEC. Passing
    // it on to s() would give a group 2 with an empty value.
    if (second) o.s(2, second);
    return 0;
}

// These openers and closers keep no state between calls and do not check nesting. The caller must
// pair them: section start, contents, ENDSEC, and EOF last; inside TABLES, each table start needs
// its ENDTAB.
short zq_write_section_header(FILE *stream) { return zq_pair(stream, "SECTION", "HEADER"); }
short zq_write_section_tables(FILE *stream) { return zq_pair(stream, "SECTION", "TABLES"); }
short zq_write_section_blocks(FILE *stream) { return zq_pair(stream, "SECTION", "BLOCKS"); }
short zq_write_section_entities(FILE *stream) { return zq_pair(stream, "SECTION", "ENTITIES"); }
short zq_write_endtab(FILE *stream) { return zq_pair(stream, "ENDTAB", NULL); }
short zq_write_endsec(FILE *stream) { return zq_pair(stream, "ENDSEC", NULL); }
short zq_write_eof(FILE *stream) { return zq_pair(stream, "EOF", NULL); }
// Writes only the group 0 line pair. The caller supplies the block's name, layer, flags and base
// point itself, whereas zq_write_block_ent writes a block complete with entities and ENDBLK.
short zq_write_block_start(FILE *stream) { return zq_pair(stream, "BLOCK", NULL); }
short zq_write_endblk(FILE *stream) { return zq_pair(stream, "ENDBLK", NULL); }

// Opens a table and no more: the entries and the closing zq_write_endtab are up to the caller.
short zq_write_table_start(FILE *stream, short code)
{
    if (stream == NULL) return 1;
    const char *name = NULL;
    switch (code) {
    case ZQ_TBL_VPORT: name = "VPORT"; break;
    case ZQ_TBL_LTYPE: name = "LTYPE"; break;
    case ZQ_TBL_LAYER: name = "LAYER"; break;
    case ZQ_TBL_STYLE: name = "STYLE"; break;
    case ZQ_TBL_VIEW: name = "VIEW"; break;
    case ZQ_TBL_UCS: name = "UCS"; break;
    case ZQ_TBL_BLOCK: name = "DWGMGR"; break;
    case ZQ_TBL_APPID: name = "APPID"; break;
    case ZQ_TBL_DIMSTYLE: name = "DIMSTYLE"; break;
    default: break;
    }
    ZqOut o(stream);
    o.s(0, "TABLE");
    o.code(2);
    if (name) o.line(name);
    return 0;
}

// The way to write a group that no other writer covers. The text goes out as it is, and NULL gives
// an empty value line.
short zq_write_group(FILE *stream, short code, const char *text)
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    o.s(code, text);
    return 0;
}

/* ------------------------------------------------------------ table entries */

short zq_write_layer_tbl(FILE *stream, const ZQ_LAYER_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    ZqOut o(stream);
    // Must be set before the first group, because a new buffer starts out PADDED.
    o.style = PLAIN;
    o.s(0, "LAYER");
    o.d(70, t->flags);
    // A missing name is written as an empty line here, as it is for LTYPE and VPORT. The STYLE,
    // UCS, APPID and DIMSTYLE writers skip an unnamed record instead.
    o.s(2, t->name);
    o.d(62, t->colour);
    o.s(6, t->linetype);
    return 0;
}

short zq_write_ltype_tbl(FILE *stream, const ZQ_LTYPE_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "LTYPE");
    o.d(70, t->flags);
    o.s(2, t->name);
    if (zq_set(t->description)) o.s(3, t->description);
    o.d(72, t->alignment);
    // Written as stored, not counted from the list, so the caller has to keep it equal to the
    // number of elements written below.
    o.d(73, t->count);
    o.r(40, t->total);
    if (t->elements != NULL && t->elements->first != NULL) {
        // List order is the order of the pattern. Items with another code or without data are
        // passed over, since the cast to ZQ_RNUMBER holds only for this item code.
        for (const LL_ITEM *it = t->elements->first; it; it = it->next)
            if (it->code == ZQ_ITEM_RNUMBER && it->data)
                o.r(49, ((const ZQ_RNUMBER *)it->data)->value);
    }
    return 0;
}

short zq_write_style_tbl(FILE *stream, const ZQ_STYLE_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    // An unnamed entry is skipped and still reported as 0, so a caller looping over records does
    // not take it for an error. The test stands before the first group, so no partial entry
    // appears.
    if (!zq_set(t->name)) return 0;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "STYLE");
    o.s(2, t->name);
    o.d(70, t->flags);
    o.r(40, t->height);
    o.r(41, t->width);
    o.r(50, t->oblique);
    o.d(71, t->generation);
    o.r(42, t->last_height);
    if (zq_set(t->font)) o.s(3, t->font);
    if (zq_set(t->bigfont)) o.s(4, t->bigfont);
    return 0;
}

short zq_write_vport_tbl(FILE *stream, const ZQ_VPORT_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "VPORT");
    o.d(70, t->flags);
    o.s(2, t->name);
    o.r2(10, t->lower_left);
    o.r2(11, t->upper_right);
    o.r2(12, t->centre);
    o.r2(13, t->snap_base);
    o.r2(14, t->snap);
    o.r2(15, t->grid);
    o.r3(16, t->direction);
    o.r3(17, t->target);
    o.r(40, t->height);
    o.r(41, t->aspect);
    o.r(42, t->lens);
    o.r(43, t->front);
    o.r(44, t->back);
    o.r(50, t->snap_angle);
    o.r(51, t->twist);
    // The eight modes take codes 71 to 78 by position, zeros included.
    for (int i = 0; i < 8; i++) o.d(71 + i, t->modes[i]);
    return 0;
}

short zq_write_ucs_tbl(FILE *stream, const ZQ_UCS_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    if (!zq_set(t->name)) return 0;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "UCS");
    o.d(70, t->flags);
    o.s(2, t->name);
    o.r3(10, t->origin);
    o.r3(11, t->x_axis);
    o.r3(12, t->y_axis);
    return 0;
}

short zq_write_appid(FILE *stream, const ZQ_APPID *t)
{
    if (stream == NULL || t == NULL) return 1;
    if (!zq_set(t->name)) return 0;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "APPID");
    o.d(70, t->flags);
    o.s(2, t->name);
    return 0;
}

short zq_write_dimstyle_tbl(FILE *stream, const ZQ_DIMSTYLE_TBL *t)
{
    if (stream == NULL || t == NULL) return 1;
    if (!zq_set(t->name)) return 0;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "DIMSTYLE");
    o.s(2, t->name);
    o.d(70, t->flags);
    // Slots 0 to 4 map to codes 3 to 7. An unset name leaves its code out without moving the
    // others.
    for (int i = 0; i < 5; i++)
        if (zq_set(t->blocks[i])) o.s(3 + i, t->blocks[i]);
    // The codes run in two ranges: entries 0 to 8 take 40 to 48, entries 9 to 16 take 140 to 147.
    // Index 9 gives 140 + 0. The order of the array is thus part of the format.
    for (int i = 0; i < 17; i++) o.r(i < 9 ? 40 + i : 140 + (i - 9), t->reals[i]);
    // The split falls one place earlier than for the reals: entries 0 to 7 take 71 to 78, entries
    // 8 to 16 take 170 to 178.
    for (int i = 0; i < 17; i++) o.d(i < 8 ? 71 + i : 170 + (i - 8), t->shorts[i]);
    return 0;
}

/* ------------------------------------------------------------ entities */

static void zq_entity_header(ZqOut &o, const ZQ_ENTITY *e)
{
    // Each common group is left out when unset, so a reader falls back to its default for it.
    if (zq_set(e->layer)) o.s(8, e->layer);
    if (zq_set(e->handle)) o.s(5, e->handle);
    if (zq_set(e->linetype)) o.s(6, e->linetype);
    // Compared exactly with zero, unlike the optional reals elsewhere: an elevation of 1e-9 is
    // still written, and with 6 decimals it reads 0.000000.
    if (e->elevation != 0.0) o.r(38, e->elevation);
    if (e->thickness != 0.0) o.r(39, e->thickness);
    if (e->colour != 0) o.d(62, e->colour, 4);
    if (e->paper_space != 0) o.d(67, e->paper_space, 2);
    // An all-zero vector cannot be a direction and stands for "not set". The usual (0, 0, 1) is
    // not filtered and is written like any other.
    bool zero = fabs(e->extrusion[0]) <= 1e-7 && fabs(e->extrusion[1]) <= 1e-7 &&
                fabs(e->extrusion[2]) <= 1e-7;
    bool never = e->type == ZQ_ENT_VERTEX || e->type == ZQ_ENT_3DFACE ||
                 e->type == ZQ_ENT_INSERT || e->type == ZQ_ENT_PLAIN26;
    if (!zero && !never) o.r3(210, e->extrusion);
}

// Writes the common groups alone. The caller must already have written the group 0 with the entity
// name, and adds the entity's own groups afterwards.
short zq_write_entity_header(FILE *stream, const ZQ_ENTITY *entity)
{
    if (stream == NULL || entity == NULL) return 1;
    ZqOut o(stream);
    zq_entity_header(o, entity);
    return 0;
}

/* Opens an entity of type t: "0", the name and the common groups.  NULL
 * (nothing written) when the entity is missing, of another type or without
 * type record. */
static const void *zq_begin(ZqOut &o, const ZQ_ENTITY *e, short t, const char *name)
{
    // The type decides which structure data is cast to, so it is checked before anything is
    // written. A mismatch therefore costs the caller no more than a status of 1.
    if (e == NULL || e->type != t || e->data == NULL) return NULL;
    // The buffer may arrive in PLAIN style, as it does from zq_write_block_ent; entity groups use
    // padded codes.
    o.style = PADDED;
    // Written as a text line and not through code(), so an entity opens with a bare "0" although
    // its other codes are padded.
    o.line("0");
    o.line(name);
    zq_entity_header(o, e);
    return e->data;
}

static short zq_entity(ZqOut &o, const ZQ_ENTITY *e);

static short zq_point(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_POINT_ENT *p = (const ZQ_POINT_ENT *)zq_begin(o, e, ZQ_ENT_POINT, "POINT");
    if (p == NULL) return 1;
    o.r3(10, p->location);
    if (zq_opt_real(p->angle)) o.r(50, p->angle);
    return 0;
}

static short zq_line(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_LINE_ENT *p = (const ZQ_LINE_ENT *)zq_begin(o, e, ZQ_ENT_LINE, "LINE");
    if (p == NULL) return 1;
    o.r3(10, p->start);
    o.r3(11, p->end);
    return 0;
}

static short zq_circle(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_CIRCLE_ENT *p = (const ZQ_CIRCLE_ENT *)zq_begin(o, e, ZQ_ENT_CIRCLE, "CIRCLE");
    if (p == NULL) return 1;
    o.r3(10, p->centre);
    o.r(40, p->radius);
    return 0;
}

static short zq_arc(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_ARC_ENT *p = (const ZQ_ARC_ENT *)zq_begin(o, e, ZQ_ENT_ARC, "ARC");
    if (p == NULL) return 1;
    o.r3(10, p->centre);
    o.r(40, p->radius);
    o.r(50, p->start_angle);
    o.r(51, p->end_angle);
    return 0;
}

// TRACE and SOLID share one data structure and differ only in type and name. Corner i takes codes
// 10 + i, 20 + i and 30 + i, so corner 2 is written as 12, 22 and 32.
static short zq_corners(ZqOut &o, const ZQ_ENTITY *e, short type, const char *name)
{
    const ZQ_TRACE_ENT *p = (const ZQ_TRACE_ENT *)zq_begin(o, e, type, name);
    if (p == NULL) return 1;
    for (int i = 0; i < 4; i++) o.r3(10 + i, p->corners[i]);
    return 0;
}

static short zq_text(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_TEXT_ENT *p = (const ZQ_TEXT_ENT *)zq_begin(o, e, ZQ_ENT_TEXT, "TEXT");
    if (p == NULL) return 1;
    o.r3(10, p->insertion);
    o.r(40, p->height);
    o.s(1, p->text);
    if (zq_opt_real(p->rotation)) o.r(50, p->rotation);
    if (zq_opt_width(p->width)) o.r(41, p->width);
    if (zq_opt_real(p->oblique)) o.r(51, p->oblique);
    // The style group is always present; a text without one refers to STANDARD. Attributes use a
    // blank for the same case.
    o.s(7, zq_set(p->style) ? p->style : "STANDARD");
    if (p->hjust != 0) o.d(72, p->hjust, 0);
    // Written even when both justifications are 0, so align should hold defined values in every
    // text record.
    o.r3(11, p->align);
    if (p->vjust != 0) o.d(73, p->vjust, 0);
    if (p->generation != 0) o.d(71, p->generation, 0);
    return 0;
}

static short zq_shape(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_SHAPE_ENT *p = (const ZQ_SHAPE_ENT *)zq_begin(o, e, ZQ_ENT_SHAPE, "SHAPE");
    if (p == NULL) return 1;
    o.r3(10, p->insertion);
    o.r(40, p->size);
    o.s(2, p->name);
    if (zq_opt_real(p->rotation)) o.r(50, p->rotation);
    if (zq_opt_width(p->width)) o.r(41, p->width);
    if (zq_opt_real(p->oblique)) o.r(51, p->oblique);
    return 0;
}

/* ATTDEF and ATTRIB: the same groups, the prompt only for ATTDEF; texts
 * that are not set are written as a single blank. */
static short zq_att(ZqOut &o, const ZQ_ENTITY *e, short type, const char *name)
{
    // Both types are read through the ATTDEF structure, so the data of an ATTRIB entity must have
    // that layout too, including the prompt member that is not written for it.
    const ZQ_ATTDEF_ENT *p = (const ZQ_ATTDEF_ENT *)zq_begin(o, e, type, name);
    if (p == NULL) return 1;
    o.r3(10, p->insertion);
    o.r(40, p->height);
    o.s(1, zq_set(p->value) ? p->value : " ");
    if (type == ZQ_ENT_ATTDEF) o.s(3, zq_set(p->prompt) ? p->prompt : " ");
    o.s(2, zq_set(p->tag) ? p->tag : " ");
    o.d(70, p->flags);
    o.d(73, p->field_length);
    o.r(50, p->rotation);
    o.r(41, p->width);
    o.r(51, p->oblique);
    o.s(7, zq_set(p->style) ? p->style : " ");
    o.d(71, p->generation);
    o.d(72, p->hjust);
    o.d(74, p->vjust);
    o.r3(11, p->align);
    return 0;
}

// Reached only from zq_polyline and zq_write_vertex; zq_entity refuses a vertex on its own.
static short zq_vertex(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_VERTEX_ENT *p = (const ZQ_VERTEX_ENT *)zq_begin(o, e, ZQ_ENT_VERTEX, "VERTEX");
    if (p == NULL) return 1;
    o.r3(10, p->location);
    if (p->flags != 0) o.d(70, p->flags);
    o.r(40, p->start_width);
    o.r(41, p->end_width);
    if (zq_opt_real(p->bulge)) o.r(42, p->bulge);
    if (zq_opt_real(p->tangent)) o.r(50, p->tangent);
    // Codes belong to positions, so gaps stay gaps: the indices {3, 0, 5, 0} give 71 with 3 and 73
    // with 5.
    for (int i = 0; i < 4; i++)
        if (p->index[i] != 0) o.d(71 + i, p->index[i]);
    return 0;
}

static short zq_polyline(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_POLYLINE_ENT *p =
        (const ZQ_POLYLINE_ENT *)zq_begin(o, e, ZQ_ENT_POLYLINE, "POLYLINE");
    if (p == NULL) return 1;
    // Written as stored and not derived from the list, so it has to agree with whether vertices is
    // set.
    o.d(66, p->vertices_follow, 2);
    // The z coordinate alone decides: an origin of (5, 5, 0) is left out, while (0, 0, 2) writes
    // all three coordinates.
    if (fabs(p->origin[2]) > 1e-7) o.r3(10, p->origin);
    if (p->flags != 0) o.d(70, p->flags);
    o.r(40, p->start_width);
    o.r(41, p->end_width);
    const short opt[5] = {p->mesh_m, p->mesh_n, p->smooth_m, p->smooth_n, p->surface};
    for (int i = 0; i < 5; i++)
        if (opt[i] != 0) o.d(71 + i, opt[i]);
    // A missing list writes neither vertices nor SEQEND, which leaves them to the caller. An empty
    // list still gets its SEQEND. Items that are not vertices write nothing and do not stop the
    // loop.
    if (p->vertices != NULL) {
        for (const LL_ITEM *it = p->vertices->first; it; it = it->next)
            zq_vertex(o, (const ZQ_ENTITY *)it->data);
        o.style = PADDED;
        o.s(0, "SEQEND");
    }
    return 0;
}

static short zq_3dface(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_3DFACE *p = (const ZQ_3DFACE *)zq_begin(o, e, ZQ_ENT_3DFACE, "3DFACE");
    if (p == NULL) return 1;
    for (int i = 0; i < 4; i++) o.r3(10 + i, p->corners[i]);
    o.d(70, p->flags);
    return 0;
}

static short zq_dimension(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_DIMENSION_ENT *p =
        (const ZQ_DIMENSION_ENT *)zq_begin(o, e, ZQ_ENT_DIMENSION, "DIMENSION");
    if (p == NULL) return 1;
    o.d(70, p->dimtype, 0);
    o.s(2, p->block);
    if (zq_set(p->style)) o.s(3, p->style);
    if (zq_set(p->text)) o.s(1, p->text);
    o.r3(10, p->defpoint);
    o.r3(11, p->midpoint);
    /* The definition points that the dimension type uses: bits over 13..16. */
    int kind = p->dimtype < 0 ? -p->dimtype : p->dimtype, used = 0;
    // The match is on the whole number after dropping the sign, so -2 acts like 2. Type 2 uses 0xF
    // and writes points 13 to 16; type 3 uses 0x4, which is bit 2, and writes only 15, 25 and 35.
    // A type not listed writes no points here.
    switch (kind) {
    case 0: case 1: case 6: case 64: used = 0x3; break;
    case 2: used = 0xF; break;
    case 3: case 4: used = 0x4; break;
    case 5: used = 0x7; break;
    default: break;
    }
    for (int i = 0; i < 4; i++)
        if (used & (1 << i)) o.r3(13 + i, p->points[i]);
    o.r(40, p->leader);
    o.r(50, p->angle);
    if (zq_opt_real(p->text_angle)) o.r(51, p->text_angle);
    if (zq_opt_real(p->oblique)) o.r(52, p->oblique);
    if (zq_opt_real(p->horizontal)) o.r(53, p->horizontal);
    return 0;
}

static short zq_insert(ZqOut &o, const ZQ_ENTITY *e)
{
    const ZQ_INSERT_ENT *p = (const ZQ_INSERT_ENT *)zq_begin(o, e, ZQ_ENT_INSERT, "INSERT");
    if (p == NULL) return 1;
    o.d(66, p->attribs_follow, 0);
    o.s(2, p->block);
    o.r3(10, p->insertion);
    // The scales are written even when they are 1, while rotation, spacing and counts appear only
    // when they are not zero.
    o.r(41, p->scale[0]);
    o.r(42, p->scale[1]);
    o.r(43, p->scale[2]);
    if (zq_opt_real(p->rotation)) o.r(50, p->rotation);
    if (zq_opt_real(p->col_spacing)) o.r(44, p->col_spacing);
    if (zq_opt_real(p->row_spacing)) o.r(45, p->row_spacing);
    if (p->rows != 0) o.d(71, p->rows, 0);
    if (p->cols != 0) o.d(70, p->cols, 0);
    // The same rule as for polyline vertices: no list, no SEQEND. Items go straight to zq_att, so
    // one of a type other than ATTRIB writes nothing.
    if (p->attribs != NULL) {
        for (const LL_ITEM *it = p->attribs->first; it; it = it->next)
            zq_att(o, (const ZQ_ENTITY *)it->data, ZQ_ENT_ATTRIB, "ATTRIB");
        o.style = PADDED;
        o.s(0, "SEQEND");
    }
    return 0;
}

// Picks the writer by type; that writer checks the type again in zq_begin along with the data
// pointer. Its status tells the caller whether the entity was written or refused.
static short zq_entity(ZqOut &o, const ZQ_ENTITY *e)
{
    switch (zq_get_entity_type(e)) {
    case ZQ_ENT_POINT: return zq_point(o, e);
    case ZQ_ENT_LINE: return zq_line(o, e);
    case ZQ_ENT_CIRCLE: return zq_circle(o, e);
    case ZQ_ENT_ARC: return zq_arc(o, e);
    case ZQ_ENT_TRACE: return zq_corners(o, e, ZQ_ENT_TRACE, "TRACE");
    case ZQ_ENT_SOLID: return zq_corners(o, e, ZQ_ENT_SOLID, "SOLID");
    case ZQ_ENT_TEXT: return zq_text(o, e);
    case ZQ_ENT_SHAPE: return zq_shape(o, e);
    case ZQ_ENT_ATTDEF: return zq_att(o, e, ZQ_ENT_ATTDEF, "ATTDEF");
    case ZQ_ENT_ATTRIB: return zq_att(o, e, ZQ_ENT_ATTRIB, "ATTRIB");
    case ZQ_ENT_POLYLINE: return zq_polyline(o, e);
    case ZQ_ENT_3DFACE: return zq_3dface(o, e);
    case ZQ_ENT_DIMENSION: return zq_dimension(o, e);
    case ZQ_ENT_INSERT: return zq_insert(o, e);
    default: return 1; /* VERTEX only inside a POLYLINE; 16, 26 have no writer */
    }
}

/* Public entity writers: one buffer each. */
#define ZQ_ENTITY_WRITER(fn, body)                              \
    short fn(FILE *stream, const ZQ_ENTITY *entity)             \
    {                                                           \
        if (stream == NULL) return 1;                           \
        ZqOut o(stream);                                        \
        return body;                                            \
    }

// In each of these the status is computed first and the buffer flushed as o is destroyed. The
// typed writers accept their own type only, so an ARC given to zq_write_line returns 1;
// zq_write_entity chooses by type.
ZQ_ENTITY_WRITER(zq_write_point, zq_point(o, entity))
ZQ_ENTITY_WRITER(zq_write_line, zq_line(o, entity))
ZQ_ENTITY_WRITER(zq_write_circle, zq_circle(o, entity))
ZQ_ENTITY_WRITER(zq_write_arc, zq_arc(o, entity))
ZQ_ENTITY_WRITER(zq_write_trace, zq_corners(o, entity, ZQ_ENT_TRACE, "TRACE"))
ZQ_ENTITY_WRITER(zq_write_solid, zq_corners(o, entity, ZQ_ENT_SOLID, "SOLID"))
ZQ_ENTITY_WRITER(zq_write_text, zq_text(o, entity))
ZQ_ENTITY_WRITER(zq_write_shape, zq_shape(o, entity))
ZQ_ENTITY_WRITER(zq_write_attdef, zq_att(o, entity, ZQ_ENT_ATTDEF, "ATTDEF"))
ZQ_ENTITY_WRITER(zq_write_attrib, zq_att(o, entity, ZQ_ENT_ATTRIB, "ATTRIB"))
ZQ_ENTITY_WRITER(zq_write_polyline, zq_polyline(o, entity))
ZQ_ENTITY_WRITER(zq_write_vertex, zq_vertex(o, entity))
ZQ_ENTITY_WRITER(zq_write_3dface, zq_3dface(o, entity))
ZQ_ENTITY_WRITER(zq_write_dimension, zq_dimension(o, entity))
ZQ_ENTITY_WRITER(zq_write_insert, zq_insert(o, entity))
ZQ_ENTITY_WRITER(zq_write_entity, zq_entity(o, entity))

short zq_write_block_ent(FILE *stream, const ZQ_BLOCK_ENT *b)
{
    if (stream == NULL || b == NULL) return 1;
    // Without a name the entire block is skipped, its entities included, and the call still
    // returns 0.
    if (!zq_set(b->name)) return 0;
    ZqOut o(stream);
    o.style = PLAIN;
    o.s(0, "BLOCK");
    o.s(2, b->name);
    if (zq_set(b->xref)) o.s(1, b->xref);
    if (zq_set(b->description)) o.s(3, b->description);
    o.s(8, zq_set(b->layer) ? b->layer : "0");
    o.d(70, b->flags);
    o.r3(10, b->base);
    if (b->entities != NULL) {
        for (const LL_ITEM *it = b->entities->first; it; it = it->next) {
            const ZQ_ENTITY *e = (const ZQ_ENTITY *)it->data;
            // The status is dropped on purpose of the loop: an entity that is refused writes
            // nothing and the rest of the block follows. All entities share this one buffer, so
            // their order on the stream is the list order.
            if (zq_get_entity_type(e) != ZQ_ENT_VERTEX) zq_entity(o, e);
        }
    }
    // The entities have switched the buffer to PADDED through zq_begin; this restores the style
    // the block was opened with.
    o.style = PLAIN;
    o.s(0, "ENDBLK");
    return 0;
}

/* ------------------------------------------------------------ from arguments */

static void zq_arg_start(ZqOut &o, const char *name, const char *layer)
{
    // These writers work from plain values, without an entity record. The layer group is always
    // written, with an empty value for NULL, whereas zq_entity_header would leave it out.
    o.s(0, name);
    o.s(8, layer);
}

short zq_write_point_2d(FILE *stream, const char *layer, const double p[2])
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "POINT", layer);
    // Only codes 10 and 20 appear; the 2D variants leave out the z group instead of writing a
    // zero.
    o.r2(10, p);
    return 0;
}

short zq_write_point_3d(FILE *stream, const char *layer, const double p[3])
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "POINT", layer);
    o.r3(10, p);
    return 0;
}

short zq_write_line_2d(FILE *stream, const char *layer, const double a[2], const double b[2])
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "LINE", layer);
    o.r2(10, a);
    o.r2(11, b);
    return 0;
}

short zq_write_line_3d(FILE *stream, const char *layer, const double a[3], const double b[3])
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "LINE", layer);
    o.r3(10, a);
    o.r3(11, b);
    return 0;
}

short zq_write_circle_2d(FILE *stream, const char *layer, const double c[2], double r)
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "CIRCLE", layer);
    o.r2(10, c);
    o.r(40, r);
    return 0;
}

short zq_write_circle_3d(FILE *stream, const char *layer, const double c[3], double r)
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "CIRCLE", layer);
    o.r3(10, c);
    o.r(40, r);
    return 0;
}

short zq_write_arc_2d(FILE *stream, const char *layer, const double c[2], double r,
                      double start_angle, double end_angle)
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "ARC", layer);
    o.r2(10, c);
    o.r(40, r);
    // Angles go out as given, without conversion or ordering; DXF expects degrees.
    o.r(50, start_angle);
    o.r(51, end_angle);
    return 0;
}

short zq_write_arc_3d(FILE *stream, const char *layer, const double c[3], double r,
                      double start_angle, double end_angle)
{
    if (stream == NULL) return 1;
    ZqOut o(stream);
    zq_arg_start(o, "ARC", layer);
    o.r3(10, c);
    o.r(40, r);
    o.r(50, start_angle);
    o.r(51, end_angle);
    return 0;
}

static short zq_polyline_args(FILE *stream, const char *layer, const double *points, long n,
                              int dim)
{
    if (stream == NULL) return 1;
    // An empty polyline has a status of its own, 2, and is refused before the buffer exists, so no
    // POLYLINE without vertices reaches the stream.
    if (n <= 0 || points == NULL) return 2;
    ZqOut o(stream);
    zq_arg_start(o, "POLYLINE", layer);
    // In DXF, flag 1 marks a closed polyline and 8 a 3D one. Points given in 2D thus form a closed
    // outline, while 3D points form an open path.
    o.d(70, dim == 2 ? 1 : 8);
    o.d(66, 1);
    o.d(40, 0);
    o.d(41, 0);
    for (long i = 0; i < n; i++) {
        zq_arg_start(o, "VERTEX", layer);
        // The array is flat and n counts points, not doubles, so it must hold n * dim values. In
        // 3D, point 2 starts at points[6].
        const double *p = points + i * dim;
        if (dim == 2) o.r2(10, p); else o.r3(10, p);
    }
    o.s(0, "SEQEND");
    return 0;
}

short zq_write_polyline_2d(FILE *stream, const char *layer, const double *points, long n)
{
    return zq_polyline_args(stream, layer, points, n, 2);
}

short zq_write_polyline_3d(FILE *stream, const char *layer, const double *points, long n)
{
    return zq_polyline_args(stream, layer, points, n, 3);
}
