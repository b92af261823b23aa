/* iges_convert.cpp: the entity converter of the IGES importer
 * (iges_convert_entity, iges_convert_reset, iges_not_converted, declared in
 * iges_import.h; the shared state of iges_convert.h).
 *
 * The converter turns one top-level directory entry, with every entry it
 * references, into output records on the pending list.  Each call reads
 * and checks its DE, reads the entity's parameter data into one buffer,
 * resolves the entity's levels and colour, runs the case of its type and
 * then follows the back pointers behind the type's own parameters.  The
 * cases parse their values into the value vector in the layout the
 * emission (iges_emit.cpp) expects and push a context for the emission.
 *
 * Types the importer does not know or does not support are logged by
 * iges_check_support and skipped.  A supported type without a conversion
 * case is skipped the same way: it is counted, and its type is logged once
 * per import with the message of an unsupported type, so the log names what
 * did not arrive.
 *
 * A top-level entity that cannot be converted (damaged parameters, a
 * reference cycle, a spline the builder refuses) is skipped with a log line
 * naming its DE, and its records are discarded; the import goes on.  Only a
 * failed allocation ends the import. */
#include "iges_convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "iges_conv_parts.h"
#include "iges_prescan.h"
#include "kmem.h"

namespace {

IGES_CONVERTER cv;

const double kPi = 3.14159265358979323846;

/* One call of the converter: the DE, its parameter text and the parse
 * cursor, its levels and colour, the value vector. */
struct Call {
    int32_t de;
    IGES_DE d;
    char raw1[81], raw2[81];
    char *buf;
    size_t buf_size;
    const char *cursor;
    IGES_LEVEL_LIST *levels;
    int8_t colour;
    double V[IGES_VALUES + 1];
    char text[256];
};

/* Values left in the parameter text: every value takes at least one
 * character (its delimiter), so no count from the file may exceed it. */
size_t remaining(const Call &c)
{
    const size_t used = (size_t)(c.cursor - c.buf);
    const size_t len = strlen(c.buf);
    return used < len ? len - used : 0;
}

int parse(Call &c, int n, double *out)
{
    return iges_parse_params(&c.cursor, n, out, c.text, sizeof c.text);
}

/* One more value (a pointer or a count); 0 when there is none. */
bool parse_one(Call &c, double *out)
{
    double v[2];
    if (parse(c, 1, v) != 1) return false;
    *out = v[0];
    return true;
}

/* A value that must be a whole number in [lo, hi]. */
bool as_int(double v, int32_t lo, int32_t hi, int32_t *out)
{
    if (!std::isfinite(v) || v < (double)lo || v > (double)hi) return false;
    *out = (int32_t)v;
    return true;
}

void log_no_memory(short number)
{
    cv.out_of_memory = 1;
    iges_log_msg(number);
}

/* Pushes the context of the entity of c (the count is raised by the
 * caller once the entry is complete). */
IGES_CONTEXT *push(const Call &c, int32_t type)
{
    if (cv.count >= IGES_MAX_DEPTH) return NULL;
    IGES_CONTEXT *x = &cv.stack[cv.count];
    memset(x, 0, sizeof *x);
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    x->de = c.de;
    x->type = type;
    x->transform_de = c.d.matrix;
    x->scale[0] = x->scale[1] = x->scale[2] = 1.0;
    x->hierarchy = (int16_t)hier;
    x->subordinate = (int16_t)sub;
    x->levels = c.levels;
    x->fields = c.d;
    x->view = c.d.view;
    x->colour = c.colour;
    return x;
}

/* Push, raise, emit, lower: the simple case. */
short emit(Call &c, int32_t context_type, const IGES_DE *as)
{
    if (!push(c, context_type)) return 1;
    cv.count++;
    const short r = iges_emit_entity(as ? as : &c.d, c.V, NULL, c.levels);
    cv.count--;
    return r;
}

/* An aggregate's start or end record. */
IGES_OUT_RECORD *aggregate_record(const Call &c, int16_t kind, uint8_t attr_kind, int32_t members)
{
    IGES_OUT_RECORD *r = iges_new_record();
    if (r == NULL) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return NULL;
    }
    r->de = c.de;
    r->kind = kind;
    r->member_count = members;
    if (kind != IGES_REC_END) {
        r->attr.word[0] = attr_kind;
        IGES_ATTR_SOURCE src = {&c.d, c.colour, cv.drawing_mode ? cv.drawing_layer : -1};
        iges_set_attributes(&r->attr, c.levels, &src);
    }
    return r;
}

