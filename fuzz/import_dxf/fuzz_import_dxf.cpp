/* fuzz_import_dxf: runs a whole import of any bytes as the drawing, as the
 * host drives it (the host's walk of host/protocol/kdrive.h): start, every
 * layer, every element (with the dimension and symbol headers) until the
 * end or an error, end.  Inputs of odd size
 * run with symbol files on, so the block names of the input become file
 * names of a scratch symbol folder.  A crash, a hang, a leak or a sanitizer
 * report is a fault. */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kdrive.h"
#include "kwchar.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define make_dir(p) _mkdir(p)
#define process_id _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
#define make_dir(p) mkdir(p, 0700)
#define process_id getpid
#endif

namespace {

std::string scratch_dir;

/* The scratch folder goes when the process ends. */
void remove_scratch(void)
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

/* A new folder of this process alone under base, made once: the scratch
 * files of one run never meet those of another, nor a working folder. */
std::string private_dir(const std::string &base)
{
#ifdef _WIN32
    for (int serial = 0; serial < 1000; serial++) {
        std::string d = base + "/fuzz_import_dxf_" + std::to_string((int)process_id()) + "_" + std::to_string(serial);
        if (make_dir(d.c_str()) == 0) return d;
    }
    std::perror("fuzz_import_dxf: no scratch folder");
    std::abort();
#else
    std::string pattern = base + "/fuzz_import_dxf_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("fuzz_import_dxf: mkdtemp");
        std::abort();
    }
    return name.data();
#endif
}

struct Scratch {
    std::string dir, input, report, symbols, with_symbols;
    Scratch()
    {
        const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
        if (t == nullptr || !*t) t = std::getenv("TEMP");
#endif
        dir = private_dir(t && *t ? t : "/tmp");
        scratch_dir = dir;
        std::atexit(remove_scratch);
        input = dir + "/in.dxf";
        report = dir + "/report.txt";
        symbols = dir + "/sym";
        make_dir(symbols.c_str());
        /* A configuration with symbol files on beside the shipped one. */
        with_symbols = dir + "/cfg";
        make_dir(with_symbols.c_str());
        std::ifstream in(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.CFG", std::ios::binary);
        std::ostringstream cfg;
        cfg << in.rdbuf();
        std::string text = cfg.str();
        size_t at = text.find("$CREAT_SYMBOL = 0");
        if (at != std::string::npos) text.replace(at, 17, "$CREAT_SYMBOL = 1");
        std::ofstream(with_symbols + "/DWGDXF.CFG", std::ios::binary) << text;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch s;
    static K_START_PARAMS start;
    static K_FILE_INFO info;
    {
        std::ofstream out(s.input, std::ios::binary | std::ios::trunc);
        out.write((const char *)data, (std::streamsize)size);
    }
    std::string host = size % 2 ? s.with_symbols : std::string(KELM_SOURCE_DIR) + "/import/dxf";
    ascii_to_unicode(start.host_dir, host.c_str(), 255);
    ascii_to_unicode(start.message_dir, (std::string(KELM_SOURCE_DIR) + "/import/dxf").c_str(), 255);
    ascii_to_unicode(start.symbol_dir, s.symbols.c_str(), 255);
    static kchar path[256];
    ascii_to_unicode(path, s.input.c_str(), 256);
    start.file_path = path;
    start.tolerance.linear = 1e-6;
    start.tolerance.angular = 1e-6;
    ascii_to_unicode(info.report_path, s.report.c_str(), 256);
    static const KDRV_ENTRY linked = KDRV_LINKED_ENTRY;
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.palette_and_views = false;
    walk.max_element_calls = 2000000;
    KDRV_RECORDER ignore;
    kdrv_run(linked, &start, &info, walk, &ignore);
    return 0;
}
