/* bench_iges.cpp: the IGES reader on the largest sample file, read whole:
 * both passes of the scan, every directory entry and every value of its
 * parameter data.  Open CASCADE's reader loads the same file in the same run
 * (its model of every entry and its parameters) when it was found. */
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "iges_read.h"
#include "kwchar.h"

#ifdef KELM_BENCH_OCCT
#include <IGESControl_Reader.hxx>
#include <IGESData_IGESModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#endif

// Times a full read of the largest IGES sample, chosen by size from the sample folder. Each
// iteration scans the file twice, walks the directory through the reader's shared state, fetches
// and parses the parameter data of each entry, and closes the file. Built with KELM_BENCH_OCCT, a
// second benchmark picks its file by the same function, so both report on the same input.
static std::string largest_sample(void)
{
    std::string dir = KELM_SAMPLE_DATA "/iges", best;
    // Starting below 0 lets even an empty file be chosen; of files of equal size the first one
    // listed stays.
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

static void BM_iges_read_whole(benchmark::State &state)
{
    std::string file = largest_sample();
    if (file.empty()) {
        state.SkipWithError("no sample file");
        return;
    }
    kchar path[512];
    ascii_to_unicode(path, file.c_str(), 512);
    std::vector<char> buf, text;
    std::vector<double> values;
    long long entries = 0, numbers = 0, bytes = 0;
    for (auto _ : state) {
        // The first scan gets this array to write to, so it is set anew for each iteration.
        kchar unit[256] = u"MM";
        double scale;
        // The pass with -1 comes before the pass with 1, and both must succeed before the reader's
        // state is used.
        if (iges_scan_file(path, -1, &scale, unit) != 0 || iges_scan_file(path, 1, &scale, NULL) != 0) {
            state.SkipWithError(iges_last_error());
            break;
        }
        const IGES_READER *r = iges_reader_state();
        bytes += r->file_size;
        // A directory entry takes two lines and is known by the odd number of its first. The test
        // on de + 1 demands both lines: a d_count of 7 gives entries 1, 3 and 5.
        for (int32_t de = 1; de + 1 <= r->d_count; de += 2) {
            IGES_DE e;
            if (iges_read_de(de, &e, NULL, NULL) != 0 || e.pd_lines < 1) continue;
            // A parameter line carries 64 columns of data; 3 bytes are added to the whole. Two
            // lines need 131 bytes.
            size_t size = 64 * (size_t)e.pd_lines + 3;
            // The buffers only grow and outlive the iterations, so once the largest entry has been
            // met no more memory is allocated here.
            if (buf.size() < size) {
                buf.resize(size);
                text.resize(size);
                values.resize(size + 1);
            }
            if (iges_read_pd(de, e.pd_lines, e.pd_pointer, buf.data(), size) != 0) continue;
            // The parser takes the address of this pointer and may move it, so it gets a copy of
            // the buffer's start.
            const char *c = buf.data();
            int n = iges_parse_params(&c, (int)(size - 1), values.data(), text.data(), size);
            // A result of 0 or less adds no values, but the entry still counts as read.
            if (n > 0) numbers += n;
            ++entries;
        }
        // r belongs to the open file's state, so nothing may use it after this.
        iges_close_file();
    }
    benchmark::DoNotOptimize(numbers);
    state.SetBytesProcessed(bytes);
    // The totals run over all iterations; kAvgIterations divides them, so the counters show one
    // read of the file.
    state.counters["entries"] = benchmark::Counter((double)entries, benchmark::Counter::kAvgIterations);
    state.counters["values"] = benchmark::Counter((double)numbers, benchmark::Counter::kAvgIterations);
    state.SetLabel(file.substr(file.rfind('/') + 1));
}
BENCHMARK(BM_iges_read_whole)->Unit(benchmark::kMillisecond);

#ifdef KELM_BENCH_OCCT
static void BM_occt_read_whole(benchmark::State &state)
{
    std::string file = largest_sample();
    // Takes the printers off the process-wide messenger, so that the reader's messages neither mix
    // with the results nor cost time.
    Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
    long long bytes = 0, entries = 0;
    for (auto _ : state) {
        // A new reader each time, so no model is carried over from the iteration before.
        IGESControl_Reader reader;
        if (reader.ReadFile(file.c_str()) != IFSelect_RetDone) {
            state.SkipWithError("Open CASCADE could not read the file");
            break;
        }
        entries += reader.IGESModel()->NbEntities();
        struct stat st;
        if (stat(file.c_str(), &st) == 0) bytes += st.st_size;
    }
    state.SetBytesProcessed(bytes);
    state.counters["entries"] = benchmark::Counter((double)entries, benchmark::Counter::kAvgIterations);
    state.SetLabel(file.substr(file.rfind('/') + 1));
}
BENCHMARK(BM_occt_read_whole)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
