/* Stands in for the outside drawing reading kit: its entity kinds.
 *
 * kit_names.cpp: kit::type_of, kit::record_size, kit::record_full_size,
 * kit::is_main (kit_internal.h) and dwgkit_type_name (dwgkit.h): the one
 * table of entity names that both the reader (name to type) and the kit's
 * interface (type to name) use, and the sizes of the packed records.
 */
#include "kit_internal.h"

#include <cstring>

namespace kit {

namespace {

/* TN_NAME: the DXF name of its type, read and given back by
 * dwgkit_type_name; TN_ALIAS: a further DXF name read as that type;
 * TN_NAME_ONLY: the name of a type that DXF only writes under its aliases,
 * never read. */
enum TypeNameKind : uint8_t { TN_NAME, TN_ALIAS, TN_NAME_ONLY };

// One row ties a DXF name to a type. Several rows may carry the same type, as MLEADER and
// MULTILEADER do, but exactly one of them is not TN_ALIAS. That row supplies the name
// dwgkit_type_name gives back, so a further name for a listed type must be marked TN_ALIAS.
struct TypeName { const char *name; int16_t type; TypeNameKind kind; };

/* Sorted by name (bytes) for the binary search. */
const TypeName TYPE_NAMES[] = {
    {"3DFACE",                  DWGKIT_3DFACE,                     TN_NAME},
    {"3DLINE",                  DWGKIT_LINE3D,                     TN_NAME},
    {"3DSOLID",                 DWGKIT_3DSOLID,                    TN_NAME},
    {"ACAD_PROXY_ENTITY",       DWGKIT_PROXY,                      TN_NAME},
    {"ACAD_TABLE",              DWGKIT_TABLE,                      TN_NAME},
    {"ARC",                     DWGKIT_ARC,                        TN_NAME},
    {"ARC_DIMENSION",           DWGKIT_ARC_DIMENSION,              TN_NAME},
    {"ATTDEF",                  DWGKIT_ATTDEF,                     TN_NAME},
    {"ATTRIB",                  DWGKIT_ATTRIB,                     TN_NAME},
    {"BLOCK",                   DWGKIT_BLOCK,                      TN_NAME},
    {"BODY",                    DWGKIT_BODY,                       TN_NAME},
    {"CIRCLE",                  DWGKIT_CIRCLE,                     TN_NAME},
    {"DGNUNDERLAY",             DWGKIT_UNDERLAY,                   TN_ALIAS},
    {"DIMENSION",               DWGKIT_DIMENSION,                  TN_NAME},
    {"DWFUNDERLAY",             DWGKIT_UNDERLAY,                   TN_ALIAS},
    {"ELLIPSE",                 DWGKIT_ELLIPSE,                    TN_NAME},
    {"ENDBLK",                  DWGKIT_ENDBLK,                     TN_NAME},
    {"EXTRUDEDSURFACE",         DWGKIT_SURFACE,                    TN_ALIAS},
    {"HATCH",                   DWGKIT_HATCH,                      TN_NAME},
    {"HELIX",                   DWGKIT_HELIX,                      TN_NAME},
    {"IMAGE",                   DWGKIT_IMAGE,                      TN_NAME},
    {"INSERT",                  DWGKIT_INSERT,                     TN_NAME},
    {"LARGE_RADIAL_DIMENSION",  DWGKIT_LARGE_RADIAL_DIMENSION,     TN_NAME},
    {"LEADER",                  DWGKIT_LEADER,                     TN_NAME},
    {"LIGHT",                   DWGKIT_LIGHT,                      TN_NAME},
    {"LINE",                    DWGKIT_LINE,                       TN_NAME},
    {"LOFTEDSURFACE",           DWGKIT_SURFACE,                    TN_ALIAS},
    {"LWPOLYLINE",              DWGKIT_LWPOLYLINE,                 TN_NAME},
    {"MESH",                    DWGKIT_MESH,                       TN_NAME},
    {"MLEADER",                 DWGKIT_MULTILEADER,                TN_ALIAS},
    {"MLINE",                   DWGKIT_MLINE,                      TN_NAME},
    {"MTEXT",                   DWGKIT_MTEXT,                      TN_NAME},
    {"MULTILEADER",             DWGKIT_MULTILEADER,                TN_NAME},
    {"NURBSURFACE",             DWGKIT_SURFACE,                    TN_ALIAS},
    {"OLE2FRAME",               DWGKIT_OLE2FRAME,                  TN_NAME},
    {"OLEFRAME",                DWGKIT_OLE2FRAME,                  TN_ALIAS},
    {"PDFUNDERLAY",             DWGKIT_UNDERLAY,                   TN_ALIAS},
    {"PLANESURFACE",            DWGKIT_SURFACE,                    TN_ALIAS},
    {"POINT",                   DWGKIT_POINT,                      TN_NAME},
    {"POLYLINE",                DWGKIT_POLYLINE,                   TN_NAME},
    {"RAY",                     DWGKIT_RAY,                        TN_NAME},
    {"REGION",                  DWGKIT_REGION,                     TN_NAME},
    {"REVOLVEDSURFACE",         DWGKIT_SURFACE,                    TN_ALIAS},
    {"SEQEND",                  DWGKIT_SEQEND,                     TN_NAME},
    {"SHAPE",                   DWGKIT_SHAPE,                      TN_NAME},
    {"SOLID",                   DWGKIT_SOLID,                      TN_NAME},
    {"SPLINE",                  DWGKIT_SPLINE,                     TN_NAME},
    {"SURFACE",                 DWGKIT_SURFACE,                    TN_NAME},
    {"SWEPTSURFACE",            DWGKIT_SURFACE,                    TN_ALIAS},
    {"TEXT",                    DWGKIT_TEXT,                       TN_NAME},
    {"TOLERANCE",               DWGKIT_TOLERANCE,                  TN_NAME},
    {"TRACE",                   DWGKIT_TRACE,                      TN_NAME},
    {"UNDERLAY",                DWGKIT_UNDERLAY,                   TN_NAME_ONLY},
    {"VERTEX",                  DWGKIT_VERTEX,                     TN_NAME},
    {"VIEWPORT",                DWGKIT_VIEWPORT,                   TN_NAME},
    {"WIPEOUT",                 DWGKIT_WIPEOUT,                    TN_NAME},
    {"XLINE",                   DWGKIT_XLINE,                      TN_NAME},
};

} // namespace

// Finds the type of the n bytes at s by binary search; s needs no NUL at its end. Names are
// compared by bytes, so lower case does not match. The comparison must order names just as the
// table is sorted: a row put in out of order can hide itself or its neighbours from the search.
int16_t type_of(const char *s, size_t n)
{
    // The rows still in question run from lo up to, but not including, hi; an empty range means
    // the name is not in the table.
    size_t lo = 0, hi = sizeof TYPE_NAMES / sizeof TYPE_NAMES[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const char *m = TYPE_NAMES[mid].name;
        size_t mn = std::strlen(m);
        int c = std::memcmp(s, m, n < mn ? n : mn);
        // Names equal over the shorter length are not yet equal: the shorter one sorts first. ARC
        // against ARC_DIMENSION agrees in 3 bytes, then 3 < 13 makes c -1 and the search goes on
        // in the lower half.
        if (c == 0) c = n < mn ? -1 : (n > mn ? 1 : 0);
        // The name UNDERLAY in a file ends up as DWGKIT_OTHER, as if it had no row; its row serves
        // dwgkit_type_name.
        if (c == 0) return TYPE_NAMES[mid].kind == TN_NAME_ONLY ? (int16_t)DWGKIT_OTHER : TYPE_NAMES[mid].type;
        if (c < 0) hi = mid; else lo = mid + 1;
    }
    return DWGKIT_OTHER;
}

/* Bytes of a type's record that the arena keeps. */
size_t record_size(int16_t type)
{
    // Types that share a struct share a case. DWGKIT_LWPOLYLINE has no case and gives 0, since it
    // is stored as the POLYLINE it becomes; parse_entity picks that size itself.
    switch (type) {
    case DWGKIT_LINE: case DWGKIT_LINE3D: return sizeof(DWGKIT_LINE_DATA);
    case DWGKIT_POINT: return sizeof(DWGKIT_POINT_DATA);
    case DWGKIT_CIRCLE: case DWGKIT_ARC: return sizeof(DWGKIT_CIRCLE_DATA);
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE: return sizeof(DWGKIT_FACE_DATA);
    // Measured up to the text member, so the text buffer is not counted. A member placed after the
    // buffer would be left out of the size as well.
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF: return offsetof(DWGKIT_TEXT_DATA, text);
    case DWGKIT_SPLINE: return sizeof(DWGKIT_SPLINE_DATA);
    case DWGKIT_INSERT: return sizeof(DWGKIT_INSERT_DATA);
    case DWGKIT_POLYLINE: return sizeof(DWGKIT_POLYLINE_DATA);
    case DWGKIT_VERTEX: return sizeof(DWGKIT_VERTEX_DATA);
    case DWGKIT_DIMENSION: return offsetof(DWGKIT_DIMENSION_DATA, text);
    case DWGKIT_BLOCK: return offsetof(DWGKIT_BLOCK_DATA, name);
    default: return 0;
    }
}

/* Entities that count in dwgkit_entity_count. */
bool is_main(int16_t type)
{
    // Left out are the types that are parts of another entity or frame a block: a POLYLINE with
    // ten VERTEX entities and a SEQEND counts as 1. ATTDEF is not in the list, so it does count.
    return type != DWGKIT_VERTEX && type != DWGKIT_SEQEND && type != DWGKIT_ATTRIB && type != DWGKIT_BLOCK &&
           type != DWGKIT_ENDBLK;
}

// Size of the whole struct, with its text or name buffer. It differs from record_size just for the
// types cut off at a buffer there, so a type newly cut there needs a case here too.
size_t record_full_size(int16_t type)
{
    switch (type) {
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF: return sizeof(DWGKIT_TEXT_DATA);
    case DWGKIT_DIMENSION: return sizeof(DWGKIT_DIMENSION_DATA);
    case DWGKIT_BLOCK: return sizeof(DWGKIT_BLOCK_DATA);
    default: return record_size(type);
    }
}

} // namespace kit

// The reverse of type_of, except that the UNDERLAY it gives for DWGKIT_UNDERLAY is not read back.
// The string is a constant of the program: the caller must not free it.
const char *dwgkit_type_name(short type)
{
    // The rows are walked in table order, so the alias test decides the name: for DWGKIT_SURFACE
    // the first row met is EXTRUDEDSURFACE, which is passed over until SURFACE comes.
    for (const kit::TypeName &t : kit::TYPE_NAMES)
        if (t.type == type && t.kind != kit::TN_ALIAS) return t.name;
    return "OTHER";
}
