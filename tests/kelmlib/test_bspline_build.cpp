// Spline construction and comparison: the interpolating cubic against
// scipy.interpolate.make_interp_spline (control points computed once with
// scipy 1.10 on the same chord-length parameters and stored here), its end
// conditions and refusals; hyperbola and parabola arcs on their conics at
// 200 parameters, also in a moved and turned work plane; identity in both
// directions, equalisation keeping both curves, the rational switch, the
// feet of points on a spline, the splines of element records and the
// tangent extension of a cubic (position and tangent continuous at the
// join, the old curve kept).
#include <math.h>

#include <algorithm>
#include <vector>

#include "bspline_fixture.h"
#include "kmem.h"
#include "list.h"
#include "v_elem.h"
#include "vectors.h"

// Passes both point pointers and the output list unchanged to start_end_on_spline. The struct
// stands outside the unnamed namespace, so it is a single global name. FeetOfEndPointsOnASpline
// reaches the method only through it, and may pass NULL for b.
struct SplineAccess {
    static void ends_on(Spline &s, K_POINT *a, K_POINT *b, KLST *out) { s.start_end_on_spline(a, b, out); }
};

namespace {

// Builds the KLST that the spline call wants from a plain vector and hands back the call's own
// result, so a caller can assert success (1) as well as refusal (0). bp comes by value because the
// call takes its address. The default has 3 as its first value and gives a cubic, order 4.
short interpolate(Spline &s, const std::vector<K_POINT> &pts, K_VECTOR *t0 = NULL, K_VECTOR *t1 = NULL,
                  BS_PARAMS bp = {3, 0, 0, 0, 0, 0, 0})
{
    KLST l;
    point_list(&l, pts);
    short r = s.create_spline_by_interpolation(&l, &bp, t0, t1);
    // Freed on success and on refusal alike. Callers compare k_allocated_memory before and after,
    // and a list left here would be counted as memory the interpolation had kept.
    KLST_free(&l);
    return r;
}

void expect_points(const std::vector<K_POINT> &got, const std::vector<K_POINT> &want, double tol,
                   const char *what)
{
    // The sizes must agree before the loop, which indexes want by the size of got. A fatal
    // assertion leaves only this helper, so the calling test goes on after it.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) EXPECT_LT(dist(got[i], want[i]), tol) << what << " " << i;
}

const std::vector<K_POINT> kSix = {P3(0, 0, 0), P3(1, 2, 0.5), P3(3, 3, 1),
                                   P3(4, 1, 0), P3(6, 0, -1),  P3(7, 2, 0)};

// n points give n + 2 control points and n + 6 knots, the two additional unknowns being settled by
// one condition at each end: 3 points give 5 and 9, 6 points give 8 and 12. In the three-point
// case the curve at the middle knot is 0.5/4 + 1.5/2 + 0.5/4 = 1, the y of the middle point.
TEST_F(SplineTest, InterpolationMatchesScipy)
{
    // Derivatives by the curve parameter, not directions, so their length counts. The second
    // control point is the first point plus t0 times a third of the first knot span: 0.96022 / 3 =
    // 0.32007 gives (0.32007, -0.64015, 0.16004), as in the table.
    K_VECTOR t0 = {1, -2, 0.5}, t1 = {0, 3, 1};
    struct Case {
        const char *what;
        std::vector<K_POINT> pts;
        // NULL at an end asks for the natural condition there, a second derivative of zero.
        K_VECTOR *t0, *t1;
        std::vector<double> knots;
        std::vector<K_POINT> cpts;
    } cases[] = {
        {"three points, equal chords",
         {P3(0, 0), P3(1, 1), P3(2, 0)},
         NULL,
         NULL,
         {0, 0, 0, 0, 1, 2, 2, 2, 2},
         {P3(0, 0), P3(1.0 / 3, 0.5), P3(1, 1.5), P3(5.0 / 3, 0.5), P3(2, 0)}},
        {"six points, natural ends",
         kSix,
         NULL,
         NULL,
         {0, 0, 0, 0, 0.9602209455276871, 1.9204418910553742, 2.946961260703583, 3.973480630351791, 5, 5,
          5, 5},
         {P3(0, 0, -3.412175224704367e-17), P3(0.21238353813927136, 0.68794103868135148, 0.13635192128332815),
          P3(0.63715061441781407, 2.0638231160440546, 0.40905576384998454),
          P3(3.5161674050273688, 3.7833930726193064, 1.3857498422798524),
          P3(3.5290978918617149, 0.70637484622513358, 0.02246797878855292),
          P3(6.3677255270345734, -0.67659371155628278, -1.5056169946971381),
          P3(6.7892418423448584, 1.1078020961479056, -0.50187233156571276), P3(7, 2, 0)}},
        {"six points, end tangents",
         kSix,
         &t0,
         &t1,
         {0, 0, 0, 0, 0.9602209455276871, 1.9204418910553742, 2.946961260703583, 3.973480630351791, 5, 5,
          5, 5},
         {P3(0, 0, 0), P3(0.32007364850922909, -0.64014729701845818, 0.16003682425461455),
          P3(0.5891216785718888, 2.6774640347679131, 0.39947306814644939),
          P3(3.5239900193224241, 3.6100780426499552, 1.3839367164778478),
          P3(3.5513957993124468, 0.73875643462828644, 0.041506478057990792),
          P3(6.2710297716250158, -0.6282792514731349, -1.5794990837811103),
          P3(7, 0.97348063035179122, -0.34217312321606963), P3(7, 2, 0)}},
    };
    for (const Case &c : cases) {
        Spline s;
        // A value the call has to overwrite: the check for error 0 further down would prove
        // nothing if the field had been 0 from the start.
        s.error = 77;
        ASSERT_EQ(interpolate(s, c.pts, c.t0, c.t1), 1) << c.what;
        EXPECT_EQ(s.order, 4) << c.what;
        EXPECT_EQ(s.flags, 0) << c.what;
        EXPECT_EQ(s.error, 0) << c.what;
        // Knot i + 3 is the parameter of point i, because the first knot value stands four times.
        // With six points k[3] = 0 belongs to point 0, k[4] = 0.96022 to point 1 and k[8] = 5 to
        // point 5.
        std::vector<double> k = knots_of(s);
        ASSERT_EQ(k.size(), c.knots.size()) << c.what;
        for (size_t i = 0; i < k.size(); i++) EXPECT_NEAR(k[i], c.knots[i], 1e-14) << c.what << " knot " << i;
        EXPECT_EQ(k.back(), (double)(c.pts.size() - 1)) << "the range ends exactly at n";
        expect_points(cpts_of(s), c.cpts, 1e-12, c.what);

        // The curve passes through every point at its parameter (the end
        // within the knot tolerance times the speed).
        for (size_t i = 0; i + 1 < c.pts.size(); i++) EXPECT_LT(dist(at(s, k[i + 3]), c.pts[i]), 1e-12) << c.what;
        EXPECT_LT(dist(at(s, k.back()), c.pts.back()), 1e-7) << c.what;

        // The end conditions: the given derivative, or none of second order.
        K_POINT p;
        K_VECTOR d1, d2;
        double ends[2] = {0.0, k.back()};
        K_VECTOR *tan[2] = {c.t0, c.t1};
        // Each end is judged by its own condition: the first derivative where a tangent was given,
        // otherwise the length of the second derivative.
        for (int e = 0; e < 2; e++) {
            ASSERT_EQ(s.point_derivatives(ends[e], &p, &d1, &d2), 1);
            if (tan[e]) {
                EXPECT_NEAR(d1.x, tan[e]->x, 1e-7) << c.what;
                EXPECT_NEAR(d1.y, tan[e]->y, 1e-7) << c.what;
                EXPECT_NEAR(d1.z, tan[e]->z, 1e-7) << c.what;
            } else {
                EXPECT_LT(sqrt(d2.x * d2.x + d2.y * d2.y + d2.z * d2.z), 1e-7) << c.what;
            }
        }
    }
}

// 400 fit points: a system too large for one dense matrix.  Control points
// against scipy's make_interp_spline on the same knots (golden values made
// once), the curve through every point, the working memory returned.
TEST_F(SplineTest, InterpolationOfManyPointsMatchesScipy)
{
    // The sine term shifts x by at most 0.03 either way, so x grows by at least 0.04 from point to
    // point. No point comes close enough to its neighbour to be dropped, and the count of 402
    // control points below is certain.
    std::vector<K_POINT> pts;
    for (int i = 0; i < 400; i++)
        pts.push_back(P3(0.1 * i + 0.03 * sin(1.7 * i), 2 * sin(0.05 * i), 0.3 * cos(0.013 * i)));
    K_VECTOR t0 = {1, -2, 0.5}, t1 = {0, 3, 1};
    // One control point picked out of the 402. The picks are three at each end, where the end
    // conditions act, and number 200 in the middle. That one has the same value in both cases,
    // since the effect of an end condition has died away so far inside.
    struct Want {
        size_t index;
        K_POINT p;
    };
    struct Case {
        const char *what;
        K_VECTOR *t0, *t1;
        std::vector<Want> cpts;
    } cases[] = {
        {"natural ends",
         NULL,
         NULL,
         {{0, P3(0.0, 0.0, 0.3000000000000001)},
          {1, P3(0.047841142350083334, 0.029272572316795722, 0.29999825397495866)},
          {2, P3(0.13006785771760615, 0.07958465421389944, 0.2999952530034716)},
          {200, P3(19.882625925835214, -1.0182136405045934, -0.25539776118023205)},
          {399, P3(39.78068471871524, 1.7534523400250404, 0.13482270916587386)},
          {400, P3(39.8489648930231, 1.7715306972389495, 0.13622331799230133)},
          {401, P3(39.89159369109546, 1.7828174088937438, 0.13709774854912665)}}},
        {"end tangents",
         &t0,
         &t1,
         {{0, P3(0.0, 0.0, 0.3)},
          {1, P3(0.4428818207636261, -0.8857636415272522, 0.5214409103818131)},
          {2, P3(0.0007055193719738048, 0.37922778152213293, 0.2274803414827114)},
          {200, P3(19.882625925835214, -1.0182136405045934, -0.25539776118023205)},
          {399, P3(39.76924101137468, 2.0297102952664607, 0.22768392638480595)},
          {400, P3(39.891593691095466, 0.7424459575269168, -0.20969273523981596)},
          {401, P3(39.89159369109543, 1.7828174088944184, 0.13709774854935347)}}},
    };
    for (const Case &c : cases) {
        Spline s;
        // Taken while s is still empty, so the balance at the end of the loop covers both the
        // working arrays and the arrays of the spline.
        unsigned long mem = k_allocated_memory();
        ASSERT_EQ(interpolate(s, pts, c.t0, c.t1), 1) << c.what;
        std::vector<K_POINT> cp = cpts_of(s);
        ASSERT_EQ(cp.size(), 402u) << c.what;
        for (const Want &w : c.cpts) EXPECT_LT(dist(cp[w.index], w.p), 1e-11) << c.what << " " << w.index;
        std::vector<double> k = knots_of(s);
        // This is the parameter of point 197. It is close to 197 because the chords are nearly,
        // but not quite, of one length.
        EXPECT_NEAR(k[200], 197.74699636011104, 1e-11) << c.what;
        // Collects the largest distance over the points, so a bad curve gives one failure instead
        // of hundreds.
        double worst = 0.0;
        for (size_t i = 0; i + 1 < pts.size(); i++) worst = fmax(worst, dist(at(s, k[i + 3]), pts[i]));
        EXPECT_LT(worst, 1e-11) << c.what;
        // Assigning an empty spline makes s give up its arrays. Any difference from mem is then
        // memory that the interpolation itself did not return.
        s = Spline();
        EXPECT_EQ(k_allocated_memory(), mem) << c.what;
    }
}

// Points closer than the linear tolerance to the one before are dropped
// before the parameters are taken: the result is the spline without them.
// The list overload gives the same spline as the KLST one.
TEST_F(SplineTest, InterpolationDropsRepeatedPoints)
{
    Spline plain, doubled, listed;
    ASSERT_EQ(interpolate(plain, kSix), 1);
    // The insert at index 2 comes first, while indices still match kSix: it puts a near copy 4e-7
    // away right behind point 1. Exact copies of the first and last points follow, nine points in
    // all. In each pair the earlier point is the one kept, so the near copy must leave no trace in
    // the result.
    std::vector<K_POINT> with = kSix;
    with.insert(with.begin() + 2, P3(1, 2 + 4e-7, 0.5));
    with.insert(with.begin(), P3(0, 0, 0));
    with.push_back(P3(7, 2, 0));
    ASSERT_EQ(interpolate(doubled, with), 1);
    EXPECT_TRUE(same_spline(plain, doubled));

    List<K_POINT> l;
    for (const K_POINT &p : with) l.append(p);
    BS_PARAMS bp = {3, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(listed.create_spline_by_interpolation(&l, &bp, NULL, NULL), 1);
    EXPECT_TRUE(same_spline(plain, listed));
}

// The table shows which fields of BS_PARAMS matter here: the first is the degree, the second asks
// for a periodic and the fourth for a rational spline. The case of one distinct point has three
// entries at most 1e-7 apart, which shrink to one and are refused like a single point.
TEST_F(SplineTest, InterpolationRefusalsLeaveTheSpline)
{
    struct Case {
        const char *what;
        std::vector<K_POINT> pts;
        BS_PARAMS bp;
    } cases[] = {
        {"rational", kSix, {3, 0, 0, 1, 0, 0, 0}},
        {"periodic", kSix, {3, 1, 0, 0, 0, 0, 0}},
        {"quadratic", kSix, {2, 0, 0, 0, 0, 0, 0}},
        {"one distinct point", {P3(1, 1, 1), P3(1, 1, 1 + 1e-7), P3(1, 1, 1)}, {3, 0, 0, 0, 0, 0, 0}},
        {"one point", {P3(1, 1, 1)}, {3, 0, 0, 0, 0, 0, 0}},
        {"no point", {}, {3, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Spline s, before;
        // The spline starts with real content, periodic or not as created, so a refusal that had
        // already cleared or replaced something would show in the comparison.
        ASSERT_EQ(create(s, {P3(0, 0), P3(1, 1), P3(2, 0)}, 2, 0, 1, 1), 1);
        // Set before the copy is taken, so both carry 42 and the refusal has no error value of its
        // own to hide behind.
        s.error = 42;
        before = s;
        // Measured after the copy into before, which holds memory of its own.
        unsigned long mem = k_allocated_memory();
        EXPECT_EQ(interpolate(s, c.pts, NULL, NULL, c.bp), 0) << c.what;
        EXPECT_TRUE(same_spline(s, before)) << c.what;
        EXPECT_EQ(k_allocated_memory(), mem) << c.what << ": working arrays freed";
    }
}

// x^2/a^2 - y^2/b^2 = 1 and y^2 = 4 f x in the plane of the curve, at 200
// parameters, for the plain frame and for a work plane that is moved,
// tilted and turned.
TEST_F(SplineTest, ConicsLieOnTheirCurves)
{
    K_WORKPLANE flat;
    // Zeroing first leaves the origin at 0 and all off-axis components at 0; the next line then
    // sets the three diagonal ones, which makes the plane the world frame.
    memset(&flat, 0, sizeof flat);
    flat.x_axis.x = flat.y_axis.y = flat.z_axis.z = 1.0;
    // A turn by 0.7 about the x axis, with the three axes still perpendicular and of unit length.
    // The origin is moved as well although the centre below is a world point: a curve that had the
    // origin added to it would miss its conic by that offset.
    K_WORKPLANE tilted = flat;
    double c = cos(0.7), s7 = sin(0.7);
    tilted.origin = P3(10, -3, 2);
    tilted.x_axis = {1, 0, 0};
    tilted.y_axis = {0, c, s7};
    tilted.z_axis = {0, -s7, c};
    struct Case {
        const char *what;
        K_WORKPLANE *wp;
        K_POINT at;
        double angle;
        int kind;   // 0 hyperbola, 1 parabola
        // For a hyperbola a and b are the half axes. For a parabola a is the focal distance f and
        // b is not used. x_end is the coordinate along the curve's own axis at which both ends
        // lie.
        double a, b, x_end;
    } cases[] = {
        {"unit hyperbola", &flat, P3(0, 0), 0.0, 0, 1, 1, cosh(1.0)},
        {"wide hyperbola", &tilted, P3(1, 2, 3), 0.9, 0, 2, 0.5, 7},
        {"narrow hyperbola", &flat, P3(-4, 1), -2.0, 0, 0.3, 3, 0.31},
        {"parabola", &flat, P3(0, 0), 0.0, 1, 1, 0, 1},
        {"long parabola", &tilted, P3(-1, 5, 0), 2.5, 1, 0.25, 0, 40},
    };
    for (const Case &k : cases) {
        Spline sp;
        short r = k.kind == 0 ? sp.create_hyperbola(k.wp, (K_POINT *)&k.at, k.a, k.b, k.x_end, k.angle)
                              : sp.create_parabola(k.wp, (K_POINT *)&k.at, k.a, k.x_end, k.angle);
        ASSERT_EQ(r, 1) << k.what;
        EXPECT_EQ(sp.order, 4);
        // A parabola is a polynomial curve and needs no weights; a hyperbola arc can be exact only
        // as a rational spline.
        EXPECT_EQ((sp.flags & BSP_RATIONAL) != 0, k.kind == 0) << k.what;
        // Plane coordinates of a world point: subtract the centre (a world
        // point, the new origin), project onto the turned axes.
        K_VECTOR X = k.wp->x_axis, Y = k.wp->y_axis, Z = k.wp->z_axis;
        double ca = cos(k.angle), sa = sin(k.angle);
        // The in-plane axes turned by the angle. Both stay unit vectors, so the dot products below
        // give true lengths along and across the axis of the conic.
        K_VECTOR x = {ca * X.x + sa * Y.x, ca * X.y + sa * Y.y, ca * X.z + sa * Y.z};
        K_VECTOR y = {-sa * X.x + ca * Y.x, -sa * X.y + ca * Y.y, -sa * X.z + ca * Y.z};
        K_POINT o = k.at;
        double lo, hi, worst = 0.0, scale = k.x_end * k.x_end;
        range_of(sp, &lo, &hi);
        for (int i = 0; i <= 200; i++) {
            K_POINT p = at(sp, lo + (hi - lo) * i / 200.0);
            K_VECTOR v = {p.x - o.x, p.y - o.y, p.z - o.z};
            double u = v.x * x.x + v.y * x.y + v.z * x.z, w = v.x * y.x + v.y * y.y + v.z * y.z;
            double off = v.x * Z.x + v.y * Z.y + v.z * Z.z;
            double e = k.kind == 0 ? u * u / (k.a * k.a) - w * w / (k.b * k.b) - 1.0 : w * w - 4 * k.a * u;
            // The residual is divided by the largest term of its equation, so one tolerance serves
            // small and large arcs. The long parabola has 4 * 0.25 * 40 = 40, the square of its
            // height at the ends, and may be off by 4e-11. The distance from the plane stays
            // absolute.
            worst = fmax(worst, fmax(fabs(e) / (k.kind == 0 ? scale / (k.a * k.a) : 4 * k.a * k.x_end), fabs(off)));
            // Step 100 is the middle of the range. The arc is symmetric about its axis, so the
            // vertex has to be there: u = a for the hyperbola and u = 0 for the parabola.
            if (i == 100) {
                EXPECT_NEAR(u, k.kind == 0 ? k.a : 0.0, 1e-12) << k.what << ": middle at the vertex";
                EXPECT_NEAR(w, 0.0, 1e-12) << k.what;
            }
            // Fixes the direction of travel as well as the end: the curve starts on the side of
            // positive w and runs down through the vertex.
            if (i == 0) {
                EXPECT_NEAR(u, k.x_end, 1e-12) << k.what;
                EXPECT_GT(w, 0.0) << k.what;
            }
        }
        EXPECT_LT(worst, 1e-12) << k.what;
    }
}

// For y^2 = 4x the tangents at (1, 2) and (1, -2) meet at (-1, 0), the middle control point of the
// quadratic form. Raised to a cubic, the inner point is ((1, 2) + 2 * (-1, 0)) / 3 = (-1/3, 2/3),
// with its mirror image below the axis.
TEST_F(SplineTest, ConicControlPoints)
{
    K_WORKPLANE flat;
    memset(&flat, 0, sizeof flat);
    flat.x_axis.x = flat.y_axis.y = flat.z_axis.z = 1.0;
    K_POINT o = P3(0, 0);
    Spline par, hyp;
    ASSERT_EQ(par.create_parabola(&flat, &o, 1, 1, 0), 1);
    expect_points(cpts_of(par), {P3(1, 2), P3(-1.0 / 3, 2.0 / 3), P3(-1.0 / 3, -2.0 / 3), P3(1, -2)}, 1e-15,
                  "parabola");
    // With a = b = 1 and x_end = cosh 1 the ends lie at a height of sinh 1, because cosh^2 -
    // sinh^2 = 1.
    ASSERT_EQ(hyp.create_hyperbola(&flat, &o, 1, 1, cosh(1.0), 0), 1);
    std::vector<K_POINT> cp = cpts_of(hyp);
    ASSERT_EQ(cp.size(), 4u);
    EXPECT_LT(dist(cp[0], P3(cosh(1.0), sinh(1.0))), 1e-15);
    EXPECT_LT(dist(cp[3], P3(cosh(1.0), -sinh(1.0))), 1e-15);
    std::vector<double> w = weights_of(hyp);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[3], 1.0);
    // Equal by the symmetry of the arc. The quadratic form has weights 1, cosh 1, 1, and raising
    // it to a cubic gives (1 + 2 * 1.543) / 3 = 1.362 for both inner ones.
    EXPECT_EQ(w[1], w[2]);
    EXPECT_GT(w[1], 1.0) << "a hyperbola's apex weighs more than its ends";
}

// A hyperbola needs x_end beyond a by more than the tolerance: with a = 2 and x_end = 1 the height
// squared would be 1/4 - 1, which is negative. At x_end = a the arc shrinks to its vertex. The NaN
// case has its own row because NaN compares false with every number, so a plain "too small" test
// does not catch it.
TEST_F(SplineTest, DegenerateConicsAreRefused)
{
    K_WORKPLANE flat;
    memset(&flat, 0, sizeof flat);
    flat.x_axis.x = flat.y_axis.y = flat.z_axis.z = 1.0;
    K_POINT o = P3(0, 0);
    struct Case {
        const char *what;
        int kind;
        double a, b, x_end;
    } cases[] = {
        {"x_end at a", 0, 1, 1, 1},
        {"x_end within the tolerance of a", 0, 1, 1, 1 + 1e-7},
        {"x_end inside", 0, 2, 1, 1},
        {"a zero", 0, 0, 1, 3},
        {"b zero", 0, 1, 0, 3},
        {"a NaN", 0, NAN, 1, 3},
        {"focal zero", 1, 0, 0, 1},
        {"focal negative", 1, -1, 0, 1},
        {"x_end zero", 1, 1, 0, 0},
        {"x_end negative", 1, 1, 0, -2},
        {"x_end infinite", 1, 1, 0, INFINITY},
    };
    for (const Case &c : cases) {
        Spline s, before;
        ASSERT_EQ(create(s, {P3(0, 0), P3(1, 1), P3(2, 0)}, 2, 0, 1, 0), 1);
        before = s;
        short r = c.kind == 0 ? s.create_hyperbola(&flat, &o, c.a, c.b, c.x_end, 0)
                              : s.create_parabola(&flat, &o, c.a, c.x_end, 0);
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_TRUE(same_spline(s, before)) << c.what;
    }
}

// A rational cubic with an inner knot, the base of the comparisons.
void sample(Spline &s)
{
    // Five control points at order 4 need the nine knots given. The weights and the inner knot at
    // 0.4 are not symmetric, so a reversal that forgets to turn one of them round gives a
    // different curve.
    fill(s, 4, BSP_RATIONAL, {P3(0, 0), P3(1, 2), P3(2, -1), P3(3, 3, 1), P3(5, 0)},
         {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {1, 0.5, 2, 1, 1});
}

// identical answers 4 for the same curve in the same direction, 5 for the same curve run backwards
// and 0 for different ones. The reversed pair is asked both ways round, since the answer must not
// depend on which spline is the caller.
TEST_F(SplineTest, Identity)
{
    Spline s, same, rev, scaled, moved, other_knots, plain, imported, imported_rev;
    sample(s);
    sample(same);
    sample(rev);
    rev.reverse();
    // A common factor on all weights cancels in the quotient that defines a rational curve, so
    // three times the weights describe the same points at the same parameters.
    fill(scaled, 4, BSP_RATIONAL, cpts_of(s), knots_of(s), {3, 1.5, 6, 3, 3});
    sample(moved);
    ((K_POINT *)moved.cpts.data)[2].y += 1e-3;
    fill(other_knots, 4, BSP_RATIONAL, cpts_of(s), {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, weights_of(s));
    fill(plain, 4, 0, cpts_of(s), knots_of(s));
    // A curve with its file's range, and the same curve written the other
    // way over the same range.
    fill(imported, 4, 0, cpts_of(s), {2, 2, 2, 2, 3, 5, 5, 5, 5});
    std::vector<K_POINT> back = cpts_of(s);
    std::reverse(back.begin(), back.end());
    // Running the curve backwards sends a knot u to 2 + 5 - u, so the inner knot 3 turns into 4
    // while the range stays [2, 5]. Mirroring as 1 - u would fit only a range of [0, 1].
    fill(imported_rev, 4, 0, back, {2, 2, 2, 2, 4, 5, 5, 5, 5});
    struct Case {
        const char *what;
        Spline *a, *b;
        short want;
    } cases[] = {
        {"itself", &s, &s, 4},
        {"a copy", &s, &same, 4},
        {"reversed", &s, &rev, 5},
        {"reversed, other way", &rev, &s, 5},
        {"weights times 3", &s, &scaled, 4},
        {"a moved control point", &s, &moved, 0},
        {"other knots", &s, &other_knots, 0},
        {"rational against plain", &s, &plain, 0},
        {"file range, reversed", &imported, &imported_rev, 5},
    };
    for (const Case &c : cases) EXPECT_EQ(c.a->identical(c.b), c.want) << c.what;

    // Weights all 1 count as non-rational.
    Spline unit, unit_plain;
    // The weights here are all 2, which reduce to 1 once the common factor is taken out. The two
    // splines then match although only one carries the rational flag, while unequal weights
    // against a plain spline gave 0 above.
    fill(unit, 4, BSP_RATIONAL, cpts_of(s), knots_of(s), {2, 2, 2, 2, 2});
    fill(unit_plain, 4, 0, cpts_of(s), knots_of(s));
    EXPECT_EQ(unit.identical(&unit_plain), 4);
}

// Equalised splines have one order, rationality and knot vector, and both
// curves stay where they were (compared at 200 parameters).
TEST_F(SplineTest, EqualiseKeepsBothCurves)
{
    Spline cubic, quad, interp;
    ASSERT_EQ(create(cubic, {P3(0, 0), P3(1, 2), P3(2, -1), P3(4, 3), P3(5, 0), P3(7, 1)}, 3, 0, 0, 0), 1);
    // Order 3 with weights and an inner knot at 0.3: to meet the cubic it has to go up one degree,
    // and the cubic has to become rational and take over knots it did not have.
    fill(quad, 3, BSP_RATIONAL, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 2)}, {0, 0, 0, 0.3, 1, 1, 1},
         {1, 0.5, 2, 1});
    ASSERT_EQ(interpolate(interp, kSix), 1);   // range [0, 5]
    struct Case {
        const char *what;
        Spline *a, *b;
    } cases[] = {{"cubic and rational quadratic", &cubic, &quad}, {"created and interpolated", &cubic, &interp}};
    for (const Case &c : cases) {
        // equalise changes both splines, and cubic appears in both cases, so each case works on
        // copies and keeps a second pair as the reference for the shape.
        Spline a(*c.a), b(*c.b), a0(*c.a), b0(*c.b);
        ASSERT_EQ(a.equalise(&b), 1) << c.what;
        EXPECT_EQ(a.order, b.order) << c.what;
        EXPECT_EQ(a.order, 4) << c.what;
        EXPECT_EQ(a.flags & BSP_RATIONAL, b.flags & BSP_RATIONAL) << c.what;
        // The flag alone is not enough: a rational spline must carry one weight for each control
        // point, also after knots were inserted.
        if (a.flags & BSP_RATIONAL) {
            EXPECT_EQ(weights_of(a).size(), cpts_of(a).size()) << c.what;
            EXPECT_EQ(weights_of(b).size(), cpts_of(b).size()) << c.what;
        }
        std::vector<double> ka = knots_of(a), kb = knots_of(b);
        ASSERT_EQ(ka.size(), kb.size()) << c.what;
        for (size_t i = 0; i < ka.size(); i++) EXPECT_NEAR(ka[i], kb[i], 1e-12) << c.what;
        EXPECT_LT(max_gap(a, a0), 1e-9) << c.what;
        EXPECT_LT(max_gap(b, b0), 1e-9) << c.what;
    }

    // One periodic and one not: 1009, neither changed.
    Spline per, open;
    ASSERT_EQ(create(per, {P3(0, 0), P3(1, 0), P3(1, 1), P3(0, 1)}, 3, 1, 1, 0), 1);
    ASSERT_EQ(create(open, {P3(0, 0), P3(1, 2), P3(2, -1)}, 2, 0, 1, 0), 1);
    Spline per0(per), open0(open);
    EXPECT_EQ(open.equalise(&per), 0);
    EXPECT_EQ(open.error, BSP_ERR_EQUALISE);
    // Only the spline that was called reports the error. Its old value is put back so that the
    // comparison judges the geometry; the periodic partner is compared as it stands.
    open.error = open0.error;
    EXPECT_TRUE(same_spline(open, open0));
    EXPECT_TRUE(same_spline(per, per0));
}

// A round trip. Switching on adds a weight of 1 for each of the four control points, which leaves
// the shape alone; switching off has to clear the flag and empty the weight list, or the final
// comparison with s0 would fail.
TEST_F(SplineTest, FlipRational)
{
    Spline s, s0;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 2), P3(2, -1), P3(4, 3)}, 3, 0, 0, 0), 1);
    s0 = s;
    ASSERT_EQ(s.flip_rational(), 1);
    EXPECT_TRUE(s.flags & BSP_RATIONAL);
    EXPECT_EQ(weights_of(s), std::vector<double>(4, 1.0));
    EXPECT_LT(max_gap(s, s0), 1e-15);
    ASSERT_EQ(s.flip_rational(), 1);
    EXPECT_FALSE(s.flags & BSP_RATIONAL);
    EXPECT_EQ(s.weights.next, 0u);
    EXPECT_TRUE(same_spline(s, s0));
}

