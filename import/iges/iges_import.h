/* iges_import.h: the output records of the IGES importer and what fills
 * them (family iges_, import/iges/iges_import.cpp and iges_convert.cpp).
 *
 * The converter turns one directory entry into a pending list of output
 * records (IGES_OUT_RECORD); kelm_in_get_element hands them to the host one
 * per call, gathering dimensions whole first.  Internal to the plug-in: the
 * host sees the element, its attribute record and, for parametric records,
 * the K_PARAS of kelm_paras.h.
 *
 * The files of the plug-in, in the order a file passes through them:
 *   iges_read.cpp, iges_params.cpp, iges_log.cpp   the reader (the
 *       pemrok_reader library): sections, DE and P records, parameter
 *       lists, the import log and the entity table of names and support;
 *   iges_prescan.cpp   levels, colours, views, cameras and drawings, known
 *       before the first element; the attribute filler;
 *   iges_convert.cpp   the converter frame, one case per type and the type
 *       table (iges_convert.h);
 *   iges_emit.cpp      placement through the context stack into metres,
 *       drawing-view placements and the output records of each row;
 *   iges_conic.cpp, iges_ruled_rails.cpp   conic splines; ruled-surface
 *       rails that are parametric splines;
 *   iges_paras_data.h  the payload layouts of the parametric records;
 *   iges_paras_fill.cpp   what the delivery fills in just before the host
 *       reads a record;
 *   iges_import.cpp    the entry points and the delivery, step by step. */
#ifndef IGES_IMPORT_H
#define IGES_IMPORT_H

#include <stdint.h>

#include "iges_read.h"
#include "kelm_import.h"
#include "kelm_paras.h"
#include "v_elem.h"

/* The entry points of the plug-in (the host protocol of kelm_import.h). */
KELM_EXTERN_C KELM_EXPORT short kelm_in_start_import(K_START_PARAMS *start, K_FILE_INFO *info);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_layer(kchar *name, short *visible);
KELM_EXTERN_C KELM_EXPORT short kelm_in_set_layer_index(short index);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_palette_def(short *number, char *red, char *green,
                                                        char *blue);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_view(K_CAMERA *camera, kchar *name);
