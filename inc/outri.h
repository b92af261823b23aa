/* outri.h: the facet output protocol between the host and the plug-in
 * `lurvin` (facet/dxf/dxf.cpp): the records OUTRI_START, OUTRI_FACET and
 * OUTRI_ATTRIB and the four outri_* entry points (C linkage, the platform's
 * default calling convention).
 *
 * The host owns every record; the plug-in keeps no pointer into one after
 * a call.  Lengths arrive in metres.
 *
 * Layout: the 32-bit Windows build has the host's byte offsets exactly
 * (checked below): in OUTRI_START the path pointer at 1532, the unit name at
 * 1536 and the tolerance block at 2048.  On 64-bit the pointer has 8 bytes
 * and natural alignment, so it takes bytes 1528 to 1535 (the reserved area
 * before it is 4 bytes shorter); the unit name stays at 1536 and the
 * tolerance block at 2048.  OUTRI_FACET and OUTRI_ATTRIB hold no pointer
 * and have the same offsets on every build.  Code uses offsetof, never a
 * literal offset. */
#ifndef OUTRI_H
#define OUTRI_H

#include <stddef.h>
#include "kelm_base.h"
#include "krecords.h"

typedef struct OUTRI_START {
    unsigned char reserved[1536 - sizeof(kchar *)]; /* not read */
    const kchar *path;          /* output file path (wide text) */
    kchar unit_name[256];       /* "MILLIMETERS" selects millimetres, any other text inches */
    K_TOLERANCE tolerance;      /* copied whole into kelmtoll */
} OUTRI_START;

/* A corner: x, y, z in metres; the other 24 bytes are not read. */
typedef struct OUTRI_VERTEX {
    double x, y, z;
    unsigned char reserved[24];
} OUTRI_VERTEX;

typedef struct OUTRI_FACET {
    OUTRI_VERTEX vertex[4];
    unsigned char count;        /* 4 uses the fourth vertex; another value repeats the third */
    unsigned char edges;        /* bit 0 to bit 3 set: edge 1 to 4 visible */
} OUTRI_FACET;

typedef struct OUTRI_ATTRIB {
    unsigned char reserved[12]; /* not read */
    unsigned char colour;       /* colour index; the DXF colour is index + 1 */
    unsigned char layers[32];   /* 256-bit layer set, bit n = byte n / 8, bit n % 8 from the LSB */
    unsigned char reserved_tail[3];
} OUTRI_ATTRIB;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(OUTRI_START, path) == 1532, "OUTRI_START.path");
static_assert(offsetof(OUTRI_START, unit_name) == 1536, "OUTRI_START.unit_name");
static_assert(offsetof(OUTRI_START, tolerance) == 2048, "OUTRI_START.tolerance");
static_assert(sizeof(OUTRI_VERTEX) == 48, "OUTRI_VERTEX is 48 bytes");
static_assert(offsetof(OUTRI_FACET, vertex[1]) == 48, "OUTRI_FACET.vertex[1]");
static_assert(offsetof(OUTRI_FACET, vertex[2]) == 96, "OUTRI_FACET.vertex[2]");
static_assert(offsetof(OUTRI_FACET, vertex[3]) == 144, "OUTRI_FACET.vertex[3]");
static_assert(offsetof(OUTRI_FACET, count) == 192, "OUTRI_FACET.count");
static_assert(offsetof(OUTRI_FACET, edges) == 193, "OUTRI_FACET.edges");
static_assert(offsetof(OUTRI_ATTRIB, colour) == 12, "OUTRI_ATTRIB.colour");
static_assert(offsetof(OUTRI_ATTRIB, layers) == 13, "OUTRI_ATTRIB.layers");
#endif

/* Result of outri_start_output and outri_send_mesh when nothing can be
 * written (no stream: the file could not be opened, or memory ran out). */
#define OUTRI_NO_STREAM 1

#ifdef __cplusplus
extern "C" {
#endif

/* Starts an output: copies the tolerance block into kelmtoll, picks the unit,
 * opens the file (path converted to 8-bit text, at most 255 bytes with its
 * NUL) and writes the header, the tables (five layers "LAY1" to "LAY5"), an
 * empty BLOCKS section and the start of the ENTITIES section.  An output still
 * open from an earlier start is closed first.
 * Returns 0 when the file is started.  Returns 1 with no stream and no
 * drawing when the path is missing or does not convert, when the file
 * cannot be opened ("NOFILE" is then reported through the toolkit's message
 * files), when memory runs out or when the file refuses the bytes of its
 * beginning (a full disk); otherwise the first nonzero result of a writer. */
KELM_EXPORT short outri_start_output(OUTRI_START *start);

/* Writes one facet as a 3DFACE: corners scaled to the output unit, colour
 * index + 1, layer by the change of the layer set.  Returns 0 written, 1
 * nothing written (no stream or drawing, a NULL record, out of memory, or a
 * stream that has refused bytes, as on a full disk). */
KELM_EXPORT short outri_send_mesh(OUTRI_FACET *facet, OUTRI_ATTRIB *attrib);

/* Writes the end of the ENTITIES section and of the file, closes the stream
 * and frees the drawing.  Does nothing when no output is started. */
KELM_EXPORT void outri_end_output(void);

/* The 8-bit text "2.0" (static, not to be freed). */
KELM_EXPORT char *outri_get_version(void);

#ifdef __cplusplus
}
#endif

/* Signatures for the host's binding by name. */
typedef short (*outri_start_output_fn)(OUTRI_START *);
typedef short (*outri_send_mesh_fn)(OUTRI_FACET *, OUTRI_ATTRIB *);
typedef void (*outri_end_output_fn)(void);
typedef char *(*outri_get_version_fn)(void);

#endif
