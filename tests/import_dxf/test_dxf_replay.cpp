/* The replays of insertions and dimensions.  What they hunt: a reused
 * replay that hands out records of an earlier use, records lost, reordered
 * or cut where the memory part ends and the overflow file takes over, a
 * read position that cannot be gone back to (the dimension header reads
 * ahead), and an allocation that fails without the import stopping with
 * the replay message. */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dxf_import.h"
#include "kplatform.h"
#include "kwchar.h"

namespace {

K_ELEMENT_ATTRIB attributes(unsigned char colour)
{
    K_ELEMENT_ATTRIB a{};
    a.colour = colour;
    return a;
}

void write_points(DXF_REPLAY *r, int count, unsigned char colour)
{
    for (int i = 0; i < count; i++) {
        K_ELEMENT e;
        e.type = 1;
        e.point = K_POINT{(double)i, 0, 0};
        K_ELEMENT_ATTRIB a = attributes(colour);
        ASSERT_EQ(dxf_replay_write(r, &e, &a), 1);
    }
}

int read_all(DXF_REPLAY *r, unsigned char colour)
{
    int n = 0;
    K_ELEMENT e;
    K_ELEMENT_ATTRIB a;
    while (dxf_replay_read(r, &e, &a) == 1) {
        EXPECT_EQ(a.colour, colour) << "a record of an earlier use was read";
        n++;
    }
    return n;
}

/* Record i of the mixed sequence: a point, a closed polyline of i % 5 + 1
 * points, or a circle; its colour and coordinates tell it from the others. */
void mixed_record(int i, K_ELEMENT *e, K_ELEMENT_ATTRIB *a)
{
    *a = attributes((unsigned char)(i % 250 + 1));
    a->source_number = i;
    if (i % 3 == 0) {
        e->type = 1;
        e->point = K_POINT{(double)i, 1, 2};
    } else if (i % 3 == 1) {
        List<K_POINT> pts(8);
        for (int k = 0; k <= i % 5; k++) pts.append(K_POINT{(double)i, (double)k, 0});
        e->type = 20;
        e->polyline.create(&pts, 1);
    } else {
        e->type = 4;
        e->circle.centre = K_POINT{(double)i, 0, 0};
        e->circle.radius = i + 0.5;
    }
}

/* Reads record i and checks it is the one mixed_record wrote. */
void expect_mixed(DXF_REPLAY *r, int i)
{
    K_ELEMENT e;
    K_ELEMENT_ATTRIB a;
    ASSERT_EQ(dxf_replay_read(r, &e, &a), 1) << "record " << i;
    ASSERT_EQ(a.source_number, i);
    EXPECT_EQ(a.colour, i % 250 + 1);
    if (i % 3 == 0) {
        ASSERT_EQ(e.type, 1);
        EXPECT_EQ(e.point.x, i);
    } else if (i % 3 == 1) {
        ASSERT_EQ(e.type, 20);
        /* closed on writing: the first point again at the end, delivered open */
        int n = i % 5 + 1;
        ASSERT_EQ((int)e.polyline.points->next_free() - 1, n + 1);
        K_POINT last{};
        e.polyline.points->get((unsigned long)(n + 1), &last);
        EXPECT_EQ(last.y, 0);
        EXPECT_EQ(e.polyline.closed, 0);
    } else {
        ASSERT_EQ(e.type, 4);
        EXPECT_EQ(e.circle.radius, i + 0.5);
    }
}

} // namespace

