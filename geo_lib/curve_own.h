/* curve_own.h: the calls of geo_bits.cpp and geo_cir.cpp into the spline's
 * and the polyline's own intersections (Spline::intersect and
 * Polyline::intersect with a line, circle, ellipse, spline or polyline).
 *
 * own_intersect(curve, other, out, bounds) binds at compile time to the
 * class's intersect overload for that operand and returns its count (a
 * short for the spline, a long for the polyline), clamped to a short; for a
 * class without such an overload it finds no points (0, out untouched).
 * Each overload fills out itself.  Operands are passed as the non-const
 * pointers the overloads take. */
#ifndef GEO_LIB_CURVE_OWN_H
#define GEO_LIB_CURVE_OWN_H

#include <type_traits>
#include <utility>

#include "klist.h"
#include "krecords.h"

template <class C, class A, class = void>
struct geo_has_intersect : std::false_type {};
template <class C, class A>
struct geo_has_intersect<C, A,
                         decltype((void)std::declval<C &>().intersect(std::declval<A *>(), std::declval<KLST *>(),
                                                                      std::declval<K_BOUNDS *>()))>
    : std::true_type {};

template <class C, class A>
static inline short own_intersect(C *curve, A *other, KLST *out, K_BOUNDS *bounds)
{
    if constexpr (geo_has_intersect<C, A>::value) {
        const long n = (long)curve->intersect(other, out, bounds);
        return (short)(n > 32767 ? 32767 : n < -32767 ? -32767 : n);
    } else {
        (void)curve, (void)other, (void)out, (void)bounds;
        return 0;
    }
}

#endif
