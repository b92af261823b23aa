/* Tests of the drawing reading kit (kit/dwgkit.h).
 *
 * What they hunt: ASCII and binary forms that read differently, values put
 * into the wrong field or unit (degrees, elevation, alignment), broken
 * cursor semantics (block lists, sequences, entity_at), text that is not
 * converted into Windows-1252, and damaged drawings that crash, loop or lose
 * data without an audit line.  Expected values come from the script that
 * wrote the fixtures (tests/data/kit/make_fixtures.py) or from closed forms.
 */
#include "dwgkit.h"
#include "kplat_text.h"
#include "sample_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records hold angles in radians, so the closed forms below are fractions of PI: 30 degrees is
// expected as PI / 6.
const double PI = 3.14159265358979323846;

// One listed record, header and data together. Tests compare whole records with memcmp, which also
// sees padding and bytes the kit leaves alone, so a Rec used that way must be zeroed before the
// kit fills it.
struct Rec {
    DWGKIT_ENTITY_HEADER h;
    DWGKIT_ENTITY_DATA d;
};

// Global because the audit callback is a plain function that gets a line and no context pointer.
// Kit::audit clears it before a run and hands out a copy.
std::vector<std::string> g_audit;

// Audit callback. The listing goes on after a return of 1, which tests that look for more than one
// line, or for the last one, depend on.
int collect(const char *line)
{
    g_audit.push_back(line);
    return 1;
}

// Gives each test a freshly started kit with both readers installed. dwgkit_init sets table, and
// the drawing number returned by a load is the index into it; numbers start above 0, as 0 means
// the load failed.
class Kit : public ::testing::Test {
public:
    DWGKIT_DRAWING *table = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0), 1);
        dwgkit_install_dwg_reader();
        dwgkit_install_dxf_reader();
    }
    // Several tests end without dwgkit_unload, so closing the kit here is the only cleanup that
    // follows them.
    void TearDown() override { dwgkit_close(); }

    short load_file(const std::string &name)
    {
        return dwgkit_load((std::string(KELM_TEST_DATA) + "/kit/" + name).c_str(), 1);
    }
    // The size is passed along with the bytes, so the text does not depend on a closing NUL.
    short load_text(const std::string &text) { return dwgkit_load_memory(text.data(), text.size()); }

    // Walks one block with a cursor and copies out what it yields, including the VERTEX, ATTRIB
    // and SEQEND records that follow a POLYLINE or INSERT. A block that cannot be opened gives an
    // empty vector, the same as an empty block, so callers check the size before they index.
    std::vector<Rec> list(short dr, uint64_t block)
    {
        std::vector<Rec> out;
        DWGKIT_CURSOR c;
        if (!dwgkit_entity_list(dr, block, &c)) return out;
        Rec r;
        /* zeroed each time: the kit writes only the bytes of the entity's type */
        for (std::memset(&r, 0, sizeof r); dwgkit_next_entity(&c, &r.h, &r.d); std::memset(&r, 0, sizeof r))
            out.push_back(r);
        return out;
    }
    // Starts from an empty g_audit, as lines of an earlier drawing would otherwise satisfy
    // has_line or spoil a check for no lines.
    std::vector<std::string> audit(short dr)
    {
        g_audit.clear();
        dwgkit_audit(dr, 1, 1, collect);
        return g_audit;
    }
    // Matches a part of a line, so tests name only the words that matter. An empty part would
    // match whatever line comes first, which is why the damage test handles "" on its own.
    static bool has_line(const std::vector<std::string> &lines, const std::string &part)
    {
        for (const std::string &l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // The pointer returned leads into l, so the vector must stay alive and unchanged while it is
    // used; do not pass a temporary. If nothing matches, the result is null and *at keeps its old
    // value, so test the pointer before using the index.
    static const Rec *first(const std::vector<Rec> &l, short type, size_t *at = nullptr)
    {
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i].h.type == type) {
                if (at) *at = i;
                return &l[i];
            }
        return nullptr;
    }
    // Finds a block by its exact name, case included, or gives 0. The position of the block walk
    // is kept by the kit for the drawing, not in a cursor, so calling this inside another
    // dwgkit_next_block loop on the same drawing would disturb that loop.
    uint64_t block_handle(short dr, const char *name)
    {
        DWGKIT_BLOCK_RECORD b;
        dwgkit_rewind_blocks(dr);
        while (dwgkit_next_block(dr, &b))
            if (!std::strcmp(b.name, name)) return b.handle;
        return 0;
    }
};

// Takes three doubles and compares them within the few units in the last place that
// EXPECT_DOUBLE_EQ allows. A failure is reported at these lines and not at the caller's, so the
// SCOPED_TRACE of the caller tells which case it was.
void expect_point(const double *p, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(p[0], x);
    EXPECT_DOUBLE_EQ(p[1], y);
    EXPECT_DOUBLE_EQ(p[2], z);
}

/* A DXF text from pairs "code", "value", ... */
std::string dxf(std::initializer_list<const char *> pairs)
{
    // Each string becomes a line, so {"0", "LINE"} gives "0\nLINE\n". Nothing checks that codes
    // and values pair up: one string left out shifts all that follow.
    std::string s;
    for (const char *p : pairs) {
        s += p;
        s += '\n';
    }
    return s;
}

