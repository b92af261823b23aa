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
}
