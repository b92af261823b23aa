/* Tests of the facet output entry points, driven directly (the plug-in's
 * code linked in): the file's start, unit scaling, corners, edge flags,
 * colours and the layer cycle as tables; a start without a file; every
 * out-of-memory point of a start and of a facet returning failure without
 * ending the process; and 100,000 facets with flat memory. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "facet_temp.h"
#include "kplatform.h"
#include "krecords.h"
#include "kwchar.h"
#include "outri.h"
#include "zq_dxf.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// A vector of pairs and not a map: DXF codes repeat (many 0 groups in a file), and the tests
// compare the order of groups as well as their values.
typedef std::vector<std::pair<std::string, std::string>> Groups;

/* The DXF as text: it is written in text mode (CR LF on Windows). */
std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty string, so a missing output shows up as missing
    // groups in the caller's checks.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/* The file as (code, value) pairs, codes without their padding. */
Groups groups_of(const std::string &text)
{
    Groups g;
    std::istringstream in(text);
    std::string code, value;
    // Lines are taken two at a time, so one stray line would shift the pairs after it. A last code
    // without a value line is dropped.
    while (std::getline(in, code) && std::getline(in, value)) {
        size_t a = code.find_first_not_of(' ');
        // Only the code loses its leading blanks. The value keeps its padding, which is why the
        // expected tables spell out texts such as "  0" and " 64".
        g.emplace_back(a == std::string::npos ? code : code.substr(a), value);
    }
    return g;
}

/* The 3DFACE entities of a file, each as its groups after "0 3DFACE". */
std::vector<Groups> faces_of(const std::string &text)
{
    std::vector<Groups> faces;
    Groups all = groups_of(text);
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].first == "0" && all[i].second == "3DFACE") {
            faces.emplace_back();
            // A face ends at the next 0 group. The outer loop then walks over the same groups
            // again, but none of them is a 0, so no face is counted twice.
            for (size_t k = i + 1; k < all.size() && all[k].first != "0"; k++) faces.back().push_back(all[k]);
        }
    }
    return faces;
}

std::string value_of(const Groups &g, const char *code)
{
    // The first match wins: asked of a whole file, code 70 gives the $LUNITS value and not a later
    // table count. The text for a missing group shows in the failure message and equals none of
    // the expected values.
    for (auto &p : g)
        if (p.first == code) return p.second;
    return "<none>";
}

// Holds the input of one start and removes the output file at the end of its scope. It must not be
// copied: start.path in the copy would still point into the first object's wide, and both
// destructors would remove the same file.
struct Output {
    std::string path = facet_temp("outri.dxf");
    kchar wide[600];
    OUTRI_START start;

    explicit Output(const char *unit = "MILLIMETERS", const std::string &to = "")
    {
        if (!to.empty()) path = to;
        std::memset(&start, 0, sizeof start);
        // The 600 places leave room for the path with 300 x's that a later test passes.
        ascii_to_unicode(wide, path.c_str(), 600);
        start.path = wide;
        ascii_to_unicode(start.unit_name, unit, 256);
        double *t = &start.tolerance.linear;
        // Fills the tolerances with 0.5, 1.5 and so on up to 11.5, so that two swapped values
        // would be noticed. This needs linear to be the first of twelve doubles laid out in a row.
        for (int i = 0; i < 12; i++) t[i] = 0.5 + i;
    }
    ~Output() { std::remove(path.c_str()); }
    std::string text() const { return read_file(path); }
};

// Builds a facet from one to four points of three numbers each. Missing corners repeat the last
// point given, so v must not be empty. The default edges value 15 sets the four low bits, which
// the output turns into flags 0.
OUTRI_FACET facet(std::vector<std::vector<double>> v, unsigned char count = 3, unsigned char edges = 15)
{
    OUTRI_FACET f;
    std::memset(&f, 0xAB, sizeof f); /* bytes the plug-in must not read */
    for (size_t i = 0; i < 4; i++) {
        const std::vector<double> &p = i < v.size() ? v[i] : v.back();
        f.vertex[i].x = p[0];
        f.vertex[i].y = p[1];
        f.vertex[i].z = p[2];
    }
    f.count = count;
    f.edges = edges;
    return f;
}

