/* matst_curves.h: whole curves through a matrix stack
 * (kelmlib/matst_curves.cpp): the matst_transform_ functions that turn
 * segments, polylines, circles, arcs, ellipses and elliptical arcs into
 * straight segments in the space a mode asks for, convert_A_S (an arc seen
 * edge-on as a segment), the point marks and direction ticks of a pixel
 * size, and matst_transform_element, the transform of a whole element
 * record by the stack's top matrix.
 *
 * Output.  Every segment goes to the caller's segment_callback (matst.h)
 * when one is given: world points in `segm` for modes 1 and 8, pixels in
 * `screen_start` and `screen_end` for modes 3, 6 and 10 (the other part
 * zero).  The status passed is the clip result of clipping.h (1 inside,
 * 3 clipped, 2 rejected), and 0 for segments made in pixel space (screen
 * arcs), for marks and ticks, and for the segments of a polyline in pixel
 * space that needed no clipping.
 *
 * Modes are those of matst_transform_point; a function does nothing for a
 * mode it does not list.
 *
 * Discretisation.  Circles and arcs are cut into equal chords, as few as
 * keep every chord within kelmtoll.chord of the curve and every chord's
 * turn within kelmtoll.step_angle, and no chord turns by more than a
 * quarter.  A tolerance that is zero (or not a number) does not limit the
 * step: a zero chord tolerance falls back to the linear tolerance, and
 * when nothing is left a step of pi/12 is taken.  No step is ever below
 * 1e-6 radians, so a discretisation always ends.  Ellipses and elliptical
 * arcs are walked from their start in the longest chords that meet the
 * same two tolerances, which again gives the fewest chords.  Modes 3 and 10
 * measure the radius of circles and arcs in pixels for the step, so the
 * chord tolerance is in pixels there. */
#ifndef MATST_CURVES_H
#define MATST_CURVES_H

#include "kelm_base.h"
#include "krecords.h"
#include "matst.h"

class K_ELEMENT;

/* Mode 1: both ends model to world.  Mode 8: the segment copied.  Modes 3
 * (world) and 10 (model, taken to the world first): the segment clipped to
 * the near and far limits when the camera's flags ask for it (rejected: 2
 * with no callback), then its ends to pixels; when a pixel overflows, the
 * (depth-clipped) segment is clipped in eye space to the view window and
 * those ends go to pixels (status the eye clip's result; rejected: the
 * callback gets 2 and no pixels).  Mode 6: the ends are pixels already, x
 * and y truncated (an end beyond the 32-bit range: 2, no callback).
 * Returns the status passed to the callback; 0 (no callback) for another
 * mode or a stack without matrices in modes 1 and 10. */
KELM_API short matst_transform_segment(K_MATRIXSTACK *ms, short mode, const K_SEGM *segm,
                                       segment_callback cb);

/* count - 1 segments from point i - 1 to point i, each point transformed
 * once (modes 1, 3, 8, 10).  In pixel space a pair with an overflowing end
 * takes the eye-space path of matst_transform_segment and passes its
 * status; the others pass 0.  Returns 0. */
KELM_API short matst_transform_polyline(K_MATRIXSTACK *ms, short mode, long count,
                                        const K_POINT *points, segment_callback cb);

/* A circle as chords (modes 1, 3, 6, 8, 10): a full turn from centre + |r| X,
 * X from the arbitrary-axis rule of the normal.  Mode 3: a circle facing
 * the viewer becomes a screen arc of whole pixels, one seen edge-on the
 * segment of its diameter across the view, any other the chords in 3-D.
 * Mode 6 takes the record's coordinates as pixels.  Nothing for a radius
 * (in mode 3 and 10 its pixel size) below the linear tolerance or a zero
 * normal.  Returns 0. */
KELM_API short matst_transform_circle(K_MATRIXSTACK *ms, short mode, const K_CIRCLE *circle,
                                      segment_callback cb);

/* An arc as chords from its start to its exact end, about its normal (modes
 * as the circle's; edge-on in mode 3 through convert_A_S).  Start equal to
 * end (an end angle within the angular tolerance of the start's) is a full
 * turn.  Returns 0. */
