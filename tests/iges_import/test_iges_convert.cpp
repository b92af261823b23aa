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

#include "iges_convert.h"
#include "iges_fixture.h"
#include "iges_import.h"
#include "iges_paras_data.h"
#include "iges_writer.h"
#include "import_host.h"
#include "kmem.h"
#include "kplatform.h"
#include "matst.h"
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
    struct Placed {
        K_POINT origin;
        double scale;
        int32_t layer;
        K_MATRIX top;          /* the top of the placement's matrix stack */
    };
    std::vector<Placed> placed;
    std::u16string wide;       /* a text element's wide characters */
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
    void run(const std::string &name, const std::vector<Ent> &ents, const std::string &g = global())
    {
        run_bytes(name, igs(g, ents));
    }
    /* Keeps every record with the drawing placements that came with it. */
    struct Keeper : KDRV_RECORDER {
        Convert *c;
        const K_FILE_INFO *fi;
        Keeper(Convert *convert, const K_FILE_INFO *info) : c(convert), fi(info) {}
        bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attrib, K_ELEMENT &el) override
        {
            if (d.dim) c->dims.push_back(*d.dim);
            if (d.code == IMP_END_OF_FILE || d.code == IMP_ERROR) {
                c->out.push_back({d.code, 0, attrib, K_ELEMENT(), std::string(), {}, {}});
                return true;
            }
            c->out.push_back({d.code, attrib.source_number, attrib, K_ELEMENT(), std::string(), {}, {}});
            Out &o = c->out.back();
            o.el = el;
            const K_PLACEMENTS *pp = fi->element_placements;
            for (int32_t k = 0; pp && k < pp->count; k++) {
                Out::Placed q;
                q.origin = pp->list[k].origin;
                q.scale = pp->list[k].view_scale;
                q.layer = pp->list[k].layer_index;
                memset(&q.top, 0, sizeof q.top);
                matst_get(&pp->list[k].stack, &q.top);
                o.placed.push_back(q);
            }
            if (el.type == 14) {
                o.text = bytes_of(el.text.text);
                if (el.text.text) o.wide = (const char16_t *)el.text.text;
                o.el.text.text = nullptr;
            }
            return true;
        }
    };
    /* Imports a whole file as written. */
    void run_bytes(const std::string &name, const std::string &bytes)
    {
        put_file(name, bytes);
        ihost::Host h;
        h.init(".", std::string(KELM_SOURCE_DIR) + "/import/iges", name, name + ".log");
        dims.clear();
        Keeper keep(this, &h.fi);
        KDRV_OPTIONS walk = kdrv_default_options();
        walk.first_layer_index = 20;
        walk.palette_and_views = false;
        walk.max_element_calls = 100000;
        static const KDRV_ENTRY linked = KDRV_LINKED_ENTRY;
        EXPECT_EQ(kdrv_run(linked, &h.sp, &h.fi, walk, &keep).start, 0);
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
    run("convert_group.igs", {dependent({110, 0, kLine}),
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

/* The directory entry of the last entity counts more parameter lines than
 * the P section holds: its text is read to its record delimiter, the
 * disagreement is logged and the entity arrives whole with its members. */
TEST_F(Convert, ParameterLineCountPastTheSectionIsReadToTheDelimiter)
{
    std::string bytes = igs(global(), {dependent({110, 0, kLine}),
                                       dependent({110, 0, "110,2.,0.,0.,3.,0.,0.;"}),
                                       {102, 0, "102,2,1,3;", 1}});
    /* Columns 25-32 of the second line of DE 5 (sequence number D 6). */
    const size_t d6 = bytes.find("D      6\n");
    ASSERT_NE(d6, std::string::npos);
    const size_t line = d6 - 72;
    ASSERT_EQ(bytes.substr(line + 24, 8), "       1");
    bytes.replace(line + 24, 8, "       9");
    run_bytes("pd_count.igs", bytes);
    EXPECT_EQ(codes(), (std::vector<short>{IMP_PROFILE, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP, IMP_END_OF_FILE}));
    ASSERT_GE(out.size(), 3u);
    expect_point(out[2].el.segm.end, 0.003, 0, 0);
    EXPECT_NE(log.find("counts more parameter lines than the section holds"), std::string::npos) << log;
    EXPECT_NE(log.find("DE=        5"), std::string::npos) << log;
}

/* Back pointers behind an entity's parameters: one to an independent line
 * (the directory walk delivers it: not again), one to a dependent line
 * (delivered through the pointer, once), one to a text template (message
 * 49) and one to an associativity (skipped). */
TEST_F(Convert, BackPointersDeliverNothingTwice)
{
    Ent tmpl = dependent({312, 0, "312,1.;"});
    run("backptr.igs", {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 1},
                        dependent({110, 0, "110,2.,0.,0.,3.,0.,0.;", 1}),
                        tmpl,
                        dependent({402, 1, "402,1,3;"}),
                        {110, 0, "110,4.,0.,0.,5.,0.,0.,4,1,3,5,7,0;", 1}});
    std::vector<int32_t> des;
    for (const Out &o : out)
        if (o.code == IMP_ELEMENT) des.push_back(o.de);
    EXPECT_EQ(des, (std::vector<int32_t>{1, 9, 3}));
    EXPECT_EQ(out.back().code, IMP_END_OF_FILE);
    EXPECT_NE(log.find("Text display template skipped"), std::string::npos) << log;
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
        /* Numbers far outside the 32-bit range where an integer is read. */
        {"entity type of 1e20", {110, 0, "1.E20,0.,0.,0.,1.,0.,0.;", 1},
         "Entity type of the parameter data differs"},
        {"B-spline curve flag of 1e20",
         {126, 0, "126,1,1,1.E20,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1.;", 1}, "left out"},
        {"B-spline surface flag of -1e20",
         {128, 0,
          "128,1,1,1,1,0,0,1,0,-1.E20,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,"
          "1.,1.,0.,0.,1.,0.,1.;",
          1},
         "left out"},
        {"boundary type of 1e20", {141, 0, "141,1.E20,0,0,0;", 1}, "left out"},
        {"curve-on-surface preference of 1e20", {142, 0, "142,0,0,0,0,1.E20;", 1}, "left out"},
        {"ruled surface direction flag of 1e20", {118, 0, "118,0,0,1.E20,0;", 1}, "left out"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("bad.igs", {r.bad, {110, 0, "110,5.,0.,0.,6.,0.,0.;", 1}});
        EXPECT_EQ(codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
        EXPECT_NE(log.find(r.log), std::string::npos) << log;
        out.clear();
    }
}

/* A value the file holds as a finite number can overflow once it is placed
 * and brought into metres (kilometres here: times 1000).  Such an entity is
 * left out with a log line, as are numbers that are not finite in the file;
 * the entity behind it arrives. */
TEST_F(Convert, NonFiniteValuesLeaveTheirEntityOut)
{
    const std::string km = global({{14, "7"}, {15, "2HKM"}});
    struct Row {
        const char *what;
        Ent bad;
        const char *log;
    } rows[] = {
        {"segment end", {110, 0, "110,1.E306,0.,0.,1.,0.,0.;", 1}, "not finite once placed"},
        {"point", {116, 0, "116,0.,1.E306,0.,0;", 1}, "not finite once placed"},
        {"circle radius", {100, 0, "100,0.,0.,0.,1.E306,0.,1.E306,0.;", 1}, "not finite once placed"},
        {"arc whose radius overflows", {100, 0, "100,0.,0.,0.,1.5E308,1.5E308,-1.5E308,1.5E308;", 1},
         "not finite once placed"},
        {"text height", {212, 0, "212,1,4,10.,1.E306,1,1.5708,0.,0,0,0.,0.,0.,4HTEXT;", 1},
         "not finite once placed"},
        {"B-spline control point",
         {126, 0, "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.E306,0.,0.,0.,1.,0.,0.,1.;", 1},
         "Spline cannot be built"},
        {"polyline point", {106, 1, "106,1,3,0.,0.,0.,1.E306,0.,2.,0.;", 1}, "not finite once placed"},
        {"nan in the file", {110, 0, "110,NAN,0.,0.,1.,0.,0.;", 1}, "not finite or out of range"},
        {"inf in the file", {110, 0, "110,0.,INF,0.,1.,0.,0.;", 1}, "not finite or out of range"},
        {"1e400 in the file", {110, 0, "110,0.,0.,1.E400,1.,0.,0.;", 1}, "not finite or out of range"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        run("nonfinite.igs", {r.bad, {110, 0, "110,5.,0.,0.,6.,0.,0.;", 1}}, km);
        ASSERT_EQ(codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
        EXPECT_EQ(out[0].de, 3);
        expect_point(out[0].el.segm.start, 5000, 0, 0);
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

TEST_F(Convert, TwoByteNotesAreJisCodesWhateverTheLocale)
{
    /* Font 2001: four hex digits per JIS X 0208 code, each delivered as one
     * wide character; what is no JIS code, or one code page 932 leaves
     * unmapped, becomes U+FFFD. */
    struct Row {
        const char *text;
        std::u16string want;
    } rows[] = {
        {"2422", u"\u3042"},                   // hiragana a
        {"3021", u"\u4E9C"},                   // first kanji of level 1
        {"2121", u"\u3000"},                   // ideographic space
        {"2D21", u"\u2460"},                   // circled digit one, row 13 of 932
        {"467c", u"\u65E5"},                   // lower-case hex digits
        {"2F21", u"\uFFFD"},                   // unassigned row
        {"7F21", u"\uFFFD"},                   // row outside the table
        {"24zz", u"\uFFFD"},                   // not hex
        {"2422242424", u"\u3042\u3044"},       // a trailing part group is dropped
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        run("kanji.igs", {{212, 0, note_pd(r.text, 2001), 1}});
        const Out *o = first_element();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->el.type, 14);
        EXPECT_EQ(o->wide, r.want);
        EXPECT_NEAR(o->el.text.width, (0.010 - (r.want.size() - 1) * 0.00025) / r.want.size(), 1e-15);
        out.clear();
    }
}

TEST_F(Convert, NotesWithoutCharactersAreSkippedAndLogged)
{
    /* An empty text would divide the box by zero characters. */
    for (const char *text : {"%%o", "242"}) {
        SCOPED_TRACE(text);
        run("empty.igs", {{212, 0, note_pd(text, text[0] == '%' ? 1 : 2001), 1}});
        EXPECT_EQ(first_element(), nullptr);
        EXPECT_NE(log.find("Note with an empty text skipped"), std::string::npos) << log;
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

/* ------------------------------------------------------------ surfaces and solids */

/* A host that gives every parametric record the ids next, next + 1 and
 * reports two element ids for it. */
struct Paras {
    int16_t cls;
    int32_t iges_type;
    int32_t ref;
    int32_t host_id;
    std::vector<std::vector<int32_t>> work_on;   /* class 2002 */
    std::vector<double> values;                 /* per class, see below */
};

std::vector<Paras> paras_walk(const std::string &name, const std::vector<Ent> &ents, std::vector<short> *codes)
{
    std::vector<Paras> got;
    put_file(name, igs(global(), ents));
    ihost::Host h;
    h.init(".", std::string(KELM_SOURCE_DIR) + "/import/iges", name, name + ".log");
    int32_t next = 100;
    static int32_t ids[64][2];
    static const ihost::Entry linked = KDRV_LINKED_ENTRY;
    ihost::each_element(linked, &h.sp, &h.fi, 1, 0, 1000, [&](const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &) {
        codes->push_back(d.code);
        K_PARAS *p = d.paras;
        if (p == nullptr) return;
        Paras q;
        q.cls = p->class_id;
        q.iges_type = p->iges_type;
        q.ref = p->ref_id1;
        q.host_id = next;
        const int slot = k_paras_slot(p->class_id);
        void *pl = slot >= 0 ? p->payload[slot] : nullptr;
        if (p->class_id == 2002 && pl) {
            auto *b = (IGES_BOUNDARY_PAYLOAD *)pl;
            for (int32_t k = 0; k < b->work_on_count; k++)
                q.work_on.push_back(std::vector<int32_t>(b->work_on[k].ids, b->work_on[k].ids + b->work_on[k].count));
            q.values = {(double)b->has_outer, (double)b->outer_is_own, (double)b->ref_host_id,
                        (double)b->bounded_surface, (double)b->sense_count};
            for (int32_t k = 0; k < b->sense_count; k++) q.values.push_back(b->senses[k]);
        }
        if (p->class_id == 2029 && pl) {
            auto *s = (IGES_SPHERE_DATA *)pl;
            q.values = {s->radius, s->centre.x, s->centre.y, s->centre.z};
        }
        if (p->class_id == 2027 && pl) {
            auto *y = (IGES_CYLINDER_DATA *)pl;
            q.values = {y->height, y->radius, y->base.x, y->base.y, y->base.z, y->axis.x, y->axis.y, y->axis.z,
                        y->top.x, y->top.y, y->top.z};
        }
        if (p->class_id == 2031 && pl) {
            auto *b = (IGES_BLOCK_DATA *)pl;
            q.values = {b->lx, b->ly, b->lz, b->ltx, b->corner.x, b->x_axis.x, b->z_axis.z};
        }
        if (p->class_id == 2026 && pl) {
            auto *b = ((IGES_PLANE_DATA *)pl)->block;
            q.values = {b->point.x, b->point.y, b->point.z, b->normal_point.z - b->point.z, b->half_size};
        }
        if (p->class_id == 2000 && pl) {
            auto *n = (IGES_NURBS_SURFACE_DATA *)pl;
            q.values = {(double)n->nu, (double)n->nv, n->points[3 * 3], n->points[3 * 3 + 1], n->u1};
        }
        if (p->class_id == 2007 && pl) {
            auto *ps = (IGES_PSPLINE_DATA *)pl;
            q.values = {(double)ps->sub_kind, (double)ps->segments};
            for (int k = 0; k < 12 * ps->segments; k++) q.values.push_back(ps->coefficients[k]);
        }
        if (p->class_id == 2004 && pl) {
            auto *ps = (IGES_PSURFACE_DATA *)pl;
            q.values = {(double)ps->u_patches, (double)ps->v_patches};
            for (int k = 0; k < 48 * ps->u_patches * ps->v_patches; k++) q.values.push_back(ps->coefficients[k]);
        }
        if (p->class_id == 2005 && pl) {
            auto *sw = (IGES_SWEEP_DATA *)pl;
            q.values = {(double)sw->type, (double)sw->piece_count, sw->axis.end.z, sw->amount, sw->direction.z,
                        sw->point.x};
            for (IGES_CURVE_PIECE *c = sw->first; c; c = c->next) {
                q.values.push_back(c->kind);
                q.values.push_back(c->kind == IGES_PIECE_ARC ? c->t1 : c->kind == IGES_PIECE_SEGMENT ? c->u.segm.end.x : 0);
            }
        }
        if (p->class_id == 2006 && pl) {
            auto *rd = (IGES_RULED_DATA *)pl;
            q.values = {(double)rd->rail_count[0], (double)rd->rail_count[1], (double)rd->dirflg};
            K_ELEMENT e;
            if (rd->rail[1].get(1, &e)) q.values.push_back(e.segm.start.x);
        }
        if (p->class_id == 2008 && pl) {
            auto *l = (IGES_LINE_DATA *)pl;
            q.values = {l->start.x, l->end.x};
        }
        p->host_id1 = next;
        p->host_id2 = 1;
        int32_t *mine = ids[got.size() % 64];
        mine[0] = next + 1;
        mine[1] = next + 2;
        p->id_count = 2;
        p->ids = mine;
        next += 10;
        got.push_back(q);
    });
    return got;
}

TEST_F(Convert, TrimmedSurfaceWithItsBoundaryThenASphere)
{
    std::vector<short> c;
    std::vector<Paras> p = paras_walk(
        "trimmed.igs",
        {dependent({128, 0, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,"
                            "1.,1.,0.,0.,1.,0.,1.;"}),
         dependent({126, 0, "126,1,1,1,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1.;"}),
         dependent({142, 0, "142,0,1,0,3,1;"}),
         {144, 0, "144,1,1,0,5;", 1},
         {158, 0, "158,2.,1.,2.,3.;", 1}},
        &c);
    EXPECT_EQ(c, (std::vector<short>{IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_END_OF_FILE}));
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].cls, 2000);
    EXPECT_EQ(p[0].values, (std::vector<double>{2, 2, 0.001, 0.001, 1.0}));
    EXPECT_EQ(p[1].cls, 2001);
    EXPECT_EQ(p[1].ref, 100);   /* the boundary curve refers to its surface */
    EXPECT_EQ(p[2].cls, 2002);
    EXPECT_EQ(p[2].iges_type, 144);
    ASSERT_EQ(p[2].work_on.size(), 1u);
    EXPECT_EQ(p[2].work_on[0], (std::vector<int32_t>{111, 112}));
    EXPECT_EQ(p[2].values[0], 1.0);   /* outer given */
    EXPECT_EQ(p[2].values[1], 0.0);
    EXPECT_EQ(p[2].values[2], 100.0); /* the surface's host id */
    /* The sphere after it refers to nothing of the surface. */
    EXPECT_EQ(p[3].cls, 2029);
    EXPECT_EQ(p[3].ref, 0);
    EXPECT_NEAR(p[3].values[0], 0.002, 1e-15);
    EXPECT_NEAR(p[3].values[3], 0.003, 1e-15);
}

TEST_F(Convert, BoundedSurfaceAndBoundedPlaneCarriers)
{
    std::vector<short> c;
    std::vector<Paras> p = paras_walk(
        "bounded.igs",
        {dependent({128, 0, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,"
                            "1.,1.,0.,0.,1.,0.,1.;"}),
         dependent({110, 0, kLine}),
         dependent({110, 0, "110,2.,0.,0.,3.,0.,0.;"}),
         dependent({141, 0, "141,0,1,1,2,3,1,0,5,2,0;"}),
         {143, 0, "143,0,1,1,7;", 1},
         {108, 0, "108,0.,0.,1.,0.,3,0.,0.,0.,0.;", 1}},
        &c);
    ASSERT_EQ(p.size(), 7u);
    std::vector<int> classes;
    for (const Paras &q : p) classes.push_back(q.cls);
    EXPECT_EQ(classes, (std::vector<int>{2000, 2008, 2008, 2002, 2026, 2008, 2002}));
    /* The bounded surface: one list of both curves' ids, senses 0 and 1. */
    ASSERT_EQ(p[3].work_on.size(), 1u);
    EXPECT_EQ(p[3].work_on[0], (std::vector<int32_t>{111, 112, 121, 122}));
    EXPECT_EQ(p[3].values, (std::vector<double>{1, 0, 100, 1, 2, 0, 1}));
    /* The bounded plane: half size 0, its boundary's list, no senses. */
    EXPECT_EQ(p[4].values[4], 0.0);
    ASSERT_EQ(p[6].work_on.size(), 1u);
    EXPECT_EQ(p[6].work_on[0], (std::vector<int32_t>{151, 152}));
    EXPECT_EQ(p[6].values[3], 0.0);
    EXPECT_NEAR(p[5].values[1], 0.002, 1e-15);
}

TEST_F(Convert, PlanesAndSolids)
{
    /* 90 degrees about z. */
    const Ent turn = {124, 0, "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;"};
    struct Row {
        const char *what;
        std::vector<Ent> ents;
        int cls;
        std::vector<double> want;
    } rows[] = {
        {"plane from its equation", {{108, 0, "108,0.,0.,1.,-3.,0,0.,0.,0.,0.;", 1}}, 2026,
         {0, 0, -0.003, -0.001, 0.005}},
        {"block", {{150, 0, "150,1.,2.,3.,4.,0.,0.,2.,0.,0.,0.,0.,5.;", 1}}, 2031, {0.001, 0.002, 0.003, -1, 0.004, 1, 1}},
        {"wedge with LTX = LX is a block",
         {{152, 0, "152,1.,2.,3.,1.,4.,0.,0.,1.,0.,0.,0.,0.,1.;", 1}}, 2031, {0.001, 0.002, 0.003, -1, 0.004, 1, 1}},
        {"cylinder turned about z", {turn, {154, 0, "154,2.,1.,1.,0.,0.,1.,0.,0.;", 1, 0, 1}}, 2027,
         {0.002, 0.001, 0, 0.001, 0, 0, 1, 0, 0, 0.003, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<short> c;
        std::vector<Paras> p = paras_walk("solid.igs", r.ents, &c);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].cls, r.cls);
        ASSERT_EQ(p[0].values.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); i++) EXPECT_NEAR(p[0].values[i], r.want[i], 1e-15) << i;
    }
}

TEST_F(Convert, ParametricSplineCurve)
{
    /* Two cubic segments over [0, 2] and [2, 3], x = 1 + t + t^2 + t^3 on
     * the first, shifted by (0, 0, 5) mm: per unit interval the first
     * segment's terms become 1, 2, 4, 8; only the constant term moves. */
    std::vector<short> c;
    std::vector<Paras> p = paras_walk(
        "pspline.igs",
        {{124, 0, kLift},
         {112, 0, "112,3,3,3,2,0.,2.,3.,1.,1.,1.,1.,0.,0.,0.,0.,0.,0.,0.,0.,15.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,"
                  "15.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;",
          1, 0, 1}},
        &c);
    EXPECT_EQ(c, (std::vector<short>{IMP_PARAS, IMP_ELEMENT, IMP_END_OF_FILE}));
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].cls, 2007);
    ASSERT_EQ(p[0].values.size(), 26u);
    EXPECT_EQ(p[0].values[0], 2009);
    const double want[12] = {0.001, 0, 0.005, 0.002, 0, 0, 0.004, 0, 0, 0.008, 0, 0};
    for (int k = 0; k < 12; k++) EXPECT_NEAR(p[0].values[2 + k], want[k], 1e-15) << k;
    EXPECT_NEAR(p[0].values[14], 0.015, 1e-15);   /* the second segment's constant x */
    EXPECT_NEAR(p[0].values[17], 0.001, 1e-15);   /* its linear x, over an interval of 1 */
}

/* ------------------------------------------------------------ drawing placements */

TEST_F(Convert, DrawingPlacementsPerView)
{
    /* Views 1 (scale 2, turned by the matrix at DE 3) and 5, both in the
     * drawing at DE 7; a drawing of view 5 alone at DE 9.  A line in every
     * view, a line in view 5 only, a line in views 1 and 5 through a
     * views-visible associativity. */
    Ent v1 = {410, 0, "410,1,2.,0,0,0,0,0,0;"};
    v1.matrix = 3;
    Ent in5 = {110, 0, kLine, 1};
    in5.view = 5;
    Ent in_list = {110, 0, kLine, 1};
    in_list.view = 11;
    run("views.igs", {v1,
                      {124, 0, kTurn},
                      {410, 0, "410,2,1.,0,0,0,0,0,0;"},
                      {404, 0, "404,2,1,10.,20.,5,30.,40.,0;"},
                      {404, 0, "404,1,5,50.,60.,0;"},
                      dependent({402, 3, "402,2,1,5;"}),
                      {110, 0, kLine, 1},
                      in5,
                      in_list});
    EXPECT_EQ(codes(), (std::vector<short>{IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE}));
    /* Host layers from 20: level 1 takes 20, the drawings 21 and 22. */
    ASSERT_EQ(out[0].placed.size(), 3u);
    const auto &a = out[0].placed[0];
    expect_point(a.origin, 0.01, 0.02, 0);
    EXPECT_EQ(a.scale, 2.0);
    EXPECT_EQ(a.layer, 21);
    EXPECT_EQ(a.top.m[0][1], 1.0);            /* the turn, row-vector form */
    EXPECT_NEAR(a.top.m[3][0], 0.01, 1e-15);  /* its translation in metres */
    const auto &b = out[0].placed[1];
    expect_point(b.origin, 0.03, 0.04, 0);
    EXPECT_EQ(b.scale, 1.0);
    EXPECT_EQ(b.top.m[0][0], 1.0);
    EXPECT_EQ(out[0].placed[2].layer, 22);
    /* View 5 alone: in both drawings. */
    ASSERT_EQ(out[1].placed.size(), 2u);
    expect_point(out[1].placed[0].origin, 0.03, 0.04, 0);
    expect_point(out[1].placed[1].origin, 0.05, 0.06, 0);
    /* Views 1 and 5 listed: all three places. */
    EXPECT_EQ(out[2].placed.size(), 3u);
}

TEST_F(Convert, ParametricSplineSurfaceReadsItsPatchesAndSkipsTheRest)
{
    /* 2 x 3 patches; u breakpoints 0 1 3, v 0 1 2 3.  Patch (i, j) has x
     * constant 10 i + j and u-linear x 1: over the second u interval (2
     * long) that term becomes 2.  Then 2 row ends and 4 sets of 48, all
     * 7s, which must not be read as patches. */
    std::string pd = "114,3,1,2,3,0.,1.,3.,0.,1.,2.,3.";
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 48; k++) pd += "," + std::string(k == 0 ? std::to_string(10 * i + j) : k == 1 ? "1" : "0");
        for (int k = 0; k < 48; k++) pd += ",7";
    }
    for (int k = 0; k < 4 * 48; k++) pd += ",7";
    pd += ";";
    std::vector<short> c;
    std::vector<Paras> p = paras_walk("psurface.igs", {{114, 0, pd, 1}}, &c);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].cls, 2004);
    ASSERT_EQ(p[0].values.size(), 2u + 6 * 48);
    EXPECT_EQ(p[0].values[0], 2);
    EXPECT_EQ(p[0].values[1], 3);
    const double *patch = &p[0].values[2];
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) {
            const double *t = patch + (i * 3 + j) * 48;
            EXPECT_NEAR(t[0], (10 * i + j) * 0.001, 1e-15) << i << j;
            EXPECT_NEAR(t[3], (i == 0 ? 1 : 2) * 0.001, 1e-15) << i << j;   /* u^1 v^0: triple 1 */
            EXPECT_EQ(t[3 * 4], 0.0);                                         /* u^0 v^1 */
        }
    EXPECT_EQ(c.back(), IMP_END_OF_FILE);
}

