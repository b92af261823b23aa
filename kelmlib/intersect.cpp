/* intersect.cpp: the record conversions, the angle normalisers beside
 * ang0_2pi, the spherical coordinates and the closed-form intersections of
 * lines, planes, boxes and circles, declared in inc/geometry.h.  ang0_2pi
 * and dist_PL2D are geometry.cpp's; ellipse intersections live with the
 * ellipses.
 *
 * The distances, coincidence and coplanarity tests used here are the public
 * ones of extents.cpp and validate.cpp. */
#include <math.h>
#include <string.h>

#include "geometry.h"
#include "vectors.h"
#include "bit_bob.h"

static const double TWO_PI = 6.283185307179586476925286766559;
static const double PI = KELM_PI;

/* ------------------------------------------------------------ helpers */

static void add_scaled(const K_POINT *p, double s, const K_VECTOR *v, K_POINT *out)
{
    out->x = p->x + s * v->x;
    out->y = p->y + s * v->y;
    out->z = p->z + s * v->z;
}

/* ------------------------------------------------------------ conversions */

void convert_S_L(const K_SEGM *s, K_LINE *out)
{
    K_SEGM c = *s;
    out->point = c.start;
    nvector_PP(&c.start, &c.end, &out->direction);
}

void convert_A_C(const K_ARC *a, K_CIRCLE *out)
{
    K_ARC c = *a;
    out->centre = c.centre;
    out->radius = c.radius;
    out->normal = c.normal;
}

void convert_C_A(const K_CIRCLE *c, K_ARC *out)
{
    K_CIRCLE k = *c;
    K_VECTOR x;
    nvector_arbitraryaxis(&k.normal, &x, NULL);
    out->centre = k.centre;
    out->radius = k.radius;
    out->normal = k.normal;
    add_scaled(&k.centre, fabs(k.radius), &x, &out->start);
    out->end = out->start;
}

void convert_Ea_E(const K_ELLIPTICALARC *a, K_ELLIPSE *out)
{
    K_ELLIPTICALARC c = *a;
    out->centre = c.centre;
    out->major_axis = c.major_axis;
    out->minor_axis = c.minor_axis;
    out->major_radius = c.major_radius;
    out->minor_radius = c.minor_radius;
}

void convert_E_Ea(const K_ELLIPSE *e, K_ELLIPTICALARC *out)
{
    K_ELLIPSE c = *e;
    out->centre = c.centre;
    out->major_axis = c.major_axis;
    out->minor_axis = c.minor_axis;
    out->major_radius = c.major_radius;
    out->minor_radius = c.minor_radius;
    add_scaled(&c.centre, c.major_radius, &c.major_axis, &out->start);
    out->end = out->start;
}

