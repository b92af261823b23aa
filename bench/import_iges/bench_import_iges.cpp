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
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "kelm_import.h"
#include "kwchar.h"
#include "v_elem.h"

#ifdef IMPORT_IGES_OCCT
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#endif

namespace {

double file_bytes(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (double)st.st_size : 0;
}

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
              [](const std::string &a, const std::string &b) { return file_bytes(a) > file_bytes(b); });
    return files;
}

/* The entry points the host calls, bound by name. */
struct Importer {
    HostPlugin plugin;
    KELM_IN_START_IMPORT_FN start = nullptr;
    KELM_IN_GET_LAYER_FN get_layer = nullptr;
    KELM_IN_SET_LAYER_INDEX_FN set_layer_index = nullptr;
    KELM_IN_GET_PALETTE_DEF_FN get_palette_def = nullptr;
    KELM_IN_GET_VIEW_FN get_view = nullptr;
    KELM_IN_GET_ELEMENT_FN get_element = nullptr;
    KELM_IN_GET_DIM_HEADER_FN get_dim_header = nullptr;
    KELM_IN_GET_SYM_HEADER_FN get_sym_header = nullptr;
    KELM_IN_END_IMPORT_FN end = nullptr;

    bool open(std::string *why)
    {
        if (!host_plugin_open(&plugin, IMPORT_IGES_PLUGIN, why)) return false;
        struct Slot {
            const char *name;
            void **target;
        } slots[] = {{"kelm_in_start_import", (void **)&start},
                     {"kelm_in_get_layer", (void **)&get_layer},
                     {"kelm_in_set_layer_index", (void **)&set_layer_index},
                     {"kelm_in_get_palette_def", (void **)&get_palette_def},
                     {"kelm_in_get_view", (void **)&get_view},
                     {"kelm_in_get_element", (void **)&get_element},
                     {"kelm_in_get_dim_header", (void **)&get_dim_header},
                     {"kelm_in_get_sym_header", (void **)&get_sym_header},
                     {"kelm_in_end_import", (void **)&end}};
        for (const Slot &s : slots) {
            *s.target = host_plugin_symbol(&plugin, s.name);
            if (*s.target == nullptr) {
                *why = std::string("no entry point ") + s.name;
                return false;
            }
        }
        return true;
    }
    ~Importer() { host_plugin_close(&plugin); }
};

/* The start record as the host fills it: the message catalogue beside the
 * plug-in, the log in the temporary folder. */
struct StartRecord {
    K_START_PARAMS start{};
    K_FILE_INFO info{};
    kchar path[1024];
    std::string log;

    explicit StartRecord(const std::string &file)
    {
        std::string plugin = IMPORT_IGES_PLUGIN;
        std::string dir = plugin.substr(0, plugin.rfind('/'));
        const char *tmp = std::getenv("TMPDIR");
        std::string tmp_dir = tmp && *tmp ? tmp : "/tmp";
        log = tmp_dir + "/bench_import_iges.log";
        ascii_to_unicode(start.host_dir, dir.c_str(), 255);
        ascii_to_unicode(start.message_dir, dir.c_str(), 255);
        ascii_to_unicode(start.symbol_dir, tmp_dir.c_str(), 255);
        ascii_to_unicode(info.report_path, log.c_str(), 256);
        ascii_to_unicode(path, file.c_str(), 1024);
        start.file_path = path;
        start.tolerance.linear = 1e-6;
        start.tolerance.angular = 1e-6;
        start.tolerance.linear_x10 = 1e-5;
        start.tolerance.knot = 1e-9;
        start.tolerance.concatenation = 1e-5;
        start.tolerance.world_extent = 1e4;
        start.tolerance.chord = 1e-4;
        start.tolerance.step_angle = 0.1;
        start.tolerance.standard_chord = 1e-4;
        start.tolerance.standard_angle = 0.1;
    }
    ~StartRecord() { std::remove(log.c_str()); }
};

/* One import; the elements delivered, -1 when the start refused the file
 * or the import failed. */
long import_once(Importer &in, StartRecord &s, K_ELEMENT *element)
{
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
    long elements = 0;
    for (;;) {
        short code = in.get_element(&attr, element);
        if (code == IMP_END_OF_FILE) break;
        if (code == IMP_ERROR) {
            elements = -1;
            break;
        }
        if (code == IMP_ELEMENT || code == IMP_MEMBER || code == IMP_PARAS) elements++;
        if (code == IMP_DIMENSION) in.get_dim_header(&dim);
        if (code == IMP_SYMBOL) in.get_sym_header(&sym);
    }
    in.end();
    return elements;
}

void BM_plugin(benchmark::State &state, std::string file)
{
    Importer in;
    std::string why;
    if (!in.open(&why)) {
        state.SkipWithError(("cannot load the plug-in: " + why).c_str());
        return;
    }
    StartRecord s(file);
    K_ELEMENT *element = new K_ELEMENT();
    long elements = 0;
    for (auto _ : state) {
        elements = import_once(in, s, element);
        if (elements < 0) {
            state.SkipWithError("the plug-in refused the file or the import failed");
            break;
        }
    }
    delete element;
    state.counters["MB/s"] = benchmark::Counter(file_bytes(file) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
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
    state.counters["MB/s"] = benchmark::Counter(file_bytes(file) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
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
        Importer in;
        std::string why;
        K_ELEMENT *element = new K_ELEMENT();
        if (in.open(&why)) {
            for (size_t i = 1; i < files.size(); i++) {
                StartRecord s(files[i]);
                if (import_once(in, s, element) > 0) {
                    chosen.push_back(files[i]);
                    break;
                }
            }
        }
        delete element;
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
