/* The DXF/DWG import plug-in on DWG drawings against their DXF twins,
 * through its entry points as a host drives them.
 *
 * Each DWG and its twin run the whole protocol (start, layers, elements to
 * the end); every record that arrives (elements and their attributes:
 * kind, line style, colour, layers; aggregates; dimension headers; symbol
 * references) must be the same, numbers within a relative 1e-9.  What it
 * hunts: a DWG whose entities reach the importer in another order, kind,
 * layer, colour or line style than the same drawing's DXF, texts that
 * differ, blocks that lose their insertions or dimensions their headers.
 * The sample drawings are the sample folder's (skipped when missing); one
 * small DWG of tests/data/kit keeps a check without them.
 */
#include "sample_data.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kdrive.h"
#include "kwchar.h"
#include "v_elem.h"

namespace {

namespace fs = std::filesystem;

std::string samples() { return sample_path(""); }

bool have(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    return f.good();
}

/* One record as text with its numbers apart. */
struct Rec {
    std::string text;
    std::vector<double> nums;
    void s(const std::string &t) { text += t + ' '; }
    void n(double v) { text += "# "; nums.push_back(v); }
    void p(const K_POINT &q) { n(q.x); n(q.y); n(q.z); }
    void v(const K_VECTOR &q) { n(q.x); n(q.y); n(q.z); }
};

std::string utf8(const kchar *s, size_t cap)
{
    std::string out;
    for (size_t i = 0; i < cap && s[i]; ++i) {
        unsigned c = s[i];
        if (c < 0x80) out += char(c);
        else { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); out += b; }
    }
    return out;
}

void klst_points(Rec &r, const KLST &l)
{
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        K_POINT q;
        if (KLST_get(&l, i, &q)) r.p(q);
    }
}

void klst_doubles(Rec &r, const KLST &l)
{
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        double d;
        if (KLST_get(&l, i, &d)) r.n(d);
    }
}

void element_rec(Rec &r, const K_ELEMENT &e)
{
    r.s("type " + std::to_string(e.type));
    switch (e.type) {
    case KELEM_POINT: r.p(e.point); break;
    case KELEM_SEGMENT: r.p(e.segm.start); r.p(e.segm.end); break;
    case KELEM_CIRCLE: r.p(e.circle.centre); r.n(e.circle.radius); r.v(e.circle.normal); break;
    case KELEM_ARC: r.p(e.arc.centre); r.n(e.arc.radius); r.v(e.arc.normal); r.p(e.arc.start); r.p(e.arc.end); break;
    case KELEM_TEXT: {
        const K_TEXT &t = e.text;
        r.p(t.origin); r.v(t.normal); r.v(t.direction);
        r.n(t.height); r.n(t.width); r.n(t.first_angle); r.n(t.second_angle); r.n(t.oblique_angle);
        r.s("font " + std::to_string(t.font) + " just " + std::to_string(t.h_justification) + "/" +
            std::to_string(t.v_justification));
        if (t.text) r.s("text " + utf8(t.text, 4096));
        break;
    }
    case KELEM_SPLINE:
        r.s("order " + std::to_string(e.spline.order) + " flags " + std::to_string(e.spline.flags));
        klst_doubles(r, e.spline.knots);
        klst_points(r, e.spline.cpts);
        klst_doubles(r, e.spline.weights);
        break;
    case KELEM_POLYLINE:
        r.s(e.polyline.closed ? "closed" : "open");
        if (e.polyline.points)
            for (unsigned long i = 1; i < e.polyline.points->next_free(); i++) {
                K_POINT q;
                if (e.polyline.points->get(i, &q)) r.p(q);
            }
        break;
    default: break;
    }
}

struct Import {
    short start = -1;
    std::string error;
    std::vector<Rec> recs;
};

/* The whole protocol on the drawing at path (copied into a folder of its
 * own, beside the configuration); with symbols, named blocks become symbol
 * files and their insertions symbol references. */
