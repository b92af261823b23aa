/* dxf_symbol.cpp: symbol files of the DXF/DWG import plug-in
 * (dxf_create_symbols, dxf_element_to_symbol; import/dxf/dxf_import.h).
 *
 * With symbols on, the start writes every named block of the drawing into
 * a symbol file of its own, symbol_dir + "\" + name + ".SYM", before any
 * element is delivered; insertions of those blocks then become symbol
 * references.  A block is not written when it is anonymous, external or
 * dependent (the kit's mark), when its name holds "*", or when its name
 * cannot be a file name of the symbol directory (separators, "..", device
 * characters, over-long): insertions of such blocks are exploded instead.
 *
 * OVERWRITE_SYMBOL says what happens to a file that exists: 0 keep it
 * (the block is not written, its insertions refer to the file), 2 write
 * name_1.SYM, name_2.SYM, ... whichever is free first and remember the
 * rename for the references, any other value write over it.
 *
 * Geometry is relative to the block's base point.  Nested insertions and
 * dimensions are flattened into the same file through a private replay
 * file each, so every element id of one file rises.  A file that fails
 * part-way is removed.  A block whose content passes the largest element
 * id of a symbol file is not written either: the report names it and its
 * insertions are exploded.
 *
 * The renames (and the blocks left to explosion, recorded as a rename to
 * no path) are found through a hash index over the rename list, so that
 * drawings of many thousands of blocks take time in proportion to them. */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "dxf_import.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "matrix.h"
#include "symfile.h"
#include "vectors.h"

namespace {

/* Renamed copies tried at most before the block is given up. */
const int max_renames = 9999;
/* The largest element id a symbol file holds. */
const int32_t max_symbol_id = 65535;

/* What writing a block gave. */
enum { BLOCK_FAILED = 0, BLOCK_WRITTEN = 1, BLOCK_TOO_LARGE = 2 };


uint32_t path_hash(const char *path)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < DXF_PATH_MAX && path[i] != 0; i++) h = (h ^ (unsigned char)path[i]) * 16777619u;
    return h;
}

const char *rename_record(uint32_t position)
{
    char *rec = nullptr;
    return KLST_getptr(&dxf.tables.renames, position, &rec) ? rec : nullptr;
}

/* Enters the record at position into the index; false when the table
 * cannot grow (lookups then walk the list). */
bool rename_index(uint32_t position)
{
    if (2 * (dxf.tables.rename_used + 1) > dxf.tables.rename_size) {
        uint32_t size = dxf.tables.rename_size ? 2 * dxf.tables.rename_size : 1024;
        uint32_t *slots = new (std::nothrow) uint32_t[size]();
        if (slots == nullptr) return false;
        for (uint32_t i = 0; i < dxf.tables.rename_size; i++) {
            const char *rec = dxf.tables.rename_slots[i] ? rename_record(dxf.tables.rename_slots[i]) : nullptr;
            if (rec == nullptr) continue;
            uint32_t k = path_hash(rec) & (size - 1);
            while (slots[k]) k = (k + 1) & (size - 1);
            slots[k] = dxf.tables.rename_slots[i];
        }
        delete[] dxf.tables.rename_slots;
        dxf.tables.rename_slots = slots;
        dxf.tables.rename_size = size;
    }
    const char *rec = rename_record(position);
    if (rec == nullptr) return false;
    uint32_t k = path_hash(rec) & (dxf.tables.rename_size - 1);
    while (dxf.tables.rename_slots[k]) k = (k + 1) & (dxf.tables.rename_size - 1);
    dxf.tables.rename_slots[k] = position;
    dxf.tables.rename_used++;
    return true;
}

/* The position of the rename record of a requested path, 0 none. */
uint32_t rename_position(const char *path)
{
    if (dxf.tables.renames.next == 0) return 0;
    if (dxf.tables.rename_slots != nullptr && dxf.tables.rename_used + 1 == dxf.tables.renames.next) {
        for (uint32_t k = path_hash(path) & (dxf.tables.rename_size - 1); dxf.tables.rename_slots[k];
             k = (k + 1) & (dxf.tables.rename_size - 1)) {
            const char *rec = rename_record(dxf.tables.rename_slots[k]);
            if (rec && std::strncmp(rec, path, DXF_PATH_MAX) == 0) return dxf.tables.rename_slots[k];
        }
        return 0;
    }
    for (uint32_t i = 1; i < dxf.tables.renames.next; i++) {
        const char *rec = rename_record(i);
        if (rec && std::strncmp(rec, path, DXF_PATH_MAX) == 0) return i;
    }
    return 0;
}

