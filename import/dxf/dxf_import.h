/* dxf_import.h: the DXF/DWG import plug-in `drellin` (prefix dxf_): its
 * module state and the functions its source files share.
 *
 *   dxf_import.cpp      the kelm_in_* entry points: start, layers, the
 *                       delivery of elements one call at a time, end
 *   dxf_config.cpp      "DWGDXF.CFG", the layer list, the attribute record
 *   dxf_report.cpp      the import report and its audit scratch file
 *   dxf_replay.cpp      the replays of insertions and dimensions, and
 *                       private temporary files
 *   dxf_convert.cpp     the dispatch by kit type and the converters of
 *                       points, lines, circles, arcs, solids, texts,
 *                       attributes and splines
 *   dxf_polyline.cpp    POLYLINE (and LWPOLYLINE): polyface meshes,
 *                       two-vertex arcs and circles, bulge sampling, long
 *                       polylines in parts
 *   dxf_insert.cpp      INSERT and DIMENSION: blocks exploded into a replay,
 *                       symbol references and symbol paths
 *   dxf_block_notes.cpp what the report says about blocks, and the colour
 *                       and line style an insertion hands to BYBLOCK
 *   dxf_symbol.cpp      the symbol files of the named blocks, written at
 *                       the start, and their rename index
 *   symfile.h, symfile_read.cpp, symfile_write.cpp
 *                       the ".SYM" codec (sym_), a library of its own
 *                       (kelm_sym) shared with symdump and the tests
 *   DWGDXF.CFG, DWGDXF.MES
 *                       the configuration and the message catalogue, copied
 *                       next to the plug-in by the build
 *
 * The host protocol records are in inc/kelm_import.h, the reading kit in
 * kit/dwgkit.h.  All state is in the one DXF_STATE `dxf` of this plug-in,
 * in parts by stage (run, config, ahead, tables, place, queue, report): one
 * import at a time, cleared completely by every start, whatever the import
 * before it left (one that stopped half-way included).  Every length that
 * reaches the host has passed through dxf_scale_value (metres).
 *
 * Results: the kelm_in_* entry points return the host's codes (IMP_*,
 * KIMP_*); the converters return DXF_CONVERTED .. DXF_DIMENSION below;
 * every other function of drellin that succeeds or fails returns 1 for
 * success and 0 for failure (dxf_replay_read adds -1 for a record that
 * cannot be read, 0 there meaning all read).
 *
 * Converters plug into the dispatch table of dxf_convert.cpp: a kit type
 * without an entry is counted as unsupported (its number goes into the
 * report's list) and delivers nothing.  A converter gets the entity (its
 * header and data), the placement it maps by, the element and its
 * attribute record as arguments; it sets the placement's OCS for its own
 * extrusion.  The placement is dxf.place, handed down by those that own
 * it: the start clears it, the delivery loop and the symbol writer pass it
 * to the dispatch, and the insertion stack changes it while a block is
 * written out.  The polyline, insertion and dimension converters also
 * read the cursor on past their entity (vertices, block entities), so they
 * work on dxf.ahead itself, and the insertion converter explodes a block
 * through the insertion stack, which works on dxf.place. */
#ifndef DXF_IMPORT_H
#define DXF_IMPORT_H

#include <stdio.h>

#include "dwgkit.h"
#include "kelm_import.h"
#include "klist.h"
#include "krecords.h"
#include "symfile.h"
#include "v_elem.h"

