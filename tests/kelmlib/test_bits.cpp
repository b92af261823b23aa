// Bit fields, byte-string bits and bit sets.  What these tests hunt: the two
// bit orders mixed up (byte strings count from the least significant bit,
// bit sets from the most significant), fields that spill over their width
// or shift by the width of the word, sets not filled up to whole 32-bit
// words, bits beyond n that survive a shrink, an enumeration that skips or
// repeats a word, combining sets of different sizes, and lost sets when
// memory runs out.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "bits.h"
#include "klist.h"
#include "kmem.h"
#include "kplatform.h"

namespace {

int error_calls = 0;
void count_error(void) { error_calls++; }

class Bits : public ::testing::Test {
protected:
    void SetUp() override
    {
        error_calls = 0;
        KLST_set_error_fnt(count_error);
        blocks_before = kplat_pool_live_blocks();
    }
    void TearDown() override
    {
        kplat_pool_fail_at(0);
        KLST_set_error_fnt(NULL);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_before) << "blocks leaked";
    }
    size_t blocks_before = 0;
};

// The bytes of the bit area of a set (after its 4-byte count).
const unsigned char *area(const unsigned char *set) { return set + 4; }

// All indices, by repeated enumeration steps, with the count of each step.
std::vector<long> enumerate(const unsigned char *set, std::vector<short> *steps)
{
    std::vector<long> all;
    long cursor = 1, idx[32];
    short n;
    while ((n = getnextxxbits_in_bitmap(set, idx, &cursor)) > 0) {
        if (steps) steps->push_back(n);
        all.insert(all.end(), idx, idx + n);
    }
    return all;
}

TEST_F(Bits, GetFields)
{
    EXPECT_EQ(get_bytebits(0xB4, 2, 3), 5);        // 1011 0100: bits 2..4 are 101
    EXPECT_EQ(get_bytebits(0xB4, 0, 8), 0xB4);
    EXPECT_EQ(get_bytebits(0xB4, 7, 1), 1);
    EXPECT_EQ(get_bytebits(0xB4, 8, 1), 0);
    EXPECT_EQ(get_shortbits(0xABCD, 4, 8), 0xBC);
    EXPECT_EQ(get_shortbits(0xABCD, 0, 16), 0xABCD);
    EXPECT_EQ(get_shortbits(0xABCD, 15, 1), 1);
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 8, 16), 0xADBEu);
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 1, 31), 0x6F56DF77u);
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 31, 1), 1u);
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 0, 32), 0u);   // a 32-bit field gives 0
    EXPECT_EQ(get_longbits(0xDEADBEEFu, 32, 1), 0u);
}

