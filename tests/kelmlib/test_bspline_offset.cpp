// Spline offsets along Frenet frames: exact circle offsets, straight
// splines with the work-plane normal, distances varying along the curve,
// closed and periodic splines, twisted normals and inflections.
#include "bspline_fixture.h"
#include "geometry.h"
#include "vectors.h"

namespace {

class SplineOffset : public SplineTest {
protected:
    K_WORKPLANE saved_wpl_;
    void SetUp() override
    {
        SplineTest::SetUp();
        saved_wpl_ = wpl;
        memset(&wpl, 0, sizeof(wpl));
        wpl.x_axis.x = wpl.y_axis.y = wpl.z_axis.z = 1.0;
    }
    void TearDown() override
    {
        wpl = saved_wpl_;
        SplineTest::TearDown();
    }
};

double radius_at(Spline &s, double u)
{
    K_POINT p = at(s, u);
    return sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// The largest deviation of the curve from the radius r about the origin.
double radius_error(Spline &s, double r)
{
    double lo, hi, worst = 0.0;
    range_of(s, &lo, &hi);
    for (int i = 0; i <= 200; i++) worst = fmax(worst, fabs(radius_at(s, lo + (hi - lo) * i / 200.0) - r));
    return worst;
}

// Each control point Q of a circle spline moves to Q (1 - d / r): the
// offsets are the circles of radius r - d and r + d.
TEST_F(SplineOffset, CircleOffsetsAreCircles)
{
    K_CIRCLE c = {P3(0, 0), 5.0, {0, 0, 1}};
    Spline circle, in, out;
    ASSERT_EQ(circle_to_spline(&c, &circle), 1);
    Spline before(circle);
    ASSERT_EQ(circle.offset(1.0, 1.0, 0.0, 0.0, K_NO_VALUE, NULL, &in, &out), 3);
    // The feet are found within the tolerance (1e-6) along the curve.
    EXPECT_LT(radius_error(in, 4.0), 1e-7);
    EXPECT_LT(radius_error(out, 6.0), 1e-7);
    EXPECT_TRUE(same_spline(circle, before));   // the spline offset is not changed

    // Only one side asked for.
    Spline only;
    EXPECT_EQ(circle.offset(1.0, 1.0, 0.0, 0.0, K_NO_VALUE, NULL, NULL, &only), 2);
    EXPECT_LT(radius_error(only, 6.0), 1e-7);
}

// A straight spline has no curvature: the work plane's Z gives the normal,
// Z x tangent, so +d moves every control point to the left in the plane.
TEST_F(SplineOffset, StraightSplineUsesTheWorkPlane)
{
    Spline s, left, right;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 1), P3(2, 2), P3(4, 4)}, 3, 0, 0, 0), 1);
    K_VECTOR ref = {0, 0, 1};
    for (K_VECTOR *r : {(K_VECTOR *)NULL, &ref}) {
        ASSERT_EQ(s.offset(0.5, 0.5, 0.0, 0.0, K_NO_VALUE, r, &left, &right), 3);
        std::vector<K_POINT> p = cpts_of(s), l = cpts_of(left), q = cpts_of(right);
        ASSERT_EQ(l.size(), p.size());
        const double h = 0.5 / sqrt(2.0);
        for (size_t i = 0; i < p.size(); i++) {
            EXPECT_LT(dist(l[i], P3(p[i].x - h, p[i].y + h)), 1e-12) << i;
            EXPECT_LT(dist(q[i], P3(p[i].x + h, p[i].y - h)), 1e-12) << i;
        }
    }
}

// d from 1 to 2 along a quarter arc: the ends (their own feet) move by
// 1 and 2 (the end frame is taken a knot tolerance inside), and the open
// arc is not closed up.
TEST_F(SplineOffset, DistanceVaryingAlongTheCurve)
{
    K_ARC a = {P3(0, 0), 5.0, {0, 0, 1}, P3(5, 0), P3(0, 5)};
    Spline arc, in, out;
    ASSERT_EQ(arc_to_spline(&a, &arc), 1);
    ASSERT_EQ(arc.offset(1.0, 2.0, 0.0, 0.0, K_NO_VALUE, NULL, &in, &out), 3);
    std::vector<K_POINT> p = cpts_of(in);
    EXPECT_LT(dist(p.front(), P3(4, 0)), 1e-8);
    EXPECT_LT(dist(p.back(), P3(0, 3)), 1e-8);
    std::vector<K_POINT> q = cpts_of(out);
    EXPECT_LT(dist(q.front(), P3(6, 0)), 1e-8);
    EXPECT_LT(dist(q.back(), P3(0, 7)), 1e-8);
    // In between the radius runs from 4 to 3, monotonically.
    double lo, hi, prev = 4.0 + 1e-9;
    range_of(in, &lo, &hi);
    for (int i = 1; i < 20; i++) {
        double r = radius_at(in, lo + (hi - lo) * i / 20.0);
        EXPECT_LT(r, prev);
        EXPECT_GT(r, 3.0 - 1e-9);
        prev = r;
    }
}

