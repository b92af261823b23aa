/* host_export.cpp: the host verb "export" (host_export_main; declared in
 * host/host_verbs.h).  It reads a drawing through an import plug-in and
 * hands everything that arrives to an export plug-in, the way the host
 * application moves a drawing from one format to another:
 *   import: kelm_in_start_import, layers until 8 (each given the next host
 *   index), palette until 8, views until 8, elements until 8 or 9 (the
 *   host's walk of host/protocol/kdrive.h, started here);
 *   export: kelm_ex_start_export (the output path, the unit factor), then
 *   per layer, colour and view its send_ call, per element
 *   kelm_ex_send_element, per aggregate kelm_ex_start_aggregate (with the
 *   aggregate's attribute kind), kelm_ex_send_aggregate per member and
 *   kelm_ex_end_aggregate, last kelm_ex_end_export and kelm_ex_free_export.
 * An aggregate that opens inside another is not opened again: its members
 * join the outer one (the export keeps one open aggregate).  A dimension's
 * header goes to kelm_ex_send_dim_header.
 *
 * The milling library that the export plug-in loads by file name is loaded
 * here first from --library, so the plug-in's load finds it.
 *
 * The input must be readable before the import plug-in sees it.  With
 * --report, an old report there is removed before the import starts and a
 * run after which there is none fails.
 *
 * Output: one summary line on standard output (what was sent); every
 * failure as one error line with the plug-in's message on standard error. */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_common.h"
#include "protocol/kdrive.h"
#include "host_loader.h"
#include "host_verbs.h"
#include "kelm_export.h"
#include "kelm_import.h"
#include "kplat_dl.h"
#include "kwchar.h"
#include "v_elem.h"

namespace {

struct ExportOptions {
    const char *import_plugin = nullptr;
    const char *plugin = nullptr;
    const char *library = nullptr;
    const char *unit_factor = nullptr;
    const char *host_dir = nullptr;
    const char *message_dir = nullptr;
    const char *symbol_dir = nullptr;
    const char *report = nullptr;
    const char *input = nullptr;
    const char *output = nullptr;
    HostStartOptions start; /* the import's start records */
};

int error_line(const std::string &text)
{
    return host_error_line("export", text);
}

int usage_error(const std::string &text)
{
    fprintf(stderr, "kelmhost export: %s\n", text.c_str());
    host_export_usage(stderr);
    return 2;
}

int parse_options(int argc, char **argv, ExportOptions *o)
{
    std::vector<HostValued> valued = {{"--import-plugin", &o->import_plugin}, {"--plugin", &o->plugin},
                                      {"--library", &o->library},             {"--unit-factor", &o->unit_factor},
                                      {"--host-dir", &o->host_dir},           {"--message-dir", &o->message_dir},
                                      {"--symbol-dir", &o->symbol_dir},       {"--report", &o->report}};
    std::vector<HostFlag> flags;
    host_start_option_table(&o->start, &valued, &flags);
    std::vector<const char *> files;
    if (int rc = host_parse_options("export", host_export_usage, argc, argv, valued.data(), valued.size(),
                                    flags.data(), flags.size(), 2, &files))
        return rc;
    if (o->import_plugin == nullptr) return usage_error("missing --import-plugin PATH");
    if (o->plugin == nullptr) return usage_error("missing --plugin PATH");
    if (o->library == nullptr) return usage_error("missing --library PATH");
    if (files.size() < 1) return usage_error("missing IN");
    if (files.size() < 2) return usage_error("missing OUT");
    o->input = files[0];
    o->output = files[1];
    std::string bad = host_check_start_options(&o->start);
    if (!bad.empty()) return usage_error(bad);
    return 0;
}

/* The unit factor as a finite number other than 0; false otherwise. */
bool parse_factor(const char *text, double *factor)
{
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v == 0.0) return false;
    *factor = v;
    return true;
}

struct ExportEntry {
    KELM_EX_START_EXPORT_FN start;
    KELM_EX_SEND_ELEMENT_FN send_element;
    KELM_EX_START_AGGREGATE_FN start_aggregate;
    KELM_EX_SEND_AGGREGATE_FN send_aggregate;
    KELM_EX_END_AGGREGATE_FN end_aggregate;
    KELM_EX_END_EXPORT_FN end;
    KELM_EX_FREE_EXPORT_FN free_export;
    KELM_EX_GET_LAST_ERROR_FN get_last_error;
    KELM_EX_GET_VERSION_FN version;
    KELM_EX_SEND_LAYER_FN send_layer;
    KELM_EX_SEND_PALETTE_DEF_FN send_palette_def;
    KELM_EX_SEND_VIEW_FN send_view;
    KELM_EX_SEND_WORKPLANE_FN send_workplane;
    KELM_EX_SEND_DIM_HEADER_FN send_dim_header;
};

/* Everything one run holds; released once, by release(). */
struct Run {
    HostPlugin importer, exporter;
    void *library = nullptr;
    HostImportEntry in{};
    ExportEntry ex{};
    bool import_started = false, export_started = false;
    K_START_PARAMS *in_start = nullptr, *ex_start = nullptr;
    K_FILE_INFO *in_info = nullptr, *ex_info = nullptr;
    kchar *in_path = nullptr, *out_path = nullptr;

