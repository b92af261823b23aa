// Wide text: the ANSI code page round trip (with '?' for what it cannot
// hold), the byte limits of conversions and file names, the failure leaving
// an empty string, the in-place edits (including texts longer than the
// justification width), and the file wrappers on names built with '\'.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kplat_text.h"
#include "kwchar.h"

namespace fs = std::filesystem;

namespace {

// Zero-extends each byte into one UTF-16 unit, with no code page involved, so it suits only the
// ASCII names used here: byte 0x80 would become U+0080, not the euro sign. The loop variable is
// unsigned because a signed char would turn 0xE9 into 0xFFE9.
std::u16string widen(const std::string &s)
{
    std::u16string r;
    for (unsigned char c : s) r += (char16_t)c;
    return r;
}

TEST(WideConversion, AnsiCodePageRoundTrip)
{
    struct {
        std::u16string wide;
        std::string ansi;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u20AC\u00E9\u00DF", "\x80\xE9\xDF"},          // euro sign, e acute, sharp s
        {u"\u0160\u2122\u0178\u00FF", "\x8A\x99\x9F\xFF"},
        {u"x\u4E00y", "x?y"},                             // not in the code page
        {u"e\u0301t\u00E9", "\xE9t\xE9"},                 // letter + combining accent
        {u"", ""},
    };
    for (auto &c : cases) {
        char a[32];
        kchar w[32];
        // The count returned includes the terminator, so "abc" gives 4 and the empty text gives 1.
        // That keeps an empty result apart from the 0 of a failure.
        int n = unicode_to_ascii(a, c.wide.c_str(), sizeof a);
        EXPECT_EQ(n, (int)c.ansi.size() + 1);
        EXPECT_EQ(std::string(a), c.ansi);
        // A '?' no longer tells which character it replaced, and 'e' plus U+0301 comes out as the
        // single byte 0xE9, which would widen to one unit instead of two.
        if (c.ansi.find('?') != std::string::npos || c.wide.find(u'\u0301') != std::u16string::npos)
            continue;  // not reversible
        EXPECT_EQ(ascii_to_unicode(w, a, 32), (int)c.wide.size() + 1);
        EXPECT_EQ(std::u16string(w), c.wide);
    }
}

TEST(WideConversion, EveryByteSurvivesTheRoundTrip)
{
    char bytes[256], back[256];
    // Byte value i sits at index i - 1, so the 255 nonzero values and the NUL fill the 256 places
    // exactly. This is why the euro sign, byte 0x80, is looked up at 0x80 - 1 below.
    for (int i = 1; i < 256; i++) bytes[i - 1] = (char)i;
    bytes[255] = 0;
    kchar wide[256];
    ASSERT_EQ(ascii_to_unicode(wide, bytes, 256), 256);
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    ASSERT_EQ(unicode_to_ascii(back, wide, 256), 256);
    EXPECT_EQ(std::memcmp(bytes, back, 256), 0);
}

TEST(WideConversion, TooSmallGivesZeroAndAnEmptyString)
{
    std::u16string name(300, u'n');
    char a[256];
    // Filling with 'x' makes the later check of a[0] prove that the failing call wrote the
    // terminator itself.
    std::memset(a, 'x', sizeof a);
    EXPECT_EQ(unicode_to_ascii(a, name.c_str(), 255), 0);
    EXPECT_EQ(a[0], 0);

    // 254 characters and the NUL fit in 255 bytes; 255 do not.
    std::u16string fits(254, u'f'), one_more(255, u'f');
    EXPECT_EQ(unicode_to_ascii(a, fits.c_str(), 255), 255);
    EXPECT_EQ(std::strlen(a), 254u);
    EXPECT_EQ(unicode_to_ascii(a, one_more.c_str(), 255), 0);
    EXPECT_EQ(a[0], 0);

    kchar w[4] = {u'x', u'x', u'x', u'x'};
    // Four characters need five units with the NUL, so a room of 4 fails, while "abc" fills it
    // exactly.
    EXPECT_EQ(ascii_to_unicode(w, "abcd", 4), 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(ascii_to_unicode(w, "abc", 4), 4);

    // Size 0 asks for the size and writes nothing.
    a[0] = 'x';
    EXPECT_EQ(unicode_to_ascii(a, u"abc", 0), 4);
    EXPECT_EQ(a[0], 'x');
    // A null source also returns 0 and empties the buffer. The 'x' left by the size query above
    // shows that this call did the clearing.
    EXPECT_EQ(unicode_to_ascii(a, nullptr, 8), 0);
    EXPECT_EQ(a[0], 0);
}

TEST(WideConversion, CodePage932)
{
    struct {
        std::string sjis;
        std::u16string wide;
    } cases[] = {
        {"\x82\xA0\x88\x9F\x81\x40", u"\u3042\u4E9C\u3000"},
        {"A\x5C\xB1", u"A\\\uFF71"},            // ASCII, backslash, half-width katakana
        {"\x87\x40\xF0\x40", u"\u2460\uE000"},   // NEC row 13, user-defined area
        {"\x88\x40x", u"\uFFFD" "x"},               // unmapped pair
        {"a\x82", u"a\uFFFD"},                       // lead byte at the end
        {"", u""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.sjis);
        kchar w[16];
        // Unlike the ANSI conversions, this one takes a byte length and returns the units without
        // a terminator, so the result is built from pointer and count. An unmapped pair uses up
        // both bytes for one U+FFFD: 0x88 0x40 'x' gives two units.
        const int n = kplat_cp932_to_wide(c.sjis.data(), (int)c.sjis.size(), w, 16);
        EXPECT_EQ(std::u16string((const char16_t *)w, (size_t)n), c.wide);
    }
    kchar one[1];
    // Two double-byte characters need two units and there is room for one. The 0 returned is the
    // same value that empty input gives, so a caller must tell the two apart by the input length.
    EXPECT_EQ(kplat_cp932_to_wide("\x82\xA0\x82\xA2", 4, one, 1), 0);
}

TEST(WideEdits, Pad)
{
    struct {
        std::u16string in;
        // The sign picks the side: negative pads in front, which shifts the text, and positive
        // pads behind. The size is how many characters are added, not a final width.
        short count;
        kchar ch;
        std::u16string expect;
    } cases[] = {
        {u"ab", -3, u' ', u"   ab"},
        {u"ab", 2, u'*', u"ab**"},
        {u"ab", 0, u'*', u"ab"},
        {u"", -1, u'*', u"*"},
    };
    for (auto &c : cases) {
        kchar s[32];
        for (auto &u : s) u = u'#';
        std::memcpy(s, c.in.c_str(), (c.in.size() + 1) * sizeof(kchar));
        EXPECT_EQ(strpad(s, c.count, c.ch), s);
        EXPECT_EQ(std::u16string(s), c.expect) << c.count;
        // The check starts just past the terminator: "   ab" has its NUL at index 5, so units 6 to
        // 31 must still hold the filler.
        for (size_t k = c.expect.size() + 1; k < 32; k++) ASSERT_EQ(s[k], u'#');
    }
}

TEST(WideEdits, UnpadAndStrip)
{
    kchar s[16];
    struct {
        std::u16string in;
        // 1 strips the front and 0 strips the end. A text made up only of the pad character
        // becomes empty, here with -1 and with 1.
        short direction;
        std::u16string expect;
    } unpad[] = {
        {u"    ", -1, u""}, {u"    ", 1, u""}, {u"  ab  ", 1, u"ab  "}, {u"  ab  ", 0, u"  ab"},
        {u"ab", 1, u"ab"},  {u"", 0, u""},
    };
    for (auto &c : unpad) {
        std::memcpy(s, c.in.c_str(), (c.in.size() + 1) * sizeof(kchar));
        EXPECT_EQ(strunpad(s, u' ', c.direction), s);
        EXPECT_EQ(std::u16string(s), c.expect);
    }
    // Seven characters and the terminator make the 8 units copied.
    std::memcpy(s, u"a,b,,c,", 8 * sizeof(kchar));
    EXPECT_EQ(std::u16string(strstripch(s, u',')), u"abc");
}

TEST(WideEdits, Justify)
{
    struct {
        std::u16string in;
        // Mode 0 puts the blanks on the right, 2 on the left, and 1 centres. Only mode 1 shortens
        // a text that is too long: 9 characters in a width of 5 lose 2 at each end. An unknown
        // mode or a negative width leaves the text as it was.
        short width, mode;
        std::u16string expect;
    } cases[] = {
        {u"abcde", 8, 1, u"  abcde "},     // 1 blank right, 2 left
        {u"abcdefghi", 5, 1, u"cdefg"},    // characters 3 to 7
        {u"abcd", 4, 1, u"abcd"},
        {u"ab", 5, 0, u"ab   "},
        {u"ab", 5, 2, u"   ab"},
        {u"abcdefgh", 5, 0, u"abcdefgh"},  // longer than the width: left alone
        {u"abcdefgh", 5, 2, u"abcdefgh"},
        {u"ab", 5, 3, u"ab"},              // unknown mode
        {u"ab", -2, 1, u"ab"},
        {u"", 3, 1, u"   "},
    };
    for (auto &c : cases) {
        kchar s[32];
        for (auto &u : s) u = u'#';
        std::memcpy(s, c.in.c_str(), (c.in.size() + 1) * sizeof(kchar));
        EXPECT_EQ(strjustify(s, c.width, c.mode), s);
        EXPECT_EQ(std::u16string(s), c.expect) << c.width << " " << c.mode;
        // When a text is cut, units of the old text may remain behind the new terminator, so the
        // filler is checked only past the longer of input and result. For "abcdefghi" cut to 5
        // that is from index 10, not 6.
        size_t end = std::max(c.in.size(), c.expect.size()) + 1;
        for (size_t k = end; k < 32; k++) ASSERT_EQ(s[k], u'#');
    }
}

TEST(WideHelpers, BoundedCopyAlwaysTerminates)
{
    kchar d[4] = {u'#', u'#', u'#', u'#'};
    // The limit counts units with the terminator: 4 leaves room for three characters and the NUL.
    EXPECT_EQ(std::u16string(kstrncpy(d, u"abcdef", 4)), u"abc");
    EXPECT_EQ(kstrlen(d), 3u);
    EXPECT_EQ(kstrlen(nullptr), 0u);
    EXPECT_LT(kstrcmp(u"ab", u"abc"), 0);
    EXPECT_GT(kstrcmp(u"\u00E9", u"z"), 0);  // by unit value
    EXPECT_EQ(kstrcmp(kstrcpy(d, u"xy"), u"xy"), 0);
}

TEST(WideEdits, CaseMappingIsAsciiOnly)
{
    kchar s[16];
    std::memcpy(s, u"abz\u00E9AZ1\u00C9", 9 * sizeof(kchar));
    EXPECT_EQ(std::u16string(struprkelm(s)), u"ABZ\u00E9AZ1\u00C9");
    // This runs on the upper-cased text left by the call before, so letters that began as capitals
    // come out small too, while the accented ones stay as they were.
    EXPECT_EQ(std::u16string(strlwrkelm(s)), u"abz\u00E9az1\u00C9");
}

// Each test works in a fresh folder under the build folder.
class WideFiles : public ::testing::Test {
protected:
    // The folder bears the test's name, so tests of this fixture do not share files, and leftovers
    // of an interrupted run are removed first. The second call overwrites ec, so the assertion
    // judges only whether the folders could be made.
    void SetUp() override
    {
        dir_ = "wchar_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::create_directories(dir_ + "/sub", ec);
        ASSERT_FALSE(ec);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The name as the system builds it: with '\' between the parts.
    std::u16string wname(const std::string &rest) const { return widen(dir_ + "\\" + rest); }
    // Plain '/' paths serve the helpers below, which set up and check files through the standard
    // library, independently of the wrappers under test.
    std::string path(const std::string &rest) const { return dir_ + "/" + rest; }
    void write(const std::string &rest, const std::string &text) const
    {
        // Binary mode keeps the bytes as given on every platform. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        FILE *f = std::fopen(path(rest).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string read(const std::string &rest) const
    {
        std::string r;
        FILE *f = std::fopen(path(rest).c_str(), "rb");
        // The marker keeps an absent file apart from an empty one, which reads as "".
        if (!f) return "<missing>";
        int c;
        while ((c = std::fgetc(f)) != EOF) r += (char)c;
        std::fclose(f);
        return r;
    }
    std::string dir_;
};

TEST_F(WideFiles, OpenWithBackslashesAndSize)
{
    FILE *f = fwopen(wname("sub\\data.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fflush(f);
    // Moves the position to 3, so a size taken from the position would show as 3 instead of 10.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(get_file_size(f), 10);  // the file's length, not the position
    std::fclose(f);
    EXPECT_EQ(read("sub/data.txt"), "0123456789");
    EXPECT_EQ(get_file_size(nullptr), -1);

    EXPECT_EQ(fwopen(wname("sub\\missing.txt").c_str(), "rb"), nullptr);
}

TEST_F(WideFiles, NamesLongerThan254BytesFail)
{
    std::u16string longname = wname(std::string(300, 'n'));
    EXPECT_EQ(fwopen(longname.c_str(), "wb"), nullptr);
    EXPECT_EQ(wremove(longname.c_str()), -1);
    EXPECT_EQ(wrename(longname.c_str(), wname("x").c_str()), -1);
    EXPECT_EQ(wrename(wname("x").c_str(), longname.c_str()), -1);
}

TEST_F(WideFiles, RenameNeverOverwrites)
{
    write("a.txt", "A");
    write("b.txt", "B");
    // The rename of POSIX systems silently replaces an existing target, so refusal has to come
    // from the wrapper. Both contents are read back to show that neither file was touched.
    EXPECT_EQ(wrename(wname("a.txt").c_str(), wname("b.txt").c_str()), -1);
    EXPECT_EQ(read("a.txt"), "A");
    EXPECT_EQ(read("b.txt"), "B");

    EXPECT_EQ(wrename(wname("a.txt").c_str(), wname("sub\\c.txt").c_str()), 0);
    EXPECT_EQ(read("a.txt"), "<missing>");
    EXPECT_EQ(read("sub/c.txt"), "A");
    EXPECT_EQ(wrename(wname("a.txt").c_str(), wname("d.txt").c_str()), -1);  // source gone
}

TEST_F(WideFiles, RemoveDeletesFilesOnly)
{
    write("sub/gone.txt", "x");
    EXPECT_EQ(wremove(wname("sub\\gone.txt").c_str()), 0);
    EXPECT_EQ(read("sub/gone.txt"), "<missing>");
    EXPECT_EQ(wremove(wname("sub\\gone.txt").c_str()), -1);
    // An empty folder is the telling case, since the C remove function on POSIX systems deletes
    // one.
    fs::create_directories(path("empty"));
    EXPECT_NE(wremove(wname("empty").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("empty")));
}

// A writer removes its unfinished output only when it is a regular file:
// never a folder, never a device it was pointed at.
TEST_F(WideFiles, OnlyRegularFilesCountAsFiles)
{
    write("sub/plain.txt", "x");
#if defined(_WIN32)
    const char *device = "NUL";
#else
    const char *device = "/dev/null";
#endif
    struct {
        std::string name;
        int regular;
    } cases[] = {
        {dir_ + "\\sub\\plain.txt", 1},
        {path("sub/plain.txt"), 1},
        {path("sub"), 0},
        {path("sub/missing.txt"), 0},
        {device, 0},
    };
    // The answer 0 covers folders, devices and missing names alike, so it does not say that
    // something exists there.
    for (const auto &c : cases) EXPECT_EQ(kplat_is_regular_file(c.name.c_str()), c.regular) << c.name;
    EXPECT_EQ(kplat_is_regular_file(nullptr), 0);
}

// Every reader of text files goes through kelm_read_line: a '\r' is dropped
// only right before the line's end (also where a long line is cut), a long
// line never becomes two, and the last line without '\n' still counts.
TEST(ReadLine, LinesOfWindowsAndPosixFiles)
{
    struct Line {
        // The length without the terminator; ended is 1 when the line's '\n' was consumed and 0
        // when the file ran out first.
        long n;
        std::string text;
        int ended;
    };
    struct {
        const char *what;
        std::string bytes;
        // The room given to the reader, with the NUL: size 4 keeps three characters, so "abcdef"
        // yields "abc" and the rest of that line is skipped. It must not exceed the 16 bytes of
        // buf below.
        size_t size;
        std::vector<Line> lines; // then -1
    } cases[] = {
        {"CR LF and LF", "a\r\nb\n", 16, {{1, "a", 1}, {1, "b", 1}}},
        {"a CR inside the line stays", "a\rb\n", 16, {{3, "a\rb", 1}}},
        {"CR before the end of the file", "x\r", 16, {{1, "x", 0}}},
        {"two CRs, one dropped", "\r\r\n", 16, {{1, "\r", 1}}},
        {"empty lines", "\n\r\n", 16, {{0, "", 1}, {0, "", 1}}},
        {"a long line is cut, its CR LF still ends it", "abcdef\r\ng\n", 4, {{3, "abc", 1}, {1, "g", 1}}},
        {"CR just past the cut", "abc\r\n", 4, {{3, "abc", 1}}},
        {"CR at the cut of a longer line", "ab\rcd\n", 4, {{3, "ab\r", 1}}},
        {"empty file", "", 16, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // tmpfile opens in binary update mode, so each '\r' reaches the reader unchanged. The
        // rewind is needed between writing and reading the same stream.
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        rewind(f);
        char buf[16];
        int ended = -1;
        for (const Line &l : c.lines) {
            EXPECT_EQ(kelm_read_line(f, buf, c.size, &ended), l.n);
            EXPECT_EQ(std::string(buf), l.text);
            EXPECT_EQ(ended, l.ended);
        }
        // One more call after the listed lines must report the end and empty the buffer, so no
        // text of the previous line is left to be taken for a new one. For the empty file this is
        // the first call.
        EXPECT_EQ(kelm_read_line(f, buf, c.size, &ended), -1);
        EXPECT_STREQ(buf, "");
        fclose(f);
    }
}

}  // namespace
