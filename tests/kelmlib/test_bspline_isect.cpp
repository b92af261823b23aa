// Spline intersections with lines, circles, arcs and splines, and the tight
// box: crossings of known position, periodic and imported splines, shared
// stretches of overlapping curves, the depth limit and boxes that must hold
// every extremum.
#include "bspline_fixture.h"
#include "diag_capture.h"
#include "geometry.h"
#include "kelm_test_reset.h"

struct SplineAccess {
    static short cbsp(Spline &s, K_CIRCLE *c, KLST *out) { return s.intersect_CBsp(c, NULL, out); }
    static short absp(Spline &s, K_ARC *a, KLST *out) { return s.intersect_ABsp(a, out); }
};

namespace {

class SplineIsect : public SplineTest {};

// An owned point list.
struct Pts {
    KLST l;
    Pts() { KLST_init(&l, sizeof(K_POINT), 10); }
    ~Pts() { KLST_free(&l); }
    size_t size() const { return l.next ? l.next - 1 : 0; }
    K_POINT operator[](size_t i) const { return ((const K_POINT *)l.data)[i]; }
    // Whether p is among the points (within 1e-9).
    bool has(const K_POINT &p, double tol = 1e-9) const
    {
        for (size_t i = 0; i < size(); i++)
            if (dist((*this)[i], p) < tol) return true;
        return false;
    }
};

K_LINE line(K_POINT p, double dx, double dy, double dz = 0)
{
    double m = sqrt(dx * dx + dy * dy + dz * dz);
    K_LINE l = {p, {dx / m, dy / m, dz / m}};
    return l;
}

// x = 3t, y = 9t(1 - t)(1 - 2t): crosses y = 0 at x = 0, 1.5, 3.
void s_curve(Spline &s, double sign = 1.0)
{
    fill(s, 4, 0, {P3(0, 0), P3(1, 3 * sign), P3(2, -3 * sign), P3(3, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
}

TEST_F(SplineIsect, LineCrossingsOfKnownPosition)
{
    Spline s;
    s_curve(s);
    struct Row {
        K_LINE l;
        std::vector<K_POINT> want;   // in order along the line
    } rows[] = {
        {line(P3(-1, 0), 1, 0), {P3(0, 0), P3(1.5, 0), P3(3, 0)}},
        {line(P3(5, 0), -1, 0), {P3(3, 0), P3(1.5, 0), P3(0, 0)}},
        // golden roots of 9t(1-t)(1-2t) = 0.5, x = 3t
        {line(P3(0, 0.5), 1, 0), {P3(0.2078872783917396, 0.5), P3(1.147140180139521, 0.5)}},
        {line(P3(1.5, 7), 0, -1), {P3(1.5, 0)}},
        {line(P3(0, 5), 1, 0), {}},
        {line(P3(1, 0, -1), 0, 0, 1), {}},   // through the plane beside the curve
    };
    for (const Row &r : rows) {
        Pts out;
        K_LINE l = r.l;
        ASSERT_EQ(s.intersect(&l, &out.l, NULL), (short)r.want.size());
        ASSERT_EQ(out.size(), r.want.size());
        for (size_t i = 0; i < r.want.size(); i++)
            EXPECT_LT(dist(out[i], r.want[i]), 1e-6) << i;
        EXPECT_EQ(s.error, 0);
    }
}

TEST_F(SplineIsect, StraightSplineGivesOnePoint)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 1), P3(2, 2), P3(4, 4)}, 3, 0, 0, 0), 1);
    Pts out;
    K_LINE l = line(P3(0, 3), 1, -1);
    ASSERT_EQ(s.intersect(&l, &out.l, NULL), 1);
    EXPECT_LT(dist(out[0], P3(1.5, 1.5)), 1e-12);
}

// A periodic spline and a spline with imported knots are cut over their
// own parameter range.
TEST_F(SplineIsect, PeriodicAndImportedRanges)
{
    Spline p;
    ASSERT_EQ(create(p, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    Pts out;
    K_LINE l = line(P3(-5, 0), 1, 0);
    ASSERT_EQ(p.intersect(&l, &out.l, NULL), 2);
    EXPECT_LT(dist(out[0], P3(-2.0 / 3, 0)), 1e-9);
    EXPECT_LT(dist(out[1], P3(2.0 / 3, 0)), 1e-9);

    Spline imp;
    fill(imp, 4, BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 3), P3(2, -3), P3(3, 0)}, {2, 2, 2, 2, 7, 7, 7, 7});
    Pts o2;
    l = line(P3(-1, 0), 1, 0);
    ASSERT_EQ(imp.intersect(&l, &o2.l, NULL), 3);
    EXPECT_LT(dist(o2[1], P3(1.5, 0)), 1e-6);
}

