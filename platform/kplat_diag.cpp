/* kplat_diag.cpp: the message box and the debugger output under the
 * diagnostics of kelmlib/kmem.cpp (kplat_ family, platform/kplatform.h).
 * On Windows these are MessageBoxA and OutputDebugStringA; the POSIX stand-in
 * writes to standard error.  An installed capture hook takes both in either
 * build, so a box never waits while tests run. */
#include "kplatform.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
kplat_capture_fn capture_hook;
}

void kplat_set_capture(kplat_capture_fn fn)
{
    capture_hook = fn;
}

int kplat_message_box(const char *caption, const char *text, unsigned int style)
{
    if (!caption) caption = "";
    if (!text) text = "";
    if (capture_hook) {
        capture_hook(KPLAT_CAPTURE_BOX, caption, text);
        return 1;
    }
#if defined(_WIN32)
    return MessageBoxA(NULL, text, caption, style);
#else
    (void)style;
    size_t n = strlen(text);
    fprintf(stderr, "%s: %s%s", caption, text, (n && text[n - 1] == '\n') ? "" : "\n");
    fflush(stderr);
    return 1;
#endif
}

void kplat_debug_output(const char *text)
{
    if (!text) text = "";
    if (capture_hook) {
        capture_hook(KPLAT_CAPTURE_DEBUG, NULL, text);
        return;
    }
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    fputs(text, stderr);
    fflush(stderr);
#endif
}
