/* polyline.h: the element class Polyline (kelmlib/polyline.cpp), a chain
 * of straight segments through a list of points, open or closed.
 *
 * Data model.  `points` is a List<K_POINT> of positions 1 .. n (n = its
 * next position - 1), owned by the polyline and NULL when it has none;
 * `closed` is 1 when a closing segment runs from point n back to point 1.
 * The operations expect positions 1 .. n to be present (create, copies,
 * split and validate keep them so).  A closed polyline has n segments, an
 * open one n - 1; with m the segment count the curve parameter runs from 0
 * at point 1 to 1 at the end of the last segment, t belonging to segment
 * floor(t m) + 1 at fraction t m - floor(t m).
 *
 * Status: operations returning short give 1 for success and 0 for failure
 * unless their comment says otherwise (validate uses the 0-for-valid codes
 * of element validation).  Operations that need a point list report a
 * missing one through kelm_assert_failed_in_line and then return their
 * failure result.
 *
 * Intersections.  The line, circle and polyline intersections return the
 * number of points they leave in `out` (emptied first), each crossing
 * once: a vertex that two segments share, or an end that the segment pass
 * finds again, is not counted twice.  The `bounds` arguments are not read.
 * Long runs of points are halved while the other operand meets their box
 * (more than 30 points for a line, more than 15 for a circle or another
 * polyline), so long polylines are searched without testing every
 * segment.  The intersection with a spline is the spline intersection of
 * the polyline's degree-1 spline and, like it, appends to `out`. */
#ifndef POLYLINE_H
#define POLYLINE_H

#include "kelm_base.h"
#include "krecords.h"
#include "list.h"
#include "matst.h"
#include "geoobject.h"

class K_ELEMENT;
class Spline;
struct KLST;

class KELM_API Polyline : public GeoObject {
public:
    short closed;              /* 1 closed, 0 open */
    List<K_POINT> *points;     /* owned; NULL without points */

    /* ---------------------------------------------------------- lifecycle */
    /* No list, open. */
    Polyline();
    /* closed copied; a new list (capacity and growth = src's next position
     * + 1) receives the present points of src in order. */
    Polyline(const Polyline &src);
    /* The same, after deleting the target's list; nothing for itself. */
    Polyline &operator=(const Polyline &src);
    /* Deletes the list. */
    ~Polyline() override;

    /* Replaces the points by the present points of src; closed = 1 for any
     * non-zero argument.  Assertion and 0 when src holds no position or the
     * list cannot be made (the polyline is then unchanged); else 1. */
    short create(List<K_POINT> *src, short closed);
    /* Removes the middle point of every three consecutive points that run
     * on in the same direction.  Assertion and 0 without a list; 0 with
     * fewer than 3 points or when nothing was removed; 1 otherwise. */
    short compact();

