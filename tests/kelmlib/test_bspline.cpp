// test_bspline.cpp: the spline's evaluation, knot vectors, creation,
// validation and repair, knot insertion, splitting and extraction.  The
// expected values come from closed forms (de Casteljau, the rational
// circle, the uniform periodic cubic) and from scipy's BSpline, computed
// once and written in as numbers.
#include "bspline_fixture.h"

#include "bit_bob.h"
#include "diag_capture.h"

namespace {

// ---------------------------------------------------------------- evaluation

K_POINT lerp(const K_POINT &a, const K_POINT &b, double t)
{
    return P3(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

K_POINT casteljau(std::vector<K_POINT> p, double t)
{
    for (size_t r = p.size(); r > 1; r--)
        for (size_t i = 0; i + 1 < r; i++) p[i] = lerp(p[i], p[i + 1], t);
    return p[0];
}

std::vector<K_POINT> hodograph(const std::vector<K_POINT> &p)
{
    std::vector<K_POINT> d;
    double deg = (double)(p.size() - 1);
    for (size_t i = 0; i + 1 < p.size(); i++)
        d.push_back(P3(deg * (p[i + 1].x - p[i].x), deg * (p[i + 1].y - p[i].y),
                       deg * (p[i + 1].z - p[i].z)));
    return d;
}

TEST_F(SplineTest, CubicBezierMatchesDeCasteljauWithDerivatives)
{
    std::vector<K_POINT> cp = {P3(0, 0, 0), P3(1, 3, 1), P3(4, 3, -2), P3(5, 0, 1)};
    Spline s;
    fill(s, 4, 0, cp, {0, 0, 0, 0, 1, 1, 1, 1});
    std::vector<K_POINT> h1 = hodograph(cp), h2 = hodograph(h1);
    for (double t : {0.0, 0.125, 0.3, 0.5, 0.77, 0.999}) {
        K_POINT p;
        K_VECTOR d1, d2;
        ASSERT_EQ(s.point_derivatives(t, &p, &d1, &d2), 1);
        EXPECT_LT(dist(p, casteljau(cp, t)), 1e-13) << t;
        K_POINT e1 = casteljau(h1, t), e2 = casteljau(h2, t);
        EXPECT_LT(dist(P3(d1.x, d1.y, d1.z), e1), 1e-12) << t;
        EXPECT_LT(dist(P3(d2.x, d2.y, d2.z), e2), 1e-11) << t;
    }
    // P'(0) = 3 (P1 - P0), P''(0) = 6 (P0 - 2 P1 + P2).
    K_VECTOR d1, d2;
    K_POINT p;
    s.point_derivatives(0.0, &p, &d1, &d2);
    EXPECT_DOUBLE_EQ(d1.y, 9.0);
    EXPECT_DOUBLE_EQ(d2.y, 6.0 * (0 - 6 + 3));
}

TEST_F(SplineTest, NonUniformCubicMatchesScipy)
{
    // scipy.interpolate.BSpline(t, c, 3)(u, nu) for nu = 0, 1, 2.
    struct Row {
        double u;
        double p[3], d1[3], d2[3];
    };
    const Row rows[] = {
        {0, {0, 0, 0}, {15, 30, 7.5}, {-90, -480, -45}},
        {0.1, {1.1231818181818183, 1.1327272727272726, 0.53431818181818191},
         {8.1954545454545453, -2.018181818181819, 3.2795454545454548},
         {-46.090909090909086, -160.36363636363637, -39.409090909090907}},
        {0.2, {1.7854545454545456, 0.66181818181818186, 0.67454545454545456},
         {5.7818181818181822, -2.0727272727272705, -0.38181818181818228},
         {-2.1818181818181728, 159.27272727272725, -33.818181818181813}},
        {0.37, {2.7162060173160167, 1.6604607359307355, 0.23985398268398278},
         {5.0468441558441546, 8.2303766233766211, -4.0328441558441552},
         {-6.4649350649350623, -38.059740259740238, -9.1350649350649356}},
        {0.52, {3.3868633766233764, 1.8229735064935062, -0.3843033766233766},
         {3.8736623376623367, -9.1773506493506485, -3.4896623376623372},
         {-2.2441558441558342, -76.17662337662334, 40.644155844155847}},
        {0.55, {3.5037499999999997, 1.5387499999999996, -0.46375}, {3.9750000000000005, -8.9249999999999972, -1.574999999999998},
         {9, 93, 87}},
        {0.8, {4.7438134430727024, 1.1954458161865569, 0.55187928669410169},
         {5.8057613168724282, 2.1053497942386832, 4.4625514403292161},
         {5.6460905349794075, -4.7572016460905502, -38.699588477366277}},
        {0.999, {5.9933348170507532, 1.0066252503566528, 0.013263787503429367},
         {6.6636969958847772, -6.5838992181069953, -13.194325473251029},
         {2.9763786008230113, -82.571934156378617, -138.7564609053498}},
    };
    Spline s;
    fill(s, 4, 0,
         {P3(0, 0, 0), P3(1, 2, 0.5), P3(2, -1, 1), P3(3, 3, 0), P3(4, 0, -1), P3(5, 2, 2), P3(6, 1, 0)},
         {0, 0, 0, 0, 0.2, 0.5, 0.55, 1, 1, 1, 1});
    for (const Row &r : rows) {
        K_POINT p;
        K_VECTOR d1, d2;
        ASSERT_EQ(s.point_derivatives(r.u, &p, &d1, &d2), 1);
        EXPECT_NEAR(p.x, r.p[0], 1e-12) << r.u;
        EXPECT_NEAR(p.y, r.p[1], 1e-12) << r.u;
        EXPECT_NEAR(p.z, r.p[2], 1e-12) << r.u;
        EXPECT_NEAR(d1.x, r.d1[0], 1e-10) << r.u;
        EXPECT_NEAR(d1.y, r.d1[1], 1e-10) << r.u;
        EXPECT_NEAR(d1.z, r.d1[2], 1e-10) << r.u;
        EXPECT_NEAR(d2.x, r.d2[0], 1e-8) << r.u;
        EXPECT_NEAR(d2.y, r.d2[1], 1e-8) << r.u;
        EXPECT_NEAR(d2.z, r.d2[2], 1e-8) << r.u;
    }
}

// The unit half circle from (1, 0) counter-clockwise, one rational cubic.
void half_circle(Spline &s)
{
    fill(s, 4, BSP_RATIONAL, {P3(1, 0), P3(1, 2), P3(-1, 2), P3(-1, 0)}, {0, 0, 0, 0, 1, 1, 1, 1},
         {1, 1.0 / 3, 1.0 / 3, 1});
}

TEST_F(SplineTest, RationalHalfCircleStaysOnTheCircle)
{
    Spline s;
    half_circle(s);
    for (int i = 0; i <= 200; i++) {
        double t = i / 200.0;
        K_POINT p;
        K_VECTOR d1, d2;
        ASSERT_EQ(s.point_derivatives(t, &p, &d1, &d2), 1);
        EXPECT_NEAR(sqrt(p.x * p.x + p.y * p.y), 1.0, 1e-12) << t;
        // The tangent is perpendicular to the radius; d2 has the centripetal
        // part |d1|^2 towards the centre.
        EXPECT_NEAR(p.x * d1.x + p.y * d1.y, 0.0, 1e-11) << t;
        double speed2 = d1.x * d1.x + d1.y * d1.y;
        EXPECT_NEAR(p.x * d2.x + p.y * d2.y, -speed2, 1e-9 * (1 + speed2)) << t;
    }
    K_POINT mid = at(s, 0.5);
    EXPECT_NEAR(mid.x, 0.0, 1e-15);
    EXPECT_NEAR(mid.y, 1.0, 1e-15);
}

TEST_F(SplineTest, EvaluationAtAndBeyondTheRangeEnds)
{
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 1), P3(2, 1), P3(3, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    K_POINT p;
    K_VECTOR d1;
    // At the last knot: the end point, evaluated a knot tolerance inside.
    ASSERT_EQ(s.point_derivatives(1.0, &p, &d1, NULL), 1);
    EXPECT_LT(dist(p, P3(3, 0)), 1e-8);
    EXPECT_GT(dist(p, P3(3, 0)), 0.0);
    // Beyond either end: refused, never extrapolated.
    for (double t : {1.0 + 1e-9, -1e-12, 2.0}) {
        s.error = 0;
        EXPECT_EQ(s.point_derivatives(t, &p, NULL, NULL), 0) << t;
        EXPECT_EQ(s.error, BSP_ERR_PARAMETER) << t;
    }
    Spline empty;
    EXPECT_EQ(empty.point_derivatives(0.0, &p, NULL, NULL), 0);
    EXPECT_EQ(empty.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, ImportedKnotsKeepTheirRange)
{
    // Knots as a file gives them, [2, 7]: the range and every end query
    // follow the knots.
    Spline s;
    fill(s, 3, 0, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0)}, {2, 2, 2, 4.5, 7, 7, 7});
    double lo, hi;
    EXPECT_EQ(s.get_knot_start_end_intervals(&lo, &hi), 2);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 7.0);
    EXPECT_LT(dist(at(s, 2.0), P3(0, 0)), 1e-15);
    EXPECT_LT(dist(at(s, 7.0), P3(4, 0)), 1e-6);
    double t = -1, d = -1;
    K_POINT foot, q = P3(4, 0);
    ASSERT_EQ(s.project_point_onto(&q, &foot, &d, &t, NULL), 1);
    EXPECT_EQ(t, 7.0);
    q = P3(0, 0);
    ASSERT_EQ(s.project_point_onto(&q, &foot, &d, &t, NULL), 1);
    EXPECT_EQ(t, 2.0);
}

TEST_F(SplineTest, FrenetFrame)
{
    Spline s;
    half_circle(s);
    K_FRENET_FRAME f;
    ASSERT_EQ(s.frenet_frame(0.5, &f), 1);
    EXPECT_EQ(f.parameter, 0.5);
    EXPECT_NEAR(f.curvature, 1.0, 1e-12);
    EXPECT_NEAR(f.tangent.x, -1.0, 1e-12);
    EXPECT_NEAR(f.normal.y, -1.0, 1e-12);   // towards the centre
    EXPECT_NEAR(f.binormal.z, 1.0, 1e-12);

    // A zero first derivative has no tangent: no frame, no division by zero.
    Spline cusp;
    fill(cusp, 4, 0, {P3(0, 0), P3(0, 0), P3(1, 1), P3(2, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    EXPECT_EQ(cusp.frenet_frame(0.0, &f), 0);
    EXPECT_EQ(f.curvature, 0.0);

    // A straight spline: curvature 0, normal and binormal zero.
    Spline line;
    fill(line, 2, 0, {P3(0, 0), P3(2, 0)}, {0, 0, 1, 1});
    ASSERT_EQ(line.frenet_frame(0.5, &f), 1);
    EXPECT_EQ(f.curvature, 0.0);
    EXPECT_EQ(f.normal.x, 0.0);
    EXPECT_EQ(f.binormal.z, 0.0);
}

// ---------------------------------------------------------------- knot vectors

TEST_F(SplineTest, KnotVectorsOfCreatedSplines)
{
    struct Case {
        const char *what;
        std::vector<K_POINT> pts;
        short degree, periodic, uniform, rational;
        std::vector<double> knots;
    } cases[] = {
        {"uniform clamped, n 5, order 4",
         {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1), P3(4, 0)}, 3, 0, 1, 0,
         {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {"chord length, order 3",
         {P3(0, 0), P3(1, 0), P3(3, 0), P3(6, 0)}, 2, 0, 0, 0,
         {0, 0, 0, 1.0 / 3, 1, 1, 1}},
        {"uniform periodic cubic from 3 points",
         {P3(0, 0), P3(1, 0), P3(0, 1)}, 3, 1, 1, 0,
         {0, 1 / 9.0, 2 / 9.0, 3 / 9.0, 4 / 9.0, 5 / 9.0, 6 / 9.0, 7 / 9.0, 8 / 9.0, 1.0}},
    };
    for (const Case &c : cases) {
        Spline s;
        ASSERT_EQ(create(s, c.pts, c.degree, c.periodic, c.uniform, c.rational), 1) << c.what;
        std::vector<double> k = knots_of(s);
        ASSERT_EQ(k.size(), c.knots.size()) << c.what;
        for (size_t i = 0; i < k.size(); i++) EXPECT_NEAR(k[i], c.knots[i], 1e-15) << c.what << " " << i;
    }
}

TEST_F(SplineTest, RationalPeriodicWeightsWrap)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(1, 1), P3(0, 1)}, 2, 1, 1, 1), 1);
    EXPECT_EQ(weights_of(s), (std::vector<double>{1, 0.5, 1, 1, 1, 0.5}));
    std::vector<K_POINT> cp = cpts_of(s);
    ASSERT_EQ(cp.size(), 6u);
    EXPECT_EQ(dist(cp[4], cp[0]), 0.0);
    EXPECT_EQ(dist(cp[5], cp[1]), 0.0);
}

TEST_F(SplineTest, NormaliseKnotVector)
{
    KLST l;
    KLST_init(&l, sizeof(double), 4);
    for (double v : {2.0, 2.0, 3.0, 5.0}) KLST_put(&l, l.next, &v);
    EXPECT_EQ(normalise_knot_vector(&l), 1);
    const double *t = (const double *)l.data;
    EXPECT_EQ(t[0], 0.0);
    EXPECT_EQ(t[1], 0.0);
    EXPECT_NEAR(t[2], 1.0 / 3, 1e-16);
    EXPECT_EQ(t[3], 1.0);
    // All knots equal: nothing to map, no division by zero.
    for (unsigned i = 0; i < 4; i++) ((double *)l.data)[i] = 4.0;
    EXPECT_EQ(normalise_knot_vector(&l), 0);
    EXPECT_EQ(t[2], 4.0);
    KLST_free(&l);

    Spline s;
    fill(s, 2, 0, {P3(0, 0), P3(1, 0)}, {3, 3, 3, 3});
    EXPECT_EQ(s.normalise(), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
    fill(s, 2, BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 0)}, {3, 3, 5, 5});
    EXPECT_EQ(s.normalise(), 1);
    EXPECT_EQ(knots_of(s), (std::vector<double>{3, 3, 5, 5}));
}

