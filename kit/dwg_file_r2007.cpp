/* Stands in for the outside drawing reading kit: the DWG file structure of R2007.
 *
 * dwg_file_r2007.cpp: read_file_r2007 (declared in dwg_internal.h) and the
 * byte-level tools it rests on, decompress_r2007 and rs_check_r2007.
 * The file of R2007 (AC1021) is a set of pages, each Reed-Solomon coded:
 * the bytes of a page are blocks of 255 bytes (data bytes first, then
 * check bytes) interleaved byte by byte, block i's byte j at j * blocks + i.
 * System pages keep 239 data bytes and 16 check bytes per block, data
 * pages 251 and 4.  The reader takes the data bytes as they stand and
 * checks each block's check bytes: a block whose check bytes disagree is
 * an audit line, its bytes are still used.
 *   0x00   the plain file header: version magic, maintenance release, code
 *          page (as in R2004);
 *   0x80   0x3D8 bytes: three interleaved blocks (765 bytes; the rest is
 *          padding) of 239 data bytes: a 32-byte head (CRCs, a key, the
 *          compressed length), then the file header proper, 0x110 bytes,
 *          compressed unless the length is negative: the page map's and
 *          section map's places, sizes and the repeat counts of their data.
 *          Its CRCs, and the checksums of the section map's pages, are not
 *          checked: the check bytes of every block stand for them;
 *   0x480  the pages, one after the other, in the page map's order;
 *   the page map (a system page at 0x480 + its offset): pairs of 64-bit
 *          size and page number;
 *   the section map (a system page, by number): per section its size,
 *          page size, encryption, encoding, a UTF-16 name and its pages
 *          (offset in the section, size, number, sizes, checksums);
 *   data pages: the section's bytes, compressed or plain.
 * Every number from the file is bounded by the buffer it points into: a
 * page that does not fit is left out with an audit line, a buffer grows
 * only with the bytes that the pages really give.
 */
#include "dwg_internal.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

namespace kit {
namespace dwg {

/* ------------------------------------------------------------ bytes */

namespace {

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint64_t le64(const unsigned char *p)
{
    return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32);
}

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", (unsigned long long)v);
    return b;
}

/* ------------------------------------------------------------ Reed-Solomon */

/* GF(256) over a primitive polynomial, whose root alpha generates the
 * field: the codes of system pages (16 check bytes) are taken over
 * x^8 + x^6 + x^5 + x^3 + 1 (0x169), those of data pages (4 check bytes)
 * over x^8 + x^4 + x^3 + x^2 + 1 (0x11D). */
struct Field {
    uint8_t exp[512];
    uint8_t log[256];
    explicit Field(unsigned poly)
    {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = (uint8_t)x;
            log[x] = (uint8_t)i;
            x <<= 1;
            if (x & 0x100) x ^= poly;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
        log[0] = 0;
    }
};

const Field &field(size_t checks)
{
    static const Field system(0x169), data(0x11D);
    return checks == 16 ? system : data;
}

} // namespace

/* A block is a codeword when it vanishes at alpha^1 .. alpha^checks, byte
 * k of the block being the coefficient of x^k: the check bytes are the
 * highest coefficients. */
bool rs_check_r2007(const unsigned char *block, size_t checks)
{
    const Field &g = field(checks);
    for (size_t j = 1; j <= checks; ++j) {
        unsigned s = 0;
        for (size_t k = 255; k-- > 0;) {
            s = s ? g.exp[g.log[s] + j] : 0;
            s ^= block[k];
        }
        if (s) return false;
    }
    return true;
}

