/* bspline_conv.cpp: exact cubic splines of the primitive curves (segment,
 * circle, arc, ellipse, elliptical arc), joining two splines end to end and
 * the linear rescaling of a knot vector (inc/bspline.h).
 *
 * The conics come out as the degree-elevated rational quadratic: one piece
 * of four control points per arc of at most a half turn, weights 1, w, w, 1
 * with w = (2 cos(theta / 2) + 1) / 3.  An ellipse is the circle of its
 * major radius squeezed along the minor axis, which keeps the weights and
 * therefore stays exact.
 *
 * Every function builds its result aside and hands it over only when the
 * whole conversion worked: a failure leaves the caller's spline as it was. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "bit_bob.h"
#include "geometry.h"
#include "kmem.h"
#include "matrix.h"
#include "vectors.h"

static const double kPi = KELM_PI;

/* p += s x c. */
static void shift_point(K_POINT *p, const K_POINT *c, double s)
{
    p->x += s * c->x;
    p->y += s * c->y;
    p->z += s * c->z;
}

/* A cubic through four control points; weights 1, w, w, 1 when rational. */
static short cubic_from_points(const K_POINT q[4], short rational, double w, Spline *out)
{
    KLST pts;
    if (!KELM_ASSERT(bsp_list_new(&pts, sizeof(K_POINT), 4))) return 0;
    for (unsigned long i = 0; i < 4; i++) KLST_put(&pts, i + 1, &q[i]);
    BS_PARAMS bp = {3, 0, 1, rational, 0, 0, 0};
    Spline s;
    short r = s.create_spline_by_cpts(&pts, &bp);
    KLST_free(&pts);
    /* Coincident control points were dropped: the piece is too small to
     * carry a cubic of four points. */
    if (!r || bsp_n(&s) != 4) return 0;
    if (rational) {
        double *W = bsp_W(&s);
        if (!W) return 0;
        W[0] = 1.0;
        W[1] = w;
        W[2] = w;
        W[3] = 1.0;
    }
    bsp_exchange(out, &s);
    return 1;
}

short segm_to_spline(K_SEGM *segm, Spline *spline)
{
    if (!segm || !spline) return 0;
    K_VECTOR d;
    double len = 0.0;
    nvector_dist_PP(&segm->start, &segm->end, &d, &len);
    if (len == 0.0) return 0;
    K_POINT q[4];
    q[0] = segm->start;
    q[3] = segm->end;
    q[1] = q[2] = segm->start;
    shift_point(&q[1], (const K_POINT *)&d, 0.333333 * len);
    shift_point(&q[2], (const K_POINT *)&d, 0.666667 * len);
    return cubic_from_points(q, 0, 1.0, spline);
}

short circle_to_spline(K_CIRCLE *circle, Spline *spline)
{
    if (!circle || !spline) return 0;
    K_ARC arc;
    convert_C_A(circle, &arc);
    return arc_to_spline(&arc, spline);
}

short Spline::arc_to_spline(K_ARC *arc)
{
    if (!arc) return 0;
    /* The sweep runs counter-clockwise about the normal whatever the sign
     * of the radius, so the middle point is found with the radius taken
     * absolute. */
    K_ARC a = *arc;
    a.radius = fabs(a.radius);
    const double theta = arc_angle(&a);
    if (theta > kPi + kelmtoll.angular || theta < kelmtoll.angular) return 0;
    K_POINT c = a.centre, M;
    project_point_on_arc(&a, arc_length(&a) / 2.0, &M);
    K_POINT S = a.start, E = a.end;
    shift_point(&S, &c, -1.0);
    shift_point(&E, &c, -1.0);
    shift_point(&M, &c, -1.0);
    const double w = (2.0 * cos(theta / 2.0) + 1.0) / 3.0;
    K_POINT q[4];
    q[0] = S;
    q[3] = E;
    q[1].x = (2.0 * M.x + S.x) / 3.0 / w;
    q[1].y = (2.0 * M.y + S.y) / 3.0 / w;
    q[1].z = (2.0 * M.z + S.z) / 3.0 / w;
    q[2].x = (2.0 * M.x + E.x) / 3.0 / w;
    q[2].y = (2.0 * M.y + E.y) / 3.0 / w;
    q[2].z = (2.0 * M.z + E.z) / 3.0 / w;
    for (int i = 0; i < 4; i++) shift_point(&q[i], &c, 1.0);
    return cubic_from_points(q, 1, w, this);
}

