/* Tests of the R2004-R2018 file structure (kit/dwg_file_r2004.cpp) and of
 * the header variables and classes (kit/dwg_header.cpp).
 *
 * What they hunt: a decompressor opcode decoded with the wrong length or
 * offset (the output then goes wrong from there on), a copy reaching before
 * the output or past its end, a checksum or CRC computed differently from
 * the files' writers (every sample would then get audit lines), a header
 * variable read in the wrong order or form for a release (every later value
 * goes wrong: the extents, units and handles no longer match the twin), and
 * damaged images (cut, flipped, absurd sizes) that crash, read outside the
 * buffer or come back as success.  Expected values: hand-made streams,
 * a small image built here, and the DXF twins of the sample drawings.
 */
#include "dwg_internal.h"
#include "dwg_samples.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "failing_new.h"

using namespace kit::dwg;
using Bytes = std::vector<unsigned char>;

namespace {

using dwg_samples::samples;
using dwg_samples::slurp;

/* ------------------------------------------------------------ decompression */

struct Stream {
    const char *what;
    Bytes in;
    std::string out;     /* expected output */
    bool ok;
    size_t room = 64;    /* size of the output buffer */
};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const Bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

Bytes str(const char *s) { return Bytes(s, s + std::strlen(s)); }

TEST(DwgDecompress, OpcodeFamilies)
{
    /* 0x40..0xFF: length (op >> 4) - 1, offset (next << 2) | bits 2-3, the
     * copy starting offset + 1 back; 0x21..0x3F: length op - 0x1E, two
     * offset bytes whose low bits count the literals after the copy. */
    std::string period3;     /* "bcd" over and over, 38 bytes: not a whole number of periods */
    while (period3.size() < 38) period3 += "bcd";
    period3.resize(38);
    const Stream rows[] = {
        {"literal run of 4", cat({{0x01}, str("abcd"), {0x11}}), "abcd", true},
        {"literal run of 18", cat({{0x0F}, str("abcdefghijklmnopqr"), {0x11}}), "abcdefghijklmnopqr", true},
        {"extended literal run: 0x0F + 1 + 3", cat({{0x00, 0x01}, str("abcdefghijklmnopqrs"), {0x11}}),
         "abcdefghijklmnopqrs", true},
        {"0x40: 3 bytes from 1 back, overlapping its own output", cat({{0x01}, str("abcd"), {0x40, 0x00, 0x11}}),
         "abcdddd", true},
        {"0x41: 3 bytes from 5 back, then 1 literal", cat({{0x02}, str("abcde"), {0x41, 0x01}, str("X"), {0x11}}),
         "abcdeabcX", true},
        {"0xF0: 14 bytes from 2 back", cat({{0x01}, str("abcd"), {0xF4, 0x00, 0x11}}), "abcdcdcdcdcdcdcdcd", true},
        {"0x22: 4 bytes from 4 back, then a literal run",
         cat({{0x01}, str("abcd"), {0x22, 3 << 2, 0x00, 0x01}, str("wxyz"), {0x11}}), "abcdabcdwxyz", true},
        {"0x21 with 3 literals after it", cat({{0x01}, str("abcd"), {0x21, (1 << 2) | 3, 0x00}, str("XYZ"), {0x11}}),
         "abcdcdcXYZ", true},
        {"0x20: long length 5 + 0x21", cat({{0x01}, str("abcd"), {0x20, 0x05, 0x00, 0x00, 0x11}}),
         "abcd" + std::string(38, 'd'), true},
        {"0x20: long length with a zero byte: 0xFF + 1 + 0x21", cat({{0x01}, str("abcd"), {0x20, 0x00, 0x01, 0x00, 0x00, 0x11}}),
         "abcd" + std::string(0xFF + 1 + 0x21, 'd'), true, 400},
        {"0x20: 38 bytes from 3 back, a pattern repeated past its own length",
         cat({{0x01}, str("abcd"), {0x20, 0x05, 2 << 2, 0x00, 0x11}}), "abcd" + period3, true},
        /* damage */
        {"copy from before the start", cat({{0x01}, str("abcd"), {0x40, 0x04, 0x11}}), "abcd", false},
        {"copy as the first opcode", Bytes{0x40, 0x00, 0x11}, "", false},
        {"copy past the end of the output", cat({{0x01}, str("abcd"), {0xF0, 0x00, 0x11}}), "abcd", false, 8},
        {"literal run past the end of the output", cat({{0x0F}, str("abcdefghijklmnopqr"), {0x11}}), "", false, 8},
        {"literal run past the end of the input", cat({{0x0F}, str("abc")}), "", false},
        {"cut inside the offset bytes", cat({{0x01}, str("abcd"), {0x22, 0x0C}}), "abcd", false},
        {"cut before the end opcode", cat({{0x01}, str("abcd"), {0x40, 0x00}}), "abcdddd", false},
        {"extended length that never closes", cat({{0x01}, str("abcd"), {0x20, 0x00, 0x00}}), "abcd", false},
        {"literal run after a literal run", cat({{0x01}, str("abcd"), {0x01}, str("efgh"), {0x11}}), "abcd", false},
        {"empty stream", Bytes{}, "", false},
    };
    for (const Stream &r : rows) {
        Bytes out(r.room, 0xEE);
        Bytes guard = out;
        size_t written = 12345;
        bool ok = decompress_r2004(r.in.data(), r.in.size(), out.data(), r.room, written);
        EXPECT_EQ(ok, r.ok) << r.what;
        ASSERT_LE(written, r.room) << r.what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + (long)written), r.out) << r.what;
    }
}

