/* iges_paras_data.h: the payload records that the IGES importer hands the
 * host inside a K_PARAS (kelm_paras.h), one per class.  Internal layouts;
 * the host reads them by the offsets checked below for the 32-bit build.
 *
 * Every payload is one traced block: the record first, the arrays it
 * points to behind it in the same block, so that freeing the block frees
 * them all.  Two payloads hold library objects (the conic's Spline, the
 * copious-data path's K_ELEMENT); iges_free_paras destroys those first.
 * Positions and lengths are in metres, placed by every transformation of
 * the entity; curves in parameter space keep their parameter values. */
#ifndef IGES_PARAS_DATA_H
#define IGES_PARAS_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "krecords.h"
#include "matst.h"
#include "get_data.h"
#include "v_elem.h"

/* The mode of a curve record's header: where its curve lies. */
enum {
    IGES_MODE_MODEL_SPACE = 0,
    IGES_MODE_PARAMETER_SPACE = 5   /* a boundary curve read in its surface's (u, v) */
};

/* The header of the curve and surface records. */
typedef struct IGES_DATA_HEADER {
    int32_t de;
    int16_t blank;
    int16_t subordinate;
    int16_t mode;                  /* curves: IGES_MODE_*; surfaces: use flag */
    int16_t hierarchy;
} IGES_DATA_HEADER;

typedef struct IGES_ARC_DATA {     /* class 2009 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    K_POINT centre;                /* 16 */
    double radius;                 /* 40 */
    K_VECTOR normal;               /* 48 */
    K_POINT start;                 /* 72 */
    K_POINT end;                   /* 96 */
} IGES_ARC_DATA;

typedef struct IGES_LINE_DATA {    /* class 2008 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    K_POINT start;                 /* 16 */
    K_POINT end;                   /* 40 */
} IGES_LINE_DATA;

typedef struct IGES_NURBS_PAYLOAD { /* class 2001 */
    IGES_DATA_HEADER h;
    int32_t upper, degree;         /* K, M */
    int32_t planar, closed, polynomial;
    int32_t zero;
    int32_t knot_count, point_count;
    double *knots;
    double *weights;
    double *points;                /* x, y, z per control point */
    double t0, t1;
    double normal[3];
} IGES_NURBS_PAYLOAD;

typedef struct IGES_PSPLINE_DATA { /* class 2007 */
    IGES_DATA_HEADER h;
    int32_t zero;                  /* 12 */
    int32_t ctype;                 /* 16 */
    int32_t degree;                /* 20 H */
    int32_t segments;              /* 24 N */
    double *breakpoints;           /* 28: N + 1 */
    double *coefficients;          /* 32: per segment 4 (x, y, z) triples, constant term first */
    int32_t sub_kind;              /* 36: 2013 boundary, 2014 in a profile, else 2009 */
    struct IGES_OUT_RECORD *companion; /* 40: the empty element (type 0) delivered right
                                      after this record; valid while the host reads the
                                      record, NULL in captured copies */
    unsigned char reserved[644];   /* 44 */
} IGES_PSPLINE_DATA;

typedef struct IGES_PSURFACE_DATA { /* class 2004 */
    IGES_DATA_HEADER h;
    int32_t v_patches;             /* 12 N */
    int32_t u_patches;             /* 16 M */
    double *u_breakpoints;         /* 20: M + 1 */
    double *v_breakpoints;         /* 24: N + 1 */
    double *coefficients;          /* 28: per patch 16 (x, y, z) triples, u^p v^q at p + 4q */
    int16_t parameter_space;       /* 32: set at delivery, 1 while curves are read in parameter space */
    int16_t ctype, ptype;          /* 34, 36 */
    K_MATRIXSTACK stack;           /* 40: initialised, the identity on top (the
                                      coefficients are already placed) */
} IGES_PSURFACE_DATA;

typedef struct IGES_UV_PATH {      /* class 2003 */
    int32_t count;
    double *uv;                    /* u, v per point */
} IGES_UV_PATH;

typedef struct IGES_PATH_DATA {    /* class 2033 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    K_ELEMENT element;             /* 16: the polyline of the path */
} IGES_PATH_DATA;

typedef struct IGES_CONIC_DATA {   /* class 2032 */
    IGES_DATA_HEADER h;
    Spline spline;                 /* 12 */
} IGES_CONIC_DATA;

