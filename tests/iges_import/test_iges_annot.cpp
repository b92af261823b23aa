/* test_iges_annot.cpp: dimensions, notes, leaders and annotation copious
 * data from small IGES files through the linked plug-in core.  What it
 * hunts: a dimension whose header comes out of the wrong members (witness
 * markers on the wrong geometry, no centre or vertex point), angular leader
 * arcs that run the wrong way round, note control codes and symbol fonts
 * translated wrongly or reading past the text, text sizes in the wrong unit
 * or divided by the wrong character count, arrowheads on the wrong side or
 * drawn inside dimensions, degenerate leader segments delivered, witness
 * and section lines paired wrongly, a bad witness line stopping the import.
 * Every test checks the traced pool. */
#include <cmath>

#include "iges_conv_parts.h"
#include "parts_fixture.h"

using namespace partsfix;

namespace {

const double kMm = 0.001;

void expect_point(const K_POINT &p, double x, double y, double z)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
    EXPECT_NEAR(p.z, z, 1e-12);
}

class Annot : public PartsTest {};

/* A linear dimension: two leaders whose tips are the witnesses, two witness
 * lines, one note. */
TEST_F(Annot, LinearDimensionGathersLeadersAsWitnesses)
{
    Result r = import("lin.igs", igs({{216, 0, "216,3,5,7,9,11;"},
                                   {212, 0, "212,1,4,10.,2.,1,1.5707963,0.,0,0,15.,12.,0.,4H3.00;", kMember},
                                   {214, 1, "214,1,2.,1.,0.,0.,10.,5.,10.;", kMember},
                                   {214, 1, "214,1,2.,1.,0.,30.,10.,25.,10.;", kMember},
                                   {106, 40, "106,1,3,0.,0.,-1.,0.,2.,0.,11.;", kMember},
                                   {106, 40, "106,1,3,0.,30.,-1.,30.,2.,30.,11.;", kMember}}));
    ASSERT_EQ(r.start, 0);
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_DIMENSION, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER,
                                             IMP_MEMBER, IMP_END_GROUP, IMP_END_OF_FILE}));
    ASSERT_EQ(r.dims.size(), 1u);
    EXPECT_EQ(r.dims[0].kind, 1);
    EXPECT_NEAR(r.dims[0].measured_value, 30.0 * kMm, 1e-12);
    /* No arrowheads inside the dimension: the leaders' first segments come
     * first and carry the witness mark, then the witness lines' segments
     * (the first point of each is its offset origin), the text last. */
    expect_point(r.got[1].segm.start, 0.0, 10.0 * kMm, 0.0);
    expect_point(r.got[2].segm.start, 30.0 * kMm, 10.0 * kMm, 0.0);
    EXPECT_EQ(r.got[1].at.marks & 0x0F, 1);
    EXPECT_EQ(r.got[2].at.marks & 0x0F, 1);
    expect_point(r.got[3].segm.start, 0.0, 2.0 * kMm, 0.0);
    expect_point(r.got[3].segm.end, 0.0, 11.0 * kMm, 0.0);
    EXPECT_EQ(r.got[3].at.marks & 0x0F, 0);
    EXPECT_EQ(r.got[5].type, 14);
    EXPECT_EQ(r.got[5].chars, u"3.00");
}

TEST_F(Annot, RadiusDimensionTakesItsCentreFromTheDimensionPoint)
{
    Result r = import("rad.igs", igs({{222, 0, "222,3,5,20.,30.;"},
                                   {212, 0, "212,1,2,4.,2.,1,1.5707963,0.,0,0,30.,35.,0.,2HR5;", kMember},
                                   {214, 1, "214,1,2.,1.,0.,25.,30.,40.,30.;", kMember}}));
    ASSERT_EQ(r.dims.size(), 1u);
    EXPECT_EQ(r.dims[0].kind, 2);
    expect_point(r.dims[0].point_1, 20.0 * kMm, 30.0 * kMm, 0.0);
    EXPECT_NEAR(r.dims[0].measured_value, 5.0 * kMm, 1e-12);
    /* The centre point is taken, not delivered: leader and text only. */
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_DIMENSION, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP,
                                             IMP_END_OF_FILE}));
}

/* Leader 1 runs from its tip at 0 degrees to 20 degrees, leader 2 from 40
 * to 60 degrees about the vertex: both arcs counter-clockwise over 20
 * degrees, the angle between the tips 60 degrees. */
