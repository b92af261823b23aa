/* geo_cir.cpp: circle constructions (cir_*) and the ordering of candidate
 * circles (order_circles), declared in inc/geo_cir.h.
 *
 * The constructions of points, lines and circles are closed forms over the
 * primitive intersections of geometry.h: a circle of radius r touching an
 * element has its centre on the element's offset (a parallel line, a
 * concentric circle), so the centres are intersections of offsets.  With a
 * spline there is no closed form: candidate centres are sampled along an
 * offset and every change between "farther than r from the spline" and
 * "nearer than r" is closed in on by bisection with the spline's point
 * projection.  The carriers of picked elements and the touching test of the
 * fillet choice come from geo_bits.cpp. */
#include <math.h>
#include <string.h>

#include "geo_cir.h"
#include "geo_bits.h"
#include "geometry.h"
#include "vectors.h"
#include "bit_bob.h"
#include "kmem.h"
#include "v_elem.h"
#include "curve_own.h"

enum {
    T_POINT = 1,
    T_SEGMENT = 2,
    T_LINE = 3,
    T_CIRCLE = 4,
    T_ARC = 5,
    T_SPLINE = 19
};

static const double PI = KELM_PI;

/* Halvings of a bisection before it gives up without a circle. */
static const int MAX_HALVINGS = 40;
/* Samples of cir_LBsp per knot interval, of cir_BspBsp per piece. */
static const long LINE_SAMPLES_PER_SPAN = 1000;
static const int PIECE_SAMPLES = 100;
/* Most circles a construction writes into an element array. */
static const short MAX_RESULTS = 8;

static double tol() { return kelmtoll.linear; }

/* ------------------------------------------------------------ small helpers */

static K_POINT offset(const K_POINT *p, const K_VECTOR *v, double d)
{
    K_POINT q;
    project_point_on_vector(p, v, d, &q);
    return q;
}

static K_CIRCLE make_circle(const K_POINT *centre, double r, const K_VECTOR *normal)
{
    K_CIRCLE c;
    c.centre = *centre;
    c.radius = r;
    c.normal = *normal;
    return c;
}

static K_LINE make_line(const K_POINT *p, const K_VECTOR *d)
{
    K_LINE l;
    l.point = *p;
    l.direction = *d;
    return l;
}

/* 1 when p lies in the plane through `on` with the unit normal n. */
static int in_plane(const K_POINT *p, const K_POINT *on, const K_VECTOR *n)
{
    K_PLANE pl;
    pl.point = *on;
    pl.normal = *n;
    return toll_testp(dist_PPl(p, &pl)) == 0.0;
}

/* 1 when the line lies in the plane through `on` with the unit normal n. */
static int line_in_plane(const K_LINE *l, const K_POINT *on, const K_VECTOR *n)
{
    return in_plane(&l->point, on, n) && adotb(&l->direction, n) == 0.0;
}

/* The tangent of the circle at (the direction of) p. */
static K_VECTOR circle_tangent(const K_CIRCLE *c, const K_POINT *p)
{
    K_VECTOR t;
    nvector_tangent_C(c, p, &t);
    return t;
}

/* The candidate circles of an element-array construction, gathered before
 * they are ordered and written out. */
struct Found {
    K_CIRCLE c[MAX_RESULTS];
    short n;
};

static void found_add(Found *f, const K_POINT *centre, double r, const K_VECTOR *normal)
{
    if (f->n < MAX_RESULTS) f->c[f->n++] = make_circle(centre, r, normal);
}

/* Adds the centres of a primitive intersection (a count of n points, a
 * negative count giving none) as circles. */
static void found_add_points(Found *f, short n, const K_POINT *pts, double r, const K_VECTOR *normal)
{
    for (short i = 0; i < n; i++) found_add(f, &pts[i], r, normal);
}

static short order_circle_candidates(short n, K_CIRCLE **items, short nref, K_LINE *ref);

/* Writes the found circles to out in the order of the reference lines.
 * When the ordering cannot be done (no memory) the circles stay in the
 * order they were found: they are still the answer. */
static void found_emit(Found *f, short nref, K_LINE *ref, short *count, K_ELEMENT *out)
{
    K_CIRCLE *items[MAX_RESULTS];
    for (short i = 0; i < f->n; i++) items[i] = &f->c[i];
    order_circle_candidates(f->n, items, nref, ref);
    for (short i = 0; i < f->n; i++) {
        out[i].type = T_CIRCLE;
        out[i].circle = f->c[i];
    }
    *count = f->n;
}

/* ------------------------------------------------------------ ordering */

static double ref_sum(const K_CIRCLE *c, short nref, const K_LINE *ref)
{
    double s = 0.0;
    for (short j = 0; j < nref; j++) s += dist_PP(&c->centre, &ref[j].point);
    return s;
}

