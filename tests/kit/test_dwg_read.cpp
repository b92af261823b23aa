/* Tests of the DWG reader as the kit's operations see it (kit/dwg_read.cpp,
 * kit/dwg_tables.cpp, the tie-in in kit/dwgkit.cpp).
 *
 * What they hunt: entities placed in the wrong list or order (a block's
 * entities in model space, VERTEX entities away from their POLYLINE, an
 * LWPOLYLINE not presented as the DXF reader presents it), layers,
 * linetypes and blocks that differ from the DXF of the same drawing,
 * references not tied to their blocks, handles the kit makes that clash
 * with the file's, and damaged files that crash, hang or come back as
 * success with nothing read.  Expected values are the DXF twins of the
 * sample drawings read by the kit's DXF reader; the twins of one name in
 * another release stand in where a release has none of its own.
 */
#include "dwg_internal.h"
#include "dwg_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using dwg_samples::samples;
using dwg_samples::slurp;
using dwg_samples::have;

class DwgRead : public ::testing::Test {
protected:
    DWGKIT_DRAWING *table = nullptr;
    void SetUp() override
    {
        dwgkit_close();
        ASSERT_EQ(dwgkit_init(16, 0, 0, 0, 0, &table, "", 0), 1);
        dwgkit_install_dxf_reader();
        dwgkit_install_dwg_reader();
    }
    void TearDown() override { dwgkit_close(); }
};

/* ------------------------------------------------------------ the kit's view */

/* One record of a drawing as text, its numbers apart so that they compare
 * with a tolerance. */
struct Rec {
    std::string text;           /* the record with each number as '#' */
    std::vector<double> nums;
};

/* A block name without the number a writer gives anonymous blocks
 * ("*D12" is "*D"): writers number them each their own way. */
std::string block_key(const char *name)
{
    std::string s(name);
    if (!s.empty() && s[0] == '*')
        while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.pop_back();
    return s;
}

struct View {
    short dr = 0;
    std::vector<Rec> recs;
    std::vector<std::string> audit;
    double poly_width[2] = {0, 0};   /* of the last POLYLINE */
    Rec cur;
    void text(const std::string &s) { cur.text += s; }
    void num(double v) { cur.text += '#'; cur.nums.push_back(v); }
    void pt(const double *p) { num(p[0]); num(p[1]); num(p[2]); }
    void end()
    {
        recs.push_back(cur);
        cur = Rec();
    }
    std::string layer(uint64_t h)
    {
        DWGKIT_LAYER l;
        return dwgkit_layer_at(dr, h, &l) ? l.name : "?";
    }
    std::string ltype(uint64_t h)
    {
        DWGKIT_LINETYPE l;
        return dwgkit_linetype_at(dr, h, &l) ? l.name : "?";
    }
    std::string block(uint64_t h)
    {
        DWGKIT_BLOCK_RECORD b;
        return dwgkit_block_at(dr, h, &b) ? block_key(b.name) : "(none)";
    }
};

View *g_view;
int keep_audit(const char *line)
{
    g_view->audit.push_back(line);
    return 1;
}

/* What the kit gives of one entity; skip_fit leaves out what a spline's
 * long data holds beyond its fit points. */
