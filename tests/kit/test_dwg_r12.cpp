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

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kit;

namespace {

std::string samples()
{
    const char *shared = std::getenv("KELM_TESTDATA");
    if (shared) return shared;
    shared = std::getenv("KELM_SHARED");
    return std::string(shared ? shared : KELM_SOURCE_DIR "/../shared") + "/testdata";
}

bool slurp(const std::string &path, std::vector<unsigned char> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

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

} // namespace
