/* trombel.h: the entry points of the milling library trombel, as the export
 * plug-in sablet (export/tarvo/sablet.cpp) binds them by name, and as our
 * stand-in of the library (trombel/trombel.cpp) defines them.  One list of
 * prototypes for both sides, so they agree on every build.
 *
 * The library's identifiers are 32-bit; -1 means a create failed.  Where
 * the library takes a run of fixed words on the stack (the profile's lead
 * block, the arc's start angle and options, the dimension's style values),
 * they are named, typed parameters here: a struct passed by value occupies
 * the same stack words on the 32-bit build and travels the same way on
 * x86-64 on both sides.
 *
 * Kind codes of the database (TROMBEL_KIND_*) are the library's own; they
 * are not the host's attribute kinds. */
#ifndef TROMBEL_H
#define TROMBEL_H

#include <stddef.h>
#include <stdint.h>
#include "kelm_base.h"

/* The file the plug-in loads by name: the stand-in's name in each build. */
#if defined(_WIN32)
#define TROMBEL_FILE_NAME "trombel.dll"
#else
#define TROMBEL_FILE_NAME "libtrombel.so"
#endif

enum {
    TROMBEL_KIND_POINT = 0,
    TROMBEL_KIND_SEGMENT = 2,
    TROMBEL_KIND_CIRCLE = 3,
    TROMBEL_KIND_ARC = 4,
    TROMBEL_KIND_POLE_CURVE = 5,
    TROMBEL_KIND_SPLINE = 6,
    TROMBEL_KIND_MODEL = 7,
    TROMBEL_KIND_PROFILE = 11,
    TROMBEL_KIND_TEXT = 13,
    TROMBEL_KIND_DIMENSION = 15,
    TROMBEL_KIND_FAMILY = 20,
    TROMBEL_KIND_GROUP = 21
};

/* Bits of TROMBEL_ATTRIB.flags. */
#define TROMBEL_FLAG_VISIBLE 0x00000001u  /* drawn */
#define TROMBEL_FLAG_MEMBER 0x00000008u   /* bit 3: belongs to an aggregate */
#define TROMBEL_FLAG_SINGLE 0x00000010u   /* bit 4: stands alone */
#define TROMBEL_FLAG_FONT_MASK 0x000000e0u /* bits 7..5: line font, 000 solid */
#define TROMBEL_FONT_DASHED 0x00000060u   /* 011 */
#define TROMBEL_FONT_DOTTED 0x00000040u   /* 010 */
#define TROMBEL_FONT_CENTRE 0x00000020u   /* 001 */

/* A member reference of an aggregate. */
typedef struct TROMBEL_PAIR {
    int32_t kind;
    int32_t id;
} TROMBEL_PAIR;

/* An element's attribute record, owned by the library.  No pointers: the
 * same bytes on every build. */
typedef struct TROMBEL_ATTRIB {
    int32_t kind;                /*  0 */
    int32_t id;                  /*  4 */
    int32_t pen;                 /*  8 */
    int32_t layer;               /* 12 */
    uint32_t flags;              /* 16 TROMBEL_FLAG_* */
    unsigned char levels[32];    /* 20 level set, bit 7 of byte 0 = level 0 */
    int32_t model;               /* 52 */
} TROMBEL_ATTRIB;

static_assert(offsetof(TROMBEL_ATTRIB, flags) == 16, "TROMBEL_ATTRIB.flags");
static_assert(offsetof(TROMBEL_ATTRIB, levels) == 20, "TROMBEL_ATTRIB.levels");
static_assert(sizeof(TROMBEL_PAIR) == 8, "TROMBEL_PAIR");

/* Lead-in and lead-out of a profile; all zero: none. */
typedef struct TROMBEL_PROFILE_LEADS {
    double lead_in_point[3];
    double lead_in_tangent[3];
    double lead_out_point[3];
    double lead_out_tangent[3];
} TROMBEL_PROFILE_LEADS;

static_assert(sizeof(TROMBEL_PROFILE_LEADS) == 96, "24 stack words");

/* Display values of a dimension; 999999.0 marks a value not given. */
typedef struct TROMBEL_DIM_STYLE {
    double text_position[3];
    double line_position[3];
    double value;                /* measured value */
    double tolerance;
    double extension_offset;
    double scale;
    double arrow_length;
    double text_height;
    double arrow_angle;          /* radians */
} TROMBEL_DIM_STYLE;

