// The polyline's projection onto a plane, its segment list, its spline and
// its intersections with lines, circles and other polylines.  Expected
// crossings come from the closed forms of the fixtures (zigzags whose
// segments cross a line at known places), never from the polyline itself;
// long fixtures go through the halving of runs and must find what a plain
// walk over every segment finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "bspline.h"
#include "diag_capture.h"
#include "geometry.h"
#include "klist.h"
#include "list.h"
#include "polyline.h"
#include "tol_fixture.h"
#include "v_elem.h"

namespace {

const double kHalfSqrt2 = 0.70710678118654752440;

K_POINT P(double x, double y, double z = 0.0) { return K_POINT{x, y, z}; }

class PolylineTest : public TolFixture {
protected:
    PolylineTest() : TolFixture(1e-6, 1e-8, 1e-9) {}
};

void make(Polyline *pl, const std::vector<K_POINT> &pts, short closed)
{
    List<K_POINT> l(4);
    for (const K_POINT &p : pts) l.append(p);
    ASSERT_EQ(pl->create(&l, closed), 1);
}

std::vector<K_POINT> points_of(const Polyline &pl)
{
    std::vector<K_POINT> out;
    for (unsigned long i = 1; i < pl.points->next_free(); i++) {
        K_POINT *p;
        if (pl.points->getptr(i, &p)) out.push_back(*p);
    }
    return out;
}

std::vector<K_POINT> points_of(KLST *l)
{
    std::vector<K_POINT> out;
    for (unsigned long i = 1; i < l->next; i++) {
        K_POINT p;
        if (KLST_get(l, i, &p)) out.push_back(p);
    }
    return out;
}

// A zigzag of n points between y = 0 and y = 1, x stepping by 1: segment i
// (from x = i to x = i + 1) crosses y = h at x = i + h on a rising segment
// and x = i + 1 - h on a falling one.
std::vector<K_POINT> zigzag(int n, double z = 0.0)
{
    std::vector<K_POINT> v;
    for (int i = 0; i < n; i++) v.push_back(P(i, i % 2, z));
    return v;
}

std::vector<double> zigzag_crossings(int n, double h)
{
    std::vector<double> xs;
    for (int i = 0; i + 1 < n; i++) xs.push_back(i % 2 == 0 ? i + h : i + 1 - h);
    return xs;
}

struct ListGuard {
    KLST l;
    ListGuard() { KLST_init(&l, sizeof(K_POINT), 10); }
    ~ListGuard() { KLST_free(&l); }
};

// ---------------------------------------------------------------- projection

TEST_F(PolylineTest, ProjectionOntoAPlane)
{
    K_PLANE z0 = {P(0, 0, 0), K_VECTOR{0, 0, 1}};

    // Points in general position keep their number, order and closure.
    Polyline g;
    make(&g, {P(0, 0, 1), P(1, 0, 2), P(1, 1, -3), P(0, 1, 4)}, 1);
    ASSERT_EQ(g.project_onto_plane(&z0), 1);
    std::vector<K_POINT> got = points_of(g);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_POINT(got[2], 1, 1, 0, "third point");
    EXPECT_EQ(g.closed, 1);

    // A polyline seen as a line becomes the segment over its extent, running
    // on in the sense of its first step.
    struct {
        const char *what;
        std::vector<K_POINT> pts;
        K_POINT start, end;
    } lines[] = {
        {"rising line", {P(0, 0, 1), P(1, 0, 2), P(2, 0, 3)}, P(0, 0, 0), P(2, 0, 0)},
        {"back past the start", {P(0, 0, 5), P(2, 0, 0), P(-1, 0, 7)}, P(-1, 0, 0), P(2, 0, 0)},
        // The second point projects onto the first and is left out.
        {"vertical step first", {P(3, 3, 0), P(3, 3, 2), P(3, 1, 1)}, P(3, 3, 0), P(3, 1, 0)},
    };
    for (auto &c : lines) {
        Polyline pl;
        make(&pl, c.pts, 0);
        ASSERT_EQ(pl.project_onto_plane(&z0), 1) << c.what;
        got = points_of(pl);
        ASSERT_EQ(got.size(), 2u) << c.what;
        EXPECT_POINT(got[0], c.start.x, c.start.y, c.start.z, c.what);
        EXPECT_POINT(got[1], c.end.x, c.end.y, c.end.z, c.what);
    }

    // Everything on one place of the plane: 0 and the polyline unchanged.
    K_PLANE x5 = {P(5, 0, 0), K_VECTOR{1, 0, 0}};
    Polyline dot;
    make(&dot, {P(0, 0, 0), P(0, 0, 0.0000001)}, 0);
    EXPECT_EQ(dot.project_onto_plane(&x5), 0);
    got = points_of(dot);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_POINT(got[1], 0, 0, 0.0000001, "unchanged");
}

// ---------------------------------------------------------------- elements, spline

TEST_F(PolylineTest, SegmentElements)
{
    Polyline sq;
    make(&sq, {P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1);
    List<K_ELEMENT> out;
    K_ELEMENT stale;
    stale.type = 1;
    out.append(stale);
    out.append(stale);
    out.append(stale);
    out.append(stale);
    out.append(stale);
    ASSERT_EQ(sq.list_of_elements(&out), 1);
    ASSERT_EQ(out.next_free(), 5u);  // emptied, then the four sides
    K_ELEMENT *e;
    ASSERT_TRUE(out.getptr(4, &e));
    EXPECT_EQ(e->type, 2);
    EXPECT_POINT(e->segm.start, 0, 1, 0, "closing start");
    EXPECT_POINT(e->segm.end, 0, 0, 0, "closing end");

    sq.closed = 0;
    ASSERT_EQ(sq.list_of_elements(&out), 1);
    EXPECT_EQ(out.next_free(), 4u);

    CaptureDiagnostics cap;
    Polyline empty;
    EXPECT_EQ(empty.list_of_elements(&out), 0);
    EXPECT_EQ(captured().size(), 1u);
}

TEST_F(PolylineTest, SplineThroughTheVertices)
{
    // Equal sides, so the spline's uniform parameter meets the polyline's.
    Polyline sq;
    make(&sq, {P(0, 0), P(2, 0), P(2, 2), P(0, 2)}, 1);
    Spline s;
    ASSERT_EQ(sq.convert_to_spline(&s), 1);
    EXPECT_EQ(s.order, 2);
    EXPECT_EQ(KLST_count(&s.cpts), 5u);  // the first point again at the end
    struct { double t; K_POINT want; } at[] = {
        {0.0, P(0, 0)}, {0.125, P(1, 0)}, {0.5, P(2, 2)}, {0.875, P(0, 1)}, {1.0, P(0, 0)},
    };
    for (auto &c : at) {
        K_POINT p = P(9, 9, 9);
        s.get_virtual_parametric_point(c.t, &p, NULL);
        // The spline evaluates its range end just inside it: within the
        // linear tolerance.
        EXPECT_NEAR(p.x, c.want.x, 1e-6) << c.t;
        EXPECT_NEAR(p.y, c.want.y, 1e-6) << c.t;
        EXPECT_NEAR(p.z, c.want.z, 1e-6) << c.t;
    }
}

// ---------------------------------------------------------------- line

TEST_F(PolylineTest, LineCrossings)
{
    struct {
        const char *what;
        std::vector<K_POINT> pts;
        short closed;
        K_LINE line;
        std::vector<K_POINT> want;  // in the line's direction
    } cases[] = {
        // Through two vertices of a closed square: each vertex once, though
        // two segments meet there (the closing one among them).
        {"diagonal of a square", {P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1,
         {P(2, 2), K_VECTOR{-kHalfSqrt2, -kHalfSqrt2, 0}}, {P(1, 1), P(0, 0)}},
        {"across two sides", {P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, 1,
         {P(0.5, -1), K_VECTOR{0, 1, 0}}, {P(0.5, 0), P(0.5, 1)}},
        {"open polyline, across its last segment only", {P(0, 0), P(4, 0), P(4, 4)}, 0,
         {P(10, 2), K_VECTOR{-1, 0, 0}}, {P(4, 2)}},
        {"a miss", {P(0, 0), P(4, 0), P(4, 4)}, 0, {P(0, 5), K_VECTOR{1, 0, 0}}, {}},
        {"through the plane of the polyline", {P(0, 0), P(4, 0), P(4, 4)}, 0,
         {P(2, 0, 3), K_VECTOR{0, 0, -1}}, {P(2, 0)}},
        // Boxes of no extent in two axes.
        {"one segment along an axis", {P(0, 0), P(4, 0)}, 0, {P(2, -1), K_VECTOR{0, 1, 0}}, {P(2, 0)}},
        {"long straight run", {P(0, 0), P(1, 0), P(2, 0), P(3, 0), P(4, 0), P(5, 0), P(6, 0), P(7, 0),
                               P(8, 0), P(9, 0), P(10, 0), P(11, 0), P(12, 0), P(13, 0), P(14, 0),
                               P(15, 0), P(16, 0), P(17, 0), P(18, 0), P(19, 0), P(20, 0), P(21, 0),
                               P(22, 0), P(23, 0), P(24, 0), P(25, 0), P(26, 0), P(27, 0), P(28, 0),
                               P(29, 0), P(30, 0), P(31, 0), P(32, 0), P(33, 0), P(34, 0)},
         0, {P(27.5, 3), K_VECTOR{0, -1, 0}}, {P(27.5, 0)}},
    };
    for (auto &c : cases) {
        Polyline pl;
        make(&pl, c.pts, c.closed);
        ListGuard out;
        K_POINT stale = P(7, 7, 7);
        KLST_put(&out.l, 1, &stale);
        long n = pl.intersect(&c.line, &out.l, NULL);
        std::vector<K_POINT> got = points_of(&out.l);
        ASSERT_EQ(n, (long)c.want.size()) << c.what;
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_POINT(got[i], c.want[i].x, c.want[i].y, c.want[i].z, c.what);
    }
}

TEST_F(PolylineTest, LongPolylinesAreHalvedAndFindEveryCrossing)
{
    // 31 points (more than a run takes), 1001 points (many levels), and a
    // run whose halves each hold one crossing at the same height.
    for (int n : {31, 32, 1001}) {
        Polyline pl;
        make(&pl, zigzag(n), 0);
        K_LINE line = {P(-1, 0.25), K_VECTOR{1, 0, 0}};
        ListGuard out;
        long got = pl.intersect(&line, &out.l, NULL);
        std::vector<double> want = zigzag_crossings(n, 0.25);
        ASSERT_EQ(got, (long)want.size()) << n;
        std::vector<K_POINT> pts = points_of(&out.l);
        for (size_t i = 0; i < pts.size(); i++) {
            EXPECT_NEAR(pts[i].x, want[i], 1e-9) << n << " " << i;
            EXPECT_NEAR(pts[i].y, 0.25, 1e-9) << n << " " << i;
        }
    }
    // Through every vertex of the zigzag's top: each once.
    Polyline pl;
    make(&pl, zigzag(41), 0);
    K_LINE top = {P(100, 1), K_VECTOR{-1, 0, 0}};
    ListGuard out;
    EXPECT_EQ(pl.intersect(&top, &out.l, NULL), 20);
    std::vector<K_POINT> pts = points_of(&out.l);
    ASSERT_EQ(pts.size(), 20u);
    EXPECT_POINT(pts.front(), 39, 1, 0, "first along the line");
    EXPECT_POINT(pts.back(), 1, 1, 0, "last along the line");
}

// ---------------------------------------------------------------- circle

TEST_F(PolylineTest, CircleCrossings)
{
    const K_CIRCLE unit = {P(0, 0), 1.0, K_VECTOR{0, 0, 1}};
    struct {
        const char *what;
        std::vector<K_POINT> pts;
        short closed;
        K_CIRCLE c;
        size_t want;
    } cases[] = {
        // Both ends on the circle, found by the end test and by the
        // segments: each once.
        {"chords with their ends on the circle", {P(1, 0), P(0.5, 0.5), P(0, 1)}, 0, unit, 2},
        {"closed polygon inscribed", {P(1, 0), P(0, 1), P(-1, 0), P(0, -1)}, 1, unit, 4},
        {"square around the circle's middle", {P(-0.5, -2), P(0.5, -2), P(0.5, 2), P(-0.5, 2)}, 1,
         unit, 4},
        // An end at the circle's radius but above its plane is no crossing.
        {"end off the plane", {P(0, 0, 1), P(0, 0, -0.5)}, 0, unit, 0},
        // A segment through the plane on the circle itself.
        {"piercing the plane on the circle", {P(1, 0, -1), P(1, 0, 1)}, 0, unit, 1},
        {"inside", {P(-0.1, 0), P(0.1, 0)}, 0, unit, 0},
        // Points all in one place: a crossing only where that place is on
        // the circle.
        {"in one place at the centre", {P(0, 0), P(0, 0), P(0, 0)}, 0, unit, 0},
        {"in one place on the circle", {P(0, 1), P(0, 1)}, 0, unit, 1},
    };
    for (auto &c : cases) {
        Polyline pl;
        make(&pl, c.pts, c.closed);
        ListGuard out;
        long n = pl.intersect(&c.c, &out.l, NULL);
        EXPECT_EQ(n, (long)c.want) << c.what;
        EXPECT_EQ(KLST_count(&out.l), c.want) << c.what;
        for (const K_POINT &p : points_of(&out.l)) {
            K_VECTOR d = {p.x - c.c.centre.x, p.y - c.c.centre.y, p.z - c.c.centre.z};
            EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), std::fabs(c.c.radius), 1e-9)
                << c.what;
        }
    }

    // A long zigzag across a large circle: the halving finds each crossing
    // of a plain walk.  The circle x^2 + (y - 0.5 + R)^2 = R^2 peaks at y =
    // 0.5 at x = 0; the zigzag of 40 points runs from x = -20 to 19.
    Polyline z;
    std::vector<K_POINT> pts;
    for (int i = -20; i < 20; i++) pts.push_back(P(i, (i + 20) % 2));
    make(&z, pts, 0);
    const double R = 1000.0;
    K_CIRCLE big = {P(0, 0.5 - R), R, K_VECTOR{0, 0, 1}};
    size_t want = 0;
    for (size_t i = 0; i + 1 < pts.size(); i++) {
        K_LINE l = {pts[i], K_VECTOR{pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y, 0}};
        double len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y);
        l.direction.x /= len;
        l.direction.y /= len;
        K_POINT x[2];
        short k = intersect_LC(&l, &big, x);
        for (short j = 0; j < k; j++) {
            double s = (x[j].x - pts[i].x) * l.direction.x + (x[j].y - pts[i].y) * l.direction.y;
            if (s >= 0 && s <= len) want++;
        }
    }
    ASSERT_GT(want, 10u);
    ListGuard out;
    EXPECT_EQ(z.intersect(&big, &out.l, NULL), (long)want);
}

// ---------------------------------------------------------------- polylines

TEST_F(PolylineTest, PolylineCrossings)
{
    // A zigzag and the horizontal line y = 0.5 as a polyline of many points:
    // both are long enough to be halved, the crossings are the zigzag's.
    for (int n : {10, 40, 301}) {
        Polyline a, b;
        make(&a, zigzag(n), 0);
        std::vector<K_POINT> flat;
        for (int i = 0; i <= 2 * n; i++) flat.push_back(P(-0.7 + 0.5 * i, 0.5));
        make(&b, flat, 0);
        ListGuard out;
        std::vector<double> want = zigzag_crossings(n, 0.5);
        EXPECT_EQ(a.intersect(&b, &out.l, NULL), (long)want.size()) << n;
        std::vector<K_POINT> got = points_of(&out.l);
        ASSERT_EQ(got.size(), want.size()) << n;
        std::vector<double> xs;
        for (const K_POINT &p : got) xs.push_back(p.x);
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], want[i], 1e-9) << n;
    }

    struct {
        const char *what;
        std::vector<K_POINT> a, b;
        short a_closed, b_closed;
        long want;
    } cases[] = {
        // A vertex of one on a vertex shared by two segments of the other.
        {"corner on corner", {P(0, 0), P(1, 1), P(2, 0)}, {P(1, 1), P(1, 3)}, 0, 0, 1},
        {"square and a bar across it", {P(0, 0), P(2, 0), P(2, 2), P(0, 2)}, {P(1, -1), P(1, 3)}, 1, 0,
         2},
        // The bar crosses only the closing side of the square.
        {"closing side", {P(0, 0), P(2, 0), P(2, 2), P(0, 2)}, {P(-1, 1), P(0.5, 1)}, 1, 0, 1},
        {"apart", {P(0, 0), P(1, 0)}, {P(0, 5), P(1, 5)}, 0, 0, 0},
        {"the same points", {P(0, 0), P(1, 1), P(2, 0)}, {P(0, 0), P(1, 1), P(2, 0)}, 0, 0, 0},
        {"reversed", {P(0, 0), P(1, 1), P(2, 0)}, {P(2, 0), P(1, 1), P(0, 0)}, 0, 0, 0},
    };
    for (auto &c : cases) {
        Polyline a, b;
        make(&a, c.a, c.a_closed);
        make(&b, c.b, c.b_closed);
        ListGuard out;
        EXPECT_EQ(a.intersect(&b, &out.l, NULL), c.want) << c.what;
        EXPECT_EQ(KLST_count(&out.l), (unsigned long)c.want) << c.what;
    }

    Polyline self;
    make(&self, {P(0, 0), P(2, 2), P(2, 0), P(0, 2)}, 0);  // crosses itself
    ListGuard out;
    EXPECT_EQ(self.intersect(&self, &out.l, NULL), 0);

    CaptureDiagnostics cap;
    Polyline empty;
    EXPECT_EQ(self.intersect(&empty, &out.l, NULL), 0);
    EXPECT_EQ(captured().size(), 1u);
}

