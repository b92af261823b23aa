/* iges_read.h: the IGES file reader and the import log of the IGES importer
 * (family iges_).
 *
 *   import/iges/iges_read.cpp    record stride, terminate record, section
 *                                offsets, global and start sections, random
 *                                access to directory entries and parameter data
 *   import/iges/iges_params.cpp  parameter lists, Hollerith strings, numbers
 *   import/iges/iges_log.cpp     the import log, the last-error text and the
 *                                entity-type table
 *
 * An IGES file is a sequence of 80-column records in five sections: start (S),
 * global (G), directory entry (D), parameter data (P) and terminate (T).
 * Everything read from the file is checked against the file before it seeks,
 * indexes or allocates: directory-entry numbers against the D section,
 * parameter-data pointers and line counts against the P section, Hollerith
 * counts against the text that holds them.  Numbers are read without the C
 * locale; a value that is not finite is refused.
 *
 * All state is module-static (one import at a time); iges_reader_state()
 * gives it to the other parts of the importer and to tools.  Failures are
 * logged (iges_log) as the text of their message number in the catalogue
 * "pemrok.mes"; the log line is also the last-error text. */
#ifndef IGES_READ_H
#define IGES_READ_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "kelm_base.h"

/* The value of a parameter that is not a number (a Hollerith string) and of
 * the position just behind the last value requested (end marker). */
#define IGES_NO_VALUE 999999.0

/* Global parameters are indexed by their number 1-25; index 26 receives the
 * end marker behind parameter 25. */
#define IGES_GLOBAL_COUNT 27

/* Message numbers of the reader (texts in "pemrok.mes"). */
enum {
    IGES_MSG_LOG_HEAD1 = 5,      /* heading lines of the log */
    IGES_MSG_LOG_HEAD2 = 6,
    IGES_MSG_NO_T_RECORD = 7,    /* the terminate record cannot be reached */
    IGES_MSG_S_COLUMN = 9,       /* an S line lacks "S" in column 73 */
    IGES_MSG_S_SEEK = 10,
    IGES_MSG_S_EOF = 11,
    IGES_MSG_NO_DELIMITER = 12,  /* parameter list without leading delimiter */
    IGES_MSG_FIELD_LONG = 13,    /* a numeric field longer than 255 characters */
    IGES_MSG_OPEN = 14,          /* the IGES file cannot be opened */
    IGES_MSG_G_SEEK = 15,
    IGES_MSG_G_EOF = 16,
    IGES_MSG_G_COLUMN = 17,
    IGES_MSG_G_PDELIM = 18,
    IGES_MSG_G_RDELIM = 19,
    IGES_MSG_G_NO_END = 20,
    IGES_MSG_G_PARAM = 21,
    IGES_MSG_D_SEEK = 22,
    IGES_MSG_D_MISSING = 23,
    IGES_MSG_D_COLUMN = 24,
    IGES_MSG_D_EVEN = 25,
    IGES_MSG_P_SEEK = 26,        /* also: PD pointer outside the P section */
    IGES_MSG_P_EOF = 27,         /* also: PD line count outside the P section */
    IGES_MSG_P_COLUMN = 28,      /* also: no record delimiter ends the PD */
    IGES_MSG_UNKNOWN_TYPE = 30,
    IGES_MSG_UNSUPPORTED = 31,
    IGES_MSG_PD_MEMORY = 43,
    IGES_MSG_LABEL_FIRST = 51,   /* 51, 52 the delimiters; 53-75 parameters 3-25 */
    IGES_MSG_LABEL_LAST = 75,
    IGES_MSG_G_HEAD1 = 76,
    IGES_MSG_G_HEAD2 = 77,
    IGES_MSG_NO_SECTIONS = 78,   /* end of file before G, D and P were found */
    IGES_MSG_BAD_NUMBER = 90,    /* a number is not finite or out of range */
    IGES_MSG_HOLLERITH = 91,     /* a Hollerith count is negative or runs past the text */
    IGES_MSG_UNIT_NAME = 92,     /* unit flag 3 with a unit name we do not know */
    IGES_MSG_STRING_CUT = 93,    /* a string was cut to the caller's buffer */
    IGES_MSG_T_COUNTS = 99,      /* the terminate record's counts differ from the letters */
    IGES_MSG_PD_COUNT = 102      /* a DE counts more parameter lines than the section holds */
};

/* One directory entry: the 18 fields and 2 sequence numbers of its two
 * lines, each 8-column field read as a real and truncated to an integer (a
 * field that holds no number reads as 0).  In the status field every blank
 * counts as the digit 0. */
typedef struct IGES_DE {
    int32_t type;           /* line 1 */
    int32_t pd_pointer;
    int32_t structure;
    int32_t line_font;
    int32_t level;
    int32_t view;
    int32_t matrix;
    int32_t label_display;
    int32_t status;
    int32_t sequence1;
    int32_t type2;          /* line 2 */
    int32_t line_weight;
    int32_t colour;
    int32_t pd_lines;
    int32_t form;
    int32_t reserved1;
    int32_t reserved2;
    int32_t label;
    int32_t subscript;
    int32_t sequence2;
} IGES_DE;
#ifdef __cplusplus
static_assert(sizeof(IGES_DE) == 80, "IGES_DE is 20 int32 values");
#endif

