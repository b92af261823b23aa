/* bspline.h: the library's B-spline curve, class Spline (kelmlib/bspline*.cpp),
 * its creation record BS_PARAMS, the knot record K_KNOT_DISCONTINUITY, its
 * flag bits and error numbers, and the free knot-vector helpers of the
 * spline family.
 *
 * Files: bspline.cpp (lifecycle, creation, validation, transforms, queries),
 * bspline_chords.cpp (chords, lengths, nearest point), bspline_eval.cpp
 * (span evaluator, points, derivatives, frames, reversal), bspline_knots.cpp
 * (knot vectors, Oslo coefficients, insertion, splitting, extraction),
 * bspline_degree.cpp (degree change, data access), bspline_periodic.cpp
 * (periodic storage, seam rotation, debug output).  Intersections, conversions from the
 * primitives, concatenation, interpolation and offsets live elsewhere.
 *
 * Data model.  A spline of order p (degree p - 1) holds n control points
 * (cpts, K_POINT, positions 1 .. n), for a rational spline n weights
 * (weights, double) and k = n + p knots (knots, double).  A KLST whose next
 * position is 0 is not allocated.  Knots never decrease; a knot within the
 * knot tolerance (kelmtoll.knot) of its predecessor is stored as exactly the
 * predecessor's value.  A non-periodic spline is clamped (its first p and
 * its last p knots equal) unless BSP_EXTRACTED or BSP_KEEP_KNOTS is set.
 * The parameter range is [t(1), t(k)] for a non-periodic spline and
 * [t(p), t(n + 1)] for a periodic one (get_knot_start_end_intervals); every
 * operation takes its range ends from there.
 *
 * Periodic storage: a periodic spline through m distinct control points
 * stores n = m + p - 1 of them, the m points followed by the first p - 1
 * again (weights likewise); its p - 1 knots before the range repeat the last
 * p - 1 spacings of the range and its p - 1 knots after it the first ones.
 *
 * Status: methods returning short give 1 for success and 0 for failure
 * unless their comment says otherwise; on failure the `error` field holds
 * the reason (BSP_ERR_*) where the comment names one.  Operations marked
 * "resets error" set it to 0 on entry; the others leave an older number in
 * place when they succeed.  No method throws; allocation failures travel as
 * results.
 *
 * Module state: the normalisation switch (off only while extract(t0, t1)
 * cuts its piece, restored on every path).  polygonise and
 * length_between_knots keep their target list and running sum per call. */
#ifndef BSPLINE_H
#define BSPLINE_H

#include "kelm_base.h"
#include "krecords.h"
#include "klist.h"
#include "list.h"
#include "matst.h"
#include "geoobject.h"

/* What kind of spline a creating call builds.  The creating methods read
 * the first four fields only; get_bsp_param fills all seven. */
typedef struct BS_PARAMS {
    short degree;
    short periodic;
    short uniform;     /* evenly spaced knots, else chord-length knots */
    short rational;
    short closed;
    short open_start;
    short open_end;
} BS_PARAMS;

/* One position-continuous knot (knot_discontinuities). */
typedef struct K_KNOT_DISCONTINUITY {
    short corner;      /* 1 when the unit tangents on both sides differ */
    double knot;       /* the knot value */
    K_POINT point;     /* the control point the curve passes through there */
} K_KNOT_DISCONTINUITY;

/* Flag bits of Spline::flags. */
#define BSP_PERIODIC 0x01      /* periodic storage (above) */
#define BSP_UNIFORM 0x02       /* knots evenly spaced when created from points */
#define BSP_RATIONAL 0x04      /* one weight per control point */
#define BSP_OPEN_START 0x08    /* the curve starts at t(order), not at the first control point */
#define BSP_OPEN_END 0x10      /* the curve ends at t(k + 1 - order), not at the last control point */
#define BSP_EXTRACTED 0x20     /* transient: a non-periodic piece still carrying periodic knots */
#define BSP_KEEP_KNOTS 0x40    /* knots used as given: never normalised, never clamped */
#define BSP_CLOSED 0x80        /* an importer's mark; no operation reads it */

