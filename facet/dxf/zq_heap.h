/* zq_heap.h: the DXF writer toolkit's heap (facet/dxf/zq_heap.cpp).
 *
 * Toolkit records come from the general heap, not the traced allocator, and
 * every block is zero-filled.  When a block cannot be had the toolkit prints
 * its allocation-failure banner (zq_alloc_failure) and the allocating routine
 * returns its failure result: the process goes on.  A test hook makes the
 * n-th allocation from now fail, so every out-of-memory path can be run. */
#ifndef ZQ_HEAP_H
#define ZQ_HEAP_H

#include <stddef.h>
#include "kelm_base.h"

/* A zero-filled block of size bytes (0 gives a valid 1-byte block).  On
 * failure prints the banner naming routine and returns NULL. */
KELM_API void *zq_heap_alloc(size_t size, const char *routine);

/* A heap copy of the NUL-terminated text s, sized from its length; NULL for
 * s NULL (silently) or when memory runs out (banner). */
KELM_API char *zq_heap_strdup(const char *s, const char *routine);

/* Returns a block to the heap; NULL is ignored. */
KELM_API void zq_heap_free(void *p);

/* Prints to standard output the toolkit's allocation-failure banner: a line
 * of 35 asterisks, "Memory Allocation Error", "Aborted Program in Routine: "
 * with the routine's name, and the asterisks again.  Returns; the caller
 * reports its failure result. */
KELM_API void zq_alloc_failure(const char *routine);

/* Test hook: the n-th toolkit allocation from now fails (1 = the next one),
 * once; 0 cancels a pending failure. */
KELM_API void zq_heap_fail_at(unsigned long n);

/* Blocks handed out and not yet freed (for leak checks in tests). */
KELM_API long zq_heap_live_blocks(void);

#endif