/* Reader state.  Offsets are 64-bit byte offsets of the first record of a
 * section (-1 until found); counts come from the terminate record. */
typedef struct IGES_READER {
    FILE *file;                 /* the IGES file ("rb"); NULL outside an import */
    int64_t file_size;
    int64_t start;              /* first byte behind a UTF-8 byte-order mark */
    int32_t stride;             /* bytes from one record to the next: 80, 81, 82 */
    int64_t g_offset, d_offset, p_offset;
    int32_t s_count, g_count, d_count, p_count;
    char param_delim, record_delim;
    char param_delim_str[2], record_delim_str[2];
    double global[IGES_GLOBAL_COUNT];   /* strings hold IGES_NO_VALUE */
    const char *global_text[IGES_GLOBAL_COUNT]; /* string parameters; NULL otherwise */
    char *strings;              /* traced block behind global_text */
    int32_t unit_flag;          /* parameter 14 */
    double unit_factor;         /* mm per file unit after the first pass (the
                                   start call may turn it into metres) */
    double unit_mm;             /* mm per file unit as found, never changed */
    int16_t same_family;        /* 1: parameter 3 is exactly "KELMCAD" */
    double import_tolerance;    /* file units, fixed by the second pass */
    double model_scale;         /* parameter 13 */
    /* Settings fixed after the global section, read by the converter. */
    int16_t import_blanked;
    int16_t skip_points;
    int16_t composite_as_profile;
    int16_t dimension_grouping;
    double arc_scale_tolerance;
    double tolerance_override;
} IGES_READER;

/* The reader's state; never NULL. */
KELM_API IGES_READER *iges_reader_state(void);

/* ------------------------------------------------------------ the file */

/* Pass -1 (first pass): opens the file "rb", measures the stride, reads the
 * terminate record, finds the sections, reads and logs the global section,
 * sets the units (unit_name receives the unit's name when the file gives a
 * known unit; the caller fills it with "MM" before; 256 units), copies the
 * start section into the log and closes the file.  *model_scale receives
 * global parameter 13.
 * Pass 1: reopens the file for the import and fixes the import tolerance:
 * the larger of global parameter 19 and the linear tolerance of kelmtoll
 * expressed in file units.
 * Returns 0, or 1 after logging the reason.  Either pass may be given NULL
 * for model_scale and unit_name. */
KELM_API short iges_scan_file(const kchar *path, short pass, double *model_scale,
                              kchar *unit_name);

/* Closes the IGES file and frees what the reader holds (the global strings).
 * Safe to call at any time, also twice. */
KELM_API void iges_close_file(void);

/* Reads directory entry de (odd, 1 .. D count - 1) into *out; raw1 and raw2
 * (81 bytes each, may be NULL) receive the two 80-column lines with a NUL
 * (missing columns and NUL bytes as blanks).  Returns 0, or 1 after logging:
 * 25 even number, 23 outside the D section or line missing, 22 seek failure,
 * 24 a line without "D" in column 73, 90 a field out of the int32 range.
 * *out is written only on success. */
KELM_API short iges_read_de(int32_t de, IGES_DE *out, char *raw1, char *raw2);

/* Splits two 80-column DE lines into *out.  Returns 0, or 1 when a field is
 * a number outside the int32 range (nothing logged; *out then undefined). */
KELM_API short iges_split_de(const char *line1, const char *line2, IGES_DE *out);

/* The four digit pairs of a status number. */
KELM_API void iges_split_status(int32_t status, int32_t *blank, int32_t *subordinate,
                                int32_t *use, int32_t *hierarchy);

/* Reads lines P lines of parameter data from P line first into buffer
 * (buffer_size >= 64 x lines + 3): the parameter delimiter, then columns 1-64
 * of each line, ended at the first record delimiter outside Hollerith
 * strings, which becomes the parameter delimiter, and a NUL (de, the
 * entity's number, is not used).  Returns 0, or 1 after logging:
 * 26 first line outside the P section or seek failure, 27 line count
 * outside the P section or end of file, 28 a line without "P" in column 73
 * or no record delimiter. */
KELM_API short iges_read_pd(int32_t de, int32_t lines, int32_t first, char *buffer,
                            size_t buffer_size);

/* The parameter lines of entity de that the P section holds from line
 * first on: lines itself, or the lines to the section's end when the DE
 * counts more (its text then ends at its record delimiter as always; with
 * log set, message 102 and "DE= %8d" say so).  iges_read_pd and
 * iges_read_reals take a count through it.  0 after logging when first is
 * outside the P section (26) or lines is below 1 (27). */
KELM_API int32_t iges_pd_lines(int32_t de, int32_t first, int32_t lines, int log);

/* ------------------------------------------------------------ parameters */

