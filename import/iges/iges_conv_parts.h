/* iges_conv_parts.h: the swept, ruled and parametric spline surface cases
 * of the IGES converter (iges_conv_surf.cpp: 114, 118, 120, 122, 162 and
 * 164), and the services of the frame (iges_convert.cpp) and of the
 * emission (iges_emit.cpp) that they use.  Internal to the plug-in.
 *
 * A case receives the frame's call as an IGES_CASE: the DE being converted,
 * its levels and colour, the value vector and the text buffer of the
 * parameter parser.  It parses through the frame, pushes its context before
 * it emits or converts what it references, and pops it afterwards. */
#ifndef IGES_CONV_PARTS_H
#define IGES_CONV_PARTS_H

#include <stddef.h>
#include <stdint.h>

#include "iges_convert.h"

typedef struct IGES_CASE {
    void *call;                 /* the frame's record of this call */
    int32_t de;
    const IGES_DE *d;
    IGES_LEVEL_LIST *levels;
    int8_t colour;
    double *V;                  /* IGES_VALUES + 1 doubles */
    char *text;                 /* the last string the parser read */
    size_t text_size;
} IGES_CASE;

/* ------------------------------------------------------------ the cases */

/* Whether the type is converted by iges_surf_convert. */
bool iges_surf_handles(int32_t type);

/* Converts the entity of k.  0 done, 1 failed (a parse-count mismatch, a
 * failed member, or no memory with message 44). */
short iges_surf_convert(IGES_CASE *k);

/* ------------------------------------------------------------ the frame */

int iges_case_parse(IGES_CASE *k, int n, double *out);       /* values found, -1 bad */
bool iges_case_one(IGES_CASE *k, double *out);               /* one more value */
size_t iges_case_remaining(const IGES_CASE *k);              /* bound of any count */
bool iges_case_int(double v, int32_t lo, int32_t hi, int32_t *out);
IGES_CONTEXT *iges_case_push(IGES_CASE *k, int32_t type);    /* pushed and counted; NULL full */
void iges_case_pop(void);
short iges_case_convert(int32_t de);                         /* a referenced entity */

/* ------------------------------------------------------------ the emission */

/* Points of the innermost entity's definition space into metres, through
 * every instance placement and transformation of the context stack. */
void iges_emit_place(K_POINT *points, int n);

/* A new element record of the innermost entity with its attributes (levels
 * and colour from the context stack); NULL after message 44. */
IGES_OUT_RECORD *iges_emit_record(short type, IGES_LEVEL_LIST *levels);

#endif
