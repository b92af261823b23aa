/* matst_curves.cpp: whole curves through a matrix stack, declared in
 * inc/matst_curves.h: segments and polylines to world or pixel space,
 * circles, arcs, ellipses and elliptical arcs as chords, arcs seen edge-on,
 * screen arcs, point marks, direction ticks and the transform of a whole
 * element record.
 *
 * Point transforms and the viewing state are matst.cpp's, the clipping
 * clipping.cpp's, the element classes their own files'.  Nothing here keeps
 * state between calls or allocates. */
#include <math.h>
#include <string.h>

#include "matst_curves.h"
#include "bit_bob.h"
#include "clipping.h"
#include "geometry.h"
#include "matrix.h"
#include "v_elem.h"
#include "vectors.h"

static const double CURVE_PI = KELM_PI;

/* The smallest step of any discretisation (radians): a full turn never takes
 * more than about 6.3 million chords. */
static const double CURVE_MIN_STEP = 1e-6;

static void deliver(segment_callback cb, K_SUNION *u, short status)
{
    if (cb) cb(u, status);
}

/* A pixel of matst_transform_point (already rounded and within the pixel
 * limit) as a screen coordinate. */
static K_SPOINT to_spoint(const K_POINT *p)
{
    K_SPOINT s;
    s.x = (int32_t)p->x;
    s.y = (int32_t)p->y;
    return s;
}

/* 1 when v is a whole number that fits a screen coordinate. */
static int fits_pixel(double v) { return v >= -2147483648.0 && v < 2147483648.0; }

/* ------------------------------------------------------------ segments */

/* The eye-space path of a world segment whose pixels overflow: its ends to
 * eye space, clipped to the view window, the clipped ends to pixels in u.
 * The clip status, or 2 when nothing is left. */
static short segment_by_eye(K_MATRIXSTACK *ms, const K_SEGM *w, K_SUNION *u)
{
    K_POINT a, b;
    matst_transform_point(ms, MATST_WORLD_TO_EYE, &w->start, &a);
    matst_transform_point(ms, MATST_WORLD_TO_EYE, &w->end, &b);
    K_SEGM2D in, out;
    in.start.x = a.x;
    in.start.y = a.y;
    in.end.x = b.x;
    in.end.y = b.y;
    short st = clip_segm_eye(&ms->view.window, &in, &out);
    if (st == CLIP_REJECTED) return CLIP_REJECTED;
    K_POINT e1 = {out.start.x, out.start.y, 0.0}, e2 = {out.end.x, out.end.y, 0.0}, p1, p2;
    if (matst_transform_point(ms, MATST_EYE_TO_SCREEN, &e1, &p1) != 0 ||
        matst_transform_point(ms, MATST_EYE_TO_SCREEN, &e2, &p2) != 0)
        return CLIP_REJECTED;
    u->screen_start = to_spoint(&p1);
    u->screen_end = to_spoint(&p2);
    return st;
}

short matst_transform_segment(K_MATRIXSTACK *ms, short mode, const K_SEGM *segm,
                              segment_callback cb)
{
    if (ms == NULL || segm == NULL) return 0;
    K_SUNION u;
    memset(&u, 0, sizeof u);
    short status = CLIP_INSIDE;
    const unsigned short clip = ms->view.camera.flags & VIEW_CLIP_MASK;

    switch (mode) {
    case MATST_MODEL_TO_WORLD:
        if (matst_transform_point(ms, mode, &segm->start, &u.segm.start) != 0) return 0;
        matst_transform_point(ms, mode, &segm->end, &u.segm.end);
        break;
    case MATST_COPY:
        u.segm = *segm;
        break;
    case MATST_NO_TRANSFORM:
        if (!fits_pixel(segm->start.x) || !fits_pixel(segm->start.y) ||
            !fits_pixel(segm->end.x) || !fits_pixel(segm->end.y))
            return CLIP_REJECTED;
        u.screen_start.x = (int32_t)segm->start.x;
        u.screen_start.y = (int32_t)segm->start.y;
        u.screen_end.x = (int32_t)segm->end.x;
        u.screen_end.y = (int32_t)segm->end.y;
        break;
    case MATST_WORLD_TO_SCREEN:
    case MATST_MODEL_TO_SCREEN: {
        /* Depth clipping works on world points: a model segment goes to the
         * world first. */
        K_SEGM w = *segm;
        if (mode == MATST_MODEL_TO_SCREEN) {
            if (matst_transform_point(ms, MATST_MODEL_TO_WORLD, &segm->start, &w.start) != 0)
                return 0;
            matst_transform_point(ms, MATST_MODEL_TO_WORLD, &segm->end, &w.end);
        }
        if (clip & (VIEW_CLIP_NEAR | VIEW_CLIP_FAR)) {
            K_SEGM c;
            status = clip_segm_nearfar(ms, &w, &c);
            if (status == CLIP_REJECTED) return CLIP_REJECTED;
            w = c;
        }
        K_POINT a, b;
        if (matst_transform_point(ms, MATST_WORLD_TO_SCREEN, &w.start, &a) == 0 &&
            matst_transform_point(ms, MATST_WORLD_TO_SCREEN, &w.end, &b) == 0) {
            u.screen_start = to_spoint(&a);
            u.screen_end = to_spoint(&b);
        } else {
            /* The depth-clipped segment, so that nothing behind the eye is
             * drawn. */
            status = segment_by_eye(ms, &w, &u);
        }
        break;
    }
    default:
        return 0;
    }
    deliver(cb, &u, status);
    return status;
}