void entity(View &v, const DWGKIT_ENTITY_HEADER &h, const DWGKIT_ENTITY_DATA &d, bool skip_spline)
{
    v.text(std::string(h.name) + " layer=" + v.layer(h.layer) + " colour=" + std::to_string(h.colour) +
           " ltype=" + v.ltype(h.linetype) + ((h.flags & DWGKIT_FROM_LWPOLYLINE) ? " lw" : ""));
    v.text(" x=");
    v.pt(h.extrusion);
    v.text(" t=");
    v.num(h.thickness);
    switch (h.type) {
    case DWGKIT_LINE: case DWGKIT_LINE3D: v.pt(d.line.start); v.pt(d.line.end); break;
    case DWGKIT_POINT: v.pt(d.point.point); break;
    case DWGKIT_CIRCLE: v.pt(d.circle.centre); v.num(d.circle.radius); break;
    case DWGKIT_ARC:
        v.pt(d.circle.centre); v.num(d.circle.radius); v.num(d.circle.start_angle); v.num(d.circle.end_angle);
        break;
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        for (int k = 0; k < 4; ++k) v.pt(d.face.corner[k]);
        v.text(" e=" + std::to_string(d.face.edge_flags));
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        v.pt(d.text.insertion); v.pt(d.text.alignment); v.num(d.text.height); v.num(d.text.rotation);
        v.num(d.text.oblique); v.num(d.text.width_factor);
        v.text(" j=" + std::to_string(d.text.hjust) + "/" + std::to_string(d.text.vjust) + " text=" + d.text.text);
        if (h.type != DWGKIT_TEXT) v.text(" tag=" + std::string(d.text.tag) + " f=" + std::to_string(d.text.attr_flags));
        break;
    case DWGKIT_SPLINE: {
        const DWGKIT_SPLINE_DATA &s = d.spline;
        v.text(" degree=" + std::to_string(s.degree) + " fit=" + std::to_string(s.fit_count));
        if (skip_spline) break;
        v.text(" flags=" + std::to_string(s.flags) + " knots=" + std::to_string(s.knot_count) +
               " control=" + std::to_string(s.control_count));
        DWGKIT_STREAM st;
        if (dwgkit_open_long_data(v.dr, s.long_data, &st)) {
            double x, p[3];
            if (s.control_count) {
                for (int32_t i = 0; i < s.knot_count && dwgkit_read_double(&st, &x); ++i) v.num(x);
                for (int32_t i = 0; i < s.control_count && dwgkit_read_point(&st, p); ++i) {
                    v.pt(p);
                    if ((s.flags & DWGKIT_SPLINE_RATIONAL) && dwgkit_read_double(&st, &x)) v.num(x);
                }
            } else {
                for (int32_t i = 0; i < s.fit_count && dwgkit_read_point(&st, p); ++i) v.pt(p);
            }
            dwgkit_close_long_data(&st);
        }
        break;
    }
    case DWGKIT_INSERT:
        v.text(" block=" + v.block(d.insert.block));
        v.pt(d.insert.insertion); v.pt(d.insert.scale); v.num(d.insert.rotation);
        v.num(d.insert.column_spacing); v.num(d.insert.row_spacing);
        v.text(" grid=" + std::to_string(d.insert.column_count) + "x" + std::to_string(d.insert.row_count) +
               " attribs=" + std::to_string(d.insert.has_attribs));
        break;
    case DWGKIT_POLYLINE:
        v.text(" flags=" + std::to_string(d.polyline.flags) + " vertices=" + std::to_string(d.polyline.vertices) +
               " mn=" + std::to_string(d.polyline.vertex_count) + "," + std::to_string(d.polyline.face_count));
        v.num(d.polyline.elevation); v.num(d.polyline.start_width); v.num(d.polyline.end_width);
        v.poly_width[0] = d.polyline.start_width;
        v.poly_width[1] = d.polyline.end_width;
        break;
    case DWGKIT_VERTEX: {
        /* A DXF leaves out the widths of a vertex that its POLYLINE's
         * default widths give; the DWG keeps them: both are that width. */
        double sw = d.vertex.start_width, ew = d.vertex.end_width;
        if (sw == 0) sw = v.poly_width[0];
        if (ew == 0) ew = v.poly_width[1];
        v.pt(d.vertex.point); v.num(d.vertex.bulge); v.num(sw); v.num(ew);
        v.text(" flags=" + std::to_string(d.vertex.flags) + " faces=");
        for (int k = 0; k < d.vertex.face_count; ++k) v.text(std::to_string(d.vertex.face[k]) + ",");
        break;
    }
    case DWGKIT_DIMENSION: {
        std::string text = d.dimension.text;
        /* a text of blanks alone: the DXF twins give it empty */
        if (text.find_first_not_of(' ') == std::string::npos) text.clear();
        v.text(" block=" + v.block(d.dimension.block) + " flags=" + std::to_string(d.dimension.flags) + " text=" + text);
        v.pt(d.dimension.def_point); v.pt(d.dimension.point_a); v.pt(d.dimension.point_b);
        v.pt(d.dimension.point_c); v.num(d.dimension.rotation);
        break;
    }
    case DWGKIT_BLOCK:
        v.text(" name=" + block_key(d.block.name) + " flags=" + std::to_string(d.block.flags));
        v.pt(d.block.base);
        break;
    default:
        break;
    }
}

