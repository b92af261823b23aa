/* bench_facet: 1,000,000 facets through the facet output plug-in, loaded
 * with dlopen as the host loads it, into a DXF file in the temporary
 * directory.  Reports facets per second, the peak resident memory of the
 * process and the resident memory after 100,000 and after 1,000,000 facets
 * (flat memory: the two agree). */
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwchar.h"
#include "outri.h"

namespace {

/* A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1. */
long status_kb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    size_t n = std::strlen(field);
    // The colon must follow the name at once, so a longer field name that merely begins with the
    // asked one does not match. atol skips the blanks and stops at the unit: "VmRSS:   1234 kB"
    // gives 1234.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// Members are initialised in the order they are declared, so handle must stay first: sym reads it
// for the three pointers below. If dlopen fails, all three are null, which the benchmark tests
// before use.
struct Plugin {
    void *handle = dlopen(FACET_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    outri_start_output_fn start = (outri_start_output_fn)sym("outri_start_output");
    outri_send_mesh_fn send = (outri_send_mesh_fn)sym("outri_send_mesh");
    outri_end_output_fn end = (outri_end_output_fn)sym("outri_end_output");
    void *sym(const char *name) { return handle ? dlsym(handle, name) : nullptr; }
};

void BM_FacetsThroughPlugin(benchmark::State &state)
{
    // Static, so the library is loaded once however often the benchmark function is called.
    static Plugin p;
    if (!p.start || !p.send || !p.end) {
        state.SkipWithError("cannot load the plug-in");
        return;
    }
    const long n = state.range(0);
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/bench_facet.dxf";
    // start.path points into this array, so it must stay valid while the output runs.
    static kchar wide[1024];
    ascii_to_unicode(wide, path.c_str(), 1024);
    static OUTRI_START start;
    std::memset(&start, 0, sizeof start);
    start.path = wide;
    ascii_to_unicode(start.unit_name, "MILLIMETERS", 256);
    start.tolerance.linear = 1e-6;
    start.tolerance.angular = 1e-6;

    OUTRI_FACET f;
    // Only x and y are set for the first two vertices in the loop; their z stays at the 0 written
    // here.
    std::memset(&f, 0, sizeof f);
    f.count = 3;
    f.edges = 15;
    OUTRI_ATTRIB a;
    std::memset(&a, 0, sizeof a);
    long rss_100k = 0, rss_end = 0, failures = 0;
    for (auto _ : state) {
        if (p.start(&start) != 0) {
            state.SkipWithError("cannot start the output");
            return;
        }
        for (long i = 0; i < n; i++) {
            // Facets fill rows of 1,000 at a spacing of 1e-3: i = 2500 is column 500 of row 2, so
            // x = 0.5 and y = 0.002.
            double x = (double)(i % 1000) * 1e-3, y = (double)(i / 1000) * 1e-3;
            f.vertex[0].x = x;
            f.vertex[0].y = y;
            f.vertex[1].x = x + 1e-3;
            f.vertex[1].y = y;
            f.vertex[2].x = x;
            f.vertex[2].y = y + 1e-3;
            f.vertex[2].z = 2e-4;
            std::memset(a.layers, 0, sizeof a.layers);
            // Sets exactly one of bits 1 to 7, which still fits the byte, and moves on every 5,000
            // facets: i = 12000 gives 2u << 2 = 8.
            a.layers[0] = (unsigned char)(2u << ((i / 5000) % 7));
            a.colour = (unsigned char)(i % 7);
            if (p.send(&f, &a) != 0) failures++;
            // Taken once, inside the timed loop; with an argument of 100,000 or less it is not
            // reached and the counter stays 0.
            if (i == 100000) rss_100k = status_kb("VmRSS");
        }
        // Read before end, while the output is still open, so that it compares with the sample
        // taken during sending.
        rss_end = status_kb("VmRSS");
        p.end();
    }
    std::remove(path.c_str());
    if (failures) state.SkipWithError("facets not written");
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["facets_per_s"] = benchmark::Counter((double)(state.iterations() * n), benchmark::Counter::kIsRate);
    state.counters["rss_100k_MB"] = rss_100k / 1024.0;
    state.counters["rss_end_MB"] = rss_end / 1024.0;
    // VmHWM is the peak of the whole process since it started, not of this benchmark alone.
    state.counters["peak_rss_MB"] = status_kb("VmHWM") / 1024.0;
}

BENCHMARK(BM_FacetsThroughPlugin)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