/* Error numbers (Spline::error). */
#define BSP_ERR_TOO_FEW_POINTS 1001   /* fewer distinct points than the order needs */
#define BSP_ERR_MEMORY 1003           /* a list could not be allocated */
#define BSP_ERR_PARAMETER 1004        /* parameter outside the range, too few knots, refused */
#define BSP_ERR_TRANSFORM_MODE 1006   /* matst_transform mode other than 1 and 8 */
#define BSP_ERR_DEPTH 1007            /* intersection splitting deeper than 100 levels */
#define BSP_ERR_INCONSISTENT 1008     /* list sizes, short polygon, or a failed inner step */
#define BSP_ERR_EQUALISE 1009
#define BSP_ERR_PERIODIC_MIX 1010     /* concatenation of a periodic and a non-periodic spline */
#define BSP_ERR_IDENTICAL 1011
#define BSP_ERR_NO_COMMON_END 1012
#define BSP_ERR_EXTEND 1013
#define BSP_ERR_NOT_PERIODIC 1014
#define BSP_ERR_KNOTS 1015            /* invalid knot vector */

/* The largest order the evaluator takes (degree change stops at 21). */
#define BSP_MAX_ORDER 32

class KELM_API Spline : public GeoObject {
public:
    short flags;        /* BSP_* bits */
    short order;        /* degree + 1 */
    KLST cpts;          /* K_POINT, positions 1 .. n */
    KLST weights;       /* double, allocated only for a rational spline */
    KLST knots;         /* double, positions 1 .. n + order */
    short error;        /* 0 or the BSP_ERR_* of the last failure */

    /* ---------------------------------------------------------- lifecycle */
    /* An empty spline: no lists, error 0; flags and order 0 until a creating
     * call sets them. */
    Spline();
    /* A deep copy of src's lists (weights only when src has them); a source
     * without control points or knots gives a copy without lists.  When an
     * allocation fails the copy keeps the lists made so far. */
    Spline(const Spline &src);
    /* Frees the three lists. */
    ~Spline() override;
    /* A deep copy.  A source without control points gives an empty target
     * (its lists freed) with the source's order, flags and error.  When an
     * allocation fails the target is left empty (all lists freed) with error
     * BSP_ERR_MEMORY. */
    Spline &operator=(const Spline &src);

    /* ------------------------------------------------ creation, validation */
    /* Builds the spline through `points` as control points (resets error):
     * consecutive coincident points are first removed from the caller's list
     * (which thus changes even on failure).  Order = degree + 1, flags =
     * periodic | uniform | rational of params; knots generated and
     * normalised; a rational spline gets weight 1 everywhere except 0.5 at
     * position 2.  1001 when fewer than degree + 1 points remain (degree for
     * a periodic spline), 1003 when a list cannot be allocated; the spline
     * is unchanged after either. */
    short create_spline_by_cpts(KLST *points, BS_PARAMS *params);
    /* Checks the spline (resets error); with repair non-zero also clamps a
     * periodic or unclamped knot vector into the clamped spline of the same
     * curve.  1008 list sizes disagree or the control polygon is not longer
     * than 100 x linear tolerance, 1015 no span of non-zero length or a
     * knot fault (validate_knots).  On success the knots are normalised.
     * 1 valid, 0 invalid. */
    short validate(short repair) override;
    /* The knot check of validate (does not reset error): snaps near-equal
     * knots, 1008 when k != n + order, 1015 for a decreasing knot, an inner
     * multiplicity above order, or ends that need clamping when repair is 0.
     * With repair non-zero a periodic or unclamped spline is converted into
     * the equivalent clamped one (periodic bit cleared). */
    short validate_knots(short repair);

