/* sablet.h: the entry points of the milling export plug-in `sablet`
 * (export/tarvo/sablet.cpp).  The protocol's types and calling order are in
 * inc/kelm_export.h; the milling library it binds at run time is described
 * by trombel/trombel.h.
 *
 * Every result is KEX_OK (1) or KEX_FAILED (9); after 9 the reason is the
 * text of kelm_ex_get_last_error, one of
 *   "trombel.dll not load"                       the library is not found
 *   "function not found in trombel.dll"          an entry point is missing
 *   "Output file not opened"                     no output path, or open_geo gave 0
 *   "Unit factor is not valid"                   a unit factor of 0 or not finite
 *   "Not enough memory to create tarvo geometry" a create gave -1, or memory ran out
 *   "Value out of range for tarvo geometry"      a value of the element is NaN or
 *                                                infinite, or overflows when scaled
 *   "Error at creation TARVO geometry"           Save_Geometry failed
 * A call that needs a started export before one (or after its end) returns
 * 9 and leaves the text as it was. */
#ifndef SABLET_H
#define SABLET_H

#include "kelm_export.h"

/* Copies the tolerance block into kelmtoll and the unit factor, loads the
 * milling library by its file name, binds its entry points, sets up its
 * database and opens the output named by start->file_path. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_start_export(K_START_PARAMS *start, K_FILE_INFO *units);

/* Creates a point, segment, circle, arc or text (element types 1, 2, 4, 5,
 * 14) with the attribute's line font and layer set; type 8 and other
 * types create nothing.  A text outside the XY plane is skipped (1). */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_element(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);

/* Opens an aggregate of the host's attribute kind (9 family, 10 profile,
 * 11 group, 15 dimension, 17, 18; other kinds collect nothing). */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_start_aggregate(short kind);

/* Creates one member of the open aggregate and records it; a member that
 * cannot be created or holds a value out of range gives 9. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_aggregate(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);

/* Creates the aggregate of the recorded members and closes it. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_end_aggregate(void);

/* Confirms and saves the database, then closes output and database. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_end_export(void);

/* Frees what an unfinished aggregate left and unloads the library.  An
 * export that was started but not saved is closed first and its output file
 * removed (a regular file only).  Nonzero when a library was unloaded, 0
 * when none was loaded. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_free_export(void);

/* The last message (the plug-in's memory; empty before the first). */
KELM_EXTERN_C KELM_EXPORT kchar *kelm_ex_get_last_error(void);

/* The 8-bit text "3.0" (static). */
KELM_EXTERN_C KELM_EXPORT char *kelm_ex_get_version(void);

/* Accepted and ignored: 1. */
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_layer(kchar *name, short visible, short index);
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_palette_def(short number, unsigned char red,
                                                         unsigned char green, unsigned char blue);
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_view(K_CAMERA *camera, kchar *name);
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_workplane(K_WORKPLANE *workplane);
KELM_EXTERN_C KELM_EXPORT short kelm_ex_send_dim_header(void *header);

#endif
