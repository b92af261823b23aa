/* bspline_knots.cpp: knot vectors of the Spline class (inc/bspline.h):
 * control-point lists, uniform, chord-length and periodic knot vectors,
 * normalisation (and the module's normalisation switch), merging, the
 * discrete B-spline (Oslo) coefficients, knot insertion, the clamp
 * conversion, splitting, extraction and span boxes.
 *
 * Every operation that replaces a spline's lists builds the new lists
 * first and exchanges them only when all of them could be had, so a failed
 * call leaves the spline as it was. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "bit_bob.h"
#include "geometry.h"
#include "kmem.h"
#include "vectors.h"

/* ------------------------------------------------------ module state, lists */

/* Off only while extract(t0, t1) cuts its piece: the cuts must keep the
 * spline's knot values so that the second parameter stays valid. */
static short bsp_normalise_on = 1;

short bsp_normalise_switch(void) { return bsp_normalise_on; }
BspNormaliseOff::BspNormaliseOff() : saved_(bsp_normalise_on) { bsp_normalise_on = 0; }
BspNormaliseOff::~BspNormaliseOff() { bsp_normalise_on = saved_; }

short bsp_list_new(KLST *l, unsigned size, unsigned long cap)
{
    memset(l, 0, sizeof(*l));
    if (cap < 1) cap = 1;
    return KLST_initialize(l, size, cap, cap / 10 + 1) ? 1 : 0;
}

short bsp_list_from(KLST *l, unsigned size, const void *src, long n)
{
    if (!bsp_list_new(l, size, (unsigned long)(n > 0 ? n : 1))) return 0;
    if (n > 0) {
        memcpy(l->data, src, (size_t)n * size);
        memset(l->map, 1, (size_t)n);
        l->next = (uint32_t)n + 1;
    }
    return 1;
}

void bsp_list_move(KLST *dst, KLST *src)
{
    if (dst->next) KLST_free(dst);
    *dst = *src;
    memset(src, 0, sizeof(*src));
}

void bsp_exchange(Spline *a, Spline *b)
{
    short f = a->flags, o = a->order, e = a->error;
    KLST c = a->cpts, w = a->weights, k = a->knots;
    a->flags = b->flags; a->order = b->order; a->error = b->error;
    a->cpts = b->cpts; a->weights = b->weights; a->knots = b->knots;
    b->flags = f; b->order = o; b->error = e;
    b->cpts = c; b->weights = w; b->knots = k;
}

/* Two knot values are the same within the knot tolerance (exactly equal
 * also when that tolerance is 0). */
static inline int knot_eq(double a, double b, double tol)
{
    double d = fabs(a - b);
    return d == 0.0 || d < tol;
}

/* Appends v at the next position of a list of doubles. */
static short put_double(KLST *l, double v)
{
    return KLST_put(l, l->next, &v) ? 1 : 0;
}

/* ------------------------------------------------------- knot vectors */

short Spline::initialise_klsts(KLST *points)
{
    error = 0;
    KLST_compact(points);
    long m = (long)KLST_count(points);
    long extra = (flags & BSP_PERIODIC) ? order - 1 : 0;
    const K_POINT *src = (const K_POINT *)points->data;
    if (m < 1 || extra > m) return 0;

    KLST nc, nw, nk;
    memset(&nw, 0, sizeof(nw));
    if (!bsp_list_new(&nc, sizeof(K_POINT), (unsigned long)(m + extra))) return 0;
    for (long i = 0; i < m + extra; i++) {
        if (!KLST_put(&nc, (unsigned long)i + 1, &src[i < m ? i : i - m])) {
            KLST_free(&nc);
            return 0;
        }
    }
    if (flags & BSP_RATIONAL) {
        if (!bsp_list_new(&nw, sizeof(double), (unsigned long)(m + extra))) {
            KLST_free(&nc);
            return 0;
        }
        for (long i = 0; i < m + extra; i++) {
            long j = i < m ? i : i - m;
            double w = (j == 1) ? 0.5 : 1.0;
            KLST_put(&nw, (unsigned long)i + 1, &w);
        }
    }
    if (!bsp_list_new(&nk, sizeof(double), (unsigned long)(m + extra + order))) {
        KLST_free(&nc);
        if (nw.next) KLST_free(&nw);
        return 0;
    }
    bsp_list_move(&cpts, &nc);
    if (flags & BSP_RATIONAL) bsp_list_move(&weights, &nw);
    else if (weights.next) KLST_free(&weights);
    bsp_list_move(&knots, &nk);
    return 1;
}

