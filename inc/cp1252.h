/* cp1252.h: the one table of Windows-1252 that both the platform layer's
 * code-page conversions (platform/kplat_text.cpp) and the drawing reading
 * kit (kit/kit_text.cpp) use, so that a byte the kit hands out and the
 * character the library makes of it always agree.
 *
 * Bytes below 0x80 and from 0xA0 on are the characters of the same value.
 * The bytes 0x80 to 0x9F are listed here; the five that Windows-1252 leaves
 * undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the
 * same value both ways, as the Windows conversions do. */
#ifndef KELM_CP1252_H
#define KELM_CP1252_H

inline constexpr char16_t kelm_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

#endif
