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

std::string samples()
{
    const char *shared = std::getenv("KELM_SHARED");
    return std::string(shared ? shared : KELM_SOURCE_DIR "/../shared") + "/testdata";
}

bool slurp(const std::string &path, std::vector<unsigned char> &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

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
    std::vector<const kit::Ent *> vertices;   /* the VERTEX entities behind a POLYLINE */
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
    if (e.type == DWGKIT_POLYLINE)
        for (uint32_t k = i + 1; k < t.d.ents.size() && t.d.ents[k].type == DWGKIT_VERTEX; ++k)
            x.vertices.push_back(&t.d.ents[k]);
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
                DWGKIT_VERTEX_DATA v;
                std::memcpy(&v, x.vertices[k]->data, sizeof v);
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
