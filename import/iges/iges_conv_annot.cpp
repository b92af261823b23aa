/* iges_conv_annot.cpp: the drafting cases of the IGES converter
 * (iges_parts_*, iges_emit_note, iges_note_translate; iges_conv_parts.h):
 * the dimensions 202, 206, 216, 218, 220 and 222, the general label 210,
 * the general note 212, the leader 214, the general symbol 228 and the
 * annotation forms of copious data (106 forms 20, 21, 31-38 and 40).
 * Surfaces and solids are in iges_conv_surf.cpp; the frame, levels, colour
 * and back pointers in iges_convert.cpp; placement into metres in
 * iges_emit.cpp.
 *
 * With dimensions grouped, a dimension becomes a dimension start record,
 * its members and an end record; the delivery builds the host's dimension
 * header from them.  Leaders inside a dimension are announced by a witness
 * marker, witness lines of a linear dimension by a witness-line record.  A
 * radius, diameter or angular dimension ends with a point at its centre or
 * vertex, from which the delivery takes that position.  Only one dimension
 * group is open at a time: a dimension met inside another adds its members
 * to the open group and closes it at its end. */
#include "iges_conv_parts.h"

#include <cmath>
#include <cstring>

#include "iges_prescan.h"
#include "kmem.h"
#include "kwchar.h"

namespace {

const double kPi = 3.14159265358979323846;
const double kOneDegree = 0.017453292519943295;

struct AnnotState {
    int32_t dim_type;        /* the last dimension begun; kept across entities */
    double vertex[2];        /* angular dimension being converted */
    double signed_radius;
};

AnnotState an;

/* The linear tolerance in file units. */
double file_tolerance(void)
{
    const double unit = iges_prescan_state()->unit_factor;
    return kelmtoll.linear / (unit > 0.0 ? unit : 1.0);
}

/* Emits values as an entity of the given type with the DE of k. */
short emit_as(IGES_CASE *k, int32_t type, int32_t form, const double *V)
{
    IGES_DE e = *k->d;
    e.type = type;
    e.form = form;
    return iges_emit_entity(&e, V, NULL, k->levels);
}

/* A point at (x, y, 0), the centre or vertex of a dimension. */
short emit_dimension_point(IGES_CASE *k, double x, double y)
{
    double V[6] = {116.0, x, y, 0.0, IGES_NO_VALUE, IGES_NO_VALUE};
    return emit_as(k, 116, 0, V);
}

/* A segment at height z; degenerate ones (within the tolerance in x and y)
 * are left out. */
short emit_segment(IGES_CASE *k, double x0, double y0, double x1, double y1, double z)
{
    const double tol = file_tolerance();
    if (fabs(x1 - x0) <= tol && fabs(y1 - y0) <= tol) return 0;
    double V[8] = {110.0, x0, y0, z, x1, y1, z, IGES_NO_VALUE};
    return emit_as(k, 110, 0, V);
}

/* Converts a referenced entity; 0 for a null pointer. */
short convert_ref(double v)
{
    int32_t de;
    if (!iges_case_int(v, 0, INT32_MAX, &de)) return 1;
    return de == 0 ? 0 : iges_case_convert(de);
}

/* n pointers, one value each: 0 all done, 1 one missing or failed. */
short convert_pointers(IGES_CASE *k, int32_t n)
{
    for (int32_t i = 0; i < n; i++) {
        double p;
        if (!iges_case_one(k, &p) || convert_ref(p) != 0) return 1;
    }
    return 0;
}

/* A count that the rest of the parameter text can hold. */
bool read_count(IGES_CASE *k, int32_t *n)
{
    double v;
    return iges_case_one(k, &v) && iges_case_int(v, 0, (int32_t)iges_case_remaining(k), n);
}

bool grouping(void)
{
    return iges_reader_state()->dimension_grouping != 0;
}

/* Opens a dimension group of the given host kind. */
bool open_dimension(IGES_CASE *k, int16_t dim_kind)
{
    IGES_OUT_RECORD *r = iges_case_record(k, IGES_REC_DIMENSION, 15, 1);
    if (r == NULL) return false;
    r->dim_kind = dim_kind;
    iges_converter_state()->in_dim_group = 1;
    return true;
}

/* Closes the open dimension group; 0 done, 1 no memory. */
short close_dimension(IGES_CASE *k)
{
    iges_converter_state()->in_dim_group = 0;
    return iges_case_record(k, IGES_REC_END, 0, 1) ? 0 : 1;
}

/* ------------------------------------------------------------ dimensions */

short case_angular(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 9, V) != 9) return 1;
    const double note = V[1], w1 = V[2], w2 = V[3], xt = V[4], yt = V[5], radius = V[6], l1 = V[7],
                 l2 = V[8];
    an.dim_type = 202;
    const int16_t saved_annotation = cv->annotation;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 202)) return 1;
    cv->annotation = 202;
    cv->group_transform_de = k->d->matrix;
    short r = 0;
    if (grouping() && !cv->in_dim_group && !open_dimension(k, 4)) r = 1;
    const double saved_vertex[2] = {an.vertex[0], an.vertex[1]}, saved_radius = an.signed_radius;
    an.vertex[0] = xt;
    an.vertex[1] = yt;
    /* The first leader runs against the arc's sense, the second with it. */
    an.signed_radius = -radius;
    const double first[4] = {note, w1, w2, l1};
    for (int i = 0; i < 4 && r == 0; i++) r = convert_ref(first[i]);
    if (r == 0) {
        an.signed_radius = radius;
        r = convert_ref(l2);
    }
    cv->annotation = saved_annotation;
    cv->group_transform_de = saved_group;
    if (cv->in_dim_group && !cv->out_of_memory) {
        const short p = emit_dimension_point(k, xt, yt);
        if (r == 0) r = p;
        if (close_dimension(k) != 0) r = 1;
    }
    an.vertex[0] = saved_vertex[0];
    an.vertex[1] = saved_vertex[1];
    an.signed_radius = saved_radius;
    iges_case_pop();
    return r;
}

