/* dxf_block_notes.cpp: what the report says about blocks that could not be
 * taken as the drawing has them (dxf_note_block, dxf_block_notes_clear,
 * dxf_write_block_notes; import/dxf/dxf_import.h), and the block colour and
 * line style an insertion hands to its BYBLOCK entities
 * (dxf_insert_attributes).
 *
 * A block that inserts itself (directly or through others), a nesting
 * deeper than the writer follows, and a block name that cannot become a
 * symbol file name are each named once in the report, with the catalogue
 * text of what was done about it.  At most DXF_BLOCK_NOTES names are kept;
 * the rest are counted. */
#include <cstdio>
#include <cstring>

#include "dxf_import.h"
#include "kwchar.h"

namespace {


/* The name as it goes into the report: printable ASCII, others as '?'. */
void printable(const char *name, char *out, size_t size)
{
    size_t i = 0;
    for (; name[i] != 0 && i + 1 < size; i++) {
        unsigned char c = (unsigned char)name[i];
        out[i] = c >= 32 && c < 127 ? (char)c : '?';
    }
    out[i] = 0;
}

} // namespace

void dxf_block_notes_clear(void)
{
    dxf.report.block_note_count = 0;
    dxf.report.block_notes_dropped = 0;
}

void dxf_note_block(short message, const char *name)
{
    char shown[64];
    printable(name ? name : "", shown, sizeof shown);
    for (int i = 0; i < dxf.report.block_note_count; i++)
        if (dxf.report.block_notes[i].message == message && std::strcmp(dxf.report.block_notes[i].name, shown) == 0)
            return;
    if (dxf.report.block_note_count >= DXF_BLOCK_NOTES) {
        dxf.report.block_notes_dropped++;
        dxf.report.block_dropped_message = message;
        return;
    }
    dxf.report.block_notes[dxf.report.block_note_count].message = message;
    std::memcpy(dxf.report.block_notes[dxf.report.block_note_count].name, shown, sizeof shown);
    dxf.report.block_note_count++;
}

void dxf_write_block_notes(FILE *report, const char *(*text8)(short))
{
    for (int i = 0; i < dxf.report.block_note_count; i++)
        std::fprintf(report, "WARNING:\n%s  %s\n", text8(dxf.report.block_notes[i].message),
                     dxf.report.block_notes[i].name);
    if (dxf.report.block_notes_dropped > 0)
        std::fprintf(report, "WARNING:\n%s  ... (%ld more)\n", text8(dxf.report.block_dropped_message),
                     dxf.report.block_notes_dropped);
    dxf_block_notes_clear();
}

void dxf_insert_attributes(DXF_PLACEMENT *place, int16_t colour, int16_t linetype_kind, int16_t linetype_style,
                           int16_t outer_colour, int16_t outer_style, short nested)
{
    /* Colour: its own number; BYBLOCK takes the enclosing insertion's
     * inside a block; BYLAYER (and BYBLOCK at the top level) keeps the
     * layer's, which dxf_block_attributes set. */
    if (colour >= 1 && colour <= 255) place->block_colour = colour;
    else if (colour == 0 && nested) place->block_colour = outer_colour;
    switch (linetype_kind) {
    case DXF_LT_BYBLOCK:
        if (nested) place->block_line_style = outer_style;
        break;
    case DXF_LT_TABLE: place->block_line_style = linetype_style; break;
    case DXF_LT_NOT_LISTED: place->block_line_style = 0; break;
    default: break; /* BYLAYER */
    }
}
