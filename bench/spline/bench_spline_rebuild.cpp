// bench_spline_rebuild.cpp: rebuilds per second of a rational spline (a
// circle of radius 10 converted exactly, two rational pieces) as an equal
// arc-length cubic through 200 points (Spline::reparamaterise) and into
// the standard form (Spline::convert_to_standard_form, samples within a
// chord of 1e-5), and of an L-shaped polyline of 100 legs as a degree-1
// spline into the standard form (a corner at every vertex: one rebuilt
// piece per leg).
#include <math.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "../bench_splines.h"

namespace {

void circle(Spline &s)
{
    bench_spline_tolerances();
    K_CIRCLE c = {{0, 0, 0}, 10.0, {0, 0, 1}};
    circle_to_spline(&c, &s);
}

// An L-shaped staircase of 100 legs as a degree-1 spline.
void staircase(Spline &s)
{
    bench_spline_through_cpts(s, 101, 1, [](int i) {
        return K_POINT{(double)((i + 1) / 2), (double)(i / 2), 0.0};
    });
}

void BM_reparamaterise(benchmark::State &state)
{
    Spline src;
    circle(src);
    short r = 0;
    for (auto _ : state) {
        Spline s(src);
        r = s.reparamaterise(1, 200);
        benchmark::DoNotOptimize(r);
    }
    state.counters["ok"] = r;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_reparamaterise)->Unit(benchmark::kMillisecond);

void BM_standard_form_circle(benchmark::State &state)
{
    Spline src;
    circle(src);
    short r = 0;
    for (auto _ : state) {
        Spline s(src);
        r = s.convert_to_standard_form();
        benchmark::DoNotOptimize(r);
    }
    state.counters["ok"] = r;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_standard_form_circle)->Unit(benchmark::kMillisecond);

void BM_standard_form_corners(benchmark::State &state)
{
    Spline src;
    staircase(src);
    short r = 0;
    for (auto _ : state) {
        Spline s(src);
        r = s.convert_to_standard_form();
        benchmark::DoNotOptimize(r);
    }
    state.counters["ok"] = r;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_standard_form_corners)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