Import run(const std::string &path, const std::string &tag, bool symbols = false)
{
    Import r;
    fs::path dir = fs::temp_directory_path() / ("drl_twins_" + tag + "_" + std::to_string(std::rand()));
    fs::create_directories(dir);
    std::string cfg;
    {
        std::ifstream in(KELM_SOURCE_DIR "/import/dxf/DWGDXF.CFG", std::ios::binary);
        std::ostringstream o;
        o << in.rdbuf();
        cfg = o.str();
    }
    /* A width ratio other than 1 makes a text that gives no width factor
     * come out narrower than one that gives 1, so the twins' widths show
     * whether the DWG gives "none" where the DXF does. */
    {
        size_t at = cfg.find("$TEXT_WIDTH_RATIO = 1.0");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) cfg.replace(at, 23, "$TEXT_WIDTH_RATIO = 1.25");
    }
    if (symbols) {
        size_t at = cfg.find("$CREAT_SYMBOL = 0");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) cfg.replace(at, 17, "$CREAT_SYMBOL = 1");
    }
    std::ofstream(dir / "DWGDXF.CFG", std::ios::binary) << cfg;
    fs::path in = dir / fs::path(path).filename();
    fs::copy_file(path, in, fs::copy_options::overwrite_existing);

    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    ascii_to_unicode(start->host_dir, dir.string().c_str(), 255);
    ascii_to_unicode(start->message_dir, KELM_SOURCE_DIR "/import/dxf", 255);
    ascii_to_unicode(start->symbol_dir, dir.string().c_str(), 255);
    kchar wpath[256];
    ascii_to_unicode(wpath, in.string().c_str(), 256);
    start->file_path = wpath;
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    ascii_to_unicode(info->report_path, (dir / "report.txt").string().c_str(), 256);

    struct Recorder : KDRV_RECORDER {
        Import &r;
        explicit Recorder(Import &to) : r(to) {}
        void started(short result, const char *, const K_FILE_INFO &fi) override
        {
            if (result != KIMP_READY) return;
            Rec s;
            s.s("start " + utf8(fi.unit_name, 256) + " count " + std::to_string(fi.entity_count));
            s.n(fi.unit_factor);
            r.recs.push_back(s);
        }
        void layer(short, const kchar *name, short visible, short result, short) override
        {
            if (result != KIMP_LAYER) return;
            Rec l;
            l.s("layer " + utf8(name, 256) + " visible " + std::to_string(visible));
            r.recs.push_back(l);
        }
        bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &a, K_ELEMENT &e) override
        {
            short code = d.code;
            if (code == IMP_NOTHING) return true;
            Rec rec;
            rec.s("code " + std::to_string(code));
            if (code != IMP_END_GROUP && code != IMP_END_OF_FILE && code != IMP_ERROR) {
                rec.s("kind " + std::to_string(a.kind) + " style " + std::to_string(a.line_style) + " colour " +
                      std::to_string(a.colour) + " marks " + std::to_string(a.marks) + "/" + std::to_string(a.marks2));
                std::string layers = "layers";
                for (int n = 0; n < KIMP_LAYER_COUNT; n++)
                    if (kimp_layer_bit(&a, n)) layers += " " + std::to_string(n);
                rec.s(layers);
            }
            if (code == IMP_ELEMENT || code == IMP_MEMBER) element_rec(rec, e);
            if (code == IMP_DIMENSION && d.dim) {
                const K_DIM_HEADER &dim = *d.dim;
                rec.s("dim " + std::to_string(dim.kind) + " " + utf8(dim.style_name, 16));
                rec.p(dim.text_position); rec.n(dim.measured_value);
                rec.p(dim.point_1); rec.p(dim.point_2); rec.p(dim.point_4);
            }
            if (code == IMP_SYMBOL && d.sym) {
                std::string p = utf8(d.sym->path, 256);
                rec.s("symbol " + p.substr(p.find_last_of("\\/") + 1));
                rec.p(d.sym->insertion);
            }
            r.recs.push_back(rec);
            return true;
        }
        void closing(short) override
        {
            char err[512];
            unicode_to_ascii(err, entry->get_last_error(), sizeof err);
            r.error = err;
        }
    };
    KDRV_ENTRY drellin = KDRV_LINKED_ENTRY;
    KDRV_OPTIONS o = kdrv_default_options();
    o.palette_and_views = false;
    o.fresh_records = true;
    o.max_element_calls = 2000000;
    Recorder rec(r);
    KDRV_RESULT res = kdrv_run(drellin, start, info, o, &rec);
    r.start = res.start;
    if (res.start != KIMP_READY) {
        char err[512];
        unicode_to_ascii(err, kelm_in_get_last_error(), sizeof err);
        r.error = err;
    }
    delete start;
    delete info;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

bool near(double a, double b, double rel)
{
    double m = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= rel * m;
}

