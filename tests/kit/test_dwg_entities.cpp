/* Tests of the DWG entity records (kit/dwg_entities.cpp).
 *
 * What they hunt: a field read in the wrong order or form for a release
 * (every later field of the entity then goes wrong, so the geometry no
 * longer matches), a default that differs from what the DXF reader gives
 * for the same entity, handles taken from the wrong place of the handle
 * stream, and damaged entities (absurd counts, data cut short) that crash,
 * allocate by the count or come back as success.  Expected values are the
 * DXF twins of the sample drawings, read by the kit's DXF reader, and for
 * drawings without a twin in any release the values another DWG reader
 * shows for them.
 */
#include "dwg_internal.h"
#include "dwg_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kit::dwg;

namespace {

using dwg_samples::samples;
using dwg_samples::slurp;

/* Every entity of a DWG, decoded, by handle. */
struct Walk {
    std::vector<unsigned char> bytes;
    File f;
    kit::Drawing d;
    std::map<uint64_t, Entity> ents;
    std::vector<uint64_t> failed;   /* entities decode_entity refused */
    std::set<uint64_t> from_class;  /* entities of a class type */
    /* per handle: the object type and the bits left unread in the data
     * and handle streams */
    struct Rest { uint16_t type; size_t data, hdl; };
    std::map<uint64_t, Rest> rest;
    std::map<uint64_t, uint16_t> types;   /* every object framed: its type */
    bool ok = false;
};

bool walk(const std::string &path, Walk &w)
{
    if (!slurp(path, w.bytes) || w.bytes.size() < 6) return false;
    int ver = std::atoi(reinterpret_cast<const char *>(&w.bytes[2]));
    short err = ver >= R2004 ? read_file_r2004(w.bytes.data(), w.bytes.size(), w.f, w.d)
                             : read_file_r13(w.bytes.data(), w.bytes.size(), w.f, w.d);
    if (err != DWGKIT_E_NONE) return false;
    read_classes(w.f, w.d);
    for (const MapEntry &m : w.f.map) {
        Object o;
        if (!frame_object(w.f, m.offset, o, w.d)) continue;
        w.types[o.handle] = o.type;
        if (!is_entity_type(w.f, o.type)) continue;
        Entity e;
        if (o.type >= 500) w.from_class.insert(o.handle);
        if (decode_entity(w.f, o, nullptr, e)) {
            w.ents[e.handle] = e;
            w.rest[e.handle] = Walk::Rest{o.type, o.data.left(), o.hdl.left()};
        }
        else w.failed.push_back(o.handle);
    }
    w.ok = true;
    return true;
}

/* One entity of the DXF reader's drawing, unpacked. */
struct DxfEnt {
    int16_t type = 0, colour = 0;
    double extrusion[3] = {0, 0, 1};
    double thickness = 0;
    DWGKIT_ENTITY_DATA data;
    const double *longdata = nullptr;
    std::vector<DWGKIT_VERTEX_DATA> vertices; /* the VERTEX records behind a POLYLINE */
};

struct Twin {
    std::vector<unsigned char> bytes;
    kit::Drawing d;
    std::map<uint64_t, uint32_t> by_handle;
};

bool read_twin(const std::string &path, Twin &t)
{
    if (!slurp(path, t.bytes)) return false;
    if (kit::read_dxf(t.bytes.data(), t.bytes.size(), t.d) != DWGKIT_E_NONE) return false;
    for (uint32_t i = 0; i < t.d.ents.size(); ++i)
        if (t.d.ents[i].handle) t.by_handle[t.d.ents[i].handle] = i;
    return true;
}

DxfEnt unpack(const Twin &t, uint32_t i)
{
    DxfEnt x;
    const kit::Ent &e = t.d.ents[i];
    std::memset(x.data.raw, 0, sizeof x.data.raw);
    x.type = e.type;
    x.colour = e.colour;
    size_t lead = 0;
    if (e.flags & kit::EF_EXTRUSION) { std::memcpy(x.extrusion, e.data, 24); lead += 24; }
    if (e.flags & kit::EF_THICKNESS) { std::memcpy(&x.thickness, e.data + lead, 8); lead += 8; }
    std::memcpy(x.data.raw, e.data + lead, std::min<size_t>(e.size, sizeof x.data.raw));
    if (e.type == DWGKIT_SPLINE) {
        size_t body8 = (lead + sizeof(DWGKIT_SPLINE_DATA) + 7) & ~size_t(7);
        x.longdata = reinterpret_cast<const double *>(e.data + body8);
    }
    if (e.type == DWGKIT_POLYLINE) {
        const std::vector<uint32_t> &L = t.d.lists[e.list];
        DWGKIT_ENTITY_HEADER h;
        DWGKIT_ENTITY_DATA v;
        for (uint32_t pos = e.pos + 1; pos < L.size(); ++pos) {
            kit::fill_record(t.d, e.list, pos, &h, &v);
            if (h.type != DWGKIT_VERTEX) break;
            x.vertices.push_back(v.vertex);
        }
    }
    return x;
}

bool near(double a, double b)
{
    double m = std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= 1e-9 * m;
}

/* Compares field by field and writes the differences into out. */
struct Diff {
    std::ostringstream out;
    int count = 0;
    std::string where;
    void num(const char *what, double a, double b)
    {
        if (near(a, b)) return;
        if (++count <= 40) out << where << " " << what << ": dwg " << a << ", dxf " << b << "\n";
    }
    void pt(const char *what, const double *a, const double *b, int n = 3)
    {
        for (int k = 0; k < n; ++k) num(what, a[k], b[k]);
    }
    void str(const char *what, const char *a, const char *b)
    {
        if (std::strcmp(a, b) == 0) return;
        /* a text of blanks alone: the DXF twins give it empty */
        if (a[std::strspn(a, " ")] == 0 && b[std::strspn(b, " ")] == 0) return;
        if (++count <= 40) out << where << " " << what << ": dwg \"" << a << "\", dxf \"" << b << "\"\n";
    }
};

/* What the DXF reader gives for an entity against what the DWG gives. */
void compare(const Entity &e, const DxfEnt &x, Diff &df)
{
    const DWGKIT_ENTITY_DATA &a = e.data, &b = x.data;
    int16_t type = e.type == DWGKIT_LWPOLYLINE ? int16_t(DWGKIT_POLYLINE) : e.type;
    df.num("type", type, x.type);
    if (type != x.type) return;
    df.num("colour", e.colour.index, x.colour);
    df.pt("extrusion", e.extrusion, x.extrusion);
    df.num("thickness", e.thickness, x.thickness);
    switch (type) {
    case DWGKIT_LINE:
        df.pt("start", a.line.start, b.line.start);
        df.pt("end", a.line.end, b.line.end);
        break;
    case DWGKIT_POINT:
        df.pt("point", a.point.point, b.point.point);
        df.num("angle", a.point.angle, b.point.angle);
        break;
    case DWGKIT_CIRCLE: case DWGKIT_ARC:
        df.pt("centre", a.circle.centre, b.circle.centre);
        df.num("radius", a.circle.radius, b.circle.radius);
        df.num("start", a.circle.start_angle, b.circle.start_angle);
        df.num("end", a.circle.end_angle, b.circle.end_angle);
        break;
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        for (int k = 0; k < 4; ++k) df.pt("corner", a.face.corner[k], b.face.corner[k]);
        df.num("edges", a.face.edge_flags, b.face.edge_flags);
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        df.pt("insertion", a.text.insertion, b.text.insertion);
        df.pt("alignment", a.text.alignment, b.text.alignment);
        df.num("height", a.text.height, b.text.height);
        df.num("rotation", a.text.rotation, b.text.rotation);
        df.num("oblique", a.text.oblique, b.text.oblique);
        df.num("hjust", a.text.hjust, b.text.hjust);
        df.num("vjust", a.text.vjust, b.text.vjust);
        df.num("generation", a.text.generation, b.text.generation);
        df.num("attr_flags", a.text.attr_flags, b.text.attr_flags);
        df.str("tag", a.text.tag, b.text.tag);
        df.str("text", a.text.text, b.text.text);
        df.num("text_len", double(e.text_len), double(std::strlen(b.text.text)));
        break;
    case DWGKIT_INSERT:
        df.pt("insertion", a.insert.insertion, b.insert.insertion);
        df.pt("scale", a.insert.scale, b.insert.scale);
        df.num("rotation", a.insert.rotation, b.insert.rotation);
        df.num("columns", a.insert.column_count, b.insert.column_count);
        df.num("rows", a.insert.row_count, b.insert.row_count);
        df.num("column spacing", a.insert.column_spacing, b.insert.column_spacing);
        df.num("row spacing", a.insert.row_spacing, b.insert.row_spacing);
        df.num("attribs", a.insert.has_attribs, b.insert.has_attribs);
        break;
    case DWGKIT_POLYLINE:
        df.num("flags", a.polyline.flags, b.polyline.flags);
        df.num("elevation", a.polyline.elevation, b.polyline.elevation);
        if (e.type == DWGKIT_LWPOLYLINE) {
            df.num("vertices", double(e.lw.size()), double(x.vertices.size()));
            for (size_t k = 0; k < e.lw.size() && k < x.vertices.size(); ++k) {
                const DWGKIT_VERTEX_DATA &v = x.vertices[k];
                df.num("x", e.lw[k].x, v.point[0]);
                df.num("y", e.lw[k].y, v.point[1]);
                df.num("bulge", e.lw[k].bulge, v.bulge);
                /* the DXF reader gives a vertex without widths the constant width */
                df.num("start width", e.lw[k].start_width != 0 ? e.lw[k].start_width : a.polyline.start_width,
                       v.start_width);
            }
        } else {
            df.num("vertex count", a.polyline.vertex_count, b.polyline.vertex_count);
            df.num("face count", a.polyline.face_count, b.polyline.face_count);
            df.num("smooth", a.polyline.smooth, b.polyline.smooth);
            df.num("start width", a.polyline.start_width, b.polyline.start_width);
        }
        break;
    case DWGKIT_VERTEX:
        df.pt("point", a.vertex.point, b.vertex.point, 2);
        df.num("flags", a.vertex.flags, b.vertex.flags);
        df.num("bulge", a.vertex.bulge, b.vertex.bulge);
        /* A DWG gives every vertex its widths; a DXF leaves out those that
         * equal the polyline's default, and the DXF reader gives them 0. */
        if (b.vertex.start_width != 0 || b.vertex.end_width != 0) {
            df.num("start width", a.vertex.start_width, b.vertex.start_width);
            df.num("end width", a.vertex.end_width, b.vertex.end_width);
        }
        for (int k = 0; k < 4; ++k) df.num("face", a.vertex.face[k], b.vertex.face[k]);
        break;
    case DWGKIT_DIMENSION:
        df.pt("def point", a.dimension.def_point, b.dimension.def_point);
        df.pt("text mid", a.dimension.text_mid, b.dimension.text_mid, 2);
        df.pt("13", a.dimension.point_a, b.dimension.point_a);
        df.pt("14", a.dimension.point_b, b.dimension.point_b);
        df.pt("15", a.dimension.point_c, b.dimension.point_c);
        df.pt("16", a.dimension.point_e, b.dimension.point_e, 2);
        df.num("rotation", a.dimension.rotation, b.dimension.rotation);
        df.num("flags", a.dimension.flags, b.dimension.flags);
        df.str("text", a.dimension.text, b.dimension.text);
        break;
    case DWGKIT_BLOCK:
        /* anonymous blocks are numbered anew when a DXF is written */
        if (a.block.name[0] != '*') df.str("name", a.block.name, b.block.name);
        break;
    case DWGKIT_SPLINE:
        df.num("degree", a.spline.degree, b.spline.degree);
        df.num("closed/periodic/rational", a.spline.flags & 7, b.spline.flags & 7);
        /* A spline made from fit points keeps them alone in a DWG; the DXF
         * gives the control points computed from them as well. */
        df.num("fit points", a.spline.fit_count, b.spline.fit_count);
        if (a.spline.control_count == 0 && a.spline.fit_count > 0) break;
        df.num("knots", a.spline.knot_count, b.spline.knot_count);
        df.num("controls", a.spline.control_count, b.spline.control_count);
        if (a.spline.control_count == b.spline.control_count && a.spline.knot_count == b.spline.knot_count &&
            x.longdata) {
            const double *ld = x.longdata;
            for (size_t k = 0; k < e.knots.size(); ++k) df.num("knot", e.knots[k], *ld++);
            bool rational = (b.spline.flags & DWGKIT_SPLINE_RATIONAL) != 0;
            for (size_t k = 0; k < e.ctrl.size() / 3; ++k) {
                df.pt("control", &e.ctrl[3 * k], ld);
                ld += 3;
                if (rational) df.num("weight", k < e.weights.size() ? e.weights[k] : 1.0, *ld++);
            }
        }
        break;
    default:
        break;
    }
}

/* Every entity of a DWG that its DXF twin holds by the same handle. */
void compare_with_twin(const std::string &dwg, const std::string &dxf, size_t *compared)
{
    Walk w;
    Twin t;
    ASSERT_TRUE(walk(dwg, w)) << dwg;
    ASSERT_TRUE(read_twin(dxf, t)) << dxf;
    EXPECT_TRUE(w.failed.empty()) << dwg << ": " << w.failed.size() << " entities refused, the first "
                                  << std::hex << (w.failed.empty() ? 0 : w.failed[0]);
    Diff df;
    size_t n = 0;
    for (const auto &kv : w.ents) {
        auto it = t.by_handle.find(kv.first);
        if (it == t.by_handle.end()) continue;
        /* A DXF writer gives the entities of classes its release lacks, or
         * of an application's own, as proxies or inserts. */
        if (w.from_class.count(kv.first) && t.d.ents[it->second].type != kv.second.type) continue;
        std::ostringstream where;
        where << dwg.substr(dwg.rfind('/') + 1) << " " << kv.second.name << " " << std::hex << kv.first;
        df.where = where.str();
        compare(kv.second, unpack(t, it->second), df);
        ++n;
    }
    EXPECT_EQ(df.count, 0) << df.out.str();
    *compared = n;
}

bool have_samples()
{
    std::vector<unsigned char> b;
    return slurp(samples() + "/dwg/ldwg_2000_Line.dwg", b);
}

TEST(DwgEntities, DrawingsAgreeWithTheirDxfTwins)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    struct Row { const char *dwg, *dxf; size_t least; };
    const Row rows[] = {
        {"ldwg_example_2000.dwg", "ldwg_example_2000.dxf", 100},
        {"ldwg_example_2004.dwg", "ldwg_example_2004.dxf", 100},
        {"ldwg_example_2010.dwg", "ldwg_example_2010.dxf", 100},
        {"ldwg_example_2013.dwg", "ldwg_example_2013.dxf", 100},
        {"ldwg_example_2018.dwg", "ldwg_example_2018.dxf", 100},
        {"ldwg_example_r14.dwg", "ldwg_example_r14.dxf", 100},
        {"ldwg_example_r13.dwg", "ldwg_example_r13.dxf", 100},
        {"ldwg_2000_entities-2d.dwg", "ldwg_2000_entities-2d.dxf", 10},
        {"ldwg_2000_entities-3d.dwg", "ldwg_2000_entities-3d.dxf", 10},
        {"ldwg_2000_TS1.dwg", "ldwg_2000_TS1.dxf", 40},
        {"ldwg_2000_PolyLine3D.dwg", "ldwg_2000_PolyLine3D.dxf", 8},
        {"ldwg_2000_PolyLine2D.dwg", "ldwg_2000_PolyLine2D.dxf", 3},
        {"ldwg_2010_gh209_1.dwg", "ldwg_2010_gh209_1.dxf", 10},
        {"ldwg_2013_gh109_1.dwg", "ldwg_2013_gh109_1.dxf", 40},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.dwg);
        size_t n = 0;
        compare_with_twin(samples() + "/dwg/" + r.dwg, samples() + "/dxf/" + r.dxf, &n);
        EXPECT_GE(n, r.least) << "entities found by handle in both";
    }
}

} // namespace

