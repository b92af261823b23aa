/* Call-log tests of the milling export plug-in against the stand-in library:
 * the start and end sequences and their failures, every element kind with
 * its scaling, the arc frame and sweeps (full circle included), text
 * placement by justification and angle, the attribute bits (font class and
 * the bit-reversed layer bytes), aggregates (profiles past 50 members,
 * families repeating the last identifier, groups and dimensions with texts,
 * kinds that collect nothing), failed creates inside aggregates, and the
 * member arrays on out-of-memory and at free.  Expected values are closed
 * forms worked out here, never the plug-in's own output. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "kplat_dl.h"
#include "kplatform.h"
#include "sablet.h"
#include "v_elem.h"

namespace {

const double pi = 3.14159265358979323846;
const std::string log_path = std::string(EXPORT_TEST_DIR) + "/sablet_calls.log";
const std::string out_path_text = std::string(EXPORT_TEST_DIR) + "/sablet_out.geo";
// Points into the buffer of out_path_text, so that string has to be defined above this line and
// must not be changed while the tests run.
const char *const out_path = out_path_text.c_str();
// SetUp and TearDown both clear every switch listed here, so a test that leaves early through an
// ASSERT cannot make the next one fail. A test that uses a further switch should add its name to
// this list.
const char *const switches[] = {"TROMBEL_FAIL_CREATE", "TROMBEL_NO_ATTRIB", "TROMBEL_FAIL_OPEN",
                                "TROMBEL_FAIL_SAVE"};

// Keeps the low 8 bits of each unit, which is enough for the plain ASCII messages compared here. A
// null pointer gives an empty string, so a missing message shows up as a failed comparison and not
// as a crash.
std::string narrow(const kchar *w)
{
    std::string s;
    for (; w && *w; w++) s += (char)*w;
    return s;
}

/* One element line of the saved file. */
struct Saved {
    std::string kind;
    int id = 0;
    int pen = 0;
    unsigned long flags = 0;
    std::string levels;
    std::vector<std::string> rest;  /* the values after the levels */
};

// Skips the lines up to and including the one that starts with "ELEMENTS ", then turns each later
// line into one record, in file order. A file without that line gives an empty vector, so callers
// check the size before they index.
std::vector<Saved> read_saved(const std::string &path)
{
    std::vector<Saved> out;
    bool body = false;
    for (const std::string &line : export_read_lines(path)) {
        if (!body) {
            body = line.rfind("ELEMENTS ", 0) == 0;
            continue;
        }
        // The line is read by word position. One word lies between the identifier and the pen,
        // five between the pen and the flags, and one between the flags and the levels. If the
        // saved format gains or loses a word, this chain has to change with it.
        std::istringstream in(line);
        Saved s;
        std::string word, hex;
        in >> s.kind >> s.id >> word >> s.pen >> word >> word >> word >> word >> word >> hex >>
            word >> s.levels;
        // The flags are read as a word first because a plain decimal extraction would stop at the
        // x. With base 16 strtoul accepts the 0x prefix, so "0x00000011" gives 17.
        s.flags = std::strtoul(hex.c_str(), nullptr, 16);
        while (in >> word) s.rest.push_back(word);
        out.push_back(s);
    }
    return out;
}

/* The numbers of a log line: every value that reads as a number, in order. */
std::vector<double> numbers_of(const std::string &line)
{
    // Scanning starts at the opening parenthesis, so the 3 in a name such as DB_Create_Arc_3d_Tmp
    // is not taken for an argument. What strtod cannot read is stepped over one character at a
    // time. The result after the equals sign is collected too, which makes the new identifier the
    // last value. A line without a parenthesis, such as the empty string from call_of, gives no
    // values.
    std::vector<double> v;
    const char *p = std::strchr(line.c_str(), '(');
    while (p && *p) {
        char *end;
        double d = std::strtod(p, &end);
        if (end != p) {
            v.push_back(d);
            p = end;
        } else {
            p++;
        }
    }
    return v;
}

class ExportTest : public ::testing::Test {
protected:
    void *library = nullptr;
    // Number of live pool blocks before the test body runs. Checks compare against this baseline
    // and not against 0.
    size_t blocks = 0;
    size_t mark_line = 0;

    void SetUp() override
    {
        std::remove(log_path.c_str());
        std::remove(out_path);
        for (const char *s : switches) export_set_env(s, nullptr);
        export_set_env("TROMBEL_LOG", log_path.c_str());
        char reason[512];
        library = kplat_dl_open(TROMBEL_PATH, reason, sizeof reason);
        ASSERT_NE(library, nullptr) << reason;
        // Taken after the library is open, so blocks that opening it may leave allocated are part
        // of the baseline and are not reported as leaked member arrays.
        blocks = kplat_pool_live_blocks();
    }

    void TearDown() override
    {
        // Comes before the library is closed because free itself calls close_geo and close_kelm_db
        // when an export is still open. A test that has already freed is not disturbed: a repeated
        // free returns 0. The block count is compared last, when nothing of the export should
        // remain.
        kelm_ex_free_export();
        kplat_dl_close(library);
        for (const char *s : switches) export_set_env(s, nullptr);
        export_set_env("TROMBEL_LOG", nullptr);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks) << "member arrays left behind";
    }

    // Marks the log after the start, so calls() in a test begins with the first call made after
    // the start sequence. The result is returned unchecked, and each caller has to assert it.
    short start(double unit_factor = 1.0)
    {
        ExportStart s(out_path, unit_factor);
        short r = kelm_ex_start_export(&s.start, &s.info);
        mark();
        return r;
    }

    std::vector<std::string> log_lines() { return export_read_lines(log_path); }

    void mark() { mark_line = log_lines().size(); }

    /* The calls since the last mark. */
    std::vector<std::string> calls()
    {
        std::vector<std::string> all = log_lines();
        // The log may have been removed since the mark and be shorter now. Taking the smaller of
        // the two positions then gives an empty result instead of an iterator past the end.
        return std::vector<std::string>(all.begin() + (long)std::min(mark_line, all.size()), all.end());
    }

    /* The one call of that entry point since the mark ("" when none). */
    std::string call_of(const std::string &name)
    {
        // The parenthesis added to the name makes the comparison cover the whole entry point name,
        // not just a prefix of it. If several calls match, the last one is returned.
        std::string found;
        for (const std::string &c : calls())
            if (c.rfind(name + "(", 0) == 0) found = c;
        return found;
    }

    // Finishing the export is what writes the elements, so a test cannot look at saved flags or
    // levels before this call. The failed end is recorded with EXPECT, so reading still goes on
    // and the size check in the caller fails as well.
    std::vector<Saved> end_and_read()
    {
        EXPECT_EQ(kelm_ex_end_export(), KEX_OK);
        return read_saved(out_path);
    }
};

