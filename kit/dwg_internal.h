/* Stands in for the outside drawing reading kit: the DWG reader's inner interface.
 *
 * dwg_internal.h: what the stages of the DWG reader hand each other.  The
 * reader builds the same kit::Drawing as the DXF reader (kit_internal.h);
 * nothing here is part of the kit's interface.  The stages, one file each:
 *   dwg_bits.cpp     the bit reader (Bits): the format's bit codes;
 *   dwg_file_r13.cpp the file structure of R13, R14 and R2000: the file
 *                    header, its section locators and the object map;
 *   dwg_file_r2004.cpp the file structure of R2004, R2010, R2013 and R2018:
 *                    the encrypted file header, the page and section maps,
 *                    the decompression of section pages;
 *   dwg_header.cpp   the header variables and the classes section;
 *   dwg_objects.cpp  the framing of one object (size, type, handle, extended
 *                    data, the data, string and handle streams);
 *   dwg_entities.cpp the entity records: common entity data and each type;
 *   dwg_tables.cpp   the table entries (layers, linetypes, block records)
 *   dwg_read.cpp     kit::read_dwg: ties the stages together into a Drawing.
 * Every stage trusts nothing of the bytes: each read is bounded by the
 * buffer that holds it (a read past the end sets Bits::bad and yields 0),
 * every count is checked against the bits left before anything is sized by
 * it, and damage becomes an audit line or a kit error, never a crash.
 */
#ifndef KIT_DWG_INTERNAL_H
#define KIT_DWG_INTERNAL_H

#include "kit_internal.h"

#include <string>
#include <vector>

namespace kit {
namespace dwg {

/* Releases by the number of their version magic ("AC1015" is 1015). */
enum {
    R13 = 1012,
    R14 = 1014,
    R2000 = 1015,
    R2004 = 1018,
    R2007 = 1021,
    R2010 = 1024,
    R2013 = 1027,
    R2018 = 1032
};

/* ------------------------------------------------------------ bit reader */

/* A handle reference as the file codes it: the code (high nibble of the
 * first byte) and the value (its counter bytes). */
struct HandleRef {
    uint8_t code = 0;
    uint64_t value = 0;
};

/* A colour as the entity or table entry holds it.  index: ACI 0..256 (0
 * BYBLOCK, 256 BYLAYER), negative for a layer that is off; rgb and has_rgb
 * for a true colour (R2004 and later); transparency and book names are read
 * and dropped. */
struct Colour {
    int16_t index = 256;
    uint32_t rgb = 0;
    bool has_rgb = false;
    bool book_handle = false;   /* ENC of R2004+: a colour book handle follows in the handle stream */
};

/* Reads the format's bit codes from a buffer.  A read past the end sets bad
 * (sticky) and returns 0; callers check bad once after a record.  The
 * version selects the release-dependent codes (CMC, texts, OT). */
struct Bits {
    const unsigned char *buf = nullptr;
    size_t size_bits = 0;   /* bits that may be read: [0, size_bits) */
    size_t pos = 0;         /* next bit, from the first byte's highest bit */
    int version = 0;        /* R13 ... R2018 */
    bool bad = false;

    Bits() {}
    Bits(const unsigned char *b, size_t bytes, int ver) : buf(b), size_bits(bytes * 8), version(ver) {}

    size_t left() const { return pos < size_bits ? size_bits - pos : 0; }
    /* Moves to bit p; p beyond the end sets bad. */
    void seek(size_t p);
    /* A view of bits [from, to) of the same buffer, reading from its start. */
    Bits sub(size_t from_bit, size_t to_bit) const;

