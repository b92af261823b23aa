/* bspline_rebuild.cpp: rebuilding a spline as cubic interpolation through
 * sampled points (inc/bspline.h): the equal arc-length parameterisation
 * (reparamaterise, reparam_from_klst) and the standard form, a
 * non-rational clamped cubic whose only position-continuous knots are
 * corners (convert_to_standard_form).
 *
 * Both cut the curve at its position-continuous knots, sample each piece,
 * interpolate the samples and join the pieces again.  Everything is built
 * on copies: the spline is replaced only when every piece was rebuilt and
 * joined, so a failure leaves it as it was. */
#include <math.h>
#include "bspline_int.h"
#include "geometry.h"
#include "kmem.h"
#include "vectors.h"

namespace {

/* A KLST of K_POINT, freed with its owner. */
struct PointList {
    KLST l;
    PointList() : l() {}
    ~PointList() { if (l.next) KLST_free(&l); }
    short make(unsigned long cap) { return bsp_list_new(&l, sizeof(K_POINT), cap); }
    long count() const { return bsp_count(&l); }
    K_POINT *at(long i) const { return (K_POINT *)l.data + i; } /* 0-based */
    short append(const K_POINT *p) { return KLST_put(&l, l.next, p) ? 1 : 0; }
    void rewind() { if (l.next) KLST_rewind(&l); }
};

/* The cubic interpolation parameters every rebuild uses. */
BS_PARAMS cubic_params(short uniform)
{
    BS_PARAMS bp = {3, 0, uniform, 0, 0, 0, 0};
    return bp;
}

/* Joins rebuilt pieces in order.  Each piece's parameter span is scaled
 * by the ratio of its length to the length joined so far, as a join that
 * measures both curves would do; the running length is kept here so that
 * every piece is measured once and the cost stays linear in the number of
 * pieces. */
struct PieceJoin {
    Spline result;
    short have;
    double length; /* of the pieces joined so far; -1 not yet measured */
    PieceJoin() : have(0), length(0.0) {}
    short add(Spline *piece)
    {
        if (!have) {
            /* Measured only when a second piece comes. */
            bsp_exchange(&result, piece);
            have = 1;
            length = -1.0;
            return 1;
        }
        if (length < 0.0) length = result.length(NULL, NULL);
        double lb = piece->length(NULL, NULL);
        double lo = 0.0, hi = 0.0;
        short ok = 0;
        if (lb > 0.0 && length > 0.0 && piece->get_knot_start_end_intervals(&lo, &hi)) {
            double span = (hi - lo) * lb / length;
            if (piece->knot_reparam(&span)) ok = result.concatonate(piece, 1) ? 1 : 0;
            else ok = result.concatonate(piece, 0) ? 1 : 0;
        } else {
            ok = result.concatonate(piece, 0) ? 1 : 0;
        }
        length += lb;
        return ok;
    }
};

/* Appends the positions of src (K_POINT) to dst. */
short append_klst_points(const KLST *src, PointList *dst)
{
    long n = bsp_count(src);
    const K_POINT *p = (const K_POINT *)src->data;
    for (long i = 0; i < n; i++)
        if (!dst->append(&p[i])) return 0;
    return 1;
}

/* The four samples of a piece whose control polygon runs straight from its
 * start to its end without turning back: start, the quarter and
 * three-quarter points of the chord, end.  0 when the polygon is not
 * straight. */
short straight_piece_samples(Spline *piece, PointList *out)
{
    long n = bsp_n(piece);
    if (n < 2) return 0;
    const K_POINT *P = bsp_P(piece);
    K_POINT s = P[0], e = P[n - 1];
    K_VECTOR d;
    double len = 0.0;
    nvector_dist_PP(&s, &e, &d, &len);
    if (len <= 0.0) return 0;
    K_POINT from = s;
    for (long i = 1; i < n; i++) {
        K_VECTOR leg;
        double l = 0.0;
        nvector_dist_PP(&from, &P[i], &leg, &l);
        if (vector_orientation(&leg, &d) != 1) return 0;
        from = P[i];
    }
    out->rewind();
    const double f[4] = {0.0, 0.25, 0.75, 1.0};
    for (int i = 0; i < 4; i++) {
        K_POINT q = {s.x + f[i] * (e.x - s.x), s.y + f[i] * (e.y - s.y), s.z + f[i] * (e.z - s.z)};
        if (i == 3) q = e;
        if (!out->append(&q)) return 0;
    }
    return 1;
}

/* Seven samples of a piece: its ends and the points at 5, 25, 50, 75 and
 * 95 per cent of its parameter range. */
short sample_piece(Spline *piece, PointList *out)
{
    double lo = 0.0, hi = 1.0;
    if (!piece->get_knot_start_end_intervals(&lo, &hi)) return 0;
    K_POINT s, e;
    piece->get_start_end_point(&s, &e);
    out->rewind();
    if (!out->append(&s)) return 0;
    const double f[5] = {0.05, 0.25, 0.5, 0.75, 0.95};
    for (int i = 0; i < 5; i++) {
        K_POINT q;
        if (!piece->point_derivatives(lo + f[i] * (hi - lo), &q, NULL, NULL)) return 0;
        if (!out->append(&q)) return 0;
    }
    return out->append(&e);
}

/* run = the samples from the first one on `a` at or after *from up to and
 * including the next one on `b`; *from is left on that last sample, where
 * the next run starts.  0 when either is not found. */
short points_between(const PointList &all, PointList *run, const K_POINT *a, const K_POINT *b,
                     long *from)
{
    run->rewind();
    long n = all.count(), i = *from;
    while (i < n && !coincident_points(a, all.at(i))) i++;
    if (i >= n) return 0;
    if (!run->append(all.at(i))) return 0;
    for (i++; i < n; i++) {
        if (!run->append(all.at(i))) return 0;
        if (coincident_points(b, all.at(i))) {
            *from = i;
            return 1;
        }
    }
    return 0;
}

} // namespace

