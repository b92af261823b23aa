/* kelm_import.h: the host import protocol, shared by both import plug-ins
 * (`drellin` in import/dxf/, `pemrok` in import/iges/), the milling export
 * (`sablet`, which reads the start record and the unit factor) and the host
 * program `kelmhost`: the records the host owns and passes by pointer, the
 * element codes of kelm_in_get_element and the types of the kelm_in_* entry
 * points.  The entry points themselves are defined by each plug-in.
 *
 * Layout: texts are NUL-terminated 16-bit strings (kchar), doubles IEEE 754,
 * little-endian.  The 32-bit Windows build has the host's byte offsets
 * exactly (checked below with static_assert).  Records without pointers
 * (K_ELEMENT_ATTRIB, K_DIM_HEADER, K_SYM_HEADER, K_VIEW_PLACEMENT) have the
 * same bytes on every build and are checked everywhere.  Records with
 * pointers use natural alignment on 64-bit:
 *  - K_START_PARAMS: `file_path` takes the 8 bytes 2040..2047, so the
 *    tolerance block stays at 2048; `layer_names` moves from 2148 to 2152.
 *  - K_FILE_INFO: everything up to `element_placements` (2072) stays;
 *    `current_placement` moves from 2076 to 2080.
 * Code uses offsetof and the field names, never a literal offset. */
#ifndef KELM_IMPORT_H
#define KELM_IMPORT_H

#include <stddef.h>
#include <stdint.h>

#include "kelm_base.h"
#include "krecords.h"
#include "matst.h"
#include "v_elem.h"

/* ------------------------------------------------------------ element codes */
/* Results of kelm_in_get_element. */
enum {
    IMP_ELEMENT = 1,      /* one element in the two records */
    IMP_PROFILE = 2,      /* an aggregate forming one curve or mesh begins */
    IMP_DIMENSION = 3,    /* a dimension begins; K_DIM_HEADER is ready */
    IMP_FAMILY = 4,       /* a family (section lines) begins */
    IMP_GROUP = 5,        /* a group begins */
    IMP_MEMBER = 6,       /* a member of the open aggregate */
    IMP_END_GROUP = 7,    /* the open aggregate ends */
    IMP_END_OF_FILE = 8,  /* no more elements */
    IMP_ERROR = 9,        /* the import failed: kelm_in_get_last_error */
    IMP_NOTHING = 10,     /* nothing delivered by this call: call again */
    IMP_PARAS = 11,       /* an element carrying a K_PARAS */
    IMP_SYMBOL = 12       /* a symbol reference: K_SYM_HEADER is ready */
};

/* Results of the other entry points. */
enum {
    KIMP_READY = 0,         /* start: ready; IGES layers, colours, views: one more */
    KIMP_LAYER = 1,         /* DXF/DWG: one more layer; layer index stored */
    KIMP_NONE_LEFT = 8,     /* no layer, colour or view left */
    KIMP_FAILED = 9,        /* start failed: kelm_in_get_last_error */
    KIMP_NO_SYMBOLS = 35    /* DXF/DWG start: the symbol files could not be written */
};

/* Attribute kinds of K_ELEMENT_ATTRIB.kind. */
enum {
    KATTR_POINT = 1,
    KATTR_LINE = 2,       /* a segment (K_ELEMENT type 2) */
    KATTR_CIRCLE = 4,
    KATTR_ARC = 5,
    KATTR_FAMILY = 9,
    KATTR_PROFILE = 10,
    KATTR_GROUP = 11,
    KATTR_TEXT = 14,
    KATTR_DIMENSION = 15,
    KATTR_SPLINE = 19,
    KATTR_POLYLINE = 20   /* also DXF/DWG solids, traces, 3D faces, polyface meshes */
};

/* Importer identities written to K_FILE_INFO.importer_id. */
enum { KIMP_ID_DXF = 1, KIMP_ID_IGES = 2 };

/* The host's layer-name table: 256 names of 22 units each. */
#define KIMP_LAYER_COUNT 256
#define KIMP_LAYER_NAME_UNITS 22
typedef kchar K_LAYER_NAME[KIMP_LAYER_NAME_UNITS];

