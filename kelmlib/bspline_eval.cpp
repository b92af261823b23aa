/* bspline_eval.cpp: evaluation of the Spline class (inc/bspline.h): the span
 * evaluator (Cox-de Boor recursion with first and second derivatives and
 * the rational quotient rule), the span search, points, derivatives,
 * Frenet frames, the straightness test and reversal.
 *
 * The evaluator works on a window copied out of the lists: the `order`
 * control points (and weights) and the 2 x order knots of one span, in
 * fixed arrays, so an evaluation allocates nothing and costs O(order^2). */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "geometry.h"
#include "vectors.h"

short bsp_consistent(const Spline *s)
{
    long n = bsp_n(s), k = bsp_k(s);
    if (s->order < 2 || s->order > BSP_MAX_ORDER) return 0;
    if (n < s->order || k != n + s->order) return 0;
    if (!s->cpts.data || !s->knots.data) return 0;
    if ((s->flags & BSP_RATIONAL) && (bsp_count(&s->weights) != n || !s->weights.data)) return 0;
    return 1;
}

short bsp_range(const Spline *s, double *lo, double *hi)
{
    long k = bsp_k(s), p = s->order;
    const double *t = bsp_T(s);
    if (k < 1 || !t) return 0;
    if ((s->flags & BSP_PERIODIC) && p >= 1 && k + 1 - p >= p) {
        *lo = t[p - 1];
        *hi = t[k - p];
    } else {
        *lo = t[0];
        *hi = t[k - 1];
    }
    return 1;
}

/* The basis functions of the window at t (and their first and second
 * derivatives when asked for) by the Cox-de Boor recursion over all 2p - 1
 * first-order functions, a term whose knot difference is not positive
 * counting 0.  Used for windows whose span has zero length. */
static void basis_general(double t, double end, int p, const double *u, int want1, int want2,
                          double *N, double *D1, double *D2)
{
    /* N[i], D1[i], D2[i] for i = 0 .. 2p - 2 hold the basis functions of
     * the current order and their derivatives; u[i] is knot i + 1. */
    double nN[BSP_MAX_ORDER + 1], nD1[BSP_MAX_ORDER + 1], nD2[BSP_MAX_ORDER + 1];
    int i, k;

    for (i = 0; i < 2 * p - 1; i++) {
        N[i] = (u[i] <= t && t < u[i + 1]) ? 1.0 : 0.0;
        D1[i] = D2[i] = 0.0;
    }
    /* The last span is closed on the right; a parameter at (or, with a zero
     * knot tolerance, just at) the right end of the window takes the left
     * limit, so an evaluation never falls between the spans. */
    if (t == end || t >= u[p]) {
        for (i = 0; i < 2 * p - 1; i++) N[i] = 0.0;
        N[p - 1] = 1.0;
    }

    for (k = 2; k <= p; k++) {
        for (i = 0; i < p; i++) {
            double a = u[i + k - 1] - u[i];
            double b = u[i + k] - u[i + 1];
            double n = 0.0, e1 = 0.0, e2 = 0.0;
            if (a > 0.0) {
                double ta = t - u[i];
                if (N[i] != 0.0) n += ta / a * N[i];
                if (want1) e1 += (ta * D1[i] + N[i]) / a;
                if (want2) e2 += (2.0 * D1[i] + ta * D2[i]) / a;
            }
            if (b > 0.0) {
                double tb = u[i + k] - t;
                if (N[i + 1] != 0.0) n += tb / b * N[i + 1];
                if (want1) e1 += (tb * D1[i + 1] - N[i + 1]) / b;
                if (want2) e2 += (tb * D2[i + 1] - 2.0 * D1[i + 1]) / b;
            }
            nN[i] = n;
            nD1[i] = e1;
            nD2[i] = e2;
        }
        /* Basis function p + 1 and beyond are zero inside the span and stay
         * as the first level left them. */
        for (i = 0; i < p; i++) {
            N[i] = nN[i];
            D1[i] = nD1[i];
            D2[i] = nD2[i];
        }
    }
}

/* The p basis functions of a span of non-zero length [u[p - 1], u[p]] at t
 * and up to two derivatives, by the triangular scheme of the non-zero
 * functions (the same values as the full recursion, without its zero
 * terms).  t at or beyond the right end gives the span's polynomial there,
 * the left limit. */