namespace {

/* The types whose fields are read to their end, handles included.  Not
 * SEQEND: one of R2010 and later may hold a handle behind its common
 * handles that nothing in its data announces (those of the example
 * drawings do), and nothing of it is read after them. */
bool read_through(uint16_t type)
{
    return (type >= 1 && type <= 5) || type == 7 || type == 8 || (type >= 10 && type <= 33) || type == 35 ||
           type == 36 || type == 77;
}

TEST(DwgEntities, EntitiesReadToTheirEnd)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    const char *files[] = {"ldwg_example_r13.dwg", "ldwg_example_r14.dwg", "ldwg_example_2000.dwg",
                           "ldwg_example_2004.dwg", "ldwg_example_2010.dwg", "ldwg_example_2013.dwg",
                           "ldwg_example_2018.dwg", "ldwg_2000_TS1.dwg", "ldwg_2010_gh209_1.dwg"};
    for (const char *name : files) {
        Walk w;
        ASSERT_TRUE(walk(samples() + "/dwg/" + name, w)) << name;
        std::ostringstream out;
        int bad = 0;
        for (const auto &kv : w.rest) {
            const Walk::Rest &r = kv.second;
            if (!read_through(r.type) || (r.data < 8 && r.hdl < 8)) continue;
            if (++bad <= 20)
                out << std::hex << kv.first << std::dec << " type " << r.type << ": " << r.data << " data bits, "
                    << r.hdl << " handle bits left\n";
        }
        EXPECT_EQ(bad, 0) << name << "\n" << out.str();
    }
}

} // namespace

