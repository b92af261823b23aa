/* klist.cpp: the KLST list (KLST_ family), declared in inc/klist.h.  All
 * memory goes through the traced allocator (inc/kmem.h) with the caller's
 * file and line; KLST_reverse names its own file for its temporary element.
 *
 * data and map always hold at least capacity elements and presence bytes:
 * every growth reallocates data first, then map, and capacity moves only
 * once both blocks are large enough, so a failed growth leaves a usable list
 * at its earlier capacity.  Positions and sizes are 32-bit: a request whose
 * position or byte size does not fit fails before anything is changed. */
#include "klist.h"
#include "kmem.h"

#include <stdint.h>
#include <string.h>

#include <new>

namespace {

void (*klst_error_fnt)(void);

const uint64_t kMax32 = 0xFFFFFFFFu;

bool allocated(const KLST *l)
{
    return l->next != 0 && l->data != NULL && l->map != NULL;
}

/* pos is a position of the allocated list (1 .. capacity). */
bool in_range(const KLST *l, unsigned long pos)
{
    return allocated(l) && pos >= 1 && pos <= l->capacity;
}

unsigned char *element_at(const KLST *l, uint32_t pos)
{
    return static_cast<unsigned char *>(l->data) + (size_t)(pos - 1) * l->element_size;
}

void set_unallocated(KLST *l)
{
    l->element_size = l->initial_capacity = l->growth_step = l->capacity = l->next = 0;
    l->map = NULL;
    l->data = NULL;
}

/* Reallocates data to new_capacity elements (label data_label) and map to
 * new_capacity bytes (label map_label).  Returns false when either fails;
 * capacity is then the largest count both blocks still hold. */
bool resize_blocks(KLST *l, uint32_t new_capacity, const char *data_label, const char *map_label,
                   const char *file, short line)
{
    uint32_t old_capacity = l->capacity;
    unsigned int bytes = (unsigned int)((uint64_t)new_capacity * l->element_size);
    void *data = _k_realloc(l->data, bytes, file, line, data_label);
    if (!data) return false;
    l->data = data;
    void *map = _k_realloc(l->map, new_capacity, file, line, map_label);
    if (!map) {
        if (new_capacity < old_capacity) l->capacity = new_capacity;
        return false;
    }
    l->map = static_cast<unsigned char *>(map);
    l->capacity = new_capacity;
    return true;
}

/* 1: capacity reaches pos (grown by whole steps if needed); 0: it cannot.
 * A failed allocation calls the KLST error function; a step of 0 or a size
 * beyond 32 bits fails quietly. */
short reach(KLST *l, uint32_t pos, const char *file, short line)
{
    if (pos <= l->capacity) return 1;
    if (l->growth_step == 0) return 0;
    uint64_t steps = (uint64_t)(pos - 1 - l->capacity) / l->growth_step + 1;
    uint64_t capacity = l->capacity + steps * l->growth_step;
    if (capacity > kMax32 || capacity * l->element_size > kMax32) return 0;
    if (!resize_blocks(l, (uint32_t)capacity, "KLST_put", "Bitmap", file, line)) {
        _KLST_call_error_fnt();
        return 0;
    }
    return 1;
}

/* The position of a put: 1 .. 2^32 - 2, so that next = pos + 1 fits. */
bool put_position(unsigned long pos, uint32_t *out)
{
    return pos >= 1 && pos < kMax32 && kelm_narrow<uint32_t>(pos, out);
}

/* Stores at a position the list already holds. */
void store(KLST *l, uint32_t pos, const void *src)
{
    if (src && l->element_size) memcpy(element_at(l, pos), src, l->element_size);
    l->map[pos - 1] = 1;
    if (l->next < pos + 1) l->next = pos + 1;
}

/* A source inside the list's own data block is copied before the list
 * grows or moves its elements, which would free or shift it. */
class SourceCopy {
public:
    SourceCopy(const KLST *l, const void *src) : src_(src)
    {
        if (!src || !l->data) return;
        uintptr_t s = reinterpret_cast<uintptr_t>(src), d = reinterpret_cast<uintptr_t>(l->data);
        if (s < d || s - d >= (uint64_t)l->capacity * l->element_size) return;
        unsigned char *copy = small_;
        if (l->element_size > sizeof(small_)) {
            copy = big_ = new (std::nothrow) unsigned char[l->element_size];
            if (!copy) {
                src_ = NULL;
                return;
            }
        }
        memcpy(copy, src, l->element_size);
        src_ = copy;
    }
    ~SourceCopy() { delete[] big_; }
    SourceCopy(const SourceCopy &) = delete;
    SourceCopy &operator=(const SourceCopy &) = delete;
    /* The source to store from; NULL when a needed copy could not be made. */
    const void *get() const { return src_; }

private:
    const void *src_;
    unsigned char small_[256];
    unsigned char *big_ = NULL;
};

short put(KLST *l, unsigned long pos, const void *src, bool empty, const char *file, short line)
{
    uint32_t p;
    if (!put_position(pos, &p) || !allocated(l) || (!src && !empty)) return 0;
    SourceCopy copy(l, empty ? NULL : src);
    if (!empty && !copy.get()) {
        _KLST_call_error_fnt();
        return 0;
    }
    src = copy.get();
    if (!reach(l, p, file, line)) return 0;
    store(l, p, empty ? NULL : src);
    return 1;
}

} // namespace