short arc_to_spline(K_ARC *arc, Spline *spline)
{
    if (!arc || !spline) return 0;
    K_ARC a = *arc;
    a.radius = fabs(a.radius);
    const double theta = arc_angle(&a);
    const double at = kelmtoll.angular;
    const short closed = coincident_points(&a.start, &a.end);
    if (theta < at && !closed) {
        K_SEGM s = {a.start, a.end};
        return segm_to_spline(&s, spline);
    }
    if (theta > at && theta <= kPi + at) return spline->arc_to_spline(&a);
    /* More than a half turn, or the full circle: two halves joined. */
    double half = theta <= at ? kPi * a.radius : arc_length(&a) / 2.0;
    K_POINT M;
    project_point_on_arc(&a, half, &M);
    K_ARC first = a, second = a;
    first.end = M;
    second.start = M;
    Spline s1, s2;
    if (!s1.arc_to_spline(&first) || !s2.arc_to_spline(&second)) return 0;
    if (!s1.concatonate(&s2, 0)) return 0;
    bsp_exchange(spline, &s1);
    return 1;
}

short ellipse_to_spline(K_ELLIPSE *ellipse, Spline *spline)
{
    if (!ellipse || !spline) return 0;
    K_ELLIPTICALARC arc;
    convert_E_Ea(ellipse, &arc);
    return ellipticalarc_to_spline(&arc, spline);
}

short ellipticalarc_to_spline(K_ELLIPTICALARC *arc, Spline *spline)
{
    if (!arc || !spline) return 0;
    if (!(fabs(arc->minor_radius) > 0.0) || !(fabs(arc->major_radius) > 0.0)) return 0;
    const double r = arc->major_radius / arc->minor_radius;
    if (!isfinite(r)) return 0;
    K_WORKPLANE wp;
    memset(&wp, 0, sizeof(wp));
    wp.origin = arc->centre;
    wp.x_axis = arc->major_axis;
    wp.y_axis = arc->minor_axis;
    aXb(&wp.x_axis, &wp.y_axis, &wp.z_axis);
    if (real_normalise(&wp.z_axis) != 0 && modulus(&wp.z_axis) == 0.0) return 0;
    K_MATRIX to_plane, to_world;
    mat_WorkPlane_World(&wp, &to_plane, &to_world);
    K_ARC c;
    memset(&c, 0, sizeof(c));
    c.radius = fabs(arc->major_radius);
    c.normal.z = 1.0;
    mat_transform_point(&arc->start, &to_plane, &c.start);
    mat_transform_point(&arc->end, &to_plane, &c.end);
    c.start.y *= r;
    c.end.y *= r;
    c.start.z = c.end.z = 0.0;
    Spline s;
    if (!arc_to_spline(&c, &s)) return 0;
    K_POINT *P = bsp_P(&s);
    for (long i = 0; i < bsp_n(&s); i++) {
        K_POINT q = P[i];
        q.y /= r;
        mat_transform_point(&q, &to_world, &P[i]);
    }
    bsp_exchange(spline, &s);
    return 1;
}

/* ----------------------------------------------------------- concatenation */

/* 1 when both splines hold the same curve description, in the same or in
 * the reverse direction: same order and count, coincident control points,
 * knots within the knot tolerance (the reversed vector for the reverse)
 * and proportional weights. */
