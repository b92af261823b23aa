/* Stands in for the outside drawing reading kit: the DXF reader.
 *
 * kit_read.cpp: kit::read_dxf and kit::is_dwg_magic (kit_internal.h).  Three
 * stages, each trusting nothing of the one before:
 *   1. the tagger turns bytes into (group code, value) pairs, ASCII or binary
 *      (R12 one-byte or R13+ two-byte group codes), and stops at the first
 *      pair it cannot read;
 *   2. the section readers turn pairs into header values, table records and
 *      packed entity records in the drawing's lists (an LWPOLYLINE becomes a
 *      POLYLINE with its VERTEX entities and a SEQEND);
 *   3. kit::finish_dxf ties references (blocks, handles) together, breaks
 *      block cycles and writes what it repaired as audit lines.
 * Numbers are parsed with std::from_chars and fast_float: no locale, no
 * allocation.  Nothing is allocated per pair; an entity costs its packed
 * record in the arena and one Ent.
 */
#include "kit_internal.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <unordered_map>

namespace kit {

bool is_dwg_magic(const unsigned char *b, size_t n)
{
    /* "AC1015", "AC1.50", "AC2.10": two letters, then digits and dots. */
    if (n < 6 || b[0] != 'A' || b[1] != 'C') return false;
    for (int i = 2; i < 6; ++i)
        if (!((b[i] >= '0' && b[i] <= '9') || b[i] == '.')) return false;
    return true;
}

namespace {

const char BINARY_SENTINEL[] = "AutoCAD Binary DXF\r\n\x1a";  /* and its NUL: 22 bytes */
const size_t BINARY_SENTINEL_SIZE = 22;
const double DEG = KELM_PI / 180.0;
const size_t MAX_AUDIT = 1000;
const int MAX_BLOCK_DEPTH = 128;

/* ------------------------------------------------------------ stage 1: tags */

enum TagKind : uint8_t { TK_TEXT, TK_DOUBLE, TK_INT };

struct Tag {
    int32_t code;
    uint8_t kind;
    const char *s;   /* TK_TEXT: the value's bytes (not NUL-terminated) */
    size_t n;
    double d;        /* TK_DOUBLE */
    int64_t i;       /* TK_INT */
};

uint64_t tag_handle(const Tag &t);

/* Value type of a group code in binary DXF. */
enum BinType { BT_STRING, BT_DOUBLE, BT_INT16, BT_INT32, BT_INT64, BT_BOOL, BT_CHUNK };

BinType bin_type(int32_t c)
{
    if (c >= 0 && c <= 9) return BT_STRING;
    if (c >= 10 && c <= 59) return BT_DOUBLE;
    if (c >= 60 && c <= 79) return BT_INT16;
    if (c >= 90 && c <= 99) return BT_INT32;
    if (c == 100 || c == 101 || c == 102 || c == 105) return BT_STRING;
    if (c >= 110 && c <= 149) return BT_DOUBLE;
    if (c >= 160 && c <= 169) return BT_INT64;
    if (c >= 170 && c <= 179) return BT_INT16;
    if (c >= 210 && c <= 239) return BT_DOUBLE;
    if (c >= 270 && c <= 289) return BT_INT16;
    if (c >= 290 && c <= 299) return BT_BOOL;
    if (c >= 300 && c <= 309) return BT_STRING;
    if (c >= 310 && c <= 319) return BT_CHUNK;
    if (c >= 320 && c <= 369) return BT_STRING;
    if (c >= 370 && c <= 389) return BT_INT16;
    if (c >= 390 && c <= 399) return BT_STRING;
    if (c >= 400 && c <= 409) return BT_INT16;
    if (c >= 410 && c <= 419) return BT_STRING;
    if (c >= 420 && c <= 429) return BT_INT32;
    if (c >= 430 && c <= 439) return BT_STRING;
    if (c >= 440 && c <= 459) return BT_INT32;
    if (c >= 460 && c <= 469) return BT_DOUBLE;
    if (c >= 470 && c <= 481) return BT_STRING;
    if (c == 999) return BT_STRING;
    if (c >= 1000 && c <= 1003) return BT_STRING;
    if (c == 1004) return BT_CHUNK;
    if (c >= 1005 && c <= 1009) return BT_STRING;
    if (c >= 1010 && c <= 1059) return BT_DOUBLE;
    if (c >= 1060 && c <= 1070) return BT_INT16;
    if (c == 1071) return BT_INT32;
    return BT_STRING;
}

class Tagger {
public:
    Tagger(const unsigned char *b, size_t n) : p_(b), end_(b + n) {}

    void set_binary(bool r12) { binary_ = true; r12_ = r12; }
    bool binary() const { return binary_; }

    /* The next pair; false at the end of the bytes or at a pair that cannot
     * be read (then failed() and what()). */
    bool next(Tag &t)
    {
        if (pushed_) { t = push_; pushed_ = false; return true; }
        if (failed_) return false;
        if (!(binary_ ? next_binary(t) : next_ascii(t))) return false;
        /* Group 5 (105 in DIMSTYLE) is the handle a record owns, in every
         * section, $HANDSEED included: the kit's own handles go above all. */
        if (t.code == 5 || t.code == 105) {
            uint64_t h = tag_handle(t);
            if (h > top_handle_) top_handle_ = h;
        }
        return true;
    }
    /* The largest handle of a group 5 or 105 read so far. */
    uint64_t top_handle() const { return top_handle_; }
    void push(const Tag &t) { push_ = t; pushed_ = true; }
    bool failed() const { return failed_; }
    /* The group code of the pair that could not be read, -1 when the code itself could not. */
    int32_t failed_code() const { return failed_code_; }
    const std::string &what() const { return what_; }
    /* Where the last pair was: "line N" or "byte N". */
    std::string where() const
    {
        char buf[48];
        if (binary_) std::snprintf(buf, sizeof buf, "byte %llu", (unsigned long long)(last_ - start_));
        else std::snprintf(buf, sizeof buf, "line %llu", (unsigned long long)line_);
        return buf;
    }
    void set_start(const unsigned char *s) { start_ = s; last_ = s; }

private:
    bool fail(const char *msg)
    {
        failed_ = true;
        what_ = msg;
        what_ += " at ";
        what_ += where();
        return false;
    }