// Wraps a body into a drawing with nothing but an ENTITIES section; tests put HEADER, TABLES or
// BLOCKS text in front of it. The body must be empty or end in a line feed, else the closing "0"
// is glued to its last value.
std::string entities(const std::string &body)
{
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

/* ------------------------------------------------------------ forms */

TEST_F(Kit, AsciiAndBinaryFormsGiveIdenticalRecords)
{
    const char *pairs[][2] = {{"mixed_r12.dxf", "mixed_r12_bin.dxf"}, {"mixed_r2000.dxf", "mixed_r2000_bin.dxf"}};
    for (auto &p : pairs) {
        SCOPED_TRACE(p[1]);
        short a = load_file(p[0]), b = load_file(p[1]);
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        EXPECT_EQ(table[a].binary, 0);
        EXPECT_EQ(table[b].binary, 1);
        // The handles are looked up in each drawing by itself, and the lists are then compared
        // place by place: model space, paper space and one named block.
        std::vector<uint64_t> la = {table[a].model_space, table[a].paper_space, block_handle(a, "DOOR")};
        std::vector<uint64_t> lb = {table[b].model_space, table[b].paper_space, block_handle(b, "DOOR")};
        for (size_t k = 0; k < la.size(); ++k) {
            std::vector<Rec> ra = list(a, la[k]), rb = list(b, lb[k]);
            // The loop below indexes rb with ra's size, so the sizes have to agree first.
            ASSERT_EQ(ra.size(), rb.size());
            // Two empty lists would agree without a single record being compared, for example if
            // the block were missing from both forms.
            ASSERT_FALSE(ra.empty());
            for (size_t i = 0; i < ra.size(); ++i) {
                // A comparison of bytes covers handles, references, flags and the exact bits of
                // doubles, so a number that loses its last digit in one form fails here. It works
                // because list zeroes a record before it is filled.
                EXPECT_EQ(std::memcmp(&ra[i].h, &rb[i].h, sizeof ra[i].h), 0) << "header " << i;
                EXPECT_EQ(std::memcmp(&ra[i].d, &rb[i].d, sizeof ra[i].d), 0) << "data " << i << " " << ra[i].h.name;
            }
        }
        dwgkit_unload(a);
        dwgkit_unload(b);
    }
}

/* ------------------------------------------------------------ values by role */

TEST_F(Kit, MixedDrawingValuesByRole)
{
    // The counts take a polyline with its vertices as one entity. The modern files have 12 - 9 = 3
    // more, which matches the LWPOLYLINE and the two SPLINEs checked under c.modern.
    struct Case { const char *file; const char *version; int32_t model_count; bool modern; };
    const Case cases[] = {{"mixed_r12.dxf", "AC1009", 9, false},
                          {"mixed_r2000.dxf", "AC1015", 12, true},
                          {"mixed_r2018.dxf", "AC1032", 12, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        short dr = load_file(c.file);
        ASSERT_GT(dr, 0);
        DWGKIT_HEADER hd;
        ASSERT_EQ(dwgkit_read_header(dr, &hd), 1);
        EXPECT_STREQ(hd.version, c.version);
        int16_t lunits;
        // $LUNITS is fetched by its byte offset, so this also pins the layout of DWGKIT_HEADER: a
        // field added or resized before byte 728 breaks the test. memcpy avoids reading an int16_t
        // through a pointer of another type.
        std::memcpy(&lunits, (const unsigned char *)&hd + 728, sizeof lunits);
        EXPECT_EQ(lunits, 4);
        // A Julian day that begins at midnight because of the .5: 1 January 2000, 0:00, as in the
        // JulianDays cases below.
        EXPECT_DOUBLE_EQ(hd.tdcreate, 2451544.5);

        // The list and the count differ on purpose: the list also holds the records within
        // sequences, while the count leaves them out.
        std::vector<Rec> m = list(dr, table[dr].model_space);
        EXPECT_EQ(dwgkit_entity_count(dr, table[dr].model_space), c.model_count);

        const Rec *r = first(m, DWGKIT_LINE);
        ASSERT_NE(r, nullptr);
        expect_point(r->d.line.start, 1, 2, 3);
        expect_point(r->d.line.end, 4, 5, 6);
        DWGKIT_LAYER la;
        // Layers and linetypes are referred to by handle, so the test follows the chain a caller
        // follows: entity to layer, then layer to linetype.
        ASSERT_EQ(dwgkit_layer_at(dr, r->h.layer, &la), 1);
        EXPECT_STREQ(la.name, "WALLS");
        EXPECT_EQ(la.colour, 1);
        DWGKIT_LINETYPE lt;
        ASSERT_EQ(dwgkit_linetype_at(dr, la.linetype, &lt), 1);
        EXPECT_STREQ(lt.name, "DASHED");
        // The entity's own linetype is BYLAYER, which is a linetype record reached through a
        // handle like the others. For colour the same meaning is the number 256.
        ASSERT_EQ(dwgkit_linetype_at(dr, r->h.linetype, &lt), 1);
        EXPECT_STREQ(lt.name, "BYLAYER");
        EXPECT_EQ(r->h.colour, 256);

        r = first(m, DWGKIT_CIRCLE);
        ASSERT_NE(r, nullptr);
        expect_point(r->h.extrusion, 0, 0, -1);
        expect_point(r->d.circle.centre, 1, 1, 0);
        EXPECT_DOUBLE_EQ(r->d.circle.radius, 2);

        r = first(m, DWGKIT_ARC);
        ASSERT_NE(r, nullptr);
        // An ARC shares the circle member of the data. 30 and 120 degrees are expected as PI / 6
        // and 2 * PI / 3; the tolerance leaves room for rounding in the conversion from degrees.
        EXPECT_NEAR(r->d.circle.start_angle, PI / 6, 1e-15);
        EXPECT_NEAR(r->d.circle.end_angle, 2 * PI / 3, 1e-15);
        expect_point(r->h.extrusion, 0, 0, 1);

        r = first(m, DWGKIT_TEXT);
        ASSERT_NE(r, nullptr);
        // The literal is split after \xdf because the e that follows is a hexadecimal digit and
        // would be taken into the escape.
        EXPECT_STREQ(r->d.text.text, "Gr\xfc\xdf" "e \xe9 ?");
        EXPECT_EQ(r->d.text.hjust, 3);
        // The insertion and alignment points differ only in x, 1 against 5, so a reader that swaps
        // them is caught.
        expect_point(r->d.text.insertion, 1, 1, 0);
        expect_point(r->d.text.alignment, 5, 1, 0);
        EXPECT_DOUBLE_EQ(r->d.text.height, 2.5);

        size_t at = 0;
        r = first(m, DWGKIT_INSERT, &at);
        ASSERT_NE(r, nullptr);
        DWGKIT_BLOCK_RECORD b;
        // An INSERT refers to its block by handle, not by name; the block record then gives the
        // name, the base point and the count.
        ASSERT_EQ(dwgkit_block_at(dr, r->d.insert.block, &b), 1);
        EXPECT_STREQ(b.name, "DOOR");
        expect_point(b.base, 1, 0, 0);
        EXPECT_EQ(b.entity_count, 2);
        expect_point(r->d.insert.scale, 2, 2, 1);
        EXPECT_NEAR(r->d.insert.rotation, PI / 2, 1e-15);
        EXPECT_EQ(r->d.insert.has_attribs, 1);
        // Attributes follow their INSERT in the same list and are closed by a SEQEND: at is the
        // INSERT, at + 1 the ATTRIB, at + 2 the SEQEND. The size is asserted first since both
        // places are indexed.
        ASSERT_GT(m.size(), at + 2);
        EXPECT_EQ(m[at + 1].h.type, DWGKIT_ATTRIB);
        EXPECT_STREQ(m[at + 1].d.text.tag, "WIDTH");
        EXPECT_STREQ(m[at + 1].d.text.text, "0.9");
        EXPECT_EQ(m[at + 2].h.type, DWGKIT_SEQEND);

        /* the polyface mesh: three coordinate vertices, one face of three */
        r = first(m, DWGKIT_POLYLINE, &at);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->d.polyline.flags & DWGKIT_POLY_POLYFACE, DWGKIT_POLY_POLYFACE);
        // Places in the list: at is the POLYLINE, at + 1 to at + 3 the coordinate vertices, at + 4
        // the face, at + 5 the SEQEND.
        ASSERT_GT(m.size(), at + 5);
        EXPECT_EQ(m[at + 4].h.type, DWGKIT_VERTEX);
        EXPECT_EQ(m[at + 4].d.vertex.flags & DWGKIT_VERTEX_FACE, DWGKIT_VERTEX_FACE);
        EXPECT_EQ(m[at + 4].d.vertex.face_count, 3);
        // Faces name their corners by vertex numbers that start at 1, so the third corner,
        // face[2], is vertex 3.
        EXPECT_EQ(m[at + 4].d.vertex.face[2], 3);
        EXPECT_EQ(m[at + 5].h.type, DWGKIT_SEQEND);

        r = first(m, DWGKIT_SOLID);
        ASSERT_NE(r, nullptr);
        expect_point(r->d.face.corner[3], 0, 1, 0);

        std::vector<Rec> p = list(dr, table[dr].paper_space);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].h.paper_space, 1);
        expect_point(p[0].d.line.end, 10, 0, 0);

        std::vector<Rec> door = list(dr, block_handle(dr, "DOOR"));
        // The list of a named block is framed by its BLOCK and ENDBLK records, here 1 + 2 + 1 = 4,
        // while entity_count above is 2. The lists of model space carry no such frame.
        ASSERT_EQ(door.size(), 4u);
        EXPECT_EQ(door.front().h.type, DWGKIT_BLOCK);
        expect_point(door.front().d.block.base, 1, 0, 0);
        EXPECT_EQ(door.back().h.type, DWGKIT_ENDBLK);
        EXPECT_EQ(door[2].h.type, DWGKIT_ATTDEF);

        dwgkit_rewind_layers(dr);
        // A layer that is switched off has its colour negated: -3 is colour 3, off. The kit must
        // hand out the sign, as this is where the state is kept.
        bool off = false;
        while (dwgkit_next_layer(dr, &la))
            if (!std::strcmp(la.name, "OFF")) off = la.colour == -3;
        EXPECT_TRUE(off);

        if (c.modern) {
            /* the LWPOLYLINE: a closed POLYLINE at its elevation, bulge on the first vertex */
            size_t lw = 0;
            // first would stop at the polyface mesh, which is a POLYLINE too, so the search also
            // asks for the flag that marks a converted LWPOLYLINE.
            for (lw = 0; lw < m.size(); ++lw)
                if (m[lw].h.type == DWGKIT_POLYLINE && (m[lw].h.flags & DWGKIT_FROM_LWPOLYLINE)) break;
            // Covers two things: lw equals m.size() if nothing was found, and otherwise the three
            // vertices and the SEQEND up to lw + 4 must exist before they are indexed.
            ASSERT_LT(lw + 4, m.size());
            EXPECT_EQ(m[lw].d.polyline.flags & DWGKIT_POLY_CLOSED, DWGKIT_POLY_CLOSED);
            EXPECT_DOUBLE_EQ(m[lw].d.polyline.elevation, 2.5);
            EXPECT_EQ(m[lw].d.polyline.vertices, 3);
            // The elevation is expected twice: in the polyline record, and as the z of its
            // vertices, so that a caller that reads only vertices gets full points.
            expect_point(m[lw + 1].d.vertex.point, 0, 0, 2.5);
            EXPECT_DOUBLE_EQ(m[lw + 1].d.vertex.bulge, 1);
            expect_point(m[lw + 3].d.vertex.point, 2, 2, 2.5);
            EXPECT_EQ(m[lw + 4].h.type, DWGKIT_SEQEND);
            /* back to the polyline by its handle: the cursor goes on at its first vertex */
            DWGKIT_CURSOR cur;
            ASSERT_EQ(dwgkit_entity_list(dr, table[dr].model_space, &cur), 1);
            Rec x;
            ASSERT_EQ(dwgkit_entity_at(dr, &cur, m[lw].h.handle, &x.h, &x.d), 1);
            EXPECT_EQ(x.h.type, DWGKIT_POLYLINE);
            ASSERT_EQ(dwgkit_next_entity(&cur, &x.h, &x.d), 1);
            EXPECT_EQ(x.h.handle, m[lw + 1].h.handle);

            /* splines: knots, then points (and weights when rational) */
            const Rec *s = first(m, DWGKIT_SPLINE, &at);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->d.spline.degree, 2);
            // The count of knots is that of the control points plus the degree plus 1: 4 + 2 + 1 =
            // 7.
            EXPECT_EQ(s->d.spline.knot_count, 7);
            EXPECT_EQ(s->d.spline.control_count, 4);
            DWGKIT_STREAM st;
            // Knots and points have no fixed size, so they are read from a stream in a set order,
            // with nothing in the stream to tell one kind of value from the next. A caller takes
            // the counts from the spline record and reads exactly that many.
            ASSERT_EQ(dwgkit_open_long_data(dr, s->d.spline.long_data, &st), 1);
            double v, q[3];
            const double knots[] = {0, 0, 0, 1, 2, 2, 2};
            for (double k : knots) {
                ASSERT_EQ(dwgkit_read_double(&st, &v), 1);
                EXPECT_DOUBLE_EQ(v, k);
            }
            const double pts[4][3] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
            for (auto &pp : pts) {
                ASSERT_EQ(dwgkit_read_point(&st, q), 1);
                expect_point(q, pp[0], pp[1], pp[2]);
            }
            // The stream must be at its end after 7 knots and 4 points. A number left over would
            // mean that weights were written for a spline that is not rational.
            EXPECT_EQ(dwgkit_read_double(&st, &v), 0);
            dwgkit_close_long_data(&st);
            const Rec &rs = m[at + 1];
            ASSERT_EQ(rs.h.type, DWGKIT_SPLINE);
            EXPECT_EQ(rs.d.spline.flags & DWGKIT_SPLINE_RATIONAL, DWGKIT_SPLINE_RATIONAL);
            ASSERT_EQ(dwgkit_open_long_data(dr, rs.d.spline.long_data, &st), 1);
            // Steps over the six knots to reach the first point; their values are not compared
            // here.
            for (int k = 0; k < 6; ++k) ASSERT_EQ(dwgkit_read_double(&st, &v), 1);
            const double w[] = {1, 0.5, 1};
            // In a rational spline the weight comes right after its own point, not as a block
            // behind all the points, so the reads alternate: x, y, z, weight.
            for (double wk : w) {
                ASSERT_EQ(dwgkit_read_point(&st, q), 1);
                ASSERT_EQ(dwgkit_read_double(&st, &v), 1);
                EXPECT_DOUBLE_EQ(v, wk);
            }
            EXPECT_EQ(dwgkit_read_point(&st, q), 0);
        }
        dwgkit_unload(dr);
    }
}