// Builds attributes whose layer set holds the given bit numbers, 0 to 255. The reserved bytes get
// a pattern instead of zeros, so code that depended on them would be disturbed.
OUTRI_ATTRIB attrib(unsigned char colour, std::vector<int> bits = {1})
{
    OUTRI_ATTRIB a;
    std::memset(&a, 0, sizeof a);
    std::memset(a.reserved, 0x5A, sizeof a.reserved);
    a.colour = colour;
    // Bit b lies in byte b / 8 under the mask 1 << (b % 8): 9 is mask 2 of byte 1, and 255 is the
    // top bit of byte 31.
    for (int b : bits) a.layers[b / 8] |= (unsigned char)(1u << (b % 8));
    return a;
}

// The coordinates are in metres and chosen to be round in both output units: 0.0254 is 25.4 mm or
// 1 inch, 0.0508 is 2 inches, -0.0127 is minus half an inch.
const std::vector<std::vector<double>> tri = {{0.001, 0.002, 0.003}, {0.0254, 0, 0}, {0, 0.0508, -0.0127}};

TEST(Outri, Version) { EXPECT_STREQ(outri_get_version(), "2.0"); }

TEST(Outri, StartWritesHeaderTablesAndOpensEntities)
{
    Output out("MILLIMETERS");
    ASSERT_EQ(outri_start_output(&out.start), 0);
    // The start must copy the caller's whole tolerance block into the global kelmtoll, byte for
    // byte.
    EXPECT_EQ(std::memcmp(&kelmtoll, &out.start.tolerance, sizeof kelmtoll), 0);
    // The output is ended before the file is read, since the groups checked at the bottom include
    // the closing ENDSEC and EOF.
    outri_end_output();
    Groups g = groups_of(out.text());

    const Groups head = {
        {"0", "SECTION"}, {"2", "HEADER"}, {"9", "$LUNITS"}, {"70", "2"}, {"0", "ENDSEC"},
        {"0", "SECTION"}, {"2", "TABLES"},
        {"0", "TABLE"}, {"2", "STYLE"}, {"70", "0"},
        {"0", "STYLE"}, {"2", "STANDARD"}, {"70", "  0"}, {"40", "0.00000"}, {"41", "1.00000"},
        {"50", "0.00000"}, {"71", "  0"}, {"42", "0.20000"}, {"3", "txt"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "LTYPE"}, {"70", "1"},
        {"0", "LTYPE"}, {"70", " 64"}, {"2", "CONTINUOUS"}, {"3", "Solid Line"}, {"72", " 65"},
        {"73", "  0"}, {"40", "0.00000"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "LAYER"}, {"70", "5"},
    };
    // Without this stop, a short file would make the range taken from g run past its end.
    ASSERT_GE(g.size(), head.size());
    EXPECT_EQ(Groups(g.begin(), g.begin() + (long)head.size()), head);
    for (int i = 1; i <= 5; i++) {
        const Groups layer = {{"0", "LAYER"}, {"70", "  0"}, {"2", "LAY" + std::to_string(i)},
                              {"62", "  1"}, {"6", "CONTINUOUS"}};
        // Each layer entry is five groups long and they follow the 34 groups of head directly, so
        // LAY3 starts at 34 + 2 * 5 = 44.
        size_t at = head.size() + (size_t)(i - 1) * 5;
        EXPECT_EQ(Groups(g.begin() + (long)at, g.begin() + (long)at + 5), layer) << "LAY" << i;
    }
    /* The rest: table brackets and counts, VPORT's one entry, the empty
     * BLOCKS section, ENTITIES, and the end. */
    Groups marks;
    // The walk begins behind the five layers, at index 59, so looking back one or two groups is
    // within range. A 2 group is kept only where it follows a TABLE, SECTION or VPORT value; the
    // other fields of the VPORT entry are left out.
    for (size_t i = head.size() + 25; i < g.size(); i++) {
        const auto &p = g[i];
        if (p.first == "0" || (p.first == "2" && (g[i - 1].second == "TABLE" || g[i - 1].second == "SECTION" ||
                                                  g[i - 1].second == "VPORT")))
            marks.push_back(p);
        // A 70 counts as a table's entry count only in the sequence 0 TABLE, 2 name, 70 count. A
        // 70 elsewhere, such as in an entry's flags, is not taken.
        if (p.first == "70" && g[i - 1].first == "2" && g[i - 2].second == "TABLE") marks.push_back(p);
    }
    const Groups tail = {
        {"0", "ENDTAB"}, {"0", "TABLE"}, {"2", "VPORT"}, {"70", "1"}, {"0", "VPORT"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "VIEW"}, {"70", "0"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "UCS"}, {"70", "0"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "APPID"}, {"70", "0"}, {"0", "ENDTAB"},
        {"0", "TABLE"}, {"2", "DIMSTYLE"}, {"70", "0"}, {"0", "ENDTAB"},
        {"0", "ENDSEC"}, {"0", "SECTION"}, {"2", "BLOCKS"}, {"0", "ENDSEC"},
        {"0", "SECTION"}, {"2", "ENTITIES"}, {"0", "ENDSEC"}, {"0", "EOF"},
    };
    EXPECT_EQ(marks, tail);
}

