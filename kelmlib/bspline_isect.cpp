/* bspline_isect.cpp: intersections of a Spline (inc/bspline.h) with a line,
 * a circle, an arc and another spline, and the tight box of the curve
 * between two parameters.
 *
 * The intersections work by recursive halving: a piece whose box misses
 * the other element is dropped, a piece whose control points lie on a line
 * is taken as a segment, any other piece is halved at its parameter middle.
 * The spline is first cut into its Bezier pieces (one per span, from the
 * clamped form of the same curve, so periodic and unclamped splines are cut
 * over their own parameter range), and each halving is a de Casteljau step
 * on the homogeneous control points of one piece: no Spline is built on the
 * way down.  Every recursion stops at 100 levels (error 1007).
 *
 * Two curves that share a stretch (overlapping duplicates in a drawing)
 * meet in collinear flat pieces; such pairs are recorded as a parameter
 * interval of this spline instead of points, the intervals are merged and
 * each merged stretch is reported by its two end points.  Points found
 * inside a shared stretch are dropped.  Duplicates are removed wherever
 * they stand in the result. */
#include <math.h>
#include <string.h>
#include <algorithm>
#include "bspline_int.h"
#include "bit_bob.h"
#include "geometry.h"
#include "kmem.h"
#include "v_elem.h"
#include "vectors.h"

static const int kMaxDepth = 100;

/* One Bezier piece: order p, homogeneous control points (w x, w y, w z,
 * w), the parameter interval of the spline it came from. */
struct Bez {
    int p;
    double u0, u1;
    double h[BSP_MAX_ORDER][4];
};

