// Element-list queries: boxes, all intersections and point-in-boundary over
// lists handed out by a callback, the intersection of any two elements
// (whichever comes first), and how two elements meet at an end.  The
// boundaries are small drawings whose answers are plain by eye: a square
// with a round and a square hole, a half disc, an elliptical hole.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bspline.h"
#include "curve_own.h"
#include "geo_bits.h"
#include "geometry.h"
#include "kplatform.h"
#include "matst.h"
#include "tol_fixture.h"
#include "v_elem.h"

namespace {

const double PI = 3.14159265358979323846;

// ---------------------------------------------------------------- element lists

struct ElList {
    // Elements in the order deliver hands them out; an element's id is its index here, counted
    // from 0.
    std::vector<K_ELEMENT> items;
    size_t pos = 0;
    // With gaps set, a full pass over n elements takes 2n calls plus the one that reports the end.
    bool gaps = false;  // answer "nothing this time" before every element
    bool gap_due = false;
};
// The list deliver reads, which has to be a global because the callback's parameters carry no
// list. It is not owned: use() points it at a local of the running test, so that list must outlive
// every query made with deliver.
ElList *current = nullptr;

// Returns 1 when an element was stored, 0 when this call has none, and 4 at the end of the list. A
// call with next equal to 0 starts again from the first element, which lets a query walk the same
// list more than once.
short deliver(K_ELEMENT *out, unsigned long *id, short next, long arg)
{
    EXPECT_EQ(arg, 0);
    if (next == 0) current->pos = 0;
    if (current->pos >= current->items.size()) return 4;
    // The flag flips on each call, so the first call answers 0 and the second gives the element.
    // The end test stands before this line, so a full pass flips it an even number of times and
    // the next pass again begins with a gap.
    if (current->gaps && (current->gap_due = !current->gap_due)) return 0;
    *out = current->items[current->pos];
    *id = current->pos++;
    return 1;
}

K_ELEMENT seg(double x0, double y0, double x1, double y1)
{
    K_ELEMENT e;
    e.type = 2;
    e.segm = K_SEGM{{x0, y0, 0}, {x1, y1, 0}};
    return e;
}
K_ELEMENT arc(double cx, double cy, double r, double a0, double a1)
{
    K_ELEMENT e;
    e.type = 5;
    // The arc is stored by its end points, not its angles. It runs counter-clockwise about +z from
    // a0 to a1, both in radians: arc(0, 0, 2, 0, PI) starts at (2, 0), ends at (-2, 0) and covers
    // the upper half.
    e.arc = K_ARC{{cx, cy, 0}, r, {0, 0, 1}, {cx + r * std::cos(a0), cy + r * std::sin(a0), 0},
                  {cx + r * std::cos(a1), cy + r * std::sin(a1), 0}};
    return e;
}
K_ELEMENT circle(double cx, double cy, double r)
{
    K_ELEMENT e;
    e.type = 4;
    e.circle = K_CIRCLE{{cx, cy, 0}, r, {0, 0, 1}};
    return e;
}
K_ELEMENT ellipse(double cx, double cy, double a, double b)
{
    K_ELEMENT e;
    e.type = 6;
    e.ellipse = K_ELLIPSE{{cx, cy, 0}, {1, 0, 0}, {0, 1, 0}, a, b};
    return e;
}
K_ELEMENT line(double x, double y, double dx, double dy)
{
    // The direction is stored with length 1, so dx and dy may have any length but must not both be
    // 0, which would divide by zero.
    double l = std::hypot(dx, dy);
    K_ELEMENT e;
    e.type = 3;
    e.line = K_LINE{{x, y, 0}, {dx / l, dy / l, 0}};
    return e;
}
K_ELEMENT text()
{
    K_ELEMENT e;
    e.type = 14;
    memset(&e.text, 0, sizeof e.text);
    return e;
}
// Appends four segments joined end to end, the last one closing at (x0, y0). Nothing already in
// the list is removed, so a second call adds another contour, such as a hole.
void square(ElList &l, double x0, double y0, double x1, double y1)
{
    l.items.push_back(seg(x0, y0, x1, y0));
    l.items.push_back(seg(x1, y0, x1, y1));
    l.items.push_back(seg(x1, y1, x0, y1));
    l.items.push_back(seg(x0, y1, x0, y0));
}

// Checks each test for leaked pool blocks. The test's own lists live in the test body and are gone
// before the destructor runs, so any block above the count taken at construction was left behind
// by the code under test.
class GeoBits : public TolFixture {
protected:
    GeoBits() : TolFixture(1e-6, 1e-8) { blocks_ = kplat_pool_live_blocks(); }
    ~GeoBits() override
    {
        current = nullptr;
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_) << "blocks leaked";
    }
    void use(ElList &l) { current = &l; }

private:
    long blocks_;
};

