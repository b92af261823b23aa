/* test_iges_convert.cpp: the IGES importer's converter and emission on
 * small written files, through the entry points.  What it hunts:
 * transformations applied in the wrong order, not chained or chained
 * without end; subfigure placement and scale; an arc under an uneven scale
 * delivered as an arc; a mirrored arc with its sense lost; copious data
 * keeping degenerate segments or losing its closure; aggregates whose start
 * and end records do not pair; references that recurse without bound; a
 * damaged entity that ends the import or leaves half its records; level
 * inheritance; B-splines not cut to their range or delivered although the
 * builder refused them.  Every test checks the traced pool. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "iges_fixture.h"
#include "iges_import.h"
#include "iges_writer.h"
#include "import_host.h"
#include "kmem.h"
#include "kplatform.h"
#include "geometry.h"
#include "vectors.h"

using namespace igesfix;

namespace {

struct Out {
    short code;
    int32_t de;
    K_ELEMENT_ATTRIB attrib;
    K_ELEMENT el;              /* a text's pointer is the plug-in's: see text */
    std::string text;          /* a text element's text, copied on arrival */
};

std::string bytes_of(const kchar *t)
{
    char b[512];
    if (t == nullptr || unicode_to_ascii(b, t, sizeof b) == 0) return std::string();
    return b;
}

class Convert : public ::testing::Test {
protected:
    size_t blocks0 = 0;
    std::vector<Out> out;
    std::vector<K_DIM_HEADER> dims;
    std::string log;
    void SetUp() override
    {
        kelm_in_end_import();
        blocks0 = kplat_pool_live_blocks();
    }
    void TearDown() override
    {
        out.clear();
        dims.clear();
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0) << "traced blocks left behind";
    }
    /* Imports the entities (unit millimetres) and keeps every record. */
    void run(const std::string &name, const std::vector<Ent> &ents)
    {
        put_file(name, igs(global(), ents));
        ihost::Host h;
        h.init(".", std::string(KELM_SOURCE_DIR) + "/import/iges", name, name + ".log");
        dims.clear();
        ASSERT_EQ(kelm_in_start_import(&h.sp, &h.fi), 0);
        kchar text[256];
        short visible, idx = 20;
        while (kelm_in_get_layer(text, &visible) == 0) kelm_in_set_layer_index(idx++);
        for (int i = 0; i < 100000; i++) {
            Out o;
            o.code = kelm_in_get_element(&o.attrib, &o.el);
            o.de = o.attrib.source_number;
            if (o.code == IMP_DIMENSION) {
                K_DIM_HEADER hd;
                kelm_in_get_dim_header(&hd);
                dims.push_back(hd);
            }
            if (o.code == IMP_END_OF_FILE || o.code == IMP_ERROR) {
                out.push_back({o.code, 0, o.attrib, K_ELEMENT(), std::string()});
                break;
            }
            out.push_back({o.code, o.de, o.attrib, K_ELEMENT(), std::string()});
            out.back().el = o.el;
            if (o.el.type == 14) {
                out.back().text = bytes_of(o.el.text.text);
                out.back().el.text.text = nullptr;
            }
        }
        kelm_in_end_import();
        log = read_text(name + ".log");
    }
    std::vector<short> codes() const
    {
        std::vector<short> c;
        for (const Out &o : out) c.push_back(o.code);
        return c;
    }
    const Out *first_element() const
    {
        for (const Out &o : out)
            if (o.code == IMP_ELEMENT || o.code == IMP_MEMBER) return &o;
        return nullptr;
    }
};

void expect_point(const K_POINT &p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
    EXPECT_NEAR(p.z, z, 1e-12);
}

const std::string kLine = "110,1.,0.,0.,2.,0.,0.;";
/* 90 degrees about z, then (10, 0, 0). */
const std::string kTurn = "124,0.,-1.,0.,10.,1.,0.,0.,0.,0.,0.,1.,0.;";
/* (0, 0, 5). */
const std::string kLift = "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,5.;";