TEST_F(SplineIsect, CircleCrossings)
{
    Spline seg;
    ASSERT_EQ(create(seg, {P3(0, 0), P3(1, 0), P3(2, 0), P3(4, 0)}, 3, 0, 0, 0), 1);
    K_CIRCLE c = {P3(2, 0), 1.0, {0, 0, 1}};
    Pts out;
    ASSERT_EQ(seg.intersect(&c, &out.l, NULL), 2);
    EXPECT_TRUE(out.has(P3(1, 0), 1e-7));
    EXPECT_TRUE(out.has(P3(3, 0), 1e-7));

    // A curve through both ends of the unit circle, outside it elsewhere:
    // the two ends once each.
    Spline arch;
    ASSERT_EQ(create(arch, {P3(1, 0), P3(2, 2), P3(-2, 2), P3(-1, 0)}, 3, 0, 0, 0), 1);
    K_CIRCLE u = {P3(0, 0), 1.0, {0, 0, 1}};
    Pts o2;
    ASSERT_EQ(arch.intersect(&u, &o2.l, NULL), 2);
    EXPECT_TRUE(o2.has(P3(1, 0)));
    EXPECT_TRUE(o2.has(P3(-1, 0)));

    // An end at radius distance but above the circle's plane is no crossing.
    Spline off;
    ASSERT_EQ(create(off, {P3(0.6, 0, 0.8), P3(1.0, 0, 0.3), P3(1.5, 0, -0.3), P3(2, 0, -0.8)}, 3, 0, 0, 0), 1);
    Pts o3;
    EXPECT_EQ(off.intersect(&u, &o3.l, NULL), 0);

    // The ellipse is not supported.
    K_ELLIPSE e = {P3(0, 0), {1, 0, 0}, {0, 1, 0}, 2, 1};
    EXPECT_EQ(arch.intersect(&e, &o3.l, NULL), 0);
}

TEST_F(SplineIsect, SplineCrossingsAndSharedEnds)
{
    Spline a, b, c, d;
    s_curve(a);
    s_curve(b, -1.0);   // the mirror image: crosses at x = 0, 1.5, 3
    Pts out;
    ASSERT_EQ(a.intersect(&b, &out.l, NULL), 3);
    for (K_POINT p : {P3(0, 0), P3(1.5, 0), P3(3, 0)}) EXPECT_TRUE(out.has(p, 1e-7)) << p.x;

    // Touching only at a shared end point: that point once.
    ASSERT_EQ(create(c, {P3(3, 0), P3(4, 1), P3(5, 1), P3(6, 0)}, 3, 0, 0, 0), 1);
    Pts o2;
    ASSERT_EQ(a.intersect(&c, &o2.l, NULL), 1);
    EXPECT_LT(dist(o2[0], P3(3, 0)), 1e-12);

    // Itself, a copy and a reversed copy give nothing.
    Spline copy(a), rev(a);
    rev.reverse();
    Pts o3;
    EXPECT_EQ(a.intersect(&a, &o3.l, NULL), 0);
    EXPECT_EQ(a.intersect(&copy, &o3.l, NULL), 0);
    EXPECT_EQ(a.intersect(&rev, &o3.l, NULL), 0);
    EXPECT_EQ(o3.size(), 0u);

    // Points already in the list stay; the new ones come after them.
    Pts o4;
    K_POINT far = P3(100, 100);
    KLST_put(&o4.l, 1, &far);
    ASSERT_EQ(a.intersect(&b, &o4.l, NULL), 4);
    EXPECT_LT(dist(o4[0], far), 0.0 + 1e-300);
}

