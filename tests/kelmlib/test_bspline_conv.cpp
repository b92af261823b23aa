// Conversions of the primitive curves into splines, joining and knot
// rescaling: closed forms (points on the conic, the known half-circle
// polygon), the same points before and after a join, and the failures that
// must leave the spline as it was.
#include "bspline_fixture.h"
#include "geometry.h"
#include "vectors.h"

namespace {

class SplineConv : public SplineTest {};

K_ARC arc(K_POINT c, double r, K_POINT s, K_POINT e, K_VECTOR n = {0, 0, 1})
{
    K_ARC a;
    a.centre = c;
    a.radius = r;
    a.normal = n;
    a.start = s;
    a.end = e;
    return a;
}

// Largest |distance from centre - r| over 200 parameters of the range.
double off_circle(Spline &s, K_POINT c, double r)
{
    double lo, hi, worst = 0.0;
    range_of(s, &lo, &hi);
    for (int i = 0; i <= 200; i++) {
        double d = fabs(dist(at(s, lo + (hi - lo) * i / 200.0), c) - r);
        if (d > worst) worst = d;
    }
    return worst;
}

TEST_F(SplineConv, HalfCircleIsOneRationalPiece)
{
    K_ARC a = arc(P3(0, 0), 1.0, P3(1, 0), P3(-1, 0));
    Spline s;
    ASSERT_EQ(arc_to_spline(&a, &s), 1);
    std::vector<K_POINT> cp = cpts_of(s);
    ASSERT_EQ(cp.size(), 4u);
    const double want[4][2] = {{1, 0}, {1, 2}, {-1, 2}, {-1, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(cp[i].x, want[i][0], 1e-12) << i;
        EXPECT_NEAR(cp[i].y, want[i][1], 1e-12) << i;
    }
    std::vector<double> w = weights_of(s);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_NEAR(w[1], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(w[2], 1.0 / 3.0, 1e-15);
    K_POINT m = at(s, 0.5);
    EXPECT_NEAR(m.x, 0.0, 1e-12);
    EXPECT_NEAR(m.y, 1.0, 1e-12);
    EXPECT_LT(off_circle(s, P3(0, 0), 1.0), 1e-12);
}

// Arcs of every size, radius signs and a tilted plane: all on the circle,
// starting and ending where the arc does, with the expected piece count.
TEST_F(SplineConv, ArcsLieOnTheirCircle)
{
    struct Row {
        double sweep_deg, radius;
        K_VECTOR normal;
        size_t cpts;
    } rows[] = {
        {30, 2.0, {0, 0, 1}, 4},  {90, 2.0, {0, 0, 1}, 4},   {180, 2.0, {0, 0, 1}, 4},
        {200, 2.0, {0, 0, 1}, 7}, {359, 2.0, {0, 0, 1}, 7},  {120, -2.0, {0, 0, 1}, 4},
        {270, 3.0, {0, 0.6, 0.8}, 7},
    };
    for (const Row &r : rows) {
        K_VECTOR x, y;
        nvector_arbitraryaxis(&r.normal, &x, &y);
        K_POINT c = P3(1, -2, 0.5);
        double R = fabs(r.radius), th = r.sweep_deg * kPi / 180.0;
        K_POINT s = P3(c.x + R * x.x, c.y + R * x.y, c.z + R * x.z);
        K_POINT e = P3(c.x + R * (cos(th) * x.x + sin(th) * y.x), c.y + R * (cos(th) * x.y + sin(th) * y.y),
                       c.z + R * (cos(th) * x.z + sin(th) * y.z));
        K_ARC a = arc(c, r.radius, s, e, r.normal);
        Spline sp;
        ASSERT_EQ(arc_to_spline(&a, &sp), 1) << r.sweep_deg;
        EXPECT_EQ(cpts_of(sp).size(), r.cpts) << r.sweep_deg;
        EXPECT_LT(off_circle(sp, c, R), 1e-12) << r.sweep_deg;
        K_POINT a0, a1;
        sp.get_start_end_point(&a0, &a1);
        EXPECT_LT(dist(a0, s), 1e-12) << r.sweep_deg;
        EXPECT_LT(dist(a1, e), 1e-12) << r.sweep_deg;
        // The curve turns counter-clockwise about the normal: a quarter of
        // the way along it lies at a quarter of the sweep.
        double lo, hi;
        range_of(sp, &lo, &hi);
        K_POINT q = at(sp, lo + 0.5 * (hi - lo));
        K_VECTOR v = {q.x - c.x, q.y - c.y, q.z - c.z};
        double ang = atan2(v.x * y.x + v.y * y.y + v.z * y.z, v.x * x.x + v.y * x.y + v.z * x.z);
        if (ang < 0) ang += 2 * kPi;
        EXPECT_GT(ang, 0.0) << r.sweep_deg;
        EXPECT_LT(ang, th) << r.sweep_deg;
    }
}

TEST_F(SplineConv, FullCircleIsTwoHalves)
{
    K_CIRCLE c = {P3(3, 4, 0), 5.0, {0, 0, 1}};
    Spline s;
    ASSERT_EQ(circle_to_spline(&c, &s), 1);
    std::vector<double> k = knots_of(s);
    ASSERT_EQ(cpts_of(s).size(), 7u);
    // One inner knot of multiplicity three at the joint.
    ASSERT_EQ(k.size(), 11u);
    EXPECT_EQ(k[4], k[5]);
    EXPECT_EQ(k[5], k[6]);
    EXPECT_NEAR(k[4], 0.5, 1e-6);
    EXPECT_LT(off_circle(s, c.centre, 5.0), 1e-12);
    K_POINT a0, a1;
    s.get_start_end_point(&a0, &a1);
    EXPECT_LT(dist(a0, a1), 1e-12);
    EXPECT_NEAR(s.length(NULL, NULL), 10 * kPi, 1e-3);
}

TEST_F(SplineConv, EllipsesLieOnTheirConic)
{
    // An ellipse in a tilted plane: in its own axes x^2/a^2 + y^2/b^2 = 1.
    K_VECTOR maj = {0.6, 0.8, 0}, mnr = {-0.48, 0.36, 0.8};
    K_ELLIPSE e = {P3(1, 2, 3), maj, mnr, 4.0, 1.5};
    struct Row {
        double a0, a1;   // elliptical arc from angle a0 to a1 (full when equal)
    } rows[] = {{0, 0}, {0.3, 2.0}, {-1.0, 3.5}, {1.0, 0.5}};
    for (const Row &r : rows) {
        Spline s;
        if (r.a0 == r.a1) {
            ASSERT_EQ(ellipse_to_spline(&e, &s), 1);
        } else {
            K_ELLIPTICALARC ea;
            ea.centre = e.centre;
            ea.major_axis = maj;
            ea.minor_axis = mnr;
            ea.major_radius = 4.0;
            ea.minor_radius = 1.5;
            point_on_ellipse(&e, r.a0, &ea.start);
            point_on_ellipse(&e, r.a1, &ea.end);
            ASSERT_EQ(ellipticalarc_to_spline(&ea, &s), 1);
            K_POINT p0, p1;
            s.get_start_end_point(&p0, &p1);
            EXPECT_LT(dist(p0, ea.start), 1e-12);
            EXPECT_LT(dist(p1, ea.end), 1e-12);
        }
        double lo, hi, worst = 0.0;
        range_of(s, &lo, &hi);
        for (int i = 0; i <= 200; i++) {
            K_POINT q = at(s, lo + (hi - lo) * i / 200.0);
            K_VECTOR v = {q.x - 1, q.y - 2, q.z - 3};
            double x = v.x * maj.x + v.y * maj.y + v.z * maj.z;
            double y = v.x * mnr.x + v.y * mnr.y + v.z * mnr.z;
            double z = v.x * 0.64 + v.y * -0.48 + v.z * 0.6;   // maj x mnr
            worst = fmax(worst, fabs(x * x / 16 + y * y / 2.25 - 1));
            worst = fmax(worst, fabs(z));
        }
        EXPECT_LT(worst, 1e-12) << r.a0 << " " << r.a1;
    }
}

// Each failure returns 0 and leaves the caller's spline bit for bit.
TEST_F(SplineConv, FailuresLeaveTheSplineAlone)
{
    Spline before;
    ASSERT_EQ(create(before, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)}, 3, 0, 0, 0), 1);
    K_SEGM zero = {P3(1, 1), P3(1, 1)};
    K_SEGM tiny = {P3(0, 0), P3(2.5e-6, 0)};   // control points closer than the tolerance
    K_ELLIPSE flat = {P3(0, 0), {1, 0, 0}, {0, 1, 0}, 2.0, 0.0};
    K_ARC small = arc(P3(0, 0), 1e-6, P3(1e-6, 0), P3(0, 1e-6));
    K_ARC none = arc(P3(0, 0), 1.0, P3(1, 0), P3(1, 0));
    Spline s(before);
    EXPECT_EQ(segm_to_spline(&zero, &s), 0);
    EXPECT_TRUE(same_spline(s, before));
    EXPECT_EQ(segm_to_spline(&tiny, &s), 0);
    EXPECT_TRUE(same_spline(s, before));
    EXPECT_EQ(ellipse_to_spline(&flat, &s), 0);
    EXPECT_TRUE(same_spline(s, before));
    EXPECT_EQ(arc_to_spline(&small, &s), 0);
    EXPECT_TRUE(same_spline(s, before));
    // The one-piece method refuses a full arc (no sweep) and more than a
    // half turn.
    EXPECT_EQ(s.arc_to_spline(&none), 0);
    K_ARC big = arc(P3(0, 0), 1.0, P3(1, 0), P3(0, -1));
    EXPECT_EQ(s.arc_to_spline(&big), 0);
    EXPECT_TRUE(same_spline(s, before));
}

TEST_F(SplineConv, SegmentAndSweeplessArc)
{
    K_SEGM sg = {P3(1, 2, 3), P3(4, 6, 3)};
    Spline s;
    ASSERT_EQ(segm_to_spline(&sg, &s), 1);
    std::vector<K_POINT> cp = cpts_of(s);
    ASSERT_EQ(cp.size(), 4u);
    EXPECT_EQ(s.flags & BSP_RATIONAL, 0);
    EXPECT_NEAR(cp[1].x, 1 + 3 * 0.333333, 1e-12);
    EXPECT_NEAR(cp[2].y, 2 + 4 * 0.666667, 1e-12);
    // A sweep below the angular tolerance with distinct ends: a straight piece.
    K_ARC a = arc(P3(0, 0), 1e7, P3(1e7, 0), P3(1e7, 1e-3));
    ASSERT_EQ(arc_to_spline(&a, &s), 1);
    EXPECT_EQ(s.flags & BSP_RATIONAL, 0);
    EXPECT_EQ(cpts_of(s).size(), 4u);
}

// The inner knot value of multiplicity degree (the joint of two pieces).
double joint_of(const Spline &s)
{
    std::vector<double> k = knots_of(s);
    for (size_t i = (size_t)s.order; i + 2 < k.size() - (size_t)s.order + 2; i++)
        if (k[i] == k[i + 1] && (s.order < 4 || k[i + 1] == k[i + 2]) && k[i] != k.front() && k[i] != k.back())
            return k[i];
    return NAN;
}

// Joins in all four end arrangements trace the two curves one after the
// other (a then b, or the reverse); mode 0 gives the second piece a span in
// proportion to its length.
TEST_F(SplineConv, ConcatenationTracesBothPieces)
{
    Spline a, b;
    ASSERT_EQ(create(a, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(b, {P3(3, 0), P3(4, 1), P3(5, 1), P3(6, 3), P3(8, 0)}, 3, 0, 0, 0), 1);
    Spline ra(a), rb(b);
    ra.reverse();
    rb.reverse();
    const double la = a.length(NULL, NULL), lb = b.length(NULL, NULL);
    for (int arrangement = 0; arrangement < 4; arrangement++) {
        Spline x(a), y(b);
        if (arrangement & 1) y.reverse();
        if (arrangement & 2) { Spline t(x); x = y; y = t; }
        Spline j(x), y_before(y);
        ASSERT_EQ(j.concatonate(&y, 0), 1) << arrangement;
        EXPECT_EQ(cpts_of(j).size(), 8u);
        EXPECT_TRUE(same_spline(y, y_before));
        double lo, hi, joint = joint_of(j);
        range_of(j, &lo, &hi);
        ASSERT_TRUE(joint > lo && joint < hi) << arrangement;
        Spline p1, p2;
        ASSERT_EQ(j.extract(lo, joint, &p1), 1);
        ASSERT_EQ(j.extract(joint, hi, &p2), 1);
        bool forward = dist(at(j, lo), P3(0, 0)) < 1e-12;
        EXPECT_LT(max_gap(p1, forward ? a : rb), 1e-12) << arrangement;
        EXPECT_LT(max_gap(p2, forward ? b : ra), 1e-12) << arrangement;
        double first = forward ? la : lb, second = forward ? lb : la;
        // (lengths are chord sums, a little apart for a reversed curve)
        EXPECT_NEAR((hi - joint) / (joint - lo), second / first, 1e-7) << arrangement;
    }
    // Mode 1 keeps the second span: both pieces run over [0, 1].
    Spline j(a);
    ASSERT_EQ(j.concatonate(&b, 1), 1);
    EXPECT_NEAR(joint_of(j), 0.5, 1e-12);
}

TEST_F(SplineConv, ConcatenationOfRationalAndPlainPieces)
{
    K_ARC q1 = arc(P3(0, 0), 1.0, P3(1, 0), P3(0, 1));
    Spline quarter, line, mixed;
    ASSERT_EQ(arc_to_spline(&q1, &quarter), 1);
    K_SEGM sg = {P3(0, 1), P3(-2, 1)};
    ASSERT_EQ(segm_to_spline(&sg, &line), 1);
    for (int order = 0; order < 2; order++) {
        Spline j(order ? line : quarter), o(order ? quarter : line);
        ASSERT_EQ(j.concatonate(&o, 0), 1);
        EXPECT_NE(j.flags & BSP_RATIONAL, 0);
        // The arc part stays on the circle, the line part on y = 1.
        double lo, hi;
        range_of(j, &lo, &hi);
        for (int i = 0; i <= 200; i++) {
            K_POINT p = at(j, lo + (hi - lo) * i / 200.0);
            if (p.x > 1e-9) EXPECT_NEAR(dist(p, P3(0, 0)), 1.0, 1e-12) << i;
            else EXPECT_NEAR(p.y, 1.0, 1e-12) << i;
        }
    }
    // A rational piece whose joint weight differs is rescaled: same curve.
    Spline scaled(quarter);
    for (uint32_t i = 1; i < scaled.weights.next; i++) ((double *)scaled.weights.data)[i - 1] *= 4.0;
    K_ARC q2 = arc(P3(0, 0), 1.0, P3(0, 1), P3(-1, 0));
    Spline second;
    ASSERT_EQ(arc_to_spline(&q2, &second), 1);
    ASSERT_EQ(scaled.concatonate(&second, 0), 1);
    EXPECT_LT(off_circle(scaled, P3(0, 0), 1.0), 1e-12);
}

TEST_F(SplineConv, ConcatenationRefusals)
{
    Spline a, far, periodic, zero_w;
    ASSERT_EQ(create(a, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(far, {P3(10, 0), P3(11, 2), P3(12, -1), P3(13, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(periodic, {P3(3, 0), P3(4, 1), P3(5, 0), P3(4, -1)}, 3, 1, 1, 0), 1);
    // A rational piece whose weight at the joint is zero cannot be matched.
    fill(zero_w, 4, BSP_RATIONAL, {P3(3, 0), P3(4, 1), P3(5, 1), P3(6, 0)}, {0, 0, 0, 0, 1, 1, 1, 1},
         {0.0, 1, 1, 1});
    Spline rev(a);
    rev.reverse();
    struct Row {
        Spline *other;
        short result, err;
    } rows[] = {
        {&a, 0, BSP_ERR_IDENTICAL},         {&rev, 0, BSP_ERR_IDENTICAL},
        {&far, 0, BSP_ERR_NO_COMMON_END},   {&periodic, 0, BSP_ERR_PERIODIC_MIX},
        {&zero_w, 0, 0},
    };
    for (const Row &r : rows) {
        Spline s(a);
        Spline other_before(*r.other);
        s.error = 0;
        EXPECT_EQ(s.concatonate(r.other, 0), r.result);
        EXPECT_EQ(s.error, r.err);
        s.error = a.error;
        EXPECT_TRUE(same_spline(s, a));
        EXPECT_TRUE(same_spline(*r.other, other_before));
    }
    // Two periodic splines are refused too.
    Spline p2(periodic);
    EXPECT_EQ(p2.concatonate(&periodic, 0), 0);
}

TEST_F(SplineConv, ConcatenationRaisesTheLowerDegree)
{
    Spline quad, cubic;
    ASSERT_EQ(create(quad, {P3(0, 0), P3(1, 1), P3(2, 0)}, 2, 0, 0, 0), 1);
    ASSERT_EQ(create(cubic, {P3(2, 0), P3(3, -1), P3(4, 1), P3(5, 0)}, 3, 0, 0, 0), 1);
    Spline j(quad);
    ASSERT_EQ(j.concatonate(&cubic, 0), 1);
    EXPECT_EQ(j.order, 4);
    EXPECT_EQ(quad.order, 3);   // the other spline is not touched
    Spline first, second;
    double t = joint_of(j);
    ASSERT_EQ(j.extract(0.0, t, &first), 1);
    ASSERT_EQ(j.extract(t, 1.0, &second), 1);
    EXPECT_LT(max_gap(first, quad), 1e-12);
    EXPECT_LT(max_gap(second, cubic), 1e-12);
}

TEST_F(SplineConv, KnotRescaling)
{
    Spline s;
    fill(s, 4, BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 0), P3(4, 1)},
         {2, 2, 2, 2, 3.5, 7, 7, 7, 7});
    Spline orig(s);
    ASSERT_EQ(s.knot_reparam(NULL), 1);
    EXPECT_EQ(knots_of(s), (std::vector<double>{0, 0, 0, 0, 0.3, 1, 1, 1, 1}));
    EXPECT_LT(max_gap(s, orig), 1e-12);
    double L = 10.0;
    ASSERT_EQ(s.knot_reparam(&L), 1);
    EXPECT_NEAR(knots_of(s)[4], 3.0, 1e-12);
    EXPECT_EQ(knots_of(s).back(), 10.0);
    EXPECT_LT(max_gap(s, orig), 1e-12);
    double tiny = 1e-12;
    EXPECT_EQ(s.knot_reparam(&tiny), 0);
    Spline flat;
    fill(flat, 2, BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 0)}, {1, 1, 1, 1});
    EXPECT_EQ(flat.knot_reparam(NULL), 0);
    EXPECT_EQ(knots_of(flat), (std::vector<double>{1, 1, 1, 1}));
}

}  // namespace
