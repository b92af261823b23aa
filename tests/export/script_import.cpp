/* script_import.cpp: a test fixture, no part of the system: an import
 * plug-in that delivers one fixed drawing through the kelm_in_* protocol,
 * so that `kelmhost export` can be driven end to end with every record the
 * export handles: loose elements of each kind, a profile, a group holding a
 * nested group, a dimension with its header, a symbol reference, a family,
 * codes 10 (nothing) between them and an element kind the export does not
 * convert.  Lengths are in metres.
 *
 * SCRIPT_IMPORT_FAIL_AT=N makes the N-th kelm_in_get_element call return 9
 * with the message "scripted failure"; SCRIPT_IMPORT_END_AT=N makes it
 * return 8 (the end of the drawing), wherever the script stands.
 * SCRIPT_IMPORT_X=V puts the number V (strtod: "nan", "inf", "1e308") into
 * the x of the first point.
 *
 * The end call writes the one line "scripted report" to the report path
 * when the host gave one (SCRIPT_IMPORT_NO_REPORT=1: it writes nothing).
 * SCRIPT_IMPORT_ECHO=1 replaces the two layers by layers whose names
 * describe what the start call received, "field=value" each: the folders,
 * the tolerances, the report path, the curve-on-surface mode, the drawings
 * flag and the host layer-name table's entries that are not empty. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm_base.h"
#include "kelm_import.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "v_elem.h"

namespace {

enum Step {
    S_POINT, S_SEGMENT, S_CIRCLE, S_ARC, S_TEXT, S_ELLIPSE, S_PROFILE, S_GROUP, S_DIMENSION,
    S_SYMBOL, S_FAMILY, S_MEMBER_SEGMENT, S_MEMBER_ARC, S_MEMBER_TEXT, S_MEMBER_POINT, S_END,
    S_NOTHING, S_DONE
};

/* The drawing, one entry per kelm_in_get_element call. */
const Step script[] = {
    S_POINT, S_SEGMENT, S_NOTHING, S_CIRCLE, S_ARC, S_TEXT, S_ELLIPSE,
    S_PROFILE, S_MEMBER_SEGMENT, S_MEMBER_SEGMENT, S_MEMBER_ARC, S_END,
    S_GROUP, S_MEMBER_TEXT, S_MEMBER_POINT, S_GROUP, S_MEMBER_SEGMENT, S_END, S_END,
    S_DIMENSION, S_MEMBER_SEGMENT, S_MEMBER_SEGMENT, S_MEMBER_TEXT, S_END,
    S_SYMBOL, S_END,
    S_FAMILY, S_MEMBER_SEGMENT, S_MEMBER_SEGMENT, S_END,
    S_DONE,
};

const kchar layer_names[][8] = {u"0", u"EDGES"};
kchar text_value[] = u"AB";
kchar last_error[] = u"scripted failure";

struct State {
    std::string report;
    std::vector<std::u16string> echo; /* the layers of SCRIPT_IMPORT_ECHO */
    unsigned step = 0;
    unsigned calls = 0;
    int layer = 0;
    short layer_index[2] = {0, 0};
    int colour = 0;
    double x = 0.0; /* moves every member segment along */
} st;

void fill_attrib(K_ELEMENT_ATTRIB *a, unsigned char kind, unsigned char line_style)
{
    std::memset(a, 0, sizeof *a);
    a->kind = kind;
    a->line_style = line_style;
    a->colour = 1;
    kimp_set_layer_bit(a, st.layer_index[1]);
    a->source_number = (int32_t)st.step;
}

void fill_text(K_ELEMENT *e)
{
    e->type = 14;
    std::memset(&e->text, 0, sizeof e->text);
    e->text.origin = {0.010, 0.020, 0.0};
    e->text.normal = {0.0, 0.0, 1.0};
    e->text.direction = {1.0, 0.0, 0.0};
    e->text.height = 0.002;
    e->text.width = 0.002;
    e->text.text = text_value;
}

} // namespace