// Curves that share a stretch end in bounded time with the stretch's end
// points (and the crossings outside it).
TEST_F(SplineIsect, OverlappingCurvesGiveTheStretchEnds)
{
    K_CIRCLE circ = {P3(0, 0), 2.0, {0, 0, 1}};
    Spline circle, arc, s, refined;
    ASSERT_EQ(circle_to_spline(&circ, &circle), 1);
    K_ARC ar = {P3(0, 0), 2.0, {0, 0, 1}, P3(2 * cos(0.3), 2 * sin(0.3)), P3(2 * cos(1.5), 2 * sin(1.5))};
    ASSERT_EQ(arc_to_spline(&ar, &arc), 1);
    {
        Pts out;
        ASSERT_EQ(circle.intersect(&arc, &out.l, NULL), 2);
        EXPECT_TRUE(out.has(ar.start, 1e-7));
        EXPECT_TRUE(out.has(ar.end, 1e-7));
    }
    {
        // The arc against the circle element: the same two points.
        Pts out;
        ASSERT_EQ(arc.intersect(&circ, &out.l, NULL), 2);
        EXPECT_TRUE(out.has(ar.start, 1e-7));
        EXPECT_TRUE(out.has(ar.end, 1e-7));
    }
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 1), P3(4, 0), P3(5, 2)}, 3, 0, 0, 0), 1);
    // A knot-refined copy: the same curve, another description.
    refined = s;
    KLST add;
    KLST_init(&add, sizeof(double), 3);
    double v[3] = {0.1, 0.45, 0.8};
    for (int i = 0; i < 3; i++) KLST_put(&add, i + 1, &v[i]);
    ASSERT_EQ(refined.insert_knots(&add), 1);
    KLST_free(&add);
    K_POINT s0, s1;
    s.get_start_end_point(&s0, &s1);
    {
        Pts out;
        ASSERT_EQ(s.intersect(&refined, &out.l, NULL), 2);
        EXPECT_TRUE(out.has(s0));
        EXPECT_TRUE(out.has(s1));
    }
    // Two pieces sharing [0.4, 0.6] of the curve.
    Spline first, second;
    ASSERT_EQ(s.extract(0.0, 0.6, &first), 1);
    ASSERT_EQ(s.extract(0.4, 1.0, &second), 1);
    {
        Pts out;
        ASSERT_EQ(first.intersect(&second, &out.l, NULL), 2);
        EXPECT_TRUE(out.has(at(s, 0.4), 1e-7));
        EXPECT_TRUE(out.has(at(s, 0.6), 1e-7));
    }
}

TEST_F(SplineIsect, DepthLimit)
{
    // With a vanishing tolerance no piece ever counts as flat or as a
    // point: the halving hits the depth limit, which the debugger output
    // reports in development mode.
    kelm_test_reset_once_state();
    set_env("KC_DEVELOPEMENT", "1");
    CaptureDiagnostics diag;
    Spline a, b;
    s_curve(a);
    s_curve(b, -1.0);
    kelmtoll.linear = 1e-200;
    kelmtoll.knot = 1e-203;
    Pts out;
    K_POINT keep = P3(9, 9);
    KLST_put(&out.l, 1, &keep);
    EXPECT_EQ(a.intersect(&b, &out.l, NULL), 0);
    EXPECT_EQ(a.error, BSP_ERR_DEPTH);
    ASSERT_EQ(out.size(), 1u);   // only the caller's point is left
    EXPECT_EQ(out[0].x, 9.0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].text, "Intersect Spline with Spline - Max. stack depth exceeded\n");
    // A line halves only one curve, whose pieces shrink to a single double
    // before 100 levels; with a zero tolerance such a piece is neither a
    // point nor a segment, and a line through a crossing exactly on a
    // halving point keeps it in the search.
    kelmtoll.linear = 0.0;
    kelmtoll.knot = 0.0;
    Spline big;
    s_curve(big);
    K_LINE l = line(P3(-1, 0), 1, 0);
    EXPECT_EQ(big.intersect(&l, &out.l, NULL), 0);
    EXPECT_EQ(big.error, BSP_ERR_DEPTH);
    EXPECT_EQ(out.size(), 0u);
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(captured()[1].text, "Intersect Spline with Line - Max. stack depth exceeded\n");
    unset_env("KC_DEVELOPEMENT");
    kelm_test_reset_once_state();
}

TEST_F(SplineIsect, CircleAndArcByHalving)
{
    Spline seg;
    ASSERT_EQ(create(seg, {P3(-2, 0.5), P3(0, 0.5), P3(1, 0.5), P3(2, 0.5)}, 3, 0, 0, 0), 1);
    K_CIRCLE c = {P3(0, 0), 1.0, {0, 0, 1}};
    Pts out;
    const double x = sqrt(0.75);
    ASSERT_EQ(SplineAccess::cbsp(seg, &c, &out.l), 2);
    EXPECT_TRUE(out.has(P3(-x, 0.5), 1e-7));
    EXPECT_TRUE(out.has(P3(x, 0.5), 1e-7));
    K_ARC a = {P3(0, 0), 1.0, {0, 0, 1}, P3(1, 0), P3(0, 1)};   // the first quarter only
    Pts o2;
    ASSERT_EQ(SplineAccess::absp(seg, &a, &o2.l), 1);
    EXPECT_TRUE(o2.has(P3(x, 0.5), 1e-7));
}

