/* zq_dxf.h: the DXF writer toolkit (zq_ family).
 *
 *  - the drawing model: the data area with its header, table and entity
 *    lists and working state, the table-entry and entity records with their
 *    DXF defaults, the standard line types and the line-type slots
 *    (facet/dxf/zq_model.cpp), and the shape-file reader
 *    (facet/dxf/zq_shape.cpp);
 *  - the writers that turn those records, or plain arguments, into ASCII DXF
 *    groups on a C-runtime text stream, and the real-number format
 *    (facet/dxf/zq_write.cpp);
 *  - the stream opener, the buffered file helpers and the error reporter
 *    with its message files "ZQMSG.DAT" and "ZQERR.DAT" (facet/dxf/zq_file.cpp).
 * The lists are ll_list.h's, the heap and the allocation-failure banner
 * zq_heap.h's.
 *
 * Every string field is a separately allocated 8-bit buffer of the toolkit
 * heap (NULL = not set).  A create routine that runs out of memory prints
 * the banner and returns NULL, having freed what it made.
 *
 * Writer results: 0 written; 1 nothing written because the stream is
 * missing or (entity writers) the entity or its type record is missing or of
 * another type; zq_write_polyline_2d/3d return 2 for no points.
 *
 * Line forms: group codes of section brackets, entities and zq_write_group
 * are right-aligned in three places ("%3d"); the code lines of table entries
 * are plain texts ("0", "70", ...); string values as they are; short values
 * "%3d" unless a writer says otherwise; reals in the current real format,
 * always with a '.' whatever the C locale. */
#ifndef ZQ_DXF_H
#define ZQ_DXF_H

#include <stdio.h>
#include "kelm_base.h"
#include "ll_list.h"
#include "zq_heap.h"

/* ------------------------------------------------------------ item codes */

/* Table codes (item codes of table lists and zq_write_table_start). */
enum {
    ZQ_TBL_VPORT = 3, ZQ_TBL_LTYPE = 4, ZQ_TBL_LAYER = 5, ZQ_TBL_STYLE = 6,
    ZQ_TBL_VIEW = 7, ZQ_TBL_UCS = 8, ZQ_TBL_BLOCK = 9, ZQ_TBL_APPID = 11,
    ZQ_TBL_DIMSTYLE = 12
};

/* Entity type codes (ZQ_ENTITY.type, item codes of entity lists). */
enum {
    ZQ_ENT_POINT = 1, ZQ_ENT_LINE = 2, ZQ_ENT_CIRCLE = 3, ZQ_ENT_ARC = 4,
    ZQ_ENT_TRACE = 5, ZQ_ENT_SOLID = 6, ZQ_ENT_TEXT = 7, ZQ_ENT_SHAPE = 8,
    ZQ_ENT_ATTDEF = 11, ZQ_ENT_ATTRIB = 12, ZQ_ENT_POLYLINE = 13,
    ZQ_ENT_VERTEX = 14, ZQ_ENT_PLAIN16 = 16, ZQ_ENT_3DFACE = 17,
    ZQ_ENT_DIMENSION = 18, ZQ_ENT_INSERT = 23, ZQ_ENT_PLAIN26 = 26
};

/* Extended-item codes: 81 a ZQ_RNUMBER; 82 and 101 plain blocks. */
enum { ZQ_ITEM_RNUMBER = 81, ZQ_ITEM_XDATA = 82, ZQ_ITEM_XDATA2 = 101 };

/* ------------------------------------------------------------ records */

typedef struct ZQ_RNUMBER {
    double value;
} ZQ_RNUMBER;

/* Header variables of a drawing: created and freed, never written. */
typedef struct ZQ_HEADER {
    double insbase[3];
    double extmin[3];
    double extmax[3];
    double limmin[2];
    double limmax[2];
    short lunits;
    short luprec;
} ZQ_HEADER;

typedef struct ZQ_LAYER_TBL {
    char *name;       /* 2 */
    short flags;      /* 70 */
    short colour;     /* 62 */
    char *linetype;   /* 6 */
} ZQ_LAYER_TBL;

typedef struct ZQ_LTYPE_TBL {
    char *name;          /* 2 */
    short flags;         /* 70 */
    char *description;   /* 3 */
    short alignment;     /* 72 */
    short count;         /* 73 element count */
    double total;        /* 40 total length */
    LL_LIST *elements;   /* ZQ_RNUMBER items (code 81), one 49 each */
} ZQ_LTYPE_TBL;

