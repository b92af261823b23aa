// The symbol-file writer: record bytes against hand-encoded hex, the header
// text, ids, texts and polylines beyond what the length fields can say, a
// round trip of every element type through the reader, and the committed
// fixture that every build must reproduce byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "sym_helpers.h"

namespace {

// IEEE doubles, little-endian.
const char *D0 = "0000000000000000";
const char *D1 = "000000000000f03f";
const char *D2 = "0000000000000040";
const char *D3 = "0000000000000840";

// Joins the fields of an expected record, so that a test can write one literal per field. They
// must be lower case without blanks, because the result is compared with the text hex() gives.
std::string cat(std::initializer_list<const char *> parts)
{
    std::string s;
    for (const char *p : parts) s += p;
    return s;
}

// Writes one element into a fresh file and returns the bytes of its record.
std::string one_record(const char *name, const SYM_ELEMENT &e, const SYM_ATTRIB &a)
{
    // A new file for each record makes its id 1 and puts it straight after the header, so the
    // expected bytes do not depend on earlier records.
    SYM_HEADER h = plain_header();
    SYM_FILE s = {};
    EXPECT_EQ(sym_create(&h, name, NULL, &s), 1);
    EXPECT_EQ(sym_write_element(0, &e, &a, &s), 1);
    EXPECT_EQ(sym_close(&s), 1);
    Bytes b = slurp(name);
    size_t off = records_offset(b);
    // A file too short to hold a record gives an empty string, which fails the comparison without
    // reading past the buffer.
    return off <= b.size() ? hex(b.data() + off, b.size() - off) : std::string();
}

TEST(SymWrite, GoldenRecords)
{
    // One layer and one mark, against none of either below: the layer list is a count byte
    // followed by one byte per layer, so the two records differ in length by one.
    SYM_ATTRIB one = attrib_on({5});
    one.marks_low = 1;
    SYM_ATTRIB none = attrib_on({});
    K_POINT p = {1, 2, 3};
    SYM_ELEMENT point;
    sym_element_set_point(&point, &p);

    // 2e is 46: 5 bytes of head, 16 of attributes, 1 layer and 24 of geometry. The next record has
    // no layer and so says 2d, or 45.
    EXPECT_EQ(one_record("golden_point1.SYM", point, one),
              cat({"01", "2e000000", "01000000", "07", "02", "01", "00", "00000000", "ffff", "00",
                   "01", "05", D1, D2, D3}));
    EXPECT_EQ(one_record("golden_point0.SYM", point, none),
              cat({"01", "2d000000", "01000000", "07", "02", "00", "00", "00000000", "ffff", "00",
                   "00", D1, D2, D3}));

    K_POINT pts[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    SYM_ELEMENT poly;
    // The last argument closes the polyline; it comes out as the short 0100 in front of the point
    // count 0300.
    ASSERT_EQ(sym_element_set_polyline(&poly, pts, 3, 1), 1);
    // Geometry 4 + 3 x 24 = 76; record 76 + 1 layer + 21 = 98.
    EXPECT_EQ(one_record("golden_poly.SYM", poly, attrib_on({0})),
              cat({"14", "62000000", "01000000", "07", "02", "00", "00", "00000000", "ffff", "00",
                   "01", "00", "0100", "0300", D0, D0, D0, D1, D0, D0, D1, D1, D0}));

    K_TEXT t;
    memset(&t, 0, sizeof t);
    t.origin = {1, 2, 3};
    t.normal = {0, 0, 1};
    t.direction = {1, 0, 0};
    t.height = 2;
    t.width = 1;
    t.factor = 1;
    // The small fields all get different values, so two of them written in the wrong order would
    // change the expected bytes.
    t.font = 3;
    t.h_justification = 1;
    t.v_justification = 2;
    t.gen_flags = 4;
    t.gen_extra = 5;
    t.reserved = 6;
    kchar abc[] = u"abc";
    t.text = abc;
    SYM_ELEMENT text;
    ASSERT_EQ(sym_element_set_text(&text, &t), 1);
    // Geometry 140 + 2 x 3 = 146; record 146 + 21 = 167.
    EXPECT_EQ(one_record("golden_text.SYM", text, none),
              cat({"0e", "a7000000", "01000000", "07", "02", "00", "00", "00000000", "ffff", "00",
                   "00", D1, D2, D3, D0, D0, D1, D1, D0, D0, D2, D1, D0, D0, D0, D0, D1, "0300",
                   "0100", "0200", "0400", "0500", "06", "03", "610062006300"}));
}

TEST(SymWrite, HeaderLinesAndTrailer)
{
    SYM_HEADER h = plain_header();
    strcpy(h.author, "sym");
    strcpy(h.modifier, "lead");
    strcpy(h.title, "DOOR");
    strcpy(h.comment, "a\nb");   // a line break would shift every later line
    h.revision = 3;
    // The number goes into the header as the caller gives it; no record is written here, and the
    // reader must give back 2 in the header while it loads 0 elements.
    h.element_count = 2;
    h.created = 0;
    // One day after the epoch. The date lines expect midnight of January 1 and 2, so they must be
    // written in UTC whatever the time zone of the machine.
    h.modified = 86400;
    kchar first[] = u"first";
    h.free_lines[0] = first;
    SYM_FILE s = {};
    ASSERT_EQ(sym_create(&h, "header.SYM", NULL, &s), 1);
    ASSERT_EQ(sym_close(&s), 1);
    Bytes b = slurp("header.SYM");
    std::string text(b.begin(), b.end());
    std::string want =
        "KELM-CAD 1.5\n"
        "Created by : sym\n"
        "Date       : Thu Jan  1 00:00:00 1970\n"
        "Modified by: lead\n"
        "Date       : Fri Jan  2 00:00:00 1970\n"
        "Title      : DOOR\n"
        "Revision   : 3\n"
        "N.Elements : 2\n"
        "Comment    : a b\n"
        "first\n"
        "\n\n\n\n\n\n\n\n\n";
    // This has to be an ASSERT: a shorter file would make the size subtraction below wrap around.
    ASSERT_EQ(text.substr(0, want.size()), want);
    // The trailer is 1a, then the created and modified times low byte first; 86400 is 15180 in
    // hex, hence 80510100.
    EXPECT_EQ(hex(b.data() + want.size(), b.size() - want.size()), "1a" "00000000" "80510100");

    SYM_HEADER r;
    SYM_FILE rs = {};
    ASSERT_EQ(sym_open("header.SYM", &r, &rs, 0), 1);
    EXPECT_STREQ(r.version, "1.5");
    EXPECT_STREQ(r.author, "sym");
    EXPECT_STREQ(r.modifier, "lead");
    EXPECT_STREQ(r.title, "DOOR");
    EXPECT_STREQ(r.comment, "a b");
    EXPECT_EQ(r.revision, 3);
    EXPECT_EQ(r.element_count, 2);
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(r.modified, 86400);
    ASSERT_NE(r.free_lines[0], nullptr);
    EXPECT_EQ(kstrcmp(r.free_lines[0], u"first"), 0);
    // An empty free line comes back as a null pointer and not as an empty string.
    for (int k = 1; k < SYM_FREE_LINES; k++) EXPECT_EQ(r.free_lines[k], nullptr);
    EXPECT_EQ(rs.element_count, 0);
    EXPECT_EQ(rs.read_status, SYM_END);
    sym_header_free(&r);
    sym_close(&rs);
}

// Id 0 asks for the next one; any other must be above the last id written. After 1 and 5, a 0
// gives 6. Then 3 and 6 are refused with 10, since neither is above 6, and 7 is taken. 70000 does
// not fit the 16-bit id and gives 0, and the final 0 goes on with 8, so refusals use up no id.
TEST(SymWrite, IdsRiseWithinAFileAndRestartPerFile)
{
    K_POINT p = {0, 0, 0};
    SYM_ELEMENT e;
    sym_element_set_point(&e, &p);
    SYM_ATTRIB a = attrib_on({});
    SYM_HEADER h = plain_header();
    struct Step {
        int32_t id;
        short result;
        int32_t written;   // id in the file, 0 for none
    } steps[] = {{0, 1, 1}, {5, 1, 5}, {0, 1, 6}, {3, 10, 0}, {6, 10, 0}, {7, 1, 7},
                 {70000, 0, 0}, {0, 1, 8}};
    // The second pass expects the same ids as the first, which fails if the numbering outlives the
    // file it belongs to.
    for (int file = 0; file < 2; file++) {
        SYM_FILE s = {};
        ASSERT_EQ(sym_create(&h, "ids.SYM", NULL, &s), 1);
        for (const Step &st : steps) {
            // The comma operator moves to the end first and then asks for the position. After the
            // write the position is taken without moving, so it also tells where the writer left
            // the stream.
            long before = (fseek(s.f, 0, SEEK_END), ftell(s.f));
            EXPECT_EQ(sym_write_element(st.id, &e, &a, &s), st.result) << "id " << st.id;
            long after = ftell(s.f);
            if (st.written) EXPECT_EQ(s.last_id, st.written);
            else EXPECT_EQ(after, before) << "a refused record leaves nothing";
        }
        ASSERT_EQ(sym_close(&s), 1);
        SYM_HEADER r;
        SYM_FILE rs = {};
        ASSERT_EQ(sym_open("ids.SYM", &r, &rs, 0), 1);
        // Eight steps less the three refused ones.
        ASSERT_EQ(rs.element_count, 5);
        const unsigned short want[] = {1, 5, 6, 7, 8};
        for (int k = 0; k < 5; k++) EXPECT_EQ(rs.elements[k]->attrib.id, want[k]);
        sym_close(&rs);
    }
}

// A text longer than its length byte says, and a polyline beyond 32767
// points: the record after each must still read.
TEST(SymWrite, LongTextAndLargePolylineKeepTheNextRecord)
{
    // The length byte can say 255 at most, so 45 of the 300 units have to go.
    std::u16string longtext(300, u'x');
    std::u16string pair(254, u'y');
    // Cutting at 255 units would keep half of the pair. The writer must stop before it, which
    // leaves the 254 y.
    pair += u"\U0001F600zz";   // a surrogate pair at units 255 and 256
    // 40000 is more than a signed short holds but fits the unsigned 16-bit count; the 70000 points
    // below do not fit and must be refused. Each point depends on its index, so a shifted or lost
    // one shows at the end of the list.
    std::vector<K_POINT> many(40000);
    for (size_t k = 0; k < many.size(); k++) many[k] = {(double)k, -(double)k, 0.5};
    std::vector<K_POINT> too_many(70000, K_POINT{1, 1, 1});
    // Written last: if an earlier record gave a wrong length, or the refused one left bytes
    // behind, the reader would not find this point.
    K_POINT marker = {9, 8, 7};

    SYM_HEADER h = plain_header();
    SYM_FILE s = {};
    ASSERT_EQ(sym_create(&h, "large.SYM", NULL, &s), 1);
    SYM_ATTRIB a = attrib_on({1});
    SYM_ELEMENT e;
    K_TEXT t;
    memset(&t, 0, sizeof t);
    // The cast only drops const for the K_TEXT field; sym_element_set_text copies the string, so
    // longtext itself stays as it is.
    t.text = (kchar *)longtext.c_str();
    ASSERT_EQ(sym_element_set_text(&e, &t), 1);
    ASSERT_EQ(sym_write_element(0, &e, &a, &s), 1);
    t.text = (kchar *)pair.c_str();
    ASSERT_EQ(sym_element_set_text(&e, &t), 1);
    ASSERT_EQ(sym_write_element(0, &e, &a, &s), 1);
    ASSERT_EQ(sym_element_set_polyline(&e, many.data(), many.size(), 0), 1);
    ASSERT_EQ(sym_write_element(0, &e, &a, &s), 1);
    ASSERT_EQ(sym_element_set_polyline(&e, too_many.data(), too_many.size(), 0), 1);
    EXPECT_EQ(sym_write_element(0, &e, &a, &s), 0);
    sym_element_set_point(&e, &marker);
    ASSERT_EQ(sym_write_element(0, &e, &a, &s), 1);
    ASSERT_EQ(sym_close(&s), 1);

    Bytes b = slurp("large.SYM");
    size_t off = records_offset(b);
    ASSERT_LT(off + 5, b.size());
    EXPECT_EQ(hex(b.data() + off, 5), "0e" "a0020000");   // 21 + 1 layer + 140 + 2 x 255

    SYM_HEADER r;
    SYM_FILE rs = {};
    ASSERT_EQ(sym_open("large.SYM", &r, &rs, 0), 1);
    EXPECT_EQ(rs.read_status, SYM_END);
    // Five elements were offered and the 70000 points refused, so four remain.
    ASSERT_EQ(rs.element_count, 4);
    const K_TEXT &t0 = rs.elements[0]->element.geometry.text;
    EXPECT_EQ(std::u16string(t0.text), std::u16string(255, u'x'));
    const K_TEXT &t1 = rs.elements[1]->element.geometry.text;
    EXPECT_EQ(std::u16string(t1.text), std::u16string(254, u'y'));
    const SYM_ELEMENT &pl = rs.elements[2]->element;
    ASSERT_NE(pl.points, nullptr);
    // List positions start at 1, so 40000 points fill 1 to 40000, and the last one was made from
    // index 39999.
    ASSERT_EQ(pl.points->next_free(), 40001u);
    K_POINT last;
    ASSERT_EQ(pl.points->get(40000, &last), 1);
    EXPECT_EQ(last.x, 39999.0);
    EXPECT_EQ(last.y, -39999.0);
    EXPECT_EQ(rs.elements[3]->element.type, 1);
    EXPECT_EQ(rs.elements[3]->element.geometry.point.x, 9.0);
    sym_close(&rs);
}

// ------------------------------------------------------------ round trip

struct Case {
    // The name is more than a label for messages: write_fixture picks its elements by it, so
    // renaming a case drops that element from the fixture.
    const char *name;
    std::function<void(SYM_ELEMENT *)> make;
};

// Plain static data is enough for the cases, since the setters copy what they are given.
const K_POINT ctrl[4] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 1}};
const double knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
const double weights[4] = {1, 0.5, 0.5, 1};
const K_POINT square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
// The last character does not fit in 8 bits, so it would be lost if the writer narrowed the text.
kchar text_abc[] = u"ab\u00e9\u4e2d";

