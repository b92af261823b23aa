// test_bspline_degree.cpp: degree change, list access for the importers,
// periodic conversion, seam rotation, wrap repair and the debug output of
// the spline.  Elevation is checked against the closed form of a Bezier
// elevation and against the curve itself at 200 parameters.
#include "bspline_fixture.h"

#include <string>

#include "diag_capture.h"
#include "kelm_test_reset.h"

// The protected knot work, through the friend the class keeps for tests.
struct SplineAccess {
    // Changes both splines in place: a takes the knots that only b has, and b those that only a
    // has. A caller that needs the old curves must copy them first.
    static short combine(Spline &a, Spline &b) { return a.combine_knots(&b); }
};

namespace {

// The inner knots are 0.4 in one cubic and 0.25, 0.75 in the other, so the merged vector holds all
// three. Inserting a knot adds a control point without moving the curve, which the two gap checks
// confirm.
TEST_F(SplineTest, CommonKnotVector)
{
    Spline a, b;
    fill(a, 4, 0, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 3), P3(4, 0)}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1});
    fill(b, 4, 0, {P3(0, 1), P3(1, 0), P3(2, 2), P3(3, 1), P3(4, 2), P3(5, 0)},
         {0, 0, 0, 0, 0.25, 0.75, 1, 1, 1, 1});
    Spline a0(a), b0(b);
    ASSERT_EQ(SplineAccess::combine(a, b), 1);
    // Compared exactly: a merged knot must be the very value it had in its source, since even a
    // rounding difference would leave the two vectors unequal.
    EXPECT_EQ(knots_of(a), (std::vector<double>{0, 0, 0, 0, 0.25, 0.4, 0.75, 1, 1, 1, 1}));
    EXPECT_EQ(knots_of(a), knots_of(b));
    EXPECT_LT(max_gap(a, a0), 1e-12);
    EXPECT_LT(max_gap(b, b0), 1e-12);
}

TEST_F(SplineTest, ElevatingABezierSegment)
{
    std::vector<K_POINT> P = {P3(0, 0, 0), P3(1, 3, 1), P3(4, 3, -2), P3(5, 0, 1)};
    Spline s, e;
    fill(s, 4, 0, P, {0, 0, 0, 0, 1, 1, 1, 1});
    e = s;
    ASSERT_EQ(e.change_degree(4), 1);
    EXPECT_EQ(e.order, 5);
    EXPECT_EQ(knots_of(e), (std::vector<double>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1}));
    // Q(i) = (i / 4) P(i - 1) + (1 - i / 4) P(i).
    std::vector<K_POINT> Q = cpts_of(e);
    ASSERT_EQ(Q.size(), 5u);
    for (int i = 0; i <= 4; i++) {
        double a = i / 4.0;
        // The end cases only keep the index in range: at i = 0 the factor of prev is 0, at i = 4
        // the factor of cur is 0. For i = 1 the point is 0.25 P[0] + 0.75 P[1] = (0.75, 2.25,
        // 0.75).
        K_POINT prev = i > 0 ? P[i - 1] : P[0], cur = i < 4 ? P[i] : P[3];
        K_POINT x = P3(a * prev.x + (1 - a) * cur.x, a * prev.y + (1 - a) * cur.y,
                       a * prev.z + (1 - a) * cur.z);
        EXPECT_LT(dist(Q[i], x), 1e-14) << i;
    }
    EXPECT_LT(max_gap(s, e), 1e-13);
}

TEST_F(SplineTest, ElevationKeepsTheCurve)
{
    struct Case {
        const char *what;
        short order, degree;
        std::vector<K_POINT> cp;
        // The first case rises by two degrees, the others by one. In the second the inner knot is
        // as multiple as the order, so the halves share no control point and the curve jumps from
        // (2, 0) to (3, 2) at 0.5; elevation must keep that jump.
        std::vector<double> kn;
    } cases[] = {
        {"cubic with an inner double knot to degree 5", 4, 5,
         {P3(0, 0, 0), P3(1, 2, 0.5), P3(2, -1, 1), P3(3, 3, 0), P3(4, 0, -1), P3(5, 2, 2), P3(6, 1, 0)},
         {0, 0, 0, 0, 0.3, 0.3, 0.7, 1, 1, 1, 1}},
        {"quadratic with a triple knot", 3, 3,
         {P3(0, 0), P3(1, 2), P3(2, 0), P3(3, 2), P3(4, 0), P3(5, 2)},
         {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}},
        {"polyline-like spline to a cubic", 2, 3, {P3(0, 0), P3(1, 1), P3(3, 1), P3(4, 0)},
         {0, 0, 0.25, 0.6, 1, 1}},
    };
    for (const Case &c : cases) {
        Spline s, e;
        fill(s, c.order, 0, c.cp, c.kn);
        e = s;
        ASSERT_EQ(e.change_degree(c.degree), 1) << c.what;
        EXPECT_EQ(e.order, c.degree + 1) << c.what;
        EXPECT_EQ(knots_of(e).size(), cpts_of(e).size() + e.order) << c.what;
        EXPECT_LT(max_gap(s, e), 1e-12) << c.what;
    }
}

