// Vector algebra: the degenerate inputs (zero vectors, points on the line,
// parallel vectors, tiny and huge components) and closed forms of rotations
// and angles, checked against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bit_bob.h"
#include "geometry.h"
#include "tol_fixture.h"
#include "vectors.h"

namespace {

const double PI = 3.14159265358979323846;

// Runs with the fixture's default tolerances, and the inputs lean on them: a length of 5e-7 counts
// as zero, an angle of 0.5e-8 as none.
class Vectors : public TolFixture {};

K_VECTOR V(double x, double y, double z) { return K_VECTOR{x, y, z}; }
K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }

// A tol of 0 asks for exact values and is used where a result is set outright instead of computed.
void expect_vec(const K_VECTOR &v, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST_F(Vectors, NormaliseClearsShortVectors)
{
    K_VECTOR v = V(3e-7, 4e-7, 0);  // length 5e-7, below linear
    EXPECT_EQ(normalise(&v), 1);
    expect_vec(v, 0, 0, 0, 0);

    v = V(3, 0, 4);
    EXPECT_EQ(normalise(&v), 0);
    expect_vec(v, 0.6, 0, 0.8);
}

TEST_F(Vectors, RealNormaliseScalesTinyAndHugeComponents)
{
    // Status 1 is kept for the vector with no nonzero component. The square of 3e200 is past the
    // largest double and that of 1e-300 rounds to 0, so the components have to be scaled before
    // they are squared.
    struct {
        K_VECTOR in;
        short status;
        double x, y, z;
    } cases[] = {
        {V(1e-300, 0, 0), 0, 1, 0, 0},
        {V(0, -4e-310, 3e-310), 0, 0, -0.8, 0.6},  // denormal components
        {V(3e200, 4e200, 0), 0, 0.6, 0.8, 0},      // squares overflow unscaled
        {V(0, 0, 0), 1, 0, 0, 0},
        {V(3e-7, 4e-7, 0), 0, 0.6, 0.8, 0},        // no tolerance involved
    };
    for (auto &c : cases) {
        K_VECTOR v = c.in;
        EXPECT_EQ(real_normalise(&v), c.status);
        expect_vec(v, c.x, c.y, c.z);
    }
}

TEST_F(Vectors, Normalise2DSnapsOnlyY)
{
    // A tiny x survives the division, 1e-12 / 0.5 = 2e-12, while a tiny y below is set to 0 and x
    // to exactly 1.
    K_VECTOR2D v = {1e-12, 0.5};
    EXPECT_EQ(normalise_2D(&v), 0);
    EXPECT_DOUBLE_EQ(v.x, 2e-12);
    EXPECT_DOUBLE_EQ(v.y, 1.0);

    v = {0.5, 1e-12};
    EXPECT_EQ(normalise_2D(&v), 0);
    EXPECT_EQ(v.x, 1.0);
    EXPECT_EQ(v.y, 0.0);

    // A length of 1e-9 is too short to give a direction, so both components are cleared.
    v = {0.0, 1e-9};
    EXPECT_EQ(normalise_2D(&v), 1);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
}

TEST_F(Vectors, Orientation)
{
    double h = std::sqrt(0.5);
    // Expected codes for unit vectors: 1 same direction, -1 opposite, 2 perpendicular, 3 anything
    // else. They follow from the dot product, which is about 0.707 for the last pair.
    struct {
        K_VECTOR a, b;
        short expect;
    } cases[] = {
        {V(1, 0, 0), V(0, 1, 0), 2},
        {V(1, 0, 0), V(std::sqrt(1 - 1e-14), 1e-7, 0), 1},  // dot within linear of 1
        {V(1, 0, 0), V(1e-7, 1, 0), 2},                     // dot below linear
        {V(0, 0, 1), V(0, 0, 1), 1},
        {V(0, 0, 1), V(0, 0, -1), -1},
        {V(1, 0, 0), V(h, h, 0), 3},
    };
    for (auto &c : cases) EXPECT_EQ(vector_orientation(&c.a, &c.b), c.expect);
}

TEST_F(Vectors, CrossProductOfParallelVectorsIsDegenerate)
{
    // b is -2 times a, so the product is zero. n starts with other values to show that it is
    // cleared.
    K_VECTOR a = V(1, 2, 3), b = V(-2, -4, -6), n = V(9, 9, 9);
    EXPECT_EQ(naXb(&a, &b, &n), 1);
    expect_vec(n, 0, 0, 0, 0);

    // aXb may write over an input.
    a = V(1, 0, 0);
    b = V(0, 1, 0);
    // The result goes into a itself, so all three components have to be computed before the first
    // is written; (0, 0, 1) would not come out otherwise.
    aXb(&a, &b, &a);
    expect_vec(a, 0, 0, 1, 0);
    // A triple product in which one vector appears twice is zero.
    EXPECT_DOUBLE_EQ(adotbXc(&b, &a, &b), 0.0);
    K_VECTOR x = V(1, 0, 0), y = V(0, 1, 0), z = V(0, 0, 1);
    EXPECT_DOUBLE_EQ(adotbXc(&x, &y, &z), 1.0);
}

TEST_F(Vectors, PointToPointDegenerate)
{
    K_POINT p = P(1, 1, 1), q = P(1 + 1e-7, 1, 1);
    K_VECTOR v;
    // The -1 shows that the distance is written in the degenerate case too: it becomes 0, not the
    // true 1e-7.
    double d = -1;
    EXPECT_EQ(nvector_PP(&p, &q, &v), 1);
    expect_vec(v, 0, 0, 0, 0);
    EXPECT_EQ(nvector_dist_PP(&p, &q, &v, &d), 1);
    EXPECT_EQ(d, 0.0);

    // The difference is (0, 3, 4), so the length is 5 and the direction (0, 0.6, 0.8).
    q = P(1, 4, 5);
    EXPECT_EQ(nvector_dist_PP(&p, &q, &v, &d), 0);
    EXPECT_DOUBLE_EQ(d, 5.0);
    expect_vec(v, 0, 0.6, 0.8);
}

TEST_F(Vectors, ArbitraryAxis)
{
    // Makes (1/64, 0, c) a unit vector, since 1/4096 is the square of 1/64. That bound is exact in
    // binary, so the case on it is decided without rounding.
    const double c = std::sqrt(1.0 - 1.0 / 4096.0);
    // With the x and y of n both below 1/64 in size, the x axis is world Y crossed with n,
    // otherwise world Z crossed with n; the y axis is then n crossed with x. For n = -Z this gives
    // Y x -Z = -X.
    struct {
        K_VECTOR n;
        K_VECTOR x, y;
    } cases[] = {
        {V(0, 0, 1), V(1, 0, 0), V(0, 1, 0)},
        {V(0, 0, -1), V(-1, 0, 0), V(0, 1, 0)},
        // exactly 1/64 in x: world Z crossed with n
        {V(1.0 / 64, 0, c), V(0, 1, 0), V(-c, 0, 1.0 / 64)},
        // just below 1/64: world Y crossed with n
        {V(1.0 / 64 - 1e-9, 0, c), V(c, 0, -(1.0 / 64 - 1e-9)), V(0, 1, 0)},
        {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)},
    };
    for (auto &k : cases) {
        K_VECTOR x, y;
        nvector_arbitraryaxis(&k.n, &x, &y);
        // The normal just below 1/64 is not quite of unit length, so its expected axes are right
        // only to about 1e-11 and need this wider tolerance.
        expect_vec(x, k.x.x, k.x.y, k.x.z, 1e-8);
        expect_vec(y, k.y.x, k.y.y, k.y.z, 1e-8);
    }
    K_VECTOR y;
    // Either output may be left out, and so may both.
    nvector_arbitraryaxis(&cases[0].n, nullptr, &y);
    expect_vec(y, 0, 1, 0);
    nvector_arbitraryaxis(&cases[0].n, nullptr, nullptr);
}