short matst_transform_polyline(K_MATRIXSTACK *ms, short mode, long count, const K_POINT *points,
                               segment_callback cb)
{
    if (ms == NULL || points == NULL || count < 2) return 0;
    K_SUNION u;
    switch (mode) {
    case MATST_MODEL_TO_WORLD:
    case MATST_COPY: {
        K_POINT prev;
        if (matst_transform_point(ms, mode, &points[0], &prev) != 0) return 0;
        for (long i = 1; i < count; i++) {
            K_POINT p;
            matst_transform_point(ms, mode, &points[i], &p);
            memset(&u, 0, sizeof u);
            u.segm.start = prev;
            u.segm.end = p;
            deliver(cb, &u, 0);
            prev = p;
        }
        return 0;
    }
    case MATST_WORLD_TO_SCREEN:
    case MATST_MODEL_TO_SCREEN: {
        if (mode == MATST_MODEL_TO_SCREEN && ms->matrices == NULL) return 0;
        /* Each point once: its world position (for the eye-space path) and
         * its pixel, carried to the next pair. */
        K_POINT prev_w, prev_px;
        if (mode == MATST_MODEL_TO_SCREEN)
            matst_transform_point(ms, MATST_MODEL_TO_WORLD, &points[0], &prev_w);
        else
            prev_w = points[0];
        short prev_ok = matst_transform_point(ms, MATST_WORLD_TO_SCREEN, &prev_w, &prev_px) == 0;
        for (long i = 1; i < count; i++) {
            K_POINT w, px;
            if (mode == MATST_MODEL_TO_SCREEN)
                matst_transform_point(ms, MATST_MODEL_TO_WORLD, &points[i], &w);
            else
                w = points[i];
            short ok = matst_transform_point(ms, MATST_WORLD_TO_SCREEN, &w, &px) == 0;
            memset(&u, 0, sizeof u);
            short status = 0;
            if (prev_ok && ok) {
                u.screen_start = to_spoint(&prev_px);
                u.screen_end = to_spoint(&px);
            } else {
                K_SEGM s = {prev_w, w};
                status = segment_by_eye(ms, &s, &u);
            }
            deliver(cb, &u, status);
            prev_w = w;
            prev_px = px;
            prev_ok = ok;
        }
        return 0;
    }
    default:
        return 0;
    }
}

/* ------------------------------------------------------------ step limits */

/* The largest chord angle of a circle of radius r within the chord and
 * step-angle tolerances (a quarter turn at most), with the fallbacks of
 * zero tolerances; never below CURVE_MIN_STEP.  The sagitta of a chord of
 * angle t is r (1 - cos t/2) = 2 r sin^2(t/4). */
static double arc_step_limit(double r)
{
    double c = kelmtoll.chord;
    if (!(c > 0.0)) c = kelmtoll.linear;
    const double a = kelmtoll.step_angle;
    double step = CURVE_PI / 2.0;
    int limited = 0;
    if (c > 0.0) {
        limited = 1;
        if (c < 2.0 * r) step = fmin(step, 4.0 * asin(sqrt(c / (2.0 * r))));
    }
    if (a > 0.0) {
        limited = 1;
        step = fmin(step, a);
    }
    if (!limited) step = CURVE_PI / 12.0;
    if (!(step >= CURVE_MIN_STEP)) step = CURVE_MIN_STEP;
    return step;
}

/* The fewest equal chords of at most `step` that cover `sweep`. */
static long chord_count(double sweep, double step)
{
    double q = sweep / step * (1.0 - 1e-12);
    if (!(q > 1.0)) return 1;
    return (long)ceil(q);
}

/* ------------------------------------------------------------ circles and arcs */

/* The pixel length of the image of the world (model for mode 10) vector v
 * at p; -1 when a pixel overflows. */
static double pixel_length(K_MATRIXSTACK *ms, short mode, const K_POINT *p, const K_VECTOR *v)
{
    K_POINT q = {p->x + v->x, p->y + v->y, p->z + v->z}, a, b;
    if (matst_transform_point(ms, mode, p, &a) != 0 || matst_transform_point(ms, mode, &q, &b) != 0)
        return -1.0;
    return hypot(b.x - a.x, b.y - a.y);
}

/* The chords in 3-D of the arc about centre with unit normal n from start
 * to end (start = end, or an end angle within the angular tolerance of the
 * start's: a full turn), each through matst_transform_segment. */