void convert_BOUNDS_P(const K_BOUNDS *b, K_POINT out[8])
{
    const double x0 = b->min.x, y0 = b->min.y, z0 = b->min.z;
    const double x1 = b->max.x, y1 = b->max.y, z1 = b->max.z;
    const K_POINT c[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                          {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    memcpy(out, c, sizeof c);
}

void convert_P_SPH(const K_POINT *p, K_SPHPOINT *out)
{
    double x = p->x, y = p->y, z = p->z;
    double hxy = hypotenuse(x, y);
    double r = hypotenuse(hxy, z);
    K_SPHPOINT s = {r, 0.0, 0.0};
    if (r != 0.0) {
        if (hxy > kelmtoll.linear) {
            K_VECTOR xaxis = {1.0, 0.0, 0.0}, zaxis = {0.0, 0.0, 1.0};
            K_VECTOR u = {x, y, 0.0};
            real_normalise(&u);
            s.azimuth = vector_angle(&xaxis, &u, &zaxis);
        } else {
            s.azimuth = K_NO_VALUE;
        }
        double c = z / r;   /* r is snapped: keep the cosine in range */
        if (c > 1.0) c = 1.0;
        if (c < -1.0) c = -1.0;
        s.polar = acos(c);
    }
    *out = s;
}

void convert_SPH_P(const K_SPHPOINT *s, K_POINT *out)
{
    K_SPHPOINT c = *s;
    double h = fabs(c.radius * sin(c.polar));
    out->z = c.radius * cos(c.polar);
    out->x = 0.0;
    out->y = 0.0;
    if (c.azimuth != K_NO_VALUE) {
        out->x = h * cos(c.azimuth);
        out->y = h * sin(c.azimuth);
    }
}

/* ------------------------------------------------------------ angles, lengths */

void ang0_360(double *angle)
{
    double a = *angle;
    if (!isfinite(a)) return;
    /* Far out of range, whole turns one at a time would take long, or never
     * end once a turn is below the value's precision. */
    if (fabs(a) > 1000.0 * 360.0) a = fmod(a, 360.0);
    while (a < 0.0) a += 360.0;
    while (a > 360.0) a -= 360.0;
    *angle = a;
}

void angpi_pi(double *angle)
{
    ang0_2pi(angle);
    if (*angle > PI) *angle -= TWO_PI;
}

double hypotenuse(double a, double b)
{
    return toll_testp(sqrt(fabs(a * a + b * b)));
}

/* ------------------------------------------------------------ lines, planes */

short intersect_LL(const K_LINE *l1, const K_LINE *l2, K_POINT *out)
{
    const double tol = kelmtoll.linear;
    K_LINE a = *l1, b = *l2;
    K_VECTOR c;
    aXb(&a.direction, &b.direction, &c);
    /* The plane to solve in: the largest component of the cross product, z
     * preferred on ties, then x, then y. */
    int w = 2;
    double cw = c.z;
    if (fabs(c.x) > fabs(cw)) { w = 0; cw = c.x; }
    if (fabs(c.y) > fabs(cw)) { w = 1; cw = c.y; }
    if (fabs(cw) < tol) return 0;
    int u = (w + 1) % 3, v = (w + 2) % 3;   /* z: x, y;  x: y, z;  y: z, x */

    /* Solve relative to the midpoint of the two points, so that lines far
     * from the origin keep their precision. */
    K_POINT m;
    point_parametric_PP(&a.point, &b.point, 0.5, &m);
    double q1[3] = {a.point.x - m.x, a.point.y - m.y, a.point.z - m.z};
    double q2[3] = {b.point.x - m.x, b.point.y - m.y, b.point.z - m.z};
    double d1[3] = {a.direction.x, a.direction.y, a.direction.z};
    double d2[3] = {b.direction.x, b.direction.y, b.direction.z};
    double du = q2[u] - q1[u], dv = q2[v] - q1[v], dw = q2[w] - q1[w];
    double t = (du * d1[v] - dv * d1[u]) / cw;
    double s;
    if (fabs(d1[u]) > fabs(d1[v])) s = (du + d2[u] * t) / d1[u];
    else s = (dv + d2[v] * t) / d1[v];
    double r = (d1[w] * s - d2[w] * t) - dw;
    if (fabs(r) > tol) return 0;
    out->x = m.x + q1[0] + s * d1[0];
    out->y = m.y + q1[1] + s * d1[1];
    out->z = m.z + q1[2] + s * d1[2];
    return 1;
}

short intersect_LL2D(const K_LINE2D *l1, const K_LINE2D *l2, K_POINT2D *out)
{
    K_LINE2D a = *l1, b = *l2;
    double d = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
    if (fabs(d) < kelmtoll.linear) return 0;
    double t = (a.direction.y * (b.point.x - a.point.x) + a.direction.x * (a.point.y - b.point.y)) / d;
    out->x = b.point.x + t * b.direction.x;
    out->y = b.point.y + t * b.direction.y;
    return 1;
}

short intersect_LPl(const K_LINE *line, const K_PLANE *plane, K_POINT *out)
{
    K_LINE l = *line;
    K_PLANE p = *plane;
    double d = adotb(&l.direction, &p.normal);
    if (d == 0.0) return 0;
    K_VECTOR w;
    vector_PP(&l.point, &p.point, &w);
    double t = real_adotb(&p.normal, &w) / d;
    add_scaled(&l.point, t, &l.direction, out);
    return 1;
}

short intersect_PlPl(const K_PLANE *p1, const K_PLANE *p2, K_LINE *out)
{
    K_PLANE a = *p1, b = *p2;
    K_VECTOR dir;
    if (naXb(&a.normal, &b.normal, &dir) != 0) return 0;
    /* A line of the first plane across the line sought meets the second
     * plane on it. */
    K_LINE aux;
    aux.point = a.point;
    naXb(&dir, &a.normal, &aux.direction);
    K_POINT p;
    if (intersect_LPl(&aux, &b, &p) == 0) return 0;
    out->point = p;
    out->direction = dir;
    return 1;
}

short intersect_PlPlPl(const K_PLANE *p1, const K_PLANE *p2, const K_PLANE *p3, K_POINT *out)
{
    K_LINE l;
    if (intersect_PlPl(p1, p2, &l) == 0) return 0;
    return intersect_LPl(&l, p3, out);
}

short intersect_LB(const K_LINE *line, const K_BOUNDS *box, K_POINT out[2])
{
    const double tol = kelmtoll.linear;
    K_LINE l = *line;
    K_BOUNDS b = *box;
    /* An empty box holds +1e255 as minimum and -1e255 as maximum: no face. */
    if (b.min.x == K_NO_VALUE || b.min.y == K_NO_VALUE || b.min.z == K_NO_VALUE ||
        b.max.x == -K_NO_VALUE || b.max.y == -K_NO_VALUE || b.max.z == -K_NO_VALUE)
        return 0;
    double c[3] = {(b.min.x + b.max.x) / 2.0, (b.min.y + b.max.y) / 2.0, (b.min.z + b.max.z) / 2.0};
    double h[3] = {fabs(b.max.x - b.min.x) / 2.0, fabs(b.max.y - b.min.y) / 2.0,
                   fabs(b.max.z - b.min.z) / 2.0};
    /* Faces: z max, z min, x max, x min, y max, y min. */
    static const int axis_of[6] = {2, 2, 0, 0, 1, 1};
    K_POINT first = {0, 0, 0}, same = {0, 0, 0};
    int hits = 0, have_same = 0;
    for (int f = 0; f < 6; f++) {
        int ax = axis_of[f];
        double sgn = (f & 1) ? -1.0 : 1.0;
        K_PLANE pl;
        double pc[3] = {c[0], c[1], c[2]};
        pc[ax] += sgn * h[ax];
        pl.point.x = pc[0]; pl.point.y = pc[1]; pl.point.z = pc[2];
        pl.normal.x = ax == 0; pl.normal.y = ax == 1; pl.normal.z = ax == 2;
        K_POINT p;
        if (intersect_LPl(&l, &pl, &p) == 0) continue;
        double pv[3] = {p.x, p.y, p.z};
        int in = 1;
        for (int k = 0; k < 3; k++) {
            if (k == ax) continue;
            if (pv[k] < c[k] - h[k] - tol || pv[k] > c[k] + h[k] + tol) in = 0;
        }
        if (!in) continue;
        if (hits == 0) {
            first = p;
            if (out) out[0] = p;
            hits = 1;
        } else if (coincident_points(&p, &first)) {
            /* The same point again, where an edge or a corner joins two
             * faces: the line may still leave through another face. */
            if (!have_same) same = p;
            have_same = 1;
        } else {
            if (out) out[1] = p;
            return 2;
        }
    }
    if (hits && have_same) {
        if (out) out[1] = same;
        return 2;
    }
    return 0;
}

/* ------------------------------------------------------------ circles */

short intersect_LC(const K_LINE *line, const K_CIRCLE *circle, K_POINT out[2])
{
    const double tol = kelmtoll.linear;
    K_LINE l = *line;
    K_CIRCLE c = *circle;
    K_PLANE pl;
    pl.point = c.centre;
    pl.normal = c.normal;
    double r = fabs(c.radius);
    /* Without a direction there is no line: it would pass for one in the
     * plane through its point and give the centre twice. */
    if (modulus(&l.direction) == 0.0) return 0;
    if (coplaner_LPl(&l, &pl)) {
        double d = dist_PL(&c.centre, &l);
        if (r + tol < d) return 0;
        double h = sqrt(fabs(r * r - d * d));
        K_VECTOR n;
        nvector_PL(&c.centre, &l, &n);
        if (h < tol) {
            add_scaled(&c.centre, r, &n, &out[0]);
            return 1;
        }
        K_POINT f;
        add_scaled(&c.centre, d, &n, &f);
        add_scaled(&f, -h, &l.direction, &out[0]);
        add_scaled(&f, h, &l.direction, &out[1]);
        return 2;
    }
    K_POINT x;
    if (intersect_LPl(&l, &pl, &x) == 0) return 0;
    if (fabs(dist_PP(&c.centre, &x) - r) > tol) return 0;
    out[0] = x;
    return -1;
}

short intersect_LC2D(const K_LINE2D *line, const K_CIRCLE2D *circle, K_POINT2D out[2])
{
    const double tol = kelmtoll.linear;
    K_LINE2D l = *line;
    K_CIRCLE2D c = *circle;
    if (toll_testp(modulus_2D(&l.direction)) == 0.0) return 0;   /* no line */
    double d = fabs(dist_PL2D(&c.centre, &l));
    double r = fabs(c.radius);
    if (d > r + tol) return 0;
    K_VECTOR2D n;
    nvector_PL2D(&c.centre, &l, &n);
    if (d >= r - tol) {
        out[0].x = c.centre.x + r * n.x;
        out[0].y = c.centre.y + r * n.y;
        return 1;
    }
    double h = sqrt(fabs(r * r - d * d));
    double fx = c.centre.x + d * n.x, fy = c.centre.y + d * n.y;
    out[0].x = fx + h * l.direction.x;
    out[0].y = fy + h * l.direction.y;
    out[1].x = fx - h * l.direction.x;
    out[1].y = fy - h * l.direction.y;
    return 2;
}

/* Circles in different planes: the points of the planes' common line that
 * lie on both circles, in the order of the first circle's points. */
static short cc_noncoplanar(const K_CIRCLE *a, const K_CIRCLE *b, K_POINT out[2])
{
    K_PLANE pa, pb;
    pa.point = a->centre;
    pa.normal = a->normal;
    pb.point = b->centre;
    pb.normal = b->normal;
    K_LINE l;
    if (intersect_PlPl(&pa, &pb, &l) == 0) return 0;
    K_POINT qa[2], qb[2];
    /* A pierce result (-1) stands for one point. */
    int na = abs(intersect_LC(&l, a, qa));
    int nb = abs(intersect_LC(&l, b, qb));
    /* Compare whenever both give points: two circles that touch meet the
     * line in two points and in one. */
    if (na == 0 || nb == 0) return 0;
    short n = 0;
    for (int i = 0; i < na; i++)
        for (int j = 0; j < nb; j++)
            if (dist_PP(&qa[i], &qb[j]) == 0.0) {
                out[n++] = qa[i];
                break;
            }
    return n;
}

short intersect_CC(const K_CIRCLE *c1, const K_CIRCLE *c2, K_POINT out[2])
{
    const double tol = kelmtoll.linear;
    K_CIRCLE a = *c1, b = *c2;
    double r1 = fabs(a.radius), r2 = fabs(b.radius);
    double c = dist_PP(&a.centre, &b.centre);
    if (c == 0.0) return 0;
    if (r1 < tol || r2 < tol) return 0;
    if (c - r1 - r2 > tol) return 0;
    if (c - fabs(r1 - r2) < -tol) return 0;
    if (!coplaner_CC(&a, &b)) return cc_noncoplanar(&a, &b, out);
    if (r2 < r1) {
        K_CIRCLE t = a;
        a = b;
        b = t;
        double tr = r1;
        r1 = r2;
        r2 = tr;
    }
    double cos1 = (r1 * r1 + c * c - r2 * r2) / (2.0 * c * r1);
    double cos2 = (c * c + r2 * r2 - r1 * r1) / (2.0 * c * r2);
    /* The distance from centre 1 to the common chord, from both sides. */
    double o = (r1 * cos1 + (c - r2 * cos2)) / 2.0;
    if (r1 - fabs(o) < -tol) return 0;
    K_VECTOR u;
    nvector_PP(&a.centre, &b.centre, &u);
    K_POINT f;
    add_scaled(&a.centre, o, &u, &f);
    double h = toll_testp(sqrt(fabs(r1 * r1 - o * o)));
    if (h == 0.0) {
        out[0] = f;
        return 1;
    }
    K_VECTOR p;
    naXb(&a.normal, &u, &p);
    add_scaled(&f, h, &p, &out[0]);
    add_scaled(&f, -h, &p, &out[1]);
    return 2;
}

short intersect_CC2D(const K_CIRCLE2D *c1, const K_CIRCLE2D *c2, K_POINT2D out[2])
{
    const double tol = kelmtoll.linear;
    K_CIRCLE2D a = *c1, b = *c2;
    double r1 = fabs(a.radius), r2 = fabs(b.radius);
    double dx = b.centre.x - a.centre.x, dy = b.centre.y - a.centre.y;
    double c = hypotenuse(dx, dy);
    if (c == 0.0) return 0;
    if (r1 < tol || r2 < tol) return 0;
    if (c - r1 - r2 > tol) return 0;
    if (c - fabs(r1 - r2) < -tol) return 0;
    double cos1 = (r1 * r1 + c * c - r2 * r2) / (2.0 * c * r1);
    double cos2 = (c * c + r2 * r2 - r1 * r1) / (2.0 * c * r2);
    double o = (r1 * cos1 + (c - r2 * cos2)) / 2.0;
    if (r1 - fabs(o) < -tol) return 0;
    double ux = dx / c, uy = dy / c;
    double fx = a.centre.x + o * ux, fy = a.centre.y + o * uy;
    double h = toll_testp(sqrt(fabs(r1 * r1 - o * o)));
    if (r1 - fabs(o) < tol || h == 0.0) {
        out[0].x = fx;
        out[0].y = fy;
        return 1;
    }
    out[0].x = fx - h * uy;
    out[0].y = fy + h * ux;
    out[1].x = fx + h * uy;
    out[1].y = fy - h * ux;
    return 2;
}

/* ------------------------------------------------------------ boxes */

short overlap_BB(const K_BOUNDS *a, const K_BOUNDS *b)
{
    const double tol = kelmtoll.linear;
    const double amin[3] = {a->min.x, a->min.y, a->min.z}, amax[3] = {a->max.x, a->max.y, a->max.z};
    const double bmin[3] = {b->min.x, b->min.y, b->min.z}, bmax[3] = {b->max.x, b->max.y, b->max.z};
    int same = 1, inside = 1;
    for (int k = 0; k < 3; k++) {
        double dmin = amin[k] - bmin[k], dmax = amax[k] - bmax[k];
        if (dsgn(dmin) != 0 || dsgn(dmax) != 0) same = 0;
        if (!(-tol < dmin && dmax < tol)) inside = 0;
    }
    if (same) return 4;
    if (inside) return 2;
    for (int k = 0; k < 3; k++)
        if (amax[k] + tol < bmin[k] || amin[k] - tol > bmax[k]) return 0;
    return 1;
}

/* ------------------------------------------------------------ planes */

short plane_PPP(const K_POINT *p1, const K_POINT *p2, const K_POINT *p3, K_PLANE *out)
{
    K_POINT a = *p1, b = *p2, c = *p3;
    K_VECTOR u, v, n;
    nvector_PP(&a, &b, &u);
    nvector_PP(&a, &c, &v);
    short bad = naXb(&u, &v, &n);
    out->point = a;
    out->normal = n;
    return bad ? 2 : 0;
}

short plane_PL(const K_POINT *p, const K_LINE *line, K_PLANE *out)
{
    K_POINT pc = *p;
    K_LINE l = *line;
    K_VECTOR toward, n;
    if (nvector_PL(&pc, &l, &toward) != 0) return 2;
    naXb(&toward, &l.direction, &n);
    out->point = pc;
    out->normal = n;
    return 0;
}

short plane_LL(const K_LINE *l1, const K_LINE *l2, K_PLANE *out)
{
    K_LINE a = *l1, b = *l2;
    K_POINT p;
    if (intersect_LL(&a, &b, &p) == 0) return 2;
    K_VECTOR n;
    naXb(&a.direction, &b.direction, &n);
    out->point = p;
    out->normal = n;
    return 0;
}
