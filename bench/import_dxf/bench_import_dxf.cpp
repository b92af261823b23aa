/* bench_import_dxf: a whole DXF import through the loaded plug-in beside
 * dxflib's and ezdxf's read of the same files and a plain line split of
 * them, in one run.
 *
 *   import  libdrellin.so opened by path and driven as the host drives it:
 *           start (configuration, load, layer list), the layers, colours
 *           and views, every element until the end, end (report).  Google
 *           Benchmark timing in this process; its peak memory from a child
 *           that imports once ("bench_import_dxf --import-once FILE") and
 *           reports its VmHWM, less that of a child that opens the plug-in
 *           and imports nothing ("--baseline").
 *   dxflib  bench/kit's dxflib_count (Debian's libdxflib-dev), one child,
 *           wall time; its peak as the child reports it.  ASCII files only.
 *   ezdxf   ezdxf.readfile under /usr/bin/python3, one child, the time of
 *           readfile itself as the script measures it (interpreter start-up
 *           left out); its peak memory includes the interpreter.
 *   split   the file read in pieces of 1 MiB and split into lines in this
 *           process: the floor that no reader goes below.
 *
 * The plug-in is the one built beside this program, or the one that env
 * IMPORT_BENCH_PLUGIN names.
 *
 * Files: the four largest sample drawings of ../shared/testdata/dxf, then
 * the drawings that bench/kit makes in the build folder (about 13, 53 and
 * 212 MB of make_big_dxf.py's mix, and 100,000 insertions of
 * make_insert_dxf.py) when they exist, and any files named in env
 * IMPORT_BENCH_BIG (separated by ':').  A table of times per MB, the
 * import's speed over dxflib's and the peaks over the file's size follows
 * the benchmark table. */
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
    double import_mbs = 0, ezdxf_mbs = 0, dxflib_mbs = 0, split_mbs = 0;
    double import_peak = 0, ezdxf_peak = 0, dxflib_peak = 0; /* MB */
    long records = 0, entities = 0;
};

/* The report's name in the temporary folder. */
const char *const kReport = "bench_import_dxf_report.txt";

std::map<std::string, Figures> g_fig;
std::vector<std::string> g_order;
std::string g_self;
/* The plug-in measured: env IMPORT_BENCH_PLUGIN (an older build, for a
 * before and after), else the one built beside this program. */
std::string g_plugin;

