/* bits.cpp: bit fields of a byte, a 16-bit and a 32-bit word
 * (get_/set_bytebits, _shortbits, _longbits) and single bits of plain byte
 * strings, least significant bit first (get_string_bit, set_string_bit).
 * Declared in inc/bits.h; the bit sets are in kelmlib/bitmap.cpp.
 *
 * A field is count bits from bit first, counted from the least significant
 * bit.  Masks are built in 64 bits, so no shift ever reaches the width of
 * its operand; a 32-bit field of a 32-bit word has the mask 0. */
#include "bits.h"

namespace {

/* The mask of a field of count bits in a word of width bits. */
uint64_t field_mask(unsigned count, unsigned width)
{
    if (count >= 32 && width == 32) return 0;
    if (count >= 64) return ~(uint64_t)0;
    return ((uint64_t)1 << count) - 1;
}

uint64_t get_field(uint64_t value, unsigned first, unsigned count, unsigned width)
{
    if (first >= width) return 0;
    return (value >> first) & field_mask(count, width);
}

/* Replaces the field in *word; -1 when it does not fit. */
short set_field(uint64_t *word, unsigned first, unsigned count, uint64_t value, unsigned width)
{
    if (first + count > width) return -1;
    uint64_t mask = field_mask(count, width);
    if (value > mask) return -1;
    *word = (*word & ~(mask << first)) | (value << first);
    return 0;
}

} // namespace

unsigned char get_bytebits(unsigned char value, unsigned short first, unsigned short count)
{
    return (unsigned char)get_field(value, first, count, 8);
}

unsigned short get_shortbits(unsigned short value, unsigned short first, unsigned short count)
{
    return (unsigned short)get_field(value, first, count, 16);
}

uint32_t get_longbits(uint32_t value, unsigned short first, unsigned short count)
{
    return (uint32_t)get_field(value, first, count, 32);
}

short set_bytebits(unsigned char *target, unsigned short first, unsigned short count,
                   unsigned short value)
{
    if (!target) return -1;
    uint64_t w = *target;
    if (set_field(&w, first, count, value, 8) != 0) return -1;
    *target = (unsigned char)w;
    return 0;
}

short set_shortbits(unsigned short *target, unsigned short first, unsigned short count,
                    unsigned short value)
{
    if (!target) return -1;
    uint64_t w = *target;
    if (set_field(&w, first, count, value, 16) != 0) return -1;
    *target = (unsigned short)w;
    return 0;
}

short set_longbits(uint32_t *target, unsigned short first, unsigned short count, uint32_t value)
{
    if (!target) return -1;
    uint64_t w = *target;
    if (set_field(&w, first, count, value, 32) != 0) return -1;
    *target = (uint32_t)w;
    return 0;
}

short get_string_bit(const unsigned char *s, unsigned long i)
{
    return (short)((s[i / 8] >> (i % 8)) & 1);
}

void set_string_bit(unsigned char *s, unsigned long i, short on)
{
    unsigned char bit = (unsigned char)(1u << (i % 8));
    if (on)
        s[i / 8] = (unsigned char)(s[i / 8] | bit);
    else
        s[i / 8] = (unsigned char)(s[i / 8] & ~bit);
}