TEST(Outri, UnitNameSelectsLunitsAndScale)
{
    // Only the exact text MILLIMETERS selects $LUNITS 2 and a factor of 1000. The singular, lower
    // case, another unit and an empty name give 3 and inches: 0.001 / 0.0254 is written as
    // 0.03937.
    struct Case {
        const char *unit;
        const char *lunits;
        const char *x1, *x2, *y3, *z3;
    } cases[] = {
        {"MILLIMETERS", "2", "1.00000", "25.40000", "50.80000", "-12.70000"},
        {"MILLIMETER", "3", "0.03937", "1.00000", "2.00000", "-0.50000"},
        {"INCHES", "3", "0.03937", "1.00000", "2.00000", "-0.50000"},
        {"millimeters", "3", "0.03937", "1.00000", "2.00000", "-0.50000"},
        {"", "3", "0.03937", "1.00000", "2.00000", "-0.50000"},
    };
    for (const Case &c : cases) {
        Output out(c.unit);
        ASSERT_EQ(outri_start_output(&out.start), 0) << c.unit;
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        EXPECT_EQ(outri_send_mesh(&f, &a), 0);
        outri_end_output();
        std::string text = out.text();
        EXPECT_EQ(value_of(groups_of(text), "70"), c.lunits) << c.unit; /* first 70: $LUNITS */
        std::vector<Groups> faces = faces_of(text);
        ASSERT_EQ(faces.size(), 1u) << c.unit;
        // In a 3DFACE code the tens digit is the axis and the units digit the corner, counted from
        // 0. So 11 is the second corner's x, 22 the third corner's y and 32 its z.
        EXPECT_EQ(value_of(faces[0], "10"), c.x1) << c.unit;
        EXPECT_EQ(value_of(faces[0], "11"), c.x2) << c.unit;
        EXPECT_EQ(value_of(faces[0], "22"), c.y3) << c.unit;
        EXPECT_EQ(value_of(faces[0], "32"), c.z3) << c.unit;
    }
}

