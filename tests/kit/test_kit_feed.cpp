/* Tests of the DXF reader's first stage: the tagger's short decimals against
 * the full number parser, and the reader fed in pieces (kit::read_dxf_feed): the drawing it
 * builds through a window must be the one read from the file held whole,
 * record for record and audit line for audit line, wherever the window and
 * the pieces of the reads cut the pairs; a failing read is no drawing; a
 * load that runs out of memory leaves nothing behind.
 */
#include "kit_internal.h"
#include "kit_tags.h"

#include <gtest/gtest.h>

#include <new>

#include "failing_new.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kit;

std::string samples()
{
    const char *shared = std::getenv("KELM_SHARED");
    return std::string(shared ? shared : KELM_SOURCE_DIR "/../shared") + "/testdata";
}

bool slurp(const std::string &path, std::vector<unsigned char> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

/* Hands out bytes in pieces of at most `piece`, failing from byte `fail_at` on. */
class MemFeed : public Feed {
public:
    MemFeed(const std::vector<unsigned char> &b, size_t piece, size_t fail_at = SIZE_MAX)
        : b_(b), piece_(piece), fail_at_(fail_at) {}
    bool read(unsigned char *dst, size_t cap, size_t *got) override
    {
        *got = 0;
        if (at_ >= fail_at_) return false;
        size_t n = std::min({cap, piece_, b_.size() - at_, fail_at_ - at_});
        if (n) std::memcpy(dst, b_.data() + at_, n);
        at_ += n;
        *got = n;
        return true;
    }
private:
    const std::vector<unsigned char> &b_;
    size_t piece_, fail_at_, at_ = 0;
};

/* Everything a caller of the kit can see of a finished drawing, as text. */
std::string walk(const Drawing &d)
{
    std::string out;
    for (uint32_t l = 0; l < d.lists.size(); ++l) {
        out += "list " + std::to_string(l) + "\n";
        for (uint32_t pos = 0; pos < d.lists[l].size(); ++pos) {
            DWGKIT_ENTITY_HEADER h;
            DWGKIT_ENTITY_DATA data;
            std::memset(&data, 0, sizeof data);
            fill_record(d, l, pos, &h, &data);
            out.append((const char *)&h, sizeof h);
            out.append((const char *)&data, sizeof data);
        }
    }
    for (const std::string &a : d.audit) out += a + "\n";
    for (const Layer &la : d.layers) out += la.name + "\n";
    for (const Block &b : d.blocks) out += b.name + "\n";
    out.append((const char *)&d.header, sizeof d.header);
    return out;
}

struct Read {
    short err;
    std::string text;
};

Read whole(const std::vector<unsigned char> &b)
{
    Drawing d;
    short err = read_dxf(b.data(), b.size(), d);
    if (err == DWGKIT_E_NONE) finish_dxf(d);
    return Read{err, err == DWGKIT_E_NONE ? walk(d) : ""};
}

Read fed(const std::vector<unsigned char> &b, size_t window, size_t piece)
{
    Drawing d;
    MemFeed f(b, piece);
    short err = read_dxf_feed(f, d, window);
    if (err == DWGKIT_E_NONE) finish_dxf(d);
    return Read{err, err == DWGKIT_E_NONE ? walk(d) : ""};
}

std::vector<unsigned char> bytes(const std::string &s) { return std::vector<unsigned char>(s.begin(), s.end()); }

/* The short path of the number parser gives the full parser's double, bit
 * for bit, and leaves to it what it does not read. */
TEST(KitTags, ShortDecimalsAsTheFullParser)
{
    std::vector<std::string> cases = {"0", "0.0", "-0.0", "-0", "1.5", "250", "-12.25", "0.1", "0.3", "2.675",
                                      "999999999999999", "99999999.9999999", "0.000000000000001", "123456789012345.",
                                      "1.", ".5", "-.5", "1e5", "1.5e-3", "12345678901234567", "0.1000000000000000055",
                                      "-", "", "1.2.3", "1,5", "0x10", "inf", "nan", "00000000000000012.5"};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        char buf[40];
        int digits = 1 + (int)(rng() % 15), point = (int)(rng() % (uint64_t)(digits + 1));
        std::string v = (rng() & 1) ? "-" : "";
        for (int k = 0; k < digits; ++k) {
            if (k == point && k > 0) v += '.';
            v += (char)('0' + rng() % 10);
        }
        std::snprintf(buf, sizeof buf, "%.17g", std::ldexp((double)(rng() >> 11), -(int)(rng() % 60)));
        cases.push_back(v);
        cases.push_back(buf);
    }
    for (const std::string &c : cases) {
        double fast = 0;
        const char *s = c.data(), *e = c.data() + c.size();
        if (!short_decimal(s, e, &fast)) continue;
        double full = 0;
        auto r = fast_float::from_chars(s, e, full);
        ASSERT_TRUE(r.ec == std::errc() && r.ptr == e) << c;
        EXPECT_EQ(std::memcmp(&fast, &full, sizeof fast), 0) << c;
    }
    double probe;
    if (!short_decimal("1.5", "1.5" + 3, &probe)) return;  /* this build reads every number the long way */
    EXPECT_EQ(probe, 1.5);
    for (const char *no : {"1.", ".5", "1e5", "12345678901234567", "", "-", "1.2.3", "0x10", "inf"}) {
        double v;
        EXPECT_FALSE(short_decimal(no, no + std::strlen(no), &v)) << no;
    }
}

/* Windows and pieces that cut every pair somewhere: a window of one byte
 * grows for every pair, a piece of one byte refills at every byte. */
