/* ll_list.h: the doubly linked list of the DXF writer toolkit (ll_ family,
 * facet/dxf/ll_list.cpp).  The drawing model (zq_dxf.h) keeps its tables,
 * blocks, entities and extended items in these lists.
 *
 * An item carries a data pointer and a 32-bit item-type code (a table code,
 * an entity type or one of the extended-item codes).  The list owns its
 * items, never their data: removing an item hands the data back to the
 * caller.  Items come from the toolkit's heap (zq_heap.h); the count is
 * 32-bit, so a list of any realistic length keeps an exact count. */
#ifndef LL_LIST_H
#define LL_LIST_H

#include "kelm_base.h"

typedef struct LL_ITEM {
    void *data;
    int32_t code;            /* item-type code of data */
    struct LL_ITEM *prev;    /* toward the first item */
    struct LL_ITEM *next;    /* toward the last item */
} LL_ITEM;

typedef struct LL_LIST {
    LL_ITEM *first;
    LL_ITEM *last;
    LL_ITEM *current;
    uint32_t count;
} LL_LIST;

/* Add modes of ll_add_list_item. */
enum { LL_FIRST = 0, LL_LAST = 1, LL_AFTER = 2, LL_BEFORE = 3 };

/* A new empty list; NULL when memory runs out (after the toolkit's
 * allocation-failure report).  Free it empty with ll_free_list. */
KELM_API LL_LIST *ll_create_list(void);

/* Adds an item holding data with the given code: mode 0 as the new first,
 * 2 after the current item, 3 before it, 1 and any other mode as the new
 * last.  In an empty list the item is first and last.  The new item becomes
 * current.  Returns 1; 0 when list is NULL or the item cannot be allocated
 * (the list is then unchanged). */
KELM_API short ll_add_list_item(LL_LIST *list, short mode, void *data, int32_t code);

/* Moves the current item: mode 0 to the first (returns 0), 1 to the last
 * (returns 1), 2 one toward the last (returns 2; past the last it wraps to
 * the first and returns 0), 3 one toward the first (returns 3; past the
 * first it wraps to the last and returns 1).  An empty list (or NULL)
 * returns 1.  Another mode changes nothing and returns 1. */
KELM_API short ll_seek_list(LL_LIST *list, short mode);

/* The current item's data, or NULL. */
KELM_API void *ll_get_list_item(const LL_LIST *list);

/* The current item's code, or 0. */
KELM_API int32_t ll_get_item_type(const LL_LIST *list);

/* Number of items (0 for NULL). */
KELM_API uint32_t ll_get_list_count(const LL_LIST *list);

/* Unlinks and frees one item and returns its data (which stays the
 * caller's): which 0 the first, 1 the last, 2 the item after the current
 * one, 3 the item before it, any other value the current one.  Then makes
 * current the first (then 0), the last (1), the item that followed (2) or
 * preceded (3) the removed one (the first or the last when there is none);
 * for another value of then the current item stays, or becomes the first
 * when the current one was removed.  A list
 * whose count reaches 0 is emptied.  NULL when there is no such item. */
KELM_API void *ll_remove_list_item(LL_LIST *list, short which, short then);

/* Frees an empty list and returns 0; a list that still holds items is left
 * alone and 8 returned.  NULL returns 0. */
KELM_API short ll_free_list(LL_LIST *list);

/* Resets a list header to the empty state (items are not freed). */
KELM_API void ll_clear_list(LL_LIST *list);

#endif
