/* bspline_degree.cpp: degree change and data access of the Spline class
 * (inc/bspline.h): exact degree elevation, the quick polygon raise, the
 * parameter range, raw list access for the importers, swapping and common
 * knot vectors.
 *
 * Exact elevation by one degree keeps the curve: over the knot vector with
 * every distinct value's multiplicity raised by one, new control point i is
 * the blossom of the elevated curve at the knots i + 1 .. i + p, that is
 * the mean of the old blossom over those p knots with one left out in turn
 * (the identity that a degree-q B-spline is 1/(q + 1) times the sum of the
 * q + 2 degree-(q + 1) B-splines over its knots with one doubled).  The old
 * blossom comes from the discrete B-spline coefficients that knot insertion
 * uses, evaluated on a span inside the new B-spline's support; a rational
 * spline is elevated in homogeneous form. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "kmem.h"

/* One elevation step of s (clamped, consistent) into r; 0 on failure. */
static short elevate_once(const Spline *s, Spline *r)
{
    const long p = s->order, n = bsp_n(s), k = bsp_k(s);
    const double *t = bsp_T(s), *w = bsp_W(s);
    const K_POINT *P = bsp_P(s);
    const double tol = kelmtoll.knot;

    /* The knot vector with every run one longer. */
    long distinct = 0;
    for (long i = 0; i < k; i++)
        if (i == 0 || !(t[i] == t[i - 1] || fabs(t[i] - t[i - 1]) < tol)) distinct++;
    const long nk = k + distinct, nn = n + distinct - 1, q = p + 1;
    double *T = (double *)BSP_CALLOC(nk, sizeof(double), "elevated knots");
    K_POINT *Q = (K_POINT *)BSP_CALLOC(nn, sizeof(K_POINT), "elevated points");
    double *W = w ? (double *)BSP_CALLOC(nn, sizeof(double), "elevated weights") : NULL;
    double *a = (double *)BSP_CALLOC(n + p, sizeof(double), "elevation coefficients");
    double *arg = (double *)BSP_CALLOC(p + 1, sizeof(double), "blossom arguments");
    short ok = T && Q && a && arg && (!w || W);
    if (ok) {
        long j = 0;
        for (long i = 0; i < k; i++) {
            T[j++] = t[i];
            int last_of_run = (i == k - 1) || !(t[i + 1] == t[i] || fabs(t[i + 1] - t[i]) < tol);
            if (last_of_run) T[j++] = t[i];
        }
    }
    for (long i = 1; ok && i <= nn; i++) {
        /* A span of non-zero length inside the support of new B-spline i
         * (knots i .. i + q) locates the polynomial piece. */
        double loc = 0.0;
        int have = 0;
        for (long m = i; m < i + q && !have; m++)
            if (T[m] > T[m - 1]) {
                loc = (T[m - 1] + T[m]) / 2.0;
                have = 1;
            }
        if (!have) {
            ok = 0;
            break;
        }
        double x = 0, y = 0, z = 0, ws = 0;
        for (long leave = 0; leave < p; leave++) {
            /* arg[0] locates the span, arg[1 .. p - 1] are the p - 1 knots
             * i + 1 .. i + p without the one left out. */
            long c = 1;
            arg[0] = loc;
            for (long m = 0; m < p; m++)
                if (m != leave) arg[c++] = T[i + m];
            long rr = oslo_coefficients((short)p, n, t, 1, arg, a);
            if (rr == 0) {
                ok = 0;
                break;
            }
            for (long qq = rr - p + 1; qq <= rr; qq++) {
                if (qq < 1 || qq > n || a[qq - 1] == 0.0) continue;
                double wq = w ? w[qq - 1] : 1.0;
                x += a[qq - 1] * wq * P[qq - 1].x;
                y += a[qq - 1] * wq * P[qq - 1].y;
                z += a[qq - 1] * wq * P[qq - 1].z;
                ws += a[qq - 1] * wq;
            }
        }
        if (!ok) break;
        x /= (double)p; y /= (double)p; z /= (double)p; ws /= (double)p;
        if (w) {
            if (!(fabs(ws) >= kelmtoll.concatenation) || ws == 0.0) {
                ok = 0;
                break;
            }
            Q[i - 1].x = x / ws; Q[i - 1].y = y / ws; Q[i - 1].z = z / ws;
            W[i - 1] = ws;
        } else {
            Q[i - 1].x = x; Q[i - 1].y = y; Q[i - 1].z = z;
        }
    }
    if (ok) {
        r->order = (short)q;
        r->flags = s->flags;
        r->error = s->error;
        ok = bsp_list_from(&r->cpts, sizeof(K_POINT), Q, nn) &&
             bsp_list_from(&r->knots, sizeof(double), T, nk) &&
             (!w || bsp_list_from(&r->weights, sizeof(double), W, nn));
    }
    if (T) K_FREE(T, "elevated knots");
    if (Q) K_FREE(Q, "elevated points");
    if (W) K_FREE(W, "elevated weights");
    if (a) K_FREE(a, "elevation coefficients");
    if (arg) K_FREE(arg, "blossom arguments");
    return ok;
}