Ent dependent(Ent e)
{
    e.status = "00010000";
    return e;
}

/* ------------------------------------------------------------ placement */

TEST_F(Convert, TransformationsAndSubfigurePlacement)
{
    Ent turn = {124, 0, kTurn};
    Ent lift = {124, 0, kLift};
    Ent turn_then_lift = turn;
    turn_then_lift.matrix = 3;   /* the turn's parent is the lift at DE 3 */
    Ent loop_a = {124, 0, kLift, 0, 0, 3};
    Ent loop_b = {124, 0, kLift, 0, 0, 1};
    struct Row {
        const char *what;
        std::vector<Ent> ents;
        K_POINT start, end;      /* millimetres */
        const char *log;
    } rows[] = {
        {"one matrix", {turn, {110, 0, kLine, 1, 0, 1}}, {10, 1, 0}, {10, 2, 0}, nullptr},
        {"a matrix and its parent", {turn_then_lift, lift, {110, 0, kLine, 1, 0, 1}}, {10, 1, 5}, {10, 2, 5},
         nullptr},
        {"a chain that loops is cut", {loop_a, loop_b, {110, 0, kLine, 1, 0, 1}}, {1, 0, 160}, {2, 0, 160},
         "Transformation chain too long"},
        /* Scale 2, then the instance's matrix, then its translation. */
        {"subfigure instance",
         {turn, dependent({110, 0, kLine}), {308, 0, "308,0,1HS,1,3;", 0, 0, 0, 0, "00000200"},
          {408, 0, "408,5,100.,0.,0.,2.;", 1, 0, 1}},
         {110, 2, 0}, {110, 4, 0}, nullptr},
        {"instance of scale 0 keeps scale 1",
         {dependent({110, 0, kLine}), {308, 0, "308,0,1HS,1,1;", 0, 0, 0, 0, "00000200"},
          {408, 0, "408,3,0.,7.,0.,0.;", 1}},
         {1, 7, 0}, {2, 7, 0}, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("place.igs", r.ents);
        const Out *o = first_element();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, 2);
        expect_point(o->el.segm.start, r.start.x / 1000, r.start.y / 1000, r.start.z / 1000);
        expect_point(o->el.segm.end, r.end.x / 1000, r.end.y / 1000, r.end.z / 1000);
        if (r.log) {
            EXPECT_NE(log.find(r.log), std::string::npos);
        }
        out.clear();
    }
}

TEST_F(Convert, ArcsUnderUnevenScaleAndMirror)
{
    /* A quarter arc of radius 10 about the origin, from (10, 0) to (0, 10). */
    const std::string arc = "100,0.,0.,0.,10.,0.,0.,10.;";
    run("arcs.igs", {{124, 0, "124,2.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;"},
                     {124, 0, "124,-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;"},
                     {100, 0, arc, 1, 0, 1},
                     {100, 0, arc, 1, 0, 3},
                     {100, 0, "100,0.,0.,0.,10.,0.,10.,0.;", 1, 0, 1}});
    ASSERT_EQ(out.size(), 4u);

    /* Stretched in x: an elliptical arc, as a spline on x^2/20^2 + y^2/10^2 = 1. */
    ASSERT_EQ(out[0].el.type, 19);
    Spline &sp = out[0].el.spline;
    K_POINT s, e;
    ASSERT_TRUE(sp.get_start_end_point(&s, &e));
    expect_point(s, 0.02, 0, 0);
    expect_point(e, 0, 0.01, 0);
    for (int k = 0; k <= 10; k++) {
        K_POINT p;
        K_VECTOR d1, d2;
        ASSERT_TRUE(sp.point_derivatives(k / 10.0, &p, &d1, &d2));
        EXPECT_NEAR(p.x * p.x / 4e-4 + p.y * p.y / 1e-4, 1.0, 1e-9);
        EXPECT_GE(p.x, -1e-12);
        EXPECT_GE(p.y, -1e-12);
    }

    /* Mirrored in x: still an arc of the second quadrant, whatever its
     * normal says. */
    ASSERT_EQ(out[1].el.type, 5);
    const K_ARC &m = out[1].el.arc;
    EXPECT_NEAR(m.radius, 0.01, 1e-15);
    K_POINT mid = {-0.01 / sqrt(2.0), 0.01 / sqrt(2.0), 0};
    EXPECT_TRUE(point_in_arc_extents(&m, &mid));
    K_POINT outside = {0.01 / sqrt(2.0), 0.01 / sqrt(2.0), 0};
    EXPECT_FALSE(point_in_arc_extents(&m, &outside));

    /* Start equal to end: a full circle, stretched into a closed spline. */
    ASSERT_EQ(out[2].el.type, 19);
    ASSERT_TRUE(out[2].el.spline.get_start_end_point(&s, &e));
    EXPECT_LT(dist_PP(&s, &e), 1e-12);
}