// A point list that frees itself at the end of the scope, even when an ASSERT leaves the test
// early.
struct Points {
    KLST l;
    Points() { KLST_init(&l, sizeof(K_POINT), 4); }
    ~Points() { KLST_free(&l); }
    // Indices count from 1. The result of KLST_get is not looked at, so ask only for an index the
    // list holds.
    K_POINT at(unsigned long i)
    {
        K_POINT p;
        KLST_get(&l, i, &p);
        return p;
    }
};

// ---------------------------------------------------------------- point in boundary

TEST_F(GeoBits, SquareWithHoles)
{
    ElList l;
    square(l, 0, 0, 10, 10);
    l.items.push_back(circle(3, 3, 1));   // round hole
    square(l, 6, 6, 8, 8);                // square hole
    l.items.push_back(text());            // skipped
    // It stands at x = 12, straight ahead of (5, 5) looking along +x. Were it counted, that ray
    // would have two crossings instead of one and the answer would turn from 1 to 2.
    l.items.push_back(line(12, 0, 0, 1)); // a construction line bounds nothing
    use(l);
    const double s = 1 / std::sqrt(2.0);
    // want is 1 for inside and 2 for outside, following the parity of the crossings ahead of p.
    // From (5, 7) along +x the ray meets x = 6, 8 and 10, three crossings, so inside; from (7, 7)
    // it meets only x = 8 and 10, so outside. On the diagonal from (5, 5) the corners (6, 6), (8,
    // 8) and (10, 10) lie ahead; counting both edges at each would give six and the wrong parity.
    struct Row {
        const char *what;
        K_POINT p;
        K_VECTOR dir;
        short want;
    } rows[] = {
        {"in the solid part", {5, 5, 0}, {1, 0, 0}, 1},
        {"in the solid part, looking down", {5, 5, 0}, {0, -1, 0}, 1},
        {"in the round hole", {3, 3, 0}, {1, 0, 0}, 2},
        {"in the square hole", {7, 7, 0}, {1, 0, 0}, 2},
        {"between the holes, three crossings ahead", {5, 7, 0}, {1, 0, 0}, 1},
        {"outside to the right", {15, 5, 0}, {1, 0, 0}, 2},
        {"outside to the left", {-1, 5, 0}, {1, 0, 0}, 2},
        {"through four corners, each counted once", {5, 5, 0}, {s, s, 0}, 1},
        {"through the corners from the square hole", {7, 7, 0}, {s, s, 0}, 2},
        {"on the left edge: its crossing is behind", {0, 5, 0}, {1, 0, 0}, 1},
        {"on the right edge: its crossing is behind", {10, 5, 0}, {1, 0, 0}, 2},
        {"a zero direction finds nothing", {5, 5, 0}, {0, 0, 0}, 2},
    };
    for (const Row &r : rows) EXPECT_EQ(point_in_boundary(&r.p, &r.dir, deliver), r.want) << r.what;

    // An answer of 0 from the callback must not be taken for the end of the list, or the query
    // would stop before it saw any edge and report 2.
    l.gaps = true;  // a callback that has nothing to give every other call
    K_POINT p = {5, 5, 0};
    K_VECTOR x = {1, 0, 0};
    EXPECT_EQ(point_in_boundary(&p, &x, deliver), 1) << "with gaps";
}