    /* ---------------------------------------------------------- transforms */
    /* Every control point through mat_transform_point; weights and knots
     * stay.  Returns 1. */
    short mat_transform(K_MATRIX *m) override;
    /* Resets error.  Mode 1: control points from model to world, 1.  Mode
     * 8: the curve as chords (default limits) to `out`, the result of the
     * segmentation.  Other modes: 1006 and 0.  Mode 1 with a stack
     * without matrices: 1003 and 0, the spline unchanged. */
    short matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out) override;

    /* ------------------------------------------------------------- queries */
    /* Degree, periodic, uniform, rational, closed (periodic, or first and
     * last control point coincident), open start, open end. */
    void get_bsp_param(BS_PARAMS *p) const;
    /* Resets error.  Start = first control point, or the curve point at the
     * range start for a periodic or open-start spline.  Periodic: end =
     * start and 0 (a closed curve).  Else end = last control point, or the
     * curve point at the range end for an open-end spline, and 1.  No
     * control point: 0, nothing written. */
    short get_start_end_point(K_POINT *start, K_POINT *end) override;
    /* Resets error.  The first control point, the point of every
     * position-continuous inner knot and (not periodic) the last control
     * point into `out` (emptied first); the number of points, 0 without
     * control points. */
    short get_points(List<K_POINT> *out) override;
    /* 1 when every control point lies on the plane, else 0. */
    short coplaner(K_PLANE *pl) const override;
    /* coplaner of the plane through the work plane's origin normal to its Z axis. */
    short coplaner(K_WORKPLANE *wp) const override;
    /* The plane of a planar spline from three control points that are apart
     * and not collinear, copied to `out` when given; 1 when found and every
     * control point lies on it; 0 for fewer than 3 control points, collinear
     * control points or a spline that is not planar. */
    short plane(K_PLANE *out) const override;
    /* Nearest point of the curve to p (resets error).  dist and t are
     * optional (set to 0 first); spans optional: first and last span to
     * search (1-based), NULL for all.  1 with foot written when found, else
     * 0 (a point beyond an end of the curve finds no perpendicular foot). */
    short project_point_onto(K_POINT *p, K_POINT *foot, double *dist, double *t,
                             short *spans) override;
    /* A spline offers no point at a value: always 0. */
    short project_point_on(double value, K_POINT *p, double *t) override;
    /* Arc length between the feet of from and to (NULL: the range start,
     * the range end); resets error; 0.0 when a point does not project. */
    double length(K_POINT *from, K_POINT *to) override;
    /* Arc length between two parameters (chord sum of the piece); 0.0 when
     * the piece cannot be extracted, 1008 and 0.0 when it cannot be
     * segmented, 0.0 below the linear tolerance. */
    double length_between_knots(double t0, double t1);
    /* The box of the control points; fewer than 2 control points give both
     * corners at the origin. */
    void bbox(K_BOUNDS *box) const override;

    /* -------------------------------------------------------------- chords */
    /* Chord points of the curve from t0 to t1 (1e255: the range end) into
     * `points` (emptied first; the point at t0 at position 1) and the end
     * parameter of each chord into `params` (optional, emptied first):
     * points holds one entry more than params.  Limits below their minimum
     * take the defaults of kelmtoll (chord, step_angle, length 0.015).
     * Resets error; 1 done, 0 when a list cannot grow. */
    short polygonise(KLST *points, KLST *params, double chord, double angle, double max_len,
                     double t0, double t1);

    /* ----------------------------------------------------------- evaluation */
    /* Point and optional first and second derivative at t (resets error).
     * 1004 for fewer than 2 knots or t outside the parameter range.  At the
     * range end a clamped spline is evaluated at end - knot tolerance, a
     * periodic one at its start (the same point). */
    short point_derivatives(double t, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2) override;
    /* p = the curve point at t (resets error); t_out = t for a uniform
     * spline, otherwise not written. */
    void get_virtual_parametric_point(double t, K_POINT *p, double *t_out) override;
    /* Frame at t: point, unit tangent, curvature, normal and binormal (zero
     * where the curvature is 0).  0 when the point cannot be evaluated or
     * the first derivative is zero. */
    short frenet_frame(double t, K_FRENET_FRAME *f) override;
    /* Reverses the direction (resets error): control points and weights in
     * reverse order, t'(j) = t(k) - t(k + 1 - j); the open-start and
     * open-end bits change places. */
    void reverse() override;

    /* ---------------------------------------------------------- knot work */
    /* Maps the knot vector onto [0, 1] unless the module switch is off or
     * BSP_KEEP_KNOTS is set (then 1, nothing done).  Resets error when it
     * runs; 1004 when the knots cannot be mapped (fewer than 2, or all
     * equal). */
    short normalise();
    /* first = the curve before t, second = after it (either NULL).  t at an
     * end of the range: the piece on the other side is a copy of the spline
     * (1 when the empty side was not asked for, else 0).  1004 t outside
     * the range, 1003 no memory, 1008 a piece could not be made.  This
     * spline is not changed. */
    short split(double t, Spline *first, Spline *second);
    /* out = the curve between t0 and t1 (reversed when t0 > t1), keeping
     * this spline's knot values and then normalised.  1004 a parameter
     * outside the range or t0 = t1; 1008 a cut failed. */
    short extract(double t0, double t1, Spline *out);
    /* out = the piece of span `span` (1 .. n - order + 1), else 1004. */
    short extract(short span, Spline *out);
    /* Inserts the knot values of `new_knots` keeping the curve, then
     * validate(1): the result is clamped and normalised (a spline with
     * BSP_KEEP_KNOTS keeps its knot values and bits).  Each value u must
     * have lo < u - tol < hi (tol the knot tolerance; a value at the range
     * end merges into the end run), else 1004; 1004 for fewer than 2 knots. */
    short insert_knots(KLST *new_knots);
    /* The box of the control points that shape span `span` (1 .. n + 1 -
     * order); all zeros for another span. */
    void interval_BB(short span, K_BOUNDS *box) const;
    /* The knots where the curve is only position-continuous: inner knot
     * values of multiplicity degree or more (every inner knot for degree 1).
     * Mode 2 lists all of them, any other mode only the corners.  Returns
     * their number; `list` (optional) is emptied and receives one entry per
     * knot in knot order. */
    short knot_discontinuities(short mode, List<K_KNOT_DISCONTINUITY> *list);
    /* Control points projected onto the plane (or the whole spline replaced
     * by the straight segment when it projects onto a line); 0 when it
     * would collapse to a point (spline unchanged). */
    short project_onto_plane(K_PLANE *plane) override;

    /* ------------------------------------------------- degree, data access */
    /* Raises the degree to `degree` exactly, keeping the curve; 1 also when
     * it already is that degree; 0 for degree > 20, a lower degree, or a
     * failed step (the spline is then unchanged). */
    short change_degree(short degree);
    /* Raises the degree by one by the polygon method (the curve changes;
     * weights untouched); the argument is not used.  1004 when the order
     * would reach 20, 1003 no memory. */
    short raise_degree(short unused);
    /* First and last knot of the parameter range (each optional); returns
     * n + 1 - order (+ 1 for a periodic spline), 0 without knots (outputs
     * untouched). */
    short get_knot_start_end_intervals(double *start, double *end) const;
    /* Order, flags and the addresses of the spline's own lists, each
     * optional; the caller may fill the lists in place. */
    void get_data_lst(short *order, short *flags, KLST **cpts, KLST **knots, KLST **wts);
    /* Sets order and flags and prepares the lists for filling: control
     * points emptied or created with room for `ncpts` (0 counts as 1), knots
     * for `nknots` (0: ncpts + order), weights for ncpts when nwts is not 0
     * (freed when it is 0).  A list that cannot be created is an assertion. */
    void init_db(short order, short flags, unsigned long ncpts, unsigned long nknots,
                 unsigned long nwts);

    /* --------------------------------------- conversions and joining
     * (bspline_conv.cpp) */
    /* This spline becomes the rational cubic of an arc of at most a half
     * turn (weights 1, w, w, 1): 1 done; 0 when the sweep lies outside
     * [angular tolerance, pi + angular tolerance] or the arc is too small
     * for four distinct control points (spline unchanged). */
    short arc_to_spline(K_ARC *arc);
    /* Joins `other` to this spline at a common end point (reversing and
     * ordering the two as needed); the result replaces this spline.  Mode
     * 1 keeps the second piece's parameter span, any other mode scales it
     * by the ratio of the lengths.  Returns the result of validate(1); 0
     * with 1011 (identical), 1008 (degree change failed), 1010 (a periodic
     * spline), 1012 (no common end), or for weights that cannot be
     * matched.  On failure this spline is unchanged; `other` is never
     * changed. */
    short concatonate(Spline *other, short mode);
    /* Maps the knot vector linearly onto [0, *length] (1.0 when NULL); 0
     * when the length or the knot span is below the knot tolerance. */
    short knot_reparam(double *length);

    /* ------------------------------------ intersections, tight boxes
     * (bspline_isect.cpp).  Every intersection resets error, works on
     * pieces of the curve over its own parameter range (periodic splines
     * included) and stops its halving at 100 levels: then error 1007, the
     * points of this call are taken out of `out` again and 0 is returned.
     * `out` is a KLST of K_POINT (allocated here when it is not); the
     * bounds argument is not read.  Duplicate points are removed. */
    /* `out` emptied first; the points ordered along the line; their number. */
    short intersect(K_LINE *line, KLST *out, K_BOUNDS *bounds);
    /* Appends the crossings with the circle (an end of this spline on the
     * circle, in its plane, included); the number of points in `out`. */
    short intersect(K_CIRCLE *circle, KLST *out, K_BOUNDS *bounds);
    /* Not supported: 0, nothing appended. */
    short intersect(K_ELLIPSE *ellipse, KLST *out, K_BOUNDS *bounds);
    /* Appends the crossings of the two curves, the ends of either that lie
     * on the other included, each moved onto both curves; a stretch the two
     * curves share gives its two end points, curves that only touch their
     * one contact point.  0 for the spline itself or an identical one (also
     * reversed).  Returns the number of points in `out`; at the depth limit
     * only the points of this call are taken out again. */
    short intersect(Spline *other, KLST *out, K_BOUNDS *bounds);
    /* The box of the curve between parameters t0 and t1 (clamped to the
     * range, either order): the ends and every extremum of a coordinate
     * between them.  A zero interval gives the point; an inconsistent
     * spline the zero box. */
    void bbox(double t0, double t1, K_BOUNDS *box);

    /* ------------------------------------- offsets, Frenet frames
     * (bspline_offset.cpp).  A frame list holds one frame per control
     * point, at the control point's foot on the curve; an arc-length list
     * the arc length from the first foot to each foot (the last entry the
     * whole length). */
    /* The offsets of the curve to both sides: side1 by +d, side2 by -d
     * (either may be NULL), d running in arc length from d_start to d_end,
     * the control points moved along the normals of their frames.  With
     * ref the normals are first made perpendicular to ref, then turned about
     * the tangents by an angle running from a_start to a_end (radians).
     * ratio: the curvature-ratio limit of the refinement, 1e255 for none.
     * A periodic spline is offset in its clamped form (the sides are closed
     * clamped splines).  This spline is not changed.  Returns 1 (side1
     * built) + 2 (side2 built); 0 when the frame list cannot be built. */
    short offset(double d_start, double d_end, double a_start, double a_end, double ratio,
                 K_VECTOR *ref, Spline *side1, Spline *side2);
    /* Builds the frame list (into `frames` when given), refining this
     * spline by knot insertion (the curve stays) where feet cannot be found
     * or, unless ratio is 1e255, where the curvature changes by ratio or
     * more between feet; straight places get usable normals and successive
     * normals are kept on one side.  With ref, `ref_frames` (optional)
     * receives a copy whose normals are perpendicular to ref; `lengths`
     * (optional) the arc-length list.  1 done, 0 failed. */
    short create_FF_List(double ratio, List<K_FRENET_FRAME> *frames, K_VECTOR *ref,
                         List<K_FRENET_FRAME> *ref_frames, List<double> *lengths);
    /* out = this spline with every control point P moved by k d along its
     * frame's normal, k = 1 + |P - foot| x curvature, d from d_start to
     * d_end in arc length (lengths needed when they differ by more than the
     * linear tolerance).  A closed clamped spline with a constant d gets
     * its first and last control point merged at their midpoint.  0 when
     * the frame count is not the control-point count (or lengths are
     * missing), else 1. */
    short compute_offsets(double d_start, double d_end, List<K_FRENET_FRAME> *frames,
                          List<double> *lengths, Spline *out);
    /* 1 when the curve's normal turns by more than a right angle between
     * control points i - 1 and i (1-based); 0 otherwise, when a foot cannot
     * be found, or when i < 2 or i >= the control-point count. */
    short inflection_between_cpts(short i);

    /* ------------------------------------------------------------ periodic */
    /* A closed clamped spline into periodic storage, its control polygon
     * kept (the first order - 1 control points repeated, the knot vector
     * wrapped around its range) and normalised: 1 done; 0 when already
     * periodic, its ends do not coincide or the result fails the periodic
     * knot check (the spline is then unchanged). */
    short convert_to_periodic();
    /* A periodic spline into the clamped spline of the same curve (only the
     * periodic bit is cleared); 0 when not periodic or the conversion
     * failed. */
    short convert_from_periodic();
    /* Moves the seam of a periodic spline to the knot nearest to t (the
     * curve stays); 0 when not periodic or no such knot exists. */
    short rotate_periodic(double t);

    /* ------------------------------------------------------- construction
     * (bspline_build.cpp) */
    /* The non-rational cubic through the points (present positions of the
     * list in order; a point closer than the linear tolerance to the last
     * one kept is dropped), chord-length parameters over [0, n] for n
     * intervals, knots 0 x 4, the inner parameters, n x 4.  The optional
     * tangents are the first derivatives with respect to that parameter at
     * the ends; an end without one gets a zero second derivative.  Resets
     * error when built: 1.  0, the spline unchanged, when params asks for a
     * rational or periodic spline or a degree other than 3, when fewer than
     * two distinct points remain, or when the system cannot be solved or
     * memory runs out. */
    short create_spline_by_interpolation(KLST *points, BS_PARAMS *params,
                                         K_VECTOR *start_tangent, K_VECTOR *end_tangent);
    short create_spline_by_interpolation(List<K_POINT> *points, BS_PARAMS *params,
                                         K_VECTOR *start_tangent, K_VECTOR *end_tangent);
    /* The arc of the right branch of x^2/a^2 - y^2/b^2 = 1 between its two
     * points of abscissa x_end, as an exact rational cubic; x and y are
     * coordinates of the work plane moved to `centre` and turned by `angle`
     * (radians) about its Z axis.  1 built; 0 refused (a or x_end - a below
     * the linear tolerance, b zero, a frame that does not fit), the spline
     * unchanged. */
    short create_hyperbola(K_WORKPLANE *plane, K_POINT *centre, double a, double b, double x_end,
                           double angle);
    /* The arc of y^2 = 4 focal x between its two points of abscissa x_end as
     * a non-rational cubic in the same kind of frame (at `vertex`).  1
     * built; 0 refused (focal or x_end not above the linear tolerance), the
     * spline unchanged. */
    short create_parabola(K_WORKPLANE *plane, K_POINT *vertex, double focal, double x_end,
                          double angle);
    /* 4 when other holds the same spline in the same direction (control
     * points coincident, knots within the knot tolerance, weights equal up
     * to a common factor), 5 when it holds it reversed, 0 otherwise. */
    short identical(Spline *other);
    /* Gives both splines the same order, rationality and knot vector
     * without changing either curve (other's knots mapped onto this
     * spline's parameter range first when the ranges differ).  1 done; 0
     * with error 1009 (one periodic, the other not) or 1008 (degree change
     * or knot merge failed) on this spline, both splines unchanged. */
    short equalise(Spline *other);
    /* Rational storage to non-rational (weights dropped) or non-rational
     * to rational with every weight 1.  1; 0 when the weight list cannot be
     * had (assertion; the spline unchanged). */
    short flip_rational();
    /* Extends a non-periodic cubic from its end (at_end non-zero) or its
     * start to `to` by a cubic piece that leaves the curve along its
     * tangent (speed |to - end point|) and arrives at `to` moving along
     * end_tangent, outward from the curve (NULL: no second derivative
     * there); joined on and normalised.  1 done; 0 with 1013 for a
     * periodic spline, an order other than 4, a `to` on the end point or a
     * zero tangent at that end, or with the join's error; the spline is
     * then unchanged. */
    short extend(short at_end, K_POINT *to, K_VECTOR *end_tangent);

    /* --------------------------------------------------------- debug output */
    /* Order, flag words, control points and knots to the debugger output
     * (written only in development mode). */
    void DebugOutput(const char *title) override;
    void DebugOutputCpts(const char *title);
    void DebugOutputKnots(const char *title);

