/* krecords.h: the plain geometric records of the geometry library, the
 * tolerance block `kelmtoll`, the work plane `wpl`, the error log `kelmerr`
 * and the record of the number formatter.
 *
 * The records are plain structures without constructors: they are copied
 * bytewise, passed by pointer, and results go to output records.  Their
 * field order is fixed; pointer-free records have the same size on every
 * build, and the 32-bit Windows build checks every size and named offset
 * below.  Records that hold a pointer (K_TEXT, FORMAT_STRUCTURE) use natural
 * alignment on 64-bit: use offsetof, never a literal offset.
 *
 * The globals are defined in kelmlib/bit_bob.cpp.  The viewing records
 * (K_EWINDOW, K_CAMERA, K_VIEWPORT_3D, K_MATRIXSTACK) live with the matrix
 * stack in matst.h, K_ELEMENT with the element record. */
#ifndef KRECORDS_H
#define KRECORDS_H

#include "kelm_base.h"

/* The library-wide sentinel for "no value", "not found" and the limits of
 * an empty box. */
#ifndef K_NO_VALUE
#define K_NO_VALUE 1e255
#endif

typedef struct K_POINT {
    double x, y, z;
} K_POINT;

typedef struct K_VECTOR {
    double x, y, z;
} K_VECTOR;

typedef struct K_POINT2D {
    double x, y;
} K_POINT2D;

typedef struct K_VECTOR2D {
    double x, y;
} K_VECTOR2D;

/* A point on the line and its unit direction. */
typedef struct K_LINE {
    K_POINT point;
    K_VECTOR direction;
} K_LINE;

typedef struct K_LINE2D {
    K_POINT2D point;
    K_VECTOR2D direction;
} K_LINE2D;

typedef struct K_SEGM {
    K_POINT start;
    K_POINT end;
} K_SEGM;

typedef struct K_SEGM2D {
    K_POINT2D start;
    K_POINT2D end;
} K_SEGM2D;

/* A point on the plane and its unit normal. */
typedef struct K_PLANE {
    K_POINT point;
    K_VECTOR normal;
} K_PLANE;

typedef struct K_CIRCLE {
    K_POINT centre;
    double radius;
    K_VECTOR normal;
} K_CIRCLE;

typedef struct K_CIRCLE2D {
    K_POINT2D centre;
    double radius;
} K_CIRCLE2D;

/* start equal to end is a full circle. */
typedef struct K_ARC {
    K_POINT centre;
    double radius;
    K_VECTOR normal;
    K_POINT start;
    K_POINT end;
} K_ARC;

/* The radius comes last here, unlike K_ARC. */
typedef struct K_ARC2D {
    K_POINT2D centre;
    K_POINT2D start;
    K_POINT2D end;
    double radius;
} K_ARC2D;

typedef struct K_ELLIPSE {
    K_POINT centre;
    K_VECTOR major_axis;   /* unit */
    K_VECTOR minor_axis;   /* unit */
    double major_radius;
    double minor_radius;
} K_ELLIPSE;

typedef struct K_ELLIPTICALARC {
    K_POINT centre;
    K_VECTOR major_axis;
    K_VECTOR minor_axis;
    double major_radius;
    double minor_radius;
    K_POINT start;
    K_POINT end;
} K_ELLIPTICALARC;

/* A text element.  Besides the geometry the record carries fields that the
 * importers fill and the symbol files copy; the library itself reads only
 * origin to text.  32-bit offsets in the comments.
 *
 * An importer that stores a 32-bit zero at 160 clears gen_extra and
 * reserved_162 together. */
typedef struct K_TEXT {
    K_POINT origin;            /*   0 */
    K_VECTOR normal;           /*  24 */
    K_VECTOR direction;        /*  48 base direction, in the text's plane */
    short font;                /*  72 the short after the direction (0 from IGES) */
    char reserved_74[6];       /*  74 */
    double height;             /*  80 */
    double width;              /*  88 */
    double first_angle;        /*  96 radians */
    double second_angle;       /* 104 radians */
    double oblique_angle;      /* 112 obliquing angle (DXF) or slant (IGES) */
    double char_gap;           /* 120 gap between characters */
    double factor;             /* 128 (1.0 from IGES) */
    unsigned char line_break;  /* 136 a control character (13 from IGES) */
    char reserved_137[15];     /* 137 */
    short reserved;            /* 152 the reserved short before the justifications */
    short h_justification;     /* 154 */
    short v_justification;     /* 156 */
    short gen_flags;           /* 158 the first short after the justifications */
    short gen_extra;           /* 160 the second short after the justifications */
    short reserved_162;        /* 162 */
    kchar *text;               /* 164 NUL-terminated; 168 on 64-bit */
    int32_t text_word;         /* 168 the word after the text pointer; 176 on 64-bit */
} K_TEXT;

/* An empty box holds min = +1e255 and max = -1e255 on every axis. */
typedef struct K_BOUNDS {
    K_POINT min;
    K_POINT max;
} K_BOUNDS;