namespace {

/* The entities of the model space that count (no block frames, vertices
 * or SEQENDs). */
std::vector<const Entity *> model_entities(const Walk &w)
{
    std::vector<const Entity *> out;
    for (const auto &kv : w.ents) {
        const Entity &e = kv.second;
        if (e.entmode == 2 && kit::is_main(e.type)) out.push_back(&e);
    }
    return out;
}

/* The drawings of one entity saved in each release: against the DXF
 * twin of one release, or the values another DWG reader shows for the
 * drawings that have no twin in any release. */
TEST(DwgEntities, SingleEntityDrawings)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    struct Row { const char *name, *twin; int16_t type; };
    const Row rows[] = {
        {"Line", "ldwg_2007_Line.dxf", DWGKIT_LINE},
        {"Arc", "ldwg_2007_Arc.dxf", DWGKIT_ARC},
        {"circle", "ldwg_2007_circle.dxf", DWGKIT_CIRCLE},
        {"Ellipse", "ldwg_2007_Ellipse.dxf", DWGKIT_ELLIPSE},
        {"Polyline", "ldwg_2007_Polyline.dxf", DWGKIT_LWPOLYLINE},
        {"Text", "ldwg_2007_Text.dxf", DWGKIT_MTEXT},
        {"PolyLine3D", "ldwg_2000_PolyLine3D.dxf", DWGKIT_POLYLINE},
        {"Point", nullptr, DWGKIT_POINT},
        {"Spline", nullptr, DWGKIT_SPLINE},
    };
    const char *releases[] = {"2000", "2004", "2010", "2013", "2018"};
    for (const Row &r : rows) {
        Twin t;
        const kit::Ent *twin = nullptr;
        uint32_t twin_index = 0;
        if (r.twin) {
            ASSERT_TRUE(read_twin(samples() + "/dxf/" + r.twin, t)) << r.twin;
            int16_t want = r.type == DWGKIT_LWPOLYLINE ? int16_t(DWGKIT_POLYLINE) : r.type;
            for (uint32_t i = 0; i < t.d.ents.size() && !twin; ++i)
                if (t.d.ents[i].type == want && t.d.ents[i].list == kit::MODEL_LIST) {
                    twin = &t.d.ents[i];
                    twin_index = i;
                }
            ASSERT_TRUE(twin) << r.twin;
        }
        for (const char *rel : releases) {
            std::string file = std::string("ldwg_") + rel + "_" + r.name + ".dwg";
            SCOPED_TRACE(file);
            Walk w;
            ASSERT_TRUE(walk(samples() + "/dwg/" + file, w));
            EXPECT_TRUE(w.failed.empty());
            std::vector<const Entity *> es = model_entities(w);
            ASSERT_EQ(es.size(), 1u);
            const Entity &e = *es[0];
            EXPECT_EQ(e.type, r.type) << e.name;
            EXPECT_EQ(e.colour.index, 256);
            EXPECT_NE(e.layer, 0u);
            EXPECT_EQ(e.owner, 0u);
            if (twin) {
                Diff df;
                df.where = file;
                compare(e, unpack(t, twin_index), df);
                EXPECT_EQ(df.count, 0) << df.out.str();
            }
            if (r.type == DWGKIT_POLYLINE) {
                /* The vertices and the SEQEND are the POLYLINE's own. */
                EXPECT_EQ(e.data.polyline.flags & DWGKIT_POLY_3D, DWGKIT_POLY_3D);
                std::vector<uint64_t> subs = e.owned;
                if (std::strcmp(rel, "2000") == 0) subs = {e.first_sub, e.last_sub};
                else EXPECT_EQ(subs.size(), 6u);
                for (uint64_t h : subs) {
                    ASSERT_TRUE(w.ents.count(h)) << std::hex << h;
                    EXPECT_EQ(w.ents[h].type, DWGKIT_VERTEX);
                    EXPECT_EQ(w.ents[h].owner, e.handle);
                    EXPECT_EQ(w.ents[h].entmode, 0);
                }
                ASSERT_TRUE(w.ents.count(e.seqend));
                EXPECT_EQ(w.ents[e.seqend].type, DWGKIT_SEQEND);
            }
            if (r.type == DWGKIT_POINT) {
                const double p[3] = {27.928010655312818, 8.653076880431954, 0};
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(e.data.point.point[k], p[k])) << k;
                EXPECT_EQ(e.data.point.angle, 0.0);
            }
            if (r.type == DWGKIT_SPLINE) {
                const double fit[9] = {28.059004438447758, 8.806772793885493, 0, 40.06130740472807,
                                       6.221494050501278,  0, 26.2586590607834,  6.5212365245674775, 0};
                EXPECT_EQ(e.data.spline.degree, 3);
                EXPECT_EQ(e.data.spline.control_count, 0);
                ASSERT_EQ(e.data.spline.fit_count, 3);
                ASSERT_EQ(e.fit.size(), 9u);
                for (int k = 0; k < 9; ++k) EXPECT_TRUE(near(e.fit[size_t(k)], fit[k])) << k;
                EXPECT_EQ(e.data.spline.has_start_tangent, 0);
            }
        }
    }
}

} // namespace