TEST(Outri, OneFacetsExactBytes)
{
    Output out("MILLIMETERS");
    ASSERT_EQ(outri_start_output(&out.start), 0);
    // Edges 5 has bits 0 and 2 set; the 70 group holds the inverse of the low four bits, 15 - 5 =
    // 10.
    OUTRI_FACET f = facet({{0, 0, 0}, {0.001, 0, 0}, {0.001, 0.002, 0.0005}, {0, 0.002, 0}}, 4, 5);
    OUTRI_ATTRIB a = attrib(0);
    EXPECT_EQ(outri_send_mesh(&f, &a), 0);
    outri_end_output();
    std::string text = out.text();
    // This is the one test that sees the padding of codes, which groups_of strips elsewhere: the 0
    // before 3DFACE has no blanks, while the 0 before ENDSEC has two. Starting at ENTITIES also
    // proves that nothing stands between the section's name and the first facet.
    const std::string expected =
        "  2\nENTITIES\n"
        "0\n3DFACE\n  8\nLAY1\n  6\nCONTINUOUS\n 62\n   1\n"
        " 10\n0.00000\n 20\n0.00000\n 30\n0.00000\n"
        " 11\n1.00000\n 21\n0.00000\n 31\n0.00000\n"
        " 12\n1.00000\n 22\n2.00000\n 32\n0.50000\n"
        " 13\n0.00000\n 23\n2.00000\n 33\n0.00000\n"
        " 70\n 10\n"
        "  0\nENDSEC\n  0\nEOF\n";
    // The subtraction below is unsigned; with a file shorter than expected it would wrap round and
    // substr would throw.
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

TEST(Outri, CornersEdgesAndColours)
{
    // The flags are the inverse of the low four edge bits: 0xF7 leaves 7, so 8 is written. The
    // colour is written plus one, and 255 must give 256, so the sum has to be made in a type wider
    // than unsigned char.
    struct Row {
        unsigned char count, edges, colour;
        const char *x4, *flags, *colour_text;
    } rows[] = {
        {3, 15, 0, "0.00000", "0", "1"},     /* the third vertex again */
        {4, 0, 6, "9.00000", "15", "7"},     /* the fourth vertex */
        {0, 5, 255, "0.00000", "10", "256"}, /* any count but 4 repeats the third */
        {5, 0xF7, 1, "0.00000", "8", "2"},   /* only the low four edge bits count */
    };
    for (const Row &r : rows) {
        Output out("MILLIMETERS");
        ASSERT_EQ(outri_start_output(&out.start), 0);
        // The fourth point differs from the third in x and in y, so the result shows whether count
        // decided, even though vertex[3] is filled in for each row.
        OUTRI_FACET f = facet({{0.001, 0, 0}, {0.002, 0, 0}, {0, 0.003, 0}, {0.009, 0, 0}}, r.count, r.edges);
        OUTRI_ATTRIB a = attrib(r.colour);
        EXPECT_EQ(outri_send_mesh(&f, &a), 0);
        outri_end_output();
        std::vector<Groups> faces = faces_of(out.text());
        ASSERT_EQ(faces.size(), 1u);
        const Groups &g = faces[0];
        std::string ctx = "count " + std::to_string(r.count) + " edges " + std::to_string(r.edges);
        EXPECT_EQ(value_of(g, "13"), r.x4) << ctx;
        if (r.count != 4) {
            EXPECT_EQ(value_of(g, "13"), value_of(g, "12")) << ctx;
            EXPECT_EQ(value_of(g, "23"), value_of(g, "22")) << ctx;
        }
        std::string flags = value_of(g, "70"), colour = value_of(g, "62");
        EXPECT_EQ(flags.substr(flags.find_first_not_of(' ')), r.flags) << ctx;
        // The value still has its blanks here, so its length shows the field width; the comparison
        // of the number strips them first.
        EXPECT_EQ(colour.size(), 4u) << "colour right-aligned in four places";
        EXPECT_EQ(colour.substr(colour.find_first_not_of(' ')), r.colour_text) << ctx;
    }
}

TEST(Outri, LayerCycle)
{
    // A facet's key is the sum of its set bit numbers. A sum different from the last one moves to
    // the next layer, and LAY5 is followed by LAY1. A last sum of 0 counts as no last sum, so the
    // facet after it gets LAY1. In the first row the sums 1, 1, 2, 5, 0, 4 give layers 1, 1, 2, 3,
    // 4, 1.
    struct Row {
        const char *what;
        std::vector<std::vector<int>> sets;
        std::vector<const char *> layers;
    } rows[] = {
        {"same sum stays, 0 starts over", {{1}, {1}, {2}, {2, 3}, {0}, {4}},
         {"LAY1", "LAY1", "LAY2", "LAY3", "LAY4", "LAY1"}},
        {"six sums wrap", {{1}, {2}, {3}, {4}, {5}, {6}, {7}},
         {"LAY1", "LAY2", "LAY3", "LAY4", "LAY5", "LAY1", "LAY2"}},
        {"the empty set is sum 0", {{}, {9}, {}, {3}, {3}}, {"LAY1", "LAY1", "LAY2", "LAY1", "LAY1"}},
        {"bit 255 and sums of many bits", {{255}, {200, 55}, {0, 255}, {1, 254}, {254, 1, 0}},
         {"LAY1", "LAY1", "LAY1", "LAY1", "LAY1"}},
    };
    for (const Row &r : rows) {
        Output out("INCHES");
        ASSERT_EQ(outri_start_output(&out.start), 0);
        for (const auto &s : r.sets) {
            OUTRI_FACET f = facet(tri);
            OUTRI_ATTRIB a = attrib(2, s);
            ASSERT_EQ(outri_send_mesh(&f, &a), 0);
        }
        outri_end_output();
        std::vector<Groups> faces = faces_of(out.text());
        // The layers are compared by index, so the two counts must agree before the loop.
        ASSERT_EQ(faces.size(), r.layers.size()) << r.what;
        for (size_t i = 0; i < faces.size(); i++)
            EXPECT_EQ(value_of(faces[i], "8"), r.layers[i]) << r.what << ", facet " << i + 1;
    }
}

TEST(Outri, ANewStartStartsTheCycleAgain)
{
    // Both outputs exist at the same time, so the second needs a file name of its own.
    Output first("MILLIMETERS"), second("MILLIMETERS", facet_temp("outri_2.dxf"));
    ASSERT_EQ(outri_start_output(&first.start), 0);
    // Sums 1, 2 and 3 bring the first output to LAY3. If the cycle were carried over, the facet
    // with sum 7 in the second file would land on LAY4.
    for (int b = 1; b <= 3; b++) {
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0, {b});
        outri_send_mesh(&f, &a);
    }
    /* No end call: the second start closes the first output. */
    ASSERT_EQ(outri_start_output(&second.start), 0);
    OUTRI_FACET f = facet(tri);
    OUTRI_ATTRIB a = attrib(0, {7});
    ASSERT_EQ(outri_send_mesh(&f, &a), 0);
    outri_end_output();
    std::vector<Groups> faces = faces_of(second.text());
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(value_of(faces[0], "8"), "LAY1");
    EXPECT_EQ(faces_of(first.text()).size(), 3u);
}

