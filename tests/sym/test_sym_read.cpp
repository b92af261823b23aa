// The symbol-file reader: the results of opening, the rule that decides
// which records are kept, files of versions 1.0 and 1.01 made by hand,
// damaged records that must end the loading cleanly, deep copies of the
// element model, the typed codec refusing a wrong argument, and every
// allocation of reading and writing made to fail once.
#include <gtest/gtest.h>

#include "sym_helpers.h"

namespace {

// The doubles 1.0, 2.0 and 3.0 as little-endian hex, lowest byte first.
const char *D1 = "000000000000f03f";
const char *D2 = "0000000000000040";
const char *D3 = "0000000000000840";

// The shifts fix the byte order whatever the host uses: 45 gives 2d000000.
std::string le32(uint32_t v)
{
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    return hex(b, 4);
}

std::string zeros(size_t n) { return std::string(2 * n, '0'); }

// A record: type, length (default: the whole record, head included), body.
std::string rec(const char *type, const std::string &body, long length = -1)
{
    // The body is measured through unhex because it may hold blanks. The 5 added below is the type
    // byte and the four length bytes: a point without layers has 16 attribute bytes and 24 of
    // geometry, so its length says 45.
    size_t n = unhex(body).size();
    return std::string(type) + le32((uint32_t)(length >= 0 ? length : (long)n + 5)) + body;
}

// The 1.5 attribute part: id 1, colour 7, style 2, no marks, the flag
// short, an empty wide string, no layers.
std::string attr(const char *flag = "ffff") { return std::string("01000000 0702 0000 00000000 ") + flag + " 00 00"; }

// The flag is the only thing that varies between these points, which lets a test put down a kept
// or load changes to the record's fate alone.
std::string point(const char *flag = "ffff") { return rec("01", attr(flag) + D1 + D2 + D3); }

// A class record: name, class number 12, the format field of 100 bytes.
std::string class_record(const std::string &format)
{
    Bytes f(format.begin(), format.end());
    // Short formats are filled up with NULs; one of exactly 100 letters gets none, which a
    // damaged-record case relies on. The length 202 is the body alone (100 + 2 + 100): unlike
    // element records, class and user data records do not count their 5 head bytes.
    f.resize(100, 0);
    return rec("42", zeros(100) + "0c00" + hex(f), 202);
}

// A header without records, as the writer writes it.
Bytes empty_file()
{
    SYM_HEADER h = plain_header();
    SYM_FILE s = {};
    // EXPECT is used because an ASSERT, which returns without a value, does not compile in a
    // function that returns Bytes.
    EXPECT_EQ(sym_create(&h, "empty.SYM", NULL, &s), 1);
    EXPECT_EQ(sym_close(&s), 1);
    return slurp("empty.SYM");
}

// What is left of a load after the file is closed: the result of sym_open, and the counters and
// status of SYM_FILE.
struct Loaded {
    short open;
    int32_t elements;
    int32_t counted;
    short status;
    int32_t users;
};

Loaded load(const Bytes &file, const char *name = "case.SYM")
{
    spill(name, file);
    SYM_HEADER h;
    SYM_FILE s = {};
    // For a result other than 1 the counters stay 0 and nothing is freed or closed, so callers
    // look at open before the rest.
    Loaded l = {sym_open(name, &h, &s, 0), 0, 0, 0, 0};
    if (l.open == 1) {
        // The numbers are taken out before sym_close ends the use of s.
        l.elements = s.element_count;
        l.counted = s.records_counted;
        l.status = s.read_status;
        l.users = s.user_count;
        sym_header_free(&h);
        sym_close(&s);
    }
    return l;
}

Bytes with_records(const std::string &records)
{
    // The header still says 0 elements although records follow. The tests expect these to load all
    // the same, so the reader must not go by that number.
    Bytes b = empty_file();
    Bytes r = unhex(records);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

TEST(SymRead, OpenResults)
{
    // With the version line these make the 19 lines that stand before the trailer.
    std::string lines18;
    for (int k = 0; k < 18; k++) lines18 += "x\n";
    // 102 is for a file that starts like a symbol file but names an unknown version, even when the
    // line is not ended; 101 is for a wrong start or a header or trailer that stops early. The NUL
    // bytes are added as std::string(8, '\0') because a plain literal would end at the first of
    // them.
    struct {
        const char *name;
        std::string text;
        short result;
    } table[] = {
        {"empty file", "", 101},
        {"not a symbol file", "hello\nworld\n", 101},
        {"unknown version", "KELM-CAD 2.0\n" + lines18 + "\x1a" + std::string(8, '\0'), 102},
        {"version without line break", "KELM-CAD 2.0", 102},
        {"header cut short", "KELM-CAD 1.5\nCreated by : x\n", 101},
        {"trailer cut short", "KELM-CAD 1.5\n" + lines18 + "\x1a\1\2", 101},
        {"no records", "KELM-CAD 1.5\n" + lines18 + "\x1a" + std::string(8, '\0'), 1},
    };
    for (auto &t : table) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(load(Bytes(t.text.begin(), t.text.end())).open, t.result);
    }
    SYM_HEADER h;
    SYM_FILE s = {};
    EXPECT_EQ(sym_open("no/such/dir/x.SYM", &h, &s, 0), 107);
    // A failed opening leaves mode at the 0 it was given.
    EXPECT_EQ(s.mode, 0);
}

TEST(SymRead, KeepsRecordsFlaggedOneOrMinusOne)
{
    // The flag shorts are 0, 1, -1 and 2 once their bytes are read low byte first. All four
    // records are counted, but just the second and third become elements.
    Loaded l = load(with_records(point("0000") + point("0100") + point("ffff") + point("0200")));
    EXPECT_EQ(l.open, 1);
    EXPECT_EQ(l.counted, 4);
    EXPECT_EQ(l.elements, 2);
    EXPECT_EQ(l.status, SYM_END);
}

// Each damaged file ends the loading cleanly: what came before is kept, a
// record that can be skipped by its length is, and nothing is read beyond
// a record.
TEST(SymRead, DamagedRecords)
{
    // A text up to its length byte: 16 attribute bytes, 16 doubles (128), five shorts (10) and one
    // more byte. The case that uses it then claims c8, or 200, characters and supplies one.
    std::string text_fixed = attr() + zeros(128) + zeros(10) + "00";
    // SYM_END with one element means the odd record was stepped over and the point after it was
    // read. SYM_FAILED means loading stopped there, so a point before the damage counts and one
    // after it does not. In users a class counts as well as its data: a class with one record
    // gives 2, and a refused class gives 0 because its data is skipped too.
    struct {
        const char *name;
        std::string records;
        int32_t elements;
        short status;
        int32_t users;
    } table[] = {
        {"unknown type is skipped by its length", rec("63", "0102030405") + point(), 1, SYM_END, 0},
        {"length 0", point() + "01" + le32(0) + point(), 1, SYM_FAILED, 0},
        {"length below the head", point() + "01" + le32(3) + point(), 1, SYM_FAILED, 0},
        {"length beyond the end", point() + rec("01", attr() + D1, 1000), 1, SYM_FAILED, 0},
        {"head cut short", point() + "012d00", 1, SYM_FAILED, 0},
        {"truncated geometry", rec("01", attr() + D1 + D2) + point(), 0, SYM_FAILED, 0},
        {"polyline count 65535 in 100 bytes", rec("14", attr() + "0000ffff" + zeros(75)), 0, SYM_FAILED, 0},
        {"polyline count 30000 in 100 bytes", rec("14", attr() + "00003075" + zeros(75)), 0, SYM_FAILED, 0},
        {"spline counts beyond the record", rec("13", attr() + "00000000ffffffffffff" + zeros(40)), 0, SYM_FAILED, 0},
        {"group count beyond the record", rec("0f", attr() + "ffff" + "01000000"), 0, SYM_FAILED, 0},
        {"group ids, then a point", rec("0f", attr() + "0200" + "0100000002000000") + point(), 1, SYM_END, 0},
        {"layer count beyond the record", rec("01", "01000000 0702 0000 00000000 ffff 00 c8" + std::string(D1) + D2 + D3), 0, SYM_FAILED, 0},
        {"string in the attributes beyond the record", rec("01", "01000000 0702 0000 00000000 ffff ff"), 0, SYM_FAILED, 0},
        {"text string beyond the record", rec("0e", text_fixed + "c8" + "6100"), 0, SYM_FAILED, 0},
        {"user data before any class", rec("43", "01" + le32(7), 5) + point(), 1, SYM_END, 0},
        {"class whose format overflows", class_record("999999999d999999999d") + rec("43", "01" + le32(7), 5) + point(), 1, SYM_END, 0},
        {"class with a bad format letter", class_record("dQ") + point(), 1, SYM_END, 0},
        {"class format without NUL", class_record(std::string(100, 'd')) + rec("43", "01" + le32(7) + zeros(400), 405) + point(), 1, SYM_END, 2},
        {"user data shorter than its class", class_record("4d") + rec("43", "01" + le32(7) + zeros(8), 13) + point(), 0, SYM_FAILED, 1},
    };
    for (auto &t : table) {
        SCOPED_TRACE(t.name);
        Loaded l = load(with_records(t.records));
        // Damage among the records does not change the result of sym_open; it shows in read_status
        // alone. A failed ASSERT here also ends the rows that follow.
        ASSERT_EQ(l.open, 1);
        EXPECT_EQ(l.elements, t.elements);
        EXPECT_EQ(l.status, t.status);
        EXPECT_EQ(l.users, t.users);
    }
}

// Versions 1.0 and 1.01: no ids, an 8-bit string in the attributes and in
// texts; 1.0 has a 21-byte text trailer.  Polylines do not exist there.
TEST(SymRead, OlderVersions)
{
    // The version line, 8 labelled lines and 10 empty ones make up the 19 lines of the header.
    std::string lines;
    const char *labels[] = {"Created by : old", "Date       : x", "Modified by: ", "Date       : y",
                            "Title      : OLD", "Revision   : 2", "N.Elements : 3", "Comment    : "};
    for (const char *l : labels) lines += std::string(l) + "\n";
    for (int k = 0; k < 10; k++) lines += "\n";
    // colour 7, style 2, nibbles, 4 bytes, the flag 1, an empty 8-bit string, layer 3
    std::string old_attr = "0702 0000 00000000 0100 00 01 03";
    // After the three doubles of the origin, 104 zero bytes stand for the other 13. Then come the
    // shorts 1, 2, 3, 0, 0, a zero byte and the string: length 4 and the bytes 61 62 63 e9, one
    // per character, which must widen to abc and U+00E9.
    std::string text = rec("0e", old_attr + std::string(D1) + D2 + D3 + zeros(104) + "0100" +
                                     "0200" + "0300" + "0000" + "0000" + "00" + "04616263e9");
    // The polyline type (14 hex, 20 decimal) stands in the middle on purpose: it must be passed
    // over, and the point behind it must still be found. So 2 elements load although the header
    // says 3.
    std::string records = text + rec("14", old_attr + "00000000") + rec("01", old_attr + D1 + D2 + D3);
    // Both trailers carry the times 100 and 200: version 1.0 as text, 9 characters filled up with
    // 12 blanks to 21, and version 1.01 as the byte 1a and two 32-bit numbers, 64 and c8 in hex.
    struct {
        const char *version;
        std::string trailer;
    } table[] = {
        {"1.0", "V 100 200" + std::string(12, ' ')},
        {"1.01", std::string("\x1a", 1) + std::string((const char *)unhex("64000000c8000000").data(), 8)},
    };
    for (auto &t : table) {
        SCOPED_TRACE(t.version);
        std::string head = std::string("KELM-CAD ") + t.version + "\n" + lines + t.trailer;
        Bytes b(head.begin(), head.end());
        Bytes r = unhex(records);
        b.insert(b.end(), r.begin(), r.end());
        spill("old.SYM", b);
        SYM_HEADER h;
        SYM_FILE s = {};
        ASSERT_EQ(sym_open("old.SYM", &h, &s, 0), 1);
        EXPECT_STREQ(h.version, t.version);
        EXPECT_STREQ(h.author, "old");
        EXPECT_STREQ(h.title, "OLD");
        EXPECT_EQ(h.revision, 2);
        EXPECT_EQ(h.created, 100);
        EXPECT_EQ(h.modified, 200);
        EXPECT_EQ(s.read_status, SYM_END);
        ASSERT_EQ(s.element_count, 2);
        const SYM_LOADED *l = s.elements[0];
        EXPECT_EQ(l->element.type, 14);
        ASSERT_NE(l->element.geometry.text.text, nullptr);
        EXPECT_EQ(kstrcmp(l->element.geometry.text.text, u"abc\u00e9"), 0);
        EXPECT_EQ(l->element.geometry.text.font, 1);
        EXPECT_EQ(l->element.geometry.text.v_justification, 3);
        EXPECT_EQ(l->attrib.colour, 7);
        EXPECT_EQ(get_string_bit(l->attrib.layers, 3), 1);
        EXPECT_EQ(s.elements[1]->element.type, 1);
        EXPECT_EQ(s.elements[1]->element.geometry.point.z, 3.0);
        sym_header_free(&h);
        sym_close(&s);
    }
}

// ------------------------------------------------------------ element model

TEST(SymElement, CopiesAreDeep)
{
    kchar word[] = u"door";
    K_TEXT t;
    memset(&t, 0, sizeof t);
    t.text = word;
    SYM_ELEMENT a;
    ASSERT_EQ(sym_element_set_text(&a, &t), 1);
    // The setter must take its own copy of the string, so word may change or go away afterwards.
    EXPECT_NE(a.geometry.text.text, word);
    SYM_ELEMENT b(a);
    // Writing through the copy would show in a if the two shared their text.
    b.geometry.text.text[0] = u'D';
    EXPECT_EQ(kstrcmp(a.geometry.text.text, u"door"), 0);

    // A sparse point list copies its present points, in order.
    SYM_ELEMENT p;
    p.type = 20;
    p.points = new List<K_POINT>(4);
    // Positions count from 1, and 2 is left empty. The copy closes the gap: the point from
    // position 3 moves to 2, and the next free position is 3.
    p.points->put(1, K_POINT{1, 0, 0});
    p.points->put(3, K_POINT{3, 0, 0});
    SYM_ELEMENT q;
    q = p;
    ASSERT_NE(q.points, p.points);
    ASSERT_EQ(q.points->next_free(), 3u);
    K_POINT x;
    ASSERT_EQ(q.points->get(2, &x), 1);
    EXPECT_EQ(x.x, 3.0);

    const K_POINT c[2] = {{0, 0, 0}, {1, 1, 1}};
    const double k[2] = {0, 1};
    SYM_ELEMENT s;
    ASSERT_EQ(sym_element_set_spline(&s, 1, 2, c, 2, k, 2, NULL, 0), 1);
    SYM_ELEMENT s2 = s;
    // Knot 1 is 0.0 in both splines at first; the 5.0 put into the copy must not reach the
    // original.
    s2.spline.knots->put(1, 5.0);
    double v;
    ASSERT_EQ(s.spline.knots->get(1, &v), 1);
    EXPECT_EQ(v, 0.0);
    // Absent weights stay absent in a copy and do not turn into an empty list.
    EXPECT_EQ(s2.spline.weights, nullptr);

    s2 = s2;   // self-assignment keeps the element
    EXPECT_EQ(s2.type, 19);
}

TEST(SymCodec, RefusesAnArgumentThatDoesNotMatchItsLetter)
{
    // Each refused call below is expected to raise an assertion; the hook counts them instead of
    // showing them.
    SilentAsserts quiet;
    SYM_BUF b = {};
    unsigned char two[2] = {1, 2};
    // Four kinds of mismatch: a short for d, one value where 2b wants two, two bytes where 3b
    // wants three, and one argument too many.
    EXPECT_EQ(sym_write_fields(&b, "d", {(int16_t)1}), 0);
    EXPECT_EQ(sym_write_fields(&b, "2b", {(uint8_t)1}), 0);
    EXPECT_EQ(sym_write_fields(&b, "3b", {SymArg::bytes(two, 2)}), 0);
    EXPECT_EQ(sym_write_fields(&b, "i", {(int16_t)1, (int16_t)2}), 0);
    // A count of 0 takes no argument, so the one value belongs to i. The buffer then holds just fe
    // ff (-2), which also proves that the four refused calls wrote nothing.
    EXPECT_EQ(sym_write_fields(&b, "0b i", {(int16_t)-2}), 1);
    EXPECT_EQ(hex(b.data, b.length), "feff");
    sym_buf_free(&b);
    EXPECT_EQ(SilentAsserts::count(), 4);

    unsigned char in[3] = {1, 2, 3};
    SYM_CURSOR c = {in, 3};
    int32_t l;
    EXPECT_EQ(sym_read_fields(&c, "l", {&l}), 0);   // short: no misuse
    EXPECT_EQ(SilentAsserts::count(), 4);
    // The cursor is set up again so that the next call fails for its argument and not for missing
    // data: an i needs two bytes, and three are there.
    c = {in, 3};
    double d;
    EXPECT_EQ(sym_read_fields(&c, "i", {&d}), 0);
    EXPECT_EQ(SilentAsserts::count(), 5);
}

// ------------------------------------------------------------ out of memory

void write_some(const char *path)
{
    // Every step may fail here, so results decide only whether the next call makes sense. The file
    // is closed whatever happened to its records, and the test judges by the blocks left over.
    SYM_HEADER h = plain_header();
    kchar line[] = u"free";
    // A free line gives the reader a header string to allocate, so sym_header_free has work to do
    // in the test below.
    h.free_lines[3] = line;
    SYM_FILE s = {};
    // A failed creation leaves no file to close; any block it kept would show in the caller's
    // count.
    if (sym_create(&h, path, NULL, &s) != 1) return;
    kchar txt[] = u"label";
    K_TEXT t;
    memset(&t, 0, sizeof t);
    t.text = txt;
    SYM_ELEMENT e;
    SYM_ATTRIB a = attrib_on({1, 2});
    if (sym_element_set_text(&e, &t) == 1) sym_write_element(0, &e, &a, &s);
    K_POINT pts[3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    if (sym_element_set_polyline(&e, pts, 3, 0) == 1) sym_write_element(0, &e, &a, &s);
    SYM_USERDATA u;
    memset(&u, 0, sizeof u);
    strcpy(u.format, "l");
    u.data_size = 4;
    unsigned char data[4] = {1, 2, 3, 4};
    u.data = data;
    sym_add_user_data(&u, &s);
    sym_close(&s);
}

TEST(SymMemory, EveryAllocationFailingOnceEndsCleanly)
{
    write_some("memory_ref.SYM");
    // Taken after the reference file is written without failures, so each round is measured
    // against a settled pool.
    size_t blocks = kplat_pool_live_blocks();
    // Round n lets the n-th allocation fail, first while writing and then while reading. Rounds
    // with n beyond the allocations a run makes pass without a failure.
    for (unsigned long n = 1; n <= 60; n++) {
        SCOPED_TRACE(n);
        kplat_pool_fail_at(n);
        write_some("memory.SYM");
        // Disarmed before the checks, so that a failure still pending cannot hit later code.
        kplat_pool_fail_at(0);
        // The elements of write_some are destroyed when it returns, so any extra block here is a
        // leak of the failed run.
        EXPECT_EQ(kplat_pool_live_blocks(), blocks);

        kplat_pool_fail_at(n);
        SYM_HEADER h;
        SYM_FILE s = {};
        if (sym_open("memory_ref.SYM", &h, &s, 0) == 1) {
            // Opening may succeed although loading ran out of memory; the file then still has to
            // be freed and closed like a complete one.
            EXPECT_TRUE(s.read_status == SYM_END || s.read_status == SYM_NO_MEMORY);
            sym_header_free(&h);
            sym_close(&s);
        }
        kplat_pool_fail_at(0);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks);
    }
    EXPECT_EQ(kplat_pool_check(), 0u);
}

}  // namespace