static void arc_chords(K_MATRIXSTACK *ms, short mode, const K_POINT *centre, double radius,
                       const K_VECTOR *n, const K_POINT *start, const K_POINT *end,
                       segment_callback cb)
{
    const double r = fabs(radius);
    double r_step = r;
    if (mode == MATST_WORLD_TO_SCREEN || mode == MATST_MODEL_TO_SCREEN) {
        K_VECTOR x = {r, 0.0, 0.0};
        r_step = pixel_length(ms, mode, centre, &x);
    }
    if (!(r_step >= kelmtoll.linear) || r_step == 0.0) return;

    K_VECTOR X, Y;
    nvector_arbitraryaxis(n, &X, &Y);
    K_VECTOR vs, ve;
    vector_PP(centre, start, &vs);
    vector_PP(centre, end, &ve);
    K_VECTOR2D s2 = {real_adotb(&vs, &X), real_adotb(&vs, &Y)};
    K_VECTOR2D e2 = {real_adotb(&ve, &X), real_adotb(&ve, &Y)};
    double a0 = vector_angle_2D(&s2), a1 = vector_angle_2D(&e2);
    if (a1 - a0 <= kelmtoll.angular) a1 += 2.0 * CURVE_PI;
    const double sweep = a1 - a0;
    const long chords = chord_count(sweep, arc_step_limit(r_step));
    const double step = sweep / (double)chords;

    K_SEGM s;
    s.start = *start;
    for (long i = 1; i < chords; i++) {
        double a = a0 + step * (double)i;
        double c = r * cos(a), d = r * sin(a);
        s.end.x = centre->x + c * X.x + d * Y.x;
        s.end.y = centre->y + c * X.y + d * Y.y;
        s.end.z = centre->z + c * X.z + d * Y.z;
        matst_transform_segment(ms, mode, &s, cb);
        s.start = s.end;
    }
    s.end = *end;
    matst_transform_segment(ms, mode, &s, cb);
}

/* An arc in pixels: centre, start and end, and its radius, negative when the
 * arc runs clockwise on the screen. */
typedef struct SCREEN_ARC {
    double cx, cy, sx, sy, ex, ey;
    double r;
} SCREEN_ARC;

/* The screen arc as pixel segments with status 0.  Pixels are worked on with
 * y upwards; points that fall on the pixel of the point before are merged
 * into one segment. */
static void screen_arc(const SCREEN_ARC *in, segment_callback cb)
{
    SCREEN_ARC a = *in;
    a.cy = -a.cy;
    a.sy = -a.sy;
    a.ey = -a.ey;
    if (a.r < 0.0) {
        double x = a.sx, y = a.sy;
        a.sx = a.ex;
        a.sy = a.ey;
        a.ex = x;
        a.ey = y;
        a.r = -a.r;
    }
    if (!(a.r >= 1.0)) return;
    K_VECTOR2D vs = {a.sx - a.cx, a.sy - a.cy}, ve = {a.ex - a.cx, a.ey - a.cy};
    double a0 = vector_angle_2D(&vs), a1 = vector_angle_2D(&ve);
    double sweep = a1 - a0;
    if (!(sweep > kelmtoll.angular)) sweep += 2.0 * CURVE_PI;
    const long n = (long)(sweep / sqrt(0.0002 / a.r)) + 1;
    const double step = sweep / (double)n, cs = cos(step), sn = sin(step);

    K_SUNION u;
    memset(&u, 0, sizeof u);
    double x = a.sx - a.cx, y = a.sy - a.cy;
    K_SPOINT from = {(int32_t)lround(a.sx), (int32_t)lround(-a.sy)};
    for (long i = 1; i <= n; i++) {
        K_SPOINT to;
        if (i < n) {
            double nx = x * cs - y * sn;
            y = x * sn + y * cs;
            x = nx;
            to.x = (int32_t)lround(a.cx + x);
            to.y = (int32_t)lround(-(a.cy + y));
        } else {
            to.x = (int32_t)lround(a.ex);
            to.y = (int32_t)lround(-a.ey);
        }
        if (to.x == from.x && to.y == from.y) continue;
        u.screen_start = from;
        u.screen_end = to;
        deliver(cb, &u, 0);
        from = to;
    }
}

/* 1 when the pixels of the circle's centre, of start and of end, and its
 * pixel radius (signed by the side the normal faces) fill *out. */
static int screen_arc_of(K_MATRIXSTACK *ms, const K_POINT *centre, double radius,
                         const K_POINT *start, const K_POINT *end, short side, SCREEN_ARC *out)
{
    K_POINT c, s, e;
    K_VECTOR x = {fabs(radius), 0.0, 0.0};
    double rp = pixel_length(ms, MATST_WORLD_TO_SCREEN, centre, &x);
    if (rp < 0.0) return 0;
    rp = round(rp);
    if (matst_transform_point(ms, MATST_WORLD_TO_SCREEN, centre, &c) != 0) return 0;
    /* Every point of the screen arc must be a pixel too. */
    if (fabs(c.x) + rp > VIEW_PIXEL_LIMIT || fabs(c.y) + rp > VIEW_PIXEL_LIMIT) return 0;
    out->cx = c.x;
    out->cy = c.y;
    out->r = side < 0 ? -rp : rp;
    if (start == NULL) {
        out->sx = out->ex = c.x + rp;
        out->sy = out->ey = c.y;
        return 1;
    }
    if (matst_transform_point(ms, MATST_WORLD_TO_SCREEN, start, &s) != 0 ||
        matst_transform_point(ms, MATST_WORLD_TO_SCREEN, end, &e) != 0)
        return 0;
    out->sx = s.x;
    out->sy = s.y;
    out->ex = e.x;
    out->ey = e.y;
    return 1;
}