namespace {

std::string narrow(const kchar *w, size_t units)
{
    char b[1100];
    kchar t[1024];
    size_t n = 0;
    for (; w != nullptr && n < units && n < 1023 && w[n] != 0; n++) t[n] = w[n];
    t[n] = 0;
    if (unicode_to_ascii(b, t, sizeof b) == 0) return std::string();
    return b;
}

void echo(const std::string &field, const std::string &value)
{
    /* the 8-bit text is Windows-1252: each byte is its own code point */
    std::string line = field + "=" + value;
    std::u16string wide;
    for (unsigned char c : line) wide += (char16_t)c;
    st.echo.push_back(wide);
}

std::string number(double v)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

void echo_start(const K_START_PARAMS *start, const K_FILE_INFO *info)
{
    echo("host_dir", narrow(start->host_dir, 255));
    echo("message_dir", narrow(start->message_dir, 255));
    echo("spare_dir", narrow(start->spare_dir, 255));
    echo("symbol_dir", narrow(start->symbol_dir, 255));
    echo("file_path", narrow(start->file_path, 1024));
    const K_TOLERANCE &t = start->tolerance;
    echo("tolerance", number(t.linear) + " " + number(t.angular) + " " + number(t.linear_x10) + " " +
                          number(t.knot) + " " + number(t.concatenation) + " " + number(t.world_extent) + " " +
                          number(t.chord) + " " + number(t.step_angle) + " " + number(t.standard_chord) +
                          " " + number(t.standard_angle));
    echo("report_path", narrow(info->report_path, 256));
    echo("curve_on_surface", std::to_string(info->curve_on_surface));
    echo("import_drawings", std::to_string(info->import_drawings));
    for (int i = 0; start->layer_names != nullptr && i < KIMP_LAYER_COUNT; i++)
        if (start->layer_names[i][0] != 0)
            echo("layer_name_" + std::to_string(i), narrow(start->layer_names[i], KIMP_LAYER_NAME_UNITS));
}

} // namespace

