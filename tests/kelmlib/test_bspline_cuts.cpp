// Spline cuts where the knots are not the plain clamped kind: an unclamped
// spline that keeps its knots, cut at the start of its curve t(order); two
// knots equal within the linear tolerance; a new knot just below a knot of
// full multiplicity; the Frenet frame of a straight spline.  The pieces are
// compared with the spline they came from at many parameters.
#include "bspline_fixture.h"

#include "vectors.h"

namespace {

// An unclamped spline of the given order over knots 0, 1, ..., keeping its
// knots; its curve runs from t(order) to t(k + 1 - order).
void unclamped(Spline &s, short order)
{
    std::vector<K_POINT> cp;
    std::vector<double> kn;
    const int n = order + 3;
    for (int i = 0; i < n; i++) cp.push_back(P3(i, (i % 2) ? 2.0 : -1.0, 0.5 * i * i));
    for (int i = 0; i < n + order; i++) kn.push_back(i);
    fill(s, order, BSP_OPEN_START | BSP_OPEN_END | BSP_KEEP_KNOTS, cp, kn);
}

// The largest distance between piece(t) and whole(t) for t spread over
// the inside of [t0, t1] (a piece is evaluated a knot tolerance inside its
// ends).
double gap_over(Spline &piece, Spline &whole, double t0, double t1, int samples = 97)
{
    double worst = 0;
    for (int i = 0; i < samples; i++) {
        double t = t0 + (t1 - t0) * (i + 0.5) / samples;
        double d = dist(at(piece, t), at(whole, t));
        if (d > worst) worst = d;
    }
    return worst;
}

// Length of the curve over [t0, t1] by a fine polygon.
double polygon_length(Spline &s, double t0, double t1, int steps = 20000)
{
    double sum = 0;
    K_POINT prev = at(s, t0);
    for (int i = 1; i <= steps; i++) {
        K_POINT p = at(s, t0 + (t1 - t0) * i / steps);
        sum += dist(prev, p);
        prev = p;
    }
    return sum;
}

TEST_F(SplineTest, CutsAtTheCurveStartOfAnUnclampedSpline)
{
    for (short order = 2; order <= 6; order++) {
        SCOPED_TRACE(order);
        Spline s, b, span;
        unclamped(s, order);
        const std::vector<double> kn = knots_of(s);
        const double start = kn[order - 1], end = kn[kn.size() - order];

        ASSERT_EQ(s.split(start, NULL, &b), 1);
        EXPECT_EQ(knots_of(b).front(), start);
        EXPECT_LT(gap_over(b, s, start, end), 1e-12);

        ASSERT_EQ(s.extract((short)1, &span), 1);
        double lo, hi;
        range_of(span, &lo, &hi);
        EXPECT_EQ(lo, start);
        EXPECT_EQ(hi, kn[order]);
        EXPECT_LT(gap_over(span, s, lo, hi), 1e-12);

        double len = s.length(NULL, NULL);
        EXPECT_NEAR(len, polygon_length(s, start, end), 1e-4 * len);
    }
}

// split takes a knot within the linear tolerance of t for t itself; the
// piece extraction must count the same knots as equal.
TEST_F(SplineTest, SplitAtKnotsEqualWithinTheLinearTolerance)
{
    Spline s, a, b;
    // Keeping its knots, the pieces are not normalised: compare at the same t.
    fill(s, 4, BSP_KEEP_KNOTS,
         {P3(0, 0), P3(1, 3), P3(2, -1), P3(3, 2), P3(4, 0), P3(5, 1), P3(6, 0)},
         {0, 0, 0, 0, 0.3, 0.5, 0.5000004, 1, 1, 1, 1});
    Spline before(s);
    for (double t : {0.5, 0.5000004, 0.5000002}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(s.split(t, &a, &b), 1);
        EXPECT_TRUE(same_spline(s, before));
        double alo, ahi, blo, bhi;
        range_of(a, &alo, &ahi);
        range_of(b, &blo, &bhi);
        EXPECT_EQ(alo, 0.0);
        EXPECT_EQ(bhi, 1.0);
        EXPECT_LT(fabs(ahi - 0.5), 1e-6);
        EXPECT_LT(fabs(blo - 0.5), 1e-6);
        // The cut is the run of knots 0.5, 0.5, 0.5, 0.5000004: the first
        // piece follows the spline up to 0.5, the second from 0.5000004.
        EXPECT_LT(gap_over(a, s, 0.0, 0.5), 1e-12);
        EXPECT_LT(gap_over(b, s, 0.5000004, 1.0), 1e-12);
        EXPECT_LT(dist(at(a, 0.5), at(s, 0.5)), 1e-7);
        EXPECT_LT(dist(at(b, 0.5000004), at(s, 0.5000004)), 1e-7);
        // What lies between is the spline's own span [0.5, 0.5000004],
        // shorter than the linear tolerance in parameter (3.8e-6 in space).
        EXPECT_LT(dist(at(a, ahi), at(b, blo)), 1e-5);
    }
}

// A new knot just below a knot of full multiplicity is a knot of its own;
// one just above it takes the old value, so the vector never decreases.
TEST_F(SplineTest, InsertionBesideAFullMultiplicityKnot)
{
    for (double d : {-5e-7, 5e-7}) {
        SCOPED_TRACE(d);
        Spline s;
        fill(s, 3, 0, {P3(0, 0), P3(1, 2), P3(2, 0), P3(3, 2), P3(4, 0), P3(5, 2)},
             {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1});
        Spline before(s);
        KLST add;
        KLST_init(&add, sizeof(double), 1);
        double v = 0.5 + d;
        KLST_put(&add, 1, &v);
        short r = s.insert_knots(&add);
        KLST_free(&add);
        std::vector<double> kn = knots_of(s);
        for (size_t i = 1; i < kn.size(); i++) EXPECT_LE(kn[i - 1], kn[i]) << i;
        if (d < 0) {
            ASSERT_EQ(r, 1);
            EXPECT_EQ(kn, (std::vector<double>{0, 0, 0, 0.5 + d, 0.5, 0.5, 0.5, 1, 1, 1}));
            EXPECT_LT(gap_over(s, before, 0, 1), 1e-12);
        }
    }
}

// A straight spline has no normal and no binormal: rounding noise of its
// tangents must not be normalised into an arbitrary frame.
TEST_F(SplineTest, FrenetFrameOfAStraightSpline)
{
    Spline s;
    fill(s, 4, 0, {P3(0.1, 0.2, 0.3), P3(1.3, 2.9, 0.7), P3(2.2, 5.3, 1.1), P3(3.7, 8.9, 1.5)},
         {0, 0, 0, 0, 1, 1, 1, 1});
    // Make the control points exactly collinear in floating point terms
    // only up to rounding: points on the line through p0 with direction d.
    const K_POINT p0 = P3(0.1, 0.2, 0.3);
    const K_VECTOR dir = {1.1, 2.3, 0.37};
    for (int i = 0; i < 4; i++) {
        double u = (i * i + 1.3 * i) / 3.0;
        K_POINT q = P3(p0.x + u * dir.x, p0.y + u * dir.y, p0.z + u * dir.z);
        KLST_put(&s.cpts, i + 1, &q);
    }
    for (double t : {0.0, 0.137, 0.5, 0.77, 1.0}) {
        SCOPED_TRACE(t);
        K_FRENET_FRAME f;
        ASSERT_EQ(s.frenet_frame(t, &f), 1);
        double m = sqrt(adotb(&dir, &dir));
        EXPECT_NEAR(f.tangent.x, dir.x / m, 1e-12);
        EXPECT_NEAR(f.tangent.y, dir.y / m, 1e-12);
        EXPECT_NEAR(f.tangent.z, dir.z / m, 1e-12);
        EXPECT_EQ(f.normal.x, 0.0);
        EXPECT_EQ(f.normal.y, 0.0);
        EXPECT_EQ(f.normal.z, 0.0);
        EXPECT_EQ(f.binormal.x, 0.0);
        EXPECT_EQ(f.binormal.y, 0.0);
        EXPECT_EQ(f.binormal.z, 0.0);
    }
}

} // namespace
