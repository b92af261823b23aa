/* bspline.cpp: the core of the Spline class (inc/bspline.h): lifecycle and
 * deep copies, creation from control points, validation and repair of the
 * knot vector, the two transforms, start and end points, characteristic
 * points, plane and coplanarity, the control-point box and the
 * position-continuous knots.  Evaluation is bspline_eval.cpp's, knot work
 * bspline_knots.cpp's, chords, lengths and the nearest point
 * bspline_chords.cpp's. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "bit_bob.h"
#include "geometry.h"
#include "kmem.h"
#include "matrix.h"
#include "vectors.h"

/* ------------------------------------------------------------- lifecycle */

Spline::Spline() : GeoObject(), flags(0), order(0), error(0)
{
    // A next of 0 marks a list that owns no storage. The destructor and the assignment test next
    // before calling KLST_free, so the lists must be zeroed before anything can fail or return.
    memset(&cpts, 0, sizeof(cpts));
    memset(&weights, 0, sizeof(weights));
    memset(&knots, 0, sizeof(knots));
}

Spline::Spline(const Spline &src) : GeoObject(), flags(src.flags), order(src.order), error(src.error)
{
    // A source lacking control points or knots gives a copy with empty lists but the source's
    // order, flags and error. The same happens when a list cannot be allocated: the copy stops
    // there and reports nothing. Callers that depend on a full copy compare the list counts
    // afterwards, as identical, equalise and convert_E_Bsp do.
    memset(&cpts, 0, sizeof(cpts));
    memset(&weights, 0, sizeof(weights));
    memset(&knots, 0, sizeof(knots));
    if (!src.cpts.next || !src.knots.next) return;
    if (!bsp_list_from(&cpts, sizeof(K_POINT), src.cpts.data, bsp_count(&src.cpts))) return;
    if (!bsp_list_from(&knots, sizeof(double), src.knots.data, bsp_count(&src.knots))) return;
    if (src.weights.next)
        bsp_list_from(&weights, sizeof(double), src.weights.data, bsp_count(&src.weights));
}

Spline::~Spline()
{
    if (cpts.next) KLST_free(&cpts);
    if (weights.next) KLST_free(&weights);
    if (knots.next) KLST_free(&knots);
    memset(&cpts, 0, sizeof(cpts));
    memset(&weights, 0, sizeof(weights));
    memset(&knots, 0, sizeof(knots));
}

Spline &Spline::operator=(const Spline &src)
{
    if (this == &src) return *this;
    // The copies are built in local lists while this spline still holds its own, and are moved in
    // afterwards. The locals start zeroed so that a list the source lacks arrives as an empty one.
    KLST nc, nw, nk;
    memset(&nc, 0, sizeof(nc));
    memset(&nw, 0, sizeof(nw));
    memset(&nk, 0, sizeof(nk));
    // Stays 1 when the source has no lists, so assigning an empty spline counts as success.
    int ok = 1;
    if (src.cpts.next) ok = bsp_list_from(&nc, sizeof(K_POINT), src.cpts.data, bsp_count(&src.cpts));
    if (ok && src.knots.next)
        ok = bsp_list_from(&nk, sizeof(double), src.knots.data, bsp_count(&src.knots));
    if (ok && src.weights.next && bsp_count(&src.weights) > 0)
        ok = bsp_list_from(&nw, sizeof(double), src.weights.data, bsp_count(&src.weights));
    /* The old curve never survives an assignment: a failed copy leaves an
     * empty spline rather than stale data. */
    bsp_list_move(&cpts, &nc);
    bsp_list_move(&knots, &nk);
    bsp_list_move(&weights, &nw);
    order = src.order;
    flags = src.flags;
    error = src.error;
    // A failure may leave some lists filled and others empty, for example control points without
    // knots. Dropping the three together keeps the spline from being half copied; order and flags
    // are still those of the source.
    if (!ok) {
        if (cpts.next) KLST_free(&cpts);
        if (knots.next) KLST_free(&knots);
        if (weights.next) KLST_free(&weights);
        memset(&cpts, 0, sizeof(cpts));
        memset(&weights, 0, sizeof(weights));
        memset(&knots, 0, sizeof(knots));
        error = BSP_ERR_MEMORY;
    }
    return *this;
}