protected:
    /* The halving steps of the intersections: the crossings with the line
     * (with the other spline) appended to out; 0 with error 1007 when the
     * depth limit was hit (nothing appended), 1008 for an inconsistent
     * spline, 1003 when memory runs out. */
    short intersect_in_interval(K_LINE *line, KLST *out);
    short intersect_spline(Spline *other, KLST *out);
    /* Crossings with a circle (cut into quarter arcs) and with an arc by
     * halving both curves; appended to out, duplicates removed; the count
     * of out, 0 with error 1007 at the depth limit.  circle_box may be
     * NULL (then the circle's own box). */
    short intersect_CBsp(K_CIRCLE *c, K_BOUNDS *circle_box, KLST *out);
    short intersect_ABsp(K_ARC *a, KLST *out);
    /* The tight box over [from, to] inside one knot interval whose quarter
     * points are q1 and q3. */
    void bbox_in_knot_interval(double q1, double q3, double from, double to, K_BOUNDS *box);
    short validate_periodic_knots(short repair);
    /* Walks t0 .. t1 (1e255: the range ends) in chords within the limits,
     * each to `out` (optional) and its end parameter to `params`
     * (optional).  1 done, 0 when params cannot grow. */
    short segmentise(double chord, double angle, double max_len, double t0, double t1,
                     KLST *params, segment_callback out);
    /* Candidate parameter intervals of project_point_onto for spans first ..
     * last (1-based) appended to `out` as pairs; their number. */
    long potential_intervals(const K_POINT *p, long first, long last, KLST *out);
    /* Bisection for the foot of p in [a, b]; 1 with *t written when found. */
    short closest_point(const K_POINT *p, double a, double b, double *t);
    /* 1 when the control points lie on the line from the first to the last. */
    short cpts_colinear(K_LINE *line, K_SEGM *seg);
    short initialise_klsts(KLST *points);
    short compute_knots();
    short uniform_knots(short periodic);
    short nonuniform_knots();
    /* The insertion step: merges new_knots into the knot vector and
     * recomputes the control points by the Oslo coefficients.  0 when a
     * list cannot be allocated (the spline is then unchanged). */
    short insert_knots(KLST *new_knots, short index);
    short bs_extract(Spline *out, short which, double at);
    /* The interpolation proper: takes the array of intervals + 1 points and
     * frees it ("Point Array") on every path. */
    short create_spline_by_interpolation(K_POINT *points, unsigned long intervals,
                                         BS_PARAMS *params, K_VECTOR *start_tangent,
                                         K_VECTOR *end_tangent);
    /* The foot on this spline of each of a and b (either may be NULL)
     * appended to out (K_POINT) when its projection succeeds at distance
     * zero (below the linear tolerance). */
    void start_end_on_spline(K_POINT *a, K_POINT *b, KLST *out);
    short combine_knots(Spline *other);

    friend struct SplineAccess;   /* white-box access for the tests */
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(Spline) == 96, "Spline size");
/* Spline has a table of virtual operations, so offsetof is only
 * conditionally supported; GCC lays it out as the record needs. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Spline, flags) == 4, "Spline.flags");
static_assert(offsetof(Spline, order) == 6, "Spline.order");
static_assert(offsetof(Spline, cpts) == 8, "Spline.cpts");
static_assert(offsetof(Spline, weights) == 36, "Spline.weights");
static_assert(offsetof(Spline, knots) == 64, "Spline.knots");
static_assert(offsetof(Spline, error) == 92, "Spline.error");
#pragma GCC diagnostic pop
#endif

/* Conversions into exact cubics (bspline_conv.cpp); each returns 1 done, 0
 * failed with the caller's spline unchanged.  A segment gives four
 * collinear control points (0 for zero length); an arc of at most a half
 * turn one rational piece, a longer arc or a full circle two pieces
 * joined, an arc of no sweep with distinct ends a segment; a circle is its
 * full arc; an ellipse or elliptical arc the arc of its major circle
 * squeezed along the minor axis (0 for a zero radius). */
