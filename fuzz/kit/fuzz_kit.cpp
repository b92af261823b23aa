/* fuzz_kit: loads any bytes as a drawing and walks everything the kit hands
 * out: every list with its cursor, every entity again by handle, spline
 * long data, the layer, linetype and block tables, the audit and the dates.
 * A crash, a hang, a leak or a sanitizer report is a fault.  Built with
 * FUZZ_KIT_DWG it is fuzz_kit_dwg: only bytes with a DWG version magic are
 * loaded, so that the time goes to the DWG reader.  Bytes that are no DWG
 * are read a second time through a small window fed in odd pieces: that
 * drawing must be the one read whole, record for record. */
#include "dwgkit.h"
#include "kit_internal.h"

#include <algorithm>
#include <string>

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

#ifndef FUZZ_KIT_DWG
class PieceFeed : public kit::Feed {
public:
    PieceFeed(const uint8_t *b, size_t n) : b_(b), n_(n) {}
    bool read(unsigned char *dst, size_t cap, size_t *got) override
    {
        size_t k = std::min({cap, n_ - at_, (size_t)7});
        if (k) std::memcpy(dst, b_ + at_, k);
        at_ += k;
        *got = k;
        return true;
    }
private:
    const uint8_t *b_;
    size_t n_, at_ = 0;
};

std::string records(const kit::Drawing &d)
{
    std::string out;
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA data;
    for (uint32_t l = 0; l < d.lists.size(); ++l)
        for (uint32_t pos = 0; pos < d.lists[l].size(); ++pos) {
            std::memset(&data, 0, sizeof data);
            kit::fill_record(d, l, pos, &h, &data);
            out.append((const char *)&h, sizeof h);
            out.append((const char *)&data, sizeof data);
        }
    for (const std::string &a : d.audit) out += a + "\n";
    return out;
}

void whole_and_fed(const uint8_t *data, size_t size)
{
    static const unsigned char none = 0;
    kit::Drawing a, b;
    short ea = kit::read_dxf(size ? data : &none, size, a);
    PieceFeed f(data, size);
    short eb = kit::read_dxf_feed(f, b, 64);
    if (ea != eb) __builtin_trap();
    if (ea != DWGKIT_E_NONE) return;
    kit::finish_dxf(a);
    kit::finish_dxf(b);
    if (records(a) != records(b)) __builtin_trap();
}
#endif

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
#ifndef FUZZ_KIT_DWG
    if (!kit::is_dwg_magic(data, size)) whole_and_fed(data, size);
#endif
    return 0;
}
