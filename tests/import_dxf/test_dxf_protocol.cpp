/* Tests of the DXF/DWG import plug-in's side of the host protocol: the
 * start and its failures, units, layers and attribute records, model and
 * paper space, the order of element codes, the import report, a second
 * import in one load, the %% text codes, and what an insertion hands to
 * its BYBLOCK entities.
 *
 * What they hunt: a failed start reported as success or with the wrong
 * message, a report lost or written to an old path, lengths in the wrong
 * unit, colours reduced wrongly, entities that lose their layer, state of
 * one import leaking into the next, a scratch file left in the working
 * folder, and cycles or unsafe block names passed over in silence. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kdrive.h"
#include "kwchar.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#define make_dir(p) _mkdir(p)
#define getpid_like _getpid
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#define make_dir(p) mkdir(p, 0700)
#define getpid_like getpid
#endif

namespace {

/* ------------------------------------------------------------ drawings */

struct Layer {
    std::string name;
    int colour;
    std::string linetype = "CONTINUOUS";
};

/* An R12 drawing: header, layer table, blocks and entities as raw group
 * text ("0\nLINE\n8\n0\n..."). */
struct Drawing {
    std::string version = "AC1009";
    int lunits = 2;
    std::vector<Layer> layers = {{"0", 7}};
    std::string blocks, entities;
    std::string text() const
    {
        std::ostringstream o;
        o << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" << version << "\n9\n$LUNITS\n70\n" << lunits
          << "\n0\nENDSEC\n";
        o << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n" << layers.size() << "\n";
        for (const Layer &l : layers)
            o << "0\nLAYER\n2\n" << l.name << "\n70\n0\n62\n" << l.colour << "\n6\n" << l.linetype << "\n";
        o << "0\nENDTAB\n0\nENDSEC\n";
        o << "0\nSECTION\n2\nBLOCKS\n" << blocks << "0\nENDSEC\n";
        o << "0\nSECTION\n2\nENTITIES\n" << entities << "0\nENDSEC\n0\nEOF\n";
        return o.str();
    }
};

std::string line(double x1, double y1, double x2, double y2, const std::string &layer = "0", int colour = 256,
                 const std::string &extra = "")
{
    std::ostringstream o;
    o << "0\nLINE\n8\n" << layer << "\n";
    if (colour != 256) o << "62\n" << colour << "\n";
    o << extra << "10\n" << x1 << "\n20\n" << y1 << "\n30\n0\n11\n" << x2 << "\n21\n" << y2 << "\n31\n0\n";
    return o.str();
}

std::string block(const std::string &name, const std::string &body)
{
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + name + "\n" + body +
           "0\nENDBLK\n8\n0\n";
}

std::string insert(const std::string &name, const std::string &layer = "0", const std::string &extra = "")
{
    return "0\nINSERT\n8\n" + layer + "\n" + extra + "2\n" + name + "\n10\n0\n20\n0\n30\n0\n";
}

/* ------------------------------------------------------------ the host */

std::string temp_dir()
{
    const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
    if (t == nullptr) t = std::getenv("TEMP");
#endif
    return t && *t ? t : "/tmp";
}

std::string new_dir()
{
    static int serial = 0;
    char name[512];
    std::snprintf(name, sizeof name, "%s/dxf_protocol_%d_%d", temp_dir().c_str(), (int)getpid_like(), ++serial);
    make_dir(name);
    return name;
}

std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

bool exists(const std::string &p)
{
    return std::ifstream(p, std::ios::binary).good();
}

std::string narrow(const kchar *w)
{
    std::string s;
    for (; w && *w; w++) s += *w < 128 ? (char)*w : '?';
    return s;
}

