/* matst.cpp: the matst_ and view_ families, declared in inc/matst.h: the
 * stack of model transforms, the camera, window and viewport set-up, the
 * view update that keeps the matrices and pixel mapping in step with them,
 * and the transform of single points between model, world, eye and screen.
 * The matrices are matrix.cpp's, the clip flags clipping.cpp's. */
#include <math.h>
#include <string.h>

#include "matst.h"
#include "matrix.h"
#include "clipping.h"
#include "vectors.h"
#include "bit_bob.h"
#include "kmem.h"

/* The screen of the deliverable, shared by all its stacks: set by
 * view_limits, defaulted at matst_init where unset. */
static struct {
    K_SPOINT screen;           /* pixels */
    short scale;               /* screen scale */
} matst_state = {{0, 0}, 0};

/* The one temporary record of swapMatst. */
static K_MATRIXSTACK matst_swap_tmp;

#define SCREEN_DEFAULT_X 640
#define SCREEN_DEFAULT_Y 480
#define SCREEN_DEFAULT_SCALE 370

static short view_update(K_VIEWPORT_3D *v);

/* ------------------------------------------------------------ the stack */

short matst_init(K_MATRIXSTACK *ms)
{
    ms->depth = 0;
    ms->depth_offset = 0.0;
    ms->matrices = (K_MATRIX *)K_CALLOC(MATST_MATRICES, sizeof(K_MATRIX), "matrix stack");
    if (ms->matrices == NULL) return MATST_NO_MEMORY;
    mat_identity(&ms->matrices[0]);

    if (matst_state.screen.x < 1) matst_state.screen.x = SCREEN_DEFAULT_X;
    if (matst_state.screen.y < 1) matst_state.screen.y = SCREEN_DEFAULT_Y;
    if (matst_state.scale < 1) matst_state.scale = SCREEN_DEFAULT_SCALE;

    K_VIEWPORT_3D *v = &ms->view;
    memset(v, 0, sizeof *v);
    K_CAMERA *c = &v->camera;
    c->eye.z = 1000.0;
    c->up.y = 1.0;
    c->view_angle = 0.7853981633974485;
    c->window_width = 200.0;
    c->window_height = 200.0;
    clip_flags_set(ms, VIEW_CLIP_MASK);
    v->viewport.xmax = matst_state.screen.x;
    v->viewport.ymax = matst_state.screen.y;
    mat_identity(&v->world_to_eye);
    mat_identity(&v->eye_to_world);
    mat_identity(&v->view_matrix);

    return view_update(v);
}

void matst_free(K_MATRIXSTACK *ms)
{
    if (ms == NULL) return;
    if (ms->matrices) K_FREE(ms->matrices, "matrix stack");
    ms->matrices = NULL;
}

void matst_flush(K_MATRIXSTACK *ms)
{
    if (ms == NULL || ms->matrices == NULL) return;
    ms->depth = 0;
    mat_identity(&ms->matrices[0]);
}

short matst_push(K_MATRIXSTACK *ms, const K_MATRIX *m)
{
    if (ms == NULL || ms->matrices == NULL) return MATST_NO_MEMORY;
    if (ms->depth >= MATST_MAX_DEPTH) return MATST_STACK_FULL;
    K_MATRIX t = *m;   /* m may be a matrix of the stack itself */
    memmove(&ms->matrices[1], &ms->matrices[0], (MATST_MATRICES - 1) * sizeof(K_MATRIX));
    ms->matrices[0] = t;
    ms->depth++;
    return 0;
}

short matst_pop(K_MATRIXSTACK *ms, K_MATRIX *out)
{
    if (ms == NULL || ms->matrices == NULL) return MATST_NO_MEMORY;
    if (out) *out = ms->matrices[0];
    if (ms->depth > 0) {
        memmove(&ms->matrices[0], &ms->matrices[1], (size_t)ms->depth * sizeof(K_MATRIX));
        ms->depth--;
    }
    return 0;
}

short matst_get(K_MATRIXSTACK *ms, K_MATRIX *out)
{
    if (ms == NULL || ms->matrices == NULL) return MATST_NO_MEMORY;
    *out = ms->matrices[0];
    return 0;
}

short matst_replace(K_MATRIXSTACK *ms, const K_MATRIX *m)
{
    if (ms == NULL || ms->matrices == NULL) return MATST_NO_MEMORY;
    ms->matrices[0] = *m;
    return 0;
}

