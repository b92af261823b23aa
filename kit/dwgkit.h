/* Stands in for the outside drawing reading kit: our own reader of ASCII and binary DXF.
 *
 * dwgkit.h: the `dwgkit_*` operations and the records they fill.  The kit
 * reads a drawing once into compact tables at load time; every later call
 * (cursors, tables, long data) works on those tables and never touches the
 * file again.  It knows no host record and needs nothing of the library but
 * kelm_base.h.
 *
 * Conventions:
 *  - 8-bit text is in the ANSI code page (Windows-1252): UTF-8 of R2007 and
 *    later and the \U+XXXX escapes are converted by the kit, '?' standing for
 *    what the code page lacks.
 *  - Lengths are raw drawing units; angles are radians (DXF stores degrees).
 *  - Handles are 8-byte values.  Entity handles are the drawing's own; an
 *    entity without one (R12) or with a duplicate gets a free handle above
 *    $HANDSEED and above every handle the file holds (entities, table
 *    entries, blocks, objects).  Layer, linetype and block handles are the kit's own
 *    (their top byte tells the table), so they never mix with entity handles.
 *  - Every operation returns a short: 1 (or a count / drawing number) for
 *    success, 0 for failure unless its comment says otherwise.  Nothing here
 *    throws, aborts or prints.
 *  - One drawing table of the kit per process (per deliverable); calls must
 *    not overlap.
 *
 * With dwgkit_install_dwg_reader, dwgkit_load reads DWG of R2.0 to R12
 * (AC1.50 to AC1009), of R13, R14 and R2000 (AC1012-AC1015) and of R2004,
 * R2007, R2010, R2013 and R2018 (AC1018, AC1021, AC1024, AC1027, AC1032)
 * into the same tables as a DXF of the same drawing (an LWPOLYLINE becomes
 * a POLYLINE as from DXF; DWGKIT_DRAWING.binary is 0).  A DWG of a release
 * before R2.0 or of a version magic not named here is recognised and not
 * read: dwgkit_load fails with DWGKIT_E_DWG.  Without the DWG reader installed a DWG fails with
 * DWGKIT_E_NOT_DXF.
 */
#ifndef DWGKIT_H
#define DWGKIT_H

#include "kelm_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- entity types
 * The numbers that the importer dispatches on; names in dwgkit_type_name. */
enum {
    DWGKIT_LINE = 1,
    DWGKIT_POINT = 2,
    DWGKIT_CIRCLE = 3,
    DWGKIT_SHAPE = 4,
    DWGKIT_ELLIPSE = 5,
    DWGKIT_SPLINE = 6,
    DWGKIT_TEXT = 7,
    DWGKIT_ARC = 8,
    DWGKIT_TRACE = 9,
    DWGKIT_MTEXT = 10,
    DWGKIT_SOLID = 11,
    DWGKIT_BLOCK = 12,      /* block header: first entity of every block list */
    DWGKIT_ENDBLK = 13,     /* last entity of every block list */
    DWGKIT_INSERT = 14,
    DWGKIT_ATTDEF = 15,
    DWGKIT_ATTRIB = 16,
    DWGKIT_SEQEND = 17,
    DWGKIT_VERTEX = 18,
    DWGKIT_POLYLINE = 19,   /* also every LWPOLYLINE, see DWGKIT_FROM_LWPOLYLINE */
    DWGKIT_VIEWPORT = 20,
    DWGKIT_LINE3D = 21,     /* "3DLINE" of old drawings */
    DWGKIT_3DFACE = 22,
    DWGKIT_DIMENSION = 23,
    DWGKIT_HATCH = 24,
    DWGKIT_LEADER = 25,
    DWGKIT_RAY = 26,
    DWGKIT_XLINE = 27,
    DWGKIT_REGION = 28,
    DWGKIT_3DSOLID = 29,
    DWGKIT_BODY = 30,
    DWGKIT_MLINE = 31,
    DWGKIT_TOLERANCE = 32,
    DWGKIT_IMAGE = 33,
    DWGKIT_WIPEOUT = 34,
    DWGKIT_TABLE = 35,      /* ACAD_TABLE */
    DWGKIT_MULTILEADER = 36, /* MULTILEADER and MLEADER */
    DWGKIT_MESH = 37,
    DWGKIT_HELIX = 38,
    DWGKIT_OLE2FRAME = 39,
    DWGKIT_PROXY = 40,      /* ACAD_PROXY_ENTITY */
    DWGKIT_LIGHT = 41,
    DWGKIT_SURFACE = 42,    /* PLANESURFACE, EXTRUDEDSURFACE, LOFTEDSURFACE, ... */
    DWGKIT_ARC_DIMENSION = 43,
    DWGKIT_LARGE_RADIAL_DIMENSION = 44,
    DWGKIT_UNDERLAY = 45,   /* PDFUNDERLAY, DWFUNDERLAY, DGNUNDERLAY */
    DWGKIT_LWPOLYLINE = 46, /* never delivered: read as POLYLINE, VERTEX..., SEQEND */
    DWGKIT_OTHER = 99       /* any other entity; its DXF name is in the header */
};