/* The catalogue text of a message number, as the plug-in's catalogue has it. */
std::string catalogue(int number)
{
    std::istringstream in(slurp(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.MES"));
    std::string l;
    std::string key = std::to_string(number) + ", ";
    while (std::getline(in, l))
        if (l.compare(0, key.size(), key) == 0) return l.substr(key.size());
    return "?";
}

struct Delivered {
    short code;
    K_ELEMENT_ATTRIB attr;
    short type;
    K_POINT a, b;
};

struct ImportRun {
    short start = -1;
    std::string error;
    std::string unit_name;
    double unit_factor = 0;
    int32_t entity_count = 0;
    int16_t importer_id = 0;
    std::vector<std::pair<std::string, short>> layers; /* name, visible; host index = position + 1 */
    std::vector<Delivered> records;
    std::string report;
    std::string dir;

    std::vector<Delivered> elements() const
    {
        std::vector<Delivered> out;
        for (const Delivered &d : records)
            if (d.code == 1 || d.code == 6) out.push_back(d);
        return out;
    }
    int host_index(const std::string &layer) const
    {
        for (size_t i = 0; i < layers.size(); i++)
            if (layers[i].first == layer) return (int)i + 1;
        return -1;
    }
};

struct ImportSetup {
    std::string drawing;                 /* written as in.dxf, unless raw_input is set */
    std::string raw_input;               /* bytes of the input file */
    std::function<void(std::string &)> config = nullptr; /* edits DWGDXF.CFG */
    bool no_config = false;
    bool no_catalogue = false;
    bool no_input = false;
    std::string report_path; /* "" the run's folder + "/report.txt" */
};

void set_key(std::string &cfg, const std::string &key, const std::string &value)
{
    size_t at = cfg.find("$" + key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    size_t end = cfg.find('\n', at);
    cfg.replace(at, end - at, "$" + key + " = " + value);
}

void drop_line(std::string &cfg, const std::string &starts)
{
    size_t at = cfg.find(starts);
    ASSERT_NE(at, std::string::npos) << starts;
    cfg.erase(at, cfg.find('\n', at) + 1 - at);
}

/* The run's folder, its files and the start records for an import. */
void prepare(const ImportSetup &s, ImportRun *r, K_START_PARAMS **start_out, K_FILE_INFO **info_out)
{
    r->dir = new_dir();
    if (!s.no_config) {
        std::string cfg = slurp(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.CFG");
        if (s.config) s.config(cfg);
        std::ofstream(r->dir + "/DWGDXF.CFG", std::ios::binary) << cfg;
    }
    std::string path = r->dir + "/in.dxf";
    if (!s.no_input) std::ofstream(path, std::ios::binary) << (s.raw_input.empty() ? s.drawing : s.raw_input);
    static K_START_PARAMS start;
    static K_FILE_INFO info;
    static kchar wpath[256];
    std::memset(&start, 0, sizeof start);
    std::memset(&info, 0, sizeof info);
    ascii_to_unicode(start.host_dir, r->dir.c_str(), 255);
    std::string mes = s.no_catalogue ? r->dir + "/none" : std::string(KELM_SOURCE_DIR) + "/import/dxf";
    ascii_to_unicode(start.message_dir, mes.c_str(), 255);
    ascii_to_unicode(start.symbol_dir, r->dir.c_str(), 255);
    ascii_to_unicode(wpath, path.c_str(), 256);
    start.file_path = wpath;
    start.tolerance.linear = 1e-6;
    start.tolerance.angular = 1e-6;
    std::string report = s.report_path.empty() ? r->dir + "/report.txt" : s.report_path;
    ascii_to_unicode(info.report_path, report.c_str(), 256);
    *start_out = &start;
    *info_out = &info;
}

/* What the start left in the records. */
void note_start(short result, const K_FILE_INFO &info, ImportRun *r)
{
    r->start = result;
    r->error = r->start != 0 ? narrow(kelm_in_get_last_error()) : "";
    r->unit_name = narrow(info.unit_name);
    r->unit_factor = info.unit_factor;
    r->entity_count = info.entity_count;
    r->importer_id = info.importer_id;
}

/* Starts an import (no end call). */
short start_import(const ImportSetup &s, ImportRun *r)
{
    K_START_PARAMS *start;
    K_FILE_INFO *info;
    prepare(s, r, &start, &info);
    note_start(kelm_in_start_import(start, info), *info, r);
    return r->start;
}

/* Keeps the layers (each given its position + 1) and the elements of a
 * run up to 8 or 9. */
struct Keeper : KDRV_RECORDER {
    ImportRun *r;
    explicit Keeper(ImportRun *run) : r(run) {}
    void started(short result, const char *, const K_FILE_INFO &info) override { note_start(result, info, r); }
    void layer(short, const kchar *name, short visible, short, short set) override
    {
        r->layers.push_back({narrow(name), visible});
        EXPECT_EQ(set, 1);
    }
    void before_elements(void) override { EXPECT_EQ(kelm_in_set_layer_index(99), 8); }
    bool element(const KDRV_DELIVERY &delivery, const K_ELEMENT_ATTRIB &attr, K_ELEMENT &e) override
    {
        Delivered d;
        d.attr = attr;
        d.code = delivery.code;
        d.type = e.type;
        d.a = d.b = K_POINT{0, 0, 0};
        if (d.code == 1 || d.code == 6) {
            if (e.type == 1) d.a = e.point;
            if (e.type == 2) {
                d.a = e.segm.start;
                d.b = e.segm.end;
            }
        }
        r->records.push_back(d);
        return true;
    }
};

/* The report is a text file: CR LF on Windows. */
void read_report(ImportRun *r)
{
    r->report = slurp(r->dir + "/report.txt");
    r->report.erase(std::remove(r->report.begin(), r->report.end(), '\r'), r->report.end());
}

void end_import(ImportRun *r)
{
    kelm_in_end_import();
    read_report(r);
}

const KDRV_ENTRY kLinked = KDRV_LINKED_ENTRY;

/* Layers and elements up to 8 or 9, no colours or views. */
KDRV_OPTIONS walk_options(void)
{
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.palette_and_views = false;
    walk.fresh_records = true;
    walk.max_element_calls = 100000;
    return walk;
}

/* Layers, elements until 8 or 9, after start_import. */
void deliver(ImportRun *r)
{
    Keeper keep(r);
    kdrv_deliver(kLinked, walk_options(), &keep);
}

/* The whole protocol: start, layers, elements until 8 or 9, end. */
ImportRun run(const ImportSetup &s)
{
    ImportRun r;
    K_START_PARAMS *start;
    K_FILE_INFO *info;
    prepare(s, &r, &start, &info);
    Keeper keep(&r);
    kdrv_run(kLinked, start, info, walk_options(), &keep);
    read_report(&r);
    return r;
}

ImportSetup drawing(const Drawing &d)
{
    ImportSetup s;
    s.drawing = d.text();
    return s;
}

/* ------------------------------------------------------------ the start */

TEST(Start, FailuresGiveTheirMessageAndStillReport)
{
    Drawing empty;
    Drawing one;
    one.entities = line(0, 0, 1, 0);
    struct Case {
        const char *what;
        ImportSetup setup;
        short result;
        int message; /* -1: none stored */
    };
    std::vector<Case> cases;
    {
        ImportSetup s = drawing(one);
        s.no_catalogue = true;
        cases.push_back({"no catalogue", s, 9, -1});
    }
    {
        ImportSetup s = drawing(one);
        s.no_config = true;
        cases.push_back({"no configuration", s, 9, 4});
    }
    {
        ImportSetup s = drawing(one);
        s.config = [](std::string &c) { c = "; nothing\n"; };
        cases.push_back({"no section at all", s, 9, 5});
    }
    {
        ImportSetup s = drawing(one);
        s.config = [](std::string &c) { c.erase(c.find("[IMPORT_GROUP]")); };
        cases.push_back({"section missing", s, 9, 5});
    }
    {
        ImportSetup s = drawing(one);
        s.config = [](std::string &c) { drop_line(c, "$STYLE7 "); };
        cases.push_back({"key missing", s, 9, 5});
    }
    {
        ImportSetup s = drawing(one);
        s.config = [](std::string &c) { set_key(c, "TEXT_WIDTH_RATIO", "0"); };
        cases.push_back({"text width ratio 0", s, 9, 5});
    }
    {
        ImportSetup s;
        s.raw_input = std::string("AC1015\0\0\0\0\0\x01\x02", 13) + std::string(200, '\x07');
        cases.push_back({"a DWG file", s, 9, 1});
    }
    {
        ImportSetup s = drawing(one);
        s.no_input = true;
        cases.push_back({"no input file", s, 9, 1});
    }
    cases.push_back({"no entities", drawing(empty), 9, 40});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImportRun r;
        EXPECT_EQ(start_import(c.setup, &r), c.result);
        /* Nothing may be delivered after a failed start. */
        K_ELEMENT_ATTRIB attr;
        K_ELEMENT *e = new K_ELEMENT();
        EXPECT_EQ(kelm_in_get_element(&attr, e), 9);
        delete e;
        end_import(&r);
        if (c.message < 0) {
            EXPECT_EQ(r.error, " FILE MESSAGE NOT FOUND");
        } else {
            EXPECT_EQ(r.error, catalogue(c.message));
            EXPECT_NE(r.report.find("ERROR  " + catalogue(c.message) + ":\n"), std::string::npos) << r.report;
        }
    }
    /* The end call is safe twice and with no import at all. */
    kelm_in_end_import();
    kelm_in_end_import();
}

TEST(Start, ValueThatDoesNotParseKeepsItsDefaultAndIsReported)
{
    Drawing d;
    d.entities = line(0, 0, 1, 0);
    ImportSetup s = drawing(d);
    int line_number = 0;
    s.config = [&line_number](std::string &c) {
        set_key(c, "MAX_CHORD_ERROR", "abc");
        size_t at = c.find("$MAX_CHORD_ERROR");
        line_number = 1 + (int)std::count(c.begin(), c.begin() + (long)at, '\n');
    };
    ImportRun r = run(s);
    EXPECT_EQ(r.start, 0);
    EXPECT_NE(r.report.find("WARNING:\n" + catalogue(43) + "  MAX_CHORD_ERROR (line " + std::to_string(line_number) +
                            ")\n"),
              std::string::npos)
        << r.report;
}

TEST(Start, UnitsFromTheHeader)
{
    struct Case {
        int lunits;
        const char *name;
        double factor, scale;
    } cases[] = {
        {2, "MILLIMETERS", 1000.0, 0.001},
        {1, "MILLIMETERS", 1000.0, 0.001},
        {4, "INCHES", 1000.0, 0.0254},
        {0, "UNIT NOT KNOWN", 1.0, 0.0254},
        {7, "UNIT NOT KNOWN", 1.0, 0.0254},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lunits);
        Drawing d;
        d.lunits = c.lunits;
        d.entities = line(10, 20, 30, 40) + line(1, 1, 2, 2);
        ImportRun r = run(drawing(d));
        ASSERT_EQ(r.start, 0);
        EXPECT_EQ(r.unit_name, c.name);
        EXPECT_EQ(r.unit_factor, c.factor);
        EXPECT_EQ(r.entity_count, 2);
        EXPECT_EQ(r.importer_id, 1);
        std::vector<Delivered> es = r.elements();
        ASSERT_EQ(es.size(), 2u);
        EXPECT_NEAR(es[0].a.x, 10 * c.scale, 1e-12);
        EXPECT_NEAR(es[0].b.y, 40 * c.scale, 1e-12);
    }
}

TEST(Start, FixedEntryPoints)
{
    EXPECT_STREQ(kelm_in_get_version(), "3.0");
    short n;
    char red, green, blue;
    EXPECT_EQ(kelm_in_get_palette_def(&n, &red, &green, &blue), 8);
    EXPECT_EQ(kelm_in_get_view(nullptr, nullptr), 8);
    kchar name[256];
    short visible;
    EXPECT_EQ(kelm_in_get_layer(name, &visible), 8); /* no import */
}

/* ------------------------------------------------------------ delivery */

TEST(Delivery, CodesSourceNumbersAndCounters)
{
    Drawing d;
    d.entities = line(0, 0, 1, 0) +                               /* 1 */
                 line(5, 5, 5, 5) +                               /* 1, a point */
                 "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0\n" + /* 10: radius 0 */
                 "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n6.28\n" +
                 "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n6.28\n" +
                 "0\nPOINT\n8\n0\n10\n3\n20\n4\n30\n0\n"; /* 1 */
    ImportRun r = run(drawing(d));
    ASSERT_EQ(r.start, 0);
    std::vector<short> codes;
    std::vector<int32_t> numbers;
    for (const Delivered &x : r.records) {
        codes.push_back(x.code);
        numbers.push_back(x.attr.source_number);
    }
    EXPECT_EQ(codes, (std::vector<short>{1, 1, 10, 10, 10, 1, 8}));
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.records[1].type, 1);
    EXPECT_EQ(r.records[1].attr.kind, 1);
    EXPECT_NEAR(r.records[1].a.x, 0.005, 1e-12);
    /* Counters: six entities, one point, two lines, the circle of radius 0
     * counted as a circle; the ellipses named twice as unsupported. */
    EXPECT_NE(r.report.find(catalogue(20) + "  6\n"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find(catalogue(21) + "  1\n"), std::string::npos);
    EXPECT_NE(r.report.find(catalogue(22) + "  2\n"), std::string::npos);
    EXPECT_NE(r.report.find(catalogue(23) + "  1\n"), std::string::npos);
    EXPECT_NE(r.report.find("WARNING:\n" + catalogue(39) + "   " + std::to_string(DWGKIT_ELLIPSE) + " " +
                            std::to_string(DWGKIT_ELLIPSE) + " \n"),
              std::string::npos)
        << r.report;
}

TEST(Delivery, PaperSpaceAloneIsOnLayerPlview)
{
    Drawing d;
    d.layers.push_back({"RED", 1});
    d.entities = line(0, 0, 1, 0, "RED", 256, "67\n1\n") + line(0, 0, 2, 0, "0", 256, "67\n1\n");
    ImportRun r = run(drawing(d));
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(r.layers.back().first, "PLVIEW");
    EXPECT_EQ(r.layers.back().second, 0);
    int plview = r.host_index("PLVIEW");
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), 2u);
    for (const Delivered &e : es)
        for (int n = 0; n < KIMP_LAYER_COUNT; n++) EXPECT_EQ(kimp_layer_bit(&e.attr, n), n == plview) << n;
}

