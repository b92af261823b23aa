/* ll_list.cpp: the toolkit's doubly linked list (ll_ family, declared in
 * facet/dxf/ll_list.h).  Items come from the toolkit heap; the data they
 * point to is the caller's. */
#include "ll_list.h"
#include "zq_heap.h"

#include <stddef.h>

LL_LIST *ll_create_list(void)
{
    // Neither this function nor ll_add_list_item sets every link field itself, so both rely on
    // zq_heap_alloc handing back zeroed memory.
    return (LL_LIST *)zq_heap_alloc(sizeof(LL_LIST), "ll_create_list");
}

short ll_add_list_item(LL_LIST *list, short mode, void *data, int32_t code)
{
    if (list == NULL) return 0;
    LL_ITEM *item = (LL_ITEM *)zq_heap_alloc(sizeof(LL_ITEM), "ll_add_list_item");
    if (item == NULL) return 0;
    item->data = data;
    item->code = code;

    LL_ITEM *cur = list->current;
    if (list->first == NULL) {
        list->first = list->last = item;
    } else if (mode == LL_FIRST || (mode == LL_BEFORE && cur == NULL)) {
        if (mode == LL_BEFORE) cur = list->first;
        item->next = list->first;
        list->first->prev = item;
        list->first = item;
    } else if (mode == LL_AFTER && cur != NULL) {
        item->prev = cur;
        item->next = cur->next;
        // The old successor must be relinked while cur->next still points to it; once cur->next is
        // overwritten, that item can no longer be reached from cur.
        if (cur->next) cur->next->prev = item; else list->last = item;
        cur->next = item;
    } else if (mode == LL_BEFORE) {
        item->next = cur;
        item->prev = cur->prev;
        if (cur->prev) cur->prev->next = item; else list->first = item;
        cur->prev = item;
    } else {
        // Reached by LL_LAST, by any unknown mode, and by LL_AFTER when there is no current item
        // to insert after.
        item->prev = list->last;
        list->last->next = item;
        list->last = item;
    }
    list->current = item;
    list->count++;
    return 1;
}

short ll_seek_list(LL_LIST *list, short mode)
{
    // The result 1 is shared with a move to the last item, so it does not by itself tell an empty
    // list from a filled one.
    if (list == NULL || list->first == NULL) return 1;
    switch (mode) {
    case 0:
        list->current = list->first;
        return 0;
    case 1:
        list->current = list->last;
        return 1;
    case 2:
        // A full walk seeks with mode 0, then repeats mode 2 while it returns 2. With items A, B,
        // C the results are 2, 2, then 0 as current wraps to A.
        if (list->current == NULL || list->current->next == NULL) {
            list->current = list->first;
            return 0;
        }
        list->current = list->current->next;
        return 2;
    case 3:
        if (list->current == NULL || list->current->prev == NULL) {
            list->current = list->last;
            return 1;
        }
        list->current = list->current->prev;
        return 3;
    default:
        return 1;
    }
}

void *ll_get_list_item(const LL_LIST *list)
{
    return (list && list->current) ? list->current->data : NULL;
}

int32_t ll_get_item_type(const LL_LIST *list)
{
    return (list && list->current) ? list->current->code : 0;
}

uint32_t ll_get_list_count(const LL_LIST *list) { return list ? list->count : 0; }

void *ll_remove_list_item(LL_LIST *list, short which, short then)
{
    if (list == NULL || list->first == NULL) return NULL;
    LL_ITEM *cur = list->current, *victim;
    switch (which) {
    case 0: victim = list->first; break;
    case 1: victim = list->last; break;
    // Unlike ll_seek_list, this does not wrap: with current on the last item there is no victim,
    // and NULL is returned with the list unchanged.
    case 2: victim = cur ? cur->next : NULL; break;
    case 3: victim = cur ? cur->prev : NULL; break;
    default: victim = cur; break;
    }
    if (victim == NULL) return NULL;

    // Both neighbours are saved here because the choice of the new current item needs them after
    // the victim is freed.
    LL_ITEM *before = victim->prev, *after = victim->next;
    if (before) before->next = after; else list->first = after;
    if (after) after->prev = before; else list->last = before;
    void *data = victim->data;
    zq_heap_free(victim);
    list->count--;

    // With no items left, then is ignored and the reset drops the current pointer, which could
    // still refer to the freed item.
    if (list->first == NULL) {
        ll_clear_list(list);
        return data;
    }
    switch (then) {
    case 0: list->current = list->first; break;
    case 1: list->current = list->last; break;
    // In A, B, C with current B, which 2 and then 2 remove C; after is NULL, so current becomes A.
    case 2: list->current = after ? after : list->first; break;
    case 3: list->current = before ? before : list->last; break;
    default:
        if (cur == victim) list->current = list->first;
        break;
    }
    return data;
}

short ll_free_list(LL_LIST *list)
{
    if (list == NULL) return 0;
    if (list->first != NULL || list->count != 0) return 8;
    zq_heap_free(list);
    return 0;
}

void ll_clear_list(LL_LIST *list)
{
    if (list == NULL) return;
    // Any items still linked become unreachable through the list, so their owner must have
    // released them or kept other pointers to them.
    list->first = list->last = list->current = NULL;
    list->count = 0;
}
