// Rebuilding a spline from samples: the equal arc-length parameterisation
// and the standard form.  Checked against the curve before the rebuild
// (every point of the result on the original within the sampling
// tolerance), the shape of the result (non-rational clamped cubic, corners
// kept as position-continuous knots) and the failures that must leave the
// spline as it was.
#include "bspline_fixture.h"
#include "geometry.h"

struct SplineAccess {
    static short resample(Spline &s, KLST *pts, double step) { return s.reparam_from_klst(pts, step); }
};

namespace {

class SplineRebuild : public SplineTest {
protected:
    void SetUp() override
    {
        SplineTest::SetUp();
        kelmtoll.standard_chord = 1e-5;
        kelmtoll.standard_angle = 0.05;
    }
};

K_ARC arc(K_POINT c, double r, K_POINT s, K_POINT e)
{
    K_ARC a;
    a.centre = c;
    a.radius = r;
    a.normal = {0, 0, 1};
    a.start = s;
    a.end = e;
    return a;
}

// Largest distance of 400 points of `rebuilt` from the curve `orig`.
double off_curve(Spline &rebuilt, Spline &orig)
{
    double lo, hi, worst = 0.0;
    range_of(rebuilt, &lo, &hi);
    for (int i = 0; i <= 400; i++) {
        K_POINT p = at(rebuilt, lo + (hi - lo) * i / 400.0), foot;
        double d = 0.0;
        if (!orig.project_point_onto(&p, &foot, &d, NULL, NULL)) return 1e9;
        if (d > worst) worst = d;
    }
    return worst;
}

bool is_standard(const Spline &s)
{
    return s.order == 4 && !(s.flags & (BSP_RATIONAL | BSP_PERIODIC | BSP_OPEN_START | BSP_OPEN_END));
}

// The L of two unit legs as a degree-1 spline: one corner at (1, 0).
void ell(Spline &s) { ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(1, 1)}, 1, 0, 0, 0), 1); }

TEST_F(SplineRebuild, EqualArcLengthSpacesTheSamplesEvenly)
{
    // A 200-degree arc: two rational pieces of unequal parameter speed.
    K_ARC a = arc(P3(0, 0), 2.0, P3(2, 0), P3(2 * cos(200 * kPi / 180), 2 * sin(200 * kPi / 180)));
    Spline s;
    ASSERT_EQ(arc_to_spline(&a, &s), 1);
    Spline orig(s);
    ASSERT_EQ(s.reparamaterise(1, 21), 1);
    EXPECT_TRUE(is_standard(s));
    // Interpolation without end tangents: a few thousandths near the ends
    // at this spacing, far less inside.
    EXPECT_LT(off_curve(s, orig), 5e-3);
    // The interpolation's inner knots are the chord-length parameters of
    // the samples: equal arc-length samples give equal knot steps.
    std::vector<double> k = knots_of(s);
    ASSERT_EQ(k.size(), 20u + 7u);
    for (size_t i = 4; i + 4 < k.size(); i++) EXPECT_NEAR(k[i] - k[i - 1], 0.05, 1e-4) << i;
    K_POINT st, en;
    s.get_start_end_point(&st, &en);
    EXPECT_LT(dist(st, a.start), 1e-9);
    EXPECT_LT(dist(en, a.end), 1e-9);
}

TEST_F(SplineRebuild, CornersStayUnlessTheModeIgnoresThem)
{
    struct {
        short mode;
        long corners;
    } cases[] = {{0, 1}, {1, 0}};
    for (auto &c : cases) {
        Spline s;
        ell(s);
        ASSERT_EQ(s.reparamaterise(c.mode, 11), 1) << c.mode;
        EXPECT_EQ(s.order, 4);
        List<K_KNOT_DISCONTINUITY> l(4);
        EXPECT_EQ(s.knot_discontinuities(1, &l), c.corners) << c.mode;
        if (c.corners) {
            K_KNOT_DISCONTINUITY d = {};
            ASSERT_EQ(l.get(1, &d), 1);
            EXPECT_LT(dist(d.point, P3(1, 0)), 1e-9);
        }
        K_POINT st, en;
        s.get_start_end_point(&st, &en);
        EXPECT_LT(dist(st, P3(0, 0)), 1e-9);
        EXPECT_LT(dist(en, P3(1, 1)), 1e-9);
    }
}

TEST_F(SplineRebuild, PeriodicSplineRebuildsClosed)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(3, 0), P3(4, 1), P3(5, 0), P3(4, -1)}, 3, 1, 1, 0), 1);
    Spline orig(s);
    ASSERT_EQ(s.reparamaterise(0, 41), 1);
    EXPECT_TRUE(is_standard(s));
    EXPECT_LT(off_curve(s, orig), 5e-3);
    K_POINT st, en;
    s.get_start_end_point(&st, &en);
    EXPECT_EQ(coincident_points(&st, &en), 1);
}

TEST_F(SplineRebuild, FailedRebuildLeavesTheSplineAlone)
{
    Spline s;
    ell(s);
    Spline before(s);
    EXPECT_EQ(s.reparamaterise(0, 1), 0);
    EXPECT_EQ(s.reparamaterise(0, 0), 0);
    EXPECT_TRUE(same_spline(s, before));
}