TEST_F(Annot, AngularLeadersAreArcsAboutTheVertexInOppositeSenses)
{
    const double d = 3.14159265358979323846 / 180.0;
    char l1[128], l2[128];
    snprintf(l1, sizeof l1, "214,1,2.,1.,0.,10.,0.,%.9f,%.9f;", 10 * cos(20 * d), 10 * sin(20 * d));
    snprintf(l2, sizeof l2, "214,1,2.,1.,0.,%.9f,%.9f,%.9f,%.9f;", 10 * cos(60 * d), 10 * sin(60 * d),
             10 * cos(40 * d), 10 * sin(40 * d));
    Result r = import("ang.igs", igs({{202, 0, "202,3,0,0,0.,0.,10.,5,7;"},
                                   {212, 0, "212,1,2,4.,2.,1,1.5707963,0.,0,0,12.,6.,0.,2H60;", kMember},
                                   {214, 1, l1, kMember},
                                   {214, 1, l2, kMember}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_DIMENSION, IMP_MEMBER, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP,
                                             IMP_END_OF_FILE}));
    ASSERT_EQ(r.dims.size(), 1u);
    EXPECT_EQ(r.dims[0].kind, 4);
    EXPECT_NEAR(r.dims[0].measured_value, 60.0 * d, 1e-9);
    const double from[2] = {0.0, 40.0}, to[2] = {20.0, 60.0};
    for (int i = 0; i < 2; i++) {
        const K_ARC &a = r.got[1 + i].arc;
        ASSERT_EQ(r.got[1 + i].type, 5) << i;
        expect_point(a.centre, 0.0, 0.0, 0.0);
        EXPECT_NEAR(a.radius, 10.0 * kMm, 1e-12);
        EXPECT_NEAR(a.normal.z, 1.0, 1e-12);
        EXPECT_NEAR(atan2(a.start.y, a.start.x) / d, from[i], 1e-6) << i;
        EXPECT_NEAR(atan2(a.end.y, a.end.x) / d, to[i], 1e-6) << i;
    }
}

TEST_F(Annot, NoteControlCodesAndSymbolFonts)
{
    struct Row {
        const char *in;
        int font;
        const char *out;
    } rows[] = {
        {"%%d45", 1, "\xF8" "45"},
        {"%%P0.1", 1, "\xB1" "0.1"},
        {"%%c8", 1, "\xED" "8"},
        {"%%065", 1, "A"},
        {"a%%ub%%Oc", 1, "abc"},
        {"100%%%", 1, "100%"},
        {"x%%", 1, "x%%"},          /* too short for a code: kept */
        {"%%1", 1, "%%1"},
        {"%%12", 1, "%%12"},        /* a number needs three digits */
        {"$5", 1002, "\xF8" "5"},
        {"n", 1001, "\xED"},
        {"`", 1003, "\xB1"},
        {"n", 1002, "\xF7"},
        {"n", 1, "n"},
        {"%%d$", 1002, "\xF8\xF8"},
    };
    for (const Row &row : rows) {
        char out[64];
        const size_t n = iges_note_translate(row.in, row.font, out);
        EXPECT_EQ(std::string(out, n), std::string(row.out)) << row.in << " font " << row.font;
        EXPECT_EQ(out[n], 0);
    }
}

/* Three strings, the middle one empty; the text width is shared out over
 * the characters that remain after the control codes. */
TEST_F(Annot, NoteStringsBecomeTextsInMetres)
{
    Result r = import("note.igs",
                   igs({{212, 0,
                         "212,3,5,10.,2.,1,1.5707963,0.,0,0,1.,2.,3.,5HABCDE,"
                         "0,10.,2.,1,1.5707963,0.,0,0,1.,2.,3.,1HX,"
                         "5,6.,2.,1,1.5707963,0.,0,0,1.,2.,3.,5H%%d45;"}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE}));
    const K_TEXT &t = r.got[0].text;
    expect_point(t.origin, 1.0 * kMm, 2.0 * kMm, 3.0 * kMm);
    EXPECT_NEAR(t.normal.z, 1.0, 1e-12);
    EXPECT_NEAR(t.direction.x, 1.0, 1e-12);
    EXPECT_NEAR(t.height, 2.0 * kMm, 1e-15);
    EXPECT_NEAR(t.char_gap, 0.25 * kMm, 1e-15);
    EXPECT_NEAR(t.width, 1.8 * kMm, 1e-15);   /* (10 - 4 x 0.25) / 5 */
    EXPECT_EQ(t.v_justification, 1);
    EXPECT_EQ(r.got[0].chars, u"ABCDE");
    EXPECT_EQ(r.got[1].chars, u"\u00F845");
    EXPECT_NEAR(r.got[1].text.width, (6.0 - 2 * 0.25) / 3 * kMm, 1e-15);
}

TEST_F(Annot, LeaderOutsideAGroupDrawsItsArrowAndSkipsRepeatedPoints)
{
    Result r = import("lead.igs", igs({{214, 1, "214,4,2.,1.,0.,0.,0.,10.,0.,10.,0.,20.,0.,20.,5.;"}}));
    ASSERT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT,
                                             IMP_END_OF_FILE}));
    const double ends[5][4] = {{0, 0, 2, -0.5}, {0, 0, 2, 0.5}, {0, 0, 10, 0}, {10, 0, 20, 0}, {20, 0, 20, 5}};
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(r.got[i].type, 2) << i;
        expect_point(r.got[i].segm.start, ends[i][0] * kMm, ends[i][1] * kMm, 0.0);
        expect_point(r.got[i].segm.end, ends[i][2] * kMm, ends[i][3] * kMm, 0.0);
    }
    /* The arrow and the first segment are drawn in the arrow's line font. */
    EXPECT_EQ(r.got[0].at.line_style, 2);
    EXPECT_EQ(r.got[2].at.line_style, 2);
    EXPECT_EQ(r.got[3].at.line_style, 0);
}

