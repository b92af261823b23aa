/* Stands in for the outside drawing reading kit: its operations.
 *
 * dwgkit.cpp: the dwgkit_* operations of dwgkit.h over the tables that
 * kit_read.cpp builds, the kit's drawing table, the arena of kit_internal.h, and the Julian date conversion.  Reading the file is left
 * to kit_read.cpp, text conversion to kit_text.cpp.
 */
#include "dwg_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DWGKIT_ENTITY_HEADER) == 104, "entity header");
static_assert(sizeof(DWGKIT_ENTITY_DATA) == 1112, "entity data");
static_assert(sizeof(DWGKIT_HEADER) == 1736, "drawing header");
static_assert(offsetof(DWGKIT_HEADER, lunits) == 728, "$LUNITS");
static_assert(sizeof(DWGKIT_LAYER) == 1368, "layer record");
#endif
/* The importer allocates the records by these sizes on every build. */
static_assert(sizeof(DWGKIT_ENTITY_HEADER) == 104, "entity header");
static_assert(sizeof(DWGKIT_ENTITY_DATA) == DWGKIT_DATA_SIZE, "entity data");
// The longest record fills the buffer exactly: 48 bytes of points, 32 of measures, 8 of flags, a
// 128-byte tag and 896 bytes of text make 1112. Raising either text limit therefore breaks the
// build here until DWGKIT_DATA_SIZE grows with it.
static_assert(sizeof(DWGKIT_TEXT_DATA) <= DWGKIT_DATA_SIZE, "text data");
static_assert(sizeof(DWGKIT_HEADER) == DWGKIT_HEADER_SIZE, "drawing header");
static_assert(offsetof(DWGKIT_HEADER, lunits) == 728, "$LUNITS");
static_assert(sizeof(DWGKIT_LAYER) == 1368, "layer record");

namespace kit {

/* ------------------------------------------------------------ arena */

static const size_t CHUNK = 1u << 20;

// Hands out zeroed memory by moving cur_ through the current chunk. Sizes are rounded up to 8 (13
// takes 16), so doubles and 64-bit handles stay aligned. Returns null when no chunk can be had;
// single items cannot be given back, clear() frees them together.
unsigned char *Arena::alloc(size_t n)
{
    /* never an empty block: every entity gets a pointer of its own */
    n = n ? (n + 7) & ~(size_t)7 : 8;
    if (n > left_) {
        // A new chunk is needed. Items above a quarter of CHUNK (262144 bytes) get a chunk of
        // exactly their size; smaller ones start a fresh standard chunk, and the unused rest of
        // the old one is given up.
        size_t body = n > CHUNK / 4 ? n : CHUNK;
        size_t head = (sizeof(Chunk) + 7) & ~(size_t)7;
        if (body > SIZE_MAX - head) return nullptr;
        unsigned char *mem = new (std::nothrow) unsigned char[head + body];
        if (!mem) return nullptr;
        Chunk *c = (Chunk *)(void *)mem;
        // Both kinds of chunk go on the one list that clear() walks, so a large item needs no
        // bookkeeping of its own.
        c->next = head_;
        c->size = head + body;
        head_ = c;
        total_ += head + body;
        // An item of exactly CHUNK bytes fails this test and takes the ordinary path, where it
        // uses up the new chunk and leaves left_ at 0.
        if (body != CHUNK) {
            /* a large item gets a chunk of its own; the current one goes on */
            std::memset(mem + head, 0, n);
            return mem + head;
        }
        cur_ = mem + head;
        left_ = body;
    }
    unsigned char *r = cur_;
    std::memset(r, 0, n);
    cur_ += n;
    left_ -= n;
    return r;
}

// Frees the chunks and returns the arena to its empty state, ready for use again. Every pointer
// that alloc gave out is dead afterwards.
void Arena::clear()
{
    while (head_) {
        // The link lies inside the block being freed, so it is read first.
        Chunk *n = head_->next;
        delete[] (unsigned char *)(void *)head_;
        head_ = n;
    }
    cur_ = nullptr;
    left_ = 0;
    total_ = 0;
}

} // namespace kit

using namespace kit;

/* ------------------------------------------------------------ kit state */

