// Ellipse intersections and feet of normals: closed forms for the line,
// known crossings of circles and ellipses (tangent, two, four, none), and
// dense numeric searches as an independent check of counts and feet.  The
// ellipse sits in a tilted plane away from the origin, so the frame
// mapping is exercised by every case.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ellipse.h"
#include "vectors.h"
#include "tol_fixture.h"

namespace {

// PI builds the turned ellipses, the sampled angles and the expected angles of this file. TOL goes
// to the fixture as its first tolerance, and the gaps in the tests are chosen against it: a circle
// 1e-4 short of touching must count as a miss.
const double PI = 3.14159265358979323846;
const double TOL = 1e-6;

// Scales a direction to length 1. The arguments must not all be zero, since the length is the
// divisor.
K_VECTOR unit(double x, double y, double z)
{
    double l = std::sqrt(x * x + y * y + z * z);
    return K_VECTOR{x / l, y / l, z / l};
}

// A frame in a tilted plane: world = O + x U + y V.
const K_POINT O = {1.0, -2.0, 3.0};
// U and V must be perpendicular as well as unit, because local() reads coordinates back with plain
// dot products. Here U.V is proportional to -1 + 1 + 0 = 0.
const K_VECTOR U = unit(1, 1, 1), V = unit(-1, 1, 0);

K_POINT W(double x, double y)
{
    return K_POINT{O.x + x * U.x + y * V.x, O.y + x * U.y + y * V.y, O.z + x * U.z + y * V.z};
}
// Normal of the test plane from U x V. The tests also use it to lift points, lines and circles off
// that plane.
K_VECTOR N()
{
    K_VECTOR n;
    naXb(&U, &V, &n);
    return n;
}
// Builds an ellipse with semi-axes a and b, centred at frame point (cx, cy) and turned by rot
// radians from U towards V. With rot = PI / 2 the major axis becomes V and the minor axis -U, so
// the two stay perpendicular and keep their sense of rotation.
K_ELLIPSE E(double a, double b, double cx = 0, double cy = 0, double rot = 0)
{
    K_VECTOR maj = {std::cos(rot) * U.x + std::sin(rot) * V.x, std::cos(rot) * U.y + std::sin(rot) * V.y,
                    std::cos(rot) * U.z + std::sin(rot) * V.z};
    K_VECTOR min = {-std::sin(rot) * U.x + std::cos(rot) * V.x, -std::sin(rot) * U.y + std::cos(rot) * V.y,
                    -std::sin(rot) * U.z + std::cos(rot) * V.z};
    return K_ELLIPSE{W(cx, cy), maj, min, a, b};
}
K_CIRCLE C(double cx, double cy, double r) { return K_CIRCLE{W(cx, cy), r, N()}; }
// Frame coordinates of a world point.
K_POINT2D local(const K_POINT &p)
{
    K_VECTOR d = {p.x - O.x, p.y - O.y, p.z - O.z};
    return K_POINT2D{d.x * U.x + d.y * U.y + d.z * U.z, d.x * V.x + d.y * V.y + d.z * V.z};
}

// True when the found points are the expected frame points, in any order.
void expect_points(short n, const K_POINT *got, std::vector<K_POINT2D> want, double eps, const char *what)
{
    // A wrong count leaves this helper only, so the caller's loop goes on with its next row.
    ASSERT_EQ(n, (short)want.size()) << what;
    for (short i = 0; i < n; i++) {
        K_POINT2D g = local(got[i]);
        bool found = false;
        for (size_t j = 0; j < want.size(); j++)
            if (std::fabs(g.x - want[j].x) < eps && std::fabs(g.y - want[j].y) < eps) {
                want.erase(want.begin() + (long)j);
                found = true;
                break;
            }
        EXPECT_TRUE(found) << what << ": unexpected point " << g.x << ", " << g.y;
    }
}

class Ellipse : public TolFixture {
protected:
    Ellipse() : TolFixture(TOL, 1e-8) {}
};

// ---------------------------------------------------------------- lines

TEST_F(Ellipse, FrameLineClosedForms)
{
    // This ellipse lies at the origin with its axes along x and y, so the expected points can be
    // written down directly, without W.
    const K_ELLIPSE e = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0, 1.0};
    // s makes the diagonal direction a unit vector. On y = x the ellipse gives x^2 / 4 + x^2 = 1,
    // hence x = 2 / sqrt(5), about 0.894. The vertical line x = 1 gives y^2 = 1 - 1/4, the 0.75 in
    // the table.
    const double s = 1.0 / std::sqrt(2.0), r = 2.0 / std::sqrt(5.0);
    struct Row {
        const char *what;
        K_LINE line;
        short n;
        // Entries beyond n are zero-filled and are not compared.
        K_POINT2D p[2];
    } rows[] = {
        {"vertical at -a", {{-2, 5, 0}, {0, 1, 0}}, 1, {{-2, 0}}},
        {"vertical at +a", {{2, 0, 0}, {0, -1, 0}}, 1, {{2, 0}}},
        {"vertical at a/2: positive y first", {{1, 0, 0}, {0, -1, 0}}, 2, {{1, std::sqrt(0.75)}, {1, -std::sqrt(0.75)}}},
        {"vertical outside", {{2.5, 0, 0}, {0, 1, 0}}, 0, {}},
        {"tangent at the minor vertex", {{7, 1, 0}, {-1, 0, 0}}, 1, {{0, 1}}},
        {"diagonal: larger x first", {{-3, -3, 0}, {s, s, 0}}, 2, {{r, r}, {-r, -r}}},
        {"horizontal above", {{0, 1.5, 0}, {1, 0, 0}}, 0, {}},
        {"no direction", {{0, 0, 0}, {0, 0, 0}}, 0, {}},
    };
    for (const Row &row : rows) {
        K_POINT out[2];
        short n = el2b(&row.line, &e, out);
        ASSERT_EQ(n, row.n) << row.what;
        for (short i = 0; i < n; i++) EXPECT_POINT(out[i], row.p[i].x, row.p[i].y, 0.0, row.what);
    }
}

