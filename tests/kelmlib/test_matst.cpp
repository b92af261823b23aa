// Matrix stack and viewing: the default 640 x 480 view, points through
// model, world, eye and screen and back, the stack's depth limits and
// concatenation order, camera, window and viewport set-up with their refusals
// (which must leave the view as it was), and the pixel rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kplatform.h"
#include "matrix.h"
#include "matst.h"
#include "tol_fixture.h"

namespace {

const double PI = 3.14159265358979323846;

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }

// The three coordinates are checked separately, so a failure names each one that is off. Pixels
// pass through here as well, since screen points are also held as K_POINT.
void expect_point(const K_POINT &p, const K_POINT &want, const char *what, double tol = 1e-9)
{
    EXPECT_NEAR(p.x, want.x, tol) << what;
    EXPECT_NEAR(p.y, want.y, tol) << what;
    EXPECT_NEAR(p.z, want.z, tol) << what;
}

// Each test starts with a fresh stack at depth 0 showing the default view. The screen limits and
// the tolerance block are global, so they are set here and not left to whatever ran before.
class Matst : public TolFixture {
protected:
    void SetUp() override
    {
        kelmtoll.world_extent = 1e5;
        // The limits must be set before matst_init, which takes the viewport and the pixel size
        // from them.
        view_limits(K_SPOINT{640, 480}, 370);
        ASSERT_EQ(matst_init(&ms), 0);
    }
    void TearDown() override
    {
        matst_free(&ms);
        // The limits outlive the stack, and ScreenLimitsAndSwap changes them, so they are put
        // back.
        view_limits(K_SPOINT{640, 480}, 370);
    }
    K_POINT through(short mode, K_POINT p)
    {
        // The odd start value exposes a mode that returns 0 without writing a result, which would
        // otherwise leave an uninitialised point to be compared.
        K_POINT out = P(-7, -7, -7);
        EXPECT_EQ(matst_transform_point(&ms, mode, &p, &out), 0) << mode;
        return out;
    }
    // The comparison is bytewise, so a change in the last bit of a double already counts as a
    // different view.
    bool same_view(const K_VIEWPORT_3D &a) { return std::memcmp(&a, &ms.view, sizeof a) == 0; }
    K_MATRIXSTACK ms;
};

TEST_F(Matst, DefaultView)
{
    const K_VIEWPORT_3D &v = ms.view;
    EXPECT_EQ(ms.depth, 0);
    EXPECT_EQ(ms.depth_offset, 0.0);
    expect_point(v.camera.eye, P(0, 0, 1000), "eye");
    expect_point(v.camera.target, P(0, 0, 0), "target");
    EXPECT_EQ(v.camera.flags, 54);
    EXPECT_EQ(v.camera.view_angle, 0.7853981633974485);
    EXPECT_EQ(v.camera.window_width, 200.0);   // the camera keeps its window
    EXPECT_EQ(v.viewport.xmax, 640);
    EXPECT_EQ(v.viewport.ymax, 480);
    // The 200 x 200 camera window is widened to the 4:3 shape of the viewport: 200 * 640 / 480 =
    // 266.67. Both axes then get the same scale, 640 / 266.67 = 480 / 200 = 2.4.
    EXPECT_NEAR(v.window.xmax - v.window.xmin, 800.0 / 3.0, 1e-9);
    EXPECT_NEAR(v.window.ymax - v.window.ymin, 200.0, 1e-9);
    EXPECT_NEAR(v.scale_x, 2.4, 1e-12);
    // Negative because pixel y grows downwards while eye y grows upwards.
    EXPECT_NEAR(v.scale_y, -2.4, 1e-12);
    EXPECT_NEAR(v.offset_x, 320, 1e-12);
    // Half the height less one row, 480 / 2 - 1, whereas x uses the plain half, 640 / 2 = 320.
    EXPECT_NEAR(v.offset_y, 239, 1e-12);
    EXPECT_NEAR(v.distance, 1000, 1e-12);
    EXPECT_NEAR(v.pixel_size, 370.0 / 640.0 * 2.4, 1e-12);
    expect_point(P(v.view_direction.x, v.view_direction.y, v.view_direction.z), P(0, 0, 1), "d");
    EXPECT_EQ(std::memcmp(&v.view_matrix, &v.world_to_eye, sizeof(K_MATRIX)), 0);
    EXPECT_EQ(matst_getviewmatrix(&ms), &ms.view.view_matrix);
    expect_point(through(MATST_WORLD_TO_SCREEN, P(0, 0, 0)), P(320, 239, 0), "origin");
}

