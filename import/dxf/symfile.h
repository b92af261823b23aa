/* symfile.h: the symbol-file codec (prefix sym_): the ".SYM" format, its
 * writer (import/dxf/symfile_write.cpp) and its reader with the symbol
 * element model (import/dxf/symfile_read.cpp).
 *
 * A symbol file is a text header of 19 lines, a binary trailer and binary
 * records, one per element.  Every binary field is little-endian with a
 * fixed width on every build ('l' is 32 bits), so a file written by one
 * build reads the same on any other.  Fields go through a typed codec:
 * sym_write_fields and sym_read_fields take the format letters below and a
 * list of typed arguments, and refuse a letter that does not match its
 * argument instead of guessing through "...".
 *
 *   letter  write                               read
 *   b       n = 0 nothing; n bytes (one value    n bytes
 *           byte, or a pointer to n bytes)
 *   a       one value byte per count             one byte per count
 *   c       n 16-bit characters from a pointer   n characters into a pointer
 *   i       a short per count (2 bytes)          the same
 *   l       a 32-bit long per count              the same
 *   d       a double per count (8 bytes)         the same
 *   s       wide string: length byte L, 2L bytes a new block of L + 1 units,
 *           (at most 255 units; NULL: byte 0)    NUL-terminated; L 0 gives NULL
 *   S       8-bit string: length byte L, L bytes a new block of L + 1 bytes
 *
 * A decimal count (up to nine digits) may precede a letter; blanks are
 * skipped.
 *
 * Record layout (version 1.5), all written by one table of formats:
 *   head        "bl"   type, record length (the whole record, head included)
 *   attributes  "l bb bb bb bb is b%db"   id, colour, line style, low and
 *               high nibble of the marks, 4 zero bytes, the short -1, an
 *               empty wide string, N, N layer indices ascending
 *   geometry    by type (sym_geometry_format)
 * User-class records (types 66 and 67) count their length from after the
 * five head bytes.
 *
 * What this unit leaves to others: turning the importer's K_ELEMENT and
 * K_ELEMENT_ATTRIB into a symbol element belongs to the symbol creation of
 * the DXF importer; the entry points here take the primitive records. */
#ifndef SYMFILE_H
#define SYMFILE_H

#include <stdio.h>
#include <initializer_list>
#include "kelm_base.h"
#include "krecords.h"
#include "list.h"

/* ------------------------------------------------------------ results */
#define SYM_OK           1    /* done */
#define SYM_FAILED       0    /* a write failed, no layout, or a short read */
#define SYM_NO_MEMORY   (-1)  /* the reading codec could not allocate */
#define SYM_ID_ORDER     10   /* an id below the next id of the file */
#define SYM_REC_NAMED    54   /* record: a short and a wide string */
#define SYM_REC_CLASS    66   /* record: a user class */
#define SYM_REC_DATA     67   /* record: user data of the last class */
#define SYM_END          100  /* no record left */
#define SYM_NOT_SYMBOL   101  /* the first line is no symbol-file line */
#define SYM_BAD_VERSION  102  /* a version other than 1.5, 1.0, 1.01 */
#define SYM_UNKNOWN_TYPE 103  /* a record skipped by its length */
#define SYM_CANNOT_OPEN  107  /* the file cannot be opened for reading */

#define SYM_VERSION      "1.5"
#define SYM_MAGIC        "KELM-CAD"
#define SYM_FREE_LINES   10
#define SYM_HEAD_SIZE    5    /* type byte and 32-bit length */
#define SYM_MAX_TEXT     255  /* units a wide string's length byte can say */
#define SYM_MAX_COUNT    65535u /* the largest point, knot or weight count */

/* ------------------------------------------------------------ records */

/* The header of a symbol file.  The 8-bit texts hold up to their size - 1
 * characters; the free lines are wide texts or NULL. */
typedef struct SYM_HEADER {
    char version[11];
    int32_t created;           /* seconds since 1970 */
    int32_t modified;
    char author[21];
    char modifier[21];
    char title[21];
    short revision;
    int32_t element_count;
    char comment[161];
    kchar *free_lines[SYM_FREE_LINES];  /* reader: owned, see sym_header_free */
} SYM_HEADER;

