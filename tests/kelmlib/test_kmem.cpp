// Traced allocator, diagnostics and the pool under them.  What these tests
// hunt: trace lines that drift from their fixed layout (padding, cutting,
// the pointer column, a NULL result or a 0-byte block), a product n x size
// that wraps into a short block, a grown block whose tail is not zero, a
// failed realloc that loses the old block, environment read more than once,
// the wrong caption or text of an assertion, and a text that overflows.
#include <gtest/gtest.h>

#include <string.h>

#include "diag_capture.h"
#include "kelm_test_reset.h"
#include "kmem.h"
#include "kplatform.h"

namespace {

const char *const kTrace = "kmem_trace.txt";

// The pointer column: upper-case hex, as many digits as a pointer has.
std::string hex(const void *p)
{
    char b[40];
    snprintf(b, sizeof(b), "%0*llX", (int)(2 * sizeof(void *)), (unsigned long long)(uintptr_t)p);
    return b;
}

// A trace line with '@' standing for the pointer column.
std::string line_with(const char *templ, const void *p)
{
    std::string s = templ;
    size_t at = s.find('@');
    if (at != std::string::npos) s.replace(at, 1, hex(p));
    return s;
}

class Kmem : public ::testing::Test {
protected:
    void SetUp() override
    {
        unset_env("KDEBUG");
        unset_env("KC_DEVELOPEMENT");
        kelm_test_reset_once_state();
        remove(kTrace);
        blocks_before = kplat_pool_live_blocks();
    }
    void TearDown() override
    {
        kplat_pool_fail_at(0);
        kelm_test_reset_once_state();
        unset_env("KDEBUG");
        unset_env("KC_DEVELOPEMENT");
        remove(kTrace);
        EXPECT_EQ(kplat_pool_live_blocks(), blocks_before) << "blocks leaked";
    }
    size_t blocks_before = 0;
    CaptureDiagnostics capture;
};

TEST_F(Kmem, TraceLineOfEachOperation)
{
    set_env("KDEBUG", kTrace);
    std::string expected;

    void *p = _k_calloc(3, 4, "kelmlib/klist", 7, "KLST_put");
    ASSERT_NE(p, nullptr);
    expected += line_with("UNKNOW (0007)kelmlib/klist                  @ -alloc   0003 0004 "
                          "\"KLST_put                      \"\n", p);

    void *q = _k_realloc(p, 20, "kelmlib/klist", 123, "KLST_put");
    ASSERT_NE(q, nullptr);
    expected += line_with("UNKNOW (0123)kelmlib/klist                  @ -realloc ---- 0020 "
                          "\"KLST_put                      \"\n", q);

    _k_free(q, "kelmlib/klist", 4567, "KLST_free");
    expected += line_with("UNKNOW (4567)kelmlib/klist                  @ -free    ---- ---- "
                          "\"KLST_free                     \"\n", q);

    _k_add_message("import/dxf/dxf", 12, "012345678901234567890123456789012345678901234567890123456789");
    expected += "UNKNOW (0012)import/dxf/dxf                 -------- -message "
                "01234567890123456789012345678901234567890123456789\n";
    _k_add_message("import/dxf/dxf", 12, "short");
    expected += "UNKNOW (0012)import/dxf/dxf                 -------- -message "
                "short                                             \n";

    // n x size beyond 32 bits: no block, and the NULL result is traced; a
    // long path and label are cut to 30 characters, a 5-digit line kept.
    EXPECT_EQ(_k_calloc(65536, 65537, "a_very_long_path/of/more/than/thirty/chars.cpp", 12345,
                        "a label longer than thirty characters here"),
              nullptr);
    expected += line_with("UNKNOW (12345)a_very_long_path/of/more/than/ @ -alloc   65536 65537 "
                          "\"a label longer than thirty cha\"\n", nullptr);

    // A 0-byte request gives a valid block of the pool.
    void *z = _k_calloc(1, 0, "kelmlib/klist", 9, "temporary memory");
    ASSERT_NE(z, nullptr);
    expected += line_with("UNKNOW (0009)kelmlib/klist                  @ -alloc   0001 0000 "
                          "\"temporary memory              \"\n", z);

    // Out of memory: the NULL results of both operations are traced.
    kplat_pool_fail_at(1);
    EXPECT_EQ(_k_calloc(2, 8, "kelmlib/bitmap", 31, "create_bitmap"), nullptr);
    expected += line_with("UNKNOW (0031)kelmlib/bitmap                 @ -alloc   0002 0008 "
                          "\"create_bitmap                 \"\n", nullptr);
    kplat_pool_fail_at(1);
    EXPECT_EQ(_k_realloc(z, 64, "kelmlib/bitmap", 32, "Bitamp"), nullptr);
    expected += line_with("UNKNOW (0032)kelmlib/bitmap                 @ -realloc ---- 0064 "
                          "\"Bitamp                        \"\n", nullptr);

    // Neither writes a line.
    _k_mem_check();
    (void)k_allocated_memory();

    _k_free(z, "kelmlib/klist", 10, "temporary memory");
    expected += line_with("UNKNOW (0010)kelmlib/klist                  @ -free    ---- ---- "
                          "\"temporary memory              \"\n", z);

    EXPECT_EQ(read_text_file(kTrace), expected);
    EXPECT_TRUE(captured().empty());
}

TEST_F(Kmem, TraceFileIsTruncatedWhenOpened)
{
    FILE *f = fopen(kTrace, "w");
    ASSERT_NE(f, nullptr);
    fputs("left from an earlier run\n", f);
    fclose(f);
    set_env("KDEBUG", kTrace);
    _k_add_message("x", 1, "m");
    EXPECT_EQ(read_text_file(kTrace),
              "UNKNOW (0001)x                              -------- -message "
              "m                                                 \n");
}

TEST_F(Kmem, TraceModeIsDecidedOnce)
{
    // Unset at the first call: setting it later changes nothing.
    void *p = K_CALLOC(1, 8, "probe");
    set_env("KDEBUG", kTrace);
    void *q = K_CALLOC(1, 8, "probe");
    K_FREE(p, "probe");
    K_FREE(q, "probe");
    EXPECT_FALSE(file_exists(kTrace));

    // Set at the first call: a new name later changes nothing either.
    kelm_test_reset_once_state();
    const char *other = "kmem_trace_other.txt";
    remove(other);
    K_ADD_MESSAGE("first");
    set_env("KDEBUG", other);
    K_ADD_MESSAGE("second");
    EXPECT_FALSE(file_exists(other));
    std::string trace = read_text_file(kTrace);
    EXPECT_NE(trace.find("-message first"), std::string::npos);
    EXPECT_NE(trace.find("-message second"), std::string::npos);
}

// The check and the measure decide the mode as the other operations do:
// after either, a KDEBUG set later is not read, and one set before is
// opened (truncated) though they write no line.
TEST_F(Kmem, CheckAndMeasureDecideTheTraceMode)
{
    void (*const first[])() = {[] { _k_mem_check(); }, [] { (void)k_allocated_memory(); }};
    for (auto call : first) {
        kelm_test_reset_once_state();
        unset_env("KDEBUG");
        call();
        set_env("KDEBUG", kTrace);
        K_ADD_MESSAGE("late");
        EXPECT_FALSE(file_exists(kTrace));

        kelm_test_reset_once_state();
        FILE *f = fopen(kTrace, "w");
        ASSERT_NE(f, nullptr);
        fputs("old\n", f);
        fclose(f);
        call();
        EXPECT_EQ(read_text_file(kTrace), "");
        unset_env("KDEBUG");
        // Windows keeps an open file from being removed: close the trace first.
        kelm_test_reset_once_state();
        remove(kTrace);
    }
}

TEST_F(Kmem, TraceFileInMissingDirectoryIsSilentlyOff)
{
    set_env("KDEBUG", "kmem_no_such_dir/trace.txt");
    void *p = K_CALLOC(4, 4, "probe");
    ASSERT_NE(p, nullptr);
    K_ADD_MESSAGE("nowhere");
    K_FREE(p, "probe");
    EXPECT_FALSE(file_exists("kmem_no_such_dir/trace.txt"));
    EXPECT_TRUE(captured().empty());
}

TEST_F(Kmem, BlocksAndGrownTailsAreZero)
{
    unsigned char *p = static_cast<unsigned char *>(K_CALLOC(4, 4, "probe"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0) << i;
    memset(p, 0xAB, 16);

    // Shrink, then grow: the bytes cut off must not come back.
    p = static_cast<unsigned char *>(K_REALLOC(p, 8, "probe"));
    ASSERT_NE(p, nullptr);
    p = static_cast<unsigned char *>(K_REALLOC(p, 4096, "probe"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 8; i++) EXPECT_EQ(p[i], 0xAB) << i;
    for (int i = 8; i < 4096; i++) ASSERT_EQ(p[i], 0) << i;
    K_FREE(p, "probe");
}

TEST_F(Kmem, FailedReallocKeepsTheOldBlock)
{
    unsigned char *p = static_cast<unsigned char *>(K_CALLOC(1, 32, "probe"));
    ASSERT_NE(p, nullptr);
    memset(p, 0x5A, 32);
    unsigned long before = k_allocated_memory();
    kplat_pool_fail_at(1);
    EXPECT_EQ(K_REALLOC(p, 64, "probe"), nullptr);
    EXPECT_EQ(k_allocated_memory(), before);
    for (int i = 0; i < 32; i++) EXPECT_EQ(p[i], 0x5A) << i;
    K_FREE(p, "probe");
}

TEST_F(Kmem, ProductThatWrapsGivesNoBlock)
{
    // 0x10000 x 0x10000 is 0 in 32-bit arithmetic, 0x10001 x 0xFFFF is 0xFFFFFFFF.
    EXPECT_EQ(K_CALLOC(0x10000u, 0x10000u, "probe"), nullptr);
    EXPECT_EQ(K_CALLOC(0x80000000u, 2u, "probe"), nullptr);
    EXPECT_EQ(kplat_pool_live_blocks(), blocks_before);
}

TEST_F(Kmem, AllocatedMemoryCountsLiveBytes)
{
    unsigned long base = k_allocated_memory();
    void *a = K_CALLOC(10, 3, "probe");
    void *b = K_CALLOC(1, 0, "probe");
    EXPECT_EQ(k_allocated_memory(), base + 30);
    a = K_REALLOC(a, 100, "probe");
    EXPECT_EQ(k_allocated_memory(), base + 100);
    K_FREE(a, "probe");
    K_FREE(b, "probe");
    EXPECT_EQ(k_allocated_memory(), base);
}

TEST_F(Kmem, InjectedFailureHitsTheNthAllocationOnce)
{
    kplat_pool_fail_at(3);
    void *a = K_CALLOC(1, 8, "probe");
    void *b = K_REALLOC(a, 16, "probe");
    void *c = K_CALLOC(1, 8, "probe");
    void *d = K_CALLOC(1, 8, "probe");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    K_FREE(b, "probe");
    K_FREE(d, "probe");

    kplat_pool_fail_at(1);
    kplat_pool_fail_at(0);
    void *e = K_CALLOC(1, 8, "probe");
    EXPECT_NE(e, nullptr);
    K_FREE(e, "probe");
}

TEST_F(Kmem, MemCheckReportsAWritePastTheEnd)
{
    unsigned char *p = static_cast<unsigned char *>(K_CALLOC(1, 10, "probe"));
    ASSERT_NE(p, nullptr);
    _k_mem_check();
    EXPECT_TRUE(captured().empty());
    unsigned char saved = p[10];
    p[10] = 0;   // the guard byte right after the block, inside the pool's own allocation
    _k_mem_check();
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].kind, KPLAT_CAPTURE_BOX);
    EXPECT_EQ(captured()[0].caption, "KPOOL");
    p[10] = saved;
    K_FREE(p, "probe");
}

TEST_F(Kmem, AssertionCaptionsAndTexts)
{
    struct Case {
        const char *development;   // NULL: not set
        const char *caption;
        const char *text;
    };
    const Case cases[] = {
        {NULL, "FATAL ERROR", "FATAL ERROROR in file kelmlib/klist line 42\n"},
        {"1", "ASSERT", "ASSERT in file kelmlib/klist line 42"},
#if !defined(_WIN32)   // the Windows C runtime cannot hold an empty variable
        {"", "ASSERT", "ASSERT in file kelmlib/klist line 42"},
#endif
    };
    for (const Case &c : cases) {
        kelm_test_reset_once_state();
        captured().clear();
        if (c.development) set_env("KC_DEVELOPEMENT", c.development);
        else unset_env("KC_DEVELOPEMENT");
        kelm_assert_failed_in_line("kelmlib/klist", 42);
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ(captured()[0].kind, KPLAT_CAPTURE_BOX);
        EXPECT_EQ(captured()[0].caption, c.caption);
        EXPECT_EQ(captured()[0].text, c.text);
        EXPECT_EQ(development_mode(), c.development ? 1 : 2);
    }
}

TEST_F(Kmem, DevelopmentModeIsReadOnce)
{
    EXPECT_EQ(development_mode(), 2);
    set_env("KC_DEVELOPEMENT", "1");
    EXPECT_EQ(development_mode(), 2);
    debug_printf("hidden %d", 1);
    kelm_assert_failed_in_line("f", 1);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].caption, "FATAL ERROR");
}

