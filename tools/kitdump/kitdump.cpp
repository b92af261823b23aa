/* kitdump: prints a drawing as the reading kit (kit/dwgkit.h) sees it.
 *
 * Usage: kitdump FILE.  One line per record, fields separated by tabs:
 *   HEADER   the header values (or "HEADER<TAB>none"), and format= ascii,
 *            binary (DXF) or dwg
 *   LTYPE    each linetype, LAYER each layer, BLOCK each block definition
 *   LIST     each entity list with its count of main entities, followed by
 *   E        one line per entity of that list: list, DXF type name, handle,
 *            layer, colour, linetype, then the type's fields
 *   AUDIT    each audit line of the load
 * Numbers are printed with 17 significant digits, so a dump is exact.
 * Exit status: 0 loaded, 1 the kit could not load the file, 2 usage.
 */
#include "dwgkit.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Handle of the one loaded drawing, set by main from dwgkit_load and used by the lookups and
// dump_list. Zero means no drawing, so none of them may run before the load has succeeded. It is
// also the index into the table obtained from dwgkit_init.
short g_drawing;

// Keeps a record on one line and its tabs free as separators: a tab, newline or carriage return in
// a name becomes a two-character escape. The backslash is doubled as well, so a real tab differs
// from a name that holds a backslash followed by t. s must not be NULL.
std::string esc(const char *s)
{
    std::string o;
    for (; *s; ++s) {
        if (*s == '\t') o += "\\t";
        else if (*s == '\n') o += "\\n";
        else if (*s == '\r') o += "\\r";
        else if (*s == '\\') o += "\\\\";
        else o += *s;
    }
    return o;
}

