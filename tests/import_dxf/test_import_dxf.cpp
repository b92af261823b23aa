/* End-to-end tests of the DXF/DWG import plug-in through its entry points:
 * polylines, block insertions, dimensions and symbol files.
 *
 * Each case writes a small ASCII drawing, runs the whole host protocol
 * (start, layers, elements until the end, end) and looks at what arrived.
 * What they hunt: bulges turned into the wrong arc or side, closing edges
 * lost, points beyond the limit kept, insertions placed in the wrong order
 * of transforms, array copies piling up, mirrored arcs turning clockwise,
 * dimension headers with wrong values, symbol files written outside their
 * folder, over existing files against the policy, or with geometry not
 * relative to the block's base point. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kdrive.h"
#include "kwchar.h"
#include "symfile.h"

#ifdef _WIN32
#include <direct.h>
#include <process.h>
// The Windows call takes no mode argument, so the macro hides the difference from new_dir, which
// passes just the path.
#define make_dir(p) _mkdir(p)
#define getpid_like _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
// Mode 0700 gives the owner full access and others none; new_dir needs write access at once to put
// the drawing and configuration there.
#define make_dir(p) mkdir(p, 0700)
#define getpid_like getpid
#endif

namespace {

const double PI = 3.14159265358979323846;
const double MM = 0.001; /* drawing millimetres in metres */

/* ------------------------------------------------------------ drawings */

struct Dxf {
    // Two streams filled independently: a test may add a block after an entity that uses it,
    // because text() puts them in file order at the end.
    std::ostringstream blocks, entities;
    // A DXF group is two lines, the code and then the value. put(o, 8, "0") writes "8", then "0".
    static void put(std::ostringstream &o, int code, const std::string &v) { o << code << "\n" << v << "\n"; }
    // 17 significant digits let a double survive the way through text unchanged, so the tests can
    // compare to 1e-12. The value 0.1 becomes 0.10000000000000001, and 1.0 becomes just 1.
    static void put(std::ostringstream &o, int code, double v)
    {
        char b[64];
        std::snprintf(b, sizeof b, "%.17g", v);
        put(o, code, std::string(b));
    }
    // The overload is chosen by the literal's type: 1 lands here, 1.0 in the double version. An
    // integer group such as 70 is therefore written without passing through a floating format.
    static void put(std::ostringstream &o, int code, int v) { put(o, code, std::to_string(v)); }
    // The y and z codes lie 10 and 20 above the x code: 10 gives 10, 20, 30 and 210 gives 210,
    // 220, 230. z is written even when it is 0.
    static void point(std::ostringstream &o, int code, double x, double y, double z = 0)
    {
        put(o, code, x);
        put(o, code + 10, y);
        put(o, code + 20, z);
    }
    // Wraps the two streams into a complete drawing. BLOCKS goes before ENTITIES, so a block is
    // defined in the file ahead of the insertions in the entity section.
    std::string text() const
    {
        std::ostringstream o;
        o << "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$LUNITS\n70\n2\n0\nENDSEC\n";
        // Three layers with different colours: 0 has colour 7, RED 1 and BLUE 5. The BYBLOCK test
        // rests on these numbers, so changing one here changes the colours it expects.
        o << "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n3\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n"
             "0\nLAYER\n2\nRED\n70\n0\n62\n1\n6\nCONTINUOUS\n0\nLAYER\n2\nBLUE\n70\n0\n62\n5\n6\nCONTINUOUS\n"
             "0\nENDTAB\n0\nENDSEC\n";
        o << "0\nSECTION\n2\nBLOCKS\n" << blocks.str() << "0\nENDSEC\n";
        o << "0\nSECTION\n2\nENTITIES\n" << entities.str() << "0\nENDSEC\n0\nEOF\n";
        return o.str();
    }
};

// Like circle and insert, this leaves the record open, for an entity ends only at the next group
// 0. A caller may append more groups to it, as byblock_line does with the colour.
void line(std::ostringstream &o, double x1, double y1, double x2, double y2)
{
    Dxf::put(o, 0, "LINE");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, x1, y1);
    Dxf::point(o, 11, x2, y2);
}

void circle(std::ostringstream &o, double x, double y, double r)
{
    Dxf::put(o, 0, "CIRCLE");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, x, y);
    Dxf::put(o, 40, r);
}

// One VERTEX record. bulge is the tangent of a quarter of the arc's angle to the next vertex: 1 is
// a half circle, 0 a straight edge, and the sign gives the turning direction. face holds vertex
// numbers counted from 1; a negative one hides the edge that starts there, and 0 means no corner.
struct V {
    double x, y, bulge;
    int flags;
    int face[4];
};

// Writes header, vertices and SEQEND. flags goes into group 70: 1 closes the polyline and 64 makes
// it a polyface mesh. An extrusion is written only when ez differs from the default 1.
void polyline(std::ostringstream &o, int flags, const std::vector<V> &vs, double ez = 1)
{
    Dxf::put(o, 0, "POLYLINE");
    Dxf::put(o, 8, "0");
    Dxf::put(o, 66, 1);
    Dxf::point(o, 10, 0, 0);
    Dxf::put(o, 70, flags);
    if (ez != 1) Dxf::point(o, 210, 0, 0, ez);
    for (const V &v : vs) {
        Dxf::put(o, 0, "VERTEX");
        Dxf::put(o, 8, "0");
        Dxf::point(o, 10, v.x, v.y);
        // A zero bulge is left out of the file, so straight edges also show that the importer
        // takes an absent group 42 as no bulge.
        if (v.bulge != 0) Dxf::put(o, 42, v.bulge);
        Dxf::put(o, 70, v.flags);
        // The four corners use codes 71 to 74. Zeros are skipped, so a triangle {1, 2, 3, 0}
        // writes 71, 72 and 73 only.
        for (int i = 0; i < 4; i++)
            if (v.face[i] != 0) Dxf::put(o, 71 + i, v.face[i]);
    }
    Dxf::put(o, 0, "SEQEND");
    Dxf::put(o, 8, "0");
}

// body must be finished entity text, normally from block_of; it is copied in unchanged between
// BLOCK and ENDBLK. (bx, by) is the base point, the spot of the block that lands on the insertion
// point. Flag 1 marks the anonymous dimension blocks, flag 16 one that depends on an external
// reference.
void block(std::ostringstream &o, const std::string &name, double bx, double by, const std::string &body,
           int flags = 0)
{
    Dxf::put(o, 0, "BLOCK");
    Dxf::put(o, 8, "0");
    Dxf::put(o, 2, name);
    Dxf::put(o, 70, flags);
    Dxf::point(o, 10, bx, by);
    Dxf::put(o, 3, name);
    o << body;
    Dxf::put(o, 0, "ENDBLK");
    Dxf::put(o, 8, "0");
}

// The defaults are the values DXF gives to absent groups, so a test sets only what it is about.
struct Insert {
    std::string name;
    std::string layer = "0";
    double x = 0, y = 0, sx = 1, sy = 1, rotation = 0;
    int cols = 1, rows = 1;
    double col_spacing = 0, row_spacing = 0;
    double ez = 1;
};

// Writes just the groups that differ from the defaults, so a plain insertion also exercises the
// importer's own default values. The record stays open at the end: tests append 66 for attributes,
// or 41 to 43 for a scale the struct cannot spell.
void insert(std::ostringstream &o, const Insert &in)
{
    Dxf::put(o, 0, "INSERT");
    Dxf::put(o, 8, in.layer);
    Dxf::put(o, 2, in.name);
    Dxf::point(o, 10, in.x, in.y);
    if (in.sx != 1) Dxf::put(o, 41, in.sx);
    if (in.sy != 1) Dxf::put(o, 42, in.sy);
    if (in.rotation != 0) Dxf::put(o, 50, in.rotation);
    if (in.cols != 1) Dxf::put(o, 70, in.cols);
    if (in.rows != 1) Dxf::put(o, 71, in.rows);
    if (in.col_spacing != 0) Dxf::put(o, 44, in.col_spacing);
    if (in.row_spacing != 0) Dxf::put(o, 45, in.row_spacing);
    if (in.ez != 1) Dxf::point(o, 210, 0, 0, in.ez);
}

// Turns a writer function into block text. It takes a plain function pointer, so a body that
// depends on a test's local data is built in an ostringstream there instead.
std::string block_of(void (*fill)(std::ostringstream &))
{
    std::ostringstream o;
    fill(o);
    return o.str();
}

/* ------------------------------------------------------------ the host */

struct Record {
    // The kind of delivery. As the tests read them, 5 opens a group, 2 a polyface, 3 a dimension
    // and 12 a symbol; 6 is a member and 7 closes what was opened. 1 is a loose element, 8 ends a
    // complete import and 9 stops it with an error.
    short code;
    K_ELEMENT_ATTRIB attr;
    short type;
    K_POINT a, b, c;          /* by type: point; segment ends; centre, start, end */
    // The axis of a circle or arc. For a text this field holds the writing direction instead.
    K_VECTOR normal;
    double radius = 0;
    double height = 0, width = 0; /* a text's */
    // A polyline's points in order, copied out of the plug-in's list; empty for other types.
    std::vector<K_POINT> points;
    short closed = 0;
    std::u16string text;
    std::vector<K_POINT> samples; /* a spline at evenly spaced parameters */
    // First derivatives at the two ends of a spline, used to check its end tangents.
    K_VECTOR start_d1, end_d1;
    // dim and sym are filled only when the delivery carries such a header, which in these tests
    // means the records with code 3 and code 12.
    K_DIM_HEADER dim;
    K_SYM_HEADER sym;
};

// The three configuration values the tests vary; write_config puts them into the copied file.
// overwrite is 0 to keep an existing symbol file, 1 to replace it and 2 to write under a new
// numbered name.
struct Options {
    int creat_group = 1;
    int creat_symbol = 0;
    int overwrite = 1;
};

// TMPDIR comes first on every platform, so a test run can be pointed elsewhere. An unset or empty
// result ends in /tmp.
std::string temp_dir()
{
    const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
    if (t == nullptr) t = std::getenv("TEMP");
#endif
    return t && *t ? t : "/tmp";
}

// Counts the folders made by this process, so two calls of new_dir with the same tag get different
// names.
int g_serial = 0;
// Each folder made by new_dir, for RemoveDirs to delete once the last test is over. They stay
// until then because tests read files after run has returned.
std::vector<std::string> g_dirs;

/* The folders of the tests go when the program ends. */
class RemoveDirs : public ::testing::Environment {
public:
    // The error_code overload reports trouble without throwing, so one folder that cannot be
    // removed does not keep the others from being tried.
    void TearDown() override
    {
        std::error_code ec;
        for (const std::string &d : g_dirs) std::filesystem::remove_all(d, ec);
    }
};
::testing::Environment *const g_remove_dirs = ::testing::AddGlobalTestEnvironment(new RemoveDirs);

// The name joins the tag, the process number and a serial, for example drl_test_run_4711_3. The
// process number keeps test programs running side by side apart, the serial keeps the folders
// within one apart.
std::string new_dir(const std::string &tag)
{
    char name[512];
    std::snprintf(name, sizeof name, "%s/drl_test_%s_%d_%d", temp_dir().c_str(), tag.c_str(), (int)getpid_like(),
                  ++g_serial);
    make_dir(name);
    g_dirs.push_back(name);
    return name;
}

