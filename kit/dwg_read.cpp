/* Stands in for the outside drawing reading kit: the DWG reader.
 *
 * dwg_read.cpp: kit::read_dwg and dwg::audit (dwg_internal.h).  It ties the
 * stages together: the file structure of the release (dwg_file_r13.cpp,
 * dwg_file_r2004.cpp or dwg_file_r2007.cpp), the classes and header variables (dwg_header.cpp),
 * then the objects of the map (dwg_objects.cpp): the linetype, layer and
 * block tables (dwg_tables.cpp) first, then the entities (dwg_entities.cpp),
 * placed through kit::Builder (kit_build.h) in the order the DXF of the same
 * drawing gives them: each block's BLOCK, its entities and its ENDBLK, then
 * model space, then paper space; a POLYLINE with its VERTEX entities and
 * SEQEND, an INSERT with its ATTRIB entities and SEQEND.  The finishing pass
 * (finish_dxf) is the caller's, as for a DXF.
 *
 * The entity lists are walked from the block records: the chain of
 * previous/next links of R13-R2000 (an entity without links is followed by
 * the next entity of the map), the owned handles of R2004 and later.  Every
 * walk is bounded by the number of objects and stops at an entity already
 * placed, so a cycle of links ends with an audit line; an entity that no
 * list reached is put into its space by its entity mode, or left out, with
 * an audit line either way.
 */
