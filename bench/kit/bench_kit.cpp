/* bench_kit: load speed and peak memory of the drawing reading kit beside
 * its peers, on the same files in one run.
 *
 *   kit     dwgkit_load + dwgkit_unload in this process (Google Benchmark
 *           timing); its peak memory from a child that loads once
 *           ("bench_kit --load-once FILE") that reports its VmHWM, less
 *           that of a child that loads nothing ("--baseline").
 *   dxflib  the dxflib_count program (Debian's libdxflib-dev), one child per
 *           iteration, wall time; ASCII files only (dxflib reads no binary).
 *   ezdxf   ezdxf.readfile under /usr/bin/python3, one child, the time of
 *           readfile itself as the script measures it (interpreter start-up
 *           left out); peak memory includes the interpreter.
 *   block_at   dwgkit_block_at over every block of generated drawings of
 *           1000 to 16000 blocks, with its complexity.
 *   dwg / dxf  dwgkit_load of a sample DWG and of its ASCII DXF twin, per
 *           entity of the drawing (every list), so that the two readers of
 *           the same drawing compare.
 * Files: the largest sample drawings of ../shared/testdata and the large
 * drawing of make_big_dxf.py (env KIT_BENCH_BIG, else the build folder's
 * big_400k.dxf) when it exists.  A summary with the speed ratio to dxflib
 * and peak memory over file size follows the benchmark table.
 */
#include "dwgkit.h"

#include <benchmark/benchmark.h>

#include "../bench_children.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Figures {
    double kit_mbs = 0, dxflib_mbs = 0, ezdxf_mbs = 0;
    double kit_peak = 0, dxflib_peak = 0, ezdxf_peak = 0;  /* MB */
    double size_mb = 0;
};

std::map<std::string, Figures> g_fig;
std::string g_self;

/* What the runs of a peer reader give: its speed and peak to the benchmark's
 * counters and, with the file's size, to the figures of the file. */
void report_peer(benchmark::State &state, const std::string &path, double mb, double peak, double total,
                 double Figures::*peak_of, double Figures::*mbs_of)
{
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_size"] = mb > 0 ? peak / mb : 0;
    Figures &f = g_fig[path];
    f.size_mb = mb;
    f.*peak_of = peak;
    if (total > 0) f.*mbs_of = mb * (double)state.iterations() / total;
}

void BM_Kit(benchmark::State &state, std::string path)
{
    DWGKIT_DRAWING *table;
    dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0);
    dwgkit_install_dwg_reader();
    dwgkit_install_dxf_reader();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        short dr = dwgkit_load(path.c_str(), 1);
        if (!dr) {
            state.SkipWithError("the kit cannot load the file");
            break;
        }
        benchmark::DoNotOptimize(dwgkit_entity_count(dr, table[dr].model_space));
        dwgkit_unload(dr);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dwgkit_close();
    double mb = bench_file_mb(path);
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
    double secs, peak;
    std::string out;
    Figures &f = g_fig[path];
    f.size_mb = mb;
    if (elapsed > 0) f.kit_mbs = mb * (double)state.iterations() / elapsed;
    std::string out2;
    if (bench_run_child({g_self, "--load-once", path}, &secs, &out) && bench_run_child({g_self, "--baseline"}, &secs, &out2)) {
        peak = bench_reported_peak_mb(out);
        double base_peak = bench_reported_peak_mb(out2);
        /* the kit's own peak: the child's peak above that of a child that loads nothing */
        f.kit_peak = peak - base_peak;
        state.counters["peak_MB"] = f.kit_peak;
        state.counters["peak_per_size"] = mb > 0 ? f.kit_peak / mb : 0;
    }
}

void BM_Dxflib(benchmark::State &state, std::string path)
{
#ifdef KIT_DXFLIB_COUNT
    double mb = bench_file_mb(path), peak = 0, total = 0;
    for (auto _ : state) {
        double secs;
        if (!bench_dxflib_read(KIT_DXFLIB_COUNT, path, &secs, &peak)) {
            state.SkipWithError("dxflib cannot read the file");
            break;
        }
        total += secs;
        state.SetIterationTime(secs);
    }
    report_peer(state, path, mb, peak, total, &Figures::dxflib_peak, &Figures::dxflib_mbs);
#else
    (void)path;
    state.SkipWithError("dxflib_count was not built");
    for (auto _ : state) {}
#endif
}

void BM_Ezdxf(benchmark::State &state, std::string path)
{
    double mb = bench_file_mb(path), peak = 0, total = 0;
    for (auto _ : state) {
        double secs;
        if (!bench_ezdxf_readfile(path, &secs, &peak)) {
            state.SkipWithError("ezdxf (/usr/bin/python3) cannot read the file");
            break;
        }
        total += secs;
        state.SetIterationTime(secs);
    }
    report_peer(state, path, mb, peak, total, &Figures::ezdxf_peak, &Figures::ezdxf_mbs);
}

