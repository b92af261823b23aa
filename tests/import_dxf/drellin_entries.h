/* drellin_entries.h: the entry points of drellin's core, linked into the
 * import tests, so that KDRV_LINKED_ENTRY (kdrive.h) can name them all:
 * dxf_import.h declares only those the plug-in's own files call. */
#ifndef DRELLIN_ENTRIES_H
#define DRELLIN_ENTRIES_H

#include "kelm_import.h"

extern "C" {
short kelm_in_start_import(K_START_PARAMS *, K_FILE_INFO *);
short kelm_in_get_layer(kchar *, short *);
short kelm_in_set_layer_index(short);
short kelm_in_get_palette_def(short *, char *, char *, char *);
short kelm_in_get_view(K_CAMERA *, kchar *);
short kelm_in_get_element(K_ELEMENT_ATTRIB *, K_ELEMENT *);
void kelm_in_get_dim_header(void *);
void kelm_in_get_sym_header(void *);
K_PARAS *kelm_in_get_paras_fun(void);
void kelm_in_get_work_on(void);
void kelm_in_paras_message(char *, int, int);
kchar *kelm_in_get_last_error(void);
void kelm_in_end_import(void);
char *kelm_in_get_version(void);
}

#endif
