/* ellipse.h: intersections with ellipses and the feet of the normals from a
 * point to an ellipse (kelmlib/ellipse.cpp).
 *
 * Work is done in the ellipse's own frame: origin at the centre, x along the
 * major axis, y along the minor axis, z along their cross product; there
 * the ellipse is x^2/a^2 + y^2/b^2 = 1 in the plane z = 0.  Functions whose
 * argument is called `local` take and give frame coordinates.  The
 * tolerance is kelmtoll.linear.  Inputs are never changed; nothing here
 * allocates.  An ellipse with a radius below the tolerance, or with axes
 * that give no plane, meets nothing (0 points). */
#ifndef ELLIPSE_H
#define ELLIPSE_H

#include "kelm_base.h"
#include "krecords.h"

/* out = rows x (p - origin);  out = origin + transposed rows x p. */
KELM_API void point_to_xy(const K_POINT *p, const K_POINT *origin, const double rows[3][3], K_POINT *out);
KELM_API void point_from_xy(const K_POINT *p, const K_POINT *origin, const double rows[3][3], K_POINT *out);

/* Line and ellipse: 0, 1 (tangent) or 2 points, 0 also for a line that
 * does not lie in the ellipse's plane.  The points come in frame order: the
 * larger frame x first (for a line along the minor axis, the larger y). */
KELM_API short intersect_LEl(const K_LINE *line, const K_ELLIPSE *e, K_POINT out[2]);

/* The same for a line given in the frame; the points are frame points with
 * z = 0.  Only the ellipse's radii are read. */
KELM_API short el2b(const K_LINE *local, const K_ELLIPSE *e, K_POINT out[2]);

/* Circle and ellipse: 0 to 4 points, crossings and touching points each
 * once; 0 unless the circle lies in the ellipse's plane. */
KELM_API short intersect_CEl(const K_CIRCLE *c, const K_ELLIPSE *e, K_POINT out[4]);

/* Two ellipses: 0 to 4 points, each once; 0 unless coplanar, and 0 for two
 * ellipses that lie on each other. */
KELM_API short intersect_ElEl(const K_ELLIPSE *e1, const K_ELLIPSE *e2, K_POINT out[4]);

/* The feet of the normals from P to the ellipse (at most 4) in out, their
 * number in *count.  *where: 1 P outside, 2 on, 3 inside the ellipse;
 * *axis: 3 P at the centre, 2 on the minor axis, 1 on the major axis, else
 * 0.  The first foot is the nearest point of the ellipse (P itself for a
 * point on it); the centre gives the four vertices (0, b), (-a, 0), (0, -b),
 * (a, 0), a point on the major axis beyond the evolute (a, 0) and (-a, 0).
 * Result 0, or 2 when P lay off the ellipse's plane and was projected onto
 * it first; -1 (count 0) for an ellipse without a frame. */
KELM_API short project_point_onto_ellipse(const K_POINT *p, const K_ELLIPSE *e, short *where, short *axis,
                                          short *count, K_POINT out[4]);

/* Class of a frame point: 1 outside, 2 on the ellipse (the vertical gap
 * below the tolerance, written to *gap), 3 inside.  gap may be NULL. */
KELM_API short p_and_e(const K_POINT *local, const K_ELLIPSE *e, double *gap);

/* The two tangent points from an outside frame point: 2, else 0. */
KELM_API short tang_p_e(const K_POINT *local, const K_ELLIPSE *e, K_POINT out[2]);

/* Halves the angle bracket [lo, hi] of a frame circle (centre, radius) up
 * to 100 times until the circle point lies on the ellipse: 1 with the point
 * and its angle, else 0.  Mode 1: the lo end lies outside; mode 2: the hi
 * end does.  A bracket that collapses still holding a change of class
 * gives its middle. */
KELM_API short iter_p(const K_CIRCLE *local, const K_ELLIPSE *e, short mode, double lo, double hi,
                      double *angle, K_POINT *out);

/* Angle of p about the circle's centre in [0, 2 pi), measured in the
 * coordinate plane the circle's normal picks (x, y unless the normal is
 * exactly +-Y (x, z) or +-X (y, z)). */
KELM_API double angle_p_c(const K_CIRCLE *c, const K_POINT *p);

/* 1 when one of the first n points of list lies within ten times the
 * linear tolerance of p in x and in y, else 0. */
KELM_API short p_exist(short n, const K_POINT *p, const K_POINT *list);

/* Distance in x and y only. */
KELM_API double pp2d(const K_POINT *a, const K_POINT *b);

/* Angle step (radians) for sampling a curve of that radius: one degree, or
 * an arc step of about one length unit, never below half a degree. */
KELM_API double step_v(double radius);

#endif