short convert_de(int32_t de);

/* Converts n member pointers of an aggregate, one value each.  0 all done;
 * 1 a pointer missing or a member failed. */
short convert_members(Call &c, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        double p;
        int32_t member;
        if (!parse_one(c, &p) || !as_int(p, 0, INT32_MAX, &member)) return 1;
        if (member == 0) continue;
        if (convert_de(member) != 0) return 1;
    }
    return 0;
}

/* ------------------------------------------------------------ the cases */

short case_arc(Call &c)
{
    double *V = c.V;
    if (parse(c, 8, V) != 8) return 1;
    const double zt = V[1], x1 = V[2], y1 = V[3], x2 = V[4], y2 = V[5], x3 = V[6], y3 = V[7];
    const double a0 = atan2(y2 - y1, x2 - x1), a1 = atan2(y3 - y1, x3 - x1);
    double sweep = a1 - a0;
    if (sweep < 0.0) sweep += 2.0 * kPi;
    double mid = a0 + sweep / 2.0;
    if (mid > 2.0 * kPi) mid -= 2.0 * kPi;
    const double r1 = hypot(x2 - x1, y2 - y1), r2 = hypot(x3 - x1, y3 - y1);
    const double vals[19] = {100.0, x1, y1, zt,  x2,  y2, zt, x3, y3, zt,
                             x1,    y1, zt + 1.0, x1 + cos(mid) * r2, y1 + sin(mid) * r2, zt,
                             0.0,   a0, a1};
    memcpy(V, vals, sizeof vals);
    V[19] = IGES_NO_VALUE;
    if (fabs(r1 - r2) > 0.01) {
        char line[128];
        iges_log_msg(IGES_MSG_ARC_RADII);
        snprintf(line, sizeof line, "DE= %8d  R1=%12.5f   R2=%12.5f    Difference=%12.5f", (int)c.de, r1,
                 r2, fabs(r1 - r2));
        iges_log(line);
    }
    return emit(c, 100, NULL);
}

short case_line(Call &c)
{
    if (parse(c, 7, c.V) != 7) return 1;
    c.V[7] = IGES_NO_VALUE;
    return emit(c, 110, NULL);
}

short case_point(Call &c)
{
    if (parse(c, 5, c.V) != 5) return 0;   /* a point that cannot be read is left out */
    int32_t symbol = 0;
    if (!as_int(c.V[4], 0, INT32_MAX, &symbol)) symbol = 0;
    c.V[4] = 0.0;
    c.V[20] = IGES_NO_VALUE;
    if (!push(c, 116)) return 1;
    cv.count++;
    short r = iges_emit_entity(&c.d, c.V, NULL, c.levels);
    /* The display symbol is a subfigure drawn at the point. */
    if (r == 0 && symbol != 0) r = convert_de(symbol);
    cv.count--;
    return r;
}

short case_composite(Call &c)
{
    if (parse(c, 2, c.V) != 2) return 1;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n)) return 1;
    const int32_t saved_group = cv.group_transform_de;
    cv.group_transform_de = c.d.matrix;
    if (!push(c, 102)) return 1;
    cv.count++;
    /* A composite opens a profile of its own only at the outermost level:
     * one nested in a profile or group adds its members to that one, and
     * its start and end records are written (or left out) together. */
    const bool opens = iges_reader_state()->composite_as_profile && !cv.in_profile && !cv.capture &&
                       !cv.swept && !cv.ruled;
    if (opens) {
        if (!aggregate_record(c, IGES_REC_PROFILE, 10, n)) {
            cv.count--;
            cv.group_transform_de = saved_group;
            return 1;
        }
        cv.in_profile = 1;
    }
    short r = convert_members(c, n);
    cv.group_transform_de = saved_group;
    cv.count--;
    if (opens) {
        if (r == 0 && !aggregate_record(c, IGES_REC_END, 0, 1)) r = 1;
        cv.in_profile = 0;
    }
    return r;
}