TEST(Delivery, ModelSpaceFirstThenPaperSpace)
{
    Drawing d;
    d.entities = line(0, 0, 9, 0, "0", 256, "67\n1\n") + line(0, 0, 1, 0);
    ImportRun r = run(drawing(d));
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), 2u);
    EXPECT_NEAR(es[0].b.x, 0.001, 1e-12);
    EXPECT_NEAR(es[1].b.x, 0.009, 1e-12);
    EXPECT_TRUE(kimp_layer_bit(&es[0].attr, r.host_index("0")));
    EXPECT_TRUE(kimp_layer_bit(&es[1].attr, r.host_index("PLVIEW")));
}

/* ------------------------------------------------------------ layers and attributes */

TEST(Attributes, ColourNumbersAreReducedIntoSixteen)
{
    struct Case {
        int colour;
        int expected;
    } cases[] = {{1, 0}, {7, 6}, {15, 14}, {16, 15}, {17, 1}, {31, 15}, {32, 1}, {255, 14}, {256, 4}};
    Drawing d;
    d.layers.push_back({"BLUE", 5});
    for (const Case &c : cases) d.entities += line(0, 0, 1, 0, "BLUE", c.colour);
    ImportRun r = run(drawing(d));
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < es.size(); i++) {
        EXPECT_EQ(es[i].attr.colour, cases[i].expected) << cases[i].colour;
        EXPECT_EQ(es[i].attr.marks, 0);
        EXPECT_EQ(es[i].attr.marks2 & 0x0F, 1);
        EXPECT_TRUE(kimp_layer_bit(&es[i].attr, r.host_index("BLUE")));
    }
}

