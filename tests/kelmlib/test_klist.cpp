// KLST.  What these tests hunt: growth by anything but whole steps, grown
// positions that read as set, a get that leaves the destination as it was,
// a failed growth that corrupts or loses the list or forgets the error
// function, a put or insert that divides by a zero step or writes outside
// its blocks, sizes that wrap in 32 bits, presence bytes that do not travel
// with their elements (insert, compact, reverse), copies between lists of
// different element sizes, the trace labels of the blocks, and leaks.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

#include "diag_capture.h"
#include "kelm_test_reset.h"
#include "klist.h"
#include "kmem.h"

namespace {

int error_calls = 0;
void count_error(void) { error_calls++; }

struct Rec {
    int32_t a;
    double b;
};

class Klist : public ::testing::Test {
protected:
    void SetUp() override
    {
        error_calls = 0;
        KLST_set_error_fnt(count_error);
        blocks_before = kplat_pool_live_blocks();
        memset(&l, 0x77, sizeof(l));   // initialisation must set every field
    }
    void TearDown() override
    {
        kplat_pool_fail_at(0);
        KLST_free(&l);
        KLST_set_error_fnt(NULL);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_before) << "blocks leaked";
    }

    // An int list holding value 10 x p at each position p of `set`.
    void fill(unsigned long capacity, unsigned long step, std::vector<unsigned long> set)
    {
        ASSERT_EQ(KLST_initialize(&l, sizeof(int), capacity, step), 1);
        for (unsigned long p : set) {
            int v = (int)(10 * p);
            ASSERT_EQ(KLST_put(&l, p, &v), 1) << p;
        }
    }

    // The list as text: "10 . 30" (a dot for an unset position) over 1 .. next - 1.
    std::string contents()
    {
        std::string s;
        for (unsigned long p = 1; p < l.next; p++) {
            int v;
            if (!s.empty()) s += ' ';
            s += KLST_get(&l, p, &v) ? std::to_string(v) : std::string(".");
        }
        return s;
    }

    KLST l;
    size_t blocks_before = 0;
    CaptureDiagnostics capture;
};

TEST_F(Klist, InitializeSetsEveryField)
{
    ASSERT_EQ(KLST_initialize(&l, sizeof(Rec), 5, 3), 1);
    EXPECT_EQ(l.element_size, sizeof(Rec));
    EXPECT_EQ(l.initial_capacity, 5u);
    EXPECT_EQ(l.growth_step, 3u);
    EXPECT_EQ(l.capacity, 5u);
    EXPECT_EQ(l.next, 1u);
    for (unsigned long p = 1; p <= 5; p++) EXPECT_EQ(KLST_is_element_set(&l, p), 0);
    KLST_free(&l);

    ASSERT_EQ(KLST_init(&l, sizeof(Rec), 4), 1);
    EXPECT_EQ(l.growth_step, 4u);

    // Capacity 0: an unallocated list, and no error.
    KLST_free(&l);
    memset(&l, 0x77, sizeof(l));
    EXPECT_EQ(KLST_init(&l, sizeof(Rec), 0), 0);
    EXPECT_EQ(l.element_size | l.initial_capacity | l.growth_step | l.capacity | l.next, 0u);
    EXPECT_EQ(l.map, nullptr);
    EXPECT_EQ(l.data, nullptr);
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, GrowsByWholeSteps)
{
    struct Case {
        unsigned long capacity, step, pos, grown;
    };
    const Case cases[] = {
        {2, 2, 2, 2}, {2, 2, 3, 4}, {2, 2, 7, 8}, {2, 2, 8, 8}, {2, 2, 9, 10},
        {3, 5, 4, 8}, {3, 5, 8, 8}, {3, 5, 9, 13}, {10, 4, 11, 14}, {1, 1, 1000, 1000},
    };
    for (const Case &c : cases) {
        fill(c.capacity, c.step, {1, c.pos});
        EXPECT_EQ(l.capacity, c.grown) << c.capacity << "/" << c.step << " put " << c.pos;
        EXPECT_EQ(l.next, c.pos + 1);
        EXPECT_EQ(KLST_count(&l), c.pos == 1 ? 1u : 2u);
        KLST_free(&l);
    }
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, MissedGetFillsDestinationWithFF)
{
    fill(2, 2, {1, 7});
    EXPECT_EQ(l.capacity, 8u);
    EXPECT_EQ(l.next, 8u);
    for (unsigned long p = 2; p <= 6; p++) EXPECT_EQ(KLST_is_element_set(&l, p), 0) << p;
    EXPECT_EQ(contents(), "10 . . . . . 70");

    Rec r = {1, 2.0};
    KLST_free(&l);
    ASSERT_EQ(KLST_init(&l, sizeof(Rec), 2), 1);
    const unsigned long misses[] = {0, 2, 3, 100};   // zero, unset, beyond capacity
    for (unsigned long p : misses) {
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(KLST_get(&l, p, &r), 0) << p;
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&r);
        for (size_t i = 0; i < sizeof(r); i++) ASSERT_EQ(bytes[i], 0xFF) << p << " byte " << i;
        void *ptr = &r;
        EXPECT_EQ(KLST_getptr_void(&l, p, &ptr), 0);
        EXPECT_EQ(ptr, nullptr);
    }
    Rec in = {5, 2.5};
    ASSERT_EQ(KLST_put(&l, 2, &in), 1);
    Rec *at = NULL;
    ASSERT_EQ(KLST_getptr(&l, 2, &at), 1);
    EXPECT_EQ(at->a, 5);
    EXPECT_EQ(at->b, 2.5);
}

