/* kelm_cfg.h: parameter files (RP_ family), defined in cfg/kelm_cfg.cpp.
 * The typed readers RP_get_double, RP_get_short and RP_get_long sit on top
 * of these in get_data.h (cfg/get_data.cpp).
 *
 * A parameter file is 8-bit text in the ANSI code page, read line by line
 * (at most 254 bytes of a line are kept; a trailing "\r" is ignored):
 *
 *     [SECTION]
 *     $Scale = 2.5   ; comment
 *     #Items = 1, 2, 3
 *
 * A section begins at a line whose text, after leading blanks, starts with
 * the header the caller gives (exact and case-sensitive) and ends at the
 * next line that starts with "[".  Inside a section tabs count as blanks;
 * the first ";" starts the comment; a parameter line starts with a type
 * marker ("$" 1, "#" 2, "!" 3, "@" 4, "*" 5, "&" 6) followed by NAME=VALUE.
 * Names are stored upper-cased, names and values trimmed of blanks, cut to
 * RP_NAME_MAX and RP_VALUE_MAX characters, comments to RP_COMMENT_MAX.  The
 * items of a value are its comma-separated pieces.
 *
 * One file is remembered and one section list is loaded per deliverable
 * (module state).  Results are 1 (found / done) or 0 unless said.  Names
 * passed in are never written to. */
#ifndef KELM_CFG_H
#define KELM_CFG_H

#include "kelm_base.h"
#include "varlst.h"

#define RP_NAME_MAX 79
#define RP_VALUE_MAX 79
#define RP_COMMENT_MAX 256
/* Characters of the buffer of RP_get_kelm_full_name, with its NUL. */
#define RP_FULL_NAME_SIZE 512

/* Builds dir (trailing blanks removed) + "\" (unless dir ends with one) +
 * name in a static buffer and returns it when that file can be opened for
 * reading; NULL when it cannot, when an argument is NULL or when the name
 * does not fit in RP_FULL_NAME_SIZE characters.  The next call overwrites
 * the buffer. */
KELM_API kchar *RP_get_kelm_full_name(const kchar *dir, const kchar *name);

/* Remembers path (in its 8-bit form, at most 254 bytes) when the file can
 * be opened for reading; 0, with the remembered path as it was, for an
 * empty, too long or unreadable path.  The loaded list is kept. */
KELM_API unsigned char RP_load_file_param(const kchar *path);

/* Frees the loaded list and loads the parameter lines of every section of
 * the remembered file whose header line matches header, in file order.  1
 * when at least one header matched; 0 (no list loaded) when none matched,
 * no file is remembered or it cannot be opened.  When memory runs out the
 * parameters read so far stay loaded. */
KELM_API unsigned char RP_load_section(const kchar *header);

/* Frees the loaded list (and the item cursor); the remembered file stays. */
KELM_API void RP_free_file_param(void);

/* Frees the loaded list and forgets the remembered file. */
KELM_API void RP_free_file(void);

/* Finds the first parameter called name (upper-cased and trimmed of blanks
 * on a copy) and copies the first item of its value, trimmed of blanks, to
 * out (room for RP_VALUE_MAX + 1 characters).  Sets the item cursor to the
 * next item (none when the value has no comma).  0 (and no cursor) when no
 * parameter has the name. */
KELM_API unsigned char RP_get_first_param(const kchar *name, kchar *out);

/* Copies the item at the cursor, trimmed of blanks, to out (room for
 * RP_VALUE_MAX + 1 characters) and moves the cursor to the next item (none
 * after the last).  0 when there is no cursor. */
KELM_API unsigned char RP_get_next_param(kchar *out);

/* Compares the first item of parameter name with the entries of choices
 * (ending at a NULL pointer or an empty string), each taken upper-cased
 * (the array is not changed).  The index of the first equal entry; -1 when
 * the name is missing or no entry matches. */
KELM_API short RP_get_param_from_list(const kchar *name, const kchar *const *choices);

/* Assigns the items of parameter name (looked up as by RP_get_first_param)
 * to the pointer arguments by the letters of format, one item per letter:
 *     b, c  short *   the code of the item's first character (0 if empty)
 *     d     double *  the item evaluated by expvars_evaluate, no variables
 *     f     float *   the same, narrowed to float
 *     i     short *   the same, rounded with rounds to 0 decimals
 *     l     long *    the same, rounded with rounds to 0 decimals
 *     s     kchar *   a copy of the item (room for RP_VALUE_MAX + 1)
 * Another letter consumes an item and no argument.  An item that fails to
 * evaluate, or whose value does not fit its target, leaves that target
 * unchanged and makes the result 0; the other letters are still served.
 * Returns 1 when every letter had an item and every item converted; 0 when
 * the format is empty, the name is missing, the items run out (the targets
 * before that point are filled) or an item failed. */
KELM_API unsigned char RP_fget_params(const kchar *name, const kchar *format, ...);

/* Find the first parameter whose name equals name exactly (upper case, not
 * trimmed) and give its type (1 .. 6), its number of items (an empty value
 * counts one) or a copy of its comment (room for RP_COMMENT_MAX + 1
 * characters).  0 when no list is loaded or no parameter has the name. */
KELM_API unsigned char RP_get_type_var(const kchar *name, short *type);
KELM_API unsigned char RP_get_num_par(const kchar *name, long *count);
KELM_API unsigned char RP_get_comment_var(const kchar *name, kchar *comment);

/* Appends to list (at VARLST_next_key_free) the name of every section of
 * the remembered file, as a wide string with its NUL: the text of each line
 * that starts with "[" in its first column, from after the "[" up to the
 * first "]" or the end of the line.  0 when no file is remembered, it
 * cannot be opened, or list cannot take a name (the names before it are
 * stored); else 1. */
KELM_API unsigned char RP_section_list(VARLST *list);

/* Appends the name of every loaded parameter, in list order, the same way.
 * 0 when no file is remembered, no list is loaded or list cannot take a
 * name; else 1. */
KELM_API unsigned char RP_variable_list(VARLST *list);

#endif