/* ---------------------------------------------------- creation, validation */

short Spline::create_spline_by_cpts(KLST *points, BS_PARAMS *params)
{
    error = 0;
    if (!points || !params) {
        error = BSP_ERR_TOO_FEW_POINTS;
        return 0;
    }
    if (params->degree < 1 || params->degree + 1 > BSP_MAX_ORDER) {
        error = BSP_ERR_PARAMETER;
        return 0;
    }
    // The caller's list is edited here: duplicated points are removed from it, and below also a
    // closing point. These changes remain even when the creation is refused afterwards.
    long m = points->next ? (long)delete_duplicated_points(points, 1) : 0;
    /* A closed polygon handed in for a periodic spline ends on its first
     * point; periodic storage repeats the start itself. */
    if (params->periodic && m > 1) {
        K_POINT *f = NULL, *l = NULL;
        KLST_compact(points);
        if (KLST_getptr(points, 1, &f) && KLST_getptr(points, (unsigned long)m, &l) &&
            coincident_points(f, l)) {
            KLST_delete(points, (unsigned long)m);
            KLST_compact(points);
            m--;
        }
    }
    // A periodic cubic needs 3 points and a non-periodic one 4. The separate test against 2
    // matters for a periodic spline of degree 1, whose need would be just 1.
    long need = params->periodic ? params->degree : params->degree + 1;
    if (m < need || m < 2) {
        error = BSP_ERR_TOO_FEW_POINTS;
        return 0;
    }
    // The new curve is built on a working spline, so a failure leaves this one unchanged apart
    // from its error. After the exchange the destructor of s releases what s then holds.
    Spline s;
    s.order = (short)(params->degree + 1);
    s.flags = (short)((params->periodic ? BSP_PERIODIC : 0) | (params->uniform ? BSP_UNIFORM : 0) |
                      (params->rational ? BSP_RATIONAL : 0));
    if (!s.initialise_klsts(points) || !s.compute_knots()) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    s.error = 0;
    bsp_exchange(this, &s);
    return 1;
}

