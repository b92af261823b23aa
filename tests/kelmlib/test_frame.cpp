// Checks that the build frame links a test program against the library.
#include <gtest/gtest.h>
#include "kelm_base.h"

TEST(Frame, NarrowingIsChecked)
{
    short s = 0;
    EXPECT_TRUE(kelm_narrow<short>(32767L, &s));
    EXPECT_FALSE(kelm_narrow<short>(32768L, &s));
    EXPECT_FALSE(kelm_narrow<short>(std::nan(""), &s));
    EXPECT_FALSE(kelm_fits<unsigned>(-1));
    /* Doubles at the edge of the target range: 2^63 rounds from INT64_MAX. */
    EXPECT_FALSE(kelm_fits<int64_t>(9223372036854775808.0));
    EXPECT_TRUE(kelm_fits<int64_t>(-9223372036854775808.0));
    EXPECT_FALSE(kelm_fits<int32_t>(2147483648.0));
    EXPECT_TRUE(kelm_fits<int32_t>(2147483647.0));
    EXPECT_TRUE(kelm_fits<uint32_t>(-0.5));
    EXPECT_FALSE(kelm_fits<uint32_t>(-1.0));
    EXPECT_FALSE(kelm_fits<uint32_t>(4294967296.0));
}