std::vector<double> merged(std::vector<double> a, std::vector<double> b, short mode)
{
    KLST la, lb, out;
    KLST_init(&la, sizeof(double), a.size() + 1);
    KLST_init(&lb, sizeof(double), b.size() + 1);
    memset(&out, 0, sizeof(out));
    for (double v : a) KLST_put(&la, la.next, &v);
    for (double v : b) KLST_put(&lb, lb.next, &v);
    EXPECT_EQ(merge_knots(&la, &lb, mode, &out), 1);
    std::vector<double> r;
    for (uint32_t i = 1; i < out.next; i++) r.push_back(((double *)out.data)[i - 1]);
    KLST_free(&la);
    KLST_free(&lb);
    KLST_free(&out);
    return r;
}

TEST_F(SplineTest, MergeKnots)
{
    EXPECT_EQ(merged({0, 0.5, 1}, {0.5, 0.7}, 0), (std::vector<double>{0.7}));
    EXPECT_EQ(merged({0, 0.5, 1}, {0.5, 0.5, 1.2}, 0), (std::vector<double>{0.5, 1.2}));
    EXPECT_EQ(merged({0, 0.5, 1}, {0.25, 0.5, 0.7}, 1),
              (std::vector<double>{0, 0.25, 0.5, 0.5, 0.7, 1}));
    // A new value within the linear tolerance of an old one takes its value,
    // so the merged vector never decreases.
    EXPECT_EQ(merged({0, 0.5, 1}, {0.5 + 1e-7}, 1), (std::vector<double>{0, 0.5, 0.5, 1}));
}