KELM_API short matst_transform_arc(K_MATRIXSTACK *ms, short mode, const K_ARC *arc,
                                   segment_callback cb);

/* The full ellipse: the elliptical arc from centre + major radius x major
 * axis round to itself.  Returns 0. */
KELM_API short matst_transform_ellipse(K_MATRIXSTACK *ms, short mode, const K_ELLIPSE *ellipse,
                                       segment_callback cb);

/* An elliptical arc as chords from its start to its exact end, from the
 * major axis towards the minor axis; every chord goes through
 * matst_transform_segment in the given mode.  *full = 6 asks for the whole
 * ellipse; NULL counts as 7, the arc (start equal to end is the whole
 * ellipse as well).  Nothing for a radius below the linear tolerance or
 * parallel axes.  Returns 0. */
KELM_API short matst_transform_ellipticalarc(K_MATRIXSTACK *ms, short mode,
                                             const K_ELLIPTICALARC *arc, segment_callback cb,
                                             const short *full);

/* An arc whose normal is perpendicular to the view, as the segment it is
 * seen as (in world coordinates): 1 and *segm written; 0 (segm untouched)
 * for an arc seen otherwise or of no radius. */
KELM_API short convert_A_S(K_MATRIXSTACK *ms, const K_ARC *arc, K_SEGM *segm);

/* Mark kinds (bits of `kinds`, drawn lowest first). */
#define MARK_POINT 0x01
#define MARK_PLUS 0x02
#define MARK_CROSS 0x04
#define MARK_CIRCLE 0x08
#define MARK_SQUARE 0x10
#define MARK_TRIANGLE 0x20

/* Draws the marks of `kinds` at the world point p, `size` pixels across:
 * in the plane of `normal` through p, or without a normal in the plane of
 * the screen.  The shapes go to cb as world segments with status 0; the
 * circle goes through matst_transform_circle (mode 3 with a normal, world
 * chords without).  Nothing when cb is NULL or the size in world units
 * cannot be found (a pixel overflow, an axis seen end-on).  Returns 0. */
KELM_API short matst_createmark(K_MATRIXSTACK *ms, const K_POINT *p, const K_VECTOR *normal,
                                short kinds, double size, segment_callback cb);

/* Tick kinds (bits of `kinds`, drawn lowest first). */
#define TICK_LINE 0x01
#define TICK_OPEN_ARROW 0x02
#define TICK_CLOSED_ARROW 0x04
#define TICK_BLOCK_ARROW 0x08
#define TICK_WIDE_BLOCK_ARROW 0x10
#define TICK_HALF_ARROW 0x20
#define TICK_BOX_HEAD 0x40

/* Draws the ticks of `kinds` from the world point p along `direction`,
 * `length` pixels long and `width` pixels wide, widened along `side` (NULL,
 * or a side along the view: direction x the view direction).  Segments go
 * to cb as world segments with status 0.  A direction seen end-on gives
 * instead a mark of `width` pixels without a normal: point and circle when
 * it points at the viewer, else cross and circle.  Nothing when cb is NULL
 * or the direction has no length.  Returns 0. */
KELM_API short matst_createtick(K_MATRIXSTACK *ms, const K_POINT *p, const K_VECTOR *direction,
                                const K_VECTOR *side, short kinds, double length, double width,
                                segment_callback cb);

/* *out = *in (element assignment), then transformed by the stack's top
 * matrix: points, ends, centres and origins as points, directions, normals
 * and axes as unit vectors, radii as the lengths their source axes take
 * (so a radius stays positive); arc and text normals are reversed under a
 * matrix of negative determinant, so an arc keeps its sweep.  Splines and
 * polylines by their mat_transform, a user-defined element (21) by a clone
 * of in's element that takes in's buffer.  1 transformed; 0 for another
 * type, a stack without matrices, a user-defined element without an object
 * or a copy that could not be made (out then holds the copy as far as it
 * got). */
KELM_API short matst_transform_element(K_MATRIXSTACK *ms, const K_ELEMENT *in, K_ELEMENT *out);

#endif