// units is the limit given to ascii_to_unicode for the destination. Callers pass 255 for the
// folder fields and 256 for the path buffers.
void widen(kchar *dst, const std::string &s, size_t units)
{
    ascii_to_unicode(dst, s.c_str(), (unsigned)units);
}

// Tells whether the file can be opened for reading, which is enough for files the test itself has
// just caused to be written.
bool exists(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return f.good();
}

// Reads in binary, so the bytes come back as stored and line ends are not converted. A file that
// cannot be opened gives an empty string, which then fails the comparison or search in the caller.
std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

// What one import left behind. start stays -1 until the walk has returned, so it cannot be taken
// for the 0 of a successful start.
struct ImportRun {
    short start = -1;
    std::vector<Record> records;
    std::string report;
    std::string error;
    std::string dir;
};

/* Writes the configuration with the options into dir. */
void write_config(const std::string &dir, const Options &o)
{
    // Starts from the shipped configuration, so settings the tests do not touch keep their shipped
    // values; the text width test depends on that.
    std::string cfg = slurp(std::string(KELM_SOURCE_DIR) + "/import/dxf/DWGDXF.CFG");
    // Replaces the rest of the line after "key = " and keeps the newline: with v = 1,
    // "$CREAT_SYMBOL = 0" becomes "$CREAT_SYMBOL = 1". A key that is not found records a failure
    // and leaves only the lambda, so the file is still written.
    auto set = [&](const std::string &key, int v) {
        size_t at = cfg.find(key + " = ");
        ASSERT_NE(at, std::string::npos) << key;
        size_t end = cfg.find('\n', at);
        cfg.replace(at, end - at, key + " = " + std::to_string(v));
    };
    set("$CREAT_GROUP", o.creat_group);
    set("$CREAT_SYMBOL", o.creat_symbol);
    set("$OVERWRITE_SYMBOL", o.overwrite);
    // The stream is a temporary, closed at the end of this statement; the configuration is
    // therefore complete on disk before the plug-in looks for it.
    std::ofstream(dir + "/DWGDXF.CFG", std::ios::binary) << cfg;
}

/* The plug-in core linked in, as the host's walk calls it. */
const KDRV_ENTRY kLinked = KDRV_LINKED_ENTRY;

/* Keeps every delivery of a run as a Record, with the values of its
 * element by type, and the last error just before the end. */
struct Keeper : KDRV_RECORDER {
    // Points to the caller's ImportRun and does not own it, so that object must outlive the walk.
    ImportRun *r;
    // Optional hook of the test, called with symbol_dir after a start and ahead of the elements;
    // null means nothing is done.
    void (*before)(const std::string &);
    std::string symbol_dir;
    Keeper(ImportRun *run, void (*before_elements)(const std::string &), const std::string &dir)
        : r(run), before(before_elements), symbol_dir(dir)
    {
    }
    // The walk calls this between start and the first element. That is the moment when symbol
    // files are written but not yet referenced, which the test of a deleted file needs.
    void before_elements(void) override
    {
        if (before) before(symbol_dir);
    }
    // Copies the message into the ImportRun while the plug-in has not been ended yet, so the test
    // can look at it after everything is closed.
    void closing(short) override
    {
        char err[512];
        unicode_to_ascii(err, entry->get_last_error(), sizeof err);
        r->error = err;
    }
    // Called once for each delivery. Everything of interest is copied, including spline samples
    // and polyline points, because the tests look at the records long after the plug-in's element
    // has been used for something else.
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attr, K_ELEMENT &el) override
    {
        K_ELEMENT *e = &el;
        const short code = d.code;
        Record rec;
        rec.attr = attr;
        rec.code = code;
        rec.type = e->type;
        // The headers hang on pointers that are null for deliveries without one; they are copied
        // by value to outlast the call.
        if (d.dim) rec.dim = *d.dim;
        if (d.sym) rec.sym = *d.sym;
        // Only loose elements and members carry geometry. For the other codes the element's union
        // is not read, though the record itself is kept so that the sequence of codes stays
        // complete.
        if (code == 1 || code == 6) {
            switch (e->type) {
            case 1: rec.a = e->point; break;
            case 2: rec.a = e->segm.start; rec.b = e->segm.end; break;
            case 4:
                rec.a = e->circle.centre;
                rec.radius = e->circle.radius;
                rec.normal = e->circle.normal;
                break;
            case 5:
                rec.a = e->arc.centre;
                rec.b = e->arc.start;
                rec.c = e->arc.end;
                rec.radius = e->arc.radius;
                rec.normal = e->arc.normal;
                break;
            case 14:
                rec.a = e->text.origin;
                rec.normal = e->text.direction;
                rec.height = e->text.height;
                rec.width = e->text.width;
                if (e->text.text) rec.text = std::u16string(e->text.text);
                break;
            // The parameter range runs from the first knot to the last. KLST_get counts from 1 and
            // next is one past the last entry, hence 1 and next - 1.
            case 19: {
                double t0 = 0, t1 = 0;
                KLST_get(&e->spline.knots, 1, &t0);
                KLST_get(&e->spline.knots, e->spline.knots.next - 1, &t1);
                // Gives 20001 samples with both ends included. A curve 34 mm long is then sampled
                // about 1.7 micrometres apart on average, which is what lets the fit point test
                // ask for a distance below 2e-6 m.
                const int n = 20000;
                for (int i = 0; i <= n; i++) {
                    K_POINT p;
                    K_VECTOR d1, d2;
                    e->spline.point_derivatives(t0 + (t1 - t0) * i / n, &p, &d1, &d2);
                    rec.samples.push_back(p);
                    // The derivative is taken at the exact ends only, because the direction of a
                    // curve already differs one step further in.
                    if (i == 0) rec.start_d1 = d1;
                    if (i == n) rec.end_d1 = d1;
                }
                break;
            }
            // The point list counts from 1 and next_free() is the first unused index, so the loop
            // stops before it. A null list leaves points empty.
            case 20:
                rec.closed = e->polyline.closed;
                if (e->polyline.points)
                    for (unsigned long i = 1; i < e->polyline.points->next_free(); i++) {
                        K_POINT p;
                        e->polyline.points->get(i, &p);
                        rec.points.push_back(p);
                    }
                break;
            }
        }
        r->records.push_back(rec);
        return true;
    }
};

/* Runs the host protocol on the drawing; between start and the elements
 * before_elements may change the world (remove a symbol file). */
ImportRun run(const std::string &drawing, const Options &o = Options(), const std::string &symbol_dir = "",
        void (*before_elements)(const std::string &) = nullptr)
{
    // The order matters: folder, configuration and drawing must exist before kdrv_run, and the
    // report can be read only after it. Each run gets its own folder, so no report or
    // configuration is shared between runs.
    ImportRun r;
    r.dir = new_dir("run");
    write_config(r.dir, o);
    std::string path = r.dir + "/in.dxf";
    std::ofstream(path, std::ios::binary) << drawing;
    std::string report = r.dir + "/report.txt";

    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    widen(start->host_dir, r.dir, 255);
    // Messages come from the source folder, so the texts the tests search for in the report are
    // the shipped ones.
    widen(start->message_dir, std::string(KELM_SOURCE_DIR) + "/import/dxf", 255);
    // Without a folder of its own for symbols, a test gets them in the run's folder.
    widen(start->symbol_dir, symbol_dir.empty() ? r.dir : symbol_dir, 255);
    kchar wpath[256];
    widen(wpath, path, 256);
    // file_path only points at wpath, so the buffer has to stay in scope until kdrv_run has
    // returned.
    start->file_path = wpath;
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    widen(info->report_path, report, 256);

    // The recorder gets the same symbol folder as the plug-in, so the hook changes the very files
    // the import will refer to.
    Keeper keep(&r, before_elements, symbol_dir.empty() ? r.dir : symbol_dir);
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.palette_and_views = false;
    walk.fresh_records = true;
    // An upper limit on the element calls of one run. The drawings that go through run deliver few
    // records, since even a 140000 vertex polyline arrives as three; tally uses a higher limit for
    // its arrays.
    walk.max_element_calls = 200000;
    // Runs the protocol from start to end. By the time it returns, the Keeper has filled records
    // and error in r.
    r.start = kdrv_run(kLinked, start, info, walk, &keep).start;
    r.report = slurp(report);
    /* The report is a text file: CR LF on Windows. */
    r.report.erase(std::remove(r.report.begin(), r.report.end(), '\r'), r.report.end());
    delete start;
    delete info;
    return r;
}

// The sequence of codes alone, to compare the structure of an import in one line before looking at
// geometry.
std::vector<short> codes(const ImportRun &r)
{
    std::vector<short> c;
    for (const Record &x : r.records) c.push_back(x.code);
    return c;
}

/* The records that carry an element (codes 1 and 6). */
std::vector<Record> elements(const ImportRun &r)
{
    std::vector<Record> out;
    for (const Record &x : r.records)
        if (x.code == 1 || x.code == 6) out.push_back(x);
    return out;
}

// Coordinates are in metres, so 1e-9 is a millionth of a millimetre. The loop wrapper makes the
// three checks one statement, usable after an if or for without braces. p is evaluated three
// times, so it must have no side effects.
#define EXPECT_PT(p, X, Y, Z)                                                                                 \
    do {                                                                                                      \
        EXPECT_NEAR((p).x, (X), 1e-9);                                                                        \
        EXPECT_NEAR((p).y, (Y), 1e-9);                                                                        \
        EXPECT_NEAR((p).z, (Z), 1e-9);                                                                        \
    } while (0)

