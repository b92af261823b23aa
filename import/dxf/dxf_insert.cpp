/* dxf_insert.cpp: block insertions, dimensions and symbol references of
 * the DXF/DWG import plug-in (dxf_convert_insert, dxf_convert_dimension,
 * dxf_explode_insert, dxf_symbol_reference, dxf_symbol_path;
 * import/dxf/dxf_import.h).
 *
 * An insertion is exploded by writing the entities of its block,
 * transformed into place, into the insertion replay; the delivery
 * hands them out as the members of a group.  A block point p lands at
 *     composite(p) = previous(OCS(T(R(S(p - base) + g))))
 * with S the scale, R the rotation about Z, T the insertion point, OCS the
 * insertion's own coordinate system and g the offset of an array copy
 * (column i, row j: (i * column spacing, j * row spacing)).  Nested
 * insertions are flattened into the same replay; a block that is already
 * being written (a cycle the kit did not break) or one nested deeper than
 * max_depth is left out.
 *
 * A dimension's block goes into the dimension replay the same way,
 * without its points, placed at the dimension's block insertion point; the
 * composite in force is kept, so a dimension inside a block being written
 * into a symbol file stays relative to that block's base point.
 *
 * The block writer takes lines (a point when shorter than the linear
 * tolerance), circles, arcs, texts, points (not in dimension blocks),
 * solids, traces, 3D faces, and polylines as the polyline (all its parts,
 * when it is longer than one element holds), arc or circle they became.
 * Splines, attributes, dimensions and polyface meshes inside a block have
 * no replay record and are left out.
 *
 * An array insertion writes at most max_copies copies, row by row; the
 * report names one that has more and the copies left out.  A replay
 * that cannot be made or written whole stops the import with the replay
 * message (DXF_MSG_REPLAY): what arrives is then never a part of a block
 * that looks like the whole. */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "dxf_import.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "matrix.h"
#include "vectors.h"