TEST_F(Matst, PointThroughEverySpaceAndBack)
{
    K_MATRIX t;
    K_POINT d = P(2, 3, 0);
    mat_translate(&t, &d);
    ASSERT_EQ(matst_push(&ms, &t), 0);
    const K_POINT model = P(3, 2, 0);
    K_POINT world = through(MATST_MODEL_TO_WORLD, model);
    expect_point(world, P(5, 5, 0), "world");
    K_POINT eye = through(MATST_WORLD_TO_EYE, world);
    // The eye stands at z = 1000 and looks down -Z, so a point at world z = 0 has eye z = 0 -
    // 1000.
    expect_point(eye, P(5, 5, -1000), "eye");
    K_POINT screen = through(MATST_WORLD_TO_SCREEN, world);
    // With the default mapping x = 320 + 2.4 * 5 = 332 and y = 239 - 2.4 * 5 = 227.
    expect_point(screen, P(332, 227, 0), "screen");
    expect_point(through(MATST_MODEL_TO_SCREEN, model), screen, "model to screen");
    expect_point(through(MATST_EYE_TO_SCREEN, eye), screen, "eye to screen");
    // A pixel carries no depth, so eye z comes back as 0 and not as -1000. The way back to world
    // below meets the start point only because that point lies at z = 0.
    expect_point(through(MATST_SCREEN_TO_EYE, screen), P(5, 5, 0), "screen to eye");
    expect_point(through(MATST_SCREEN_TO_WORLD, screen), world, "screen to world");
    expect_point(through(MATST_EYE_TO_WORLD, eye), world, "eye to world");
    expect_point(through(MATST_COPY, eye), eye, "copy");
    // Screen coordinates are truncated first; depth_offset moves the point
    // away from the eye.
    expect_point(through(MATST_SCREEN_TO_EYE, P(332.9, 227.9, 4)), P(5, 5, 0), "truncated");
    // The eye is on the +Z side, so moving 10 away from it turns world z = 0 into -10.
    ms.depth_offset = 10;
    expect_point(through(MATST_SCREEN_TO_WORLD, screen), P(5, 5, -10), "depth offset");
    // Nothing for mode 6 and unknown modes.
    for (short mode : {(short)MATST_NO_TRANSFORM, (short)0, (short)11}) {
        K_POINT out = P(-7, -7, -7);
        EXPECT_EQ(matst_transform_point(&ms, mode, &world, &out), 0);
        expect_point(out, P(-7, -7, -7), "untouched");
    }
    // The world-to-pixel matrix without rounding.
    K_MATRIX ws;
    matst_getwsmatrix(&ms, &ws);
    K_POINT w;
    mat_transform_point(&world, &ws, &w);
    EXPECT_NEAR(w.x, 332, 1e-9);
    EXPECT_NEAR(w.y, 227, 1e-9);
}

TEST_F(Matst, Perspective)
{
    // The flag is added to those already set, because view_flags_set replaces the whole word.
    view_flags_set(&ms, (unsigned short)(view_flags_get(&ms) | VIEW_PERSPECTIVE));
    // x and y are scaled by the view distance over the depth in front of the eye. Here that is
    // 1000 / 1000, so nothing changes.
    expect_point(through(MATST_WORLD_TO_EYE, P(5, 5, 0)), P(5, 5, -1000), "on the target plane");
    // The depth is now 1000 - 500 = 500, which gives the factor 1000 / 500 = 2. Eye z itself is
    // not scaled.
    expect_point(through(MATST_WORLD_TO_EYE, P(5, 5, 500)), P(10, 10, -500), "nearer");
    // A point in the eye plane is left as it is.
    expect_point(through(MATST_WORLD_TO_EYE, P(5, 5, 1000)), P(5, 5, 0), "eye plane");
}

