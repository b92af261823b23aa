// 4x4 matrices: known points through rotations, mirrors, scalings and
// shears; the axis transforms against Rodrigues' formula for axes that take
// each of the three alignment paths; inverses against the identity; the
// determinant against the permutation sum; the degenerate inputs (singular
// threshold, zero axis, zero scale).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "matrix.h"
#include "tol_fixture.h"

namespace {

const double PI = 3.14159265358979323846;

class Matrix : public TolFixture {};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }

// The checks are not fatal, so one bad case does not hide the rest, and the label tells which case
// failed.
void expect_point(const K_POINT &p, const K_POINT &want, const char *what)
{
    EXPECT_NEAR(p.x, want.x, 1e-12) << what;
    EXPECT_NEAR(p.y, want.y, 1e-12) << what;
    EXPECT_NEAR(p.z, want.z, 1e-12) << what;
}

void expect_identity(const K_MATRIX &m, const char *what)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_NEAR(m.m[i][j], i == j ? 1.0 : 0.0, 1e-12) << what << " " << i << j;
}

// Points are row vectors here: the translation stands in row 3 of the matrix, and in a product the
// left operand acts first.
K_POINT apply(const K_MATRIX &m, K_POINT p)
{
    K_POINT out;
    mat_transform_point(&p, &m, &out);
    return out;
}

TEST_F(Matrix, KnownPointsThroughBuiltMatrices)
{
    // The expected points follow by hand. In the shear each coordinate gains multiples of the
    // other two: 1+1+2 = 4, 1+3+4 = 8, 1+5+6 = 12. With m[3][3] = 0 the homogeneous factor is 0,
    // and the point must come out undivided instead of infinite.
    struct Case {
        const char *what;
        std::function<void(K_MATRIX *)> build;
        K_POINT in, want;
    } cases[] = {
        {"rotate Z", [](K_MATRIX *m) { mat_rotate(m, PI / 2, 'Z'); }, P(1, 0, 0), P(0, 1, 0)},
        {"rotate z", [](K_MATRIX *m) { mat_rotate(m, PI / 2, 'z'); }, P(1, 0, 0), P(0, 1, 0)},
        {"rotate X", [](K_MATRIX *m) { mat_rotate(m, PI / 2, 'X'); }, P(0, 1, 0), P(0, 0, 1)},
        {"rotate y", [](K_MATRIX *m) { mat_rotate(m, PI / 2, 'y'); }, P(0, 0, 1), P(1, 0, 0)},
        {"rotate other letter", [](K_MATRIX *m) { mat_rotate(m, 1.0, 'W'); }, P(1, 2, 3), P(1, 2, 3)},
        {"scale by divide", [](K_MATRIX *m) { mat_scale(m, 2); }, P(1, 1, 1), P(2, 2, 2)},
        {"m33 zero: no divide",
         [](K_MATRIX *m) { K_POINT t = P(1, 1, 1); mat_translate(m, &t); m->m[3][3] = 0; },
         P(1, 2, 3), P(2, 3, 4)},
        {"nuscale", [](K_MATRIX *m) { mat_nuscale(m, 2, 3, 4); }, P(1, 1, 1), P(2, 3, 4)},
        {"translate", [](K_MATRIX *m) { K_POINT t = P(1, 2, 3); mat_translate(m, &t); }, P(1, 1, 1),
         P(2, 3, 4)},
        {"shear", [](K_MATRIX *m) { mat_shear(m, 1, 2, 3, 4, 5, 6); }, P(1, 1, 1), P(4, 8, 12)},
        {"mirror z = 1",
         [](K_MATRIX *m) { K_PLANE pl = {P(0, 0, 1), {0, 0, 1}}; mat_mirror(&pl, m); }, P(5, 5, 3),
         P(5, 5, -1)},
        {"mirror x = y",
         [](K_MATRIX *m) {
             // The normal has unit length, since 0.5 + 0.5 = 1. Mirroring at this plane swaps x
             // and y.
             K_PLANE pl = {P(0, 0, 0), {std::sqrt(0.5), -std::sqrt(0.5), 0}};
             mat_mirror(&pl, m);
         },
         P(1, 0, 0), P(0, 1, 0)},
        {"mirror, zero normal",
         [](K_MATRIX *m) { K_PLANE pl = {P(0, 0, 1), {0, 0, 0}}; mat_mirror(&pl, m); }, P(5, 5, 3),
         P(5, 5, 3)},
        {"half turn about the Z axis through (1, 0, 0)",
         [](K_MATRIX *m) {
             // The point lies 1 to the right of the axis, so half a turn puts it 1 to the left, at
             // the origin.
             K_POINT p = P(1, 0, 0);
             K_VECTOR a = {0, 0, 1};
             mat_arbitrary_axis_rotation(&p, &a, PI, m);
         },
         P(2, 0, 0), P(0, 0, 0)},
        {"rotation about a zero axis",
         [](K_MATRIX *m) {
             // Without a direction there is nothing to turn about, and the matrix must leave
             // points where they are.
             K_POINT p = P(1, 0, 0);
             K_VECTOR a = {0, 0, 0};
             mat_arbitrary_axis_rotation(&p, &a, PI, m);
         },
         P(2, 0, 0), P(2, 0, 0)},
        {"general: turn, scale and move",
         [](K_MATRIX *m) {
             // The offset from p is (1, 0, 0). A quarter turn makes it (0, 1, 0), the scale (0, 2,
             // 0), and adding q gives (5, 7, 0).
             K_POINT p = P(1, 0, 0), q = P(5, 5, 0);
             K_VECTOR a = {0, 0, 1};
             mat_general_transformation(&p, &a, &q, PI / 2, 2, m);
         },
         P(2, 0, 0), P(5, 7, 0)},
        {"general: scale and move only",
         [](K_MATRIX *m) {
             // A zero axis is allowed when the angle is 0 too: the offset (1, 0, 0) doubles to (2,
             // 0, 0) and lands at q + (2, 0, 0) = (7, 5, 0).
             K_POINT p = P(1, 0, 0), q = P(5, 5, 0);
             K_VECTOR a = {0, 0, 0};
             mat_general_transformation(&p, &a, &q, 0, 2, m);
         },
         P(2, 0, 0), P(7, 5, 0)},
    };
    for (const Case &c : cases) {
        // Left uninitialised, so a builder has to write all the elements the transform reads.
        K_MATRIX m;
        c.build(&m);
        expect_point(apply(m, c.in), c.want, c.what);
    }
}