#include "dwg_internal.h"
#include "kit_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace kit {
namespace dwg {

void audit(Drawing &d, const std::string &line)
{
    if (d.audit.size() < MAX_AUDIT) d.audit.push_back(line);
    else ++d.audit_dropped;
}

namespace {

/* Fixed object types the assembly looks for. */
enum {
    OT_ATTRIB = 2, OT_BLOCK = 4, OT_ENDBLK = 5, OT_SEQEND = 6,
    OT_VERTEX_FIRST = 10, OT_VERTEX_LAST = 14,
    OT_BLOCK_CONTROL = 48, OT_BLOCK_HEADER = 49, OT_LAYER_CONTROL = 50, OT_LAYER = 51,
    OT_LTYPE_CONTROL = 56, OT_LTYPE = 57
};

/* One object of the map, sorted by handle. */
struct Obj {
    uint64_t handle;
    uint64_t offset;
    uint16_t type;
    bool entity;
    bool framed;
    bool placed;
};

/* An entity type that only a POLYLINE, an INSERT or a block record holds
 * beside the main entities. */
bool is_sub_type(uint16_t t)
{
    return t == OT_ATTRIB || t == OT_BLOCK || t == OT_ENDBLK || t == OT_SEQEND ||
           (t >= OT_VERTEX_FIRST && t <= OT_VERTEX_LAST);
}

std::string upper_ascii(const std::string &s)
{
    std::string u(s);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

/* The object types of the tables the assembly reads. */
bool is_table_type(uint16_t t)
{
    return t == OT_BLOCK_CONTROL || t == OT_BLOCK_HEADER || t == OT_LAYER_CONTROL || t == OT_LAYER ||
           t == OT_LTYPE_CONTROL || t == OT_LTYPE;
}

/* The type of the object at offset, read from its head alone (no checksum,
 * no streams); false when the head does not fit, and frame_object then
 * says why. */
bool peek_type(const File &f, uint64_t offset, uint16_t *type)
{
    if (offset >= f.objects_size) return false;
    Bits head(f.objects + offset, size_t(f.objects_size - offset), f.version);
    uint32_t size = head.MS();
    if (f.version >= R2010) (void)head.MC();
    if (head.bad || size == 0 || size > head.left() / 8) return false;
    Bits b(f.objects + offset + head.pos / 8, size, f.version);
    *type = b.OT();
    return !b.bad;
}

class Assembly : public Builder {
public:
    Assembly(Drawing &d, File &f) : Builder(d), f_(f) {}
    short run();
    std::string where() const override { return "handle " + hex(here_); }

private:
    void index_objects();
    uint32_t find(uint64_t handle) const;
    bool frame(uint32_t i, Object &o);
    std::vector<uint64_t> control_entries(uint64_t control, uint16_t type, uint64_t *extra);
    void read_tables(const HeaderHandles &hh);
    void read_ltypes(const HeaderHandles &hh);
    void read_layers(const HeaderHandles &hh);
    void read_blocks(const HeaderHandles &hh);
    std::vector<uint32_t> table_order(uint64_t control, uint16_t entry_type, uint16_t control_type);

    bool decode(uint32_t i, Entity &e);
    void to_parsed(Entity &e, Parsed &p);
    void place_entity(uint32_t i, bool blocks, uint64_t owner, int entmode);
    void walk_list(const BlockEntry &b, bool blocks, int entmode);
    bool place_sub(const Entity &main, uint32_t k, bool blocks);
    void place_subs(const Entity &main, bool blocks);
    void place_block(const BlockEntry &b);
    void place_strays();
    uint32_t next_in_map(uint32_t i) const;

    File &f_;
    const uint16_t *high_ = nullptr;
    std::vector<Obj> objs_;
    std::vector<Object> framed_;   /* by index of objs_ */
    uint64_t here_ = 0;
    /* the tables by handle */
    std::unordered_map<uint64_t, uint32_t> layer_of_, ltype_of_, block_of_;
    std::vector<BlockEntry> block_entries_;
    uint32_t byblock_ = 0, continuous_ = 0;
    uint64_t model_ = 0, paper_ = 0;
    Entity main_, sub_;
    Parsed sub_p_;
};

/* ------------------------------------------------------------ objects */

void Assembly::index_objects()
{
    objs_.reserve(f_.map.size());
    for (const MapEntry &m : f_.map) objs_.push_back(Obj{m.handle, m.offset, 0, false, false, false});
    std::stable_sort(objs_.begin(), objs_.end(), [](const Obj &a, const Obj &b) { return a.handle < b.handle; });
    /* A handle given twice keeps its first object. */
    size_t w = 0;
    for (size_t r = 0; r < objs_.size(); ++r) {
        if (w > 0 && objs_[w - 1].handle == objs_[r].handle) {
            audit("object " + hex(objs_[r].handle) + " is in the object map twice: the first is kept");
            continue;
        }
        objs_[w++] = objs_[r];
    }
    objs_.resize(w);
    /* The objects the drawing is built of (entities and the three tables)
     * are framed, and their checksums checked, once; the later stages read
     * copies of the framed streams.  The others (dictionaries, layouts,
     * styles, ...) are only told by their type. */
    framed_.resize(objs_.size());
    for (size_t k = 0; k < objs_.size(); ++k) {
        Obj &ob = objs_[k];
        uint16_t type = 0;
        if (peek_type(f_, ob.offset, &type) && !is_entity_type(f_, type) && !is_table_type(type)) {
            ob.type = type;
            continue;
        }
        Object &o = framed_[k];
        if (!frame_object(f_, ob.offset, o, d_)) continue;
        if (o.handle != ob.handle) {
            audit("object " + hex(ob.handle) + " holds handle " + hex(o.handle) + ": it is left out");
            continue;
        }
        ob.type = o.type;
        ob.framed = true;
        ob.entity = is_entity_type(f_, o.type);
    }
}

uint32_t Assembly::find(uint64_t handle) const
{
    if (handle == 0) return NO_LIST;
    auto it = std::lower_bound(objs_.begin(), objs_.end(), handle,
                               [](const Obj &a, uint64_t h) { return a.handle < h; });
    if (it == objs_.end() || it->handle != handle) return NO_LIST;
    return uint32_t(it - objs_.begin());
}

bool Assembly::frame(uint32_t i, Object &o)
{
    if (i == NO_LIST || !objs_[i].framed) return false;
    here_ = objs_[i].handle;
    o = framed_[i];
    return true;
}

/* The entry handles of a table's control object, in its order; extra gets
 * the two handles that follow the entries (the model and paper space
 * records of the block table, BYLAYER and BYBLOCK of the linetypes). */
std::vector<uint64_t> Assembly::control_entries(uint64_t control, uint16_t type, uint64_t *extra)
{
    std::vector<uint64_t> out;
    Object o;
    uint32_t i = find(control);
    if (i == NO_LIST || objs_[i].type != type || !frame(i, o)) return out;
    Bits &b = o.data;
    uint32_t reactors = uint32_t(b.BL());
    bool xdic_missing = b.version >= R2004 && b.B() != 0;
    if (b.version >= R2013) (void)b.B();
    int32_t n = b.BL();
    if (b.bad || n < 0 || uint64_t(n) + reactors > o.hdl.left() / 8) {
        audit("table control object " + hex(control) + " cannot be read: its entries are taken in map order");
        return out;
    }
    (void)o.hdl.H();   /* owner: none */
    for (uint32_t k = 0; k < reactors; ++k) (void)o.hdl.H();
    if (!xdic_missing) (void)o.hdl.H();
    out.reserve(size_t(n));
    for (int32_t k = 0; k < n && !o.hdl.bad; ++k) {
        uint64_t h = absolute_handle(o.hdl.H(), o.handle);
        if (h) out.push_back(h);
    }
    if (extra) {
        extra[0] = absolute_handle(o.hdl.H(), o.handle);
        extra[1] = absolute_handle(o.hdl.H(), o.handle);
        if (o.hdl.bad) extra[0] = extra[1] = 0;
    }
    if (o.hdl.bad) {
        audit("table control object " + hex(control) + " is cut short: its entries are taken in map order");
        out.clear();
    }
    return out;
}

/* The map indices of a table's entries: the control object's order, then
 * the entries of that type it does not name, in map order. */
std::vector<uint32_t> Assembly::table_order(uint64_t control, uint16_t entry_type, uint16_t control_type)
{
    std::vector<uint32_t> order;
    std::vector<bool> taken(objs_.size(), false);
    uint64_t extra[2] = {0, 0};
    for (uint64_t h : control_entries(control, control_type, control_type == OT_BLOCK_CONTROL ? extra : nullptr)) {
        uint32_t i = find(h);
        if (i == NO_LIST || objs_[i].type != entry_type || taken[i]) continue;
        taken[i] = true;
        order.push_back(i);
    }
    if (control_type == OT_BLOCK_CONTROL) {
        if (!model_) model_ = extra[0];
        if (!paper_) paper_ = extra[1];
    }
    for (uint32_t i = 0; i < objs_.size(); ++i)
        if (objs_[i].framed && objs_[i].type == entry_type && !taken[i]) order.push_back(i);
    return order;
}

void Assembly::read_ltypes(const HeaderHandles &hh)
{
    for (uint32_t i : table_order(hh.ltype_control, OT_LTYPE, OT_LTYPE_CONTROL)) {
        Object o;
        LtypeEntry lt;
        if (!frame(i, o)) continue;
        if (!decode_ltype(f_, o, high_, lt) || lt.name.empty()) {
            audit("linetype " + hex(objs_[i].handle) + " cannot be read: it is left out");
            continue;
        }
        std::string key = upper(lt.name.data(), lt.name.size());
        auto it = ltype_map_.find(key);
        if (it != ltype_map_.end() && !d_.ltypes[it->second].synthetic) {
            audit("linetype \"" + lt.name + "\" is defined twice: the first is kept");
            ltype_of_[lt.handle] = it->second;
            continue;
        }
        uint32_t idx = ltype_by_name(lt.name, true);
        Ltype &l = d_.ltypes[idx];
        l.synthetic = false;
        l.description = lt.description;
        l.flags = lt.flags;
        ltype_of_[lt.handle] = idx;
    }
    byblock_ = ltype_by_name("BYBLOCK", true);
    continuous_ = ltype_by_name("CONTINUOUS", true);
}

void Assembly::read_layers(const HeaderHandles &hh)
{
    for (uint32_t i : table_order(hh.layer_control, OT_LAYER, OT_LAYER_CONTROL)) {
        Object o;
        LayerEntry le;
        if (!frame(i, o)) continue;
        if (!decode_layer(f_, o, high_, le) || le.name.empty()) {
            audit("layer " + hex(objs_[i].handle) + " cannot be read: it is left out");
            continue;
        }
        std::string key = upper(le.name.data(), le.name.size());
        auto it = layer_map_.find(key);
        if (it != layer_map_.end() && !d_.layers[it->second].synthetic) {
            audit("layer \"" + le.name + "\" is defined twice: the first is kept");
            layer_of_[le.handle] = it->second;
            continue;
        }
        uint32_t idx = layer_by_name(le.name, true);
        Layer &l = d_.layers[idx];
        l.synthetic = false;
        l.colour = le.colour.index;
        l.flags = le.flags;
        if (le.ltype) {
            auto lt = ltype_of_.find(le.ltype);
            if (lt != ltype_of_.end()) l.ltype = lt->second;
            else audit("layer \"" + le.name + "\" names linetype " + hex(le.ltype) +
                       ", which is not in the linetype table: CONTINUOUS is taken");
        }
        layer_of_[le.handle] = idx;
    }
}

void Assembly::read_blocks(const HeaderHandles &hh)
{
    model_ = hh.model_space;
    paper_ = hh.paper_space;
    for (uint32_t i : table_order(hh.block_control, OT_BLOCK_HEADER, OT_BLOCK_CONTROL)) {
        Object o;
        BlockEntry be;
        if (!frame(i, o)) continue;
        if (!decode_block_header(f_, o, high_, be)) {
            audit("block record " + hex(objs_[i].handle) + " cannot be read: its block is left out");
            continue;
        }
        block_of_[be.handle] = uint32_t(block_entries_.size());
        block_entries_.push_back(std::move(be));
    }
    /* Without the header's or the control's word, the spaces go by name. */
    for (const BlockEntry &be : block_entries_) {
        std::string key = upper_ascii(be.name);
        if (!model_ && key == "*MODEL_SPACE") model_ = be.handle;
        if (!paper_ && key == "*PAPER_SPACE") paper_ = be.handle;
    }
    /* The file keeps anonymous blocks and the layouts beyond the first by
     * their kind alone ("*D", "*U", "*Paper_Space"); the kit numbers them
     * by their place among the block records other than the two spaces, as
     * a DXF commonly does, so that every block has a name of its own. */
    uint32_t place = 0;
    for (BlockEntry &be : block_entries_) {
        if (be.handle == model_ || be.handle == paper_) continue;
        uint32_t k = place++;
        const std::string &n = be.name;
        if (n.size() < 2 || n[0] != '*' || (n.back() >= '0' && n.back() <= '9')) continue;
        be.name += std::to_string(k);
    }
}

void Assembly::read_tables(const HeaderHandles &hh)
{
    read_ltypes(hh);
    read_layers(hh);
    read_blocks(hh);
}

/* ------------------------------------------------------------ entities */

bool Assembly::decode(uint32_t i, Entity &e)
{
    Object o;
    if (!frame(i, o)) return false;
    e.owned.clear();
    e.lw.clear();
    e.knots.clear(); e.ctrl.clear(); e.weights.clear(); e.fit.clear();
    e.prev = e.next = e.first_sub = e.last_sub = e.seqend = e.block = e.owner = e.layer = e.ltype = 0;
    e.has_extrusion = e.has_thickness = false;
    e.extrusion[0] = e.extrusion[1] = 0; e.extrusion[2] = 1;
    e.thickness = 0;
    e.text_len = 0;
    if (!decode_entity(f_, o, high_, e)) {
        audit((e.name.empty() ? std::string("entity ") : e.name + " ") + hex(objs_[i].handle) +
              " cannot be read: it is left out");
        return false;
    }
    return true;
}

/* The decoded entity as the DXF reader would have parsed it. */
void Assembly::to_parsed(Entity &e, Parsed &p)
{
    p.type = e.type;
    p.name = name_index(e.name.data(), e.name.size());
    p.colour = e.colour.index;
    p.paper = e.entmode == 1;
    p.has_extrusion = e.has_extrusion;
    p.has_thickness = e.has_thickness;
    std::memcpy(p.extrusion, e.extrusion, sizeof p.extrusion);
    p.thickness = e.thickness;
    p.handle = e.handle;
    p.block_ref = 0;
    p.text_len = e.text_len;
    std::memcpy(p.data.raw, e.data.raw, sizeof p.data.raw);

    auto la = layer_of_.find(e.layer);
    if (la != layer_of_.end()) {
        p.layer = la->second;
    } else {
        if (e.layer) audit(ent_label(p) + " names layer " + hex(e.layer) + ", which is not in the layer table: layer 0 is taken");
        p.layer = layer_by_name("0", false);
    }
    switch (e.ltype_flags) {
    case 0: p.ltype = bylayer_; break;
    case 1: p.ltype = byblock_; break;
    case 2: p.ltype = continuous_; break;
    default: {
        auto lt = ltype_of_.find(e.ltype);
        if (lt != ltype_of_.end()) p.ltype = lt->second;
        else {
            if (e.ltype) audit(ent_label(p) + " names linetype " + hex(e.ltype) + ", which is not in the linetype table: BYLAYER is taken");
            p.ltype = bylayer_;
        }
        break;
    }
    }

    DWGKIT_ENTITY_DATA &D = p.data;
    switch (p.type) {
    case DWGKIT_INSERT: case DWGKIT_DIMENSION: {
        auto b = block_of_.find(e.block);
        if (b != block_of_.end() && !block_entries_[b->second].name.empty())
            p.block_ref = block_by_name(block_entries_[b->second].name) + 1;
        break;
    }
    case DWGKIT_VERTEX: {
        int16_t n = 0;
        for (int k = 0; k < 4; ++k) if (D.vertex.face[k] != 0) n = int16_t(k + 1);
        D.vertex.face_count = n;
        break;
    }
    case DWGKIT_LWPOLYLINE:
        lw_.resize(e.lw.size());
        for (size_t k = 0; k < e.lw.size(); ++k)
            lw_[k] = LwVertex{e.lw[k].x, e.lw[k].y, e.lw[k].start_width, e.lw[k].end_width, e.lw[k].bulge};
        break;
    case DWGKIT_SPLINE:
        knots_.assign(e.knots.begin(), e.knots.end());
        ctrl_.assign(e.ctrl.begin(), e.ctrl.end());
        weights_.assign(e.weights.begin(), e.weights.end());
        fit_.assign(e.fit.begin(), e.fit.end());
        break;
    default:
        break;
    }
}

/* The checks the DXF reader makes of a parsed entity before it places it;
 * false when the entity is left out (with an audit line). */
bool check_parsed(Builder &b, Parsed &p)
{
    DWGKIT_ENTITY_DATA &D = p.data;
    if (p.type == DWGKIT_INSERT && p.block_ref == 0) {
        b.audit(b.ent_label(p) + " names no block: it is left out");
        return false;
    }
    if (p.type == DWGKIT_SPLINE) {
        DWGKIT_SPLINE_DATA &S = D.spline;
        size_t nctrl = b.ctrl_.size() / 3, nfit = b.fit_.size() / 3;
        bool rational = (S.flags & DWGKIT_SPLINE_RATIONAL) != 0;
        if (nctrl > 0) {
            if (S.degree < 1 || S.degree > 25 || b.knots_.size() != nctrl + size_t(S.degree) + 1) {
                b.audit(b.ent_label(p) + ": " + std::to_string(b.knots_.size()) + " knots do not fit " +
                        std::to_string(nctrl) + " control points of degree " + std::to_string(S.degree) +
                        ": the entity is left out");
                return false;
            }
            if (rational && b.weights_.size() != nctrl) {
                b.audit(b.ent_label(p) + ": " + std::to_string(b.weights_.size()) + " weights for " +
                        std::to_string(nctrl) + " control points: missing weights are 1");
                b.weights_.resize(nctrl, 1.0);
            }
        } else if (nfit < 2) {
            b.audit(b.ent_label(p) + ": neither control points nor two fit points: the entity is left out");
            return false;
        }
        if (!kelm_fits<int32_t>(b.knots_.size()) || !kelm_fits<int32_t>(nctrl) || !kelm_fits<int32_t>(nfit))
            return false;
        S.knot_count = nctrl ? int32_t(b.knots_.size()) : 0;
        S.control_count = int32_t(nctrl);
        S.fit_count = int32_t(nfit);
    }
    return true;
}

/* The next entity of the map after i that may stand in a list of main
 * entities: how a list goes on where the file gives no link. */
uint32_t Assembly::next_in_map(uint32_t i) const
{
    for (uint32_t k = i + 1; k < objs_.size(); ++k)
        if (objs_[k].entity && !is_sub_type(objs_[k].type)) return k;
    return NO_LIST;
}

/* Places the entity of map index i, with its VERTEX or ATTRIB entities and
 * SEQEND; owner and entmode tell the list it must belong to (owner 0: any). */
void Assembly::place_entity(uint32_t i, bool blocks, uint64_t owner, int entmode)
{
    Entity &e = main_;
    if (!decode(i, e)) { objs_[i].placed = true; return; }
    if (owner && e.entmode == 0 && e.owner != owner) return;
    if (e.entmode != entmode && !(owner && e.entmode == 0)) return;
    objs_[i].placed = true;
    to_parsed(e, cur_);
    if (!check_parsed(*this, cur_)) return;
    place(cur_, blocks);
    bool has_subs = e.type == DWGKIT_POLYLINE || (e.type == DWGKIT_INSERT && e.data.insert.has_attribs);
    if (has_subs) place_subs(e, blocks);
}

/* Places the sub-entity of map index k (a VERTEX or an ATTRIB of main);
 * false when the walk of main's sub-entities must stop there. */
bool Assembly::place_sub(const Entity &main, uint32_t k, bool blocks)
{
    if (objs_[k].placed) {
        audit("entity " + hex(objs_[k].handle) + " is reached twice: the walk of " + hex(main.handle) + " stops there");
        return false;
    }
    objs_[k].placed = true;
    if (!decode(k, sub_)) return true;
    to_parsed(sub_, sub_p_);
    place(sub_p_, blocks);
    return true;
}

/* The VERTEX or ATTRIB entities of main and its SEQEND. */
void Assembly::place_subs(const Entity &main, bool blocks)
{
    if (f_.version >= R2004) {
        for (uint64_t h : main.owned) {
            uint32_t k = find(h);
            if (k == NO_LIST) {
                audit(main.name + " " + hex(main.handle) + " names entity " + hex(h) + ", which is not in the file");
                continue;
            }
            if (!place_sub(main, k, blocks)) break;
        }
    } else if (main.first_sub) {
        /* From the first to the last by their links; without a link, the
         * next object of the map. */
        uint32_t k = find(main.first_sub);
        size_t bound = objs_.size();
        while (k != NO_LIST && bound-- > 0) {
            uint64_t h = objs_[k].handle;
            if (!place_sub(main, k, blocks)) break;
            if (h == main.last_sub) break;
            uint64_t next = sub_.handle == h ? sub_.next : 0;
            if (next) {
                k = find(next);
                if (k == NO_LIST)
                    audit("entity " + hex(h) + " links to " + hex(next) + ", which is not in the file");
            } else {
                k = k + 1 < objs_.size() ? k + 1 : NO_LIST;
                if (k != NO_LIST && (!objs_[k].entity || objs_[k].type == OT_SEQEND)) break;
            }
        }
    }
    uint32_t s = find(main.seqend);
    if (s != NO_LIST && !objs_[s].placed && objs_[s].type == OT_SEQEND) {
        objs_[s].placed = true;
        if (decode(s, sub_)) {
            to_parsed(sub_, sub_p_);
            place(sub_p_, blocks);
        }
    }
    /* Without its SEQEND the builder adds one when the next entity comes. */
}

/* The entities of block record b in their order. */
void Assembly::walk_list(const BlockEntry &b, bool blocks, int entmode)
{
    uint64_t owner = b.handle;
    if (f_.version >= R2004) {
        for (uint64_t h : b.owned) {
            uint32_t i = find(h);
            if (i == NO_LIST) {
                audit("block \"" + b.name + "\" names entity " + hex(h) + ", which is not in the file");
                continue;
            }
            if (objs_[i].placed) {
                if (!is_sub_type(objs_[i].type))
                    audit("entity " + hex(h) + " of block \"" + b.name + "\" is reached twice: it is placed once");
                continue;
            }
            if (!objs_[i].entity || is_sub_type(objs_[i].type)) continue;
            place_entity(i, blocks, owner, entmode);
        }
        return;
    }
    if (!b.first) return;
    uint32_t i = find(b.first);
    size_t bound = objs_.size();
    while (i != NO_LIST && bound-- > 0) {
        if (objs_[i].placed) {
            audit("entity " + hex(objs_[i].handle) + " of block \"" + b.name + "\" is reached twice: the list ends there");
            return;
        }
        if (!objs_[i].entity || is_sub_type(objs_[i].type)) {
            i = next_in_map(i);
            continue;
        }
        uint64_t h = objs_[i].handle;
        place_entity(i, blocks, owner, entmode);
        if (h == b.last) return;
        /* main_ holds the entity just decoded, when it was this one. */
        uint64_t next = main_.handle == h ? main_.next : 0;
        i = next ? find(next) : next_in_map(i);
        if (next && i == NO_LIST) {
            audit("entity " + hex(h) + " links to " + hex(next) + ", which is not in the file: the list of block \"" +
                  b.name + "\" ends there");
            return;
        }
    }
}

void Assembly::place_block(const BlockEntry &b)
{
    Parsed &p = cur_;
    uint32_t bi = find(b.block_entity);
    bool have = bi != NO_LIST && !objs_[bi].placed && objs_[bi].type == OT_BLOCK && decode(bi, main_);
    if (bi != NO_LIST) objs_[bi].placed = true;
    if (have) {
        to_parsed(main_, p);
    } else {
        std::memset(p.data.raw, 0, sizeof(DWGKIT_BLOCK_DATA));
        p.type = DWGKIT_BLOCK;
        p.name = name_index("BLOCK", 5);
        p.colour = 256;
        p.paper = false;
        p.has_extrusion = p.has_thickness = false;
        p.handle = 0;
        p.layer = layer_by_name("0", false);
        p.ltype = bylayer_;
        p.block_ref = 0;
        p.text_len = 0;
    }
    /* The record holds the name, the flags and the base point. */
    DWGKIT_BLOCK_DATA &B = p.data.block;
    size_t n = std::min(b.name.size(), sizeof B.name - 1);
    std::memcpy(B.name, b.name.data(), n);
    B.name[n] = 0;
    B.flags = b.flags;
    std::memcpy(B.base, b.base, sizeof B.base);
    here_ = b.handle;
    place(p, true);
    walk_list(b, true, 0);
    uint32_t ei = find(b.endblk_entity);
    bool end = ei != NO_LIST && !objs_[ei].placed && objs_[ei].type == OT_ENDBLK && decode(ei, main_);
    if (ei != NO_LIST) objs_[ei].placed = true;
    here_ = b.handle;
    if (end) {
        to_parsed(main_, cur_);
        place(cur_, true);
    } else {
        /* The builder makes the ENDBLK the block lacks. */
        end_block(nullptr);
    }
}

/* Entities that no list reached: into their space by their entity mode,
 * with a word in the audit. */
void Assembly::place_strays()
{
    for (uint32_t i = 0; i < objs_.size(); ++i) {
        Obj &ob = objs_[i];
        if (!ob.entity || ob.placed || is_sub_type(ob.type)) continue;
        if (!decode(i, main_)) { ob.placed = true; continue; }
        ob.placed = true;
        if (main_.entmode == 0) {
            /* Owned by an object that is neither a block nor an entity (a
             * class entity kept under a dictionary): in no list of a DXF
             * either. */
            uint32_t ow = find(main_.owner);
            if (ow != NO_LIST && objs_[ow].type != OT_BLOCK_HEADER && !objs_[ow].entity) continue;
            audit(main_.name + " " + hex(ob.handle) + " belongs to " + hex(main_.owner) +
                  ", which lists it nowhere: it is left out");
            continue;
        }
        audit(main_.name + " " + hex(ob.handle) + " is in no list of its space: it is placed at the end");
        to_parsed(main_, cur_);
        if (!check_parsed(*this, cur_)) continue;
        place(cur_, false);
        if (main_.type == DWGKIT_POLYLINE || (main_.type == DWGKIT_INSERT && main_.data.insert.has_attribs))
            place_subs(main_, false);
    }
    close_sequence(true);
}

short Assembly::run()
{
    begin_drawing();

    if (!read_classes(f_, d_)) audit("the classes cannot be read: objects of class types are taken as unknown");
    HeaderHandles hh;
    if (read_header_vars(f_, d_, hh)) d_.has_header = true;
    else audit("the header variables cannot be read: defaults are used");
    if (f_.measurement >= 0) d_.header.measurement = f_.measurement;
    uint64_t seed = std::max(hh.seed, d_.top_file_handle);
    if (f_.version < R2007 && d_.header.codepage[0]) {
        bool known = true;
        high_ = codepage_table(d_.header.codepage, &known);
        if (!known) audit(std::string("code page ") + d_.header.codepage + " is not known: its text is read as ANSI_1252");
    }

    index_objects();
    if (objs_.empty()) return DWGKIT_E_NOT_DXF;
    read_tables(hh);

    /* Blocks first, as a DXF gives them, then model space and paper space. */
    uint32_t model = NO_LIST, paper = NO_LIST;
    for (uint32_t k = 0; k < block_entries_.size(); ++k) {
        const BlockEntry &b = block_entries_[k];
        if (b.handle == model_) { model = k; continue; }
        if (b.handle == paper_) { paper = k; continue; }
        std::string key = upper_ascii(b.name);
        if (key == "*MODEL_SPACE" || key == "*PAPER_SPACE" || key == "$MODEL_SPACE" || key == "$PAPER_SPACE") {
            /* a second space record: its entities stand in no DXF list */
            audit("block record " + hex(b.handle) + " \"" + b.name + "\" repeats a space: its entities are left out");
            continue;
        }
        if (b.name.empty()) {
            audit("block record " + hex(b.handle) + " has no name: its block is left out");
            continue;
        }
        place_block(b);
    }
    if (model != NO_LIST) walk_list(block_entries_[model], false, 2);
    else audit("the drawing has no model space record: its entities are placed in map order");
    close_sequence(true);
    if (paper != NO_LIST) walk_list(block_entries_[paper], false, 1);
    close_sequence(true);
    place_strays();

    layer_by_name("0", false);
    uint64_t top = seed;
    for (const Obj &ob : objs_) top = std::max(top, ob.handle);
    d_.top_file_handle = top;
    d_.binary = false;
    return DWGKIT_E_NONE;
}

} // namespace
} // namespace dwg

short read_dwg(const unsigned char *bytes, size_t size, Drawing &d)
{
    if (!bytes || !is_dwg_magic(bytes, size)) return DWGKIT_E_NOT_DXF;
    int version = 0;
    if (bytes[2] == '1' && bytes[3] >= '0' && bytes[3] <= '9' && bytes[4] >= '0' && bytes[4] <= '9' &&
        bytes[5] >= '0' && bytes[5] <= '9')
        version = 1000 + (bytes[3] - '0') * 100 + (bytes[4] - '0') * 10 + (bytes[5] - '0');
    /* The releases before R13 have a file structure of their own. */
    if (version < dwg::R13) return dwg::read_dwg_r12(bytes, size, d);
    dwg::File f;
    f.version = version;
    short err;
    switch (version) {
    case dwg::R13: case dwg::R14: case dwg::R2000:
        err = dwg::read_file_r13(bytes, size, f, d);
        break;
    case dwg::R2004: case dwg::R2010: case dwg::R2013: case dwg::R2018:
        err = dwg::read_file_r2004(bytes, size, f, d);
        break;
    case dwg::R2007:
        err = dwg::read_file_r2007(bytes, size, f, d);
        break;
    default:
        return DWGKIT_E_DWG;
    }
    if (err != DWGKIT_E_NONE) return err;
    dwg::Assembly a(d, f);
    return a.run();
}

} // namespace kit
