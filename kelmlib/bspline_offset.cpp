/* bspline_offset.cpp: offsets of a Spline (inc/bspline.h) by moving its
 * control points along Frenet frames, and the frame lists behind them.
 *
 * Each control point gets the frame at its foot on the curve.  Where feet
 * cannot be found the spline is refined by knot insertion (the curve stays
 * the same, the control polygon comes closer to it); straight places, which
 * have no normal of their own, borrow one from their neighbours or from
 * the work plane; successive normals are kept on one side of the curve so
 * that an offset does not jump across it at an inflection. */
#include <math.h>
#include <string.h>
#include "bspline_int.h"
#include "geometry.h"
#include "vectors.h"

/* Restarts of the foot search after a refinement, and rounds of the
 * curvature refinement: each inserts knots, so a curve that keeps refusing
 * its feet would otherwise grow without end. */
static const int kMaxRefinements = 30;
/* Halvings of a parameter interval; also the bound when the knot
 * tolerance is 0. */
static const int kMaxHalvings = 60;

static const double K_HALF_PI = 1.57079632679489661923;

static inline int zero_vector(const K_VECTOR *v) { return modulus(v) == 0.0; }

static inline void cross_unit(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out)
{
    aXb(a, b, out);
    real_normalise(out);
}

/* a at s = 0, b at s = T, linear between; a when the length is 0. */
static double blend(double a, double b, double T, double s)
{
    if (!(T > 0.0)) return a;
    double e = (T - s) / T;
    return e * a + (1.0 - e) * b;
}

static long cpt_count(const Spline *s) { return (long)bsp_n(s); }

static K_POINT cpt(const Spline *s, long j) { return bsp_P(s)[j - 1]; }

/* Projection of control point j with the spans around it as search hint. */
static short project_cpt(Spline *s, long j, double *u)
{
    const long p = s->order, spans = cpt_count(s) - p + 1;
    long first = j - p / 2, last = first + p;
    if (first < 1) first = 1;
    if (last > spans) last = spans;
    if (last < first) last = first;
    short hint[2] = {(short)(first > 32767 ? 32767 : first), (short)(last > 32767 ? 32767 : last)};
    K_POINT q = cpt(s, j), foot;
    double d;
    short r = s->project_point_onto(&q, &foot, &d, u, spans >= 1 && spans <= 32767 ? hint : NULL);
    if (!r) r = s->project_point_onto(&q, &foot, &d, u, NULL);
    return r;
}

/* The foot parameters of all control points into `list` (emptied first).
 * After one or more failed projections, the first success inserts one knot
 * more than there were failures, evenly into the parameter stretch between
 * the last good foot and the new one, and the search starts again.  1 when
 * every control point has its foot, 0 when one cannot be found, a foot
 * lies before the previous one, or the insertion fails. */
static short cpt_foot_parameters(Spline *s, List<double> *list)
{
    for (int round = 0; round <= kMaxRefinements; round++) {
        list->rewind();
        double lo, hi;
        if (!s->get_knot_start_end_intervals(&lo, &hi)) return 0;
        const long n = cpt_count(s);
        double last_good = lo, prev = lo;
        long failed = 0;
        short result = 1, restart = 0;
        for (long j = 1; j <= n && !restart; j++) {
            double u = 0.0;
            if (!project_cpt(s, j, &u)) {
                failed++;
                result = 0;
                continue;
            }
            result = 1;
            if (j == n) u = hi;
            if (j > 1 && u < prev) return 0;
            if (failed > 0) {
                KLST knots;
                if (!bsp_list_new(&knots, sizeof(double), (unsigned long)failed + 1)) return 0;
                for (long i = 0; i <= failed; i++) {
                    double v = last_good + (i + 0.5) * (u - last_good) / (double)(failed + 1);
                    KLST_put(&knots, knots.next, &v);
                }
                short ok = s->insert_knots(&knots);
                KLST_free(&knots);
                if (!ok) return 0;
                restart = 1;
                break;
            }
            list->append(u);
            last_good = prev = u;
        }
        if (!restart) return result && (long)list->next_free() - 1 == n;
    }
    return 0;
}

/* Knot insertion where the curvature changes sharply between the feet of
 * successive control points: the middle of the two feet goes in when the
 * ratio of their curvatures is `ratio` or more (curvature products of 10
 * or less are not compared), unless the foot is a position-continuous knot
 * (the change is a real corner there) or the feet are closer than 1e-6.
 * The feet in `params` are brought up to date.  1 unless an insertion or a
 * projection failed. */