TEST(Attributes, LayersTheirVisibilityAndLineStyles)
{
    Drawing d;
    d.layers.push_back({"OFF", -3, "DASHED"});
    d.layers.push_back({"A_B_C", 2, "CENTER"});
    std::string long_name(40, 'L');
    d.layers.push_back({long_name, 4});
    d.entities = line(0, 0, 1, 0, "OFF") + line(0, 0, 1, 0, "A_B_C", 256, "6\nDOT\n") + line(0, 0, 1, 0, long_name) +
                 line(0, 0, 1, 0, "A_B_C", 256, "6\nBYLAYER\n");
    ImportSetup s = drawing(d);
    s.config = [](std::string &c) { set_key(c, "FLAG_CHAR_LAYER", "1"); };
    ImportRun r = run(s);
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(r.layers.size(), 5u);
    EXPECT_EQ(r.layers[1], (std::pair<std::string, short>{"OFF", 0}));
    /* Only the first "_" becomes a blank; names are cut to 30 characters. */
    EXPECT_EQ(r.layers[2].first, "A B_C");
    EXPECT_EQ(r.layers[3].first, std::string(30, 'L'));
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), 4u);
    /* Layer colour 3 off: |colour| - 1; DASHED of the layer by BYLAYER. */
    EXPECT_EQ(es[0].attr.colour, 2);
    EXPECT_EQ(es[0].attr.line_style, 1);
    EXPECT_TRUE(kimp_layer_bit(&es[1].attr, 3));
    EXPECT_EQ(es[1].attr.line_style, 2); /* its own DOT */
    EXPECT_TRUE(kimp_layer_bit(&es[2].attr, 4));
    EXPECT_EQ(es[3].attr.line_style, 3); /* the layer's CENTER */
    EXPECT_NE(r.report.find("WARNING:\n" + catalogue(33) + "\n"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find(catalogue(37)), std::string::npos) << r.report;
}

TEST(Attributes, LinetypeNotInTheTableIsReported)
{
    Drawing d;
    d.entities = line(0, 0, 1, 0, "0", 256, "6\nZIGZAG\n");
    ImportRun r = run(drawing(d));
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].attr.line_style, 0);
    EXPECT_NE(r.report.find("WARNING:\n" + catalogue(38) + "\n"), std::string::npos) << r.report;
}

/* ------------------------------------------------------------ the report */