short Spline::validate(short repair)
{
    // Even with repair 0 this may alter the spline: validate_knots snaps nearly equal knots
    // together, and normalise runs once the checks have passed.
    error = 0;
    long n = bsp_n(this), k = bsp_k(this);
    // A spline has as many knots as control points plus order: a cubic (order 4) with 4 control
    // points needs 8. The tests below index the knots on that basis.
    if (order < 2 || order > BSP_MAX_ORDER || k != n + order || !knots.data || !cpts.data) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if ((flags & BSP_RATIONAL) && bsp_count(&weights) != n) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    /* Positions order .. n + 1 hold no span at all when n < order. */
    const double *t = bsp_T(this);
    double d = n < order ? 0.0 : t[n] - t[order - 1];
    // The negated comparison also refuses a NaN range, which a plain d <= 0.0 would let through.
    if (!(d > 0.0) || d < kelmtoll.knot) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    const K_POINT *P = bsp_P(this);
    // Length of the control polygon. A spline whose polygon is not longer than 100 linear
    // tolerances is refused as collapsed, however sound its knots are.
    double poly = 0.0;
    for (long i = 1; i < n; i++) poly += real_dist_PP(&P[i - 1], &P[i]);
    if (!(poly > 100.0 * kelmtoll.linear)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if (!validate_knots(repair)) return 0;
    normalise();
    return 1;
}

short Spline::validate_knots(short repair)
{
    long n = bsp_n(this), k = bsp_k(this);
    const long p = order;
    if (k != n + p || p < 2 || p > BSP_MAX_ORDER || k < 2 || !knots.data) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    const double tol = kelmtoll.knot;
    double *t = bsp_T(this);
    // run counts the zero steps that end at knot i, so a knot value has occurred run + 1 times. An
    // end is clamped when its order knots are equal. With order 4 and knots 0 0 0 0 1 1 1 1, run
    // is 3 at i = 4, which clears start_open, falls to 0 at i = 5 and is 3 again at i = 8, which
    // clears end_open.
    long run = 0;
    int start_open = 1, end_open = 1;
    for (long i = 2; i <= k; i++) {
        double d = t[i - 1] - t[i - 2];
        // Steps back within the tolerance are tolerated and snapped below; a larger one is
        // refused. Knots snapped before the refusal stay snapped.
        if (d < -tol) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
        /* Snapped to the stored predecessor, so equal runs are exact. */
        if (fabs(d) < tol) {
            d = 0.0;
            t[i - 1] = t[i - 2];
        }
        if (d == 0.0) run++;
        else run = 0;
        if (i == p && run == p - 1) start_open = 0;
        if (i == k && run == p - 1) end_open = 0;
        // More than order equal knots are refused once the run reaches past the start and before
        // the last knot. With order 4, a fifth equal knot at i = 5 gives run 4 and fails.
        if (run >= p && p < i && i < k) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
    }
    // Periodic splines and splines with an unclamped end are to be clamped, unless BSP_EXTRACTED
    // or BSP_KEEP_KNOTS exempts them. Exempt splines keep their open ends and pass.
    int needed = ((flags & BSP_PERIODIC) || start_open || end_open) &&
                 !(flags & (BSP_EXTRACTED | BSP_KEEP_KNOTS));
    if (needed) {
        if (!repair) {
            error = BSP_ERR_KNOTS;
            return 0;
        }
        if (!bsp_clamp(this)) {
            error = BSP_ERR_MEMORY;
            return 0;
        }
        return 1;
    }
    // Reached by a periodic spline only when one of the two exempting flags is set, since needed
    // covers the others. Its knots then have to repeat periodically instead of being clamped.
    if (flags & BSP_PERIODIC) return validate_periodic_knots(repair);
    return 1;
}

short Spline::validate_periodic_knots(short repair)
{
    error = 0;
    if (!(flags & BSP_PERIODIC)) {
        error = BSP_ERR_NOT_PERIODIC;
        return 0;
    }
    const long p = order, k = bsp_k(this);
    const double tol = kelmtoll.knot;
    const double *t = bsp_T(this);
    // At least 2 * order knots keep the indices of both loops inside the list.
    if (p < 2 || k < 2 * p || !t) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    int ok = 1;
    // The order - 1 spacings before the start of the parameter range must equal those just before
    // its end. With order 4 and 11 knots the first pair compared is t[1] - t[0] and t[5] - t[4].
    for (long j = 1; j <= p - 1 && ok; j++) {
        double a = t[j] - t[j - 1];
        double b = t[k - 2 * p + 1 + j] - t[k - 2 * p + j];
        if (fabs(a - b) > tol) ok = 0;
    }
    // Likewise the spacings after the end of the range must equal those just after its start: in
    // the same example t[8] - t[7] against t[4] - t[3]. Evenly spaced knots pass both loops.
    for (long j = 1; j <= p - 1 && ok; j++) {
        double a = t[k - p + j] - t[k - p + j - 1];
        double b = t[p + j - 1] - t[p + j - 2];
        if (fabs(a - b) > tol) ok = 0;
    }
    if (ok) return 1;
    if (!repair) {
        error = BSP_ERR_KNOTS;
        return 0;
    }
    periodic_knots(order, &knots, NULL);
    return 1;
}

/* ---------------------------------------------------------- transforms */

short Spline::mat_transform(K_MATRIX *m)
{
    // Moves the control points alone; knots and weights stay, so an affine map carries the curve
    // along with its parametrisation.
    long n = bsp_n(this);
    K_POINT *P = bsp_P(this);
    for (long i = 0; i < n; i++) {
        K_POINT q;
        mat_transform_point(&P[i], m, &q);
        P[i] = q;
    }
    return 1;
}

short Spline::matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out)
{
    // MATST_MODEL_TO_WORLD changes the control points in place. MATST_COPY leaves that to
    // segmentise, which gets the callback, and other modes are refused with an error.
    error = 0;
    if (mode == MATST_MODEL_TO_WORLD) {
        /* A stack without matrices has nothing to map by: the spline stays. */
        if (ms == NULL || ms->matrices == NULL) {
            error = BSP_ERR_MEMORY;
            return 0;
        }
        long n = bsp_n(this);
        K_POINT *P = bsp_P(this);
        for (long i = 0; i < n; i++) {
            K_POINT q;
            matst_transform_point(ms, MATST_MODEL_TO_WORLD, &P[i], &q);
            P[i] = q;
        }
        return 1;
    }
    if (mode == MATST_COPY) return segmentise(0.0, 0.0, 0.0, K_NO_VALUE, K_NO_VALUE, NULL, out);
    error = BSP_ERR_TRANSFORM_MODE;
    return 0;
}

