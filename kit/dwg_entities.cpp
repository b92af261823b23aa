/* Stands in for the outside drawing reading kit: the DWG entity records.
 *
 * dwg_entities.cpp: is_entity_type and decode_entity (dwg_internal.h).  An
 * entity is read in three parts: the common entity data from the data
 * stream (graphic image, entity mode, colour, linetype and plot style
 * flags, invisibility), its type's own fields, and the handles from the
 * handle stream (owner, reactors, layer, linetype, sub-entities, block).
 * The record is filled as the DXF reader fills it for the same entity:
 * angles in radians, the same defaults, texts through to_ansi.  Types the
 * kit keeps no record of get their common data only.
 *
 * Every count the file gives is checked against the bits left before
 * anything is sized by it; a read past the end leaves the stream bad, and
 * decode_entity then returns false.
 */
#include "dwg_internal.h"

#include <cmath>
#include <cstring>

namespace kit {
namespace dwg {

namespace {

/* Fixed object types of the entities. */
enum {
    T_TEXT = 1, T_ATTRIB = 2, T_ATTDEF = 3, T_BLOCK = 4, T_ENDBLK = 5, T_SEQEND = 6,
    T_INSERT = 7, T_MINSERT = 8,
    T_VERTEX_2D = 10, T_VERTEX_3D = 11, T_VERTEX_MESH = 12, T_VERTEX_PFACE = 13, T_VERTEX_PFACE_FACE = 14,
    T_POLYLINE_2D = 15, T_POLYLINE_3D = 16, T_ARC = 17, T_CIRCLE = 18, T_LINE = 19,
    T_DIM_ORDINATE = 20, T_DIM_LINEAR = 21, T_DIM_ALIGNED = 22, T_DIM_ANG3PT = 23, T_DIM_ANG2LN = 24,
    T_DIM_RADIUS = 25, T_DIM_DIAMETER = 26,
    T_POINT = 27, T_3DFACE = 28, T_POLYLINE_PFACE = 29, T_POLYLINE_MESH = 30, T_SOLID = 31, T_TRACE = 32,
    T_SHAPE = 33, T_VIEWPORT = 34, T_ELLIPSE = 35, T_SPLINE = 36, T_REGION = 37, T_3DSOLID = 38, T_BODY = 39,
    T_RAY = 40, T_XLINE = 41, T_OLEFRAME = 43, T_MTEXT = 44, T_LEADER = 45, T_TOLERANCE = 46, T_MLINE = 47,
    T_OLE2FRAME = 74, T_LWPOLYLINE = 77, T_HATCH = 78, T_PROXY_ENTITY = 498
};

const int FIRST_CLASS = 500;
const uint16_t ENTITY_CLASS_ID = 0x1F2;

/* The DXF name of a fixed entity type, nullptr for another type. */
const char *fixed_name(uint16_t type)
{
    switch (type) {
    case T_TEXT: return "TEXT";
    case T_ATTRIB: return "ATTRIB";
    case T_ATTDEF: return "ATTDEF";
    case T_BLOCK: return "BLOCK";
    case T_ENDBLK: return "ENDBLK";
    case T_SEQEND: return "SEQEND";
    case T_INSERT: case T_MINSERT: return "INSERT";
    case T_VERTEX_2D: case T_VERTEX_3D: case T_VERTEX_MESH: case T_VERTEX_PFACE: case T_VERTEX_PFACE_FACE:
        return "VERTEX";
    case T_POLYLINE_2D: case T_POLYLINE_3D: case T_POLYLINE_PFACE: case T_POLYLINE_MESH: return "POLYLINE";
    case T_ARC: return "ARC";
    case T_CIRCLE: return "CIRCLE";
    case T_LINE: return "LINE";
    case T_DIM_ORDINATE: case T_DIM_LINEAR: case T_DIM_ALIGNED: case T_DIM_ANG3PT: case T_DIM_ANG2LN:
    case T_DIM_RADIUS: case T_DIM_DIAMETER: return "DIMENSION";
    case T_POINT: return "POINT";
    case T_3DFACE: return "3DFACE";
    case T_SOLID: return "SOLID";
    case T_TRACE: return "TRACE";
    case T_SHAPE: return "SHAPE";
    case T_VIEWPORT: return "VIEWPORT";
    case T_ELLIPSE: return "ELLIPSE";
    case T_SPLINE: return "SPLINE";
    case T_REGION: return "REGION";
    case T_3DSOLID: return "3DSOLID";
    case T_BODY: return "BODY";
    case T_RAY: return "RAY";
    case T_XLINE: return "XLINE";
    case T_OLEFRAME: return "OLEFRAME";
    case T_MTEXT: return "MTEXT";
    case T_LEADER: return "LEADER";
    case T_TOLERANCE: return "TOLERANCE";
    case T_MLINE: return "MLINE";
    case T_OLE2FRAME: return "OLE2FRAME";
    case T_LWPOLYLINE: return "LWPOLYLINE";
    case T_HATCH: return "HATCH";
    case T_PROXY_ENTITY: return "ACAD_PROXY_ENTITY";
    default: return nullptr;
    }
}

/* The class of an object type >= 500: classes are numbered from 500 in
 * the order of the classes section, so the list is tried at that index
 * first. */
const Class *class_of(const File &f, uint16_t type)
{
    if (type < FIRST_CLASS) return nullptr;
    size_t i = size_t(type - FIRST_CLASS);
    if (i < f.class_list.size() && f.class_list[i].number == type) return &f.class_list[i];
    for (const Class &c : f.class_list)
        if (c.number == type) return &c;
    return nullptr;
}

/* What the common entity data announces for the handle stream. */
struct Common {
    int entmode = 2;
    uint32_t reactors = 0;
    bool xdic_missing = false;
    bool bylayer_ltype = true;   /* R13/R14 */
    bool nolinks = true;         /* R13-R2000 */
    bool colour_book = false;    /* R2004+: a colour book entry by handle */
    unsigned ltype_flags = 0, plotstyle_flags = 0, material_flags = 0;
    bool full_vs = false, face_vs = false, edge_vs = false;
};

/* Reads the common entity data from the data stream. */
bool read_common(Object &o, Entity &e, Common &c)
{
    Bits &b = o.data;
    int ver = b.version;
    if (b.B()) {
        /* The graphic image: skipped by its size. */
        uint64_t n = ver >= R2010 ? b.BLL() : b.RL();
        if (b.bad || n > b.left() / 8) return false;
        b.seek(b.pos + size_t(n) * 8);
    }
    if (ver <= R14) {
        /* The data's size in bits (counted, as every position of the
         * object, from its start): the data ends and the handle stream
         * starts there. */
        uint32_t bits = b.RL();
        if (b.bad || bits > b.size_bits || bits < b.pos) return false;
        o.hdl = b.sub(bits, b.size_bits);
        b.size_bits = bits;
    }
    c.entmode = int(b.BB());
    c.reactors = uint32_t(b.BL());
    if (ver >= R2004) c.xdic_missing = b.B() != 0;
    if (ver >= R2013) (void)b.B();   /* binary data present */
    if (ver <= R14) c.bylayer_ltype = b.B() != 0;
    if (ver < R2004) c.nolinks = b.B() != 0;
    e.colour = b.ENC();
    c.colour_book = e.colour.book_handle;
    (void)b.BD();                    /* linetype scale */
    if (ver >= R2000) {
        c.ltype_flags = b.BB();
        c.plotstyle_flags = b.BB();
    }
    if (ver >= R2007) {
        c.material_flags = b.BB();
        (void)b.RC();                /* shadow flags */
    }
    if (ver >= R2010) {
        c.full_vs = b.B() != 0;
        c.face_vs = b.B() != 0;
        c.edge_vs = b.B() != 0;
    }
    e.invisible = (b.BS() & 1) != 0;
    if (ver >= R2000) (void)b.RC();  /* lineweight */
    e.entmode = c.entmode;
    e.ltype_flags = ver >= R2000 ? int(c.ltype_flags) : (c.bylayer_ltype ? 0 : 3);
    return !b.bad;
}

/* An absolute handle from the handle stream. */
uint64_t handle(Object &o)
{
    HandleRef r = o.hdl.H();
    return absolute_handle(r, o.handle);
}

/* Reads the common handles from the handle stream. */
bool read_common_handles(Object &o, Entity &e, const Common &c)
{
    Bits &h = o.hdl;
    int ver = o.data.version;
    if (c.entmode == 0) e.owner = handle(o);
    /* A handle takes at least a byte. */
    if (c.reactors > h.left() / 8) return false;
    for (uint32_t i = 0; i < c.reactors; ++i) (void)h.H();
    if (!c.xdic_missing) (void)h.H();
    if (ver <= R14) {
        e.layer = handle(o);
        if (!c.bylayer_ltype) e.ltype = handle(o);
    }
    if (ver < R2004 && !c.nolinks) {
        e.prev = handle(o);
        e.next = handle(o);
    }
    if (ver >= R2004 && c.colour_book) (void)h.H();
    if (ver >= R2000) {
        e.layer = handle(o);
        if (c.ltype_flags == 3) e.ltype = handle(o);
    }
    if (ver >= R2007 && c.material_flags == 3) (void)h.H();
    if (ver >= R2000 && c.plotstyle_flags == 3) (void)h.H();
    if (ver >= R2010) {
        if (c.full_vs) (void)h.H();
        if (c.face_vs) (void)h.H();
        if (c.edge_vs) (void)h.H();
    }
    return !h.bad;
}

/* The extrusion and thickness as the DXF reader keeps them: a zero
 * extrusion is (0, 0, 1), and (0, 0, 1) and a zero thickness count as
 * absent. */
void set_extrusion(Entity &e, const double x[3])
{
    if (x[0] == 0 && x[1] == 0 && (x[2] == 0 || x[2] == 1)) {
        e.has_extrusion = false;
        e.extrusion[0] = e.extrusion[1] = 0;
        e.extrusion[2] = 1;
        return;
    }
    e.has_extrusion = true;
    std::memcpy(e.extrusion, x, sizeof e.extrusion);
}

void set_thickness(Entity &e, double t)
{
    e.thickness = t;
    e.has_thickness = t != 0;
}

void copy3(double *to, const double *from) { std::memcpy(to, from, 3 * sizeof(double)); }

/* A text of the text stream into out (cap bytes) through to_ansi; the
 * bytes written. */
size_t read_text(Object &o, const uint16_t *high, Entity &e, char *out, size_t cap, bool *cut = nullptr)
{
    bool utf8 = false;
    std::string s = o.text_stream().T(&utf8);
    e.utf8 = utf8;
    bool c = false;
    size_t n = to_ansi(s.data(), s.size(), utf8, utf8 ? nullptr : high, out, cap, &c);
    if (cut) *cut = c;
    return n;
}

/* TEXT, and the text part of ATTRIB and ATTDEF. */
void read_text_fields(Object &o, const uint16_t *high, Entity &e)
{
    Bits &b = o.data;
    DWGKIT_TEXT_DATA &T = e.data.text;
    double ext[3] = {0, 0, 1};
    if (b.version <= R14) {
        double elevation = b.BD();
        double ins[2], al[2];
        b.RD2(ins);
        b.RD2(al);
        b.BD3(ext);
        set_thickness(e, b.BD());
        T.oblique = b.BD();
        T.rotation = b.BD();
        T.height = b.BD();
        T.width_factor = b.BD();
        e.text_len = read_text(o, high, e, T.text, sizeof T.text, &e.text_cut);
        T.generation = b.BS();
        T.hjust = b.BS();
        T.vjust = b.BS();
        T.insertion[0] = ins[0]; T.insertion[1] = ins[1]; T.insertion[2] = elevation;
        T.alignment[0] = al[0]; T.alignment[1] = al[1]; T.alignment[2] = elevation;
    } else {
        unsigned fl = b.RC();
        double elevation = (fl & 0x01) ? 0 : b.RD();
        b.RD2(T.insertion);
        T.insertion[2] = elevation;
        /* An alignment point left out is the origin (at the elevation). */
        if (!(fl & 0x02)) {
            T.alignment[0] = b.DD(T.insertion[0]);
            T.alignment[1] = b.DD(T.insertion[1]);
        }
        T.alignment[2] = elevation;
        b.BE(ext);
        set_thickness(e, b.BT());
        T.oblique = (fl & 0x04) ? 0 : b.RD();
        T.rotation = (fl & 0x08) ? 0 : b.RD();
        T.height = b.RD();
        T.width_factor = (fl & 0x10) ? 0 : b.RD();
        e.text_len = read_text(o, high, e, T.text, sizeof T.text, &e.text_cut);
        T.generation = (fl & 0x20) ? 0 : b.BS();
        T.hjust = (fl & 0x40) ? 0 : b.BS();
        T.vjust = (fl & 0x80) ? 0 : b.BS();
    }
    /* The alignment point means something only for a justified text; for
     * one at its insertion point the DXF reader gives the insertion point,
     * whatever the file holds there. */
    if (T.hjust == 0 && T.vjust == 0) copy3(T.alignment, T.insertion);
    /* A width factor of 1 is the default, which DXF writers leave out and
     * the DXF reader gives as 0, "none given"; R2000 and later flag it in
     * the data flags, but some writers store it all the same, and as a
     * value a rounding off 1 (0.99999999999999989) that a DXF writer prints
     * as 1 and so leaves out too. */
    if (std::fabs(T.width_factor - 1.0) < 1e-12) T.width_factor = 0;
    set_extrusion(e, ext);
    (void)o.hdl.H();   /* text style */
}

/* ATTRIB and ATTDEF after their text part. */
void read_attribute(Object &o, const uint16_t *high, Entity &e, bool definition)
{
    Bits &b = o.data;
    DWGKIT_TEXT_DATA &T = e.data.text;
    if (b.version >= R2010) (void)b.RC();   /* version */
    if (b.version >= R2018) {
        /* 1: a single line; a multi-line attribute embeds an MTEXT that
         * this reader does not take apart, so its tag is not reached. */
        unsigned kind = b.RC();
        if (kind != 1) return;
    }
    read_text(o, high, e, T.tag, sizeof T.tag);
    (void)b.BS();                            /* field length */
    T.attr_flags = int16_t(b.RC());
    if (b.version >= R2007) (void)b.B();    /* lock position */
    if (definition) {
        if (b.version >= R2010) (void)b.RC();
        (void)o.text_stream().T();           /* prompt */
    }
}

/* The sub-entities of a POLYLINE or an INSERT with attributes: R2004+
 * gives their count in the data stream. */
bool read_owned_count(Bits &b, Object &o, uint32_t *n)
{
    *n = 0;
    if (b.version < R2004) return true;
    int32_t v = b.BL();
    if (b.bad || v < 0 || uint32_t(v) > o.hdl.left() / 8) return false;
    *n = uint32_t(v);
    return true;
}

/* ... and their handles, then the SEQEND. */
bool read_owned(Object &o, Entity &e, uint32_t n)
{
    if (o.data.version < R2004) {
        e.first_sub = handle(o);
        e.last_sub = handle(o);
    } else {
        if (n > o.hdl.left() / 8) return false;
        e.owned.reserve(n);
        for (uint32_t i = 0; i < n && !o.hdl.bad; ++i) e.owned.push_back(handle(o));
    }
    e.seqend = handle(o);
    return !o.hdl.bad;
}

bool read_insert(Object &o, Entity &e, bool multiple)
{
    Bits &b = o.data;
    DWGKIT_INSERT_DATA &I = e.data.insert;
    b.BD3(I.insertion);
    if (b.version <= R14) {
        b.BD3(I.scale);
    } else {
        switch (b.BB()) {
        case 3: I.scale[0] = I.scale[1] = I.scale[2] = 1; break;
        case 1: I.scale[0] = 1; I.scale[1] = b.DD(1); I.scale[2] = b.DD(1); break;
        case 2: I.scale[0] = I.scale[1] = I.scale[2] = b.RD(); break;
        default:
            I.scale[0] = b.RD();
            I.scale[1] = b.DD(I.scale[0]);
            I.scale[2] = b.DD(I.scale[0]);
            break;
        }
    }
    I.rotation = b.BD();
    double ext[3];
    b.BD3(ext);
    set_extrusion(e, ext);
    I.has_attribs = int16_t(b.B());
    uint32_t owned = 0;
    if (I.has_attribs && !read_owned_count(b, o, &owned)) return false;
    I.column_count = I.row_count = 1;
    if (multiple) {
        I.column_count = b.BS();
        I.row_count = b.BS();
        I.column_spacing = b.BD();
        I.row_spacing = b.BD();
    }
    e.block = handle(o);
    if (I.has_attribs && !read_owned(o, e, owned)) return false;
    return true;
}

/* POLYLINE 2D, 3D, polyface and mesh. */
bool read_polyline(Object &o, Entity &e, uint16_t type)
{
    Bits &b = o.data;
    DWGKIT_POLYLINE_DATA &P = e.data.polyline;
    switch (type) {
    case T_POLYLINE_2D: {
        P.flags = b.BS();
        P.smooth = b.BS();
        P.start_width = b.BD();
        P.end_width = b.BD();
        set_thickness(e, b.BT());
        P.elevation = b.BD();
        double ext[3];
        b.BE(ext);
        set_extrusion(e, ext);
        break;
    }
    case T_POLYLINE_3D:
        P.smooth = int16_t(b.RC());
        P.flags = int16_t(b.RC() | DWGKIT_POLY_3D);
        break;
    case T_POLYLINE_PFACE:
        P.flags = DWGKIT_POLY_POLYFACE;
        P.vertex_count = b.BS();
        P.face_count = b.BS();
        break;
    default:   /* mesh */
        P.flags = int16_t(b.BS() | DWGKIT_POLY_MESH);
        P.smooth = b.BS();
        P.vertex_count = b.BS();
        P.face_count = b.BS();
        (void)b.BS();   /* M density */
        (void)b.BS();   /* N density */
        break;
    }
    uint32_t owned = 0;
    if (!read_owned_count(b, o, &owned)) return false;
    if (!read_owned(o, e, owned)) return false;
    if (b.version >= R2004 && kelm_fits<int32_t>(e.owned.size())) P.vertices = int32_t(e.owned.size());
    return true;
}

void read_vertex(Object &o, Entity &e, uint16_t type)
{
    Bits &b = o.data;
    DWGKIT_VERTEX_DATA &V = e.data.vertex;
    if (type == T_VERTEX_PFACE_FACE) {
        V.flags = DWGKIT_VERTEX_FACE;
        int16_t n = 0;
        for (int k = 0; k < 4; ++k) {
            V.face[k] = b.BS();
            if (V.face[k] != 0) n = int16_t(k + 1);
        }
        V.face_count = n;
        return;
    }
    V.flags = int16_t(b.RC());
    b.BD3(V.point);
    if (type != T_VERTEX_2D) return;
    double sw = b.BD();
    if (sw < 0) {
        V.start_width = V.end_width = -sw;
    } else {
        V.start_width = sw;
        V.end_width = b.BD();
    }
    V.bulge = b.BD();
    if (b.version >= R2010) (void)b.BL();   /* vertex id */
    (void)b.BD();                            /* tangent direction */
}

void read_dimension(Object &o, const uint16_t *high, Entity &e, uint16_t type)
{
    Bits &b = o.data;
    DWGKIT_DIMENSION_DATA &D = e.data.dimension;
    if (b.version >= R2010) (void)b.RC();   /* version */
    double ext[3];
    b.BD3(ext);
    set_extrusion(e, ext);
    b.RD2(D.text_mid);
    double elevation = b.BD();
    D.text_mid[2] = elevation;
    unsigned flags1 = b.RC();
    read_text(o, high, e, D.text, sizeof D.text);
    (void)b.BD();                  /* text rotation */
    (void)b.BD();                  /* horizontal direction */
    double scale[3];
    b.BD3(scale);                  /* insertion scale */
    (void)b.BD();                  /* insertion rotation */
    if (b.version >= R2000) {
        (void)b.BS();              /* attachment point */
        (void)b.BS();              /* line spacing style */
        (void)b.BD();              /* line spacing factor */
        D.measurement = b.BD();
    }
    if (b.version >= R2007) {
        (void)b.B();
        (void)b.B();               /* arrow flips */
        (void)b.B();
    }
    b.RD2(D.block_insertion);
    D.block_insertion[2] = elevation;
    /* DXF 70: the dimension type, 32 for a block of this dimension alone,
     * 64 for an X ordinate, 128 for text at a position of the user's. */
    int16_t kind = 0;
    switch (type) {
    case T_DIM_ORDINATE: {
        kind = 6;
        b.BD3(D.def_point);
        b.BD3(D.point_a);
        b.BD3(D.point_b);
        if (b.RC() & 1) kind = int16_t(kind | 64);
        break;
    }
    case T_DIM_LINEAR:
        kind = 0;
        b.BD3(D.point_a);
        b.BD3(D.point_b);
        b.BD3(D.def_point);
        (void)b.BD();              /* extension line rotation */
        D.rotation = b.BD();
        break;
    case T_DIM_ALIGNED:
        kind = 1;
        b.BD3(D.point_a);
        b.BD3(D.point_b);
        b.BD3(D.def_point);
        (void)b.BD();
        break;
    case T_DIM_ANG3PT:
        kind = 5;
        b.BD3(D.def_point);
        b.BD3(D.point_a);
        b.BD3(D.point_b);
        b.BD3(D.point_c);
        break;
    case T_DIM_ANG2LN:
        kind = 2;
        b.RD2(D.point_e);
        D.point_e[2] = elevation;
        b.BD3(D.point_a);
        b.BD3(D.point_b);
        b.BD3(D.point_c);
        b.BD3(D.def_point);
        break;
    case T_DIM_RADIUS:
        kind = 4;
        b.BD3(D.def_point);
        b.BD3(D.point_c);
        (void)b.BD();              /* leader length */
        break;
    case T_DIM_DIAMETER:
        /* The point on the arc first, then the opposite point (DXF 10). */
        kind = 3;
        b.BD3(D.point_c);
        b.BD3(D.def_point);
        (void)b.BD();
        break;
    default:
        break;
    }
    if (!(flags1 & 1)) kind = int16_t(kind | 128);
    if (flags1 & 2) kind = int16_t(kind | 32);
    D.flags = kind;
    (void)o.hdl.H();               /* dimension style */
    e.block = handle(o);
}

void read_face(Object &o, Entity &e, uint16_t type)
{
    Bits &b = o.data;
    DWGKIT_FACE_DATA &F = e.data.face;
    if (type == T_3DFACE) {
        if (b.version <= R14) {
            for (int k = 0; k < 4; ++k) b.BD3(F.corner[k]);
            F.edge_flags = b.BS();
            return;
        }
        bool no_flags = b.B() != 0;
        bool z_zero = b.B() != 0;
        F.corner[0][0] = b.RD();
        F.corner[0][1] = b.RD();
        F.corner[0][2] = z_zero ? 0 : b.RD();
        for (int k = 1; k < 4; ++k)
            for (int a = 0; a < 3; ++a) F.corner[k][a] = b.DD(F.corner[k - 1][a]);
        F.edge_flags = no_flags ? 0 : b.BS();
        return;
    }
    /* SOLID and TRACE: corners in the entity's plane at its elevation. */
    set_thickness(e, b.BT());
    double elevation = b.BD();
    for (int k = 0; k < 4; ++k) {
        b.RD2(F.corner[k]);
        F.corner[k][2] = elevation;
    }
    double ext[3];
    b.BE(ext);
    set_extrusion(e, ext);
}

/* SPLINE: control points with knots and weights, or fit points. */
bool read_spline(Object &o, Entity &e)
{
    Bits &b = o.data;
    DWGKIT_SPLINE_DATA &S = e.data.spline;
    int32_t scenario = b.BL();
    if (b.version >= R2013) {
        uint32_t flags1 = uint32_t(b.BL());
        uint32_t knot_param = uint32_t(b.BL());
        if (flags1 & 1) scenario = 2;        /* made from fit points */
        if (knot_param == 15) scenario = 1;  /* custom knots: control points */
    }
    S.degree = int16_t(b.BL());
    if (b.bad) return false;
    if (scenario == 2) {
        (void)b.BD();                        /* fit tolerance */
        b.BD3(S.start_tangent);
        b.BD3(S.end_tangent);
        S.has_start_tangent = S.start_tangent[0] != 0 || S.start_tangent[1] != 0 || S.start_tangent[2] != 0;
        S.has_end_tangent = S.end_tangent[0] != 0 || S.end_tangent[1] != 0 || S.end_tangent[2] != 0;
        int32_t nfit = b.BL();
        /* A 3BD takes at least six bits. */
        if (b.bad || nfit < 0 || uint64_t(nfit) * 6 > b.left()) return false;
        e.fit.resize(size_t(nfit) * 3);
        for (int32_t i = 0; i < nfit; ++i) b.BD3(&e.fit[size_t(i) * 3]);
        S.fit_count = nfit;
        return !b.bad;
    }
    if (scenario != 1) return false;
    bool rational = b.B() != 0;
    bool closed = b.B() != 0;
    bool periodic = b.B() != 0;
    (void)b.BD();                            /* knot tolerance */
    (void)b.BD();                            /* control point tolerance */
    int32_t nknots = b.BL();
    int32_t nctrl = b.BL();
    bool weighted = b.B() != 0;
    /* A BD takes at least two bits, a control point six (eight with its
     * weight). */
    if (b.bad || nknots < 0 || nctrl < 0) return false;
    uint64_t need = uint64_t(nknots) * 2 + uint64_t(nctrl) * (weighted ? 8 : 6);
    if (need > b.left()) return false;
    e.knots.resize(size_t(nknots));
    for (double &k : e.knots) k = b.BD();
    e.ctrl.resize(size_t(nctrl) * 3);
    if (weighted) e.weights.resize(size_t(nctrl));
    for (int32_t i = 0; i < nctrl; ++i) {
        b.BD3(&e.ctrl[size_t(i) * 3]);
        if (weighted) e.weights[size_t(i)] = b.BD();
    }
    S.flags = int16_t((closed ? DWGKIT_SPLINE_CLOSED : 0) | (periodic ? DWGKIT_SPLINE_PERIODIC : 0) |
                      (rational ? DWGKIT_SPLINE_RATIONAL : 0));
    S.knot_count = nknots;
    S.control_count = nctrl;
    return !b.bad;
}

/* LWPOLYLINE: its points into e.lw, the rest into the POLYLINE record. */
bool read_lwpolyline(Object &o, Entity &e)
{
    Bits &b = o.data;
    DWGKIT_POLYLINE_DATA &P = e.data.polyline;
    unsigned flag = uint16_t(b.BS());
    double width = (flag & 4) ? b.BD() : 0;
    P.elevation = (flag & 8) ? b.BD() : 0;
    if (flag & 2) set_thickness(e, b.BD());
    if (flag & 1) {
        double ext[3];
        b.BD3(ext);
        set_extrusion(e, ext);
    }
    int32_t npts = b.BL();
    int32_t nbulges = (flag & 16) ? b.BL() : 0;
    int32_t nids = (b.version >= R2010 && (flag & 1024)) ? b.BL() : 0;
    int32_t nwidths = (flag & 32) ? b.BL() : 0;
    if (b.bad || npts < 0 || nbulges < 0 || nids < 0 || nwidths < 0) return false;
    /* The shortest forms: a point of R2000+ four bits after the first (two
     * DDs), of R13/R14 128; a bulge two, a vertex id two, a pair of
     * widths four. */
    uint64_t need = uint64_t(npts) * (b.version <= R14 ? 128 : 4) + uint64_t(nbulges) * 2 + uint64_t(nids) * 2 +
                    uint64_t(nwidths) * 4;
    if (need > b.left()) return false;
    e.lw.assign(size_t(npts), LwPoint{0, 0, 0, 0, 0});
    for (int32_t i = 0; i < npts; ++i) {
        LwPoint &p = e.lw[size_t(i)];
        if (b.version <= R14 || i == 0) {
            p.x = b.RD();
            p.y = b.RD();
        } else {
            p.x = b.DD(e.lw[size_t(i) - 1].x);
            p.y = b.DD(e.lw[size_t(i) - 1].y);
        }
    }
    for (int32_t i = 0; i < nbulges; ++i) {
        double v = b.BD();
        if (i < npts) e.lw[size_t(i)].bulge = v;
    }
    for (int32_t i = 0; i < nids; ++i) (void)b.BL();
    for (int32_t i = 0; i < nwidths; ++i) {
        double sw = b.BD(), ew = b.BD();
        if (i < npts) {
            e.lw[size_t(i)].start_width = sw;
            e.lw[size_t(i)].end_width = ew;
        }
    }
    P.flags = (flag & 512) ? DWGKIT_POLY_CLOSED : 0;
    P.start_width = P.end_width = width;
    if (kelm_fits<int32_t>(e.lw.size())) P.vertices = int32_t(e.lw.size());
    return !b.bad;
}

/* Everything an earlier decode into the same Entity may have left. */
void reset(Entity &e)
{
    e.owner = 0;
    e.entmode = 2;
    e.colour = Colour();
    e.invisible = false;
    e.layer = e.ltype = 0;
    e.ltype_flags = 0;
    e.has_extrusion = e.has_thickness = false;
    e.extrusion[0] = e.extrusion[1] = 0;
    e.extrusion[2] = 1;
    e.thickness = 0;
    std::memset(e.data.raw, 0, sizeof e.data.raw);
    e.text_len = 0;
    e.block = 0;
    e.prev = e.next = e.first_sub = e.last_sub = e.seqend = 0;
    e.owned.clear();
    e.lw.clear();
    e.knots.clear();
    e.ctrl.clear();
    e.weights.clear();
    e.fit.clear();
    e.utf8 = e.text_cut = false;
}

} // namespace

bool is_entity_type(const File &f, uint16_t type)
{
    if (type < FIRST_CLASS) return fixed_name(type) != nullptr;
    const Class *c = class_of(f, type);
    return c && c->item_class_id == ENTITY_CLASS_ID;
}

bool decode_entity(const File &f, Object &o, const uint16_t *high, Entity &e)
{
    reset(e);
    e.handle = o.handle;
    uint16_t type = o.type;
    const char *name = fixed_name(type);
    if (!name) {
        const Class *c = class_of(f, type);
        name = c ? c->dxf_name.c_str() : "";
    }
    e.name = name;
    e.type = type_of(e.name.data(), e.name.size());
    /* Some files give the LWPOLYLINE as a class of that name. */
    if (type >= FIRST_CLASS && e.name == "LWPOLYLINE") type = T_LWPOLYLINE;

    Common c;
    if (!read_common(o, e, c)) return false;
    if (!read_common_handles(o, e, c)) return false;

    Bits &b = o.data;
    DWGKIT_ENTITY_DATA &D = e.data;
    double ext[3];
    bool ok = true;
    switch (type) {
    case T_TEXT:
        read_text_fields(o, high, e);
        break;
    case T_ATTRIB: case T_ATTDEF:
        read_text_fields(o, high, e);
        read_attribute(o, high, e, type == T_ATTDEF);
        break;
    case T_BLOCK:
        read_text(o, high, e, D.block.name, sizeof D.block.name);
        break;
    case T_INSERT: case T_MINSERT:
        ok = read_insert(o, e, type == T_MINSERT);
        break;
    case T_VERTEX_2D: case T_VERTEX_3D: case T_VERTEX_MESH: case T_VERTEX_PFACE: case T_VERTEX_PFACE_FACE:
        read_vertex(o, e, type);
        break;
    case T_POLYLINE_2D: case T_POLYLINE_3D: case T_POLYLINE_PFACE: case T_POLYLINE_MESH:
        ok = read_polyline(o, e, type);
        break;
    case T_ARC: case T_CIRCLE:
        b.BD3(D.circle.centre);
        D.circle.radius = b.BD();
        set_thickness(e, b.BT());
        b.BE(ext);
        set_extrusion(e, ext);
        if (type == T_ARC) {
            D.circle.start_angle = b.BD();
            D.circle.end_angle = b.BD();
        }
        break;
    case T_LINE:
        if (b.version <= R14) {
            b.BD3(D.line.start);
            b.BD3(D.line.end);
        } else {
            bool z_zero = b.B() != 0;
            D.line.start[0] = b.RD();
            D.line.end[0] = b.DD(D.line.start[0]);
            D.line.start[1] = b.RD();
            D.line.end[1] = b.DD(D.line.start[1]);
            if (!z_zero) {
                D.line.start[2] = b.RD();
                D.line.end[2] = b.DD(D.line.start[2]);
            }
        }
        set_thickness(e, b.BT());
        b.BE(ext);
        set_extrusion(e, ext);
        break;
    case T_DIM_ORDINATE: case T_DIM_LINEAR: case T_DIM_ALIGNED: case T_DIM_ANG3PT: case T_DIM_ANG2LN:
    case T_DIM_RADIUS: case T_DIM_DIAMETER:
        read_dimension(o, high, e, type);
        break;
    case T_POINT:
        b.BD3(D.point.point);
        set_thickness(e, b.BT());
        b.BE(ext);
        set_extrusion(e, ext);
        D.point.angle = b.BD();
        break;
    case T_3DFACE: case T_SOLID: case T_TRACE:
        read_face(o, e, type);
        break;
    case T_SHAPE: {
        double ins[3];
        b.BD3(ins);
        for (int k = 0; k < 4; ++k) (void)b.BD();  /* scale, rotation, width factor, oblique */
        set_thickness(e, b.BD());
        (void)b.BS();                                /* shape number */
        b.BD3(ext);
        set_extrusion(e, ext);
        (void)o.hdl.H();                             /* shape file */
        break;
    }
    case T_ELLIPSE: {
        double centre[3], axis[3];
        b.BD3(centre);
        b.BD3(axis);
        b.BD3(ext);
        set_extrusion(e, ext);
        for (int k = 0; k < 3; ++k) (void)b.BD();  /* axis ratio, start and end parameter */
        break;
    }
    case T_MTEXT: {
        /* The header's extrusion alone: it follows the insertion point. */
        double ins[3];
        b.BD3(ins);
        b.BD3(ext);
        set_extrusion(e, ext);
        break;
    }
    case T_MLINE: {
        double base[3];
        (void)b.BD();                                /* scale */
        (void)b.RC();                                /* justification */
        b.BD3(base);
        b.BD3(ext);
        set_extrusion(e, ext);
        break;
    }
    case T_TOLERANCE: {
        double ins[3], dir[3];
        if (b.version <= R14) {
            (void)b.BS();
            (void)b.BD();                            /* height */
            (void)b.BD();                            /* gap */
        }
        b.BD3(ins);
        b.BD3(dir);
        b.BD3(ext);
        set_extrusion(e, ext);
        break;
    }
    case T_SPLINE:
        ok = read_spline(o, e);
        break;
    case T_LWPOLYLINE:
        ok = read_lwpolyline(o, e);
        break;
    default:
        /* ENDBLK, SEQEND and the types kept by their common data alone. */
        break;
    }
    return ok && !b.bad && !o.hdl.bad && !o.text_stream().bad;
}

} // namespace dwg
} // namespace kit