TEST_F(Kit, HeaderWithoutLunitsIsDecimal)
{
    /* Many R12 writers leave $LUNITS out; such a drawing is in decimal units
     * (2), not in units that are not known. */
    struct Case { const char *vars; int16_t lunits; };
    // The default of 2 must not replace a value the file does give: 4 and 1 come out unchanged.
    // The last case also shows that a header without $ACADVER loads.
    const Case cases[] = {{"9\n$ACADVER\n1\nAC1009\n", 2},
                          {"9\n$ACADVER\n1\nAC1015\n9\n$LUNITS\n70\n4\n", 4},
                          {"9\n$LUNITS\n70\n1\n", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vars);
        short dr = load_text(std::string("0\nSECTION\n2\nHEADER\n") + c.vars + "0\nENDSEC\n" + entities(""));
        ASSERT_GT(dr, 0);
        DWGKIT_HEADER hd;
        ASSERT_EQ(dwgkit_read_header(dr, &hd), 1);
        int16_t lunits;
        std::memcpy(&lunits, (const unsigned char *)&hd + 728, sizeof lunits);
        EXPECT_EQ(lunits, c.lunits);
        dwgkit_unload(dr);
    }
}

TEST_F(Kit, FieldsThatDifferByType)
{
    /* ATTRIB takes its vertical justification from 74 (73 is a field length
     * there); TEXT from 73.  A 3DFACE without a fourth corner repeats the
     * third; SOLID corners without z take the first corner's z. */
    std::string s = entities(dxf({"0", "TEXT", "10", "1", "20", "2", "40", "1", "1", "T", "73", "2", "41", "0.8",
                                  "0", "INSERT", "2", "B", "66", "1",
                                  "0", "ATTRIB", "10", "0", "20", "0", "40", "1", "1", "v", "2", "TAG", "70", "1",
                                  "73", "5", "74", "3",
                                  "0", "SEQEND",
                                  "0", "3DFACE", "10", "0", "20", "0", "30", "1", "11", "1", "21", "0", "31", "1",
                                  "12", "1", "22", "1", "32", "2",
                                  "0", "SOLID", "10", "0", "20", "0", "30", "7", "11", "1", "21", "0", "12", "0",
                                  "22", "1", "13", "1", "23", "1"}));
    // The block B has to be defined, since an INSERT of an undefined block is dropped from the
    // drawing, as LwpolylineRecordsByHandle shows.
    s = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nENDBLK\n0\nENDSEC\n" + s;
    short dr = load_text(s);
    ASSERT_GT(dr, 0);
    std::vector<Rec> m = list(dr, table[dr].model_space);
    // In order: TEXT, INSERT, ATTRIB, SEQEND, 3DFACE, SOLID. The indices below rest on this.
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].d.text.vjust, 2);
    EXPECT_DOUBLE_EQ(m[0].d.text.width_factor, 0.8);
    expect_point(m[0].d.text.alignment, 1, 2, 0);  /* no 11: the insertion point */
    // The attribute has 73 = 5 and 74 = 3, so a reader that takes the wrong code gives 5.
    EXPECT_EQ(m[2].d.text.vjust, 3);
    EXPECT_EQ(m[2].d.text.attr_flags, 1);
    // There is no 13 group, so the fourth corner is the third again, with its own z of 2.
    expect_point(m[4].d.face.corner[3], 1, 1, 2);
    // Only the first corner has a 30 group, of 7, and the other corners take that z instead of 0.
    expect_point(m[5].d.face.corner[1], 1, 0, 7);
    expect_point(m[5].d.face.corner[3], 1, 1, 7);
    /* no 41 on the attribute: 0, so that the caller's own ratio applies */
    EXPECT_DOUBLE_EQ(m[2].d.text.width_factor, 0);
}

