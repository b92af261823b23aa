// bench_curves.cpp: chords per second of matst_transform_arc and
// matst_transform_ellipticalarc (model to world, one translation on the
// stack, a 0.01 mm chord tolerance on metre-sized curves), and the
// crossings per second of Polyline::intersect of a 100,000-point zigzag
// with a line and with a second zigzag of 10,000 points.
#include <math.h>
#include <string.h>

#include <benchmark/benchmark.h>

#include "klist.h"
#include "krecords.h"
#include "list.h"
#include "matrix.h"
#include "matst.h"
#include "matst_curves.h"
#include "polyline.h"

namespace {

// Times the conversion of curves into chords and the intersection of polylines. Each benchmark
// sets the global tolerances and builds its geometry before the timed loop, so that only the
// library call is measured. The two chord benchmarks hand count to the transform as its callback
// and read the total from g_chords; the two crossing benchmarks build their input with zigzag and
// add up what intersect returns.
const double PI = 3.14159265358979323846;

void tolerances()
{
    // The record is global, so clearing it leaves every field not set below at 0 and not at a
    // value from earlier use.
    memset(&kelmtoll, 0, sizeof(kelmtoll));
    kelmtoll.linear = 1e-6;
    kelmtoll.angular = 1e-8;
    kelmtoll.knot = 1e-9;
    kelmtoll.chord = 1e-5;
    kelmtoll.step_angle = 0.05;
    kelmtoll.world_extent = 1e5;
}

// The callback gets no user pointer, so its total has to live outside the benchmarks.
long g_chords = 0;
void count(K_SUNION *, short) { g_chords++; }

struct Stack {
    K_MATRIXSTACK ms;
    Stack()
    {
        tolerances();
        matst_init(&ms);
        K_MATRIX m;
        K_POINT t = {1.0, 2.0, 3.0};
        mat_translate(&m, &t);
        matst_push(&ms, &m);
    }
    ~Stack() { matst_free(&ms); }
};

void BM_arc_chords(benchmark::State &state)
{
    Stack s;
    K_ARC a;
    a.centre = K_POINT{0, 0, 0};
    a.radius = 2.0;
    a.normal = K_VECTOR{0, 0, 1};
    a.start = K_POINT{2, 0, 0};
    // The end lies 5 rad, about 286 degrees, counterclockwise from the start about +Z.
    a.end = K_POINT{2 * cos(5.0), 2 * sin(5.0), 0};
    // The library may call this function several times with growing iteration counts; without the
    // reset the chords of earlier calls would be counted again.
    g_chords = 0;
    for (auto _ : state) matst_transform_arc(&s.ms, MATST_MODEL_TO_WORLD, &a, count);
    state.counters["chords"] = (double)g_chords / (double)state.iterations();
    state.SetItemsProcessed(g_chords);
}
BENCHMARK(BM_arc_chords)->Unit(benchmark::kMicrosecond);

void BM_ellipse_chords(benchmark::State &state)
{
    Stack s;
    K_ELLIPTICALARC e;
    e.centre = K_POINT{0, 0, 0};
    e.major_axis = K_VECTOR{1, 0, 0};
    e.minor_axis = K_VECTOR{0, 1, 0};
    e.major_radius = 3.0;
    e.minor_radius = 1.0;
    e.start = K_POINT{3, 0, 0};
    // The 5.0 is the ellipse's parameter, not a polar angle: the point is about (0.851, -0.959).
    e.end = K_POINT{3 * cos(5.0), sin(5.0), 0};
    g_chords = 0;
    for (auto _ : state)
        matst_transform_ellipticalarc(&s.ms, MATST_MODEL_TO_WORLD, &e, count, NULL);
    state.counters["chords"] = (double)g_chords / (double)state.iterations();
    state.SetItemsProcessed(g_chords);
}
BENCHMARK(BM_ellipse_chords)->Unit(benchmark::kMicrosecond);

// Points 0.01 apart in x with y alternating between 0 and 0.01. phase is cut to an integer: 0
// starts at y = 0, 1 starts at y = 0.01.
void zigzag(Polyline *pl, int n, double phase)
{
    List<K_POINT> l((unsigned long)n + 1);
    for (int i = 0; i < n; i++) l.append(K_POINT{0.01 * i, 0.01 * ((i + (int)phase) % 2), 0});
    pl->create(&l, 0);
}

void BM_polyline_line(benchmark::State &state)
{
    tolerances();
    Polyline pl;
    zigzag(&pl, 100000, 0);
    // A height of 0.0025 lies between the two levels of the zigzag, so the line cuts each of its
    // 99,999 segments at a quarter of its height and never at a vertex.
    K_LINE line = {K_POINT{-1, 0.0025, 0}, K_VECTOR{1, 0, 0}};
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 1024);
    long points = 0;
    for (auto _ : state) points += pl.intersect(&line, &out, NULL);
    state.counters["crossings"] = (double)points / (double)state.iterations();
    state.SetItemsProcessed(points);
    KLST_free(&out);
}
BENCHMARK(BM_polyline_line)->Unit(benchmark::kMillisecond);

void BM_polyline_polyline(benchmark::State &state)
{
    tolerances();
    Polyline a, b;
    zigzag(&a, 100000, 0);
    // With the opposite phase, b crosses a in the middle of each of b's 9,999 segments, the first
    // at (0.005, 0.005). b covers only the first tenth of a's length.
    zigzag(&b, 10000, 1);
    KLST out;
    KLST_init(&out, sizeof(K_POINT), 1024);
    long points = 0;
    for (auto _ : state) points += a.intersect(&b, &out, NULL);
    state.counters["crossings"] = (double)points / (double)state.iterations();
    state.SetItemsProcessed(points);
    KLST_free(&out);
}
BENCHMARK(BM_polyline_polyline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
