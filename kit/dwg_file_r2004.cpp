/* Stands in for the outside drawing reading kit: the DWG file structure of R2004 and later.
 *
 * dwg_file_r2004.cpp: read_file_r2004 (declared in dwg_internal.h) and the
 * two byte-level tools it rests on, decompress_r2004 and page_checksum.
 * The file of R2004, R2010, R2013 and R2018 is a set of pages:
 *   0x00  the plain file header: version magic, maintenance release, code
 *         page; at 0x80 0x6C bytes XORed with a pseudo-random sequence;
 *   the page map (a system page) giving each page's number and size, from
 *         which each page's file offset follows by summing;
 *   the section map (a system page) naming the sections ("AcDb:Header",
 *         "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects", ...) and the
 *         pages each is made of;
 *   data pages: a 32-byte header XORed with a mask of the page's offset,
 *         then the page's data, LZ-compressed, to be put at its offset in
 *         the section.
 * Everything here works on bytes; the header, classes and object map are
 * read by their stages (dwg_header.cpp, dwg_file_r13.cpp) from the
 * sections gathered in File.  Every number from the file is bounded by the
 * buffer it points into: a page that does not fit is skipped with an
 * audit line, a checksum that does not match is an audit line.
 */
#include "dwg_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

namespace kit {
namespace dwg {

/* ------------------------------------------------------------ bytes */

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint64_t le64(const unsigned char *p)
{
    return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32);
}

static void put32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", (unsigned long long)v);
    return b;
}

/* ------------------------------------------------------------ checksums */

/* The Adler-like sum of the pages: two 16-bit sums modulo 0xFFF1, reduced
 * every 0x15B0 bytes so that they never overflow 32 bits. */
uint32_t page_checksum(uint32_t seed, const unsigned char *p, size_t n)
{
    uint32_t s1 = seed & 0xFFFF, s2 = seed >> 16;
    while (n) {
        size_t chunk = n < 0x15B0 ? n : 0x15B0;
        n -= chunk;
        for (size_t i = 0; i < chunk; ++i) {
            s1 += p[i];
            s2 += s1;
        }
        p += chunk;
        s1 %= 0xFFF1;
        s2 %= 0xFFF1;
    }
    return (s2 << 16) | (s1 & 0xFFFF);
}