namespace {

const short MAX_DRAWINGS = 64;

// The kit's single state, shared by all operations without a lock. Both arrays are indexed by
// drawing number, hence one entry more than MAX_DRAWINGS and an unused entry 0.
struct KitState {
    bool ready = false;
    bool dxf_reader = false;
    bool dwg_reader = false;
    short max = 0;
    // dwgkit_init gives the caller this array's address, so it has to stay in place while drawings
    // come and go.
    DWGKIT_DRAWING table[MAX_DRAWINGS + 1];
    // Owned pointers; null marks a free number.
    Drawing *drawings[MAX_DRAWINGS + 1];
    short last_error = DWGKIT_E_NONE;
};

KitState g;

// Records the error and returns 0, so that an operation can fail with a single return statement.
// Operations whose failure value is -1 set last_error themselves.
short fail(short err)
{
    g.last_error = err;
    return 0;
}

// The gate that operations taking a drawing number pass through. A number above the maximum given
// to dwgkit_init is unknown even though the arrays have room for it.
Drawing *drawing_of(short n)
{
    if (!g.ready || n < 1 || n > g.max || !g.drawings[n]) {
        g.last_error = DWGKIT_E_DRAWING;
        return nullptr;
    }
    return g.drawings[n];
}

/* The list of a block handle, NO_LIST when it is none. */
uint32_t list_of(const Drawing &d, uint64_t block)
{
    return index_of(block, BLOCK_TAG, d.lists.size());
}

// Copies at most cap - 1 bytes and always ends them with a NUL; a 40-byte name in a 32-byte field
// keeps its first 31. cap must be at least 1, or the subtraction wraps.
void copy_name(char *dst, size_t cap, const std::string &src)
{
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Unpacks a stored entity into the caller's two records. Its data holds the extrusion and the
// thickness only when their flags are set, followed by e.size bytes of the type's record.
void fill_entity(const Drawing &d, const Ent &e, DWGKIT_ENTITY_HEADER *h, DWGKIT_ENTITY_DATA *data)
{
    std::memset(h, 0, sizeof *h);
    h->type = e.type;
    h->colour = e.colour;
    h->paper_space = e.list == PAPER_LIST ? 1 : 0;
    h->flags = (e.flags & EF_FROM_LW) ? DWGKIT_FROM_LWPOLYLINE : 0;
    h->handle = e.handle;
    h->layer = handle_of(LAYER_TAG, e.layer);
    h->linetype = handle_of(LTYPE_TAG, e.ltype);
    // The default direction (0,0,1); a stored extrusion overwrites all three values below.
    h->extrusion[2] = 1;
    const unsigned char *q = e.data;
    // The order is part of the storage format: extrusion first, then thickness. With both present
    // the type's record begins at byte 32, with neither at byte 0. dwgkit_open_long_data computes
    // the same offset and must change along with this.
    if (e.flags & EF_EXTRUSION) { std::memcpy(h->extrusion, q, 24); q += 24; }
    if (e.flags & EF_THICKNESS) { std::memcpy(&h->thickness, q, 8); q += 8; }
    h->list = handle_of(BLOCK_TAG, e.list);
    copy_name(h->name, sizeof h->name, d.names[e.name]);
    size_t full = record_full_size(e.type);
    if (e.size) std::memcpy(data->raw, q, e.size);
    // What the type's full record has beyond the stored bytes reads as zero. Bytes of the caller's
    // buffer past the full size are left as they were.
    if (full > e.size) std::memset(data->raw + e.size, 0, full - e.size);
}

/* Record sub (1 .. vertices + 1) behind the EF_PACKED entity e: a VERTEX in
 * the POLYLINE's colour and linetype, or the closing SEQEND. */
void fill_packed(const Drawing &d, const Ent &e, uint32_t sub, DWGKIT_ENTITY_HEADER *h, DWGKIT_ENTITY_DATA *data)
{
    const LwTail *t = lw_tail(e);
    uint32_t n = lw_count(e);
    // With n vertices, sub 1 to n are the vertices and n + 1 is the SEQEND.
    bool vertex = sub <= n;
    std::memset(h, 0, sizeof *h);
    h->type = vertex ? DWGKIT_VERTEX : DWGKIT_SEQEND;
    // The SEQEND is BYLAYER in colour (256) and in linetype, but keeps the layer of its polyline.
    h->colour = vertex ? e.colour : 256;
    h->paper_space = e.list == PAPER_LIST ? 1 : 0;
    h->flags = DWGKIT_FROM_LWPOLYLINE;
    // Handles of the made records run on from t->base: with base 80, sub 3 gets 82. Records past
    // the first t->handled ones report 0.
    h->handle = sub - 1 < t->handled ? t->base + (sub - 1) : 0;
    h->layer = handle_of(LAYER_TAG, e.layer);
    h->linetype = handle_of(LTYPE_TAG, vertex ? e.ltype : d.bylayer);
    h->extrusion[2] = 1;
    h->list = handle_of(BLOCK_TAG, e.list);
    copy_name(h->name, sizeof h->name, d.names[vertex ? d.vertex_name : d.seqend_name]);
    size_t rs = record_size(h->type), full = record_full_size(h->type);
    if (vertex) {
        // The vertices lie as plain doubles directly behind the LwTail, and the layout bits decide
        // how many doubles each one takes.
        const double *v = (const double *)(const void *)(t + 1) + (size_t)(sub - 1) * lw_stride(t->layout);
        DWGKIT_VERTEX_DATA V;
        std::memset(&V, 0, sizeof V);
        V.point[0] = v[0];
        V.point[1] = v[1];
        V.point[2] = t->elevation;
        bool widths = (t->layout & LW_WIDTHS) != 0;
        // A vertex is x, y, then two widths if the layout has them, then the bulge, which is
        // therefore at index 4 with widths and at 2 without.
        if (t->layout & LW_BULGES) V.bulge = v[widths ? 4 : 2];
        double sw = widths ? v[2] : 0, ew = widths ? v[3] : 0;
        // A vertex width of 0 counts as not given and yields to the polyline's constant width,
        // separately for start and end.
        V.start_width = sw != 0 ? sw : t->width;
        V.end_width = ew != 0 ? ew : t->width;
        std::memcpy(data->raw, &V, rs);
    }
    if (full > rs) std::memset(data->raw + rs, 0, full - rs);
}

// i must be a valid index into d.layers; the callers check it. The handle is made from the same
// index, so dwgkit_layer_at finds this record again.
void fill_layer(const Drawing &d, uint32_t i, DWGKIT_LAYER *out)
{
    const Layer &l = d.layers[i];
    std::memset(out, 0, sizeof *out);
    out->colour = l.colour;
    out->flags = l.flags;
    out->synthetic = l.synthetic ? 1 : 0;
    out->handle = handle_of(LAYER_TAG, i);
    out->linetype = handle_of(LTYPE_TAG, l.ltype);
    copy_name(out->name, sizeof out->name, l.name);
}

void fill_ltype(const Drawing &d, uint32_t i, DWGKIT_LINETYPE *out)
{
    const Ltype &l = d.ltypes[i];
    std::memset(out, 0, sizeof *out);
    out->handle = handle_of(LTYPE_TAG, i);
    out->flags = l.flags;
    out->synthetic = l.synthetic ? 1 : 0;
    copy_name(out->name, sizeof out->name, l.name);
    copy_name(out->description, sizeof out->description, l.description);
}

// Fills what any entity list has. It clears the whole record first, so fields of a real block can
// be set only after this call. The two layout lists are reported with not_symbol set.
void fill_block_list(const Drawing &d, uint32_t list, const char *name, DWGKIT_BLOCK_RECORD *out)
{
    std::memset(out, 0, sizeof *out);
    copy_name(out->name, sizeof out->name, name);
    out->not_symbol = 1;
    out->handle = handle_of(BLOCK_TAG, list);
    out->entity_count = d.main_counts.empty() ? 0 : d.main_counts[list];
}

void fill_block(const Drawing &d, const Block &b, DWGKIT_BLOCK_RECORD *out)
{
    // Comes first because it zeroes the record; the empty name and the not_symbol it leaves are
    // replaced just below.
    fill_block_list(d, b.list, "", out);
    copy_name(out->name, sizeof out->name, b.name);
    out->not_symbol = b.not_symbol ? 1 : 0;
    std::memcpy(out->base, b.base, sizeof out->base);
    out->layer = handle_of(LAYER_TAG, b.layer);
    out->flags = b.flags;
}

/* Index into d.blocks of the n-th defined block, walking from *from. */
bool next_defined(const Drawing &d, uint32_t *from, uint32_t *index)
{
    // Entries without a list are stepped over. *from is left one past the block found, so a walk
    // can keep it between calls; *index stays unset when nothing is left.
    while (*from < d.blocks.size()) {
        uint32_t i = (*from)++;
        if (d.blocks[i].list != NO_LIST) { *index = i; return true; }
    }
    return false;
}

/* The bytes of a DWG file or of a caller's memory, whole: a DWG is read by
 * random access to its objects, so the reader needs all of it (DWG files
 * are compact for their content, a fraction of their DXF's size).  Mapped
 * on POSIX, read into a buffer on Windows; released as soon as the reader
 * is done with them. */
struct Image {
    const unsigned char *bytes = nullptr;
    size_t size = 0;
    unsigned char *buffer = nullptr;  /* owned copy, or null */
    void *mapped = nullptr;           /* owned mapping, or null */
    // Can be called repeatedly, since the owned pointers are nulled. size must still be the mapped
    // length here, because munmap needs it. Memory that belongs to a caller is in neither pointer
    // and is left alone, while bytes keeps its old value and must not be read any more.
    void release()
    {
        delete[] buffer;
        buffer = nullptr;
#if !defined(_WIN32)
        if (mapped) munmap(mapped, size);
#endif
        mapped = nullptr;
    }
};

/* Loads a drawing from img (a DWG or a DXF held whole) or, with feed set,
 * from a DXF read in pieces; img is released on every path, before the
 * drawing is finished, so that the file's bytes and the whole drawing are
 * never held at once. */
short load_drawing(Image &img, bool dwg, Feed *feed)
{
    if (!g.ready) { img.release(); return fail(DWGKIT_E_NOT_READY); }
    if (dwg && !g.dwg_reader) { img.release(); return fail(DWGKIT_E_NOT_DXF); }
    if (!dwg && !g.dxf_reader) { img.release(); return fail(DWGKIT_E_NOT_READY); }
    short slot = 0;
    // The lowest free number is taken, so the number of an unloaded drawing is soon given out
    // again. Looking before reading means a full table costs no parsing.
    for (short i = 1; i <= g.max; ++i)
        if (!g.drawings[i]) { slot = i; break; }
    if (!slot) { img.release(); return fail(DWGKIT_E_FULL); }
    // Declared outside the try block so that the failure path can delete a half-built drawing; if
    // the allocation itself throws, it is still null and the delete does nothing.
    Drawing *d = nullptr;
    short err = DWGKIT_E_NONE;
    try {
        /* inside: the drawing's own tables allocate as it is made */
        d = new Drawing;
        /* read_dwg refuses the releases it does not read with DWGKIT_E_DWG. */
        if (dwg) err = read_dwg(img.bytes, img.size, *d);
        else if (feed) err = read_dxf_feed(*feed, *d);
        else err = read_dxf(img.bytes, img.size, *d);
        img.release();
        // Runs for DWG as well as DXF, and only on a drawing that was read without error.
        if (err == DWGKIT_E_NONE) finish_dxf(*d);
    } catch (...) {
        // The exception may come from the reader, before the release above, or from finish_dxf,
        // after it; a second release does no harm. Whatever was thrown is reported as lack of
        // memory.
        img.release();
        err = DWGKIT_E_MEMORY;
    }
    if (err != DWGKIT_E_NONE) {
        delete d;
        return fail(err);
    }
    // The number is taken only now, so a failed load leaves both the drawing array and the public
    // table unchanged.
    g.drawings[slot] = d;
    DWGKIT_DRAWING &t = g.table[slot];
    t.loaded = 1;
    t.binary = d->binary ? 1 : 0;
    t.model_space = handle_of(BLOCK_TAG, MODEL_LIST);
    t.paper_space = handle_of(BLOCK_TAG, PAPER_LIST);
    g.last_error = DWGKIT_E_NONE;
    return slot;
}

// Gives empty input a non-null address to go with its size of 0.
const unsigned char NO_BYTES = 0;

#if !defined(_WIN32)
/* A DXF file read on from its start, a window at a time. */
class FdFeed : public Feed {
public:
    // Borrows the descriptor; load_path closes it after the load.
    explicit FdFeed(int fd) : fd_(fd) {}
    bool read(unsigned char *dst, size_t cap, size_t *got) override
    {
        for (;;) {
            // A read interrupted by a signal is tried again. End of file is success with *got at
            // 0; a failed read returns false, also with 0 bytes. A piece may be shorter than cap
            // before the end is reached.
            ssize_t r = ::read(fd_, dst, cap);
            if (r < 0 && errno == EINTR) continue;
            *got = r > 0 ? (size_t)r : 0;
            return r >= 0;
        }
    }
private:
    int fd_;
};

short load_path(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) return fail(DWGKIT_E_OPEN);
    struct stat st;
    // Only regular files pass, as the size, the positioned read and the mapping below depend on
    // one. The size limit keeps later size_t arithmetic well away from overflow.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size >= (uint64_t)SIZE_MAX / 2) {
        close(fd);
        return fail(DWGKIT_E_OPEN);
    }
    Image img;
    img.size = (size_t)st.st_size;
    unsigned char magic[6] = {0};
    // pread leaves the file offset at 0, so FdFeed below still starts with the first byte.
    ssize_t got = img.size ? pread(fd, magic, sizeof magic, 0) : 0;
    if (got < 0) { close(fd); return fail(DWGKIT_E_OPEN); }
    if (!is_dwg_magic(magic, (size_t)got)) {
#ifdef POSIX_FADV_SEQUENTIAL
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        FdFeed feed(fd);
        img.bytes = &NO_BYTES;
        img.size = 0;
        short r = load_drawing(img, false, &feed);
        close(fd);
        return r;
    }
    void *m = mmap(nullptr, img.size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping outlives its descriptor, so the file can be closed at once. From here load_drawing
    // unmaps the bytes on each of its paths.
    close(fd);
    if (m == MAP_FAILED) return fail(DWGKIT_E_OPEN);
    img.mapped = m;
    img.bytes = (const unsigned char *)m;
    return load_drawing(img, true, nullptr);
}
#else
/* A DXF file read on from its start, a window at a time. */
class FileFeed : public Feed {
public:
    explicit FileFeed(FILE *f) : f_(f) {}
    // fread returns less than cap both at the end of the file and on an error; ferror separates
    // the two, so a short last piece still counts as success.
    bool read(unsigned char *dst, size_t cap, size_t *got) override
    {
        *got = std::fread(dst, 1, cap, f_);
        return *got == cap || !std::ferror(f_);
    }
private:
    FILE *f_;
};

short load_path(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) return fail(DWGKIT_E_OPEN);
    int64_t size = -1;
    // The 64-bit calls are needed because long has 32 bits on Windows and would limit the file
    // size.
    if (_fseeki64(f, 0, SEEK_END) == 0) size = _ftelli64(f);
    if (size < 0 || _fseeki64(f, 0, SEEK_SET) != 0) { std::fclose(f); return fail(DWGKIT_E_OPEN); }
    unsigned char magic[6] = {0};
    size_t got = std::fread(magic, 1, sizeof magic, f);
    Image img;
    if (!is_dwg_magic(magic, got)) {
        /* a DXF of any size: read through the window, never whole */
        if (_fseeki64(f, 0, SEEK_SET) != 0) { std::fclose(f); return fail(DWGKIT_E_OPEN); }
        FileFeed feed(f);
        img.bytes = &NO_BYTES;
        short r = load_drawing(img, false, &feed);
        std::fclose(f);
        return r;
    }
    // Only a DWG gets this far and is held whole, so the limit does not apply to DXF files.
    if ((uint64_t)size >= (uint64_t)SIZE_MAX / 2) { std::fclose(f); return fail(DWGKIT_E_MEMORY); }
    img.buffer = new (std::nothrow) unsigned char[(size_t)size + 1];
    if (!img.buffer) { std::fclose(f); return fail(DWGKIT_E_MEMORY); }
    // A short read fails the load, for instance when the file shrank after it was measured.
    bool ok = _fseeki64(f, 0, SEEK_SET) == 0 && std::fread(img.buffer, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    if (!ok) { img.release(); return fail(DWGKIT_E_OPEN); }
    img.bytes = img.buffer;
    img.size = (size_t)size;
    return load_drawing(img, true, nullptr);
}
#endif

} // namespace