TEST(Report, LinesInOrder)
{
    struct Case {
        const char *version;
        const char *release;
    } cases[] = {{"AC1009", "R11 or R12"}, {"AC1006", "R10"}, {"AC1012", "R13"}, {"AC1015", "-----------"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        Drawing d;
        d.version = c.version;
        d.entities = line(0, 0, 1, 0, "0", 256, "6\nZIGZAG\n");
        ImportRun r = run(drawing(d));
        ASSERT_EQ(r.start, 0);
        std::string dashes(55, '-');
        std::string head = catalogue(10) + "\n" + dashes + "\n" + catalogue(11) + "  " + r.dir + "/in.dxf\n" +
                           catalogue(13) + "  " + c.release + "\n";
        EXPECT_EQ(r.report.compare(0, head.size(), head), 0) << r.report;
        /* The counters in their order, between the two dash lines. */
        size_t at = r.report.find(catalogue(18));
        ASSERT_NE(at, std::string::npos);
        const int labels[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 42, 30, 31};
        for (int m : labels) {
            size_t next = r.report.find("\n" + catalogue(m) + "  ", at);
            ASSERT_NE(next, std::string::npos) << m;
            at = next + 1;
        }
        EXPECT_NE(r.report.find(dashes + "\n", at), std::string::npos);
        /* The kit's audit named the linetype that the table lacks. */
        size_t audit = r.report.find("\n\n" + catalogue(41) + "\n");
        ASSERT_NE(audit, std::string::npos) << r.report;
        EXPECT_NE(r.report.find("ZIGZAG", audit), std::string::npos);
        EXPECT_EQ(r.report.find("\n\n", audit + 2), std::string::npos) << "audit lines doubled";
    }
}

TEST(Report, NoScratchFileInTheWorkingFolder)
{
    std::remove("TMP_REP.TXT");
    Drawing d;
    d.entities = line(0, 0, 1, 0, "0", 256, "6\nZIGZAG\n");
    ImportRun r;
    ASSERT_EQ(start_import(drawing(d), &r), 0);
    EXPECT_FALSE(exists("TMP_REP.TXT"));
    deliver(&r);
    end_import(&r);
    EXPECT_FALSE(exists("TMP_REP.TXT"));
    EXPECT_NE(r.report.find("ZIGZAG"), std::string::npos);
}

TEST(Report, SecondImportIsItsOwn)
{
    Drawing first;
    first.layers.push_back({"RED", 1});
    first.layers.push_back({"OFF", -2});
    first.entities = line(0, 0, 1, 0, "RED") + line(0, 0, 1, 0, "RED") + "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n"
                     "11\n1\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n6.28\n";
    Drawing second;
    second.layers.push_back({"GREEN", 3});
    second.entities = line(0, 0, 1, 0, "GREEN");
    ImportRun a = run(drawing(first));
    ImportRun b = run(drawing(second));
    ASSERT_EQ(b.start, 0);
    ASSERT_EQ(b.layers.size(), 3u);
    EXPECT_EQ(b.layers[0].first, "0");
    EXPECT_EQ(b.layers[1].first, "GREEN");
    EXPECT_EQ(b.layers[2].first, "PLVIEW");
    std::vector<Delivered> es = b.elements();
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].attr.source_number, 0);
    EXPECT_TRUE(kimp_layer_bit(&es[0].attr, 2));
    EXPECT_NE(b.report.find(catalogue(20) + "  1\n"), std::string::npos) << b.report;
    EXPECT_EQ(b.report.find(catalogue(33)), std::string::npos) << b.report;
    EXPECT_EQ(b.report.find(catalogue(39)), std::string::npos) << b.report;
    EXPECT_NE(a.report.find(catalogue(39)), std::string::npos) << a.report;
}

/* Ends the walk after a number of element records. */
struct StopAfter : Keeper {
    int left;
    StopAfter(ImportRun *run, int n) : Keeper(run), left(n) {}
    bool element(const KDRV_DELIVERY &delivery, const K_ELEMENT_ATTRIB &attr, K_ELEMENT &e) override
    {
        Keeper::element(delivery, attr, e);
        return --left > 0;
    }
};

/* A start after an import that stopped half-way (in a group's replay,
 * between the parts of a long polyline, in a polyface's edges, and never
 * ended) gives what it gives after a whole import: nothing of the stopped
 * one is left in the state.  The second drawing lists the same layers in
 * another order and has no nesting too deep for the report to name. */
TEST(Report, StartAfterAnImportStoppedHalfWayIsFresh)
{
    Drawing d;
    d.layers.push_back({"RED", 1});
    d.layers.push_back({"BLUE", 5});
    std::string lines;
    for (int i = 0; i < 12; i++) lines += line(0, i, 1, i, "RED");
    /* A chain of blocks nested deeper than an insertion is followed. */
    for (int i = 0; i < 34; i++)
        d.blocks += block("DEEP" + std::to_string(i),
                          line(0, 0, 1, 0) + (i + 1 < 34 ? insert("DEEP" + std::to_string(i + 1)) : ""));
    d.blocks += block("BIG", lines);
    std::ostringstream poly;
    poly << "0\nPOLYLINE\n8\nRED\n66\n1\n70\n1\n";
    for (int i = 0; i < 70000; i++) poly << "0\nVERTEX\n8\nRED\n10\n" << i % 100 << "\n20\n" << i / 100 << "\n30\n0\n";
    poly << "0\nSEQEND\n8\nRED\n";
    std::string mesh = "0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n71\n4\n72\n2\n";
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &c : corners)
        mesh += "0\nVERTEX\n8\n0\n10\n" + std::to_string(c[0]) + "\n20\n" + std::to_string(c[1]) + "\n30\n0\n70\n192\n";
    for (const char *face : {"71\n1\n72\n2\n73\n3\n", "71\n1\n72\n3\n73\n4\n"})
        mesh += std::string("0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n") + face;
    mesh += "0\nSEQEND\n8\n0\n";
    d.entities = insert("DEEP0") + insert("BIG", "RED") + poly.str() + mesh + line(5, 5, 6, 6, "BLUE") +
                 "0\nELLIPSE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n40\n0.5\n41\n0\n42\n6.28\n";
    ImportSetup s = drawing(d);
    Drawing swapped = d;
    std::swap(swapped.layers[1], swapped.layers[2]);
    swapped.entities = swapped.entities.substr(insert("DEEP0").size());
    ImportSetup t = drawing(swapped);
    auto same = [](const ImportRun &a, const ImportRun &b) {
        ASSERT_EQ(a.start, 0);
        ASSERT_EQ(b.start, 0);
        EXPECT_EQ(a.layers, b.layers);
        ASSERT_EQ(a.records.size(), b.records.size());
        for (size_t i = 0; i < a.records.size(); i++) {
            const Delivered &x = a.records[i], &y = b.records[i];
            EXPECT_EQ(x.code, y.code) << i;
            EXPECT_EQ(x.type, y.type) << i;
            EXPECT_EQ(std::memcmp(&x.attr, &y.attr, sizeof x.attr), 0) << i;
            EXPECT_TRUE(x.a.x == y.a.x && x.a.y == y.a.y && x.b.x == y.b.x && x.b.y == y.b.y) << i;
        }
        std::string ra = a.report, rb = b.report;
        size_t at = ra.find(a.dir);
        if (at != std::string::npos) ra.replace(at, a.dir.size(), "");
        at = rb.find(b.dir);
        if (at != std::string::npos) rb.replace(at, b.dir.size(), "");
        EXPECT_EQ(ra, rb);
    };
    for (bool symbols : {false, true}) {
        if (symbols) s.config = t.config = [](std::string &c) { set_key(c, "CREAT_SYMBOL", "1"); };
        ImportRun first = run(s);
        ImportRun whole = run(t);
        /* Within the group of the deep chain (after the first symbol
         * reference when blocks are symbols), between the polyline's parts,
         * within the polyface's edges. */
        auto after = [&first](short code, short type, int more) {
            for (size_t i = 0; i < first.records.size(); i++)
                if (first.records[i].code == code && (type < 0 || first.records[i].type == type)) return (int)i + more;
            ADD_FAILURE() << "no record " << code;
            return 1;
        };
        for (int stop : {symbols ? after(IMP_SYMBOL, -1, 1) : after(IMP_GROUP, -1, 2),
                         after(IMP_ELEMENT, KELEM_POLYLINE, 1), after(IMP_PROFILE, -1, 2)}) {
            ImportRun stopped;
            ASSERT_EQ(start_import(s, &stopped), 0);
            StopAfter halt(&stopped, stop);
            kdrv_deliver(kLinked, walk_options(), &halt);
            ImportRun again = run(t);
            same(whole, again);
        }
    }
}

