/* Stands in for the outside drawing reading kit: the placing of entities.
 *
 * kit_build.cpp: kit::Builder (kit_build.h), shared by the DXF reader
 * (kit_read.cpp) and the DWG reader (dwg_read.cpp): the name tables of
 * layers, linetypes, blocks and entity types, the packing of one entity
 * into the arena and its list, the sequences of POLYLINE/VERTEX/SEQEND and
 * INSERT/ATTRIB/SEQEND, the lists of block definitions, and an LWPOLYLINE
 * turned into a POLYLINE with its VERTEX entities and a SEQEND.  What the
 * readers feed it is trusted as parsed; what it repairs (a missing SEQEND or
 * ENDBLK, an entity outside its place) becomes an audit line.
 */
#include "kit_build.h"

#include <cstdio>
#include <new>

namespace kit {


/* Appends item to a table and files its index under key, so that the
 * table and its name map always agree; returns the index. */
template <class T>
uint32_t append_named(std::vector<T> &table, std::unordered_map<std::string, uint32_t> &map, const std::string &key,
                      const T &item)
{
    table.push_back(item);
    uint32_t idx = (uint32_t)(table.size() - 1);
    map.emplace(key, idx);
    return idx;
}

/* Room for extra more entries in a list, growing it by a quarter at a time:
 * the list of a large drawing's model space is its largest table, and
 * doubling would hold three times its size while it moves. */
static void list_room(std::vector<uint32_t> &L, size_t extra)
{
    if (L.capacity() - L.size() >= extra) return;
    size_t want = L.size() + extra;
    size_t grown = L.capacity() + L.capacity() / 4 + 64;
    L.reserve(want > grown ? want : grown);
}

uint16_t Builder::name_index(const char *s, size_t n)
{
    uint32_t cached;
    if (name_cache_.find(s, n, &cached)) return (uint16_t)cached;
    uint16_t idx = name_index_slow(s, n);
    name_cache_.put(s, n, idx);
    return idx;
}

uint16_t Builder::name_and_type(const char *s, size_t n, int16_t *type)
{
    uint32_t cached;
    int16_t ty;
    if (name_cache_.find(s, n, &cached, &ty) && ty != NameCache::NO_EXTRA) {
        *type = ty;
        return (uint16_t)cached;
    }
    uint16_t idx = name_index_slow(s, n);
    *type = type_of(s, n);
    name_cache_.put(s, n, idx, *type);
    return idx;
}

uint16_t Builder::name_index_slow(const char *s, size_t n)
{
    std::string key(s, n < 31 ? n : 31);
    auto it = name_map_.find(key);
    if (it != name_map_.end()) return (uint16_t)it->second;
    if (d_.names.size() >= 0xFFFF) return 0;
    return (uint16_t)append_named(d_.names, name_map_, key, key);
}

uint32_t Builder::layer_by_name(const std::string &name, bool from_table)
{
    std::string key = upper(name.data(), name.size());
    auto it = layer_map_.find(key);
    if (it != layer_map_.end()) {
        Layer &l = d_.layers[it->second];
        if (from_table && l.synthetic) { l.synthetic = false; return it->second; }
        return it->second;
    }
    Layer l;
    l.name = name;
    l.synthetic = !from_table;
    l.ltype = ltype_by_name("CONTINUOUS", true);
    if (!from_table && key != "0") audit("layer \"" + name + "\" is not in the layer table: a layer of that name is made");
    return append_named(d_.layers, layer_map_, key, l);
}

uint32_t Builder::ltype_by_name(const std::string &name, bool quiet)
{
    std::string key = upper(name.data(), name.size());
    auto it = ltype_map_.find(key);
    if (it != ltype_map_.end()) return it->second;
    Ltype l;
    l.name = name;
    l.synthetic = true;
    if (!quiet) audit("linetype \"" + name + "\" is not in the linetype table: a linetype of that name is made");
    return append_named(d_.ltypes, ltype_map_, key, l);
}

uint32_t Builder::block_by_name(const std::string &name)
{
    std::string key = upper(name.data(), name.size());
    auto it = block_map_.find(key);
    if (it != block_map_.end()) return it->second;
    Block b;
    b.name = name;
    return append_named(d_.blocks, block_map_, key, b);
}

/* Packs p into the arena and files it in list; tail bytes, zeroed, follow
 * the record 8-aligned for the caller to fill. */
uint32_t Builder::emit(Parsed &p, uint32_t list, uint16_t flags, size_t tail)
{
    size_t rs = record_size(p.type);
    size_t extra = 0;
    if (p.type == DWGKIT_TEXT || p.type == DWGKIT_ATTRIB || p.type == DWGKIT_ATTDEF) extra = p.text_len + 1;
    else if (p.type == DWGKIT_DIMENSION) extra = std::strlen(p.data.dimension.text) + 1;
    else if (p.type == DWGKIT_BLOCK) extra = std::strlen(p.data.block.name) + 1;
    size_t lead = (p.has_extrusion ? 24 : 0) + (p.has_thickness ? 8 : 0);
    size_t longdata = 0;
    bool rational = false;
    if (p.type == DWGKIT_SPLINE) {
        rational = (p.data.spline.flags & DWGKIT_SPLINE_RATIONAL) != 0;
        size_t nctrl = ctrl_.size() / 3;
        longdata = nctrl ? knots_.size() + nctrl * (rational ? 4 : 3) : fit_.size();
    }
    /* Long data sits behind the record, 8-aligned. */
    size_t body = lead + rs + extra;
    size_t body8 = (body + 7) & ~(size_t)7;
    unsigned char *mem = d_.arena.alloc(body8 + longdata * sizeof(double) + tail);
    if (!mem) throw std::bad_alloc();
    unsigned char *q = mem;
    if (p.has_extrusion) { std::memcpy(q, p.extrusion, 24); q += 24; flags |= EF_EXTRUSION; }
    if (p.has_thickness) { std::memcpy(q, &p.thickness, 8); q += 8; flags |= EF_THICKNESS; }
    if (p.type == DWGKIT_SPLINE && longdata) {
        double *ld = (double *)(mem + body8);
        size_t nctrl = ctrl_.size() / 3, k = 0;
        if (nctrl) {
            for (double v : knots_) ld[k++] = v;
            for (size_t i = 0; i < nctrl; ++i) {
                ld[k++] = ctrl_[3 * i]; ld[k++] = ctrl_[3 * i + 1]; ld[k++] = ctrl_[3 * i + 2];
                if (rational) ld[k++] = weights_[i];
            }
        } else {
            for (double v : fit_) ld[k++] = v;
        }
        /* long_data: the record's number from 1 in the order of placing; the
         * values follow its record. */
        p.data.spline.long_data = d_.records + 1;
    }
    std::memcpy(q, p.data.raw, rs);
    q += rs;
    if (extra) {
        const char *src = (p.type == DWGKIT_DIMENSION) ? p.data.dimension.text
                        : (p.type == DWGKIT_BLOCK) ? p.data.block.name : p.data.text.text;
        std::memcpy(q, src, extra);
    }
    Ent e;
    e.handle = p.handle;
    e.data = mem;
    e.size = (uint32_t)(rs + extra);
    e.layer = p.layer;
    e.ltype = p.ltype;
    e.list = list;
    e.pos = (uint32_t)d_.lists[list].size();
    e.type = p.type;
    e.colour = p.colour;
    e.flags = flags;
    e.name = p.name;
    if ((p.type == DWGKIT_INSERT || p.type == DWGKIT_DIMENSION) && p.block_ref) {
        /* Until the references are tied, the block field holds the block index + 1. */
        uint64_t ref = p.block_ref;
        std::memcpy(mem + lead, &ref, sizeof ref);
    }
    if (d_.ents.size() >= 0x7FFFFFFFu) throw std::bad_alloc();
    d_.ents.push_back(e);
    uint32_t idx = (uint32_t)(d_.ents.size() - 1);
    list_room(d_.lists[list], 1);
    d_.lists[list].push_back(idx);
    ++d_.records;
    if (p.type == DWGKIT_SPLINE && longdata) d_.long_data.push_back(Drawing::LongData{d_.records, idx});
    if (d_.main_counts.size() < d_.lists.size()) d_.main_counts.resize(d_.lists.size(), 0);
    if (is_main(p.type)) ++d_.main_counts[list];
    if (p.type == DWGKIT_INSERT || p.type == DWGKIT_DIMENSION) d_.refs.push_back(idx);
    return idx;
}

void Builder::start_parsed(Parsed &p, int16_t type, const char *name, size_t n, size_t raw_bytes)
{
    start_parsed(p, type, name_index(name, n), raw_bytes);
}

void Builder::start_parsed(Parsed &p, int16_t type, uint16_t name, size_t raw_bytes)
{
    p.type = type;
    p.name = name;
    p.colour = 256;
    p.paper = false;
    p.has_extrusion = p.has_thickness = false;
    p.handle = 0;
    p.layer = NO_LIST;
    p.ltype = bylayer_;
    p.extrusion[0] = p.extrusion[1] = 0;
    p.extrusion[2] = 1;
    p.thickness = 0;
    p.block_ref = 0;
    p.text_len = 0;
    std::memset(p.data.raw, 0, raw_bytes);
}

/* Makes an entity the drawing lacked (SEQEND, ENDBLK) or one of an
 * LWPOLYLINE's VERTEX entities. */
uint32_t Builder::synth(int16_t type, const char *name, uint32_t layer, uint32_t list, uint16_t flags)
{
    Parsed &s = syn_;
    start_parsed(s, type, name, std::strlen(name), record_size(type));
    s.layer = layer;
    return emit(s, list, (uint16_t)(flags | EF_SYNTH));
}

uint32_t Builder::begin_drawing()
{
    d_.lists.resize(2);
    d_.names.push_back("?");
    bylayer_ = ltype_by_name("BYLAYER", true);
    return ltype_by_name("BYBLOCK", true);
}

void Builder::end_section(bool blocks)
{
    close_sequence(true);
    if (blocks && in_block_) {
        audit("block \"" + block_name_ + "\" has no ENDBLK: one is added");
        end_block(nullptr);
    }
}

/* Ends the open POLYLINE or INSERT sequence; with missing set, the drawing
 * lacked the SEQEND and one is made. */
void Builder::close_sequence(bool missing)
{
    if (seq_owner_ == NO_LIST) return;
    if (missing) {
        audit(d_.names[d_.ents[seq_owner_].name] + " " + hex(d_.ents[seq_owner_].handle) +
              " has no SEQEND: one is added");
        synth(DWGKIT_SEQEND, "SEQEND", seq_layer_, seq_list_, 0);
    }
    if (seq_type_ == DWGKIT_POLYLINE) {
        Ent &o = d_.ents[seq_owner_];
        size_t lead = ((o.flags & EF_EXTRUSION) ? 24 : 0) + ((o.flags & EF_THICKNESS) ? 8 : 0);
        DWGKIT_POLYLINE_DATA *pl = (DWGKIT_POLYLINE_DATA *)(void *)(o.data + lead);
        pl->vertices = seq_count_;
        if ((pl->flags & DWGKIT_POLY_POLYFACE) && (pl->vertex_count != seq_coords_ || pl->face_count != seq_faces_)) {
            /* A reader of the mesh walks these counts: they must be what follows. */
            audit(d_.names[o.name] + " " + hex(o.handle) + ": a polyface mesh of " + std::to_string(pl->vertex_count) +
                  " vertices and " + std::to_string(pl->face_count) + " faces holds " + std::to_string(seq_coords_) +
                  " and " + std::to_string(seq_faces_) + ": the counts of the data are taken");
            pl->vertex_count = (int16_t)(seq_coords_ < 32767 ? seq_coords_ : 32767);
            pl->face_count = (int16_t)(seq_faces_ < 32767 ? seq_faces_ : 32767);
        }
    }
    seq_owner_ = NO_LIST;
}

void Builder::begin_block(Parsed &p)
{
    if (in_block_) {
        audit("block \"" + block_name_ + "\" has no ENDBLK: one is added (" + where() + ")");
        end_block(nullptr);
    }
    in_block_ = true;
    block_discard_ = false;
    block_layout_ = false;
    block_name_ = p.data.block.name;
    std::string key = upper(block_name_.data(), block_name_.size());
    if (key == "*MODEL_SPACE" || key == "$MODEL_SPACE") {
        block_list_ = MODEL_LIST;
        block_layout_ = true;
        return;
    }
    if (key == "*PAPER_SPACE" || key == "$PAPER_SPACE") {
        block_list_ = PAPER_LIST;
        block_layout_ = true;
        return;
    }
    if (key.empty()) {
        audit("a block without a name is left out (" + where() + ")");
        block_discard_ = true;
        return;
    }
    uint32_t idx = block_by_name(block_name_);
    if (d_.blocks[idx].list != NO_LIST) {
        audit("block \"" + block_name_ + "\" is defined twice: the second definition is left out");
        block_discard_ = true;
        return;
    }
    Block &b = d_.blocks[idx];
    b.list = (uint32_t)d_.lists.size();
    d_.lists.emplace_back();
    std::memcpy(b.base, p.data.block.base, sizeof b.base);
    b.flags = p.data.block.flags;
    b.layer = p.layer;
    b.not_symbol = (b.flags & (4 | 8 | 16 | 32)) != 0 || block_name_.find('|') != std::string::npos;
    block_list_ = b.list;
    emit(p, block_list_, 0);
}

/* Ends the block being read: with p its ENDBLK, without it one is made. */
void Builder::end_block(Parsed *p)
{
    close_sequence(true);
    if (!in_block_) return;
    if (!block_layout_ && !block_discard_) {
        if (p) emit(*p, block_list_, 0);
        else synth(DWGKIT_ENDBLK, "ENDBLK", d_.ents[d_.lists[block_list_][0]].layer, block_list_, 0);
    }
    in_block_ = false;
    block_list_ = NO_LIST;
}

/* An LWPOLYLINE becomes a POLYLINE whose vertices stay packed behind its
 * record; its VERTEX records and SEQEND are made when they are read (the
 * drawing then costs a list position per record, not an entity each). */
void Builder::emit_lwpolyline(Parsed &p, uint32_t list)
{
    double elevation = p.data.polyline.elevation;
    double cw = p.data.polyline.start_width;
    if (!kelm_fits<int32_t>(lw_.size())) return;
    size_t n = lw_.size();
    p.type = DWGKIT_POLYLINE;
    p.name = name_index("POLYLINE", 8);
    p.data.polyline.vertices = (int32_t)n;
    if (n) d_.vertex_name = name_index("VERTEX", 6);
    d_.seqend_name = name_index("SEQEND", 6);
    d_.bylayer = bylayer_;
    uint32_t layout = 0;
    for (const LwVertex &v : lw_) {
        if (v.sw != 0 || v.ew != 0) layout |= LW_WIDTHS;
        /* by its bits: a bulge of -0 is kept as it was read */
        uint64_t b;
        std::memcpy(&b, &v.bulge, sizeof b);
        if (b) layout |= LW_BULGES;
    }
    uint32_t stride = lw_stride(layout);
    if (n > (SIZE_MAX - sizeof(LwTail)) / (stride * sizeof(double))) throw std::bad_alloc();
    std::vector<uint32_t> &L = d_.lists[list];
    list_room(L, n + 2);
    uint32_t idx = emit(p, list, EF_FROM_LW | EF_PACKED, sizeof(LwTail) + n * stride * sizeof(double));
    const Ent &e = d_.ents[idx];
    LwTail *t = lw_tail(e);
    t->layout = layout;
    t->elevation = elevation;
    t->width = cw;
    double *q = (double *)(void *)(t + 1);
    for (const LwVertex &v : lw_) {
        *q++ = v.x;
        *q++ = v.y;
        if (layout & LW_WIDTHS) { *q++ = v.sw; *q++ = v.ew; }
        if (layout & LW_BULGES) *q++ = v.bulge;
    }
    L.insert(L.end(), n + 1, idx);
    d_.records += n + 1;
}

void Builder::place(Parsed &p, bool blocks)
{
    int16_t ty = p.type;
    if (blocks && in_block_ && block_discard_ && ty != DWGKIT_BLOCK && ty != DWGKIT_ENDBLK) return;
    if (seq_owner_ != NO_LIST) {
        if (seq_type_ == DWGKIT_POLYLINE && ty == DWGKIT_VERTEX) {
            if ((poly_flags_ & (DWGKIT_POLY_3D | DWGKIT_POLY_MESH | DWGKIT_POLY_POLYFACE)) == 0)
                p.data.vertex.point[2] = poly_elevation_;
            emit(p, seq_list_, 0);
            ++seq_count_;
            if (p.data.vertex.flags & DWGKIT_VERTEX_MESH) ++seq_coords_;
            else if (p.data.vertex.flags & DWGKIT_VERTEX_FACE) ++seq_faces_;
            return;
        }
        if (seq_type_ == DWGKIT_INSERT && ty == DWGKIT_ATTRIB) {
            emit(p, seq_list_, 0);
            return;
        }
        if (ty == DWGKIT_SEQEND) {
            emit(p, seq_list_, 0);
            close_sequence(false);
            return;
        }
        close_sequence(true);
    }
    if (ty == DWGKIT_VERTEX || ty == DWGKIT_ATTRIB || ty == DWGKIT_SEQEND) {
        audit(ent_label(p) + " follows no POLYLINE or INSERT (" + where() + "): it is left out");
        return;
    }
    uint32_t list;
    if (blocks) {
        if (ty == DWGKIT_BLOCK) { begin_block(p); return; }
        if (ty == DWGKIT_ENDBLK) {
            if (!in_block_) audit("an ENDBLK without its BLOCK is left out (" + where() + ")");
            else end_block(&p);
            return;
        }
        if (!in_block_) {
            audit(ent_label(p) + " stands outside any block (" + where() + "): it is left out");
            return;
        }
        list = block_list_;
    } else {
        if (ty == DWGKIT_BLOCK || ty == DWGKIT_ENDBLK) {
            audit(ent_label(p) + " in the ENTITIES section is left out (" + where() + ")");
            return;
        }
        list = p.paper ? PAPER_LIST : MODEL_LIST;
    }
    if (ty == DWGKIT_LWPOLYLINE) { emit_lwpolyline(p, list); return; }
    uint32_t idx = emit(p, list, 0);
    if (ty == DWGKIT_POLYLINE || (ty == DWGKIT_INSERT && p.data.insert.has_attribs)) {
        seq_owner_ = idx;
        seq_type_ = ty;
        seq_list_ = list;
        seq_count_ = 0;
        seq_coords_ = seq_faces_ = 0;
        seq_layer_ = p.layer;
        poly_flags_ = ty == DWGKIT_POLYLINE ? p.data.polyline.flags : 0;
        poly_elevation_ = ty == DWGKIT_POLYLINE ? p.data.polyline.elevation : 0;
    }
}

} // namespace kit