TEST_F(Annot, LeaderFormsWithoutArrowDrawNone)
{
    Result r = import("lead4.igs", igs({{214, 4, "214,1,2.,1.,0.,0.,0.,10.,0.;"},
                                     {214, 1, "214,1,0.,1.,0.,0.,0.,10.,0.;"}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE}));
}

TEST_F(Annot, CopiousAnnotationForms)
{
    struct Row {
        int form;
        const char *pd;
        std::vector<short> codes;
        std::vector<double> starts_y;
    } rows[] = {
        /* Section lines: a family of one segment per point pair. */
        {31, "106,1,4,0.,0.,0.,10.,0.,0.,5.,10.,5.;",
         {IMP_FAMILY, IMP_MEMBER, IMP_MEMBER, IMP_END_GROUP, IMP_ELEMENT, IMP_END_OF_FILE},
         {0.0, 5.0}},
        /* A centre line. */
        {20, "106,1,2,0.,0.,7.,10.,7.;", {IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE}, {7.0}},
        /* A witness line of 5 points: the offset origin, then two pairs. */
        {40, "106,1,5,0.,0.,0.,0.,1.,0.,4.,0.,6.,0.,9.;", {IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE},
         {1.0, 6.0}},
        /* A witness line with an even point count is left out, the import
         * goes on. */
        {40, "106,1,4,0.,0.,0.,0.,1.,0.,4.,0.,6.;", {IMP_ELEMENT, IMP_END_OF_FILE}, {}},
    };
    for (const Row &row : rows) {
        Result r = import("copious.igs", igs({{106, row.form, row.pd}, {110, 0, "110,0.,0.,0.,1.,0.,0.;"}}));
        EXPECT_EQ(r.codes(), row.codes) << "form " << row.form;
        std::vector<double> ys;
        for (size_t i = 0; i + 1 < r.got.size(); i++)
            if (r.got[i].type == 2 && r.got[i].segm.end.x != 1.0 * kMm) ys.push_back(r.got[i].segm.start.y / kMm);
        ASSERT_EQ(ys.size(), row.starts_y.size()) << "form " << row.form;
        for (size_t i = 0; i < ys.size(); i++) EXPECT_NEAR(ys[i], row.starts_y[i], 1e-9) << "form " << row.form;
    }
    Result bad = import("witness.igs", igs({{106, 40, "106,1,4,0.,0.,0.,0.,1.,0.,4.,0.,6.;"}}));
    EXPECT_NE(bad.log.find("DE=        1"), std::string::npos) << bad.log;
}

/* A dimension whose member pointer is outside the directory is left out
 * whole, and the import goes on with the next entity. */
TEST_F(Annot, DimensionWithABrokenMemberIsLeftOut)
{
    Result r = import("broken.igs", igs({{222, 0, "222,3,99,20.,30.;"},
                                      {212, 0, "212,1,2,4.,2.,1,1.5707963,0.,0,0,30.,35.,0.,2HR5;", kMember},
                                      {110, 0, "110,0.,0.,0.,1.,0.,0.;"}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
    EXPECT_TRUE(r.dims.empty());
    /* Left out as a whole entity, with its DE in the log, not delivered
     * as a dimension without its leader. */
    EXPECT_NE(r.log.find("DE=        1"), std::string::npos) << r.log;
}

/* The arrowhead lies in the leader's plane. */
TEST_F(Annot, ArrowheadAtTheLeadersHeight)
{
    Result r = import("leadz.igs", igs({{214, 1, "214,1,2.,1.,5.,0.,0.,10.,0.;"}}));
    ASSERT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_ELEMENT, IMP_ELEMENT, IMP_END_OF_FILE}));
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(r.got[i].segm.start.z, 5.0 * kMm, 1e-12) << i;
        EXPECT_NEAR(r.got[i].segm.end.z, 5.0 * kMm, 1e-12) << i;
    }
}

TEST_F(Annot, EveryFailedAllocationEndsCleanly)
{
    sweep_out_of_memory("oom.igs",
                        igs({{216, 0, "216,3,5,7,9,11;"},
                             {212, 0, "212,1,4,10.,2.,1,1.5707963,0.,0,0,15.,12.,0.,4H%%d3;", kMember},
                             {214, 1, "214,2,2.,1.,0.,0.,10.,5.,10.,5.,20.;", kMember},
                             {214, 1, "214,1,2.,1.,0.,30.,10.,25.,10.;", kMember},
                             {106, 40, "106,1,3,0.,0.,-1.,0.,2.,0.,11.;", kMember},
                             {106, 31, "106,1,4,0.,0.,0.,10.,0.,0.,5.,10.,5.;", kMember},
                             {214, 1, "214,2,2.,1.,0.,0.,0.,10.,0.,10.,5.;"},
                             {106, 31, "106,1,4,0.,0.,0.,10.,0.,0.,5.,10.,5.;"}}),
                        400);
}

} // namespace