/* ------------------------------------------------------------- queries */

void Spline::get_bsp_param(BS_PARAMS *p) const
{
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    p->degree = (short)(order - 1);
    p->periodic = (flags & BSP_PERIODIC) ? 1 : 0;
    p->uniform = (flags & BSP_UNIFORM) ? 1 : 0;
    p->rational = (flags & BSP_RATIONAL) ? 1 : 0;
    // Without the periodic flag, closedness is judged by the first and last control points, not by
    // evaluating the curve.
    if (p->periodic) p->closed = 1;
    else p->closed = (n > 0 && coincident_points(&P[0], &P[n - 1])) ? 1 : 0;
    p->open_start = (flags & BSP_OPEN_START) ? 1 : 0;
    p->open_end = (flags & BSP_OPEN_END) ? 1 : 0;
}

short Spline::get_start_end_point(K_POINT *start, K_POINT *end)
{
    // The result tells whether there are two separate ends, not success. It is 0 for a periodic
    // spline, where both outputs get the same point, and also 0 without control points, where the
    // outputs are not written. The error is reset here, so a caller that needs the old one must
    // save it, as identical does.
    error = 0;
    long n = bsp_n(this), k = bsp_k(this);
    const K_POINT *P = bsp_P(this);
    if (n < 1 || !P) return 0;
    // A clamped curve starts and ends on its outer control points. Periodic or open ends are
    // evaluated at the limits of the parameter range instead, and keep these values when the
    // spline is inconsistent.
    K_POINT s = P[0], e = P[n - 1];
    const double *t = bsp_T(this);
    if ((flags & (BSP_PERIODIC | BSP_OPEN_START)) && bsp_consistent(this))
        bsp_eval(this, t[order - 1], &s, NULL, NULL);
    if (flags & BSP_PERIODIC) {
        if (start) *start = s;
        if (end) *end = s;
        return 0;
    }
    if ((flags & BSP_OPEN_END) && bsp_consistent(this)) bsp_eval(this, t[k - order], &e, NULL, NULL);
    if (start) *start = s;
    if (end) *end = e;
    return 1;
}

short Spline::get_points(List<K_POINT> *out)
{
    error = 0;
    long n = bsp_n(this);
    if (n < 1) return 0;
    // The list is refilled from its beginning in curve order: start point, points at the knots
    // found by knot_discontinuities, end point. A periodic spline gets its start point once,
    // because two is then 0.
    out->rewind();
    K_POINT s, e;
    short two = get_start_end_point(&s, &e);
    short count = 0;
    if (out->append(s)) count++;
    List<K_KNOT_DISCONTINUITY> list;
    // Mode 2 takes smooth knots of full multiplicity as well as corners.
    short m = knot_discontinuities(2, &list);
    for (short i = 1; i <= m; i++) {
        K_KNOT_DISCONTINUITY d;
        if (list.get((unsigned long)i, &d) && out->append(d.point)) count++;
    }
    if (two && out->append(e)) count++;
    error = 0;
    return count;
}

short Spline::coplaner(K_PLANE *pl) const
{
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    // Points of the curve are weighted averages of the control points, so control points in the
    // plane put the whole curve there. A spline without control points answers 1.
    for (long i = 0; i < n; i++)
        if (!coplaner_PPl(&P[i], pl)) return 0;
    return 1;
}

short Spline::coplaner(K_WORKPLANE *wp) const
{
    K_PLANE pl;
    pl.point = wp->origin;
    pl.normal = wp->z_axis;
    return coplaner(&pl);
}