// The order of the two points belongs to the ellipse, not to the line, so callers see the positive
// major end first whichever way the line runs.
TEST_F(Ellipse, WorldLineMajorEndFirstAndOffPlaneNone)
{
    K_ELLIPSE e = E(2, 1);
    K_POINT out[2];
    K_LINE along = {W(-5, 0), U};
    ASSERT_EQ(intersect_LEl(&along, &e, out), 2);
    K_POINT a = W(2, 0), b = W(-2, 0);
    EXPECT_POINT(out[0], a.x, a.y, a.z, "positive major end first");
    EXPECT_POINT(out[1], b.x, b.y, b.z, "then the negative one");
    K_LINE back = {W(5, 0), K_VECTOR{-U.x, -U.y, -U.z}};
    ASSERT_EQ(intersect_LEl(&back, &e, out), 2);
    EXPECT_POINT(out[0], a.x, a.y, a.z, "the order does not follow the line");

    K_VECTOR n = N();
    // This line pierces the plane at the ellipse's centre, and the next one runs parallel to the
    // plane one unit above it. Neither lies in the plane, so neither has an intersection.
    K_LINE across = {W(0, 0), n};
    EXPECT_EQ(intersect_LEl(&across, &e, out), 0);
    K_LINE above = {K_POINT{W(0, 0).x + n.x, W(0, 0).y + n.y, W(0, 0).z + n.z}, U};
    EXPECT_EQ(intersect_LEl(&above, &e, out), 0);
    K_ELLIPSE flat = E(2, 0);
    EXPECT_EQ(intersect_LEl(&along, &flat, out), 0) << "a zero radius meets nothing";
}

// ---------------------------------------------------------------- circles

