/* host_import.cpp: the host verb "import" (host_import_main; declared in
 * host/host_verbs.h).  It loads an import plug-in by path and drives the
 * host import protocol of inc/kelm_import.h in its order:
 *   kelm_in_get_version, kelm_in_start_import (the start record filled from
 *   the options), kelm_in_get_layer until 8 with kelm_in_set_layer_index
 *   after each layer (host indices 1, 2, ...), kelm_in_get_palette_def and
 *   kelm_in_get_view until 8, kelm_in_get_element until 8 or 9 (with the
 *   dimension header after code 3, the symbol header after code 12, the
 *   parametric record after code 11), kelm_in_end_import.
 * The walk itself is kdrv_run (host/protocol/kdrive.h); the printer here
 * shows what arrives, one line per record: readable text by default, with
 * --json one JSON object per line, each with a "record" key ("start", "layer",
 * "palette", "view", "element", "aggregate_start", "aggregate_end",
 * "dim_header", "sym_header", "paras", "end"); the last line counts the
 * records of each kind and the elements of each type.  Every field that
 * arrives is printed: the camera of a view, the drawing placements of an
 * element, a parametric record with its payload and the payload's curves.
 * New fields go behind the ones printed before, so readers of the leading
 * fields keep working.  Each parametric record gets the host id 1, 2, ...
 * of its run, so that the references of later records show which one they
 * mean.  Nothing here knows which plug-in it drives: the
 * DXF/DWG and the IGES importers run alike.
 *
 * The host checks that the input can be read before the plug-in sees it,
 * removes an old report before the start and fails the run when the
 * plug-in wrote no report.  --repeat N runs the whole protocol N times in
 * one load of the plug-in, each run printing its own lines.
 *
 * The host and message directories default to the plug-in's own directory,
 * where the build installs the files a plug-in reads; the symbol directory
 * to the current one. */
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_common.h"
#include "kdrive.h"
#include "host_loader.h"
#include "host_verbs.h"
#include "iges_paras_data.h"
#include "kelm_import.h"
#include "kelm_paras.h"
#include "kwchar.h"
#include "matst.h"
#include "v_elem.h"

