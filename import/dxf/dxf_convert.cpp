/* dxf_convert.cpp: the dispatch of the DXF/DWG import plug-in from kit
 * entity types to converters (dxf_convert_entity, import/dxf/dxf_import.h)
 * and the unsupported list of the report.
 *
 * One table row per kit type that has a converter: the attribute kind, the
 * counter the entity counts in and the function.  A converter fills the
 * element and the attribute record from the entity in the read-ahead
 * buffers and returns one of the DXF_* results.  ENDBLK, ATTDEF and SEQEND
 * deliver nothing; every other type without a row is unsupported: its
 * number goes into the report's list and nothing is delivered.  An
 * unsupported POLYLINE takes its VERTEX entities with it, as a converted
 * one does, so they are not taken for entities of their own. */
#include <cstdio>
#include <cstring>

#include "dxf_import.h"

namespace {

typedef short (*DXF_CONVERTER)(K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole);

struct DXF_DISPATCH {
    short type;
    unsigned char kind;  /* attribute kind */
    int counter;         /* DXF_N_*, -1 none */
    DXF_CONVERTER convert;
};

const DXF_DISPATCH dispatch[] = {
    {0, 0, -1, nullptr},
};

const DXF_DISPATCH *find(short type)
{
    for (const DXF_DISPATCH &d : dispatch)
        if (d.convert != nullptr && d.type == type) return &d;
    return nullptr;
}

/* Reads past the VERTEX entities of the POLYLINE in the buffers; the SEQEND
 * that ends them is then in the buffers. */
void skip_vertices(void)
{
    while (dwgkit_next_entity(&dxf.cursor, dxf.head, dxf.data))
        if (dxf.head->type != DWGKIT_VERTEX) break;
}

} // namespace

void dxf_note_unsupported(short type)
{
    char item[16];
    int n = std::snprintf(item, sizeof item, "%d ", type);
    size_t have = std::strlen(dxf.unsupported);
    if (n > 0 && have + (size_t)n < DXF_UNSUPPORTED_MAX) std::memcpy(dxf.unsupported + have, item, (size_t)n + 1);
}

short dxf_convert_entity(short type, K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole, int *counter)
{
    *counter = -1;
    if (type == DWGKIT_ENDBLK || type == DWGKIT_ATTDEF || type == DWGKIT_SEQEND) return DXF_SKIPPED;
    const DXF_DISPATCH *d = find(type);
    if (d == nullptr) {
        dxf_note_unsupported(type);
        if (type == DWGKIT_POLYLINE) skip_vertices();
        return DXF_SKIPPED;
    }
    dxf_set_attributes(attr, d->kind);
    *counter = d->counter;
    return d->convert(attr, element, whole);
}
