/* bench_iges_import.cpp: the IGES importer on the largest sample file,
 * through the loaded plug-in and its entry points: start (both reader
 * passes and the pre-scan), layers, palette, views, every element and
 * parametric record to the end of file, end.  Open CASCADE reads the same
 * file in the same run, once with ReadFile alone and once with ReadFile
 * and TransferRoots (its model turned into shapes), when it was found. */
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kelm_import.h"
#include "kelm_paras.h"
#include "kplat_dl.h"
#include "kwchar.h"
#include "v_elem.h"

#ifdef KELM_BENCH_OCCT
#include <IGESControl_Reader.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#endif

// Times a whole IGES import through the plug-in's entry points, on the largest sample file. Plugin
// loads the library and binds the functions once; each iteration then runs start, layers, palette,
// views, elements and end in that order. Built with KELM_BENCH_OCCT, occt_run reads the file
// chosen by the same function with Open CASCADE, with or without turning it into shapes. All the
// benchmarks report bytes by the file's size, so their rates can be compared.
static std::string largest_sample(void)
{
    std::string dir = KELM_SOURCE_DIR "/../shared/testdata/iges", best;
    long long size = -1;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string p = dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size > size && p.find(".ig") != std::string::npos) {
                size = st.st_size;
                best = p;
            }
        }
        closedir(d);
    }
    return best;
}