namespace {

/* Writes the format's bit codes, for objects made by hand. */
struct Writer {
    std::vector<unsigned char> buf;
    size_t n = 0;
    void bit(unsigned v)
    {
        if (n % 8 == 0) buf.push_back(0);
        if (v) buf.back() = uint8_t(buf.back() | (0x80u >> (n % 8)));
        ++n;
    }
    void bits(uint64_t v, int count)
    {
        for (int i = count - 1; i >= 0; --i) bit(unsigned((v >> i) & 1));
    }
    void B(unsigned v) { bit(v); }
    void BB(unsigned v) { bits(v, 2); }
    void RC(unsigned v) { bits(v, 8); }
    void RS(unsigned v) { RC(v & 0xFF); RC((v >> 8) & 0xFF); }
    void RL(uint32_t v) { RS(v & 0xFFFF); RS(v >> 16); }
    void RD(double d)
    {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) RC(unsigned((u >> (8 * i)) & 0xFF));
    }
    void BS(unsigned v)
    {
        if (v == 0) BB(2);
        else if (v == 256) BB(3);
        else if (v < 256) { BB(1); RC(v); }
        else { BB(0); RS(v); }
    }
    void BL(uint32_t v)
    {
        if (v == 0) BB(2);
        else if (v < 256) { BB(1); RC(v); }
        else { BB(0); RL(v); }
    }
    void BD(double d)
    {
        if (d == 0) BB(2);
        else if (d == 1) BB(1);
        else { BB(0); RD(d); }
    }
    void DD_same() { BB(0); }   /* a DD equal to its default */
    void H(unsigned code, uint64_t value)
    {
        int len = 0;
        for (uint64_t v = value; v; v >>= 8) ++len;
        bits(code, 4);
        bits(unsigned(len), 4);
        for (int i = len - 1; i >= 0; --i) RC(unsigned((value >> (8 * i)) & 0xFF));
    }
    void T(const std::string &s)
    {
        BS(unsigned(s.size()));
        for (char c : s) RC(uint8_t(c));
    }
};

