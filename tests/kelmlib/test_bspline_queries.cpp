// test_bspline_queries.cpp: the spline's copies, reversal, geometric
// queries (ends, characteristic points, plane, position-continuous knots),
// the nearest point, chords and lengths, and the transforms.  Lengths and
// feet are checked against closed forms and dense sampling.
#include "bspline_fixture.h"

#include <vector>

#include "list.h"
#include "matrix.h"

namespace {

void wavy(Spline &s)
{
    fill(s, 4, 0,
         {P3(0, 0, 0), P3(1, 2, 0.5), P3(2, -1, 1), P3(3, 3, 0), P3(4, 0, -1), P3(5, 2, 2), P3(6, 1, 0)},
         {0, 0, 0, 0, 0.2, 0.5, 0.55, 1, 1, 1, 1});
}

// The unit circle from (1, 0) as two rational half circles.
void circle(Spline &s)
{
    const double w = 1.0 / 3;
    fill(s, 4, BSP_RATIONAL,
         {P3(1, 0), P3(1, 2), P3(-1, 2), P3(-1, 0), P3(-1, -2), P3(1, -2), P3(1, 0)},
         {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}, {1, w, w, 1, w, w, 1});
}

// ------------------------------------------------------------ copies

TEST_F(SplineTest, CopiesAreDeep)
{
    Spline s;
    circle(s);
    Spline c(s);
    EXPECT_TRUE(same_spline(c, s));
    ((K_POINT *)c.cpts.data)[0].x = 9;
    EXPECT_EQ(((K_POINT *)s.cpts.data)[0].x, 1.0);
    Spline a;
    wavy(a);
    a = s;
    EXPECT_TRUE(same_spline(a, s));
    a = a;
    EXPECT_TRUE(same_spline(a, s));
}

TEST_F(SplineTest, AssigningAnEmptySplineEmptiesTheTarget)
{
    // The old curve must not survive as stale data.
    Spline target, empty;
    circle(target);
    empty.order = 4;
    empty.flags = BSP_UNIFORM;
    target = empty;
    EXPECT_EQ(target.cpts.next, 0u);
    EXPECT_EQ(target.knots.next, 0u);
    EXPECT_EQ(target.weights.next, 0u);
    EXPECT_EQ(target.flags, BSP_UNIFORM);
    K_POINT a, b;
    EXPECT_EQ(target.get_start_end_point(&a, &b), 0);
    // Assigning a non-rational spline drops the weights.
    circle(target);
    Spline plain;
    wavy(plain);
    target = plain;
    EXPECT_EQ(target.weights.next, 0u);
    EXPECT_TRUE(same_spline(target, plain));
}

TEST_F(SplineTest, Swap)
{
    Spline a, b;
    circle(a);
    wavy(b);
    Spline ca(a), cb(b);
    swap(&a, &b);
    EXPECT_TRUE(same_spline(a, cb));
    EXPECT_TRUE(same_spline(b, ca));
}

// ------------------------------------------------------------- reversal

TEST_F(SplineTest, Reverse)
{
    Spline s, r;
    wavy(s);
    r = s;
    r.reverse();
    std::vector<double> k = knots_of(s), kr = knots_of(r);
    for (size_t j = 0; j < k.size(); j++) EXPECT_EQ(kr[j], k.back() - k[k.size() - 1 - j]) << j;
    for (int i = 1; i < 100; i++) {
        double u = i / 100.0;
        EXPECT_LT(dist(at(r, u), at(s, 1.0 - u)), 1e-12) << u;
    }
    // The open ends change places with the direction.
    Spline o;
    fill(o, 3, BSP_OPEN_START | BSP_KEEP_KNOTS, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)},
         {0, 1, 2, 3, 3, 3, 3});
    K_POINT start, end, rs, re;
    ASSERT_EQ(o.get_start_end_point(&start, &end), 1);
    o.reverse();
    EXPECT_EQ(o.flags, BSP_OPEN_END | BSP_KEEP_KNOTS);
    ASSERT_EQ(o.get_start_end_point(&rs, &re), 1);
    EXPECT_LT(dist(rs, end), 1e-15);
    EXPECT_LT(dist(re, start), 1e-8);
    EXPECT_GT(dist(re, P3(0, 0)), 0.1);   // the curve end, not the control point
}

