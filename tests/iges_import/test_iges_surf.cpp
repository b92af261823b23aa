/* test_iges_surf.cpp: planes, surfaces, boundaries and solids from small
 * IGES files through the linked plug-in core, with the parametric records
 * and payloads the host reads.  What it hunts: a plane's normal or foot
 * point on the wrong side, a display size in file units; the work-on
 * records of bounded and trimmed surfaces in the wrong order or the carrier
 * with the wrong flags and senses; the wrong curve of a curve on a surface
 * for the host's option, or boundaries that leave capture when the surface
 * they bound is a plane; a parametric spline surface that reads the wrong
 * number of coefficients, leaves them unscaled or disagrees with Open
 * CASCADE's conversion of the samples; payload lengths, positions and axes
 * in file units or untransformed; a wedge that is a block not stored as
 * one; a failed boundary that still gets its carrier; a failed allocation
 * anywhere that leaks or damages the pool.  Every test checks the traced
 * pool. */
#include <cmath>
#include <cstdlib>

#include "drafting_surface_fixture.h"
#include "sample_data.h"

using namespace partsfix;

namespace {

const double kMm = 0.001, kInch = 0.0254;

template <class P> void expect_point(const P &p, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

class Surf : public PartsTest {};

TEST_F(Surf, PlaneNormalFootPointAndDisplaySize)
{
    struct Row {
        const char *pd;
        double p[3], n[3], half;
    } rows[] = {
        /* D <= 0 turns the normal; the foot point is the candidate on the plane. */
        {"108,0.,0.,1.,-3.,0,0.,0.,0.,0.;", {0, 0, -3}, {0, 0, -1}, 5.0},
        {"108,0.,0.,2.,3.,0,0.,0.,0.,0.;", {0, 0, 1.5}, {0, 0, 1}, 5.0},
        /* A given display point and size. */
        {"108,1.,0.,0.,2.,0,2.,7.,8.,4.;", {2, 7, 8}, {1, 0, 0}, 2.0},
    };
    for (const Row &row : rows) {
        Result r = import("plane.igs", igs({{108, 0, row.pd}}));
        ASSERT_EQ(r.codes(), (std::vector<short>{IMP_PARAS, IMP_END_OF_FILE})) << row.pd;
        const Got &g = r.got[0];
        EXPECT_EQ(g.cls, 2026);
        EXPECT_EQ(g.iges_type, 108);
        ASSERT_EQ(g.array.size(), 7u);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(g.array[i], row.p[i] * kMm, 1e-12) << row.pd;
            EXPECT_NEAR(g.array[3 + i], (row.p[i] + row.n[i]) * kMm, 1e-12) << row.pd;
        }
        EXPECT_NEAR(g.array[6], row.half * kMm, 1e-12) << row.pd;
    }
    /* No normal at all: the plane is left out, the import goes on. */
    Result bad = import("plane0.igs", igs({{108, 0, "108,0.,0.,0.,1.,0,0.,0.,0.,0.;"}}));
    EXPECT_EQ(bad.codes(), (std::vector<short>{IMP_END_OF_FILE}));
}

TEST_F(Surf, BoundedPlaneWrapsItsBoundaryAndEndsWithTheCarrier)
{
    Result r = import("bplane.igs", igs({{108, 0, "108,0.,0.,1.,0.,3,0.,0.,0.,0.;"},
                                      {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember}}));
    /* The boundary line arrives as its line record, inside the work-on list. */
    EXPECT_EQ(r.classes(), (std::vector<int>{2026, 2008, 2002}));
    EXPECT_EQ(r.got[0].array[6], 0.0);   /* a bounded plane has no display size */
    ASSERT_EQ(r.got.size(), 4u);
    const Got &c = r.got[2];
    EXPECT_EQ(c.iges_type, 144);
    EXPECT_EQ(c.de, 1);
    const auto &b = c.as<IGES_BOUNDARY_PAYLOAD>();
    EXPECT_EQ(b.has_outer, 1);
    EXPECT_EQ(b.outer_is_own, 0);
    EXPECT_EQ(b.bounded_surface, 0);
    EXPECT_EQ(b.sense_count, 0);
}

/* A bounded surface over a plane with two boundaries, the second reversed,
 * and a third of parameter-space curves, which gives no sense. */
TEST_F(Surf, BoundedSurfaceSensesAndCarrier)
{
    Result r = import("bsurf.igs",
                   igs({{143, 0, "143,0,3,3,5,9,13;"},
                        {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", kMember},
                        {141, 0, "141,0,0,3,1,7,1,0;", kMember},
                        {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember},
                        {141, 0, "141,0,0,3,1,11,2,0;", kMember},
                        {110, 0, "110,0.,0.,0.,2.,0.,0.;", kMember},
                        {141, 0, "141,1,2,3,1,0,1,1,15;", kMember},
                        {110, 0, "110,0.,0.,0.,3.,0.,0.;", kMember}}));
    EXPECT_EQ(r.classes(), (std::vector<int>{2026, 2008, 2008, 2008, 2002}));
    const Got *c = r.first_paras(2002);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->iges_type, 144);
    EXPECT_EQ(c->senses, (std::vector<int16_t>{0, 1}));
    EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().bounded_surface, 1);
    EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().has_outer, 1);
}