/* Offsets above 0x3FFF: a 0x4001-byte literal run, then copies from 0x4000
 * and more bytes back (0x12..0x1F and 0x10). */
TEST(DwgDecompress, FarOffsets)
{
    size_t n = 0x4001;
    Bytes lit(n);
    for (size_t i = 0; i < n; ++i) lit[i] = (unsigned char)(i * 7 + i / 251);
    /* 0x0F + 64 * 0xFF + 47 + 3 = 0x4001 */
    Bytes in = {0x00};
    in.insert(in.end(), 64, 0x00);
    in.push_back(47);
    in.insert(in.end(), lit.begin(), lit.end());
    Bytes tail = {0x12, 0x00, 0x00,          /* 4 bytes from 0x4000 back */
                  0x10, 0x02, 0x04, 0x00,    /* 2 + 9 bytes from 0x4000 + 1 + 1 back */
                  0x11};
    in.insert(in.end(), tail.begin(), tail.end());
    Bytes want = lit;
    for (size_t i = 0; i < 4; ++i) want.push_back(want[want.size() - 0x4000]);
    for (size_t i = 0; i < 11; ++i) want.push_back(want[want.size() - 0x4001]);
    Bytes out(want.size() + 16);
    size_t written = 0;
    ASSERT_TRUE(decompress_r2004(in.data(), in.size(), out.data(), out.size(), written));
    out.resize(written);
    EXPECT_EQ(out, want);
}

TEST(DwgDecompress, PageChecksum)
{
    /* The two 16-bit sums modulo 0xFFF1, carried on from the seed. */
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(page_checksum(0, abc, 3), (uint32_t)(((97u + 195u + 294u) << 16) | 294u));
    EXPECT_EQ(page_checksum(0x00020001, abc, 1), (uint32_t)((2u + 98u) << 16 | 98u));
    /* A long run reduces its sums as it goes: the result is the modular one. */
    Bytes ff(100000, 0xFF);
    uint64_t s1 = 0, s2 = 0;
    for (unsigned char c : ff) {
        s1 = (s1 + c) % 0xFFF1;
        s2 = (s2 + s1) % 0xFFF1;
    }
    EXPECT_EQ(page_checksum(0, ff.data(), ff.size()), (uint32_t)((s2 << 16) | s1));
}

/* ------------------------------------------------------------ a small image */

void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = (unsigned char)(v >> (8 * i));
}
void add32(Bytes &b, uint32_t v)
{
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}
void add64(Bytes &b, uint64_t v)
{
    add32(b, (uint32_t)v);
    add32(b, (uint32_t)(v >> 32));
}

uint32_t crc32(const unsigned char *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

/* The data as one literal run (the stream's simplest form). */
Bytes compress(Bytes data)
{
    while (data.size() < 4) data.push_back(0);
    Bytes out;
    size_t n = data.size();
    if (n <= 18) {
        out.push_back((unsigned char)(n - 3));
    } else {
        out.push_back(0);
        size_t rest = n - 18;
        while (rest > 255) {
            out.push_back(0);
            rest -= 255;
        }
        out.push_back((unsigned char)rest);
    }
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x11);
    return out;
}

struct SectionDef {
    std::string name;
    Bytes data;
    uint64_t size_override = 0;     /* the section map's size, when not the data's */
    uint32_t page_count_override = 0;
    uint32_t encrypted = 0;
    uint64_t start = 0;             /* the section map's start offset of its page */
};

struct Damage {
    uint32_t first_page_size = 0;   /* the page map's size of the first page, when set */
    uint32_t page_map_type = 0x41630E3B;
    bool bad_data_sum = false;
};

const unsigned char header_sentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                           0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const unsigned char classes_sentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

/* The framing of the header and classes sections: sentinel, size, data,
 * CRC of the size and the data, closing sentinel. */
Bytes framed(const unsigned char *sentinel, const Bytes &data)
{
    Bytes r(sentinel, sentinel + 16);
    add32(r, (uint32_t)data.size());
    r.insert(r.end(), data.begin(), data.end());
    uint16_t crc = crc16(0xC0C1, r.data() + 16, 4 + data.size());
    r.push_back((unsigned char)crc);
    r.push_back((unsigned char)(crc >> 8));
    r.insert(r.end(), 16, 0x55);
    return r;
}

/* An object map of one page: handle 1 at offset 0, then the closing page. */
Bytes object_map()
{
    Bytes page = {0x00, 0x04, 0x01, 0x00};
    uint16_t crc = crc16(0xC0C1, page.data(), page.size());
    page.push_back((unsigned char)(crc >> 8));
    page.push_back((unsigned char)crc);
    Bytes end = {0x00, 0x02};
    crc = crc16(0xC0C1, end.data(), end.size());
    end.push_back((unsigned char)(crc >> 8));
    end.push_back((unsigned char)crc);
    page.insert(page.end(), end.begin(), end.end());
    return page;
}

