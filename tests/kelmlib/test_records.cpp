// Record layouts that reach outside the library: the host's tolerance block
// copied bytewise into kelmtoll, K_TEXT's layout on this build (fixed up to
// its text pointer, natural alignment after it), and the globals being zero
// before any start call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "krecords.h"

namespace {

TEST(Records, GlobalsAreZeroAtLoad)
{
    static const unsigned char zero[sizeof(K_WORKPLANE) > sizeof(K_ERRORLOG) ? sizeof(K_WORKPLANE)
                                                                             : sizeof(K_ERRORLOG)] = {};
    EXPECT_EQ(std::memcmp(&kelmtoll, zero, sizeof kelmtoll), 0);
    EXPECT_EQ(std::memcmp(&wpl, zero, sizeof wpl), 0);
    EXPECT_EQ(std::memcmp(&kelmerr, zero, sizeof kelmerr), 0);
}

TEST(Records, HostToleranceBlockFillsTheNamedFields)
{
    // The host's block: twelve little-endian doubles 1.0 ... 12.0.
    unsigned char block[96];
    for (int i = 0; i < 12; i++) {
        double v = i + 1.0;
        std::memcpy(block + 8 * i, &v, 8);
    }
    K_TOLERANCE t;
    static_assert(sizeof t == sizeof block, "the block is copied whole");
    std::memcpy(&t, block, sizeof t);
    const double named[12] = {t.linear,     t.angular,    t.linear_x10,    t.knot,
                              t.reserved1,  t.concatenation, t.world_extent, t.chord,
                              t.step_angle, t.standard_chord, t.standard_angle, t.reserved2};
    for (int i = 0; i < 12; i++) EXPECT_EQ(named[i], i + 1.0) << "field " << i;
}

TEST(Records, TextLayoutOnThisBuild)
{
    // Everything before the pointer sits where the 32-bit host protocol puts
    // it; the pointer and the word after it follow at natural alignment.
    EXPECT_EQ(offsetof(K_TEXT, oblique_angle), 112u);
    EXPECT_EQ(offsetof(K_TEXT, h_justification), 154u);
    EXPECT_EQ(offsetof(K_TEXT, v_justification), 156u);
    const size_t ptr = sizeof(kchar *);
    EXPECT_EQ(offsetof(K_TEXT, text) % ptr, 0u);
    EXPECT_EQ(offsetof(K_TEXT, text), ptr == 4 ? 164u : 168u);
    EXPECT_EQ(offsetof(K_TEXT, text_word), offsetof(K_TEXT, text) + ptr);
    EXPECT_EQ(sizeof(K_TEXT), ptr == 4 ? 176u : 184u);
    EXPECT_EQ(sizeof(FORMAT_STRUCTURE), ptr == 4 ? 24u : 32u);
}

}  // namespace
