/* Tests of the DWG reader (stub). */
#include "dwg_internal.h"
#include <gtest/gtest.h>

TEST(Dwgr2004, Placeholder) {}
