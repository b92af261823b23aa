/* iges_prescan.h: what the IGES importer knows before its first element
 * (family iges_, import/iges/iges_prescan.cpp): the level-to-layer map of
 * "explayer.cfg", the level table, the colour definitions, the view slots
 * and cameras, the view records with their clipping planes, the drawings,
 * and the attribute filler that turns an entity's levels and colour into the
 * host's layer set and colour index.
 *
 * Internal to the plug-in: the host sees these only through the layer,
 * palette and view entry points and the attribute record of each element.
 * All state sits in one module struct (iges_prescan_state) that the start
 * call rewinds; the lists are created when the module loads. */
#ifndef IGES_PRESCAN_H
#define IGES_PRESCAN_H

#include <stdint.h>

#include "iges_read.h"
#include "kelm_base.h"
#include "krecords.h"
#include "list.h"
#include "matst.h"

#define IGES_LEVEL_SLOTS 257     /* the level table; entries 0..255 are used */
#define IGES_HOST_LAYERS 256     /* the host's layer-name table */
#define IGES_LAYER_NAME 22       /* wide characters of one host layer name */
#define IGES_MAX_COLOURS 247     /* colour definitions: palette numbers 9..255 */
#define IGES_VIEW_SLOTS 15       /* slot 0 is the model view */
#define IGES_MAX_CAMERAS 14
#define IGES_STANDARD_COLOURS 8  /* DE colour numbers 1..8, palette entries 1..8 */
#define IGES_NO_PLANE 999999.0   /* coefficient A of an absent slot plane */
#define IGES_NO_HOST_INDEX (-1)  /* a level or drawing without a host layer yet */

/* Messages of the pre-scan and the attribute filler. */
enum {
    IGES_MSG_BAD_DE = 29,          /* type fields differ or the second line is odd */
    IGES_MSG_ZERO_NORMAL = 94,     /* a clipping plane without a normal is left out */
    IGES_MSG_NOT_COLOUR = 95,      /* a colour pointer names no colour definition */
    IGES_MSG_BAD_DRAWING = 96,     /* a drawing of a form we do not read, or a bad count */
    IGES_MSG_BAD_LEVELS = 97,      /* a definition-levels property with a bad count */
    IGES_MSG_BAD_TRANSFORM = 98    /* a transformation pointer names no usable 124 */
};

typedef struct IGES_LAYER_MAP_ENTRY {
    int32_t level;
    kchar name[IGES_LAYER_NAME];     /* as normalised for the lookup, NUL-ended */
} IGES_LAYER_MAP_ENTRY;

typedef struct IGES_LEVEL_ENTRY {
    int32_t level;                   /* 0: entry free */
    int32_t host_index;              /* IGES_NO_HOST_INDEX until the host gives one */
} IGES_LEVEL_ENTRY;

typedef struct IGES_LEVEL_RECORD {
    int32_t level;
    int32_t de;                      /* the definition-levels property */
    int16_t used;
} IGES_LEVEL_RECORD;

typedef struct IGES_COLOUR {
    uint8_t red, green, blue;
    int32_t de;                      /* the colour definition (314) */
} IGES_COLOUR;

typedef struct IGES_VIEW_SLOT {
    int32_t view_de;
    int32_t pd_pointer;
    int32_t transform_de;
    double origin[2];
    double scale;
    int16_t view_number;
    double planes[6][4];             /* {A, B, C, D}; A = IGES_NO_PLANE when absent */
} IGES_VIEW_SLOT;

/* Planes in the order left, top, right, bottom, back, front; in metres. */
typedef struct IGES_VIEW_RECORD {
    int32_t view_de;
    int32_t transform_de;
    int32_t view_number;
    double scale;
    int16_t plane_present[6];
    K_PLANE planes[6];
} IGES_VIEW_RECORD;

typedef struct IGES_DRAWING {
    int32_t de;
    List<int32_t> view_des;
    List<K_POINT> origins;           /* x, y in metres; z the view's rotation or 0 */
    int32_t host_index;              /* IGES_NO_HOST_INDEX until the host gives one */
    IGES_DRAWING() : de(0), view_des(10), origins(10), host_index(IGES_NO_HOST_INDEX) {}
} IGES_DRAWING;

