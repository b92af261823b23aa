/* iges_convert.h: the converter's state shared by the frame and the cases
 * (import/iges/iges_convert.cpp) and the emission (iges_emit.cpp).
 * Internal to the plug-in.
 *
 * One top-level directory entry is converted at a time.  Every entity being
 * converted, the top-level one and each one it references, has an entry on
 * the context stack while its elements are emitted; the emission walks the
 * stack from the innermost entry outwards to find levels, colour, instance
 * placement and transformations.  Recursion through references is bounded
 * by IGES_MAX_DEPTH and refuses a DE that is already being converted. */
#ifndef IGES_CONVERT_H
#define IGES_CONVERT_H

#include <stdint.h>

#include "iges_import.h"
#include "iges_read.h"
#include "list.h"

#define IGES_VALUES 101             /* the value vector, with its end marker */
#define IGES_NO_INSTANCE 999999.0   /* instance translation x outside an instance */
#define IGES_MAX_DEPTH 64           /* entities converted inside one another */
#define IGES_MAX_TRANSFORMS 32      /* 124 parents followed from one entity */

/* Messages of the converter and the emission. */
enum {
    IGES_MSG_CONIC_FORM = 35,       /* "%s   %8d   %s" with 36 */
    IGES_MSG_CONIC_SKIPPED = 36,
    IGES_MSG_ARC_RADII = 38,        /* also: a drawing inside a drawing */
    IGES_MSG_DE_RANGE = 40,
    IGES_MSG_REFERENCE = 41,        /* a cycle or the depth bound: DE follows */
    IGES_MSG_SKIPPED = 42,          /* an entity that could not be converted: DE follows */
    IGES_MSG_OUT_MEMORY = 44,
    IGES_MSG_PD_NO_MEMORY = 45,
    IGES_MSG_SPLINE = 46,           /* a rational B-spline the builder refused: DE follows */
    IGES_MSG_CHAIN = 47,            /* a transformation chain cut at the bound: DE follows */
    IGES_MSG_WITNESS_POINTS = 48,   /* a witness line of fewer than 3 or an even number of points */
    IGES_MSG_TEMPLATE = 49,
    IGES_MSG_PROPERTIES = 50,
    IGES_MSG_TYPE_DIFFERS = 81,
    IGES_MSG_EMPTY_NOTE = 100,      /* a note whose text is empty is skipped: DE follows */
    IGES_MSG_NOT_FINITE = 101       /* a value not finite once placed and scaled: DE follows */
};

/* One entity being converted. */
typedef struct IGES_CONTEXT {
    int32_t de;
    int32_t type;                   /* as pushed: 106 for copious data */
    int32_t transform_de;           /* 0: none */
    double translation[3];          /* subfigure instance; 0 otherwise */
    double scale[3];                /* subfigure instance; 1 otherwise */
    int16_t hierarchy;
    int16_t subordinate;
    IGES_LEVEL_LIST *levels;
    IGES_DE fields;
    int32_t view;
    int8_t colour;                  /* palette number at push time */
} IGES_CONTEXT;

/* A rational B-spline curve as read (file units until the emission). */
typedef struct IGES_NURBS_DATA {
    int32_t de;
    int32_t upper;                  /* K: control points 0 .. K */
    int32_t degree;                 /* M */
    int32_t planar, closed, polynomial, periodic;
    int32_t knot_count;             /* K + M + 2 */
    int32_t point_count;            /* K + 1 */
    double *knots;
    double *weights;
    double *points;                 /* x, y, z per control point */
    double t0, t1;
    double normal[3];
} IGES_NURBS_DATA;