/* The arc (start NULL: the circle) in one of the modes of the circle and arc
 * transforms. */
static void circle_or_arc(K_MATRIXSTACK *ms, short mode, const K_POINT *centre, double radius,
                          const K_VECTOR *normal, const K_ARC *arc, segment_callback cb)
{
    if (ms == NULL) return;
    K_VECTOR n = *normal;
    if (real_normalise(&n) != 0) return;
    const double r = fabs(radius);
    K_POINT start, end;
    if (arc) {
        start = arc->start;
        end = arc->end;
    } else {
        K_VECTOR X;
        nvector_arbitraryaxis(&n, &X, NULL);
        start.x = centre->x + r * X.x;
        start.y = centre->y + r * X.y;
        start.z = centre->z + r * X.z;
        end = start;
    }
    switch (mode) {
    case MATST_MODEL_TO_WORLD:
    case MATST_COPY:
    case MATST_MODEL_TO_SCREEN:
        arc_chords(ms, mode, centre, radius, &n, &start, &end, cb);
        return;
    case MATST_NO_TRANSFORM: {
        SCREEN_ARC a = {centre->x, centre->y, start.x, start.y, end.x, end.y, r};
        if (arc && radius < 0.0) a.r = -r;
        screen_arc(&a, cb);
        return;
    }
    case MATST_WORLD_TO_SCREEN: {
        const K_VECTOR *d = &ms->view.view_direction;
        short o = vector_orientation(&n, d);
        if (o == 1 || o == -1) {
            SCREEN_ARC a;
            short side = arc ? o : 1;
            if (screen_arc_of(ms, centre, radius, arc ? &start : NULL, &end, side, &a)) {
                screen_arc(&a, cb);
                return;
            }
            break; /* a pixel overflows: the chords in 3-D clip in eye space */
        }
        if (o == 2) {
            K_SEGM s;
            if (arc) {
                if (!convert_A_S(ms, arc, &s)) return;
            } else {
                K_VECTOR u;
                if (naXb(&n, d, &u) != 0) return;
                s.start = K_POINT{centre->x + r * u.x, centre->y + r * u.y, centre->z + r * u.z};
                s.end = K_POINT{centre->x - r * u.x, centre->y - r * u.y, centre->z - r * u.z};
            }
            matst_transform_segment(ms, mode, &s, cb);
            return;
        }
        break;
    }
    default:
        return;
    }
    arc_chords(ms, mode, centre, radius, &n, &start, &end, cb);
}

short matst_transform_circle(K_MATRIXSTACK *ms, short mode, const K_CIRCLE *circle,
                             segment_callback cb)
{
    if (circle) circle_or_arc(ms, mode, &circle->centre, circle->radius, &circle->normal, NULL, cb);
    return 0;
}

short matst_transform_arc(K_MATRIXSTACK *ms, short mode, const K_ARC *arc, segment_callback cb)
{
    if (arc) circle_or_arc(ms, mode, &arc->centre, arc->radius, &arc->normal, arc, cb);
    return 0;
}

short convert_A_S(K_MATRIXSTACK *ms, const K_ARC *arc, K_SEGM *segm)
{
    if (ms == NULL || arc == NULL || segm == NULL) return 0;
    const K_VECTOR *d = &ms->view.view_direction;
    K_VECTOR n = arc->normal;
    if (real_normalise(&n) != 0 || vector_orientation(&n, d) != 2) return 0;
    K_LINE across;
    across.point = arc->centre;
    if (naXb(&n, d, &across.direction) != 0) return 0;
    K_CIRCLE c;
    convert_A_C(arc, &c);
    c.normal = n;
    K_POINT x[2];
    if (intersect_LC(&across, &c, x) != 2) return 0;
    const short in0 = point_in_arc_extents(arc, &x[0]), in1 = point_in_arc_extents(arc, &x[1]);
    if (in0 && in1) {
        segm->start = x[0];
        segm->end = x[1];
        return 1;
    }
    /* The ends as seen on the plane through the centre across the view,
     * and the ends of the diameter that the arc reaches; the segment runs
     * between the two that lie farthest apart along the diameter. */
    K_PLANE view_plane;
    view_plane.point = arc->centre;
    view_plane.normal = *d;
    K_POINT cand[4];
    int m = 0;
    project_point_onto_plane(&arc->start, &view_plane, &cand[m++]);
    project_point_onto_plane(&arc->end, &view_plane, &cand[m++]);
    if (in0) cand[m++] = x[0];
    if (in1) cand[m++] = x[1];
    int lo = 0, hi = 0;
    double dlo = K_NO_VALUE, dhi = -K_NO_VALUE;
    for (int i = 0; i < m; i++) {
        K_VECTOR v;
        vector_PP(&arc->centre, &cand[i], &v);
        double s = real_adotb(&v, &across.direction);
        if (s < dlo) {
            dlo = s;
            lo = i;
        }
        if (s > dhi) {
            dhi = s;
            hi = i;
        }
    }
    segm->start = cand[lo];
    segm->end = cand[hi];
    return 1;
}