typedef struct ZQ_STYLE_TBL {
    char *name;          /* 2 */
    short flags;         /* 70 */
    double height;       /* 40 */
    double width;        /* 41 width factor */
    double oblique;      /* 50 */
    short generation;    /* 71 */
    double last_height;  /* 42 */
    char *font;          /* 3 */
    char *bigfont;       /* 4 */
} ZQ_STYLE_TBL;

typedef struct ZQ_VPORT_TBL {
    char *name;            /* 2 */
    short flags;           /* 70 */
    double lower_left[2];  /* 10/20 */
    double upper_right[2]; /* 11/21 */
    double centre[2];      /* 12/22 */
    double snap_base[2];   /* 13/23 */
    double snap[2];        /* 14/24 */
    double grid[2];        /* 15/25 */
    double direction[3];   /* 16/26/36 */
    double target[3];      /* 17/27/37 */
    double height;         /* 40 */
    double aspect;         /* 41 */
    double lens;           /* 42 */
    double front;          /* 43 */
    double back;           /* 44 */
    double snap_angle;     /* 50 */
    double twist;          /* 51 */
    short current;         /* 1 for the drawing's current entry; not written */
    short modes[8];        /* 71 to 78 */
} ZQ_VPORT_TBL;

typedef struct ZQ_UCS_TBL {
    char *name;          /* 2 */
    short flags;         /* 70 */
    double origin[3];    /* 10/20/30 */
    double x_axis[3];    /* 11/21/31 */
    double y_axis[3];    /* 12/22/32 */
} ZQ_UCS_TBL;

typedef struct ZQ_APPID {
    char *name;          /* 2 */
    short flags;         /* 70 */
} ZQ_APPID;

typedef struct ZQ_DIMSTYLE_TBL {
    char *name;          /* 2 */
    short flags;         /* 70 */
    char *blocks[5];     /* 3 to 7 */
    double reals[17];    /* 40 to 48, 140 to 147 */
    short shorts[17];    /* 71 to 78, 170 to 178 */
} ZQ_DIMSTYLE_TBL;

typedef struct ZQ_BLOCK_ENT {
    char *xref;          /* 1 */
    char *name;          /* 2 */
    char *description;   /* 3 */
    char *layer;         /* 8 */
    short flags;         /* 70 */
    double base[3];      /* 10/20/30 */
    LL_LIST *entities;   /* ZQ_ENTITY items by type code */
} ZQ_BLOCK_ENT;

/* The common part of every entity. */
typedef struct ZQ_ENTITY {
    short type;            /* entity type code */
    char *handle;          /* 5 */
    char *layer;           /* 8 */
    char *linetype;        /* 6 */
    double extents[2][3];  /* minimum, maximum; not written */
    double elevation;      /* 38 */
    double thickness;      /* 39 */
    short colour;          /* 62 */
    short paper_space;     /* 67 */
    double extrusion[3];   /* 210/220/230 */
    void *data;            /* the type record */
    LL_LIST *xdata;        /* extended items, codes 81, 82, 101 */
} ZQ_ENTITY;

/* Type records: the fields of each type's groups, in their order. */
typedef struct ZQ_POINT_ENT {
    double location[3];  /* 10/20/30 */
    double angle;        /* [50] */
} ZQ_POINT_ENT;

typedef struct ZQ_LINE_ENT {
    double start[3];     /* 10/20/30 */
    double end[3];       /* 11/21/31 */
} ZQ_LINE_ENT;

typedef struct ZQ_CIRCLE_ENT {
    double centre[3];    /* 10/20/30 */
    double radius;       /* 40 */
} ZQ_CIRCLE_ENT;

typedef struct ZQ_ARC_ENT {
    double centre[3];    /* 10/20/30 */
    double radius;       /* 40 */
    double start_angle;  /* 50 */
    double end_angle;    /* 51 */
} ZQ_ARC_ENT;

/* TRACE and SOLID. */
typedef struct ZQ_TRACE_ENT {
    double corners[4][3]; /* 10 to 13 */
} ZQ_TRACE_ENT;

typedef struct ZQ_TEXT_ENT {
    double insertion[3]; /* 10/20/30 */
    double height;       /* 40 */
    char *text;          /* 1 */
    double rotation;     /* [50] */
    double width;        /* [41] width factor */
    double oblique;      /* [51] */
    char *style;         /* 7 */
    short hjust;         /* [72] */
    double align[3];     /* 11/21/31 */
    short vjust;         /* [73] */
    short generation;    /* [71] */
} ZQ_TEXT_ENT;

