/* bench_import_dxf: a whole DXF import through the loaded plug-in beside
 * ezdxf's readfile of the same files, in one run.
 *
 *   import  libdrellin.so opened by path and driven as the host drives it:
 *           start (configuration, load, layer list), the layers, colours
 *           and views, every element until the end, end (report).  Google
 *           Benchmark timing in this process; its peak memory from a child
 *           that imports once ("bench_import_dxf --import-once FILE") and
 *           reports its VmHWM, less that of a child that opens the plug-in
 *           and imports nothing ("--baseline").
 *   ezdxf   ezdxf.readfile under /usr/bin/python3, one child, the time of
 *           readfile itself as the script measures it (interpreter start-up
 *           left out); its peak memory includes the interpreter.
 *
 * Files: the four largest sample drawings of ../shared/testdata/dxf and the
 * large drawing of bench/kit/make_big_dxf.py (env IMPORT_BENCH_BIG, else
 * the build folder's bench/kit/big_400k.dxf) when it exists.  A table of
 * speeds, their ratio and the import's peak memory over the file's size
 * follows the benchmark table. */
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../bench_children.h"
#include "../bench_import.h"

namespace {

struct Figures {
    double size_mb = 0;
    double import_mbs = 0, ezdxf_mbs = 0;
    double import_peak = 0, ezdxf_peak = 0; /* MB */
    long records = 0, entities = 0;
};

/* The report's name in the temporary folder. */
const char *const kReport = "bench_import_dxf_report.txt";

std::map<std::string, Figures> g_fig;
std::vector<std::string> g_order;
std::string g_self;

void BM_import(benchmark::State &state, std::string file)
{
    BenchImporter in;
    std::string why;
    if (!in.open(IMPORT_DXF_PLUGIN, &why)) {
        state.SkipWithError(("cannot load the plug-in: " + why).c_str());
        return;
    }
    BenchStartRecord s(file, IMPORT_DXF_PLUGIN, kReport);
    K_ELEMENT *element = new K_ELEMENT();
    long records = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        records = bench_import_once(in.e, s, element, BenchCount::records);
        if (records < 0) {
            state.SkipWithError("the plug-in refused the file or the import failed");
            break;
        }
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    delete element;
    if (records < 0) return;
    double mb = bench_file_mb(file);
    Figures &f = g_fig[file];
    f.size_mb = mb;
    f.records = records;
    f.entities = s.info.entity_count;
    if (elapsed > 0) f.import_mbs = mb * (double)state.iterations() / elapsed;
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
    state.counters["records"] = (double)records;
    state.counters["records/s"] = benchmark::Counter((double)records, benchmark::Counter::kIsIterationInvariantRate);
    double secs;
    std::string out, out_base;
    if (bench_run_child({g_self, "--import-once", file}, &secs, &out) && bench_run_child({g_self, "--baseline"}, &secs, &out_base)) {
        /* the import's own peak: above that of a child with the plug-in open and nothing imported */
        f.import_peak = bench_reported_peak_mb(out) - bench_reported_peak_mb(out_base);
        state.counters["peak_MB"] = f.import_peak;
        state.counters["peak_per_size"] = mb > 0 ? f.import_peak / mb : 0;
    }
}

void BM_ezdxf(benchmark::State &state, std::string file)
{
    double mb = bench_file_mb(file), peak = 0, total = 0;
    for (auto _ : state) {
        double secs;
        if (!bench_ezdxf_readfile(file, &secs, &peak)) {
            state.SkipWithError("ezdxf (/usr/bin/python3) cannot read the file");
            return;
        }
        total += secs;
        state.SetIterationTime(secs);
    }
    Figures &f = g_fig[file];
    f.size_mb = mb;
    f.ezdxf_peak = peak;
    if (total > 0) f.ezdxf_mbs = mb * (double)state.iterations() / total;
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_size"] = mb > 0 ? peak / mb : 0;
}

/* The child of the peak measure: one import, then its VmHWM. */
int import_child(const char *file)
{
    BenchImporter in;
    std::string why;
    if (!in.open(IMPORT_DXF_PLUGIN, &why)) {
        std::fprintf(stderr, "bench_import_dxf: cannot load the plug-in: %s\n", why.c_str());
        return 1;
    }
    BenchStartRecord s(file, IMPORT_DXF_PLUGIN, kReport);
    K_ELEMENT *element = new K_ELEMENT();
    long records = bench_import_once(in.e, s, element, BenchCount::records);
    delete element;
    std::printf("records %ld\npeak_kb %.0f\n", records, bench_own_peak_mb() * 1024.0);
    return records < 0 ? 1 : 0;
}

/* The child the peak is measured against: the plug-in open, nothing imported. */
int baseline_child(void)
{
    BenchImporter in;
    std::string why;
    if (!in.open(IMPORT_DXF_PLUGIN, &why)) return 1;
    K_ELEMENT *element = new K_ELEMENT();
    benchmark::DoNotOptimize(element);
    std::printf("peak_kb %.0f\n", bench_own_peak_mb() * 1024.0);
    delete element;
    return 0;
}

/* The four largest sample drawings, largest first, and the large drawing. */
std::vector<std::string> bench_files(void)
{
    std::vector<std::pair<double, std::string>> dxf;
    std::string dir = std::string(IMPORT_BENCH_SAMPLES) + "/dxf";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            size_t dot = name.rfind('.');
            std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext == ".dxf" || ext == ".DXF") dxf.push_back({bench_file_mb(dir + "/" + name), dir + "/" + name});
        }
        closedir(d);
    }
    std::sort(dxf.rbegin(), dxf.rend());
    std::vector<std::string> out;
    for (size_t i = 0; i < dxf.size() && i < 4; i++) out.push_back(dxf[i].second);
    const char *env = std::getenv("IMPORT_BENCH_BIG");
    std::string big = env && *env ? env : IMPORT_BENCH_BIG_DEFAULT;
    if (bench_file_mb(big) > 0) out.push_back(big);
    else std::fprintf(stderr, "bench_import_dxf: %s not found (cmake --build . --target kit_big_dxf)\n", big.c_str());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && !std::strcmp(argv[1], "--import-once")) return import_child(argv[2]);
    if (argc == 2 && !std::strcmp(argv[1], "--baseline")) return baseline_child();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, (size_t)n) : argv[0];
    g_order = bench_files();
    for (const std::string &f : g_order) {
        std::string name = bench_base_name(f);
        benchmark::RegisterBenchmark(("import/" + name).c_str(), BM_import, f)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ezdxf/" + name).c_str(), BM_ezdxf, f)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-26s %8s %11s %10s %7s %11s %9s %11s %9s\n", "file", "MB", "import MB/s", "ezdxf MB/s", "ratio",
                "import peak", "peak/size", "ezdxf peak", "records");
    for (const std::string &file : g_order) {
        auto it = g_fig.find(file);
        if (it == g_fig.end()) continue;
        const Figures &f = it->second;
        char ratio[16] = "-";
        if (f.ezdxf_mbs > 0 && f.import_mbs > 0) std::snprintf(ratio, sizeof ratio, "%.1f", f.import_mbs / f.ezdxf_mbs);
        std::printf("%-26s %8.2f %11.1f %10.2f %7s %8.1f MB %9.2f %8.1f MB %9ld\n", bench_base_name(file).c_str(), f.size_mb,
                    f.import_mbs, f.ezdxf_mbs, ratio, f.import_peak, f.size_mb > 0 ? f.import_peak / f.size_mb : 0,
                    f.ezdxf_peak, f.records);
    }
    return 0;
}