// The one source of test elements for the round trip and for the fixture. A new case joins the
// round trip by itself, but changing the values of a case that the fixture uses changes its bytes,
// and the committed file then no longer matches.
std::vector<Case> cases()
{
    return {
        {"point", [](SYM_ELEMENT *e) { K_POINT p = {1.5, -2.25, 1e-300}; sym_element_set_point(e, &p); }},
        {"segment", [](SYM_ELEMENT *e) { K_SEGM s = {{1, 2, 3}, {-4, 5, -6}}; sym_element_set_segment(e, &s); }},
        {"line", [](SYM_ELEMENT *e) { K_LINE l = {{1, 1, 1}, {0, 0.6, 0.8}}; sym_element_set_line(e, &l); }},
        {"circle", [](SYM_ELEMENT *e) { K_CIRCLE c = {{1, 2, 3}, 4.5, {0, 0, 1}}; sym_element_set_circle(e, &c); }},
        {"arc", [](SYM_ELEMENT *e) {
             K_ARC a = {{0, 0, 0}, 2, {0, 0, -1}, {2, 0, 0}, {0, 2, 0}};
             sym_element_set_arc(e, &a);
         }},
        {"ellipse", [](SYM_ELEMENT *e) {
             K_ELLIPSE el = {{1, 1, 0}, {1, 0, 0}, {0, 1, 0}, 3, 2};
             sym_element_set_ellipse(e, &el);
         }},
        {"elliptical arc", [](SYM_ELEMENT *e) {
             K_ELLIPTICALARC ea = {{1, 1, 0}, {0, 1, 0}, {-1, 0, 0}, 3, 2, {1, 4, 0}, {-1, 1, 0}};
             sym_element_set_elliptical_arc(e, &ea);
         }},
        {"text", [](SYM_ELEMENT *e) {
             K_TEXT t;
             memset(&t, 0, sizeof t);
             t.origin = {1, 2, 3};
             t.normal = {0, 0, 1};
             t.direction = {0, 1, 0};
             t.height = 2.5;
             t.width = 2;
             t.first_angle = 0.1;
             t.second_angle = 0.2;
             t.oblique_angle = 0.3;
             t.char_gap = 0.4;
             t.factor = 0.5;
             // Negative shorts and a byte above 127 show a lost sign or a sign too many on the way
             // back.
             t.font = -3;
             t.h_justification = 2;
             t.v_justification = 3;
             t.gen_flags = 6;
             t.gen_extra = -7;
             t.reserved = 200;
             t.text = text_abc;
             sym_element_set_text(e, &t);
         }},
        {"spline", [](SYM_ELEMENT *e) { sym_element_set_spline(e, 3, -4, ctrl, 4, knots, 8, weights, 4); }},
        {"closed polyline", [](SYM_ELEMENT *e) { sym_element_set_polyline(e, square, 4, 1); }},
        {"open polyline", [](SYM_ELEMENT *e) { sym_element_set_polyline(e, square, 3, 0); }},
    };
}