std::vector<SectionDef> usual_sections()
{
    return {
        {"AcDb:Header", framed(header_sentinel, str("header variables"))},
        {"AcDb:Classes", framed(classes_sentinel, str("classes"))},
        {"AcDb:Handles", object_map()},
        {"AcDb:AcDbObjects", str("the objects of the drawing")},
    };
}

Bytes system_page(uint32_t type, const Bytes &body)
{
    Bytes c = compress(body);
    Bytes h;
    add32(h, type);
    add32(h, (uint32_t)body.size());
    add32(h, (uint32_t)c.size());
    add32(h, 2);
    add32(h, 0);
    put32(h, 16, page_checksum(page_checksum(0, h.data(), 20), c.data(), c.size()));
    h.insert(h.end(), c.begin(), c.end());
    return h;
}

/* An R2004 image: the file header, one data page per section from 0x100,
 * then the section map and the page map. */
Bytes build(const std::vector<SectionDef> &secs, const Damage &dmg = Damage())
{
    Bytes f(0x100, 0);
    std::memcpy(f.data(), "AC1018", 6);
    f[0x0B] = 104;
    f[0x13] = 30;
    std::vector<std::pair<int32_t, uint32_t>> pages;   /* number, size */
    Bytes smap;
    add32(smap, (uint32_t)secs.size());
    add32(smap, 2);
    add32(smap, 0x7400);
    add32(smap, 0);
    add32(smap, (uint32_t)secs.size());
    int32_t number = 1;
    for (size_t k = 0; k < secs.size(); ++k) {
        const SectionDef &s = secs[k];
        size_t at = f.size();
        Bytes c = compress(s.data);
        Bytes h;
        add32(h, 0x4163043B);
        add32(h, (uint32_t)(k + 1));
        add32(h, (uint32_t)c.size());
        add32(h, (uint32_t)(c.size() + 32));
        add64(h, 0);
        add32(h, 0);
        add32(h, 0);
        /* The header's checksum is taken with the data checksum in place
         * and its own field 0, seeded with the data checksum. */
        uint32_t data_sum = page_checksum(0, c.data(), c.size());
        put32(h, 28, data_sum);
        put32(h, 24, page_checksum(data_sum, h.data(), 32));
        if (dmg.bad_data_sum) put32(h, 28, data_sum ^ 1);
        uint32_t mask = 0x4164536Bu ^ (uint32_t)at;
        for (size_t i = 0; i < 32; i += 4) {
            uint32_t v = (uint32_t)h[i] | (uint32_t)h[i + 1] << 8 | (uint32_t)h[i + 2] << 16 | (uint32_t)h[i + 3] << 24;
            put32(h, i, v ^ mask);
        }
        f.insert(f.end(), h.begin(), h.end());
        f.insert(f.end(), c.begin(), c.end());
        pages.push_back({number, (uint32_t)(f.size() - at)});
        add64(smap, s.size_override ? s.size_override : s.data.size());
        add32(smap, s.page_count_override ? s.page_count_override : 1);
        add32(smap, 0x7400);
        add32(smap, 0);
        add32(smap, 2);
        add32(smap, (uint32_t)(k + 1));
        add32(smap, s.encrypted);
        Bytes name(64, 0);
        std::memcpy(name.data(), s.name.data(), s.name.size());
        smap.insert(smap.end(), name.begin(), name.end());
        add32(smap, (uint32_t)number);
        add32(smap, (uint32_t)c.size());
        add64(smap, s.start);
        ++number;
    }
    int32_t smap_id = number++;
    Bytes sp = system_page(0x4163003B, smap);
    pages.push_back({smap_id, (uint32_t)sp.size()});
    f.insert(f.end(), sp.begin(), sp.end());
    int32_t pmap_id = number++;
    size_t pmap_at = f.size();
    /* The page map lists itself: its size is known once its body is, and
     * the body's size does not depend on the value. */
    Bytes body;
    for (auto &p : pages) {
        add32(body, (uint32_t)p.first);
        add32(body, p.second);
    }
    add32(body, (uint32_t)pmap_id);
    add32(body, 0);
    put32(body, body.size() - 4, (uint32_t)system_page(dmg.page_map_type, body).size());
    if (dmg.first_page_size) put32(body, 4, dmg.first_page_size);
    Bytes pm = system_page(dmg.page_map_type, body);
    f.insert(f.end(), pm.begin(), pm.end());

    Bytes e(0x6C, 0);
    std::memcpy(e.data(), "AcFssFcAJMB", 11);
    put32(e, 0x54, (uint32_t)(pmap_at - 0x100));
    put32(e, 0x5C, (uint32_t)smap_id);
    put32(e, 0x68, crc32(e.data(), e.size()));
    uint32_t seed = 1;
    for (size_t i = 0; i < e.size(); ++i) {
        seed = seed * 0x343FD + 0x269EC3;
        f[0x80 + i] = (unsigned char)(e[i] ^ (seed >> 16));
    }
    return f;
}

