/* kwchar.h: wide (UTF-16) text: conversion to and from the ANSI code page,
 * the file functions under wide names (kelmlib/wchar.cpp), the in-place
 * edits of wide strings (kelmlib/strings.cpp) and a few length and copy
 * helpers of the 16-bit unit type (kelmlib/wchar.cpp).
 *
 * Wide text is kchar (char16_t), NUL-terminated.  The ANSI code page is the
 * system's in the Windows build and Windows-1252 on POSIX (one byte per
 * character, '?' for what it cannot map); the platform layer does the
 * mapping (platform/kplat_text.h).  File names are converted to 8-bit text
 * of at most 254 bytes; the file functions then go through the platform's
 * open/remove/rename choke point, which maps '\' to '/' on POSIX. */
#ifndef KWCHAR_H
#define KWCHAR_H

#include <stdio.h>
#include "kelm_base.h"

/* ------------------------------------------------------------ conversions */

/* Converts the wide string src to the ANSI code page into dst, at most size
 * bytes including the NUL (characters that the code page cannot hold become
 * '?'; a letter followed by a combining accent becomes the accented letter
 * where the code page has it).  Returns the bytes written including the NUL;
 * 0 when the text does not fit or src is NULL: dst (when size > 0) then
 * holds the empty string.  size 0 writes nothing and returns the bytes that
 * would be needed. */
KELM_API int unicode_to_ascii(char *dst, const kchar *src, unsigned int size);

/* Converts the ANSI code-page string src to wide into dst, at most count
 * characters including the NUL.  Returns the characters written including
 * the NUL; 0 when it does not fit or src is NULL: dst (when count > 0) then
 * holds the empty string.  count 0 writes nothing and returns the characters
 * that would be needed. */
KELM_API int ascii_to_unicode(kchar *dst, const char *src, unsigned int count);

/* ------------------------------------------------------------ files
 * The name is converted with unicode_to_ascii into 255 bytes; a name that
 * does not fit makes the call fail. */

/* Opens a stream as fopen does; NULL on failure. */
KELM_API FILE *fwopen(const kchar *name, const char *mode);

/* Deletes the file (never a directory); 0 on success, -1 on failure. */
KELM_API int wremove(const kchar *name);

/* Renames old_name to new_name; 0 on success, -1 on failure, also when
 * new_name exists already (it is never overwritten). */
KELM_API int wrename(const kchar *old_name, const kchar *new_name);

/* Length in bytes of the file under the stream, from its descriptor (not
 * the stream position; unflushed writes are not counted); -1 on failure. */
KELM_API long get_file_size(FILE *stream);

/* Reads one line of a text file into buf: the bytes up to the next '\n'
 * (read, not kept), without a '\r' right before it or before the end of
 * the file, so that files written on Windows read the same.  At most
 * size - 1 bytes are kept, NUL-terminated; the rest of a longer line is read
 * and dropped, so it never becomes a line of its own.  Returns the bytes
 * kept, or -1 when the file ends before the line's first byte (buf then
 * holds an empty text); *ended gets 1 when a '\n' ended the line, 0 when
 * the end of the file did (ended may be NULL).  size 0 keeps nothing. */
KELM_API long kelm_read_line(FILE *f, char *buf, size_t size, int *ended);

/* ------------------------------------------------------------ helpers */

/* Number of units before the NUL (0 for NULL). */
KELM_API size_t kstrlen(const kchar *s);

/* Copies src with its NUL into dst; returns dst. */
KELM_API kchar *kstrcpy(kchar *dst, const kchar *src);

/* Copies at most n - 1 units of src into dst and always terminates it
 * (n > 0); returns dst. */
KELM_API kchar *kstrncpy(kchar *dst, const kchar *src, size_t n);

/* Compares unit by unit: < 0, 0 or > 0. */
KELM_API int kstrcmp(const kchar *a, const kchar *b);

/* ------------------------------------------------------------ in-place edits
 * Each returns its first argument.  Case mapping changes only a-z and A-Z. */

/* count >= 0 appends count copies of ch; count < 0 moves the text right by
 * -count and fills the start with -count copies of ch.  The buffer must hold
 * the longer text. */
KELM_API kchar *strpad(kchar *s, short count, kchar ch);

/* direction 1 removes the run of ch at the start, any other direction the
 * run at the end.  A string made only of ch becomes empty. */
KELM_API kchar *strunpad(kchar *s, kchar ch, short direction);

/* Removes every occurrence of ch. */
KELM_API kchar *strstripch(kchar *s, kchar ch);

/* mode 0 pads with blanks on the right to width, mode 2 on the left; a text
 * already as long as width or longer is left alone in both.  mode 1 centres:
 * a shorter text gets (width - length) / 2 blanks on the right and the rest
 * on the left, a longer one is cut to the width characters from its middle.
 * Other modes, or a negative width, change nothing.  The buffer must hold
 * width + 1 characters. */
KELM_API kchar *strjustify(kchar *s, short width, short mode);

/* Upper- or lower-cases the letters a-z and A-Z. */
KELM_API kchar *struprkelm(kchar *s);
KELM_API kchar *strlwrkelm(kchar *s);

#endif