// ---------------------------------------------------------------- splines

// A straight cubic from a to b.
void straight_spline(Spline *s, K_POINT a, K_POINT b)
{
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 4);
    for (int i = 0; i < 4; i++) {
        double f = i / 3.0;
        K_POINT p = P(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z));
        KLST_put(&pts, (unsigned long)i + 1, &p);
    }
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(s->create_spline_by_cpts(&pts, &bp), 1);
    KLST_free(&pts);
}

TEST_F(PolylineTest, SplineCrossings)
{
    struct {
        const char *what;
        std::vector<K_POINT> pts;
        short closed;
        K_POINT a, b;
        std::vector<double> xs;  // the crossings' x, ascending
    } cases[] = {
        {"zigzag across", zigzag(5), 0, P(-1, 0.5), P(5, 0.5), {0.5, 1.5, 2.5, 3.5}},
        // The closing side takes part.
        {"closing side of a square", {P(0, 0), P(2, 0), P(2, 2), P(0, 2)}, 1, P(-1, 1), P(0.5, 1), {0.0}},
        {"apart", {P(0, 0), P(2, 0)}, 0, P(0, 1), P(2, 1), {}},
    };
    for (auto &c : cases) {
        Polyline pl;
        make(&pl, c.pts, c.closed);
        Spline s;
        straight_spline(&s, c.a, c.b);
        ListGuard out;
        EXPECT_EQ(pl.intersect(&s, &out.l, NULL), (long)c.xs.size()) << c.what;
        std::vector<double> xs;
        for (const K_POINT &p : points_of(&out.l)) {
            xs.push_back(p.x);
            EXPECT_NEAR(p.y, c.a.y, 1e-9) << c.what;
        }
        std::sort(xs.begin(), xs.end());
        ASSERT_EQ(xs.size(), c.xs.size()) << c.what;
        for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], c.xs[i], 1e-9) << c.what;
    }
}

}  // namespace