TEST_F(Ellipse, CircleKnownCrossings)
{
    // Subtracting x^2 / 4 + y^2 = 1 from x^2 + y^2 = 2.25 leaves 3/4 x^2 = 5/4, so x^2 = 5/3 and
    // y^2 = 1 - 5/12.
    const double x4 = std::sqrt(5.0 / 3.0), y4 = std::sqrt(1.0 - 5.0 / 12.0);   // r 1.5 about the centre
    // Substituting y^2 = 1 - x^2 / 4 into (x - 2)^2 + y^2 = 1 gives 0.75 x^2 - 4x + 4 = 0 with
    // roots 4/3 and 4. The root 4 lies beyond the ellipse, which ends at x = 2.
    const double x2 = 4.0 / 3.0, y2 = std::sqrt(5.0) / 3.0;                     // r 1 about (2, 0)
    // The same substitution for a circle about (3, 0) gives 0.75 x^2 - 6x + 10 - rg^2 = 0, and the
    // smaller root is the one on the ellipse. For rg = 1.0001, xg is about 1.99993 and yg about
    // 0.0082, so the two crossings are less than one degree apart on the circle.
    const double rg = 1.0001, xg = (6 - std::sqrt(6 + 3 * rg * rg)) / 1.5, yg = std::sqrt(1 - xg * xg / 4);
    struct Row {
        const char *what;
        double cx, cy, r;
        std::vector<K_POINT2D> p;
    } rows[] = {
        {"concentric, four", 0, 0, 1.5, {{x4, y4}, {-x4, y4}, {-x4, -y4}, {x4, -y4}}},
        {"centre at the vertex, two", 2, 0, 1, {{x2, y2}, {x2, -y2}}},
        {"touching the major vertex from outside", 3, 0, 1, {{2, 0}}},
        {"touching the minor vertex from outside", 0, 2, 1, {{0, 1}}},
        {"just past touching: two crossings within one step", 3, 0, rg, {{xg, yg}, {xg, -yg}}},
        {"just short of touching", 3, 0, 0.9999, {}},
        {"inside, touching both minor vertices", 0, 0, 1, {{0, 1}, {0, -1}}},
        {"enclosing, touching both major vertices", 0, 0, 2, {{2, 0}, {-2, 0}}},
        {"wholly inside", 0, 0, 0.5, {}},
        {"wholly outside", 5, 0, 1, {}},
        {"enclosing", 0, 0, 3, {}},
        {"negative radius", -2, 0, -1, {{-x2, y2}, {-x2, -y2}}},
    };
    K_ELLIPSE e = E(2, 1);
    for (const Row &row : rows) {
        K_CIRCLE c = C(row.cx, row.cy, row.r);
        K_POINT out[4];
        // The call fills out before the body of expect_points runs, whatever the order of the
        // arguments, because out itself is passed only as a pointer.
        expect_points(intersect_CEl(&c, &e, out), out, row.p, 1e-4, row.what);
    }
}

// Crossings closer than 0.1 are different points in a small model.
TEST_F(Ellipse, CircleCrossingsOfASmallModelAreKept)
{
    // This is the concentric case 2, 1, 1.5 scaled by 0.01. Neighbouring crossings are about 0.026
    // and 0.015 apart, so merging points by a fixed distance of 0.1 would lose some. The
    // comparison eps is scaled by the same factor, from 1e-4 to 1e-6.
    K_ELLIPSE e = E(0.02, 0.01);
    K_CIRCLE c = C(0, 0, 0.015);
    const double x = 0.02 * std::sqrt(5.0 / 12.0), y = 0.01 * std::sqrt(7.0 / 12.0);
    K_POINT out[4];
    expect_points(intersect_CEl(&c, &e, out), out, {{x, y}, {-x, y}, {-x, -y}, {x, -y}}, 1e-6, "scaled by 0.01");
}

