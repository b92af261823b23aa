/* kelm_paras.h: K_PARAS, the parametric record through which the IGES
 * importer hands the host the exact definition of a curve, surface or solid
 * (element code IMP_PARAS), and the records the host reads through it.
 *
 * The host receives a K_PARAS from kelm_in_get_paras_fun, writes its own
 * ids for the object (host_id1, host_id2) and the element ids it created
 * (id_count, ids), then calls kelm_in_get_work_on, which takes the ids over
 * and frees the record with its payload.  Exactly one payload slot is set:
 * the one of the record's class (k_paras_slot).
 *
 * Layout: the offsets in the comments are those of the 32-bit Windows
 * build, checked there; 64-bit builds use natural alignment (the payload
 * pointers move), so read the fields by name, never by a literal offset. */
#ifndef KELM_PARAS_H
#define KELM_PARAS_H

#include <stddef.h>
#include <stdint.h>

#include "kelm_base.h"

#define K_PARAS_SLOTS 19

typedef struct K_PARAS {
    int16_t reserved0;            /*   0 */
    int16_t class_id;             /*   2 2000 .. 2033 */
    int32_t reserved4;            /*   4 */
    int32_t host_id1;             /*   8 written by the host */
    int32_t host_id2;             /*  12 written by the host */
    int32_t reserved16[2];        /*  16 */
    int32_t ref_id1;              /*  24 the referenced record's host ids */
    int32_t ref_id2;              /*  28 */
    int16_t blanked;              /*  32 1 when the IGES entity is blanked */
    int16_t reserved34;           /*  34 */
    int32_t de;                   /*  36 DE number of the IGES entity */
    int32_t iges_type;            /*  40 */
    void *payload[K_PARAS_SLOTS]; /*  44 only the slot of class_id is set */
    char reserved120[36];         /* 120 */
    int32_t id_count;             /* 156 written by the host */
    int32_t *ids;                 /* 160 written by the host */
} K_PARAS;

/* The payload slot of a class (order 2000-2007, 2015, 2008, 2009,
 * 2026-2031, 2033, 2032), or -1 for a class that has none. */
static inline int k_paras_slot(int class_id)
{
    switch (class_id) {
    case 2000: case 2001: case 2002: case 2003:
    case 2004: case 2005: case 2006: case 2007:
        return class_id - 2000;
    case 2015: return 8;
    case 2008: return 9;
    case 2009: return 10;
    case 2026: case 2027: case 2028: case 2029: case 2030: case 2031:
        return 11 + (class_id - 2026);
    case 2033: return 17;
    case 2032: return 18;
    default: return -1;
    }
}

/* One list of host element ids that make up one boundary. */
typedef struct K_WORK_ON {
    int32_t count;
    int32_t capacity;
    int32_t *ids;
} K_WORK_ON;

/* Payload of class 2002: trimmed surfaces, bounded planes and bounded
 * surfaces (the latter two stored with IGES type 144). */
typedef struct IGES_BOUNDARY_PAYLOAD {
    int16_t has_outer;            /*  0 an outer boundary is given */
    int16_t outer_is_own;         /*  2 the outer boundary is the surface's own */
    int32_t work_on_count;        /*  4 set at delivery */
    K_WORK_ON *work_on;           /*  8 set at delivery; the importer's, valid until get_work_on */
    int32_t ref_host_id;          /* 12 host id 1 of the surface's record (set at delivery) */
    int32_t sense_count;          /* 16 bounded surface only */
    int16_t *senses;              /* 20 1 = reversed; bounded surface only */
    int16_t bounded_surface;      /* 24 1 for a bounded surface */
} IGES_BOUNDARY_PAYLOAD;

#if defined(__cplusplus) && defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(K_PARAS) == 164, "K_PARAS size");
static_assert(offsetof(K_PARAS, class_id) == 2, "K_PARAS.class_id");
static_assert(offsetof(K_PARAS, host_id1) == 8, "K_PARAS.host_id1");
static_assert(offsetof(K_PARAS, host_id2) == 12, "K_PARAS.host_id2");
static_assert(offsetof(K_PARAS, ref_id1) == 24, "K_PARAS.ref_id1");
static_assert(offsetof(K_PARAS, ref_id2) == 28, "K_PARAS.ref_id2");
static_assert(offsetof(K_PARAS, blanked) == 32, "K_PARAS.blanked");
static_assert(offsetof(K_PARAS, de) == 36, "K_PARAS.de");
static_assert(offsetof(K_PARAS, iges_type) == 40, "K_PARAS.iges_type");
static_assert(offsetof(K_PARAS, payload) == 44, "K_PARAS.payload");
static_assert(offsetof(K_PARAS, id_count) == 156, "K_PARAS.id_count");
static_assert(offsetof(K_PARAS, ids) == 160, "K_PARAS.ids");
static_assert(offsetof(K_WORK_ON, capacity) == 4 && offsetof(K_WORK_ON, ids) == 8, "K_WORK_ON fields");
static_assert(sizeof(K_WORK_ON) == 12, "K_WORK_ON size");
static_assert(sizeof(IGES_BOUNDARY_PAYLOAD) == 28, "IGES_BOUNDARY_PAYLOAD size");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, outer_is_own) == 2, "boundary.outer_is_own");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, work_on_count) == 4, "boundary.work_on_count");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, work_on) == 8, "boundary.work_on");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, ref_host_id) == 12, "boundary.ref_host_id");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, sense_count) == 16, "boundary.sense_count");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, senses) == 20, "boundary.senses");
static_assert(offsetof(IGES_BOUNDARY_PAYLOAD, bounded_surface) == 24, "boundary.bounded_surface");
#endif

#endif