/* The CRC-32 of the encrypted file header (reflected, polynomial 0xEDB88320). */
static uint32_t crc32(uint32_t crc, const unsigned char *p, size_t n)
{
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

/* ------------------------------------------------------------ decompression */

namespace {

/* The compressed stream with its bounds: every read past the end sets bad
 * and yields 0, so the decoder stops at the next check. */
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

/* A literal run's length from an opcode 0x00..0x0F: 0x01..0x0F give 4..18;
 * 0x00 is followed by extension bytes, each 0x00 adding 0xFF, the first
 * other byte closing the sum. */
static size_t literal_length(unsigned op, In &in)
{
    if (op) return op + 3;
    size_t total = 0x0F;
    unsigned b;
    while ((b = in.byte()) == 0 && !in.bad) total += 0xFF;
    return total + b + 3;
}

/* The extended copy length of opcodes 0x10 and 0x20: 0x00 bytes add 0xFF
 * each, the first other byte closes. */
static size_t long_length(In &in)
{
    size_t total = 0;
    unsigned b;
    while ((b = in.byte()) == 0 && !in.bad) total += 0xFF;
    return total + b;
}

/* Two bytes of copy offset; their first byte's two low bits are the count
 * of literals that follow the copy. */
static size_t two_byte_offset(In &in, size_t &lit)
{
    unsigned b1 = in.byte(), b2 = in.byte();
    lit = b1 & 3;
    return (b1 >> 2) | (b2 << 6);
}

} // namespace

/* Decompresses one page.  Opcodes:
 *   0x00..0x0F  a literal run (only first, or after a copy whose literal
 *               count is 0);
 *   0x10        copy, long length + 9, offset two bytes + 0x3FFF;
 *   0x11        end of the stream;
 *   0x12..0x1F  copy (op & 0x0F) + 2 bytes, offset two bytes + 0x3FFF;
 *   0x20        copy, long length + 0x21, offset two bytes;
 *   0x21..0x3F  copy op - 0x1E bytes, offset two bytes;
 *   0x40..0xFF  copy (op >> 4) - 1 bytes, offset from the next byte and bits
 *               2-3 of op, literal count in bits 0-1 of op.
 * A copy starts offset + 1 bytes back in the output.  Returns false for a
 * stream that is cut, that copies from before the start of out, or whose
 * output would not fit out_size; written tells how far it came. */
bool decompress_r2004(const unsigned char *src, size_t src_size, unsigned char *out, size_t out_size,
                      size_t &written)
{
    In in(src, src_size);
    size_t o = 0;
    bool ok = false;
    auto literal = [&](size_t len) {
        if (len > in.n - in.pos || len > out_size - o) return false;
        if (len) std::memcpy(out + o, in.p + in.pos, len);
        in.pos += len;
        o += len;
        return true;
    };
    unsigned op = in.byte();
    if (!in.bad && (op & 0xF0) == 0) {
        if (!literal(literal_length(op, in)) || in.bad) goto done;
        op = in.byte();
    }
    while (!in.bad) {
        if (op == 0x11) { ok = true; break; }
        size_t len = 0, off = 0, lit = 0;
        if (op < 0x10) {
            break;                          /* a literal run cannot follow a literal run */
        } else if (op == 0x10) {
            len = long_length(in) + 9;
            off = two_byte_offset(in, lit) + 0x3FFF;
        } else if (op < 0x20) {
            len = (op & 0x0F) + 2;
            off = two_byte_offset(in, lit) + 0x3FFF;
        } else if (op == 0x20) {
            len = long_length(in) + 0x21;
            off = two_byte_offset(in, lit);
        } else if (op < 0x40) {
            len = op - 0x1E;
            off = two_byte_offset(in, lit);
        } else {
            len = (op >> 4) - 1;
            unsigned b2 = in.byte();
            off = (b2 << 2) | ((op & 0x0C) >> 2);
            lit = op & 3;
        }
        if (in.bad) break;
        if (off + 1 > o || len > out_size - o) break;
        /* A copy nearer than its own length repeats the last off + 1 bytes.
         * With k bytes made (a whole number of periods), the d + k bytes
         * from out + o - d are that pattern and end where the next block
         * starts, so each block move may double: long runs of a short
         * pattern take a few moves, not one step per byte. */
        const size_t d = off + 1;
        for (size_t k = 0; k < len;) {
            size_t c = std::min(len - k, d + k);
            std::memcpy(out + o + k, out + o - d, c);
            k += c;
        }
        o += len;
        if (lit == 0) {
            op = in.byte();
            if (in.bad) break;
            if ((op & 0xF0) == 0) {
                if (!literal(literal_length(op, in)) || in.bad) break;
                op = in.byte();
            }
        } else {
            if (!literal(lit)) break;
            op = in.byte();
        }
    }
done:
    written = o;
    return ok;
}

/* ------------------------------------------------------------ file structure */

namespace {

/* A page of the page map: where it lies in the file and its size there. */
struct Page {
    uint64_t address;
    uint32_t size;
};

/* One page of a section, as the section map gives it. */
struct SectionPage {
    int32_t number;
    uint32_t data_size;
    uint64_t start;
};

struct Section {
    std::string name;
    uint64_t size = 0;
    uint32_t page_count = 0, max_size = 0, compressed = 0, id = 0, encrypted = 0;
    std::vector<SectionPage> pages;
};

struct Reader {
    const unsigned char *b;
    size_t n;
    Drawing &d;
    std::unordered_map<int32_t, Page> pages;
    std::vector<Section> sections;
    bool out_of_memory = false;
    std::vector<unsigned char> scratch;  /* one decompressed page */

    Reader(const unsigned char *bytes, size_t size, Drawing &drawing) : b(bytes), n(size), d(drawing) {}

    bool system_page(uint64_t address, uint32_t type, const char *what, std::vector<unsigned char> &out);
    bool read_page_map(uint64_t address);
    bool read_section_map(uint32_t id);
    const Section *find(const char *name) const;
    bool gather(const Section &s, std::vector<unsigned char> &out);
};

/* A system page (the page and section maps): a 20-byte plain header (type,
 * decompressed size, compressed size, compression type, checksum), then its
 * data.  Compression type 2 is the LZ stream; 1 plain bytes. */
bool Reader::system_page(uint64_t address, uint32_t type, const char *what, std::vector<unsigned char> &out)
{
    if (address > n || n - address < 20) {
        audit(d, std::string(what) + " at " + hex(address) + " lies beyond the end of the file");
        return false;
    }
    const unsigned char *h = b + address;
    if (le32(h) != type) {
        audit(d, std::string(what) + " at " + hex(address) + " has page type " + hex(le32(h)) + ", not " + hex(type));
        return false;
    }
    uint32_t dsize = le32(h + 4), csize = le32(h + 8), ctype = le32(h + 12), sum = le32(h + 16);
    if (csize > n - address - 20) {
        audit(d, std::string(what) + " at " + hex(address) + " has " + std::to_string(csize) +
                     " bytes of data, more than the file holds");
        return false;
    }
    const unsigned char *data = h + 20;
    unsigned char head[20];
    std::memcpy(head, h, 20);
    put32(head + 16, 0);
    uint32_t want = page_checksum(page_checksum(0, head, 20), data, csize);
    if (want != sum)
        audit(d, std::string(what) + " at " + hex(address) + ": checksum " + hex(sum) + ", computed " + hex(want));
    /* One byte of the stream makes at most 255 bytes of output (a zero
     * in a length adds 255): a size beyond what its bytes can make is
     * damage, and nothing is allocated for it. */
    uint64_t cap = ctype == 2 ? (uint64_t)csize * 255 + 64 : csize;
    if (dsize > cap) {
        audit(d, std::string(what) + " at " + hex(address) + " claims " + std::to_string(dsize) +
                     " bytes, more than its data can give");
        return false;
    }
    try {
        out.assign(dsize, 0);
    } catch (const std::bad_alloc &) {
        out_of_memory = true;
        return false;
    }
    if (ctype == 2) {
        size_t got = 0;
        if (!decompress_r2004(data, csize, out.data(), out.size(), got) || got != dsize) {
            audit(d, std::string(what) + " at " + hex(address) + " does not decompress (" + std::to_string(got) +
                         " of " + std::to_string(dsize) + " bytes)");
            if (got == 0) return false;
            out.resize(got);
        }
    } else {
        /* An empty page leaves out without storage: nothing to copy. */
        size_t m = dsize < csize ? dsize : csize;
        if (m) std::memcpy(out.data(), data, m);
        out.resize(m);
    }
    return true;
}

/* The page map: pairs of (page number, size); the pages lie one after the
 * other from 0x100 on.  A negative number is a gap, followed by four more
 * longs (its place in the tree of free pages). */
bool Reader::read_page_map(uint64_t address)
{
    std::vector<unsigned char> m;
    if (!system_page(address, 0x41630E3B, "the page map", m)) return false;
    uint64_t at = 0x100;
    size_t i = 0;
    while (i + 8 <= m.size()) {
        int32_t number = (int32_t)le32(&m[i]);
        uint32_t size = le32(&m[i + 4]);
        i += 8;
        if (number >= 0) pages[number] = Page{at, size};
        else i += 16;
        at += size;
    }
    return !pages.empty();
}

/* The section map: a head of five longs (count of descriptions, 2, 0x7400,
 * 0, count), then per section: size (8 bytes), page count, maximum
 * decompressed size, an unknown long, compressed (2 yes, 1 no), section id,
 * encrypted, a 64-byte name, and per page: page number, data size, start
 * offset (8 bytes). */
bool Reader::read_section_map(uint32_t id)
{
    auto it = pages.find((int32_t)id);
    if (it == pages.end()) {
        audit(d, "the section map (page " + std::to_string(id) + ") is not in the page map");
        return false;
    }
    std::vector<unsigned char> m;
    if (!system_page(it->second.address, 0x4163003B, "the section map", m)) return false;
    if (m.size() < 20) return false;
    uint32_t count = le32(&m[0]);
    size_t i = 20;
    for (uint32_t k = 0; k < count && i + 96 <= m.size(); ++k) {
        Section s;
        s.size = le64(&m[i]);
        s.page_count = le32(&m[i + 8]);
        s.max_size = le32(&m[i + 12]);
        s.compressed = le32(&m[i + 20]);
        s.id = le32(&m[i + 24]);
        s.encrypted = le32(&m[i + 28]);
        const char *name = (const char *)&m[i + 32];
        s.name.assign(name, strnlen(name, 64));
        i += 96;
        if (s.page_count > (m.size() - i) / 16) {
            audit(d, "section " + s.name + " lists " + std::to_string(s.page_count) +
                         " pages, more than the section map holds: it is cut there");
            s.page_count = (uint32_t)((m.size() - i) / 16);
        }
        s.pages.reserve(s.page_count);
        for (uint32_t p = 0; p < s.page_count; ++p, i += 16)
            s.pages.push_back(SectionPage{(int32_t)le32(&m[i]), le32(&m[i + 4]), le64(&m[i + 8])});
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

/* Puts the section's pages together.  Each data page: a 32-byte header
 * XORed with 0x4164536B ^ its file offset (type 0x4163043B, section id,
 * data size, the page's size in the file, start offset (8 bytes), header
 * checksum, data checksum, 0), then data size bytes, compressed or plain.
 * The data checksum is seeded 0; the header's is taken over the header
 * with its own field 0, seeded with the data checksum. */
bool Reader::gather(const Section &s, std::vector<unsigned char> &out)
{
    if (s.pages.empty()) {
        out.clear();
        return false;                        /* declared and empty */
    }
    /* The size is the file's word: no more than its pages can give.  The
     * buffer grows with the data that the pages really give, so that a
     * size or start offset out of all proportion allocates nothing. */
    uint64_t size = s.size;
    uint64_t page_size = s.max_size ? s.max_size : 0x7400;
    uint64_t can = (uint64_t)s.page_count * page_size;
    if (size > can) {
        audit(d, "section " + s.name + " claims " + std::to_string(size) + " bytes, more than its " +
                     std::to_string(s.page_count) + " pages hold: it is cut to " + std::to_string(can));
        size = can;
    }
    if (s.encrypted == 1) {
        audit(d, "section " + s.name + " is encrypted: it is not read");
        return false;
    }
    out.clear();
    for (size_t i = 0; i < s.pages.size(); ++i) {
        const SectionPage &sp = s.pages[i];
        std::string where = "page " + std::to_string(sp.number) + " of section " + s.name;
        auto it = pages.find(sp.number);
        if (it == pages.end()) {
            audit(d, where + " is not in the page map");
            continue;
        }
        uint64_t at = it->second.address;
        if (at > n || n - at < 32) {
            audit(d, where + " at " + hex(at) + " lies beyond the end of the file");
            continue;
        }
        unsigned char h[32];
        uint32_t mask = 0x4164536Bu ^ (uint32_t)at;
        for (int k = 0; k < 32; k += 4) put32(h + k, le32(b + at + k) ^ mask);
        if (le32(h) != 0x4163043B) {
            audit(d, where + " at " + hex(at) + " is not a data page (type " + hex(le32(h)) + ")");
            continue;
        }
        uint32_t csize = le32(h + 8);
        uint64_t start = le64(h + 16);
        uint32_t head_sum = le32(h + 24), data_sum = le32(h + 28);
        if (start != sp.start) audit(d, where + " starts at " + std::to_string(start) + " by its header, " +
                                            std::to_string(sp.start) + " by the section map: the map is followed");
        start = sp.start;
        if (csize > n - at - 32) {
            audit(d, where + " has " + std::to_string(csize) + " bytes of data, more than the file holds: it is left out");
            continue;
        }
        const unsigned char *data = b + at + 32;
        uint32_t want = page_checksum(0, data, csize);
        if (want != data_sum)
            audit(d, where + ": data checksum " + hex(data_sum) + ", computed " + hex(want));
        put32(h + 24, 0);
        uint32_t want_head = page_checksum(want, h, 32);
        if (want_head != head_sum)
            audit(d, where + ": header checksum " + hex(head_sum) + ", computed " + hex(want_head));
        /* The pages lie in order, each a page size after the one before:
         * a start beyond its place, or beyond the section, is damage. */
        if (start >= size || start > i * page_size) {
            audit(d, where + " starts at " + std::to_string(start) + ", beyond its place in the section's " +
                         std::to_string(size) + " bytes: it is left out");
            continue;
        }
        /* A compressed page decompresses to the section's full page size
         * (the last one padded): it is made in the scratch buffer and the
         * part that falls inside the section is kept. */
        size_t room = (size_t)(size - start);
        const unsigned char *made_at = data;
        size_t got = csize;
        if (s.compressed == 2) {
            size_t page = (size_t)page_size;
            uint64_t can_make = (uint64_t)csize * 255 + 64;
            if (page > can_make) page = (size_t)can_make;
            if (scratch.size() < page) {
                try {
                    scratch.resize(page);
                } catch (const std::bad_alloc &) {
                    out_of_memory = true;
                    return false;
                }
            }
            got = 0;
            if (!decompress_r2004(data, csize, scratch.data(), page, got))
                audit(d, where + " does not decompress: " + std::to_string(got) + " bytes of it are kept");
            made_at = scratch.data();
        }
        if (got > room) got = room;
        if (got == 0) continue;
        if (out.size() < start + got) {
            try {
                out.resize((size_t)(start + got), 0);
            } catch (const std::bad_alloc &) {
                out_of_memory = true;
                return false;
            }
        }
        std::memcpy(out.data() + start, made_at, got);
    }
    return !out.empty();
}

/* The section framing that the header and classes sections keep: a 16-byte
 * sentinel, the data size (a long; R2010+ of maintenance release above 3,
 * and R2013 on, a second long of its high part), the data, a CRC (seed
 * 0xC0C1) of the sizes and the data, a closing sentinel.  Gives the data
 * without the framing, cut to what is there; a sentinel or CRC that does
 * not match is an audit line. */
const unsigned char header_sentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                           0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const unsigned char classes_sentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

static void strip_framing(const std::vector<unsigned char> &sec, const unsigned char *sentinel, const char *name,
                          const File &f, Drawing &d, const unsigned char *&p, size_t &size)
{
    p = nullptr;
    size = 0;
    size_t head = 16 + 4;
    if (f.version >= R2013 || (f.version >= R2010 && f.maint_version > 3)) head += 4;
    if (sec.empty()) return;
    if (sec.size() < head) {
        audit(d, std::string("section ") + name + " is too short for its framing");
        return;
    }
    if (std::memcmp(sec.data(), sentinel, 16) != 0)
        audit(d, std::string("section ") + name + " does not begin with its sentinel");
    uint64_t want = le32(&sec[16]);
    p = sec.data() + head;
    size = sec.size() - head;
    if (want > size) {
        audit(d, std::string("section ") + name + " claims " + std::to_string(want) + " bytes of data, " +
                     std::to_string(size) + " are there");
        return;
    }
    size = (size_t)want;
    if (sec.size() - head - size >= 2) {
        uint16_t stored = (uint16_t)(p[size] | (p[size + 1] << 8));
        uint16_t crc = crc16(0xC0C1, sec.data() + 16, head - 16 + size);
        if (stored != crc) audit(d, std::string("section ") + name + ": CRC " + hex(stored) + ", computed " + hex(crc));
    }
}

} // namespace

static short read_sections(const unsigned char *bytes, size_t size, File &f, Drawing &d)
{
    if (size < 0x100) {
        audit(d, "the file is too short for its file header");
        return DWGKIT_E_NOT_DXF;
    }
    char ver[7];
    std::memcpy(ver, bytes, 6);
    ver[6] = 0;
    f.version = std::atoi(ver + 2);
    f.maint_version = bytes[0x0B];
    f.codepage = (uint16_t)(bytes[0x13] | (bytes[0x14] << 8));

    /* The encrypted file header. */
    unsigned char h[0x6C];
    uint32_t seed = 1;
    for (size_t i = 0; i < sizeof h; ++i) {
        seed = seed * 0x343FD + 0x269EC3;
        h[i] = (unsigned char)(bytes[0x80 + i] ^ (seed >> 16));
    }
    if (std::memcmp(h, "AcFssFcAJMB", 11) != 0) {
        audit(d, "the file header does not decrypt to its id: the file structure cannot be read");
        return DWGKIT_E_NOT_DXF;
    }
    uint32_t crc = le32(h + 0x68);
    put32(h + 0x68, 0);
    uint32_t want = crc32(0, h, sizeof h);
    if (crc != want) audit(d, "file header: CRC " + hex(crc) + ", computed " + hex(want));
    uint64_t page_map_address = le64(h + 0x54) + 0x100;
    uint32_t section_map_id = le32(h + 0x5C);

    Reader r(bytes, size, d);
    if (!r.read_page_map(page_map_address) || !r.read_section_map(section_map_id)) {
        if (r.out_of_memory) return DWGKIT_E_MEMORY;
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
        bool got = s && r.gather(*s, *w.out);
        if (r.out_of_memory) return DWGKIT_E_MEMORY;
        if (!got) {
            audit(d, std::string("section ") + w.name + (s ? " cannot be read" : " is not in the section map"));
            if (w.needed) return DWGKIT_E_NOT_DXF;
        }
    }
    std::vector<unsigned char> tpl;
    const Section *t = r.find("AcDb:Template");
    bool have_tpl = t && r.gather(*t, tpl);
    if (r.out_of_memory) return DWGKIT_E_MEMORY;
    return finish_sections(f, d, have_tpl ? &tpl : nullptr);
}

short finish_sections(File &f, Drawing &d, const std::vector<unsigned char> *tpl)
{
    /* MEASUREMENT stands in the template section: a description (its
     * length in the first two bytes: bytes before R2007, UTF-16 units
     * after), then the value as two bytes. */
    if (tpl && tpl->size() >= 4) {
        const std::vector<unsigned char> &t = *tpl;
        size_t len = (size_t)(t[0] | (t[1] << 8)) * (f.version >= R2007 ? 2 : 1);
        if (len <= t.size() - 4) {
            unsigned m = t[2 + len] | (t[3 + len] << 8);
            if (m <= 1) f.measurement = (int16_t)m;
            else audit(d, "MEASUREMENT " + std::to_string(m) + " is neither 0 nor 1: it is left out");
        }
    }
    strip_framing(f.own_header, header_sentinel, "AcDb:Header", f, d, f.header, f.header_size);
    strip_framing(f.own_classes, classes_sentinel, "AcDb:Classes", f, d, f.classes, f.classes_size);
    f.objects = f.own_objects.data();
    f.objects_size = f.own_objects.size();
    if (!read_object_map(f.own_handles.data(), f.own_handles.size(), f, d)) {
        audit(d, "the object map cannot be read: nothing of the drawing is left");
        return DWGKIT_E_NOT_DXF;
    }
    return DWGKIT_E_NONE;
}

/* The maps and the gathered sections are sized by what the file really
 * holds; a container that cannot grow still ends the load cleanly. */
short read_file_r2004(const unsigned char *bytes, size_t size, File &f, Drawing &d)
{
    try {
        return read_sections(bytes, size, f, d);
    } catch (const std::bad_alloc &) {
        return DWGKIT_E_MEMORY;
    }
}

} // namespace dwg
} // namespace kit