typedef struct IGES_PLANE_BLOCK {
    K_POINT point;                 /* display point P */
    K_POINT normal_point;          /* P + N */
    double half_size;
} IGES_PLANE_BLOCK;

typedef struct IGES_PLANE_DATA {   /* class 2026 */
    IGES_DATA_HEADER h;
    IGES_PLANE_BLOCK *block;       /* 12 */
} IGES_PLANE_DATA;

typedef struct IGES_NURBS_SURFACE_DATA { /* class 2000 */
    IGES_DATA_HEADER h;
    int32_t k1, k2, m1, m2;
    int32_t prop[5];
    int32_t nu, nv;                /* control points in u and v */
    int32_t nku, nkv;              /* knots in u and v */
    double *u_knots;
    double *v_knots;
    double *weights;               /* nu x nv, u fastest */
    double *points;                /* x, y, z per control point, u fastest */
    double u0, u1, v0, v1;         /* 80 */
    int16_t parameter_space;       /* 112: set at delivery, 1 while curves are read in parameter space */
} IGES_NURBS_SURFACE_DATA;

typedef struct IGES_OFFSET_DATA {  /* class 2015 */
    double direction[3];
    double distance;               /* metres */
    int32_t base_de;
    int32_t base_host_id;          /* host id 1 of the base surface's record */
} IGES_OFFSET_DATA;

typedef struct IGES_BLOCK_DATA {   /* class 2031 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    double lx, ly, lz;             /* 16 */
    double ltx;                    /* 40: -1.0 for a block */
    K_POINT corner;                /* 48 */
    K_POINT corner_x;              /* 72 corner + X */
    K_POINT corner_z;              /* 96 corner + Z */
    K_POINT corner_ltx;            /* 120 wedges */
    K_POINT wedge_point;           /* 144 wedges */
    K_VECTOR x_axis;               /* 168 */
    K_VECTOR z_axis;               /* 192 */
} IGES_BLOCK_DATA;

typedef struct IGES_CYLINDER_DATA { /* class 2027 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    double height, radius;         /* 16, 24 */
    K_POINT base;                  /* 32 */
    K_POINT top;                   /* 56 */
    K_VECTOR axis;                 /* 80 */
} IGES_CYLINDER_DATA;

typedef struct IGES_CONE_DATA {    /* class 2028 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    double height, r1, r2;         /* 16, 24, 32 */
    K_POINT base;                  /* 40 */
    K_POINT top;                   /* 64 */
    K_VECTOR axis;                 /* 88 */
} IGES_CONE_DATA;

typedef struct IGES_SPHERE_DATA {  /* class 2029 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    double radius;                 /* 16 */
    K_POINT centre;                /* 24 */
} IGES_SPHERE_DATA;

typedef struct IGES_TORUS_DATA {   /* class 2030 */
    IGES_DATA_HEADER h;
    int32_t unused12;
    double r1, r2;                 /* 16, 24 */
    K_POINT centre;                /* 32 */
    K_POINT centre_axis;           /* 56 centre + axis */
    K_VECTOR axis;                 /* 80 */
} IGES_TORUS_DATA;

/* One curve of a swept or ruled surface, as the emission built it. */
enum {
    IGES_PIECE_SEGMENT = 2,
    IGES_PIECE_ARC = 5,
    IGES_PIECE_CONIC = 8,          /* the spline of a conic arc */
    IGES_PIECE_SPLINE = 19,        /* a rational B-spline */
    IGES_PIECE_PSPLINE = 2008
};

typedef struct IGES_CURVE_PIECE {
    struct IGES_CURVE_PIECE *next;
    int16_t kind;                  /* IGES_PIECE_* */
    unsigned char reserved[98];
    union {                        /* 104 */
        K_SEGM segm;
        K_ARC arc;
        unsigned char spline[sizeof(Spline)];      /* a Spline object */
        unsigned char pspline[sizeof(IGES_PSPLINE_DATA)]; /* an IGES_PSPLINE_DATA, arrays behind the piece */
    } u;
    double t0, t1;                 /* 792: arcs, 0 and 2 pi for a full circle */
} IGES_CURVE_PIECE;