/* The kit's view of the drawing loaded as dr: its tables, then every list. */
View view(short dr, bool skip_spline)
{
    View v;
    v.dr = dr;
    DWGKIT_LINETYPE lt;
    dwgkit_rewind_linetypes(dr);
    while (dwgkit_next_linetype(dr, &lt)) {
        v.text(std::string("LTYPE ") + lt.name + " synthetic=" + std::to_string(lt.synthetic));
        v.end();
    }
    DWGKIT_LAYER la;
    dwgkit_rewind_layers(dr);
    while (dwgkit_next_layer(dr, &la)) {
        v.text(std::string("LAYER ") + la.name + " colour=" + std::to_string(la.colour) + " ltype=" +
               v.ltype(la.linetype) + " flags=" + std::to_string(la.flags) + " synthetic=" + std::to_string(la.synthetic));
        v.end();
    }
    std::vector<DWGKIT_BLOCK_RECORD> blocks;
    DWGKIT_BLOCK_RECORD b;
    dwgkit_rewind_blocks(dr);
    while (dwgkit_next_block(dr, &b)) {
        blocks.push_back(b);
        v.text("BLOCK " + block_key(b.name) + " flags=" + std::to_string(b.flags) + " entities=" +
               std::to_string(b.entity_count) + " not_symbol=" + std::to_string(b.not_symbol));
        v.pt(b.base);
        v.end();
    }
    std::vector<std::pair<std::string, uint64_t>> lists;
    DWGKIT_DRAWING *t = nullptr;
    dwgkit_init(16, 0, 0, 0, 0, &t, "", 0);
    lists.push_back({"MODEL", t[dr].model_space});
    lists.push_back({"PAPER", t[dr].paper_space});
    for (const DWGKIT_BLOCK_RECORD &r : blocks) lists.push_back({"BLOCK " + block_key(r.name), r.handle});
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    for (auto &l : lists) {
        DWGKIT_CURSOR c;
        if (!dwgkit_entity_list(dr, l.second, &c)) continue;
        v.text("LIST " + l.first + " " + std::to_string(dwgkit_entity_count(dr, l.second)));
        v.end();
        while (dwgkit_next_entity(&c, &h, &d)) {
            v.text(l.first + ": ");
            entity(v, h, d, skip_spline);
            v.end();
        }
    }
    g_view = &v;
    dwgkit_audit(dr, 1, 1, keep_audit);
    g_view = nullptr;
    return v;
}

bool near(double a, double b)
{
    double m = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= 1e-9 * m;
}

/* The first records where two views differ, as text ("" when they agree). */
std::string differ(const View &a, const View &b)
{
    std::string out;
    int shown = 0;
    size_t n = std::max(a.recs.size(), b.recs.size());
    for (size_t i = 0; i < n && shown < 6; ++i) {
        const Rec *x = i < a.recs.size() ? &a.recs[i] : nullptr;
        const Rec *y = i < b.recs.size() ? &b.recs[i] : nullptr;
        bool same = x && y && x->text == y->text && x->nums.size() == y->nums.size();
        for (size_t k = 0; same && k < x->nums.size(); ++k) same = near(x->nums[k], y->nums[k]);
        if (same) continue;
        auto show = [](const Rec *r) {
            if (!r) return std::string("(none)");
            std::string s = r->text + " [";
            for (double v : r->nums) { char buf[32]; std::snprintf(buf, sizeof buf, "%.12g ", v); s += buf; }
            return s + "]";
        };
        out += "  dwg: " + show(x) + "\n  dxf: " + show(y) + "\n";
        ++shown;
    }
    return out;
}

