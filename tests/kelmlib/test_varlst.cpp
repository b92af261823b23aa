// VARLST: buffer growth by whole steps, offsets of appended blocks,
// replacement and deletion, and the stores that must fail cleanly (growth
// of 0 bytes, memory failure, bad keys) without damaging recorded blocks.
#include <gtest/gtest.h>

#include <string.h>

#include "kplatform.h"
#include "varlst.h"

namespace {

// Owns one VARLST for the length of a test. The constructor keeps the result of the initialisation
// in ok, and the destructor frees the store even when a failed ASSERT leaves the test early.
struct Store {
    VARLST v;
    // Four blocks of 16 bytes make a growth step of 64.
    explicit Store(short count = 4, long block = 16)
    {
        ok = VARLST_init(&v, count, block, __FILE__, __LINE__, "test store");
    }
    ~Store() { VARLST_free(&v, __FILE__, __LINE__, "test store"); }
    short put(unsigned long key, const void *src, unsigned size)
    {
        return VARLST_put(&v, key, src, size, __FILE__, __LINE__, "test put");
    }
    VARLST_ENTRY entry(unsigned long key)
    {
        // Starts from values no test expects, so a missing key cannot pass for a block at offset
        // 0.
        VARLST_ENTRY e = {0xFFFFFFFF, 0xFFFFFFFF};
        KLST_get(&v.index, key, &e);
        return e;
    }
    short ok;
};

TEST(Varlst, GrowsByWholeSteps)
{
    Store s;
    ASSERT_EQ(s.ok, 1);
    EXPECT_EQ(s.v.capacity, 64);
    unsigned char a[40], b[40], c[200];
    memset(a, 'a', sizeof a);
    memset(b, 'b', sizeof b);
    memset(c, 'c', sizeof c);

    ASSERT_EQ(s.put(1, a, 40), 1);
    EXPECT_EQ(s.v.capacity, 64);
    // Only 64 - 40 = 24 bytes are free, so the buffer grows by one step to 128. Block 2 follows
    // block 1 directly and leaves 128 - 80 = 48.
    ASSERT_EQ(s.put(2, b, 40), 1);
    EXPECT_EQ(s.v.capacity, 128);
    EXPECT_EQ(s.entry(1).offset, 0u);
    EXPECT_EQ(s.entry(2).offset, 40u);
    EXPECT_EQ(s.v.free_bytes, 48);

    // 200 bytes with 48 free: three more steps of 64 leave 240 free.
    ASSERT_EQ(s.put(3, c, 200), 1);
    EXPECT_EQ(s.v.capacity, 320);
    EXPECT_EQ(s.v.fill_offset, 280);
    EXPECT_EQ(s.v.free_bytes, 40);

    unsigned char out[200];
    EXPECT_EQ(VARLST_get(&s.v, 2, out), 40u);
    EXPECT_EQ(memcmp(out, b, 40), 0);
    EXPECT_EQ(VARLST_get(&s.v, 3, out), 200u);
    EXPECT_EQ(memcmp(out, c, 200), 0);
    EXPECT_EQ(VARLST_next_key_free(&s.v), 4u);
}

TEST(Varlst, ReplaceAndDelete)
{
    Store s;
    ASSERT_EQ(s.put(1, "old text", 9), 1);
    // Replacing appends the new 4 bytes after the old 9 and points the key at them, hence the fill
    // offset of 13.
    ASSERT_EQ(s.put(1, "new", 4), 1);
    EXPECT_EQ(VARLST_getsize(&s.v, 1), 4u);
    void *p = nullptr;
    EXPECT_EQ(VARLST_getptr_void(&s.v, 1, &p), 4u);
    EXPECT_STREQ(static_cast<char *>(p), "new");
    EXPECT_EQ(s.v.fill_offset, 13);  // the old bytes stay

    EXPECT_EQ(VARLST_delete(&s.v, 1), 1);
    EXPECT_EQ(VARLST_delete(&s.v, 1), 0);
    EXPECT_EQ(VARLST_getsize(&s.v, 1), 0u);
    EXPECT_EQ(s.v.free_list.next, 2u);
    EXPECT_EQ(VARLST_next_key_free(&s.v), 2u);  // keys are never reused
}

TEST(Varlst, MissingKeysLeaveDestinationAlone)
{
    Store s;
    ASSERT_EQ(s.put(5, "x", 2), 1);
    char dst[4] = "zzz";
    // Starts non-null to show that a failed lookup clears the pointer, whereas VARLST_get leaves
    // its destination as it was.
    void *p = &dst;
    // Key 1 lies in the gap below the stored key 5, the others outside the used keys.
    for (unsigned long key : {0ul, 1ul, 6ul, 1000ul}) {
        EXPECT_EQ(VARLST_get(&s.v, key, dst), 0u) << key;
        EXPECT_STREQ(dst, "zzz");
        EXPECT_EQ(VARLST_getptr_void(&s.v, key, &p), 0u) << key;
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(VARLST_getsize(&s.v, key), 0u) << key;
    }
}

TEST(Varlst, InitRefusesGrowthOfNothing)
{
    // The last case multiplies to 2^31, one more than a signed 32-bit number can hold.
    struct { short count; long block; } cases[] = {{0, 16}, {4, 0}, {-1, 16}, {4, -8}, {2, 0x40000000L}};
    for (const auto &c : cases) {
        VARLST v;
        // The filler shows that a failed initialisation sets the members itself.
        memset(&v, 0x5A, sizeof v);
        EXPECT_EQ(VARLST_init(&v, c.count, c.block, __FILE__, __LINE__, "bad"), 0) << c.count << " " << c.block;
        EXPECT_EQ(v.buffer, nullptr);
        EXPECT_EQ(v.growth_bytes, 0);
        // A failed store refuses puts instead of looping.
        EXPECT_EQ(VARLST_put(&v, 1, "x", 1, __FILE__, __LINE__, "bad"), 0);
        VARLST_free(&v, __FILE__, __LINE__, "bad");
    }
}

TEST(Varlst, FailedPutKeepsTheStore)
{
    Store s;
    ASSERT_EQ(s.put(1, "first", 6), 1);
    unsigned char big[100] = {0};
    // Block 1 leaves 58 of 64 bytes, so 100 more need a larger buffer.
    kplat_pool_fail_at(1);  // the buffer cannot grow
    EXPECT_EQ(s.put(2, big, 100), 0);
    kplat_pool_fail_at(0);
    EXPECT_EQ(VARLST_getsize(&s.v, 2), 0u);
    EXPECT_EQ(s.v.fill_offset, 6);
    EXPECT_EQ(s.put(0, "x", 1), 0);
    EXPECT_EQ(s.put(3, nullptr, 4), 0);
    char out[8];
    EXPECT_EQ(VARLST_get(&s.v, 1, out), 6u);
    EXPECT_STREQ(out, "first");
}

TEST(Varlst, InitUnderMemoryFailureHoldsNothing)
{
    size_t blocks = kplat_pool_live_blocks();
    // n picks the allocation that fails. Once n exceeds the number made, initialisation succeeds
    // and the capacity is checked instead.
    for (unsigned long n = 1; n <= 6; n++) {
        VARLST v;
        kplat_pool_fail_at(n);
        short r = VARLST_init(&v, 4, 16, __FILE__, __LINE__, "oom");
        kplat_pool_fail_at(0);
        if (r == 1) EXPECT_EQ(v.capacity, 64);
        else EXPECT_EQ(kplat_pool_live_blocks(), blocks) << n;
        // Freeing is allowed after a failed initialisation too, and must bring the block count
        // back to where it began.
        VARLST_free(&v, __FILE__, __LINE__, "oom");
        EXPECT_EQ(kplat_pool_live_blocks(), blocks) << n;
    }
}

} // namespace