    bool next_ascii(Tag &t)
    {
        /* The code line, scanned by hand: it is short, and most of the pairs
         * of a drawing are numbers whose code line is "  0" or " 10". */
        const unsigned char *q = p_;
        while (q < end_ && (*q == ' ' || *q == '\t')) ++q;
        bool neg = false;
        if (q < end_ && *q == '-') { neg = true; ++q; }
        const unsigned char *digits = q;
        long v = 0;
        while (q < end_ && *q >= '0' && *q <= '9' && q - digits < 6) v = v * 10 + (*q++ - '0');
        bool have = q > digits;
        while (q < end_ && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        if (q >= end_ && !have && !neg) {
            /* blank space up to the end counts as the end */
            p_ = end_;
            return false;
        }
        ++line_;
        if (!have || q >= end_ || *q != '\n' || v > 32767) {
            if (!have && q < end_ && *q == '\n') {
                /* a blank line: the end when only blanks follow */
                const unsigned char *r = q;
                while (r < end_ && (*r == ' ' || *r == '\t' || *r == '\r' || *r == '\n')) ++r;
                if (r >= end_) { p_ = end_; return false; }
            }
            if (have && q >= end_) {
                failed_code_ = (int32_t)(neg ? -v : v);
                return fail("a group code without its value (the file is cut short)");
            }
            return fail("a group code that is not a number");
        }
        if (neg) v = -v;
        p_ = q + 1;
        if (p_ >= end_) {
            failed_code_ = (int32_t)v;
            return fail("a group code without its value (the file is cut short)");
        }
        const unsigned char *nl = (const unsigned char *)std::memchr(p_, '\n', (size_t)(end_ - p_));
        const unsigned char *e = nl ? nl : end_;
        if (e > p_ && e[-1] == '\r') --e;
        t.code = (int32_t)v;
        t.kind = TK_TEXT;
        t.s = (const char *)p_;
        t.n = (size_t)(e - p_);
        ++line_;
        p_ = nl ? nl + 1 : end_;
        return true;
    }

    bool need(size_t n) const { return (size_t)(end_ - p_) >= n; }

    bool next_binary(Tag &t)
    {
        if (p_ >= end_) return false;
        last_ = p_;
        failed_code_ = -1;
        int32_t code;
        if (r12_) {
            code = p_[0];
            ++p_;
            if (code == 255) {
                if (!need(2)) return fail("a group code cut short");
                code = (int32_t)(int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
                p_ += 2;
            }
        } else {
            if (!need(2)) return fail("a group code cut short");
            code = (int32_t)(int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
            p_ += 2;
        }
        t.code = code;
        failed_code_ = code;
        switch (bin_type(code)) {
        case BT_STRING: {
            const unsigned char *z = (const unsigned char *)std::memchr(p_, 0, (size_t)(end_ - p_));
            if (!z) return fail("a text value without its end");
            t.kind = TK_TEXT;
            t.s = (const char *)p_;
            t.n = (size_t)(z - p_);
            p_ = z + 1;
            return true;
        }
        case BT_DOUBLE: {
            if (!need(8)) return fail("a number cut short");
            uint64_t u = 0;
            for (int k = 7; k >= 0; --k) u = (u << 8) | p_[k];
            std::memcpy(&t.d, &u, 8);
            t.kind = TK_DOUBLE;
            p_ += 8;
            return true;
        }
        case BT_INT16:
            if (!need(2)) return fail("a number cut short");
            t.i = (int16_t)(uint16_t)(p_[0] | (p_[1] << 8));
            t.kind = TK_INT;
            p_ += 2;
            return true;
        case BT_INT32: {
            if (!need(4)) return fail("a number cut short");
            uint32_t u = (uint32_t)p_[0] | ((uint32_t)p_[1] << 8) | ((uint32_t)p_[2] << 16) | ((uint32_t)p_[3] << 24);
            t.i = (int32_t)u;
            t.kind = TK_INT;
            p_ += 4;
            return true;
        }
        case BT_INT64: {
            if (!need(8)) return fail("a number cut short");
            uint64_t u = 0;
            for (int k = 7; k >= 0; --k) u = (u << 8) | p_[k];
            t.i = (int64_t)u;
            t.kind = TK_INT;
            p_ += 8;
            return true;
        }
        case BT_BOOL:
            if (!need(1)) return fail("a number cut short");
            t.i = p_[0];
            t.kind = TK_INT;
            p_ += 1;
            return true;
        case BT_CHUNK: {
            if (!need(1)) return fail("a binary chunk cut short");
            size_t len = p_[0];
            if (!need(1 + len)) return fail("a binary chunk cut short");
            t.kind = TK_TEXT;
            t.s = (const char *)p_ + 1;
            t.n = len;
            p_ += 1 + len;
            return true;
        }
        }
        return false;
    }

    const unsigned char *p_, *end_;
    const unsigned char *start_ = nullptr, *last_ = nullptr;
    size_t line_ = 0;
    bool binary_ = false, r12_ = false;
    bool failed_ = false;
    uint64_t top_handle_ = 0;
    int32_t failed_code_ = -1;
    bool pushed_ = false;
    Tag push_{};
    std::string what_;
};

bool text_is(const Tag &t, const char *lit)
{
    size_t n = std::strlen(lit);
    if (t.kind != TK_TEXT) return false;
    /* ASCII values may carry blanks around keywords. */
    const char *s = t.s, *e = t.s + t.n;
    while (s < e && *s == ' ') ++s;
    while (e > s && e[-1] == ' ') --e;
    return (size_t)(e - s) == n && std::memcmp(s, lit, n) == 0;
}

/* Trimmed view of a text value. */
void trimmed(const Tag &t, const char **s, const char **e)
{
    *s = t.s;
    *e = t.s + t.n;
    while (*s < *e && (**s == ' ' || **s == '\t')) ++*s;
    while (*e > *s && ((*e)[-1] == ' ' || (*e)[-1] == '\t')) --*e;
}

/* Numbers of a pair; *ok is cleared when the value is not a number. */
double tag_double(const Tag &t, bool *ok)
{
    if (t.kind == TK_DOUBLE) return t.d;
    if (t.kind == TK_INT) return (double)t.i;
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s < e && *s == '+') ++s;
    double v = 0;
    auto r = fast_float::from_chars(s, e, v);
    if (s == e || r.ec != std::errc() || r.ptr != e) { *ok = false; return 0; }
    return v;
}

int64_t tag_int(const Tag &t, bool *ok)
{
    if (t.kind == TK_INT) return t.i;
    if (t.kind == TK_DOUBLE) {
        if (!kelm_fits<int64_t>(t.d)) { *ok = false; return 0; }
        return (int64_t)t.d;
    }
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s < e && *s == '+') ++s;
    int64_t v = 0;
    auto r = std::from_chars(s, e, v);
    if (s != e && r.ec == std::errc() && r.ptr == e) return v;
    /* Some writers put "1.0" where an integer belongs. */
    double dv = 0;
    auto rd = fast_float::from_chars(s, e, dv);
    if (s == e || rd.ec != std::errc() || rd.ptr != e || !kelm_fits<int64_t>(dv)) { *ok = false; return 0; }
    return (int64_t)dv;
}

/* A handle: up to 16 hex digits; 0 when the value is none. */
uint64_t tag_handle(const Tag &t)
{
    if (t.kind != TK_TEXT) return t.kind == TK_INT && t.i > 0 ? (uint64_t)t.i : 0;
    const char *s, *e;
    trimmed(t, &s, &e);
    if (s == e || e - s > 16) return 0;
    uint64_t v = 0;
    auto r = std::from_chars(s, e, v, 16);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

int16_t to_short(int64_t v, int16_t dflt)
{
    int16_t out;
    return kelm_narrow<int16_t>(v, &out) ? out : dflt;
}

/* ------------------------------------------------------------ entity names */

struct TypeName { const char *name; int16_t type; };

/* Sorted by name for the binary search. */
const TypeName TYPE_NAMES[] = {
    {"3DFACE", DWGKIT_3DFACE},
    {"3DLINE", DWGKIT_LINE3D},
    {"3DSOLID", DWGKIT_3DSOLID},
    {"ACAD_PROXY_ENTITY", DWGKIT_PROXY},
    {"ACAD_TABLE", DWGKIT_TABLE},
    {"ARC", DWGKIT_ARC},
    {"ARC_DIMENSION", DWGKIT_ARC_DIMENSION},
    {"ATTDEF", DWGKIT_ATTDEF},
    {"ATTRIB", DWGKIT_ATTRIB},
    {"BLOCK", DWGKIT_BLOCK},
    {"BODY", DWGKIT_BODY},
    {"CIRCLE", DWGKIT_CIRCLE},
    {"DGNUNDERLAY", DWGKIT_UNDERLAY},
    {"DIMENSION", DWGKIT_DIMENSION},
    {"DWFUNDERLAY", DWGKIT_UNDERLAY},
    {"ELLIPSE", DWGKIT_ELLIPSE},
    {"ENDBLK", DWGKIT_ENDBLK},
    {"EXTRUDEDSURFACE", DWGKIT_SURFACE},
    {"HATCH", DWGKIT_HATCH},
    {"HELIX", DWGKIT_HELIX},
    {"IMAGE", DWGKIT_IMAGE},
    {"INSERT", DWGKIT_INSERT},
    {"LARGE_RADIAL_DIMENSION", DWGKIT_LARGE_RADIAL_DIMENSION},
    {"LEADER", DWGKIT_LEADER},
    {"LIGHT", DWGKIT_LIGHT},
    {"LINE", DWGKIT_LINE},
    {"LOFTEDSURFACE", DWGKIT_SURFACE},
    {"LWPOLYLINE", DWGKIT_LWPOLYLINE},
    {"MESH", DWGKIT_MESH},
    {"MLEADER", DWGKIT_MULTILEADER},
    {"MLINE", DWGKIT_MLINE},
    {"MTEXT", DWGKIT_MTEXT},
    {"MULTILEADER", DWGKIT_MULTILEADER},
    {"NURBSURFACE", DWGKIT_SURFACE},
    {"OLE2FRAME", DWGKIT_OLE2FRAME},
    {"OLEFRAME", DWGKIT_OLE2FRAME},
    {"PDFUNDERLAY", DWGKIT_UNDERLAY},
    {"PLANESURFACE", DWGKIT_SURFACE},
    {"POINT", DWGKIT_POINT},
    {"POLYLINE", DWGKIT_POLYLINE},
    {"RAY", DWGKIT_RAY},
    {"REGION", DWGKIT_REGION},
    {"REVOLVEDSURFACE", DWGKIT_SURFACE},
    {"SEQEND", DWGKIT_SEQEND},
    {"SHAPE", DWGKIT_SHAPE},
    {"SOLID", DWGKIT_SOLID},
    {"SPLINE", DWGKIT_SPLINE},
    {"SURFACE", DWGKIT_SURFACE},
    {"SWEPTSURFACE", DWGKIT_SURFACE},
    {"TEXT", DWGKIT_TEXT},
    {"TOLERANCE", DWGKIT_TOLERANCE},
    {"TRACE", DWGKIT_TRACE},
    {"VERTEX", DWGKIT_VERTEX},
    {"VIEWPORT", DWGKIT_VIEWPORT},
    {"WIPEOUT", DWGKIT_WIPEOUT},
    {"XLINE", DWGKIT_XLINE},
};

int16_t type_of(const char *s, size_t n)
{
    size_t lo = 0, hi = sizeof TYPE_NAMES / sizeof TYPE_NAMES[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const char *m = TYPE_NAMES[mid].name;
        size_t mn = std::strlen(m);
        int c = std::memcmp(s, m, n < mn ? n : mn);
        if (c == 0) c = n < mn ? -1 : (n > mn ? 1 : 0);
        if (c == 0) return TYPE_NAMES[mid].type;
        if (c < 0) hi = mid; else lo = mid + 1;
    }
    return DWGKIT_OTHER;
}

/* Bytes of a type's record that the arena keeps. */
size_t record_size(int16_t type)
{
    switch (type) {
    case DWGKIT_LINE: case DWGKIT_LINE3D: return sizeof(DWGKIT_LINE_DATA);
    case DWGKIT_POINT: return sizeof(DWGKIT_POINT_DATA);
    case DWGKIT_CIRCLE: case DWGKIT_ARC: return sizeof(DWGKIT_CIRCLE_DATA);
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE: return sizeof(DWGKIT_FACE_DATA);
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF: return offsetof(DWGKIT_TEXT_DATA, text);
    case DWGKIT_SPLINE: return sizeof(DWGKIT_SPLINE_DATA);
    case DWGKIT_INSERT: return sizeof(DWGKIT_INSERT_DATA);
    case DWGKIT_POLYLINE: return sizeof(DWGKIT_POLYLINE_DATA);
    case DWGKIT_VERTEX: return sizeof(DWGKIT_VERTEX_DATA);
    case DWGKIT_DIMENSION: return offsetof(DWGKIT_DIMENSION_DATA, text);
    case DWGKIT_BLOCK: return offsetof(DWGKIT_BLOCK_DATA, name);
    default: return 0;
    }
}

/* Entities that count in dwgkit_entity_count. */
bool is_main(int16_t type)
{
    return type != DWGKIT_VERTEX && type != DWGKIT_SEQEND && type != DWGKIT_ATTRIB && type != DWGKIT_BLOCK &&
           type != DWGKIT_ENDBLK;
}

std::string upper(const char *s, size_t n)
{
    std::string u(s, n);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return u;
}

/* ------------------------------------------------------------ stage 2: sections */

struct LwVertex { double x, y, sw, ew, bulge; };

/* Raw name bytes to table index, direct-mapped: entities name their layer,
 * linetype and type by text, and most names repeat, so a hit costs a hash
 * and a compare, with no allocation. */
class NameCache {
public:
    static const size_t SLOTS = 64;
    bool find(const char *s, size_t n, uint32_t *idx) const
    {
        const Slot &e = slot_[hash(s, n)];
        if (!e.used || e.raw.size() != n || std::memcmp(e.raw.data(), s, n) != 0) return false;
        *idx = e.idx;
        return true;
    }
    void put(const char *s, size_t n, uint32_t idx)
    {
        Slot &e = slot_[hash(s, n)];
        e.raw.assign(s, n);
        e.idx = idx;
        e.used = true;
    }
private:
    struct Slot { std::string raw; uint32_t idx = 0; bool used = false; };
    static size_t hash(const char *s, size_t n)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 16777619u;
        return (h ^ (h >> 15)) & (SLOTS - 1);
    }
    Slot slot_[SLOTS];
};

struct Parsed {
    DWGKIT_ENTITY_DATA data;
    int16_t type;
    uint16_t name;
    int16_t colour;
    bool paper;
    bool has_extrusion, has_thickness;
    uint64_t handle;
    uint32_t layer, ltype;
    double extrusion[3];
    double thickness;
    uint32_t block_ref;     /* INSERT, DIMENSION: block index + 1, 0 none */
    size_t text_len;        /* TEXT-like: bytes of the text value */
};

class Loader {
public:
    Loader(Drawing &d, const unsigned char *b, size_t n, bool binary, bool r12) : d_(d), tg_(b, n)
    {
        tg_.set_start(b);
        if (binary) tg_.set_binary(r12);
    }
    short run();

private:
    /* audit */
    void audit(const std::string &line)
    {
        if (d_.audit.size() < MAX_AUDIT) d_.audit.push_back(line);
        else ++d_.audit_dropped;
    }
    std::string ent_label(const Parsed &p) const
    {
        char buf[96];
        if (p.handle) std::snprintf(buf, sizeof buf, "%s %llX", d_.names[p.name].c_str(), (unsigned long long)p.handle);
        else std::snprintf(buf, sizeof buf, "%s", d_.names[p.name].c_str());
        return buf;
    }

