/* bspline_chords.cpp: chords, lengths and the nearest point of the Spline
 * class (inc/bspline.h): the adaptive chord walk (segmentise), collection of
 * chord points (polygonise), arc lengths and the projection of a point onto
 * the curve.
 *
 * The chord walk slides a window of `order` control points and 2 x order
 * knots along the spline, one span at a time, and evaluates inside it, so it
 * never searches for a span.  Its consumers (a host callback, the point
 * collector, the length sum) each get their own context per call: nothing
 * of a walk is kept between calls. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "bit_bob.h"
#include "geometry.h"
#include "vectors.h"

/* What receives the chords of one walk. */
struct ChordSink {
    short (*fn)(void *ctx, const K_SEGM *chord);
    void *ctx;
};

/* The walk itself; 0 when params or the sink cannot take a chord. */
static short chord_walk(const Spline *s, double chord, double angle, double max_len, double t0,
                        double t1, KLST *params, const ChordSink *sink)
{
    if (!bsp_consistent(s)) return 1;
    const long p = s->order, k = bsp_k(s);
    const double *T = bsp_T(s), *W = bsp_W(s);
    const K_POINT *P = bsp_P(s);
    const double tol = kelmtoll.knot;

    if (chord < kelmtoll.linear) chord = kelmtoll.chord;
    if (angle < 100.0 * kelmtoll.angular) angle = kelmtoll.step_angle;
    double sq_len = (max_len < kelmtoll.linear) ? 0.000225 : max_len * max_len;
    double from = (t0 == K_NO_VALUE) ? T[0] : t0;
    double to = (t1 == K_NO_VALUE) ? T[k - 1] : t1;
    const double end = T[k - 1];

    for (long sp = 0; sp <= k - 2 * p; sp++) {
        const double *u = T + sp;
        const K_POINT *cp = P + sp;
        const double *w = W ? W + sp : NULL;
        double s0 = u[p - 1], s1 = u[p];
        if (from > s1) continue;
        double hi = s1 < to ? s1 : to;
        if (hi < end) hi -= tol;
        double lo = s0 > from ? s0 : from;
        if (hi - lo <= tol) continue;

        const double len = hi - lo;
        double step = len, cur = lo;
        int fine = 0;
        K_POINT A, B, M;
        K_VECTOR TA, TB;
        evaluate_span(lo, end, (int)p, cp, w, u, &A, &TA, NULL);
        real_normalise(&TA);
        while (cur < hi) {
            if (!fine && step < 0.0001) {
                fine = 1;
                step = len / 30.0;
            }
            double next = cur + step;
            /* A remainder left by rounding would make a chord of no length. */
            if (next > hi || hi - next <= 1e-9 * len) next = hi;
            if (!fine) {
                evaluate_span((cur + next) / 2.0, end, (int)p, cp, w, u, &M, NULL, NULL);
            }
            evaluate_span(next, end, (int)p, cp, w, u, &B, &TB, NULL);
            real_normalise(&TB);
            K_SEGM seg;
            seg.start = A;
            seg.end = B;
            if (!fine) {
                double dx = B.x - A.x, dy = B.y - A.y, dz = B.z - A.z;
                if (!chord_tolerance_in_limits(&seg, &M, chord) ||
                    !angular_tolerance_in_limits(&TA, &TB, angle) ||
                    !(dx * dx + dy * dy + dz * dz < sq_len)) {
                    step /= 2.0;
                    continue;
                }
            }
            if (sink && sink->fn && !sink->fn(sink->ctx, &seg)) return 0;
            if (params && !KLST_put(params, params->next, &next)) return 0;
            A = B;
            cur = next;
            if (!fine) {
                TA = TB;
                step += 0.333 * step;
            }
        }
    }
    return 1;
}

/* A host's segment callback behind the sink. */
static short to_callback(void *ctx, const K_SEGM *chord)
{
    segment_callback out = *(segment_callback *)ctx;
    K_SUNION u;
    memset(&u, 0, sizeof(u));
    u.segm = *chord;
    out(&u, 0);
    return 1;
}

short Spline::segmentise(double chord, double angle, double max_len, double t0, double t1,
                         KLST *params, segment_callback out)
{
    ChordSink sink = {to_callback, &out};
    return chord_walk(this, chord, angle, max_len, t0, t1, params, out ? &sink : NULL);
}