    void release(void)
    {
        if (import_started) in.end();
        if (ex.free_export != nullptr) ex.free_export();
        import_started = export_started = false;
        delete in_start;
        delete ex_start;
        delete in_info;
        delete ex_info;
        delete[] in_path;
        delete[] out_path;
        in_start = ex_start = nullptr;
        in_info = ex_info = nullptr;
        in_path = out_path = nullptr;
        host_plugin_close(&exporter);
        host_plugin_close(&importer);
        kplat_dl_close(library);
        library = nullptr;
    }
};

int failed(Run *run, const std::string &text)
{
    run->release();
    return error_line(text);
}

std::string export_error(const Run &run)
{
    return host_utf8(run.ex.get_last_error ? run.ex.get_last_error() : nullptr, 256);
}

/* Hands each record of the import to the export as it arrives; the first
 * refusal, failure or unknown code ends the walk with its text in fault. */
struct Sender : KDRV_RECORDER {
    Run *run;
    const char *input;
    std::string fault;
    HostCounts sent, aggregates;
    long long layers = 0, colours = 0, views = 0;
    int depth = 0;        /* aggregates open in the import */
    long long record = 0; /* element records so far, for the messages */

    Sender(Run *r, const char *input_path) : run(r), input(input_path) {}

    void fail(const std::string &text)
    {
        fault = text;
        halt = true;
    }

    void layer(short index, const kchar *layer_name, short visible, short, short) override
    {
        kchar name[256];
        std::memcpy(name, layer_name, sizeof name);
        name[255] = 0;
        if (run->ex.send_layer(name, visible, index) != KEX_OK)
            return fail("layer " + std::to_string(index) + " refused: " + export_error(*run));
        layers++;
    }

    void palette_def(short number, unsigned char red, unsigned char green, unsigned char blue, short) override
    {
        if (run->ex.send_palette_def(number, red, green, blue) != KEX_OK)
            return fail("colour " + std::to_string(number) + " refused: " + export_error(*run));
        colours++;
    }

    void view(const K_CAMERA &view_camera, const kchar *view_name, short) override
    {
        K_CAMERA camera = view_camera;
        kchar name[256];
        std::memcpy(name, view_name, sizeof name);
        name[255] = 0;
        if (run->ex.send_view(&camera, name) != KEX_OK)
            return fail("view " + host_utf8(name, 256) + " refused: " + export_error(*run));
        views++;
    }

    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attrib, K_ELEMENT &element) override
    {
        const short code = d.code;
        if (code == IMP_END_OF_FILE || code == IMP_NOTHING) return true;
        record++;
        if (code == IMP_ERROR) {
            fail(std::string("the import of ") + input + " failed: " + host_utf8(entry->get_last_error(), 256));
            return false;
        }
        K_ELEMENT_ATTRIB attr = attrib;
        short result = KEX_OK;
        const char *what = "element";
        switch (code) {
        case IMP_ELEMENT:
        case IMP_MEMBER:
        case IMP_PARAS:
            if (depth > 0 && code == IMP_MEMBER) {
                what = "member";
                result = run->ex.send_aggregate(&attr, &element);
            } else {
                result = run->ex.send_element(&attr, &element);
            }
            if (result == KEX_OK) sent.add(host_type_name(element.type));
            break;
        case IMP_PROFILE:
        case IMP_DIMENSION:
        case IMP_FAMILY:
        case IMP_GROUP:
        case IMP_SYMBOL: {
            if (depth++ > 0) break; /* its members join the open aggregate */
            what = "aggregate";
            result = run->ex.start_aggregate((short)attr.kind);
            if (result == KEX_OK && code == IMP_DIMENSION) {
                K_DIM_HEADER dim = *d.dim;
                result = run->ex.send_dim_header(&dim);
            }
            if (result == KEX_OK) aggregates.add("kind " + std::to_string(attr.kind));
            break;
        }
        case IMP_END_GROUP:
            if (depth == 0) break; /* nothing open: nothing to end */
            if (--depth > 0) break;
            what = "aggregate end";
            result = run->ex.end_aggregate();
            break;
        default:
            fail("the import plug-in returned the unknown element code " + std::to_string(code));
            return false;
        }
        if (result != KEX_OK) {
            fail(std::string("the export refused the ") + what + " of record " + std::to_string(record) + ": " +
                 export_error(*run));
            return false;
        }
        return true;
    }
};

} // namespace

void host_export_usage(FILE *to)
{
    fprintf(to, "  kelmhost export --import-plugin PATH --plugin PATH --library PATH [--unit-factor F]\n"
                "                  [--host-dir D] [--message-dir D] [--symbol-dir D] [--report R]\n"
                "                  [--spare-dir D] [--layer-names F] [--import-drawings]\n"
                "                  [--curve-on-surface 0|1|2] [--tolerance NAME=V,...] IN OUT\n"
                "      the options of the import's start records as for import; --tolerance sets\n"
                "      the export's tolerances too\n");
}

