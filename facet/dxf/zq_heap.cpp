/* zq_heap.cpp: the DXF writer toolkit's heap and its allocation-failure
 * banner (zq_heap_ and zq_alloc_failure; facet/dxf/zq_heap.h).  Plain
 * calloc/free underneath; the block count and the failure countdown are the
 * only state. */
#include "zq_heap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct {
    unsigned long fail_countdown; /* 0 = no injected failure pending */
    long live;                    /* blocks handed out, not yet freed */
} zq_heap;

static int zq_heap_injected_failure(void)
{
    if (zq_heap.fail_countdown == 0) return 0;
    return --zq_heap.fail_countdown == 0;
}

void *zq_heap_alloc(size_t size, const char *routine)
{
    void *p = zq_heap_injected_failure() ? NULL : calloc(1, size ? size : 1);
    if (p == NULL) {
        zq_alloc_failure(routine);
        return NULL;
    }
    zq_heap.live++;
    return p;
}

char *zq_heap_strdup(const char *s, const char *routine)
{
    if (s == NULL) return NULL;
    size_t n = strlen(s);
    char *d = (char *)zq_heap_alloc(n + 1, routine);
    if (d != NULL) memcpy(d, s, n + 1);
    return d;
}

void zq_heap_free(void *p)
{
    if (p == NULL) return;
    zq_heap.live--;
    free(p);
}

void zq_alloc_failure(const char *routine)
{
    static const char stars[] = "***********************************\n";
    fputs(stars, stdout);
    fputs("Memory Allocation Error      \n\n", stdout);
    fprintf(stdout, "Aborted Program in Routine: %s\n\n", routine ? routine : "");
    fputs(stars, stdout);
    fflush(stdout);
}

void zq_heap_fail_at(unsigned long n) { zq_heap.fail_countdown = n; }

long zq_heap_live_blocks(void) { return zq_heap.live; }