TEST_F(Ellipse, CircleOutOfThePlaneMeetsNothing)
{
    K_ELLIPSE e = E(2, 1);
    K_POINT out[4];
    K_CIRCLE tilted = C(0, 0, 1.5);
    // With U as its normal the circle stands upright on the ellipse's plane, with the same centre.
    tilted.normal = U;
    EXPECT_EQ(intersect_CEl(&tilted, &e, out), 0);
    K_CIRCLE lifted = C(0, 0, 1.5);
    K_VECTOR n = N();
    lifted.centre.x += 0.1 * n.x;
    lifted.centre.y += 0.1 * n.y;
    lifted.centre.z += 0.1 * n.z;
    EXPECT_EQ(intersect_CEl(&lifted, &e, out), 0);
}

// The count of sign changes of the ellipse's implicit function along the
// circle, sampled densely: an independent count of the crossings.
int dense_circle_crossings(double cx, double cy, double r, double a, double b)
{
    const int n = 200000;
    int changes = 0;
    double prev = 0;
    // The loop includes i = n, which returns to the starting angle, so a crossing in the last
    // interval is counted too.
    for (int i = 0; i <= n; i++) {
        double t = 2 * PI * i / n, x = cx + r * std::cos(t), y = cy + r * std::sin(t);
        double f = x * x / (a * a) + y * y / (b * b) - 1.0;
        if (i > 0 && (f < 0) != (prev < 0)) changes++;
        prev = f;
    }
    return changes;
}

TEST_F(Ellipse, CircleCrossingsAgainstADenseSearch)
{
    const double a = 3.0, b = 1.2;
    struct Row {
        double cx, cy, r;
    } rows[] = {{1.0, 0.5, 1.0}, {2.5, 1.0, 0.6}, {-1.0, -0.8, 2.2}, {0.3, 1.5, 0.7}, {-3.2, 0.2, 0.5},
                {0.0, -2.0, 1.7}, {1.5, 0.0, 1.4}, {2.9, -0.3, 0.15}};
    K_ELLIPSE e = E(a, b);
    for (const Row &row : rows) {
        K_CIRCLE c = C(row.cx, row.cy, row.r);
        K_POINT out[4];
        short n = intersect_CEl(&c, &e, out);
        // The count alone could agree with wrong points, so the loop below also checks that they
        // lie on both curves.
        EXPECT_EQ(n, dense_circle_crossings(row.cx, row.cy, row.r, a, b)) << row.cx << ", " << row.cy;
        for (short i = 0; i < n; i++) {
            K_POINT2D p = local(out[i]);
            EXPECT_NEAR(std::hypot(p.x - row.cx, p.y - row.cy), row.r, 1e-5);
            EXPECT_NEAR(p.x * p.x / (a * a) + p.y * p.y / (b * b), 1.0, 1e-5);
        }
    }
}

// ---------------------------------------------------------------- ellipses

TEST_F(Ellipse, TwoEllipsesKnownCrossings)
{
    // By symmetry the crossings of the ellipse and its quarter turn lie on y = x and y = -x, where
    // 5/4 x^2 = 1.
    const double q = 2.0 / std::sqrt(5.0);
    struct Row {
        const char *what;
        K_ELLIPSE other;
        std::vector<K_POINT2D> p;
    } rows[] = {
        {"turned by 90 degrees, four", E(2, 1, 0, 0, PI / 2), {{q, q}, {-q, q}, {-q, -q}, {q, -q}}},
        {"shifted by 2a, touching", E(2, 1, 4, 0), {{2, 0}}},
        {"narrower inside, touching both vertices", E(2, 0.5), {{2, 0}, {-2, 0}}},
        {"apart", E(2, 1, 10, 0), {}},
        {"the same ellipse", E(2, 1), {}},
        {"inside without touching", E(1, 0.5), {}},
    };
    // Identical ellipses share all their points, and the expected answer for them is 0, the same
    // as for ellipses that lie apart.
    K_ELLIPSE e = E(2, 1);
    for (const Row &row : rows) {
        K_POINT out[4];
        expect_points(intersect_ElEl(&e, &row.other, out), out, row.p, 1e-4, row.what);
    }
    K_ELLIPSE tilted = E(2, 1);
    // The tilted ellipse still passes through both major vertices of e, as it keeps the centre,
    // major axis and radius. The expected 0 shows that a different plane rules out a result even
    // where the curves meet in space.
    tilted.minor_axis = N();
    K_POINT out[4];
    EXPECT_EQ(intersect_ElEl(&e, &tilted, out), 0) << "another plane";
}