/* ------------------------------------------------------------ detection */

TEST_F(Kit, DetectsByContentAndRefusesDwg)
{
    // The bytes hold NULs, so those cases are built with an explicit length; the plain constructor
    // would stop at the first NUL. The binary DXF case is 22 bytes long: 18 letters and blanks,
    // CR, LF, 0x1A and NUL, with no content behind.
    struct Case { std::string bytes; bool dwg_reader; short error; };
    const Case cases[] = {
        /* a release the DWG reader reads, cut to nothing: not a drawing */
        {std::string("AC1015\0\0\0\0\0\0\x01", 13), true, DWGKIT_E_NOT_DXF},
        {std::string("AC1021\0\0\0\0\0\0\x01", 13), true, DWGKIT_E_NOT_DXF},
        {std::string("AC1009\0\0\0\0\0\0\x01", 13), true, DWGKIT_E_NOT_DXF},
        {std::string("AC1.50\0\0", 8), true, DWGKIT_E_NOT_DXF},
        {std::string("AC1015\0\0\0\0\0\0\x01", 13), false, DWGKIT_E_NOT_DXF},
        {"", true, DWGKIT_E_NOT_DXF},
        {"hello world\n", true, DWGKIT_E_NOT_DXF},
        {"0\nEOF\n", true, DWGKIT_E_NOT_DXF},
        {std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), true, DWGKIT_E_NOT_DXF},
    };
    for (const Case &c : cases) {
        // SetUp and the case before have installed readers, so the kit is started anew; otherwise
        // the case with dwg_reader false would still have a DWG reader. dwgkit_init sets table
        // again as well.
        dwgkit_close();
        ASSERT_EQ(dwgkit_init(16, 0, 0, 0, 0, &table, "", 0), 1);
        dwgkit_install_dxf_reader();
        if (c.dwg_reader) dwgkit_install_dwg_reader();
        EXPECT_EQ(dwgkit_load_memory(c.bytes.data(), c.bytes.size()), 0) << c.bytes;
        EXPECT_EQ(dwgkit_last_error(), c.error) << c.bytes;
    }
    std::string dwg = sample_path("dwg/ldwg_r11_entities-2d.dwg");
    // The sample is opened only to see whether it is there. Where it is not, this part is passed
    // over and the test goes on.
    if (FILE *f = std::fopen(dwg.c_str(), "rb")) {
        std::fclose(f);
        dwgkit_install_dwg_reader();
        EXPECT_GT(dwgkit_load(dwg.c_str(), 1), 0);
        // The loads before this one failed, so a good load has to set the error back.
        EXPECT_EQ(dwgkit_last_error(), DWGKIT_E_NONE);
    }
    /* CR LF lines, blanks around codes and a byte order mark read alike */
    std::string crlf = "\xEF\xBB\xBF  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n1.5\r\n 11\r\n 2\r\n"
                       "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    short dr = load_text(crlf);
    ASSERT_GT(dr, 0);
    std::vector<Rec> m = list(dr, table[dr].model_space);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_DOUBLE_EQ(m[0].d.line.start[0], 1.5);
    EXPECT_DOUBLE_EQ(m[0].d.line.end[0], 2);
    // These are ordinary variations in how a file is written and not damage, so they must leave no
    // audit line.
    EXPECT_TRUE(audit(dr).empty());
}

/* ------------------------------------------------------------ damage */

