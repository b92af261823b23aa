/* test_iges_import.cpp: the IGES importer's face towards the host, driven
 * through its entry points by a stand-in host.  What it hunts: start
 * failures that leave state or memory behind or report the wrong reason; an
 * end call that is not safe after them; levels, colours, views and drawings
 * taken from the wrong fields or pointers, colour pointers that are no
 * colour definitions, counts from the file that are not bounded; the host's
 * layer table written to; host index 0 lost; levels outside 0..255 indexing
 * the host table; the delivery state machine (aggregates paired, dimensions
 * gathered with the right witnesses, parametric records and their
 * references, work-on lists) fed through a stand-in converter; state carried
 * from one import into the next.  Every test checks the traced pool. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "iges_fixture.h"
#include "iges_import.h"
#include "iges_prescan.h"
#include "import_host.h"
#include "iges_writer.h"
#include "kmem.h"
#include "kplatform.h"
#include "kwchar.h"

using namespace igesfix;

namespace {

const ihost::Entry kCore = KDRV_LINKED_ENTRY;

const std::string kMessages = std::string(KELM_SOURCE_DIR) + "/import/iges";

/* The pre-scan fixture: two colour definitions, colliding levels, a
 * definition-levels property used by a negative level, a colour pointer to a
 * line, two views (one with a transformation), a clipping plane, a drawing
 * of form 1, and damaged 108, 406 and 404 entries the scan must refuse. */
std::vector<Ent> prescan_entities()
{
    return {
        {314, 0, "314,20.,150.,-3.;"},                          /*  1 */
        {314, 0, "314,50.,50.,50.;"},                           /*  3 */
        {110, 0, "110,0.,0.,0.,1.,0.,0.;", 5, -1},              /*  5 */
        {110, 0, "110,0.,0.,0.,2.,0.,0.;", 261, -3},            /*  7 */
        {110, 0, "110,0.,0.,0.,3.,0.,0.;", 0, 2},               /*  9 */
        {406, 1, "406,2,3,4;"},                                 /* 11 */
        {110, 0, "110,0.,0.,0.,4.,0.,0.;", -11, -5},            /* 13 */
        {124, 0, "124,1.,0.,0.,0.,0.,0.,-1.,0.,0.,1.,0.,0.;"},  /* 15 */
        {410, 0, "410,1,2.,0,0,0,0,0,0;", 0, 0, 15},            /* 17 */
        {410, 0, "410,2,1.,21,0,0,0,0,0;"},                     /* 19 */
        {108, 0, "108,0.,0.,1.,-3.,0,0.,0.,0.,0.;"},            /* 21 */
        {404, 1, "404,2,17,10.,20.,0.5,19,30.,40.,0.,0;"},      /* 23 */
        {108, 0, "108,0.,0.,0.,1.,0,0.,0.,0.,0.;"},             /* 25 */
        {410, 0, "410,3,1.,25,0,0,0,0,0;"},                     /* 27 */
        {406, 1, "406,99999999,1;"},                            /* 29 */
        {404, 7, "404,1,17,0.,0.,0;"},                          /* 31 */
    };
}

class Import : public ::testing::Test {
protected:
    size_t blocks0 = 0;
    void SetUp() override
    {
        kelm_in_end_import();
        iges_converter = iges_convert_entity;
        blocks0 = kplat_pool_live_blocks();
    }
    void TearDown() override
    {
        kelm_in_end_import();
        iges_converter = iges_convert_entity;
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0) << "traced blocks left behind";
    }
    ihost::Host host_for(const std::string &name, const std::string &bytes,
                         const std::string &host_dir = ".")
    {
        put_file(name, bytes);
        ihost::Host h;
        h.init(host_dir, kMessages, name, name + ".log");
        return h;
    }
};

/* ------------------------------------------------------------ start */