void kit::fill_record(const Drawing &d, uint32_t list, uint32_t pos, DWGKIT_ENTITY_HEADER *h, DWGKIT_ENTITY_DATA *data)
{
    // A packed polyline is one stored entity behind several list positions. With e.pos 10 and 4
    // vertices, position 10 gives the POLYLINE, 11 to 14 the vertices and 15 the SEQEND. list and
    // pos are not checked here, so callers must pass valid ones.
    const Ent &e = d.ents[d.lists[list][pos]];
    if (pos == e.pos) fill_entity(d, e, h, data);
    else fill_packed(d, e, pos - e.pos, h, data);
}

/* ------------------------------------------------------------ operations */

short dwgkit_init(short max_drawings, int32_t, int32_t, int32_t, int32_t, DWGKIT_DRAWING **table,
                  const char *, short)
{
    if (max_drawings < 1 || max_drawings > MAX_DRAWINGS) return fail(DWGKIT_E_NOT_READY);
    // When the kit is already prepared, the earlier maximum stays in force and the new value is
    // ignored; the caller still gets the table.
    if (!g.ready) {
        std::memset(g.table, 0, sizeof g.table);
        for (auto &p : g.drawings) p = nullptr;
        g.max = max_drawings;
        g.ready = true;
    }
    if (table) *table = g.table;
    g.last_error = DWGKIT_E_NONE;
    return 1;
}

