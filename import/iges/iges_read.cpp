/* iges_read.cpp: reading the IGES file (iges_scan_file, iges_close_file,
 * iges_read_de, iges_split_de, iges_split_status, iges_read_pd,
 * iges_read_reals, iges_reader_state), declared in import/iges/iges_read.h.
 *
 * The file is read in three stages: the first pass measures the record
 * stride, reads the counts of the terminate record, finds where the G, D and
 * P sections begin and counts their lines by the letter of column 73 (which
 * wins over the terminate record), reads the global section (delimiters, parameters, units)
 * and copies the start section into the log; the second pass reopens the
 * file for the import; then directory entries and parameter data are read at
 * random, line n of a section at its offset + (n - 1) x stride.
 *
 * Two read windows sit over the one stream, one for directory lines and one
 * for parameter data, so that walking the entries and reading each one's
 * parameters does not refill a buffer on every switch.  Every count and
 * pointer from the file is checked against the section and the file size
 * before it seeks or allocates.  Parameter lists themselves are parsed in
 * iges_params.cpp; the log is iges_log.cpp's. */
#include "iges_read.h"

#include <cmath>
#include <cstring>

#include "kmem.h"
#include "kplat_file.h"
#include "krecords.h"
#include "kwchar.h"

/* The terminate record is looked for only this far from the end. */
#define IGES_TAIL_MAX 65536
#define IGES_WINDOW 16384

static IGES_READER iges_rd;

IGES_READER *iges_reader_state(void)
{
    return &iges_rd;
}

/* ------------------------------------------------------------ read windows */

typedef struct IGES_WINDOW_BUF {
    int64_t base;   /* file offset of buf[0] */
    size_t len;     /* valid bytes in buf */
    size_t pos;     /* read position in buf */
    char buf[IGES_WINDOW];
} IGES_WINDOW_BUF;

static IGES_WINDOW_BUF win_d, win_p;

static int file_seek(FILE *f, int64_t off)
{
    return kplat_fseek64(f, off, SEEK_SET);
}

static int64_t file_length(FILE *f)
{
    if (kplat_fseek64(f, 0, SEEK_END) != 0) return -1;
    int64_t n = kplat_ftell64(f);
    if (file_seek(f, 0) != 0) return -1;
    return n;
}

static void win_reset(IGES_WINDOW_BUF *w)
{
    w->base = 0;
    w->len = 0;
    w->pos = 0;
}

/* Positions the window at off; 0, or -1 without a file or for a negative
 * offset.  As with the C runtime, a position behind the end is no failure:
 * the next read finds nothing there. */
static int win_seek(IGES_WINDOW_BUF *w, int64_t off)
{
    if (iges_rd.file == NULL || off < 0) return -1;
    if (off >= w->base && off <= w->base + (int64_t)w->len) {
        w->pos = (size_t)(off - w->base);
        return 0;
    }
    w->base = off;
    w->len = 0;
    w->pos = 0;
    return 0;
}

static int64_t win_tell(const IGES_WINDOW_BUF *w)
{
    return w->base + (int64_t)w->pos;
}

static int win_fill(IGES_WINDOW_BUF *w)
{
    w->base += (int64_t)w->len;
    w->len = 0;
    w->pos = 0;
    if (file_seek(iges_rd.file, w->base) != 0) return -1;
    w->len = fread(w->buf, 1, sizeof w->buf, iges_rd.file);
    return w->len > 0 ? 0 : -1;
}

/* Next byte (0-255) or -1 at the end. */
static int win_getc(IGES_WINDOW_BUF *w)
{
    if (w->pos == w->len && win_fill(w) != 0) return -1;
    return (unsigned char)w->buf[w->pos++];
}

static int win_peek(IGES_WINDOW_BUF *w)
{
    if (w->pos == w->len && win_fill(w) != 0) return -1;
    return (unsigned char)w->buf[w->pos];
}

