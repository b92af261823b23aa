// Message catalogue: what a catalogue file turns into, and that hostile
// lines (numbers out of range, over-long lines, CRLF) neither corrupt the
// table nor steal other messages; loading is all or nothing under memory
// failure.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "kplatform.h"
#include "msg.h"

namespace {

std::u16string W(const char *s) { return std::u16string(s, s + strlen(s)); }

std::string N(const kchar *s)
{
    std::string r;
    if (!s) return "(null)";
    for (; *s; s++) r += *s < 128 ? (char)*s : '?';
    return r;
}

const std::u16string kDir = W(KELM_TEST_DATA "/foundation");
const std::string kMissing = "import/export message not available";

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { ie_message_free(); }
    void TearDown() override { ie_message_free(); }
};

TEST_F(Catalogue, TextsByNumber)
{
    ASSERT_EQ(ie_message_load(kDir.c_str(), u"msg_basic.mes"), 1);
    struct { short number; std::string text; } cases[] = {
        {1, "one"},                       // not overwritten by 65537 (65537 & 0xFFFF == 1)
        {7, "seven"},                     // not overwritten by the tail of the long line
        {12, "twelve with blanks"},       // blanks after the comma are skipped
        {13, kMissing},                   // nothing after the comma
        {14, kMissing},                   // only blanks after the comma
        {5, "second five"},               // a later line replaces an earlier one
        {30, "number with blanks"},
        {31, "number with junk"},
        {20, std::string(96, 'x')},       // cut to 99 characters, the rest dropped
        {21, "windows line"},             // "\r\n" ending
        {22, "a, b, c"},                  // only the first comma splits
        {0, kMissing},                    // never the filler at offset 0
        {-1, kMissing},
        {23, kMissing},                   // above the highest number
        {32767, kMissing},
        {-25536, kMissing},               // 40000 as a 16-bit value
    };
    for (const auto &c : cases) EXPECT_EQ(N(ie_message_get(c.number)), c.text) << c.number;
}

TEST_F(Catalogue, EmptyFileLoads)
{
    ASSERT_EQ(ie_message_load(kDir.c_str(), u"msg_empty.mes"), 1);
    for (short n : {0, 1, 100, -1}) EXPECT_EQ(N(ie_message_get(n)), kMissing);
}

TEST_F(Catalogue, LoadedOnceUntilFreed)
{
    EXPECT_EQ(ie_message_get(1), nullptr);
    ASSERT_EQ(ie_message_load(kDir.c_str(), u"msg_basic.mes"), 1);
    EXPECT_EQ(ie_message_load(kDir.c_str(), u"msg_empty.mes"), 0);
    EXPECT_EQ(N(ie_message_get(1)), "one");
    ie_message_free();
    EXPECT_EQ(ie_message_get(1), nullptr);
    ie_message_free();  // nothing loaded: no effect
}

TEST_F(Catalogue, PathsAndOpenFailures)
{
    // A directory that ends with "\" gets no second separator.
    std::u16string with_sep = kDir + u"\\";
    EXPECT_EQ(ie_message_load(with_sep.c_str(), u"msg_basic.mes"), 1);
    ie_message_free();
    EXPECT_EQ(ie_message_load(kDir.c_str(), u"no_such.mes"), 0);
    std::u16string long_dir = kDir + u"/" + std::u16string(300, 'd');
    EXPECT_EQ(ie_message_load(long_dir.c_str(), u"msg_basic.mes"), 0);
    EXPECT_EQ(ie_message_load(nullptr, u"msg_basic.mes"), 0);
    EXPECT_EQ(ie_message_get(1), nullptr);
}

TEST_F(Catalogue, ParseLine)
{
    struct { const char *line; short result, number; const char *text; } cases[] = {
        {"12,   text", 0, 12, "text"},
        {"12,text\nmore", 0, 12, "text"},
        {"12,text\r\n", 0, 12, "text"},
        {"abc,text", 0, 0, "text"},
        {"-3,text", 0, -3, "text"},
        {"32767,text", 0, 32767, "text"},
        {"32768,text", -1, -1, nullptr},
        {"99999999999999999999999,text", -1, -1, nullptr},
        {"12,  ", -1, -1, nullptr},
        {"12", -1, -1, nullptr},
        {"", -1, -1, nullptr},
    };
    for (const auto &c : cases) {
        std::u16string line = W(c.line);
        short number = 77;
        kchar *text = nullptr;
        EXPECT_EQ(ie_message_parse_line(&line[0], &number, &text), c.result) << c.line;
        EXPECT_EQ(number, c.number) << c.line;
        if (c.text) EXPECT_EQ(N(text), c.text) << c.line;
        else EXPECT_EQ(text, nullptr) << c.line;
    }
}

// Each allocation of a load fails in turn: the load either fails holding
// nothing or succeeds completely.
TEST_F(Catalogue, MemoryFailureLeavesNothing)
{
    size_t blocks = kplat_pool_live_blocks();
    for (unsigned long n = 1; n <= 8; n++) {
        kplat_pool_fail_at(n);
        short r = ie_message_load(kDir.c_str(), u"msg_basic.mes");
        kplat_pool_fail_at(0);
        if (r == 1) {
            EXPECT_EQ(N(ie_message_get(12)), "twelve with blanks") << n;
            ie_message_free();
        } else {
            EXPECT_EQ(ie_message_get(12), nullptr) << n;
        }
        EXPECT_EQ(kplat_pool_live_blocks(), blocks) << n;
    }
}

// A catalogue whose texts pass 2^31 characters needs a text block of more
// bytes than a 32-bit size holds: the load must fail cleanly instead of
// growing the block to a wrapped size and writing past it.  It writes a
// 2.2 GB file and needs about 5 GB of memory, so it runs only when
// KELM_LARGE_TESTS is set.
TEST_F(Catalogue, TextsBeyondA32BitBlockFail)
{
    if (!getenv("KELM_LARGE_TESTS")) GTEST_SKIP() << "set KELM_LARGE_TESTS to run";
    const std::string path = ::testing::TempDir() + "kelm_huge.mes";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Each line stores 97 characters and a NUL: 98 characters of the block.
    const std::string line = "1," + std::string(97, 'a') + "\n";
    std::string chunk;
    for (int i = 0; i < 100000; i++) chunk += line;
    const long long lines = (1LL << 31) / 98 + 100000;
    bool written = true;
    for (long long n = 0; n < lines && written; n += 100000)
        written = fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    fclose(f);
    if (!written) remove(path.c_str());
    ASSERT_TRUE(written);

    size_t blocks = kplat_pool_live_blocks();
    std::u16string dir = W(::testing::TempDir().c_str());
    EXPECT_EQ(ie_message_load(dir.c_str(), u"kelm_huge.mes"), 0);
    EXPECT_EQ(ie_message_get(1), nullptr);
    EXPECT_EQ(kplat_pool_live_blocks(), blocks);
    remove(path.c_str());
}

} // namespace