int load_once(const char *path)
{
    DWGKIT_DRAWING *table;
    dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0);
    dwgkit_install_dwg_reader();
    dwgkit_install_dxf_reader();
    short dr = dwgkit_load(path, 1);
    int rc = dr ? 0 : 1;
    std::printf("peak_kb %.0f\n", bench_own_peak_mb() * 1024.0);
    dwgkit_close();
    return rc;
}

std::vector<std::string> bench_files()
{
    std::vector<std::pair<double, std::string>> dxf;
    const char *samples[] = {"ezdxf_3_us_main.dxf", "ldwg_example_2000.dxf", "ldwg_example_r13.dxf",
                             "ldwg_2000_TS1.dxf"};
    for (const char *s : samples) {
        std::string p = std::string(KIT_BENCH_SAMPLES) + "/dxf/" + s;
        if (bench_file_mb(p) > 0) dxf.push_back({bench_file_mb(p), p});
    }
    std::sort(dxf.rbegin(), dxf.rend());
    std::vector<std::string> out;
    for (auto &d : dxf) out.push_back(d.second);
    std::string bin = std::string(KIT_BENCH_SAMPLES) + "/dxfbin/ldwg_example_2000.dxfb";
    if (bench_file_mb(bin) > 0) out.push_back(bin);
    const char *env = std::getenv("KIT_BENCH_BIG");
    std::string big = env && *env ? env : KIT_BENCH_BIG_DEFAULT;
    if (bench_file_mb(big) > 0) out.push_back(big);
    return out;
}

/* dwgkit_block_at over every block of a drawing of n blocks, each inserted
 * once: the importer fetches the block of every INSERT and DIMENSION this
 * way, so the time per call must not grow with the number of blocks. */
void BM_BlockAt(benchmark::State &state)
{
    const int n = (int)state.range(0);
    std::string dxf = "0\nSECTION\n2\nBLOCKS\n";
    for (int i = 0; i < n; ++i)
        dxf += "0\nBLOCK\n8\n0\n2\nB" + std::to_string(i) + "\n70\n0\n10\n0\n20\n0\n30\n0\n0\nENDBLK\n8\n0\n";
    dxf += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < n; ++i) dxf += "0\nINSERT\n8\n0\n2\nB" + std::to_string(i) + "\n10\n0\n20\n0\n30\n0\n";
    dxf += "0\nENDSEC\n0\nEOF\n";
    DWGKIT_DRAWING *table;
    dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0);
    dwgkit_install_dxf_reader();
    short dr = dwgkit_load_memory(dxf.data(), dxf.size());
    if (!dr) {
        state.SkipWithError("the kit cannot load the drawing");
        return;
    }
    std::vector<uint64_t> handles;
    DWGKIT_BLOCK_RECORD rec;
    dwgkit_rewind_blocks(dr);
    while (dwgkit_next_block(dr, &rec)) handles.push_back(rec.handle);
    for (auto _ : state)
        for (uint64_t h : handles) benchmark::DoNotOptimize(dwgkit_block_at(dr, h, &rec));
    state.SetItemsProcessed((int64_t)handles.size() * state.iterations());
    state.SetComplexityN(n);
    dwgkit_unload(dr);
    dwgkit_close();
}

/* Entities of every list of a loaded drawing. */
int64_t all_entities(short dr, const DWGKIT_DRAWING *table)
{
    std::vector<uint64_t> lists = {table[dr].model_space, table[dr].paper_space};
    DWGKIT_BLOCK_RECORD b;
    dwgkit_rewind_blocks(dr);
    while (dwgkit_next_block(dr, &b)) lists.push_back(b.handle);
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    int64_t n = 0;
    for (uint64_t l : lists) {
        DWGKIT_CURSOR c;
        if (!dwgkit_entity_list(dr, l, &c)) continue;
        while (dwgkit_next_entity(&c, &h, &d)) ++n;
    }
    return n;
}

/* Nanoseconds per entity of each load, by file, for the summary. */
std::map<std::string, double> g_ns_per_entity;

