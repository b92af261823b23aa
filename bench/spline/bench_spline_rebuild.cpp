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

#include "bspline.h"
#include "klist.h"
#include "krecords.h"

namespace {

void tolerances()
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
}

void circle(Spline &s)
{
    tolerances();
    K_CIRCLE c = {{0, 0, 0}, 10.0, {0, 0, 1}};
    circle_to_spline(&c, &s);
}

void staircase(Spline &s)
{
    tolerances();
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 101);
    for (int i = 0; i <= 100; i++) {
        K_POINT p = {(double)((i + 1) / 2), (double)(i / 2), 0.0};
        KLST_put(&pts, (unsigned long)i + 1, &p);
    }
    BS_PARAMS bp = {1, 0, 0, 0, 0, 0, 0};
    s.create_spline_by_cpts(&pts, &bp);
    KLST_free(&pts);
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