// ------------------------------------------------------------ ends, points

TEST_F(SplineTest, StartAndEndPoints)
{
    Spline s;
    wavy(s);
    K_POINT a, b;
    ASSERT_EQ(s.get_start_end_point(&a, &b), 1);
    EXPECT_EQ(dist(a, P3(0, 0, 0)), 0.0);
    EXPECT_EQ(dist(b, P3(6, 1, 0)), 0.0);
    // Open start with unclamped knots: the curve point at t(order).
    Spline o;
    fill(o, 3, BSP_OPEN_START | BSP_KEEP_KNOTS, {P3(0, 0), P3(2, 0), P3(2, 2), P3(3, 3)},
         {0, 1, 2, 3, 3, 3, 3});
    ASSERT_EQ(o.get_start_end_point(&a, &b), 1);
    EXPECT_LT(dist(a, P3(1, 0)), 1e-15);   // (P1 + P2) / 2 of the uniform quadratic
    EXPECT_EQ(dist(b, P3(3, 3)), 0.0);
    Spline empty;
    EXPECT_EQ(empty.get_start_end_point(&a, &b), 0);
}

TEST_F(SplineTest, KnotDiscontinuities)
{
    // A cubic with a triple inner knot passes through control point 4 there.
    std::vector<K_POINT> smooth = {P3(0, 0), P3(1, 1), P3(2, 2), P3(3, 3), P3(4, 4), P3(5, 5.5), P3(6, 5)};
    std::vector<K_POINT> corner = {P3(0, 0), P3(1, 1), P3(2, 2), P3(3, 3), P3(4, 2), P3(5, 1), P3(6, 0)};
    const std::vector<double> kn = {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1};
    Spline s;
    fill(s, 4, 0, smooth, kn);
    List<K_KNOT_DISCONTINUITY> l;
    ASSERT_EQ(s.knot_discontinuities(2, &l), 1);
    K_KNOT_DISCONTINUITY d;
    ASSERT_EQ(l.get(1, &d), 1);
    EXPECT_EQ(d.knot, 0.5);
    EXPECT_EQ(dist(d.point, P3(3, 3)), 0.0);
    EXPECT_EQ(d.corner, 0);
    EXPECT_EQ(s.knot_discontinuities(1, NULL), 0);
    fill(s, 4, 0, corner, kn);
    EXPECT_EQ(s.knot_discontinuities(1, &l), 1);
    l.get(1, &d);
    EXPECT_EQ(d.corner, 1);

    // A knot of multiplicity order is counted once, not once per extra copy.
    fill(s, 3, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1), P3(4, 0), P3(5, 1)},
         {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1});
    EXPECT_EQ(s.knot_discontinuities(2, NULL), 1);
    // Degree 1: every inner knot.
    fill(s, 2, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)}, {0, 0, 0.3, 0.6, 1, 1});
    EXPECT_EQ(s.knot_discontinuities(2, &l), 2);
    l.get(2, &d);
    EXPECT_EQ(dist(d.point, P3(2, 0)), 0.0);
}