/* The entry points of the plug-in (the host protocol of kelm_import.h). */
KELM_EXTERN_C KELM_EXPORT short kelm_in_start_import(K_START_PARAMS *start, K_FILE_INFO *info);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_layer(kchar *name, short *visible);
KELM_EXTERN_C KELM_EXPORT short kelm_in_set_layer_index(short index);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_palette_def(short *number, char *red, char *green, char *blue);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_view(K_CAMERA *camera, kchar *name);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_dim_header(void *destination);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_sym_header(void *destination);
KELM_EXTERN_C KELM_EXPORT struct K_PARAS *kelm_in_get_paras_fun(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_work_on(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_paras_message(char *text, int de, int type);
KELM_EXTERN_C KELM_EXPORT kchar *kelm_in_get_last_error(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_end_import(void);
KELM_EXTERN_C KELM_EXPORT char *kelm_in_get_version(void);

/* Message numbers of "DWGDXF.MES". */
enum {
    DXF_MSG_NONE = -1,          /* no message stored */
    DXF_MSG_KIT = 1,            /* the kit could not start, or the drawing could not be read */
    DXF_MSG_NO_CONFIG = 4,
    DXF_MSG_CONFIG_KEY = 5,     /* a section or key of the configuration is missing */
    DXF_MSG_UNIT_MM = 7,
    DXF_MSG_UNIT_INCH = 8,
    DXF_MSG_UNIT_UNKNOWN = 9,
    DXF_MSG_TITLE = 10,
    DXF_MSG_FILE = 11,
    DXF_MSG_NO_HEADER = 12,
    DXF_MSG_RELEASE = 13,
    DXF_MSG_LOOSE_DIMENSION = 14,
    DXF_MSG_CREATED = 17,
    DXF_MSG_UPDATED = 18,
    DXF_MSG_COUNT_FIRST = 20,   /* 20 .. 31: counter labels (42 splines) */
    DXF_MSG_LAYER_OFF = 33,
    DXF_MSG_POINT_LIMIT = 34,
    DXF_MSG_NO_SYMBOLS = 35,
    DXF_MSG_SYMBOL_MISSING = 36,
    DXF_MSG_UNKNOWN_LAYER = 37,
    DXF_MSG_UNKNOWN_LINETYPE = 38,
    DXF_MSG_UNSUPPORTED = 39,
    DXF_MSG_EMPTY = 40,
    DXF_MSG_AUDIT = 41,
    DXF_MSG_SPLINES = 42,
    DXF_MSG_CONFIG_LINE = 43,   /* a configuration line that does not parse */
    DXF_MSG_BLOCK_CYCLE = 44,   /* a block inserts itself: the inner insertion is left out */
    DXF_MSG_BLOCK_DEPTH = 45,   /* insertions nested too deep: the deeper ones are left out */
    DXF_MSG_BLOCK_NAME = 46,    /* a block name is no file name: its insertions are exploded */
    DXF_MSG_NOT_FINITE = 47,    /* entities left out for values that are no finite numbers */
    DXF_MSG_REPLAY = 48,        /* an insertion or dimension could not be written or read back */
    DXF_MSG_COPIES = 49,        /* copies of an array insertion left out beyond the bound */
    DXF_MSG_BLOCK_SIZE = 50,    /* a block too large for a symbol file: its insertions are exploded */
    DXF_MSG_MEMORY = 51         /* memory ran out while the drawing was read */
};

/* Counters, in the order of the report. */
enum {
    DXF_N_ENTITIES, DXF_N_POINTS, DXF_N_LINES, DXF_N_CIRCLES, DXF_N_ARCS,
    DXF_N_POLYLINES, DXF_N_SOLIDS, DXF_N_TRACES, DXF_N_FACES, DXF_N_TEXTS,
    DXF_N_SPLINES, DXF_N_DIMENSIONS, DXF_N_INSERTIONS, DXF_N_COUNTERS
};

/* Warnings of the report, in its order. */
enum {
    DXF_W_LOOSE_DIMENSION, DXF_W_LAYER_OFF, DXF_W_POINT_LIMIT, DXF_W_UNKNOWN_LAYER,
    DXF_W_UNKNOWN_LINETYPE, DXF_W_COUNT
};

#define DXF_STYLES 15
#define DXF_STYLE_NAME 80
#define DXF_LAYER_NAME_MAX 30   /* characters of a layer name handed to the host */
#define DXF_PATH_MAX 255        /* bytes of an 8-bit path with its NUL */
#define DXF_UNSUPPORTED_MAX 254 /* characters of the unsupported list */
#define DXF_CONFIG_NOTES 8      /* configuration lines reported as not parsed */
#define DXF_BLOCK_NOTES 16      /* block names the report names */
/* A record of the polyface vertex table: the vertex's K_POINT and a zero
 * short at its head, the rest zero; the table keeps the record size of
 * the mesh vertex records it was laid out for. */
#define DXF_MESH_VERTEX_RECORD 136
/* A record of the block-rename list: the requested symbol path, then the
 * path used instead ("" when the block got no file), each an 8-bit path
 * of DXF_PATH_MAX bytes with its NUL. */
#define DXF_RENAME_RECORD (2 * DXF_PATH_MAX)

/* A layer of the list handed to the host (522 bytes). */
typedef struct DXF_LAYER {
    kchar name[256];       /* at most DXF_LAYER_NAME_MAX characters, "_" option applied */
    int16_t colour;        /* |layer colour| */
    int16_t host_index;    /* from kelm_in_set_layer_index; 0 until then */
    int16_t kit_index;     /* 0-based position in the kit's layer table */
    int16_t line_style;    /* host line style of the layer's linetype, 0 when none */
    int16_t visible;       /* 1 on, 0 off */
} DXF_LAYER;
static_assert(sizeof(DXF_LAYER) == 522, "DXF_LAYER is 522 bytes");

typedef struct DXF_STYLE {
    kchar name[DXF_STYLE_NAME];
    char name8[DXF_STYLE_NAME]; /* the name in the ANSI code page, for comparing */
    int16_t number;
} DXF_STYLE;

typedef struct DXF_CONFIG {
    DXF_STYLE styles[DXF_STYLES];
    double text_width_ratio;
    int16_t flag_char_layer;
    double max_chord_error;
    double max_angle_error;
    int16_t creat_group;
    int16_t creat_symbol;
    int16_t overwrite_symbol;
    /* Lines that did not parse (their default was kept): line numbers and
     * keys, for the report. */
    int32_t note_count;
    int32_t note_line[DXF_CONFIG_NOTES];
    char note_key[DXF_CONFIG_NOTES][24];
} DXF_CONFIG;

/* What an entity's linetype is (dxf_linetype_kind). */
enum {
    DXF_LT_UNKNOWN = 0,    /* not looked up yet (the cache is empty) */
    DXF_LT_BYLAYER = 1,
    DXF_LT_BYBLOCK = 2,
    DXF_LT_TABLE = 3,      /* a linetype of the style table: its host style */
    DXF_LT_NOT_LISTED = 4  /* a linetype the style table lacks, or no linetype */
};

/* What the delivery does with the result of dxf_convert_entity. */
enum {
    DXF_CONVERTED = 0,     /* element and attributes filled */
    DXF_INVISIBLE = 1,     /* an invisible attribute: nothing delivered */
    DXF_EXPLODED = 3,      /* an insertion exploded as a group into the insertion file */
    DXF_SKIPPED = 10,      /* nothing delivered (ignored or unsupported type, radius 0 ...) */
    DXF_PROFILE = 11,      /* a polyface mesh: its edges are in the edge list */
    DXF_BECAME_ARC = 12,   /* a two-vertex polyline delivered as an arc */
    DXF_BECAME_CIRCLE = 13,
    DXF_SYMBOL = 14,       /* a symbol reference: K_SYM_HEADER is ready */
    DXF_DIMENSION = 15     /* a dimension: K_DIM_HEADER is ready, its block in the dimension file */
};

/* The records of one exploded insertion or dimension block, for replay
 * (dxf_replay.cpp): bytes of the pool up to a bound, an overflow file past
 * it. */
typedef struct DXF_REPLAY {
    unsigned char *bytes;    /* the records in memory */
    size_t size, cap;        /* bytes written, bytes allocated */
    size_t at;               /* the next byte to read */
    FILE *spill;             /* records past the bound, NULL when none */
    uint64_t spill_size;     /* bytes written to it */
    uint64_t spill_read;     /* bytes read back from it */
} DXF_REPLAY;

/* A read position of a replay. */
typedef struct DXF_REPLAY_POS {
    size_t at;
    uint64_t spill_read;
} DXF_REPLAY_POS;

/* The import's own run: the kit, the catalogue, the drawing and the paths
 * the start was given. */
typedef struct DXF_RUN {
    int16_t unit_inches;             /* 0 millimetres (x 0.001), 1 inches (x 0.0254) */
    int16_t drawing;                 /* kit drawing number, 0 none */
    DWGKIT_DRAWING *kit_table;       /* the kit's drawing table (dwgkit_init) */
    int16_t kit_ready;               /* dwgkit_init succeeded: dwgkit_close at the end */
    int16_t catalogue;               /* the catalogue is loaded */
    int16_t started;                 /* the start succeeded: elements may be asked for */
    char input_path[DXF_PATH_MAX];
    char report_path[DXF_PATH_MAX];
    kchar host_dir[255];
    kchar symbol_dir[255];
    char config_path[DXF_PATH_MAX];  /* "DWGDXF.CFG" in the host folder, 8-bit */
} DXF_RUN;

/* The entity read ahead: the kit's cursor and the buffers it reads into. */
typedef struct DXF_AHEAD {
    DWGKIT_CURSOR cursor;
    int16_t model_space;             /* 1 while model space is read */
    DWGKIT_ENTITY_HEADER *head;
    DWGKIT_ENTITY_DATA *data;
    DWGKIT_LAYER *layer_work;
    DWGKIT_HEADER *header;
    int16_t no_header;
    int16_t end_flag;
} DXF_AHEAD;

/* The layer list handed to the host, the attribute lookups of the
 * entities, and the symbol renames. */
typedef struct DXF_TABLES {
    KLST layers;                     /* DXF_LAYER */
    uint32_t layer_cursor;
    /* One-entry cache of the attribute filling: the last linetype handle
     * and what it resolved to (layers are looked up through a table of
     * every layer handle met, dxf_config.cpp). */
    uint64_t cached_linetype;
    int16_t cached_linetype_kind;    /* DXF_LT_* */
    int16_t cached_linetype_style;
    KLST renames;                    /* DXF_RENAME_RECORD symbol renames */
    /* The hash index of the rename list: positions of its records (0 free),
     * open addressing over a power-of-two table at most half full. */
    uint32_t *rename_slots;
    uint32_t rename_size, rename_used;
} DXF_TABLES;

/* Insertions nested this deep at most while a block is written out. */
#define DXF_MAX_DEPTH 32

/* Where the entity converted goes: the insertion composite and its
 * factors, the entity's OCS, and the block attributes of the insertion
 * being exploded. */
typedef struct DXF_PLACEMENT {
    K_MATRIX composite, translation, scale, rotation, base;
    K_VECTOR axis_x, axis_y, axis_z;
    K_MATRIX ocs;                    /* the OCS transform of the entity converted */
    int16_t has_ocs;
    /* Whether the composite is the identity, taken once per polyline
     * conversion: it stays as it is while one entity is converted. */
    int16_t composite_identity;
    int16_t block_colour;
    int16_t block_line_style;
    /* The blocks being written out, outermost first: an insertion of one
     * of them is a cycle. */
    uint64_t writing[DXF_MAX_DEPTH + 1];
    int writing_depth;
} DXF_PLACEMENT;

/* The points of the polyline being converted, kept from one polyline to
 * the next (emptied at each), so the list grows only past the longest one
 * so far.  finite stays 1 while every stored point is finite; stored is 0
 * once memory ran out. */
typedef struct DXF_POINTS {
    K_POINT *items;
    unsigned long count, capacity;
    int16_t finite, stored;
} DXF_POINTS;

/* The mark of a dimension whose block is replayed as plain elements (its
 * definition points all at the origin): any value but 0 would do. */
#define DXF_LOOSE_MARK 10

/* Emptied replays kept for reuse: an insertion, a dimension and the nested
 * ones of a symbol's block are open at the same time at most. */
#define DXF_SPARE_REPLAYS 4

/* What waits to be delivered: the edges of a polyface, the replays of an
 * insertion and a dimension, the rest of a long polyline, the texts the
 * host was handed, and the scratch lists the converters keep. */
typedef struct DXF_QUEUES {
    KLST edges;                      /* K_SEGM of the polyface being delivered */
    uint32_t edge_cursor;
    KLST vertices;                   /* DXF_MESH_VERTEX_RECORD scratch records of the polyface conversion */
    KLST texts;                      /* kchar * of every delivered text, freed at the end */
    DXF_REPLAY *insert_replay;
    DXF_REPLAY *dim_replay;
    DXF_REPLAY *spare[DXF_SPARE_REPLAYS];
    int spare_count;
    int16_t loose_dimension;         /* DXF_LOOSE_MARK while a dimension is replayed as plain elements */
    K_DIM_HEADER dim_header;
    K_SYM_HEADER sym_header;
    /* A polyline longer than one element: the position of its next part
     * (0 none), whether it is closed, and the attributes its parts share. */
    uint32_t part_next;
    int16_t part_closed;
    K_ELEMENT_ATTRIB part_attr;
    DXF_POINTS points;
} DXF_QUEUES;

/* A block the report names. */
typedef struct DXF_BLOCK_NOTE {
    short message;
    char name[64];
} DXF_BLOCK_NOTE;

/* What the report will say. */
typedef struct DXF_REPORT {
    int16_t error;                   /* message number, DXF_MSG_NONE none */
    int32_t counters[DXF_N_COUNTERS];
    char unsupported[DXF_UNSUPPORTED_MAX + 2];
    int16_t warnings[DXF_W_COUNT];
    int16_t audit_lines;             /* audit lines were written to the scratch file */
    FILE *audit_file;                /* the scratch file of the audit lines */
    kchar last_error[256];
    int32_t not_finite;              /* entities left out for non-finite values */
    DXF_BLOCK_NOTE block_notes[DXF_BLOCK_NOTES];
    int block_note_count;
    long block_notes_dropped;        /* notes past DXF_BLOCK_NOTES, counted */
    short block_dropped_message;     /* the message of the last one dropped */
} DXF_REPORT;

/* The whole state of one import, by stage; the start clears all of it
 * (the table of layer handles of dxf_config.cpp, a hash map, is cleared
 * by dxf_forget_layer_handles at the same time). */
typedef struct DXF_STATE {
    DXF_RUN run;
    DXF_CONFIG config;
    DXF_AHEAD ahead;
    DXF_TABLES tables;
    DXF_PLACEMENT place;
    DXF_QUEUES queue;
    DXF_REPORT report;
} DXF_STATE;

extern DXF_STATE dxf;

/* ------------------------------------------------------------ dxf_import.cpp */
/* v in metres: x 0.001 for a drawing in millimetres, x 0.0254 in inches.
 * Inline: every coordinate of every entity passes through it. */
inline double dxf_scale_value(double v)
{
    return dxf.run.unit_inches ? v * 0.0254 : v * 0.001;
}
/* Stores message number for kelm_in_get_last_error and the report. */
void dxf_set_error(short number);
/* The catalogue text of a message, u"" when there is none. */
const kchar *dxf_message(short number);
/* Reads the next entity of the list in use into the read-ahead buffers,
 * moving from model space on to paper space.  1 read, 0 none left. */
short dxf_read_ahead(void);

/* ------------------------------------------------------------ dxf_config.cpp */
/* Reads host_dir + "\DWGDXF.CFG" into dxf.config.  1 read; 0 failed with
 * message 4 (no file) or 5 (a section or key missing, or a value refused). */
short dxf_read_config(void);
/* Forgets the layer handles resolved so far (every start). */
void dxf_forget_layer_handles(void);
/* Builds the layer list from the kit's layer table, "PLVIEW" last.  1, or
 * 0 when memory ran out (the list then holds the layers put so far). */
short dxf_build_layer_list(short drawing);
/* Fills attr for the entity in the read-ahead buffers; BYBLOCK takes the
 * block colour and line style of place. */
void dxf_set_attributes(const DXF_PLACEMENT &place, K_ELEMENT_ATTRIB *attr, unsigned char kind);
/* The audit callback: the line goes into the scratch file. */
int dxf_audit_message(const char *line);
/* The block colour and block line style of place become those of the
 * layer of that handle, when it is in the layer list. */
void dxf_block_attributes(DXF_PLACEMENT *place, uint64_t layer_handle);
/* What the linetype of that handle is: DXF_LT_BYLAYER, DXF_LT_BYBLOCK,
 * DXF_LT_TABLE (its host style in *style) or DXF_LT_NOT_LISTED. */
int16_t dxf_linetype_kind(uint64_t handle, int16_t *style);
/* A layer name as the host sees it: cut to DXF_LAYER_NAME_MAX characters,
 * widened, with the "_" option applied. */
void dxf_layer_host_name(const char *name8, kchar out[256]);

/* ------------------------------------------------------------ dxf_report.cpp */
/* Writes the import report to dxf.run.report_path and discards the scratch
 * file. */
void dxf_write_report(void);

/* ------------------------------------------------------------ dxf_replay.cpp */
/* A new private temporary file, opened "w+b" and deleted when closed; NULL
 * when none can be made. */
FILE *dxf_temp_file(void);
/* An empty replay for writing (a kept one, or a new one); NULL when memory
 * runs out. */
DXF_REPLAY *dxf_replay_open(void);
/* Gives back a replay that is no longer needed: it is emptied and kept for
 * the next dxf_replay_open, or freed. */
void dxf_replay_done(DXF_REPLAY *replay);
/* Ends the records written so far and goes back to the first, for reading.
 * 1, or 0 when the overflow file cannot be read back. */
short dxf_replay_seal(DXF_REPLAY *replay);
/* The read position, and back to one taken before (1, or 0 when it cannot
 * be gone back to). */
DXF_REPLAY_POS dxf_replay_tell(const DXF_REPLAY *replay);
short dxf_replay_seek(DXF_REPLAY *replay, DXF_REPLAY_POS pos);
/* Frees the kept replays (the end of an import). */
void dxf_replay_close_spares(void);
/* Tests: the bytes a replay keeps in memory before its overflow file takes
 * the records (0: the default of 64 MiB). */
void dxf_replay_set_bound(size_t bytes);
/* One replay record: type, points of a polyline (a closed one repeats its
 * first point) or the primitive union, then the attributes.  1 written, 0
 * failed (no memory, or the overflow file could not be written). */
short dxf_replay_write(DXF_REPLAY *replay, const K_ELEMENT *element, const K_ELEMENT_ATTRIB *attr);
/* Reads the next record into element (a polyline rebuilt open) and attr.
 * 1 read; 0 when all records are read; -1 when no whole record could be
 * read (a damaged record, a failed read, no memory, or no replay). */
short dxf_replay_read(DXF_REPLAY *replay, K_ELEMENT *element, K_ELEMENT_ATTRIB *attr);

/* ------------------------------------------------------------ dxf_convert.cpp */
/* Converts the entity in the read-ahead buffers (whole = 1 at the top
 * level, 0 inside a block).  Returns DXF_CONVERTED, DXF_INVISIBLE,
 * DXF_EXPLODED, DXF_PROFILE, DXF_BECAME_ARC, DXF_BECAME_CIRCLE, DXF_SYMBOL,
 * DXF_DIMENSION or DXF_SKIPPED; *counter gets the counter the entity counts
 * in (-1 none).  An error stored by a converter is the caller's to see. */
short dxf_convert_entity(short type, DXF_PLACEMENT *place, K_ELEMENT_ATTRIB *attr, K_ELEMENT *element,
                         short whole, int *counter);
/* Sets place->ocs to the OCS-to-world transform of the extrusion (snapped to
 * the tolerance) and returns 1; 0 (identity) for (0,0,1), a zero or a
 * non-finite extrusion. */
short dxf_ocs_matrix(DXF_PLACEMENT *place, double ex, double ey, double ez);
/* Replaces the %% control codes of an 8-bit text in place. */
void dxf_text_codes(char *text);
/* Appends "%d " with the type to the unsupported list while it stays below
 * DXF_UNSUPPORTED_MAX characters. */
void dxf_note_unsupported(short type);
/* Keeps a text allocated for a delivered element until the end of the
 * import; 0 when it cannot be kept (it is then freed). */
short dxf_keep_text(kchar *text);
/* The converters of arcs and texts (the others are private to the
 * dispatch): the entity (its header and data) into element. */
short dxf_convert_arc(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                      K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole, int *counter);
short dxf_convert_text(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                       K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole, int *counter);
/* 1 when every coordinate, length and angle of the element is a finite
 * number (points of a polyline, control points, knots and weights of a
 * spline included). */
short dxf_element_finite(const K_ELEMENT *element);
/* mat_transform_point of p by m, the identity passed by quickly (with the
 * same result to the bit); _by when the caller knows whether m is the
 * identity (dxf_is_identity: exactly, with positive zeros). */
void dxf_map_point(const K_POINT *p, const K_MATRIX *m, K_POINT *out);
void dxf_map_point_by(const K_POINT *p, const K_MATRIX *m, short identity, K_POINT *out);
short dxf_is_identity(const K_MATRIX *m);
/* A line shorter than the linear tolerance becomes a point at its start
 * (element and its attributes); a longer one stays as it is.  For the
 * entities of a block, written into a replay or a symbol file. */
void dxf_short_segment_to_point(K_ELEMENT *element, K_ELEMENT_ATTRIB *attr);
/* An entity left out for a value that is no finite number: counted for the
 * report; *counter (when given) becomes -1.  Returns DXF_SKIPPED. */
short dxf_left_out(int *counter);

/* ------------------------------------------------------------ dxf_polyline.cpp */
/* Converts the POLYLINE in the buffers with its VERTEX entities (read from
 * the cursor up to the SEQEND, which is then in the buffers).  Returns
 * DXF_CONVERTED (a polyline), DXF_BECAME_ARC, DXF_BECAME_CIRCLE,
 * DXF_PROFILE (a polyface mesh at the top level: its edges are in the edge
 * list) or DXF_SKIPPED (fewer than two points, or a polyface mesh inside a
 * block); *counter is set for the arc, the circle and the skipped cases. */
short dxf_convert_polyline(DXF_PLACEMENT *place, K_ELEMENT *element, short whole, int *counter);
/* After dxf_convert_polyline made a polyline of more points than one
 * element holds (its first part): the next part into element, an open
 * polyline starting at the point where the one before stopped.  1 filled;
 * 0 no part left (or no memory for it). */
short dxf_polyline_next_part(K_ELEMENT *element);
/* Frees the point list of the polyline conversion (the end of an import). */
void dxf_polyline_release(void);
/* The arc from p to q (raw drawing coordinates) of a bulge, mapped like a
 * polyline vertex (through the OCS when ocs is 1); zeroed for a chord of
 * zero length. */
void dxf_bulge_arc(DXF_PLACEMENT *place, K_ARC *out, const double p[3], const double q[3], double bulge, short ocs);

/* ------------------------------------------------------------ dxf_insert.cpp */
/* Converts the INSERT in the buffers at the top level: a symbol reference
 * (DXF_SYMBOL) when symbols are made and the block has a symbol file (an
 * array insertion never), else the block exploded into the insertion file
 * (DXF_EXPLODED).  Message 36 is stored when a symbol file is missing. */
short dxf_convert_insert(DXF_PLACEMENT *place, K_ELEMENT_ATTRIB *attr, K_ELEMENT *element);
/* Converts the DIMENSION in the buffers at the top level: K_DIM_HEADER
 * filled and its block written into the dimension file (DXF_DIMENSION), or
 * with all definition points at the origin the block's entities as plain
 * elements (DXF_SKIPPED, the loose-dimension mark set). */
short dxf_convert_dimension(const DXF_PLACEMENT &place);
/* Writes the block of the INSERT in the buffers into file, transformed
 * into place (nested insertions flattened into the same file).  1 written,
 * 0 a write failed.  The insertion stack owns dxf.place: it changes the
 * composite, the block colour and line style while a block is written and
 * hands dxf.place to the converters of the block's entities. */
short dxf_explode_insert(DXF_REPLAY *replay);
/* Fills K_SYM_HEADER and the symbol path for the INSERT in the buffers,
 * its insertion point mapped by place (whose OCS it sets).  1 made; 0 the
 * block is to be exploded instead (anonymous, external, or a name that
 * cannot be a file name). */
short dxf_symbol_reference(DXF_PLACEMENT *place);
/* The symbol file of a block: symbol_dir + "\" + name + ".SYM", or the
 * name it was written under instead.  1 made; 0 no symbol for this block. */
short dxf_symbol_path(const DWGKIT_BLOCK_RECORD *block, char path8[DXF_PATH_MAX]);
/* 1 when a block name can become a file name of the symbol directory. */
short dxf_symbol_name_ok(const char *name);

/* ------------------------------------------------------------ dxf_block_notes.cpp */
/* Names a block in the report under message (DXF_MSG_BLOCK_*), once. */
void dxf_note_block(short message, const char *name);
void dxf_block_notes_clear(void);
/* Writes the block notes into the report (text8: a catalogue text in the
 * ANSI code page) and forgets them. */
void dxf_write_block_notes(FILE *report, const char *(*text8)(short));
/* After dxf_block_attributes gave the layer's: the block colour and line
 * style become the insertion's own colour and linetype, unless BYLAYER;
 * BYBLOCK takes the enclosing insertion's (outer_*) when nested. */
void dxf_insert_attributes(DXF_PLACEMENT *place, int16_t colour, int16_t linetype_kind, int16_t linetype_style,
                           int16_t outer_colour, int16_t outer_style, short nested);
/* ------------------------------------------------------------ dxf_symbol.cpp */
/* Writes every named block into a symbol file of its own.  1 all written,
 * 0 a file could not be written (it is removed). */
short dxf_create_symbols(void);
/* The path a block's symbol file was written under instead of the
 * requested path8: NULL when it was not renamed, "" when the block got no
 * file (its insertions are exploded). */
const char *dxf_symbol_renamed(const char *path8);
/* Forgets the rename index (every start and end). */
void dxf_symbol_renames_clear(void);
/* The symbol element and attributes of a converted element: 1, or 0 for an
 * element type a symbol file does not carry here (or no memory). */
short dxf_element_to_symbol(const K_ELEMENT *element, const K_ELEMENT_ATTRIB *attr, SYM_ELEMENT *out,
                            SYM_ATTRIB *out_attr);

#endif