typedef struct IGES_CONVERTER {
    IGES_CONTEXT stack[IGES_MAX_DEPTH];
    int16_t count;                  /* entries in use */
    int32_t active[IGES_MAX_DEPTH]; /* DEs being converted, outermost first */
    int32_t active_count;

    int32_t current_de, current_type;
    int8_t colour;                  /* colour byte of the entity being read */
    int16_t capture;                /* boundary capture */
    int16_t cos_mode;               /* IGES_MODE_* of the curves being read */
    int16_t in_profile;
    int16_t in_dim_group;
    int16_t annotation;             /* 0, 202, 210 or 402 */
    int32_t group_transform_de;
    int16_t ruled, swept;
    int16_t drawing_mode;
    int32_t drawing_layer;          /* host layer of the drawing being placed */
    double inst_translation[3];     /* x = IGES_NO_INSTANCE outside an instance */
    double inst_scale[3];
    int32_t inst_view, inst_transform_de;
    int16_t props_warned;           /* never cleared while loaded */
    int16_t out_of_memory;          /* set with messages 44 and 45: memory ran
                                       out somewhere in this entity */

    /* The levels gathered by the last definition-levels property. */
    int32_t def_level_count;
    int32_t *def_levels;

    int32_t not_converted;
    unsigned char warned[1024];     /* types without a case already logged */

    IGES_NURBS_DATA *nurbs;         /* the 126 being emitted, or NULL */
    Spline *conic;                  /* the 104 being emitted, or NULL */
    int16_t reverse_arc;            /* the next arc runs from its end to its start */
    void *payload;                  /* the surface or solid being emitted (file units) */
    int16_t outer_given, natural_outer;   /* boundaries of the surface being bounded */
    int16_t *senses;                /* boundary senses of a bounded surface (traced) */
    int32_t sense_count, sense_room;
    int32_t dim_type;               /* IGES type of the last dimension begun */
    double vertex[2];               /* angular dimension: vertex */
    double signed_radius;           /* angular dimension: -R, then +R for leader 2 */
    const uint16_t *jis_codes;      /* two-byte text of the note being emitted, or NULL */
    int32_t jis_count;
} IGES_CONVERTER;

/* ------------------------------------------------------------ the type table */

/* What the emission of one type is given.  d is the entity as emitted: a
 * case that draws a dimension's parts hands over a line or point of its
 * own, and the type of d picks the row whose emission runs. */
typedef struct IGES_EMIT_ARGS {
    const IGES_DE *d;
    const double *V;               /* the value vector in file units */
    const char *text;              /* a note's text, else NULL */
    IGES_LEVEL_LIST *levels;
    int16_t paras_class;           /* the row's K_PARAS class */
} IGES_EMIT_ARGS;

/* An emission: IGES_DONE, or why the entity fails (IGES_DAMAGED,
 * IGES_NO_MEMORY of iges_import.h). */
typedef short (*IGES_EMIT_FN)(const IGES_EMIT_ARGS *e);

/* One call of the converter (iges_convert.cpp). */
struct IGES_CALL;
typedef short (*IGES_CASE_FN)(IGES_CALL &c);

/* Everything the importer knows of one IGES type it converts, in one row:
 *   convert      reads the parameters and runs the emission through the
 *                context stack (iges_convert.cpp);
 *   emit         the output for the model view from the value vector, or
 *                from the payload the case prepared (iges_emit.cpp); NULL
 *                for a type whose case emits through the rows of the
 *                lines, arcs, points and notes it is drawn with;
 *   capture      the output of a curve taken into a boundary, a sweep or a
 *                ruled surface as a parametric record; NULL when the type
 *                is not captured this way;
 *   paras_class  the K_PARAS class of the record that emit or capture
 *                hands over (the layouts of iges_paras_data.h); 0 none.
 * Types without a row are passed over and counted by the converter. */
typedef struct IGES_TYPE_ROW {
    int16_t type;
    IGES_CASE_FN convert;
    IGES_EMIT_FN emit;
    IGES_EMIT_FN capture;
    int16_t paras_class;
} IGES_TYPE_ROW;

/* The row of type; NULL when the converter has none. */
const IGES_TYPE_ROW *iges_type_row(int32_t type);

/* The emissions of the rows (iges_emit.cpp). */
short iges_emit_line(const IGES_EMIT_ARGS *e);
short iges_emit_point(const IGES_EMIT_ARGS *e);
short iges_emit_arc(const IGES_EMIT_ARGS *e);
short iges_emit_nurbs(const IGES_EMIT_ARGS *e);
short iges_emit_conic(const IGES_EMIT_ARGS *e);
short iges_emit_note(const IGES_EMIT_ARGS *e);
short iges_emit_plane(const IGES_EMIT_ARGS *e);
short iges_emit_nurbs_surface(const IGES_EMIT_ARGS *e);
short iges_emit_offset_surface(const IGES_EMIT_ARGS *e);
short iges_emit_trimmed_surface(const IGES_EMIT_ARGS *e);
short iges_emit_psurface(const IGES_EMIT_ARGS *e);
short iges_emit_pspline(const IGES_EMIT_ARGS *e);
short iges_emit_block(const IGES_EMIT_ARGS *e);
short iges_emit_cylinder(const IGES_EMIT_ARGS *e);
short iges_emit_cone(const IGES_EMIT_ARGS *e);
short iges_emit_sphere(const IGES_EMIT_ARGS *e);
short iges_emit_torus(const IGES_EMIT_ARGS *e);
short iges_emit_sweep(const IGES_EMIT_ARGS *e);
short iges_emit_ruled(const IGES_EMIT_ARGS *e);
short iges_capture_line(const IGES_EMIT_ARGS *e);
short iges_capture_arc(const IGES_EMIT_ARGS *e);
short iges_capture_nurbs(const IGES_EMIT_ARGS *e);
short iges_capture_conic(const IGES_EMIT_ARGS *e);