short _KLST_initialize(KLST *l, unsigned element_size, unsigned long capacity, unsigned long step,
                       const char *file, short line)
{
    uint32_t cap, st, size;
    set_unallocated(l);
    if (capacity == 0) return 0;
    if (!kelm_narrow<uint32_t>(capacity, &cap) || !kelm_narrow<uint32_t>(step, &st) ||
        !kelm_narrow<uint32_t>(element_size, &size) || (uint64_t)cap * size > kMax32)
        return 0;
    void *data = _k_calloc(cap, size, file, line, "KLST_initialize");
    void *map = data ? _k_calloc(cap, 1, file, line, "Bitmap") : NULL;
    if (!map) {
        if (data) _k_free(data, file, line, "KLST_initialize");
        _KLST_call_error_fnt();
        return 0;
    }
    l->element_size = size;
    l->initial_capacity = cap;
    l->growth_step = st;
    l->capacity = cap;
    l->next = 1;
    l->map = static_cast<unsigned char *>(map);
    l->data = data;
    return 1;
}

short _KLST_init(KLST *l, unsigned long element_size, unsigned long capacity, const char *file,
                 short line)
{
    unsigned size;
    if (!kelm_narrow<unsigned>(element_size, &size)) {
        set_unallocated(l);
        return 0;
    }
    return _KLST_initialize(l, size, capacity, capacity, file, line);
}

short _KLST_free(KLST *l, const char *file, short line)
{
    if (l->data) _k_free(l->data, file, line, "KLST_free");
    if (l->map) _k_free(l->map, file, line, "Bitmap");
    l->data = NULL;
    l->map = NULL;
    l->next = 0;
    return 1;
}

void KLST_set_error_fnt(void (*f)(void))
{
    klst_error_fnt = f;
}

void _KLST_call_error_fnt(void)
{
    if (klst_error_fnt) klst_error_fnt();
}

short _KLST_put(KLST *l, unsigned long pos, const void *src, const char *file, short line)
{
    return put(l, pos, src, false, file, line);
}

short _KLST_put_empty(KLST *l, unsigned long pos, const char *file, short line)
{
    return put(l, pos, NULL, true, file, line);
}

short KLST_get(const KLST *l, unsigned long pos, void *dst)
{
    if (in_range(l, pos) && l->map[pos - 1]) {
        memcpy(dst, element_at(l, (uint32_t)pos), l->element_size);
        return 1;
    }
    memset(dst, 0xFF, l->element_size);
    return 0;
}

short KLST_getptr_void(KLST *l, unsigned long pos, void **out)
{
    if (in_range(l, pos) && l->map[pos - 1]) {
        *out = element_at(l, (uint32_t)pos);
        return 1;
    }
    *out = NULL;
    return 0;
}

short KLST_delete(KLST *l, unsigned long pos)
{
    if (!in_range(l, pos) || !l->map[pos - 1]) return 0;
    l->map[pos - 1] = 0;
    return 1;
}

short KLST_is_element_set(const KLST *l, unsigned long pos)
{
    if (!in_range(l, pos)) return -1;
    return l->map[pos - 1] ? 1 : 0;
}

