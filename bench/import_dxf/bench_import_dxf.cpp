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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_common.h"
#include "host_loader.h"
#include "kelm_import.h"
#include "kwchar.h"

namespace {

struct Figures {
    double size_mb = 0;
    double import_mbs = 0, ezdxf_mbs = 0;
    double import_peak = 0, ezdxf_peak = 0; /* MB */
    long records = 0, entities = 0;
};

std::map<std::string, Figures> g_fig;
std::vector<std::string> g_order;
std::string g_self;

double file_mb(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (double)st.st_size / 1e6 : 0;
}

std::string base(const std::string &p)
{
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

std::string tmp_dir(void)
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

/* This process's peak resident memory in MB (VmHWM), 0 when unknown. */
double own_peak_mb(void)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "VmHWM:", 6)) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

/* The "peak_kb N" line that the children print last, in MB. */
double reported_peak_mb(const std::string &out)
{
    size_t at = out.rfind("peak_kb ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 8) / 1024.0;
}

/* Runs argv as a child; wall seconds and its standard output (the child
 * reports its own peak memory there: a forked child's rusage would count the
 * parent's pages too).  False when it cannot run or fails. */
bool run_child(const std::vector<std::string> &args, double *secs, std::string *out)
{
    int fd[2];
    if (pipe(fd) != 0) return false;
    std::fflush(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        close(fd[0]);
        close(fd[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char *> av;
        for (const std::string &a : args) av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        _exit(127);
    }
    close(fd[1]);
    char buf[4096];
    ssize_t n;
    out->clear();
    while ((n = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    close(fd[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    *secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The plug-in, opened by path as the host opens it, its entry points bound
 * by name. */
struct Importer {
    HostPlugin plugin;
    HostImportEntry e{};

    bool open(std::string *why)
    {
        if (!host_plugin_open(&plugin, IMPORT_DXF_PLUGIN, why)) return false;
        std::string missing = host_bind_import(plugin, &e);
        if (!missing.empty()) {
            *why = "no entry point " + missing;
            return false;
        }
        return true;
    }
    ~Importer() { host_plugin_close(&plugin); }
};

/* The start record as the host fills it: configuration and messages from
 * the plug-in's folder, symbol files and the report in the temporary
 * folder. */
struct StartRecord {
    K_START_PARAMS start{};
    K_FILE_INFO info{};
    kchar path[1024];
    std::string report;
    bool ok = false;

    explicit StartRecord(const std::string &file)
    {
        std::string dir = tmp_dir(), why;
        report = dir + "/bench_import_dxf_report.txt";
        ok = host_fill_import_start(&start, path, file.c_str(), IMPORT_DXF_PLUGIN, nullptr, nullptr, dir.c_str(),
                                    &why) &&
             ascii_to_unicode(info.report_path, report.c_str(), 256) != 0;
        if (!ok) std::fprintf(stderr, "bench_import_dxf: %s\n", why.c_str());
    }
    ~StartRecord() { std::remove(report.c_str()); }
};

/* One import; the records delivered, -1 when the start refused the file or
 * the import failed. */
long import_once(const HostImportEntry &in, StartRecord &s, K_ELEMENT *element)
{
    if (!s.ok) return -1;
    if (in.start(&s.start, &s.info) != KIMP_READY) {
        in.end();
        return -1;
    }
    kchar name[256];
    short visible = 0;
    for (short index = 1; in.get_layer(name, &visible) != KIMP_NONE_LEFT && index < INT16_MAX; index++)
        in.set_layer_index(index);
    short number = 0;
    char red, green, blue;
    while (in.get_palette_def(&number, &red, &green, &blue) != KIMP_NONE_LEFT) {
    }
    K_CAMERA camera;
    while (in.get_view(&camera, name) != KIMP_NONE_LEFT) {
    }
    static K_DIM_HEADER dim;
    static K_SYM_HEADER sym;
    K_ELEMENT_ATTRIB attr;
    long records = 0;
    for (;;) {
        short code = in.get_element(&attr, element);
        if (code == IMP_END_OF_FILE) break;
        if (code == IMP_ERROR) {
            records = -1;
            break;
        }
        if (code == IMP_DIMENSION) in.get_dim_header(&dim);
        if (code == IMP_SYMBOL) in.get_sym_header(&sym);
        if (code != IMP_NOTHING) records++;
    }
    in.end();
    return records;
}

void BM_import(benchmark::State &state, std::string file)
{
    Importer in;
    std::string why;
    if (!in.open(&why)) {
        state.SkipWithError(("cannot load the plug-in: " + why).c_str());
        return;
    }
    StartRecord s(file);
    K_ELEMENT *element = new K_ELEMENT();
    long records = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        records = import_once(in.e, s, element);
        if (records < 0) {
            state.SkipWithError("the plug-in refused the file or the import failed");
            break;
        }
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    delete element;
    if (records < 0) return;
    double mb = file_mb(file);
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
    if (run_child({g_self, "--import-once", file}, &secs, &out) && run_child({g_self, "--baseline"}, &secs, &out_base)) {
        /* the import's own peak: above that of a child with the plug-in open and nothing imported */
        f.import_peak = reported_peak_mb(out) - reported_peak_mb(out_base);
        state.counters["peak_MB"] = f.import_peak;
        state.counters["peak_per_size"] = mb > 0 ? f.import_peak / mb : 0;
    }
}

void BM_ezdxf(benchmark::State &state, std::string file)
{
    static const char *script =
        "import sys, time\n"
        "import ezdxf\n"
        "t = time.perf_counter()\n"
        "ezdxf.readfile(sys.argv[1])\n"
        "print(time.perf_counter() - t)\n"
        "print('peak_kb', [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM')][0])\n";
    double mb = file_mb(file), peak = 0, total = 0;
    for (auto _ : state) {
        double secs;
        std::string out;
        if (access("/usr/bin/python3", X_OK) != 0 || !run_child({"/usr/bin/python3", "-c", script, file}, &secs, &out)) {
            state.SkipWithError("ezdxf (/usr/bin/python3) cannot read the file");
            return;
        }
        double t = std::atof(out.c_str());
        peak = reported_peak_mb(out);
        total += t > 0 ? t : secs;
        state.SetIterationTime(t > 0 ? t : secs);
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
    Importer in;
    std::string why;
    if (!in.open(&why)) {
        std::fprintf(stderr, "bench_import_dxf: cannot load the plug-in: %s\n", why.c_str());
        return 1;
    }
    StartRecord s(file);
    K_ELEMENT *element = new K_ELEMENT();
    long records = import_once(in.e, s, element);
    delete element;
    std::printf("records %ld\npeak_kb %.0f\n", records, own_peak_mb() * 1024.0);
    return records < 0 ? 1 : 0;
}

/* The child the peak is measured against: the plug-in open, nothing imported. */
int baseline_child(void)
{
    Importer in;
    std::string why;
    if (!in.open(&why)) return 1;
    K_ELEMENT *element = new K_ELEMENT();
    benchmark::DoNotOptimize(element);
    std::printf("peak_kb %.0f\n", own_peak_mb() * 1024.0);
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
            if (ext == ".dxf" || ext == ".DXF") dxf.push_back({file_mb(dir + "/" + name), dir + "/" + name});
        }
        closedir(d);
    }
    std::sort(dxf.rbegin(), dxf.rend());
    std::vector<std::string> out;
    for (size_t i = 0; i < dxf.size() && i < 4; i++) out.push_back(dxf[i].second);
    const char *env = std::getenv("IMPORT_BENCH_BIG");
    std::string big = env && *env ? env : IMPORT_BENCH_BIG_DEFAULT;
    if (file_mb(big) > 0) out.push_back(big);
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
        std::string name = base(f);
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
        std::printf("%-26s %8.2f %11.1f %10.2f %7s %8.1f MB %9.2f %8.1f MB %9ld\n", base(file).c_str(), f.size_mb,
                    f.import_mbs, f.ezdxf_mbs, ratio, f.import_peak, f.size_mb > 0 ? f.import_peak / f.size_mb : 0,
                    f.ezdxf_peak, f.records);
    }
    return 0;
}
