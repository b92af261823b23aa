/* Tests of the R2007 file structure (kit/dwg_file_r2007.cpp).
 *
 * What they hunt: a decompressor that puts literal bytes out of their
 * order, copies from before its output or writes past its bound; check
 * bytes that pass what they should not, or fail good blocks; a damaged
 * block that changes what is read although only its check bytes were
 * hit; sections, maps and objects of the sample drawings not found; and
 * damaged files (cuts, flipped bytes, absurd sizes in the file header)
 * that crash, hang or come back as success with nothing read.  The
 * drawings read agree with their DXF twins in test_dwg_read.cpp.
 */
#include "dwg_internal.h"

#include "sample_data.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "dwg_samples.h"
#include "failing_new.h"

using namespace kit;
using kit::dwg::decompress_r2007;
using kit::dwg::rs_check_r2007;

namespace {

using dwg_samples::samples;
using dwg_samples::slurp;

std::vector<unsigned char> bytes(std::initializer_list<int> l)
{
    std::vector<unsigned char> v;
    for (int b : l) v.push_back((unsigned char)b);
    return v;
}

std::vector<unsigned char> counting(size_t n, int from = 0)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(from + i);
    return v;
}

std::vector<unsigned char> cat(std::vector<unsigned char> a, const std::vector<unsigned char> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* What a drawing holds, to tell two loads apart: every entity's handle,
 * type, colour, layer, list place and packed record. */
std::string fingerprint(const Drawing &d)
{
    std::string s;
    for (const Ent &e : d.ents) {
        s += std::to_string(e.handle) + "," + std::to_string(e.type) + "," + std::to_string(e.colour) + "," +
             std::to_string(e.layer) + "," + std::to_string(e.list) + "," + std::to_string(e.pos) + ":";
        if (e.data) s.append((const char *)e.data, e.size);
        s += ";";
    }
    for (const Layer &l : d.layers) s += l.name + ";";
    for (const Block &b : d.blocks) s += b.name + ";";
    return s;
}

std::string joined(const Drawing &d)
{
    std::string s;
    for (const std::string &l : d.audit) s += l + "\n";
    return s;
}

} // namespace

/* ------------------------------------------------------------ decompression */

