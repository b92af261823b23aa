// Clipping: Cohen-Sutherland in integers and in doubles on segments that
// cross one or two boundaries, miss a corner, or come from the far ends of
// the pixel range; the clip flags that select (or, with the default 0x36,
// skip) clipping; and the depth codes and planes of near/far clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "clipping.h"
#include "matst.h"
#include "tol_fixture.h"

namespace {

class Clipping : public TolFixture {
protected:
    void SetUp() override
    {
        view_limits(K_SPOINT{640, 480}, 370);
        ASSERT_EQ(matst_init(&ms), 0);
    }
    void TearDown() override { matst_free(&ms); }
    K_MATRIXSTACK ms;
};

const int32_t BIG = 2147481599;

TEST_F(Clipping, ScreenSegments)
{
    const K_S2POINT r = {0, 0, 100, 100};
    struct {
        const char *what;
        K_SSEGM in;
        short result;
        K_SSEGM want;
    } cases[] = {
        {"left end in", {{-10, 5}, {10, 5}}, CLIP_CLIPPED, {{0, 5}, {10, 5}}},
        {"inside", {{10, 10}, {20, 90}}, CLIP_INSIDE, {{10, 10}, {20, 90}}},
        {"on the border", {{0, 0}, {100, 100}}, CLIP_INSIDE, {{0, 0}, {100, 100}}},
        {"wholly left", {{-10, 5}, {-5, 50}}, CLIP_REJECTED, {{-10, 5}, {-5, 50}}},
        {"both ends out", {{-50, -50}, {150, 150}}, CLIP_CLIPPED, {{0, 0}, {100, 100}}},
        {"misses the corner", {{-20, 10}, {10, -20}}, CLIP_REJECTED, {{-20, 10}, {10, -20}}},
        {"quotient truncated", {{-10, 0}, {20, 10}}, CLIP_CLIPPED, {{0, 3}, {20, 10}}},
        {"truncated toward zero", {{-10, 50}, {20, 40}}, CLIP_CLIPPED, {{0, 47}, {20, 40}}},
        {"second end out", {{50, 50}, {50, 250}}, CLIP_CLIPPED, {{50, 50}, {50, 100}}},
        {"far ends of the pixel range", {{-BIG, -BIG}, {BIG, BIG}}, CLIP_CLIPPED, {{0, 0}, {100, 100}}},
    };
    for (const auto &c : cases) {
        K_SSEGM out;
        EXPECT_EQ(clip_segm_screen(&r, &c.in, &out), c.result) << c.what;
        if (c.result == CLIP_REJECTED) continue;   // out then holds whatever the moves left
        EXPECT_EQ(out.start.x, c.want.start.x) << c.what;
        EXPECT_EQ(out.start.y, c.want.start.y) << c.what;
        EXPECT_EQ(out.end.x, c.want.end.x) << c.what;
        EXPECT_EQ(out.end.y, c.want.end.y) << c.what;
    }
}

TEST_F(Clipping, EyeSegments)
{
    const K_EWINDOW w = {0, 0, 100, 100};
    struct {
        K_SEGM2D in;
        short result;
        K_SEGM2D want;
    } cases[] = {
        {{{-10, 5}, {10, 5}}, CLIP_CLIPPED, {{0, 5}, {10, 5}}},
        {{{-10, 0}, {20, 10}}, CLIP_CLIPPED, {{0, 10.0 / 3.0}, {20, 10}}},
        {{{-50, 150}, {150, -50}}, CLIP_CLIPPED, {{0, 100}, {100, 0}}},
        {{{1, 1}, {2, 2}}, CLIP_INSIDE, {{1, 1}, {2, 2}}},
        {{{101, 1}, {200, 50}}, CLIP_REJECTED, {{101, 1}, {200, 50}}},
    };
    for (const auto &c : cases) {
        K_SEGM2D out;
        EXPECT_EQ(clip_segm_eye(&w, &c.in, &out), c.result);
        if (c.result == CLIP_REJECTED) continue;
        EXPECT_NEAR(out.start.x, c.want.start.x, 1e-12);
        EXPECT_NEAR(out.start.y, c.want.start.y, 1e-12);
        EXPECT_NEAR(out.end.x, c.want.end.x, 1e-12);
        EXPECT_NEAR(out.end.y, c.want.end.y, 1e-12);
    }
}

TEST_F(Clipping, Outcodes)
{
    const K_S2POINT r = {0, 0, 100, 100};
    const struct {
        K_SPOINT p;
        short code;
    } cases[] = {{{100, 50}, 0},  {{0, 0}, 0},    {{-1, 50}, CLIP_LEFT}, {{101, 50}, CLIP_RIGHT},
                 {{50, -1}, CLIP_BOTTOM}, {{50, 101}, CLIP_TOP}, {{-1, 101}, CLIP_LEFT | CLIP_TOP}};
    for (const auto &c : cases) {
        EXPECT_EQ(clip_code_screen(&r, &c.p), c.code) << c.p.x << "," << c.p.y;
        K_EWINDOW w = {0, 0, 100, 100};
        K_POINT2D q = {(double)c.p.x, (double)c.p.y};
        EXPECT_EQ(clip_code_eye(&w, &q), c.code);
    }
}

TEST_F(Clipping, FlagsSelectTheClipping)
{
    // Default flags 0x36: nothing is clipped, even far off screen.
    K_SUNION in, out;
    std::memset(&in, 0, sizeof in);
    in.screen_start = K_SPOINT{-1000, -1000};
    in.screen_end = K_SPOINT{-900, -1000};
    in.segm.start = K_POINT{0, 0, 5000};
    EXPECT_EQ(view_flags_get(&ms), 0x36);
    EXPECT_EQ(clip_segm(&ms, &in, &out), CLIP_INSIDE);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);

