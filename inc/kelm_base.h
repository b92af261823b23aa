/* kelm_base.h: the few definitions every family of the library shares:
 * the 16-bit text unit, the export switch of both builds and checked
 * narrowing conversions.  Nothing here allocates or keeps state. */
#ifndef KELM_BASE_H
#define KELM_BASE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstdint>
#include <limits>
#include <cmath>
#include <type_traits>
#endif

/* pi, the one value of it every family uses (the double nearest to it). */
#define KELM_PI 3.14159265358979323846264338327950288

/* Wide text is UTF-16 everywhere, in one 16-bit unit type: u"..." literals. */
#ifdef __cplusplus
typedef char16_t kchar;
#else
typedef uint16_t kchar;
#endif

/* One switch for what the deliverables export.  KELM_EXPORT marks a
 * plug-in's entry points, the only names a plug-in exports: dllexport in the
 * Windows build, default visibility on POSIX (plug-ins are compiled with
 * hidden visibility).  KELM_API marks the library's public functions and
 * classes; the library is linked statically into each deliverable and
 * exports nothing of its own, so it expands to nothing. */
#if defined(_WIN32)
#define KELM_EXPORT __declspec(dllexport)
#else
#define KELM_EXPORT __attribute__((visibility("default")))
#endif
#define KELM_API

#ifdef __cplusplus
#define KELM_EXTERN_C extern "C"
#else
#define KELM_EXTERN_C
#endif

#ifdef __cplusplus
/* Checked narrowing: kelm_fits<To>(v) tells whether v survives the
 * conversion; kelm_narrow<To>(v, &out) converts only when it does. */
template <typename To, typename From>
inline bool kelm_fits(From v)
{
    if constexpr (std::is_floating_point<From>::value) {
        if (!std::isfinite(v)) return false;
        if constexpr (std::is_integral<To>::value) {
            /* 2^digits is exact in every binary float; (From)max may round up
             * to it, so compare against it strictly. */
            const From hi = std::ldexp((From)1, std::numeric_limits<To>::digits);
            if (std::is_signed<To>::value) return v >= -hi && v < hi;
            return v > (From)-1 && v < hi;
        } else {
            return v >= (From)std::numeric_limits<To>::lowest() &&
                   v <= (From)std::numeric_limits<To>::max();
        }
    } else if constexpr (std::is_signed<From>::value == std::is_signed<To>::value) {
        return v >= std::numeric_limits<To>::lowest() && v <= std::numeric_limits<To>::max();
    } else if constexpr (std::is_signed<From>::value) {
        return v >= 0 && (typename std::make_unsigned<From>::type)v <= std::numeric_limits<To>::max();
    } else {
        return v <= (typename std::make_unsigned<To>::type)std::numeric_limits<To>::max();
    }
}

template <typename To, typename From>
inline bool kelm_narrow(From v, To *out)
{
    if (!kelm_fits<To>(v)) return false;
    *out = (To)v;
    return true;
}
#endif

#endif
