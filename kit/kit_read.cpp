/* Stands in for the outside drawing reading kit: the DXF reader.
 *
 * kit_read.cpp: kit::read_dxf and kit::is_dwg_magic (kit_internal.h), the
 * second of the reader's three stages, each trusting nothing of the one
 * before:
 *   1. the tagger (kit_tags.h) turns bytes into (group code, value) pairs;
 *   2. here, the section readers turn pairs into header values, table
 *      records and parsed entities, which kit::Builder (kit_build.h) packs
 *      into the drawing's lists (an LWPOLYLINE becomes a POLYLINE with its
 *      VERTEX entities and a SEQEND);
 *   3. kit::finish_dxf (kit_finish.cpp) ties references (blocks, handles)
 *      together, breaks block cycles and writes what it repaired as audit
 *      lines.
 * The entity names and record sizes are kit_names.cpp's.  Nothing is
 * allocated per pair; an entity costs its packed record in the arena and
 * one Ent.
 */
#include "kit_build.h"
#include "kit_tags.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <unordered_map>

namespace kit {

// Tells a DWG file from its first 6 bytes. Shorter input is refused before a byte is read, and the
// binary DXF sentinel fails at its second byte, "u".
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
// The 18 characters up to "DXF", then CR, LF, 0x1A and the NUL. The array has the same size, so
// the comparison in dxf_form covers the NUL too.
const size_t BINARY_SENTINEL_SIZE = 22;
// DXF gives these angles in degrees and the records hold radians: parse_entity multiplies by this
// as it stores, so 180 becomes KELM_PI.
const double DEG = KELM_PI / 180.0;

// Reads one drawing through one tag stream. run() finds the sections and hands each to its reader.
// The readers share a rule: whoever meets a group 0 pair that is not its own pushes it back, so
// the next reader starts on it. The name maps, the caches and the lists being filled come from
// Builder.
class Loader : public Builder {
public:
    // For a file held in memory: b already points past the sentinel or BOM. The binary form has to
    // be set before the first pair is read; r12 has no effect on an ASCII file.
    Loader(Drawing &d, const unsigned char *b, size_t n, bool binary, bool r12) : Builder(d), tg_(b, n)
    {
        tg_.set_start(b);
        if (binary) tg_.set_binary(r12);
    }
    // For a file read piece by piece. Its form is not known yet, so read_dxf_feed looks at the
    // first bytes through tagger() and sets the form before it calls run().
    Loader(Drawing &d, Feed &f, size_t window) : Builder(d), tg_(f, window) {}
    Tagger &tagger() { return tg_; }
    short run();
    std::string where() const override { return tg_.where(); }

private:
    /* names and tables */
    size_t decode(const Tag &t, char *out, size_t cap, bool *cut = nullptr)
    {
        // A value that is not text, as binary files can hold, decodes to an empty string; t.s is
        // not read for it.
        const char *s = t.kind == TK_TEXT ? t.s : "";
        size_t n = t.kind == TK_TEXT ? t.n : 0;
        return to_ansi(s, n, utf8_, cp_high_, out, cap, cut);
    }
    uint32_t layer_index(const Tag &t);
    uint32_t ltype_index(const Tag &t);

    /* sections */
    void section_header();
    void section_tables();
    void section_entities(bool blocks);
    void skip_section();
    bool section_end(const Tag &t, const char *section);

    /* entities */
    bool parse_entity(const Tag &t0, Parsed &p);