/* Writes the n values of v as the knot list (emptied first). */
static short set_knots(KLST *knots, const double *v, long n)
{
    KLST nk;
    if (!bsp_list_from(&nk, sizeof(double), v, n)) return 0;
    bsp_list_move(knots, &nk);
    return 1;
}

short Spline::uniform_knots(short periodic)
{
    long n = bsp_n(this), p = order, k = n + p;
    double *t = (double *)BSP_CALLOC(k, sizeof(double), "uniform knots");
    if (!t) return 0;
    for (long s = 1; s <= k; s++) {
        if (periodic) t[s - 1] = (double)(s - 1);
        else if (s <= p) t[s - 1] = 0.0;
        else if (s <= n) t[s - 1] = (double)(s - p);
        else t[s - 1] = (double)(n - p + 1);
    }
    short r = set_knots(&knots, t, k);
    K_FREE(t, "uniform knots");
    return r;
}

short Spline::nonuniform_knots()
{
    long n = bsp_n(this), p = order, k = n + p, m = n - p + 1;
    const K_POINT *P = bsp_P(this);
    if (n < p || m < 1) return 0;
    /* d[j - 1] = |P(j + 1) - P(j)|, then t[] the knots. */
    double *d = (double *)BSP_CALLOC(n, sizeof(double), "chord lengths");
    double *t = (double *)BSP_CALLOC(k, sizeof(double), "chord knots");
    short r = 0;
    if (d && t) {
        double L = 0.0;
        for (long j = 1; j <= n - 1; j++) {
            K_VECTOR v;
            vector_PP(&P[j - 1], &P[j], &v);
            d[j - 1] = real_modulus(&v);
            L += d[j - 1];
        }
        if (L > 0.0) {
            double acc = 0.0;
            for (long s = 1; s <= p; s++) t[s - 1] = 0.0;
            for (long s = 1; s <= n - p; s++) {
                acc += d[s - 1];
                t[s + p - 1] = (((double)s / (double)m) * d[s] + acc) / L * (double)m;
            }
            for (long s = n + 1; s <= k; s++) t[s - 1] = (double)m;
            r = set_knots(&knots, t, k);
        }
    }
    if (d) K_FREE(d, "chord lengths");
    if (t) K_FREE(t, "chord knots");
    return r;
}

short Spline::compute_knots()
{
    short r;
    if (flags & BSP_UNIFORM) {
        r = uniform_knots((short)(flags & BSP_PERIODIC));
    } else {
        r = nonuniform_knots();
        if (r && (flags & BSP_PERIODIC)) r = periodic_knots(order, &knots, NULL);
    }
    if (!r) return 0;
    return normalise();
}