    /* Raw codes. */
    unsigned B();            /* bit */
    unsigned BB();           /* two bits */
    unsigned B3();           /* 3B: up to three bits, R2007+ (0, 2, 6, 7) */
    uint8_t RC();            /* raw char */
    uint16_t RS();           /* raw short, little-endian */
    uint32_t RL();           /* raw long */
    uint64_t RLL();          /* raw long long */
    double RD();             /* raw double */
    /* Compressed codes. */
    int16_t BS();            /* bitshort */
    int32_t BL();            /* bitlong */
    uint64_t BLL();          /* bitlonglong (R2010+ sizes) */
    double BD();             /* bitdouble */
    double DD(double def);   /* bitdouble with default */
    double BT();             /* thickness: R2000+ a flag bit then BD, R13/R14 BD */
    void BE(double out[3]);  /* extrusion: R2000+ a flag bit for (0,0,1), R13/R14 3BD */
    void RD2(double out[2]); /* 2RD */
    void BD2(double out[2]); /* 2BD */
    void BD3(double out[3]); /* 3BD */
    void RD3(double out[3]); /* 3RD */
    uint32_t MC();           /* modular char, unsigned value */
    int32_t MCs();           /* modular char, signed (its last byte's 0x40 is the sign) */
    uint32_t MS();           /* modular short */
    HandleRef H();           /* handle reference */
    /* The object type: R2010+ the bit-pair code OT, earlier BS. */
    uint16_t OT();
    /* CMC: before R2004 a BS index; R2004+ BS index, BL rgb, RC flags and
     * the names the flags announce (read from this stream: callers of R2007+
     * that keep names in the string stream use CMC_R2007). */
    Colour CMC();
    /* The same with the names read from strings (an object's text_stream()). */
    Colour CMC_R2007(Bits &strings);
    /* ENC: the entity colour of R2004+ (flags in the BS's top bits, then rgb,
     * transparency, a colour book name by handle); before R2004 the same as
     * CMC. */
    Colour ENC();
    /* Text: before R2007 TV (BS length, 8-bit bytes in the drawing's code
     * page); from R2007 on TU (BS length, UTF-16LE units), turned into UTF-8
     * (a lone surrogate becomes U+FFFD).  The text ends at its first zero;
     * the whole length is consumed.  utf8 (when given) tells which it was.
     * A length beyond the bits left sets bad and yields "". */
    std::string T(bool *utf8 = nullptr);
    /* The bytes of n raw chars (n checked against the bits left). */
    bool bytes(unsigned char *out, size_t n);
};

/* The absolute handle that a reference names, for the offset codes
 * (6: base + 1, 8: base - 1, 0xA: base + value, 0xC: base - value) relative
 * to base (the object's own handle); the other codes give value. */
uint64_t absolute_handle(const HandleRef &r, uint64_t base);

/* Bit CRC of the format (the CRC-16 with its initial value) over n bytes. */
uint16_t crc16(uint16_t seed, const unsigned char *p, size_t n);

/* ------------------------------------------------------------ file structure */

/* One class of the classes section: object types from 500 up. */
struct Class {
    uint16_t number = 0;        /* the object type it names */
    uint16_t proxy_flags = 0;
    std::string app_name, cpp_name, dxf_name;  /* 8-bit (ANSI) */
    bool was_zombie = false;
    uint16_t item_class_id = 0; /* 0x1F2 entity, 0x1F3 object */
};

/* Where each object of the drawing lies. */
struct MapEntry {
    uint64_t handle;
    uint64_t offset;            /* byte offset of the object in File::objects */
};

/* What the file structure of any release gives the later stages: the bytes
 * of each named section (for R13-R2000 views into the file, for R2004 and
 * later the decompressed sections, owned by the buffers here). */
struct File {
    int version = 0;                 /* R13 ... R2018 */
    int maint_version = 0;
    uint16_t codepage = 0;           /* the file header's code page number */
    std::vector<unsigned char> own_header, own_classes, own_handles, own_objects;
    const unsigned char *header = nullptr; size_t header_size = 0;   /* header variables, sentinels stripped */
    const unsigned char *classes = nullptr; size_t classes_size = 0; /* classes data, sentinels stripped */
    const unsigned char *objects = nullptr; size_t objects_size = 0; /* where MapEntry::offset points */
    std::vector<MapEntry> map;       /* the object map, in the file's order */
    std::vector<Class> class_list;
    /* MEASUREMENT (0 imperial, 1 metric), which the file keeps outside the
     * header variables: set by the file structure stage, -1 when absent. */
    int16_t measurement = -1;
    /* R2004+: the header section's and the objects section's sizes as the
     * section map gives them, for checks of the stages that read them. */
};

/* The audit sink the stages write to (Drawing::audit with its limit). */
void audit(Drawing &d, const std::string &line);

/* Reads the file structure of R13, R14 or R2000 (dwg_file_r13.cpp): the
 * locators, the object map, and views of the header and classes sections.
 * Returns DWGKIT_E_NONE, DWGKIT_E_NOT_DXF for a file whose structure leaves
 * nothing to read (no object map, or one without entries), DWGKIT_E_MEMORY.
 * f.objects is the file itself; f.header and f.classes stay null when their
 * section is missing or its frame does not fit (an audit line each); a
 * wrong CRC or sentinel is an audit line and the section is still given. */
short read_file_r13(const unsigned char *bytes, size_t size, File &f, Drawing &d);

/* The same for R2004, R2010, R2013 and R2018 (dwg_file_r2004.cpp): decrypts
 * the file header, reads the page and section maps, decompresses the
 * sections AcDb:Header, AcDb:Classes, AcDb:Handles and AcDb:AcDbObjects into
 * File's own buffers and reads the object map from AcDb:Handles. */
short read_file_r2004(const unsigned char *bytes, size_t size, File &f, Drawing &d);

/* R2004+ byte tools (dwg_file_r2004.cpp).  decompress_r2004: one page of
 * the format's LZ stream into out (at most out_size bytes); false for a
 * cut or damaged stream, written telling how many bytes came out.
 * page_checksum: the Adler-like sum of the pages, seeded. */
bool decompress_r2004(const unsigned char *src, size_t src_size, unsigned char *out, size_t out_size,
                      size_t &written);
uint32_t page_checksum(uint32_t seed, const unsigned char *p, size_t n);
/* What R2004 and R2007 do alike once their named sections are gathered
 * into f's own buffers (dwg_file_r2004.cpp): MEASUREMENT from the template
 * section's bytes (tpl, null when the file has none), the header and
 * classes sections without their framing, the objects, the object map.
 * Returns DWGKIT_E_NONE, or DWGKIT_E_NOT_DXF when no object map is read. */
short finish_sections(File &f, Drawing &d, const std::vector<unsigned char> *tpl);

/* Reads the object map (handles section: pages of MC offsets) of buffer
 * [p, p + n) into f.map (dwg_file_r13.cpp; R2004+ use it on AcDb:Handles).
 * Set f.version, f.objects and f.objects_size first: entries at or beyond
 * f.objects_size are dropped with an audit line.  Appends to f.map; a page
 * that does not fit ends the map (audit line), a page's wrong CRC is an
 * audit line.  True when f.map is not empty. */
bool read_object_map(const unsigned char *p, size_t n, File &f, Drawing &d);

/* Reads the classes section into f.class_list (dwg_header.cpp). */
bool read_classes(File &f, Drawing &d);

/* Reads the header variables into d.header and gives the handles that
 * later stages need (dwg_header.cpp).  The handle seed goes to
 * d.top_file_handle (the kit's made handles start above it). */
struct HeaderHandles {
    uint64_t block_control = 0, layer_control = 0, ltype_control = 0;
    uint64_t model_space = 0, paper_space = 0;   /* their block records */
    uint64_t bylayer_ltype = 0, byblock_ltype = 0, continuous_ltype = 0;
    uint64_t seed = 0;
};
bool read_header_vars(const File &f, Drawing &d, HeaderHandles &out);

/* The name DXF writes as $DWGCODEPAGE for the code page number a DWG header
 * keeps (dwg_header.cpp); "" for 0 and for a number not known. */
const char *code_page_name(unsigned number);

/* ------------------------------------------------------------ objects */

/* One object framed (dwg_objects.cpp): its streams set up, its common
 * head read.  data stands after the extended data (entities: at the
 * graphic-present flag; objects: at the reactor count); str is the string
 * stream of R2007+ (for earlier releases the same as data: read texts from
 * the stream that text_stream() gives); hdl the handle stream.
 * The three are views of one buffer that starts at the object's type (the
 * byte after the MS size; R2010+ after the MC handle stream size too), so
 * bit positions read from the object (R13/R14 entities' data size) are
 * positions in data, str and hdl alike.  data ends where the handle stream
 * starts (R2007+: where the string stream starts, or at the string flag);
 * str ends at its size field; hdl runs to the object's end.  R13/R14
 * entities: data runs to the object's end and hdl is empty: the entity
 * stage reads the data size after the graphic image and sets hdl to
 * data.sub(size, data.size_bits). */
struct Object {
    uint64_t handle = 0;
    uint16_t type = 0;          /* object type: fixed numbers, or a class number (>= 500) */
    uint64_t offset = 0;        /* in File::objects */
    uint32_t size = 0;          /* bytes of the object (MS) */
    Bits data, str, hdl;
    bool has_strings = false;   /* R2007+: str is a stream of its own */
    Bits &text_stream() { return has_strings ? str : data; }
};

/* Frames the object at offset.  Returns false (with an audit line naming
 * the offset or handle) when its size, type or streams do not fit the
 * buffer; the object is then skipped.  The CRC after the object is
 * checked: a mismatch is an audit line and the object is still framed. */
bool frame_object(const File &f, uint64_t offset, Object &o, Drawing &d);

/* The DXF name of an object type: fixed types by table, classes by
 * f.class_list ("" when unknown). */
const char *type_name(const File &f, uint16_t type);

/* ------------------------------------------------------------ entities */

/* One LWPOLYLINE vertex. */
struct LwPoint { double x, y, start_width, end_width, bulge; };

/* One entity decoded (dwg_entities.cpp): the kit's record and what the
 * assembly needs to place it.  Handles are absolute. */
struct Entity {
    uint64_t handle = 0;
    uint64_t owner = 0;            /* the block record, POLYLINE or INSERT that owns it */
    int16_t type = DWGKIT_OTHER;   /* DWGKIT_*; DWGKIT_LWPOLYLINE for an LWPOLYLINE */
    std::string name;              /* the DXF type name ("LINE", a class's DXF name) */
    int entmode = 2;               /* 0 owned by a block or entity, 1 paper space, 2 model space */
    Colour colour;
    bool invisible = false;
    uint64_t layer = 0;            /* layer handle */
    int ltype_flags = 0;           /* R2000+: 0 BYLAYER, 1 BYBLOCK, 2 CONTINUOUS, 3 by handle */
    uint64_t ltype = 0;            /* linetype handle (ltype_flags 3, or R13/R14) */
    bool has_extrusion = false;
    double extrusion[3] = {0, 0, 1};
    bool has_thickness = false;
    double thickness = 0;
    DWGKIT_ENTITY_DATA data;       /* the record as the DXF reader fills it (angles in radians) */
    size_t text_len = 0;           /* TEXT, ATTRIB, ATTDEF: bytes of data.text.text */
    uint64_t block = 0;            /* INSERT, MINSERT, DIMENSION: the block record's handle */
    /* R13-R2000 chains: the previous and next entity of the owner's list
     * (0 when the file gives none), and the sub-entities of a POLYLINE or
     * an INSERT with attributes: first, last, SEQEND. */
    uint64_t prev = 0, next = 0;
    uint64_t first_sub = 0, last_sub = 0, seqend = 0;
    std::vector<uint64_t> owned;   /* R2004+: the sub-entities in order */
    std::vector<LwPoint> lw;       /* LWPOLYLINE vertices */
    /* SPLINE long data: knots; control points (x, y, z) with weights; fit points (x, y, z). */
    std::vector<double> knots, ctrl, weights, fit;
    /* Texts reach the record through to_ansi; utf8: the file gave them
     * as UTF-8 (R2007+).  text_cut: the text of a TEXT, ATTRIB or ATTDEF
     * did not fit the record (cut as the DXF reader cuts it). */
    bool utf8 = false;
    bool text_cut = false;

