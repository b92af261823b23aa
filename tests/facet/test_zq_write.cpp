/* Tests of the DXF writer toolkit's writers and message files: the exact
 * bytes of each writer (one table), reals before the format is set and
 * under a decimal-comma locale, and the error report through "ZQMSG.DAT"
 * and "ZQERR.DAT" under the directory that ZQLINK names.
 *
 * The first test must run before anything sets the real format: the
 * program holds nothing else that writes reals before it. */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "facet_temp.h"
#include "zq_dxf.h"

namespace {

/* What a writer puts on a stream, and its result. */
std::string capture(const std::function<short(FILE *)> &write, short *result = nullptr)
{
    // tmpfile opens a binary update stream, so CR LF translation can't disturb the byte
    // comparison. When it fails, the marker string is returned and *result stays untouched, which
    // makes the caller's comparison fail visibly instead of crashing.
    FILE *f = std::tmpfile();
    if (f == nullptr) return "<no tmpfile>";
    short r = write(f);
    if (result) *result = r;
    // A stream that switches from writing to reading needs a flush or a reposition in between. The
    // rewind also puts the read position back at the first byte written.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

/* A text file as text (CR LF read as LF on Windows). */
std::string read_file(const std::string &path)
{
    // A file that can't be opened yields an empty string, so callers can't tell a missing file
    // from an empty one. The report rows that expect no log text rely on this.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A null value removes the variable. On Windows an empty value passed to _putenv_s has the same
// effect, so both branches agree.
void set_env(const char *name, const char *value)
{
#if defined(_WIN32)
    _putenv_s(name, value ? value : "");
#else
    if (value) setenv(name, value, 1); else unsetenv(name);
#endif
}

// Six decimals are expected because no format has been set yet: 1.5 must come out as 1.500000. The
// real format lasts beyond a single test, so when the tests run shuffled or repeated the decimals
// may already differ, and then the test skips instead of failing.
TEST(ZqReal, ARealBeforeTheFormatIsSetStillHasItsValueLine)
{
    if (zq_get_real_decimals() != 6) GTEST_SKIP() << "the real format was set by an earlier test";
    double p[2] = {1.5, -2.25};
    EXPECT_EQ(capture([&](FILE *f) { return zq_write_point_2d(f, "L", p); }),
              "  0\nPOINT\n  8\nL\n 10\n1.500000\n 20\n-2.250000\n");
}

class ZqWrite : public testing::Test {
protected:
    // Runs before each test of this class, so a test that changes the number of decimals, as
    // RealsAreRoundedAndLarge does, can't affect the next one.
    void SetUp() override { zq_set_real_format(5); }
};

// One row of the table: the call, the result it must return and the exact stream contents. The
// std::function member takes plain writers such as zq_write_eof as they are, and lambdas for
// writers that need more arguments.
struct Golden {
    const char *what;
    std::function<short(FILE *)> write;
    short result;
    const char *bytes;
};

/* Records the golden rows use, built once. */
struct Fixtures {
    // The linetype rows take their records from this area's ltype list. Nothing here adds DASHDOT
    // or CONTINUOUS, so zq_create_data_area has to supply them.
    ZQ_DATA_AREA *area = zq_create_data_area();
    ZQ_LAYER_TBL *lay1 = zq_create_layer_tbl();
    ZQ_ENTITY *point = zq_create_entity();
    ZQ_ENTITY *face = zq_create_entity();
    ZQ_ENTITY *text = zq_create_entity();
    ZQ_ENTITY *poly = zq_create_entity();
    ZQ_STYLE_TBL *unnamed_style = zq_create_style_tbl();
    ZQ_UCS_TBL *ucs = zq_create_ucs_tbl();
    // This record, ucs, dimstyle and block stay exactly as created. Their rows expect no output
    // and result 0, so they also check that a fresh record has no usable name.
    ZQ_APPID *appid = zq_create_appid();
    ZQ_DIMSTYLE_TBL *dimstyle = zq_create_dimstyle_tbl();
    ZQ_BLOCK_ENT *block = zq_create_block_ent();
    ZQ_BLOCK_ENT *named_block = zq_create_block_ent();

    Fixtures()
    {
        zq_set_layer_tbl("LAY1", 0, 1, "CONTINUOUS", lay1);
        // The type tag is set by hand and must agree with the record hung on data. Writers check
        // it: zq_write_point given the 3dface entity returns 1 and writes nothing. Layer,
        // linetype, colour and extrusion keep their creation defaults here, which the row shows as
        // 0, BYLAYER, 256 and (0, 0, 1).
        point->type = ZQ_ENT_POINT;
        ZQ_POINT_ENT *p = (ZQ_POINT_ENT *)zq_create_type_record(ZQ_ENT_POINT);
        zq_set_point(1, 2, 3, p->location);
        point->data = p;

        face->type = ZQ_ENT_3DFACE;
        ZQ_3DFACE *f = zq_create_3dface();
        const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0.5};
        // Corner c is passed twice, which gives a triangle: groups 12/22/32 and 13/23/33 both hold
        // 1, 1, 0.5. The 5 reappears as group 70.
        zq_set_3dface(a, b, c, c, 5, f);
        face->data = f;
        face->colour = 1;
        zq_set_string(&face->layer, "LAY2");
        zq_set_string(&face->linetype, "CONTINUOUS");

        text->type = ZQ_ENT_TEXT;
        ZQ_TEXT_ENT *t = (ZQ_TEXT_ENT *)zq_create_type_record(ZQ_ENT_TEXT);
        t->height = 2.5;
        t->width = 1.0;
        t->hjust = 1;
        zq_set_string(&t->text, "Hi");
        text->data = t;
        // Colour 0, together with the null linetype below, makes the writer leave out groups 62
        // and 6. Compare the point row, where both appear.
        text->colour = 0;
        text->paper_space = 1;
        zq_set_string(&text->linetype, nullptr);

        poly->type = ZQ_ENT_POLYLINE;
        ZQ_POLYLINE_ENT *pl = (ZQ_POLYLINE_ENT *)zq_create_type_record(ZQ_ENT_POLYLINE);
        // Each value shows up in its own group of the expected bytes: vertices_follow as 66 with
        // 1, flags as 70 with 8. The vertex flags of 32 set below come out in the vertex's own
        // group 70.
        pl->vertices_follow = 1;
        pl->flags = 8;
        pl->vertices = ll_create_list();
        ZQ_ENTITY *v = zq_create_entity();
        v->type = ZQ_ENT_VERTEX;
        ZQ_VERTEX_ENT *vd = (ZQ_VERTEX_ENT *)zq_create_type_record(ZQ_ENT_VERTEX);
        zq_set_point(4, 5, 6, vd->location);
        vd->flags = 32;
        v->data = vd;
        v->colour = 0;
        zq_set_string(&v->linetype, nullptr);
        // The entity type is given a second time as the type of the list item. From here on the
        // vertex is reached through the polyline's list, and the destructor doesn't free it
        // separately.
        ll_add_list_item(pl->vertices, LL_LAST, v, ZQ_ENT_VERTEX);
        poly->data = pl;
        zq_set_string(&poly->linetype, nullptr);
        poly->colour = 0;

        // The name is cleared explicitly, so the row tests the null-name case whatever name a new
        // style starts with.
        zq_set_string(&unnamed_style->name, nullptr);
        zq_set_string(&named_block->name, "BLK");
        named_block->entities = ll_create_list();
        ZQ_ENTITY *line = zq_create_entity();
        line->type = ZQ_ENT_LINE;
        ZQ_LINE_ENT *ld = (ZQ_LINE_ENT *)zq_create_type_record(ZQ_ENT_LINE);
        zq_set_point(1, 1, 0, ld->end);
        line->data = ld;
        line->colour = 0;
        zq_set_string(&line->linetype, nullptr);
        // With the z component cleared the extrusion is (0, 0, 0), and the expected LINE has no
        // 210/220/230 groups. The point and text rows keep (0, 0, 1) and do write them.
        line->extrusion[2] = 0;
        ll_add_list_item(named_block->entities, LL_LAST, line, ZQ_ENT_LINE);
    }
    // Frees the top-level records only. The vertex and the line hang in lists of poly and
    // named_block, and the type records on data, so freeing those here as well would risk a double
    // free.
    ~Fixtures()
    {
        zq_free_data_area(area);
        zq_free_table_entry(ZQ_TBL_LAYER, lay1);
        for (ZQ_ENTITY *e : {point, face, text, poly}) zq_free_entity(e);
        zq_free_table_entry(ZQ_TBL_STYLE, unnamed_style);
        zq_free_table_entry(ZQ_TBL_UCS, ucs);
        zq_free_table_entry(ZQ_TBL_APPID, appid);
        zq_free_table_entry(ZQ_TBL_DIMSTYLE, dimstyle);
        zq_free_block_ent(block);
        zq_free_block_ent(named_block);
    }
    // Returns a pointer into area, valid only while the Fixtures object lives. An unknown name
    // gives null, which would go straight to the writer under test.
    const ZQ_LTYPE_TBL *ltype(const char *name) const
    {
        for (const LL_ITEM *it = area->ltype->first; it; it = it->next)
            if (std::strcmp(((const ZQ_LTYPE_TBL *)it->data)->name, name) == 0)
                return (const ZQ_LTYPE_TBL *)it->data;
        return nullptr;
    }
};

TEST_F(ZqWrite, GoldenBytes)
{
    // Declared before the rows because their lambdas capture it by reference. It is therefore
    // destroyed after them.
    Fixtures fx;
    // Four doubles serve as two packed 2D points: polyline_2d with count 2 reads (1, 2) and (3.5,
    // -4), while point_2d uses just the first pair.
    const double p2[4] = {1, 2, 3.5, -4};
    const double p3[3] = {1, 2, 3};
    // An empty stream has several meanings, told apart by the result: 0 for an unnamed record that
    // is skipped, 1 for a null entity or one of the wrong type, 2 for a polyline without points.
    // In the DASHDOT row group 73 counts the four dash elements and group 40 is the sum of their
    // absolute lengths: 0.5 + 0.25 + 0 + 0.25 = 1.
    const Golden rows[] = {
        {"group", [](FILE *f) { return zq_write_group(f, 9, "$LUNITS"); }, 0, "  9\n$LUNITS\n"},
        {"group 999", [](FILE *f) { return zq_write_group(f, 999, "x"); }, 0, "999\nx\n"},
        {"section header", zq_write_section_header, 0, "  0\nSECTION\n  2\nHEADER\n"},
        {"section tables", zq_write_section_tables, 0, "  0\nSECTION\n  2\nTABLES\n"},
        {"section blocks", zq_write_section_blocks, 0, "  0\nSECTION\n  2\nBLOCKS\n"},
        {"section entities", zq_write_section_entities, 0, "  0\nSECTION\n  2\nENTITIES\n"},
        {"endtab", zq_write_endtab, 0, "  0\nENDTAB\n"},
        {"endsec", zq_write_endsec, 0, "  0\nENDSEC\n"},
        {"eof", zq_write_eof, 0, "  0\nEOF\n"},
        {"block start", zq_write_block_start, 0, "  0\nBLOCK\n"},
        {"endblk", zq_write_endblk, 0, "  0\nENDBLK\n"},
        {"table LAYER", [](FILE *f) { return zq_write_table_start(f, 5); }, 0, "  0\nTABLE\n  2\nLAYER\n"},
        {"table 9", [](FILE *f) { return zq_write_table_start(f, 9); }, 0, "  0\nTABLE\n  2\nDWGMGR\n"},
        {"table unknown", [](FILE *f) { return zq_write_table_start(f, 42); }, 0, "  0\nTABLE\n  2\n"},
        {"layer LAY1", [&](FILE *f) { return zq_write_layer_tbl(f, fx.lay1); }, 0,
         "0\nLAYER\n70\n  0\n2\nLAY1\n62\n  1\n6\nCONTINUOUS\n"},
        {"ltype DASHDOT", [&](FILE *f) { return zq_write_ltype_tbl(f, fx.ltype("DASHDOT")); }, 0,
         "0\nLTYPE\n70\n  0\n2\nDASHDOT\n3\nDashDot\n72\n 65\n73\n  4\n40\n1.00000\n"
         "49\n0.50000\n49\n-0.25000\n49\n0.00000\n49\n-0.25000\n"},
        {"ltype CONTINUOUS", [&](FILE *f) { return zq_write_ltype_tbl(f, fx.ltype("CONTINUOUS")); }, 0,
         "0\nLTYPE\n70\n 64\n2\nCONTINUOUS\n3\nSolid Line\n72\n 65\n73\n  0\n40\n0.00000\n"},
        {"unnamed style", [&](FILE *f) { return zq_write_style_tbl(f, fx.unnamed_style); }, 0, ""},
        {"unnamed ucs", [&](FILE *f) { return zq_write_ucs_tbl(f, fx.ucs); }, 0, ""},
        {"unnamed appid", [&](FILE *f) { return zq_write_appid(f, fx.appid); }, 0, ""},
        {"unnamed dimstyle", [&](FILE *f) { return zq_write_dimstyle_tbl(f, fx.dimstyle); }, 0, ""},
        {"unnamed block", [&](FILE *f) { return zq_write_block_ent(f, fx.block); }, 0, ""},
        {"named block", [&](FILE *f) { return zq_write_block_ent(f, fx.named_block); }, 0,
         "0\nBLOCK\n2\nBLK\n8\n0\n70\n  0\n10\n0.00000\n20\n0.00000\n30\n0.00000\n"
         "0\nLINE\n  8\n0\n 10\n0.00000\n 20\n0.00000\n 30\n0.00000\n"
         " 11\n1.00000\n 21\n1.00000\n 31\n0.00000\n0\nENDBLK\n"},
        {"point, default extrusion", [&](FILE *f) { return zq_write_point(f, fx.point); }, 0,
         "0\nPOINT\n  8\n0\n  6\nBYLAYER\n 62\n 256\n210\n0.00000\n220\n0.00000\n230\n1.00000\n"
         " 10\n1.00000\n 20\n2.00000\n 30\n3.00000\n"},
        {"3dface, never an extrusion", [&](FILE *f) { return zq_write_3dface(f, fx.face); }, 0,
         "0\n3DFACE\n  8\nLAY2\n  6\nCONTINUOUS\n 62\n   1\n"
         " 10\n0.00000\n 20\n0.00000\n 30\n0.00000\n 11\n1.00000\n 21\n0.00000\n 31\n0.00000\n"
         " 12\n1.00000\n 22\n1.00000\n 32\n0.50000\n 13\n1.00000\n 23\n1.00000\n 33\n0.50000\n"
         " 70\n  5\n"},
        {"text with paper space", [&](FILE *f) { return zq_write_text(f, fx.text); }, 0,
         "0\nTEXT\n  8\n0\n 67\n 1\n210\n0.00000\n220\n0.00000\n230\n1.00000\n"
         " 10\n0.00000\n 20\n0.00000\n 30\n0.00000\n 40\n2.50000\n  1\nHi\n  7\nSTANDARD\n"
         " 72\n1\n 11\n0.00000\n 21\n0.00000\n 31\n0.00000\n"},
        {"polyline with a vertex", [&](FILE *f) { return zq_write_polyline(f, fx.poly); }, 0,
         "0\nPOLYLINE\n  8\n0\n210\n0.00000\n220\n0.00000\n230\n1.00000\n"
         " 66\n 1\n 70\n  8\n 40\n0.00000\n 41\n0.00000\n"
         "0\nVERTEX\n  8\n0\n 10\n4.00000\n 20\n5.00000\n 30\n6.00000\n 70\n 32\n"
         " 40\n0.00000\n 41\n0.00000\n  0\nSEQEND\n"},
        {"point writer, 3dface entity", [&](FILE *f) { return zq_write_point(f, fx.face); }, 1, ""},
        {"no entity", [](FILE *f) { return zq_write_3dface(f, nullptr); }, 1, ""},
        {"point_2d", [&](FILE *f) { return zq_write_point_2d(f, "L", p2); }, 0,
         "  0\nPOINT\n  8\nL\n 10\n1.00000\n 20\n2.00000\n"},
        {"line_3d", [&](FILE *f) { return zq_write_line_3d(f, "L", p3, p3); }, 0,
         "  0\nLINE\n  8\nL\n 10\n1.00000\n 20\n2.00000\n 30\n3.00000\n"
         " 11\n1.00000\n 21\n2.00000\n 31\n3.00000\n"},
        {"arc_2d", [&](FILE *f) { return zq_write_arc_2d(f, "A", p2, 2, 0, 90); }, 0,
         "  0\nARC\n  8\nA\n 10\n1.00000\n 20\n2.00000\n 40\n2.00000\n 50\n0.00000\n 51\n90.00000\n"},
        {"polyline_2d", [&](FILE *f) { return zq_write_polyline_2d(f, "P", p2, 2); }, 0,
         "  0\nPOLYLINE\n  8\nP\n 70\n  1\n 66\n  1\n 40\n  0\n 41\n  0\n"
         "  0\nVERTEX\n  8\nP\n 10\n1.00000\n 20\n2.00000\n"
         "  0\nVERTEX\n  8\nP\n 10\n3.50000\n 20\n-4.00000\n  0\nSEQEND\n"},
        {"polyline_2d, no points", [&](FILE *f) { return zq_write_polyline_2d(f, "P", p2, 0); }, 2, ""},
        {"polyline_3d flag", [&](FILE *f) { return zq_write_polyline_3d(f, "P", p3, 1); }, 0,
         "  0\nPOLYLINE\n  8\nP\n 70\n  8\n 66\n  1\n 40\n  0\n 41\n  0\n"
         "  0\nVERTEX\n  8\nP\n 10\n1.00000\n 20\n2.00000\n 30\n3.00000\n  0\nSEQEND\n"},
    };
    for (const Golden &g : rows) {
        // No row expects -99, so if capture fails before calling the writer, the result check
        // fails too.
        short r = -99;
        EXPECT_EQ(capture(g.write, &r), g.bytes) << g.what;
        EXPECT_EQ(r, g.result) << g.what;
    }
}

// Apart from the stream, the arguments are the same kind that succeed in the golden table, so the
// null stream is what must cause the 1. The list is kept by hand: a new writer is not covered
// until it is added.
TEST_F(ZqWrite, EveryWriterWithoutStreamReturnsOne)
{
    Fixtures fx;
    const double p[3] = {0, 0, 0};
    const std::function<short()> calls[] = {
        [] { return zq_write_section_header(nullptr); },
        [] { return zq_write_table_start(nullptr, 5); },
        [] { return zq_write_group(nullptr, 9, "x"); },
        [] { return zq_write_eof(nullptr); },
        [&] { return zq_write_layer_tbl(nullptr, fx.lay1); },
        [&] { return zq_write_block_ent(nullptr, fx.named_block); },
        [&] { return zq_write_3dface(nullptr, fx.face); },
        [&] { return zq_write_entity(nullptr, fx.point); },
        [&] { return zq_write_point_3d(nullptr, "L", p); },
        [&] { return zq_write_polyline_3d(nullptr, "L", p, 1); },
    };
    // The rows carry no names, so a failure prints the index into calls.
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; i++) EXPECT_EQ(calls[i](), 1) << i;
}

TEST_F(ZqWrite, RealsAreRoundedAndLarge)
{
    // The rows cover rounding up (2/3 gives 0.66667), a negative value that rounds to zero but
    // keeps its sign, a 19-character number (16 digits, the point, 2 decimals), no decimal point
    // at 0 decimals, and a request for 60 decimals that yields 40: the 5 and 39 zeros.
    struct { double v; short decimals; std::string text; } rows[] = {
        {2.0 / 3.0, 5, "0.66667\n"}, {-0.000004, 5, "-0.00000\n"}, {1e15, 2, "1000000000000000.00\n"},
        {123.456, 0, "123\n"},       {0.5, 60, "0.5" + std::string(39, '0') + "\n"}, /* capped at 40 */
    };
    for (auto &r : rows) {
        zq_set_real_format(r.decimals);
        double p[2] = {r.v, 0};
        std::string s = capture([&](FILE *f) { return zq_write_point_2d(f, "L", p); });
        size_t at = s.find(" 10\n");
        ASSERT_NE(at, std::string::npos);
        std::string value = s.substr(at + 4, s.find(" 20\n") - at - 4);
        EXPECT_EQ(value, r.text) << r.v << " with " << r.decimals;
    }
}

TEST_F(ZqWrite, DecimalPointWhateverTheLocale)
{
    // Locale names differ between platforms, so several spellings are tried in turn.
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "German_Germany.1252", "German"};
    const char *chosen = nullptr;
    for (const char *n : names) {
        if (std::setlocale(LC_NUMERIC, n) == nullptr) continue;
        char probe[16];
        // A name that setlocale accepts doesn't prove that the comma is in effect. Formatting 1.5
        // and looking for "1,5" does.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::strcmp(probe, "1,5") == 0) {
            chosen = n;
            break;
        }
    }
    if (chosen == nullptr) {
        // A candidate may have been set and then failed the probe, so the locale has to be reset
        // on this path too.
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    }
    double p[2] = {1.5, -0.25};
    std::string s = capture([&](FILE *f) { return zq_write_point_2d(f, "L", p); });
    // The locale belongs to the whole process. It is reset once the output is captured and before
    // the check, so later tests run under "C" whatever the outcome.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "  0\nPOINT\n  8\nL\n 10\n1.50000\n 20\n-0.25000\n") << "locale " << chosen;
}

