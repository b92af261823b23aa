/* matrix.cpp: the mat_ family, declared in inc/matrix.h: building,
 * combining, inverting and applying 4x4 transforms in the row-vector
 * convention.  The vector algebra is vectors.cpp's; the matrix stack and the
 * viewing built on these matrices are matst.cpp's. */
#include <math.h>
#include <string.h>

#include <cmath>

#include "geometry.h"
#include "matrix.h"
#include "vectors.h"

void mat_identity(K_MATRIX *m)
{
    memset(m, 0, sizeof *m);
    m->m[0][0] = m->m[1][1] = m->m[2][2] = m->m[3][3] = 1.0;
}

void mat_zero(K_MATRIX *m)
{
    memset(m, 0, sizeof *m);
}

void mat_scale(K_MATRIX *m, double s)
{
    mat_identity(m);
    m->m[3][3] = 1.0 / s;
}

void mat_nuscale(K_MATRIX *m, double sx, double sy, double sz)
{
    mat_identity(m);
    m->m[0][0] = sx;
    m->m[1][1] = sy;
    m->m[2][2] = sz;
}

void mat_translate(K_MATRIX *m, const K_POINT *p)
{
    K_POINT t = *p;
    mat_identity(m);
    m->m[3][0] = t.x;
    m->m[3][1] = t.y;
    m->m[3][2] = t.z;
}

void mat_rotate(K_MATRIX *m, double angle, char axis)
{
    double c = cos(angle), s = sin(angle);
    mat_identity(m);
    switch (axis) {
    case 'x': case 'X':
        m->m[1][1] = c; m->m[1][2] = s;
        m->m[2][1] = -s; m->m[2][2] = c;
        break;
    case 'y': case 'Y':
        m->m[0][0] = c; m->m[0][2] = -s;
        m->m[2][0] = s; m->m[2][2] = c;
        break;
    case 'z': case 'Z':
        m->m[0][0] = c; m->m[0][1] = s;
        m->m[1][0] = -s; m->m[1][1] = c;
        break;
    default:
        break;
    }
}

void mat_shear(K_MATRIX *m, double a1, double a2, double a3, double a4, double a5, double a6)
{
    mat_identity(m);
    m->m[1][0] = a1;
    m->m[2][0] = a2;
    m->m[0][1] = a3;
    m->m[2][1] = a4;
    m->m[0][2] = a5;
    m->m[1][2] = a6;
}

void mat_mul(const K_MATRIX *a, const K_MATRIX *b, K_MATRIX *out)
{
    K_MATRIX t;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0.0;
            for (int k = 0; k < 4; k++) s += a->m[i][k] * b->m[k][j];
            t.m[i][j] = s;
        }
    *out = t;
}

/* Determinant of the 3x3 matrix of rows r[0..2] and columns c[0..2] of m,
 * expanded along its first column. */
static double det3(const K_MATRIX *m, const int r[3], const int c[3])
{
    double a = m->m[r[0]][c[0]], b = m->m[r[1]][c[0]], d = m->m[r[2]][c[0]];
    double m0 = m->m[r[1]][c[1]] * m->m[r[2]][c[2]] - m->m[r[2]][c[1]] * m->m[r[1]][c[2]];
    double m1 = m->m[r[0]][c[1]] * m->m[r[2]][c[2]] - m->m[r[2]][c[1]] * m->m[r[0]][c[2]];
    double m2 = m->m[r[0]][c[1]] * m->m[r[1]][c[2]] - m->m[r[1]][c[1]] * m->m[r[0]][c[2]];
    return a * m0 - b * m1 + d * m2;
}

/* The indices 0..3 without skip, in order. */
static void others(int skip, int out[3])
{
    int n = 0;
    for (int i = 0; i < 4; i++)
        if (i != skip) out[n++] = i;
}

double mat_determinant(const K_MATRIX *m)
{
    static const int cols[3] = {1, 2, 3};
    double d = 0.0;
    for (int i = 0; i < 4; i++) {
        int rows[3];
        others(i, rows);
        double t = m->m[i][0] * det3(m, rows, cols);
        d += (i & 1) ? -t : t;
    }
    return d;
}

double mat_cofactor(const K_MATRIX *m, short row, short column)
{
    if (row < 0 || row > 3 || column < 0 || column > 3) return 0.0;
    int rows[3], cols[3];
    others(row, rows);
    others(column, cols);
    double d = det3(m, rows, cols);
    return ((row + column) & 1) ? -d : d;
}