short periodic_knots(short p, KLST *knots, KLST *out)
{
    long k = bsp_count(knots);
    if (p < 1 || k < 2) return 0;
    double *t = (double *)knots->data;
    if (!out) {
        if (k + 1 - p < p) return 0;
        double s = t[p - 1], e = t[k - p], T = e - s;
        for (long q = p - 1; q >= 1; q--) t[q - 1] = t[k + 1 - p - (p - q) - 1] - T;
        for (long q = k - p + 2; q <= k; q++) t[q - 1] = t[p + (q - (k - p + 1)) - 1] + T;
        return 1;
    }
    if (k < p) return 0;
    double T = t[k - 1] - t[0];
    long total = k + 2 * (p - 1);
    double *v = (double *)BSP_CALLOC(total, sizeof(double), "periodic knots");
    if (!v) return 0;
    for (long q = 1; q <= p - 1; q++) v[q - 1] = t[k - (p - q) - 1] - T;
    for (long q = 0; q < k; q++) v[p - 1 + q] = t[q];
    for (long q = k + p; q <= total; q++) v[q - 1] = t[1 + (q - (k + p - 1)) - 1] + T;
    short r = set_knots(out, v, total);
    K_FREE(v, "periodic knots");
    return r;
}

short normalise_knot_vector(KLST *knots)
{
    long k = bsp_count(knots);
    if (k < 2 || !knots->data) return 0;
    double *t = (double *)knots->data;
    if (t[0] == 0.0 && t[k - 1] == 1.0) return 1;
    double a = t[0], D = t[k - 1] - a;
    /* All knots equal: there is no range to map. */
    if (!(D > 0.0)) return 0;
    double prev = 0.0;
    for (long i = 0; i < k; i++) {
        double v = (t[i] - a) / D;
        if (i > 0 && v < prev) v = prev;
        t[i] = v;
        prev = v;
    }
    t[k - 1] = 1.0;
    return 1;
}

short Spline::normalise()
{
    if (!bsp_normalise_on || (flags & BSP_KEEP_KNOTS)) return 1;
    error = 0;
    short r = normalise_knot_vector(&knots);
    if (!r) error = BSP_ERR_PARAMETER;
    return r;
}

short merge_knots(KLST *old_knots, KLST *new_knots, short mode, KLST *out)
{
    long K = bsp_count(old_knots), M = bsp_count(new_knots);
    const double *o = (const double *)old_knots->data, *v = (const double *)new_knots->data;
    if (out->next) KLST_rewind(out);
    else if (!bsp_list_new(out, sizeof(double), (unsigned long)(K + M))) return 0;
    long i = 0, j = 0;
    if (mode == 1) {
        while (i < K && j < M) {
            short c = dsgn(v[j] - o[i]);
            if (c <= 0) {
                /* A new value placed before an equal old one: one above it
                 * (within the tolerance) takes the old one's exact value, so
                 * the merged vector never decreases; one below it stays a
                 * knot of its own. */
                if (!put_double(out, c == 0 && v[j] > o[i] ? o[i] : v[j])) return 0;
                j++;
            } else {
                if (!put_double(out, o[i])) return 0;
                i++;
            }
        }
        for (; i < K; i++)
            if (!put_double(out, o[i])) return 0;
        for (; j < M; j++)
            if (K == 0 || dsgn(v[j] - o[K - 1]) > 0)
                if (!put_double(out, v[j])) return 0;
        return 1;
    }
    while (j < M) {
        if (i >= K) {
            if (!put_double(out, v[j])) return 0;
            j++;
            continue;
        }
        short c = dsgn(v[j] - o[i]);
        if (c == 0) {
            i++;
            j++;
        } else if (c < 0) {
            if (!put_double(out, v[j])) return 0;
            j++;
        } else {
            i++;
        }
    }
    return 1;
}