typedef struct ZQ_SHAPE_ENT {
    double insertion[3]; /* 10/20/30 */
    double size;         /* 40 */
    char *name;          /* 2 */
    double rotation;     /* [50] */
    double width;        /* [41] */
    double oblique;      /* [51] */
} ZQ_SHAPE_ENT;

/* ATTDEF; an ATTRIB leaves prompt unset and never writes it. */
typedef struct ZQ_ATTDEF_ENT {
    double insertion[3]; /* 10/20/30 */
    double height;       /* 40 */
    char *value;         /* 1 default (ATTDEF) or value (ATTRIB) */
    char *prompt;        /* 3 */
    char *tag;           /* 2 */
    short flags;         /* 70 */
    short field_length;  /* 73 */
    double rotation;     /* 50 */
    double width;        /* 41 */
    double oblique;      /* 51 */
    char *style;         /* 7 */
    short generation;    /* 71 */
    short hjust;         /* 72 */
    short vjust;         /* 74 */
    double align[3];     /* 11/21/31 */
} ZQ_ATTDEF_ENT;
typedef ZQ_ATTDEF_ENT ZQ_ATTRIB_ENT;

typedef struct ZQ_POLYLINE_ENT {
    short vertices_follow; /* 66 */
    double origin[3];      /* [10/20/30] */
    short flags;           /* [70] */
    double start_width;    /* 40 */
    double end_width;      /* 41 */
    short mesh_m;          /* [71] */
    short mesh_n;          /* [72] */
    short smooth_m;        /* [73] */
    short smooth_n;        /* [74] */
    short surface;         /* [75] */
    LL_LIST *vertices;     /* VERTEX entities */
} ZQ_POLYLINE_ENT;

typedef struct ZQ_VERTEX_ENT {
    double location[3];  /* 10/20/30 */
    short flags;         /* [70] */
    double start_width;  /* 40 */
    double end_width;    /* 41 */
    double bulge;        /* [42] */
    double tangent;      /* [50] */
    short index[4];      /* [71] to [74] */
} ZQ_VERTEX_ENT;

typedef struct ZQ_3DFACE {
    double corners[4][3]; /* 10/20/30 to 13/23/33 */
    short flags;          /* 70 invisible edges */
} ZQ_3DFACE;

typedef struct ZQ_DIMENSION_ENT {
    short dimtype;       /* 70 */
    char *block;         /* 2 */
    char *style;         /* [3] */
    char *text;          /* [1] */
    double defpoint[3];  /* 10/20/30 */
    double midpoint[3];  /* 11/21/31 */
    double points[4][3]; /* 13 to 16 */
    double leader;       /* 40 */
    double angle;        /* 50 */
    double text_angle;   /* [51] */
    double oblique;      /* [52] */
    double horizontal;   /* [53] */
} ZQ_DIMENSION_ENT;

typedef struct ZQ_INSERT_ENT {
    short attribs_follow; /* 66 */
    char *block;          /* 2 */
    double insertion[3];  /* 10/20/30 */
    double scale[3];      /* 41/42/43 */
    double rotation;      /* [50] */
    double col_spacing;   /* [44] */
    double row_spacing;   /* [45] */
    short rows;           /* [71] */
    short cols;           /* [70] */
    LL_LIST *attribs;     /* ATTRIB entities */
} ZQ_INSERT_ENT;

/* Number of shape slots of a drawing state. */
#define ZQ_SHAPE_SLOTS 260

/* The working record of a drawing. */
typedef struct ZQ_DRAWING_STATE {
    struct ZQ_DATA_AREA *area;        /* back pointer */
    ZQ_LTYPE_TBL **ltype_slots;       /* registered line types; a slot may be NULL */
    uint16_t ltype_slot_count;
    ZQ_VPORT_TBL *current_vport;
    ZQ_LAYER_TBL *current_layer;
    LL_LIST *shapes[ZQ_SHAPE_SLOTS];  /* one element list per shape number */
    char *shape_names[ZQ_SHAPE_SLOTS];
} ZQ_DRAWING_STATE;

typedef struct ZQ_DATA_AREA {
    ZQ_HEADER *header;
    LL_LIST *appid;
    LL_LIST *dimstyle;
    LL_LIST *style;
    LL_LIST *ltype;
    LL_LIST *layer;
    LL_LIST *view;
    LL_LIST *ucs;
    LL_LIST *vport;
    LL_LIST *block;
    LL_LIST *entity;
    ZQ_DRAWING_STATE *state;
} ZQ_DATA_AREA;