typedef struct IGES_PRESCAN {
    /* From the start record, kept for the import. */
    const kchar *host_layers;        /* 256 x 22 wide characters, read only; may be NULL */
    kchar host_norm[IGES_HOST_LAYERS][IGES_LAYER_NAME];  /* normalised copies */
    int16_t import_drawings;
    double unit_factor;              /* metres per file unit */
    int16_t palette_mode;

    IGES_LAYER_MAP_ENTRY layer_map[IGES_HOST_LAYERS];
    int32_t layer_map_count;

    IGES_LEVEL_ENTRY levels[IGES_LEVEL_SLOTS];
    int32_t level_count;
    List<int32_t> negative_levels;
    List<IGES_LEVEL_RECORD> level_records;

    IGES_COLOUR colours[IGES_MAX_COLOURS];
    int32_t colour_count;

    IGES_VIEW_SLOT slots[IGES_VIEW_SLOTS];
    int32_t slot_count;
    K_CAMERA cameras[IGES_MAX_CAMERAS];
    int32_t camera_count;
    List<IGES_VIEW_RECORD> view_records;
    List<IGES_DRAWING> drawings;
    int32_t drawings_given;          /* drawings that received a host index */

    IGES_PRESCAN() : negative_levels(10), level_records(10), view_records(10), drawings(10) {}
} IGES_PRESCAN;

/* The module state; never NULL. */
IGES_PRESCAN *iges_prescan_state(void);

/* Rewinds everything the pre-scan gathered and takes the settings of a new
 * import: the host's layer table (256 x 22 wide characters, NULL for none;
 * only read, never written), whether drawings are wanted, and the unit
 * factor (metres per file unit; the start call passes it once known). */
void iges_prescan_reset(const kchar *host_layers, int16_t import_drawings);

/* Reads "[LAYERS]" of host_dir + "explayer.cfg": for each non-empty host
 * layer name, a parameter of that name gives the IGES level mapped to it.
 * The names are compared upper-cased and trimmed (on copies).  A missing
 * file or section leaves the map empty. */
void iges_read_layer_map(const kchar *host_dir);

/* The scan over the directory: levels, colours, definition levels, drawings
 * and views, then cameras.  Always returns 0; a bad DE ends the scan with
 * what was gathered. */
short iges_prescan(void);

/* Marks the level records named by negative DE levels used and enters their
 * levels into the level table. */
void iges_merge_levels(void);

/* Advances *cursor (odd DE numbers from 1; start it at -1) to the next DE
 * of one of types (form 999: any), reading each DE on the way into *out.
 * When types holds 406 every DE read also contributes its level and colour.
 * true when found; false at the end, on a DE that cannot be read, or
 * (during that collecting walk) on a DE whose type fields differ or whose
 * second line is odd (message 29). */
bool iges_next_de_of_types(int ntypes, const int32_t *types, int32_t form, int32_t *cursor,
                            int32_t last, IGES_DE *out);

/* The slot (1 .. count - 1) that holds view DE view_de: true and *slot, or
 * false. */
bool iges_find_view_slot(int32_t view_de, int32_t *slot);

/* Reads the transformation matrix transform_de (for 0: the transformation
 * of the view in slot): R row-major, T in file units, *parent the 124's own
 * transformation field.  R and T start as identity and zero.  false when
 * there is none, or when the DE is not a readable 124 with finite values. */
bool iges_read_transform(int32_t slot, int32_t transform_de, double R[3][3], double T[3],
                          int32_t *parent);

/* Fills the six planes and flags of a view record from the six plane
 * pointers (values[0..5]); planes in metres. */
void iges_view_clip_planes(const double *pointers, IGES_VIEW_RECORD *rec);

/* Fills the plane coefficients of slot from the six plane pointers. */
void iges_view_slot_planes(int32_t slot, const double *pointers);

/* The eight standard colours of DE colour numbers 1..8 (black, red, green,
 * blue, yellow, magenta, cyan, white), in the host's components 0 or 254:
 * the palette's first entries and the colours a colour definition is
 * matched to outside palette mode. */
extern const uint8_t iges_standard_colours[IGES_STANDARD_COLOURS][3];

/* The palette number of a DE colour field: 1..8 as is, above 8 gives 8, a
 * pointer to a listed colour definition 9 + its place, a pointer that names
 * none 0; 0 gives 0. */
int16_t iges_palette_number(int32_t colour_field);

/* The host colour index outside palette mode: DE colours 1..8 give 0..7, a
 * pointer to a listed colour definition the nearest of those eight, numbers
 * above 8 give 7, anything else 0. */
uint8_t iges_host_colour(int32_t colour_field);

/* Sets the host layer bits of levels (count levels; -1 means none) into the
 * 32-byte set: host layer 7 always, then per level the named host layer of
 * a same-family map hit, else the host index the level's table entry got. */
void iges_layer_bits(const int32_t *levels, int32_t count, uint8_t layers[32]);

/* Whether level is offered to the host as a layer of its own: not a level
 * that a same-family file maps to a named host layer. */
bool iges_level_offered(int32_t level);

#endif
