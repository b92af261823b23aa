// bench_spline_circle.cpp: intersections per second of a cubic spline with
// 200 control points (the planar wave of bench_spline_isect, 20 m long,
// amplitude 2) with a circle of radius 5 about the middle of the wave that
// it crosses several times, and with a small circle that only its control
// polygon's box reaches (the pair is set aside by the boxes).
#include <math.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "../bench_splines.h"

namespace {

// The wave of bench_spline_isect.
void make(Spline &s)
{
    bench_spline_through_cpts(s, 200, 3, [](int i) {
        return K_POINT{0.1 * i, 2.0 * sin(0.5 * i + 0.25), 0.0};
    });
}

void run(benchmark::State &state, K_CIRCLE c)
{
    Spline s;
    make(s);
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 64);
    short n = 0;
    for (auto _ : state) {
        KLST_rewind(&out);
        n = s.intersect(&c, &out, NULL);
        benchmark::DoNotOptimize(n);
    }
    KLST_free(&out);
    state.counters["points"] = n;
    state.SetItemsProcessed(state.iterations());
}

void BM_intersect_circle(benchmark::State &state) { run(state, K_CIRCLE{{10, 0, 0}, 5.0, {0, 0, 1}}); }
void BM_intersect_circle_apart(benchmark::State &state) { run(state, K_CIRCLE{{10, 2.6, 0}, 0.3, {0, 0, 1}}); }
BENCHMARK(BM_intersect_circle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_intersect_circle_apart)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