typedef struct K_WORKPLANE {
    K_POINT origin;
    char reserved[32];         /* neither read nor written by the library */
    K_VECTOR x_axis;           /* unit, right-handed */
    K_VECTOR y_axis;
    K_VECTOR z_axis;
} K_WORKPLANE;

/* Row-vector convention: rows 0 to 2 are the images of the X, Y and Z
 * axes, row 3 the translation. */
typedef struct K_MATRIX {
    double m[4][4];
} K_MATRIX;

typedef struct K_FRENET_FRAME {
    double parameter;          /* curve parameter of the point */
    K_POINT point;
    K_VECTOR tangent;          /* unit */
    K_VECTOR normal;           /* unit */
    K_VECTOR binormal;         /* unit */
    double curvature;
} K_FRENET_FRAME;

/* Screen records: pixels as 32-bit integers on every build. */
typedef struct K_SPOINT {
    int32_t x, y;
} K_SPOINT;

typedef struct K_S2POINT {
    int32_t xmin, ymin, xmax, ymax;
} K_S2POINT;

typedef struct K_SSEGM {
    K_SPOINT start;
    K_SPOINT end;
} K_SSEGM;

/* What a segment callback receives: the 3-D segment and its screen ends. */
typedef struct K_SUNION {
    K_SEGM segm;
    K_SPOINT screen_start;
    K_SPOINT screen_end;
} K_SUNION;

typedef struct K_SPHPOINT {
    double radius;
    double azimuth;            /* from +X about +Z; 1e255 on the Z axis */
    double polar;              /* from +Z */
} K_SPHPOINT;

/* The tolerances in force.  Also the layout of the 96-byte block that the
 * host places in its start record. */
typedef struct K_TOLERANCE {
    double linear;             /*  0 lengths below it count as zero */
    double angular;            /*  8 radians */
    double linear_x10;         /* 16 */
    double knot;               /* 24 knot and parameter tolerance */
    double reserved1;          /* 32 */
    double concatenation;      /* 40 spline concatenation and identity */
    double world_extent;       /* 48 size of the default view window's world */
    double chord;              /* 56 chord tolerance of discretisation */
    double step_angle;         /* 64 angle tolerance of discretisation */
    double standard_chord;     /* 72 spline standard-form rebuild */
    double standard_angle;     /* 80 */
    double reserved2;          /* 88 */
} K_TOLERANCE;

/* The exported error log of a deliverable; nothing in the system reads or
 * writes it. */
typedef struct K_ERRORLOG {
    int32_t number;
    int32_t count;
    kchar text[256];
} K_ERRORLOG;

/* The argument of format(). */
typedef struct FORMAT_STRUCTURE {
    double value;              /* the number to format */
    kchar *output;             /* the caller's buffer for the wide text */
    short precision;           /* decimals rounded to and printed */
    short integer_digits;      /* minimum integer digits; < 0: 1 for zero, else none */
    short fraction_digits;     /* fraction digits shown; < 0: trailing zeros stripped */
    short decimal_char;        /* the decimal point; 0: none written */
    short keep_point;          /* 1: a point left at the end after stripping stays */
    short sign_char;           /* written in front of a non-negative result; 0: none */
} FORMAT_STRUCTURE;

/* The tolerances in force, the current work plane and the error log of the
 * deliverable: zero at load, set by the plug-in's start call. */
KELM_API extern K_TOLERANCE kelmtoll;
KELM_API extern K_WORKPLANE wpl;
KELM_API extern K_ERRORLOG kelmerr;

/* ------------------------------------------------------------ layout checks */
#ifdef __cplusplus
#define KREC_ASSERT_SIZE(T, n) static_assert(sizeof(T) == (n), #T " size")
#define KREC_ASSERT_OFF(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " offset")

/* Pointer-free records: the same bytes on every build. */
KREC_ASSERT_SIZE(K_POINT, 24);
KREC_ASSERT_SIZE(K_VECTOR, 24);
KREC_ASSERT_SIZE(K_POINT2D, 16);
KREC_ASSERT_SIZE(K_VECTOR2D, 16);
KREC_ASSERT_SIZE(K_LINE, 48);
KREC_ASSERT_SIZE(K_LINE2D, 32);
KREC_ASSERT_SIZE(K_SEGM, 48);
KREC_ASSERT_SIZE(K_SEGM2D, 32);
KREC_ASSERT_SIZE(K_PLANE, 48);
KREC_ASSERT_SIZE(K_CIRCLE, 56);
KREC_ASSERT_SIZE(K_CIRCLE2D, 24);
KREC_ASSERT_SIZE(K_ARC, 104);
KREC_ASSERT_SIZE(K_ARC2D, 56);
KREC_ASSERT_SIZE(K_ELLIPSE, 88);
KREC_ASSERT_SIZE(K_ELLIPTICALARC, 136);
KREC_ASSERT_SIZE(K_BOUNDS, 48);
KREC_ASSERT_SIZE(K_WORKPLANE, 128);
KREC_ASSERT_SIZE(K_MATRIX, 128);
KREC_ASSERT_SIZE(K_FRENET_FRAME, 112);
KREC_ASSERT_SIZE(K_SPOINT, 8);
KREC_ASSERT_SIZE(K_S2POINT, 16);
KREC_ASSERT_SIZE(K_SSEGM, 16);
KREC_ASSERT_SIZE(K_SUNION, 64);
KREC_ASSERT_SIZE(K_SPHPOINT, 24);
KREC_ASSERT_SIZE(K_TOLERANCE, 96);

