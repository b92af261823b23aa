/* geo_cir.h: circle constructions (geo_lib/geo_cir.cpp): circles with a
 * given centre touching a circle, a line or a point; circles of a given
 * radius through points and touching lines, circles and splines; the circle
 * through three points; cir_EE for two picked elements; and the ordering
 * of candidate circles by the pick points.
 *
 * Results.  Functions of points, lines and circles write their circles into
 * the union of consecutive K_ELEMENTs of the caller's array (type set to 4);
 * the caller provides room for 2 (cir_PcC, cir_PP, cir_PL), 4 (cir_PC,
 * cir_LL) or 8 (cir_CL, cir_CC, cir_EE) elements, 1 for cir_PcL, cir_PcP
 * and cir_PPP.  The spline functions append to a caller's KLST of K_CIRCLE.
 * *count receives the number of circles reported (0 whenever none is).
 * Results keep the radius passed in, sign and all; their normal is the
 * plane's normal of the construction.  Where several circles qualify, the
 * one nearest the pick points comes first (order_circles).
 *
 * Status: 0 done; 3 not coplanar (or a spline that is not planar); 4 no
 * solution (or a pair of element kinds cir_EE does not handle); 7 collinear
 * points; 9 parallel lines; 11 a point on the line while the line is not
 * perpendicular to the work plane's normal; 13 zero radius or distance;
 * 14 the given centre at the circle's centre.  The tolerance is
 * kelmtoll.linear; the work plane is wpl. */
#ifndef GEO_CIR_H
#define GEO_CIR_H

#include "kelm_base.h"
#include "krecords.h"
#include "klist.h"

class K_ELEMENT;
class Spline;

/* Centre given, touching C (2 results): radii |d - |rC|| (the normal
 * reversed when d < |rC|) and d + |rC|, d the distance of the centres.
 * 3 centre off C's plane, 14 centre at C's centre. */
KELM_API short cir_PcC(K_POINT *centre, K_CIRCLE *C, K_POINT *pick, short *count, K_ELEMENT *out);
/* Centre given, touching L (1 result, normal of the plane of centre and
 * L).  13 centre on L. */
KELM_API short cir_PcL(K_POINT *centre, K_LINE *L, short *count, K_ELEMENT *out);
/* Centre given, through P (1 result, normal the work plane's Z axis).
 * 13 P at the centre. */
KELM_API short cir_PcP(K_POINT *centre, K_POINT *P, short *count, K_ELEMENT *out);

/* Radius r through P1 and P2, in the work plane's orientation: 0 to 2
 * results in the order the circle intersection gives them.  4 none. */
KELM_API short cir_PP(K_POINT *P1, K_POINT *P2, double r, short *count, K_ELEMENT *out);
/* Radius r through P touching L (0 to 2).  P on L: the two circles on
 * either side of L in the work plane, 11 when L is not perpendicular to
 * the work plane's Z axis.  4 none. */
KELM_API short cir_PL(K_POINT *P, K_LINE *L, double r, K_POINT *pick, short *count, K_ELEMENT *out);
/* Radius r through P touching C (0 to 4).  3 P off C's plane, 4 none. */
KELM_API short cir_PC(K_POINT *P, K_CIRCLE *C, double r, K_POINT *pick, short *count, K_ELEMENT *out);
/* Radius r touching two lines (4 results); 9 for lines that do not meet. */
KELM_API short cir_LL(K_LINE *L1, K_POINT *pick1, K_LINE *L2, K_POINT *pick2, double r, short *count,
                      K_ELEMENT *out);
/* Radius r touching C and L (0 to 8); 3 L off C's plane.  No circle is
 * status 0 with count 0. */
KELM_API short cir_CL(K_CIRCLE *C, K_POINT *pickC, K_LINE *L, K_POINT *pickL, double r, short *count,
                      K_ELEMENT *out);
/* Radius r touching two circles (0 to 8); 3 normals not parallel or C2's
 * centre off C1's plane, 4 none. */
KELM_API short cir_CC(K_CIRCLE *C1, K_POINT *pick1, K_CIRCLE *C2, K_POINT *pick2, double r, short *count,
                      K_ELEMENT *out);
/* Through three points (1 result), P1, P2, P3 counter-clockwise about the
 * normal.  7 collinear or coincident points. */
KELM_API short cir_PPP(K_POINT *P1, K_POINT *P2, K_POINT *P3, short *count, K_ELEMENT *out);

/* Radius r touching a planar spline and a point, a line, a circle or a
 * second spline: candidates appended to list (KLST of K_CIRCLE), duplicates
 * removed, the list ordered; *count = the circles in the list.  3 spline
 * not planar or the other element off its plane, 4 no circle. */
KELM_API short cir_PBsp(K_POINT *P, Spline *S, K_POINT *pickS, double r, short *count, KLST *list);
KELM_API short cir_LBsp(K_LINE *L, K_POINT *pickL, Spline *S, K_POINT *pickS, double r, short *count,
                        KLST *list);
KELM_API short cir_CBsp(K_CIRCLE *C, K_POINT *pickC, Spline *S, K_POINT *pickS, double r, short *count,
                        KLST *list);
KELM_API short cir_BspBsp(Spline *S1, K_POINT *pick1, Spline *S2, K_POINT *pick2, double r, short *count,
                          KLST *list);

/* Radius r touching two picked elements of types 1 point, 2 segment,
 * 3 line, 4 circle, 5 arc or 19 spline (segments and arcs by their
 * carriers), up to 8 results in out.  When both elements are segments or
 * arcs picked at one point, the fillet circle that touches each once
 * within its extents is the only result.  13 |r| below the tolerance, 4 any
 * other pair of kinds; else the status of the construction. */
KELM_API short cir_EE(double r, K_ELEMENT *E1, K_POINT *pick1, K_ELEMENT *E2, K_POINT *pick2, short *count,
                      K_ELEMENT *out);

/* Orders a KLST of K_CIRCLE for nref (0 to 2) reference lines (a pick point
 * and the picked element's direction there): by the sum of the distances
 * from each centre to the pick points, and with two reference lines the
 * circle between the picks nearest to the lines' crossing first.  The list
 * is compacted.  0 for an empty list, else 1. */
KELM_API short order_circles(KLST *circles, short nref, K_LINE *ref);

#endif