/* Unit vector from p to its foot on the line (zero when p is on it). */
static K_VECTOR to_foot(const K_POINT *p, const K_LINE *l)
{
    K_POINT foot;
    K_VECTOR v;
    project_point_onto_line(p, l, &foot);
    nvector_PP(p, &foot, &v);
    return v;
}

static void swap_circles(KLST *l, unsigned long i, unsigned long j)
{
    K_CIRCLE *a, *b;
    if (i == j || !KLST_getptr(l, i, &a) || !KLST_getptr(l, j, &b)) return;
    K_CIRCLE t = *a;
    *a = *b;
    *b = t;
}

short order_circles(KLST *circles, short nref, K_LINE *ref)
{
    KLST_compact(circles);
    const unsigned long n = circles->next > 0 ? circles->next - 1 : 0;
    if (n == 0) return 0;
    if (n == 1) return 1;
    if (nref < 0) nref = 0;

    /* Exchange sort on the sums: a later circle moves up only when its sum
     * is strictly smaller, so equal sums keep their order. */
    for (unsigned long i = 1; i < n; i++) {
        K_CIRCLE *ci;
        KLST_getptr(circles, i, &ci);
        double si = ref_sum(ci, nref, ref);
        for (unsigned long j = i + 1; j <= n; j++) {
            K_CIRCLE *cj;
            KLST_getptr(circles, j, &cj);
            double sj = ref_sum(cj, nref, ref);
            if (sj < si) {
                swap_circles(circles, i, j);
                si = sj;
            }
        }
    }
    if (nref != 2) return 1;

    /* The circle in the corner between the picks: its centre on the side of
     * ref 1 where pick 2 lies and on the side of ref 2 where pick 1 lies. */
    const K_VECTOR u1 = to_foot(&ref[1].point, &ref[0]);
    const K_VECTOR u2 = to_foot(&ref[0].point, &ref[1]);
    K_POINT X;
    const int crossing = intersect_LL(&ref[0], &ref[1], &X) == 1;
    unsigned long chosen = 0;
    double best = 0.0;
    for (unsigned long i = 1; i <= n; i++) {
        K_CIRCLE *c;
        KLST_getptr(circles, i, &c);
        K_VECTOR v1 = to_foot(&c->centre, &ref[0]);
        K_VECTOR v2 = to_foot(&c->centre, &ref[1]);
        if (modulus(&u1) == 0.0 || modulus(&u2) == 0.0 || vector_orientation(&v1, &u1) != 1 ||
            vector_orientation(&v2, &u2) != 1)
            continue;
        if (!crossing) {
            chosen = i; /* parallel references: the last candidate */
            continue;
        }
        double d = real_dist_PP(&c->centre, &X);
        if (chosen == 0 || d < best) {
            chosen = i;
            best = d;
        }
    }
    if (chosen > 1) swap_circles(circles, 1, chosen);
    return 1;
}

/* Orders n circles held through an array of pointers, by way of a list;
 * 0 for n <= 0 or a list that cannot be made (the circles unchanged). */
static short order_circle_candidates(short n, K_CIRCLE **items, short nref, K_LINE *ref)
{
    if (n <= 0) return 0;
    if (n == 1) return 1;
    KLST l;
    if (!KLST_init(&l, sizeof(K_CIRCLE), (unsigned long)n)) return 0;
    short r = 1;
    for (short i = 0; i < n && r; i++)
        if (!KLST_put(&l, (unsigned long)i + 1, items[i])) r = 0;
    if (r) {
        r = order_circles(&l, nref, ref);
        for (short i = 0; i < n; i++) KLST_get(&l, (unsigned long)i + 1, items[i]);
    }
    KLST_free(&l);
    return r;
}

/* ------------------------------------------------------------ given centre */

short cir_PcC(K_POINT *centre, K_CIRCLE *C, K_POINT *pick, short *count, K_ELEMENT *out)
{
    *count = 0;
    if (!in_plane(centre, &C->centre, &C->normal)) return 3;
    const double d = dist_PP(centre, &C->centre);
    if (d == 0.0) return 14;
    const double R = fabs(C->radius);
    Found f;
    f.n = 0;
    K_VECTOR n = C->normal;
    double r = d - R;
    if (r < 0.0) {
        r = -r;
        vector_mul(&n, -1.0, &n);
    }
    found_add(&f, centre, r, &n);
    found_add(&f, centre, d + R, &C->normal);
    K_LINE ref = make_line(pick, &C->normal);
    ref.direction = circle_tangent(C, pick);
    found_emit(&f, 1, &ref, count, out);
    return 0;
}

short cir_PcL(K_POINT *centre, K_LINE *L, short *count, K_ELEMENT *out)
{
    *count = 0;
    const double r = dist_PL(centre, L);
    if (r == 0.0) return 13;
    K_PLANE pl;
    if (plane_PL(centre, L, &pl) != 0) return 13;
    out[0].type = T_CIRCLE;
    out[0].circle = make_circle(centre, r, &pl.normal);
    *count = 1;
    return 0;
}