TEST_F(Import, EveryStartFailureGivesItsReasonAndLeavesNothing)
{
    put_file("good.igs", igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 1}}));
    put_file("no_t.igs", std::string(200, 'x'));
    struct Row {
        const char *what;
        std::string messages, file, log;
        const char *reason;
    } rows[] = {
        {"catalogue missing", "no_such_dir", "good.igs", "good.log", "PEMROK.MES was not opened"},
        {"log not creatable", kMessages, "good.igs", "no_such_dir/x.log", "The import log cannot be created"},
        {"file missing", kMessages, "missing.igs", "missing.log", "The IGES file cannot be opened"},
        {"no terminate record", kMessages, "no_t.igs", "no_t.log",
         "The terminate record of the IGES file cannot be found"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ihost::Host h;
        h.init(".", r.messages, r.file, r.log);
        EXPECT_EQ(kelm_in_start_import(&h.sp, &h.fi), 9);
        std::string err = ihost::a(kelm_in_get_last_error());
        EXPECT_NE(err.find(r.reason), std::string::npos) << err;
        K_ELEMENT_ATTRIB at;
        K_ELEMENT el;
        EXPECT_EQ(kelm_in_get_element(&at, &el), IMP_ERROR);
        kelm_in_end_import();
        kelm_in_end_import();
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0);
    }
    /* A good start after all of them works from a clean state. */
    ihost::Host h;
    h.init(".", kMessages, "good.igs", "good.log");
    EXPECT_EQ(h.run(kCore), 0);
    EXPECT_EQ(h.last_code, IMP_END_OF_FILE);
    EXPECT_EQ(h.layers.size(), 1u);
}

