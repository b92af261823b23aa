/* Binding failures of the milling export, each in a process where the
 * stand-in library is not loaded otherwise: no library to load, and a
 * library that lacks one entry point (the variant without db_mark), which
 * must fail the start before any call of the library is made. */
#include <gtest/gtest.h>

#include <string>

#include "export_fixture.h"
#include "kplat_dl.h"
#include "sablet.h"

namespace {

const std::string log_path = std::string(EXPORT_TEST_DIR) + "/sablet_binding.log";
const std::string out_path = std::string(EXPORT_TEST_DIR) + "/binding_out.geo";

std::string narrow(const kchar *w)
{
    std::string s;
    for (; w && *w; w++) s += (char)*w;
    return s;
}

TEST(ExportBinding, NoLibraryToLoad)
{
    ExportStart s(out_path, 1.0);
    EXPECT_EQ(kelm_ex_start_export(&s.start, &s.info), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "trombel.dll not load");
    EXPECT_EQ(kelm_ex_free_export(), 0);
}

TEST(ExportBinding, MissingEntryPointBeforeAnyCall)
{
    std::remove(log_path.c_str());
    export_set_env("TROMBEL_LOG", log_path.c_str());
    char reason[512];
    void *variant = kplat_dl_open(TROMBEL_NOMARK_PATH, reason, sizeof reason);
    ASSERT_NE(variant, nullptr) << reason;
    ASSERT_EQ(kplat_dl_symbol(variant, "db_mark"), nullptr);
    ExportStart s(out_path, 1.0);
    EXPECT_EQ(kelm_ex_start_export(&s.start, &s.info), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "function not found in trombel.dll");
    EXPECT_TRUE(export_read_lines(log_path).empty());
    EXPECT_EQ(kelm_ex_send_element(nullptr, nullptr), KEX_FAILED);
    EXPECT_EQ(narrow(kelm_ex_get_last_error()), "function not found in trombel.dll");
    EXPECT_NE(kelm_ex_free_export(), 0);  /* it stayed loaded until here */
    kplat_dl_close(variant);
    export_set_env("TROMBEL_LOG", nullptr);
}

} // namespace
