/* Tests of the DWG bit reader, the R13-R2000 file structure and the object
 * framing (kit/dwg_bits.cpp, kit/dwg_file_r13.cpp, kit/dwg_objects.cpp).
 *
 * What they hunt: a bit code decoded with the wrong form, width or byte
 * order; a read past the end that returns garbage, moves outside the
 * buffer or is not reported; texts that lose characters on the way to
 * UTF-8; on the sample drawings, an object map that misses objects or
 * points beside them; and damaged images that crash or read outside the
 * file instead of failing with a kit error or audit lines.  Expected values
 * are hand-encoded bit strings and the DXF twins of the sample drawings.
 */
#include "dwg_internal.h"

#include "sample_data.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace kit::dwg;

namespace {

/* Bytes from a string of '0' and '1' (other characters are spacing), the
 * last byte padded with zeros. */
std::vector<unsigned char> bits_of(const std::string &s, size_t *nbits = nullptr)
{
    std::vector<unsigned char> out;
    size_t n = 0;
    for (char c : s) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    if (nbits) *nbits = n;
    return out;
}

/* The bits of a byte, most significant first. */
std::string byte(unsigned v)
{
    std::string s;
    for (int i = 7; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s + " ";
}

/* The bytes of a little-endian raw value. */
std::string le(uint64_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += byte(i < 8 ? unsigned((v >> (8 * i)) & 0xFF) : 0u);
    return s;
}

std::string le_double(double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return le(v, 8);
}

/* A Bits over exactly the bits of s (not the padding). */
struct Reader {
    std::vector<unsigned char> buf;
    Bits b;
    Reader(const std::string &s, int version)
    {
        size_t n;
        buf = bits_of(s, &n);
        b = Bits(buf.data(), buf.size(), version);
        b.size_bits = n;
    }
};

struct NumCase {
    const char *what;
    int version;
    std::string bits;
    std::function<double(Bits &)> read;
    double expect;
};

TEST(DwgBits, NumericCodes)
{
    const double def = 1234.5678;
    uint64_t defbits;
    std::memcpy(&defbits, &def, 8);
    /* DD's six-byte form: bytes 5 and 6 of the default replaced first, then 1 to 4. */
    uint64_t dd6 = (defbits & 0xFFFF0000FFFFFFFFull) | (0xBEEFull << 32);
    dd6 = (dd6 & 0xFFFFFFFF00000000ull) | 0x01020304ull;
    double dd6v, dd4v;
    std::memcpy(&dd6v, &dd6, 8);
    uint64_t dd4 = (defbits & 0xFFFFFFFF00000000ull) | 0xA1B2C3D4ull;
    std::memcpy(&dd4v, &dd4, 8);

    auto B = [](Bits &b) { return double(b.B()); };
    auto BB = [](Bits &b) { return double(b.BB()); };
    auto B3 = [](Bits &b) { return double(b.B3()); };
    auto RS = [](Bits &b) { return double(b.RS()); };
    auto RL = [](Bits &b) { return double(b.RL()); };
    auto BS = [](Bits &b) { return double(b.BS()); };
    auto BL = [](Bits &b) { return double(b.BL()); };
    auto BLL = [](Bits &b) { return double(b.BLL()); };
    auto BD = [](Bits &b) { return b.BD(); };
    auto DD = [def](Bits &b) { return b.DD(def); };
    auto BT = [](Bits &b) { return b.BT(); };
    auto MC = [](Bits &b) { return double(b.MC()); };
    auto MCs = [](Bits &b) { return double(b.MCs()); };
    auto MS = [](Bits &b) { return double(b.MS()); };
    auto OT = [](Bits &b) { return double(b.OT()); };

    const NumCase cases[] = {
        {"B 1", R2000, "1", B, 1},
        {"B 0", R2000, "0", B, 0},
        {"BB 10", R2000, "10", BB, 2},
        {"BB across a byte", R2000, "0000000 11", [](Bits &b) { b.seek(7); return double(b.BB()); }, 3},
        {"3B 0", R2007, "0", B3, 0},
        {"3B 10", R2007, "10", B3, 2},
        {"3B 110", R2007, "110", B3, 6},
        {"3B 111", R2007, "111", B3, 7},
        {"RC unaligned", R2000, "101 " + byte(0xA5), [](Bits &b) { b.seek(3); return double(b.RC()); }, 0xA5},
        {"RS little-endian", R2000, le(0x1234, 2), RS, 0x1234},
        {"RL little-endian", R2000, le(0x89ABCDEFu, 4), RL, double(0x89ABCDEFu)},
        {"BS 00 raw short", R2000, "00" + le(0xFFFE, 2), BS, -2},
        {"BS 01 char", R2000, "01" + byte(200), BS, 200},
        {"BS 10 zero", R2000, "10", BS, 0},
        {"BS 11 256", R2000, "11", BS, 256},
        {"BL 00 raw long", R2000, "00" + le(0xFFFFFFFFu, 4), BL, -1},
        {"BL 01 char", R2000, "01" + byte(0xFF), BL, 255},
        {"BL 10 zero", R2000, "10", BL, 0},
        {"BLL 3 bytes", R2010, "011" + le(0x030201, 3), BLL, double(0x030201)},
        {"BLL none", R2010, "000", BLL, 0},
        {"BD 00 raw", R2000, "00" + le_double(-2.75), BD, -2.75},
        {"BD 01 one", R2000, "01", BD, 1.0},
        {"BD 10 zero", R2000, "10", BD, 0.0},
        {"DD 00 default", R2000, "00", DD, def},
        {"DD 01 four bytes", R2000, "01" + le(0xA1B2C3D4u, 4), DD, dd4v},
        {"DD 10 six bytes", R2000, "10" + le(0xBEEF, 2) + le(0x01020304u, 4), DD, dd6v},
        {"DD 11 raw", R2000, "11" + le_double(9.5), DD, 9.5},
        {"BT R2000 flag: zero", R2000, "1", BT, 0.0},
        {"BT R2000 no flag: BD", R2000, "0 01", BT, 1.0},
        {"BT R14 is a BD", R14, "01", BT, 1.0},
        {"MC one byte", R2000, byte(0x7F), MC, 127},
        {"MC two bytes", R2000, byte(0x82) + byte(0x01), MC, 130},
        {"MC four bytes", R2000, byte(0xFF) + byte(0xFF) + byte(0xFF) + byte(0x7F), MC, double(0x0FFFFFFF)},
        {"MCs positive", R2000, byte(0x3F), MCs, 63},
        {"MCs negative", R2000, byte(0x41), MCs, -1},
        {"MCs two bytes negative", R2000, byte(0x82) + byte(0x41), MCs, -130},
        {"MCs two bytes positive", R2000, byte(0xE9) + byte(0x07), MCs, 1001},
        {"MS one short", R2000, le(0x1234, 2), MS, 0x1234},
        {"MS two shorts", R2000, le(0x8001, 2) + le(0x0002, 2), MS, double(1 + (2 << 15))},
        {"OT before R2010 is a BS", R2007, "01" + byte(0x13), OT, 0x13},
        {"OT 00 char", R2010, "00" + byte(0x22), OT, 0x22},
        {"OT 01 char + 0x1F0", R2010, "01" + byte(0x10), OT, 0x200},
        {"OT 10 short", R2010, "10" + le(0x0301, 2), OT, 0x301},
    };
    /* Each code alone, and followed by ones enough that the reader loads
     * whole words rather than single bits. */
    for (const NumCase &c : cases) {
        for (bool tail : {false, true}) {
            Reader r(c.bits + (tail ? std::string(96, '1') : ""), c.version);
            double got = c.read(r.b);
            EXPECT_FALSE(r.b.bad) << c.what << (tail ? " (tail)" : "");
            EXPECT_EQ(got, c.expect) << c.what << (tail ? " (tail)" : "");
            EXPECT_EQ(r.b.pos, r.b.size_bits - (tail ? 96 : 0)) << c.what << ": the whole code is consumed";
        }
    }
}

TEST(DwgBits, ExtrusionPerRelease)
{
    struct Case {
        const char *what;
        int version;
        std::string bits;
        double expect[3];
    } cases[] = {
        {"R2000 flag: the Z axis", R2000, "1", {0, 0, 1}},
        {"R2000 no flag: 3BD", R2000, "0 10 01 00" + le_double(-1), {0, 1, -1}},
        {"R14: 3BD", R14, "01 10 10", {1, 0, 0}},
    };
    for (const Case &c : cases) {
        Reader r(c.bits, c.version);
        double e[3] = {9, 9, 9};
        r.b.BE(e);
        EXPECT_FALSE(r.b.bad) << c.what;
        EXPECT_EQ(r.b.pos, r.b.size_bits) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(e[i], c.expect[i]) << c.what << " " << i;
    }
}

TEST(DwgBits, HandlesAndAbsoluteHandles)
{
    struct Case {
        std::string bits;
        unsigned code;
        uint64_t value;
        uint64_t absolute;   /* against base 0x100 */
    } cases[] = {
        {byte(0x50), 5, 0, 0},
        {byte(0x31) + byte(0x1F), 3, 0x1F, 0x1F},
        {byte(0x42) + byte(0x01) + byte(0x02), 4, 0x102, 0x102},
        {byte(0x60), 6, 0, 0x101},
        {byte(0x80), 8, 0, 0xFF},
        {byte(0xA1) + byte(0x10), 0xA, 0x10, 0x110},
        {byte(0xC1) + byte(0x10), 0xC, 0x10, 0xF0},
        {byte(0x08) + le(0x0102030405060708ull, 8), 0, 0x0807060504030201ull, 0x0807060504030201ull},
        {byte(0x35) + le(0x0504030201ull, 5), 3, 0x0102030405ull, 0x0102030405ull},   /* longer than four bytes */
    };
    for (const Case &c : cases) {
        Reader r(c.bits, R2000);
        HandleRef h = r.b.H();
        EXPECT_FALSE(r.b.bad) << c.bits;
        EXPECT_EQ(h.code, c.code) << c.bits;
        EXPECT_EQ(h.value, c.value) << c.bits;
        EXPECT_EQ(absolute_handle(h, 0x100), c.absolute) << c.bits;
        EXPECT_EQ(r.b.pos, r.b.size_bits);
    }
    /* A counter above 8 cannot be a handle of 64 bits. */
    Reader r(byte(0x49) + le(0, 9), R2000);
    r.b.H();
    EXPECT_TRUE(r.b.bad);
}

TEST(DwgBits, ColoursPerRelease)
{
    struct Case {
        const char *what;
        int version;
        std::string bits;
        bool enc;
        int index;
        bool has_rgb;
        uint32_t rgb;
        bool book_handle = false;
    } cases[] = {
        {"CMC R2000: a BS index", R2000, "01" + byte(5), false, 5, false, 0},
        {"ENC R2000: the same as CMC", R2000, "11", true, 256, false, 0},
        {"CMC R2004: true colour, a name", R2004,
         "10" + std::string("00") + le(0xC2102030u, 4) + byte(1) + "01" + byte(2) + byte('A') + byte('B'), false, 0, true,
         0x102030},
        {"CMC R2004: an index in the word", R2004, "10 00" + le(0xC3000003u, 4) + byte(0), false, 3, false, 0},
        {"CMC R2004: BYLAYER in the word", R2004, "10 00" + le(0xC0000000u, 4) + byte(0), false, 256, false, 0},
        {"CMC R2007: names as TU", R2007,
         "10 00" + le(0xC3000001u, 4) + byte(2) + "01" + byte(1) + le('x', 2), false, 1, false, 0},
        {"ENC R2004: an index", R2004, "01" + byte(7), true, 7, false, 0},
        {"ENC R2004: rgb and transparency", R2004,
         "00" + le(0xA000 | 0x0, 2) + "00" + le(0xC2AABBCCu, 4) + "00" + le(0x020000FFu, 4), true, 0, true, 0xAABBCC},
        {"ENC R2004: index 256 with the book flag", R2004, "00" + le(0x4100, 2), true, 256, false, 0, true},
    };
    for (const Case &c : cases) {
        Reader r(c.bits, c.version);
        Colour col = c.enc ? r.b.ENC() : r.b.CMC();
        EXPECT_FALSE(r.b.bad) << c.what;
        EXPECT_EQ(r.b.pos, r.b.size_bits) << c.what;
        EXPECT_EQ(col.index, c.index) << c.what;
        EXPECT_EQ(col.has_rgb, c.has_rgb) << c.what;
        EXPECT_EQ(col.book_handle, c.book_handle) << c.what;
        if (c.has_rgb) {
            EXPECT_EQ(col.rgb, c.rgb) << c.what;
        }
    }
}

TEST(DwgBits, ColourNamesFromTheStringStream)
{
    /* R2007: the colour in the data, its name and book name in the strings. */
    auto tu = [](const char *t) {
        std::string s = "01" + byte(unsigned(std::strlen(t)));
        for (const char *p = t; *p; ++p) s += le(unsigned(*p), 2);
        return s;
    };
    Reader data("10 00" + le(0xC2010203u, 4) + byte(3), R2007);
    Reader strs(tu("red") + tu("book") + "01" + byte(1) + le('z', 2), R2007);
    Colour c = data.b.CMC_R2007(strs.b);
    EXPECT_FALSE(data.b.bad);
    EXPECT_EQ(data.b.pos, data.b.size_bits);
    EXPECT_TRUE(c.has_rgb);
    EXPECT_EQ(c.rgb, 0x010203u);
    EXPECT_EQ(strs.b.T(), "z") << "both names are read from the strings";

    /* names announced that the strings do not hold: the colour is damaged */
    Reader data2("10 00" + le(0xC2010203u, 4) + byte(1), R2007);
    Reader none("", R2007);
    data2.b.CMC_R2007(none.b);
    EXPECT_TRUE(data2.b.bad);
}

TEST(DwgBits, Texts)
{
    auto tu = [](std::initializer_list<unsigned> units) {
        std::string s = "01" + byte(unsigned(units.size()));
        for (unsigned u : units) s += le(u, 2);
        return s;
    };
    struct Case {
        const char *what;
        int version;
        std::string bits;
        std::string expect;
        bool utf8;
    } cases[] = {
        {"TV", R2000, "01" + byte(3) + byte('a') + byte(0xE9) + byte('z'), "a\xE9z", false},
        {"TV with its zero", R2000, "01" + byte(3) + byte('o') + byte('k') + byte(0), "ok", false},
        {"TV empty", R14, "10", "", false},
        {"TU ASCII and 2-byte", R2007, tu({'A', 0xE9}), "A\xC3\xA9", true},
        {"TU 3-byte", R2010, tu({0x20AC}), "\xE2\x82\xAC", true},
        {"TU surrogate pair", R2018, tu({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80", true},
        {"TU lone surrogate", R2018, tu({0xDC00, 'b'}), "\xEF\xBF\xBD" "b", true},
        {"TU high surrogate last", R2018, tu({'a', 0xD83D}), "a\xEF\xBF\xBD", true},
        {"TU with its zero", R2007, tu({'h', 'i', 0}), "hi", true},
    };
    for (const Case &c : cases) {
        Reader r(c.bits, c.version);
        bool u = !c.utf8;
        EXPECT_EQ(r.b.T(&u), c.expect) << c.what;
        EXPECT_EQ(u, c.utf8) << c.what;
        EXPECT_FALSE(r.b.bad) << c.what;
        EXPECT_EQ(r.b.pos, r.b.size_bits) << c.what;
    }
}

/* Every code cut short: bad is set, 0 comes back, and no byte outside the
 * bits is read (the byte after them is a poison that would show). */
TEST(DwgBits, ReadsPastTheEnd)
{
    struct Case {
        const char *what;
        int version;
        std::string bits;
        std::function<double(Bits &)> read;
    } cases[] = {
        {"B", R2000, "", [](Bits &b) { return double(b.B()); }},
        {"BB", R2000, "1", [](Bits &b) { return double(b.BB()); }},
        {"3B", R2007, "11", [](Bits &b) { return double(b.B3()); }},
        {"RC", R2000, "1111111", [](Bits &b) { return double(b.RC()); }},
        {"RS", R2000, byte(0xFF), [](Bits &b) { return double(b.RS()); }},
        {"RL", R2000, le(0xFFFFFF, 3), [](Bits &b) { return double(b.RL()); }},
        {"RD", R2000, le(~0ull, 7), [](Bits &b) { return b.RD(); }},
        {"BS raw", R2000, "00" + byte(0xFF), [](Bits &b) { return double(b.BS()); }},
        {"BS code", R2000, "1", [](Bits &b) { return double(b.BS()); }},
        {"BL char", R2000, "01 1111", [](Bits &b) { return double(b.BL()); }},
        {"BLL", R2010, "111" + le(0xFFFFFF, 3), [](Bits &b) { return double(b.BLL()); }},
        {"BD raw", R2000, "00" + le(~0ull, 7), [](Bits &b) { return b.BD(); }},
        {"DD six bytes", R2000, "10" + le(0xFFFF, 2) + le(0xFF, 1), [](Bits &b) { return b.DD(5.0); }},
        {"DD code", R2000, "0", [](Bits &b) { return b.DD(5.0); }},
        {"BT", R2000, "0 00", [](Bits &b) { return b.BT(); }},
        {"MC unterminated", R2000, byte(0xFF) + byte(0xFF), [](Bits &b) { return double(b.MC()); }},
        {"MC six bytes", R2000, byte(0xFF) + byte(0xFF) + byte(0xFF) + byte(0xFF) + byte(0xFF) + byte(0x01),
         [](Bits &b) { return double(b.MC()); }},
        {"MCs unterminated", R2000, byte(0x80), [](Bits &b) { return double(b.MCs()); }},
        {"MS unterminated", R2000, le(0xFFFF, 2), [](Bits &b) { return double(b.MS()); }},
        {"H counter", R2000, byte(0x43) + byte(0xFF), [](Bits &b) { return double(b.H().value); }},
        {"OT", R2010, "10" + byte(0xFF), [](Bits &b) { return double(b.OT()); }},
        /* a damaged colour comes back as the default, BYLAYER */
        {"CMC R2004", R2004, "01" + byte(1) + le(0xC2FFFFFFu, 4), [](Bits &b) { return double(b.CMC().index - 256); }},
        {"ENC R2004 rgb", R2004, "00" + le(0x8001, 2) + "00" + byte(0xFF),
         [](Bits &b) { return double(b.ENC().index - 256); }},
        {"TV length", R2000, "01" + byte(5) + byte('a'), [](Bits &b) { return double(b.T().size()); }},
        {"TU length", R2007, "01" + byte(2) + le('a', 2) + byte('b'), [](Bits &b) { return double(b.T().size()); }},
    };
    for (const Case &c : cases) {
        size_t n;
        std::vector<unsigned char> buf = bits_of(c.bits, &n);
        /* The bits end at n; the rest of the last byte and a whole byte
         * after it are poison: all ones. */
        if (n % 8) buf.back() |= uint8_t(0xFF >> (n % 8));
        buf.push_back(0xFF);
        Bits b(buf.data(), buf.size(), c.version);
        b.size_bits = n;
        double v = c.read(b);
        EXPECT_TRUE(b.bad) << c.what;
        EXPECT_EQ(v, 0.0) << c.what;
        EXPECT_LE(b.pos, b.size_bits) << c.what;
        /* bad is sticky: a read after it still reports it */
        b.B();
        EXPECT_TRUE(b.bad) << c.what;
    }
}

TEST(DwgBits, SeekAndSub)
{
    std::vector<unsigned char> buf = bits_of(byte(0x0F) + byte(0xF0));
    Bits b(buf.data(), buf.size(), R2000);
    b.seek(16);
    EXPECT_FALSE(b.bad);
    EXPECT_EQ(b.left(), 0u);
    b.seek(17);
    EXPECT_TRUE(b.bad);

    Bits s = Bits(buf.data(), buf.size(), R2000).sub(4, 12);
    EXPECT_FALSE(s.bad);
    EXPECT_EQ(s.left(), 8u);
    EXPECT_EQ(s.RC(), 0xFF);
    EXPECT_FALSE(s.bad);
    s.B();
    EXPECT_TRUE(s.bad) << "the view ends at its own end, not at the buffer's";

    EXPECT_TRUE(Bits(buf.data(), buf.size(), R2000).sub(4, 17).bad);
    EXPECT_TRUE(Bits(buf.data(), buf.size(), R2000).sub(9, 8).bad);
}

TEST(DwgBits, BytesAndCrc)
{
    /* CRC-16 with polynomial 0x8005 reflected: the check value of "123456789"
     * from zero is 0xBB3D. */
    const char *check = "123456789";
    EXPECT_EQ(crc16(0, reinterpret_cast<const unsigned char *>(check), 9), 0xBB3D);
    /* Split anywhere, the seed carries the CRC on. */
    uint16_t part = crc16(0xC0C1, reinterpret_cast<const unsigned char *>(check), 4);
    EXPECT_EQ(crc16(part, reinterpret_cast<const unsigned char *>(check) + 4, 5),
              crc16(0xC0C1, reinterpret_cast<const unsigned char *>(check), 9));
    /* The eight-byte steps agree with the bit-by-bit definition at every
     * length and start, so the tail and the seed's two bytes line up. */
    std::vector<unsigned char> noise(64);
    uint32_t x = 12345;
    for (unsigned char &v : noise) v = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    auto bitwise = [](uint16_t seed, const unsigned char *p, size_t n) {
        unsigned c = seed;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        }
        return uint16_t(c);
    };
    for (uint16_t seed : {uint16_t(0), uint16_t(0xC0C1)})
        for (size_t at = 0; at < 8; ++at)
            for (size_t n = 0; at + n <= noise.size(); ++n)
                ASSERT_EQ(crc16(seed, noise.data() + at, n), bitwise(seed, noise.data() + at, n))
                    << "seed " << seed << ", start " << at << ", length " << n;

    std::vector<unsigned char> buf = bits_of("1" + byte(0xAB) + byte(0xCD));
    Bits b(buf.data(), buf.size(), R2000);
    b.size_bits = 17;
    b.B();
    unsigned char out[3] = {0, 0, 0};
    EXPECT_TRUE(b.bytes(out, 2));
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
    EXPECT_FALSE(b.bytes(out, 1));
    EXPECT_TRUE(b.bad);
}


/* ------------------------------------------------------------ sample drawings */

std::string testdata_dir() { return sample_path(""); }

std::vector<unsigned char> slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The handles a DXF gives its records (group 5, and 105 of DIMSTYLE). */
std::set<uint64_t> dxf_handles(const std::string &path)
{
    std::set<uint64_t> out;
    std::ifstream in(path);
    std::string code, value;
    while (std::getline(in, code) && std::getline(in, value)) {
        size_t a = code.find_first_not_of(" \t\r");
        if (a == std::string::npos) continue;
        int c = std::atoi(code.c_str() + a);
        if (c != 5 && c != 105) continue;
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        out.insert(std::strtoull(value.c_str(), nullptr, 16));
    }
    return out;
}

/* The classes of an R13-R2000 drawing, which the framing needs to tell
 * entities from objects: BS number, BS proxy flags, three TV names, B
 * zombie, BS item class id, to the section's end. */
void load_classes(File &f)
{
    Bits b(f.classes, f.classes_size, f.version);
    while (b.left() >= 16) {
        Class c;
        c.number = uint16_t(b.BS());
        c.proxy_flags = uint16_t(b.BS());
        c.app_name = b.T();
        c.cpp_name = b.T();
        c.dxf_name = b.T();
        c.was_zombie = b.B() != 0;
        c.item_class_id = uint16_t(b.BS());
        if (b.bad) break;
        f.class_list.push_back(c);
    }
}

struct Sample {
    const char *dwg, *dxf;
    int measurement;   /* $MEASUREMENT of the DXF twin (the R13 twin has none: the R14 one's) */
};
const Sample R13_R2000_SAMPLES[] = {
    {"ldwg_example_r13.dwg", "ldwg_example_r13.dxf", 1},
    {"ldwg_example_r14.dwg", "ldwg_example_r14.dxf", 1},
    {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf", 1},
    {"ldwg_sample_2000.dwg", "ldwg_sample_2000.dxf", 1},
    {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf", 0},
    {"ldwg_2000_entities-2d.dwg", "ldwg_2000_entities-2d.dxf", 0},
    {"ldwg_2000_Leader.dwg", "ldwg_2000_Leader.dxf", 0},
    {"ldwg_2000_PolyLine2D.dwg", "ldwg_2000_PolyLine2D.dxf", 1},
};

TEST(DwgFileR13, SampleMapsAndFraming)
{
    std::string dir = testdata_dir();
    if (slurp(dir + "/dwg/ldwg_example_r13.dwg").empty()) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const Sample &s : R13_R2000_SAMPLES) {
        SCOPED_TRACE(s.dwg);
        std::vector<unsigned char> img = slurp(dir + "/dwg/" + s.dwg);
        ASSERT_FALSE(img.empty());
        kit::Drawing d;
        File f;
        ASSERT_EQ(read_file_r13(img.data(), img.size(), f, d), DWGKIT_E_NONE);
        for (const std::string &line : d.audit) ADD_FAILURE() << "audit: " << line;
        EXPECT_NE(f.header, nullptr);
        EXPECT_GT(f.header_size, 100u);
        EXPECT_NE(f.classes, nullptr);
        EXPECT_EQ(f.measurement, s.measurement);

        /* The DXF twin holds the same drawing, written apart by a program
         * that numbers its records anew and adds some of its own: the
         * counts agree only roughly (sample_2000: 61 objects, 210 in the
         * DXF), and a map cut short or read twice would fall outside. */
        std::set<uint64_t> want = dxf_handles(dir + "/dxf/" + s.dxf);
        std::set<uint64_t> got;
        for (const MapEntry &m : f.map) got.insert(m.handle);
        EXPECT_EQ(got.size(), f.map.size()) << "a handle listed twice";
        EXPECT_GE(f.map.size() * 4, want.size()) << f.map.size() << " objects, the DXF " << want.size();
        EXPECT_LE(f.map.size(), want.size() * 2) << f.map.size() << " objects, the DXF " << want.size();
        load_classes(f);

        size_t framed = 0, failed = 0;
        std::map<uint16_t, size_t> types;
        for (const MapEntry &m : f.map) {
            Object o;
            if (!frame_object(f, m.offset, o, d)) {
                ++failed;
                continue;
            }
            ++framed;
            ++types[o.type];
            EXPECT_EQ(o.handle, m.handle) << "at " << m.offset;
            EXPECT_FALSE(o.data.bad);
            EXPECT_LE(o.data.pos, o.data.size_bits);
            EXPECT_LE(o.hdl.size_bits, size_t(o.size) * 8);
            EXPECT_FALSE(o.has_strings);
        }
        EXPECT_EQ(failed, 0u);
        for (const std::string &line : d.audit) ADD_FAILURE() << "audit: " << line;
        /* Every drawing has its control objects and a layer 0. */
        EXPECT_EQ(types[0x30], 1u) << "BLOCK_CONTROL";
        EXPECT_EQ(types[0x32], 1u) << "LAYER_CONTROL";
        EXPECT_GE(types[0x33], 1u) << "LAYER";
        EXPECT_STREQ(type_name(f, 0x33), "LAYER");
        if (std::string(s.dwg) == "ldwg_sample_2000.dwg") {
            /* its six entities, as the peer reader counts them */
            EXPECT_EQ(types[0x13], 3u) << "LINE";
            EXPECT_EQ(types[0x12], 1u) << "CIRCLE";
            EXPECT_EQ(types[0x01], 1u) << "TEXT";
            EXPECT_EQ(types[0x4D], 1u) << "LWPOLYLINE";
        }
    }
}


/* ------------------------------------------------------------ object framing */

/* Writes bit codes the way the reader reads them, for hand-made objects. */
struct Writer {
    std::vector<unsigned char> buf;
    size_t n = 0;
    void bits(uint64_t v, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (n % 8 == 0) buf.push_back(0);
            if ((v >> i) & 1) buf.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    void put_at(size_t at, uint64_t v, int count)
    {
        for (int i = count - 1; i >= 0; --i, ++at) {
            unsigned char m = uint8_t(0x80 >> (at % 8));
            if ((v >> i) & 1) buf[at / 8] |= m;
            else buf[at / 8] &= uint8_t(~m);
        }
    }
    void RC(unsigned v) { bits(v & 0xFF, 8); }
    void RS(unsigned v) { RC(v); RC(v >> 8); }
    void RL(uint32_t v) { RS(v & 0xFFFF); RS(v >> 16); }
    void BS(unsigned v)
    {
        if (v == 0) bits(2, 2);
        else if (v < 256) { bits(1, 2); RC(v); }
        else { bits(0, 2); RS(v); }
    }
    void OT(unsigned v)
    {
        if (v < 256) { bits(0, 2); RC(v); }
        else { bits(2, 2); RS(v); }
    }
    void H(unsigned code, uint64_t v)
    {
        unsigned len = 0;
        for (uint64_t t = v; t; t >>= 8) ++len;
        RC((code << 4) | len);
        for (int i = int(len) - 1; i >= 0; --i) RC(unsigned(v >> (8 * i)));
    }
    void pad() { while (n % 8) bits(0, 1); }
};

/* How a hand-made object is laid out. */
struct Shape {
    int version;
    uint16_t type;
    bool entity;
    unsigned str_units;   /* R2007+: UTF-16 units of the one text in the string stream */
};

/* Where the pieces of a hand-made object start, in bits from the
 * object's data start. */
struct Layout {
    size_t data_at, data_end, str_at, hdl_at;
};

/* An object: head with handle 0x2A and one EED entry, a data word, for
 * R2007+ a string stream with one text, a handle stream of one owner
 * handle, CRC. */
std::vector<unsigned char> make_object(const Shape &s, Layout &at, bool good_crc = true)
{
    Writer w;
    if (s.version >= R2010) w.OT(s.type);
    else w.BS(s.type);
    size_t rl_at = w.n;
    if (s.version >= R2000 && s.version < R2010) w.RL(0);
    w.H(0, 0x2A);
    w.BS(3);                 /* EED: three bytes for app 0x12 */
    w.H(5, 0x12);
    w.RC(1); w.RC(2); w.RC(3);
    w.BS(0);
    size_t rl14_at = w.n;
    if (s.version <= R14 && !s.entity) w.RL(0);
    at.data_at = w.n;
    w.BS(77);                /* the object's own data */
    at.data_end = w.n;
    if (s.version >= R2007 && s.str_units == 0) {
        w.bits(0, 1);        /* no string stream */
    } else if (s.version >= R2007) {
        at.str_at = w.n;
        w.BS(s.str_units);
        for (unsigned i = 0; i < s.str_units; ++i) w.RS('a' + i % 26);
        size_t bits = w.n - at.str_at;
        if (bits < 0x8000) {
            w.RS(unsigned(bits));
        } else {
            w.RS(unsigned(bits >> 15));
            w.RS(unsigned(0x8000 | (bits & 0x7FFF)));
        }
        w.bits(1, 1);        /* the string stream is there */
    }
    at.hdl_at = w.n;
    w.H(4, 0x1F);
    w.pad();
    size_t hdl_bits = w.n - at.hdl_at;   /* the padding belongs to the handle stream */
    /* the bit sizes, little-endian RL */
    auto put_rl = [&](size_t where, uint32_t v) {
        for (int i = 0; i < 4; ++i) w.put_at(where + 8 * size_t(i), (v >> (8 * i)) & 0xFF, 8);
    };
    if (s.version >= R2000 && s.version < R2010) put_rl(rl_at, uint32_t(at.hdl_at));
    if (s.version <= R14 && !s.entity) put_rl(rl14_at, uint32_t(at.hdl_at));

    Writer o;
    size_t size = w.buf.size();
    if (size < 0x8000) {
        o.RS(unsigned(size));
    } else {
        o.RS(unsigned(0x8000 | (size & 0x7FFF)));
        o.RS(unsigned(size >> 15));
    }
    if (s.version >= R2010) {
        for (size_t v = hdl_bits;; v >>= 7) {
            if (v < 0x80) { o.RC(unsigned(v)); break; }
            o.RC(unsigned(0x80 | (v & 0x7F)));
        }
    }
    std::vector<unsigned char> out = o.buf;
    out.insert(out.end(), w.buf.begin(), w.buf.end());
    uint16_t crc = crc16(0xC0C1, out.data(), out.size());
    if (!good_crc) crc ^= 1;
    out.push_back(uint8_t(crc & 0xFF));
    out.push_back(uint8_t(crc >> 8));
    return out;
}

TEST(DwgObjects, FramingPerRelease)
{
    const Shape shapes[] = {
        {R13, 0x33, false, 0},       /* LAYER: the data size after the EED */
        {R14, 0x13, true, 0},        /* LINE: the entity stage finds the handle stream */
        {R2000, 0x33, false, 0},
        {R2000, 0x13, true, 0},
        {R2004, 0x2A, false, 0},
        {R2007, 0x33, false, 3},
        {R2007, 0x33, false, 2100}, /* a string stream past 0x7FFF bits: its size has a high word */
        {R2010, 0x33, false, 3},
        {R2013, 0x1F3, false, 0},   /* OT as a raw short */
        {R2018, 600, true, 5},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.version) + " type " + std::to_string(s.type));
        Layout at;
        std::vector<unsigned char> img(3, 0xEE);   /* the object does not start the buffer */
        std::vector<unsigned char> obj = make_object(s, at);
        img.insert(img.end(), obj.begin(), obj.end());
        img.push_back(0xEE);
        File f;
        f.version = s.version;
        f.objects = img.data();
        f.objects_size = img.size();
        Class c;
        c.number = 600;
        c.dxf_name = "MYENTITY";
        c.item_class_id = 0x1F2;
        f.class_list.push_back(c);
        kit::Drawing d;
        Object o;
        ASSERT_TRUE(frame_object(f, 3, o, d));
        EXPECT_TRUE(d.audit.empty()) << d.audit.front();
        EXPECT_EQ(o.handle, 0x2Au);
        EXPECT_EQ(o.type, s.type);
        EXPECT_EQ(o.offset, 3u);
        EXPECT_EQ(o.data.pos, at.data_at);
        EXPECT_EQ(o.data.BS(), 77);
        EXPECT_FALSE(o.data.bad);
        bool late = s.version <= R14 && s.entity;
        if (late) {
            /* the data runs on; the handle stream is left to the entity stage */
            EXPECT_EQ(o.hdl.left(), 0u);
            EXPECT_EQ(o.data.size_bits, size_t(o.size) * 8);
            continue;
        }
        EXPECT_EQ(o.data.size_bits, at.data_end);
        EXPECT_EQ(o.has_strings, s.version >= R2007 && s.str_units > 0);
        if (o.has_strings) {
            EXPECT_EQ(o.str.pos, at.str_at);
            std::string t = o.text_stream().T();
            EXPECT_EQ(t.size(), s.str_units);
            EXPECT_EQ(t.substr(0, 3), std::string("abc").substr(0, s.str_units));
            EXPECT_FALSE(o.str.bad);
            EXPECT_EQ(o.str.left(), 0u) << "the string stream ends at its size field";
        }
        EXPECT_EQ(o.hdl.pos, at.hdl_at);
        HandleRef h = o.hdl.H();
        EXPECT_FALSE(o.hdl.bad);
        EXPECT_EQ(h.code, 4);
        EXPECT_EQ(h.value, 0x1Fu);
    }
}

TEST(DwgObjects, DamagedObjects)
{
    const Shape s2000 = {R2000, 0x33, false, 0}, s2010 = {R2010, 0x33, false, 3};
    struct Case {
        const char *what;
        Shape shape;
        std::function<void(std::vector<unsigned char> &)> damage;
        bool frames;   /* the object is still read, with an audit line */
        const char *says;
    } cases[] = {
        {"a wrong CRC", s2000, [](std::vector<unsigned char> &v) { v.back() ^= 0x10; }, true, "CRC"},
        {"cut inside", s2000, [](std::vector<unsigned char> &v) { v.resize(v.size() - 5); }, false, "more than are left"},
        {"size of zero", s2000, [](std::vector<unsigned char> &v) { v[0] = 0; }, false, "no readable size"},
        {"size beyond the buffer", s2000, [](std::vector<unsigned char> &v) { v[0] = 0xFF; v[1] = 0x7F; }, false, "more than are left"},
        {"the data size past the object", s2000, [](std::vector<unsigned char> &v) { v[3] = 0x7F; }, false, "data size"},
        {"the handle stream reaching into the head", s2010, [](std::vector<unsigned char> &v) { v[2] = 0x7F; }, false, "inside its head"},
        {"the EED beyond the object", s2000,
         [](std::vector<unsigned char> &v) {
             /* BS 3 of the EED sits after the type (10 bits), RL (32) and H (16): make it BS 0xFF */
             Bits b(v.data() + 2, v.size() - 2, R2000);
             b.BS(); b.RL(); b.H();
             size_t at = 16 + b.pos + 2;
             for (int i = 0; i < 8; ++i) {
                 unsigned char m = uint8_t(0x80 >> ((at + i) % 8));
                 v[(at + i) / 8] |= m;
             }
         },
         false, "extended data"},
        {"the string size larger than the data", s2010,
         [](std::vector<unsigned char> &v) {
             /* the string size word lies in the bytes just before the handle stream */
             Layout at;
             make_object({R2010, 0x33, false, 3}, at);
             size_t word = 24 + at.hdl_at - 17;
             for (int i = 0; i < 15; ++i) {
                 unsigned char m = uint8_t(0x80 >> ((word + i) % 8));
                 v[(word + i) / 8] |= m;
             }
         },
         false, "string stream larger"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Layout at;
        std::vector<unsigned char> img = make_object(c.shape, at);
        c.damage(img);
        File f;
        f.version = c.shape.version;
        f.objects = img.data();
        f.objects_size = img.size();
        kit::Drawing d;
        Object o;
        EXPECT_EQ(frame_object(f, 0, o, d), c.frames);
        ASSERT_EQ(d.audit.size(), 1u);
        EXPECT_NE(d.audit[0].find(c.says), std::string::npos) << d.audit[0];
    }
    /* an offset outside the objects */
    std::vector<unsigned char> img(4, 0);
    File f;
    f.version = R2000;
    f.objects = img.data();
    f.objects_size = img.size();
    kit::Drawing d;
    Object o;
    EXPECT_FALSE(frame_object(f, 4, o, d));
    EXPECT_FALSE(frame_object(f, ~0ull, o, d));
    EXPECT_EQ(d.audit.size(), 2u);
}

TEST(DwgObjects, TypeNames)
{
    File f;
    Class a, b;
    a.number = 500;
    a.dxf_name = "DICTIONARYVAR";
    b.number = 510;   /* out of order: found by search */
    b.dxf_name = "HATCH";
    f.class_list = {a, b};
    const struct {
        uint16_t type;
        const char *name;
    } cases[] = {
        {0x01, "TEXT"}, {0x13, "LINE"}, {0x0A, "VERTEX"}, {0x0F, "POLYLINE"}, {0x1E, "POLYLINE"},
        {0x14, "DIMENSION"}, {0x1C, "3DFACE"}, {0x30, "BLOCK_CONTROL"}, {0x31, "BLOCK_HEADER"},
        {0x33, "LAYER"}, {0x39, "LTYPE"}, {0x2A, "DICTIONARY"}, {0x4D, "LWPOLYLINE"}, {0x52, "LAYOUT"},
        {0x09, ""}, {0x53, ""}, {0x1F2, "ACAD_PROXY_ENTITY"}, {0x1F3, "ACAD_PROXY_OBJECT"},
        {500, "DICTIONARYVAR"}, {510, "HATCH"}, {501, ""}, {9999, ""},
    };
    for (const auto &c : cases) EXPECT_STREQ(type_name(f, c.type), c.name) << c.type;
}


/* ------------------------------------------------------------ damaged drawings */

uint32_t get32(const std::vector<unsigned char> &v, size_t at)
{
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}

void put32(std::vector<unsigned char> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

/* The locator record of section number n (0 header, 1 classes, 2 map). */
size_t locator(const std::vector<unsigned char> &v, unsigned n)
{
    uint32_t count = get32(v, 0x15);
    for (uint32_t i = 0; i < count; ++i)
        if (v[0x19 + 9 * i] == n) return 0x19 + 9 * size_t(i);
    return 0;
}

/* Reads the image as the reader does, framing every object the map
 * gives; the image sits in a buffer of exactly its size, so a read
 * beyond it shows under the sanitizer. */
short read_all(const std::vector<unsigned char> &img, kit::Drawing &d)
{
    std::unique_ptr<unsigned char[]> exact(new unsigned char[img.size() ? img.size() : 1]);
    std::copy(img.begin(), img.end(), exact.get());
    File f;
    short err = read_file_r13(exact.get(), img.size(), f, d);
    if (err != DWGKIT_E_NONE) return err;
    EXPECT_NE(f.objects, nullptr);
    for (const MapEntry &m : f.map) {
        EXPECT_LT(m.offset, img.size());
        Object o;
        if (frame_object(f, m.offset, o, d)) {
            EXPECT_LE(o.offset + o.size, img.size());
            EXPECT_LE(o.data.size_bits, size_t(o.size) * 8);
        }
    }
    return err;
}

TEST(DwgFileR13, DamagedImages)
{
    std::string dir = testdata_dir();
    for (const char *name : {"ldwg_example_r13.dwg", "ldwg_2000_entities-2d.dwg"}) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> good = slurp(dir + "/dwg/" + name);
        if (good.empty()) GTEST_SKIP() << "no sample drawings in " << dir;
        const size_t map_loc = locator(good, 2), head_loc = locator(good, 0);
        ASSERT_NE(map_loc, 0u);
        ASSERT_NE(head_loc, 0u);
        const uint32_t map_at = get32(good, map_loc + 1), map_size = get32(good, map_loc + 5);
        const uint32_t head_at = get32(good, head_loc + 1);

        struct Case {
            std::string what;
            std::function<void(std::vector<unsigned char> &)> damage;
            short err;   /* DWGKIT_E_NONE: read, with audit lines */
        };
        std::vector<Case> cases = {
            {"cut inside the file header", [](std::vector<unsigned char> &v) { v.resize(0x20); }, DWGKIT_E_NOT_DXF},
            {"no bytes but the magic", [](std::vector<unsigned char> &v) { v.resize(6); }, DWGKIT_E_NOT_DXF},
            {"a record count beyond the file", [](std::vector<unsigned char> &v) { put32(v, 0x15, 0x10000000); },
             DWGKIT_E_NOT_DXF},
            {"the map's locator past the end",
             [&](std::vector<unsigned char> &v) { put32(v, map_loc + 1, uint32_t(v.size() - 4)); }, DWGKIT_E_NOT_DXF},
            {"the map's size past the end", [&](std::vector<unsigned char> &v) { put32(v, map_loc + 5, 0xFFFFFFF0u); },
             DWGKIT_E_NONE},
            {"the header's locator past the end",
             [&](std::vector<unsigned char> &v) { put32(v, head_loc + 1, 0xFFFFFFF0u); }, DWGKIT_E_NONE},
            {"the header claims more than its section",
             [&](std::vector<unsigned char> &v) { put32(v, head_at + 16, 0x7FFFFFFF); }, DWGKIT_E_NONE},
            {"a header sentinel byte", [&](std::vector<unsigned char> &v) { v[head_at + 3] ^= 0xFF; }, DWGKIT_E_NONE},
            {"a map page larger than the map",
             [&](std::vector<unsigned char> &v) { v[map_at] = 0xFF; v[map_at + 1] = 0xFF; }, DWGKIT_E_NOT_DXF},
            {"a map page of one byte", [&](std::vector<unsigned char> &v) { v[map_at] = 0; v[map_at + 1] = 1; },
             DWGKIT_E_NOT_DXF},
            {"a flipped byte in the map", [&](std::vector<unsigned char> &v) { v[map_at + 9] ^= 0x5A; }, DWGKIT_E_NONE},
            {"a flipped byte in the file header CRC", [&](std::vector<unsigned char> &v) {
                 v[0x19 + 9 * get32(v, 0x15)] ^= 1; }, DWGKIT_E_NONE},
        };
        /* cut at the start of each section */
        uint32_t count = get32(good, 0x15);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = get32(good, 0x19 + 9 * size_t(i) + 1);
            if (at == 0 || at >= good.size()) continue;
            short err = at <= map_at ? DWGKIT_E_NOT_DXF : DWGKIT_E_NONE;
            cases.push_back({"cut at section " + std::to_string(good[0x19 + 9 * i]),
                             [at](std::vector<unsigned char> &v) { v.resize(at); }, err});
        }
        /* A page cut short is not read: what is left is read when the
         * first page is whole. */
        size_t first_page = (size_t(good[map_at]) << 8 | good[map_at + 1]) + 2;
        cases.push_back({"cut inside the map", [&](std::vector<unsigned char> &v) { v.resize(map_at + map_size / 2); },
                         first_page <= map_size / 2 ? DWGKIT_E_NONE : DWGKIT_E_NOT_DXF});
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<unsigned char> img = good;
            c.damage(img);
            kit::Drawing d;
            short err = read_all(img, d);
            EXPECT_EQ(err, c.err);
            if (err == DWGKIT_E_NONE) {
                EXPECT_FALSE(d.audit.empty()) << "the damage is not told";
            }
        }

        /* Every byte of the file header and of the first map page changed
         * in turn: whatever comes of it, no read goes astray. */
        std::vector<size_t> spots;
        for (size_t i = 0; i < 0x19 + 9 * size_t(count) + 18; ++i) spots.push_back(i);
        for (size_t i = 0; i < 64 && i < map_size; ++i) spots.push_back(map_at + i);
        for (size_t at : spots) {
            std::vector<unsigned char> img = good;
            img[at] ^= 0xA5;
            kit::Drawing d;
            read_all(img, d);
        }
    }
}


/* The objects of the R2004-R2018 samples, from the sections that the
 * R2004 file structure decompresses: each frames, with the map's handle,
 * its CRC right, and from R2007 on the names of the tables found in the
 * string stream. */
TEST(DwgObjects, SampleObjectsOfLaterReleases)
{
    std::string dir = testdata_dir();
    if (slurp(dir + "/dwg/ldwg_example_2004.dwg").empty()) GTEST_SKIP() << "no sample drawings in " << dir;
    for (const char *name : {"ldwg_example_2004.dwg", "ldwg_example_2010.dwg", "ldwg_example_2013.dwg",
                             "ldwg_example_2018.dwg", "ldwg_2013_gh109_1.dwg"}) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> img = slurp(dir + "/dwg/" + name);
        ASSERT_FALSE(img.empty());
        kit::Drawing d;
        File f;
        ASSERT_EQ(read_file_r2004(img.data(), img.size(), f, d), DWGKIT_E_NONE);
        d.audit.clear();   /* the file structure's own lines are its stage's business */
        ASSERT_GT(f.map.size(), 100u);
        std::set<std::string> layers;
        for (const MapEntry &m : f.map) {
            Object o;
            ASSERT_TRUE(frame_object(f, m.offset, o, d)) << d.audit.back();
            EXPECT_EQ(o.handle, m.handle);
            if (o.type == 0x33 && o.has_strings) {
                /* the layer's name is the string stream's first text */
                layers.insert(o.text_stream().T());
                EXPECT_FALSE(o.text_stream().bad);
            }
        }
        for (const std::string &line : d.audit) ADD_FAILURE() << "audit: " << line;
        if (f.version >= R2007) {
            EXPECT_EQ(layers.count("0"), 1u) << "layer 0 among " << layers.size();
        }
    }
}


/* Bytes that are no object, framed as one of each release at many
 * offsets: every answer stays inside the buffer. */
TEST(DwgObjects, FramingGarbage)
{
    std::string dir = testdata_dir();
    std::vector<unsigned char> bytes = slurp(dir + "/dwg/ldwg_2000_entities-2d.dwg");
    if (bytes.empty()) GTEST_SKIP() << "no sample drawings in " << dir;
    std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    for (int version : {R13, R2000, R2004, R2007, R2010, R2018}) {
        File f;
        f.version = version;
        f.objects = exact.get();
        f.objects_size = bytes.size();
        kit::Drawing d;
        size_t framed = 0;
        for (size_t at = 0; at < bytes.size(); ++at) {
            Object o;
            if (!frame_object(f, at, o, d)) continue;
            ++framed;
            const size_t end = size_t(o.size) * 8;
            EXPECT_LE(o.data.size_bits, end);
            EXPECT_LE(o.hdl.size_bits, end);
            EXPECT_LE(o.str.size_bits, end);
            EXPECT_LE(o.data.pos, o.data.size_bits);
            EXPECT_LE(o.hdl.pos, o.hdl.size_bits);
            EXPECT_LE(o.str.pos, o.str.size_bits);
            /* reading on to the end of each stream stays inside it */
            while (!o.data.bad) o.data.BD();
            while (!o.hdl.bad) o.hdl.H();
            while (!o.text_stream().bad) o.text_stream().T();
        }
        EXPECT_GT(d.audit.size(), 0u) << version;
        EXPECT_GT(framed, 0u) << version << ": the streams were never set up";
    }
}

} // namespace