TEST(Replay, AReusedReplayHoldsOnlyItsOwnRecords)
{
    DXF_REPLAY *f = dxf_replay_open();
    ASSERT_NE(f, nullptr);
    write_points(f, 5, 1);
    ASSERT_EQ(dxf_replay_seal(f), 1);
    EXPECT_EQ(read_all(f, 1), 5);
    dxf_replay_done(f);

    /* The same replay again: shorter, then nothing written at all. */
    DXF_REPLAY *g = dxf_replay_open();
    ASSERT_EQ(g, f);
    write_points(g, 2, 2);
    ASSERT_EQ(dxf_replay_seal(g), 1);
    EXPECT_EQ(read_all(g, 2), 2);
    dxf_replay_done(g);

    DXF_REPLAY *h = dxf_replay_open();
    ASSERT_EQ(dxf_replay_seal(h), 1);
    EXPECT_EQ(read_all(h, 3), 0);

    /* Several in use at once are distinct. */
    DXF_REPLAY *k = dxf_replay_open();
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k, h);
    dxf_replay_done(k);
    dxf_replay_done(h);
    dxf_replay_close_spares();
}

/* Bounds that put the overflow at no record, mid-way and at the first. */
TEST(Replay, RecordsComeBackInOrderAcrossTheOverflow)
{
    for (size_t bound : {(size_t)0, (size_t)3000, (size_t)1}) {
        SCOPED_TRACE(bound);
        dxf_replay_set_bound(bound);
        DXF_REPLAY *r = dxf_replay_open();
        ASSERT_NE(r, nullptr);
        const int n = 120;
        for (int i = 0; i < n; i++) {
            K_ELEMENT e;
            K_ELEMENT_ATTRIB a;
            mixed_record(i, &e, &a);
            ASSERT_EQ(dxf_replay_write(r, &e, &a), 1);
        }
        EXPECT_EQ(r->spill != nullptr, bound != 0);
        ASSERT_EQ(dxf_replay_seal(r), 1);
        for (int i = 0; i < 10; i++) expect_mixed(r, i);
        /* What the dimension header does: read ahead, then go back. */
        DXF_REPLAY_POS at = dxf_replay_tell(r);
        for (int i = 10; i < n; i++) expect_mixed(r, i);
        ASSERT_EQ(dxf_replay_seek(r, at), 1);
        for (int i = 10; i < n; i++) expect_mixed(r, i);
        K_ELEMENT e;
        K_ELEMENT_ATTRIB a;
        EXPECT_EQ(dxf_replay_read(r, &e, &a), 0);
        dxf_replay_done(r);
        /* Reused after an overflow: only the new records. */
        r = dxf_replay_open();
        write_points(r, 3, 7);
        ASSERT_EQ(dxf_replay_seal(r), 1);
        EXPECT_EQ(read_all(r, 7), 3);
        dxf_replay_done(r);
    }
    dxf_replay_set_bound(0);
    dxf_replay_close_spares();
}

TEST(Replay, AFailedAllocationFailsTheWriteOrTheOpen)
{
    kplat_pool_fail_at(1);
    EXPECT_EQ(dxf_replay_open(), nullptr);
    DXF_REPLAY *r = dxf_replay_open();
    ASSERT_NE(r, nullptr);
    K_ELEMENT e;
    e.type = 1;
    K_ELEMENT_ATTRIB a = attributes(1);
    kplat_pool_fail_at(1);
    EXPECT_EQ(dxf_replay_write(r, &e, &a), 0);
    kplat_pool_fail_at(0);
    dxf_replay_done(r);
    dxf_replay_close_spares();
}