    /* names and tables */
    size_t decode(const Tag &t, char *out, size_t cap, bool *cut = nullptr)
    {
        const char *s = t.kind == TK_TEXT ? t.s : "";
        size_t n = t.kind == TK_TEXT ? t.n : 0;
        return to_ansi(s, n, utf8_, cp_high_, out, cap, cut);
    }
    uint16_t name_index(const char *s, size_t n);
    uint16_t name_index_slow(const char *s, size_t n);
    uint32_t layer_index(const Tag &t);
    uint32_t layer_by_name(const std::string &name, bool from_table);
    uint32_t ltype_index(const Tag &t);
    uint32_t ltype_by_name(const std::string &name, bool from_table);
    uint32_t block_by_name(const std::string &name);

    /* sections */
    void section_header();
    void section_tables();
    void section_entities(bool blocks);
    void skip_section();
    bool section_end(const Tag &t, const char *section);

    /* entities */
    bool parse_entity(const Tag &t0, Parsed &p);
    void place(Parsed &p, bool blocks);
    uint32_t emit(Parsed &p, uint32_t list, uint16_t flags);
    uint32_t synth(int16_t type, const char *name, uint32_t layer, uint32_t list, uint16_t flags);
    void close_sequence(bool missing);
    void begin_block(Parsed &p);
    void end_block(Parsed *p);
    void emit_lwpolyline(Parsed &p, uint32_t list);
    static std::string hex(uint64_t h)
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%llX", (unsigned long long)h);
        return buf;
    }

    Drawing &d_;
    Tagger tg_;
    bool utf8_ = false;
    const uint16_t *cp_high_ = nullptr;  /* the code page of 8-bit text before R2007 */

    std::unordered_map<std::string, uint32_t> layer_map_, ltype_map_, block_map_, name_map_;
    NameCache layer_cache_, ltype_cache_, name_cache_;
    uint32_t bylayer_ = 0;

    /* open sequences: a POLYLINE or an INSERT with attributes awaiting its SEQEND */
    uint32_t seq_owner_ = NO_LIST;
    int16_t seq_type_ = 0;
    uint32_t seq_list_ = NO_LIST;
    int32_t seq_count_ = 0;
    int32_t seq_coords_ = 0, seq_faces_ = 0;  /* of a polyface mesh */
    int16_t poly_flags_ = 0;
    double poly_elevation_ = 0;
    uint32_t seq_layer_ = 0;

    /* the block being read in the BLOCKS section */
    uint32_t block_list_ = NO_LIST;
    bool in_block_ = false;
    bool block_discard_ = false;
    bool block_layout_ = false;
    std::string block_name_;
    Parsed cur_, syn_;

