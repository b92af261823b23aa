// bench_spline.cpp: points per second of Spline::point_derivatives (point,
// first and second derivative) on a chord-length cubic through 1,000
// points of a planar wave, and the chords per second of Spline::polygonise
// over the whole of the same spline with the default limits, the cuts
// per second of Spline::split on it, and the fit points per second of the
// interpolating cubic through 100 to 4,000 points of the wave.
#include <math.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "../bench_splines.h"

namespace {

// A wave 100 m long through 1,000 control points.
void make(Spline &s)
{
    bench_spline_through_cpts(s, 1000, 3, [](int i) {
        return K_POINT{0.1 * i, 2.0 * sin(0.05 * i), 0.3 * cos(0.013 * i)};
    });
}

void BM_point_derivatives(benchmark::State &state)
{
    Spline s;
    make(s);
    K_POINT p;
    K_VECTOR d1, d2;
    const int steps = 10007;
    int i = 0;
    for (auto _ : state) {
        double t = (double)(i % steps) / (steps - 1);
        s.point_derivatives(t, &p, &d1, &d2);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(d2);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_point_derivatives);

void BM_polygonise(benchmark::State &state)
{
    Spline s;
    make(s);
    KLST pts, par;
    KLST_init(&pts, sizeof(K_POINT), 4096);
    KLST_init(&par, sizeof(double), 4096);
    long chords = 0;
    for (auto _ : state) {
        s.polygonise(&pts, &par, 0, 0, 0, K_NO_VALUE, K_NO_VALUE);
        chords += (long)par.next - 1;
    }
    state.counters["chords"] = (double)(par.next - 1);
    state.SetItemsProcessed(chords);
    KLST_free(&pts);
    KLST_free(&par);
}
BENCHMARK(BM_polygonise)->Unit(benchmark::kMillisecond);

// A cut re-expresses every control point over the refined knot vector, so
// its cost shows whether each coefficient finds its span without a walk
// along the whole vector.
void BM_split(benchmark::State &state)
{
    Spline s, a, b;
    make(s);
    int i = 0;
    for (auto _ : state) {
        s.split(0.25 + 0.5 * (double)(i % 101) / 100.0, &a, &b);
        benchmark::DoNotOptimize(a.cpts.next);
        i++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_split)->Unit(benchmark::kMicrosecond);

}  // namespace

// Fit points per second of the interpolating cubic through n points of the
// same wave (the fit points of a drawing's spline).
void BM_interpolation(benchmark::State &state)
{
    bench_spline_tolerances();
    const long n = (long)state.range(0);
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), (unsigned long)n);
    for (long i = 0; i < n; i++) {
        K_POINT p = {0.1 * i, 2.0 * sin(0.05 * i), 0.3 * cos(0.013 * i)};
        KLST_put(&pts, (unsigned long)i + 1, &p);
    }
    BS_PARAMS bp = {3, 0, 0, 0, 0, 0, 0};
    for (auto _ : state) {
        Spline s;
        benchmark::DoNotOptimize(s.create_spline_by_interpolation(&pts, &bp, NULL, NULL));
    }
    KLST_free(&pts);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_interpolation)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