namespace {

const int max_depth = DXF_MAX_DEPTH;
/* Copies of one array insertion at most; the report names an insertion
 * that has more and says how many were left out. */
const long long max_copies = 1000000;


K_POINT scaled(const double v[3])
{
    return K_POINT{dxf_scale_value(v[0]), dxf_scale_value(v[1]), dxf_scale_value(v[2])};
}

bool finite3(const double v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

/* Writes one converted block entity into the replay.  1 written or nothing to
 * write, 0 a write failed. */
short write_entity(DXF_REPLAY *replay, short type, short result, K_ELEMENT *e, K_ELEMENT_ATTRIB *attr, bool points)
{
    if (result != DXF_CONVERTED && result != DXF_BECAME_ARC && result != DXF_BECAME_CIRCLE) return 1;
    switch (type) {
    case DWGKIT_LINE:
    case DWGKIT_LINE3D: dxf_short_segment_to_point(e, attr); break;
    case DWGKIT_POINT:
        if (!points) return 1;
        break;
    case DWGKIT_CIRCLE:
    case DWGKIT_ARC:
    case DWGKIT_TEXT:
    case DWGKIT_TRACE:
    case DWGKIT_SOLID:
    case DWGKIT_3DFACE:
    case DWGKIT_POLYLINE:
        break;
    default:
        return 1;
    }
    short ok = dxf_replay_write(replay, e, attr);
    /* The further parts of a long polyline, in the same aggregate. */
    while (ok && type == DWGKIT_POLYLINE && dxf_polyline_next_part(e)) ok = dxf_replay_write(replay, e, attr);
    dxf.queue.part_next = 0;
    return ok;
}

/* What an INSERT hands its block's BYBLOCK entities. */
struct InsertLook {
    int16_t colour, linetype_kind, linetype_style, outer_colour, outer_style;
    short nested;
};

short dxf_write_block(DXF_REPLAY *replay, uint64_t block, const K_MATRIX *placement, uint64_t layer, bool of_dimension,
                      int depth, const InsertLook *look = nullptr);

/* Names the block of that handle in the report. */
void note_block(short message, uint64_t handle)
{
    DWGKIT_BLOCK_RECORD rec;
    if (dwgkit_block_at(dxf.run.drawing, handle, &rec)) dxf_note_block(message, rec.name);
}

/* An array insertion of block with more copies than written. */
void note_copies(uint64_t handle, long long left_out)
{
    DWGKIT_BLOCK_RECORD rec;
    char what[96];
    const char *name = dwgkit_block_at(dxf.run.drawing, handle, &rec) ? rec.name : "?";
    std::snprintf(what, sizeof what, "%.40s (%lld)", name, left_out);
    dxf_note_block(DXF_MSG_COPIES, what);
}

/* 1 when every point and value of the dimension header is finite. */
bool finite_header(const K_DIM_HEADER &h)
{
    const K_POINT *pts[] = {&h.point_1, &h.point_2, &h.point_4, &h.text_position};
    for (const K_POINT *p : pts)
        if (!finite3(&p->x)) return false;
    if (h.kind != 2 && !finite3(&h.point_3.vector.x)) return false;
    return std::isfinite(h.measured_value);
}

/* The INSERT in the buffers, all its array copies, into the replay. */
short explode(DXF_REPLAY *replay, int depth)
{
    const DWGKIT_INSERT_DATA ins = dxf.ahead.data->insert;
    const uint64_t layer = dxf.ahead.head->layer;
    const double ext[3] = {dxf.ahead.head->extrusion[0], dxf.ahead.head->extrusion[1], dxf.ahead.head->extrusion[2]};
    if (depth >= max_depth) {
        note_block(DXF_MSG_BLOCK_DEPTH, ins.block);
        return 1;
    }
    for (int i = 0; i < dxf.place.writing_depth; i++)
        if (dxf.place.writing[i] == ins.block) {
            note_block(DXF_MSG_BLOCK_CYCLE, ins.block);
            return 1;
        }

    K_MATRIX saved = dxf.place.composite;
    int16_t colour = dxf.place.block_colour, style = dxf.place.block_line_style;
    InsertLook look;
    look.colour = dxf.ahead.head->colour;
    look.linetype_style = 0;
    look.linetype_kind = dxf_linetype_kind(dxf.ahead.head->linetype, &look.linetype_style);
    look.outer_colour = colour;
    look.outer_style = style;
    look.nested = depth > 0;

    K_MATRIX S, R, T, O;
    mat_identity(&S);
    mat_identity(&R);
    mat_identity(&T);
    double sx = std::isfinite(ins.scale[0]) ? ins.scale[0] : 1, sy = std::isfinite(ins.scale[1]) ? ins.scale[1] : 1,
           sz = std::isfinite(ins.scale[2]) ? ins.scale[2] : 1;
    if (sx != 1 || sy != 1 || sz != 1) mat_nuscale(&S, sx, sy, sz);
    if (std::isfinite(ins.rotation) && ins.rotation != 0) mat_rotate(&R, ins.rotation, 'Z');
    if (finite3(ins.insertion)) {
        K_POINT t = scaled(ins.insertion);
        if (t.x != 0 || t.y != 0 || t.z != 0) mat_translate(&T, &t);
    }
    dxf_ocs_matrix(&dxf.place, ext[0], ext[1], ext[2]);
    O = dxf.place.ocs;

    long cols =
        ins.column_count > 1 && ins.column_spacing != 0 && std::isfinite(ins.column_spacing) ? ins.column_count : 1;
    long rows = ins.row_count > 1 && ins.row_spacing != 0 && std::isfinite(ins.row_spacing) ? ins.row_count : 1;
    /* Beyond the bound the first copies, row by row, are written and the
     * report says how many were not. */
    long long copies = 0;
    if ((long long)cols * rows > max_copies) note_copies(ins.block, (long long)cols * rows - max_copies);

    short ok = 1;
    for (long j = 0; j < rows && ok && copies < max_copies; j++) {
        for (long i = 0; i < cols && ok && copies < max_copies; i++, copies++) {
            K_MATRIX G, m1, m2, m3, placement;
            mat_identity(&G);
            K_POINT g{dxf_scale_value(i * ins.column_spacing), dxf_scale_value(j * ins.row_spacing), 0};
            if (g.x != 0 || g.y != 0) mat_translate(&G, &g);
            mat_mul(&S, &G, &m1);
            mat_mul(&m1, &R, &m2);
            mat_mul(&m2, &T, &m3);
            mat_mul(&m3, &O, &placement);
            dxf.place.composite = saved;
            ok = dxf_write_block(replay, ins.block, &placement, layer, false, depth, &look);
        }
    }
    dxf.place.composite = saved;
    /* A nested block hands the outer one back its colour and line style; the
     * outermost insertion's stay for what follows. */
    if (depth > 0) {
        dxf.place.block_colour = colour;
        dxf.place.block_line_style = style;
    }
    return ok;
}

/* Writes the entities of block into the replay: composite = base shift, then
 * placement, then the composite in force.  The cursor in use is restored
 * afterwards, so the caller's list reads on after its entity.  1 written,
 * 0 a write failed or memory ran out. */
short dxf_write_block(DXF_REPLAY *replay, uint64_t block, const K_MATRIX *placement, uint64_t layer, bool of_dimension,
                      int depth, const InsertLook *look)
{
    DWGKIT_BLOCK_RECORD rec;
    if (!dwgkit_block_at(dxf.run.drawing, block, &rec)) return 1;
    DWGKIT_CURSOR saved_cursor = dxf.ahead.cursor;
    if (!dwgkit_entity_list(dxf.run.drawing, rec.handle, &dxf.ahead.cursor)) return 1;
    K_MATRIX previous = dxf.place.composite;
    double base[3] = {rec.base[0], rec.base[1], rec.base[2]};
    if (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data) && dxf.ahead.head->type == DWGKIT_BLOCK)
        std::memcpy(base, dxf.ahead.data->block.base, sizeof base);
    else
        dwgkit_rewind(&dxf.ahead.cursor);
    K_MATRIX B, m1;
    mat_identity(&B);
    if (finite3(base)) {
        K_POINT b = scaled(base);
        b.x = -b.x;
        b.y = -b.y;
        b.z = -b.z;
        if (b.x != 0 || b.y != 0 || b.z != 0) mat_translate(&B, &b);
    }
    mat_mul(&B, placement, &m1);
    mat_mul(&m1, &previous, &dxf.place.composite);
    dxf_block_attributes(&dxf.place, layer);
    if (look)
        dxf_insert_attributes(&dxf.place, look->colour, look->linetype_kind, look->linetype_style,
                              look->outer_colour, look->outer_style, look->nested);

    dxf.place.writing[dxf.place.writing_depth++] = rec.handle;
    short ok = 1;
    K_ELEMENT *e = new (std::nothrow) K_ELEMENT();
    if (e == nullptr) ok = 0;
    while (ok && dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data)) {
        short type = dxf.ahead.head->type;
        if (type == DWGKIT_ENDBLK) break;
        if (type == DWGKIT_INSERT) {
            ok = explode(replay, depth + 1);
            continue;
        }
        /* Entities without a replay record are not converted at all. */
        if (type == DWGKIT_SPLINE || type == DWGKIT_ATTRIB || type == DWGKIT_DIMENSION) continue;
        K_ELEMENT_ATTRIB attr;
        std::memset(&attr, 0, sizeof attr);
        attr.source_number = dxf.report.counters[DXF_N_ENTITIES];
        int counter = -1;
        short r = dxf_convert_entity(type, &dxf.place, &attr, e, 0, &counter);
        ok = write_entity(replay, type, r, e, &attr, !of_dimension);
    }
    delete e;
    dxf.place.writing_depth--;
    dxf.place.composite = previous;
    dxf.ahead.cursor = saved_cursor;
    return ok;
}

