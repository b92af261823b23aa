// Projections, extent and insideness tests, boxes, closest points and
// distances of the primitives.  Expected values are closed forms worked out
// by hand; the boxes of tilted curves are checked against a dense sampling
// of the curve itself, so a box that misses part of its element shows up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry.h"
#include "klist.h"
#include "list.h"
#include "tol_fixture.h"
#include "v_elem.h"
#include "vectors.h"

namespace {

const double PI = 3.14159265358979323846;
const double TOL = 1e-6;

class Extents : public TolFixture {
protected:
    Extents() : TolFixture(TOL, 1e-8, 1e-9) {}
};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }
K_VECTOR unit(double x, double y, double z)
{
    double l = std::sqrt(x * x + y * y + z * z);
    return K_VECTOR{x / l, y / l, z / l};
}
const K_VECTOR X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};

K_POINT polar(double r, double deg) { return P(r * std::cos(deg * PI / 180), r * std::sin(deg * PI / 180), 0); }

// ---------------------------------------------------------------- projections

TEST_F(Extents, ProjectOntoLinePlaneCircle)
{
    K_LINE l = {P(0, 0, 0), X};
    K_POINT out, p = P(3, 4, 5);
    project_point_onto_line(&p, &l, &out);
    EXPECT_POINT(out, 3, 0, 0, "line");

    K_PLANE pl = {P(0, 0, 2), Z};
    K_POINT q = P(1, 2, 7);
    EXPECT_EQ(project_point_onto_plane(&q, &pl, &out), 1);
    EXPECT_POINT(out, 1, 2, 2, "plane");
    K_PLANE bad = {P(0, 0, 2), K_VECTOR{0, 0, 0}};
    EXPECT_NE(project_point_onto_plane(&q, &bad, &out), 1);
    EXPECT_POINT(out, 1, 2, 7, "zero normal leaves the point");

    K_CIRCLE c = {P(0, 0, 0), 1, Z};
    K_POINT r = P(3, 4, 7);
    EXPECT_EQ(project_point_onto_circle(&r, &c, &out), 0);
    EXPECT_POINT(out, 0.6, 0.8, 0, "circle");
    // A negative radius is the same circle.
    c.radius = -1;
    EXPECT_EQ(project_point_onto_circle(&r, &c, &out), 0);
    EXPECT_POINT(out, 0.6, 0.8, 0, "negative radius");
    // Points on the axis have no nearest point: 3 and out untouched.
    K_POINT keep = P(9, 9, 9);
    for (K_POINT a : {P(0, 0, 0), P(0, 0, 5), P(0, 0, -3)}) {
        out = keep;
        EXPECT_EQ(project_point_onto_circle(&a, &c, &out), 3);
        EXPECT_POINT(out, 9, 9, 9, "axis");
    }
}