// A closed clamped spline with a corner at its start: the first and last
// control points would move apart (different normals); with a constant d
// they are merged, so the offset stays closed.
TEST_F(SplineOffset, ClosedAndPeriodicSplinesStayClosed)
{
    Spline drop, side1, side2;
    ASSERT_EQ(create(drop, {P3(0, 0), P3(4, 1), P3(5, 4), P3(2, 5), P3(1, 4), P3(0, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(drop.offset(0.2, 0.2, 0.0, 0.0, K_NO_VALUE, NULL, &side1, &side2), 3);
    for (Spline *s : {&side1, &side2}) {
        std::vector<K_POINT> p = cpts_of(*s);
        EXPECT_EQ(dist(p.front(), p.back()), 0.0);
        EXPECT_GT(dist(p.front(), P3(0, 0)), 0.01);
    }

    // A periodic spline is offset in its clamped form: the sides are valid
    // closed splines, the uniform square ring shrinks and grows about its
    // centre.
    Spline ring, in, out;
    ASSERT_EQ(create(ring, {P3(3, 0), P3(0, 3), P3(-3, 0), P3(0, -3)}, 3, 1, 1, 0), 1);
    ASSERT_EQ(ring.offset(0.1, 0.1, 0.0, 0.0, K_NO_VALUE, NULL, &in, &out), 3);
    for (Spline *s : {&in, &out}) {
        EXPECT_EQ(s->flags & BSP_PERIODIC, 0);
        K_POINT a, b;
        ASSERT_EQ(s->get_start_end_point(&a, &b), 1);
        EXPECT_LT(dist(a, b), 1e-9);
        EXPECT_EQ(s->validate(0), 1);
    }
    double lo, hi;
    range_of(ring, &lo, &hi);
    double r0 = radius_at(ring, lo);
    range_of(in, &lo, &hi);
    double r_in = radius_at(in, lo);
    range_of(out, &lo, &hi);
    double r_out = radius_at(out, lo);
    EXPECT_LT(r_in, r0);
    EXPECT_GT(r_out, r0);
}

// Twist: the normals turn about the tangents by an angle that runs with the
// arc length.
TEST_F(SplineOffset, NormalsTurnWithArcLength)
{
    List<K_FRENET_FRAME> frames;
    List<double> lengths;
    for (int i = 0; i < 3; i++) {
        K_FRENET_FRAME f;
        memset(&f, 0, sizeof(f));
        f.point = P3(i, 0);
        f.tangent.x = 1;
        f.normal.y = 1;
        f.binormal.z = 1;
        frames.append(f);
        lengths.append((double)i);
    }
    rotate_FF_normals_around_tangent(&frames, &lengths, 0.0, kPi / 2);
    const double h = sqrt(0.5);
    struct Row {
        K_VECTOR n, b;
    } want[] = {{{0, 1, 0}, {0, 0, 1}}, {{0, h, h}, {0, -h, h}}, {{0, 0, 1}, {0, -1, 0}}};
    for (unsigned long i = 1; i <= 3; i++) {
        K_FRENET_FRAME f;
        ASSERT_EQ(frames.get(i, &f), 1);
        const Row &w = want[i - 1];
        EXPECT_NEAR(f.normal.y, w.n.y, 1e-12) << i;
        EXPECT_NEAR(f.normal.z, w.n.z, 1e-12) << i;
        EXPECT_NEAR(f.binormal.y, w.b.y, 1e-12) << i;
        EXPECT_NEAR(f.binormal.z, w.b.z, 1e-12) << i;
    }
}

// An S-curve turns its normal at the inflection between the middle control
// points; the frame list keeps all normals on one side.
TEST_F(SplineOffset, InflectionsAndOneSidedNormals)
{
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 1), P3(2, -1), P3(3, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    struct Row {
        short i, want;
    } rows[] = {{1, 0}, {2, 0}, {3, 1}, {4, 0}};
    for (const Row &r : rows) EXPECT_EQ(s.inflection_between_cpts(r.i), r.want) << r.i;

    List<K_FRENET_FRAME> frames;
    List<double> lengths;
    ASSERT_EQ(s.create_FF_List(K_NO_VALUE, &frames, NULL, NULL, &lengths), 1);
    ASSERT_EQ(frames.next_free(), 5u);
    for (unsigned long i = 2; i <= 4; i++) {
        K_FRENET_FRAME a, b;
        frames.get(i - 1, &a);
        frames.get(i, &b);
        EXPECT_EQ(inflection_between_ff(&a, &b), 0) << i;
        EXPECT_GT(a.normal.x * b.normal.x + a.normal.y * b.normal.y, 0.0) << i;
    }
    // The arc-length list: 0 at the first foot, increasing, the whole
    // length at the last.
    double prev = -1.0, v = 0.0;
    for (unsigned long i = 1; i <= 4; i++) {
        ASSERT_EQ(lengths.get(i, &v), 1);
        EXPECT_GT(v, prev);
        prev = v;
    }
    lengths.get(1, &v);
    EXPECT_EQ(v, 0.0);
    EXPECT_NEAR(prev, s.length(NULL, NULL), 1e-12);
}

// Where the curvature of neighbouring feet changes by the ratio or more,
// knots go in until it does not; the curve stays the same.  1e255 turns
// the refinement off.
TEST_F(SplineOffset, RefinementByCurvatureRatio)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(0.1, 0), P3(0.12, 0.01), P3(0.13, 0.06), P3(0.08, 0.1)}, 3, 0, 0, 0), 1);
    Spline off(s);
    List<K_FRENET_FRAME> frames;
    ASSERT_EQ(off.create_FF_List(K_NO_VALUE, &frames, NULL, NULL, NULL), 1);
    EXPECT_EQ(off.cpts.next, s.cpts.next);

    Spline refined(s);
    ASSERT_EQ(refined.create_FF_List(1.5, &frames, NULL, NULL, NULL), 1);
    EXPECT_GT(refined.cpts.next, s.cpts.next + 10);
    EXPECT_LT(max_gap(s, refined), 1e-12);
    ASSERT_EQ(frames.next_free(), refined.cpts.next);
    for (unsigned long i = 2; i < frames.next_free(); i++) {
        K_FRENET_FRAME a = {}, b = {};
        ASSERT_EQ(frames.get(i - 1, &a), 1);
        ASSERT_EQ(frames.get(i, &b), 1);
        if (a.curvature * b.curvature > 10.0) {
            EXPECT_LT(fmax(a.curvature, b.curvature) / fmin(a.curvature, b.curvature), 1.5) << i;
        }
    }
}

