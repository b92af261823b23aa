/* kplatform.h: the platform layer under the library.
 *
 * Diagnostics (platform/kplat_diag.cpp): the message box and the debugger
 * output.  On Windows they are MessageBoxA and OutputDebugStringA; on POSIX
 * both write "caption: text" (or the text) to standard error.  In both builds
 * an installed capture hook takes them instead, so a box never waits in tests.
 * Nothing here blocks, aborts or exits.
 *
 * Memory pool (platform/kplat_pool.cpp): the private pool under the traced
 * allocator, our own in both builds.  Each block carries a small header (size
 * and magic) and a guard after its bytes; blocks and grown tails come
 * zero-filled; the pool can walk and check its live blocks and report their
 * byte total.  Tests can make the n-th allocation from now fail. */
#ifndef KPLATFORM_H
#define KPLATFORM_H

#include <stddef.h>
#include "kelm_base.h"

/* ------------------------------------------------------------ diagnostics */

/* kind: KPLAT_CAPTURE_BOX (caption and text of a box) or
 * KPLAT_CAPTURE_DEBUG (debugger output; caption NULL). */
enum { KPLAT_CAPTURE_BOX = 0, KPLAT_CAPTURE_DEBUG = 1 };
typedef void (*kplat_capture_fn)(int kind, const char *caption, const char *text);

/* Installs the capture hook (NULL removes it). */
KELM_API void kplat_set_capture(kplat_capture_fn fn);

/* Shows text in a message box with no owner window (style as for MessageBoxA,
 * 0x10 = OK button and error icon).  Returns the button id (1 = OK). */
KELM_API int kplat_message_box(const char *caption, const char *text, unsigned int style);

/* Sends text to the debugger output. */
KELM_API void kplat_debug_output(const char *text);

/* ------------------------------------------------------------ memory pool */

/* A zero-filled block of size bytes (0 gives a valid minimum block); NULL when
 * memory runs out, size is too large or an injected failure is due. */
KELM_API void *kplat_pool_alloc(size_t size);

/* Resizes a block of the pool keeping its bytes; the grown tail is zero.
 * p NULL allocates.  NULL when it cannot (p is then untouched), also when p is
 * not a live block of the pool (reported as damage). */
KELM_API void *kplat_pool_realloc(void *p, size_t size);

/* Returns a block to the pool; NULL is ignored; a pointer that is not a live
 * block is reported as damage and left alone. */
KELM_API void kplat_pool_free(void *p);

/* Walks the live blocks and checks header and guard of each.  Returns the
 * number of damaged blocks found (0 = sound); damage is reported in a message
 * box captioned "KPOOL". */
KELM_API unsigned long kplat_pool_check(void);

/* The size asked for a live block of the pool: 1 with *size set, or 0
 * (nothing reported) when p is NULL or not a live block. */
KELM_API int kplat_pool_block_size(const void *p, size_t *size);

/* Requested bytes held by the live blocks. */
KELM_API size_t kplat_pool_live_bytes(void);

/* Number of live blocks (for leak checks in tests). */
KELM_API size_t kplat_pool_live_blocks(void);

/* Test hook: the n-th allocation or reallocation from now fails (1 = the
 * next one), once; 0 disables a pending failure. */
KELM_API void kplat_pool_fail_at(unsigned long n);

/* The code-page conversions and the file open/remove/rename choke point are
 * in platform/kplat_text.h; temporary files and 64-bit stream positions in
 * platform/kplat_file.h. */

#include "kplat_text.h"
#include "kplat_file.h"

#endif