short cir_PcP(K_POINT *centre, K_POINT *P, short *count, K_ELEMENT *out)
{
    *count = 0;
    const double r = dist_PP(centre, P);
    if (r == 0.0) return 13;
    out[0].type = T_CIRCLE;
    out[0].circle = make_circle(centre, r, &wpl.z_axis);
    *count = 1;
    return 0;
}

/* ------------------------------------------------------------ given radius */

short cir_PP(K_POINT *P1, K_POINT *P2, double r, short *count, K_ELEMENT *out)
{
    *count = 0;
    K_CIRCLE c1 = make_circle(P1, r, &wpl.z_axis), c2 = make_circle(P2, r, &wpl.z_axis);
    K_POINT pts[2];
    const short n = intersect_CC(&c1, &c2, pts);
    if (n <= 0) return 4;
    for (short i = 0; i < n; i++) {
        out[i].type = T_CIRCLE;
        out[i].circle = make_circle(&pts[i], r, &wpl.z_axis);
    }
    *count = n;
    return 0;
}

short cir_PL(K_POINT *P, K_LINE *L, double r, K_POINT *pick, short *count, K_ELEMENT *out)
{
    *count = 0;
    K_PLANE pl;
    K_VECTOR n;
    const int on_line = plane_PL(P, L, &pl) != 0;
    if (on_line) {
        if (vector_orientation(&wpl.z_axis, &L->direction) != 2) return 11;
        pl.point = *P;
        pl.normal = wpl.z_axis;
        naXb(&pl.normal, &L->direction, &n);
    } else {
        nvector_PL(P, L, &n);
    }
    Found f;
    f.n = 0;
    if (on_line) {
        K_POINT a = offset(P, &n, r), b = offset(P, &n, -r);
        found_add(&f, &a, r, &pl.normal);
        found_add(&f, &b, r, &pl.normal);
    } else {
        K_LINE moved = make_line(&L->point, &L->direction);
        moved.point = offset(&L->point, &n, -r);
        K_CIRCLE about = make_circle(P, r, &pl.normal);
        K_POINT pts[2];
        found_add_points(&f, intersect_LC(&moved, &about, pts), pts, r, &pl.normal);
    }
    if (f.n == 0) return 4;
    K_LINE ref = make_line(pick, &L->direction);
    found_emit(&f, 1, &ref, count, out);
    return 0;
}

/* The radii of the circles concentric with a circle of radius rc whose
 * points are at distance r from it: |rc| + r (its absolute value when
 * outer_abs) and ||rc| - r|, each only when at least the tolerance. */
static short offset_radii(double rc, double r, int outer_abs, double out[2])
{
    short k = 0;
    const double a = outer_abs ? fabs(fabs(rc) + r) : fabs(rc) + r, b = fabs(fabs(rc) - r);
    if (a >= tol()) out[k++] = a;
    if (b >= tol()) out[k++] = b;
    return k;
}

short cir_PC(K_POINT *P, K_CIRCLE *C, double r, K_POINT *pick, short *count, K_ELEMENT *out)
{
    *count = 0;
    if (!in_plane(P, &C->centre, &C->normal)) return 3;
    Found f;
    f.n = 0;
    double radii[2];
    const short k = offset_radii(C->radius, r, 0, radii);
    K_CIRCLE about = make_circle(P, r, &C->normal);
    for (short i = 0; i < k; i++) {
        K_CIRCLE locus = make_circle(&C->centre, radii[i], &C->normal);
        K_POINT pts[2];
        found_add_points(&f, intersect_CC(&locus, &about, pts), pts, r, &C->normal);
    }
    if (f.n == 0) return 4;
    K_LINE ref = make_line(pick, &C->normal);
    ref.direction = circle_tangent(C, pick);
    found_emit(&f, 1, &ref, count, out);
    return 0;
}

short cir_LL(K_LINE *L1, K_POINT *pick1, K_LINE *L2, K_POINT *pick2, double r, short *count, K_ELEMENT *out)
{
    *count = 0;
    K_POINT X;
    if (intersect_LL(L1, L2, &X) != 1) return 9;
    K_POINT A = offset(&X, &L1->direction, 100.0), B = offset(&X, &L2->direction, 100.0);
    K_PLANE pl;
    plane_PPP(&X, &A, &B, &pl);
    K_VECTOR u1, u2;
    naXb(&L1->direction, &pl.normal, &u1);
    naXb(&L2->direction, &pl.normal, &u2);
    Found f;
    f.n = 0;
    for (int s1 = 1; s1 >= -1; s1 -= 2)
        for (int s2 = 1; s2 >= -1; s2 -= 2) {
            K_LINE m1 = *L1, m2 = *L2;
            m1.point = offset(&L1->point, &u1, s1 * r);
            m2.point = offset(&L2->point, &u2, s2 * r);
            K_POINT c;
            if (intersect_LL(&m1, &m2, &c) == 1) found_add(&f, &c, r, &pl.normal);
        }
    K_LINE ref[2] = {make_line(pick1, &L1->direction), make_line(pick2, &L2->direction)};
    found_emit(&f, 2, ref, count, out);
    return 0;
}