/* The copious-data forms that are plain point lists; the others are
 * annotation (centre lines, section lines, witness lines). */
bool copious_point_form(int32_t form)
{
    return form == 1 || form == 2 || form == 3 || form == 11 || form == 12 || form == 13 || form == 63;
}

short case_copious(Call &c)
{
    const int32_t form = c.d.form;
    if (!copious_point_form(form)) return 1;
    const int first = (form == 3 || form == 13) ? 9 : 6;
    if (parse(c, first, c.V) != first) return 1;
    int32_t ip, n;
    if (!as_int(c.V[1], 1, 3, &ip) || !as_int(c.V[2], 0, INT32_MAX, &n)) return 1;
    const int per = ip == 1 ? 2 : (ip == 2 ? 3 : 6);
    if ((size_t)n > remaining(c) / (size_t)per + 1) return 1;
    cv.in_profile = 0;
    if (n < 1) return 0;
    const double zt = ip == 1 ? c.V[3] : 0.0;
    K_POINT prev = ip == 1 ? K_POINT{c.V[4], c.V[5], zt} : K_POINT{c.V[3], c.V[4], c.V[5]};
    /* Segments shorter than the linear tolerance in every coordinate are
     * left out; the tolerance is in metres, the points in file units. */
    const double unit = iges_prescan_state()->unit_factor;
    const double tol = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
    List<K_POINT> points((unsigned long)(n < 1000 ? n + 1 : 1000));
    if (!points.append(prev)) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    double p[7];
    for (int32_t i = 1; i < n; i++) {
        if (parse(c, per, p) != per) return 1;
        const K_POINT q = ip == 1 ? K_POINT{p[0], p[1], zt} : K_POINT{p[0], p[1], p[2]};
        if (fabs(q.x - prev.x) < tol && fabs(q.y - prev.y) < tol && fabs(q.z - prev.z) < tol) continue;
        if (!points.append(q)) {
            log_no_memory(IGES_MSG_OUT_MEMORY);
            return 1;
        }
        prev = q;
    }
    if (points.next_free() < 3) return 0;   /* fewer than two distinct points */
    if (!push(c, 106)) return 1;
    cv.count++;
    const short r = iges_emit_points(&c.d, &points, c.levels);
    cv.count--;
    return r;
}