short bsp_same_description(const Spline *a, const Spline *b)
{
    if (a->order != b->order || bsp_n(a) != bsp_n(b) || bsp_k(a) != bsp_k(b)) return 0;
    if ((a->flags & BSP_PERIODIC) != (b->flags & BSP_PERIODIC)) return 0;
    const long n = bsp_n(a), k = bsp_k(a);
    const K_POINT *PA = bsp_P(a), *PB = bsp_P(b);
    const double *TA = bsp_T(a), *TB = bsp_T(b), *WA = bsp_W(a), *WB = bsp_W(b);
    const double kt = kelmtoll.knot > 0.0 ? kelmtoll.knot : 1e-12;
    for (int dir = 0; dir < 2; dir++) {
        int ok = 1;
        for (long i = 0; i < n && ok; i++)
            if (!coincident_points(&PA[i], &PB[dir ? n - 1 - i : i])) ok = 0;
        double ta = TA[k - 1] - TA[0], tb = TB[k - 1] - TB[0];
        for (long i = 0; i < k && ok; i++) {
            double ua = ta > 0.0 ? (TA[i] - TA[0]) / ta : 0.0;
            double ub = tb > 0.0 ? (dir ? TB[k - 1] - TB[k - 1 - i] : TB[i] - TB[0]) / tb : 0.0;
            if (fabs(ua - ub) > kt) ok = 0;
        }
        if (ok && (WA || WB)) {
            double wa0 = WA ? WA[0] : 1.0, wb0 = WB ? WB[dir ? n - 1 : 0] : 1.0;
            for (long i = 0; i < n && ok; i++) {
                double wa = WA ? WA[i] : 1.0, wb = WB ? WB[dir ? n - 1 - i : i] : 1.0;
                if (fabs(wa * wb0 - wb * wa0) > kelmtoll.concatenation * fabs(wa0 * wb0) + 1e-15)
                    ok = 0;
            }
        }
        if (ok) return 1;
    }
    return 0;
}

/* 1 when the first and the last `order` knots are equal. */
static short clamped_ends(const Spline *s)
{
    const long p = s->order, k = bsp_k(s);
    const double *t = bsp_T(s);
    for (long i = 1; i < p; i++)
        if (t[i] != t[0] || t[k - 1 - i] != t[k - 1]) return 0;
    return 1;
}

