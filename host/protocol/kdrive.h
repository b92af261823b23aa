/* kdrive.h: the host's walk through an import plug-in (family kdrv_,
 * host/protocol/kdrive.cpp).  One entry table holds the kelm_in_* entry
 * points of inc/kelm_import.h, bound by name from a loaded plug-in or taken
 * from a plug-in's core linked in; kdrv_run calls them in the protocol's
 * order and hands every record that arrives to a recorder:
 *   kelm_in_get_version, kelm_in_start_import, kelm_in_get_layer until 8
 *   (kelm_in_set_layer_index after each layer), kelm_in_get_palette_def and
 *   kelm_in_get_view until 8, kelm_in_get_element until 8 or 9 (the
 *   dimension header after code 3, the symbol header after code 12, the
 *   parametric record after code 11 and kelm_in_get_work_on after the
 *   recorder has seen it), kelm_in_end_import.
 * The caller fills the start and file records (where the files are, the
 * tolerances, the report); what a recorder makes of a record (printing,
 * keeping, checking) is its own.  Used by kelmhost, the importers' tests,
 * fuzz targets and benchmarks alike, so they all speak the protocol one way. */
#ifndef KDRIVE_H
#define KDRIVE_H

#include <stddef.h>
#include <stdint.h>

#include "kelm_import.h"
#include "kelm_paras.h"

/* The import entry points, one slot per name of KELM_IN_ENTRY_NAMES in that
 * order, so that a loader binds them slot by slot (host_bind_import of
 * host/host_common.h). */
typedef struct KDRV_ENTRY {
    KELM_IN_START_IMPORT_FN start;
    KELM_IN_GET_LAYER_FN get_layer;
    KELM_IN_SET_LAYER_INDEX_FN set_layer_index;
    KELM_IN_GET_PALETTE_DEF_FN get_palette_def;
    KELM_IN_GET_VIEW_FN get_view;
    KELM_IN_GET_ELEMENT_FN get_element;
    KELM_IN_GET_DIM_HEADER_FN get_dim_header;
    KELM_IN_GET_SYM_HEADER_FN get_sym_header;
    KELM_IN_GET_PARAS_FUN_FN get_paras_fun;
    KELM_IN_GET_WORK_ON_FN get_work_on;
    KELM_IN_PARAS_MESSAGE_FN paras_message;
    KELM_IN_GET_LAST_ERROR_FN get_last_error;
    KELM_IN_END_IMPORT_FN end;
    KELM_IN_GET_VERSION_FN version;
} KDRV_ENTRY;

/* The table of a plug-in core linked into the program: use where the
 * kelm_in_* declarations of that core are in scope. */
#define KDRV_LINKED_ENTRY                                                      \
    {kelm_in_start_import,    kelm_in_get_layer,      kelm_in_set_layer_index, \
     kelm_in_get_palette_def, kelm_in_get_view,       kelm_in_get_element,     \
     kelm_in_get_dim_header,  kelm_in_get_sym_header, kelm_in_get_paras_fun,   \
     kelm_in_get_work_on,     kelm_in_paras_message,  kelm_in_get_last_error,  \
     kelm_in_end_import,      kelm_in_get_version}

/* How a walk goes beyond the protocol's order. */
typedef struct KDRV_OPTIONS {
    short first_layer_index;  /* the host index of the first layer */
    short layer_index_wrap;   /* > 0: indices run modulo this */
    long max_layers;          /* layers taken at most (the rest are not asked for) */
    bool palette_and_views;   /* ask for the colours and the views */
    bool fresh_records;       /* zero the attribute record and the element type before each element call */
    long max_element_calls;   /* > 0: calls of kelm_in_get_element at most */
} KDRV_OPTIONS;

/* first layer 1, at most 32767 layers, colours and views asked for, the
 * element records kept between calls, no bound on the element calls. */
KDRV_OPTIONS kdrv_default_options(void);

/* What one element call delivered, beside the two records. */
typedef struct KDRV_DELIVERY {
    short code;                    /* the result of kelm_in_get_element */
    long call;                     /* 0, 1, ...: which element call */
    const K_DIM_HEADER *dim;       /* code 3: the header, else NULL */
    const K_SYM_HEADER *sym;       /* code 12: the header, else NULL */
    K_PARAS *paras;                /* code 11: kelm_in_get_paras_fun's record (may be NULL) */
} KDRV_DELIVERY;

/* Receives what arrives, in order.  Each function may be left as it is.
 * `entry` is the table being driven, set before the first call (a recorder
 * asks it for the last error, say).  A recorder that sets `halt` in any of
 * its functions ends the walk there: no entry point is called after it but
 * kdrv_run's kelm_in_end_import. */
struct KDRV_RECORDER {
    const KDRV_ENTRY *entry = nullptr;
    bool halt = false;
    virtual ~KDRV_RECORDER() {}
    /* kelm_in_start_import's result; version is kelm_in_get_version's text
     * (NULL when the plug-in gave none). */
    virtual void started(short result, const char *version, const K_FILE_INFO &info)
    {
        (void)result, (void)version, (void)info;
    }
    /* A layer: the host index given to it, kelm_in_get_layer's result and
     * kelm_in_set_layer_index's. */
    virtual void layer(short index, const kchar *name, short visible, short result, short set)
    {
        (void)index, (void)name, (void)visible, (void)result, (void)set;
    }
    virtual void palette_def(short number, unsigned char red, unsigned char green, unsigned char blue, short result)
    {
        (void)number, (void)red, (void)green, (void)blue, (void)result;
    }
    virtual void view(const K_CAMERA &camera, const kchar *name, short result)
    {
        (void)camera, (void)name, (void)result;
    }
    /* After the layers, colours and views, before the first element call. */
    virtual void before_elements(void) {}
    /* Every result of kelm_in_get_element, 8 and 9 included (the walk ends
     * after them whatever this returns).  false ends the walk here. */
    virtual bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attrib, K_ELEMENT &element)
    {
        (void)d, (void)attrib, (void)element;
        return true;
    }
    /* Just before kelm_in_end_import, with the last element result (0 when
     * no element was asked for). */
    virtual void closing(short last_code) { (void)last_code; }
};

/* How a walk ended. */
typedef struct KDRV_RESULT {
    short start;          /* kelm_in_start_import's result */
    short last_code;      /* the last element result; 0 when none */
    long element_calls;   /* calls of kelm_in_get_element */
    bool stopped;         /* the recorder ended the walk (halt, or false from element) */
    bool out_of_calls;    /* max_element_calls ran out before 8 or 9 */
    bool no_memory;       /* the element record could not be made: no element was asked for */
} KDRV_RESULT;

/* One whole import: start (on refusal straight to end), layers, colours and
 * views, elements, end.  The records start and info stay the caller's;
 * every slot of the entry table that the walk reaches must be set. */
KDRV_RESULT kdrv_run(const KDRV_ENTRY &entry, K_START_PARAMS *start, K_FILE_INFO *info, const KDRV_OPTIONS &options,
                     KDRV_RECORDER *recorder);

/* What kdrv_run does between the start and the end, for a caller that made
 * the start and makes the end itself: the layers (none with max_layers 0),
 * the colours and views when asked for, the elements.  result.start is
 * KIMP_READY; neither kelm_in_start_import nor kelm_in_end_import is called. */
KDRV_RESULT kdrv_deliver(const KDRV_ENTRY &entry, const KDRV_OPTIONS &options, KDRV_RECORDER *recorder);

#endif