TEST_F(SplineTest, PeriodicKnotEnds)
{
    // Range 1, 2, 4, 7 (period 6) for order 3: one knot before, one after.
    KLST l, out;
    KLST_init(&l, sizeof(double), 8);
    memset(&out, 0, sizeof(out));
    for (double v : {1.0, 2.0, 4.0, 7.0}) KLST_put(&l, l.next, &v);
    ASSERT_EQ(periodic_knots(3, &l, &out), 1);
    std::vector<double> v(out.next - 1);
    memcpy(v.data(), out.data, v.size() * sizeof(double));
    EXPECT_EQ(v, (std::vector<double>{-4, -2, 1, 2, 4, 7, 8, 10}));
    // In place: ends rewritten from the range [t(3), t(k - 2)].
    double *t = (double *)out.data;
    t[0] = t[1] = 99;
    t[6] = t[7] = -99;
    ASSERT_EQ(periodic_knots(3, &out, NULL), 1);
    memcpy(v.data(), out.data, v.size() * sizeof(double));
    EXPECT_EQ(v, (std::vector<double>{-4, -2, 1, 2, 4, 7, 8, 10}));
    KLST_free(&l);
    KLST_free(&out);
}

// ------------------------------------------------------------------ creation

TEST_F(SplineTest, CreationFromPoints)
{
    Spline s;
    // A cubic needs four distinct points: three fail, the spline stays empty.
    EXPECT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(1, 1)}, 3, 0, 1, 0), 0);
    EXPECT_EQ(s.error, BSP_ERR_TOO_FEW_POINTS);
    EXPECT_EQ(s.cpts.next, 0u);
    // A periodic cubic from three points: 3 + 3 control points, 10 knots.
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(1, 1)}, 3, 1, 1, 0), 1);
    EXPECT_EQ(s.error, 0);
    EXPECT_EQ(s.order, 4);
    EXPECT_EQ(s.flags, BSP_PERIODIC | BSP_UNIFORM);
    EXPECT_EQ(cpts_of(s).size(), 6u);
    EXPECT_EQ(knots_of(s).size(), 10u);

    // Consecutive coincident points leave the caller's list first.
    KLST l;
    point_list(&l, {P3(0, 0), P3(0, 0), P3(1, 0), P3(1, 0), P3(2, 1), P3(3, 0)});
    BS_PARAMS bp = {3, 0, 1, 1, 0, 0, 0};
    ASSERT_EQ(s.create_spline_by_cpts(&l, &bp), 1);
    EXPECT_EQ(KLST_count(&l), 4u);
    KLST_free(&l);
    EXPECT_EQ(cpts_of(s).size(), 4u);
    EXPECT_EQ(weights_of(s), (std::vector<double>{1, 0.5, 1, 1}));
    EXPECT_EQ(s.flags, BSP_UNIFORM | BSP_RATIONAL);

    // A failed creation leaves an existing spline as it was.
    Spline before(s);
    EXPECT_EQ(create(s, {P3(0, 0), P3(1, 0)}, 3, 0, 1, 0), 0);
    s.error = before.error;
    EXPECT_TRUE(same_spline(s, before));
}