TEST_F(Convert, SweptAndRuledSurfacesCarryTheirCurves)
{
    struct Row {
        const char *what;
        std::vector<Ent> ents;
        int cls;
        std::vector<double> want;
    } rows[] = {
        /* Axis (0,0,0)-(0,0,1) mm, a half circle generatrix: the axis is
         * kept in the sweep, the arc is a piece of sweep pi. */
        {"surface of revolution",
         {dependent({110, 0, "110,0.,0.,0.,0.,0.,1.;"}), dependent({100, 0, "100,0.,0.,0.,1.,0.,-1.,0.;"}),
          {120, 0, "120,1,3,0.,6.2831853;", 1}},
         2005, {120, 2, 0.001, 0, 0, 0, IGES_PIECE_ARC, 3.14159265358979323846}},
        {"tabulated cylinder",
         {dependent({110, 0, "110,0.,0.,0.,2.,0.,0.;"}), {122, 0, "122,1,0.,0.,5.;", 1}},
         2005, {122, 2, 0, 0, 0, 0, IGES_PIECE_SEGMENT, 0.002}},
        /* A half ellipse as directrix: its spline is a conic piece, not a
         * rational B-spline one. */
        {"tabulated cylinder on a conic",
         {dependent({104, 1, "104,1.,0.,4.,0.,0.,-4.,0.,2.,0.,-2.,0.;"}), {122, 0, "122,1,0.,0.,5.;", 1}},
         2005, {122, 2, 0, 0, 0, 0, IGES_PIECE_CONIC, 0}},
        {"solid of linear extrusion",
         {dependent({110, 0, "110,0.,0.,0.,2.,0.,0.;"}), {164, 0, "164,1,4.,0.,0.,2.;", 1}},
         2005, {164, 1, 0, 0.004, 1, 0, IGES_PIECE_SEGMENT, 0.002}},
        {"ruled surface",
         {dependent({110, 0, "110,0.,0.,0.,2.,0.,0.;"}), dependent({110, 0, "110,3.,0.,1.,5.,0.,1.;"}),
          {118, 0, "118,1,3,1,0;", 1}},
         2006, {1, 1, 1, 0.003}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<short> c;
        std::vector<Paras> p = paras_walk("swept.igs", r.ents, &c);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].cls, r.cls);
        ASSERT_EQ(p[0].values.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); i++) EXPECT_NEAR(p[0].values[i], r.want[i], 1e-12) << i;
        /* Nothing of the defining curves arrives on its own. */
        EXPECT_EQ(c, (std::vector<short>{IMP_PARAS, IMP_END_OF_FILE}));
    }
}