TEST_F(Kit, DamagedDrawingsAreRepairedAndSaySo)
{
    struct Case {
        const char *name;
        std::string text;
        int32_t model_count;  /* -1: the load fails */
        const char *audit;    /* part of an audit line; "" for none */
    };
    // A complete LINE that must survive in most of the cases: a count of 1 usually means that this
    // one was kept and the damaged one dropped.
    const std::string line = "0\nLINE\n10\n1\n20\n2\n11\n3\n21\n4\n";
    // After a group code that is no number, reading stops: the whole LINE behind X1 is not
    // counted. Counts stated in the file are not believed: the first SPLINE claims 1000000000
    // knots, but has 4 knots, 2 points and degree 1, which fit (2 + 1 + 1 = 4), so it is kept. The
    // second has 2 knots where 2 + 3 + 1 = 6 are needed, and is dropped.
    const Case cases[] = {
        {"cut in a value", "0\nSECTION\n2\nENTITIES\n" + line + "0\nLINE\n10\n1\n20", 1, "cut short"},
        {"odd line count", "0\nSECTION\n2\nENTITIES\n" + line + "0", 1, "cut short"},
        {"group code not a number", "0\nSECTION\n2\nENTITIES\n" + line + "0\nLINE\nX1\n2\n" + line, 1,
         "not a number"},
        {"value not a number", entities("0\nLINE\n10\nabc\n" + line), 1, "LINE"},
        {"no EOF", "0\nSECTION\n2\nENTITIES\n" + line + "0\nENDSEC\n", 1, "without EOF"},
        {"undeclared layer", entities("0\nLINE\n8\nGHOST\n10\n0\n"), 1, "GHOST"},
        {"orphan vertex", entities("0\nVERTEX\n10\n0\n" + line), 1, "VERTEX"},
        {"polyline without SEQEND", entities("0\nPOLYLINE\n70\n0\n0\nVERTEX\n10\n0\n" + line), 2, "SEQEND"},
        {"spline counts above its data",
         entities("0\nSPLINE\n71\n1\n72\n1000000000\n73\n1000000000\n40\n0\n40\n0\n40\n1\n40\n1\n"
                  "10\n0\n20\n0\n10\n1\n20\n1\n"),
         1, "counts differ"},
        {"spline knots that do not fit", entities("0\nSPLINE\n71\n3\n40\n0\n40\n1\n10\n0\n20\n0\n10\n1\n20\n1\n"), 0,
         "knots do not fit"},
        {"polyface counts above its data",
         entities("0\nPOLYLINE\n70\n64\n71\n8\n72\n5\n0\nVERTEX\n70\n192\n0\nVERTEX\n70\n192\n0\nVERTEX\n70\n192\n"
                  "0\nVERTEX\n70\n128\n71\n1\n72\n2\n73\n3\n0\nSEQEND\n"),
         1, "counts of the data are taken"},
        /* no handle in the file: the line names the INSERT without a handle of 0 */
        {"insert of an undefined block", entities("0\nINSERT\n2\nNOWHERE\n" + line), 1,
         "INSERT inserts block \"NOWHERE\""},
        {"unknown section", "0\nSECTION\n2\nWHATEVER\n0\nFOO\n1\nx\n0\nENDSEC\n" + entities(line), 1, ""},
        {"nothing but text", "not a drawing at all", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        short dr = load_text(c.text);
        if (c.model_count < 0) {
            // A failed load gives no drawing number, so there is nothing to count, audit or
            // unload.
            EXPECT_EQ(dr, 0);
            continue;
        }
        ASSERT_GT(dr, 0);
        EXPECT_EQ(dwgkit_entity_count(dr, table[dr].model_space), c.model_count);
        std::vector<std::string> a = audit(dr);
        // The text after << is evaluated only when the check fails. In the else branch that means
        // there is at least one line, so a[0] exists; in the other branch the list may be empty,
        // hence the test for it.
        if (*c.audit) EXPECT_TRUE(has_line(a, c.audit)) << (a.empty() ? "(no audit)" : a[0]);
        else EXPECT_TRUE(a.empty()) << a[0];
        /* every list still ends its sequences, and a polyface's counts are what follows */
        std::vector<Rec> m = list(dr, table[dr].model_space);
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].h.type == DWGKIT_POLYLINE) {
                // j runs over the vertices behind the polyline at i and stops at the first record
                // of another type, which has to be the SEQEND.
                size_t j = i + 1;
                int coords = 0, faces = 0;
                for (; j < m.size() && m[j].h.type == DWGKIT_VERTEX; ++j) {
                    // The mesh bit must be asked for first: a coordinate vertex of a polyface has
                    // 192 = 128 + 64, a face record only 128, so testing the 128 first would count
                    // the coordinates as faces.
                    if (m[j].d.vertex.flags & DWGKIT_VERTEX_MESH) ++coords;
                    else if (m[j].d.vertex.flags & DWGKIT_VERTEX_FACE) ++faces;
                }
                ASSERT_LT(j, m.size());
                EXPECT_EQ(m[j].h.type, DWGKIT_SEQEND);
                // For the polyface case i is 0 and j is 5: 5 - 0 - 1 = 4 vertices, three of them
                // coordinates and one a face, although the file states 8 and 5.
                EXPECT_EQ(m[i].d.polyline.vertices, (int32_t)(j - i - 1));
                if (m[i].d.polyline.flags & DWGKIT_POLY_POLYFACE) {
                    EXPECT_EQ(m[i].d.polyline.vertex_count, coords);
                    EXPECT_EQ(m[i].d.polyline.face_count, faces);
                }
            }
        dwgkit_unload(dr);
    }
}

TEST_F(Kit, BlockCyclesAreCut)
{
    /* A inserts B, B inserts A and itself: every cycle loses one INSERT, and
     * a walk through the references ends. */
    std::string s = "0\nSECTION\n2\nBLOCKS\n"
                    "0\nBLOCK\n2\nA\n10\n0\n20\n0\n0\nINSERT\n2\nB\n0\nLINE\n0\nENDBLK\n"
                    "0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nINSERT\n2\nA\n0\nINSERT\n2\nB\n0\nENDBLK\n"
                    "0\nENDSEC\n" + entities("0\nINSERT\n2\nA\n");
    short dr = load_text(s);
    ASSERT_GT(dr, 0);
    std::vector<std::string> a = audit(dr);
    EXPECT_TRUE(has_line(a, "block cycle"));
    /* depth-first through the references, with a bound far above any sound depth */
    struct Walk {
        // The walk is a struct because it calls itself, and it needs the fixture because list is a
        // member of it.
        Kit *k;
        short dr;
        int deepest = 0;
        void go(uint64_t block, int depth)
        {
            // ASSERT leaves only the current call, so at depth 10 this branch ends and the callers
            // go on. That keeps the test finite even if a cycle was left in.
            ASSERT_LT(depth, 10);
            if (depth > deepest) deepest = depth;
            for (const Rec &r : k->list(dr, block))
                if (r.h.type == DWGKIT_INSERT) go(r.d.insert.block, depth + 1);
        }
    } w{this, dr};
    w.go(table[dr].model_space, 0);
    EXPECT_EQ(w.deepest, 2);  /* model -> A -> B, where B's references were cut */
    // A keeps its INSERT of B and its LINE. B had two INSERTs, one back to A and one of itself,
    // and both are gone.
    EXPECT_EQ(dwgkit_entity_count(dr, block_handle(dr, "A")), 2);
    EXPECT_EQ(dwgkit_entity_count(dr, block_handle(dr, "B")), 0);
}

