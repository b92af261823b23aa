/* test_iges_annot.cpp: angular dimensions, leaders and the annotation
 * forms of copious data from small IGES files through the linked plug-in
 * core, beside the dimension and note tests of test_iges_convert.cpp.  What
 * it hunts: angular leader arcs that run the wrong way round or an angle
 * measured between the wrong ends, arrowheads off the leader's plane or on
 * the wrong side, degenerate leader segments delivered, witness and section
 * lines paired wrongly, a bad witness line stopping the import, and any
 * failed allocation that leaks or damages the pool.  Every test checks the
 * traced pool. */
#include <cmath>

#include "drafting_surface_fixture.h"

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
        Result r = import("annot_copious.igs", igs({{106, row.form, row.pd}, {110, 0, "110,0.,0.,0.,1.,0.,0.;"}}));
        EXPECT_EQ(r.codes(), row.codes) << "form " << row.form;
        std::vector<double> ys;
        for (size_t i = 0; i + 1 < r.got.size(); i++)
            if (r.got[i].type == 2 && r.got[i].segm.end.x != 1.0 * kMm) ys.push_back(r.got[i].segm.start.y / kMm);
        ASSERT_EQ(ys.size(), row.starts_y.size()) << "form " << row.form;
        for (size_t i = 0; i < ys.size(); i++) EXPECT_NEAR(ys[i], row.starts_y[i], 1e-9) << "form " << row.form;
    }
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
    sweep_out_of_memory("annot_oom.igs",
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