/* The converter's type table and the reader's entity table name the same
 * types: a type the reader passes as supported but the converter has no
 * row for would be counted and dropped, and a row the reader never lets
 * through is dead.  The frame itself handles the transformation matrix
 * (124) and the view (410).  Rows are unique and in type order, every
 * record class belongs to an emission, and a captured curve has a
 * model-view emission too. */
TEST(TypeTable, AgreesWithTheEntityTable)
{
    int32_t last = 0;
    int rows = 0;
    for (const IGES_ENTITY_ROW *e = iges_entity_table; e->type != 0; ++e) {
        const IGES_TYPE_ROW *r = iges_type_row((int32_t)e->type);
        const bool frame = e->type == 124 || e->type == 410;
        EXPECT_EQ(r != NULL, e->supported && !frame) << e->type;
        if (r == NULL) continue;
        rows++;
        EXPECT_GT(r->type, last) << e->type;
        last = r->type;
        EXPECT_TRUE(r->convert != NULL) << e->type;
        EXPECT_TRUE(r->paras_class == 0 || r->emit || r->capture) << e->type;
        EXPECT_TRUE(r->capture == NULL || r->emit != NULL) << e->type;
    }
    EXPECT_EQ(iges_type_row(0), nullptr);
    EXPECT_EQ(iges_type_row(124), nullptr);
    EXPECT_EQ(rows, 42);
}