/* Bits of DWGKIT_ENTITY_HEADER.flags. */
#define DWGKIT_FROM_LWPOLYLINE 0x0001 /* POLYLINE, VERTEX or SEQEND made from an LWPOLYLINE */

/* ---------------------------------------------------------------- records */

/* Entity header (104 bytes): what every entity carries. */
typedef struct DWGKIT_ENTITY_HEADER {
    int16_t type;          /* DWGKIT_* */
    int16_t colour;        /* ACI 1..255, 0 BYBLOCK, 256 BYLAYER (the default); negative: layer-off style */
    int16_t paper_space;   /* 1 for an entity of the paper-space list */
    int16_t flags;         /* DWGKIT_FROM_LWPOLYLINE */
    uint64_t handle;       /* the entity's handle (for dwgkit_entity_at) */
    uint64_t layer;        /* layer handle (dwgkit_layer_at); every entity has one */
    uint64_t linetype;     /* linetype handle (dwgkit_linetype_at); BYLAYER when the entity names none */
    double extrusion[3];   /* 210/220/230; (0,0,1) when absent or zero */
    double thickness;      /* 39 */
    uint64_t list;         /* block handle of the list that holds the entity */
    char name[32];         /* DXF type name ("LINE", "3DLINE", ...), cut to 31 bytes */
} DWGKIT_ENTITY_HEADER;

/* Data records by type, all in one 1112-byte buffer (DWGKIT_ENTITY_DATA). */
typedef struct DWGKIT_LINE_DATA {       /* LINE, 3DLINE */
    double start[3];
    double end[3];
} DWGKIT_LINE_DATA;

typedef struct DWGKIT_POINT_DATA {
    double point[3];
    double angle;          /* 50: angle of the X axis of the point's display */
} DWGKIT_POINT_DATA;

typedef struct DWGKIT_CIRCLE_DATA {     /* CIRCLE and ARC; centre in the entity's OCS */
    double centre[3];
    double radius;
    double start_angle;    /* ARC only, radians */
    double end_angle;
} DWGKIT_CIRCLE_DATA;

typedef struct DWGKIT_FACE_DATA {       /* TRACE, SOLID (OCS) and 3DFACE (WCS) */
    double corner[4][3];   /* an absent fourth corner repeats the third */
    int16_t edge_flags;    /* 3DFACE 70: invisible edges */
    int16_t reserved[3];
} DWGKIT_FACE_DATA;

#define DWGKIT_TEXT_MAX 896 /* bytes of a text value with its NUL */
#define DWGKIT_TAG_MAX 128

typedef struct DWGKIT_TEXT_DATA {       /* TEXT, ATTRIB, ATTDEF */
    double insertion[3];   /* 10 */
    double alignment[3];   /* 11; the insertion point when the drawing gives none */
    double height;         /* 40 */
    double rotation;       /* 50, radians */
    double width_factor;   /* 41; 0 when the drawing gives none */
    double oblique;        /* 51, radians; 0 when none */
    int16_t hjust;         /* 72: 0..5 */
    int16_t vjust;         /* 73 of TEXT, 74 of ATTRIB/ATTDEF: 0..3 */
    int16_t attr_flags;    /* ATTRIB/ATTDEF 70: 1 invisible, 2 constant, 4 verify, 8 preset */
    int16_t generation;    /* 71: 2 backwards, 4 upside down */
    char tag[DWGKIT_TAG_MAX];   /* ATTRIB/ATTDEF 2 */
    char text[DWGKIT_TEXT_MAX]; /* 1: the text or the attribute's value */
} DWGKIT_TEXT_DATA;

