/* Stands in for the outside drawing reading kit: the DWG file structure of R13 to R2000.
 *
 * dwg_file_r13.cpp: read_file_r13 and read_object_map (dwg_internal.h).
 * An R13, R14 or R2000 file is not compressed: a file header with section
 * locators (number, offset, size) and the sections they point to, each
 * framed by sentinels.  This stage gives the later ones views into the
 * file: the header variables and the classes with their sentinels, size
 * and CRC stripped, and the object map with absolute file offsets (the
 * objects are read from the file itself).  Their contents are left to
 * dwg_header.cpp and dwg_objects.cpp.
 *
 * The file header:
 *   0x00  6 bytes  version magic "AC1012", "AC1014", "AC1015"
 *   0x0B  RC       maintenance version
 *   0x0D  RL       preview image offset
 *   0x13  RS       code page
 *   0x15  RL       number of locator records
 *   0x19  9 bytes each: RC number, RL offset, RL size
 *         (0 header variables, 1 classes, 2 object map, 3 free space,
 *          4 template, 5 auxiliary header)
 *         RS       CRC of all bytes before it from seed 0, xored with a
 *                  constant of the record count
 *         16 bytes sentinel
 * The template section (4) holds MEASUREMENT after a description: RS
 * length, that many bytes, RS MEASUREMENT.
 * A section: 16 bytes start sentinel, RL size of the data, the data, RS
 * CRC (seed 0xC0C1) of the size and the data, 16 bytes end sentinel.
 */
#include "dwg_internal.h"

#include <cstdio>
#include <cstring>

