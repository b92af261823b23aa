/* bits.h: bit fields in a byte, a 16-bit and a 32-bit word, single bits of a
 * plain byte string (kelmlib/bits.cpp), and the bit set: a counted block of
 * n bits (kelmlib/bitmap.cpp).
 *
 * The two orders differ and both are used:
 *  - byte strings (the host's 256-bit layer sets): bit i is bit i mod 8 of
 *    byte i / 8, least significant bit first;
 *  - bit sets: bit i is bit 7 - (i mod 8) of byte i / 8 of the bit area, most
 *    significant bit first.
 * A bit set is one block from the traced allocator: a 32-bit signed bit count
 * n, then the bits filled up to whole 32-bit words.  Bits at or beyond n are
 * always 0.  Bit fields count their first bit from the least significant. */
#ifndef BITS_H
#define BITS_H

#include "kelm_base.h"

/* (value >> first) masked to count bits.  Widths of 1 to 8, 16 and 31 bits;
 * a 32-bit field (and a first bit beyond the width) gives 0. */
KELM_API unsigned char get_bytebits(unsigned char value, unsigned short first, unsigned short count);
KELM_API unsigned short get_shortbits(unsigned short value, unsigned short first, unsigned short count);
KELM_API uint32_t get_longbits(uint32_t value, unsigned short first, unsigned short count);

/* Replaces the field with value and returns 0; returns -1 and changes nothing
 * when first + count exceeds the width (8, 16, 32) or value does not fit in
 * count bits.  set_longbits accepts only the value 0 for a 32-bit field (and
 * then changes nothing). */
KELM_API short set_bytebits(unsigned char *target, unsigned short first, unsigned short count,
                            unsigned short value);
KELM_API short set_shortbits(unsigned short *target, unsigned short first, unsigned short count,
                             unsigned short value);
KELM_API short set_longbits(uint32_t *target, unsigned short first, unsigned short count,
                            uint32_t value);

/* Bit i of byte string s, least significant bit first: 1 set, 0 clear.  No
 * bounds check: the caller keeps i inside s. */
KELM_API short get_string_bit(const unsigned char *s, unsigned long i);
/* Sets bit i of s when on is not 0, else clears it.  No bounds check. */
KELM_API void set_string_bit(unsigned char *s, unsigned long i, short on);

/* A zeroed set of n bits (label "create_bitmap").  NULL after calling the
 * KLST error function when memory runs out; NULL for n < 0 or a set too large
 * for a 32-bit size.  Free it with delete_bitmap. */
KELM_API unsigned char *create_bitmap(long n);
/* Frees a set (label "delete_bitmap"); NULL is ignored. */
KELM_API void delete_bitmap(unsigned char *set);
/* Clears every bit. */
KELM_API void zero_bitmap(unsigned char *set);
/* A new set of n bits holding the old bits below min(old n, n); the old set is
 * freed.  NULL when the new set cannot be created: the old one is kept. */
KELM_API unsigned char *realloc_bitmap(unsigned char *set, long n);
/* A new set with the same count and bits; NULL when it cannot be created. */
KELM_API unsigned char *copy_bitmap(const unsigned char *set);
/* op 0 clears bit i and returns 0, op 1 sets it and returns 1, op 2 returns
 * it (0 or 1).  i < 0, i >= n or another op: returns 0, changes nothing. */
KELM_API short set_reset_test_bitmap(unsigned char *set, long i, short op);
/* One enumeration step.  *cursor counts the 32-bit words of the bit area from
 * 1 (start it at 1).  Skips zero words, writes the indices of the set bits of
 * the next non-zero word to indices (at most 32, ascending), leaves *cursor on
 * the word after it and returns their number; 0 when no word is left. */
KELM_API short getnextxxbits_in_bitmap(const unsigned char *set, long *indices, long *cursor);
/* Number of set bits. */
KELM_API long count_bitmap(const unsigned char *set);
/* For every set bit of source applies set_reset_test_bitmap(target, bit, op):
 * op 1 target |= source, op 0 target &= ~source, op 2 nothing.  Sets of
 * different bit counts are left alone. */
KELM_API void logically_combine_bitmaps(unsigned char *target, const unsigned char *source,
                                        short op);

#endif