TEST_F(SplineIsect, TightBoxHoldsEveryExtremum)
{
    Spline arch, quad, circle, s;
    ASSERT_EQ(create(arch, {P3(0, 0), P3(1, 2), P3(2, 2), P3(3, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(quad, {P3(0, 0), P3(1, 2), P3(2, 0)}, 2, 0, 0, 0), 1);
    K_CIRCLE c = {P3(1, 1), 3.0, {0, 0, 1}};
    ASSERT_EQ(circle_to_spline(&c, &circle), 1);
    s_curve(s);
    struct Row {
        Spline *sp;
        double t0, t1;
        K_BOUNDS want;
    } rows[] = {
        {&arch, 0.0, 1.0, {{0, 0, 0}, {3, 1.5, 0}}},
        {&arch, 1.0, 0.0, {{0, 0, 0}, {3, 1.5, 0}}},
        {&quad, 0.0, 1.0, {{0, 0, 0}, {2, 1, 0}}},      // the quadratic's apex
        {&quad, 0.0, 0.25, {{0, 0, 0}, {0.5, 0.75, 0}}},
        {&circle, 0.0, 1.0, {{-2, -2, 0}, {4, 4, 0}}},  // closed: not a point
        {&s, 0.0, 0.5, {{0, 0, 0}, {1.5, 0.8660254037844386, 0}}},
    };
    for (const Row &r : rows) {
        K_BOUNDS b;
        r.sp->bbox(r.t0, r.t1, &b);
        // The range end is evaluated a knot tolerance inside (1e-9 here).
        EXPECT_NEAR(b.min.x, r.want.min.x, 1e-8) << r.t0 << " " << r.t1;
        EXPECT_NEAR(b.min.y, r.want.min.y, 1e-8);
        EXPECT_NEAR(b.max.x, r.want.max.x, 1e-8);
        EXPECT_NEAR(b.max.y, r.want.max.y, 1e-8);
        EXPECT_NEAR(b.max.z, 0.0, 1e-12);
    }
    K_BOUNDS b;
    arch.bbox(0.3, 0.3, &b);
    K_POINT p = at(arch, 0.3);
    EXPECT_LT(dist(b.min, p), 1e-12);
    EXPECT_LT(dist(b.max, p), 1e-12);
}

// Curves that only touch run within the tolerance of each other near the
// contact as well: that is one point, not a shared stretch.
TEST_F(SplineIsect, TouchingCurvesGiveOnePoint)
{
    K_CIRCLE unit = {P3(0, 0), 1.0, {0, 0, 1}}, beside = {P3(2, 0), 1.0, {0, 0, 1}};
    K_ARC quarter = {P3(0, 0), 1.0, {0, 0, 1}, P3(1, 0), P3(0, 1)};
    Spline circle, other, arc, tangent, join;
    ASSERT_EQ(circle_to_spline(&unit, &circle), 1);
    ASSERT_EQ(circle_to_spline(&beside, &other), 1);
    ASSERT_EQ(arc_to_spline(&quarter, &arc), 1);
    ASSERT_EQ(create(tangent, {P3(-3, 1), P3(-1, 1), P3(1, 1), P3(3, 1)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(join, {P3(0, 1), P3(-1, 1), P3(-2, 1), P3(-3, 1)}, 3, 0, 0, 0), 1);
    struct Row {
        const char *what;
        Spline *a, *b;
        K_POINT at;
    } rows[] = {
        {"circles side by side", &circle, &other, P3(1, 0)},
        {"a tangent line", &circle, &tangent, P3(0, 1)},
        {"a tangent join at a common end", &arc, &join, P3(0, 1)},
    };
    for (const Row &r : rows) {
        Pts out;
        ASSERT_EQ(r.a->intersect(r.b, &out.l, NULL), 1) << r.what;
        EXPECT_LT(dist(out[0], r.at), 1e-4) << r.what;
    }
    // The closed spline's two ends, both on the circle, are one point.
    Pts out;
    ASSERT_EQ(circle.intersect(&beside, &out.l, NULL), 1);
    EXPECT_LT(dist(out[0], P3(1, 0)), 1e-12);
}

}  // namespace