short matst_concat(K_MATRIXSTACK *ms, const K_MATRIX *m, short order, short mode)
{
    if (ms == NULL || ms->matrices == NULL) return MATST_NO_MEMORY;
    K_MATRIX p;
    if (order == 0) mat_mul(m, &ms->matrices[0], &p);
    else mat_mul(&ms->matrices[0], m, &p);
    if (mode == 0) return matst_push(ms, &p);
    if (mode == 1) ms->matrices[0] = p;
    return 0;
}

void swapMatst(K_MATRIXSTACK *a, K_MATRIXSTACK *b)
{
    matst_swap_tmp = *a;
    *a = *b;
    *b = matst_swap_tmp;
}

/* ------------------------------------------------------------ view update */

/* Fits the camera's window to the viewport's aspect ratio and derives the
 * eye-to-pixel mapping.  Nothing changes for a window below the tolerance,
 * nor for a zero one while the tolerance block is still zero (the scales
 * divide by the window). */
static void window_fit(K_VIEWPORT_3D *v)
{
    double w = v->camera.window_width, h = v->camera.window_height;
    if (w < kelmtoll.linear || h < kelmtoll.linear || !(w > 0.0) || !(h > 0.0)) return;
    double dx = (double)v->viewport.xmax - (double)v->viewport.xmin;
    double dy = (double)v->viewport.ymax - (double)v->viewport.ymin;
    if (dx <= 0.0 || dy <= 0.0) return;
    double r = dy / dx;
    if (h < r * w) h = r * w;
    else w = h / r;
    v->window.xmin = -w / 2.0;
    v->window.ymin = -h / 2.0;
    v->window.xmax = w / 2.0;
    v->window.ymax = h / 2.0;
    v->scale_x = dx / w;
    v->offset_x = v->viewport.xmin - dx * (-w / 2.0) / w;
    v->scale_y = -dy / h;
    v->offset_y = v->viewport.ymax + dy * (-h / 2.0) / h - 1.0;
    v->pixel_size = (double)matst_state.scale / (double)matst_state.screen.x * dx / w;
}

/* Recomputes the eye frame, its inverse, the window fit and the view matrix
 * from the camera and the viewport.  1 (nothing changed) when eye and target
 * coincide or the frame cannot be inverted. */
static short view_update(K_VIEWPORT_3D *v)
{
    K_CAMERA *c = &v->camera;
    K_VECTOR d;
    vector_PP(&c->target, &c->eye, &d);
    double dist = modulus(&d);
    if (dist == 0.0) return VIEW_BAD_CAMERA;
    normalise(&d);
    K_VECTOR x;
    naXb(&c->up, &d, &x);
    K_MATRIX e2w, w2e;
    mat_identity(&e2w);
    e2w.m[0][0] = x.x; e2w.m[0][1] = x.y; e2w.m[0][2] = x.z;
    e2w.m[1][0] = c->up.x; e2w.m[1][1] = c->up.y; e2w.m[1][2] = c->up.z;
    e2w.m[2][0] = d.x; e2w.m[2][1] = d.y; e2w.m[2][2] = d.z;
    e2w.m[3][0] = c->eye.x; e2w.m[3][1] = c->eye.y; e2w.m[3][2] = c->eye.z;
    if (mat_inverse(&e2w, &w2e) != 0) return VIEW_BAD_CAMERA;
    v->distance = dist;
    v->view_direction = d;
    v->eye_to_world = e2w;
    v->world_to_eye = w2e;
    window_fit(v);
    v->view_matrix = w2e;
    return 0;
}

/* ------------------------------------------------------------ viewing */

void view_limits(K_SPOINT size, short scale)
{
    if (size.x > 0 && size.y > 0 && scale > 0) {
        matst_state.screen = size;
        matst_state.scale = scale;
    }
}

short view_camera(K_MATRIXSTACK *ms, K_CAMERA *cam)
{
    if (ms == NULL || cam == NULL) return VIEW_BAD_CAMERA;
    K_VECTOR d;
    if (nvector_PP(&cam->eye, &cam->target, &d) != 0) return VIEW_BAD_CAMERA;
    K_VECTOR up = cam->up;
    double l = modulus(&up);
    if (l != 0.0) {
        /* The orientation test takes unit vectors: a longer up would pass
         * for oblique and scale the eye frame. */
        normalise(&up);
        short o = vector_orientation(&d, &up);
        if (o == 3) {
            K_VECTOR axis, turned;
            naXb(&d, &up, &axis);
            K_LINE line;
            line.point = cam->eye;
            line.direction = up;
            K_PLANE plane;
            plane.point = cam->eye;
            plane.normal = d;
            nvector_rotate(&up, &axis, vector_angle_LPl(&line, &plane), &turned);
            up = turned;
        } else if (o == 1 || o == -1) {
            l = 0.0;
        }
    }
    if (l == 0.0) nvector_arbitraryaxis(&d, NULL, &up);
    cam->up = up;

    K_VIEWPORT_3D old = ms->view;
    ms->view.camera = *cam;
    short r = view_update(&ms->view);
    if (r != 0) ms->view = old;
    return r;
}

