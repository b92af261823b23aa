// bench_splines.h: what the spline benchmarks share: the tolerances they
// run under (a millimetre-scale model in metres, the XY work plane) and a
// spline of a given degree through generated control points.
#ifndef BENCH_SPLINES_H
#define BENCH_SPLINES_H

#include <string.h>

#include "bspline.h"
#include "klist.h"
#include "krecords.h"

inline void bench_spline_tolerances(void)
{
    memset(&kelmtoll, 0, sizeof(kelmtoll));
    kelmtoll.linear = 1e-6;
    kelmtoll.angular = 1e-6;
    kelmtoll.knot = 1e-9;
    kelmtoll.concatenation = 1e-6;
    kelmtoll.chord = 1e-5;
    kelmtoll.step_angle = 0.05;
    kelmtoll.standard_chord = 1e-5;
    kelmtoll.standard_angle = 0.05;
    memset(&wpl, 0, sizeof(wpl));
    wpl.z_axis.z = 1.0;
}

// The spline of the given degree whose control points are point(0) ..
// point(count - 1), under the benchmarks' tolerances.
template <typename PointOf>
void bench_spline_through_cpts(Spline &s, int count, short degree, PointOf point)
{
    bench_spline_tolerances();
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), (unsigned long)count);
    for (int i = 0; i < count; i++) {
        K_POINT p = point(i);
        KLST_put(&pts, (unsigned long)i + 1, &p);
    }
    BS_PARAMS bp = {degree, 0, 0, 0, 0, 0, 0};
    s.create_spline_by_cpts(&pts, &bp);
    KLST_free(&pts);
}

#endif