TEST_F(Klist, PutsThatChangeNothing)
{
    int v = 1;
    fill(2, 2, {1});
    KLST before = l;
    EXPECT_EQ(KLST_put(&l, 0, &v), 0);
    EXPECT_EQ(KLST_put(&l, 1, NULL), 0);
    EXPECT_EQ(memcmp(&before, &l, sizeof(l)), 0);
    EXPECT_EQ(contents(), "10");
    KLST_free(&l);

    // Growth step 0: a put beyond the capacity fails instead of dividing by 0.
    ASSERT_EQ(KLST_initialize(&l, sizeof(int), 2, 0), 1);
    EXPECT_EQ(KLST_put(&l, 2, &v), 1);
    EXPECT_EQ(KLST_put(&l, 3, &v), 0);
    EXPECT_EQ(KLST_put_empty(&l, 3), 0);
    EXPECT_EQ(l.capacity, 2u);
    EXPECT_EQ(_KLST_free_unused_memory(&l, "t", 1), 0);
    KLST_free(&l);

    // Unallocated lists: never initialised with a capacity, or freed.
    KLST_init(&l, sizeof(int), 0);
    EXPECT_EQ(KLST_put(&l, 1, &v), 0);
    EXPECT_EQ(KLST_put_empty(&l, 1), 0);
    KLST_insert(&l, 1, &v);
    EXPECT_EQ(l.next, 0u);
    fill(2, 2, {1, 2});
    KLST_free(&l);
    EXPECT_EQ(l.next, 0u);
    EXPECT_EQ(KLST_put(&l, 1, &v), 0);
    EXPECT_EQ(KLST_count(&l), 0u);
    EXPECT_EQ(KLST_is_element_set(&l, 1), -1);
    EXPECT_EQ(KLST_get(&l, 1, &v), 0);
    KLST_rewind(&l);
    KLST_compact(&l);
    EXPECT_EQ(KLST_free_unused_memory(&l), 0);
    EXPECT_EQ(l.next, 0u);
    EXPECT_EQ(l.data, nullptr);
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, SizesBeyond32BitsFail)
{
    // 0x10000 elements of 0x10001 bytes do not fit in 32 bits.
    KLST big;
    EXPECT_EQ(KLST_initialize(&big, 0x10001u, 0x10000ul, 1), 0);
    EXPECT_EQ(big.next, 0u);

    char rec[0x101] = {0};
    ASSERT_EQ(KLST_initialize(&l, sizeof(rec), 1, 1), 1);
    EXPECT_EQ(KLST_put(&l, 0x01000000ul, rec), 0);   // 2^24 x 257 bytes
    EXPECT_EQ(KLST_put(&l, 0xFFFFFFFFul, rec), 0);
#if ULONG_MAX > 0xFFFFFFFFul
    const unsigned long huge = 0x100000001ul;   // would wrap to position 1
    EXPECT_EQ(KLST_put(&l, huge, rec), 0);
    EXPECT_EQ(KLST_init(&big, 4, huge), 0);
#endif
    EXPECT_EQ(l.capacity, 1u);
    EXPECT_EQ(l.next, 1u);
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, FailedGrowthCallsErrorFunctionAndKeepsTheList)
{
    // The growth reallocates data (1st allocation) and then map (2nd).
    for (unsigned long fail : {1ul, 2ul}) {
        fill(2, 2, {1, 2});
        error_calls = 0;
        int v = 99;
        kplat_pool_fail_at(fail);
        EXPECT_EQ(KLST_put(&l, 5, &v), 0) << fail;
        EXPECT_EQ(error_calls, 1);
        EXPECT_EQ(l.capacity, 2u);
        EXPECT_EQ(l.next, 3u);
        EXPECT_EQ(contents(), "10 20");
        EXPECT_EQ(KLST_is_element_set(&l, 5), -1);

        // Still usable: the next growth succeeds.
        EXPECT_EQ(KLST_put(&l, 5, &v), 1);
        EXPECT_EQ(contents(), "10 20 . . 99");
        EXPECT_EQ(l.capacity, 6u);
        KLST_free(&l);
    }

    // Without an error function the failure is the result alone.
    KLST_set_error_fnt(NULL);
    fill(1, 1, {1});
    int v = 2;
    kplat_pool_fail_at(1);
    EXPECT_EQ(KLST_put_empty(&l, 2), 0);
    EXPECT_EQ(KLST_put(&l, 2, &v), 1);
}