    /* ------------------------------------------------- GeoObject operations */
    /* The points to the debugger output (development mode only). */
    void DebugOutput(const char *title) override;
    /* The box of the present points.  Assertion without a point (box left
     * empty: +1e255 / -1e255). */
    void bbox(K_BOUNDS *box) const override;
    /* 1 when every point lies on the plane (through the work plane's origin
     * normal to its Z axis), else 0.  Assertion and 0 without a list. */
    short coplaner(K_WORKPLANE *wp) const override;
    short coplaner(K_PLANE *plane) const override;
    /* Point, unit tangent and parameter at t; a polyline has no curvature,
     * so normal, binormal and curvature stay 0.  0 where point_derivatives
     * fails. */
    short frenet_frame(double t, K_FRENET_FRAME *frame) override;
    /* out emptied and filled with points 1 .. n; returns n (0 without
     * points, out then untouched). */
    short get_points(List<K_POINT> *out) override;
    /* start = point 1; end = point 1 when closed, else point n.  Assertion
     * and 0 without a point (or, open, with fewer than 2). */
    short get_start_end_point(K_POINT *start, K_POINT *end) override;
    /* p = the point at parameter t, *t_out = t (when given).  Nothing
     * written for t outside [0, 1] or fewer than 2 points. */
    void get_virtual_parametric_point(double t, K_POINT *p, double *t_out) override;
    /* Length between the feet of from and to (NULL: the start, the end);
     * a closed polyline's length(NULL, NULL) is its perimeter.  0.0 when a
     * point finds no foot.  Assertion and 0.0 without a point. */
    double length(K_POINT *from, K_POINT *to) override;
    /* The segments through matst_transform_polyline (modes 1, 3, 8, 10),
     * the closing one through matst_transform_segment; 1.  Assertion and 0
     * without a point. */
    short matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out) override;
    /* Every point through mat_transform_point; 1.  Assertion and 0
     * without a point. */
    short mat_transform(K_MATRIX *m) override;
    /* The plane through points 1, 2 and 3 into out, and 1 when every point
     * lies on it; 0 for fewer than 3 points or when those three do not span
     * a plane. */
    short plane(K_PLANE *out) const override;
    /* Point and unit first derivative at t (the second is zero): at an
     * inner vertex the direction of the segment that ends there.  0 for t
     * outside [0, 1] or fewer than 2 points.  first and second optional. */
    short point_derivatives(double t, K_POINT *p, K_VECTOR *first, K_VECTOR *second) override;
    /* Every point projected onto the plane (closed kept); projections that
     * coincide with the first one's are left out.  When all projections lie
     * on one line through the first, the polyline becomes the two-point
     * segment over their extent, in the sense of the first step that
     * leaves the first projection.  0 (the polyline unchanged) without a
     * point, when everything projects onto one place (an extent below 10
     * linear tolerances) or when the list cannot be made; else 1. */
    short project_onto_plane(K_PLANE *plane) override;
    /* The nearest perpendicular foot on a segment (the earlier segment on
     * equal distances), its distance and parameter (dist and t optional,
     * set to 0 first; the last argument is not used).  0 when p has a foot
     * on no segment.  Assertion and 0 without a list. */
    short project_point_onto(K_POINT *p, K_POINT *foot, double *dist, double *t,
                             short *unused) override;
    /* p = the point at arc length s from the start (beyond the end along
     * the last segment when s exceeds the length), *t = s / length (when
     * given; 0 for a length of 0).  0 without a segment. */
    short project_point_on(double s, K_POINT *p, double *t) override;
    /* Reverses the order of the points; closed unchanged. */
    void reverse() override;
    /* 0 valid; 9 fewer than 2 points or (repair 0) two consecutive
     * coincident points; 2 a coordinate beyond 1e5; 4 a total length of 0.
     * With repair non-zero a point coincident with its predecessor is
     * deleted, and so is a point at the midpoint of its neighbours. */
    short validate(short repair) override;

    /* ------------------------------------------------------------- others */
    /* first = the part from the start to t, second = from t to the end
     * (either NULL, either may be this polyline); both parts are open and
     * share the split point.  t within the tolerance of 0 (of 1): second
     * (first) becomes a copy and the result is 1 only when the other part
     * was not asked for.  0 for t within the knot tolerance of an end
     * otherwise, or without a segment. */
    short split(double t, Polyline *first, Polyline *second);
    /* 4 the same points in the same order, 5 in reverse order, 0 else. */
    short identical(Polyline *other);
    /* out emptied, then one segment element (type 2) per segment, the
     * closing one last.  1; 0 when out cannot grow.  Assertion and 0
     * without a list. */
    short list_of_elements(List<K_ELEMENT> *out);
    /* s becomes the degree-1 spline through points 1 .. n (and point 1 again
     * when closed), uniform, neither periodic nor rational; the result is
     * create_spline_by_cpts's.  Assertion and 0 without a list or when the
     * temporary list cannot be made. */
    short convert_to_spline(Spline *s);

    /* The crossings with a line, ordered along it. */
    long intersect(K_LINE *line, KLST *out, K_BOUNDS *bounds);
    /* The points on the circle: the ends of the polyline lying on it (in
     * its plane) and the crossings of the segments. */
    long intersect(K_CIRCLE *c, KLST *out, K_BOUNDS *bounds);
    /* Appends the crossings with the spline (out is not emptied): those of
     * the degree-1 spline through the vertices (Spline::intersect).  0 when
     * the conversion fails (assertion without a list). */
    long intersect(Spline *s, KLST *out, K_BOUNDS *bounds);
    /* The crossings of the segments of both polylines; 0 for the polyline
     * itself or one identical to it (4 or 5).  Assertion and 0 when either
     * has no list. */
    long intersect(Polyline *other, KLST *out, K_BOUNDS *bounds);

protected:
    /* The recursive workers of the line and circle intersections: they
     * append what they find to out. */
    void Lintersect_in_interval(K_LINE *line, KLST *out);
    void Cintersect_in_interval(K_CIRCLE *c, K_BOUNDS *circle_box, KLST *out);

private:
    /* Point i (1-based), NULL when absent. */
    const K_POINT *pt(unsigned long i) const;
    unsigned long count() const;
    /* The point at parameter t and the segment direction there; 0 when
     * the segment end lies beyond n on an open polyline. */
    short at_parameter(double t, K_POINT *p, K_VECTOR *dir) const;
    double chord_sum() const;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Polyline) == 12, "Polyline size");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Polyline, closed) == 4, "Polyline.closed");
static_assert(offsetof(Polyline, points) == 8, "Polyline.points");
#pragma GCC diagnostic pop
#endif

#endif