// v turned by angle about the unit axis k (Rodrigues).
K_POINT rodrigues(K_POINT v, K_VECTOR k, double angle)
{
    // d is the length of v along the axis. That part is kept by the (1 - c) terms while the rest
    // turns, which holds only for a k of unit length.
    double c = std::cos(angle), s = std::sin(angle), d = k.x * v.x + k.y * v.y + k.z * v.z;
    // The cross product k x v, the direction in which v starts to move. For k along Z and v along
    // X it is Y, so a quarter turn takes X to Y.
    K_VECTOR kv = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return P(v.x * c + kv.x * s + k.x * d * (1 - c), v.y * c + kv.y * s + k.y * d * (1 - c),
             v.z * c + kv.z * s + k.z * d * (1 - c));
}

TEST_F(Matrix, AxisTransformsOnEveryAlignmentPath)
{
    // Axes near Z (first path), in the XY plane (second) and with the
    // largest part along X but z above y (third).
    const double raw[][3] = {{0.1, 0.2, 0.97}, {0.6, 0.8, 0}, {0.8, 0.3, 0.52}, {0, 0, -1}, {1, 0, 0}};
    // Away from the origin, so that the shift to the axis and back is tested along with the turn.
    const K_POINT pivot = P(1, -2, 0.5);
    const K_POINT pts[] = {P(3, 1, -2), P(0, 0, 0), P(-1, 4, 7)};
    for (const auto &r : raw) {
        // The raw axes are not all of unit length: the first measures about 0.995. Both the
        // turning formula and the mirror formula below need unit vectors.
        double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        K_VECTOR k = {r[0] / l, r[1] / l, r[2] / l};
        for (double angle : {0.7, -2.0, PI}) {
            K_MATRIX rot;
            mat_arbitrary_axis_rotation(&pivot, &k, angle, &rot);
            for (const K_POINT &p : pts) {
                // The reference formula turns about an axis through the origin, so the pivot is
                // taken off first and added back afterwards.
                K_POINT rel = P(p.x - pivot.x, p.y - pivot.y, p.z - pivot.z);
                K_POINT t = rodrigues(rel, k, angle);
                expect_point(apply(rot, p), P(t.x + pivot.x, t.y + pivot.y, t.z + pivot.z), "rotation");
            }
        }
        K_PLANE pl = {pivot, k};
        K_MATRIX mir;
        mat_mirror(&pl, &mir);
        for (const K_POINT &p : pts) {
            // The signed distance from the plane; the image lies twice that far back along the
            // normal. For the axis (1, 0, 0) and the point (3, 1, -2) it is 3 - 1 = 2, so x
            // becomes 3 - 4 = -1.
            double d = (p.x - pivot.x) * k.x + (p.y - pivot.y) * k.y + (p.z - pivot.z) * k.z;
            expect_point(apply(mir, p), P(p.x - 2 * d * k.x, p.y - 2 * d * k.y, p.z - 2 * d * k.z), "mirror");
        }
        // The general transformation about the same axis, scaled 3 and moved.
        K_POINT q = P(10, 20, 30);
        // Here the turned and scaled offset is added to q instead of the pivot, so the pivot
        // itself maps onto q.
        K_MATRIX g;
        mat_general_transformation(&pivot, &k, &q, 0.7, 3, &g);
        for (const K_POINT &p : pts) {
            K_POINT rel = P(p.x - pivot.x, p.y - pivot.y, p.z - pivot.z);
            K_POINT t = rodrigues(rel, k, 0.7);
            expect_point(apply(g, p), P(3 * t.x + q.x, 3 * t.y + q.y, 3 * t.z + q.z), "general");
        }
    }
}

