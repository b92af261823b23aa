// Curves through the matrix stack: segments in every mode with depth and
// eye-space clipping, polylines, circles and arcs as the fewest chords that
// keep within the chord and angle tolerances (zero tolerances included),
// screen arcs and edge-on arcs, ellipses walked in chords that cannot be
// merged, marks, ticks, and the element transform of every kind checked
// against the matrix applied by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry.h"
#include "klist.h"
#include "matrix.h"
#include "matst.h"
#include "matst_curves.h"
#include "tol_fixture.h"
#include "v_elem.h"
#include "vectors.h"

namespace {

const double PI = 3.14159265358979323846;

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }

struct Seg {
    K_SUNION u;
    short status;
};

std::vector<Seg> &segs()
{
    static std::vector<Seg> all;
    return all;
}

void collect(K_SUNION *u, short status) { segs().push_back(Seg{*u, status}); }

double dist(const K_POINT &a, const K_POINT &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class Curves : public TolFixture {
protected:
    void SetUp() override
    {
        kelmtoll.world_extent = 1e5;
        kelmtoll.chord = 0.01;
        kelmtoll.step_angle = 0.5;
        view_limits(K_SPOINT{640, 480}, 370);
        ASSERT_EQ(matst_init(&ms), 0);
        segs().clear();
    }
    void TearDown() override { matst_free(&ms); }
    void push_translate(double x, double y, double z)
    {
        K_MATRIX m;
        K_POINT t = P(x, y, z);
        mat_translate(&m, &t);
        ASSERT_EQ(matst_push(&ms, &m), 0);
    }
    K_MATRIXSTACK ms;
};

// ------------------------------------------------------------ segments

TEST_F(Curves, SegmentInEachMode)
{
    push_translate(10, 0, 0);
    const K_SEGM s = {P(0, 0, 0), P(1, 2, 0)};
    struct Row {
        short mode;
        short result;
        K_POINT start, end;   // world (modes 1, 8)
        K_SPOINT ps, pe;      // pixels (modes 3, 6, 10)
    } rows[] = {
        {MATST_MODEL_TO_WORLD, 1, P(10, 0, 0), P(11, 2, 0), {0, 0}, {0, 0}},
        {MATST_COPY, 1, P(0, 0, 0), P(1, 2, 0), {0, 0}, {0, 0}},
        // The default view maps world (x, y) to (320 + 2.4 x, 239 - 2.4 y).
        {MATST_WORLD_TO_SCREEN, 1, P(0, 0, 0), P(0, 0, 0), {320, 239}, {322, 234}},
        {MATST_MODEL_TO_SCREEN, 1, P(0, 0, 0), P(0, 0, 0), {344, 239}, {346, 234}},
        {MATST_NO_TRANSFORM, 1, P(0, 0, 0), P(0, 0, 0), {0, 0}, {1, 2}},
    };
    for (const Row &r : rows) {
        segs().clear();
        EXPECT_EQ(matst_transform_segment(&ms, r.mode, &s, collect), r.result) << r.mode;
        ASSERT_EQ(segs().size(), 1u) << r.mode;
        const K_SUNION &u = segs()[0].u;
        EXPECT_EQ(segs()[0].status, r.result);
        EXPECT_POINT(u.segm.start, r.start.x, r.start.y, r.start.z, r.mode);
        EXPECT_POINT(u.segm.end, r.end.x, r.end.y, r.end.z, r.mode);
        EXPECT_EQ(u.screen_start.x, r.ps.x) << r.mode;
        EXPECT_EQ(u.screen_start.y, r.ps.y) << r.mode;
        EXPECT_EQ(u.screen_end.x, r.pe.x) << r.mode;
        EXPECT_EQ(u.screen_end.y, r.pe.y) << r.mode;
    }
    segs().clear();
    EXPECT_EQ(matst_transform_segment(&ms, MATST_WORLD_TO_EYE, &s, collect), 0);
    const K_SEGM far_pixels = {P(0, 0, 0), P(5e9, 0, 0)};
    EXPECT_EQ(matst_transform_segment(&ms, MATST_NO_TRANSFORM, &far_pixels, collect), 2);
    EXPECT_TRUE(segs().empty());
}

TEST_F(Curves, DepthClipping)
{
    // Behind the eye (at z = 1000) with near clipping on: rejected, no call.
    const K_SEGM behind = {P(0, 0, 1500), P(10, 0, 2000)};
    EXPECT_EQ(matst_transform_segment(&ms, MATST_WORLD_TO_SCREEN, &behind, collect), 2);
    EXPECT_TRUE(segs().empty());

    // A model segment behind the eye that the model matrix puts in front:
    // depth is tested on the world segment.
    view_flags_set(&ms, VIEW_CLIP_NEAR);
    push_translate(0, 0, -1500);
    const K_SEGM model = {P(0, 0, 1200), P(10, 0, 1200)};
    EXPECT_EQ(matst_transform_segment(&ms, MATST_MODEL_TO_SCREEN, &model, collect), 1);
    ASSERT_EQ(segs().size(), 1u);
    EXPECT_EQ(segs()[0].u.screen_start.x, 320);
    EXPECT_EQ(segs()[0].u.screen_end.x, 344);
}

TEST_F(Curves, PixelOverflowTakesTheEyePath)
{
    view_flags_set(&ms, 0);
    const K_SEGM s = {P(0, 0, 0), P(1e12, 0, 0)};
    short st = matst_transform_segment(&ms, MATST_WORLD_TO_SCREEN, &s, collect);
    EXPECT_EQ(st, 3);
    ASSERT_EQ(segs().size(), 1u);
    const K_SUNION &u = segs()[0].u;
    EXPECT_EQ(u.screen_start.x, 320);
    EXPECT_EQ(u.screen_start.y, 239);
    EXPECT_EQ(u.screen_end.x, 640);   // cut at the right edge of the window
    EXPECT_EQ(u.screen_end.y, 239);

    // Wholly outside the window: the callback hears of the rejection.
    segs().clear();
    const K_SEGM out = {P(1e12, 1e12, 0), P(2e12, 1e12, 0)};
    EXPECT_EQ(matst_transform_segment(&ms, MATST_WORLD_TO_SCREEN, &out, collect), 2);
    ASSERT_EQ(segs().size(), 1u);
    EXPECT_EQ(segs()[0].status, 2);
}

TEST_F(Curves, Polyline)
{
    push_translate(0, 1, 0);
    const K_POINT pts[] = {P(0, 0, 0), P(10, 0, 0), P(1e12, 0, 0), P(10, 10, 0)};
    EXPECT_EQ(matst_transform_polyline(&ms, MATST_MODEL_TO_WORLD, 4, pts, collect), 0);
    ASSERT_EQ(segs().size(), 3u);
    EXPECT_POINT(segs()[0].u.segm.start, 0, 1, 0, "first");
    EXPECT_POINT(segs()[2].u.segm.end, 10, 11, 0, "last");
    for (const Seg &s : segs()) EXPECT_EQ(s.status, 0);

    // In pixels the two pairs that touch the far point go the eye way.
    segs().clear();
    EXPECT_EQ(matst_transform_polyline(&ms, MATST_MODEL_TO_SCREEN, 4, pts, collect), 0);
    ASSERT_EQ(segs().size(), 3u);
    EXPECT_EQ(segs()[0].status, 0);
    EXPECT_EQ(segs()[0].u.screen_start.x, 320);
    EXPECT_EQ(segs()[0].u.screen_start.y, 237);
    EXPECT_EQ(segs()[0].u.screen_end.x, 344);
    EXPECT_EQ(segs()[1].status, 3);
    EXPECT_EQ(segs()[2].status, 3);
    EXPECT_EQ(segs()[2].u.screen_end.x, 344);
    EXPECT_EQ(segs()[2].u.screen_end.y, 213);

    segs().clear();
    EXPECT_EQ(matst_transform_polyline(&ms, MATST_COPY, 1, pts, collect), 0);
    EXPECT_TRUE(segs().empty());
}

// ------------------------------------------------------------ circles and arcs

// The largest chord angle of radius r within the tolerances: sagitta
// r (1 - cos(t / 2)) at most chord, t at most step_angle and a quarter turn.
double max_step(double r, double chord, double angle)
{
    double t = PI / 2;
    if (chord < 2 * r) t = std::fmin(t, 2 * std::acos(1 - chord / r));
    return std::fmin(t, angle);
}

// Checks chords of an arc about centre c (radius r, unit normal n) from
// start to end in world space: connected, the inner vertices on the circle,
// each sagitta within the chord tolerance and each turn within the angle,
// and returns the number of chords.
size_t check_arc_chords(const K_POINT &c, double r, const K_POINT &start, const K_POINT &end)
{
    const std::vector<Seg> &v = segs();
    EXPECT_FALSE(v.empty());
    if (v.empty()) return 0;
    EXPECT_POINT(v.front().u.segm.start, start.x, start.y, start.z, "start");
    EXPECT_POINT(v.back().u.segm.end, end.x, end.y, end.z, "exact end");
    for (size_t i = 0; i < v.size(); i++) {
        const K_SEGM &s = v[i].u.segm;
        if (i > 0) {
            EXPECT_EQ(std::memcmp(&s.start, &v[i - 1].u.segm.end, sizeof(K_POINT)), 0);
        }
        EXPECT_NEAR(dist(s.end, c), r, 1e-9) << i;
        double half = dist(s.start, s.end) / 2;
        double sagitta = r - std::sqrt(std::fmax(0.0, r * r - half * half));
        EXPECT_LE(sagitta, kelmtoll.chord + 1e-12) << i;
        EXPECT_LE(2 * std::asin(std::fmin(1.0, half / r)), kelmtoll.step_angle + 1e-12) << i;
    }
    return v.size();
}

TEST_F(Curves, ArcsTakeTheFewestChordsWithinTheTolerances)
{
    struct Row {
        double r, chord, angle, sweep;
        K_VECTOR normal;
    } rows[] = {
        {1.0, 0.01, 0.5, PI / 2, {0, 0, 1}},
        {1.0, 0.01, 0.5, 2 * PI, {0, 0, 1}},        // start = end: the full turn
        {100.0, 0.001, 0.05, 1.3, {0, 0, 1}},       // the chord decides
        {0.5, 0.01, 0.1, 3.0, {0, 0, 1}},           // the angle decides
        {2.0, 10.0, 4.0, 2 * PI, {0, 0, 1}},        // only the quarter-turn cap
        {3.0, 0.002, 0.5, 2.5, {0.6, 0.0, 0.8}},    // tilted plane
        {-3.0, 0.002, 0.5, 2.5, {0.0, -0.6, 0.8}},  // negative radius: |r|
    };
    for (const Row &row : rows) {
        segs().clear();
        kelmtoll.chord = row.chord;
        kelmtoll.step_angle = row.angle;
        const double r = std::fabs(row.r);
        K_VECTOR X, Y;
        nvector_arbitraryaxis(&row.normal, &X, &Y);
        K_ARC a;
        a.centre = P(1, 2, 3);
        a.radius = row.r;
        a.normal = row.normal;
        const double a0 = 0.3;
        auto at = [&](double t) {
            return P(a.centre.x + r * (std::cos(t) * X.x + std::sin(t) * Y.x),
                     a.centre.y + r * (std::cos(t) * X.y + std::sin(t) * Y.y),
                     a.centre.z + r * (std::cos(t) * X.z + std::sin(t) * Y.z));
        };
        a.start = at(a0);
        a.end = at(a0 + row.sweep);
        EXPECT_EQ(matst_transform_arc(&ms, MATST_COPY, &a, collect), 0);
        size_t n = check_arc_chords(a.centre, r, a.start, a.end);
        const double t = max_step(r, row.chord, row.angle);
        size_t fewest = (size_t)std::ceil(row.sweep / t - 1e-9);
        EXPECT_EQ(n, fewest) << row.r << " " << row.sweep;
        for (const Seg &s : segs()) EXPECT_EQ(s.status, 1);
    }
}

TEST_F(Curves, CircleInModelSpace)
{
    push_translate(5, 0, 0);
    const K_CIRCLE c = {P(0, 0, 0), 2.0, {0, 0, 1}};
    EXPECT_EQ(matst_transform_circle(&ms, MATST_MODEL_TO_WORLD, &c, collect), 0);
    size_t n = check_arc_chords(P(5, 0, 0), 2.0, P(7, 0, 0), P(7, 0, 0));
    EXPECT_EQ(n, (size_t)std::ceil(2 * PI / max_step(2.0, 0.01, 0.5)));

    segs().clear();
    const K_CIRCLE tiny = {P(0, 0, 0), 1e-7, {0, 0, 1}};
    matst_transform_circle(&ms, MATST_COPY, &tiny, collect);
    const K_CIRCLE flat = {P(0, 0, 0), 1.0, {0, 0, 0}};
    matst_transform_circle(&ms, MATST_COPY, &flat, collect);
    EXPECT_TRUE(segs().empty());
}

TEST_F(Curves, ZeroTolerancesStillEnd)
{
    const K_ARC a = {P(0, 0, 0), 1.0, {0, 0, 1}, P(1, 0, 0), P(1, 0, 0)};
    struct Row {
        double linear, chord, angle;
        size_t chords;
    } rows[] = {
        // A zero chord tolerance falls back to the linear one.
        {1e-6, 0.0, 0.5, (size_t)std::ceil(2 * PI / (2 * std::acos(1 - 1e-6)))},
        {1e-6, 0.0, 0.0, (size_t)std::ceil(2 * PI / (2 * std::acos(1 - 1e-6)))},
        {0.0, 0.0, 0.1, (size_t)std::ceil(2 * PI / 0.1)},
        {0.0, 0.0, 0.0, 24},   // nothing to go by: pi/12
        {0.0, -1.0, std::nan(""), 24},
    };
    for (const Row &r : rows) {
        segs().clear();
        kelmtoll.linear = r.linear;
        kelmtoll.chord = r.chord;
        kelmtoll.step_angle = r.angle;
        matst_transform_arc(&ms, MATST_COPY, &a, collect);
        EXPECT_EQ(segs().size(), r.chords) << r.linear << " " << r.chord << " " << r.angle;
    }
    kelmtoll.linear = 1e-6;
    kelmtoll.chord = 0.0;
    kelmtoll.step_angle = 0.0;
    segs().clear();
    const K_ELLIPTICALARC e = {P(0, 0, 0), {1, 0, 0}, {0, 1, 0}, 2.0, 1.0, P(2, 0, 0), P(0, 1, 0)};
    matst_transform_ellipticalarc(&ms, MATST_COPY, &e, collect, NULL);
    EXPECT_GT(segs().size(), 100u);
    EXPECT_LT(segs().size(), 10000u);
}

TEST_F(Curves, CircleSeenFromTheView)
{
    // Facing the viewer: a screen arc of whole pixels round the pixel centre.
    const K_CIRCLE c = {P(10, 0, 0), 50.0, {0, 0, 1}};
    EXPECT_EQ(matst_transform_circle(&ms, MATST_WORLD_TO_SCREEN, &c, collect), 0);
    ASSERT_GT(segs().size(), 100u);
    EXPECT_EQ(segs().front().u.screen_start.x, 464);   // centre 344 + radius 120
    EXPECT_EQ(segs().front().u.screen_start.y, 239);
    EXPECT_EQ(segs().back().u.screen_end.x, 464);
    EXPECT_EQ(segs().back().u.screen_end.y, 239);
    for (size_t i = 0; i < segs().size(); i++) {
        const K_SUNION &u = segs()[i].u;
        EXPECT_EQ(segs()[i].status, 0);
        EXPECT_NEAR(std::hypot(u.screen_end.x - 344.0, u.screen_end.y - 239.0), 120.0, 0.8) << i;
        EXPECT_FALSE(u.screen_start.x == u.screen_end.x && u.screen_start.y == u.screen_end.y);
        if (i > 0) {
            EXPECT_EQ(u.screen_start.x, segs()[i - 1].u.screen_end.x);
            EXPECT_EQ(u.screen_start.y, segs()[i - 1].u.screen_end.y);
        }
    }
    // Counter-clockwise on the screen: the first step goes up (smaller y).
    EXPECT_LT(segs().front().u.screen_end.y, 239);

    // An arc whose normal faces away runs clockwise on the screen.
    segs().clear();
    const K_ARC back = {P(0, 0, 0), 50.0, {0, 0, -1}, P(50, 0, 0), P(0, -50, 0)};
    matst_transform_arc(&ms, MATST_WORLD_TO_SCREEN, &back, collect);
    ASSERT_FALSE(segs().empty());
    for (const Seg &s : segs()) EXPECT_GE(s.u.screen_end.y, 239);

    // Edge-on: one segment, the diameter across the view.
    segs().clear();
    const K_CIRCLE edge = {P(0, 0, 0), 50.0, {1, 0, 0}};
    matst_transform_circle(&ms, MATST_WORLD_TO_SCREEN, &edge, collect);
    ASSERT_EQ(segs().size(), 1u);
    EXPECT_EQ(segs()[0].u.screen_start.x, 320);
    EXPECT_EQ(segs()[0].u.screen_end.x, 320);
    EXPECT_EQ(std::abs(segs()[0].u.screen_start.y - segs()[0].u.screen_end.y), 240);

    // Seen obliquely: chords in 3-D, each through the segment transform.
    segs().clear();
    const K_CIRCLE tilted = {P(0, 0, 0), 50.0, {0, 0.6, 0.8}};
    matst_transform_circle(&ms, MATST_WORLD_TO_SCREEN, &tilted, collect);
    ASSERT_GT(segs().size(), 10u);
    for (const Seg &s : segs()) EXPECT_TRUE(s.status == 1 || s.status == 3);   // the far limit is at z = 0
}

TEST_F(Curves, ArcSeenEdgeOn)
{
    // View along Z; arcs about +Y turn X towards -Z.
    struct Row {
        K_POINT start, end;
        K_POINT want_start, want_end;
    } rows[] = {
        {P(1, 0, 0), P(-1, 0, 0), P(-1, 0, 0), P(1, 0, 0)},  // both diameter ends on it
        {P(1, 0, 0), P(0, 0, -1), P(0, 0, 0), P(1, 0, 0)},   // a quarter
        {P(0, 0, -1), P(-0.6, 0, -0.8), P(-0.6, 0, 0), P(0, 0, 0)},
    };
    for (const Row &r : rows) {
        const K_ARC a = {P(0, 0, 0), 1.0, {0, 1, 0}, r.start, r.end};
        K_SEGM s;
        ASSERT_EQ(convert_A_S(&ms, &a, &s), 1);
        EXPECT_POINT(s.start, r.want_start.x, r.want_start.y, r.want_start.z, "start");
        EXPECT_POINT(s.end, r.want_end.x, r.want_end.y, r.want_end.z, "end");
    }
    const K_ARC facing = {P(0, 0, 0), 1.0, {0, 0, 1}, P(1, 0, 0), P(0, 1, 0)};
    K_SEGM s = {P(7, 7, 7), P(7, 7, 7)};
    EXPECT_EQ(convert_A_S(&ms, &facing, &s), 0);
    EXPECT_POINT(s.start, 7, 7, 7, "untouched");
}

// ------------------------------------------------------------ ellipses

struct Ell {
    double a, b;
    double u(const K_POINT &p) const
    {
        double t = std::atan2(p.y / b, p.x / a);
        return t;
    }
    K_POINT at(double u) const { return P(a * std::cos(u), b * std::sin(u), 0); }
    // Largest distance of the arc between the eccentric angles u0 < u1 from
    // their chord, sampled; and the turn of the tangent between them.
    double deviation(double u0, double u1) const
    {
        K_SEGM s = {at(u0), at(u1)};
        K_LINE l;
        convert_S_L(&s, &l);
        double worst = 0;
        for (int i = 1; i < 400; i++) {
            K_POINT q = at(u0 + (u1 - u0) * i / 400.0);
            worst = std::fmax(worst, real_dist_PL(&q, &l));
        }
        return worst;
    }
    double turn(double u0, double u1) const
    {
        double x0 = -a * std::sin(u0), y0 = b * std::cos(u0);
        double x1 = -a * std::sin(u1), y1 = b * std::cos(u1);
        return std::atan2(std::fabs(x0 * y1 - y0 * x1), x0 * x1 + y0 * y1);
    }
};

TEST_F(Curves, EllipseChordsAreWithinTheToleranceAndCannotBeMerged)
{
    struct Row {
        double a, b, chord, angle;
        double u0, u1;
        bool full;
    } rows[] = {
        {3.0, 1.0, 0.01, 0.5, 0.0, 2 * PI, true},
        {3.0, 1.0, 0.001, 0.2, 0.2, 2.0, false},
        {10.0, 0.5, 0.05, 1.0, 0.0, 2 * PI, true},   // very flat: the tips decide
        {1.0, 1.0, 0.01, 0.5, 0.0, 2 * PI, true},    // a circle
    };
    for (const Row &r : rows) {
        segs().clear();
        kelmtoll.chord = r.chord;
        kelmtoll.step_angle = r.angle;
        const Ell e{r.a, r.b};
        if (r.full) {
            const K_ELLIPSE el = {P(0, 0, 0), {1, 0, 0}, {0, 1, 0}, r.a, r.b};
            EXPECT_EQ(matst_transform_ellipse(&ms, MATST_COPY, &el, collect), 0);
        } else {
            const K_ELLIPTICALARC ea = {P(0, 0, 0), {1, 0, 0}, {0, 1, 0}, r.a, r.b, e.at(r.u0), e.at(r.u1)};
            EXPECT_EQ(matst_transform_ellipticalarc(&ms, MATST_COPY, &ea, collect, NULL), 0);
        }
        const std::vector<Seg> &v = segs();
        ASSERT_GT(v.size(), 2u);
        K_POINT s0 = e.at(r.u0), s1 = e.at(r.u1);
        EXPECT_POINT(v.front().u.segm.start, s0.x, s0.y, 0, "start");
        EXPECT_POINT(v.back().u.segm.end, s1.x, s1.y, 0, "exact end");
        // The vertices as eccentric angles, unwrapped.
        std::vector<double> u;
        u.push_back(r.u0);
        for (const Seg &s : v) {
            double t = e.u(s.u.segm.end);
            while (t < u.back() - 1e-9) t += 2 * PI;
            u.push_back(t);
        }
        if (r.full) u.back() = r.u0 + 2 * PI;
        for (size_t i = 0; i + 1 < u.size(); i++) {
            EXPECT_LE(e.deviation(u[i], u[i + 1]), r.chord * (1 + 1e-9)) << i;
            EXPECT_LE(e.turn(u[i], u[i + 1]), r.angle + 1e-12) << i;
        }
        // No two neighbours could have been one chord.
        for (size_t i = 0; i + 2 < u.size(); i++)
            EXPECT_TRUE(e.deviation(u[i], u[i + 2]) > r.chord || e.turn(u[i], u[i + 2]) > r.angle ||
                        u[i + 2] - u[i] > PI / 2)
                << i;
    }
}

TEST_F(Curves, EllipticalArcWithStartAtEndIsTheWholeEllipse)
{
    push_translate(0, 0, 2);
    const K_ELLIPTICALARC ea = {P(1, 1, 0), {0, 1, 0}, {-1, 0, 0}, 2.0, 1.0, P(1, 3, 0), P(1, 3, 0)};
    matst_transform_ellipticalarc(&ms, MATST_MODEL_TO_WORLD, &ea, collect, NULL);
    ASSERT_GT(segs().size(), 20u);
    double ymin = 1e9;
    for (const Seg &s : segs()) {
        EXPECT_NEAR(s.u.segm.end.z, 2.0, 1e-12);
        ymin = std::fmin(ymin, s.u.segm.end.y);
    }
    EXPECT_LT(ymin, -0.99);   // it went round through the far tip
    EXPECT_POINT(segs().back().u.segm.end, 1, 3, 2, "closed");

    segs().clear();
    const K_ELLIPTICALARC bad = {P(0, 0, 0), {1, 0, 0}, {1, 0, 0}, 2.0, 1.0, P(2, 0, 0), P(0, 1, 0)};
    matst_transform_ellipticalarc(&ms, MATST_COPY, &bad, collect, NULL);
    EXPECT_TRUE(segs().empty());
}

// ------------------------------------------------------------ marks and ticks

TEST_F(Curves, Marks)
{
    // 10 pixels across at 2.4 pixels a unit: half size 25 / 12.
    const double s = 5.0 * 100.0 / 240.0;
    const K_POINT p = P(1, 2, 0);
    const K_VECTOR z = {0, 0, 1};
    struct Row {
        short kinds;
        size_t segments;
    } rows[] = {{MARK_POINT, 1}, {MARK_PLUS, 2}, {MARK_CROSS, 2}, {MARK_SQUARE, 4}, {MARK_TRIANGLE, 3},
                {0x37, 12}};
    for (const Row &r : rows) {
        segs().clear();
        EXPECT_EQ(matst_createmark(&ms, &p, &z, r.kinds, 10.0, collect), 0);
        EXPECT_EQ(segs().size(), r.segments) << r.kinds;
        for (const Seg &g : segs()) {
            EXPECT_EQ(g.status, 0);
            EXPECT_LE(dist(g.u.segm.start, p), s + 1e-9);
            EXPECT_LE(dist(g.u.segm.end, p), s + 1e-9);
        }
    }
    segs().clear();
    matst_createmark(&ms, &p, &z, MARK_PLUS, 10.0, collect);
    ASSERT_EQ(segs().size(), 2u);
    EXPECT_POINT(segs()[0].u.segm.start, 1 - s, 2, 0, "plus x");
    EXPECT_POINT(segs()[0].u.segm.end, 1 + s, 2, 0, "plus x");
    EXPECT_POINT(segs()[1].u.segm.start, 1, 2 - s, 0, "plus y");

    // The same plus in the screen's plane, and the circle in world chords.
    segs().clear();
    matst_createmark(&ms, &p, NULL, MARK_PLUS | MARK_CIRCLE, 10.0, collect);
    ASSERT_GT(segs().size(), 4u);
    EXPECT_POINT(segs()[0].u.segm.start, 1 - s, 2, 0, "screen plus");
    EXPECT_POINT(segs()[1].u.segm.end, 1, 2 + s, 0, "screen plus");
    for (size_t i = 2; i < segs().size(); i++) EXPECT_NEAR(dist(segs()[i].u.segm.end, p), s, 1e-9);

    // With a normal the circle is a screen arc of 12 pixels' radius.
    segs().clear();
    matst_createmark(&ms, &p, &z, MARK_CIRCLE, 24.0, collect);
    ASSERT_FALSE(segs().empty());
    EXPECT_EQ(segs()[0].u.screen_start.x, 322 + 12);

    segs().clear();
    EXPECT_EQ(matst_createmark(&ms, &p, &z, 0x3f, 10.0, NULL), 0);
    const K_POINT far_away = P(1e12, 0, 0);   // no pixel to measure the size by
    matst_createmark(&ms, &far_away, &z, MARK_PLUS, 10.0, collect);
    EXPECT_TRUE(segs().empty());
}

TEST_F(Curves, Ticks)
{
    const K_POINT p = P(0, 0, 0);
    const K_VECTOR d = {1, 0, 0};
    // 24 pixels long, 12 wide: L = 10, half width 2.5.
    struct Row {
        short kinds;
        size_t segments;
    } rows[] = {{TICK_LINE, 1},       {TICK_OPEN_ARROW, 3},       {TICK_CLOSED_ARROW, 4},
                {TICK_BLOCK_ARROW, 7}, {TICK_WIDE_BLOCK_ARROW, 7}, {TICK_HALF_ARROW, 3},
                {TICK_BOX_HEAD, 5},    {0x7f, 30}};
    for (const Row &r : rows) {
        segs().clear();
        EXPECT_EQ(matst_createtick(&ms, &p, &d, NULL, r.kinds, 24.0, 12.0, collect), 0);
        EXPECT_EQ(segs().size(), r.segments) << r.kinds;
        for (const Seg &g : segs()) {
            EXPECT_EQ(g.status, 0);
            EXPECT_GE(g.u.segm.end.x, -1e-12);
            EXPECT_LE(g.u.segm.end.x, 10 + 1e-12);
            EXPECT_LE(std::fabs(g.u.segm.end.y), 2.5 + 1e-12);
        }
    }
    segs().clear();
    matst_createtick(&ms, &p, &d, NULL, TICK_LINE, 24.0, 12.0, collect);
    ASSERT_EQ(segs().size(), 1u);
    EXPECT_POINT(segs()[0].u.segm.start, 0, 0, 0, "p");
    EXPECT_POINT(segs()[0].u.segm.end, 10, 0, 0, "tip");

    segs().clear();
    matst_createtick(&ms, &p, &d, NULL, TICK_OPEN_ARROW, 24.0, 12.0, collect);
    ASSERT_EQ(segs().size(), 3u);
    // The side is direction x view direction = -Y.
    EXPECT_POINT(segs()[1].u.segm.start, 7.5, -2.5, 0, "barb");
    EXPECT_POINT(segs()[2].u.segm.start, 7.5, 2.5, 0, "barb");

    // A direction at the viewer: point and circle; away from it: cross and circle.
    const K_VECTOR at_viewer = {0, 0, 1}, away = {0, 0, -1};
    segs().clear();
    matst_createtick(&ms, &p, &at_viewer, NULL, TICK_LINE, 24.0, 12.0, collect);
    ASSERT_GT(segs().size(), 3u);
    EXPECT_POINT(segs()[0].u.segm.end, 0, 0, 0, "point");
    segs().clear();
    matst_createtick(&ms, &p, &away, NULL, TICK_LINE, 24.0, 12.0, collect);
    ASSERT_GT(segs().size(), 3u);
    EXPECT_GT(dist(segs()[0].u.segm.start, segs()[0].u.segm.end), 1.0);

    segs().clear();
    const K_VECTOR none = {0, 0, 0};
    matst_createtick(&ms, &p, &none, NULL, 0x7f, 24.0, 12.0, collect);
    EXPECT_TRUE(segs().empty());
}

// ------------------------------------------------------------ elements

class ScaledHost : public UserDefElement {
public:
    static int transformed;
    static void *loaded;
    UserDefElement *Clone() override { return new (std::nothrow) ScaledHost(); }
    void SaveToStruct(void *data) override { loaded = data; }
    short mat_transform(K_MATRIX *) override
    {
        transformed++;
        return 1;
    }
};
int ScaledHost::transformed = 0;
void *ScaledHost::loaded = NULL;

K_POINT by(const K_MATRIX &m, K_POINT p)
{
    K_POINT q;
    mat_transform_point(&p, &m, &q);
    return q;
}

K_VECTOR unit_by(const K_MATRIX &m, K_VECTOR v)
{
    // The image of a direction: the difference of two point images.
    K_POINT o = by(m, P(0, 0, 0)), e = by(m, P(v.x, v.y, v.z));
    K_VECTOR d = {e.x - o.x, e.y - o.y, e.z - o.z};
    double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return K_VECTOR{d.x / l, d.y / l, d.z / l};
}

#define EXPECT_VEC(v, w, what) EXPECT_POINT((v), (w).x, (w).y, (w).z, what)

TEST_F(Curves, ElementTransformOfEveryKind)
{
    // A rotation about Z, a mirror in x = 0 and a translation.
    K_MATRIX rot, mir, tr, m1, m;
    mat_rotate(&rot, 0.7, 'Z');
    K_PLANE yz = {P(0, 0, 0), {1, 0, 0}};
    mat_mirror(&yz, &mir);
    K_POINT t = P(3, -2, 5);
    mat_translate(&tr, &t);
    mat_mul(&rot, &mir, &m1);
    mat_mul(&m1, &tr, &m);
    ASSERT_LT(mat_determinant(&m), 0.0);
    ASSERT_EQ(matst_push(&ms, &m), 0);

    K_ELEMENT in, out;
    in.type = 1;
    in.point = P(1, 2, 3);
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    K_POINT w = by(m, in.point);
    EXPECT_POINT(out.point, w.x, w.y, w.z, "point");

    in.type = 3;
    in.line = K_LINE{P(1, 0, 0), {0, 0.6, 0.8}};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    w = by(m, in.line.point);
    EXPECT_POINT(out.line.point, w.x, w.y, w.z, "line point");
    EXPECT_VEC(out.line.direction, unit_by(m, in.line.direction), "line direction");

    // Under the mirror the circle keeps a positive radius and its normal's image.
    in.type = 4;
    in.circle = K_CIRCLE{P(1, 1, 0), 2.0, {0, 0, 1}};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    EXPECT_DOUBLE_EQ(out.circle.radius, 2.0);
    EXPECT_VEC(out.circle.normal, unit_by(m, in.circle.normal), "circle normal");

    // The arc's normal is reversed so that its sweep still runs from the
    // image of the start through the image of its middle to the end's.
    in.type = 5;
    in.arc = K_ARC{P(0, 0, 0), 1.0, {0, 0, 1}, P(1, 0, 0), P(0, 1, 0)};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    K_VECTOR n = unit_by(m, in.arc.normal);
    EXPECT_POINT(out.arc.normal, -n.x, -n.y, -n.z, "arc normal");
    K_POINT mid;
    project_point_on_arc(&out.arc, PI / 4, &mid);
    w = by(m, P(std::sqrt(0.5), std::sqrt(0.5), 0));
    EXPECT_POINT(mid, w.x, w.y, w.z, "arc middle");
    w = by(m, in.arc.end);
    EXPECT_POINT(out.arc.end, w.x, w.y, w.z, "arc end");

    in.type = 7;
    in.ellipticalarc = K_ELLIPTICALARC{P(1, 0, 0), {1, 0, 0}, {0, 1, 0}, 3.0, 1.0, P(4, 0, 0), P(1, 1, 0)};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    EXPECT_VEC(out.ellipticalarc.major_axis, unit_by(m, in.ellipticalarc.major_axis), "major");
    EXPECT_VEC(out.ellipticalarc.minor_axis, unit_by(m, in.ellipticalarc.minor_axis), "minor");
    EXPECT_DOUBLE_EQ(out.ellipticalarc.major_radius, 3.0);
    EXPECT_DOUBLE_EQ(out.ellipticalarc.minor_radius, 1.0);
    w = by(m, in.ellipticalarc.end);
    EXPECT_POINT(out.ellipticalarc.end, w.x, w.y, w.z, "elliptical end");

    std::memset(&in.text, 0, sizeof in.text);
    in.type = 14;
    in.text.origin = P(1, 2, 0);
    in.text.normal = K_VECTOR{0, 0, 1};
    in.text.direction = K_VECTOR{1, 0, 0};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    n = unit_by(m, in.text.normal);
    EXPECT_POINT(out.text.normal, -n.x, -n.y, -n.z, "text normal");
    EXPECT_VEC(out.text.direction, unit_by(m, in.text.direction), "text direction");

    in.type = 20;
    List<K_POINT> pts;
    pts.append(P(0, 0, 0));
    pts.append(P(1, 2, 3));
    in.polyline.create(&pts, 0);
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    K_POINT q;
    out.polyline.points->get(2, &q);
    w = by(m, P(1, 2, 3));
    EXPECT_POINT(q, w.x, w.y, w.z, "polyline");
    in.polyline.points->get(2, &q);
    EXPECT_POINT(q, 1, 2, 3, "the input stays");

    in.type = 0;
    EXPECT_EQ(matst_transform_element(&ms, &in, &out), 0);
    in.type = 21;
    EXPECT_EQ(matst_transform_element(&ms, &in, &out), 0);   // no object to clone

    ScaledHost host;
    in.user.Set(77, &host);
    ScaledHost::transformed = 0;
    EXPECT_EQ(matst_transform_element(&ms, &in, &out), 1);
    EXPECT_EQ(out.user.GetID(), 77u);
    ASSERT_NE(out.user.GetClassPtr(), nullptr);
    EXPECT_NE(out.user.GetClassPtr(), in.user.GetClassPtr());
    EXPECT_EQ(ScaledHost::transformed, 1);
    EXPECT_EQ(ScaledHost::loaded, in.user.GetClassPtr()->GetBuffer());
    EXPECT_EQ(matst_transform_element(&ms, &in, &in), 1);   // in place
    EXPECT_EQ(ScaledHost::transformed, 2);
}

TEST_F(Curves, ElementRadiiFollowTheirSourceAxes)
{
    // Non-uniform scaling: the circle takes the length along the X axis of
    // its plane, the ellipse each radius along its own axis.
    K_MATRIX m;
    mat_nuscale(&m, 2, 3, 1);
    matst_replace(&ms, &m);
    K_ELEMENT in, out;
    in.type = 4;
    in.circle = K_CIRCLE{P(1, 1, 1), 1.5, {0, 0, 1}};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    EXPECT_DOUBLE_EQ(out.circle.radius, 3.0);
    EXPECT_POINT(out.circle.centre, 2, 3, 1, "centre");
    in.type = 6;
    in.ellipse = K_ELLIPSE{P(0, 0, 0), {0, 1, 0}, {-1, 0, 0}, 2.0, 1.0};
    ASSERT_EQ(matst_transform_element(&ms, &in, &out), 1);
    EXPECT_DOUBLE_EQ(out.ellipse.major_radius, 6.0);
    EXPECT_DOUBLE_EQ(out.ellipse.minor_radius, 2.0);

    K_MATRIXSTACK bare;
    std::memset(&bare, 0, sizeof bare);
    EXPECT_EQ(matst_transform_element(&bare, &in, &out), 0);
}

TEST_F(Curves, SplineAndPolylineThroughTheStack)
{
    push_translate(0, 0, 1);
    Polyline sq;
    List<K_POINT> pts;
    pts.append(P(0, 0, 0));
    pts.append(P(1, 0, 0));
    pts.append(P(1, 1, 0));
    pts.append(P(0, 1, 0));
    sq.create(&pts, 1);
    EXPECT_EQ(sq.matst_transform(&ms, MATST_MODEL_TO_WORLD, collect), 1);
    ASSERT_EQ(segs().size(), 4u);
    EXPECT_POINT(segs()[3].u.segm.start, 0, 1, 1, "closing");
    EXPECT_POINT(segs()[3].u.segm.end, 0, 0, 1, "closing");

    // An absent position is passed over.
    segs().clear();
    sq.points->remove(2);
    EXPECT_EQ(sq.matst_transform(&ms, MATST_COPY, collect), 1);
    ASSERT_EQ(segs().size(), 3u);
    EXPECT_POINT(segs()[0].u.segm.end, 1, 1, 0, "skipped");

    Spline s;
    KLST cp;
    KLST_init(&cp, sizeof(K_POINT), 4);
    K_POINT c[] = {P(0, 0, 0), P(1, 1, 0), P(2, -1, 0), P(3, 0, 0)};
    for (int i = 0; i < 4; i++) KLST_put(&cp, (unsigned long)i + 1, &c[i]);
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(s.create_spline_by_cpts(&cp, &bp), 1);
    KLST_free(&cp);
    K_MATRIXSTACK bare;
    std::memset(&bare, 0, sizeof bare);
    EXPECT_EQ(s.matst_transform(&bare, MATST_MODEL_TO_WORLD, NULL), 0);
    EXPECT_EQ(s.error, BSP_ERR_MEMORY);
    K_POINT q;
    KLST_get(&s.cpts, 2, &q);
    EXPECT_POINT(q, 1, 1, 0, "unchanged");
    EXPECT_EQ(s.matst_transform(&ms, MATST_MODEL_TO_WORLD, NULL), 1);
    KLST_get(&s.cpts, 2, &q);
    EXPECT_POINT(q, 1, 1, 1, "moved");
}

}  // namespace