static short refine_by_curvature(Spline *s, double ratio, List<double> *params)
{
    for (int round = 0; round < kMaxRefinements; round++) {
        List<K_KNOT_DISCONTINUITY> corners;
        s->knot_discontinuities(2, &corners);
        const long n = cpt_count(s);
        if ((long)params->next_free() - 1 != n && !cpt_foot_parameters(s, params)) return 0;
        KLST knots;
        memset(&knots, 0, sizeof(knots));
        double prev_u = 0.0, prev_k = 0.0;
        for (long j = 1; j <= n; j++) {
            double u = 0.0;
            params->get((unsigned long)j, &u);
            K_FRENET_FRAME f;
            double k = s->frenet_frame(u, &f) ? f.curvature : 0.0;
            if (j > 1) {
                double q = 1.0;
                if (prev_k * k > 10.0) {
                    q = k / prev_k;
                    if (q + kelmtoll.linear < 1.0) q = 1.0 / q;
                }
                int at_corner = 0;
                for (unsigned long c = 1; c < corners.next_free() && !at_corner; c++) {
                    K_KNOT_DISCONTINUITY kd;
                    if (corners.get(c, &kd) && fabs(kd.knot - u) <= kelmtoll.knot) at_corner = 1;
                }
                if (q >= ratio && !at_corner && u - prev_u >= 1e-6) {
                    double m = 0.5 * (prev_u + u);
                    if ((!knots.next && !bsp_list_new(&knots, sizeof(double), 10)) ||
                        !KLST_put(&knots, knots.next, &m)) {
                        if (knots.next) KLST_free(&knots);
                        return 0;
                    }
                }
            }
            prev_u = u;
            prev_k = k;
        }
        if (!knots.next || knots.next == 1) {
            if (knots.next) KLST_free(&knots);
            return 1;
        }
        short ok = s->insert_knots(&knots);
        KLST_free(&knots);
        if (!ok) return 0;
        s->error = 0;
        if (!cpt_foot_parameters(s, params)) return 0;
    }
    return 1;
}

/* Every frame without curvature gets normal and binormal from the work
 * plane: binormal = Z and normal = Z x tangent where the tangent lies in
 * the plane, else the arbitrary axes of the tangent. */
static void normals_from_workplane(List<K_FRENET_FRAME> *frames)
{
    K_VECTOR Z = wpl.z_axis;
    for (unsigned long i = 1; i < frames->next_free(); i++) {
        K_FRENET_FRAME *f = NULL;
        if (!frames->getptr(i, &f)) continue;
        if (!zero_vector(&Z) && adotb(&f->tangent, &Z) == 0.0) {
            f->binormal = Z;
            real_normalise(&f->binormal);
            cross_unit(&f->binormal, &f->tangent, &f->normal);
        } else {
            nvector_arbitraryaxis(&f->tangent, &f->normal, &f->binormal);
        }
    }
}

/* The frames after `last` (the last frame with a normal) have none: the
 * place with a normal closest to the next frame is searched by halving
 * between the two, and its binormal gives the normal of every later frame.
 * (A frame may carry a tiny curvature and still no normal: a bend below
 * the tolerance gives no direction.) */
static void extend_last_normal(Spline *s, List<K_FRENET_FRAME> *frames, unsigned long last)
{
    K_FRENET_FRAME kept, next;
    frames->get(last, &kept);
    frames->get(last + 1, &next);
    double lo = kept.parameter, hi = next.parameter;
    for (int i = 0; i < kMaxHalvings && hi - lo >= kelmtoll.knot && hi > lo; i++) {
        double m = 0.5 * (lo + hi);
        K_FRENET_FRAME f;
        if (s->frenet_frame(m, &f) && !zero_vector(&f.normal)) {
            kept = f;
            lo = m;
        } else {
            hi = m;
        }
    }
    K_VECTOR normal;
    cross_unit(&kept.binormal, &next.tangent, &normal);
    for (unsigned long i = last + 1; i < frames->next_free(); i++) {
        K_FRENET_FRAME *f = NULL;
        if (!frames->getptr(i, &f)) continue;
        f->normal = normal;
        cross_unit(&f->tangent, &f->normal, &f->binormal);
    }
}

