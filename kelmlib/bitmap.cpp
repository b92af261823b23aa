/* bitmap.cpp: the bit set (create_bitmap ... logically_combine_bitmaps),
 * declared in inc/bits.h.  A set is one block of the traced allocator: a
 * 32-bit signed bit count n, then the bit area filled up to whole 32-bit
 * words.  Bit i is bit 7 - (i mod 8) of byte i / 8 of the bit area (most
 * significant bit first); bits at or beyond n are always 0.  Running out of
 * memory calls the KLST error function (inc/klist.h). */
#include "bits.h"
#include "klist.h"
#include "kmem.h"

#include <string.h>

namespace {

const size_t kCountBytes = 4;

int32_t bit_count(const unsigned char *set)
{
    int32_t n;
    memcpy(&n, set, sizeof(n));
    return n;
}

/* Bytes of the bit area of a set of n bits: whole 32-bit words. */
size_t area_bytes(int32_t n)
{
    return ((size_t)n + 31) / 32 * 4;
}

unsigned char *area(unsigned char *set)
{
    return set + kCountBytes;
}

const unsigned char *area(const unsigned char *set)
{
    return set + kCountBytes;
}

unsigned char bit_mask(long i)
{
    return (unsigned char)(0x80u >> (i % 8));
}

unsigned bits_in_byte(unsigned char b)
{
    unsigned c = 0;
    for (; b; b = (unsigned char)(b & (b - 1))) c++;
    return c;
}

} // namespace

unsigned char *create_bitmap(long n)
{
    int32_t count;
    if (n < 0 || !kelm_narrow<int32_t>(n, &count)) return NULL;
    unsigned char *set = static_cast<unsigned char *>(
        K_CALLOC(1, (unsigned int)(kCountBytes + area_bytes(count)), "create_bitmap"));
    if (!set) {
        _KLST_call_error_fnt();
        return NULL;
    }
    memcpy(set, &count, sizeof(count));
    return set;
}

void delete_bitmap(unsigned char *set)
{
    if (set) K_FREE(set, "delete_bitmap");
}

void zero_bitmap(unsigned char *set)
{
    if (set) memset(area(set), 0, area_bytes(bit_count(set)));
}

unsigned char *realloc_bitmap(unsigned char *set, long n)
{
    unsigned char *fresh = create_bitmap(n);
    if (!fresh) return NULL;
    if (set) {
        long keep = bit_count(set) < n ? bit_count(set) : n;
        size_t whole = (size_t)keep / 8;
        memcpy(area(fresh), area(set), whole);
        if (keep % 8)
            area(fresh)[whole] = (unsigned char)(area(set)[whole] & (0xFFu << (8 - keep % 8)));
        delete_bitmap(set);
    }
    return fresh;
}

unsigned char *copy_bitmap(const unsigned char *set)
{
    if (!set) return NULL;
    unsigned char *copy = create_bitmap(bit_count(set));
    if (copy) memcpy(area(copy), area(set), area_bytes(bit_count(set)));
    return copy;
}

short set_reset_test_bitmap(unsigned char *set, long i, short op)
{
    if (!set || i < 0 || i >= bit_count(set)) return 0;
    unsigned char *byte = area(set) + i / 8;
    switch (op) {
    case 0:
        *byte = (unsigned char)(*byte & ~bit_mask(i));
        return 0;
    case 1:
        *byte = (unsigned char)(*byte | bit_mask(i));
        return 1;
    case 2:
        return (*byte & bit_mask(i)) ? 1 : 0;
    default:
        return 0;
    }
}

short getnextxxbits_in_bitmap(const unsigned char *set, long *indices, long *cursor)
{
    if (!set) return 0;
    long words = (long)(area_bytes(bit_count(set)) / 4);
    long w = *cursor < 1 ? 1 : *cursor;
    for (; w <= words; w++) {
        const unsigned char *word = area(set) + (w - 1) * 4;
        if ((word[0] | word[1] | word[2] | word[3]) == 0) continue;
        short found = 0;
        for (long b = 0; b < 32; b++)
            if (word[b / 8] & bit_mask(b)) indices[found++] = (w - 1) * 32 + b;
        *cursor = w + 1;
        return found;
    }
    *cursor = w;
    return 0;
}

long count_bitmap(const unsigned char *set)
{
    if (!set) return 0;
    long n = 0;
    size_t bytes = area_bytes(bit_count(set));
    for (size_t i = 0; i < bytes; i++) n += bits_in_byte(area(set)[i]);
    return n;
}

void logically_combine_bitmaps(unsigned char *target, const unsigned char *source, short op)
{
    if (!target || !source || bit_count(target) != bit_count(source)) return;
    size_t bytes = area_bytes(bit_count(source));
    for (size_t i = 0; i < bytes; i++) {
        if (op == 1)
            area(target)[i] = (unsigned char)(area(target)[i] | area(source)[i]);
        else if (op == 0)
            area(target)[i] = (unsigned char)(area(target)[i] & ~area(source)[i]);
    }
}