TEST_F(Matst, SeventeenPushesFit)
{
    K_MATRIX m;
    // The 17 pushes come on top of the identity that matst_init leaves at depth 0. Each matrix has
    // its own scale, so the pops below can tell them apart.
    for (int i = 1; i <= 17; i++) {
        mat_scale(&m, i);
        ASSERT_EQ(matst_push(&ms, &m), 0) << i;
    }
    // A refused push must leave the depth and the top alone; the first pop below still has to
    // deliver matrix 17.
    EXPECT_EQ(matst_push(&ms, &m), MATST_STACK_FULL);
    EXPECT_EQ(ms.depth, 17);
    K_MATRIX top;
    for (int i = 17; i >= 1; i--) {
        ASSERT_EQ(matst_pop(&ms, &top), 0);
        // mat_scale keeps a uniform scale as its reciprocal in the last diagonal element, so the
        // matrix for 4 shows 0.25 here.
        EXPECT_NEAR(top.m[3][3], 1.0 / i, 1e-15) << i;
    }
    EXPECT_EQ(ms.depth, 0);
    // At depth 0 the top (the identity of matst_init) stays.
    EXPECT_EQ(matst_pop(&ms, &top), 0);
    EXPECT_EQ(matst_pop(&ms, NULL), 0);
    EXPECT_EQ(ms.depth, 0);
    matst_get(&ms, &top);
    K_MATRIX id;
    mat_identity(&id);
    EXPECT_EQ(std::memcmp(&top, &id, sizeof id), 0);
}

TEST_F(Matst, ConcatOrderAndModes)
{
    K_MATRIX t, r;
    K_POINT d = P(1, 0, 0);
    mat_translate(&t, &d);
    mat_rotate(&r, PI / 2, 'Z');
    // The top t moves by 1 along X and r turns X into Y. For the point (1, 0, 0), turning first
    // gives (0, 1, 0) and then (1, 1, 0); moving first gives (2, 0, 0) and then (0, 2, 0). Mode 1
    // overwrites the top, mode 0 pushes the product, and mode 2 leaves t in force.
    struct {
        short order, mode;
        K_POINT want;
        short depth;
    } cases[] = {
        {0, 1, P(1, 1, 0), 0},   // m x top: the point is turned first
        {1, 1, P(0, 2, 0), 0},   // top x m: moved first
        {0, 0, P(1, 1, 0), 1},   // pushed
        {0, 2, P(2, 0, 0), 0},   // nothing
    };
    for (const auto &c : cases) {
        // The row that pushes leaves depth 1 behind, so the stack is emptied before t is put into
        // the bottom entry.
        matst_flush(&ms);
        matst_replace(&ms, &t);
        EXPECT_EQ(matst_concat(&ms, &r, c.order, c.mode), 0);
        EXPECT_EQ(ms.depth, c.depth);
        expect_point(through(MATST_MODEL_TO_WORLD, P(1, 0, 0)), c.want, "concat");
    }
}

TEST_F(Matst, CameraUpIsMadeUnitAndPerpendicular)
{
    struct {
        K_VECTOR up, want;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}},    // along the view: the arbitrary-axis Y
        {{0, 0, 0}, {0, 1, 0}},    // none
        {{0, 3, 3}, {0, 1, 0}},    // oblique and long: turned into the plane
        {{0, 3, -3}, {0, 1, 0}},
        {{0, 2, 0}, {0, 1, 0}},    // perpendicular but long: made unit
        {{-5, 0, 0}, {-1, 0, 0}},
    };
    for (const auto &c : cases) {
        K_CAMERA cam = ms.view.camera;
        cam.up = c.up;
        ASSERT_EQ(view_camera(&ms, &cam), 0);
        // view_camera corrects the caller's camera too. For (0, 3, 3) the part along the view, (0,
        // 0, 3), is dropped and (0, 3, 0) is made unit.
        expect_point(P(cam.up.x, cam.up.y, cam.up.z), P(c.want.x, c.want.y, c.want.z), "written back");
        expect_point(P(ms.view.camera.up.x, ms.view.camera.up.y, ms.view.camera.up.z),
                     P(c.want.x, c.want.y, c.want.z), "in the view");
        // The eye frame stays a rotation: the eye maps to the eye origin.
        expect_point(through(MATST_WORLD_TO_EYE, P(0, 0, 1000)), P(0, 0, 0), "eye origin");
        expect_point(through(MATST_WORLD_TO_EYE, P(0, 0, 0)), P(0, 0, -1000), "target");
    }
}