void BM_import(benchmark::State &state, std::string file)
{
    BenchImporter in;
    std::string why;
    if (!in.open(g_plugin.c_str(), &why)) {
        state.SkipWithError(("cannot load the plug-in: " + why).c_str());
        return;
    }
    BenchStartRecord s(file, g_plugin.c_str(), kReport);
    long records = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        records = bench_import_once(in.e, s, BenchCount::records);
        if (records < 0) {
            state.SkipWithError("the plug-in refused the file or the import failed");
            break;
        }
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

void BM_dxflib(benchmark::State &state, std::string file)
{
#ifdef IMPORT_DXFLIB_COUNT
    double mb = bench_file_mb(file), peak = 0, total = 0;
    for (auto _ : state) {
        double secs;
        if (!bench_dxflib_read(IMPORT_DXFLIB_COUNT, file, &secs, &peak)) {
            state.SkipWithError("dxflib cannot read the file");
            return;
        }
        total += secs;
        state.SetIterationTime(secs);
    }
    Figures &f = g_fig[file];
    f.size_mb = mb;
    f.dxflib_peak = peak;
    if (total > 0) f.dxflib_mbs = mb * (double)state.iterations() / total;
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_size"] = mb > 0 ? peak / mb : 0;
#else
    (void)file;
    state.SkipWithError("dxflib_count was not built");
    for (auto _ : state) {
    }
#endif
}

void BM_split(benchmark::State &state, std::string file)
{
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (bench_split_lines(file) < 0) {
            state.SkipWithError("the file cannot be read");
            return;
        }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double mb = bench_file_mb(file);
    Figures &f = g_fig[file];
    f.size_mb = mb;
    if (elapsed > 0) f.split_mbs = mb * (double)state.iterations() / elapsed;
    state.SetBytesProcessed((int64_t)(mb * 1e6) * state.iterations());
}

/* The child of the peak measure: one import, then its VmHWM. */
int import_child(const char *file)
{
    BenchImporter in;
    std::string why;
    if (!in.open(g_plugin.c_str(), &why)) {
        std::fprintf(stderr, "bench_import_dxf: cannot load the plug-in: %s\n", why.c_str());
        return 1;
    }
    BenchStartRecord s(file, g_plugin.c_str(), kReport);
    long records = bench_import_once(in.e, s, BenchCount::records);
    std::printf("records %ld\npeak_kb %.0f\n", records, bench_own_peak_mb() * 1024.0);
    return records < 0 ? 1 : 0;
}

/* The child the peak is measured against: the plug-in open, nothing imported. */
int baseline_child(void)
{
    BenchImporter in;
    std::string why;
    if (!in.open(g_plugin.c_str(), &why)) return 1;
    K_ELEMENT *element = new K_ELEMENT();
    benchmark::DoNotOptimize(element);
    std::printf("peak_kb %.0f\n", bench_own_peak_mb() * 1024.0);
    delete element;
    return 0;
}

/* The four largest sample drawings, largest first, then the large ones. */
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
    std::vector<std::string> big;
    for (const char *name : {"big_56k.dxf", "big_230k.dxf", "big_920k.dxf", "inserts_100k.dxf"})
        big.push_back(std::string(IMPORT_BENCH_BIG_DIR) + "/" + name);
    if (const char *env = std::getenv("IMPORT_BENCH_BIG")) {
        std::string list = env;
        for (size_t at = 0; at < list.size();) {
            size_t colon = list.find(':', at);
            if (colon == std::string::npos) colon = list.size();
            if (colon > at) big.push_back(list.substr(at, colon - at));
            at = colon + 1;
        }
    }
    for (const std::string &b : big) {
        if (bench_file_mb(b) > 0) out.push_back(b);
        else std::fprintf(stderr, "bench_import_dxf: %s not found (cmake --build . --target kit_big_dxf)\n", b.c_str());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const char *plugin = std::getenv("IMPORT_BENCH_PLUGIN");
    g_plugin = plugin && *plugin ? plugin : IMPORT_DXF_PLUGIN;
    if (argc == 3 && !std::strcmp(argv[1], "--import-once")) return import_child(argv[2]);
    if (argc == 2 && !std::strcmp(argv[1], "--baseline")) return baseline_child();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    g_self = n > 0 ? std::string(self, (size_t)n) : argv[0];
    g_order = bench_files();
    for (const std::string &f : g_order) {
        std::string name = bench_base_name(f);
        benchmark::RegisterBenchmark(("split/" + name).c_str(), BM_split, f)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("import/" + name).c_str(), BM_import, f)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dxflib/" + name).c_str(), BM_dxflib, f)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_file_mb(f) > 20 ? 1 : 3);
        benchmark::RegisterBenchmark(("ezdxf/" + name).c_str(), BM_ezdxf, f)
            ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    /* Milliseconds per MB (10^6 bytes) and peak bytes per file byte; "x dxflib"
     * is how many times faster than dxflib's read the import is. */
    auto ms_per_mb = [](double mbs, char *out, size_t n) {
        if (mbs > 0) std::snprintf(out, n, "%.2f", 1000.0 / mbs);
        else std::snprintf(out, n, "-");
    };
    std::printf("\n%-26s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s\n", "file (ms/MB, peak/size)", "MB", "split",
                "import", "dxflib", "ezdxf", "x dxflib", "import", "dxflib", "ezdxf", "records");
    for (const std::string &file : g_order) {
        auto it = g_fig.find(file);
        if (it == g_fig.end()) continue;
        const Figures &f = it->second;
        char split[16], import[16], dxflib[16], ezdxf[16], ratio[16] = "-";
        ms_per_mb(f.split_mbs, split, sizeof split);
        ms_per_mb(f.import_mbs, import, sizeof import);
        ms_per_mb(f.dxflib_mbs, dxflib, sizeof dxflib);
        ms_per_mb(f.ezdxf_mbs, ezdxf, sizeof ezdxf);
        if (f.dxflib_mbs > 0 && f.import_mbs > 0) std::snprintf(ratio, sizeof ratio, "%.1f", f.import_mbs / f.dxflib_mbs);
        double mb = f.size_mb > 0 ? f.size_mb : 1;
        const double mib = 1.048576; /* the peaks are in MiB, the sizes in MB */
        std::printf("%-26s %8.2f %8s %8s %8s %8s %8s %8.2f %8.2f %8.2f %9ld\n", bench_base_name(file).c_str(), f.size_mb,
                    split, import, dxflib, ezdxf, ratio, f.import_peak * mib / mb, f.dxflib_peak * mib / mb,
                    f.ezdxf_peak * mib / mb,
                    f.records);
    }
    return 0;
}