/* The first records where the runs differ ("" when they agree). */
std::string differ(const Import &a, const Import &b, double rel = 1e-9)
{
    std::string out;
    int shown = 0;
    size_t n = std::max(a.recs.size(), b.recs.size());
    for (size_t i = 0; i < n && shown < 5; ++i) {
        const Rec *x = i < a.recs.size() ? &a.recs[i] : nullptr;
        const Rec *y = i < b.recs.size() ? &b.recs[i] : nullptr;
        bool same = x && y && x->text == y->text && x->nums.size() == y->nums.size();
        for (size_t k = 0; same && k < x->nums.size(); ++k) same = near(x->nums[k], y->nums[k], rel);
        if (same) continue;
        auto show = [](const Rec *r) {
            if (!r) return std::string("(none)");
            std::string s = r->text + "[";
            for (size_t k = 0; k < r->nums.size() && k < 12; ++k) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.12g ", r->nums[k]);
                s += buf;
            }
            return s + "]";
        };
        out += "  record " + std::to_string(i) + "\n    dwg: " + show(x) + "\n    dxf: " + show(y) + "\n";
        ++shown;
    }
    return out;
}

/* Leaves out the splines: a DWG keeps a fit spline by its fit points
 * alone, its DXF adds control points, and the importer's spline through
 * the fit points has other knots than the one of those control points. */
void drop_splines(Import &x)
{
    std::vector<Rec> keep;
    for (Rec &rec : x.recs)
        if (rec.text.find(" type " + std::to_string(KELEM_SPLINE) + " ") == std::string::npos) keep.push_back(rec);
    x.recs = keep;
}

/* Compares the imports of a DWG and its twin; the elements that arrived. */
size_t compare(const std::string &dwg, const std::string &dxf, bool fit_splines = false, bool symbols = false)
{
    SCOPED_TRACE(dwg);
    Import a = run(dwg, "dwg", symbols), b = run(dxf, "dxf", symbols);
    if (fit_splines) {
        drop_splines(a);
        drop_splines(b);
    }
    EXPECT_EQ(a.start, 0) << a.error;
    EXPECT_EQ(b.start, 0) << b.error;
    /* a drawing's records: the start, its layers, its elements and the end */
    size_t elements = 0;
    for (const Rec &r : a.recs) elements += r.text.rfind("code 1 ", 0) == 0 || r.text.rfind("code 6 ", 0) == 0;
    EXPECT_EQ(differ(a, b), "");
    return elements;
}

/* The drawings whose DXF twin holds the same drawing to the importer, and
 * whether their splines are fit splines.  Not here: the R13 and R14
 * examples (their twins hold another drawing) and 2018_Leader (its twin
 * has a layer the DWG lacks). */