// Everything not set here is zero, so no layer bit is on. Tests of layers fill in the layers bytes
// of the returned record and call the plug-in directly instead of going through send or member.
K_ELEMENT_ATTRIB attrib_of(unsigned char line_style = 0)
{
    K_ELEMENT_ATTRIB a;
    std::memset(&a, 0, sizeof a);
    a.line_style = line_style;
    a.marks2 = 1;
    return a;
}

// Each of these builders pairs a type number with the member that belongs to it: 1 with point, 2
// with segm, 5 with arc and 14 with text. Fields of other kinds are not set.
K_ELEMENT point(double x, double y, double z)
{
    K_ELEMENT e;
    e.type = 1;
    e.point = {x, y, z};
    return e;
}

K_ELEMENT segment(double x1, double y1, double z1, double x2, double y2, double z2)
{
    K_ELEMENT e;
    e.type = 2;
    e.segm.start = {x1, y1, z1};
    e.segm.end = {x2, y2, z2};
    return e;
}

// The arc runs from start to end counter-clockwise about the normal. No angle is given, so the
// plug-in has to derive the sweep from the two points, and equal points stand for the full circle.
K_ELEMENT arc(K_POINT c, double r, K_VECTOR n, K_POINT s, K_POINT end)
{
    K_ELEMENT e;
    e.type = 5;
    e.arc.centre = c;
    e.arc.radius = r;
    e.arc.normal = n;
    e.arc.start = s;
    e.arc.end = end;
    return e;
}

// The element keeps the bare pointer t, so the characters must outlive each use of it. Clearing
// the record first leaves first_angle at 0, and the text then lies along +x unless a test changes
// the angle or the direction.
K_ELEMENT text(const kchar *t, double x, double y, double height, double width, short hj, short vj)
{
    K_ELEMENT e;
    e.type = 14;
    std::memset(&e.text, 0, sizeof e.text);
    e.text.origin = {x, y, 0.0};
    e.text.normal = {0.0, 0.0, 1.0};
    e.text.direction = {1.0, 0.0, 0.0};
    e.text.height = height;
    e.text.width = width;
    e.text.h_justification = hj;
    e.text.v_justification = vj;
    e.text.text = const_cast<kchar *>(t);
    return e;
}

// The element comes by value and gets a fresh attribute record per call, so a table row can be
// sent repeatedly without one call affecting the next.
short send(K_ELEMENT e, unsigned char line_style = 0)
{
    K_ELEMENT_ATTRIB a = attrib_of(line_style);
    return kelm_ex_send_element(&a, &e);
}

// Needs an aggregate opened with kelm_ex_start_aggregate. Without one the plug-in answers
// KEX_FAILED, which FailedAggregateCreateIsReported relies on.
short member(K_ELEMENT e)
{
    K_ELEMENT_ATTRIB a = attrib_of();
    return kelm_ex_send_aggregate(&a, &e);
}

/* ------------------------------------------------------------ start and end */

TEST_F(ExportTest, StartSequence)
{
    ASSERT_EQ(start(), KEX_OK);
    std::vector<std::string> want = {
        "new_kelm_db(-1) = 1",  "DB_Init_Default_Attrib()", "DB_Set_Pen(1, 1)",
        "DB_Set_Layer(0)",      "Mat4_Set_Ident(matrix)",   "DB_Set_Model(-1)",
        std::string("open_geo(\"") + out_path + "\") = 1",
    };
    // Compares the whole log and not calls(), because start() has already set the mark behind the
    // lines wanted here.
    EXPECT_EQ(log_lines(), want);
    EXPECT_EQ(kelmtoll.linear, 1e-6);
    EXPECT_STREQ(kelm_ex_get_version(), "3.0");
}