std::string num(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string pt(const double *p)
{
    return num(p[0]) + "," + num(p[1]) + "," + num(p[2]);
}

std::string hex(uint64_t h)
{
    char b[24];
    std::snprintf(b, sizeof b, "%llX", (unsigned long long)h);
    return b;
}

std::string layer_name(uint64_t h)
{
    DWGKIT_LAYER l;
    return dwgkit_layer_at(g_drawing, h, &l) ? esc(l.name) : "?";
}

std::string ltype_name(uint64_t h)
{
    DWGKIT_LINETYPE l;
    return dwgkit_linetype_at(g_drawing, h, &l) ? esc(l.name) : "?";
}

// Unlike the layer and linetype lookups, which give a question mark, a handle without a block
// record yields an empty value; an INSERT or DIMENSION then prints block= with nothing behind it.
std::string block_name(uint64_t h)
{
    DWGKIT_BLOCK_RECORD b;
    return dwgkit_block_at(g_drawing, h, &b) ? esc(b.name) : "";
}

// Builds the tail of an E line. h.type decides which member of d is read, so a case must keep to
// the member of its own type; circle and arc share d.circle, the three text types d.text. A type
// without a case adds nothing, and its line ends after the common fields.
std::string fields(const DWGKIT_ENTITY_HEADER &h, const DWGKIT_ENTITY_DATA &d)
{
    std::string o;
    auto add = [&o](const char *k, const std::string &v) { o += '\t'; o += k; o += '='; o += v; };
    switch (h.type) {
    case DWGKIT_LINE: case DWGKIT_LINE3D:
        add("start", pt(d.line.start)); add("end", pt(d.line.end)); break;
    case DWGKIT_POINT:
        add("point", pt(d.point.point)); break;
    case DWGKIT_CIRCLE:
        add("centre", pt(d.circle.centre)); add("radius", num(d.circle.radius)); break;
    case DWGKIT_ARC:
        add("centre", pt(d.circle.centre)); add("radius", num(d.circle.radius));
        add("start_angle", num(d.circle.start_angle)); add("end_angle", num(d.circle.end_angle)); break;
    case DWGKIT_TRACE: case DWGKIT_SOLID: case DWGKIT_3DFACE:
        for (int k = 0; k < 4; ++k) { char key[4] = {'c', (char)('1' + k), 0, 0}; add(key, pt(d.face.corner[k])); }
        if (h.type == DWGKIT_3DFACE) add("edges", std::to_string(d.face.edge_flags));
        break;
    case DWGKIT_TEXT: case DWGKIT_ATTRIB: case DWGKIT_ATTDEF:
        add("insertion", pt(d.text.insertion)); add("alignment", pt(d.text.alignment));
        add("height", num(d.text.height)); add("rotation", num(d.text.rotation));
        add("width", num(d.text.width_factor)); add("oblique", num(d.text.oblique));
        add("hjust", std::to_string(d.text.hjust)); add("vjust", std::to_string(d.text.vjust));
        if (h.type != DWGKIT_TEXT) { add("flags", std::to_string(d.text.attr_flags)); add("tag", esc(d.text.tag)); }
        add("text", esc(d.text.text));
        break;
    case DWGKIT_SPLINE: {
        const DWGKIT_SPLINE_DATA &s = d.spline;
        add("flags", std::to_string(s.flags)); add("degree", std::to_string(s.degree));
        add("knots", std::to_string(s.knot_count)); add("control", std::to_string(s.control_count));
        add("fit", std::to_string(s.fit_count));
        if (s.has_start_tangent) add("start_tangent", pt(s.start_tangent));
        if (s.has_end_tangent) add("end_tangent", pt(s.end_tangent));
        DWGKIT_STREAM st;
        // The counts above come from the entity, the values from a separate stream. When that
        // cannot be opened, the line keeps its counts and has no value fields.
        if (dwgkit_open_long_data(g_drawing, s.long_data, &st)) {
            std::string kv, pv;
            double v, p[3];
            // The stream is read strictly forward, so the order of the reads is the layout: first
            // the knots, then the control points, each followed by its weight if the spline is
            // rational. For a spline with control points no fit points are printed.
            if (s.control_count) {
                // The loop ends at the first failed read, so a short stream gives fewer values
                // than the knots field announces. The separator goes before each value but the
                // first, as in 0;0;1;1.
                for (int32_t i = 0; i < s.knot_count && dwgkit_read_double(&st, &v); ++i) kv += (i ? ";" : "") + num(v);
                for (int32_t i = 0; i < s.control_count && dwgkit_read_point(&st, p); ++i) {
                    pv += (i ? ";" : "") + pt(p);
                    // A rational point appears as x,y,z/w. The weight has to be read inside this
                    // loop, or the next dwgkit_read_point would take it for a coordinate.
                    if ((s.flags & DWGKIT_SPLINE_RATIONAL) && dwgkit_read_double(&st, &v)) pv += "/" + num(v);
                }
                add("knot_values", kv); add("points", pv);
            } else {
                for (int32_t i = 0; i < s.fit_count && dwgkit_read_point(&st, p); ++i) pv += (i ? ";" : "") + pt(p);
                add("fit_points", pv);
            }
            dwgkit_close_long_data(&st);
        }
        break;
    }
    case DWGKIT_INSERT:
        add("block", block_name(d.insert.block)); add("insertion", pt(d.insert.insertion));
        add("scale", pt(d.insert.scale)); add("rotation", num(d.insert.rotation));
        add("columns", std::to_string(d.insert.column_count)); add("rows", std::to_string(d.insert.row_count));
        add("attribs", std::to_string(d.insert.has_attribs));
        break;
    case DWGKIT_POLYLINE:
        add("flags", std::to_string(d.polyline.flags)); add("vertices", std::to_string(d.polyline.vertices));
        add("elevation", num(d.polyline.elevation));
        add("m", std::to_string(d.polyline.vertex_count)); add("n", std::to_string(d.polyline.face_count));
        break;
    case DWGKIT_VERTEX:
        add("point", pt(d.vertex.point)); add("bulge", num(d.vertex.bulge));
        add("flags", std::to_string(d.vertex.flags));
        if (d.vertex.face_count) {
            std::string f;
            for (int k = 0; k < d.vertex.face_count; ++k) f += (k ? "," : "") + std::to_string(d.vertex.face[k]);
            add("face", f);
        }
        break;
    case DWGKIT_DIMENSION:
        add("block", block_name(d.dimension.block)); add("flags", std::to_string(d.dimension.flags));
        add("d", pt(d.dimension.def_point)); add("a", pt(d.dimension.point_a));
        add("b", pt(d.dimension.point_b)); add("c", pt(d.dimension.point_c));
        add("rotation", num(d.dimension.rotation)); add("text", esc(d.dimension.text));
        break;
    case DWGKIT_BLOCK:
        add("name", esc(d.block.name)); add("base", pt(d.block.base)); add("flags", std::to_string(d.block.flags));
        break;
    default:
        break;
    }
    return o;
}

// When the kit has no list for the block, nothing is printed, not even the LIST line. The label is
// repeated in each E line, so a line can be understood on its own.
void dump_list(const char *label, uint64_t block)
{
    DWGKIT_CURSOR c;
    if (!dwgkit_entity_list(g_drawing, block, &c)) return;
    std::printf("LIST\t%s\tentities=%d\n", label, (int)dwgkit_entity_count(g_drawing, block));
    // Being static, one header and one data buffer serve all entities and all calls. Each round
    // overwrites them, so the line has to be complete before the next dwgkit_next_entity, and
    // dump_list must not be called from inside its own loop.
    static DWGKIT_ENTITY_HEADER h;
    static DWGKIT_ENTITY_DATA d;
    while (dwgkit_next_entity(&c, &h, &d)) {
        std::string line = std::string("E\t") + label + "\t" + esc(h.name) + "\th=" + hex(h.handle) +
                           "\tlayer=" + layer_name(h.layer) + "\tcolour=" + std::to_string(h.colour) +
                           "\tltype=" + ltype_name(h.linetype);
        // These fields appear only when they differ from the usual value: a line without extrusion
        // means the direction 0,0,1, and one without thickness means 0.
        if (h.flags & DWGKIT_FROM_LWPOLYLINE) line += "\tlw=1";
        if (h.extrusion[0] != 0 || h.extrusion[1] != 0 || h.extrusion[2] != 1) line += "\textrusion=" + pt(h.extrusion);
        if (h.thickness != 0) line += "\tthickness=" + num(h.thickness);
        line += fields(h, d);
        std::printf("%s\n", line.c_str());
    }
}

int print_audit(const char *line)
{
    std::printf("AUDIT\t%s\n", esc(line).c_str());
    return 1;
}

} // namespace