TEST_F(SplineTest, CharacteristicPoints)
{
    Spline s;
    fill(s, 2, 0, {P3(0, 0), P3(1, 1), P3(2, 0), P3(3, 1)}, {0, 0, 0.3, 0.6, 1, 1});
    List<K_POINT> pts;
    ASSERT_EQ(s.get_points(&pts), 4);
    K_POINT p = {0, 0, 0};
    ASSERT_EQ(pts.get(4, &p), 1);
    EXPECT_EQ(dist(p, P3(3, 1)), 0.0);
    // A closed periodic curve: its start point on the curve, no end.
    Spline sq;
    ASSERT_EQ(create(sq, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    ASSERT_EQ(sq.get_points(&pts), 1);
    pts.get(1, &p);
    EXPECT_LT(dist(p, P3(0, 2.0 / 3)), 1e-14);
}

TEST_F(SplineTest, PlaneAndCoplanarity)
{
    Spline s;
    wavy(s);
    K_PLANE pl;
    EXPECT_EQ(s.plane(&pl), 0);   // not planar
    circle(s);
    ASSERT_EQ(s.plane(&pl), 1);
    EXPECT_NEAR(fabs(pl.normal.z), 1.0, 1e-12);
    EXPECT_EQ(s.coplaner(&pl), 1);
    K_WORKPLANE wp;
    memset(&wp, 0, sizeof(wp));
    wp.z_axis.z = 1;
    wp.origin.z = 0.5;
    EXPECT_EQ(s.coplaner(&wp), 0);
    wp.origin.z = 0;
    EXPECT_EQ(s.coplaner(&wp), 1);

    // Twenty-five control points on a line but one: every one is looked at,
    // so the plane shows through that one.
    std::vector<K_POINT> cp;
    for (int i = 0; i < 25; i++) cp.push_back(P3(i, 0, 0));
    cp[3] = P3(3, 0, 1);
    std::vector<double> kn = {0, 0};
    for (int i = 1; i < 24; i++) kn.push_back(i / 24.0);
    kn.push_back(1);
    kn.push_back(1);
    fill(s, 2, 0, cp, kn);
    ASSERT_EQ(s.plane(&pl), 1);
    EXPECT_NEAR(fabs(pl.normal.y), 1.0, 1e-12);
    // Collinear control points give no plane.
    cp[3] = P3(3, 0, 0);
    fill(s, 2, 0, cp, kn);
    EXPECT_EQ(s.plane(&pl), 0);
}

TEST_F(SplineTest, ControlPointBox)
{
    Spline s;
    wavy(s);
    K_BOUNDS b;
    s.bbox(&b);
    EXPECT_EQ(b.min.y, -1.0);
    EXPECT_EQ(b.max.x, 6.0);
    EXPECT_EQ(b.max.z, 2.0);
    fill(s, 2, 0, {P3(5, 5)}, {0, 0, 1});
    s.bbox(&b);
    EXPECT_EQ(b.max.x, 0.0);
    EXPECT_EQ(b.min.x, 0.0);
}

// ------------------------------------------------------------ nearest point

TEST_F(SplineTest, NearestPoint)
{
    Spline s;
    wavy(s);
    const K_POINT qs[] = {P3(2.5, 3, 0.5), P3(1.5, -0.5, 0.8), P3(1, 2.5, 0), P3(5, 3, 3), P3(3.3, 1.9, -0.3)};
    for (const K_POINT &q : qs) {
        K_POINT foot;
        double d, t;
        ASSERT_EQ(s.project_point_onto(const_cast<K_POINT *>(&q), &foot, &d, &t, NULL), 1);
        K_POINT p;
        K_VECTOR d1;
        s.point_derivatives(t, &p, &d1, NULL);
        EXPECT_LT(dist(p, foot), 1e-12);
        EXPECT_NEAR(d, dist(q, foot), 1e-12);
        // The foot is perpendicular and no sampled point is nearer.
        double m = sqrt(d1.x * d1.x + d1.y * d1.y + d1.z * d1.z);
        EXPECT_LT(fabs((q.x - p.x) * d1.x + (q.y - p.y) * d1.y + (q.z - p.z) * d1.z) / m, 2e-6);
        for (int i = 0; i <= 4000; i++) EXPECT_GE(dist(q, at(s, i / 4000.0)), d - 1e-9);
    }
}

TEST_F(SplineTest, NearestPointOnASwingingSpan)
{
    // One S-shaped span whose end tangents agree: the sides of the span's
    // ends alone show no foot for these points, although each has one.
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 1.5), P3(2, -1.5), P3(3, 0)}, {0, 0, 0, 0, 1, 1, 1, 1});
    const K_POINT qs[] = {P3(0.97, 1.36), P3(2.03, -1.43), P3(1.0, -1.37)};
    for (const K_POINT &q : qs) {
        double best = 1e9;
        for (int i = 0; i <= 4000; i++) best = fmin(best, dist(q, at(s, i / 4000.0)));
        K_POINT foot;
        double d;
        ASSERT_EQ(s.project_point_onto(const_cast<K_POINT *>(&q), &foot, &d, NULL, NULL), 1);
        EXPECT_NEAR(d, best, 1e-6);
    }
}