/* dwgkit_load of one drawing, per entity: the DWG and its DXF twin each. */
void BM_PerEntity(benchmark::State &state, std::string path)
{
    DWGKIT_DRAWING *table;
    dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0);
    dwgkit_install_dwg_reader();
    dwgkit_install_dxf_reader();
    short dr = dwgkit_load(path.c_str(), 1);
    if (!dr) {
        state.SkipWithError("the kit cannot load the file");
        dwgkit_close();
        return;
    }
    int64_t n = all_entities(dr, table);
    dwgkit_unload(dr);
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dr = dwgkit_load(path.c_str(), 1);
        benchmark::DoNotOptimize(dr);
        dwgkit_unload(dr);
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dwgkit_close();
    state.SetItemsProcessed(n * state.iterations());
    state.counters["entities"] = (double)n;
    if (n > 0 && state.iterations() > 0) g_ns_per_entity[path] = elapsed * 1e9 / (double)(n * state.iterations());
}

/* Sample DWGs beside their ASCII DXF twins. */
std::vector<std::pair<std::string, std::string>> dwg_twins()
{
    const char *names[][2] = {{"ldwg_example_r13.dwg", "ldwg_example_r13.dxf"},
                              {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf"},
                              {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf"},
                              {"ldwg_example_2004.dwg", "ldwg_example_2004.dxf"},
                              {"ldwg_example_2018.dwg", "ldwg_example_2018.dxf"},
                              {"ldwg_2013_gh109_1.dwg", "ldwg_2013_gh109_1.dxf"}};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto &n : names) {
        std::string a = std::string(KIT_BENCH_SAMPLES) + "/dwg/" + n[0], b = std::string(KIT_BENCH_SAMPLES) + "/dxf/" + n[1];
        if (bench_file_mb(a) > 0 && bench_file_mb(b) > 0) out.push_back({a, b});
    }
    return out;
}

bool is_binary(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[18] = {0};
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && std::memcmp(head, "AutoCAD Binary DXF", 18) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--load-once")) return load_once(argv[2]);
    if (argc == 2 && !std::strcmp(argv[1], "--baseline")) {
        std::printf("peak_kb %.0f\n", bench_own_peak_mb() * 1024.0);
        return 0;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, (size_t)n) : argv[0];
    for (const std::string &f : bench_files()) {
        std::string name = bench_base_name(f);
        /* at least a second of loads, so that one slow load on a busy machine does not decide */
        benchmark::RegisterBenchmark(("kit/" + name).c_str(), BM_Kit, f)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        if (!is_binary(f))
            benchmark::RegisterBenchmark(("dxflib/" + name).c_str(), BM_Dxflib, f)
                ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_file_mb(f) > 20 ? 1 : 5);
        benchmark::RegisterBenchmark(("ezdxf/" + name).c_str(), BM_Ezdxf, f)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    for (const auto &t : dwg_twins()) {
        benchmark::RegisterBenchmark(("dwg/" + bench_base_name(t.first)).c_str(), BM_PerEntity, t.first)
            ->Unit(benchmark::kMillisecond)->MinTime(0.5);
        benchmark::RegisterBenchmark(("dxf/" + bench_base_name(t.second)).c_str(), BM_PerEntity, t.second)
            ->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
    benchmark::RegisterBenchmark("kit/block_at", BM_BlockAt)->RangeMultiplier(4)->Range(1000, 16000)->Complexity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-26s %8s %9s %9s %9s %7s %9s %9s %9s\n", "file", "MB", "kit MB/s", "dxflib", "ezdxf",
                "x dxflib", "kit peak", "dxflib pk", "ezdxf pk");
    for (auto &kv : g_fig) {
        const Figures &f = kv.second;
        char ratio[16] = "-";
        if (f.dxflib_mbs > 0) std::snprintf(ratio, sizeof ratio, "%.1f", f.kit_mbs / f.dxflib_mbs);
        std::printf("%-26s %8.2f %9.1f %9.1f %9.1f %7s %6.1f MB %6.1f MB %6.1f MB   kit peak / size %.2f\n",
                    bench_base_name(kv.first).c_str(), f.size_mb, f.kit_mbs, f.dxflib_mbs, f.ezdxf_mbs, ratio, f.kit_peak,
                    f.dxflib_peak, f.ezdxf_peak, f.size_mb > 0 ? f.kit_peak / f.size_mb : 0);
    }
    if (!g_ns_per_entity.empty()) std::printf("\n%-26s %14s %14s %7s\n", "drawing", "DWG ns/entity", "DXF ns/entity", "DWG/DXF");
    for (const auto &t : dwg_twins()) {
        auto a = g_ns_per_entity.find(t.first), b = g_ns_per_entity.find(t.second);
        if (a == g_ns_per_entity.end() || b == g_ns_per_entity.end()) continue;
        std::printf("%-26s %14.0f %14.0f %7.2f\n", bench_base_name(t.first).c_str(), a->second, b->second,
                    b->second > 0 ? a->second / b->second : 0);
    }
    return 0;
}