typedef struct IGES_SWEEP_DATA {   /* class 2005 */
    IGES_DATA_HEADER h;
    int16_t type;                  /* 12: 120, 122, 162 or 164 */
    int16_t unused14;
    K_SEGM axis;                   /* 16: a surface of revolution's axis */
    K_POINT point;                 /* 64: a tabulated cylinder's generatrix end */
    double amount;                 /* 88: 162 fraction, 164 length */
    K_VECTOR direction;            /* 96: 162 axis direction, 164 extrusion */
    K_POINT axis_point;            /* 120: 162 */
    int16_t form;                  /* 144: 162 */
    double start_angle, end_angle; /* 152, 160: 120 */
    int16_t piece_count;           /* 168 */
    IGES_CURVE_PIECE *first;       /* 172 */
    int16_t parameter_space;       /* 176: set at delivery, 1 while curves are read in parameter space */
    IGES_CURVE_PIECE *last;        /* 180: the end of the chain, for appending */
} IGES_SWEEP_DATA;

/* A ruled surface: the elements of its two rails, placed.  The header
 * stands at 20, behind the development flag. */
typedef struct IGES_RULED_DATA {   /* class 2006 */
    int32_t devflg;                /* 0: DEVFLG */
    int32_t reserved4[4];          /* 4 */
    IGES_DATA_HEADER h;            /* 20 */
    ElementList rail[2];           /* 32, 52: constructed in place; see iges_free_payload */
    int32_t rail_count[2];         /* 72, 76: elements appended to each rail */
    IGES_CURVE_PIECE *pspline[2];  /* 80, 84: a rail whose curve is a parametric spline */
    int32_t form;                  /* 88 */
    int32_t dirflg;                /* 92: DIRFLG */
    int16_t parameter_space;       /* 96: set at delivery, 1 while curves are read in parameter space */
} IGES_RULED_DATA;

/* Frees a payload of class cls with everything it holds (the library
 * objects inside it, its pieces, its senses). */
void iges_free_payload(int16_t cls, void *payload);

/* The host reads every payload by byte offset.  Records without pointers
 * have the same bytes on every build and are checked everywhere; the others
 * are checked for the 32-bit Windows build, the plug-in's own, and use
 * natural alignment elsewhere. */
#ifdef __cplusplus
static_assert(sizeof(IGES_DATA_HEADER) == 12 && offsetof(IGES_DATA_HEADER, blank) == 4 &&
                  offsetof(IGES_DATA_HEADER, subordinate) == 6 && offsetof(IGES_DATA_HEADER, mode) == 8 &&
                  offsetof(IGES_DATA_HEADER, hierarchy) == 10,
              "IGES_DATA_HEADER");
static_assert(sizeof(IGES_ARC_DATA) == 120, "IGES_ARC_DATA size");
static_assert(offsetof(IGES_ARC_DATA, centre) == 16 && offsetof(IGES_ARC_DATA, radius) == 40 &&
                  offsetof(IGES_ARC_DATA, normal) == 48 && offsetof(IGES_ARC_DATA, start) == 72 &&
                  offsetof(IGES_ARC_DATA, end) == 96,
              "IGES_ARC_DATA fields");
static_assert(sizeof(IGES_LINE_DATA) == 64 && offsetof(IGES_LINE_DATA, start) == 16 &&
                  offsetof(IGES_LINE_DATA, end) == 40,
              "IGES_LINE_DATA");
static_assert(sizeof(IGES_PLANE_BLOCK) == 56 && offsetof(IGES_PLANE_BLOCK, normal_point) == 24 &&
                  offsetof(IGES_PLANE_BLOCK, half_size) == 48,
              "IGES_PLANE_BLOCK");
static_assert(sizeof(IGES_BLOCK_DATA) == 216 && offsetof(IGES_BLOCK_DATA, lx) == 16 &&
                  offsetof(IGES_BLOCK_DATA, ly) == 24 && offsetof(IGES_BLOCK_DATA, lz) == 32 &&
                  offsetof(IGES_BLOCK_DATA, ltx) == 40 && offsetof(IGES_BLOCK_DATA, corner) == 48 &&
                  offsetof(IGES_BLOCK_DATA, corner_x) == 72 && offsetof(IGES_BLOCK_DATA, corner_z) == 96 &&
                  offsetof(IGES_BLOCK_DATA, corner_ltx) == 120 && offsetof(IGES_BLOCK_DATA, wedge_point) == 144 &&
                  offsetof(IGES_BLOCK_DATA, x_axis) == 168 && offsetof(IGES_BLOCK_DATA, z_axis) == 192,
              "IGES_BLOCK_DATA");