/* ------------------------------------------------------------ records */
/* Host to plug-in; read by kelm_in_start_import and kelm_ex_start_export. */
typedef struct K_START_PARAMS {
    kchar host_dir[255];      /* DXF/DWG: "DWGDXF.CFG" and "adinit.dat"; IGES: "explayer.cfg" */
    kchar message_dir[255];   /* the message catalogues */
    kchar spare_dir[255];     /* read by no plug-in */
    kchar symbol_dir[255];    /* DXF/DWG: directory of the ".SYM" symbol files */
    union {
        kchar *file_path;     /* importers: the file to read; export: the output */
        unsigned char file_path_slot[8]; /* pointer + 4 unread bytes on 32-bit */
    };
    K_TOLERANCE tolerance;    /* IGES and export copy it whole; DXF/DWG linear and angular */
    unsigned char reserved_2144[4];
    const K_LAYER_NAME *layer_names; /* IGES: 256 host layer names, read only */
} K_START_PARAMS;

struct K_VIEW_PLACEMENT;

/* The placements of the element just delivered (IGES, drawing views). */
typedef struct K_PLACEMENTS {
    int32_t count;
    struct K_VIEW_PLACEMENT *list;  /* count records of 1000 bytes */
} K_PLACEMENTS;

/* Second argument of kelm_in_start_import and kelm_ex_start_export. */
typedef struct K_FILE_INFO {
    kchar unit_name[256];     /* out */
    double unit_factor;       /* out: DXF/DWG 1000.0 or 1.0; IGES metres per unit */
    int32_t entity_count;     /* out */
    kchar text_a[255];        /* out: emptied */
    kchar text_b[255];        /* out: emptied */
    kchar report_path[256];   /* in: the import report or log */
    double import_tolerance;  /* out (IGES): metres */
    int16_t importer_id;      /* out: 1 DXF/DWG, 2 IGES */
    int16_t curve_on_surface; /* in (IGES): 0 as the file prefers, 1 parameter, 2 model space */
    int16_t reserved_2068;
    int16_t import_drawings;  /* in (IGES): 1 = drawings as view placements */
    K_PLACEMENTS *element_placements;            /* out (IGES) */
    struct K_VIEW_PLACEMENT *current_placement;  /* out (IGES) */
} K_FILE_INFO;

/* Written by kelm_in_get_element beside each K_ELEMENT (44 bytes). */
typedef struct K_ELEMENT_ATTRIB {
    unsigned char kind;        /* KATTR_* */
    unsigned char line_style;
    unsigned char marks;
    unsigned char marks2;      /* low nibble 1 always */
    unsigned char colour;      /* host colour index */
    unsigned char layers[32];  /* bit n = byte n / 8, value 1 << (n % 8) */
    unsigned char reserved_37[3];
    int32_t source_number;
} K_ELEMENT_ATTRIB;

/* Copied to the host by kelm_in_get_dim_header (1848 bytes). */
typedef struct K_DIM_HEADER {
    int16_t kind;              /* 1 linear, 2 radius, 3 diameter, 4 angular */
    unsigned char reserved_2[6];
    K_POINT text_position;
    K_POINT text_position2;
    kchar style_name[16];
    K_VECTOR axis_1;
    K_VECTOR axis_2;
    K_VECTOR axis_3;
    double measured_value;
    double limit_1;
    double limit_2;
    int16_t flag_184;
    unsigned char reserved_186[508];
    int16_t flag_694;
    unsigned char reserved_696[508];
    int16_t flag_1204;
    unsigned char reserved_1206[514];
    double scale;
    K_POINT point_1;
    K_POINT point_2;           /* a point or a vector, by kind */
    union {
        K_VECTOR vector;       /* linear: unit measuring direction; angular: third point */
        int16_t shorts[2];     /* radius: two shorts at 1776 and 1778 */
    } point_3;
    K_POINT point_4;
    unsigned char reserved_1824[24];
} K_DIM_HEADER;

/* Copied to the host by kelm_in_get_sym_header (792 bytes; DXF/DWG). */
typedef struct K_SYM_HEADER {
    K_MATRIX scale;            /* identity when all factors are 1 */
    K_MATRIX rotation;         /* about Z by the insertion angle */
    K_POINT insertion;         /* metres */
    kchar path[256];           /* symbol_dir + "\" + block name + ".SYM" */
} K_SYM_HEADER;

/* One drawing placement of an element (IGES; 1000 bytes, read by the host
 * through K_FILE_INFO). */
typedef struct K_VIEW_PLACEMENT {
    int16_t view_index;
    unsigned char reserved_2[6];
    K_POINT origin;            /* x, y in metres; z the view's rotation in the drawing */
    double view_scale;
    int32_t layer_index;       /* host layer index of the drawing */
    unsigned char reserved_44[4];
    K_MATRIXSTACK stack;       /* one matrix: the view's transformation or the identity */
    int16_t plane_present[6];  /* left, top, right, bottom, back, front */
    unsigned char reserved_708[4];
    K_PLANE planes[6];
} K_VIEW_PLACEMENT;