// The rows show how far a start gets before it fails. The unit factor is tested before the library
// is loaded, so a bad one logs nothing and leaves nothing to free. A missing or unconvertible path
// is noticed after the six set-up calls and before open_geo. In the remaining row open_geo itself
// returns 0.
TEST_F(ExportTest, StartFailures)
{
    struct Row {
        const char *what;
        const char *switch_on;   /* stand-in switch, or NULL */
        int path;                /* 0 normal, 1 none, 2 too long for 255 bytes */
        double unit_factor;
        const char *message;
        bool opens;              /* open_geo called */
        bool loads;              /* the library was loaded */
    } rows[] = {
        {"open_geo gives 0", "TROMBEL_FAIL_OPEN", 0, 1.0, "Output file not opened", true, true},
        {"no output path", nullptr, 1, 1.0, "Output file not opened", false, true},
        {"path does not convert", nullptr, 2, 1.0, "Output file not opened", false, true},
        {"unit factor 0", nullptr, 0, 0.0, "Unit factor is not valid", false, false},
        {"unit factor NaN", nullptr, 0, std::nan(""), "Unit factor is not valid", false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The line counts below are for one start, so the calls of the previous row, including
        // those made by its free, have to go first.
        std::remove(log_path.c_str());
        if (r.switch_on) export_set_env(r.switch_on, "1");
        std::string long_path(300, 'p');
        ExportStart s(r.path == 2 ? long_path : out_path, r.unit_factor);
        if (r.path == 1) s.start.file_path = nullptr;
        EXPECT_EQ(kelm_ex_start_export(&s.start, &s.info), KEX_FAILED);
        EXPECT_EQ(narrow(kelm_ex_get_last_error()), r.message);
        std::vector<std::string> lines = log_lines();
        // Six calls come before open_geo, from new_kelm_db to DB_Set_Model, and open_geo is the
        // seventh. That gives 7 when it is reached, 6 when the path is refused before it, and 0
        // when the library was not loaded.
        EXPECT_EQ(lines.size(), r.loads ? (r.opens ? 7u : 6u) : 0u);
        if (r.opens) {
            EXPECT_EQ(lines.back(), std::string("open_geo(\"") + out_path + "\") = 0");
        }
        /* nothing else is accepted after a failed start */
        EXPECT_EQ(send(point(0, 0, 0)), KEX_FAILED);
        EXPECT_EQ(kelm_ex_end_export(), KEX_FAILED);
        EXPECT_EQ(kelm_ex_free_export(), r.loads ? 1 : 0);
        if (r.switch_on) export_set_env(r.switch_on, nullptr);
    }
}

TEST_F(ExportTest, EndSequenceAndFree)
{
    ASSERT_EQ(start(), KEX_OK);
    int handle = 0;
    // The starred conversion skips the quoted path without storing it, so a full match counts 1.
    // The handle is read here to show later that Save_Geometry gets the very value open_geo
    // returned.
    ASSERT_EQ(std::sscanf(log_lines().back().c_str(), "open_geo(\"%*[^\"]\") = %d", &handle), 1);
    // The plug-in takes its time stamp somewhere inside the end call. Reading the clock on both
    // sides gives bounds that hold even when the second changes in between.
    long long before = (long long)std::time(nullptr);
    ASSERT_EQ(kelm_ex_end_export(), KEX_OK);
    long long after = (long long)std::time(nullptr);
    std::vector<std::string> c = calls();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], "DB_Confirm_All_Tmp()");
    long long t = 0;
    int output = 0, precision = 0, result = -1;
    ASSERT_EQ(std::sscanf(c[1].c_str(),
                          "Save_Geometry(%d, \"WIRE GEOMETRY FROM THE KEMLCAD\", \"1.0\", %lld, %d) = %d",
                          &output, &t, &precision, &result), 4) << c[1];
    EXPECT_EQ(output, handle);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(precision, 8);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(c[2], "close_geo()");
    EXPECT_EQ(c[3], "close_kelm_db()");
    std::vector<std::string> file = export_read_lines(out_path);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[1], "HEADER WIRE GEOMETRY FROM THE KEMLCAD");
    // A finished export still holds the library, so the first free has something to release and
    // the second does not.
    EXPECT_NE(kelm_ex_free_export(), 0);
    EXPECT_EQ(kelm_ex_free_export(), 0);
}

// Opening with "rb" does not create a missing file, so the question leaves the answer unchanged.
bool file_exists(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}

TEST_F(ExportTest, SaveFailureKeepsTheDatabaseOpenUntilFree)
{
    /* "1" writes nothing; "partial" cuts the file after its first element,
     * as a full disk does: either way free takes the file away */
    struct Row {
        const char *mode;
        const char *result;
    } rows[] = {{"1", " = 1"}, {"partial", " = 3"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(start(), KEX_OK);
        ASSERT_EQ(send(point(1, 2, 3)), KEX_OK);
        // Switched on after the start and the element have gone through, so the save is the step
        // that fails.
        export_set_env("TROMBEL_FAIL_SAVE", r.mode);
        mark();
        EXPECT_EQ(kelm_ex_end_export(), KEX_FAILED);
        EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Error at creation TARVO geometry");
        std::vector<std::string> c = calls();
        // Only the confirm and the save are logged. A failed end must not close the file or the
        // database, since both are left to the free below, which makes exactly the two close
        // calls.
        ASSERT_EQ(c.size(), 2u);
        EXPECT_EQ(c[1].substr(c[1].size() - 4), r.result);
        EXPECT_TRUE(file_exists(out_path)) << "the output stays open for another try";
        mark();
        EXPECT_NE(kelm_ex_free_export(), 0);
        EXPECT_EQ(calls(), (std::vector<std::string>{"close_geo()", "close_kelm_db()"}));
        EXPECT_FALSE(file_exists(out_path));
        export_set_env("TROMBEL_FAIL_SAVE", nullptr);
    }
}

// The output file exists from the start on, so it has to be removed whenever no save completed it.
// Three ways out are followed: free without an end, a second start over an open export, and a free
// after a good save, which is the one that keeps the file.
TEST_F(ExportTest, FreeBeforeTheEndRemovesTheOutputAndASaveKeepsIt)
{
    /* a host that stops after a refused element frees without an end */
    ASSERT_EQ(start(), KEX_OK);
    ASSERT_EQ(send(point(1, 2, 3)), KEX_OK);
    ASSERT_TRUE(file_exists(out_path));
    EXPECT_NE(kelm_ex_free_export(), 0);
    EXPECT_FALSE(file_exists(out_path));
    /* a second start forgets the unfinished first one and its file */
    ASSERT_EQ(start(), KEX_OK);
    ASSERT_EQ(send(point(1, 2, 3)), KEX_OK);
    const std::string other = std::string(EXPORT_TEST_DIR) + "/sablet_other.geo";
    ExportStart again(other, 1.0);
    ASSERT_EQ(kelm_ex_start_export(&again.start, &again.info), KEX_OK);
    EXPECT_FALSE(file_exists(out_path));
    EXPECT_NE(kelm_ex_free_export(), 0);
    EXPECT_FALSE(file_exists(other.c_str()));
    /* a saved export keeps its file */
    ASSERT_EQ(start(), KEX_OK);
    ASSERT_EQ(send(point(1, 2, 3)), KEX_OK);
    ASSERT_EQ(kelm_ex_end_export(), KEX_OK);
    EXPECT_NE(kelm_ex_free_export(), 0);
    EXPECT_EQ(read_saved(out_path).size(), 1u);
}

// Coordinates are divided by the unit factor, so with 0.001 a finite 1e308 would become 1e311,
// beyond the range of a double. The check therefore has to be made on the scaled value. 1e300
// becomes 1e303 and passes.
TEST_F(ExportTest, ValuesOutOfRangeAreRefusedWithNothingCreated)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const K_POINT o = {0, 0, 0};
    const K_VECTOR up = {0, 0, 1};
    K_ELEMENT circle;
    circle.type = 4;
    circle.circle.centre = o;
    circle.circle.radius = nan;
    circle.circle.normal = up;
    K_ELEMENT tilted = text(u"A", 0, 0, 1, 1, 0, 0);
    tilted.text.normal.x = nan;     /* a NaN would pass the plane test */
    // Height and width are both infinite because the plug-in uses the smaller of the two. With one
    // finite value the text would have a usable height and the row would test nothing.
    K_ELEMENT tall = text(u"A", 0, 0, inf, inf, 0, 0);
    struct Row {
        const char *what;
        K_ELEMENT element;
    } rows[] = {
        {"point NaN", point(nan, 0, 0)},
        {"point overflowing when scaled", point(0, 1e308, 0)},
        {"segment end infinite", segment(0, 0, 0, 1, -inf, 0)},
        {"circle radius NaN", circle},
        {"arc centre overflowing", arc({1e308, 0, 0}, 1, up, {1e308, 1, 0}, {1e308, 0, 1})},
        {"arc normal NaN", arc(o, 1, {nan, 0, 1}, {1, 0, 0}, {0, 1, 0})},
        {"text normal NaN", tilted},
        {"text height infinite", tall},
    };
    ASSERT_EQ(start(0.001), KEX_OK);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        mark();
        EXPECT_EQ(send(r.element), KEX_FAILED);
        EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Value out of range for tarvo geometry");
        // Setting the pen may be logged before the value is refused, so this looks for create
        // calls alone. In an aggregate the pen is set when it starts, before the mark, and there
        // the log must stay empty.
        for (const std::string &c : calls()) EXPECT_EQ(c.find("_Tmp("), std::string::npos) << c;
        /* the same as a member: refused, nothing recorded */
        ASSERT_EQ(kelm_ex_start_aggregate(11), KEX_OK);
        mark();
        EXPECT_EQ(member(r.element), KEX_FAILED);
        EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Value out of range for tarvo geometry");
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(kelm_ex_end_aggregate(), KEX_OK);
        EXPECT_EQ(call_of("DB_Create_Group_Tmp"), "");
    }
    /* the largest values that stay finite pass */
    EXPECT_EQ(send(point(1e300, -1e300, 0)), KEX_OK);
    EXPECT_EQ(call_of("DB_Create_Point_Tmp").rfind("DB_Create_Point_Tmp(1e+303, -1e+303, 0) = ", 0), 0u);
}