TEST_F(GeoBits, HalfDiscAndEllipticalHole)
{
    ElList disc;
    disc.items.push_back(arc(0, 0, 2, 0, PI));
    // Closes the half disc along its diameter. The ray from (0, 1) meets the arc once, at x =
    // 1.73. The ray from (0, -1) would meet the full circle at the same x, so the answer 2 shows
    // that points off the arc are dropped.
    disc.items.push_back(seg(-2, 0, 2, 0));
    use(disc);
    K_VECTOR x = {1, 0, 0};
    K_POINT above = {0, 1, 0}, below = {0, -1, 0};
    EXPECT_EQ(point_in_boundary(&above, &x, deliver), 1);
    EXPECT_EQ(point_in_boundary(&below, &x, deliver), 2) << "the arc's lower half is not there";

    // An ellipse counts like any other closed element of the boundary.
    ElList holed;
    square(holed, -5, -5, 5, 5);
    holed.items.push_back(ellipse(0, 0, 3, 1));
    use(holed);
    // From (0, 0.5) the ray meets the ellipse at x = 2.6 and the square at x = 5, an even count,
    // so outside. From (0, 3) it passes above the ellipse and meets only the square.
    K_POINT in_hole = {0, 0.5, 0}, solid = {0, 3, 0};
    EXPECT_EQ(point_in_boundary(&in_hole, &x, deliver), 2);
    EXPECT_EQ(point_in_boundary(&solid, &x, deliver), 1);
}

TEST_F(GeoBits, PointsInBoundary)
{
    ElList l;
    square(l, 0, 0, 10, 10);
    l.items.push_back(circle(3, 3, 1));
    use(l);
    // The answer is 1 when all points are inside, 2 when all are outside and 3 when they differ.
    // In mixed only (3, 3) is outside, since it lies in the round hole.
    K_POINT in[] = {{5, 5, 0}, {8, 2, 0}}, mixed[] = {{5, 5, 0}, {3, 3, 0}, {8, 8, 0}}, out[] = {{3, 3, 0}, {20, 0, 0}};
    K_VECTOR dirs[] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(points_in_boundary(2, in, dirs, deliver), 1);
    EXPECT_EQ(points_in_boundary(3, mixed, dirs, deliver), 3);
    EXPECT_EQ(points_in_boundary(2, out, dirs, deliver), 2);
    for (const K_POINT &p : mixed) {
        K_POINT q = p;
        // A single point cannot be mixed, so the answer must be the same 1 or 2 that the one-point
        // query gives. The first direction serves every point here.
        EXPECT_EQ(points_in_boundary(1, &q, dirs, deliver), point_in_boundary(&q, dirs, deliver));
    }
}

TEST_F(GeoBits, BoundaryWithoutMemoryIsOutside)
{
    ElList l;
    square(l, 0, 0, 10, 10);
    use(l);
    K_POINT p = {5, 5, 0};
    K_VECTOR x = {1, 0, 0};
    // Makes the first pool allocation of the query fail; 0 switches the failure off again. The two
    // queries report it differently: the one-point form answers 2, the same as for a point
    // outside, while the many-point form has a separate 0.
    kplat_pool_fail_at(1);
    EXPECT_EQ(point_in_boundary(&p, &x, deliver), 2);
    kplat_pool_fail_at(1);
    EXPECT_EQ(points_in_boundary(1, &p, &x, deliver), 0) << "no crossing list";
    kplat_pool_fail_at(0);
}

// ---------------------------------------------------------------- boxes and all intersections

TEST_F(GeoBits, BoxOfAList)
{
    ElList l;
    l.items.push_back(text());
    use(l);
    K_BOUNDS b;
    // Fills the box with a non-zero pattern, so the zeros expected below can only have been
    // written by bbox_Ellist.
    memset(&b, 0x7f, sizeof b);
    bbox_Ellist(deliver, &b);
    EXPECT_POINT(b.min, 0, 0, 0, "texts only: zeros");
    EXPECT_POINT(b.max, 0, 0, 0, "texts only: zeros");
    // The segment spans (1, 1) to (4, 2) and the circle (9, -1) to (11, 1), which together give
    // (1, -1) to (11, 2). The text must add nothing: a box at the origin for it would pull the
    // minimum x down to 0.
    l.items.push_back(seg(1, 1, 4, 2));
    l.items.push_back(circle(10, 0, 1));
    bbox_Ellist(deliver, &b);
    EXPECT_POINT(b.min, 1, -1, 0, "min");
    EXPECT_POINT(b.max, 11, 2, 0, "max");
}