static_assert(sizeof(TROMBEL_DIM_STYLE) == 13 * sizeof(double), "13 doubles");

#if defined(TROMBEL_BUILD)
#define TROMBEL_ENTRY KELM_EXTERN_C KELM_EXPORT
#else
#define TROMBEL_ENTRY KELM_EXTERN_C
#endif

/* The entry points, in the order the plug-in binds them. */
TROMBEL_ENTRY short new_kelm_db(int32_t model);
TROMBEL_ENTRY void DB_Init_Default_Attrib(void);
TROMBEL_ENTRY void DB_Set_Pen(int32_t pen, int32_t mode);
TROMBEL_ENTRY void DB_Set_Layer(int32_t layer);
TROMBEL_ENTRY void DB_Set_Model(int32_t model);
TROMBEL_ENTRY int32_t DB_Create_Point_Tmp(double x, double y, double z);
TROMBEL_ENTRY int32_t DB_Create_Segment_Tmp(double x1, double y1, double z1,
                                            double x2, double y2, double z2);
/* profile_type 0 open chain; direction 1 as given; options 0. */
TROMBEL_ENTRY int32_t DB_Create_Profile_Tmp(int32_t profile_type, int32_t count,
                                            const TROMBEL_PAIR *members,
                                            TROMBEL_PROFILE_LEADS leads,
                                            int32_t direction, int32_t options);
TROMBEL_ENTRY void DB_Build_Attrib(int32_t kind, int32_t id);
/* count poles of 3 doubles each. */
TROMBEL_ENTRY int32_t db_Create_Pole_C_Tmp(int32_t count, const double *poles);
/* count poles of 3 doubles, count + degree + 1 knots, weights NULL or count. */
TROMBEL_ENTRY int32_t db_Create_C_Spline_Tmp(int32_t degree, int32_t count, const double *poles,
                                             const double *knots, const double *weights);
TROMBEL_ENTRY int32_t DB_Create_Circle_3d_Tmp(double cx, double cy, double cz, double radius,
                                              double nx, double ny, double nz);
/* frame: 3x3 doubles, row-major, whose columns are the arc's X, Y and
 * normal; the arc runs from start_angle by sweep (radians) about the
 * normal; options 0. */
TROMBEL_ENTRY int32_t DB_Create_Arc_3d_Tmp(double cx, double cy, double cz, double radius,
                                           const double *frame, double start_angle,
                                           double sweep, int32_t options);
/* position, x_axis, y_axis: 3 doubles each; text 8-bit. */
TROMBEL_ENTRY int32_t DB_Create_Text_Tmp(const double *position, const double *x_axis,
                                         const double *y_axis, const char *text,
                                         double height);
TROMBEL_ENTRY void DB_Confirm_All_Tmp(void);
TROMBEL_ENTRY void close_kelm_db(void);
/* Writes the confirmed elements to the output of open_geo, values with
 * precision decimals.  0 saved, other values failure. */
TROMBEL_ENTRY int32_t Save_Geometry(int32_t output, const char *header, const char *version,
                                    int64_t seconds, int32_t precision);
/* The output handle, 0 when the file cannot be opened. */
TROMBEL_ENTRY int32_t open_geo(const char *path);
TROMBEL_ENTRY void close_geo(void);
TROMBEL_ENTRY void Mat4_Set_Ident(double *matrix);
TROMBEL_ENTRY int32_t DB_Create_Model_Tmp(int32_t count, const TROMBEL_PAIR *members);
TROMBEL_ENTRY int32_t db_mark(int32_t kind, int32_t id);
/* The element's attribute record (the library's memory, valid until the
 * next create), or NULL. */
TROMBEL_ENTRY TROMBEL_ATTRIB *DB_Get_Element_Attribute(int32_t kind, int32_t id);
TROMBEL_ENTRY int32_t DB_Create_Group_Tmp(int32_t count, const TROMBEL_PAIR *members);
/* family_type 2 section lines. */
TROMBEL_ENTRY int32_t DB_Create_Family_Tmp(int32_t family_type, int32_t count,
                                           const int32_t *ids);
/* dimension_type 2, style_number 0; decimals of the displayed value. */
TROMBEL_ENTRY int32_t DB_Create_Dimension_Tmp(int32_t dimension_type, int32_t style_number,
                                              int32_t count, const TROMBEL_PAIR *members,
                                              TROMBEL_DIM_STYLE style, int32_t decimals);

#endif