/* ------------------------------------------------------------ elements */

TEST_F(ExportTest, ElementsAreScaledNormalsAreNot)
{
    ASSERT_EQ(start(0.001), KEX_OK);  /* metres to millimetres */
    K_ELEMENT circle;
    circle.type = 4;
    circle.circle.centre = {0.001, 0.002, 0.003};
    circle.circle.radius = 0.002;
    // A unit vector with two uneven parts. Had the normal been scaled like the centre and the
    // radius, 600 and 800 would appear in the call instead of 0.6 and 0.8.
    circle.circle.normal = {0.6, 0.0, 0.8};
    struct Row {
        const char *what;
        K_ELEMENT element;
        std::vector<std::string> want;
    } rows[] = {
        {"point", point(1.5, -2.0, 0.25),
         {"DB_Set_Pen(15, 1)", "DB_Create_Point_Tmp(1500, -2000, 250) = 1", "DB_Build_Attrib(0, 1)",
          "DB_Get_Element_Attribute(0, 1) = record"}},
        {"segment", segment(0, 0, 0, 0.01, -0.02, 0.5),
         {"DB_Set_Pen(15, 1)", "DB_Create_Segment_Tmp(0, 0, 0, 10, -20, 500) = 2",
          "DB_Build_Attrib(2, 2)", "DB_Get_Element_Attribute(2, 2) = record"}},
        {"circle", circle,
         {"DB_Set_Pen(15, 1)", "DB_Create_Circle_3d_Tmp(1, 2, 3, 2, 0.6, 0, 0.8) = 3",
          "DB_Build_Attrib(3, 3)", "DB_Get_Element_Attribute(3, 3) = record"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        mark();
        EXPECT_EQ(send(r.element), KEX_OK);
        EXPECT_EQ(calls(), r.want);
    }
    /* type 8 only sets the pen; kinds the library has no call for send nothing */
    mark();
    K_ELEMENT e8;
    e8.type = 8;
    EXPECT_EQ(send(e8), KEX_OK);
    EXPECT_EQ(calls(), std::vector<std::string>{"DB_Set_Pen(15, 1)"});
    for (short type : {0, 3, 6, 7, 19, 20}) {
        mark();
        K_ELEMENT other;
        other.type = type;
        EXPECT_EQ(send(other), KEX_OK) << type;
        EXPECT_TRUE(calls().empty()) << type;
    }
}

// A create that fails leaves no identifier, so neither attribute call may follow it. The switch
// names the point create and leaves the segment create working, which shows that one refused
// element does not end the export.
TEST_F(ExportTest, FailedCreateIsReported)
{
    ASSERT_EQ(start(), KEX_OK);
    export_set_env("TROMBEL_FAIL_CREATE", "DB_Create_Point_Tmp");
    EXPECT_EQ(send(point(1, 2, 3)), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Not enough memory to create tarvo geometry");
    EXPECT_EQ(call_of("DB_Build_Attrib"), "");
    EXPECT_EQ(call_of("DB_Get_Element_Attribute"), "");
    /* the export goes on */
    EXPECT_EQ(send(segment(0, 0, 0, 1, 1, 1)), KEX_OK);
}

// The plug-in builds a frame with X from the centre to the start point, N the normal and Y = N x
// X, and measures the end point in it. For the row with the normal down, Y is (0, -1, 0), so the
// end (0, 1, 0) lies at -1 on Y and the sweep is 3 pi / 2. The rows put the end in each quadrant,
// where an inverse sine or cosine alone would confuse two angles.
TEST_F(ExportTest, ArcFrameAndSweep)
{
    const K_POINT o = {0, 0, 0};
    const K_VECTOR up = {0, 0, 1}, down = {0, 0, -1};
    const double r2 = std::sqrt(0.5);
    struct Row {
        const char *what;
        K_VECTOR normal;
        K_POINT start, end;
        double sweep;
        double frame[9];  /* columns X, Y, N: row-major transposed rows */
    } rows[] = {
        {"quarter", up, {1, 0, 0}, {0, 1, 0}, pi / 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"three quarters", up, {1, 0, 0}, {0, -1, 0}, 3 * pi / 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"half", up, {1, 0, 0}, {-1, 0, 0}, pi, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"eighth", up, {1, 0, 0}, {r2, r2, 0}, pi / 4, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"fifth octant", up, {1, 0, 0}, {-r2, -r2, 0}, 5 * pi / 4, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"seventh octant", up, {1, 0, 0}, {r2, -r2, 0}, 7 * pi / 4, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"full circle", up, {1, 0, 0}, {1, 0, 0}, 2 * pi, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        /* X = (0, 1, 0), Y = N x X = (-1, 0, 0): columns X, Y, N */
        {"start on y", up, {0, 1, 0}, {-1, 0, 0}, pi / 2, {0, -1, 0, 1, 0, 0, 0, 0, 1}},
        /* clockwise seen from +z: Y = (0, -1, 0) */
        {"normal down", down, {1, 0, 0}, {0, 1, 0}, 3 * pi / 2, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
    };
    ASSERT_EQ(start(), KEX_OK);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        mark();
        EXPECT_EQ(send(arc(o, 1.0, r.normal, r.start, r.end)), KEX_OK);
        std::vector<double> v = numbers_of(call_of("DB_Create_Arc_3d_Tmp"));
        /* cx cy cz r, 9 frame values, start angle, sweep, options, id */
        ASSERT_EQ(v.size(), 17u);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(v[4 + i], r.frame[i], 1e-12) << i;
        // X already points at the start, so the start angle is 0 for every row and the sweep alone
        // carries the end.
        EXPECT_EQ(v[13], 0.0);
        EXPECT_NEAR(v[14], r.sweep, 1e-9);
        EXPECT_EQ(v[15], 0.0);
    }
    /* lengths scaled, centre included */
    mark();
    // The unit factor is fixed by the start, so the export with factor 1 has to be finished and
    // freed before one with 0.001 can check the scaling.
    kelm_ex_end_export();
    kelm_ex_free_export();
    ASSERT_EQ(start(0.001), KEX_OK);
    EXPECT_EQ(send(arc({0.001, 0.002, 0}, 0.001, up, {0.002, 0.002, 0}, {0.001, 0.003, 0})), KEX_OK);
    std::vector<double> v = numbers_of(call_of("DB_Create_Arc_3d_Tmp"));
    ASSERT_EQ(v.size(), 17u);
    EXPECT_NEAR(v[0], 1.0, 1e-9);
    EXPECT_NEAR(v[1], 2.0, 1e-9);
    EXPECT_NEAR(v[3], 1.0, 1e-9);
    EXPECT_NEAR(v[14], pi / 2, 1e-9);
}

/* ------------------------------------------------------------ texts */

TEST_F(ExportTest, TextPlacementByJustification)
{
    /* height 2 (the smaller of height 2 and width 3), 4 characters, w = 8/3 */
    const double h = 2.0, w = 8.0 / 3.0, L = 4.0;
    // Horizontally the text moves back by none, half or all of its length L * h = 8. Vertically it
    // moves down by 0, w / 2 or w, where 1 and 2 both mean half, and every case then goes up by h
    // / 4. For 2/3 without rotation this gives x = 10 - 8 = 2 and y = 20 - 2.6667 + 0.5 = 17.8333.
    // For 1/1 at 90 degrees it gives x = 10 + 1.3333 - 0.5 = 10.8333 and y = 20 - 4 = 16.
    struct Row {
        short hj, vj;
        double first_angle;
        double x, y;  /* expected position for an origin at (10, 20) */
    } rows[] = {
        {0, 0, 0, 10, 20 + h / 4},
        {1, 0, 0, 10 - L * h / 2, 20 + h / 4},
        {2, 0, 0, 10 - L * h, 20 + h / 4},
        {0, 1, 0, 10, 20 - w / 2 + h / 4},
        {0, 2, 0, 10, 20 - w / 2 + h / 4},
        {0, 3, 0, 10, 20 - w + h / 4},
        {2, 3, 0, 10 - L * h, 20 - w + h / 4},
        /* at 90 degrees: back along +y, down along +x, up along -x */
        {0, 0, pi / 2, 10 - h / 4, 20},
        {1, 1, pi / 2, 10 + w / 2 - h / 4, 20 - L * h / 2},
        {2, 3, pi / 2, 10 + w - h / 4, 20 - L * h},
    };
    ASSERT_EQ(start(0.001), KEX_OK);
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.hj << "/" << r.vj << " at " << r.first_angle);
        mark();
        // Given in metres, so the factor 0.001 brings the origin to (10, 20), the height to 2 and
        // the width to 3, the figures used in the table.
        K_ELEMENT t = text(u"ABCD", 0.010, 0.020, 0.002, 0.003, r.hj, r.vj);
        t.text.first_angle = r.first_angle;
        EXPECT_EQ(send(t), KEX_OK);
        std::string line = call_of("DB_Create_Text_Tmp");
        ASSERT_NE(line.find("\"ABCD\""), std::string::npos) << line;
        std::vector<double> v = numbers_of(line);
        ASSERT_EQ(v.size(), 11u) << line;  /* position, x axis, y axis, height, id */
        EXPECT_NEAR(v[0], r.x, 1e-9);
        EXPECT_NEAR(v[1], r.y, 1e-9);
        EXPECT_EQ(v[2], 0.0);
        EXPECT_NEAR(v[3], std::cos(r.first_angle), 1e-12);
        EXPECT_NEAR(v[4], std::sin(r.first_angle), 1e-12);
        // The y axis is the x axis turned by a further 90 degrees, hence (-sin, cos).
        EXPECT_NEAR(v[6], -std::sin(r.first_angle), 1e-12);
        EXPECT_NEAR(v[7], std::cos(r.first_angle), 1e-12);
        EXPECT_NEAR(v[9], h, 1e-12);
    }
}

// The sine alone cannot tell an angle from its mirror image about the y axis. For (-0.6, -0.8) an
// inverse sine gives about -0.927, while the direction is at about -2.214. The axes are compared
// and not the angle, so a difference of a full turn would not matter.
TEST_F(ExportTest, TextAngleFromTheDirectionKeepsItsQuadrant)
{
    struct Row {
        double dx, dy;
        double angle;
    } rows[] = {
        {1, 0, 0},
        {0, 1, pi / 2},
        {-1, 0, pi},           /* asin would give 0 */
        {-0.6, -0.8, std::atan2(-0.8, -0.6)},
        {0.6, -0.8, std::asin(-0.8)},
    };
    ASSERT_EQ(start(), KEX_OK);
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.dx << "," << r.dy);
        mark();
        K_ELEMENT t = text(u"T", 0, 0, 1, 1, 0, 0);
        t.text.direction = {r.dx, r.dy, 0};
        EXPECT_EQ(send(t), KEX_OK);
        std::vector<double> v = numbers_of(call_of("DB_Create_Text_Tmp"));
        ASSERT_EQ(v.size(), 11u);
        EXPECT_NEAR(v[3], std::cos(r.angle), 1e-12);
        EXPECT_NEAR(v[4], std::sin(r.angle), 1e-12);
    }
}

