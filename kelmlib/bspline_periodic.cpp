/* bspline_periodic.cpp: periodic storage of the Spline class
 * (inc/bspline.h): conversion of a closed clamped spline into periodic
 * storage and back, moving the seam, repairing the wrapped control points,
 * and the debug output of a spline. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "geometry.h"
#include "kmem.h"

short Spline::convert_to_periodic()
{
    K_POINT s, e;
    if ((flags & BSP_PERIODIC) || !bsp_consistent(this)) return 0;
    if (get_start_end_point(&s, &e) != 1 || !coincident_points(&s, &e)) return 0;
    const long p = order, n = bsp_n(this), k = bsp_k(this);
    const double *t = bsp_T(this);
    Spline w(*this);
    if (!bsp_consistent(&w)) return 0;

    /* The range knots, then the first p - 1 spacings once more after the end. */
    KLST range;
    if (!KELM_ASSERT(bsp_list_new(&range, sizeof(double), (unsigned long)(n + 2 * p)))) return 0;
    double f = t[p - 1], l = t[k - p];
    for (long i = p; i <= k - p + 1; i++) KLST_put(&range, range.next, &t[i - 1]);
    for (long i = p + 1; i <= 2 * p - 1; i++) {
        double v = t[i - 1] - f + l;
        KLST_put(&range, range.next, &v);
    }
    short ok = periodic_knots(order, &range, &w.knots);
    KLST_free(&range);
    for (long i = 1; ok && i <= p - 1; i++) {
        K_POINT q = bsp_P(this)[i - 1];
        ok = KLST_put(&w.cpts, w.cpts.next, &q) ? 1 : 0;
        if (ok && bsp_W(this)) {
            double wt = bsp_W(this)[i - 1];
            ok = KLST_put(&w.weights, w.weights.next, &wt) ? 1 : 0;
        }
    }
    if (!ok) return 0;
    w.flags = (short)(w.flags | BSP_PERIODIC);
    w.normalise();
    /* Periodic storage is checked by its wrap. */
    if (!bsp_consistent(&w) || !w.validate_periodic_knots(0)) return 0;
    bsp_exchange(this, &w);
    return 1;
}

short Spline::convert_from_periodic()
{
    if (!(flags & BSP_PERIODIC) || !bsp_consistent(this)) return 0;
    /* The clamped spline of the same curve over the same range; only the
     * periodic bit is cleared, so a spline that keeps its knots keeps them. */
    Spline w(*this);
    if (!bsp_consistent(&w) || !bsp_clamp(&w)) return 0;
    w.flags = (short)(flags & ~BSP_PERIODIC);
    w.normalise();
    short saved = w.error;
    if (!w.validate(0)) return 0;
    w.error = saved;
    bsp_exchange(this, &w);
    return 1;
}