#define DWGKIT_SPLINE_CLOSED 1
#define DWGKIT_SPLINE_PERIODIC 2
#define DWGKIT_SPLINE_RATIONAL 4
#define DWGKIT_SPLINE_PLANAR 8

typedef struct DWGKIT_SPLINE_DATA {
    int16_t flags;         /* 70: DWGKIT_SPLINE_* */
    int16_t degree;        /* 71 */
    int32_t knot_count;    /* knots in the long data (equals control_count + degree + 1 when control_count > 0) */
    int32_t control_count; /* control points in the long data */
    int32_t fit_count;     /* fit points (in the long data only when control_count is 0) */
    double start_tangent[3];  /* 12/22/32 */
    double end_tangent[3];    /* 13/23/33 */
    int16_t has_start_tangent;
    int16_t has_end_tangent;
    int32_t reserved;
    uint64_t long_data;    /* for dwgkit_open_long_data */
} DWGKIT_SPLINE_DATA;

typedef struct DWGKIT_INSERT_DATA {
    uint64_t block;        /* block handle (dwgkit_block_at) */
    double insertion[3];   /* 10, OCS */
    double scale[3];       /* 41/42/43, default 1 */
    double rotation;       /* 50, radians */
    double column_spacing; /* 44 */
    double row_spacing;    /* 45 */
    int16_t column_count;  /* 70, default 1 */
    int16_t row_count;     /* 71, default 1 */
    int16_t has_attribs;   /* 66: ATTRIB entities and a SEQEND follow */
    int16_t reserved;
} DWGKIT_INSERT_DATA;

#define DWGKIT_POLY_CLOSED 1
#define DWGKIT_POLY_3D 8
#define DWGKIT_POLY_MESH 16
#define DWGKIT_POLY_POLYFACE 64

typedef struct DWGKIT_POLYLINE_DATA {
    int16_t flags;         /* 70: DWGKIT_POLY_* */
    int16_t vertex_count;  /* 71: polyface vertices, or M of a mesh */
    int16_t face_count;    /* 72: polyface faces, or N of a mesh */
    int16_t smooth;        /* 75 */
    double elevation;      /* z of 2D polylines (30, or 38 of an LWPOLYLINE) */
    double start_width;    /* 40 */
    double end_width;      /* 41 */
    int32_t vertices;      /* VERTEX entities that follow before the SEQEND */
    int32_t reserved;
} DWGKIT_POLYLINE_DATA;

/* VERTEX flags as the drawing holds them.  In a polyface mesh the
 * coordinate vertices carry DWGKIT_VERTEX_MESH | DWGKIT_VERTEX_FACE (192)
 * and the face records DWGKIT_VERTEX_FACE alone, with their indices in
 * face[]: a reader of faces tells the two apart by DWGKIT_VERTEX_MESH. */
#define DWGKIT_VERTEX_SPLINE_FRAME 16
#define DWGKIT_VERTEX_3D 32
#define DWGKIT_VERTEX_MESH 64
#define DWGKIT_VERTEX_FACE 128

typedef struct DWGKIT_VERTEX_DATA {
    double point[3];       /* 10/20/30; a 2D polyline's vertices carry its elevation as z */
    double bulge;          /* 42 */
    double start_width;    /* 40 */
    double end_width;      /* 41 */
    int16_t flags;         /* 70: DWGKIT_VERTEX_* */
    int16_t face[4];       /* 71..74: 1-based vertex indices, negative for an invisible edge */
    int16_t face_count;    /* how many of face[] are given (non-zero) */
    int16_t reserved[2];
} DWGKIT_VERTEX_DATA;

typedef struct DWGKIT_DIMENSION_DATA {
    uint64_t block;        /* block handle of the dimension's drawn geometry; 0 when the drawing lacks it */
    double def_point[3];   /* 10: D */
    double text_mid[3];    /* 11 */
    double block_insertion[3]; /* 12 */
    double point_a[3];     /* 13 */
    double point_b[3];     /* 14 */
    double point_c[3];     /* 15 */
    double point_e[3];     /* 16: arc point of an angular dimension */
    double rotation;       /* 50, radians */
    double measurement;    /* 42 */
    int16_t flags;         /* 70: the dimension type in the low three bits */
    int16_t reserved[3];
    char text[256];        /* 1 */
} DWGKIT_DIMENSION_DATA;

