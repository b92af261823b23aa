// Conversions and closed-form intersections: every intersection kind on its
// generic, tangent, parallel, coincident and degenerate inputs, with the
// point order each one promises, against answers worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry.h"
#include "tol_fixture.h"

namespace {

const double PI = 3.14159265358979323846;
// Several cases below sit at 0.5 * TOL, which must still count as touching, or at 2 * TOL, which
// must count as apart. The fixture gets the same constant, so changing it here moves the offsets
// and the tolerance together.
const double TOL = 1e-6;

class Intersect : public TolFixture {
protected:
    Intersect() : TolFixture(TOL, 1e-8) {}
};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }
K_VECTOR V(double x, double y, double z) { return K_VECTOR{x, y, z}; }
// Needs a nonzero vector: (0, 0, 0) would divide 0 by 0 and give NaN. Cases that want a line
// without direction therefore use V(0, 0, 0), which scales nothing.
K_VECTOR unit(double x, double y, double z)
{
    double l = std::sqrt(x * x + y * y + z * z);
    return K_VECTOR{x / l, y / l, z / l};
}
K_LINE L(K_POINT p, K_VECTOR d) { return K_LINE{p, d}; }
K_CIRCLE C(K_POINT c, double r, K_VECTOR n) { return K_CIRCLE{c, r, n}; }
// Keeps the two corners in the order given and does not sort them; the reversed and the empty box
// in LineBox depend on that.
K_BOUNDS B(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return K_BOUNDS{{x0, y0, z0}, {x1, y1, z1}};
}

const K_VECTOR X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};

// ---------------------------------------------------------------- lines

TEST_F(Intersect, LineLine)
{
    // The skew pair misses by 2 * TOL in z alone, so a test that looked at x and y only would
    // still report (1e4, 1e4). The oblique line runs through (t, t, t) and meets the vertical at x
    // = y = 3, hence z = 3.
    struct {
        const char *what;
        K_LINE a, b;
        short n;
        K_POINT want;
    } cases[] = {
        {"far from the origin", L(P(0, 1e4, 5), X), L(P(1e4, 0, 5), Y), 1, P(1e4, 1e4, 5)},
        {"offset below the tolerance", L(P(0, 1e4, 5), X), L(P(1e4, 0, 5 + 0.5 * TOL), Y), 1, P(1e4, 1e4, 5)},
        {"skew", L(P(0, 1e4, 5), X), L(P(1e4, 0, 5 + 2 * TOL), Y), 0, P(0, 0, 0)},
        {"parallel", L(P(0, 0, 0), X), L(P(0, 1, 0), X), 0, P(0, 0, 0)},
        {"in the ZX plane", L(P(0, 0, 0), X), L(P(3, 0, -4), Z), 1, P(3, 0, 0)},
        {"in the YZ plane", L(P(0, 0, 0), Y), L(P(0, 3, -4), Z), 1, P(0, 3, 0)},
        {"oblique", L(P(1, 1, 1), unit(1, 1, 1)), L(P(3, 3, 0), unit(0, 0, 1)), 1, P(3, 3, 3)},
    };
    for (const auto &c : cases) {
        // -7 appears in no expected answer, so finding it afterwards proves that a call returning
        // 0 left the output alone.
        K_POINT out = P(-7, -7, -7);
        EXPECT_EQ(intersect_LL(&c.a, &c.b, &out), c.n) << c.what;
        if (c.n) EXPECT_POINT(out, c.want.x, c.want.y, c.want.z, c.what);
        else EXPECT_POINT(out, -7, -7, -7, c.what);
    }
}

