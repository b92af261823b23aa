// List<T>: position rules, linear growth, compaction and rewinding, deep
// copies of items that own memory (std::string stands in for such records),
// and the failure paths of the heap, reached by making the nothrow array
// allocation of this program fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "diag_capture.h"
#include "krecords.h"
#include "list.h"

// ---------------------------------------------------------------- failing heap
// Every nothrow array allocation of this program passes here: fail_in = n
// makes the n-th one from now return NULL.  Array blocks come from malloc
// and go back to free, whichever form of array new made them.
static int fail_in = 0;

void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    if (fail_in > 0 && --fail_in == 0) return nullptr;
    return std::malloc(n ? n : 1);
}

void *operator new[](std::size_t n)
{
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete[](void *p) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(List, PutBeyondCapacityGrowsToThePosition)
{
    List<double> l(2);
    EXPECT_EQ(l.put(1, 1.5), 1);
    EXPECT_EQ(l.put(5, 5.5), 1);
    EXPECT_EQ(l.next_free(), 6u);
    double d = -1;
    for (unsigned long p : {3ul, 4ul}) {
        EXPECT_EQ(l.is_valid(p), 1);
        EXPECT_EQ(l.get(p, &d), 0) << p;
    }
    EXPECT_EQ(d, -1);   // untouched by the failed reads
    EXPECT_EQ(l.get(5, &d), 1);
    EXPECT_EQ(d, 5.5);
    // Capacity became 5 (2 + 2 is too small), not a multiple of the step:
    // position 5 is in place, position 6 needs new arrays.
    double *before = l.items();
    l.put(5, 6.5);
    EXPECT_EQ(l.items(), before);
    l.put(6, 7.5);
    EXPECT_NE(l.items(), before);
}

TEST(List, GrowthByStep)
{
    List<int> l(3);
    for (int i = 1; i <= 3; i++) l.append(i);
    int *before = l.items();
    l.append(4);   // capacity 6 now
    int *grown = l.items();
    EXPECT_NE(grown, before);
    l.append(5);
    l.append(6);
    EXPECT_EQ(l.items(), grown);
    for (int i = 1; i <= 6; i++) {
        int v = 0;
        EXPECT_EQ(l.get((unsigned long)i, &v), 1);
        EXPECT_EQ(v, i);
    }
}

TEST(List, InvalidPositions)
{
    List<int> l(4);
    l.append(7);
    int v = 42, *p = nullptr;
    EXPECT_EQ(l.put(0, 1), 0);
    EXPECT_EQ(l.get(0, &v), 0);
    EXPECT_EQ(l.get(2, &v), 0);
    EXPECT_EQ(l.getptr(2, &p), 0);
    EXPECT_EQ(l.remove(2), 0);
    EXPECT_EQ(l.is_valid(0), 0);
    EXPECT_EQ(l.is_valid(2), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(l.next_free(), 2u);
}

TEST(List, RemoveThenCompact)
{
    List<int> l(4);
    for (int i = 1; i <= 5; i++) l.append(i * 10);
    EXPECT_EQ(l.remove(2), 1);
    EXPECT_EQ(l.next_free(), 6u);   // remove keeps next
    EXPECT_EQ(l.remove(4), 1);
    l.compact();
    EXPECT_EQ(l.next_free(), 4u);
    const int want[] = {10, 30, 50};
    for (int i = 0; i < 3; i++) {
        int v = 0;
        EXPECT_EQ(l.get((unsigned long)i + 1, &v), 1);
        EXPECT_EQ(v, want[i]);
    }
    // The slots freed by the compaction hold nothing, even when a later put
    // makes them valid again.
    l.put(6, 60);
    int v = 0;
    EXPECT_EQ(l.get(4, &v), 0);
    EXPECT_EQ(l.get(5, &v), 0);
}

TEST(List, RewindReusesTheArrays)
{
    List<int> l(4);
    for (int i = 1; i <= 3; i++) l.append(i);
    int *before = l.items();
    l.rewind();
    EXPECT_EQ(l.next_free(), 1u);
    EXPECT_EQ(l.append(9), 1);
    EXPECT_EQ(l.items(), before);
    int v = 0;
    EXPECT_EQ(l.get(1, &v), 1);
    EXPECT_EQ(v, 9);
    // A sparse put after the rewind must not bring the old item 2 back.
    l.put(3, 33);
    EXPECT_EQ(l.get(2, &v), 0);
}

TEST(List, FirstItemPointer)
{
    List<K_POINT> l(4);
    EXPECT_EQ(l.getptr(), nullptr);
    l.append(K_POINT{1, 2, 3});
    l.append(K_POINT{4, 5, 6});
    K_POINT *p = l.getptr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1].y, 5);
    l.remove(1);
    EXPECT_EQ(l.getptr(), nullptr);
}