KELM_EXTERN_C KELM_EXPORT short kelm_in_start_import(K_START_PARAMS *start, K_FILE_INFO *info)
{
    st = State();
    if (info != nullptr) {
        info->unit_factor = 1.0;
        info->entity_count = (int32_t)(sizeof script / sizeof script[0]);
        st.report = narrow(info->report_path, 256);
    }
    const char *e = std::getenv("SCRIPT_IMPORT_ECHO");
    if (e != nullptr && std::strcmp(e, "1") == 0 && start != nullptr && info != nullptr) echo_start(start, info);
    return KIMP_READY;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_layer(kchar *name, short *visible)
{
    if (!st.echo.empty()) {
        if ((size_t)st.layer >= st.echo.size()) return KIMP_NONE_LEFT;
        const std::u16string &t = st.echo[(size_t)st.layer++];
        size_t n = t.size() < 255 ? t.size() : 255;
        std::memcpy(name, t.data(), n * sizeof(kchar));
        name[n] = 0;
        *visible = 1;
        return KIMP_LAYER;
    }
    if (st.layer >= 2) return KIMP_NONE_LEFT;
    std::memcpy(name, layer_names[st.layer], sizeof layer_names[0]);
    *visible = 1;
    st.layer++;
    return KIMP_LAYER;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_set_layer_index(short index)
{
    if (!st.echo.empty()) return KIMP_LAYER;
    if (st.layer < 1 || st.layer > 2) return KIMP_NONE_LEFT;
    st.layer_index[st.layer - 1] = index;
    return KIMP_LAYER;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_palette_def(short *number, char *red, char *green, char *blue)
{
    if (st.colour >= 1) return KIMP_NONE_LEFT;
    st.colour++;
    *number = 1;
    *red = (char)255;
    *green = 0;
    *blue = 0;
    return KIMP_READY;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_view(K_CAMERA *, kchar *)
{
    return KIMP_NONE_LEFT;
}

KELM_EXTERN_C KELM_EXPORT short kelm_in_get_element(K_ELEMENT_ATTRIB *a, K_ELEMENT *e)
{
    st.calls++;
    const char *fail = std::getenv("SCRIPT_IMPORT_FAIL_AT");
    if (fail != nullptr && std::strtoul(fail, nullptr, 10) == st.calls) return IMP_ERROR;
    const char *end = std::getenv("SCRIPT_IMPORT_END_AT");
    if (end != nullptr && std::strtoul(end, nullptr, 10) <= st.calls) return IMP_END_OF_FILE;
    if (st.step >= sizeof script / sizeof script[0]) return IMP_END_OF_FILE;
    Step s = script[st.step++];
    switch (s) {
    case S_POINT:
        fill_attrib(a, KATTR_POINT, 0);
        e->type = 1;
        e->point = {1.0, 2.0, 3.0};
        if (const char *x = std::getenv("SCRIPT_IMPORT_X")) e->point.x = std::strtod(x, nullptr);
        return IMP_ELEMENT;
    case S_SEGMENT:
        fill_attrib(a, KATTR_LINE, 1); /* dashed */
        e->type = 2;
        e->segm.start = {0.0, 0.0, 0.0};
        e->segm.end = {0.5, 0.0, 0.0};
        return IMP_ELEMENT;
    case S_CIRCLE:
        fill_attrib(a, KATTR_CIRCLE, 0);
        e->type = 4;
        e->circle.centre = {0.1, 0.2, 0.0};
        e->circle.radius = 0.05;
        e->circle.normal = {0.0, 0.0, 1.0};
        return IMP_ELEMENT;
    case S_ARC:
        fill_attrib(a, KATTR_ARC, 0);
        e->type = 5;
        e->arc.centre = {0.0, 0.0, 0.0};
        e->arc.radius = 1.0;
        e->arc.normal = {0.0, 0.0, 1.0};
        e->arc.start = {1.0, 0.0, 0.0};
        e->arc.end = {0.0, 1.0, 0.0};
        return IMP_ELEMENT;
    case S_TEXT:
    case S_MEMBER_TEXT:
        fill_attrib(a, KATTR_TEXT, 0);
        fill_text(e);
        return s == S_TEXT ? IMP_ELEMENT : IMP_MEMBER;
    case S_ELLIPSE:
        fill_attrib(a, 6, 0);
        e->type = 6;
        e->ellipse.centre = {0.0, 0.0, 0.0};
        e->ellipse.major_axis = {1.0, 0.0, 0.0};
        e->ellipse.minor_axis = {0.0, 1.0, 0.0};
        e->ellipse.major_radius = 2.0;
        e->ellipse.minor_radius = 1.0;
        return IMP_ELEMENT;
    case S_PROFILE: fill_attrib(a, KATTR_PROFILE, 0); return IMP_PROFILE;
    case S_GROUP: fill_attrib(a, KATTR_GROUP, 0); return IMP_GROUP;
    case S_DIMENSION: fill_attrib(a, KATTR_DIMENSION, 0); e->type = 15; return IMP_DIMENSION;
    case S_SYMBOL: fill_attrib(a, 12, 0); return IMP_SYMBOL;
    case S_FAMILY: fill_attrib(a, KATTR_FAMILY, 0); return IMP_FAMILY;
    case S_MEMBER_SEGMENT:
        fill_attrib(a, KATTR_LINE, 0);
        e->type = 2;
        e->segm.start = {st.x, 0.0, 0.0};
        st.x += 0.001;
        e->segm.end = {st.x, 0.0, 0.0};
        return IMP_MEMBER;
    case S_MEMBER_ARC:
        fill_attrib(a, KATTR_ARC, 0);
        e->type = 5;
        e->arc.centre = {st.x, 0.001, 0.0};
        e->arc.radius = 0.001;
        e->arc.normal = {0.0, 0.0, 1.0};
        e->arc.start = {st.x, 0.0, 0.0};
        e->arc.end = {st.x, 0.002, 0.0};
        return IMP_MEMBER;
    case S_MEMBER_POINT:
        fill_attrib(a, KATTR_POINT, 0);
        e->type = 1;
        e->point = {0.0, 0.0, 0.0};
        return IMP_MEMBER;
    case S_END: return IMP_END_GROUP;
    case S_NOTHING: return IMP_NOTHING;
    case S_DONE: break;
    }
    return IMP_END_OF_FILE;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_dim_header(void *destination)
{
    K_DIM_HEADER h;
    std::memset(&h, 0, sizeof h);
    h.kind = 1;
    std::memcpy(destination, &h, sizeof h);
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_sym_header(void *destination)
{
    std::memset(destination, 0, sizeof(K_SYM_HEADER));
}

KELM_EXTERN_C KELM_EXPORT struct K_PARAS *kelm_in_get_paras_fun(void)
{
    return nullptr;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_get_work_on(void) {}

KELM_EXTERN_C KELM_EXPORT void kelm_in_paras_message(char *, int, int) {}

KELM_EXTERN_C KELM_EXPORT kchar *kelm_in_get_last_error(void)
{
    return last_error;
}

KELM_EXTERN_C KELM_EXPORT void kelm_in_end_import(void)
{
    const char *none = std::getenv("SCRIPT_IMPORT_NO_REPORT");
    if (st.report.empty() || (none != nullptr && std::strcmp(none, "1") == 0)) return;
    FILE *f = kplat_fopen(st.report.c_str(), "w");
    if (f == nullptr) return;
    std::fputs("scripted report\n", f);
    std::fclose(f);
}

KELM_EXTERN_C KELM_EXPORT char *kelm_in_get_version(void)
{
    static char version[] = "3.0";
    return version;
}