struct Twin { const char *dwg, *dxf; bool fit_splines; };
const Twin TWINS[] = {
    {"ldwg_2000_entities-2d.dwg", "ldwg_2000_entities-2d.dxf", false},
    {"ldwg_2000_entities-3d.dwg", "ldwg_2000_entities-3d.dxf", false},
    {"ldwg_2000_Leader.dwg", "ldwg_2000_Leader.dxf", false},
    {"ldwg_2000_PolyLine2D.dwg", "ldwg_2000_PolyLine2D.dxf", false},
    {"ldwg_2000_PolyLine3D.dwg", "ldwg_2000_PolyLine3D.dxf", false},
    {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf", true},
    {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf", true},
    {"ldwg_sample_2000.dwg", "ldwg_sample_2000.dxf", false},
    {"ldwg_2004_Leader.dwg", "ldwg_2004_Leader.dxf", false},
    {"ldwg_2004_Surface.dwg", "ldwg_2004_Surface.dxf", false},
    {"ldwg_example_2004.dwg", "ldwg_example_2004.dxf", true},
    {"ldwg_2007_ConstructionLine.dwg", "ldwg_2007_ConstructionLine.dxf", false},
    {"ldwg_2007_Donut.dwg", "ldwg_2007_Donut.dxf", false},
    {"ldwg_2007_Helix.dwg", "ldwg_2007_Helix.dxf", false},
    {"ldwg_2007_Leader.dwg", "ldwg_2007_Leader.dxf", false},
    {"ldwg_2007_Polygon.dwg", "ldwg_2007_Polygon.dxf", false},
    {"ldwg_2007_RAY.dwg", "ldwg_2007_RAY.dxf", false},
    {"ldwg_example_2007.dwg", "ldwg_example_2007.dxf", true},
    {"ldwg_2010_Leader.dwg", "ldwg_2010_Leader.dxf", false},
    {"ldwg_2010_gh209_1.dwg", "ldwg_2010_gh209_1.dxf", false},
    {"ldwg_example_2010.dwg", "ldwg_example_2010.dxf", true},
    {"ldwg_2013_Leader.dwg", "ldwg_2013_Leader.dxf", false},
    {"ldwg_2013_gh109_1.dwg", "ldwg_2013_gh109_1.dxf", false},
    {"ldwg_example_2013.dwg", "ldwg_example_2013.dxf", true},
    {"ldwg_example_2018.dwg", "ldwg_example_2018.dxf", true},
    {"ldwg_sample_2018.dwg", "ldwg_sample_2018.dxf", false},
};

TEST(DwgTwins, SampleDrawingsImportAsTheirTwins)
{
    if (!have(samples() + "/dwg/ldwg_2000_entities-2d.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    size_t elements = 0;
    for (const Twin &t : TWINS) {
        std::string dwg = samples() + "/dwg/" + t.dwg, dxf = samples() + "/dxf/" + t.dxf;
        if (have(dwg) && have(dxf)) elements += compare(dwg, dxf, t.fit_splines);
    }
    EXPECT_GT(elements, 50u);
}

/* The drawings of one entity in each release against the 2007 twin of
 * their name: their model space, which is all the importer takes. */
TEST(DwgTwins, SingleEntityDrawingsImportAlikeInEveryRelease)
{
    if (!have(samples() + "/dwg/ldwg_2000_Line.dwg")) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    for (const char *n : {"Arc", "circle", "Line", "Text", "Polyline", "Ellipse"}) {
        std::string dxf = samples() + "/dxf/ldwg_2007_" + n + ".dxf";
        if (!have(dxf)) continue;
        for (const char *r : {"2000", "2004", "2007", "2010", "2013", "2018"}) {
            std::string dwg = samples() + "/dwg/ldwg_" + r + "_" + n + ".dwg";
            if (!have(dwg)) continue;
            SCOPED_TRACE(dwg);
            Import a = run(dwg, "dwg"), b = run(dxf, "dxf");
            ASSERT_EQ(a.start, 0) << a.error;
            ASSERT_EQ(b.start, 0) << b.error;
            /* The layers of the releases differ: the elements are the drawing. */
            auto elements = [](Import &x) {
                std::vector<Rec> keep;
                for (Rec &rec : x.recs)
                    if (rec.text.rfind("code ", 0) == 0) keep.push_back(rec);
                x.recs = keep;
            };
            elements(a);
            elements(b);
            EXPECT_EQ(differ(a, b), "");
        }
    }
}

/* A drawing of R11 against its twin: the twin writes six decimals, so the
 * numbers agree to a relative 1e-6 only. */
TEST(DwgTwins, R11DrawingImportsAsItsTwin)
{
    std::string dwg = samples() + "/dwg/ldwg_r11_entities-2d.dwg", dxf = samples() + "/dxf/ldwg_r11_entities-2d.dxf";
    if (!have(dwg) || !have(dxf)) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    Import a = run(dwg, "dwg"), b = run(dxf, "dxf");
    ASSERT_EQ(a.start, 0) << a.error;
    ASSERT_EQ(b.start, 0) << b.error;
    EXPECT_GT(a.recs.size(), 10u);
    EXPECT_EQ(differ(a, b, 1e-6), "");
}

/* Named blocks as symbol files: the same symbol references arrive. */
TEST(DwgTwins, BlocksBecomeTheSameSymbols)
{
    size_t symbols = 0;
    auto count = [&](const std::string &dwg, const std::string &dxf) {
        compare(dwg, dxf, true, true);
        for (const Rec &r : run(dwg, "sym", true).recs) symbols += r.text.find("symbol ") != std::string::npos;
    };
    count(KELM_TEST_DATA "/kit/entities-2d_r2000.dwg", KELM_TEST_DATA "/kit/entities-2d_r2000.dxf");
    for (const char *n : {"ldwg_2010_gh209_1", "ldwg_example_2018"}) {
        std::string dwg = samples() + "/dwg/" + n + ".dwg", dxf = samples() + "/dxf/" + n + ".dxf";
        if (have(dwg) && have(dxf)) count(dwg, dxf);
    }
    EXPECT_GT(symbols, 0u);
}

TEST(DwgTwins, RepositoryDrawingImportsAsItsTwin)
{
    EXPECT_EQ(compare(KELM_TEST_DATA "/kit/entities-2d_r2000.dwg", KELM_TEST_DATA "/kit/entities-2d_r2000.dxf"), 15u);
}

} // namespace