short Spline::plane(K_PLANE *out) const
{
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    if (n < 3 || !P) return 0;
    const K_POINT &A = P[0];
    K_VECTOR ab, bc;
    /* B: a control point apart from A, looked for from the middle down,
     * then up; C: one off the line AB, looked for from the end.  Every
     * control point is looked at, so a plane shows through any of them. */
    long jb = 0;
    // With 7 control points the search for B visits 4, 3, 2 and then 5, 6, 7.
    long mid = (n + 1) / 2;
    if (mid < 2) mid = 2;
    for (long j = mid; j >= 2 && !jb; j--)
        if (!coincident_points(&A, &P[j - 1]) && nvector_PP(&A, &P[j - 1], &ab) == 0) jb = j;
    for (long j = mid + 1; j <= n && !jb; j++)
        if (!coincident_points(&A, &P[j - 1]) && nvector_PP(&A, &P[j - 1], &ab) == 0) jb = j;
    if (!jb) return 0;
    const K_POINT &B = P[jb - 1];
    long jc = 0;
    for (long j = n; j >= 1 && !jc; j--) {
        if (coincident_points(&B, &P[j - 1]) || nvector_PP(&B, &P[j - 1], &bc) != 0) continue;
        short o = vector_orientation(&ab, &bc);
        // Orientations 1 and -1 mean parallel and opposite directions, so such a point lies on the
        // line AB and fixes no plane.
        if (o != 1 && o != -1) jc = j;
    }
    if (!jc) return 0;
    K_PLANE pl;
    if (plane_PPP(&A, &B, &P[jc - 1], &pl) != 0) return 0;
    // Three points merely propose the plane; the remaining control points have to confirm it. The
    // output is written only then, and may be null.
    short r = coplaner(&pl);
    if (r && out) *out = pl;
    return r;
}

void Spline::bbox(K_BOUNDS *box) const
{
    long n = bsp_n(this);
    const K_POINT *P = bsp_P(this);
    // Fewer than two control points give a box of zeros. Otherwise the box encloses the control
    // points, so it can be larger than the curve itself.
    memset(box, 0, sizeof(*box));
    if (n < 2 || !P) return;
    box->min = box->max = P[0];
    for (long i = 1; i < n; i++) {
        if (P[i].x < box->min.x) box->min.x = P[i].x;
        if (P[i].y < box->min.y) box->min.y = P[i].y;
        if (P[i].z < box->min.z) box->min.z = P[i].z;
        if (P[i].x > box->max.x) box->max.x = P[i].x;
        if (P[i].y > box->max.y) box->max.y = P[i].y;
        if (P[i].z > box->max.z) box->max.z = P[i].z;
    }
}

short Spline::project_point_on(double, K_POINT *, double *) { return 0; }

/* ------------------------------------------------ position-continuous knots */

/* 1 when the unit tangents just before and just after knot value k differ. */
static short knot_is_corner(Spline *s, double k)
{
    double lo, hi;
    double eps = kelmtoll.knot;
    // Without a positive knot tolerance the probes would fall on the knot itself; a billionth of
    // the range is used instead, 1e-8 for a range of 10.
    if (!(eps > 0.0) && bsp_range(s, &lo, &hi)) eps = 1e-9 * (hi - lo);
    K_FRENET_FRAME a, b;
    // The probing is internal, so an error it raises must not replace the one the spline already
    // carries.
    short saved = s->error;
    short ok = s->frenet_frame(k - eps, &a) && s->frenet_frame(k + eps, &b);
    s->error = saved;
    // When either tangent cannot be had, the knot is taken as smooth. Opposite tangents,
    // orientation -1, count as a corner.
    if (!ok) return 0;
    return vector_orientation(&a.tangent, &b.tangent) == 1 ? 0 : 1;
}