// Skipping is not a failure: the plug-in answers KEX_OK after setting the pen and creates nothing.
// One text has its normal reversed, the other has the right normal but lies above z = 0.
TEST_F(ExportTest, TextsOutsideTheXYPlaneAreSkipped)
{
    ASSERT_EQ(start(), KEX_OK);
    K_ELEMENT flipped = text(u"T", 0, 0, 1, 1, 0, 0);
    flipped.text.normal = {0, 0, -1};
    K_ELEMENT raised = text(u"T", 0, 0, 1, 1, 0, 0);
    raised.text.origin.z = 0.5;
    for (K_ELEMENT *t : {&flipped, &raised}) {
        mark();
        EXPECT_EQ(send(*t), KEX_OK);
        EXPECT_EQ(calls(), std::vector<std::string>{"DB_Set_Pen(15, 1)"});
    }
}

TEST_F(ExportTest, LongTextIsCutButPlacedByItsLength)
{
    std::u16string long_text(300, u'x');
    ASSERT_EQ(start(), KEX_OK);
    EXPECT_EQ(send(text(long_text.c_str(), 1000, 0, 1, 1, 2, 0)), KEX_OK);
    std::string line = call_of("DB_Create_Text_Tmp");
    size_t q = line.find('"');
    ASSERT_NE(q, std::string::npos);
    // Counts the characters between the two quotes.
    EXPECT_EQ(line.find('"', q + 1) - q - 1, 253u);
    std::vector<double> v = numbers_of(line.substr(0, q) + line.substr(line.find('"', q + 1) + 1));
    ASSERT_GE(v.size(), 1u);
    // Right justification moves the text back by its length times the height 1. The uncut 300
    // characters give 700, whereas the 253 that are passed on would give 747.
    EXPECT_NEAR(v[0], 1000.0 - 300.0, 1e-9);
}

