/* kelm_paras_data.h: the payload records of the parametric records of
 * surfaces and solids (K_PARAS classes 2000, 2004-2006, 2015, 2026-2031;
 * kelm_paras.h), filled by the IGES importer (import/iges/iges_conv_surf.cpp)
 * in the host unit and read by the host through the K_PARAS slot of the
 * record's class.
 *
 * Each record begins with the 12-byte entity header.  Arrays that a record
 * points to lie in the same traced block behind it, so the record is freed
 * as one block.  Layout: the offsets in the comments are those of the 32-bit
 * Windows build, checked there; records without pointers have the same
 * layout on 64-bit builds, the others use natural alignment. */
#ifndef KELM_PARAS_DATA_H
#define KELM_PARAS_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "krecords.h"

typedef struct IGES_DATA_HEADER {
    int32_t de;                   /*  0 DE number */
    int16_t blank;                /*  4 status digits */
    int16_t subordinate;          /*  6 */
    int16_t use;                  /*  8 */
    int16_t hierarchy;            /* 10 */
} IGES_DATA_HEADER;

/* 2026: the plane's display block. */
typedef struct IGES_PLANE_BLOCK {
    K_POINT point;                /*  0 display point P */
    K_POINT normal_point;         /* 24 P + unit normal */
    double half_size;             /* 48 0 for a bounded plane */
} IGES_PLANE_BLOCK;

typedef struct IGES_PLANE_DATA {
    IGES_DATA_HEADER h;
    IGES_PLANE_BLOCK *block;      /* 12 */
} IGES_PLANE_DATA;

/* 2004: a parametric spline surface.  Patch (i, j), u patch i of M and v
 * patch j of N, is patch number i * N + j; its 16 triples are the
 * coefficients of u^p v^q at p + 4q, for the patch's parameters run over
 * [0, 1]. */
typedef struct IGES_PSURFACE_DATA {
    IGES_DATA_HEADER h;
    int32_t v_patches;            /* 12 N */
    int32_t u_patches;            /* 16 M */
    double *u_breaks;             /* 20 M + 1 */
    double *v_breaks;             /* 24 N + 1 */
    double *coefficients;         /* 28 48 doubles per patch */
    int32_t reserved[2];          /* 32 */
    unsigned char stack[648];     /* 40 reserved for a matrix stack (zero) */
} IGES_PSURFACE_DATA;

/* 2006: a ruled surface.  The rails are delivered as elements before the
 * record. */
typedef struct IGES_RULED_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12[2];        /* 12 */
    IGES_DATA_HEADER entity;      /* 20 the header again */
    unsigned char rails[40];      /* 32 reserved for the rails */
    int32_t capture[4];           /* 72 reserved (zero) */
    int32_t form;                 /* 88 */
    int32_t direction_flag;       /* 92 DIRFLG */
    int32_t reserved96;           /* 96 */
} IGES_RULED_DATA;

/* 2005: surfaces of revolution (120), tabulated cylinders (122), solids of
 * revolution (162) and of linear extrusion (164). */
typedef struct IGES_SWEEP_DATA {
    IGES_DATA_HEADER h;
    int16_t iges_type;            /*  12 120, 122, 162 or 164 */
    int16_t reserved14;
    K_SEGM axis;                  /*  16 120: the axis when it is a line */
    K_POINT end_point;            /*  64 122: the generatrix end point */
    double value;                 /*  88 162: fraction F; 164: length L */
    K_VECTOR direction;           /*  96 162: axis direction; 164: extrusion direction */
    K_POINT axis_point;           /* 120 162 */
    int16_t form;                 /* 144 162: the DE's form */
    int16_t reserved146[3];
    double start_angle;           /* 152 120 */
    double end_angle;             /* 160 120 */
    int16_t piece_count;          /* 168 captured curve pieces (0) */
    int16_t reserved170;
    void *pieces;                 /* 172 NULL */
    int32_t reserved176[2];
} IGES_SWEEP_DATA;

/* 2000: a rational B-spline surface. */
typedef struct IGES_NURBS_SURFACE_DATA {
    IGES_DATA_HEADER h;
    int32_t k1, k2, m1, m2;       /*  12 */
    int32_t prop[5];              /*  28 */
    int32_t u_points, v_points;   /*  48 K1 + 1, K2 + 1 */
    int32_t u_knots, v_knots;     /*  56 K1 + M1 + 2, K2 + M2 + 2 */
    double *u_knot;               /*  64 */
    double *v_knot;               /*  68 */
    double *weights;              /*  72 (K1 + 1)(K2 + 1), u fastest */
    double *points;               /*  76 x, y, z per control point */
    double u0, u1, v0, v1;        /*  80 */
    int32_t reserved112[2];
} IGES_NURBS_SURFACE_DATA;