/* The attributes of one element record.  kind is the record type; the
 * marks are the two nibbles of the importer's attribute marks; bit n of
 * layers (least significant first) is host layer index n. */
typedef struct SYM_ATTRIB {
    unsigned short id;         /* 0 on writing: the writer's next id */
    unsigned char kind;
    unsigned char line_style;
    unsigned char marks_low;   /* 0 to 15 */
    unsigned char marks_high;  /* 0 to 15 */
    unsigned char colour;
    unsigned char layers[32];
} SYM_ATTRIB;

/* The primitive fields of an element, laid out as the union of the element
 * record: large enough for every primitive, the text with its pointer. */
typedef union SYM_GEOMETRY {
    K_POINT point;
    K_SEGM segm;
    K_LINE line;
    K_CIRCLE circle;
    K_ARC arc;
    K_ELLIPSE ellipse;
    K_ELLIPTICALARC elliptical_arc;
    K_TEXT text;
} SYM_GEOMETRY;

/* A spline as a symbol file carries it; the lists are owned (NULL: none). */
typedef struct SYM_SPLINE {
    short first;
    short second;
    List<K_POINT> *control_points;
    List<double> *weights;
    List<double> *knots;
} SYM_SPLINE;

/* One symbol element.  It owns its point list, its spline lists and the
 * wide text of a text element; copies are deep.  A copy that runs out of
 * memory reports it through the assertion and leaves an empty element;
 * sym_element_copy reports it as a status instead. */
class SYM_ELEMENT {
public:
    short closed;              /* polyline: 1 closed, 0 open */
    List<K_POINT> *points;     /* polyline points; NULL when none */
    SYM_SPLINE spline;
    short type;                /* 1-7, 14, 19, 20 (0: empty) */
    SYM_GEOMETRY geometry;     /* text: geometry.text.text is owned */

    SYM_ELEMENT();
    SYM_ELEMENT(const SYM_ELEMENT &src);
    SYM_ELEMENT &operator=(const SYM_ELEMENT &src);
    ~SYM_ELEMENT();
    /* Frees what the element owns; it is empty (type 0) afterwards. */
    void clear();
};

/* A user-data record: a class, its field format and one block of data in
 * that format (fields packed in format order, host byte order). */
typedef struct SYM_USERDATA {
    kchar class_name[50];
    char format[50];           /* 8-bit field format, NUL-terminated when shorter */
    short class_number;
    unsigned char head_byte;   /* go into the type-67 head */
    int32_t head_long;
    int32_t data_size;         /* bytes of data, as the format gives */
    unsigned char *data;       /* owned (traced allocator) */
} SYM_USERDATA;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SYM_USERDATA) == 168, "user-data record");
static_assert(offsetof(SYM_USERDATA, class_number) == 150, "class number");
static_assert(offsetof(SYM_USERDATA, head_long) == 156, "head long");
static_assert(offsetof(SYM_USERDATA, data) == 164, "data block");
static_assert(sizeof(SYM_GEOMETRY) == 176, "geometry area: the element record's union");
#endif

/* What the reader loaded for one kept element record. */
typedef struct SYM_LOADED {
    SYM_ELEMENT element;
    SYM_ATTRIB attrib;
} SYM_LOADED;

/* One record as the record reader sees it (sym_read_record). */
typedef struct SYM_RECORD {
    short result;              /* as sym_read_record returns */
    unsigned char type;
    int32_t length;            /* as stored */
    long offset;               /* file position of the head */
    short keep_flag;           /* the short of the attribute part */
    int32_t id_count;          /* group records: ids read */
    SYM_ELEMENT element;       /* element records */
    SYM_ATTRIB attrib;
    const SYM_USERDATA *user;  /* 66 and 67: the class or data loaded (the state's) */
} SYM_RECORD;

/* A user class of the writer: its records, the first one gives the class. */
typedef struct SYM_USERCLASS {
    SYM_USERDATA *records;
    int32_t count;
    int32_t capacity;
} SYM_USERCLASS;

/* The state of one open symbol file, for writing or for reading.  Zero it
 * (SYM_FILE s = {}) before the first sym_create or sym_open. */
