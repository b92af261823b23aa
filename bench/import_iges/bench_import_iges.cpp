/* bench_import_iges: a whole IGES import through the loaded plug-in, as the
 * host drives it (libpemrok.so opened by path; start, the layers, colours
 * and views, every element until the end, end), on the largest IGES sample
 * of ../shared/testdata, and on the next largest that delivers elements.
 * Beside it, in the same run, Open CASCADE's IGESControl_Reader on the same
 * files: ReadFile alone (the file loaded into its model) and ReadFile with
 * TransferRoots (the model turned into shapes), when it was found.
 * Counters: MB/s of the file, the element records delivered (elements,
 * members, parametric records) or the shapes made. */
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_children.h"
#include "../bench_import.h"
#include "v_elem.h"

#ifdef IMPORT_IGES_OCCT
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#endif

namespace {

/* The sample files, largest first. */
std::vector<std::string> samples_by_size(void)
{
    std::vector<std::string> files;
    std::string dir = IMPORT_IGES_SAMPLES;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            size_t dot = name.rfind('.');
            std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext == ".igs" || ext == ".iges" || ext == ".IGS" || ext == ".IGES") files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end(),
              [](const std::string &a, const std::string &b) { return bench_file_mb(a) > bench_file_mb(b); });
    return files;
}

/* The log's name in the temporary folder. */
const char *const kLog = "bench_import_iges.log";

void BM_plugin(benchmark::State &state, std::string file)
{
    BenchImporter in;
    std::string why;
    if (!in.open(IMPORT_IGES_PLUGIN, &why)) {
        state.SkipWithError(("cannot load the plug-in: " + why).c_str());
        return;
    }
    BenchStartRecord s(file, IMPORT_IGES_PLUGIN, kLog);
    long elements = 0;
    for (auto _ : state) {
        elements = bench_import_once(in.e, s, BenchCount::elements);
        if (elements < 0) {
            state.SkipWithError("the plug-in refused the file or the import failed");
            break;
        }
    }
    state.counters["MB/s"] = benchmark::Counter(bench_file_mb(file), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = (double)elements;
    state.counters["entities"] = (double)s.info.entity_count;
}

#ifdef IMPORT_IGES_OCCT
void quiet_occt(void)
{
    static bool done = false;
    if (done) return;
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    done = true;
}

void BM_occt(benchmark::State &state, std::string file, bool transfer)
{
    quiet_occt();
    int shapes = 0;
    for (auto _ : state) {
        IGESControl_Reader reader;
        if (reader.ReadFile(file.c_str()) != IFSelect_RetDone) {
            state.SkipWithError("Open CASCADE could not read the file");
            break;
        }
        if (transfer) {
            reader.TransferRoots();
            shapes = reader.NbShapes();
        }
        benchmark::ClobberMemory();
    }
    state.counters["MB/s"] = benchmark::Counter(bench_file_mb(file), benchmark::Counter::kIsIterationInvariantRate);
    if (transfer) state.counters["shapes"] = shapes;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> files = samples_by_size();
    if (files.empty()) {
        std::fprintf(stderr, "bench_import_iges: no IGES sample in %s\n", IMPORT_IGES_SAMPLES);
        return 0;
    }
    /* The largest file (trimmed surfaces, mostly), and the next largest
     * that delivers element records (in the samples, curves). */
    std::vector<std::string> chosen = {files[0]};
    {
        BenchImporter in;
        std::string why;
        if (in.open(IMPORT_IGES_PLUGIN, &why)) {
            for (size_t i = 1; i < files.size(); i++) {
                BenchStartRecord s(files[i], IMPORT_IGES_PLUGIN, kLog);
                if (bench_import_once(in.e, s, BenchCount::elements) > 0) {
                    chosen.push_back(files[i]);
                    break;
                }
            }
        }
    }
    for (const std::string &f : chosen) {
        std::string name = f.substr(f.rfind('/') + 1);
        benchmark::RegisterBenchmark(("plugin_import/" + name).c_str(), BM_plugin, f)->Unit(benchmark::kMillisecond);
#ifdef IMPORT_IGES_OCCT
        benchmark::RegisterBenchmark(("occt_ReadFile/" + name).c_str(), BM_occt, f, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("occt_ReadFile_TransferRoots/" + name).c_str(), BM_occt, f, true)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