/* An entity of model space made by hand: its common data (no image, no
 * reactors, BYLAYER everything) and then the body the test writes; the
 * handle stream holds the layer and what the test adds. */
struct Made {
    int version;
    Writer data, hdl;
    explicit Made(int ver, uint32_t reactors = 0) : version(ver)
    {
        data.B(0);                    /* no graphic image */
        data.BB(2);                   /* model space */
        data.BL(reactors);
        if (ver >= R2004) data.B(1);  /* no extension dictionary */
        if (ver >= R2013) data.B(0);  /* no binary data */
        if (ver < R2004) data.B(1);   /* no links */
        data.BS(256);                 /* BYLAYER */
        data.BD(1);                   /* linetype scale */
        data.BB(0);
        data.BB(0);
        if (ver >= R2007) {
            data.BB(0);               /* material */
            data.RC(0);               /* shadows */
        }
        if (ver >= R2010) { data.B(0); data.B(0); data.B(0); }   /* no visual styles */
        data.BS(0);                   /* visible */
        data.RC(29);                  /* lineweight */
        if (ver < R2004) hdl.H(3, 0); /* extension dictionary: none */
        hdl.H(5, 0x10);               /* layer */
    }
    /* A text as the release writes it: 8-bit bytes in the data stream, or
     * UTF-16 units in the string stream of R2007 and later. */
    void text(const std::string &bytes, const std::u16string &units)
    {
        if (version < R2007) { data.T(bytes); return; }
        str.BS(unsigned(units.size()));
        for (char16_t u : units) str.RS(u);
    }
    Writer str;
    const uint16_t *high = nullptr;
    bool decode(uint16_t type, Entity &e, size_t cut_bits = 0)
    {
        File f;
        f.version = version;
        o.handle = 0x50;
        o.type = type;
        o.data = Bits(data.buf.data(), data.buf.size(), version);
        o.data.size_bits = data.n - std::min(cut_bits, data.n);
        o.hdl = Bits(hdl.buf.data(), hdl.buf.size(), version);
        o.hdl.size_bits = hdl.n;
        o.has_strings = version >= R2007;
        o.str = o.has_strings ? Bits(str.buf.data(), str.buf.size(), version) : o.data;
        if (o.has_strings) o.str.size_bits = str.n;
        return decode_entity(f, o, high, e);
    }
    Object o;
};

TEST(DwgEntities, MadeEntitiesReadAsWritten)
{
    /* LWPOLYLINE of R2000: the first point raw, the next ones as
     * differences from the previous; bulges and widths by their counts. */
    Made m(R2000);
    m.data.BS(512 | 16 | 32 | 4); /* closed, bulges, widths, constant width */
    m.data.BD(0.5);
    m.data.BL(3);
    m.data.BL(3);
    m.data.BL(3);
    m.data.RD(1); m.data.RD(2);
    m.data.DD_same(); m.data.BB(1); m.data.RS(0); m.data.RS(0); /* x = 1, y: a new low half */
    m.data.BB(0); m.data.BB(0);
    for (int i = 0; i < 3; ++i) m.data.BD(i == 1 ? 0.25 : 0);
    for (int i = 0; i < 3; ++i) { m.data.BD(i); m.data.BD(i + 1); }
    Entity e;
    ASSERT_TRUE(m.decode(77, e));
    EXPECT_EQ(e.type, DWGKIT_LWPOLYLINE);
    EXPECT_EQ(e.layer, 0x10u);
    EXPECT_EQ(e.data.polyline.flags, DWGKIT_POLY_CLOSED);
    EXPECT_EQ(e.data.polyline.start_width, 0.5);
    ASSERT_EQ(e.lw.size(), 3u);
    EXPECT_EQ(e.lw[1].x, 1.0);
    EXPECT_EQ(e.lw[2].x, e.lw[1].x);
    EXPECT_EQ(e.lw[2].y, e.lw[1].y);
    EXPECT_EQ(e.lw[1].bulge, 0.25);
    EXPECT_EQ(e.lw[2].start_width, 2.0);
    EXPECT_EQ(e.lw[2].end_width, 3.0);

    /* INSERT of R2000: the four forms of the scale. */
    struct Scale { unsigned form; double x, y, z; double want[3]; };
    const Scale scales[] = {
        {3, 0, 0, 0, {1, 1, 1}},
        {2, 2.5, 0, 0, {2.5, 2.5, 2.5}},
        {1, 0, 3, 4, {1, 3, 4}},
        {0, 2, 3, 4, {2, 3, 4}},
    };
    for (const Scale &s : scales) {
        Made ins(R2000);
        ins.data.BD(0); ins.data.BD(0); ins.data.BD(0);   /* insertion */
        ins.data.BB(s.form);
        if (s.form == 2) ins.data.RD(s.x);
        if (s.form == 0) ins.data.RD(s.x);
        if (s.form == 0 || s.form == 1) {
            /* y and z as DDs against their default: a full raw double */
            ins.data.BB(3); ins.data.RD(s.y);
            ins.data.BB(3); ins.data.RD(s.z);
        }
        ins.data.BD(0);                                   /* rotation */
        ins.data.BD(0); ins.data.BD(0); ins.data.BD(1);   /* extrusion */
        ins.data.B(0);                                    /* no attributes */
        ins.hdl.H(5, 0x30);                               /* block record */
        /* into the Entity that held the LWPOLYLINE: nothing of it stays */
        Entity &ei = e;
        ASSERT_TRUE(ins.decode(7, ei)) << s.form;
        EXPECT_TRUE(ei.lw.empty());
        EXPECT_EQ(ei.type, DWGKIT_INSERT);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(ei.data.insert.scale[k], s.want[k]) << s.form << " " << k;
        EXPECT_EQ(ei.block, 0x30u);
        EXPECT_EQ(ei.data.insert.column_count, 1);
    }

    /* MINSERT of R2004 with attributes: their count, then the array, and
     * in the handle stream the block, the attributes and the SEQEND. */
    Made mi(R2004);
    for (int i = 0; i < 3; ++i) mi.data.BD(0);
    mi.data.BB(3);
    mi.data.BD(0);
    mi.data.BD(0); mi.data.BD(0); mi.data.BD(1);
    mi.data.B(1);
    mi.data.BL(2);
    mi.data.BS(3); mi.data.BS(2); mi.data.BD(10); mi.data.BD(20);
    mi.hdl.H(5, 0x30);
    mi.hdl.H(4, 0x51); mi.hdl.H(4, 0x52);
    mi.hdl.H(4, 0x53);
    Entity em;
    ASSERT_TRUE(mi.decode(8, em));
    EXPECT_EQ(em.name, "INSERT");
    EXPECT_EQ(em.data.insert.column_count, 3);
    EXPECT_EQ(em.data.insert.row_count, 2);
    EXPECT_EQ(em.data.insert.column_spacing, 10.0);
    EXPECT_EQ(em.data.insert.row_spacing, 20.0);
    EXPECT_EQ(em.data.insert.has_attribs, 1);
    EXPECT_EQ(em.owned, (std::vector<uint64_t>{0x51, 0x52}));
    EXPECT_EQ(em.seqend, 0x53u);
}