    /* scratch, kept between entities so that nothing is allocated per entity */
    std::vector<LwVertex> lw_;
    std::vector<double> knots_, ctrl_, weights_, fit_;
    char sbuf_[DWGKIT_TEXT_MAX];
};

/* Appends item to a table and files its index under key, so that the
 * table and its name map always agree; returns the index. */
template <class T>
uint32_t append_named(std::vector<T> &table, std::unordered_map<std::string, uint32_t> &map, const std::string &key,
                      const T &item)
{
    table.push_back(item);
    uint32_t idx = (uint32_t)(table.size() - 1);
    map.emplace(key, idx);
    return idx;
}

uint16_t Loader::name_index(const char *s, size_t n)
{
    uint32_t cached;
    if (name_cache_.find(s, n, &cached)) return (uint16_t)cached;
    uint16_t idx = name_index_slow(s, n);
    name_cache_.put(s, n, idx);
    return idx;
}

uint16_t Loader::name_index_slow(const char *s, size_t n)
{
    std::string key(s, n < 31 ? n : 31);
    auto it = name_map_.find(key);
    if (it != name_map_.end()) return (uint16_t)it->second;
    if (d_.names.size() >= 0xFFFF) return 0;
    return (uint16_t)append_named(d_.names, name_map_, key, key);
}

uint32_t Loader::layer_by_name(const std::string &name, bool from_table)
{
    std::string key = upper(name.data(), name.size());
    auto it = layer_map_.find(key);
    if (it != layer_map_.end()) {
        Layer &l = d_.layers[it->second];
        if (from_table && l.synthetic) { l.synthetic = false; return it->second; }
        return it->second;
    }
    Layer l;
    l.name = name;
    l.synthetic = !from_table;
    l.ltype = ltype_by_name("CONTINUOUS", true);
    if (!from_table && key != "0") audit("layer \"" + name + "\" is not in the layer table: a layer of that name is made");
    return append_named(d_.layers, layer_map_, key, l);
}

uint32_t Loader::layer_index(const Tag &t)
{
    uint32_t idx;
    if (t.kind == TK_TEXT && layer_cache_.find(t.s, t.n, &idx)) return idx;
    size_t n = decode(t, sbuf_, 256);
    idx = n ? layer_by_name(std::string(sbuf_, n), false) : layer_by_name("0", false);
    if (t.kind == TK_TEXT) layer_cache_.put(t.s, t.n, idx);
    return idx;
}

uint32_t Loader::ltype_by_name(const std::string &name, bool quiet)
{
    std::string key = upper(name.data(), name.size());
    auto it = ltype_map_.find(key);
    if (it != ltype_map_.end()) return it->second;
    Ltype l;
    l.name = name;
    l.synthetic = true;
    if (!quiet) audit("linetype \"" + name + "\" is not in the linetype table: a linetype of that name is made");
    return append_named(d_.ltypes, ltype_map_, key, l);
}

uint32_t Loader::ltype_index(const Tag &t)
{
    uint32_t cached;
    if (t.kind == TK_TEXT && ltype_cache_.find(t.s, t.n, &cached)) return cached;
    size_t n = decode(t, sbuf_, 256);
    std::string name(sbuf_, n);
    std::string key = upper(sbuf_, n);
    uint32_t idx = n == 0 ? bylayer_
                 : ltype_by_name(name, key == "BYLAYER" || key == "BYBLOCK" || key == "CONTINUOUS");
    if (t.kind == TK_TEXT) ltype_cache_.put(t.s, t.n, idx);
    return idx;
}

uint32_t Loader::block_by_name(const std::string &name)
{
    std::string key = upper(name.data(), name.size());
    auto it = block_map_.find(key);
    if (it != block_map_.end()) return it->second;
    Block b;
    b.name = name;
    return append_named(d_.blocks, block_map_, key, b);
}

/* A "0 SECTION" or "0 EOF" inside a section ends it; true when t does. */
bool Loader::section_end(const Tag &t, const char *section)
{
    if (t.code != 0) return false;
    if (text_is(t, "ENDSEC")) return true;
    if (text_is(t, "EOF") || text_is(t, "SECTION")) {
        audit(std::string("section ") + section + " has no ENDSEC (" + tg_.where() + ")");
        tg_.push(t);
        return true;
    }
    return false;
}

void Loader::skip_section()
{
    Tag t;
    while (tg_.next(t))
        if (section_end(t, "(skipped)")) return;
}

void Loader::section_header()
{
    Tag t;
    DWGKIT_HEADER &h = d_.header;
    h.measurement = -1;
    h.lunits = 2;  /* decimal: the value of a drawing that does not set $LUNITS */
    d_.has_header = true;
    char var[64] = "";
    bool ok = true;
    while (tg_.next(t)) {
        if (section_end(t, "HEADER")) break;
        if (t.code == 9) {
            size_t n = t.kind == TK_TEXT ? (t.n < 63 ? t.n : 63) : 0;
            std::memcpy(var, t.s, n);
            var[n] = 0;
            continue;
        }
        ok = true;
        if (!std::strcmp(var, "$ACADVER") && t.code == 1) {
            decode(t, h.version, sizeof h.version);
            if (std::strncmp(h.version, "AC", 2) == 0) {
                int v = std::atoi(h.version + 2);
                utf8_ = v >= 1021;
            }
        } else if (!std::strcmp(var, "$DWGCODEPAGE") && t.code == 3) {
            decode(t, h.codepage, sizeof h.codepage);
        } else if (!std::strcmp(var, "$LUNITS") && t.code == 70) {
            h.lunits = to_short(tag_int(t, &ok), 0);
        } else if (!std::strcmp(var, "$LUPREC") && t.code == 70) {
            h.luprec = to_short(tag_int(t, &ok), 0);
        } else if (!std::strcmp(var, "$INSUNITS") && t.code == 70) {
            h.insunits = to_short(tag_int(t, &ok), 0);
        } else if (!std::strcmp(var, "$MEASUREMENT") && t.code == 70) {
            h.measurement = to_short(tag_int(t, &ok), -1);
        } else if (!std::strcmp(var, "$TDCREATE") && t.code == 40) {
            h.tdcreate = tag_double(t, &ok);
        } else if (!std::strcmp(var, "$TDUPDATE") && t.code == 40) {
            h.tdupdate = tag_double(t, &ok);
        } else if (t.code >= 10 && t.code <= 30 && t.code % 10 == 0) {
            double *pt = !std::strcmp(var, "$EXTMIN") ? h.extmin
                       : !std::strcmp(var, "$EXTMAX") ? h.extmax
                       : !std::strcmp(var, "$INSBASE") ? h.insbase : nullptr;
            if (pt) pt[t.code / 10 - 1] = tag_double(t, &ok);
        }
        if (!ok) audit(std::string("header variable ") + var + " has no number (" + tg_.where() + "): it is left out");
    }
    if (!utf8_ && h.codepage[0]) {
        bool known = true;
        cp_high_ = codepage_table(h.codepage, &known);
        if (!known) audit(std::string("code page ") + h.codepage + " is not known: its text is read as ANSI_1252");
    }
}

void Loader::section_tables()
{
    Tag t;
    std::string table;
    bool in_table = false;
    while (tg_.next(t)) {
        if (section_end(t, "TABLES")) return;
        if (t.code != 0) continue;
        if (text_is(t, "TABLE")) {
            in_table = true;
            table.clear();
            /* The table's name follows as the first group 2. */
            while (tg_.next(t)) {
                if (t.code == 0) { tg_.push(t); break; }
                if (t.code == 2 && table.empty() && t.kind == TK_TEXT) {
                    const char *s, *e;
                    trimmed(t, &s, &e);
                    table = upper(s, (size_t)(e - s));
                }
            }
            continue;
        }
        if (text_is(t, "ENDTAB")) { in_table = false; continue; }
        bool is_layer = in_table && table == "LAYER" && text_is(t, "LAYER");
        bool is_ltype = in_table && table == "LTYPE" && text_is(t, "LTYPE");
        std::string name, desc, ltname;
        bool has_colour = false, has_lt = false, bad = false;
        int64_t colour = 7, flags = 0;
        while (tg_.next(t)) {
            if (t.code == 0) { tg_.push(t); break; }
            if (!is_layer && !is_ltype) continue;
            bool ok = true;
            switch (t.code) {
            case 2: name.assign(sbuf_, decode(t, sbuf_, 256)); break;
            case 3: if (is_ltype) desc.assign(sbuf_, decode(t, sbuf_, 256)); break;
            case 6: if (is_layer) { ltname.assign(sbuf_, decode(t, sbuf_, 256)); has_lt = true; } break;
            case 62: if (is_layer) { colour = tag_int(t, &ok); has_colour = true; } break;
            case 70: flags = tag_int(t, &ok); break;
            default: break;
            }
            if (!ok) bad = true;
        }
        if (!is_layer && !is_ltype) continue;
        if (name.empty()) {
            audit(std::string("a ") + (is_layer ? "LAYER" : "LTYPE") + " table entry without a name is left out (" +
                  tg_.where() + ")");
            continue;
        }
        if (bad) audit(std::string("table entry \"") + name + "\" has a value that is not a number (" +
                       tg_.where() + "): defaults are used");
        if (is_ltype) {
            std::string key = upper(name.data(), name.size());
            auto it = ltype_map_.find(key);
            if (it != ltype_map_.end() && !d_.ltypes[it->second].synthetic) {
                audit("linetype \"" + name + "\" is defined twice: the first is kept");
                continue;
            }
            uint32_t idx = ltype_by_name(name, true);
            Ltype &l = d_.ltypes[idx];
            l.synthetic = false;
            l.description = desc;
            l.flags = to_short(flags, 0);
        } else {
            std::string key = upper(name.data(), name.size());
            auto it = layer_map_.find(key);
            if (it != layer_map_.end() && !d_.layers[it->second].synthetic) {
                audit("layer \"" + name + "\" is defined twice: the first is kept");
                continue;
            }
            uint32_t idx = layer_by_name(name, true);
            Layer &l = d_.layers[idx];
            l.synthetic = false;
            l.colour = has_colour ? to_short(colour, 7) : 7;
            l.flags = to_short(flags, 0);
            if (has_lt && !ltname.empty()) {
                std::string k = upper(ltname.data(), ltname.size());
                bool known = ltype_map_.count(k) != 0;
                l.ltype = ltype_by_name(ltname, known);
                if (!known && k != "CONTINUOUS" && k != "BYLAYER" && k != "BYBLOCK") {
                    /* ltype_by_name wrote nothing (quiet): say which layer needs it */
                    audit("layer \"" + name + "\" names linetype \"" + ltname +
                          "\", which is not in the linetype table: a linetype of that name is made");
                }
            }
        }
    }
}

/* Reads the pairs of one entity (t0 is its "0 NAME" pair) into p.  Returns
 * false when the entity has a value that is not a number (it is then
 * skipped by the caller). */
bool Loader::parse_entity(const Tag &t0, Parsed &p)
{
    const char *s, *e;
    trimmed(t0, &s, &e);
    size_t nlen = (size_t)(e - s);
    p.type = type_of(s, nlen);
    p.name = name_index(s, nlen);
    p.colour = 256;
    p.paper = false;
    p.has_extrusion = p.has_thickness = false;
    p.handle = 0;
    p.layer = NO_LIST;
    p.ltype = bylayer_;
    p.extrusion[0] = p.extrusion[1] = 0;
    p.extrusion[2] = 1;
    p.thickness = 0;
    p.block_ref = 0;
    p.text_len = 0;
    size_t rs = record_size(p.type);
    if (p.type == DWGKIT_TEXT || p.type == DWGKIT_ATTRIB || p.type == DWGKIT_ATTDEF) rs = sizeof(DWGKIT_TEXT_DATA);
    else if (p.type == DWGKIT_LWPOLYLINE) rs = sizeof(DWGKIT_POLYLINE_DATA);
    else if (p.type == DWGKIT_DIMENSION) rs = sizeof(DWGKIT_DIMENSION_DATA);
    else if (p.type == DWGKIT_BLOCK) rs = sizeof(DWGKIT_BLOCK_DATA);
    std::memset(p.data.raw, 0, rs);

    DWGKIT_ENTITY_DATA &D = p.data;
    bool ok = true, bad = false;
    bool in_group = false, skip_rest = false;
    bool has_align = false, has_width = false;
    bool has_c4 = false, has_z[4] = {false, false, false, false};
    int64_t given_knots = -1, given_ctrl = -1, given_fit = -1;
    int32_t bad_code = 0;
    std::string bname;
    bool text_cut = false;
    if (p.type == DWGKIT_INSERT) {
        D.insert.scale[0] = D.insert.scale[1] = D.insert.scale[2] = 1;
        D.insert.column_count = D.insert.row_count = 1;
    } else if (p.type == DWGKIT_LWPOLYLINE) {
        lw_.clear();
    } else if (p.type == DWGKIT_SPLINE) {
        knots_.clear(); ctrl_.clear(); weights_.clear(); fit_.clear();
    }

    Tag t;
    while (tg_.next(t)) {
        if (t.code == 0) { tg_.push(t); break; }
        if (skip_rest) continue;
        if (in_group) {
            if (t.code == 102 && t.kind == TK_TEXT && t.n && t.s[0] == '}') in_group = false;
            continue;
        }
        ok = true;
        int32_t c = t.code;
        /* Pairs that every entity may carry. */
        switch (c) {
        case 102: if (t.kind == TK_TEXT && t.n && t.s[0] == '{') in_group = true; continue;
        case 1001: case 101: skip_rest = true; continue;
        case 100: case 330: case 360: continue;
        case 5: if (p.handle == 0) p.handle = tag_handle(t); continue;
        case 8: if (p.layer == NO_LIST) p.layer = layer_index(t); continue;
        case 6: p.ltype = ltype_index(t); continue;
        case 62: p.colour = to_short(tag_int(t, &ok), 256); break;
        case 67: p.paper = tag_int(t, &ok) == 1; break;
        case 39: p.thickness = tag_double(t, &ok); p.has_thickness = p.thickness != 0; break;
        case 210: case 220: case 230:
            p.extrusion[(c - 210) / 10] = tag_double(t, &ok);
            p.has_extrusion = true;
            break;
        default: {
            double *pt = nullptr;  /* the point a 10..37 pair belongs to */
            int axis = 0;
            switch (p.type) {
            case DWGKIT_LINE: case DWGKIT_LINE3D:
                if (c >= 10 && c <= 31 && (c % 10 == 0 || c % 10 == 1)) {
                    pt = c % 10 == 0 ? D.line.start : D.line.end;
                    axis = c / 10 - 1;
                }
                break;
            case DWGKIT_POINT:
                if (c == 10 || c == 20 || c == 30) { pt = D.point.point; axis = c / 10 - 1; }
                else if (c == 50) D.point.angle = tag_double(t, &ok) * DEG;
                break;
            case DWGKIT_CIRCLE: case DWGKIT_ARC:
                if (c == 10 || c == 20 || c == 30) { pt = D.circle.centre; axis = c / 10 - 1; }
                else if (c == 40) D.circle.radius = tag_double(t, &ok);
                else if (c == 50 && p.type == DWGKIT_ARC) D.circle.start_angle = tag_double(t, &ok) * DEG;
                else if (c == 51 && p.type == DWGKIT_ARC) D.circle.end_angle = tag_double(t, &ok) * DEG;
                break;
            case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
                if (c >= 10 && c <= 33 && c % 10 <= 3) {
                    int k = c % 10;
                    pt = D.face.corner[k];
                    axis = c / 10 - 1;
                    if (k == 3 && axis <= 1) has_c4 = true;
                    if (axis == 2) has_z[k] = true;
                } else if (c == 70) D.face.edge_flags = to_short(tag_int(t, &ok), 0);
                break;
            case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
                if (c == 10 || c == 20 || c == 30) { pt = D.text.insertion; axis = c / 10 - 1; }
                else if (c == 11 || c == 21 || c == 31) { pt = D.text.alignment; axis = c / 10 - 1; has_align = true; }
                else if (c == 40) D.text.height = tag_double(t, &ok);
                else if (c == 50) D.text.rotation = tag_double(t, &ok) * DEG;
                else if (c == 41) { D.text.width_factor = tag_double(t, &ok); has_width = true; }
                else if (c == 51) D.text.oblique = tag_double(t, &ok) * DEG;
                else if (c == 72) D.text.hjust = to_short(tag_int(t, &ok), 0);
                else if (c == 73 && p.type == DWGKIT_TEXT) D.text.vjust = to_short(tag_int(t, &ok), 0);
                else if (c == 74 && p.type != DWGKIT_TEXT) D.text.vjust = to_short(tag_int(t, &ok), 0);
                else if (c == 71) D.text.generation = to_short(tag_int(t, &ok), 0);
                else if (c == 70 && p.type != DWGKIT_TEXT) D.text.attr_flags = to_short(tag_int(t, &ok), 0);
                else if (c == 1) {
                    bool cut = false;
                    p.text_len = decode(t, D.text.text, sizeof D.text.text, &cut);
                    text_cut = cut;
                } else if (c == 2 && p.type != DWGKIT_TEXT)
                    decode(t, D.text.tag, sizeof D.text.tag);
                break;
            case DWGKIT_SPLINE:
                if (c == 70) D.spline.flags = to_short(tag_int(t, &ok), 0);
                else if (c == 71) D.spline.degree = to_short(tag_int(t, &ok), 0);
                else if (c == 72) given_knots = tag_int(t, &ok);
                else if (c == 73) given_ctrl = tag_int(t, &ok);
                else if (c == 74) given_fit = tag_int(t, &ok);
                else if (c == 40) knots_.push_back(tag_double(t, &ok));
                else if (c == 41) weights_.push_back(tag_double(t, &ok));
                else if (c == 10 || c == 20 || c == 30) {
                    /* A point starts at its x; a y or z without one is ignored. */
                    if (c == 10) ctrl_.insert(ctrl_.end(), {0.0, 0.0, 0.0});
                    if (!ctrl_.empty()) ctrl_[ctrl_.size() - 3 + (size_t)(c / 10 - 1)] = tag_double(t, &ok);
                } else if (c == 11 || c == 21 || c == 31) {
                    if (c == 11) fit_.insert(fit_.end(), {0.0, 0.0, 0.0});
                    if (!fit_.empty()) fit_[fit_.size() - 3 + (size_t)(c / 10 - 1)] = tag_double(t, &ok);
                } else if (c == 12 || c == 22 || c == 32) {
                    D.spline.start_tangent[c / 10 - 1] = tag_double(t, &ok);
                    D.spline.has_start_tangent = 1;
                } else if (c == 13 || c == 23 || c == 33) {
                    D.spline.end_tangent[c / 10 - 1] = tag_double(t, &ok);
                    D.spline.has_end_tangent = 1;
                }
                break;
            case DWGKIT_INSERT:
                if (c == 2) bname.assign(sbuf_, decode(t, sbuf_, 256));
                else if (c == 10 || c == 20 || c == 30) { pt = D.insert.insertion; axis = c / 10 - 1; }
                else if (c >= 41 && c <= 43) D.insert.scale[c - 41] = tag_double(t, &ok);
                else if (c == 50) D.insert.rotation = tag_double(t, &ok) * DEG;
                else if (c == 44) D.insert.column_spacing = tag_double(t, &ok);
                else if (c == 45) D.insert.row_spacing = tag_double(t, &ok);
                else if (c == 70) D.insert.column_count = to_short(tag_int(t, &ok), 1);
                else if (c == 71) D.insert.row_count = to_short(tag_int(t, &ok), 1);
                else if (c == 66) D.insert.has_attribs = tag_int(t, &ok) != 0;
                break;
            case DWGKIT_POLYLINE:
                if (c == 30) D.polyline.elevation = tag_double(t, &ok);
                else if (c == 70) D.polyline.flags = to_short(tag_int(t, &ok), 0);
                else if (c == 71) D.polyline.vertex_count = to_short(tag_int(t, &ok), 0);
                else if (c == 72) D.polyline.face_count = to_short(tag_int(t, &ok), 0);
                else if (c == 75) D.polyline.smooth = to_short(tag_int(t, &ok), 0);
                else if (c == 40) D.polyline.start_width = tag_double(t, &ok);
                else if (c == 41) D.polyline.end_width = tag_double(t, &ok);
                break;
            case DWGKIT_VERTEX:
                if (c == 10 || c == 20 || c == 30) { pt = D.vertex.point; axis = c / 10 - 1; }
                else if (c == 42) D.vertex.bulge = tag_double(t, &ok);
                else if (c == 40) D.vertex.start_width = tag_double(t, &ok);
                else if (c == 41) D.vertex.end_width = tag_double(t, &ok);
                else if (c == 70) D.vertex.flags = to_short(tag_int(t, &ok), 0);
                else if (c >= 71 && c <= 74) D.vertex.face[c - 71] = to_short(tag_int(t, &ok), 0);
                break;
            case DWGKIT_DIMENSION:
                if (c == 2) bname.assign(sbuf_, decode(t, sbuf_, 256));
                else if (c >= 10 && c <= 36 && c % 10 <= 6) {
                    double *pts[7] = {D.dimension.def_point, D.dimension.text_mid, D.dimension.block_insertion,
                                      D.dimension.point_a, D.dimension.point_b, D.dimension.point_c,
                                      D.dimension.point_e};
                    pt = pts[c % 10];
                    axis = c / 10 - 1;
                } else if (c == 50) D.dimension.rotation = tag_double(t, &ok) * DEG;
                else if (c == 42) D.dimension.measurement = tag_double(t, &ok);
                else if (c == 70) D.dimension.flags = to_short(tag_int(t, &ok), 0);
                else if (c == 1) decode(t, D.dimension.text, sizeof D.dimension.text);
                break;
            case DWGKIT_BLOCK:
                if (c == 2) decode(t, D.block.name, sizeof D.block.name);
                else if (c == 70) D.block.flags = to_short(tag_int(t, &ok), 0);
                else if (c == 10 || c == 20 || c == 30) { pt = D.block.base; axis = c / 10 - 1; }
                break;
            case DWGKIT_LWPOLYLINE:
                if (c == 10) { lw_.push_back(LwVertex{tag_double(t, &ok), 0, 0, 0, 0}); }
                else if (c == 20) { if (!lw_.empty()) lw_.back().y = tag_double(t, &ok); }
                else if (c == 40) { if (!lw_.empty()) lw_.back().sw = tag_double(t, &ok); }
                else if (c == 41) { if (!lw_.empty()) lw_.back().ew = tag_double(t, &ok); }
                else if (c == 42) { if (!lw_.empty()) lw_.back().bulge = tag_double(t, &ok); }
                else if (c == 70) D.polyline.flags = (int16_t)(to_short(tag_int(t, &ok), 0) & DWGKIT_POLY_CLOSED);
                else if (c == 38) D.polyline.elevation = tag_double(t, &ok);
                else if (c == 43) { double w = tag_double(t, &ok); D.polyline.start_width = D.polyline.end_width = w; }
                break;
            default:
                break;
            }
            if (pt) pt[axis] = tag_double(t, &ok);
            break;
        }
        }
        if (!ok && !bad) { bad = true; bad_code = c; }
    }
    /* Cut short inside the entity: run() says where.  When the pair that
     * failed is the next entity's group 0, this one is whole. */
    if (tg_.failed() && tg_.failed_code() != 0) return false;
    if (bad) {
        audit(ent_label(p) + " at " + tg_.where() + ": group " + std::to_string(bad_code) +
              " has a value that is not a number: the entity is left out");
        return false;
    }
    if (p.layer == NO_LIST) p.layer = layer_by_name("0", false);
    if (p.has_extrusion && p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 0) {
        p.extrusion[2] = 1;
    }
    if (p.has_extrusion && p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 1)
        p.has_extrusion = false;
    if (text_cut) audit(ent_label(p) + ": its text is cut to " + std::to_string(DWGKIT_TEXT_MAX - 1) + " bytes");

    switch (p.type) {
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        if (!has_c4) std::memcpy(D.face.corner[3], D.face.corner[2], sizeof D.face.corner[3]);
        if (p.type != DWGKIT_3DFACE)
            for (int k = 1; k < 4; ++k)
                if (!has_z[k]) D.face.corner[k][2] = D.face.corner[0][2];
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        if (!has_align) std::memcpy(D.text.alignment, D.text.insertion, sizeof D.text.alignment);
        if (!has_width) D.text.width_factor = 0;
        break;
    case DWGKIT_INSERT: case DWGKIT_DIMENSION:
        if (!bname.empty()) p.block_ref = block_by_name(bname) + 1;
        else if (p.type == DWGKIT_INSERT) {
            audit(ent_label(p) + " names no block: it is left out");
            return false;
        }
        break;
    case DWGKIT_VERTEX: {
        int16_t n = 0;
        for (int k = 0; k < 4; ++k) if (D.vertex.face[k] != 0) n = (int16_t)(k + 1);
        D.vertex.face_count = n;
        break;
    }
    case DWGKIT_SPLINE: {
        DWGKIT_SPLINE_DATA &S = D.spline;
        size_t nctrl = ctrl_.size() / 3, nfit = fit_.size() / 3;
        if ((given_ctrl >= 0 && (size_t)given_ctrl != nctrl) || (given_knots >= 0 && (size_t)given_knots != knots_.size()) ||
            (given_fit >= 0 && nctrl == 0 && (size_t)given_fit != nfit))
            audit(ent_label(p) + ": its counts differ from the data it holds: the data is taken");
        bool rational = (S.flags & DWGKIT_SPLINE_RATIONAL) != 0;
        if (nctrl > 0) {
            if (S.degree < 1 || S.degree > 25 || knots_.size() != nctrl + (size_t)S.degree + 1) {
                audit(ent_label(p) + ": " + std::to_string(knots_.size()) + " knots do not fit " +
                      std::to_string(nctrl) + " control points of degree " + std::to_string(S.degree) +
                      ": the entity is left out");
                return false;
            }
            if (rational && weights_.size() != nctrl) {
                audit(ent_label(p) + ": " + std::to_string(weights_.size()) + " weights for " + std::to_string(nctrl) +
                      " control points: missing weights are 1");
                weights_.resize(nctrl, 1.0);
            }
        } else if (nfit < 2) {
            audit(ent_label(p) + ": neither control points nor two fit points: the entity is left out");
            return false;
        }
        if (!kelm_fits<int32_t>(knots_.size()) || !kelm_fits<int32_t>(nctrl) || !kelm_fits<int32_t>(nfit)) return false;
        S.knot_count = nctrl ? (int32_t)knots_.size() : 0;
        S.control_count = (int32_t)nctrl;
        S.fit_count = (int32_t)nfit;
        break;
    }
    default:
        break;
    }
    return true;
}

uint32_t Loader::emit(Parsed &p, uint32_t list, uint16_t flags)
{
    size_t rs = record_size(p.type);
    size_t extra = 0;
    if (p.type == DWGKIT_TEXT || p.type == DWGKIT_ATTRIB || p.type == DWGKIT_ATTDEF) extra = p.text_len + 1;
    else if (p.type == DWGKIT_DIMENSION) extra = std::strlen(p.data.dimension.text) + 1;
    else if (p.type == DWGKIT_BLOCK) extra = std::strlen(p.data.block.name) + 1;
    size_t lead = (p.has_extrusion ? 24 : 0) + (p.has_thickness ? 8 : 0);
    size_t longdata = 0;
    bool rational = false;
    if (p.type == DWGKIT_SPLINE) {
        rational = (p.data.spline.flags & DWGKIT_SPLINE_RATIONAL) != 0;
        size_t nctrl = ctrl_.size() / 3;
        longdata = nctrl ? knots_.size() + nctrl * (rational ? 4 : 3) : fit_.size();
    }
    /* Long data sits behind the record, 8-aligned. */
    size_t body = lead + rs + extra;
    size_t body8 = (body + 7) & ~(size_t)7;
    unsigned char *mem = d_.arena.alloc(body8 + longdata * sizeof(double));
    if (!mem) throw std::bad_alloc();
    unsigned char *q = mem;
    if (p.has_extrusion) { std::memcpy(q, p.extrusion, 24); q += 24; flags |= EF_EXTRUSION; }
    if (p.has_thickness) { std::memcpy(q, &p.thickness, 8); q += 8; flags |= EF_THICKNESS; }
    if (p.type == DWGKIT_SPLINE && longdata) {
        double *ld = (double *)(mem + body8);
        size_t nctrl = ctrl_.size() / 3, k = 0;
        if (nctrl) {
            for (double v : knots_) ld[k++] = v;
            for (size_t i = 0; i < nctrl; ++i) {
                ld[k++] = ctrl_[3 * i]; ld[k++] = ctrl_[3 * i + 1]; ld[k++] = ctrl_[3 * i + 2];
                if (rational) ld[k++] = weights_[i];
            }
        } else {
            for (double v : fit_) ld[k++] = v;
        }
        /* long_data: the entity's index + 1; the values follow its record. */
        p.data.spline.long_data = (uint64_t)d_.ents.size() + 1;
    }
    std::memcpy(q, p.data.raw, rs);
    q += rs;
    if (extra) {
        const char *src = (p.type == DWGKIT_DIMENSION) ? p.data.dimension.text
                        : (p.type == DWGKIT_BLOCK) ? p.data.block.name : p.data.text.text;
        std::memcpy(q, src, extra);
    }
    Ent e;
    e.handle = p.handle;
    e.data = mem;
    e.size = (uint32_t)(rs + extra);
    e.layer = p.layer;
    e.ltype = p.ltype;
    e.list = list;
    e.pos = (uint32_t)d_.lists[list].size();
    e.type = p.type;
    e.colour = p.colour;
    e.flags = flags;
    e.name = p.name;
    if ((p.type == DWGKIT_INSERT || p.type == DWGKIT_DIMENSION) && p.block_ref) {
        /* Until the references are tied, the block field holds the block index + 1. */
        uint64_t ref = p.block_ref;
        std::memcpy(mem + lead, &ref, sizeof ref);
    }
    d_.ents.push_back(e);
    uint32_t idx = (uint32_t)(d_.ents.size() - 1);
    d_.lists[list].push_back(idx);
    if (d_.main_counts.size() < d_.lists.size()) d_.main_counts.resize(d_.lists.size(), 0);
    if (is_main(p.type)) ++d_.main_counts[list];
    if (p.type == DWGKIT_INSERT || p.type == DWGKIT_DIMENSION) d_.refs.push_back(idx);
    return idx;
}

/* Makes an entity the drawing lacked (SEQEND, ENDBLK) or one of an
 * LWPOLYLINE's VERTEX entities. */
uint32_t Loader::synth(int16_t type, const char *name, uint32_t layer, uint32_t list, uint16_t flags)
{
    Parsed &s = syn_;
    s.type = type;
    s.name = name_index(name, std::strlen(name));
    s.colour = 256;
    s.paper = false;
    s.has_extrusion = s.has_thickness = false;
    s.handle = 0;
    s.layer = layer;
    s.ltype = bylayer_;
    s.block_ref = 0;
    s.text_len = 0;
    std::memset(s.data.raw, 0, record_size(type));
    return emit(s, list, (uint16_t)(flags | EF_SYNTH));
}

/* Ends the open POLYLINE or INSERT sequence; with missing set, the drawing
 * lacked the SEQEND and one is made. */
void Loader::close_sequence(bool missing)
{
    if (seq_owner_ == NO_LIST) return;
    if (missing) {
        audit(d_.names[d_.ents[seq_owner_].name] + " " + hex(d_.ents[seq_owner_].handle) +
              " has no SEQEND: one is added");
        synth(DWGKIT_SEQEND, "SEQEND", seq_layer_, seq_list_, 0);
    }
    if (seq_type_ == DWGKIT_POLYLINE) {
        Ent &o = d_.ents[seq_owner_];
        size_t lead = ((o.flags & EF_EXTRUSION) ? 24 : 0) + ((o.flags & EF_THICKNESS) ? 8 : 0);
        DWGKIT_POLYLINE_DATA *pl = (DWGKIT_POLYLINE_DATA *)(void *)(o.data + lead);
        pl->vertices = seq_count_;
        if ((pl->flags & DWGKIT_POLY_POLYFACE) && (pl->vertex_count != seq_coords_ || pl->face_count != seq_faces_)) {
            /* A reader of the mesh walks these counts: they must be what follows. */
            audit(d_.names[o.name] + " " + hex(o.handle) + ": a polyface mesh of " + std::to_string(pl->vertex_count) +
                  " vertices and " + std::to_string(pl->face_count) + " faces holds " + std::to_string(seq_coords_) +
                  " and " + std::to_string(seq_faces_) + ": the counts of the data are taken");
            pl->vertex_count = (int16_t)(seq_coords_ < 32767 ? seq_coords_ : 32767);
            pl->face_count = (int16_t)(seq_faces_ < 32767 ? seq_faces_ : 32767);
        }
    }
    seq_owner_ = NO_LIST;
}

void Loader::begin_block(Parsed &p)
{
    if (in_block_) {
        audit("block \"" + block_name_ + "\" has no ENDBLK: one is added (" + tg_.where() + ")");
        end_block(nullptr);
    }
    in_block_ = true;
    block_discard_ = false;
    block_layout_ = false;
    block_name_ = p.data.block.name;
    std::string key = upper(block_name_.data(), block_name_.size());
    if (key == "*MODEL_SPACE" || key == "$MODEL_SPACE") {
        block_list_ = MODEL_LIST;
        block_layout_ = true;
        return;
    }
    if (key == "*PAPER_SPACE" || key == "$PAPER_SPACE") {
        block_list_ = PAPER_LIST;
        block_layout_ = true;
        return;
    }
    if (key.empty()) {
        audit("a block without a name is left out (" + tg_.where() + ")");
        block_discard_ = true;
        return;
    }
    uint32_t idx = block_by_name(block_name_);
    if (d_.blocks[idx].list != NO_LIST) {
        audit("block \"" + block_name_ + "\" is defined twice: the second definition is left out");
        block_discard_ = true;
        return;
    }
    Block &b = d_.blocks[idx];
    b.list = (uint32_t)d_.lists.size();
    d_.lists.emplace_back();
    std::memcpy(b.base, p.data.block.base, sizeof b.base);
    b.flags = p.data.block.flags;
    b.layer = p.layer;
    b.not_symbol = (b.flags & (4 | 8 | 16 | 32)) != 0 || block_name_.find('|') != std::string::npos;
    block_list_ = b.list;
    emit(p, block_list_, 0);
}

/* Ends the block being read: with p its ENDBLK, without it one is made. */
void Loader::end_block(Parsed *p)
{
    close_sequence(true);
    if (!in_block_) return;
    if (!block_layout_ && !block_discard_) {
        if (p) emit(*p, block_list_, 0);
        else synth(DWGKIT_ENDBLK, "ENDBLK", d_.ents[d_.lists[block_list_][0]].layer, block_list_, 0);
    }
    in_block_ = false;
    block_list_ = NO_LIST;
}

void Loader::emit_lwpolyline(Parsed &p, uint32_t list)
{
    double elevation = p.data.polyline.elevation;
    double cw = p.data.polyline.start_width;
    if (!kelm_fits<int32_t>(lw_.size())) return;
    p.type = DWGKIT_POLYLINE;
    p.name = name_index("POLYLINE", 8);
    p.data.polyline.vertices = (int32_t)lw_.size();
    emit(p, list, EF_FROM_LW);
    Parsed &s = syn_;
    for (const LwVertex &v : lw_) {
        s.type = DWGKIT_VERTEX;
        s.name = name_index("VERTEX", 6);
        s.colour = p.colour;
        s.paper = false;
        s.has_extrusion = s.has_thickness = false;
        s.handle = 0;
        s.layer = p.layer;
        s.ltype = p.ltype;
        s.block_ref = 0;
        s.text_len = 0;
        std::memset(s.data.raw, 0, sizeof(DWGKIT_VERTEX_DATA));
        DWGKIT_VERTEX_DATA &V = s.data.vertex;
        V.point[0] = v.x;
        V.point[1] = v.y;
        V.point[2] = elevation;
        V.bulge = v.bulge;
        V.start_width = v.sw != 0 ? v.sw : cw;
        V.end_width = v.ew != 0 ? v.ew : cw;
        emit(s, list, EF_FROM_LW | EF_SYNTH);
    }
    synth(DWGKIT_SEQEND, "SEQEND", p.layer, list, EF_FROM_LW);
}

void Loader::place(Parsed &p, bool blocks)
{
    int16_t ty = p.type;
    if (blocks && in_block_ && block_discard_ && ty != DWGKIT_BLOCK && ty != DWGKIT_ENDBLK) return;
    if (seq_owner_ != NO_LIST) {
        if (seq_type_ == DWGKIT_POLYLINE && ty == DWGKIT_VERTEX) {
            if ((poly_flags_ & (DWGKIT_POLY_3D | DWGKIT_POLY_MESH | DWGKIT_POLY_POLYFACE)) == 0)
                p.data.vertex.point[2] = poly_elevation_;
            emit(p, seq_list_, 0);
            ++seq_count_;
            if (p.data.vertex.flags & DWGKIT_VERTEX_MESH) ++seq_coords_;
            else if (p.data.vertex.flags & DWGKIT_VERTEX_FACE) ++seq_faces_;
            return;
        }
        if (seq_type_ == DWGKIT_INSERT && ty == DWGKIT_ATTRIB) {
            emit(p, seq_list_, 0);
            return;
        }
        if (ty == DWGKIT_SEQEND) {
            emit(p, seq_list_, 0);
            close_sequence(false);
            return;
        }
        close_sequence(true);
    }
    if (ty == DWGKIT_VERTEX || ty == DWGKIT_ATTRIB || ty == DWGKIT_SEQEND) {
        audit(ent_label(p) + " follows no POLYLINE or INSERT (" + tg_.where() + "): it is left out");
        return;
    }
    uint32_t list;
    if (blocks) {
        if (ty == DWGKIT_BLOCK) { begin_block(p); return; }
        if (ty == DWGKIT_ENDBLK) {
            if (!in_block_) audit("an ENDBLK without its BLOCK is left out (" + tg_.where() + ")");
            else end_block(&p);
            return;
        }
        if (!in_block_) {
            audit(ent_label(p) + " stands outside any block (" + tg_.where() + "): it is left out");
            return;
        }
        list = block_list_;
    } else {
        if (ty == DWGKIT_BLOCK || ty == DWGKIT_ENDBLK) {
            audit(ent_label(p) + " in the ENTITIES section is left out (" + tg_.where() + ")");
            return;
        }
        list = p.paper ? PAPER_LIST : MODEL_LIST;
    }
    if (ty == DWGKIT_LWPOLYLINE) { emit_lwpolyline(p, list); return; }
    uint32_t idx = emit(p, list, 0);
    if (ty == DWGKIT_POLYLINE || (ty == DWGKIT_INSERT && p.data.insert.has_attribs)) {
        seq_owner_ = idx;
        seq_type_ = ty;
        seq_list_ = list;
        seq_count_ = 0;
        seq_coords_ = seq_faces_ = 0;
        seq_layer_ = p.layer;
        poly_flags_ = ty == DWGKIT_POLYLINE ? p.data.polyline.flags : 0;
        poly_elevation_ = ty == DWGKIT_POLYLINE ? p.data.polyline.elevation : 0;
    }
}

void Loader::section_entities(bool blocks)
{
    Tag t;
    const char *section = blocks ? "BLOCKS" : "ENTITIES";
    while (tg_.next(t)) {
        if (t.code != 0) continue;
        /* only "ENDSEC", "EOF" and "SECTION" end the section */
        const char *s, *e;
        trimmed(t, &s, &e);
        if (s < e && (*s == 'E' || *s == 'S') && section_end(t, section)) break;
        if (!parse_entity(t, cur_)) continue;
        place(cur_, blocks);
    }
    close_sequence(true);
    if (blocks && in_block_) {
        audit("block \"" + block_name_ + "\" has no ENDBLK: one is added");
        end_block(nullptr);
    }
}

short Loader::run()
{
    d_.lists.resize(2);
    d_.names.push_back("?");
    bylayer_ = ltype_by_name("BYLAYER", true);
    ltype_by_name("BYBLOCK", true);
    bool any_section = false, eof = false;
    Tag t;
    while (tg_.next(t)) {
        if (t.code != 0) continue;
        if (text_is(t, "EOF")) { eof = true; break; }
        if (!text_is(t, "SECTION")) continue;
        any_section = true;
        Tag nm;
        if (!tg_.next(nm)) break;
        if (nm.code != 2) {
            tg_.push(nm);
            skip_section();
            continue;
        }
        if (text_is(nm, "HEADER")) section_header();
        else if (text_is(nm, "TABLES")) section_tables();
        else if (text_is(nm, "BLOCKS")) section_entities(true);
        else if (text_is(nm, "ENTITIES")) section_entities(false);
        else skip_section();
    }
    d_.top_file_handle = tg_.top_handle();
    if (!any_section) return DWGKIT_E_NOT_DXF;
    if (tg_.failed()) audit("reading stops at " + tg_.what() + ": the rest of the file is not read");
    else if (!eof) audit("the file ends without EOF");
    layer_by_name("0", false);
    return DWGKIT_E_NONE;
}

} // namespace

short read_dxf(const unsigned char *bytes, size_t size, Drawing &d)
{
    size_t off = 0;
    bool binary = false, r12 = false;
    if (size >= BINARY_SENTINEL_SIZE && std::memcmp(bytes, BINARY_SENTINEL, BINARY_SENTINEL_SIZE) == 0) {
        binary = true;
        off = BINARY_SENTINEL_SIZE;
        /* R12 writes group 0 in one byte, so "SECTION" starts one byte later. */
        r12 = size > off + 1 && bytes[off + 1] != 0;
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        off = 3;
    }
    d.binary = binary;
    Loader l(d, bytes + off, size - off, binary, r12);
    return l.run();
}

uint32_t find_handle(const Drawing &d, uint64_t handle)
{
    size_t lo = 0, hi = d.by_handle.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        uint64_t h = d.ents[d.by_handle[mid]].handle;
        if (h == handle) return d.by_handle[mid];
        if (h < handle) lo = mid + 1; else hi = mid;
    }
    return NO_LIST;
}