TEST_F(Matst, CameraFromTheSide)
{
    K_CAMERA cam = ms.view.camera;
    cam.eye = P(500, 0, 0);
    cam.target = P(0, 0, 0);
    cam.up = K_VECTOR{0, 0, 1};
    ASSERT_EQ(view_camera(&ms, &cam), 0);
    EXPECT_NEAR(ms.view.distance, 500, 1e-12);
    // Looking along -X with Z up, eye X is world Y.
    expect_point(through(MATST_WORLD_TO_EYE, P(0, 7, 3)), P(7, 3, -500), "side view");
}

TEST_F(Matst, RefusedCameraKeepsTheView)
{
    K_VIEWPORT_3D before = ms.view;
    K_CAMERA cam = ms.view.camera;
    // With eye and target in one place there is no view direction to build a frame from.
    cam.eye = cam.target;
    EXPECT_EQ(view_camera(&ms, &cam), VIEW_BAD_CAMERA);
    EXPECT_EQ(view_camera(&ms, NULL), VIEW_BAD_CAMERA);
    EXPECT_EQ(view_camera(NULL, &cam), VIEW_BAD_CAMERA);
    EXPECT_TRUE(same_view(before));
}

TEST_F(Matst, WindowPansAndZooms)
{
    // Corners in either order give the same view.
    K_EWINDOW w1 = {100, 100, 120, 140}, w2 = {120, 140, 100, 100};
    ASSERT_EQ(view_window(&ms, &w2), 0);
    K_VIEWPORT_3D swapped = ms.view;
    // The stack is set up anew because a window is relative to the current view. Applied on top of
    // w2, w1 would pan a second time and the views could not match.
    matst_free(&ms);
    ASSERT_EQ(matst_init(&ms), 0);
    ASSERT_EQ(view_window(&ms, &w1), 0);
    EXPECT_TRUE(same_view(swapped));
    expect_point(ms.view.camera.target, P(110, 120, 0), "target");
    // The eye moves with the target, so the view direction and the distance of 1000 are kept.
    expect_point(ms.view.camera.eye, P(110, 120, 1000), "eye");
    EXPECT_EQ(ms.view.camera.window_width, 20);
    EXPECT_EQ(ms.view.camera.window_height, 40);
    // The 20 x 40 window is too narrow for the viewport, so its height stays and its width becomes
    // 40 * 640 / 480 = 53.33. The camera still holds the 20 that was asked for.
    EXPECT_NEAR(ms.view.window.xmax - ms.view.window.xmin, 40 / 0.75, 1e-9);   // widened
    expect_point(through(MATST_WORLD_TO_SCREEN, P(110, 120, 0)), P(320, 239, 0), "centre");
    // The window is taken in eye coordinates of the current view: the same
    // window again pans once more.
    ASSERT_EQ(view_window(&ms, &w1), 0);
    // The second centre (110, 120) is added to the target already there: 110 + 110 and 120 + 120.
    expect_point(ms.view.camera.target, P(220, 240, 0), "panned again");
}

TEST_F(Matst, WindowLimitsFollowTheToleranceInForce)
{
    K_VIEWPORT_3D before = ms.view;
    // With a world extent of 1e5 the first window is three times as wide as the world, and the
    // second is below the lower limit of about 4.66e-5.
    K_EWINDOW huge = {0, 0, 3e5, 1}, tiny = {0, 0, 1e-5, 1e-5};
    EXPECT_EQ(view_window(&ms, &huge), VIEW_BAD_WINDOW);
    EXPECT_EQ(view_window(&ms, &tiny), VIEW_BAD_WINDOW);   // below 1e5 / 2147481599
    EXPECT_EQ(view_window(NULL, &tiny), VIEW_BAD_WINDOW);
    EXPECT_TRUE(same_view(before));
    // A later tolerance block with a smaller world counts at once.
    kelmtoll.world_extent = 1;
    // The lower limit has dropped to 1 / 2147481599, about 4.7e-10, so the same window now passes.
    EXPECT_EQ(view_window(&ms, &tiny), 0);
    EXPECT_EQ(ms.view.camera.window_width, 1e-5);
}