/* ------------------------------------------------------------ attributes */

TEST_F(ExportTest, FontClassAndReversedLayerBytes)
{
    // Classes 1 to 3 add bits to the default 0x11: 0x60 for 1, 0x40 for 2 and 0x20 for 3. Class 0
    // and values above 3 add nothing.
    struct Row {
        unsigned char font_class;
        unsigned long flags;
    } rows[] = {
        /* default record: bit 0 visible, bit 4 single */
        {0, 0x11}, {1, 0x71}, {2, 0x51}, {3, 0x31}, {4, 0x11}, {255, 0x11},
    };
    ASSERT_EQ(start(), KEX_OK);
    for (const Row &r : rows) {
        K_ELEMENT_ATTRIB a = attrib_of(r.font_class);
        a.layers[0] = 0x01;   /* layer 0 */
        a.layers[1] = 0x06;   /* layers 9 and 10 */
        a.layers[31] = 0x80;  /* layer 255 */
        K_ELEMENT p = point(0, 0, 0);
        EXPECT_EQ(kelm_ex_send_element(&a, &p), KEX_OK);
    }
    std::vector<Saved> saved = end_and_read();
    ASSERT_EQ(saved.size(), sizeof rows / sizeof rows[0]);
    // Each byte keeps its place while its bits are reversed: 0x01 becomes 80, 0x06 becomes 60 and
    // 0x80 becomes 01. The 58 zeros are bytes 2 to 30, two digits each.
    std::string levels = "8060" + std::string(58, '0') + "01";
    for (size_t i = 0; i < saved.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(saved[i].kind, "POINT");
        EXPECT_EQ(saved[i].pen, 15);
        EXPECT_EQ(saved[i].flags, rows[i].flags);
        EXPECT_EQ(saved[i].levels, levels);
    }
}

// With the switch on the library returns no attribute record to write to. Style 1 would otherwise
// give 0x71 and the layer byte ff, so the default flags and empty levels show that both were
// passed over without failing the element.
TEST_F(ExportTest, MissingAttributeRecordLeavesTheElementAsItIs)
{
    ASSERT_EQ(start(), KEX_OK);
    export_set_env("TROMBEL_NO_ATTRIB", "1");
    K_ELEMENT_ATTRIB a = attrib_of(1);
    a.layers[0] = 0xff;
    K_ELEMENT p = point(0, 0, 0);
    EXPECT_EQ(kelm_ex_send_element(&a, &p), KEX_OK);
    export_set_env("TROMBEL_NO_ATTRIB", nullptr);
    std::vector<Saved> saved = end_and_read();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].flags, 0x11u);
    EXPECT_EQ(saved[0].levels, std::string(64, '0'));
}