short mat_inverse(const K_MATRIX *m, K_MATRIX *out)
{
    double d = mat_determinant(m);
    /* A zero (or not finite) determinant is singular also while the
     * tolerance block is still zero. */
    if (!(fabs(d) >= kelmtoll.linear) || d == 0.0 || !std::isfinite(d)) return MAT_SINGULAR;
    K_MATRIX c;
    for (short i = 0; i < 4; i++)
        for (short j = 0; j < 4; j++) c.m[i][j] = mat_cofactor(m, i, j);
    K_MATRIX t;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) t.m[i][j] = c.m[j][i] / d;
    *out = t;
    return 0;
}

/* The frame with rows x, y, z and origin, and its inverse. */
static void frame_matrices(const K_VECTOR *x, const K_VECTOR *y, const K_VECTOR *z,
                           const K_POINT *origin, K_MATRIX *to_plane, K_MATRIX *to_world)
{
    K_MATRIX w;
    mat_identity(&w);
    w.m[0][0] = x->x; w.m[0][1] = x->y; w.m[0][2] = x->z;
    w.m[1][0] = y->x; w.m[1][1] = y->y; w.m[1][2] = y->z;
    w.m[2][0] = z->x; w.m[2][1] = z->y; w.m[2][2] = z->z;
    w.m[3][0] = origin->x; w.m[3][1] = origin->y; w.m[3][2] = origin->z;
    if (to_plane) mat_inverse(&w, to_plane);
    if (to_world) *to_world = w;
}

void mat_WorkPlane_World(const K_WORKPLANE *wp, K_MATRIX *to_plane, K_MATRIX *to_world)
{
    frame_matrices(&wp->x_axis, &wp->y_axis, &wp->z_axis, &wp->origin, to_plane, to_world);
}

void mat_PlaneWorld(const K_PLANE *plane, K_MATRIX *to_plane, K_MATRIX *to_world)
{
    K_VECTOR x, y;
    nvector_arbitraryaxis(&plane->normal, &x, &y);
    frame_matrices(&x, &y, &plane->normal, &plane->point, to_plane, to_world);
}

void mat_transform_point(const K_POINT *p, const K_MATRIX *m, K_POINT *out)
{
    double x = p->x, y = p->y, z = p->z;
    double r[3];
    for (int k = 0; k < 3; k++)
        r[k] = x * m->m[0][k] + y * m->m[1][k] + z * m->m[2][k] + m->m[3][k];
    double s = m->m[3][3];
    if (s != 1.0 && s != 0.0) {
        r[0] /= s;
        r[1] /= s;
        r[2] /= s;
    }
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
}

void mat_transform_vector(const K_VECTOR *v, const K_MATRIX *m, K_VECTOR *out)
{
    K_POINT o = {0.0, 0.0, 0.0}, e = {100.0 * v->x, 100.0 * v->y, 100.0 * v->z};
    mat_transform_point(&o, m, &o);
    mat_transform_point(&e, m, &e);
    nvector_PP(&o, &e, out);
}

void mat_transform_radius(double r, const K_MATRIX *m, const K_VECTOR *v, double *out)
{
    K_POINT o = {0.0, 0.0, 0.0}, e = {r * v->x, r * v->y, r * v->z};
    mat_transform_point(&o, m, &o);
    mat_transform_point(&e, m, &e);
    *out = dist_PP(&o, &e);
}

/* ------------------------------------------------------------ axis transforms
 * The rotation about (or reflection in) an arbitrary axis: R1 and R2 carry
 * the unit axis onto a world axis, the turn acts about that axis, and the
 * inverses carry it back.  Which world axis is used depends on the axis's
 * largest projections, so that no step divides by a small number. */

typedef struct AXIS_ALIGN {
    K_MATRIX r1, r2;   /* r1 x r2 carries the axis onto the turn axis */
    char turn;         /* 'Z' or 'X' */
} AXIS_ALIGN;

