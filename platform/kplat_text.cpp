/* kplat_text.cpp: platform stand-in for POSIX (and thin wrapper on Windows):
 * the ANSI code-page conversions and the file open/remove/rename choke
 * point of kplat_text.h.
 *
 * Windows: WideCharToMultiByte / MultiByteToWideChar with CP_ACP (and 932
 * for Shift-JIS) and the C runtime's fopen, remove and rename, nothing added.
 * POSIX: the ANSI code page is Windows-1252, one byte per character; a
 * character it cannot hold becomes '?', a letter followed by a combining
 * accent becomes the precomposed letter where Windows-1252 has one (as the
 * composite check of the Windows conversion does).  Shift-JIS goes through
 * iconv's "CP932", the code page Windows means by 932.  File names have '\'
 * mapped to '/'; rename never replaces an existing file and remove never
 * deletes a directory, as on Windows. */
#include "kplat_text.h"
#include "cp1252.h"

/* Bytes of the Shift-JIS character that starts with b: lead bytes of the
 * two-byte ranges take the byte after them. */
static int cp932_char_bytes(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
}

static const kchar kReplacement = 0xFFFD;

/* One Shift-JIS character of n bytes to one wide character (U+FFFD when the
 * code page has none for it). */
static kchar cp932_char(const char *p, int n);

int kplat_cp932_to_wide(const char *src, int bytes, kchar *dst, int count)
{
    if (src == nullptr || dst == nullptr || bytes < 0 || count < 0) return 0;
    int n = 0;
    for (int i = 0; i < bytes;) {
        int len = cp932_char_bytes((unsigned char)src[i]);
        kchar c;
        if (i + len > bytes) {
            c = kReplacement; /* a lead byte without its second byte */
            len = bytes - i;
        } else {
            c = cp932_char(src + i, len);
        }
        if (n >= count) return 0;
        dst[n++] = c;
        i += len;
    }
    return n;
}

#if defined(_WIN32)

#include <windows.h>

int kplat_wide_to_ansi(const kchar *src, char *dst, int size)
{
    if (src == nullptr || size < 0) return 0;
    return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, (LPCWCH)src, -1, dst, size, NULL, NULL);
}

int kplat_ansi_to_wide(const char *src, kchar *dst, int count)
{
    if (src == nullptr || count < 0) return 0;
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, src, -1, (LPWSTR)dst, count);
}

/* MB_ERR_INVALID_CHARS makes an unmapped code fail instead of giving the
 * code page's default character (U+30FB for 932). */
static kchar cp932_char(const char *p, int n)
{
    WCHAR w[2];
    const int r = MultiByteToWideChar(932, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, p, n, w, 2);
    return r == 1 ? (kchar)w[0] : kReplacement;
}

FILE *kplat_fopen(const char *name, const char *mode) { return fopen(name, mode); }
int kplat_remove(const char *name) { return remove(name) == 0 ? 0 : -1; }
int kplat_rename(const char *old_name, const char *new_name)
{
    return rename(old_name, new_name) == 0 ? 0 : -1;
}
int kplat_is_regular_file(const char *name)
{
    if (name == nullptr) return 0;
    DWORD a = GetFileAttributesA(name);
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return 0;
    /* Device names ("NUL", "CON", ...) report attributes of their own. */
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK;
}

#else /* POSIX */

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* ------------------------------------------------------------ Windows-1252 */

/* The bytes 0x80 to 0x9F: the table the kit uses too. */
static const char16_t *const cp1252_high = kelm_cp1252_high;

/* The byte of a character, or -1 when Windows-1252 has none. */
static int cp1252_encode(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (int)c;
    for (int i = 0; i < 32; i++)
        if (cp1252_high[i] == c) return 0x80 + i;
    return -1;
}

static char16_t cp1252_decode(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : (char16_t)b;
}

/* Letters that Windows-1252 holds precomposed: base, combining mark, result. */
struct Composite {
    char16_t base, mark, result;
};
static const Composite composites[] = {
    {'A', 0x300, 0xC0}, {'E', 0x300, 0xC8}, {'I', 0x300, 0xCC}, {'O', 0x300, 0xD2},
    {'U', 0x300, 0xD9}, {'a', 0x300, 0xE0}, {'e', 0x300, 0xE8}, {'i', 0x300, 0xEC},
    {'o', 0x300, 0xF2}, {'u', 0x300, 0xF9},
    {'A', 0x301, 0xC1}, {'E', 0x301, 0xC9}, {'I', 0x301, 0xCD}, {'O', 0x301, 0xD3},
    {'U', 0x301, 0xDA}, {'Y', 0x301, 0xDD}, {'a', 0x301, 0xE1}, {'e', 0x301, 0xE9},
    {'i', 0x301, 0xED}, {'o', 0x301, 0xF3}, {'u', 0x301, 0xFA}, {'y', 0x301, 0xFD},
    {'A', 0x302, 0xC2}, {'E', 0x302, 0xCA}, {'I', 0x302, 0xCE}, {'O', 0x302, 0xD4},
    {'U', 0x302, 0xDB}, {'a', 0x302, 0xE2}, {'e', 0x302, 0xEA}, {'i', 0x302, 0xEE},
    {'o', 0x302, 0xF4}, {'u', 0x302, 0xFB},
    {'A', 0x303, 0xC3}, {'N', 0x303, 0xD1}, {'O', 0x303, 0xD5}, {'a', 0x303, 0xE3},
    {'n', 0x303, 0xF1}, {'o', 0x303, 0xF5},
    {'A', 0x308, 0xC4}, {'E', 0x308, 0xCB}, {'I', 0x308, 0xCF}, {'O', 0x308, 0xD6},
    {'U', 0x308, 0xDC}, {'Y', 0x308, 0x178}, {'a', 0x308, 0xE4}, {'e', 0x308, 0xEB},
    {'i', 0x308, 0xEF}, {'o', 0x308, 0xF6}, {'u', 0x308, 0xFC}, {'y', 0x308, 0xFF},
    {'A', 0x30A, 0xC5}, {'a', 0x30A, 0xE5},
    {'C', 0x327, 0xC7}, {'c', 0x327, 0xE7},
    {'S', 0x30C, 0x160}, {'s', 0x30C, 0x161}, {'Z', 0x30C, 0x17D}, {'z', 0x30C, 0x17E},
};

