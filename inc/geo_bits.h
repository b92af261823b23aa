/* geo_bits.h: questions about element lists and pairs of elements
 * (geo_lib/geo_bits.cpp): the box of a list, all intersections of a line,
 * a circle or a spline with a list, point-in-boundary tests, the
 * intersection of any two elements, how two elements meet at a common end,
 * the orientation of three points in a view and the carriers of bounded
 * elements.
 *
 * The caller keeps its elements and hands them out one at a time through an
 * element_list_callback.  Types handled: 2 segment, 3 line, 4 circle, 5 arc,
 * 6 ellipse, 7 elliptical arc, 19 spline, 20 polyline; every other type is
 * skipped.  Points go to KLST lists of K_POINT (1-based).  The tolerance is
 * kelmtoll.linear. */
#ifndef GEO_BITS_H
#define GEO_BITS_H

#include "kelm_base.h"
#include "krecords.h"
#include "klist.h"
#include "matst.h"

class K_ELEMENT;
class Spline;

/* Hands out the next element into *out: called with next 0 first and 1
 * afterwards, arg 0.  Returns 4 at the end of the list (nothing delivered),
 * 0 when it delivered nothing this time (called again), any other value
 * when it filled out.  The queries do not use id. */
typedef short (*element_list_callback)(K_ELEMENT *out, unsigned long *id, short next, long arg);

/* For i = 0 .. n - 1: out[i] = in[i] with segments, arcs and elliptical
 * arcs replaced by their carriers (line, circle, ellipse: types 3, 4, 6).
 * out may be in. */
KELM_API void build_compound_type(short n, K_ELEMENT *in, K_ELEMENT *out);

/* Intersection of the carriers of two elements into points.  Pairs of
 * lines, circles and ellipses put their |count| points at positions 1 ..
 * |count| (the count negative as the primitive gives it: a line piercing a
 * circle's plane on the circle is -1); splines and polylines fill points
 * through their own intersections.  The answer does not depend on the
 * order of a and b.  0 for an unsupported pair (ellipse with polyline,
 * points, texts). */
KELM_API short geolib_intersect_any(K_ELEMENT *a, K_ELEMENT *b, KLST *points, K_BOUNDS *bounds);

/* Orientation of three points in the view: 1 without a matrix stack (or
 * when a point cannot be taken to eye coordinates); else the sign (within
 * the tolerance) of the determinant of the rows (x, y, 1) of the points in
 * eye coordinates: 1 counter-clockwise, -1 clockwise, 0 collinear. */
KELM_API short vertex_orientation(K_MATRIXSTACK *stack, const K_POINT *p1, const K_POINT *p2, const K_POINT *p3);

/* The box of every element of the list; all zeros for a list without
 * boxed elements. */
KELM_API void bbox_Ellist(element_list_callback fn, K_BOUNDS *bounds);

/* All intersection points of the line, the circle or the spline with the
 * elements of the list, in list order (points emptied first): bounded
 * elements keep only the points within them, a line piercing a circle's
 * plane gives none.  Returns the number of points, 0 when a temporary list
 * cannot be made or a point cannot be stored. */
KELM_API unsigned long all_intersections_LEllist(K_LINE *line, element_list_callback fn, KLST *points);
KELM_API unsigned long all_intersections_CEllist(K_CIRCLE *circle, element_list_callback fn, KLST *points);
KELM_API unsigned long all_intersections_bSpEllist(Spline *spline, element_list_callback fn, KLST *points);

/* Whether p lies inside the closed boundary the list forms, by the
 * crossings of the line through p along dir (coincident crossings once):
 * 1 when the crossings ahead of p and those behind it (a crossing at p
 * counts as behind) are both odd, else 2 (also without crossings, and when
 * a working list cannot be made).  Segments, circles, arcs, ellipses,
 * elliptical arcs, splines and polylines take part. */
KELM_API short point_in_boundary(const K_POINT *p, const K_VECTOR *dir, element_list_callback fn);

/* The same test for n points, each with its own direction (dir[k]): 1 all
 * inside, 2 none inside, 3 some inside and some outside (the walk stops
 * when both have been seen); 0 when the crossing list cannot be made, 2
 * when the list for spline and polyline results cannot be made. */
KELM_API short points_in_boundary(long n, const K_POINT *p, const K_VECTOR *dir, element_list_callback fn);

/* How two elements meet: 1 they continue smoothly through a common end
 * point, 2 they meet there at an angle (or fold back), 3 a common point is
 * not an end of both, 0 no single meeting point (two segments always 0; for
 * splines also an oblique meeting). */
KELM_API short tangency_condition(K_ELEMENT *a, K_ELEMENT *b);

/* For a point on the element's carrier: 1 when it lies within a segment,
 * arc or elliptical arc; for a spline p is replaced by its projection onto
 * the spline and the projection's result returned; other types 1. */
KELM_API short point_in_element_extents(K_ELEMENT *e, K_POINT *p);

#endif
