/* msg.cpp: the message catalogue (ie_message_ family), declared in
 * inc/msg.h.  The file is read through the wide file functions (kwchar.h);
 * memory is the traced allocator's (kmem.h).
 *
 * In memory a catalogue is an offset table indexed by message number and
 * one block of wide text.  Offset 0 of the block holds a filler text, so an
 * entry of 0 means "no text"; every other entry points at a NUL-terminated
 * text of the block.  The table covers 0 .. highest number after loading. */
#include "msg.h"

#include <stdio.h>
#include <string.h>

#include "kmem.h"
#include "kwchar.h"

namespace {

const kchar kFiller[] = u"message not available";
const kchar kMissing[] = u"import/export message not available";

enum {
    TABLE_STEP = 500,   /* offset entries added per growth */
    BLOCK_STEP = 2048,  /* characters added to the text block per growth */
    PATH_MAX_CHARS = 254,
    /* Bytes kept of one file line: enough for IE_MESSAGE_LINE_MAX characters
     * of a multi-byte code page; the rest of a longer line is dropped. */
    LINE_BYTES = 4 * IE_MESSAGE_LINE_MAX,
};

struct Catalogue {
    short loaded;        /* 0 not loaded, 1 loaded */
    uint32_t *table;     /* offset of each number's text; 0 = no text */
    uint32_t table_size; /* entries of table */
    kchar *block;        /* the texts, the filler at offset 0 */
    uint32_t block_size; /* characters of block */
    uint32_t fill;       /* next free character of block */
    short highest;       /* highest message number read; 0 when none */
};

Catalogue cat;

bool is_c_space(kchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* Decimal number of the first (at most) 19 characters of s[0 .. len) as
 * atoi reads it; saturates far beyond the 16-bit range. */
long long leading_number(const kchar *s, size_t len)
{
    if (len > 19) len = 19;
    size_t i = 0;
    while (i < len && is_c_space(s[i])) i++;
    bool negative = false;
    if (i < len && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < len && s[i] >= '0' && s[i] <= '9'; i++)
        if (v < 1000000000LL) v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}

/* Reads one line of f into buf (kelm_read_line: without "\n" and a "\r"
 * before it, bytes beyond cap - 1 dropped).  false at the end of the file. */
bool read_line(FILE *f, char *buf, size_t cap)
{
    return kelm_read_line(f, buf, cap, NULL) >= 0;
}

void release(void)
{
    K_FREE(cat.table, "ie message");
    K_FREE(cat.block, "ie message");
    memset(&cat, 0, sizeof cat);
}

/* Stores text under number, growing table and block as needed. */
bool store(short number, const kchar *text)
{
    while ((uint32_t)number >= cat.table_size) {
        uint32_t grown = cat.table_size + TABLE_STEP;
        void *p = K_REALLOC(cat.table, grown * (unsigned)sizeof(uint32_t), "message ie pnt reallocation");
        if (!p) return false;
        cat.table = static_cast<uint32_t *>(p);
        memset(cat.table + cat.table_size, 0, TABLE_STEP * sizeof(uint32_t));
        cat.table_size = grown;
    }
    uint32_t len = (uint32_t)kstrlen(text);
    while (cat.fill + len + 1 >= cat.block_size) {
        /* The allocator counts bytes in 32 bits: a block that would pass
         * that cannot be had, so the load fails as if memory ran out. */
        if (cat.block_size > 0xFFFFFFFFu / sizeof(kchar) - BLOCK_STEP) return false;
        uint32_t grown = cat.block_size + BLOCK_STEP;
        void *p = K_REALLOC(cat.block, grown * (unsigned)sizeof(kchar), "message block reallocation");
        if (!p) return false;
        cat.block = static_cast<kchar *>(p);
        cat.block_size = grown;
    }
    if (number > cat.highest) cat.highest = number;
    cat.table[number] = cat.fill;
    memcpy(cat.block + cat.fill, text, (len + 1) * sizeof(kchar));
    cat.fill += len + 1;
    return true;
}

/* Shrinks table and block to what the catalogue uses; a failed shrink
 * keeps the larger block, which is harmless. */
void shrink(void)
{
    uint32_t entries = (uint32_t)cat.highest + 1;
    void *p = K_REALLOC(cat.table, entries * (unsigned)sizeof(uint32_t), "message pnt reallocation");
    if (p) {
        cat.table = static_cast<uint32_t *>(p);
        cat.table_size = entries;
    }
    p = K_REALLOC(cat.block, (cat.fill + 1) * (unsigned)sizeof(kchar), "message block reallocation");
    if (p) {
        cat.block = static_cast<kchar *>(p);
        cat.block_size = cat.fill + 1;
    }
}

} // namespace

short ie_message_parse_line(kchar *line, short *number, kchar **text)
{
    *number = -1;
    *text = NULL;
    size_t len = 0;
    while (line[len] && line[len] != '\n') len++;
    line[len] = 0;
    if (len > 0 && line[len - 1] == '\r') line[--len] = 0;

    size_t comma = 0;
    while (comma < len && line[comma] != ',') comma++;
    if (comma == len) return -1;
    kchar *t = line + comma + 1;
    while (*t == ' ') t++;
    if (*t == 0) return -1;

    long long n = leading_number(line, comma);
    short s;
    if (!kelm_narrow<short>(n, &s)) return -1;
    *number = s;
    *text = t;
    return 0;
}

short ie_message_load(const kchar *dir, const kchar *file)
{
    if (cat.loaded || dir == NULL || file == NULL) return 0;

    /* dir + "\" + file, within the 254 characters the 8-bit name can hold. */
    kchar path[PATH_MAX_CHARS + 1];
    size_t dlen = kstrlen(dir), flen = kstrlen(file);
    bool sep = dlen == 0 || dir[dlen - 1] != '\\';
    if (dlen + (sep ? 1 : 0) + flen > PATH_MAX_CHARS) return 0;
    memcpy(path, dir, dlen * sizeof(kchar));
    if (sep) path[dlen++] = '\\';
    memcpy(path + dlen, file, (flen + 1) * sizeof(kchar));

    FILE *f = fwopen(path, "r");
    if (!f) return 0;

    short ok = 0;
    cat.table = static_cast<uint32_t *>(K_CALLOC(TABLE_STEP, sizeof(uint32_t), "first ie message allocation"));
    cat.block = static_cast<kchar *>(K_CALLOC(BLOCK_STEP, sizeof(kchar), "first ie message allocation"));
    if (cat.table && cat.block) {
        cat.table_size = TABLE_STEP;
        cat.block_size = BLOCK_STEP;
        memcpy(cat.block, kFiller, sizeof kFiller);
        cat.fill = (uint32_t)(sizeof kFiller / sizeof(kchar));
        cat.highest = 0;

        char bytes[LINE_BYTES + 1];
        kchar wide[LINE_BYTES + 1];
        ok = 1;
        while (ok && read_line(f, bytes, sizeof bytes)) {
            if (ascii_to_unicode(wide, bytes, LINE_BYTES + 1) == 0) continue;
            wide[IE_MESSAGE_LINE_MAX] = 0;
            short number;
            kchar *text;
            if (ie_message_parse_line(wide, &number, &text) != 0 || number < 0) continue;
            if (!store(number, text)) ok = 0;
        }
    }
    fclose(f);
    if (!ok) {
        release();
        return 0;
    }
    shrink();
    cat.loaded = 1;
    return 1;
}

const kchar *ie_message_get(short number)
{
    if (!cat.loaded) return NULL;
    if (number < 0 || number > cat.highest || cat.table[number] == 0) return kMissing;
    return cat.block + cat.table[number];
}

void ie_message_free(void)
{
    if (!cat.loaded) return;
    release();
}