typedef struct SYM_FILE {
    FILE *f;
    char path[256];
    short mode;                /* 0 closed, 1 writing, 2 reading */
    /* writer */
    int32_t next_id;           /* 1 for every new file */
    int32_t last_id;           /* the id the last written element got */
    SYM_USERCLASS *classes;
    int32_t class_count;
    /* reader */
    short old_records;         /* 1: the record layout of versions 1.0 and 1.01 */
    long records_start;
    long file_size;
    SYM_LOADED **elements;     /* the loaded table; count, capacity */
    int32_t element_count;
    int32_t element_capacity;
    int32_t records_counted;   /* records of any kind but 54 and 66 */
    short read_status;         /* how loading ended: SYM_END, SYM_FAILED, SYM_NO_MEMORY */
    SYM_USERDATA *user_records; /* classes (66) and data (67) loaded, in file order */
    int32_t user_count;
    int32_t user_capacity;
    int32_t current_class;     /* index into user_records of the last 66; -1 none */
    unsigned char *buffer;     /* one record body */
    uint32_t buffer_size;
} SYM_FILE;

/* ------------------------------------------------------------ the codec */

/* A growable byte block a record is assembled in before it is written. */
typedef struct SYM_BUF {
    unsigned char *data;
    uint32_t length;
    uint32_t capacity;
    short failed;              /* 1 after an allocation failed */
} SYM_BUF;

/* One typed argument of sym_write_fields.  Only the listed types convert
 * implicitly; anything else (an int literal, a pointer) does not compile. */
struct SymArg {
    enum Kind { BYTE, SHORT, LONG, DOUBLE, BYTES, CHARS, WIDE, ANSI } kind;
    union {
        uint8_t b;
        int16_t i;
        int32_t l;
        double d;
        const void *ptr;
    } v;
    uint32_t n;                /* BYTES, CHARS: the count */

    SymArg(uint8_t x) : kind(BYTE), n(0) { v.b = x; }
    SymArg(int16_t x) : kind(SHORT), n(0) { v.i = x; }
    SymArg(uint16_t x) : kind(SHORT), n(0) { v.i = (int16_t)x; }
    SymArg(int32_t x) : kind(LONG), n(0) { v.l = x; }
    SymArg(double x) : kind(DOUBLE), n(0) { v.d = x; }
    template <class T> SymArg(T) = delete;
    static SymArg bytes(const void *p, uint32_t count) { return SymArg(BYTES, p, count); }
    static SymArg chars(const kchar *p, uint32_t count) { return SymArg(CHARS, p, count); }
    static SymArg wide(const kchar *s) { return SymArg(WIDE, s, 0); }
    static SymArg ansi(const char *s) { return SymArg(ANSI, s, 0); }

private:
    SymArg(Kind k, const void *p, uint32_t count) : kind(k), n(count) { v.ptr = p; }
};

/* One typed destination of sym_read_fields. */
struct SymOut {
    enum Kind { BYTE, SHORT, LONG, DOUBLE, BYTES, CHARS, WIDE, ANSI } kind;
    void *p;
    uint32_t n;

    SymOut(uint8_t *x) : kind(BYTE), p(x), n(0) {}
    SymOut(int16_t *x) : kind(SHORT), p(x), n(0) {}
    SymOut(uint16_t *x) : kind(SHORT), p(x), n(0) {}
    SymOut(int32_t *x) : kind(LONG), p(x), n(0) {}
    SymOut(double *x) : kind(DOUBLE), p(x), n(0) {}
    template <class T> SymOut(T) = delete;
    static SymOut bytes(void *x, uint32_t count) { return SymOut(BYTES, x, count); }
    static SymOut chars(kchar *x, uint32_t count) { return SymOut(CHARS, x, count); }
    static SymOut wide(kchar **x) { return SymOut(WIDE, x, 0); }
    static SymOut ansi(char **x) { return SymOut(ANSI, x, 0); }

private:
    SymOut(Kind k, void *x, uint32_t count) : kind(k), p(x), n(count) {}
};

/* A bounded read position inside one record body. */
typedef struct SYM_CURSOR {
    const unsigned char *p;
    uint32_t left;
} SYM_CURSOR;