TEST_F(Import, UnitsAndImportTolerance)
{
    struct Row {
        int flag;
        const char *name;
        double p19, linear;
        double factor, tolerance;
        const char *unit;
    } rows[] = {
        {1, "4HINCH", 0.0001, 1e-6, 0.0254, 0.0001 * 0.0254, "Inches"},
        {1, "4HINCH", 0.0001, 1e-3, 0.0254, 1e-3, "Inches"},
        {2, "2HMM", 0.01, 1e-6, 0.001, 0.01 * 0.001, "Millimetres"},
        {6, "1HM", 0.0, 1e-6, 1.0, 1e-6, "Metres"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        char p19[32];
        snprintf(p19, sizeof p19, "%g", r.p19);
        ihost::Host h = host_for("units.igs", igs(global({{14, std::to_string(r.flag)}, {15, r.name},
                                                           {19, p19}}),
                                                    {{110, 0, "110,0.,0.,0.,1.,0.,0.;"}}));
        h.sp.tolerance.linear = r.linear;
        ASSERT_EQ(h.run(kCore), 0);
        EXPECT_DOUBLE_EQ(h.fi.unit_factor, r.factor);
        EXPECT_NEAR(h.fi.import_tolerance, r.tolerance, r.tolerance * 1e-12);
        EXPECT_EQ(h.fi.entity_count, 1);
        EXPECT_EQ(h.fi.importer_id, 2);
        std::string unit = ihost::a(h.fi.unit_name);
        EXPECT_NE(unit.find(r.unit), std::string::npos) << unit;
    }
}

/* Transformations, views and dependent entities are not delivered on their
 * own: a directory of only those ends at the first call. */
TEST_F(Import, DirectoryOfSkippedEntriesEndsAtTheFirstCall)
{
    Ent dependent = {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1};
    dependent.status = "00010000";
    ihost::Host h = host_for("skipped.igs", igs(global(), {{124, 0, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;"},
                                                           {410, 0, "410,1,1.,0,0,0,0,0,0;"},
                                                           dependent}));
    ASSERT_EQ(h.run(kCore), 0);
    ASSERT_EQ(h.out.size(), 1u);
    EXPECT_EQ(h.out[0].code, IMP_END_OF_FILE);
    EXPECT_EQ(h.fi.entity_count, 5);   /* D lines - 1 */
}

/* ------------------------------------------------------------ the pre-scan */

TEST_F(Import, LevelsColoursViewsAndDrawings)
{
    ihost::Host h = host_for("prescan.igs", igs(global(), prescan_entities()));
    ASSERT_EQ(kelm_in_start_import(&h.sp, &h.fi), 0);

    /* Levels 5 and 261 share an entry: the first keeps it.  Levels 3 and 4
     * come from the property that DE 13's negative level names. */
    kchar name[256];
    short visible;
    std::vector<std::string> names;
    std::vector<short> vis;
    while (kelm_in_get_layer(name, &visible) == 0) {
        names.push_back(ihost::a(name));
        vis.push_back(visible);
        EXPECT_EQ(kelm_in_set_layer_index((short)(30 + names.size())), 8);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"IGES_LAYER_3  ", "IGES_LAYER_4  ", "IGES_LAYER_5  ",
                                               "DRAWING_1  "}));
    EXPECT_EQ(vis, (std::vector<short>{1, 1, 1, 0}));

    /* Palette: the eight fixed colours, then the two definitions in the
     * order the entities name them: (20, 150, -3) % -> 51, 255, 255 and
     * 50 % -> 127 (50 x 2.55 is just below 127.5). */
    short number;
    char r, g, b;
    std::vector<std::vector<int>> pal;
    while (kelm_in_get_palette_def(&number, &r, &g, &b) == 0)
        pal.push_back({number, (unsigned char)r, (unsigned char)g, (unsigned char)b});
    ASSERT_EQ(pal.size(), 10u);
    EXPECT_EQ(pal[1], (std::vector<int>{2, 254, 0, 0}));
    EXPECT_EQ(pal[8], (std::vector<int>{9, 51, 255, 255}));
    EXPECT_EQ(pal[9], (std::vector<int>{10, 127, 127, 127}));

    /* One camera: only the view with a transformation. */
    K_CAMERA cam;
    ASSERT_EQ(kelm_in_get_view(&cam, name), 0);
    EXPECT_EQ(ihost::a(name), "IGES_VIEW_0  ");
    EXPECT_EQ(cam.eye.x, 0.0);
    EXPECT_EQ(cam.eye.y, 1.0);
    EXPECT_EQ(cam.eye.z, 0.0);
    EXPECT_EQ(cam.up.z, -1.0);
    EXPECT_DOUBLE_EQ(cam.view_angle, 3.14159265358979323846 / 3);
    EXPECT_EQ(cam.window_width, 0.2);
    EXPECT_EQ(kelm_in_get_view(&cam, name), 8);

    const IGES_PRESCAN *ps = iges_prescan_state();
    ASSERT_EQ(ps->view_records.next_free(), 4u);
    IGES_VIEW_RECORD v;
    ASSERT_TRUE(ps->view_records.get(2, &v));
    EXPECT_EQ(v.plane_present[0], 1);
    EXPECT_NEAR(v.planes[0].point.z, -0.003, 1e-15);   /* z = -3 mm, in metres */
    EXPECT_EQ(v.planes[0].normal.z, -1.0);
    ASSERT_TRUE(ps->view_records.get(3, &v));
    EXPECT_EQ(v.plane_present[0], 0);                  /* zero normal refused */

    ASSERT_EQ(ps->drawings.next_free(), 2u);           /* the form 7 drawing is refused */
    IGES_DRAWING *d;
    ASSERT_TRUE(ps->drawings.getptr(1, &d));
    EXPECT_EQ(d->host_index, 34);
    K_POINT o;
    ASSERT_TRUE(d->origins.get(1, &o));
    EXPECT_NEAR(o.x, 0.01, 1e-15);
    EXPECT_NEAR(o.y, 0.02, 1e-15);
    EXPECT_EQ(o.z, 0.5);
    ASSERT_TRUE(d->origins.get(2, &o));
    EXPECT_NEAR(o.y, 0.04, 1e-15);
    kelm_in_end_import();

    std::string log = read_text("prescan.igs.log");
    for (const char *m : {"Colour pointer names no colour definition, DE\n5\n",
                          "Clipping plane without a normal left out, plane DE\n25\n",
                          "Definition-levels property with a bad level count skipped, DE\n29\n",
                          "Drawing with an unknown form or a bad view count skipped, DE\n31\n"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
}

TEST_F(Import, DrawingsOnlyWhenAsked)
{
    ihost::Host h = host_for("prescan.igs", igs(global(), prescan_entities()));
    h.fi.import_drawings = 0;
    ASSERT_EQ(h.run(kCore), 0);
    for (const auto &l : h.layers) EXPECT_EQ(l.name.find("DRAWING"), std::string::npos);
    EXPECT_EQ(h.layers.size(), 3u);
}

TEST_F(Import, DamagedDirectoryEntryEndsThePrescanOnly)
{
    std::string f = igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 4},
                                   {110, 0, "110,0.,0.,0.,1.,0.,0.;", 6},
                                   {110, 0, "110,0.,0.,0.,1.,0.,0.;", 8}});
    /* DE 3's second line says type 111. */
    size_t at = f.find("     110       0       0       1       0", f.find("D      3"));
    ASSERT_NE(at, std::string::npos);
    f[at + 7] = '1';
    ihost::Host h = host_for("damaged.igs", f);
    ASSERT_EQ(h.run(kCore), 0);
    ASSERT_EQ(h.layers.size(), 1u);
    EXPECT_EQ(h.layers[0].name, "IGES_LAYER_4  ");
    std::string log = read_text("damaged.igs.log");
    EXPECT_NE(log.find("the pre-scan ends at DE\n3\n"), std::string::npos);
}

