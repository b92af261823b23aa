/* bench_import_dxf: throughput of a whole DXF import through the plug-in's
 * entry points, as the host drives it: start (configuration, load, layer
 * list), the layers, every element until the end, end (report).
 *
 * Files: the largest sample drawings of ../shared/testdata and the large
 * drawing of bench/kit/make_big_dxf.py (env IMPORT_BENCH_BIG, else the
 * build folder's bench/kit/big_400k.dxf) when it exists.  Counters: MB/s of
 * the file, records delivered per second. */
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kwchar.h"

extern "C" {
short kelm_in_start_import(K_START_PARAMS *, K_FILE_INFO *);
short kelm_in_get_layer(kchar *, short *);
short kelm_in_set_layer_index(short);
short kelm_in_get_element(K_ELEMENT_ATTRIB *, K_ELEMENT *);
void kelm_in_get_dim_header(void *);
void kelm_in_get_sym_header(void *);
void kelm_in_end_import(void);
}

namespace {

double file_bytes(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (double)st.st_size : 0;
}

/* One import; the number of records delivered, -1 when the start failed. */
long import_once(const std::string &path, K_START_PARAMS *start, K_FILE_INFO *info, K_ELEMENT *e)
{
    kchar wpath[256];
    ascii_to_unicode(wpath, path.c_str(), 256);
    start->file_path = wpath;
    if (kelm_in_start_import(start, info) != 0) {
        kelm_in_end_import();
        return -1;
    }
    kchar name[256];
    short visible, index = 1;
    while (kelm_in_get_layer(name, &visible) == 1) kelm_in_set_layer_index(index++);
    long records = 0;
    K_ELEMENT_ATTRIB attr;
    static unsigned char header[2048];
    for (;;) {
        short code = kelm_in_get_element(&attr, e);
        if (code == 8 || code == 9) break;
        if (code == 3) kelm_in_get_dim_header(header);
        if (code == 12) kelm_in_get_sym_header(header);
        records++;
    }
    kelm_in_end_import();
    return records;
}

void BM_import(benchmark::State &state, std::string path)
{
    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    std::string dir = std::string(KELM_SOURCE_DIR) + "/import/dxf";
    ascii_to_unicode(start->host_dir, dir.c_str(), 255);
    ascii_to_unicode(start->message_dir, dir.c_str(), 255);
    const char *tmp = std::getenv("TMPDIR");
    std::string report = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_import_dxf_report.txt";
    ascii_to_unicode(info->report_path, report.c_str(), 256);
    ascii_to_unicode(start->symbol_dir, tmp && *tmp ? tmp : "/tmp", 255);
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    K_ELEMENT *e = new K_ELEMENT();
    long records = 0;
    for (auto _ : state) {
        records = import_once(path, start, info, e);
        if (records < 0) {
            state.SkipWithError("the start failed");
            break;
        }
    }
    double bytes = file_bytes(path);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records/s"] =
        benchmark::Counter((double)records, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = (double)records;
    std::remove(report.c_str());
    delete e;
    delete start;
    delete info;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files;
    std::string samples = IMPORT_BENCH_SAMPLES;
    for (const char *f : {"/dxf/ldwg_example_r13.dxf", "/dxf/ldwg_example_r12.dxf", "/dxf/ezdxf_recover01.dxf",
                          "/dxf/ezdxf_text.dxf"})
        if (file_bytes(samples + f) > 0) files.push_back(samples + f);
    const char *big = std::getenv("IMPORT_BENCH_BIG");
    std::string big_path = big && *big ? big : IMPORT_BENCH_BIG_DEFAULT;
    if (file_bytes(big_path) > 0) files.push_back(big_path);
    else std::fprintf(stderr, "bench_import_dxf: %s not found (cmake --build . --target kit_big_dxf)\n", big_path.c_str());
    for (const std::string &f : files) {
        std::string name = "import/" + f.substr(f.rfind('/') + 1);
        benchmark::RegisterBenchmark(name.c_str(), BM_import, f)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