// Distance in space, z included. Some tests compare it with exactly 0, which demands identical
// coordinates and not just near ones.
double dist(const K_POINT &a, const K_POINT &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/* ------------------------------------------------------------ polylines */

struct TwoVertexCase {
    // Also serves as the identity of a case: the test compares this pointer, not the text, to find
    // the last entry.
    const char *what;
    int flags;
    std::vector<V> vertices;
    short type;  /* delivered element type, 0 nothing */
    // Names the counter for arcs, circles or polylines, or -1 for none. The test checks the report
    // for the arc and circle values.
    int counter; /* report counter that grows */
};

// Two bulges of 1 on a closed pair are two half circles turning the same way, so they make a full
// circle. With 1 and -1 the way back runs over the same half circle, which encloses nothing and
// must stay a polyline.
TEST(Polyline, TwoVertexShapes)
{
    const TwoVertexCase cases[] = {
        {"open, bulge on the first: arc", 0, {{0, 0, 1, 0, {}}, {10, 0, 0, 0, {}}}, 5, DXF_N_ARCS},
        {"closed, bulges 1 and 1: circle", 1, {{0, 0, 1, 0, {}}, {10, 0, 1, 0, {}}}, 4, DXF_N_CIRCLES},
        {"closed, bulges 1 and -1: polyline", 1, {{0, 0, 1, 0, {}}, {10, 0, -1, 0, {}}}, 20, DXF_N_POLYLINES},
        {"open, back to the first, bulges 1 and 1: circle", 0,
         {{0, 0, 1, 0, {}}, {10, 0, 1, 0, {}}, {0, 0, 0, 0, {}}}, 4, DXF_N_CIRCLES},
        {"repeats collapse to one point: nothing", 0, {{3, 3, 0, 0, {}}, {3, 3, 0, 0, {}}}, 0, -1},
        {"repeats collapse, two points remain", 0,
         {{0, 0, 0, 0, {}}, {0, 0, 0, 0, {}}, {10, 0, 0, 0, {}}, {10, 0, 0, 0, {}}}, 20, DXF_N_POLYLINES},
    };
    for (const TwoVertexCase &c : cases) {
        SCOPED_TRACE(c.what);
        Dxf d;
        polyline(d.entities, c.flags, c.vertices);
        ImportRun r = run(d.text());
        ASSERT_EQ(r.start, 0);
        std::vector<Record> es = elements(r);
        // Equal points leave no edge, so no element may arrive. The run must still come to its
        // regular end with code 8.
        if (c.type == 0) {
            EXPECT_TRUE(es.empty());
            EXPECT_EQ(codes(r), (std::vector<short>{10, 8}));
            continue;
        }
        ASSERT_EQ(es.size(), 1u);
        EXPECT_EQ(es[0].type, c.type);
        if (c.type == 4) {
            // The vertices (0,0) and (10,0) are opposite ends of a diameter: centre (5,0), radius
            // 5, in metres after the conversion.
            EXPECT_PT(es[0].a, 5 * MM, 0, 0);
            EXPECT_NEAR(es[0].radius, 5 * MM, 1e-12);
            EXPECT_EQ(es[0].attr.kind, KATTR_CIRCLE);
        }
        if (c.type == 5) {
            /* Counter-clockwise from (0,0) to (10,0) about +Z: through (5,-5). */
            EXPECT_PT(es[0].a, 5 * MM, 0, 0);
            EXPECT_PT(es[0].b, 0, 0, 0);
            EXPECT_PT(es[0].c, 10 * MM, 0, 0);
            // Start and end alone would also fit the upper half circle. The normal +Z settles that
            // the arc passes below the chord.
            EXPECT_NEAR(es[0].normal.z, 1, 1e-12);
            EXPECT_EQ(es[0].attr.kind, KATTR_ARC);
        }
        if (c.type == 20) {
            EXPECT_GE(es[0].points.size(), 2u);
        }
        // The pointers are equal only for the entry itself, since c refers into cases. Four
        // vertices with two repeats must come out as exactly two points.
        if (c.what == cases[5].what) {
            EXPECT_EQ(es[0].points.size(), 2u);
        }
        /* The report counts the shape it became. */
        if (c.counter == DXF_N_ARCS) {
            // The search text contains the report's two blanks after the colon, so a change of the
            // report's layout shows up here too.
            EXPECT_NE(r.report.find("Arcs:  1"), std::string::npos) << r.report;
        }
        if (c.counter == DXF_N_CIRCLES) {
            EXPECT_NE(r.report.find("Circles:  1"), std::string::npos) << r.report;
        }
    }
}

TEST(Polyline, BulgedSegmentsFollowTheirArc)
{
    /* (0,0) -> (10,0) bulge 1 (half circle below the chord), then a straight
     * segment to (10,10), and a negative bulge back to (0,10). */
    Dxf d;
    // For bulge b and chord c the radius is c(1 + b²) / (4|b|) and the height of the arc |b|c / 2.
    // With b = -0.5 and c = 10 that gives 6.25 and 2.5, so the arc from y = 10 reaches down to
    // 7.5.
    polyline(d.entities, 0, {{0, 0, 1, 0, {}}, {10, 0, 0, 0, {}}, {10, 10, -0.5, 0, {}}, {0, 10, 0, 0, {}}});
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    const std::vector<K_POINT> &p = es[0].points;
    ASSERT_GT(p.size(), 10u);
    EXPECT_PT(p.front(), 0, 0, 0);
    EXPECT_PT(p.back(), 0, 10 * MM, 0);
    // Declared outside the loop because its final value, the index of the point at (10,0), is
    // where the later checks start from.
    size_t k = 0;
    /* The first arc: centre (5,0), radius 5, every point below the chord. */
    for (k = 1; dist(p[k], K_POINT{10 * MM, 0, 0}) > 1e-12; k++) {
        ASSERT_LT(k, p.size());
        EXPECT_NEAR(dist(p[k], K_POINT{5 * MM, 0, 0}), 5 * MM, 1e-12);
        // A bulge turned to the wrong side would keep the radius and the centre but put the points
        // above the chord; this line tells the two apart.
        EXPECT_LT(p[k].y, 0);
    }
    // k is now also the number of steps in the half circle. A step of at most 0.1 rad needs pi /
    // 0.1 = 31.4, so 32 steps; the check leaves one to spare.
    EXPECT_GE(k, 31u); /* a 0.1 rad step at most over pi */
    // A straight edge adds only its end point, so the very next point is the corner (10,10).
    EXPECT_PT(p[k + 1], 10 * MM, 10 * MM, 0);
    /* The clockwise arc from (10,10) to (0,10) dips below its chord: centre
     * (5,13.75), radius 6.25, lowest at y = 7.5. */
    double bottom = 1;
    // Begins after the corner at k + 1 and stops before the last vertex, so it covers the points
    // between the ends of the second arc.
    for (size_t i = k + 2; i + 1 < p.size(); i++) {
        EXPECT_NEAR(dist(p[i], K_POINT{5 * MM, 13.75 * MM, 0}), 6.25 * MM, 1e-12);
        bottom = std::min(bottom, p[i].y);
    }
    // No point has to hit the lowest spot exactly. With steps of 0.1 rad the nearest one is at
    // most 0.05 rad away, which is 6.25 x 0.05² / 2 = 0.008 mm higher, inside the 0.01 mm allowed.
    EXPECT_NEAR(bottom, 7.5 * MM, 0.01 * MM);
    for (size_t i = 0; i < p.size(); i++)
        for (double v : {p[i].x, p[i].y, p[i].z}) EXPECT_TRUE(std::isfinite(v));
}

// Two ways to a division by almost nothing: a bulge on an edge of length 0, and a bulge of 1e-12
// whose radius over a 5 mm chord would be 1.25e12 mm. Whatever the importer makes of them, the
// points must be finite and the last vertex kept.
TEST(Polyline, DegenerateBulgesDeliverFinitePoints)
{
    Dxf d;
    polyline(d.entities, 0, {{0, 0, 0.5, 0, {}}, {0, 0, 1e-12, 0, {}}, {5, 0, 0, 0, {}}});
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    for (const K_POINT &p : es[0].points)
        for (double v : {p.x, p.y, p.z}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_PT(es[0].points.back(), 5 * MM, 0, 0);
}

// Polyline vertices are given in the entity's own system, where extrusion -Z reverses x. (1,2) is
// therefore (-1,2) in the world, while y stays.
TEST(Polyline, MirroredExtrusionMirrorsX)
{
    Dxf d;
    polyline(d.entities, 0, {{1, 2, 0, 0, {}}, {4, 2, 0, 0, {}}}, -1);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    ASSERT_EQ(es[0].points.size(), 2u);
    EXPECT_PT(es[0].points[0], -1 * MM, 2 * MM, 0);
    EXPECT_PT(es[0].points[1], -4 * MM, 2 * MM, 0);
}

/* A polyline longer than one element holds (65533 points) arrives whole, as
 * parts in a row that each start where the one before stopped, with the
 * polyline's attributes; a closed one returns to its first point in its
 * last part.  Joined, the parts are the drawing's vertices in order. */
TEST(Polyline, LongPolylineArrivesInParts)
{
    struct Case {
        const char *what;
        int vertices, flags;
        // Expected points per part. Later parts repeat the last point of the one before, so a full
        // part advances by 65532 vertices: 70000 leaves 70000 - 65532 = 4468 for the second, and
        // 4469 if the closing point is added.
        std::vector<size_t> sizes;
    } cases[] = {
        {"open, two parts", 70000, 0, {65533, 70000 - 65532}},
        {"closed, the last part returns to the first point", 70000, 1, {65533, 70000 - 65532 + 1}},
        {"open, three parts", 140000, 0, {65533, 65533, 140000 - 2 * 65532}},
        {"exactly one element: one closed polyline", 65533, 1, {65533}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<V> vs;
        // x equals the vertex number, so a lost, doubled or swapped vertex shows at its index. The
        // changing y keeps the vertices off a single straight line.
        for (int i = 0; i < c.vertices; i++) vs.push_back({(double)i, (double)(i % 2), 0, 0, {}});
        Dxf d;
        // Written by hand because polyline() uses layer 0 without a colour. Here the entity is on
        // RED with its own colour 3, so the comparison of attributes between the parts has
        // something to lose.
        Dxf::put(d.entities, 0, "POLYLINE");
        Dxf::put(d.entities, 8, "RED");
        Dxf::put(d.entities, 62, 3);
        Dxf::put(d.entities, 66, 1);
        Dxf::put(d.entities, 70, c.flags);
        for (const V &v : vs) {
            Dxf::put(d.entities, 0, "VERTEX");
            Dxf::put(d.entities, 8, "RED");
            Dxf::point(d.entities, 10, v.x, v.y);
        }
        Dxf::put(d.entities, 0, "SEQEND");
        // A following entity shows that the import goes on properly after the last part.
        line(d.entities, 0, 0, 1, 1);
        ImportRun r = run(d.text());
        ASSERT_EQ(r.start, 0);
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), c.sizes.size() + 1);
        std::vector<K_POINT> joined;
        for (size_t k = 0; k < c.sizes.size(); k++) {
            SCOPED_TRACE(k);
            const Record &p = es[k];
            EXPECT_EQ(p.code, 1);
            EXPECT_EQ(p.type, 20);
            EXPECT_EQ(p.points.size(), c.sizes[k]);
            // Only a polyline that fits into one element may carry the closed flag. On a part it
            // would draw an edge from that part's end back to its own beginning.
            EXPECT_EQ(p.closed, c.sizes.size() == 1 ? (c.flags & 1) : 0);
            EXPECT_EQ(p.attr.colour, es[0].attr.colour);
            EXPECT_EQ(std::memcmp(p.attr.layers, es[0].attr.layers, sizeof p.attr.layers), 0);
            EXPECT_EQ(p.attr.source_number, es[0].attr.source_number);
            if (k > 0) {
                // Exact equality, since the shared point has to be the same value twice and not
                // one calculated anew.
                EXPECT_EQ(dist(p.points.front(), joined.back()), 0);
            }
            // Leaves out the repeated first point of later parts, so joined is the plain vertex
            // sequence again.
            joined.insert(joined.end(), p.points.begin() + (k > 0 ? 1 : 0), p.points.end());
        }
        EXPECT_EQ(es.back().type, 2); /* the line after it is its own entity */
        size_t n = (size_t)c.vertices;
        // A closed polyline in parts has no flag to close it, so its first point must appear once
        // more at the end: n + 1 points.
        if ((c.flags & 1) && c.sizes.size() > 1) {
            ASSERT_EQ(joined.size(), n + 1);
            EXPECT_EQ(dist(joined.back(), joined.front()), 0);
        } else {
            ASSERT_EQ(joined.size(), n);
        }
        // Stops at the first wrong vertex. One shifted point would otherwise report tens of
        // thousands of failures.
        for (size_t i = 0; i < n; i++)
            if (std::fabs(joined[i].x - vs[i].x * MM) > 1e-12 || std::fabs(joined[i].y - vs[i].y * MM) > 1e-12) {
                ADD_FAILURE() << "point " << i << " is not vertex " << i;
                break;
            }
        bool warned = r.report.find("delivered in parts") != std::string::npos;
        EXPECT_EQ(warned, c.sizes.size() > 1) << r.report;
        // The report counts the drawing's entity once, however many parts it was delivered in.
        EXPECT_NE(r.report.find("Polylines:  1\n"), std::string::npos) << r.report;
    }
}

/* Inside an insertion the parts are members of the same group. */
TEST(Polyline, LongPolylineInABlockStaysInItsGroup)
{
    std::vector<V> vs;
    for (int i = 0; i < 70000; i++) vs.push_back({(double)i, (double)(i % 2), 0, 0, {}});
    std::ostringstream body;
    polyline(body, 0, vs);
    Dxf d;
    block(d.blocks, "LONG", 0, 0, body.str());
    Insert in;
    in.name = "LONG";
    // A large shift, so that a part delivered without the insertion's transform could not match
    // the final position.
    in.x = 100000;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    ASSERT_EQ(r.start, 0);
    // One group with two members: the split must not close the group and open another between the
    // parts.
    EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 6, 7, 8}));
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].points.size(), 65533u);
    EXPECT_EQ(es[1].points.size(), 70000u - 65532u);
    EXPECT_EQ(dist(es[0].points.back(), es[1].points.front()), 0);
    // The last vertex is number 69999, an odd one, so its y is 1; its x is moved by the 100000 of
    // the insertion.
    EXPECT_PT(es[1].points.back(), (100000 + 69999) * MM, 1 * MM, 0);
}

