/* host_facets.cpp: the host verb "facets" (host_facets_main; declared in
 * host/host_verbs.h).  It reads an STL file, loads a facet output plug-in
 * by path and sends it every triangle:
 *   outri_start_output  path, unit name and a default tolerance block;
 *   outri_send_mesh     one facet per triangle (count 3, all edges
 *                       visible), with a layer set and colour per solid, so
 *                       that the plug-in's layers cycle from solid to solid;
 *   outri_end_output.
 * Coordinates go to the plug-in in metres.  Bad input ends the verb with one
 * error line and exit code 1, and an output left half-written is removed; an
 * output missing after the end call (the plug-in removed what it could not
 * finish) is a failure too. */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "host_loader.h"
#include "host_stl.h"
#include "host_verbs.h"
#include "kwchar.h"
#include "outri.h"

namespace {

struct FacetOptions {
    const char *plugin = nullptr;
    const char *unit = nullptr;
    double stl_scale = 1.0;  /* file unit to metres */
    const char *input = nullptr;
    const char *output = nullptr;
};

int error_line(const std::string &text)
{
    fprintf(stderr, "kelmhost facets: error: %s\n", text.c_str());
    return 1;
}

int usage_error(const std::string &text)
{
    fprintf(stderr, "kelmhost facets: %s\n", text.c_str());
    host_facets_usage(stderr);
    return 2;
}

/* 0 parsed; otherwise the exit code of a usage error. */
int parse_options(int argc, char **argv, FacetOptions *o)
{
    int positional = 0;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (std::strcmp(a, "--plugin") == 0) {
            if (!has_value) return usage_error("--plugin needs a path");
            o->plugin = argv[++i];
        } else if (std::strcmp(a, "--unit") == 0) {
            if (!has_value) return usage_error("--unit needs MILLIMETERS or INCHES");
            o->unit = argv[++i];
            if (std::strcmp(o->unit, "MILLIMETERS") != 0 && std::strcmp(o->unit, "INCHES") != 0)
                return usage_error(std::string("unknown unit '") + o->unit + "' (MILLIMETERS or INCHES)");
        } else if (std::strcmp(a, "--stl-unit") == 0) {
            if (!has_value) return usage_error("--stl-unit needs m or mm");
            const char *u = argv[++i];
            if (std::strcmp(u, "m") == 0) o->stl_scale = 1.0;
            else if (std::strcmp(u, "mm") == 0) o->stl_scale = 0.001;
            else return usage_error(std::string("unknown STL unit '") + u + "' (m or mm)");
        } else if (a[0] == '-' && a[1] == '-') {
            return usage_error(std::string("unknown option '") + a + "'");
        } else if (positional == 0) {
            o->input = a;
            positional++;
        } else if (positional == 1) {
            o->output = a;
            positional++;
        } else {
            return usage_error(std::string("unexpected argument '") + a + "'");
        }
    }
    if (o->plugin == nullptr) return usage_error("missing --plugin PATH");
    if (o->unit == nullptr) return usage_error("missing --unit MILLIMETERS|INCHES");
    if (o->input == nullptr || o->output == nullptr) return usage_error("missing IN.stl or OUT.dxf");
    return 0;
}

/* A tolerance block for hosts that have no settings of their own: lengths
 * in metres, angles in radians. */
K_TOLERANCE default_tolerance(void)
{
    K_TOLERANCE t;
    std::memset(&t, 0, sizeof t);
    t.linear = 1e-6;
    t.angular = 1e-6;
    t.linear_x10 = 1e-5;
    t.knot = 1e-9;
    t.concatenation = 1e-5;
    t.world_extent = 1e4;
    t.chord = 1e-4;
    t.step_angle = 0.1;
    t.standard_chord = 1e-4;
    t.standard_angle = 0.1;
    return t;
}

struct Bound {
    outri_start_output_fn start = nullptr;
    outri_send_mesh_fn send = nullptr;
    outri_end_output_fn end = nullptr;
    outri_get_version_fn version = nullptr;
};

/* Layer set and colour of a solid: solid i sets bit 1 + i % 255, so the
 * sum changes from one solid to the next and never is 0. */
void solid_attrib(uint32_t solid, OUTRI_ATTRIB *a)
{
    std::memset(a, 0, sizeof *a);
    unsigned bit = 1 + solid % 255;
    a->layers[bit / 8] = (unsigned char)(1u << (bit % 8));
    a->colour = (unsigned char)(solid % 7);
}

} // namespace

void host_facets_usage(FILE *to)
{
    fprintf(to, "  kelmhost facets --plugin PATH --unit MILLIMETERS|INCHES [--stl-unit m|mm] IN.stl OUT.dxf\n");
}