KREC_ASSERT_OFF(K_CIRCLE, radius, 24);
KREC_ASSERT_OFF(K_CIRCLE, normal, 32);
KREC_ASSERT_OFF(K_ARC, start, 56);
KREC_ASSERT_OFF(K_ARC, end, 80);
KREC_ASSERT_OFF(K_ARC2D, radius, 48);
KREC_ASSERT_OFF(K_ELLIPSE, major_radius, 72);
KREC_ASSERT_OFF(K_ELLIPSE, minor_radius, 80);
KREC_ASSERT_OFF(K_ELLIPTICALARC, start, 88);
KREC_ASSERT_OFF(K_ELLIPTICALARC, end, 112);
KREC_ASSERT_OFF(K_WORKPLANE, reserved, 24);
KREC_ASSERT_OFF(K_WORKPLANE, x_axis, 56);
KREC_ASSERT_OFF(K_WORKPLANE, y_axis, 80);
KREC_ASSERT_OFF(K_WORKPLANE, z_axis, 104);
KREC_ASSERT_OFF(K_FRENET_FRAME, point, 8);
KREC_ASSERT_OFF(K_FRENET_FRAME, tangent, 32);
KREC_ASSERT_OFF(K_FRENET_FRAME, normal, 56);
KREC_ASSERT_OFF(K_FRENET_FRAME, binormal, 80);
KREC_ASSERT_OFF(K_FRENET_FRAME, curvature, 104);
KREC_ASSERT_OFF(K_SUNION, screen_start, 48);
KREC_ASSERT_OFF(K_SUNION, screen_end, 56);
KREC_ASSERT_OFF(K_TOLERANCE, linear, 0);
KREC_ASSERT_OFF(K_TOLERANCE, angular, 8);
KREC_ASSERT_OFF(K_TOLERANCE, linear_x10, 16);
KREC_ASSERT_OFF(K_TOLERANCE, knot, 24);
KREC_ASSERT_OFF(K_TOLERANCE, reserved1, 32);
KREC_ASSERT_OFF(K_TOLERANCE, concatenation, 40);
KREC_ASSERT_OFF(K_TOLERANCE, world_extent, 48);
KREC_ASSERT_OFF(K_TOLERANCE, chord, 56);
KREC_ASSERT_OFF(K_TOLERANCE, step_angle, 64);
KREC_ASSERT_OFF(K_TOLERANCE, standard_chord, 72);
KREC_ASSERT_OFF(K_TOLERANCE, standard_angle, 80);
KREC_ASSERT_OFF(K_TOLERANCE, reserved2, 88);

/* K_TEXT up to its text pointer holds no pointer: the same offsets on every
 * build. */
KREC_ASSERT_OFF(K_TEXT, normal, 24);
KREC_ASSERT_OFF(K_TEXT, direction, 48);
KREC_ASSERT_OFF(K_TEXT, font, 72);
KREC_ASSERT_OFF(K_TEXT, height, 80);
KREC_ASSERT_OFF(K_TEXT, width, 88);
KREC_ASSERT_OFF(K_TEXT, first_angle, 96);
KREC_ASSERT_OFF(K_TEXT, second_angle, 104);
KREC_ASSERT_OFF(K_TEXT, oblique_angle, 112);
KREC_ASSERT_OFF(K_TEXT, char_gap, 120);
KREC_ASSERT_OFF(K_TEXT, factor, 128);
KREC_ASSERT_OFF(K_TEXT, line_break, 136);
KREC_ASSERT_OFF(K_TEXT, reserved, 152);
KREC_ASSERT_OFF(K_TEXT, h_justification, 154);
KREC_ASSERT_OFF(K_TEXT, v_justification, 156);
KREC_ASSERT_OFF(K_TEXT, gen_flags, 158);
KREC_ASSERT_OFF(K_TEXT, gen_extra, 160);

#if defined(_WIN32) && !defined(_WIN64)
/* The 32-bit Windows layout of the records with pointers. */
KREC_ASSERT_SIZE(K_TEXT, 176);
KREC_ASSERT_OFF(K_TEXT, text, 164);
KREC_ASSERT_OFF(K_TEXT, text_word, 168);
KREC_ASSERT_SIZE(FORMAT_STRUCTURE, 24);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, output, 8);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, precision, 12);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, integer_digits, 14);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, fraction_digits, 16);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, decimal_char, 18);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, keep_point, 20);
KREC_ASSERT_OFF(FORMAT_STRUCTURE, sign_char, 22);
#endif

#undef KREC_ASSERT_SIZE
#undef KREC_ASSERT_OFF
#endif /* __cplusplus */

#endif