/* The format of the file: the kit's table tells binary DXF from ASCII, but
 * gives a DWG as not binary; a DWG starts with its version magic ("AC1015",
 * "AC1.50": two letters, then digits and dots), which no DXF does. */
static const char *format_of(const char *path, const DWGKIT_DRAWING &dr)
{
    // When the kit does not say binary, the first six bytes decide, and all six must be there:
    // AC1015 and AC1.50 pass, while a shorter file or one that cannot be opened counts as ascii.
    if (dr.binary) return "binary";
    unsigned char b[6] = {0};
    FILE *f = std::fopen(path, "rb");
    size_t n = f ? std::fread(b, 1, sizeof b, f) : 0;
    if (f) std::fclose(f);
    bool dwg = n == sizeof b && b[0] == 'A' && b[1] == 'C';
    for (size_t i = 2; dwg && i < sizeof b; ++i) dwg = (b[i] >= '0' && b[i] <= '9') || b[i] == '.';
    return dwg ? "dwg" : "ascii";
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kitdump FILE\n");
        return 2;
    }
    DWGKIT_DRAWING *table = nullptr;
    // The kit is started first, then both readers are installed, so that dwgkit_load finds them in
    // place for either format. After a successful start each way out calls dwgkit_close; a failed
    // start returns without it.
    if (!dwgkit_init(16, 4096, 4096, 1024, 4096, &table, "adinit.dat", 0)) {
        std::fprintf(stderr, "kitdump: the kit cannot start: %s\n", dwgkit_error_text(dwgkit_last_error()));
        return 1;
    }
    dwgkit_install_dwg_reader();
    dwgkit_install_dxf_reader();
    g_drawing = dwgkit_load(argv[1], 1);
    if (!g_drawing) {
        std::fprintf(stderr, "kitdump: %s: %s\n", argv[1], dwgkit_error_text(dwgkit_last_error()));
        dwgkit_close();
        return 1;
    }
    DWGKIT_HEADER hd;
    if (dwgkit_read_header(g_drawing, &hd)) {
        short c[6], u[6];
        dwgkit_julian_to_date(hd.tdcreate, c);
        dwgkit_julian_to_date(hd.tdupdate, u);
        // num and esc return temporary strings. These live until the end of the whole printf
        // statement, so their c_str pointers are valid while it runs but must not be kept for
        // later.
        std::printf("HEADER\tversion=%s\tcodepage=%s\tlunits=%d\tinsunits=%d\tmeasurement=%d\ttdcreate=%s\t"
                    "created=%d\\%d\\%d\ttdupdate=%s\tupdated=%d\\%d\\%d\tformat=%s\n",
                    esc(hd.version).c_str(), esc(hd.codepage).c_str(), hd.lunits, hd.insunits, hd.measurement,
                    num(hd.tdcreate).c_str(), c[0], c[1], c[2], num(hd.tdupdate).c_str(), u[0], u[1], u[2],
                    format_of(argv[1], table[g_drawing]));
    } else {
        std::printf("HEADER\tnone\tformat=%s\n", format_of(argv[1], table[g_drawing]));
    }
    DWGKIT_LINETYPE lt;
    dwgkit_rewind_linetypes(g_drawing);
    while (dwgkit_next_linetype(g_drawing, &lt))
        std::printf("LTYPE\tname=%s\tsynthetic=%d\n", esc(lt.name).c_str(), lt.synthetic);
    DWGKIT_LAYER la;
    dwgkit_rewind_layers(g_drawing);
    while (dwgkit_next_layer(g_drawing, &la))
        std::printf("LAYER\tname=%s\tcolour=%d\tlinetype=%s\tflags=%d\tsynthetic=%d\n", esc(la.name).c_str(),
                    la.colour, ltype_name(la.linetype).c_str(), la.flags, la.synthetic);
    // The records are collected during the walk and their entities dumped afterwards, so that the
    // BLOCK lines all come before the first LIST line.
    std::vector<DWGKIT_BLOCK_RECORD> blocks;
    DWGKIT_BLOCK_RECORD b;
    dwgkit_rewind_blocks(g_drawing);
    while (dwgkit_next_block(g_drawing, &b)) {
        blocks.push_back(b);
        std::printf("BLOCK\tname=%s\tflags=%d\tbase=%s\tentities=%d\tnot_symbol=%d\tlayer=%s\n", esc(b.name).c_str(),
                    b.flags, pt(b.base).c_str(), (int)b.entity_count, b.not_symbol, layer_name(b.layer).c_str());
    }
    dump_list("MODEL", table[g_drawing].model_space);
    dump_list("PAPER", table[g_drawing].paper_space);
    for (const DWGKIT_BLOCK_RECORD &r : blocks) dump_list((std::string("BLOCK:") + esc(r.name)).c_str(), r.handle);
    dwgkit_audit(g_drawing, 1, 1, print_audit);
    dwgkit_close();
    return 0;
}
