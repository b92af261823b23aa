/* test_iges_reader.cpp: the IGES reader against files it must read exactly
 * and files it must refuse cleanly.  What it hunts: wrong strides and
 * offsets, delimiters found inside strings, counts and pointers from the file
 * that run past a section or a buffer, numbers read through the C locale or
 * accepted when not finite, the parser's count, the unit table, and the
 * log's prefix and once-only messages.  No catalogue is loaded (except in
 * the label test), so a logged message reads "message N".  Every test also
 * checks that the reader gave back all traced memory. */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "iges_fixture.h"
#include "iges_read.h"
#include "kmem.h"
#include "kplatform.h"
#include "krecords.h"
#include "kwchar.h"
#include "msg.h"

using namespace igesfix;

namespace {

// Builds the text a logged message has while no catalogue is loaded. Nearly every check of
// iges_last_error() here compares against it, so those checks hold only as long as no earlier test
// has left a catalogue loaded.
std::string msg(int n)
{
    return "message " + std::to_string(n);
}

class Iges : public ::testing::Test {
protected:
    // Set by SetUp and read back by TearDown: the count of live traced blocks, and the
    // process-wide linear tolerance that a test may change.
    size_t blocks0 = 0;
    double tol0 = 0;
    void SetUp() override
    {
        // File and log are closed before the blocks are counted, so that what an aborted test left
        // open does not enter the baseline. The last error is emptied because many checks expect
        // an exact text.
        iges_close_file();
        iges_log_close();
        iges_set_last_error("");
        blocks0 = kplat_pool_live_blocks();
        tol0 = kelmtoll.linear;
        kelmtoll.linear = 1e-6;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, with its file or log still open. Closing both here
        // lets the block count below show real leaks only, and the tolerance goes back for the
        // next test.
        iges_close_file();
        iges_log_close();
        kelmtoll.linear = tol0;
        EXPECT_EQ(kplat_pool_live_blocks(), blocks0) << "traced blocks left behind";
    }
    /* Both passes over bytes written to name; 0 or 1 as the scan returns. */
    short scan(const std::string &name, const std::string &bytes, kchar *unit = nullptr)
    {
        // The wide name is kept in a local because both passes take a pointer into it. The second
        // pass runs only when the first returned 0, so a return of 1 may come from either. Only
        // the first pass gets the unit buffer.
        std::u16string p = write(name, bytes);
        double scale = 0;
        short r = iges_scan_file(p.c_str(), -1, &scale, unit);
        if (r == 0) r = iges_scan_file(p.c_str(), 1, &scale, nullptr);
        return r;
    }
    /* Parses with the default delimiters set. */
    int parse(const char *text, int n, double *v, char *t = nullptr, size_t ts = 0,
              const char **end = nullptr)
    {
        // The parser takes its delimiter from the shared reader state, which a scan may have set
        // to something else, so it is set before each call. The text must begin with a delimiter;
        // without one the parser returns -1.
        iges_reader_state()->param_delim = ',';
        const char *c = text;
        int r = iges_parse_params(&c, n, v, t, ts);
        if (end) *end = c;
        return r;
    }
};

/* ------------------------------------------------------------ line ends */

TEST_F(Iges, LineEndsGiveTheStrideAndTheSameEntries)
{
    // The stride is the 80 columns of a record plus the bytes of its line end: 80 + 0, 80 + 1 or
    // 80 + 2. Blank lines or a byte-order mark in front shift where the sections start but must
    // not change the stride.
    struct {
        const char *what, *prefix, *eol;
        int stride;
    } rows[] = {
        {"LF", "", "\n", 81},
        {"CRLF", "", "\r\n", 82},
        {"no line ends", "", "", 80},
        {"leading blank lines", "\n\n", "\n", 81},
        {"byte-order mark", "\xEF\xBB\xBF", "\n", 81},
        {"byte-order mark, CRLF", "\xEF\xBB\xBF", "\r\n", 82},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(scan("t_iges_eol.igs", row.prefix + file(global(), basic(), row.eol)), 0)
            << iges_last_error();
        const IGES_READER *r = iges_reader_state();
        EXPECT_EQ(r->stride, row.stride);
        EXPECT_EQ(r->s_count, 1);
        EXPECT_EQ(r->d_count, 6);
        IGES_DE e;
        // The raw lines come back as 80 columns and a closing NUL, so these buffers need 81 bytes.
        // Index 72 is column 73, the section letter.
        char raw1[81], raw2[81];
        ASSERT_EQ(iges_read_de(5, &e, raw1, raw2), 0) << iges_last_error();
        EXPECT_EQ(e.type, 100);
        EXPECT_EQ(e.pd_pointer, 3);
        EXPECT_EQ(e.pd_lines, 1);
        EXPECT_EQ(e.sequence1, 5);
        EXPECT_EQ(e.sequence2, 6);
        EXPECT_EQ(strlen(raw1), 80u);
        EXPECT_EQ(raw2[72], 'D');
        // Seven values are asked for and eight slots given, because IGES_NO_VALUE is written
        // behind the last one. The type number 100 is not among the values: from
        // 100,0.,0.,0.,1.,0.,0.,1. the fourth and seventh values are 1.
        double v[8];
        ASSERT_EQ(iges_read_reals(5, e.pd_pointer, e.pd_lines, 7, 1, v), 7);
        EXPECT_EQ(v[3], 1.0);
        EXPECT_EQ(v[6], 1.0);
        EXPECT_EQ(v[7], IGES_NO_VALUE);
        iges_close_file();
    }
}

/* ------------------------------------------------------------ broken files */

TEST_F(Iges, BrokenFilesEndWithTheirMessage)
{
    std::string good = file(global(), basic());
    // The last 81 bytes are the terminate record: 80 columns and one LF.
    std::string no_t = good.substr(0, good.size() - 81);
    /* the first of two S lines without its S: the S section is not where
     * its lines are */
    std::string bad_s = file(global(), basic(), "\n", {"A test file", "of two lines"});
    bad_s[72] = 'X';
    /* the second of three G lines without its G: the G run is broken */
    std::string bad_g = file(global({{21, "60H" + std::string(60, 'A')}}), basic());
    // Record 0 is the S line, so the second G line starts at 2 * 81, and 72 more reaches its
    // column 73. The 60-character author makes the global text 199 characters long, which is three
    // G lines; the usual 144 characters fill exactly two.
    bad_g[2 * 81 + 72] = 'X';
    std::string nul_g = good;
    nul_g[81 + 10] = '\0';
    std::string no_p;
    {
        /* the P lines marked as D: no P section is ever found */
        no_p = good;
        // Stepping by 81 lands on the start of each record, so only column 73 is looked at. A P in
        // the data, or the P count in the terminate record, stays as it is. Q is the letter of no
        // section.
        for (size_t i = 0; i + 81 <= no_p.size(); i += 81)
            if (no_p[i + 72] == 'P') no_p[i + 72] = 'Q';
    }
    // A message of 0 marks the one row whose last error is not a message but the text of the
    // offending line, because that line is logged after its message.
    struct {
        const char *what;
        std::string bytes;
        int message;
    } rows[] = {
        {"empty file", "", 7},
        {"one short line", "S      1\n", 7},
        {"two S lines, no T (under 160 bytes)",
         record("x", 'S', 1, "\n") + record("y", 'S', 2, "\n").substr(0, 60), 7},
        {"no terminate record", no_t, 7},
        {"terminate record far before the end", good + std::string(70000, ' '), 7},
        {"S line without S", bad_s, 9},
        {"G line without G inside the G section", bad_g, 0},
        {"NUL byte in the G section", nul_g, 20},
        {"no P section", no_p, 78},
        {"parameter delimiter not 1H", file("2H,,,", basic()), 18},
        {"record delimiter not 1H", file(global({}, ",2H;;,"), basic()), 19},
        {"no record delimiter", file(global().substr(0, global().size() - 1) + ",", basic()), 20},
        {"global parameter not finite", file(global({{13, "1.0D999"}}), basic()), 21},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(scan("t_iges_bad.igs", row.bytes), 1);
        /* message 17 is followed by the line that lacks the G */
        EXPECT_EQ(iges_last_error(), row.message ? msg(row.message) : bad_g.substr(2 * 81, 80));
        // The same file name is used for each row, so the reader is closed even after a refused
        // scan, before the next row writes its bytes.
        iges_close_file();
    }
    kchar none[64];
    ascii_to_unicode(none, "t_iges_no_such_file.igs", 64);
    // A file that cannot be opened is refused with its own message, here with null passed for both
    // the scale and the unit.
    EXPECT_EQ(iges_scan_file(none, -1, nullptr, nullptr), 1);
    EXPECT_EQ(iges_last_error(), msg(14));
}

/* The letters of column 73 say which section a line is in; where the
 * terminate record counts otherwise, the file is read by the letters and
 * the disagreement is logged. */
TEST_F(Iges, TerminateCountsThatDisagreeWithTheLetters)
{
    // Unit flag 1 gives inches, so the factor of 25.4 checked below shows that the global section
    // was really read, also where the terminate record counts one G line too few.
    const std::string good = file(global({{14, "1"}}), basic());
    ASSERT_EQ(scan("t_iges_t.igs", good), 0) << iges_last_error();
    // A copy of the whole state, since the reader is closed and reused afterwards. Only its counts
    // are used from here on.
    const IGES_READER want = *iges_reader_state();
    iges_close_file();
    const std::string body = good.substr(0, good.size() - 81);
    auto t = [](int s, int g, int d, int p) {
        return "S" + num(s, 7) + "G" + num(g, 7) + "D" + num(d, 7) + "P" + num(p, 7);
    };
    // The log line for one section whose counts differ. With 2 G lines and a terminate record that
    // says 1 it reads "G: 2 lines in the file, 1 in the terminate record".
    auto says = [](char letter, int file, int t_record) {
        return std::string(1, letter) + ": " + std::to_string(file) + " lines in the file, " +
               std::to_string(t_record) + " in the terminate record";
    };
    const int S = want.s_count, G = want.g_count, D = want.d_count, P = want.p_count;
    // The first row takes one from the G count, and with two lines or more the result is still a
    // plausible count rather than 0.
    ASSERT_GE(G, 2);
    struct {
        const char *what;
        std::string t, logged; /* the lines behind message 99 */
    } rows[] = {
        {"G count one short", t(S, G - 1, D, P), says('G', G, G - 1)},
        {"G count larger than the file", t(S, 9999999, D, P), says('G', G, 9999999)},
        {"S and D counts wrong", t(S + 3, G, D - 4, P), says('S', S, S + 3) + "\n" + says('D', D, D - 4)},
        {"P count 0", t(S, G, D, 0), says('P', P, 0)},
    };
    // The log is opened before the scan that must write to it, and closed before it is read,
    // because it appears at its path only on closing. The counts in the state must be those of the
    // sound file, not those of the altered record.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        kchar log[64];
        ascii_to_unicode(log, "t_iges_t.log", 64);
        ASSERT_EQ(iges_log_open(log), 0);
        kchar unit[256];
        ascii_to_unicode(unit, "MM", 256);
        ASSERT_EQ(scan("t_iges_t.igs", body + record(row.t, 'T', 1, "\n"), unit), 0) << iges_last_error();
        const IGES_READER *st = iges_reader_state();
        EXPECT_EQ(st->s_count, want.s_count);
        EXPECT_EQ(st->g_count, want.g_count);
        EXPECT_EQ(st->d_count, want.d_count);
        EXPECT_EQ(st->p_count, want.p_count);
        EXPECT_EQ(st->unit_factor, 25.4);
        /* the last entity's parameters are read as in the sound file */
        double v[8];
        EXPECT_EQ(iges_read_reals(5, 3, 1, 7, 1, v), 7);
        iges_close_file();
        iges_log_close();
        std::string text = read_text("t_iges_t.log");
        EXPECT_NE(text.find(msg(99) + "\n" + row.logged + "\n"), std::string::npos) << text;
    }
}