TEST(Polyline, EachPolylineDeliversOnlyItsOwnPoints)
{
    /* A long bulged polyline, a short straight one, the long one again: the
     * points of one polyline never reach the next. */
    std::vector<V> bulged;
    // Forty vertices 10 mm apart with bulge 1 give 39 half circles; the last bulge has no edge in
    // an open polyline.
    for (int i = 0; i < 40; i++) bulged.push_back({i * 10.0, 0, 1, 0, {}});
    Dxf d;
    polyline(d.entities, 0, bulged);
    polyline(d.entities, 0, {{1, 2, 0, 0, {}}, {4, 2, 0, 0, {}}, {4, 6, 0, 0, {}}});
    polyline(d.entities, 0, bulged);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 3u);
    ASSERT_EQ(es[1].points.size(), 3u);
    EXPECT_PT(es[1].points[0], 1 * MM, 2 * MM, 0);
    EXPECT_PT(es[1].points[2], 4 * MM, 6 * MM, 0);
    // Each half circle has at least 31 steps, so 39 x 31 = 1209 is a lower bound. It shows that
    // the first polyline really filled far more points than the second one needs.
    ASSERT_GT(es[0].points.size(), 39u * 31u);
    ASSERT_EQ(es[2].points.size(), es[0].points.size());
    // The same input must give the same output to the last bit, whatever was converted in between.
    for (size_t i = 0; i < es[0].points.size(); i++) EXPECT_EQ(dist(es[0].points[i], es[2].points[i]), 0) << i;
}

TEST(Polyline, PolyfaceEdgesCloseEveryFace)
{
    /* Four coordinate vertices; a triangle 1-2-3, and a quadrilateral whose
     * edge from vertex 3 is invisible. */
    Dxf d;
    // Vertex flag 192 (128 + 64) marks a coordinate and 128 alone a face. The faces name their
    // corners by number, counted from 1 over the coordinate vertices.
    polyline(d.entities, 64,
             {{0, 0, 0, 192, {}}, {10, 0, 0, 192, {}}, {10, 10, 0, 192, {}}, {0, 10, 0, 192, {}},
              {0, 0, 0, 128, {1, 2, 3, 0}}, {0, 0, 0, 128, {1, 2, -3, 4}}});
    ImportRun r = run(d.text());
    ASSERT_EQ(r.start, 0);
    std::vector<short> c = codes(r);
    // Six members: three edges of the triangle and three of the quadrilateral, whose edge from
    // vertex 3 to 4 is left out. An edge shared by both faces arrives twice.
    EXPECT_EQ(c, (std::vector<short>{2, 6, 6, 6, 6, 6, 6, 7, 8}));
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 6u);
    // Start and end of each edge in face order. The third and sixth are the closing edges, 3 back
    // to 1 and 4 back to 1.
    const double e[6][4] = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 0},
                            {0, 0, 10, 0}, {10, 0, 10, 10}, {0, 10, 0, 0}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_PT(es[i].a, e[i][0] * MM, e[i][1] * MM, 0);
        EXPECT_PT(es[i].b, e[i][2] * MM, e[i][3] * MM, 0);
    }
}

/* ------------------------------------------------------------ texts */

/* Far texts keep their coordinates, on either side of the origin. */
TEST(Text, FarOriginsKeepTheirCoordinates)
{
    const double x[3] = {200e6, 50e6, -200e6}; /* millimetres */
    // The same places in metres: 200e6 mm is 200 km. At that size a float steps by 1/64 m, so
    // EXPECT_PT would notice single precision anywhere on the way.
    const double want[3] = {200e3, 50e3, -200e3};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        Dxf d;
        Dxf::put(d.entities, 0, "TEXT");
        Dxf::put(d.entities, 8, "0");
        Dxf::point(d.entities, 10, x[i], 3);
        Dxf::put(d.entities, 40, 2.0);
        Dxf::put(d.entities, 1, "far");
        ImportRun r = run(d.text());
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), 1u);
        EXPECT_PT(es[0].a, want[i], 3 * MM, 0);
    }
}

/* ------------------------------------------------------------ plain entities */

/* One entity with corners or ends and, when ez is not 1, the extrusion
 * (0, 0, ez); ez 0 writes a zero extrusion. */
std::string entity(const char *type, const std::vector<K_POINT> &pts, double ez, const std::string &extra = "")
{
    // The first corner uses code 10 and each further one the next code, up to 13 for the fourth.
    // extra is ready-made group text, for instance a radius, and goes in before the extrusion.
    std::ostringstream o;
    Dxf::put(o, 0, type);
    Dxf::put(o, 8, "0");
    for (size_t i = 0; i < pts.size(); i++) Dxf::point(o, 10 + (int)i, pts[i].x, pts[i].y, pts[i].z);
    o << extra;
    if (ez != 1) Dxf::point(o, 210, 0, 0, ez);
    return o.str();
}

/* Which coordinates an entity's extrusion applies to, and the order its
 * corners are delivered in.  With extrusion -Z the entity system maps
 * (x, y, z) to (-x, y, -z). */
TEST(Entities, CoordinateSystemAndCornerOrderByType)
{
    // want is in millimetres and world coordinates. A SOLID or TRACE stores its corners in a
    // zigzag, so corners 3 and 4 must change places to go round the outline; a 3DFACE already
    // stores them in order. When the fourth corner equals the third, a triangle is expected.
    struct Case {
        const char *what;
        std::string dxf;
        short type;
        std::vector<K_POINT> want; /* point; ends; centre (start, end); corners */
        K_VECTOR normal;           /* circles and arcs */
    } cases[] = {
        {"line in world coordinates", entity("LINE", {{1, 2, 0}, {4, 2, 0}}, -1), 2, {{1, 2, 0}, {4, 2, 0}}, {}},
        {"point in world coordinates", entity("POINT", {{1, 2, 3}}, -1), 1, {{1, 2, 3}}, {}},
        {"circle in its own system", entity("CIRCLE", {{1, 0, 0}}, -1, "40\n2\n"), 4, {{-1, 0, 0}}, {0, 0, -1}},
        {"arc with a zero extrusion", entity("ARC", {{0, 0, 0}}, 0, "40\n1\n50\n0\n51\n90\n"), 5,
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
        {"solid round its outline", entity("SOLID", {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}}, 1), 20,
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}, {}},
        {"solid triangle", entity("SOLID", {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {0, 5, 0}}, 1), 20,
         {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}}, {}},
        {"trace in its own system", entity("TRACE", {{0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}}, -1), 20,
         {{0, 0, 0}, {-10, 0, 0}, {-10, 5, 0}, {0, 5, 0}}, {}},
        {"3D face in world coordinates, corners in order",
         entity("3DFACE", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 1}}, -1), 20,
         {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 1}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dxf d;
        d.entities << c.dxf;
        ImportRun r = run(d.text());
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), 1u);
        ASSERT_EQ(es[0].type, c.type);
        std::vector<K_POINT> got;
        // Record uses a, b and c differently by type, so only the points that type defines are
        // collected, in the order of want.
        switch (c.type) {
        case 1: got = {es[0].a}; break;
        case 2: got = {es[0].a, es[0].b}; break;
        case 4: got = {es[0].a}; break;
        case 5: got = {es[0].a, es[0].b, es[0].c}; break;
        default: got = es[0].points; break;
        }
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); i++) EXPECT_PT(got[i], c.want[i].x * MM, c.want[i].y * MM, c.want[i].z * MM);
        // Checks that the extrusion arrives as the normal. The arc with extrusion (0,0,0) must get
        // +Z, since a zero vector gives no direction.
        if (c.type == 4 || c.type == 5) {
            EXPECT_NEAR(es[0].normal.x, c.normal.x, 1e-12);
            EXPECT_NEAR(es[0].normal.y, c.normal.y, 1e-12);
            EXPECT_NEAR(es[0].normal.z, c.normal.z, 1e-12);
        }
    }
}

/* ------------------------------------------------------------ splines */

double nearest(const std::vector<K_POINT> &curve, const K_POINT &p)
{
    // Larger than a real distance here, so an empty curve gives 1e300 and fails the caller's
    // limit.
    double best = 1e300;
    for (const K_POINT &q : curve) best = std::min(best, dist(p, q));
    return best;
}

TEST(Spline, FitPointsAreInterpolatedWithTheirTangents)
{
    // Four points in a zigzag: a curve that only approximated them would cut the corners by far
    // more than the limit of 2e-6 m.
    const double fit[4][2] = {{0, 0}, {10, 5}, {20, 0}, {30, 5}};
    Dxf d;
    Dxf::put(d.entities, 0, "SPLINE");
    Dxf::put(d.entities, 8, "0");
    Dxf::put(d.entities, 70, 8);
    Dxf::put(d.entities, 71, 3);
    // No knots and no control points, only the four fit points of group 74. The importer has to
    // work out the curve itself.
    Dxf::put(d.entities, 72, 0);
    Dxf::put(d.entities, 73, 0);
    Dxf::put(d.entities, 74, 4);
    // Codes 12 and 13 are the tangents at the start and at the end: straight up at the first
    // point, to the right at the last.
    Dxf::point(d.entities, 12, 0, 1);
    Dxf::point(d.entities, 13, 1, 0);
    for (const auto &f : fit) Dxf::point(d.entities, 11, f[0], f[1]);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    ASSERT_EQ(es[0].type, 19);
    EXPECT_EQ(es[0].attr.kind, KATTR_SPLINE);
    for (const auto &f : fit) EXPECT_LT(nearest(es[0].samples, K_POINT{f[0] * MM, f[1] * MM, 0}), 2e-6);
    EXPECT_PT(es[0].samples.front(), 0, 0, 0);
    EXPECT_PT(es[0].samples.back(), 30 * MM, 5 * MM, 0);
    /* The ends leave along the given tangents. */
    EXPECT_NEAR(es[0].start_d1.x, 0, 1e-9);
    // The zero component alone would also accept a tangent pointing backwards, so the sign of the
    // other one is checked as well.
    EXPECT_GT(es[0].start_d1.y, 0);
    EXPECT_GT(es[0].end_d1.x, 0);
    EXPECT_NEAR(es[0].end_d1.y, 0, 1e-9);
}