long oslo_coefficients(short p, long n, const double *t, long s, const double *tau, double *a)
{
    const double v = tau[s - 1];
    /* The first i with t(i) <= v < t(i + 1) is, over non-decreasing knots,
     * the last position whose knot is <= v: a binary search finds it, so
     * re-expressing a long spline stays linear in its length. */
    long lo = 0, hi = n + p;   /* lo knots are <= v, knots from hi on are > v */
    while (lo < hi) {
        long mid = lo + (hi - lo) / 2;
        if (t[mid] <= v) lo = mid + 1;
        else hi = mid;
    }
    long r = (lo >= 1 && lo <= n + p - 1) ? lo : 0;
    if (r == 0) {
        /* v at the right end of the vector: the last span of non-zero length. */
        for (long i = n; i >= p; i--)
            if (t[i - 1] < t[i] && t[i - 1] <= v) {
                r = i;
                break;
            }
        if (r == 0) return 0;
    }
    for (long q = r - p; q <= r + p; q++)
        if (q >= 1 && q <= n + p) a[q - 1] = 0.0;
    a[r - 1] = 1.0;
    for (long j = 2; j <= p; j++) {
        const double vj = tau[s + j - 2];
        for (long q = r - j + 1; q <= r; q++) {
            if (q <= 0 || q > n + p - j) continue;
            double x = 0.0;
            double d1 = t[q + j - 2] - t[q - 1];
            double d2 = t[q + j - 1] - t[q];
            if (a[q - 1] != 0.0 && d1 > 0.0) x += (vj - t[q - 1]) / d1 * a[q - 1];
            if (a[q] != 0.0 && d2 > 0.0) x += (t[q + j - 1] - vj) / d2 * a[q];
            a[q - 1] = x;
        }
    }
    return r;
}

/* The control points (and weights) of the spline s of order p, n control
 * points, knots t, over the new knot vector tau of nn + p values, written
 * to Q (and W when s is rational).  0 when a coefficient has no span. */
static short oslo_points(const Spline *s, const double *tau, long nn, K_POINT *Q, double *W,
                         double *a)
{
    const long p = s->order, n = bsp_n(s);
    const double *t = bsp_T(s), *w = bsp_W(s);
    const K_POINT *P = bsp_P(s);
    for (long j = 1; j <= nn; j++) {
        long r = oslo_coefficients((short)p, n, t, j, tau, a);
        if (r == 0) return 0;
        double x = 0, y = 0, z = 0, ws = 0;
        for (long q = r - p + 1; q <= r; q++) {
            if (q < 1 || q > n) continue;
            double c = a[q - 1];
            if (c == 0.0) continue;
            double wq = w ? w[q - 1] : 1.0;
            x += c * wq * P[q - 1].x;
            y += c * wq * P[q - 1].y;
            z += c * wq * P[q - 1].z;
            ws += c * wq;
        }
        if (w) {
            if (ws == 0.0) return 0;
            Q[j - 1].x = x / ws;
            Q[j - 1].y = y / ws;
            Q[j - 1].z = z / ws;
            W[j - 1] = ws;
        } else {
            Q[j - 1].x = x;
            Q[j - 1].y = y;
            Q[j - 1].z = z;
        }
    }
    return 1;
}

/* Replaces the spline's lists by the nn control points Q (weights W when
 * rational) and the nn + order knots tau; 0 when a list cannot be had
 * (nothing changed). */
static short replace_lists(Spline *s, const K_POINT *Q, const double *W, const double *tau,
                           long nn)
{
    KLST nc, nw, nk;
    memset(&nw, 0, sizeof(nw));
    if (!bsp_list_from(&nc, sizeof(K_POINT), Q, nn)) return 0;
    if (!bsp_list_from(&nk, sizeof(double), tau, nn + s->order)) {
        KLST_free(&nc);
        return 0;
    }
    if (W && !bsp_list_from(&nw, sizeof(double), W, nn)) {
        KLST_free(&nc);
        KLST_free(&nk);
        return 0;
    }
    bsp_list_move(&s->cpts, &nc);
    bsp_list_move(&s->knots, &nk);
    if (W) bsp_list_move(&s->weights, &nw);
    return 1;
}

/* Re-expresses the spline over the knot vector tau (nn + order values)
 * by the Oslo coefficients; 0 when memory runs out or a coefficient has no
 * span (nothing changed). */
