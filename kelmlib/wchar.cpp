/* wchar.cpp: the wide-text conversions, the file functions under wide names
 * and the length and copy helpers of kwchar.h.
 *
 * The code page itself and the open/remove/rename choke point are the
 * platform layer's (kplat_text.h); the in-place edits are strings.cpp's. */
#include "kwchar.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include "kplat_text.h"

/* File names go through an 8-bit buffer of this many bytes, converted with
 * one byte less: at most 254 characters. */
enum { WNAME_BUF = 256, WNAME_SIZE = 255 };

/* ------------------------------------------------------------ conversions */

int unicode_to_ascii(char *dst, const kchar *src, unsigned int size)
{
    if (size > 0 && dst == nullptr) return 0;
    int n = kplat_wide_to_ansi(src, dst, size > (unsigned)INT_MAX ? INT_MAX : (int)size);
    /* A failed conversion leaves a partial text without NUL: callers that
     * ignore the result must still find a string. */
    if (n == 0 && size > 0) dst[0] = 0;
    return n;
}

int ascii_to_unicode(kchar *dst, const char *src, unsigned int count)
{
    if (count > 0 && dst == nullptr) return 0;
    int n = kplat_ansi_to_wide(src, dst, count > (unsigned)INT_MAX ? INT_MAX : (int)count);
    if (n == 0 && count > 0) dst[0] = 0;
    return n;
}

/* ------------------------------------------------------------ files */

FILE *fwopen(const kchar *name, const char *mode)
{
    char buf[WNAME_BUF];
    if (unicode_to_ascii(buf, name, WNAME_SIZE) == 0) return nullptr;
    return kplat_fopen(buf, mode);
}

int wremove(const kchar *name)
{
    char buf[WNAME_BUF];
    if (unicode_to_ascii(buf, name, WNAME_SIZE) == 0) return -1;
    return kplat_remove(buf);
}

int wrename(const kchar *old_name, const kchar *new_name)
{
    char from[WNAME_BUF], to[WNAME_BUF];
    if (unicode_to_ascii(from, old_name, WNAME_SIZE) == 0) return -1;
    if (unicode_to_ascii(to, new_name, WNAME_SIZE) == 0) return -1;
    return kplat_rename(from, to);
}

long get_file_size(FILE *stream)
{
    if (stream == nullptr) return -1;
    int fd = fileno(stream);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return (long)st.st_size;
}

long kelm_read_line(FILE *f, char *buf, size_t size, int *ended)
{
    size_t n = 0;
    long kept = -1;
    bool cr = false; /* a '\r' read and held back: it is dropped at the line's end */
    int c = EOF;
    if (ended != nullptr) *ended = 0;
    if (f != nullptr) {
        while ((c = getc(f)) != EOF) {
            kept = 0;
            if (c == '\n') break;
            if (cr && n + 1 < size) buf[n++] = '\r';
            cr = c == '\r';
            if (!cr && n + 1 < size) buf[n++] = (char)c;
        }
    }
    if (size > 0) buf[n] = '\0';
    if (kept < 0) return -1;
    if (ended != nullptr) *ended = c == '\n';
    return (long)n;
}

/* ------------------------------------------------------------ helpers */

size_t kstrlen(const kchar *s)
{
    size_t n = 0;
    if (s)
        while (s[n]) n++;
    return n;
}

kchar *kstrcpy(kchar *dst, const kchar *src)
{
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++] != 0);
    return dst;
}

kchar *kstrncpy(kchar *dst, const kchar *src, size_t n)
{
    if (n == 0) return dst;
    size_t i = 0;
    for (; i + 1 < n && src[i] != 0; i++) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

int kstrcmp(const kchar *a, const kchar *b)
{
    size_t i = 0;
    while (a[i] != 0 && a[i] == b[i]) i++;
    return (int)a[i] - (int)b[i];
}