typedef struct DWGKIT_BLOCK_DATA {      /* the block header entity */
    double base[3];        /* 10/20/30 */
    int16_t flags;         /* 70 */
    int16_t reserved[3];
    char name[256];        /* 2 */
} DWGKIT_BLOCK_DATA;

#define DWGKIT_DATA_SIZE 1112

typedef union DWGKIT_ENTITY_DATA {
    unsigned char raw[DWGKIT_DATA_SIZE];
    double align;
    DWGKIT_LINE_DATA line;
    DWGKIT_POINT_DATA point;
    DWGKIT_CIRCLE_DATA circle;     /* CIRCLE, ARC */
    DWGKIT_FACE_DATA face;         /* TRACE, SOLID, 3DFACE */
    DWGKIT_TEXT_DATA text;         /* TEXT, ATTRIB, ATTDEF */
    DWGKIT_SPLINE_DATA spline;
    DWGKIT_INSERT_DATA insert;
    DWGKIT_POLYLINE_DATA polyline;
    DWGKIT_VERTEX_DATA vertex;
    DWGKIT_DIMENSION_DATA dimension;
    DWGKIT_BLOCK_DATA block;
} DWGKIT_ENTITY_DATA;

/* Drawing header (1736 bytes). */
#define DWGKIT_HEADER_SIZE 1736
typedef struct DWGKIT_HEADER {
    char version[16];      /* $ACADVER: "AC1009" ...; empty when the drawing gives none */
    char codepage[32];     /* $DWGCODEPAGE as given ("ANSI_1252"); empty when none */
    double extmin[3];      /* $EXTMIN */
    double extmax[3];      /* $EXTMAX */
    double insbase[3];     /* $INSBASE */
    int16_t insunits;      /* $INSUNITS */
    int16_t measurement;   /* $MEASUREMENT: 0 imperial, 1 metric; -1 when absent */
    int16_t luprec;        /* $LUPREC */
    int16_t reserved0;
    unsigned char reserved1[728 - 128];
    int16_t lunits;        /* byte 728: $LUNITS (1 scientific, 2 decimal, 3 engineering, 4 architectural, 5 fractional); 2 when absent */
    int16_t reserved2[3];
    double tdcreate;       /* byte 736: $TDCREATE, Julian day with fraction; 0 when absent */
    double tdupdate;       /* byte 744: $TDUPDATE */
    unsigned char reserved3[DWGKIT_HEADER_SIZE - 752];
} DWGKIT_HEADER;

/* Layer record (1368 bytes). */
typedef struct DWGKIT_LAYER {
    int16_t purged;        /* always 0: a DXF layer table holds no purged entries */
    int16_t colour;        /* 62: negative when the layer is off */
    int16_t flags;         /* 70: 1 frozen, 4 locked, ... */
    int16_t synthetic;     /* 1: not in the drawing's table, made for an entity that names it */
    uint64_t handle;       /* the layer's kit handle */
    uint64_t linetype;     /* linetype handle (6) */
    char name[256];        /* 2 */
    unsigned char reserved[1368 - 280];
} DWGKIT_LAYER;

typedef struct DWGKIT_LINETYPE {
    uint64_t handle;
    int16_t flags;         /* 70 */
    int16_t synthetic;     /* 1: not in the drawing's table */
    int32_t reserved;
    char name[256];        /* 2; "BYLAYER" and "BYBLOCK" are records too */
    char description[256]; /* 3 */
} DWGKIT_LINETYPE;

typedef struct DWGKIT_BLOCK_RECORD {
    char name[256];        /* 2 */
    unsigned char not_symbol; /* non-zero: an external reference or a block that depends on one */
    unsigned char reserved0[7];
    uint64_t handle;       /* the block handle: dwgkit_entity_list and dwgkit_block_at take it */
    double base[3];        /* 10/20/30 */
    uint64_t layer;        /* layer handle of the block header */
    int32_t entity_count;  /* as dwgkit_entity_count */
    int16_t flags;         /* 70: 1 anonymous, 2 has attributes, 4 external, 8 overlay, 16 dependent */
    int16_t reserved1;
} DWGKIT_BLOCK_RECORD;

/* One entry of the drawing table per drawing number (entry 0 is unused). */
typedef struct DWGKIT_DRAWING {
    int16_t loaded;        /* 1 while the drawing is loaded */
    int16_t binary;        /* 1 when it was read from binary DXF */
    int32_t reserved;
    uint64_t model_space;  /* block handle of the model-space list */
    uint64_t paper_space;  /* block handle of the paper-space list */
} DWGKIT_DRAWING;