/* ------------------------------------------------------------ aggregates */

TEST_F(ExportTest, ProfileGrowsPastFiftyMembers)
{
    ASSERT_EQ(start(), KEX_OK);
    ASSERT_EQ(kelm_ex_start_aggregate(10), KEX_OK);
    EXPECT_EQ(calls(), (std::vector<std::string>{"DB_Set_Pen(15, 1)", "DB_Set_Pen(14, 1)"}));
    std::string pairs;
    for (int i = 0; i < 60; i++) {
        K_ELEMENT_ATTRIB a = attrib_of();
        // The first 59 members would give the byte 40 and the last one gives 80. The profile's
        // levels, checked at the end of the test, therefore tell which member they came from.
        a.layers[2] = (unsigned char)(i == 59 ? 0x01 : 0x02);  /* the last member's layers win */
        K_ELEMENT s = segment(i, 0, 0, i + 1, 0, 0);
        ASSERT_EQ(kelm_ex_send_aggregate(&a, &s), KEX_OK) << i;
        pairs += (i ? " 2:" : "2:") + std::to_string(i + 1);
    }
    ASSERT_EQ(kelm_ex_end_aggregate(), KEX_OK);
    std::string want = "DB_Create_Profile_Tmp(0, 60, [" + pairs +
                       "], {[0 0 0] [0 0 0] [0 0 0] [0 0 0]}, 1, 0) = 61";
    EXPECT_EQ(call_of("DB_Create_Profile_Tmp"), want);
    // call_of returns the last match, so this is the call for the profile, made after its members.
    EXPECT_EQ(call_of("DB_Build_Attrib"), "DB_Build_Attrib(11, 61)");
    std::vector<Saved> saved = end_and_read();
    ASSERT_EQ(saved.size(), 61u);
    for (int i = 0; i < 60; i++) {
        // A created element starts with 0x11. Clearing 0x10 leaves 0x01, and setting 0x08 gives
        // 0x09.
        EXPECT_EQ(saved[(size_t)i].flags, 0x09u) << i;  /* bit 4 cleared, bit 3 set */
        EXPECT_EQ(saved[(size_t)i].pen, 14) << i;  /* the profile's pen */
    }
    EXPECT_EQ(saved[60].kind, "PROFILE");
    EXPECT_EQ(saved[60].pen, 14);
    EXPECT_EQ(saved[60].flags, 0x11u);
    EXPECT_EQ(saved[60].levels, "0000" "80" + std::string(58, '0'));
}

// A type 8 element creates nothing and records the last member's identifier again. The first one
// has nothing to repeat. Segment 1, the repeat and segment 2 give [1 1 2]: three entries from two
// elements. The text is accepted but not created and uses no identifier, so the family itself
// becomes 3.
TEST_F(ExportTest, FamilyRepeatsTheLastIdentifier)
{
    ASSERT_EQ(start(), KEX_OK);
    K_ELEMENT e8;
    e8.type = 8;
    ASSERT_EQ(kelm_ex_start_aggregate(9), KEX_OK);
    EXPECT_EQ(calls(), (std::vector<std::string>{"DB_Set_Pen(15, 1)", "DB_Set_Pen(10, 1)"}));
    EXPECT_EQ(member(e8), KEX_OK);             /* nothing before it: nothing recorded */
    EXPECT_EQ(member(segment(0, 0, 0, 1, 0, 0)), KEX_OK);
    EXPECT_EQ(member(e8), KEX_OK);
    EXPECT_EQ(member(segment(0, 1, 0, 1, 1, 0)), KEX_OK);
    EXPECT_EQ(member(text(u"T", 0, 0, 1, 1, 0, 0)), KEX_OK);  /* texts stay out of families */
    ASSERT_EQ(kelm_ex_end_aggregate(), KEX_OK);
    EXPECT_EQ(call_of("DB_Create_Family_Tmp"), "DB_Create_Family_Tmp(2, 3, [1 1 2]) = 3");
    EXPECT_EQ(call_of("DB_Create_Text_Tmp"), "");
    std::vector<Saved> saved = end_and_read();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].flags, 0x11u);  /* family members are not marked */
    EXPECT_EQ(saved[2].kind, "FAMILY");
}

TEST_F(ExportTest, GroupsAndDimensionsTakeTexts)
{
    ASSERT_EQ(start(), KEX_OK);
    // Identifiers run on from row to row, so the order of the rows is part of the expected values.
    // Each of the first four rows uses three: segment, text and aggregate. The profile row creates
    // no text, so its segment is 13, the repeat is 13 again and the profile is 14.
    struct Row {
        short kind;
        std::string create;
    } rows[] = {
        {11, "DB_Create_Group_Tmp(3, [2:1 13:2 13:2]) = 3"},
        {17, "DB_Create_Group_Tmp(3, [2:4 13:5 13:5]) = 6"},
        {18, "DB_Create_Group_Tmp(3, [2:7 13:8 13:8]) = 9"},
        {15, "DB_Create_Dimension_Tmp(2, 0, 3, [2:10 13:11 13:11], {[999999 999999 999999] "
             "[999999 999999 999999] 999999 999999 0 1 10 3 0.261799387799}, 2) = 12"},
        {10, "DB_Create_Profile_Tmp(0, 2, [2:13 2:13], {[0 0 0] [0 0 0] [0 0 0] [0 0 0]}, 1, 0) = 14"},
    };
    K_ELEMENT e8;
    e8.type = 8;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.kind);
        mark();
        ASSERT_EQ(kelm_ex_start_aggregate(r.kind), KEX_OK);
        EXPECT_EQ(member(segment(0, 0, 0, 1, 0, 0)), KEX_OK);
        EXPECT_EQ(member(text(u"T", 0, 0, 1, 1, 0, 0)), KEX_OK);
        EXPECT_EQ(member(e8), KEX_OK);  /* repeats the last created member: the text, or the
                                         * segment where texts are not taken */
        EXPECT_EQ(kelm_ex_end_aggregate(), KEX_OK);
        std::string create = call_of(r.kind == 15 ? "DB_Create_Dimension_Tmp"
                                     : r.kind == 10 ? "DB_Create_Profile_Tmp"
                                                    : "DB_Create_Group_Tmp");
        EXPECT_EQ(create, r.create);
    }
}