short view_window(K_MATRIXSTACK *ms, const K_EWINDOW *w)
{
    if (ms == NULL || w == NULL) return VIEW_BAD_WINDOW;
    double x0 = fmin(w->xmin, w->xmax), x1 = fmax(w->xmin, w->xmax);
    double y0 = fmin(w->ymin, w->ymax), y1 = fmax(w->ymin, w->ymax);
    double ww = x1 - x0, wh = y1 - y0;
    /* Taken from the tolerance block in force at each call, so that a
     * later start call with another world extent counts. */
    double ext = kelmtoll.world_extent;
    double min_size = ext / VIEW_PIXEL_LIMIT;
    if (!(ww <= 2.0 * ext) || !(wh <= 2.0 * ext) || ww < min_size || wh < min_size)
        return VIEW_BAD_WINDOW;
    K_VIEWPORT_3D *v = &ms->view;
    K_CAMERA c = v->camera;
    c.window_width = ww;
    c.window_height = wh;
    K_POINT centre = {x0 + ww / 2.0, y0 + wh / 2.0, -v->distance};
    mat_transform_point(&centre, &v->eye_to_world, &c.target);
    c.eye.x = c.target.x + v->distance * v->view_direction.x;
    c.eye.y = c.target.y + v->distance * v->view_direction.y;
    c.eye.z = c.target.z + v->distance * v->view_direction.z;
    if (view_camera(ms, &c) != 0) return VIEW_BAD_WINDOW;
    return 0;
}

short view_port(K_MATRIXSTACK *ms, const K_S2POINT *r)
{
    if (ms == NULL || r == NULL) return VIEW_BAD_VIEWPORT;
    K_S2POINT n;
    n.xmin = r->xmin < r->xmax ? r->xmin : r->xmax;
    n.xmax = r->xmin < r->xmax ? r->xmax : r->xmin;
    n.ymin = r->ymin < r->ymax ? r->ymin : r->ymax;
    n.ymax = r->ymin < r->ymax ? r->ymax : r->ymin;
    if (n.xmin < 0 || n.ymin < 0) return VIEW_BAD_VIEWPORT;
    /* Both minima are not negative: the differences cannot overflow. */
    if (n.xmax - n.xmin < 1 || n.ymax - n.ymin < 1) return VIEW_BAD_VIEWPORT;
    K_S2POINT *cur = &ms->view.viewport;
    if (n.xmin == cur->xmin && n.ymin == cur->ymin && n.xmax == cur->xmax && n.ymax == cur->ymax)
        return 0;
    K_VIEWPORT_3D old = ms->view;
    *cur = n;
    short res = view_update(&ms->view);
    if (res != 0) ms->view = old;
    return res;
}

short view_port_by_ratio(K_MATRIXSTACK *ms, const K_EWINDOW *w)
{
    if (ms == NULL || w == NULL) return VIEW_BAD_VIEWPORT;
    /* Fractions of the screen: each must lie in 0..1 (NaN fails too). */
    const double f[4] = {w->xmin, w->ymin, w->xmax, w->ymax};
    for (int i = 0; i < 4; i++)
        if (!(f[i] >= 0.0 && f[i] <= 1.0)) return VIEW_BAD_VIEWPORT;
    double sw = matst_state.screen.x, sh = matst_state.screen.y;
    K_S2POINT r;
    r.xmin = (int32_t)(w->xmin * sw);
    r.ymin = (int32_t)(w->ymin * sh);
    r.xmax = (int32_t)(w->xmax * sw);
    r.ymax = (int32_t)(w->ymax * sh);
    return view_port(ms, &r);
}

void view_depth(K_MATRIXSTACK *ms, double near_dist, double far_dist)
{
    if (ms == NULL) return;
    ms->view.camera.near = near_dist;
    ms->view.camera.far = far_dist;
}

void view_flags_set(K_MATRIXSTACK *ms, unsigned short flags)
{
    if (ms == NULL) return;
    ms->view.camera.flags = flags;
}