bool has_line(const kit::Drawing &d, const char *part)
{
    for (const std::string &l : d.audit)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string lines(const kit::Drawing &d)
{
    std::string r;
    for (const std::string &l : d.audit) r += "  " + l + "\n";
    return r;
}

TEST(DwgR2004Image, SectionsGathered)
{
    Bytes img = build(usual_sections());
    File f;
    kit::Drawing d;
    ASSERT_EQ(read_file_r2004(img.data(), img.size(), f, d), DWGKIT_E_NONE) << lines(d);
    EXPECT_TRUE(d.audit.empty()) << lines(d);
    EXPECT_EQ(f.version, R2004);
    EXPECT_EQ(f.maint_version, 104);
    EXPECT_EQ(f.codepage, 30);
    EXPECT_EQ(std::string((const char *)f.header, f.header_size), "header variables");
    EXPECT_EQ(std::string((const char *)f.classes, f.classes_size), "classes");
    EXPECT_EQ(std::string((const char *)f.objects, f.objects_size), "the objects of the drawing");
    ASSERT_EQ(f.map.size(), 1u);
    EXPECT_EQ(f.map[0].handle, 1u);
    EXPECT_EQ(f.map[0].offset, 0u);
    EXPECT_EQ(f.measurement, -1);
}

TEST(DwgR2004Image, Damage)
{
    struct Row {
        const char *what;
        std::vector<SectionDef> secs;
        Damage dmg;
        short rc;
        const char *line;    /* a part of the audit line it must give */
    };
    auto with = [](void (*change)(std::vector<SectionDef> &)) {
        std::vector<SectionDef> s = usual_sections();
        change(s);
        return s;
    };
    Damage far;
    far.first_page_size = 0x7FFFFFF0;
    Damage wrong_type;
    wrong_type.page_map_type = 0x12345678;
    Damage bad_sum;
    bad_sum.bad_data_sum = true;
    const Row rows[] = {
        {"a page map size that puts the pages past the end", usual_sections(), far, DWGKIT_E_NOT_DXF,
         "beyond the end of the file"},
        {"a page map of the wrong type", usual_sections(), wrong_type, DWGKIT_E_NOT_DXF, "page type"},
        {"a data checksum that does not match", usual_sections(), bad_sum, DWGKIT_E_NONE, "data checksum"},
        {"a section size absurdly high", with([](std::vector<SectionDef> &s) { s[3].size_override = 1ull << 60; }),
         Damage(), DWGKIT_E_NONE, "more than its 1 pages hold"},
        {"a page starting far into a huge section",
         with([](std::vector<SectionDef> &s) { s[3].size_override = 1ull << 40; s[3].page_count_override = 1; s[3].start = 1ull << 39; }),
         Damage(), DWGKIT_E_NOT_DXF, "beyond its place"},
        {"a page starting past its place in the section",
         with([](std::vector<SectionDef> &s) { s[3].size_override = 0x7000; s[3].start = 0x1000; }), Damage(),
         DWGKIT_E_NOT_DXF, "beyond its place"},
        {"a page count beyond the section map", with([](std::vector<SectionDef> &s) { s[0].page_count_override = 0x10000000; }),
         Damage(), DWGKIT_E_NOT_DXF, "more than the section map holds"},
        {"an encrypted objects section", with([](std::vector<SectionDef> &s) { s[3].encrypted = 1; }), Damage(),
         DWGKIT_E_NOT_DXF, "is encrypted"},
        {"a header CRC that does not match", with([](std::vector<SectionDef> &s) { s[0].data[16 + 4 + 16] ^= 1; }),
         Damage(), DWGKIT_E_NONE, "AcDb:Header: CRC"},
        {"classes without their sentinel", with([](std::vector<SectionDef> &s) { s[1].data[3] ^= 1; }), Damage(),
         DWGKIT_E_NONE, "AcDb:Classes does not begin with its sentinel"},
        {"a header size beyond its section", with([](std::vector<SectionDef> &s) { s[0].data[18] = 1; }), Damage(),
         DWGKIT_E_NONE, "are there"},
        {"no classes section", with([](std::vector<SectionDef> &s) { s[1].name = "AcDb:Other"; }), Damage(), DWGKIT_E_NONE,
         "AcDb:Classes is not in the section map"},
        {"no handles section", with([](std::vector<SectionDef> &s) { s[2].name = "AcDb:Other"; }), Damage(),
         DWGKIT_E_NOT_DXF, "AcDb:Handles is not in the section map"},
        {"no header section", with([](std::vector<SectionDef> &s) { s[0].name = "AcDb:Other"; }), Damage(),
         DWGKIT_E_NOT_DXF, "AcDb:Header is not in the section map"},
    };
    for (const Row &r : rows) {
        Bytes img = build(r.secs, r.dmg);
        File f;
        kit::Drawing d;
        EXPECT_EQ(read_file_r2004(img.data(), img.size(), f, d), r.rc) << r.what << "\n" << lines(d);
        EXPECT_TRUE(has_line(d, r.line)) << r.what << "\n" << lines(d);
    }
}

/* Every byte of the encrypted file header is covered by its id or CRC. */
TEST(DwgR2004Image, FlippedFileHeader)
{
    Bytes img = build(usual_sections());
    for (size_t i = 0x80; i < 0x80 + 0x6C; ++i) {
        Bytes bad = img;
        bad[i] ^= 0x5A;
        File f;
        kit::Drawing d;
        short rc = read_file_r2004(bad.data(), bad.size(), f, d);
        EXPECT_TRUE(rc != DWGKIT_E_NONE || !d.audit.empty()) << "byte " << i;
    }
}

/* Every allocation of the file structure's load failing in turn: the load
 * ends as out of memory (or succeeds when the allocation it lost was one it
 * could do without), never a crash or a leak (the sanitizer build checks). */
TEST(DwgR2004Image, EveryAllocationFailing)
{
    std::vector<Bytes> images;
    images.push_back(build(usual_sections()));
    Bytes sample;
    if (slurp(samples() + "/dwg/ldwg_2018_Line.dwg", sample)) images.push_back(sample);
    for (const Bytes &img : images) {
        long k = 0;
        for (;; ++k) {
            File f;
            kit::Drawing d;
            fail_countdown = k;
            short rc = read_file_r2004(img.data(), img.size(), f, d);
            bool failed = fail_countdown < 0;
            fail_countdown = -1;
            if (!failed) {
                EXPECT_EQ(rc, DWGKIT_E_NONE);
                break;
            }
            EXPECT_TRUE(rc == DWGKIT_E_MEMORY || rc == DWGKIT_E_NONE) << "allocation " << k << ": " << rc;
        }
        EXPECT_GT(k, 5);
    }
}

/* ------------------------------------------------------------ sample drawings */

/* The few $ variables of a DXF twin, as text by name (values joined by ','). */
std::map<std::string, std::string> dxf_vars(const std::string &path)
{
    std::map<std::string, std::string> v;
    std::ifstream in(path, std::ios::binary);
    std::string code, value, name;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        size_t a = s.find_first_not_of(' ');
        return a == std::string::npos ? std::string() : s.substr(a);
    };
    while (std::getline(in, code) && std::getline(in, value)) {
        code = trim(code);
        value = trim(value);
        if (code == "0" && value == "ENDSEC") break;
        if (code == "9") {
            name = value;
        } else if (!name.empty()) {
            std::string &s = v[name];
            if (!s.empty()) s += ",";
            s += value;
        }
    }
    return v;
}