TEST(Outri, StartWithoutFileReturnsOneAndLaterCallsDoNothing)
{
    std::string deep = testing::TempDir() + "no_such_dir/at/all/out.dxf";
    std::string long_path = testing::TempDir() + std::string(300, 'x') + ".dxf";
    struct Row {
        const char *what;
        std::string path;
        bool null_path;
    } rows[] = {
        {"directory missing", deep, false},
        {"path too long for 8-bit conversion", long_path, false},
        {"no path", "", true},
    };
    for (const Row &r : rows) {
        // The row without a path still gets a real name here, so that the probe below can check
        // that no such file was made. The constructor sets start.path itself, so it is cleared
        // only afterwards.
        Output out("MILLIMETERS", r.path.empty() ? facet_temp("unused.dxf") : r.path);
        if (r.null_path) out.start.path = nullptr;
        EXPECT_EQ(outri_start_output(&out.start), OUTRI_NO_STREAM) << r.what;
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        EXPECT_EQ(outri_send_mesh(&f, &a), OUTRI_NO_STREAM) << r.what;
        outri_end_output();
        // Ending twice, with nothing open, must do no harm.
        outri_end_output();
        // Opening for reading does not create a file, so a null result means that the failed start
        // left nothing behind.
        FILE *probe = std::fopen(out.path.c_str(), "rb");
        EXPECT_EQ(probe, nullptr) << r.what;
        if (probe) std::fclose(probe);
    }
    EXPECT_EQ(outri_start_output(nullptr), OUTRI_NO_STREAM);
    OUTRI_FACET f = facet(tri);
    EXPECT_EQ(outri_send_mesh(&f, nullptr), OUTRI_NO_STREAM);
}

/* Each allocation of a start made to fail in turn: the start returns 1 and
 * holds nothing; the process goes on. */