// With a reference vector every normal is turned about its tangent into
// the plane perpendicular to it (a rising curve, whose own normals lean
// out of that plane); a tangent along the reference takes its neighbour's
// normal.
TEST_F(SplineOffset, NormalsPerpendicularToTheReference)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0, 0), P3(2, 0, 1), P3(3, 2, 1.5), P3(2, 4, 3), P3(0, 5, 3.2)}, 3, 0, 0, 0), 1);
    K_VECTOR ref = {0, 0, 1};
    List<K_FRENET_FRAME> frames, along;
    ASSERT_EQ(s.create_FF_List(K_NO_VALUE, &frames, &ref, &along, NULL), 1);
    ASSERT_EQ(along.next_free(), frames.next_free());
    int leaning = 0;
    for (unsigned long i = 1; i < along.next_free(); i++) {
        K_FRENET_FRAME f = {}, g = {};
        ASSERT_EQ(along.get(i, &f), 1);
        ASSERT_EQ(frames.get(i, &g), 1);
        if (fabs(g.normal.z) > 1e-3) leaning++;
        EXPECT_NEAR(f.normal.z, 0.0, 1e-9) << i;
        EXPECT_NEAR(f.normal.x * f.tangent.x + f.normal.y * f.tangent.y + f.normal.z * f.tangent.z, 0.0, 1e-9);
        EXPECT_NEAR(sqrt(f.normal.x * f.normal.x + f.normal.y * f.normal.y + f.normal.z * f.normal.z), 1.0, 1e-9);
        if (i > 1) {
            K_FRENET_FRAME p = {};
            along.get(i - 1, &p);
            EXPECT_EQ(inflection_between_ff(&p, &f), 0) << i;
        }
    }
    EXPECT_GT(leaning, 0);   // the reference really turned something

    // A vertical start: its tangent runs along the reference, its normal is
    // turned onto the next frame's.
    Spline riser;
    ASSERT_EQ(create(riser, {P3(0, 0, 0), P3(0, 0, 1), P3(0, 0, 2), P3(1, 1, 3), P3(3, 1, 3)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(riser.create_FF_List(K_NO_VALUE, &frames, &ref, &along, NULL), 1);
    K_FRENET_FRAME first = {};
    ASSERT_EQ(along.get(1, &first), 1);
    EXPECT_NEAR(fabs(first.tangent.z), 1.0, 1e-9);
    EXPECT_NEAR(first.normal.x * first.tangent.x + first.normal.y * first.tangent.y +
                    first.normal.z * first.tangent.z, 0.0, 1e-9);
}

double dot(const K_VECTOR &a, const K_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Straight places have no normal of their own: a straight run at the start
// borrows the normal after it, one at the end extends the last curved
// place's, and first_good_FF finds one for a single frame.
TEST_F(SplineOffset, StraightPlacesBorrowNormals)
{
    struct Row {
        const char *what;
        std::vector<K_POINT> cp;
    } rows[] = {
        {"straight start", {P3(0, 0), P3(1, 0), P3(2, 0), P3(3, 0), P3(4, 1), P3(4, 3)}},
        {"straight end", {P3(0, 3), P3(0, 1), P3(1, 0), P3(2, 0), P3(3, 0), P3(4, 0)}},
    };
    for (const Row &r : rows) {
        Spline s;
        ASSERT_EQ(create(s, r.cp, 3, 0, 0, 0), 1) << r.what;
        List<K_FRENET_FRAME> frames;
        ASSERT_EQ(s.create_FF_List(K_NO_VALUE, &frames, NULL, NULL, NULL), 1) << r.what;
        int straight = 0;
        K_VECTOR side = {0, 0, 0};
        for (unsigned long i = 1; i < frames.next_free(); i++) {
            K_FRENET_FRAME f = {};
            ASSERT_EQ(frames.get(i, &f), 1);
            if (f.curvature < 1e-9) straight++;
            // A borrowed normal is taken as it is, so it is only nearly
            // perpendicular where the tangent turns a little.
            EXPECT_NEAR(dot(f.normal, f.normal), 1.0, 1e-9) << r.what << " " << i;
            EXPECT_NEAR(dot(f.normal, f.tangent), 0.0, 1e-2) << r.what << " " << i;
            EXPECT_NEAR(f.normal.z, 0.0, 1e-9) << r.what << " " << i;
            if (i > 1) {
                EXPECT_GT(dot(f.normal, side), 0.0) << r.what << " " << i;
            }
            side = f.normal;
        }
        EXPECT_GE(straight, 2) << r.what;
    }

    // One frame at the straight start of the first spline.
    Spline s;
    ASSERT_EQ(create(s, rows[0].cp, 3, 0, 0, 0), 1);
    K_FRENET_FRAME start = {}, good = {};
    ASSERT_EQ(s.frenet_frame(0.0, &start), 1);
    ASSERT_LT(start.curvature, 1e-9);
    first_good_FF(&s, 1, &start, NULL, &good);
    EXPECT_EQ(dot(good.tangent, start.tangent), 1.0);
    EXPECT_NEAR(dot(good.normal, good.normal), 1.0, 1e-9);
    EXPECT_NEAR(dot(good.normal, good.tangent), 0.0, 1e-9);
    EXPECT_GT(good.normal.y, 0.9);   // towards the bend, which turns left

    // Nothing curved after it and no frame before: the arbitrary axes.
    Spline line;
    ASSERT_EQ(create(line, {P3(0, 0), P3(1, 0), P3(2, 0), P3(3, 0)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(line.frenet_frame(0.5, &start), 1);
    first_good_FF(&line, 1, &start, NULL, &good);
    K_VECTOR x, y;
    nvector_arbitraryaxis(&start.tangent, &x, &y);
    EXPECT_NEAR(dot(good.normal, x), 1.0, 1e-12);
    EXPECT_NEAR(dot(good.binormal, y), 1.0, 1e-12);
}

// A twist from 0 to a right angle along a straight spline: the first
// control point moves to the left in the plane, the last one straight up
// (the normal turned right-handedly about the tangent), those between on
// the quarter circle.
TEST_F(SplineOffset, TwistedOffset)
{
    Spline s, up, down;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0), P3(2, 0), P3(3, 0)}, 3, 0, 0, 0), 1);
    K_VECTOR ref = {0, 0, 1};
    ASSERT_EQ(s.offset(0.5, 0.5, 0.0, kPi / 2, K_NO_VALUE, &ref, &up, &down), 3);
    std::vector<K_POINT> p = cpts_of(s), q = cpts_of(up), r = cpts_of(down);
    ASSERT_EQ(q.size(), p.size());
    EXPECT_LT(dist(q.front(), P3(0, 0.5, 0)), 1e-9);
    EXPECT_LT(dist(q.back(), P3(3, 0, 0.5)), 1e-9);
    EXPECT_LT(dist(r.back(), P3(3, 0, -0.5)), 1e-9);
    for (size_t i = 0; i < q.size(); i++) {
        EXPECT_NEAR(q[i].x, p[i].x, 1e-9) << i;
        EXPECT_NEAR(hypot(q[i].y, q[i].z), 0.5, 1e-9) << i;
    }
}

}  // namespace