size_t record_full_size(int16_t type)
{
    switch (type) {
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF: return sizeof(DWGKIT_TEXT_DATA);
    case DWGKIT_DIMENSION: return sizeof(DWGKIT_DIMENSION_DATA);
    case DWGKIT_BLOCK: return sizeof(DWGKIT_BLOCK_DATA);
    default: return record_size(type);
    }
}

namespace {

size_t lead_of(const Ent &e)
{
    return ((e.flags & EF_EXTRUSION) ? 24 : 0) + ((e.flags & EF_THICKNESS) ? 8 : 0);
}

uint64_t block_field(const Ent &e)
{
    uint64_t v;
    std::memcpy(&v, e.data + lead_of(e), sizeof v);
    return v;
}

void set_block_field(Ent &e, uint64_t v)
{
    std::memcpy(e.data + lead_of(e), &v, sizeof v);
}

std::string label(const Drawing &d, const Ent &e)
{
    /* Entities without a handle of the drawing's (R12) get theirs only after
     * the references are tied: they are named by type alone, as the reader does. */
    char buf[96];
    if (e.handle) std::snprintf(buf, sizeof buf, "%s %llX", d.names[e.name].c_str(), (unsigned long long)e.handle);
    else std::snprintf(buf, sizeof buf, "%s", d.names[e.name].c_str());
    return buf;
}

void audit_line(Drawing &d, const std::string &s)
{
    if (d.audit.size() < MAX_AUDIT) d.audit.push_back(s);
    else ++d.audit_dropped;
}

/* Drops the entity at position pos of list and, for an INSERT, the ATTRIB
 * entities and the SEQEND that belong to it. */
void mark_dropped(Drawing &d, Ent &e)
{
    if (e.flags & EF_DROPPED) return;
    e.flags |= EF_DROPPED;
    ++d.dropped;
    if (is_main(e.type)) --d.main_counts[e.list];
}

void drop_at(Drawing &d, uint32_t list, size_t pos)
{
    std::vector<uint32_t> &L = d.lists[list];
    Ent &e = d.ents[L[pos]];
    mark_dropped(d, e);
    if (e.type == DWGKIT_INSERT && e.size >= sizeof(DWGKIT_INSERT_DATA)) {
        int16_t has = 0;
        std::memcpy(&has, e.data + lead_of(e) + offsetof(DWGKIT_INSERT_DATA, has_attribs), sizeof has);
        if (!has) return;
        for (size_t k = pos + 1; k < L.size(); ++k) {
            Ent &a = d.ents[L[k]];
            if (a.type == DWGKIT_ATTRIB) { mark_dropped(d, a); continue; }
            if (a.type == DWGKIT_SEQEND) mark_dropped(d, a);
            break;
        }
    }
}

/* The list an INSERT or DIMENSION refers to, NO_LIST for none. */
uint32_t target_list(const Drawing &d, const Ent &e)
{
    return index_of(block_field(e), BLOCK_TAG, d.lists.size());
}

/* Cuts the reference of the INSERT or DIMENSION at (list, pos). */
void cut_reference(Drawing &d, uint32_t list, size_t pos, const std::string &why)
{
    Ent &e = d.ents[d.lists[list][pos]];
    if (e.type == DWGKIT_INSERT) {
        audit_line(d, label(d, e) + " " + why + ": it is left out");
        drop_at(d, list, pos);
    } else {
        audit_line(d, label(d, e) + " " + why + ": it keeps no block");
        set_block_field(e, 0);
    }
}

std::string list_name(const Drawing &d, uint32_t list)
{
    if (list == MODEL_LIST) return "*Model_Space";
    if (list == PAPER_LIST) return "*Paper_Space";
    uint32_t b = list < d.list_block.size() ? d.list_block[list] : NO_LIST;
    return b != NO_LIST ? d.blocks[b].name : "?";
}

/* Depth-first walk of the block references: a reference back into a block
 * being walked (a block that inserts itself, directly or not) is cut, and
 * so is one that makes the nesting deeper than MAX_BLOCK_DEPTH. */
void break_cycles(Drawing &d)
{
    size_t n = d.lists.size();
    /* the references of each list, in list order */
    std::vector<std::vector<uint32_t>> refs(n);
    for (uint32_t i : d.refs) {
        const Ent &e = d.ents[i];
        if (!(e.flags & EF_DROPPED)) refs[e.list].push_back(e.pos);
    }
    std::vector<uint8_t> state(n, 0);   /* 0 new, 1 on the path, 2 done */
    std::vector<int> height(n, 0);
    struct Frame { uint32_t list; size_t k; };  /* k: index into refs[list] */
    std::vector<Frame> stack;
    for (uint32_t root = 0; root < n; ++root) {
        if (state[root]) continue;
        state[root] = 1;
        stack.push_back(Frame{root, 0});
        while (!stack.empty()) {
            Frame &f = stack.back();
            const std::vector<uint32_t> &R = refs[f.list];
            if (f.k >= R.size()) {
                state[f.list] = 2;
                uint32_t done = f.list;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame &parent = stack.back();
                    /* parent.k still points at the reference that led here */
                    size_t pos = refs[parent.list][parent.k];
                    if (height[done] + 1 > MAX_BLOCK_DEPTH)
                        cut_reference(d, parent.list, pos, "nests blocks too deep");
                    else if (height[parent.list] < height[done] + 1)
                        height[parent.list] = height[done] + 1;
                    ++parent.k;
                }
                continue;
            }
            size_t pos = R[f.k];
            const Ent &e = d.ents[d.lists[f.list][pos]];
            uint32_t t = (e.flags & EF_DROPPED) ? NO_LIST : target_list(d, e);
            if (t == NO_LIST) { ++f.k; continue; }
            if (state[t] == 1) {
                cut_reference(d, f.list, pos, "inserts block \"" + list_name(d, t) +
                              "\", which contains it (a block cycle)");
                ++f.k;
            } else if (state[t] == 2) {
                if (height[t] + 1 > MAX_BLOCK_DEPTH) cut_reference(d, f.list, pos, "nests blocks too deep");
                else if (height[f.list] < height[t] + 1) height[f.list] = height[t] + 1;
                ++f.k;
            } else {
                state[t] = 1;
                stack.push_back(Frame{t, 0});  /* f may dangle from here on */
            }
        }
    }
}

} // namespace