/* ZQLINK names a directory whose MSG folder holds the message file and
 * receives the log. */
class ZqReport : public testing::Test {
protected:
    std::filesystem::path dir, msg_dir;
    void SetUp() override
    {
        dir = std::filesystem::path(facet_temp("zqlink"));
        // Clears what an interrupted run may have left, since an old log would be appended to. A
        // directory that doesn't exist is no error here.
        std::filesystem::remove_all(dir);
        msg_dir = dir / "MSG";
        std::filesystem::create_directories(msg_dir);
        set_env("ZQLINK", dir.string().c_str());
    }
    void TearDown() override
    {
        // The variable outlives the test unless removed, and would then name a directory that is
        // deleted on the next line.
        set_env("ZQLINK", nullptr);
        std::filesystem::remove_all(dir);
    }
    void messages(const std::string &text)
    {
        // Binary mode keeps the CR of the "tabs and CR" row as written on each platform. The
        // temporary stream closes at the end of the statement, so the text is on disk before
        // zq_report_error looks for it.
        std::ofstream(msg_dir / "ZQMSG.DAT", std::ios::binary) << text;
    }
    std::string log() { return read_file((msg_dir / "ZQERR.DAT").string()); }
};

TEST_F(ZqReport, LooksTheKeyUpAndAppendsToTheLog)
{
    // The five characters of "LONG " and 122 y's put NOFILE at offset 127, exactly where an fgets
    // with a 128-byte buffer would start its second read. A reader that took such a remainder for
    // a new line would wrongly find the key.
    const std::string longline = "LONG " + std::string(122, 'y') + "NOFILE tail\n";
    // The rows fix the lookup rules: the key must match in full and be followed by a blank or tab,
    // the run of blanks or tabs after it becomes one blank, a trailing CR is dropped, and the
    // first match ends the search. Without a match nothing is logged.
    struct Row {
        const char *what;
        std::string file;
        std::string expected;
    } rows[] = {
        {"found", "OTHER x\nNOFILE  cannot open the file\n",
         "NOFILE cannot open the file\nLocation: zq_dxf_open Error Nr: 1\n"},
        {"tabs and CR", "NOFILE\t\tbad path\r\n", "NOFILE bad path\nLocation: zq_dxf_open Error Nr: 1\n"},
        {"last line without newline", "NOFILE end", "NOFILE end\nLocation: zq_dxf_open Error Nr: 1\n"},
        {"first match wins", "NOFILE one\nNOFILE two\n", "NOFILE one\nLocation: zq_dxf_open Error Nr: 1\n"},
        {"not found", "OTHER text\n", ""},
        {"no blank or tab never matches", "NOFILE\n", ""},
        {"longer key", "NOFILEX text\n", ""},
        {"rest of a long line is no line", longline, ""},
    };
    for (const Row &r : rows) {
        // Reports are appended, so without this the text of an earlier row would show up in the
        // next. Removing a file that isn't there just returns false.
        std::filesystem::remove(msg_dir / "ZQERR.DAT");
        messages(r.file);
        zq_report_error("NOFILE", 1, "zq_dxf_open");
        EXPECT_EQ(log(), r.expected) << r.what;
    }
    /* Reports are appended. */
    std::filesystem::remove(msg_dir / "ZQERR.DAT");
    messages("K1 first\nK2 second\n");
    zq_report_error("K1", 3, "here");
    zq_report_error("K2", 4, "there");
    EXPECT_EQ(log(), "K1 first\nLocation: here Error Nr: 3\nK2 second\nLocation: there Error Nr: 4\n");
}