TEST_F(Kit, HandlesDuplicateAndMissing)
{
    // Four entities: two LINEs with handle 1A, a LINE without one and a POINT with 2B. The start x
    // of 1, 2 and 3 tells the LINEs apart.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n" +
                    entities("0\nLINE\n5\n1A\n10\n1\n0\nLINE\n5\n1A\n10\n2\n0\nLINE\n10\n3\n0\nPOINT\n5\n2B\n");
    short dr = load_text(s);
    ASSERT_GT(dr, 0);
    std::vector<Rec> m = list(dr, table[dr].model_space);
    ASSERT_EQ(m.size(), 4u);
    // The first entity in the file keeps a handle that is used twice; the later one is given a new
    // one.
    EXPECT_EQ(m[0].h.handle, 0x1Au);
    EXPECT_NE(m[1].h.handle, 0x1Au);
    EXPECT_NE(m[2].h.handle, 0u);
    for (size_t i = 0; i < m.size(); ++i)
        for (size_t j = i + 1; j < m.size(); ++j) EXPECT_NE(m[i].h.handle, m[j].h.handle);
    std::vector<std::string> a = audit(dr);
    EXPECT_TRUE(has_line(a, "handle is used before"));
    EXPECT_TRUE(has_line(a, "has no handle"));
    /* every handle leads back to its entity */
    DWGKIT_CURSOR c;
    ASSERT_EQ(dwgkit_entity_list(dr, table[dr].model_space, &c), 1);
    for (const Rec &r : m) {
        Rec x;
        ASSERT_EQ(dwgkit_entity_at(dr, &c, r.h.handle, &x.h, &x.d), 1);
        // With the duplicate resolved, a lookup that still led to the first of the two LINEs would
        // show x = 1 instead of 2.
        EXPECT_DOUBLE_EQ(x.d.line.start[0], r.d.line.start[0]);
    }
}

/* The handles the kit gives (the vertices and SEQEND of an LWPOLYLINE, an
 * entity without a handle) must be free in the whole file: above $HANDSEED
 * and above what table entries, blocks and objects own, not only above the
 * largest entity handle. */
TEST_F(Kit, MadeHandlesAreFreeInTheWholeFile)
{
    // The seeds are hexadecimal. With seed 30 the highest handle in use is C0, so the seed alone
    // is not enough; with 1F00 the seed is the higher one, and C0 alone would not be enough.
    struct Row {
        const char *what, *seed;
        uint64_t floor;  /* every handle the kit makes is above it */
    } rows[] = {
        {"an object above the seed", "30", 0xC0},
        {"the seed above every object", "1F00", 0x1EFF},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Handles in use are spread over the file: tables 2 and A, layer 40, the dimension style
        // 41, which has its handle under 105 instead of 5, the LWPOLYLINE 21, and the dictionaries
        // C and C0. The highest entity handle is only 21, so counting up from there would soon
        // meet others. The LINE has no handle and needs a made one.
        std::string s = std::string("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$HANDSEED\n5\n") + r.seed +
                        "\n0\nENDSEC\n"
                        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n5\n2\n70\n1\n"
                        "0\nLAYER\n5\n40\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n"
                        "0\nTABLE\n2\nDIMSTYLE\n5\nA\n70\n1\n0\nDIMSTYLE\n105\n41\n2\nSTANDARD\n70\n0\n0\nENDTAB\n"
                        "0\nENDSEC\n"
                        "0\nSECTION\n2\nENTITIES\n"
                        "0\nLWPOLYLINE\n5\n21\n8\n0\n90\n2\n70\n0\n10\n0\n20\n0\n10\n1\n20\n1\n"
                        "0\nLINE\n8\n0\n10\n1\n20\n2\n11\n3\n21\n4\n"
                        "0\nENDSEC\n"
                        "0\nSECTION\n2\nOBJECTS\n0\nDICTIONARY\n5\nC\n330\n0\n0\nDICTIONARY\n5\nC0\n330\nC\n"
                        "0\nENDSEC\n0\nEOF\n";
        short dr = load_text(s);
        ASSERT_GT(dr, 0);
        std::vector<Rec> m = list(dr, table[dr].model_space);
        ASSERT_EQ(m.size(), 5u); /* POLYLINE, two VERTEX, SEQEND, LINE */
        EXPECT_EQ(m[0].h.handle, 0x21u);
        // Starts at 1 because the POLYLINE at 0 keeps the 21 of the file; the two vertices, the
        // SEQEND and the LINE all have made handles.
        for (size_t i = 1; i < m.size(); ++i) {
            EXPECT_GT(m[i].h.handle, r.floor) << "entity " << i;
            for (size_t j = 0; j < i; ++j) EXPECT_NE(m[i].h.handle, m[j].h.handle);
        }
        DWGKIT_CURSOR c;
        ASSERT_EQ(dwgkit_entity_list(dr, table[dr].model_space, &c), 1);
        for (const Rec &x : m) {
            Rec y;
            ASSERT_EQ(dwgkit_entity_at(dr, &c, x.h.handle, &y.h, &y.d), 1);
            EXPECT_EQ(y.h.type, x.h.type);
        }
        dwgkit_unload(dr);
    }
}

/* The VERTEX and SEQEND records of an LWPOLYLINE are made when they are
 * read: found by handle they must put the cursor where a walk has them,
 * also after an entity before them was dropped, and when the handles run
 * out in the middle of them the rest have none and say so. */