std::vector<double> numbers(const std::string &s)
{
    std::vector<double> r;
    size_t at = 0;
    while (at < s.size()) {
        size_t e = s.find(',', at);
        if (e == std::string::npos) e = s.size();
        r.push_back(std::atof(s.substr(at, e - at).c_str()));
        at = e + 1;
    }
    return r;
}

bool near(double a, double b, double rel) { return std::fabs(a - b) <= rel * (1 + std::fabs(b)); }

struct Twin {
    const char *dwg, *dxf;
    bool extents;   /* the twin was saved with the same extents */
};

const Twin twins[] = {
    {"ldwg_2004_Leader.dwg", "ldwg_2004_Leader.dxf", true},
    {"ldwg_2004_Surface.dwg", "ldwg_2004_Surface.dxf", true},
    {"ldwg_example_2004.dwg", "ldwg_example_2004.dxf", true},
    {"ldwg_2010_Leader.dwg", "ldwg_2010_Leader.dxf", false},
    {"ldwg_2010_gh209_1.dwg", "ldwg_2010_gh209_1.dxf", false},
    {"ldwg_example_2010.dwg", "ldwg_example_2010.dxf", false},
    {"ldwg_2013_Leader.dwg", "ldwg_2013_Leader.dxf", true},
    {"ldwg_2013_gh109_1.dwg", "ldwg_2013_gh109_1.dxf", false},
    {"ldwg_example_2013.dwg", "ldwg_example_2013.dxf", false},
    {"ldwg_2018_Leader.dwg", "ldwg_2018_Leader.dxf", true},
    {"ldwg_2018_LiveSection1.dwg", "ldwg_2018_LiveSection1.dxf", false},
    {"ldwg_example_2018.dwg", "ldwg_example_2018.dxf", false},
    {"ldwg_sample_2018.dwg", "ldwg_sample_2018.dxf", false},
};

struct Loaded {
    short rc = -1;
    File f;
    kit::Drawing d;
    HeaderHandles hh;
    bool vars = false, classes = false;
};

void load(const Bytes &img, Loaded &l)
{
    l.rc = read_file_r2004(img.data(), img.size(), l.f, l.d);
    if (l.rc != DWGKIT_E_NONE) return;
    l.vars = read_header_vars(l.f, l.d, l.hh);
    l.classes = read_classes(l.f, l.d);
}

/* Every sample of the R2004 structure opens without an audit line: the
 * checksums and CRCs agree with the files' writers, every page
 * decompresses, the map and the header variables read to their end. */