TEST(Dwg_r2007, DecompressesLiteralsAndCopies)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> in, out;
    };
    std::vector<unsigned char> w32 = counting(32);
    std::vector<unsigned char> w32_out = cat(cat(cat(counting(8, 24), counting(8, 16)), counting(8, 8)), counting(8, 0));
    const Case cases[] = {
        /* opcode 0: a literal run of 8, kept in its order */
        {"literal of 8", cat(bytes({0x00}), counting(8)), counting(8)},
        /* a first byte 0x2X: the run's length in the fourth byte; 5 bytes come
         * as the last, then the first four */
        {"literal of 5", cat(bytes({0x20, 0, 0, 0x05}), counting(5)), bytes({4, 0, 1, 2, 3})},
        {"literal of 3 reversed", cat(bytes({0x20, 0, 0, 0x03}), counting(3)), bytes({2, 1, 0})},
        /* 0x0F: the length goes on in the next byte (0x17 + 9 = 32): four
         * 8-byte words, the last first */
        {"literal of 32", cat(bytes({0x0F, 0x09}), w32), w32_out},
        /* a copy of 3 from one byte back (opcode 0x30, offset byte 0): it
         * overlaps what it makes */
        {"overlapping copy", cat(cat(bytes({0x00}), counting(8)), bytes({0x30, 0x00})),
         cat(counting(8), bytes({7, 7, 7}))},
        /* a copy of 4 from 8 back, then 1 literal (the low bits of its last byte) */
        {"copy then literal", cat(cat(bytes({0x00}), counting(8)), bytes({0x47, 0x01, 0xAA})),
         cat(counting(8), bytes({0, 1, 2, 3, 0xAA}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> out;
        EXPECT_TRUE(decompress_r2007(c.in.data(), c.in.size(), out, 1000));
        EXPECT_EQ(out, c.out);
    }
}

TEST(Dwg_r2007, DecompressionStaysInsideItsBuffers)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> in;
        size_t cap, kept;   /* kept: the bytes out holds after the failure */
    };
    const Case cases[] = {
        {"a copy from before the output", cat(cat(bytes({0x00}), counting(8)), bytes({0x30, 0x40})), 100, 8},
        {"a literal longer than the stream", cat(bytes({0x00}), counting(5)), 100, 0},
        {"a run beyond the bound", cat(bytes({0x00}), counting(8)), 7, 0},
        {"a copy beyond the bound", cat(cat(bytes({0x00}), counting(8)), bytes({0x30, 0x00})), 10, 8},
        {"a length in extension words cut", bytes({0x0F, 0xFF, 0xFF}), 100, 0},
        {"a zero first literal", bytes({0x20, 0, 0, 0x00, 1, 2}), 100, 0},
        {"empty", {}, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> out;
        EXPECT_FALSE(decompress_r2007(c.in.data(), c.in.size(), out, c.cap));
        EXPECT_EQ(out.size(), c.kept);
        EXPECT_LE(out.size(), c.cap);
    }
}

/* ------------------------------------------------------------ check bytes */

/* The file header's three blocks of a sample are codewords; any one byte
 * changed, data or check byte, is told. */
TEST(Dwg_r2007, CheckBytesTellEveryChangedByte)
{
    std::vector<unsigned char> file;
    if (!slurp(samples() + "/dwg/ldwg_2007_Line.dwg", file)) GTEST_SKIP() << "the sample drawings are missing";
    for (size_t block = 0; block < 3; ++block) {
        unsigned char cw[255];
        for (size_t j = 0; j < 255; ++j) cw[j] = file[0x80 + j * 3 + block];
        EXPECT_TRUE(rs_check_r2007(cw, 16)) << block;
        for (size_t j : {0u, 100u, 238u, 239u, 254u}) {
            cw[j] ^= 0x10;
            EXPECT_FALSE(rs_check_r2007(cw, 16)) << block << " byte " << j;
            cw[j] ^= 0x10;
        }
    }
}

/* ------------------------------------------------------------ samples */

TEST(Dwg_r2007, SamplesGiveTheirSectionsWithoutAudit)
{
    const char *names[] = {"ldwg_example_2007.dwg", "ldwg_2007_Line.dwg", "ldwg_2007_Leader.dwg", "ldwg_2007_Text.dwg"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> file;
        if (!slurp(samples() + "/dwg/" + name, file)) GTEST_SKIP() << "the sample drawings are missing";
        Drawing d;
        dwg::File f;
        ASSERT_EQ(dwg::read_file_r2007(file.data(), file.size(), f, d), DWGKIT_E_NONE);
        EXPECT_EQ(f.version, dwg::R2007);
        EXPECT_EQ(f.codepage, 30);   /* ANSI_1252 */
        EXPECT_GT(f.header_size, 700u);
        EXPECT_GT(f.classes_size, 1000u);
        EXPECT_GT(f.map.size(), 200u);
        EXPECT_GE(f.measurement, 0);
        for (const dwg::MapEntry &e : f.map) EXPECT_LT(e.offset, f.objects_size);
        EXPECT_EQ(joined(d), "");
    }
}

/* Wrong check bytes alone: an audit line, and the drawing read as before.
 * In ldwg_2007_Line.dwg the file header's first block has its check bytes
 * from 0x80 + 239 * 3, and the page of AcDb:Header (3 blocks at 0xF780)
 * from 0xF780 + 251 * 3. */
TEST(Dwg_r2007, WrongCheckBytesAreAnAuditLine)
{
    std::vector<unsigned char> file;
    if (!slurp(samples() + "/dwg/ldwg_2007_Line.dwg", file)) GTEST_SKIP() << "the sample drawings are missing";
    Drawing clean;
    ASSERT_EQ(read_dwg(file.data(), file.size(), clean), DWGKIT_E_NONE);
    ASSERT_EQ(joined(clean), "");
    struct Case {
        size_t at;
        const char *told;
    };
    const Case cases[] = {
        {0x80 + 239 * 3, "file header: the check bytes of 1 of its 3 blocks disagree"},
        {0xF780 + 251 * 3 + 1, "page 18 of section AcDb:Header: the check bytes of 1 of its 3 blocks disagree"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        std::vector<unsigned char> hit = file;
        hit[c.at] ^= 0x5A;
        Drawing d;
        ASSERT_EQ(read_dwg(hit.data(), hit.size(), d), DWGKIT_E_NONE);
        EXPECT_NE(joined(d).find(c.told), std::string::npos) << joined(d);
        EXPECT_EQ(d.audit.size(), 1u) << joined(d);
        EXPECT_EQ(fingerprint(d), fingerprint(clean));
    }
}

/* ------------------------------------------------------------ damage */

/* Cut anywhere, or with bytes flipped all over: a kit error, or a drawing
 * with audit lines, or (when the damage hit bytes that nothing reads) the
 * drawing as it was; never a crash (run under the sanitizers). */
TEST(Dwg_r2007, DamagedFilesFailCleanly)
{
    std::vector<unsigned char> file;
    if (!slurp(samples() + "/dwg/ldwg_2007_Line.dwg", file)) GTEST_SKIP() << "the sample drawings are missing";
    Drawing clean;
    ASSERT_EQ(read_dwg(file.data(), file.size(), clean), DWGKIT_E_NONE);
    const std::string whole = fingerprint(clean);
    auto check = [&](const std::vector<unsigned char> &img, size_t size) {
        Drawing d;
        short err = read_dwg(img.data(), size, d);
        if (err != DWGKIT_E_NONE) {
            EXPECT_TRUE(err == DWGKIT_E_NOT_DXF || err == DWGKIT_E_DWG) << err;
        } else if (d.audit.empty()) {
            EXPECT_EQ(fingerprint(d), whole) << "damage lost data without an audit line";
        }
    };
    std::vector<size_t> cuts = {0, 6, 0x80, 0x100, 0x34D, 0x47F, 0x480, 0x481};
    for (size_t k = 1; k < 24; ++k) cuts.push_back(file.size() * k / 24);
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        check(file, cut);
    }
    /* A byte flipped every 97 bytes from one start, for a few starts: each
     * load hits the file header, the maps and the data pages alike. */
    for (size_t start = 0x80; start < 0x80 + 5 * 19; start += 19) {
        SCOPED_TRACE("flipped every 97 bytes from " + std::to_string(start));
        std::vector<unsigned char> hit = file;
        for (size_t i = start; i < hit.size(); i += 97) hit[i] ^= 0xA5;
        check(hit, hit.size());
    }
    /* One byte at a time through the file header's blocks. */
    for (size_t i = 0x80; i < 0x80 + 3 * 255; i += 5) {
        SCOPED_TRACE("flipped at " + std::to_string(i));
        std::vector<unsigned char> hit = file;
        hit[i] ^= 0xFF;
        check(hit, hit.size());
    }
}

/* The file header read plain (a negative compressed length) with sizes,
 * offsets, repeat counts and page numbers out of all proportion: a kit
 * error naming what does not fit, and nothing allocated for it; a map
 * that claims more than it decompresses to is read as far as it goes. */
TEST(Dwg_r2007, AbsurdFileHeaderValuesFailCleanly)
{
    std::vector<unsigned char> file;
    if (!slurp(samples() + "/dwg/ldwg_2007_Line.dwg", file)) GTEST_SKIP() << "the sample drawings are missing";
    /* the file header as the reader sees it */
    std::vector<unsigned char> head(3 * 239);
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 239; ++j) head[i * 239 + j] = file[0x80 + j * 3 + i];
    int32_t clen;
    std::memcpy(&clen, &head[24], 4);
    std::vector<unsigned char> fh;
    ASSERT_TRUE(decompress_r2007(&head[32], (size_t)clen, fh, 0x110));
    ASSERT_EQ(fh.size(), 0x110u);
    struct Case {
        const char *what;
        int field;          /* the 64-bit value's place in the file header */
        uint64_t value;
        const char *told;
        short err;
    };
    const uint64_t huge = 0x7FFFFFFFFFFFFFF0ull;
    const Case cases[] = {
        {"page map repeat count", 3, huge, "do not fit the file", DWGKIT_E_NOT_DXF},
        {"page map repeat count 0", 3, 0, "do not fit the file", DWGKIT_E_NOT_DXF},
        {"page map offset", 7, huge, "cannot be read", DWGKIT_E_NOT_DXF},
        {"page map compressed size", 10, huge, "do not fit the file", DWGKIT_E_NOT_DXF},
        {"page map size", 11, huge, "the page map at 0x", DWGKIT_E_NONE},
        {"section map compressed size", 22, huge, "do not fit the file", DWGKIT_E_NOT_DXF},
        {"section map page", 24, 12345, "is not in the page map", DWGKIT_E_NOT_DXF},
        {"section map size", 25, huge, "the section map at 0x", DWGKIT_E_NONE},
        {"section map repeat count", 27, huge, "do not fit the file", DWGKIT_E_NOT_DXF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> plain = fh;
        std::memcpy(&plain[(size_t)c.field * 8], &c.value, 8);
        std::vector<unsigned char> hit = file;
        int32_t len = -0x110;
        std::vector<unsigned char> h = head;
        std::memcpy(&h[24], &len, 4);
        std::memcpy(&h[32], plain.data(), plain.size());
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 239; ++j) hit[0x80 + j * 3 + i] = h[i * 239 + j];
        Drawing d;
        short err = read_dwg(hit.data(), hit.size(), d);
        EXPECT_EQ(err, c.err);
        EXPECT_NE(joined(d).find(c.told), std::string::npos) << joined(d);
    }
}

/* Every allocation of the file structure's load failing in turn: the load
 * ends as out of memory (or succeeds when the allocation it lost was one it
 * could do without), never a crash or a leak (the sanitizer build checks). */
TEST(Dwg_r2007, EveryAllocationFailing)
{
    std::vector<unsigned char> file;
    if (!slurp(samples() + "/dwg/ldwg_2007_Line.dwg", file)) GTEST_SKIP() << "the sample drawings are missing";
    long k = 0;
    for (;; ++k) {
        dwg::File f;
        Drawing d;
        fail_countdown = k;
        short rc = dwg::read_file_r2007(file.data(), file.size(), f, d);
        bool failed = fail_countdown < 0;
        fail_countdown = -1;
        if (!failed) {
            EXPECT_EQ(rc, DWGKIT_E_NONE);
            break;
        }
        EXPECT_TRUE(rc == DWGKIT_E_MEMORY || rc == DWGKIT_E_NONE) << "allocation " << k << ": " << rc;
    }
    EXPECT_GT(k, 10);
}