TEST_F(Bits, SetFields)
{
    struct Case {
        unsigned width;
        unsigned short first, count;
        uint32_t value;
        short result;
        uint32_t after;   // from a start of all ones in the word
    };
    const Case cases[] = {
        {8, 4, 2, 1, 0, 0xDF},
        {8, 0, 8, 0x5A, 0, 0x5A},
        {8, 6, 3, 0, -1, 0xFF},   // spills over bit 7
        {8, 4, 2, 4, -1, 0xFF},   // 4 does not fit in 2 bits
        {8, 7, 1, 0, 0, 0x7F},
        {16, 4, 8, 0x12, 0, 0xF12F},
        {16, 9, 8, 0, -1, 0xFFFF},
        {16, 0, 16, 0x1234, 0, 0x1234},
        {16, 0, 4, 16, -1, 0xFFFF},
        {32, 1, 31, 0, 0, 1},
        {32, 16, 16, 0xABCD, 0, 0xABCDFFFFu},
        {32, 30, 4, 0, -1, 0xFFFFFFFFu},
        {32, 0, 32, 0, 0, 0xFFFFFFFFu},   // accepted, changes nothing
        {32, 0, 32, 1, -1, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        short r;
        uint32_t after;
        if (c.width == 8) {
            unsigned char b = 0xFF;
            r = set_bytebits(&b, c.first, c.count, (unsigned short)c.value);
            after = b;
        } else if (c.width == 16) {
            unsigned short s = 0xFFFF;
            r = set_shortbits(&s, c.first, c.count, (unsigned short)c.value);
            after = s;
        } else {
            uint32_t w = 0xFFFFFFFFu;
            r = set_longbits(&w, c.first, c.count, c.value);
            after = w;
        }
        EXPECT_EQ(r, c.result) << c.width << ": " << c.first << "+" << c.count;
        EXPECT_EQ(after, c.after) << c.width << ": " << c.first << "+" << c.count;
    }
}

TEST_F(Bits, StringBitsCountFromTheLeastSignificantBit)
{
    unsigned char layers[32] = {0};
    set_string_bit(layers, 9, 1);
    EXPECT_EQ(layers[1], 2);
    EXPECT_EQ(get_string_bit(layers, 9), 1);
    EXPECT_EQ(get_string_bit(layers, 8), 0);
    set_string_bit(layers, 0, 5);
    set_string_bit(layers, 255, 1);
    EXPECT_EQ(layers[0], 1);
    EXPECT_EQ(layers[31], 0x80);
    set_string_bit(layers, 9, 0);
    EXPECT_EQ(layers[1], 0);
    EXPECT_EQ(get_string_bit(layers, 255), 1);
}

TEST_F(Bits, SetIsWholeWordsMostSignificantBitFirst)
{
    unsigned long base = k_allocated_memory();
    unsigned char *set = create_bitmap(33);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(k_allocated_memory() - base, 4u + 8u);   // count and two 32-bit words
    int32_t n;
    memcpy(&n, set, 4);
    EXPECT_EQ(n, 33);

    EXPECT_EQ(set_reset_test_bitmap(set, 32, 1), 1);
    EXPECT_EQ(area(set)[4], 0x80);
    EXPECT_EQ(set_reset_test_bitmap(set, 0, 1), 1);
    EXPECT_EQ(set_reset_test_bitmap(set, 9, 1), 1);
    EXPECT_EQ(area(set)[0], 0x80);
    EXPECT_EQ(area(set)[1], 0x40);
    EXPECT_EQ(set_reset_test_bitmap(set, 9, 2), 1);
    EXPECT_EQ(set_reset_test_bitmap(set, 8, 2), 0);
    EXPECT_EQ(set_reset_test_bitmap(set, 9, 0), 0);
    EXPECT_EQ(set_reset_test_bitmap(set, 9, 2), 0);
    EXPECT_EQ(count_bitmap(set), 2);

    // Outside 0 .. n - 1, or an unknown op: 0 and nothing changes.
    unsigned char before[12];
    memcpy(before, set, sizeof(before));
    EXPECT_EQ(set_reset_test_bitmap(set, 33, 1), 0);
    EXPECT_EQ(set_reset_test_bitmap(set, -1, 1), 0);
    EXPECT_EQ(set_reset_test_bitmap(set, 5, 3), 0);
    EXPECT_EQ(memcmp(before, set, sizeof(before)), 0);

    zero_bitmap(set);
    EXPECT_EQ(count_bitmap(set), 0);
    delete_bitmap(set);
    delete_bitmap(NULL);

    unsigned char *empty = create_bitmap(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(enumerate(empty, NULL).size(), 0u);
    delete_bitmap(empty);
    EXPECT_EQ(create_bitmap(-1), nullptr);
}

TEST_F(Bits, EnumerationGoesWordByWord)
{
    unsigned char *set = create_bitmap(100);
    ASSERT_NE(set, nullptr);
    for (long i : {3L, 40L, 41L}) set_reset_test_bitmap(set, i, 1);
    std::vector<short> steps;
    EXPECT_EQ(enumerate(set, &steps), (std::vector<long>{3, 40, 41}));
    EXPECT_EQ(steps, (std::vector<short>{1, 2}));

    // The cursor: after the word it reported; a finished cursor stays finished.
    long cursor = 1, idx[32];
    EXPECT_EQ(getnextxxbits_in_bitmap(set, idx, &cursor), 1);
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(getnextxxbits_in_bitmap(set, idx, &cursor), 2);
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(getnextxxbits_in_bitmap(set, idx, &cursor), 0);
    EXPECT_EQ(getnextxxbits_in_bitmap(set, idx, &cursor), 0);

    // A full word gives 32 indices at once; the last bit of the set is found.
    zero_bitmap(set);
    for (long i = 32; i < 64; i++) set_reset_test_bitmap(set, i, 1);
    set_reset_test_bitmap(set, 99, 1);
    steps.clear();
    std::vector<long> all = enumerate(set, &steps);
    EXPECT_EQ(steps, (std::vector<short>{32, 1}));
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all.front(), 32);
    EXPECT_EQ(all[31], 63);
    EXPECT_EQ(all.back(), 99);
    EXPECT_EQ(count_bitmap(set), 33);
    delete_bitmap(set);
}

TEST_F(Bits, ReallocKeepsBitsBelowTheSmallerCount)
{
    unsigned char *set = create_bitmap(70);
    ASSERT_NE(set, nullptr);
    for (long i : {0L, 34L, 35L, 36L, 69L}) set_reset_test_bitmap(set, i, 1);

    set = realloc_bitmap(set, 36);   // keeps 0 .. 35
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(enumerate(set, NULL), (std::vector<long>{0, 34, 35}));
    set = realloc_bitmap(set, 200);  // growing again brings nothing back
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(enumerate(set, NULL), (std::vector<long>{0, 34, 35}));
    EXPECT_EQ(set_reset_test_bitmap(set, 199, 1), 1);

    // No memory: NULL after the error function, and the old set is kept.
    kplat_pool_fail_at(1);
    EXPECT_EQ(realloc_bitmap(set, 300), nullptr);
    EXPECT_EQ(error_calls, 1);
    EXPECT_EQ(enumerate(set, NULL), (std::vector<long>{0, 34, 35, 199}));

    unsigned char *copy = copy_bitmap(set);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, set, 4 + 28), 0);
    kplat_pool_fail_at(1);
    EXPECT_EQ(copy_bitmap(set), nullptr);
    kplat_pool_fail_at(1);
    EXPECT_EQ(create_bitmap(8), nullptr);
    EXPECT_EQ(error_calls, 3);
    delete_bitmap(copy);
    delete_bitmap(set);
}

