/* Stands in for the outside drawing reading kit: the DWG table entries.
 *
 * dwg_tables.cpp: decode_layer, decode_ltype and decode_block_header
 * (dwg_internal.h).  A table entry is an object framed by frame_object
 * (dwg_objects.cpp): its data stream stands at the reactor count, its
 * handle stream at the owner (the table's control object).  Each entry
 * reads the head every entry shares (reactors, the extension dictionary
 * flag, the name and the external-reference bits), its own fields, then
 * the handles it needs.  The name comes from the string stream of R2007
 * and later (Object::text_stream), UTF-16 there, 8-bit in the drawing's
 * code page before, and goes through to_ansi as every text of the kit.
 *
 * Nothing of the bytes is trusted: every count is checked against the bits
 * left before it is walked, and a stream that ran out makes the decoder
 * return false (the caller skips the entry with an audit line).
 */
#include "dwg_internal.h"

namespace kit {
namespace dwg {

namespace {

/* DXF group 70 bits of a table entry. */
const int16_t F_XREF_DEPENDENT = 16;

/* What every table entry holds before its own fields. */
struct EntryHead {
    uint32_t reactors = 0;
    bool xdic_missing = false;
    bool xref_dependent = false;
};

/* A text of the string stream in the kit's code page (ANSI). */
std::string ansi_text(Object &o, const uint16_t *high)
{
    bool utf8 = false;
    std::string raw = o.text_stream().T(&utf8);
    char buf[256];   /* the DXF reader's bound of a table name */
    bool cut = false;
    size_t n = to_ansi(raw.data(), raw.size(), utf8, utf8 ? nullptr : high, buf, sizeof buf, &cut);
    return std::string(buf, n);
}

/* The head of the data stream: reactor count, extension dictionary flag,
 * the entry's name and its external-reference bits. */
bool read_head(Object &o, const uint16_t *high, EntryHead &h, std::string &name)
{
    Bits &b = o.data;
    h.reactors = uint32_t(b.BL());
    if (b.version >= R2004) h.xdic_missing = b.B() != 0;
    if (b.version >= R2013) (void)b.B();   /* binary data present */
    name = ansi_text(o, high);
    (void)b.B();                           /* referenced by an entity: an editor's flag */
    if (b.version < R2007) (void)b.BS();   /* external reference index + 1 (later files drop it) */
    h.xref_dependent = b.B() != 0;
    return !b.bad && !o.text_stream().bad;
}

/* An absolute handle of the handle stream. */
uint64_t next_handle(Object &o)
{
    HandleRef r = o.hdl.H();
    return absolute_handle(r, o.handle);
}

/* The handles every entry begins with: the control object, the reactors,
 * the extension dictionary and the external-reference block. */
bool skip_head_handles(Object &o, const EntryHead &h)
{
    Bits &hb = o.hdl;
    (void)hb.H();                          /* the table's control object */
    /* A handle takes a byte at least. */
    if (h.reactors > hb.left() / 8) return false;
    for (uint32_t i = 0; i < h.reactors && !hb.bad; ++i) (void)hb.H();
    if (!h.xdic_missing) (void)hb.H();
    (void)hb.H();                          /* external-reference block, null but for xrefs */
    return !hb.bad;
}

} // namespace

bool decode_layer(const File &, Object &o, const uint16_t *high, LayerEntry &out)
{
    Bits &b = o.data;
    EntryHead h;
    out.handle = o.handle;
    if (!read_head(o, high, h, out.name)) return false;
    bool frozen, off, frozen_new, locked;
    if (b.version <= R14) {
        frozen = b.B() != 0;
        off = b.B() != 0;
        frozen_new = b.B() != 0;
        locked = b.B() != 0;
    } else {
        /* frozen 1, off 2, frozen in new viewports 4, locked 8, plotted 16,
         * the line weight in 0x3E0; R13/R14 give the first four as bits */
        unsigned v = uint16_t(b.BS());
        frozen = (v & 1) != 0;
        off = (v & 2) != 0;
        frozen_new = (v & 4) != 0;
        locked = (v & 8) != 0;
    }
    out.colour = b.CMC();
    if (b.bad) return false;
    /* A negative index is the other way the file tells that the layer is off. */
    if (out.colour.index < 0) {
        off = true;
        out.colour.index = int16_t(-out.colour.index);
    }
    if (off) out.colour.index = int16_t(-out.colour.index);
    out.flags = int16_t((frozen ? 1 : 0) | (frozen_new ? 2 : 0) | (locked ? 4 : 0) |
                        (h.xref_dependent ? F_XREF_DEPENDENT : 0));
    if (!skip_head_handles(o, h)) return false;
    if (b.version >= R2000) (void)o.hdl.H();   /* plot style */
    if (b.version >= R2007) (void)o.hdl.H();   /* material */
    out.ltype = next_handle(o);
    return !o.hdl.bad;
}

bool decode_ltype(const File &, Object &o, const uint16_t *high, LtypeEntry &out)
{
    Bits &b = o.data;
    EntryHead h;
    out.handle = o.handle;
    if (!read_head(o, high, h, out.name)) return false;
    out.description = ansi_text(o, high);
    (void)b.BD();                          /* pattern length */
    (void)b.RC();                          /* alignment */
    unsigned dashes = b.RC();
    /* A dash is 2 RD and 2 BS at least: 132 bits and more. */
    if (b.bad || dashes > b.left() / 132) return false;
    for (unsigned i = 0; i < dashes && !b.bad; ++i) {
        (void)b.BD();                      /* length */
        (void)b.BS();                      /* shape number */
        (void)b.RD();                      /* offset x, y */
        (void)b.RD();
        (void)b.BD();                      /* scale */
        (void)b.BD();                      /* rotation */
        (void)b.BS();                      /* shape flags */
    }
    out.flags = int16_t(h.xref_dependent ? F_XREF_DEPENDENT : 0);
    return !b.bad && !o.text_stream().bad;
}

bool decode_block_header(const File &, Object &o, const uint16_t *high, BlockEntry &out)
{
    Bits &b = o.data;
    EntryHead h;
    out.handle = o.handle;
    if (!read_head(o, high, h, out.name)) return false;
    bool anonymous = b.B() != 0;
    bool has_attribs = b.B() != 0;
    bool xref = b.B() != 0;
    bool overlay = b.B() != 0;
    if (b.version >= R2000) (void)b.B();   /* loaded */
    uint32_t owned = 0;
    if (b.version >= R2004) {
        int32_t n = b.BL();
        /* Each owned entity is a handle of a byte at least. */
        if (b.bad || n < 0 || uint32_t(n) > o.hdl.left() / 8) return false;
        owned = uint32_t(n);
    }
    b.BD3(out.base);
    (void)o.text_stream().T();             /* path of the external reference */
    uint32_t inserts = 0;
    if (b.version >= R2000) {
        /* The inserts are counted by non-zero bytes up to a zero; each
         * takes a handle. */
        while (!b.bad && b.RC() != 0) {
            ++inserts;
            if (inserts > o.hdl.left() / 8) return false;
        }
        (void)o.text_stream().T();         /* description */
        uint32_t preview = uint32_t(b.BL());
        if (b.bad || preview > b.left() / 8) return false;
        b.seek(b.pos + size_t(preview) * 8);
    }
    if (b.version >= R2007) {
        (void)b.BS();                      /* insertion units */
        (void)b.B();                       /* explodable */
        (void)b.RC();                      /* scaling */
    }
    if (b.bad || o.text_stream().bad) return false;
    out.flags = int16_t((anonymous ? 1 : 0) | (has_attribs ? 2 : 0) | (xref ? 4 : 0) | (overlay ? 8 : 0) |
                        (h.xref_dependent ? F_XREF_DEPENDENT : 0));

    if (!skip_head_handles(o, h)) return false;
    out.block_entity = next_handle(o);
    if (b.version < R2004) {
        if (!xref && !overlay) {
            out.first = next_handle(o);
            out.last = next_handle(o);
        }
    } else {
        out.owned.clear();
        out.owned.reserve(owned);
        for (uint32_t i = 0; i < owned && !o.hdl.bad; ++i) out.owned.push_back(next_handle(o));
    }
    out.endblk_entity = next_handle(o);
    if (b.version >= R2000) {
        for (uint32_t i = 0; i < inserts && !o.hdl.bad; ++i) (void)o.hdl.H();
        out.layout = next_handle(o);
    }
    return !o.hdl.bad;
}

} // namespace dwg
} // namespace kit