/* ------------------------------------------------------------ ellipses */

/* An ellipse in its own frame: centre, unit axes X, Y and radii a, b. */
typedef struct ELL_FRAME {
    K_POINT c;
    K_VECTOR X, Y;
    double a, b;
} ELL_FRAME;

static void ell_point(const ELL_FRAME *f, double u, K_POINT *out)
{
    double x = f->a * cos(u), y = f->b * sin(u);
    out->x = f->c.x + x * f->X.x + y * f->Y.x;
    out->y = f->c.y + x * f->X.y + y * f->Y.y;
    out->z = f->c.z + x * f->X.z + y * f->Y.z;
}

/* What the chord test needs of a walk's tolerances: the chord tolerance c
 * (<= 0: no chord limit) and the cosine of the angle tolerance (no angle
 * limit when the tolerance is not positive or reaches a half turn). */
typedef struct ELL_LIMITS {
    double c;
    int angle_limited;
    double cos_t;
} ELL_LIMITS;

/* 1 when the chord over the eccentric angles [u, u + h] keeps within the
 * chord tolerance and turns by at most the angle tolerance; (t0x, t0y) is
 * the tangent at u.  The point of the arc farthest from that chord is the
 * one at u + h/2 (its tangent is parallel to the chord), and its distance
 * is 2 sin^2(h/4) times the distance of the tangent there from the centre.
 * The turn between the end tangents is at most t when their cosine is at
 * least cos t. */
static int ell_chord_fits(const ELL_FRAME *f, const ELL_LIMITS *l, double u, double h,
                          double t0x, double t0y)
{
    double m = u + h / 2.0;
    double cm = cos(m), sm = sin(m);
    double s4 = sin(h / 4.0);
    if (l->c > 0.0) {
        double q = f->b * f->b * cm * cm + f->a * f->a * sm * sm;
        /* 2 s4^2 a b / sqrt(q) > c, without the root and the division. */
        double lhs = 2.0 * s4 * s4 * f->a * f->b;
        if (lhs > 0.0 && lhs * lhs > l->c * l->c * q) return 0;
    }
    if (l->angle_limited) {
        double u1 = u + h;
        double t1x = -f->a * sin(u1), t1y = f->b * cos(u1);
        double dot = t0x * t1x + t0y * t1y;
        double norms = sqrt((t0x * t0x + t0y * t0y) * (t1x * t1x + t1y * t1y));
        if (dot < l->cos_t * norms) return 0;
    }
    return 1;
}

/* The longest step from u, at most `rest`, whose chord fits.  `guess` (0
 * for none) is the step before, which the longest step here is close to on
 * a smooth curve: the search brackets it first. */
static double ell_step(const ELL_FRAME *f, const ELL_LIMITS *l, double u, double rest,
                       double guess)
{
    const double t0x = -f->a * sin(u), t0y = f->b * cos(u);
    double hi = fmin(rest, CURVE_PI / 2.0);
    if (ell_chord_fits(f, l, u, hi, t0x, t0y)) return hi;
    /* A step that fits wherever it starts: the circle of the major radius
     * bounds the sagitta, the ratio of the radii the turning rate. */
    double lo = hi;
    if (l->c > 0.0 && l->c < 2.0 * f->a) lo = fmin(lo, 4.0 * asin(sqrt(l->c / (2.0 * f->a))));
    if (l->angle_limited) lo = fmin(lo, acos(l->cos_t) * f->b / f->a);
    if (!(lo >= CURVE_MIN_STEP)) return CURVE_MIN_STEP;
    if (!ell_chord_fits(f, l, u, lo, t0x, t0y)) return lo; /* rounding at the bound */
    static const double around[2] = {1.01, 0.99};
    for (int j = 0; j < 2; j++) {
        double g = guess * around[j];
        if (!(g > lo && g < hi)) continue;
        if (ell_chord_fits(f, l, u, g, t0x, t0y)) {
            lo = g;
            break;
        }
        hi = g;
    }
    for (int i = 0; i < 60 && hi - lo > 1e-6 * hi; i++) {
        double mid = lo + (hi - lo) / 2.0;
        if (ell_chord_fits(f, l, u, mid, t0x, t0y)) lo = mid;
        else hi = mid;
    }
    return lo;
}