// Each refused partner fails for its own reason. lifted has the same normal but lies in the plane
// z = 2, tilted has both ends in z = 1 but its middle control point at z = 2, and straight lies in
// the plane of the first spline yet cannot define one itself.
TEST_F(SplineTest, CoplanarSplines)
{
    Spline a, b, lifted, tilted, straight;
    ASSERT_EQ(create(a, {P3(0, 0, 1), P3(1, 2, 1), P3(2, -1, 1), P3(4, 3, 1)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(b, {P3(5, 0, 1), P3(3, 1, 1), P3(0, 4, 1)}, 2, 0, 0, 0), 1);
    ASSERT_EQ(create(lifted, {P3(5, 0, 2), P3(3, 1, 2), P3(0, 4, 2)}, 2, 0, 0, 0), 1);
    ASSERT_EQ(create(tilted, {P3(0, 0, 1), P3(3, 1, 2), P3(0, 4, 1)}, 2, 0, 0, 0), 1);
    ASSERT_EQ(create(straight, {P3(0, 0, 1), P3(1, 1, 1), P3(2, 2, 1)}, 2, 0, 0, 0), 1);
    EXPECT_EQ(coplaner(&a, &b), 1);
    EXPECT_EQ(coplaner(&b, &a), 1);
    EXPECT_EQ(coplaner(&a, &lifted), 0);
    EXPECT_EQ(coplaner(&a, &tilted), 0);
    EXPECT_EQ(coplaner(&a, &straight), 0) << "a straight spline has no plane";
}

TEST_F(SplineTest, FeetOfEndPointsOnASpline)
{
    Spline s;
    sample(s);
    K_POINT on = at(s, 0.3), off = on, end = at(s, 0.0);
    off.z += 0.5;
    KLST out;
    // A zeroed KLST is a valid empty list to start from, and both calls below append to it.
    memset(&out, 0, sizeof out);
    SplineAccess::ends_on(s, &off, &on, &out);
    SplineAccess::ends_on(s, &end, NULL, &out);
    // Entries count from 1 and next is the following free index, so 3 means two entries. Three
    // points went in: the one lifted by 0.5 is not on the spline and adds nothing, the other two
    // each add their foot, in the order of the calls. The NULL is passed over.
    ASSERT_EQ(out.next, 3u);
    K_POINT f;
    ASSERT_TRUE(KLST_get(&out, 1, &f));
    EXPECT_LT(dist(f, on), 1e-9);
    ASSERT_TRUE(KLST_get(&out, 2, &f));
    EXPECT_LT(dist(f, end), 1e-9);
    KLST_free(&out);
}

// Every element kind that has a spline gives one through its defining
// points; the others give 0 and leave the spline alone.
TEST_F(SplineTest, SplinesOfElementRecords)
{
    struct Case {
        const char *what;
        short type;
        // A lambda without captures converts to this plain function pointer. It fills only the
        // member that belongs to the type; the loop has set the type before the call.
        void (*set)(K_ELEMENT &);
        std::vector<K_POINT> on;   // points the result must pass through
    } cases[] = {
        {"segment", 2, [](K_ELEMENT &e) { e.segm = {P3(0, 0), P3(3, 4)}; }, {P3(0, 0), P3(1.5, 2), P3(3, 4)}},
        {"circle", 4, [](K_ELEMENT &e) { e.circle = {P3(1, 1), 2, {0, 0, 1}}; }, {P3(3, 1), P3(1, 3), P3(-1, 1), P3(1, -1)}},
        {"arc", 5, [](K_ELEMENT &e) { e.arc = {P3(0, 0), 1, {0, 0, 1}, P3(1, 0), P3(0, 1)}; },
         {P3(1, 0), P3(sqrt(0.5), sqrt(0.5)), P3(0, 1)}},
        {"ellipse", 6, [](K_ELEMENT &e) { e.ellipse = {P3(0, 0), {1, 0, 0}, {0, 1, 0}, 3, 1}; },
         {P3(3, 0), P3(0, 1), P3(-3, 0), P3(0, -1)}},
        {"elliptical arc", 7,
         [](K_ELEMENT &e) { e.ellipticalarc = {P3(0, 0), {1, 0, 0}, {0, 1, 0}, 3, 1, P3(3, 0), P3(-3, 0)}; },
         {P3(3, 0), P3(0, 1), P3(-3, 0)}},
        {"spline", 19, [](K_ELEMENT &e) { create(e.spline, {P3(0, 0), P3(1, 2), P3(2, 0)}, 2, 0, 1, 0); },
         {P3(0, 0), P3(2, 0)}},
        {"open polyline", 20,
         [](K_ELEMENT &e) {
             // The point (1, 0) in the expected list is the middle of the first edge, so the
             // spline has to follow the straight edges and not merely touch the corners.
             List<K_POINT> l;
             l.append(P3(0, 0));
             l.append(P3(2, 0));
             l.append(P3(2, 2));
             e.polyline.create(&l, 0);
         },
         {P3(0, 0), P3(1, 0), P3(2, 0), P3(2, 2)}},
        {"closed polyline", 20,
         [](K_ELEMENT &e) {
             // The same corners with the closing flag 1. The expected point (1, 1) is the middle
             // of the edge from (2, 2) back to (0, 0), which exists only when the polyline is
             // closed.
             List<K_POINT> l;
             l.append(P3(0, 0));
             l.append(P3(2, 0));
             l.append(P3(2, 2));
             e.polyline.create(&l, 1);
         },
         {P3(0, 0), P3(2, 0), P3(2, 2), P3(1, 1)}},
    };
    for (const Case &c : cases) {
        K_ELEMENT e;
        e.type = c.type;
        c.set(e);
        Spline s;
        ASSERT_EQ(convert_E_Bsp(&e, &s), 1) << c.what;
        for (const K_POINT &q : c.on) {
            K_POINT foot;
            // Starts well above the limit, so a projection that returned 1 without storing a
            // distance would still fail.
            double d = 1;
            EXPECT_EQ(s.project_point_onto((K_POINT *)&q, &foot, &d, NULL, NULL), 1) << c.what;
            EXPECT_LT(d, 2e-6) << c.what << ": within the projection's own tolerance";
        }
        // The type is tested first because the polyline member has meaning only for type 20.
        if (c.type == 20 && e.polyline.closed) {
            K_POINT a, b;
            s.get_start_end_point(&a, &b);
            EXPECT_LT(dist(a, b), 1e-15) << "a closed polyline ends where it starts";
        }
    }
    // Kinds without a spline and conversions that fail.
    struct Refusal {
        const char *what;
        // Unlike the table above, these functions set the type themselves.
        void (*set)(K_ELEMENT &);
    } refusals[] = {
        {"point", [](K_ELEMENT &e) { e.type = 1; e.point = P3(1, 2, 3); }},
        {"empty", [](K_ELEMENT &e) { e.type = 0; }},
        {"zero-length segment", [](K_ELEMENT &e) { e.type = 2; e.segm = {P3(1, 1), P3(1, 1)}; }},
        {"one-point polyline",
         [](K_ELEMENT &e) {
             e.type = 20;
             List<K_POINT> l;
             l.append(P3(1, 1));
             e.polyline.create(&l, 0);
         }},
    };
    for (const Refusal &r : refusals) {
        K_ELEMENT e;
        r.set(e);
        Spline s, s0;
        ASSERT_EQ(create(s, {P3(0, 0), P3(1, 2), P3(2, 0)}, 2, 0, 1, 0), 1);
        s0 = s;
        EXPECT_EQ(convert_E_Bsp(&e, &s), 0) << r.what;
        // A failed conversion may leave an error code behind, so the old one is restored and the
        // rest of the spline has to be unchanged.
        s.error = s0.error;
        EXPECT_TRUE(same_spline(s, s0)) << r.what;
    }
}

// The unit tangent just before and at parameter t.
void tangents_around(Spline &s, double t, K_VECTOR *before, K_VECTOR *after)
{
    K_POINT p;
    ASSERT_EQ(s.point_derivatives(t - 1e-9, &p, before, NULL), 1);
    ASSERT_EQ(s.point_derivatives(t, &p, after, NULL), 1);
    // Only the directions are to be compared. At a triple knot the speed may jump from one piece
    // to the next although the curve has no corner.
    normalise(before);
    normalise(after);
}

TEST_F(SplineTest, ExtendContinuesTheCurve)
{
    // Both have length 1 (0.36 + 0.64 for the second), so the components can be compared directly
    // with the normalised control leg. They point away from the curve, also at the start, where
    // this is against the direction of the parameter.
    K_VECTOR down = {0, -1, 0}, back = {-0.6, 0.8, 0};
    enum Base { kOpen, kInterpolated, kClosed };
    struct Case {
        const char *what;
        Base base;
        short at_end;
        K_POINT to;
        K_VECTOR *end_tangent;
    } cases[] = {
        {"end, natural", kOpen, 1, P3(8, 1, 0.5), NULL},
        {"end, given tangent", kOpen, 1, P3(6, -2), &down},
        {"start", kOpen, 0, P3(-2, 1), NULL},
        {"start, given tangent", kOpen, 0, P3(-2, 1), &back},
        {"interpolated spline, range [0, 5]", kInterpolated, 1, P3(9, 3, 0), NULL},
        // Both ends at one point: the piece must go on at the end asked for.
        {"closed curve, start", kClosed, 0, P3(-1, -3), NULL},
        {"closed curve, end", kClosed, 1, P3(-1, -3), NULL},
    };
    for (const Case &c : cases) {
        Spline s, s0;
        if (c.base == kInterpolated)
            ASSERT_EQ(interpolate(s, kSix), 1);
        else if (c.base == kClosed)
            ASSERT_EQ(create(s, {P3(0, 0), P3(4, 0), P3(4, 3), P3(1, 4), P3(0, 0)}, 3, 0, 0, 0), 1);
        else
            ASSERT_EQ(create(s, {P3(0, 0), P3(1, 2), P3(2, -1), P3(4, 3), P3(5, 0)}, 3, 0, 0, 0), 1);
        s0 = s;
        K_POINT a0, a1;
        s0.get_start_end_point(&a0, &a1);
        // The old end at which the new piece is attached, read from the copy because extend
        // changes s.
        K_POINT join = c.at_end ? a1 : a0;
        ASSERT_EQ(s.extend(c.at_end, (K_POINT *)&c.to, c.end_tangent), 1) << c.what;

        // The new end is `to`, the old curve keeps its other end, the range
        // is [0, 1] and the join is a knot of multiplicity 3.
        K_POINT b0, b1;
        s.get_start_end_point(&b0, &b1);
        EXPECT_LT(dist(c.at_end ? b1 : b0, c.to), 1e-12) << c.what;
        EXPECT_LT(dist(c.at_end ? b0 : b1, c.at_end ? a0 : a1), 1e-12) << c.what;
        double lo, hi;
        range_of(s, &lo, &hi);
        // Compared exactly, and also for the interpolated spline that began on [0, 5]: the result
        // is always brought to [0, 1].
        EXPECT_EQ(lo, 0.0) << c.what;
        EXPECT_EQ(hi, 1.0) << c.what;
        std::vector<double> k = knots_of(s);
        double tj = -1;
        // Looks for three equal knots strictly inside. Starting at 4 skips the four copies of the
        // first value, and the bound keeps clear of the last four. With 12 knots and the join at
        // indices 5 to 7, i = 5 is the last index tried. If none is found tj stays -1 and the
        // assertion below stops the test.
        for (size_t i = 4; i + 2 < k.size() - 4; i++)
            if (k[i] == k[i + 1] && k[i + 1] == k[i + 2]) tj = k[i];
        ASSERT_GT(tj, 0.0) << c.what << ": the join is a triple knot";
        EXPECT_LT(dist(at(s, tj), join), 1e-12) << c.what;

        // Position and tangent continuous there.
        K_VECTOR before, after;
        tangents_around(s, tj, &before, &after);
        EXPECT_NEAR(before.x, after.x, 1e-6) << c.what;
        EXPECT_NEAR(before.y, after.y, 1e-6) << c.what;
        EXPECT_NEAR(before.z, after.z, 1e-6) << c.what;

        // A given tangent is the direction of the last control leg, outward.
        if (c.end_tangent) {
            std::vector<K_POINT> cp = cpts_of(s);
            size_t n = cp.size();
            // The leg runs from the inner control point to the end one, so it points outward at
            // either end: from cp[n - 2] to cp[n - 1], or from cp[1] to cp[0].
            K_POINT p = c.at_end ? cp[n - 2] : cp[1], q = c.at_end ? cp[n - 1] : cp[0];
            K_VECTOR leg = {q.x - p.x, q.y - p.y, q.z - p.z};
            normalise(&leg);
            EXPECT_NEAR(leg.x, c.end_tangent->x, 1e-12) << c.what;
            EXPECT_NEAR(leg.y, c.end_tangent->y, 1e-12) << c.what;
            EXPECT_NEAR(leg.z, c.end_tangent->z, 1e-12) << c.what;
        }

        // The old curve is still there, over its share of the range.
        double l0, h0, worst = 0.0;
        range_of(s0, &l0, &h0);
        // The old range is mapped linearly onto [0, tj] when the end was extended and onto [tj, 1]
        // when the start was. For the spline on [0, 5], u = 0.5 compares the old curve at 2.5 with
        // the new one at tj / 2. Equal points at equal shares show that the old parametrisation
        // was kept too, not just the shape.
        for (int i = 0; i < 200; i++) {
            double u = i / 200.0;
            double t = c.at_end ? u * tj : tj + u * (1.0 - tj);
            worst = fmax(worst, dist(at(s0, l0 + u * (h0 - l0)), at(s, t)));
        }
        EXPECT_LT(worst, 1e-12) << c.what;
    }
}

TEST_F(SplineTest, ExtendRefusalsLeaveTheSpline)
{
    Spline cubic, quad, per, flat_end, tiny;
    ASSERT_EQ(create(cubic, {P3(0, 0), P3(1, 2), P3(2, -1), P3(4, 3)}, 3, 0, 0, 0), 1);
    ASSERT_EQ(create(quad, {P3(0, 0), P3(1, 2), P3(2, -1)}, 2, 0, 0, 0), 1);
    ASSERT_EQ(create(per, {P3(0, 0), P3(1, 0), P3(1, 1), P3(0, 1)}, 3, 1, 1, 0), 1);
    // The last two control points at one place: no direction to go on in.
    fill(flat_end, 4, 0, {P3(0, 0), P3(1, 2), P3(3, 3), P3(3, 3)}, {0, 0, 0, 0, 1, 1, 1, 1});
    // A curve so small that the joined spline fails its check: the join's
    // error, not a success.
    fill(tiny, 4, 0, {P3(0, 0), P3(1e-5, 0), P3(2e-5, 1e-5), P3(3e-5, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    // The row with the target on the end point has it 1e-8 away, within the tolerance, so there is
    // no length to extend over. The tiny curve gets past the first checks and fails only at the
    // join, which is why its error code differs.
    struct Case {
        const char *what;
        Spline *s;
        K_POINT to;
        short error;
    } cases[] = {
        {"quadratic", &quad, P3(5, 5), BSP_ERR_EXTEND},
        {"periodic", &per, P3(5, 5), BSP_ERR_EXTEND},
        {"to on the end point", &cubic, P3(4, 3 + 1e-8), BSP_ERR_EXTEND},
        {"no tangent at the end", &flat_end, P3(5, 5), BSP_ERR_EXTEND},
        {"join fails", &tiny, P3(4e-5, 0), BSP_ERR_INCONSISTENT},
    };
    for (const Case &c : cases) {
        // Taken afresh for each row, just before the call. A refused extend does write the error
        // field, so that is checked on its own and then set back before the full comparison.
        Spline before(*c.s);
        EXPECT_EQ(c.s->extend(1, (K_POINT *)&c.to, NULL), 0) << c.what;
        EXPECT_EQ(c.s->error, c.error) << c.what;
        c.s->error = before.error;
        EXPECT_TRUE(same_spline(*c.s, before)) << c.what;
    }
}

}  // namespace