static short rebase(Spline *s, const double *tau, long nn)
{
    const long p = s->order, n = bsp_n(s);
    const int rational = bsp_W(s) != NULL;
    K_POINT *Q = (K_POINT *)BSP_CALLOC(nn, sizeof(K_POINT), "oslo points");
    double *W = rational ? (double *)BSP_CALLOC(nn, sizeof(double), "oslo weights") : NULL;
    double *a = (double *)BSP_CALLOC(n + p, sizeof(double), "oslo coefficients");
    short r = 0;
    if (Q && a && (!rational || W) && oslo_points(s, tau, nn, Q, W, a))
        r = replace_lists(s, Q, W, tau, nn);
    if (Q) K_FREE(Q, "oslo points");
    if (W) K_FREE(W, "oslo weights");
    if (a) K_FREE(a, "oslo coefficients");
    return r;
}

short bsp_clamp(Spline *s)
{
    if (!bsp_consistent(s)) return 0;
    const long p = s->order, n = bsp_n(s);
    const double *t = bsp_T(s);
    const double tol = kelmtoll.knot;
    double *tau = (double *)BSP_CALLOC(n + p, sizeof(double), "clamped knots");
    if (!tau) return 0;
    for (long i = 1; i <= n + p; i++)
        tau[i - 1] = (i <= p) ? t[p - 1] : (i <= n) ? t[i - 1] : t[n];
    Spline c(*s);
    short r = bsp_consistent(&c) && rebase(&c, tau, n);
    K_FREE(tau, "clamped knots");
    if (!r) return 0;
    c.flags = (short)(c.flags & (BSP_UNIFORM | BSP_RATIONAL));

    /* Surplus end multiplicity: a first or last basis function over a
     * zero-length support adds nothing to the curve. */
    long nn = n;
    K_POINT *P = bsp_P(&c);
    double *T = bsp_T(&c), *W = bsp_W(&c);
    long first = 0;
    while (nn - first > p && knot_eq(T[first + p], T[first], tol)) first++;
    long last = nn;
    while (last - first > p && knot_eq(T[last - 1], T[last], tol)) last--;
    if (first > 0 || last < nn) {
        long m = last - first;
        memmove(P, P + first, (size_t)m * sizeof(K_POINT));
        if (W) memmove(W, W + first, (size_t)m * sizeof(double));
        /* Knots first .. last + p - 1 (0-based) of the old vector. */
        memmove(T, T + first, (size_t)(m + p) * sizeof(double));
        c.cpts.next = (uint32_t)m + 1;
        c.knots.next = (uint32_t)(m + p) + 1;
        if (W) c.weights.next = (uint32_t)m + 1;
        memset(c.cpts.map + m, 0, (size_t)(nn - m));
        memset(c.knots.map + m + p, 0, (size_t)(nn - m));
        if (W) memset(c.weights.map + m, 0, (size_t)(nn - m));
        /* The end runs hold exactly one value each. */
        for (long i = 1; i < p; i++) {
            T[i] = T[0];
            T[m + p - 1 - i] = T[m + p - 1];
        }
    }
    bsp_exchange(s, &c);
    return 1;
}

/* --------------------------------------------------------------- insertion */

short Spline::insert_knots(KLST *new_knots, short)
{
    KLST merged;
    memset(&merged, 0, sizeof(merged));
    if (!merge_knots(&knots, new_knots, 1, &merged)) {
        if (merged.next) KLST_free(&merged);
        return 0;
    }
    long nk = bsp_count(&merged);
    long nn = nk - order;
    short r = nn >= order && rebase(this, (const double *)merged.data, nn);
    KLST_free(&merged);
    return r;
}