TEST_F(Kmem, DebugOutputOnlyInDevelopmentMode)
{
    debug_printf("off %d", 1);
    EXPECT_TRUE(captured().empty());

    kelm_test_reset_once_state();
    set_env("KC_DEVELOPEMENT", "yes");
    debug_printf("value %d of %s", 7, "x");
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(captured()[0].kind, KPLAT_CAPTURE_DEBUG);
    EXPECT_EQ(captured()[0].text, "value 7 of x");

    debug_box("Caption", "box %03d", 5);
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(captured()[1].kind, KPLAT_CAPTURE_BOX);
    EXPECT_EQ(captured()[1].caption, "Caption");
    EXPECT_EQ(captured()[1].text, "box 005");
}

TEST_F(Kmem, LongTextsAreCutTo1027Characters)
{
    set_env("KC_DEVELOPEMENT", "1");
    std::string long_text(3000, 'x');
    long_text[1026] = 'E';   // the last character that fits
    std::string long_path = "dir/" + std::string(2000, 'p');

    debug_box("Long", "%s", long_text.c_str());
    debug_printf("%s", long_text.c_str());
    kelm_assert_failed_in_line(long_path.c_str(), 1);
    ASSERT_EQ(captured().size(), 3u);
    EXPECT_EQ(captured()[0].text, long_text.substr(0, 1027));
    EXPECT_EQ(captured()[1].text, long_text.substr(0, 1027));
    EXPECT_EQ(captured()[2].text.size(), 1027u);
    EXPECT_EQ(captured()[2].text.compare(0, 19, "ASSERT in file dir/"), 0);
}

int assert_in_function(int value)
{
    if (!KELM_ASSERT(value > 0)) return -1;
    return value;
}

TEST_F(Kmem, AssertMacroReportsOnlyAFalseCondition)
{
    EXPECT_EQ(assert_in_function(5), 5);
    EXPECT_TRUE(captured().empty());
    EXPECT_EQ(assert_in_function(0), -1);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].text.find("test_kmem.cpp line "), std::string::npos)
        << captured()[0].text;
}

#if !defined(_WIN32)
TEST_F(Kmem, MessageBoxWithoutHookGoesToStandardError)
{
    kplat_set_capture(NULL);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kplat_message_box("FATAL ERROR", "FATAL ERROROR in file f line 1\n", 0x10), 1);
    kplat_message_box("KDEBUG", "no newline", 0x10);
    kplat_debug_output("debugger text\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FATAL ERROR: FATAL ERROROR in file f line 1\nKDEBUG: no newline\ndebugger text\n");
}
#endif

} // namespace