int host_export_main(int argc, char **argv)
{
    ExportOptions o;
    if (int rc = parse_options(argc, argv, &o)) return rc;
    double factor = 1.0;
    if (o.unit_factor != nullptr && !parse_factor(o.unit_factor, &factor))
        return usage_error(std::string("--unit-factor ") + o.unit_factor + ": not a number other than 0");

    std::string why;
    if (!host_input_readable(o.input, &why)) return error_line(why);
    if (!host_load_start_options(&o.start, &why)) return error_line(why);

    Run run;
    if (!host_plugin_open(&run.importer, o.import_plugin, &why))
        return failed(&run, std::string("cannot load plug-in ") + o.import_plugin + ": " + why);
    std::string missing = host_bind_import(run.importer, &run.in);
    if (!missing.empty())
        return failed(&run, std::string("plug-in ") + o.import_plugin + " has no entry point " + missing);

    if (!host_plugin_open(&run.exporter, o.plugin, &why))
        return failed(&run, std::string("cannot load plug-in ") + o.plugin + ": " + why);
    static const char *const ex_names[] = {KELM_EX_ENTRY_NAMES};
    static_assert(sizeof ex_names / sizeof ex_names[0] == sizeof(ExportEntry) / sizeof(void *),
                  "one slot per export entry point");
    missing = host_bind(run.exporter, ex_names, sizeof ex_names / sizeof ex_names[0], &run.ex);
    if (!missing.empty()) {
        run.ex = ExportEntry{};
        return failed(&run, std::string("plug-in ") + o.plugin + " has no entry point " + missing);
    }

    char reason[512];
    run.library = kplat_dl_open(o.library, reason, sizeof reason);
    if (run.library == nullptr)
        return failed(&run, std::string("cannot load library ") + o.library + ": " + reason);

    /* The import's start record, as for the import verb. */
    run.in_start = new K_START_PARAMS();
    run.in_info = new K_FILE_INFO();
    run.in_path = new kchar[1024];
    run.ex_start = new K_START_PARAMS();
    run.ex_info = new K_FILE_INFO();
    run.out_path = new kchar[1024];
    if (!host_fill_import_start(run.in_start, run.in_path, o.input, o.import_plugin, o.host_dir, o.message_dir,
                                o.symbol_dir, &why) ||
        !host_apply_start_options(o.start, run.in_start, run.in_info, &why))
        return failed(&run, why);
    if (o.report && ascii_to_unicode(run.in_info->report_path, o.report, 256) == 0)
        return failed(&run, std::string("--report path too long: ") + o.report);
    if (o.report && host_same_file(o.report, o.input))
        return failed(&run, std::string("the report ") + o.report + " is the input file");
    if (o.report) host_remove_file(o.report);

    /* The export's: the output path and the factor from metres. */
    if (ascii_to_unicode(run.out_path, o.output, 1024) == 0)
        return failed(&run, std::string("path too long: ") + o.output);
    run.ex_start->file_path = run.out_path;
    host_tolerances(run.ex_start);
    if (o.start.tolerance != nullptr && !host_set_tolerances(&run.ex_start->tolerance, o.start.tolerance, &why))
        return failed(&run, why);
    run.ex_info->unit_factor = factor;

    short rc = run.in.start(run.in_start, run.in_info);
    if (rc != KIMP_READY) {
        std::string text = host_utf8(run.in.get_last_error(), 256);
        run.in.end();
        return failed(&run, std::string("the import plug-in refused ") + o.input + " (start result " +
                                std::to_string(rc) + "): " + text);
    }
    run.import_started = true;
    if (run.ex.start(run.ex_start, run.ex_info) != KEX_OK)
        return failed(&run, std::string("the export plug-in did not start for ") + o.output + ": " +
                                export_error(run));
    run.export_started = true;

    Sender send(&run, o.input);
    kdrv_deliver(run.in, kdrv_default_options(), &send);
    if (!send.fault.empty()) return failed(&run, send.fault);
    int depth = send.depth;
    HostCounts &sent = send.sent, &aggregates = send.aggregates;
    long long layers = send.layers, colours = send.colours, views = send.views;
    if (depth > 0) {
        /* an import that ended inside an aggregate: close it so it is kept */
        if (run.ex.end_aggregate() != KEX_OK)
            return failed(&run, "the export refused the aggregate end: " + export_error(run));
    }
    run.in.end();
    run.import_started = false;
    if (o.report && !host_file_exists(o.report))
        return failed(&run, std::string("the report ") + o.report + " was not written");
    if (run.ex.end() != KEX_OK)
        return failed(&run, std::string("the export to ") + o.output + " failed: " + export_error(run));
    std::printf("export to %s: %lld layers, %lld colours, %lld views; sent: %s; aggregates: %s\n", o.output,
                layers, colours, views, sent.text().c_str(), aggregates.text().c_str());
    std::fflush(stdout);
    run.release();
    return 0;
}