short Spline::insert_knots(KLST *new_knots)
{
    double lo, hi;
    const double tol = kelmtoll.knot;
    if (bsp_k(this) < 2 || !bsp_consistent(this) || !bsp_range(this, &lo, &hi)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    long m = bsp_count(new_knots);
    if (m == 0) return 1;
    const double *v = (const double *)new_knots->data;
    /* A value at the range end passes: it merges into the end run, whose
     * surplus copy the final validation strips again. */
    for (long i = 0; i < m; i++)
        if (!(lo < v[i] - tol && v[i] - tol < hi)) {
            error = BSP_ERR_PARAMETER;
            return 0;
        }
    /* The values go in ascending order. */
    KLST sorted;
    if (!bsp_list_from(&sorted, sizeof(double), v, m)) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    double *sv = (double *)sorted.data;
    for (long i = 1; i < m; i++)
        for (long j = i; j > 0 && sv[j] < sv[j - 1]; j--) dswap(&sv[j], &sv[j - 1]);

    /* A periodic spline is first turned into the clamped spline of the same
     * curve; the insertion then works on an ordinary knot vector, and the
     * final validation would clamp it anyway. */
    Spline work(*this);
    short r = bsp_consistent(&work);
    if (r && (work.flags & BSP_PERIODIC)) {
        r = bsp_clamp(&work);
        /* A spline that keeps its knots is never clamped by the validation,
         * so it keeps its bits and its parameters; only the periodic bit
         * goes with the periodic storage. */
        if (flags & BSP_KEEP_KNOTS) work.flags = (short)(flags & ~BSP_PERIODIC);
    }
    if (r) r = work.insert_knots(&sorted, 0);
    KLST_free(&sorted);
    if (!r) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    r = work.validate(1);
    if (!r) {
        error = work.error;
        return 0;
    }
    bsp_exchange(this, &work);
    return 1;
}

/* ----------------------------------------------------------- pieces */

short Spline::bs_extract(Spline *out, short which, double at)
{
    const long p = order, k = bsp_k(this), n = bsp_n(this);
    const double *t = bsp_T(this);
    /* The run of exactly `order` equal knots at the cut value, walking knots
     * p + 1 to k - p + 1 against their predecessor: a run may begin at knot
     * p (a cut at t(order) of an unclamped spline).  Knots are equal within
     * the linear tolerance, as split counts them. */
    long a = 0, start = p, len = 1;
    for (long i = p + 1; i <= k - p + 2 && a == 0; i++) {
        if (i <= k - p + 1 && toll_testp(t[i - 1] - t[i - 2]) == 0.0) {
            len++;
            continue;
        }
        if (len == p && toll_testp(t[start - 1] - at) == 0.0) a = start;
        start = i;
        len = 1;
    }
    if (a == 0) return 0;
    long c0, c1, k0, k1;
    if (which == 0) {
        c0 = 1; c1 = a - 1; k0 = 1; k1 = a + p - 1;
    } else {
        c0 = a; c1 = n; k0 = a; k1 = k;
    }
    if (c1 - c0 + 1 < p) return 0;
    Spline piece;
    piece.flags = flags;
    piece.order = order;
    const double *w = bsp_W(this);
    if (!bsp_list_from(&piece.cpts, sizeof(K_POINT), bsp_P(this) + c0 - 1, c1 - c0 + 1) ||
        !bsp_list_from(&piece.knots, sizeof(double), t + k0 - 1, k1 - k0 + 1) ||
        (w && !bsp_list_from(&piece.weights, sizeof(double), w + c0 - 1, c1 - c0 + 1)))
        return 0;
    /* The cut end is clamped now. */
    piece.flags = (short)(piece.flags & ~(which == 0 ? BSP_OPEN_END : BSP_OPEN_START));
    piece.normalise();
    piece.error = error;
    bsp_exchange(out, &piece);
    return 1;
}

short Spline::split(double t, Spline *first, Spline *second)
{
    double lo, hi;
    const double tol = kelmtoll.knot;
    if (!bsp_consistent(this) || !bsp_range(this, &lo, &hi)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    if (toll_testp(t - lo) == 0.0) {
        if (second) *second = *this;
        return first ? 0 : 1;
    }
    if (toll_testp(t - hi) == 0.0) {
        if (first) *first = *this;
        return second ? 0 : 1;
    }
    /* Written so that a NaN parameter is refused too. */
    if (!(t - tol >= lo && t + tol <= hi)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }

    /* A periodic spline is cut as the clamped spline of the same curve; the
     * pieces keep the caller's bits (keep knots, closed), only the periodic
     * one goes. */
    Spline work(*this);
    if (!bsp_consistent(&work) || ((work.flags & BSP_PERIODIC) && !bsp_clamp(&work))) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    work.flags = (short)(flags & ~BSP_PERIODIC);
    const long p = work.order, k = bsp_k(&work);
    const double *T = bsp_T(&work);
    /* An existing knot within the linear tolerance is the cut value itself,
     * so the pieces end exactly on a knot of full multiplicity. */
    long mult = 0;
    for (long i = p; i <= k + 1 - p; i++)
        if (toll_testp(T[i - 1] - t) == 0.0) {
            if (mult == 0) t = T[i - 1];
            mult++;
        }
    long r = p - mult;
    if (r > 0) {
        KLST add;
        if (!bsp_list_new(&add, sizeof(double), (unsigned long)r)) {
            error = BSP_ERR_MEMORY;
            return 0;
        }
        for (long i = 0; i < r; i++) put_double(&add, t);
        short ok = work.insert_knots(&add, 0);
        KLST_free(&add);
        if (!ok) {
            error = BSP_ERR_MEMORY;
            return 0;
        }
    }
    Spline a, b;
    if ((first && !work.bs_extract(&a, 0, t)) || (second && !work.bs_extract(&b, 1, t))) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if (first) bsp_exchange(first, &a);
    if (second) bsp_exchange(second, &b);
    return 1;
}

short Spline::extract(double t0, double t1, Spline *out)
{
    double lo, hi;
    const double tol = kelmtoll.knot;
    *out = *this;
    /* Written so that a NaN parameter is refused too. */
    if (!bsp_consistent(this) || !bsp_range(this, &lo, &hi) || !(t0 >= lo && t0 <= hi) ||
        !(t1 >= lo && t1 <= hi) || knot_eq(t0, t1, tol)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    int swapped = 0;
    if (t0 > t1) {
        double x = t0;
        t0 = t1;
        t1 = x;
        swapped = 1;
    }
    {
        BspNormaliseOff off;
        if (fabs(t0 - lo) > tol && !split(t0, NULL, out)) {
            error = BSP_ERR_INCONSISTENT;
            return 0;
        }
        if (hi - t1 > tol) {
            Spline rest(*out);
            if (!rest.split(t1, out, NULL)) {
                error = BSP_ERR_INCONSISTENT;
                return 0;
            }
        }
    }
    out->normalise();
    if (swapped) out->reverse();
    return 1;
}

short Spline::extract(short span, Spline *out)
{
    long n = bsp_n(this);
    if (span < 1 || span > n - order + 1 || !bsp_consistent(this)) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    const double *t = bsp_T(this);
    return extract(t[span + order - 2], t[span + order - 1], out);
}

void Spline::interval_BB(short span, K_BOUNDS *box) const
{
    long n = bsp_n(this);
    memset(box, 0, sizeof(*box));
    if (span < 1 || span > n + 1 - order || !cpts.data) return;
    const K_POINT *P = bsp_P(this);
    box->min = box->max = P[span - 1];
    for (long i = span; i < span + order - 1; i++) {
        const K_POINT &q = P[i];
        if (q.x < box->min.x) box->min.x = q.x;
        if (q.y < box->min.y) box->min.y = q.y;
        if (q.z < box->min.z) box->min.z = q.z;
        if (q.x > box->max.x) box->max.x = q.x;
        if (q.y > box->max.y) box->max.y = q.y;
        if (q.z > box->max.z) box->max.z = q.z;
    }
}