short cir_CL(K_CIRCLE *C, K_POINT *pickC, K_LINE *L, K_POINT *pickL, double r, short *count, K_ELEMENT *out)
{
    *count = 0;
    if (!line_in_plane(L, &C->centre, &C->normal)) return 3;
    K_VECTOR n;
    naXb(&L->direction, &C->normal, &n);
    Found f;
    f.n = 0;
    double radii[2];
    const short k = offset_radii(C->radius, r, 0, radii);
    for (int s = 1; s >= -1; s -= 2) {
        K_LINE moved = *L;
        moved.point = offset(&L->point, &n, s * r);
        for (short i = 0; i < k; i++) {
            K_CIRCLE locus = make_circle(&C->centre, radii[i], &C->normal);
            K_POINT pts[2];
            found_add_points(&f, intersect_LC(&moved, &locus, pts), pts, r, &C->normal);
        }
    }
    K_LINE ref[2] = {make_line(pickC, &C->normal), make_line(pickL, &L->direction)};
    ref[0].direction = circle_tangent(C, pickC);
    found_emit(&f, 2, ref, count, out);
    return 0;
}

short cir_CC(K_CIRCLE *C1, K_POINT *pick1, K_CIRCLE *C2, K_POINT *pick2, double r, short *count, K_ELEMENT *out)
{
    *count = 0;
    const short o = vector_orientation(&C1->normal, &C2->normal);
    if ((o != 1 && o != -1) || !in_plane(&C2->centre, &C1->centre, &C1->normal)) return 3;
    Found f;
    f.n = 0;
    double r1[2], r2[2];
    const short k1 = offset_radii(C1->radius, r, 1, r1), k2 = offset_radii(C2->radius, r, 1, r2);
    for (short i = 0; i < k1; i++)
        for (short j = 0; j < k2; j++) {
            K_CIRCLE a = make_circle(&C1->centre, r1[i], &C1->normal);
            K_CIRCLE b = make_circle(&C2->centre, r2[j], &C2->normal);
            K_POINT pts[2];
            found_add_points(&f, intersect_CC(&a, &b, pts), pts, r, &C1->normal);
        }
    if (f.n == 0) return 4;
    K_LINE ref[2] = {make_line(pick1, &C1->normal), make_line(pick2, &C2->normal)};
    ref[0].direction = circle_tangent(C1, pick1);
    ref[1].direction = circle_tangent(C2, pick2);
    found_emit(&f, 2, ref, count, out);
    return 0;
}

short cir_PPP(K_POINT *P1, K_POINT *P2, K_POINT *P3, short *count, K_ELEMENT *out)
{
    *count = 0;
    K_PLANE pl;
    if (plane_PPP(P1, P2, P3, &pl) != 0) return 7;
    const K_POINT *pair[2][2] = {{P1, P2}, {P2, P3}};
    K_LINE bis[2];
    for (int i = 0; i < 2; i++) {
        K_VECTOR u;
        if (nvector_PP(pair[i][0], pair[i][1], &u) != 0) return 7;
        point_parametric_PP(pair[i][0], pair[i][1], 0.5, &bis[i].point);
        nvector_rotate(&u, &pl.normal, PI / 2.0, &bis[i].direction);
    }
    K_POINT centre;
    if (intersect_LL(&bis[0], &bis[1], &centre) != 1) return 7;
    K_VECTOR n;
    vector_mul(&pl.normal, (double)vertex_orientation(NULL, P1, P2, P3), &n);
    out[0].type = T_CIRCLE;
    out[0].circle = make_circle(&centre, dist_PP(P1, &centre), &n);
    *count = 1;
    return 0;
}

/* ------------------------------------------------------------ splines
 * Candidate centres are tested by their distance to the spline (the
 * distance to the foot of the perpendicular; a point with no foot has no
 * distance).  A search keeps the latest "far" (distance above r) and
 * "near" (below r) candidate; when it holds both, a bisection between them
 * closes in on a centre at distance r. */

static int spline_distance(Spline *s, const K_POINT *p, double *d)
{
    K_POINT q = *p, foot;
    double dist = 0.0;
    if (s->project_point_onto(&q, &foot, &dist, NULL, NULL) != 1) return 0;
    *d = dist;
    return 1;
}

static int append_circle(KLST *list, const K_POINT *centre, double r, const K_VECTOR *n)
{
    K_CIRCLE c = make_circle(centre, r, n);
    return KLST_put(list, list->next, &c) != 0;
}

/* The reference line of a spline pick: the foot of the pick on the spline
 * and the spline's unit tangent there (the pick itself and no direction
 * when it has no foot). */