KELM_API short segm_to_spline(K_SEGM *segm, Spline *spline);
KELM_API short circle_to_spline(K_CIRCLE *circle, Spline *spline);
KELM_API short arc_to_spline(K_ARC *arc, Spline *spline);
KELM_API short ellipse_to_spline(K_ELLIPSE *ellipse, Spline *spline);
KELM_API short ellipticalarc_to_spline(K_ELLIPTICALARC *arc, Spline *spline);

/* Frame lists (bspline_offset.cpp).  Each frame's normal turned about its
 * tangent by an angle running from a_start to a_end over the arc-length
 * list (a_start throughout without one); binormal = tangent x normal.
 * Nothing when both angles are below the angular tolerance. */
KELM_API void rotate_FF_normals_around_tangent(List<K_FRENET_FRAME> *frames, List<double> *lengths,
                                               double a_start, double a_end);
/* A usable frame for the place of `frame` (control point `index`, 1-based),
 * which has no normal: the binormal of the first frame with a normal at a
 * later control point, else of the last curved place between `before` and
 * `frame`, else arbitrary axes of the tangent; always with frame's
 * tangent and normal = binormal x tangent. */
KELM_API void first_good_FF(Spline *spline, short index, K_FRENET_FRAME *frame, K_FRENET_FRAME *before,
                            K_FRENET_FRAME *out);