/* ------------------------------------------------------------ global section */

TEST_F(Iges, GlobalSectionDelimitersAndStrings)
{
    // The leading text is global fields 1 and 2, each with its own closing delimiter: "1H,,1H;,"
    // is the string "," then a delimiter, then the string ";" then a delimiter. With "1H//1H#/"
    // the slash takes effect as soon as field 1 has been read. Authors such as A/B# hold both
    // delimiters, so a reader that looks for them without counting characters would cut the field
    // short.
    struct {
        const char *what;
        std::string g;
        char pd, rd;
        const char *author;
    } rows[] = {
        {"both defaults", global(), ',', ';', "AUTHOR"},
        {"explicit defaults", global({}, "1H,,1H;,"), ',', ';', "AUTHOR"},
        {"custom delimiters", global({{21, "4HA/B#"}}, "1H//1H#/", '/', '#'), '/', '#', "A/B#"},
        {"record delimiter in a string", global({{21, "8HA;B,C;DE"}}), ',', ';', "A;B,C;DE"},
        {"empty record delimiter field", global({}, "1H,,,"), ',', ';', "AUTHOR"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(scan("t_iges_g.igs", file(row.g, basic())), 0) << iges_last_error();
        const IGES_READER *r = iges_reader_state();
        EXPECT_EQ(r->param_delim, row.pd);
        EXPECT_EQ(r->record_delim, row.rd);
        // The arrays are indexed by the IGES field number, not from 0, so entry 21 is the author.
        // Entry 26 lies behind the 25 fields the fixture writes and holds IGES_NO_VALUE.
        ASSERT_NE(r->global_text[21], nullptr);
        EXPECT_STREQ(r->global_text[21], row.author);
        EXPECT_STREQ(r->global_text[25], "20260101.120000");
        EXPECT_EQ(r->global[23], 11.0);
        EXPECT_EQ(r->global[19], 0.001);
        EXPECT_EQ(r->global[26], IGES_NO_VALUE);
        iges_close_file();
    }
}

TEST_F(Iges, UnitFlagsAndNames)
{
    // The factor is millimetres per file unit. The name counts only with flag 3: flag 0 with the
    // name IN still gives 1.0 and MM, while flag 3 with IN gives 25.4. Names match in either case
    // (inch), an unknown name gives factor 1, and a flag of 3.9 is taken as 3, so KM decides.
    struct {
        std::string flag, name;
        double mm;
        const char *label;
    } rows[] = {
        {"1", "4HINCH", 25.4, "Inches"},
        {"2", "2HMM", 1.0, "Millimetres"},
        {"4", "2HFT", 304.79999999999995, "Feet"},
        {"5", "2HMI", 5280 * 304.8, "Miles"},
        {"6", "1HM", 1000.0, "Metres"},
        {"7", "2HKM", 1000000.0, "Kilometres"},
        {"8", "3HMIL", 0.0254, "Mils"},
        {"9", "2HUM", 0.001, "Microns"},
        {"10", "2HCM", 10.0, "Centimetres"},
        {"11", "3HUIN", 25.4e-6, "Microinches"},
        {"12", "2HMM", 1.0, "MM"},
        {"0", "2HIN", 1.0, "MM"},
        {"3", "2HIN", 25.4, "Inches"},
        {"3", "4Hinch", 25.4, "Inches"},
        {"3", "2HFT", 304.79999999999995, "Feet"},
        {"3", "3HUIN", 25.4e-6, "Microinches"},
        {"3", "7HFURLONG", 1.0, "MM"},
        {"3.9", "2HKM", 1000000.0, "Kilometres"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flag + " " + row.name);
        // The buffer starts as "MM" and comes back with the label of the file's unit. Rows with no
        // usable unit end with that same MM.
        kchar unit[256];
        ascii_to_unicode(unit, "MM", 256);
        ASSERT_EQ(scan("t_iges_u.igs", file(global({{14, row.flag}, {15, row.name}}), basic()), unit),
                  0)
            << iges_last_error();
        char label[256];
        unicode_to_ascii(label, unit, 256);
        EXPECT_STREQ(label, row.label);
        EXPECT_EQ(iges_reader_state()->unit_factor, row.mm);
        iges_close_file();
    }
}

TEST_F(Iges, UnknownUnitNameIsLogged)
{
    kchar log[64];
    ascii_to_unicode(log, "t_iges_unit.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    // An unknown unit name is no reason to refuse the file: the scan still returns 0, and the log
    // gets the message with the name, without its Hollerith count, on the line below.
    ASSERT_EQ(scan("t_iges_u2.igs", file(global({{14, "3"}, {15, "7HFURLONG"}}), basic())), 0);
    iges_log_close();
    std::string text = read_text("t_iges_unit.log");
    EXPECT_NE(text.find(msg(92) + "\nFURLONG\n"), std::string::npos) << text;
}

TEST_F(Iges, SameFamilyAndImportTolerance)
{
    // The sender's product id must match as a whole. One more character behind the same seven
    // letters makes it a stranger.
    ASSERT_EQ(scan("t_iges_f.igs", file(global({{3, "7HKELMCAD"}}), basic())), 0);
    EXPECT_EQ(iges_reader_state()->same_family, 1);
    iges_close_file();
    ASSERT_EQ(scan("t_iges_f.igs", file(global({{3, "8HKELMCAD2"}}), basic())), 0);
    EXPECT_EQ(iges_reader_state()->same_family, 0);
    iges_close_file();

    /* The linear tolerance is in metres, parameter 19 in file units. */
    struct {
        const char *flag, *res;
        double linear, expect;
    } rows[] = {
        {"2", "0.001", 1e-5, 0.01},          /* 1e-5 m = 0.01 mm beats 0.001 mm */
        {"2", "0.05", 1e-5, 0.05},
        {"1", "0.0001", 1e-6, 0.0001},       /* 1e-6 m = 3.9e-5 in */
        {"6", "0.0", 1e-3, 1e-3},            /* metres */
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.flag);
        // Set before the scan, because the scan works out the import tolerance. TearDown puts the
        // old value back.
        kelmtoll.linear = row.linear;
        ASSERT_EQ(scan("t_iges_f.igs", file(global({{14, row.flag}, {19, row.res}}), basic())), 0);
        EXPECT_NEAR(iges_reader_state()->import_tolerance, row.expect, row.expect * 1e-12);
        iges_close_file();
    }
}

/* ------------------------------------------------------------ parser */

TEST_F(Iges, ParserTable)
{
    std::string s300(300, 'x');
    std::string long_string = ",300H" + s300 + ",7.,";
    std::string long_number = "," + std::string(300, '1') + ",";
    // The result is the number of values found, or -1. A string fills its place among the values
    // with IGES_NO_VALUE, so the numbers behind it keep their index. Values asked for but not
    // present read as 0: ",1,2," with three asked returns 2 and gives 1, 2, 0. Text that is no
    // number reads as 0, but nan, inf and overflow fail the whole call.
    struct {
        const char *what;
        std::string text;
        int n;
        int result;
        std::vector<double> values;
        const char *string;
        int message;          /* logged message, 0 = none */
    } rows[] = {
        {"E, D and d exponents", ",1.5D2,2.5d-1,3E1,-4e0,", 4, 4, {150, 0.25, 30, -4}, "", 0},
        {"signs, blanks, no digits before the point", ", +1.5 ,-.5,5.,", 3, 3, {1.5, -0.5, 5}, "", 0},
        {"empty fields", ",,,5,", 3, 3, {0, 0, 5}, "", 0},
        {"fewer values than asked", ",1,2,", 3, 2, {1, 2, 0}, "", 0},
        {"no trailing delimiter", ",1,2", 3, 2, {1, 2, 0}, "", 0},
        {"string with both delimiters", ",9HA;B,C;D,E,7,", 2, 2, {IGES_NO_VALUE, 7}, "A;B,C;D,E", 0},
        {"empty string", ",0H,7,", 2, 2, {IGES_NO_VALUE, 7}, "", 0},
        {"string longer than 255", long_string, 2, 2, {IGES_NO_VALUE, 7}, s300.c_str(), 0},
        {"underflow reads as zero", ",1E-400,", 1, 1, {0}, "", 0},
        {"no number reads as zero", ",ABC,", 1, 1, {0}, "", 0},
        {"exhausted list", "", 2, 0, {0, 0}, "", 0},
        {"count past the text", ",5HAB,", 1, -1, {}, "", 91},
        {"negative count", ",-2HAB,", 1, -1, {}, "", 91},
        {"numeric field over 255", long_number, 1, -1, {}, "", 13},
        {"nan", ",nan,", 1, -1, {}, "", 90},
        {"infinity", ",inf,", 1, -1, {}, "", 90},
        {"overflow", ",1E400,", 1, -1, {}, "", 90},
        {"negative overflow", ",-1D400,", 1, -1, {}, "", 90},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        iges_set_last_error("");
        double v[8];
        // The fill of -7 and the text "junk" are values the parser would not produce here, so a
        // slot it failed to write shows up. A row without a string must give an empty text, not
        // the old one.
        for (double &d : v) d = -7.0;
        char text[400] = "junk";
        int r = parse(row.text.c_str(), row.n, v, text, sizeof text);
        EXPECT_EQ(r, row.result);
        for (size_t i = 0; i < row.values.size(); ++i) EXPECT_EQ(v[i], row.values[i]) << i;
        // The slot behind the last value asked for is written on failure too, so a caller's array
        // always needs room for n + 1 values.
        EXPECT_EQ(v[row.n], IGES_NO_VALUE);
        if (r >= 0) {
            EXPECT_STREQ(text, row.string);
        }
        EXPECT_EQ(iges_last_error(), row.message ? msg(row.message) : std::string());
    }
}

TEST_F(Iges, ParserCursorWalksValueByValue)
{
    const char *text = ",3HA,B,2.,,4.";
    // One value per call. The cursor stands on the delimiter in front of the next value, so each
    // call can start where the last one stopped. The comma inside 3HA,B belongs to the string and
    // does not end it.
    iges_reader_state()->param_delim = ',';
    const char *c = text;
    double v[3];
    char t[16];
    const double expect[] = {IGES_NO_VALUE, 2.0, 0.0, 4.0};
    for (double e : expect) {
        ASSERT_EQ(iges_parse_params(&c, 1, v, t, sizeof t), 1);
        EXPECT_EQ(v[0], e);
    }
    // At the end of the text a further call finds nothing and returns 0, which tells a loop to
    // stop.
    EXPECT_EQ(*c, '\0');
    EXPECT_EQ(iges_parse_params(&c, 1, v, t, sizeof t), 0);
    /* the cursor stops on the delimiter behind the last value read */
    c = text;
    ASSERT_EQ(iges_parse_params(&c, 2, v, t, sizeof t), 2);
    // Offset 9 is the comma behind "2.": one leading comma, the five characters of 3HA,B, another
    // comma and the two of "2." come before it.
    EXPECT_EQ(c, text + 9);
}

TEST_F(Iges, ParserCutsAStringOnlyToItsBufferAndSaysSo)
{
    std::string text = ",100H" + std::string(100, 'y') + ",8.,";
    double v[3];
    // The buffer holds 80 characters and the NUL. The cursor still moves on by the full count of
    // 100, so the 8. behind the string is read properly. Cutting is reported as message 93, but
    // the call does not fail.
    char small[81];
    ASSERT_EQ(parse(text.c_str(), 2, v, small, sizeof small), 2);
    EXPECT_EQ(strlen(small), 80u);
    EXPECT_EQ(v[1], 8.0);
    EXPECT_EQ(iges_last_error(), msg(93));
}

TEST_F(Iges, MissingLeadingDelimiterLogsTheText)
{
    kchar log[64];
    ascii_to_unicode(log, "t_iges_p.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    double v[2];
    // The text is 104 characters long and the log shows only the first 80, on the line below the
    // message. The parser is given no string buffer here.
    std::string text = "1,2," + std::string(100, 'z');
    EXPECT_EQ(parse(text.c_str(), 1, v), -1);
    iges_log_close();
    EXPECT_EQ(read_text("t_iges_p.log"), msg(12) + "\n" + text.substr(0, 80) + "\n");
}

TEST_F(Iges, NumbersIgnoreTheLocale)
{
    // Names for the same kind of locale differ between systems, so the first one installed is
    // used. With a decimal comma the C library's own number reading would stop at the point and
    // make 1 of 1.5.
    const char *names[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German"};
    const char *set = nullptr;
    for (const char *n : names)
        if ((set = setlocale(LC_ALL, n)) != nullptr) break;
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
    double v[3];
    int r = parse(",1.5,2.25D1,", 2, v);
    double single = iges_parse_real("0.125");
    // The C locale comes back before anything is checked, so no later test runs with a decimal
    // comma.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(r, 2);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], 22.5);
    EXPECT_EQ(single, 0.125);
}

TEST(IgesReal, ParseRealTable)
{
    // Unlike the parameter parser, this function has no way to report failure: nan and an overflow
    // give 0, and text behind a number is ignored. It needs no reader state, so the fixture is not
    // used.
    struct {
        const char *text;
        double v;
    } rows[] = {
        {"1.5D2", 150.0}, {"1.5d2", 150.0}, {"", 0.0}, {"  -2.5  ", -2.5},
        {"7.D-1", 0.7}, {"12abc", 12.0}, {"nan", 0.0}, {"1E999", 0.0},
    };
    for (const auto &row : rows) EXPECT_EQ(iges_parse_real(row.text), row.v) << row.text;
}

/* ------------------------------------------------------------ entries and data */

TEST_F(Iges, DirectoryEntryNumbersAreCheckedAgainstTheSection)
{
    ASSERT_EQ(scan("t_iges_de.igs", file(global(), basic())), 0);
    // With 6 D lines the valid numbers are 1, 3 and 5. Even numbers, 0 included, get message 25
    // because an entry starts on an odd line; odd numbers outside the section get 23. The largest
    // int checks that the line arithmetic does not wrap.
    struct {
        int de, message;
    } rows[] = {{2, 25}, {0, 25}, {7, 23}, {-1, 23}, {-7, 23}, {2147483647, 23}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.de);
        IGES_DE e;
        // A value that no entry here has, so that any write to the output on a failed call is
        // seen.
        e.type = -99;
        EXPECT_EQ(iges_read_de(row.de, &e, nullptr, nullptr), 1);
        EXPECT_EQ(iges_last_error(), msg(row.message));
        EXPECT_EQ(e.type, -99) << "output written on failure";
    }
}

TEST_F(Iges, MalformedDirectoryLines)
{
    auto ents = basic();
    std::string good = file(global(), ents);
    // Finds the first D line by its first two fields of 8 columns, type 110 and parameter pointer
    // 1. From there offset 32 is the level, 40 the view, and 81 + 56 the label on the second line.
    size_t d0 = good.find("     110       1");
    ASSERT_NE(d0, std::string::npos);
    struct {
        const char *what;
        size_t at;
        std::string bytes;
        int result, message;
        // Expected values where the entry is read. 2.1474E9 just fits 32 bits and is taken as
        // 2147400000, whereas 1.0E+99 is refused. Seven NULs and a 5 read as 5, as blanks would.
        // The label is text, so INFLOW and 1E99 must not go through the number check.
        int32_t level, view;
    } rows[] = {
        {"column 73 not D", d0 + 81 + 72, "X", 1, 24, 0, 0},
        {"level 1.0E+99", d0 + 32, "1.0E+99 ", 1, 90, 0, 0},
        {"level NaN", d0 + 32, "     NAN", 1, 90, 0, 0},
        {"view not a number", d0 + 40, "   ABC  ", 0, 0, 0, 0},
        {"NUL bytes", d0 + 40, std::string("\0\0\0\0\0\0\0", 7) + "5", 0, 0, 0, 5},
        {"level as a real", d0 + 32, "2.1474E9", 0, 0, 2147400000, 0},
        {"label text that reads as infinity", d0 + 81 + 56, "INFLOW  ", 0, 0, 0, 0},
        {"label 1E99", d0 + 81 + 56, "1E99    ", 0, 0, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string b = good;
        // Each replacement has the length of what it covers, so the records stay 81 bytes long and
        // only the field itself is wrong. The scan accepts all these files; the fault comes out
        // when the entry is read.
        b.replace(row.at, row.bytes.size(), row.bytes);
        ASSERT_EQ(scan("t_iges_dl.igs", b), 0);
        iges_set_last_error("");
        IGES_DE e;
        char raw1[81];
        EXPECT_EQ(iges_read_de(1, &e, raw1, nullptr), row.result);
        EXPECT_EQ(iges_last_error(), row.message ? msg(row.message) : std::string());
        if (row.result == 0) {
            EXPECT_EQ(e.level, row.level);
            EXPECT_EQ(e.view, row.view);
            EXPECT_EQ(strlen(raw1), 80u);
        }
        iges_close_file();
    }
}

TEST_F(Iges, StatusDigitsReadBlanksAsZero)
{
    auto ents = basic();
    // Four fields of two digits with a blank for each leading zero. They read as 01020304, that is
    // 1020304, and the split takes the pairs off again as 1, 2, 3 and 4.
    ents[0].status = " 1 2 3 4";
    ASSERT_EQ(scan("t_iges_st.igs", file(global(), ents)), 0);
    IGES_DE e;
    ASSERT_EQ(iges_read_de(1, &e, nullptr, nullptr), 0);
    EXPECT_EQ(e.status, 1020304);
    int32_t b, s, u, h;
    iges_split_status(e.status, &b, &s, &u, &h);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(u, 3);
    EXPECT_EQ(h, 4);
}

TEST_F(Iges, ParameterDataPointersAndCounts)
{
    ASSERT_EQ(scan("t_iges_pd.igs", file(global(), basic())), 0);
    // The section has three P lines, so pointers 1 to 3 are valid and 4 is the first one past the
    // end. A pointer outside gives message 26, a count below 1 gives 27.
    struct {
        int32_t first, lines;
        int message;
    } rows[] = {
        {0, 1, 26}, {-5, 1, 26}, {4, 1, 26}, {2147483647, 1, 26}, {1, 0, 27}, {1, -1, 27},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.first) + " " + std::to_string(row.lines));
        double v[4];
        EXPECT_EQ(iges_read_reals(1, row.first, row.lines, 3, 1, v), -1);
        EXPECT_EQ(iges_last_error(), msg(row.message));
        // The array was not set beforehand, so a failed read must itself have put 0 there.
        EXPECT_EQ(v[0], 0.0);
    }
    /* A count past the end of the section reads to the record delimiter:
     * the same values as the right count. */
    struct {
        // In the last row 2 + 2147483647 does not fit 32 bits, so a plain sum of pointer and count
        // would wrap.
        int32_t first, lines;
    } past[] = {{1, 99999999}, {3, 2}, {2, 2147483647}};
    for (const auto &row : past) {
        SCOPED_TRACE(std::to_string(row.first) + " " + std::to_string(row.lines));
        double want[4], got[4];
        const int n = iges_read_reals(1, row.first, 1, 3, 1, want);
        ASSERT_GT(n, 0);
        EXPECT_EQ(iges_read_reals(1, row.first, row.lines, 3, 1, got), n);
        for (int i = 0; i < n; i++) EXPECT_EQ(got[i], want[i]);
    }
}

TEST_F(Iges, ParameterDataReadsStringsWithDelimitersWhole)
{
    // The record has 69 characters, so it takes two P lines. The string starts at offset 39: 25 of
    // its 29 characters are on the first line and 4 on the second. It must be joined across the
    // lines, and its semicolons must not be taken for the end of the record.
    std::string note = "212,1,29,1.,1.,0,0.,0.,0,0,0.,0.,0.,29HSIZE; 10,5; TOL. 0,1; DONE.;X;";
    std::vector<Entity> ents = {{212, 0, note}, {110, 0, "110,1.,2.,3.,4.,5.,6.;"}};
    ASSERT_EQ(scan("t_iges_pds.igs", file(global(), ents)), 0);
    IGES_DE e;
    ASSERT_EQ(iges_read_de(1, &e, nullptr, nullptr), 0);
    EXPECT_EQ(e.pd_lines, 2);
    std::vector<char> buf(64 * e.pd_lines + 3);
    ASSERT_EQ(iges_read_pd(1, e.pd_lines, e.pd_pointer, buf.data(), buf.size()), 0);
    const char *c = buf.data();
    double v[16];
    char text[128];
    // Fifteen values are asked for and 14 found. Here the type number 212 is one of them, so the
    // string is the fourteenth, at index 13.
    ASSERT_EQ(iges_parse_params(&c, 15, v, text, sizeof text), 14);
    EXPECT_EQ(v[13], IGES_NO_VALUE);
    EXPECT_STREQ(text, "SIZE; 10,5; TOL. 0,1; DONE.;X");
    /* and the next entity is unaffected */
    ASSERT_EQ(iges_read_de(3, &e, nullptr, nullptr), 0);
    EXPECT_EQ(iges_read_reals(3, e.pd_pointer, e.pd_lines, 6, 1, v), 6);
    EXPECT_EQ(v[5], 6.0);
}

TEST_F(Iges, MalformedParameterLines)
{
    std::vector<Entity> ents = {{110, 0, "110,1.,2.,3.,4.,5.,6.;"},
                                {110, 0, "110,1.,2.,3.,4.,5.,6.;"}};
    std::string good = file(global(), ents);
    // The second search starts one character behind the first hit and so finds the parameters of
    // the second entity. From there offset 4 is the first coordinate, 5 its point, and 21 the
    // record delimiter.
    size_t p2 = good.find("110,1.", good.find("110,1.") + 1);
    struct {
        const char *what;
        size_t at;
        std::string bytes;
        int result, message;
    } rows[] = {
        /* the last P line without its P is no P line: the pointer runs
         * past the P section */
        {"column 73 not P", p2 + 72, "X", -1, 26},
        {"no record delimiter", p2 + 21, ",", -1, 28},
        {"NUL before the record delimiter", p2 + 5, std::string(1, '\0'), -1, 28},
        {"Hollerith count past the line", p2 + 4, "99H", -1, 28},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string b = good;
        b.replace(row.at, row.bytes.size(), row.bytes);
        ASSERT_EQ(scan("t_iges_pl.igs", b), 0);
        iges_set_last_error("");
        double v[8];
        EXPECT_EQ(iges_read_reals(3, 2, 1, 6, 1, v), row.result);
        EXPECT_EQ(iges_last_error(), msg(row.message));
        /* the entity before it is still read */
        EXPECT_EQ(iges_read_reals(1, 1, 1, 6, 1, v), 6);
        iges_close_file();
    }
}

TEST_F(Iges, TruncatedLastLine)
{
    std::string good = file(global(), basic());
    /* the last P line cut to 40 columns, the terminate record behind it */
    size_t t = good.size() - 81;
    // The cut line is 41 bytes with its LF, so the terminate record no longer lies at a multiple
    // of 81. The scan must still find it and accept the file.
    std::string b = good.substr(0, t - 81) + good.substr(t - 81, 40) + "\n" + good.substr(t);
    ASSERT_EQ(scan("t_iges_tr.igs", b), 0) << iges_last_error();
    double v[8];
    /* a line of 40 columns is no P line: the pointer runs past the P
     * section */
    EXPECT_EQ(iges_read_reals(5, 3, 1, 7, 1, v), -1);
    EXPECT_EQ(iges_last_error(), msg(26));
    EXPECT_EQ(iges_read_reals(1, 1, 1, 6, 1, v), 6);
}

TEST_F(Iges, OutOfMemoryWhileReadingParameters)
{
    ASSERT_EQ(scan("t_iges_m.igs", file(global(), basic())), 0);
    double v[8];
    // Makes an allocation of the traced pool fail, and 0 turns that off again before the checks.
    // The same read then has to succeed, and TearDown sees whether the failed one left a block
    // behind.
    kplat_pool_fail_at(1);
    EXPECT_EQ(iges_read_reals(1, 1, 1, 6, 1, v), -1);
    kplat_pool_fail_at(0);
    EXPECT_EQ(iges_last_error(), msg(43));
    EXPECT_EQ(iges_read_reals(1, 1, 1, 6, 1, v), 6);
}

/* ------------------------------------------------------------ log */

std::string prefix(int de, int type, const char *name)
{
    char b[200];
    snprintf(b, sizeof b, "( DE=%8d  TYPE=%8d  NAME = %-50s)  ", de, type, name);
    return b;
}

TEST_F(Iges, LogPrefixAndOnceOnlyMessages)
{
    kchar log[64];
    ascii_to_unicode(log, "t_iges_l.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    iges_reset_warnings();
    iges_log("plain");
    iges_log_set_entity(7, 110);
    iges_log("with entity");
    iges_log_set_entity(9, 777);
    iges_log("unknown type");
    iges_log_set_entity(-1, -1);
    // The third argument is the entry number shown in the prefix. The unknown type 9999 is logged
    // every time, at 11 and 13. Type 125 is logged at 15, not at 17, and again at 25 once the
    // warnings are reset. Type 402 form 5 is refused without a word, while form 7 and type 110 are
    // supported.
    EXPECT_EQ(iges_check_support(9999, 0, 11), 0);
    EXPECT_EQ(iges_check_support(9999, 0, 13), 0);
    EXPECT_EQ(iges_check_support(125, 0, 15), 0);
    EXPECT_EQ(iges_check_support(125, 0, 17), 0);
    EXPECT_EQ(iges_check_support(402, 5, 19), 0);
    EXPECT_EQ(iges_check_support(402, 7, 21), 1);
    EXPECT_EQ(iges_check_support(110, 0, 23), 1);
    iges_reset_warnings();
    EXPECT_EQ(iges_check_support(125, 0, 25), 0);
    // Has no prefix in the log, so the entity named by the support check does not stick to later
    // messages.
    iges_log("after");
    iges_log_close();
    std::string expect = "plain\n" + prefix(7, 110, "Line Entity") + "with entity\n" +
                         prefix(9, 777, "  ") + "unknown type\n" + prefix(11, 9999, "  ") +
                         msg(30) + "\n" + prefix(13, 9999, "  ") + msg(30) + "\n" +
                         prefix(15, 125, "Flash Entity") + msg(31) + "\n" +
                         prefix(25, 125, "Flash Entity") + msg(31) + "\nafter\n";
    EXPECT_EQ(read_text("t_iges_l.log"), expect);
}

TEST_F(Iges, LastErrorIsCutTo255)
{
    std::string big(400, 'q');
    // No log is open here, yet the text still becomes the last error, cut to 255 characters.
    iges_log(big.c_str());
    EXPECT_EQ(std::string(iges_last_error()), big.substr(0, 255));
}

/* The log is written beside its path and appears there only when it is
 * finished; a log that cannot be finished leaves no file at its path. */
bool exists(const char *name)
{
    FILE *f = fopen(name, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

// The ASSERT leaves only this helper, not the test that calls it, so the test goes on after a
// failure here.
void put_text(const char *name, const char *text)
{
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

TEST_F(Iges, LogAppearsAtItsPathOnlyWhenFinished)
{
    // An old log at the path stays readable while the new one is written to the same name with
    // .tmp added. Closing puts the new log in its place and removes the temporary name.
    put_text("t_iges_done.log", "an old log\n");
    kchar log[64];
    ascii_to_unicode(log, "t_iges_done.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    EXPECT_EQ(iges_log("one"), 0);
    EXPECT_EQ(read_text("t_iges_done.log"), "an old log\n");
    EXPECT_TRUE(exists("t_iges_done.log.tmp"));
    iges_log_close();
    EXPECT_EQ(read_text("t_iges_done.log"), "one\n");
    EXPECT_FALSE(exists("t_iges_done.log.tmp"));

    /* A folder that does not exist: nothing opens, nothing is left. */
    ascii_to_unicode(log, "no_such_folder/t_iges.log", 64);
    EXPECT_EQ(iges_log_open(log), 1);
    // With no log open a message is dropped from the log without an error, and it still becomes
    // the last error.
    EXPECT_EQ(iges_log("dropped"), 0);
    EXPECT_STREQ(iges_last_error(), "dropped");
    iges_log_close();
    EXPECT_FALSE(exists("no_such_folder"));
}

#if !defined(_WIN32)
TEST_F(Iges, FailedLogWriteRemovesTheLogAndClosesItForGood)
{
    /* The temporary file on a full device: every write fails. */
    put_text("t_iges_f.log", "an old log\n");
    remove("t_iges_f.log.tmp");
    // The reader opens its temporary name and follows the link to the device, which can be opened
    // but refuses every write with a disk-full error.
    if (symlink("/dev/full", "t_iges_f.log.tmp") != 0) GTEST_SKIP() << "no symbolic link";
    kchar log[64];
    ascii_to_unicode(log, "t_iges_f.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    // The failure shows on the very first message, so it is not held back until closing. Later
    // messages also return 1 but still set the last error.
    EXPECT_EQ(iges_log("first"), 1);
    EXPECT_FALSE(exists("t_iges_f.log")) << "an old log would look like this import's";
    EXPECT_EQ(iges_log("second"), 1);
    EXPECT_STREQ(iges_last_error(), "second");
    iges_log_close();
    EXPECT_FALSE(exists("t_iges_f.log"));
    // Without this the next log would be written through the link again. Opening a log anew clears
    // the failed state, as the lines below check.
    remove("t_iges_f.log.tmp");

    ASSERT_EQ(iges_log_open(log), 0);
    EXPECT_EQ(iges_log("again"), 0);
    iges_log_close();
    EXPECT_EQ(read_text("t_iges_f.log"), "again\n");
}

TEST_F(Iges, LogIntoADeviceLeavesTheDevice)
{
    struct stat before;
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP() << "no /dev/full";
    kchar dev[32];
    ascii_to_unicode(dev, "/dev/full", 32);
    // Opening creates a file in the device folder, which an ordinary user may not be allowed to
    // do; the test is then skipped.
    if (iges_log_open(dev) != 0) GTEST_SKIP() << "no temporary file beside /dev/full";
    // The message goes to the temporary file, so it succeeds although the device itself is full.
    // Closing must not replace the device by a regular file, nor leave the temporary one.
    EXPECT_EQ(iges_log("first"), 0);
    iges_log_close();
    struct stat after;
    ASSERT_EQ(stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_FALSE(exists("/dev/full.tmp"));
}
#endif

TEST_F(Iges, LogOfAScanWithTheCatalogue)
{
    kchar dir[512], log[64];
    ascii_to_unicode(dir, KELM_TEST_DATA "/iges", 512);
    // Returns 1 when the catalogue is loaded, unlike the scan and log calls, where 0 is success.
    ASSERT_EQ(ie_message_load(dir, u"pemrok.mes"), 1);
    ascii_to_unicode(log, "t_iges_cat.log", 64);
    ASSERT_EQ(iges_log_open(log), 0);
    std::vector<std::string> start = {"First start line", "Second start line"};
    short r = scan("t_iges_cat.igs", file(global({{21, "8HA;B,C;DE"}}), basic(), "\r\n", start));
    // Log and catalogue are released before the result is checked. A failed ASSERT before that
    // would leave the catalogue loaded, and later tests would no longer see "message N".
    iges_log_close();
    ie_message_free();
    ASSERT_EQ(r, 0);
    std::string text = read_text("t_iges_cat.log");
    /* labels are padded to the longest label plus one */
    const int w = (int)strlen("Significant digits of single precision") + 1;
    // Builds one expected line: the label filled with blanks to the common width, then the value.
    // A whole number is itself set to 8 columns, hence the blanks before 32.
    auto line = [&](const char *label, const char *value) {
        char b[200];
        snprintf(b, sizeof b, "%-*s%s\n", w, label, value);
        return std::string(b);
    };
    std::string expect = "Global section\n--------------\n" + line("Parameter delimiter", ",") +
                         line("Record delimiter", ";") + line("Product id of the sender", "PART");
    EXPECT_EQ(text.substr(0, expect.size()), expect);
    EXPECT_NE(text.find(line("Bits of an integer", "      32")), std::string::npos);
    EXPECT_NE(text.find(line("Model space scale", "1.00000000")), std::string::npos);
    EXPECT_NE(text.find(line("Author", "A;B,C;DE")), std::string::npos);
    // The start section comes last in the log, each line at its full 72 columns with the trailing
    // blanks kept.
    std::string tail = pad("First start line", 72) + "\n" + pad("Second start line", 72) + "\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(IgesSafe, SubstringSearch)
{
    // A null or empty text gives null instead of a crash. A hit is a pointer into the text itself:
    // "ca" in "abcabc" is found at offset 2.
    EXPECT_EQ(safe_strstr(nullptr, "a"), nullptr);
    EXPECT_EQ(safe_strstr("", "a"), nullptr);
    const char *t = "abcabc";
    EXPECT_EQ(safe_strstr(t, "ca"), t + 2);
    EXPECT_EQ(safe_wcsstr(nullptr, u"a"), nullptr);
    EXPECT_EQ(safe_wcsstr(u"", u"a"), nullptr);
    const kchar *w = u"abcabc";
    EXPECT_EQ(safe_wcsstr(w, u"ca"), w + 2);
    EXPECT_EQ(safe_wcsstr(w, u"cx"), nullptr);
}

} // namespace