TEST_F(SplineTest, PeriodicCreationFromAClosedPolygon)
{
    // The closing point repeats the first: periodic storage repeats it
    // itself, so the curve gets no doubled control point.
    Spline open, closed;
    ASSERT_EQ(create(open, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    ASSERT_EQ(create(closed, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1), P3(1, 0)}, 3, 1, 1, 0), 1);
    EXPECT_TRUE(same_spline(open, closed));
}

// ---------------------------------------------------------------- validation

TEST_F(SplineTest, ValidationFaults)
{
    struct Case {
        const char *what;
        short order, flags;
        std::vector<K_POINT> cp;
        std::vector<double> kn, w;
        short error;
    } cases[] = {
        {"knot count", 3, 0, {P3(0, 0), P3(1, 1), P3(2, 0)}, {0, 0, 0, 1, 1}, {}, BSP_ERR_INCONSISTENT},
        {"weight count", 3, BSP_RATIONAL, {P3(0, 0), P3(1, 1), P3(2, 0)}, {0, 0, 0, 1, 1, 1}, {1, 1},
         BSP_ERR_INCONSISTENT},
        {"no span", 3, 0, {P3(0, 0), P3(1, 1), P3(2, 0)}, {0, 0, 0, 0, 0, 0}, {}, BSP_ERR_KNOTS},
        {"fewer control points than order", 4, 0, {P3(0, 0), P3(1, 1), P3(2, 0)},
         {0, 0, 0, 0.5, 1, 1, 1}, {}, BSP_ERR_KNOTS},
        {"short polygon", 3, 0, {P3(0, 0), P3(4e-5, 0), P3(8e-5, 0)}, {0, 0, 0, 1, 1, 1}, {},
         BSP_ERR_INCONSISTENT},
        {"decreasing knot", 3, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)}, {0, 0, 0, 0.6, 0.5, 1, 1},
         {}, BSP_ERR_KNOTS},
        {"inner run of order + 1", 2, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1), P3(4, 0)},
         {0, 0, 0.5, 0.5, 0.5, 1, 1}, {}, BSP_ERR_KNOTS},
        {"unclamped, no repair", 3, 0, {P3(0, 0), P3(1, 1), P3(2, 0)}, {0, 1, 2, 3, 4, 5}, {},
         BSP_ERR_KNOTS},
    };
    for (const Case &c : cases) {
        Spline s;
        fill(s, c.order, c.flags, c.cp, c.kn, c.w);
        EXPECT_EQ(s.validate(0), 0) << c.what;
        EXPECT_EQ(s.error, c.error) << c.what;
    }
}

