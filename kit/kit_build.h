/* Stands in for the outside drawing reading kit: the placing of entities.
 *
 * kit_build.h: kit::Builder, what both readers (DXF in kit_read.cpp, DWG in
 * dwg_read.cpp) use to put what they parsed into a Drawing, so that the two
 * give the same records: the layer, linetype, block and type-name tables,
 * one entity packed into the arena and its list (emit), the POLYLINE and
 * INSERT sequences, block definitions and their lists, the LWPOLYLINE turned
 * into a POLYLINE that keeps its vertices packed (its VERTEX and SEQEND
 * records are made as they are read).  Not part of the kit's interface.
 */
#ifndef KIT_BUILD_H
#define KIT_BUILD_H

#include "kit_internal.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace kit {

inline std::string upper(const char *s, size_t n)
{
    std::string u(s, n);
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return u;
}

/* ------------------------------------------------------------ stage 2: sections */

struct LwVertex { double x, y, sw, ew, bulge; };

/* Raw name bytes to table index, direct-mapped: entities name their layer,
 * linetype and type by text, and most names repeat, so a hit costs a hash
 * and a compare, with no allocation. */
class NameCache {
public:
    static const size_t SLOTS = 64;
    static const int16_t NO_EXTRA = INT16_MIN;
    /* extra: what the caller filed beside the index, NO_EXTRA for nothing */
    bool find(const char *s, size_t n, uint32_t *idx, int16_t *extra = nullptr) const
    {
        const Slot &e = slot_[hash(s, n)];
        if (!e.used || e.raw.size() != n || std::memcmp(e.raw.data(), s, n) != 0) return false;
        *idx = e.idx;
        if (extra) *extra = e.extra;
        return true;
    }
    void put(const char *s, size_t n, uint32_t idx, int16_t extra = NO_EXTRA)
    {
        Slot &e = slot_[hash(s, n)];
        e.raw.assign(s, n);
        e.idx = idx;
        e.extra = extra;
        e.used = true;
    }
private:
    struct Slot { std::string raw; uint32_t idx = 0; int16_t extra = NO_EXTRA; bool used = false; };
    static size_t hash(const char *s, size_t n)
    {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i) h = (h ^ (unsigned char)s[i]) * 16777619u;
        return (h ^ (h >> 15)) & (SLOTS - 1);
    }
    Slot slot_[SLOTS];
};

struct Parsed {
    DWGKIT_ENTITY_DATA data;
    int16_t type;
    uint16_t name;
    int16_t colour;
    bool paper;
    bool has_extrusion, has_thickness;
    uint64_t handle;
    uint32_t layer, ltype;
    double extrusion[3];
    double thickness;
    uint32_t block_ref;     /* INSERT, DIMENSION: block index + 1, 0 none */
    size_t text_len;        /* TEXT-like: bytes of the text value */
};

/* Places parsed entities into a Drawing.  A reader fills cur_ (or its own
 * Parsed), the scratch vectors of an LWPOLYLINE or a SPLINE, and calls
 * place(); the tables are filled through the *_by_name functions. */
class Builder {
public:
    explicit Builder(Drawing &d) : d_(d) {}
    virtual ~Builder() {}
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    void audit(const std::string &line)
    {
        if (d_.audit.size() < MAX_AUDIT) d_.audit.push_back(line);
        else ++d_.audit_dropped;
    }
    std::string ent_label(const Parsed &p) const
    {
        char buf[96];
        if (p.handle) std::snprintf(buf, sizeof buf, "%s %llX", d_.names[p.name].c_str(), (unsigned long long)p.handle);
        else std::snprintf(buf, sizeof buf, "%s", d_.names[p.name].c_str());
        return buf;
    }
    static std::string hex(uint64_t h)
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%llX", (unsigned long long)h);
        return buf;
    }
    /* Where the reader stands, for audit lines ("line 12", "handle 2F"). */
    virtual std::string where() const { return ""; }

    /* names and tables */
    uint16_t name_index(const char *s, size_t n);
    /* name_index and, in *type, type_of of the same name (cached together) */
    uint16_t name_and_type(const char *s, size_t n, int16_t *type);
    uint16_t name_index_slow(const char *s, size_t n);
    uint32_t layer_by_name(const std::string &name, bool from_table);
    uint32_t ltype_by_name(const std::string &name, bool quiet);
    uint32_t block_by_name(const std::string &name);

    /* Readies an empty drawing: its model and paper space lists, name 0
     * ("?") and the BYLAYER and BYBLOCK linetypes; gives BYBLOCK's index. */
    uint32_t begin_drawing();
    /* Ends an entities or blocks section: an open sequence gets its
     * SEQEND, a block still open its ENDBLK, each with an audit line. */
    void end_section(bool blocks);

    /* Starts p as an entity of that type and name with nothing else given:
     * colour BYLAYER, linetype BYLAYER, no layer, handle, extrusion or
     * thickness, and the first raw_bytes of its record zero. */
    void start_parsed(Parsed &p, int16_t type, const char *name, size_t n, size_t raw_bytes);
    /* The same with the name's index already known (name_and_type). */
    void start_parsed(Parsed &p, int16_t type, uint16_t name, size_t raw_bytes);

    /* entities: place() files p (BLOCKS section when blocks is set) */
    void place(Parsed &p, bool blocks);
    uint32_t emit(Parsed &p, uint32_t list, uint16_t flags, size_t tail = 0);
    uint32_t synth(int16_t type, const char *name, uint32_t layer, uint32_t list, uint16_t flags);
    void close_sequence(bool missing);
    void begin_block(Parsed &p);
    void end_block(Parsed *p);
    void emit_lwpolyline(Parsed &p, uint32_t list);

    Drawing &d_;
    std::unordered_map<std::string, uint32_t> layer_map_, ltype_map_, block_map_, name_map_;
    NameCache layer_cache_, ltype_cache_, name_cache_;
    uint32_t bylayer_ = 0;

    /* open sequences: a POLYLINE or an INSERT with attributes awaiting its SEQEND */
    uint32_t seq_owner_ = NO_LIST;
    int16_t seq_type_ = 0;
    uint32_t seq_list_ = NO_LIST;
    int32_t seq_count_ = 0;
    int32_t seq_coords_ = 0, seq_faces_ = 0;  /* of a polyface mesh */
    int16_t poly_flags_ = 0;
    double poly_elevation_ = 0;
    uint32_t seq_layer_ = 0;

    /* the block being read */
    uint32_t block_list_ = NO_LIST;
    bool in_block_ = false;
    bool block_discard_ = false;
    bool block_layout_ = false;
    std::string block_name_;
    Parsed cur_, syn_;

    /* scratch, kept between entities so that nothing is allocated per entity:
     * an LWPOLYLINE's vertices, a SPLINE's knots, control points (x, y, z),
     * weights and fit points (x, y, z) */
    std::vector<LwVertex> lw_;
    std::vector<double> knots_, ctrl_, weights_, fit_;
};

} // namespace kit

#endif