// Collects the filled positions of a list in order, passing over gaps. A null list gives an empty
// vector, so an absent list and an empty one compare equal here.
template <class T>
std::vector<T> items(const List<T> *l)
{
    std::vector<T> v;
    if (l)
        for (unsigned long p = 1; p < l->next_free(); p++) {
            T x;
            if (l->get(p, &x)) v.push_back(x);
        }
    return v;
}

void expect_same_element(const SYM_ELEMENT &w, const SYM_ELEMENT &r, const char *name)
{
    SCOPED_TRACE(name);
    // An ASSERT in this helper leaves the helper only; the calling test goes on with the next
    // element.
    ASSERT_EQ(r.type, w.type);
    // Indexed by element type, 1 to 7; slot 0 only keeps the numbers in line. A new type in this
    // range needs its size here and a wider test below.
    static const size_t sizes[8] = {0, sizeof(K_POINT), sizeof(K_SEGM), sizeof(K_LINE),
                                    sizeof(K_CIRCLE), sizeof(K_ARC), sizeof(K_ELLIPSE),
                                    sizeof(K_ELLIPTICALARC)};
    if (w.type >= 1 && w.type <= 7) {
        // Just the bytes of the type in use are compared, exactly, so any rounding of a double on
        // its way through the file fails.
        EXPECT_EQ(memcmp(&w.geometry, &r.geometry, sizes[w.type]), 0);
    } else if (w.type == 14) {
        const K_TEXT &a = w.geometry.text, &b = r.geometry.text;
        EXPECT_EQ(memcmp(&a, &b, offsetof(K_TEXT, font)), 0);   // origin, normal, direction
        // height and the six doubles after it are taken as one block, which holds only while they
        // stay next to each other in K_TEXT.
        EXPECT_EQ(memcmp(&a.height, &b.height, 7 * sizeof(double)), 0);
        EXPECT_EQ(a.font, b.font);
        EXPECT_EQ(a.reserved, b.reserved);
        EXPECT_EQ(a.h_justification, b.h_justification);
        EXPECT_EQ(a.v_justification, b.v_justification);
        EXPECT_EQ(a.gen_flags, b.gen_flags);
        EXPECT_EQ(a.gen_extra, b.gen_extra);
        ASSERT_NE(b.text, nullptr);
        EXPECT_EQ(kstrcmp(a.text, b.text), 0);
        // The loaded text must be a string of its own and not the pointer that was written.
        EXPECT_NE(a.text, b.text);
    } else if (w.type == 19) {
        EXPECT_EQ(r.spline.first, w.spline.first);
        EXPECT_EQ(r.spline.second, w.spline.second);
        auto wc = items(w.spline.control_points), rc = items(r.spline.control_points);
        // The sizes are settled first because memcmp reads as many points as were written, which
        // would run past a shorter list.
        ASSERT_EQ(rc.size(), wc.size());
        EXPECT_EQ(memcmp(rc.data(), wc.data(), wc.size() * sizeof(K_POINT)), 0);
        EXPECT_EQ(items(r.spline.knots), items(w.spline.knots));
        EXPECT_EQ(items(r.spline.weights), items(w.spline.weights));
    } else if (w.type == 20) {
        EXPECT_EQ(r.closed, w.closed);
        auto wp = items(w.points), rp = items(r.points);
        ASSERT_EQ(rp.size(), wp.size());
        EXPECT_EQ(memcmp(rp.data(), wp.data(), wp.size() * sizeof(K_POINT)), 0);
    }
}