namespace {

std::string temp_path(const char *name)
{
    const char *t = std::getenv("TMPDIR");
#ifdef _WIN32
    if (t == nullptr) t = std::getenv("TEMP");
#endif
    return std::string(t && *t ? t : "/tmp") + "/" + name;
}

/* A drawing whose first entity is an insertion of a block of three lines,
 * then a dimension with its block of two lines, and a line: no allocation
 * of the delivery but the replays' (a text would allocate its own). */
const char *const drawing =
    "0\nSECTION\n2\nHEADER\n9\n$LUNITS\n70\n2\n0\nENDSEC\n"
    "0\nSECTION\n2\nBLOCKS\n"
    "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n"
    "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
    "0\nLINE\n8\n0\n10\n1\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n"
    "0\nLINE\n8\n0\n10\n1\n20\n1\n30\n0\n11\n0\n21\n1\n31\n0\n"
    "0\nENDBLK\n8\n0\n"
    "0\nBLOCK\n8\n0\n2\n*D1\n70\n1\n10\n0\n20\n0\n30\n0\n"
    "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
    "0\nLINE\n8\n0\n10\n0\n20\n1\n30\n0\n11\n10\n21\n1\n31\n0\n"
    "0\nENDBLK\n8\n0\n"
    "0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n"
    "0\nINSERT\n8\n0\n2\nB\n10\n5\n20\n5\n30\n0\n"
    "0\nDIMENSION\n8\n0\n2\n*D1\n10\n10\n20\n0\n30\n0\n70\n0\n13\n0\n23\n0\n33\n0\n14\n10\n24\n0\n34\n0\n"
    "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n3\n21\n4\n31\n0\n"
    "0\nENDSEC\n0\nEOF\n";

struct Delivery {
    std::vector<short> codes;
    std::string error; /* of the last call */
};

/* The elements of the drawing, with the n-th allocation from the first
 * element call on failing (0 none). */
Delivery deliver(const std::string &path, unsigned long fail)
{
    Delivery d;
    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    std::string src = KELM_SOURCE_DIR "/import/dxf";
    ascii_to_unicode(start->host_dir, src.c_str(), 255);
    ascii_to_unicode(start->message_dir, src.c_str(), 255);
    kchar wpath[256];
    ascii_to_unicode(wpath, path.c_str(), 256);
    start->file_path = wpath;
    start->tolerance.linear = 1e-6;
    start->tolerance.angular = 1e-6;
    ascii_to_unicode(info->report_path, (path + ".txt").c_str(), 256);
    EXPECT_EQ(kelm_in_start_import(start, info), 0);
    kplat_pool_fail_at(fail);
    K_ELEMENT *e = new K_ELEMENT();
    for (int guard = 0; guard < 100; guard++) {
        K_ELEMENT_ATTRIB a{};
        short code = kelm_in_get_element(&a, e);
        d.codes.push_back(code);
        if (code == IMP_END_OF_FILE || code == IMP_ERROR) break;
    }
    kplat_pool_fail_at(0);
    char err[512];
    unicode_to_ascii(err, kelm_in_get_last_error(), sizeof err);
    d.error = err;
    delete e;
    kelm_in_end_import();
    std::remove((path + ".txt").c_str());
    delete start;
    delete info;
    return d;
}

} // namespace

/* Every allocation of the delivery in turn fails: the import either ends
 * as it does without the failure, or stops with the replay message after
 * a prefix of the records, and never hands out a record after that. */
TEST(Replay, AFailedAllocationStopsTheImportWithTheReplayMessage)
{
    std::string path = temp_path("drl_replay_fail.dxf");
    std::ofstream(path, std::ios::binary) << drawing;
    Delivery whole = deliver(path, 0);
    ASSERT_EQ(whole.codes.back(), IMP_END_OF_FILE);
    /* group of 3, dimension of 2, the line, the end */
    EXPECT_EQ(whole.codes, (std::vector<short>{5, 6, 6, 6, 7, 3, 6, 6, 7, 1, 8}));
    int stopped = 0;
    for (unsigned long n = 1; n <= 12; n++) {
        SCOPED_TRACE(n);
        Delivery d = deliver(path, n);
        if (d.codes == whole.codes) continue;
        ASSERT_EQ(d.codes.back(), IMP_ERROR);
        stopped++;
        std::vector<short> prefix(whole.codes.begin(), whole.codes.begin() + (long)(d.codes.size() - 1));
        EXPECT_EQ(std::vector<short>(d.codes.begin(), d.codes.end() - 1), prefix);
        EXPECT_NE(d.error.find("insertion or dimension could not be kept"), std::string::npos) << d.error;
    }
    EXPECT_GE(stopped, 2) << "no allocation of the replays was reached";
    std::remove(path.c_str());
}