TEST_F(GeoBits, AllIntersectionsKeepPointsWithinTheElements)
{
    ElList l;
    l.items.push_back(arc(0, 0, 1, 0, PI / 2));       // crossed by y = 0.5 at x = +-0.866, one on it
    l.items.push_back(text());
    l.items.push_back(seg(5, -1, 5, 1));              // y = 0.5 at (5, 0.5)
    l.items.push_back(seg(6, -1, 6, 0));              // its line is crossed, the segment not
    l.items.push_back(ellipse(10, 0, 2, 1));          // two points
    use(l);
    K_LINE y05 = {{-20, 0.5, 0}, {1, 0, 0}};
    Points pts;
    // Points come in the order of the elements, one from the arc, one from the segment at x = 5
    // and two from the ellipse. The order within the ellipse's pair is left open, so only the
    // distance sqrt(3) from x = 10 is checked.
    ASSERT_EQ(all_intersections_LEllist(&y05, deliver, &pts.l), 4u);
    EXPECT_POINT(pts.at(1), std::sqrt(0.75), 0.5, 0, "the arc's point");
    EXPECT_POINT(pts.at(2), 5, 0.5, 0, "the segment's point");
    EXPECT_NEAR(pts.at(3).y, 0.5, 1e-9);
    EXPECT_NEAR(std::fabs(pts.at(3).x - 10), std::sqrt(3.0), 1e-9);

    // An elliptical arc (upper half) cut four times by a circle keeps the two
    // points on it.
    ElList ea;
    K_ELEMENT e;
    e.type = 7;
    e.ellipticalarc = K_ELLIPTICALARC{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1, {2, 0, 0}, {-2, 0, 0}};
    ea.items.push_back(e);
    ea.items.push_back(circle(50, 0, 1));  // box apart from the circle's
    use(ea);
    // With x²/4 + y² = 1 and x² + y² = 2.25 the crossings have y = +-0.76, two above the axis and
    // two below. Only the upper pair lies on the arc. The list still holds four points from the
    // query before, so a count of 2 also shows it was emptied.
    K_CIRCLE c = {{0, 0, 0}, 1.5, {0, 0, 1}};
    ASSERT_EQ(all_intersections_CEllist(&c, deliver, &pts.l), 2u);
    EXPECT_GT(pts.at(1).y, 0.5);
    EXPECT_GT(pts.at(2).y, 0.5);

    ElList texts;
    texts.items.push_back(text());
    use(texts);
    EXPECT_EQ(all_intersections_LEllist(&y05, deliver, &pts.l), 0u);
    EXPECT_EQ(KLST_count(&pts.l), 0u) << "emptied first";
}

TEST_F(GeoBits, AllIntersectionsWithoutMemoryGiveZero)
{
    ElList l;
    for (int i = 0; i < 20; i++) l.items.push_back(seg(i, -1, i, 1));
    use(l);
    K_LINE x = {{-5, 0, 0}, {1, 0, 0}};
    Points pts;  // room for 4: the fifth point needs to grow the list
    kplat_pool_fail_at(2);  // the temporary list, then the growth of the result
    // The line crosses all 20 segments, yet a failure while the result grows gives 0 and not the
    // number of points stored so far.
    EXPECT_EQ(all_intersections_LEllist(&x, deliver, &pts.l), 0u);
    kplat_pool_fail_at(0);
}

// ---------------------------------------------------------------- any two elements

