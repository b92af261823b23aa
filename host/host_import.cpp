/* host_import.cpp: the host verb "import" (host_import_main; declared in
 * host/host_verbs.h).  It loads an import plug-in by path and drives the
 * host import protocol of inc/kelm_import.h in its order:
 *   kelm_in_get_version, kelm_in_start_import (the start record filled from
 *   the options), kelm_in_get_layer until 8 with kelm_in_set_layer_index
 *   after each layer (host indices 1, 2, ...), kelm_in_get_palette_def and
 *   kelm_in_get_view until 8, kelm_in_get_element until 8 or 9 (with the
 *   dimension header after code 3, the symbol header after code 12, the
 *   parametric record after code 11), kelm_in_end_import.
 * It prints one line per record: readable text by default, with --json one
 * JSON object per line, each with a "record" key ("start", "layer",
 * "element", "aggregate_start", "aggregate_end", "dim_header",
 * "sym_header", "view", "paras", "end"); the last line counts the records
 * of each kind and the elements of each type.  Nothing here knows which
 * plug-in it drives: the DXF/DWG and the IGES importers run alike.
 *
 * The host and message directories default to the plug-in's own directory,
 * where the build installs the files a plug-in reads; the symbol directory
 * to the current one. */
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host_common.h"
#include "host_loader.h"
#include "host_verbs.h"
#include "kelm_import.h"
#include "kwchar.h"
#include "v_elem.h"

namespace {

struct ImportOptions {
    const char *plugin = nullptr;
    const char *host_dir = nullptr;
    const char *message_dir = nullptr;
    const char *symbol_dir = nullptr;
    const char *report = nullptr;
    const char *input = nullptr;
    bool json = false;
};

int error_line(const std::string &text)
{
    return host_error_line("import", text);
}

int parse_options(int argc, char **argv, ImportOptions *o)
{
    const HostValued valued[] = {{"--plugin", &o->plugin},           {"--host-dir", &o->host_dir},
                                 {"--message-dir", &o->message_dir}, {"--symbol-dir", &o->symbol_dir},
                                 {"--report", &o->report}};
    const HostFlag flags[] = {{"--json", &o->json}};
    std::vector<const char *> files;
    if (int rc = host_parse_options("import", host_import_usage, argc, argv, valued, 5, flags, 1, 1, &files))
        return rc;
    auto fault = [](const char *text) {
        fprintf(stderr, "kelmhost import: %s\n", text);
        host_import_usage(stderr);
        return 2;
    };
    if (o->plugin == nullptr) return fault("missing --plugin PATH");
    if (files.empty()) return fault("missing FILE");
    o->input = files[0];
    return 0;
}

/* ------------------------------------------------------------ text */

std::string quoted(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

/* ------------------------------------------------------------ printing
 * A record is a list of fields, printed as "key value" pairs or as one JSON
 * object. */
class Record {
public:
    Record(bool json, const char *name) : json_(json)
    {
        if (json_) text_ = "{\"record\":" + quoted(name);
        else text_ = name;
    }
    Record &raw(const char *key, const std::string &value)
    {
        if (json_) text_ += std::string(",") + quoted(key) + ":" + value;
        else text_ += std::string(" ") + key + " " + value;
        return *this;
    }
    Record &str(const char *key, const std::string &value) { return raw(key, quoted(value)); }
    Record &num(const char *key, long long v) { return raw(key, std::to_string(v)); }
    Record &real(const char *key, double v) { return raw(key, real_text(v)); }
    Record &point(const char *key, const K_POINT &p) { return raw(key, triple(p.x, p.y, p.z)); }
    Record &vec(const char *key, const K_VECTOR &v) { return raw(key, triple(v.x, v.y, v.z)); }
    Record &flag(const char *key, bool v) { return raw(key, json_ ? (v ? "true" : "false") : (v ? "1" : "0")); }
    std::string real_text(double v) const
    {
        char buf[40];
        if (!std::isfinite(v)) return json_ ? "null" : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
        std::snprintf(buf, sizeof buf, json_ ? "%.17g" : "%.10g", v);
        return buf;
    }
    std::string triple(double x, double y, double z) const
    {
        if (json_) return "[" + real_text(x) + "," + real_text(y) + "," + real_text(z) + "]";
        return "(" + real_text(x) + ", " + real_text(y) + ", " + real_text(z) + ")";
    }
    std::string list(const std::vector<std::string> &items) const
    {
        std::string out = json_ ? "[" : "{";
        for (size_t i = 0; i < items.size(); i++) out += (i ? (json_ ? "," : " ") : "") + items[i];
        return out + (json_ ? "]" : "}");
    }
    void print(void)
    {
        if (json_) text_ += "}";
        std::puts(text_.c_str());
    }

private:
    bool json_;
    std::string text_;
};

void attributes(Record &r, const K_ELEMENT_ATTRIB &a)
{
    r.num("source_number", a.source_number).num("kind", a.kind).num("line_style", a.line_style);
    r.num("marks", a.marks).num("marks2", a.marks2).num("colour", a.colour);
    std::vector<std::string> bits;
    for (int n = 0; n < KIMP_LAYER_COUNT; n++)
        if (kimp_layer_bit(&a, n)) bits.push_back(std::to_string(n));
    r.raw("layers", r.list(bits));
}

std::vector<std::string> klst_points(Record &r, const KLST &l)
{
    std::vector<std::string> out;
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        K_POINT p;
        if (KLST_get(&l, i, &p)) out.push_back(r.triple(p.x, p.y, p.z));
    }
    return out;
}

std::vector<std::string> klst_doubles(Record &r, const KLST &l)
{
    std::vector<std::string> out;
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        double d;
        if (KLST_get(&l, i, &d)) out.push_back(r.real_text(d));
    }
    return out;
}

