/* geometry.h: primitive geometry on the records of krecords.h, held in
 * four files of kelmlib/:
 *   geometry.cpp   ang0_2pi and dist_PL2D;
 *   intersect.cpp  the record conversions (convert_*), the other angle
 *                  normalisers, the spherical coordinates, hypotenuse, the
 *                  intersections of lines, planes, boxes and circles
 *                  (intersect_*, overlap_BB) and the planes (plane_*);
 *   extents.cpp    projections (project_*), points at a parameter and the
 *                  extent and insideness tests (point_*), the boxes
 *                  (bbox_*), closest points and the distances (dist_*,
 *                  real_dist_*, min_dist_PP);
 *   validate.cpp   coincidence, arc sweeps and lengths, coplanarity,
 *                  relative and ranged angles, work planes, the
 *                  discretisation limits, validation (validate_*),
 *                  superimposition and duplicate removal.
 * Ellipse intersections are ellipse.h's.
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
 * else 0.  0 for a line without a direction. */
KELM_API short intersect_LC(const K_LINE *line, const K_CIRCLE *circle, K_POINT out[2]);

/* 2-D line and circle: 0, 1 (tangent) or 2 (foot + h direction first); 0
 * for a line without a direction. */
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

/* Records and classes the functions below take by pointer only. */
struct KLST;
template <class T> class List;
class K_ELEMENT;

/* ------------------------------------------------------------ projections
 * (kelmlib/extents.cpp, as are all the functions down to min_dist_PP) */

/* out = the foot of the perpendicular from p on the line. */
KELM_API void project_point_onto_line(const K_POINT *p, const K_LINE *line, K_POINT *out);

/* out = the point where the line through p along the plane's normal meets
 * the plane.  1 projected; any other result (a zero normal) leaves out = p. */
KELM_API short project_point_onto_plane(const K_POINT *p, const K_PLANE *plane, K_POINT *out);

/* out = the point of the circle nearest to p (|radius| taken).  0, or 3
 * when p lies on the circle's axis (out untouched). */
KELM_API short project_point_onto_circle(const K_POINT *p, const K_CIRCLE *circle, K_POINT *out);

/* Projection onto a segment's or a line's line, an arc's or a circle's
 * circle, or a spline.  1 projected; 0 for another kind, a point on a
 * circle's axis or a spline that found no foot (out = p then). */
KELM_API short project_point_onto_element(const K_POINT *p, K_ELEMENT *e, K_POINT *out);

/* out = p + d v. */
KELM_API void project_point_on_vector(const K_POINT *p, const K_VECTOR *v, double d, K_POINT *out);

/* out = the point at arc length `length` from the arc's start, turning
 * about the normal (the other way for a negative radius).  A radius below
 * the tolerance gives the start point. */
KELM_API void project_point_on_arc(const K_ARC *arc, double length, K_POINT *out);

/* out = p1 + t (p2 - p1); p1 when the points coincide. */
KELM_API void point_parametric_PP(const K_POINT *p1, const K_POINT *p2, double t, K_POINT *out);

/* out = the point of the ellipse at polar angle `angle` from the major axis
 * towards the minor axis.  A radius below the tolerance gives the centre. */
KELM_API void point_on_ellipse(const K_ELLIPSE *e, double angle, K_POINT *out);

/* ------------------------------------------------------------ extents
 * 1 when the point lies within, else 0. */

/* p between the planes through the end points normal to the segment (its
 * distance from the line is not tested); a zero-length segment: p on the
 * start. */
KELM_API short point_in_segment_extents(const K_SEGM *s, const K_POINT *p);

/* p in the arc's plane and its direction from the centre within the sweep
 * (angular tolerance at both ends).  A full arc (start = end) takes every
 * point of its plane; otherwise 0 when p or an end point lies on the
 * centre. */
KELM_API short point_in_arc_extents(const K_ARC *arc, const K_POINT *p);

/* The same for an elliptical arc; start = end is the full ellipse. */
KELM_API short point_in_ellipticalarc_extents(const K_ELLIPTICALARC *arc, const K_POINT *p);

/* 2 inside, 1 on the circle (within the tolerance), 0 outside or off the
 * circle's plane.  The radius is taken absolute. */
KELM_API short point_within_circle(const K_CIRCLE *c, const K_POINT *p);

/* 2 inside (the centre included), 1 on the ellipse (within the tolerance,
 * measured along the ray from the centre), 0 outside or off its plane. */