TEST_F(GeoBits, AnyTwoElementsWhicheverComesFirst)
{
    // n counts crossings of the carriers, the full line or circle, and not of the elements
    // themselves. The segment from (-5, 0) to (-4, 0) stays clear of the unit circle, but its line
    // cuts that circle at x = +-1, hence 2.
    struct Row {
        const char *what;
        K_ELEMENT a, b;
        short n;
    } rows[] = {
        {"ellipse and line", ellipse(0, 0, 2, 1), line(0, 0.5, 1, 0), 2},
        {"ellipse and circle", ellipse(0, 0, 2, 1), circle(0, 0, 1.5), 4},
        {"arc and segment by their carriers", arc(0, 0, 1, 0, 0.1), seg(-5, 0, -4, 0), 2},
        {"two segments by their lines", seg(0, 0, 1, 0), seg(5, -1, 5, -2), 1},
        {"ellipse and ellipse", ellipse(0, 0, 2, 1), ellipse(0, 0, 1, 2), 4},
        {"text and line", text(), line(0, 0, 1, 0), 0},
    };
    for (const Row &r : rows) {
        Points ab, ba;
        K_ELEMENT a = r.a, b = r.b;
        short nab = geolib_intersect_any(&a, &b, &ab.l, nullptr);
        short nba = geolib_intersect_any(&b, &a, &ba.l, nullptr);
        EXPECT_EQ(nab, r.n) << r.what;
        // Has to stop the test on a mismatch, because the loop below reads nab points from both
        // lists.
        ASSERT_EQ(nba, nab) << r.what;
        // Swapping the operands may change the order of the points, so each point of one list is
        // looked for anywhere in the other.
        for (short i = 1; i <= nab; i++) {
            bool found = false;
            for (short j = 1; j <= nab; j++)
                found = found || (std::fabs(ab.at(i).x - ba.at(j).x) < 1e-5 && std::fabs(ab.at(i).y - ba.at(j).y) < 1e-5);
            EXPECT_TRUE(found) << r.what << " point " << i;
        }
    }
    // A line piercing a circle's plane on the circle keeps its sign.
    K_ELEMENT c = circle(0, 0, 1), l;
    l.type = 3;
    // The line runs along z through (1, 0) and pierces the circle's plane exactly on the circle.
    // The result is -1 although one point is stored, so a caller that loops up to the result would
    // miss it.
    l.line = K_LINE{{1, 0, -1}, {0, 0, 1}};
    Points p;
    EXPECT_EQ(geolib_intersect_any(&c, &l, &p.l, nullptr), -1);
    EXPECT_POINT(p.at(1), 1, 0, 0, "the pierce point is stored");
}

// ---------------------------------------------------------------- meeting at an end

TEST_F(GeoBits, TangencyCondition)
{
    // want is 0 when the carriers are not tangent, 1 when the second element carries on smoothly
    // from the first, 2 when it folds back, and 3 when they touch away from an end. Two segments
    // give 0 even when they run on in one line, as the third row shows.
    struct Row {
        const char *what;
        K_ELEMENT a, b;
        short want;
    } rows[] = {
        // Arcs of r 1 about (0,0) and (2,0) that end at (1,0), where their
        // circles touch: the first arrives going up, the second going down,
        // so together they run on smoothly (an S).
        {"smooth S of two arcs", arc(0, 0, 1, -PI / 2, 0), arc(2, 0, 1, PI / 2, PI), 1},
        {"arcs whose circles cross twice", arc(0, 0, 1, 0, PI / 2), arc(1, 0, 1, PI / 2, PI), 0},
        {"two segments, always", seg(0, 0, 1, 0), seg(1, 0, 2, 0), 0},
        // The arc leaves (0, 1) going towards -x.
        {"segment running on into a tangent arc", seg(3, 1, 0, 1), arc(0, 0, 1, PI / 2, 0), 1},
        {"segment folding back onto a tangent arc", seg(-3, 1, 0, 1), arc(0, 0, 1, PI / 2, 0), 2},
        {"touching at a point inside the segment", seg(-3, 1, 3, 1), arc(0, 0, 1, PI / 2, 0), 3},
    };
    for (const Row &r : rows) {
        K_ELEMENT a = r.a, b = r.b;
        EXPECT_EQ(tangency_condition(&a, &b), r.want) << r.what;
    }
}