// Without the weights the curve would be a parabola: its middle would be (7.5, 7.5), 10.6 from the
// origin instead of 10. The distance check therefore fails when a weight is dropped.
TEST(Spline, ControlPointsKnotsAndWeightsAreKept)
{
    /* A rational quadratic quarter circle of radius 10: every sample at
     * distance 10 from the origin. */
    Dxf d;
    Dxf::put(d.entities, 0, "SPLINE");
    Dxf::put(d.entities, 8, "0");
    Dxf::put(d.entities, 70, 12);
    Dxf::put(d.entities, 71, 2);
    // The counts fit together: 3 control points of degree 2 need 3 + 2 + 1 = 6 knots.
    Dxf::put(d.entities, 72, 6);
    Dxf::put(d.entities, 73, 3);
    for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) Dxf::put(d.entities, 40, k);
    // x, y and weight. The middle weight is the cosine of half the arc's angle, cos 45° =
    // sqrt(0.5), which is what makes the curve a true circle.
    const double cp[3][3] = {{10, 0, 1}, {10, 10, std::sqrt(0.5)}, {0, 10, 1}};
    for (const auto &c : cp) {
        Dxf::point(d.entities, 10, c[0], c[1]);
        Dxf::put(d.entities, 41, c[2]);
    }
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    ASSERT_EQ(es[0].type, 19);
    // Every thousandth of the 20001 samples, 21 in all, both ends among them.
    for (size_t i = 0; i < es[0].samples.size(); i += 1000)
        EXPECT_NEAR(dist(es[0].samples[i], K_POINT{0, 0, 0}), 10 * MM, 1e-9) << i;
    EXPECT_PT(es[0].samples.back(), 0, 10 * MM, 0);
}

/* ------------------------------------------------------------ insertions */

void block_line(std::ostringstream &o)
{
    line(o, 1, 0, 2, 0);
}

TEST(Insertion, ScaleRotationAndBasePoint)
{
    /* Base (1,0), scale (2,2,1), 90 degrees, at (10,10): the block point
     * (2,0) lands at (10,12). */
    Dxf d;
    // The steps for the end (2,0): minus the base gives (1,0), scaled (2,0), turned (0,2), moved
    // (10,12). The line's start is the base point itself, so it must land exactly on the insertion
    // point.
    block(d.blocks, "B", 1, 0, block_of(block_line));
    Insert in;
    in.name = "B";
    in.x = 10;
    in.y = 10;
    in.sx = 2;
    in.sy = 2;
    in.rotation = 90;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 7, 8}));
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    EXPECT_PT(es[0].a, 10 * MM, 10 * MM, 0);
    EXPECT_PT(es[0].b, 10 * MM, 12 * MM, 0);
    EXPECT_EQ(r.records[0].attr.kind, KATTR_GROUP);
}

// The arc is in the plain system and the circle has extrusion -Z, so one insertion covers both a
// mirror of the insertion and one the entity brings along.
void block_arc_circle(std::ostringstream &o)
{
    Dxf::put(o, 0, "ARC");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, 0, 0);
    Dxf::put(o, 40, 1.0);
    Dxf::put(o, 50, 0.0);
    Dxf::put(o, 51, 90.0);
    /* A circle in the mirrored system of its own at OCS (1,0). */
    Dxf::put(o, 0, "CIRCLE");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, 1, 0);
    Dxf::put(o, 40, 0.5);
    Dxf::point(o, 210, 0, 0, -1);
}

TEST(Insertion, MirroredArcStaysCounterClockwise)
{
    Dxf d;
    block(d.blocks, "M", 0, 0, block_of(block_arc_circle));
    Insert in;
    in.name = "M";
    in.x = 10;
    // A negative x scale reverses orientation: the same quarter traversed from start to end now
    // turns the other way, unless the importer swaps the ends or flips the normal.
    in.sx = -1;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 2u);
    const Record &a = es[0];
    ASSERT_EQ(a.type, 5);
    /* The quarter from (1,0) to (0,1) mirrored in x is the quarter from
     * (-1,0) to (0,1) about (10,0); it runs counter-clockwise about its
     * normal from start to end. */
    EXPECT_PT(a.a, 10 * MM, 0, 0);
    // Vectors from the centre to start and end. The z of their cross product is positive for a
    // left turn, and multiplying by normal.z makes it relative to the arc's own axis. Start (9,0),
    // end (10,1) and normal -Z give -1 x -1, which is positive.
    K_VECTOR u{a.b.x - a.a.x, a.b.y - a.a.y, 0}, w{a.c.x - a.a.x, a.c.y - a.a.y, 0};
    double turn = (u.x * w.y - u.y * w.x) * a.normal.z;
    EXPECT_GT(turn, 0);
    // Both repairs describe the same arc, so either order of the ends is accepted; the sign of
    // turn has already tied the order to the normal.
    bool ends = (dist(a.b, K_POINT{9 * MM, 0, 0}) < 1e-9 && dist(a.c, K_POINT{10 * MM, 1 * MM, 0}) < 1e-9) ||
                (dist(a.c, K_POINT{9 * MM, 0, 0}) < 1e-9 && dist(a.b, K_POINT{10 * MM, 1 * MM, 0}) < 1e-9);
    EXPECT_TRUE(ends);
    /* The circle: OCS (1,0) with extrusion -Z is world (-1,0); mirrored
     * and placed, (11,0). */
    ASSERT_EQ(es[1].type, 4);
    EXPECT_PT(es[1].a, 11 * MM, 0, 0);
}

TEST(Insertion, ExtrusionOfTheInsertionMirrorsIt)
{
    /* At OCS (10,0) with extrusion -Z: the block line (1,0)-(2,0) lies at
     * OCS (11,0)-(12,0), world (-11,0)-(-12,0). */
    Dxf d;
    block(d.blocks, "B", 0, 0, block_of(block_line));
    Insert in;
    in.name = "B";
    in.x = 10;
    in.ez = -1;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    EXPECT_PT(es[0].a, -11 * MM, 0, 0);
    EXPECT_PT(es[0].b, -12 * MM, 0, 0);
}

// The nested insertion stands between two entities of its own. The circle after it shows whether
// the outer transform came back.
void block_outer(std::ostringstream &o)
{
    line(o, 0, 0, 1, 0);
    Insert in;
    in.name = "INNER";
    in.x = 5;
    insert(o, in);
    circle(o, 0, 0, 2);
}

TEST(Insertion, NestedInsertionsAreFlattened)
{
    Dxf d;
    block(d.blocks, "INNER", 0, 0, block_of(block_line));
    block(d.blocks, "OUTER", 0, 0, block_of(block_outer));
    Insert in;
    in.name = "OUTER";
    in.x = 100;
    insert(d.entities, in);
    line(d.entities, 0, 0, 0, 1);
    ImportRun r = run(d.text());
    // The inner insertion opens no group: its line is the second of three members. The line after
    // the insertion is a loose element again.
    EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 6, 6, 7, 1, 8}));
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 4u);
    EXPECT_PT(es[0].b, 101 * MM, 0, 0);
    // The shifts add up: 100 of OUTER, 5 of INNER and 1 of the line make 106.
    EXPECT_PT(es[1].a, 106 * MM, 0, 0);
    EXPECT_PT(es[1].b, 107 * MM, 0, 0);
    ASSERT_EQ(es[2].type, 4);
    EXPECT_PT(es[2].a, 100 * MM, 0, 0); /* the outer block's own transform is back after the nested one */
    EXPECT_PT(es[3].b, 0, 1 * MM, 0);
}

// Colour 0 means BYBLOCK. The group can follow line() because that record is still open.
void byblock_line(std::ostringstream &o)
{
    line(o, 0, 0, 1, 0);
    Dxf::put(o, 62, 0);
}

// The insertion on BLUE comes first, so the line after it goes wrong if the colour of the nested
// block is left in force.
void byblock_outer(std::ostringstream &o)
{
    Insert in;
    in.name = "INNER";
    in.layer = "BLUE";
    insert(o, in);
    byblock_line(o);
}

TEST(Insertion, ByBlockColourIsTheInsertingLayers)
{
    /* OUTER is inserted on RED (1), INNER inside it on BLUE (5): the
     * BYBLOCK line of INNER is blue, the one of OUTER after it red again. */
    Dxf d;
    block(d.blocks, "INNER", 0, 0, block_of(byblock_line));
    block(d.blocks, "OUTER", 0, 0, block_of(byblock_outer));
    Insert in;
    in.name = "OUTER";
    in.layer = "RED";
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 2u);
    // Delivered colours count from 0, one below the drawing's: BLUE 5 arrives as 4 and RED 1 as 0.
    EXPECT_EQ(es[0].attr.colour, 4);
    EXPECT_EQ(es[1].attr.colour, 0);
}

// The same half circle twice: alone, where it becomes an arc, and with a straight edge to (10,5),
// where it must be broken into points.
void block_bulge(std::ostringstream &o)
{
    polyline(o, 0, {{0, 0, 1, 0, {}}, {10, 0, 0, 0, {}}});
    polyline(o, 0, {{0, 0, 1, 0, {}}, {10, 0, 0, 0, {}}, {10, 5, 0, 0, {}}});
}

TEST(Insertion, BulgesFollowANonUniformScale)
{
    /* Scaled (2, 1): the half circle about (5,0) of radius 5 becomes half
     * the ellipse about (10,0) with radii 10 and 5; the two-vertex arc is
     * delivered as the arc the insertion's X axis measures. */
    Dxf d;
    block(d.blocks, "S", 0, 0, block_of(block_bulge));
    Insert in;
    in.name = "S";
    in.sx = 2;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].type, 5);
    ASSERT_EQ(es[1].type, 20);
    ASSERT_GT(es[1].points.size(), 10u);
    // The last point comes from the straight edge to (10,5) and is not on the ellipse, so the loop
    // leaves it out.
    for (size_t i = 0; i + 1 < es[1].points.size(); i++) {
        const K_POINT &p = es[1].points[i];
        // Measures x and y in units of the two half axes, so a point on the ellipse gives u² + v²
        // = 1. The vertex (10,0), scaled to (20,0), gives u = 1 and v = 0.
        double u = (p.x - 10 * MM) / (10 * MM), v = p.y / (5 * MM);
        EXPECT_NEAR(u * u + v * v, 1, 1e-9) << i;
    }
}

// A block that inserts itself, one unit further on each time. Expanding it without a limit would
// not come to an end.
void block_self(std::ostringstream &o)
{
    line(o, 0, 0, 1, 0);
    Insert in;
    in.name = "SELF";
    in.x = 1;
    insert(o, in);
}

TEST(Insertion, CyclicBlockEnds)
{
    Dxf d;
    block(d.blocks, "SELF", 0, 0, block_of(block_self));
    Insert in;
    in.name = "SELF";
    insert(d.entities, in);
    ImportRun r = run(d.text());
    ASSERT_EQ(r.start, 0);
    ASSERT_FALSE(r.records.empty());
    EXPECT_EQ(r.records.back().code, 8);
    // The exact depth is left open. What counts is that the expansion is bounded and the import
    // still ends with code 8.
    EXPECT_LE(elements(r).size(), 40u);
}