    Tagger tg_;
    // Stays false until section_header sees a $ACADVER of 1021 or more, so a drawing without a
    // HEADER section is read as 8-bit text.
    bool utf8_ = false;
    const uint16_t *cp_high_ = nullptr;  /* the code page of 8-bit text before R2007 */
    // Scratch space for decoded names, shared by the table and entity readers. The next decode
    // overwrites it, so a name must be copied out at once, as the callers do.
    char sbuf_[DWGKIT_TEXT_MAX];
};

// The cache is keyed by the raw bytes of the value, so a layer name that comes again skips both
// the decoding and the lookup by name.
uint32_t Loader::layer_index(const Tag &t)
{
    uint32_t idx;
    if (t.kind == TK_TEXT && layer_cache_.find(t.s, t.n, &idx)) return idx;
    size_t n = decode(t, sbuf_, 256);
    // An empty or undecodable name falls to layer "0", so the caller gets a usable index in either
    // case.
    idx = n ? layer_by_name(std::string(sbuf_, n), false) : layer_by_name("0", false);
    if (t.kind == TK_TEXT) layer_cache_.put(t.s, t.n, idx);
    return idx;
}

// Works as layer_index does, but an empty name means BYLAYER.
uint32_t Loader::ltype_index(const Tag &t)
{
    uint32_t cached;
    if (t.kind == TK_TEXT && ltype_cache_.find(t.s, t.n, &cached)) return cached;
    size_t n = decode(t, sbuf_, 256);
    std::string name(sbuf_, n);
    std::string key = upper(sbuf_, n);
    // The name is compared in upper case, so "ByLayer" is recognised too. These three names are
    // valid without a row in the linetype table, which is what the second argument tells
    // ltype_by_name.
    uint32_t idx = n == 0 ? bylayer_
                 : ltype_by_name(name, key == "BYLAYER" || key == "BYBLOCK" || key == "CONTINUOUS");
    if (t.kind == TK_TEXT) ltype_cache_.put(t.s, t.n, idx);
    return idx;
}

/* A "0 SECTION" or "0 EOF" inside a section ends it; true when t does. */
bool Loader::section_end(const Tag &t, const char *section)
{
    // Text such as "ENDSEC" under another group code is plain data and ends nothing.
    if (t.code != 0) return false;
    if (text_is(t, "ENDSEC")) return true;
    if (text_is(t, "EOF") || text_is(t, "SECTION")) {
        audit(std::string("section ") + section + " has no ENDSEC (" + tg_.where() + ")");
        // run() has to see this pair again: without the push a following section would be passed
        // over, or a file that does have its EOF would be reported as ending without one.
        tg_.push(t);
        return true;
    }
    return false;
}

// Reads past a section that the reader has no use for. If the input ends first it just returns,
// and run() reports the missing end.
void Loader::skip_section()
{
    Tag t;
    while (tg_.next(t))
        if (section_end(t, "(skipped)")) return;
}

// A variable comes as a group 9 pair with its name, followed by one or more value pairs. var keeps
// the name across them, and a value is taken when both the name and the group code fit.
void Loader::section_header()
{
    Tag t;
    DWGKIT_HEADER &h = d_.header;
    // -1 means that $MEASUREMENT was not given, which must differ from a drawing that sets it to
    // 0.
    h.measurement = -1;
    h.lunits = 2;  /* decimal: the value of a drawing that does not set $LUNITS */
    d_.has_header = true;
    char var[64] = "";
    bool ok = true;
    while (tg_.next(t)) {
        if (section_end(t, "HEADER")) break;
        if (t.code == 9) {
            // At most 63 bytes are copied, to leave room for the NUL. A name that is not text
            // leaves var empty, so its values match nothing.
            size_t n = t.kind == TK_TEXT ? (t.n < 63 ? t.n : 63) : 0;
            std::memcpy(var, t.s, n);
            var[n] = 0;
            continue;
        }
        // Set again for each value pair: otherwise one bad number would be reported for the pairs
        // after it as well.
        ok = true;
        if (!std::strcmp(var, "$ACADVER") && t.code == 1) {
            decode(t, h.version, sizeof h.version);
            if (std::strncmp(h.version, "AC", 2) == 0) {
                // The number after "AC" decides the text encoding: "AC1021" gives 1021 and UTF-8,
                // "AC1015" gives 1015 and leaves 8-bit text with a code page.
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
            // Groups 10, 20 and 30 are x, y and z, so 20 goes to index 20 / 10 - 1 = 1. Points of
            // other variables give a null pt and are not converted at all.
            double *pt = !std::strcmp(var, "$EXTMIN") ? h.extmin
                       : !std::strcmp(var, "$EXTMAX") ? h.extmax
                       : !std::strcmp(var, "$INSBASE") ? h.insbase : nullptr;
            if (pt) pt[t.code / 10 - 1] = tag_double(t, &ok);
        }
        if (!ok) audit(std::string("header variable ") + var + " has no number (" + tg_.where() + "): it is left out");
    }
    // Done after the loop because $ACADVER and $DWGCODEPAGE may come in either order. UTF-8 text
    // needs no code page, so there the variable is kept in the header but not used.
    if (!utf8_ && h.codepage[0]) {
        bool known = true;
        cp_high_ = codepage_table(h.codepage, &known);
        if (!known) audit(std::string("code page ") + h.codepage + " is not known: its text is read as ANSI_1252");
    }
}

// Walks the tables and builds layers and linetypes. Entries of other tables are read to their end
// and dropped, which keeps the stream in step. The inner loops stop at a group 0 pair and push it
// back for the outer loop.
void Loader::section_tables()
{
    Tag t;
    std::string table;
    bool in_table = false;
    while (tg_.next(t)) {
        if (section_end(t, "TABLES")) return;
        // Pairs between an ENDTAB and the next group 0 belong to nothing and are passed over.
        if (t.code != 0) continue;
        if (text_is(t, "TABLE")) {
            in_table = true;
            table.clear();
            /* The table's name follows as the first group 2. */
            while (tg_.next(t)) {
                if (t.code == 0) { tg_.push(t); break; }
                // The first name that is not blank counts; later group 2 pairs in the table's head
                // are ignored. It is kept in upper case for the comparisons below.
                if (t.code == 2 && table.empty() && t.kind == TK_TEXT) {
                    const char *s, *e;
                    trimmed(t, &s, &e);
                    table = upper(s, (size_t)(e - s));
                }
            }
            continue;
        }
        if (text_is(t, "ENDTAB")) { in_table = false; continue; }
        // The entry and the table around it must both fit: a LAYER entry outside a LAYER table is
        // not taken.
        bool is_layer = in_table && table == "LAYER" && text_is(t, "LAYER");
        bool is_ltype = in_table && table == "LTYPE" && text_is(t, "LTYPE");
        std::string name, desc, ltname;
        bool has_colour = false, has_lt = false, bad = false;
        int64_t colour = 7, flags = 0;
        while (tg_.next(t)) {
            if (t.code == 0) { tg_.push(t); break; }
            // An entry of another kind is still read pair by pair, since the next group 0 is what
            // shows where it ends.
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
            // Names are the same when their upper-case forms are. An entry marked synthetic is not
            // yet a definition: it is filled in below under the index it already has, so
            // references to it stay good. A second real definition is refused.
            std::string key = upper(name.data(), name.size());
            auto it = ltype_map_.find(key);
            if (it != ltype_map_.end() && !d_.ltypes[it->second].synthetic) {
                audit("linetype \"" + name + "\" is defined twice: the first is kept");
                continue;
            }
            uint32_t idx = ltype_by_name(name, true);
            // The reference is taken after the lookup, because making a new linetype can move the
            // list.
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
            // A negative colour, DXF's mark of a layer that is off, is passed on with its sign; no
            // absolute value is taken here.
            l.colour = has_colour ? to_short(colour, 7) : 7;
            l.flags = to_short(flags, 0);
            if (has_lt && !ltname.empty()) {
                std::string k = upper(ltname.data(), ltname.size());
                // Has to be asked before ltype_by_name, which makes a missing linetype: asked
                // afterwards, the name would be found every time and the audit line below would
                // not be written.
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
    int16_t type;
    // type selects the member of p.data that is filled; name stands for the entity's own DXF name,
    // which several types share or do not know.
    uint16_t name = name_and_type(s, nlen, &type);
    size_t rs = record_size(type);
    // The types with a text or name buffer need the whole struct while they are read, not the
    // short size from record_size. An LWPOLYLINE is read into a polyline record, with its vertices
    // collected apart in lw_.
    if (type == DWGKIT_TEXT || type == DWGKIT_ATTRIB || type == DWGKIT_ATTDEF) rs = sizeof(DWGKIT_TEXT_DATA);
    else if (type == DWGKIT_LWPOLYLINE) rs = sizeof(DWGKIT_POLYLINE_DATA);
    else if (type == DWGKIT_DIMENSION) rs = sizeof(DWGKIT_DIMENSION_DATA);
    else if (type == DWGKIT_BLOCK) rs = sizeof(DWGKIT_BLOCK_DATA);
    start_parsed(p, type, name, rs);

    DWGKIT_ENTITY_DATA &D = p.data;
    bool ok = true, bad = false;
    // in_group is true between a 102 pair that opens with "{" and the one with "}"; skip_rest
    // stays true to the end of the entity once it is set.
    bool in_group = false, skip_rest = false;
    bool has_align = false, has_width = false;
    bool has_c4 = false, has_z[4] = {false, false, false, false};
    // -1 means that the file gave no such count, so there is nothing to compare.
    int64_t given_knots = -1, given_ctrl = -1, given_fit = -1;
    int32_t bad_code = 0;
    std::string bname;
    bool text_cut = false;
    if (p.type == DWGKIT_INSERT) {
        // The values that hold when the pairs are missing: an INSERT without scale or array groups
        // is one copy at full size.
        D.insert.scale[0] = D.insert.scale[1] = D.insert.scale[2] = 1;
        D.insert.column_count = D.insert.row_count = 1;
    } else if (p.type == DWGKIT_LWPOLYLINE) {
        // These lists are members that are used again for the next entity. Without the clear, the
        // points of the one before would become part of this one.
        lw_.clear();
    } else if (p.type == DWGKIT_SPLINE) {
        knots_.clear(); ctrl_.clear(); weights_.clear(); fit_.clear();
    }

    Tag t;
    while (tg_.next(t)) {
        // The next entity's name, or the end of the section: section_entities reads it again.
        if (t.code == 0) { tg_.push(t); break; }
        if (skip_rest) continue;
        // Pairs inside such a group belong to an application. They are dropped so that their codes
        // are not taken for the entity's own.
        if (in_group) {
            if (t.code == 102 && t.kind == TK_TEXT && t.n && t.s[0] == '}') in_group = false;
            continue;
        }
        ok = true;
        int32_t c = t.code;
        /* Pairs that every entity may carry. */
        switch (c) {
        case 102: if (t.kind == TK_TEXT && t.n && t.s[0] == '{') in_group = true; continue;
        // From here on come extended data (1001) or an embedded object (101). The latter can use
        // codes such as 10 again, which would overwrite values already read.
        case 1001: case 101: skip_rest = true; continue;
        case 100: case 330: case 360: continue;
        // The first handle is kept, and so is the first layer below, while a later linetype or
        // colour replaces an earlier one.
        case 5: if (p.handle == 0) p.handle = tg_.handle(t); continue;
        case 8: if (p.layer == NO_LIST) p.layer = layer_index(t); continue;
        case 6: p.ltype = ltype_index(t); continue;
        case 62: p.colour = to_short(tag_int(t, &ok), 256); break;
        case 67: p.paper = tag_int(t, &ok) == 1; break;
        case 39: p.thickness = tag_double(t, &ok); p.has_thickness = p.thickness != 0; break;
        case 210: case 220: case 230:
            // Groups 210, 220 and 230 give the indexes 0, 1 and 2.
            p.extrusion[(c - 210) / 10] = tag_double(t, &ok);
            p.has_extrusion = true;
            break;
        default: {
            // A case that recognises a coordinate just sets pt and axis; the number is read in one
            // place after the inner switch.
            double *pt = nullptr;  /* the point a 10..37 pair belongs to */
            int axis = 0;
            switch (p.type) {
            case DWGKIT_LINE: case DWGKIT_LINE3D:
                // The last digit chooses the end and the tens the axis: group 21 is the y (axis 1)
                // of the end point.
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
                // The last digit is the corner and the tens are the axis: group 32 is the z of
                // corner 2.
                if (c >= 10 && c <= 33 && c % 10 <= 3) {
                    int k = c % 10;
                    pt = D.face.corner[k];
                    axis = c / 10 - 1;
                    // A z alone (group 33) does not make a fourth corner; it takes an x or a y.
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
                    // The text is decoded straight into the record, then caret_decode works on it
                    // there, and its result is the length kept for the entity.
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
                    // ctrl_ is flat, three numbers to a point, and the last three are the open
                    // point. With two points it holds 6 numbers, so group 20 goes to 6 - 3 + 1 =
                    // 4, the second point's y.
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
                // Just noted here: the block is looked up after the last pair, once the entity is
                // known to have no bad value.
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
                // Of the polyline's own point only the z is used, as the elevation; the positions
                // come with its VERTEX entities.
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
                    // Indexed by the last digit of the group code: group 24 is the y of pts[4],
                    // point_b. Changing the order of this list would move the points to other
                    // groups.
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
                // Group 10 starts a new vertex, and the y, widths and bulge after it go to the
                // last one begun. Such pairs ahead of the first group 10 have no vertex and are
                // ignored.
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
        // The first bad group is remembered for the audit line. Reading goes on, so that the
        // stream stands at the next entity when this one is dropped.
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
    // An entity without a group 8 belongs to layer "0".
    if (p.layer == NO_LIST) p.layer = layer_by_name("0", false);
    // A zero vector has no direction and is taken as (0, 0, 1). The test below then drops it like
    // any extrusion that equals the default, so the order of the two matters.
    if (p.has_extrusion && p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 0) {
        p.extrusion[2] = 1;
    }
    if (p.has_extrusion && p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 1)
        p.has_extrusion = false;
    if (text_cut) audit(ent_label(p) + ": its text is cut to " + std::to_string(DWGKIT_TEXT_MAX - 1) + " bytes");

    switch (p.type) {
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        // A triangle has no fourth corner: the third is repeated, which gives readers of the
        // record four corners in any case.
        if (!has_c4) std::memcpy(D.face.corner[3], D.face.corner[2], sizeof D.face.corner[3]);
        // The corners of a SOLID or TRACE lie in one plane, so a z that was not given is that of
        // the first corner. A 3DFACE has free corners and is left as it was read.
        if (p.type != DWGKIT_3DFACE)
            for (int k = 1; k < 4; ++k)
                if (!has_z[k]) D.face.corner[k][2] = D.face.corner[0][2];
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        // Without an alignment point the insertion point serves as both.
        if (!has_align) std::memcpy(D.text.alignment, D.text.insertion, sizeof D.text.alignment);
        // 0 marks a width factor that the entity did not give.
        if (!has_width) D.text.width_factor = 0;
        break;
    case DWGKIT_INSERT: case DWGKIT_DIMENSION:
        // Stored as the index plus 1, so that block 0 differs from no block. A DIMENSION may go
        // without a block; an INSERT without one has nothing to show.
        if (!bname.empty()) p.block_ref = block_by_name(bname) + 1;
        else if (p.type == DWGKIT_INSERT) {
            audit(ent_label(p) + " names no block: it is left out");
            return false;
        }
        break;
    case DWGKIT_VERTEX: {
        int16_t n = 0;
        // The count is the place of the last index that is not 0: faces 5, 7, 9, 0 give 3.
        // Negative indexes count like the others.
        for (int k = 0; k < 4; ++k) if (D.vertex.face[k] != 0) n = (int16_t)(k + 1);
        D.vertex.face_count = n;
        break;
    }
    case DWGKIT_SPLINE: {
        DWGKIT_SPLINE_DATA &S = D.spline;
        size_t nctrl = ctrl_.size() / 3, nfit = fit_.size() / 3;
        // The counts in the file are only compared, not used for sizes, so a wrong one costs an
        // audit line and not the entity. The fit count is compared just when there are no control
        // points.
        if ((given_ctrl >= 0 && (size_t)given_ctrl != nctrl) || (given_knots >= 0 && (size_t)given_knots != knots_.size()) ||
            (given_fit >= 0 && nctrl == 0 && (size_t)given_fit != nfit))
            audit(ent_label(p) + ": its counts differ from the data it holds: the data is taken");
        bool rational = (S.flags & DWGKIT_SPLINE_RATIONAL) != 0;
        if (nctrl > 0) {
            // A spline needs one knot for each control point plus degree + 1: 4 points of degree 3
            // need 8. The degree is checked first, so a negative one is not converted to size_t.
            if (S.degree < 1 || S.degree > 25 || knots_.size() != nctrl + (size_t)S.degree + 1) {
                audit(ent_label(p) + ": " + std::to_string(knots_.size()) + " knots do not fit " +
                      std::to_string(nctrl) + " control points of degree " + std::to_string(S.degree) +
                      ": the entity is left out");
                return false;
            }
            if (rational && weights_.size() != nctrl) {
                audit(ent_label(p) + ": " + std::to_string(weights_.size()) + " weights for " + std::to_string(nctrl) +
                      " control points: missing weights are 1");
                // Makes the two lists the same length: missing weights become 1 and surplus ones
                // are cut off.
                weights_.resize(nctrl, 1.0);
            }
        } else if (nfit < 2) {
            audit(ent_label(p) + ": neither control points nor two fit points: the entity is left out");
            return false;
        }
        // The record keeps its counts in 32 bits; a larger list would be stored with a wrong
        // count.
        if (!kelm_fits<int32_t>(knots_.size()) || !kelm_fits<int32_t>(nctrl) || !kelm_fits<int32_t>(nfit)) return false;
        // A spline given by fit points alone has no use for knots, so any that were read are not
        // counted.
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


// Reads BLOCKS and ENTITIES alike, with blocks passed on to place() and end_section(). Each group
// 0 pair is taken as an entity, BLOCK and ENDBLK included, and cur_ is used again for each one.
void Loader::section_entities(bool blocks)
{
    Tag t;
    const char *section = blocks ? "BLOCKS" : "ENTITIES";
    while (tg_.next(t)) {
        if (t.code != 0) continue;
        /* only "ENDSEC", "EOF" and "SECTION" end the section */
        const char *s, *e;
        trimmed(t, &s, &e);
        // A quick look at the first letter spares most entity names the full comparison. Names
        // such as SPLINE or ENDBLK go into section_end, which turns them down. s < e comes first
        // because a blank name has no letter to look at.
        if (s < e && (*s == 'E' || *s == 'S') && section_end(t, section)) break;
        // The pairs of a refused entity are already read, so the loop goes on with the next one.
        if (!parse_entity(t, cur_)) continue;
        place(cur_, blocks);
    }
    // Reached also when the input stops in the middle of the section, so the section is closed in
    // that case too.
    end_section(blocks);
}

// Reads the whole file, section by section in the order they come. Damage inside is written as
// audit lines and what was read is kept; an error code is returned just for input without a single
// SECTION.
short Loader::run()
{
    begin_drawing();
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
            // The pair may itself be the group 0 that ends the section, so skip_section has to see
            // it.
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
    // Makes sure that layer "0" exists even in a drawing whose tables and entities do not name it.
    layer_by_name("0", false);
    return DWGKIT_E_NONE;
}

/* The form of a file from its first bytes: binary (and R12's one-byte group
 * codes) after the sentinel, or ASCII after an optional UTF-8 BOM; *skip is
 * what comes before the first pair. */
void dxf_form(const unsigned char *bytes, size_t size, bool *binary, bool *r12, size_t *skip)
{
    *binary = *r12 = false;
    *skip = 0;
    // In the two-byte form the first group 0 is 00 00, in the R12 form 00 followed by the "S" of
    // SECTION, so the byte at offset 23 decides. A file that ends before that byte counts as not
    // R12.
    if (size >= BINARY_SENTINEL_SIZE && std::memcmp(bytes, BINARY_SENTINEL, BINARY_SENTINEL_SIZE) == 0) {
        *binary = true;
        *skip = BINARY_SENTINEL_SIZE;
        /* R12 writes group 0 in one byte, so "SECTION" starts one byte later. */
        *r12 = size > *skip + 1 && bytes[*skip + 1] != 0;
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        *skip = 3;
    }
}

} // namespace

// Reads a file held in memory. The tagger works on the caller's bytes, so they must stay in place
// until this returns.
short read_dxf(const unsigned char *bytes, size_t size, Drawing &d)
{
    size_t off;
    bool binary, r12;
    dxf_form(bytes, size, &binary, &r12, &off);
    d.binary = binary;
    Loader l(d, bytes + off, size - off, binary, r12);
    return l.run();
}

short read_dxf_feed(Feed &f, Drawing &d, size_t window)
{
    // A window of 0 is raised to 1.
    Loader l(d, f, window ? window : 1);
    Tagger &tg = l.tagger();
    /* the sentinel and the byte after it tell the form */
    size_t n = tg.ahead(BINARY_SENTINEL_SIZE + 2);
    size_t off;
    bool binary, r12;
    dxf_form(tg.here(), n, &binary, &r12, &off);
    // Skipping and setting the form must both come before run(), which reads the first pair.
    tg.skip(off);
    if (binary) tg.set_binary(r12);
    d.binary = binary;
    short err = l.run();
    // A failed read outranks the result of run(), which may look like a file that merely ends
    // early. It is asked last because reading can fail at any point; d may by then hold part of
    // the drawing.
    if (tg.read_error()) return DWGKIT_E_OPEN;
    return err;
}

} // namespace kit