short dwgkit_install_dxf_reader(void)
{
    // Can be set before or after dwgkit_init, which leaves the reader flags alone. dwgkit_close
    // clears them, so the readers must be installed again after it.
    g.dxf_reader = true;
    return 1;
}

short dwgkit_install_dwg_reader(void)
{
    g.dwg_reader = true;
    return 1;
}

short dwgkit_load(const char *path, short)
{
    if (!g.ready) return fail(DWGKIT_E_NOT_READY);
    if (!path) return fail(DWGKIT_E_OPEN);
    return load_path(path);
}

short dwgkit_load_memory(const void *bytes, size_t size)
{
    // A null pointer is accepted with size 0 and then read as an empty file.
    if (!bytes && size) return fail(DWGKIT_E_OPEN);
    Image img;
    img.bytes = bytes ? (const unsigned char *)bytes : &NO_BYTES;
    img.size = size;
    return load_drawing(img, is_dwg_magic(img.bytes, img.size), nullptr);
}

int32_t dwgkit_audit(short drawing, short, short, DWGKIT_AUDIT_FN fn)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !fn) return -1;
    int32_t n = 0;
    for (const std::string &line : d->audit) {
        ++n;
        // The line on which fn stops is counted: a callback that returns 0 on its third line gives
        // 3.
        if (!fn(line.c_str())) break;
    }
    return n;
}