TEST_F(Vectors, RotateAboutZMatchesCosSin)
{
    K_VECTOR v = V(1, 0, 0), z = V(0, 0, 1), out;
    // Covers the four quadrants and the borders between them, negative angles and angles of
    // several turns, which have to be reduced first.
    const double angles[] = {0.3, PI / 2, 2.0, PI, 4.0, 3 * PI / 2, 3 * PI / 2 + 0.3,
                             -PI / 2, 5 * PI / 2, -7.0, 100.0};
    for (double a : angles) {
        nvector_rotate(&v, &z, a, &out);
        expect_vec(out, std::cos(a), std::sin(a), 0, 1e-9);
        EXPECT_NEAR(real_modulus(&out), 1.0, 1e-12);
    }
    // Compared exactly: a whole turn has to give back the input, not a cosine and sine near 1 and
    // 0.
    nvector_rotate(&v, &z, 2 * PI, &out);
    expect_vec(out, 1, 0, 0, 0);
    nvector_rotate(&v, &z, 0.5e-8, &out);  // below the angular tolerance
    expect_vec(out, 1, 0, 0, 0);
    // Angles that no number of turns brings into range leave v as it is.
    nvector_rotate(&v, &z, std::nan(""), &out);
    expect_vec(out, 1, 0, 0, 0);
    nvector_rotate(&v, &z, 1e300, &out);
    // Neighbouring doubles near 1e300 are far more than a turn apart, so the direction has no
    // meaningful expected value and only the length is checked.
    EXPECT_NEAR(real_modulus(&out), 1.0, 1e-12);
}