/* One round of filling the frames without normal; 1 when none is left. */
static short fill_zero_normals(Spline *s, List<K_FRENET_FRAME> *frames)
{
    const unsigned long n = frames->next_free() - 1;
    K_FRENET_FRAME *F = frames->items();   /* every position is set */
    unsigned long zeros = 0, last_good = 0, first_zero = 0;
    for (unsigned long i = 1; i <= n; i++) {
        if (zero_vector(&F[i - 1].normal)) {
            zeros++;
            if (!first_zero) first_zero = i;
        } else {
            last_good = i;
        }
    }
    if (zeros == 0) return 1;
    if (zeros == n) {
        normals_from_workplane(frames);
        return 1;
    }
    if (first_zero > last_good) {
        extend_last_normal(s, frames, last_good);
        return 1;
    }
    /* The first run of frames without normal borrows from the frame with
     * a normal after it. */
    unsigned long end = first_zero;
    while (end <= n && zero_vector(&F[end - 1].normal)) end++;
    for (unsigned long i = first_zero; i < end; i++) {
        F[i - 1].normal = F[end - 1].normal;
        F[i - 1].binormal = F[end - 1].binormal;
    }
    for (unsigned long i = end; i <= n; i++)
        if (zero_vector(&F[i - 1].normal)) return 0;
    return 1;
}

static inline int parallel(const K_VECTOR *a, const K_VECTOR *b)
{
    K_VECTOR c;
    return naXb(a, b, &c) != 0;
}

/* Every normal turned about its tangent into the plane perpendicular to
 * ref (frames whose tangent runs along ref are left as they are). */
static void normals_perpendicular_to(List<K_FRENET_FRAME> *frames, const K_VECTOR *ref)
{
    for (unsigned long i = 1; i < frames->next_free(); i++) {
        K_FRENET_FRAME *f = NULL;
        if (!frames->getptr(i, &f)) continue;
        if (parallel(&f->tangent, ref) || adotb(&f->normal, ref) == 0.0) continue;
        double angle = K_HALF_PI;
        if (!parallel(&f->normal, ref)) {
            /* The line through the tip of the normal along the binormal
             * meets the plane through the origin perpendicular to ref in
             * the turned normal's direction. */
            double nb = real_adotb(&f->binormal, ref);
            if (nb != 0.0) {
                double s = -real_adotb(&f->normal, ref) / nb;
                K_VECTOR x = {f->normal.x + s * f->binormal.x, f->normal.y + s * f->binormal.y,
                              f->normal.z + s * f->binormal.z};
                if (real_normalise(&x) == 0) angle = vector_angle(&f->normal, &x, &f->tangent);
            }
        }
        K_VECTOR turned;
        nvector_rotate(&f->normal, &f->tangent, angle, &turned);
        f->normal = turned;
        cross_unit(&f->tangent, &f->normal, &f->binormal);
    }
}

/* Frame i's normal turned about its tangent onto the direction of `to`. */
static void turn_normal_onto(K_FRENET_FRAME *f, const K_VECTOR *to)
{
    double angle = vector_angle(&f->normal, to, &f->tangent);
    K_VECTOR turned;
    nvector_rotate(&f->normal, &f->tangent, angle, &turned);
    f->normal = turned;
    cross_unit(&f->tangent, &f->normal, &f->binormal);
}

/* Frames whose tangent runs along ref take the normal of the previous
 * frame that does not (leading ones that of the first such frame). */
static void align_axial_frames(List<K_FRENET_FRAME> *frames, const K_VECTOR *ref)
{
    const unsigned long n = frames->next_free() - 1;
    K_FRENET_FRAME *F = frames->items();   /* every position is set */
    unsigned long good = 0, first = 0;
    for (unsigned long i = 1; i <= n; i++) {
        if (!parallel(&F[i - 1].tangent, ref)) {
            good = i;
            if (!first) first = i;
            continue;
        }
        if (good) turn_normal_onto(&F[i - 1], &F[good - 1].normal);
    }
    for (unsigned long i = 1; first && i < first; i++) turn_normal_onto(&F[i - 1], &F[first - 1].normal);
}

/* Normals kept on one side: a frame whose normal turns by more than a
 * right angle from the previous (already settled) one is flipped. */
static void flip_inflected_normals(List<K_FRENET_FRAME> *frames)
{
    for (unsigned long i = 2; i < frames->next_free(); i++) {
        K_FRENET_FRAME *a = NULL, *b = NULL;
        if (!frames->getptr(i - 1, &a) || !frames->getptr(i, &b)) continue;
        if (inflection_between_ff(a, b)) {
            b->normal.x = -b->normal.x;
            b->normal.y = -b->normal.y;
            b->normal.z = -b->normal.z;
            b->binormal.x = -b->binormal.x;
            b->binormal.y = -b->binormal.y;
            b->binormal.z = -b->binormal.z;
        }
    }
}