/* Counts that cannot fit the bits left, and data cut short: refused, with
 * nothing allocated by the count. */
TEST(DwgEntities, DamagedEntitiesAreRefused)
{
    const uint32_t huge = 0x7FFFFFF0u, negative = 0xFFFFFFFFu;
    struct Case { const char *what; int version; uint16_t type; uint32_t reactors; uint32_t count; };
    const Case cases[] = {
        {"LWPOLYLINE points", R2000, 77, 0, huge},
        {"LWPOLYLINE points below zero", R2000, 77, 0, negative},
        {"SPLINE knots", R2000, 36, 0, huge},
        {"SPLINE fit points", R2004, 36, 0, huge},
        {"POLYLINE owned vertices", R2004, 15, 0, huge},
        {"INSERT owned attributes", R2004, 7, 0, huge},
        {"reactors", R2004, 19, huge, 0},
        {"graphic image", R2000, 19, 0, huge},
        {"BLOCK name length", R2000, 4, 0, 30000},
    };
    /* Each case once with a count that fits (read), once with its own. */
    for (const Case &c : cases)
    for (bool fits : {true, false}) {
        uint32_t count = fits ? (c.type == 4 ? 1u : 0u) : c.count;
        Made m(c.version, fits ? 0 : c.reactors);
        if (std::strcmp(c.what, "graphic image") == 0) {
            /* the image flag and its size come first */
            m.data = Writer();
            m.data.B(1);
            m.data.RL(count);
            m.data.BB(2); m.data.BL(0); m.data.B(1); m.data.BS(256); m.data.BD(1);
            m.data.BB(0); m.data.BB(0); m.data.BS(0); m.data.RC(29);
        }
        switch (c.type) {
        case 77:
            m.data.BS(0);
            m.data.BL(count);
            break;
        case 36:
            if (c.version == R2004) {
                m.data.BL(2); m.data.BL(3);            /* fit points, degree 3 */
                m.data.BD(0);
                for (int i = 0; i < 6; ++i) m.data.BD(0);
                m.data.BL(count);
            } else {
                m.data.BL(1); m.data.BL(3);            /* control points, degree 3 */
                m.data.B(0); m.data.B(0); m.data.B(0);
                m.data.BD(0); m.data.BD(0);
                m.data.BL(count); m.data.BL(1); m.data.B(0);
            }
            break;
        case 15:
            m.data.BS(0); m.data.BS(0); m.data.BD(0); m.data.BD(0);
            m.data.B(1); m.data.BD(0); m.data.B(1);   /* thickness 0, elevation 0, extrusion (0,0,1) */
            m.data.BL(count);
            break;
        case 7:
            for (int i = 0; i < 3; ++i) m.data.BD(0);
            m.data.BB(3); m.data.BD(0);
            m.data.BD(0); m.data.BD(0); m.data.BD(1);
            m.data.B(1);
            m.data.BL(count);
            break;
        case 4:
            m.data.BS(count);
            m.data.RC('A');
            break;
        default:   /* LINE */
            m.data.B(1); m.data.RD(0); m.data.DD_same(); m.data.RD(0); m.data.DD_same();
            m.data.B(1); m.data.B(1);
            break;
        }
        if (c.type == 7) m.hdl.H(5, 0x30);                      /* block record */
        if (c.type == 7 || c.type == 15) m.hdl.H(4, 0x60);     /* SEQEND */
        for (int k = 0; k < 64; ++k) m.data.RC(0);   /* some bits to spare, far fewer than the count needs */
        Entity e;
        EXPECT_EQ(m.decode(c.type, e), fits) << c.what << (fits ? " (a count that fits)" : "");
        EXPECT_LT(e.lw.size() + e.knots.size() + e.fit.size() + e.owned.size(), 100u) << c.what;
    }
}

/* Every entity of the sample drawings with its data or its handle stream
 * cut short: refused when the cut takes bits it reads, never a read past
 * the end. */
