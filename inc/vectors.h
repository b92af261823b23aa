/* vectors.h: vector algebra on the records of krecords.h
 * (kelmlib/vectors.cpp): products, lengths, unit vectors, vectors between
 * points and lines, rotation about an axis, the arbitrary-axis rule and
 * angles between vectors.
 *
 * The plain functions snap their results through kelmtoll (toll_testp for
 * lengths and products, toll_testa for angles, dsgn for signs); the real_
 * ones compute the exact value.  Functions whose name starts with n return
 * unit vectors and a status: 0 success, 1 degenerate (zero vector,
 * coincident points, point on the line).  Inputs are never changed, except
 * by the normalising functions; an output may be the same record as an input
 * only for vector_mul, vector_add, vector_sub and vector_PP (and aXb, which
 * computes into a temporary).  Nothing here allocates. */
#ifndef VECTORS_H
#define VECTORS_H

#include "kelm_base.h"
#include "krecords.h"

/* out = a x b, exact. */
KELM_API void aXb(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out);

/* out = a x b normalised; 1 (out zero) when the product is below the
 * tolerance (parallel or zero inputs), else 0. */
KELM_API short naXb(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out);

/* toll_testp(a . b). */
KELM_API double adotb(const K_VECTOR *a, const K_VECTOR *b);

/* a . b, exact. */
KELM_API double real_adotb(const K_VECTOR *a, const K_VECTOR *b);

/* toll_testp(a . (b x c)), the scalar triple product. */
KELM_API double adotbXc(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *c);

/* out = s v;  out = a + b;  out = a - b. */
KELM_API void vector_mul(const K_VECTOR *v, double s, K_VECTOR *out);
KELM_API void vector_add(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out);
KELM_API void vector_sub(const K_VECTOR *a, const K_VECTOR *b, K_VECTOR *out);

/* Relation of two unit vectors: 2 perpendicular (snapped dot product 0),
 * 3 oblique, 1 same direction, -1 opposite. */
KELM_API short vector_orientation(const K_VECTOR *a, const K_VECTOR *b);

/* v made unit length in place; 0.  A vector shorter than the tolerance is
 * set to (0, 0, 0): 1. */
KELM_API short normalise(K_VECTOR *v);

/* Exact normalisation in place, scaling tiny and huge components first;
 * 0.  Only the zero vector gives 1 (v stays zero). */
KELM_API short real_normalise(K_VECTOR *v);

/* 2-D normalisation in place: y below the tolerance is snapped to 0 first
 * (x is not); 0, or 1 and (0, 0) for a zero vector. */
KELM_API short normalise_2D(K_VECTOR2D *v);

/* toll_testp(|v|);  |v|;  |v| in 2-D (hypot);  |v| in 2-D. */
KELM_API double modulus(const K_VECTOR *v);
KELM_API double real_modulus(const K_VECTOR *v);
KELM_API double modulus_2D(const K_VECTOR2D *v);
KELM_API double real_modulus_2D(const K_VECTOR2D *v);

/* out = q - p. */
KELM_API void vector_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out);

/* Unit vector from p to q; 1 (out zero) when they are closer than the
 * tolerance. */
KELM_API short nvector_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out);

/* As nvector_PP, and *dist = modulus(q - p). */
KELM_API short nvector_dist_PP(const K_POINT *p, const K_POINT *q, K_VECTOR *out, double *dist);

/* out = q - p in 2-D;  the unit vector from p to q by normalise_2D (its
 * status). */
KELM_API void vector_PP2D(const K_POINT2D *p, const K_POINT2D *q, K_VECTOR2D *out);
KELM_API short nvector_PP2D(const K_POINT2D *p, const K_POINT2D *q, K_VECTOR2D *out);

/* Unit vector from p perpendicular toward the line; 1 (out zero) when p is
 * on the line. */
KELM_API short nvector_PL(const K_POINT *p, const K_LINE *line, K_VECTOR *out);

/* The exact perpendicular from p to the line, with its true length; zero
 * when p is on the line. */
KELM_API void vector_PL(const K_POINT *p, const K_LINE *line, K_VECTOR *out);

/* 2-D unit normal of the line pointing from p toward the line; 1 and (0, 0)
 * when p is on the line. */
KELM_API short nvector_PL2D(const K_POINT2D *p, const K_LINE2D *line, K_VECTOR2D *out);

/* Unit vector v (perpendicular to the unit axis) rotated by angle about the
 * axis; always unit length. */
KELM_API void nvector_rotate(const K_VECTOR *v, const K_VECTOR *axis, double angle, K_VECTOR *out);

/* X and Y axes for the normal n by the arbitrary-axis rule of DXF (world Z
 * crossed with n unless |n.x| and |n.y| are both below 1/64, then world Y).
 * Either output may be NULL. */
KELM_API void nvector_arbitraryaxis(const K_VECTOR *n, K_VECTOR *x_out, K_VECTOR *y_out);

/* Unit tangent of the circle in the direction of p from the centre; 1 and
 * out = (0, 0, 1) when p is at the centre. */
KELM_API short nvector_tangent_C(const K_CIRCLE *circle, const K_POINT *p, K_VECTOR *out);

/* Angle from a to b: in [0, pi] without ref, in [0, 2 pi) about ref
 * (counted the other way round when a x b does not point along ref). */
KELM_API double vector_angle(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *ref);

/* As vector_angle with another side test (the distance of ref from a x b),
 * not snapped. */
KELM_API double real_vector_angle(const K_VECTOR *a, const K_VECTOR *b, const K_VECTOR *ref);

/* Direction angle of a 2-D vector in [0, 2 pi). */
KELM_API double vector_angle_2D(const K_VECTOR2D *v);

/* Angle between a line and a plane, signed by the side the direction points
 * to. */
KELM_API double vector_angle_LPl(const K_LINE *line, const K_PLANE *plane);

/* 1 when the two vectors turn by more than a right angle, else 0 (also when
 * either is a zero vector). */
KELM_API short inflection_between_vectors(const K_VECTOR *a, const K_VECTOR *b);

/* Square root of the sum of squared component differences, exact. */
KELM_API double real_dist_VV(const K_VECTOR *a, const K_VECTOR *b);

#endif