static_assert(sizeof(IGES_CYLINDER_DATA) == 104 && offsetof(IGES_CYLINDER_DATA, height) == 16 &&
                  offsetof(IGES_CYLINDER_DATA, radius) == 24 && offsetof(IGES_CYLINDER_DATA, base) == 32 &&
                  offsetof(IGES_CYLINDER_DATA, top) == 56 && offsetof(IGES_CYLINDER_DATA, axis) == 80,
              "IGES_CYLINDER_DATA");
static_assert(sizeof(IGES_CONE_DATA) == 112 && offsetof(IGES_CONE_DATA, height) == 16 &&
                  offsetof(IGES_CONE_DATA, r1) == 24 && offsetof(IGES_CONE_DATA, r2) == 32 &&
                  offsetof(IGES_CONE_DATA, base) == 40 && offsetof(IGES_CONE_DATA, top) == 64 &&
                  offsetof(IGES_CONE_DATA, axis) == 88,
              "IGES_CONE_DATA");
static_assert(sizeof(IGES_SPHERE_DATA) == 48 && offsetof(IGES_SPHERE_DATA, radius) == 16 &&
                  offsetof(IGES_SPHERE_DATA, centre) == 24,
              "IGES_SPHERE_DATA");
static_assert(sizeof(IGES_TORUS_DATA) == 104 && offsetof(IGES_TORUS_DATA, r1) == 16 &&
                  offsetof(IGES_TORUS_DATA, r2) == 24 && offsetof(IGES_TORUS_DATA, centre) == 32 &&
                  offsetof(IGES_TORUS_DATA, centre_axis) == 56 && offsetof(IGES_TORUS_DATA, axis) == 80,
              "IGES_TORUS_DATA");
static_assert(sizeof(IGES_OFFSET_DATA) == 40 && offsetof(IGES_OFFSET_DATA, distance) == 24 &&
                  offsetof(IGES_OFFSET_DATA, base_de) == 32 && offsetof(IGES_OFFSET_DATA, base_host_id) == 36,
              "IGES_OFFSET_DATA");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(IGES_PLANE_DATA) == 16 && offsetof(IGES_PLANE_DATA, block) == 12, "IGES_PLANE_DATA");
static_assert(sizeof(IGES_UV_PATH) == 8 && offsetof(IGES_UV_PATH, uv) == 4, "IGES_UV_PATH");
static_assert(sizeof(IGES_NURBS_PAYLOAD) == 96 && offsetof(IGES_NURBS_PAYLOAD, upper) == 12 &&
                  offsetof(IGES_NURBS_PAYLOAD, degree) == 16 && offsetof(IGES_NURBS_PAYLOAD, planar) == 20 &&
                  offsetof(IGES_NURBS_PAYLOAD, closed) == 24 && offsetof(IGES_NURBS_PAYLOAD, polynomial) == 28 &&
                  offsetof(IGES_NURBS_PAYLOAD, zero) == 32 && offsetof(IGES_NURBS_PAYLOAD, knot_count) == 36 &&
                  offsetof(IGES_NURBS_PAYLOAD, point_count) == 40 && offsetof(IGES_NURBS_PAYLOAD, knots) == 44 &&
                  offsetof(IGES_NURBS_PAYLOAD, weights) == 48 && offsetof(IGES_NURBS_PAYLOAD, points) == 52 &&
                  offsetof(IGES_NURBS_PAYLOAD, t0) == 56 && offsetof(IGES_NURBS_PAYLOAD, t1) == 64 &&
                  offsetof(IGES_NURBS_PAYLOAD, normal) == 72,
              "IGES_NURBS_PAYLOAD");
static_assert(sizeof(IGES_PSPLINE_DATA) == 688 && offsetof(IGES_PSPLINE_DATA, zero) == 12 &&
                  offsetof(IGES_PSPLINE_DATA, ctype) == 16 && offsetof(IGES_PSPLINE_DATA, degree) == 20 &&
                  offsetof(IGES_PSPLINE_DATA, segments) == 24 && offsetof(IGES_PSPLINE_DATA, breakpoints) == 28 &&
                  offsetof(IGES_PSPLINE_DATA, coefficients) == 32 && offsetof(IGES_PSPLINE_DATA, sub_kind) == 36 &&
                  offsetof(IGES_PSPLINE_DATA, companion) == 40,
              "IGES_PSPLINE_DATA");