void element_values(Record &r, const K_ELEMENT &e)
{
    r.str("type", host_type_name(e.type));
    switch (e.type) {
    case 1: r.point("point", e.point); break;
    case 2: r.point("start", e.segm.start).point("end", e.segm.end); break;
    case 3: r.point("point", e.line.point).vec("direction", e.line.direction); break;
    case 4: r.point("centre", e.circle.centre).real("radius", e.circle.radius).vec("normal", e.circle.normal); break;
    case 5:
        r.point("centre", e.arc.centre).real("radius", e.arc.radius).vec("normal", e.arc.normal);
        r.point("start", e.arc.start).point("end", e.arc.end);
        break;
    case 6:
    case 7: {
        const K_ELLIPTICALARC &a = e.ellipticalarc;
        r.point("centre", a.centre).vec("major_axis", a.major_axis).vec("minor_axis", a.minor_axis);
        r.real("major_radius", a.major_radius).real("minor_radius", a.minor_radius);
        if (e.type == 7) r.point("start", a.start).point("end", a.end);
        break;
    }
    case 14: {
        const K_TEXT &t = e.text;
        r.point("origin", t.origin).vec("normal", t.normal).vec("direction", t.direction);
        r.real("height", t.height).real("width", t.width).real("first_angle", t.first_angle);
        r.real("second_angle", t.second_angle).real("oblique_angle", t.oblique_angle);
        r.num("font", t.font).num("h_justification", t.h_justification).num("v_justification", t.v_justification);
        r.str("text", host_utf8(t.text));
        break;
    }
    case 19: {
        const Spline &s = e.spline;
        r.num("order", s.order).num("flags", s.flags);
        r.raw("knots", r.list(klst_doubles(r, s.knots)));
        r.raw("control_points", r.list(klst_points(r, s.cpts)));
        if (s.weights.next > 1) r.raw("weights", r.list(klst_doubles(r, s.weights)));
        break;
    }
    case 20: {
        const Polyline &p = e.polyline;
        std::vector<std::string> pts;
        if (p.points)
            for (unsigned long i = 1; i < p.points->next_free(); i++) {
                K_POINT q;
                if (p.points->get(i, &q)) pts.push_back(r.triple(q.x, q.y, q.z));
            }
        r.flag("closed", p.closed != 0).raw("points", r.list(pts));
        break;
    }
    default: break;
    }
}