    Entity() { std::memset(data.raw, 0, sizeof data.raw); }
};

/* True when the object type is an entity: the fixed entity types, and
 * classes whose item_class_id is 0x1F2. */
bool is_entity_type(const File &f, uint16_t type);

/* Decodes the framed entity o into e.  Texts go into e's record through
 * to_ansi with the code page table high (before R2007).  Returns false
 * when its bits run out or a count does not fit (the caller skips it with
 * an audit line naming the handle). */
bool decode_entity(const File &f, Object &o, const uint16_t *high, Entity &e);

/* ------------------------------------------------------------ tables */

struct LayerEntry {
    uint64_t handle = 0;
    std::string name;              /* ANSI */
    int16_t flags = 0;             /* DXF 70: 1 frozen, 4 locked, 16 xref-dependent, ... */
    Colour colour;                 /* index negative when the layer is off */
    uint64_t ltype = 0;
};
struct LtypeEntry {
    uint64_t handle = 0;
    std::string name, description;
    int16_t flags = 0;
};
struct BlockEntry {                /* BLOCK_HEADER */
    uint64_t handle = 0;
    std::string name;
    int16_t flags = 0;             /* DXF 70: 1 anonymous, 2 attributes, 4 xref, 8 overlay, 16 dependent */
    double base[3] = {0, 0, 0};    /* from the BLOCK entity or the record */
    uint64_t block_entity = 0, endblk_entity = 0;
    uint64_t first = 0, last = 0;  /* R13-R2000 entity chain */
    std::vector<uint64_t> owned;   /* R2004+ entities in order */
    uint64_t layout = 0;
};

/* Decode the table entries (dwg_tables.cpp); false as decode_entity. */
bool decode_layer(const File &f, Object &o, const uint16_t *high, LayerEntry &out);
bool decode_ltype(const File &f, Object &o, const uint16_t *high, LtypeEntry &out);
bool decode_block_header(const File &f, Object &o, const uint16_t *high, BlockEntry &out);

/* ------------------------------------------------------------ other releases */

/* Reads a DWG of the releases before R13 (AC1.2 to AC1009) into d
 * (dwg_file_r12.cpp): the file header with the table and section
 * addresses, the entity sections, the tables.  Same results as read_dwg. */
short read_dwg_r12(const unsigned char *bytes, size_t size, Drawing &d);

/* The file structure of R2007 (AC1021, dwg_file_r2007.cpp): the Reed-
 * Solomon coded file header and pages, its compression, page and section
 * maps; fills f as read_file_r2004 does. */
short read_file_r2007(const unsigned char *bytes, size_t size, File &f, Drawing &d);

/* R2007 byte tools (dwg_file_r2007.cpp).  decompress_r2007: one stream of
 * the R2007 compression into out, which grows with what the stream makes
 * and never beyond cap bytes; false for a cut or damaged stream, out then
 * holding what came out.  rs_check_r2007: whether a Reed-Solomon block of
 * 255 bytes (data first, then `checks` check bytes) is a codeword. */
bool decompress_r2007(const unsigned char *src, size_t n, std::vector<unsigned char> &out, size_t cap);
bool rs_check_r2007(const unsigned char *block, size_t checks);

} // namespace dwg

/* Reads a DWG image of R13 to R2018 into d (empty on entry), as read_dxf
 * does a DXF image (dwg_read.cpp).  Returns DWGKIT_E_NONE, or the kit error
 * that stops the load: DWGKIT_E_DWG for a release it does not read,
 * DWGKIT_E_NOT_DXF for a structure that leaves nothing to read,
 * DWGKIT_E_MEMORY. */
short read_dwg(const unsigned char *bytes, size_t size, Drawing &d);

} // namespace kit

#endif