/* The chord points of polygonise: the first chord's start, then every end. */
static short collect_point(void *ctx, const K_SEGM *chord)
{
    KLST *l = (KLST *)ctx;
    if (l->next == 1 && !KLST_put(l, 1, &chord->start)) return 0;
    return KLST_put(l, l->next, &chord->end) ? 1 : 0;
}

short Spline::polygonise(KLST *points, KLST *params, double chord, double angle, double max_len,
                         double t0, double t1)
{
    error = 0;
    if (!points) return 0;
    if (points->next) KLST_rewind(points);
    if (!points->next && !KLST_initialize(points, sizeof(K_POINT), 64, 64)) return 0;
    if (params) {
        if (params->next) KLST_rewind(params);
        if (!params->next && !KLST_initialize(params, sizeof(double), 64, 64)) return 0;
    }
    ChordSink sink = {collect_point, points};
    return chord_walk(this, chord, angle, max_len, t0, t1, params, &sink);
}

/* ----------------------------------------------------------------- length */

static short add_length(void *ctx, const K_SEGM *chord)
{
    *(double *)ctx += real_dist_PP(&chord->start, &chord->end);
    return 1;
}

double Spline::length_between_knots(double t0, double t1)
{
    Spline piece;
    if (!extract(t0, t1, &piece)) return 0.0;
    double sum = 0.0;
    ChordSink sink = {add_length, &sum};
    if (!chord_walk(&piece, 0.0, 0.0, 0.0, K_NO_VALUE, K_NO_VALUE, NULL, &sink)) {
        error = BSP_ERR_INCONSISTENT;
        return 0.0;
    }
    return toll_testp(sum);
}

double Spline::length(K_POINT *from, K_POINT *to)
{
    error = 0;
    if (!bsp_consistent(this)) return 0.0;
    const double *T = bsp_T(this);
    double ta = T[order - 1], tb = T[bsp_k(this) - order];
    if (from && !project_point_onto(from, NULL, NULL, &ta, NULL)) return 0.0;
    if (to && !project_point_onto(to, NULL, NULL, &tb, NULL)) return 0.0;
    return length_between_knots(ta, tb);
}

/* ---------------------------------------------------------- nearest point */

/* Curve point and unit tangent at t. */
static void point_tangent(const Spline *s, double t, K_POINT *p, K_VECTOR *tan)
{
    bsp_eval(s, t, p, tan, NULL);
    real_normalise(tan);
}

/* (q - P(t)) . T(t), and whether q - P(t) is zero. */
static double side(const Spline *s, const K_POINT *q, double t, int *zero)
{
    K_POINT c;
    K_VECTOR tan, v;
    point_tangent(s, t, &c, &tan);
    vector_PP(&c, q, &v);
    *zero = modulus(&v) == 0.0;
    return real_adotb(&v, &tan);
}

long Spline::potential_intervals(const K_POINT *q, long first, long last, KLST *out)
{
    const long p = order;
    const double *T = bsp_T(this);
    const double tol = kelmtoll.knot;
    long found = 0;
    /* The last test point of the span before: a span is tested from
     * ta + tol and up to tb - tol, so the side test also runs across the
     * gap around each inner knot, or a foot right at a knot is missed. */
    int have_prev = 0, zprev = 0;
    double prev_t = 0.0, dprev = 0.0;
    for (long i = first; i <= last; i++) {
        double ta = T[p + i - 2], tb = T[p + i - 1];
        if (!(tb > ta)) continue;
        double ea = (i == first) ? ta : ta + tol;
        double eb = tb - tol;
        if (eb < ea) eb = ea;
        if (have_prev && ea > prev_t) {
            int z;
            double d = side(this, q, ea, &z);
            if (!z && !zprev && dprev >= 0.0 && d <= 0.0) {
                if (!KLST_put(out, out->next, &prev_t) || !KLST_put(out, out->next, &ea)) return found;
                found++;
            }
        }
        /* The span is tested in 2 (order - 1) pieces: besides the two
         * halves of a strongly turning span, this catches the feet of spans
         * whose tangent swings back and forth, where a test of the span's
         * ends alone sees no change of side. */
        const int pieces = (int)(2 * (p - 1));
        double a = ea;
        int za;
        double da = side(this, q, a, &za);
        for (int h = 1; h <= pieces; h++) {
            double b = (h == pieces) ? eb : ta + (tb - ta) * h / pieces;
            if (b < a) b = a;
            int zb;
            double db = side(this, q, b, &zb);
            if (za || zb || (da >= 0.0 && db <= 0.0)) {
                if (!KLST_put(out, out->next, &a) || !KLST_put(out, out->next, &b)) return found;
                found++;
            }
            a = b;
            da = db;
            za = zb;
        }
        have_prev = 1;
        prev_t = a;
        dprev = da;
        zprev = za;
    }
    return found;
}