/* ------------------------------------------------------------ drawing model */

/* A new drawing: header, the ten lists and the state; a LAYER entry "0" and
 * the VPORT entry "*ACTIVE" (the current layer and VPORT, its current flag
 * 1), and the 15 standard line types in slot table and LTYPE list
 * (CONTINUOUS first).  NULL when memory runs out (what was made is freed).
 * Free it with zq_free_data_area. */
KELM_API ZQ_DATA_AREA *zq_create_data_area(void);

/* Records with their defaults; NULL when memory runs out.  An entity comes
 * without type record (type 0).  Free with the matching zq_free_ routine
 * (zq_free_entity, zq_free_table_entry, ...). */
KELM_API ZQ_ENTITY *zq_create_entity(void);
KELM_API ZQ_3DFACE *zq_create_3dface(void);
KELM_API ZQ_LAYER_TBL *zq_create_layer_tbl(void);
KELM_API ZQ_LTYPE_TBL *zq_create_ltype_tbl(void);
KELM_API ZQ_STYLE_TBL *zq_create_style_tbl(void);
KELM_API ZQ_VPORT_TBL *zq_create_vport_tbl(void);
KELM_API ZQ_UCS_TBL *zq_create_ucs_tbl(void);
KELM_API ZQ_APPID *zq_create_appid(void);
KELM_API ZQ_DIMSTYLE_TBL *zq_create_dimstyle_tbl(void);
KELM_API ZQ_BLOCK_ENT *zq_create_block_ent(void);
KELM_API ZQ_HEADER *zq_create_header(void);
KELM_API ZQ_RNUMBER *zq_create_rnumber(void);

/* A zeroed type record of an entity type (for types without a create
 * routine of their own: POINT, LINE, ..., INSERT); the 3DFACE record is
 * zq_create_3dface's.  NULL for an unknown type or when memory runs out. */
KELM_API void *zq_create_type_record(short type);

/* A buffer of n + 1 bytes holding the empty string; NULL when memory runs
 * out. */
KELM_API char *zq_create_char_array(unsigned short n);

/* A zeroed shape element of the size of code (0 to 16); NULL for a code
 * without element (7, 10, 12), another code or out of memory. */
KELM_API void *zq_create_shape_type(short code);
/* Element size of a shape code, 0 when it has none. */
KELM_API size_t zq_shape_type_size(short code);

/* Replaces name and linetype of entry with copies (an empty or NULL text
 * leaves that field unset) and sets flags and colour.  Returns 0; 1 when
 * entry is NULL or memory runs out (entry then unchanged). */
KELM_API short zq_set_layer_tbl(const char *name, short flags, short colour,
                                const char *linetype, ZQ_LAYER_TBL *entry);

/* Replaces the text in *field with a copy of text (NULL or "" unsets it).
 * Returns 0; 1 when memory runs out (the field then unchanged). */
KELM_API short zq_set_string(char **field, const char *text);

/* Copies the four corners and the flags into face. */
KELM_API void zq_set_3dface(const double p1[3], const double p2[3], const double p3[3],
                            const double p4[3], short flags, ZQ_3DFACE *face);

KELM_API void zq_set_point(double x, double y, double z, double p[3]);
KELM_API void zq_set_point2d(double x, double y, double p[2]);
KELM_API void zq_set_point_pair(const double a[3], const double b[3], double pair[2][3]);
KELM_API void zq_set_extents(const double min[3], const double max[3], ZQ_ENTITY *entity);

/* The entity's type code (0 for NULL) and type record (NULL for NULL). */
KELM_API short zq_get_entity_type(const ZQ_ENTITY *entity);
KELM_API void *zq_get_entity_data(const ZQ_ENTITY *entity);

/* Line-type slots.  mode 0 appends ltype to the slot table and to the LTYPE
 * list and returns the new slot count; mode 1 unregisters the line type in
 * slot index (1-based) and puts ltype there (also appended to the LTYPE
 * list); mode 2 unregisters slot index and empties it; modes 1 and 2 return
 * index.  Returns -1 for a bad area, mode or index or when memory runs out
 * (nothing then changes). */
KELM_API short zq_register_ltype(ZQ_DATA_AREA *area, short mode, short index,
                                 ZQ_LTYPE_TBL *ltype);

/* Removes from the LTYPE list the entry whose name equals the name of the
 * line type in slot index (that line type itself when the list holds it, so
 * a namesake of another slot stays), frees that line type and empties the
 * slot.
 * Returns 0; 1 for a bad index or an empty slot. */