TEST_F(Extents, ProjectOntoElement)
{
    K_ELEMENT e;
    K_POINT p = P(2, 3, 4), out;
    // Kinds without a projection answer 0 with out = P.
    for (short t : {6, 7, 14, 0, 8}) {
        e.type = t;
        std::memset(e.primitive, 0, sizeof e.primitive);
        out = P(9, 9, 9);
        EXPECT_EQ(project_point_onto_element(&p, &e, &out), 0) << t;
        EXPECT_POINT(out, 2, 3, 4, "unsupported");
    }
    e.type = 2;
    e.segm = K_SEGM{P(0, 0, 0), P(1, 0, 0)};
    EXPECT_EQ(project_point_onto_element(&p, &e, &out), 1);
    EXPECT_POINT(out, 2, 0, 0, "segment's line");
    e.type = 5;
    e.arc = K_ARC{P(0, 0, 0), 5, Z, P(5, 0, 0), P(0, 5, 0)};
    K_POINT q = P(3, 4, 1);
    EXPECT_EQ(project_point_onto_element(&q, &e, &out), 1);
    EXPECT_POINT(out, 3, 4, 0, "arc's circle");
    q = P(0, 0, 1);
    EXPECT_EQ(project_point_onto_element(&q, &e, &out), 0);
    EXPECT_POINT(out, 0, 0, 1, "arc axis");

    // A straight spline: the foot on the curve; beyond its end none.
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 4);
    K_POINT c[] = {P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)};
    for (int i = 0; i < 4; i++) KLST_put(&pts, (unsigned long)i + 1, &c[i]);
    BS_PARAMS bp = {1, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(e.spline.create_spline_by_cpts(&pts, &bp), 1);
    KLST_free(&pts);
    e.type = 19;
    q = P(1.5, 2, 0);
    EXPECT_EQ(project_point_onto_element(&q, &e, &out), 1);
    EXPECT_NEAR(out.x, 1.5, 10 * TOL);  // the curve's own search resolution
    EXPECT_NEAR(out.y, 0.0, 1e-12);
    q = P(5, 1, 0);
    EXPECT_EQ(project_point_onto_element(&q, &e, &out), 0);
    EXPECT_POINT(out, 5, 1, 0, "no foot");
}