/* 206 diameter, 216 linear, 218 ordinate, 220 point and 222 radius. */
short case_dimension(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    const int32_t type = k->d->type;
    int want, pointers;
    int16_t dim_kind = 0;
    switch (type) {
    case 216: want = 6; pointers = 5; dim_kind = 1; break;
    case 206: want = 6; pointers = 3; dim_kind = 3; break;
    case 222: want = 5; pointers = 2; dim_kind = 2; break;
    case 218: want = 3; pointers = 2; break;
    default:  want = 4; pointers = 3; break;   /* 220 */
    }
    double *V = k->V;
    if (iges_case_parse(k, want, V) != want) return 1;
    double ptr[5], xt = 0.0, yt = 0.0;
    for (int i = 0; i < pointers; i++) ptr[i] = V[1 + i];
    const bool centred = type == 206 || type == 222;
    if (centred) {
        xt = V[1 + pointers];
        yt = V[2 + pointers];
    }
    an.dim_type = type;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, type)) return 1;
    cv->group_transform_de = k->d->matrix;
    short r = 0;
    if (grouping() && !cv->in_dim_group && dim_kind != 0 && !open_dimension(k, dim_kind)) r = 1;
    for (int i = 0; i < pointers && r == 0; i++) r = convert_ref(ptr[i]);
    cv->group_transform_de = saved_group;
    if (cv->in_dim_group && !cv->out_of_memory) {
        if (centred) {
            const short p = emit_dimension_point(k, xt, yt);
            if (r == 0) r = p;
        }
        if (close_dimension(k) != 0) r = 1;
    }
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ labels, symbols */