namespace {

// The pointer members own nothing, and one stays null when its option is not given. After
// parse_options returns 0, plugin and input are set and runs lies between 1 and 1000000; the
// directories and the report may still be null and get their defaults later.
struct ImportOptions {
    const char *plugin = nullptr;
    const char *host_dir = nullptr;
    const char *message_dir = nullptr;
    const char *symbol_dir = nullptr;
    const char *report = nullptr;
    const char *repeat = nullptr;
    const char *input = nullptr;
    bool json = false;
    HostStartOptions start;
    long runs = 1; /* --repeat */
};

// Puts the verb's name into the shared error helper. Callers return its value directly as the
// status of the failed step, which is 1 as run_import promises.
int error_line(const std::string &text)
{
    return host_error_line("import", text);
}

int parse_options(int argc, char **argv, ImportOptions *o)
{
    // Both tables hold addresses of members of *o, so parsing writes straight into the caller's
    // options. A new option needs a row here and a line in host_import_usage.
    std::vector<HostValued> valued = {{"--plugin", &o->plugin},       {"--host-dir", &o->host_dir},
                                      {"--message-dir", &o->message_dir}, {"--symbol-dir", &o->symbol_dir},
                                      {"--report", &o->report},       {"--repeat", &o->repeat}};
    std::vector<HostFlag> flags = {{"--json", &o->json}};
    // The shared start options join the tables here. This must come before data() and size() are
    // taken below, because a vector that grows may move its storage.
    host_start_option_table(&o->start, &valued, &flags);
    std::vector<const char *> files;
    if (int rc = host_parse_options("import", host_import_usage, argc, argv, valued.data(), valued.size(),
                                    flags.data(), flags.size(), 1, &files))
        return rc;
    // Usage faults end with status 2 and the usage text, so a script can tell them from a failed
    // import, which ends with 1.
    auto fault = [](const std::string &text) {
        fprintf(stderr, "kelmhost import: %s\n", text.c_str());
        host_import_usage(stderr);
        return 2;
    };
    if (o->plugin == nullptr) return fault("missing --plugin PATH");
    if (files.empty()) return fault("missing FILE");
    o->input = files[0];
    // An empty string means that the start options are acceptable; otherwise the text names the
    // fault and goes out with the usage.
    std::string bad = host_check_start_options(&o->start);
    if (!bad.empty()) return fault(bad);
    if (o->repeat != nullptr) {
        char *end = nullptr;
        long n = std::strtol(o->repeat, &end, 10);
        // The first test catches text without digits, such as "abc" or an empty argument, and the
        // second catches trailing characters: "12x" leaves end at the x. A number too big for long
        // comes back from strtol as its largest or smallest value, so the range test refuses it
        // too.
        if (end == o->repeat || *end != '\0' || n < 1 || n > 1000000)
            return fault(std::string("--repeat ") + o->repeat + ": not a count from 1 to 1000000");
        o->runs = n;
    }
    return 0;
}

/* ------------------------------------------------------------ text */

std::string quoted(const std::string &s)
{
    std::string out = "\"";
    // The unsigned type matters: with a signed char the bytes from 0x80 up would be negative, fall
    // under the 0x20 test and be escaped. As it is, they pass through unchanged and UTF-8
    // sequences stay whole.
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
 * object.  A record made without a name is a nested object: "{key value
 * ...}" in the readable form, a JSON object otherwise; text() gives it. */
class Record {
public:
    Record(bool json, const char *name) : json_(json)
    {
        // A nested object opens with a brace in both forms, but a named record gets one only in
        // JSON. In the readable form a named record starts with its bare name, so text() would add
        // a closing brace without a partner there; only unnamed records go through text().
        if (name == nullptr) text_ = "{";
        else if (json_) text_ = "{\"record\":" + quoted(name);
        else text_ = name;
        // A named record already holds its name, so even its first field needs a separator. Only a
        // nested object starts out empty.
        empty_ = name == nullptr;
    }
    // All the other field methods end here. The value must already be formatted for the current
    // form, since only the key is quoted, and only in JSON. Code 5 on an "aggregate_end" record
    // gives {"record":"aggregate_end","code":5} or "aggregate_end code 5".
    Record &raw(const char *key, const std::string &value)
    {
        const char *sep = empty_ ? "" : json_ ? "," : " ";
        empty_ = false;
        if (json_) text_ += std::string(sep) + quoted(key) + ":" + value;
        else text_ += std::string(sep) + key + " " + value;
        return *this;
    }
    // The value is quoted and escaped in the readable form as well, so a string with blanks or
    // line breaks stays one value on one line.
    Record &str(const char *key, const std::string &value) { return raw(key, quoted(value)); }
    Record &num(const char *key, long long v) { return raw(key, std::to_string(v)); }
    Record &real(const char *key, double v) { return raw(key, real_text(v)); }
    Record &point(const char *key, const K_POINT &p) { return raw(key, triple(p.x, p.y, p.z)); }
    Record &vec(const char *key, const K_VECTOR &v) { return raw(key, triple(v.x, v.y, v.z)); }
    Record &flag(const char *key, bool v) { return raw(key, json_ ? (v ? "true" : "false") : (v ? "1" : "0")); }
    // The inner record must be unnamed and made with the same json setting, as its finished text
    // is copied in as it stands. Fields added to it afterwards do not show up here.
    Record &obj(const char *key, const Record &inner) { return raw(key, inner.text()); }
    /* n doubles, or n points of 3 doubles; nothing when the array is absent */
    Record &reals(const char *key, const double *v, long long n)
    {
        std::vector<std::string> items;
        // A null array gives an empty list whatever n says; the key is printed all the same, so
        // the fields after it keep their order.
        for (long long i = 0; v != nullptr && i < n; i++) items.push_back(real_text(v[i]));
        return raw(key, list(items));
    }
    // Here n counts points, not doubles: the array must hold 3 * n values, and point i takes v[3i]
    // to v[3i + 2]. With n = 2 the values 0 to 5 are read.
    Record &triples(const char *key, const double *v, long long n)
    {
        std::vector<std::string> items;
        for (long long i = 0; v != nullptr && i < n; i++) items.push_back(triple(v[3 * i], v[3 * i + 1], v[3 * i + 2]));
        return raw(key, list(items));
    }
    template <typename T>
    Record &ints(const char *key, const T *v, long long n)
    {
        std::vector<std::string> items;
        for (long long i = 0; v != nullptr && i < n; i++) items.push_back(std::to_string((long long)v[i]));
        return raw(key, list(items));
    }
    // Sixteen numbers in one flat list, row by row: m[i][j] lands at position 4 * i + j.
    Record &matrix(const char *key, const K_MATRIX &m)
    {
        std::vector<std::string> items;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) items.push_back(real_text(m.m[i][j]));
        return raw(key, list(items));
    }
    std::string real_text(double v) const
    {
        char buf[40];
        // JSON has no notation for infinities or NaN, so these become null there; the readable
        // form names them.
        if (!std::isfinite(v)) return json_ ? "null" : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
        // Seventeen significant digits bring a double back exactly when the JSON is read again,
        // while ten keep the readable form short. The longest result, sign and exponent included,
        // is about 24 characters and fits the buffer.
        std::snprintf(buf, sizeof buf, json_ ? "%.17g" : "%.10g", v);
        return buf;
    }
    std::string triple(double x, double y, double z) const
    {
        if (json_) return "[" + real_text(x) + "," + real_text(y) + "," + real_text(z) + "]";
        return "(" + real_text(x) + ", " + real_text(y) + ", " + real_text(z) + ")";
    }
    // Joins items that are already formatted, be they numbers, triples or whole nested objects.
    // Nothing is escaped here, so plain strings would have to go through quoted() first.
    std::string list(const std::vector<std::string> &items) const
    {
        std::string out = json_ ? "[" : "{";
        for (size_t i = 0; i < items.size(); i++) out += (i ? (json_ ? "," : " ") : "") + items[i];
        return out + (json_ ? "]" : "}");
    }
    bool json(void) const { return json_; }
    // Returns a closed copy and leaves the record itself open, so it can be called more than once.
    std::string text(void) const { return text_ + "}"; }
    // Closes the JSON object in place, so a record is printed once and takes no fields afterwards.
    // No brace is added in the readable form, which makes this unfit for unnamed records.
    void print(void)
    {
        if (json_) text_ += "}";
        std::puts(text_.c_str());
    }

private:
    bool json_;
    bool empty_;
    std::string text_;
};

/* The counts of the plug-in's arrays are its own; a negative or absurd one
 * prints as an empty array rather than reading past it. */
long long count_of(long long n)
{
    // A count outside the range becomes 0 and is not cut down to the limit: -1 and 100000001 both
    // give 0, while 100000000 passes. Callers print the raw count in a field of its own, so the
    // output still shows what the plug-in delivered.
    return n < 0 || n > 100000000 ? 0 : n;
}

void attributes(Record &r, const K_ELEMENT_ATTRIB &a)
{
    r.num("source_number", a.source_number).num("kind", a.kind).num("line_style", a.line_style);
    r.num("marks", a.marks).num("marks2", a.marks2).num("colour", a.colour);
    // The layer set is printed as the numbers of its set bits, counted from 0, so an element with
    // bits 0 and 3 set shows 0 and 3. An element on no layer gets an empty list.
    std::vector<std::string> bits;
    for (int n = 0; n < KIMP_LAYER_COUNT; n++)
        if (kimp_layer_bit(&a, n)) bits.push_back(std::to_string(n));
    r.raw("layers", r.list(bits));
}