TEST_F(Surf, BoundedSurfaceWithAFailedBoundaryIsLeftOutWhole)
{
    Result r = import("bfail.igs", igs({{143, 0, "143,0,3,1,5;"},
                                     {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", kMember},
                                     {141, 0, "141,0,0,3,1,77,1,0;", kMember},
                                     {110, 0, "110,0.,0.,0.,1.,0.,0.;"}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
}

TEST_F(Surf, TrimmedSurfaceFlags)
{
    struct Row {
        const char *pd;
        int16_t has_outer, own;
        std::vector<int> classes;
    } rows[] = {
        /* N1 = 0: the outer boundary is the surface's own. */
        {"144,3,0,0,0;", 0, 1, {2026, 2002}},
        /* An outer boundary and one inner. */
        {"144,3,1,1,5,7;", 1, 0, {2026, 2008, 2008, 2002}},
    };
    for (const Row &row : rows) {
        Result r = import("trim.igs", igs({{144, 0, row.pd},
                                        {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", kMember},
                                        {142, 0, "142,0,3,0,9,2;", kMember},
                                        {142, 0, "142,0,3,0,11,2;", kMember},
                                        {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember},
                                        {110, 0, "110,0.,0.,0.,2.,0.,0.;", kMember}}));
        EXPECT_EQ(r.classes(), row.classes) << row.pd;
        const Got *c = r.first_paras(2002);
        ASSERT_NE(c, nullptr) << row.pd;
        EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().has_outer, row.has_outer) << row.pd;
        EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().outer_is_own, row.own) << row.pd;
        EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().bounded_surface, 0);
        EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().sense_count, 0);
        EXPECT_EQ(c->as<IGES_BOUNDARY_PAYLOAD>().senses, nullptr);
    }
}

/* Which curve of a curve on a surface is converted inside a trimmed
 * surface: the parameter-space one starts at u = 1 and keeps its parameter
 * values, the model-space one at x = 2 mm (0: none delivered). */
TEST_F(Surf, CurveOnSurfaceFollowsTheHostOptionAndThePreference)
{
    struct Row {
        int option, pref, bptr, cptr;
        double x;
    } rows[] = {
        {0, 2, 7, 9, 2}, {0, 1, 7, 9, 1}, {0, 3, 7, 9, 1}, {0, 0, 7, 9, 2},
        {1, 2, 7, 9, 1}, {1, 1, 0, 9, 2}, {2, 1, 7, 9, 2}, {2, 1, 7, 0, 1},
        {2, 2, 7, 0, 0},
    };
    for (const Row &row : rows) {
        char pd[64];
        snprintf(pd, sizeof pd, "142,0,3,%d,%d,%d;", row.bptr, row.cptr, row.pref);
        Result r = import("cos.igs", igs({{144, 0, "144,3,1,0,5;"},
                                       {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", kMember},
                                       {142, 0, pd, kMember},
                                       {110, 0, "110,1.,0.,0.,1.,1.,0.;", kMember},
                                       {110, 0, "110,2.,0.,0.,2.,1.,0.;", kMember}}),
                       row.option);
        std::vector<double> xs;
        for (const Got &g : r.got)
            if (g.cls == 2008) xs.push_back(g.segm.start.x);
        const std::string what = "option " + std::to_string(row.option) + " pref " + std::to_string(row.pref);
        if (row.x == 0) {
            EXPECT_TRUE(xs.empty()) << what;
        } else {
            ASSERT_EQ(xs.size(), 1u) << what;
            EXPECT_NEAR(xs[0], row.x == 1 ? 1.0 : 2.0 * kMm, 1e-12) << what;
        }
        EXPECT_EQ(r.classes().front(), 2026) << what;
        EXPECT_EQ(r.classes().back(), 2002) << what;
    }
    /* Outside a trimmed surface the model-space curve is taken. */
    Result r = import("cos1.igs", igs({{142, 0, "142,0,0,3,5,1;"},
                                    {110, 0, "110,1.,0.,0.,1.,1.,0.;", kMember},
                                    {110, 0, "110,2.,0.,0.,2.,1.,0.;", kMember}}),
                   1);
    ASSERT_EQ(r.codes(), (std::vector<short>{IMP_ELEMENT, IMP_END_OF_FILE}));
    EXPECT_NEAR(r.got[0].segm.start.x, 2.0 * kMm, 1e-12);
}

/* 2 x 3 patches: 6 sets of 48 coefficients, 2 closing patches of the rows
 * and 4 of the closing row.  A surface that reads one set too few or too
 * many is left out (its tail does not parse), so the record arriving shows
 * the count. */
TEST_F(Surf, ParametricSplineSurfaceReadsItsPatchesAndScalesThem)
{
    std::string pd = "114,3,1,2,3,0.,2.,3.,0.,1.,2.,5.";
    for (int set = 0; set < 6 + 2 + 4; set++) {
        for (int c = 0; c < 48; c++) {
            /* Patch i, j: x constant 10 i + j, coefficient (1, 1) of x is 1. */
            double v = 0.0;
            if (set < 8 && c == 0) v = set;
            if (c == 5) v = 1.0;
            if (set >= 8) v = 7.0;
            char b[32];
            snprintf(b, sizeof b, ",%g", v);
            pd += b;
        }
    }
    pd += ";";
    Result r = import("psurf.igs", igs({{114, 0, pd}}));
    ASSERT_EQ(r.codes(), (std::vector<short>{IMP_PARAS, IMP_END_OF_FILE}));
    const Got &g = r.got[0];
    EXPECT_EQ(g.cls, 2004);
    EXPECT_EQ(g.as<IGES_PSURFACE_DATA>().u_patches, 2);
    EXPECT_EQ(g.as<IGES_PSURFACE_DATA>().v_patches, 3);
    ASSERT_EQ(g.array.size(), 6u * 48u);
    /* Patch (1, 2) is the seventh set read (the closing patch of row 0
     * comes between): du = 1, dv = 3; coefficient (1, 1) sits at triple 5. */
    const double *p = &g.array[5 * 48];
    EXPECT_NEAR(p[0], 6.0 * kMm, 1e-12);           /* constant term: a point */
    EXPECT_NEAR(p[3 * 5], 1.0 * 1.0 * 3.0 * kMm, 1e-12);
    const double *q = &g.array[0];                 /* patch (0, 0): du = 2, dv = 1 */
    EXPECT_NEAR(q[3 * 5], 2.0 * kMm, 1e-12);
}

/* A point of a parametric spline surface payload at (u, v) of the file's
 * breakpoints: the patch that holds it, at its local parameters in [0, 1]. */
K_POINT psurface_at(const Got &g, double u, double v)
{
    size_t i = 0, j = 0;
    while (i + 2 < g.u_breaks.size() && u > g.u_breaks[i + 1]) i++;
    while (j + 2 < g.v_breaks.size() && v > g.v_breaks[j + 1]) j++;
    const double s = (u - g.u_breaks[i]) / (g.u_breaks[i + 1] - g.u_breaks[i]);
    const double t = (v - g.v_breaks[j]) / (g.v_breaks[j + 1] - g.v_breaks[j]);
    const double *c = &g.array[(i * (g.v_breaks.size() - 1) + j) * 48];
    K_POINT p = {0, 0, 0};
    for (int q = 0; q < 4; q++)
        for (int k = 0; k < 4; k++) {
            const double f = pow(s, k) * pow(t, q);
            p.x += c[3 * (k + 4 * q)] * f;
            p.y += c[3 * (k + 4 * q) + 1] * f;
            p.z += c[3 * (k + 4 * q) + 2] * f;
        }
    return p;
}

/* The parametric spline surfaces of the samples against Open CASCADE's
 * conversion of the same surfaces (tests/data/iges_import/occt_surfaces.txt,
 * written by occt_iges_surfaces): a 5 x 5 grid of points over each that
 * arrives; every independent one must arrive (a dependent one arrives only
 * through the entity that uses it). */
TEST_F(Surf, SampleSplineSurfacesMatchOpenCascade)
{
    const std::string samples = sample_path("iges");
    const std::string dir = samples.empty() ? samples : samples + "/";
    std::ifstream in(std::string(KELM_TEST_DATA) + "/iges_import/occt_surfaces.txt");
    ASSERT_TRUE(in.good());
    std::string line, file;
    Result r;
    const Got *g = nullptr;
    int compared = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string what;
        ls >> what;
        if (what == "file") {
            ls >> file;
            if (dir.empty() || !std::ifstream(dir + file).good())
                GTEST_SKIP() << sample_missing(dir.empty() ? dir : dir + file);
            r = import("sample.igs", read_file(dir + file));
        } else if (what == "surface") {
            int de, sub;
            ls >> de >> sub;
            g = nullptr;
            for (const Got &x : r.got)
                if (x.cls == 2004 && x.de == de) g = &x;
            if (sub == 0) {
                EXPECT_NE(g, nullptr) << file << " DE " << de;
            }
        } else if (what == "at" && g != nullptr) {
            double u, v, x, y, z;
            ls >> u >> v >> x >> y >> z;
            const K_POINT p = psurface_at(*g, u, v);
            EXPECT_NEAR(p.x, x * kMm, 1e-7) << file << " at " << u << " " << v;
            EXPECT_NEAR(p.y, y * kMm, 1e-7) << file << " at " << u << " " << v;
            EXPECT_NEAR(p.z, z * kMm, 1e-7) << file << " at " << u << " " << v;
            compared++;
        }
    }
    EXPECT_GE(compared, 75);
}

/* Solids in an inch file, once as they stand and once under a quarter turn
 * about z that moves the corner or centre (1, 0, 0) to (0, 1, 0). */
TEST_F(Surf, SolidsInMetresThroughTheirTransformation)
{
    const std::string turn = "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;";
    for (int turned = 0; turned < 2; turned++) {
        const int m = turned ? 1 : 0;
        const std::vector<Ent> ents = {
            {124, 0, turn, kMember},
            {154, 0, "154,2.,1.,1.,0.,0.,0.,0.,3.;", "00000000", m},
            {156, 0, "156,2.,1.,0.5,1.,0.,0.,0.,0.,1.;", "00000000", m},
            {158, 0, "158,3.,1.,0.,0.;", "00000000", m},
            {160, 0, "160,4.,1.,1.,0.,0.,1.,0.,0.;", "00000000", m},
            {150, 0, "150,1.,2.,3.,1.,0.,0.,2.,0.,0.,0.,0.,1.;", "00000000", m},
            {152, 0, "152,2.,2.,3.,2.,1.,0.,0.,1.,0.,0.,0.,0.,1.;", "00000000", m},
            {152, 0, "152,2.,2.,3.,1.,1.,0.,0.,1.,0.,0.,0.,0.,1.;", "00000000", m},
        };
        Result r = import("solids.igs", igs(ents, {{14, "1"}, {15, "4HINCH"}}));
        ASSERT_EQ(r.classes(), (std::vector<int>{2027, 2028, 2029, 2030, 2031, 2031, 2031})) << turned;
        auto at = [&](double x, double y, double z) {
            return turned ? K_POINT{-y * kInch, x * kInch, z * kInch} : K_POINT{x * kInch, y * kInch, z * kInch};
        };
        auto check = [&](const K_POINT &got, const K_POINT &want) { expect_point(got, want.x, want.y, want.z); };
        const auto &cyl = r.got[0].as<IGES_CYLINDER_DATA>();
        EXPECT_NEAR(cyl.height, 2 * kInch, 1e-12);
        EXPECT_NEAR(cyl.radius, 1 * kInch, 1e-12);
        check(cyl.base, at(1, 0, 0));
        check(cyl.top, at(1, 0, 2));
        expect_point(cyl.axis, 0, 0, 1);
        const auto &cone = r.got[1].as<IGES_CONE_DATA>();
        EXPECT_NEAR(cone.r2, 0.5 * kInch, 1e-12);
        check(cone.base, at(1, 0, 0));
        const auto &sph = r.got[2].as<IGES_SPHERE_DATA>();
        EXPECT_NEAR(sph.radius, 3 * kInch, 1e-12);
        check(sph.centre, at(1, 0, 0));
        const auto &tor = r.got[3].as<IGES_TORUS_DATA>();
        EXPECT_NEAR(tor.r1, 4 * kInch, 1e-12);
        check(tor.centre, at(1, 0, 0));
        if (turned) expect_point(tor.axis, 0, 1, 0);
        else expect_point(tor.axis, 1, 0, 0);
        const auto &blk = r.got[4].as<IGES_BLOCK_DATA>();
        EXPECT_EQ(blk.ltx, -1.0);
        EXPECT_NEAR(blk.lz, 3 * kInch, 1e-12);
        check(blk.corner, at(1, 0, 0));
        check(blk.corner_x, at(2, 0, 0));
        if (turned) expect_point(blk.x_axis, 0, 1, 0);
        else expect_point(blk.x_axis, 1, 0, 0);
        /* A wedge whose top is as long as its base is a block. */
        EXPECT_EQ(r.got[5].iges_type, 150);
        EXPECT_EQ(r.got[5].as<IGES_BLOCK_DATA>().ltx, -1.0);
        const auto &wedge = r.got[6].as<IGES_BLOCK_DATA>();
        EXPECT_EQ(r.got[6].iges_type, 150);
        EXPECT_NEAR(wedge.ltx, 1 * kInch, 1e-12);
        check(wedge.corner_ltx, at(2, 0, 0));
    }
}

TEST_F(Surf, OffsetAndSweepsKeepTheirValuesOnce)
{
    Result r = import("sweep.igs", igs({{140, 0, "140,0.,0.,2.,5.,3;"},
                                     {158, 0, "158,3.,0.,0.,0.;", kMember},
                                     {164, 0, "164,7,4.,0.,0.,2.;"},
                                     {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember, 11},
                                     {120, 0, "120,7,7,0.,3.14;"},
                                     {124, 0, "124,0.,-1.,0.,5.,1.,0.,0.,0.,0.,0.,1.,0.;", kMember}},
                                    {{14, "1"}, {15, "4HINCH"}}));
    /* The base surface before the offset; the curves of the sweeps travel
     * inside their records. */
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_END_OF_FILE}));
    const auto &off = r.got[1].as<IGES_OFFSET_DATA>();
    EXPECT_NEAR(off.distance, 5 * kInch, 1e-12);
    EXPECT_NEAR(off.direction[2], 1.0, 1e-12);
    const auto &ext = r.got[2].as<IGES_SWEEP_DATA>();
    EXPECT_EQ(ext.type, 164);
    EXPECT_NEAR(ext.amount, 4 * kInch, 1e-12);
    expect_point(ext.direction, 0, 0, 1);
    const auto &rev = r.got[3].as<IGES_SWEEP_DATA>();
    EXPECT_EQ(rev.type, 120);
    EXPECT_NEAR(rev.end_angle, 3.14, 1e-12);
    /* The axis line in metres, through its own transformation. */
    expect_point(rev.axis.start, 5 * kInch, 0.0, 0.0);
    expect_point(rev.axis.end, 5 * kInch, 1 * kInch, 0.0);
}

