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
 * part-way is removed. */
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

bool exists(const char *path)
{
    FILE *f = kplat_fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

void header_init(SYM_HEADER *h, int32_t count)
{
    std::memset(h, 0, sizeof *h);
    std::snprintf(h->version, sizeof h->version, "%s", SYM_VERSION);
    h->element_count = count < 0 ? 0 : count;
}

/* Writes one element with the next id.  1 written or nothing to write, 0
 * failed. */
short write_symbol_element(const K_ELEMENT *e, const K_ELEMENT_ATTRIB *attr, int32_t *id, SYM_FILE *s)
{
    SYM_ELEMENT se;
    SYM_ATTRIB sa;
    if (!dxf_element_to_symbol(e, attr, &se, &sa)) return 1;
    short r = sym_write_element(++*id, &se, &sa, s);
    return r == SYM_OK ? 1 : 0;
}

/* Every record of a replay file into the symbol file; the file is given back. */
short replay_into(FILE *file, int32_t *id, SYM_FILE *s)
{
    if (file == nullptr) return 1;
    std::rewind(file);
    short ok = 1;
    K_ELEMENT *e = new (std::nothrow) K_ELEMENT();
    if (e == nullptr) ok = 0;
    K_ELEMENT_ATTRIB attr;
    while (ok && dxf_replay_read(file, e, &attr)) ok = write_symbol_element(e, &attr, id, s);
    delete e;
    dxf_temp_done(file);
    return ok;
}

/* The entities of one block into the open symbol file. */
short write_block_symbol(const DWGKIT_BLOCK_RECORD &rec, SYM_FILE *s)
{
    if (!dwgkit_entity_list(dxf.drawing, rec.handle, &dxf.cursor)) return 1;
    double base[3] = {rec.base[0], rec.base[1], rec.base[2]};
    if (dwgkit_next_entity(&dxf.cursor, dxf.head, dxf.data) && dxf.head->type == DWGKIT_BLOCK)
        std::memcpy(base, dxf.data->block.base, sizeof base);
    else
        dwgkit_rewind(&dxf.cursor);
    mat_identity(&dxf.composite);
    K_POINT b{-dxf_scale_value(base[0]), -dxf_scale_value(base[1]), -dxf_scale_value(base[2])};
    if ((b.x != 0 || b.y != 0 || b.z != 0) && std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z))
        mat_translate(&dxf.composite, &b);
    dxf_block_attributes(rec.layer);

    short ok = 1;
    int32_t id = 0;
    K_ELEMENT *e = new (std::nothrow) K_ELEMENT();
    if (e == nullptr) return 0;
    while (ok && dwgkit_next_entity(&dxf.cursor, dxf.head, dxf.data)) {
        short type = dxf.head->type;
        if (type == DWGKIT_ENDBLK) break;
        K_ELEMENT_ATTRIB attr;
        std::memset(&attr, 0, sizeof attr);
        if (type == DWGKIT_INSERT || type == DWGKIT_DIMENSION) {
            ++id;
            dxf_set_attributes(&attr, type == DWGKIT_INSERT ? KATTR_GROUP : KATTR_DIMENSION);
            FILE *file = dxf_temp_file();
            if (file == nullptr) {
                ok = 0;
                break;
            }
            if (type == DWGKIT_INSERT) {
                int16_t colour = dxf.block_colour, style = dxf.block_line_style;
                ok = dxf_explode_insert(file) && dxf_temp_seal(file);
                dxf.block_colour = colour;
                dxf.block_line_style = style;
            } else {
                FILE *kept = dxf.dim_file;
                int16_t mark = dxf.loose_dimension;
                K_DIM_HEADER header = dxf.dim_header;
                dxf.dim_file = file;
                dxf_convert_dimension();
                dxf.dim_file = kept;
                dxf.loose_dimension = mark;
                dxf.dim_header = header;
            }
            if (ok) ok = replay_into(file, &id, s);
            else dxf_temp_done(file);
            continue;
        }
        if (type == DWGKIT_SPLINE) {
            ++id;
            continue;
        }
        int counter = -1;
        short r = dxf_convert_entity(type, &attr, e, 0, &counter);
        if (type != DWGKIT_VERTEX && type != DWGKIT_SEQEND && type != DWGKIT_ATTDEF) ++id;
        if (r != DXF_CONVERTED && r != DXF_BECAME_ARC && r != DXF_BECAME_CIRCLE) continue;
        if (type == DWGKIT_LINE || type == DWGKIT_LINE3D) {
            K_VECTOR d;
            vector_PP(&e->segm.start, &e->segm.end, &d);
            if (real_modulus(&d) < kelmtoll.linear) {
                K_POINT p = e->segm.start;
                e->type = 1;
                e->point = p;
                attr.kind = KATTR_POINT;
            }
        }
        SYM_ELEMENT se;
        SYM_ATTRIB sa;
        if (!dxf_element_to_symbol(e, &attr, &se, &sa)) continue;
        ok = sym_write_element(id, &se, &sa, s) == SYM_OK;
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
    case 1: sym_element_set_point(out, &e->point); return 1;
    case 2: sym_element_set_segment(out, &e->segm); return 1;
    case 4: sym_element_set_circle(out, &e->circle); return 1;
    case 5: sym_element_set_arc(out, &e->arc); return 1;
    case 14: return sym_element_set_text(out, &e->text);
    case 20: {
        const List<K_POINT> *pts = e->polyline.points;
        unsigned long n = pts ? pts->next_free() - 1 : 0;
        if (n < 2) {
            out->clear();
            out->type = 20;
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

short dxf_create_symbols(void)
{
    mat_identity(&dxf.composite);
    DWGKIT_CURSOR saved = dxf.cursor;
    dwgkit_rewind_blocks(dxf.drawing);
    int32_t count = dwgkit_block_count(dxf.drawing);
    short result = 1;
    for (int32_t i = 0; i < count && result; i++) {
        DWGKIT_BLOCK_RECORD rec;
        if (!dwgkit_next_block(dxf.drawing, &rec)) break;
        char path[DXF_PATH_MAX];
        if (dxf_symbol_path(&rec, path) != 0) continue;
        char dir[DXF_PATH_MAX];
        if (unicode_to_ascii(dir, dxf.symbol_dir, DXF_PATH_MAX) == 0) dir[0] = 0;
        int length = std::snprintf(path, sizeof path, "%s\\%s.SYM", dir, rec.name);
        if (length < 0 || length >= (int)sizeof path) continue;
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
                char record[510];
                std::memset(record, 0, sizeof record);
                std::snprintf(record, 255, "%.254s", path);
                std::snprintf(record + 255, 255, "%.254s", tried);
                if (!KLST_put(&dxf.renames, dxf.renames.next, record)) {
                    result = 0;
                    break;
                }
                std::snprintf(path, sizeof path, "%s", tried);
            }
        }
        SYM_HEADER header;
        header_init(&header, rec.entity_count);
        SYM_FILE s = {};
        if (!sym_create(&header, path, nullptr, &s)) {
            result = 0;
            break;
        }
        short ok = write_block_symbol(rec, &s);
        if (!sym_close(&s)) ok = 0;
        if (!ok) {
            kplat_remove(path);
            result = 0;
        }
    }
    mat_identity(&dxf.composite);
    dxf.cursor = saved;
    return result;
}