TEST(Insertion, ArrayCopiesOnTheirGrid)
{
    Dxf d;
    block(d.blocks, "A", 0, 0, block_of(block_line));
    Insert in;
    in.name = "A";
    in.x = 100;
    // The turn applies to the grid as well as to the block: a column step of (10,0) becomes
    // (0,10), a row step of (0,20) becomes (-20,0).
    in.rotation = 90;
    in.cols = 2;
    in.rows = 3;
    in.col_spacing = 10;
    in.row_spacing = 20;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 6u);
    /* Copy (i, j) at insertion + rotation (10 i, 20 j): the block line from
     * (1,0) rotated to (0,1). */
    int k = 0;
    // The order of delivery is part of the check: columns run fastest within a row. Copy (1,2) is
    // the last and starts at (60,11).
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 2; i++, k++) {
            SCOPED_TRACE(k);
            EXPECT_PT(es[k].a, (100 - 20.0 * j) * MM, (10.0 * i + 1) * MM, 0);
        }
}

/* What a large import delivers, counted without keeping every record. */
struct Tally {
    short start = -1;
    std::vector<short> codes; /* every code but the members */
    // Counted as long because the array tests reach six digits and more.
    long members = 0;
    // Meaningful only when members is above 0; a caller has to check that first.
    K_POINT first{}, last{};  /* points of the first and the last member */
    std::string report;
};

/* Counts the members and keeps every other code. */
struct Counter : KDRV_RECORDER {
    Tally *t;
    explicit Counter(Tally *tally) : t(tally) {}
    // Reads the element as a point without asking its type, so blocks given to tally may deliver
    // only points as members.
    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &, K_ELEMENT &e) override
    {
        if (d.code == 6) {
            if (t->members++ == 0) t->first = e.point;
            t->last = e.point;
        } else {
            t->codes.push_back(d.code);
        }
        return true;
    }
};

// The same set-up as run, but with a Counter in place of a Keeper. dir_out hands back the folder,
// which here also receives the symbol files, for tests that look into it.
Tally tally(const std::string &drawing, const Options &o = Options(), std::string *dir_out = nullptr)
{
    Tally t;
    std::string dir = new_dir("tally");
    if (dir_out) *dir_out = dir;
    write_config(dir, o);
    std::ofstream(dir + "/in.dxf", std::ios::binary) << drawing;
    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    widen(start->host_dir, dir, 255);
    widen(start->message_dir, std::string(KELM_SOURCE_DIR) + "/import/dxf", 255);
    widen(start->symbol_dir, dir, 255);
    kchar wpath[256];
    widen(wpath, dir + "/in.dxf", 256);
    start->file_path = wpath;
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    widen(info->report_path, dir + "/report.txt", 256);
    Counter count(&t);
    KDRV_OPTIONS walk = kdrv_default_options();
    walk.max_layers = 0;
    walk.palette_and_views = false;
    // Above the limit in run, since the drawings here ask for 120000 members and for an array of a
    // million copies.
    walk.max_element_calls = 5000000;
    t.start = kdrv_run(kLinked, start, info, walk, &count).start;
    t.report = slurp(dir + "/report.txt");
    t.report.erase(std::remove(t.report.begin(), t.report.end(), '\r'), t.report.end());
    delete start;
    delete info;
    return t;
}

/* Every copy of an array insertion arrives up to a million of them;
 * beyond, the first million do and the report names the insertion and
 * the copies left out. */
TEST(Insertion, LargeArraysKeepEveryCopyUpToTheBound)
{
    // 1001 x 1000 is 1001000 copies, 1000 more than the bound, hence "GRID (1000)" in the report.
    // That case uses an ATTDEF, which delivers no member, so the copies are gone through without a
    // million records.
    struct Case {
        const char *what;
        int cols, rows;
        const char *body; /* POINT: one member per copy; ATTDEF: none */
        long members;
        const char *note;
    } cases[] = {
        {"120,000 copies, all delivered", 400, 300, "POINT", 120000, nullptr},
        {"1,001,000 copies: 1,000 left out and named", 1001, 1000, "ATTDEF", 0, "GRID (1000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream body;
        Dxf::put(body, 0, c.body);
        Dxf::put(body, 8, "0");
        Dxf::point(body, 10, 1, 0);
        if (std::string(c.body) == "ATTDEF") {
            Dxf::put(body, 40, 1.0);
            Dxf::put(body, 1, "v");
            Dxf::put(body, 2, "TAG");
        }
        Dxf d;
        block(d.blocks, "GRID", 0, 0, body.str());
        Insert in;
        in.name = "GRID";
        in.cols = c.cols;
        in.rows = c.rows;
        in.col_spacing = 10;
        in.row_spacing = 20;
        insert(d.entities, in);
        Tally t = tally(d.text());
        ASSERT_EQ(t.start, 0);
        // Members are counted apart, so only the group's begin and end and the end of the import
        // are left here.
        EXPECT_EQ(t.codes, (std::vector<short>{5, 7, 8}));
        EXPECT_EQ(t.members, c.members);
        if (c.members > 0) {
            EXPECT_PT(t.first, 1 * MM, 0, 0);
            // The last copy sits in the far corner of the grid: for 400 by 300 at x = 1 + 10 x 399
            // = 3991 and y = 20 x 299 = 5980.
            EXPECT_PT(t.last, (1 + 10.0 * (c.cols - 1)) * MM, 20.0 * (c.rows - 1) * MM, 0);
        }
        bool noted = t.report.find("more copies than are imported") != std::string::npos;
        // Works both ways: the note must appear when copies were left out, and must not when each
        // was delivered.
        EXPECT_EQ(noted, c.note != nullptr) << t.report;
        if (c.note) {
            EXPECT_NE(t.report.find(c.note), std::string::npos) << t.report;
        }
    }
}

TEST(Insertion, WithoutGroupsMembersArePlainElements)
{
    Dxf d;
    block(d.blocks, "B", 0, 0, block_of(block_line));
    Insert in;
    in.name = "B";
    insert(d.entities, in);
    Options o;
    o.creat_group = 0;
    ImportRun r = run(d.text(), o);
    // With groups off, 10 stands where the group's begin and end would be, and the member arrives
    // as a loose element with code 1.
    EXPECT_EQ(codes(r), (std::vector<short>{10, 1, 10, 8}));
}

void block_text(std::ostringstream &o)
{
    Dxf::put(o, 0, "TEXT");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, 1, 0);
    Dxf::put(o, 40, 2.0);
    Dxf::put(o, 1, "T");
}

TEST(Insertion, TextTurnsWithTheInsertion)
{
    Dxf d;
    block(d.blocks, "T", 0, 0, block_of(block_text));
    Insert in;
    in.name = "T";
    in.rotation = 90;
    insert(d.entities, in);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    ASSERT_EQ(es[0].type, 14);
    EXPECT_PT(es[0].a, 0, 1 * MM, 0);
    // The unturned text runs along +X, so after 90 degrees its direction must be +Y.
    EXPECT_NEAR(es[0].normal.x, 0, 1e-12); /* the direction */
    EXPECT_NEAR(es[0].normal.y, 1, 1e-12);
}

/* A circle or arc of radius 1 in a block inserted with scale (2, 3, 1) and
 * rotated by 90 degrees: the block's X axis becomes a vector of length 2,
 * so the radius is 2 (and the arc's ends lie 2 from its centre); mapping
 * the radius along an already mapped axis gave 3. */
TEST(Insertion, RadiusUnderRotationAndUnequalScaleIsMappedOnce)
{
    struct Case {
        const char *what;
        const char *entity;
        double ez; /* extrusion z of the entity: -1 mirrors its X axis */
    } cases[] = {{"circle", "CIRCLE", 1}, {"arc", "ARC", 1}, {"arc with extrusion (0,0,-1)", "ARC", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream body;
        Dxf::put(body, 0, c.entity);
        Dxf::put(body, 8, "0");
        Dxf::point(body, 10, 0, 0);
        Dxf::put(body, 40, 1.0);
        if (std::string(c.entity) == "ARC") {
            Dxf::put(body, 50, 0.0);
            Dxf::put(body, 51, 90.0);
        }
        if (c.ez != 1) Dxf::point(body, 210, 0, 0, c.ez);
        Dxf d;
        block(d.blocks, "R", 0, 0, body.str());
        Insert in;
        in.name = "R";
        in.sx = 2;
        in.sy = 3;
        in.rotation = 90;
        insert(d.entities, in);
        ImportRun r = run(d.text());
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), 1u);
        EXPECT_NEAR(es[0].radius, 2 * MM, 1e-12);
        if (es[0].type == 5) {
            /* The start (1,0) of the block lands at (0,2): its distance
             * from the centre is the radius. */
            EXPECT_NEAR(dist(es[0].a, es[0].b), 2 * MM, 1e-12);
            // With extrusion -Z the start (1,0) is (-1,0) in the block, scaled (-2,0) and turned
            // (0,-2). The radius stays 2 in both cases.
            EXPECT_PT(es[0].b, 0, (c.ez == 1 ? 2 : -2) * MM, 0);
        }
    }
}

/* The width of an attribute comes from its width factor as a text's does
 * (height x factor), else height / TEXT_WIDTH_RATIO (1.0 in the shipped
 * configuration). */
TEST(Text, AttributeWidthFollowsItsWidthFactor)
{
    struct Case {
        const char *entity;
        double factor; /* 0: none given */
        double width;  /* millimetres */
    } cases[] = {{"ATTRIB", 1.766, 10 * 1.766}, {"ATTRIB", 0, 10}, {"TEXT", 1.766, 10 * 1.766}, {"TEXT", 0, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + std::to_string(c.factor));
        Dxf d;
        bool attrib = std::string(c.entity) == "ATTRIB";
        if (attrib) {
            /* An attribute follows its insertion (of an empty block). */
            block(d.blocks, "E", 0, 0, "");
            Insert in;
            in.name = "E";
            insert(d.entities, in);
            // Still part of the open INSERT record: group 66 announces that attributes follow, up
            // to the SEQEND written below.
            Dxf::put(d.entities, 66, 1);
        }
        Dxf::put(d.entities, 0, c.entity);
        Dxf::put(d.entities, 8, "0");
        Dxf::point(d.entities, 10, 1, 2);
        Dxf::put(d.entities, 40, 10.0);
        Dxf::put(d.entities, 1, "valoro");
        // Group 41 is the width factor here. Left out, the width comes from the ratio: height 10 /
        // 1.0 = 10, against 17.66 with the factor 1.766.
        if (c.factor != 0) Dxf::put(d.entities, 41, c.factor);
        if (attrib) {
            Dxf::put(d.entities, 2, "TAG");
            Dxf::put(d.entities, 70, 0);
            Dxf::put(d.entities, 0, "SEQEND");
            Dxf::put(d.entities, 8, "0");
        }
        ImportRun r = run(d.text());
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), 1u);
        EXPECT_NEAR(es[0].height, 10 * MM, 1e-12);
        EXPECT_NEAR(es[0].width, c.width * MM, 1e-12);
    }
}

/* A text aligned at its alignment point stays in the plane of its
 * insertion point: the elevation is kept, not set to 0. */
TEST(Text, AlignedTextKeepsItsElevation)
{
    Dxf d;
    Dxf::put(d.entities, 0, "TEXT");
    Dxf::put(d.entities, 8, "0");
    Dxf::point(d.entities, 10, 1, 2, 7);
    Dxf::point(d.entities, 11, 5, 6, 7);
    Dxf::put(d.entities, 40, 1.0);
    Dxf::put(d.entities, 1, "centred");
    // Horizontal justification 1 is centred, which makes the second point (5,6,7) the one that
    // places the text. The first point must then not show up in x and y.
    Dxf::put(d.entities, 72, 1);
    ImportRun r = run(d.text());
    std::vector<Record> es = elements(r);
    ASSERT_EQ(es.size(), 1u);
    EXPECT_PT(es[0].a, 5 * MM, 6 * MM, 7 * MM);
}

