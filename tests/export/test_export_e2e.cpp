/* End to end: kelmhost export reads the scripted drawing of
 * script_import.cpp through its import plug-in, hands it to the built
 * libsablet.so, which loads the stand-in milling library, and the stand-in's
 * saved file must hold exactly the elements and aggregates that drawing
 * makes, in order, with their members, scaled values and attributes.  Then
 * every way the run can fail must end with one error line carrying the
 * plug-in's message and exit status 1 (2 for usage errors), and leave no
 * milling file behind. */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

using shell_run::quote;
using shell_run::RunResult;
using shell_run::slurp;

const std::string work = std::string(EXPORT_TEST_DIR) + "/e2e";
const std::string out_file = work + "/out.geo";

RunResult run(const std::string &env, const std::string &args)
{
    fs::create_directories(work);
    return shell_run::run(work, env + " " + quote(EXPORT_KELMHOST) + " export " + args);
}

std::string standard_args(const std::string &extra = "")
{
    return "--import-plugin " + quote(EXPORT_SCRIPT_IMPORT) + " --plugin " + quote(EXPORT_SABLET) +
           " --library " + quote(EXPORT_TROMBEL) + " " + extra + " " + quote(EXPORT_SCRIPT_INPUT) + " " + quote(out_file);
}

/* The element lines of the saved file: kind, id, flags, levels and the
 * values after them as words. */
struct Line {
    std::string kind;
    int id = 0;
    std::string flags, levels;
    std::vector<std::string> rest;
};

std::vector<Line> saved_lines(const std::string &path)
{
    std::vector<Line> lines;
    bool body = false;
    for (const std::string &text : export_read_lines(path)) {
        if (!body) {
            body = text.rfind("ELEMENTS ", 0) == 0;
            continue;
        }
        std::istringstream in(text);
        Line l;
        std::string word;
        in >> l.kind >> l.id >> word >> word >> word >> word >> word >> word >> word >> l.flags >> word >> l.levels;
        while (in >> word) l.rest.push_back(word);
        lines.push_back(l);
    }
    return lines;
}

std::string joined(const std::vector<std::string> &words, size_t from)
{
    std::string s;
    for (size_t i = from; i < words.size(); i++) s += (i > from ? " " : "") + words[i];
    return s;
}

