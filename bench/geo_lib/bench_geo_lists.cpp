// bench_geo_lists.cpp: elements per second of all_intersections_LEllist and
// all_intersections_CEllist, and of point_in_boundary, over a grid of n
// cells that each hold one segment and one arc (2n elements), n from 500 to
// 5,000 (1,000 to 10,000 elements).  The line crosses one row of the grid;
// the circle lies in one cell, so every other element is set aside by its
// box.  The times must grow linearly with n.  Also the tangent circles of
// a line and a wavy cubic of 50 spans (cir_LBsp), the heaviest of the
// circle constructions.
#include <math.h>
#include <string.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "bspline.h"
#include "geo_bits.h"
#include "geo_cir.h"
#include "klist.h"
#include "krecords.h"
#include "v_elem.h"

namespace {

std::vector<K_ELEMENT> *items = nullptr;
size_t pos = 0;

short deliver(K_ELEMENT *out, unsigned long *id, short next, long)
{
    if (next == 0) pos = 0;
    if (pos >= items->size()) return 4;
    *out = (*items)[pos];
    *id = pos++;
    return 1;
}

// Cells of 10 x 10 in rows of 50: a diagonal segment and a half circle.
void grid(std::vector<K_ELEMENT> &v, long n)
{
    memset(&kelmtoll, 0, sizeof kelmtoll);
    kelmtoll.linear = 1e-6;
    kelmtoll.angular = 1e-8;
    v.clear();
    v.resize((size_t)(2 * n));
    for (long i = 0; i < n; i++) {
        const double x = 10.0 * (double)(i % 50), y = 10.0 * (double)(i / 50);
        K_ELEMENT &s = v[(size_t)(2 * i)];
        s.type = 2;
        s.segm = K_SEGM{{x + 1, y + 1, 0}, {x + 9, y + 9, 0}};
        K_ELEMENT &a = v[(size_t)(2 * i + 1)];
        a.type = 5;
        a.arc = K_ARC{{x + 5, y + 5, 0}, 3, {0, 0, 1}, {x + 8, y + 5, 0}, {x + 2, y + 5, 0}};
    }
}

void BM_LineWithList(benchmark::State &st)
{
    std::vector<K_ELEMENT> v;
    grid(v, st.range(0));
    items = &v;
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 64);
    K_LINE line = {{0, 5.5, 0}, {1, 0, 0}};
    for (auto _ : st) benchmark::DoNotOptimize(all_intersections_LEllist(&line, deliver, &pts));
    KLST_free(&pts);
    st.SetItemsProcessed(st.iterations() * (int64_t)v.size());
    st.SetComplexityN(st.range(0));
}

void BM_CircleWithList(benchmark::State &st)
{
    std::vector<K_ELEMENT> v;
    grid(v, st.range(0));
    items = &v;
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 64);
    K_CIRCLE c = {{125, 125, 0}, 3.5, {0, 0, 1}};
    for (auto _ : st) benchmark::DoNotOptimize(all_intersections_CEllist(&c, deliver, &pts));
    KLST_free(&pts);
    st.SetItemsProcessed(st.iterations() * (int64_t)v.size());
    st.SetComplexityN(st.range(0));
}

void BM_PointInBoundary(benchmark::State &st)
{
    std::vector<K_ELEMENT> v;
    grid(v, st.range(0));
    items = &v;
    K_POINT p = {125, 125.5, 0};
    K_VECTOR dir = {1, 0, 0};
    for (auto _ : st) benchmark::DoNotOptimize(point_in_boundary(&p, &dir, deliver));
    st.SetItemsProcessed(st.iterations() * (int64_t)v.size());
    st.SetComplexityN(st.range(0));
}

void BM_LineAndSplineCircles(benchmark::State &st)
{
    memset(&kelmtoll, 0, sizeof kelmtoll);
    kelmtoll.linear = 1e-6;
    kelmtoll.angular = 1e-8;
    kelmtoll.knot = 1e-9;
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 64);
    for (int i = 0; i < 53; i++) {
        K_POINT p = {(double)i, (i % 2) ? 2.0 : -2.0, 0};
        KLST_put(&pts, (unsigned long)i + 1, &p);
    }
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    Spline s;
    s.create_spline_by_cpts(&pts, &bp);
    KLST_free(&pts);
    K_LINE l = {{0, 0, 0}, {1, 0, 0}};
    K_POINT pick = {25, 0, 0};
    KLST circles;
    KLST_init(&circles, sizeof(K_CIRCLE), 64);
    short n = 0;
    for (auto _ : st) {
        KLST_rewind(&circles);
        benchmark::DoNotOptimize(cir_LBsp(&l, &pick, &s, &pick, 0.3, &n, &circles));
    }
    st.counters["circles"] = n;
    KLST_free(&circles);
}

BENCHMARK(BM_LineAndSplineCircles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineWithList)->RangeMultiplier(10)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);
BENCHMARK(BM_CircleWithList)->RangeMultiplier(10)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);
BENCHMARK(BM_PointInBoundary)->RangeMultiplier(10)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