short matst_transform_ellipticalarc(K_MATRIXSTACK *ms, short mode, const K_ELLIPTICALARC *arc,
                                    segment_callback cb, const short *full)
{
    if (ms == NULL || arc == NULL) return 0;
    const short whole = full ? *full : 7;
    ELL_FRAME f;
    f.c = arc->centre;
    f.X = arc->major_axis;
    f.Y = arc->minor_axis;
    f.a = fabs(arc->major_radius);
    f.b = fabs(arc->minor_radius);
    if (!(f.a >= kelmtoll.linear) || !(f.b >= kelmtoll.linear) || f.a == 0.0 || f.b == 0.0)
        return 0;
    K_VECTOR Z;
    if (real_normalise(&f.X) != 0 || real_normalise(&f.Y) != 0 || naXb(&f.X, &f.Y, &Z) != 0)
        return 0;

    /* Eccentric angles of the ends: x = a cos u, y = b sin u. */
    K_VECTOR vs, ve;
    vector_PP(&f.c, &arc->start, &vs);
    vector_PP(&f.c, &arc->end, &ve);
    K_VECTOR2D s2 = {real_adotb(&vs, &f.X) / f.a, real_adotb(&vs, &f.Y) / f.b};
    K_VECTOR2D e2 = {real_adotb(&ve, &f.X) / f.a, real_adotb(&ve, &f.Y) / f.b};
    double u0 = vector_angle_2D(&s2), u1 = vector_angle_2D(&e2);
    if (u1 - u0 <= kelmtoll.angular || whole == 6) u1 += 2.0 * CURVE_PI;

    double c = kelmtoll.chord;
    if (!(c > 0.0)) c = kelmtoll.linear;
    double t = kelmtoll.step_angle;
    if (!(c > 0.0) && !(t > 0.0)) t = CURVE_PI / 12.0;
    ELL_LIMITS lim;
    lim.c = c;
    lim.angle_limited = t > 0.0 && t < CURVE_PI;
    lim.cos_t = lim.angle_limited ? cos(t) : -1.0;

    K_SEGM s;
    s.start = arc->start;
    double u = u0, h = 0.0;
    for (;;) {
        double rest = u1 - u;
        h = ell_step(&f, &lim, u, rest, h);
        if (h >= rest * (1.0 - 1e-12)) break;
        u += h;
        ell_point(&f, u, &s.end);
        matst_transform_segment(ms, mode, &s, cb);
        s.start = s.end;
    }
    s.end = arc->end;
    matst_transform_segment(ms, mode, &s, cb);
    return 0;
}

short matst_transform_ellipse(K_MATRIXSTACK *ms, short mode, const K_ELLIPSE *ellipse,
                              segment_callback cb)
{
    if (ellipse == NULL) return 0;
    K_ELLIPTICALARC a;
    convert_E_Ea(ellipse, &a);
    const short full = 6;
    return matst_transform_ellipticalarc(ms, mode, &a, cb, &full);
}

/* ------------------------------------------------------------ marks */

static void emit_world(segment_callback cb, const K_POINT *a, const K_POINT *b)
{
    K_SUNION u;
    memset(&u, 0, sizeof u);
    u.segm.start = *a;
    u.segm.end = *b;
    deliver(cb, &u, 0);
}

/* p + s v. */
static K_POINT along(const K_POINT *p, const K_VECTOR *v, double s)
{
    K_POINT q = {p->x + s * v->x, p->y + s * v->y, p->z + s * v->z};
    return q;
}

/* (v cos a + w sin a): v turned by a towards w. */
static K_VECTOR turned(const K_VECTOR *v, const K_VECTOR *w, double a)
{
    double c = cos(a), s = sin(a);
    K_VECTOR r = {c * v->x + s * w->x, c * v->y + s * w->y, c * v->z + s * w->z};
    return r;
}

/* The mark shapes at p with axes X, Y (in the space of p) and half size s;
 * `back` takes each point to the world when the shapes are built in eye
 * space.  The circle is left to the caller. */
static void mark_shapes(K_MATRIXSTACK *ms, const K_POINT *p, const K_VECTOR *X, const K_VECTOR *Y,
                        double s, short kinds, int back, segment_callback cb)
{
    const double q = CURVE_PI / 4.0;
    const K_VECTOR Xq = turned(X, Y, q), Yq = turned(Y, X, -q);   /* both turned by +pi/4 */
    const K_VECTOR Xm = turned(X, Y, -q);
    K_POINT pts[10][2];
    for (int bit = 0; bit < 6; bit++) {
        if (!(kinds & (1 << bit)) || bit == 3) continue;
        int n = 0;
        switch (bit) {
        case 0:
            pts[n][0] = *p;
            pts[n++][1] = *p;
            break;
        case 1:
        case 2: {
            const K_VECTOR *u = bit == 1 ? X : &Xq, *v = bit == 1 ? Y : &Yq;
            pts[n][0] = along(p, u, -s);
            pts[n++][1] = along(p, u, s);
            pts[n][0] = along(p, v, -s);
            pts[n++][1] = along(p, v, s);
            break;
        }
        case 4: {
            K_POINT c[4] = {along(p, &Xq, -s), along(p, &Yq, -s), along(p, &Xq, s),
                            along(p, &Yq, s)};
            for (int i = 0; i < 4; i++) {
                pts[n][0] = c[i];
                pts[n++][1] = c[(i + 1) % 4];
            }
            break;
        }
        case 5: {
            K_POINT c[3] = {along(p, Y, s), along(p, &Xq, -s), along(p, &Xm, s)};
            for (int i = 0; i < 3; i++) {
                pts[n][0] = c[i];
                pts[n++][1] = c[(i + 1) % 3];
            }
            break;
        }
        }
        for (int i = 0; i < n; i++) {
            if (back) {
                matst_transform_point(ms, MATST_EYE_TO_WORLD, &pts[i][0], &pts[i][0]);
                matst_transform_point(ms, MATST_EYE_TO_WORLD, &pts[i][1], &pts[i][1]);
            }
            emit_world(cb, &pts[i][0], &pts[i][1]);
        }
    }
}