TEST_F(Intersect, LineLine2D)
{
    K_LINE2D a = {{0, 0}, {1, 0}}, b = {{3, -4}, {0, 1}}, c = {{0, 2}, {1, 0}};
    K_POINT2D out = {-7, -7};
    EXPECT_EQ(intersect_LL2D(&a, &b, &out), 1);
    EXPECT_NEAR(out.x, 3, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    // The successful call above overwrote out, so the marker has to be set again before the
    // parallel pair is tried.
    out = K_POINT2D{-7, -7};
    EXPECT_EQ(intersect_LL2D(&a, &c, &out), 0);
    EXPECT_EQ(out.x, -7);
}

TEST_F(Intersect, LinePlaneAndPlanes)
{
    // The points of z5 and x2 lie away from the expected answers, so a result that leaned on a
    // plane's own point instead of its offset along the normal would show up.
    K_PLANE z5 = {P(1, 1, 5), Z}, x2 = {P(2, 9, 9), X}, y3 = {P(0, 3, 0), Y}, z0 = {P(0, 0, 0), Z};
    K_POINT out = P(-7, -7, -7);
    K_LINE up = L(P(0, 0, 0), Z), slant = L(P(0, 0, 0), unit(1, 0, 1)), flat = L(P(0, 0, 0), X);
    EXPECT_EQ(intersect_LPl(&up, &z5, &out), 1);
    EXPECT_POINT(out, 0, 0, 5, "up");
    EXPECT_EQ(intersect_LPl(&slant, &z5, &out), 1);
    EXPECT_POINT(out, 5, 0, 5, "slant");
    out = P(-7, -7, -7);
    EXPECT_EQ(intersect_LPl(&flat, &z5, &out), 0);
    EXPECT_POINT(out, -7, -7, -7, "parallel");

    K_LINE l;
    EXPECT_EQ(intersect_PlPl(&z0, &x2, &l), 1);
    // Any point with x = 2 and z = 0 lies on this line; the test fixes the one at y = 0.
    EXPECT_POINT(l.point, 2, 0, 0, "plane line point");
    // The sign follows first normal cross second normal: Z x X = +Y. Swapping the two planes would
    // turn the direction round.
    EXPECT_POINT(l.direction, 0, 1, 0, "plane line direction");
    EXPECT_EQ(intersect_PlPl(&z0, &z5, &l), 0);
    EXPECT_EQ(intersect_PlPlPl(&z0, &x2, &y3, &out), 1);
    EXPECT_POINT(out, 2, 3, 0, "three planes");
    // Here the first two planes are the parallel pair, so no line exists to cut with the third.
    // The y5 case further down fails later, at the third plane.
    EXPECT_EQ(intersect_PlPlPl(&z0, &z5, &y3, &out), 0);
    EXPECT_EQ(intersect_PlPlPl(&z0, &y3, &x2, &out), 1);
    EXPECT_POINT(out, 2, 3, 0, "other order");
    // The line of the first two runs along X at y 5, parallel to the plane
    // y + z = 0 without lying in it.
    K_PLANE y5 = {P(0, 5, 0), Y}, tilted = {P(0, 0, 0), unit(0, 1, 1)}, x0 = {P(0, 0, 0), X};
    EXPECT_EQ(intersect_PlPlPl(&z0, &y5, &tilted, &out), 0);
    EXPECT_EQ(intersect_PlPlPl(&z0, &x0, &tilted, &out), 1);
    EXPECT_POINT(out, 0, 0, 0, "tilted");
}

TEST_F(Intersect, LineBox)
{
    const K_BOUNDS cube = B(0, 0, 0, 1, 1, 1);
    // The order of the two points is not the order along the line. Going up through the cube the
    // far point (z = 1) comes first, but in the edge case the starting point (1, 0.5, 1) comes
    // before the exit. A line touching one corner still counts 2, with that corner twice. Reversed
    // corners are accepted as a box, while the 1e255 one, also reversed, must count as empty.
    struct {
        const char *what;
        K_BOUNDS box;
        K_LINE line;
        short n;
        K_POINT a, b;
    } cases[] = {
        {"through two faces", cube, L(P(0.5, 0.5, -1), Z), 2, P(0.5, 0.5, 1), P(0.5, 0.5, 0)},
        {"diagonal", cube, L(P(0, 0, 0), unit(1, 1, 1)), 2, P(1, 1, 1), P(0, 0, 0)},
        {"touches a corner only", cube, L(P(1, 1, 1), unit(1, 1, -1)), 2, P(1, 1, 1), P(1, 1, 1)},
        // Enters through an edge and leaves through a face: the exit is
        // found, not the edge point twice.
        {"edge, then a face", cube, L(P(1, 0.5, 1), unit(-2, 0, -1)), 2, P(1, 0.5, 1), P(0, 0.5, 0.5)},
        {"corners given the wrong way round", B(1, 1, 1, 0, 0, 0), L(P(0.5, 0.5, -1), Z), 2,
         P(0.5, 0.5, 1), P(0.5, 0.5, 0)},
        {"within the tolerance of a face", cube, L(P(1 + 0.5 * TOL, 0.5, 0), Z), 2, P(1, 0.5, 1), P(1, 0.5, 0)},
        {"misses", cube, L(P(2, 2, 0), Z), 0, P(0, 0, 0), P(0, 0, 0)},
        {"empty box", B(1e255, 1e255, 1e255, -1e255, -1e255, -1e255), L(P(0, 0, 0), Z), 0, P(0, 0, 0),
         P(0, 0, 0)},
    };
    for (const auto &c : cases) {
        K_POINT out[2];
        EXPECT_EQ(intersect_LB(&c.line, &c.box, out), c.n) << c.what;
        // A NULL output asks for the count alone, and it must match the count obtained with a
        // buffer.
        EXPECT_EQ(intersect_LB(&c.line, &c.box, NULL), c.n) << c.what;
        if (c.n != 2) continue;
        // x is looser than y and z because of the line at x = 1 + 0.5 * TOL: the point may stay on
        // the line or be moved onto the face at x = 1, and 5e-7 apart would fail at 1e-9.
        EXPECT_NEAR(out[0].x, c.a.x, 1e-5) << c.what;
        EXPECT_NEAR(out[0].y, c.a.y, 1e-9) << c.what;
        EXPECT_NEAR(out[0].z, c.a.z, 1e-9) << c.what;
        EXPECT_NEAR(out[1].x, c.b.x, 1e-5) << c.what;
        EXPECT_NEAR(out[1].y, c.b.y, 1e-9) << c.what;
        EXPECT_NEAR(out[1].z, c.b.z, 1e-9) << c.what;
    }
}

// ---------------------------------------------------------------- circles

TEST_F(Intersect, LineCircle)
{
    const K_CIRCLE c5 = C(P(5, 0, 0), 2, Z), neg = C(P(5, 0, 0), -2, Z);
    // Half the chord that y = 1 cuts from a circle of radius 2: sqrt(4 - 1).
    const double h = std::sqrt(3.0);
    // The count also tells the kind of contact: 2 for a secant, 1 for a tangent in the circle's
    // plane, -1 when the line crosses that plane at a point on the circle. Secant points come in
    // the order of the line's direction, so reversing it swaps 5 - h and 5 + h. In the slanted
    // miss, (7, 0, -1) stands right under the circle, but the line reaches z = 0 at (7, 1, 0),
    // sqrt(5) from the centre.
    struct {
        const char *what;
        K_LINE line;
        K_CIRCLE circle;
        short n;
        K_POINT a, b;
    } cases[] = {
        {"secant through the centre", L(P(0, 0, 0), X), c5, 2, P(3, 0, 0), P(7, 0, 0)},
        {"secant, point behind the foot first", L(P(0, 1, 0), X), c5, 2, P(5 - h, 1, 0), P(5 + h, 1, 0)},
        {"secant, reversed direction", L(P(0, 1, 0), V(-1, 0, 0)), c5, 2, P(5 + h, 1, 0), P(5 - h, 1, 0)},
        {"negative radius", L(P(0, 0, 0), X), neg, 2, P(3, 0, 0), P(7, 0, 0)},
        {"tangent", L(P(0, 2, 0), X), c5, 1, P(5, 2, 0), P(0, 0, 0)},
        {"tangent from below", L(P(0, -2, 0), X), c5, 1, P(5, -2, 0), P(0, 0, 0)},
        {"misses in the plane", L(P(0, 3, 0), X), c5, 0, P(0, 0, 0), P(0, 0, 0)},
        {"pierces on the circle", L(P(5, 2, -1), Z), c5, -1, P(5, 2, 0), P(0, 0, 0)},
        {"pierces on the circle, slanted", L(P(7, -1, -1), unit(0, 1, 1)), c5, -1, P(7, 0, 0), P(0, 0, 0)},
        {"pierces off the circle, slanted", L(P(7, 0, -1), unit(0, 1, 1)), c5, 0, P(0, 0, 0), P(0, 0, 0)},
        {"pierces on a negative circle", L(P(3, 0, 4), unit(0, 0, -1)), neg, -1, P(3, 0, 0), P(0, 0, 0)},
        {"pierces off the circle", L(P(5, 1, -1), Z), c5, 0, P(0, 0, 0), P(0, 0, 0)},
        {"parallel above the plane", L(P(0, 0, 1), X), c5, 0, P(0, 0, 0), P(0, 0, 0)},
        // A zero-length segment's line has no direction: no points, not the
        // centre.
        {"no direction, inside", L(P(5, 1, 0), V(0, 0, 0)), c5, 0, P(0, 0, 0), P(0, 0, 0)},
        {"no direction, on the circle", L(P(5, 2, 0), V(0, 0, 0)), c5, 0, P(0, 0, 0), P(0, 0, 0)},
    };
    for (const auto &c : cases) {
        K_POINT out[2];
        EXPECT_EQ(intersect_LC(&c.line, &c.circle, out), c.n) << c.what;
        if (c.n == 0) continue;
        EXPECT_POINT(out[0], c.a.x, c.a.y, c.a.z, c.what);
        if (c.n == 2) EXPECT_POINT(out[1], c.b.x, c.b.y, c.b.z, c.what);
    }
}

TEST_F(Intersect, LineCircle2D)
{
    const K_CIRCLE2D c = {{5, 0}, 2}, neg = {{5, 0}, -2};
    // The order is the reverse of the 3D function's: along +X this one gives x = 7 before x = 3.
    // Code moved from one to the other has to swap the points.
    struct {
        K_LINE2D line;
        K_CIRCLE2D circle;
        short n;
        K_POINT2D a, b;
    } cases[] = {
        {{{0, 0}, {1, 0}}, c, 2, {7, 0}, {3, 0}},   // ahead of the foot first
        {{{0, 0}, {1, 0}}, neg, 2, {7, 0}, {3, 0}},
        {{{0, 2}, {1, 0}}, c, 1, {5, 2}, {0, 0}},
        {{{0, -2 + 0.5 * TOL}, {1, 0}}, c, 1, {5, -2}, {0, 0}},
        {{{0, 3}, {1, 0}}, c, 0, {0, 0}, {0, 0}},
        {{{5, 1}, {0, 0}}, c, 0, {0, 0}, {0, 0}},   // no direction
    };
    for (const auto &k : cases) {
        K_POINT2D out[2];
        EXPECT_EQ(intersect_LC2D(&k.line, &k.circle, out), k.n);
        if (k.n == 0) continue;
        EXPECT_NEAR(out[0].x, k.a.x, 1e-9);
        // The near-tangent line runs at y = -2 + 5e-7, yet y must be -2 within 1e-9, so the point
        // has to lie on the circle and not on the line. Solved exactly, that line would cut twice,
        // about 0.0014 either side of x = 5.
        EXPECT_NEAR(out[0].y, k.a.y, 1e-9);
        if (k.n == 2) {
            EXPECT_NEAR(out[1].x, k.b.x, 1e-9);
            EXPECT_NEAR(out[1].y, k.b.y, 1e-9);
        }
    }
}

TEST_F(Intersect, CircleCircle)
{
    // Radii 5 and 3 with centres 6 apart: x = (36 + 25 - 9) / 12 = 13/3 from the larger centre,
    // and y = sqrt(25 - 169/9) = sqrt(56) / 3.
    const double h = std::sqrt(56.0) / 3.0;
    // A circle of this radius centred at z = 0.5 in the plane x = 0 crosses z = 0 where y * y =
    // 1.25 - 0.25, so at y = -1 and y = 1, both on the unit circle.
    const double g = std::sqrt(1.25);
    // The first point lies on the side of normal cross direction between centres. With equal radii
    // the direction is +X and Z x X = +Y, giving (4, 3). With radii 5 and 3 it runs from the
    // smaller circle towards -X, so -h leads whichever way the arguments are passed. Coincident
    // circles give 0, and so does a zero radius, even though that point lies on the other circle.
    struct {
        const char *what;
        K_CIRCLE a, b;
        short n;
        K_POINT p, q;
    } cases[] = {
        {"crossing", C(P(0, 0, 0), 5, Z), C(P(8, 0, 0), 5, Z), 2, P(4, 3, 0), P(4, -3, 0)},
        // The smaller circle becomes the first: the side follows its
        // normal and the direction from it to the other.
        {"larger first", C(P(0, 0, 0), 5, Z), C(P(6, 0, 0), 3, Z), 2, P(13.0 / 3, -h, 0), P(13.0 / 3, h, 0)},
        {"smaller first", C(P(6, 0, 0), 3, Z), C(P(0, 0, 0), 5, Z), 2, P(13.0 / 3, -h, 0), P(13.0 / 3, h, 0)},
        {"touching outside", C(P(0, 0, 0), 1, Z), C(P(2, 0, 0), -1, Z), 1, P(1, 0, 0), P(0, 0, 0)},
        {"touching inside", C(P(0, 0, 0), 5, Z), C(P(3, 0, 0), 2, Z), 1, P(5, 0, 0), P(0, 0, 0)},
        {"opposite normals", C(P(0, 0, 0), 5, Z), C(P(8, 0, 0), 5, V(0, 0, -1)), 2, P(4, 3, 0), P(4, -3, 0)},
        {"concentric", C(P(0, 0, 0), 5, Z), C(P(0, 0, 0), 3, Z), 0, P(0, 0, 0), P(0, 0, 0)},
        {"coincident", C(P(1, 1, 0), 5, Z), C(P(1, 1, 0), 5, Z), 0, P(0, 0, 0), P(0, 0, 0)},
        {"zero radius", C(P(0, 0, 0), 0, Z), C(P(1, 0, 0), 1, Z), 0, P(0, 0, 0), P(0, 0, 0)},
        {"apart", C(P(0, 0, 0), 1, Z), C(P(3, 0, 0), 1, Z), 0, P(0, 0, 0), P(0, 0, 0)},
        {"nested", C(P(0, 0, 0), 5, Z), C(P(1, 0, 0), 1, Z), 0, P(0, 0, 0), P(0, 0, 0)},
        // Circles in different planes.
        {"perpendicular, one common point", C(P(0, 0, 0), 1, Z), C(P(2, 0, 0), 1, Y), 1, P(1, 0, 0),
         P(0, 0, 0)},
        {"perpendicular, touching", C(P(0, 0, 0), 1, Z), C(P(1, 0, 1), 1, Y), 1, P(1, 0, 0), P(0, 0, 0)},
        {"perpendicular, two points", C(P(0, 0, 0), 1, Z), C(P(0, 0, 0.5), g, X), 2, P(0, -1, 0),
         P(0, 1, 0)},
        {"parallel planes", C(P(0, 0, 0), 1, Z), C(P(0.5, 0, 0.5), 1, Z), 0, P(0, 0, 0), P(0, 0, 0)},
    };
    for (const auto &c : cases) {
        K_POINT out[2];
        EXPECT_EQ(intersect_CC(&c.a, &c.b, out), c.n) << c.what;
        if (c.n == 0) continue;
        EXPECT_POINT(out[0], c.p.x, c.p.y, c.p.z, c.what);
        if (c.n == 2) EXPECT_POINT(out[1], c.q.x, c.q.y, c.q.z, c.what);
    }
}

TEST_F(Intersect, CircleCircle2D)
{
    // Swapping the arguments swaps the points here, since the side is taken from the first centre
    // to the second.
    struct {
        K_CIRCLE2D a, b;
        short n;
        K_POINT2D p, q;
    } cases[] = {
        {{{0, 0}, 5}, {{8, 0}, 5}, 2, {4, 3}, {4, -3}},   // left of centre 1 -> centre 2 first
        {{{8, 0}, 5}, {{0, 0}, 5}, 2, {4, -3}, {4, 3}},
        {{{0, 0}, 1}, {{2, 0}, 1}, 1, {1, 0}, {0, 0}},
        {{{0, 0}, 1}, {{2 - 0.5 * TOL, 0}, 1}, 1, {1, 0}, {0, 0}},
        {{{0, 0}, 5}, {{3, 0}, -2}, 1, {5, 0}, {0, 0}},
        {{{0, 0}, 5}, {{0, 0}, 5}, 0, {0, 0}, {0, 0}},
        {{{0, 0}, 1}, {{3, 0}, 1}, 0, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        K_POINT2D out[2];
        EXPECT_EQ(intersect_CC2D(&c.a, &c.b, out), c.n);
        if (c.n == 0) continue;
        // With centres 2 - 0.5 * TOL apart the circles really cross at y of about 0.0007 either
        // side. The bound of 1e-5 allows the tiny shift in x but rejects such a y, so the pair
        // must come back as a single contact on the line of centres.
        EXPECT_NEAR(out[0].x, c.p.x, 1e-5);
        EXPECT_NEAR(out[0].y, c.p.y, 1e-5);
        if (c.n == 2) {
            EXPECT_NEAR(out[1].x, c.q.x, 1e-9);
            EXPECT_NEAR(out[1].y, c.q.y, 1e-9);
        }
    }
}

// ---------------------------------------------------------------- boxes, planes

TEST_F(Intersect, BoxOverlap)
{
    const K_BOUNDS cube = B(0, 0, 0, 1, 1, 1);
    // The result depends on the order of the boxes: 4 for equal within the tolerance, 2 for a
    // inside b, 1 for other overlap or contact, 0 for apart. A caller looking for containment the
    // other way round has to swap the arguments.
    struct {
        K_BOUNDS a, b;
        short want;
    } cases[] = {
        {cube, cube, 4},
        {cube, B(0, 0, 0.5 * TOL, 1, 1, 1), 4},
        {B(0.2, 0.2, 0.2, 0.8, 0.8, 0.8), cube, 2},
        {cube, B(0.2, 0.2, 0.2, 0.8, 0.8, 0.8), 1},   // b inside a: only "overlapping"
        {cube, B(0.5, 0.5, 0.5, 1.5, 1.5, 1.5), 1},
        {cube, B(1 + 2 * TOL, 0, 0, 2, 1, 1), 0},
        {cube, B(1 + 0.5 * TOL, 0, 0, 2, 1, 1), 1},
        {cube, B(0, -3, 0, 1, -2, 1), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(overlap_BB(&c.a, &c.b), c.want);
}

TEST_F(Intersect, Planes)
{
    K_POINT o = P(0, 0, 0), px = P(2, 0, 0), py = P(0, 3, 0), p2x = P(4, 0, 0);
    K_PLANE pl;
    // The plane builders return 0 on success and 2 on degenerate input, the opposite sense to the
    // intersect functions, where 0 means nothing was found.
    EXPECT_EQ(plane_PPP(&o, &px, &py, &pl), 0);
    EXPECT_POINT(pl.normal, 0, 0, 1, "ppp");
    EXPECT_EQ(plane_PPP(&o, &py, &px, &pl), 0);
    EXPECT_POINT(pl.normal, 0, 0, -1, "ppp reversed");
    for (const K_POINT *third : {&p2x, &o}) {   // collinear, coincident
        pl.point = P(-7, -7, -7);
        // On failure plane_PPP still writes: the first point and a zero normal. plane_PL and
        // plane_LL below leave the plane untouched instead, so callers cannot treat the three
        // alike.
        EXPECT_EQ(plane_PPP(&o, &px, third, &pl), 2);
        EXPECT_POINT(pl.point, 0, 0, 0, "p1 kept");
        EXPECT_POINT(pl.normal, 0, 0, 0, "zero normal");
    }

    K_POINT above = P(3, 0, 5);
    K_LINE xaxis = L(P(0, 0, 0), X), yline = L(P(0, 0, 0), Y), far_x = L(P(0, 1, 0), X);
    EXPECT_EQ(plane_PL(&above, &xaxis, &pl), 0);
    EXPECT_POINT(pl.point, 3, 0, 5, "pl point");
    // Line direction cross the vector to the point: (1, 0, 0) x (3, 0, 5) = (0, -5, 0), which
    // normalises to -Y.
    EXPECT_POINT(pl.normal, 0, -1, 0, "pl normal");
    K_PLANE untouched = {P(-7, -7, -7), V(-7, -7, -7)};
    pl = untouched;
    EXPECT_EQ(plane_PL(&px, &xaxis, &pl), 2);
    // Comparing the bytes catches a change to any field, including one too small for a tolerance
    // check.
    EXPECT_EQ(std::memcmp(&pl, &untouched, sizeof pl), 0);

    EXPECT_EQ(plane_LL(&xaxis, &yline, &pl), 0);
    EXPECT_POINT(pl.point, 0, 0, 0, "ll point");
    EXPECT_POINT(pl.normal, 0, 0, 1, "ll normal");
    pl = untouched;
    EXPECT_EQ(plane_LL(&xaxis, &far_x, &pl), 2);   // parallel lines span no plane here
    EXPECT_EQ(std::memcmp(&pl, &untouched, sizeof pl), 0);
}

// ---------------------------------------------------------------- conversions

TEST_F(Intersect, RecordConversions)
{
    K_SEGM s = {P(1, 1, 1), P(1, 1, 4)}, dot = {P(1, 1, 1), P(1, 1, 1)};
    K_LINE l;
    convert_S_L(&s, &l);
    EXPECT_POINT(l.point, 1, 1, 1, "line point");
    EXPECT_POINT(l.direction, 0, 0, 1, "line direction");
    // A segment whose ends coincide yields a zero direction, not NaN; the "no direction" rows of
    // the circle tests feed such lines in.
    convert_S_L(&dot, &l);
    EXPECT_POINT(l.direction, 0, 0, 0, "zero-length segment");

    K_CIRCLE c = C(P(1, 2, 3), -2, Z);
    K_ARC a;
    convert_C_A(&c, &a);
    EXPECT_EQ(a.radius, -2);
    // The start is the centre plus 2 along +X, so the size of the radius places it while the arc
    // itself keeps the sign, -2. The round trip below needs that sign to give back identical
    // bytes.
    EXPECT_POINT(a.start, 3, 2, 3, "full arc start");
    EXPECT_POINT(a.end, 3, 2, 3, "full arc end");
    K_CIRCLE back;
    convert_A_C(&a, &back);
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

    K_ELLIPSE e = {P(1, 0, 0), V(0, 1, 0), V(-1, 0, 0), 4, 2};
    K_ELLIPTICALARC ea;
    convert_E_Ea(&e, &ea);
    // The start is the centre plus 4, the first radius, along the first axis (0, 1, 0).
    EXPECT_POINT(ea.start, 1, 4, 0, "ellipse start");
    EXPECT_POINT(ea.end, 1, 4, 0, "ellipse end");
    K_ELLIPSE eb;
    convert_Ea_E(&ea, &eb);
    EXPECT_EQ(std::memcmp(&eb, &e, sizeof e), 0);

    K_BOUNDS b = B(0, 1, 2, 10, 11, 12);
    K_POINT corners[8];
    convert_BOUNDS_P(&b, corners);
    // Corners 0 to 3 go round the low z face, counterclockwise seen from +Z, and corner k + 4 lies
    // directly above corner k. The exact comparison works because each coordinate is one of the
    // input numbers.
    const K_POINT want[8] = {P(0, 1, 2), P(10, 1, 2), P(10, 11, 2), P(0, 11, 2),
                             P(0, 1, 12), P(10, 1, 12), P(10, 11, 12), P(0, 11, 12)};
    EXPECT_EQ(std::memcmp(corners, want, sizeof want), 0);
}

TEST_F(Intersect, SphericalCoordinates)
{
    // On the Z axis the azimuth is undefined and is marked with 1e255, but the origin gets 0 for
    // all three values. Elsewhere it runs upwards from 0, so (0, -1, 0) gives 1.5 * PI and not -PI
    // / 2. The polar angle is measured from +Z.
    struct {
        K_POINT p;
        K_SPHPOINT s;
    } cases[] = {
        {P(0, 0, 5), {5, 1e255, 0}},
        {P(0, 0, -3), {3, 1e255, PI}},
        {P(1, 1, 0), {std::sqrt(2.0), PI / 4, PI / 2}},
        {P(0, -1, 0), {1, 1.5 * PI, PI / 2}},
        {P(-1, 0, 1), {std::sqrt(2.0), PI, PI / 4}},
        {P(0, 0, 0), {0, 0, 0}},
    };
    for (const auto &c : cases) {
        K_SPHPOINT s;
        convert_P_SPH(&c.p, &s);
        EXPECT_NEAR(s.radius, c.s.radius, 1e-12);
        if (c.s.azimuth == 1e255) EXPECT_EQ(s.azimuth, 1e255);
        else EXPECT_NEAR(s.azimuth, c.s.azimuth, 1e-12);
        EXPECT_NEAR(s.polar, c.s.polar, 1e-12);
        K_POINT back;
        // For points on the Z axis this passes the 1e255 marker back in, so the inverse has to
        // cope with it and still return the axis point.
        convert_SPH_P(&s, &back);
        EXPECT_POINT(back, c.p.x, c.p.y, c.p.z, "back");
    }
}

TEST_F(Intersect, AnglesAndHypotenuse)
{
    // Both ends of the range are kept: 360 stays 360, while -720 becomes 0.
    const struct {
        double in, want;
    } deg[] = {{-90, 270}, {360, 360}, {725, 5}, {0, 0}, {-720, 0}};
    for (const auto &c : deg) {
        double a = c.in;
        ang0_360(&a);
        EXPECT_NEAR(a, c.want, 1e-12) << c.in;
    }
    // Far out of range it still ends, in range.
    double huge = 1e20;
    // Doubles near 1e20 are 16384 apart, so taking 360 away changes nothing and a loop of
    // subtractions would never finish.
    ang0_360(&huge);
    EXPECT_GE(huge, 0);
    EXPECT_LE(huge, 360);
    double inf = -INFINITY;
    // Infinity has no equivalent angle, so it must come back unchanged and without hanging.
    ang0_360(&inf);
    EXPECT_EQ(inf, -INFINITY);

    // Unlike the degree range, this one is open at the bottom: -PI turns into PI, and PI stays.
    const struct {
        double in, want;
    } rad[] = {{1.5 * PI, -0.5 * PI}, {PI, PI}, {-PI, PI}, {0.25 * PI, 0.25 * PI}, {-2.5 * PI, -0.5 * PI}};
    for (const auto &c : rad) {
        double a = c.in;
        angpi_pi(&a);
        EXPECT_NEAR(a, c.want, 1e-12) << c.in;
    }

    EXPECT_EQ(hypotenuse(3, 4), 5);
    EXPECT_EQ(hypotenuse(-3, 4), 5);
    // A length below the tolerance must collapse to exactly 0, not to 5e-7.
    EXPECT_EQ(hypotenuse(0.5 * TOL, 0), 0);
}

}  // namespace