short case_nurbs(Call &c)
{
    if (!cv.capture && cv.cos_mode == 5) return 1;
    if (parse(c, 7, c.V) != 7) return 1;
    int32_t k, m;
    const int32_t room = (int32_t)remaining(c);
    if (!as_int(c.V[1], 1, room, &k) || !as_int(c.V[2], 1, BSP_MAX_ORDER - 1, &m)) return 1;
    if ((int64_t)k + m + 2 > room || 4 * ((int64_t)k + 1) > room) return 1;
    IGES_NURBS_DATA n;
    memset(&n, 0, sizeof n);
    n.de = c.de;
    n.upper = k;
    n.degree = m;
    n.planar = (int32_t)c.V[3];
    n.closed = (int32_t)c.V[4];
    n.polynomial = (int32_t)c.V[5];
    n.periodic = (int32_t)c.V[6];
    n.knot_count = k + m + 2;
    n.point_count = k + 1;
    /* One block: knots, weights, points, each with the parser's end slot. */
    const size_t total = (size_t)n.knot_count + 1 + (size_t)n.point_count + 1 + 3 * (size_t)n.point_count + 1;
    double *block = (double *)K_CALLOC((unsigned)total, sizeof(double), "iges nurbs data");
    if (block == NULL) {
        log_no_memory(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    n.knots = block;
    n.weights = n.knots + n.knot_count + 1;
    n.points = n.weights + n.point_count + 1;
    short r = 1;
    double tail[6];
    if (parse(c, n.knot_count, n.knots) == n.knot_count &&
        parse(c, n.point_count, n.weights) == n.point_count &&
        parse(c, 3 * n.point_count, n.points) == 3 * n.point_count && parse(c, 5, tail) == 5) {
        n.t0 = tail[0];
        n.t1 = tail[1];
        n.normal[0] = tail[2];
        n.normal[1] = tail[3];
        n.normal[2] = tail[4];
        memcpy(c.V, tail, 5 * sizeof(double));
        c.V[5] = IGES_NO_VALUE;
        cv.nurbs = &n;
        r = emit(c, 126, NULL);
        cv.nurbs = NULL;
    }
    K_FREE(block, "iges nurbs data");
    return r;
}

short case_subfigure(Call &c)
{
    if (parse(c, 4, c.V) < 4) return 1;
    int32_t n;
    if (!as_int(c.V[3], 0, (int32_t)remaining(c), &n)) return 1;
    if (!push(c, 308)) return 1;
    cv.count++;
    const short r = convert_members(c, n);
    cv.count--;
    return r;
}

short case_instance(Call &c)
{
    if (parse(c, 6, c.V) != 6) return 1;
    int32_t def;
    if (!as_int(c.V[1], 0, INT32_MAX, &def)) return 1;
    double s = c.V[5];
    if (s < kelmtoll.linear) s = 1.0;
    double saved[3], saved_scale[3];
    memcpy(saved, cv.inst_translation, sizeof saved);
    memcpy(saved_scale, cv.inst_scale, sizeof saved_scale);
    const int32_t saved_view = cv.inst_view, saved_transform = cv.inst_transform_de;
    cv.inst_translation[0] = c.V[2];
    cv.inst_translation[1] = c.V[3];
    cv.inst_translation[2] = c.V[4];
    cv.inst_scale[0] = cv.inst_scale[1] = cv.inst_scale[2] = s;
    cv.inst_view = c.d.view;
    cv.inst_transform_de = c.d.matrix;
    IGES_CONTEXT *x = push(c, 408);
    if (!x) return 1;
    for (int i = 0; i < 3; i++) {
        x->translation[i] = c.V[2 + i];
        x->scale[i] = s;
    }
    cv.count++;
    /* A definition that fails leaves out what it could not convert; only
     * a failed allocation ends the import. */
    const short r = def != 0 ? convert_de(def) : 0;
    cv.count--;
    memcpy(cv.inst_translation, saved, sizeof saved);
    memcpy(cv.inst_scale, saved_scale, sizeof saved_scale);
    cv.inst_view = saved_view;
    cv.inst_transform_de = saved_transform;
    return (r != 0 && cv.out_of_memory) ? 1 : 0;
}

short case_group(Call &c)
{
    const int32_t form = c.d.form;
    const int want = (form == 1 || form == 7) ? 2 : 4;
    if (parse(c, want, c.V) != want) return 1;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n)) return 1;
    IGES_CONTEXT *x = push(c, 402);
    if (!x) return 1;
    if (form == 16) {
        int32_t t;
        x->transform_de = as_int(c.V[3], 0, INT32_MAX, &t) ? t : 0;
    }
    cv.count++;
    short r = 0;
    if (form == 13) {
        int32_t extra;
        if (as_int(c.V[2], 0, INT32_MAX, &extra) && extra != 0) r = convert_de(extra);
    }
    const int16_t saved_annotation = cv.annotation;
    const bool opens = form == 1 || form == 7;
    if (r == 0) {
        cv.in_profile = 0;
        if (opens) {
            if (!aggregate_record(c, IGES_REC_GROUP, 11, n)) r = 1;
            cv.in_profile = 1;
            cv.annotation = 402;
        }
        if (r == 0) r = convert_members(c, n);
        if (r == 0 && opens && !aggregate_record(c, IGES_REC_END, 0, 1)) r = 1;
        if (opens) {
            cv.in_profile = 0;
            cv.annotation = saved_annotation;
        }
    }
    cv.count--;
    return r;
}

short case_drawing(Call &c)
{
    if (cv.drawing_mode) {
        iges_log_msg(IGES_MSG_ARC_RADII);
        return 0;
    }
    if (parse(c, 2, c.V) != 2) return 1;
    int32_t views;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &views)) return 1;
    const int per = c.d.form == 1 ? 4 : 3;
    double v[5];
    for (int32_t i = 0; i < views; i++)
        if (parse(c, per, v) != per) return 1;
    double m;
    int32_t annotations;
    if (!parse_one(c, &m) || !as_int(m, 0, (int32_t)remaining(c), &annotations)) return 1;
    /* The drawing's own annotations go to its host layer only. */
    int32_t layer = 7;
    const IGES_PRESCAN *ps = iges_prescan_state();
    for (unsigned long i = 1; i < ps->drawings.next_free(); i++) {
        IGES_DRAWING *dr;
        if (ps->drawings.getptr(i, &dr) && dr->de == c.de && dr->host_index >= 0) layer = dr->host_index;
    }
    if (!push(c, 404)) return 1;
    cv.count++;
    cv.drawing_mode = 1;
    cv.drawing_layer = layer;
    const short r = convert_members(c, annotations);
    cv.drawing_mode = 0;
    cv.count--;
    return r;
}