/* Entities that alternate between layers each get their own layer, in an
 * import and in a second one whose layer table lists the same layers in
 * another order. */
TEST(Attributes, AlternatingLayersInTwoImports)
{
    Drawing first, second;
    first.layers = {{"0", 7}, {"A", 1}, {"B", 2}};
    second.layers = {{"0", 7}, {"B", 2}, {"A", 1}};
    std::string body = line(0, 0, 1, 0, "A") + line(0, 0, 1, 0, "B") + line(0, 0, 1, 0, "A") +
                       line(0, 0, 1, 0, "B") + line(0, 0, 1, 0, "0");
    first.entities = second.entities = body;
    const char *const expected[] = {"A", "B", "A", "B", "0"};
    for (const Drawing *d : {&first, &second}) {
        ImportRun r = run(drawing(*d));
        ASSERT_EQ(r.start, 0);
        std::vector<Delivered> es = r.elements();
        ASSERT_EQ(es.size(), 5u);
        for (size_t i = 0; i < es.size(); i++) {
            int index = r.host_index(expected[i]);
            ASSERT_GT(index, 0) << expected[i];
            EXPECT_TRUE(kimp_layer_bit(&es[i].attr, (short)index)) << i;
            for (const char *other : {"0", "A", "B"}) {
                if (std::string(other) == expected[i]) continue;
                EXPECT_FALSE(kimp_layer_bit(&es[i].attr, (short)r.host_index(other))) << i << " " << other;
            }
        }
    }
}

/* ------------------------------------------------------------ text codes */