short dwgkit_read_header(short drawing, DWGKIT_HEADER *header)
{
    if (!header) return 0;
    Drawing *d = drawing_of(drawing);
    if (!d || !d->has_header) {
        std::memset(header, 0, sizeof *header);
        return 0;
    }
    *header = d->header;
    return 1;
}

const char *dwgkit_error_text(short error)
{
    switch (error) {
    case DWGKIT_E_NONE: return "no error";
    case DWGKIT_E_NOT_READY: return "the kit is not ready (not initialised, or no reader for the file)";
    case DWGKIT_E_OPEN: return "the file cannot be opened or read";
    case DWGKIT_E_MEMORY: return "out of memory";
    case DWGKIT_E_DWG: return "a DWG of a release this kit does not read (before R2.0, or an unknown version)";
    case DWGKIT_E_NOT_DXF: return "the file is not a drawing";
    case DWGKIT_E_FULL: return "too many drawings are loaded";
    case DWGKIT_E_DRAWING: return "no drawing of that number";
    case DWGKIT_E_HANDLE: return "no object of that handle";
    default: return "unknown kit error";
    }
}

short dwgkit_last_error(void)
{
    return g.last_error;
}

short dwgkit_entity_list(short drawing, uint64_t block, DWGKIT_CURSOR *cursor)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !cursor) return 0;
    uint32_t l = list_of(*d, block);
    if (l == NO_LIST) return fail(DWGKIT_E_HANDLE);
    std::memset(cursor, 0, sizeof *cursor);
    cursor->drawing = drawing;
    cursor->list = l;
    cursor->position = 0;
    return 1;
}

