/* Stands in for the outside drawing reading kit: its inner tables.
 *
 * kit_internal.h: the in-memory drawing that dwgkit_load builds (kit_read.cpp)
 * and the dwgkit_* operations read (dwgkit.cpp), and the text conversion of
 * kit_text.cpp.  Not part of the kit's interface.
 */
#ifndef KIT_INTERNAL_H
#define KIT_INTERNAL_H

#include "dwgkit.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace kit {

/* Tag bytes in the top byte of the kit's own table handles. */
const uint64_t LAYER_TAG = 0x4C00000000000000ull;
const uint64_t LTYPE_TAG = 0x5400000000000000ull;
const uint64_t BLOCK_TAG = 0x4200000000000000ull;
const uint64_t TAG_MASK = 0xFF00000000000000ull;

/* The handle of entry index (from 0) of the table that tag names: the
 * handle counts from 1 below the tag byte, so no table handle is 0. */
inline uint64_t handle_of(uint64_t tag, uint32_t index) { return tag | ((uint64_t)index + 1); }

/* List numbers: model space, paper space, then one per block definition. */
const uint32_t MODEL_LIST = 0;
const uint32_t PAPER_LIST = 1;
const uint32_t NO_LIST = 0xFFFFFFFFu;

/* The index that handle_of gave for a table of count entries; NO_LIST for
 * another tag, 0 below the tag, or an index beyond the table. */
inline uint32_t index_of(uint64_t handle, uint64_t tag, size_t count)
{
    if ((handle & TAG_MASK) != tag) return NO_LIST;
    uint64_t i = handle & ~TAG_MASK;
    if (i == 0 || i > count) return NO_LIST;
    return (uint32_t)(i - 1);
}

/* Bits of Ent::flags. */
enum {
    EF_FROM_LW = 1,      /* made from an LWPOLYLINE */
    EF_EXTRUSION = 2,    /* the packed data starts with the extrusion (3 doubles) */
    EF_THICKNESS = 4,    /* ... then the thickness (1 double) */
    EF_DROPPED = 8,      /* removed by the audit: in no list */
    EF_SYNTH = 16,       /* made by the kit (SEQEND, ENDBLK, VERTEX of an LWPOLYLINE) */
    EF_REHANDLED = 32,   /* its handle was a duplicate: it has a new one */
    EF_PACKED = 64       /* a POLYLINE made from an LWPOLYLINE that keeps its vertices
                          * packed behind its record (LwTail): its VERTEX and SEQEND
                          * records are made when they are read */
};

/* Behind the record of an EF_PACKED entity, 8-aligned: what its VERTEX and
 * SEQEND records are made of, then per vertex x, y, the start and end width
 * (LW_WIDTHS) and the bulge (LW_BULGES): a drawing whose polylines have no
 * widths or no bulges keeps none.  The records take the list positions after
 * the POLYLINE, one each, so a cursor walks them as any other entity; their
 * handles are base, base + 1, ..., the first `handled` of the vertices and
 * the SEQEND having one. */
enum { LW_WIDTHS = 1, LW_BULGES = 2 };
struct LwTail {
    uint64_t base;
    uint32_t handled;
    uint32_t layout;   /* LW_* bits */
    double elevation;
    double width;      /* the POLYLINE's constant width: a vertex's width where it gives none */
};
inline uint32_t lw_stride(uint32_t layout) { return 2 + ((layout & LW_WIDTHS) ? 2 : 0) + ((layout & LW_BULGES) ? 1 : 0); }

/* One entity: 48 bytes beside its packed data in the arena.  A list holds
 * entity indices, one per record: an EF_PACKED entity fills the positions
 * pos .. pos + vertices + 1 (the POLYLINE, its VERTEX records, its SEQEND). */