TEST(DwgEntities, SampleEntitiesCutShort)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    for (const char *name : {"ldwg_example_2000.dwg", "ldwg_example_2018.dwg", "ldwg_example_r14.dwg"}) {
        Walk w;
        ASSERT_TRUE(walk(samples() + "/dwg/" + name, w));
        size_t refused = 0, tried = 0;
        for (const MapEntry &m : w.f.map) {
            auto it = w.rest.find(m.handle);
            if (it == w.rest.end() || !read_through(it->second.type)) continue;
            for (int stream = 0; stream < 2; ++stream) {
                Object o;
                if (!frame_object(w.f, m.offset, o, w.d)) continue;
                Entity e;
                ++tried;
                if (stream == 0) {
                    /* R13/R14 entities find their data's end themselves: cut the object */
                    if (o.data.size_bits < 16) continue;
                    o.data.size_bits -= 16;
                    if (o.data.version <= R14) o.hdl = Bits();
                } else {
                    if (o.hdl.size_bits - o.hdl.pos < 16) { --tried; continue; }
                    o.hdl.size_bits -= 16;
                }
                if (!decode_entity(w.f, o, nullptr, e)) ++refused;
            }
        }
        EXPECT_GT(tried, 50u) << name;
        EXPECT_EQ(refused, tried) << name;
    }
}

} // namespace

namespace {

/* The handles an entity gives name objects of the right kind: its layer
 * a LAYER, its linetype an LTYPE, its block a block record, its owner
 * (inside a block) a block record, POLYLINE or INSERT, its sub-entities
 * VERTEX or ATTRIB entities and a SEQEND. */
TEST(DwgEntities, HandlesNameObjectsOfTheirKind)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    const uint16_t LAYER = 0x33, LTYPE = 0x39, BLOCK_HEADER = 0x31, SEQEND = 6, ATTRIB = 2, INSERT = 7,
                   MINSERT = 8;
    auto is_vertex = [](uint16_t t) { return t >= 10 && t <= 14; };
    auto is_polyline = [](uint16_t t) { return t == 15 || t == 16 || t == 29 || t == 30; };
    for (const char *name : {"ldwg_example_r13.dwg", "ldwg_example_r14.dwg", "ldwg_example_2000.dwg",
                             "ldwg_example_2004.dwg", "ldwg_example_2010.dwg", "ldwg_example_2013.dwg",
                             "ldwg_example_2018.dwg", "ldwg_2010_gh209_1.dwg"}) {
        Walk w;
        ASSERT_TRUE(walk(samples() + "/dwg/" + name, w)) << name;
        std::ostringstream out;
        int bad = 0;
        auto type_of_handle = [&](uint64_t h) -> int {
            auto it = w.types.find(h);
            return it == w.types.end() ? -1 : it->second;
        };
        auto expect = [&](const Entity &e, const char *what, uint64_t h, bool ok) {
            if (ok) return;
            if (++bad <= 20)
                out << std::hex << e.handle << " " << e.name << ": " << what << " " << h << " is of type "
                    << std::dec << type_of_handle(h) << "\n";
        };
        size_t subs = 0;
        for (const auto &kv : w.ents) {
            const Entity &e = kv.second;
            uint16_t type = w.rest[e.handle].type;
            expect(e, "layer", e.layer, type_of_handle(e.layer) == LAYER);
            if (e.ltype) expect(e, "linetype", e.ltype, type_of_handle(e.ltype) == LTYPE);
            if (e.entmode == 0) {
                int t = type_of_handle(e.owner);
                expect(e, "owner", e.owner, t == BLOCK_HEADER || is_polyline(uint16_t(t)) || t == INSERT || t == MINSERT);
            }
            if (type == INSERT || type == MINSERT || (type >= 20 && type <= 26))
                expect(e, "block", e.block, type_of_handle(e.block) == BLOCK_HEADER);
            std::vector<uint64_t> sub = e.owned;
            if (e.first_sub) sub.push_back(e.first_sub);
            if (e.last_sub) sub.push_back(e.last_sub);
            for (uint64_t h : sub) {
                int t = type_of_handle(h);
                expect(e, "sub-entity", h, is_polyline(type) ? is_vertex(uint16_t(t)) : t == ATTRIB);
                ++subs;
            }
            if (is_polyline(type) || ((type == INSERT || type == MINSERT) && e.data.insert.has_attribs))
                expect(e, "SEQEND", e.seqend, type_of_handle(e.seqend) == SEQEND);
        }
        EXPECT_EQ(bad, 0) << name << "\n" << out.str();
        EXPECT_GT(subs, 0u) << name;
    }
}

} // namespace

