// bench_spline_isect.cpp: intersections per second of a cubic spline with
// 200 control points (a planar wave crossing the X axis 32 times) with the
// X axis and with its own mirror image, of the same spline with a copy of
// itself refined by knot insertion (a duplicate that overlaps it
// everywhere), and offsets per second of the spline to both sides.
#include <math.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "../bench_splines.h"

namespace {

// A wave 20 m long through 200 control points; sign -1 mirrors it.
void make(Spline &s, double sign = 1.0)
{
    bench_spline_through_cpts(s, 200, 3, [sign](int i) {
        return K_POINT{0.1 * i, sign * 2.0 * sin(0.5 * i + 0.25), 0.0};
    });
}

void BM_intersect_line(benchmark::State &state)
{
    Spline s;
    make(s);
    K_LINE axis = {{-1, 0, 0}, {1, 0, 0}};
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 64);
    short n = 0;
    for (auto _ : state) {
        n = s.intersect(&axis, &out, NULL);
        benchmark::DoNotOptimize(n);
    }
    KLST_free(&out);
    state.counters["points"] = n;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_intersect_line)->Unit(benchmark::kMicrosecond);

void BM_intersect_spline(benchmark::State &state)
{
    Spline a, b;
    make(a);
    make(b, -1.0);
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 64);
    short n = 0;
    for (auto _ : state) {
        KLST_rewind(&out);
        n = a.intersect(&b, &out, NULL);
        benchmark::DoNotOptimize(n);
    }
    KLST_free(&out);
    state.counters["points"] = n;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_intersect_spline)->Unit(benchmark::kMillisecond);

void BM_intersect_overlapping(benchmark::State &state)
{
    Spline a, b;
    make(a);
    b = a;
    KLST add;
    KLST_init(&add, sizeof(double), 4);
    const double v[3] = {0.1, 0.45, 0.8};
    for (int i = 0; i < 3; i++) KLST_put(&add, (unsigned long)i + 1, &v[i]);
    b.insert_knots(&add);
    KLST_free(&add);
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 64);
    short n = 0;
    for (auto _ : state) {
        KLST_rewind(&out);
        n = a.intersect(&b, &out, NULL);
        benchmark::DoNotOptimize(n);
    }
    KLST_free(&out);
    state.counters["points"] = n;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_intersect_overlapping)->Unit(benchmark::kMillisecond);

void BM_offset(benchmark::State &state)
{
    Spline s, left, right;
    make(s);
    short r = 0;
    for (auto _ : state) {
        r = s.offset(0.1, 0.1, 0.0, 0.0, K_NO_VALUE, NULL, &left, &right);
        benchmark::DoNotOptimize(r);
    }
    state.counters["sides"] = r;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_offset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