short dwgkit_rewind(DWGKIT_CURSOR *cursor)
{
    if (!cursor || !drawing_of(cursor->drawing)) return 0;
    cursor->position = 0;
    return 1;
}

short dwgkit_next_entity(DWGKIT_CURSOR *cursor, DWGKIT_ENTITY_HEADER *header, DWGKIT_ENTITY_DATA *data)
{
    if (!cursor || !header || !data) return 0;
    Drawing *d = drawing_of(cursor->drawing);
    // The cursor is the caller's memory and its drawing number may have been reloaded since, so
    // the list index is checked again on each call.
    if (!d || cursor->list >= d->lists.size()) return 0;
    const std::vector<uint32_t> &L = d->lists[cursor->list];
    if (cursor->position >= L.size()) return 0;
    fill_record(*d, cursor->list, cursor->position, header, data);
    ++cursor->position;
    return 1;
}

short dwgkit_entity_at(short drawing, DWGKIT_CURSOR *cursor, uint64_t handle, DWGKIT_ENTITY_HEADER *header,
                       DWGKIT_ENTITY_DATA *data)
{
    if (!cursor || !header || !data) return 0;
    Drawing *d = drawing_of(drawing);
    if (!d || cursor->drawing != drawing) return 0;
    uint32_t sub = 0;
    // For a vertex or SEQEND made from a packed polyline, i is the polyline's entity and sub the
    // record behind it.
    uint32_t i = find_handle(*d, handle, &sub);
    if (i == NO_LIST) return fail(DWGKIT_E_HANDLE);
    const Ent &e = d->ents[i];
    if (e.list != cursor->list) return fail(DWGKIT_E_HANDLE);
    fill_record(*d, e.list, e.pos + sub, header, data);
    // With e.pos 10 and sub 2 the record read is at position 12 and the cursor moves to 13, so
    // dwgkit_next_entity goes on from there.
    cursor->position = e.pos + sub + 1;
    return 1;
}

int32_t dwgkit_entity_count(short drawing, uint64_t block)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return -1;
    uint32_t l = list_of(*d, block);
    if (l == NO_LIST) { g.last_error = DWGKIT_E_HANDLE; return -1; }
    return d->main_counts[l];
}

