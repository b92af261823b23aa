/* The replay files of insertions and dimensions: a file given back is kept
 * and handed out again, and what a later use reads is only what that use
 * wrote, never the longer records of an earlier one. */
#include <gtest/gtest.h>

#include <cstdio>

#include "dxf_import.h"

namespace {

K_ELEMENT_ATTRIB attributes(unsigned char colour)
{
    K_ELEMENT_ATTRIB a{};
    a.colour = colour;
    return a;
}

void write_points(FILE *f, int count, unsigned char colour)
{
    for (int i = 0; i < count; i++) {
        K_ELEMENT e;
        e.type = 1;
        e.point = K_POINT{(double)i, 0, 0};
        K_ELEMENT_ATTRIB a = attributes(colour);
        ASSERT_EQ(dxf_replay_write(f, &e, &a), 1);
    }
}

int read_all(FILE *f, unsigned char colour)
{
    int n = 0;
    K_ELEMENT e;
    K_ELEMENT_ATTRIB a;
    while (dxf_replay_read(f, &e, &a) == 1) {
        EXPECT_EQ(a.colour, colour) << "a record of an earlier use was read";
        n++;
    }
    return n;
}

} // namespace

TEST(Replay, AReusedFileHoldsOnlyItsOwnRecords)
{
    FILE *f = dxf_temp_file();
    ASSERT_NE(f, nullptr);
    write_points(f, 5, 1);
    ASSERT_EQ(dxf_temp_seal(f), 1);
    EXPECT_EQ(read_all(f, 1), 5);
    dxf_temp_done(f);

    /* The same file again: shorter, then nothing written at all. */
    FILE *g = dxf_temp_file();
    ASSERT_EQ(g, f);
    write_points(g, 2, 2);
    ASSERT_EQ(dxf_temp_seal(g), 1);
    EXPECT_EQ(read_all(g, 2), 2);
    dxf_temp_done(g);

    FILE *h = dxf_temp_file();
    EXPECT_EQ(read_all(h, 3), 0);

    /* Several in use at once are distinct files. */
    FILE *k = dxf_temp_file();
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k, h);
    dxf_temp_done(k);
    dxf_temp_done(h);
    dxf_temp_close_spares();
}
