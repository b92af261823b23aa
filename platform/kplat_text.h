/* kplat_text.h: the platform layer's code-page conversions and its one
 * choke point for opening, removing and renaming files by 8-bit name
 * (platform/kplat_text.cpp).
 *
 * Windows build: the ANSI code page of the system (WideCharToMultiByte and
 * MultiByteToWideChar with CP_ACP) and the C runtime's file functions.
 * POSIX: Windows-1252 as the ANSI code page, iconv for code page 932, and names built with '\' have
 * it mapped to '/' before the C runtime sees them; rename refuses to replace
 * an existing file and remove refuses directories, as on Windows. */
#ifndef KPLAT_TEXT_H
#define KPLAT_TEXT_H

#include <stdio.h>
#include "kelm_base.h"

/* Wide to ANSI, as WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, src, -1,
 * dst, size, NULL, NULL): the NUL-terminated src with its NUL; characters
 * the code page cannot hold become '?', a base letter followed by a
 * combining accent becomes the precomposed letter where the code page has
 * one.  Returns the bytes written including the NUL; 0 when dst is too small
 * (dst then holds a partial text without NUL) or src is NULL.  size 0 writes
 * nothing and returns the bytes needed. */
KELM_API int kplat_wide_to_ansi(const kchar *src, char *dst, int size);

/* ANSI to wide, as MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, src, -1, dst,
 * count): returns the units written including the NUL; 0 when dst is too
 * small or src is NULL.  count 0 writes nothing and returns the units
 * needed. */
KELM_API int kplat_ansi_to_wide(const char *src, kchar *dst, int count);

/* Shift-JIS (code page 932) to wide, whatever the locale: the bytes
 * src[0..bytes) give one wide character each per code-page character (a
 * lead byte 0x81-0x9F or 0xE0-0xFC and the byte after it, or one byte).  An
 * invalid or unmapped character, or a lead byte without its second byte,
 * gives U+FFFD.  No NUL is added.  Returns the characters written, 0 when
 * dst cannot hold them all (what fitted is written) or src or dst is NULL.
 * Windows: MultiByteToWideChar(932, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)
 * per character; POSIX: iconv from "CP932" (without it every character but
 * ASCII gives U+FFFD). */
KELM_API int kplat_cp932_to_wide(const char *src, int bytes, kchar *dst, int count);

/* The C runtime's fopen, remove and rename on 8-bit names (with '\' mapped
 * to '/' on POSIX).  kplat_remove deletes files only; kplat_rename fails
 * (-1) when new_name exists.  Both return 0 on success, -1 on failure; a
 * name longer than 4095 bytes fails. */
KELM_API FILE *kplat_fopen(const char *name, const char *mode);
KELM_API int kplat_remove(const char *name);
KELM_API int kplat_rename(const char *old_name, const char *new_name);

/* 1 when name is an existing regular file (not a directory, device or
 * pipe), 0 otherwise: a writer that takes its unfinished output away must
 * never remove a device it was pointed at. */
KELM_API int kplat_is_regular_file(const char *name);

#endif