/* Definition levels: the levels go to the definition-levels result, read
 * by the entity whose level field names this property. */
short case_levels(Call &c)
{
    if (cv.def_levels) K_FREE(cv.def_levels, "iges definition levels");
    cv.def_levels = NULL;
    cv.def_level_count = 0;
    if (c.d.form != 1) return 0;
    if (parse(c, 2, c.V) != 2) return 0;
    int32_t n;
    if (!as_int(c.V[1], 0, (int32_t)remaining(c), &n) || n == 0) return 0;
    int32_t *levels = (int32_t *)K_CALLOC((unsigned)n, sizeof(int32_t), "iges definition levels");
    if (levels == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return 1;
    }
    int32_t got = 0;
    for (int32_t i = 0; i < n; i++) {
        double v;
        int32_t l;
        if (!parse_one(c, &v)) break;
        if (as_int(v, INT32_MIN + 1, INT32_MAX, &l)) levels[got++] = l;
    }
    cv.def_levels = levels;
    cv.def_level_count = got;
    return 0;
}

/* The drafting, surface and solid cases (iges_conv_parts.h). */
short case_parts(Call &c)
{
    IGES_CASE k = {&c, c.de, &c.d, c.levels, c.colour, c.V, c.text, sizeof c.text};
    return iges_parts_convert(&k);
}

/* The case of a type, or NULL for a type without one yet. */
typedef short (*CaseFn)(Call &c);

CaseFn case_of(int32_t type)
{
    switch (type) {
    case 100: return case_arc;
    case 102: return case_composite;
    case 106: return case_copious;
    case 110: return case_line;
    case 116: return case_point;
    case 126: return case_nurbs;
    case 308: return case_subfigure;
    case 402: return case_group;
    case 404: return case_drawing;
    case 406: return case_levels;
    case 408: return case_instance;
    default: return NULL;
    }
}

/* ------------------------------------------------------------ the frame */

void note_not_converted(int32_t de, int32_t type)
{
    cv.not_converted++;
    if (type >= 0 && type < 1024 && !cv.warned[type]) {
        cv.warned[type] = 1;
        iges_log_set_entity(de, type);
        iges_log_msg(IGES_MSG_UNSUPPORTED);
    }
}

/* Levels of the entity from its DE level field (c.levels allocated). */
short resolve_levels(Call &c)
{
    IGES_LEVEL_LIST *l = c.levels;
    const int32_t level = c.d.level;
    if (level > 0) {
        l->levels = (int32_t *)K_CALLOC(1, sizeof(int32_t), "iges levels");
        if (!l->levels) return 1;
        l->count = 1;
        l->levels[0] = level;
        return 0;
    }
    if (level == 0) {
        bool inherit = false;
        for (int i = 0; i < cv.count; i++)
            if (cv.stack[i].levels && cv.stack[i].levels->count != 0) inherit = true;
        l->levels = (int32_t *)K_CALLOC(1, sizeof(int32_t), "iges levels");
        if (!l->levels) return 1;
        l->count = inherit ? 0 : 1;
        l->levels[0] = -1;
        return 0;
    }
    /* A negative level names a definition-levels property. */
    l->count = 0;
    l->levels = NULL;
    if (level == INT32_MIN) return 0;
    const int32_t prop = -level;
    IGES_DE pd;
    if (prop % 2 == 0 || prop > iges_reader_state()->d_count - 1) return 0;
    if (iges_read_de(prop, &pd, NULL, NULL) != 0) return 0;
    if (pd.type != 406 || pd.form != 1) return 0;
    if (convert_de(prop) != 0) return cv.out_of_memory ? 1 : 0;
    if (cv.def_level_count > 0) {
        l->levels = cv.def_levels;
        l->count = cv.def_level_count;
        cv.def_levels = NULL;
        cv.def_level_count = 0;
    }
    return 0;
}

