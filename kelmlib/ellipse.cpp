/* ellipse.cpp: the ellipse family declared in inc/ellipse.h: line, circle
 * and ellipse intersections with an ellipse and the feet of the normals
 * from a point.
 *
 * The line case is closed-form.  The feet of the normals are the roots of
 * the normal condition in the eccentric angle t, found by bracketing.  The
 * circle and ellipse cases sample the other curve, classify each sample
 * against the ellipse (outside, on, inside) and halve the bracket of every
 * change of class; touching points come from the feet of the normals (the
 * circle) or from a finer rescan where the curves come close (two
 * ellipses).  Two hits belong to one crossing when they lie within ten
 * linear tolerances, or when the curve between them stays on the ellipse
 * within the tolerance (a grazing crossing is found anywhere in that band).
 *
 * Everything is computed in the ellipse's frame (z = 0 there); the
 * primitives and coplanarity tests are those of geometry.h and vectors.h. */
#include <math.h>
#include <string.h>

#include "ellipse.h"
#include "geometry.h"
#include "vectors.h"
#include "bit_bob.h"

static const double PI = KELM_PI;
static const double TWO_PI = 2.0 * KELM_PI;
static const double HALF_PI = 0.5 * KELM_PI;

/* Halvings of an angle bracket before it is given up. */
static const int HALVINGS = 100;
/* Two hits closer than this many linear tolerances are one point. */
static const double MERGE_TOLERANCES = 10.0;

/* ------------------------------------------------------------ the frame */

typedef struct EFrame {
    K_POINT origin;
    double rows[3][3];
    K_ELLIPSE local; /* centre 0, axes X and Y, radii a >= b */
} EFrame;

static void set_row(double row[3], const K_VECTOR *v)
{
    row[0] = v->x;
    row[1] = v->y;
    row[2] = v->z;
}

/* 1 and the frame of e; 0 for a radius below the tolerance or axes that
 * give no plane.  A minor radius larger than the major one exchanges the
 * axes, so that a >= b in the frame. */
static int make_frame(const K_ELLIPSE *e, EFrame *f)
{
    const double tol = kelmtoll.linear;
    K_ELLIPSE c = *e;
    double a = fabs(c.major_radius), b = fabs(c.minor_radius);
    K_VECTOR major = c.major_axis, minor = c.minor_axis, normal;
    if (!(a >= tol) || !(b >= tol)) return 0;
    if (b > a) {
        K_VECTOR t = major;
        major = minor;
        minor = t;
        double s = a;
        a = b;
        b = s;
    }
    if (naXb(&major, &minor, &normal) != 0) return 0;
    f->origin = c.centre;
    set_row(f->rows[0], &major);
    set_row(f->rows[1], &minor);
    set_row(f->rows[2], &normal);
    memset(&f->local, 0, sizeof f->local);
    f->local.major_axis.x = 1.0;
    f->local.minor_axis.y = 1.0;
    f->local.major_radius = a;
    f->local.minor_radius = b;
    return 1;
}

static K_VECTOR frame_normal(const EFrame *f)
{
    K_VECTOR n = {f->rows[2][0], f->rows[2][1], f->rows[2][2]};
    return n;
}

void point_to_xy(const K_POINT *p, const K_POINT *origin, const double rows[3][3], K_POINT *out)
{
    double d[3] = {p->x - origin->x, p->y - origin->y, p->z - origin->z};
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = rows[i][0] * d[0] + rows[i][1] * d[1] + rows[i][2] * d[2];
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
}

void point_from_xy(const K_POINT *p, const K_POINT *origin, const double rows[3][3], K_POINT *out)
{
    double q[3] = {p->x, p->y, p->z};
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = rows[0][i] * q[0] + rows[1][i] * q[1] + rows[2][i] * q[2];
    out->x = origin->x + r[0];
    out->y = origin->y + r[1];
    out->z = origin->z + r[2];
}

/* ------------------------------------------------------------ small helpers */

double pp2d(const K_POINT *a, const K_POINT *b) { return hypot(a->x - b->x, a->y - b->y); }