namespace {

/* Texts and tags reach the record in the ANSI code page: 8-bit ones
 * through the drawing's code page, those of R2007 and later from UTF-16;
 * text_len counts the bytes kept. */
TEST(DwgEntities, TextsInTheAnsiCodePage)
{
    bool known = false;
    const uint16_t *cyrillic = kit::codepage_table("ANSI_1251", &known);
    ASSERT_TRUE(known);
    struct Case { int version; uint16_t type; const uint16_t *high; std::string bytes; std::u16string units; const char *want; };
    const Case cases[] = {
        {R2000, 1, nullptr, "Gr\xFC\xDF" "e", u"", "Gr\xFC\xDF" "e"},
        {R2000, 1, cyrillic, "\xC0z", u"", "?z"},            /* Cyrillic A has no ANSI byte */
        {R2010, 1, nullptr, "", u"Gr\u00FC\u00DFe \u20AC", "Gr\xFC\xDF" "e \x80"},
        {R2018, 2, nullptr, "", u"\u00C5ngstr\u00F6m", "\xC5ngstr\xF6m"},
        {R2004, 2, nullptr, "\xE9t\xE9", u"", "\xE9t\xE9"},
    };
    for (const Case &c : cases) {
        Made m(c.version);
        m.high = c.high;
        m.data.RC(0xFF ^ 0x02 ^ 0x40);   /* everything at its default but the alignment and hjust */
        m.data.RD(1); m.data.RD(2);       /* insertion */
        m.data.DD_same(); m.data.DD_same();
        m.data.B(1);                      /* extrusion (0, 0, 1) */
        m.data.B(1);                      /* no thickness */
        m.data.RD(0.5);                   /* height */
        m.text(c.bytes, c.units);
        m.data.BS(1);                     /* centred */
        m.hdl.H(5, 0x11);                 /* text style */
        if (c.type == 2) {
            if (c.version >= R2010) m.data.RC(0);
            if (c.version >= R2018) m.data.RC(1);   /* a single line */
            m.text(c.bytes, c.units);               /* the tag the same as the value */
            m.data.BS(0);
            m.data.RC(8);                           /* preset */
            if (c.version >= R2007) m.data.B(0);
        }
        Entity e;
        ASSERT_TRUE(m.decode(c.type, e)) << c.version;
        EXPECT_STREQ(e.data.text.text, c.want) << c.version;
        EXPECT_EQ(e.text_len, std::strlen(c.want)) << c.version;
        EXPECT_FALSE(e.text_cut);
        EXPECT_EQ(e.data.text.height, 0.5);
        EXPECT_EQ(e.data.text.hjust, 1);
        EXPECT_EQ(e.data.text.alignment[0], 1.0);   /* the DD's default: the insertion point */
        EXPECT_EQ(e.data.text.width_factor, 0.0);   /* none given, as the DXF reader has it */
        if (c.type == 2) {
            EXPECT_STREQ(e.data.text.tag, c.want) << c.version;
            EXPECT_EQ(e.data.text.attr_flags, 8);
        }
    }

    /* A text longer than the record: cut as the DXF reader cuts it, and told. */
    Made m(R2000);
    m.data.RC(0xFF);
    m.data.RD(0); m.data.RD(0);
    m.data.B(1); m.data.B(1);
    m.data.RD(1);
    m.text(std::string(2000, 'x'), u"");
    m.hdl.H(5, 0x11);
    Entity e;
    ASSERT_TRUE(m.decode(1, e));
    EXPECT_TRUE(e.text_cut);
    EXPECT_EQ(e.text_len, size_t(DWGKIT_TEXT_MAX - 1));
    EXPECT_EQ(std::strlen(e.data.text.text), size_t(DWGKIT_TEXT_MAX - 1));
}

/* A width factor of 1 comes as 0, "none given", as from a DXF that leaves
 * the default out: flagged as the default, stored as 1, or stored as a
 * rounding off 1 that a DXF writer prints as 1.  (R13/R14 texts take the
 * same path after their fields; the twin samples of R13 and R14 show it.) */
TEST(DwgEntities, TextWidthFactorOfOneIsNoneGiven)
{
    struct Case { int version; bool flagged; double stored, want; };
    const Case cases[] = {
        {R2000, true, 0, 0}, {R2000, false, 1.0, 0}, {R2000, false, 0.99999999999999989, 0},
        {R2000, false, 1.25, 1.25}, {R2018, false, 1.0, 0}, {R2018, false, 0.8, 0.8},
    };
    for (const Case &c : cases) {
        Made m(c.version);
        m.data.RC(c.flagged ? 0xFF : 0xFF ^ 0x10);
        m.data.RD(1); m.data.RD(2);
        m.data.B(1); m.data.B(1);                      /* extrusion, thickness */
        m.data.RD(0.5);                                /* height */
        if (!c.flagged) m.data.RD(c.stored);
        m.text("w", u"w");
        m.hdl.H(5, 0x11);
        Entity e;
        ASSERT_TRUE(m.decode(1, e)) << c.version << " " << c.stored;
        EXPECT_EQ(e.data.text.height, 0.5) << c.version << " " << c.stored;
        EXPECT_EQ(e.data.text.width_factor, c.want) << c.version << " " << c.stored;
    }
}

} // namespace

namespace {

/* Sample entities with bits flipped here and there: whatever they decode
 * to, nothing is read outside the object and nothing is sized beyond what
 * its bits could hold. */
TEST(DwgEntities, FlippedBitsStayInside)
{
    if (!have_samples()) GTEST_SKIP() << "the sample drawings are missing (" << samples() << ")";
    for (const char *name : {"ldwg_example_2000.dwg", "ldwg_example_2018.dwg"}) {
        Walk w;
        ASSERT_TRUE(walk(samples() + "/dwg/" + name, w));
        /* The objects are in buffers of this test (the file's bytes or
         * the section the file structure decompressed). */
        unsigned char *objects = const_cast<unsigned char *>(w.f.objects);
        uint32_t seed = 12345;
        auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
        size_t decoded = 0;
        for (const MapEntry &m : w.f.map) {
            if (!w.rest.count(m.handle)) continue;
            Object o;
            if (!frame_object(w.f, m.offset, o, w.d)) continue;
            size_t first = size_t(m.offset) + 4, bytes = o.size;   /* past the size field */
            if (bytes < 8 || first + bytes > w.f.objects_size) continue;
            for (int round = 0; round < 8; ++round) {
                size_t at[3];
                unsigned char mask[3];
                for (int k = 0; k < 3; ++k) {
                    at[k] = first + next() % (bytes - 4);
                    mask[k] = uint8_t(1u << (next() % 8));
                    objects[at[k]] ^= mask[k];
                }
                Object f;
                Entity e;
                if (frame_object(w.f, m.offset, f, w.d) && is_entity_type(w.f, f.type) &&
                    decode_entity(w.f, f, nullptr, e)) {
                    ++decoded;
                    size_t bits = size_t(f.size) * 8;
                    EXPECT_LE(e.lw.size() * 4 + e.knots.size() * 2 + e.fit.size() * 2 + e.ctrl.size() * 2 +
                                  e.owned.size() * 8,
                              bits + 64);
                }
                for (int k = 2; k >= 0; --k) objects[at[k]] ^= mask[k];
            }
        }
        EXPECT_GT(decoded, 100u) << name;
        w.d.audit.clear();
    }
}

} // namespace