/* A line break written in caret notation ("^J") is a line feed: a text that
 * begins with one becomes " "; "^I" is a tab and "^ " a caret. */
TEST(Text, CaretNotationIsDecoded)
{
    struct Case {
        const char *raw;
        std::u16string want;
    } cases[] = {{"^Jsecond line", u" "}, {"a^Ib", u"a\tb"}, {"x^ 2", u"x^2"}, {"one^Jtwo", u"one\ntwo"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        Dxf d;
        Dxf::put(d.entities, 0, "TEXT");
        Dxf::put(d.entities, 8, "0");
        Dxf::point(d.entities, 10, 0, 0);
        Dxf::put(d.entities, 40, 1.0);
        Dxf::put(d.entities, 1, c.raw);
        ImportRun r = run(d.text());
        std::vector<Record> es = elements(r);
        ASSERT_EQ(es.size(), 1u);
        EXPECT_TRUE(es[0].text == c.want);
    }
}

/* A value that is no finite number, or one that the insertion's scale takes
 * beyond the finite numbers, leaves its entity out, and the report counts
 * it; the finite entities beside it arrive. */
TEST(Entities, NonFiniteValuesLeaveTheEntityOut)
{
    struct Case {
        const char *what;
        std::string entity;
        bool in_block; /* inserted with scale 1e300 */
    };
    // Takes the number as a string, so that it gets into the file as spelled; the lambdas for line
    // and circle do the same to write nan and inf.
    auto text = [](const char *height) {
        std::ostringstream o;
        Dxf::put(o, 0, "TEXT");
        Dxf::put(o, 8, "0");
        Dxf::point(o, 10, 0, 0);
        Dxf::put(o, 40, std::string(height));
        Dxf::put(o, 1, "t");
        return o.str();
    };
    auto raw_line = [](const char *x) {
        std::ostringstream o;
        Dxf::put(o, 0, "LINE");
        Dxf::put(o, 8, "0");
        Dxf::put(o, 10, std::string(x));
        Dxf::put(o, 20, std::string("0"));
        Dxf::point(o, 11, 1, 1);
        return o.str();
    };
    auto raw_circle = [](const char *r) {
        std::ostringstream o;
        Dxf::put(o, 0, "CIRCLE");
        Dxf::put(o, 8, "0");
        Dxf::point(o, 10, 0, 0);
        Dxf::put(o, 40, std::string(r));
        return o.str();
    };
    const Case cases[] = {
        {"line at nan", raw_line("nan"), false},
        {"circle of radius inf", raw_circle("inf"), false},
        {"text of height 1e308 scaled by 1e300", text("1e308"), true},
        {"line at 1e308 scaled by 1e300", raw_line("1e308"), true},
        {"polyline vertex at nan", "0\nPOLYLINE\n8\n0\n66\n1\n70\n0\n0\nVERTEX\n8\n0\n10\n0\n20\n0\n"
                                   "0\nVERTEX\n8\n0\n10\nnan\n20\n1\n0\nVERTEX\n8\n0\n10\n2\n20\n0\n"
                                   "0\nSEQEND\n8\n0\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dxf d;
        if (c.in_block) {
            // The finite line next to the bad entity must survive, so the scale may not be a
            // reason to drop the whole block: its end at 1 only becomes 1e300.
            std::ostringstream body;
            body << c.entity;
            line(body, 0, 0, 1, 0);
            block(d.blocks, "HUGE", 0, 0, body.str());
            Insert in;
            in.name = "HUGE";
            insert(d.entities, in);
            // Adds the scale to the INSERT that is still open. 1e308 is a valid double, but times
            // 1e300 it passes the largest one, about 1.8e308, so the value turns infinite only
            // during the import.
            d.entities << "41\n1e300\n42\n1e300\n43\n1e300\n";
        } else {
            d.entities << c.entity;
        }
        line(d.entities, 0, 0, 2, 0);
        ImportRun r = run(d.text());
        ASSERT_EQ(r.start, 0);
        for (const Record &e : elements(r)) {
            // Covers the fields of each type tested here: ends of lines, radius of circles, height
            // and width of texts.
            for (double v : {e.a.x, e.a.y, e.a.z, e.b.x, e.b.y, e.b.z, e.radius, e.height, e.width})
                EXPECT_TRUE(std::isfinite(v));
            for (const K_POINT &p : e.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
        /* The last line, outside any block, always arrives. */
        std::vector<Record> es = elements(r);
        ASSERT_FALSE(es.empty());
        EXPECT_PT(es.back().b, 2 * MM, 0, 0);
        // The count must be exactly 1, so the good entities are not counted along with the bad
        // one.
        EXPECT_NE(r.report.find("no finite numbers:  1\n"), std::string::npos) << r.report;
    }
}

/* ------------------------------------------------------------ dimensions */

struct Dim {
    // Group 70, the dimension type: 0 is linear, 1 aligned, 3 a diameter and 4 a radius.
    int type;
    double a[2], b[2], c[2], d[2];
    double rotation;
};

// a, b and c go to groups 13, 14 and 15 and d to group 10. Linear and aligned dimensions measure
// from a to b, radius and diameter between d and c. The block named in group 2 holds the drawn
// picture.
void dimension(std::ostringstream &o, const std::string &block_name, const Dim &m)
{
    Dxf::put(o, 0, "DIMENSION");
    Dxf::put(o, 8, "0");
    Dxf::put(o, 2, block_name);
    Dxf::point(o, 10, m.d[0], m.d[1]);
    Dxf::point(o, 11, 0, 0);
    Dxf::put(o, 70, m.type);
    Dxf::point(o, 13, m.a[0], m.a[1]);
    Dxf::point(o, 14, m.b[0], m.b[1]);
    Dxf::point(o, 15, m.c[0], m.c[1]);
    if (m.rotation != 0) Dxf::put(o, 50, m.rotation);
}

// The picture of a dimension. The POINT in the middle must not be delivered, and the TEXT gives
// the position expected in the header.
void dim_block(std::ostringstream &o)
{
    line(o, 0, 0, 3, 0);
    Dxf::put(o, 0, "POINT");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, 7, 7);
    Dxf::put(o, 0, "TEXT");
    Dxf::put(o, 8, "0");
    Dxf::point(o, 10, 1.5, 1);
    Dxf::put(o, 40, 1.0);
    Dxf::put(o, 1, "3");
}

// A 3-4-5 triangle keeps the measures apart: the same two points give 3 along X, 4 along Y and 5
// directly. For the diameter, (6,8) to (0,0) gives 10 with the centre (3,4) as first point.
TEST(Dimension, HeadersByKind)
{
    struct Case {
        const char *what;
        Dim dim;
        short kind;
        double value;
        K_POINT p1;
        K_VECTOR p3;
    } cases[] = {
        {"horizontal: the projection", {0, {0, 0}, {3, 4}, {0, 0}, {0, 9}, 0}, 1, 3 * MM, {0, 0, 0}, {1, 0, 0}},
        {"rotated 90: the projection", {0, {0, 0}, {3, 4}, {0, 0}, {0, 9}, 90}, 1, 4 * MM, {0, 0, 0}, {0, 1, 0}},
        {"aligned: the distance", {1, {0, 0}, {3, 4}, {0, 0}, {0, 9}, 0}, 1, 5 * MM, {0, 0, 0}, {0.6, 0.8, 0}},
        {"radius", {4, {0, 0}, {0, 0}, {3, 4}, {0, 0}, 0}, 2, 5 * MM, {0, 0, 0}, {0, 0, 0}},
        {"diameter", {3, {0, 0}, {0, 0}, {6, 8}, {0, 0}, 0}, 3, 10 * MM, {3 * MM, 4 * MM, 0}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Dxf d;
        block(d.blocks, "*D1", 0, 0, block_of(dim_block), 1);
        dimension(d.entities, "*D1", c.dim);
        ImportRun r = run(d.text());
        /* Start, the line and the text (points are left out), end. */
        EXPECT_EQ(codes(r), (std::vector<short>{3, 6, 6, 7, 8}));
        const K_DIM_HEADER &h = r.records[0].dim;
        EXPECT_EQ(h.kind, c.kind);
        EXPECT_NEAR(h.measured_value, c.value, 1e-12);
        EXPECT_PT(h.point_1, c.p1.x, c.p1.y, c.p1.z);
        // Only this kind has a measuring direction to compare: (1,0), (0,1), or (3,4) / 5 = (0.6,
        // 0.8) for the aligned one.
        if (c.kind == 1) {
            EXPECT_PT(h.point_3.vector, c.p3.x, c.p3.y, c.p3.z);
        }
        // Comes from the TEXT inside the block, as the entity itself puts (0,0) into group 11.
        EXPECT_PT(h.text_position, 1.5 * MM, 1 * MM, 0);
        EXPECT_EQ(h.limit_1, 1e255);
        EXPECT_EQ(h.scale, 1.0);
        char style[32];
        unicode_to_ascii(style, h.style_name, sizeof style);
        EXPECT_STREQ(style, "Def.Import");
    }
}

TEST(Dimension, AllZeroPointsGiveLooseElements)
{
    Dxf d;
    block(d.blocks, "*D1", 0, 0, block_of(dim_block), 1);
    dimension(d.entities, "*D1", Dim{0, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0});
    line(d.entities, 0, 0, 5, 5);
    ImportRun r = run(d.text());
    // No value can be measured between equal points, so there is no header. The block's line and
    // text arrive loose, followed by the drawing's own line; the block's point is left out here
    // too.
    EXPECT_EQ(codes(r), (std::vector<short>{10, 1, 1, 1, 8}));
    EXPECT_NE(r.report.find("loose elements"), std::string::npos) << r.report;
}

/* ------------------------------------------------------------ symbols */

void door_body(std::ostringstream &o)
{
    // The block's base point is (5,0), so this line must be stored as (0,0) to (1,0). The
    // insertion, the dimension, the circle and the spline after it cover what else the symbol
    // writer meets.
    line(o, 5, 0, 6, 0);
    Insert in;
    in.name = "KNOB";
    in.x = 7;
    insert(o, in);
    dimension(o, "*D1", Dim{1, {5, 0}, {8, 0}, {0, 0}, {5, 3}, 0});
    circle(o, 5, 1, 0.5);
    Dxf::put(o, 0, "SPLINE");
    Dxf::put(o, 8, "0");
    Dxf::put(o, 70, 8);
    Dxf::put(o, 71, 1);
    Dxf::put(o, 72, 4);
    Dxf::put(o, 73, 2);
    Dxf::put(o, 74, 0);
    for (double k : {0.0, 0.0, 1.0, 1.0}) Dxf::put(o, 40, k);
    Dxf::point(o, 10, 0, 0);
    Dxf::point(o, 10, 1, 1);
}

void knob_body(std::ostringstream &o)
{
    line(o, 0, 0, 0, 1);
}

std::string door_drawing()
{
    Dxf d;
    block(d.blocks, "KNOB", 0, 0, block_of(knob_body));
    block(d.blocks, "*D1", 0, 0, block_of(dim_block), 1);
    block(d.blocks, "DOOR", 5, 0, block_of(door_body));
    Insert in;
    in.name = "DOOR";
    in.x = 50;
    // The turn belongs to the reference only. The elements in the file must be stored unturned, as
    // the test of the file's contents shows.
    in.rotation = 30;
    insert(d.entities, in);
    return d.text();
}

Options symbols(int overwrite)
{
    Options o;
    o.creat_symbol = 1;
    o.overwrite = overwrite;
    return o;
}

TEST(Symbol, FileHoldsTheBlockRelativeToItsBase)
{
    std::string dir = new_dir("sym");
    ImportRun r = run(door_drawing(), symbols(1), dir);
    ASSERT_EQ(r.start, 0) << r.error;
    EXPECT_EQ(codes(r), (std::vector<short>{12, 7, 8}));
    const K_SYM_HEADER &h = r.records[0].sym;
    char path[512];
    unicode_to_ascii(path, h.path, sizeof path);
    // The path is delivered with a backslash on every platform. The tests open the file through
    // their own folder name with a slash instead.
    EXPECT_EQ(std::string(path), dir + "\\DOOR.SYM");
    EXPECT_PT(h.insertion, 50 * MM, 0, 0);
    // The first row holds the turned X axis: cos 30° and sin 30°.
    EXPECT_NEAR(h.rotation.m[0][0], std::cos(PI / 6), 1e-12);
    EXPECT_NEAR(h.rotation.m[0][1], std::sin(PI / 6), 1e-12);

    SYM_HEADER sh;
    SYM_FILE s = {};
    ASSERT_EQ(sym_open((dir + "/DOOR.SYM").c_str(), &sh, &s, 0), 1);
    /* The line, the knob's line, the dimension's line and text, the circle;
     * the spline is left out. */
    ASSERT_EQ(s.element_count, 5);
    const short types[5] = {2, 2, 2, 14, 4};
    int last_id = 0;
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const SYM_LOADED &e = *s.elements[i];
        EXPECT_EQ(e.element.type, types[i]);
        // Ids must be above 0 and strictly rising, so none occurs twice.
        EXPECT_GT((int)e.attrib.id, last_id);
        last_id = e.attrib.id;
    }
    // Each start is the block coordinate minus the base (5,0): 5 gives 0, the knob's 7 gives 2 and
    // the dimension's 0 gives -5.
    EXPECT_PT(s.elements[0]->element.geometry.segm.start, 0, 0, 0);
    EXPECT_PT(s.elements[1]->element.geometry.segm.start, 2 * MM, 0, 0);
    EXPECT_PT(s.elements[2]->element.geometry.segm.start, -5 * MM, 0, 0);
    EXPECT_PT(s.elements[4]->element.geometry.circle.centre, 0, 1 * MM, 0);
    sym_close(&s);
    sym_header_free(&sh);
    /* KNOB has a file too; the anonymous dimension block none. */
    EXPECT_TRUE(exists(dir + "/KNOB.SYM"));
    EXPECT_FALSE(exists(dir + "/*D1.SYM"));
}

void make_door_files(const std::string &dir)
{
    // Recognisable contents instead of a real symbol: a file that was left alone still reads the
    // same afterwards.
    std::ofstream(dir + "/DOOR.SYM", std::ios::binary) << "old door";
    std::ofstream(dir + "/DOOR_1.SYM", std::ios::binary) << "old door 1";
}

/* A block of more elements than a symbol file holds (ids up to 65535) is
 * written into no file: its insertions are exploded and the report names
 * it, while the other blocks still become symbols. */
TEST(Symbol, BlockTooLargeForASymbolFileIsExploded)
{
    std::ostringstream big;
    // Just above 65535, so the block misses the limit by a few elements and the drawing stays
    // small.
    const int n = 65540;
    for (int i = 0; i < n; i++) {
        Dxf::put(big, 0, "POINT");
        Dxf::put(big, 8, "0");
        Dxf::point(big, 10, i, 0);
    }
    Dxf d;
    block(d.blocks, "BIG", 0, 0, big.str());
    block(d.blocks, "SMALL", 0, 0, block_of(block_line));
    Insert a, b;
    a.name = "BIG";
    b.name = "SMALL";
    insert(d.entities, a);
    insert(d.entities, b);
    std::string dir;
    Tally t = tally(d.text(), symbols(1), &dir);
    ASSERT_EQ(t.start, 0) << t.report;
    // 5 and 7 are the exploded BIG, whose members are counted separately; 12 and 7 are SMALL,
    // still a symbol.
    EXPECT_EQ(t.codes, (std::vector<short>{5, 7, 12, 7, 8}));
    EXPECT_EQ(t.members, n);
    // The points lie at x = 0, 1, 2 and so on, so the last of n is at n - 1; together with the
    // count this shows that the end was not cut off.
    EXPECT_PT(t.last, (n - 1) * MM, 0, 0);
    EXPECT_FALSE(exists(dir + "/BIG.SYM"));
    EXPECT_TRUE(exists(dir + "/SMALL.SYM"));
    EXPECT_NE(t.report.find("more elements than a symbol file holds; its insertions were exploded:  BIG"),
              std::string::npos)
        << t.report;
}

TEST(Symbol, OverwritePolicies)
{
    struct Case {
        int policy;
        const char *referenced;
        const char *door;   /* DOOR.SYM afterwards: "old door" kept, or "" written */
    } cases[] = {{0, "DOOR.SYM", "old door"}, {1, "DOOR.SYM", ""}, {2, "DOOR_2.SYM", "old door"}};
    // Both DOOR.SYM and DOOR_1.SYM exist beforehand, so policy 2 has to go on to the first free
    // number, DOOR_2.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.policy);
        std::string dir = new_dir("over");
        make_door_files(dir);
        ImportRun r = run(door_drawing(), symbols(c.policy), dir);
        ASSERT_EQ(r.start, 0) << r.error;
        ASSERT_EQ(r.records[0].code, 12);
        char path[512];
        unicode_to_ascii(path, r.records[0].sym.path, sizeof path);
        EXPECT_EQ(std::string(path), dir + "\\" + c.referenced);
        std::string door = slurp(dir + "/DOOR.SYM");
        if (*c.door) {
            EXPECT_EQ(door, c.door);
        } else {
            // A newly written file is known by its first eight bytes; the old text would not match
            // them.
            EXPECT_EQ(door.compare(0, 8, "KELM-CAD"), 0);
        }
        // Holds for each policy: a file nobody asked to replace keeps its contents.
        EXPECT_EQ(slurp(dir + "/DOOR_1.SYM"), "old door 1");
        if (c.policy == 2) {
            EXPECT_EQ(slurp(dir + "/DOOR_2.SYM").compare(0, 8, "KELM-CAD"), 0);
        }
    }
}

TEST(Symbol, ArrayInsertionIsExplodedWithEveryCopy)
{
    std::string dir = new_dir("array");
    Dxf d;
    block(d.blocks, "B", 0, 0, block_of(block_line));
    Insert in;
    in.name = "B";
    in.cols = 3;
    in.col_spacing = 10;
    insert(d.entities, in);
    ImportRun r = run(d.text(), symbols(1), dir);
    ASSERT_EQ(r.start, 0);
    // A symbol reference stands for one copy, so the three columns arrive as three members of a
    // group. The file is written all the same.
    EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 6, 6, 7, 8}));
    EXPECT_TRUE(exists(dir + "/B.SYM"));
}