short p_exist(short n, const K_POINT *p, const K_POINT *list)
{
    const double d = MERGE_TOLERANCES * kelmtoll.linear;
    for (short i = 0; i < n; i++)
        if (fabs(list[i].x - p->x) <= d && fabs(list[i].y - p->y) <= d) return 1;
    return 0;
}

double step_v(double radius)
{
    double r = fabs(radius);
    double s = 1.0;
    if (r * PI / 180.0 > 1.0) s = 180.0 / (r * PI);
    s = s * PI / 180.0;
    if (TWO_PI / s > 720.0) s = PI / 360.0;
    return s;
}

double angle_p_c(const K_CIRCLE *c, const K_POINT *p)
{
    const double tol = kelmtoll.linear;
    const K_VECTOR n = c->normal;
    double dx, dy;
    if (n.x == 0.0 && n.y == 0.0) {
        dx = p->x - c->centre.x;
        dy = p->y - c->centre.y;
    } else if (n.x == 0.0 && n.z == 0.0) {
        dx = p->x - c->centre.x;
        dy = p->z - c->centre.z;
    } else if (n.y == 0.0 && n.z == 0.0) {
        dx = p->y - c->centre.y;
        dy = p->z - c->centre.z;
    } else {
        dx = p->x - c->centre.x;
        dy = p->y - c->centre.y;
    }
    if (fabs(dx) < tol) return dy >= 0.0 ? HALF_PI : 3.0 * HALF_PI;
    double q = atan(fabs(dy / dx));
    if (dx >= 0.0 && dy >= 0.0) return q;
    if (dx <= 0.0 && dy >= 0.0) return PI - q;
    if (dx <= 0.0) return PI + q;
    return TWO_PI - q;
}

/* ------------------------------------------------------------ classes */

short p_and_e(const K_POINT *local, const K_ELLIPSE *e, double *gap)
{
    const double a = fabs(e->major_radius), b = fabs(e->minor_radius);
    const double x = local->x, y = local->y;
    if (fabs(x) > a || fabs(y) > b) return 1;
    double ye = (b / a) * sqrt(a * a - x * x);
    double g = fabs(ye - fabs(y));
    if (g < kelmtoll.linear) {
        if (gap) *gap = g;
        return 2;
    }
    return ye < fabs(y) ? 1 : 3;
}

short tang_p_e(const K_POINT *local, const K_ELLIPSE *e, K_POINT out[2])
{
    const double a = fabs(e->major_radius), b = fabs(e->minor_radius);
    const double x0 = local->x, y0 = local->y;
    const double a2 = a * a, b2 = b * b;
    if (p_and_e(local, e, NULL) != 1) return 0;
    if (y0 == 0.0) {
        double x = a2 / x0;
        double h = b * sqrt(fmax(0.0, 1.0 - x * x / a2));
        out[0] = K_POINT{x, h, 0.0};
        out[1] = K_POINT{x, -h, 0.0};
        return 2;
    }
    double k = a2 * y0 * y0 + b2 * x0 * x0 - a2 * b2;
    if (k <= 0.0) return 0;
    double s = sqrt(k);
    double den = b2 * x0 * x0 + a2 * y0 * y0;
    for (int i = 0; i < 2; i++) {
        double x = (a2 * b2 * x0 + (i == 0 ? 1.0 : -1.0) * a2 * y0 * s) / den;
        out[i] = K_POINT{x, (a2 * b2 - b2 * x * x0) / (a2 * y0), 0.0};
    }
    return 2;
}

static K_POINT circle_point(const K_CIRCLE *c, double angle)
{
    K_POINT p = {c->centre.x + c->radius * cos(angle), c->centre.y + c->radius * sin(angle), 0.0};
    return p;
}

static int outside(short cls) { return cls == 1; }

/* The class of a frame point by its distance from the ellipse measured
 * along the normal (the implicit function over its gradient): unlike the
 * vertical gap of p_and_e it stays fine at the vertices, so curves that
 * touch there are seen on the ellipse. */