TEST_F(Klist, FailedInitializeHoldsNothing)
{
    for (unsigned long fail : {1ul, 2ul}) {
        error_calls = 0;
        kplat_pool_fail_at(fail);
        EXPECT_EQ(KLST_init(&l, sizeof(int), 8), 0);
        EXPECT_EQ(error_calls, 1);
        EXPECT_EQ(l.next, 0u);
        EXPECT_EQ(l.data, nullptr);
        EXPECT_EQ(l.map, nullptr);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_before);
    }
}

TEST_F(Klist, DeleteKeepsNext)
{
    fill(4, 4, {1, 2, 3});
    EXPECT_EQ(KLST_delete(&l, 3), 1);
    EXPECT_EQ(l.next, 4u);
    EXPECT_EQ(KLST_count(&l), 2u);
    EXPECT_EQ(KLST_delete(&l, 3), 0);
    EXPECT_EQ(KLST_delete(&l, 0), 0);
    EXPECT_EQ(KLST_delete(&l, 5), 0);
    EXPECT_EQ(KLST_is_element_set(&l, 0), -1);
    EXPECT_EQ(KLST_is_element_set(&l, 4), 0);
    EXPECT_EQ(KLST_is_element_set(&l, 5), -1);
}

TEST_F(Klist, RewindReturnsToInitialCapacity)
{
    fill(2, 3, {1, 2, 9});
    EXPECT_EQ(l.capacity, 11u);
    KLST_rewind(&l);
    EXPECT_EQ(l.capacity, 2u);
    EXPECT_EQ(l.next, 1u);
    EXPECT_EQ(KLST_is_element_set(&l, 1), 0);
    EXPECT_EQ(KLST_is_element_set(&l, 2), 0);
    EXPECT_EQ(KLST_count(&l), 0u);
    int v = 4;
    EXPECT_EQ(KLST_put(&l, 3, &v), 1);
    EXPECT_EQ(contents(), ". . 4");
    EXPECT_EQ(l.capacity, 5u);
}