/* Cursor over one entity list; the caller owns it, the kit fills it. */
typedef struct DWGKIT_CURSOR {
    int16_t drawing;
    int16_t reserved;
    uint32_t list;
    uint32_t position;     /* index of the entity that dwgkit_next_entity gives next */
    uint32_t reserved2;
} DWGKIT_CURSOR;

/* Stream over the long data of a spline: the knots, then per control point
 * its point and (rational only) its weight; with no control points, the fit
 * points. */
typedef struct DWGKIT_STREAM {
    const double *values;
    uint32_t count;
    uint32_t position;
} DWGKIT_STREAM;

/* The audit callback: gets one line (no newline); non-zero continues. */
typedef int (*DWGKIT_AUDIT_FN)(const char *line);

/* Kit error numbers (dwgkit_last_error, dwgkit_error_text). */
enum {
    DWGKIT_E_NONE = 0,
    DWGKIT_E_NOT_READY = 1,   /* dwgkit_init not called, or no reader installed for the file */
    DWGKIT_E_OPEN = 2,        /* the file cannot be opened or read */
    DWGKIT_E_MEMORY = 3,
    DWGKIT_E_DWG = 4,         /* a DWG of a release this kit does not read */
    DWGKIT_E_NOT_DXF = 5,     /* neither DXF nor DWG, or nothing of a drawing in it */
    DWGKIT_E_FULL = 6,        /* every drawing number is in use */
    DWGKIT_E_DRAWING = 7,     /* no drawing of that number */
    DWGKIT_E_HANDLE = 8       /* no entity, layer, linetype or block of that handle */
};

/* ---------------------------------------------------------------- operations */

/* Prepares the kit.  max_drawings (1..64, the usual 16) bounds the drawing
 * numbers; the four sizes and init_file ("adinit.dat", which need not exist)
 * and flags are accepted for the caller's sake and not needed.  *table gets
 * the drawing table (entries 0..max_drawings).  Returns 1, or 0 for a
 * max_drawings out of range or no memory.  A second call keeps what is
 * loaded and returns 1. */
short dwgkit_init(short max_drawings, int32_t pool_size, int32_t cache_size, int32_t handle_size,
                  int32_t entity_size, DWGKIT_DRAWING **table, const char *init_file, short flags);

/* The two readers.  Each returns 1.  Without the DWG reader a DWG file is
 * "not a drawing" (DWGKIT_E_NOT_DXF); with it, a DWG of the releases the
 * head of this file names is read, and one of another release fails with
 * DWGKIT_E_DWG. */
short dwgkit_install_dxf_reader(void);
short dwgkit_install_dwg_reader(void);

/* Reads the file at path (8-bit) into a new drawing; ASCII or binary DXF is
 * told by content, never by name.  close_file is accepted: the file is always
 * closed when the call returns.  Returns the drawing number (1 or more), or 0
 * with dwgkit_last_error set (DWGKIT_E_OPEN, _MEMORY, _DWG, _NOT_DXF, _FULL,
 * _NOT_READY).  Damage that leaves a drawing (bad entities, a truncated
 * tail, undefined layers or blocks, duplicate handles, block cycles) is
 * repaired and written as audit lines. */
short dwgkit_load(const char *path, short close_file);

/* The same from bytes in memory (tests, fuzzing); the kit keeps no pointer
 * into them. */
short dwgkit_load_memory(const void *bytes, size_t size);

/* Hands each audit line of the drawing to fn, in order, until fn returns 0.
 * fix and report are accepted (every repair is made at load).  Returns the
 * number of lines handed out, or -1 for an unknown drawing or a null fn. */
int32_t dwgkit_audit(short drawing, short fix, short report, DWGKIT_AUDIT_FN fn);

/* Fills the header.  Returns 1, or 0 (header zeroed) when the drawing has no
 * HEADER section or is unknown. */
short dwgkit_read_header(short drawing, DWGKIT_HEADER *header);

/* The text of a kit error number; never null. */
const char *dwgkit_error_text(short error);
/* The error of the last failed operation, DWGKIT_E_NONE after a success. */
short dwgkit_last_error(void);

