/* iges_ruled_rails.cpp: parametric spline rails of ruled surfaces
 * (iges_ruled_rails.h).
 *
 * A ruled surface's rails are the elements its two defining curves give.
 * A parametric spline curve gives no element (its exact definition travels
 * as a parametric record), so its rail would arrive empty: the record's
 * spline data become a curve piece of that rail instead, placed and in
 * metres as the emission delivered them.  Each piece is one traced block,
 * the arrays behind the piece. */
#include "iges_ruled_rails.h"

#include <cstring>

#include "iges_convert.h"
#include "kmem.h"

short iges_ruled_take_pspline(IGES_RULED_DATA *rd, int rail, const K_PARAS *p)
{
    if (rd == NULL || p == NULL || p->class_id != 2007 || rail < 0 || rail > 1) return IGES_DONE;
    const IGES_PSPLINE_DATA *ps = (const IGES_PSPLINE_DATA *)p->payload[k_paras_slot(2007)];
    if (ps == NULL || ps->segments < 1) return IGES_DONE;
    const size_t nb = (size_t)ps->segments + 1, nc = 12 * (size_t)ps->segments;
    const size_t bytes = sizeof(IGES_CURVE_PIECE) + (nb + nc) * sizeof(double);
    IGES_CURVE_PIECE *piece =
        bytes <= 0xFFFFFFF0u ? (IGES_CURVE_PIECE *)K_CALLOC(1, (unsigned)bytes, "iges curve piece") : NULL;
    if (piece == NULL) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    piece->kind = IGES_PIECE_PSPLINE;
    IGES_PSPLINE_DATA *q = (IGES_PSPLINE_DATA *)(void *)piece->u.pspline;
    memcpy(q, ps, sizeof *q);
    q->companion = NULL;   /* the element record is not delivered with the rail */
    q->breakpoints = (double *)(piece + 1);
    q->coefficients = q->breakpoints + nb;
    memcpy(q->breakpoints, ps->breakpoints, nb * sizeof(double));
    memcpy(q->coefficients, ps->coefficients, nc * sizeof(double));
    IGES_CURVE_PIECE **at = &rd->pspline[rail];
    while (*at) at = &(*at)->next;
    *at = piece;
    return IGES_DONE;
}

void iges_ruled_free_psplines(IGES_RULED_DATA *rd)
{
    if (rd == NULL) return;
    for (int k = 0; k < 2; k++) {
        IGES_CURVE_PIECE *c = rd->pspline[k];
        while (c) {
            IGES_CURVE_PIECE *n = c->next;
            K_FREE(c, "iges curve piece");
            c = n;
        }
        rd->pspline[k] = NULL;
    }
}