void finish_dxf(Drawing &d)
{
    d.main_counts.resize(d.lists.size(), 0);
    /* 0. Each list's block, so that a block is found from its handle without a walk of the table. */
    d.list_block.assign(d.lists.size(), NO_LIST);
    for (size_t i = 0; i < d.blocks.size(); ++i)
        if (d.blocks[i].list != NO_LIST && d.blocks[i].list < d.lists.size()) d.list_block[d.blocks[i].list] = (uint32_t)i;
    /* 1. Block references: from block index + 1 to block handles. */
    for (uint32_t i : d.refs) {
        Ent &e = d.ents[i];
        if (e.flags & EF_DROPPED) continue;
        uint64_t ref = block_field(e);
        if (ref == 0) {
            if (e.type == DWGKIT_DIMENSION) audit_line(d, label(d, e) + " names no block");
            continue;
        }
        const Block &b = d.blocks[(size_t)ref - 1];
        if (b.list == NO_LIST) {
            set_block_field(e, 0);
            cut_reference(d, e.list, e.pos, "inserts block \"" + b.name + "\", which the drawing does not define");
            continue;
        }
        set_block_field(e, handle_of(BLOCK_TAG, b.list));
    }
    /* 2. Cycles and depth. */
    break_cycles(d);
    /* 3. Lists without what was dropped, and the positions in them. */
    if (d.dropped) {
        for (uint32_t li = 0; li < d.lists.size(); ++li) {
            std::vector<uint32_t> &L = d.lists[li];
            size_t o = 0;
            for (size_t k = 0; k < L.size(); ++k) {
                Ent &e = d.ents[L[k]];
                if (e.flags & EF_DROPPED) continue;
                e.pos = (uint32_t)o;
                L[o++] = L[k];
            }
            L.resize(o);
        }
    }
    for (std::vector<uint32_t> &L : d.lists) L.shrink_to_fit();
    /* 4. Handles: the drawing's first, then free ones above every handle of
     * the file for the entities without one and for duplicates. */
    bool handles_required = std::strncmp(d.header.version, "AC", 2) == 0 && std::atoi(d.header.version + 2) >= 1012;
    /* (handle, entity) pairs sorted by a stable radix sort, so that among
     * equal handles the first in the file keeps its own. */
    struct HI { uint64_t h; uint32_t i; };
    std::vector<HI> v, tmp;
    std::vector<uint32_t> fresh;  /* entities that need a handle of the kit's */
    uint64_t top = 0;
    v.reserve(d.ents.size());
    for (size_t i = 0; i < d.ents.size(); ++i) {
        const Ent &e = d.ents[i];
        if (e.flags & EF_DROPPED) continue;
        if (e.handle == 0) { fresh.push_back((uint32_t)i); continue; }
        v.push_back(HI{e.handle, (uint32_t)i});
        if (e.handle > top) top = e.handle;
    }
    tmp.resize(v.size());
    int bits = 0;
    while (bits < 64 && (top >> bits) != 0) bits += 11;
    std::vector<size_t> count(2048);
    for (int shift = 0; shift < bits; shift += 11) {
        std::fill(count.begin(), count.end(), 0);
        for (const HI &x : v) ++count[(x.h >> shift) & 2047];
        size_t sum = 0;
        for (size_t &c : count) { size_t n = c; c = sum; sum += n; }
        for (const HI &x : v) tmp[count[(x.h >> shift) & 2047]++] = x;
        v.swap(tmp);
    }
    std::vector<HI>().swap(tmp);
    d.by_handle.reserve(d.ents.size());
    for (size_t k = 0; k < v.size(); ++k) {
        if (k > 0 && v[k].h == v[k - 1].h) {
            Ent &e = d.ents[v[k].i];
            audit_line(d, label(d, e) + ": its handle is used before: a new handle is given");
            e.handle = 0;
            e.flags |= EF_REHANDLED;
            fresh.push_back(v[k].i);
            continue;
        }
        d.by_handle.push_back(v[k].i);
    }
    std::vector<HI>().swap(v);
    /* New handles rise above the largest entity handle, so the list stays
     * sorted, and above $HANDSEED and every handle that tables, blocks and
     * objects own, so no entity takes one of theirs. */
    uint64_t next = (d.top_file_handle > top ? d.top_file_handle : top) + 1;
    for (uint32_t i : fresh) {
        Ent &e = d.ents[i];
        if (handles_required && !(e.flags & (EF_SYNTH | EF_REHANDLED)) && d.audit.size() >= MAX_AUDIT) {
            ++d.audit_dropped;
        } else if (handles_required && !(e.flags & (EF_SYNTH | EF_REHANDLED))) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " (entity %u of its list)", (unsigned)e.pos + 1);
            audit_line(d, d.names[e.name] + buf + " has no handle: a new handle is given");
        }
        if (next == 0) {
            /* the drawing uses the largest handle there is: this entity stays
             * in its list but cannot be found again by handle */
            audit_line(d, d.names[e.name] + ": no handle is free for it");
            continue;
        }
        e.handle = next++;
        d.by_handle.push_back(i);
    }
    for (Block &b : d.blocks)
        if (b.list == NO_LIST) b.not_symbol = true;
    /* 5. The lines past the limit, both the reader's and these. */
    if (d.audit_dropped) d.audit.push_back(std::to_string(d.audit_dropped) + " further audit lines are not listed");
}

} // namespace kit