/* A ruled surface, a tabulated cylinder and a solid of revolution, in an
 * inch file under a quarter turn about z: their curves travel inside the
 * records, the values placed. */
TEST_F(Surf, RuledTabulatedAndRevolvedSolids)
{
    Result r = import("surf_ruled.igs",
                      igs({{124, 0, "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;", kMember},
                           {118, 1, "118,5,7,1,0;", "00000000", 1},
                           {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember},
                           {110, 0, "110,0.,1.,0.,1.,1.,0.;", kMember},
                           {122, 0, "122,5,1.,0.,3.;", "00000000", 1},
                           {162, 2, "162,5,0.5,1.,0.,0.,2.,0.,0.;", "00000000", 1}},
                          {{14, "1"}, {15, "4HINCH"}}));
    EXPECT_EQ(r.codes(), (std::vector<short>{IMP_PARAS, IMP_PARAS, IMP_PARAS, IMP_END_OF_FILE}));
    EXPECT_EQ(r.classes(), (std::vector<int>{2006, 2005, 2005}));
    const auto &ru = r.got[0].as<IGES_RULED_DATA>();
    EXPECT_EQ(r.got[0].iges_type, 118);
    EXPECT_EQ(ru.form, 1);
    EXPECT_EQ(ru.dirflg, 1);
    EXPECT_EQ(ru.h.de, 3);
    EXPECT_EQ(ru.rail_count[0], 1);
    EXPECT_EQ(ru.rail_count[1], 1);
    /* The tabulated cylinder's generatrix end point. */
    const auto &tab = r.got[1].as<IGES_SWEEP_DATA>();
    EXPECT_EQ(tab.type, 122);
    expect_point(tab.point, 0.0, 1 * kInch, 3 * kInch);
    const auto &rev = r.got[2].as<IGES_SWEEP_DATA>();
    EXPECT_EQ(rev.type, 162);
    EXPECT_EQ(rev.form, 2);
    EXPECT_EQ(rev.amount, 0.5);
    expect_point(rev.axis_point, 0.0, 1 * kInch, 0.0);
    expect_point(rev.direction, 0.0, 1.0, 0.0);
}