TEST_F(SplineTest, ElevatedQuarterCircleStaysOnTheCircle)
{
    // The rational quadratic quarter circle, weights 1, cos 45, 1.
    Spline s;
    // The weights must be elevated together with the points. Blending the points alone would give
    // another curve, and its radius would drift from 1 between the ends.
    fill(s, 3, BSP_RATIONAL, {P3(1, 0), P3(1, 1), P3(0, 1)}, {0, 0, 0, 1, 1, 1},
         {1, sqrt(0.5), 1});
    ASSERT_EQ(s.change_degree(3), 1);
    EXPECT_EQ(s.order, 4);
    EXPECT_EQ(weights_of(s).size(), 4u);
    for (int i = 0; i <= 200; i++) {
        K_POINT p = at(s, i / 200.0);
        EXPECT_NEAR(sqrt(p.x * p.x + p.y * p.y), 1.0, 1e-12) << i;
    }
}

TEST_F(SplineTest, DegreeChangeRefusals)
{
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 1), P3(2, 1), P3(3, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    Spline before(s);
    // Asking for the degree the spline already has succeeds and changes nothing, while a lower
    // degree or one as high as 21 is refused.
    EXPECT_EQ(s.change_degree(3), 1);
    EXPECT_TRUE(same_spline(s, before));
    EXPECT_EQ(s.change_degree(2), 0);
    EXPECT_EQ(s.change_degree(21), 0);
    EXPECT_TRUE(same_spline(s, before));
    // A spline that validation refuses is left exactly as it was, flags too.
    fill(s, 4, BSP_KEEP_KNOTS, {P3(0, 0), P3(1e-5, 0), P3(2e-5, 0), P3(3e-5, 0)},
         {0, 0, 0, 0, 1, 1, 1, 1});
    // Copied after the fill, so that the comparison also covers BSP_KEEP_KNOTS and the knots as
    // they stood before the refused call.
    Spline tiny(s);
    EXPECT_EQ(s.change_degree(4), 0);
    EXPECT_TRUE(same_spline(s, tiny));
}

TEST_F(SplineTest, PolygonDegreeRaise)
{
    std::vector<K_POINT> P = {P3(0, 0), P3(3, 3), P3(6, 0), P3(9, 3)};
    Spline s;
    fill(s, 4, BSP_UNIFORM, P, {0, 0, 0, 0, 1, 1, 1, 1});
    // The new points are taken along the control polygon, unlike those of change_degree. Q[1] lies
    // two thirds along the first leg, at (2, 2), where the Bezier elevation would give (2.25,
    // 2.25); Q[2] lies one third along the second, at (4, 2). That is why points are checked here
    // and not the curve.
    ASSERT_EQ(s.raise_degree(0), 1);
    EXPECT_EQ(s.order, 5);
    std::vector<K_POINT> Q = cpts_of(s);
    ASSERT_EQ(Q.size(), 5u);
    EXPECT_LT(dist(Q[0], P[0]), 1e-15);
    EXPECT_LT(dist(Q[1], P3((P[0].x + 2 * P[1].x) / 3, (P[0].y + 2 * P[1].y) / 3)), 1e-14);
    EXPECT_LT(dist(Q[2], P3((2 * P[1].x + P[2].x) / 3, (2 * P[1].y + P[2].y) / 3)), 1e-14);
    EXPECT_LT(dist(Q[3], P[2]), 1e-14);
    EXPECT_LT(dist(Q[4], P[3]), 1e-15);
    EXPECT_EQ(knots_of(s).size(), 10u);
    // The order would reach 20.
    s.order = 19;
    EXPECT_EQ(s.raise_degree(0), 0);
    EXPECT_EQ(s.error, BSP_ERR_PARAMETER);
}

