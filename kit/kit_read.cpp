/* Stands in for the outside drawing reading kit: the DXF reader.
 *
 * kit_read.cpp: kit::read_dxf and kit::is_dwg_magic (kit_internal.h), the
 * second of the reader's three stages, each trusting nothing of the one
 * before:
 *   1. the tagger (kit_tags.h) turns bytes into (group code, value) pairs;
 *   2. here, the section readers turn pairs into header values, table
 *      records and packed entity records in the drawing's lists (an
 *      LWPOLYLINE becomes a POLYLINE with its VERTEX entities and a SEQEND);
 *   3. kit::finish_dxf (kit_finish.cpp) ties references (blocks, handles)
 *      together, breaks block cycles and writes what it repaired as audit
 *      lines.
 * The entity names and record sizes are kit_names.cpp's.  Nothing is
 * allocated per pair; an entity costs its packed record in the arena and
 * one Ent.
 */
#include "kit_internal.h"
#include "kit_tags.h"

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
                    p.text_len = caret_decode(D.text.text, decode(t, D.text.text, sizeof D.text.text, &cut));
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

} // namespace kit
