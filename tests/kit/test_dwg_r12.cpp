/* Tests of the DWG reader of the releases before R13 (kit/dwg_file_r12.cpp).
 *
 * What they hunt: a field read in the wrong order or under the wrong
 * option bit (the rest of the record then goes wrong and the geometry no
 * longer matches the twin), table indices taken for the wrong table, an
 * anonymous block that loses its name, records outside their place, and
 * damaged files (cut, flipped, absurd sizes and counts) that crash, read
 * outside the buffer, loop, or come back as success without a word in the
 * audit.  Expected values come from the sample's DXF twin read by the DXF
 * reader, and for the hand-made images from the bytes written.
 */
#include "dwg_internal.h"
#include "dwg_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kit;

namespace {

using dwg_samples::samples;
using dwg_samples::slurp;

/* One entity as the kit keeps it, with its record unpacked. */
struct Rec {
    std::string name, layer, ltype;
    int16_t type = 0, colour = 0;
    double extrusion[3] = {0, 0, 1};
    double thickness = 0;
    DWGKIT_ENTITY_DATA d;
    std::string block;   /* INSERT, DIMENSION: the block's name */
};

std::string block_name(const Drawing &d, uint64_t h)
{
    uint32_t list = index_of(h, BLOCK_TAG, d.lists.size());
    if (list == NO_LIST || list >= d.list_block.size() || d.list_block[list] == NO_LIST) return "";
    return d.blocks[d.list_block[list]].name;
}

std::vector<Rec> list_of(const Drawing &d, uint32_t list)
{
    std::vector<Rec> out;
    for (uint32_t i : d.lists[list]) {
        const Ent &e = d.ents[i];
        if (e.flags & EF_DROPPED) continue;
        Rec r;
        r.name = d.names[e.name];
        r.type = e.type;
        r.colour = e.colour;
        r.layer = d.layers[e.layer].name;
        r.ltype = d.ltypes[e.ltype].name;
        const unsigned char *q = e.data;
        if (e.flags & EF_EXTRUSION) { std::memcpy(r.extrusion, q, 24); q += 24; }
        if (e.flags & EF_THICKNESS) { std::memcpy(&r.thickness, q, 8); q += 8; }
        std::memset(r.d.raw, 0, sizeof r.d.raw);
        std::memcpy(r.d.raw, q, e.size);
        if (e.type == DWGKIT_INSERT) r.block = block_name(d, r.d.insert.block);
        if (e.type == DWGKIT_DIMENSION) r.block = block_name(d, r.d.dimension.block);
        out.push_back(r);
    }
    return out;
}

uint32_t list_of_block(const Drawing &d, const std::string &name)
{
    for (const Block &b : d.blocks)
        if (b.name == name) return b.list;
    return NO_LIST;
}

/* The twin writes six decimals: values agree to that. */
bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

void expect_points(const double *a, const double *b, int n, const std::string &what)
{
    for (int i = 0; i < n; ++i) EXPECT_TRUE(near(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
}

void expect_same(const Rec &a, const Rec &b, const std::string &at)
{
    std::string w = at + " " + a.name;
    ASSERT_EQ(a.name, b.name) << at;
    EXPECT_EQ(a.type, b.type) << w;
    EXPECT_EQ(a.layer, b.layer) << w;
    EXPECT_EQ(a.colour, b.colour) << w;
    EXPECT_EQ(a.ltype, b.ltype) << w;
    expect_points(a.extrusion, b.extrusion, 3, w + " extrusion");
    EXPECT_TRUE(near(a.thickness, b.thickness)) << w;
    EXPECT_EQ(a.block, b.block) << w;
    const DWGKIT_ENTITY_DATA &x = a.d, &y = b.d;
    switch (a.type) {
    case DWGKIT_LINE: case DWGKIT_LINE3D:
        expect_points(x.line.start, y.line.start, 3, w + " start");
        expect_points(x.line.end, y.line.end, 3, w + " end");
        break;
    case DWGKIT_POINT:
        expect_points(x.point.point, y.point.point, 3, w);
        EXPECT_TRUE(near(x.point.angle, y.point.angle)) << w;
        break;
    case DWGKIT_CIRCLE: case DWGKIT_ARC:
        expect_points(x.circle.centre, y.circle.centre, 3, w + " centre");
        EXPECT_TRUE(near(x.circle.radius, y.circle.radius)) << w;
        EXPECT_TRUE(near(x.circle.start_angle, y.circle.start_angle)) << w;
        EXPECT_TRUE(near(x.circle.end_angle, y.circle.end_angle)) << w;
        break;
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        expect_points(&x.face.corner[0][0], &y.face.corner[0][0], 12, w + " corners");
        EXPECT_EQ(x.face.edge_flags, y.face.edge_flags) << w;
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        expect_points(x.text.insertion, y.text.insertion, 3, w + " insertion");
        expect_points(x.text.alignment, y.text.alignment, 3, w + " alignment");
        EXPECT_TRUE(near(x.text.height, y.text.height)) << w;
        EXPECT_TRUE(near(x.text.rotation, y.text.rotation)) << w;
        EXPECT_TRUE(near(x.text.width_factor, y.text.width_factor)) << w;
        EXPECT_TRUE(near(x.text.oblique, y.text.oblique)) << w;
        EXPECT_EQ(x.text.hjust, y.text.hjust) << w;
        EXPECT_EQ(x.text.vjust, y.text.vjust) << w;
        EXPECT_EQ(x.text.attr_flags, y.text.attr_flags) << w;
        EXPECT_EQ(x.text.generation, y.text.generation) << w;
        EXPECT_STREQ(x.text.tag, y.text.tag) << w;
        EXPECT_STREQ(x.text.text, y.text.text) << w;
        break;
    case DWGKIT_INSERT:
        expect_points(x.insert.insertion, y.insert.insertion, 3, w + " insertion");
        expect_points(x.insert.scale, y.insert.scale, 3, w + " scale");
        EXPECT_TRUE(near(x.insert.rotation, y.insert.rotation)) << w;
        EXPECT_EQ(x.insert.column_count, y.insert.column_count) << w;
        EXPECT_EQ(x.insert.row_count, y.insert.row_count) << w;
        EXPECT_EQ(x.insert.has_attribs, y.insert.has_attribs) << w;
        break;
    case DWGKIT_POLYLINE:
        EXPECT_EQ(x.polyline.flags, y.polyline.flags) << w;
        EXPECT_EQ(x.polyline.vertex_count, y.polyline.vertex_count) << w;
        EXPECT_EQ(x.polyline.face_count, y.polyline.face_count) << w;
        EXPECT_EQ(x.polyline.vertices, y.polyline.vertices) << w;
        EXPECT_TRUE(near(x.polyline.elevation, y.polyline.elevation)) << w;
        EXPECT_TRUE(near(x.polyline.start_width, y.polyline.start_width)) << w;
        EXPECT_TRUE(near(x.polyline.end_width, y.polyline.end_width)) << w;
        break;
    case DWGKIT_VERTEX:
        expect_points(x.vertex.point, y.vertex.point, 3, w);
        EXPECT_TRUE(near(x.vertex.bulge, y.vertex.bulge)) << w;
        EXPECT_EQ(x.vertex.flags, y.vertex.flags) << w;
        EXPECT_EQ(x.vertex.face_count, y.vertex.face_count) << w;
        break;
    case DWGKIT_DIMENSION:
        expect_points(x.dimension.def_point, y.dimension.def_point, 3, w + " 10");
        expect_points(x.dimension.text_mid, y.dimension.text_mid, 3, w + " 11");
        expect_points(x.dimension.point_a, y.dimension.point_a, 3, w + " 13");
        expect_points(x.dimension.point_b, y.dimension.point_b, 3, w + " 14");
        EXPECT_EQ(x.dimension.flags, y.dimension.flags) << w;
        break;
    case DWGKIT_BLOCK:
        EXPECT_STREQ(x.block.name, y.block.name) << w;
        EXPECT_EQ(x.block.flags, y.block.flags) << w;
        expect_points(x.block.base, y.block.base, 3, w + " base");
        break;
    default:
        break;
    }
}

void expect_lists(const Drawing &a, uint32_t la, const Drawing &b, uint32_t lb, const std::string &what)
{
    std::vector<Rec> x = list_of(a, la), y = list_of(b, lb);
    ASSERT_EQ(x.size(), y.size()) << what;
    for (size_t i = 0; i < x.size(); ++i) expect_same(x[i], y[i], what + " #" + std::to_string(i));
}

std::string r11_path() { return samples() + "/dwg/ldwg_r11_entities-2d.dwg"; }

short load_dwg(const std::vector<unsigned char> &bytes, Drawing &d)
{
    short err = dwg::read_dwg_r12(bytes.data(), bytes.size(), d);
    if (err == DWGKIT_E_NONE) finish_dxf(d);
    return err;
}

std::string audit_text(const Drawing &d)
{
    std::string s;
    for (const std::string &l : d.audit) s += l + "\n";
    return s;
}

TEST(DwgR12, SampleMatchesItsDxfTwin)
{
    std::vector<unsigned char> dwg, dxf;
    if (!slurp(r11_path(), dwg) || !slurp(samples() + "/dxf/ldwg_r11_entities-2d.dxf", dxf))
        GTEST_SKIP() << "the R11 sample or its twin is missing under " << samples();
    Drawing a, b;
    ASSERT_EQ(load_dwg(dwg, a), DWGKIT_E_NONE);
    ASSERT_EQ(read_dxf(dxf.data(), dxf.size(), b), DWGKIT_E_NONE);
    finish_dxf(b);
    EXPECT_TRUE(a.audit.empty()) << audit_text(a);

    /* the twin holds 19 records in model space and three blocks */
    ASSERT_EQ(list_of(b, MODEL_LIST).size(), 19u);
    ASSERT_EQ(b.blocks.size(), 3u);
    expect_lists(a, MODEL_LIST, b, MODEL_LIST, "model space");
    expect_lists(a, PAPER_LIST, b, PAPER_LIST, "paper space");
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (const Block &bk : b.blocks) {
        uint32_t la = list_of_block(a, bk.name);
        ASSERT_NE(la, NO_LIST) << bk.name;
        EXPECT_EQ(a.blocks[a.list_block[la]].flags, bk.flags) << bk.name;
        expect_lists(a, la, b, bk.list, "block " + bk.name);
    }

    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < b.layers.size(); ++i) {
        EXPECT_EQ(a.layers[i].name, b.layers[i].name);
        EXPECT_EQ(a.layers[i].colour, b.layers[i].colour) << b.layers[i].name;
        EXPECT_EQ(a.layers[i].flags, b.layers[i].flags) << b.layers[i].name;
        EXPECT_EQ(a.ltypes[a.layers[i].ltype].name, b.ltypes[b.layers[i].ltype].name) << b.layers[i].name;
    }
    ASSERT_EQ(a.ltypes.size(), b.ltypes.size());
    for (size_t i = 0; i < b.ltypes.size(); ++i) {
        EXPECT_EQ(a.ltypes[i].name, b.ltypes[i].name);
        EXPECT_EQ(a.ltypes[i].description, b.ltypes[i].description);
        EXPECT_EQ(a.ltypes[i].flags, b.ltypes[i].flags);
    }

    const DWGKIT_HEADER &x = a.header, &y = b.header;
    EXPECT_STREQ(x.version, y.version);
    EXPECT_STREQ(x.codepage, y.codepage);
    expect_points(x.extmin, y.extmin, 3, "EXTMIN");
    expect_points(x.extmax, y.extmax, 3, "EXTMAX");
    expect_points(x.insbase, y.insbase, 3, "INSBASE");
    EXPECT_EQ(x.lunits, y.lunits);
    EXPECT_EQ(x.luprec, y.luprec);
    EXPECT_EQ(x.measurement, y.measurement);
    EXPECT_TRUE(near(x.tdcreate, y.tdcreate)) << x.tdcreate << " vs " << y.tdcreate;
}


/* ------------------------------------------------------------ damaged samples */

uint32_t rl_at(const std::vector<unsigned char> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t rs_at(const std::vector<unsigned char> &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
void put_rs(std::vector<unsigned char> &b, size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void put_rl(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

/* A damaged copy must load with audit lines, or fail with a kit error;
 * the load must not crash or read outside the buffer (the sanitizer build
 * runs these). */
void expect_survives(const std::vector<unsigned char> &bytes, const std::string &what)
{
    Drawing d;
    short err = load_dwg(bytes, d);
    if (err == DWGKIT_E_NONE) EXPECT_FALSE(d.audit.empty()) << what << ": damage without a word in the audit";
    else EXPECT_EQ(err, DWGKIT_E_NOT_DXF) << what;
}

TEST(DwgR12, DamagedSamplesFailCleanlyOrSaySo)
{
    std::vector<unsigned char> good;
    if (!slurp(r11_path(), good)) GTEST_SKIP() << "the R11 sample is missing under " << samples();
    /* the section and table boundaries the file header gives */
    std::vector<size_t> cuts = {0, 6, 0x20, 0x5E, 0x100};
    uint32_t es = rl_at(good, 0x14), ee = rl_at(good, 0x18), bs = rl_at(good, 0x1C);
    uint32_t bz = rl_at(good, 0x20) & 0x3FFFFFFF;
    /* a cut at the end of the block entities loses nothing that is read */
    cuts.insert(cuts.end(), {es - 16, es, es + 5, ee, bs, bs + 5, bs + bz - 1});
    std::vector<size_t> tables;   /* the first record of each table that is read */
    for (size_t t = 0; t < 5; ++t) {
        size_t loc = 0x2C + 10 * t;
        uint16_t size = rs_at(good, loc), count = rs_at(good, loc + 2);
        uint32_t addr = rl_at(good, loc + 6);
        cuts.insert(cuts.end(), {addr, addr + 7, addr + size_t(size) * count});
        if (count && t != 2 && t != 4) tables.push_back(addr);   /* STYLE and VIEW are skipped */
    }
    for (size_t c : cuts) {
        if (c >= good.size()) continue;
        std::vector<unsigned char> b(good.begin(), good.begin() + long(c));
        expect_survives(b, "cut at " + std::to_string(c));
    }

    /* a flipped byte in each table's first record and in the first records
     * of the sections: the check sums tell */
    std::vector<size_t> flips = {0x78, 0x164};
    for (size_t t : tables) flips.insert(flips.end(), {t + 1, t + 34, t + 36});
    for (size_t at : {size_t(es), size_t(bs)}) flips.insert(flips.end(), {at, at + 1, at + 2, at + 4, at + 9});
    for (size_t at : flips) {
        std::vector<unsigned char> b = good;
        b[at] ^= 0x5A;
        expect_survives(b, "flipped byte at " + std::to_string(at));
    }

    /* absurd counts, sizes and addresses */
    struct Absurd { const char *what; size_t at; int width; uint32_t value; };
    std::vector<Absurd> absurd = {
        {"entities start", 0x14, 4, 0xFFFFFFF0u}, {"entities end", 0x18, 4, 0xFFFFFFF0u},
        {"blocks start", 0x1C, 4, 0xFFFFFFF0u}, {"blocks size", 0x20, 4, 0x3FFFFFFFu},
        {"extras start", 0x24, 4, 0x7FFFFFF0u}, {"extras size", 0x28, 4, 0x3FFFFFFFu},
        {"first entity's size", es + 2, 2, 0xFFFF}, {"first entity's size", es + 2, 2, 3},
        {"first block entity's size", bs + 2, 2, 0xFFFF},
    };
    for (size_t t = 0; t < 5; ++t) {
        absurd.push_back({"table record count", 0x2C + 10 * t + 2, 2, 0xFFFF});
        absurd.push_back({"table record size", 0x2C + 10 * t, 2, 0xFFFF});
        absurd.push_back({"table record size", 0x2C + 10 * t, 2, 1});
        absurd.push_back({"table address", 0x2C + 10 * t + 6, 4, 0xFFFFFFF0u});
    }
    /* the length of the TEXT's string */
    static const unsigned char foo[] = {3, 0, 'F', 'O', 'O'};
    auto it = std::search(good.begin(), good.end(), foo, foo + 5);
    ASSERT_NE(it, good.end());
    absurd.push_back({"text length", size_t(it - good.begin()), 2, 0xFFFF});
    for (const Absurd &a : absurd) {
        std::vector<unsigned char> b = good;
        if (a.width == 2) put_rs(b, a.at, uint16_t(a.value)); else put_rl(b, a.at, a.value);
        expect_survives(b, std::string(a.what) + " set to " + std::to_string(a.value));
    }
}

/* Every length the file can be cut to and every byte flipped: each load
 * ends, in bounds, with a drawing or a kit error. */
TEST(DwgR12, EveryCutAndEveryFlippedByteLoadsSafely)
{
    std::vector<unsigned char> good;
    if (!slurp(r11_path(), good)) GTEST_SKIP() << "the R11 sample is missing under " << samples();
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<unsigned char> b(good.begin(), good.begin() + long(n));
        Drawing d;
        short err = load_dwg(b, d);
        ASSERT_TRUE(err == DWGKIT_E_NONE || err == DWGKIT_E_NOT_DXF) << "cut at " << n << ": " << err;
    }
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<unsigned char> b = good;
        b[at] ^= 0xFF;
        Drawing d;
        short err = load_dwg(b, d);
        ASSERT_TRUE(err == DWGKIT_E_NONE || err == DWGKIT_E_NOT_DXF || (at < 6 && err == DWGKIT_E_DWG))
            << "flipped byte at " << at << ": " << err;
    }
}

/* Once a fuzzed copy set every byte of the handle seed: the kit's made
 * handles had no room above it, and its entities none to be found by. */
TEST(DwgR12, TheHandleSeedCountsOnlyInADrawingWithHandles)
{
    std::vector<unsigned char> good;
    if (!slurp(r11_path(), good)) GTEST_SKIP() << "the R11 sample is missing under " << samples();
    struct Case { uint16_t handling; uint64_t seed; uint64_t above; const char *audit; };
    const Case cases[] = {
        {0, ~0ull, 0, nullptr},                    /* no handles: the seed means nothing */
        {1, 0x4000, 0x4000, nullptr},              /* made handles start above it */
        {1, ~0ull, 0, "the handle seed FFFFFFFFFFFFFFFF is out of range: it is not used"},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> b = good;
        put_rs(b, 0x4EC, c.handling);
        for (int i = 0; i < 8; ++i) b[0x4EE + size_t(i)] = uint8_t(c.seed >> (56 - 8 * i));
        Drawing d;
        ASSERT_EQ(load_dwg(b, d), DWGKIT_E_NONE);
        std::string a = audit_text(d);
        EXPECT_EQ(a.find("no handle is free"), std::string::npos) << a;
        if (c.audit) {
            EXPECT_NE(a.find(c.audit), std::string::npos) << a;
        }
        for (const Ent &e : d.ents) {
            if (e.flags & EF_DROPPED) continue;
            EXPECT_GT(e.handle, c.above) << d.names[e.name];
            EXPECT_NE(find_handle(d, e.handle), NO_LIST) << d.names[e.name];
        }
    }
}

/* ------------------------------------------------------------ hand-made images */

/* Writes a small image of a release: the file header, the header
 * variables, the entities, the LTYPE, LAYER and BLOCK tables and the block
 * entities, with the check sums and sentinels of AC1009. */
struct Image {
    std::string magic = "AC1009";
    std::vector<std::vector<unsigned char>> ents, block_ents;
    std::vector<std::string> ltypes = {"CONTINUOUS", "DASHED"};
    struct Lay { std::string name; int16_t colour; uint16_t ltype; };
    std::vector<Lay> layers = {{"0", 7, 0}, {"WALLS", -3, 1}};
    std::vector<std::string> blocks;   /* names; the block entities' first records are theirs, in order */
    uint16_t codepage = 0;             /* set: every header variable is written, the code page with them */

    bool r11() const { return magic == "AC1009"; }
    static void rs(std::vector<unsigned char> &b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
    static void rd(std::vector<unsigned char> &b, double v)
    {
        unsigned char q[8];
        std::memcpy(q, &v, 8);
        b.insert(b.end(), q, q + 8);
    }
    static void crc(std::vector<unsigned char> &b, size_t from)
    {
        rs(b, dwg::crc16(0xC0C1, b.data() + from, b.size() - from));
    }
    /* one entity record: its fields after the size, the size and check sum filled in */
    std::vector<unsigned char> rec(uint8_t type, uint8_t flag, uint16_t layer, uint16_t opts,
                                   const std::vector<unsigned char> &body) const
    {
        std::vector<unsigned char> b = {type, flag, 0, 0};
        rs(b, layer);
        rs(b, opts);
        b.insert(b.end(), body.begin(), body.end());
        size_t size = b.size() + (r11() ? 2 : 0);
        b[2] = uint8_t(size);
        b[3] = uint8_t(size >> 8);
        if (r11()) crc(b, 0);
        return b;
    }
    std::vector<unsigned char> build() const
    {
        size_t vars = codepage ? 0x6C0 : 0x200;
        std::vector<unsigned char> b(vars, 0);
        std::memcpy(b.data(), magic.data(), 6);
        b[0x0D] = 3;
        b[0x0F] = 5;
        b[0x11] = codepage ? 205 : 74;   /* 74: the header variables up to LUNITS and LUPREC */
        put_rs(b, 0x164, 2);
        put_rs(b, 0x166, 4);
        if (codepage) put_rs(b, 0x3F9, codepage);
        size_t tail = r11() ? 18 : 0;
        b.resize(vars + tail, 0);
        size_t es = b.size();
        for (const auto &e : ents) b.insert(b.end(), e.begin(), e.end());
        size_t ee = b.size();
        auto table = [&](int t, uint16_t size, uint16_t count, size_t addr) {
            size_t loc = 0x2C + 10 * size_t(t);
            put_rs(b, loc, size);
            put_rs(b, loc + 2, count);
            put_rl(b, loc + 6, uint32_t(addr));
        };
        auto record = [&](uint8_t flag, const std::string &name) {
            b.push_back(flag);
            std::string n = name;
            n.resize(32, '\0');
            b.insert(b.end(), n.begin(), n.end());
            if (r11()) rs(b, 0xFFFF);
        };
        b.resize(b.size() + 16, 0);
        size_t la = b.size();
        for (const std::string &n : ltypes) {
            size_t at = b.size();
            record(0, n);
            b.resize(b.size() + 48 + 2, 0);
            if (r11()) crc(b, at);
        }
        size_t head = 1 + 32 + (r11() ? 2 : 0), tail_crc = r11() ? 2 : 0;
        table(3, uint16_t(head + 48 + 2 + tail_crc), uint16_t(ltypes.size()), la);
        b.resize(b.size() + 16, 0);
        size_t ya = b.size();
        for (const Lay &l : layers) {
            size_t at = b.size();
            record(0, l.name);
            rs(b, uint16_t(l.colour));
            rs(b, l.ltype);
            if (r11()) crc(b, at);
        }
        table(1, uint16_t(head + 4 + tail_crc), uint16_t(layers.size()), ya);
        /* the block entities follow the tables; each block's offset is that of its BLOCK */
        std::vector<size_t> offsets;
        size_t off = 0;
        for (const auto &e : block_ents) {
            if (e[0] == 12) offsets.push_back(off);
            off += e.size();
        }
        b.resize(b.size() + 16, 0);
        size_t ba = b.size();
        for (size_t i = 0; i < blocks.size(); ++i) {
            size_t at = b.size();
            record(0, blocks[i]);
            uint32_t o = uint32_t(i < offsets.size() ? offsets[i] : 0) | 0x40000000u;
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(o >> (8 * k)));
            if (r11()) crc(b, at);
        }
        table(0, uint16_t(head + 4 + tail_crc), uint16_t(blocks.size()), ba);
        b.resize(b.size() + 16, 0);
        size_t bs = b.size();
        for (const auto &e : block_ents) b.insert(b.end(), e.begin(), e.end());
        put_rl(b, 0x14, uint32_t(es));
        put_rl(b, 0x18, uint32_t(ee));
        put_rl(b, 0x1C, uint32_t(bs));
        put_rl(b, 0x20, uint32_t(b.size() - bs) | 0x40000000u);
        put_rl(b, 0x24, uint32_t(b.size()));
        put_rl(b, 0x28, 0x80000000u);
        if (r11()) {
            std::vector<unsigned char> head(b.begin(), b.begin() + long(es - 18));
            uint16_t c = dwg::crc16(0xC0C1, head.data(), head.size());
            put_rs(b, es - 18, c);
        }
        return b;
    }
};

std::vector<unsigned char> doubles(std::initializer_list<double> v)
{
    std::vector<unsigned char> b;
    for (double x : v) Image::rd(b, x);
    return b;
}

std::vector<unsigned char> cat(std::vector<unsigned char> a, const std::vector<unsigned char> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DwgR12, CommonFieldsThatTheFlagsAnnounce)
{
    Image im;
    /* flags: colour, linetype, thickness, a handle, paper space.  The
     * fields follow in the file's order: paper space's extra byte (0),
     * colour 5, linetype 1, thickness 2.5, the handle's length and byte. */
    std::vector<unsigned char> body = {0, 5, 1, 0};
    Image::rd(body, 2.5);
    body.insert(body.end(), {1, 0x2A});
    body = cat(body, doubles({1, 2, 3, 4, 5, 6}));
    im.ents.push_back(im.rec(1, 1 | 2 | 8 | 32 | 64, 1, 0, body));
    std::vector<unsigned char> bytes = im.build();
    Drawing d;
    ASSERT_EQ(load_dwg(bytes, d), DWGKIT_E_NONE);
    EXPECT_TRUE(d.audit.empty()) << audit_text(d);
    EXPECT_TRUE(list_of(d, MODEL_LIST).empty());
    std::vector<Rec> p = list_of(d, PAPER_LIST);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "LINE");
    EXPECT_EQ(p[0].colour, 5);
    EXPECT_EQ(p[0].ltype, "DASHED");
    EXPECT_EQ(p[0].layer, "WALLS");
    EXPECT_DOUBLE_EQ(p[0].thickness, 2.5);
    EXPECT_DOUBLE_EQ(p[0].d.line.start[2], 3);
    EXPECT_DOUBLE_EQ(p[0].d.line.end[0], 4);
    EXPECT_EQ(d.ents[d.lists[PAPER_LIST][0]].handle, 0x2Au);
    /* the layer table: off is a negative colour, its linetype by index */
    uint32_t walls = NO_LIST;
    for (uint32_t i = 0; i < d.layers.size(); ++i)
        if (d.layers[i].name == "WALLS") walls = i;
    ASSERT_NE(walls, NO_LIST);
    EXPECT_EQ(d.layers[walls].colour, -3);
    EXPECT_EQ(d.ltypes[d.layers[walls].ltype].name, "DASHED");
}

TEST(DwgR12, ReleasesBeforeR10KeepTheirPointsFlat)
{
    /* AC1004: no check sums; a LINE's points are 2D and the elevation that
     * the flag announces gives their z, where R10 on stores 3D points */
    Image im;
    im.magic = "AC1004";
    im.ents.push_back(im.rec(1, 4, 0, 0, doubles({7, 1, 2, 3, 4})));
    im.ents.push_back(im.rec(3, 0, 1, 0, doubles({5, 6, 1.5})));
    Drawing d;
    ASSERT_EQ(load_dwg(im.build(), d), DWGKIT_E_NONE);
    EXPECT_TRUE(d.audit.empty()) << audit_text(d);
    std::vector<Rec> m = list_of(d, MODEL_LIST);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_DOUBLE_EQ(m[0].d.line.start[0], 1);
    EXPECT_DOUBLE_EQ(m[0].d.line.start[2], 7);
    EXPECT_DOUBLE_EQ(m[0].d.line.end[1], 4);
    EXPECT_DOUBLE_EQ(m[0].d.line.end[2], 7);
    EXPECT_DOUBLE_EQ(m[1].d.circle.radius, 1.5);
    /* its table records have no word of use after the name */
    EXPECT_EQ(m[1].layer, "WALLS");
    EXPECT_EQ(d.layers[d.ents[d.lists[MODEL_LIST][1]].layer].colour, -3);
    EXPECT_STREQ(d.header.version, "AC1004");
    EXPECT_EQ(d.header.luprec, 4);
}

TEST(DwgR12, BlocksPolylinesAndFaces)
{
    Image im;
    im.blocks = {"DOOR", "*U"};
    std::vector<unsigned char> door_name = {4, 0, 'D', 'O', 'O', 'R'};
    im.block_ents.push_back(im.rec(12, 0, 0, 4, cat(doubles({1, 2}), door_name)));
    im.block_ents.push_back(im.rec(2, 0, 0, 0, doubles({0, 0, 0})));
    im.block_ents.push_back(im.rec(13, 0, 0, 0, {}));
    im.block_ents.push_back(im.rec(12, 0, 0, 4, cat(doubles({0, 0}), {2, 0, '*', 'U'})));
    im.block_ents.push_back(im.rec(13, 0, 0, 0, {}));
    /* INSERT of block 1 at (3, 4) scaled 2 in x; then one of block 9, which is not there */
    im.ents.push_back(im.rec(14, 0, 0, 1, cat({1, 0}, doubles({3, 4, 2}))));
    im.ents.push_back(im.rec(14, 0, 0, 0, cat({9, 0}, doubles({0, 0}))));
    /* a polyface mesh: flag 64 with 1 vertex and 1 face, a coordinate
     * vertex at elevation 5 and a face record without a point */
    std::vector<unsigned char> pl = {64};
    Image::rs(pl, 1);
    Image::rs(pl, 1);
    im.ents.push_back(im.rec(19, 4 | 128, 0, 1 | 16 | 32, cat(doubles({5}), pl)));
    im.ents.push_back(im.rec(20, 4, 0, 8, cat(doubles({5, 1, 2}), {192})));
    std::vector<unsigned char> face = {128};
    Image::rs(face, 1);
    Image::rs(face, 0xFFFF);   /* -1: an invisible edge back to vertex 1 */
    im.ents.push_back(im.rec(20, 0, 0, 0x4000 | 8 | 32 | 64, face));
    std::vector<unsigned char> seq;
    seq.resize(4, 0);
    im.ents.push_back(im.rec(17, 0, 0, 0, seq));
    /* a deleted LINE, then one of a type that does not exist */
    im.ents.push_back(im.rec(1 | 0x80, 0, 0, 0, doubles({0, 0, 0, 1, 1, 1})));
    im.ents.push_back(im.rec(30, 0, 0, 0, {}));
    Drawing d;
    ASSERT_EQ(load_dwg(im.build(), d), DWGKIT_E_NONE);
    std::string a = audit_text(d);
    EXPECT_NE(a.find("names block 9, which is not in the block table: it is left out"), std::string::npos) << a;
    EXPECT_NE(a.find("of type 30, which is not known"), std::string::npos) << a;

    uint32_t door = list_of_block(d, "DOOR"), anon = list_of_block(d, "*U1");
    ASSERT_NE(door, NO_LIST);
    ASSERT_NE(anon, NO_LIST) << "an anonymous block takes its table index into its name";
    std::vector<Rec> dr = list_of(d, door);
    ASSERT_EQ(dr.size(), 3u);
    EXPECT_DOUBLE_EQ(dr[0].d.block.base[1], 2);
    EXPECT_EQ(dr[1].name, "POINT");

    std::vector<Rec> m = list_of(d, MODEL_LIST);
    ASSERT_EQ(m.size(), 5u);   /* INSERT, POLYLINE, two VERTEX, SEQEND */
    EXPECT_EQ(m[0].block, "*U1");
    EXPECT_DOUBLE_EQ(m[0].d.insert.scale[0], 2);
    EXPECT_DOUBLE_EQ(m[0].d.insert.scale[1], 1);
    EXPECT_EQ(m[1].d.polyline.flags, DWGKIT_POLY_POLYFACE);
    EXPECT_EQ(m[1].d.polyline.vertex_count, 1);
    EXPECT_EQ(m[1].d.polyline.face_count, 1);
    EXPECT_DOUBLE_EQ(m[2].d.vertex.point[2], 5);
    EXPECT_EQ(m[3].d.vertex.flags, DWGKIT_VERTEX_FACE);
    EXPECT_EQ(m[3].d.vertex.face_count, 2);
    EXPECT_EQ(m[3].d.vertex.face[1], -1);
    EXPECT_EQ(m[4].name, "SEQEND");
}

TEST(DwgR12, TextsAndNamesGoThroughTheDrawingsCodePage)
{
    /* ANSI_1251: its 0xC0 (a Cyrillic letter) has no Windows-1252 byte */
    Image im;
    im.codepage = 29;
    im.layers[1].name = "W\xC0";
    std::vector<unsigned char> body = doubles({1, 2, 0.5});
    body.insert(body.end(), {2, 0, 0xC0, 'b'});
    im.ents.push_back(im.rec(7, 0, 1, 0, body));
    Drawing d;
    ASSERT_EQ(load_dwg(im.build(), d), DWGKIT_E_NONE);
    EXPECT_TRUE(d.audit.empty()) << audit_text(d);
    EXPECT_STREQ(d.header.codepage, "ANSI_1251");
    std::vector<Rec> m = list_of(d, MODEL_LIST);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_STREQ(m[0].d.text.text, "?b");
    EXPECT_EQ(m[0].layer, "W?");
    EXPECT_DOUBLE_EQ(m[0].d.text.height, 0.5);
    expect_points(m[0].d.text.alignment, m[0].d.text.insertion, 3, "alignment of a left-aligned text");
}

TEST(DwgR12, DamagedRecordsAreLeftOutWithTheirOffset)
{
    struct Case {
        const char *what;
        int kind;            /* 0 a layer out of the table, 1 a bad check sum, 2 a size too small,
                                3 a handle longer than eight bytes, 4 a record cut by the section's end */
        size_t kept;         /* LINEs that stay in model space */
        const char *audit;
    };
    const Case cases[] = {
        {"layer out of the table", 0, 2, "names layer 7, which is not in the layer table: it goes on layer 0"},
        {"check sum", 1, 2, "its check sum does not match"},
        {"size too small", 2, 1, "that does not fit the entities section: the rest of the section is not read"},
        {"handle too long", 3, 1, "is damaged: it is left out"},
        {"cut record", 4, 1, "that does not fit the entities section"},
    };
    for (const Case &c : cases) {
        Image im;
        std::vector<unsigned char> line = doubles({0, 0, 0, 1, 1, 1});
        im.ents.push_back(im.rec(1, 0, 0, 0, line));
        std::vector<unsigned char> second = im.rec(1, 0, 0, 0, line);
        if (c.kind == 0) second = im.rec(1, 0, 7, 0, line);
        if (c.kind == 1) second[10] ^= 1;
        if (c.kind == 2) { second[2] = 3; second[3] = 0; }
        if (c.kind == 3) second = im.rec(1, 32, 0, 0, cat({9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, line));
        if (c.kind == 4) second[3] = 1;   /* 256 bytes more than there are */
        im.ents.push_back(second);
        im.ents.push_back(im.rec(1, 0, 0, 0, line));
        Drawing d;
        ASSERT_EQ(load_dwg(im.build(), d), DWGKIT_E_NONE) << c.what;
        size_t expect = c.kind == 2 || c.kind == 4 ? c.kept : c.kept + 1;
        EXPECT_EQ(list_of(d, MODEL_LIST).size(), expect) << c.what;
        std::string a = audit_text(d);
        EXPECT_NE(a.find(c.audit), std::string::npos) << c.what << ":\n" << a;
    }
}

TEST(DwgR12, ReleasesAndHeadersThatCannotBeRead)
{
    struct Case { std::string bytes; short error; };
    std::string small(0x40, '\0');
    const Case cases[] = {
        {"AC1.40" + std::string(0x200, '\0'), DWGKIT_E_DWG},   /* before record sizes and tables */
        {"AC1.2" + std::string(0x200, '\0'), DWGKIT_E_DWG},
        {"AC1012" + std::string(0x200, '\0'), DWGKIT_E_DWG},   /* R13: not this reader's */
        {"XY1009" + std::string(0x200, '\0'), DWGKIT_E_NOT_DXF},
        {"AC1009" + small, DWGKIT_E_NOT_DXF},                 /* cut inside the file header */
        {"AC1009" + std::string(0x200, '\0'), DWGKIT_E_NOT_DXF}, /* no section anywhere */
    };
    for (const Case &c : cases) {
        Drawing d;
        EXPECT_EQ(dwg::read_dwg_r12(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), d),
                  c.error)
            << c.bytes.substr(0, 6);
    }
}

} // namespace