static void basis_span(double t, int p, const double *u, int nd, double *N, double *D1, double *D2)
{
    const int d = p - 1, i = p - 1;
    /* ndu: basis values in the upper triangle, knot differences in the
     * lower one; inv: the reciprocals of those differences. */
    double ndu[BSP_MAX_ORDER][BSP_MAX_ORDER], inv[BSP_MAX_ORDER][BSP_MAX_ORDER];
    double left[BSP_MAX_ORDER], right[BSP_MAX_ORDER];
    ndu[0][0] = 1.0;
    for (int j = 1; j <= d; j++) {
        left[j] = t - u[i + 1 - j];
        right[j] = u[i + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; r++) {
            ndu[j][r] = right[r + 1] + left[j - r];
            inv[j][r] = 1.0 / ndu[j][r];
            double temp = ndu[r][j - 1] * inv[j][r];
            ndu[r][j] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        ndu[j][j] = saved;
    }
    for (int j = 0; j <= d; j++) N[j] = ndu[j][d];
    if (nd == 0) return;
    double *ders[3] = {N, D1, D2};
    const int n = nd < d ? nd : d;
    for (int k = 1; k <= nd; k++)
        for (int j = 0; j <= d; j++) ders[k][j] = 0.0;
    double a[2][BSP_MAX_ORDER];
    for (int r = 0; r <= d; r++) {
        int s1 = 0, s2 = 1;
        a[0][0] = 1.0;
        for (int k = 1; k <= n; k++) {
            double dd = 0.0;
            int rk = r - k, pk = d - k;
            if (r >= k) {
                a[s2][0] = a[s1][0] * inv[pk + 1][rk];
                dd = a[s2][0] * ndu[rk][pk];
            }
            int j1 = rk >= -1 ? 1 : -rk;
            int j2 = (r - 1 <= pk) ? k - 1 : d - r;
            for (int j = j1; j <= j2; j++) {
                a[s2][j] = (a[s1][j] - a[s1][j - 1]) * inv[pk + 1][rk + j];
                dd += a[s2][j] * ndu[rk + j][pk];
            }
            if (r <= pk) {
                a[s2][k] = -a[s1][k - 1] * inv[pk + 1][r];
                dd += a[s2][k] * ndu[r][pk];
            }
            ders[k][r] = dd;
            int x = s1;
            s1 = s2;
            s2 = x;
        }
    }
    double f = d;
    for (int k = 1; k <= n; k++) {
        for (int j = 0; j <= d; j++) ders[k][j] *= f;
        f *= d - k;
    }
}

void evaluate_span(double t, double end, int p, const K_POINT *P, const double *w,
                       const double *u, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2)
{
    double N[2 * BSP_MAX_ORDER], D1[2 * BSP_MAX_ORDER], D2[2 * BSP_MAX_ORDER];
    const int want1 = (d1 != NULL || d2 != NULL), want2 = (d2 != NULL);
    int i;
    if (u[p] > u[p - 1])
        basis_span(t, p, u, want2 ? 2 : want1 ? 1 : 0, N, D1, D2);
    else
        basis_general(t, end, p, u, want1, want2, N, D1, D2);

    double Ax = 0, Ay = 0, Az = 0, W = 0;
    double Bx = 0, By = 0, Bz = 0, W1 = 0;
    double Cx = 0, Cy = 0, Cz = 0, W2 = 0;
    for (i = 0; i < p; i++) {
        double wi = w ? w[i] : 1.0;
        double qx = wi * P[i].x, qy = wi * P[i].y, qz = wi * P[i].z;
        Ax += N[i] * qx; Ay += N[i] * qy; Az += N[i] * qz; W += N[i] * wi;
        if (want1) { Bx += D1[i] * qx; By += D1[i] * qy; Bz += D1[i] * qz; W1 += D1[i] * wi; }
        if (want2) { Cx += D2[i] * qx; Cy += D2[i] * qy; Cz += D2[i] * qz; W2 += D2[i] * wi; }
    }
    if (w && W != 0.0) {
        Ax /= W; Ay /= W; Az /= W;
        if (want1) {
            Bx = (Bx - W1 * Ax) / W; By = (By - W1 * Ay) / W; Bz = (Bz - W1 * Az) / W;
        }
        if (want2) {
            Cx = (Cx - W2 * Ax - 2.0 * W1 * Bx) / W;
            Cy = (Cy - W2 * Ay - 2.0 * W1 * By) / W;
            Cz = (Cz - W2 * Az - 2.0 * W1 * Bz) / W;
        }
    }
    point->x = Ax; point->y = Ay; point->z = Az;
    if (d1) { d1->x = Bx; d1->y = By; d1->z = Bz; }
    if (d2) { d2->x = Cx; d2->y = Cy; d2->z = Cz; }
}

long bsp_find_span(const Spline *s, double *tp)
{
    const long p = s->order, k = bsp_k(s);
    const double *T = bsp_T(s);
    double t = *tp;
    if (t < T[p - 1]) t = T[p - 1];
    /* The first position i in p + 1 .. k - p + 1 with t < t(i): a binary
     * search over the non-decreasing knots gives the span that a walk from
     * the start finds, zero-length spans skipped. */
    long lo = p + 1, hi = k - p + 1, found = 0;
    while (lo <= hi) {
        long mid = lo + (hi - lo) / 2;
        if (t < T[mid - 1]) {
            found = mid;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    long span;
    if (found) {
        span = found - p - 1;
    } else if (s->flags & BSP_PERIODIC) {
        span = 0;
        t = T[p - 1];
        /* The range start may begin a zero-length span run: find the span
         * that holds it. */
        while (span < k - 2 * p && !(t < T[p + span])) span++;
    } else {
        span = k - 2 * p;
        t = T[k - p] - kelmtoll.knot;
    }
    *tp = t;
    return span;
}

void bsp_eval(const Spline *s, double t, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2)
{
    const long p = s->order;
    long span = bsp_find_span(s, &t);
    const double *w = bsp_W(s);
    evaluate_span(t, bsp_T(s)[bsp_k(s) - 1], (int)p, bsp_P(s) + span, w ? w + span : NULL,
                      bsp_T(s) + span, point, d1, d2);
}

short Spline::point_derivatives(double t, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2)
{
    double lo, hi;
    error = 0;
    if (bsp_k(this) < 2 || !bsp_consistent(this) || !bsp_range(this, &lo, &hi) ||
        !(t >= lo && t <= hi)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    K_POINT dummy;
    bsp_eval(this, t, point ? point : &dummy, d1, d2);
    return 1;
}

void Spline::get_virtual_parametric_point(double t, K_POINT *p, double *t_out)
{
    error = 0;
    point_derivatives(t, p, NULL, NULL);
    if ((flags & BSP_UNIFORM) && t_out) *t_out = t;
}

short Spline::frenet_frame(double t, K_FRENET_FRAME *f)
{
    K_VECTOR d1, d2, c;
    memset(f, 0, sizeof(*f));
    f->parameter = t;
    if (!point_derivatives(t, &f->point, &d1, &d2)) return 0;
    double m1 = real_modulus(&d1);
    /* A zero first derivative has no tangent: no frame. */
    if (!(m1 > 0.0)) return 0;
    f->tangent.x = d1.x / m1;
    f->tangent.y = d1.y / m1;
    f->tangent.z = d1.z / m1;
    aXb(&d1, &d2, &c);
    double mc = real_modulus(&c);
    f->curvature = mc / (m1 * m1 * m1);
    if (mc > 0.0) {
        /* naXb leaves a cross product shorter than the linear tolerance zero:
         * a straight spline's rounding noise gives no frame, not an
         * arbitrary one. */
        naXb(&d1, &d2, &f->binormal);
        aXb(&f->binormal, &f->tangent, &f->normal);
        real_normalise(&f->normal);
    } else {
        f->curvature = 0.0;
    }
    return 1;
}

short Spline::cpts_colinear(K_LINE *line, K_SEGM *seg)
{
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    if (n < 2 || !P) return 0;
    seg->start = P[0];
    seg->end = P[n - 1];
    line->point = P[0];
    if (coincident_points(&P[0], &P[n - 1])) return 0;
    if (nvector_PP(&P[0], &P[n - 1], &line->direction) != 0 && modulus(&line->direction) == 0.0)
        return 0;
    for (long i = 1; i < n - 1; i++)
        if (dist_PL(&P[i], line) != 0.0) return 0;
    return 1;
}

void Spline::reverse()
{
    error = 0;
    long n = bsp_n(this), k = bsp_k(this);
    K_POINT *P = bsp_P(this);
    double *T = bsp_T(this);
    if (P)
        for (long i = 0, j = n - 1; i < j; i++, j--) {
            K_POINT tmp = P[i];
            P[i] = P[j];
            P[j] = tmp;
        }
    double *W = weights.next ? (double *)weights.data : NULL;
    long nw = bsp_count(&weights);
    if (W)
        for (long i = 0, j = nw - 1; i < j; i++, j--) {
            double tmp = W[i];
            W[i] = W[j];
            W[j] = tmp;
        }
    if (T && k > 0) {
        /* t'(j) = t(k) - t(k + 1 - j): reverse the order, then reflect. */
        double last = T[k - 1];
        for (long i = 0, j = k - 1; i < j; i++, j--) {
            double tmp = T[i];
            T[i] = T[j];
            T[j] = tmp;
        }
        for (long i = 0; i < k; i++) T[i] = last - T[i];
    }
    /* The open ends change places with the direction. */
    short open = flags & (BSP_OPEN_START | BSP_OPEN_END);
    flags = (short)(flags & ~(BSP_OPEN_START | BSP_OPEN_END));
    if (open & BSP_OPEN_START) flags |= BSP_OPEN_END;
    if (open & BSP_OPEN_END) flags |= BSP_OPEN_START;
}
