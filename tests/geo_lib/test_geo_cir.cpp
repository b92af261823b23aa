// Circle constructions: every construction checked by the circles it gives
// (a centre at distance r from each given element, or on the given centre),
// the order by the pick points, the degenerate inputs with their status
// codes, the spline constructions against the closed forms on a circle
// built as a spline, and the fillet choice of cir_EE.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bspline.h"
#include "geo_cir.h"
#include "geometry.h"
#include "kplatform.h"
#include "tol_fixture.h"
#include "v_elem.h"

namespace {

const double PI = 3.14159265358979323846;

K_POINT P(double x, double y, double z = 0) { return K_POINT{x, y, z}; }
// The direction is scaled to length 1, so dx and dy give only its sense and must not both be 0.
K_LINE L(double x, double y, double dx, double dy)
{
    double l = std::hypot(dx, dy);
    return K_LINE{{x, y, 0}, {dx / l, dy / l, 0}};
}
K_CIRCLE C(double x, double y, double r) { return K_CIRCLE{{x, y, 0}, r, {0, 0, 1}}; }
// The plain distance in the XY plane, not its square; z is ignored.
double d2(const K_POINT &a, const K_POINT &b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Runs each construction in a known work plane and checks for leaked pool blocks. The global wpl
// is shared with whatever else runs in the program, so its old value is copied before the
// constructor body overwrites it and put back by the destructor.
class GeoCir : public TolFixture {
protected:
    GeoCir() : TolFixture(1e-6, 1e-8, 1e-9), saved_wpl_(wpl)
    {
        // Clears every field first, so that beyond the three axes set below nothing of the
        // previous work plane remains.
        memset(&wpl, 0, sizeof wpl);
        wpl.x_axis = {1, 0, 0};
        wpl.y_axis = {0, 1, 0};
        wpl.z_axis = {0, 0, 1};
        blocks_ = kplat_pool_live_blocks();
    }
    ~GeoCir() override
    {
        wpl = saved_wpl_;
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_) << "blocks leaked";
    }
    // Eight is the most circles the tests expect from one call, as for two circles of r 5 that
    // cross. The constructions get no size along with the array.
    K_ELEMENT out[8];
    // Starts at a value no construction should give, so one that leaves it unset fails the count
    // checks.
    short count = -1;

    // The centres of the results, in order.
    std::vector<K_POINT> centres() const
    {
        // Reads the first count entries of out, so it belongs to the latest call that filled out.
        // A later call that writes count but puts its circles in a list makes the two disagree.
        std::vector<K_POINT> v;
        for (short i = 0; i < count; i++) v.push_back(out[i].circle.centre);
        return v;
    }

private:
    K_WORKPLANE saved_wpl_;
    long blocks_;
};

// A list of circles owned by the test.
struct Circles {
    KLST l;
    Circles() { KLST_init(&l, sizeof(K_CIRCLE), 4); }
    ~Circles() { KLST_free(&l); }
    // Walks the indices 1 to next - 1 and leaves out those KLST_get refuses, such as a deleted
    // entry, so the vector can be shorter than the index range.
    std::vector<K_CIRCLE> all()
    {
        std::vector<K_CIRCLE> v;
        for (unsigned long i = 1; i < l.next; i++) {
            K_CIRCLE c;
            if (KLST_get(&l, i, &c)) v.push_back(c);
        }
        return v;
    }
    // Writes at next, the first index past the end, which appends.
    void add(const K_CIRCLE &c) { KLST_put(&l, l.next, &c); }
};

// ---------------------------------------------------------------- given centre

TEST_F(GeoCir, GivenCentre)
{
    // The centre is 3 away from the centre of a circle of r 1, so the touching radii are 3 - 1 = 2
    // and 3 + 1 = 4, the smaller first.
    K_POINT centre = P(3, 0), pick = P(1, 0);
    K_CIRCLE c = C(0, 0, 1);
    ASSERT_EQ(cir_PcC(&centre, &c, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(out[0].circle.radius, 2, 1e-12);
    EXPECT_NEAR(out[1].circle.radius, 4, 1e-12);
    EXPECT_EQ(out[0].type, 4);
    EXPECT_EQ(out[0].circle.normal.z, 1);

    // Centre inside: the inner circle's radius turns positive with the
    // normal reversed.
    K_POINT inside = P(0.5, 0);
    K_CIRCLE big = C(0, 0, 2);
    ASSERT_EQ(cir_PcC(&inside, &big, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(out[0].circle.radius, 1.5, 1e-12);
    EXPECT_EQ(out[0].circle.normal.z, -1);
    EXPECT_NEAR(out[1].circle.radius, 2.5, 1e-12);
    EXPECT_EQ(out[1].circle.normal.z, 1);

    // Two different refusals: 3 for a centre one unit above the circle's plane, and 14 for a
    // centre that coincides with the circle's own.
    K_POINT off = P(3, 0, 1), at_centre = P(0, 0);
    EXPECT_EQ(cir_PcC(&off, &c, &pick, &count, out), 3);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cir_PcC(&at_centre, &c, &pick, &count, out), 14);

    K_LINE x = L(0, 0, 1, 0);
    // The radius is the distance to the line, 3. Only the size of the normal's z is checked, so
    // either sense is accepted. A point on the line would need radius 0 and gives 13, as do two
    // equal points further down.
    K_POINT above = P(2, 3);
    ASSERT_EQ(cir_PcL(&above, &x, &count, out), 0);
    ASSERT_EQ(count, 1);
    EXPECT_NEAR(out[0].circle.radius, 3, 1e-12);
    EXPECT_NEAR(std::fabs(out[0].circle.normal.z), 1, 1e-12);
    K_POINT on = P(5, 0);
    EXPECT_EQ(cir_PcL(&on, &x, &count, out), 13);

    K_POINT q = P(2, 7);
    ASSERT_EQ(cir_PcP(&above, &q, &count, out), 0);
    EXPECT_NEAR(out[0].circle.radius, 4, 1e-12);
    EXPECT_EQ(cir_PcP(&above, &above, &count, out), 13);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------- through points

TEST_F(GeoCir, ThroughTwoPoints)
{
    // The points are 2 apart, so each centre lies above or below their midpoint by sqrt(r² - 1).
    // For r = sqrt(2) that is 1, for r = 1 it is 0 and the two circles become one, and for r = 0.9
    // there is no circle and the status is 4.
    K_POINT a = P(0, 0), b = P(2, 0);
    ASSERT_EQ(cir_PP(&a, &b, std::sqrt(2.0), &count, out), 0);
    ASSERT_EQ(count, 2);
    for (const K_POINT &c : centres()) {
        EXPECT_NEAR(c.x, 1, 1e-9);
        EXPECT_NEAR(std::fabs(c.y), 1, 1e-9);
    }
    EXPECT_NE(out[0].circle.centre.y, out[1].circle.centre.y);

    ASSERT_EQ(cir_PP(&a, &b, 1.0, &count, out), 0) << "exactly 2r apart";
    ASSERT_EQ(count, 1);
    EXPECT_POINT(out[0].circle.centre, 1, 0, 0, "touching");

    EXPECT_EQ(cir_PP(&a, &b, 0.9, &count, out), 4);
    EXPECT_EQ(count, 0);
}

TEST_F(GeoCir, ThroughThreePoints)
{
    // The order of the points sets the normal: counter-clockwise gives +z, clockwise -z. The
    // centre is the same for both, the midpoint of (1, 0) and (0, 1), because the angle at the
    // origin is a right one.
    struct {
        K_POINT a, b, c;
        double nz;
    } cases[] = {
        {P(0, 0), P(1, 0), P(0, 1), 1},
        {P(0, 0), P(0, 1), P(1, 0), -1},
    };
    for (auto &t : cases) {
        ASSERT_EQ(cir_PPP(&t.a, &t.b, &t.c, &count, out), 0);
        ASSERT_EQ(count, 1);
        EXPECT_POINT(out[0].circle.centre, 0.5, 0.5, 0, "centre");
        EXPECT_NEAR(out[0].circle.radius, std::sqrt(0.5), 1e-12);
        EXPECT_NEAR(out[0].circle.normal.z, t.nz, 1e-12);
    }
    K_POINT a = P(0, 0), b = P(1, 1), c = P(3, 3);
    // Three points in one line and a repeated point give the same status 7, as neither fixes a
    // circle.
    EXPECT_EQ(cir_PPP(&a, &b, &c, &count, out), 7);
    EXPECT_EQ(cir_PPP(&a, &a, &c, &count, out), 7);
    EXPECT_EQ(count, 0);

    // Off the origin and out of the XY plane: all three points on the circle.
    K_POINT p = P(1, 2, 3), q = P(4, 0, 3), s = P(2, 5, 4);
    ASSERT_EQ(cir_PPP(&p, &q, &s, &count, out), 0);
    const K_CIRCLE &k = out[0].circle;
    for (const K_POINT *x : {&p, &q, &s}) EXPECT_NEAR(real_dist_PP(x, &k.centre), k.radius, 1e-9);
}

// ---------------------------------------------------------------- point and line, point and circle

TEST_F(GeoCir, ThroughAPointTouchingALine)
{
    K_LINE x = L(0, 0, 1, 0);
    // A circle of r 2 touching the x axis has its centre at y = 2 or y = -2. From (0, 2) the
    // centres on y = 2 lie at x = +-2, and y = -2 is 4 away, out of reach. The pick at x = 5 puts
    // (2, 2) first.
    K_POINT p = P(0, 2), pick = P(5, 0);
    ASSERT_EQ(cir_PL(&p, &x, 2, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    EXPECT_POINT(out[0].circle.centre, 2, 2, 0, "nearer the pick first");
    EXPECT_POINT(out[1].circle.centre, -2, 2, 0, "second");

    // For a point on the line the circles touch right there, one on each side with centres (3, 1)
    // and (3, -1). Both are equally far from the pick, so the test leaves their order open.
    K_POINT on = P(3, 0);
    ASSERT_EQ(cir_PL(&on, &x, 1, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(out[0].circle.centre.x, 3, 1e-12);
    EXPECT_NEAR(out[1].circle.centre.x, 3, 1e-12);
    EXPECT_NEAR(out[0].circle.centre.y, -out[1].circle.centre.y, 1e-12);
    EXPECT_NEAR(std::fabs(out[0].circle.centre.y), 1, 1e-12);

    // P on a line that rises out of the work plane.
    K_LINE slant = {{0, 0, 0}, {std::sqrt(0.5), 0, std::sqrt(0.5)}};
    K_POINT origin = P(0, 0);
    EXPECT_EQ(cir_PL(&origin, &slant, 1, &pick, &count, out), 11);

    // The nearest possible centre is on y = 2, which is 3 away from (0, 5) and more than the
    // radius 2.
    K_POINT far_away = P(0, 5);
    EXPECT_EQ(cir_PL(&far_away, &x, 2, &pick, &count, out), 4) << "the point is beyond 2r";
}

TEST_F(GeoCir, ThroughAPointTouchingACircle)
{
    K_CIRCLE c = C(0, 0, 5);
    // The centres must be 1.5 from p and either 6.5 or 3.5 from the origin. From (7, 0) only 6.5
    // can be reached and gives two centres; from (4, 0) further down only 3.5 can.
    K_POINT p = P(7, 0), pick = P(5, 0);
    const double r = 1.5;
    ASSERT_EQ(cir_PC(&p, &c, r, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    for (const K_POINT &x : centres()) {
        EXPECT_NEAR(d2(x, p), r, 1e-9);
        EXPECT_NEAR(d2(x, c.centre), 5 + r, 1e-9);
    }
    // Inside the circle the tangent circles touch from within.
    K_POINT in = P(4, 0);
    ASSERT_EQ(cir_PC(&in, &c, r, &pick, &count, out), 0);
    ASSERT_EQ(count, 2);
    for (const K_POINT &x : centres()) EXPECT_NEAR(d2(x, c.centre), 5 - r, 1e-9);

    K_POINT off = P(7, 0, 1);
    EXPECT_EQ(cir_PC(&off, &c, r, &pick, &count, out), 3);
    K_POINT remote = P(20, 0);
    EXPECT_EQ(cir_PC(&remote, &c, r, &pick, &count, out), 4);
}

// ---------------------------------------------------------------- two lines, line and circle, two circles

TEST_F(GeoCir, TwoLinesCornerOfThePicksFirst)
{
    K_LINE x = L(0, 0, 1, 0), y = L(0, 0, 0, 1);
    // The four centres are always (+-1, +-1) and the picks decide only which comes first: the
    // quadrant between them. The last row has one pick much nearer the crossing, which must not
    // change that choice.
    struct {
        K_POINT p1, p2;
        double cx, cy;
    } cases[] = {
        {P(3, 0), P(0, 3), 1, 1},
        {P(-3, 0), P(0, 3), -1, 1},
        {P(-3, 0), P(0, -3), -1, -1},
        {P(3, 0), P(0, -0.5), 1, -1},
    };
    for (auto &t : cases) {
        ASSERT_EQ(cir_LL(&x, &t.p1, &y, &t.p2, 1, &count, out), 0);
        ASSERT_EQ(count, 4);
        EXPECT_POINT(out[0].circle.centre, t.cx, t.cy, 0, "first");
        for (const K_POINT &c : centres()) {
            EXPECT_NEAR(std::fabs(c.x), 1, 1e-9);
            EXPECT_NEAR(std::fabs(c.y), 1, 1e-9);
        }
    }
    // Parallel to the x axis and 5 above it. The lines have no crossing and the status is 9,
    // whatever the radius.
    K_LINE x2 = L(0, 5, 1, 0);
    K_POINT p1 = P(1, 0), p2 = P(1, 5);
    EXPECT_EQ(cir_LL(&x, &p1, &x2, &p2, 1, &count, out), 9);
    EXPECT_EQ(count, 0);
}

TEST_F(GeoCir, CircleAndLine)
{
    K_CIRCLE c = C(0, 0, 5);
    // The line passes 3 below the circle, exactly 2r, so one circle of r 1.5 fits in the gap, its
    // centre 6.5 below the origin.
    K_LINE l = L(0, -8, 1, 0);
    K_POINT pc = P(0, -5), pl = P(0, -8);
    const double r = 1.5;
    ASSERT_EQ(cir_CL(&c, &pc, &l, &pl, r, &count, out), 0);
    ASSERT_EQ(count, 1) << "one circle fits between";
    EXPECT_POINT(out[0].circle.centre, 0, -6.5, 0, "between");

    // A secant: every circle touches both, and the one between the picks
    // comes first.
    K_LINE s = L(0, 2, 1, 0);
    K_POINT ps = P(3, 2), pcs = P(5, 0);
    ASSERT_EQ(cir_CL(&c, &pcs, &s, &ps, 1, &count, out), 0);
    EXPECT_EQ(count, 8);
    for (const K_POINT &x : centres()) {
        EXPECT_NEAR(std::fabs(x.y - 2), 1, 1e-9);
        double dc = d2(x, c.centre);
        EXPECT_TRUE(std::fabs(dc - 6) < 1e-9 || std::fabs(dc - 4) < 1e-9) << dc;
    }
    EXPECT_GT(out[0].circle.centre.x, 0);
    EXPECT_LT(out[0].circle.centre.y, 2);

    K_LINE far_line = L(0, -20, 1, 0);
    // The result differs from that of cir_CC, which answers 4 when two circles are too far apart.
    // A caller of cir_CL has to look at count as well as the status.
    EXPECT_EQ(cir_CL(&c, &pc, &far_line, &pl, r, &count, out), 0) << "no circle is still done";
    EXPECT_EQ(count, 0);
    K_LINE rising = {{0, -8, 0}, {0, std::sqrt(0.5), std::sqrt(0.5)}};
    EXPECT_EQ(cir_CL(&c, &pc, &rising, &pl, r, &count, out), 3);
}

TEST_F(GeoCir, TwoCircles)
{
    // The gap between the circles is 4 - 1 - 1 = 2, which is 2r, so only the circle at its middle
    // fits.
    K_CIRCLE a = C(0, 0, 1), b = C(4, 0, 1);
    K_POINT p1 = P(1, 0), p2 = P(3, 0);
    ASSERT_EQ(cir_CC(&a, &p1, &b, &p2, 1, &count, out), 0);
    ASSERT_EQ(count, 1);
    EXPECT_POINT(out[0].circle.centre, 2, 0, 0, "between");

    // Each centre is 4 or 6 from both circle centres, and these are 6 apart. All four combinations
    // meet in two points, hence 8 circles, the full length of out.
    K_CIRCLE big = C(0, 0, 5), other = C(6, 0, 5);
    ASSERT_EQ(cir_CC(&big, &p1, &other, &p2, 1, &count, out), 0);
    EXPECT_EQ(count, 8);
    for (const K_POINT &x : centres()) {
        for (const K_CIRCLE *k : {&big, &other}) {
            double d = d2(x, k->centre);
            EXPECT_TRUE(std::fabs(d - 6) < 1e-9 || std::fabs(d - 4) < 1e-9) << d;
        }
    }

    K_CIRCLE tilted = {{4, 0, 0}, 1, {0, std::sqrt(0.5), std::sqrt(0.5)}};
    EXPECT_EQ(cir_CC(&a, &p1, &tilted, &p2, 1, &count, out), 3);
    // Its plane is parallel to that of the first circle but one unit higher, so equal normals
    // alone are not enough: the circles must share a plane.
    K_CIRCLE lifted = {{4, 0, 1}, 1, {0, 0, 1}};
    EXPECT_EQ(cir_CC(&a, &p1, &lifted, &p2, 1, &count, out), 3);
    K_CIRCLE remote = C(40, 0, 1);
    EXPECT_EQ(cir_CC(&a, &p1, &remote, &p2, 1, &count, out), 4);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------- ordering

TEST_F(GeoCir, OrderCircles)
{
    // With no references the pointer may be null, and an empty list gives 0.
    Circles none;
    EXPECT_EQ(order_circles(&none.l, 0, nullptr), 0);

    Circles one;
    one.add(C(7, 8, 2));
    K_LINE ref = L(0, 0, 1, 0);
    EXPECT_EQ(order_circles(&one.l, 1, &ref), 1);
    EXPECT_POINT(one.all()[0].centre, 7, 8, 0, "unchanged");

    // A gap left by a deleted circle is closed; the nearest comes first and
    // circles of equal sums that need no exchange keep their order.
    Circles four;
    // The second argument counts the references, here one, and not the circles. Distances are
    // taken from the line's point (0, 0): measured from the line itself, the three circles on the
    // x axis would all be at 0 and (0, 3) would come last.
    four.add(C(5, 0, 1));
    four.add(C(9, 9, 1));
    four.add(C(1, 0, 1));
    four.add(C(0, 3, 1));
    four.add(C(3, 0, 1));
    // Leaves a hole at index 2. Four circles remain, so next must be 5 once the list is closed up.
    KLST_delete(&four.l, 2);
    K_LINE at_origin = L(0, 0, 1, 0);
    EXPECT_EQ(order_circles(&four.l, 1, &at_origin), 1);
    std::vector<K_CIRCLE> v = four.all();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(four.l.next, 5u) << "compacted";
    EXPECT_POINT(v[0].centre, 1, 0, 0, "nearest");
    EXPECT_POINT(v[1].centre, 0, 3, 0, "first of the equal ones");
    EXPECT_POINT(v[2].centre, 3, 0, 0, "second of the equal ones");
    EXPECT_POINT(v[3].centre, 5, 0, 0, "farthest");
}

TEST_F(GeoCir, OrderingWithoutMemoryKeepsTheCircles)
{
    K_LINE x = L(0, 0, 1, 0), y = L(0, 0, 0, 1);
    K_POINT p1 = P(3, 0), p2 = P(0, 3);
    // Fails the first pool allocation inside cir_LL. The status stays 0, so a caller can't tell
    // that the order was lost; the checks below therefore say nothing about which circle comes
    // first.
    kplat_pool_fail_at(1);
    EXPECT_EQ(cir_LL(&x, &p1, &y, &p2, 1, &count, out), 0);
    kplat_pool_fail_at(0);
    EXPECT_EQ(count, 4) << "the circles are found; only their order is lost";
    for (const K_POINT &c : centres()) EXPECT_NEAR(std::fabs(c.x), 1, 1e-9);
}

// ---------------------------------------------------------------- splines against the closed forms

// The circle (0, 0) r 5 as a spline; the constructions with it must agree
// with those with the circle itself.
class GeoCirSpline : public GeoCir {
protected:
    void SetUp() override
    {
        K_CIRCLE c = C(0, 0, 5);
        ASSERT_EQ(circle_to_spline(&c, &s), 1);
    }
    // The spline and the list are members of the derived class, so they are destroyed before the
    // base destructor counts the pool blocks and do not show up as leaks.
    Spline s;
    Circles list;

    // Every circle of the list near one of want (both ways round).
    void expect_same(const std::vector<K_POINT> &want)
    {
        // Compares without regard to order. Equal sizes and a near partner in both directions rule
        // out a missing circle as well as an extra one. The limit 1e-4 is wider than the 1e-9 used
        // for the closed forms.
        std::vector<K_CIRCLE> got = list.all();
        EXPECT_EQ((size_t)count, got.size());
        EXPECT_EQ(got.size(), want.size());
        for (const K_CIRCLE &g : got) {
            // Larger than any distance here, so with an empty list on the other side the check
            // fails instead of passing unnoticed.
            double best = 1e9;
            for (const K_POINT &w : want) best = std::min(best, d2(g.centre, w));
            EXPECT_LT(best, 1e-4) << g.centre.x << " " << g.centre.y;
        }
        for (const K_POINT &w : want) {
            double best = 1e9;
            for (const K_CIRCLE &g : got) best = std::min(best, d2(g.centre, w));
            EXPECT_LT(best, 1e-4) << w.x << " " << w.y;
        }
    }
};

TEST_F(GeoCirSpline, LineAndSpline)
{
    // The same layout as the closed form for a circle and a line: a gap of 3 and r = 1.5 leave one
    // centre, (0, -6.5).
    K_LINE l = L(0, -8, 1, 0);
    K_POINT pl = P(1, -8), ps = P(0, -5);
    ASSERT_EQ(cir_LBsp(&l, &pl, &s, &ps, 1.5, &count, &list.l), 0);
    expect_same({P(0, -6.5)});

    K_LINE secant = L(0, 2, 1, 0);
    K_CIRCLE c = C(0, 0, 5);
    K_POINT pc = P(5, 0), pss = P(3, 2);
    ASSERT_EQ(cir_CL(&c, &pc, &secant, &pss, 1, &count, out), 0);
    // Has to be taken before the next call, because cir_LBsp writes the same count.
    std::vector<K_POINT> want = centres();
    // Empties the list so that the circle of the first construction is not compared along with the
    // new ones.
    KLST_rewind(&list.l);
    ASSERT_EQ(cir_LBsp(&secant, &pss, &s, &pc, 1, &count, &list.l), 0);
    expect_same(want);
}

TEST_F(GeoCirSpline, PointAndSpline)
{
    K_CIRCLE c = C(0, 0, 5);
    K_POINT p = P(7, 0), pick = P(5, 0);
    ASSERT_EQ(cir_PC(&p, &c, 1.5, &pick, &count, out), 0);
    std::vector<K_POINT> want = centres();
    ASSERT_EQ(cir_PBsp(&p, &s, &pick, 1.5, &count, &list.l), 0);
    expect_same(want);

    // On the spline: the two circles on either side of it.
    KLST_rewind(&list.l);
    // The point lies on the spline, so there is a tangent circle on either side of it with its
    // centre 1 away along the radius, at y = 4 and y = 6.
    K_POINT on = P(0, 5);
    ASSERT_EQ(cir_PBsp(&on, &s, &pick, 1, &count, &list.l), 0);
    expect_same({P(0, 4), P(0, 6)});

    KLST_rewind(&list.l);
    K_POINT off = P(7, 0, 2);
    EXPECT_EQ(cir_PBsp(&off, &s, &pick, 1.5, &count, &list.l), 3);
    K_POINT remote = P(30, 0);
    EXPECT_EQ(cir_PBsp(&remote, &s, &pick, 1.5, &count, &list.l), 4);
    EXPECT_EQ(count, 0);
}

TEST_F(GeoCirSpline, CircleAndSpline)
{
    K_CIRCLE c = C(8, 0, 2), own = C(0, 0, 5);
    K_POINT pc = P(8, 2), ps = P(4, 3);  // above the axis: the upper circle first
    // The gap between the circles is 8 - 5 - 2 = 1, less than 2r, so none fits on the axis. The
    // centres are 6.5 from the origin and 3.5 from (8, 0), which gives two, at about (5.9, 2.8)
    // and (5.9, -2.8).
    const double r = 1.5;
    ASSERT_EQ(cir_CC(&c, &pc, &own, &ps, r, &count, out), 0);
    std::vector<K_POINT> want = centres();
    ASSERT_EQ(want.size(), 2u);
    EXPECT_GT(out[0].circle.centre.y, 0);
    ASSERT_EQ(cir_CBsp(&c, &pc, &s, &ps, r, &count, &list.l), 0);
    expect_same(want);
    EXPECT_NEAR(d2(list.all()[0].centre, out[0].circle.centre), 0, 1e-4) << "same first circle";

    KLST_rewind(&list.l);
    K_CIRCLE tilted = {{8, 0, 0}, 2, {0, 1, 0}};
    EXPECT_EQ(cir_CBsp(&tilted, &pc, &s, &ps, r, &count, &list.l), 3);
}

// A spline that the seed circles of the sweeps do not meet: wholly inside
// (P, 2r), wholly inside the band |rC| - 2r .. |rC| + 2r.  The sweeps still
// find the tangent circles.  (A circle that encloses the spline circle and
// touches it from outside is not among them: its centre's nearest distance
// to the spline is not r.)
TEST_F(GeoCirSpline, SplineTheSeedCircleMisses)
{
    // Drops the enclosing circles, whose centre is r less k's radius from k's centre. For k of r
    // 0.4 and r = 1 that distance is 0.6, while the circles kept are 1.4 away.
    auto not_enclosing = [this](const K_CIRCLE &k, double r) {
        std::vector<K_POINT> v;
        for (const K_POINT &c : centres())
            if (std::fabs(d2(c, k.centre) - (r - k.radius)) > 1e-9) v.push_back(c);
        return v;
    };
    Spline small;
    // near_p reaches at most 1.1 from p, well inside the seed circle of radius 2r = 2. near_c
    // spans x = 5.3 to 6.3, inside the band from 3 to 7 around the big circle.
    K_CIRCLE near_p = C(0.7, 0, 0.4), near_c = C(5.8, 0, 0.5), big = C(0, 0, 5);
    K_POINT p = P(0, 0), pick = P(0.3, 0);
    ASSERT_EQ(circle_to_spline(&near_p, &small), 1);
    ASSERT_EQ(cir_PC(&p, &near_p, 1, &pick, &count, out), 0);
    std::vector<K_POINT> want = not_enclosing(near_p, 1);
    ASSERT_EQ(want.size(), 2u);
    ASSERT_EQ(cir_PBsp(&p, &small, &pick, 1, &count, &list.l), 0);
    expect_same(want);

    Spline ring;
    ASSERT_EQ(circle_to_spline(&near_c, &ring), 1);
    K_POINT pc = P(5, 0), ps = P(5.3, 0);
    ASSERT_EQ(cir_CC(&big, &pc, &near_c, &ps, 1, &count, out), 0);
    want = not_enclosing(near_c, 1);
    // Without this an empty want and an empty list would agree and the test would pass with
    // nothing found.
    ASSERT_GT(want.size(), 0u);
    KLST_rewind(&list.l);
    ASSERT_EQ(cir_CBsp(&big, &pc, &ring, &ps, 1, &count, &list.l), 0);
    expect_same(want);
}

TEST_F(GeoCirSpline, TwoSplines)
{
    Spline t;
    K_CIRCLE other = C(6, 0, 5), own = C(0, 0, 5);
    ASSERT_EQ(circle_to_spline(&other, &t), 1);
    // Both picks are (3, 4), one of the two points where the circles cross.
    K_POINT p1 = P(3, 4), p2 = P(3, 4);
    ASSERT_EQ(cir_BspBsp(&s, &p1, &t, &p2, 1, &count, &list.l), 0);
    EXPECT_EQ(count, 8) << "as many as two circles r 5, 6 apart, have";
    // Each circle found touches both.
    for (const K_CIRCLE &g : list.all()) {
        // No list of expected centres is used: each result is checked by its distance to both
        // circles, 5 + 1 or 5 - 1. Together with the count of 8 this still tells a wrong circle
        // from a right one.
        double a = d2(g.centre, own.centre), b = d2(g.centre, other.centre);
        EXPECT_TRUE(std::fabs(a - 6) < 1e-4 || std::fabs(a - 4) < 1e-4) << a;
        EXPECT_TRUE(std::fabs(b - 6) < 1e-4 || std::fabs(b - 4) < 1e-4) << b;
    }
}

// ---------------------------------------------------------------- two picked elements

TEST_F(GeoCir, TwoPickedElements)
{
    K_ELEMENT a, b;
    a.type = 2;
    a.segm = K_SEGM{{0, 0, 0}, {10, 0, 0}};
    b.type = 2;
    b.segm = K_SEGM{{0, 0, 0}, {0, 10, 0}};
    // Picking both segments at the end they share asks for their fillet, and cir_EE then returns
    // one circle of the four. With the picks moved along the segments, further down, it returns
    // all four.
    K_POINT corner = P(0, 0);
    ASSERT_EQ(cir_EE(2, &a, &corner, &b, &corner, &count, out), 0);
    ASSERT_EQ(count, 1) << "the fillet only";
    EXPECT_POINT(out[0].circle.centre, 2, 2, 0, "fillet");

    // Picked apart: all four circles, the corner of the picks first.
    K_POINT p1 = P(5, 0), p2 = P(0, 5);
    ASSERT_EQ(cir_EE(2, &a, &p1, &b, &p2, &count, out), 0);
    EXPECT_EQ(count, 4);
    EXPECT_POINT(out[0].circle.centre, 2, 2, 0, "between the picks");

    // A segment and a quarter arc about (15, 0) meeting square at (10, 0):
    // of the circles touching both carriers only one touches the segment
    // and the arc themselves.
    K_ELEMENT arc;
    arc.type = 5;
    // The upper left quarter, from (15, 5) to (10, 0). The centre at y = 1 that is 5 + 1 = 6 from
    // (15, 0) has x = 15 - sqrt(35), about 9.08, and so touches the segment before its end. The
    // one at distance 4 has x of about 11.1, past the end at 10, and the centres at y = -1 touch
    // the missing lower half.
    arc.arc = K_ARC{{15, 0, 0}, 5, {0, 0, 1}, {15, 5, 0}, {10, 0, 0}};
    K_POINT end = P(10, 0);
    K_ELEMENT s2;
    s2.type = 2;
    s2.segm = K_SEGM{{0, 0, 0}, {10, 0, 0}};
    ASSERT_EQ(cir_EE(1, &s2, &end, &arc, &end, &count, out), 0);
    ASSERT_EQ(count, 1);
    EXPECT_POINT(out[0].circle.centre, 15 - std::sqrt(35.0), 1, 0, "fillet of segment and arc");
    // Swapping the elements together with their picks must choose the same circle.
    ASSERT_EQ(cir_EE(1, &arc, &end, &s2, &end, &count, out), 0);
    ASSERT_EQ(count, 1);
    EXPECT_POINT(out[0].circle.centre, 15 - std::sqrt(35.0), 1, 0, "arc picked first");

    // Point and line the other way round give the same circles.
    K_ELEMENT pt, ln;
    pt.type = 1;
    pt.point = P(0, 2);
    ln.type = 3;
    ln.line = L(0, 0, 1, 0);
    // The pick on the line at x = 5 puts (2, 2) before (-2, 2). Each pick travels with its element
    // when the operands are swapped.
    K_POINT pick = P(5, 0);
    ASSERT_EQ(cir_EE(2, &pt, &corner, &ln, &pick, &count, out), 0);
    EXPECT_POINT(out[0].circle.centre, 2, 2, 0, "point first");
    ASSERT_EQ(cir_EE(2, &ln, &pick, &pt, &corner, &count, out), 0);
    EXPECT_POINT(out[0].circle.centre, 2, 2, 0, "line first");

    // A radius of 0 is refused with 13 although the same elements gave four circles above. An
    // ellipse, which has no construction here, gives 4 and a count of 0.
    EXPECT_EQ(cir_EE(0, &a, &p1, &b, &p2, &count, out), 13);
    K_ELEMENT el;
    el.type = 6;
    el.ellipse = K_ELLIPSE{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3, 2};
    EXPECT_EQ(cir_EE(1, &el, &p1, &b, &p2, &count, out), 4);
    EXPECT_EQ(count, 0);
}

TEST_F(GeoCirSpline, PickedSplineGivesAtMostEight)
{
    // A wavy spline and a line crossing it many times: more than 8
    // tangent circles, of which out takes 8.
    std::vector<K_POINT> cp;
    // Thirteen control points swinging between y = -2 and y = 2, so the curve passes the x axis
    // again and again and each pass adds tangent circles.
    for (int i = 0; i <= 12; i++) cp.push_back(P(i, (i % 2) ? 2 : -2));
    Spline w;
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), cp.size() + 1);
    for (size_t i = 0; i < cp.size(); i++) KLST_put(&pts, i + 1, &cp[i]);
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(w.create_spline_by_cpts(&pts, &bp), 1);
    KLST_free(&pts);
    K_ELEMENT e, l;
    e.type = 19;
    e.spline = w;
    l.type = 3;
    l.line = L(0, 0, 1, 0);
    K_POINT pick = P(6, 0);
    ASSERT_EQ(cir_LBsp(&l.line, &pick, &w, &pick, 0.3, &count, &list.l), 0);
    // Makes sure there is something to cut off: the list form returns every circle, and with 8 or
    // fewer the check on cir_EE would prove nothing.
    ASSERT_GT(count, 8);
    // A separate counter, so the full number in count is not overwritten.
    short n = -1;
    ASSERT_EQ(cir_EE(0.3, &l, &pick, &e, &pick, &n, out), 0);
    // The circles go into the fixture's array of 8, so cir_EE has to stop there; a ninth would be
    // written past its end.
    EXPECT_EQ(n, 8);
}

}  // namespace