KELM_API short point_within_ellipse(const K_ELLIPSE *e, const K_POINT *p);

/* ------------------------------------------------------------ boxes
 * The exact axis-aligned box of the element, written whole. */
KELM_API void bbox_segment(const K_SEGM *s, K_BOUNDS *out);
KELM_API void bbox_circle(const K_CIRCLE *c, K_BOUNDS *out);
KELM_API void bbox_arc(const K_ARC *a, K_BOUNDS *out);
KELM_API void bbox_ellipse(const K_ELLIPSE *e, K_BOUNDS *out);
KELM_API void bbox_ellipticalarc(const K_ELLIPTICALARC *a, K_BOUNDS *out);
/* The union of two boxes; out may be a or b. */
KELM_API void bbox_bounds(const K_BOUNDS *a, const K_BOUNDS *b, K_BOUNDS *out);

/* ------------------------------------------------------------ closest points */

/* out = the point of l1 nearest to l2; l1's point for parallel lines. */
KELM_API void closest_point_LL(const K_LINE *l1, const K_LINE *l2, K_POINT *out);

/* out[0] on the line and out[1] on the circle, the closest pair found. */
KELM_API void closest_point_LC(const K_LINE *line, const K_CIRCLE *c, K_POINT out[2]);

/* ------------------------------------------------------------ distances
 * Plain ones are 0 below the tolerance; real_ ones are exact. */
KELM_API double dist_PP(const K_POINT *p1, const K_POINT *p2);
KELM_API double real_dist_PP(const K_POINT *p1, const K_POINT *p2);
KELM_API double dist_PP2D(const K_POINT2D *p1, const K_POINT2D *p2);
KELM_API double dist_PL(const K_POINT *p, const K_LINE *line);
KELM_API double real_dist_PL(const K_POINT *p, const K_LINE *line);
/* 0 for parallel lines through one another, else the common perpendicular. */
KELM_API double dist_LL(const K_LINE *l1, const K_LINE *l2);
/* The distance between a line and a circle (0 when they meet). */
KELM_API double dist_LC(const K_LINE *line, const K_CIRCLE *c);
/* Signed: positive on the side the normal points to. */
KELM_API double dist_PPl(const K_POINT *p, const K_PLANE *plane);
KELM_API double dist_PlOrigin(const K_PLANE *plane);
/* The smallest distance between two present points of the list; 1e255
 * with fewer than two. */
KELM_API double min_dist_PP(const List<K_POINT> *list);

/* ------------------------------------------------------------ coincidence, arcs
 * (kelmlib/validate.cpp, as is everything below) */

/* 1 when every coordinate differs by less than the tolerance (a box test,
 * not a distance test), else 0. */
KELM_API short coincident_points(const K_POINT *a, const K_POINT *b);
KELM_API short coincident_points_2D(const K_POINT2D *a, const K_POINT2D *b);

/* The sweep from start to end about the normal, in [0, 2 pi); 0 for a full
 * arc and when start or end lies on the centre. */
KELM_API double arc_angle(const K_ARC *a);
/* The same in the XY plane, counter-clockwise. */
KELM_API double arc_angle_2D(const K_ARC2D *a);
/* |radius| x the sweep, 0 below the tolerance. */
KELM_API double arc_length(const K_ARC *a);
KELM_API double arc_length_2D(const K_ARC2D *a);

/* ------------------------------------------------------------ coplanarity
 * 1 coplanar, else 0.  "Parallel" normals may point either way. */
KELM_API short coplaner_PPl(const K_POINT *p, const K_PLANE *plane);
KELM_API short coplaner_LPl(const K_LINE *l, const K_PLANE *plane);
KELM_API short coplaner_SPl(const K_SEGM *s, const K_PLANE *plane);
KELM_API short coplaner_CPl(const K_CIRCLE *c, const K_PLANE *plane);
KELM_API short coplaner_APl(const K_ARC *a, const K_PLANE *plane);
KELM_API short coplaner_EPl(const K_ELLIPSE *e, const K_PLANE *plane);
KELM_API short coplaner_EaPl(const K_ELLIPTICALARC *a, const K_PLANE *plane);
KELM_API short coplaner_TPl(const K_TEXT *t, const K_PLANE *plane);
/* A point in the plane of a circle, arc, ellipse or elliptical arc. */
KELM_API short coplaner_PC(const K_POINT *p, const K_CIRCLE *c);
KELM_API short coplaner_PA(const K_POINT *p, const K_ARC *a);
KELM_API short coplaner_PE(const K_POINT *p, const K_ELLIPSE *e);
KELM_API short coplaner_PEa(const K_POINT *p, const K_ELLIPTICALARC *a);
/* Two circles or arcs in one plane. */
KELM_API short coplaner_CC(const K_CIRCLE *a, const K_CIRCLE *b);
KELM_API short coplaner_CA(const K_CIRCLE *a, const K_ARC *b);
KELM_API short coplaner_AA(const K_ARC *a, const K_ARC *b);
/* The primitive kinds (point to elliptical arc, text); 0 for every other
 * type (splines and polylines answer through their own coplaner). */
