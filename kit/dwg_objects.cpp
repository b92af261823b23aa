/* Stands in for the outside drawing reading kit: the DWG object framing.
 *
 * dwg_objects.cpp: frame_object and type_name (dwg_internal.h).  Every
 * object of every release starts with its size and ends with a CRC; what
 * lies between is split into streams that later stages read:
 *
 *   MS    size: bytes of the object after this field (R2010+: after the
 *         next), up to the CRC
 *   MC    R2010+: bits of the handle stream, which ends the object
 *   BS    type (R2010+ OT)
 *   RL    R2000-R2007: bits of the data (the handle stream starts there)
 *   H     the object's handle
 *   EED   pairs of BS size and app handle with that many bytes; a size 0 ends them
 *   ...   R13/R14 non-entities: RL bits of the data; then the object's own data
 *   RS    CRC (seed 0xC0C1) of the size field and the object
 *
 * Bit positions are counted from the byte after the MS size (R2010+: after
 * the MC size of the handle stream), where the type starts.  From R2007
 * on, the strings of the object have a stream of their own at the end of
 * the data: the bit before the data's end tells whether it is there, the
 * 16 (or 32, when the first word's top bit is set) bits before that give
 * its size in bits, and it lies just below them.  The entity and table
 * stages read what comes after the extended data.
 */
#include "dwg_internal.h"

#include <cstdio>

