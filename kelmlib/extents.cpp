/* extents.cpp: projections of points onto lines, planes, circles and
 * elements, the extent and insideness tests of segments, arcs, circles and
 * ellipses, points at a parameter, the boxes of the primitives, closest
 * points and distances (declared in inc/geometry.h).
 *
 * Coincidence, coplanarity and validation are validate.cpp's; the
 * conversions and intersections used here are intersect.cpp's.  Boxes are
 * the exact boxes of the curves: a tilted circle or ellipse reaches further
 * along an axis than its four vertices do. */
#include "geometry.h"

#include <math.h>
#include <new>

#include "bit_bob.h"
#include "list.h"
#include "v_elem.h"
#include "vectors.h"

static const double TWO_PI = 6.283185307179586476925286766559;

/* ------------------------------------------------------------ helpers */

static void add_scaled(const K_POINT *p, double s, const K_VECTOR *v, K_POINT *out)
{
    out->x = p->x + s * v->x;
    out->y = p->y + s * v->y;
    out->z = p->z + s * v->z;
}

static double vcoord(const K_VECTOR *v, int i) { return i == 0 ? v->x : (i == 1 ? v->y : v->z); }

static void box_start(K_BOUNDS *b, const K_POINT *p)
{
    b->min = *p;
    b->max = *p;
}

static void box_take(K_BOUNDS *b, const K_POINT *p)
{
    if (p->x < b->min.x) b->min.x = p->x;
    if (p->y < b->min.y) b->min.y = p->y;
    if (p->z < b->min.z) b->min.z = p->z;
    if (p->x > b->max.x) b->max.x = p->x;
    if (p->y > b->max.y) b->max.y = p->y;
    if (p->z > b->max.z) b->max.z = p->z;
}

/* The box of a point grown by h[i] on each axis. */
static void box_around(const K_POINT *c, const double h[3], K_BOUNDS *out)
{
    out->min.x = c->x - h[0];
    out->min.y = c->y - h[1];
    out->min.z = c->z - h[2];
    out->max.x = c->x + h[0];
    out->max.y = c->y + h[1];
    out->max.z = c->z + h[2];
}

/* The points of a circle (centre c, radius r, unit normal n) farthest
 * along -axis and +axis for each world axis, two per axis; 0 when the
 * normal is zero.  An axis along the normal gives no point (*have = 0). */
static int circle_axis_extremes(const K_POINT *c, double r, const K_VECTOR *n, K_POINT pts[6],
                                int have[6])
{
    if (real_modulus(n) == 0.0) return 0;
    for (int i = 0; i < 3; i++) {
        /* The world axis projected into the circle's plane. */
        K_VECTOR w = {-vcoord(n, i) * n->x, -vcoord(n, i) * n->y, -vcoord(n, i) * n->z};
        if (i == 0) w.x += 1.0;
        if (i == 1) w.y += 1.0;
        if (i == 2) w.z += 1.0;
        int ok = real_normalise(&w) == 0 && real_modulus(&w) > 0.0 &&
                 sqrt(1.0 - vcoord(n, i) * vcoord(n, i)) > 1e-12;
        have[2 * i] = have[2 * i + 1] = ok;
        if (ok) {
            add_scaled(c, -r, &w, &pts[2 * i]);
            add_scaled(c, r, &w, &pts[2 * i + 1]);
        }
    }
    return 1;
}

/* The points of an ellipse farthest along -axis and +axis for each world
 * axis: for axis i the direction (a U_i, b V_i) of the eccentric parameter. */
static void ellipse_axis_extremes(const K_POINT *c, const K_VECTOR *u, const K_VECTOR *v,
                                  double a, double b, K_POINT pts[6], int have[6])
{
    for (int i = 0; i < 3; i++) {
        double cu = a * vcoord(u, i), cv = b * vcoord(v, i);
        double h = sqrt(cu * cu + cv * cv);
        have[2 * i] = have[2 * i + 1] = h > 0.0;
        if (h <= 0.0) continue;
        double co = cu / h, si = cv / h;
        for (int s = 0; s < 2; s++) {
            double sg = s == 0 ? -1.0 : 1.0;
            K_POINT *p = &pts[2 * i + s];
            *p = *c;
            add_scaled(p, sg * a * co, u, p);
            add_scaled(p, sg * b * si, v, p);
        }
    }
}

