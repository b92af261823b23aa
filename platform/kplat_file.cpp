/* kplat_file.cpp: private temporary files and 64-bit stream positions
 * (kplat_ family, platform/kplat_file.h).  The real Win32 and C-runtime
 * calls in the Windows build, their POSIX counterparts elsewhere. */
#include "kplat_file.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

// Opens a scratch stream whose file disappears with it, and seeks or tells in a given stream with
// 64-bit offsets. Each layer, from system handle to descriptor to FILE, takes over the one below,
// so a failure closes just the topmost one reached.
FILE *kplat_temp_file(const char *prefix)
{
    if (prefix == NULL) prefix = "";
#if defined(_WIN32)
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    // A result of at least the buffer size is the length needed, not a path written.
    if (n == 0 || n >= sizeof dir) return NULL;
    char name[MAX_PATH + 1];
    if (GetTempFileNameA(dir, prefix, 0, name) == 0) return NULL;
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        // GetTempFileNameA already created the file, and without a handle nothing deletes it on
        // close.
        DeleteFileA(name);
        return NULL;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return NULL;
    }
    FILE *f = _fdopen(fd, "w+b");
    if (f == NULL) _close(fd);
    return f;
#else
    const char *dir = getenv("TMPDIR");
    if (dir == NULL || dir[0] == 0) dir = "/tmp";
    char name[4096];
    // snprintf returns the uncut length; a cut name could lose the XXXXXX that mkstemp needs at
    // its end.
    if (snprintf(name, sizeof name, "%s/%s-XXXXXX", dir, prefix) >= (int)sizeof name) return NULL;
    int fd = mkstemp(name);
    if (fd < 0) return NULL;
    unlink(name);
    FILE *f = fdopen(fd, "w+b");
    if (f == NULL) close(fd);
    return f;
#endif
}

int kplat_fseek64(FILE *f, int64_t offset, int whence)
{
    if (f == NULL) return -1;
#if defined(_WIN32)
    return _fseeki64(f, offset, whence) == 0 ? 0 : -1;
#else
    return fseeko(f, (off_t)offset, whence) == 0 ? 0 : -1;
#endif
}

int64_t kplat_ftell64(FILE *f)
{
    if (f == NULL) return -1;
#if defined(_WIN32)
    return (int64_t)_ftelli64(f);
#else
    return (int64_t)ftello(f);
#endif
}