/* ------------------------------------------------------------ layers and attributes */

/* A stand-in converter: one segment per 110, with the entity's level. */
short segment_converter(int32_t de, const IGES_DE *d)
{
    if (d->type != 110) return 0;
    IGES_OUT_RECORD *r = iges_new_record();
    if (r == nullptr) return 1;
    r->de = de;
    r->element.type = 2;
    r->element.segm = {{(double)de, 0, 0}, {0, 0, 0}};
    r->attr.word[0] = 2;
    int32_t level = d->level;
    IGES_LEVEL_LIST ll = {1, &level};
    IGES_ATTR_SOURCE src = {d, iges_palette_number(d->colour), -1};
    iges_set_attributes(&r->attr, &ll, &src);
    return 0;
}

TEST_F(Import, LayerBitsHostIndexZeroAndLevelsOutOfRange)
{
    ihost::Host h = host_for("bits.igs", igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 3, 2},
                                                        {110, 0, "110,0.,0.,0.,1.,0.,0.;", 300},
                                                        {110, 0, "110,0.,0.,0.,1.,0.,0.;", -1},
                                                        {110, 0, "110,0.,0.,0.,1.,0.,0.;", 44}}));
    iges_converter = segment_converter;
    /* Level 3 gets host index 0; level 300 claims the entry of 44 first, so
     * it gets index 1 and level 44 is in no entry.  Colour field 0 is no
     * colour: index 0. */
    h.first_layer_index = 0;
    ASSERT_EQ(h.run(kCore, false), 0);
    ASSERT_EQ(h.layers.size(), 2u);
    EXPECT_EQ(h.layers[0].name, "IGES_LAYER_3  ");
    ASSERT_EQ(h.out.size(), 5u);
    struct Row {
        int de;
        std::vector<int> bits;
        int colour;
    } rows[] = {{1, {0, 7}, 1}, {3, {1, 7}, 0}, {5, {7}, 0}, {7, {7}, 0}};
    for (size_t i = 0; i < 4; i++) {
        const auto &d = h.out[i];
        EXPECT_EQ(d.code, IMP_ELEMENT);
        EXPECT_EQ(d.attrib.source_number, rows[i].de);
        std::vector<int> bits;
        for (int n = 0; n < 256; n++)
            if (kimp_layer_bit(&d.attrib, n)) bits.push_back(n);
        EXPECT_EQ(bits, rows[i].bits) << "DE " << rows[i].de;
        EXPECT_EQ(d.attrib.colour, rows[i].colour) << "DE " << rows[i].de;
        EXPECT_EQ(d.attrib.marks2 & 0x0F, 1);
    }
}

TEST_F(Import, PaletteModeTurnsColoursIntoPaletteNumbers)
{
    ihost::Host h = host_for("palette.igs", igs(global(), {{314, 0, "314,0.,0.,100.;"},
                                                           {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1, -1},
                                                           {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1, 3},
                                                           {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1, 12}}));
    iges_converter = segment_converter;
    ASSERT_EQ(h.run(kCore, true), 0);
    ASSERT_EQ(h.palette.size(), 9u);
    ASSERT_GE(h.out.size(), 3u);
    EXPECT_EQ(h.out[0].attrib.colour, 9);
    EXPECT_EQ(h.out[1].attrib.colour, 3);
    EXPECT_EQ(h.out[2].attrib.colour, 8);
}

TEST_F(Import, ColourPointerOutsidePaletteModeGivesTheNearestStandardColour)
{
    ihost::Host h = host_for("nopal.igs", igs(global(), {{314, 0, "314,0.,0.,90.;"},
                                                         {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1, -1},
                                                         {110, 0, "110,0.,0.,0.,1.,0.,0.;", 1, -3}}));
    iges_converter = segment_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    ASSERT_GE(h.out.size(), 2u);
    EXPECT_EQ(h.out[0].attrib.colour, 3);   /* blue, not 0 (the pointer's DE - 1) */
    EXPECT_EQ(h.out[1].attrib.colour, 0);   /* a pointer to a line is no colour */
}