TEST_F(SplineTest, ValidationSnapsNearEqualKnotsToTheStoredPredecessor)
{
    Spline s;
    fill(s, 3, 0, {P3(0, 0), P3(1, 2), P3(2, 0), P3(3, 2), P3(4, 0)},
         {0, 0, 0, 0.5, 0.5000000001, 1, 1, 1});
    ASSERT_EQ(s.validate_knots(0), 1);
    EXPECT_EQ(knots_of(s)[4], 0.5);

    // A chain of values each within the tolerance of the last: each snaps
    // to what is stored before it, so runs are exact multiplicities.
    fill(s, 3, BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 2), P3(2, 0), P3(3, 2), P3(4, 0), P3(5, 1)},
         {0, 0, 0, 0.5, 0.5 + 0.6e-9, 0.5 + 1.2e-9, 1, 1, 1});
    ASSERT_EQ(s.validate_knots(0), 1);
    std::vector<double> k = knots_of(s);
    EXPECT_EQ(k[4], 0.5);
    EXPECT_EQ(k[5], 0.5 + 1.2e-9);

    // An inner run of exactly order knots is allowed (a position-continuous
    // curve); validate_knots does not reset an older error.
    fill(s, 2, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)}, {0, 0, 0.5, 0.5, 1, 1});
    s.error = 1234;
    EXPECT_EQ(s.validate_knots(0), 1);
    EXPECT_EQ(s.error, 1234);
}