namespace kit {
namespace dwg {

namespace {

const unsigned char HEADER_END_SENTINEL[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                               0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const unsigned char VARS_SENTINEL[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                         0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const unsigned char VARS_END_SENTINEL[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                             0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
const unsigned char CLASSES_SENTINEL[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                            0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
const unsigned char CLASSES_END_SENTINEL[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                                0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};

const size_t LOCATORS_AT = 0x19;
const size_t LOCATOR_BYTES = 9;
const size_t SECTION_FRAME = 16 + 4 + 2 + 16;   /* sentinels, size, CRC */
/* The page size of the object map counts its own two bytes; a page of
 * only those ends the map. */
const size_t MAP_PAGE_EMPTY = 2;

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}

struct Locator {
    bool present = false;
    uint32_t offset = 0, size = 0;
};

/* The constant the file header's CRC is xored with, by record count: the
 * counts that R13 to R2000 write (five and six records); for others the
 * CRC is not checked. */
uint16_t header_crc_xor(uint32_t records, bool *known)
{
    *known = true;
    switch (records) {
    case 5: return 0x3CC4;
    case 6: return 0x8461;
    default: *known = false; return 0;
    }
}

/* The data of a sentinel-framed section in [at, at + n) of the file: false
 * (with an audit line) when its frame does not fit; a wrong sentinel or CRC
 * is an audit line and the data is still given. */
bool framed_section(const unsigned char *bytes, const Locator &loc, const unsigned char *start,
                    const unsigned char *end, const char *what, const unsigned char *&data, size_t &size,
                    Drawing &d)
{
    if (loc.size < SECTION_FRAME) {
        audit(d, std::string("the ") + what + " section has " + std::to_string(loc.size) +
                     " bytes, too few for its frame: it is not read");
        return false;
    }
    const unsigned char *p = bytes + loc.offset;
    if (std::memcmp(p, start, 16) != 0)
        audit(d, std::string("the ") + what + " section at " + hex(loc.offset) + " does not start with its sentinel");
    uint32_t n = le32(p + 16);
    if (n > loc.size - SECTION_FRAME) {
        audit(d, std::string("the ") + what + " section claims " + std::to_string(n) + " bytes, more than its " +
                     std::to_string(loc.size - SECTION_FRAME) + ": it is not read");
        return false;
    }
    uint16_t stored = uint16_t(p[20 + n] | (p[21 + n] << 8));
    uint16_t crc = crc16(0xC0C1, p + 16, size_t(n) + 4);
    if (stored != crc)
        audit(d, std::string("the ") + what + " section: CRC " + hex(stored) + ", computed " + hex(crc));
    if (std::memcmp(p + 22 + n, end, 16) != 0)
        audit(d, std::string("the ") + what + " section does not end with its sentinel");
    data = p + 20;
    size = n;
    return true;
}

} // namespace

short read_file_r13(const unsigned char *bytes, size_t size, File &f, Drawing &d)
{
    if (size < LOCATORS_AT || std::memcmp(bytes, "AC10", 4) != 0) return DWGKIT_E_NOT_DXF;
    int version = (bytes[4] - '0') * 10 + (bytes[5] - '0') + 1000;
    if (version != R13 && version != R14 && version != R2000) return DWGKIT_E_DWG;
    f.version = version;
    f.maint_version = bytes[0x0B];
    f.codepage = uint16_t(bytes[0x13] | (bytes[0x14] << 8));

    uint32_t records = le32(bytes + 0x15);
    size_t room = (size - LOCATORS_AT) / LOCATOR_BYTES;
    if (records > room || LOCATORS_AT + size_t(records) * LOCATOR_BYTES + 2 > size) {
        audit(d, "the file header lists " + std::to_string(records) + " sections, more than the file holds");
        return DWGKIT_E_NOT_DXF;
    }
    size_t crc_at = LOCATORS_AT + size_t(records) * LOCATOR_BYTES;
    bool known;
    uint16_t mask = header_crc_xor(records, &known);
    uint16_t stored = uint16_t(bytes[crc_at] | (bytes[crc_at + 1] << 8));
    uint16_t crc = uint16_t(crc16(0, bytes, crc_at) ^ mask);
    if (known && stored != crc) audit(d, "the file header: CRC " + hex(stored) + ", computed " + hex(crc));
    if (crc_at + 2 + 16 > size || std::memcmp(bytes + crc_at + 2, HEADER_END_SENTINEL, 16) != 0)
        audit(d, "the file header does not end with its sentinel");

    Locator loc[6];
    for (uint32_t i = 0; i < records; ++i) {
        const unsigned char *r = bytes + LOCATORS_AT + size_t(i) * LOCATOR_BYTES;
        unsigned number = r[0];
        uint32_t at = le32(r + 1), n = le32(r + 5);
        if (number >= 6 || (at == 0 && n == 0)) continue;
        if (at > size) {
            audit(d, "section " + std::to_string(number) + " at " + hex(at) + " lies beyond the end of the file");
            continue;
        }
        if (n > size - at) {
            /* A file cut short keeps what is left of the section: the
             * object map's first pages may still be whole. */
            audit(d, "section " + std::to_string(number) + " at " + hex(at) + " of " + std::to_string(n) +
                         " bytes runs past the end of the file: " + std::to_string(size - at) + " bytes are left");
            n = uint32_t(size - at);
        }
        loc[number].present = true;
        loc[number].offset = at;
        loc[number].size = n;
    }

    f.objects = bytes;
    f.objects_size = size;
    if (loc[0].present)
        framed_section(bytes, loc[0], VARS_SENTINEL, VARS_END_SENTINEL, "header", f.header, f.header_size, d);
    else
        audit(d, "the file has no header section");
    if (loc[1].present)
        framed_section(bytes, loc[1], CLASSES_SENTINEL, CLASSES_END_SENTINEL, "classes", f.classes, f.classes_size, d);
    else
        audit(d, "the file has no classes section");
    if (loc[4].present) {
        const unsigned char *t = bytes + loc[4].offset;
        size_t n = loc[4].size;
        size_t skip = n >= 2 ? size_t(t[0] | (t[1] << 8)) : n;
        if (n >= 4 && skip <= n - 4) {
            unsigned m = unsigned(t[2 + skip] | (t[3 + skip] << 8));
            if (m <= 1) f.measurement = int16_t(m);
            else audit(d, "MEASUREMENT " + std::to_string(m) + " is neither 0 nor 1: it is left out");
        } else {
            audit(d, "the template section of " + std::to_string(n) + " bytes holds no MEASUREMENT");
        }
    }
    if (!loc[2].present) {
        audit(d, "the file has no object map: there is nothing to read");
        return DWGKIT_E_NOT_DXF;
    }
    read_object_map(bytes + loc[2].offset, loc[2].size, f, d);
    if (f.map.empty()) {
        audit(d, "the object map lists no object: there is nothing to read");
        return DWGKIT_E_NOT_DXF;
    }
    return DWGKIT_E_NONE;
}

bool read_object_map(const unsigned char *p, size_t n, File &f, Drawing &d)
{
    /* A page: RS big-endian size (counting these two bytes), pairs of MC
     * handle delta and signed MC offset delta, both from 0 at each page's
     * start, then RS big-endian CRC (seed 0xC0C1) of the page. */
    size_t at = 0;
    bool ended = false;
    /* an entry takes at least two bytes */
    f.map.reserve(f.map.size() + n / 2);
    while (at + 2 <= n) {
        size_t page = (size_t(p[at]) << 8) | p[at + 1];
        if (page < MAP_PAGE_EMPTY || page > n - at) {
            audit(d, "the object map page at " + hex(at) + " has " + std::to_string(page) + " bytes, more than the " +
                         std::to_string(n - at) + " left of the map: the rest of the map is not read");
            break;
        }
        if (at + page + 2 <= n) {
            uint16_t stored = uint16_t((p[at + page] << 8) | p[at + page + 1]);
            uint16_t crc = crc16(0xC0C1, p + at, page);
            if (stored != crc)
                audit(d, "the object map page at " + hex(at) + ": CRC " + hex(stored) + ", computed " + hex(crc));
        }
        if (page == MAP_PAGE_EMPTY) {
            ended = true;
            break;
        }
        Bits b(p + at + 2, page - 2, f.version);
        uint64_t handle = 0;
        int64_t offset = 0;
        while (b.left() >= 16) {
            uint32_t dh = b.MC();
            int32_t doff = b.MCs();
            if (b.bad) {
                audit(d, "the object map page at " + hex(at) + " ends inside an entry after handle " + hex(handle));
                break;
            }
            handle += dh;
            offset += doff;
            if (offset < 0 || uint64_t(offset) >= f.objects_size) {
                audit(d, "the object map puts handle " + hex(handle) + " at " + std::to_string(offset) +
                             ", outside the objects: it is left out");
                continue;
            }
            f.map.push_back(MapEntry{handle, uint64_t(offset)});
        }
        at += page + 2;
    }
    if (!ended) audit(d, "the object map ends without its closing page");
    return !f.map.empty();
}

} // namespace dwg
} // namespace kit