/* The two nibbles of each mark byte, printed behind the element's values. */
void mark_nibbles(Record &r, const K_ELEMENT_ATTRIB &a)
{
    // A mark of 0x35 prints low 5 and high 3. These fields are kept out of attributes() because
    // that runs before the element's values, and adding them there would shift the fields that
    // readers already know.
    r.num("marks_low", a.marks & 0x0F).num("marks_high", a.marks >> 4);
    r.num("marks2_low", a.marks2 & 0x0F).num("marks2_high", a.marks2 >> 4);
}

std::vector<std::string> klst_points(Record &r, const KLST &l)
{
    std::vector<std::string> out;
    // Entries are numbered from 1 and next is the first free number: next = 4 means entries 1, 2
    // and 3, and next = 1 an empty list. An entry that KLST_get refuses is left out, so the result
    // may be shorter than next - 1.
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        K_POINT p;
        if (KLST_get(&l, i, &p)) out.push_back(r.triple(p.x, p.y, p.z));
    }
    return out;
}

std::vector<std::string> klst_doubles(Record &r, const KLST &l)
{
    std::vector<std::string> out;
    // The same walk as in klst_points, with one double for each entry; the knots and weights of a
    // spline come through here.
    for (uint32_t i = 1; l.next != 0 && i < l.next; i++) {
        double d;
        if (KLST_get(&l, i, &d)) out.push_back(r.real_text(d));
    }
    return out;
}

void spline_values(Record &r, const Spline &s)
{
    r.num("order", s.order).num("flags", s.flags);
    r.raw("knots", r.list(klst_doubles(r, s.knots)));
    r.raw("control_points", r.list(klst_points(r, s.cpts)));
    // The key appears only when the list has at least one entry, that is when next is 2 or more. A
    // spline without weights has no "weights" field, whereas knots and control points are printed
    // even when empty.
    if (s.weights.next > 1) r.raw("weights", r.list(klst_doubles(r, s.weights)));
}

// Shared by arc elements and the arc pieces of a curve, so both print the same fields in the same
// order.
void arc_values(Record &r, const K_ARC &a)
{
    r.point("centre", a.centre).real("radius", a.radius).vec("normal", a.normal);
    r.point("start", a.start).point("end", a.end);
}