TEST_F(SplineTest, NearestPointAtAnInnerKnot)
{
    // A bump symmetric about its inner knot t = 0.5: the foot of a point
    // above the top is the knot itself, which lies between the test points
    // of the two spans.
    Spline s;
    fill(s, 4, 0, {P3(0, 0), P3(1, 0), P3(2, 2), P3(3, 0), P3(4, 0)}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    K_POINT top = at(s, 0.5), q = P3(2, 5), foot;
    short both[2] = {1, 2};
    for (short *spans : {(short *)NULL, both}) {
        double d = -1, t = -1;
        ASSERT_EQ(s.project_point_onto(&q, &foot, &d, &t, spans), 1);
        EXPECT_NEAR(t, 0.5, 1e-6);
        EXPECT_NEAR(d, 5.0 - top.y, 1e-9);
    }
}

TEST_F(SplineTest, NearestPointAtTheEnds)
{
    Spline s;
    wavy(s);
    K_POINT q = P3(6, 1, 0), foot;
    double d = -1, t = -1;
    ASSERT_EQ(s.project_point_onto(&q, &foot, &d, &t, NULL), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(d, 0.0);
    // A point beyond the end of a straight spline finds no foot.
    Spline line;
    fill(line, 2, 0, {P3(0, 0), P3(1, 0)}, {0, 0, 1, 1});
    q = P3(-1, 0.2);
    EXPECT_EQ(line.project_point_onto(&q, &foot, &d, &t, NULL), 0);
    EXPECT_EQ(t, 0.0);
    // The end of a spline over [0, 3] is at t = 3.
    fill(line, 2, 0, {P3(0, 0), P3(1, 0), P3(2, 0), P3(3, 1)}, {0, 0, 1, 2, 3, 3});
    q = P3(3, 1);
    ASSERT_EQ(line.project_point_onto(&q, &foot, NULL, &t, NULL), 1);
    EXPECT_EQ(t, 3.0);
    // A position-continuous knot: its own parameter.
    q = P3(2, 0);
    ASSERT_EQ(line.project_point_onto(&q, &foot, NULL, &t, NULL), 1);
    EXPECT_EQ(t, 2.0);
    q = P3(1.5, 0.5);
    short spans[2] = {2, 2};
    ASSERT_EQ(line.project_point_onto(&q, &foot, NULL, &t, spans), 1);
    EXPECT_NEAR(t, 1.5, 1e-6);
}

TEST_F(SplineTest, NearestPointOnAClosedCurve)
{
    Spline sq;
    ASSERT_EQ(create(sq, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    for (double ang : {0.3, 1.5707963267948966, 2.0, 4.0, 5.9}) {
        K_POINT q = P3(2 * cos(ang), 2 * sin(ang)), foot;
        double d;
        ASSERT_EQ(sq.project_point_onto(&q, &foot, &d, NULL, NULL), 1) << ang;
        double lo, hi, best = 1e9;
        range_of(sq, &lo, &hi);
        for (int i = 0; i < 4000; i++) best = fmin(best, dist(q, at(sq, lo + (hi - lo) * i / 4000.0)));
        EXPECT_NEAR(d, best, 1e-6) << ang;
    }
}

// ------------------------------------------------------------ chords, length

std::vector<K_SEGM> g_chords;
void keep_chord(K_SUNION *u, short) { g_chords.push_back(u->segm); }

TEST_F(SplineTest, ChordsOfAStraightSpline)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0)}, 1, 0, 1, 0), 1);
    g_chords.clear();
    ASSERT_EQ(s.matst_transform(NULL, MATST_COPY, keep_chord), 1);
    ASSERT_GT(g_chords.size(), 66u);
    double sum = 0;
    for (const K_SEGM &c : g_chords) {
        EXPECT_LT(dist(c.start, c.end), 0.015);
        sum += dist(c.start, c.end);
    }
    EXPECT_NEAR(sum, 1.0, 1e-8);
    EXPECT_EQ(dist(g_chords.front().start, P3(0, 0)), 0.0);
    EXPECT_EQ(dist(g_chords.back().end, P3(1, 0)), 0.0);
    EXPECT_NEAR(s.length(NULL, NULL), 1.0, 1e-8);
    EXPECT_EQ(s.matst_transform(NULL, 2, keep_chord), 0);
    EXPECT_EQ(s.error, BSP_ERR_TRANSFORM_MODE);
}

