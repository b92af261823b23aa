/* bspline_int.h: what the files of the spline family (kelmlib/bspline*.cpp)
 * share among themselves and nobody else: raw views of a spline's lists,
 * the span evaluator, the span search, the normalisation switch and list
 * helpers.  The public interface is inc/bspline.h.
 *
 * The lists of a spline are read through their data arrays: position p of
 * a list lives at index p - 1.  Every writer of the family fills positions
 * 1 .. next - 1 without holes; the checks of bsp_consistent guard every
 * index before an evaluation. */
#ifndef BSPLINE_INT_H
#define BSPLINE_INT_H

#include "bspline.h"
#include "klist.h"
#include "kmem.h"

/* A traced zeroed array of n elements of size bytes for the family's work
 * arrays, whose counts are longs: NULL when n is negative or does not fit
 * the allocator's 32-bit count (a long of a 64-bit build may not), so a
 * count is never cut down to a smaller block. */
static inline void *bsp_calloc(long n, size_t size, const char *file, int line, const char *label)
{
    unsigned int un = 0, us = 0;
    if (!kelm_narrow(n, &un) || !kelm_narrow(size, &us)) return NULL;
    return _k_calloc(un, us, file, line, label);
}
#define BSP_CALLOC(n, size, label) bsp_calloc((n), (size), __FILE__, __LINE__, (label))

/* Entries in use (next - 1), 0 for an unallocated list. */
static inline long bsp_count(const KLST *l) { return l->next ? (long)l->next - 1 : 0; }
static inline long bsp_n(const Spline *s) { return bsp_count(&s->cpts); }
static inline long bsp_k(const Spline *s) { return bsp_count(&s->knots); }
static inline K_POINT *bsp_P(const Spline *s) { return (K_POINT *)s->cpts.data; }
static inline double *bsp_T(const Spline *s) { return (double *)s->knots.data; }
/* The weights of a rational spline, NULL otherwise. */
static inline double *bsp_W(const Spline *s)
{
    return ((s->flags & BSP_RATIONAL) && s->weights.next) ? (double *)s->weights.data : NULL;
}

/* 1 when the lists agree (k = n + order, order 2 .. BSP_MAX_ORDER, n >=
 * order, weights for every control point of a rational spline), so that
 * every window of the evaluator lies inside the arrays. */
short bsp_consistent(const Spline *s);

/* Parameter range ends (knots at order and k + 1 - order for a periodic
 * spline, else the first and last knot); 0 without knots. */
short bsp_range(const Spline *s, double *lo, double *hi);

/* Evaluates the window of one span at t: p control points P (weights w or
 * NULL), 2p knots u, span [u[p - 1], u[p]]; end is the spline's last knot.
 * d1 and d2 optional. */
void evaluate_span(double t, double end, int p, const K_POINT *P, const double *w,
                       const double *u, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2);

/* The 0-based span of t (control points span + 1 .. span + p) after the
 * end rules: t below t(p) is raised to it, t at or beyond the last span's
 * end moves to the last span at end - knot tolerance (non-periodic) or to
 * the range start (periodic).  *t is updated.  Requires bsp_consistent. */
long bsp_find_span(const Spline *s, double *t);

/* Point and derivatives at t without the range check and error number;
 * requires bsp_consistent. */
void bsp_eval(const Spline *s, double t, K_POINT *point, K_VECTOR *d1, K_VECTOR *d2);

/* The normalisation switch: Spline::normalise does nothing while it is 0. */
short bsp_normalise_switch(void);
/* Turns it off for the life of the object and restores the value it had. */
class BspNormaliseOff {
public:
    BspNormaliseOff();
    ~BspNormaliseOff();
private:
    short saved_;
};

/* A new list of `cap` elements of `size` bytes (at least 1); 0 on failure. */
short bsp_list_new(KLST *l, unsigned size, unsigned long cap);
/* A list holding the n values of src (index 0 = position 1); 0 on failure
 * (l then unallocated). */
short bsp_list_from(KLST *l, unsigned size, const void *src, long n);
/* Frees dst and moves src into it (src is left unallocated). */
void bsp_list_move(KLST *dst, KLST *src);

/* Exchanges the fields of two splines (no allocation). */
void bsp_exchange(Spline *a, Spline *b);

/* The clamp conversion of validate_knots: the clamped spline of the same
 * curve over the parameter range, surplus end multiplicity stripped; flags
 * keep only the uniform and rational bits.  0 when memory runs out (the
 * spline is then unchanged). */
short bsp_clamp(Spline *s);

/* 1 when both splines hold the same curve description, in the same or in
 * the reverse direction (bspline_conv.cpp): same order, counts and
 * periodicity, coincident control points, knots within the knot tolerance
 * after mapping both vectors onto [0, 1], proportional weights. */
short bsp_same_description(const Spline *a, const Spline *b);

#endif