/* Appends the fields of format to buf.  Returns 1; 0 when an argument does
 * not match its letter (reported through the assertion: a caller's
 * mistake) or memory runs out (buf->failed); buf then holds what it held
 * before the call.  A wide string longer than 255
 * units is cut to 255 (254 when the cut would split a surrogate pair); an
 * 8-bit string likewise to 255 bytes. */
KELM_API short sym_write_fields(SYM_BUF *buf, const char *format,
                                std::initializer_list<SymArg> args);

/* Reads the fields of format from cur.  Returns 1; 0 when the record ends
 * first or an argument does not match its letter (the cursor is then left
 * where the short field began); -1 when a string's block cannot be
 * allocated.  On 0 and -1 the strings of this call are freed and set NULL
 * and the cursor position is undefined.  Strings come from the traced
 * allocator: free them with K_FREE. */
KELM_API short sym_read_fields(SYM_CURSOR *cur, const char *format,
                               std::initializer_list<SymOut> args);

/* Frees buf's block; buf is empty afterwards. */
KELM_API void sym_buf_free(SYM_BUF *buf);

/* The geometry format of an element type and its fixed geometry length
 * (the bytes without the variable parts: a text's characters, a spline's
 * and a polyline's points).  NULL for a type without a layout. */
KELM_API const char *sym_geometry_format(short type, uint32_t *fixed_length);

/* The byte offset in the primitive record of each 'd' of an all-double
 * layout (types 1 to 7), in format order; NULL for the other types. */
KELM_API const unsigned char *sym_geometry_offsets(short type);

/* ------------------------------------------------------------ element model */

/* Fill e (cleared first) with one primitive; the type follows the record.
 * sym_element_set_text copies the wide text (NULL stays NULL); the
 * polyline and spline setters copy the arrays into new lists (a count of 0
 * gives no list).  Those three return 1, or 0 when memory runs out (e is
 * then empty). */
KELM_API void sym_element_set_point(SYM_ELEMENT *e, const K_POINT *p);
KELM_API void sym_element_set_segment(SYM_ELEMENT *e, const K_SEGM *s);
KELM_API void sym_element_set_line(SYM_ELEMENT *e, const K_LINE *l);
KELM_API void sym_element_set_circle(SYM_ELEMENT *e, const K_CIRCLE *c);
KELM_API void sym_element_set_arc(SYM_ELEMENT *e, const K_ARC *a);
KELM_API void sym_element_set_ellipse(SYM_ELEMENT *e, const K_ELLIPSE *el);
KELM_API void sym_element_set_elliptical_arc(SYM_ELEMENT *e, const K_ELLIPTICALARC *ea);
KELM_API short sym_element_set_text(SYM_ELEMENT *e, const K_TEXT *t);
KELM_API short sym_element_set_polyline(SYM_ELEMENT *e, const K_POINT *points,
                                        unsigned long count, short closed);
KELM_API short sym_element_set_spline(SYM_ELEMENT *e, short first, short second,
                                      const K_POINT *control_points, unsigned long n_control,
                                      const double *knots, unsigned long n_knots,
                                      const double *weights, unsigned long n_weights);

/* A deep copy of src into dst.  1; 0 when memory runs out: dst is then
 * unchanged. */
KELM_API short sym_element_copy(SYM_ELEMENT *dst, const SYM_ELEMENT *src);

/* ------------------------------------------------------------ writer */

/* Creates the file at path ("wb"), copies the path into s->path and into
 * path_out (when not NULL, 256 bytes) and writes the header.  The next id of
 * the file is 1.  Returns 1; 0 when s is in use, the path is longer than
 * 255 bytes, the file cannot be created or the header cannot be written
 * (no file is left then). */
KELM_API short sym_create(const SYM_HEADER *header, const char *path, char *path_out,
                          SYM_FILE *s);

/* Writes the 19 header lines and the trailer (byte 26, creation and
 * modification time) to f.  Line breaks inside the texts become blanks, so
 * the header keeps its 19 lines.  Returns 1 when the trailer was written,
 * else 0. */
KELM_API short sym_write_header(FILE *f, const SYM_HEADER *header);