TEST_F(Matrix, GeneralTransformationRefusesZeroScale)
{
    // With or without a turn, a scale below the tolerance gives the
    // identity, never an infinite homogeneous factor.
    K_POINT p = P(1, 0, 0), q = P(5, 5, 0);
    K_VECTOR z = {0, 0, 1}, zero = {0, 0, 0};
    // The last case has a valid scale but a turn about a zero axis, which is refused as a whole:
    // neither the scale nor the move to q is applied.
    struct {
        const K_VECTOR *axis;
        double angle, scale;
    } cases[] = {{&z, 0, 0}, {&z, PI / 2, 0}, {&z, 0, 1e-9}, {&zero, PI / 2, 2}};
    for (const auto &c : cases) {
        K_MATRIX m;
        mat_general_transformation(&p, c.axis, &q, c.angle, c.scale, &m);
        expect_identity(m, "refused");
        EXPECT_TRUE(std::isfinite(m.m[3][3]));
    }
    // A zero tolerance block (before any start call) still refuses a zero
    // scale.
    kelmtoll.linear = 0;
    for (double angle : {0.0, PI / 2}) {
        K_MATRIX m;
        mat_general_transformation(&p, &z, &q, angle, 0, &m);
        expect_identity(m, "zero scale, zero tolerance");
    }
}

// Determinant by the sum over the 24 permutations.
double leibniz(const K_MATRIX &m)
{
    int perm[4] = {0, 1, 2, 3};
    double sum = 0;
    // Puts each remaining column in place k in turn and recurses. A real exchange flips the sign,
    // while i == k exchanges nothing and keeps it. At depth 4 the permutation is complete and its
    // signed product is added.
    std::function<void(int, int)> rec = [&](int k, int sign) {
        if (k == 4) {
            double prod = sign;
            for (int i = 0; i < 4; i++) prod *= m.m[i][perm[i]];
            sum += prod;
            return;
        }
        for (int i = k; i < 4; i++) {
            std::swap(perm[k], perm[i]);
            rec(k + 1, i == k ? sign : -sign);
            // Undoes the exchange, so that the next i starts from the same order. Without it
            // permutations would repeat or be missed and the signs would be wrong.
            std::swap(perm[k], perm[i]);
        }
    };
    rec(0, 1);
    return sum;
}

K_MATRIX general_matrix()
{
    // The last column is not 0, 0, 0, 1, so a determinant or inverse that assumed a plain affine
    // matrix would fail.
    K_MATRIX m = {{{2, -1, 0.5, 0.25}, {3, 4, -2, 0.1}, {0.5, 1, 5, -0.3}, {7, -8, 9, 1.5}}};
    return m;
}