TEST_F(Vectors, Angles)
{
    K_VECTOR x = V(1, 0, 0), y = V(0, 1, 0), nz = V(0, 0, -1), pz = V(0, 0, 1), mx = V(-1, 0, 0);
    // The angle is counted counterclockwise about the third vector. From X to Y about -Z is the
    // long way, 2 pi - pi/2; without that vector the angle between the two is given.
    EXPECT_DOUBLE_EQ(vector_angle(&x, &y, &nz), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(vector_angle(&x, &y, &pz), PI / 2);
    EXPECT_DOUBLE_EQ(vector_angle(&x, &y, nullptr), PI / 2);
    EXPECT_EQ(vector_angle(&x, &x, &nz), 0.0);
    EXPECT_EQ(vector_angle(&x, &mx, &nz), PI);
    EXPECT_DOUBLE_EQ(real_vector_angle(&x, &y, &nz), 3 * PI / 2);
    EXPECT_DOUBLE_EQ(real_vector_angle(&x, &y, &pz), PI / 2);

    // The zero vector is taken like one pointing along -y: its x is within the tolerance and its y
    // is not positive.
    struct {
        K_VECTOR2D v;
        double angle;
    } cases[] = {
        {{0, -1}, 3 * PI / 2}, {{-1, 0}, PI}, {{1, 0}, 0}, {{0, 1}, PI / 2},
        {{0, 0}, 3 * PI / 2},  {{1, 1}, PI / 4}, {{1, -1}, 7 * PI / 4},
        {{1e-6, -1}, 3 * PI / 2},  // x within the linear tolerance: the axis case
    };
    for (auto &c : cases) EXPECT_NEAR(vector_angle_2D(&c.v), c.angle, 1e-12) << c.v.x << "," << c.v.y;
}

// Only an angle below the angular tolerance (1e-8) snaps to 0 or pi; small
// angles keep their value (small arcs of large radius are common).
TEST_F(Vectors, SmallAnglesAreKeptAboveTheAngularTolerance)
{
    K_VECTOR x = V(1, 0, 0), pz = V(0, 0, 1);
    const struct { double angle, expected; } cases[] = {
        {1e-4, 1e-4}, {1e-6, 1e-6}, {2e-8, 2e-8}, {5e-9, 0.0},
        {PI - 1e-4, PI - 1e-4}, {PI - 2e-8, PI - 2e-8}, {PI - 5e-9, PI},
        {2 * PI - 1e-4, 2 * PI - 1e-4},
    };
    for (auto &c : cases) {
        // The cosine of 2e-8 is only 2e-16 short of 1, about the last digit of a double, so an
        // angle this small has to come from the sine.
        K_VECTOR u = V(std::cos(c.angle), std::sin(c.angle), 0);
        // The allowance grows with the expected angle. Where 0 is expected it is only 1e-15, which
        // 5e-9 meets only if it is really set to 0.
        EXPECT_NEAR(vector_angle(&x, &u, &pz), c.expected, 1e-15 + 1e-13 * c.expected) << c.angle;
    }

    // Arcs of 1e-4 and 1e-7 rad on radius 1000 are 0.1 and 1e-4 long (the
    // second one's chord is beyond the linear tolerance, its cross product
    // of unit vectors below it).
    for (double a : {1e-4, 1e-7}) {
        K_ARC arc;
        arc.centre = P(0, 0, 0);
        arc.radius = 1000;
        arc.normal = pz;
        arc.start = P(1000, 0, 0);
        arc.end = P(1000 * std::cos(a), 1000 * std::sin(a), 0);
        EXPECT_NEAR(arc_length(&arc), 1000 * a, 1e-12) << a;
    }

    K_POINT p = P(1, 1e-4, 0);
    K_SPHPOINT sph;
    convert_P_SPH(&p, &sph);
    EXPECT_NEAR(sph.azimuth, std::atan(1e-4), 1e-16);
}

TEST_F(Vectors, LinePlaneAngleIsSigned)
{
    K_PLANE pl = {P(0, 0, 0), V(0, 0, 1)};
    // The angle is measured from the plane, not from its normal, and takes the sign of the side
    // the line points to: +pi/2 along the normal, -pi/2 against it.
    K_LINE along = {P(0, 0, 0), V(1, 0, 0)}, up = {P(0, 0, 0), V(0, 0, 1)},
           down = {P(0, 0, 0), V(0, 0, -1)};
    EXPECT_EQ(vector_angle_LPl(&along, &pl), 0.0);
    EXPECT_DOUBLE_EQ(vector_angle_LPl(&up, &pl), PI / 2);
    EXPECT_DOUBLE_EQ(vector_angle_LPl(&down, &pl), -PI / 2);
}

TEST_F(Vectors, Inflection)
{
    // The answer is 1 when the dot product is negative, that is for a turn of more than a right
    // angle. Perpendicular and zero vectors have a dot product of 0 and give 0.
    struct {
        K_VECTOR a, b;
        short expect;
    } cases[] = {
        {V(1, 0, 0), V(1, 1, 0), 0},  {V(1, 0, 0), V(-1, 1, 0), 1}, {V(1, 0, 0), V(-1, 0, 0), 1},
        {V(1, 0, 0), V(1, 0, 0), 0},  {V(0, 0, 0), V(-1, 0, 0), 0}, {V(1, 0, 0), V(0, 1e-9, 0), 0},
    };
    for (auto &c : cases) EXPECT_EQ(inflection_between_vectors(&c.a, &c.b), c.expect);
}

TEST_F(Vectors, PointAndLine)
{
    K_LINE l = {P(0, 0, 0), V(1, 0, 0)};
    K_POINT p = P(3, 5, 0), on = P(7, 0, 0);
    K_VECTOR v;

    // The vector runs from the point to the line, so a point above the line gives -y.
    EXPECT_EQ(nvector_PL(&p, &l, &v), 0);
    expect_vec(v, 0, -1, 0);
    EXPECT_EQ(nvector_PL(&on, &l, &v), 1);
    expect_vec(v, 0, 0, 0, 0);

    vector_PL(&p, &l, &v);  // true length, toward the line
    expect_vec(v, 0, -5, 0);
    vector_PL(&on, &l, &v);
    expect_vec(v, 0, 0, 0, 0);
    // The point the line is defined by has a zero vector to it from the start, a separate case
    // from lying further along the line.
    K_POINT at = l.point;
    vector_PL(&at, &l, &v);
    expect_vec(v, 0, 0, 0, 0);
}

TEST_F(Vectors, PointAndLine2D)
{
    // The distance is signed, positive to the left of the line's direction: y = 3 is 2 above the
    // line and gives +2, y = -1 gives -2. The unit vector points towards the line, so its sign is
    // the opposite.
    K_LINE2D l = {{1, 1}, {1, 0}};
    K_POINT2D left = {5, 3}, right = {-2, -1}, on = {9, 1};
    K_VECTOR2D n;
    EXPECT_DOUBLE_EQ(dist_PL2D(&left, &l), 2.0);
    EXPECT_DOUBLE_EQ(dist_PL2D(&right, &l), -2.0);
    EXPECT_EQ(dist_PL2D(&on, &l), 0.0);

    EXPECT_EQ(nvector_PL2D(&left, &l, &n), 0);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, -1.0);
    EXPECT_EQ(nvector_PL2D(&right, &l, &n), 0);
    EXPECT_EQ(n.y, 1.0);
    EXPECT_EQ(nvector_PL2D(&on, &l, &n), 1);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 0.0);
}