TEST_F(Bits, CombineSetsOfEqualCount)
{
    unsigned char *a = create_bitmap(64), *b = create_bitmap(64), *c = create_bitmap(65);
    ASSERT_TRUE(a && b && c);
    for (long i : {1L, 5L, 63L}) set_reset_test_bitmap(a, i, 1);
    for (long i : {5L, 6L, 40L}) set_reset_test_bitmap(b, i, 1);
    for (long i : {2L, 64L}) set_reset_test_bitmap(c, i, 1);

    logically_combine_bitmaps(a, b, 2);
    EXPECT_EQ(enumerate(a, NULL), (std::vector<long>{1, 5, 63}));
    logically_combine_bitmaps(a, c, 1);   // 64 and 65 bits: nothing
    EXPECT_EQ(enumerate(a, NULL), (std::vector<long>{1, 5, 63}));
    logically_combine_bitmaps(a, b, 1);
    EXPECT_EQ(enumerate(a, NULL), (std::vector<long>{1, 5, 6, 40, 63}));
    logically_combine_bitmaps(a, b, 0);
    EXPECT_EQ(enumerate(a, NULL), (std::vector<long>{1, 63}));
    EXPECT_EQ(enumerate(b, NULL), (std::vector<long>{5, 6, 40}));

    delete_bitmap(a);
    delete_bitmap(b);
    delete_bitmap(c);
}

} // namespace