TEST_F(Matrix, DeterminantAndCofactors)
{
    K_MATRIX m = general_matrix();
    EXPECT_NEAR(mat_determinant(&m), leibniz(m), 1e-10);
    K_MATRIX swap_rows;
    mat_identity(&swap_rows);
    // The identity with its first two rows exchanged: one exchange, so the determinant is -1, and
    // with entries of 0 and 1 it is exact.
    swap_rows.m[0][0] = swap_rows.m[1][1] = 0;
    swap_rows.m[0][1] = swap_rows.m[1][0] = 1;
    EXPECT_EQ(mat_determinant(&swap_rows), -1.0);
    // Expansion along row 2 by the cofactors gives the determinant again.
    double along_row = 0;
    // The terms are simply added, so mat_cofactor has to supply the alternating sign itself.
    for (short j = 0; j < 4; j++) along_row += m.m[2][j] * mat_cofactor(&m, 2, j);
    EXPECT_NEAR(along_row, leibniz(m), 1e-10);
    // Rows run from 0 to 3; an index outside gives 0 instead of reading past the matrix.
    EXPECT_EQ(mat_cofactor(&m, 4, 0), 0.0);
}

TEST_F(Matrix, InverseTimesMatrixIsIdentity)
{
    K_MATRIX a = general_matrix(), b, t;
    K_MATRIX built;
    K_POINT p = P(1, 0, 0), q = P(-3, 2, 8);
    K_VECTOR axis = {0, 0.6, 0.8};
    mat_general_transformation(&p, &axis, &q, 1.1, 2.5, &built);
    // Both products are checked, for a matrix with a full last column and for one put together
    // from a turn, a scale and a move.
    for (K_MATRIX *m : {&a, &built}) {
        ASSERT_EQ(mat_inverse(m, &b), 0);
        mat_mul(m, &b, &t);
        expect_identity(t, "m x inverse");
        mat_mul(&b, m, &t);
        expect_identity(t, "inverse x m");
    }
    // In place.
    K_MATRIX c = a;
    // Every element of the inverse depends on many elements of the input, so results must not
    // overwrite the input while it is still needed. The untouched a serves for the check.
    ASSERT_EQ(mat_inverse(&c, &c), 0);
    mat_mul(&a, &c, &t);
    expect_identity(t, "in place");
}

TEST_F(Matrix, InverseThresholdIsTheLinearTolerance)
{
    // det 1e-9 < linear 1e-6: singular, out untouched.
    K_MATRIX small, out;
    mat_nuscale(&small, 1e-3, 1e-3, 1e-3);
    // A byte pattern instead of zeros, so that even a write of zeros into the refused output would
    // show.
    std::memset(&out, 0x5A, sizeof out);
    K_MATRIX before = out;
    EXPECT_EQ(mat_inverse(&small, &out), MAT_SINGULAR);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    K_MATRIX zero;
    mat_zero(&zero);
    EXPECT_EQ(mat_inverse(&zero, &out), MAT_SINGULAR);
    // A zero tolerance block (before any start call) still refuses a zero
    // determinant instead of dividing by it.
    kelmtoll.linear = 0;
    EXPECT_EQ(mat_inverse(&zero, &out), MAT_SINGULAR);
    // The threshold must be back in force here, or the last inversion would only show that a
    // nonzero determinant passes a zero tolerance.
    kelmtoll.linear = 1e-6;
    // Just above the threshold it inverts.
    mat_nuscale(&small, 1e-2, 1e-2, 1e-2);
    EXPECT_EQ(mat_inverse(&small, &out), 0);
    EXPECT_NEAR(out.m[0][0], 100.0, 1e-9);
}

TEST_F(Matrix, ProductAppliesTheFirstOperandFirst)
{
    K_MATRIX r, t, rt, tr;
    mat_rotate(&r, PI / 2, 'Z');
    K_POINT d = P(10, 0, 0);
    mat_translate(&t, &d);
    mat_mul(&r, &t, &rt);
    mat_mul(&t, &r, &tr);
    // (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0). In the other order it moves to
    // (11, 0, 0) first and turns to (0, 11, 0).
    expect_point(apply(rt, P(1, 0, 0)), P(10, 1, 0), "rotate then move");
    expect_point(apply(tr, P(1, 0, 0)), P(0, 11, 0), "move then rotate");
    // The output may be either operand.
    K_MATRIX a = r;
    // The output is the left operand here and the right one below. Comparing bytes demands the
    // very same result as with a separate output.
    mat_mul(&a, &t, &a);
    EXPECT_EQ(std::memcmp(&a, &rt, sizeof a), 0);
    a = t;
    mat_mul(&r, &a, &a);
    EXPECT_EQ(std::memcmp(&a, &rt, sizeof a), 0);
}