short dwgkit_open_long_data(short drawing, uint64_t long_data, DWGKIT_STREAM *stream)
{
    if (!stream) return 0;
    Drawing *d = drawing_of(drawing);
    if (!d) return 0;
    const std::vector<Drawing::LongData> &ld = d->long_data;
    // The binary search relies on long_data being sorted by key.
    auto it = std::lower_bound(ld.begin(), ld.end(), long_data,
                               [](const Drawing::LongData &a, uint64_t k) { return a.key < k; });
    if (it == ld.end() || it->key != long_data) return fail(DWGKIT_E_HANDLE);
    const Ent &e = d->ents[it->ent];
    if (e.type != DWGKIT_SPLINE) return fail(DWGKIT_E_HANDLE);
    DWGKIT_SPLINE_DATA s;
    // The same optional extrusion and thickness that fill_entity steps over.
    size_t lead = ((e.flags & EF_EXTRUSION) ? 24 : 0) + ((e.flags & EF_THICKNESS) ? 8 : 0);
    std::memcpy(&s, e.data + lead, sizeof s);
    bool rational = (s.flags & DWGKIT_SPLINE_RATIONAL) != 0;
    // Number of doubles. A cubic with 4 control points and 8 knots has 8 + 4 * 3 = 20, or 24 when
    // each point carries a weight. Without control points only the fit points are counted, three
    // doubles each.
    size_t count = s.control_count ? (size_t)s.knot_count + (size_t)s.control_count * (rational ? 4 : 3)
                                   : (size_t)s.fit_count * 3;
    // The doubles start at the next multiple of 8 behind the record: a lead of 32 and a size of 80
    // put them at byte 112.
    size_t body = (lead + e.size + 7) & ~(size_t)7;
    // Points into the drawing's own storage without a copy, so unloading the drawing invalidates
    // the stream.
    stream->values = (const double *)(const void *)(e.data + body);
    stream->count = (uint32_t)count;
    stream->position = 0;
    return 1;
}

short dwgkit_read_point(DWGKIT_STREAM *stream, double point[3])
{
    // The subtraction is unsigned and wraps when position is past count, which would pass the
    // first test; the second comparison catches that. With fewer than three doubles left nothing
    // is consumed.
    if (!stream || !point || !stream->values || stream->count - stream->position < 3 ||
        stream->position > stream->count)
        return 0;
    point[0] = stream->values[stream->position];
    point[1] = stream->values[stream->position + 1];
    point[2] = stream->values[stream->position + 2];
    stream->position += 3;
    return 1;
}

short dwgkit_read_double(DWGKIT_STREAM *stream, double *value)
{
    if (!stream || !value || !stream->values || stream->position >= stream->count) return 0;
    *value = stream->values[stream->position++];
    return 1;
}

short dwgkit_close_long_data(DWGKIT_STREAM *stream)
{
    if (!stream) return 0;
    stream->values = nullptr;
    stream->count = stream->position = 0;
    return 1;
}

short dwgkit_rewind_layers(short drawing)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return 0;
    // The walk position is kept in the drawing, so two walks over the layers of one drawing would
    // disturb each other. dwgkit_layer_at does not move it.
    d->layer_walk = 0;
    return 1;
}

int32_t dwgkit_layer_count(short drawing)
{
    Drawing *d = drawing_of(drawing);
    return d ? (int32_t)d->layers.size() : -1;
}

short dwgkit_next_layer(short drawing, DWGKIT_LAYER *layer)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !layer || d->layer_walk >= d->layers.size()) return 0;
    fill_layer(*d, d->layer_walk++, layer);
    return 1;
}

short dwgkit_layer_at(short drawing, uint64_t handle, DWGKIT_LAYER *layer)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !layer) return 0;
    uint32_t i = index_of(handle, LAYER_TAG, d->layers.size());
    if (i == NO_LIST) return fail(DWGKIT_E_HANDLE);
    fill_layer(*d, i, layer);
    return 1;
}

short dwgkit_linetype_at(short drawing, uint64_t handle, DWGKIT_LINETYPE *linetype)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !linetype) return 0;
    uint32_t i = index_of(handle, LTYPE_TAG, d->ltypes.size());
    if (i == NO_LIST) return fail(DWGKIT_E_HANDLE);
    fill_ltype(*d, i, linetype);
    return 1;
}

short dwgkit_block_at(short drawing, uint64_t handle, DWGKIT_BLOCK_RECORD *block)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !block) return 0;
    uint32_t l = list_of(*d, handle);
    if (l == NO_LIST) return fail(DWGKIT_E_HANDLE);
    if (l == MODEL_LIST) { fill_block_list(*d, l, "*Model_Space", block); return 1; }
    if (l == PAPER_LIST) { fill_block_list(*d, l, "*Paper_Space", block); return 1; }
    // Maps a list to its block definition; a list without one is reported as an unknown handle.
    uint32_t b = l < d->list_block.size() ? d->list_block[l] : NO_LIST;
    if (b == NO_LIST) return fail(DWGKIT_E_HANDLE);
    fill_block(*d, d->blocks[b], block);
    return 1;
}

short dwgkit_rewind_blocks(short drawing)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return 0;
    d->block_walk = 0;
    return 1;
}