/* Records that the block of the requested path is written under used
 * ("" for no file: its insertions are exploded). */
bool rename_set(const char *requested, const char *used)
{
    uint32_t at = rename_position(requested);
    char record[DXF_RENAME_RECORD];
    std::memset(record, 0, sizeof record);
    std::snprintf(record, DXF_PATH_MAX, "%.254s", requested);
    std::snprintf(record + DXF_PATH_MAX, DXF_PATH_MAX, "%.254s", used);
    if (at != 0) return KLST_put(&dxf.tables.renames, at, record) != 0;
    at = dxf.tables.renames.next;
    if (!KLST_put(&dxf.tables.renames, at, record)) return false;
    /* Without the index every lookup walks the list: slower, not wrong. */
    if (dxf.tables.rename_slots != nullptr || dxf.tables.rename_used == 0) rename_index(at);
    return true;
}

bool exists(const char *path)
{
    FILE *f = kplat_fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

/* The header of a block's symbol file: version, the kit's entity count of
 * the block, everything else empty or 0. */
void dxf_symbol_header_init(SYM_HEADER *h, int32_t count)
{
    std::memset(h, 0, sizeof *h);
    std::snprintf(h->version, sizeof h->version, "%s", SYM_VERSION);
    h->element_count = count < 0 ? 0 : count;
}

/* Writes one element with the given id.  BLOCK_WRITTEN (also when there
 * is nothing to write), BLOCK_TOO_LARGE past the largest id, BLOCK_FAILED. */
short write_symbol_element(const K_ELEMENT *e, const K_ELEMENT_ATTRIB *attr, int32_t id, SYM_FILE *s)
{
    SYM_ELEMENT se;
    SYM_ATTRIB sa;
    if (!dxf_element_to_symbol(e, attr, &se, &sa)) return BLOCK_WRITTEN;
    if (id > max_symbol_id) return BLOCK_TOO_LARGE;
    return sym_write_element(id, &se, &sa, s) == SYM_OK ? BLOCK_WRITTEN : BLOCK_FAILED;
}

/* Every record of a sealed replay into the symbol file, each with the
 * next id; the replay is given back.  A record that cannot be read back
 * stores the replay message. */
short replay_into(DXF_REPLAY *replay, int32_t *id, SYM_FILE *s)
{
    short ok = BLOCK_WRITTEN;
    K_ELEMENT *e = new (std::nothrow) K_ELEMENT();
    if (e == nullptr) ok = BLOCK_FAILED;
    K_ELEMENT_ATTRIB attr;
    short got = 0;
    while (ok == BLOCK_WRITTEN && (got = dxf_replay_read(replay, e, &attr)) > 0)
        ok = write_symbol_element(e, &attr, ++*id, s);
    if (got < 0) {
        dxf_set_error(DXF_MSG_REPLAY);
        ok = BLOCK_FAILED;
    }
    delete e;
    dxf_replay_done(replay);
    return ok;
}

/* The INSERT in the buffers, exploded through a replay of its own, into
 * the symbol file. */
short dxf_replay_insertion(int32_t *id, SYM_FILE *s)
{
    DXF_REPLAY *replay = dxf_replay_open();
    if (replay == nullptr) {
        dxf_set_error(DXF_MSG_REPLAY);
        return BLOCK_FAILED;
    }
    int16_t colour = dxf.place.block_colour, style = dxf.place.block_line_style;
    short ok = dxf_explode_insert(replay);
    dxf.place.block_colour = colour;
    dxf.place.block_line_style = style;
    if (!dxf_replay_seal(replay) || !ok) {
        dxf_replay_done(replay);
        dxf_set_error(DXF_MSG_REPLAY);
        return BLOCK_FAILED;
    }
    return replay_into(replay, id, s);
}

/* The DIMENSION in the buffers, its block through a replay of its own,
 * into the symbol file; the delivery's dimension state is kept. */
short dxf_replay_dimension(int32_t *id, SYM_FILE *s)
{
    DXF_REPLAY *replay = dxf_replay_open();
    if (replay == nullptr) {
        dxf_set_error(DXF_MSG_REPLAY);
        return BLOCK_FAILED;
    }
    DXF_REPLAY *kept = dxf.queue.dim_replay;
    int16_t mark = dxf.queue.loose_dimension;
    K_DIM_HEADER header = dxf.queue.dim_header;
    dxf.queue.dim_replay = replay;
    dxf_convert_dimension(dxf.place);
    /* A dimension that failed gave its replay back and stored the message;
     * one left out wrote nothing into it. */
    bool written = dxf.queue.dim_replay == replay;
    dxf.queue.dim_replay = kept;
    dxf.queue.loose_dimension = mark;
    dxf.queue.dim_header = header;
    if (!written) return dxf.report.error == DXF_MSG_REPLAY ? BLOCK_FAILED : BLOCK_WRITTEN;
    if (!dxf_replay_seal(replay)) {
        dxf_replay_done(replay);
        dxf_set_error(DXF_MSG_REPLAY);
        return BLOCK_FAILED;
    }
    return replay_into(replay, id, s);
}

/* The entities of one block into the open symbol file: BLOCK_WRITTEN,
 * BLOCK_TOO_LARGE or BLOCK_FAILED. */
short write_block_symbol(const DWGKIT_BLOCK_RECORD &rec, SYM_FILE *s)
{
    if (!dwgkit_entity_list(dxf.run.drawing, rec.handle, &dxf.ahead.cursor)) return 1;
    double base[3] = {rec.base[0], rec.base[1], rec.base[2]};
    if (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data) && dxf.ahead.head->type == DWGKIT_BLOCK)
        std::memcpy(base, dxf.ahead.data->block.base, sizeof base);
    else
        dwgkit_rewind(&dxf.ahead.cursor);
    mat_identity(&dxf.place.composite);
    K_POINT b{-dxf_scale_value(base[0]), -dxf_scale_value(base[1]), -dxf_scale_value(base[2])};
    if ((b.x != 0 || b.y != 0 || b.z != 0) && std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z))
        mat_translate(&dxf.place.composite, &b);
    dxf_block_attributes(&dxf.place, rec.layer);

    short ok = BLOCK_WRITTEN;
    int32_t id = 0;
    K_ELEMENT *e = new (std::nothrow) K_ELEMENT();
    if (e == nullptr) return BLOCK_FAILED;
    while (ok == BLOCK_WRITTEN && dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data)) {
        short type = dxf.ahead.head->type;
        if (type == DWGKIT_ENDBLK) break;
        K_ELEMENT_ATTRIB attr;
        std::memset(&attr, 0, sizeof attr);
        if (type == DWGKIT_INSERT || type == DWGKIT_DIMENSION) {
            ++id;
            dxf_set_attributes(dxf.place, &attr, type == DWGKIT_INSERT ? KATTR_GROUP : KATTR_DIMENSION);
            ok = type == DWGKIT_INSERT ? dxf_replay_insertion(&id, s) : dxf_replay_dimension(&id, s);
            continue;
        }
        if (type == DWGKIT_SPLINE) {
            ++id;
            continue;
        }
        int counter = -1;
        short r = dxf_convert_entity(type, &dxf.place, &attr, e, 0, &counter);
        if (type != DWGKIT_VERTEX && type != DWGKIT_SEQEND && type != DWGKIT_ATTDEF) ++id;
        if (r != DXF_CONVERTED && r != DXF_BECAME_ARC && r != DXF_BECAME_CIRCLE) continue;
        if (type == DWGKIT_LINE || type == DWGKIT_LINE3D) dxf_short_segment_to_point(e, &attr);
        ok = write_symbol_element(e, &attr, id, s);
        /* The further parts of a long polyline, each an element of its own. */
        while (ok == BLOCK_WRITTEN && type == DWGKIT_POLYLINE && dxf_polyline_next_part(e))
            ok = write_symbol_element(e, &attr, ++id, s);
        dxf.queue.part_next = 0;
    }
    delete e;
    return ok;
}

} // namespace