static short classify(const K_POINT *local, const K_ELLIPSE *e)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double x = local->x, y = local->y;
    const double f = x * x / (a * a) + y * y / (b * b) - 1.0;
    const double g = hypot(2.0 * x / (a * a), 2.0 * y / (b * b));
    if (g == 0.0) return 3;
    if (fabs(f / g) < kelmtoll.linear) return 2;
    return f > 0.0 ? 1 : 3;
}

short iter_p(const K_CIRCLE *local, const K_ELLIPSE *e, short mode, double lo, double hi, double *angle,
             K_POINT *out)
{
    for (int i = 0; i < HALVINGS; i++) {
        double mid = 0.5 * (lo + hi);
        K_POINT p = circle_point(local, mid);
        short cls = p_and_e(&p, e, NULL);
        if (cls == 2 || mid <= lo || mid >= hi) {
            if (cls != 2) {
                /* The bracket has collapsed: its middle is the crossing
                 * when the ends still lie on either side of the ellipse. */
                K_POINT pl = circle_point(local, lo), ph = circle_point(local, hi);
                if (outside(p_and_e(&pl, e, NULL)) == outside(p_and_e(&ph, e, NULL))) return 0;
            }
            *angle = mid;
            *out = p;
            return 1;
        }
        if ((mode == 1) == (cls == 1))
            lo = mid;
        else
            hi = mid;
    }
    return 0;
}

/* ------------------------------------------------------------ the line */

short el2b(const K_LINE *local, const K_ELLIPSE *e, K_POINT out[2])
{
    const double tol = kelmtoll.linear;
    const double a = fabs(e->major_radius), b = fabs(e->minor_radius);
    const double x0 = local->point.x, y0 = local->point.y;
    const double dx = local->direction.x, dy = local->direction.y;
    if (!(a >= tol) || !(b >= tol)) return 0;
    if (fabs(dx) < tol) {
        if (fabs(dy) < tol) return 0; /* no direction in the plane */
        if (fabs(fabs(x0) - a) < tol) {
            out[0] = K_POINT{x0, 0.0, 0.0};
            return 1;
        }
        if (fabs(x0) > a) return 0;
        double y = sqrt(b * b * (a * a - x0 * x0)) / a;
        out[0] = K_POINT{x0, y, 0.0};
        out[1] = K_POINT{x0, -y, 0.0};
        return 2;
    }
    const double m = dy / dx, c = y0 - m * x0;
    const double a2 = a * a, b2 = b * b;
    const double den = a2 * m * m + b2;
    const double d = b2 - c * c + a2 * m * m;
    if (fabs(d) < tol) {
        double x = -a2 * m * c / den;
        out[0] = K_POINT{x, m * x + c, 0.0};
        return 1;
    }
    if (d < 0.0) return 0;
    const double s = sqrt(d);
    const double x1 = (-a2 * m * c + a * b * s) / den, x2 = (-a2 * m * c - a * b * s) / den;
    out[0] = K_POINT{x1, m * x1 + c, 0.0};
    out[1] = K_POINT{x2, m * x2 + c, 0.0};
    return 2;
}

short intersect_LEl(const K_LINE *line, const K_ELLIPSE *e, K_POINT out[2])
{
    EFrame f;
    K_LINE l = *line;
    if (!make_frame(e, &f)) return 0;
    K_PLANE plane = {f.origin, frame_normal(&f)};
    if (!coplaner_LPl(&l, &plane)) return 0;
    const double a = f.local.major_radius;
    K_POINT q = {l.point.x + a * l.direction.x, l.point.y + a * l.direction.y, l.point.z + a * l.direction.z};
    K_POINT pl, ql;
    point_to_xy(&l.point, &f.origin, f.rows, &pl);
    point_to_xy(&q, &f.origin, f.rows, &ql);
    pl.z = ql.z = 0.0;
    K_LINE local;
    local.point = ql;
    if (nvector_PP(&ql, &pl, &local.direction) != 0) return 0;
    K_POINT loc[2];
    short n = el2b(&local, &f.local, loc);
    for (short i = 0; i < n; i++) point_from_xy(&loc[i], &f.origin, f.rows, &out[i]);
    return n;
}

/* ------------------------------------------------------------ feet of the normals */