TEST_F(Matst, ZeroWindowKeepsTheScalesWithoutATolerance)
{
    // Before any start call the tolerance block is zero: a window of no
    // size passes the limits, but the pixel mapping must not divide by it.
    std::memset(&kelmtoll, 0, sizeof kelmtoll);
    const double sx = ms.view.scale_x, sy = ms.view.scale_y;
    K_EWINDOW dot = {5, 5, 5, 5};
    // The status is not checked, since only the surviving scales matter here. The camera call
    // below reaches the same pixel mapping by the other route.
    view_window(&ms, &dot);
    K_CAMERA cam = ms.view.camera;
    cam.window_width = 0;
    view_camera(&ms, &cam);
    EXPECT_EQ(ms.view.scale_x, sx);
    EXPECT_EQ(ms.view.scale_y, sy);
    K_POINT p = P(0, 0, 0), out;
    EXPECT_EQ(matst_transform_point(&ms, MATST_WORLD_TO_SCREEN, &p, &out), 0);
}

TEST_F(Matst, Viewports)
{
    K_VIEWPORT_3D before = ms.view;
    // In turn: no width, no height, a negative first corner, and a negative second corner that
    // shows only once the corners are put in order.
    const K_S2POINT bad[] = {{10, 10, 10, 200}, {10, 10, 200, 10}, {-1, 0, 100, 100}, {0, 100, 100, -5}};
    for (const K_S2POINT &r : bad) EXPECT_EQ(view_port(&ms, &r), VIEW_BAD_VIEWPORT);
    EXPECT_EQ(view_port(NULL, &bad[0]), VIEW_BAD_VIEWPORT);
    EXPECT_TRUE(same_view(before));
    K_S2POINT same = {640, 480, 0, 0};   // the current one, corners swapped
    EXPECT_EQ(view_port(&ms, &same), 0);
    EXPECT_TRUE(same_view(before));

    K_S2POINT left = {320, 480, 0, 0};
    ASSERT_EQ(view_port(&ms, &left), 0);
    EXPECT_EQ(ms.view.viewport.xmin, 0);
    EXPECT_EQ(ms.view.viewport.xmax, 320);
    // The viewport is now higher than wide, so the width of 200 stays and the height grows to 200
    // * 480 / 320 = 300. The scale follows as 320 / 200 = 1.6.
    EXPECT_NEAR(ms.view.window.ymax - ms.view.window.ymin, 300, 1e-9);   // taller now
    EXPECT_NEAR(ms.view.scale_x, 1.6, 1e-12);
    expect_point(through(MATST_WORLD_TO_SCREEN, P(0, 0, 0)), P(160, 239, 0), "origin");
}

TEST_F(Matst, ViewportByRatio)
{
    K_EWINDOW half = {0, 0, 0.5, 1};
    ASSERT_EQ(view_port_by_ratio(&ms, &half), 0);
    EXPECT_EQ(ms.view.viewport.xmax, 320);
    EXPECT_EQ(ms.view.viewport.ymax, 480);
    K_VIEWPORT_3D before = ms.view;
    // Fractions beyond the screen are refused, not multiplied out.
    const K_EWINDOW bad[] = {{0, 0, 2.0, 1}, {-0.1, 0, 0.5, 0.5}, {0, 0, 0.5, 1.5}, {0, NAN, 1, 1}};
    // The NAN row matters because every ordered comparison with NaN is false, so a test for "too
    // small" or "too large" alone would let it through.
    for (const K_EWINDOW &w : bad) EXPECT_EQ(view_port_by_ratio(&ms, &w), VIEW_BAD_VIEWPORT);
    EXPECT_TRUE(same_view(before));
}