/* Back pointers and properties behind the type's own parameters. */
short follow_tail(Call &c)
{
    double v;
    int32_t n;
    if (!parse_one(c, &v) || v == IGES_NO_VALUE) return 0;
    if (!as_int(v, 0, (int32_t)remaining(c), &n)) return 1;
    for (int32_t i = 0; i < n; i++) {
        double p;
        int32_t ref;
        if (!parse_one(c, &p) || !as_int(p, 0, INT32_MAX, &ref)) return 1;
        if (ref == 0) continue;
        IGES_DE rd;
        if (ref % 2 == 0 || ref > iges_reader_state()->d_count - 1) {
            iges_log_with_de(IGES_MSG_DE_RANGE, ref);
            return 1;
        }
        if (iges_read_de(ref, &rd, NULL, NULL) != 0) return 1;
        if (rd.type == 402) continue;
        if (rd.type == 312) {
            iges_log_msg(IGES_MSG_TEMPLATE);
            continue;
        }
        if (convert_de(ref) != 0) return 1;
    }
    if (parse_one(c, &v) && v != IGES_NO_VALUE && v != 0.0 && !cv.props_warned) {
        cv.props_warned = 1;
        iges_log_msg(IGES_MSG_PROPERTIES);
    }
    return 0;
}

void free_levels(IGES_LEVEL_LIST *l)
{
    if (l == NULL) return;
    if (l->levels) K_FREE(l->levels, "iges levels");
    K_FREE(l, "iges level list");
}

short convert_body(Call &c)
{
    IGES_READER *rd = iges_reader_state();
    if (iges_read_de(c.de, &c.d, c.raw1, c.raw2) != 0) return 1;
    cv.current_de = c.de;
    cv.current_type = c.d.type;
    iges_log_set_entity(c.de, c.d.type);
    const int32_t type = c.d.type;
    if (type == 124 || type == 410 || type == 0) return 0;
    if (type == 116 && rd->skip_points) return 0;
    int32_t blank, sub, use, hier;
    iges_split_status(c.d.status, &blank, &sub, &use, &hier);
    if (blank != 0 && !rd->import_blanked) return 0;
    if (!iges_check_support(type, c.d.form, c.de)) return 0;
    CaseFn fn = iges_parts_handles(type, c.d.form) ? case_parts : case_of(type);
    if (fn == NULL || (fn == case_copious && !copious_point_form(c.d.form))) {
        note_not_converted(c.de, type);
        return 0;
    }

    /* The parameter text, sized from the DE's line count. */
    if (c.d.pd_lines < 1 || c.d.pd_lines > rd->p_count) {
        iges_log_msg(IGES_MSG_P_EOF);
        return 1;
    }
    c.buf_size = (size_t)c.d.pd_lines * 64 + 3;
    c.buf = (char *)K_CALLOC((unsigned)c.buf_size, 1, "iges parameter data");
    if (c.buf == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return 1;
    }
    if (iges_read_pd(c.de, c.d.pd_lines, c.d.pd_pointer, c.buf, c.buf_size) != 0) return 1;
    c.cursor = c.buf;
    if (parse(c, 1, c.V) < 1) return 1;
    if ((int32_t)c.V[0] != type) {
        iges_log_msg(IGES_MSG_TYPE_DIFFERS);
        return 1;
    }
    c.cursor = c.buf;

    if (type == 406) return fn(c);   /* no levels, no colour, no tail */

    c.levels = (IGES_LEVEL_LIST *)K_CALLOC(1, sizeof(IGES_LEVEL_LIST), "iges level list");
    if (c.levels == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return 1;
    }
    c.colour = (int8_t)iges_palette_number(c.d.colour);
    cv.colour = c.colour;
    if (resolve_levels(c) != 0) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return 1;
    }
    short r = fn(c);
    if (r == 0) r = follow_tail(c);
    return r;
}

/* One entity and what it references.  The DE is refused when it lies
 * outside the directory, is already being converted (a cycle) or would
 * nest deeper than IGES_MAX_DEPTH. */
