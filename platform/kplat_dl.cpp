/* kplat_dl.cpp: run-time loading of libraries (kplat_dl_; platform/kplat_dl.h).
 * The real Win32 calls in the Windows build, dlopen/dlsym on POSIX. */
#include "kplat_dl.h"

#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Loads a library and hands its system handle out as an opaque pointer, which the lookup and close
// calls cast back. Nothing is remembered here, so the caller owns the handle, and addresses looked
// up through it may dangle after the close.
static void kplat_dl_reason(char *error, size_t error_size, const char *text)
{
    if (error == NULL || error_size == 0) return;
    snprintf(error, error_size, "%s", text);
}

void *kplat_dl_open(const char *path, char *error, size_t error_size)
{
    // Emptied first, so a successful open leaves no stale message behind.
    kplat_dl_reason(error, error_size, "");
    if (path == NULL || path[0] == '\0') {
        kplat_dl_reason(error, error_size, "no library path");
        return NULL;
    }
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(path);
    if (h == NULL) {
        char text[64];
        // At most 31 characters, 10 digits and the NUL, so 42 of the 64 bytes.
        snprintf(text, sizeof text, "LoadLibraryA failed with error %lu", (unsigned long)GetLastError());
        kplat_dl_reason(error, error_size, text);
        return NULL;
    }
    return (void *)h;
#else
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (h == NULL) {
        // dlerror forgets its message once read, so it is called a single time.
        const char *why = dlerror();
        kplat_dl_reason(error, error_size, why ? why : "dlopen failed");
    }
    return h;
#endif
}

void *kplat_dl_symbol(void *library, const char *name)
{
    if (library == NULL || name == NULL) return NULL;
#if defined(_WIN32)
    return (void *)GetProcAddress((HMODULE)library, name);
#else
    return dlsym(library, name);
#endif
}

void kplat_dl_close(void *library)
{
    if (library == NULL) return;
#if defined(_WIN32)
    FreeLibrary((HMODULE)library);
#else
    dlclose(library);
#endif
}