TEST(ExportEndToEnd, ScriptedDrawingArrivesWhole)
{
    fs::remove(out_file);
    RunResult r = run("", standard_args("--unit-factor 0.001"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "export to " + out_file +
                         ": 2 layers, 1 colours, 0 views; sent: 2 point, 8 segment, 1 circle, 2 arc, 3 text, "
                         "1 ellipse; aggregates: 1 kind 10, 1 kind 11, 1 kind 15, 1 kind 12, 1 kind 9\n");

    std::vector<std::string> head = export_read_lines(out_file);
    ASSERT_GE(head.size(), 5u);
    EXPECT_EQ(head[1], "HEADER WIRE GEOMETRY FROM THE KEMLCAD");
    EXPECT_EQ(head[4], "ELEMENTS 20");

    /* The host index of layer EDGES is 2: bit 2 of the first byte, reversed.
     * Elements and aggregates carry it; aggregate members (flags 0x09: bit 4
     * cleared, bit 3 set) are left to their aggregate, family members are
     * neither marked nor layered. */
    const std::string edges = "20" + std::string(62, '0'), none(64, '0');
    struct Want {
        const char *kind;
        const char *values; /* the words after the levels, or NULL: not compared */
        const char *flags;
        bool layered;
    } want[] = {
        {"POINT", "at 1000.00000000 2000.00000000 3000.00000000", "0x00000011", true},
        {"SEGMENT", "from 0.00000000 0.00000000 0.00000000 to 500.00000000 0.00000000 0.00000000",
         "0x00000071", true},
        {"CIRCLE", "centre 100.00000000 200.00000000 0.00000000 radius 50.00000000 normal 0.00000000 "
                   "0.00000000 1.00000000", "0x00000011", true},
        {"ARC", nullptr, "0x00000011", true},
        {"TEXT", nullptr, "0x00000011", true},
        {"SEGMENT", "from 0.00000000 0.00000000 0.00000000 to 1.00000000 0.00000000 0.00000000", "0x00000009",
         false},
        {"SEGMENT", nullptr, "0x00000009", false},
        {"ARC", nullptr, "0x00000009", false},
        {"PROFILE", "members 3 2:6 2:7 4:8", "0x00000011", true},
        {"TEXT", nullptr, "0x00000009", false},
        {"POINT", nullptr, "0x00000009", false},
        {"SEGMENT", nullptr, "0x00000009", false},
        {"GROUP", "members 3 13:10 0:11 2:12", "0x00000011", true},
        {"SEGMENT", nullptr, "0x00000009", false},
        {"SEGMENT", nullptr, "0x00000009", false},
        {"TEXT", nullptr, "0x00000009", false},
        {"DIMENSION", "members 3 2:14 2:15 13:16", "0x00000011", true},
        {"SEGMENT", nullptr, "0x00000011", false},
        {"SEGMENT", nullptr, "0x00000011", false},
        {"FAMILY", "ids 2 18 19", "0x00000011", true},
    };
    std::vector<Line> lines = saved_lines(out_file);
    ASSERT_EQ(lines.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(lines[i].kind, want[i].kind);
        EXPECT_EQ(lines[i].id, (int)i + 1);
        EXPECT_EQ(lines[i].flags, want[i].flags);
        EXPECT_EQ(lines[i].levels, want[i].layered ? edges : none);
        if (want[i].values != nullptr) {
            EXPECT_EQ(joined(lines[i].rest, 0), want[i].values);
        }
    }
    /* the quarter arc of radius 1 m: 1000 mm, sweep pi / 2 */
    ASSERT_EQ(lines[3].rest.size(), 20u);
    EXPECT_EQ(lines[3].rest[5], "1000.00000000");
    EXPECT_EQ(lines[3].rest[19], "1.57079633");
    /* the text: height 2 mm, its 8-bit text */
    EXPECT_EQ(joined(lines[4].rest, 12), "height 2.00000000 text \"AB\"");
}

TEST(ExportEndToEnd, DrawingEndingInsideAnAggregateKeepsIt)
{
    /* the 11th call would deliver the profile's third member */
    fs::remove(out_file);
    RunResult r = run("SCRIPT_IMPORT_END_AT=11", standard_args());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Line> lines = saved_lines(out_file);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[7].kind, "PROFILE");
    EXPECT_EQ(joined(lines[7].rest, 0), "members 2 2:6 2:7");
}

TEST(ExportEndToEnd, ReportIsRenewedEachRun)
{
    /* a report left by an earlier run is removed first: the one there after
     * the run is this run's */
    const std::string report = work + "/renewed.log";
    fs::create_directories(work);
    std::ofstream(report) << "old report\n";
    RunResult r = run("", standard_args("--report " + quote(report)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(report), "scripted report\n");
    std::ofstream(report) << "old report\n";
    r = run("SCRIPT_IMPORT_NO_REPORT=1", standard_args("--report " + quote(report)));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(report));
}

TEST(ExportEndToEnd, StartOptionsReachTheImport)
{
    /* the scripted import offers one layer per start-record field it echoes
     * (nine) and one per name of the host's table */
    const std::string names = work + "/names.txt";
    fs::create_directories(work);
    std::ofstream(names) << "MILL\nDRILL\n";
    RunResult r = run("SCRIPT_IMPORT_ECHO=1", standard_args("--layer-names " + quote(names)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("export to " + out_file + ": 11 layers,"), 0u) << r.out;
    r = run("SCRIPT_IMPORT_ECHO=1", standard_args());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("export to " + out_file + ": 9 layers,"), 0u) << r.out;
}

