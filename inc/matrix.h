/* matrix.h: the mat_ family (kelmlib/matrix.cpp): 4x4 transforms in the
 * row-vector convention.
 *
 * A point (x, y, z) maps to x row0 + y row1 + z row2 + row3; rows 0 to 2
 * hold the images of the axes, row 3 the translation.  Column 3 is
 * (0, 0, 0, s) in every matrix built here; s = m[3][3] is a homogeneous scale
 * that transformed points are divided by (unless it is 0 or 1).  The product
 * a x b applies a first, then b.  Angles are in radians.
 *
 * Only mat_inverse has a status (0, or 13 for a singular matrix).  The axis
 * transforms take a unit axis and fall back to the identity for a zero one.
 * An output may be the same record as an input everywhere.  Nothing here
 * allocates. */
#ifndef MATRIX_H
#define MATRIX_H

#include "kelm_base.h"
#include "krecords.h"

/* Status of mat_inverse for a matrix whose determinant is below the linear
 * tolerance in magnitude. */
#define MAT_SINGULAR 13

/* m = identity;  m = all sixteen elements 0. */
KELM_API void mat_identity(K_MATRIX *m);
KELM_API void mat_zero(K_MATRIX *m);

/* Identity with m[3][3] = 1 / s: uniform scaling by s through the
 * homogeneous divide. */
KELM_API void mat_scale(K_MATRIX *m, double s);

/* Identity with the diagonal sx, sy, sz. */
KELM_API void mat_nuscale(K_MATRIX *m, double sx, double sy, double sz);

/* Identity with row 3 = p. */
KELM_API void mat_translate(K_MATRIX *m, const K_POINT *p);

/* Right-handed rotation by angle about the world axis named by the letter
 * 'X', 'Y' or 'Z' (either case); any other letter gives the identity. */
KELM_API void mat_rotate(K_MATRIX *m, double angle, char axis);

/* Identity with m[1][0] = a1, m[2][0] = a2, m[0][1] = a3, m[2][1] = a4,
 * m[0][2] = a5, m[1][2] = a6. */
KELM_API void mat_shear(K_MATRIX *m, double a1, double a2, double a3, double a4, double a5,
                        double a6);

/* out = a x b (a applied first). */
KELM_API void mat_mul(const K_MATRIX *a, const K_MATRIX *b, K_MATRIX *out);

/* The 4x4 determinant (Laplace expansion along column 0). */
KELM_API double mat_determinant(const K_MATRIX *m);

/* The signed cofactor of row and column (0 to 3); 0 for an index outside. */
KELM_API double mat_cofactor(const K_MATRIX *m, short row, short column);

/* out = the inverse of m (the adjugate over the determinant): 0.  13 when
 * |determinant| < kelmtoll.linear, or is 0 or not a number; out is then not
 * written.  The threshold
 * compares a cubic quantity with a length on purpose: a uniform scale of
 * 1e-3 counts as singular at a tolerance of 1e-6. */
KELM_API short mat_inverse(const K_MATRIX *m, K_MATRIX *out);

/* to_world = the work plane's frame (rows x_axis, y_axis, z_axis, origin),
 * to_plane = its inverse (world to work-plane coordinates).  When the frame
 * is singular to_plane is not written.  Either output may be NULL. */
KELM_API void mat_WorkPlane_World(const K_WORKPLANE *wp, K_MATRIX *to_plane, K_MATRIX *to_world);

/* The same for a plane: X and Y by the arbitrary-axis rule of its normal,
 * Z = the normal, origin = its point. */
KELM_API void mat_PlaneWorld(const K_PLANE *plane, K_MATRIX *to_plane, K_MATRIX *to_world);

/* out = p transformed, divided by m[3][3] unless that is 0 or 1.  Column 3
 * apart from m[3][3] takes no part. */
KELM_API void mat_transform_point(const K_POINT *p, const K_MATRIX *m, K_POINT *out);

/* The unit direction of v after the transform (the images of the origin and
 * of 100 v); zero when they coincide.  The length of v is not kept. */
KELM_API void mat_transform_vector(const K_VECTOR *v, const K_MATRIX *m, K_VECTOR *out);

/* *out = the transformed length of r along the unit direction v (the
 * distance of the images of the origin and of r v, 0 below the
 * tolerance). */
KELM_API void mat_transform_radius(double r, const K_MATRIX *m, const K_VECTOR *v, double *out);

/* Rotation by angle (right-handed about axis) about the line through p with
 * the unit direction axis; the identity for a zero axis. */
KELM_API void mat_arbitrary_axis_rotation(const K_POINT *p, const K_VECTOR *axis, double angle,
                                          K_MATRIX *out);

/* Rotation by angle about the axis through p, uniform scaling by scale about
 * p, then translation of p to q.  The identity when the rotation is asked
 * for with a zero axis, or when |scale| < kelmtoll.linear or is 0. */
KELM_API void mat_general_transformation(const K_POINT *p, const K_VECTOR *axis, const K_POINT *q,
                                         double angle, double scale, K_MATRIX *out);

/* Reflection in the plane; the identity for a zero normal. */
KELM_API void mat_mirror(const K_PLANE *plane, K_MATRIX *out);

#endif