unsigned long KLST_count(const KLST *l)
{
    if (!allocated(l)) return 0;
    unsigned long n = 0;
    for (uint32_t i = 0; i + 1 < l->next; i++) n += l->map[i] ? 1 : 0;
    return n;
}

void _KLST_rewind(KLST *l, const char *file, short line)
{
    if (l->next == 0) return;
    if (!resize_blocks(l, l->initial_capacity, "KLST_rewind", "Bitamp", file, line)) {
        _KLST_call_error_fnt();
        if (l->data) _k_free(l->data, file, line, "KLST_rewind");
        if (l->map) _k_free(l->map, file, line, "Bitamp");
        l->data = NULL;
        l->map = NULL;
        l->capacity = 0;
        l->next = 0;
        return;
    }
    memset(l->map, 0, l->capacity);
    l->next = 1;
}

void _KLST_insert(KLST *l, unsigned long pos, const void *src, const char *file, short line)
{
    uint32_t p;
    if (!put_position(pos, &p) || !allocated(l) || !src) return;
    uint32_t old_next = l->next;
    if (old_next >= kMax32) return;
    SourceCopy copy(l, src);
    if (!(src = copy.get())) {
        _KLST_call_error_fnt();
        return;
    }
    /* Grow once for everything written below, so nothing changes on failure. */
    if (!reach(l, p > old_next ? p : old_next, file, line)) return;
    store(l, old_next, src);
    if (p < old_next) {
        size_t n = old_next - p;
        memmove(element_at(l, p + 1), element_at(l, p), n * l->element_size);
        memmove(l->map + p, l->map + p - 1, n);
    }
    store(l, p, src);
}

void _KLST_compact(KLST *l, const char *file, short line)
{
    (void)file;
    (void)line;
    if (!allocated(l)) return;
    uint32_t k = 0;
    for (uint32_t p = 1; p < l->next; p++) {
        if (!l->map[p - 1]) continue;
        k++;
        if (k != p) {
            memcpy(element_at(l, k), element_at(l, p), l->element_size);
            l->map[k - 1] = 1;
        }
    }
    memset(l->map + k, 0, l->next - 1 - k);
    l->next = k + 1;
}

short _KLST_free_unused_memory(KLST *l, const char *file, short line)
{
    if (!allocated(l) || l->growth_step == 0) return 0;
    uint64_t capacity = ((uint64_t)(l->next - 1) / l->growth_step + 1) * l->growth_step;
    if (capacity > kMax32 || capacity * l->element_size > kMax32) return 0;
    uint32_t old_capacity = l->capacity;
    if (!resize_blocks(l, (uint32_t)capacity, "KLST_free_unused_memory", "Bitamp", file, line))
        return 0;
    if (l->capacity > old_capacity) memset(l->map + old_capacity, 0, l->capacity - old_capacity);
    return 1;
}

short KLST_copy(KLST *dst, const KLST *src)
{
    if (src->next <= 1 || dst == src) return 1;   /* a copy onto itself is itself */
    if (dst->element_size != src->element_size || !allocated(src)) return 0;
    _KLST_rewind(dst, __FILE__, (short)__LINE__);
    for (uint32_t p = 1; p < src->next; p++) {
        if (!src->map[p - 1]) return 0;
        if (!put(dst, dst->next, element_at(src, p), false, __FILE__, (short)__LINE__)) return 0;
    }
    return 1;
}

short KLST_reverse(KLST &l)
{
    if (!allocated(&l) || l.next < 3) return 0;
    void *tmp = K_CALLOC(1, l.element_size, "temporary memory");
    if (!KELM_ASSERT(tmp != NULL)) return 0;
    /* Presence bytes travel with their elements, so a list with unset
     * positions reverses as a whole too. */
    for (uint32_t i = 1, j = l.next - 1; i < j; i++, j--) {
        unsigned char *a = element_at(&l, i), *b = element_at(&l, j);
        if (l.element_size) {
            memcpy(tmp, a, l.element_size);
            memcpy(a, b, l.element_size);
            memcpy(b, tmp, l.element_size);
        }
        unsigned char m = l.map[i - 1];
        l.map[i - 1] = l.map[j - 1];
        l.map[j - 1] = m;
    }
    K_FREE(tmp, "temporary memory");
    return 1;
}