/* ------------------------------------------------------------ projections */

void project_point_onto_line(const K_POINT *p, const K_LINE *line, K_POINT *out)
{
    K_VECTOR v;
    K_POINT q = *p;
    vector_PL(&q, line, &v);
    out->x = q.x + v.x;
    out->y = q.y + v.y;
    out->z = q.z + v.z;
}

short project_point_onto_plane(const K_POINT *p, const K_PLANE *plane, K_POINT *out)
{
    K_LINE l;
    l.point = *p;
    l.direction = plane->normal;
    K_POINT x;
    short r = intersect_LPl(&l, plane, &x);
    *out = r == 1 ? x : l.point;
    return r;
}

short project_point_onto_circle(const K_POINT *p, const K_CIRCLE *circle, K_POINT *out)
{
    K_CIRCLE c = *circle;
    K_PLANE pl;
    pl.point = c.centre;
    pl.normal = c.normal;
    K_POINT q;
    project_point_onto_plane(p, &pl, &q);
    K_VECTOR u;
    if (nvector_PP(&c.centre, &q, &u) != 0) return 3;
    /* Of the two points where the line through q and the centre meets the
     * circle, the one on q's side is the nearer. */
    add_scaled(&c.centre, fabs(c.radius), &u, out);
    return 0;
}

void project_point_on_vector(const K_POINT *p, const K_VECTOR *v, double d, K_POINT *out)
{
    K_POINT q = *p;
    add_scaled(&q, d, v, out);
}

void project_point_on_arc(const K_ARC *arc, double length, K_POINT *out)
{
    K_ARC a = *arc;
    K_VECTOR u, r;
    if (fabs(a.radius) < kelmtoll.linear || nvector_PP(&a.centre, &a.start, &u) != 0) {
        *out = a.start;
        return;
    }
    nvector_rotate(&u, &a.normal, length / a.radius, &r);
    add_scaled(&a.centre, fabs(a.radius), &r, out);
}

void point_parametric_PP(const K_POINT *p1, const K_POINT *p2, double t, K_POINT *out)
{
    K_VECTOR u;
    double d;
    K_POINT a = *p1, b = *p2;
    *out = a;
    if (nvector_dist_PP(&a, &b, &u, &d) == 0) add_scaled(&a, t * d, &u, out);
}

void point_on_ellipse(const K_ELLIPSE *e, double angle, K_POINT *out)
{
    K_ELLIPSE el = *e;
    double a = fabs(el.major_radius), b = fabs(el.minor_radius);
    *out = el.centre;
    if (a < kelmtoll.linear || b < kelmtoll.linear) return;
    double c = cos(angle), s = sin(angle);
    double rho = sqrt(fabs(a * a * b * b / (a * a + (b * b - a * a) * c * c)));
    add_scaled(out, rho * c, &el.major_axis, out);
    add_scaled(out, rho * s, &el.minor_axis, out);
}

/* ------------------------------------------------------------ extents */

short point_in_segment_extents(const K_SEGM *s, const K_POINT *p)
{
    K_PLANE pl;
    pl.point = s->start;
    if (nvector_PP(&s->start, &s->end, &pl.normal) != 0) return dist_PP(p, &s->start) == 0.0;
    double len = dist_PP(&s->start, &s->end);
    double d = dist_PPl(p, &pl);
    return (d >= -kelmtoll.linear && d <= len + kelmtoll.linear) ? 1 : 0;
}

/* The sweep test shared by arcs and elliptical arcs: the directions from the
 * centre to start, end and p measured from x about n. */
static short in_sweep(const K_POINT *c, const K_VECTOR *x, const K_VECTOR *n, const K_POINT *s,
                      const K_POINT *e, const K_POINT *p)
{
    K_VECTOR us, ue, up;
    if (nvector_PP(c, s, &us) != 0 || nvector_PP(c, e, &ue) != 0 || nvector_PP(c, p, &up) != 0)
        return 0;
    const double at = kelmtoll.angular;
    double a0 = vector_angle(x, &us, n);
    double a1 = vector_angle(x, &ue, n);
    double a = vector_angle(x, &up, n);
    if (a0 > a1) {
        if (a < a0 - at) a += TWO_PI;
        a1 += TWO_PI;
    }
    return (a >= a0 - at && a <= a1 + at) ? 1 : 0;
}