short matst_createmark(K_MATRIXSTACK *ms, const K_POINT *p, const K_VECTOR *normal, short kinds,
                       double size, segment_callback cb)
{
    if (ms == NULL || p == NULL || cb == NULL) return 0;
    if (normal) {
        K_VECTOR n = *normal;
        if (real_normalise(&n) != 0) return 0;
        K_VECTOR X, Y;
        nvector_arbitraryaxis(&n, &X, &Y);
        K_VECTOR x100 = {100.0 * X.x, 100.0 * X.y, 100.0 * X.z};
        double pix = pixel_length(ms, MATST_WORLD_TO_SCREEN, p, &x100);
        if (!(pix >= kelmtoll.linear) || pix == 0.0) return 0;
        const double s = size / 2.0 * 100.0 / pix;
        mark_shapes(ms, p, &X, &Y, s, kinds, 0, cb);
        if (kinds & MARK_CIRCLE) {
            K_CIRCLE c = {*p, s, n};
            matst_transform_circle(ms, MATST_WORLD_TO_SCREEN, &c, cb);
        }
        return 0;
    }
    /* In the plane of the screen through p: eye axes, the size from the
     * pixels of 100 eye units. */
    K_POINT e;
    matst_transform_point(ms, MATST_WORLD_TO_EYE, p, &e);
    K_POINT e100 = {e.x + 100.0, e.y, e.z}, a, b;
    if (matst_transform_point(ms, MATST_EYE_TO_SCREEN, &e, &a) != 0 ||
        matst_transform_point(ms, MATST_EYE_TO_SCREEN, &e100, &b) != 0)
        return 0;
    double pix = hypot(b.x - a.x, b.y - a.y);
    if (!(pix >= kelmtoll.linear) || pix == 0.0) return 0;
    const double s = size / 2.0 * 100.0 / pix;
    const K_VECTOR X = {1.0, 0.0, 0.0}, Y = {0.0, 1.0, 0.0};
    mark_shapes(ms, &e, &X, &Y, s, kinds, 1, cb);
    if (kinds & MARK_CIRCLE) {
        /* World chords, like the other shapes of this mark. */
        K_CIRCLE c = {*p, s, ms->view.view_direction};
        matst_transform_circle(ms, MATST_COPY, &c, cb);
    }
    return 0;
}

/* ------------------------------------------------------------ ticks */

short matst_createtick(K_MATRIXSTACK *ms, const K_POINT *p, const K_VECTOR *direction,
                       const K_VECTOR *side, short kinds, double length, double width,
                       segment_callback cb)
{
    if (ms == NULL || p == NULL || direction == NULL || cb == NULL) return 0;
    if (real_modulus(direction) == 0.0) return 0;
    const K_VECTOR *d = &ms->view.view_direction;
    K_VECTOR dir100 = {100.0 * direction->x, 100.0 * direction->y, 100.0 * direction->z};
    double pix = pixel_length(ms, MATST_WORLD_TO_SCREEN, p, &dir100);
    if (pix < 0.0) return 0;
    if (pix == 0.0) {
        K_VECTOR u = *direction;
        real_normalise(&u);
        short k = vector_orientation(&u, d) == 1 ? (MARK_POINT | MARK_CIRCLE)
                                                 : (MARK_CROSS | MARK_CIRCLE);
        return matst_createmark(ms, p, NULL, k, width, cb);
    }
    const double L = length * 100.0 / pix;

    K_VECTOR S;
    int own_side = 0;
    if (side && real_modulus(side) > 0.0) {
        K_VECTOR us = *side;
        real_normalise(&us);
        short o = vector_orientation(&us, d);
        if (o != 1 && o != -1) {
            S = *side;
            own_side = 1;
        }
    }
    if (!own_side) aXb(direction, d, &S);
    K_VECTOR s100 = {100.0 * S.x, 100.0 * S.y, 100.0 * S.z};
    double spix = pixel_length(ms, MATST_WORLD_TO_SCREEN, p, &s100);
    const double w = spix > 0.0 ? width / 2.0 * 100.0 / spix : 0.0;

    const K_POINT T = along(p, direction, L), B = along(p, direction, 0.75 * L);
    const K_POINT Bw = along(&B, &S, w), Bmw = along(&B, &S, -w);
    const K_POINT Bh = along(&B, &S, w / 2.0), Bmh = along(&B, &S, -w / 2.0);
    const K_POINT Ph = along(p, &S, w / 2.0), Pmh = along(p, &S, -w / 2.0);
    const K_POINT Pw = along(p, &S, w), Pmw = along(p, &S, -w);
    const K_POINT Th = along(&T, &S, w / 2.0), Tmh = along(&T, &S, -w / 2.0);
    for (int bit = 0; bit < 7; bit++) {
        if (!(kinds & (1 << bit))) continue;
        switch (bit) {
        case 0:
            emit_world(cb, p, &T);
            break;
        case 1:
            emit_world(cb, p, &T);
            emit_world(cb, &Bw, &T);
            emit_world(cb, &Bmw, &T);
            break;
        case 2:
            emit_world(cb, p, &B);
            emit_world(cb, &Bw, &T);
            emit_world(cb, &Bmw, &T);
            emit_world(cb, &Bmw, &Bw);
            break;
        case 3:
        case 4: {
            const K_POINT &a = bit == 3 ? Ph : Pw, &z = bit == 3 ? Pmh : Pmw;
            const K_POINT o[8] = {a, Bh, Bw, T, Bmw, Bmh, z, a};
            for (int i = 0; i < 7; i++) emit_world(cb, &o[i], &o[i + 1]);
            break;
        }
        case 5:
            emit_world(cb, p, &T);
            emit_world(cb, &T, &Bh);
            emit_world(cb, &Bh, &B);
            break;
        case 6: {
            emit_world(cb, p, &B);
            const K_POINT o[5] = {Bh, Th, Tmh, Bmh, Bh};
            for (int i = 0; i < 4; i++) emit_world(cb, &o[i], &o[i + 1]);
            break;
        }
        }
    }
    return 0;
}