TEST_F(Klist, FailedRewindLeavesTheListUnallocated)
{
    for (unsigned long fail : {1ul, 2ul}) {
        fill(2, 2, {1, 5});
        error_calls = 0;
        kplat_pool_fail_at(fail);
        KLST_rewind(&l);
        EXPECT_EQ(error_calls, 1);
        EXPECT_EQ(l.capacity, 0u);
        EXPECT_EQ(l.next, 0u);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_before);
        KLST_free(&l);
    }
}

TEST_F(Klist, InsertMovesElementsAndPresenceBytes)
{
    struct Case {
        std::vector<unsigned long> set;
        unsigned long pos;
        const char *after;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, "10 7 20 30"},
        {{1, 2, 3}, 1, "7 10 20 30"},
        {{1, 2, 3}, 3, "10 20 7 30"},
        {{1, 3}, 1, "7 10 . 30"},      // the unset position moves up too
        {{1, 2, 3}, 4, "10 20 30 7"},  // at next: appended once
        {{1, 2}, 5, "10 20 7 . 7"},    // beyond next: appended at next and put at pos
        {{1, 2, 3}, 0, "10 20 30"},    // position 0 changes nothing
    };
    for (const Case &c : cases) {
        fill(2, 2, c.set);
        int v = 7;
        KLST_insert(&l, c.pos, &v);
        EXPECT_EQ(contents(), c.after) << "insert at " << c.pos;
        KLST_free(&l);
    }
}

// A source that is an element of the same list: growth frees the block it
// lies in and an insert moves it, so the value must be read first.
TEST_F(Klist, SourceInsideTheSameList)
{
    struct Case {
        bool insert;
        unsigned long capacity, pos, from;
        const char *after;
    };
    const Case cases[] = {
        {false, 3, 4, 2, "10 20 30 20"},     // put that grows the list
        {false, 4, 1, 3, "30 20 30"},        // put without growth
        {true, 4, 1, 2, "20 10 20 30"},      // insert moving the source up
        {true, 3, 2, 3, "10 30 20 30"},      // insert that grows and moves
        {true, 3, 4, 1, "10 20 30 10"},      // insert at next that grows
        {true, 3, 6, 3, "10 20 30 30 . 30"}, // beyond next: stored twice
    };
    for (const Case &c : cases) {
        fill(c.capacity, 1, {1, 2, 3});
        void *src = nullptr;
        ASSERT_EQ(KLST_getptr_void(&l, c.from, &src), 1);
        if (c.insert) KLST_insert(&l, c.pos, src);
        else ASSERT_EQ(KLST_put(&l, c.pos, src), 1);
        EXPECT_EQ(contents(), c.after) << (c.insert ? "insert at " : "put at ") << c.pos;
        KLST_free(&l);
    }

    // An element larger than any buffer kept on the stack.
    struct Big { int32_t v[200]; };
    ASSERT_EQ(KLST_initialize(&l, sizeof(Big), 1, 1), 1);
    Big b;
    for (int i = 0; i < 200; i++) b.v[i] = i;
    ASSERT_EQ(KLST_put(&l, 1, &b), 1);
    void *first = nullptr;
    ASSERT_EQ(KLST_getptr_void(&l, 1, &first), 1);
    KLST_insert(&l, 1, first);
    Big got[2];
    ASSERT_EQ(KLST_get(&l, 1, &got[0]), 1);
    ASSERT_EQ(KLST_get(&l, 2, &got[1]), 1);
    EXPECT_EQ(memcmp(&got[0], &b, sizeof(b)), 0);
    EXPECT_EQ(memcmp(&got[1], &b, sizeof(b)), 0);
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, FailedInsertChangesNothing)
{
    fill(3, 3, {1, 2, 3});
    int v = 7;
    kplat_pool_fail_at(1);
    KLST_insert(&l, 1, &v);
    EXPECT_EQ(error_calls, 1);
    EXPECT_EQ(contents(), "10 20 30");
    EXPECT_EQ(l.capacity, 3u);
    KLST_insert(&l, 1, &v);
    EXPECT_EQ(contents(), "7 10 20 30");
}

