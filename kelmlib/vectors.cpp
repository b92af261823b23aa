/* vectors.cpp: vector algebra of the geometry library (vectors.h).
 *
 * The plain functions snap through kelmtoll (bit_bob.h); the real_ ones do
 * not.  Angle normalisation and the 2-D point-line distance that some of
 * these use are geometry.cpp's. */
#include "vectors.h"

#include <cmath>

#include "bit_bob.h"
#include "geometry.h"

static const double K_PI = KELM_PI;
static const double K_HALF_PI = K_PI / 2.0;
static const double K_TWO_PI = 2.0 * K_PI;

void aXb(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out)
{
    // The result is built in a temporary so that out may be the same vector as a or b.
    K_VECTOR t;
    t.x = a->y * b->z - a->z * b->y;
    t.y = a->z * b->x - a->x * b->z;
    t.z = a->x * b->y - a->y * b->x;
    *out = t;
}

short naXb(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out)
{
    aXb(a, b, out);
    // Parallel or zero inputs give a zero vector and a return value of 1.
    return normalise(out);
}

double real_adotb(const K_VECTOR *a, const K_VECTOR *b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

double adotb(const K_VECTOR *a, const K_VECTOR *b) { return toll_testp(real_adotb(a, b)); }

double adotbXc(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *c)
{
    K_VECTOR bc;
    aXb(b, c, &bc);
    return toll_testp(real_adotb(a, &bc));
}

void vector_mul(const K_VECTOR *v, double s, K_VECTOR *out)
{
    out->x = s * v->x;
    out->y = s * v->y;
    out->z = s * v->z;
}

void vector_add(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vector_sub(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

short vector_orientation(const K_VECTOR *a, const K_VECTOR *b)
{
    // Meant for unit vectors: 1 is the same direction, -1 the opposite, 2 a right angle and 3
    // anything else. At 45 degrees the dot product is about 0.707, hence 3. A zero vector gives 2.
    double d = adotb(a, b);
    if (d == 0.0) return 2;
    if (toll_testp(std::fabs(d) - 1.0) != 0.0) return 3;
    return dsgn(d);
}

double real_modulus(const K_VECTOR *v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

double modulus(const K_VECTOR *v) { return toll_testp(real_modulus(v)); }

double modulus_2D(const K_VECTOR2D *v) { return std::hypot(v->x, v->y); }

double real_modulus_2D(const K_VECTOR2D *v) { return std::sqrt(v->x * v->x + v->y * v->y); }

short normalise(K_VECTOR *v)
{
    // The length is snapped, so a vector shorter than the tolerance counts as zero and is cleared;
    // real_normalise keeps its direction.
    double l = modulus(v);
    if (l != 0.0) {
        v->x /= l;
        v->y /= l;
        v->z /= l;
        return 0;
    }
    v->x = v->y = v->z = 0.0;
    return 1;
}

short real_normalise(K_VECTOR *v)
{
    double x = v->x, y = v->y, z = v->z;
    v->x = v->y = v->z = 0.0;
    // The scaling loop below would not end on a zero vector, so it must be turned away here.
    if (std::fabs(x) + std::fabs(y) + std::fabs(z) == 0.0) return 1;
    /* Tiny components are scaled up so that their squares stay normal. */
    while (std::fabs(x) < 1.0 && std::fabs(y) < 1.0 && std::fabs(z) < 1.0) {
        x *= 10.0;
        y *= 10.0;
        z *= 10.0;
    }
    /* Huge ones are scaled down so that the sum of squares stays finite. */
    double big = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
    if (big > 1e150 && std::isfinite(big)) {
        x /= big;
        y /= big;
        z /= big;
    }
    double f = 1.0 / std::sqrt(x * x + y * y + z * z);
    v->x = x * f;
    v->y = y * f;
    v->z = z * f;
    return 0;
}

short normalise_2D(K_VECTOR2D *v)
{
    // Snapping y makes nearly horizontal directions exactly horizontal. The length is not snapped,
    // so (1e-9, 0) still becomes (1, 0).
    if (std::fabs(v->y) < kelmtoll.linear) v->y = 0.0;
    double l = modulus_2D(v);
    if (l != 0.0) {
        v->x /= l;
        v->y /= l;
        return 0;
    }
    v->x = v->y = 0.0;
    return 1;
}

void vector_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out)
{
    double x = q->x - p->x, y = q->y - p->y, z = q->z - p->z;
    out->x = x;
    out->y = y;
    out->z = z;
}

short nvector_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out)
{
    vector_PP(p, q, out);
    return normalise(out);
}

short nvector_dist_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out, double *dist)
{
    // The distance has to be read between these two calls, since normalise overwrites the length.
    vector_PP(p, q, out);
    *dist = modulus(out);
    return normalise(out);
}

void vector_PP2D(const K_POINT2D *p, const K_POINT2D *q, K_VECTOR2D *out)
{
    double x = q->x - p->x, y = q->y - p->y;
    out->x = x;
    out->y = y;
}

short nvector_PP2D(const K_POINT2D *p, const K_POINT2D *q, K_VECTOR2D *out)
{
    vector_PP2D(p, q, out);
    return normalise_2D(out);
}

short nvector_PL(const K_POINT *p, const K_LINE *line, K_VECTOR *out)
{
    K_VECTOR d, t;
    nvector_PP(&line->point, p, &d);
    // Crossing with the line direction twice gives the perpendicular from p towards the line. With
    // direction +z and p on the +x side, t is +y and the result is -x. A point on the line gives
    // zero and returns 1.
    naXb(&line->direction, &d, &t);
    naXb(&line->direction, &t, out);
    return modulus(out) == 0.0 ? 1 : 0;
}

void vector_PL(const K_POINT *p, const K_LINE *line, K_VECTOR *out)
{
    K_VECTOR v, w, u;
    out->x = out->y = out->z = 0.0;
    vector_PP(p, &line->point, &v);
    if (real_modulus(&v) == 0.0) return;
    // w is normal to the plane of p and the line, and w x direction is the perpendicular towards
    // the line. For the z axis through the origin and p = (3,0,-5), v is (-3,0,5), u is (-1,0,0)
    // and the result is (-3,0,0). The unsnapped functions keep very small offsets.
    aXb(&line->direction, &v, &w);
    if (real_modulus(&w) == 0.0) return;
    real_normalise(&w);
    aXb(&w, &line->direction, &u);
    real_normalise(&u);
    vector_mul(&u, std::fabs(real_adotb(&u, &v)), out);
}

short nvector_PL2D(const K_POINT2D *p, const K_LINE2D *line, K_VECTOR2D *out)
{
    short s = dsgn(dist_PL2D(p, line));
    if (s == 0) {
        out->x = out->y = 0.0;
        return 1;
    }
    // The sign of the distance chooses between the two perpendiculars of the line direction.
    out->x = s * line->direction.y;
    out->y = -s * line->direction.x;
    return 0;
}

void nvector_rotate(const K_VECTOR *v, const K_VECTOR *axis, double angle, K_VECTOR *out)
{
    double a = angle;
    ang0_2pi(&a);
    if (a < kelmtoll.angular || !std::isfinite(a)) {
        *out = *v;
        return;
    }
    /* Whole quarter turns are taken exactly; the rest by the tangent. */
    int q = (int)std::trunc(a / K_HALF_PI);
    // The remainder is below a quarter turn, so its tangent stays finite. For 120 degrees, q is 1
    // and 30 degrees remain: the result is base + 0.577 * p, normalised. This holds for a unit v
    // at right angles to the axis.
    a -= q * K_HALF_PI;
    K_VECTOR base, p;
    switch (q) {
    case 0:
        base = *v;
        break;
    case 1:
        naXb(axis, v, &base);
        break;
    case 2:
        vector_mul(v, -1.0, &base);
        break;
    case 3:
        naXb(axis, v, &base);
        vector_mul(&base, -1.0, &base);
        break;
    default:
        *out = *v;
        return;
    }
    naXb(axis, &base, &p);
    K_VECTOR r;
    vector_mul(&p, std::tan(a), &r);
    vector_add(&base, &r, out);
    normalise(out);
}

void nvector_arbitraryaxis(const K_VECTOR *n, K_VECTOR *x_out, K_VECTOR *y_out)
{
    static const K_VECTOR world_y = {0.0, 1.0, 0.0};
    static const K_VECTOR world_z = {0.0, 0.0, 1.0};
    const double limit = 1.0 / 64.0;
    K_VECTOR x, y;
    // Near the world z axis the product with world_z would almost vanish, so world_y takes over.
    // For n = (0,0,1) this gives x = (1,0,0) and y = (0,1,0).
    if (std::fabs(n->x) >= limit || std::fabs(n->y) >= limit)
        naXb(&world_z, n, &x);
    else
        naXb(&world_y, n, &x);
    naXb(n, &x, &y);
    if (x_out) *x_out = x;
    if (y_out) *y_out = y;
}

short nvector_tangent_C(const K_CIRCLE *circle, const K_POINT *p, K_VECTOR *out)
{
    K_VECTOR r;
    out->x = 0.0;
    out->y = 0.0;
    out->z = 1.0;
    // On the centre there is no radius, so the preset (0,0,1) stays and 1 is returned.
    if (nvector_PP(&circle->centre, p, &r) != 0) return 1;
    naXb(&circle->normal, &r, out);
    return 0;
}

/* The snapped cosine of the angle between a and b, within [-1, 1]. */
static double clamped_cos(const K_VECTOR *a, const K_VECTOR *b)
{
    double c = adotb(a, b);
    // Rounding can push the cosine slightly past 1, for which acos would return NaN.
    if (std::fabs(c) > 1.0) c = dsgn(c);
    return c;
}

/* The angle itself is compared with the angular tolerance, so only angles
 * below it snap to 0 or pi (a cosine within the tolerance of 1 would snap
 * every angle below about the square root of it).  atan2 of the cross and
 * dot products keeps small angles exact, where arccos of a cosine near 1
 * loses them. */
double vector_angle(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *ref)
{
    K_VECTOR x = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    double t = std::atan2(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), adotb(a, b));
    if (t < kelmtoll.angular) return 0.0;
    if (K_PI - t < kelmtoll.angular) return K_PI;
    if (ref) {
        /* The side comes from the unsnapped cross product: naXb would give
         * no direction for angles below the linear tolerance. */
        real_normalise(&x);
        // Without ref the angle stays within 0 to pi. With it, a cross product not along ref means
        // the turn is the long way: 90 degrees becomes 270.
        if (vector_orientation(ref, &x) != 1) t = K_TWO_PI - t;
    }
    return toll_testa(t);
}

