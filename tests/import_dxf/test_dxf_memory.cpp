/* Memory that runs out while an import starts.  What these hunt: a start
 * that fails with the message of a drawing that cannot be read ("no DXF, or
 * DWG") when it was memory, a start that reports success with layers lost,
 * and symbol files left cut short in the symbol folder.
 *
 * The allocations of the start are made to fail one at a time: those of
 * the pool (the traced allocator, kplat_pool_fail_at) and those of the
 * reading kit, which allocates with new (std::nothrow): this program
 * replaces that operator so that its n-th call from a point on fails. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kplatform.h"
#include "kwchar.h"
#include "symfile.h"

namespace {

/* The n-th nothrow new from now on fails (0: none). */
unsigned long nothrow_fail_at = 0;

bool nothrow_fails(void)
{
    return nothrow_fail_at != 0 && --nothrow_fail_at == 0;
}

} // namespace

/* Through the throwing forms, so that the allocation is the one delete
 * expects (also under the sanitizers). */
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    if (nothrow_fails()) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    if (nothrow_fails()) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

std::string catalogue(int number)
{
    std::istringstream in(slurp(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.MES"));
    std::string l, key = std::to_string(number) + ", ";
    while (std::getline(in, l))
        if (l.compare(0, key.size(), key) == 0) return l.substr(key.size());
    return "?";
}

std::string narrow(const kchar *w)
{
    std::string s;
    for (; w && *w; w++) s += *w < 128 ? (char)*w : '?';
    return s;
}

/* Three layers, two named blocks of a few entities each (symbol files
 * when symbols are made) and their insertions. */
std::string drawing(void)
{
    std::string blocks, entities;
    for (int b = 0; b < 2; b++) {
        std::string name = "PART" + std::to_string(b);
        blocks += "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + name + "\n";
        for (int i = 0; i < 20; i++)
            blocks += "0\nLINE\n8\nA\n10\n" + std::to_string(i) + "\n20\n0\n30\n0\n11\n" + std::to_string(i) +
                      "\n21\n1\n31\n0\n";
        blocks += "0\nCIRCLE\n8\nB\n10\n0\n20\n0\n30\n0\n40\n2\n0\nENDBLK\n8\n0\n";
        entities += "0\nINSERT\n8\nA\n2\n" + name + "\n10\n5\n20\n5\n30\n0\n";
    }
    entities += "0\nLINE\n8\nB\n10\n0\n20\n0\n30\n0\n11\n3\n21\n4\n31\n0\n";
    return "0\nSECTION\n2\nHEADER\n9\n$LUNITS\n70\n2\n0\nENDSEC\n"
           "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n"
           "0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nLAYER\n2\nA\n70\n0\n62\n1\n6\nCONTINUOUS\n"
           "0\nLAYER\n2\nB\n70\n0\n62\n5\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
           "0\nSECTION\n2\nBLOCKS\n" +
           blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

struct Folder {
    std::string path;
    Folder()
    {
        const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
        if (t == nullptr) t = std::getenv("TEMP");
#endif
        path = std::string(t && *t ? t : "/tmp") + "/drl_memory_" + std::to_string((long)std::rand()) +
               std::to_string((long)std::time(nullptr));
        std::filesystem::create_directories(path);
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Started {
    short result = -1;
    std::string error;
    int layers = 0;
    std::string report;
};

enum class Fault { pool, nothrow_new };

/* One start (with symbols made when symbols is set) and its end, with the
 * n-th allocation of the kind from the start call on failing. */
Started start(const Folder &dir, bool symbols, Fault kind, unsigned long n)
{
    std::string cfg = slurp(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.CFG");
    for (const char *key : {"$CREAT_SYMBOL", "$CREAT_GROUP"}) {
        size_t at = cfg.find(std::string(key) + " = ");
        if (at != std::string::npos) cfg.replace(at, cfg.find('\n', at) - at, std::string(key) + " = " + (symbols ? "1" : "0"));
    }
    std::ofstream(dir.path + "/DWGDXF.CFG", std::ios::binary) << cfg;
    std::string path = dir.path + "/in.dxf", report = dir.path + "/report.txt";
    std::ofstream(path, std::ios::binary) << drawing();
    K_START_PARAMS *sp = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    ascii_to_unicode(sp->host_dir, dir.path.c_str(), 255);
    ascii_to_unicode(sp->message_dir, KELM_SOURCE_DIR "/import/dxf", 255);
    ascii_to_unicode(sp->symbol_dir, dir.path.c_str(), 255);
    kchar wpath[256];
    ascii_to_unicode(wpath, path.c_str(), 256);
    sp->file_path = wpath;
    sp->tolerance.linear = 1e-6;
    sp->tolerance.angular = 1e-6;
    ascii_to_unicode(info->report_path, report.c_str(), 256);

    Started s;
    if (kind == Fault::pool) kplat_pool_fail_at(n);
    else nothrow_fail_at = n;
    s.result = kelm_in_start_import(sp, info);
    kplat_pool_fail_at(0);
    nothrow_fail_at = 0;
    s.error = narrow(kelm_in_get_last_error());
    kchar name[256];
    short visible;
    while (s.result == 0 && kelm_in_get_layer(name, &visible) == 1) s.layers++;
    kelm_in_end_import();
    s.report = slurp(report);
    std::remove(report.c_str());
    delete sp;
    delete info;
    return s;
}

/* Every symbol file in the folder reads back to its end record. */
void expect_whole_symbol_files(const Folder &dir)
{
    for (const auto &entry : std::filesystem::directory_iterator(dir.path)) {
        std::string p = entry.path().string();
        if (p.size() < 4 || p.compare(p.size() - 4, 4, ".SYM") != 0) continue;
        SYM_HEADER h{};
        SYM_FILE s = {};
        ASSERT_EQ(sym_open(p.c_str(), &h, &s, 0), 1) << p;
        EXPECT_EQ(s.read_status, SYM_END) << p << " is cut short";
        sym_close(&s);
        sym_header_free(&h);
    }
}

void step_through(Fault kind, bool symbols)
{
    const std::string memory = catalogue(DXF_MSG_MEMORY);
    Started whole;
    {
        Folder dir;
        whole = start(dir, symbols, kind, 0);
    }
    ASSERT_EQ(whole.result, 0) << whole.error;
    ASSERT_EQ(whole.layers, 4); /* 0, A, B and PLVIEW */
    int failed = 0, in_a_row = 0, said_memory = 0;
    /* Past the last allocation of the start every run succeeds: stop after
     * a good number of those in a row. */
    for (unsigned long n = 1; n <= 20000 && in_a_row < 40; n++) {
        SCOPED_TRACE(n);
        Folder dir;
        Started s = start(dir, symbols, kind, n);
        expect_whole_symbol_files(dir);
        if (s.result == 0) {
            /* the failure met nothing the start needed, or came after it */
            EXPECT_EQ(s.layers, whole.layers) << "layers lost to memory";
            in_a_row++;
            continue;
        }
        in_a_row = 0;
        failed++;
        EXPECT_NE(s.error, catalogue(DXF_MSG_KIT));
        /* Before the catalogue is loaded there is no text to give, and the
         * parameter reader keeps what it read when memory runs out, so that
         * a section cut short reads as a key missing; the symbol writer
         * gives its own message (35) for whatever stopped it. */
        if (s.result != KIMP_FAILED || s.error == " FILE MESSAGE NOT FOUND" || s.error == catalogue(DXF_MSG_CONFIG_KEY))
            continue;
        said_memory++;
        EXPECT_EQ(s.error, memory);
        EXPECT_NE(s.report.find("ERROR  " + memory + ":"), std::string::npos) << s.report;
    }
    EXPECT_GT(said_memory, 0) << "no allocation after the configuration failed";
}

} // namespace

TEST(Memory, PoolRunningOutAtTheStartSaysSo)
{
    step_through(Fault::pool, false);
}

TEST(Memory, KitRunningOutAtTheStartSaysSo)
{
    step_through(Fault::nothrow_new, false);
}

TEST(Memory, SymbolFilesAreNeverLeftCutShort)
{
    step_through(Fault::pool, true);
    step_through(Fault::nothrow_new, true);
}