TEST_F(Import, SameFamilyLayerMapUsesTheHostLayerAndLeavesTheTableAlone)
{
    put_file("explayer.cfg", "[LAYERS]\n$MYLAYER = 12\n$Other = 13\n");
    ihost::Host h = host_for("family.igs", igs(global({{3, "7HKELMCAD"}}),
                                               {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 12},
                                                {110, 0, "110,0.,0.,0.,1.,0.,0.;", 14}}));
    ascii_to_unicode(h.names[40], "  mylayer ", 22);
    ascii_to_unicode(h.names[41], "Other", 22);   /* mapped, but no entity is on level 13 */
    K_LAYER_NAME before[KIMP_LAYER_COUNT];
    memcpy(before, h.names, sizeof before);
    iges_converter = segment_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    EXPECT_EQ(memcmp(before, h.names, sizeof before), 0) << "host layer table written to";
    ASSERT_EQ(h.layers.size(), 1u);
    EXPECT_EQ(h.layers[0].name, "IGES_LAYER_14 ");
    ASSERT_GE(h.out.size(), 2u);
    EXPECT_TRUE(kimp_layer_bit(&h.out[0].attrib, 40));
    EXPECT_FALSE(kimp_layer_bit(&h.out[0].attrib, 20));
    EXPECT_TRUE(kimp_layer_bit(&h.out[1].attrib, 20));
}

TEST_F(Import, OtherFilesIgnoreTheLayerMap)
{
    put_file("explayer.cfg", "[LAYERS]\n$MYLAYER = 12\n");
    ihost::Host h = host_for("other.igs", igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 12}}));
    ascii_to_unicode(h.names[12], "MYLAYER", 22);
    iges_converter = segment_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    ASSERT_EQ(h.layers.size(), 1u);
    EXPECT_EQ(h.layers[0].name, "IGES_LAYER_12 ");
    /* Level 12 goes to the layer offered for it, not to host layer 12. */
    EXPECT_TRUE(kimp_layer_bit(&h.out[0].attrib, 20));
    EXPECT_FALSE(kimp_layer_bit(&h.out[0].attrib, 12));
}

/* ------------------------------------------------------------ delivery */

IGES_OUT_RECORD *rec(int32_t de, int16_t kind, short type = 0)
{
    IGES_OUT_RECORD *r = iges_new_record();
    r->de = de;
    r->kind = kind;
    r->element.type = type;
    r->attr.word[3] = 1;
    return r;
}

IGES_OUT_RECORD *seg(int32_t de, K_POINT a, K_POINT b, int16_t kind = IGES_REC_ELEMENT)
{
    IGES_OUT_RECORD *r = rec(de, kind, 2);
    r->element.segm = {a, b};
    r->attr.word[0] = 2;
    return r;
}

IGES_OUT_RECORD *text(int32_t de, const char *s, K_POINT at)
{
    IGES_OUT_RECORD *r = rec(de, IGES_REC_ELEMENT, 14);
    memset(&r->element.text, 0, sizeof r->element.text);
    r->element.text.origin = at;
    r->element.text.direction = {1, 0, 0};
    r->element.text.normal = {0, 0, 1};
    size_t n = strlen(s) + 1;
    r->element.text.text = (kchar *)K_CALLOC((unsigned)n, sizeof(kchar), "iges text");
    ascii_to_unicode(r->element.text.text, s, (unsigned)n);
    r->attr.word[0] = 14;
    return r;
}

K_PARAS *paras(int16_t cls, int32_t de)
{
    K_PARAS *p = (K_PARAS *)K_CALLOC(1, sizeof(K_PARAS), "iges paras");
    p->class_id = cls;
    p->de = de;
    return p;
}