/* Pointer-free records: the same bytes on every build. */
static_assert(sizeof(K_ELEMENT_ATTRIB) == 44, "K_ELEMENT_ATTRIB size");
static_assert(offsetof(K_ELEMENT_ATTRIB, colour) == 4, "K_ELEMENT_ATTRIB.colour");
static_assert(offsetof(K_ELEMENT_ATTRIB, layers) == 5, "K_ELEMENT_ATTRIB.layers");
static_assert(offsetof(K_ELEMENT_ATTRIB, source_number) == 40, "K_ELEMENT_ATTRIB.source_number");
static_assert(sizeof(K_DIM_HEADER) == 1848, "K_DIM_HEADER size");
static_assert(offsetof(K_DIM_HEADER, text_position) == 8, "K_DIM_HEADER.text_position");
static_assert(offsetof(K_DIM_HEADER, text_position2) == 32, "K_DIM_HEADER.text_position2");
static_assert(offsetof(K_DIM_HEADER, style_name) == 56, "K_DIM_HEADER.style_name");
static_assert(offsetof(K_DIM_HEADER, axis_1) == 88, "K_DIM_HEADER.axis_1");
static_assert(offsetof(K_DIM_HEADER, axis_2) == 112, "K_DIM_HEADER.axis_2");
static_assert(offsetof(K_DIM_HEADER, axis_3) == 136, "K_DIM_HEADER.axis_3");
static_assert(offsetof(K_DIM_HEADER, measured_value) == 160, "K_DIM_HEADER.measured_value");
static_assert(offsetof(K_DIM_HEADER, limit_1) == 168, "K_DIM_HEADER.limit_1");
static_assert(offsetof(K_DIM_HEADER, limit_2) == 176, "K_DIM_HEADER.limit_2");
static_assert(offsetof(K_DIM_HEADER, flag_184) == 184, "K_DIM_HEADER.flag_184");
static_assert(offsetof(K_DIM_HEADER, flag_694) == 694, "K_DIM_HEADER.flag_694");
static_assert(offsetof(K_DIM_HEADER, flag_1204) == 1204, "K_DIM_HEADER.flag_1204");
static_assert(offsetof(K_DIM_HEADER, scale) == 1720, "K_DIM_HEADER.scale");
static_assert(offsetof(K_DIM_HEADER, point_1) == 1728, "K_DIM_HEADER.point_1");
static_assert(offsetof(K_DIM_HEADER, point_2) == 1752, "K_DIM_HEADER.point_2");
static_assert(offsetof(K_DIM_HEADER, point_3) == 1776, "K_DIM_HEADER.point_3");
static_assert(offsetof(K_DIM_HEADER, point_4) == 1800, "K_DIM_HEADER.point_4");
static_assert(sizeof(K_SYM_HEADER) == 792, "K_SYM_HEADER size");
static_assert(offsetof(K_SYM_HEADER, rotation) == 128, "K_SYM_HEADER.rotation");
static_assert(offsetof(K_SYM_HEADER, insertion) == 256, "K_SYM_HEADER.insertion");
static_assert(offsetof(K_SYM_HEADER, path) == 280, "K_SYM_HEADER.path");
static_assert(sizeof(K_VIEW_PLACEMENT) == 1000, "K_VIEW_PLACEMENT size");
static_assert(offsetof(K_VIEW_PLACEMENT, origin) == 8, "K_VIEW_PLACEMENT.origin");
static_assert(offsetof(K_VIEW_PLACEMENT, view_scale) == 32, "K_VIEW_PLACEMENT.view_scale");
static_assert(offsetof(K_VIEW_PLACEMENT, layer_index) == 40, "K_VIEW_PLACEMENT.layer_index");
static_assert(offsetof(K_VIEW_PLACEMENT, stack) == 48, "K_VIEW_PLACEMENT.stack");
static_assert(offsetof(K_VIEW_PLACEMENT, plane_present) == 696, "K_VIEW_PLACEMENT.plane_present");
static_assert(offsetof(K_VIEW_PLACEMENT, planes) == 712, "K_VIEW_PLACEMENT.planes");

