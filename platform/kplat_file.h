/* kplat_file.h: the platform layer's private temporary files and 64-bit
 * stream positions (platform/kplat_file.cpp).
 *
 * Windows build: GetTempPathA/GetTempFileNameA and a handle opened with
 * FILE_FLAG_DELETE_ON_CLOSE under a C-runtime stream; _fseeki64 and
 * _ftelli64, since a long holds only 32 bits there.
 * POSIX: mkstemp in $TMPDIR (else /tmp), the name unlinked at once;
 * fseeko and ftello. */
#ifndef KPLAT_FILE_H
#define KPLAT_FILE_H

#include <stdint.h>
#include <stdio.h>
#include "kelm_base.h"

/* A new, empty temporary file open for reading and writing in binary mode,
 * under a unique name in the system's temporary folder that no other
 * process can open, and that is gone when the stream is closed (fclose).
 * prefix starts the name: on Windows its first three characters, as
 * GetTempFileNameA takes them.  NULL when no such file can be made. */
KELM_API FILE *kplat_temp_file(const char *prefix);

/* fseek with a 64-bit offset (whence SEEK_SET, SEEK_CUR or SEEK_END):
 * 0 on success, -1 on failure. */
KELM_API int kplat_fseek64(FILE *f, int64_t offset, int whence);

/* The stream's position as a 64-bit offset, -1 on failure. */
KELM_API int64_t kplat_ftell64(FILE *f);

#endif
