/* Stands in for the outside drawing reading kit: the DWG reader of the releases before R13.
 *
 * dwg_file_r12.cpp: kit::dwg::read_dwg_r12 (dwg_internal.h).  A DWG of
 * AC1.50 to AC1009 (R2.0 to R12) is a byte file, not a bit stream:
 *   0x00  the version magic ("AC1009"), then at 0x0D the counts of entity
 *         sections, tables and header variables;
 *   0x14  the three entity sections: entities [start, end), block
 *         entities (start, size) and extra entities (start, size), the
 *         sizes with flags in their top two bits;
 *   0x2C  five table locators (BLOCK, LAYER, STYLE, LTYPE, VIEW), each the
 *         record size, the record count, flags and the address;
 *   0x5E  the header variables at fixed places, their count telling how
 *         far they go.
 * An entity record is the type byte (0x80 set: deleted), a flag byte, its
 * size, the layer's table index and a word of option bits; the flags
 * announce colour, linetype, elevation, thickness, a handle and paper
 * space, the options the fields of each type that may be left out.  Table
 * records are a flag byte, a 32-byte name (AC1009: and a word that counts
 * its use) and the fields of their table.
 * AC1009 closes the header, each record and each table entry with a CRC-16
 * (seed 0xC0C1) and puts a 16-byte sentinel before each section.
 *
 * The records go into the drawing through kit::Builder, as the DXF
 * reader's do, and finish_dxf does the rest.  Every read is bounded by the
 * record or table that holds it; a damaged record is left out with an audit
 * line naming its offset, a section whose records no longer line up is read
 * up to there; a file whose header leaves nothing to read fails with
 * DWGKIT_E_NOT_DXF.  The releases before AC1.50 (no tables, no record
 * sizes) are refused with DWGKIT_E_DWG.
 */
#include "dwg_internal.h"
#include "kit_build.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace kit {
namespace dwg {

namespace {

/* Releases by their place in time; AC1001..AC1009 by their number. */
enum {
    V_2_0 = 950,    /* AC1.50 */
    V_2_1 = 960,    /* AC2.10 */
    V_2_21 = 970,   /* AC2.21 */
    V_2_22 = 980,   /* AC2.22 */
    V_10 = 1006,    /* AC1006: R10, 3D points */
    V_11 = 1009     /* AC1009: R11 and R12, check sums and sentinels */
};

/* The release of a version magic: 0 for none this reader knows, -1 for a
 * release before AC1.50. */
int release_of(const unsigned char *b, size_t n)
{
    if (n < 6 || b[0] != 'A' || b[1] != 'C') return 0;
    std::string m(reinterpret_cast<const char *>(b) + 2, 4);
    if (m == "1.50") return V_2_0;
    if (m == "2.10") return V_2_1;
    if (m == "2.21") return V_2_21;
    if (m == "2.22") return V_2_22;
    bool digits = true;
    for (char c : m) digits = digits && c >= '0' && c <= '9';
    if (digits && m[0] == '1') {
        int v = std::atoi(m.c_str());
        return v > 1000 ? v : 0;   /* past AC1009 the caller refuses it */
    }
    if (m.compare(0, 3, "1.2") == 0 || m == "1.40") return -1;
    return 0;
}

/* Places of the file header and of the header variables used here. */
const size_t HEAD_SIZE = 0x5E;          /* the file header with the table locators */
const size_t VAR_INSBASE = 0x5E, VAR_EXTMIN = 0x78, VAR_EXTMAX = 0x90;
const size_t VAR_LUNITS = 0x164, VAR_LUPREC = 0x166;
const size_t VAR_TDCREATE = 0x31F, VAR_TDUPDATE = 0x327;   /* with more than 83 variables */
const size_t VAR_CODEPAGE = 0x3F9, VAR_HANDLING = 0x4EC, VAR_HANDSEED = 0x4EE;   /* with more than 129 */
const size_t SENTINEL = 16;

/* Reads little-endian values from [p, p + n); a read past the end sets
 * bad (sticky) and yields 0. */
struct Bytes {
    const unsigned char *p = nullptr;
    size_t n = 0, pos = 0;
    bool bad = false;