/* 1 when both normals are non-zero and more than a right angle apart. */
KELM_API short inflection_between_ff(K_FRENET_FRAME *a, K_FRENET_FRAME *b);

/* Exchanges the contents of two splines. */
KELM_API void swap(Spline *a, Spline *b);

/* out = NULL: rewrites both ends of the periodic knot vector `knots` of
 * order p from its range [t(p), t(k + 1 - p)].  out given: out (emptied)
 * receives the periodic vector around the whole of `knots` taken as the
 * range: p - 1 values, the k values, p - 1 values.  1 done, 0 when there
 * are too few knots or out cannot grow. */
KELM_API short periodic_knots(short p, KLST *knots, KLST *out);
/* Maps the knot vector onto [0, 1]; 1 done (also when it already is), 0 for
 * fewer than 2 knots or all knots equal. */
KELM_API short normalise_knot_vector(KLST *knots);
/* Re-establishes the wrap of a periodic spline's control points (and
 * weights when that list is allocated). */
KELM_API void repair_periodic_wrap(KLST *cpts, KLST *weights, short order);
/* Merges two ascending knot lists into out (emptied first), equality by
 * dsgn of the difference.  Mode 1: all values, a new value before an equal
 * old one; mode 0: the new values without an equal old partner.  1 done, 0
 * when out cannot grow. */