short Spline::knot_discontinuities(short mode, List<K_KNOT_DISCONTINUITY> *list)
{
    if (list) list->rewind();
    const long p = order, k = bsp_k(this);
    if (!bsp_consistent(this)) return 0;
    const double *t = bsp_T(this);
    const K_POINT *P = bsp_P(this);
    const double tol = kelmtoll.knot;
    double prev = t[p - 1];
    long c = 0;
    short count = 0;
    // Walks the knots strictly between the two end groups, with c counting repeats of the current
    // value. For order 4 and knots 0 0 0 0 1 1 1 2 2 2 2, j runs from 5 to 7: c is 0, 1, then 2,
    // and c + 2 == 4 reports knot 1 with point P[3]. At order 2 c stays 0, so a single occurrence
    // is enough.
    for (long j = p + 1; j <= k - p; j++) {
        double kv = t[j - 1];
        double d = fabs(kv - prev);
        if (!(d == 0.0 || d < tol) && p != 2) {
            c = 0;
            prev = kv;
            continue;
        }
        if (p > 2) c++;
        /* The value occurs for the degree-th time; further occurrences of
         * the same value do not count it again. */
        if (c + 2 == p) {
            short corner = knot_is_corner(this, kv);
            if (p > 2) c = p;   /* past the count until the value changes */
            // Mode 2 reports smooth knots too, other modes corners only. The list may be null when
            // just the count is wanted.
            if (mode == 2 || corner) {
                count++;
                if (list) {
                    K_KNOT_DISCONTINUITY e;
                    e.corner = corner;
                    e.knot = kv;
                    e.point = P[j - p];
                    list->append(e);
                }
            }
        }
    }
    return count;
}

/* ------------------------------------------------------ plane projection */

short Spline::project_onto_plane(K_PLANE *pl)
{
    long n = bsp_n(this);
    K_POINT *P = bsp_P(this);
    if (n < 1 || !P) return 0;
    K_POINT p0;
    // The first projected point is the origin for the distances below. They show whether the
    // projections spread over the plane or fall on one line, in which case the spline is replaced
    // by a straight one.
    project_point_onto_plane(&P[0], pl, &p0);
    K_VECTOR ref = {0, 0, 0};
    int have_ref = 0, general = 0;
    double fwd = 0.0, back = 0.0;
    for (long i = 1; i < n && !general; i++) {
        K_POINT q;
        K_VECTOR dir;
        double dist;
        project_point_onto_plane(&P[i], pl, &q);
        // A point projected onto the origin has no direction and says nothing about the line.
        if (coincident_points(&q, &p0)) continue;
        nvector_dist_PP(&p0, &q, &dir, &dist);
        if (!have_ref) {
            ref = dir;
            fwd = dist;
            have_ref = 1;
            continue;
        }
        short o = vector_orientation(&ref, &dir);
        // fwd and back hold the farthest reach on either side of p0. The first direction off the
        // line ends the search.
        if (o == 1) { if (dist > fwd) fwd = dist; }
        else if (o == -1) { if (dist > back) back = dist; }
        else general = 1;
    }
    if (general) {
        // The curve stays a genuine one in the plane, so just the control points move; order,
        // knots and weights are kept.
        for (long i = 0; i < n; i++) {
            K_POINT q;
            project_point_onto_plane(&P[i], pl, &q);
            P[i] = q;
        }
        return 1;
    }
    // A projection shorter than 10 linear tolerances is refused with the spline unchanged, as when
    // the curve stands upright on the plane.
    if (fwd + back < 10.0 * kelmtoll.linear) return 0;
    /* A line: the straight cubic over the extent of the projections, in
     * the direction from the first control point's projection onwards. */
    KLST pts;
    if (!bsp_list_new(&pts, sizeof(K_POINT), 4)) return 0;
    K_POINT a, b;
    // With p0 at x = 0, ref along x, fwd 4 and back 2, the line runs from -2 to 4 and its control
    // points are -2, 0, 2 and 4.
    a.x = p0.x - back * ref.x; a.y = p0.y - back * ref.y; a.z = p0.z - back * ref.z;
    b.x = p0.x + fwd * ref.x; b.y = p0.y + fwd * ref.y; b.z = p0.z + fwd * ref.z;
    for (int i = 0; i < 4; i++) {
        double f = i / 3.0;
        K_POINT q;
        q.x = a.x + f * (b.x - a.x);
        q.y = a.y + f * (b.y - a.y);
        q.z = a.z + f * (b.z - a.z);
        KLST_put(&pts, (unsigned long)i + 1, &q);
    }
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    Spline line;
    short r = line.create_spline_by_cpts(&pts, &bp);
    // Released before the result is tested, so both outcomes free the list. The spline is
    // exchanged only after success; its former knots and weights are then gone.
    KLST_free(&pts);
    if (!r) return 0;
    bsp_exchange(this, &line);
    return 1;
}