TEST_F(ZqReport, MissingMessageFileIsSilent)
{
    zq_report_error("NOFILE", 1, "zq_dxf_open");
    // Asks for the file itself, because log() would return an empty string for an empty log as
    // well. SetUp has created the MSG folder, so the missing message file is the reason that no
    // log appears.
    EXPECT_FALSE(std::filesystem::exists(msg_dir / "ZQERR.DAT"));
}

TEST_F(ZqReport, FailedOpenReportsNofile)
{
    messages("NOFILE cannot open\n");
    std::string bad = (dir / "no" / "such" / "dir" / "out.dxf").string();
    EXPECT_EQ(zq_dxf_open(bad.c_str(), 1), nullptr);
    // The path is usable here, so the refusal comes from the mode alone. It gives the same null
    // and the same report as the path that can't be opened.
    EXPECT_EQ(zq_dxf_open((dir / "x.dxf").string().c_str(), 6), nullptr); /* no such mode */
    EXPECT_EQ(log(), "NOFILE cannot open\nLocation: zq_dxf_open Error Nr: 1\n"
                     "NOFILE cannot open\nLocation: zq_dxf_open Error Nr: 1\n");
    // Mode 1 is also the mode of the first failing call, which shows that the directory was at
    // fault there.
    FILE *ok = zq_dxf_open((dir / "y.dxf").string().c_str(), 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(zq_dxf_close(ok), 0);
}

TEST(ZqFile, WithoutZqlinkTheCurrentDirectoryServes)
{
    set_env("ZQLINK", nullptr);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path here = std::filesystem::path(facet_temp("cwd"));
    std::filesystem::remove_all(here);
    std::filesystem::create_directories(here);
    // With ZQLINK unset both files are used in the current directory itself, without a MSG folder.
    // Hence the plain relative names below.
    std::filesystem::current_path(here);
    std::ofstream("ZQMSG.DAT") << "NOFILE here\n";
    zq_report_error("NOFILE", 7, "cwd");
    std::string got = read_file("ZQERR.DAT");
    // The log has to be read before this, as its name is relative. Going back before the removal
    // matters because Windows refuses to delete a current directory, and doing it before the check
    // leaves later tests in the right place.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(here);
    EXPECT_EQ(got, "NOFILE here\nLocation: cwd Error Nr: 7\n");
}

TEST(ZqFile, RecordHelpers)
{
    std::string path = facet_temp("records.bin");
    FILE *f = zq_fopen_buffered(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    const char data[] = "0123456789";
    // Writes the ten digits without the terminating NUL, so the file holds exactly 10 bytes and
    // the counts below work out.
    EXPECT_EQ(zq_fwrite_record(f, data, 10), 10u);
    // Besides choosing the offset, the seek is what allows reading after writing on the same
    // stream. Offset 2 makes the next three bytes "234".
    EXPECT_EQ(zq_fseek(f, 2, SEEK_SET), 0);
    // Zero-filled so that the three bytes read end in a NUL for the string comparison.
    char back[16] = {0};
    EXPECT_EQ(zq_fread_record(f, back, 3), 3u);
    EXPECT_STREQ(back, "234");
    // The position is 2 + 3 = 5, leaving bytes 5 to 9. A read of 8 can't be filled and returns 0,
    // not 5: a record counts as read in full or not at all.
    EXPECT_EQ(zq_fread_record(f, back, 8), 0u); /* only 5 left */
    EXPECT_EQ(zq_fflush(f), 0);
    EXPECT_EQ(zq_fclose(f), 0);
    std::remove(path.c_str());
    EXPECT_EQ(zq_fopen_buffered((testing::TempDir() + "no/such/x").c_str(), "rb"), nullptr);
}

} // namespace