TEST(Outri, OutOfMemoryDuringStartReturnsOne)
{
    long before = zq_heap_live_blocks();
    size_t pool_before = kplat_pool_live_blocks();
    unsigned long n = 1;
    // Each round lets one more allocation succeed before the failing one. The first n at which the
    // start returns 0 is one more than the number of allocations a start makes, and it ends the
    // loop.
    for (;; n++) {
        Output out("MILLIMETERS");
        testing::internal::CaptureStdout();
        zq_heap_fail_at(n);
        short r = outri_start_output(&out.start);
        std::string banner = testing::internal::GetCapturedStdout();
        if (r == 0) {
            // In the round that succeeds the failure is still waiting, since the start never
            // reached allocation n. It is switched off so that the end call cannot run into it.
            zq_heap_fail_at(0);
            outri_end_output();
            break;
        }
        EXPECT_EQ(r, OUTRI_NO_STREAM) << "failure at allocation " << n;
        EXPECT_NE(banner.find("Memory Allocation Error"), std::string::npos) << n;
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        EXPECT_EQ(outri_send_mesh(&f, &a), OUTRI_NO_STREAM) << n;
        outri_end_output();
        // Equality catches both directions: more blocks would be a leak, fewer would be something
        // freed that the start did not own.
        EXPECT_EQ(zq_heap_live_blocks(), before) << "failure at allocation " << n;
        EXPECT_EQ(kplat_pool_live_blocks(), pool_before) << "failure at allocation " << n;
    }
    // Guards the test itself: if the hook did nothing, the first round would succeed and the loop
    // would end with n = 1 and nothing tested.
    EXPECT_GT(n, 60u);

    /* The layer names' list (traced pool) cannot be had. */
    Output out("MILLIMETERS");
    kplat_pool_fail_at(1);
    EXPECT_EQ(outri_start_output(&out.start), OUTRI_NO_STREAM);
    // No end call follows this failed start, so the two counts below show that it cleans up by
    // itself.
    kplat_pool_fail_at(0);
    EXPECT_EQ(zq_heap_live_blocks(), before);
    EXPECT_EQ(kplat_pool_live_blocks(), pool_before);
}

TEST(Outri, OutOfMemoryDuringAFacetWritesNothingAndGoesOn)
{
    Output out("MILLIMETERS");
    ASSERT_EQ(outri_start_output(&out.start), 0);
    // Counted after the start, because an open output holds blocks of its own; a failed facet has
    // to come back to this figure, not to zero.
    long held = zq_heap_live_blocks();
    unsigned long n = 1;
    for (;; n++) {
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        testing::internal::CaptureStdout();
        zq_heap_fail_at(n);
        short r = outri_send_mesh(&f, &a);
        testing::internal::GetCapturedStdout();
        if (r == 0) {
            zq_heap_fail_at(0);
            break;
        }
        EXPECT_EQ(r, OUTRI_NO_STREAM);
        EXPECT_EQ(zq_heap_live_blocks(), held) << n;
    }
    // At least four different allocations of a facet must have failed before one went through.
    EXPECT_GE(n, 5u);
    outri_end_output();
    EXPECT_EQ(faces_of(out.text()).size(), 1u); /* only the facet that went through */
}

/* A facet that could not be written leaves the layer cycle where it was. */
TEST(Outri, AFacetNotWrittenDoesNotMoveTheLayer)
{
    Output out("MILLIMETERS");
    ASSERT_EQ(outri_start_output(&out.start), 0);
    OUTRI_FACET f = facet(tri);
    OUTRI_ATTRIB one = attrib(0, {1}), two = attrib(0, {2});
    ASSERT_EQ(outri_send_mesh(&f, &one), 0);
    testing::internal::CaptureStdout();
    // The failure strikes once: the sends after it are expected to succeed although the hook is
    // not reset.
    zq_heap_fail_at(1);
    EXPECT_EQ(outri_send_mesh(&f, &two), OUTRI_NO_STREAM);
    testing::internal::GetCapturedStdout();
    // Sum 1 is sent again after the failed facet with sum 2. Had that facet left its sum behind, 1
    // would look new and move on to LAY2; it must stay on LAY1, and only the written facet with
    // sum 2 gets LAY2.
    ASSERT_EQ(outri_send_mesh(&f, &one), 0);
    ASSERT_EQ(outri_send_mesh(&f, &two), 0);
    outri_end_output();
    std::vector<Groups> faces = faces_of(out.text());
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(value_of(faces[0], "8"), "LAY1");
    EXPECT_EQ(value_of(faces[1], "8"), "LAY1");
    EXPECT_EQ(value_of(faces[2], "8"), "LAY2");
}

#if !defined(_WIN32)
/* A stream that refuses its bytes (a full disk) is a failure, not output:
 * the start fails when the beginning of the file cannot be written, and
 * once the file stops growing every facet says it was not written. */