TEST_F(SplineTest, DataAccess)
{
    Spline s;
    fill(s, 4, BSP_RATIONAL, {P3(0, 0), P3(1, 1), P3(2, 1), P3(3, 0), P3(4, 1)},
         {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {1, 1, 1, 1, 1});
    double a = -1, b = -1;
    // The knots 0, 0.5, 1 bound two spans, hence 2. Either output pointer may be NULL.
    EXPECT_EQ(s.get_knot_start_end_intervals(&a, &b), 2);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(s.get_knot_start_end_intervals(NULL, NULL), 2);
    short o, f;
    KLST *c, *k, *w;
    s.get_data_lst(&o, &f, &c, &k, &w);
    EXPECT_EQ(o, 4);
    EXPECT_EQ(f, BSP_RATIONAL);
    // The lists handed out are the spline's own, not copies, so whatever a caller writes through
    // them changes the spline.
    EXPECT_EQ(c, &s.cpts);
    EXPECT_EQ(k, &s.knots);
    EXPECT_EQ(w, &s.weights);
    // Weight count 0 frees the weights; existing lists are emptied.
    s.init_db(3, 0, 4, 0, 0);
    // next is the position of the next free entry, counted from 1: an allocated but empty list has
    // 1, a freed one 0.
    EXPECT_EQ(s.weights.next, 0u);
    EXPECT_EQ(s.cpts.next, 1u);
    EXPECT_EQ(s.knots.next, 1u);
    EXPECT_EQ(s.order, 3);
    Spline empty;
    // A marker value: on a spline without data the call returns 0 and must leave the output
    // untouched.
    a = 7;
    EXPECT_EQ(empty.get_knot_start_end_intervals(&a, NULL), 0);
    EXPECT_EQ(a, 7.0);
    // A periodic spline: the range inside the vector, one more than its spans.
    Spline sq;
    ASSERT_EQ(create(sq, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    // Four points of degree 3 are stored as 4 + 3 = 7, with 7 + 4 = 11 knots 0.1 apart. The curve
    // runs from the 4th knot, 0.3, to the 8th, 0.7.
    EXPECT_EQ(sq.get_knot_start_end_intervals(&a, &b), 5);
    EXPECT_NEAR(a, 0.3, 1e-15);
    EXPECT_NEAR(b, 0.7, 1e-15);
}

// --------------------------------------------------------------- periodic

TEST_F(SplineTest, ToPeriodic)
{
    Spline open;
    fill(open, 4, 0, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    Spline before(open);
    // The ends (0, 0) and (4, 0) differ, so there is no closed curve to convert and the spline
    // must stay as it was.
    EXPECT_EQ(open.convert_to_periodic(), 0);
    EXPECT_TRUE(same_spline(open, before));

    Spline closed;
    fill(closed, 4, 0, {P3(0, 0), P3(2, 0), P3(3, 2), P3(1, 3), P3(-1, 1), P3(0, 0)},
         {0, 0, 0, 0, 0.4, 0.6, 1, 1, 1, 1});
    ASSERT_EQ(closed.convert_to_periodic(), 1);
    EXPECT_EQ(closed.flags & BSP_PERIODIC, BSP_PERIODIC);
    std::vector<K_POINT> cp = cpts_of(closed);
    // The six points are followed by order - 1 = 3 that repeat the first three, which makes 9
    // points and 9 + 4 = 13 knots. The repeats must match exactly, hence the comparison with 0.0.
    ASSERT_EQ(cp.size(), 9u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(dist(cp[6 + i], cp[i]), 0.0);
    EXPECT_EQ(knots_of(closed).size(), 13u);
    EXPECT_EQ(closed.convert_to_periodic(), 0);
    // Its wrap is right: the periodic check finds nothing to repair, and
    // the curve closes.
    double lo, hi;
    range_of(closed, &lo, &hi);
    EXPECT_LT(dist(at(closed, lo), at(closed, hi - 1e-12)), 1e-9);
}

TEST_F(SplineTest, FromPeriodicKeepsTheCurve)
{
    for (short degree : {2, 3}) {
        Spline s;
        ASSERT_EQ(create(s, {P3(0, 0), P3(2, 0), P3(3, 2), P3(1, 3), P3(-1, 1)}, degree, 1, 0, 0), 1);
        Spline c(s);
        // Works in place, so s remains the periodic reference. A second call finds no periodic
        // flag and returns 0.
        ASSERT_EQ(c.convert_from_periodic(), 1) << degree;
        EXPECT_EQ(c.flags & BSP_PERIODIC, 0);
        EXPECT_EQ(knots_of(c).size(), cpts_of(c).size() + c.order);
        EXPECT_LT(max_gap(s, c), 1e-12) << degree;
        EXPECT_EQ(c.convert_from_periodic(), 0);
    }
}

TEST_F(SplineTest, RotatingTheSeamKeepsTheShape)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(1, 0), P3(0.7, 0.7), P3(0, 1), P3(-0.7, 0.7), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    std::vector<double> k = knots_of(s);
    std::vector<K_POINT> before = cpts_of(s);
    // The middle knot of the range [t(4), t(7)]: position 6 (t = 5/12).
    Spline r(s);
    // The parameter lies inside a span, and the seam moves back to the knot that starts it, k[5].
    ASSERT_EQ(r.rotate_periodic(k[5] + 0.01), 1);
    // The span from the 6th knot of an order 4 spline begins with the control point at index 6 - 4
    // = 2, which becomes the first.
    EXPECT_EQ(dist(cpts_of(r)[0], before[6 - 4]), 0.0);
    double lo, hi, rlo, rhi;
    range_of(s, &lo, &hi);
    range_of(r, &rlo, &rhi);
    EXPECT_NEAR(rhi - rlo, hi - lo, 1e-15);
    // The same closed curve, now starting at the old knot 6.
    for (int i = 0; i < 200; i++) {
        double u = i / 200.0 * (hi - lo);
        double t = k[5] + u;
        // The range is [0.25, 0.75], so a parameter past its end comes round again: u = 0.4 gives
        // t = 0.8167, which becomes 0.3167.
        if (t > hi) t -= hi - lo;
        EXPECT_LT(dist(at(r, rlo + u), at(s, t)), 1e-12) << i;
    }
    Spline open;
    fill(open, 2, 0, {P3(0, 0), P3(1, 0)}, {0, 0, 1, 1});
    EXPECT_EQ(open.rotate_periodic(0.5), 0);
}

TEST_F(SplineTest, WrapRepair)
{
    // Stored order 3: a, b, c, d, a, b with the tail disturbed after an
    // insertion put the wrap one place further.
    KLST c;
    KLST_init(&c, sizeof(K_POINT), 8);
    const K_POINT pts[] = {P3(0, 0), P3(1, 0), P3(2, 0), P3(3, 0), P3(9, 9), P3(0, 0), P3(7, 7)};
    for (const K_POINT &p : pts) KLST_put(&c, c.next, &p);
    // Order 3 means a wrap of two: the last two entries are overwritten with the first two, so (7,
    // 7) becomes (1, 0). The entry before them, (9, 9), is not part of the wrap and must survive.
    // NULL stands for a spline without weights.
    repair_periodic_wrap(&c, NULL, 3);
    const K_POINT *q = (const K_POINT *)c.data;
    EXPECT_EQ(dist(q[5], P3(0, 0)), 0.0);
    EXPECT_EQ(dist(q[6], P3(1, 0)), 0.0);
    EXPECT_EQ(dist(q[4], P3(9, 9)), 0.0);
    KLST_free(&c);
}

// ------------------------------------------------------------ debug output

TEST_F(SplineTest, DebugOutput)
{
    set_env("KC_DEVELOPEMENT", "1");
    // The reset follows each change of the variable, so that a mode remembered from earlier does
    // not decide what is written.
    kelm_test_reset_once_state();
    std::string text;
    {
        CaptureDiagnostics cap;
        Spline s;
        ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(1, 1)}, 2, 1, 1, 1), 1);
        s.DebugOutput("ring");
        // The text is gathered while the capture is still in scope, and compared only after the
        // environment has been restored.
        for (const Captured &c : captured()) text += c.text;
    }
    unset_env("KC_DEVELOPEMENT");
    kelm_test_reset_once_state();
    // Three points of degree 2 are stored as five, P4 and P5 repeating P1 and P2 with their
    // weights. The 5 + 3 = 8 knots are 1/7 apart.
    EXPECT_EQ(text,
              "======= Start \" ring \"\n"
              "Order = 3 Periodic\n"
              "======= Start \n"
              "P1 X=0.00000 Y=0.00000 Z=0.00000 Wt=1.000\n"
              "P2 X=1.00000 Y=0.00000 Z=0.00000 Wt=0.500\n"
              "P3 X=1.00000 Y=1.00000 Z=0.00000 Wt=1.000\n"
              "P4 X=0.00000 Y=0.00000 Z=0.00000 Wt=1.000\n"
              "P5 X=1.00000 Y=0.00000 Z=0.00000 Wt=0.500\n"
              "=======\n"
              "======= Start \n"
              "KNOT 1 = 0\n"
              "KNOT 2 = 0.142857\n"
              "KNOT 3 = 0.285714\n"
              "KNOT 4 = 0.428571\n"
              "KNOT 5 = 0.571429\n"
              "KNOT 6 = 0.714286\n"
              "KNOT 7 = 0.857143\n"
              "KNOT 8 = 1\n"
              "======= End \n");
    // Without development mode nothing is written.
    CaptureDiagnostics cap;
    Spline s;
    // Neither a missing title nor a spline without data may produce output here.
    s.DebugOutput(NULL);
    EXPECT_TRUE(captured().empty());
}

}  // namespace