/* 2015: an offset surface. */
typedef struct IGES_OFFSET_DATA {
    K_VECTOR direction;           /*  0 unit offset direction */
    double distance;              /* 24 */
    int32_t host_id;              /* 32 the host id of the base surface (set by the host) */
    int32_t reserved36;
} IGES_OFFSET_DATA;

/* 2031: block (150) and right angular wedge (152, stored as 150). */
typedef struct IGES_BLOCK_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12;
    double lx, ly, lz;            /*  16 */
    double ltx;                   /*  40 -1.0 for a block */
    K_POINT corner;               /*  48 */
    K_POINT corner_x;             /*  72 corner + X */
    K_POINT corner_z;             /*  96 corner + Z */
    K_POINT wedge1;               /* 120 corner + LTX X (wedges) */
    K_POINT wedge2;               /* 144 (wedges) */
    K_VECTOR x_axis;              /* 168 */
    K_VECTOR z_axis;              /* 192 */
} IGES_BLOCK_DATA;

typedef struct IGES_CYLINDER_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12;
    double height;                /* 16 */
    double radius;                /* 24 */
    K_POINT base;                 /* 32 */
    K_POINT top;                  /* 56 */
    K_VECTOR axis;                /* 80 */
} IGES_CYLINDER_DATA;

typedef struct IGES_CONE_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12;
    double height;                /* 16 */
    double r1, r2;                /* 24, 32 */
    K_POINT base;                 /* 40 */
    K_POINT top;                  /* 64 */
    K_VECTOR axis;                /* 88 */
} IGES_CONE_DATA;

typedef struct IGES_SPHERE_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12;
    double radius;                /* 16 */
    K_POINT centre;               /* 24 */
} IGES_SPHERE_DATA;

typedef struct IGES_TORUS_DATA {
    IGES_DATA_HEADER h;
    int32_t reserved12;
    double r1, r2;                /* 16, 24 */
    K_POINT centre;               /* 32 */
    K_POINT axis_point;           /* 56 centre + axis */
    K_VECTOR axis;                /* 80 */
} IGES_TORUS_DATA;

#ifdef __cplusplus
static_assert(sizeof(IGES_DATA_HEADER) == 12, "IGES_DATA_HEADER size");
static_assert(sizeof(IGES_PLANE_BLOCK) == 56, "IGES_PLANE_BLOCK size");
static_assert(sizeof(IGES_RULED_DATA) == 100, "IGES_RULED_DATA size");
static_assert(sizeof(IGES_OFFSET_DATA) == 40, "IGES_OFFSET_DATA size");
static_assert(sizeof(IGES_BLOCK_DATA) == 216, "IGES_BLOCK_DATA size");
static_assert(offsetof(IGES_BLOCK_DATA, x_axis) == 168, "block.x_axis");
static_assert(sizeof(IGES_CYLINDER_DATA) == 104, "IGES_CYLINDER_DATA size");
static_assert(sizeof(IGES_CONE_DATA) == 112, "IGES_CONE_DATA size");
static_assert(offsetof(IGES_CONE_DATA, axis) == 88, "cone.axis");
static_assert(sizeof(IGES_SPHERE_DATA) == 48, "IGES_SPHERE_DATA size");
static_assert(sizeof(IGES_TORUS_DATA) == 104, "IGES_TORUS_DATA size");
static_assert(offsetof(IGES_TORUS_DATA, axis) == 80, "torus.axis");
static_assert(offsetof(IGES_RULED_DATA, form) == 88, "ruled.form");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(IGES_PLANE_DATA) == 16, "IGES_PLANE_DATA size");
static_assert(sizeof(IGES_PSURFACE_DATA) == 688, "IGES_PSURFACE_DATA size");
static_assert(offsetof(IGES_PSURFACE_DATA, coefficients) == 28, "psurface.coefficients");
static_assert(offsetof(IGES_PSURFACE_DATA, stack) == 40, "psurface.stack");
static_assert(sizeof(IGES_SWEEP_DATA) == 184, "IGES_SWEEP_DATA size");
static_assert(offsetof(IGES_SWEEP_DATA, value) == 88, "sweep.value");
static_assert(offsetof(IGES_SWEEP_DATA, form) == 144, "sweep.form");
static_assert(offsetof(IGES_SWEEP_DATA, start_angle) == 152, "sweep.start_angle");
static_assert(offsetof(IGES_SWEEP_DATA, piece_count) == 168, "sweep.piece_count");
static_assert(offsetof(IGES_SWEEP_DATA, pieces) == 172, "sweep.pieces");
static_assert(sizeof(IGES_NURBS_SURFACE_DATA) == 120, "IGES_NURBS_SURFACE_DATA size");
static_assert(offsetof(IGES_NURBS_SURFACE_DATA, u_knot) == 64, "nurbs surface.u_knot");
static_assert(offsetof(IGES_NURBS_SURFACE_DATA, u0) == 80, "nurbs surface.u0");
#endif
#endif

#endif