TEST(ExportEndToEnd, HelpPrintsTheUsage)
{
    RunResult r = run("", "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("  kelmhost export --import-plugin PATH --plugin PATH --library PATH"), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(ExportEndToEnd, FailuresEndWithTheirMessage)
{
    struct Row {
        const char *what;
        std::string env, args;
        int status;
        std::string message; /* part of the one error line */
    } rows[] = {
        {"output not opened", "TROMBEL_FAIL_OPEN=1", standard_args(), 1, "Output file not opened"},
        {"aggregate create fails", "TROMBEL_FAIL_CREATE=DB_Create_Group_Tmp", standard_args(), 1,
         "aggregate end of record 18: Not enough memory to create tarvo geometry"},
        {"member create fails", "TROMBEL_FAIL_CREATE=DB_Create_Arc_3d_Tmp:2", standard_args(), 1,
         "member of record 10: Not enough memory to create tarvo geometry"},
        {"save fails", "TROMBEL_FAIL_SAVE=1", standard_args(), 1, "Error at creation TARVO geometry"},
        {"save cut short", "TROMBEL_FAIL_SAVE=partial", standard_args(), 1, "Error at creation TARVO geometry"},
        {"a NaN coordinate", "SCRIPT_IMPORT_X=nan", standard_args(), 1,
         "element of record 1: Value out of range for tarvo geometry"},
        {"a coordinate overflowing when scaled", "SCRIPT_IMPORT_X=1e308", standard_args("--unit-factor 0.001"), 1,
         "element of record 1: Value out of range for tarvo geometry"},
        {"no report written", "SCRIPT_IMPORT_NO_REPORT=1", standard_args("--report " + quote(work + "/r.log")), 1,
         "the report " + work + "/r.log was not written"},
        {"no such input", "",
         "--import-plugin " + quote(EXPORT_SCRIPT_IMPORT) + " --plugin " + quote(EXPORT_SABLET) +
             " --library " + quote(EXPORT_TROMBEL) + " " + quote(work + "/none.dxf") + " " + quote(out_file),
         1, "cannot open " + work + "/none.dxf: No such file or directory"},
        {"import fails", "SCRIPT_IMPORT_FAIL_AT=4", standard_args(), 1, "failed: scripted failure"},
        {"no such library", "",
         "--import-plugin " + quote(EXPORT_SCRIPT_IMPORT) + " --plugin " + quote(EXPORT_SABLET) +
             " --library " + quote(work + "/none.so") + " " + quote(EXPORT_SCRIPT_INPUT) + " " + quote(out_file),
         1, "cannot load library"},
        /* a library under another name: the plug-in's load by name fails */
        {"library of another name", "",
         "--import-plugin " + quote(EXPORT_SCRIPT_IMPORT) + " --plugin " + quote(EXPORT_SABLET) +
             " --library " + quote(EXPORT_SCRIPT_IMPORT) + " " + quote(EXPORT_SCRIPT_INPUT) + " " + quote(out_file),
         1, "trombel.dll not load"},
        {"unit factor 0", "", standard_args("--unit-factor 0"), 2, "--unit-factor 0"},
        {"curve mode 3", "", standard_args("--curve-on-surface 3"), 2, "--curve-on-surface 3: not 0, 1 or 2"},
        {"no output", "",
         "--import-plugin " + quote(EXPORT_SCRIPT_IMPORT) + " --plugin " + quote(EXPORT_SABLET) +
             " --library " + quote(EXPORT_TROMBEL) + " " + quote(EXPORT_SCRIPT_INPUT),
         2, "missing OUT"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(out_file);
        RunResult r = run(row.env, row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        if (row.status == 1) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("kelmhost export: error: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(fs::exists(out_file)) << "a failed export leaves its file";
        }
    }
}

} // namespace