// With a zero tolerance nothing is ever exactly on the other ellipse: the
// crossings come from collapsed brackets, and every rescan ends.
TEST_F(Ellipse, TwoEllipsesWithAZeroToleranceStillEnd)
{
    kelmtoll.linear = 0.0;
    kelmtoll.angular = 0.0;
    const double q = 2.0 / std::sqrt(5.0);
    // Exact axes, so that the plane tests hold without a tolerance.
    K_ELLIPSE e = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    K_ELLIPSE turned = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 2, 1};
    // The centre lies 1e-9 beyond the touching distance 4, so the curves just miss each other.
    // Either no point or one is accepted; what matters is that the call returns.
    K_ELLIPSE near = {{4.0 + 1e-9, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    K_POINT out[4];
    short n = intersect_ElEl(&e, &turned, out);
    ASSERT_EQ(n, 4);
    for (short i = 0; i < n; i++) {
        EXPECT_NEAR(std::fabs(out[i].x), q, 1e-9);
        EXPECT_NEAR(std::fabs(out[i].y), q, 1e-9);
    }
    EXPECT_LE(intersect_ElEl(&e, &near, out), 1);
}

// ---------------------------------------------------------------- feet of the normals

TEST_F(Ellipse, FeetOfSpecialPoints)
{
    // For a point (0, y) inside the evolute, the feet off the minor axis have fy = -b^2 y / (a^2 -
    // b^2). With y = 0.5 that is -0.5 / 3 = -1/6, and xs follows from the ellipse equation.
    const double s = -1.0 / 6.0, xs = 2.0 * std::sqrt(1.0 - s * s);
    struct Row {
        const char *what;
        double x, y;
        // As the rows show, where is 1 outside, 2 on and 3 inside the ellipse; axis is 0 off the
        // axes, 1 on the major, 2 on the minor and 3 at the centre. The evolute's cusps are at
        // (a^2 - b^2) / a = 1.5 and (a^2 - b^2) / b = 3, so x = 1.8 and y = 4 have two feet but y
        // = 0.5 has four.
        short where, axis;
        std::vector<K_POINT2D> feet; // in the order given
    } rows[] = {
        {"the centre", 0, 0, 3, 3, {{0, 1}, {-2, 0}, {0, -1}, {2, 0}}},
        {"outside on the major axis", 3, 0, 1, 1, {{2, 0}, {-2, 0}}},
        {"outside on the negative major axis", -3, 0, 1, 1, {{-2, 0}, {2, 0}}},
        {"inside on the minor axis", 0, 0.5, 3, 2, {{0, 1}, {0, -1}, {-xs, s}, {xs, s}}},
        {"inside on the major axis beyond the evolute", 1.8, 0, 3, 1, {{2, 0}, {-2, 0}}},
        {"outside on the minor axis above the evolute", 0, 4, 1, 2, {{0, 1}, {0, -1}}},
        {"on the ellipse", 2 * std::cos(0.7), std::sin(0.7), 2, 0, {}},
    };
    K_ELLIPSE e = E(2, 1);
    for (const Row &row : rows) {
        K_POINT p = W(row.x, row.y), out[4];
        short where, axis, count;
        EXPECT_EQ(project_point_onto_ellipse(&p, &e, &where, &axis, &count, out), 0) << row.what;
        EXPECT_EQ(where, row.where) << row.what;
        EXPECT_EQ(axis, row.axis) << row.what;
        // An empty list marks the point on the ellipse, where only the first foot is compared and
        // the number of feet is left open.
        if (row.feet.empty()) {
            ASSERT_GE(count, 1) << row.what;
            K_POINT2D f = local(out[0]);
            EXPECT_NEAR(f.x, row.x, 1e-9) << "a point on the ellipse is its own first foot";
            EXPECT_NEAR(f.y, row.y, 1e-9);
            continue;
        }
        ASSERT_EQ(count, (short)row.feet.size()) << row.what;
        for (short i = 0; i < count; i++) {
            K_POINT2D f = local(out[i]);
            EXPECT_NEAR(f.x, row.feet[i].x, 1e-9) << row.what << " foot " << i;
            EXPECT_NEAR(f.y, row.feet[i].y, 1e-9) << row.what << " foot " << i;
        }
    }
}

TEST_F(Ellipse, PointOffThePlaneIsProjectedFirst)
{
    K_ELLIPSE e = E(2, 1);
    K_VECTOR n = N();
    // Lifted by two units along the normal, the point must give the same feet as (3, 0) in the
    // plane. The return value differs: 2 here, 0 for the points in the plane above.
    K_POINT p = W(3, 0), out[4];
    p.x += 2 * n.x;
    p.y += 2 * n.y;
    p.z += 2 * n.z;
    short where, axis, count;
    EXPECT_EQ(project_point_onto_ellipse(&p, &e, &where, &axis, &count, out), 2);
    ASSERT_EQ(count, 2);
    K_POINT a = W(2, 0);
    EXPECT_POINT(out[0], a.x, a.y, a.z, "the major vertex");
}

// The nearest point found by a dense search of the eccentric angle, then
// refined by ternary search.
K_POINT2D dense_nearest(double x, double y, double a, double b)
{
    const int n = 100000;
    double best = 1e300, bt = 0;
    for (int i = 0; i < n; i++) {
        double t = 2 * PI * i / n, d = std::hypot(a * std::cos(t) - x, b * std::sin(t) - y);
        if (d < best) best = d, bt = t;
    }
    // The bracket spans one sample step to either side of the best angle. It may run below 0 or
    // past 2 PI, which the periodic sine and cosine absorb. A hundred cuts to two thirds shrink it
    // to the limit of double precision.
    double lo = bt - 2 * PI / n, hi = bt + 2 * PI / n;
    for (int i = 0; i < 100; i++) {
        double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (std::hypot(a * std::cos(m1) - x, b * std::sin(m1) - y) < std::hypot(a * std::cos(m2) - x, b * std::sin(m2) - y))
            hi = m2;
        else
            lo = m1;
    }
    return K_POINT2D{a * std::cos(lo), b * std::sin(lo)};
}

TEST_F(Ellipse, FeetAgainstADenseSearch)
{
    const double a = 3.0, b = 1.0;   // evolute: |x| <= 8/3, |y| <= 8
    // Four feet need (a|x|)^(2/3) + (b|y|)^(2/3) < (a^2 - b^2)^(2/3) = 4. At (0.2, -5) the sum is
    // about 3.64, giving four; at (0.2, -6) it is about 4.01, giving two.
    struct Row {
        double x, y;
        short count;
    } rows[] = {
        {0.5, 0.2, 4},  {-1.2, 0.4, 4}, {2.0, -0.1, 4}, {-0.3, -0.7, 4}, {2.9, 0.05, 2}, {4.0, 3.0, 2},
        {-5.0, -1.0, 2}, {1.0, 2.0, 4}, {0.2, -5.0, 4}, {0.2, -6.0, 2}, {2.0, 0.9, 2},
    };
    K_ELLIPSE e = E(a, b);
    for (const Row &row : rows) {
        K_POINT p = W(row.x, row.y), out[4];
        short where, axis, count;
        project_point_onto_ellipse(&p, &e, &where, &axis, &count, out);
        ASSERT_EQ(count, row.count) << row.x << ", " << row.y;
        K_POINT2D want = dense_nearest(row.x, row.y, a, b), got = local(out[0]);
        EXPECT_NEAR(got.x, want.x, 1e-6) << "the first foot is the nearest: " << row.x << ", " << row.y;
        EXPECT_NEAR(got.y, want.y, 1e-6) << row.x << ", " << row.y;
        for (short i = 0; i < count; i++) {
            K_POINT2D f = local(out[i]);
            EXPECT_NEAR(f.x * f.x / (a * a) + f.y * f.y / (b * b), 1.0, 1e-9);
            // P - F along the ellipse's normal (f.x / a^2, f.y / b^2).
            double cross = (row.x - f.x) * (f.y / (b * b)) - (row.y - f.y) * (f.x / (a * a));
            // The cross product vanishes for any foot, near or far, so this also covers the feet
            // that the dense search does not find.
            EXPECT_NEAR(cross, 0.0, 1e-9) << "foot " << i << " of " << row.x << ", " << row.y;
        }
    }
}

// ---------------------------------------------------------------- helpers

TEST_F(Ellipse, Helpers)
{
    const double deg = PI / 180;
    // The expected values fit a step of 1 / r radian held between 0.5 and 1 degree. Radius 10
    // would give 5.7 degrees and is capped at 1, radius 100 gives 0.57, and radius 1000 would give
    // 0.057 and is raised to 0.5. The sign of the radius does not matter.
    EXPECT_NEAR(step_v(10), deg, 1e-15);
    EXPECT_NEAR(step_v(100), 180 / (100 * PI) * deg, 1e-15);
    EXPECT_NEAR(step_v(1000), 0.5 * deg, 1e-15);
    EXPECT_NEAR(step_v(-10), deg, 1e-15);

    K_POINT list[2] = {{0, 0, 0}, {5, 5, 0}};
    K_POINT near = {5e-6, -5e-6, 7}, apart = {0.09, 0.09, 0};
    EXPECT_EQ(p_exist(2, &near, list), 1) << "within ten tolerances, z ignored";
    EXPECT_EQ(p_exist(2, &apart, list), 0) << "0.09 apart is another point at this tolerance";
    EXPECT_EQ(p_exist(1, &list[1], list), 0) << "only the first n count";

    K_CIRCLE c = {{1, 1, 0}, 1, {0, 0, 1}};
    // The last point is sqrt(2) from the centre, off the circle, yet has an angle: only the
    // direction counts. The fourth must give 3 PI / 2 rather than -PI / 2.
    K_POINT q[] = {{2, 1, 0}, {1, 2, 0}, {0, 1, 0}, {1, 0, 0}, {2, 2, 0}};
    double want[] = {0, PI / 2, PI, 3 * PI / 2, PI / 4};
    for (int i = 0; i < 5; i++) EXPECT_NEAR(angle_p_c(&c, &q[i]), want[i], 1e-12) << i;

    K_ELLIPSE e = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 1};
    K_POINT t[2], from = {4, 0, 0}, in = {0.5, 0, 0};
    ASSERT_EQ(tang_p_e(&from, &e, t), 2);
    // For the point (4, 0) the polar line is x = 4 / 4 = 1, and the ellipse then gives y = sqrt(1
    // - 1/4). The touching point with positive y comes first.
    EXPECT_POINT(t[0], 1, std::sqrt(0.75), 0, "polar line x = a^2 / x0");
    EXPECT_EQ(tang_p_e(&in, &e, t), 0);
    K_POINT oblique = {3, 2, 0};
    ASSERT_EQ(tang_p_e(&oblique, &e, t), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(t[i].x * t[i].x / 4 + t[i].y * t[i].y, 1.0, 1e-12);
        // (x / 4, y) is the direction of the ellipse's normal at the touching point. A zero dot
        // product with the line from (3, 2) means that line is tangent there.
        EXPECT_NEAR((t[i].x - 3) * (t[i].x / 4) + (t[i].y - 2) * t[i].y, 0.0, 1e-12) << "tangent at " << i;
    }
}

}  // namespace