short inflection_between_ff(K_FRENET_FRAME *a, K_FRENET_FRAME *b)
{
    if (!a || !b) return 0;
    return inflection_between_vectors(&a->normal, &b->normal);
}

void rotate_FF_normals_around_tangent(List<K_FRENET_FRAME> *frames, List<double> *lengths, double a_start,
                                      double a_end)
{
    if (!frames) return;
    if (fabs(a_start) < kelmtoll.angular && fabs(a_end) < kelmtoll.angular) return;
    const unsigned long n = frames->next_free() - 1;
    const int with_lengths = lengths && lengths->next_free() - 1 == n;
    double T = 0.0;
    if (with_lengths) lengths->get(n, &T);
    for (unsigned long i = 1; i <= n; i++) {
        K_FRENET_FRAME *f = NULL;
        if (!frames->getptr(i, &f)) continue;
        double s = 0.0;
        if (with_lengths) lengths->get(i, &s);
        double angle = with_lengths ? blend(a_start, a_end, T, s) : a_start;
        K_VECTOR turned;
        nvector_rotate(&f->normal, &f->tangent, angle, &turned);
        f->normal = turned;
        cross_unit(&f->tangent, &f->normal, &f->binormal);
    }
}

void first_good_FF(Spline *spline, short index, K_FRENET_FRAME *frame, K_FRENET_FRAME *before,
                   K_FRENET_FRAME *out)
{
    if (!spline || !frame || !out) return;
    const long n = bsp_consistent(spline) ? cpt_count(spline) : 0;
    for (long j = (long)index + 1; j <= n; j++) {
        double u = 0.0;
        K_FRENET_FRAME f;
        if (!project_cpt(spline, j, &u) || !spline->frenet_frame(u, &f) || zero_vector(&f.normal)) continue;
        *out = f;
        out->tangent = frame->tangent;
        cross_unit(&out->binormal, &out->tangent, &out->normal);
        return;
    }
    if (!before) {
        *out = *frame;
        nvector_arbitraryaxis(&frame->tangent, &out->normal, &out->binormal);
        return;
    }
    K_FRENET_FRAME kept;
    if (!spline->frenet_frame(before->parameter, &kept)) kept = *before;
    double lo = before->parameter, hi = frame->parameter;
    for (int i = 0; i < kMaxHalvings && fabs(hi - lo) >= kelmtoll.knot && hi != lo; i++) {
        double m = 0.5 * (lo + hi);
        K_FRENET_FRAME f;
        if (spline->frenet_frame(m, &f) && !zero_vector(&f.normal)) {
            kept = f;
            lo = m;
        } else {
            hi = m;
        }
    }
    *out = kept;
    out->tangent = frame->tangent;
    cross_unit(&out->binormal, &out->tangent, &out->normal);
}

short Spline::create_FF_List(double ratio, List<K_FRENET_FRAME> *frames, K_VECTOR *ref,
                             List<K_FRENET_FRAME> *ref_frames, List<double> *lengths)
{
    if (!bsp_consistent(this)) return 0;
    List<K_FRENET_FRAME> local;
    if (!frames) frames = &local;
    List<double> params(30);
    if (!cpt_foot_parameters(this, &params)) return 0;
    if (ratio != K_NO_VALUE) {
        if (!refine_by_curvature(this, ratio, &params)) return 0;
        if ((long)params.next_free() - 1 != cpt_count(this) && !cpt_foot_parameters(this, &params)) return 0;
    }
    const long n = cpt_count(this);
    frames->rewind();
    for (long i = 1; i <= n; i++) {
        double u = 0.0;
        K_FRENET_FRAME f;
        params.get((unsigned long)i, &u);
        if (!frenet_frame(u, &f)) return 0;
        frames->append(f);
    }
    if ((long)frames->next_free() - 1 != n) return 0;
    /* Each round fills one run of frames without normal. */
    for (long round = 0; round <= n && !fill_zero_normals(this, frames); round++) {
    }
    if (ref && ref_frames) {
        *ref_frames = *frames;
        normals_perpendicular_to(ref_frames, ref);
        align_axial_frames(ref_frames, ref);
        flip_inflected_normals(ref_frames);
    }
    flip_inflected_normals(frames);
    if (lengths) {
        lengths->rewind();
        double L = length(NULL, NULL), sum = 0.0, prev = 0.0;
        error = 0;
        params.get(1, &prev);
        lengths->append(0.0);
        for (long i = 2; i <= n; i++) {
            double u = 0.0;
            params.get((unsigned long)i, &u);
            sum += length_between_knots(prev, u);
            error = 0;
            prev = u;
            lengths->append(i == n ? L : sum);
        }
    }
    return 1;
}