    // The clip bits are replaced, the others kept.
    view_flags_set(&ms, VIEW_PERSPECTIVE | 0x36 | 0x100);
    clip_flags_set(&ms, VIEW_CLIP_SCREEN);
    EXPECT_EQ(view_flags_get(&ms), VIEW_PERSPECTIVE | VIEW_CLIP_SCREEN | 0x100);
    clip_flags_set(&ms, VIEW_CLIP_SCREEN);

    // Screen clipping to the viewport (0, 0, 640, 480).
    EXPECT_EQ(clip_segm(&ms, &in, &out), CLIP_REJECTED);
    in.screen_start = K_SPOINT{-10, 20};
    in.screen_end = K_SPOINT{10, 20};
    EXPECT_EQ(clip_segm(&ms, &in, &out), CLIP_CLIPPED);
    EXPECT_EQ(out.screen_start.x, 0);
    EXPECT_EQ(out.screen_start.y, 20);
    EXPECT_EQ(out.screen_end.x, 10);
    EXPECT_EQ(std::memcmp(&in.segm, &out.segm, sizeof in.segm), 0);
    in.screen_start.x = 5;
    EXPECT_EQ(clip_segm(&ms, &in, &out), CLIP_INSIDE);

    // Screen and depth together (above 16): nothing.
    clip_flags_set(&ms, VIEW_CLIP_SCREEN | VIEW_CLIP_NEAR);
    in.screen_start.x = -10;
    EXPECT_EQ(clip_segm(&ms, &in, &out), CLIP_INSIDE);
}

TEST_F(Clipping, DepthCodes)
{
    // Eye at z 1000 looking at the origin: depth = 1000 - world z.
    view_depth(&ms, 100, 500);   // far limit 1000 + 500 + target z 0
    clip_flags_set(&ms, VIEW_CLIP_NEAR | VIEW_CLIP_FAR);
    struct {
        double eye_z;
        short code;
    } cases[] = {{-50, CLIP_NEAR}, {-100, 0}, {-1500, 0}, {-1600, CLIP_FAR}, {10, CLIP_NEAR}};
    for (const auto &c : cases) {
        K_POINT p = {0, 0, c.eye_z};
        EXPECT_EQ(clip_code_volume(&ms, &p), c.code) << c.eye_z;
    }
    // Only the tests that are switched on count.
    clip_flags_set(&ms, VIEW_CLIP_FAR);
    K_POINT near_pt = {0, 0, -50}, far_pt = {0, 0, -1600};
    EXPECT_EQ(clip_code_volume(&ms, &near_pt), 0);
    EXPECT_EQ(clip_code_volume(&ms, &far_pt), CLIP_FAR);
    // A near distance of 0 counts as the tolerance; limits in the wrong order
    // are exchanged.
    clip_flags_set(&ms, VIEW_CLIP_NEAR | VIEW_CLIP_FAR);
    view_depth(&ms, 0, 0);
    K_POINT at_eye = {0, 0, 0}, beyond = {0, 0, -1001};
    EXPECT_EQ(clip_code_volume(&ms, &at_eye), CLIP_NEAR);
    EXPECT_EQ(clip_code_volume(&ms, &beyond), CLIP_FAR);
    view_depth(&ms, 2000, 0);   // near 2000 > far 1000: near 1000, far 2000
    K_POINT mid = {0, 0, -1500}, close = {0, 0, -900};
    EXPECT_EQ(clip_code_volume(&ms, &mid), 0);
    EXPECT_EQ(clip_code_volume(&ms, &close), CLIP_NEAR);
}

TEST_F(Clipping, NearFarSegments)
{
    view_depth(&ms, 100, 500);
    clip_flags_set(&ms, VIEW_CLIP_NEAR | VIEW_CLIP_FAR);
    struct {
        const char *what;
        K_SEGM in;
        short result;
        K_SEGM want;
    } cases[] = {
        {"inside", {{0, 0, 0}, {0, 0, -400}}, CLIP_INSIDE, {{0, 0, 0}, {0, 0, -400}}},
        // An end nearer than the near limit moves to the plane through the eye.
        {"near end", {{0, 0, 950}, {0, 0, -100}}, CLIP_CLIPPED, {{0, 0, 1000}, {0, 0, -100}}},
        {"slanted near end", {{10, 0, 950}, {0, 0, 900}}, CLIP_CLIPPED, {{20, 0, 1000}, {0, 0, 900}}},
        // One beyond the far limit moves to the plane through the target.
        {"far end", {{0, 0, 0}, {0, 0, -600}}, CLIP_CLIPPED, {{0, 0, 0}, {0, 0, 0}}},
        {"both near", {{0, 0, 950}, {5, 0, 960}}, CLIP_REJECTED, {{0, 0, 950}, {5, 0, 960}}},
    };
    for (const auto &c : cases) {
        K_SEGM out;
        EXPECT_EQ(clip_segm_nearfar(&ms, &c.in, &out), c.result) << c.what;
        EXPECT_NEAR(out.start.x, c.want.start.x, 1e-9) << c.what;
        EXPECT_NEAR(out.start.z, c.want.start.z, 1e-9) << c.what;
        EXPECT_NEAR(out.end.x, c.want.end.x, 1e-9) << c.what;
        EXPECT_NEAR(out.end.z, c.want.end.z, 1e-9) << c.what;
        // clip_segm gives the same through the flags.
        K_SUNION u, uo;
        std::memset(&u, 0, sizeof u);
        u.segm = c.in;
        EXPECT_EQ(clip_segm(&ms, &u, &uo), c.result) << c.what;
        EXPECT_EQ(std::memcmp(&uo.segm, &out, sizeof out), 0) << c.what;
    }
}

}  // namespace