short convert_de(int32_t de)
{
    if (de < 1 || de > iges_reader_state()->d_count - 1) {
        iges_log_with_de(IGES_MSG_DE_RANGE, de);
        return 1;
    }
    for (int32_t i = 0; i < cv.active_count; i++)
        if (cv.active[i] == de) {
            iges_log_with_de(IGES_MSG_REFERENCE, de);
            return 1;
        }
    if (cv.active_count >= IGES_MAX_DEPTH) {
        iges_log_with_de(IGES_MSG_REFERENCE, de);
        return 1;
    }
    Call *c = (Call *)K_CALLOC(1, sizeof(Call), "iges converter call");
    if (c == NULL) {
        log_no_memory(IGES_MSG_PD_NO_MEMORY);
        return 1;
    }
    c->de = de;
    cv.active[cv.active_count++] = de;
    const short r = convert_body(*c);
    cv.active_count--;
    if (c->buf) K_FREE(c->buf, "iges parameter data");
    free_levels(c->levels);
    K_FREE(c, "iges converter call");
    return r;
}

/* The state that belongs to one top-level entity. */
void reset_entity_state(void)
{
    cv.count = 0;
    cv.active_count = 0;
    cv.capture = 0;
    cv.cos_mode = 0;
    cv.in_profile = 0;
    cv.in_dim_group = 0;
    cv.annotation = 0;
    cv.group_transform_de = 0;
    cv.ruled = cv.swept = 0;
    cv.drawing_mode = 0;
    cv.drawing_layer = -1;
    cv.inst_translation[0] = IGES_NO_INSTANCE;
    cv.inst_translation[1] = cv.inst_translation[2] = 0.0;
    cv.inst_scale[0] = cv.inst_scale[1] = cv.inst_scale[2] = 1.0;
    cv.inst_view = cv.inst_transform_de = 0;
    cv.out_of_memory = 0;
    cv.nurbs = NULL;
    iges_parts_reset(0);
    if (cv.def_levels) K_FREE(cv.def_levels, "iges definition levels");
    cv.def_levels = NULL;
    cv.def_level_count = 0;
}

} // namespace

IGES_CONVERTER *iges_converter_state(void)
{
    return &cv;
}

void iges_log_with_de(short number, int32_t de)
{
    char line[32];
    iges_log_msg(number);
    snprintf(line, sizeof line, "DE= %8d", (int)de);
    iges_log(line);
}

void iges_convert_reset(void)
{
    reset_entity_state();
    iges_parts_reset(1);
    cv.not_converted = 0;
    memset(cv.warned, 0, sizeof cv.warned);
}

int32_t iges_not_converted(void)
{
    return cv.not_converted;
}

short iges_convert_entity(int32_t de, const IGES_DE *d)
{
    (void)d;
    reset_entity_state();
    const short r = convert_de(de);
    const bool oom = cv.out_of_memory != 0;
    reset_entity_state();
    if (r == 0) return 0;
    if (oom) return 1;
    /* The entity is left out whole: none of its records reach the host. */
    iges_discard_pending();
    iges_log_with_de(IGES_MSG_SKIPPED, de);
    return 0;
}

/* ------------------------------------------------------------ services of the cases */

int iges_case_parse(IGES_CASE *k, int n, double *out)
{
    return parse(*(Call *)k->call, n, out);
}

bool iges_case_one(IGES_CASE *k, double *out)
{
    return parse_one(*(Call *)k->call, out);
}

size_t iges_case_remaining(const IGES_CASE *k)
{
    return remaining(*(const Call *)k->call);
}

bool iges_case_int(double v, int32_t lo, int32_t hi, int32_t *out)
{
    return as_int(v, lo, hi, out);
}

IGES_CONTEXT *iges_case_push(IGES_CASE *k, int32_t type)
{
    IGES_CONTEXT *x = push(*(Call *)k->call, type);
    if (x) cv.count++;
    return x;
}

void iges_case_pop(void)
{
    if (cv.count > 0) cv.count--;
}

short iges_case_convert(int32_t de)
{
    return convert_de(de);
}

IGES_OUT_RECORD *iges_case_record(IGES_CASE *k, int16_t kind, uint8_t attr_kind, int32_t members)
{
    return aggregate_record(*(Call *)k->call, kind, attr_kind, members);
}

void iges_case_no_memory(short number)
{
    log_no_memory(number);
}