short Spline::concatonate(Spline *other, short mode)
{
    if (!other) return 0;
    if (other == this || bsp_same_description(this, other)) {
        error = BSP_ERR_IDENTICAL;
        return 0;
    }
    /* Periodic storage cannot be joined to anything, itself included; the
     * check comes before any work so that a refusal changes nothing. */
    if ((flags & BSP_PERIODIC) || (other->flags & BSP_PERIODIC)) {
        error = BSP_ERR_PERIODIC_MIX;
        return 0;
    }
    if (!bsp_consistent(this) || !bsp_consistent(other)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    Spline A(*this), B(*other);
    if (!bsp_consistent(&A) || !bsp_consistent(&B)) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    if (A.order != B.order) {
        Spline *low = A.order < B.order ? &A : &B;
        short deg = (short)((A.order > B.order ? A.order : B.order) - 1);
        if (!low->change_degree(deg)) {
            error = BSP_ERR_INCONSISTENT;
            return 0;
        }
    }
    /* The joint needs clamped ends; a piece with open ends is first turned
     * into the clamped spline of the same curve. */
    Spline *pieces[2] = {&A, &B};
    for (Spline *s : pieces) {
        if (clamped_ends(s)) continue;
        short keep = (short)(s->flags & (BSP_KEEP_KNOTS | BSP_CLOSED));
        if (!bsp_clamp(s)) {
            error = BSP_ERR_MEMORY;
            return 0;
        }
        s->flags = (short)(s->flags | keep);
    }
    K_POINT as, ae, bs, be;
    A.get_start_end_point(&as, &ae);
    B.get_start_end_point(&bs, &be);
    if (coincident_points(&ae, &bs)) {
    } else if (coincident_points(&ae, &be)) {
        B.reverse();
    } else if (coincident_points(&as, &bs)) {
        B.reverse();
        bsp_exchange(&A, &B);
    } else if (coincident_points(&as, &be)) {
        bsp_exchange(&A, &B);
    } else {
        error = BSP_ERR_NO_COMMON_END;
        return 0;
    }
    double s = 1.0;
    if (mode != 1) {
        double la = A.length(NULL, NULL), lb = B.length(NULL, NULL);
        /* A length that could not be measured gives no ratio. */
        if (la > 0.0 && lb > 0.0 && isfinite(la) && isfinite(lb)) s = lb / la;
    }
    const long p = A.order, na = bsp_n(&A), nb = bsp_n(&B), ka = bsp_k(&A), kb = bsp_k(&B);
    const double *WA = bsp_W(&A), *WB = bsp_W(&B);
    const double t = kelmtoll.concatenation;
    /* The weights are settled before anything is joined. */
    double scale_a = 1.0, scale_b = 1.0, fill = 1.0;
    if (WA && WB) {
        double w1 = WA[na - 1], w2 = WB[0];
        if (fabs(w1 - w2) > t) {
            if (w2 > t) scale_b = w1 / w2;
            else if (w1 > t) scale_a = w2 / w1;
            else return 0;
        }
    } else if (WA) {
        fill = WA[na - 1];
        if (fill < t) return 0;
    } else if (WB) {
        fill = WB[0];
        if (fill < t) return 0;
    }
    const long n = na + nb - 1, k = ka - 1 + kb - p;
    K_POINT *Q = (K_POINT *)BSP_CALLOC(n, sizeof(K_POINT), "joined points");
    double *T = (double *)BSP_CALLOC(k, sizeof(double), "joined knots");
    double *W = (WA || WB) ? (double *)BSP_CALLOC(n, sizeof(double), "joined weights") : NULL;
    short ok = Q && T && (!(WA || WB) || W);
    if (ok) {
        memcpy(Q, bsp_P(&A), (size_t)na * sizeof(K_POINT));
        memcpy(Q + na, bsp_P(&B) + 1, (size_t)(nb - 1) * sizeof(K_POINT));
        const double *TA = bsp_T(&A), *TB = bsp_T(&B);
        memcpy(T, TA, (size_t)(ka - 1) * sizeof(double));
        const double u = TA[ka - 1], v = TB[0];
        for (long i = p + 1; i <= kb; i++) T[ka - 1 + i - (p + 1)] = (TB[i - 1] - v) * s + u;
        if (W) {
            for (long i = 0; i < na; i++) W[i] = WA ? WA[i] * scale_a : fill;
            for (long i = 1; i < nb; i++) W[na + i - 1] = WB ? WB[i] * scale_b : fill;
        }
        Spline R;
        R.order = (short)p;
        R.flags = (short)((A.flags & ~(BSP_UNIFORM | BSP_OPEN_END)) | (B.flags & BSP_OPEN_END) |
                          (W ? BSP_RATIONAL : 0));
        ok = bsp_list_from(&R.cpts, sizeof(K_POINT), Q, n) &&
             bsp_list_from(&R.knots, sizeof(double), T, k) &&
             (!W || bsp_list_from(&R.weights, sizeof(double), W, n));
        if (!ok) {
            error = BSP_ERR_MEMORY;
        } else if (!R.validate(1)) {
            error = R.error;
            ok = 0;
        } else {
            bsp_exchange(this, &R);
        }
    } else {
        error = BSP_ERR_MEMORY;
    }
    if (Q) K_FREE(Q, "joined points");
    if (T) K_FREE(T, "joined knots");
    if (W) K_FREE(W, "joined weights");
    return ok;
}

/* ---------------------------------------------------------- knot rescaling */

short Spline::knot_reparam(double *length)
{
    double L = length ? *length : 1.0;
    const double tol = kelmtoll.knot;
    if (!(L >= tol) || !(L > 0.0)) return 0;
    long k = bsp_k(this);
    if (k < 2) return 0;
    double *t = bsp_T(this);
    double first = t[0], D = t[k - 1] - t[0];
    if (!(D >= tol) || !(D > 0.0)) return 0;
    for (long i = 0; i < k; i++) t[i] = (t[i] - first) / D * L;
    /* The end values exactly, whatever the rounding of the quotient. */
    t[k - 1] = L;
    return 1;
}