/* ------------------------------------------------ equal arc-length rebuild */

short Spline::reparam_from_klst(KLST *points, double step)
{
    if (!points || !(step > 0.0)) return 0;
    long n = bsp_count(points);
    if (n < 1) return 0;
    K_POINT *A = (K_POINT *)BSP_CALLOC(n, sizeof(K_POINT), "resampling points");
    if (!A) return 0;
    for (long i = 0; i < n; i++) A[i] = ((K_POINT *)points->data)[i];
    KLST_rewind(points);

    const double e = 100.0 * kelmtoll.linear;
    short ok = KLST_put(points, 1, &A[0]) ? 1 : 0;
    K_POINT cur = A[0];
    long j = 0; /* 0-based index of the vertex the walk stands at */
    while (ok && j < n - 1) {
        double acc = 0.0;
        long i = j + 1;
        for (; i < n; i++) {
            acc += real_dist_PP(&A[i], &cur);
            if (acc < step) {
                cur = A[i];
                continue;
            }
            double rem = acc - step;
            while (ok && rem > -e) {
                K_VECTOR dir;
                double len = 0.0;
                nvector_dist_PP(&cur, &A[i], &dir, &len);
                K_POINT q;
                if (fabs(rem) > e) {
                    q.x = cur.x + (len - rem) * dir.x;
                    q.y = cur.y + (len - rem) * dir.y;
                    q.z = cur.z + (len - rem) * dir.z;
                    if (len > step) {
                        K_POINT foot;
                        if (!project_point_onto(&q, &foot, NULL, NULL, NULL)) {
                            ok = 0;
                            break;
                        }
                        q = foot;
                    }
                } else {
                    q = A[i];
                }
                if (!KLST_put(points, points->next, &q)) ok = 0;
                cur = q;
                rem -= step;
            }
            break;
        }
        j = (i < n) ? i : n - 1;
    }
    if (ok) {
        const K_POINT *last = (const K_POINT *)points->data + (points->next - 2);
        if (!coincident_points(last, &A[n - 1]) && !KLST_put(points, points->next, &A[n - 1]))
            ok = 0;
    }
    K_FREE(A, "resampling points");
    return ok;
}

short Spline::reparamaterise(short mode, short points)
{
    if (points < 2) return 0;
    double L = length(NULL, NULL);
    if (!(L > 0.0)) return 0;
    double step = L / (double)(points - 1);

    List<K_KNOT_DISCONTINUITY> corners(10);
    long ncorners = knot_discontinuities(1, &corners);
    long pieces = (mode == 1) ? 1 : ncorners + 1;
    double t0 = 0.0, t1 = 1.0;
    if (!get_knot_start_end_intervals(&t0, &t1)) return 0;
    BS_PARAMS bp = cubic_params(1);

    PointList pts;
    if (!KELM_ASSERT(pts.make(50))) return 0;
    PieceJoin join;
    for (long p = 1; p <= pieces; p++) {
        Spline piece;
        if (pieces == 1) {
            piece = *this;
        } else {
            K_KNOT_DISCONTINUITY c;
            double to = t1;
            if (p < pieces) {
                if (!corners.get((unsigned long)p, &c)) return 0;
                to = c.knot;
            }
            if (!extract(t0, to, &piece)) return 0;
            t0 = to;
        }
        if (!piece.polygonise(&pts.l, NULL, kelmtoll.linear, 100.0 * kelmtoll.angular, 0.0,
                              K_NO_VALUE, K_NO_VALUE))
            return 0;
        if (!piece.reparam_from_klst(&pts.l, step)) return 0;
        Spline built;
        /* Every piece must be rebuilt and joined: a piece left out would
         * still join at the far end of a closed curve. */
        if (!built.create_spline_by_interpolation(&pts.l, &bp, NULL, NULL)) return 0;
        if (!join.add(&built)) return 0;
    }
    if (!join.have) return 0;
    join.result.normalise();
    bsp_exchange(this, &join.result);
    return 1;
}