TEST(SymWrite, RoundTripEveryType)
{
    std::vector<Case> cs = cases();
    // No layer at all, then the two ends and a middle value of what a layer byte can hold.
    const std::initializer_list<int> layer_sets[2] = {{}, {0, 77, 255}};
    SYM_HEADER h = plain_header();
    SYM_FILE s = {};
    ASSERT_EQ(sym_create(&h, "roundtrip.SYM", NULL, &s), 1);
    // Each case is written twice, once per layer set: k / 2 picks the case and k % 2 the layers.
    // So k = 5 is the line on layers 0, 77 and 255, with colour 6, style 0, low marks 5 and high
    // marks 10.
    std::vector<SYM_ELEMENT> written(cs.size() * 2);
    std::vector<SYM_ATTRIB> attribs;
    for (size_t k = 0; k < written.size(); k++) {
        cs[k / 2].make(&written[k]);
        SYM_ATTRIB a = attrib_on(layer_sets[k % 2], (unsigned char)(k + 1), (unsigned char)(k % 5));
        a.marks_low = (unsigned char)(k % 16);
        // The two marks add up to 15, an odd number, so they are never equal and swapping them is
        // always noticed.
        a.marks_high = (unsigned char)(15 - k % 16);
        attribs.push_back(a);
        ASSERT_EQ(sym_write_element(0, &written[k], &a, &s), 1) << cs[k / 2].name;
    }
    ASSERT_EQ(sym_close(&s), 1);

    SYM_HEADER r;
    SYM_FILE rs = {};
    ASSERT_EQ(sym_open("roundtrip.SYM", &r, &rs, 0), 1);
    EXPECT_EQ(rs.read_status, SYM_END);
    ASSERT_EQ(rs.element_count, (int32_t)written.size());
    EXPECT_EQ(rs.records_counted, (int32_t)written.size());
    for (size_t k = 0; k < written.size(); k++) {
        const SYM_LOADED *l = rs.elements[k];
        expect_same_element(written[k], l->element, cs[k / 2].name);
        SYM_ATTRIB want = attribs[k];
        // The writer was asked for the next id each time, so the ids run from 1 in writing order.
        // Like kind, which must come back as the element type, the id was still 0 in the
        // attributes handed to the writer.
        want.id = (unsigned short)(k + 1);
        want.kind = (unsigned char)written[k].type;
        EXPECT_TRUE(same_attrib(l->attrib, want)) << cs[k / 2].name << " attributes";
    }
    sym_close(&rs);
}