static K_LINE spline_ref(Spline *s, const K_POINT *pick)
{
    K_LINE l;
    K_POINT p = *pick;
    double t = 0.0;
    l.point = *pick;
    memset(&l.direction, 0, sizeof l.direction);
    if (s->project_point_onto(&p, &l.point, NULL, &t, NULL) == 1) {
        K_POINT q;
        K_VECTOR d1;
        if (s->point_derivatives(t, &q, &d1, NULL) == 1 && normalise(&d1) == 0) l.direction = d1;
    }
    return l;
}

/* Ends a spline construction: duplicates removed, the list ordered, the
 * count set; 4 when the list holds no circle. */
static short spline_finish(KLST *list, short nref, K_LINE *ref, short *count)
{
    unsigned long n = delete_duplicated_circles(list, 0);
    order_circles(list, nref, ref);
    *count = n > 32767 ? (short)32767 : (short)n;
    return n == 0 ? 4 : 0;
}

/* What a bisection works with: the spline the candidates are measured
 * against, the radius, the list that receives a centre found and the
 * normal of its circle. */
struct Bisection {
    Spline *spline;
    double r;
    KLST *list;
    K_VECTOR normal;
};

/* Halves [near, far] of a search until a candidate lies within the
 * tolerance of distance r; that centre is appended.  0 when the halvings
 * run out, a distance cannot be had or the centre cannot be stored. */
template <class PointAt>
static int bisect(const Bisection *b, double u_near, double u_far, PointAt point_at)
{
    for (int i = 0; i < MAX_HALVINGS; i++) {
        const double mid = 0.5 * (u_near + u_far);
        K_POINT x;
        double d;
        if (!point_at(mid, &x) || !spline_distance(b->spline, &x, &d)) return 0;
        if (d > b->r + tol())
            u_far = mid;
        else if (d < b->r - tol())
            u_near = mid;
        else
            return append_circle(b->list, &x, b->r, &b->normal);
    }
    return 0;
}

/* Candidate centres on the locus circle, from the start point round one
 * full turn in steps of 5 degrees.  Without a start point the sweep begins
 * on the locus's arbitrary-axis X axis. */
static void sweep_locus_circle(const K_POINT *start, const K_CIRCLE *locus, double r, Spline *spline, KLST *list)
{
    enum { UNKNOWN, ST_NEAR, ST_FAR };
    K_VECTOR X;
    nvector_arbitraryaxis(&locus->normal, &X, NULL);
    const double R = fabs(locus->radius);
    auto point_at = [&](double a, K_POINT *p) {
        K_VECTOR v;
        nvector_rotate(&X, &locus->normal, a, &v);
        *p = offset(&locus->centre, &v, R);
        return 1;
    };
    Bisection b = {spline, r, list, locus->normal};
    double a0 = 0.0;
    K_POINT p;
    if (start) {
        K_VECTOR v;
        if (nvector_PP(&locus->centre, start, &v) == 0) a0 = vector_angle(&X, &v, &locus->normal);
    }
    point_at(a0, &p);
    int state = UNKNOWN;
    double d;
    if (spline_distance(spline, &p, &d)) {
        if (fabs(d - r) <= tol()) {
            append_circle(list, &p, r, &locus->normal);
            return;
        }
        state = d + tol() > r ? ST_FAR : ST_NEAR;
    }
    const double step = PI / 36.0;
    double last = a0;
    for (int k = 1; k <= 72; k++) {
        const double a = a0 + k * step;
        point_at(a, &p);
        if (!spline_distance(spline, &p, &d)) {
            state = UNKNOWN;
        } else if (fabs(d - r) <= tol()) {
            append_circle(list, &p, r, &locus->normal);
            state = UNKNOWN;
        } else if (d > r) {
            if (state == ST_NEAR) bisect(&b, last, a, point_at);
            state = ST_FAR;
        } else {
            if (state == ST_FAR) bisect(&b, a, last, point_at);
            state = ST_NEAR;
        }
        last = a;
    }
}

/* Plane of a spline construction: the spline's own plane. */
static int spline_plane(Spline *s, K_PLANE *pl) { return s->plane(pl) == 1; }