int host_facets_main(int argc, char **argv)
{
    FacetOptions o;
    if (int rc = parse_options(argc, argv, &o)) return rc;

    /* The input must open before anything is written. */
    if (FILE *probe = fopen(o.input, "rb")) {
        fclose(probe);
    } else {
        return error_line(std::string("cannot open ") + o.input + ": " + std::strerror(errno));
    }

    /* Opening the output truncates it: it must not be the input. */
    std::error_code ec;
    if (std::filesystem::exists(o.output, ec) && std::filesystem::equivalent(o.input, o.output, ec))
        return error_line(std::string("the output ") + o.output + " is the input file");

    HostPlugin plugin;
    std::string why;
    if (!host_plugin_open(&plugin, o.plugin, &why))
        return error_line(std::string("cannot load plug-in ") + o.plugin + ": " + why);
    Bound b;
    b.start = (outri_start_output_fn)host_plugin_symbol(&plugin, "outri_start_output");
    b.send = (outri_send_mesh_fn)host_plugin_symbol(&plugin, "outri_send_mesh");
    b.end = (outri_end_output_fn)host_plugin_symbol(&plugin, "outri_end_output");
    b.version = (outri_get_version_fn)host_plugin_symbol(&plugin, "outri_get_version");
    if (!b.start || !b.send || !b.end || !b.version) {
        host_plugin_close(&plugin);
        return error_line(std::string("plug-in ") + o.plugin + " lacks the outri_* entry points");
    }
    const char *version = b.version();
    printf("plug-in %s, version %s\n", o.plugin, version ? version : "(none)");

    std::unique_ptr<OUTRI_START> start(new (std::nothrow) OUTRI_START);
    static kchar wide_path[4096];
    if (!start) {
        host_plugin_close(&plugin);
        return error_line("out of memory");
    }
    std::memset(start.get(), 0, sizeof *start);
    if (ascii_to_unicode(wide_path, o.output, sizeof wide_path / sizeof wide_path[0]) == 0) {
        host_plugin_close(&plugin);
        return error_line(std::string("output path too long: ") + o.output);
    }
    start->path = wide_path;
    ascii_to_unicode(start->unit_name, o.unit, sizeof start->unit_name / sizeof start->unit_name[0]);
    start->tolerance = default_tolerance();

    short r = b.start(start.get());
    printf("outri_start_output(%s, %s) = %d\n", o.output, o.unit, r);
    if (r != 0) {
        b.end();
        host_plugin_close(&plugin);
        return error_line(std::string("the plug-in cannot write ") + o.output +
                          " (outri_start_output returned " + std::to_string(r) + ")");
    }

    uint64_t written = 0, refused = 0;
    short first_failure = 0;
    OUTRI_ATTRIB attrib;
    solid_attrib(0, &attrib);
    const uint32_t shown_solids = 20;
    auto on_solid = [&](uint32_t index, const std::string &name) {
        solid_attrib(index, &attrib);
        if (index < shown_solids)
            printf("solid %u \"%s\": layer bit %u, colour index %u\n", index + 1, name.c_str(),
                   1 + index % 255, (unsigned)attrib.colour);
        else if (index == shown_solids)
            printf("... (further solids not listed)\n");
    };
    auto on_triangle = [&](const StlTriangle &t) {
        OUTRI_FACET f;
        std::memset(&f, 0, sizeof f);
        for (int c = 0; c < 3; c++) {
            f.vertex[c].x = t.corner[c][0] * o.stl_scale;
            f.vertex[c].y = t.corner[c][1] * o.stl_scale;
            f.vertex[c].z = t.corner[c][2] * o.stl_scale;
        }
        f.count = 3;
        f.edges = 15;
        short s = b.send(&f, &attrib);
        if (s == 0) {
            written++;
        } else {
            if (refused == 0) first_failure = s;
            refused++;
        }
        return true;
    };
    StlReadInfo info;
    bool read_ok = host_stl_read(o.input, on_solid, on_triangle, &info, &why);
    b.end();
    host_plugin_close(&plugin);

    if (!read_ok) {
        /* Only a regular file is a half-written DXF to take away; a device
         * (say /dev/null) or another special file stays. */
        if (std::filesystem::is_regular_file(o.output, ec)) std::remove(o.output);
        return error_line(std::string(o.input) + ": " + why);
    }
    printf("read %s: %s STL, %u solid%s, %llu triangles\n", o.input, info.binary ? "binary" : "ASCII",
           info.solids, info.solids == 1 ? "" : "s", (unsigned long long)info.triangles);
    printf("outri_send_mesh: %llu facets sent, %llu written (result 0), %llu not written\n",
           (unsigned long long)(written + refused), (unsigned long long)written,
           (unsigned long long)refused);
    /* The end call has no result: a plug-in that could not finish the file
     * (a full disk) takes it away, and its absence is the failure. */
    if (!std::filesystem::exists(o.output, ec))
        return error_line(std::string("the plug-in could not finish ") + o.output +
                          " (no output after outri_end_output)");
    printf("outri_end_output: %s closed\n", o.output);
    if (refused != 0)
        return error_line(std::to_string(refused) + " facets not written (first result " +
                          std::to_string(first_failure) + ")");
    return 0;
}
