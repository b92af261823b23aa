/* zq_file.cpp: the DXF writer toolkit's files (zq_dxf_open, zq_fopen_buffered
 * and the record helpers, zq_open_msg_file, zq_report_error; declared in
 * facet/dxf/zq_dxf.h).  Every open goes through the platform's choke point
 * (kplat_fopen), which maps the '\' of "ZQLINK\MSG\name" to '/' on POSIX.
 *
 * "ZQMSG.DAT" is a message file of lines made of a key (the text before the
 * first blank or tab) and a text; "ZQERR.DAT" is the error log that the
 * reports are appended to. */
#include "zq_dxf.h"
#include "kplat_text.h"
#include "kwchar.h"

#include <stdlib.h>
#include <string.h>

FILE *zq_dxf_open(const char *path, short mode)
{
    static const char *modes[6] = {"rt", "wt", "at", "r+t", "w+t", "a+t"};
    FILE *f = NULL;
    if (path != NULL && path[0] != '\0' && mode >= 0 && mode <= 5) {
        /* The C runtime on POSIX knows no 't'; text and binary are the same. */
#if defined(_WIN32)
        f = kplat_fopen(path, modes[mode]);
#else
        char m[4];
        size_t k = 0;
        for (const char *c = modes[mode]; *c; c++)
            if (*c != 't') m[k++] = *c;
        m[k] = '\0';
        f = kplat_fopen(path, m);
#endif
    }
    if (f == NULL) zq_report_error("NOFILE", 1, "zq_dxf_open");
    return f;
}

int zq_dxf_close(FILE *stream) { return stream ? fclose(stream) : 0; }

FILE *zq_fopen_buffered(const char *path, const char *mode)
{
    if (path == NULL || mode == NULL) return NULL;
    FILE *f = kplat_fopen(path, mode);
    if (f != NULL) setvbuf(f, NULL, _IOFBF, 16384);
    return f;
}

int zq_fclose(FILE *stream) { return stream ? fclose(stream) : 0; }

int zq_fseek(FILE *stream, long offset, int whence)
{
    if (stream == NULL) return -1;
    fflush(stream);
    return fseek(stream, offset, whence);
}

size_t zq_fread_record(FILE *stream, void *buffer, size_t n)
{
    if (stream == NULL || buffer == NULL) return 0;
    return fread(buffer, 1, n, stream) == n ? n : 0;
}

size_t zq_fwrite_record(FILE *stream, const void *buffer, size_t n)
{
    if (stream == NULL || buffer == NULL) return 0;
    return fwrite(buffer, 1, n, stream) == n ? n : 0;
}

int zq_fflush(FILE *stream)
{
    if (stream == NULL) return -1;
    fflush(stream);
    return ferror(stream) ? -1 : 0;
}

FILE *zq_open_msg_file_mode(const char *name, const char *mode)
{
    if (name == NULL || mode == NULL) return NULL;
    const char *dir = getenv("ZQLINK");
    /* An empty value counts as unset: it would put the files at the root. */
    if (dir == NULL || dir[0] == '\0') return zq_fopen_buffered(name, mode);
    size_t ld = strlen(dir), ln = strlen(name);
    char *path = (char *)malloc(ld + 5 + ln + 1);
    if (path == NULL) return NULL;
    memcpy(path, dir, ld);
    memcpy(path + ld, "\\MSG\\", 5);
    memcpy(path + ld + 5, name, ln + 1);
    FILE *f = zq_fopen_buffered(path, mode);
    free(path);
    return f;
}

FILE *zq_open_msg_file(const char *name) { return zq_open_msg_file_mode(name, "r"); }

/* Reads one line of at most 127 characters into line (the rest of a longer
 * line is skipped), without its '\n' or '\r'.  0 at the end of the file. */
static int zq_read_msg_line(FILE *f, char line[128])
{
    return kelm_read_line(f, line, 128, NULL) >= 0;
}

void zq_report_error(const char *key, short number, const char *location)
{
    FILE *msg = zq_open_msg_file("ZQMSG.DAT");
    if (msg == NULL) return;
    FILE *log = zq_open_msg_file_mode("ZQERR.DAT", "a");
    if (log == NULL) {
        fclose(msg);
        return;
    }
    char line[128];
    while (key != NULL && zq_read_msg_line(msg, line)) {
        size_t k = strcspn(line, " \t");
        if (line[k] == '\0') continue; /* a line without blank or tab has no key */
        if (k != strlen(key) || memcmp(line, key, k) != 0) continue;
        const char *text = line + k;
        while (*text == ' ' || *text == '\t') text++;
        fprintf(log, "%s %s\n", key, text);
        fprintf(log, "Location: %s Error Nr: %d\n", location ? location : "", number);
        break;
    }
    fclose(log);
    fclose(msg);
}