short cir_PBsp(K_POINT *P, Spline *S, K_POINT *pickS, double r, short *count, KLST *list)
{
    *count = 0;
    K_PLANE pl;
    if (!spline_plane(S, &pl) || !in_plane(P, &pl.point, &pl.normal)) return 3;

    /* P on the spline: the two circles through P on either side of it. */
    K_POINT q = *P, foot, s_start, s_end;
    double dist = 0.0, t = 0.0, t0 = 0.0, t1 = 0.0;
    S->get_knot_start_end_intervals(&t0, &t1);
    int on = 0;
    if (S->get_start_end_point(&s_start, &s_end) && (coincident_points(P, &s_start) || coincident_points(P, &s_end))) {
        on = 1;
        t = coincident_points(P, &s_start) ? t0 : t1;
    } else if (S->project_point_onto(&q, &foot, &dist, &t, NULL) == 1 && dist <= tol()) {
        on = 1;
    }
    if (on) {
        K_FRENET_FRAME fr;
        memset(&fr, 0, sizeof fr);
        K_VECTOR n = {0.0, 0.0, 0.0};
        if (S->frenet_frame(t, &fr) == 1) {
            n = fr.normal;
            /* A straight stretch has no principal normal: the in-plane
             * normal of its tangent stands in. */
            if (modulus(&n) == 0.0) naXb(&pl.normal, &fr.tangent, &n);
        }
        if (modulus(&n) == 0.0) return 4;
        K_POINT a = offset(P, &n, r), b = offset(P, &n, -r);
        if (!append_circle(list, &a, r, &pl.normal) || !append_circle(list, &b, r, &pl.normal)) return 4;
        *count = 2;
        return 0;
    }

    /* Else candidate centres lie on the circle (P, r); the sweep starts on
     * the side of the first point where the spline meets (P, 2r). */
    KLST pts;
    if (!KELM_ASSERT(KLST_init(&pts, sizeof(K_POINT), 10))) return 4;
    K_CIRCLE wide = make_circle(P, 2.0 * r, &pl.normal);
    own_intersect(S, &wide, &pts, (K_BOUNDS *)NULL);
    K_CIRCLE locus = make_circle(P, r, &pl.normal);
    K_POINT *first = NULL, start;
    if (KLST_count(&pts) > 0) {
        KLST_compact(&pts);
        KLST_getptr(&pts, 1, &first);
    }
    if (first) {
        K_VECTOR v;
        if (nvector_PP(P, first, &v) == 0)
            start = offset(P, &v, fabs(r));
        else
            first = NULL;
    }
    sweep_locus_circle(first ? &start : NULL, &locus, r, S, list);
    KLST_free(&pts);
    K_LINE ref = spline_ref(S, pickS);
    return spline_finish(list, 1, &ref, count);
}

short cir_CBsp(K_CIRCLE *C, K_POINT *pickC, Spline *S, K_POINT *pickS, double r, short *count, KLST *list)
{
    *count = 0;
    K_PLANE pl;
    if (!spline_plane(S, &pl)) return 3;
    const short o = vector_orientation(&C->normal, &pl.normal);
    if ((o != 1 && o != -1) || !in_plane(&C->centre, &pl.point, &pl.normal)) return 3;

    /* A point where the spline meets the band of the tangent circles' outer
     * edge (|rC| + 2r), else their inner edge (|rC| - 2r), fixes the side
     * the sweeps start on. */
    const double R = fabs(C->radius);
    KLST pts;
    if (!KELM_ASSERT(KLST_init(&pts, sizeof(K_POINT), 10))) return 4;
    K_CIRCLE band = make_circle(&C->centre, R + 2.0 * r, &C->normal);
    own_intersect(S, &band, &pts, (K_BOUNDS *)NULL);
    if (KLST_count(&pts) == 0 && fabs(R - 2.0 * r) >= tol()) {
        band.radius = fabs(R - 2.0 * r);
        own_intersect(S, &band, &pts, (K_BOUNDS *)NULL);
    }
    K_POINT *Q = NULL;
    K_VECTOR towards;
    if (KLST_count(&pts) > 0) {
        KLST_compact(&pts);
        KLST_getptr(&pts, 1, &Q);
        if (Q && nvector_PP(&C->centre, Q, &towards) != 0) Q = NULL;
    }
    for (int s = -1; s <= 1; s += 2) {
        const double lr = fabs(R + s * r);
        if (lr < tol()) continue;
        K_CIRCLE locus = make_circle(&C->centre, lr, &C->normal);
        K_POINT start;
        if (Q) start = offset(&C->centre, &towards, lr);
        sweep_locus_circle(Q ? &start : NULL, &locus, r, S, list);
    }
    KLST_free(&pts);
    K_LINE ref[2] = {make_line(pickC, &C->normal), spline_ref(S, pickS)};
    ref[0].direction = circle_tangent(C, pickC);
    return spline_finish(list, 2, ref, count);
}

/* The marks of a sampled search: the latest far and near sample (their
 * parameters) and which of the two was set first. */
struct Marks {
    int have_near = 0, have_far = 0, near_first = 0;
    double u_near = 0.0, u_far = 0.0;

    void clear() { have_near = have_far = 0; }

    /* Takes the sample at parameter u, the candidate x at distance d from
     * the spline: within the tolerance of r it is a centre and both marks go;
     * else it becomes the far or near mark, and when both are held the
     * interval between them is bisected and the mark set first cleared. */
    template <class PointAt>
    void take(const Bisection *b, double u, const K_POINT *x, double d, PointAt point_at)
    {
        if (fabs(d - b->r) <= tol()) {
            append_circle(b->list, x, b->r, &b->normal);
            clear();
            return;
        }
        if (d > b->r) {
            u_far = u;
            if (!have_near) near_first = 0;
            have_far = 1;
        } else {
            u_near = u;
            if (!have_far) near_first = 1;
            have_near = 1;
        }
        if (have_near && have_far) {
            bisect(b, u_near, u_far, point_at);
            if (near_first) {
                have_near = 0;
                near_first = 0;
            } else {
                have_far = 0;
                near_first = 1;
            }
        }
    }
};

