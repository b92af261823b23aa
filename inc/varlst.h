/* varlst.h: VARLST, byte blocks of varying length under numeric keys
 * (VARLST_ family), defined in kelmlib/varlst.cpp.
 *
 * The blocks are appended to one buffer that only grows; a KLST (klist.h)
 * maps each key (a 1-based, sparse KLST position) to the block's offset and
 * size.  A replaced or deleted block keeps its bytes; deleted records go to
 * a free list that is kept but never reused.  Memory is the traced
 * allocator's (kmem.h), traced with the caller's file, line and label.
 *
 * Unless said otherwise the functions return 1 for success and 0 for
 * failure. */
#ifndef VARLST_H
#define VARLST_H

#include "kelm_base.h"
#include "klist.h"

/* One index record: where a key's block lies in the buffer. */
typedef struct VARLST_ENTRY {
    uint32_t offset;  /* bytes from the start of the buffer */
    uint32_t size;    /* bytes of the block */
} VARLST_ENTRY;

typedef struct VARLST {
    KLST index;            /* key -> VARLST_ENTRY */
    KLST free_list;        /* VARLST_ENTRY records of deleted blocks */
    int32_t growth_bytes;  /* bytes added per growth: block size x count */
    int32_t capacity;      /* bytes allocated */
    int32_t free_bytes;    /* bytes left at the end of the buffer */
    int32_t fill_offset;   /* bytes in use; the next block goes here */
    unsigned char *buffer; /* the byte buffer */
} VARLST;

static_assert(sizeof(VARLST_ENTRY) == 8, "VARLST_ENTRY is 8 bytes");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(VARLST) == 76, "VARLST is 76 bytes");
#endif

/* Writes a message line (file, line, label) to the trace, initialises index
 * and free list with capacity and step count and allocates a zero-filled
 * buffer of count x block_size bytes (label "Buffer init").  Returns 0 with
 * *v all zero when count or block_size is not positive, when count x
 * block_size does not fit in 31 bits (the buffer could never grow) or when
 * memory runs out. */
KELM_API short VARLST_init(VARLST *v, short count, long block_size, const char *file, int line,
                           const char *label);

/* Writes a message line, frees both lists and the buffer (label "FREE
 * BUFFER") and leaves *v all zero.  Returns 1; a zeroed VARLST is accepted. */
KELM_API short VARLST_free(VARLST *v, const char *file, int line, const char *label);

/* Copies size bytes of src into the buffer under key, replacing any earlier
 * record of the key.  When fewer than size bytes are free the buffer grows
 * by whole multiples of the growth bytes (traced with file, line and label).
 * Returns 0 with nothing stored when key is 0 or does not fit in 32 bits,
 * src is NULL with size > 0, the buffer would pass 2^31 - 1 bytes or cannot
 * grow, or the index cannot take the key; recorded blocks stay valid. */
KELM_API short VARLST_put(VARLST *v, unsigned long key, const void *src, unsigned int size,
                          const char *file, int line, const char *label);

/* Copies the key's block to dst and returns its size; 0 with dst untouched
 * when the key is not set. */
KELM_API unsigned int VARLST_get(VARLST *v, unsigned long key, void *dst);

/* *p = the key's block inside the buffer, and its size as the result; NULL
 * and 0 when the key is not set.  The address is valid until the next
 * VARLST_put that grows the buffer. */
KELM_API unsigned int VARLST_getptr_void(VARLST *v, unsigned long key, void **p);

/* The key's block size, 0 when the key is not set. */
KELM_API unsigned int VARLST_getsize(VARLST *v, unsigned long key);

/* Moves the key's record to the free list and clears the key (its bytes
 * stay in the buffer).  0 when the key is not set or the free list cannot
 * take the record (the key then stays set). */
KELM_API short VARLST_delete(VARLST *v, unsigned long key);

/* One past the highest key ever used (1 for a new store, 0 for one that is
 * not initialised): callers append with it. */
KELM_API unsigned long VARLST_next_key_free(VARLST *v);

#endif