/* ------------------------------------------------------------ copious data */

TEST_F(Convert, CopiousDataSegmentsAndPolylines)
{
    struct Row {
        const char *what;
        std::string pd;
        int form;
        short type;
        int points;
        short closed;
    } rows[] = {
        {"two points: a segment", "106,1,2,0.,0.,0.,1.,0.;", 1, 2, 2, 0},
        {"a repeated point is dropped", "106,1,3,0.,0.,0.,0.,0.,1.,0.;", 1, 2, 2, 0},
        {"a closed square", "106,1,5,3.,0.,0.,1.,0.,1.,1.,0.,1.,0.,0.;", 11, 20, 5, 1},
        {"triples", "106,2,3,0.,0.,0.,1.,0.,0.,1.,1.,1.;", 12, 20, 3, 0},
        {"sextuples drop their vectors", "106,3,3,0.,0.,0.,0.,0.,1.,1.,0.,0.,0.,0.,1.,1.,1.,0.,0.,0.,1.;", 13,
         20, 3, 0},
        {"one point: nothing", "106,1,1,0.,0.,0.;", 1, 0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("copious.igs", {{106, r.form, r.pd, 1}});
        const Out *o = first_element();
        if (r.type == 0) {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, r.type);
        if (r.type == 20) {
            List<K_POINT> pts;
            Polyline pl = o->el.polyline;
            ASSERT_TRUE(pl.get_points(&pts));
            EXPECT_EQ((int)pts.next_free() - 1, r.points);
            EXPECT_EQ(pl.closed, r.closed);
        }
        if (r.form == 11) {
            K_POINT s, e;
            ASSERT_TRUE(Polyline(o->el.polyline).get_start_end_point(&s, &e));
            expect_point(s, 0, 0, 0.003);   /* z = ZT */
        }
        out.clear();
    }
}

/* ------------------------------------------------------------ aggregates, references */

TEST_F(Convert, AggregatesPairTheirRecords)
{
    /* A group of a composite (two lines) and a line: the composite's own
     * start and end records are left out inside the group. */
    run("group.igs", {dependent({110, 0, kLine}),
                      dependent({110, 0, "110,2.,0.,0.,3.,0.,0.;"}),
                      dependent({102, 0, "102,2,1,3;"}),
                      dependent({110, 0, "110,3.,0.,0.,4.,0.,0.;"}),
                      {402, 1, "402,2,5,7;", 1},
                      {102, 0, "102,2,1,3;", 1}});
    EXPECT_EQ(codes(), (std::vector<short>{IMP_GROUP, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP,
                                           IMP_PROFILE, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP,
                                           IMP_END_OF_FILE}));
    EXPECT_EQ(out[0].de, 9);
    EXPECT_EQ(out[1].de, 1);
    EXPECT_EQ(out[3].de, 7);
    EXPECT_EQ(out[5].de, 11);
}

TEST_F(Convert, ReferenceCyclesAndDepthAreBoundedAndTheImportGoesOn)
{
    std::vector<Ent> deep;
    for (int i = 0; i < 80; i++) {
        Ent c = dependent({102, 0, "102,1," + std::to_string(2 * i + 3) + ";"});
        if (i == 0) c.status = "00000000";
        deep.push_back(c);
    }
    deep.push_back(dependent({110, 0, kLine}));
    deep.push_back({110, 0, "110,5.,0.,0.,6.,0.,0.;", 1});
    struct Row {
        const char *what;
        std::vector<Ent> ents;
        int skipped_de;
    } rows[] = {
        {"a composite that holds itself", {{102, 0, "102,2,3,1;", 1}, dependent({110, 0, kLine}),
                                           {110, 0, "110,5.,0.,0.,6.,0.,0.;", 1}}, 1},
        {"a subfigure that places itself",
         {{308, 0, "308,0,1HS,1,3;", 0, 0, 0, 0, "00000200"}, dependent({408, 0, "408,1,0.,0.,0.,1.;"}),
          {408, 0, "408,1,0.,0.,0.,1.;", 1}, {110, 0, "110,5.,0.,0.,6.,0.,0.;", 1}}, -1},
        {"composites nested 80 deep", deep, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("refs.igs", r.ents);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.back().code, IMP_END_OF_FILE);
        /* Nothing of the refused entity arrives; the last line does. */
        const Out &last = out[out.size() - 2];
        EXPECT_EQ(last.code, IMP_ELEMENT);
        EXPECT_NEAR(last.el.segm.start.x, 0.005, 1e-15);
        EXPECT_NE(log.find("Reference cycle or nesting too deep"), std::string::npos);
        if (r.skipped_de > 0) {
            EXPECT_EQ(out.size(), 2u);
            EXPECT_NE(log.find("left out"), std::string::npos);
        }
        out.clear();
    }
}

TEST_F(Convert, DamagedEntitiesAreLeftOutWithALogLine)
{
    struct Row {
        const char *what;
        Ent bad;
        const char *log;
    } rows[] = {
        {"type in the parameters differs", {110, 0, "100,0.,0.,0.,1.,0.,0.;", 1},
         "Entity type of the parameter data differs"},
        {"too few values", {110, 0, "110,0.,0.,0.,1.;", 1}, "left out"},
        {"member pointer outside the directory", {102, 0, "102,1,99;", 1}, "outside the directory"},
        {"even member pointer", {102, 0, "102,1,2;", 1}, "An even directory-entry number"},
        {"member count beyond the text", {102, 0, "102,99999999,3;", 1}, "left out"},
        {"copious count beyond the text", {106, 1, "106,1,99999999,0.,0.,0.;", 1}, "left out"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("bad.igs", {r.bad, {110, 0, "110,5.,0.,0.,6.,0.,0.;", 1}});
        EXPECT_EQ(codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
        EXPECT_NE(log.find(r.log), std::string::npos) << log;
        out.clear();
    }
}

/* ------------------------------------------------------------ levels */

TEST_F(Convert, LevelsInheritedAndFromAProperty)
{
    /* Member on level 0 inside a composite on level 5; a line whose level
     * -5 names the definition-levels property at DE 5 (levels 8 and 9). */
    run("levels.igs", {dependent({110, 0, kLine, 0}),
                       {102, 0, "102,1,1;", 5},
                       {406, 1, "406,2,8,9;"},
                       {110, 0, kLine, -5}});
    std::vector<std::string> names;
    ASSERT_GE(out.size(), 5u);
    /* Host indices from 20 in level order: 5 -> 20, 8 -> 21, 9 -> 22. */
    EXPECT_EQ(out[1].code, IMP_MEMBER);
    EXPECT_TRUE(kimp_layer_bit(&out[1].attrib, 20));
    EXPECT_EQ(out[3].code, IMP_ELEMENT);
    EXPECT_TRUE(kimp_layer_bit(&out[3].attrib, 21));
    EXPECT_TRUE(kimp_layer_bit(&out[3].attrib, 22));
    EXPECT_FALSE(kimp_layer_bit(&out[3].attrib, 20));
}

/* ------------------------------------------------------------ B-splines */

TEST_F(Convert, RationalBSplinesCutToTheirRangeOrRefused)
{
    /* A straight degree-1 curve from (0,0,0) to (4,0,0), knots 0 0 1 1. */
    const std::string knots = "126,1,1,1,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,4.,0.,0.,";
    struct Row {
        const char *what;
        std::string pd;
        bool delivered;
        double x0, x1;
    } rows[] = {
        {"whole range", knots + "0.,1.,0.,0.,1.;", true, 0.0, 0.004},
        {"narrower range is cut", knots + "0.25,0.75,0.,0.,1.;", true, 0.001, 0.003},
        {"decreasing knots", "126,1,1,1,0,1,0,0.,1.,0.,1.,1.,1.,0.,0.,0.,4.,0.,0.,0.,1.,0.,0.,1.;", false, 0, 0},
        {"zero weight", "126,1,1,1,0,0,0,0.,0.,1.,1.,1.,0.,0.,0.,0.,4.,0.,0.,0.,1.,0.,0.,1.;", false, 0, 0},
        {"degree beyond the points", "126,1,3,1,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,0.,0.,0.,4.,0.,0.,0.,1.;", false,
         0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("nurbs.igs", {{126, 0, r.pd, 1}});
        const Out *o = first_element();
        if (!r.delivered) {
            EXPECT_EQ(o, nullptr);
            EXPECT_TRUE(log.find("Spline cannot be built") != std::string::npos ||
                        log.find("left out") != std::string::npos)
                << log;
            out.clear();
            continue;
        }
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, 19);
        K_POINT s, e;
        ASSERT_TRUE(Spline(o->el.spline).get_start_end_point(&s, &e));
        expect_point(s, r.x0, 0, 0);
        expect_point(e, r.x1, 0, 0);
        out.clear();
    }
}

} // namespace

/* ------------------------------------------------------------ conics */

TEST_F(Convert, ConicArcsLieOnTheirConic)
{
    struct Row {
        const char *what;
        double q[6];
        double s[2], e[2];
        bool delivered;
        K_POINT inside;          /* a point the arc passes near: its side of the chord */
    } rows[] = {
        {"full ellipse from a vertex of the minor axis", {0.25, 0, 0.0625, 0, 0, -0.015625}, {0.25, 0}, {0.25, 0},
         true, {0, 0.5, 0}},
        {"quarter ellipse, counter-clockwise", {1, 0, 4, 0, 0, -4}, {2, 0}, {0, 1}, true, {1.414, 0.707, 0}},
        {"rotated ellipse", {5, -6, 5, 0, 0, -8}, {1.4142135623730951, 1.4142135623730951},
         {-0.70710678118654757, 0.70710678118654757}, true, {0.5, 1.5, 0}},
        {"negated coefficients", {-1, 0, -4, 0, 0, 4}, {2, 0}, {0, 1}, true, {1.414, 0.707, 0}},
        {"parabola y = x^2", {1, 0, 0, 0, -1, 0}, {-1, 1}, {2, 4}, true, {0, 0, 0}},
        {"hyperbola x^2 - y^2 = 1", {1, 0, -1, 0, 0, -1}, {1.25, -0.75}, {1.25, 0.75}, true, {1, 0, 0}},
        {"hyperbola ends on two branches", {1, 0, -1, 0, 0, -1}, {1, 0}, {-1, 0}, false, {0, 0, 0}},
        {"two lines", {1, 0, -1, 0, 0, 0}, {1, 1}, {2, 2}, false, {0, 0, 0}},
        {"no real points", {1, 0, 1, 0, 0, 1}, {1, 0}, {0, 1}, false, {0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        char pd[256];
        snprintf(pd, sizeof pd, "104,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,0.,%.17g,%.17g,%.17g,%.17g;", r.q[0],
                 r.q[1], r.q[2], r.q[3], r.q[4], r.q[5], r.s[0], r.s[1], r.e[0], r.e[1]);
        run("conic.igs", {{104, 1, pd, 1}});
        const Out *o = first_element();
        if (!r.delivered) {
            EXPECT_EQ(o, nullptr);
            EXPECT_NE(log.find("Conic arc cannot be classified"), std::string::npos);
            out.clear();
            continue;
        }
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, 19);
        Spline sp = o->el.spline;
        K_POINT s, e;
        ASSERT_TRUE(sp.get_start_end_point(&s, &e));
        expect_point(s, r.s[0] / 1000, r.s[1] / 1000, 0);
        expect_point(e, r.e[0] / 1000, r.e[1] / 1000, 0);
        double nearest = 1e30;
        const double scale = fabs(r.q[0]) + fabs(r.q[1]) + fabs(r.q[2]) + fabs(r.q[3]) + fabs(r.q[4]) + fabs(r.q[5]);
        for (int k = 0; k <= 40; k++) {
            K_POINT p;
            K_VECTOR d1, d2;
            ASSERT_TRUE(sp.point_derivatives(k / 40.0, &p, &d1, &d2));
            const double x = p.x * 1000, y = p.y * 1000;
            const double v = r.q[0] * x * x + r.q[1] * x * y + r.q[2] * y * y + r.q[3] * x + r.q[4] * y + r.q[5];
            EXPECT_NEAR(v / scale, 0.0, 1e-9) << "at " << k;
            K_POINT mm = {x, y, 0};
            const double d = dist_PP(&mm, &r.inside);
            if (d < nearest) nearest = d;
        }
        EXPECT_LT(nearest, 0.05) << "the arc runs the other way round";
        out.clear();
    }
}

/* ------------------------------------------------------------ annotation */

std::string note_pd(const std::string &text, int font = 1, double width = 10, double height = 2, int vh = 0)
{
    char head[160];
    snprintf(head, sizeof head, "212,1,%d,%g,%g,%d,1.5707963267949,0.,0,%d,1.,2.,0.,", (int)text.size(), width,
             height, font, vh);
    return head + std::to_string(text.size()) + "H" + text + ";";
}

TEST_F(Convert, NoteTextsControlCodesAndSymbolFonts)
{
    struct Row {
        const char *text;
        int font;
        std::string want;
    } rows[] = {
        {"%%d45", 1, "\xF8" "45"},
        {"%%P0.1", 1, "\xB1" "0.1"},
        {"%%065", 1, "A"},
        {"a%%ub", 1, "ab"},
        {"%%%", 1, "%"},
        {"x%%", 1, "x%%"},
        {"$5", 1002, "\xF8" "5"},
        {"n", 1001, "\xED"},
        {"n", 1, "n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        run("note.igs", {{212, 0, note_pd(r.text, r.font), 1}});
        const Out *o = first_element();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, 14);
        EXPECT_EQ(o->text, r.want);
        out.clear();
    }
}

TEST_F(Convert, NoteGeometry)
{
    /* Five characters in a box 10 wide and 2 high: each (10 - 4 x 0.25) / 5
     * = 1.8 wide; vertical: 2 / 5 high, 10 wide. */
    run("notes.igs", {{212, 0, note_pd("ABCDE", 1, 10, 2, 0), 1}, {212, 0, note_pd("ABCDE", 1, 10, 2, 1), 1}});
    ASSERT_EQ(out.size(), 3u);
    const K_TEXT &h = out[0].el.text;
    EXPECT_NEAR(h.width, 0.0018, 1e-15);
    EXPECT_NEAR(h.height, 0.002, 1e-15);
    EXPECT_NEAR(h.char_gap, 0.00025, 1e-15);
    expect_point(h.origin, 0.001, 0.002, 0);
    EXPECT_EQ(h.direction.x, 1.0);
    EXPECT_EQ(h.normal.z, 1.0);
    EXPECT_EQ(h.oblique_angle, 0.0);
    EXPECT_EQ(h.v_justification, 1);
    const K_TEXT &v = out[1].el.text;
    EXPECT_NEAR(v.height, 0.0004, 1e-15);
    EXPECT_NEAR(v.width, 0.01, 1e-15);
    EXPECT_NEAR(v.second_angle - v.first_angle, KELM_PI, 1e-12);
}

/* The fixture of a linear dimension: note, two leaders (their first
 * segments are the witnesses), two witness lines. */
std::vector<Ent> linear_dimension()
{
    return {dependent({212, 0, note_pd("3.00"), 1}),
            dependent({214, 1, "214,2,1.,0.5,0.,0.,5.,1.,5.,1.,8.;", 1}),
            dependent({214, 1, "214,2,1.,0.5,0.,3.,5.,2.,5.,2.,8.;", 1}),
            dependent({106, 40, "106,1,3,0.,0.,0.,0.,1.,0.,6.;", 1}),
            dependent({106, 40, "106,1,3,0.,3.,0.,3.,1.,3.,6.;", 1}),
            {216, 0, "216,1,3,5,7,9;", 1}};
}

TEST_F(Convert, LinearDimensionGroup)
{
    run("dim.igs", linear_dimension());
    /* Text, two witnesses with their leader tails, two witness-line
     * segments, in a group whose header measures 3 mm. */
    EXPECT_EQ(codes(), (std::vector<short>{IMP_DIMENSION, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER,
                                           IMP_MEMBER, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP,
                                           IMP_END_OF_FILE}));
    std::vector<int> witness;
    for (const Out &o : out)
        if (o.code == IMP_MEMBER && o.el.type == 2) witness.push_back(o.attrib.marks & 0x0F);
    EXPECT_EQ(witness, (std::vector<int>{1, 0, 1, 0, 0, 0}));
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(dims[0].kind, 1);
    EXPECT_NEAR(dims[0].measured_value, 0.003, 1e-15);
    expect_point(dims[0].point_1, 0, 0.005, 0);
    expect_point(dims[0].point_2, 0.003, 0.005, 0);
}

TEST_F(Convert, RadiusDimensionEndsWithItsCentre)
{
    run("radius.igs", {dependent({212, 0, note_pd("R5"), 1}),
                       dependent({214, 1, "214,1,1.,0.5,0.,5.,0.,9.,0.;", 1}),
                       {222, 0, "222,1,3,0.,0.;", 1}});
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0].code, IMP_DIMENSION);
    EXPECT_EQ(out.back().code, IMP_END_OF_FILE);
    EXPECT_EQ(out[out.size() - 2].code, IMP_END_GROUP);
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(dims[0].kind, 2);
    EXPECT_NEAR(dims[0].measured_value, 0.005, 1e-15);
    expect_point(dims[0].point_1, 0, 0, 0);   /* the centre */
}

TEST_F(Convert, LeadersAndWitnessLines)
{
    /* Outside any group: two arrowhead lines, the first segment, two more;
     * the repeated point gives none. */
    run("leader.igs", {{214, 1, "214,4,2.,1.,0.,0.,0.,10.,0.,10.,5.,10.,5.,20.,5.;", 1}});
    std::vector<K_SEGM> segs;
    for (const Out &o : out)
        if (o.code == IMP_ELEMENT) {
            ASSERT_EQ(o.el.type, 2);
            segs.push_back(o.el.segm);
        }
    ASSERT_EQ(segs.size(), 5u);
    expect_point(segs[0].start, 0, 0, 0);
    expect_point(segs[0].end, 0.002, -0.0005, 0);
    expect_point(segs[1].end, 0.002, 0.0005, 0);
    expect_point(segs[2].end, 0.01, 0, 0);
    expect_point(segs[4].end, 0.02, 0.005, 0);
    EXPECT_EQ(out[0].attrib.line_style, 2);   /* arrowhead forms draw with pattern 5 */
    EXPECT_EQ(out[3].attrib.line_style, 0);
    out.clear();

    run("witness.igs", {{106, 40, "106,1,4,0.,0.,0.,0.,1.,0.,6.,1.,1.;", 1}});
    EXPECT_EQ(codes(), (std::vector<short>{IMP_END_OF_FILE}));
    EXPECT_NE(log.find("Witness line with fewer than 3 or an even number of points"), std::string::npos);
}