short point_in_arc_extents(const K_ARC *arc, const K_POINT *p)
{
    K_ARC a = *arc;
    if (!coplaner_PA(p, &a)) return 0;
    if (coincident_points(&a.start, &a.end)) return 1;
    K_VECTOR x;
    nvector_arbitraryaxis(&a.normal, &x, NULL);
    return in_sweep(&a.centre, &x, &a.normal, &a.start, &a.end, p);
}

short point_in_ellipticalarc_extents(const K_ELLIPTICALARC *arc, const K_POINT *p)
{
    K_ELLIPTICALARC a = *arc;
    if (!coplaner_PEa(p, &a)) return 0;
    /* Start equal to end is the whole ellipse, as for arcs. */
    if (coincident_points(&a.start, &a.end)) return 1;
    K_VECTOR n;
    naXb(&a.major_axis, &a.minor_axis, &n);
    return in_sweep(&a.centre, &a.major_axis, &n, &a.start, &a.end, p);
}

short point_within_circle(const K_CIRCLE *c, const K_POINT *p)
{
    if (!coplaner_PC(p, c)) return 0;
    double d = dist_PP(p, &c->centre);
    double r = fabs(c->radius);
    if (d > r + kelmtoll.linear) return 0;
    if (d < r - kelmtoll.linear) return 2;
    return 1;
}

short point_within_ellipse(const K_ELLIPSE *e, const K_POINT *p)
{
    if (!coplaner_PE(p, e)) return 0;
    if (coincident_points(p, &e->centre)) return 2;
    K_VECTOR w;
    vector_PP(&e->centre, p, &w);
    double d = dist_PP(p, &e->centre);
    double a = fabs(e->major_radius), b = fabs(e->minor_radius);
    /* Polar radius of the ellipse along the ray from the centre through p:
     * ab / sqrt(b^2 cos^2 + a^2 sin^2) of the ray's polar angle. */
    double x = real_adotb(&w, &e->major_axis), y = real_adotb(&w, &e->minor_axis);
    double h = sqrt(x * x + y * y);
    double rho = 0.0;
    if (h > 0.0) {
        double co = x / h, si = y / h;
        double den = sqrt(b * b * co * co + a * a * si * si);
        rho = den > 0.0 ? a * b / den : 0.0;
    }
    if (d > rho + kelmtoll.linear) return 0;
    if (d < rho - kelmtoll.linear) return 2;
    return 1;
}

/* ------------------------------------------------------------ boxes */

void bbox_segment(const K_SEGM *s, K_BOUNDS *out)
{
    K_SEGM c = *s;
    box_start(out, &c.start);
    box_take(out, &c.end);
}

void bbox_circle(const K_CIRCLE *c, K_BOUNDS *out)
{
    K_CIRCLE k = *c;
    K_VECTOR n = k.normal;
    double r = fabs(k.radius);
    if (real_normalise(&n) != 0) {
        box_start(out, &k.centre);
        return;
    }
    /* Along axis i the circle reaches r sqrt(1 - n_i^2) from its centre. */
    double h[3];
    for (int i = 0; i < 3; i++) {
        double ni = vcoord(&n, i);
        h[i] = r * sqrt(fmax(0.0, 1.0 - ni * ni));
    }
    box_around(&k.centre, h, out);
}

void bbox_ellipse(const K_ELLIPSE *e, K_BOUNDS *out)
{
    K_ELLIPSE k = *e;
    double a = fabs(k.major_radius), b = fabs(k.minor_radius);
    /* Along axis i the ellipse reaches sqrt(a^2 U_i^2 + b^2 V_i^2). */
    double h[3];
    for (int i = 0; i < 3; i++) {
        double u = a * vcoord(&k.major_axis, i), v = b * vcoord(&k.minor_axis, i);
        h[i] = sqrt(u * u + v * v);
    }
    box_around(&k.centre, h, out);
}