/* Characters that no file name of the symbol directory may hold. */
bool bad_name_char(unsigned char c)
{
    return c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
           c == '>' || c == '|';
}

/* True when name, up to its first '.', is one of the device names of
 * Windows (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case): a file
 * of that name, whatever its extension, opens the device and not a file. */
bool device_name(const char *name)
{
    size_t n = 0;
    char base[5];
    while (name[n] != 0 && name[n] != '.' && n < sizeof base) {
        char c = name[n];
        base[n] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
        n++;
    }
    if (name[n] != 0 && name[n] != '.') return false;
    if (n == 3) {
        static const char *const three[] = {"CON", "PRN", "AUX", "NUL"};
        for (const char *d : three)
            if (std::strncmp(base, d, 3) == 0) return true;
        return false;
    }
    return n == 4 && (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

void to_ansi(const kchar *src, char *dst)
{
    if (unicode_to_ascii(dst, src, DXF_PATH_MAX) == 0) dst[0] = 0;
}

} // namespace

short dxf_symbol_name_ok(const char *name)
{
    size_t n = std::strlen(name);
    if (n == 0 || n > 200) return 0;
    if (std::strstr(name, "..") != nullptr || device_name(name)) return 0;
    for (size_t i = 0; i < n; i++)
        if (bad_name_char((unsigned char)name[i])) return 0;
    return name[n - 1] != ' ' && name[n - 1] != '.';
}

short dxf_explode_insert(DXF_REPLAY *replay)
{
    dxf.place.writing_depth = 0;
    return explode(replay, 0);
}

short dxf_symbol_path(const DWGKIT_BLOCK_RECORD *block, char path8[DXF_PATH_MAX])
{
    path8[0] = 0;
    if ((block->flags & 1) || block->not_symbol || std::strchr(block->name, '*')) return 0;
    if (!dxf_symbol_name_ok(block->name)) {
        dxf_note_block(DXF_MSG_BLOCK_NAME, block->name);
        return 0;
    }
    char dir[DXF_PATH_MAX];
    to_ansi(dxf.run.symbol_dir, dir);
    int n = std::snprintf(path8, DXF_PATH_MAX, "%s\\%s.SYM", dir, block->name);
    if (n < 0 || n >= DXF_PATH_MAX) {
        path8[0] = 0;
        dxf_note_block(DXF_MSG_BLOCK_NAME, block->name);
        return 0;
    }
    const char *used = dxf_symbol_renamed(path8);
    if (used != nullptr && used[0] == 0) {
        /* A block written into no file (too large for one). */
        path8[0] = 0;
        return 0;
    }
    if (used != nullptr) std::snprintf(path8, DXF_PATH_MAX, "%.254s", used);
    return 1;
}

short dxf_symbol_reference(DXF_PLACEMENT *place)
{
    const DWGKIT_INSERT_DATA ins = dxf.ahead.data->insert;
    K_SYM_HEADER &s = dxf.queue.sym_header;
    std::memset(&s, 0, sizeof s);
    mat_identity(&s.scale);
    mat_identity(&s.rotation);
    double sx = ins.scale[0], sy = ins.scale[1], sz = ins.scale[2];
    if (std::isfinite(sx) && std::isfinite(sy) && std::isfinite(sz) && (sx != 1 || sy != 1 || sz != 1))
        mat_nuscale(&s.scale, sx, sy, sz);
    if (std::isfinite(ins.rotation) && ins.rotation != 0) mat_rotate(&s.rotation, ins.rotation, 'Z');
    if (finite3(ins.insertion)) {
        K_POINT p = scaled(ins.insertion), q;
        const double *ext = dxf.ahead.head->extrusion;
        if (dxf_ocs_matrix(place, ext[0], ext[1], ext[2])) {
            mat_transform_point(&p, &place->ocs, &q);
            p = q;
        }
        mat_transform_point(&p, &place->composite, &s.insertion);
    }
    DWGKIT_BLOCK_RECORD rec;
    char path8[DXF_PATH_MAX];
    if (!dwgkit_block_at(dxf.run.drawing, ins.block, &rec) || !dxf_symbol_path(&rec, path8)) return 0;
    if (ascii_to_unicode(s.path, path8, 256) == 0) return 0;
    return 1;
}

short dxf_convert_insert(DXF_PLACEMENT *place, K_ELEMENT_ATTRIB *, K_ELEMENT *e)
{
    e->type = KELEM_EMPTY;
    /* One symbol reference places one copy: an array insertion is exploded,
     * so that every copy arrives. */
    const DWGKIT_INSERT_DATA &ins = dxf.ahead.data->insert;
    bool array = (ins.column_count > 1 && ins.column_spacing != 0) || (ins.row_count > 1 && ins.row_spacing != 0);
    if (dxf.config.creat_symbol && dxf.config.creat_group && !array && dxf_symbol_reference(place)) {
        char path8[DXF_PATH_MAX];
        to_ansi(dxf.queue.sym_header.path, path8);
        FILE *f = kplat_fopen(path8, "rb");
        if (f == nullptr) {
            dxf_set_error(DXF_MSG_SYMBOL_MISSING);
            return DXF_SKIPPED;
        }
        std::fclose(f);
        /* An empty insertion replay: the next call closes the reference's
         * aggregate. */
        if (dxf.queue.insert_replay == nullptr) dxf.queue.insert_replay = dxf_replay_open();
        if (dxf.queue.insert_replay == nullptr || !dxf_replay_seal(dxf.queue.insert_replay)) {
            dxf_set_error(DXF_MSG_REPLAY);
            return DXF_SKIPPED;
        }
        return DXF_SYMBOL;
    }
    if (dxf.queue.insert_replay == nullptr) dxf.queue.insert_replay = dxf_replay_open();
    if (dxf.queue.insert_replay == nullptr) {
        dxf_set_error(DXF_MSG_REPLAY);
        return DXF_SKIPPED;
    }
    /* An insertion that cannot be written whole fails the import: a group
     * with part of its block would look like the drawing. */
    short ok = dxf_explode_insert(dxf.queue.insert_replay);
    if (!dxf_replay_seal(dxf.queue.insert_replay) || !ok) {
        dxf_replay_done(dxf.queue.insert_replay);
        dxf.queue.insert_replay = nullptr;
        dxf_set_error(DXF_MSG_REPLAY);
        return DXF_SKIPPED;
    }
    return DXF_EXPLODED;
}

short dxf_convert_dimension(const DXF_PLACEMENT &place)
{
    const DWGKIT_DIMENSION_DATA d = dxf.ahead.data->dimension;
    const uint64_t layer = dxf.ahead.head->layer;
    K_DIM_HEADER &h = dxf.queue.dim_header;
    h.text_position2 = K_POINT{0, 0, 0};
    std::memset(h.style_name, 0, sizeof h.style_name);
    ascii_to_unicode(h.style_name, "Def.Import", 16);
    h.axis_1 = place.axis_x;
    h.axis_2 = place.axis_y;
    h.axis_3 = place.axis_z;
    h.scale = 1.0;
    h.limit_1 = 1e255;
    h.limit_2 = 1e255;
    h.measured_value = 0;

    K_POINT A = scaled(d.point_a), B = scaled(d.point_b), C = scaled(d.point_c), D = scaled(d.def_point);
    const double *loose[2] = {d.point_a, d.point_b};
    K_VECTOR v;
    switch (d.flags & 7) {
    case 0:
    case 1:
    case 6:
    case 7: {
        h.kind = 1;
        h.point_1 = A;
        h.point_2 = B;
        K_VECTOR dir{1, 0, 0};
        if (std::isfinite(d.rotation) && d.rotation != 0) dir = K_VECTOR{std::cos(d.rotation), std::sin(d.rotation), 0};
        vector_PP(&A, &B, &v);
        double length = real_modulus(&v);
        if ((d.flags & 7) == 1 && length > 0) {
            /* Aligned: measured along the points themselves. */
            dir = K_VECTOR{v.x / length, v.y / length, v.z / length};
        }
        h.point_3.vector = dir;
        /* Rotated, horizontal and vertical dimensions measure the
         * projection on their direction. */
        h.measured_value = (d.flags & 7) == 0 ? std::fabs(v.x * dir.x + v.y * dir.y + v.z * dir.z) : length;
        break;
    }
    case 4:
        h.kind = 2;
        h.point_1 = D;
        h.point_2 = K_POINT{0, 0, 1};
        h.point_3.shorts[0] = 0;
        h.point_3.shorts[1] = 0;
        vector_PP(&D, &C, &v);
        h.measured_value = real_modulus(&v);
        loose[0] = d.def_point;
        loose[1] = d.point_c;
        break;
    case 3:
        h.kind = 3;
        h.point_1 = K_POINT{(D.x + C.x) / 2, (D.y + C.y) / 2, (D.z + C.z) / 2};
        h.point_2 = K_POINT{0, 0, 1};
        vector_PP(&D, &C, &v);
        h.measured_value = real_modulus(&v);
        loose[0] = d.def_point;
        loose[1] = d.point_c;
        break;
    default: /* 2 and 5: angular */
        h.kind = 4;
        h.point_1 = D;
        h.point_2 = C;
        h.point_3.vector = K_VECTOR{A.x, A.y, A.z};
        h.point_4 = B;
        loose[0] = d.def_point;
        loose[1] = d.point_c;
        break;
    }
    /* The text position when the block holds no text (the first text of
     * the block replaces it): the dimension's own text point, so that
     * nothing of an earlier dimension is handed on. */
    h.text_position = finite3(d.text_mid) ? scaled(d.text_mid) : h.point_1;
    bool zero = true;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++)
            if (loose[i][k] != 0) zero = false;
    if (zero && dxf.queue.loose_dimension == 0) dxf.queue.loose_dimension = DXF_LOOSE_MARK;

    if (!finite_header(h)) {
        dxf.queue.loose_dimension = 0;
        return dxf_left_out(nullptr);
    }
    if (dxf.queue.dim_replay == nullptr) dxf.queue.dim_replay = dxf_replay_open();
    if (dxf.queue.dim_replay == nullptr) {
        dxf.queue.loose_dimension = 0;
        dxf_set_error(DXF_MSG_REPLAY);
        return DXF_SKIPPED;
    }
    K_MATRIX T;
    mat_identity(&T);
    if (finite3(d.block_insertion)) {
        K_POINT t = scaled(d.block_insertion);
        if (t.x != 0 || t.y != 0 || t.z != 0) mat_translate(&T, &t);
    }
    dxf.place.writing_depth = 0;
    short ok = d.block != 0 ? dxf_write_block(dxf.queue.dim_replay, d.block, &T, layer, true, 0) : 1;
    if (!dxf_replay_seal(dxf.queue.dim_replay) || !ok) {
        dxf_replay_done(dxf.queue.dim_replay);
        dxf.queue.dim_replay = nullptr;
        dxf.queue.loose_dimension = 0;
        dxf_set_error(DXF_MSG_REPLAY);
        return DXF_SKIPPED;
    }
    return dxf.queue.loose_dimension ? DXF_SKIPPED : DXF_DIMENSION;
}