TEST(List, CopiesAreDeep)
{
    List<std::string> a(2);
    a.append("one");
    a.append(std::string(100, 'x'));
    a.put(4, "four");
    a.remove(1);

    List<std::string> b(a);
    List<std::string> c(1);
    c.append("old");
    c = a;
    List<std::string> &self = c;
    c = self;   // self-assignment keeps the list
    for (List<std::string> *l : {&b, &c}) {
        std::string s;
        EXPECT_EQ(l->next_free(), 5u);
        EXPECT_EQ(l->get(1, &s), 0);
        EXPECT_EQ(l->get(2, &s), 1);
        EXPECT_EQ(s, std::string(100, 'x'));
        EXPECT_EQ(l->get(3, &s), 0);
        EXPECT_EQ(l->get(4, &s), 1);
        EXPECT_EQ(s, "four");
    }
    std::string *p = nullptr;
    ASSERT_EQ(a.getptr(4, &p), 1);
    *p = "changed";
    std::string s;
    b.get(4, &s);
    EXPECT_EQ(s, "four");
}

TEST(List, AppendOfOwnItemWhileGrowing)
{
    // The item to store lies in the array that the growth replaces.
    List<std::string> l(1);
    l.append(std::string(64, 'a'));
    std::string *p = nullptr;
    ASSERT_EQ(l.getptr(1, &p), 1);
    ASSERT_EQ(l.append(*p), 1);
    std::string s;
    l.get(2, &s);
    EXPECT_EQ(s, std::string(64, 'a'));
}

// ---------------------------------------------------------------- no memory

TEST(List, FailedGrowthLeavesTheListAsItWas)
{
    for (int which = 1; which <= 2; which++) {   // the item array, then the flags
        List<std::string> l(2);
        l.append("a");
        l.append("b");
        std::string *before = l.items();
        fail_in = which;
        EXPECT_EQ(l.append("c"), 0) << which;
        fail_in = 0;
        EXPECT_EQ(l.items(), before);
        EXPECT_EQ(l.next_free(), 3u);
        std::string s;
        EXPECT_EQ(l.get(2, &s), 1);
        EXPECT_EQ(s, "b");
        EXPECT_EQ(l.append("c"), 1);
    }
}

TEST(List, FailedConstructionStartsWithoutSlots)
{
    fail_in = 1;
    List<int> l(8);
    fail_in = 0;
    EXPECT_EQ(l.items(), nullptr);
    EXPECT_EQ(l.next_free(), 1u);
    EXPECT_EQ(l.append(5), 1);
    int v = 0;
    EXPECT_EQ(l.get(1, &v), 1);
    EXPECT_EQ(v, 5);
}

TEST(List, FailedCopyIsReportedAndEmpty)
{
    struct Case {
        int fail;
        const char *line;
        bool assign;
    } cases[] = {
        {1, "line 79", false}, {2, "line 80", false}, {1, "line 107", true}, {2, "line 108", true}};
    for (const Case &k : cases) {
        List<int> src(4);
        src.append(1);
        src.append(2);
        CaptureDiagnostics cap;
        List<int> dst(2);
        dst.append(9);
        fail_in = k.fail;
        if (k.assign) {
            dst = src;
            fail_in = 0;
            EXPECT_EQ(dst.next_free(), 1u);
            EXPECT_EQ(dst.append(3), 1);
        } else {
            List<int> copy(src);
            fail_in = 0;
            EXPECT_EQ(copy.next_free(), 1u);
            EXPECT_EQ(copy.items(), nullptr);
        }
        ASSERT_EQ(captured().size(), 1u) << k.line;
        EXPECT_NE(captured()[0].text.find("inc/list"), std::string::npos);
        EXPECT_NE(captured()[0].text.find(k.line), std::string::npos) << captured()[0].text;
    }
}

}  // namespace
