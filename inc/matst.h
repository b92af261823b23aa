/* matst.h: the matrix stack with its viewing state (kelmlib/matst.cpp):
 * the matst_ family (stack of model transforms, point transforms between
 * model, world, eye and screen), the view_ family (camera, eye-space window,
 * pixel viewport) and the viewing records K_EWINDOW, K_CAMERA,
 * K_VIEWPORT_3D and K_MATRIXSTACK.  Clipping against this state is
 * clipping.h's.
 *
 * Spaces: model (coordinates under the stack's top matrix), world, eye (the
 * camera frame: X right, Y up, the camera looking along -Z, optionally with
 * perspective), screen (integer pixels, rows growing downwards).
 *
 * Statuses (short): 0 success; 1 invalid camera, 2 invalid window, 3 invalid
 * viewport, 4 a pixel coordinate beyond 2147481599, 10 out of memory (also a
 * stack whose matrices were never allocated), 12 stack full.
 *
 * Module state of each deliverable: the screen size (default 640 x 480) and
 * the screen scale (default 370), set by view_limits and read at matst_init
 * and at every window fit. */
#ifndef MATST_H
#define MATST_H

#include <stddef.h>
#include "kelm_base.h"
#include "krecords.h"

/* The Windows headers define near and far as empty words of 16-bit days;
 * the camera has fields of these names. */
#if defined(_WIN32)
#undef near
#undef far
#endif

/* Statuses. */
#define VIEW_BAD_CAMERA 1
#define VIEW_BAD_WINDOW 2
#define VIEW_BAD_VIEWPORT 3
#define VIEW_PIXEL_OVERFLOW 4
#define MATST_NO_MEMORY 10
#define MATST_STACK_FULL 12

/* Camera flags. */
#define VIEW_PERSPECTIVE 0x01
#define VIEW_CLIP_NEAR 0x02
#define VIEW_CLIP_FAR 0x04
#define VIEW_CLIP_SCREEN 0x10
#define VIEW_CLIP_EXTRA 0x20     /* part of the clip mask without a test of its own */
#define VIEW_CLIP_MASK 0x36

/* Number of matrices of a stack, and the most that can be pushed. */
#define MATST_MATRICES 18
#define MATST_MAX_DEPTH 17

/* Largest pixel coordinate (it fits in 32 bits with a margin). */
#define VIEW_PIXEL_LIMIT 2147481599.0

/* Modes of matst_transform_point. */
#define MATST_MODEL_TO_WORLD 1
#define MATST_WORLD_TO_EYE 2
#define MATST_WORLD_TO_SCREEN 3
#define MATST_SCREEN_TO_EYE 4
#define MATST_SCREEN_TO_WORLD 5
#define MATST_NO_TRANSFORM 6
#define MATST_EYE_TO_WORLD 7
#define MATST_COPY 8
#define MATST_EYE_TO_SCREEN 9
#define MATST_MODEL_TO_SCREEN 10

/* Receives each output segment of the curve transforms and
 * discretisations: the segment (valid only during the call) and its clip
 * status. */
typedef void (*segment_callback)(K_SUNION *segment, short status);

/* A rectangle in eye coordinates. */
typedef struct K_EWINDOW {
    double xmin, ymin, xmax, ymax;
} K_EWINDOW;

/* The camera; views travel to the host in this layout.  Defaults are those
 * of matst_init. */
typedef struct K_CAMERA {
    K_POINT eye;               /*   0 viewpoint (0, 0, 1000) */
    K_POINT target;            /*  24 point looked at (0, 0, 0) */
    K_VECTOR up;               /*  48 (0, 1, 0); made unit and perpendicular by view_camera */
    double view_angle;         /*  72 field of view pi/4; kept, read by nothing here */
    double window_width;       /*  80 eye-space window 200 */
    double window_height;      /*  88 200 */
    double near;               /*  96 near clipping distance 0 */
    double far;                /* 104 far clipping distance 0 */
    unsigned short flags;      /* 112 VIEW_* bits; the clip bits 0x36 after matst_init */
    char unused[6];            /* 114 */
} K_CAMERA;

