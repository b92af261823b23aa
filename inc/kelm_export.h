/* kelm_export.h: the host export protocol between the host and the milling
 * export plug-in `sablet` (export/tarvo/sablet.cpp): the kelm_ex_* entry
 * points and their types as the host looks them up by name.  The records
 * are the import protocol's (inc/kelm_import.h): the start record, the file
 * information with the unit factor, the attribute record and K_ELEMENT.
 *
 * Calling order: kelm_ex_start_export; then per element kelm_ex_send_element,
 * or per aggregate kelm_ex_start_aggregate, kelm_ex_send_aggregate per member
 * and kelm_ex_end_aggregate; then kelm_ex_end_export; last
 * kelm_ex_free_export.  The other entry points only after a start that
 * returned KEX_OK.  Results are shorts: KEX_OK or KEX_FAILED, the reason
 * then through kelm_ex_get_last_error. */
#ifndef KELM_EXPORT_H
#define KELM_EXPORT_H

#include "kelm_import.h"

enum {
    KEX_OK = 1,
    KEX_FAILED = 9
};

typedef short (*KELM_EX_START_EXPORT_FN)(K_START_PARAMS *start, K_FILE_INFO *units);
typedef short (*KELM_EX_SEND_ELEMENT_FN)(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);
typedef short (*KELM_EX_START_AGGREGATE_FN)(short kind);
typedef short (*KELM_EX_SEND_AGGREGATE_FN)(K_ELEMENT_ATTRIB *attrib, K_ELEMENT *element);
typedef short (*KELM_EX_END_AGGREGATE_FN)(void);
typedef short (*KELM_EX_END_EXPORT_FN)(void);
typedef short (*KELM_EX_FREE_EXPORT_FN)(void);
typedef kchar *(*KELM_EX_GET_LAST_ERROR_FN)(void);
typedef char *(*KELM_EX_GET_VERSION_FN)(void);
typedef short (*KELM_EX_SEND_LAYER_FN)(kchar *name, short visible, short index);
typedef short (*KELM_EX_SEND_PALETTE_DEF_FN)(short number, unsigned char red, unsigned char green,
                                             unsigned char blue);
typedef short (*KELM_EX_SEND_VIEW_FN)(K_CAMERA *camera, kchar *name);
typedef short (*KELM_EX_SEND_WORKPLANE_FN)(K_WORKPLANE *workplane);
typedef short (*KELM_EX_SEND_DIM_HEADER_FN)(void *header);

/* The names every export plug-in exports, in the order of the types above. */
#define KELM_EX_ENTRY_NAMES                                                   \
    "kelm_ex_start_export", "kelm_ex_send_element", "kelm_ex_start_aggregate", \
    "kelm_ex_send_aggregate", "kelm_ex_end_aggregate", "kelm_ex_end_export",  \
    "kelm_ex_free_export", "kelm_ex_get_last_error", "kelm_ex_get_version",   \
    "kelm_ex_send_layer", "kelm_ex_send_palette_def", "kelm_ex_send_view",    \
    "kelm_ex_send_workplane", "kelm_ex_send_dim_header"

#endif