TEST_F(Matrix, WorkPlaneAndPlaneFrames)
{
    K_WORKPLANE wp;
    std::memset(&wp, 0, sizeof wp);
    wp.origin = P(1, 2, 3);
    wp.x_axis = K_VECTOR{1, 0, 0};
    wp.y_axis = K_VECTOR{0, 1, 0};
    wp.z_axis = K_VECTOR{0, 0, 1};
    K_MATRIX to_plane, to_world;
    mat_WorkPlane_World(&wp, &to_plane, &to_world);
    expect_point(P(to_world.m[3][0], to_world.m[3][1], to_world.m[3][2]), P(1, 2, 3), "to world");
    // The axes are those of the world, so the way back is simply the negated origin. With turned
    // axes the origin would have to be turned as well.
    expect_point(P(to_plane.m[3][0], to_plane.m[3][1], to_plane.m[3][2]), P(-1, -2, -3), "to plane");

    // A turned work plane: its axes map onto the world axes and back.
    wp.x_axis = K_VECTOR{0, 1, 0};
    wp.y_axis = K_VECTOR{0, 0, 1};
    wp.z_axis = K_VECTOR{1, 0, 0};
    mat_WorkPlane_World(&wp, &to_plane, &to_world);
    // The local x unit vector goes to the origin plus x_axis: (1, 2, 3) + (0, 1, 0) = (1, 3, 3).
    expect_point(apply(to_world, P(1, 0, 0)), P(1, 3, 3), "x axis");
    // The offset from the origin is (0, 0, 1), which is y_axis, so the local point is (0, 1, 0).
    expect_point(apply(to_plane, P(1, 2, 4)), P(0, 1, 0), "back");

    // A plane carries only a point and a normal, so the function has to choose the x direction
    // itself. For a normal along Z it is the world X.
    K_PLANE pl = {P(0, 0, 5), {0, 0, 1}};
    mat_PlaneWorld(&pl, &to_plane, &to_world);
    expect_point(apply(to_world, P(1, 0, 0)), P(1, 0, 5), "plane x");
    expect_point(apply(to_plane, P(3, 4, 5)), P(3, 4, 0), "plane back");
}

TEST_F(Matrix, VectorsAndRadii)
{
    K_MATRIX m, s, r;
    K_POINT d = P(5, -5, 1);
    mat_translate(&m, &d);
    mat_scale(&s, 3);
    mat_mul(&m, &s, &m);
    K_VECTOR v = {3, 0, 0}, out;
    mat_transform_vector(&v, &m, &out);
    // The vector went in with length 3 through a scale of 3 and comes out with length 1: only the
    // direction is returned.
    expect_point(P(out.x, out.y, out.z), P(1, 0, 0), "unit, translation cancels");
    mat_rotate(&r, PI / 2, 'Z');
    mat_transform_vector(&v, &r, &out);
    expect_point(P(out.x, out.y, out.z), P(0, 1, 0), "turned");
    K_MATRIX zero;
    // This matrix leaves no direction, and the result must be a zero vector, not a division by a
    // zero length.
    mat_zero(&zero);
    mat_transform_vector(&v, &zero, &out);
    expect_point(P(out.x, out.y, out.z), P(0, 0, 0), "collapsed");

    K_VECTOR x = {1, 0, 0};
    double len = 0;
    // The radius is measured along the given direction, and the translation in m adds nothing: 2 *
    // 3 = 6.
    mat_transform_radius(2, &m, &x, &len);
    EXPECT_NEAR(len, 6, 1e-12);
    K_MATRIX nu;
    mat_nuscale(&nu, 1, 4, 1);
    K_VECTOR y = {0, 1, 0};
    // Under an uneven scale the answer depends on the direction: 2 * 4 = 8 along y, but 2 * 1 = 2
    // along x.
    mat_transform_radius(2, &nu, &y, &len);
    EXPECT_NEAR(len, 8, 1e-12);
    mat_transform_radius(2, &nu, &x, &len);
    EXPECT_NEAR(len, 2, 1e-12);
}

}  // namespace