void bbox_arc(const K_ARC *a, K_BOUNDS *out)
{
    K_ARC k = *a;
    box_start(out, &k.start);
    box_take(out, &k.end);
    K_VECTOR n = k.normal;
    K_POINT pts[6];
    int have[6];
    if (real_normalise(&n) != 0 ||
        !circle_axis_extremes(&k.centre, fabs(k.radius), &n, pts, have))
        return;
    for (int i = 0; i < 6; i++)
        if (have[i] && point_in_arc_extents(&k, &pts[i])) box_take(out, &pts[i]);
}

void bbox_ellipticalarc(const K_ELLIPTICALARC *a, K_BOUNDS *out)
{
    K_ELLIPTICALARC k = *a;
    box_start(out, &k.start);
    box_take(out, &k.end);
    K_POINT pts[6];
    int have[6];
    ellipse_axis_extremes(&k.centre, &k.major_axis, &k.minor_axis, fabs(k.major_radius),
                          fabs(k.minor_radius), pts, have);
    for (int i = 0; i < 6; i++)
        if (have[i] && point_in_ellipticalarc_extents(&k, &pts[i])) box_take(out, &pts[i]);
}

void bbox_bounds(const K_BOUNDS *a, const K_BOUNDS *b, K_BOUNDS *out)
{
    K_BOUNDS r;
    r.min.x = fmin(a->min.x, b->min.x);
    r.min.y = fmin(a->min.y, b->min.y);
    r.min.z = fmin(a->min.z, b->min.z);
    r.max.x = fmax(a->max.x, b->max.x);
    r.max.y = fmax(a->max.y, b->max.y);
    r.max.z = fmax(a->max.z, b->max.z);
    *out = r;
}

/* ------------------------------------------------------------ closest points */

void closest_point_LL(const K_LINE *l1, const K_LINE *l2, K_POINT *out)
{
    K_LINE a = *l1, b = *l2;
    *out = a.point;
    double k = adotb(&a.direction, &b.direction);
    if (toll_testp(fabs(k) - 1.0) == 0.0) return;
    K_VECTOR w;
    double m;
    if (nvector_dist_PP(&a.point, &b.point, &w, &m) != 0) return;
    double s = (real_adotb(&w, &a.direction) - real_adotb(&w, &b.direction) * k) * m /
               (1.0 - k * k);
    add_scaled(&a.point, s, &a.direction, out);
}

void closest_point_LC(const K_LINE *line, const K_CIRCLE *c, K_POINT out[2])
{
    K_LINE l = *line;
    K_CIRCLE k = *c;
    K_PLANE pl;
    pl.point = k.centre;
    pl.normal = k.normal;
    double best = K_NO_VALUE;
    K_POINT q;
    add_scaled(&l.point, 100.0, &l.direction, &q);

    /* 1. where the line pierces the circle's plane */
    K_POINT x;
    if (intersect_LPl(&l, &pl, &x) == 1) {
        out[0] = x;
        if (coincident_points(&k.centre, &x)) {
            K_ARC full;
            convert_C_A(&k, &full);
            out[1] = full.start;
            best = fabs(k.radius);
        } else {
            project_point_onto_circle(&x, &k, &out[1]);
            best = dist_PP(&x, &out[1]);
        }
        short o = vector_orientation(&l.direction, &k.normal);
        if (o == 1 || o == -1) return;
    }

    /* 2. the line seen in the circle's plane */
    K_SEGM sg;
    sg.start = l.point;
    sg.end = q;
    if (!coplaner_LPl(&l, &pl)) {
        project_point_onto_plane(&l.point, &pl, &sg.start);
        project_point_onto_plane(&q, &pl, &sg.end);
    }
    K_LINE lp;
    convert_S_L(&sg, &lp);

    /* 3. the points where it crosses the circle */
    K_POINT z[2];
    short n = intersect_LC(&lp, &k, z);
    if (n < 0) n = (short)-n;
    for (short i = 0; i < n && best > 0.0; i++) {
        K_POINT f;
        project_point_onto_line(&z[i], &l, &f);
        double d = dist_PP(&z[i], &f);
        if (d < best) {
            best = d;
            out[0] = f;
            out[1] = z[i];
        }
    }
    if (n > 0) return;

    /* 4. no crossing: the circle point nearest to the projected line */
    K_LINE s;
    s.point = k.centre;
    if (naXb(&k.normal, &lp.direction, &s.direction) != 0) return;
    K_POINT cross, f;
    if (intersect_LL(&s, &lp, &cross) == 0) return;
    project_point_onto_line(&cross, &l, &f);
    K_POINT c1, c2;
    add_scaled(&k.centre, fabs(k.radius), &s.direction, &c1);
    add_scaled(&k.centre, -fabs(k.radius), &s.direction, &c2);
    double d1 = dist_PP(&c1, &f), d2 = dist_PP(&c2, &f);
    const K_POINT *near = d2 < d1 ? &c2 : &c1;
    double d = d2 < d1 ? d2 : d1;
    if (d < best) {
        out[0] = f;
        out[1] = *near;
    }
}