TEST_F(SplineRebuild, ResamplingWalksThePolylineInSteps)
{
    Spline s;
    ell(s);
    KLST pts;
    point_list(&pts, {P3(0, 0), P3(1, 0), P3(1, 1)});
    ASSERT_EQ(SplineAccess::resample(s, &pts, 0.5), 1);
    // 0, 0.5, the corner itself (met within the snap distance), then 0.5
    // along the second leg and its end.
    const K_POINT want[] = {P3(0, 0), P3(0.5, 0), P3(1, 0), P3(1, 0.5), P3(1, 1)};
    ASSERT_EQ(KLST_count(&pts), 5u);
    for (unsigned long i = 0; i < 5; i++) {
        K_POINT p;
        ASSERT_EQ(KLST_get(&pts, i + 1, &p), 1);
        EXPECT_LT(dist(p, want[i]), 1e-5) << i;
    }
    // A step that is not positive would never leave the walk.
    EXPECT_EQ(SplineAccess::resample(s, &pts, 0.0), 0);
    EXPECT_EQ(SplineAccess::resample(s, &pts, -1.0), 0);
    KLST_free(&pts);
}

TEST_F(SplineRebuild, StandardFormOfCurvesThatNeedIt)
{
    Spline circle, quad, ell1, smooth_knot, stairs, open_ends;
    K_CIRCLE c = {P3(1, 2), 3.0, {0, 0, 1}};
    ASSERT_EQ(circle_to_spline(&c, &circle), 1);
    ASSERT_EQ(create(quad, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0), P3(5, 1)}, 2, 0, 1, 0), 1);
    ell(ell1);
    // Five legs of a staircase: four corners, five pieces joined in order.
    ASSERT_EQ(create(stairs, {P3(0, 0), P3(1, 0), P3(1, 1), P3(2, 1), P3(2, 2), P3(3, 2)}, 1, 0, 0, 0), 1);
    // A uniform cubic that is not clamped: the curve runs over [3, 5] only.
    fill(open_ends, 4, BSP_OPEN_START | BSP_OPEN_END, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0), P3(6, 1)},
         {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // A cubic with a triple inner knot where the curve is smooth.
    fill(smooth_knot, 4, 0, {P3(0, 0), P3(1, 1), P3(2, 1), P3(3, 1), P3(4, 1), P3(5, 0), P3(6, 0)},
         {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1});
    struct {
        const char *what;
        Spline *s;
        long corners;
    } cases[] = {{"rational circle", &circle, 0},
                 {"quadratic", &quad, 0},
                 {"degree-1 L", &ell1, 1},
                 {"smooth triple knot", &smooth_knot, 0},
                 {"staircase", &stairs, 4},
                 {"open ends", &open_ends, 0}};
    for (auto &k : cases) {
        Spline orig(*k.s);
        ASSERT_EQ(k.s->convert_to_standard_form(), 1) << k.what;
        EXPECT_TRUE(is_standard(*k.s)) << k.what;
        EXPECT_EQ(k.s->knot_discontinuities(2, NULL), k.corners) << k.what;
        EXPECT_LT(off_curve(*k.s, orig), 1e-4) << k.what;
        K_POINT s0, e0, s1, e1;
        orig.get_start_end_point(&s0, &e0);
        k.s->get_start_end_point(&s1, &e1);
        EXPECT_LT(dist(s0, s1), 1e-9) << k.what;
        EXPECT_LT(dist(e0, e1), 1e-9) << k.what;
    }
    // The straight legs of the L come out straight.
    double lo, hi;
    range_of(ell1, &lo, &hi);
    for (int i = 0; i <= 100; i++) {
        K_POINT p = at(ell1, lo + (hi - lo) * i / 100.0);
        EXPECT_LT(fmin(fabs(p.y), fabs(p.x - 1.0)), 1e-9) << i;
    }
    // The staircase's corners in order along the curve.
    List<K_KNOT_DISCONTINUITY> l(8);
    ASSERT_EQ(stairs.knot_discontinuities(1, &l), 4);
    const K_POINT corner[4] = {P3(1, 0), P3(1, 1), P3(2, 1), P3(2, 2)};
    for (unsigned long i = 0; i < 4; i++) {
        K_KNOT_DISCONTINUITY d = {};
        ASSERT_EQ(l.get(i + 1, &d), 1);
        EXPECT_LT(dist(d.point, corner[i]), 1e-9) << i;
    }
}

TEST_F(SplineRebuild, StandardFormLeavesStandardAndPeriodicSplinesAlone)
{
    Spline cubic, periodic;
    ASSERT_EQ(create(cubic, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0), P3(5, 1)}, 3, 0, 1, 0), 1);
    ASSERT_EQ(create(periodic, {P3(3, 0), P3(4, 1), P3(5, 0), P3(4, -1)}, 3, 1, 1, 0), 1);
    for (Spline *s : {&cubic, &periodic}) {
        Spline before(*s);
        EXPECT_EQ(s->convert_to_standard_form(), 1);
        EXPECT_TRUE(same_spline(*s, before));
    }
}

} // namespace
