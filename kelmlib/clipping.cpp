/* clipping.cpp: the clip_ family, declared in inc/clipping.h: outcodes and
 * Cohen-Sutherland clipping against the pixel viewport, an eye window and
 * the depth limits of a matrix stack.  The viewing state is matst.cpp's,
 * the line and plane intersection geometry's. */
#include <math.h>
#include <stdlib.h>

#include "clipping.h"
#include "geometry.h"
#include "matst.h"

/* Each end is moved at most once per boundary; a few more rounds allow for
 * integer rounding along a line that only grazes a corner.  Beyond that the
 * segment counts as outside, so clipping always ends. */
#define CLIP_MAX_ROUNDS 16

// Replaces the bits 0x0036 of the camera flags and keeps the others. f is ORed in unmasked, so a
// bit of f outside 0x0036 is also set, and a later call does not clear it: flags 0x0037 with f =
// 0x0002 become 0x0003.
void clip_flags_set(K_MATRIXSTACK *ms, unsigned short f)
{
    if (ms == NULL) return;
    ms->view.camera.flags = (unsigned short)(f | (ms->view.camera.flags & 0xFFC9));
}

// The viewport edges count as inside, since the comparisons are strict. The clippers depend on
// this: an end moved exactly onto an edge loses that edge's bit, which lets their loops finish.
short clip_code_screen(const K_S2POINT *r, const K_SPOINT *p)
{
    short c = 0;
    if (p->x < r->xmin) c |= CLIP_LEFT;
    if (p->x > r->xmax) c |= CLIP_RIGHT;
    if (p->y < r->ymin) c |= CLIP_BOTTOM;
    if (p->y > r->ymax) c |= CLIP_TOP;
    return c;
}

// Same edge rule as clip_code_screen, in floating point. A NaN coordinate fails every comparison
// and so gets code 0, the code of an inside point.
short clip_code_eye(const K_EWINDOW *w, const K_POINT2D *p)
{
    short c = 0;
    if (p->x < w->xmin) c |= CLIP_LEFT;
    if (p->x > w->xmax) c |= CLIP_RIGHT;
    if (p->y < w->ymin) c |= CLIP_BOTTOM;
    if (p->y > w->ymax) c |= CLIP_TOP;
    return c;
}

// p must already be in eye coordinates, where points in front of the eye have negative z. A limit
// whose flag is off contributes no bit, so with both flags off the code is 0.
short clip_code_volume(K_MATRIXSTACK *ms, const K_POINT *p)
{
    const K_CAMERA *cam = &ms->view.camera;
    double near_lim = cam->near;
    // The negated test also replaces a NaN near value, which a plain "<=" would let through.
    if (!(near_lim > kelmtoll.linear)) near_lim = kelmtoll.linear;
    double far_lim = ms->view.distance + cam->far + cam->target.z;
    // Keeps the limits ordered. Near 5 with distance 2, far 1 and target z 0 gives a far limit of
    // 3, so the range tested is 3 to 5.
    if (near_lim > far_lim) {
        double t = near_lim;
        near_lim = far_lim;
        far_lim = t;
    }
    double depth = -p->z;
    short c = 0;
    if ((cam->flags & VIEW_CLIP_NEAR) && depth < near_lim) c |= CLIP_NEAR;
    if ((cam->flags & VIEW_CLIP_FAR) && depth > far_lim) c |= CLIP_FAR;
    return c;
}

/* trunc(a b / c) for integers with |a|, |b|, |c| below 2^32, exactly: the
 * product fits in 64 unsigned bits. */
static int64_t muldiv_trunc(int64_t a, int64_t b, int64_t c)
{
    // The sign is kept apart and the division done on magnitudes, which rounds toward zero: -7 * 3
    // / 2 gives -10, not -11. c must not be zero.
    int neg = (a < 0) != (b < 0);
    if (c < 0) neg = !neg;
    uint64_t ua = (uint64_t)(a < 0 ? -a : a), ub = (uint64_t)(b < 0 ? -b : b);
    uint64_t uc = (uint64_t)(c < 0 ? -c : c);
    uint64_t q = ua * ub / uc;
    return neg ? -(int64_t)q : (int64_t)q;
}

// Moves one outside end per round onto a viewport edge. With a viewport of 0 to 100 both ways,
// (-50,0)-(150,100) has dx 200 and dy 100: the start becomes (0,25), the end (100,75). On
// rejection out holds the unclipped input.
short clip_segm_screen(const K_S2POINT *r, const K_SSEGM *in, K_SSEGM *out)
{
    *out = *in;
    K_SPOINT p[2] = {in->start, in->end};
    // Taken from the input once, so rounding a moved end does not alter the slope used in later
    // rounds. Widening before the subtraction keeps the difference of two far-apart 32-bit
    // coordinates from overflowing.
    const int64_t dx = (int64_t)in->end.x - in->start.x, dy = (int64_t)in->end.y - in->start.y;
    short c[2] = {clip_code_screen(r, &p[0]), clip_code_screen(r, &p[1])};
    if (c[0] == 0 && c[1] == 0) return CLIP_INSIDE;
    for (int round = 0; c[0] || c[1]; round++) {
        // A shared bit means both ends lie beyond the same edge, so nothing between them can be
        // visible. It is tested every round because a moved end can pick up a bit the other end
        // already has.
        if ((c[0] & c[1]) || round >= CLIP_MAX_ROUNDS) return CLIP_REJECTED;
        int e = c[0] ? 0 : 1;
        int64_t x = p[e].x, y = p[e].y, nx, ny;
        if (c[e] & (CLIP_LEFT | CLIP_RIGHT)) {
            if (dx == 0) return CLIP_REJECTED;   /* cannot happen: both ends would share the bit */
            int64_t b = (c[e] & CLIP_LEFT) ? r->xmin : r->xmax;
            nx = b;
            ny = y + muldiv_trunc(b - x, dy, dx);
        } else {
            if (dy == 0) return CLIP_REJECTED;
            int64_t b = (c[e] & CLIP_BOTTOM) ? r->ymin : r->ymax;
            ny = b;
            nx = x + muldiv_trunc(b - y, dx, dy);
        }
        /* The new end lies between the old ones; refuse anything else. */
        if (!kelm_narrow<int32_t>(nx, &p[e].x) || !kelm_narrow<int32_t>(ny, &p[e].y))
            return CLIP_REJECTED;
        // An end that was outside at a corner may still be above or below after its left or right
        // move; the new code sends it through another round.
        c[e] = clip_code_screen(r, &p[e]);
    }
    out->start = p[0];
    out->end = p[1];
    return CLIP_CLIPPED;
}

