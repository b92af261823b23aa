/* clipping.h: the clip_ family (kelmlib/clipping.cpp): outcodes and
 * Cohen-Sutherland clipping of segments against the viewing limits of a
 * matrix stack: the pixel viewport, an eye-space window and the near and far
 * depth limits.
 *
 * Segment results: CLIP_INSIDE (1) the segment lies inside and is
 * unchanged, CLIP_REJECTED (2) it lies wholly outside, CLIP_CLIPPED (3) the
 * output holds the part inside.  Every clipping function first copies in to
 * out; out must not be the same record as in. */
#ifndef CLIPPING_H
#define CLIPPING_H

#include "kelm_base.h"
#include "krecords.h"
#include "matst.h"

#define CLIP_INSIDE 1
#define CLIP_REJECTED 2
#define CLIP_CLIPPED 3

/* Outcode bits. */
#define CLIP_LEFT 1      /* x below the minimum */
#define CLIP_RIGHT 2     /* x above the maximum */
#define CLIP_BOTTOM 4    /* y below the minimum */
#define CLIP_TOP 8       /* y above the maximum */

/* Depth code bits. */
#define CLIP_NEAR 2      /* nearer than the near limit */
#define CLIP_FAR 4       /* farther than the far limit */

/* camera flags = f | (flags & 0xFFC9): the bits of the clip mask 0x36 are
 * replaced, the others kept (bits of f outside the mask are added). */
KELM_API void clip_flags_set(K_MATRIXSTACK *ms, unsigned short f);

/* Outcode of a pixel against a pixel rectangle; a point on the border is
 * inside. */
KELM_API short clip_code_screen(const K_S2POINT *r, const K_SPOINT *p);

/* Outcode of an eye-space point against an eye window. */
KELM_API short clip_code_eye(const K_EWINDOW *w, const K_POINT2D *p);

/* Depth code of an eye-space point: CLIP_NEAR when near clipping is on and
 * its depth -z is below the camera's near distance (at least
 * kelmtoll.linear); CLIP_FAR added when far clipping is on and the depth is
 * beyond distance + the camera's far distance + the target's z. */
KELM_API short clip_code_volume(K_MATRIXSTACK *ms, const K_POINT *p);

/* Clips a pixel segment to a pixel rectangle, in integers (each quotient
 * truncated toward zero).  1, 2 or 3. */
KELM_API short clip_segm_screen(const K_S2POINT *r, const K_SSEGM *in, K_SSEGM *out);

/* Clips a 2-D eye segment to an eye window.  1, 2 or 3. */
KELM_API short clip_segm_eye(const K_EWINDOW *w, const K_SEGM2D *in, K_SEGM2D *out);

/* Depth clipping of a world segment: its ends are coded in eye space; an
 * end nearer than the near limit is moved along the segment's line onto the
 * plane through the eye, one beyond the far limit onto the plane through the
 * target (both perpendicular to the view).  1, 2 or 3. */
KELM_API short clip_segm_nearfar(K_MATRIXSTACK *ms, const K_SEGM *in, K_SEGM *out);

/* Clips a segment with its screen ends by the camera's clip flags
 * (flags & 0x36): 16 clips the screen ends to the viewport, 2, 4 and 6 the
 * 3-D segment to the depth limits; 0 and every value above 16 (the default
 * 0x36 among them) leave it alone with result 1. */
KELM_API short clip_segm(K_MATRIXSTACK *ms, const K_SUNION *in, K_SUNION *out);

#endif
