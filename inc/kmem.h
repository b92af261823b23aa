/* kmem.h: the traced allocator (_k_calloc, _k_realloc, _k_free,
 * _k_add_message, _k_mem_check, k_allocated_memory) and the diagnostics
 * (debug_printf, debug_box, kelm_assert_failed_in_line, development_mode).
 * Defined in kelmlib/kmem.cpp; the memory pool and the message box / debugger
 * output underneath are the platform layer's (platform/kplatform.h).
 *
 * Every block comes zero-filled from the deliverable's private pool.  When
 * the environment variable "KDEBUG" names a file, every allocation,
 * reallocation, free and message writes one line to that trace file.  The
 * environment ("KDEBUG", "KC_DEVELOPEMENT") is read once per deliverable. */
#ifndef KMEM_H
#define KMEM_H

#include "kelm_base.h"

/* A zero-filled block of n x size bytes (0 bytes gives a valid minimum block).
 * Returns NULL when the pool cannot supply it or when n x size does not fit
 * in 32 bits; the attempt is traced either way.  Free it with _k_free. */
KELM_API void *_k_calloc(unsigned int n, unsigned int size, const char *file, int line,
                         const char *label);

/* Resizes block p of the pool to size bytes, keeping its contents; bytes added
 * at the end are zero.  p NULL allocates a new block.  Returns the (possibly
 * moved) block, or NULL when it cannot: the old block is then untouched and
 * still the caller's.  Traced either way. */
KELM_API void *_k_realloc(void *p, unsigned int size, const char *file, int line,
                          const char *label);

/* Returns block p to the pool (NULL is ignored); traced after the free. */
KELM_API void _k_free(void *p, const char *file, int line, const char *label);

/* Writes a message line (text cut to 50 characters) to the trace file, when
 * tracing is on.  Allocates nothing. */
KELM_API void _k_add_message(const char *file, int line, const char *text);

/* Has the pool walk its live blocks and check them; a damaged block is
 * reported by the pool itself (a message box), never here.  Not traced. */
KELM_API void _k_mem_check(void);

/* Bytes held by the live blocks of the pool.  Not traced. */
KELM_API unsigned long k_allocated_memory(void);

/* Development mode 1: formats the text (cut to 1027 characters) and sends it
 * to the debugger output.  Otherwise does nothing. */
KELM_API void debug_printf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Formats the text (cut to 1027 characters) and shows it in a message box
 * with the given caption, an OK button and the error icon.  Never waits when
 * a capture hook is installed (kplat_set_capture). */
KELM_API void debug_box(const char *caption, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Reports a failed assertion of file and line in a message box: captioned
 * "ASSERT" in development mode, "FATAL ERROR" otherwise.  Then returns; the
 * caller takes its failure path.  Nothing aborts. */
KELM_API void kelm_assert_failed_in_line(const char *file, int line);

/* 1 when "KC_DEVELOPEMENT" is set (any value, also an empty one), else 2.
 * The environment is read on the first call only. */
KELM_API short development_mode(void);

/* Callers name their own source file and line. */
#define K_CALLOC(n, size, label) _k_calloc((n), (size), __FILE__, __LINE__, (label))
#define K_REALLOC(p, size, label) _k_realloc((p), (size), __FILE__, __LINE__, (label))
#define K_FREE(p, label) _k_free((p), __FILE__, __LINE__, (label))
#define K_ADD_MESSAGE(text) _k_add_message(__FILE__, __LINE__, (text))

/* KELM_ASSERT(cond): reports a false cond through kelm_assert_failed_in_line
 * and evaluates to cond as 1 or 0, so the caller can take its failure path:
 *     if (!KELM_ASSERT(p != NULL)) return 0;                                  */
#define KELM_ASSERT(cond) \
    ((cond) ? 1 : (kelm_assert_failed_in_line(__FILE__, __LINE__), 0))

#endif