short Spline::closest_point(const K_POINT *q, double a, double b, double *t)
{
    for (int step = 0; step < 100; step++) {
        double m = (a + b) / 2.0;
        K_POINT c;
        K_VECTOR tan, v;
        point_tangent(this, m, &c, &tan);
        vector_PP(&c, q, &v);
        if (modulus(&v) == 0.0) {
            *t = m;
            return 1;
        }
        double d = real_adotb(&v, &tan);
        if (fabs(d) < kelmtoll.linear) {
            *t = m;
            return 1;
        }
        /* A bracket that no longer moves cannot meet the test any more. */
        if (m == a || m == b) return 0;
        if (d > 0) a = m;
        else b = m;
    }
    return 0;
}

short Spline::project_point_onto(K_POINT *q, K_POINT *foot, double *dist, double *t,
                                 short *spans)
{
    if (dist) *dist = 0.0;
    if (t) *t = 0.0;
    error = 0;
    if (!q || !bsp_consistent(this)) return 0;
    const long p = order, n = bsp_n(this), k = bsp_k(this);
    const double *T = bsp_T(this);
    K_POINT hit;
    double ht = 0.0;

    /* The ends and the knots where the curve passes through a control point. */
    K_POINT s, e;
    int done = 0;
    if (!(flags & BSP_PERIODIC) && get_start_end_point(&s, &e) == 1) {
        if (coincident_points(q, &s)) {
            hit = s;
            ht = (flags & BSP_OPEN_START) ? T[p - 1] : T[0];
            done = 1;
        } else if (coincident_points(q, &e)) {
            hit = e;
            ht = (flags & BSP_OPEN_END) ? T[k - p] : T[k - 1];
            done = 1;
        }
    }
    if (!done) {
        List<K_KNOT_DISCONTINUITY> list;
        short m = knot_discontinuities(2, &list);
        for (short i = 1; i <= m && !done; i++) {
            K_KNOT_DISCONTINUITY d;
            if (list.get((unsigned long)i, &d) && coincident_points(q, &d.point)) {
                hit = d.point;
                ht = d.knot;
                done = 1;
            }
        }
    }
    if (done) {
        if (foot) *foot = hit;
        if (dist) *dist = real_dist_PP(q, &hit);
        if (t) *t = ht;
        return 1;
    }

    long first = 1, last = n - p + 1;
    if (spans) {
        first = spans[0] < 1 ? 1 : spans[0] > last ? last : spans[0];
        long l2 = spans[1] < 1 ? 1 : spans[1] > last ? last : spans[1];
        last = l2;
    }
    KLST cand;
    if (!bsp_list_new(&cand, sizeof(double), 16)) return 0;
    long nc = potential_intervals(q, first, last, &cand);
    const double *cv = (const double *)cand.data;
    double best = -1.0, bt = 0.0;
    K_POINT bp = {0, 0, 0};
    for (long i = 0; i < nc; i++) {
        double tt;
        if (!closest_point(q, cv[2 * i], cv[2 * i + 1], &tt)) continue;
        K_POINT c;
        bsp_eval(this, tt, &c, NULL, NULL);
        double d = real_dist_PP(q, &c);
        if (best < 0.0 || d <= best) {
            best = d;
            bt = tt;
            bp = c;
        }
    }
    /* A closed periodic curve has no ends: its seam is an ordinary point,
     * a foot there when the tangent side changes across it. */
    if ((flags & BSP_PERIODIC) && first == 1 && last == n - p + 1) {
        double lo = T[p - 1], hi = T[n];
        int z1, z2;
        double d0 = side(this, q, lo, &z1);
        double d1 = side(this, q, hi - kelmtoll.knot, &z2);
        if (z1 || (d1 >= 0.0 && d0 <= 0.0)) {
            K_POINT c;
            bsp_eval(this, lo, &c, NULL, NULL);
            double d = real_dist_PP(q, &c);
            if (best < 0.0 || d < best) {
                best = d;
                bt = lo;
                bp = c;
            }
        }
    }
    KLST_free(&cand);
    if (best < 0.0) return 0;
    if (foot) *foot = bp;
    if (dist) *dist = best;
    if (t) *t = bt;
    return 1;
}