KELM_EXTERN_C KELM_EXPORT short kelm_in_get_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_dim_header(void *destination);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_sym_header(void *destination);
KELM_EXTERN_C KELM_EXPORT K_PARAS *kelm_in_get_paras_fun(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_get_work_on(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_paras_message(char *text, int de, int type);
KELM_EXTERN_C KELM_EXPORT kchar *kelm_in_get_last_error(void);
KELM_EXTERN_C KELM_EXPORT char *kelm_in_get_version(void);
KELM_EXTERN_C KELM_EXPORT void kelm_in_end_import(void);

/* The results of the importer's own functions: the converter, its cases
 * and the emission.  Zero is success, every other value says why the
 * entity failed; a function that answers a question returns bool instead.
 * The entry points answer the host with the host's codes (kelm_import.h),
 * and the reader's functions keep theirs (iges_read.h). */
enum {
    IGES_DONE = 0,            /* done, also when the entity gives nothing */
    IGES_DAMAGED = 1,         /* the entity's data cannot be converted (a value
                               * missing or out of range, a reference cycle):
                               * it is left out whole and the import goes on */
    IGES_NO_MEMORY = 2        /* memory ran out (message 44 or 45 logged): the
                               * import ends */
};

/* Dimension kinds of a dimension's start record, as the host's dimension
 * header numbers them. */
enum {
    IGES_DIM_LINEAR = 1,
    IGES_DIM_RADIUS = 2,
    IGES_DIM_DIAMETER = 3,
    IGES_DIM_ANGULAR = 4
};

/* Record kinds of the pending list. */
enum {
    IGES_REC_ELEMENT = 0,
    IGES_REC_PROFILE = 1,      /* composite-curve start */
    IGES_REC_DIMENSION = 2,    /* dimension start */
    IGES_REC_END = 3,          /* aggregate end */
    IGES_REC_WITNESS_MARK = 4,
    IGES_REC_WITNESS_LINE = 5,
    IGES_REC_WORK_RESET = 6,
    IGES_REC_WORK_OPEN = 7,
    IGES_REC_WORK_CLOSE = 8,
    IGES_REC_PARAS_INDEX = 9,
    IGES_REC_GROUP = 10,       /* associativity start */
    IGES_REC_FAMILY = 11,      /* section-line start */
    IGES_REC_CHAIN = 12        /* the next element starts a chain */
};

/* Messages of the delivery. */
enum {
    IGES_MSG_NO_LOG = 3,       /* the import log cannot be created */
    IGES_MSG_NO_MEMORY = 44,   /* no memory for an output record */
    IGES_MSG_PARAS = 80        /* a parametric record was handed over */
};

/* The attribute block of an output record.  word: byte 0 attribute kind,
 * byte 1 line-font class, byte 2 low nibble chain / first witness, high
 * nibble second angular witness, byte 3 low nibble 1. */
typedef struct IGES_ATTRIB_BLOCK {
    int32_t unused0;
    uint8_t word[4];
    int32_t zero8;
    uint8_t colour;            /* host colour index or palette number */
    uint8_t layers[32];        /* host layer set: bit n in byte n / 8 */
    uint8_t ff;                /* 255 */
    int32_t zeros[4];
    int32_t unused64;
} IGES_ATTRIB_BLOCK;

/* The placements of one element (a traced pair with a traced list). */
typedef K_PLACEMENTS IGES_PLACEMENTS;

typedef struct IGES_OUT_RECORD {
    K_ELEMENT element;         /* a text's wide text is the plug-in's (traced) */
    IGES_ATTRIB_BLOCK attr;
    int16_t kind;
    int16_t dim_kind;          /* kind 2: IGES_DIM_* */
    int32_t member_count;      /* kinds 1, 10, 11 */
    struct IGES_OUT_RECORD *next;
    K_PARAS *paras;            /* owned until handed over */
    int32_t de;
    int32_t paras_index;       /* kind 9 */
    IGES_PLACEMENTS *placements;  /* traced pair, or NULL */
    int16_t conic;             /* a spline element that stands for a conic arc */
} IGES_OUT_RECORD;

/* The level list of an entity: count levels; -1 means none. */
typedef struct IGES_LEVEL_LIST {
    int32_t count;
    int32_t *levels;
} IGES_LEVEL_LIST;

/* What iges_set_attributes reads of the entity being converted. */
typedef struct IGES_ATTR_SOURCE {
    const IGES_DE *de;         /* the innermost entity; NULL for none */
    int16_t palette_number;    /* iges_palette_number of its colour */
    int32_t drawing_layer;     /* >= 0: a drawing's own annotation, only that layer */
} IGES_ATTR_SOURCE;

/* Appends a new record (kind 0, member count 1, element type 0, nothing
 * else) to the pending list; NULL when memory runs out. */
IGES_OUT_RECORD *iges_new_record(void);

/* Fills the attribute block of a record from its entity: line-font class,
 * colour, and the layer set of levels (NULL: host layer 7 only). */
void iges_set_attributes(IGES_ATTRIB_BLOCK *attr, const IGES_LEVEL_LIST *levels,
                         const IGES_ATTR_SOURCE *src);

/* Frees a K_PARAS and the payload of its class. */
void iges_free_paras(K_PARAS *p);

/* The converter of one top-level DE: appends its output records to the
 * pending list.  IGES_DONE, also when the entity gives nothing or is left
 * out as damaged (logged with its DE); IGES_NO_MEMORY when memory ran out
 * (logged): the delivery then ends the import. */
short iges_convert_entity(int32_t de, const IGES_DE *d);

/* Resets the converter's state at a start. */
void iges_convert_reset(void);

/* Entities the converter passed over because it has no case for their type
 * (each type logged once as unsupported). */
int32_t iges_not_converted(void);

/* The converter the delivery calls; tests replace it to inject records. */
typedef short (*IGES_CONVERT_FN)(int32_t de, const IGES_DE *d);
extern IGES_CONVERT_FN iges_converter;

#endif