// The uniform periodic cubic through the square (1,0), (0,1), (-1,0), (0,-1).
void square(Spline &s)
{
    ASSERT_EQ(create(s, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
}

TEST_F(SplineTest, PeriodicSquareCurve)
{
    Spline s;
    square(s);
    double lo, hi;
    EXPECT_EQ(s.get_knot_start_end_intervals(&lo, &hi), 5);
    EXPECT_NEAR(lo, 0.3, 1e-15);
    EXPECT_NEAR(hi, 0.7, 1e-15);
    // At the knots the curve passes (P(i-1) + 4 P(i) + P(i+1)) / 6.
    const K_POINT expect[] = {P3(0, 2.0 / 3), P3(-2.0 / 3, 0), P3(0, -2.0 / 3), P3(2.0 / 3, 0)};
    for (int i = 0; i < 4; i++)
        EXPECT_LT(dist(at(s, lo + 0.1 * i), expect[i]), 1e-14) << i;
    // The end of the range is the start of the closed curve.
    EXPECT_LT(dist(at(s, hi), expect[0]), 1e-14);
    K_POINT a, b;
    EXPECT_EQ(s.get_start_end_point(&a, &b), 0);
    EXPECT_LT(dist(a, expect[0]), 1e-14);
    EXPECT_EQ(dist(a, b), 0.0);
}

TEST_F(SplineTest, ValidateClampsAPeriodicSplineWithoutChangingIt)
{
    Spline s;
    square(s);
    Spline v(s);
    EXPECT_EQ(v.validate(0), 0);
    EXPECT_EQ(v.error, BSP_ERR_KNOTS);
    ASSERT_EQ(v.validate(1), 1);
    EXPECT_EQ(v.flags, BSP_UNIFORM);
    double lo, hi;
    range_of(v, &lo, &hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    std::vector<double> k = knots_of(v);
    ASSERT_EQ(k.size(), cpts_of(v).size() + 4);
    EXPECT_EQ(k[3], 0.0);
    EXPECT_EQ(k[k.size() - 4], 1.0);
    EXPECT_LT(max_gap(s, v), 1e-12);

    // Rational and of order 3 too.
    Spline r;
    ASSERT_EQ(create(r, {P3(0, 0), P3(2, 0), P3(3, 2), P3(1, 3), P3(-1, 1)}, 2, 1, 0, 1), 1);
    Spline rv(r);
    ASSERT_EQ(rv.validate(1), 1);
    EXPECT_EQ(rv.flags, BSP_RATIONAL);
    EXPECT_LT(max_gap(r, rv), 1e-12);
}

TEST_F(SplineTest, ValidateClampsAnUnclampedSpline)
{
    // A uniform unclamped cubic (open start and end): the clamped spline of
    // the same curve over [t(4), t(n + 1)].
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 2), P3(3, 3), P3(4, 1), P3(6, 0), P3(7, 2)},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Spline v(s);
    ASSERT_EQ(v.validate(1), 1);
    EXPECT_EQ(v.flags & (BSP_OPEN_START | BSP_OPEN_END), 0);
    for (int i = 0; i < 200; i++) {
        double u = i / 200.0;
        EXPECT_LT(dist(at(s, 3 + 3 * u), at(v, u)), 1e-12) << u;
    }
}

// ---------------------------------------------------------------- insertion

void wavy(Spline &s, short flags = 0)
{
    std::vector<double> w;
    if (flags & BSP_RATIONAL) w = {1, 0.5, 2, 1, 0.7, 1.5, 1};
    fill(s, 4, flags,
         {P3(0, 0, 0), P3(1, 2, 0.5), P3(2, -1, 1), P3(3, 3, 0), P3(4, 0, -1), P3(5, 2, 2), P3(6, 1, 0)},
         {0, 0, 0, 0, 0.2, 0.5, 0.55, 1, 1, 1, 1}, w);
}

KLST values(std::vector<double> v)
{
    KLST l;
    KLST_init(&l, sizeof(double), v.size() + 1);
    for (double x : v) KLST_put(&l, l.next, &x);
    return l;
}

TEST_F(SplineTest, KnotInsertionKeepsTheCurve)
{
    for (short flags : {(short)0, (short)BSP_RATIONAL}) {
        Spline s, ins;
        wavy(s, flags);
        ins = s;
        KLST add = values({0.7, 0.3, 0.3, 0.5});
        ASSERT_EQ(ins.insert_knots(&add), 1) << flags;
        KLST_free(&add);
        EXPECT_EQ(knots_of(ins),
                  (std::vector<double>{0, 0, 0, 0, 0.2, 0.3, 0.3, 0.5, 0.5, 0.55, 0.7, 1, 1, 1, 1}));
        EXPECT_EQ(cpts_of(ins).size(), 11u);
        EXPECT_LT(max_gap(s, ins), 1e-12) << flags;
    }
}

TEST_F(SplineTest, KnotInsertionRefusals)
{
    Spline s;
    wavy(s);
    Spline before(s);
    for (std::vector<double> bad : {std::vector<double>{0.0}, std::vector<double>{1e-9},
                                    std::vector<double>{0.4, 1.5}}) {
        KLST add = values(bad);
        EXPECT_EQ(s.insert_knots(&add), 0);
        KLST_free(&add);
        EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
        s.error = before.error;
        EXPECT_TRUE(same_spline(s, before));
    }
    KLST none = values({});
    EXPECT_EQ(s.insert_knots(&none), 1);
    KLST_free(&none);
}

TEST_F(SplineTest, KnotInsertionAtTheRangeEnd)
{
    // A value at the range end is accepted (lo < u - tol < hi): it joins the
    // end run, and the final validation strips the surplus copy, so the
    // spline comes back as it was, for a clamped and a periodic spline.
    Spline s, ins;
    wavy(s);
    ins = s;
    KLST add = values({1.0, 0.3});
    ASSERT_EQ(ins.insert_knots(&add), 1);
    KLST_free(&add);
    EXPECT_EQ(knots_of(ins), (std::vector<double>{0, 0, 0, 0, 0.2, 0.3, 0.5, 0.55, 1, 1, 1, 1}));
    EXPECT_LT(max_gap(s, ins), 1e-12);

    Spline p, pins;
    square(p);
    pins = p;
    double lo, hi;
    range_of(p, &lo, &hi);
    KLST end = values({hi});
    ASSERT_EQ(pins.insert_knots(&end), 1);
    KLST_free(&end);
    EXPECT_EQ(pins.flags & BSP_PERIODIC, 0);
    EXPECT_LT(max_gap(p, pins), 1e-12);
}

TEST_F(SplineTest, KnotInsertionIntoAPeriodicSpline)
{
    Spline s, ins;
    square(s);
    ins = s;
    KLST add = values({0.35, 0.62});
    ASSERT_EQ(ins.insert_knots(&add), 1);
    KLST_free(&add);
    // The result is clamped and normalised; the curve is the same.
    EXPECT_EQ(ins.flags & BSP_PERIODIC, 0);
    EXPECT_EQ(cpts_of(ins).size(), 9u);
    EXPECT_LT(max_gap(s, ins), 1e-12);
}

// ---------------------------------------------------------- split, extract

TEST_F(SplineTest, SplitPiecesMatchTheOriginal)
{
    Spline s, a, b;
    wavy(s);
    Spline before(s);
    ASSERT_EQ(s.split(0.4, &a, &b), 1);
    EXPECT_TRUE(same_spline(s, before));
    // Up to the ends, where each piece is evaluated a knot tolerance inside.
    for (int i = 0; i < 100; i++) {
        double u = i / 100.0;
        EXPECT_LT(dist(at(a, u), at(s, 0.4 * u)), 1e-12) << u;
        EXPECT_LT(dist(at(b, u), at(s, 0.4 + 0.6 * u)), 1e-12) << u;
    }
    EXPECT_EQ(knots_of(a).front(), 0.0);
    EXPECT_EQ(knots_of(a).back(), 1.0);
}

TEST_F(SplineTest, SplitAtAFullMultiplicityKnotInsertsNothing)
{
    Spline s, a, b;
    fill(s, 3, 0, {P3(0, 0), P3(1, 2), P3(2, 0), P3(3, 2), P3(4, 0), P3(5, 2)},
         {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1});
    ASSERT_EQ(s.split(0.5, &a, &b), 1);
    EXPECT_EQ(cpts_of(a).size(), 3u);
    EXPECT_EQ(cpts_of(b).size(), 3u);
    EXPECT_EQ(knots_of(a), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    // A value within the linear tolerance of that knot cuts at the knot.
    ASSERT_EQ(s.split(0.5 + 5e-7, &a, &b), 1);
    EXPECT_EQ(cpts_of(a).size(), 3u);
}

TEST_F(SplineTest, NotANumberIsRefusedByTheCuts)
{
    // NaN passes every "outside the range" comparison; the cuts must still
    // refuse it rather than hand out a piece made of the first knot.
    Spline s, a, b;
    wavy(s);
    Spline before(s);
    struct Case {
        const char *what;
        short result;
    } cases[] = {
        {"split", s.split(NAN, &a, &b)},
        {"extract t0", s.extract(NAN, 0.5, &a)},
        {"extract t1", s.extract(0.2, NAN, &a)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, 0) << c.what;
    }
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
    s.error = before.error;
    EXPECT_TRUE(same_spline(s, before));
    EXPECT_EQ(s.length_between_knots(0.2, NAN), 0.0);
}

TEST_F(SplineTest, SplitAtTheRangeEnds)
{
    Spline s, a, b;
    wavy(s);
    EXPECT_EQ(s.split(1.0, &a, NULL), 1);
    EXPECT_TRUE(same_spline(a, s));
    EXPECT_EQ(s.split(1.0, &a, &b), 0);
    EXPECT_EQ(s.split(0.0, NULL, &b), 1);
    EXPECT_TRUE(same_spline(b, s));
    EXPECT_EQ(s.split(1.5, &a, &b), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, SplitPeriodic)
{
    Spline s, a, b;
    square(s);
    ASSERT_EQ(s.split(0.45, &a, &b), 1);
    EXPECT_EQ(a.flags & (BSP_PERIODIC | BSP_EXTRACTED), 0);
    for (int i = 0; i < 50; i++) {
        double u = i / 50.0;
        EXPECT_LT(dist(at(a, u), at(s, 0.3 + 0.15 * u)), 1e-12) << u;
        EXPECT_LT(dist(at(b, u), at(s, 0.45 + 0.25 * u)), 1e-12) << u;
    }
    // The second piece ends where the closed curve starts.
    EXPECT_LT(dist(at(b, 1.0), at(s, 0.3)), 1e-8);
}

TEST_F(SplineTest, PeriodicPiecesKeepTheCallersBits)
{
    // Cutting a periodic spline, turning it into clamped form or inserting
    // knots into it clears the periodic bit only: a spline that keeps its knots (and an importer's
    // closed mark) keeps them, so the pieces run over the spline's own
    // parameters.
    Spline s;
    square(s);
    s.flags = (short)(s.flags | BSP_KEEP_KNOTS | BSP_CLOSED);
    const short kept = (short)(s.flags & ~BSP_PERIODIC);
    Spline a, b, c(s);
    ASSERT_EQ(s.split(0.45, &a, &b), 1);
    ASSERT_EQ(c.convert_from_periodic(), 1);
    Spline ins(s);
    KLST add = values({0.35, 0.62});
    ASSERT_EQ(ins.insert_knots(&add), 1);
    KLST_free(&add);
    struct Case {
        const char *what;
        Spline *piece;
        double lo, hi;
    } cases[] = {{"first", &a, 0.3, 0.45}, {"second", &b, 0.45, 0.7}, {"clamped", &c, 0.3, 0.7},
                 {"knots inserted", &ins, 0.3, 0.7}};
    for (const Case &k : cases) {
        EXPECT_EQ(k.piece->flags, kept) << k.what;
        double lo, hi;
        range_of(*k.piece, &lo, &hi);
        EXPECT_NEAR(lo, k.lo, 1e-15) << k.what;
        EXPECT_NEAR(hi, k.hi, 1e-15) << k.what;
        for (int i = 0; i < 50; i++) {
            double t = k.lo + (k.hi - k.lo) * i / 50.0;
            EXPECT_LT(dist(at(*k.piece, t), at(s, t)), 1e-12) << k.what << " " << t;
        }
    }
}

TEST_F(SplineTest, ExtractPieces)
{
    Spline s, f, r;
    wavy(s);
    ASSERT_EQ(s.extract(0.25, 0.75, &f), 1);
    ASSERT_EQ(s.extract(0.75, 0.25, &r), 1);
    for (int i = 0; i <= 100; i++) {
        double u = i / 100.0;
        if (i < 100) {
            EXPECT_LT(dist(at(f, u), at(s, 0.25 + 0.5 * u)), 1e-12) << u;
        }
        // The reversed request gives the same piece, the other way round.
        EXPECT_LT(dist(at(r, u), at(f, 1.0 - u)), 1e-8) << u;
    }
    // One span: span 2 runs over [0.2, 0.5].
    ASSERT_EQ(s.extract((short)2, &f), 1);
    EXPECT_LT(dist(at(f, 0.5), at(s, 0.35)), 1e-12);
    EXPECT_EQ(s.extract((short)5, &f), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, FailedExtractionRestoresNormalisation)
{
    Spline s, out;
    wavy(s);
    EXPECT_EQ(s.extract(0.3, 0.3, &out), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
    EXPECT_EQ(s.extract(-0.5, 0.3, &out), 0);
    // Normalisation still works afterwards.
    Spline k;
    fill(k, 2, 0, {P3(0, 0), P3(1, 0)}, {2, 2, 4, 4});
    EXPECT_EQ(k.normalise(), 1);
    EXPECT_EQ(knots_of(k), (std::vector<double>{0, 0, 1, 1}));
}

TEST_F(SplineTest, ExtractKeepsImportedKnotsUntilTheEnd)
{
    // The second cut must be made with the spline's own knot values.
    Spline s, f;
    fill(s, 3, 0, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0)}, {2, 2, 2, 4.5, 7, 7, 7});
    ASSERT_EQ(s.extract(3.0, 6.0, &f), 1);
    EXPECT_LT(dist(at(f, 0.0), at(s, 3.0)), 1e-12);
    EXPECT_LT(dist(at(f, 0.5), at(s, 4.5)), 1e-12);
    EXPECT_LT(dist(at(f, 1.0), at(s, 6.0)), 1e-6);
}

TEST_F(SplineTest, IntervalBox)
{
    Spline s;
    wavy(s);
    K_BOUNDS b;
    s.interval_BB(2, &b);
    EXPECT_EQ(b.min.x, 1.0);
    EXPECT_EQ(b.max.x, 4.0);
    EXPECT_EQ(b.min.y, -1.0);
    EXPECT_EQ(b.max.y, 3.0);
    s.interval_BB(5, &b);
    EXPECT_EQ(b.max.x, 0.0);
}

}  // namespace

// ------------------------------------------------------- out of memory

namespace {

// Each operation is run with its n-th allocation failing, for every n until
// it no longer meets one: a failed call reports it and leaves the spline as
// it was (its error number aside).
TEST_F(SplineTest, AllocationFailuresLeaveTheSplineUnchanged)
{
    CaptureDiagnostics quiet;
    struct Op {
        const char *what;
        void (*make)(Spline &);
        short (*run)(Spline &);
    } ops[] = {
        {"insert_knots", [](Spline &s) { wavy(s, BSP_RATIONAL); },
         [](Spline &s) {
             KLST add = values({0.3, 0.7});
             short r = s.insert_knots(&add);
             KLST_free(&add);
             return r;
         }},
        {"validate(1) of a periodic spline", square, [](Spline &s) { return s.validate(1); }},
        {"create_spline_by_cpts", [](Spline &s) { wavy(s); },
         [](Spline &s) {
             return create(s, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1), P3(4, 0)}, 3, 0, 0, 1);
         }},
        {"change_degree", [](Spline &s) { wavy(s); }, [](Spline &s) { return s.change_degree(5); }},
        {"convert_from_periodic", square, [](Spline &s) { return s.convert_from_periodic(); }},
        {"rotate_periodic", square, [](Spline &s) { return s.rotate_periodic(0.5); }},
        {"raise_degree", [](Spline &s) { wavy(s); }, [](Spline &s) { return s.raise_degree(0); }},
    };
    for (const Op &op : ops) {
        int failures = 0;
        for (unsigned long n = 1; n <= 80; n++) {
            Spline s;
            op.make(s);
            Spline before(s);
            kplat_pool_fail_at(n);
            short r = op.run(s);
            kplat_pool_fail_at(0);
            if (r) continue;
            failures++;
            s.error = before.error;
            EXPECT_TRUE(same_spline(s, before)) << op.what << " failing allocation " << n;
        }
        EXPECT_GT(failures, 0) << op.what;
    }
}

TEST_F(SplineTest, FailedAssignmentLeavesNoStaleCurve)
{
    Spline src, target;
    wavy(src, BSP_RATIONAL);
    for (unsigned long n = 1; n <= 3; n++) {
        square(target);
        kplat_pool_fail_at(n);
        target = src;
        kplat_pool_fail_at(0);
        EXPECT_EQ(target.cpts.next, 0u) << n;
        EXPECT_EQ(target.knots.next, 0u) << n;
        EXPECT_EQ(target.error, BSP_ERR_MEMORY) << n;
    }
}

}  // namespace