TEST_F(Klist, CompactKeepsOrder)
{
    fill(2, 2, {1, 3, 4, 7});
    KLST_delete(&l, 4);
    KLST_compact(&l);
    EXPECT_EQ(l.next, 4u);
    EXPECT_EQ(contents(), "10 30 70");
    for (unsigned long p = 4; p <= 7; p++) EXPECT_EQ(KLST_is_element_set(&l, p), 0) << p;

    KLST_free(&l);
    fill(4, 4, {2, 3});
    KLST_delete(&l, 2);
    KLST_delete(&l, 3);
    KLST_compact(&l);
    EXPECT_EQ(l.next, 1u);
    EXPECT_EQ(KLST_count(&l), 0u);
}

TEST_F(Klist, FreeUnusedMemoryKeepsWholeSteps)
{
    fill(2, 2, {1, 2, 9});
    EXPECT_EQ(l.capacity, 10u);
    KLST_delete(&l, 9);
    KLST_compact(&l);
    EXPECT_EQ(KLST_free_unused_memory(&l), 1);
    EXPECT_EQ(l.capacity, 4u);   // positions 1 .. 2 in whole steps of 2, plus one step
    EXPECT_EQ(contents(), "10 20");
    KLST_free(&l);

    // Capacity 5 and step 3 in use up to 5: the whole steps reach 6, and the
    // new position reads as not set.
    fill(5, 3, {1, 2, 3, 4, 5});
    EXPECT_EQ(KLST_free_unused_memory(&l), 1);
    EXPECT_EQ(l.capacity, 6u);
    EXPECT_EQ(KLST_is_element_set(&l, 6), 0);
    EXPECT_EQ(contents(), "10 20 30 40 50");

    // A failed reallocation keeps the positions in use and calls no error function.
    KLST_free(&l);
    fill(2, 2, {1, 9});
    KLST_delete(&l, 9);
    KLST_compact(&l);
    for (unsigned long fail : {1ul, 2ul}) {
        kplat_pool_fail_at(fail);
        EXPECT_EQ(KLST_free_unused_memory(&l), 0);
        EXPECT_EQ(contents(), "10");
        EXPECT_GE(l.capacity, 2u);
        // Both blocks still hold every position up to capacity.
        int v = 5;
        unsigned long last = l.capacity;
        EXPECT_EQ(KLST_put(&l, last, &v), 1);
        EXPECT_EQ(l.capacity, last);
        KLST_delete(&l, last);
        KLST_compact(&l);
        _k_mem_check();
        EXPECT_TRUE(captured().empty());
    }
    EXPECT_EQ(error_calls, 0);
}

TEST_F(Klist, CopyAppendsInOrder)
{
    KLST src;
    ASSERT_EQ(KLST_init(&src, sizeof(int), 2), 1);
    fill(2, 2, {1, 2, 3});

    // An empty source keeps the destination.
    EXPECT_EQ(KLST_copy(&l, &src), 1);
    EXPECT_EQ(contents(), "10 20 30");

    int v[] = {5, 6, 7};
    for (unsigned long p = 1; p <= 3; p++) KLST_put(&src, p, &v[p - 1]);
    EXPECT_EQ(KLST_copy(&l, &src), 1);
    EXPECT_EQ(contents(), "5 6 7");
    EXPECT_EQ(l.capacity, 4u);   // rewound to 2, grown by one step

    // Onto itself: the rewind must not empty it.
    EXPECT_EQ(KLST_copy(&l, &l), 1);
    EXPECT_EQ(contents(), "5 6 7");

    // A hole in the source stops the copy there.
    KLST_delete(&src, 2);
    EXPECT_EQ(KLST_copy(&l, &src), 0);
    EXPECT_EQ(contents(), "5");

    // Different element sizes: refused, destination untouched.
    KLST recs;
    ASSERT_EQ(KLST_init(&recs, sizeof(Rec), 2), 1);
    Rec r = {1, 1.0};
    KLST_put(&recs, 1, &r);
    EXPECT_EQ(KLST_copy(&l, &recs), 0);
    EXPECT_EQ(contents(), "5");

    // An unallocated destination cannot take anything.
    KLST none;
    KLST_init(&none, sizeof(int), 0);
    none.element_size = sizeof(int);
    KLST_put(&src, 2, &v[1]);
    EXPECT_EQ(KLST_copy(&none, &src), 0);
    EXPECT_EQ(none.next, 0u);

    KLST_free(&src);
    KLST_free(&recs);
}