/* ------------------------------------------------------------ twins */

struct Twin {
    const char *dwg, *dxf;
    bool fit_splines;   /* the DWG keeps fit splines by their fit points alone, the DXF adds their control points */
};

/* The DWGs of the releases read, each with its DXF twin (the twin of one
 * name in another release where a release has none).  Not here, because
 * the twin holds another drawing: example_r13 and example_r14 (newer
 * entities downsaved, other blocks), ldwg_2018_Leader (a layer the DWG
 * lacks), 2013_gh109_1 (its custom entities are proxies in the DXF),
 * 2018_LiveSection1 (the section object's colour). */
const Twin TWINS[] = {
    {"ldwg_2000_entities-2d.dwg", "ldwg_2000_entities-2d.dxf", false},
    {"ldwg_2000_entities-3d.dwg", "ldwg_2000_entities-3d.dxf", false},
    {"ldwg_2000_Leader.dwg", "ldwg_2000_Leader.dxf", false},
    {"ldwg_2000_PolyLine2D.dwg", "ldwg_2000_PolyLine2D.dxf", false},
    {"ldwg_2000_PolyLine3D.dwg", "ldwg_2000_PolyLine3D.dxf", false},
    {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf", true},
    {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf", true},
    {"ldwg_sample_2000.dwg", "ldwg_sample_2000.dxf", false},
    {"ldwg_2004_Leader.dwg", "ldwg_2004_Leader.dxf", false},
    {"ldwg_2004_Surface.dwg", "ldwg_2004_Surface.dxf", false},
    {"ldwg_example_2004.dwg", "ldwg_example_2004.dxf", true},
    {"ldwg_2007_Arc.dwg", "ldwg_2007_Arc.dxf", false},
    {"ldwg_2007_ConstructionLine.dwg", "ldwg_2007_ConstructionLine.dxf", false},
    {"ldwg_2007_Donut.dwg", "ldwg_2007_Donut.dxf", false},
    {"ldwg_2007_Ellipse.dwg", "ldwg_2007_Ellipse.dxf", false},
    {"ldwg_2007_Helix.dwg", "ldwg_2007_Helix.dxf", false},
    {"ldwg_2007_Leader.dwg", "ldwg_2007_Leader.dxf", false},
    {"ldwg_2007_Line.dwg", "ldwg_2007_Line.dxf", false},
    {"ldwg_2007_Polygon.dwg", "ldwg_2007_Polygon.dxf", false},
    {"ldwg_2007_Polyline.dwg", "ldwg_2007_Polyline.dxf", false},
    {"ldwg_2007_RAY.dwg", "ldwg_2007_RAY.dxf", false},
    {"ldwg_2007_Text.dwg", "ldwg_2007_Text.dxf", false},
    {"ldwg_2007_circle.dwg", "ldwg_2007_circle.dxf", false},
    {"ldwg_2007_PolyLine3D.dwg", "ldwg_2000_PolyLine3D.dxf", false},
    {"ldwg_example_2007.dwg", "ldwg_example_2007.dxf", true},
    {"ldwg_2010_Leader.dwg", "ldwg_2010_Leader.dxf", false},
    {"ldwg_2010_gh209_1.dwg", "ldwg_2010_gh209_1.dxf", false},
    {"ldwg_example_2010.dwg", "ldwg_example_2010.dxf", true},
    {"ldwg_2013_Leader.dwg", "ldwg_2013_Leader.dxf", false},
    {"ldwg_example_2013.dwg", "ldwg_example_2013.dxf", true},
    {"ldwg_example_2018.dwg", "ldwg_example_2018.dxf", true},
    {"ldwg_sample_2018.dwg", "ldwg_sample_2018.dxf", false},
};

short load(const std::string &path)
{
    std::vector<unsigned char> bytes;
    if (!slurp(path, bytes)) return 0;
    return dwgkit_load_memory(bytes.data(), bytes.size());
}

TEST_F(DwgRead, DrawingsAgreeWithTheirDxfTwins)
{
    if (!have(samples() + "/dwg/ldwg_example_2000.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    for (const Twin &t : TWINS) {
        SCOPED_TRACE(t.dwg);
        std::string dxf = samples() + "/dxf/" + t.dxf;
        if (!have(dxf)) continue;   /* twins only in the source repository */
        short a = load(samples() + "/dwg/" + t.dwg);
        ASSERT_GT(a, 0) << dwgkit_error_text(dwgkit_last_error());
        EXPECT_EQ(table[a].binary, 0);
        short b = load(dxf);
        ASSERT_GT(b, 0);
        View va = view(a, t.fit_splines), vb = view(b, t.fit_splines);
        EXPECT_EQ(differ(va, vb), "");
        for (const std::string &l : va.audit) ADD_FAILURE() << "audit: " << l;
        dwgkit_unload(a);
        dwgkit_unload(b);
    }
}

/* The R13 and R14 examples hold other entities than their twins, but the
 * same layers and linetypes: names, colours (off as negative), flags and
 * linetypes of R13/R14 table entries. */
TEST_F(DwgRead, R13AndR14TablesAgreeWithTheirTwins)
{
    if (!have(samples() + "/dwg/ldwg_example_r13.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    for (const char *n : {"ldwg_example_r13", "ldwg_example_r14"}) {
        SCOPED_TRACE(n);
        std::string dxf = samples() + "/dxf/" + n + ".dxf";
        if (!have(dxf)) continue;
        short a = load(samples() + "/dwg/" + n + ".dwg");
        ASSERT_GT(a, 0) << dwgkit_error_text(dwgkit_last_error());
        short b = load(dxf);
        ASSERT_GT(b, 0);
        auto tables = [](const View &v) {
            View t;
            for (const Rec &r : v.recs)
                if (r.text.rfind("LAYER ", 0) == 0 || r.text.rfind("LTYPE ", 0) == 0) t.recs.push_back(r);
            return t;
        };
        View ta = tables(view(a, true)), tb = tables(view(b, true));
        EXPECT_GT(ta.recs.size(), 5u);
        EXPECT_EQ(differ(ta, tb), "");
        dwgkit_unload(a);
        dwgkit_unload(b);
    }
}

/* Drawings of one entity saved in each release: each the same as the twin
 * of its name (the 2007 twins cover every name the other releases lack). */
TEST_F(DwgRead, SingleEntityDrawingsAgreeAcrossReleases)
{
    if (!have(samples() + "/dwg/ldwg_2000_Line.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    const char *names[] = {"Arc", "circle", "Ellipse", "Line", "Text", "Polyline"};
    const char *releases[] = {"2000", "2004", "2007", "2010", "2013", "2018"};
    for (const char *n : names) {
        std::string twin = samples() + "/dxf/ldwg_2007_" + n + ".dxf";
        if (!have(twin)) continue;
        short b = load(twin);
        ASSERT_GT(b, 0) << twin;
        View vb = view(b, true);
        for (const char *r : releases) {
            std::string dwg = samples() + "/dwg/ldwg_" + r + "_" + n + ".dwg";
            SCOPED_TRACE(dwg);
            if (!have(dwg)) continue;
            short a = load(dwg);
            ASSERT_GT(a, 0) << dwgkit_error_text(dwgkit_last_error());
            View va = view(a, true);
            /* The model space is the drawing; tables differ by release. */
            auto model = [](const View &v) {
                View m;
                for (const Rec &rec : v.recs)
                    if (rec.text.rfind("MODEL: ", 0) == 0 || rec.text.rfind("LIST MODEL", 0) == 0) m.recs.push_back(rec);
                return m;
            };
            EXPECT_EQ(differ(model(va), model(vb)), "");
            dwgkit_unload(a);
        }
        dwgkit_unload(b);
    }
}

/* Every DWG of the releases read loads; the kit's own handles stay clear of
 * the file's; references find their blocks. */
TEST_F(DwgRead, EverySampleLoads)
{
    if (!have(samples() + "/dwg/ldwg_example_2000.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    const char *list[] = {"ldwg_example_r13.dwg", "ldwg_example_r14.dwg", "ldwg_example_2000.dwg", "ldwg_2000_TS1.dwg",
                          "ldwg_example_2004.dwg", "ldwg_2004_Surface.dwg", "ldwg_example_2007.dwg",
                          "ldwg_2007_Leader.dwg", "ldwg_example_2010.dwg",
                          "ldwg_2013_gh109_1.dwg", "ldwg_example_2013.dwg", "ldwg_2018_LiveSection1.dwg",
                          "ldwg_example_2018.dwg"};
    size_t all_refs = 0;
    for (const char *f : list) {
        SCOPED_TRACE(f);
        short dr = load(samples() + "/dwg/" + f);
        ASSERT_GT(dr, 0) << dwgkit_error_text(dwgkit_last_error());
        std::set<uint64_t> seen;
        size_t refs = 0;
        DWGKIT_BLOCK_RECORD b;
        std::vector<uint64_t> lists = {table[dr].model_space, table[dr].paper_space};
        dwgkit_rewind_blocks(dr);
        while (dwgkit_next_block(dr, &b)) lists.push_back(b.handle);
        static DWGKIT_ENTITY_HEADER h;
        static DWGKIT_ENTITY_DATA d;
        for (uint64_t l : lists) {
            DWGKIT_CURSOR c;
            ASSERT_TRUE(dwgkit_entity_list(dr, l, &c));
            bool open_poly = false;
            while (dwgkit_next_entity(&c, &h, &d)) {
                EXPECT_TRUE(seen.insert(h.handle).second) << "handle " << std::hex << h.handle << " twice";
                if (h.type == DWGKIT_INSERT && d.insert.block) {
                    EXPECT_TRUE(dwgkit_block_at(dr, d.insert.block, &b)) << std::hex << h.handle;
                    ++refs;
                }
                /* a VERTEX follows its POLYLINE or another VERTEX, never anything else */
                if (h.type == DWGKIT_VERTEX) {
                    EXPECT_TRUE(open_poly) << std::hex << h.handle;
                }
                if (h.type == DWGKIT_POLYLINE) open_poly = true;
                else if (h.type != DWGKIT_VERTEX) open_poly = false;
            }
        }
        EXPECT_GT(seen.size(), 0u);
        all_refs += refs;
        dwgkit_unload(dr);
    }
    EXPECT_GT(all_refs, 20u);
}

/* The small drawing kept in the repository: one real check without the
 * shared samples. */
TEST_F(DwgRead, RepositoryDrawingAgreesWithItsTwin)
{
    short a = load(KELM_TEST_DATA "/kit/entities-2d_r2000.dwg");
    ASSERT_GT(a, 0) << dwgkit_error_text(dwgkit_last_error());
    short b = load(KELM_TEST_DATA "/kit/entities-2d_r2000.dxf");
    ASSERT_GT(b, 0);
    View va = view(a, false), vb = view(b, false);
    EXPECT_EQ(differ(va, vb), "");
    EXPECT_TRUE(va.audit.empty());
    /* The LWPOLYLINE comes as the DXF reader gives it: a POLYLINE, its
     * VERTEX entities and a SEQEND, each marked. */
    size_t lw = 0;
    for (const Rec &r : va.recs)
        if (r.text.find(" lw x=") != std::string::npos) ++lw;
    EXPECT_EQ(lw, 5u);   /* POLYLINE, 3 VERTEX, SEQEND */
    /* The kit's handles (SEQEND, VERTEX of the LWPOLYLINE) lie above every
     * handle of the file: above the seed. */
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    DWGKIT_CURSOR c;
    ASSERT_TRUE(dwgkit_entity_list(a, table[a].model_space, &c));
    uint64_t top_file = 0, low_made = ~0ull;
    while (dwgkit_next_entity(&c, &h, &d)) {
        if ((h.flags & DWGKIT_FROM_LWPOLYLINE) && h.type != DWGKIT_POLYLINE) low_made = std::min(low_made, h.handle);
        else top_file = std::max(top_file, h.handle);
    }
    EXPECT_GT(low_made, top_file);
}

/* ------------------------------------------------------------ damage */

/* Loads damaged bytes: the kit refuses them as no drawing, or reads what
 * it can (then every entity list walks to its end). */
void load_damaged(const std::vector<unsigned char> &bytes, const std::string &what)
{
    SCOPED_TRACE(what);
    short dr = dwgkit_load_memory(bytes.data(), bytes.size());
    if (dr > 0) {
        DWGKIT_CURSOR c;
        DWGKIT_DRAWING *t = nullptr;
        dwgkit_init(16, 0, 0, 0, 0, &t, "", 0);
        static DWGKIT_ENTITY_HEADER h;
        static DWGKIT_ENTITY_DATA d;
        if (dwgkit_entity_list(dr, t[dr].model_space, &c))
            while (dwgkit_next_entity(&c, &h, &d)) {}
        dwgkit_unload(dr);
    } else {
        short e = dwgkit_last_error();
        EXPECT_TRUE(e == DWGKIT_E_NOT_DXF || e == DWGKIT_E_MEMORY) << e;
    }
}

/* Cut short at many places, bytes flipped and runs set to 0xFF (every
 * count read there absurdly high) all over each sample: a refusal or a
 * drawing with audit lines, never a crash (run it under the sanitizers),
 * a hang or a read beyond the bytes. */
TEST_F(DwgRead, DamagedDrawingsFailCleanly)
{
    std::vector<std::string> files = {KELM_TEST_DATA "/kit/entities-2d_r2000.dwg"};
    for (const char *f : {"ldwg_example_r13.dwg", "ldwg_example_r14.dwg", "ldwg_2004_Leader.dwg", "ldwg_2010_gh209_1.dwg",
                          "ldwg_2013_Line.dwg", "ldwg_sample_2018.dwg"})
        if (have(samples() + "/dwg/" + f)) files.push_back(samples() + "/dwg/" + f);
    for (const std::string &path : files) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(slurp(path, bytes)) << path;
        const size_t n = bytes.size();
        const size_t steps = 48;
        for (size_t k = 0; k < steps; ++k) {
            size_t at = n * k / steps;
            std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + (long)at);
            load_damaged(cut, path + " cut at " + std::to_string(at));
            std::vector<unsigned char> flip = bytes;
            for (size_t j = at; j < std::min(n, at + 16); ++j) flip[j] ^= 0x5A;
            load_damaged(flip, path + " flipped at " + std::to_string(at));
            std::vector<unsigned char> high = bytes;
            for (size_t j = at; j < std::min(n, at + 8); ++j) high[j] = 0xFF;
            load_damaged(high, path + " counts high at " + std::to_string(at));
        }
        /* the file header and the section locators, byte by byte */
        for (size_t at = 0; at < std::min<size_t>(n, 0x100); at += 3) {
            std::vector<unsigned char> flip = bytes;
            flip[at] ^= 0xFF;
            load_damaged(flip, path + " header byte " + std::to_string(at));
        }
    }
}

/* ------------------------------------------------------------ links */

/* The main entities of model space, by handle, and the audit lines. */
std::vector<uint64_t> model_handles(short dr, const DWGKIT_DRAWING *t)
{
    std::vector<uint64_t> out;
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    DWGKIT_CURSOR c;
    if (!dwgkit_entity_list(dr, t[dr].model_space, &c)) return out;
    while (dwgkit_next_entity(&c, &h, &d))
        if (!(h.flags & DWGKIT_FROM_LWPOLYLINE) || h.type == DWGKIT_POLYLINE) out.push_back(h.handle);
    return out;
}

/* Sets n bits from bit (the first byte's highest bit first) to v. */
void set_bits(std::vector<unsigned char> &bytes, size_t bit, int n, unsigned v)
{
    for (int k = 0; k < n; ++k, ++bit) {
        unsigned char m = (unsigned char)(0x80u >> (bit % 8));
        if (v & (1u << (n - 1 - k))) bytes[bit / 8] |= m;
        else bytes[bit / 8] &= (unsigned char)~m;
    }
}

/* An entity of R2000 model space whose link to the next entity is turned
 * to point back at the previous one: the chain is a cycle.  The walk ends
 * there with an audit line, and the entities beyond it still come, each
 * with an audit line: none is lost, none twice. */
TEST_F(DwgRead, ChainThatTurnsBackEndsTheWalkAndLosesNothing)
{
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(slurp(KELM_TEST_DATA "/kit/entities-2d_r2000.dwg", bytes));
    short dr = dwgkit_load_memory(bytes.data(), bytes.size());
    ASSERT_GT(dr, 0);
    std::vector<uint64_t> before = model_handles(dr, table);
    dwgkit_unload(dr);

    /* Find an entity whose next link is coded "own handle + n" (one byte of
     * n) and whose previous entity is its handle - 1: coding the link "own
     * handle - 1" then closes a cycle of two. */
    using namespace kit::dwg;
    kit::Drawing scratch;
    File f;
    f.version = R2000;
    ASSERT_EQ(read_file_r13(bytes.data(), bytes.size(), f, scratch), DWGKIT_E_NONE);
    ASSERT_TRUE(read_classes(f, scratch));
    size_t at_bit = 0;
    uint64_t turned = 0;
    for (const MapEntry &m : f.map) {
        Object o;
        if (!frame_object(f, m.offset, o, scratch) || !is_entity_type(f, o.type)) continue;
        Object copy = o;
        Entity e;
        if (!decode_entity(f, copy, nullptr, e)) continue;
        if (e.entmode != 2 || e.prev != o.handle - 1 || e.next <= o.handle) continue;
        /* the next link: the handle after the one that gives prev */
        Bits h = o.hdl;
        uint64_t last = 0;
        for (int k = 0; k < 8 && !h.bad; ++k) {
            size_t pos = h.pos;
            HandleRef r = h.H();
            uint64_t v = absolute_handle(r, o.handle);
            if (last == e.prev && v == e.next && r.code == 0xA && v - o.handle < 256 && h.pos == pos + 16) {
                at_bit = size_t(h.buf - bytes.data()) * 8 + pos;
                turned = o.handle;
                break;
            }
            last = v;
        }
        if (turned) break;
    }
    ASSERT_NE(turned, 0u) << "no entity with a link coded +n";
    set_bits(bytes, at_bit, 4, 0xC);       /* own handle - n ... */
    set_bits(bytes, at_bit + 8, 8, 1);     /* ... with n = 1 */

    dr = dwgkit_load_memory(bytes.data(), bytes.size());
    ASSERT_GT(dr, 0) << dwgkit_error_text(dwgkit_last_error());
    std::vector<uint64_t> after = model_handles(dr, table);
    View v;
    g_view = &v;
    dwgkit_audit(dr, 1, 1, keep_audit);
    g_view = nullptr;
    std::string lines;
    for (const std::string &l : v.audit) lines += l + "\n";
    EXPECT_NE(lines.find("reached twice"), std::string::npos) << lines;
    EXPECT_NE(lines.find("is in no list of its space"), std::string::npos) << lines;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

} // namespace