TEST_F(Kit, LwpolylineRecordsByHandle)
{
    // The seed leaves two handles above it, FFFFFFFFFFFFFFFE and FFFFFFFFFFFFFFFF. The first two
    // vertices take them; the third vertex and the SEQEND get 0, not a number that has wrapped
    // round to a small one. The INSERT names an undefined block, so it is the entity dropped in
    // front of the polyline.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$HANDSEED\n5\nFFFFFFFFFFFFFFFD\n0\nENDSEC\n" +
                    entities("0\nINSERT\n5\n20\n8\n0\n2\nNOWHERE\n"
                             "0\nLWPOLYLINE\n5\n21\n8\n0\n62\n3\n90\n3\n70\n0\n43\n0.5\n"
                             "10\n0\n20\n0\n10\n1\n20\n1\n40\n2\n10\n2\n20\n0\n"
                             "0\nLINE\n5\n22\n8\n0\n10\n7\n");
    short dr = load_text(s);
    ASSERT_GT(dr, 0);
    std::vector<Rec> m = list(dr, table[dr].model_space);
    ASSERT_EQ(m.size(), 6u); /* the INSERT is dropped: POLYLINE, 3 VERTEX, SEQEND, LINE */
    // The vertices take the polyline's colour 3 and its constant width of 0.5 from code 43, except
    // the second, whose own code 40 gives 2. The SEQEND stays at 256, colour by layer.
    struct Row { short type; uint64_t handle; double x, start_width; int16_t colour; } rows[] = {
        {DWGKIT_POLYLINE, 0x21, 0, 0.5, 3},
        {DWGKIT_VERTEX, 0xFFFFFFFFFFFFFFFEull, 0, 0.5, 3},
        {DWGKIT_VERTEX, 0xFFFFFFFFFFFFFFFFull, 1, 2, 3},
        {DWGKIT_VERTEX, 0, 2, 0.5, 3},
        {DWGKIT_SEQEND, 0, 0, 0, 256},
        {DWGKIT_LINE, 0x22, 7, 0, 256},
    };
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].h.type, rows[i].type);
        EXPECT_EQ(m[i].h.handle, rows[i].handle);
        EXPECT_EQ(m[i].h.colour, rows[i].colour);
        if (rows[i].type == DWGKIT_VERTEX) {
            EXPECT_EQ(m[i].d.vertex.point[0], rows[i].x);
            EXPECT_EQ(m[i].d.vertex.start_width, rows[i].start_width);
        }
        // Records 1 to 4, the vertices and the SEQEND, are marked as coming from an LWPOLYLINE;
        // the LINE at 5 is not.
        if (i > 0) EXPECT_EQ(m[i].h.flags & DWGKIT_FROM_LWPOLYLINE, i < 5 ? DWGKIT_FROM_LWPOLYLINE : 0);
    }
    std::vector<std::string> a = audit(dr);
    EXPECT_TRUE(has_line(a, "VERTEX: no handle is free for it"));
    EXPECT_TRUE(has_line(a, "SEQEND: no handle is free for it"));
    /* by handle: the record itself, then the walk goes on behind it */
    DWGKIT_CURSOR c;
    ASSERT_EQ(dwgkit_entity_list(dr, table[dr].model_space, &c), 1);
    // The order jumps forwards and back, so a lookup cannot depend on where the cursor stood
    // before. Records 3 and 4 are left out because their handle is 0, which names nothing; 5 is
    // the last record and has none after it.
    for (size_t i : {2u, 1u, 5u, 0u}) {
        SCOPED_TRACE(i);
        Rec x, y;
        // Zeroed as in list, since the whole records are compared byte by byte.
        std::memset(&x, 0, sizeof x);
        std::memset(&y, 0, sizeof y);
        ASSERT_EQ(dwgkit_entity_at(dr, &c, m[i].h.handle, &x.h, &x.d), 1);
        EXPECT_EQ(std::memcmp(&x, &m[i], sizeof x), 0);
        if (i + 1 < m.size()) {
            ASSERT_EQ(dwgkit_next_entity(&c, &y.h, &y.d), 1);
            EXPECT_EQ(std::memcmp(&y, &m[i + 1], sizeof y), 0);
        }
    }
}

TEST_F(Kit, AuditLinesPastTheLimitAreCounted)
{
    /* Repairs found while the references are tied (here duplicate handles)
     * count towards the closing line like those of the reader. */
    std::string body;
    // 1205 LINEs share one handle. The first keeps it, which leaves 1204 repairs; 1000 of them are
    // listed and the closing line counts the other 204.
    for (int i = 0; i < 1205; ++i) body += "0\nLINE\n5\n1A\n10\n1\n";
    short dr = load_text("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n" + entities(body));
    ASSERT_GT(dr, 0);
    std::vector<std::string> a = audit(dr);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back(), "204 further audit lines are not listed");
}

TEST_F(Kit, CursorStaysWhenHandleIsElsewhere)
{
    short dr = load_file("mixed_r2000.dxf");
    ASSERT_GT(dr, 0);
    std::vector<Rec> paper = list(dr, table[dr].paper_space);
    ASSERT_EQ(paper.size(), 1u);
    DWGKIT_CURSOR c;
    ASSERT_EQ(dwgkit_entity_list(dr, table[dr].model_space, &c), 1);
    Rec x, y;
    // One step is taken first, so that a cursor set back to the start of the block would differ
    // from the copy.
    ASSERT_EQ(dwgkit_next_entity(&c, &x.h, &x.d), 1);
    DWGKIT_CURSOR before = c;
    // Two ways to miss: a handle that exists but belongs to paper space, and one that no entity in
    // the list has. Both return 0 and must leave the cursor byte for byte as it was.
    EXPECT_EQ(dwgkit_entity_at(dr, &c, paper[0].h.handle, &y.h, &y.d), 0);
    EXPECT_EQ(dwgkit_entity_at(dr, &c, 0xFFFFFFFFull, &y.h, &y.d), 0);
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
    // A handle that is no block gives -1, which keeps it apart from an empty block with a count of
    // 0.
    EXPECT_EQ(dwgkit_entity_count(dr, 12345), -1);
    DWGKIT_LAYER la;
    EXPECT_EQ(dwgkit_layer_at(dr, paper[0].h.linetype, &la), 0); /* a linetype handle is no layer */
}

/* ------------------------------------------------------------ text */

/* The kit's Windows-1252 and the library's are one: every byte from 0x80
 * on, read by the library as a character and written into a drawing as
 * UTF-8 or as a \U+XXXX escape, comes out of the kit as the same byte. */
TEST_F(Kit, Windows1252AgreesWithTheLibrary)
{
    std::string bytes, utf8, escaped;
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in[2] = {(char)b, 0};
        kchar u[2];
        // The result of 2 counts the character and the closing NUL.
        ASSERT_EQ(kplat_ansi_to_wide(in, u, 2), 2);
        unsigned c = u[0];
        bytes += (char)b;
        // Two bytes below 0x800, three from there on; the last byte is common to both. Byte 0x80
        // is U+20AC and becomes E2 82 AC. One byte is never needed, as none of these characters
        // lies below 0x80.
        if (c < 0x800) {
            utf8 += (char)(0xC0 | (c >> 6));
        } else {
            utf8 += (char)(0xE0 | (c >> 12));
            utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
        }
        utf8 += (char)(0x80 | (c & 0x3F));
        // Exactly large enough: three characters for \U+, four digits and the NUL.
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\U+%04X", c);
        escaped += esc;
    }
    for (const std::string &text : {utf8, escaped}) {
        // The version must be AC1021 or later for the UTF-8 text to be read as such; the escapes
        // are read in the same drawing.
        std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1021\n0\nENDSEC\n" +
                        entities("0\nTEXT\n1\n" + text + "\n");
        short dr = load_text(s);
        ASSERT_GT(dr, 0);
        std::vector<Rec> m = list(dr, table[dr].model_space);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(std::string(m[0].d.text.text), bytes);
        dwgkit_unload(dr);
    }
}