TEST_F(Surf, RationalSplineSurfacePayload)
{
    Result r = import("surf_nurbs.igs",
                   igs({{128, 0,
                         "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                         "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,1.,0.,1.,0.,1.;"}}));
    ASSERT_EQ(r.codes(), (std::vector<short>{IMP_PARAS, IMP_END_OF_FILE}));
    const auto &n = r.got[0].as<IGES_NURBS_SURFACE_DATA>();
    EXPECT_EQ(n.nu, 2);
    EXPECT_EQ(n.nkv, 4);
    EXPECT_EQ(n.prop[2], 1);
    EXPECT_EQ(n.v1, 1.0);
    ASSERT_EQ(r.got[0].array.size(), 12u);
    EXPECT_NEAR(r.got[0].array[9], 1.0 * kMm, 1e-12);
    EXPECT_NEAR(r.got[0].array[11], 1.0 * kMm, 1e-12);
    /* One weight short: the surface is left out. */
    Result bad = import("nurbs2.igs", igs({{128, 0, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.;"}}));
    EXPECT_EQ(bad.codes(), (std::vector<short>{IMP_END_OF_FILE}));
}

TEST_F(Surf, EveryFailedAllocationEndsCleanly)
{
    sweep_out_of_memory("surf_oom.igs",
                        igs({{143, 0, "143,0,3,2,5,9;"},
                             {108, 0, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", kMember},
                             {141, 0, "141,0,0,3,1,7,1,0;", kMember},
                             {110, 0, "110,0.,0.,0.,1.,0.,0.;", kMember},
                             {141, 0, "141,0,0,3,1,11,2,0;", kMember},
                             {110, 0, "110,0.,0.,0.,2.,0.,0.;", kMember},
                             {108, 0, "108,0.,0.,1.,0.,11,0.,0.,0.,0.;"},
                             {128, 0,
                              "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                              "0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,1.,0.,1.,0.,1.;"},
                             {154, 0, "154,2.,1.,1.,0.,0.,0.,0.,3.;"},
                             {118, 0, "118,7,11,1,0;"},
                             {122, 0, "122,7,1.,0.,3.;"},
                             {120, 0, "120,7,11,0.,3.14;"}}),
                        600);
}

} // namespace
