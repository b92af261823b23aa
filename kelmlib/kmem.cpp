/* kmem.cpp: the traced allocator (_k_ family, k_allocated_memory) and the
 * diagnostics (debug_printf, debug_box, kelm_assert_failed_in_line,
 * development_mode), declared in inc/kmem.h; the test-only reset of
 * inc/kelm_test_reset.h.  The pool, the message box and the debugger output
 * are the platform layer's (platform/kplatform.h).
 *
 * Trace: when "KDEBUG" names a file, the first traced operation opens it with
 * mode "w" (through the platform's file choke point, platform/kplat_text.h)
 * and every allocation, reallocation, free and message writes one line and
 * flushes.  Pointers are printed as fixed-width upper-case hex (as
 * many digits as a pointer has), so the trace reads the same on every C
 * runtime.  The file stays open until the process ends. */
#include "kmem.h"
#include "kelm_test_reset.h"
#include "kplatform.h"
#include "kplat_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

enum { TRACE_UNDECIDED = 0, TRACE_OFF = 1, TRACE_ON = 2 };
enum { DEV_UNREAD = 0, DEV_ON = 1, DEV_OFF = 2 };

/* Module state of the deliverable: decided once, never re-read. */
struct KmemState {
    short trace_mode;
    FILE *trace_file;       /* NULL when off or when the file could not be opened */
    short development;
};

KmemState kmem;

/* Text buffer of a debug or box text, NUL included. */
const size_t kTextBuffer = 1028;

void trace_switch_init(void)
{
    const char *path = getenv("KDEBUG");
    if (path) {
        kmem.trace_file = kplat_fopen(path, "w");
        kmem.trace_mode = TRACE_ON;
    } else {
        kmem.trace_file = NULL;
        kmem.trace_mode = TRACE_OFF;
    }
}

/* The trace file to write to, or NULL; decides the trace mode on first use. */
FILE *trace_file(void)
{
    if (kmem.trace_mode == TRACE_OFF) return NULL;
    if (kmem.trace_mode == TRACE_UNDECIDED) trace_switch_init();
    return kmem.trace_file;
}

struct PointerText {
    char s[2 * sizeof(void *) + 1];
};

PointerText pointer_text(const void *p)
{
    static const char digits[] = "0123456789ABCDEF";
    PointerText t;
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    const size_t width = 2 * sizeof(void *);
    for (size_t i = 0; i < width; i++) {
        t.s[width - 1 - i] = digits[v & 0xF];
        v >>= 4;
    }
    t.s[width] = '\0';
    return t;
}

const char *or_empty(const char *s)
{
    return s ? s : "";
}

void trace_block(const char *format_tail, int line, const char *file, const void *p,
                 const char *sizes, const char *label)
{
    FILE *f = trace_file();
    if (!f) return;
    fprintf(f, "%-6.6s (%4.4d)%-30.30s %s %s %s \"%-30.30s\"\n", "UNKNOW", line, or_empty(file),
            pointer_text(p).s, format_tail, sizes, or_empty(label));
    fflush(f);
}

void format_text(char *buffer, const char *format, va_list ap)
{
    if (!format) format = "";
    int n = vsnprintf(buffer, kTextBuffer, format, ap);
    if (n < 0) buffer[0] = '\0';
    buffer[kTextBuffer - 1] = '\0';   /* longer texts are cut */
}

} // namespace

void *_k_calloc(unsigned int n, unsigned int size, const char *file, int line, const char *label)
{
    uint64_t bytes = (uint64_t)n * size;
    void *p = bytes <= 0xFFFFFFFFu ? kplat_pool_alloc((size_t)bytes) : NULL;
    if (kmem.trace_mode != TRACE_OFF) {
        char sizes[32];
        snprintf(sizes, sizeof(sizes), "%4.4u %4.4u", n, size);
        trace_block("-alloc  ", line, file, p, sizes, label);
    }
    return p;
}

void *_k_realloc(void *p, unsigned int size, const char *file, int line, const char *label)
{
    void *q = kplat_pool_realloc(p, size);
    if (kmem.trace_mode != TRACE_OFF) {
        char sizes[32];
        snprintf(sizes, sizeof(sizes), "---- %4.4u", size);
        trace_block("-realloc", line, file, q, sizes, label);
    }
    return q;
}

void _k_free(void *p, const char *file, int line, const char *label)
{
    kplat_pool_free(p);
    if (kmem.trace_mode != TRACE_OFF) trace_block("-free   ", line, file, p, "---- ----", label);
}

void _k_add_message(const char *file, int line, const char *text)
{
    FILE *f = trace_file();
    if (!f) return;
    fprintf(f, "%-6.6s (%4.4d)%-30.30s -------- -message %-50.50s\n", "UNKNOW", line,
            or_empty(file), or_empty(text));
    fflush(f);
}

/* The check and the measure write no line, but like every other traced
 * operation they decide the trace mode when it is still open. */
void _k_mem_check(void)
{
    kplat_pool_check();
    if (kmem.trace_mode == TRACE_UNDECIDED) trace_switch_init();
}

unsigned long k_allocated_memory(void)
{
    unsigned long n = (unsigned long)kplat_pool_live_bytes();
    if (kmem.trace_mode == TRACE_UNDECIDED) trace_switch_init();
    return n;
}

short development_mode(void)
{
    if (kmem.development == DEV_UNREAD)
        kmem.development = getenv("KC_DEVELOPEMENT") ? DEV_ON : DEV_OFF;
    return kmem.development;
}

void debug_printf(const char *format, ...)
{
    if (development_mode() != DEV_ON) return;
    char buffer[kTextBuffer];
    va_list ap;
    va_start(ap, format);
    format_text(buffer, format, ap);
    va_end(ap);
    kplat_debug_output(buffer);
}

void debug_box(const char *caption, const char *format, ...)
{
    char buffer[kTextBuffer];
    va_list ap;
    va_start(ap, format);
    format_text(buffer, format, ap);
    va_end(ap);
    kplat_message_box(or_empty(caption), buffer, 0x10);
}

void kelm_assert_failed_in_line(const char *file, int line)
{
    if (development_mode() == DEV_ON)
        debug_box("ASSERT", "ASSERT in file %s line %d", or_empty(file), line);
    else
        debug_box("FATAL ERROR", "FATAL ERROROR in file %s line %d\n", or_empty(file), line);
}

void kelm_test_reset_once_state(void)
{
    if (kmem.trace_file) fclose(kmem.trace_file);
    kmem.trace_file = NULL;
    kmem.trace_mode = TRACE_UNDECIDED;
    kmem.development = DEV_UNREAD;
}