short cir_LBsp(K_LINE *L, K_POINT *pickL, Spline *S, K_POINT *pickS, double r, short *count, KLST *list)
{
    *count = 0;
    K_PLANE pl;
    if (!spline_plane(S, &pl) || !line_in_plane(L, &pl.point, &pl.normal)) return 3;
    K_VECTOR m;
    naXb(&L->direction, &pl.normal, &m);
    double t0 = 0.0, t1 = 0.0;
    const short spans = S->get_knot_start_end_intervals(&t0, &t1);
    const long steps = (spans > 0 ? spans : 1) * LINE_SAMPLES_PER_SPAN;
    Bisection b = {S, r, list, pl.normal};

    /* The two lines parallel to L at distance r, each with its own marks;
     * every frame of the spline serves both. */
    K_LINE moved[2] = {*L, *L};
    moved[0].point = offset(&L->point, &m, -r);
    moved[1].point = offset(&L->point, &m, r);
    Marks marks[2];
    for (long i = 0; i <= steps; i++) {
        const double t = t0 + (t1 - t0) * (double)i / (double)steps;
        K_FRENET_FRAME fr;
        const int framed = S->frenet_frame(t, &fr) == 1 && modulus(&fr.normal) != 0.0;
        for (int k = 0; k < 2; k++) {
            const K_LINE *ml = &moved[k];
            K_POINT X;
            K_LINE normal_line;
            if (framed) normal_line = make_line(&fr.point, &fr.normal);
            if (!framed || intersect_LL(&normal_line, ml, &X) != 1) {
                marks[k].clear();
                continue;
            }
            /* Positions along the moved line, measured from its point. */
            auto point_at = [ml](double u, K_POINT *p) {
                *p = offset(&ml->point, &ml->direction, u);
                return 1;
            };
            K_VECTOR along;
            vector_PP(&ml->point, &X, &along);
            marks[k].take(&b, real_adotb(&along, &ml->direction), &X, real_dist_PP(&X, &fr.point), point_at);
        }
    }
    K_LINE ref[2] = {make_line(pickL, &L->direction), spline_ref(S, pickS)};
    return spline_finish(list, 2, ref, count);
}

short cir_BspBsp(Spline *S1, K_POINT *pick1, Spline *S2, K_POINT *pick2, double r, short *count, KLST *list)
{
    *count = 0;
    K_PLANE pl;
    if (!spline_plane(S1, &pl) || S2->coplaner(&pl) != 1) return 3;
    const short n1 = S1->get_knot_start_end_intervals(NULL, NULL);
    const short n2 = S2->get_knot_start_end_intervals(NULL, NULL);
    Spline a, b;
    for (short i = 1; i <= n1; i++) {
        K_BOUNDS ba;
        S1->interval_BB(i, &ba);
        int have_a = 0;
        for (short j = 1; j <= n2; j++) {
            K_BOUNDS bb;
            S2->interval_BB(j, &bb);
            if (overlap_BB(&ba, &bb) == 0) continue;
            if (!have_a) {
                if (S1->extract(i, &a) != 1) break;
                have_a = 1;
            }
            if (S2->extract(j, &b) != 1) continue;
            double t0 = 0.0, t1 = 0.0;
            a.get_knot_start_end_intervals(&t0, &t1);
            Bisection bis = {&b, r, list, pl.normal};
            for (int s = -1; s <= 1; s += 2) {
                /* The candidate at parameter t of the first piece: the point
                 * at distance r along its principal normal. */
                auto point_at = [&a, s, r](double t, K_POINT *p) {
                    K_FRENET_FRAME fr;
                    if (a.frenet_frame(t, &fr) != 1 || modulus(&fr.normal) == 0.0) return 0;
                    *p = offset(&fr.point, &fr.normal, s * r);
                    return 1;
                };
                Marks marks;
                for (int k = 0; k < PIECE_SAMPLES; k++) {
                    const double t = t0 + (t1 - t0) * (double)k / (double)(PIECE_SAMPLES - 1);
                    K_POINT X;
                    double d;
                    if (!point_at(t, &X) || !spline_distance(&b, &X, &d))
                        marks.clear();
                    else
                        marks.take(&bis, t, &X, d, point_at);
                }
            }
        }
    }
    K_LINE ref[2] = {spline_ref(S1, pick1), spline_ref(S2, pick2)};
    return spline_finish(list, 2, ref, count);
}

/* ------------------------------------------------------------ two picked elements */

/* 1 when the circle touches the segment or arc e exactly once, within its
 * extents; the touching point goes to *at. */