// ------------------------------------------------------------ the fixture

// The file every build writes: one record of each type the importer
// writes, on 0, 1 and 3 layers, and one user class with two records.
void write_fixture(const char *path)
{
    SYM_HEADER h = plain_header();
    strcpy(h.author, "sym");
    strcpy(h.title, "FIXTURE");
    h.revision = 1;
    h.element_count = 7;
    // Fixed times keep the bytes the same on each run; the clock would change the header and the
    // trailer.
    h.created = 1000000000;
    h.modified = 1234567890;
    SYM_FILE s = {};
    ASSERT_EQ(sym_create(&h, path, NULL, &s), 1);
    std::vector<Case> cs = cases();
    const char *wanted[] = {"point", "segment", "circle", "arc", "text", "closed polyline",
                            "open polyline"};
    int k = 0;
    // The wanted names drive the outer loop, so their order sets the order in the file, and
    // cases() can be rearranged or extended without touching the fixture.
    for (const char *w : wanted)
        for (const Case &c : cs)
            if (strcmp(c.name, w) == 0) {
                SYM_ELEMENT e;
                c.make(&e);
                // The layers take turns: none for k = 0, 3 and 6, one for 1 and 4, three for 2 and
                // 5. The colours run from 10 to 16, and the reading test checks them.
                SYM_ATTRIB a = k % 3 == 0 ? attrib_on({}) : k % 3 == 1 ? attrib_on({4}) : attrib_on({1, 2, 200});
                a.colour = (unsigned char)(10 + k);
                ASSERT_EQ(sym_write_element(0, &e, &a, &s), 1);
                k++;
            }
    SYM_USERDATA u;
    memset(&u, 0, sizeof u);
    kstrcpy(u.class_name, u"TAG");
    // The format describes the 32 data bytes: P is a point of three doubles (24), l a 32-bit
    // number (4) and 2c two wide characters (4). data_size and the offsets of the copies below
    // must agree with it.
    strcpy(u.format, "P l 2c");
    u.class_number = 12;
    u.data_size = 32;
    unsigned char data[32];
    double pt[3] = {1, 2, 3};
    int32_t lv = -5;
    kchar two[2] = {u'O', u'K'};
    memcpy(data, pt, 24);
    memcpy(data + 24, &lv, 4);
    // Four bytes are the two characters O and K; the count in the format makes a closing NUL
    // unnecessary.
    memcpy(data + 28, two, 4);
    u.data = data;
    u.head_byte = 1;
    u.head_long = 99;
    ASSERT_EQ(sym_add_user_data(&u, &s), 1);
    // Only head_long changes, which tells the two records apart. The class is the same, so it is
    // not written a second time.
    u.head_long = 100;
    ASSERT_EQ(sym_add_user_data(&u, &s), 1);
    ASSERT_EQ(sym_close(&s), 1);
}

