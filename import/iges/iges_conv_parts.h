/* iges_conv_parts.h: the drafting, surface and solid cases of the IGES
 * converter (iges_conv_annot.cpp: dimensions, notes, leaders, labels,
 * symbols and the annotation forms of copious data; iges_conv_surf.cpp:
 * planes, surfaces, boundaries and solids with their parametric records),
 * and the services of the frame (iges_convert.cpp) and of the emission
 * (iges_emit.cpp) that they use.  Internal to the plug-in.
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

/* Whether the type (with its form, for copious data) is converted here. */
bool iges_parts_handles(int32_t type, int32_t form);

/* Converts the entity of k.  0 done (also when it gives nothing), 1 failed. */
short iges_parts_convert(IGES_CASE *k);

/* Resets the state of the cases: before every top-level entity (whole 0),
 * and at every start (whole 1, also the state that outlives one entity). */
void iges_parts_reset(int whole);

/* Emits a general note's text (values: origin, normal point, direction
 * point, box width and height, slant, rotation, mirror, vertical flag; file
 * units) as one text element.  0 done or nothing to emit, 1 no memory. */
short iges_emit_note(const double *V, const char *text, IGES_LEVEL_LIST *levels);

/* Translates the control codes of a note (%%d, %%p, %%c, %%%, %%o, %%u and
 * %%nnn) and, for fonts 1001-1003, the symbol-font characters.  out holds
 * at least strlen(in) + 1 bytes; returns the length written. */
size_t iges_note_translate(const char *in, int32_t font, char *out);

/* ------------------------------------------------------------ the frame */

int iges_case_parse(IGES_CASE *k, int n, double *out);       /* values found, -1 bad */
bool iges_case_one(IGES_CASE *k, double *out);               /* one more value */
size_t iges_case_remaining(const IGES_CASE *k);              /* bound of any count */
bool iges_case_int(double v, int32_t lo, int32_t hi, int32_t *out);
IGES_CONTEXT *iges_case_push(IGES_CASE *k, int32_t type);    /* pushed and counted; NULL full */
void iges_case_pop(void);
short iges_case_convert(int32_t de);                         /* a referenced entity */
/* An aggregate or marker record of the entity (attributes for every kind
 * but the end); NULL after message 44. */
IGES_OUT_RECORD *iges_case_record(IGES_CASE *k, int16_t kind, uint8_t attr_kind, int32_t members);
void iges_case_no_memory(short number);

/* The host's choice for curves on surfaces (K_FILE_INFO: 0 as the file
 * prefers, 1 parameter space, 2 model space; iges_import.cpp). */
int16_t iges_curve_on_surface_option(void);

/* The surface and solid cases (iges_conv_surf.cpp). */
bool iges_surf_handles(int32_t type);
short iges_surf_convert(IGES_CASE *k);
void iges_surf_reset(int whole);

/* ------------------------------------------------------------ the emission */

/* Points of the innermost entity's definition space into metres, through
 * every instance placement and transformation of the context stack. */
void iges_emit_place(K_POINT *points, int n);

/* A new element record of the innermost entity with its attributes (levels
 * and colour from the context stack); NULL after message 44. */
IGES_OUT_RECORD *iges_emit_record(short type, IGES_LEVEL_LIST *levels);

#endif