// Used as the hook between start and the elements: the start has written the file, and the
// reference to it comes later.
void remove_door(const std::string &dir)
{
    std::remove((dir + "/DOOR.SYM").c_str());
}

TEST(Symbol, MissingFileStopsWithItsMessage)
{
    std::string dir = new_dir("missing");
    ImportRun r = run(door_drawing(), symbols(1), dir, remove_door);
    ASSERT_EQ(r.start, 0);
    // The error is the only delivery: no reference to the vanished file goes out first, and no
    // regular end follows.
    EXPECT_EQ(codes(r), (std::vector<short>{9}));
    EXPECT_EQ(r.error, "A symbol file of an inserted block is missing");
}

TEST(Symbol, NamesThatAreNoFileNamesAreExploded)
{
    /* Unsafe or over-long names, and a block that depends on an external
     * reference (flag 16), which gets no file of its own either. */
    const struct {
        std::string name;
        int flags;
    } exploded[] = {{"..\\UP", 0}, {"A/B", 0},    {"C:D", 0},       {"CON", 0},          {"nul", 0},
                    {"Com1", 0},   {"LPT9.X", 0}, {"DEPENDENT", 16}, {std::string(300, 'N'), 0}};
    for (const auto &b : exploded) {
        const std::string &name = b.name;
        const int flags = b.flags;
        SCOPED_TRACE(name);
        // A fresh folder for each name, so a file left by one case cannot influence the next.
        std::string dir = new_dir("names");
        Dxf d;
        block(d.blocks, name, 0, 0, block_of(block_line), flags);
        Insert in;
        in.name = name;
        insert(d.entities, in);
        ImportRun r = run(d.text(), symbols(1), dir);
        ASSERT_EQ(r.start, 0);
        // The block is imported as a group of its elements, so an unusable name costs the symbol
        // but not the geometry.
        EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 7, 8}));
    }
    /* Names that only start like a device name are file names. */
    for (const char *name : {"CONSOLE", "COM0", "LPT10", "NULL.X"}) {
        SCOPED_TRACE(name);
        std::string dir = new_dir("names");
        Dxf d;
        block(d.blocks, name, 0, 0, block_of(block_line));
        Insert in;
        in.name = name;
        insert(d.entities, in);
        ImportRun r = run(d.text(), symbols(1), dir);
        ASSERT_EQ(r.start, 0);
        EXPECT_EQ(codes(r), (std::vector<short>{12, 7, 8}));
    }
    /* A name that is safe but whose path, with the symbol directory, would
     * not fit the path field. */
    {
        // The name, ".SYM" and the long folder tag alone make 200 + 4 + 65 = 269 characters.
        const std::string name(200, 'P');
        std::string dir = new_dir("names" + std::string(60, 'd'));
        Dxf d;
        block(d.blocks, name, 0, 0, block_of(block_line));
        Insert in;
        in.name = name;
        insert(d.entities, in);
        ImportRun r = run(d.text(), symbols(1), dir);
        ASSERT_EQ(r.start, 0);
        EXPECT_EQ(codes(r), (std::vector<short>{5, 6, 7, 8}));
    }
}

TEST(Symbol, UnwritableDirectoryFailsTheStart)
{
    // Two levels that do not exist, named directly and not through new_dir, which would create the
    // folder.
    ImportRun r = run(door_drawing(), symbols(1), temp_dir() + "/drl_no_such_dir/deeper");
    EXPECT_EQ(r.start, 35);
    EXPECT_EQ(r.error, "The symbol files could not be written");
}

// Both imports share the symbol folder, so the second finds the files of the first and must
// replace them. It also has to start clean in the same process, with nothing of the first import
// carried over.
TEST(Symbol, SecondImportInOneLoad)
{
    std::string dir = new_dir("twice");
    ImportRun a = run(door_drawing(), symbols(1), dir);
    ImportRun b = run(door_drawing(), symbols(1), dir);
    EXPECT_EQ(a.start, 0);
    EXPECT_EQ(b.start, 0) << b.error;
    EXPECT_EQ(codes(b), (std::vector<short>{12, 7, 8}));
}

} // namespace
