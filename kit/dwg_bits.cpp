/* Stands in for the outside drawing reading kit: the DWG bit reader.
 *
 * dwg_bits.cpp: kit::dwg::Bits (declared in dwg_internal.h), the reader of
 * the format's bit codes, and the two helpers every stage shares:
 * absolute_handle and crc16.  Bits are read from the highest bit of each
 * byte down; multi-byte raw values are little-endian, handle counters are
 * big-endian.  Every read checks the bits left first: past the end it sets
 * bad and yields 0, and never touches a byte outside [0, size_bits).
 * What the values mean is left to the stages that call these.
 */
#include "dwg_internal.h"

#include <cstring>

namespace kit {
namespace dwg {

namespace {

/* The 8 bits from bit position pos; the caller has checked pos + 8 <= size_bits,
 * so the second byte is read only when those 8 bits reach into it. */
inline unsigned byte_at(const unsigned char *buf, size_t pos)
{
    size_t i = pos >> 3;
    unsigned s = unsigned(pos & 7);
    if (s == 0) return buf[i];
    return ((unsigned(buf[i]) << s) | (unsigned(buf[i + 1]) >> (8 - s))) & 0xFFu;
}

/* The next n bits (1..32) of b as a number, first bit highest, or 0 with
 * bad set when fewer are left.  Eight bytes are loaded at once while they
 * lie inside the bits' bytes; near the end the bits are taken one by one. */
inline uint32_t take(Bits &b, unsigned n)
{
    if (b.pos >= b.size_bits || b.size_bits - b.pos < n) {
        b.bad = true;
        b.pos = b.size_bits;
        return 0;
    }
    size_t i = b.pos >> 3;
    unsigned s = unsigned(b.pos & 7);
    uint32_t v;
    if (i + 8 <= (b.size_bits + 7) >> 3) {
        const unsigned char *q = b.buf + i;
        uint64_t w = (uint64_t(q[0]) << 56) | (uint64_t(q[1]) << 48) | (uint64_t(q[2]) << 40) |
                     (uint64_t(q[3]) << 32) | (uint64_t(q[4]) << 24) | (uint64_t(q[5]) << 16) |
                     (uint64_t(q[6]) << 8) | uint64_t(q[7]);
        v = uint32_t((w << s) >> (64 - n));
    } else {
        v = 0;
        for (unsigned k = 0; k < n; ++k) {
            size_t p = b.pos + k;
            v = (v << 1) | ((b.buf[p >> 3] >> (7 - (p & 7))) & 1u);
        }
    }
    b.pos += n;
    return v;
}

inline uint16_t swap16(uint32_t v) { return uint16_t(((v & 0xFF) << 8) | (v >> 8)); }
inline uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

/* Appends the code point c as UTF-8. */
void put_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

/* The colour a true-colour word names by its method byte: 0xC0 BYLAYER,
 * 0xC1 BYBLOCK, 0xC2 an RGB value, 0xC3 an index in the low byte; other
 * words leave c as it is. */
void apply_colour_word(Colour &c, uint32_t word)
{
    switch (word >> 24) {
    case 0xC0: c.index = 256; break;
    case 0xC1: c.index = 0; break;
    case 0xC2: c.rgb = word & 0xFFFFFFu; c.has_rgb = true; break;
    case 0xC3: c.index = int16_t(word & 0xFF); break;
    default: break;
    }
}

} // namespace

void Bits::seek(size_t p)
{
    if (p > size_bits) {
        bad = true;
        pos = size_bits;
        return;
    }
    pos = p;
}

Bits Bits::sub(size_t from_bit, size_t to_bit) const
{
    Bits b;
    b.buf = buf;
    b.version = version;
    if (to_bit > size_bits || from_bit > to_bit) {
        b.bad = true;
        b.size_bits = 0;
        b.pos = 0;
        return b;
    }
    b.size_bits = to_bit;
    b.pos = from_bit;
    return b;
}

unsigned Bits::B()
{
    if (pos >= size_bits) {
        bad = true;
        return 0;
    }
    unsigned v = (buf[pos >> 3] >> (7 - (pos & 7))) & 1u;
    ++pos;
    return v;
}

unsigned Bits::BB() { return take(*this, 2); }

unsigned Bits::B3()
{
    /* 0, 10, 110, 111: the value is the bits read, as a binary number. */
    unsigned v = 0;
    for (int i = 0; i < 3; ++i) {
        unsigned b = B();
        v = (v << 1) | b;
        if (!b) break;
    }
    return bad ? 0 : v;
}

uint8_t Bits::RC() { return uint8_t(take(*this, 8)); }

bool Bits::bytes(unsigned char *out, size_t n)
{
    if (n > left() / 8) {
        bad = true;
        pos = size_bits;
        return false;
    }
    if ((pos & 7) == 0) {
        if (n) std::memcpy(out, buf + (pos >> 3), n);
        pos += n * 8;
        return true;
    }
    for (size_t i = 0; i < n; ++i, pos += 8) out[i] = uint8_t(byte_at(buf, pos));
    return true;
}

uint16_t Bits::RS()
{
    uint32_t v = take(*this, 16);
    return swap16(v);
}

uint32_t Bits::RL()
{
    uint32_t v = take(*this, 32);
    return swap32(v);
}

uint64_t Bits::RLL()
{
    if (left() < 64) {
        bad = true;
        pos = size_bits;
        return 0;
    }
    uint64_t lo = swap32(take(*this, 32));
    uint64_t hi = swap32(take(*this, 32));
    return (hi << 32) | lo;
}

double Bits::RD()
{
    uint64_t v = RLL();
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

int16_t Bits::BS()
{
    switch (BB()) {
    case 0: return int16_t(RS());
    case 1: return int16_t(RC());
    case 2: return 0;
    default: return bad ? 0 : 256;
    }
}

int32_t Bits::BL()
{
    switch (BB()) {
    case 0: return int32_t(RL());
    case 1: return int32_t(RC());
    default: return 0;   /* 10 is zero; 11 is not used */
    }
}

uint64_t Bits::BLL()
{
    /* 3 bits of byte count, then that many bytes, least significant first. */
    unsigned n = (B() << 2);
    n |= BB();
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint64_t(RC()) << (8 * i);
    return bad ? 0 : v;
}

double Bits::BD()
{
    switch (BB()) {
    case 0: return RD();
    case 1: return 1.0;
    default: return 0.0;   /* 10 is zero; 11 is not used */
    }
}

double Bits::DD(double def)
{
    unsigned code = BB();
    if (code == 0 || bad) return bad ? 0.0 : def;
    if (code == 3) return RD();
    unsigned char d[8];
    std::memcpy(d, &def, 8);
    if (code == 2) {
        /* six bytes: the fifth and sixth of the default, then its first four */
        if (!bytes(d + 4, 2)) return 0.0;
    }
    if (!bytes(d, 4)) return 0.0;
    double v;
    std::memcpy(&v, d, 8);
    return v;
}

double Bits::BT()
{
    if (version >= R2000 && B()) return 0.0;
    return BD();
}

void Bits::BE(double out[3])
{
    if (version >= R2000 && B()) {
        out[0] = 0.0;
        out[1] = 0.0;
        out[2] = 1.0;
        return;
    }
    BD3(out);
}

void Bits::RD2(double out[2])
{
    out[0] = RD();
    out[1] = RD();
}

void Bits::BD2(double out[2])
{
    out[0] = BD();
    out[1] = BD();
}

void Bits::BD3(double out[3])
{
    out[0] = BD();
    out[1] = BD();
    out[2] = BD();
}

void Bits::RD3(double out[3])
{
    out[0] = RD();
    out[1] = RD();
    out[2] = RD();
}

uint32_t Bits::MC()
{
    /* 7 bits a byte, least significant first, 0x80 continues; five bytes
     * cover 32 bits, a sixth is damage. */
    uint32_t v = 0;
    for (unsigned i = 0; i < 5; ++i) {
        unsigned c = RC();
        if (bad) return 0;
        v |= uint32_t(c & 0x7F) << (7 * i);
        if (!(c & 0x80)) return v;
    }
    bad = true;
    return 0;
}

int32_t Bits::MCs()
{
    uint32_t v = 0;
    for (unsigned i = 0; i < 5; ++i) {
        unsigned c = RC();
        if (bad) return 0;
        if (!(c & 0x80)) {
            /* the last byte: 0x40 is the sign, its low 6 bits the top digits */
            v |= uint32_t(c & 0x3F) << (7 * i);
            int32_t s = int32_t(v & 0x7FFFFFFFu);
            return (c & 0x40) ? -s : s;
        }
        v |= uint32_t(c & 0x7F) << (7 * i);
    }
    bad = true;
    return 0;
}

uint32_t Bits::MS()
{
    /* 15 bits a little-endian short, 0x8000 continues; two shorts cover 30
     * bits, three 45: more is damage. */
    uint32_t v = 0;
    for (unsigned i = 0; i < 3; ++i) {
        unsigned w = RS();
        if (bad) return 0;
        if (i == 2 && (w & 0x7FFCu)) break;   /* would not fit 32 bits */
        v |= uint32_t(w & 0x7FFF) << (15 * i);
        if (!(w & 0x8000)) return v;
    }
    bad = true;
    return 0;
}

HandleRef Bits::H()
{
    HandleRef r;
    unsigned c = RC();
    if (bad) return r;
    unsigned n = c & 0x0F;
    if (n > 8) {
        bad = true;
        pos = size_bits;
        return r;
    }
    /* The counter's bytes, high first: up to four at a time. */
    uint64_t v = 0;
    if (n > 4) {
        v = take(*this, 8 * (n - 4));
        n = 4;
    }
    if (n) v = (v << (8 * n)) | take(*this, 8 * n);
    if (bad) return r;
    r.code = uint8_t(c >> 4);
    r.value = v;
    return r;
}

uint16_t Bits::OT()
{
    if (version < R2010) return uint16_t(BS());
    switch (BB()) {
    case 0: return RC();
    case 1: {
        unsigned v = RC();
        return bad ? 0 : uint16_t(v + 0x1F0);
    }
    default: return RS();   /* 10 and 11 both give a raw short */
    }
}

Colour Bits::CMC() { return CMC_R2007(*this); }

Colour Bits::CMC_R2007(Bits &strings)
{
    Colour c;
    c.index = BS();
    if (version < R2004) return bad ? Colour() : c;
    /* R2004+: the index (0 when the word holds the colour), the colour
     * word, and the names its flags announce, read and dropped. */
    uint32_t word = uint32_t(BL());
    unsigned flags = RC();
    if (bad) return Colour();
    if (flags & 1) (void)strings.T();
    if (flags & 2) (void)strings.T();
    if (strings.bad) bad = true;
    if (bad) return Colour();
    if ((word >> 24) == 0xC2 || c.index == 0) apply_colour_word(c, word);
    return c;
}

Colour Bits::ENC()
{
    if (version < R2004) return CMC();
    Colour c;
    unsigned v = uint16_t(BS());
    c.index = int16_t(v & 0x1FF);
    if (v & 0x8000) apply_colour_word(c, uint32_t(BL()));
    if (v & 0x4000) c.book_handle = true;   /* its handle is in the handle stream */
    if (v & 0x2000) (void)BL();   /* transparency */
    if (bad) return Colour();
    return c;
}

std::string Bits::T(bool *utf8)
{
    std::string out;
    bool wide = version >= R2007;
    if (utf8) *utf8 = wide;
    unsigned n = uint16_t(BS());
    if (bad) return out;
    size_t need = size_t(n) * (wide ? 16 : 8);
    if (need > left()) {
        bad = true;
        pos = size_bits;
        return out;
    }
    if (!wide) {
        out.resize(n);
        bytes(reinterpret_cast<unsigned char *>(&out[0]), n);
        size_t z = out.find('\0');
        if (z != std::string::npos) out.resize(z);
        return out;
    }
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        uint32_t u = RS();
        if (u == 0) {
            /* a terminating zero: the rest of the length is skipped */
            pos += size_t(n - i - 1) * 16;
            break;
        }
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            size_t back = pos;
            uint32_t lo = RS();
            if (lo >= 0xDC00 && lo < 0xE000) {
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
            pos = back;
        }
        if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;   /* a lone surrogate */
        put_utf8(out, u);
    }
    return out;
}

uint64_t absolute_handle(const HandleRef &r, uint64_t base)
{
    switch (r.code) {
    case 0x6: return base + 1;
    case 0x8: return base - 1;
    case 0xA: return base + r.value;
    case 0xC: return base - r.value;
    default: return r.value;
    }
}

namespace {

/* The CRC-16 of polynomial 0x8005, bits reflected (table of 0xA001),
 * sliced by 8: t[k][b] is the CRC of byte b followed by k zero bytes, so
 * eight bytes fold into the register with eight independent look-ups
 * instead of a chain of eight.  Objects of solids run to hundreds of
 * kilobytes, and their check would otherwise dominate a load. */
struct Crc16Table {
    uint16_t t[8][256];
    Crc16Table()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[0][i] = uint16_t(c);
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    }
};

const Crc16Table crc_table;

} // namespace

uint16_t crc16(uint16_t seed, const unsigned char *p, size_t n)
{
    const auto &t = crc_table.t;
    unsigned c = seed;
    for (; n >= 8; n -= 8, p += 8) {
        c = t[7][(c ^ p[0]) & 0xFF] ^ t[6][((c >> 8) ^ p[1]) & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n; --n, ++p) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFF];
    return uint16_t(c);
}

} // namespace dwg
} // namespace kit