KELM_API short coplaner(const K_ELEMENT *e, const K_PLANE *plane);
/* Two planes that are the same plane. */
KELM_API short coplaner(const K_PLANE *a, const K_PLANE *b);

/* ------------------------------------------------------------ angles, work planes */

/* The signed angle in (-pi, pi] from direction a to direction b (angles of
 * directions in the XY plane): positive counter-clockwise, pi opposite. */
KELM_API double angle_relative(double a, double b);

/* 1 when direction c lies in the counter-clockwise sweep from a to b (the
 * angular tolerance at both ends; a = b is the full turn), else 0. */
KELM_API short angle_in_range(double a, double b, double c);

/* out = origin + x X + y Y + z Z of the work plane. */
KELM_API void workplane_to_world(const K_WORKPLANE *wp, const K_POINT *in, K_POINT *out);
/* The inverse for orthonormal axes: the tolerant dot products of in - origin
 * with X, Y and Z. */
KELM_API void world_to_workplane(const K_WORKPLANE *wp, const K_POINT *in, K_POINT *out);

/* ------------------------------------------------------------ discretisation limits */

/* 1 when p lies within `limit` of the chord's line (always for a chord of
 * zero length), else 0. */
KELM_API short chord_tolerance_in_limits(const K_SEGM *chord, const K_POINT *p, double limit);
/* 1 when the angle between a and b is at most `limit`, else 0. */
KELM_API short angular_tolerance_in_limits(const K_VECTOR *a, const K_VECTOR *b, double limit);

/* ------------------------------------------------------------ validation */

/* 2 when a coordinate's absolute value exceeds 1e5, else 0. */
KELM_API short validate_P(const K_POINT *p);

/* 1 for a zero vector; for a vector that is not of unit length 1 in mode 0,
 * while any other mode normalises it in place and gives 0; else 0. */
KELM_API short validate_V(K_VECTOR *v, short mode);

/* Checks an element record; mode 0 only checks (text angles outside
 * [-2 pi, 2 pi] are still brought into [0, 2 pi]), mode 1 repairs what it
 * can, other modes normalise vectors and go on after a failed test.
 * 0 valid; 1 a zero or (mode 0) non-unit vector; 2 a coordinate beyond 1e5;
 * 3 an unknown type; 4 degenerate (zero-length segment, arc with start =
 * end); 5 a radius below the tolerance; 6 a negative radius (mode 0);
 * 7 a point off the element's plane; 8 axes not perpendicular; 9 a text
 * without height, width or text, or a spline its own validation rejects;
 * 10 an arc end off the circle.  The codes of several point and vector
 * checks of one element add up.  Polylines give their own validation's
 * code. */
KELM_API short validate_E(K_ELEMENT *e, short mode);

/* How two elements lie on each other: 0 not superimposed, 1 overlapping in
 * part, 2 the second within the first, 3 the first within the second,
 * 4 identical with the same sense, 5 identical with the opposite sense.
 * Pairs compared: points, segments and lines, circles and arcs; every other
 * pair (ellipses too) gives 0. */
KELM_API short check_superimposed(const K_ELEMENT *first, const K_ELEMENT *second);

/* ------------------------------------------------------------ duplicate removal
 * On a KLST of K_POINT (of K_CIRCLE): the list is compacted, points that
 * coincide with an earlier kept one are deleted (the first of equal ones is
 * kept) and the list compacted again.  Mode 1 removes only runs of
 * consecutive duplicates; any other mode removes them anywhere.  Circles
 * are duplicates when their centres coincide and their radii differ by at
 * most the tolerance.  Returns the number of elements left; when the
 * working bit set cannot be allocated the list is only compacted. */
KELM_API unsigned long delete_duplicated_points(KLST *list, short mode);
KELM_API unsigned long delete_duplicated_circles(KLST *list, short mode);

#endif
