/* fuzz_export: drives the milling export (sablet) into the stand-in library
 * (trombel) with elements and aggregates made from any bytes: values that
 * are NaN, infinite, huge or raw doubles, aggregates opened inside others,
 * ended twice or never, layer sets and line styles, texts of any units,
 * unit factors from tiny to huge.  A crash, a sanitizer report or a broken
 * promise of the export is a fault:
 *  - a saved file never holds a value that is not finite ("nan", "inf");
 *  - an export freed without a successful save leaves no file behind;
 *  - every member array is freed at the end (the pool's live blocks).
 *
 * Input: byte 0 picks the unit factor; then commands, one byte each with
 * its operands behind it.  A value operand is one byte: with its high bit
 * set the next 8 bytes are the raw double, otherwise it picks one of the
 * values of `specials`.  The scratch folder is private to the process,
 * made at the first input and removed when the process ends. */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kelm_import.h"
#include "kplat_dl.h"
#include "kplatform.h"
#include "kwchar.h"
#include "sablet.h"
#include "v_elem.h"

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

void remove_scratch(void)
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_dir, ec);
}

struct Scratch {
    std::string output;
    void *library = nullptr;
    Scratch()
    {
        const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
        if (t == nullptr || !*t) t = std::getenv("TEMP");
#endif
        scratch_dir = std::string(t && *t ? t : "/tmp") + "/fuzz_export_" + std::to_string((int)process_id());
        make_dir(scratch_dir.c_str());
        std::atexit(remove_scratch);
        output = scratch_dir + "/out.geo";
        /* loaded by path here, so the plug-in's load by file name finds it */
        char reason[512];
        library = kplat_dl_open(TROMBEL_PATH, reason, sizeof reason);
        if (library == nullptr) {
            std::fprintf(stderr, "fuzz_export: cannot load %s: %s\n", TROMBEL_PATH, reason);
            std::abort();
        }
    }
};

const double specials[] = {0.0, 1.0, -1.0, 0.5, 1e-3, 1e3, 1e300, -1e300, 1e308, -1e308,
                           HUGE_VAL, -HUGE_VAL, NAN, 1e-310, 3.141592653589793, 2.0};
const double factors[] = {1.0, 0.001, 1000.0, 1e-300, 1e300, 0.0, NAN, 25.4};
const short aggregate_kinds[] = {9, 10, 11, 12, 15, 17, 18, 0};
const short element_types[] = {1, 2, 4, 5, 8, 14, 19, 20};

struct Reader {
    const uint8_t *p;
    size_t left;
    bool more(void) const { return left > 0; }
    uint8_t byte(void)
    {
        if (left == 0) return 0;
        left--;
        return *p++;
    }
    double value(void)
    {
        uint8_t b = byte();
        if ((b & 0x80) == 0) return specials[b % (sizeof specials / sizeof specials[0])];
        double d = 0.0;
        unsigned char raw[8] = {0};
        for (unsigned char &c : raw) c = byte();
        std::memcpy(&d, raw, sizeof d);
        return d;
    }
    K_POINT point(void)
    {
        K_POINT q;
        q.x = value();
        q.y = value();
        q.z = value();
        return q;
    }
    K_VECTOR vector(void)
    {
        K_VECTOR v;
        v.x = value();
        v.y = value();
        v.z = value();
        return v;
    }
};

void fill_element(Reader &r, K_ELEMENT *e, kchar *text, size_t text_units)
{
    e->type = element_types[r.byte() % (sizeof element_types / sizeof element_types[0])];
    switch (e->type) {
    case 1: e->point = r.point(); break;
    case 2:
        e->segm.start = r.point();
        e->segm.end = r.point();
        break;
    case 4:
        e->circle.centre = r.point();
        e->circle.radius = r.value();
        e->circle.normal = r.vector();
        break;
    case 5:
        e->arc.centre = r.point();
        e->arc.radius = r.value();
        e->arc.normal = r.vector();
        e->arc.start = r.point();
        e->arc.end = r.point();
        break;
    case 14: {
        std::memset(&e->text, 0, sizeof e->text);
        e->text.origin = r.point();
        e->text.normal = r.vector();
        e->text.direction = r.vector();
        e->text.height = r.value();
        e->text.width = r.value();
        e->text.first_angle = r.value();
        e->text.h_justification = (short)(r.byte() % 4);
        e->text.v_justification = (short)(r.byte() % 4);
        size_t n = r.byte();
        n = n * 2 > text_units - 1 ? text_units - 1 : n * 2; /* up to 510 units */
        for (size_t i = 0; i < n; i++) {
            /* lone surrogates too; no line breaks, so that a text never
             * passes for an element line of the saved file */
            kchar c = (kchar)r.byte();
            text[i] = c == 0 ? (kchar)0xd800 : c == '\n' || c == '\r' ? (kchar)' ' : c;
        }
        text[n] = 0;
        e->text.text = text;
        break;
    }
    default: break;
    }
}