/* One entity per DE type of the delivery fixture. */
short scripted_converter(int32_t de, const IGES_DE *d)
{
    switch (d->form) {
    case 1: /* a group holding a composite: the inner pair is flattened */
        rec(de, IGES_REC_GROUP)->member_count = 3;
        rec(de, IGES_REC_PROFILE)->member_count = 2;
        seg(de, {1, 0, 0}, {2, 0, 0});
        seg(de, {2, 0, 0}, {3, 0, 0});
        rec(de, IGES_REC_END);
        seg(de, {4, 0, 0}, {5, 0, 0});
        rec(de, IGES_REC_END);
        rec(de, IGES_REC_END);   /* one end too many: consumed silently */
        return 0;
    case 2: { /* a linear dimension: witness marks, leader segments, a text */
        rec(de, IGES_REC_DIMENSION)->dim_kind = 1;
        rec(de, IGES_REC_WITNESS_MARK);
        seg(de, {0, 0, 0}, {0, 1, 0});
        seg(de, {9, 9, 0}, {9, 8, 0});      /* a leader: no witness */
        rec(de, IGES_REC_WITNESS_MARK);
        seg(de, {3, 0, 0}, {3, 1, 0});
        seg(de, {7, 7, 0}, {7, 6, 0});      /* a leader: must not become witness 2 */
        text(de, "3.00", {1.5, 1, 0});
        rec(de, IGES_REC_END);
        return 0;
    }
    case 3: /* a linear dimension with one witness: dropped */
        rec(de, IGES_REC_DIMENSION)->dim_kind = 1;
        rec(de, IGES_REC_WITNESS_MARK);
        seg(de, {0, 0, 0}, {0, 1, 0});
        text(de, "1.00", {0, 0, 0});
        rec(de, IGES_REC_END);
        return 0;
    case 4: { /* a radius dimension */
        rec(de, IGES_REC_DIMENSION)->dim_kind = 2;
        IGES_OUT_RECORD *c = rec(de, IGES_REC_ELEMENT, 1);
        c->element.point = {1, 1, 0};
        rec(de, IGES_REC_WITNESS_MARK);
        seg(de, {4, 5, 0}, {1, 1, 0});
        text(de, "R5", {4, 5, 0});
        rec(de, IGES_REC_END);
        return 0;
    }
    case 5: { /* a trimmed surface: surface, one boundary of one curve, carrier */
        rec(de, IGES_REC_WORK_RESET);
        rec(de, IGES_REC_ELEMENT)->paras = paras(2000, de);
        rec(de, IGES_REC_WORK_OPEN);
        rec(de, IGES_REC_ELEMENT)->paras = paras(2001, de);
        rec(de, IGES_REC_WORK_CLOSE);
        K_PARAS *p = paras(2002, de);
        p->payload[k_paras_slot(2002)] = K_CALLOC(1, sizeof(IGES_BOUNDARY_PAYLOAD), "iges paras payload");
        rec(de, IGES_REC_ELEMENT)->paras = p;
        return 0;
    }
    case 6: /* a solid: a parametric record with no boundary open */
        rec(de, IGES_REC_ELEMENT)->paras = paras(2029, de);
        return 0;
    case 7: /* a group of three notes */
        rec(de, IGES_REC_GROUP)->member_count = 3;
        text(de, "A", {0, 0, 0});
        text(de, "B", {0, 0, 0});
        text(de, "C", {0, 0, 0});
        rec(de, IGES_REC_END);
        return 0;
    case 8: /* a chain start, then a segment that carries the flag */
        rec(de, IGES_REC_CHAIN);
        seg(de, {0, 0, 0}, {1, 0, 0});
        seg(de, {1, 0, 0}, {2, 0, 0});
        return 0;
    case 9:
        return 1;
    default:
        return 0;
    }
}

/* The fixture: one 110 per scripted form. */
std::string script(const std::vector<int> &forms)
{
    std::vector<Ent> e;
    for (int f : forms) e.push_back({110, f, "110,0.,0.,0.,1.,0.,0.;", 1});
    return igs(global(), e);
}

TEST_F(Import, AggregatesArePairedAndInnerOnesFlattened)
{
    ihost::Host h = host_for("group.igs", script({1, 8}));
    iges_converter = scripted_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    EXPECT_EQ(h.codes(), (std::vector<short>{IMP_GROUP, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER,
                                             IMP_END_GROUP, IMP_ELEMENT, IMP_ELEMENT,
                                             IMP_END_OF_FILE}));
    EXPECT_EQ(h.out[5].attrib.marks & 0x0F, 1);   /* the chain's first segment */
    EXPECT_EQ(h.out[6].attrib.marks & 0x0F, 0);
}