double real_vector_angle(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *ref)
{
    double t = std::acos(clamped_cos(a, b));
    if (ref) {
        K_VECTOR n;
        naXb(a, b, &n);
        // For unit vectors the distance is near 0 if n agrees with ref and near 2 if it opposes
        // it. For parallel a and b, n is zero and the distance is that of ref itself, 1, so the
        // angle is kept.
        if (real_dist_VV(ref, &n) > 1.0) t = K_TWO_PI - t;
    }
    return t;
}

double vector_angle_2D(const K_VECTOR2D *v)
{
    K_VECTOR2D w = *v;
    normalise_2D(&w);
    // Near the vertical the sign of y alone decides between pi/2 and 3*pi/2.
    if (std::fabs(w.x) <= kelmtoll.linear) return w.y > 0.0 ? K_HALF_PI : 3.0 * K_HALF_PI;
    double t = std::atan2(w.y, w.x);
    if (t < 0.0) t += K_TWO_PI;
    return toll_testa(t);
}

double vector_angle_LPl(const K_LINE *line, const K_PLANE *plane)
{
    // The result is negative when the line points against the normal: at 120 degrees to the normal
    // it is -30 degrees.
    return toll_testa(K_HALF_PI - vector_angle(&plane->normal, &line->direction, nullptr));
}

short inflection_between_vectors(const K_VECTOR *a, const K_VECTOR *b)
{
    if (modulus(a) == 0.0 || modulus(b) == 0.0) return 0;
    K_VECTOR n;
    // Parallel vectors have no cross product to measure about, so the direction alone decides:
    // opposite gives 1, equal gives 0.
    if (naXb(a, b, &n) != 0) return vector_orientation(a, b) == -1 ? 1 : 0;
    double t = vector_angle(a, b, &n);
    return (t > K_HALF_PI && t < 3.0 * K_HALF_PI) ? 1 : 0;
}

double real_dist_VV(const K_VECTOR *a, const K_VECTOR *b)
{
    double x = a->x - b->x, y = a->y - b->y, z = a->z - b->z;
    return std::sqrt(x * x + y * y + z * z);
}