TEST_F(Extents, PointsAtAParameter)
{
    K_ARC a = {P(1, 1, 0), 2, Z, P(3, 1, 0), P(1, 3, 0)};
    K_POINT out;
    project_point_on_arc(&a, PI, &out);  // a quarter turn of radius 2
    EXPECT_POINT(out, 1, 3, 0, "quarter");
    a.radius = -2;  // turns the other way
    project_point_on_arc(&a, PI, &out);
    EXPECT_POINT(out, 1, -1, 0, "negative radius");
    a.radius = 0;
    project_point_on_arc(&a, 1.0, &out);
    EXPECT_POINT(out, 3, 1, 0, "no radius: the start");

    K_POINT p1 = P(1, 1, 1), p2 = P(3, 1, 1);
    point_parametric_PP(&p1, &p2, 0.25, &out);
    EXPECT_POINT(out, 1.5, 1, 1, "parametric");
    point_parametric_PP(&p1, &p1, 0.5, &out);
    EXPECT_POINT(out, 1, 1, 1, "coincident");

    K_ELLIPSE e = {P(0, 0, 0), X, Y, 2, 1};
    point_on_ellipse(&e, PI / 4, &out);
    EXPECT_NEAR(out.x, 2 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(out.y, 2 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(out.x * out.x / 4 + out.y * out.y, 1.0, 1e-12);
    // A tilted ellipse: the same point through its axes.
    K_ELLIPSE t = {P(1, 2, 3), unit(1, 1, 0), Z, 2, 1};
    point_on_ellipse(&t, PI / 2, &out);
    EXPECT_POINT(out, 1, 2, 4, "minor vertex");
    t.minor_radius = 0;
    point_on_ellipse(&t, 0.3, &out);
    EXPECT_POINT(out, 1, 2, 3, "degenerate: the centre");
}

// ---------------------------------------------------------------- extents

TEST_F(Extents, SegmentExtents)
{
    K_SEGM s = {P(0, 0, 0), P(2, 0, 0)};
    struct { K_POINT p; short want; } cases[] = {
        {P(1, 50, -3), 1},          // far from the line, between the end planes
        {P(0, 0, 0), 1}, {P(2, 0, 0), 1},
        {P(2 + 0.5 * TOL, 1, 0), 1},
        {P(-2 * TOL, 0, 0), 0}, {P(2.1, 0, 0), 0},
    };
    for (auto &c : cases) EXPECT_EQ(point_in_segment_extents(&s, &c.p), c.want) << c.p.x;
    K_SEGM z = {P(1, 1, 1), P(1, 1, 1)};
    K_POINT on = P(1, 1, 1), off = P(1, 1.1, 1);
    EXPECT_EQ(point_in_segment_extents(&z, &on), 1);
    EXPECT_EQ(point_in_segment_extents(&z, &off), 0);
}

TEST_F(Extents, ArcAndEllipticalArcExtentsAcrossTheAxis)
{
    // From 350 to 10 degrees, crossing the X axis.
    K_ARC a = {P(0, 0, 0), 1, Z, polar(1, 350), polar(1, 10)};
    K_ELLIPTICALARC ea = {P(0, 0, 0), X, Y, 2, 1, polar(1, 350), polar(1, 10)};
    struct { double deg; short want; } cases[] = {
        {355, 1}, {5, 1}, {0, 1}, {350, 1}, {10, 1}, {180, 0}, {345, 0}, {15, 0},
    };
    for (auto &c : cases) {
        K_POINT p = polar(1, c.deg);
        EXPECT_EQ(point_in_arc_extents(&a, &p), c.want) << c.deg;
        EXPECT_EQ(point_in_ellipticalarc_extents(&ea, &p), c.want) << c.deg;
    }
    K_POINT off = P(1, 0, 0.5), centre = P(0, 0, 0);
    EXPECT_EQ(point_in_arc_extents(&a, &off), 0);
    EXPECT_EQ(point_in_arc_extents(&a, &centre), 0);
    EXPECT_EQ(point_in_ellipticalarc_extents(&ea, &off), 0);
    // A full arc and a full elliptical arc (start = end) take every
    // direction of their plane.
    a.end = a.start;
    ea.end = ea.start;
    for (double deg : {0.0, 90.0, 180.0, 300.0}) {
        K_POINT p = polar(1, deg);
        EXPECT_EQ(point_in_arc_extents(&a, &p), 1) << deg;
        EXPECT_EQ(point_in_ellipticalarc_extents(&ea, &p), 1) << deg;
    }
}

TEST_F(Extents, WithinCircle)
{
    K_CIRCLE c = {P(0, 0, 0), 2, Z};
    struct { K_POINT p; short want; } cases[] = {
        {P(0, 0, 0), 2}, {P(1, 1, 0), 2}, {P(2, 0, 0), 1}, {P(0, 2 + 0.5 * TOL, 0), 1},
        {P(2.01, 0, 0), 0}, {P(1, 0, 0.1), 0},
    };
    for (auto &k : cases) {
        EXPECT_EQ(point_within_circle(&c, &k.p), k.want) << k.p.x << "," << k.p.y;
        // A negative radius is the same circle drawn the other way round.
        K_CIRCLE n = c;
        n.radius = -2;
        EXPECT_EQ(point_within_circle(&n, &k.p), k.want) << "negative radius";
    }
}

TEST_F(Extents, WithinEllipseUsesThePolarRadius)
{
    K_ELLIPSE e = {P(0, 0, 0), X, Y, 2, 1};
    double b45 = 2 / std::sqrt(5.0);  // the boundary along 45 degrees
    struct { K_POINT p; short want; } cases[] = {
        {P(0, 0, 0), 2},
        {P(1, 1, 0), 0},                      // outside: x^2/4 + y^2 = 1.25
        {P(b45, b45, 0), 1},
        {P(0.99 * b45, 0.99 * b45, 0), 2},
        {P(2, 0, 0), 1}, {P(0, -1, 0), 1}, {P(1.9, 0, 0), 2}, {P(0, 1.1, 0), 0},
        {P(0.5, 0, 0.2), 0},                  // off the plane
    };
    for (auto &k : cases) EXPECT_EQ(point_within_ellipse(&e, &k.p), k.want) << k.p.x << "," << k.p.y;
    // The same in a tilted frame.
    K_ELLIPSE t = {P(1, 1, 1), unit(0, 1, 1), unit(0, -1, 1), 2, 1};
    K_POINT in = P(1, 1 + 0.9 * std::sqrt(2.0), 1 + 0.9 * std::sqrt(2.0));  // 1.8 along the major axis
    K_POINT out = P(1, 1 + 0.5, 1 + 0.5);
    out.y += -0.95 / std::sqrt(2.0);
    out.z += 0.95 / std::sqrt(2.0);  // (0.707, 0.95) in the ellipse frame: outside
    EXPECT_EQ(point_within_ellipse(&t, &in), 2);
    EXPECT_EQ(point_within_ellipse(&t, &out), 0);
}

// ---------------------------------------------------------------- boxes

struct Sampled {
    K_BOUNDS box;
    Sampled() { box = K_BOUNDS{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}}; }
    void take(K_POINT p)
    {
        box.min.x = std::fmin(box.min.x, p.x);
        box.min.y = std::fmin(box.min.y, p.y);
        box.min.z = std::fmin(box.min.z, p.z);
        box.max.x = std::fmax(box.max.x, p.x);
        box.max.y = std::fmax(box.max.y, p.y);
        box.max.z = std::fmax(box.max.z, p.z);
    }
};

// The box holds every sample and is no larger than the samples need.
void expect_box(const K_BOUNDS &got, const K_BOUNDS &want, const char *what)
{
    const double slack = 1e-6;  // sampling error of 20000 steps on unit curves
    EXPECT_LE(got.min.x, want.min.x + 1e-12) << what;
    EXPECT_LE(got.min.y, want.min.y + 1e-12) << what;
    EXPECT_LE(got.min.z, want.min.z + 1e-12) << what;
    EXPECT_GE(got.max.x, want.max.x - 1e-12) << what;
    EXPECT_GE(got.max.y, want.max.y - 1e-12) << what;
    EXPECT_GE(got.max.z, want.max.z - 1e-12) << what;
    EXPECT_NEAR(got.min.x, want.min.x, slack) << what;
    EXPECT_NEAR(got.min.y, want.min.y, slack) << what;
    EXPECT_NEAR(got.min.z, want.min.z, slack) << what;
    EXPECT_NEAR(got.max.x, want.max.x, slack) << what;
    EXPECT_NEAR(got.max.y, want.max.y, slack) << what;
    EXPECT_NEAR(got.max.z, want.max.z, slack) << what;
}

// Samples of the curve centre + r (cos t U + sin t V) for t in [t0, t1].
Sampled sample(K_POINT c, K_VECTOR u, K_VECTOR v, double a, double b, double t0, double t1)
{
    Sampled s;
    const int n = 20000;
    for (int i = 0; i <= n; i++) {
        double t = t0 + (t1 - t0) * i / n;
        s.take(P(c.x + a * std::cos(t) * u.x + b * std::sin(t) * v.x,
                 c.y + a * std::cos(t) * u.y + b * std::sin(t) * v.y,
                 c.z + a * std::cos(t) * u.z + b * std::sin(t) * v.z));
    }
    return s;
}

K_VECTOR cross(K_VECTOR a, K_VECTOR b)
{
    return K_VECTOR{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

K_POINT on_curve(K_POINT c, K_VECTOR u, K_VECTOR v, double a, double b, double t)
{
    return P(c.x + a * std::cos(t) * u.x + b * std::sin(t) * v.x,
             c.y + a * std::cos(t) * u.y + b * std::sin(t) * v.y,
             c.z + a * std::cos(t) * u.z + b * std::sin(t) * v.z);
}

TEST_F(Extents, BoxesOfXYArcs)
{
    K_BOUNDS b;
    K_ARC quarter = {P(0, 0, 0), 1, Z, P(1, 0, 0), P(0, 1, 0)};
    bbox_arc(&quarter, &b);
    EXPECT_POINT(b.min, 0, 0, 0, "quarter min");
    EXPECT_POINT(b.max, 1, 1, 0, "quarter max");
    K_ARC half = {P(0, 0, 0), 1, Z, P(1, 0, 0), P(-1, 0, 0)};
    bbox_arc(&half, &b);
    EXPECT_POINT(b.min, -1, 0, 0, "half min");
    EXPECT_POINT(b.max, 1, 1, 0, "half max");
    // About -Z the same end points sweep the lower half.
    half.normal = K_VECTOR{0, 0, -1};
    bbox_arc(&half, &b);
    EXPECT_POINT(b.min, -1, -1, 0, "lower half min");
    EXPECT_POINT(b.max, 1, 0, 0, "lower half max");
    K_SEGM s = {P(3, -1, 2), P(1, 4, -2)};
    bbox_segment(&s, &b);
    EXPECT_POINT(b.min, 1, -1, -2, "segment min");
    EXPECT_POINT(b.max, 3, 4, 2, "segment max");
    K_BOUNDS a2 = {P(0, 0, 0), P(1, 1, 1)}, b2 = {P(-1, 0.5, 2), P(0.5, 3, 4)};
    bbox_bounds(&a2, &b2, &a2);
    EXPECT_POINT(a2.min, -1, 0, 0, "union min");
    EXPECT_POINT(a2.max, 1, 3, 4, "union max");
}

TEST_F(Extents, BoxesOfTiltedCurvesHoldTheWholeCurve)
{
    // The vertices of a tilted circle or ellipse do not reach its extremes
    // along the axes.
    K_VECTOR n = unit(1, 1, 1), u, v;
    nvector_arbitraryaxis(&n, &u, &v);
    K_POINT c = P(1, -2, 0.5);
    K_BOUNDS b;
    K_CIRCLE circle = {c, 1, n};
    bbox_circle(&circle, &b);
    expect_box(b, sample(c, u, v, 1, 1, 0, 2 * PI).box, "tilted circle");
    EXPECT_NEAR(b.max.x - c.x, std::sqrt(2.0 / 3.0), 1e-12);

    K_ELLIPSE flat = {P(0, 0, 0), unit(1, 1, 0), unit(-1, 1, 0), 2, 1};
    bbox_ellipse(&flat, &b);
    EXPECT_NEAR(b.max.x, std::sqrt(2.5), 1e-12);
    EXPECT_NEAR(b.min.y, -std::sqrt(2.5), 1e-12);

    K_VECTOR eu = unit(1, 2, 3), ev = cross(n, eu);
    ev = unit(ev.x, ev.y, ev.z);
    eu = cross(ev, n);
    K_ELLIPSE e = {c, eu, ev, 3, 1.5};
    bbox_ellipse(&e, &b);
    expect_box(b, sample(c, eu, ev, 3, 1.5, 0, 2 * PI).box, "tilted ellipse");

    // Arcs of them: a third of the way round from several starts.
    for (double t0 : {0.0, 1.0, 2.5, 4.0, 5.5}) {
        double t1 = t0 + 2.2;
        K_ARC arc = {c, 1, n, on_curve(c, u, v, 1, 1, t0), on_curve(c, u, v, 1, 1, t1)};
        bbox_arc(&arc, &b);
        expect_box(b, sample(c, u, v, 1, 1, t0, t1).box, "tilted arc");
        // Start and end on the ellipse by their eccentric parameters.
        K_ELLIPTICALARC ea = {c, eu, ev, 3, 1.5, on_curve(c, eu, ev, 3, 1.5, t0),
                              on_curve(c, eu, ev, 3, 1.5, t1)};
        bbox_ellipticalarc(&ea, &b);
        expect_box(b, sample(c, eu, ev, 3, 1.5, t0, t1).box, "tilted elliptical arc");
    }
}

TEST_F(Extents, FullEllipticalArcBoxIsTheEllipse)
{
    K_ELLIPSE e = {P(1, 1, 0), X, Y, 2, 1};
    K_ELLIPTICALARC full;
    convert_E_Ea(&e, &full);  // start = end
    K_BOUNDS b;
    bbox_ellipticalarc(&full, &b);
    EXPECT_POINT(b.min, -1, 0, 0, "full min");
    EXPECT_POINT(b.max, 3, 2, 0, "full max");
    K_CIRCLE c = {P(0, 0, 0), 1, Z};
    K_ARC fa;
    convert_C_A(&c, &fa);
    bbox_arc(&fa, &b);
    EXPECT_POINT(b.min, -1, -1, 0, "full arc min");
    EXPECT_POINT(b.max, 1, 1, 0, "full arc max");
}

// ---------------------------------------------------------------- closest points

TEST_F(Extents, ClosestPointOfTwoLines)
{
    K_LINE a = {P(0, 0, 0), X}, b = {P(2, 0, 3), Y};
    K_POINT out;
    closest_point_LL(&a, &b, &out);
    EXPECT_POINT(out, 2, 0, 0, "skew");
    EXPECT_NEAR(dist_LL(&a, &b), 3.0, 1e-12);
    K_LINE c = {P(5, 1, 1), K_VECTOR{-1, 0, 0}};
    closest_point_LL(&a, &c, &out);
    EXPECT_POINT(out, 0, 0, 0, "parallel: the first line's point");
    EXPECT_NEAR(dist_LL(&a, &c), std::sqrt(2.0), 1e-12);
    K_LINE d = {P(-1, 2, 0), unit(1, -1, 0)};
    closest_point_LL(&a, &d, &out);
    EXPECT_POINT(out, 1, 0, 0, "crossing");
    EXPECT_EQ(dist_LL(&a, &d), 0.0);
}

TEST_F(Extents, ClosestPointOfLineAndCircle)
{
    K_CIRCLE c = {P(0, 0, 0), 5, Z};
    K_POINT out[2];
    // In the plane, missing the circle: the nearest pair across the gap.
    K_LINE l = {P(-3, 7, 0), X};
    closest_point_LC(&l, &c, out);
    EXPECT_POINT(out[0], 0, 7, 0, "in-plane line");
    EXPECT_POINT(out[1], 0, 5, 0, "in-plane circle");
    // Along the normal through a point inside: straight down onto the ring.
    K_LINE up = {P(3, 0, 2), Z};
    closest_point_LC(&up, &c, out);
    EXPECT_POINT(out[0], 3, 0, 0, "normal line");
    EXPECT_POINT(out[1], 5, 0, 0, "normal circle");
    // Across the ring above it: the line meets the circle's points' feet.
    K_LINE over = {P(-10, 0, 1), X};
    closest_point_LC(&over, &c, out);
    EXPECT_NEAR(out[0].z, 1, 1e-9);
    EXPECT_NEAR(std::fabs(out[1].x), 5, 1e-9);
    EXPECT_NEAR(out[0].x, out[1].x, 1e-9);
}

// ---------------------------------------------------------------- distances

TEST_F(Extents, PointDistances)
{
    K_POINT a = P(1, 2, 3), b = P(4, 6, 3), c = P(1, 2, 3 + 0.5 * TOL);
    EXPECT_DOUBLE_EQ(dist_PP(&a, &b), 5.0);
    EXPECT_EQ(dist_PP(&a, &c), 0.0);
    EXPECT_GT(real_dist_PP(&a, &c), 0.0);
    K_POINT2D p2 = {0, 0}, q2 = {3, 4};
    EXPECT_DOUBLE_EQ(dist_PP2D(&p2, &q2), 5.0);
    K_LINE l = {P(0, 0, 0), X};
    EXPECT_DOUBLE_EQ(dist_PL(&b, &l), std::sqrt(45.0));  // (4,6,3) from the x axis
    EXPECT_DOUBLE_EQ(real_dist_PL(&b, &l), std::sqrt(45.0));
    K_POINT on = P(7, 0, 0);
    EXPECT_EQ(dist_PL(&on, &l), 0.0);
    K_LINE2D l2 = {{0, 0}, {1, 0}};
    K_POINT2D left = {5, 2}, right = {5, -2};
    EXPECT_DOUBLE_EQ(dist_PL2D(&left, &l2), 2.0);
    EXPECT_DOUBLE_EQ(dist_PL2D(&right, &l2), -2.0);
    K_PLANE pl = {P(0, 0, 1), Z};
    EXPECT_DOUBLE_EQ(dist_PPl(&a, &pl), 2.0);
    K_POINT below = P(5, 5, -1);
    EXPECT_DOUBLE_EQ(dist_PPl(&below, &pl), -2.0);
    EXPECT_DOUBLE_EQ(dist_PlOrigin(&pl), -1.0);
}

TEST_F(Extents, LineCircleDistance)
{
    K_CIRCLE c = {P(0, 0, 0), 5, Z};
    struct { const char *what; K_LINE l; double want; } cases[] = {
        {"in the plane, outside", {P(0, 7, 0), X}, 2.0},
        {"in the plane, across", {P(0, 3, 0), X}, 0.0},
        {"above the plane, outside", {P(0, 8, 4), X}, 5.0},       // sqrt(4^2 + 3^2)
        {"above the plane, over the disc", {P(0, 0, 1), X}, 1.0},
        {"above the plane, over the ring", {P(0, 5, 1), X}, 1.0},
        {"through the ring", {P(5, 0, -1), Z}, 0.0},
        {"through the disc", {P(2, 0, -1), Z}, 3.0},
        {"through the centre, upright", {P(0, 0, -1), Z}, 5.0},
        {"through the centre, at 45 degrees", {P(0, 0, 0), unit(1, 0, 1)}, 5 / std::sqrt(2.0)},
    };
    for (auto &k : cases) EXPECT_NEAR(dist_LC(&k.l, &c), k.want, 1e-9) << k.what;
    c.radius = -5;
    EXPECT_NEAR(dist_LC(&cases[2].l, &c), 5.0, 1e-9) << "negative radius";
}

TEST_F(Extents, MinimumDistanceOfAList)
{
    List<K_POINT> l(4);
    EXPECT_EQ(min_dist_PP(&l), 1e255);
    l.append(P(1, 1, 1));
    EXPECT_EQ(min_dist_PP(&l), 1e255);
    l.append(P(4, 5, 1));
    EXPECT_DOUBLE_EQ(min_dist_PP(&l), 5.0);
    l.append(P(1, 1, 1));
    EXPECT_EQ(min_dist_PP(&l), 0.0);
    // Absent positions are skipped.
    l.remove(3);
    EXPECT_DOUBLE_EQ(min_dist_PP(&l), 5.0);

    // A pair closer than the square root of the tolerance does not end the
    // search: a still closer pair later in the list wins.
    List<K_POINT> m(8);
    m.append(P(0, 0, 0));
    m.append(P(5e-4, 0, 0));
    m.append(P(10, 0, 0));
    m.append(P(10, 1e-5, 0));
    EXPECT_NEAR(min_dist_PP(&m), 1e-5, 1e-15);

    // Many points: the same answer as every pair.
    List<K_POINT> big(600);
    unsigned s = 12345;
    auto rnd = [&s]() { s = s * 1103515245u + 12345u; return (s >> 8) / 16777216.0; };
    for (int i = 0; i < 600; i++) big.append(P(rnd() * 100, rnd() * 100, rnd()));
    double best = 1e300;
    for (unsigned long i = 1; i < big.next_free(); i++)
        for (unsigned long j = i + 1; j < big.next_free(); j++) {
            K_POINT a, b;
            big.get(i, &a);
            big.get(j, &b);
            best = std::fmin(best, real_dist_PP(&a, &b));
        }
    EXPECT_NEAR(min_dist_PP(&big), best, 1e-12);
}

}  // namespace