TEST(SymWrite, EveryBuildWritesTheFixtureByteForByte)
{
    // A failed ASSERT in write_fixture returns to this point and not out of the test; the
    // comparison below then fails as well, on an incomplete file.
    write_fixture("fixture_out.SYM");
    Bytes mine = slurp("fixture_out.SYM");
    Bytes committed = slurp(std::string(KELM_TEST_DATA) + "/sym/fixture.SYM");
    // slurp gives no bytes for a missing file, so this check turns a long hex difference into a
    // plain message.
    ASSERT_FALSE(committed.empty()) << "tests/data/sym/fixture.SYM is missing";
    EXPECT_EQ(hex(mine), hex(committed));

    SYM_HEADER r;
    SYM_FILE rs = {};
    // The committed file is read, not the one just written, so the checks below also hold the
    // reader to the stored bytes.
    ASSERT_EQ(sym_open((std::string(KELM_TEST_DATA) + "/sym/fixture.SYM").c_str(), &r, &rs, 0), 1);
    EXPECT_STREQ(r.title, "FIXTURE");
    EXPECT_EQ(r.created, 1000000000);
    EXPECT_EQ(r.modified, 1234567890);
    EXPECT_EQ(rs.read_status, SYM_END);
    ASSERT_EQ(rs.element_count, 7);
    // The types in the order of the wanted names in write_fixture; both polylines are type 20.
    const short types[7] = {1, 2, 4, 5, 14, 20, 20};
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(rs.elements[k]->element.type, types[k]);
        EXPECT_EQ(rs.elements[k]->attrib.colour, 10 + k);
    }
    EXPECT_EQ(kstrcmp(rs.elements[4]->element.geometry.text.text, text_abc), 0);
    ASSERT_EQ(rs.user_count, 3);   // the class, then its two records
    // Entry 0 is the class itself; the data records follow as 1 and 2.
    EXPECT_EQ(rs.user_records[0].class_number, 12);
    EXPECT_EQ(rs.user_records[0].data_size, 32);
    EXPECT_EQ(rs.user_records[2].head_long, 100);
    double pt[3];
    // Copied out with memcpy because data is a plain byte buffer, with no promise of the alignment
    // a double needs.
    memcpy(pt, rs.user_records[1].data, 24);
    EXPECT_EQ(pt[2], 3.0);
    EXPECT_EQ(memcmp(rs.user_records[1].data + 28, u"OK", 4), 0);
    sym_read_elements(&rs);   // loading again gives the same table
    // The second load has to start from nothing; adding to the first would give 14 elements and 6
    // user entries.
    EXPECT_EQ(rs.element_count, 7);
    EXPECT_EQ(rs.records_counted, 9);
    EXPECT_EQ(rs.user_count, 3);
    sym_close(&rs);
}

}  // namespace