/* ------------------------------------------------------------ distances */

double dist_PP(const K_POINT *p1, const K_POINT *p2)
{
    K_VECTOR d;
    vector_PP(p1, p2, &d);
    return modulus(&d);
}

double real_dist_PP(const K_POINT *p1, const K_POINT *p2)
{
    K_VECTOR d;
    vector_PP(p1, p2, &d);
    return real_modulus(&d);
}

double dist_PP2D(const K_POINT2D *p1, const K_POINT2D *p2)
{
    K_VECTOR2D d;
    vector_PP2D(p1, p2, &d);
    return toll_testp(modulus_2D(&d));
}

double dist_PL(const K_POINT *p, const K_LINE *line)
{
    K_VECTOR n, d;
    if (nvector_PL(p, line, &n) != 0) return 0.0;
    vector_PP(p, &line->point, &d);
    return fabs(real_adotb(&n, &d));
}

double real_dist_PL(const K_POINT *p, const K_LINE *line)
{
    K_VECTOR v;
    vector_PL(p, line, &v);
    return real_modulus(&v);
}

double dist_LL(const K_LINE *l1, const K_LINE *l2)
{
    K_VECTOR c, w;
    aXb(&l1->direction, &l2->direction, &c);
    double m = modulus(&c);
    if (m == 0.0) return dist_PL(&l1->point, l2);
    vector_PP(&l1->point, &l2->point, &w);
    return fabs(adotb(&w, &c)) / m;
}

double dist_LC(const K_LINE *line, const K_CIRCLE *c)
{
    K_LINE l = *line;
    K_CIRCLE k = *c;
    K_PLANE pl;
    pl.point = k.centre;
    pl.normal = k.normal;
    double r = fabs(k.radius);
    K_POINT x;
    if (intersect_LPl(&l, &pl, &x) == 0) {
        /* A line parallel to the plane, at height h above it: the nearest
         * circle point is the one nearest to the line's shadow in the
         * plane, at in-plane distance max(0, b - r). */
        double h = fabs(dist_PPl(&l.point, &pl));
        K_POINT foot;
        project_point_onto_line(&k.centre, &l, &foot);
        double b = sqrt(fmax(0.0, real_dist_PP(&k.centre, &foot) * real_dist_PP(&k.centre, &foot) -
                                      h * h));
        double g = b > r ? b - r : 0.0;
        return toll_testp(sqrt(h * h + g * g));
    }
    K_VECTOR u;
    if (nvector_PP(&k.centre, &x, &u) != 0) {
        /* Through the centre: a circle point at angle phi lies
         * r sqrt(1 - (u(phi).D)^2) from the line, least where u follows the
         * line's direction in the plane: r |D.N|. */
        K_VECTOR n = k.normal, d = l.direction;
        real_normalise(&n);
        real_normalise(&d);
        return toll_testp(r * fabs(real_adotb(&n, &d)));
    }
    K_POINT c1, c2;
    add_scaled(&k.centre, r, &u, &c1);
    add_scaled(&k.centre, -r, &u, &c2);
    return fmin(dist_PL(&c1, &l), dist_PL(&c2, &l));
}

double dist_PPl(const K_POINT *p, const K_PLANE *plane)
{
    K_VECTOR d;
    vector_PP(&plane->point, p, &d);
    return adotb(&plane->normal, &d);
}