namespace kit {
namespace dwg {

namespace {

const uint16_t FIRST_CLASS = 500;

/* The DXF names of the fixed object types, by number. */
const char *const FIXED_NAMES[] = {
    /* 0x00 */ "", "TEXT", "ATTRIB", "ATTDEF", "BLOCK", "ENDBLK", "SEQEND", "INSERT",
    /* 0x08 */ "MINSERT", "", "VERTEX", "VERTEX", "VERTEX", "VERTEX", "VERTEX", "POLYLINE",
    /* 0x10 */ "POLYLINE", "ARC", "CIRCLE", "LINE", "DIMENSION", "DIMENSION", "DIMENSION", "DIMENSION",
    /* 0x18 */ "DIMENSION", "DIMENSION", "DIMENSION", "POINT", "3DFACE", "POLYLINE", "POLYLINE", "SOLID",
    /* 0x20 */ "TRACE", "SHAPE", "VIEWPORT", "ELLIPSE", "SPLINE", "REGION", "3DSOLID", "BODY",
    /* 0x28 */ "RAY", "XLINE", "DICTIONARY", "OLEFRAME", "MTEXT", "LEADER", "TOLERANCE", "MLINE",
    /* 0x30 */ "BLOCK_CONTROL", "BLOCK_HEADER", "LAYER_CONTROL", "LAYER", "STYLE_CONTROL", "STYLE", "", "",
    /* 0x38 */ "LTYPE_CONTROL", "LTYPE", "", "", "VIEW_CONTROL", "VIEW", "UCS_CONTROL", "UCS",
    /* 0x40 */ "VPORT_CONTROL", "VPORT", "APPID_CONTROL", "APPID", "DIMSTYLE_CONTROL", "DIMSTYLE",
               "VP_ENT_HDR_CONTROL", "VP_ENT_HDR",
    /* 0x48 */ "GROUP", "MLINESTYLE", "OLE2FRAME", "", "LONG_TRANSACTION", "LWPOLYLINE", "HATCH", "XRECORD",
    /* 0x50 */ "ACDBPLACEHOLDER", "VBA_PROJECT", "LAYOUT",
};
const uint16_t FIXED_COUNT = uint16_t(sizeof FIXED_NAMES / sizeof FIXED_NAMES[0]);

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
}

bool skip_fail(Drawing &d, uint64_t offset, uint64_t handle, const std::string &why)
{
    if (handle)
        audit(d, "object " + hex(handle) + " at " + hex(offset) + " " + why + ": it is skipped");
    else
        audit(d, "the object at " + hex(offset) + " " + why + ": it is skipped");
    return false;
}

} // namespace

bool frame_object(const File &f, uint64_t offset, Object &o, Drawing &d)
{
    o = Object();
    o.offset = offset;
    const int ver = f.version;
    if (offset >= f.objects_size) return skip_fail(d, offset, 0, "lies beyond the objects");

    /* The size, read from what is left of the buffer; from R2010 on the
     * handle stream's size in bits follows it, outside the size. */
    Bits head(f.objects + offset, size_t(f.objects_size - offset), ver);
    uint32_t size = head.MS();
    if (head.bad || size == 0) return skip_fail(d, offset, 0, "has no readable size");
    size_t hdl_bits = 0;
    if (ver >= R2010) {
        hdl_bits = head.MC();
        if (head.bad) return skip_fail(d, offset, 0, "has no readable handle stream size");
    }
    size_t start = head.pos / 8;   /* MS and MC are whole bytes */
    if (size > head.left() / 8) return skip_fail(d, offset, 0, "claims " + std::to_string(size) + " bytes, more than are left");
    o.size = size;
    const unsigned char *p = f.objects + offset + start;
    const size_t end_bit = size_t(size) * 8;
    if (hdl_bits > end_bit) return skip_fail(d, offset, 0, "has a handle stream larger than itself");

    Bits b(p, size, ver);
    o.type = b.OT();
    size_t data_end = end_bit;   /* where the handle stream starts */
    if (ver >= R2000 && ver < R2010) {
        uint32_t bits = b.RL();
        if (b.bad || bits > end_bit) return skip_fail(d, offset, 0, "has a data size larger than itself");
        data_end = bits;
    } else if (ver >= R2010) {
        data_end = end_bit - hdl_bits;
    }
    HandleRef h = b.H();
    if (b.bad) return skip_fail(d, offset, 0, "ends inside its head");
    o.handle = h.value;

    /* The extended data: skipped; its sizes are checked against the bits left. */
    for (;;) {
        uint32_t n = uint16_t(b.BS());
        if (b.bad) return skip_fail(d, offset, o.handle, "ends inside its extended data");
        if (n == 0) break;
        (void)b.H();
        if (b.bad || n > b.left() / 8) return skip_fail(d, offset, o.handle, "has extended data beyond its end");
        b.seek(b.pos + size_t(n) * 8);
    }

    /* R13/R14 non-entities give the bits of the data here; entities give
     * them after the graphic image, where the entity stage reads them and
     * sets up the handle stream: until then it is empty and the data runs
     * to the object's end. */
    const bool late_size = ver <= R14 && is_entity_type(f, o.type);
    if (ver <= R14 && !late_size) {
        uint32_t bits = b.RL();
        if (b.bad || bits > end_bit) return skip_fail(d, offset, o.handle, "has a data size outside itself");
        data_end = bits;
    }
    if (data_end < b.pos) return skip_fail(d, offset, o.handle, "has its handle stream inside its head");

    o.hdl = b.sub(data_end, end_bit);
    size_t str_end = data_end;
    if (ver >= R2007) {
        /* The string stream, found from the data's end. */
        if (data_end < b.pos + 1) return skip_fail(d, offset, o.handle, "has no room for its string flag");
        Bits t = b.sub(data_end - 1, data_end);
        o.has_strings = t.B() != 0;
        str_end = data_end - 1;
        if (o.has_strings) {
            if (str_end < b.pos + 16) return skip_fail(d, offset, o.handle, "has no room for its string size");
            t = b.sub(str_end - 16, str_end);
            size_t n = t.RS();
            str_end -= 16;
            if (n & 0x8000) {
                if (str_end < b.pos + 16) return skip_fail(d, offset, o.handle, "has no room for its string size");
                t = b.sub(str_end - 16, str_end);
                size_t hi = t.RS();
                str_end -= 16;
                n = (n & 0x7FFF) | (hi << 15);
            }
            if (n > str_end - b.pos) return skip_fail(d, offset, o.handle, "has a string stream larger than its data");
            o.str = b.sub(str_end - n, str_end);
            str_end -= n;
        }
    }
    o.data = b;
    if (!late_size) o.data.size_bits = str_end;
    if (!o.has_strings) o.str = o.data;

    /* The CRC after the object: a mismatch is told, the object still read. */
    if (head.left() / 8 >= size_t(size) + 2) {
        const unsigned char *c = p + size;
        uint16_t stored = uint16_t(c[0] | (c[1] << 8));
        uint16_t crc = crc16(0xC0C1, f.objects + offset, start + size);
        if (stored != crc) audit(d, "object " + hex(o.handle) + ": CRC " + hex(stored) + ", computed " + hex(crc));
    }
    return true;
}

const char *type_name(const File &f, uint16_t type)
{
    if (type < FIXED_COUNT) return FIXED_NAMES[type];
    if (type == 0x1F2) return "ACAD_PROXY_ENTITY";
    if (type == 0x1F3) return "ACAD_PROXY_OBJECT";
    if (type < FIRST_CLASS) return "";
    /* Classes are numbered from 500 in their order; look there first. */
    size_t i = size_t(type - FIRST_CLASS);
    if (i < f.class_list.size() && f.class_list[i].number == type) return f.class_list[i].dxf_name.c_str();
    for (const Class &c : f.class_list)
        if (c.number == type) return c.dxf_name.c_str();
    return "";
}

} // namespace dwg
} // namespace kit