TEST(Outri, AFullDiskIsReportedNotWritten)
{
    // This device can be opened, but writes to it fail for lack of space. Systems without it skip
    // this part.
    if (access("/dev/full", W_OK) == 0) {
        /* Not Output: its destructor would remove the device. */
        OUTRI_START start;
        std::memset(&start, 0, sizeof start);
        kchar wide[16];
        ascii_to_unicode(wide, "/dev/full", 16);
        start.path = wide;
        ascii_to_unicode(start.unit_name, "MILLIMETERS", 256);
        // The opening itself succeeds, so the start can notice the failure only by really writing
        // its bytes out before it returns.
        EXPECT_EQ(outri_start_output(&start), OUTRI_NO_STREAM) << "/dev/full";
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        EXPECT_EQ(outri_send_mesh(&f, &a), OUTRI_NO_STREAM);
        outri_end_output();
    }

    /* The disk fills up after 64 KiB: the file size limit stands in for it. */
    Output out("MILLIMETERS");
    ASSERT_EQ(outri_start_output(&out.start), 0);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error instead, as on a full disk, so this must come before the limit is lowered.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    long first_refused = -1, written_after = 0;
    const long n = 2000; /* some 400 KiB of 3DFACEs */
    for (long i = 0; i < n; i++) {
        OUTRI_FACET f = facet(tri);
        OUTRI_ATTRIB a = attrib(0);
        short r = outri_send_mesh(&f, &a);
        // The value -1 means that no facet was refused yet. After the first refusal each success
        // is counted, and there must be none: the failure has to stick.
        if (r != 0 && first_refused < 0) first_refused = i;
        if (r == 0 && first_refused >= 0) written_after++;
    }
    outri_end_output();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_GE(first_refused, 0) << "every facet said it was written into a full file";
    // A facet here takes some 200 bytes, so at most about 330 fit into 64 KiB. The bound of 655
    // leaves room for a refusal that comes late because of buffering.
    EXPECT_LT(first_refused, 64 * 1024 / 100);
    EXPECT_EQ(written_after, 0);
    /* What reached the disk is no DXF: the end took it away. */
    EXPECT_EQ(access(out.path.c_str(), F_OK), -1) << out.path << " stayed behind";
}
#endif

TEST(Outri, HundredThousandFacetsWithFlatMemory)
{
    Output out("MILLIMETERS");
    long before = zq_heap_live_blocks();
    ASSERT_EQ(outri_start_output(&out.start), 0);
    long held = zq_heap_live_blocks();
    const long n = 100000;
    long bad = 0;
    for (long i = 0; i < n; i++) {
        OUTRI_FACET f = facet({{i * 1e-6, 0, 0}, {0, 0.001, 0}, {0, 0, 0.001}});
        // The colour changes with each facet and the layer bit, 1 to 6, after each 1000 facets, so
        // the layer cycle keeps moving during the run.
        OUTRI_ATTRIB a = attrib((unsigned char)(i % 7), {1 + (int)(i / 1000) % 6});
        // Failures are counted and checked once after the loop, so a broken run does not print a
        // message for each of 100,000 facets.
        if (outri_send_mesh(&f, &a) != 0) bad++;
        if (zq_heap_live_blocks() != held) bad++;
    }
    EXPECT_EQ(bad, 0);
    outri_end_output();
    EXPECT_EQ(zq_heap_live_blocks(), before);
    std::string text = out.text();
    size_t count = 0;
    // The line ends on both sides make sure that only whole lines match.
    for (size_t at = text.find("\n3DFACE\n"); at != std::string::npos; at = text.find("\n3DFACE\n", at + 1)) count++;
    EXPECT_EQ(count, (size_t)n);
    const std::string end = "  0\nENDSEC\n  0\nEOF\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    /* The last facet's x: 99999 um = 99.999 mm. */
    std::vector<Groups> faces = faces_of(text.substr(text.size() - 2000));
    // The piece begins at a fixed distance from the end and holds about ten facets. groups_of
    // pairs lines from there on, so the cut has to fall within a code line; if the length of a
    // facet changes, codes and values could change places.
    ASSERT_FALSE(faces.empty());
    EXPECT_EQ(value_of(faces.back(), "10"), "99.99900");
}

} // namespace
