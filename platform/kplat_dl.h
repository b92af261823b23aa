/* kplat_dl.h: loading a library at run time (kplat_dl_; platform/kplat_dl.cpp).
 * The host program loads its plug-ins through it and the milling export its
 * outside library.  LoadLibraryA/GetProcAddress/FreeLibrary in the Windows
 * build; dlopen with RTLD_NOW | RTLD_LOCAL on POSIX, so two loaded libraries
 * never bind to each other's symbols. */
#ifndef KPLAT_DL_H
#define KPLAT_DL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the library at path (8-bit text).  Returns its handle, or NULL with
 * the system's reason in error (NUL-terminated, cut to error_size; error may
 * be NULL). */
void *kplat_dl_open(const char *path, char *error, size_t error_size);

/* The address of the exported name, or NULL (also for a NULL handle). */
void *kplat_dl_symbol(void *library, const char *name);

/* Closes the library; NULL is accepted. */
void kplat_dl_close(void *library);

#ifdef __cplusplus
}
#endif

#endif