short dxf_element_to_symbol(const K_ELEMENT *e, const K_ELEMENT_ATTRIB *attr, SYM_ELEMENT *out, SYM_ATTRIB *a)
{
    std::memset(a, 0, sizeof *a);
    a->id = 0;
    a->kind = attr->kind;
    a->line_style = attr->line_style;
    a->marks_low = (unsigned char)(attr->marks & 0x0F);
    a->marks_high = (unsigned char)(attr->marks >> 4);
    a->colour = attr->colour;
    std::memcpy(a->layers, attr->layers, sizeof a->layers);
    switch (e->type) {
    case KELEM_POINT: sym_element_set_point(out, &e->point); return 1;
    case KELEM_SEGMENT: sym_element_set_segment(out, &e->segm); return 1;
    case KELEM_CIRCLE: sym_element_set_circle(out, &e->circle); return 1;
    case KELEM_ARC: sym_element_set_arc(out, &e->arc); return 1;
    case KELEM_TEXT: return sym_element_set_text(out, &e->text);
    case KELEM_POLYLINE: {
        const List<K_POINT> *pts = e->polyline.points;
        unsigned long n = pts ? pts->next_free() - 1 : 0;
        if (n < 2) {
            out->clear();
            out->type = KELEM_POLYLINE;
            out->closed = e->polyline.closed;
            return 1;
        }
        K_POINT *arr = new (std::nothrow) K_POINT[n];
        if (arr == nullptr) return 0;
        for (unsigned long i = 0; i < n; i++) pts->get(i + 1, &arr[i]);
        short r = sym_element_set_polyline(out, arr, n, e->polyline.closed);
        delete[] arr;
        return r;
    }
    default: return 0;
    }
}