TEST_F(GeoBits, VertexOrientationInAView)
{
    K_POINT p1 = {0, 0, 0}, p2 = {1, 0, 0}, p3 = {0, 1, 0}, p4 = {2, 0, 0};
    // The same order of points gives -1 in the view below, so without a view the geometry plays no
    // part in the answer.
    EXPECT_EQ(vertex_orientation(nullptr, &p1, &p3, &p2), 1) << "no view: always 1";

    kelmtoll.world_extent = 1e6;
    K_MATRIXSTACK ms;
    ASSERT_EQ(matst_init(&ms), 0);
    // A copy of the stack's own camera, so that moving the eye later leaves its other settings as
    // they were.
    K_CAMERA cam = ms.view.camera;  // from above
    ASSERT_EQ(view_camera(&ms, &cam), 0);
    EXPECT_EQ(vertex_orientation(&ms, &p1, &p2, &p3), 1);
    EXPECT_EQ(vertex_orientation(&ms, &p1, &p3, &p2), -1);
    EXPECT_EQ(vertex_orientation(&ms, &p1, &p2, &p4), 0) << "collinear";
    cam.eye = {0, 0, -1000};  // from below the same turn runs the other way
    ASSERT_EQ(view_camera(&ms, &cam), 0);
    EXPECT_EQ(vertex_orientation(&ms, &p1, &p2, &p3), -1);
    matst_free(&ms);
}

// The list queries reach a curve class's intersections through the
// overload for the operand's type; const operands match too, and a type
// without an overload finds nothing.
struct FakeCurve {
    // Appends a point and returns 1, while the circle overload returns 8 and stores nothing. The
    // different numbers tell the test which overload own_intersect reached; an ellipse matches
    // neither and must give 0.
    short intersect(K_LINE *, KLST *out, K_BOUNDS *)
    {
        K_POINT p = {1, 2, 3};
        KLST_put(out, out->next, &p);
        return 1;
    }
    short intersect(const K_CIRCLE *, KLST *, K_BOUNDS *) { return 8; }
};

TEST_F(GeoBits, CurveIntersectionsBindByOperand)
{
    FakeCurve f;
    K_LINE l = {};
    K_CIRCLE c = {};
    K_ELLIPSE e = {};
    Points pts;
    EXPECT_EQ(own_intersect(&f, &l, &pts.l, (K_BOUNDS *)nullptr), 1);
    EXPECT_POINT(pts.at(1), 1, 2, 3, "filled by the overload");
    EXPECT_EQ(own_intersect(&f, &c, &pts.l, (K_BOUNDS *)nullptr), 8);
    EXPECT_EQ(own_intersect(&f, &e, &pts.l, (K_BOUNDS *)nullptr), 0);
}

// Splines in lists and boundaries: a circle of r 5 as a spline.  These run
// once the spline offers its line and circle intersections.
TEST_F(GeoBits, SplinesInListsAndBoundaries)
{
    // The trait is a compile-time value tested at run time, so the body compiles either way and a
    // build without these intersections shows up as a skipped test.
    if (!geo_has_intersect<Spline, K_LINE>::value || !geo_has_intersect<Spline, K_CIRCLE>::value)
        GTEST_SKIP() << "the spline has no line and circle intersections in this build";
    K_CIRCLE round = {{0, 0, 0}, 5, {0, 0, 1}};
    K_ELEMENT sp;
    sp.type = 19;
    ASSERT_EQ(circle_to_spline(&round, &sp.spline), 1);
    ElList l;
    l.items.push_back(sp);
    l.items.push_back(seg(20, -1, 20, 1));
    use(l);
    // At y = 0.6 the circle of r 5 is crossed at x = +-4.96 and the segment at x = 20, three
    // points in all. The spline's pair is checked only by its distance from the centre, which
    // leaves its order open.
    K_LINE x = {{-30, 0.6, 0}, {1, 0, 0}};  // clear of the spline's seam at (5, 0)
    Points pts;
    ASSERT_EQ(all_intersections_LEllist(&x, deliver, &pts.l), 3u);
    EXPECT_NEAR(std::hypot(pts.at(1).x, pts.at(1).y), 5, 1e-6);
    EXPECT_NEAR(std::hypot(pts.at(2).x, pts.at(2).y), 5, 1e-6);
    EXPECT_POINT(pts.at(3), 20, 0.6, 0, "the segment after the spline");
    K_CIRCLE c = {{5, 0, 0}, 1, {0, 0, 1}};
    EXPECT_EQ(all_intersections_CEllist(&c, deliver, &pts.l), 2u);

    ElList boundary;
    boundary.items.push_back(sp);
    use(boundary);
    K_VECTOR dir = {1, 0, 0};
    // Looking along +x from (1, 1) the spline is crossed once, at x = 4.9; from (7, 1) it lies
    // wholly behind.
    K_POINT in = {1, 1, 0}, out = {7, 1, 0};
    EXPECT_EQ(point_in_boundary(&in, &dir, deliver), 1);
    EXPECT_EQ(point_in_boundary(&out, &dir, deliver), 2);

    K_ELEMENT ln = line(0, 3, 1, 0);
    Points ab, ba;
    EXPECT_EQ(geolib_intersect_any(&sp, &ln, &ab.l, nullptr), 2);
    EXPECT_EQ(geolib_intersect_any(&ln, &sp, &ba.l, nullptr), 2);
}

