/* Tests of the DWG reader (stub). */
#include "dwg_internal.h"
#include <gtest/gtest.h>

TEST(Dwg_r12, Placeholder) {}