/* Signed distance from (x, y) to the ellipse's normal line at eccentric
 * angle t; zero exactly where that point is a foot. */
static double normal_gap(double t, double x, double y, double a, double b)
{
    double s = sin(t), c = cos(t);
    double g = a * x * s - b * y * c - (a * a - b * b) * s * c;
    return g / sqrt(b * b * c * c + a * a * s * s);
}

static K_POINT ellipse_at(double t, double a, double b)
{
    K_POINT p = {a * cos(t), b * sin(t), 0.0};
    return p;
}

/* The root of normal_gap in [lo, hi], whose ends have opposite signs. */
static double root_between(double lo, double hi, double x, double y, double a, double b)
{
    double glo = normal_gap(lo, x, y, a, b);
    for (int i = 0; i < 200; i++) {
        double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        double g = normal_gap(mid, x, y, a, b);
        if (g == 0.0) return mid;
        if ((g < 0.0) == (glo < 0.0)) {
            lo = mid;
            glo = g;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

/* The feet in the fourth quadrant (t in (3 pi/2, 2 pi)) of a first-quadrant
 * point (x, y > 0), in increasing t: none, one (P on the evolute) or two.
 * normal_gap is negative at both ends there, so the feet straddle its
 * largest value. */
static int fourth_quadrant_feet(double x, double y, double a, double b, double t_out[2])
{
    const int samples = 360;
    const double lo = 3.0 * HALF_PI, span = HALF_PI;
    int best = 0;
    double gbest = -HUGE_VAL;
    for (int i = 1; i < samples; i++) {
        double g = normal_gap(lo + span * i / samples, x, y, a, b);
        if (g > gbest) {
            gbest = g;
            best = i;
        }
    }
    /* Golden-section refinement of the largest value. */
    double l = lo + span * (best - 1) / samples, h = lo + span * (best + 1) / samples;
    const double phi = 0.6180339887498949;
    double m1 = h - phi * (h - l), m2 = l + phi * (h - l);
    double g1 = normal_gap(m1, x, y, a, b), g2 = normal_gap(m2, x, y, a, b);
    for (int i = 0; i < 80 && h - l > 1e-15; i++) {
        if (g1 < g2) {
            l = m1;
            m1 = m2;
            g1 = g2;
            m2 = l + phi * (h - l);
            g2 = normal_gap(m2, x, y, a, b);
        } else {
            h = m2;
            m2 = m1;
            g2 = g1;
            m1 = h - phi * (h - l);
            g1 = normal_gap(m1, x, y, a, b);
        }
    }
    double tmax = 0.5 * (l + h);
    double gmax = normal_gap(tmax, x, y, a, b);
    if (fabs(gmax) < kelmtoll.linear) {
        t_out[0] = tmax;
        return 1;
    }
    if (gmax < 0.0) return 0;
    t_out[0] = root_between(lo, tmax, x, y, a, b);
    t_out[1] = root_between(tmax, lo + span, x, y, a, b);
    return 2;
}

static int add_foot(K_POINT *feet, int n, K_POINT p)
{
    if (n >= 4) return n;
    for (int i = 0; i < n; i++)
        if (coincident_points(&feet[i], &p)) return n;
    feet[n] = p;
    return n + 1;
}

/* The feet from a first-quadrant frame point (x, y >= 0) and its where and
 * axis codes; returns the number of feet. */
static int feet_first_quadrant(double x, double y, double a, double b, short *where, short *axis, K_POINT feet[4])
{
    const double tol = kelmtoll.linear;
    const double c2 = a * a - b * b;
    if (x > a || y > b) {
        *where = 1;
    } else {
        double ye = (b / a) * sqrt(a * a - x * x);
        *where = fabs(ye - y) < tol ? 2 : (ye >= y ? 3 : 1);
    }
    if (x < tol && y < tol)
        *axis = 3;
    else if (x < tol)
        *axis = 2;
    else if (y < tol)
        *axis = 1;
    else
        *axis = 0;

    const K_POINT va = {a, 0.0, 0.0}, vma = {-a, 0.0, 0.0}, vb = {0.0, b, 0.0}, vmb = {0.0, -b, 0.0};
    int n = 0;
    double t4[2];
    if (*axis == 3) {
        feet[0] = vb;
        feet[1] = vma;
        feet[2] = vmb;
        feet[3] = va;
        return 4;
    }
    /* Feet off the axes for a point on the minor axis: sin t = -b y / c^2. */
    K_POINT minor_side = {0.0, 0.0, 0.0};
    int has_minor_side = 0;
    if (*axis == 2 && c2 > 0.0 && b * y < c2) {
        double s = -b * y / c2;
        minor_side = K_POINT{-a * sqrt(1.0 - s * s), b * s, 0.0};
        has_minor_side = 1;
    }
    if (*where == 1) {
        if (*axis == 1) {
            feet[0] = va;
            feet[1] = vma;
            return 2;
        }
        if (*axis == 2) {
            n = add_foot(feet, n, vb);
            n = add_foot(feet, n, vmb);
            if (has_minor_side) {
                n = add_foot(feet, n, minor_side);
                n = add_foot(feet, n, K_POINT{-minor_side.x, minor_side.y, 0.0});
            }
            return n;
        }
        n = add_foot(feet, n, ellipse_at(root_between(0.0, HALF_PI, x, y, a, b), a, b));
        n = add_foot(feet, n, ellipse_at(root_between(PI, 3.0 * HALF_PI, x, y, a, b), a, b));
        int k = fourth_quadrant_feet(x, y, a, b, t4);
        for (int i = 0; i < k; i++) n = add_foot(feet, n, ellipse_at(t4[i], a, b));
        return n;
    }
    if (*axis == 1 && x >= c2 / a) {
        feet[0] = va;
        feet[1] = vma;
        return 2;
    }
    if (*axis == 2 && y >= c2 / b) {
        feet[0] = vb;
        feet[1] = vmb;
        return 2;
    }
    if (*where == 2) {
        n = add_foot(feet, n, K_POINT{x, y, 0.0});
    } else if (*axis == 0) {
        n = add_foot(feet, n, ellipse_at(root_between(0.0, HALF_PI, x, y, a, b), a, b));
    } else if (*axis == 1) {
        /* On the major axis inside the evolute: cos t = a x / c^2. */
        double t = acos(fmin(1.0, a * x / c2));
        K_POINT f = ellipse_at(t, a, b);
        n = add_foot(feet, n, f);
        n = add_foot(feet, n, K_POINT{f.x, -f.y, 0.0});
        n = add_foot(feet, n, va);
        n = add_foot(feet, n, vma);
    }
    if (*axis == 2) {
        n = add_foot(feet, n, vb);
        n = add_foot(feet, n, vmb);
        if (has_minor_side) {
            n = add_foot(feet, n, minor_side);
            n = add_foot(feet, n, K_POINT{-minor_side.x, minor_side.y, 0.0});
        }
    }
    if (*axis == 0) {
        n = add_foot(feet, n, ellipse_at(root_between(PI, 3.0 * HALF_PI, x, y, a, b), a, b));
        int k = fourth_quadrant_feet(x, y, a, b, t4);
        for (int i = 0; i < k; i++) n = add_foot(feet, n, ellipse_at(t4[i], a, b));
    }
    return n;
}

short project_point_onto_ellipse(const K_POINT *p, const K_ELLIPSE *e, short *where, short *axis, short *count,
                                 K_POINT out[4])
{
    EFrame f;
    K_POINT pt = *p, local, feet[4];
    *count = 0;
    *where = 0;
    *axis = 0;
    if (!make_frame(e, &f)) return -1;
    point_to_xy(&pt, &f.origin, f.rows, &local);
    short result = fabs(local.z) >= kelmtoll.linear ? 2 : 0;
    const double sx = local.x < 0.0 ? -1.0 : 1.0, sy = local.y < 0.0 ? -1.0 : 1.0;
    int n = feet_first_quadrant(fabs(local.x), fabs(local.y), f.local.major_radius, f.local.minor_radius, where, axis,
                                feet);
    for (int i = 0; i < n; i++) {
        K_POINT q = {sx * feet[i].x, sy * feet[i].y, 0.0};
        point_from_xy(&q, &f.origin, f.rows, &out[i]);
    }
    *count = (short)n;
    return result;
}

/* ------------------------------------------------------------ circle and ellipse */

/* Hits of a sweep, with the sweep parameter of each, kept once each. */
typedef struct Hits {
    short n;
    K_POINT p[4];
    double t[4];
} Hits;

static double angle_between(double t1, double t2)
{
    double d = fmod(fabs(t1 - t2), TWO_PI);
    return d > PI ? TWO_PI - d : d;
}

/* The middle of the shorter arc from t1 to t2. */
static double angle_middle(double t1, double t2)
{
    double d = fmod(t2 - t1, TWO_PI);
    if (d > PI) d -= TWO_PI;
    if (d < -PI) d += TWO_PI;
    return t1 + 0.5 * d;
}

/* One hit of a sweep: the curve point at parameter t (frame coordinates).
 * same_band(t1, t2) tells whether the curve between two hits stays on the
 * other curve. */
typedef int (*SameBand)(const void *ctx, double t1, double t2);

static void add_hit(Hits *h, double t, K_POINT p, double window, SameBand same, const void *ctx)
{
    if (h->n >= 4) return;
    if (p_exist(h->n, &p, h->p)) return;
    for (short i = 0; i < h->n; i++)
        if (angle_between(t, h->t[i]) < window && same(ctx, h->t[i], t)) return;
    h->p[h->n] = p;
    h->t[h->n] = t;
    h->n++;
}

typedef struct CircleCtx {
    K_CIRCLE circle; /* frame circle, first quadrant */
    const K_ELLIPSE *ellipse;
} CircleCtx;

static short circle_class(const CircleCtx *c, double angle, K_POINT *p)
{
    *p = circle_point(&c->circle, angle);
    return classify(p, c->ellipse);
}

static int circle_same_band(const void *ctx, double t1, double t2)
{
    K_POINT p;
    return circle_class((const CircleCtx *)ctx, angle_middle(t1, t2), &p) == 2;
}

/* Looks for a crossing in [lo, hi] of the circle angle and adds it. */
static void circle_bracket(const CircleCtx *c, Hits *h, double lo, double hi, double window)
{
    K_POINT p;
    short clo = circle_class(c, lo, &p), chi = circle_class(c, hi, &p);
    if (clo == 2 || chi == 2 || outside(clo) == outside(chi)) return;
    const int lo_out = outside(clo);
    for (int i = 0; i < HALVINGS; i++) {
        double mid = 0.5 * (lo + hi);
        short cls = circle_class(c, mid, &p);
        if (cls == 2 || mid <= lo || mid >= hi) { /* on the ellipse, or collapsed across it */
            add_hit(h, mid, p, window, circle_same_band, c);
            return;
        }
        if (outside(cls) == lo_out)
            lo = mid;
        else
            hi = mid;
    }
}

short intersect_CEl(const K_CIRCLE *circle, const K_ELLIPSE *e, K_POINT out[4])
{
    const double tol = kelmtoll.linear;
    EFrame f;
    K_CIRCLE c = *circle;
    if (!make_frame(e, &f)) return 0;
    K_VECTOR n = frame_normal(&f);
    short orient = vector_orientation(&c.normal, &n);
    if (orient != 1 && orient != -1) return 0;
    K_POINT centre;
    point_to_xy(&c.centre, &f.origin, f.rows, &centre);
    if (fabs(centre.z) > tol) return 0;
    const double r = fabs(c.radius);
    if (!(r >= tol)) return 0;
    const double a = f.local.major_radius, b = f.local.minor_radius;
    const double sx = centre.x < 0.0 ? -1.0 : 1.0, sy = centre.y < 0.0 ? -1.0 : 1.0;
    CircleCtx ctx;
    ctx.circle.centre = K_POINT{fabs(centre.x), fabs(centre.y), 0.0};
    ctx.circle.radius = r;
    ctx.circle.normal = K_VECTOR{0.0, 0.0, 1.0};
    ctx.ellipse = &f.local;
    const double step = step_v(r);

    short where, axis;
    K_POINT feet[4];
    int nf = feet_first_quadrant(ctx.circle.centre.x, ctx.circle.centre.y, a, b, &where, &axis, feet);
    double dmin = HUGE_VAL, dmax = 0.0, d[4];
    for (int i = 0; i < nf; i++) {
        d[i] = pp2d(&ctx.circle.centre, &feet[i]);
        dmin = fmin(dmin, d[i]);
        dmax = fmax(dmax, d[i]);
    }
    if (dmin > r + tol || dmax < r - tol) return 0; /* apart, or the ellipse inside */
    if (hypot(ctx.circle.centre.x, ctx.circle.centre.y) > a + r + tol) return 0;

    Hits h;
    h.n = 0;
    const double window = 2.0 * step;
    /* Touching points are the feet at distance r; feet within one chord gap
     * of r may hide two crossings within one step, so they are probed. */
    const double m = r - r * cos(step);
    for (int i = 0; i < nf; i++) {
        double tf = angle_p_c(&ctx.circle, &feet[i]);
        if (fabs(d[i] - r) <= tol) add_hit(&h, tf, feet[i], window, circle_same_band, &ctx);
    }
    for (int i = 0; i < nf; i++) {
        if (fabs(d[i] - r) > m + tol) continue;
        double tf = angle_p_c(&ctx.circle, &feet[i]);
        circle_bracket(&ctx, &h, tf - step, tf, window);
        circle_bracket(&ctx, &h, tf, tf + step, window);
    }
    /* The sweep of the whole circle. */
    const int steps = (int)ceil(TWO_PI / step);
    double tp = 0.0;
    K_POINT p;
    short cp = circle_class(&ctx, 0.0, &p);
    if (cp == 2) add_hit(&h, 0.0, p, window, circle_same_band, &ctx);
    for (int k = 1; k <= steps && h.n < 4; k++) {
        double t = k == steps ? TWO_PI : k * step;
        short cls = circle_class(&ctx, t, &p);
        if (cls == 2)
            add_hit(&h, t, p, window, circle_same_band, &ctx);
        else if (cp != 2 && outside(cp) != outside(cls))
            circle_bracket(&ctx, &h, tp, t, window);
        tp = t;
        cp = cls;
    }
    for (short i = 0; i < h.n; i++) {
        K_POINT q = {sx * h.p[i].x, sy * h.p[i].y, 0.0};
        point_from_xy(&q, &f.origin, f.rows, &out[i]);
    }
    return h.n;
}

/* ------------------------------------------------------------ two ellipses */

typedef struct EllipseCtx {
    const EFrame *f1, *f2;
} EllipseCtx;

/* The point of e1 at eccentric angle t in e1's frame and its class against
 * e2. */
static short ellipse_class(const EllipseCtx *c, double t, K_POINT *local1)
{
    K_POINT p1 = ellipse_at(t, c->f1->local.major_radius, c->f1->local.minor_radius), w, p2;
    point_from_xy(&p1, &c->f1->origin, c->f1->rows, &w);
    point_to_xy(&w, &c->f2->origin, c->f2->rows, &p2);
    if (local1) *local1 = p1;
    return classify(&p2, &c->f2->local);
}

static int ellipse_same_band(const void *ctx, double t1, double t2)
{
    return ellipse_class((const EllipseCtx *)ctx, angle_middle(t1, t2), NULL) == 2;
}

static void ellipse_bracket(const EllipseCtx *c, Hits *h, double lo, double hi, double window)
{
    K_POINT p;
    short clo = ellipse_class(c, lo, NULL), chi = ellipse_class(c, hi, NULL);
    if (clo == 2 || chi == 2 || outside(clo) == outside(chi)) return;
    const int lo_out = outside(clo);
    for (int i = 0; i < HALVINGS; i++) {
        double mid = 0.5 * (lo + hi);
        short cls = ellipse_class(c, mid, &p);
        if (cls == 2 || mid <= lo || mid >= hi) { /* on e2, or collapsed across it */
            add_hit(h, mid, p, window, ellipse_same_band, c);
            return;
        }
        if (outside(cls) == lo_out)
            lo = mid;
        else
            hi = mid;
    }
}

short intersect_ElEl(const K_ELLIPSE *e1, const K_ELLIPSE *e2, K_POINT out[4])
{
    const double tol = kelmtoll.linear;
    EFrame f1, f2;
    if (!make_frame(e1, &f1) || !make_frame(e2, &f2)) return 0;
    K_VECTOR n1 = frame_normal(&f1), n2 = frame_normal(&f2);
    short orient = vector_orientation(&n1, &n2);
    if (orient != 1 && orient != -1) return 0;
    K_POINT c2;
    point_to_xy(&f2.origin, &f1.origin, f1.rows, &c2);
    if (fabs(c2.z) > tol) return 0;

    EllipseCtx ctx = {&f1, &f2};
    const double a1 = f1.local.major_radius, b1 = f1.local.minor_radius;
    const double a2 = f2.local.major_radius, b2 = f2.local.minor_radius;
    const double step = step_v(a1);
    /* The fine step keeps the chord of the tightest bend of e1 within a
     * hundredth of the tolerance; it never falls below a thousandth of the
     * step, so the rescan of one step always ends. */
    const double rho = b1 * b1 / a1;
    double w = 0.0;
    if (rho > 0.0 && tol / 100.0 < rho) w = 2.0 * acos((rho - tol / 100.0) / rho);
    if (w == 0.0) w = kelmtoll.angular / 1e5;
    w = fmax(w, step / 1000.0);
    const double chord_bound = 1.5 * 2.0 * (a1 * a1 / b1) * sin(step / 2.0);
    const double fd = sqrt(fmax(0.0, a2 * a2 - b2 * b2));
    const K_POINT foc_l[2] = {{fd, 0.0, 0.0}, {-fd, 0.0, 0.0}};
    K_POINT foci[2];
    for (int i = 0; i < 2; i++) {
        K_POINT w2;
        point_from_xy(&foc_l[i], &f2.origin, f2.rows, &w2);
        point_to_xy(&w2, &f1.origin, f1.rows, &foci[i]);
    }

    /* Two different ellipses share at most four points: sixteen common
     * samples mean e1 lies on e2, which gives no points. */
    int on_count = 0;
    for (int i = 0; i < 16; i++) on_count += ellipse_class(&ctx, TWO_PI * i / 16.0, NULL) == 2;
    if (on_count == 16) return 0;

    Hits h;
    h.n = 0;
    const double window = 2.0 * step;
    const int steps = (int)ceil(TWO_PI / step);
    K_POINT p;
    double tp = 0.0;
    short cp = ellipse_class(&ctx, 0.0, &p);
    if (cp == 2) add_hit(&h, 0.0, p, window, ellipse_same_band, &ctx);
    for (int k = 1; k <= steps && h.n < 4; k++) {
        double t = k == steps ? TWO_PI : k * step;
        short cls = ellipse_class(&ctx, t, &p);
        if (cls == 2) {
            add_hit(&h, t, p, window, ellipse_same_band, &ctx);
        } else if (cp != 2 && outside(cp) != outside(cls)) {
            ellipse_bracket(&ctx, &h, tp, t, window);
        } else if (cp != 2 && fabs(pp2d(&p, &foci[0]) + pp2d(&p, &foci[1]) - 2.0 * a2) < chord_bound) {
            /* Close to e2 without a change: a touching may lie between the
             * samples, so the step is rescanned finely. */
            double sp = tp;
            short sc = cp;
            for (double s = tp + w; sc != 2 && h.n < 4; s += w) {
                if (s > t) s = t;
                K_POINT q;
                short scls = ellipse_class(&ctx, s, &q);
                if (scls == 2)
                    add_hit(&h, s, q, window, ellipse_same_band, &ctx);
                else if (outside(scls) != outside(sc))
                    ellipse_bracket(&ctx, &h, sp, s, window);
                if (s >= t) break;
                sp = s;
                sc = scls;
            }
        }
        tp = t;
        cp = cls;
    }
    for (short i = 0; i < h.n; i++) point_from_xy(&h.p[i], &f1.origin, f1.rows, &out[i]);
    return h.n;
}