const char *aggregate_name(short code)
{
    switch (code) {
    case IMP_PROFILE: return "profile";
    case IMP_DIMENSION: return "dimension";
    case IMP_FAMILY: return "family";
    case IMP_GROUP: return "group";
    default: return "symbol";
    }
}

} // namespace

void host_import_usage(FILE *to)
{
    fprintf(to, "  kelmhost import --plugin PATH [--host-dir D] [--message-dir D] [--symbol-dir D]\n"
                "                  [--report R] [--json] FILE\n"
                "      --report R: the plug-in's report or log (default: FILE's name + .log here)\n");
}

int host_import_main(int argc, char **argv)
{
    ImportOptions o;
    if (int rc = parse_options(argc, argv, &o)) return rc;

    HostPlugin plugin;
    std::string why;
    if (!host_plugin_open(&plugin, o.plugin, &why))
        return error_line(std::string("cannot load plug-in ") + o.plugin + ": " + why);

    HostImportEntry e;
    std::string missing = host_bind_import(plugin, &e);
    if (!missing.empty()) {
        host_plugin_close(&plugin);
        return error_line(std::string("plug-in ") + o.plugin + " has no entry point " + missing);
    }

    /* The start record and the file record as a host fills them. */
    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    kchar *wide_input = new kchar[1024];
    auto release = [&] {
        delete start;
        delete info;
        delete[] wide_input;
        host_plugin_close(&plugin);
    };
    if (!host_fill_import_start(start, wide_input, o.input, o.plugin, o.host_dir, o.message_dir, o.symbol_dir,
                                &why)) {
        release();
        return error_line(why);
    }
    /* A host always names the report; without --report it is the input's
     * file name + ".log" in the working folder (the input's own folder may
     * be read-only). */
    std::string report = o.report ? o.report : host_base_name(o.input) + ".log";
    if (ascii_to_unicode(info->report_path, report.c_str(), 256) == 0) {
        release();
        return error_line(std::string("--report path too long: ") + report);
    }

    HostCounts records, elements;
    const char *version = e.version();
    short rc = e.start(start, info);
    {
        Record r(o.json, "start");
        r.num("result", rc).str("version", version ? version : "");
        if (rc == KIMP_READY) {
            r.str("unit_name", host_utf8(info->unit_name, 256)).real("unit_factor", info->unit_factor);
            r.num("entity_count", info->entity_count).num("importer_id", info->importer_id);
        } else {
            r.str("error", host_utf8(e.get_last_error(), 256));
        }
        r.print();
        records.add("start");
    }
    if (rc != KIMP_READY) {
        std::string text = host_utf8(e.get_last_error(), 256);
        e.end();
        release();
        return error_line(std::string("the plug-in refused ") + o.input + " (start result " + std::to_string(rc) +
                          "): " + text);
    }

    /* Layers, each given the next host index. */
    kchar name[256];
    short visible = 0;
    for (short index = 1;; index++) {
        name[0] = 0;
        short got = e.get_layer(name, &visible);
        if (got == KIMP_NONE_LEFT) break;
        short set = e.set_layer_index(index);
        Record r(o.json, "layer");
        r.num("index", index).str("name", host_utf8(name, 256)).num("visible", visible).num("result", got).num("set", set);
        r.print();
        records.add("layer");
        if (index == INT16_MAX) break;
    }
    short number = 0;
    char red = 0, green = 0, blue = 0;
    while (e.get_palette_def(&number, &red, &green, &blue) != KIMP_NONE_LEFT) records.add("palette");
    K_CAMERA camera;
    for (;;) {
        std::memset(&camera, 0, sizeof camera);
        name[0] = 0;
        if (e.get_view(&camera, name) == KIMP_NONE_LEFT) break;
        Record(o.json, "view").str("name", host_utf8(name, 256)).print();
        records.add("view");
    }

    /* Elements. */
    K_ELEMENT *element = new K_ELEMENT();
    K_ELEMENT_ATTRIB attr;
    std::memset(&attr, 0, sizeof attr);
    int status = 0;
    short code = 0;
    for (;;) {
        code = e.get_element(&attr, element);
        if (code == IMP_END_OF_FILE) break;
        if (code == IMP_ERROR) {
            status = 1;
            break;
        }
        if (code == IMP_NOTHING) {
            records.add("nothing");
            continue;
        }
        if (code == IMP_ELEMENT || code == IMP_MEMBER) {
            Record r(o.json, "element");
            r.num("code", code).flag("member", code == IMP_MEMBER);
            attributes(r, attr);
            element_values(r, *element);
            r.print();
            records.add("element");
            elements.add(host_type_name(element->type));
        } else if (code == IMP_END_GROUP) {
            Record(o.json, "aggregate_end").num("code", code).print();
            records.add("aggregate_end");
        } else if (code == IMP_PARAS) {
            Record r(o.json, "paras");
            r.num("code", code);
            attributes(r, attr);
            element_values(r, *element);
            r.flag("parameters", e.get_paras_fun() != nullptr);
            e.get_work_on();
            r.print();
            records.add("paras");
            elements.add(host_type_name(element->type));
        } else if ((code >= IMP_PROFILE && code <= IMP_GROUP) || code == IMP_SYMBOL) {
            Record r(o.json, "aggregate_start");
            r.num("code", code).str("aggregate", aggregate_name(code));
            attributes(r, attr);
            r.print();
            records.add("aggregate_start");
            if (code == IMP_DIMENSION) {
                K_DIM_HEADER h;
                std::memset(&h, 0, sizeof h);
                e.get_dim_header(&h);
                Record d(o.json, "dim_header");
                d.num("kind", h.kind).point("text_position", h.text_position).str("style_name", host_utf8(h.style_name, 16));
                d.real("measured_value", h.measured_value).point("point_1", h.point_1).point("point_2", h.point_2);
                d.vec("point_3", h.point_3.vector).point("point_4", h.point_4);
                d.print();
                records.add("dim_header");
            } else if (code == IMP_SYMBOL) {
                K_SYM_HEADER h;
                std::memset(&h, 0, sizeof h);
                e.get_sym_header(&h);
                Record s(o.json, "sym_header");
                s.point("insertion", h.insertion).str("path", host_utf8(h.path, 256));
                std::vector<std::string> m;
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) m.push_back(s.real_text(h.scale.m[i][j] * 1.0));
                s.raw("scale", s.list(m));
                m.clear();
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) m.push_back(s.real_text(h.rotation.m[i][j]));
                s.raw("rotation", s.list(m));
                s.print();
                records.add("sym_header");
            }
        } else {
            status = 1;
            break;
        }
    }
    std::string error_text = status ? host_utf8(e.get_last_error(), 256) : "";
    e.end();
    delete element;

    if (o.json) {
        std::printf("{\"record\":\"end\",\"result\":%d,\"counts\":{\"records\":%s,\"elements\":%s}}\n", code,
                    records.json().c_str(), elements.json().c_str());
    } else {
        std::printf("end result %d: records: %s; elements: %s\n", code, records.text().c_str(),
                    elements.text().c_str());
    }
    std::fflush(stdout);
    release();
    if (status) {
        if (code == IMP_ERROR) return error_line(std::string("the import of ") + o.input + " failed: " + error_text);
        return error_line("the plug-in returned the unknown element code " + std::to_string(code));
    }
    return 0;
}
