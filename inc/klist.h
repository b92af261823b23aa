/* klist.h: KLST, the library's sparse, 1-based, growable array of
 * fixed-size elements with one presence byte per position (KLST_ family).
 * Defined in kelmlib/klist.cpp.  Memory comes from the traced allocator
 * (kmem.h) with the caller's file and line.
 *
 * Position p (1 .. capacity) lives at byte (p - 1) x element_size of data and
 * byte p - 1 of map (1 set, 0 not set).  next is one past the highest
 * position ever set: 1 for an empty list, 0 for a list that is not allocated.
 * Elements are copied as bytes, so they must be plain records.
 *
 * Unless said otherwise the functions return 1 for success and 0 for failure.
 * Positions and sizes are taken as unsigned long but kept in 32-bit fields: a
 * value that does not fit makes the call fail (0), changing nothing. */
#ifndef KLIST_H
#define KLIST_H

#include "kelm_base.h"

typedef struct KLST {
    uint32_t element_size;      /* bytes per element */
    uint32_t initial_capacity;  /* capacity given at initialisation */
    uint32_t growth_step;       /* positions added per growth step */
    uint32_t capacity;          /* positions that data and map hold */
    uint32_t next;              /* one past the highest position set; 0 = unallocated */
    unsigned char *map;         /* capacity presence bytes */
    void *data;                 /* capacity x element_size bytes */
} KLST;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(KLST) == 28, "KLST is 28 bytes");
static_assert(offsetof(KLST, element_size) == 0, "KLST.element_size");
static_assert(offsetof(KLST, initial_capacity) == 4, "KLST.initial_capacity");
static_assert(offsetof(KLST, growth_step) == 8, "KLST.growth_step");
static_assert(offsetof(KLST, capacity) == 12, "KLST.capacity");
static_assert(offsetof(KLST, next) == 16, "KLST.next");
static_assert(offsetof(KLST, map) == 20, "KLST.map");
static_assert(offsetof(KLST, data) == 24, "KLST.data");
#endif

/* Capacity 0: all seven fields 0, returns 0 (an unallocated list, no error).
 * Otherwise allocates data and map zero-filled, next = 1, returns 1.  Returns 0
 * after calling the KLST error function when an allocation fails, and 0
 * without calling it when capacity, step or capacity x element_size does not
 * fit in 32 bits; after a failure all seven fields are 0 and no block is held. */
KELM_API short _KLST_initialize(KLST *l, unsigned element_size, unsigned long capacity,
                                unsigned long step, const char *file, short line);

/* _KLST_initialize with step = capacity. */
KELM_API short _KLST_init(KLST *l, unsigned long element_size, unsigned long capacity,
                          const char *file, short line);

/* Frees data and map when present, sets them NULL and next 0; the other
 * fields stay.  Returns 1.  An unallocated list is accepted. */
KELM_API short _KLST_free(KLST *l, const char *file, short line);

/* Installs the function called when a list cannot grow (NULL removes it). */
KELM_API void KLST_set_error_fnt(void (*f)(void));

/* Calls the installed KLST error function, if any (the bit sets use it too). */
KELM_API void _KLST_call_error_fnt(void);

/* Copies element_size bytes from src to pos and marks it set; grows by whole
 * steps when pos > capacity.  Returns 0 and changes nothing for pos 0, an
 * unallocated list, growth step 0 or a size that does not fit in 32 bits;
 * returns 0 after calling the KLST error function when growth fails (the list
 * keeps its earlier capacity and contents). */
KELM_API short _KLST_put(KLST *l, unsigned long pos, const void *src, const char *file,
                         short line);

/* _KLST_put that marks pos set without copying bytes. */
KELM_API short _KLST_put_empty(KLST *l, unsigned long pos, const char *file, short line);

/* Copies the element at pos to dst and returns 1; when pos is 0, beyond
 * capacity or not set, fills element_size bytes of dst with 0xFF, returns 0. */
KELM_API short KLST_get(const KLST *l, unsigned long pos, void *dst);

