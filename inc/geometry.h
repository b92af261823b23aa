/* geometry.h: primitive geometry on the records of krecords.h
 * (kelmlib/geometry.cpp): conversions, angle normalisation, intersections,
 * projections, extents, bounding boxes and distances.
 *
 * Inputs are passed by pointer and never changed (a function that works in
 * place on an input restores it before returning); results go to the
 * caller's output records.  The tolerance is kelmtoll.linear, the angular
 * tolerance kelmtoll.angular. */
#ifndef GEOMETRY_H
#define GEOMETRY_H

#include "kelm_base.h"
#include "krecords.h"

/* ------------------------------------------------------------ angles */

/* Brings *angle into [0, 2 pi] in place: adds 2 pi while the value, snapped
 * by toll_testa, is below 0, then subtracts 2 pi while it is above 2 pi
 * (2 pi itself stays).  A value that is not finite is left alone. */
KELM_API void ang0_2pi(double *angle);

/* ------------------------------------------------------------ distances */

/* Signed distance of p from the line (unit direction):
 * toll_testp((L.x - p.x) D.y - D.x (L.y - p.y)), positive when p lies left of
 * the line's direction. */
KELM_API double dist_PL2D(const K_POINT2D *p, const K_LINE2D *line);

/* ------------------------------------------------------------ the rest
 * Conversions, intersections, projections, extents and boxes follow here. */

/* ------------------------------------------------------------ conversions
 * (kelmlib/intersect.cpp, as are all the functions below) */

/* Line from a segment: point = start, direction = unit vector start to end
 * (zero for a segment shorter than the tolerance). */
KELM_API void convert_S_L(const K_SEGM *s, K_LINE *out);

/* The circle of an arc: centre, radius, normal. */
KELM_API void convert_A_C(const K_ARC *a, K_CIRCLE *out);

/* A full arc of a circle: start = end = centre + |radius| x the X axis of
 * the arbitrary-axis rule of the normal. */
KELM_API void convert_C_A(const K_CIRCLE *c, K_ARC *out);

/* The ellipse of an elliptical arc. */
KELM_API void convert_Ea_E(const K_ELLIPTICALARC *a, K_ELLIPSE *out);

/* A full elliptical arc: start = end = centre + major radius x major axis. */
KELM_API void convert_E_Ea(const K_ELLIPSE *e, K_ELLIPTICALARC *out);

/* The eight corners of a box, with (x0, y0, z0) the minimum and (x1, y1, z1)
 * the maximum: (x0,y0,z0) (x1,y0,z0) (x1,y1,z0) (x0,y1,z0), then the same
 * four at z1. */
KELM_API void convert_BOUNDS_P(const K_BOUNDS *b, K_POINT out[8]);

/* Spherical coordinates: radius, azimuth from +X about +Z in [0, 2 pi)
 * (1e255 on the Z axis), polar angle from +Z.  The origin gives 0, 0, 0. */
KELM_API void convert_P_SPH(const K_POINT *p, K_SPHPOINT *out);

/* The Cartesian point of spherical coordinates (x = y = 0 for an azimuth of
 * 1e255). */
KELM_API void convert_SPH_P(const K_SPHPOINT *s, K_POINT *out);

/* ------------------------------------------------------------ angles, lengths */

/* Brings *angle (degrees) into [0, 360] in place, without tolerance; 360
 * itself stays.  A value that is not finite is left alone. */
KELM_API void ang0_360(double *angle);

/* Brings *angle into (-pi, pi] in place (ang0_2pi, then one turn less above
 * pi). */
KELM_API void angpi_pi(double *angle);

/* toll_testp(sqrt(|a a + b b|)). */
KELM_API double hypotenuse(double a, double b);

/* ------------------------------------------------------------ intersections
 * Each returns the number of points written (or 1 / 0 for a line); an
 * output is written only where a result is reported. */

/* Intersection point of two lines: 1, or 0 for parallel or skew lines. */
KELM_API short intersect_LL(const K_LINE *l1, const K_LINE *l2, K_POINT *out);

/* 2-D: 1, or 0 for parallel lines. */
KELM_API short intersect_LL2D(const K_LINE2D *l1, const K_LINE2D *l2, K_POINT2D *out);

/* Line and plane: 1, or 0 for a line parallel to the plane. */
KELM_API short intersect_LPl(const K_LINE *line, const K_PLANE *plane, K_POINT *out);

/* Line of two planes: 1, or 0 for parallel planes. */
KELM_API short intersect_PlPl(const K_PLANE *p1, const K_PLANE *p2, K_LINE *out);

/* Point of three planes: 1, or 0 when two are parallel or the line of the
 * first two is parallel to the third. */
KELM_API short intersect_PlPlPl(const K_PLANE *p1, const K_PLANE *p2, const K_PLANE *p3,
                                K_POINT *out);

/* Line and box: the points where the line meets the box's faces (tried in
 * the order z max, z min, x max, x min, y max, y min, each widened by the
 * tolerance).  2 with the entry and exit points in face order; 2 equal
 * points for a line that meets the box in one corner or edge point only; 0
 * otherwise (a single hit is still written to out[0]) and for an empty box.
 * out may be NULL (count only). */
KELM_API short intersect_LB(const K_LINE *line, const K_BOUNDS *box, K_POINT out[2]);

/* Line and circle (radius taken absolute).  A line in the circle's plane:
 * 0, 1 (tangent: the point at radius distance from the centre towards the
 * line) or 2 (foot - h direction first, then foot + h direction).  A line
 * across the plane: -1 with the one pierce point when it lies on the circle,
 * else 0. */
KELM_API short intersect_LC(const K_LINE *line, const K_CIRCLE *circle, K_POINT out[2]);

/* 2-D line and circle: 0, 1 (tangent) or 2 (foot + h direction first). */
KELM_API short intersect_LC2D(const K_LINE2D *line, const K_CIRCLE2D *circle, K_POINT2D out[2]);

/* Two circles (radii taken absolute): 0 (apart, nested, concentric, a radius
 * below the tolerance), 1 (touching) or 2.  Coplanar circles: the foot of
 * the common chord plus and minus h times normal x (unit centre to centre),
 * with the smaller circle taken as the first.  Circles in different planes:
 * the points of the planes' line that lie on both. */
KELM_API short intersect_CC(const K_CIRCLE *c1, const K_CIRCLE *c2, K_POINT out[2]);

/* 2-D circles: 0, 1 or 2, the point left of centre 1 to centre 2 first. */
KELM_API short intersect_CC2D(const K_CIRCLE2D *c1, const K_CIRCLE2D *c2, K_POINT2D out[2]);

/* Two boxes, by the tolerance: 4 the same box, 2 a lies inside b, 0 apart,
 * 1 overlapping (b inside a included). */
KELM_API short overlap_BB(const K_BOUNDS *a, const K_BOUNDS *b);

/* ------------------------------------------------------------ planes
 * 0 success, 2 no plane. */

/* Plane through three points: point p1, normal (unit p1 to p2) x (unit p1 to
 * p3).  2 for coincident or collinear points (out then holds p1 and a zero
 * normal). */
KELM_API short plane_PPP(const K_POINT *p1, const K_POINT *p2, const K_POINT *p3, K_PLANE *out);

/* Plane through a point and a line.  2 (out untouched) when the point lies
 * on the line. */
KELM_API short plane_PL(const K_POINT *p, const K_LINE *line, K_PLANE *out);

/* Plane of two intersecting lines.  2 (out untouched) when they do not
 * intersect (parallel lines included). */
KELM_API short plane_LL(const K_LINE *l1, const K_LINE *l2, K_PLANE *out);

#endif