/* The complete viewing state. */
typedef struct K_VIEWPORT_3D {
    K_CAMERA camera;
    K_EWINDOW window;          /* eye window mapped onto the viewport (centred, viewport's aspect) */
    K_S2POINT viewport;        /* pixel rectangle */
    double scale_x, scale_y;   /* eye to pixel: px = scale_x x + offset_x (scale_y < 0) */
    double offset_x, offset_y;
    double distance;           /* eye to target */
    K_MATRIX world_to_eye;
    K_MATRIX eye_to_world;     /* rows up x d, up, d, eye */
    K_MATRIX view_matrix;      /* a copy of world_to_eye */
    K_VECTOR view_direction;   /* d: unit vector from target to eye */
    double pixel_size;         /* screen scale / screen width x viewport width / window width */
} K_VIEWPORT_3D;

/* A stack of model transforms with the viewing state.  The record is the
 * caller's; matst_init allocates the matrices (traced), matst_free frees
 * them.  The top is matrices[0]. */
typedef struct K_MATRIXSTACK {
    short depth;               /* matrices pushed, 0 to 17 */
    double depth_offset;       /* extra eye depth of points brought back from the screen */
    K_MATRIX *matrices;        /* 18 */
    K_VIEWPORT_3D view;
} K_MATRIXSTACK;

#ifdef __cplusplus
static_assert(sizeof(K_EWINDOW) == 32, "K_EWINDOW size");
static_assert(sizeof(K_CAMERA) == 120, "K_CAMERA size");
static_assert(offsetof(K_CAMERA, view_angle) == 72, "K_CAMERA.view_angle");
static_assert(offsetof(K_CAMERA, near) == 96, "K_CAMERA.near");
static_assert(offsetof(K_CAMERA, flags) == 112, "K_CAMERA.flags");
static_assert(sizeof(K_VIEWPORT_3D) == 624, "K_VIEWPORT_3D size");
static_assert(offsetof(K_VIEWPORT_3D, window) == 120, "K_VIEWPORT_3D.window");
static_assert(offsetof(K_VIEWPORT_3D, viewport) == 152, "K_VIEWPORT_3D.viewport");
static_assert(offsetof(K_VIEWPORT_3D, scale_x) == 168, "K_VIEWPORT_3D.scale_x");
static_assert(offsetof(K_VIEWPORT_3D, distance) == 200, "K_VIEWPORT_3D.distance");
static_assert(offsetof(K_VIEWPORT_3D, world_to_eye) == 208, "K_VIEWPORT_3D.world_to_eye");
static_assert(offsetof(K_VIEWPORT_3D, eye_to_world) == 336, "K_VIEWPORT_3D.eye_to_world");
static_assert(offsetof(K_VIEWPORT_3D, view_matrix) == 464, "K_VIEWPORT_3D.view_matrix");
static_assert(offsetof(K_VIEWPORT_3D, view_direction) == 592, "K_VIEWPORT_3D.view_direction");
static_assert(offsetof(K_VIEWPORT_3D, pixel_size) == 616, "K_VIEWPORT_3D.pixel_size");
/* The 32-bit layout leaves 8 bytes for the matrix pointer, so the 64-bit
 * natural layout keeps the same size and offsets. */
static_assert(sizeof(K_MATRIXSTACK) == 648, "K_MATRIXSTACK size");
static_assert(offsetof(K_MATRIXSTACK, depth_offset) == 8, "K_MATRIXSTACK.depth_offset");
static_assert(offsetof(K_MATRIXSTACK, matrices) == 16, "K_MATRIXSTACK.matrices");
static_assert(offsetof(K_MATRIXSTACK, view) == 24, "K_MATRIXSTACK.view");
#endif

/* ------------------------------------------------------------ the stack */

/* Initialises the caller's record: depth 0, depth_offset 0, 18 matrices
 * with the top set to identity, the screen defaults applied where unset,
 * the default camera (clip flags 0x36), the full-screen viewport and the
 * view computed from them.  0, or 10 when memory runs out (matrices stays
 * NULL).  Whatever matrices held before is not freed. */
KELM_API short matst_init(K_MATRIXSTACK *ms);

/* Frees the matrices (when set) and clears the pointer. */
KELM_API void matst_free(K_MATRIXSTACK *ms);

/* depth 0, top = identity. */
KELM_API void matst_flush(K_MATRIXSTACK *ms);

/* m becomes the new top (no concatenation); the others move down one place.
 * 0, 12 when 17 are pushed already, 10 without matrices. */
KELM_API short matst_push(K_MATRIXSTACK *ms, const K_MATRIX *m);

/* *out (when out is not NULL) = top; when depth > 0 the matrices below move
 * up one place and depth decreases.  0 (also at depth 0, where the top
 * stays), 10 without matrices. */