/* Parses up to n values of a parameter list.  *cursor must point at a
 * parameter delimiter (or at the NUL that ends an exhausted list).  Every
 * field runs to the next parameter delimiter: a field that contains "H" is a
 * Hollerith string (the count before the H, that many characters behind it;
 * the string may hold delimiters), its value is IGES_NO_VALUE and its text
 * is copied into text (text_size bytes with the NUL; each string replaces the
 * previous one); any other field is a real (empty: 0).
 * values[0 .. n-1] are zeroed first and values[n] becomes IGES_NO_VALUE, so
 * values must hold n + 1 doubles.  *cursor is left on the delimiter behind the
 * last value read (or on the NUL).
 * Returns the number of values found (0 .. n), or -1 after logging: 12 the
 * cursor is not on a delimiter (the text follows, cut at 80 characters), 13 a
 * numeric field longer than 255 characters, 90 a number that is not finite,
 * 91 a negative Hollerith count or one that runs past the text.  A string
 * that does not fit into text is cut and message 93 is logged (the result
 * stays valid).  text may be NULL (strings are then skipped). */
KELM_API int iges_parse_params(const char **cursor, int n, double *values, char *text,
                               size_t text_size);

/* The real of text: the first "D" reads as "E" and the first "d" as "e";
 * leading blanks are skipped and what follows the number is ignored; a text
 * without a number gives 0; a value that is not finite gives 0.  No locale. */
KELM_API double iges_parse_real(const char *text);

/* The same for the len bytes at s (at most the first 255 count): 0 with *out
 * set, 1 when the number is not finite (*out = 0). */
KELM_API short iges_real_from(const char *s, size_t len, double *out);

/* Zeroes values[0 .. n] (n + 1 doubles), reads the entity's parameter data
 * into a traced buffer, skips skip leading values and parses n values into
 * values.  Returns the number found, or -1 after logging (the reasons of
 * iges_read_pd and iges_parse_params; 43 no memory). */
KELM_API int iges_read_reals(int32_t de, int32_t first, int32_t lines, int n, int skip,
                             double *values);

/* Position of the first record delimiter rd outside Hollerith strings in
 * t[from .. len), from being the start of a field; -1 when there is none. */
KELM_API long long iges_find_record_end(const char *t, size_t len, size_t from, char pd,
                                        char rd);

/* ------------------------------------------------------------ entity table */

typedef struct IGES_ENTITY_ROW {
    uint32_t type;
    uint8_t supported;
    const char *name;
    int16_t warned;
} IGES_ENTITY_ROW;

/* 87 rows and an end row of type 0. */
KELM_API extern IGES_ENTITY_ROW iges_entity_table[];

/* The row of type, or NULL when the table has none. */
KELM_API const IGES_ENTITY_ROW *iges_entity_row(int32_t type);

/* 1 when the converter supports type (type 402 only in forms 1, 7, 13 and
 * 16), else 0.  An unknown type logs message 30 every time, an unsupported
 * one message 31 the first time only (until iges_reset_warnings); the line
 * carries DE de and the type. */
KELM_API short iges_check_support(int32_t type, int32_t form, int32_t de);

/* Clears every warned mark of the entity table. */
KELM_API void iges_reset_warnings(void);

/* ------------------------------------------------------------ the log */

/* Opens the log "wt" under path + ".tmp" (path at most 255 units); 0, or 1
 * when it cannot be opened (then no file is left at path either).  Clears
 * the closed-for-good mark and makes no entity current. */
KELM_API short iges_log_open(const kchar *path);

/* Closes the log unless it is closed already and renames it over its path
 * when every write and the close succeeded; otherwise removes it and any
 * old file at the path.  Safe to call twice. */
KELM_API void iges_log_close(void);

/* Makes DE de of type current for the line prefix (type <= 0: none). */
KELM_API void iges_log_set_entity(int32_t de, int32_t type);

/* Writes one log line: "( DE=%8d  TYPE=%8d  NAME = %-50s)  " when an entity
 * is current, then text and a line feed.  The text (cut to 255 characters)
 * becomes the last-error text first, also when no log is open.  Returns 0,
 * or 1 when the write failed: the log is then closed for good. */
KELM_API short iges_log(const char *text);

/* Logs the catalogue text of message number ("message N" when the catalogue
 * has none).  Result as iges_log. */
KELM_API short iges_log_msg(short number);

/* The catalogue text of message number, 8-bit, into buf (size bytes);
 * "message N" when the catalogue has none.  Returns buf. */
KELM_API const char *iges_message_text(short number, char *buf, size_t size);

/* The last log or error text (8-bit, at most 255 characters); never NULL. */
KELM_API const char *iges_last_error(void);

/* Sets the last-error text without writing to the log. */
KELM_API void iges_set_last_error(const char *text);

/* Substring search that gives NULL for a NULL or empty text. */
KELM_API const char *safe_strstr(const char *text, const char *pattern);
KELM_API const kchar *safe_wcsstr(const kchar *text, const kchar *pattern);

#endif