/* Reads up to n bytes; returns how many. */
static size_t win_read(IGES_WINDOW_BUF *w, char *dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (w->pos == w->len && win_fill(w) != 0) break;
        size_t k = w->len - w->pos;
        if (k > n - got) k = n - got;
        memcpy(dst + got, w->buf + w->pos, k);
        w->pos += k;
        got += k;
    }
    return got;
}

/* One line as the C runtime's fgets reads it into max bytes: at most max - 1
 * bytes, through the first line feed.  Returns the bytes read, NUL bytes
 * included (0 at the end of the file); buf gets a NUL behind them. */
static size_t win_line(IGES_WINDOW_BUF *w, char *buf, size_t max)
{
    size_t n = 0;
    while (n + 1 < max) {
        if (w->pos == w->len && win_fill(w) != 0) break;
        size_t k = w->len - w->pos;
        if (k > max - 1 - n) k = max - 1 - n;
        const char *src = w->buf + w->pos;
        const char *lf = (const char *)memchr(src, '\n', k);
        if (lf != NULL) k = (size_t)(lf - src) + 1;
        memcpy(buf + n, src, k);
        w->pos += k;
        n += k;
        if (lf != NULL) break;
    }
    buf[n] = '\0';
    return n;
}

static bool is_control(int c)
{
    return c < 32 || c == 127;
}

/* ------------------------------------------------------------ small helpers */

/* A non-negative count of the terminate record (7 columns). */
static int32_t parse_count(const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    int32_t v = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

/* The one conversion of a file value into an int32: truncated toward zero,
 * refused when it is not finite or out of range. */
static bool to_int32(double v, int32_t *out)
{
    if (!std::isfinite(v)) return false;
    return kelm_narrow<int32_t>(std::trunc(v), out);
}

/* A traced zero-filled block of size bytes; NULL when size does not fit the
 * allocator's 32-bit count or memory runs out. */
static char *alloc_bytes(size_t size, const char *label)
{
    if (!kelm_fits<unsigned int>(size)) return NULL;
    return (char *)K_CALLOC((unsigned int)size, 1, label);
}

static void log_line_text(const char *line, size_t n)
{
    char buf[81];
    if (n > 80) n = 80;
    for (size_t i = 0; i < n; ++i) buf[i] = line[i] == '\0' ? ' ' : line[i];
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) --n;
    buf[n] = '\0';
    iges_log(buf);
}

static void free_strings(void)
{
    if (iges_rd.strings != NULL) K_FREE(iges_rd.strings, "iges global strings");
    iges_rd.strings = NULL;
    for (int i = 0; i < IGES_GLOBAL_COUNT; ++i) iges_rd.global_text[i] = NULL;
}

void iges_close_file(void)
{
    if (iges_rd.file != NULL) fclose(iges_rd.file);
    iges_rd.file = NULL;
    win_reset(&win_d);
    win_reset(&win_p);
    free_strings();
}

static short open_file(const kchar *path)
{
    if (iges_rd.file != NULL) fclose(iges_rd.file);
    win_reset(&win_d);
    win_reset(&win_p);
    iges_rd.file = path != NULL ? fwopen(path, "rb") : NULL;
    if (iges_rd.file == NULL) {
        iges_log_msg(IGES_MSG_OPEN);
        return 1;
    }
    iges_rd.file_size = file_length(iges_rd.file);
    if (iges_rd.file_size < 0) {
        fclose(iges_rd.file);
        iges_rd.file = NULL;
        iges_log_msg(IGES_MSG_OPEN);
        return 1;
    }
    return 0;
}

static void reset_state(void)
{
    iges_close_file();
    memset(&iges_rd, 0, sizeof iges_rd);
    iges_rd.stride = 80;
    iges_rd.g_offset = iges_rd.d_offset = iges_rd.p_offset = -1;
    iges_rd.param_delim = ',';
    iges_rd.record_delim = ';';
    iges_rd.param_delim_str[0] = ',';
    iges_rd.record_delim_str[0] = ';';
    iges_rd.unit_factor = 1.0;
    iges_rd.unit_mm = 1.0;
}

/* ------------------------------------------------------------ first pass */