short Spline::rotate_periodic(double t)
{
    if (!(flags & BSP_PERIODIC) || !bsp_consistent(this)) return 0;
    const long p = order, n = bsp_n(this), k = bsp_k(this), m = n - p + 1;
    const double *T = bsp_T(this);
    if (m < 1) return 0;

    /* The knot nearest to t, rounding up from half way. */
    long j = k;
    for (long i = 1; i <= k - 1; i++) {
        if (T[i - 1] > t) {
            if (i == 1) j = 0;
            else j = (t - T[i - 2] >= (T[i - 1] - T[i - 2]) / 2.0) ? i : i - 1;
            break;
        }
    }
    if (j <= 0 || j > k) return 0;
    /* The same knot of the closed curve inside the range (positions p .. n). */
    while (j > n) j -= m;
    while (j < p) j += m;

    const double period = T[n] - T[p - 1];
    const long c = j - p;   /* 0-based index of the new first control point */
    KLST nc, nw, range, nk;
    memset(&nw, 0, sizeof(nw));
    memset(&nk, 0, sizeof(nk));
    const double *w = bsp_W(this);
    if (!KELM_ASSERT(bsp_list_new(&nc, sizeof(K_POINT), (unsigned long)n))) return 0;
    if (w && !KELM_ASSERT(bsp_list_new(&nw, sizeof(double), (unsigned long)n))) {
        KLST_free(&nc);
        return 0;
    }
    if (!KELM_ASSERT(bsp_list_new(&range, sizeof(double), (unsigned long)(m + 1)))) {
        KLST_free(&nc);
        if (w) KLST_free(&nw);
        return 0;
    }
    for (long i = 0; i < n; i++) {
        long src = (c + (i % m)) % m;
        KLST_put(&nc, (unsigned long)i + 1, &bsp_P(this)[src]);
        if (w) KLST_put(&nw, (unsigned long)i + 1, &w[src]);
    }
    /* The range knots from knot j over one period, shifted to start at 0. */
    for (long i = 0; i <= m; i++) {
        long pos = j + i;        /* 1-based, may run past the range end */
        double add = 0.0;
        while (pos > n + 1) {
            pos -= m;
            add += period;
        }
        double v = T[pos - 1] + add - T[j - 1];
        KLST_put(&range, range.next, &v);
    }
    short ok = periodic_knots(order, &range, &nk);
    KLST_free(&range);
    if (!ok || bsp_count(&nk) != k) {
        KLST_free(&nc);
        if (w) KLST_free(&nw);
        if (nk.next) KLST_free(&nk);
        return 0;
    }
    bsp_list_move(&cpts, &nc);
    if (w) bsp_list_move(&weights, &nw);
    bsp_list_move(&knots, &nk);
    return 1;
}

void repair_periodic_wrap(KLST *cpts, KLST *weights, short order)
{
    long b = bsp_count(cpts);
    K_POINT *P = (K_POINT *)cpts->data;
    double *W = (weights && weights->next && bsp_count(weights) >= b) ? (double *)weights->data : NULL;
    if (b < 2 || !P || order < 1) return;
    long fi = 0, fj = 0;
    for (long i = 1; i <= order && i <= b && !fi; i++)
        for (long j = b; j > b - order && j > i && !fi; j--)
            if (coincident_points(&P[j - 1], &P[i - 1])) {
                fi = i;
                fj = j;
            }
    if (!fi) return;
    for (long q = fi - 1, src = fj - 1; q >= 1 && src >= 1; q--, src--) {
        P[q - 1] = P[src - 1];
        if (W) W[q - 1] = W[src - 1];
    }
    for (long q = fj + 1, src = fi + 1; q <= b && src <= b; q++, src++) {
        P[q - 1] = P[src - 1];
        if (W) W[q - 1] = W[src - 1];
    }
}

/* ----------------------------------------------------------- debug output */

static void header(const char *title)
{
    if (title) debug_printf("======= Start \" %s \"\n", title);
    else debug_printf("======= Start \n");
}

void Spline::DebugOutput(const char *title)
{
    header(title);
    debug_printf("Order = %hd%s%s%s%s\n", order, (flags & BSP_PERIODIC) ? " Periodic" : "",
                 (flags & BSP_OPEN_START) ? " Open start" : "",
                 (flags & BSP_OPEN_END) ? " Open end" : "",
                 (flags & BSP_EXTRACTED) ? " Extracted from periodic" : "");
    DebugOutputCpts(NULL);
    DebugOutputKnots(NULL);
}

void Spline::DebugOutputCpts(const char *title)
{
    header(title);
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    const double *w = bsp_W(this);
    for (long i = 0; i < n; i++) {
        if (w)
            debug_printf("P%ld X=%.5f Y=%.5f Z=%.5f Wt=%.3f\n", i + 1, P[i].x, P[i].y, P[i].z, w[i]);
        else
            debug_printf("P%ld X=%.5f Y=%.5f Z=%.5f\n", i + 1, P[i].x, P[i].y, P[i].z);
    }
    debug_printf("=======\n");
}

void Spline::DebugOutputKnots(const char *title)
{
    header(title);
    long k = bsp_k(this);
    const double *t = bsp_T(this);
    for (long i = 0; i < k; i++) debug_printf("KNOT %ld = %lg\n", i + 1, t[i]);
    debug_printf("======= End \n");
}