int32_t dwgkit_block_count(short drawing)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return -1;
    int32_t n = 0;
    // Counts by the same test as next_defined, so the result equals the number of blocks a full
    // walk delivers.
    for (const Block &b : d->blocks)
        if (b.list != NO_LIST) ++n;
    return n;
}

short dwgkit_next_block(short drawing, DWGKIT_BLOCK_RECORD *block)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !block) return 0;
    uint32_t i;
    if (!next_defined(*d, &d->block_walk, &i)) return 0;
    fill_block(*d, d->blocks[i], block);
    return 1;
}

short dwgkit_rewind_linetypes(short drawing)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return 0;
    d->ltype_walk = 0;
    return 1;
}

int32_t dwgkit_linetype_count(short drawing)
{
    Drawing *d = drawing_of(drawing);
    return d ? (int32_t)d->ltypes.size() : -1;
}

short dwgkit_next_linetype(short drawing, DWGKIT_LINETYPE *linetype)
{
    Drawing *d = drawing_of(drawing);
    if (!d || !linetype || d->ltype_walk >= d->ltypes.size()) return 0;
    fill_ltype(*d, d->ltype_walk++, linetype);
    return 1;
}

short dwgkit_julian_to_date(double julian, short date[6])
{
    if (!date) return 0;
    static const short epoch[6] = {1, 1, 1990, 0, 0, 0};
    // Written before any check, so every later failure leaves this date in place.
    std::memcpy(date, epoch, sizeof epoch);
    if (julian == 0) return 1;
    /* 1721425.5 is 1 January of year 1, 5373484.5 the day after 31 December 9999. */
    if (!std::isfinite(julian) || julian < 1721425.5 || julian >= 5373484.5) return 0;
    // Julian days begin at noon; adding a half makes the whole part change at midnight. 2451545.0
    // becomes 2451545.5, which is day 2451545 and 43200 seconds, or 12:00:00.
    double shifted = julian + 0.5;
    int64_t z = (int64_t)std::floor(shifted);
    int64_t secs = (int64_t)std::llround((shifted - (double)z) * 86400.0);
    // Rounding to whole seconds can reach a full day: 23:59:59.7 becomes 00:00:00 of the next day.
    if (secs >= 86400) { ++z; secs -= 86400; }
    int64_t a = z;
    if (z >= 2299161) { /* Gregorian from 15 October 1582, Julian calendar before */
        int64_t alpha = (int64_t)std::floor(((double)z - 1867216.25) / 36524.25);
        // Makes up for the century leap days that the Gregorian calendar drops, so that one
        // Julian-style calculation serves both. For day 2451545 alpha is 15, and a is 2451545 + 1
        // + 15 - 3 = 2451558.
        a = z + 1 + alpha - alpha / 4;
    }
    int64_t b = a + 1524;
    int64_t c = (int64_t)std::floor(((double)b - 122.1) / 365.25);
    int64_t dd = (int64_t)std::floor(365.25 * (double)c);
    int64_t e = (int64_t)std::floor((double)(b - dd) / 30.6001);
    int64_t day = b - dd - (int64_t)std::floor(30.6001 * (double)e);
    // Months are counted from March as 4, with January and February as 14 and 15 of the preceding
    // count year. For day 2451545, c is 6715 and e is 14, which gives month 1, year 2000 and day
    // 1.
    int64_t month = e < 14 ? e - 1 : e - 13;
    int64_t year = month > 2 ? c - 4716 : c - 4715;
    // The last half second of 9999 passes the range check above but rounds into year 10000, and is
    // refused here.
    if (year < 1 || year > 9999) return 0;
    date[0] = (short)day;
    date[1] = (short)month;
    date[2] = (short)year;
    date[3] = (short)(secs / 3600);
    date[4] = (short)(secs / 60 % 60);
    date[5] = (short)(secs % 60);
    return 1;
}

short dwgkit_unload(short drawing)
{
    Drawing *d = drawing_of(drawing);
    if (!d) return 0;
    delete d;
    g.drawings[drawing] = nullptr;
    // Clears loaded and the two list handles in the table the caller sees; the number is then free
    // for the next load.
    std::memset(&g.table[drawing], 0, sizeof g.table[drawing]);
    return 1;
}

short dwgkit_close(void)
{
    if (!g.ready) return 1;
    for (short i = 1; i <= g.max; ++i) {
        delete g.drawings[i];
        g.drawings[i] = nullptr;
    }
    // The table is static storage, so a pointer from dwgkit_init still points at it and now shows
    // no drawing as loaded.
    std::memset(g.table, 0, sizeof g.table);
    g.ready = false;
    g.dxf_reader = g.dwg_reader = false;
    g.last_error = DWGKIT_E_NONE;
    return 1;
}