/* A UTF-8 byte-order mark in front of the first record is skipped. */
static void find_start(void)
{
    unsigned char bom[3];
    iges_rd.start = 0;
    win_seek(&win_p, 0);
    if (win_read(&win_p, (char *)bom, 3) == 3 && bom[0] == 0xEF && bom[1] == 0xBB &&
        bom[2] == 0xBF)
        iges_rd.start = 3;
}

static void iges_measure_stride(void)
{
    char buf[160];
    iges_rd.stride = 80;
    win_seek(&win_p, iges_rd.start);
    int c;
    while ((c = win_peek(&win_p)) >= 0 && is_control(c)) win_getc(&win_p);
    size_t got = win_read(&win_p, buf, sizeof buf);
    for (size_t i = 80; i < got; ++i) {
        unsigned char b = (unsigned char)buf[i];
        if (!is_control(b) || (b & 0x80)) {
            iges_rd.stride = (int32_t)i;
            return;
        }
    }
}

/* Finds the terminate record backwards from the end, within the last
 * IGES_TAIL_MAX bytes, and takes the four section counts from it. */
static short iges_read_counts(void)
{
    int64_t avail = iges_rd.file_size - iges_rd.start;
    if (avail < 80) {
        iges_log_msg(IGES_MSG_NO_T_RECORD);
        return 1;
    }
    size_t tail = (size_t)(avail < IGES_TAIL_MAX + 80 ? avail : IGES_TAIL_MAX + 80);
    char *buf = alloc_bytes(tail + 1, "iges terminate search");
    if (buf == NULL) {
        iges_log_msg(IGES_MSG_NO_T_RECORD);
        return 1;
    }
    short result = 1;
    if (win_seek(&win_p, iges_rd.file_size - (int64_t)tail) == 0 &&
        win_read(&win_p, buf, tail) == tail) {
        for (size_t back = 80; back <= tail; ++back) {
            const char *t = buf + (tail - back);
            if (t[0] == 'S' && t[8] == 'G' && t[16] == 'D' && t[24] == 'P' && t[72] == 'T') {
                iges_rd.s_count = parse_count(t + 1, 7);
                iges_rd.g_count = parse_count(t + 9, 7);
                iges_rd.d_count = parse_count(t + 17, 7);
                iges_rd.p_count = parse_count(t + 25, 7);
                result = 0;
                break;
            }
        }
    }
    K_FREE(buf, "iges terminate search");
    if (result != 0) iges_log_msg(IGES_MSG_NO_T_RECORD);
    return result;
}

/* Finds the G, D and P sections by the letter in column 73 and counts the
 * lines of each section by its letter.  The letters are what the reader
 * goes by: where the terminate record counts otherwise, the disagreement is
 * logged and the counts of the letters are used. */
static short find_sections(void)
{
    char line[168];
    const size_t max = (size_t)iges_rd.stride + 1 < sizeof line ? (size_t)iges_rd.stride + 1
                                                                 : sizeof line;
    int32_t lines[4] = {0, 0, 0, 0}; /* S, G, D, P */
    win_seek(&win_p, iges_rd.start);
    for (;;) {
        int64_t pos = win_tell(&win_p);
        size_t n = win_line(&win_p, line, max);
        if (n == 0) break;
        if (n < 80) continue;
        char c = line[72];
        if (c == 'S' || c == 's') {
            ++lines[0];
        } else if (c == 'G' || c == 'g') {
            if (iges_rd.g_offset < 0) iges_rd.g_offset = pos;
            ++lines[1];
        } else if (c == 'D' || c == 'd') {
            if (iges_rd.d_offset < 0) iges_rd.d_offset = pos;
            ++lines[2];
        } else if (c == 'P' || c == 'p') {
            if (iges_rd.p_offset < 0) iges_rd.p_offset = pos;
            ++lines[3];
        }
    }
    if (iges_rd.g_offset < 0 || iges_rd.d_offset < 0 || iges_rd.p_offset < 0) {
        iges_log_msg(IGES_MSG_NO_SECTIONS);
        return 1;
    }
    int32_t *counts[4] = {&iges_rd.s_count, &iges_rd.g_count, &iges_rd.d_count, &iges_rd.p_count};
    static const char letters[4] = {'S', 'G', 'D', 'P'};
    bool logged = false;
    for (int k = 0; k < 4; ++k) {
        if (*counts[k] == lines[k]) continue;
        if (!logged) iges_log_msg(IGES_MSG_T_COUNTS);
        logged = true;
        char text[96];
        snprintf(text, sizeof text, "%c: %ld lines in the file, %ld in the terminate record",
                 letters[k], (long)lines[k], (long)*counts[k]);
        iges_log(text);
        *counts[k] = lines[k];
    }
    return 0;
}