unsigned short view_flags_get(K_MATRIXSTACK *ms)
{
    return ms ? ms->view.camera.flags : 0;
}

void matst_getviewparam(K_MATRIXSTACK *ms, K_VIEWPORT_3D *out)
{
    if (ms == NULL || out == NULL) return;
    *out = ms->view;
}

K_MATRIX *matst_getviewmatrix(K_MATRIXSTACK *ms)
{
    return &ms->view.view_matrix;
}

void matst_getwsmatrix(K_MATRIXSTACK *ms, K_MATRIX *out)
{
    K_MATRIX s;
    mat_identity(&s);
    s.m[0][0] = ms->view.scale_x;
    s.m[1][1] = ms->view.scale_y;
    s.m[3][0] = ms->view.offset_x;
    s.m[3][1] = ms->view.offset_y;
    mat_mul(&ms->view.world_to_eye, &s, out);
}

/* ------------------------------------------------------------ points */

/* One pixel coordinate: rounded to the nearest integer, halves toward zero
 * (truncated, then moved one away from zero when the dropped part exceeds
 * one half).  0, or 4 beyond the pixel limit or for a value that is not a
 * number. */
static short to_pixel(double v, double *out)
{
    if (!(fabs(v) <= VIEW_PIXEL_LIMIT)) return VIEW_PIXEL_OVERFLOW;
    double t = trunc(v);
    double f = v - t;
    if (f > 0.5) t += 1.0;
    else if (f < -0.5) t -= 1.0;
    *out = t;
    return 0;
}

static short eye_to_pixel(const K_VIEWPORT_3D *v, const K_POINT *e, K_POINT *out)
{
    double px, py;
    if (to_pixel(v->scale_x * e->x + v->offset_x, &px) != 0) return VIEW_PIXEL_OVERFLOW;
    if (to_pixel(v->scale_y * e->y + v->offset_y, &py) != 0) return VIEW_PIXEL_OVERFLOW;
    out->x = px;
    out->y = py;
    out->z = 0.0;
    return 0;
}

static void world_to_eye(const K_VIEWPORT_3D *v, const K_POINT *p, K_POINT *out)
{
    K_POINT e;
    mat_transform_point(p, &v->world_to_eye, &e);
    if ((v->camera.flags & VIEW_PERSPECTIVE) && toll_testp(e.z) != 0.0) {
        e.x = v->distance * e.x / (-e.z);
        e.y = v->distance * e.y / (-e.z);
    }
    *out = e;
}

static void screen_to_eye(const K_VIEWPORT_3D *v, const K_POINT *p, K_POINT *out)
{
    double px = trunc(p->x), py = trunc(p->y);
    out->x = (px - v->offset_x) / v->scale_x;
    out->y = (py - v->offset_y) / v->scale_y;
    out->z = 0.0;
}

short matst_transform_point(K_MATRIXSTACK *ms, short mode, const K_POINT *p, K_POINT *out)
{
    if (ms == NULL) return MATST_NO_MEMORY;
    const K_VIEWPORT_3D *v = &ms->view;
    K_POINT a;
    switch (mode) {
    case MATST_MODEL_TO_WORLD:
        if (ms->matrices == NULL) return MATST_NO_MEMORY;
        mat_transform_point(p, &ms->matrices[0], out);
        return 0;
    case MATST_WORLD_TO_EYE:
        world_to_eye(v, p, out);
        return 0;
    case MATST_WORLD_TO_SCREEN:
        world_to_eye(v, p, &a);
        return eye_to_pixel(v, &a, out);
    case MATST_SCREEN_TO_EYE:
        screen_to_eye(v, p, out);
        return 0;
    case MATST_SCREEN_TO_WORLD:
        screen_to_eye(v, p, &a);
        a.z = -ms->depth_offset - v->distance;
        mat_transform_point(&a, &v->eye_to_world, out);
        return 0;
    case MATST_EYE_TO_WORLD:
        mat_transform_point(p, &v->eye_to_world, out);
        return 0;
    case MATST_COPY:
        *out = *p;
        return 0;
    case MATST_EYE_TO_SCREEN:
        return eye_to_pixel(v, p, out);
    case MATST_MODEL_TO_SCREEN:
        if (ms->matrices == NULL) return MATST_NO_MEMORY;
        mat_transform_point(p, &ms->matrices[0], &a);
        world_to_eye(v, &a, &a);
        return eye_to_pixel(v, &a, out);
    default:   /* MATST_NO_TRANSFORM and unknown modes */
        return 0;
    }
}