TEST_F(Vectors, TangentOfCircle)
{
    K_CIRCLE c = {P(1, 1, 0), 2.0, V(0, 0, 1)};
    K_POINT p = P(3, 1, 0);
    K_VECTOR t;
    EXPECT_EQ(nvector_tangent_C(&c, &p, &t), 0);
    expect_vec(t, 0, 1, 0);
    // At the centre there is no radius to be perpendicular to. The status is 1 and the result is
    // the circle's normal, not a zero vector.
    EXPECT_EQ(nvector_tangent_C(&c, &c.centre, &t), 1);
    expect_vec(t, 0, 0, 1, 0);
}

TEST_F(Vectors, AngleIntoFullTurn)
{
    kelmtoll.angular = 1e-6;
    // Both 0 and 2 pi belong to the range, so 2 pi stays. 5 pi loses two turns and becomes pi, and
    // -4 pi - 1 gains three and becomes 2 pi - 1.
    struct {
        double in, out;
    } cases[] = {
        {-0.5 * PI, 1.5 * PI}, {2 * PI, 2 * PI}, {5 * PI, PI}, {-4 * PI - 1, 2 * PI - 1}, {0.0, 0.0},
        {-1e-9, -1e-9},  // within the angular tolerance of 0: left
    };
    for (auto &c : cases) {
        double a = c.in;
        ang0_2pi(&a);
        EXPECT_NEAR(a, c.out, 1e-12) << c.in;
    }
    // Far outside the range: still ends, inside it.
    double a = 1e20;
    ang0_2pi(&a);
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 2 * PI);
    a = -1e300;
    ang0_2pi(&a);
    EXPECT_GE(a, 0.0);
    EXPECT_LE(a, 2 * PI);
    // No number of turns reduces infinity, so it is handed back unchanged.
    a = INFINITY;
    ang0_2pi(&a);
    EXPECT_TRUE(std::isinf(a));
}

}  // namespace