// Polylines count in the boundary tests of one point and of many alike.
TEST_F(GeoBits, PolylineBoundaryForOneAndManyPoints)
{
    if (!geo_has_intersect<Polyline, K_LINE>::value)
        GTEST_SKIP() << "the polyline has no line intersection in this build";
    List<K_POINT> corners;
    K_POINT c[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    for (const K_POINT &p : c) corners.append(p);
    K_ELEMENT pl;
    pl.type = 20;
    ASSERT_EQ(pl.polyline.create(&corners, 1), 1);
    ElList l;
    l.items.push_back(pl);
    use(l);
    // The first and third points are inside the square and the second is to its right, so the
    // three together give 3, the mixed answer.
    K_POINT pts[] = {{5, 5, 0}, {20, 5, 0}, {5, 2, 0}};
    K_VECTOR dirs[] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(points_in_boundary(1, &pts[i], &dirs[i], deliver), point_in_boundary(&pts[i], &dirs[i], deliver)) << i;
    EXPECT_EQ(point_in_boundary(&pts[0], &dirs[0], deliver), 1);
    EXPECT_EQ(points_in_boundary(3, pts, dirs, deliver), 3);
}

TEST_F(GeoBits, SmallAnswers)
{

    K_ELEMENT in[3] = {seg(0, 0, 2, 0), arc(0, 0, 1, 0, 1), text()}, out[3];
    // Replaces each element by its carrier: the segment by a line with a unit direction, although
    // it is 2 long, and the arc by its full circle. The text has no carrier and keeps its type.
    build_compound_type(3, in, out);
    EXPECT_EQ(out[0].type, 3);
    EXPECT_POINT(out[0].line.direction, 1, 0, 0, "the segment's line");
    EXPECT_EQ(out[1].type, 4);
    EXPECT_EQ(out[1].circle.radius, 1.0);
    EXPECT_EQ(out[2].type, 14);

    K_ELEMENT s = seg(0, 0, 2, 0), a = arc(0, 0, 1, 0, PI / 2), c = circle(0, 0, 1);
    // All four points lie on the carrier of the element they are tested with, so only the extent
    // decides. An arc's end point counts as on it; (0, -1) is off the quarter arc but on the full
    // circle.
    K_POINT mid = {1, 0, 0}, beyond = {3, 0, 0}, on_arc = {0, 1, 0}, off_arc = {0, -1, 0};
    EXPECT_EQ(point_in_element_extents(&s, &mid), 1);
    EXPECT_EQ(point_in_element_extents(&s, &beyond), 0);
    EXPECT_EQ(point_in_element_extents(&a, &on_arc), 1);
    EXPECT_EQ(point_in_element_extents(&a, &off_arc), 0);
    EXPECT_EQ(point_in_element_extents(&c, &off_arc), 1);
}

}  // namespace