KELM_API short zq_unregister_ltype(ZQ_DATA_AREA *area, short index);

/* Creates a line type with name and description (each cut to 10
 * characters), n elements of the given lengths and the total length = the
 * sum of their magnitudes, and registers it with mode 0.  Returns the new
 * slot count; -1 when memory runs out (nothing then kept). */
KELM_API short zq_add_ltype(ZQ_DATA_AREA *area, const char *name, const char *description,
                            const double *lengths, short n);

/* Freeing: each accepts NULL.  zq_free_data_area frees everything of a
 * drawing, including every record appended to its lists. */
KELM_API void zq_free_data_area(ZQ_DATA_AREA *area);
KELM_API void zq_free_entity(ZQ_ENTITY *entity);
KELM_API void zq_free_type_record(short type, void *data);
KELM_API void zq_free_table_entry(int32_t code, void *entry);
KELM_API void zq_free_block_ent(ZQ_BLOCK_ENT *block);
KELM_API void zq_free_ltype_tbl(ZQ_LTYPE_TBL *ltype);
KELM_API void zq_free_table_list(LL_LIST *list);
KELM_API void zq_free_entity_list(LL_LIST *list);
KELM_API void zq_free_block_list(LL_LIST *list);
KELM_API void zq_free_xdata_list(LL_LIST *list);
KELM_API void zq_free_header(ZQ_HEADER *header);
KELM_API void zq_free_drawing_state(ZQ_DRAWING_STATE *state);
KELM_API void zq_free_shapes(ZQ_DRAWING_STATE *state);
KELM_API void zq_free_shape_list(LL_LIST *list);

/* Reads a shape file of 72-byte records into lists and names (ZQ_SHAPE_SLOTS
 * each).  A record of type 0 starts shape n (16-bit at byte 2, 0 <= n < 260;
 * another n is skipped with its elements): a new element list in slot n
 * (replacing an older one) with a 16-byte header element, and its name (the
 * text at byte 4, at most 61 characters) in names[n] unless mode is 1 and the
 * name holds a lower-case letter.  Types 1 to 15 append one element to the
 * current shape; records before any shape, of a type above 15 or a
 * truncated last record are skipped.  Returns 0; 1 when the file cannot be
 * opened; 2 when memory runs out (what was read stays). */
KELM_API short zq_read_shape_file(const char *path, LL_LIST **lists, char **names, short mode);

/* ------------------------------------------------------------ writers */

/* The real format: n decimals, as "%.nf" (n is kept within 0 to 40).  Until
 * the first call reals are written with 6 decimals. */
KELM_API void zq_set_real_format(short n);
/* Decimals of the current real format. */
KELM_API short zq_get_real_decimals(void);

/* Structure writers: stream only. */
KELM_API short zq_write_section_header(FILE *stream);
KELM_API short zq_write_section_tables(FILE *stream);
KELM_API short zq_write_section_blocks(FILE *stream);
KELM_API short zq_write_section_entities(FILE *stream);
/* 0 TABLE, then 2 and the table's name by code (9 gives "DWGMGR"); another
 * code writes the code line 2 without a name. */
KELM_API short zq_write_table_start(FILE *stream, short code);
KELM_API short zq_write_endtab(FILE *stream);
KELM_API short zq_write_endsec(FILE *stream);
KELM_API short zq_write_eof(FILE *stream);
KELM_API short zq_write_block_start(FILE *stream);
KELM_API short zq_write_endblk(FILE *stream);
/* One group: code right-aligned in three places, then text. */
KELM_API short zq_write_group(FILE *stream, short code, const char *text);

/* Table-entry writers.  STYLE, UCS, APPID, DIMSTYLE and BLOCK entries
 * without a name write nothing and return 0; a NULL entry returns 1. */
KELM_API short zq_write_layer_tbl(FILE *stream, const ZQ_LAYER_TBL *entry);
KELM_API short zq_write_ltype_tbl(FILE *stream, const ZQ_LTYPE_TBL *entry);
KELM_API short zq_write_style_tbl(FILE *stream, const ZQ_STYLE_TBL *entry);
KELM_API short zq_write_vport_tbl(FILE *stream, const ZQ_VPORT_TBL *entry);
KELM_API short zq_write_ucs_tbl(FILE *stream, const ZQ_UCS_TBL *entry);
KELM_API short zq_write_appid(FILE *stream, const ZQ_APPID *entry);
KELM_API short zq_write_dimstyle_tbl(FILE *stream, const ZQ_DIMSTYLE_TBL *entry);
KELM_API short zq_write_block_ent(FILE *stream, const ZQ_BLOCK_ENT *block);