TEST(DwgR2004Samples, EveryFileOpensClean)
{
    std::string dir = samples() + "/dwg/";
    const char *names[] = {
        "ldwg_2004_Arc", "ldwg_2004_Ellipse", "ldwg_2004_Leader", "ldwg_2004_Line", "ldwg_2004_Point",
        "ldwg_2004_PolyLine3D", "ldwg_2004_Polyline", "ldwg_2004_Spline", "ldwg_2004_Surface", "ldwg_2004_Text",
        "ldwg_2004_circle", "ldwg_example_2004", "ldwg_2010_Arc", "ldwg_2010_Ellipse", "ldwg_2010_Leader",
        "ldwg_2010_Line", "ldwg_2010_Point", "ldwg_2010_PolyLine3D", "ldwg_2010_Polyline", "ldwg_2010_Spline",
        "ldwg_2010_Text", "ldwg_2010_circle", "ldwg_2010_gh209_1", "ldwg_example_2010", "ldwg_2013_Arc",
        "ldwg_2013_Ellipse", "ldwg_2013_Leader", "ldwg_2013_Line", "ldwg_2013_Point", "ldwg_2013_PolyLine3D",
        "ldwg_2013_Polyline", "ldwg_2013_Spline", "ldwg_2013_Text", "ldwg_2013_circle", "ldwg_2013_gh109_1",
        "ldwg_example_2013", "ldwg_2018_Arc", "ldwg_2018_Ellipse", "ldwg_2018_Leader", "ldwg_2018_Line",
        "ldwg_2018_LiveSection1", "ldwg_2018_Point", "ldwg_2018_PolyLine3D", "ldwg_2018_Polyline",
        "ldwg_2018_Spline", "ldwg_2018_Text", "ldwg_2018_circle", "ldwg_example_2018", "ldwg_sample_2018",
    };
    Bytes img;
    if (!slurp(dir + names[0] + ".dwg", img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const char *n : names) {
        ASSERT_TRUE(slurp(dir + n + ".dwg", img)) << n;
        Loaded l;
        load(img, l);
        ASSERT_EQ(l.rc, DWGKIT_E_NONE) << n << "\n" << lines(l.d);
        EXPECT_TRUE(l.d.audit.empty()) << n << "\n" << lines(l.d);
        EXPECT_TRUE(l.vars) << n;
        EXPECT_TRUE(l.classes) << n;
        EXPECT_FALSE(l.f.map.empty()) << n;
        EXPECT_GT(l.f.class_list.size(), 10u) << n;
        EXPECT_EQ(l.f.class_list.empty() ? "" : l.f.class_list[0].dxf_name, "ACDBDICTIONARYWDFLT") << n;
        /* Every object of the map lies inside the objects section. */
        for (const MapEntry &m : l.f.map) ASSERT_LT(m.offset, l.f.objects_size) << n;
        EXPECT_NE(l.hh.block_control, 0u) << n;
        EXPECT_NE(l.hh.model_space, 0u) << n;
        EXPECT_NE(l.hh.continuous_ltype, 0u) << n;
        EXPECT_EQ(l.d.top_file_handle, l.hh.seed) << n;
    }
}

/* The header against the twin's $ variables, field by field.  The file
 * keeps its dates in universal time: the twin's $TDUCREATE and $TDUUPDATE
 * are what it holds ($TDCREATE is the same moment in the writer's local
 * time).  TDUPDATE, EXTMIN/EXTMAX and HANDSEED change when either file
 * is saved again: the extents are compared where they stayed, the update
 * date only against the creation date. */
TEST(DwgR2004Samples, HeaderAsTheTwin)
{
    std::string dir = samples();
    Bytes img;
    if (!slurp(dir + "/dwg/" + twins[0].dwg, img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const Twin &t : twins) {
        ASSERT_TRUE(slurp(dir + "/dwg/" + t.dwg, img)) << t.dwg;
        std::map<std::string, std::string> v = dxf_vars(dir + "/dxf/" + t.dxf);
        ASSERT_FALSE(v.empty()) << t.dxf;
        Loaded l;
        load(img, l);
        ASSERT_EQ(l.rc, DWGKIT_E_NONE) << t.dwg;
        const DWGKIT_HEADER &h = l.d.header;
        EXPECT_EQ(std::string(h.version), v["$ACADVER"]) << t.dwg;
        EXPECT_EQ(std::string(h.codepage), v["$DWGCODEPAGE"]) << t.dwg;
        EXPECT_EQ(h.lunits, std::atoi(v["$LUNITS"].c_str())) << t.dwg;
        EXPECT_EQ(h.luprec, std::atoi(v["$LUPREC"].c_str())) << t.dwg;
        EXPECT_EQ(h.insunits, std::atoi(v["$INSUNITS"].c_str())) << t.dwg;
        if (h.measurement >= 0) {
            EXPECT_EQ(h.measurement, std::atoi(v["$MEASUREMENT"].c_str())) << t.dwg;
        }
        std::vector<double> ins = numbers(v["$INSBASE"]);
        ASSERT_EQ(ins.size(), 3u) << t.dwg;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(h.insbase[k], ins[k], 1e-9)) << t.dwg;
        EXPECT_TRUE(near(h.tdcreate, std::atof(v["$TDUCREATE"].c_str()), 1e-12)) << t.dwg << " " << h.tdcreate;
        EXPECT_GE(h.tdupdate, h.tdcreate) << t.dwg;
        if (t.extents) {
            std::vector<double> mn = numbers(v["$EXTMIN"]), mx = numbers(v["$EXTMAX"]);
            ASSERT_EQ(mn.size(), 3u);
            ASSERT_EQ(mx.size(), 3u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(near(h.extmin[k], mn[k], 1e-9)) << t.dwg << " extmin " << k << " " << h.extmin[k];
                EXPECT_TRUE(near(h.extmax[k], mx[k], 1e-9)) << t.dwg << " extmax " << k << " " << h.extmax[k];
            }
        }
    }
}

/* The handles of named table entries of a DXF twin: type and name to the
 * entry's handle (group 5). */
std::map<std::string, uint64_t> dxf_entries(const std::string &path)
{
    std::map<std::string, uint64_t> r;
    std::ifstream in(path, std::ios::binary);
    std::string code, value, type, name;
    uint64_t handle = 0;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        size_t a = s.find_first_not_of(' ');
        return a == std::string::npos ? std::string() : s.substr(a);
    };
    auto flush = [&]() {
        if ((type == "LTYPE" || type == "BLOCK_RECORD") && !name.empty()) r[type + " " + name] = handle;
    };
    while (std::getline(in, code) && std::getline(in, value)) {
        code = trim(code);
        value = trim(value);
        if (code == "0") {
            flush();
            type = value;
            name.clear();
            handle = 0;
            if (value == "BLOCK" || value == "ENTITIES") break;
        } else if (code == "5") {
            handle = std::strtoull(value.c_str(), nullptr, 16);
        } else if (code == "2") {
            name = value;
        }
    }
    return r;
}