const char *dxf_symbol_renamed(const char *path8)
{
    uint32_t at = rename_position(path8);
    const char *rec = at ? rename_record(at) : nullptr;
    return rec ? rec + DXF_PATH_MAX : nullptr;
}

void dxf_symbol_renames_clear(void)
{
    delete[] dxf.tables.rename_slots;
    dxf.tables.rename_slots = nullptr;
    dxf.tables.rename_size = dxf.tables.rename_used = 0;
}

short dxf_create_symbols(void)
{
    dxf_symbol_renames_clear();
    mat_identity(&dxf.place.composite);
    DWGKIT_CURSOR saved = dxf.ahead.cursor;
    dwgkit_rewind_blocks(dxf.run.drawing);
    int32_t count = dwgkit_block_count(dxf.run.drawing);
    short result = 1;
    for (int32_t i = 0; i < count && result; i++) {
        DWGKIT_BLOCK_RECORD rec;
        if (!dwgkit_next_block(dxf.run.drawing, &rec)) break;
        char path[DXF_PATH_MAX];
        if (!dxf_symbol_path(&rec, path)) continue;
        char dir[DXF_PATH_MAX];
        if (unicode_to_ascii(dir, dxf.run.symbol_dir, DXF_PATH_MAX) == 0) dir[0] = 0;
        int length = std::snprintf(path, sizeof path, "%s\\%s.SYM", dir, rec.name);
        if (length < 0 || length >= (int)sizeof path) continue;
        char requested[DXF_PATH_MAX];
        std::memcpy(requested, path, sizeof requested);
        if (exists(path)) {
            short policy = dxf.config.overwrite_symbol;
            if (policy == 0) continue;
            if (policy == 2) {
                char tried[DXF_PATH_MAX];
                bool found = false;
                for (int k = 1; k <= max_renames && !found; k++) {
                    int n = std::snprintf(tried, sizeof tried, "%s\\%s_%d.SYM", dir, rec.name, k);
                    if (n < 0 || n >= (int)sizeof tried) break;
                    found = !exists(tried);
                }
                if (!found) {
                    result = 0;
                    break;
                }
                if (!rename_set(path, tried)) {
                    result = 0;
                    break;
                }
                std::snprintf(path, sizeof path, "%s", tried);
            }
        }
        SYM_HEADER header;
        dxf_symbol_header_init(&header, rec.entity_count);
        SYM_FILE s = {};
        if (!sym_create(&header, path, nullptr, &s)) {
            result = 0;
            break;
        }
        short ok = write_block_symbol(rec, &s);
        if (!sym_close(&s) && ok == BLOCK_WRITTEN) ok = BLOCK_FAILED;
        if (ok != BLOCK_WRITTEN) kplat_remove(path);
        if (ok == BLOCK_TOO_LARGE) {
            /* No file for this block: its insertions are exploded. */
            if (!rename_set(requested, "")) result = 0;
            dxf_note_block(DXF_MSG_BLOCK_SIZE, rec.name);
        } else if (ok == BLOCK_FAILED) {
            result = 0;
        }
    }
    mat_identity(&dxf.place.composite);
    dxf.ahead.cursor = saved;
    return result;
}