short Spline::change_degree(short degree)
{
    if (degree > 20 || degree + 1 < order) return 0;
    if (degree + 1 == order) return 1;
    /* Elevated on a copy: a failed step leaves the spline as it was. */
    Spline work(*this);
    work.flags = (short)(work.flags & ~(BSP_KEEP_KNOTS | BSP_PERIODIC));
    if (!work.validate(1)) return 0;
    while (work.order < degree + 1) {
        Spline next;
        if (!elevate_once(&work, &next)) return 0;
        bsp_exchange(&work, &next);
    }
    bsp_exchange(this, &work);
    return 1;
}

short Spline::raise_degree(short)
{
    long n = bsp_n(this);
    if (order + 1 >= 20 || n < 2) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    /* The polygon method has no weights and no wrap to offer. */
    if (flags & (BSP_RATIONAL | BSP_PERIODIC)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const K_POINT *P = bsp_P(this);
    K_POINT *Q = (K_POINT *)BSP_CALLOC(n + 1, sizeof(K_POINT), "raised points");
    if (!Q) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    Q[0] = P[0];
    for (long i = 1; i <= n - 1; i++) {
        double a = (double)i / (double)(n - 1);
        Q[i].x = a * P[i - 1].x + (1 - a) * P[i].x;
        Q[i].y = a * P[i - 1].y + (1 - a) * P[i].y;
        Q[i].z = a * P[i - 1].z + (1 - a) * P[i].z;
    }
    Q[n] = P[n - 1];
    Spline s;
    s.order = (short)(order + 1);
    s.flags = flags;
    s.error = error;
    short ok = bsp_list_from(&s.cpts, sizeof(K_POINT), Q, n + 1) &&
               bsp_list_new(&s.knots, sizeof(double), (unsigned long)(n + 1 + s.order)) &&
               s.compute_knots();
    K_FREE(Q, "raised points");
    if (!ok) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    bsp_exchange(this, &s);
    return 1;
}

short Spline::get_knot_start_end_intervals(double *start, double *end) const
{
    long k = bsp_k(this);
    if (k < 1) return 0;
    double lo, hi;
    bsp_range(this, &lo, &hi);
    if (start) *start = lo;
    if (end) *end = hi;
    long r = bsp_n(this) + 1 + ((flags & BSP_PERIODIC) ? 1 : 0) - order;
    return (short)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

void Spline::get_data_lst(short *o, short *f, KLST **c, KLST **k, KLST **w)
{
    if (o) *o = order;
    if (f) *f = flags;
    if (c) *c = &cpts;
    if (k) *k = &knots;
    if (w) *w = &weights;
}

/* Empties an allocated list, or creates it with room for cap entries. */
static void prepare(KLST *l, unsigned size, unsigned long cap)
{
    if (l->next) {
        KLST_rewind(l);
        if (l->next) return;
    }
    KELM_ASSERT(bsp_list_new(l, size, cap));
}

void Spline::init_db(short o, short f, unsigned long ncpts, unsigned long nknots,
                     unsigned long nwts)
{
    order = o;
    flags = f;
    prepare(&cpts, sizeof(K_POINT), ncpts ? ncpts : 1);
    prepare(&knots, sizeof(double), nknots ? nknots : ncpts + (unsigned long)(o > 0 ? o : 0));
    if (nwts) prepare(&weights, sizeof(double), ncpts ? ncpts : 1);
    else if (weights.next) KLST_free(&weights);
}

void swap(Spline *a, Spline *b)
{
    if (a && b && a != b) bsp_exchange(a, b);
}

/* The range knots (positions order .. k + 1 - order) of s into l. */
static short range_knots(const Spline *s, KLST *l)
{
    long p = s->order, k = bsp_k(s);
    if (k + 1 - p < p) return 0;
    return bsp_list_from(l, sizeof(double), bsp_T(s) + p - 1, k + 2 - 2 * p);
}

short Spline::combine_knots(Spline *other)
{
    KLST ra, rb, ia, ib;
    memset(&ia, 0, sizeof(ia));
    memset(&ib, 0, sizeof(ib));
    if (!KELM_ASSERT(range_knots(this, &ra))) return 0;
    if (!KELM_ASSERT(range_knots(other, &rb))) {
        KLST_free(&ra);
        return 0;
    }
    if (flags & BSP_PERIODIC) {
        normalise_knot_vector(&ra);
        normalise_knot_vector(&rb);
        periodic_knots(order, &ra, &knots);
        periodic_knots(other->order, &rb, &other->knots);
    }
    short ok = KELM_ASSERT(merge_knots(&ra, &rb, 0, &ia)) && KELM_ASSERT(merge_knots(&rb, &ra, 0, &ib));
    Spline a(*this), b(*other);
    if (ok) ok = a.insert_knots(&ia) && b.insert_knots(&ib);
    KLST_free(&ra);
    KLST_free(&rb);
    if (ia.next) KLST_free(&ia);
    if (ib.next) KLST_free(&ib);
    if (!ok) return 0;
    bsp_exchange(this, &a);
    bsp_exchange(other, &b);
    return 1;
}