/* Handles of the header against the twins' table entries: the linetypes
 * ByLayer, ByBlock and Continuous and the model and paper space block
 * records. */
TEST(DwgR2004Samples, HeaderHandlesAsTheTwin)
{
    std::string dir = samples();
    Bytes img;
    if (!slurp(dir + "/dwg/" + twins[0].dwg, img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const Twin &t : twins) {
        ASSERT_TRUE(slurp(dir + "/dwg/" + t.dwg, img)) << t.dwg;
        std::map<std::string, uint64_t> e = dxf_entries(dir + "/dxf/" + t.dxf);
        Loaded l;
        load(img, l);
        ASSERT_EQ(l.rc, DWGKIT_E_NONE) << t.dwg;
        EXPECT_EQ(l.hh.byblock_ltype, e["LTYPE ByBlock"]) << t.dwg;
        EXPECT_EQ(l.hh.bylayer_ltype, e["LTYPE ByLayer"]) << t.dwg;
        EXPECT_EQ(l.hh.continuous_ltype, e["LTYPE Continuous"]) << t.dwg;
        EXPECT_EQ(l.hh.model_space, e["BLOCK_RECORD *Model_Space"]) << t.dwg;
        EXPECT_EQ(l.hh.paper_space, e["BLOCK_RECORD *Paper_Space"]) << t.dwg;
    }
    /* The control objects, from one twin (each entry's owner, 330). */
    ASSERT_TRUE(slurp(dir + "/dwg/ldwg_2010_gh209_1.dwg", img));
    Loaded l;
    load(img, l);
    EXPECT_EQ(l.hh.ltype_control, 0x25u);
    EXPECT_EQ(l.hh.block_control, 0x1u);
}

/* The header variables of R13, R14 and R2000 (the same reader, the older
 * order) against their twins.  From R2000 on the creation date is the
 * twin's $TDUCREATE as above; R13 and R14 files keep it as their writer
 * chose, so it is left out there.  DXF writers differ in the case of the
 * code page name. */
TEST(DwgHeaderR13, HeaderAsTheTwin)
{
    struct Row {
        const char *dwg, *dxf;
        bool extents;
    } rows[] = {
        {"ldwg_example_r13.dwg", "ldwg_example_r13.dxf", true},
        {"ldwg_example_r14.dwg", "ldwg_example_r14.dxf", true},
        {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf", false},
        {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf", false},
        {"ldwg_2000_entities-2d.dwg", "ldwg_2000_entities-2d.dxf", true},
        {"ldwg_2000_PolyLine3D.dwg", "ldwg_2000_PolyLine3D.dxf", true},
    };
    std::string dir = samples();
    Bytes img;
    if (!slurp(dir + "/dwg/" + rows[0].dwg, img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const Row &t : rows) {
        ASSERT_TRUE(slurp(dir + "/dwg/" + t.dwg, img)) << t.dwg;
        std::map<std::string, std::string> v = dxf_vars(dir + "/dxf/" + t.dxf);
        File f;
        kit::Drawing d;
        ASSERT_EQ(read_file_r13(img.data(), img.size(), f, d), DWGKIT_E_NONE) << t.dwg;
        HeaderHandles hh;
        EXPECT_TRUE(read_header_vars(f, d, hh)) << t.dwg << "\n" << lines(d);
        EXPECT_TRUE(read_classes(f, d)) << t.dwg << "\n" << lines(d);
        EXPECT_NE(hh.continuous_ltype, 0u) << t.dwg;
        const DWGKIT_HEADER &h = d.header;
        EXPECT_EQ(std::string(h.version), v["$ACADVER"]) << t.dwg;
        std::string cp = v["$DWGCODEPAGE"];
        for (char &c : cp) c = (char)std::toupper((unsigned char)c);
        EXPECT_EQ(std::string(h.codepage), cp) << t.dwg;
        EXPECT_EQ(h.lunits, std::atoi(v["$LUNITS"].c_str())) << t.dwg;
        EXPECT_EQ(h.luprec, std::atoi(v["$LUPREC"].c_str())) << t.dwg;
        if (f.version >= R2000) {
            EXPECT_EQ(h.insunits, std::atoi(v["$INSUNITS"].c_str())) << t.dwg;
            EXPECT_TRUE(near(h.tdcreate, std::atof(v["$TDUCREATE"].c_str()), 1e-12)) << t.dwg;
        }
        std::vector<double> ins = numbers(v["$INSBASE"]);
        ASSERT_EQ(ins.size(), 3u) << t.dwg;
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(h.insbase[k], ins[k], 1e-9)) << t.dwg;
        if (t.extents) {
            std::vector<double> mn = numbers(v["$EXTMIN"]), mx = numbers(v["$EXTMAX"]);
            ASSERT_EQ(mn.size(), 3u);
            ASSERT_EQ(mx.size(), 3u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(near(h.extmin[k], mn[k], 1e-9)) << t.dwg << " extmin " << k << " " << h.extmin[k];
                EXPECT_TRUE(near(h.extmax[k], mx[k], 1e-9)) << t.dwg << " extmax " << k << " " << h.extmax[k];
            }
        }
    }
}

/* Header variables cut short anywhere: a failure with an audit line (or,
 * for a cut past the last value read, the whole result), and every value
 * either the one the whole section gives or its default, never one read
 * from past the cut. */
TEST(DwgHeaderVars, CutShort)
{
    std::string dir = samples() + "/dwg/";
    Bytes img;
    const char *names[] = {"ldwg_2004_Leader.dwg", "ldwg_2018_Leader.dwg", "ldwg_2010_gh209_1.dwg"};
    if (!slurp(dir + names[0], img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const char *n : names) {
        ASSERT_TRUE(slurp(dir + n, img)) << n;
        Loaded whole;
        load(img, whole);
        ASSERT_TRUE(whole.vars) << n;
        const DWGKIT_HEADER &w = whole.d.header;
        for (size_t cut = 0; cut < whole.f.header_size; cut += 3) {
            File f = whole.f;
            f.header_size = cut;
            kit::Drawing d;
            HeaderHandles hh;
            bool ok = read_header_vars(f, d, hh);
            EXPECT_EQ(ok, d.audit.empty()) << n << " cut at " << cut;
            const DWGKIT_HEADER &h = d.header;
            EXPECT_TRUE(h.lunits == w.lunits || h.lunits == 2) << n << " cut at " << cut;
            EXPECT_TRUE(h.luprec == w.luprec || h.luprec == 0) << n << " cut at " << cut;
            EXPECT_TRUE(h.insunits == w.insunits || h.insunits == 0) << n << " cut at " << cut;
            EXPECT_TRUE(h.tdcreate == w.tdcreate || h.tdcreate == 0) << n << " cut at " << cut;
            EXPECT_TRUE(h.extmax[0] == w.extmax[0] || h.extmax[0] == 0) << n << " cut at " << cut;
            EXPECT_TRUE(hh.seed == whole.hh.seed || hh.seed == 0) << n << " cut at " << cut;
            EXPECT_EQ(hh.model_space, ok ? whole.hh.model_space : 0u) << n << " cut at " << cut;
            EXPECT_EQ(hh.continuous_ltype, ok ? whole.hh.continuous_ltype : 0u) << n << " cut at " << cut;
        }
    }
}

/* Damaged samples: cut anywhere, bytes flipped anywhere.  A kit error or
 * audit lines, never a crash or a read outside (the sanitizer build runs
 * this). */
TEST(DwgR2004Samples, CutAndFlipped)
{
    std::string dir = samples() + "/dwg/";
    Bytes img;
    const char *names[] = {"ldwg_2018_Line.dwg", "ldwg_2004_Line.dwg", "ldwg_2013_Line.dwg"};
    if (!slurp(dir + names[0], img)) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const char *n : names) {
        ASSERT_TRUE(slurp(dir + n, img)) << n;
        for (size_t cut = 0; cut < img.size(); cut += 397) {
            Bytes part(img.begin(), img.begin() + (long)cut);
            Loaded l;
            load(part, l);
            EXPECT_TRUE(l.rc != DWGKIT_E_NONE || !l.d.audit.empty() || cut >= img.size() - 0x100)
                << n << " cut at " << cut;
        }
        for (size_t at = 0x80; at < img.size(); at += 211) {
            Bytes bad = img;
            bad[at] ^= 0xA5;
            Loaded l;
            load(bad, l);
            EXPECT_TRUE(l.rc == DWGKIT_E_NONE || l.rc == DWGKIT_E_NOT_DXF) << n << " flip at " << at;
        }
    }
}

} // namespace