bool file_exists(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

/* A saved file that holds a value that is not a number is a fault. */
void check_saved(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    size_t body = text.find("\nELEMENTS ");
    if (body == std::string::npos) return;
    /* texts are quoted and may hold line breaks: only the numbers of the
     * element lines count, in front of a text */
    static const char *const kinds[] = {"POINT ", "SEGMENT ", "CIRCLE ", "ARC ", "TEXT ", "PROFILE ", "GROUP ",
                                        "DIMENSION ", "MODEL ", "FAMILY ", "POLE_CURVE ", "SPLINE ", "UNKNOWN "};
    std::istringstream lines(text.substr(body + 1));
    std::string line;
    std::getline(lines, line); /* the count */
    while (std::getline(lines, line)) {
        bool element = false;
        for (const char *k : kinds) element = element || line.rfind(k, 0) == 0;
        if (!element) continue;
        size_t quote = line.find(" text \"");
        std::string numbers = quote == std::string::npos ? line : line.substr(0, quote);
        if (numbers.find("nan") != std::string::npos || numbers.find("inf") != std::string::npos) {
            std::fprintf(stderr, "fuzz_export: a value that is not finite was saved: %s\n", line.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Scratch s;
    static K_ELEMENT element;
    static kchar text[511];
    Reader r = {data, size};
    size_t blocks = kplat_pool_live_blocks();
    std::remove(s.output.c_str());

    std::vector<kchar> path(s.output.size() + 1, 0);
    for (size_t i = 0; i < s.output.size(); i++) path[i] = (kchar)(unsigned char)s.output[i];
    K_START_PARAMS start;
    K_FILE_INFO info;
    std::memset(&start, 0, sizeof start);
    std::memset(&info, 0, sizeof info);
    start.file_path = path.data();
    start.tolerance.linear = 1e-6;
    start.tolerance.angular = 1e-6;
    info.unit_factor = factors[r.byte() % (sizeof factors / sizeof factors[0])];

    bool saved = false, given_up = false;
    if (kelm_ex_start_export(&start, &info) == KEX_OK) {
        K_ELEMENT_ATTRIB attr;
        std::memset(&attr, 0, sizeof attr);
        attr.marks2 = 1;
        for (int steps = 0; r.more() && steps < 10000; steps++) {
            switch (r.byte() % 8) {
            case 0:
            case 1:
                fill_element(r, &element, text, sizeof text / sizeof text[0]);
                kelm_ex_send_element(&attr, &element);
                break;
            case 2:
                kelm_ex_start_aggregate(aggregate_kinds[r.byte() % (sizeof aggregate_kinds / sizeof aggregate_kinds[0])]);
                break;
            case 3:
            case 4:
                fill_element(r, &element, text, sizeof text / sizeof text[0]);
                kelm_ex_send_aggregate(&attr, &element);
                break;
            case 5: kelm_ex_end_aggregate(); break;
            case 6: {
                /* a layer set and a line style */
                std::memset(attr.layers, 0, sizeof attr.layers);
                int n = r.byte() % 8;
                for (int i = 0; i < n; i++) kimp_set_layer_bit(&attr, r.byte());
                attr.line_style = r.byte();
                break;
            }
            case 7:
                /* an end in the middle, after which calls meet a closed
                 * export; or a host that gives up and frees without one */
                if (r.byte() % 2 == 0) given_up = true;
                else if (kelm_ex_end_export() == KEX_OK) saved = true;
                break;
            }
            if (given_up) break;
        }
        if (!saved && !given_up && kelm_ex_end_export() == KEX_OK) saved = true;
    }
    kelm_ex_free_export();

    if (saved) {
        check_saved(s.output);
    } else if (file_exists(s.output)) {
        std::fprintf(stderr, "fuzz_export: an export that was not saved left its file\n");
        std::abort();
    }
    if (kplat_pool_live_blocks() != blocks) {
        std::fprintf(stderr, "fuzz_export: member arrays left behind\n");
        std::abort();
    }
    return 0;
}