TEST_F(Kit, TextIntoWindows1252)
{
    struct Case { const char *version; const char *codepage; std::string in; std::string out; };
    const Case cases[] = {
        {"AC1021", "ANSI_1252", "Z\xc3\xbcrich \xe2\x82\xac", "Z\xfcrich \x80"},  /* UTF-8 from R2007 on */
        {"AC1021", "ANSI_1250", "\xe4\xb8\xad|\xc3", "?|?"},   /* unmapped, a cut sequence; no code page */
        {"AC1015", "ANSI_1252", "Z\xfcrich", "Z\xfcrich"},       /* 8-bit before R2007 */
        {"AC1015", "ansi_1250", "\xe4\xb3", "\xe4?"},            /* a with umlaut; l with stroke has no byte */
        {"AC1009", "ANSI_1251", "\xc0" "b", "?b"},
        {"AC1009", "dos850", "\x81", "\xfc"},
        {"AC1015", "", "\\U+20AC \\U+00fc \\U+4E2D \\U+12", "\x80 \xfc ? \\U+12"},
        {"AC1009", "ANSI_1252", "%%c10", "%%c10"},                 /* control codes are the caller's */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // The same bytes are written as layer name and as text, because both have to go through
        // the conversion. The layer is not declared in a table, so the kit makes it from the name
        // on the entity.
        std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + std::string(c.version) +
                        "\n9\n$DWGCODEPAGE\n3\n" + c.codepage + "\n0\nENDSEC\n" + entities("0\nTEXT\n8\n" + c.in + "\n1\n" + c.in + "\n");
        short dr = load_text(s);
        ASSERT_GT(dr, 0);
        std::vector<Rec> m = list(dr, table[dr].model_space);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(std::string(m[0].d.text.text), c.out);
        DWGKIT_LAYER la;
        ASSERT_EQ(dwgkit_layer_at(dr, m[0].h.layer, &la), 1);
        EXPECT_EQ(std::string(la.name), c.out);
        dwgkit_unload(dr);
    }
    /* a text longer than the record holds is cut and the audit says so */
    std::string longer(3000, 'x');
    // The 3000 characters have to stay above DWGKIT_TEXT_MAX, or nothing would be cut. That limit
    // includes the closing NUL, so one character less remains.
    short dr = load_text(entities("0\nTEXT\n1\n" + longer + "\n"));
    ASSERT_GT(dr, 0);
    std::vector<Rec> m = list(dr, table[dr].model_space);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(std::strlen(m[0].d.text.text), (size_t)DWGKIT_TEXT_MAX - 1);
    EXPECT_TRUE(has_line(audit(dr), "cut"));
}

/* DXF writes a text's control characters in caret notation: the kit hands
 * out the characters, as ezdxf reads them (the character after a caret
 * becomes its code - 64, modulo 126).  Names keep their carets. */
TEST_F(Kit, CaretNotationOfTextsIsDecoded)
{
    // Worked through: J is 74, and 74 - 64 = 10, a line feed. A blank is 32, and 32 - 64 = -32,
    // which modulo 126 is 94, the caret itself; so the remainder has to be made positive. The case
    // with @ gives 0, and the text ends there.
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"one^Jtwo", "one\ntwo"},   /* line feed */
        {"a^Ib", "a\tb"},           /* tab */
        {"x^ 2", "x^2"},             /* a caret itself */
        {"^M^[", "\r\x1b"},
        {"^?", "}"},                 /* 63 - 64 modulo 126 */
        {"^a", "!"},
        {"end^", "end^"},            /* nothing after the caret */
        {"cut^@here", "cut"},        /* a NUL ends the text */
        {"%%c10", "%%c10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // The layer is named L^J on purpose: the same two characters are decoded in a text and
        // kept in a name.
        std::string s = entities("0\nTEXT\n8\nL^J\n1\n" + c.in + "\n0\nATTRIB\n8\n0\n2\nT\n1\n" + c.in + "\n");
        short dr = load_text(s);
        ASSERT_GT(dr, 0);
        std::vector<Rec> m = list(dr, table[dr].model_space);
        ASSERT_GE(m.size(), 1u);
        for (const Rec &r : m) {
            // Only records with a text are compared; the data of other types must not be read
            // through the text member.
            if (r.h.type != DWGKIT_TEXT && r.h.type != DWGKIT_ATTRIB) continue;
            EXPECT_EQ(std::string(r.d.text.text), c.out);
        }
        DWGKIT_LAYER la;
        ASSERT_EQ(dwgkit_layer_at(dr, m[0].h.layer, &la), 1);
        EXPECT_EQ(std::string(la.name), "L^J");
        dwgkit_unload(dr);
    }
}

/* ------------------------------------------------------------ dates */

TEST(KitDate, JulianDays)
{
    // The fields are day, month, year, hour, minute, second. A Julian day starts at noon, so a
    // whole number is 12:00 and .5 is midnight: 2447892.5 + 0.75 is 18:00 of the day that began at
    // 2447892.5. Zero is accepted and gives 1 January 1990. NaN, negative and far too large values
    // give the same date, but return 0.
    struct Case { double jd; short ok; short d[6]; };
    const Case cases[] = {
        {0, 1, {1, 1, 1990, 0, 0, 0}},
        {2451544.5, 1, {1, 1, 2000, 0, 0, 0}},
        {2451545.0, 1, {1, 1, 2000, 12, 0, 0}},
        {2447892.5 + 0.75, 1, {1, 1, 1990, 18, 0, 0}},
        {2460004.5 + 59.0 / 86400 + 23.0 / 24 + 59.0 / 1440, 1, {1, 3, 2023, 23, 59, 59}},  /* day after 28 Feb */
        {2451603.5, 1, {29, 2, 2000, 0, 0, 0}},
        {2299160.5, 1, {15, 10, 1582, 0, 0, 0}},
        {NAN, 0, {1, 1, 1990, 0, 0, 0}},
        {-5, 0, {1, 1, 1990, 0, 0, 0}},
        {1e12, 0, {1, 1, 1990, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Filled with -1, which no expected field has, so a field the kit does not write shows up,
        // also when it returns 0.
        short d[6] = {-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(dwgkit_julian_to_date(c.jd, d), c.ok) << c.jd;
        for (int k = 0; k < 6; ++k) EXPECT_EQ(d[k], c.d[k]) << c.jd << " field " << k;
    }
}

} // namespace