TEST_F(Import, DimensionsAreGatheredWithTheirWitnesses)
{
    ihost::Host h = host_for("dims.igs", script({2, 3, 4}));
    iges_converter = scripted_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    /* Linear: witnesses, two leaders, the text last; the one-witness
     * dimension is dropped; the radius follows. */
    EXPECT_EQ(h.codes(), (std::vector<short>{IMP_DIMENSION, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER,
                                             IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP, IMP_DIMENSION,
                                             IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP, IMP_END_OF_FILE}));
    ASSERT_EQ(h.dims.size(), 2u);
    const K_DIM_HEADER &lin = h.dims[0];
    EXPECT_EQ(lin.kind, 1);
    EXPECT_DOUBLE_EQ(lin.measured_value, 3.0);
    EXPECT_EQ(lin.point_2.x, 3.0);
    EXPECT_EQ(lin.point_3.vector.x, 1.0);
    EXPECT_EQ(lin.text_position.x, 1.5);
    EXPECT_EQ(lin.axis_2.y, 1.0);
    EXPECT_EQ(lin.scale, 1.0);
    /* Witness marks on the two witnesses only. */
    std::vector<int> marks;
    for (int i = 1; i <= 4; i++) marks.push_back(h.out[i].attrib.marks);
    EXPECT_EQ(marks, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(h.out[5].text, "3.00");
    const K_DIM_HEADER &rad = h.dims[1];
    EXPECT_EQ(rad.kind, 2);
    EXPECT_DOUBLE_EQ(rad.measured_value, 5.0);
    EXPECT_EQ(rad.point_1.x, 1.0);
    EXPECT_EQ(rad.point_3.shorts[0], 1);
    EXPECT_EQ(rad.point_3.shorts[1], 0);
    EXPECT_EQ(rad.point_4.x, 0.0);   /* nothing left of the linear dimension */
}

TEST_F(Import, ParametricRecordsReferencesAndWorkOnLists)
{
    ihost::Host h = host_for("paras.igs", script({5, 6}));
    iges_converter = scripted_converter;
    int32_t work_on_count = -1, first_id = -1, ref = -1;
    struct Watch {
        static void dummy() {}
    };
    ASSERT_EQ(kelm_in_start_import(&h.sp, &h.fi), 0);
    std::vector<short> codes;
    std::vector<int> refs;
    int32_t next = 100;
    for (int i = 0; i < 20; i++) {
        K_ELEMENT_ATTRIB at;
        K_ELEMENT el;
        short c = kelm_in_get_element(&at, &el);
        codes.push_back(c);
        if (c != IMP_PARAS) break;
        K_PARAS *p = kelm_in_get_paras_fun();
        ASSERT_NE(p, nullptr);
        refs.push_back(p->ref_id1);
        if (p->class_id == 2002) {
            auto *b = (IGES_BOUNDARY_PAYLOAD *)p->payload[k_paras_slot(2002)];
            work_on_count = b->work_on_count;
            first_id = b->work_on_count > 0 ? b->work_on[0].ids[0] : -1;
            ref = b->ref_host_id;
        }
        static int32_t ids[2];
        p->host_id1 = next;
        p->host_id2 = 1;
        ids[0] = next + 1;
        ids[1] = next + 2;
        p->id_count = 2;
        p->ids = ids;
        next += 10;
        kelm_in_get_work_on();
    }
    EXPECT_EQ(codes, (std::vector<short>{IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_END_OF_FILE}));
    /* The surface's ids (100) are referenced by its boundary curve and the
     * carrier; the carrier's one list holds the curve's ids; the solid of
     * the next entity refers to nothing. */
    EXPECT_EQ(refs, (std::vector<int>{0, 100, 100, 0}));
    EXPECT_EQ(work_on_count, 1);
    EXPECT_EQ(first_id, 111);
    EXPECT_EQ(ref, 100);
    kelm_in_get_work_on();   /* nothing pending: nothing happens */
    (void)Watch::dummy;
}

TEST_F(Import, TextsOfAGroupStayValidUntilItsEnd)
{
    ihost::Host h = host_for("texts.igs", script({7}));
    iges_converter = scripted_converter;
    ASSERT_EQ(kelm_in_start_import(&h.sp, &h.fi), 0);
    std::vector<const kchar *> held;
    K_ELEMENT_ATTRIB at;
    K_ELEMENT el;
    for (int i = 0; i < 4 && held.size() < 3; i++) {
        el.type = 0;
        short c = kelm_in_get_element(&at, &el);
        if (c == IMP_MEMBER) held.push_back(el.text.text);
    }
    ASSERT_EQ(held.size(), 3u);
    /* All three still readable with the group open (under the sanitizers a
     * text freed early is a use after free); the end frees them. */
    EXPECT_EQ(ihost::a(held[0]) + ihost::a(held[1]) + ihost::a(held[2]), "ABC");
    EXPECT_EQ(kelm_in_get_element(&at, &el), IMP_END_GROUP);
    EXPECT_EQ(kelm_in_get_element(&at, &el), IMP_END_OF_FILE);
}

TEST_F(Import, AFailedConversionIsAnErrorAndFreesItsRecords)
{
    ihost::Host h = host_for("fail.igs", script({2, 9}));
    iges_converter = scripted_converter;
    ASSERT_EQ(h.run(kCore, false), 0);
    EXPECT_EQ(h.last_code, IMP_ERROR);
}

/* ------------------------------------------------------------ the whole import */

TEST_F(Import, TwoImportsInOneLoadGiveTheSame)
{
    std::vector<std::string> runs;
    for (int i = 0; i < 2; i++) {
        ihost::Host h = host_for("twice.igs", igs(global(), prescan_entities()));
        ASSERT_EQ(h.run(kCore), 0);
        std::string s;
        for (const auto &l : h.layers) s += l.name + "|";
        s += std::to_string(h.palette.size()) + "|" + std::to_string(h.cameras.size()) + "|";
        for (short c : h.codes()) s += std::to_string(c) + ",";
        runs.push_back(s);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0);
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(iges_not_converted(), 0);   /* reset by the end call */
}

TEST_F(Import, LastErrorHoldsTwoHundredFiftyFiveCharacters)
{
    std::string long_text(300, 'x');
    kelm_in_paras_message(&long_text[0], 1, 110);
    const kchar *e = kelm_in_get_last_error();
    EXPECT_EQ(kstrlen(e), 255u);
    EXPECT_EQ(std::string(kelm_in_get_version()), "3.0");
}

/* The log of a small import, line for line: the input path, the heading,
 * the start and global sections, then what the conversion reports: an
 * entity left out for its damaged parameters, types that are not
 * supported, an arc whose ends lie at different radii, a back pointer to a
 * text display template and the property pointers. */
TEST_F(Import, GoldenLog)
{
    Ent tmpl = {312, 0, "312,1.;"};
    tmpl.status = "00010000";
    ihost::Host h = host_for("golden.igs", igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 1},
                                                          {110, 0, "110,1.,0.,0.;", 1},
                                                          {502, 0, "502,1;"},
                                                          {123, 0, "123,1.,0.,0.;"},
                                                          {100, 0, "100,0.,0.,0.,1.,0.,0.,1.1;", 1},
                                                          {110, 0, "110,0.,0.,0.,1.,1.,1.,1,13,1,13;", 1},
                                                          tmpl}));
    ASSERT_EQ(h.run(kCore), 0);
    EXPECT_EQ(h.last_code, IMP_END_OF_FILE);
    std::string got = read_text("golden.igs.log");
    std::string want = read_text(std::string(KELM_TEST_DATA) + "/iges_import/golden.log");
    EXPECT_EQ(got, want);
}

#if !defined(_WIN32)
/* A log whose writes fail (its temporary file on a full device) does not
 * stop the import, and leaves no file at its path: neither a partial log
 * nor an old one that would pass for this import's. */
TEST_F(Import, ALogThatCannotBeWrittenLeavesNoFile)
{
    put_file("full.igs", igs(global(), {{110, 0, "110,0.,0.,0.,1.,0.,0.;", 1}}));
    put_file("full.log", "an old log\n");
    remove("full.log.tmp");
    if (symlink("/dev/full", "full.log.tmp") != 0) GTEST_SKIP() << "no symbolic link";
    ihost::Host h;
    h.init(".", kMessages, "full.igs", "full.log");
    EXPECT_EQ(h.run(kCore), 0);
    EXPECT_EQ(h.codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
    FILE *f = fopen("full.log", "rb");
    EXPECT_EQ(f, nullptr);
    if (f) fclose(f);
    remove("full.log.tmp");
}
#endif

} // namespace