/* The common groups of an entity: [8], [5], [6], [38], [39], [62 "%4d"],
 * [67 "%2d"], then 210/220/230 unless the extrusion is zero or the type is
 * 14, 17, 23 or 26. */
KELM_API short zq_write_entity_header(FILE *stream, const ZQ_ENTITY *entity);

/* Entity writers: 1 for a missing stream, entity or type record, or an
 * entity of another type. */
KELM_API short zq_write_point(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_line(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_circle(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_arc(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_trace(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_solid(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_text(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_shape(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_attdef(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_attrib(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_polyline(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_vertex(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_3dface(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_dimension(FILE *stream, const ZQ_ENTITY *entity);
KELM_API short zq_write_insert(FILE *stream, const ZQ_ENTITY *entity);
/* The writer of the entity's type; 1 for a type without writer. */
KELM_API short zq_write_entity(FILE *stream, const ZQ_ENTITY *entity);

/* Writers from arguments (layer as 8-bit text, points of 2 or 3 doubles). */
KELM_API short zq_write_point_2d(FILE *stream, const char *layer, const double p[2]);
KELM_API short zq_write_point_3d(FILE *stream, const char *layer, const double p[3]);
KELM_API short zq_write_line_2d(FILE *stream, const char *layer, const double a[2],
                                const double b[2]);
KELM_API short zq_write_line_3d(FILE *stream, const char *layer, const double a[3],
                                const double b[3]);
KELM_API short zq_write_circle_2d(FILE *stream, const char *layer, const double c[2], double r);
KELM_API short zq_write_circle_3d(FILE *stream, const char *layer, const double c[3], double r);
KELM_API short zq_write_arc_2d(FILE *stream, const char *layer, const double c[2], double r,
                               double start_angle, double end_angle);
KELM_API short zq_write_arc_3d(FILE *stream, const char *layer, const double c[3], double r,
                               double start_angle, double end_angle);
/* points holds n x 2 (or n x 3) doubles; n 0 writes nothing and returns 2. */
KELM_API short zq_write_polyline_2d(FILE *stream, const char *layer, const double *points,
                                    long n);
KELM_API short zq_write_polyline_3d(FILE *stream, const char *layer, const double *points,
                                    long n);

/* ------------------------------------------------------------ files */

/* Opens the 8-bit path with mode 0 "rt", 1 "wt", 2 "at", 3 "r+t", 4 "w+t",
 * 5 "a+t".  On failure (also for another mode) reports
 * zq_report_error("NOFILE", 1, "zq_dxf_open") and returns NULL. */
KELM_API FILE *zq_dxf_open(const char *path, short mode);
/* Closes a stream from zq_dxf_open; returns fclose's result (0 for NULL). */
KELM_API int zq_dxf_close(FILE *stream);

/* fopen with a 16384-byte stream buffer; NULL when it cannot open. */
KELM_API FILE *zq_fopen_buffered(const char *path, const char *mode);
KELM_API int zq_fclose(FILE *stream);
/* Flushes, then seeks as fseek. */
KELM_API int zq_fseek(FILE *stream, long offset, int whence);
/* Move one block of n bytes: n, or 0 when the transfer fails. */
KELM_API size_t zq_fread_record(FILE *stream, void *buffer, size_t n);
KELM_API size_t zq_fwrite_record(FILE *stream, const void *buffer, size_t n);
/* Flushes: -1 when the stream has its error flag set, else 0. */
KELM_API int zq_fflush(FILE *stream);

/* Opens the message file name "rt": under the directory that "ZQLINK"
 * names, as ZQLINK + "\MSG\" + name, or in the current directory when it
 * is not set.  NULL when it cannot.  zq_open_msg_file_mode opens it with
 * another C-runtime mode (the error log is appended to, "at"). */
KELM_API FILE *zq_open_msg_file(const char *name);
KELM_API FILE *zq_open_msg_file_mode(const char *name, const char *mode);

/* Looks key up in "ZQMSG.DAT" (its key = the text before the first blank or
 * tab of a line) and appends to the error log "ZQERR.DAT" the key and the
 * rest of that line, then "Location: <location> Error Nr: <number>", one
 * line each.  Silent when either file cannot be opened or no line matches. */
KELM_API void zq_report_error(const char *key, short number, const char *location);

#endif
