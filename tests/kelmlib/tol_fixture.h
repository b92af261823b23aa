// tol_fixture.h: what the geometry tests share: a fixture that gives every
// test a known tolerance block and leaves the block as it found it, and a
// point comparison to 1e-9.
#ifndef TOL_FIXTURE_H
#define TOL_FIXTURE_H

#include <string.h>

#include <gtest/gtest.h>

#include "krecords.h"

// The block is cleared and given the linear, angular and knot tolerances
// named (metre scale unless told otherwise); the rest stays zero.  A test
// fixture derives from it and sets what else it needs in its own SetUp.
class TolFixture : public ::testing::Test {
protected:
    explicit TolFixture(double linear = 1e-6, double angular = 1e-8, double knot = 0.0) : saved_(kelmtoll)
    {
        memset(&kelmtoll, 0, sizeof kelmtoll);
        kelmtoll.linear = linear;
        kelmtoll.angular = angular;
        kelmtoll.knot = knot;
    }
    ~TolFixture() override { kelmtoll = saved_; }

private:
    K_TOLERANCE saved_;
};

#define EXPECT_POINT(p, x_, y_, z_, what)         \
    do {                                          \
        EXPECT_NEAR((p).x, (x_), 1e-9) << (what); \
        EXPECT_NEAR((p).y, (y_), 1e-9) << (what); \
        EXPECT_NEAR((p).z, (z_), 1e-9) << (what); \
    } while (0)

#endif