/* Reads the G lines and joins their columns 1-72 into a traced buffer. */
static char *read_global_text(size_t *len)
{
    *len = 0;
    int64_t g = iges_rd.g_count;
    if (g < 0 || g > iges_rd.file_size / 73 + 1) {
        iges_log_msg(IGES_MSG_G_EOF);
        return NULL;
    }
    size_t size = 72 * (size_t)g + 1;
    char *text = alloc_bytes(size, "iges global section");
    if (text == NULL) {
        iges_log_msg(IGES_MSG_PD_MEMORY);
        return NULL;
    }
    char line[81];
    size_t w = 0;
    for (int64_t k = 0; k < g; ++k) {
        if (win_seek(&win_p, iges_rd.g_offset + k * iges_rd.stride) != 0) {
            iges_log_msg(IGES_MSG_G_SEEK);
            K_FREE(text, "iges global section");
            return NULL;
        }
        size_t n = win_read(&win_p, line, 80);
        if (n == 0) {
            iges_log_msg(IGES_MSG_G_EOF);
            K_FREE(text, "iges global section");
            return NULL;
        }
        if (n < 73 || line[72] != 'G') {
            iges_log_msg(IGES_MSG_G_COLUMN);
            log_line_text(line, n);
            K_FREE(text, "iges global section");
            return NULL;
        }
        memcpy(text + w, line, 72);
        w += 72;
    }
    text[w] = '\0';
    /* A NUL byte ends the text. */
    *len = strlen(text);
    return text;
}

/* Reads the two delimiters from the start of the global text; *next is the
 * position of the delimiter behind the second field.  0, or 1 after logging. */
static short read_delimiters(char *t, size_t len, size_t *next)
{
    size_t q;
    char pd, rd = ';';
    if (len > 0 && t[0] == ',') {
        pd = ',';
        q = 0;
    } else {
        if (len < 3 || t[0] != '1' || t[1] != 'H') {
            iges_log_msg(IGES_MSG_G_PDELIM);
            return 1;
        }
        pd = t[2];
        q = 3;
    }
    if (q + 1 < len && t[q + 1] == pd) {
        q = q + 1;
    } else {
        if (q + 3 >= len || t[q + 1] != '1' || t[q + 2] != 'H') {
            iges_log_msg(IGES_MSG_G_RDELIM);
            return 1;
        }
        rd = t[q + 3];
        q = q + 4;
    }
    iges_rd.param_delim = pd;
    iges_rd.record_delim = rd;
    iges_rd.param_delim_str[0] = pd;
    iges_rd.param_delim_str[1] = '\0';
    iges_rd.record_delim_str[0] = rd;
    iges_rd.record_delim_str[1] = '\0';
    *next = q;
    return 0;
}

static bool is_string_param(int k)
{
    return k == 3 || k == 4 || k == 5 || k == 6 || k == 12 || k == 15 || k == 18 ||
           k == 21 || k == 22 || k == 25;
}

static bool is_int_param(int k)
{
    return (k >= 7 && k <= 11) || k == 14 || k == 16 || k == 23 || k == 24;
}

/* Millimetres per unit and the unit's name, by unit flag: the IGES
 * definitions (a statute mile is 5280 feet, 1609344 mm; a microinch is a
 * millionth of an inch, 2.54e-5 mm). */