void element_values(Record &r, const K_ELEMENT &e)
{
    r.str("type", host_type_name(e.type));
    // The type decides which member of the element is read, so it must match what the plug-in
    // filled in. A type without a case prints its name and no geometry.
    switch (e.type) {
    case KELEM_POINT: r.point("point", e.point); break;
    case KELEM_SEGMENT: r.point("start", e.segm.start).point("end", e.segm.end); break;
    case KELEM_LINE: r.point("point", e.line.point).vec("direction", e.line.direction); break;
    case KELEM_CIRCLE: r.point("centre", e.circle.centre).real("radius", e.circle.radius).vec("normal", e.circle.normal); break;
    case KELEM_ARC: arc_values(r, e.arc); break;
    case KELEM_ELLIPSE:
    case KELEM_ELLIPTICAL_ARC: {
        // Full ellipses are read through the elliptical arc member too; the start and end points
        // are printed for the arc only.
        const K_ELLIPTICALARC &a = e.ellipticalarc;
        r.point("centre", a.centre).vec("major_axis", a.major_axis).vec("minor_axis", a.minor_axis);
        r.real("major_radius", a.major_radius).real("minor_radius", a.minor_radius);
        if (e.type == KELEM_ELLIPTICAL_ARC) r.point("start", a.start).point("end", a.end);
        break;
    }
    case KELEM_TEXT: {
        const K_TEXT &t = e.text;
        r.point("origin", t.origin).vec("normal", t.normal).vec("direction", t.direction);
        r.real("height", t.height).real("width", t.width).real("first_angle", t.first_angle);
        r.real("second_angle", t.second_angle).real("oblique_angle", t.oblique_angle);
        r.num("font", t.font).num("h_justification", t.h_justification).num("v_justification", t.v_justification);
        r.str("text", host_utf8(t.text));
        r.real("char_gap", t.char_gap).real("factor", t.factor).num("line_break", t.line_break);
        break;
    }
    case KELEM_SPLINE: spline_values(r, e.spline); break;
    case KELEM_POLYLINE: {
        const Polyline &p = e.polyline;
        std::vector<std::string> pts;
        // A polyline without a point list still prints its "points" key, with an empty list. The
        // numbering runs from 1 to next_free() - 1.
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

std::string element_object(bool json, const K_ELEMENT &e)
{
    // The result is the bare object without a key, ready to be a list item or a raw() value, as
    // the rails of class 2006 and the element of class 2033 use it.
    Record r(json, nullptr);
    element_values(r, e);
    return r.text();
}

/* The top matrix of a stack; the identity when it has no matrices. */
K_MATRIX stack_top(const K_MATRIXSTACK &ms)
{
    K_MATRIX m;
    std::memset(&m, 0, sizeof m);
    // The identity goes in first, so m has defined values when the stack holds no matrices and the
    // call below is skipped.
    for (int i = 0; i < 4; i++) m.m[i][i] = 1.0;
    // matst_get takes a pointer that is not const, hence the cast; the callers only have a const
    // view of the stack.
    if (ms.matrices != nullptr) matst_get(const_cast<K_MATRIXSTACK *>(&ms), &m);
    return m;
}

void stack_values(Record &r, const K_MATRIXSTACK &ms)
{
    r.num("stack_depth", ms.depth).matrix("stack_top", stack_top(ms));
}

/* The drawing placements of the element just delivered, when there are
 * any (IGES drawings). */
void placements(Record &r, const K_FILE_INFO &info)
{
    const K_PLACEMENTS *p = info.element_placements;
    // Without placements the record gets no "placements" key at all, not an empty list.
    if (p == nullptr || p->list == nullptr || p->count <= 0) return;
    std::vector<std::string> items;
    for (long long i = 0; i < count_of(p->count); i++) {
        const K_VIEW_PLACEMENT &v = p->list[i];
        // Nested records take the outer record's form; mixing the two would put readable text
        // inside a JSON line.
        Record o(r.json(), nullptr);
        o.num("view_index", v.view_index).point("origin", v.origin).real("view_scale", v.view_scale);
        o.num("layer_index", v.layer_index);
        stack_values(o, v.stack);
        // All six planes are printed below whatever these six values say, so a reader has to match
        // plane k with value k here to know whether it counts.
        o.ints("plane_present", v.plane_present, 6);
        std::vector<std::string> planes;
        for (int k = 0; k < 6; k++) {
            Record q(r.json(), nullptr);
            q.point("point", v.planes[k].point).vec("normal", v.planes[k].normal);
            planes.push_back(q.text());
        }
        o.raw("planes", o.list(planes));
        items.push_back(o.text());
    }
    r.raw("placements", r.list(items));
}

/* ------------------------------------------------------------ parametric
 * The payload of a K_PARAS by its class, every field and the curves it
 * holds. */

void data_header(Record &r, const IGES_DATA_HEADER &h)
{
    // Printed as a nested "header" object, so its names cannot clash with the payload's own
    // fields. Most payload classes carry this block; 2002, 2003 and 2015 print none.
    Record o(r.json(), nullptr);
    o.num("de", h.de).num("blank", h.blank).num("subordinate", h.subordinate).num("mode", h.mode);
    o.num("hierarchy", h.hierarchy);
    r.obj("header", o);
}

void pspline_values(Record &r, const IGES_PSPLINE_DATA &d)
{
    data_header(r, d.h);
    long long n = count_of(d.segments);
    r.num("zero", d.zero).num("ctype", d.ctype).num("degree", d.degree).num("segments", d.segments);
    // n segments have n + 1 breakpoints and four coefficient triples each: 3 segments read 4
    // breakpoints and 12 triples, or 36 doubles. With no valid segments nothing is read, not even
    // the single breakpoint that n + 1 would give.
    r.reals("breakpoints", d.breakpoints, n > 0 ? n + 1 : 0).triples("coefficients", d.coefficients, 4 * n);
    // The companion is reported only as present or absent; its contents are not followed.
    r.num("sub_kind", d.sub_kind).flag("companion", d.companion != nullptr);
}

std::string piece_object(bool json, const IGES_CURVE_PIECE &p)
{
    Record o(json, nullptr);
    o.num("kind", p.kind);
    // The kind says which member of the union is valid. Conic and spline pieces both hold a
    // Spline, and the casts rely on the kind alone, so a new kind needs its own case before its
    // data can be printed.
    switch (p.kind) {
    case IGES_PIECE_SEGMENT: o.point("start", p.u.segm.start).point("end", p.u.segm.end); break;
    case IGES_PIECE_ARC: arc_values(o, p.u.arc); break;
    case IGES_PIECE_CONIC:
    case IGES_PIECE_SPLINE: spline_values(o, *reinterpret_cast<const Spline *>(p.u.spline)); break;
    case IGES_PIECE_PSPLINE: pspline_values(o, *reinterpret_cast<const IGES_PSPLINE_DATA *>(p.u.pspline)); break;
    default: break;
    }
    o.real("t0", p.t0).real("t1", p.t1);
    return o.text();
}

void pieces(Record &r, const char *key, const IGES_CURVE_PIECE *first, long long count)
{
    std::vector<std::string> items;
    // The walk ends at the end of the chain or after count pieces, whichever comes first, so a
    // chain that loops back still ends. The number of items already made serves as the counter.
    for (const IGES_CURVE_PIECE *p = first; p != nullptr && (long long)items.size() < count_of(count); p = p->next)
        items.push_back(piece_object(r.json(), *p));
    r.raw(key, r.list(items));
}

void payload_values(Record &o, int class_id, const void *payload)
{
    // The class id alone decides how the untyped payload is read, so every case must name the
    // struct that the importer stores for that id. An id without a case leaves the object empty.
    switch (class_id) {
    case 2000: {
        const IGES_NURBS_SURFACE_DATA &d = *static_cast<const IGES_NURBS_SURFACE_DATA *>(payload);
        data_header(o, d.h);
        o.num("k1", d.k1).num("k2", d.k2).num("m1", d.m1).num("m2", d.m2).ints("prop", d.prop, 5);
        o.num("nu", d.nu).num("nv", d.nv).num("nku", d.nku).num("nkv", d.nkv);
        // The grid has nu * nv points: 4 by 3 gives 12 weights and 12 triples. Each factor is
        // limited to 100000000 first, so the product is at most 10^16 and fits in long long; the
        // outer count_of then empties the arrays if the product itself is too large.
        long long points = count_of((long long)count_of(d.nu) * count_of(d.nv));
        o.reals("u_knots", d.u_knots, count_of(d.nku)).reals("v_knots", d.v_knots, count_of(d.nkv));
        o.reals("weights", d.weights, points).triples("points", d.points, points);
        o.real("u0", d.u0).real("u1", d.u1).real("v0", d.v0).real("v1", d.v1);
        o.num("parameter_space", d.parameter_space);
        break;
    }
    case 2001: {
        const IGES_NURBS_PAYLOAD &d = *static_cast<const IGES_NURBS_PAYLOAD *>(payload);
        data_header(o, d.h);
        o.num("upper", d.upper).num("degree", d.degree).num("planar", d.planar).num("closed", d.closed);
        o.num("polynomial", d.polynomial).num("zero", d.zero).num("knot_count", d.knot_count);
        o.num("point_count", d.point_count).reals("knots", d.knots, count_of(d.knot_count));
        o.reals("weights", d.weights, count_of(d.point_count)).triples("points", d.points, count_of(d.point_count));
        // The normal is an array of three doubles, not a K_VECTOR, so it is printed as a list with
        // one triple.
        o.real("t0", d.t0).real("t1", d.t1).triples("normal", d.normal, 1);
        break;
    }
    case 2002: {
        const IGES_BOUNDARY_PAYLOAD &d = *static_cast<const IGES_BOUNDARY_PAYLOAD *>(payload);
        o.num("has_outer", d.has_outer).num("outer_is_own", d.outer_is_own).num("work_on_count", d.work_on_count);
        std::vector<std::string> lists;
        // Each entry holds an id array of its own. How many ids are read follows count; capacity
        // is only shown for comparison.
        for (long long i = 0; d.work_on != nullptr && i < count_of(d.work_on_count); i++) {
            Record w(o.json(), nullptr);
            w.num("count", d.work_on[i].count).num("capacity", d.work_on[i].capacity);
            w.ints("ids", d.work_on[i].ids, count_of(d.work_on[i].count));
            lists.push_back(w.text());
        }
        o.raw("work_on", o.list(lists)).num("ref_host_id", d.ref_host_id).num("sense_count", d.sense_count);
        o.ints("senses", d.senses, count_of(d.sense_count)).num("bounded_surface", d.bounded_surface);
        break;
    }
    case 2003: {
        const IGES_UV_PATH &d = *static_cast<const IGES_UV_PATH *>(payload);
        // count is a number of points and each has two values, printed as one flat list: 3 points
        // give 6 numbers.
        o.num("count", d.count).reals("uv", d.uv, 2 * count_of(d.count));
        break;
    }
    case 2004: {
        const IGES_PSURFACE_DATA &d = *static_cast<const IGES_PSURFACE_DATA *>(payload);
        data_header(o, d.h);
        long long m = count_of(d.u_patches), n = count_of(d.v_patches);
        o.num("v_patches", d.v_patches).num("u_patches", d.u_patches);
        o.reals("u_breakpoints", d.u_breakpoints, m > 0 ? m + 1 : 0);
        o.reals("v_breakpoints", d.v_breakpoints, n > 0 ? n + 1 : 0);
        // Sixteen triples belong to each patch: 2 by 3 patches give 96 triples, or 288 doubles.
        // With both factors limited to 100000000 the product stays below 2 * 10^17, so it cannot
        // overflow before count_of checks it.
        o.triples("coefficients", d.coefficients, count_of(16 * m * n));
        o.num("parameter_space", d.parameter_space).num("ctype", d.ctype).num("ptype", d.ptype);
        stack_values(o, d.stack);
        break;
    }
    case 2005: {
        const IGES_SWEEP_DATA &d = *static_cast<const IGES_SWEEP_DATA *>(payload);
        data_header(o, d.h);
        o.num("type", d.type).point("axis_start", d.axis.start).point("axis_end", d.axis.end);
        o.point("point", d.point).real("amount", d.amount).vec("direction", d.direction);
        o.point("axis_point", d.axis_point).num("form", d.form).real("start_angle", d.start_angle);
        o.real("end_angle", d.end_angle).num("piece_count", d.piece_count);
        // The count goes in as delivered, since pieces() applies count_of itself. Fewer items than
        // "piece_count" mean that the chain ended early.
        pieces(o, "pieces", d.first, d.piece_count);
        o.num("parameter_space", d.parameter_space);
        break;
    }
    case 2006: {
        const IGES_RULED_DATA &d = *static_cast<const IGES_RULED_DATA *>(payload);
        o.num("devflg", d.devflg);
        data_header(o, d.h);
        for (int k = 0; k < 2; k++) {
            std::vector<std::string> items;
            // Rail entries are numbered from 1 as well, and getptr hands back a pointer to the
            // element instead of a copy. Null entries are skipped, so the list may be shorter than
            // the value in "rail_count".
            for (unsigned long i = 1; i < d.rail[k].next_free(); i++) {
                K_ELEMENT *e = nullptr;
                if (d.rail[k].getptr(i, &e) && e != nullptr) items.push_back(element_object(o.json(), *e));
            }
            o.raw(k == 0 ? "rail_1" : "rail_2", o.list(items));
        }
        o.ints("rail_count", d.rail_count, 2);
        // A count of 1 prints only the piece pointed to and ignores its next pointer; a null
        // pointer gives an empty list.
        pieces(o, "pspline_1", d.pspline[0], 1);
        pieces(o, "pspline_2", d.pspline[1], 1);
        o.num("form", d.form).num("dirflg", d.dirflg).num("parameter_space", d.parameter_space);
        break;
    }
    case 2007: pspline_values(o, *static_cast<const IGES_PSPLINE_DATA *>(payload)); break;
    case 2008: {
        const IGES_LINE_DATA &d = *static_cast<const IGES_LINE_DATA *>(payload);
        data_header(o, d.h);
        o.point("start", d.start).point("end", d.end);
        break;
    }
    case 2009: {
        const IGES_ARC_DATA &d = *static_cast<const IGES_ARC_DATA *>(payload);
        data_header(o, d.h);
        o.point("centre", d.centre).real("radius", d.radius).vec("normal", d.normal);
        o.point("start", d.start).point("end", d.end);
        break;
    }
    case 2015: {
        const IGES_OFFSET_DATA &d = *static_cast<const IGES_OFFSET_DATA *>(payload);
        o.triples("direction", d.direction, 1).real("distance", d.distance).num("base_de", d.base_de);
        o.num("base_host_id", d.base_host_id);
        break;
    }
    case 2026: {
        const IGES_PLANE_DATA &d = *static_cast<const IGES_PLANE_DATA *>(payload);
        data_header(o, d.h);
        // A plane without a block has no "block" key, so its absence can be told from a block of
        // zeros.
        if (d.block != nullptr) {
            Record b(o.json(), nullptr);
            b.point("point", d.block->point).point("normal_point", d.block->normal_point);
            b.real("half_size", d.block->half_size);
            o.obj("block", b);
        }
        break;
    }
    case 2027: {
        const IGES_CYLINDER_DATA &d = *static_cast<const IGES_CYLINDER_DATA *>(payload);
        data_header(o, d.h);
        o.real("height", d.height).real("radius", d.radius).point("base", d.base).point("top", d.top);
        o.vec("axis", d.axis);
        break;
    }
    case 2028: {
        const IGES_CONE_DATA &d = *static_cast<const IGES_CONE_DATA *>(payload);
        data_header(o, d.h);
        o.real("height", d.height).real("r1", d.r1).real("r2", d.r2).point("base", d.base).point("top", d.top);
        o.vec("axis", d.axis);
        break;
    }
    case 2029: {
        const IGES_SPHERE_DATA &d = *static_cast<const IGES_SPHERE_DATA *>(payload);
        data_header(o, d.h);
        o.real("radius", d.radius).point("centre", d.centre);
        break;
    }
    case 2030: {
        const IGES_TORUS_DATA &d = *static_cast<const IGES_TORUS_DATA *>(payload);
        data_header(o, d.h);
        o.real("r1", d.r1).real("r2", d.r2).point("centre", d.centre).point("centre_axis", d.centre_axis);
        o.vec("axis", d.axis);
        break;
    }
    case 2031: {
        const IGES_BLOCK_DATA &d = *static_cast<const IGES_BLOCK_DATA *>(payload);
        data_header(o, d.h);
        o.real("lx", d.lx).real("ly", d.ly).real("lz", d.lz).real("ltx", d.ltx).point("corner", d.corner);
        o.point("corner_x", d.corner_x).point("corner_z", d.corner_z).point("corner_ltx", d.corner_ltx);
        o.point("wedge_point", d.wedge_point).vec("x_axis", d.x_axis).vec("z_axis", d.z_axis);
        break;
    }
    case 2032: {
        const IGES_CONIC_DATA &d = *static_cast<const IGES_CONIC_DATA *>(payload);
        data_header(o, d.h);
        spline_values(o, d.spline);
        break;
    }
    case 2033: {
        const IGES_PATH_DATA &d = *static_cast<const IGES_PATH_DATA *>(payload);
        data_header(o, d.h);
        o.raw("element", element_object(o.json(), d.element));
        break;
    }
    default: break;
    }
}

void paras_values(Record &r, const K_PARAS &p)
{
    r.num("class_id", p.class_id).num("host_id1", p.host_id1).num("host_id2", p.host_id2);
    r.num("ref_id1", p.ref_id1).num("ref_id2", p.ref_id2).num("blanked", p.blanked).num("de", p.de);
    r.num("iges_type", p.iges_type);
    // The payload array has one slot per kind of class, and k_paras_slot maps the class id to it.
    // A negative slot or a null pointer leaves out the "payload" key, while the ids before it are
    // still printed.
    int slot = k_paras_slot(p.class_id);
    if (slot >= 0 && p.payload[slot] != nullptr) {
        Record o(r.json(), nullptr);
        payload_values(o, p.class_id, p.payload[slot]);
        r.obj("payload", o);
    }
}

/* ------------------------------------------------------------ records */

const char *aggregate_name(short code)
{
    // Printer::element calls this only for the codes from IMP_PROFILE to IMP_GROUP and for
    // IMP_SYMBOL, so the default stands for the symbol. A further aggregate code needs its own
    // case, or it would be printed as a symbol.
    switch (code) {
    case IMP_PROFILE: return "profile";
    case IMP_DIMENSION: return "dimension";
    case IMP_FAMILY: return "family";
    case IMP_GROUP: return "group";
    default: return "symbol";
    }
}

void print_dim_header(bool json, const K_DIM_HEADER &h)
{
    Record d(json, "dim_header");
    d.num("kind", h.kind).point("text_position", h.text_position).str("style_name", host_utf8(h.style_name, 16));
    d.real("measured_value", h.measured_value).point("point_1", h.point_1).point("point_2", h.point_2);
    // point_3 is read in two ways: as a vector here and as two shorts at the end of the record.
    d.vec("point_3", h.point_3.vector).point("point_4", h.point_4);
    d.point("text_position2", h.text_position2).vec("axis_1", h.axis_1).vec("axis_2", h.axis_2);
    d.vec("axis_3", h.axis_3).real("limit_1", h.limit_1).real("limit_2", h.limit_2);
    d.num("flag_184", h.flag_184).num("flag_694", h.flag_694).num("flag_1204", h.flag_1204);
    d.real("scale", h.scale).ints("point_3_shorts", h.point_3.shorts, 2);
    d.print();
}

void print_sym_header(bool json, const K_SYM_HEADER &h)
{
    Record s(json, "sym_header");
    s.point("insertion", h.insertion).str("path", host_utf8(h.path, 256));
    std::vector<std::string> m;
    // Only the leading 3 by 3 part of each matrix is printed, row by row, as nine numbers; the
    // placement itself is in "insertion".
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m.push_back(s.real_text(h.scale.m[i][j] * 1.0));
    s.raw("scale", s.list(m));
    // The list is used again for the rotation. Without this it would carry the nine scale values
    // along and print eighteen.
    m.clear();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m.push_back(s.real_text(h.rotation.m[i][j]));
    s.raw("rotation", s.list(m));
    s.print();
}

/* Prints each record as it arrives and counts them; keeps the plug-in's
 * error text of a refused start or a failed import. */
struct Printer : KDRV_RECORDER {
    bool json;
    // Set by started() and read by element() without a test, so the start has to be reported
    // before the first element. The record belongs to run_import and must outlive the walk.
    const K_FILE_INFO *info = nullptr;
    // Two separate tallies: lines and events by record kind, and elements by type name. The last
    // line of a run prints both.
    HostCounts records, elements;
    std::string error_text;
    int32_t host_ids = 0; /* the ids this host gives parametric objects */

    explicit Printer(bool as_json) : json(as_json) {}

    void started(short rc, const char *version, const K_FILE_INFO &file) override
    {
        info = &file;
        Record r(json, "start");
        r.num("result", rc).str("version", version ? version : "");
        // The file record's fields are printed only after an accepted start. After a refusal the
        // plug-in's error text takes their place in the line.
        if (rc == KIMP_READY) {
            r.str("unit_name", host_utf8(file.unit_name, 256)).real("unit_factor", file.unit_factor);
            r.num("entity_count", file.entity_count).num("importer_id", file.importer_id);
            r.str("text_a", host_utf8(file.text_a, 255)).str("text_b", host_utf8(file.text_b, 255));
            r.real("import_tolerance", file.import_tolerance);
        } else {
            r.str("error", host_utf8(entry->get_last_error(), 256));
        }
        r.print();
        records.add("start");
        // Kept as a copy, because run_import prints it after it has released the start and file
        // records.
        if (rc != KIMP_READY) error_text = host_utf8(entry->get_last_error(), 256);
    }

    void layer(short index, const kchar *name, short visible, short got, short set) override
    {
        Record r(json, "layer");
        // "result" is what fetching the layer returned, and "set" is what handing the host's index
        // back to the plug-in returned.
        r.num("index", index).str("name", host_utf8(name, 256)).num("visible", visible).num("result", got).num("set", set);
        r.print();
        records.add("layer");
    }

    void palette_def(short number, unsigned char red, unsigned char green, unsigned char blue, short got) override
    {
        Record r(json, "palette");
        r.num("number", number).num("red", red).num("green", green);
        r.num("blue", blue).num("result", got);
        r.print();
        records.add("palette");
    }

    void view(const K_CAMERA &camera, const kchar *name, short got) override
    {
        Record r(json, "view");
        r.str("name", host_utf8(name, 256)).point("eye", camera.eye).point("target", camera.target);
        r.vec("up", camera.up).real("view_angle", camera.view_angle).real("window_width", camera.window_width);
        r.real("window_height", camera.window_height).real("near", camera.near).real("far", camera.far);
        r.num("flags", camera.flags).num("result", got);
        r.print();
        records.add("view");
    }

    bool element(const KDRV_DELIVERY &d, const K_ELEMENT_ATTRIB &attr, K_ELEMENT &el) override
    {
        const short code = d.code;
        // These codes print no line of their own. They end the walk, and run_import judges the
        // outcome by the last code.
        if (code == IMP_END_OF_FILE || code == IMP_ERROR) return true;
        // An empty delivery is counted but prints no line, so the total under "nothing" can exceed
        // what the output shows.
        if (code == IMP_NOTHING) {
            records.add("nothing");
            return true;
        }
        if (code == IMP_ELEMENT || code == IMP_MEMBER) {
            Record r(json, "element");
            // Members of an aggregate and free elements share the record name; the flag tells them
            // apart, and the aggregate_start and aggregate_end lines around the members give the
            // nesting.
            r.num("code", code).flag("member", code == IMP_MEMBER);
            attributes(r, attr);
            element_values(r, el);
            mark_nibbles(r, attr);
            // Placements describe the element just delivered, so they have to be printed before
            // the next one is fetched.
            placements(r, *info);
            r.print();
            records.add("element");
            elements.add(host_type_name(el.type));
        } else if (code == IMP_END_GROUP) {
            Record(json, "aggregate_end").num("code", code).print();
            records.add("aggregate_end");
        } else if (code == IMP_PARAS) {
            Record r(json, "paras");
            r.num("code", code);
            attributes(r, attr);
            element_values(r, el);
            K_PARAS *p = d.paras;
            // Printed even without a parametric record, so a reader can see that the ids and the
            // payload are missing on purpose. Such a delivery uses up no host id.
            r.flag("parameters", p != nullptr);
            if (p != nullptr) {
                /* The host's own id for the object, so that later records
                 * that refer to it show which one they mean. */
                p->host_id1 = ++host_ids;
                // The id must be assigned before this call, because paras_values prints host_id1.
                // The counter is raised first, so the first object gets 1, and as each run has its
                // own Printer the numbers start again with every run.
                paras_values(r, *p);
                /* the header the importer refreshes for this record */
                if (const K_VIEW_PLACEMENT *c = info->current_placement) {
                    // The key is present only while the importer has a current placement.
                    Record h(json, nullptr);
                    h.num("view_index", c->view_index).point("origin", c->origin).real("view_scale", c->view_scale);
                    r.obj("current_placement", h);
                }
            }
            mark_nibbles(r, attr);
            placements(r, *info);
            r.print();
            records.add("paras");
            elements.add(host_type_name(el.type));
        } else if ((code >= IMP_PROFILE && code <= IMP_GROUP) || code == IMP_SYMBOL) {
            Record r(json, "aggregate_start");
            r.num("code", code).str("aggregate", aggregate_name(code));
            attributes(r, attr);
            mark_nibbles(r, attr);
            r.print();
            records.add("aggregate_start");
            // The header follows as a line of its own, directly behind its aggregate_start. The
            // drive has to supply d.dim with this code and d.sym with the symbol code, as both are
            // dereferenced untested.
            if (code == IMP_DIMENSION) {
                print_dim_header(json, *d.dim);
                records.add("dim_header");
            } else if (code == IMP_SYMBOL) {
                print_sym_header(json, *d.sym);
                records.add("sym_header");
            }
        } else {
            // Tells the drive that the code is unknown. run_import then finds the walk stopped and
            // names the code in its error line.
            return false;
        }
        return true;
    }

    // An end of file or a code of 0 leaves error_text alone, so a text kept earlier is not
    // overwritten.
    void closing(short code) override
    {
        /* a failed import or a code the host does not know */
        if (code != IMP_END_OF_FILE && code != 0) error_text = host_utf8(entry->get_last_error(), 256);
    }
};

/* What one run needs beside the options. */
struct RunInput {
    // Both pointers refer to locals of host_import_main, which outlive all the runs. The report
    // name is a string of its own because the default name is put together there.
    const ImportOptions *o;
    const HostImportEntry *e;
    std::string report;
};

/* One whole import: start, layers, palette, views, elements, end.  0, or
 * 1 after its error line. */
int run_import(const RunInput &in)
{
    const ImportOptions &o = *in.o;
    const HostImportEntry &e = *in.e;
    std::string why;

    /* The start record and the file record as a host fills them. */
    K_START_PARAMS *start = new K_START_PARAMS();
    K_FILE_INFO *info = new K_FILE_INFO();
    kchar *wide_input = new kchar[1024];
    // The three buffers are plain allocations, so each way out has to call this exactly once, and
    // nothing may use start or info afterwards.
    auto release = [&] {
        delete start;
        delete info;
        delete[] wide_input;
    };
    // The start options are applied only if the basic fill succeeded, as they change the record it
    // has filled. Either step leaves its reason in why.
    if (!host_fill_import_start(start, wide_input, o.input, o.plugin, o.host_dir, o.message_dir, o.symbol_dir,
                                &why) ||
        !host_apply_start_options(o.start, start, info, &why)) {
        release();
        return error_line(why);
    }
    // A result of 0 means that the name does not fit the 256 characters of the record's field.
    if (ascii_to_unicode(info->report_path, in.report.c_str(), 256) == 0) {
        release();
        return error_line(std::string("--report path too long: ") + in.report);
    }
    /* An old report must not pass for this run's. */
    host_remove_file(in.report.c_str());
    // Prints its own error line and returns true when the report is missing, so callers need only
    // the result, or may ignore it when the run has failed already.
    auto report_missing = [&] {
        if (host_file_exists(in.report.c_str())) return false;
        error_line("the report " + in.report + " was not written");
        return true;
    };

    // A new Printer for each run starts the counts, the host ids and the error text afresh.
    Printer p(o.json);
    KDRV_RESULT result = kdrv_run(e, start, info, kdrv_default_options(), &p);
    if (result.start != KIMP_READY) {
        // Standard output is buffered; flushing it here lets the records already printed come out
        // before the error line.
        std::fflush(stdout);
        release();
        error_line(std::string("the plug-in refused ") + o.input + " (start result " + std::to_string(result.start) +
                   "): " + p.error_text);
        // The result is not needed because the run fails anyway; the call only adds the line about
        // the missing report.
        report_missing();
        return 1;
    }
    // The whole chain of conditions is tested before the question mark applies, so any one of the
    // three makes the status 1.
    int status = result.stopped || result.last_code == IMP_ERROR || result.no_memory ? 1 : 0;
    short code = result.last_code;
    const std::string &error_text = p.error_text;
    HostCounts &records = p.records, &elements = p.elements;

    // The closing line is printed for a failed walk too, so its counts show how far the import
    // got. Only a refused start ends without one.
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
        // Lack of memory is tested first, since the last branch takes whatever is left and would
        // blame an element code for it.
        if (result.no_memory) error_line("no memory for the element record");
        else if (code == IMP_ERROR) error_line(std::string("the import of ") + o.input + " failed: " + error_text);
        else error_line("the plug-in returned the unknown element code " + std::to_string(code));
        report_missing();
        return 1;
    }
    // Even a walk that reached its end counts as failed when the plug-in left no report.
    return report_missing() ? 1 : 0;
}

} // namespace

// parse_options passes this function on to the shared parser and also calls it for its own faults,
// so the stream is a parameter.
void host_import_usage(FILE *to)
{
    fprintf(to, "  kelmhost import --plugin PATH [--host-dir D] [--message-dir D] [--spare-dir D]\n"
                "                  [--symbol-dir D] [--report R] [--layer-names F] [--import-drawings]\n"
                "                  [--curve-on-surface 0|1|2] [--tolerance NAME=V,...] [--repeat N]\n"
                "                  [--json] FILE\n"
                "      --report R: the plug-in's report or log (default: FILE's name + .log here);\n"
                "          an old file there is removed first, and a run that leaves none fails\n"
                "      --repeat N: the whole import N times in one load of the plug-in\n");
    // The shared start options bring their own explanation, printed behind the verb's own lines.
    fputs(host_start_options_usage, to);
}

int host_import_main(int argc, char **argv)
{
    ImportOptions o;
    if (int rc = parse_options(argc, argv, &o)) return rc;

    /* The file must be readable before any plug-in sees it. */
    std::string why;
    if (!host_input_readable(o.input, &why)) return error_line(why);

    // Done before the plug-in is opened, so a failure here can return without closing anything.
    if (!host_load_start_options(&o.start, &why)) return error_line(why);

    HostPlugin plugin;
    if (!host_plugin_open(&plugin, o.plugin, &why))
        return error_line(std::string("cannot load plug-in ") + o.plugin + ": " + why);

    HostImportEntry e;
    std::string missing = host_bind_import(plugin, &e);
    // A non-empty result is the name of the entry point that was not found. The plug-in is open by
    // now, so each return from here on has to close it first.
    if (!missing.empty()) {
        host_plugin_close(&plugin);
        return error_line(std::string("plug-in ") + o.plugin + " has no entry point " + missing);
    }

    /* A host always names the report; without --report it is the input's
     * file name + ".log" in the working folder (the input's own folder may
     * be read-only). */
    RunInput in;
    in.o = &o;
    in.e = &e;
    in.report = o.report ? o.report : host_base_name(o.input) + ".log";
    // run_import deletes the report before it starts, so a report that names the input, as with
    // --report part.igs and the input part.igs, would destroy the file to be imported. The default
    // name goes through the same test.
    if (host_same_file(in.report.c_str(), o.input)) {
        host_plugin_close(&plugin);
        return error_line("the report " + in.report + " is the input file");
    }
    int status = 0;
    // The first failed run ends the loop and its status becomes the verb's; later runs are not
    // tried.
    for (long run = 0; run < o.runs && status == 0; run++) status = run_import(in);
    // Closed only after the last run, because e holds entry points of the loaded plug-in that
    // every run calls.
    host_plugin_close(&plugin);
    return status;
}