short clip_segm_eye(const K_EWINDOW *w, const K_SEGM2D *in, K_SEGM2D *out)
{
    *out = *in;
    K_POINT2D p[2] = {in->start, in->end};
    const double dx = in->end.x - in->start.x, dy = in->end.y - in->start.y;
    short c[2] = {clip_code_eye(w, &p[0]), clip_code_eye(w, &p[1])};
    if (c[0] == 0 && c[1] == 0) return CLIP_INSIDE;
    for (int round = 0; c[0] || c[1]; round++) {
        if ((c[0] & c[1]) || round >= CLIP_MAX_ROUNDS) return CLIP_REJECTED;
        int e = c[0] ? 0 : 1;
        double x = p[e].x, y = p[e].y;
        if (c[e] & (CLIP_LEFT | CLIP_RIGHT)) {
            double b = (c[e] & CLIP_LEFT) ? w->xmin : w->xmax;
            // The edge value is stored as is, not computed, so rounding cannot leave the end
            // slightly outside that edge.
            p[e].x = b;
            // dx is not zero here: with equal x both ends would share the left or right bit and be
            // rejected above.
            p[e].y = y + (b - x) * dy / dx;
        } else {
            double b = (c[e] & CLIP_BOTTOM) ? w->ymin : w->ymax;
            p[e].x = x + (b - y) * dx / dy;
            p[e].y = b;
        }
        c[e] = clip_code_eye(w, &p[e]);
    }
    out->start = p[0];
    out->end = p[1];
    return CLIP_CLIPPED;
}

short clip_segm_nearfar(K_MATRIXSTACK *ms, const K_SEGM *in, K_SEGM *out)
{
    *out = *in;
    // Depth is judged on eye-space copies, while the intersections below use the untransformed
    // segment, so out stays in the coordinates of in.
    K_POINT e1, e2;
    matst_transform_point(ms, MATST_WORLD_TO_EYE, &in->start, &e1);
    matst_transform_point(ms, MATST_WORLD_TO_EYE, &in->end, &e2);
    short c1 = clip_code_volume(ms, &e1), c2 = clip_code_volume(ms, &e2);
    if (c1 & c2) return CLIP_REJECTED;
    if (c1 == 0 && c2 == 0) return CLIP_INSIDE;
    K_LINE line;
    convert_S_L(in, &line);
    K_PLANE at_eye, at_target;
    at_eye.point = ms->view.camera.eye;
    at_eye.normal = ms->view.view_direction;
    at_target.point = ms->view.camera.target;
    at_target.normal = ms->view.view_direction;
    K_POINT *ends[2] = {&out->start, &out->end};
    const short codes[2] = {c1, c2};
    for (int i = 0; i < 2; i++) {
        if (codes[i] & CLIP_NEAR) intersect_LPl(&line, &at_eye, ends[i]);
        else if (codes[i] & CLIP_FAR) intersect_LPl(&line, &at_target, ends[i]);
    }
    return CLIP_CLIPPED;
}

// The camera flags decide which member of in is read: the screen ends for VIEW_CLIP_SCREEN alone,
// segm for near, far or both. Other combinations return the input unchanged as CLIP_INSIDE.
short clip_segm(K_MATRIXSTACK *ms, const K_SUNION *in, K_SUNION *out)
{
    *out = *in;
    unsigned m = ms->view.camera.flags & VIEW_CLIP_MASK;
    if (m == 0 || m > VIEW_CLIP_SCREEN) return CLIP_INSIDE;
    if (m == VIEW_CLIP_SCREEN) {
        const K_S2POINT *vp = &ms->view.viewport;
        short c1 = clip_code_screen(vp, &in->screen_start);
        short c2 = clip_code_screen(vp, &in->screen_end);
        if (c1 & c2) return CLIP_REJECTED;
        if (c1 == 0 && c2 == 0) return CLIP_INSIDE;
        K_SSEGM s = {in->screen_start, in->screen_end}, r;
        short res = clip_segm_screen(vp, &s, &r);
        // r is filled even on rejection, because clip_segm_screen copies its input first.
        out->screen_start = r.start;
        out->screen_end = r.end;
        return res;
    }
    if (m == VIEW_CLIP_NEAR || m == VIEW_CLIP_FAR || m == (VIEW_CLIP_NEAR | VIEW_CLIP_FAR))
        return clip_segm_nearfar(ms, &in->segm, &out->segm);
    return CLIP_INSIDE;
}