static char16_t compose(char16_t base, char16_t mark)
{
    for (const Composite &c : composites)
        if (c.base == base && c.mark == mark) return c.result;
    return 0;
}

static bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
static bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int kplat_wide_to_ansi(const kchar *src, char *dst, int size)
{
    if (src == nullptr || size < 0) return 0;
    int n = 0;
    for (size_t i = 0;; i++) {
        char16_t c = src[i];
        int b;
        if (c == 0) {
            b = 0;
        } else if (is_high_surrogate(c) && is_low_surrogate(src[i + 1])) {
            b = '?'; /* one character outside the code page */
            i++;
        } else {
            char16_t composed = src[i + 1] != 0 ? compose(c, src[i + 1]) : 0;
            if (composed != 0) {
                c = composed;
                i++;
            }
            b = cp1252_encode(c);
            if (b < 0) b = '?';
        }
        if (size > 0) {
            if (n >= size) return 0; /* does not fit */
            dst[n] = (char)b;
        }
        n++;
        if (c == 0) return n;
    }
}

int kplat_ansi_to_wide(const char *src, kchar *dst, int count)
{
    if (src == nullptr || count < 0) return 0;
    int n = 0;
    for (size_t i = 0;; i++) {
        unsigned char b = (unsigned char)src[i];
        if (count > 0) {
            if (n >= count) return 0;
            dst[n] = cp1252_decode(b);
        }
        n++;
        if (b == 0) return n;
    }
}

/* ------------------------------------------------------------ code page 932 */

/* The descriptor is opened on first use and kept; (iconv_t)-1 when the
 * C library has no CP932. */
static iconv_t cp932_descriptor()
{
    static bool opened = false;
    static iconv_t cd = (iconv_t)-1;
    if (!opened) {
        cd = iconv_open("UTF-16LE", "CP932");
        opened = true;
    }
    return cd;
}

static kchar cp932_char(const char *p, int n)
{
    const unsigned char b = (unsigned char)p[0];
    if (n == 1 && b < 0x80) return (kchar)b;
    iconv_t cd = cp932_descriptor();
    if (cd == (iconv_t)-1) return kReplacement;
    char in[2] = {p[0], n > 1 ? p[1] : (char)0};
    unsigned char out[4];
    char *ip = in, *op = (char *)out;
    size_t il = (size_t)n, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); /* a clean state for each character */
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r == (size_t)-1 || il != 0 || ol != sizeof out - 2) return kReplacement;
    return (kchar)(out[0] | (out[1] << 8));
}

/* ------------------------------------------------------------ file names */

enum { KPLAT_NAME_MAX = 4096 };

/* Copies name into buf with '\' mapped to '/'; false when it is too long. */
static bool posix_name(const char *name, char *buf)
{
    if (name == nullptr) {
        errno = EINVAL;
        return false;
    }
    size_t len = strlen(name);
    if (len >= KPLAT_NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (size_t i = 0; i <= len; i++) buf[i] = name[i] == '\\' ? '/' : name[i];
    return true;
}

FILE *kplat_fopen(const char *name, const char *mode)
{
    char buf[KPLAT_NAME_MAX];
    if (mode == nullptr || !posix_name(name, buf)) return nullptr;
    return fopen(buf, mode);
}

int kplat_remove(const char *name)
{
    char buf[KPLAT_NAME_MAX];
    if (!posix_name(name, buf)) return -1;
    return unlink(buf) == 0 ? 0 : -1;
}

int kplat_is_regular_file(const char *name)
{
    char buf[KPLAT_NAME_MAX];
    struct stat st;
    if (!posix_name(name, buf) || stat(buf, &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}

int kplat_rename(const char *old_name, const char *new_name)
{
    char from[KPLAT_NAME_MAX], to[KPLAT_NAME_MAX];
    if (!posix_name(old_name, from) || !posix_name(new_name, to)) return -1;
#if defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    /* Without kernel support for "no replace": test, then rename. */
    struct stat st;
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to) == 0 ? 0 : -1;
}

#endif