/* ------------------------------------------------------------ elements */

static void tr_point(const K_MATRIX *m, K_POINT *p)
{
    K_POINT q = *p;
    mat_transform_point(&q, m, p);
}

static void tr_vector(const K_MATRIX *m, K_VECTOR *v)
{
    K_VECTOR q = *v;
    mat_transform_vector(&q, m, v);
}

/* The transformed radius along the unit source axis v. */
static double tr_radius(const K_MATRIX *m, double r, const K_VECTOR *v)
{
    double out = 0.0;
    mat_transform_radius(r, m, v, &out);
    return out;
}

static void flip(K_VECTOR *v)
{
    v->x = -v->x;
    v->y = -v->y;
    v->z = -v->z;
}

short matst_transform_element(K_MATRIXSTACK *ms, const K_ELEMENT *in, K_ELEMENT *out)
{
    if (ms == NULL || ms->matrices == NULL || in == NULL || out == NULL) return 0;
    *out = *in;
    K_MATRIX m = ms->matrices[0];
    const int mirror = mat_determinant(&m) < 0.0;
    switch (out->type) {
    case 1:
        tr_point(&m, &out->point);
        return 1;
    case 2:
        tr_point(&m, &out->segm.start);
        tr_point(&m, &out->segm.end);
        return 1;
    case 3:
        tr_point(&m, &out->line.point);
        tr_vector(&m, &out->line.direction);
        return 1;
    case 4:
    case 5: {
        /* The circle and the arc share their first three fields. */
        K_CIRCLE *c = &out->circle;
        K_VECTOR X;
        nvector_arbitraryaxis(&in->circle.normal, &X, NULL);
        tr_point(&m, &c->centre);
        tr_vector(&m, &c->normal);
        c->radius = tr_radius(&m, in->circle.radius, &X);
        if (out->type == 5) {
            tr_point(&m, &out->arc.start);
            tr_point(&m, &out->arc.end);
            if (mirror) flip(&out->arc.normal);
        }
        return 1;
    }
    case 6:
    case 7: {
        /* Likewise the ellipse and the elliptical arc. */
        K_ELLIPSE *e = &out->ellipse;
        tr_point(&m, &e->centre);
        tr_vector(&m, &e->major_axis);
        tr_vector(&m, &e->minor_axis);
        e->major_radius = tr_radius(&m, in->ellipse.major_radius, &in->ellipse.major_axis);
        e->minor_radius = tr_radius(&m, in->ellipse.minor_radius, &in->ellipse.minor_axis);
        if (out->type == 7) {
            tr_point(&m, &out->ellipticalarc.start);
            tr_point(&m, &out->ellipticalarc.end);
        }
        return 1;
    }
    case 14:
        tr_point(&m, &out->text.origin);
        tr_vector(&m, &out->text.normal);
        tr_vector(&m, &out->text.direction);
        if (mirror) flip(&out->text.normal);
        return 1;
    case 19:
        out->spline.mat_transform(&m);
        return 1;
    case 20:
        if (out->polyline.points == NULL) return 0;
        out->polyline.mat_transform(&m);
        return 1;
    case 21: {
        UserDefElement *src = in->user.GetClassPtr();
        if (src == NULL) return 0;
        /* When in is out, Set destroys src after cloning it; the buffer
         * lives on in the clone. */
        void *buffer = src->GetBuffer();
        out->user.Set(in->user.GetID(), src);
        UserDefElement *e = out->user.GetClassPtr();
        if (e == NULL) return 0;
        e->SaveToStruct(buffer);
        e->mat_transform(&m);
        return 1;
    }
    default:
        return 0;
    }
}