static void axis_align(const K_VECTOR *a, AXIS_ALIGN *al)
{
    double ax = a->x, ay = a->y, az = a->z;
    double pyz = sqrt(ay * ay + az * az);
    double pxz = sqrt(ax * ax + az * az);
    double pxy = sqrt(ax * ax + ay * ay);
    mat_identity(&al->r1);
    mat_identity(&al->r2);
    if (pyz >= pxy) {
        al->r1.m[1][1] = az / pyz;  al->r1.m[1][2] = ay / pyz;
        al->r1.m[2][1] = -ay / pyz; al->r1.m[2][2] = az / pyz;
        al->r2.m[0][0] = pyz; al->r2.m[0][2] = ax;
        al->r2.m[2][0] = -ax; al->r2.m[2][2] = pyz;
        al->turn = 'Z';
    } else if (pxy > pxz) {
        al->r1.m[0][0] = ax / pxy; al->r1.m[0][1] = -ay / pxy;
        al->r1.m[1][0] = ay / pxy; al->r1.m[1][1] = ax / pxy;
        al->r2.m[0][0] = pxy; al->r2.m[0][2] = -az;
        al->r2.m[2][0] = az;  al->r2.m[2][2] = pxy;
        al->turn = 'X';
    } else {
        al->r1.m[0][0] = az / pxz;  al->r1.m[0][2] = ax / pxz;
        al->r1.m[2][0] = -ax / pxz; al->r1.m[2][2] = az / pxz;
        al->r2.m[1][1] = pxz; al->r2.m[1][2] = ay;
        al->r2.m[2][1] = -ay; al->r2.m[2][2] = pxz;
        al->turn = 'Z';
    }
}

/* The angle that stands for a reflection in place of a rotation. */
#define AXIS_REFLECT 1e255

/* out = T(-p) x R1 x R2 x turn x R2^-1 x R1^-1 x T(p). */
static void axis_composite(const K_POINT *p, const K_VECTOR *axis, double angle, K_MATRIX *out)
{
    AXIS_ALIGN al;
    axis_align(axis, &al);
    K_MATRIX turn, r1i, r2i, t;
    if (angle == AXIS_REFLECT) {
        mat_identity(&turn);
        if (al.turn == 'Z') turn.m[2][2] = -1.0;
        else turn.m[0][0] = -1.0;
    } else {
        mat_rotate(&turn, angle, al.turn);
    }
    /* R1 and R2 are proper rotations; their inverses always exist. */
    mat_identity(&r1i);
    mat_identity(&r2i);
    mat_inverse(&al.r1, &r1i);
    mat_inverse(&al.r2, &r2i);
    K_POINT minus_p = {-p->x, -p->y, -p->z};
    K_POINT plus_p = *p;
    mat_translate(out, &minus_p);
    mat_mul(out, &al.r1, out);
    mat_mul(out, &al.r2, out);
    mat_mul(out, &turn, out);
    mat_mul(out, &r2i, out);
    mat_mul(out, &r1i, out);
    mat_translate(&t, &plus_p);
    mat_mul(out, &t, out);
}

void mat_arbitrary_axis_rotation(const K_POINT *p, const K_VECTOR *axis, double angle,
                                 K_MATRIX *out)
{
    K_POINT pc = *p;
    K_VECTOR ac = *axis;
    mat_identity(out);
    if (modulus(&ac) == 0.0) return;
    axis_composite(&pc, &ac, angle, out);
}

void mat_mirror(const K_PLANE *plane, K_MATRIX *out)
{
    K_PLANE pl = *plane;
    mat_identity(out);
    if (modulus(&pl.normal) == 0.0) return;
    axis_composite(&pl.point, &pl.normal, AXIS_REFLECT, out);
}

void mat_general_transformation(const K_POINT *p, const K_VECTOR *axis, const K_POINT *q,
                                double angle, double scale, K_MATRIX *out)
{
    K_POINT pc = *p, qc = *q;
    K_VECTOR ac = *axis;
    mat_identity(out);
    /* A scale of (nearly) 0 would put an infinite homogeneous factor into
     * the matrix and collapse every point: refused with or without a
     * rotation; a scale of exactly 0 also while the tolerance block is
     * still zero. */
    if (fabs(scale) < kelmtoll.linear || scale == 0.0) return;
    if (angle != 0.0 && modulus(&ac) == 0.0) return;
    AXIS_ALIGN al;
    K_MATRIX t;
    K_POINT minus_p = {-pc.x, -pc.y, -pc.z};
    mat_translate(out, &minus_p);
    if (angle != 0.0) {
        axis_align(&ac, &al);
        mat_mul(out, &al.r1, out);
        mat_mul(out, &al.r2, out);
        mat_rotate(&t, angle, al.turn);
        mat_mul(out, &t, out);
    }
    if (scale != 1.0) {
        mat_scale(&t, scale);
        mat_mul(out, &t, out);
    }
    if (angle != 0.0) {
        K_MATRIX inv;
        mat_identity(&inv);
        mat_inverse(&al.r2, &inv);
        mat_mul(out, &inv, out);
        mat_identity(&inv);
        mat_inverse(&al.r1, &inv);
        mat_mul(out, &inv, out);
    }
    mat_translate(&t, &qc);
    mat_mul(out, &t, out);
}