/* ------------------------------------------------------------ standard form */

short Spline::convert_to_standard_form()
{
    if (flags & BSP_PERIODIC) return 1;
    if (!bsp_consistent(this)) return 0;
    long k = bsp_k(this);
    const double *T = bsp_T(this);
    double first = T[order - 1], last = T[k - order];
    short needed = (flags & (BSP_OPEN_START | BSP_OPEN_END)) || (flags & BSP_RATIONAL) ||
                   order != 4 || knot_discontinuities(2, NULL) > 0;
    if (!needed) return 1;

    /* End speeds of the rebuilt curve: a thousandth of the unit tangents. */
    K_FRENET_FRAME f0, f1;
    K_VECTOR T0 = {0, 0, 0}, T1 = {0, 0, 0};
    short have_t0 = frenet_frame(first, &f0), have_t1 = frenet_frame(last, &f1);
    if (have_t0) T0 = {0.001 * f0.tangent.x, 0.001 * f0.tangent.y, 0.001 * f0.tangent.z};
    if (have_t1) T1 = {0.001 * f1.tangent.x, 0.001 * f1.tangent.y, 0.001 * f1.tangent.z};

    List<K_KNOT_DISCONTINUITY> entries(10);
    long nentries = knot_discontinuities(2, &entries);
    if (nentries > 0) {
        K_POINT s, e;
        get_start_end_point(&s, &e);
        K_KNOT_DISCONTINUITY closing;
        closing.corner = 0;
        closing.knot = last;
        closing.point = e;
        if (!entries.append(closing)) return 0;
        nentries++;
    }

    PointList samples, piece_pts;
    if (!KELM_ASSERT(samples.make(100)) || !KELM_ASSERT(piece_pts.make(50))) return 0;
    const double chord = kelmtoll.standard_chord, angle = kelmtoll.standard_angle;
    List<K_KNOT_DISCONTINUITY> corner_list(10);
    if (nentries == 0) {
        if (!polygonise(&samples.l, NULL, chord, angle, 0.0, K_NO_VALUE, K_NO_VALUE)) return 0;
    } else {
        double from = first;
        for (long i = 1; i <= nentries; i++) {
            K_KNOT_DISCONTINUITY c;
            if (!entries.get((unsigned long)i, &c)) return 0;
            Spline piece;
            if (!extract(from, c.knot, &piece)) return 0;
            from = c.knot;
            if (!straight_piece_samples(&piece, &piece_pts)) {
                if (!piece.polygonise(&piece_pts.l, NULL, chord, angle, 0.0, K_NO_VALUE,
                                      K_NO_VALUE))
                    return 0;
                if (piece_pts.count() < 6 && !sample_piece(&piece, &piece_pts)) return 0;
            }
            if (!append_klst_points(&piece_pts.l, &samples)) return 0;
            if (c.corner && !corner_list.append(c)) return 0;
        }
    }

    BS_PARAMS bp = cubic_params(0);
    PieceJoin join;
    long ncorners = (long)corner_list.next_free() - 1;
    if (ncorners == 0) {
        if (!join.result.create_spline_by_interpolation(&samples.l, &bp, have_t0 ? &T0 : NULL,
                                                        have_t1 ? &T1 : NULL))
            return 0;
        join.have = 1;
    } else {
        K_KNOT_DISCONTINUITY closing;
        closing.corner = 0;
        closing.knot = last;
        closing.point = *samples.at(samples.count() - 1);
        if (!corner_list.append(closing)) return 0;
        K_POINT prev = *samples.at(0);
        PointList run;
        if (!KELM_ASSERT(run.make(50))) return 0;
        long cursor = 0;
        for (long i = 1; i <= ncorners + 1; i++) {
            K_KNOT_DISCONTINUITY c;
            if (!corner_list.get((unsigned long)i, &c)) return 0;
            if (!points_between(samples, &run, &prev, &c.point, &cursor)) return 0;
            prev = c.point;
            Spline built;
            K_VECTOR *ts = (i == 1 && have_t0) ? &T0 : NULL;
            K_VECTOR *te = (i == ncorners + 1 && have_t1) ? &T1 : NULL;
            if (!built.create_spline_by_interpolation(&run.l, &bp, ts, te)) return 0;
            if (!join.add(&built)) return 0;
        }
    }
    if (!join.have) return 0;
    join.result.normalise();
    bsp_exchange(this, &join.result);
    return 1;
}