TEST_F(SplineTest, ChordStepsGrowAndHalve)
{
    // On a straight spline only the length limit refuses: the first chord
    // is found by halving from the whole span, the next ones grow by 1.333
    // until the limit refuses one again.
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 0)}, 1, 0, 1, 0), 1);
    KLST pts, par;
    memset(&pts, 0, sizeof(pts));
    memset(&par, 0, sizeof(par));
    ASSERT_EQ(s.polygonise(&pts, &par, 0, 0, 0.1, K_NO_VALUE, K_NO_VALUE), 1);
    const double *t = (const double *)par.data;
    EXPECT_DOUBLE_EQ(t[0], 0.0625);
    EXPECT_DOUBLE_EQ(t[1] - t[0], 0.0625 * 1.333);
    EXPECT_EQ(pts.next, par.next + 1);
    KLST_free(&pts);
    KLST_free(&par);
}

TEST_F(SplineTest, ChordsBelowTheSmallestStepAreNotTested)
{
    // A chord limit no chord can meet: once the step falls below 0.0001
    // the span is walked in thirtieths without further tests.
    kelmtoll.chord = 1e-14;
    Spline s;
    fill(s, 4, BSP_RATIONAL, {P3(1, 0), P3(1, 2), P3(-1, 2), P3(-1, 0)}, {0, 0, 0, 0, 1, 1, 1, 1},
         {1, 1.0 / 3, 1.0 / 3, 1});
    KLST pts, par;
    memset(&pts, 0, sizeof(pts));
    memset(&par, 0, sizeof(par));
    ASSERT_EQ(s.polygonise(&pts, &par, 0, 0, 0, K_NO_VALUE, K_NO_VALUE), 1);
    ASSERT_EQ(par.next - 1, 30u);
    for (int i = 0; i < 30; i++) EXPECT_NEAR(((double *)par.data)[i], (i + 1) / 30.0, 1e-12) << i;
    KLST_free(&pts);
    KLST_free(&par);
}

TEST_F(SplineTest, PolygonisePart)
{
    Spline s;
    ASSERT_EQ(create(s, {P3(0, 0), P3(1, 2), P3(3, 2), P3(4, 0)}, 3, 0, 1, 0), 1);
    KLST pts, par;
    memset(&pts, 0, sizeof(pts));
    KLST_init(&par, sizeof(double), 4);
    ASSERT_EQ(s.polygonise(&pts, &par, 0, 0, 0, 0.25, 0.75), 1);
    const K_POINT *p = (const K_POINT *)pts.data;
    const double *t = (const double *)par.data;
    EXPECT_LT(dist(p[0], at(s, 0.25)), 1e-15);
    EXPECT_GT(t[0], 0.25);
    EXPECT_EQ(pts.next, par.next + 1);
    EXPECT_NEAR(t[par.next - 2], 0.75 - kelmtoll.knot, 1e-15);
    for (uint32_t i = 1; i < par.next; i++) EXPECT_LT(dist(p[i], at(s, t[i - 1])), 1e-15);
    KLST_free(&pts);
    KLST_free(&par);
}