const size_t CUTS[][2] = {{1, 1}, {7, 3}, {64, 64}, {4096, 1000}, {DXF_WINDOW, DXF_WINDOW}};

TEST(KitFeed, SamplesReadAlikeThroughAnyWindow)
{
    const char *files[] = {
        "dxf/ezdxf_3_us_main.dxf", "dxf/ezdxf_POLI-ALL210_12.DXF", "dxf/ezdxf_R12_with_trash_beyond_EOF.dxf",
        "dxfbin/ezdxf_bin_dxf_r12.dxf", "dxfbin/ezdxf_bin_dxf_r13.dxf",
    };
    for (const char *name : files) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> b;
        if (!slurp(samples() + "/" + name, b)) GTEST_SKIP() << "no sample drawings";
        Read w = whole(b);
        for (const auto &c : CUTS) {
            if (c[0] < 64 && b.size() > 200000) continue;  /* a byte at a time is slow on the big one */
            SCOPED_TRACE(std::to_string(c[0]) + "/" + std::to_string(c[1]));
            Read f = fed(b, c[0], c[1]);
            EXPECT_EQ(f.err, w.err);
            EXPECT_TRUE(f.text == w.text);
        }
    }
}

/* Drawings whose ends and long lines sit where a window ends: a file cut
 * inside a pair (ASCII and binary, the audit line says where), trailing
 * blank lines, a text longer than the window, a BOM, a binary file. */
TEST(KitFeed, EdgesOfTheWindow)
{
    std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    std::string line = "0\nLINE\n5\n2A\n8\n0\n10\n1.5\n20\n2\n11\n3\n21\n4\n";
    std::string lw = "0\nLWPOLYLINE\n5\n2B\n8\nL1\n90\n2\n10\n0\n20\n0\n42\n0.5\n10\n1\n20\n1\n";
    std::string tail = "0\nENDSEC\n0\nEOF\n";
    std::string bin = std::string("AutoCAD Binary DXF\r\n\x1a", 22) + std::string("\0\0SECTION\0\x02\0ENTITIES\0", 21) +
                      std::string("\0\0POINT\0\x0a\0", 10) + std::string(8, '\0') + std::string("\x14\0", 2) +
                      std::string(3, '\0');  /* a y cut short */
    struct Row { const char *what; std::string text; } rows[] = {
        {"whole", head + line + lw + tail},
        {"cut in a value", head + line + lw.substr(0, 40)},
        {"cut after a code", head + line + "0\nLINE\n10"},
        {"blank lines after EOF", head + line + tail + "\n\n  \n"},
        {"long text", head + "0\nTEXT\n8\n0\n1\n" + std::string(5000, 'x') + "\n" + line + tail},
        {"BOM", "\xEF\xBB\xBF" + head + lw + tail},
        {"binary cut short", bin},
        {"empty", ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned char> b = bytes(r.text);
        Read w = whole(b);
        for (const auto &c : CUTS) {
            SCOPED_TRACE(std::to_string(c[0]) + "/" + std::to_string(c[1]));
            Read f = fed(b, c[0], c[1]);
            EXPECT_EQ(f.err, w.err);
            EXPECT_TRUE(f.text == w.text);
        }
    }
}

TEST(KitFeed, FailedReadIsNoDrawing)
{
    std::string s = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 200; ++i) s += "0\nPOINT\n8\n0\n10\n1\n20\n2\n";
    s += "0\nENDSEC\n0\nEOF\n";
    std::vector<unsigned char> b = bytes(s);
    for (size_t at : {size_t(0), size_t(5), b.size() / 2}) {
        SCOPED_TRACE(at);
        Drawing d;
        MemFeed f(b, 64, at);
        EXPECT_EQ(read_dxf_feed(f, d, 256), DWGKIT_E_OPEN);
    }
}

/* Every allocation of a file's load failing in turn (the window, the
 * drawing, its tables): the load fails as out of memory and holds nothing
 * (the sanitizer build checks for leaks); the next load takes the first
 * slot and reads the drawing whole. */
TEST(KitFeed, EveryAllocationOfAFileLoadFailing)
{
    DWGKIT_DRAWING *table = nullptr;
    ASSERT_EQ(dwgkit_init(4, 0, 0, 0, 0, &table, "", 0), 1);
    dwgkit_install_dxf_reader();
    std::string path = std::string(KELM_TEST_DATA) + "/kit/mixed_r2000.dxf";
    ASSERT_EQ(dwgkit_load(path.c_str(), 1), 1);
    int32_t count = dwgkit_entity_count(1, table[1].model_space);
    ASSERT_GT(count, 0);
    dwgkit_unload(1);
    long k = 0;
    for (;; ++k) {
        fail_countdown = k;
        short dr = dwgkit_load(path.c_str(), 1);
        bool failed = fail_countdown < 0;
        fail_countdown = -1;
        if (dr == 0) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(dwgkit_last_error(), DWGKIT_E_MEMORY) << "allocation " << k;
            EXPECT_EQ(table[1].loaded, 0);
            continue;
        }
        /* a whole drawing: the allocation lost was one the load does without
         * (a list's shrinking to fit) */
        EXPECT_EQ(dr, 1) << "allocation " << k;
        EXPECT_EQ(dwgkit_entity_count(dr, table[dr].model_space), count) << "allocation " << k;
        dwgkit_unload(dr);
        if (!failed) break;
    }
    EXPECT_GT(k, 20);
    dwgkit_close();
}

} // namespace