short Spline::compute_offsets(double d_start, double d_end, List<K_FRENET_FRAME> *frames, List<double> *lengths,
                              Spline *out)
{
    if (!frames || !out) return 0;
    BS_PARAMS bp;
    get_bsp_param(&bp);
    if (out != this) *out = *this;
    const long n = cpt_count(out);
    if ((long)frames->next_free() - 1 != n || n < 1) return 0;
    const int varying = fabs(d_start - d_end) > kelmtoll.linear;
    double T = 0.0;
    if (varying) {
        if (!lengths || (long)lengths->next_free() - 1 != n) return 0;
        lengths->get((unsigned long)n, &T);
    }
    K_POINT *P = bsp_P(out);
    double d = d_start;
    for (long i = 1; i <= n; i++) {
        K_FRENET_FRAME f;
        frames->get((unsigned long)i, &f);
        double dist = real_dist_PP(&P[i - 1], &f.point);
        double k = 1.0 + dist * f.curvature;
        if (varying) {
            double s = 0.0;
            lengths->get((unsigned long)i, &s);
            d = blend(d_start, d_end, T, s);
        }
        P[i - 1].x += k * d * f.normal.x;
        P[i - 1].y += k * d * f.normal.y;
        P[i - 1].z += k * d * f.normal.z;
    }
    /* A closed curve stays closed.  In periodic storage the last control
     * points repeat the first ones and already move alike. */
    if (bp.closed && !bp.periodic && !varying && n > 1) {
        K_POINT m = {0.5 * (P[0].x + P[n - 1].x), 0.5 * (P[0].y + P[n - 1].y), 0.5 * (P[0].z + P[n - 1].z)};
        P[0] = P[n - 1] = m;
    }
    return 1;
}

short Spline::offset(double d_start, double d_end, double a_start, double a_end, double ratio, K_VECTOR *ref,
                     Spline *side1, Spline *side2)
{
    if (!bsp_consistent(this)) return 0;
    Spline work(*this);
    /* Periodic storage repeats control points whose feet lie before the
     * ones of the points they follow; the clamped form of the same curve
     * has one foot per point in order. */
    if ((work.flags & BSP_PERIODIC) && !bsp_clamp(&work)) return 0;
    const int need_lengths = fabs(d_start - d_end) > kelmtoll.linear || fabs(a_start) > kelmtoll.angular ||
                             fabs(a_end) > kelmtoll.angular;
    List<K_FRENET_FRAME> frames, ref_frames;
    List<double> lengths;
    if (!work.create_FF_List(ratio, &frames, ref, ref ? &ref_frames : NULL, need_lengths ? &lengths : NULL))
        return 0;
    List<K_FRENET_FRAME> *use = ref ? &ref_frames : &frames;
    if (ref) rotate_FF_normals_around_tangent(use, &lengths, a_start, a_end);
    short r = 0;
    if (side1 && work.compute_offsets(d_start, d_end, use, &lengths, side1) == 1) r += 1;
    if (side2 && work.compute_offsets(-d_start, -d_end, use, &lengths, side2) == 1) r += 2;
    return r;
}

short Spline::inflection_between_cpts(short i)
{
    if (!bsp_consistent(this)) return 0;
    const long n = cpt_count(this);
    if (i < 2 || i >= n) return 0;
    K_POINT a = cpt(this, i - 1), b = cpt(this, i);
    K_POINT m = {0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z)};
    K_POINT *pts[3] = {&a, &m, &b};
    K_FRENET_FRAME f[3];
    for (int j = 0; j < 3; j++) {
        K_POINT foot;
        double d, u;
        if (!project_point_onto(pts[j], &foot, &d, &u, NULL) || !frenet_frame(u, &f[j])) {
            error = 0;
            return 0;
        }
    }
    error = 0;
    for (int j = 0; j < 2; j++) {
        if (zero_vector(&f[j].normal) || zero_vector(&f[j + 1].normal)) continue;
        if (vector_angle(&f[j].normal, &f[j + 1].normal, NULL) > K_HALF_PI) return 1;
    }
    return 0;
}