namespace {

/* Takes the data bytes of `blocks` interleaved blocks from src (which
 * holds at least blocks * 255 bytes) into out, data bytes per block k;
 * gives the number of blocks whose check bytes disagree. */
size_t deinterleave(const unsigned char *src, size_t blocks, size_t k, std::vector<unsigned char> &out)
{
    out.assign(blocks * k, 0);
    unsigned char block[255];
    size_t wrong = 0;
    for (size_t i = 0; i < blocks; ++i) {
        for (size_t j = 0; j < 255; ++j) block[j] = src[j * blocks + i];
        std::memcpy(&out[i * k], block, k);
        if (!rs_check_r2007(block, 255 - k)) ++wrong;
    }
    return wrong;
}

/* ------------------------------------------------------------ decompression */

/* The compressed stream with its bounds: a read past the end sets bad and
 * yields 0, so the decoder stops at its next check. */
struct In {
    const unsigned char *p;
    size_t n, pos = 0;
    bool bad = false;
    In(const unsigned char *b, size_t size) : p(b), n(size) {}
    unsigned byte()
    {
        if (pos >= n) { bad = true; return 0; }
        return p[pos++];
    }
};

/* A literal run's length: opcode + 8; for 0x0F one more byte adds to it,
 * and when that byte is 0xFF 16-bit words follow, each adding, until one
 * is not 0xFFFF. */
size_t literal_length(unsigned op, In &in)
{
    size_t len = op + 8;
    if (len != 0x17) return len;
    unsigned b = in.byte();
    len += b;
    if (b == 0xFF) {
        unsigned w;
        do {
            w = in.byte();
            w |= in.byte() << 8;
            len += w;
        } while (w == 0xFFFF && !in.bad);
    }
    return len;
}

/* A copy: its length and offset from the opcode and the bytes after it;
 * op becomes the last byte read, whose three low bits are the count of
 * literals that follow the copy. */
void copy_instruction(unsigned &op, In &in, size_t &off, size_t &len)
{
    switch (op >> 4) {
    case 0:
        len = (op & 0x0F) + 0x13;
        off = in.byte();
        op = in.byte();
        len += (op >> 3) & 0x10;
        off += ((size_t)(op & 0x78) << 5) + 1;
        break;
    case 1:
        len = (op & 0x0F) + 3;
        off = in.byte();
        op = in.byte();
        off += ((size_t)(op & 0xF8) << 5) + 1;
        break;
    case 2:
        off = in.byte();
        off |= (size_t)in.byte() << 8;
        len = op & 7;
        if (!(op & 8)) {
            op = in.byte();
            len += op & 0xF8;
        } else {
            ++off;
            len += (size_t)in.byte() << 3;
            op = in.byte();
            len += ((size_t)(op & 0xF8) << 8) + 0x100;
        }
        break;
    default:
        len = op >> 4;
        off = op & 0x0F;
        op = in.byte();
        off += ((size_t)(op & 0xF8) << 1) + 1;
        break;
    }
}

/* The compressor stores a literal run in pieces whose order is reversed:
 * 32-byte runs as four 8-byte words last first, the rest of a run by this
 * table of (bytes, offset) pieces, in output order.  A piece of 1, 2 or 3
 * bytes is taken backwards from its offset up, a piece of 4 or 8 forwards,
 * a piece of 16 as its second 8 bytes then its first. */
struct Piece {
    uint8_t n, off;
};
const Piece literal_pieces[32][5] = {
    {},
    {{1, 0}},
    {{2, 0}},
    {{3, 0}},
    {{4, 0}},
    {{1, 4}, {4, 0}},
    {{1, 5}, {4, 1}, {1, 0}},
    {{2, 5}, {4, 1}, {1, 0}},
    {{8, 0}},
    {{1, 8}, {8, 0}},
    {{1, 9}, {8, 1}, {1, 0}},
    {{2, 9}, {8, 1}, {1, 0}},
    {{4, 8}, {8, 0}},
    {{1, 12}, {4, 8}, {8, 0}},
    {{1, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{2, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{16, 0}},
    {{8, 9}, {1, 8}, {8, 0}},
    {{1, 17}, {16, 1}, {1, 0}},
    {{3, 16}, {16, 0}},
    {{4, 16}, {16, 0}},
    {{1, 20}, {4, 16}, {16, 0}},
    {{2, 20}, {4, 16}, {16, 0}},
    {{3, 20}, {4, 16}, {16, 0}},
    {{8, 16}, {16, 0}},
    {{8, 17}, {1, 16}, {16, 0}},
    {{1, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{2, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{4, 24}, {8, 16}, {16, 0}},
    {{1, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{2, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{1, 30}, {4, 26}, {8, 18}, {16, 2}, {2, 0}},
};

/* Puts len literal bytes of src into dst in the order described above. */
void put_literal(unsigned char *dst, const unsigned char *src, size_t len)
{
    while (len >= 32) {
        for (int w = 3; w >= 0; --w) {
            std::memcpy(dst, src + w * 8, 8);
            dst += 8;
        }
        src += 32;
        len -= 32;
    }
    for (const Piece &p : literal_pieces[len]) {
        const unsigned char *s = src + p.off;
        switch (p.n) {
        case 0: return;
        case 1: case 2: case 3:
            for (int i = p.n - 1; i >= 0; --i) *dst++ = s[i];
            break;
        case 16:
            std::memcpy(dst, s + 8, 8);
            std::memcpy(dst + 8, s, 8);
            dst += 16;
            break;
        default:
            std::memcpy(dst, s, p.n);
            dst += p.n;
            break;
        }
    }
}

} // namespace

/* Opcodes: the stream begins with a literal run (a first byte 0x2X gives
 * its length in the low three bits of the fourth byte; any other first
 * byte by literal_length); each literal run is followed by copies, each
 * copy by as many literals as its last byte's low three bits say; a copy
 * followed by none may be followed by another copy (its opcode's top
 * nibble 0xF standing for 0) or, an opcode below 0x10, by a literal run.
 * A copy takes its bytes from offset bytes back in the output, byte by
 * byte, so that it may overlap what it makes.  The stream ends with its
 * bytes. */
bool decompress_r2007(const unsigned char *src, size_t n, std::vector<unsigned char> &out, size_t cap)
{
    out.clear();
    In in(src, n);
    size_t o = 0;
    /* out grows with what the stream makes, never beyond cap. */
    auto room = [&](size_t len) {
        if (len > cap - o) return false;
        if (o + len > out.size()) {
            size_t want = out.size() * 2;
            if (want < o + len) want = o + len;
            if (want < 4096) want = 4096;
            if (want > cap) want = cap;
            out.resize(want);
        }
        return true;
    };
    bool ok = false;
    size_t lit = 0;
    unsigned op = in.byte();
    if (in.bad) goto done;
    if ((op & 0xF0) == 0x20) {
        in.byte();
        in.byte();
        lit = in.byte() & 7;
        if (in.bad || lit == 0) goto done;
    }
    while (in.pos < in.n) {
        if (lit == 0) lit = literal_length(op, in);
        if (in.bad || lit > in.n - in.pos || !room(lit)) goto done;
        put_literal(out.data() + o, in.p + in.pos, lit);
        o += lit;
        in.pos += lit;
        lit = 0;
        if (in.pos >= in.n) break;
        op = in.byte();
        size_t off = 0, len = 0;
        copy_instruction(op, in, off, len);
        for (;;) {
            if (in.bad || off > o || !room(len)) goto done;
            unsigned char *to = out.data() + o;
            const unsigned char *from = to - off;
            for (size_t i = 0; i < len; ++i) to[i] = from[i];
            o += len;
            lit = op & 7;
            if (lit || in.pos >= in.n) break;
            op = in.byte();
            if ((op >> 4) == 0) break;
            if ((op >> 4) == 0x0F) op &= 0x0F;
            copy_instruction(op, in, off, len);
        }
    }
    ok = lit == 0;
done:
    out.resize(o);
    return ok;
}

/* ------------------------------------------------------------ file structure */

namespace {

struct Page {
    uint64_t address;
    uint64_t size;
};

struct SectionPage {
    uint64_t offset;        /* in the section */
    uint64_t size;          /* in the file */
    int64_t number;
    uint64_t uncompressed, compressed;
};

struct Section {
    std::string name;       /* the UTF-16 name, its ASCII part */
    uint64_t size = 0, page_size = 0, encrypted = 0, encoding = 0;
    std::vector<SectionPage> pages;
};

struct Reader {
    const unsigned char *b;
    size_t n;
    Drawing &d;
    std::unordered_map<int64_t, Page> pages;
    std::vector<Section> sections;
    std::vector<unsigned char> coded, made;   /* one page's data bytes, one page decompressed */

    Reader(const unsigned char *bytes, size_t size, Drawing &drawing) : b(bytes), n(size), d(drawing) {}

    bool system_page(uint64_t address, uint64_t csize, uint64_t dsize, uint64_t repeat, const char *what,
                     std::vector<unsigned char> &out);
    bool read_page_map(uint64_t address, uint64_t csize, uint64_t dsize, uint64_t repeat);
    bool read_section_map(int64_t number, uint64_t csize, uint64_t dsize, uint64_t repeat);
    const Section *find(const char *name) const;
    bool gather(const Section &s, std::vector<unsigned char> &out);
};

/* A system page: its compressed data, padded to 8 bytes and repeated
 * `repeat` times, coded in blocks of 239 data bytes.  Gives the data
 * decompressed (plain when the compressed size is not below the other). */
bool Reader::system_page(uint64_t address, uint64_t csize, uint64_t dsize, uint64_t repeat, const char *what,
                         std::vector<unsigned char> &out)
{
    std::string where = std::string(what) + " at " + hex(address);
    if (address > n) {
        audit(d, where + " lies beyond the end of the file");
        return false;
    }
    size_t left = n - (size_t)address;
    if (csize == 0 || repeat == 0 || csize > left || repeat > left / ((csize + 7) & ~(uint64_t)7)) {
        audit(d, where + ": " + std::to_string(csize) + " bytes repeated " + std::to_string(repeat) +
                     " times do not fit the file");
        return false;
    }
    uint64_t coded_size = ((csize + 7) & ~(uint64_t)7) * repeat;
    uint64_t blocks = (coded_size + 238) / 239;
    if (blocks > left / 255) {
        audit(d, where + " needs " + std::to_string(blocks * 255) + " bytes, more than the file holds");
        return false;
    }
    size_t wrong = deinterleave(b + address, (size_t)blocks, 239, coded);
    if (wrong)
        audit(d, where + ": the check bytes of " + std::to_string(wrong) + " of its " + std::to_string(blocks) +
                     " blocks disagree with their data");
    if (csize < dsize) {
        size_t cap = dsize < SIZE_MAX ? (size_t)dsize : SIZE_MAX;
        if (!decompress_r2007(coded.data(), (size_t)csize, out, cap) || out.size() != dsize) {
            audit(d, where + " does not decompress (" + std::to_string(out.size()) + " of " + std::to_string(dsize) +
                         " bytes)");
            return !out.empty();
        }
    } else {
        out.assign(coded.begin(), coded.begin() + (size_t)dsize);
    }
    return true;
}

/* The page map: pairs of (size, page number), the pages lying one after
 * the other from 0x480 on. */
bool Reader::read_page_map(uint64_t address, uint64_t csize, uint64_t dsize, uint64_t repeat)
{
    std::vector<unsigned char> m;
    if (!system_page(address, csize, dsize, repeat, "the page map", m)) return false;
    uint64_t at = 0x480;
    for (size_t i = 0; i + 16 <= m.size(); i += 16) {
        uint64_t size = le64(&m[i]);
        int64_t number = (int64_t)le64(&m[i + 8]);
        if (size > n) {
            audit(d, "the page map gives page " + std::to_string(number) + " " + std::to_string(size) +
                         " bytes, more than the file holds: the rest of the map is not read");
            break;
        }
        if (number > 0) pages[number] = Page{at, size};
        at += size;
    }
    return !pages.empty();
}

/* The section map: per section eight 64-bit values (size, page size,
 * encryption, a hash, the name's length in bytes, one unknown, encoding
 * (4 Reed-Solomon coded, 1 plain), page count), the UTF-16 name, and per
 * page seven (offset, size, number, decompressed size, compressed size,
 * checksum, CRC). */
bool Reader::read_section_map(int64_t number, uint64_t csize, uint64_t dsize, uint64_t repeat)
{
    auto it = pages.find(number);
    if (it == pages.end()) {
        audit(d, "the section map (page " + std::to_string(number) + ") is not in the page map");
        return false;
    }
    std::vector<unsigned char> m;
    if (!system_page(it->second.address, csize, dsize, repeat, "the section map", m)) return false;
    size_t i = 0;
    while (i + 64 <= m.size()) {
        Section s;
        s.size = le64(&m[i]);
        s.page_size = le64(&m[i + 8]);
        s.encrypted = le64(&m[i + 16]);
        uint64_t name_bytes = le64(&m[i + 32]);
        s.encoding = le64(&m[i + 48]);
        uint64_t count = le64(&m[i + 56]);
        i += 64;
        if (name_bytes > m.size() - i) {
            audit(d, "the section map names a section with " + std::to_string(name_bytes) +
                         " bytes, more than it holds: the rest of the map is not read");
            break;
        }
        for (size_t k = 0; k + 1 < name_bytes; k += 2) {
            unsigned c = m[i + k] | (m[i + k + 1] << 8);
            if (c == 0) break;
            s.name += c < 0x80 ? (char)c : '?';
        }
        i += (size_t)name_bytes;
        if (count > (m.size() - i) / 56) {
            audit(d, "section " + s.name + " lists " + std::to_string(count) +
                         " pages, more than the section map holds: it is cut there");
            count = (m.size() - i) / 56;
        }
        s.pages.reserve((size_t)count);
        for (uint64_t p = 0; p < count; ++p, i += 56)
            s.pages.push_back(SectionPage{le64(&m[i]), le64(&m[i + 8]), (int64_t)le64(&m[i + 16]),
                                          le64(&m[i + 24]), le64(&m[i + 32])});
        sections.push_back(std::move(s));
    }
    return !sections.empty();
}

const Section *Reader::find(const char *name) const
{
    for (const Section &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

/* Puts the section's pages together, each at its offset.  A data page
 * holds its compressed bytes, padded to 8, coded in blocks of 251 data
 * bytes when the section is coded (encoding 4), plain otherwise.  The pages
 * follow each other, each starting where the one before ends: a page may
 * start beyond the bytes gathered so far only by what the pages left out
 * before it would have given (each counted as the largest page read), so
 * that an offset out of all proportion allocates nothing. */
bool Reader::gather(const Section &s, std::vector<unsigned char> &out)
{
    out.clear();
    if (s.encrypted == 1) {
        audit(d, "section " + s.name + " is encrypted: it is not read");
        return false;
    }
    uint64_t missing = 0, largest = 0;
    for (const SectionPage &sp : s.pages) {
        std::string where = "page " + std::to_string(sp.number) + " of section " + s.name;
        ++missing;                     /* until the page is placed */
        auto it = pages.find(sp.number);
        if (it == pages.end()) {
            audit(d, where + " is not in the page map");
            continue;
        }
        uint64_t at = it->second.address;
        uint64_t in_file = it->second.size;
        if (at > n || in_file > n - at) {
            audit(d, where + " at " + hex(at) + " lies beyond the end of the file");
            continue;
        }
        if (sp.offset >= s.size || sp.uncompressed > s.size - sp.offset) {
            audit(d, where + " puts " + std::to_string(sp.uncompressed) + " bytes at " + std::to_string(sp.offset) +
                         ", beyond the section's " + std::to_string(s.size) + ": it is left out");
            continue;
        }
        const unsigned char *data = b + at;
        size_t have = (size_t)in_file;
        if (s.encoding == 4) {
            uint64_t blocks = (((sp.compressed + 7) & ~(uint64_t)7) + 250) / 251;
            if (sp.compressed > in_file || blocks > in_file / 255) {
                audit(d, where + " claims " + std::to_string(sp.compressed) + " bytes, more than its " +
                             std::to_string(in_file) + " in the file: it is left out");
                continue;
            }
            size_t wrong = deinterleave(data, (size_t)blocks, 251, coded);
            if (wrong)
                audit(d, where + ": the check bytes of " + std::to_string(wrong) + " of its " +
                             std::to_string(blocks) + " blocks disagree with their data");
            data = coded.data();
            have = coded.size();
        }
        if (sp.compressed > have) {
            audit(d, where + " claims " + std::to_string(sp.compressed) + " bytes, more than its " +
                         std::to_string(have) + ": it is left out");
            continue;
        }
        const unsigned char *page = data;
        size_t got = (size_t)(sp.uncompressed < sp.compressed ? sp.uncompressed : sp.compressed);
        if (sp.compressed < sp.uncompressed) {
            size_t cap = sp.uncompressed < SIZE_MAX ? (size_t)sp.uncompressed : SIZE_MAX;
            if (!decompress_r2007(data, (size_t)sp.compressed, made, cap) || made.size() != sp.uncompressed)
                audit(d, where + " does not decompress: " + std::to_string(made.size()) + " of its " +
                             std::to_string(sp.uncompressed) + " bytes are kept");
            page = made.data();
            got = made.size();
        }
        if (got == 0) continue;
        if (got > largest) largest = got;
        --missing;
        uint64_t may = (uint64_t)out.size() + (missing > UINT64_MAX / largest ? UINT64_MAX : missing * largest);
        if (sp.offset > may || sp.offset > SIZE_MAX / 2 - got) {
            audit(d, where + " starts at " + std::to_string(sp.offset) + ", beyond the " +
                         std::to_string(out.size()) + " bytes that the pages before it give: it is left out");
            ++missing;
            continue;
        }
        size_t end = (size_t)sp.offset + got;
        if (out.size() < end) out.resize(end, 0);
        std::memcpy(out.data() + sp.offset, page, got);
    }
    return !out.empty();
}

short read_sections(const unsigned char *bytes, size_t size, File &f, Drawing &d)
{
    if (size < 0x480) {
        audit(d, "the file is too short for its file header");
        return DWGKIT_E_NOT_DXF;
    }
    f.version = R2007;
    f.maint_version = bytes[0x0B];
    f.codepage = (uint16_t)(bytes[0x13] | (bytes[0x14] << 8));

    /* The coded file header: three blocks at 0x80. */
    std::vector<unsigned char> head;
    size_t wrong = deinterleave(bytes + 0x80, 3, 239, head);
    if (wrong)
        audit(d, "file header: the check bytes of " + std::to_string(wrong) + " of its 3 blocks disagree with their data");
    int32_t clen = (int32_t)le32(&head[24]);
    std::vector<unsigned char> fh;
    const size_t fh_size = 0x110;
    size_t avail = head.size() - 32;
    if (clen > 0) {
        if ((size_t)clen > avail || !decompress_r2007(&head[32], (size_t)clen, fh, fh_size) || fh.size() != fh_size) {
            audit(d, "the file header does not decompress: the file structure cannot be read");
            return DWGKIT_E_NOT_DXF;
        }
    } else {
        fh.assign(head.begin() + 32, head.begin() + 32 + fh_size);
    }
    auto v = [&](int k) { return le64(&fh[(size_t)k * 8]); };
    uint64_t pm_repeat = v(3), pm_offset = v(7), pm_csize = v(10), pm_dsize = v(11);
    uint64_t sm_csize = v(22), sm_number = v(24), sm_dsize = v(25), sm_repeat = v(27);

    Reader r(bytes, size, d);
    if (pm_offset > size - 0x480 || !r.read_page_map(0x480 + pm_offset, pm_csize, pm_dsize, pm_repeat) ||
        !r.read_section_map((int64_t)sm_number, sm_csize, sm_dsize, sm_repeat)) {
        audit(d, "the page map or the section map cannot be read: nothing of the drawing is left");
        return DWGKIT_E_NOT_DXF;
    }

    struct Want {
        const char *name;
        std::vector<unsigned char> *out;
        bool needed;
    } wanted[] = {
        {"AcDb:Header", &f.own_header, true},
        {"AcDb:Classes", &f.own_classes, false},
        {"AcDb:Handles", &f.own_handles, true},
        {"AcDb:AcDbObjects", &f.own_objects, true},
    };
    for (const Want &w : wanted) {
        const Section *s = r.find(w.name);
        if (!s || !r.gather(*s, *w.out)) {
            audit(d, std::string("section ") + w.name + (s ? " cannot be read" : " is not in the section map"));
            if (w.needed) return DWGKIT_E_NOT_DXF;
        }
    }
    std::vector<unsigned char> tpl;
    const Section *t = r.find("AcDb:Template");
    bool have_tpl = t && r.gather(*t, tpl);
    return finish_sections(f, d, have_tpl ? &tpl : nullptr);
}

} // namespace

/* The maps and the gathered sections are sized by what the file really
 * holds; a container that cannot grow still ends the load cleanly. */
short read_file_r2007(const unsigned char *bytes, size_t size, File &f, Drawing &d)
{
    try {
        return read_sections(bytes, size, f, d);
    } catch (const std::bad_alloc &) {
        return DWGKIT_E_MEMORY;
    }
}

} // namespace dwg
} // namespace kit
