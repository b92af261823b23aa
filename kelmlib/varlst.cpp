/* varlst.cpp: the VARLST keyed block list (VARLST_ family), declared in
 * inc/varlst.h.  The index and the free list are KLSTs (klist.h); the
 * buffer is a traced allocation (kmem.h).
 *
 * Invariant: 0 <= fill_offset <= capacity, free_bytes = capacity -
 * fill_offset, and every record of the index lies inside [0, fill_offset).
 * A growth reallocates the buffer to its final size in one step. */
#include "varlst.h"

#include <string.h>

#include "kmem.h"

namespace {

// Sizes are worked out in 64 bits and held to this bound before being stored as int32_t.
const int64_t kMaxBytes = 0x7FFFFFFF;

bool lookup(const VARLST *v, unsigned long key, VARLST_ENTRY *e)
{
    // A zeroed VARLST, as left by VARLST_free or a failed VARLST_init, has next 0, so lookups on
    // it find nothing.
    if (v->index.next == 0 || key == 0) return false;
    return KLST_get(&v->index, key, e) == 1;
}

} // namespace

short VARLST_init(VARLST *v, short count, long block_size, const char *file, int line,
                  const char *label)
{
    // Earlier contents are overwritten, not freed, so a list in use must go through VARLST_free
    // first.
    memset(v, 0, sizeof *v);
    _k_add_message(file, line, label);
    /* A growth of 0 bytes could never make room. */
    if (count <= 0 || block_size <= 0 || (int64_t)block_size > kMaxBytes / count) return 0;
    int32_t bytes = (int32_t)(count * (int64_t)block_size);

    if (!_KLST_initialize(&v->index, sizeof(VARLST_ENTRY), (unsigned long)count,
                          (unsigned long)count, file, (short)line) ||
        !_KLST_initialize(&v->free_list, sizeof(VARLST_ENTRY), (unsigned long)count,
                          (unsigned long)count, file, (short)line)) {
        _KLST_free(&v->index, file, (short)line);
        _KLST_free(&v->free_list, file, (short)line);
        memset(v, 0, sizeof *v);
        return 0;
    }
    v->buffer = static_cast<unsigned char *>(_k_calloc((unsigned)bytes, 1, file, line, "Buffer init"));
    if (!v->buffer) {
        _KLST_free(&v->index, file, (short)line);
        _KLST_free(&v->free_list, file, (short)line);
        memset(v, 0, sizeof *v);
        return 0;
    }
    // The initial size also becomes the step by which the buffer grows.
    v->growth_bytes = v->capacity = v->free_bytes = bytes;
    v->fill_offset = 0;
    return 1;
}

short VARLST_free(VARLST *v, const char *file, int line, const char *label)
{
    _k_add_message(file, line, label);
    _KLST_free(&v->index, file, (short)line);
    _KLST_free(&v->free_list, file, (short)line);
    _k_free(v->buffer, file, line, "FREE BUFFER");
    memset(v, 0, sizeof *v);
    return 1;
}

short VARLST_put(VARLST *v, unsigned long key, const void *src, unsigned int size, const char *file,
                 int line, const char *label)
{
    if (v->buffer == NULL || v->index.next == 0 || v->growth_bytes <= 0) return 0;
    if (key == 0 || !kelm_fits<uint32_t>(key) || (src == NULL && size > 0)) return 0;

    if ((int64_t)size > v->free_bytes) {
        int64_t shortfall = (int64_t)size - v->free_bytes;
        // Rounds up to whole steps: with growth_bytes 1000, 200 bytes free and size 2500, the
        // shortfall is 2300 and the buffer grows by 3 steps, or 3000 bytes.
        int64_t steps = (shortfall + v->growth_bytes - 1) / v->growth_bytes;
        int64_t grown = v->capacity + steps * v->growth_bytes;
        if (grown > kMaxBytes) return 0;
        // The result is held in p so that a failure leaves the old buffer in place. Growth may
        // move the block, which invalidates pointers obtained from VARLST_getptr_void.
        void *p = _k_realloc(v->buffer, (unsigned)grown, file, line, label);
        if (!p) return 0;
        v->buffer = static_cast<unsigned char *>(p);
        // Uses the old capacity, so it must come before the next assignment.
        v->free_bytes += (int32_t)(grown - v->capacity);
        v->capacity = (int32_t)grown;
    }

    VARLST_ENTRY e = {(uint32_t)v->fill_offset, size};
    // fill_offset advances after the index has accepted the entry, so a failure leaves the next
    // put at the same place. Data goes to the end even for a key already present; the former bytes
    // are not reclaimed.
    if (!_KLST_put(&v->index, key, &e, file, (short)line)) return 0;
    if (size > 0) memcpy(v->buffer + v->fill_offset, src, size);
    v->fill_offset += (int32_t)size;
    v->free_bytes -= (int32_t)size;
    return 1;
}

unsigned int VARLST_get(VARLST *v, unsigned long key, void *dst)
{
    VARLST_ENTRY e;
    // A result of 0 means either a missing key or an empty record; dst is untouched in both cases.
    if (!lookup(v, key, &e)) return 0;
    if (e.size > 0) memcpy(dst, v->buffer + e.offset, e.size);
    return e.size;
}

unsigned int VARLST_getptr_void(VARLST *v, unsigned long key, void **p)
{
    VARLST_ENTRY e;
    if (!lookup(v, key, &e)) {
        *p = NULL;
        return 0;
    }
    *p = v->buffer + e.offset;
    return e.size;
}

unsigned int VARLST_getsize(VARLST *v, unsigned long key)
{
    VARLST_ENTRY e;
    return lookup(v, key, &e) ? e.size : 0;
}

short VARLST_delete(VARLST *v, unsigned long key)
{
    VARLST_ENTRY e;
    if (!lookup(v, key, &e)) return 0;
    // The block is recorded before its key is removed, so a failure here leaves the record
    // reachable. fill_offset and free_bytes do not change: deleting gives VARLST_put no room back.
    if (!KLST_put(&v->free_list, v->free_list.next, &e)) return 0;
    return KLST_delete(&v->index, key);
}

unsigned long VARLST_next_key_free(VARLST *v)
{
    return v->index.next;
}