// The member is accepted with KEX_OK and not created at all, neither as part of an aggregate nor
// as a single element. The pen set at the start is the one call in the log.
TEST_F(ExportTest, KindsThatCollectNothing)
{
    ASSERT_EQ(start(), KEX_OK);
    for (short kind : {12, 20, 0}) {
        SCOPED_TRACE(kind);
        mark();
        ASSERT_EQ(kelm_ex_start_aggregate(kind), KEX_OK);
        EXPECT_EQ(member(segment(0, 0, 0, 1, 0, 0)), KEX_OK);
        EXPECT_EQ(kelm_ex_end_aggregate(), KEX_OK);
        EXPECT_EQ(calls(), std::vector<std::string>{"DB_Set_Pen(15, 1)"});
    }
    /* an aggregate without members creates nothing either */
    mark();
    ASSERT_EQ(kelm_ex_start_aggregate(10), KEX_OK);
    EXPECT_EQ(kelm_ex_end_aggregate(), KEX_OK);
    EXPECT_EQ(call_of("DB_Create_Profile_Tmp"), "");
}

TEST_F(ExportTest, FailedMemberIsReportedAndNotPassedOn)
{
    ASSERT_EQ(start(), KEX_OK);
    // A number after the colon picks the call that fails, so here the second segment and the first
    // point are refused while the others go through.
    export_set_env("TROMBEL_FAIL_CREATE", "DB_Create_Segment_Tmp:2,DB_Create_Point_Tmp:1");
    K_ELEMENT e8;
    e8.type = 8;
    ASSERT_EQ(kelm_ex_start_aggregate(10), KEX_OK);
    EXPECT_EQ(member(segment(0, 0, 0, 1, 0, 0)), KEX_OK);
    EXPECT_EQ(member(segment(1, 0, 0, 2, 0, 0)), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Not enough memory to create tarvo geometry");
    EXPECT_EQ(member(e8), KEX_OK);  /* the failed member is no last identifier */
    EXPECT_EQ(member(segment(2, 0, 0, 3, 0, 0)), KEX_OK);
    ASSERT_EQ(kelm_ex_end_aggregate(), KEX_OK);
    EXPECT_EQ(call_of("DB_Create_Profile_Tmp"),
              "DB_Create_Profile_Tmp(0, 2, [2:1 2:2], {[0 0 0] [0 0 0] [0 0 0] [0 0 0]}, 1, 0) = 3");
    /* in a family */
    ASSERT_EQ(kelm_ex_start_aggregate(9), KEX_OK);
    EXPECT_EQ(member(point(0, 0, 0)), KEX_FAILED);
    // Nothing is recorded in this family yet. The repeat must not reach back to a member of the
    // profile before it, so the last identifier has to be forgotten when an aggregate starts. The
    // family then holds point 4 alone.
    EXPECT_EQ(member(e8), KEX_OK);
    EXPECT_EQ(member(point(1, 0, 0)), KEX_OK);
    ASSERT_EQ(kelm_ex_end_aggregate(), KEX_OK);
    EXPECT_EQ(call_of("DB_Create_Family_Tmp"), "DB_Create_Family_Tmp(2, 1, [4]) = 5");
}

TEST_F(ExportTest, FailedAggregateCreateIsReported)
{
    ASSERT_EQ(start(), KEX_OK);
    export_set_env("TROMBEL_FAIL_CREATE", "DB_Create_Group_Tmp");
    ASSERT_EQ(kelm_ex_start_aggregate(11), KEX_OK);
    EXPECT_EQ(member(point(0, 0, 0)), KEX_OK);
    mark();
    EXPECT_EQ(kelm_ex_end_aggregate(), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Not enough memory to create tarvo geometry");
    EXPECT_EQ(calls(), std::vector<std::string>{"DB_Create_Group_Tmp(1, [0:1]) = -1"});
    /* the arrays are gone: a member now has no aggregate */
    EXPECT_EQ(member(point(0, 0, 0)), KEX_FAILED);
}

TEST_F(ExportTest, MemberArraysOnOutOfMemoryAndAtFree)
{
    ASSERT_EQ(start(), KEX_OK);
    // Starting an aggregate allocates twice, and each allocation is made to fail in turn. When the
    // second fails, the first block has to be given back, which the comparison with the baseline
    // shows.
    for (unsigned long n : {1ul, 2ul}) {
        SCOPED_TRACE(n);
        kplat_pool_fail_at(n);
        EXPECT_EQ(kelm_ex_start_aggregate(10), KEX_FAILED);
        EXPECT_EQ(narrow(kelm_ex_get_last_error()), "Not enough memory to create tarvo geometry");
        EXPECT_EQ(kplat_pool_live_blocks(), blocks);
    }
    kplat_pool_fail_at(0);
    /* growth failing at the 51st member leaves the 50 recorded */
    ASSERT_EQ(kelm_ex_start_aggregate(10), KEX_OK);
    for (int i = 0; i < 50; i++) ASSERT_EQ(member(point(i, 0, 0)), KEX_OK);
    // Fifty members fill the first arrays, so the next allocation is the growth for member 51. Its
    // failure refuses that member and keeps the aggregate usable: the member sent after it is
    // accepted once allocation works again.
    kplat_pool_fail_at(1);
    EXPECT_EQ(member(point(50, 0, 0)), KEX_FAILED);
    kplat_pool_fail_at(0);
    EXPECT_EQ(member(point(51, 0, 0)), KEX_OK);
    /* an unfinished aggregate is freed by free, once */
    EXPECT_GT(kplat_pool_live_blocks(), blocks);
    // No end was called for the aggregate or the export, so free has to release the member arrays
    // itself. The second call returns 0 and must not touch them again.
    EXPECT_NE(kelm_ex_free_export(), 0);
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);
    EXPECT_EQ(kelm_ex_free_export(), 0);
}

} // namespace