KELM_API short matst_pop(K_MATRIXSTACK *ms, K_MATRIX *out);

/* *out = top.  0, 10 without matrices. */
KELM_API short matst_get(K_MATRIXSTACK *ms, K_MATRIX *out);

/* top = m.  0, 10 without matrices. */
KELM_API short matst_replace(K_MATRIXSTACK *ms, const K_MATRIX *m);

/* p = m x top (order 0: points go through m first) or top x m (any other
 * order); mode 0 pushes p (matst_push's status), mode 1 replaces the top by
 * p (0), other modes do nothing (0).  10 without matrices. */
KELM_API short matst_concat(K_MATRIXSTACK *ms, const K_MATRIX *m, short order, short mode);

/* Exchanges two whole records, matrix pointers included. */
KELM_API void swapMatst(K_MATRIXSTACK *a, K_MATRIXSTACK *b);

/* ------------------------------------------------------------ viewing */

/* Sets the screen size and scale of the deliverable when size.x, size.y
 * and scale are all positive; else nothing. */
KELM_API void view_limits(K_SPOINT size, short scale);

/* Sets the camera.  up is made unit and turned into the plane perpendicular
 * to the view; an up of zero length or along the view is replaced by the Y
 * axis of the arbitrary-axis rule of the view direction.  The corrected up is
 * written back into *cam.  0; 1 (nothing changed) for a NULL argument or
 * when eye and target coincide. */
KELM_API short view_camera(K_MATRIXSTACK *ms, K_CAMERA *cam);

/* Pans and zooms to an eye-space window (its corners in any order): the
 * camera's window becomes its size, and eye and target move so that its
 * centre lies on the view axis.  0; 2 (nothing changed) for a NULL stack, a
 * side above twice kelmtoll.world_extent or below world_extent /
 * 2147481599. */
KELM_API short view_window(K_MATRIXSTACK *ms, const K_EWINDOW *w);

/* Sets the pixel viewport (corners in any order).  0 (also when it is the
 * current one); 3 (nothing changed) for a NULL stack, a negative minimum or
 * a width or height below 1. */
KELM_API short view_port(K_MATRIXSTACK *ms, const K_S2POINT *r);

/* Sets the viewport from fractions (0 to 1) of the screen, each product
 * truncated to an integer, through view_port.  3 for a NULL stack or a
 * fraction outside 0 to 1, else view_port's status. */
KELM_API short view_port_by_ratio(K_MATRIXSTACK *ms, const K_EWINDOW *w);

/* Sets the camera's near and far distances (nothing for NULL). */
KELM_API void view_depth(K_MATRIXSTACK *ms, double near_dist, double far_dist);

/* Sets / gets the camera flags (get gives 0 for NULL). */
KELM_API void view_flags_set(K_MATRIXSTACK *ms, unsigned short flags);
KELM_API unsigned short view_flags_get(K_MATRIXSTACK *ms);

/* Copies the whole viewing state (nothing for NULL). */
KELM_API void matst_getviewparam(K_MATRIXSTACK *ms, K_VIEWPORT_3D *out);

/* The world-to-eye matrix inside the record. */
KELM_API K_MATRIX *matst_getviewmatrix(K_MATRIXSTACK *ms);

/* *out = world_to_eye x the eye-to-pixel scaling: world to pixel without
 * perspective and without rounding. */
KELM_API void matst_getwsmatrix(K_MATRIXSTACK *ms, K_MATRIX *out);

/* ------------------------------------------------------------ points */

/* Transforms one point by mode (MATST_*; out may be p):
 *  1 model to world: p x top (divided by its m[3][3] unless 0 or 1);
 *  2 world to eye, with perspective when the camera asks for it;
 *  3 world to screen: out = (px, py, 0);
 *  4 screen to eye: x and y truncated to integers first; out = (x, y, 0);
 *  5 screen to world: as 4, at the eye depth -depth_offset - distance;
 *  6 nothing (out untouched); 7 eye to world; 8 copy;
 *  9 eye to screen; 10 model to screen;
 *  any other mode: nothing.
 * Pixels are rounded to the nearest integer with halves toward zero.
 * 0; 4 (out untouched) when a pixel coordinate is beyond 2147481599 or not
 * a number; 10 without matrices (modes 1 and 10). */
KELM_API short matst_transform_point(K_MATRIXSTACK *ms, short mode, const K_POINT *p,
                                     K_POINT *out);

#endif