TEST_F(Klist, ReverseSwapsElements)
{
    struct Case {
        std::vector<unsigned long> set;
        short result;
        const char *after;
    };
    const Case cases[] = {
        {{1}, 0, "10"},
        {{1, 2}, 1, "20 10"},
        {{1, 2, 3, 4}, 1, "40 30 20 10"},
        {{1, 2, 3, 4, 5}, 1, "50 40 30 20 10"},
        {{1, 2, 4}, 1, "40 . 20 10"},
    };
    for (const Case &c : cases) {
        fill(2, 2, c.set);
        EXPECT_EQ(KLST_reverse(l), c.result) << c.after;
        EXPECT_EQ(contents(), c.after);
        KLST_free(&l);
    }
    EXPECT_TRUE(captured().empty());
}

TEST_F(Klist, ReverseWithoutTemporaryMemoryAsserts)
{
    fill(4, 4, {1, 2, 3});
    kplat_pool_fail_at(1);
    EXPECT_EQ(KLST_reverse(l), 0);
    EXPECT_EQ(contents(), "10 20 30");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_TRUE(captured()[0].caption == "ASSERT" || captured()[0].caption == "FATAL ERROR");
}

TEST_F(Klist, TraceNamesCallerAndBlock)
{
    const char *trace = "klist_trace.txt";
    remove(trace);
    set_env("KDEBUG", trace);
    kelm_test_reset_once_state();

    int v = 1;
    _KLST_initialize(&l, sizeof(int), 2, 2, "geo_lib/geo_cir", 101);
    _KLST_put(&l, 3, &v, "geo_lib/geo_cir", 102);
    _KLST_rewind(&l, "geo_lib/geo_cir", 103);
    _KLST_put(&l, 5, &v, "geo_lib/geo_cir", 104);
    _KLST_free_unused_memory(&l, "geo_lib/geo_cir", 105);
    _KLST_free(&l, "geo_lib/geo_cir", 106);

    kelm_test_reset_once_state();
    unset_env("KDEBUG");
    std::string text = read_text_file(trace);
    remove(trace);

    // Operation, line and label of every traced line, in order.
    std::vector<std::string> got;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        EXPECT_EQ(line.substr(0, 8), "UNKNOW (");
        EXPECT_EQ(line.substr(12, 32), ")geo_lib/geo_cir                ");
        size_t op = line.find(" -");
        size_t quote = line.find('"');
        std::string label = line.substr(quote + 1, line.find_last_not_of(" \"") - quote);
        got.push_back(line.substr(8, 4) + line.substr(op, line.find(' ', op + 2) - op) + " " + label);
    }
    const std::vector<std::string> expected = {
        "0101 -alloc KLST_initialize",
        "0101 -alloc Bitmap",
        "0102 -realloc KLST_put",
        "0102 -realloc Bitmap",
        "0103 -realloc KLST_rewind",
        "0103 -realloc Bitamp",
        "0104 -realloc KLST_put",
        "0104 -realloc Bitmap",
        "0105 -realloc KLST_free_unused_memory",
        "0105 -realloc Bitamp",
        "0106 -free KLST_free",
        "0106 -free Bitmap",
    };
    EXPECT_EQ(got, expected);
}

} // namespace