// A file that cannot be examined gives 0, which adds nothing to the byte total.
static long long file_size(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

// Apart from lib, the members have no value until open has bound them, so no entry point may be
// called unless open returned true.
struct Plugin {
    void *lib = nullptr;
    KELM_IN_START_IMPORT_FN start;
    KELM_IN_GET_LAYER_FN get_layer;
    KELM_IN_SET_LAYER_INDEX_FN set_layer_index;
    KELM_IN_GET_PALETTE_DEF_FN get_palette_def;
    KELM_IN_GET_VIEW_FN get_view;
    KELM_IN_GET_ELEMENT_FN get_element;
    KELM_IN_GET_DIM_HEADER_FN get_dim_header;
    KELM_IN_GET_PARAS_FUN_FN get_paras_fun;
    KELM_IN_GET_WORK_ON_FN get_work_on;
    KELM_IN_END_IMPORT_FN end;
    bool open(char *why, size_t size)
    {
        lib = kplat_dl_open(PEMROK_PATH, why, size);
        if (!lib) return false;
        start = (KELM_IN_START_IMPORT_FN)kplat_dl_symbol(lib, "kelm_in_start_import");
        get_layer = (KELM_IN_GET_LAYER_FN)kplat_dl_symbol(lib, "kelm_in_get_layer");
        set_layer_index = (KELM_IN_SET_LAYER_INDEX_FN)kplat_dl_symbol(lib, "kelm_in_set_layer_index");
        get_palette_def = (KELM_IN_GET_PALETTE_DEF_FN)kplat_dl_symbol(lib, "kelm_in_get_palette_def");
        get_view = (KELM_IN_GET_VIEW_FN)kplat_dl_symbol(lib, "kelm_in_get_view");
        get_element = (KELM_IN_GET_ELEMENT_FN)kplat_dl_symbol(lib, "kelm_in_get_element");
        get_dim_header = (KELM_IN_GET_DIM_HEADER_FN)kplat_dl_symbol(lib, "kelm_in_get_dim_header");
        get_paras_fun = (KELM_IN_GET_PARAS_FUN_FN)kplat_dl_symbol(lib, "kelm_in_get_paras_fun");
        get_work_on = (KELM_IN_GET_WORK_ON_FN)kplat_dl_symbol(lib, "kelm_in_get_work_on");
        end = (KELM_IN_END_IMPORT_FN)kplat_dl_symbol(lib, "kelm_in_end_import");
        // One missing entry point is enough to fail, so the import loop can call them all without
        // testing each.
        return start && get_layer && set_layer_index && get_palette_def && get_view && get_element &&
               get_dim_header && get_paras_fun && get_work_on && end;
    }
};

static void BM_pemrok_import(benchmark::State &state)
{
    std::string file = largest_sample();
    if (file.empty()) {
        state.SkipWithError("no sample file");
        return;
    }
    Plugin p;
    char why[256] = "";
    if (!p.open(why, sizeof why)) {
        state.SkipWithError(why);
        return;
    }
    std::string dir = PEMROK_PATH;
    // Cuts the library's name off its path; the folder left over serves as both host and message
    // folder in the start record.
    dir = dir.substr(0, dir.rfind('/'));
    // The three records are made once and reused by all iterations. They are freed after the loop,
    // which a break also reaches.
    K_START_PARAMS *sp = new K_START_PARAMS();
    K_FILE_INFO *fi = new K_FILE_INFO();
    kchar wide[1024];
    ascii_to_unicode(wide, file.c_str(), 1024);
    K_ELEMENT *el = new K_ELEMENT();
    long long bytes = 0, records = 0;
    for (auto _ : state) {
        // Cleared for each import, so nothing that an earlier start left in the records reaches
        // the next one.
        memset(sp, 0, sizeof *sp);
        memset(fi, 0, sizeof *fi);
        ascii_to_unicode(sp->host_dir, dir.c_str(), 255);
        ascii_to_unicode(sp->message_dir, dir.c_str(), 255);
        // Only the pointer is stored, so wide is declared outside the loop and must outlive the
        // import.
        sp->file_path = wide;
        sp->tolerance.linear = 1e-6;
        sp->tolerance.angular = 1e-6;
        sp->tolerance.knot = 1e-9;
        ascii_to_unicode(fi->report_path, "bench_iges_import.log", 256);
        // A refused start is still followed by end, so each start is paired with one end whatever
        // it returned.
        if (p.start(sp, fi) != 0) {
            p.end();
            state.SkipWithError("the plug-in refused the file");
            break;
        }
        // set_layer_index names no layer, so it must follow each get_layer directly, before the
        // next layer is fetched. The layers get 1, 2, 3 and so on; a result other than 0 ends the
        // list.
        kchar name[256];
        short visible, index = 1, number;
        char r, g, b;
        K_CAMERA cam;
        while (p.get_layer(name, &visible) == 0) p.set_layer_index(index++);
        // The body is empty because the palette is fetched only for the time it takes; the views
        // below are drained in the same way.
        while (p.get_palette_def(&number, &r, &g, &b) == 0) {
        }
        while (p.get_view(&cam, name) == 0) {
        }
        K_ELEMENT_ATTRIB at;
        unsigned char header[2048];
        for (;;) {
            // Either of the two closing codes ends the loop, and neither is counted as a record.
            const short c = p.get_element(&at, el);
            if (c == IMP_END_OF_FILE || c == IMP_ERROR) break;
            // The header belongs to the dimension just delivered, so it is fetched before the next
            // get_element. Its content is not looked at.
            if (c == IMP_DIMENSION) p.get_dim_header(header);
            // A parametric record takes two more calls, made here in the order function, then
            // work-on; they belong to the import's time though their results are dropped.
            if (c == IMP_PARAS) {
                p.get_paras_fun();
                p.get_work_on();
            }
            // Counts every delivery except the closing one, IMP_NOTHING included, so the figure
            // can be higher than a BenchCounter total for the same file.
            ++records;
        }
        p.end();
        bytes += file_size(file);
    }
    delete el;
    delete fi;
    delete sp;
    // The library may go only now: its last function, end, has run in every iteration, and no
    // pointer in p may be called afterwards.
    kplat_dl_close(p.lib);
    state.SetBytesProcessed(bytes);
    state.counters["records"] = benchmark::Counter((double)records, benchmark::Counter::kAvgIterations);
    state.SetLabel(file.substr(file.rfind('/') + 1));
}
BENCHMARK(BM_pemrok_import)->Unit(benchmark::kMillisecond);

#ifdef KELM_BENCH_OCCT
// Shared body of the two Open CASCADE benchmarks. As they differ only in transfer, the gap between
// their times is the cost of TransferRoots.
static void occt_run(benchmark::State &state, bool transfer)
{
    std::string file = largest_sample();
    // This changes the process-wide messenger, so it also holds for benchmarks that run later.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    long long bytes = 0;
    for (auto _ : state) {
        // Built inside the loop, so each iteration pays for its own model and none is reused.
        IGESControl_Reader reader;
        if (reader.ReadFile(file.c_str()) != IFSelect_RetDone) {
            state.SkipWithError("Open CASCADE could not read the file");
            break;
        }
        if (transfer) reader.TransferRoots();
        bytes += file_size(file);
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(file.substr(file.rfind('/') + 1));
}

static void BM_occt_read(benchmark::State &state)
{
    occt_run(state, false);
}
BENCHMARK(BM_occt_read)->Unit(benchmark::kMillisecond);

static void BM_occt_read_transfer(benchmark::State &state)
{
    occt_run(state, true);
}
BENCHMARK(BM_occt_read_transfer)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