KELM_API short merge_knots(KLST *old_knots, KLST *new_knots, short mode, KLST *out);
/* The coefficients of the n old control points (order p, old knot vector
 * old_knots of n + p values) for new control point s (1-based) of the
 * refined knot vector new_knots.  Arrays hold their values from index 0
 * (old_knots[0] is t(1)); a receives n + p doubles, a[q - 1] the
 * coefficient of old control point q.  Returns the old span r (1-based; the
 * non-zero coefficients are those of r - p + 1 .. r), 0 when the new knot
 * lies outside the old vector. */
KELM_API long oslo_coefficients(short p, long n, const double *old_knots, long s,
                                const double *new_knots, double *a);

/* 1 when both splines are planar (Spline::plane), the first plane's point
 * lies on the second plane and the normals are parallel either way; else
 * 0.  (bspline_build.cpp) */
KELM_API short coplaner(Spline *s1, Spline *s2);

class K_ELEMENT;
/* The spline of an element record into `spline`: segment (type 2),
 * circle (4), arc (5), ellipse (6) and elliptical arc (7) by their exact
 * conversions, a spline (19) copied, a polyline (20) as the degree-1
 * spline through its points (the first again at the end when closed).
 * 1 done; 0 for any other type or a failed conversion, `spline` then
 * unchanged.  (bspline_build.cpp) */
KELM_API short convert_E_Bsp(K_ELEMENT *element, Spline *spline);

#endif
