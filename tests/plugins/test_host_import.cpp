/* kelmhost import as a host runs it: the input is checked before any
 * plug-in sees it; an old report is removed before the start and a run
 * that leaves none fails; every option reaches its field of the start
 * records (the scripted plug-in echoes what it received as layer names);
 * --repeat delivers the same records each run; the records that arrive are
 * printed whole (palette, dimension header, cameras, drawing placements,
 * parametric payloads).  Expected values come from the fixtures and the
 * sample files themselves. */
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

#include "sample_data.h"
#include "shell_run.h"

namespace {

namespace fs = std::filesystem;

using shell_run::quote;
using shell_run::RunResult;
using shell_run::slurp;

const std::string work = std::string(HOST_TEST_DIR) + "/host_import";

RunResult run(const std::string &env, const std::string &args)
{
    fs::create_directories(work);
    return shell_run::run(work, "cd " + quote(work) + " && " + env + " " + quote(HOST_KELMHOST) + " import " + args);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

/* The lines that start with the record's name. */
std::vector<std::string> records(const std::string &out, const std::string &name)
{
    std::vector<std::string> found;
    for (const std::string &l : lines_of(out))
        if (l.rfind(name + " ", 0) == 0) found.push_back(l);
    return found;
}

const std::string scripted = std::string("--plugin ") + quote(HOST_SCRIPT_IMPORT) + " ";
const std::string dxf_fixture = std::string(HOST_SOURCE_DIR) + "/tests/data/import_dxf/dimension_in_block.dxf";
const std::string iges_samples = sample_path("iges") + "/";

TEST(HostImport, UnreadableInputIsReportedBeforeThePlugInRuns)
{
    fs::create_directories(work + "/a_folder");
    struct Row {
        std::string input, reason;
    } rows[] = {
        {work + "/none.dxf", "No such file or directory"},
        {work + "/a_folder", "Is a directory"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.input);
        RunResult r = run("", std::string("--plugin ") + quote(HOST_DRELLIN) + " " + quote(row.input));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "the plug-in was started";
        EXPECT_EQ(r.err, "kelmhost import: error: cannot open " + row.input + ": " + row.reason + "\n");
    }
}

TEST(HostImport, ReportIsRemovedFirstAndMustBeWritten)
{
    const std::string report = work + "/r.log", nowhere = work + "/no/r.log";
    const std::string drellin = std::string("--plugin ") + quote(HOST_DRELLIN) + " ";
    struct Row {
        const char *what;
        std::string env, plugin, report;
        int status;
        std::string err;  /* the whole of standard error */
        const char *kept; /* the report's text afterwards, NULL: none there */
    } rows[] = {
        {"written", "", scripted, report, 0, "", "scripted report\n"},
        {"not written: the old one is gone", "SCRIPT_IMPORT_NO_REPORT=1", scripted, report, 1,
         "kelmhost import: error: the report " + report + " was not written\n", nullptr},
        {"an import that fails says both", "SCRIPT_IMPORT_NO_REPORT=1 SCRIPT_IMPORT_FAIL_AT=2", scripted, report, 1,
         "kelmhost import: error: the import of " + dxf_fixture + " failed: scripted failure\n"
         "kelmhost import: error: the report " + report + " was not written\n",
         nullptr},
        {"DXF report into a folder that is not there", "", drellin, nowhere, 1,
         "kelmhost import: error: the report " + nowhere + " was not written\n", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        std::ofstream(row.report) << "old report\n"; /* nothing where the folder is missing */
        RunResult r = run(row.env, row.plugin + "--report " + quote(row.report) + " " + quote(dxf_fixture));
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, row.err);
        if (row.kept != nullptr) EXPECT_EQ(slurp(row.report), row.kept);
        else EXPECT_FALSE(fs::exists(row.report));
    }
    /* a report path that names the input is refused before anything is
     * removed */
    const std::string input = work + "/input.dxf";
    fs::copy_file(dxf_fixture, input, fs::copy_options::overwrite_existing);
    RunResult same = run("", scripted + "--report " + quote(work + "/../host_import/input.dxf") + " " + quote(input));
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("is the input file"), std::string::npos) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_TRUE(fs::exists(input));
    /* the DXF report is the plug-in's own, written where it was asked */
    std::ofstream(report) << "old report\n";
    RunResult r = run("", drellin + "--report " + quote(report) + " " + quote(dxf_fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(report).find(dxf_fixture), std::string::npos) << slurp(report);
}

TEST(HostImport, OptionsReachTheStartRecords)
{
    const std::string names = work + "/layers.txt";
    std::ofstream(names) << "MILL\r\n\nCONTOUR_\xc3\xa9\n"; /* a CR, an empty entry, UTF-8 */
    struct Row {
        const char *what;
        std::string args;
        std::vector<std::string> want; /* field=value among the echoed layer names */
    } rows[] = {
        {"defaults", "",
         {"spare_dir=", "symbol_dir=.", "curve_on_surface=0", "import_drawings=0", "report_path=script_import.cpp.log",
          "tolerance=1e-06 1e-06 1e-05 1e-09 1e-05 10000 0.0001 0.1 0.0001 0.1"}},
        {"every option",
         "--host-dir /h --message-dir /m --spare-dir /s --symbol-dir /y --report rep.txt --curve-on-surface 2 "
         "--import-drawings --tolerance linear=0.002,standard_angle=0.5,world_extent=5 --layer-names " +
             quote(names),
         {"host_dir=/h", "message_dir=/m", "spare_dir=/s", "symbol_dir=/y", "report_path=rep.txt",
          "curve_on_surface=2", "import_drawings=1",
          "tolerance=0.002 1e-06 1e-05 1e-09 1e-05 5 0.0001 0.1 0.0001 0.5", "layer_name_0=MILL",
          "layer_name_2=CONTOUR_\xc3\xa9"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RunResult r = run("SCRIPT_IMPORT_ECHO=1",
                          scripted + row.args + " " + quote(std::string(HOST_SOURCE_DIR) + "/tests/export/script_import.cpp"));
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got;
        for (const std::string &l : records(r.out, "layer")) {
            size_t at = l.find(" name \"");
            size_t end = l.find("\" visible");
            got.push_back(l.substr(at + 7, end - at - 7));
        }
        for (const std::string &w : row.want)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << w;
        for (const std::string &g : got)
            EXPECT_NE(g, "layer_name_1=") << "an empty line is an empty entry";
        if (row.args.empty()) {
            for (const std::string &g : got) EXPECT_NE(g.rfind("layer_name_", 0), 0u) << "no table given: " << g;
        }
    }
}

TEST(HostImport, WrongOptionsAreRefused)
{
    const std::string long_names = work + "/long.txt", many_names = work + "/many.txt";
    std::ofstream(long_names) << "A_NAME_OF_22_LETTERS_X\n";
    {
        std::ofstream many(many_names);
        for (int i = 0; i < 257; i++) many << "L" << i << "\n";
    }
    struct Row {
        std::string args;
        int status;
        std::string message;
    } rows[] = {
        {"--curve-on-surface 3", 2, "--curve-on-surface 3: not 0, 1 or 2"},
        {"--repeat 0", 2, "--repeat 0: not a count"},
        {"--repeat x", 2, "--repeat x: not a count"},
        {"--tolerance chord=1,bogus=2", 2, "--tolerance bogus=2: no tolerance of that name"},
        {"--tolerance linear=nan", 2, "--tolerance linear=nan: not NAME=NUMBER"},
        {"--layer-names " + quote(long_names), 1, "line 1: longer than 21 characters"},
        {"--layer-names " + quote(many_names), 1, "more than 256 names"},
        {"--layer-names " + quote(work + "/none.txt"), 1, "cannot open " + work + "/none.txt"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.args);
        RunResult r = run("", scripted + row.args + " " + quote(dxf_fixture));
        EXPECT_EQ(r.status, row.status);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(HostImport, RepeatedRunsDeliverTheSame)
{
    std::vector<std::string> inputs = {std::string("--plugin ") + quote(HOST_DRELLIN) + " " +
                                       quote(std::string(HOST_SOURCE_DIR) +
                                             "/tests/data/import_dxf/multi_insert_with_attribs.dxf")};
    if (fs::exists(iges_samples + "pyIGES_144-000.igs"))
        inputs.push_back(std::string("--plugin ") + quote(HOST_PEMROK) + " --import-drawings " +
                         quote(iges_samples + "pyIGES_144-000.igs"));
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        RunResult once = run("", "--json " + input);
        ASSERT_EQ(once.status, 0) << once.err;
        RunResult three = run("", "--json --repeat 3 " + input);
        ASSERT_EQ(three.status, 0) << three.err;
        ASSERT_GT(lines_of(once.out).size(), 2u);
        EXPECT_EQ(three.out, once.out + once.out + once.out);
    }
}

TEST(HostImport, DimensionHeaderAndPaletteArriveWhole)
{
    /* the scripted plug-in's palette entry is red 255; its header is kind 1
     * and zero elsewhere */
    RunResult r = run("", scripted + quote(dxf_fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(r.out, "palette"),
              std::vector<std::string>{"palette number 1 red 255 green 0 blue 0 result 0"});
    std::vector<std::string> dim = records(r.out, "dim_header");
    ASSERT_EQ(dim.size(), 1u);
    EXPECT_NE(dim[0].find(" text_position2 (0, 0, 0) axis_1 (0, 0, 0) axis_2 (0, 0, 0) axis_3 (0, 0, 0) "
                          "limit_1 0 limit_2 0 flag_184 0 flag_694 0 flag_1204 0 scale 0 point_3_shorts {0 0}"),
              std::string::npos)
        << dim[0];
    /* the DXF header: its axes, unset limits and scale 1 */
    r = run("", std::string("--plugin ") + quote(HOST_DRELLIN) + " " + quote(dxf_fixture));
    ASSERT_EQ(r.status, 0) << r.err;
    dim = records(r.out, "dim_header");
    ASSERT_EQ(dim.size(), 1u);
    EXPECT_NE(dim[0].find(" axis_1 (1, 0, 0) axis_2 (0, 1, 0) axis_3 (0, 0, 1) limit_1 1e+255 limit_2 1e+255 "),
              std::string::npos)
        << dim[0];
    EXPECT_NE(dim[0].find(" scale 1 "), std::string::npos) << dim[0];
    /* both nibbles of the marks: the low one of marks2 is always 1 */
    for (const std::string &l : records(r.out, "element"))
        EXPECT_NE(l.find(" marks2_low 1 marks2_high 0"), std::string::npos) << l;
}

TEST(HostImport, IgesViewsPlacementsAndPayloadsArriveWhole)
{
    const std::string drawing = iges_samples + "pyIGES_ap404.igs", ruled = iges_samples + "pyIGES_118-000.igs";
    if (!fs::exists(drawing) || !fs::exists(ruled)) GTEST_SKIP() << sample_missing(fs::exists(drawing) ? ruled : drawing);
    /* a drawing file: each element shown in a drawing carries its
     * placements, each with its matrix and six planes */
    RunResult r = run("", std::string("--plugin ") + quote(HOST_PEMROK) + " --import-drawings " + quote(drawing));
    ASSERT_EQ(r.status, 0) << r.err;
    size_t placed = 0;
    for (const std::string &l : records(r.out, "element")) {
        size_t at = l.find(" placements {{view_index ");
        if (at == std::string::npos) continue;
        placed++;
        EXPECT_NE(l.find(" stack_depth ", at), std::string::npos);
        EXPECT_NE(l.find(" plane_present {", at), std::string::npos);
        EXPECT_NE(l.find(" planes {{point (", at), std::string::npos);
    }
    EXPECT_GT(placed, 0u);
    /* without drawings asked for, no placements */
    r = run("", std::string("--plugin ") + quote(HOST_PEMROK) + " " + quote(drawing));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("placements"), std::string::npos);
    for (const std::string &v : records(r.out, "view"))
        EXPECT_NE(v.find(" eye ("), std::string::npos) << v;

    /* the ruled surface between an arc of radius 0.625 in and a line: both
     * rails arrive with their curves, in metres */
    r = run("", std::string("--plugin ") + quote(HOST_PEMROK) + " " + quote(ruled));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> paras = records(r.out, "paras");
    ASSERT_EQ(paras.size(), 1u);
    const std::string &p = paras[0];
    EXPECT_NE(p.find(" class_id 2006 host_id1 1 "), std::string::npos) << p;
    EXPECT_NE(p.find(" iges_type 118 payload {devflg 0 header {de 5 "), std::string::npos) << p;
    EXPECT_NE(p.find(" rail_1 {{type \"arc\" centre "), std::string::npos) << p;
    EXPECT_NE(p.find(" radius 0.015875 "), std::string::npos) << p;
    EXPECT_NE(p.find(" rail_2 {{type \"segment\" "), std::string::npos) << p;
    EXPECT_NE(p.find(" rail_count {1 1} "), std::string::npos) << p;
    /* no drawing placed it: the current placement is the model view's */
    EXPECT_NE(p.find(" current_placement {view_index 0 origin (0, 0, 0) view_scale 1}"), std::string::npos) << p;
}

} // namespace