/* *out = address of the element at pos and 1; *out = NULL and 0 when it is
 * not set.  The address is valid until the list next grows or is freed. */
KELM_API short KLST_getptr_void(KLST *l, unsigned long pos, void **out);

/* Clears the presence byte of pos (next is not lowered); 0 when pos is 0,
 * beyond capacity or already not set. */
KELM_API short KLST_delete(KLST *l, unsigned long pos);

/* 1 set, 0 not set, -1 for pos 0 or beyond capacity. */
KELM_API short KLST_is_element_set(const KLST *l, unsigned long pos);

/* Number of set positions among 1 .. next - 1; 0 for an empty or
 * unallocated list. */
KELM_API unsigned long KLST_count(const KLST *l);

/* Empties an allocated list: data and map go back to initial_capacity, the
 * map is cleared, next = 1 (element bytes stay).  When that reallocation fails
 * the KLST error function is called and the list is left unallocated
 * (capacity = next = 0, its blocks freed).  An unallocated list is left alone. */
KELM_API void _KLST_rewind(KLST *l, const char *file, short line);

/* Moves positions pos .. next - 1 up by one (elements and presence bytes) and
 * puts src at pos.  pos 0 or a failed growth changes nothing. */
KELM_API void _KLST_insert(KLST *l, unsigned long pos, const void *src, const char *file,
                           short line);

/* Moves the set elements to positions 1 .. k in their order; next = k + 1. */
KELM_API void _KLST_compact(KLST *l, const char *file, short line);

/* Sets capacity to the whole steps that hold 1 .. next - 1 and reallocates
 * data and map to it; the presence bytes of next .. capacity are clear.
 * Returns 0 for an unallocated list, growth step 0, a size that does not fit
 * in 32 bits or a failed reallocation (the positions in use are then intact);
 * does not call the KLST error function. */
KELM_API short _KLST_free_unused_memory(KLST *l, const char *file, short line);

/* Rewinds dst and appends src's positions 1 .. next - 1 in order.  Returns 1
 * and leaves dst alone when src holds no position or is dst itself; 0 when the
 * element sizes differ (dst untouched), at the first unset position of src
 * (dst holds the positions before it) or when dst cannot grow. */
KELM_API short KLST_copy(KLST *dst, const KLST *src);

/* Reverses the elements of positions 1 .. next - 1 in place (presence bytes
 * stay).  Returns 0 and changes nothing when fewer than two positions are in
 * use, or after an assertion when the temporary element cannot be allocated;
 * 1 after reversing. */
KELM_API short KLST_reverse(KLST &l);

/* The caller's file and line go into the trace. */
#define KLST_initialize(l, size, cap, step) _KLST_initialize((l), (size), (cap), (step), __FILE__, (short)__LINE__)
#define KLST_init(l, size, cap) _KLST_init((l), (size), (cap), __FILE__, (short)__LINE__)
#define KLST_free(l) _KLST_free((l), __FILE__, (short)__LINE__)
#define KLST_put(l, pos, src) _KLST_put((l), (pos), (src), __FILE__, (short)__LINE__)
#define KLST_put_empty(l, pos) _KLST_put_empty((l), (pos), __FILE__, (short)__LINE__)
#define KLST_rewind(l) _KLST_rewind((l), __FILE__, (short)__LINE__)
#define KLST_insert(l, pos, src) _KLST_insert((l), (pos), (src), __FILE__, (short)__LINE__)
#define KLST_compact(l) _KLST_compact((l), __FILE__, (short)__LINE__)
#define KLST_free_unused_memory(l) _KLST_free_unused_memory((l), __FILE__, (short)__LINE__)

/* Typed access: KLST_getptr(l, pos, &p) with p a T *. */
template <typename T>
inline short KLST_getptr(KLST *l, unsigned long pos, T **out)
{
    void *p = NULL;
    short r = KLST_getptr_void(l, pos, &p);
    *out = static_cast<T *>(p);
    return r;
}

#endif