    Bytes(const unsigned char *b, size_t size) : p(b), n(size) {}
    bool need(size_t k)
    {
        if (bad || k > n - pos) { bad = true; pos = n; return false; }
        return true;
    }
    uint8_t rc() { return need(1) ? p[pos++] : 0; }
    uint16_t rs()
    {
        if (!need(2)) return 0;
        uint16_t v = uint16_t(p[pos] | (p[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t rl()
    {
        if (!need(4)) return 0;
        uint32_t v = uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8 | uint32_t(p[pos + 2]) << 16 | uint32_t(p[pos + 3]) << 24;
        pos += 4;
        return v;
    }
    double rd()
    {
        if (!need(8)) return 0;
        double v;
        std::memcpy(&v, p + pos, 8);
        pos += 8;
        return v;
    }
    void rd2(double *out) { out[0] = rd(); out[1] = rd(); }
    void rd3(double *out) { out[0] = rd(); out[1] = rd(); out[2] = rd(); }
    void skip(size_t k) { if (need(k)) pos += k; }
    /* A text: its length (RS), then its bytes. */
    void tv(const char **s, size_t *len)
    {
        size_t k = rs();
        *s = "";
        *len = 0;
        if (!need(k)) return;
        *s = reinterpret_cast<const char *>(p + pos);
        *len = k;
        pos += k;
    }
};

struct Locator {
    const char *name;
    uint16_t size = 0;    /* bytes of one record */
    uint16_t count = 0;
    uint32_t addr = 0;
};

enum { T_BLOCK, T_LAYER, T_STYLE, T_LTYPE, T_VIEW, T_COUNT };

/* The entity types of the releases before R13, by their type byte, with
 * the DXF names they go by. */
const char *const TYPE_NAMES[] = {
    nullptr, "LINE", "POINT", "CIRCLE", "SHAPE", "REPEAT", "ENDREP", "TEXT", "ARC", "TRACE", "LOAD", "SOLID",
    "BLOCK", "ENDBLK", "INSERT", "ATTDEF", "ATTRIB", "SEQEND", "JUMP", "POLYLINE", "VERTEX", "3DLINE",
    "3DFACE", "DIMENSION", "VIEWPORT",
};
enum {
    E_LINE = 1, E_POINT = 2, E_CIRCLE = 3, E_SHAPE = 4, E_REPEAT = 5, E_ENDREP = 6, E_TEXT = 7, E_ARC = 8,
    E_TRACE = 9, E_LOAD = 10, E_SOLID = 11, E_BLOCK = 12, E_ENDBLK = 13, E_INSERT = 14, E_ATTDEF = 15,
    E_ATTRIB = 16, E_SEQEND = 17, E_JUMP = 18, E_POLYLINE = 19, E_VERTEX = 20, E_3DLINE = 21, E_3DFACE = 22,
    E_DIMENSION = 23, E_VIEWPORT = 24, E_LAST = 24
};

/* Bits of an entity's flag byte. */
enum {
    F_COLOUR = 1, F_LTYPE = 2, F_ELEVATION = 4, F_THICKNESS = 8, F_HANDLE = 32, F_PAPER = 64, F_SEQUENCE = 128
};
/* Bits of the extra byte that F_PAPER brings. */
enum { X_EED = 2, X_VIEWPORT = 4 };

struct BlockRow {
    std::string name;
    int16_t flags = 0;
};

enum Section { S_ENTITIES, S_BLOCKS, S_EXTRAS };

class Reader : public Builder {
public:
    Reader(Drawing &d, const unsigned char *b, size_t n, int release) : Builder(d), b_(b), n_(n), rel_(release) {}
    short run();
    std::string where() const override
    {
        char buf[40];
        std::snprintf(buf, sizeof buf, "offset %llX", (unsigned long long)at_);
        return buf;
    }

private:
    bool read_head();
    void read_header_vars();
    bool table_rows(int t, size_t need, size_t *count);
    void read_ltypes();
    void read_layers();
    void read_blocks();
    void read_section(Section s, uint64_t start, uint64_t end);
    bool read_entity(Bytes &r, uint8_t type, uint8_t flag, Parsed &p);
    size_t text(const char *s, size_t n, char *out, size_t cap, bool *cut = nullptr)
    {
        return to_ansi(s, n, false, high_, out, cap, cut);
    }
    std::string name32(size_t at);
    /* Bytes before a table record's own fields: its flag, its name and,
     * from AC1009 on, a word that counts its use. */
    size_t row_head() const { return 1 + 32 + (rel_ >= V_11 ? 2 : 0); }
    bool check_crc(size_t at, size_t len) const
    {
        uint16_t want = uint16_t(b_[at + len - 2] | (b_[at + len - 1] << 8));
        return crc16(0xC0C1, b_ + at, len - 2) == want;
    }
    uint32_t ltype_of(uint16_t idx, bool wide);

    const unsigned char *b_;
    size_t n_;
    int rel_;
    size_t at_ = 0;                  /* the record being read, for audit lines */
    uint16_t nvars_ = 0;
    uint32_t ent_start_ = 0, ent_end_ = 0, blk_start_ = 0, blk_size_ = 0, ext_start_ = 0, ext_size_ = 0;
    Locator tab_[T_COUNT];
    std::vector<uint32_t> layers_, ltypes_;   /* table index -> kit index */
    std::vector<BlockRow> blocks_;
    std::unordered_map<uint32_t, uint32_t> block_at_;   /* offset in the block section -> table index */
    const uint16_t *high_ = nullptr;
    uint32_t byblock_ = 0;
    uint64_t top_handle_ = 0;
};

bool Reader::read_head()
{
    if (n_ < HEAD_SIZE) return false;
    Bytes r(b_, n_);
    r.pos = 0x0F;
    (void)r.rs();           /* tables: five before R11's extra ones, which live among the variables */
    nvars_ = r.rs();
    r.pos = 0x14;
    ent_start_ = r.rl();
    ent_end_ = r.rl();
    blk_start_ = r.rl();
    blk_size_ = r.rl() & 0x3FFFFFFFu;   /* the top bits flag the block section */
    ext_start_ = r.rl();
    ext_size_ = r.rl() & 0x3FFFFFFFu;
    static const char *const names[T_COUNT] = {"BLOCK", "LAYER", "STYLE", "LTYPE", "VIEW"};
    for (int t = 0; t < T_COUNT; ++t) {
        tab_[t].name = names[t];
        tab_[t].size = r.rs();
        tab_[t].count = r.rs();
        (void)r.rs();
        tab_[t].addr = r.rl();
    }
    return !r.bad;
}

void Reader::read_header_vars()
{
    DWGKIT_HEADER &h = d_.header;
    d_.has_header = true;
    h.measurement = -1;
    h.lunits = 2;
    std::memcpy(h.version, b_, 6);
    h.version[6] = 0;
    /* The variables end where the first section begins. */
    size_t end = n_;
    if (ent_start_ >= HEAD_SIZE && ent_start_ < end) end = ent_start_;
    auto at = [&](size_t off, size_t len) { return off + len <= end; };
    Bytes r(b_, end);
    auto point = [&](size_t off, double *pt) { if (at(off, 24)) { r.pos = off; r.rd3(pt); } };
    point(VAR_INSBASE, h.insbase);
    point(VAR_EXTMIN, h.extmin);
    point(VAR_EXTMAX, h.extmax);
    if (at(VAR_LUPREC, 2)) {
        r.pos = VAR_LUNITS;
        h.lunits = (int16_t)r.rs();
        h.luprec = (int16_t)r.rs();
    }
    auto date = [&](size_t off) {
        r.pos = off;
        double day = r.rl();
        double ms = r.rl();
        return day + ms / 86400000.0;
    };
    if (nvars_ > 83 && at(VAR_TDUPDATE, 8)) {
        h.tdcreate = date(VAR_TDCREATE);
        h.tdupdate = date(VAR_TDUPDATE);
    }
    if (nvars_ > 129 && at(VAR_HANDSEED, 8)) {
        r.pos = VAR_CODEPAGE;
        uint16_t cp = r.rs();
        const char *name = code_page_name(cp);
        if (!*name && cp) audit("code page number " + std::to_string(cp) + " is not known");
        std::snprintf(h.codepage, sizeof h.codepage, "%s", name);
        /* The handle seed, its bytes high first, means something only in a
         * drawing that has handles; one in the kit's tag byte would leave
         * no handle free for the entities the kit gives one. */
        r.pos = VAR_HANDLING;
        bool handling = r.rs() != 0;
        uint64_t seed = 0;
        for (size_t i = 0; i < 8; ++i) seed = seed << 8 | b_[VAR_HANDSEED + i];
        if (handling && (seed & TAG_MASK) == 0) top_handle_ = seed;
        else if (handling) audit("the handle seed " + hex(seed) + " is out of range: it is not used");
    }
    if (h.codepage[0]) {
        bool known = true;
        high_ = codepage_table(h.codepage, &known);
        if (!known) audit(std::string("code page ") + h.codepage + " is not known: its text is read as ANSI_1252");
    }
    /* AC1009 closes the header with its check sum, before the sentinel of the entities. */
    if (rel_ >= V_11 && ent_start_ >= HEAD_SIZE + SENTINEL + 2 && ent_start_ <= n_ &&
        !check_crc(0, ent_start_ - SENTINEL))
        audit("the check sum of the file header does not match its bytes");
}

/* The name field of a table record: 32 bytes, NUL-padded. */
std::string Reader::name32(size_t at)
{
    size_t k = 0;
    while (k < 32 && b_[at + k]) ++k;
    char buf[256];
    size_t len = text(reinterpret_cast<const char *>(b_ + at), k, buf, sizeof buf);
    return std::string(buf, len);
}

/* How many records of table t can be read, each needing at least need
 * bytes; false (with an audit line) when none can. */
bool Reader::table_rows(int t, size_t need, size_t *count)
{
    const Locator &L = tab_[t];
    *count = 0;
    if (L.count == 0) return false;
    if (L.size < need) {
        audit(std::string("the ") + L.name + " table's records of " + std::to_string(L.size) +
              " bytes are too short: the table is not read");
        return false;
    }
    if (L.addr < HEAD_SIZE || L.addr >= n_) {
        audit(std::string("the ") + L.name + " table lies outside the file: it is not read");
        return false;
    }
    size_t fit = (n_ - L.addr) / L.size;
    *count = L.count;
    if (fit < *count) {
        audit(std::string("the ") + L.name + " table of " + std::to_string(L.count) + " records runs past the end of "
              "the file: " + std::to_string(fit) + " are read");
        *count = fit;
    }
    return *count > 0;
}

void Reader::read_ltypes()
{
    size_t count;
    /* the description of 48 bytes */
    if (!table_rows(T_LTYPE, row_head() + 48, &count)) return;
    const Locator &L = tab_[T_LTYPE];
    ltypes_.assign(count, bylayer_);
    for (size_t i = 0; i < count; ++i) {
        size_t at = L.addr + i * L.size;
        at_ = at;
        if (rel_ >= V_11 && !check_crc(at, L.size))
            audit("LTYPE table record " + std::to_string(i) + ": its check sum does not match");
        std::string name = name32(at + 1);
        if (name.empty()) {
            audit("LTYPE table record " + std::to_string(i) + " has no name: it is left out");
            continue;
        }
        std::string key = upper(name.data(), name.size());
        auto it = ltype_map_.find(key);
        if (it != ltype_map_.end() && !d_.ltypes[it->second].synthetic) {
            audit("linetype \"" + name + "\" is defined twice: the first is kept");
            ltypes_[i] = it->second;
            continue;
        }
        uint32_t idx = ltype_by_name(name, true);
        Ltype &l = d_.ltypes[idx];
        l.synthetic = false;
        l.flags = b_[at];
        size_t k = 0;
        const unsigned char *desc = b_ + at + row_head();
        while (k < 48 && desc[k]) ++k;
        char buf[256];
        l.description.assign(buf, text(reinterpret_cast<const char *>(desc), k, buf, sizeof buf));
        ltypes_[i] = idx;
    }
}

void Reader::read_layers()
{
    size_t count;
    /* the colour and the linetype's index */
    if (!table_rows(T_LAYER, row_head() + 2 + 2, &count)) return;
    const Locator &L = tab_[T_LAYER];
    layers_.assign(count, NO_LIST);
    for (size_t i = 0; i < count; ++i) {
        size_t at = L.addr + i * L.size;
        at_ = at;
        if (rel_ >= V_11 && !check_crc(at, L.size))
            audit("LAYER table record " + std::to_string(i) + ": its check sum does not match");
        std::string name = name32(at + 1);
        if (name.empty()) {
            audit("LAYER table record " + std::to_string(i) + " has no name: it is left out");
            continue;
        }
        std::string key = upper(name.data(), name.size());
        auto it = layer_map_.find(key);
        if (it != layer_map_.end() && !d_.layers[it->second].synthetic) {
            audit("layer \"" + name + "\" is defined twice: the first is kept");
            layers_[i] = it->second;
            continue;
        }
        uint32_t idx = layer_by_name(name, true);
        Layer &l = d_.layers[idx];
        l.synthetic = false;
        l.flags = b_[at];
        Bytes r(b_ + at, L.size);
        r.pos = row_head();
        l.colour = (int16_t)r.rs();
        uint16_t lt = r.rs();
        if (lt < ltypes_.size()) l.ltype = ltypes_[lt];
        else if (lt != 0x7FFF && lt != 0xFFFF)
            audit("layer \"" + name + "\" names linetype " + std::to_string(lt) +
                  ", which is not in the linetype table: CONTINUOUS is taken");
        layers_[i] = idx;
    }
}

void Reader::read_blocks()
{
    size_t count;
    /* the offset of its BLOCK entity in the block section */
    if (!table_rows(T_BLOCK, row_head() + 4, &count)) return;
    const Locator &L = tab_[T_BLOCK];
    blocks_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        size_t at = L.addr + i * L.size;
        at_ = at;
        if (rel_ >= V_11 && !check_crc(at, L.size))
            audit("BLOCK table record " + std::to_string(i) + ": its check sum does not match");
        BlockRow &row = blocks_[i];
        row.flags = b_[at];
        row.name = name32(at + 1);
        /* An anonymous block keeps only its kind ("*D", "*U", ...); its
         * table index makes the name unique. */
        if (row.name.size() == 2 && row.name[0] == '*') row.name += std::to_string(i);
        Bytes r(b_ + at, L.size);
        r.pos = row_head();
        uint32_t off = r.rl() & 0x3FFFFFFFu;
        block_at_.emplace(off, (uint32_t)i);
    }
}

uint32_t Reader::ltype_of(uint16_t idx, bool wide)
{
    uint16_t bylayer = wide ? 0x7FFF : 0xFF, byblock = wide ? 0x7FFE : 0xFE;
    if (idx == bylayer || idx == 0xFFFF) return bylayer_;
    if (idx == byblock || idx == 0xFFFE) return byblock_;
    if (idx < ltypes_.size()) return ltypes_[idx];
    audit("an entity at " + where() + " names linetype " + std::to_string(idx) +
          ", which is not in the linetype table: BYLAYER is taken");
    return bylayer_;
}

/* Extrusion (0,0,1) is what a drawing means by none. */
void set_extrusion(Parsed &p, Bytes &r)
{
    r.rd3(p.extrusion);
    if (p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 0) p.extrusion[2] = 1;
    p.has_extrusion = !(p.extrusion[0] == 0 && p.extrusion[1] == 0 && p.extrusion[2] == 1);
}

/* Reads the fields of one record after its type, flag and size bytes; r
 * holds the record up to its check sum.  False when the record is damaged
 * or names what is not there (an audit line says which). */
bool Reader::read_entity(Bytes &r, uint8_t type, uint8_t flag, Parsed &p)
{
    const char *tname = TYPE_NAMES[type];
    size_t tlen = std::strlen(tname);
    start_parsed(p, type_of(tname, tlen), tname, tlen, sizeof p.data.raw);

    uint16_t layer = r.rs();
    uint16_t opts = r.rs();
    uint8_t extra = 0;
    if (flag & F_PAPER) {
        extra = r.rc();
        p.paper = true;
    }
    if (extra & X_EED) r.skip(r.rs());   /* extended data: its size, then its bytes */
    if (flag & F_COLOUR) p.colour = r.rc();
    if (flag & F_LTYPE) {
        bool wide = rel_ >= V_11;
        uint16_t lt = wide ? r.rs() : r.rc();
        if (r.bad) return false;
        p.ltype = ltype_of(lt, wide);
    }
    /* From R10 on, LINE, POINT and 3DFACE carry 3D points; the flag then
     * says that their points are 2D and no elevation is stored. */
    bool flat = (flag & F_ELEVATION) != 0;
    bool own_z = rel_ >= V_10 && (type == E_LINE || type == E_POINT || type == E_3DFACE);
    double el = 0;
    if (flat && !own_z) el = r.rd();
    if (flag & F_THICKNESS) {
        p.thickness = r.rd();
        p.has_thickness = p.thickness != 0;
    }
    if (flag & F_HANDLE) {
        size_t k = r.rc();
        if (k > 8 || !r.need(k)) return false;
        uint64_t h = 0;
        for (size_t i = 0; i < k; ++i) h = h << 8 | r.rc();
        p.handle = h;
    }
    if (extra & X_VIEWPORT) (void)r.rs();
    if (r.bad) return false;

    if (layer < layers_.size() && layers_[layer] != NO_LIST) p.layer = layers_[layer];
    else {
        audit(ent_label(p) + " at " + where() + " names layer " + std::to_string(layer) +
              ", which is not in the layer table: it goes on layer 0");
        p.layer = layer_by_name("0", false);
    }

    DWGKIT_ENTITY_DATA &D = p.data;
    auto pt2 = [&](double *pt, double z) { r.rd2(pt); pt[2] = z; };
    auto pt = [&](double *q) { if (rel_ >= V_10) r.rd3(q); else pt2(q, 0); };
    auto block_ref = [&](bool required) {
        uint16_t bi = r.rs();
        if (bi < blocks_.size() && !blocks_[bi].name.empty()) {
            p.block_ref = block_by_name(blocks_[bi].name) + 1;
            return true;
        }
        if (r.bad) return false;
        audit(ent_label(p) + " at " + where() + " names block " + std::to_string(bi) +
              ", which is not in the block table" + (required ? ": it is left out" : ""));
        return !required;
    };
    auto texts = [&](char *out, size_t cap, size_t *len) {
        const char *s;
        size_t n;
        r.tv(&s, &n);
        bool cut = false;
        size_t k = text(s, n, out, cap, &cut);
        if (len) *len = k;
        if (cut) audit(ent_label(p) + ": its text is cut to " + std::to_string(cap - 1) + " bytes");
    };

    switch (type) {
    case E_LINE:
        if (rel_ >= V_10 && !flat) { r.rd3(D.line.start); r.rd3(D.line.end); }
        else { pt2(D.line.start, el); pt2(D.line.end, el); }
        if (opts & 1) set_extrusion(p, r);
        break;
    case E_3DLINE:
        if (rel_ >= V_10) {
            r.rd3(D.line.start);
            r.rd3(D.line.end);
            if (opts & 1) set_extrusion(p, r);
        } else {
            if (opts & 1) r.rd3(D.line.start); else pt2(D.line.start, el);
            if (opts & 2) r.rd3(D.line.end); else pt2(D.line.end, el);
        }
        break;
    case E_POINT:
        if (rel_ >= V_10 && !flat) r.rd3(D.point.point);
        else pt2(D.point.point, el);
        if (opts & 1) set_extrusion(p, r);
        if (opts & 2) D.point.angle = r.rd();
        break;
    case E_CIRCLE: case E_ARC:
        pt2(D.circle.centre, el);
        D.circle.radius = r.rd();
        if (type == E_ARC) {
            D.circle.start_angle = r.rd();
            D.circle.end_angle = r.rd();
        }
        if (opts & 1) set_extrusion(p, r);
        if (opts & 2) D.circle.centre[2] = r.rd();
        break;
    case E_TRACE: case E_SOLID:
        for (int k = 0; k < 4; ++k) pt2(D.face.corner[k], el);
        if (opts & 1) set_extrusion(p, r);
        if (opts & 2) {
            double z = r.rd();
            for (int k = 0; k < 4; ++k) D.face.corner[k][2] = z;
        }
        break;
    case E_3DFACE:
        for (int k = 0; k < 4; ++k) {
            if (rel_ >= V_10) {
                if (flat) pt2(D.face.corner[k], 0); else r.rd3(D.face.corner[k]);
            } else if (opts & (1u << k)) r.rd3(D.face.corner[k]);
            else pt2(D.face.corner[k], el);
        }
        if (rel_ >= V_10 && (opts & 1)) D.face.edge_flags = (int16_t)r.rs();
        break;
    case E_TEXT: {
        DWGKIT_TEXT_DATA &T = D.text;
        pt2(T.insertion, el);
        T.height = r.rd();
        texts(T.text, sizeof T.text, &p.text_len);
        if (opts & 1) T.rotation = r.rd();
        if (opts & 2) T.width_factor = r.rd();
        if (opts & 4) T.oblique = r.rd();
        if (opts & 8) (void)r.rc();   /* the text style's index */
        if (opts & 16) T.generation = r.rc();
        if (opts & 32) T.hjust = r.rc();
        if (opts & 64) pt2(T.alignment, el); else std::memcpy(T.alignment, T.insertion, sizeof T.alignment);
        if (opts & 128) set_extrusion(p, r);
        if (opts & 256) T.vjust = r.rc();
        break;
    }
    case E_ATTRIB: case E_ATTDEF: {
        DWGKIT_TEXT_DATA &T = D.text;
        pt2(T.insertion, el);
        T.height = r.rd();
        texts(T.text, sizeof T.text, &p.text_len);
        if (type == E_ATTDEF) { const char *s; size_t n; r.tv(&s, &n); }   /* the prompt */
        texts(T.tag, sizeof T.tag, nullptr);
        T.attr_flags = r.rc();
        if (opts & 2) T.rotation = r.rd();
        if (opts & 4) T.width_factor = r.rd();
        if (opts & 8) T.oblique = r.rd();
        if (opts & 16) (void)r.rc();
        if (opts & 32) T.generation = r.rc();
        if (opts & 64) T.hjust = r.rc();
        if (opts & 128) pt2(T.alignment, el); else std::memcpy(T.alignment, T.insertion, sizeof T.alignment);
        if (opts & 0x100) set_extrusion(p, r);
        if (opts & 0x200) T.vjust = r.rc();
        break;
    }
    case E_BLOCK: {
        DWGKIT_BLOCK_DATA &B = D.block;
        pt2(B.base, el);
        const char *s = "";
        size_t n = 0;
        if (opts & 2) r.tv(&s, &n);   /* the path of an external reference */
        if (opts & 4) r.tv(&s, &n); else n = 0;
        if (r.bad) return false;
        /* The block table gives the name (an anonymous block's in full)
         * and the flags; the record's own name is the fallback. */
        size_t off = at_ - blk_start_;
        auto it = block_at_.find((uint32_t)off);
        if (it != block_at_.end()) {
            const BlockRow &row = blocks_[it->second];
            std::snprintf(B.name, sizeof B.name, "%s", row.name.c_str());
            B.flags = row.flags;
        } else {
            text(s, n, B.name, sizeof B.name);
            audit(std::string("BLOCK \"") + B.name + "\" at " + where() + " is not in the block table");
        }
        break;
    }
    case E_INSERT: {
        DWGKIT_INSERT_DATA &I = D.insert;
        if (!block_ref(true)) return false;
        pt2(I.insertion, el);
        I.scale[0] = I.scale[1] = I.scale[2] = 1;
        I.column_count = I.row_count = 1;
        if (opts & 1) I.scale[0] = r.rd();
        if (opts & 2) I.scale[1] = r.rd();
        if (opts & 4) I.rotation = r.rd();
        if (opts & 8) I.scale[2] = r.rd();
        if (opts & 16) I.column_count = (int16_t)r.rs();
        if (opts & 32) I.row_count = (int16_t)r.rs();
        if (opts & 64) I.column_spacing = r.rd();
        if (opts & 128) I.row_spacing = r.rd();
        if (opts & 256) set_extrusion(p, r);
        I.has_attribs = (flag & F_SEQUENCE) != 0;
        break;
    }
    case E_POLYLINE: {
        DWGKIT_POLYLINE_DATA &P = D.polyline;
        P.elevation = el;
        if (opts & 1) P.flags = r.rc();
        if (opts & 2) P.start_width = r.rd();
        if (opts & 4) P.end_width = r.rd();
        if (opts & 8) set_extrusion(p, r);
        if (opts & 16) P.vertex_count = (int16_t)r.rs();
        if (opts & 32) P.face_count = (int16_t)r.rs();
        if (opts & 64) (void)r.rs();   /* surface densities */
        if (opts & 128) (void)r.rs();
        if (opts & 256) P.smooth = (int16_t)r.rs();
        break;
    }
    case E_VERTEX: {
        DWGKIT_VERTEX_DATA &V = D.vertex;
        /* A face record of a polyface mesh has no point. */
        if (!(opts & 0x4000)) pt2(V.point, el);
        if (opts & 1) V.start_width = r.rd();
        if (opts & 2) V.end_width = r.rd();
        if (opts & 4) V.bulge = r.rd();
        if (opts & 8) V.flags = r.rc();
        if (opts & 16) (void)r.rd();   /* the curve-fit tangent */
        static const unsigned face_bits[4] = {32, 64, 128, 512};
        for (int k = 0; k < 4; ++k)
            if (opts & face_bits[k]) V.face[k] = (int16_t)r.rs();
        for (int k = 0; k < 4; ++k)
            if (V.face[k] != 0) V.face_count = (int16_t)(k + 1);
        break;
    }
    case E_DIMENSION: {
        DWGKIT_DIMENSION_DATA &M = D.dimension;
        if (!block_ref(false)) return false;
        pt(M.def_point);
        pt2(M.text_mid, 0);
        if (opts & 1) pt2(M.block_insertion, 0);
        if (opts & 2) M.flags = r.rc();
        if (opts & 4) texts(M.text, sizeof M.text, nullptr);
        if (opts & 8) pt(M.point_a);
        if (opts & 16) pt(M.point_b);
        if (opts & 32) pt(M.point_c);
        if (opts & 64) pt2(M.point_e, 0);
        if (opts & 128) (void)r.rd();   /* the leader length */
        if (opts & 0x100) M.rotation = r.rd();
        if (opts & 0x200) (void)r.rd();   /* the extension lines' obliquing */
        if (opts & 0x400) (void)r.rd();   /* the text's rotation */
        if (opts & 0x4000) set_extrusion(p, r);
        if (opts & 0x8000) (void)r.rs();   /* the dimension style */
        break;
    }
    case E_SHAPE: case E_VIEWPORT: case E_SEQEND: case E_ENDBLK:
        /* kept by their type: the kit reads no field of these */
        break;
    default:
        break;
    }
    return !r.bad;
}

void Reader::read_section(Section s, uint64_t start, uint64_t end)
{
    static const char *const names[] = {"entities", "block entities", "extra entities"};
    const char *name = names[s];
    if (start == end) return;
    if (start < HEAD_SIZE || start >= n_ || end < start) {
        audit(std::string("the ") + name + " section lies outside the file: it is not read");
        return;
    }
    if (end > n_) {
        audit(std::string("the ") + name + " section runs past the end of the file: it is read up to there");
        end = n_;
    }
    bool blocks = s == S_BLOCKS;
    size_t tail = rel_ >= V_11 ? 2 : 0;   /* the record's check sum */
    size_t pos = (size_t)start;
    while (pos < end) {
        at_ = pos;
        if (end - pos < 4) {
            audit(std::string("the ") + name + " section ends inside a record at " + where());
            break;
        }
        uint8_t type = b_[pos], flag = b_[pos + 1];
        size_t size = size_t(b_[pos + 2] | (b_[pos + 3] << 8));
        if (size < 8 + tail || size > end - pos) {
            audit("the record at " + where() + " has a size of " + std::to_string(size) + " that does not fit the " +
                  name + " section: the rest of the section is not read");
            break;
        }
        size_t next = pos + size;
        if (tail && !check_crc(pos, size))
            audit("the record at " + where() + ": its check sum does not match");
        uint8_t t = type & 0x7F;
        pos = next;
        if (type & 0x80) continue;   /* deleted */
        if (t == 0 || t > E_LAST) {
            audit("the record at " + where() + " is of type " + std::to_string(t) + ", which is not known: it is left out");
            continue;
        }
        if (t == E_REPEAT || t == E_ENDREP || t == E_LOAD || t == E_JUMP) {
            audit(std::string(TYPE_NAMES[t]) + " at " + where() + " is not read: it is left out");
            continue;
        }
        Bytes r(b_ + at_, size - tail);
        r.pos = 4;
        if (!read_entity(r, t, flag, cur_)) {
            audit(std::string(TYPE_NAMES[t]) + " at " + where() + " is damaged: it is left out");
            continue;
        }
        if (cur_.handle > top_handle_) top_handle_ = cur_.handle;
        place(cur_, blocks);
    }
    end_section(blocks);
}

short Reader::run()
{
    byblock_ = begin_drawing();
    if (!read_head()) return DWGKIT_E_NOT_DXF;
    bool any = false;
    for (uint32_t a : {ent_start_, blk_start_}) any = any || (a >= HEAD_SIZE && a < n_);
    if (!any && !(ent_start_ == ent_end_ && ent_start_ >= HEAD_SIZE && ent_start_ <= n_)) return DWGKIT_E_NOT_DXF;
    read_header_vars();
    read_ltypes();
    read_layers();
    read_blocks();
    /* Blocks first, as a DXF gives them, then the drawing's own entities. */
    read_section(S_BLOCKS, blk_start_, (uint64_t)blk_start_ + blk_size_);
    read_section(S_ENTITIES, ent_start_, ent_end_);
    read_section(S_EXTRAS, ext_start_, (uint64_t)ext_start_ + ext_size_);
    layer_by_name("0", false);
    d_.top_file_handle = top_handle_;
    d_.binary = false;
    return DWGKIT_E_NONE;
}

} // namespace

short read_dwg_r12(const unsigned char *bytes, size_t size, Drawing &d)
{
    if (!bytes) return DWGKIT_E_NOT_DXF;
    int rel = release_of(bytes, size);
    if (rel < 0) return DWGKIT_E_DWG;
    if (rel == 0) return is_dwg_magic(bytes, size) ? DWGKIT_E_DWG : DWGKIT_E_NOT_DXF;
    if (rel > V_11) return DWGKIT_E_DWG;
    Reader r(d, bytes, size, rel);
    return r.run();
}

} // namespace dwg
} // namespace kit
