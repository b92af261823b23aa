/* fuzz_kit: loads any bytes as a drawing and walks everything the kit hands
 * out: every list with its cursor, every entity again by handle, spline
 * long data, the layer, linetype and block tables, the audit and the dates.
 * A crash, a hang, a leak or a sanitizer report is a fault.  Built with
 * FUZZ_KIT_DWG it is fuzz_kit_dwg: only bytes with a DWG version magic are
 * loaded, so that the time goes to the DWG reader. */
#include "dwgkit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

volatile double sink;

int audit_line(const char *line)
{
    sink = sink + (double)std::strlen(line);
    return 1;
}

void walk(short dr, uint64_t block)
{
    DWGKIT_CURSOR c, again;
    static DWGKIT_ENTITY_HEADER h, h2;
    static DWGKIT_ENTITY_DATA d, d2;
    if (!dwgkit_entity_list(dr, block, &c)) return;
    dwgkit_entity_list(dr, block, &again);
    (void)dwgkit_entity_count(dr, block);
    while (dwgkit_next_entity(&c, &h, &d)) {
        if (!dwgkit_entity_at(dr, &again, h.handle, &h2, &d2) || h2.handle != h.handle) __builtin_trap();
        DWGKIT_LAYER la;
        DWGKIT_LINETYPE lt;
        DWGKIT_BLOCK_RECORD br;
        if (!dwgkit_layer_at(dr, h.layer, &la) || !dwgkit_linetype_at(dr, h.linetype, &lt)) __builtin_trap();
        if (h.type == DWGKIT_INSERT) dwgkit_block_at(dr, d.insert.block, &br);
        if (h.type == DWGKIT_DIMENSION) dwgkit_block_at(dr, d.dimension.block, &br);
        if (h.type == DWGKIT_SPLINE) {
            DWGKIT_STREAM st;
            double v, p[3];
            if (dwgkit_open_long_data(dr, d.spline.long_data, &st)) {
                while (dwgkit_read_double(&st, &v)) sink = v;
                dwgkit_close_long_data(&st);
                dwgkit_open_long_data(dr, d.spline.long_data, &st);
                while (dwgkit_read_point(&st, p)) sink = p[0];
            }
        }
        sink = h.extrusion[0] + d.line.start[0];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#ifdef FUZZ_KIT_DWG
    if (size < 6 || data[0] != 'A' || data[1] != 'C') return 0;
#endif
    DWGKIT_DRAWING *table = nullptr;
    dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0);
    dwgkit_install_dwg_reader();
    dwgkit_install_dxf_reader();
    short dr = dwgkit_load_memory(data, size);
    if (dr) {
        DWGKIT_HEADER hd;
        short date[6];
        if (dwgkit_read_header(dr, &hd)) {
            dwgkit_julian_to_date(hd.tdcreate, date);
            dwgkit_julian_to_date(hd.tdupdate, date);
        }
        dwgkit_audit(dr, 1, 1, audit_line);
        DWGKIT_LAYER la;
        dwgkit_rewind_layers(dr);
        while (dwgkit_next_layer(dr, &la)) sink = la.colour;
        DWGKIT_LINETYPE lt;
        dwgkit_rewind_linetypes(dr);
        while (dwgkit_next_linetype(dr, &lt)) sink = lt.flags;
        walk(dr, table[dr].model_space);
        walk(dr, table[dr].paper_space);
        DWGKIT_BLOCK_RECORD b;
        dwgkit_rewind_blocks(dr);
        while (dwgkit_next_block(dr, &b)) walk(dr, b.handle);
    }
    dwgkit_close();
    return 0;
}