/* Records with pointers: every offset up to the pointers holds everywhere. */
static_assert(offsetof(K_START_PARAMS, message_dir) == 510, "K_START_PARAMS.message_dir");
static_assert(offsetof(K_START_PARAMS, spare_dir) == 1020, "K_START_PARAMS.spare_dir");
static_assert(offsetof(K_START_PARAMS, symbol_dir) == 1530, "K_START_PARAMS.symbol_dir");
static_assert(offsetof(K_START_PARAMS, file_path) == 2040, "K_START_PARAMS.file_path");
static_assert(offsetof(K_START_PARAMS, tolerance) == 2048, "K_START_PARAMS.tolerance");
static_assert(offsetof(K_FILE_INFO, unit_factor) == 512, "K_FILE_INFO.unit_factor");
static_assert(offsetof(K_FILE_INFO, entity_count) == 520, "K_FILE_INFO.entity_count");
static_assert(offsetof(K_FILE_INFO, text_a) == 524, "K_FILE_INFO.text_a");
static_assert(offsetof(K_FILE_INFO, text_b) == 1034, "K_FILE_INFO.text_b");
static_assert(offsetof(K_FILE_INFO, report_path) == 1544, "K_FILE_INFO.report_path");
static_assert(offsetof(K_FILE_INFO, import_tolerance) == 2056, "K_FILE_INFO.import_tolerance");
static_assert(offsetof(K_FILE_INFO, importer_id) == 2064, "K_FILE_INFO.importer_id");
static_assert(offsetof(K_FILE_INFO, curve_on_surface) == 2066, "K_FILE_INFO.curve_on_surface");
static_assert(offsetof(K_FILE_INFO, import_drawings) == 2070, "K_FILE_INFO.import_drawings");
static_assert(offsetof(K_FILE_INFO, element_placements) == 2072, "K_FILE_INFO.element_placements");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(K_START_PARAMS, layer_names) == 2148, "K_START_PARAMS.layer_names");
static_assert(sizeof(K_START_PARAMS) == 2152, "K_START_PARAMS size");
static_assert(offsetof(K_FILE_INFO, current_placement) == 2076, "K_FILE_INFO.current_placement");
static_assert(sizeof(K_FILE_INFO) == 2080, "K_FILE_INFO size");
static_assert(sizeof(K_PLACEMENTS) == 8, "K_PLACEMENTS size");
#endif

/* ------------------------------------------------------------ entry points */
/* The types of the kelm_in_* entry points, as the host looks them up by name
 * (C names, the platform's default calling convention).  Results are shorts
 * unless said: see the codes above. */
struct K_PARAS;
typedef short (*KELM_IN_START_IMPORT_FN)(K_START_PARAMS *start, K_FILE_INFO *info);
typedef short (*KELM_IN_GET_LAYER_FN)(kchar *name, short *visible);
typedef short (*KELM_IN_SET_LAYER_INDEX_FN)(short index);
typedef short (*KELM_IN_GET_PALETTE_DEF_FN)(short *number, char *red, char *green, char *blue);
typedef short (*KELM_IN_GET_VIEW_FN)(K_CAMERA *camera, kchar *name);
typedef short (*KELM_IN_GET_ELEMENT_FN)(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);
typedef void (*KELM_IN_GET_DIM_HEADER_FN)(void *destination);
typedef void (*KELM_IN_GET_SYM_HEADER_FN)(void *destination);
typedef struct K_PARAS *(*KELM_IN_GET_PARAS_FUN_FN)(void);
typedef void (*KELM_IN_GET_WORK_ON_FN)(void);
typedef void (*KELM_IN_PARAS_MESSAGE_FN)(char *text, int de_number, int entity_type);
typedef kchar *(*KELM_IN_GET_LAST_ERROR_FN)(void);
typedef void (*KELM_IN_END_IMPORT_FN)(void);
typedef char *(*KELM_IN_GET_VERSION_FN)(void);

/* The names, in the order of the table above; every import plug-in exports
 * exactly these. */
#define KELM_IN_ENTRY_NAMES                                                   \
    "kelm_in_start_import", "kelm_in_get_layer", "kelm_in_set_layer_index",   \
    "kelm_in_get_palette_def", "kelm_in_get_view", "kelm_in_get_element",     \
    "kelm_in_get_dim_header", "kelm_in_get_sym_header",                       \
    "kelm_in_get_paras_fun", "kelm_in_get_work_on", "kelm_in_paras_message",  \
    "kelm_in_get_last_error", "kelm_in_end_import", "kelm_in_get_version"

/* Layer bit n of an attribute record. */
static inline void kimp_set_layer_bit(K_ELEMENT_ATTRIB *attrib, int n)
{
    if (n >= 0 && n < KIMP_LAYER_COUNT)
        attrib->layers[n / 8] = (unsigned char)(attrib->layers[n / 8] | (1u << (n % 8)));
}

static inline int kimp_layer_bit(const K_ELEMENT_ATTRIB *attrib, int n)
{
    return n >= 0 && n < KIMP_LAYER_COUNT && (attrib->layers[n / 8] >> (n % 8)) & 1u;
}

#endif