/* The module state; never NULL. */
IGES_CONVERTER *iges_converter_state(void);

/* Turns count JIS X 0208 codes (row byte high, cell byte low) into as
 * many wide characters in dst through their Shift-JIS bytes; a code outside
 * the 94 x 94 table, or one that code page 932 does not map, gives U+FFFD.
 * Returns count (0 for bad arguments). */
int iges_jis_to_wide(const uint16_t *codes, int count, kchar *dst);

/* Logs message number, then "DE= %8d" with de. */
void iges_log_with_de(short number, int32_t de);

/* Emits the elements of one entity for the model view: the values (value 0
 * the type the emission builds, then the case's layout, ended by 999999.0)
 * are brought into metres through every instance placement and
 * transformation of the context stack and appended to the pending list as
 * one output record.  The entity's context must be on the stack.
 * IGES_DONE; IGES_NO_MEMORY when memory ran out (message 44);
 * IGES_DAMAGED when a delivered element holds a value that is not finite
 * once placed and scaled (message 101 with the DE; the converter then
 * leaves the entity out). */
short iges_emit_entity(const IGES_DE *d, const double *values, const char *text,
                       IGES_LEVEL_LIST *levels);

/* The output of one entity for one view slot, the values in file units
 * (iges_emit_entity calls it for slot 0, the model view): the emission or
 * capture of the row of d's type.  IGES_DONE, or IGES_NO_MEMORY when memory
 * ran out (message 44). */
short iges_emit_view(const IGES_DE *d, int view, const double *values, const char *text,
                     IGES_LEVEL_LIST *levels);

/* Emits a copious-data point list (file units) as one polyline, closed when
 * its ends coincide, or as one segment for two points.  IGES_DONE,
 * IGES_NO_MEMORY, or IGES_DAMAGED for a point that is not finite once
 * placed (message 101, as above). */
short iges_emit_points(const IGES_DE *d, const List<K_POINT> *points, IGES_LEVEL_LIST *levels);

/* Builds the spline of a rational B-spline curve whose control points are
 * already placed and in metres: its knots and weights as read, cut to the
 * entity's parameter range when that is narrower than the knots.  true
 * when built; false when the data do not make a spline (nothing in out is
 * to be used). */
bool iges_nurbs_to_spline(const IGES_NURBS_DATA *n, Spline *out);

/* The spline of a conic arc from its eleven values A, B, C, D, E, F, ZT,
 * X1, Y1, X2, Y2 (file units, the conic's own space): 1 ellipse, 2
 * hyperbola, 3 parabola (out holds the arc from start to end); 4 a
 * degenerate conic or one without real points; 0 when the arc cannot be
 * built (a hyperbola's ends on two branches, coinciding ends of an open
 * conic, a failed construction). */
short iges_conic_to_spline(const double *values, Spline *out);

/* The curve-on-surface option of the file-information record: 0 as the
 * file prefers, 1 parameter space, 2 model space. */
int16_t iges_curve_on_surface_option(void);

/* A traced, zero-filled payload block of bytes; NULL (message 44 logged)
 * when memory runs out. */
void *iges_new_payload(size_t bytes);

/* The last record of the pending list (NULL when empty). */
IGES_OUT_RECORD *iges_pending_tail(void);

/* Whether the directory walk of the delivery converts this DE itself: not
 * subordinate, not a definition (use 2), no type 0, 124 or 410, and not
 * blanked unless blanked entities are imported. */
bool iges_delivered_by_walk(const IGES_DE *d);

/* The first pending record behind mark (the first of all for NULL); NULL
 * when there is none.  The list is left as it is. */
IGES_OUT_RECORD *iges_pending_after(IGES_OUT_RECORD *mark);

/* Takes the records behind mark (all records for NULL) off the pending
 * list and returns the first of them, chained by next. */
IGES_OUT_RECORD *iges_pending_detach(IGES_OUT_RECORD *mark);

/* Frees a chain of records taken off the pending list. */
void iges_free_records(IGES_OUT_RECORD *first);

/* Discards every record of the pending list (an entity that is skipped). */
void iges_discard_pending(void);

#endif
