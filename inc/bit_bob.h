/* bit_bob.h: the scalar helpers of the geometry library (kelmlib/bit_bob.cpp):
 * plain and tolerance-aware signs, zero tests against kelmtoll, swaps of the
 * scalar types and of the records of krecords.h, decimal rounding and the
 * number-to-text formatter format().
 *
 * The swap of a whole matrix stack (swapMatst) lives with the matrix stack.
 * order_points, at the end, orders points along an element record. */
#ifndef BIT_BOB_H
#define BIT_BOB_H

#include "kelm_base.h"
#include "krecords.h"

/* ------------------------------------------------------------ signs
 * All return -1, 0 or 1. */

/* The plain sign. */
KELM_API short ssgn(short x);
KELM_API short isgn(int x);
KELM_API short lsgn(long x);

/* The tolerance sign: 1 when x >= kelmtoll.linear, -1 when
 * x <= -kelmtoll.linear, else 0. */
KELM_API short fsgn(float x);
KELM_API short dsgn(double x);

/* ------------------------------------------------------------ zero tests */

/* 0.0 when |x| < kelmtoll.linear or x is a denormal number, else x. */
KELM_API double toll_testp(double x);

/* 0.0 when |x| < kelmtoll.angular, else x. */
KELM_API double toll_testa(double x);

/* ------------------------------------------------------------ swaps
 * Each exchanges the contents of its two records. */
KELM_API void sswap(short *a, short *b);
KELM_API void usswap(unsigned short *a, unsigned short *b);
KELM_API void iswap(int *a, int *b);
KELM_API void uiswap(unsigned int *a, unsigned int *b);
KELM_API void lswap(long *a, long *b);
KELM_API void ulswap(unsigned long *a, unsigned long *b);
KELM_API void fswap(float *a, float *b);
KELM_API void dswap(double *a, double *b);
KELM_API void swapV(K_VECTOR *a, K_VECTOR *b);
KELM_API void swapP(K_POINT *a, K_POINT *b);
KELM_API void swapL(K_LINE *a, K_LINE *b);
KELM_API void swapS(K_SEGM *a, K_SEGM *b);
KELM_API void swapC(K_CIRCLE *a, K_CIRCLE *b);
KELM_API void swapA(K_ARC *a, K_ARC *b);
KELM_API void swapV_2D(K_VECTOR2D *a, K_VECTOR2D *b);
KELM_API void swapP_2D(K_POINT2D *a, K_POINT2D *b);
KELM_API void swapL_2D(K_LINE2D *a, K_LINE2D *b);
KELM_API void swapS_2D(K_SEGM2D *a, K_SEGM2D *b);
KELM_API void swapC_2D(K_CIRCLE2D *a, K_CIRCLE2D *b);
KELM_API void swapA_2D(K_ARC2D *a, K_ARC2D *b);
KELM_API void swapM(K_MATRIX *a, K_MATRIX *b);
KELM_API void swapE(K_ELLIPSE *a, K_ELLIPSE *b);
KELM_API void swapEa(K_ELLIPTICALARC *a, K_ELLIPTICALARC *b);

/* ------------------------------------------------------------ numbers */

/* x rounded to |n| decimals: the integer part of 10^|n| * |x| + 0.49, with
 * the tolerance sign of x (so |x| below kelmtoll.linear gives 0).  The 0.49
 * is deliberate: 2.345 to 2 decimals gives 2.34. */
KELM_API double rounds(double x, short n);

/* x rounded to the nearest multiple of |step| (halves away from zero).  0
 * when x is below the tolerance; x unchanged when step is. */
KELM_API double round_in_range(double x, double step);

/* Number of decimal digits of the integer part of |x|: 0 when |x| < 1, -1
 * when |x| > 2147483647 (or x is not a number). */
KELM_API short integer_digits(double x);

/* Writes f->value as wide text to f->output as the fields of f direct
 * (rounded to precision, padded, stripped, decimal character and sign).
 * The buffer at f->output must hold 80 characters; longer results are cut
 * there.  A value whose integer part has more than ten digits is written in
 * exponent form.  f itself is not changed. */
KELM_API void format(FORMAT_STRUCTURE *f);

/* ------------------------------------------------------------ ordering along an element */

struct KLST;
class K_ELEMENT;

/* Orders the K_POINT items of `points` (positions 1 .. c, c = the list's
 * next position - 1) along the element e (segment, line, circle, arc or
 * spline) relative to the plane ref.  Each point's key is its signed
 * position from the plane: for a segment or line its signed distance from
 * ref, for a circle or arc the arc length from ref's point to it (the
 * shorter way round for a circle), for a spline the curve length between
 * ref's point and it, in each case with the sign of its side of ref (0 on
 * the plane); every other element kind gives 1e255.
 *  mode 0: the items are sorted by ascending key (exchange sort, so equal
 *          keys keep the order that sort leaves); returns c.
 *  mode 1: the point with the greatest negative key goes to position 1 and
 *          the one with the smallest positive key to the next position (a
 *          point on the plane is never taken); returns how many were
 *          stored (0, 1 or 2).  The items at those positions are
 *          overwritten; the others stay where they were.
 *  other modes: nothing changes; returns c.
 * With fewer than two points it returns c at once. */
KELM_API unsigned long order_points(K_ELEMENT *e, K_PLANE *ref, short mode, KLST *points);

#endif