static const struct {
    int32_t flag;
    double mm;
    const char *name;
} iges_units[] = {
    {1, 25.4, "Inches"},
    {2, 1.0, "Millimetres"},
    {4, 304.79999999999995, "Feet"},
    {5, 1609344.0, "Miles"},
    {6, 1000.0, "Metres"},
    {7, 1000000.0, "Kilometres"},
    {8, 0.0254, "Mils"},
    {9, 0.001, "Microns"},
    {10, 10.0, "Centimetres"},
    {11, 2.54e-5, "Microinches"},
};

/* Unit names of global parameter 15 for unit flag 3, with the flag whose
 * factor they mean. */
static const struct {
    const char *name;
    int32_t flag;
} iges_unit_names[] = {
    {"IN", 1}, {"INCH", 1}, {"MM", 2}, {"FT", 4}, {"MI", 5}, {"M", 6},
    {"KM", 7}, {"MIL", 8}, {"UM", 9}, {"CM", 10}, {"UIN", 11},
};

static int32_t flag_of_unit_name(const char *s)
{
    char up[16];
    size_t n = 0;
    if (s == NULL) return 0;
    while (*s == ' ') ++s;
    while (*s != '\0' && n < sizeof up - 1) {
        char c = *s++;
        up[n++] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    while (n > 0 && up[n - 1] == ' ') --n;
    up[n] = '\0';
    if (*s != '\0') return 0;
    for (const auto &u : iges_unit_names)
        if (strcmp(up, u.name) == 0) return u.flag;
    return 0;
}

static void set_units(kchar *unit_name)
{
    int32_t flag = 0;
    if (!to_int32(iges_rd.global[14], &flag)) flag = 0;
    iges_rd.unit_flag = flag;
    int32_t use = flag;
    if (flag == 3) {
        use = flag_of_unit_name(iges_rd.global_text[15]);
        if (use == 0) {
            iges_log_msg(IGES_MSG_UNIT_NAME);
            iges_log(iges_rd.global_text[15] != NULL ? iges_rd.global_text[15] : "");
        }
    }
    double mm = 1.0;
    for (const auto &u : iges_units)
        if (u.flag == use) {
            mm = u.mm;
            if (unit_name != NULL) ascii_to_unicode(unit_name, u.name, 256);
            break;
        }
    iges_rd.unit_factor = mm;
    iges_rd.unit_mm = mm;
}

static short read_global(kchar *unit_name)
{
    size_t len = 0;
    char *t = read_global_text(&len);
    if (t == NULL) return 1;
    short result = 1;
    char *tmp = NULL;
    size_t q = 0;
    if (read_delimiters(t, len, &q) != 0) goto done;
    {
        long long r = iges_find_record_end(t, len, q + 1, iges_rd.param_delim,
                                           iges_rd.record_delim);
        if (r < 0) {
            iges_log_msg(IGES_MSG_G_NO_END);
            goto done;
        }
        t[r] = iges_rd.param_delim;
        t[r + 1] = '\0';
        len = (size_t)r + 1;
    }
    tmp = alloc_bytes(len + 1, "iges global string");
    iges_rd.strings = alloc_bytes(len + IGES_GLOBAL_COUNT, "iges global strings");
    if (tmp == NULL || iges_rd.strings == NULL) {
        iges_log_msg(IGES_MSG_PD_MEMORY);
        goto done;
    }
    {
        char label[IGES_MSG_LABEL_LAST - IGES_MSG_LABEL_FIRST + 1][256];
        int width = 0;
        for (int m = IGES_MSG_LABEL_FIRST; m <= IGES_MSG_LABEL_LAST; ++m) {
            iges_message_text((short)m, label[m - IGES_MSG_LABEL_FIRST], 256);
            int l = (int)strlen(label[m - IGES_MSG_LABEL_FIRST]);
            if (l > width) width = l;
        }
        width += 1;
        iges_log_msg(IGES_MSG_G_HEAD1);
        iges_log_msg(IGES_MSG_G_HEAD2);
        char line[600];
        snprintf(line, sizeof line, "%-*s%s", width, label[0], iges_rd.param_delim_str);
        iges_log(line);
        snprintf(line, sizeof line, "%-*s%s", width, label[1], iges_rd.record_delim_str);
        iges_log(line);

        const char *cursor = t + q;
        size_t used = 0;
        for (int k = 3; k <= 25; ++k) {
            int r = iges_parse_params(&cursor, 1, &iges_rd.global[k], tmp, len + 1);
            if (r < 0) {
                iges_log_msg(IGES_MSG_G_PARAM);
                goto done;
            }
            if (r == 1 && iges_rd.global[k] == IGES_NO_VALUE) {
                size_t n = strlen(tmp);
                memcpy(iges_rd.strings + used, tmp, n + 1);
                iges_rd.global_text[k] = iges_rd.strings + used;
                used += n + 1;
            }
            const char *lab = label[k - 1]; /* message k + 50 */
            int32_t iv;
            if (is_int_param(k) && to_int32(iges_rd.global[k], &iv))
                snprintf(line, sizeof line, "%-*s%8d", width, lab, (int)iv);
            else if (!is_string_param(k) || iges_rd.global_text[k] == NULL)
                snprintf(line, sizeof line, "%-*s%8.8f", width, lab, iges_rd.global[k]);
            else
                snprintf(line, sizeof line, "%-*s%.400s", width, lab, iges_rd.global_text[k]);
            iges_log(line);
        }
    }
    if (iges_rd.global_text[3] != NULL && strcmp(iges_rd.global_text[3], "KELMCAD") == 0)
        iges_rd.same_family = 1;
    iges_rd.model_scale = iges_rd.global[13];
    set_units(unit_name);
    result = 0;
done:
    if (tmp != NULL) K_FREE(tmp, "iges global string");
    K_FREE(t, "iges global section");
    return result;
}

static short copy_start_section(void)
{
    char line[168];
    const size_t max = (size_t)iges_rd.stride + 1 < sizeof line ? (size_t)iges_rd.stride + 1
                                                                 : sizeof line;
    if (win_seek(&win_p, iges_rd.start) != 0) {
        iges_log_msg(IGES_MSG_S_SEEK);
        return 1;
    }
    int c;
    while ((c = win_peek(&win_p)) >= 0 && is_control(c)) win_getc(&win_p);
    for (int32_t k = 0; k < iges_rd.s_count; ++k) {
        size_t n = win_line(&win_p, line, max);
        if (n == 0) {
            iges_log_msg(IGES_MSG_S_EOF);
            return 1;
        }
        if (n < 73 || line[72] != 'S') {
            iges_log_msg(IGES_MSG_S_COLUMN);
            return 1;
        }
        log_line_text(line, 72);
    }
    return 0;
}

short iges_scan_file(const kchar *path, short pass, double *model_scale, kchar *unit_name)
{
    if (pass != 1) {
        reset_state();
        if (open_file(path) != 0) return 1;
        find_start();
        iges_measure_stride();
        short r = iges_read_counts();
        if (r == 0) r = find_sections();
        if (r == 0) r = read_global(unit_name);
        if (r == 0) {
            iges_rd.import_blanked = 1;
            iges_rd.skip_points = 0;
            iges_rd.arc_scale_tolerance = 0.01;
            iges_rd.composite_as_profile = 1;
            iges_rd.dimension_grouping = 1;
            iges_rd.tolerance_override = 0.0;
            if (model_scale != NULL) *model_scale = iges_rd.model_scale;
            r = copy_start_section();
        }
        fclose(iges_rd.file);
        iges_rd.file = NULL;
        win_reset(&win_d);
        win_reset(&win_p);
        return r;
    }
    if (open_file(path) != 0) return 1;
    /* The linear tolerance is in metres; the import tolerance in file units. */
    double metres_per_unit = (iges_rd.unit_mm > 0.0 ? iges_rd.unit_mm : 1.0) / 1000.0;
    double lin = kelmtoll.linear / metres_per_unit;
    iges_rd.import_tolerance = iges_rd.global[19] > lin ? iges_rd.global[19] : lin;
    if (model_scale != NULL) *model_scale = iges_rd.model_scale;
    return 0;
}

/* ------------------------------------------------------------ entries */

void iges_split_status(int32_t status, int32_t *blank, int32_t *subordinate, int32_t *use,
                       int32_t *hierarchy)
{
    if (blank) *blank = status / 1000000 % 100;
    if (subordinate) *subordinate = status / 10000 % 100;
    if (use) *use = status / 100 % 100;
    if (hierarchy) *hierarchy = status % 100;
}

/* Field index of a DE line as an int32.  The label field is text: what it
 * holds reads as 0 unless it is a number that fits. */
static bool de_field(const char *line, int index, bool status, bool label, int32_t *out)
{
    char f[9];
    const char *s = line + 8 * index;
    for (int i = 0; i < 8; ++i) f[i] = (status && s[i] == ' ') ? '0' : s[i];
    f[8] = '\0';
    double v;
    if (iges_real_from(f, 8, &v) == 0 && to_int32(v, out)) return true;
    *out = 0;
    return label;
}

short iges_split_de(const char *line1, const char *line2, IGES_DE *out)
{
    int32_t *v = &out->type;
    for (int i = 0; i < 9; ++i)
        if (!de_field(line1, i, i == 8, false, &v[i])) return 1;
    /* The sequence number sits in columns 74-80. */
    char seq[9];
    memcpy(seq, line1 + 72, 8);
    seq[0] = ' ';
    seq[8] = '\0';
    double d;
    if (iges_real_from(seq, 8, &d) != 0 || !to_int32(d, &v[9])) return 1;
    for (int i = 0; i < 9; ++i)
        if (!de_field(line2, i, false, i == 7, &v[10 + i])) return 1;
    memcpy(seq, line2 + 72, 8);
    seq[0] = ' ';
    if (iges_real_from(seq, 8, &d) != 0 || !to_int32(d, &v[19])) return 1;
    return 0;
}

/* Reads D line n into raw (81 bytes): 0, or 1 after logging. */
static short iges_read_d_line(int64_t n, char *raw)
{
    if (iges_rd.file == NULL ||
        win_seek(&win_d, iges_rd.d_offset + (n - 1) * iges_rd.stride) != 0) {
        iges_log_msg(IGES_MSG_D_SEEK);
        return 1;
    }
    size_t got = win_read(&win_d, raw, 80);
    if (got == 0) {
        iges_log_msg(IGES_MSG_D_MISSING);
        return 1;
    }
    for (size_t i = 0; i < got; ++i)
        if (raw[i] == '\0') raw[i] = ' ';
    for (size_t i = got; i < 80; ++i) raw[i] = ' ';
    raw[80] = '\0';
    if (got < 73 || raw[72] != 'D') {
        iges_log_msg(IGES_MSG_D_COLUMN);
        return 1;
    }
    return 0;
}

short iges_read_de(int32_t de, IGES_DE *out, char *raw1, char *raw2)
{
    char l1[81], l2[81];
    if (de % 2 == 0) {
        iges_log_msg(IGES_MSG_D_EVEN);
        return 1;
    }
    if (de < 1 || (int64_t)de + 1 > iges_rd.d_count) {
        iges_log_msg(IGES_MSG_D_MISSING);
        return 1;
    }
    if (iges_read_d_line(de, l1) != 0 || iges_read_d_line((int64_t)de + 1, l2) != 0) return 1;
    IGES_DE v;
    if (iges_split_de(l1, l2, &v) != 0) {
        iges_log_msg(IGES_MSG_BAD_NUMBER);
        return 1;
    }
    *out = v;
    if (raw1 != NULL) memcpy(raw1, l1, 81);
    if (raw2 != NULL) memcpy(raw2, l2, 81);
    return 0;
}

/* ------------------------------------------------------------ parameter data */

int32_t iges_pd_lines(int32_t de, int32_t first, int32_t lines, int log)
{
    if (iges_rd.file == NULL || first < 1 || first > iges_rd.p_count) {
        iges_log_msg(IGES_MSG_P_SEEK);
        return 0;
    }
    if (lines < 1) {
        iges_log_msg(IGES_MSG_P_EOF);
        return 0;
    }
    const int32_t held = iges_rd.p_count - first + 1;
    if (lines <= held) return lines;
    /* The text ends at its record delimiter anyway: read what the section
     * holds and let the delimiter decide. */
    if (log) {
        char line[32];
        iges_log_msg(IGES_MSG_PD_COUNT);
        snprintf(line, sizeof line, "DE= %8d", (int)de);
        iges_log(line);
    }
    return held;
}

/* Checks a PD pointer and line count against the P section and the file. */
static short check_pd_range(int32_t lines, int32_t first)
{
    if (iges_rd.file == NULL || first < 1 || first > iges_rd.p_count) {
        iges_log_msg(IGES_MSG_P_SEEK);
        return 1;
    }
    int64_t last = (int64_t)first + lines - 1;
    if (lines < 1 || last > iges_rd.p_count ||
        iges_rd.p_offset + (last - 1) * iges_rd.stride + 73 > iges_rd.file_size) {
        iges_log_msg(IGES_MSG_P_EOF);
        return 1;
    }
    return 0;
}

static short read_pd_checked(int32_t lines, int32_t first, char *buffer)
{
    char line[168];
    const size_t max = (size_t)iges_rd.stride + 1 < sizeof line ? (size_t)iges_rd.stride + 1
                                                                 : sizeof line;
    if (win_seek(&win_p, iges_rd.p_offset + ((int64_t)first - 1) * iges_rd.stride) != 0) {
        iges_log_msg(IGES_MSG_P_SEEK);
        return 1;
    }
    size_t w = 0;
    buffer[w++] = iges_rd.param_delim;
    for (int32_t k = 0; k < lines; ++k) {
        size_t n;
        do {
            n = win_line(&win_p, line, max);
            if (n == 0) {
                iges_log_msg(IGES_MSG_P_EOF);
                return 1;
            }
        } while (n < 80);
        if (line[72] != 'P') {
            iges_log_msg(IGES_MSG_P_COLUMN);
            return 1;
        }
        memcpy(buffer + w, line, 64);
        w += 64;
    }
    buffer[w] = '\0';
    /* A NUL byte ends the text. */
    size_t len = 1;
    while (len < w && buffer[len] != '\0') ++len;
    long long r = iges_find_record_end(buffer, len, 1, iges_rd.param_delim,
                                       iges_rd.record_delim);
    if (r < 0) {
        iges_log_msg(IGES_MSG_P_COLUMN);
        return 1;
    }
    buffer[r] = iges_rd.param_delim;
    buffer[r + 1] = '\0';
    return 0;
}

short iges_read_pd(int32_t de, int32_t lines, int32_t first, char *buffer, size_t buffer_size)
{
    (void)de;
    lines = iges_pd_lines(de, first, lines, 0);
    if (lines == 0 || check_pd_range(lines, first) != 0) return 1;
    if (!KELM_ASSERT(buffer != NULL && buffer_size >= 64 * (size_t)lines + 3)) return 1;
    return read_pd_checked(lines, first, buffer);
}

int iges_read_reals(int32_t de, int32_t first, int32_t lines, int n, int skip, double *values)
{
    if (values == NULL || n < 0) return -1;
    for (int i = 0; i <= n; ++i) values[i] = 0.0;
    lines = iges_pd_lines(de, first, lines, 0);
    if (lines == 0 || check_pd_range(lines, first) != 0) return -1;
    size_t size = 64 * (size_t)lines + 3;
    char *buf = alloc_bytes(size, "iges parameter data");
    if (buf == NULL) {
        iges_log_msg(IGES_MSG_PD_MEMORY);
        return -1;
    }
    int result = -1;
    if (iges_read_pd(de, lines, first, buf, size) == 0) {
        const char *cursor = buf;
        double skipped[2];
        int r = 0;
        for (int i = 0; i < skip && r >= 0; ++i) {
            r = iges_parse_params(&cursor, 1, skipped, NULL, 0);
            if (r == 0) break;
        }
        if (r >= 0) result = iges_parse_params(&cursor, n, values, NULL, 0);
    }
    K_FREE(buf, "iges parameter data");
    return result;
}