double dist_PlOrigin(const K_PLANE *plane)
{
    const K_POINT o = {0.0, 0.0, 0.0};
    return dist_PPl(&o, plane);
}

/* The sweep over points sorted by x: a pair is compared only while the x
 * gap alone is below the best distance so far.  Pairs of equal squared
 * distance give the same distance, so which of them wins does not matter. */
struct XKey {
    double x;
    unsigned long pos;
};

static void sort_by_x(XKey *k, unsigned long n)
{
    /* Heap sort: no allocation, no recursion. */
    auto sift = [k](unsigned long i, unsigned long end) {
        for (;;) {
            unsigned long c = 2 * i + 1;
            if (c >= end) return;
            if (c + 1 < end && k[c + 1].x > k[c].x) c++;
            if (!(k[c].x > k[i].x)) return;
            XKey t = k[i];
            k[i] = k[c];
            k[c] = t;
            i = c;
        }
    };
    for (unsigned long i = n / 2; i-- > 0;) sift(i, n);
    for (unsigned long end = n; end > 1; end--) {
        XKey t = k[0];
        k[0] = k[end - 1];
        k[end - 1] = t;
        sift(0, end - 1);
    }
}

double min_dist_PP(const List<K_POINT> *list)
{
    unsigned long last = list->next_free();
    unsigned long n = 0;
    for (unsigned long i = 1; i < last; i++) {
        K_POINT *p;
        if (list->getptr(i, &p)) n++;
    }
    if (n < 2) return K_NO_VALUE;
    XKey *k = new (std::nothrow) XKey[n];
    const double stop = kelmtoll.linear * kelmtoll.linear;
    double best = K_NO_VALUE;
    K_POINT *bp = NULL, *bq = NULL;
    if (k != NULL) {
        unsigned long m = 0;
        for (unsigned long i = 1; i < last; i++) {
            K_POINT *p;
            if (list->getptr(i, &p)) k[m++] = XKey{p->x, i};
        }
        sort_by_x(k, n);
        for (unsigned long i = 0; i < n && best >= stop; i++) {
            K_POINT *p = NULL;
            list->getptr(k[i].pos, &p);
            for (unsigned long j = i + 1; j < n; j++) {
                double dx = k[j].x - k[i].x;
                if (dx * dx >= best) break;
                K_POINT *q = NULL;
                list->getptr(k[j].pos, &q);
                double dy = q->y - p->y, dz = q->z - p->z;
                double d2 = dx * dx + dy * dy + dz * dz;
                if (d2 < best) {
                    best = d2;
                    bp = p;
                    bq = q;
                }
            }
        }
        delete[] k;
    } else {
        /* No room to sort: every pair. */
        for (unsigned long i = 1; i < last && best >= stop; i++) {
            K_POINT *p;
            if (!list->getptr(i, &p)) continue;
            for (unsigned long j = i + 1; j < last; j++) {
                K_POINT *q;
                if (!list->getptr(j, &q)) continue;
                double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
                double d2 = dx * dx + dy * dy + dz * dz;
                if (d2 <= best) {
                    best = d2;
                    bp = p;
                    bq = q;
                }
            }
        }
    }
    if (bp == NULL) return K_NO_VALUE;
    return dist_PP(bp, bq);
}

/* ------------------------------------------------------------ elements */

short project_point_onto_element(const K_POINT *p, K_ELEMENT *e, K_POINT *out)
{
    K_POINT q = *p;
    *out = q;
    switch (e->type) {
    case 2: {
        K_LINE l;
        convert_S_L(&e->segm, &l);
        project_point_onto_line(&q, &l, out);
        return 1;
    }
    case 3:
        project_point_onto_line(&q, &e->line, out);
        return 1;
    case 4:
    case 5: {
        K_CIRCLE c;
        if (e->type == 5)
            convert_A_C(&e->arc, &c);
        else
            c = e->circle;
        return project_point_onto_circle(&q, &c, out) == 3 ? 0 : 1;
    }
    case 19: {
        K_POINT foot;
        if (e->spline.project_point_onto(&q, &foot, NULL, NULL, NULL) == 0) return 0;
        *out = foot;
        return 1;
    }
    default:
        return 0;
    }
}