TEST_F(SplineTest, Lengths)
{
    Spline c;
    circle(c);
    EXPECT_NEAR(c.length(NULL, NULL), 2 * kPi, 1e-4);
    // Between two points: the quarter from (1, 0) to (0, 1).
    K_POINT a = P3(1, 0), b = P3(0, 1);
    EXPECT_NEAR(c.length(&a, &b), kPi / 2, 1e-4);
    EXPECT_NEAR(c.length(&b, &a), kPi / 2, 1e-4);
    EXPECT_NEAR(c.length_between_knots(0.25, 0.5), kPi / 2, 1e-4);
    // Imported knots over [2, 7]: the whole curve.
    Spline s;
    fill(s, 2, 0, {P3(0, 0), P3(3, 4), P3(3, 0)}, {2, 2, 4, 7, 7});
    EXPECT_NEAR(s.length(NULL, NULL), 9.0, 1e-7);
    // A periodic curve: its whole loop.
    Spline sq, v;
    ASSERT_EQ(create(sq, {P3(1, 0), P3(0, 1), P3(-1, 0), P3(0, -1)}, 3, 1, 1, 0), 1);
    v = sq;
    ASSERT_EQ(v.validate(1), 1);
    EXPECT_NEAR(sq.length(NULL, NULL), v.length(NULL, NULL), 1e-6);
    EXPECT_GT(sq.length(NULL, NULL), 4.0);
    // A point off the curve's ends gives 0.
    K_POINT off = P3(-5, 0);
    Spline line;
    fill(line, 2, 0, {P3(0, 0), P3(1, 0)}, {0, 0, 1, 1});
    EXPECT_EQ(line.length(&off, NULL), 0.0);
}

// ----------------------------------------------------------------- transforms

TEST_F(SplineTest, MatrixTransform)
{
    Spline s;
    circle(s);
    K_MATRIX m;
    K_POINT d = P3(2, 3, 4);
    mat_identity(&m);
    mat_translate(&m, &d);
    EXPECT_EQ(s.mat_transform(&m), 1);
    EXPECT_LT(dist(at(s, 0.25), P3(2, 4, 4)), 1e-12);
    EXPECT_EQ(weights_of(s)[1], 1.0 / 3);
}

TEST_F(SplineTest, ProjectOntoPlane)
{
    K_PLANE xy = {{0, 0, 0}, {0, 0, 1}};
    Spline s;
    wavy(s);
    ASSERT_EQ(s.project_onto_plane(&xy), 1);
    for (const K_POINT &p : cpts_of(s)) EXPECT_EQ(p.z, 0.0);
    // A spline in a plane normal to the projection plane becomes a line.
    fill(s, 3, 0, {P3(0, 0, 0), P3(1, 0, 3), P3(2, 0, -1)}, {0, 0, 0, 1, 1, 1});
    ASSERT_EQ(s.project_onto_plane(&xy), 1);
    EXPECT_EQ(s.order, 4);
    EXPECT_LT(dist(at(s, 0.5), P3(1, 0, 0)), 1e-12);
    // One that projects onto a point is refused and kept.
    fill(s, 3, 0, {P3(0, 0, 0), P3(0, 0, 3), P3(0, 0, -1)}, {0, 0, 0, 1, 1, 1});
    Spline before(s);
    EXPECT_EQ(s.project_onto_plane(&xy), 0);
    EXPECT_TRUE(same_spline(s, before));
    K_POINT p;
    double t = 5;
    EXPECT_EQ(s.project_point_on(0.5, &p, &t), 0);
}

}  // namespace