struct Ent {
    uint64_t handle;
    unsigned char *data;   /* [extrusion][thickness] then the type record's first `size` bytes */
    uint32_t size;
    uint32_t layer;        /* index into Drawing::layers */
    uint32_t ltype;        /* index into Drawing::ltypes */
    uint32_t list;
    uint32_t pos;          /* position in its list */
    int16_t type;
    int16_t colour;
    uint16_t flags;
    uint16_t name;         /* index into Drawing::names */
};

struct Layer {
    std::string name;
    int16_t colour = 7;
    int16_t flags = 0;
    uint32_t ltype = 0;
    bool synthetic = false;
};

struct Ltype {
    std::string name;
    std::string description;
    int16_t flags = 0;
    bool synthetic = false;
};

struct Block {
    std::string name;
    double base[3] = {0, 0, 0};
    uint32_t layer = 0;
    uint32_t list = NO_LIST;  /* NO_LIST while only referenced, not defined */
    int16_t flags = 0;
    bool not_symbol = false;
};

/* Bump allocator in chunks: the entities' packed data never moves, and the
 * arena never holds twice its size while growing. */
class Arena {
public:
    Arena() {}
    ~Arena() { clear(); }
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    /* 8-byte aligned, zero-filled; nullptr when memory is out. */
    unsigned char *alloc(size_t n);
    void clear();
    size_t bytes() const { return total_; }
private:
    struct Chunk { Chunk *next; size_t size; };
    Chunk *head_ = nullptr;
    unsigned char *cur_ = nullptr;
    size_t left_ = 0;
    size_t total_ = 0;
};

struct Drawing {
    DWGKIT_HEADER header;
    bool has_header = false;
    bool binary = false;
    std::deque<Ent> ents;             /* chunked: no copy of the whole table while it grows */
    std::vector<std::vector<uint32_t>> lists;
    std::vector<Layer> layers;
    std::vector<Ltype> ltypes;
    std::vector<Block> blocks;
    std::vector<std::string> names;   /* DXF type names of the entities */
    std::vector<std::string> audit;
    std::vector<int32_t> main_counts; /* per list: entities without VERTEX, SEQEND, ATTRIB, BLOCK, ENDBLK */
    std::vector<uint32_t> refs;       /* the INSERT and DIMENSION entities, in file order */
    size_t dropped = 0;               /* entities the audit took out of their lists */
    size_t audit_dropped = 0;         /* audit lines beyond the limit, told by one closing line */
    std::vector<uint32_t> by_handle;  /* entity indices sorted by handle */
    struct SynthRun { uint64_t base; uint32_t ent; };
    std::vector<SynthRun> synth_runs; /* EF_PACKED entities by the first handle of their records, rising */
    struct LongData { uint64_t key; uint32_t ent; };
    std::vector<LongData> long_data;  /* SPLINE entities by their long_data, rising */
    uint64_t records = 0;             /* records placed so far, those of packed entities included */
    uint16_t vertex_name = 0;         /* Drawing::names index of VERTEX and SEQEND */
    uint16_t seqend_name = 0;
    uint32_t bylayer = 0;             /* ltypes index of BYLAYER */
    uint64_t top_file_handle = 0;     /* largest group 5 or 105 of the file, $HANDSEED included */
    std::vector<uint32_t> list_block; /* per list: index into blocks of the block that owns it, NO_LIST for none */
    Arena arena;
    uint32_t layer_walk = 0;
    uint32_t block_walk = 0;
    uint32_t ltype_walk = 0;

    Drawing() { std::memset(&header, 0, sizeof header); }
};

/* A file read in pieces: read() writes up to cap bytes into dst and sets
 * *got (0 at the end); false when the read failed. */
class Feed {
public:
    virtual ~Feed() {}
    virtual bool read(unsigned char *dst, size_t cap, size_t *got) = 0;
};

/* Bytes of the window through which a DXF file is read: the reader holds
 * this much of the file at a time, not the file. */
const size_t DXF_WINDOW = (size_t)1 << 20;