static_assert(sizeof(IGES_PSURFACE_DATA) == 688 && offsetof(IGES_PSURFACE_DATA, v_patches) == 12 &&
                  offsetof(IGES_PSURFACE_DATA, u_patches) == 16 && offsetof(IGES_PSURFACE_DATA, u_breakpoints) == 20 &&
                  offsetof(IGES_PSURFACE_DATA, v_breakpoints) == 24 && offsetof(IGES_PSURFACE_DATA, coefficients) == 28 &&
                  offsetof(IGES_PSURFACE_DATA, parameter_space) == 32 && offsetof(IGES_PSURFACE_DATA, stack) == 40,
              "IGES_PSURFACE_DATA");
static_assert(sizeof(IGES_NURBS_SURFACE_DATA) == 120 && offsetof(IGES_NURBS_SURFACE_DATA, k1) == 12 &&
                  offsetof(IGES_NURBS_SURFACE_DATA, prop) == 28 && offsetof(IGES_NURBS_SURFACE_DATA, nu) == 48 &&
                  offsetof(IGES_NURBS_SURFACE_DATA, nku) == 56 && offsetof(IGES_NURBS_SURFACE_DATA, u_knots) == 64 &&
                  offsetof(IGES_NURBS_SURFACE_DATA, points) == 76 && offsetof(IGES_NURBS_SURFACE_DATA, u0) == 80 &&
                  offsetof(IGES_NURBS_SURFACE_DATA, v1) == 104 &&
                  offsetof(IGES_NURBS_SURFACE_DATA, parameter_space) == 112,
              "IGES_NURBS_SURFACE_DATA");
static_assert(sizeof(IGES_CURVE_PIECE) == 808 && offsetof(IGES_CURVE_PIECE, kind) == 4 &&
                  offsetof(IGES_CURVE_PIECE, u) == 104 && offsetof(IGES_CURVE_PIECE, t0) == 792 &&
                  offsetof(IGES_CURVE_PIECE, t1) == 800,
              "IGES_CURVE_PIECE");
static_assert(sizeof(IGES_SWEEP_DATA) == 184 && offsetof(IGES_SWEEP_DATA, type) == 12 &&
                  offsetof(IGES_SWEEP_DATA, axis) == 16 && offsetof(IGES_SWEEP_DATA, point) == 64 &&
                  offsetof(IGES_SWEEP_DATA, amount) == 88 && offsetof(IGES_SWEEP_DATA, direction) == 96 &&
                  offsetof(IGES_SWEEP_DATA, axis_point) == 120 && offsetof(IGES_SWEEP_DATA, form) == 144 &&
                  offsetof(IGES_SWEEP_DATA, start_angle) == 152 && offsetof(IGES_SWEEP_DATA, end_angle) == 160 &&
                  offsetof(IGES_SWEEP_DATA, piece_count) == 168 && offsetof(IGES_SWEEP_DATA, first) == 172 &&
                  offsetof(IGES_SWEEP_DATA, parameter_space) == 176,
              "IGES_SWEEP_DATA");
/* The conic's Spline has a table of virtual operations and the path's
 * K_ELEMENT holds a Spline, so these two records are not standard-layout
 * and offsetof on them is only conditionally supported.  The members sit
 * in no virtual base, and GCC (like every compiler for this target) lays
 * them out in declaration order at the offsets it reports, so the checks
 * hold; the warning is silenced for them alone.  The ruled record's
 * ElementLists are standard-layout and need no such care. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(IGES_CONIC_DATA) == 108 && offsetof(IGES_CONIC_DATA, spline) == 12, "IGES_CONIC_DATA");
static_assert(sizeof(IGES_PATH_DATA) == 312 && offsetof(IGES_PATH_DATA, element) == 16, "IGES_PATH_DATA");
#pragma GCC diagnostic pop
static_assert(sizeof(ElementList) == 20, "ElementList size");
static_assert(sizeof(IGES_RULED_DATA) == 100 && offsetof(IGES_RULED_DATA, h) == 20 &&
                  offsetof(IGES_RULED_DATA, rail) == 32 && offsetof(IGES_RULED_DATA, rail_count) == 72 &&
                  offsetof(IGES_RULED_DATA, pspline) == 80 && offsetof(IGES_RULED_DATA, form) == 88 &&
                  offsetof(IGES_RULED_DATA, dirflg) == 92 && offsetof(IGES_RULED_DATA, parameter_space) == 96,
              "IGES_RULED_DATA");
#endif
#endif

#endif