TEST(TextCodes, Table)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"%%c25", "\xED" "25"},
        {"%%C", "\xED"},
        {"10%%d", "10\xB0"},
        {"%%p0.1", "\xF1" "0.1"},
        {"%%065B", "AB"},
        {"%%65", "A"},
        {"%%0654", "A4"},
        {"%%uunder%%o", "under"},
        {"100%%%", "100%"},
        {"end%%", "end"},
        {"cut%%0here", "cut"},
        {"%%x", "x"},
        {"plain % sign", "plain % sign"},
    };
    for (const Case &c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        dxf_text_codes(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

/* ------------------------------------------------------------ insertions */

TEST(Insertion, ByBlockTakesTheInsertionsOwnColourAndLinetype)
{
    /* INNER holds a BYBLOCK line; OUTER holds INNER inserted with colour
     * BYBLOCK and linetype BYBLOCK, then a BYBLOCK line. */
    Drawing d;
    d.layers.push_back({"RED", 1, "DASHED"});
    std::string byblock = line(0, 0, 1, 0, "0", 0, "6\nBYBLOCK\n");
    d.blocks = block("INNER", byblock) +
               block("OUTER", insert("INNER", "RED", "62\n0\n6\nBYBLOCK\n") + byblock);
    d.entities = insert("OUTER", "RED", "62\n3\n6\nCENTER\n") + /* its own colour and linetype */
                 insert("OUTER", "RED") +                        /* BYLAYER: the layer's */
                 insert("INNER", "RED", "62\n0\n6\nBYBLOCK\n");  /* BYBLOCK at the top: the layer's */
    ImportRun r = run(drawing(d));
    ASSERT_EQ(r.start, 0);
    std::vector<Delivered> es = r.elements();
    ASSERT_EQ(es.size(), 5u);
    struct Expect {
        int colour, style;
    } expect[] = {{2, 3}, {2, 3}, {0, 1}, {0, 1}, {0, 1}};
    for (size_t i = 0; i < es.size(); i++) {
        EXPECT_EQ(es[i].attr.colour, expect[i].colour) << i;
        EXPECT_EQ(es[i].attr.line_style, expect[i].style) << i;
    }
}

TEST(Insertion, ReportNamesCyclesDeepNestingAndUnsafeSymbolNames)
{
    Drawing d;
    d.blocks = block("LOOP_A", line(0, 0, 1, 0) + insert("LOOP_B")) +
               block("LOOP_B", line(0, 0, 2, 0) + insert("LOOP_A")) + block("..", line(0, 0, 3, 0));
    /* A chain of 40 blocks, each inserting the next. */
    for (int i = 0; i < 40; i++)
        d.blocks += block("DEEP" + std::to_string(i),
                          line(0, 0, 1, 0) + (i + 1 < 40 ? insert("DEEP" + std::to_string(i + 1)) : ""));
    d.entities = insert("LOOP_A") + insert("DEEP0") + insert("DEEP0") + insert("..");
    ImportSetup s = drawing(d);
    ImportRun plain = run(s);
    ASSERT_EQ(plain.start, 0);
    EXPECT_EQ(plain.records.back().code, 8);
    /* LOOP_A: its line and LOOP_B's; the chain: the first 32 levels, twice. */
    EXPECT_EQ(plain.elements().size(), 2u + 2 * 32 + 1);
    EXPECT_NE(plain.report.find("LOOP_A"), std::string::npos) << plain.report;
    size_t at = plain.report.find("WARNING:\n" + catalogue(45) + "  DEEP32\n");
    EXPECT_NE(at, std::string::npos) << plain.report;
    EXPECT_EQ(plain.report.find(catalogue(45), at + 10), std::string::npos) << "named once";

    s.config = [](std::string &c) { set_key(c, "CREAT_SYMBOL", "1"); };
    ImportRun symbols = run(s);
    ASSERT_EQ(symbols.start, 0);
    EXPECT_NE(symbols.report.find("WARNING:\n" + catalogue(46) + "  ..\n"), std::string::npos) << symbols.report;
    /* The block ".." is exploded: a group with its line. */
    std::vector<short> codes;
    for (const Delivered &x : symbols.records) codes.push_back(x.code);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(std::vector<short>(codes.end() - 4, codes.end()), (std::vector<short>{5, 6, 7, 8}));
}

/* ------------------------------------------------------------ dimensions */

std::string dimension(const std::string &block_name, double tx, double ty)
{
    std::ostringstream o;
    o << "0\nDIMENSION\n8\n0\n2\n" << block_name << "\n10\n0\n20\n0\n30\n0\n11\n" << tx << "\n21\n" << ty
      << "\n31\n0\n70\n0\n13\n0\n23\n0\n33\n0\n14\n10\n24\n0\n34\n0\n";
    return o.str();
}

TEST(Dimension, BlockWithoutTextGetsItsOwnTextPoint)
{
    /* The first dimension's block holds a text at (1.5, 1); the second's
     * none: its header must not keep the first one's text position. */
    Drawing d;
    std::string text = "0\nTEXT\n8\n0\n10\n1.5\n20\n1\n30\n0\n40\n1\n1\n10\n";
    d.blocks = "0\nBLOCK\n8\n0\n2\n*D1\n70\n1\n10\n0\n20\n0\n30\n0\n3\n*D1\n" + line(0, 0, 10, 0) + text +
               "0\nENDBLK\n8\n0\n" + "0\nBLOCK\n8\n0\n2\n*D2\n70\n1\n10\n0\n20\n0\n30\n0\n3\n*D2\n" +
               line(0, 0, 10, 0) + "0\nENDBLK\n8\n0\n";
    d.entities = dimension("*D1", 5, 2) + dimension("*D2", 7, 8);
    ImportRun r;
    ASSERT_EQ(start_import(drawing(d), &r), 0);
    struct Headers : KDRV_RECORDER {
        std::vector<K_DIM_HEADER> got;
        bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &) override
        {
            if (d.dim) got.push_back(*d.dim);
            return true;
        }
    } keep;
    kdrv_deliver(kLinked, walk_options(), &keep);
    const std::vector<K_DIM_HEADER> &headers = keep.got;
    end_import(&r);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_NEAR(headers[0].text_position.x, 0.0015, 1e-12);
    EXPECT_NEAR(headers[0].text_position.y, 0.001, 1e-12);
    EXPECT_NEAR(headers[1].text_position.x, 0.007, 1e-12);
    EXPECT_NEAR(headers[1].text_position.y, 0.008, 1e-12);
}

/* ------------------------------------------------------------ polyface meshes */

TEST(Polyface, FaceNamingAMissingVertexIsLeftOut)
{
    /* Three coordinate vertices; faces 1-2-3 (three edges), 1-2-9 and
     * 1-0-2-3 (vertex 9 and a zero index in the middle name no vertex). */
    auto vertex = [](double x, double y, int flags, int a = 0, int b = 0, int c = 0, int d4 = 0) {
        std::ostringstream o;
        o << "0\nVERTEX\n8\n0\n10\n" << x << "\n20\n" << y << "\n30\n0\n70\n" << flags << "\n";
        int f[4] = {a, b, c, d4};
        for (int k = 0; k < 4; k++)
            if (f[k] != 0) o << 71 + k << "\n" << f[k] << "\n";
        return o.str();
    };
    Drawing d;
    d.entities = "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n70\n64\n71\n3\n72\n3\n" +
                 vertex(0, 0, 192) + vertex(10, 0, 192) + vertex(10, 10, 192) + vertex(0, 0, 128, 1, 2, 3) +
                 vertex(0, 0, 128, 1, 2, 9) + vertex(0, 0, 128, 1, 0, 2, 3) + "0\nSEQEND\n8\n0\n";
    ImportRun r = run(drawing(d));
    ASSERT_EQ(r.start, 0);
    std::vector<short> codes;
    for (const Delivered &x : r.records) codes.push_back(x.code);
    EXPECT_EQ(codes, (std::vector<short>{2, 6, 6, 6, 7, 8}));
}

/* A face that names a single vertex bounds no edge; a mesh of such faces
 * alone delivers nothing. */
TEST(Polyface, FaceOfOneVertexHasNoEdge)
{
    auto vertex = [](double x, double y, int flags, int a = 0, int b = 0, int c = 0) {
        std::ostringstream o;
        o << "0\nVERTEX\n8\n0\n10\n" << x << "\n20\n" << y << "\n30\n0\n70\n" << flags << "\n";
        int f[3] = {a, b, c};
        for (int k = 0; k < 3; k++)
            if (f[k] != 0) o << 71 + k << "\n" << f[k] << "\n";
        return o.str();
    };
    const std::string head = "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n70\n64\n71\n3\n72\n2\n";
    const std::string coords = vertex(0, 0, 192) + vertex(10, 0, 192) + vertex(10, 10, 192);
    struct Case {
        const char *what;
        std::string faces;
        std::vector<short> codes;
    } cases[] = {
        {"a one-vertex face beside a triangle", vertex(0, 0, 128, 2) + vertex(0, 0, 128, 1, 2, 3),
         {2, 6, 6, 6, 7, 8}},
        {"one-vertex faces alone", vertex(0, 0, 128, 1) + vertex(0, 0, 128, 3), {10, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        d.entities = head + coords + c.faces + "0\nSEQEND\n8\n0\n";
        ImportRun r = run(drawing(d));
        ASSERT_EQ(r.start, 0);
        std::vector<short> codes;
        for (const Delivered &x : r.records) codes.push_back(x.code);
        EXPECT_EQ(codes, c.codes);
        for (const Delivered &x : r.elements()) EXPECT_GT(std::hypot(x.b.x - x.a.x, x.b.y - x.a.y), 0);
    }
}

/* ------------------------------------------------------------ failures that must not pass for success */

/* Sets an environment variable for the life of the object. */
struct EnvSet {
    std::string name, old;
    bool had;
    EnvSet(const char *n, const std::string &value) : name(n)
    {
        const char *o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        put(value.c_str());
    }
    ~EnvSet() { had ? put(old.c_str()) : put(nullptr); }
    void put(const char *v)
    {
#ifdef _WIN32
        _putenv_s(name.c_str(), v ? v : "");
#else
        if (v) setenv(name.c_str(), v, 1);
        else unsetenv(name.c_str());
#endif
    }
};

std::string block_of_lines(const std::string &name, int n, int flags = 0)
{
    std::string body;
    for (int i = 0; i < n; i++) body += line(i, 0, i, 1);
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n" + std::to_string(flags) + "\n10\n0\n20\n0\n30\n0\n3\n" +
           name + "\n" + body + "0\nENDBLK\n8\n0\n";
}

/* An insertion or dimension whose replay overflows into a file that
 * cannot be made stops the import with its own message: never an empty
 * group that looks whole, and never the message of a drawing that cannot
 * be read. */
TEST(Replay, NoTemporaryFileFailsTheImportWithItsMessage)
{
    dxf_replay_set_bound(1); /* every record into the overflow file */
    struct Case {
        const char *what;
        std::string blocks, entities;
    } cases[] = {
        {"insertion", block_of_lines("B", 20), insert("B")},
        {"dimension", block_of_lines("*D1", 20, 1), dimension("*D1", 5, 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        d.blocks = c.blocks;
        d.entities = c.entities + line(0, 0, 5, 5);
        ImportRun r;
        ASSERT_EQ(start_import(drawing(d), &r), 0);
        {
            std::string missing = r.dir + "/no such folder";
            EnvSet tmpdir("TMPDIR", missing), tmp("TMP", missing), temp("TEMP", missing);
            deliver(&r);
        }
        std::vector<short> codes;
        for (const Delivered &x : r.records) codes.push_back(x.code);
        EXPECT_EQ(codes, (std::vector<short>{9}));
        EXPECT_EQ(narrow(kelm_in_get_last_error()), catalogue(48));
        /* The import stays stopped: no later call hands out a part. */
        K_ELEMENT e;
        K_ELEMENT_ATTRIB a;
        EXPECT_EQ(kelm_in_get_element(&a, &e), 9);
        end_import(&r);
        EXPECT_NE(r.report.find("ERROR  " + catalogue(48) + ":"), std::string::npos) << r.report;
    }
    dxf_replay_set_bound(0);
}

#ifndef _WIN32
/* Runs body in a child process; its exit status is what body returned. */
int in_child(const std::function<int()> &body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

/* From here on no file of this process grows beyond bytes: a full disk, as
 * the plug-in sees it. */
void limit_files(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &rl);
}

/* An insertion whose block cannot be written whole (its overflow file
 * fills the temporary folder part-way) fails the import with the replay
 * message. */
TEST(Replay, WriteFailingPartWayFailsTheImport)
{
    Drawing d;
    d.blocks = block_of_lines("B", 2000);
    d.entities = insert("B");
    int status = in_child([&]() {
        dxf_replay_set_bound(4096);
        ImportRun r;
        if (start_import(drawing(d), &r) != 0) return 1;
        limit_files(64 * 1024);
        deliver(&r);
        if (r.records.size() != 1 || r.records[0].code != 9) return 2;
        if (narrow(kelm_in_get_last_error()) != catalogue(48)) return 3;
        kelm_in_end_import();
        return 0;
    });
    EXPECT_EQ(status, 0);
}

/* A report that cannot be written whole leaves no file at its path (an
 * older report there is removed) and no temporary file beside it. */
TEST(Report, WritesFailingLeaveNoReport)
{
    Drawing d;
    d.entities = line(0, 0, 1, 0);
    std::string dir = new_dir();
    ImportSetup s = drawing(d);
    s.report_path = dir + "/report.txt";
    std::ofstream(s.report_path) << "an older report\n";
    int status = in_child([&]() {
        ImportRun r;
        if (start_import(s, &r) != 0) return 1;
        deliver(&r);
        limit_files(100);
        kelm_in_end_import();
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists(s.report_path));
    EXPECT_FALSE(exists(s.report_path + ".~tmp"));

    /* The same import without the limit writes the whole report there. */
    ImportRun r = run(s);
    std::string report = slurp(s.report_path);
    EXPECT_EQ(report.compare(0, 21, "DXF/DWG IMPORT REPORT"), 0) << report;
    EXPECT_FALSE(exists(s.report_path + ".~tmp"));
}
#endif

/* A report path in a folder that does not exist: nothing is written there
 * and the end call returns as usual. */
TEST(Report, PathInAMissingFolderWritesNothing)
{
    Drawing d;
    d.entities = line(0, 0, 1, 0);
    std::string dir = new_dir();
    ImportSetup s = drawing(d);
    s.report_path = dir + "/missing/report.txt";
    ImportRun r = run(s);
    EXPECT_EQ(r.start, 0);
    EXPECT_FALSE(exists(s.report_path));
    EXPECT_FALSE(exists(s.report_path + ".~tmp"));
    EXPECT_FALSE(exists(dir + "/missing"));
}

} // namespace