/* Reads a DXF image into d (empty on entry).  Returns DWGKIT_E_NONE or the
 * kit error that stops the load. */
short read_dxf(const unsigned char *bytes, size_t size, Drawing &d);
/* The same from a feed, through a window of window bytes (it grows for a
 * pair longer than it); DWGKIT_E_OPEN when a read fails. */
short read_dxf_feed(Feed &f, Drawing &d, size_t window = DXF_WINDOW);

/* Ties the references of a read drawing together (blocks, handles), breaks
 * block cycles and counts the lists; repairs become audit lines.  Run after
 * the file's bytes are released, so that both are never held at once. */
void finish_dxf(Drawing &d);

/* Index of the entity of a handle, NO_LIST when none; *sub is 0 for the
 * entity itself, k for the k-th record behind an EF_PACKED entity. */
uint32_t find_handle(const Drawing &d, uint64_t handle, uint32_t *sub);
inline uint32_t find_handle(const Drawing &d, uint64_t handle)
{
    uint32_t sub;
    return find_handle(d, handle, &sub);
}

/* The LwTail of an EF_PACKED entity. */
inline LwTail *lw_tail(const Ent &e)
{
    size_t lead = ((e.flags & EF_EXTRUSION) ? 24 : 0) + ((e.flags & EF_THICKNESS) ? 8 : 0);
    return (LwTail *)(void *)(e.data + ((lead + e.size + 7) & ~(size_t)7));
}
/* Vertices of an EF_PACKED entity: its records after the POLYLINE are
 * these VERTEX records and a SEQEND. */
uint32_t lw_count(const Ent &e);

/* The record at position pos of list (both in range) as the cursor gives it. */
void fill_record(const Drawing &d, uint32_t list, uint32_t pos, DWGKIT_ENTITY_HEADER *h, DWGKIT_ENTITY_DATA *data);

/* Audit lines kept per drawing; the rest are counted. */
const size_t MAX_AUDIT = 1000;
/* Deepest nesting of block references that the finishing pass keeps. */
const int MAX_BLOCK_DEPTH = 128;

/* The type of a DXF entity name (n bytes, upper case), DWGKIT_OTHER for a
 * name the kit does not know (kit_names.cpp). */
int16_t type_of(const char *s, size_t n);
/* Bytes of a type's record that the arena keeps. */
size_t record_size(int16_t type);
/* Bytes of a type's data record (its struct). */
size_t record_full_size(int16_t type);
/* Entities that count in dwgkit_entity_count. */
bool is_main(int16_t type);

/* True when bytes start with a DWG version magic ("AC1015", "AC2.10", ...). */
bool is_dwg_magic(const unsigned char *bytes, size_t size);

/* Text conversion into the ANSI code page: src (n bytes; UTF-8 when utf8 is
 * set, else 8-bit in the code page whose bytes 0x80..0xFF high gives in
 * Unicode, Windows-1252 when high is null) with \U+XXXX escapes decoded,
 * into out of cap bytes (cap >= 1) with a NUL.  Returns the bytes written
 * without the NUL; sets *cut when the text did not fit. */
size_t to_ansi(const char *src, size_t n, bool utf8, const uint16_t *high, char *out, size_t cap, bool *cut);
/* Decodes the caret notation of a DXF text in place (text: n bytes in the
 * ANSI code page with a NUL after them): "^J" a line feed, "^I" a tab, "^ "
 * a caret, any "^c" the character (c - 64) modulo 126.  Returns the bytes
 * left, without the NUL. */
size_t caret_decode(char *text, size_t n);
/* The table of a $DWGCODEPAGE name for to_ansi: null for Windows-1252 and its
 * equals; *known is cleared for a code page the kit has no table of (its
 * text is then taken as Windows-1252). */
const uint16_t *codepage_table(const char *name, bool *known);
/* The Windows-1252 byte of a code point, '?' when it has none. */
unsigned char cp1252_from_unicode(uint32_t cp);

} // namespace kit

#endif