/* Opens a cursor over the list of a block handle (the drawing table's
 * model_space or paper_space, or a block's handle) and rewinds it.  Returns
 * 1, or 0 for an unknown drawing or handle (cursor untouched).  A block's
 * list starts with its BLOCK header and ends with its ENDBLK; the model- and
 * paper-space lists have neither.  A POLYLINE is followed by its VERTEX
 * entities and a SEQEND, an INSERT with attributes by its ATTRIB entities and
 * a SEQEND. */
short dwgkit_entity_list(short drawing, uint64_t block, DWGKIT_CURSOR *cursor);
/* Sets the cursor to the first entity of its list. */
short dwgkit_rewind(DWGKIT_CURSOR *cursor);
/* Fills header and data with the entity at the cursor and advances it.
 * Returns 1, or 0 when none is left (header and data untouched). */
short dwgkit_next_entity(DWGKIT_CURSOR *cursor, DWGKIT_ENTITY_HEADER *header, DWGKIT_ENTITY_DATA *data);
/* Reads the entity of that handle again, which must be in the cursor's list,
 * and sets the cursor after it.  Returns 1, or 0 when the handle is unknown
 * or in another list (cursor, header and data untouched). */
short dwgkit_entity_at(short drawing, DWGKIT_CURSOR *cursor, uint64_t handle,
                       DWGKIT_ENTITY_HEADER *header, DWGKIT_ENTITY_DATA *data);
/* Main entities of a list: VERTEX, SEQEND, ATTRIB, BLOCK and ENDBLK are not
 * counted.  Returns the count, or -1 for an unknown drawing or handle. */
int32_t dwgkit_entity_count(short drawing, uint64_t block);

/* Long data of a spline (DWGKIT_SPLINE_DATA.long_data).  open returns 1 and
 * fills the stream, or 0; read_point and read_double return 1, or 0 when the
 * stream is exhausted (output untouched); close empties the stream.  The
 * stream stays valid until the drawing is closed. */
short dwgkit_open_long_data(short drawing, uint64_t long_data, DWGKIT_STREAM *stream);
short dwgkit_read_point(DWGKIT_STREAM *stream, double point[3]);
short dwgkit_read_double(DWGKIT_STREAM *stream, double *value);
short dwgkit_close_long_data(DWGKIT_STREAM *stream);

/* Layer table, in the drawing's order, synthetic layers last.  rewind returns
 * 1 (0: unknown drawing); count returns the number of layers (-1: unknown);
 * next returns 1 and advances, 0 after the last. */
short dwgkit_rewind_layers(short drawing);
int32_t dwgkit_layer_count(short drawing);
short dwgkit_next_layer(short drawing, DWGKIT_LAYER *layer);

/* Records by handle: 1 filled, 0 unknown (record untouched).  block_at also
 * takes the model- and paper-space handles (names "*Model_Space" and
 * "*Paper_Space"). */
short dwgkit_layer_at(short drawing, uint64_t handle, DWGKIT_LAYER *layer);
short dwgkit_linetype_at(short drawing, uint64_t handle, DWGKIT_LINETYPE *linetype);
short dwgkit_block_at(short drawing, uint64_t handle, DWGKIT_BLOCK_RECORD *block);

/* Block table: the drawing's block definitions in order, without the model-
 * and paper-space blocks.  Same results as the layer walk. */
short dwgkit_rewind_blocks(short drawing);
int32_t dwgkit_block_count(short drawing);
short dwgkit_next_block(short drawing, DWGKIT_BLOCK_RECORD *block);

/* Linetype walk, for tools and tests.  Same results as the layer walk. */
short dwgkit_rewind_linetypes(short drawing);
int32_t dwgkit_linetype_count(short drawing);
short dwgkit_next_linetype(short drawing, DWGKIT_LINETYPE *linetype);

/* Converts a Julian day (with the time as fraction) into six shorts: day,
 * month, year, hour, minute, second.  0 gives 1 January 1990, 00:00:00.
 * Returns 1, or 0 (and 1 January 1990) for a value that is not a date of the
 * years 1 to 9999. */
short dwgkit_julian_to_date(double julian, short date[6]);

/* Name of a DWGKIT_* type ("LINE", ...), "OTHER" for any other number. */
const char *dwgkit_type_name(short type);

/* Releases one drawing (its number becomes free); 1, or 0 when unknown. */
short dwgkit_unload(short drawing);
/* Releases every drawing and the kit's table; dwgkit_init is needed again. */
short dwgkit_close(void);

#ifdef __cplusplus
}
#endif

#endif
