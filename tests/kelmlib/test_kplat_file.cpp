/* test_kplat_file.cpp: the platform layer's temporary files and 64-bit
 * stream positions (platform/kplat_file.h).
 *
 * After: a temporary file that reads back what was written and leaves no
 * name behind; positions beyond 4 GiB that come back whole in the 32-bit
 * Windows build too, where a long has 32 bits (tried on a sparse file);
 * failures reported as -1 or NULL, never as a position. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kplat_file.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

TEST(KplatFile, TempFileReadsBackWhatWasWritten)
{
    FILE *f = kplat_temp_file("kpt");
    ASSERT_NE(f, nullptr);
    const char text[] = "replay bytes";
    ASSERT_EQ(std::fwrite(text, 1, sizeof text, f), sizeof text);
    EXPECT_EQ(kplat_ftell64(f), (int64_t)sizeof text);
    ASSERT_EQ(kplat_fseek64(f, 7, SEEK_SET), 0);
    char back[6] = {0};
    ASSERT_EQ(std::fread(back, 1, 5, f), 5u);
    EXPECT_STREQ(back, "bytes");
    std::fclose(f);
}

TEST(KplatFile, PositionsBeyondFourGiB)
{
    FILE *f = kplat_temp_file("kpt");
    ASSERT_NE(f, nullptr);
    /* Past what a 32-bit long or unsigned long holds: a truncated offset
     * would land at 16. */
    const int64_t far = ((int64_t)1 << 32) + 16;
    ASSERT_EQ(kplat_fseek64(f, far, SEEK_SET), 0);
    ASSERT_EQ(std::fputc('x', f), 'x');
    EXPECT_EQ(kplat_ftell64(f), far + 1);
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(kplat_fseek64(f, 0, SEEK_END), 0);
    EXPECT_EQ(kplat_ftell64(f), far + 1);
    ASSERT_EQ(kplat_fseek64(f, -1, SEEK_CUR), 0);
    EXPECT_EQ(kplat_ftell64(f), far);
    EXPECT_EQ(std::fgetc(f), 'x');
    ASSERT_EQ(kplat_fseek64(f, 16, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), 0);   /* the hole reads as zeros, not as the byte written */
    std::fclose(f);
}

TEST(KplatFile, FailuresAreReportedNotPositions)
{
    EXPECT_EQ(kplat_fseek64(nullptr, 0, SEEK_SET), -1);
    EXPECT_EQ(kplat_ftell64(nullptr), -1);
    FILE *f = kplat_temp_file("kpt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kplat_fseek64(f, -1, SEEK_SET), -1);
    EXPECT_EQ(kplat_ftell64(f), 0);   /* a refused seek leaves the position */
    std::fclose(f);
}

#if !defined(_WIN32)
/* Entries of dir other than "." and "..". */
static int entries(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
}

/* The file is made in $TMPDIR and has no name there even while it is open;
 * a $TMPDIR that does not exist gives no file. */
TEST(KplatFile, TempFileLeavesNoNameInTmpdir)
{
    const char *old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    std::string base = std::string(old && *old ? old : "/tmp") + "/kplat_file_XXXXXX";
    ASSERT_NE(mkdtemp(&base[0]), nullptr);

    setenv("TMPDIR", base.c_str(), 1);
    FILE *f = kplat_temp_file("kpt");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(std::fputs("abc", f), 0);
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_EQ(entries(base), 0);
    std::fclose(f);

    std::string missing = base + "/missing";
    setenv("TMPDIR", missing.c_str(), 1);
    EXPECT_EQ(kplat_temp_file("kpt"), nullptr);

    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    rmdir(base.c_str());
}
#endif