static int touches_once(const K_CIRCLE *c, K_ELEMENT *e, K_POINT *at)
{
    K_ELEMENT ce;
    ce.type = T_CIRCLE;
    ce.circle = *c;
    KLST pts;
    if (!KLST_init(&pts, sizeof(K_POINT), 10)) return 0;
    const short n = geolib_intersect_any(&ce, e, &pts, NULL);
    int ok = 0;
    if (n == 1 && KLST_get(&pts, 1, at)) {
        if (e->type == T_SEGMENT)
            ok = point_in_segment_extents(&e->segm, at) == 1;
        else if (e->type == T_ARC)
            ok = point_in_arc_extents(&e->arc, at) == 1;
    }
    KLST_free(&pts);
    return ok;
}

static int kind_of(short type)
{
    switch (type) {
    case T_POINT: return 0;
    case T_LINE: return 1;
    case T_CIRCLE: return 2;
    case T_SPLINE: return 3;
    default: return -1;
    }
}

short cir_EE(double r, K_ELEMENT *E1, K_POINT *pick1, K_ELEMENT *E2, K_POINT *pick2, short *count, K_ELEMENT *out)
{
    *count = 0;
    if (fabs(r) < tol()) return 13;
    KLST list;
    if (!KELM_ASSERT(KLST_init(&list, sizeof(K_CIRCLE), 10))) return 4;
    K_ELEMENT a(*E1), b(*E2);
    build_compound_type(1, &a, &a);
    build_compound_type(1, &b, &b);
    const int ka = kind_of(a.type), kb = kind_of(b.type);
    short st = 4;
    int spline_case = 0;
    if (ka >= 0 && kb >= 0) {
        switch (ka * 4 + kb) {
        case 0 * 4 + 0: st = cir_PP(&a.point, &b.point, r, count, out); break;
        case 0 * 4 + 1: st = cir_PL(&a.point, &b.line, r, pick2, count, out); break;
        case 1 * 4 + 0: st = cir_PL(&b.point, &a.line, r, pick1, count, out); break;
        case 0 * 4 + 2: st = cir_PC(&a.point, &b.circle, r, pick2, count, out); break;
        case 2 * 4 + 0: st = cir_PC(&b.point, &a.circle, r, pick1, count, out); break;
        case 1 * 4 + 1: st = cir_LL(&a.line, pick1, &b.line, pick2, r, count, out); break;
        case 1 * 4 + 2: st = cir_CL(&b.circle, pick2, &a.line, pick1, r, count, out); break;
        case 2 * 4 + 1: st = cir_CL(&a.circle, pick1, &b.line, pick2, r, count, out); break;
        case 2 * 4 + 2: st = cir_CC(&a.circle, pick1, &b.circle, pick2, r, count, out); break;
        case 0 * 4 + 3: spline_case = 1; st = cir_PBsp(&a.point, &b.spline, pick2, r, count, &list); break;
        case 3 * 4 + 0: spline_case = 1; st = cir_PBsp(&b.point, &a.spline, pick1, r, count, &list); break;
        case 1 * 4 + 3: spline_case = 1; st = cir_LBsp(&a.line, pick1, &b.spline, pick2, r, count, &list); break;
        case 3 * 4 + 1: spline_case = 1; st = cir_LBsp(&b.line, pick2, &a.spline, pick1, r, count, &list); break;
        case 2 * 4 + 3: spline_case = 1; st = cir_CBsp(&a.circle, pick1, &b.spline, pick2, r, count, &list); break;
        case 3 * 4 + 2: spline_case = 1; st = cir_CBsp(&b.circle, pick2, &a.spline, pick1, r, count, &list); break;
        case 3 * 4 + 3: spline_case = 1; st = cir_BspBsp(&a.spline, pick1, &b.spline, pick2, r, count, &list); break;
        default: break;
        }
    }
    if (spline_case) {
        /* out has room for 8: the first 8 of the ordered list. */
        short k = 0;
        for (unsigned long i = 1; i < list.next && k < MAX_RESULTS; i++) {
            K_CIRCLE c;
            if (!KLST_get(&list, i, &c)) continue;
            out[k].type = T_CIRCLE;
            out[k].circle = c;
            k++;
        }
        *count = st == 0 ? k : 0;
    }
    KLST_free(&list);

    /* Picked at their common corner: the fillet, the circle that touches
     * both elements once, at two points within them. */
    if (st == 0 && coincident_points(pick1, pick2) && (E1->type == T_SEGMENT || E1->type == T_ARC) &&
        (E2->type == T_SEGMENT || E2->type == T_ARC)) {
        for (short i = 0; i < *count; i++) {
            K_POINT p1, p2;
            if (touches_once(&out[i].circle, E1, &p1) && touches_once(&out[i].circle, E2, &p2) &&
                !coincident_points(&p1, &p2)) {
                if (i > 0) out[0].circle = out[i].circle;
                out[0].type = T_CIRCLE;
                *count = 1;
                break;
            }
        }
    }
    return st;
}