TEST_F(Matst, PixelRoundingHalvesTowardZero)
{
    // A 2 x 2 viewport with a 2 x 2 window: pixel y = -eye y exactly.
    K_S2POINT vp = {0, 0, 2, 2};
    ASSERT_EQ(view_port(&ms, &vp), 0);
    K_CAMERA cam = ms.view.camera;
    cam.window_width = cam.window_height = 2;
    ASSERT_EQ(view_camera(&ms, &cam), 0);
    // The rounding cases rely on an exact mapping, so scale and offset are compared without a
    // tolerance and the test stops if they differ. They come from 2 / 2 = 1 and 2 / 2 - 1 = 0.
    ASSERT_EQ(ms.view.scale_y, -1.0);
    ASSERT_EQ(ms.view.offset_y, 0.0);
    // Exact halves drop towards zero, so 2.5 gives 2 and -1.5 gives -1. Other values go to the
    // nearest integer, so -2.51 gives -3.
    const struct {
        double pixel, want;
    } cases[] = {{0.7, 1}, {-0.7, -1}, {-1.5, -1}, {2.5, 2}, {0.5, 0}, {-2.51, -3}, {0.2, 0}};
    for (const auto &c : cases) {
        K_POINT out = through(MATST_EYE_TO_SCREEN, P(0, -c.pixel, 0));
        EXPECT_EQ(out.y, c.want) << c.pixel;
    }
    // The first value maps to pixel 2147481600, one past the last whole number accepted below.
    // These calls bypass through(), which expects success.
    for (double y : {-2147481600.0, 3e9, (double)NAN, (double)INFINITY}) {
        K_POINT e = P(0, y, 0), out = P(-7, -7, -7);
        EXPECT_EQ(matst_transform_point(&ms, MATST_EYE_TO_SCREEN, &e, &out), VIEW_PIXEL_OVERFLOW);
        expect_point(out, P(-7, -7, -7), "untouched");
    }
    K_POINT e = P(0, -2147481599.0, 0), out;
    EXPECT_EQ(matst_transform_point(&ms, MATST_EYE_TO_SCREEN, &e, &out), 0);
}

TEST_F(Matst, DepthFlagsAndCopies)
{
    view_depth(&ms, 5, 50);
    EXPECT_EQ(ms.view.camera.near, 5);
    EXPECT_EQ(ms.view.camera.far, 50);
    // The default flags are 54, so reading back exactly 3 shows that the old bits are replaced and
    // not merged.
    view_flags_set(&ms, 3);
    EXPECT_EQ(view_flags_get(&ms), 3);
    EXPECT_EQ(view_flags_get(NULL), 0);
    view_depth(NULL, 1, 2);
    view_flags_set(NULL, 1);
    K_VIEWPORT_3D copy;
    matst_getviewparam(&ms, &copy);
    EXPECT_TRUE(same_view(copy));
}

TEST_F(Matst, ScreenLimitsAndSwap)
{
    view_limits(K_SPOINT{800, 600}, 100);
    // Had either bad call been taken over, the new stack below would show a width of 0 or a
    // negative pixel size.
    view_limits(K_SPOINT{0, 600}, 100);    // ignored
    view_limits(K_SPOINT{800, 600}, -1);   // ignored
    K_MATRIXSTACK other;
    ASSERT_EQ(matst_init(&other), 0);
    EXPECT_EQ(other.view.viewport.xmax, 800);
    EXPECT_EQ(other.view.viewport.ymax, 600);
    EXPECT_NEAR(other.view.pixel_size, 100.0 / 800.0 * other.view.scale_x, 1e-12);
    K_MATRIX *mine = ms.matrices, *theirs = other.matrices;
    // The matrix buffers change hands by pointer along with the views. Afterwards each stack owns
    // the other's buffer, so both still need one matst_free; TearDown does it for ms.
    swapMatst(&ms, &other);
    EXPECT_EQ(ms.matrices, theirs);
    EXPECT_EQ(other.matrices, mine);
    EXPECT_EQ(ms.view.viewport.xmax, 800);
    EXPECT_EQ(other.view.viewport.xmax, 640);
    matst_free(&other);
    EXPECT_EQ(other.matrices, nullptr);
    matst_free(&other);   // a second free does nothing
}

TEST_F(Matst, InitWithoutMemory)
{
    K_MATRIXSTACK s;
    kplat_pool_fail_at(1);
    // s is uninitialised, so matst_init must clear the matrix pointer even when it fails. The
    // calls below depend on that null pointer to report the missing memory.
    EXPECT_EQ(matst_init(&s), MATST_NO_MEMORY);
    // The forced failure is switched off at once, so that it cannot reach later allocations.
    kplat_pool_fail_at(0);
    EXPECT_EQ(s.matrices, nullptr);
    K_MATRIX m;
    mat_identity(&m);
    EXPECT_EQ(matst_push(&s, &m), MATST_NO_MEMORY);
    EXPECT_EQ(matst_pop(&s, &m), MATST_NO_MEMORY);
    K_POINT p = P(1, 2, 3), out;
    EXPECT_EQ(matst_transform_point(&s, MATST_MODEL_TO_WORLD, &p, &out), MATST_NO_MEMORY);
    matst_free(&s);
}

}  // namespace