static inline K_POINT bez_point(const Bez &b, int i)
{
    const double *q = b.h[i];
    K_POINT r = {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
    return r;
}

static void bez_box(const Bez &b, K_BOUNDS *box)
{
    box->min = box->max = bez_point(b, 0);
    for (int i = 1; i < b.p; i++) {
        K_POINT q = bez_point(b, i);
        if (q.x < box->min.x) box->min.x = q.x;
        if (q.y < box->min.y) box->min.y = q.y;
        if (q.z < box->min.z) box->min.z = q.z;
        if (q.x > box->max.x) box->max.x = q.x;
        if (q.y > box->max.y) box->max.y = q.y;
        if (q.z > box->max.z) box->max.z = q.z;
    }
}

/* Whether two boxes meet or lie within the tolerance of each other (the
 * rule of overlap_BB, without its kinds of overlap: the recursions only
 * need the yes or no, and they ask it for every pair of pieces). */
static inline int boxes_meet(const K_BOUNDS &a, const K_BOUNDS &b)
{
    const double tol = kelmtoll.linear;
    return !(a.max.x + tol < b.min.x || a.min.x - tol > b.max.x || a.max.y + tol < b.min.y ||
             a.min.y - tol > b.max.y || a.max.z + tol < b.min.z || a.min.z - tol > b.max.z);
}

/* Distance of q from the line through p along the unit vector d. */
static inline double line_distance(const K_POINT &q, const K_POINT &p, const K_VECTOR &d)
{
    const double vx = q.x - p.x, vy = q.y - p.y, vz = q.z - p.z;
    const double cx = vy * d.z - vz * d.y, cy = vz * d.x - vx * d.z, cz = vx * d.y - vy * d.x;
    return sqrt(cx * cx + cy * cy + cz * cz);
}

/* De Casteljau at the parameter middle. */
static void bez_split(const Bez &b, Bez *l, Bez *r)
{
    double w[BSP_MAX_ORDER][4];
    const int p = b.p;
    memcpy(w, b.h, sizeof(double) * 4 * (size_t)p);
    l->p = r->p = p;
    double um = 0.5 * (b.u0 + b.u1);
    l->u0 = b.u0;
    l->u1 = um;
    r->u0 = um;
    r->u1 = b.u1;
    for (int c = 0; c < 4; c++) {
        l->h[0][c] = w[0][c];
        r->h[p - 1][c] = w[p - 1][c];
    }
    for (int k = 1; k < p; k++) {
        for (int i = 0; i < p - k; i++)
            for (int c = 0; c < 4; c++) w[i][c] = 0.5 * (w[i][c] + w[i + 1][c]);
        for (int c = 0; c < 4; c++) {
            l->h[k][c] = w[0][c];
            r->h[p - 1 - k][c] = w[p - 1 - k][c];
        }
    }
}

static inline double box_diagonal(const K_BOUNDS *b)
{
    double dx = b->max.x - b->min.x, dy = b->max.y - b->min.y, dz = b->max.z - b->min.z;
    return sqrt(dx * dx + dy * dy + dz * dz);
}

static inline K_POINT box_centre(const K_BOUNDS *b)
{
    K_POINT c = {(b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2, (b->min.z + b->max.z) / 2};
    return c;
}

/* 1 when the control points lie within half the tolerance of the line
 * from the first to the last (which must be apart): line and segment
 * written.  The distance itself is measured (not the angle the tolerant
 * line distance tests), so a piece counts as a segment once its bend is
 * below the tolerance, whatever its length; two such chords of one curve
 * then lie within the tolerance of each other. */
static short bez_flat(const Bez &b, K_LINE *line, K_SEGM *seg)
{
    seg->start = bez_point(b, 0);
    seg->end = bez_point(b, b.p - 1);
    if (coincident_points(&seg->start, &seg->end)) return 0;
    line->point = seg->start;
    if (nvector_PP(&seg->start, &seg->end, &line->direction) != 0 && modulus(&line->direction) == 0.0)
        return 0;
    for (int i = 1; i < b.p - 1; i++) {
        K_POINT q = bez_point(b, i);
        if (!(line_distance(q, line->point, line->direction) < 0.5 * kelmtoll.linear)) return 0;
    }
    return 1;
}

/* Whether the line passes the box widened by the tolerance (slab test). */
static short line_meets_box(const K_LINE *l, const K_BOUNDS *b)
{
    const double tol = kelmtoll.linear;
    const double p[3] = {l->point.x, l->point.y, l->point.z};
    const double d[3] = {l->direction.x, l->direction.y, l->direction.z};
    const double lo[3] = {b->min.x - tol, b->min.y - tol, b->min.z - tol};
    const double hi[3] = {b->max.x + tol, b->max.y + tol, b->max.z + tol};
    double t0 = -HUGE_VAL, t1 = HUGE_VAL;
    for (int a = 0; a < 3; a++) {
        if (fabs(d[a]) < 1e-300) {
            if (p[a] < lo[a] || p[a] > hi[a]) return 0;
            continue;
        }
        double u = (lo[a] - p[a]) / d[a], v = (hi[a] - p[a]) / d[a];
        if (u > v) std::swap(u, v);
        t0 = fmax(t0, u);
        t1 = fmin(t1, v);
        if (t0 > t1) return 0;
    }
    return 1;
}

/* The Bezier pieces of a spline over its parameter range; 0 when the
 * spline is not consistent or memory runs out.  `pieces` is allocated by
 * the call (K_CALLOC) and freed by the caller. */
static short decompose(const Spline *s, Bez **pieces, long *count)
{
    *pieces = NULL;
    *count = 0;
    if (!bsp_consistent(s)) return 0;
    Spline c(*s);
    if (!bsp_consistent(&c)) return 0;
    const long p = c.order;
    {
        const double *t = bsp_T(&c);
        long k = bsp_k(&c);
        int clamped = !(c.flags & BSP_PERIODIC);
        for (long i = 1; i < p && clamped; i++)
            if (t[i] != t[0] || t[k - 1 - i] != t[k - 1]) clamped = 0;
        if (!clamped && !bsp_clamp(&c)) return 0;
    }
    const long n = bsp_n(&c), k = bsp_k(&c), deg = p - 1;
    const double *U = bsp_T(&c);
    const K_POINT *P = bsp_P(&c);
    const double *W = bsp_W(&c);
    long spans = 0;
    for (long i = p - 1; i < n; i++)
        if (U[i + 1] > U[i]) spans++;
    if (spans < 1) return 0;
    Bez *Q = (Bez *)K_CALLOC((size_t)spans, sizeof(Bez), "bezier pieces");
    if (!Q) return 0;
    /* Homogeneous control points. */
    double(*H)[4] = (double(*)[4])K_CALLOC((size_t)n, sizeof(double[4]), "homogeneous points");
    if (!H) {
        K_FREE(Q, "bezier pieces");
        return 0;
    }
    for (long i = 0; i < n; i++) {
        double w = W ? W[i] : 1.0;
        H[i][0] = P[i].x * w;
        H[i][1] = P[i].y * w;
        H[i][2] = P[i].z * w;
        H[i][3] = w;
    }
    /* Bezier decomposition by knot insertion, span by span (each interior
     * knot raised to multiplicity degree). */
    const long m = k - 1;
    long a = deg, b = deg + 1, nb = 0;
    double alphas[BSP_MAX_ORDER];
    for (long i = 0; i <= deg; i++) memcpy(Q[0].h[i], H[i], sizeof(double[4]));
    Q[0].u0 = U[a];
    while (b < m && nb < spans) {
        long i = b;
        while (b < m && U[b + 1] == U[b]) b++;
        long mult = b - i + 1;
        if (mult > deg) mult = deg;
        Q[nb].u1 = U[b];
        if (mult < deg) {
            double numer = U[b] - U[a];
            for (long j = deg; j > mult; j--) alphas[j - mult - 1] = numer / (U[a + j] - U[a]);
            long r = deg - mult;
            for (long j = 1; j <= r; j++) {
                long save = r - j, s0 = mult + j;
                for (long kk = deg; kk >= s0; kk--) {
                    double al = alphas[kk - s0];
                    for (int cc = 0; cc < 4; cc++)
                        Q[nb].h[kk][cc] = al * Q[nb].h[kk][cc] + (1.0 - al) * Q[nb].h[kk - 1][cc];
                }
                if (b < m && nb + 1 < spans) memcpy(Q[nb + 1].h[save], Q[nb].h[deg], sizeof(double[4]));
            }
        }
        Q[nb].p = (int)p;
        nb++;
        if (b < m && nb < spans) {
            for (long j = deg - mult; j <= deg; j++) memcpy(Q[nb].h[j], H[b - deg + j], sizeof(double[4]));
            Q[nb].u0 = U[b];
            a = b;
            b = b + 1;
        }
    }
    K_FREE(H, "homogeneous points");
    if (nb != spans) {
        K_FREE(Q, "bezier pieces");
        return 0;
    }
    *pieces = Q;
    *count = spans;
    return 1;
}

/* --------------------------------------------------------------- results */

/* A found point, the parameter of this spline near which it lies and,
 * for two splines, that of the other one. */
struct Hit {
    K_POINT p;
    double u, v;
    short exact;   /* 1 moved onto both curves by Newton steps, 2 the end of a shared stretch */
};
/* A stretch of this spline that the other curve runs along. */
struct Span {
    double u0, u1;
};

/* What a recursion collects; `failed` is the error that ended it: 1007 at
 * the depth limit, 1003 when a list could not grow. */
struct Collect {
    KLST hits;    /* Hit */
    KLST spans;   /* Span */
    short failed;
    Collect() : failed(0)
    {
        memset(&hits, 0, sizeof(hits));
        memset(&spans, 0, sizeof(spans));
    }
    ~Collect()
    {
        if (hits.next) KLST_free(&hits);
        if (spans.next) KLST_free(&spans);
    }
    void hit(const K_POINT &p, double u, double v = 0.0)
    {
        Hit h = {p, u, v, 0};
        if ((!hits.next && !bsp_list_new(&hits, sizeof(Hit), 16)) || !KLST_put(&hits, hits.next, &h))
            failed = BSP_ERR_MEMORY;
    }
    void span(double u0, double u1)
    {
        Span s = {fmin(u0, u1), fmax(u0, u1)};
        if ((!spans.next && !bsp_list_new(&spans, sizeof(Span), 8)) || !KLST_put(&spans, spans.next, &s))
            failed = BSP_ERR_MEMORY;
    }
};

/* An allocated K_POINT list for the caller's output. */
static short ready_list(KLST *out)
{
    if (out->next) return out->element_size == sizeof(K_POINT);
    return bsp_list_new(out, sizeof(K_POINT), 10);
}

/* The parameter at point x of a flat piece over [u0, u1] whose chord is
 * seg (chord fraction). */
static double chord_param(const K_SEGM &seg, double u0, double u1, const K_POINT &x)
{
    double L = real_dist_PP(&seg.start, &seg.end);
    double s = L > 0.0 ? real_dist_PP(&seg.start, &x) / L : 0.0;
    return u0 + fmin(1.0, s) * (u1 - u0);
}


static inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static inline double clamp_to(double t, double lo, double hi) { return fmin(hi, fmax(lo, t)); }

/* Newton steps from a hit on a flat piece towards the exact crossing of
 * the spline with the line: the chord of a flat piece is only within the
 * tolerance of the curve, the crossing of the chord off by as much.  The
 * hit is moved only when the steps converge near where it was found
 * (a tangent contact keeps its hit). */
static void polish_line(const Spline *s, const K_LINE *l, Hit *h)
{
    double lo, hi;
    if (!bsp_range(s, &lo, &hi)) return;
    const double tol = kelmtoll.linear;
    double d[3] = {l->direction.x, l->direction.y, l->direction.z};
    double m = sqrt(dot3(d, d));
    if (!(m > 0.0)) return;
    for (int i = 0; i < 3; i++) d[i] /= m;
    double u = h->u, r[3];
    K_POINT A;
    for (int it = 0; it < 12; it++) {
        K_VECTOR da;
        bsp_eval(s, u, &A, &da, NULL);
        double w[3] = {A.x - l->point.x, A.y - l->point.y, A.z - l->point.z};
        double j[3] = {da.x, da.y, da.z};
        double wd = dot3(w, d), jd = dot3(j, d);
        for (int i = 0; i < 3; i++) {
            r[i] = w[i] - wd * d[i];
            j[i] -= jd * d[i];
        }
        double jj = dot3(j, j);
        if (!(jj > 0.0)) return;
        double du = -dot3(r, j) / jj, un = clamp_to(u + du, lo, hi);
        if (un == u) break;
        u = un;
    }
    K_VECTOR da;
    bsp_eval(s, u, &A, &da, NULL);
    double w[3] = {A.x - l->point.x, A.y - l->point.y, A.z - l->point.z};
    double wd = dot3(w, d);
    for (int i = 0; i < 3; i++) r[i] = w[i] - wd * d[i];
    if (sqrt(dot3(r, r)) < 0.01 * tol && real_dist_PP(&A, &h->p) < 10.0 * tol) {
        /* The point on the line itself. */
        h->p.x = A.x - r[0];
        h->p.y = A.y - r[1];
        h->p.z = A.z - r[2];
        h->u = u;
        h->exact = 1;
    }
}

/* The same for a crossing of two splines: least-squares Newton steps on
 * A(u) - B(v) from the parameters the halving found. */
static void polish_pair(const Spline *a, const Spline *b, Hit *h)
{
    double alo, ahi, blo, bhi;
    if (!bsp_range(a, &alo, &ahi) || !bsp_range(b, &blo, &bhi)) return;
    const double tol = kelmtoll.linear;
    double u = h->u, v = h->v;
    K_POINT A, B;
    for (int it = 0; it < 12; it++) {
        K_VECTOR da, db;
        bsp_eval(a, u, &A, &da, NULL);
        bsp_eval(b, v, &B, &db, NULL);
        double r[3] = {A.x - B.x, A.y - B.y, A.z - B.z};
        double ja[3] = {da.x, da.y, da.z}, jb[3] = {-db.x, -db.y, -db.z};
        double m11 = dot3(ja, ja), m12 = dot3(ja, jb), m22 = dot3(jb, jb);
        double g1 = dot3(ja, r), g2 = dot3(jb, r);
        double det = m11 * m22 - m12 * m12;
        /* Parallel tangents: a touching point, no Newton step. */
        if (!(det > 1e-10 * m11 * m22)) return;
        double un = clamp_to(u - (m22 * g1 - m12 * g2) / det, alo, ahi);
        double vn = clamp_to(v - (m11 * g2 - m12 * g1) / det, blo, bhi);
        if (un == u && vn == v) break;
        u = un;
        v = vn;
    }
    bsp_eval(a, u, &A, NULL, NULL);
    bsp_eval(b, v, &B, NULL, NULL);
    K_POINT M = {0.5 * (A.x + B.x), 0.5 * (A.y + B.y), 0.5 * (A.z + B.z)};
    if (real_dist_PP(&A, &B) < 0.01 * tol && real_dist_PP(&M, &h->p) < 10.0 * tol) {
        h->p = M;
        h->u = u;
        h->v = v;
        h->exact = 1;
    }
}

/* ------------------------------------------------------------------- line */

static void line_step(const Bez &b, const K_LINE *line, int depth, Collect *c)
{
    if (c->failed) return;
    if (depth > kMaxDepth) {
        c->failed = BSP_ERR_DEPTH;
        return;
    }
    K_BOUNDS box;
    bez_box(b, &box);
    if (!line_meets_box(line, &box)) return;
    double um = 0.5 * (b.u0 + b.u1);
    if (coincident_points(&box.min, &box.max)) {
        c->hit(box_centre(&box), um);
        return;
    }
    K_LINE l;
    K_SEGM s;
    if (bez_flat(b, &l, &s)) {
        K_POINT x;
        if (intersect_LL(&l, line, &x) && point_in_segment_extents(&s, &x))
            c->hit(x, chord_param(s, b.u0, b.u1, x));
        return;
    }
    Bez lo, hi;
    bez_split(b, &lo, &hi);
    line_step(lo, line, depth + 1, c);
    line_step(hi, line, depth + 1, c);
}

/* Takes out every point from position `from` on that coincides with a
 * point before it, wherever that one stands; the points before `from`
 * (the caller's) stay as they are. */
static void drop_new_duplicates(KLST *out, unsigned long from)
{
    if (from < 1) from = 1;
    const K_POINT *P = (const K_POINT *)out->data;
    unsigned long kept = from;
    for (unsigned long i = from; i < out->next; i++) {
        int dup = 0;
        for (unsigned long j = 1; j < kept && !dup; j++)
            dup = (j >= from || KLST_is_element_set(out, j) == 1) && coincident_points(&P[i - 1], &P[j - 1]);
        if (!dup) ((K_POINT *)out->data)[kept++ - 1] = P[i - 1];
    }
    for (unsigned long i = kept; i < out->next; i++) KLST_delete(out, i);
    KLST_compact(out);
}

/* Appends the points of the collection to out, duplicates left out; the
 * count of out. */
static unsigned long deliver(Collect *c, KLST *out)
{
    const unsigned long from = out->next;
    for (unsigned long i = 1; i < c->hits.next; i++) {
        Hit h;
        if (KLST_get(&c->hits, i, &h)) KLST_put(out, out->next, &h.p);
    }
    drop_new_duplicates(out, from);
    return out->next ? out->next - 1 : 0;
}

short Spline::intersect_in_interval(K_LINE *line, KLST *out)
{
    Bez *pieces;
    long n;
    if (!decompose(this, &pieces, &n)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    Collect c;
    for (long i = 0; i < n && !c.failed; i++) line_step(pieces[i], line, 0, &c);
    K_FREE(pieces, "bezier pieces");
    if (c.failed) {
        error = c.failed;
        return 0;
    }
    for (unsigned long i = 1; i < c.hits.next; i++) polish_line(this, line, (Hit *)c.hits.data + (i - 1));
    deliver(&c, out);
    return 1;
}

short Spline::intersect(K_LINE *line, KLST *out, K_BOUNDS *)
{
    error = 0;
    if (!line || !out || !ready_list(out)) return 0;
    KLST_rewind(out);
    if (!out->next) return 0;
    K_BOUNDS box;
    bbox(&box);
    if (!line_meets_box(line, &box)) return 0;
    if (!intersect_in_interval(line, out)) {
        if (error == BSP_ERR_DEPTH) debug_printf("Intersect Spline with Line - Max. stack depth exceeded\n");
        KLST_rewind(out);
        return 0;
    }
    K_ELEMENT e;
    e.type = 3;
    e.line = *line;
    K_PLANE ref = {line->point, line->direction};
    return (short)order_points(&e, &ref, 0, out);
}

short Spline::intersect(K_ELLIPSE *, KLST *, K_BOUNDS *)
{
    error = 0;
    return 0;
}

/* --------------------------------------------------------- spline, spline */

/* A flat piece taken as a segment, with its parameters and whether it is a
 * piece of this spline (else of the other). */
struct FlatSeg {
    K_LINE line;
    K_SEGM seg;
    double u0, u1;
    int mine;
};

/* Two flat pieces that run along each other: the stretch of g inside the
 * extent of f lies on f's line.  Records the common stretch (or the one
 * common point when it is shorter than the tolerance) and returns 1; 0
 * when g only crosses or misses f. */
static short collinear_pair(const FlatSeg &f, const K_SEGM &g, double gu0, double gu1, Collect *c)
{
    const double tol = kelmtoll.linear;
    const K_VECTOR &d = f.line.direction;
    double L = real_dist_PP(&f.seg.start, &f.seg.end);
    K_VECTOR v0, v1;
    vector_PP(&f.seg.start, &g.start, &v0);
    vector_PP(&f.seg.start, &g.end, &v1);
    double s0 = real_adotb(&v0, &d), s1 = real_adotb(&v1, &d);
    if (fabs(s1 - s0) <= tol) return 0;
    double lo = fmax(0.0, fmin(s0, s1)), hi = fmin(L, fmax(s0, s1));
    if (hi - lo < -tol) return 0;
    /* The points of g at the ends of the common extent. */
    auto on_g = [&](double s) {
        double fr = fmin(1.0, fmax(0.0, (s - s0) / (s1 - s0)));
        K_POINT q = {g.start.x + fr * (g.end.x - g.start.x), g.start.y + fr * (g.end.y - g.start.y),
                     g.start.z + fr * (g.end.z - g.start.z)};
        return q;
    };
    K_POINT a = on_g(lo), b = on_g(hi);
    if (!(line_distance(a, f.line.point, d) < tol && line_distance(b, f.line.point, d) < tol)) return 0;
    /* Positions along f into parameters of both curves. */
    auto fpar = [&](double s) { return f.u0 + (L > 0.0 ? s / L : 0.0) * (f.u1 - f.u0); };
    auto gpar = [&](double s) {
        double fr = fmin(1.0, fmax(0.0, (s - s0) / (s1 - s0)));
        return gu0 + fr * (gu1 - gu0);
    };
    if (hi - lo > tol) {
        if (f.mine) c->span(fpar(lo), fpar(hi));
        else c->span(gpar(lo), gpar(hi));
    } else {
        double sm = 0.5 * (lo + hi);
        K_POINT x = {f.seg.start.x + sm * d.x, f.seg.start.y + sm * d.y, f.seg.start.z + sm * d.z};
        if (f.mine) c->hit(x, fpar(sm), gpar(sm));
        else c->hit(x, gpar(sm), fpar(sm));
    }
    return 1;
}

/* The other piece g against the flat piece f. */
static void flat_step(const FlatSeg &f, const K_BOUNDS &fbox, const Bez &g, int depth, Collect *c)
{
    if (c->failed) return;
    if (depth > kMaxDepth) {
        c->failed = BSP_ERR_DEPTH;
        return;
    }
    K_BOUNDS box;
    bez_box(g, &box);
    if (!boxes_meet(box, fbox) || !line_meets_box(&f.line, &box)) return;
    double gm = 0.5 * (g.u0 + g.u1);
    if (coincident_points(&box.min, &box.max)) {
        K_POINT x = box_centre(&box);
        if (point_in_segment_extents(&f.seg, &x)) {
            double fp = chord_param(f.seg, f.u0, f.u1, x);
            if (f.mine) c->hit(x, fp, gm);
            else c->hit(x, gm, fp);
        }
        return;
    }
    K_LINE l;
    K_SEGM s;
    if (bez_flat(g, &l, &s)) {
        if (collinear_pair(f, s, g.u0, g.u1, c)) return;
        K_POINT x;
        if (intersect_LL(&l, &f.line, &x) && point_in_segment_extents(&s, &x) &&
            point_in_segment_extents(&f.seg, &x)) {
            double fp = chord_param(f.seg, f.u0, f.u1, x), gp = chord_param(s, g.u0, g.u1, x);
            if (f.mine) c->hit(x, fp, gp);
            else c->hit(x, gp, fp);
        }
        return;
    }
    Bez lo, hi;
    bez_split(g, &lo, &hi);
    flat_step(f, fbox, lo, depth + 1, c);
    flat_step(f, fbox, hi, depth + 1, c);
}

/* a: a piece of this spline, b: a piece of the other. */
static void pair_step(const Bez &a, const Bez &b, int depth, Collect *c)
{
    if (c->failed) return;
    if (depth > kMaxDepth) {
        c->failed = BSP_ERR_DEPTH;
        return;
    }
    K_BOUNDS ba, bb;
    bez_box(a, &ba);
    bez_box(b, &bb);
    if (!boxes_meet(ba, bb)) return;
    if (coincident_points(&ba.min, &ba.max) && coincident_points(&bb.min, &bb.max)) {
        c->hit(box_centre(&ba), 0.5 * (a.u0 + a.u1), 0.5 * (b.u0 + b.u1));
        return;
    }
    FlatSeg f;
    if (bez_flat(a, &f.line, &f.seg)) {
        f.u0 = a.u0;
        f.u1 = a.u1;
        f.mine = 1;
        bbox_segment(&f.seg, &ba);
        flat_step(f, ba, b, depth + 1, c);
        return;
    }
    if (bez_flat(b, &f.line, &f.seg)) {
        f.u0 = b.u0;
        f.u1 = b.u1;
        f.mine = 0;
        bbox_segment(&f.seg, &bb);
        flat_step(f, bb, a, depth + 1, c);
        return;
    }
    Bez lo, hi;
    if (box_diagonal(&ba) >= box_diagonal(&bb)) {
        bez_split(a, &lo, &hi);
        pair_step(lo, b, depth + 1, c);
        pair_step(hi, b, depth + 1, c);
    } else {
        bez_split(b, &lo, &hi);
        pair_step(a, lo, depth + 1, c);
        pair_step(a, hi, depth + 1, c);
    }
}

/* The distance of q from the other curve (from its nearer end where q
 * has no perpendicular foot on it).  The projection finds the foot only
 * within the tolerance along the curve, which is as much distance again:
 * Newton steps on (C(t) - q) . C'(t) = 0 sharpen it. */
static double separation(Spline *other, const K_POINT &q)
{
    K_POINT x = q, foot, a, b;
    double d = 0.0, t = 0.0, lo, hi;
    if (!other->project_point_onto(&x, &foot, &d, &t, NULL)) {
        if (other->get_start_end_point(&a, &b) != 1) return HUGE_VAL;
        return fmin(real_dist_PP(&q, &a), real_dist_PP(&q, &b));
    }
    if (!bsp_range(other, &lo, &hi)) return d;
    K_POINT C;
    for (int it = 0; it < 8; it++) {
        K_VECTOR d1, d2;
        bsp_eval(other, t, &C, &d1, &d2);
        const double v[3] = {C.x - q.x, C.y - q.y, C.z - q.z};
        const double g = v[0] * d1.x + v[1] * d1.y + v[2] * d1.z;
        const double h = d1.x * d1.x + d1.y * d1.y + d1.z * d1.z + v[0] * d2.x + v[1] * d2.y + v[2] * d2.z;
        if (!(h > 0.0)) break;
        double tn = clamp_to(t - g / h, lo, hi);
        if (tn == t) break;
        t = tn;
    }
    bsp_eval(other, t, &C, NULL, NULL);
    return fmin(d, real_dist_PP(&C, &q));
}

/* A stretch along which the chords of the two curves ran together is a
 * shared stretch when the curves stay together over most of it.  Curves
 * that only touch (a tangent contact, or a tangent join at a common end)
 * also run within the tolerance of each other near the contact, but part
 * again like a parabola, so they are close over a small middle part only:
 * such a stretch is one point, where the curves come closest.  Returns 1
 * for a shared stretch, else 0 with the contact parameter in *contact. */
static short shared_stretch(const Spline *s, Spline *other, const Span &sp, double *contact)
{
    const int N = 10;
    const double tol = kelmtoll.linear;
    double d[N + 1];
    int close = 0, best = 0;
    for (int k = 0; k <= N; k++) {
        K_POINT q;
        bsp_eval(s, sp.u0 + (sp.u1 - sp.u0) * k / N, &q, NULL, NULL);
        d[k] = separation(other, q);
        if (d[k] < 0.1 * tol) close++;
        if (d[k] < d[best]) best = k;
    }
    if (10 * close >= 6 * (N + 1)) return 1;
    /* Golden-section search for the closest place around the best sample. */
    const double g = 0.6180339887498949;
    double a = sp.u0 + (sp.u1 - sp.u0) * (best > 0 ? best - 1 : 0) / N;
    double b = sp.u0 + (sp.u1 - sp.u0) * (best < N ? best + 1 : N) / N;
    auto sep_at = [&](double u) {
        K_POINT q;
        bsp_eval(s, u, &q, NULL, NULL);
        return separation(other, q);
    };
    double x1 = b - g * (b - a), x2 = a + g * (b - a), f1 = sep_at(x1), f2 = sep_at(x2);
    for (int it = 0; it < 40 && b - a > kelmtoll.knot && b > a; it++) {
        if (f1 <= f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = sep_at(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = sep_at(x2);
        }
    }
    double u = 0.5 * (a + b);
    /* An end sample may be closer than the bracket's middle (a join). */
    *contact = sep_at(u) <= d[best] ? u : sp.u0 + (sp.u1 - sp.u0) * best / N;
    return 0;
}

/* Merges the shared stretches, drops the points inside them and adds
 * their end points (or the one point of a touching contact). */
static void settle_stretches(const Spline *s, Spline *other, Collect *c)
{
    long ns = c->spans.next ? (long)c->spans.next - 1 : 0;
    if (ns < 1) return;
    Span *sp = (Span *)c->spans.data;
    std::sort(sp, sp + ns, [](const Span &x, const Span &y) { return x.u0 < y.u0; });
    double lo, hi;
    bsp_range(s, &lo, &hi);
    const double eps = 1e-9 * (hi - lo);
    long m = 0;
    for (long i = 1; i < ns; i++) {
        K_POINT pa, pb;
        bsp_eval(s, sp[m].u1, &pa, NULL, NULL);
        bsp_eval(s, sp[i].u0, &pb, NULL, NULL);
        if (sp[i].u0 <= sp[m].u1 + eps || real_dist_PP(&pa, &pb) < 10.0 * kelmtoll.linear)
            sp[m].u1 = fmax(sp[m].u1, sp[i].u1);
        else
            sp[++m] = sp[i];
    }
    ns = m + 1;
    /* The merged stretches are ordered and apart: the one that may hold a
     * hit is found by bisection. */
    for (unsigned long i = 1; i < c->hits.next; i++) {
        Hit *h = (Hit *)c->hits.data + (i - 1);
        if (!KLST_is_element_set(&c->hits, i)) continue;
        const Span *j = std::upper_bound(sp, sp + ns, h->u + eps,
                                         [](double u, const Span &x) { return u < x.u0; });
        if (j != sp && h->u <= (j - 1)->u1 + eps) KLST_delete(&c->hits, i);
    }
    KLST_compact(&c->hits);
    for (long j = 0; j < ns; j++) {
        double u[2] = {sp[j].u0, sp[j].u1};
        int count = 2;
        if (!shared_stretch(s, other, sp[j], &u[0])) count = 1;
        for (int i = 0; i < count && !c->failed; i++) {
            K_POINT a;
            bsp_eval(s, u[i], &a, NULL, NULL);
            c->hit(a, u[i]);
            if (!c->failed) ((Hit *)c->hits.data)[c->hits.next - 2].exact = 2;
        }
    }
    other->error = 0;
}

/* A point found near both curves moved onto them: projected onto both,
 * and when it is not within a tenth of the tolerance of both, replaced by
 * the foot on the nearer curve of its foot on the farther one. */
static void onto_both(Spline *a, Spline *b, K_POINT *q)
{
    const double tol = kelmtoll.linear;
    K_POINT f1, f2, g;
    double d1 = 1e255, d2 = 1e255, dg;
    if (!a->project_point_onto(q, &f1, &d1, NULL, NULL) || !b->project_point_onto(q, &f2, &d2, NULL, NULL))
        return;
    if (10.0 * d1 < tol && 10.0 * d2 < tol) return;
    if (d1 < d2) {
        if (a->project_point_onto(&f2, &g, &dg, NULL, NULL)) *q = g;
    } else {
        if (b->project_point_onto(&f1, &g, &dg, NULL, NULL)) *q = g;
    }
}

short Spline::intersect_spline(Spline *other, KLST *out)
{
    Bez *pa, *pb;
    long na, nb;
    if (!decompose(this, &pa, &na)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if (!decompose(other, &pb, &nb)) {
        K_FREE(pa, "bezier pieces");
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    /* The boxes of all pieces of the other curve, made once. */
    K_BOUNDS *boxes = (K_BOUNDS *)K_CALLOC((size_t)nb, sizeof(K_BOUNDS), "piece boxes");
    Collect c;
    if (!boxes) c.failed = BSP_ERR_MEMORY;
    for (long j = 0; j < nb && boxes; j++) bez_box(pb[j], &boxes[j]);
    for (long i = 0; i < na && !c.failed; i++) {
        K_BOUNDS bi;
        bez_box(pa[i], &bi);
        for (long j = 0; j < nb && !c.failed; j++)
            if (boxes_meet(bi, boxes[j])) pair_step(pa[i], pb[j], 0, &c);
    }
    if (boxes) K_FREE(boxes, "piece boxes");
    K_FREE(pa, "bezier pieces");
    K_FREE(pb, "bezier pieces");
    if (c.failed) {
        error = c.failed;
        return 0;
    }
    /* The points inside shared stretches go first: there are many of
     * them on overlapping curves, and each would cost projections. */
    settle_stretches(this, other, &c);
    if (c.failed) {
        error = c.failed;
        return 0;
    }
    for (unsigned long i = 1; i < c.hits.next; i++) {
        Hit *h = (Hit *)c.hits.data + (i - 1);
        /* The ends of a stretch lie on this curve already. */
        if (!h->exact) polish_pair(this, other, h);
        /* Newton steps that did not converge (touching curves) and the
         * stretch ends: the projections onto both curves. */
        if (h->exact != 1) onto_both(this, other, &h->p);
    }
    error = 0;
    other->error = 0;
    deliver(&c, out);
    return 1;
}

/* Appends those of the two points that lie on the spline. */
static void ends_on(Spline *s, const K_POINT *a, const K_POINT *b, KLST *out)
{
    const K_POINT *e[2] = {a, b};
    short saved = s->error;
    for (int i = 0; i < 2; i++) {
        K_POINT f;
        double d = 1e255;
        K_POINT q = *e[i];
        if (s->project_point_onto(&q, &f, &d, NULL, NULL) && toll_testp(d) == 0.0)
            KLST_put(out, out->next, e[i]);
    }
    s->error = saved;
}

short Spline::intersect(Spline *other, KLST *out, K_BOUNDS *)
{
    error = 0;
    if (!other || !out || !ready_list(out)) return 0;
    if (other == this || bsp_same_description(this, other)) return 0;
    const unsigned long entry = out->next;
    K_POINT s, e;
    if (get_start_end_point(&s, &e) == 1) ends_on(other, &s, &e, out);
    if (other->get_start_end_point(&s, &e) == 1) ends_on(this, &s, &e, out);
    for (unsigned long i = entry; i < out->next; i++) onto_both(this, other, (K_POINT *)out->data + (i - 1));
    error = 0;
    other->error = 0;
    K_BOUNDS a, b;
    bbox(&a);
    other->bbox(&b);
    if (overlap_BB(&a, &b) && !intersect_spline(other, out)) {
        if (error == BSP_ERR_DEPTH)
            debug_printf("Intersect Spline with Spline - Max. stack depth exceeded\n");
        /* Only what this call added goes. */
        for (unsigned long i = entry; i < out->next; i++) KLST_delete(out, i);
        KLST_compact(out);
        return 0;
    }
    error = 0;
    other->error = 0;
    drop_new_duplicates(out, entry);
    return (short)(out->next - 1);
}

short Spline::intersect(K_CIRCLE *circle, KLST *out, K_BOUNDS *)
{
    error = 0;
    if (!circle || !out || !ready_list(out)) return 0;
    K_BOUNDS a, b;
    bbox(&a);
    bbox_circle(circle, &b);
    if (!overlap_BB(&a, &b)) return 0;
    const unsigned long entry = out->next;
    K_POINT s, e;
    if (get_start_end_point(&s, &e) == 1) {
        const K_POINT *ends[2] = {&s, &e};
        for (int i = 0; i < 2; i++)
            if (fabs(real_dist_PP(ends[i], &circle->centre) - fabs(circle->radius)) < kelmtoll.linear &&
                coplaner_PC(ends[i], circle))
                KLST_put(out, out->next, ends[i]);
    }
    error = 0;
    Spline cs;
    short n = 0;
    if (circle_to_spline(circle, &cs)) n = intersect(&cs, out, NULL);
    if (n == 0 || error) {
        /* Nothing of this call stays behind a failure. */
        for (unsigned long i = entry; i < out->next; i++) KLST_delete(out, i);
        KLST_compact(out);
        return 0;
    }
    /* The two ends of a closed spline are one point. */
    drop_new_duplicates(out, entry);
    return (short)(out->next - 1);
}

/* ------------------------------------------------------ circle and arc */

static void arc_step(const Bez &b, const K_ARC *arc, int depth, KLST *out, short *failed)
{
    if (*failed) return;
    if (depth > kMaxDepth) {
        *failed = 1;
        return;
    }
    K_BOUNDS bb, ab;
    bez_box(b, &bb);
    bbox_arc(arc, &ab);
    if (!overlap_BB(&bb, &ab)) return;
    if (coincident_points(&ab.min, &ab.max)) {
        K_POINT c = box_centre(&bb);
        KLST_put(out, out->next, &c);
        return;
    }
    if (box_diagonal(&ab) > box_diagonal(&bb)) {
        /* The arc halved at its middle. */
        K_VECTOR sd, md;
        vector_PP(&arc->centre, &arc->start, &sd);
        nvector_rotate(&sd, &arc->normal, arc_angle(arc) / 2.0, &md);
        double r = fabs(arc->radius);
        K_POINT m = {arc->centre.x + r * md.x, arc->centre.y + r * md.y, arc->centre.z + r * md.z};
        K_ARC a1 = *arc, a2 = *arc;
        a1.end = m;
        a2.start = m;
        if (coincident_points(&m, &arc->start) || coincident_points(&m, &arc->end)) return;
        arc_step(b, &a1, depth + 1, out, failed);
        arc_step(b, &a2, depth + 1, out, failed);
        return;
    }
    K_LINE l;
    K_SEGM s;
    if (bez_flat(b, &l, &s)) {
        K_CIRCLE c;
        K_POINT x[2];
        convert_A_C(arc, &c);
        short n = intersect_LC(&l, &c, x);
        if (n < 0) n = 1;   /* a pierce point on the circle */
        for (short i = 0; i < n; i++)
            if (point_in_segment_extents(&s, &x[i]) && point_in_arc_extents(arc, &x[i]))
                KLST_put(out, out->next, &x[i]);
        return;
    }
    Bez lo, hi;
    bez_split(b, &lo, &hi);
    arc_step(lo, arc, depth + 1, out, failed);
    arc_step(hi, arc, depth + 1, out, failed);
}

static void circle_step(const Bez &b, const K_CIRCLE *c, const K_BOUNDS *cbox, int depth, KLST *out,
                        short *failed)
{
    if (*failed) return;
    if (depth > kMaxDepth) {
        *failed = 1;
        return;
    }
    K_BOUNDS bb;
    bez_box(b, &bb);
    if (!overlap_BB(&bb, cbox)) return;
    const double r = fabs(c->radius);
    if (box_diagonal(&bb) > 2.0 * r) {
        Bez lo, hi;
        bez_split(b, &lo, &hi);
        circle_step(lo, c, cbox, depth + 1, out, failed);
        circle_step(hi, c, cbox, depth + 1, out, failed);
        return;
    }
    K_VECTOR X, Y;
    nvector_arbitraryaxis(&c->normal, &X, &Y);
    K_POINT q[4];
    const double sx[4] = {1, 0, -1, 0}, sy[4] = {0, 1, 0, -1};
    for (int i = 0; i < 4; i++) {
        q[i].x = c->centre.x + r * (sx[i] * X.x + sy[i] * Y.x);
        q[i].y = c->centre.y + r * (sx[i] * X.y + sy[i] * Y.y);
        q[i].z = c->centre.z + r * (sx[i] * X.z + sy[i] * Y.z);
    }
    for (int i = 0; i < 4; i++) {
        K_ARC a;
        a.centre = c->centre;
        a.radius = r;
        a.normal = c->normal;
        a.start = q[i];
        a.end = q[(i + 1) % 4];
        K_BOUNDS ab;
        bbox_arc(&a, &ab);
        if (overlap_BB(&ab, &bb)) arc_step(b, &a, depth + 1, out, failed);
    }
}

short Spline::intersect_CBsp(K_CIRCLE *c, K_BOUNDS *circle_box, KLST *out)
{
    if (!c || !out || !ready_list(out)) return 0;
    K_BOUNDS cb;
    if (circle_box) cb = *circle_box;
    else bbox_circle(c, &cb);
    Bez *pieces;
    long n;
    if (!decompose(this, &pieces, &n)) return 0;
    const unsigned long entry = out->next;
    short failed = 0;
    for (long i = 0; i < n && !failed; i++) circle_step(pieces[i], c, &cb, 0, out, &failed);
    K_FREE(pieces, "bezier pieces");
    if (failed) {
        error = BSP_ERR_DEPTH;
        for (unsigned long i = entry; i < out->next; i++) KLST_delete(out, i);
        KLST_compact(out);
        return 0;
    }
    drop_new_duplicates(out, entry);
    return (short)(out->next - 1);
}

short Spline::intersect_ABsp(K_ARC *a, KLST *out)
{
    if (!a || !out || !ready_list(out)) return 0;
    Bez *pieces;
    long n;
    if (!decompose(this, &pieces, &n)) return 0;
    const unsigned long entry = out->next;
    short failed = 0;
    for (long i = 0; i < n && !failed; i++) arc_step(pieces[i], a, 0, out, &failed);
    K_FREE(pieces, "bezier pieces");
    if (failed) {
        error = BSP_ERR_DEPTH;
        for (unsigned long i = entry; i < out->next; i++) KLST_delete(out, i);
        KLST_compact(out);
        return 0;
    }
    drop_new_duplicates(out, entry);
    return (short)(out->next - 1);
}

/* ------------------------------------------------------------- tight box */

/* a t^2 + b t + c through (x0, y0), (x1, y1), (x2, y2); 0 (an assertion)
 * for a zero determinant. */
static short fit_quadratic(double x0, double x1, double x2, double y0, double y1, double y2, double *a,
                           double *b, double *c)
{
    double det = x0 * x0 * (x1 - x2) - x0 * (x1 * x1 - x2 * x2) + (x1 * x1 * x2 - x2 * x2 * x1);
    if (!KELM_ASSERT(det != 0.0)) return 0;
    *a = (y0 * (x1 - x2) - x0 * (y1 - y2) + (y1 * x2 - y2 * x1)) / det;
    *b = (x0 * x0 * (y1 - y2) - y0 * (x1 * x1 - x2 * x2) + (x1 * x1 * y2 - x2 * x2 * y1)) / det;
    *c = (x0 * x0 * (x1 * y2 - x2 * y1) - x0 * (x1 * x1 * y2 - x2 * x2 * y1) + y0 * (x1 * x1 * x2 - x2 * x2 * x1)) /
         det;
    return 1;
}

static void grow(K_BOUNDS *box, const K_POINT &p)
{
    box->min.x = fmin(box->min.x, p.x);
    box->min.y = fmin(box->min.y, p.y);
    box->min.z = fmin(box->min.z, p.z);
    box->max.x = fmax(box->max.x, p.x);
    box->max.y = fmax(box->max.y, p.y);
    box->max.z = fmax(box->max.z, p.z);
}

static inline double axis(const K_VECTOR &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

void Spline::bbox_in_knot_interval(double q1, double q3, double from, double to, K_BOUNDS *box)
{
    K_POINT A, B;
    bsp_eval(this, from, &A, NULL, NULL);
    bsp_eval(this, to, &B, NULL, NULL);
    box->min = box->max = A;
    if (coincident_points(&A, &B) && fabs(to - from) < kelmtoll.knot) return;
    grow(box, B);
    const double lo = fmin(from, to), hi = fmax(from, to);
    if (!(bsp_W(this)) && order <= 4) {
        /* The first derivative of a piece of degree 3 or less is a
         * quadratic (or less) in t: its roots are found exactly. */
        K_VECTOR d[3];
        const double x[3] = {q1, 0.5 * (q1 + q3), q3};
        K_POINT unused;
        for (int i = 0; i < 3; i++) bsp_eval(this, x[i], &unused, &d[i], NULL);
        for (int ax = 0; ax < 3; ax++) {
            double a, b, c;
            if (!fit_quadratic(x[0], x[1], x[2], axis(d[0], ax), axis(d[1], ax), axis(d[2], ax), &a, &b, &c))
                continue;
            double roots[2];
            int nr = 0;
            const double h = q3 - q1;
            const double scale = fabs(a) * h * h + fabs(b) * h + fabs(c);
            if (fabs(a) * h * h <= 1e-12 * scale) {
                /* A linear derivative (a quadratic piece, or a cubic with no
                 * bend in that axis). */
                if (fabs(b) > 0.0) roots[nr++] = -c / b;
            } else {
                double disc = b * b - 4.0 * a * c;
                if (disc >= 0.0) {
                    double q = -0.5 * (b + (b >= 0.0 ? 1.0 : -1.0) * sqrt(disc));
                    roots[nr++] = q / a;
                    if (q != 0.0) roots[nr++] = c / q;
                }
            }
            for (int i = 0; i < nr; i++)
                if (roots[i] > lo && roots[i] < hi) {
                    K_POINT p;
                    bsp_eval(this, roots[i], &p, NULL, NULL);
                    grow(box, p);
                }
        }
        return;
    }
    /* Rational or higher degree: the sign changes of each derivative
     * component over a fine sampling, each root by bisection; the samples
     * themselves are in the box too. */
    const int N = 4 * order + 8;
    K_VECTOR dprev;
    K_POINT p;
    bsp_eval(this, lo, &p, &dprev, NULL);
    double tprev = lo;
    for (int i = 1; i <= N; i++) {
        double t = lo + (hi - lo) * i / N;
        K_VECTOR dv;
        bsp_eval(this, t, &p, &dv, NULL);
        grow(box, p);
        for (int ax = 0; ax < 3; ax++) {
            double fa = axis(dprev, ax), fb = axis(dv, ax);
            if (!((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0))) continue;
            double a = tprev, b = t;
            for (int it = 0; it < 60 && b - a > 0.0; it++) {
                double m = 0.5 * (a + b);
                K_VECTOR dm;
                K_POINT pm;
                bsp_eval(this, m, &pm, &dm, NULL);
                double fm = axis(dm, ax);
                if ((fm < 0.0) == (fa < 0.0)) {
                    a = m;
                    fa = fm;
                } else {
                    b = m;
                }
            }
            K_POINT r;
            bsp_eval(this, 0.5 * (a + b), &r, NULL, NULL);
            grow(box, r);
        }
        dprev = dv;
        tprev = t;
    }
}

void Spline::bbox(double t0, double t1, K_BOUNDS *box)
{
    memset(box, 0, sizeof(*box));
    double lo, hi;
    if (!bsp_consistent(this) || !bsp_range(this, &lo, &hi)) return;
    if (!(t0 == t0) || !(t1 == t1)) return;
    t0 = fmin(hi, fmax(lo, t0));
    t1 = fmin(hi, fmax(lo, t1));
    K_POINT P0;
    bsp_eval(this, t0, &P0, NULL, NULL);
    /* Only a zero parameter interval is a single point: a closed or
     * self-crossing curve between two parameters with the same point is
     * not. */
    if (fabs(t1 - t0) < kelmtoll.knot || t1 == t0) {
        box->min = box->max = P0;
        return;
    }
    const double a = fmin(t0, t1), b = fmax(t0, t1);
    box->min.x = box->min.y = box->min.z = K_NO_VALUE;
    box->max.x = box->max.y = box->max.z = -K_NO_VALUE;
    const double *T = bsp_T(this);
    const long k = bsp_k(this);
    for (long i = 0; i + 1 < k; i++) {
        double u = T[i], v = T[i + 1];
        if (!(v > u) || v <= a || u >= b) continue;
        double from = fmax(u, a), to = fmin(v, b);
        if (!(to > from)) continue;
        K_BOUNDS ib;
        bbox_in_knot_interval(u + 0.25 * (v - u), u + 0.75 * (v - u), from, to, &ib);
        bbox_bounds(box, &ib, box);
    }
}