short case_label(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    if (iges_case_parse(k, 2, k->V) != 2) return 1;
    const double note = k->V[1];
    const int16_t saved_annotation = cv->annotation;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 210)) return 1;
    cv->annotation = 210;
    cv->group_transform_de = k->d->matrix;
    short r = convert_ref(note);
    int32_t n = 0;
    if (r == 0) r = read_count(k, &n) ? convert_pointers(k, n) : 1;
    cv->annotation = saved_annotation;
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

short case_symbol(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    if (iges_case_parse(k, 3, k->V) != 3) return 1;
    const double note = k->V[1];
    int32_t n;
    if (!iges_case_int(k->V[2], 0, (int32_t)iges_case_remaining(k), &n)) return 1;
    const int32_t saved_group = cv->group_transform_de;
    if (!iges_case_push(k, 228)) return 1;
    cv->group_transform_de = k->d->matrix;
    short r = convert_ref(note);
    if (r == 0) r = convert_pointers(k, n);
    int32_t leaders = 0;
    if (r == 0) r = read_count(k, &leaders) ? convert_pointers(k, leaders) : 1;
    cv->group_transform_de = saved_group;
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ notes */

short case_note(IGES_CASE *k)
{
    double *V = k->V;
    if (iges_case_parse(k, 2, V) != 2) return 1;
    int32_t ns;
    if (!iges_case_int(V[1], 0, (int32_t)iges_case_remaining(k), &ns)) return 1;
    if (!iges_case_push(k, 212)) return 1;
    short r = 0;
    char translated[256];
    for (int32_t i = 0; i < ns && r == 0; i++) {
        k->text[0] = 0;
        if (iges_case_parse(k, 12, V) != 12) {
            r = 1;
            break;
        }
        if (!(V[0] > 0.0)) continue;
        int32_t font = 1;
        if (!iges_case_int(V[3], INT32_MIN + 1, INT32_MAX, &font)) font = 1;
        iges_note_translate(k->text, font, translated);
        const double wt = V[1], ht = V[2], sl = V[4], a = V[5], m = V[6], vh = V[7];
        const double xs = V[8], ys = V[9], zs = V[10];
        double E[21];
        memset(E, 0, sizeof E);
        E[0] = xs; E[1] = ys; E[2] = zs;
        E[3] = xs; E[4] = ys; E[5] = zs + 1.0;
        E[6] = xs + 1.0; E[7] = ys; E[8] = zs;
        E[9] = wt; E[10] = ht; E[11] = sl; E[12] = a; E[13] = m; E[14] = vh;
        E[20] = IGES_NO_VALUE;
        /* The emission copies up to the end marker: no value before it may
         * be the marker itself. */
        for (int j = 0; j < 20; j++)
            if (E[j] == IGES_NO_VALUE) E[j] = 0.0;
        IGES_DE e = *k->d;
        e.type = 212;
        r = iges_emit_entity(&e, E, translated, k->levels);
    }
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ leaders */

/* The arrowhead class of a leader form; 0 none. */
int arrow_class(int32_t form)
{
    switch (form) {
    case 1: return 1;
    case 2: case 3: case 11: return 2;
    case 7: case 8: return 3;
    case 9: case 10: return 4;
    case 5: case 6: return 5;
    default: return 0;
    }
}

short case_leader(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    double *V = k->V;
    if (iges_case_parse(k, 9, V) != 9) return 1;
    int32_t n;
    if (!iges_case_int(V[1], 0, (int32_t)(iges_case_remaining(k) / 2 + 1), &n)) return 1;
    const double A = V[2], B = V[3], zt = V[4], x = V[5], y = V[6], x1 = V[7], y1 = V[8];
    const int32_t form = k->d->form;
    IGES_CONTEXT *ctx = iges_case_push(k, 214);
    if (ctx == NULL) return 1;
    const int32_t saved_font = ctx->fields.line_font, saved_form = ctx->fields.form;
    const int cls = arrow_class(form);
    ctx->fields.line_font = (form >= 1 && form <= 11 && form != 4) ? 5 : 1;
    ctx->fields.form = cls;
    const bool angular = cv->annotation == 202;
    const int32_t dt = an.dim_type;
    short r = 0;
    if (cv->in_dim_group && (dt == 206 || dt == 222 || dt == 202 || dt == 216)) {
        /* The leader's first segment is witness geometry of the dimension. */
        if (!iges_case_record(k, IGES_REC_WITNESS_MARK, 0, 1)) r = 1;
    } else if (cv->annotation == 402) {
        if (!iges_case_record(k, IGES_REC_CHAIN, 0, 1)) r = 1;
    } else {
        const double tol = file_tolerance();
        double qx = x1, qy = y1;
        bool draw = cls != 0 && A > tol && B > tol;
        if (angular && draw) {
            /* The arrow follows the chord of the leader arc from its tip:
             * the tip turned about the vertex by the angle the arrow's
             * length spans on the arc. */
            const double R = fabs(an.signed_radius);
            const double s = R > tol ? A / (2.0 * R) : 2.0;
            if (s > 1.0) {
                draw = false;
            } else {
                double phi = 2.0 * asin(s);
                if (an.signed_radius > 0.0) phi = -phi;
                const double dx = x - an.vertex[0], dy = y - an.vertex[1];
                qx = an.vertex[0] + dx * cos(phi) - dy * sin(phi);
                qy = an.vertex[1] + dx * sin(phi) + dy * cos(phi);
            }
        }
        const double len = hypot(qx - x, qy - y);
        if (draw && len > tol) {
            const double dx = (qx - x) / len, dy = (qy - y) / len;
            const double mx = x + A * dx, my = y + A * dy;
            const double nx = dy, ny = -dx;   /* d x (0, 0, 1) */
            r = emit_segment(k, x, y, mx + B / 2.0 * nx, my + B / 2.0 * ny, zt);
            if (r == 0) r = emit_segment(k, x, y, mx - B / 2.0 * nx, my - B / 2.0 * ny, zt);
        }
    }
    if (r == 0) {
        if (angular) {
            double E[18] = {100.0, an.vertex[0], an.vertex[1], zt, x1, y1, zt, x, y, zt,
                            an.vertex[0], an.vertex[1], zt + 1.0, 0.0, 0.0, 0.0, -1.0, IGES_NO_VALUE};
            /* A negative form tells the emission to run the arc the other way. */
            r = emit_as(k, 100, an.signed_radius < 0.0 ? -1 : 1, E);
        } else {
            double E[8] = {110.0, x, y, zt, x1, y1, zt, IGES_NO_VALUE};
            r = emit_as(k, 110, 0, E);
        }
    }
    ctx->fields.line_font = saved_font;
    ctx->fields.form = saved_form;
    double px = x1, py = y1;
    for (int32_t i = 1; i < n && r == 0; i++) {
        double p[3];
        if (iges_case_parse(k, 2, p) != 2) {
            r = 1;
            break;
        }
        const double tol = file_tolerance();
        if (fabs(p[0] - px) <= tol && fabs(p[1] - py) <= tol) continue;
        r = emit_segment(k, px, py, p[0], p[1], zt);
        px = p[0];
        py = p[1];
    }
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ copious data */

bool annotation_form(int32_t form)
{
    return form == 20 || form == 21 || (form >= 31 && form <= 38) || form == 40;
}

/* Centre lines, section lines and witness lines: segments from point pairs. */
short case_copious_annotation(IGES_CASE *k)
{
    IGES_CONVERTER *cv = iges_converter_state();
    const int32_t form = k->d->form;
    double *V = k->V;
    if (iges_case_parse(k, 6, V) != 6) return 1;
    int32_t n;
    if (!iges_case_int(V[2], 0, (int32_t)(iges_case_remaining(k) / 2 + 1), &n)) return 1;
    const double zt = V[3];
    double sx = V[4], sy = V[5];
    int32_t segments;
    if (form == 40) {
        if (n < 3 || n % 2 == 0) {
            iges_log_with_de(IGES_MSG_WITNESS_POINTS, k->de);
            return 0;
        }
        double p[3];
        if (iges_case_parse(k, 2, p) != 2) return 1;   /* the first point is the offset origin */
        sx = p[0];
        sy = p[1];
        segments = (n - 1) / 2;
    } else {
        segments = n / 2;
    }
    const bool family = form >= 31 && form <= 38;
    if (!iges_case_push(k, 106)) return 1;
    short r = 0;
    if (form == 40 && cv->in_dim_group && an.dim_type == 216 &&
        !iges_case_record(k, IGES_REC_WITNESS_LINE, 0, 1))
        r = 1;
    if (r == 0 && family) {
        if (!iges_case_record(k, IGES_REC_FAMILY, 9, segments)) r = 1;
        else cv->in_profile = 1;
    }
    for (int32_t i = 0; i < segments && r == 0; i++) {
        double e[3];
        if (iges_case_parse(k, 2, e) != 2) {
            r = 1;
            break;
        }
        r = emit_segment(k, sx, sy, e[0], e[1], zt);
        if (r == 0 && i + 1 < segments) {
            if (iges_case_parse(k, 2, e) != 2) {
                r = 1;
                break;
            }
            sx = e[0];
            sy = e[1];
        }
    }
    if (family) {
        if (r == 0 && !iges_case_record(k, IGES_REC_END, 0, 1)) r = 1;
        cv->in_profile = 0;
    }
    iges_case_pop();
    return r;
}

/* ------------------------------------------------------------ dispatch */

bool annot_handles(int32_t type, int32_t form)
{
    switch (type) {
    case 202: case 206: case 210: case 212: case 214: case 216: case 218: case 220: case 222: case 228:
        return true;
    case 106:
        return annotation_form(form);
    default:
        return false;
    }
}

short annot_convert(IGES_CASE *k)
{
    switch (k->d->type) {
    case 202: return case_angular(k);
    case 206: case 216: case 218: case 220: case 222: return case_dimension(k);
    case 210: return case_label(k);
    case 212: return case_note(k);
    case 214: return case_leader(k);
    case 228: return case_symbol(k);
    case 106: return case_copious_annotation(k);
    default: return 0;
    }
}

/* Symbol-font characters: output byte, then its character in fonts 1001,
 * 1002 and 1003 (0: none). */
const unsigned char kSymbolFont[19][4] = {
    {0xB1, 0, '#', '`'}, {0xF8, 0, '$', '~'}, {0xED, 'n', 0, 'n'}, {0xF6, 0, 'b', 0},
    {0xF3, 0, 'c', 0},   {0xF2, 0, 'd', 0},   {0xFB, 0, 'f', 0},   {0xF0, 0, 'h', 0},
    {0xEF, 'k', 0, 0},   {0xF7, 0, 'n', 0},   {0xE4, 0, 'o', 0},   {0xE2, 0, 'v', 0},
    {0xE0, 0, 'z', 0},   {0xEB, 0, '{', 0},   {0xE3, 0, '}', 0},   {0x18, 0, 'p', 0},
    {0x19, 0, 'q', 0},   {0x1B, 0, 's', 0},   {0x1A, 0, 'r', 0}};

} // namespace

bool iges_parts_handles(int32_t type, int32_t form)
{
    return annot_handles(type, form) || iges_surf_handles(type);
}

short iges_parts_convert(IGES_CASE *k)
{
    if (annot_handles(k->d->type, k->d->form)) return annot_convert(k);
    return iges_surf_convert(k);
}

void iges_parts_reset(int whole)
{
    an.vertex[0] = an.vertex[1] = 0.0;
    an.signed_radius = 0.0;
    if (whole) an.dim_type = 0;
    iges_surf_reset(whole);
}

size_t iges_note_translate(const char *in, int32_t font, char *out)
{
    const size_t len = strlen(in);
    size_t o = 0;
    for (size_t i = 0; i < len;) {
        const size_t left = len - i;
        if (left >= 3 && in[i] == '%' && in[i + 1] == '%') {
            const char c = in[i + 2];
            if (c == 'd' || c == 'D') { out[o++] = (char)0xF8; i += 3; continue; }
            if (c == 'p' || c == 'P') { out[o++] = (char)0xB1; i += 3; continue; }
            if (c == 'c' || c == 'C') { out[o++] = (char)0xED; i += 3; continue; }
            if (c == '%') { out[o++] = '%'; i += 3; continue; }
            if (c == 'o' || c == 'u' || c == 'O' || c == 'U') { i += 3; continue; }
            if (left >= 5) {
                /* %%nnn: the byte of the decimal number nnn. */
                const int v = (in[i + 2] & 0x0F) * 100 + (in[i + 3] & 0x0F) * 10 + (in[i + 4] & 0x0F);
                out[o++] = (char)(unsigned char)v;
                i += 5;
                continue;
            }
        }
        out[o++] = in[i++];
    }
    out[o] = 0;
    if (font >= 1001 && font <= 1003) {
        const int col = (int)(font - 1000);
        for (size_t i = 0; i < o; i++)
            for (int row = 0; row < 19; row++)
                if (kSymbolFont[row][col] != 0 && (unsigned char)out[i] == kSymbolFont[row][col]) {
                    out[i] = (char)kSymbolFont[row][0];
                    break;
                }
    }
    return o;
}

short iges_emit_note(const double *V, const char *text, IGES_LEVEL_LIST *levels)
{
    if (text == NULL) return 0;
    const size_t n = strlen(text);
    if (n == 0) return 0;   /* nothing to show, and no width per character */
    K_POINT p[3] = {{V[0], V[1], V[2]}, {V[3], V[4], V[5]}, {V[6], V[7], V[8]}};
    iges_emit_place(p, 3);
    K_VECTOR normal = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    K_VECTOR dir = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    /* The direction point lies one file unit from the origin: its distance
     * after the placement is the factor of every length of the note. */
    const double f = sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const double fn = sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    if (!(f > 0.0) || !(fn > 0.0)) return 0;
    dir = {dir.x / f, dir.y / f, dir.z / f};
    normal = {normal.x / fn, normal.y / fn, normal.z / fn};
    const double wt = V[9] * f, ht = V[10] * f, slant_angle = V[11], rot = V[12];
    const bool vertical = V[14] != 0.0;
    double s = kPi / 2.0 - slant_angle;
    if (fabs(s) < kOneDegree || fabs(slant_angle) < kOneDegree) s = 0.0;
    const double count = (double)n;
    double height = vertical ? ht / count : ht;
    const double gap = height / 8.0;
    const double lean = s != 0.0 ? ht / tan(kPi / 2.0 - s) : 0.0;
    double width = vertical ? wt - lean : (wt - (count - 1.0) * gap - lean) / count;

    kchar *wide = (kchar *)K_CALLOC((unsigned)(n + 1), sizeof(kchar), "iges text");
    if (wide == NULL) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    ascii_to_unicode(wide, text, (unsigned)(n + 1));
    IGES_OUT_RECORD *r = iges_emit_record(14, levels);
    if (r == NULL) {
        K_FREE(wide, "iges text");
        return 1;
    }
    K_TEXT *t = &r->element.text;
    memset(t, 0, sizeof *t);
    t->origin = p[0];
    t->normal = normal;
    t->direction = dir;
    t->height = height;
    t->width = width;
    t->first_angle = vertical ? rot - kPi / 2.0 : rot;
    t->second_angle = vertical ? rot + kPi / 2.0 : rot;
    t->oblique_angle = s;
    t->char_gap = gap;
    t->factor = 1.0;
    t->line_break = 13;
    t->h_justification = 0;
    t->v_justification = 1;
    t->text = wide;
    return 0;
}