/* Appends the head and the attribute part of one record to buf: the id 0
 * takes the next id of s (which then advances); an id below the next id
 * gives 10 and nothing is appended; otherwise the next id becomes id + 1.
 * The id written is left in s->last_id.  The record length is patched by
 * sym_write_element from what was written.  Returns 1; 0 for an id beyond
 * 65535 or when memory runs out. */
KELM_API short sym_write_record_head(unsigned char type, SYM_BUF *buf, const SYM_ATTRIB *a,
                                     int32_t id, uint32_t geometry_length, SYM_FILE *s);

/* Appends one element record at the end of the file: id (0 takes the next
 * id), the attributes of a (its kind is not used: the record type is the
 * element's type), the geometry of e.  Returns 1 written; 0 for a type
 * without a layout, a polyline or spline count beyond 65535, s not open
 * for writing, or a failed write (the file then holds no part of the
 * record); 10 for an id below the next id. */
KELM_API short sym_write_element(int32_t id, const SYM_ELEMENT *e, const SYM_ATTRIB *a,
                                 SYM_FILE *s);

/* Registers one user-data record for the file: it is copied (data
 * included) and written at close, under its class (the class number).
 * Returns 1; 0 when s is not open for writing, the format has a letter
 * that is not a field letter, the data size differs from what the format
 * gives, or memory runs out. */
KELM_API short sym_add_user_data(const SYM_USERDATA *record, SYM_FILE *s);

/* Writing: writes the pending user classes (a type-66 record per class,
 * then a type-67 record per data record) and closes the file.  Reading:
 * frees the loaded table and user records and closes the file.  s is
 * closed and empty afterwards (zeroed).  Returns 1; 0 when a pending
 * record or the close failed.  A closed s is accepted (1). */
KELM_API short sym_close(SYM_FILE *s);

/* Data size that a field format gives: P V p v 24, a b 1, c i k 2, l 4,
 * d 8, s 2 per character, each times its count.  -1 for another letter or
 * a size beyond 2^31 - 1. */
KELM_API int32_t sym_format_size(const char *format, uint32_t length);

/* ------------------------------------------------------------ reader */

/* create = 1: sym_create(h, path, NULL, s).  Otherwise opens path ("rb"),
 * reads the header into h (free its texts with sym_header_free), and loads
 * every element record (sym_read_elements).  Returns 1 opened and loaded
 * (s->read_status tells whether the records ended cleanly, SYM_END, or
 * loading stopped at a bad record); 107 the file cannot be opened; 101 the
 * first line does not begin with "KELM-CAD", or the header ends before its
 * trailer; 102 an unknown version.  On any result but 1 s stays closed. */
KELM_API short sym_open(const char *path, SYM_HEADER *h, SYM_FILE *s, short create);

/* sym_open for a stream already open for binary reading; s takes it over
 * (also on failure, when it is closed). */
KELM_API short sym_open_stream(FILE *f, SYM_HEADER *h, SYM_FILE *s);

/* Loads the records from the start of the records into s's table: results
 * 54 and 66 are passed over, 103 skipped by its length, every other record
 * counted; an element record is kept when the short of its attribute part
 * is 1 or -1 (the value this writer stores).  Ends at 100 or at a record
 * that cannot be read (s->read_status).  The file position is restored. */
KELM_API void sym_read_elements(SYM_FILE *s);

/* Positions the reader at the first record. */
KELM_API short sym_rewind_records(SYM_FILE *s);

/* Reads the record at the file position into rec (rec->element is
 * replaced).  Returns 1 an element or group record; 54, 66, 67 those
 * records; 100 no record left; 103 a record of a type without a layout
 * (or a user record that cannot be taken: a 67 without a class, a class
 * with a bad format), skipped by its length; 0 a record that cannot be
 * read (a length below the head size or beyond the end of the file, a field
 * beyond its record's length): the position is then undefined; -1 memory
 * ran out. */
KELM_API short sym_read_record(SYM_FILE *s, SYM_RECORD *rec);

/* Frees the free lines a reader allocated and sets them NULL. */
KELM_API void sym_header_free(SYM_HEADER *h);

#endif
