/* iges_emit.cpp: the emission of the IGES importer (iges_emit_entity,
 * iges_emit_points, iges_nurbs_to_spline, and the emissions of the type
 * table's rows, iges_emit_* and iges_capture_*; iges_convert.h).
 *
 * The converter hands over an entity's values in file units, in the
 * entity's own definition space.  The emission composes one affine map
 * from the context stack, innermost entry first: per entry the subfigure
 * instance scale, then the entry's transformation matrix and the chain of
 * its parents, then the instance translation; at the end the unit factor
 * into metres.  A transformation applies to the entry inside it unless that
 * entry is logically dependent (a member of an associativity keeps its own
 * placement).  Points, segments, polylines and the control points of
 * splines go through the map as points; an arc stays an arc when the map
 * is a similarity in the arc's plane, and becomes the spline of the arc
 * through the map otherwise (an uneven scale turns a circle into an
 * ellipse, which a spline holds exactly). */
#include "iges_convert.h"

#include <cmath>
#include <cstring>
#include <new>

#include "geometry.h"
#include "iges_paras_data.h"
#include "iges_prescan.h"
#include "klist.h"
#include "kmem.h"
#include "kplat_text.h"
#include "kwchar.h"
#include "matst.h"
#include "vectors.h"

namespace {

const double kHalfPi = 1.57079632679489661923;

/* p' = A p + t, column vectors. */
struct Affine {
    double a[3][3];
    double t[3];
};

Affine identity(void)
{
    Affine m;
    memset(&m, 0, sizeof m);
    m.a[0][0] = m.a[1][1] = m.a[2][2] = 1.0;
    return m;
}

/* outer after inner. */
Affine compose(const Affine &outer, const Affine &inner)
{
    Affine r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            r.a[i][j] = outer.a[i][0] * inner.a[0][j] + outer.a[i][1] * inner.a[1][j] +
                        outer.a[i][2] * inner.a[2][j];
        r.t[i] = outer.a[i][0] * inner.t[0] + outer.a[i][1] * inner.t[1] + outer.a[i][2] * inner.t[2] +
                 outer.t[i];
    }
    return r;
}

K_POINT apply(const Affine &m, const K_POINT &p)
{
    return {m.a[0][0] * p.x + m.a[0][1] * p.y + m.a[0][2] * p.z + m.t[0],
            m.a[1][0] * p.x + m.a[1][1] * p.y + m.a[1][2] * p.z + m.t[1],
            m.a[2][0] * p.x + m.a[2][1] * p.y + m.a[2][2] * p.z + m.t[2]};
}

K_VECTOR column(const Affine &m, int j)
{
    return {m.a[0][j], m.a[1][j], m.a[2][j]};
}

/* The map from the innermost entity's definition space into metres. */
Affine placement_map(void)
{
    IGES_CONVERTER *cv = iges_converter_state();
    Affine m = identity();
    const double tol = kelmtoll.linear;
    for (int i = cv->count - 1; i >= 0; i--) {
        const IGES_CONTEXT &x = cv->stack[i];
        if (fabs(x.scale[0] - 1.0) > tol || fabs(x.scale[1] - 1.0) > tol || fabs(x.scale[2] - 1.0) > tol) {
            Affine s = identity();
            for (int k = 0; k < 3; k++) s.a[k][k] = x.scale[k];
            m = compose(s, m);
        }
        const bool applies = i == cv->count - 1 || (cv->stack[i + 1].subordinate & 2) == 0;
        int32_t t = applies ? x.transform_de : 0;
        for (int n = 0; t != 0; n++) {
            if (n == IGES_MAX_TRANSFORMS) {
                iges_log_with_de(IGES_MSG_CHAIN, x.de);
                break;
            }
            double R[3][3], T[3];
            int32_t parent = 0;
            if (!iges_read_transform(0, t, R, T, &parent)) {
                iges_log_with_de(IGES_MSG_BAD_TRANSFORM, t);
                break;
            }
            Affine r;
            memcpy(r.a, R, sizeof r.a);
            memcpy(r.t, T, sizeof r.t);
            m = compose(r, m);
            t = parent;
        }
        if (x.translation[0] != 0.0 || x.translation[1] != 0.0 || x.translation[2] != 0.0) {
            Affine shift = identity();
            for (int k = 0; k < 3; k++) shift.t[k] = x.translation[k];
            m = compose(shift, m);
        }
    }
    const double unit = iges_prescan_state()->unit_factor;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m.a[i][j] *= unit;
        m.t[i] *= unit;
    }
    return m;
}

/* Curves captured in parameter space keep their values. */
bool parameter_space(void)
{
    const IGES_CONVERTER *cv = iges_converter_state();
    return cv->capture && cv->cos_mode == IGES_MODE_PARAMETER_SPACE;
}

Affine curve_map(void)
{
    return parameter_space() ? identity() : placement_map();
}

/* The length factor of a map that is a similarity (metres per file unit,
 * times any instance scale). */
double length_factor(const Affine &m)
{
    const K_VECTOR c = column(m, 0);
    return sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
}

/* The levels and colour the record takes: the first non-empty level list
 * and the first palette number from the innermost entity outwards. */
void attributes_of(IGES_LEVEL_LIST *given, IGES_LEVEL_LIST **levels, int16_t *palette)
{
    IGES_CONVERTER *cv = iges_converter_state();
    *levels = given;
    *palette = 0;
    bool have_levels = false;
    for (int i = cv->count - 1; i >= 0; i--) {
        const IGES_CONTEXT &x = cv->stack[i];
        if (!have_levels && x.levels && x.levels->count > 0) {
            *levels = x.levels;
            have_levels = true;
        }
        if (*palette == 0 && x.colour > 0) *palette = x.colour;
    }
}

/* ------------------------------------------------------------ drawing placements */

/* The views an entity is shown in: all (view field 0), one view (410),
 * or the views of a views-visible associativity (402 forms 3 and 4). */
bool view_shows(int32_t field, int32_t view_de, const List<int32_t> &listed)
{
    if (field == 0) return true;
    if (field == view_de) return true;
    for (unsigned long i = 1; i < listed.next_free(); i++) {
        int32_t v = 0;
        if (listed.get(i, &v) && v == view_de) return true;
    }
    return false;
}

void views_of(int32_t field, List<int32_t> *out)
{
    IGES_DE d;
    if (field <= 0 || field % 2 == 0 || field > iges_reader_state()->d_count - 1) return;
    if (iges_read_de(field, &d, NULL, NULL) != 0 || d.type != 402 || (d.form != 3 && d.form != 4)) return;
    double head[2];
    if (iges_read_reals(field, d.pd_pointer, d.pd_lines, 1, 1, head) != 1) return;
    const int per = d.form == 3 ? 1 : 5;
    if (!(head[0] >= 1.0 && head[0] <= 1000.0)) return;
    const int n = (int)head[0];
    double *v = (double *)K_CALLOC((unsigned)(n * per + 1), sizeof(double), "iges views visible");
    if (v == NULL) return;
    const int got = iges_read_reals(field, d.pd_pointer, d.pd_lines, n * per, 2, v);
    for (int i = 0; i < n && (i * per) < got; i++) {
        /* A pointer outside the DE numbers can name no view: left out. */
        const double p = v[i * per];
        if (std::isfinite(p) && p >= 0.0 && p <= (double)INT32_MAX) out->append((int32_t)p);
    }
    K_FREE(v, "iges views visible");
}

/* The placements of the entity in every drawing view that shows it; NULL
 * when there is none (or memory ran out: the entity then stays in model
 * space only). */
IGES_PLACEMENTS *iges_entity_placements(void)
{
    IGES_CONVERTER *cv = iges_converter_state();
    const IGES_PRESCAN *ps = iges_prescan_state();
    if (cv->drawing_mode || ps->drawings.next_free() <= 1 || ps->view_records.next_free() <= 1) return NULL;
    int32_t field = 0;
    for (int i = cv->count - 1; i >= 0 && field == 0; i--) field = cv->stack[i].view;
    List<int32_t> listed(4);
    if (field != 0) views_of(field, &listed);
    struct Found {
        IGES_DRAWING *drawing;
        unsigned long position;
        IGES_VIEW_RECORD rec;
    };
    List<Found> found(4);
    for (unsigned long di = 1; di < ps->drawings.next_free(); di++) {
        IGES_DRAWING *dr;
        if (!ps->drawings.getptr(di, &dr)) continue;
        for (unsigned long k = 1; k < dr->view_des.next_free(); k++) {
            int32_t vde = 0;
            if (!dr->view_des.get(k, &vde) || !view_shows(field, vde, listed)) continue;
            Found f = {dr, k, IGES_VIEW_RECORD()};
            bool have = false;
            for (unsigned long v = 1; v < ps->view_records.next_free() && !have; v++)
                have = ps->view_records.get(v, &f.rec) && f.rec.view_de == vde;
            if (have) found.append(f);
        }
    }
    const unsigned long n = found.next_free() - 1;
    if (n == 0) return NULL;
    IGES_PLACEMENTS *pair = (IGES_PLACEMENTS *)K_CALLOC(1, sizeof(IGES_PLACEMENTS), "iges placements pair");
    K_VIEW_PLACEMENT *list =
        pair ? (K_VIEW_PLACEMENT *)K_CALLOC((unsigned)n, sizeof(K_VIEW_PLACEMENT), "iges placements") : NULL;
    if (list == NULL) {
        if (pair) K_FREE(pair, "iges placements pair");
        return NULL;
    }
    pair->list = list;
    const double unit = ps->unit_factor;
    for (unsigned long i = 0; i < n; i++) {
        Found f;
        found.get(i + 1, &f);
        K_VIEW_PLACEMENT *pl = &list[i];
        K_POINT o = {0.0, 0.0, 0.0};
        f.drawing->origins.get(f.position, &o);
        pl->origin = o;
        pl->view_scale = f.rec.scale;
        pl->layer_index = f.drawing->host_index;
        memcpy(pl->plane_present, f.rec.plane_present, sizeof pl->plane_present);
        memcpy(pl->planes, f.rec.planes, sizeof pl->planes);
        /* One matrix: the view's own transformation (translation in
         * metres, row-vector form) or the identity. */
        K_MATRIX mx;
        memset(&mx, 0, sizeof mx);
        mx.m[0][0] = mx.m[1][1] = mx.m[2][2] = mx.m[3][3] = 1.0;
        double R[3][3], T[3];
        int32_t parent;
        if (f.rec.transform_de != 0 && iges_read_transform(0, f.rec.transform_de, R, T, &parent)) {
            for (int r = 0; r < 3; r++)
                for (int k = 0; k < 3; k++) mx.m[r][k] = R[k][r];
            for (int k = 0; k < 3; k++) mx.m[3][k] = T[k] * unit;
        }
        if (matst_init(&pl->stack) != 0 || matst_push(&pl->stack, &mx) != 0) matst_free(&pl->stack);
        pair->count = (int32_t)(i + 1);
    }
    return pair;
}

IGES_OUT_RECORD *new_element(short type)
{
    IGES_CONVERTER *cv = iges_converter_state();
    IGES_OUT_RECORD *r = iges_new_record();
    if (r == NULL) {
        cv->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return NULL;
    }
    const IGES_CONTEXT &top = cv->stack[cv->count - 1];
    r->de = top.de;
    r->element.type = type;
    r->attr.word[0] = (uint8_t)type;
    r->placements = iges_entity_placements();
    return r;
}

void set_attributes(IGES_OUT_RECORD *r, IGES_LEVEL_LIST *given)
{
    IGES_CONVERTER *cv = iges_converter_state();
    IGES_LEVEL_LIST *levels;
    int16_t palette;
    attributes_of(given, &levels, &palette);
    IGES_ATTR_SOURCE src = {&cv->stack[cv->count - 1].fields, palette,
                            cv->drawing_mode ? cv->drawing_layer : -1};
    iges_set_attributes(&r->attr, levels, &src);
}

void fill_header(IGES_DATA_HEADER *h, int16_t mode)
{
    const IGES_CONVERTER *cv = iges_converter_state();
    const IGES_CONTEXT &top = cv->stack[cv->count - 1];
    int32_t blank, sub, use, hier;
    iges_split_status(top.fields.status, &blank, &sub, &use, &hier);
    h->de = top.de;
    h->blank = (int16_t)blank;
    h->subordinate = (int16_t)sub;
    h->mode = mode;
    h->hierarchy = (int16_t)hier;
}

/* An output record carrying a K_PARAS of class cls with payload; the
 * payload is the record's from here on (freed with it, also on failure). */
short deliver_paras(int16_t cls, int32_t iges_type, void *payload, IGES_LEVEL_LIST *levels)
{
    IGES_CONVERTER *cv = iges_converter_state();
    K_PARAS *p = (K_PARAS *)K_CALLOC(1, sizeof(K_PARAS), "iges paras");
    if (p == NULL) {
        iges_free_payload(cls, payload);
        cv->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    const IGES_CONTEXT &top = cv->stack[cv->count - 1];
    int32_t blank, sub, use, hier;
    iges_split_status(top.fields.status, &blank, &sub, &use, &hier);
    p->class_id = cls;
    p->de = top.de;
    p->iges_type = iges_type;
    p->blanked = blank != 0 ? 1 : 0;
    p->payload[k_paras_slot(cls)] = payload;
    IGES_OUT_RECORD *r = new_element(KELEM_EMPTY);
    if (r == NULL) {
        iges_free_paras(p);
        return IGES_NO_MEMORY;
    }
    r->attr.word[0] = 0;       /* no attribute kind: the record carries a K_PARAS */
    r->paras = p;
    set_attributes(r, levels);
    return IGES_DONE;
}

bool same_point(const K_POINT &a, const K_POINT &b)
{
    const double tol = kelmtoll.linear;
    return fabs(a.x - b.x) < tol && fabs(a.y - b.y) < tol && fabs(a.z - b.z) < tol;
}

/* Every control point of a spline through the map. */
void map_spline(Spline *s, const Affine &m)
{
    KLST *cpts;
    s->get_data_lst(NULL, NULL, &cpts, NULL, NULL);
    const unsigned long n = KLST_count(cpts);
    for (unsigned long i = 1; i <= n; i++) {
        void *p;
        if (!KLST_getptr_void(cpts, i, &p)) continue;
        K_POINT *q = (K_POINT *)p;
        *q = apply(m, *q);
    }
}

short deliver_spline(IGES_LEVEL_LIST *levels, const Spline &s, bool conic = false)
{
    IGES_OUT_RECORD *r = new_element(KELEM_SPLINE);
    if (r == NULL) return IGES_NO_MEMORY;
    r->conic = conic ? 1 : 0;
    r->element.spline = s;
    if (r->element.spline.error == BSP_ERR_MEMORY) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    set_attributes(r, levels);
    return IGES_DONE;
}

short emit_arc(const double *V, const IGES_DE *d, IGES_LEVEL_LIST *levels)
{
    const Affine m = placement_map();
    const K_POINT c = {V[1], V[2], V[3]}, s = {V[4], V[5], V[6]}, e = {V[7], V[8], V[9]};
    const K_POINT axis = {V[10], V[11], V[12]}, mid = {V[13], V[14], V[15]};

    /* Is the map a similarity in the arc's plane? */
    const K_VECTOR ax = column(m, 0), ay = column(m, 1);
    const double lx = sqrt(ax.x * ax.x + ax.y * ax.y + ax.z * ax.z);
    const double ly = sqrt(ay.x * ay.x + ay.y * ay.y + ay.z * ay.z);
    const double dot = ax.x * ay.x + ax.y * ay.y + ax.z * ay.z;
    const double tol = iges_reader_state()->arc_scale_tolerance;
    const double big = lx > ly ? lx : ly;
    const bool similar = big > 0.0 && fabs(lx - ly) <= tol * big && fabs(dot) <= tol * lx * ly;

    if (!similar) {
        /* The arc in its own plane, then its spline through the map. */
        K_ARC a;
        a.centre = c;
        a.radius = hypot(s.x - c.x, s.y - c.y);
        a.normal = {0.0, 0.0, 1.0};
        a.start = s;
        a.end = e;
        Spline sp;
        short ok;
        if (fabs(s.x - e.x) < 1e-12 * (1.0 + a.radius) && fabs(s.y - e.y) < 1e-12 * (1.0 + a.radius)) {
            K_CIRCLE circ;
            convert_A_C(&a, &circ);
            ok = circle_to_spline(&circ, &sp);
        } else {
            ok = arc_to_spline(&a, &sp);
        }
        if (!ok) {
            iges_log_with_de(IGES_MSG_SPLINE, d ? iges_converter_state()->stack[iges_converter_state()->count - 1].de : 0);
            return IGES_DONE;
        }
        map_spline(&sp, m);
        return deliver_spline(levels, sp, true);
    }

    K_ARC a;
    a.centre = apply(m, c);
    a.start = apply(m, s);
    a.end = apply(m, e);
    const K_POINT ap = apply(m, axis);
    a.radius = dist_PP(&a.centre, &a.start);
    nvector_PP(&a.centre, &ap, &a.normal);
    const bool full = same_point(a.start, a.end);
    IGES_OUT_RECORD *r = new_element(full ? KELEM_CIRCLE : KELEM_ARC);
    if (r == NULL) return IGES_NO_MEMORY;
    if (full) {
        convert_A_C(&a, &r->element.circle);
    } else {
        /* The mid-point tells the arc's sense after a mirroring map. */
        const K_POINT mp = apply(m, mid);
        const double saved = kelmtoll.linear;
        kelmtoll.linear = saved * 100.0;
        const short inside = point_in_arc_extents(&a, &mp);
        kelmtoll.linear = saved;
        bool swap = V[16] == 0.0 && !inside;
        if (d->form < 0 || iges_converter_state()->reverse_arc) swap = !swap;
        if (swap) {
            const K_POINT t = a.start;
            a.start = a.end;
            a.end = t;
        }
        r->element.arc = a;
    }
    set_attributes(r, levels);
    return IGES_DONE;
}

short emit_nurbs(IGES_LEVEL_LIST *levels)
{
    IGES_CONVERTER *cv = iges_converter_state();
    IGES_NURBS_DATA *n = cv->nurbs;
    if (n == NULL) return IGES_DONE;
    const Affine m = placement_map();
    for (int32_t i = 0; i < n->point_count; i++) {
        double *p = n->points + 3 * i;
        const K_POINT q = apply(m, K_POINT{p[0], p[1], p[2]});
        p[0] = q.x;
        p[1] = q.y;
        p[2] = q.z;
    }
    Spline sp;
    if (!iges_nurbs_to_spline(n, &sp)) {
        if (sp.error == BSP_ERR_MEMORY) {
            cv->out_of_memory = 1;
            iges_log_msg(IGES_MSG_OUT_MEMORY);
            return IGES_NO_MEMORY;
        }
        iges_log_with_de(IGES_MSG_SPLINE, n->de);
        return IGES_DONE;
    }
    return deliver_spline(levels, sp);
}

/* The wide text of a note in a traced buffer of its length + 1 units: the
 * JIS codes of a two-byte text, else the 8-bit text widened.  NULL (message
 * 44 logged) when memory runs out. */
kchar *note_wide_text(const char *text)
{
    IGES_CONVERTER *cv = iges_converter_state();
    const size_t n = cv->jis_codes ? (size_t)cv->jis_count : strlen(text);
    kchar *w = (kchar *)K_CALLOC((unsigned)n + 1, sizeof(kchar), "iges text");
    if (w == NULL) {
        cv->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return NULL;
    }
    if (cv->jis_codes) iges_jis_to_wide(cv->jis_codes, (int)n, w);
    else ascii_to_unicode(w, text, (unsigned)n + 1);
    return w;
}

/* A note: origin and two direction points through the map, sizes in
 * metres.  A note without characters has no character size and is left
 * out with a log line. */
short emit_text(const double *V, const char *text, IGES_LEVEL_LIST *levels)
{
    if (text == NULL) return IGES_DONE;
    kchar *w = note_wide_text(text);
    if (w == NULL) return IGES_NO_MEMORY;
    const double n = (double)kstrlen(w);
    if (n == 0) {
        K_FREE(w, "iges text");
        iges_log_with_de(IGES_MSG_EMPTY_NOTE, iges_converter_state()->current_de);
        return IGES_DONE;
    }
    const Affine m = placement_map();
    const double unit = iges_prescan_state()->unit_factor;
    const double one_degree = 0.017453292519943295;
    K_TEXT t;
    memset(&t, 0, sizeof t);
    t.origin = apply(m, K_POINT{V[0], V[1], V[2]});
    const K_POINT up = apply(m, K_POINT{V[3], V[4], V[5]});
    const K_POINT along = apply(m, K_POINT{V[6], V[7], V[8]});
    nvector_PP(&t.origin, &up, &t.normal);
    nvector_PP(&t.origin, &along, &t.direction);
    const double width = V[9] * unit, height = V[10] * unit;
    double slant = kHalfPi - V[11];
    if (fabs(slant) < one_degree || fabs(V[11]) < one_degree) slant = 0.0;
    const bool horizontal = V[14] == 0.0;
    t.first_angle = horizontal ? V[12] : V[12] - kHalfPi;
    t.second_angle = horizontal ? V[12] : V[12] + kHalfPi;
    t.oblique_angle = slant;
    t.factor = 1.0;
    t.line_break = 13;
    t.h_justification = 0;
    t.v_justification = 1;
    const double gap = height / 8;
    const double lean = slant != 0.0 ? height / tan(kHalfPi - slant) : 0.0;
    t.char_gap = gap;
    if (horizontal) {
        t.height = height;
        t.width = (width - (n - 1) * gap - lean) / n;
    } else {
        t.height = height / n;
        t.width = width - lean;
    }
    t.text = w;
    IGES_OUT_RECORD *r = new_element(KELEM_TEXT);
    if (r == NULL) {
        K_FREE(w, "iges text");
        return IGES_NO_MEMORY;
    }
    r->element.text = t;
    set_attributes(r, levels);
    return IGES_DONE;
}

/* ------------------------------------------------------------ captured curves */

short capture_line(const double *V, IGES_LEVEL_LIST *levels)
{
    IGES_LINE_DATA *l = (IGES_LINE_DATA *)iges_new_payload(sizeof(IGES_LINE_DATA));
    if (l == NULL) return IGES_NO_MEMORY;
    const Affine m = curve_map();
    fill_header(&l->h, iges_converter_state()->cos_mode);
    l->start = apply(m, K_POINT{V[1], V[2], V[3]});
    l->end = apply(m, K_POINT{V[4], V[5], V[6]});
    return deliver_paras(2008, 110, l, levels);
}

short capture_arc(const double *V, IGES_LEVEL_LIST *levels)
{
    IGES_ARC_DATA *a = (IGES_ARC_DATA *)iges_new_payload(sizeof(IGES_ARC_DATA));
    if (a == NULL) return IGES_NO_MEMORY;
    const Affine m = curve_map();
    fill_header(&a->h, iges_converter_state()->cos_mode);
    a->centre = apply(m, K_POINT{V[1], V[2], V[3]});
    a->start = apply(m, K_POINT{V[4], V[5], V[6]});
    a->end = apply(m, K_POINT{V[7], V[8], V[9]});
    const K_POINT axis = apply(m, K_POINT{V[10], V[11], V[12]});
    a->radius = dist_PP(&a->centre, &a->start);
    nvector_PP(&a->centre, &axis, &a->normal);
    return deliver_paras(2009, 100, a, levels);
}

short capture_nurbs(const IGES_NURBS_DATA *n, IGES_LEVEL_LIST *levels)
{
    const size_t nk = (size_t)n->knot_count, np = (size_t)n->point_count;
    const size_t bytes = sizeof(IGES_NURBS_PAYLOAD) + (nk + np + 3 * np) * sizeof(double);
    IGES_NURBS_PAYLOAD *p = (IGES_NURBS_PAYLOAD *)iges_new_payload(bytes);
    if (p == NULL) return IGES_NO_MEMORY;
    fill_header(&p->h, iges_converter_state()->cos_mode);
    p->upper = n->upper;
    p->degree = n->degree;
    p->planar = n->planar;
    p->closed = n->closed;
    p->polynomial = n->polynomial;
    p->knot_count = n->knot_count;
    p->point_count = n->point_count;
    p->knots = (double *)(p + 1);
    p->weights = p->knots + nk;
    p->points = p->weights + np;
    memcpy(p->knots, n->knots, nk * sizeof(double));
    memcpy(p->weights, n->weights, np * sizeof(double));
    const Affine m = curve_map();
    for (size_t i = 0; i < np; i++) {
        const K_POINT q = apply(m, K_POINT{n->points[3 * i], n->points[3 * i + 1], n->points[3 * i + 2]});
        p->points[3 * i] = q.x;
        p->points[3 * i + 1] = q.y;
        p->points[3 * i + 2] = q.z;
    }
    p->t0 = n->t0;
    p->t1 = n->t1;
    memcpy(p->normal, n->normal, sizeof p->normal);
    return deliver_paras(2001, 126, p, levels);
}

short capture_conic(const Spline *conic, IGES_LEVEL_LIST *levels)
{
    void *mem = iges_new_payload(sizeof(IGES_CONIC_DATA));
    if (mem == NULL) return IGES_NO_MEMORY;
    IGES_CONIC_DATA *c = (IGES_CONIC_DATA *)mem;
    new (&c->spline) Spline(*conic);
    fill_header(&c->h, iges_converter_state()->cos_mode);
    if (!parameter_space()) map_spline(&c->spline, placement_map());
    return deliver_paras(2032, 104, c, levels);
}

/* A point list captured as a boundary: a polyline path, or the (u, v)
 * pairs of a path in parameter space. */
short capture_points(const List<K_POINT> *points, IGES_LEVEL_LIST *levels)
{
    const unsigned long n = points->next_free() - 1;
    if (parameter_space()) {
        IGES_UV_PATH *uv = (IGES_UV_PATH *)iges_new_payload(sizeof(IGES_UV_PATH) + 2 * n * sizeof(double) + 8);
        if (uv == NULL) return IGES_NO_MEMORY;
        uv->count = (int32_t)n;
        uv->uv = (double *)((char *)uv + ((sizeof(IGES_UV_PATH) + 7) / 8) * 8);
        for (unsigned long i = 1; i <= n; i++) {
            K_POINT p = {0.0, 0.0, 0.0};
            points->get(i, &p);
            uv->uv[2 * (i - 1)] = p.x;
            uv->uv[2 * (i - 1) + 1] = p.y;
        }
        return deliver_paras(2003, 106, uv, levels);
    }
    const Affine m = placement_map();
    List<K_POINT> placed(n + 1);
    for (unsigned long i = 1; i <= n; i++) {
        K_POINT p = {0.0, 0.0, 0.0};
        points->get(i, &p);
        if (!placed.append(apply(m, p))) {
            iges_converter_state()->out_of_memory = 1;
            iges_log_msg(IGES_MSG_OUT_MEMORY);
            return IGES_NO_MEMORY;
        }
    }
    void *mem = iges_new_payload(sizeof(IGES_PATH_DATA));
    if (mem == NULL) return IGES_NO_MEMORY;
    IGES_PATH_DATA *path = (IGES_PATH_DATA *)mem;
    new (&path->element) K_ELEMENT();
    fill_header(&path->h, IGES_MODE_MODEL_SPACE);
    K_POINT first = {0.0, 0.0, 0.0}, last = first;
    placed.get(1, &first);
    placed.get(n, &last);
    path->element.type = KELEM_POLYLINE;
    const short ok = path->element.polyline.create(&placed, same_point(first, last) ? 1 : 0);
    const short r = deliver_paras(2033, 106, path, levels);
    if (r == IGES_DONE && !ok) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    return r;
}

bool capturing(void)
{
    const IGES_CONVERTER *cv = iges_converter_state();
    return cv->capture && !cv->swept && !cv->ruled;
}

} // namespace

/* ------------------------------------------------------------ the emissions of the type table */

short iges_emit_line(const IGES_EMIT_ARGS *e)
{
    const double *V = e->V;
    const Affine m = placement_map();
    IGES_OUT_RECORD *r = new_element(KELEM_SEGMENT);
    if (r == NULL) return IGES_NO_MEMORY;
    r->element.segm.start = apply(m, K_POINT{V[1], V[2], V[3]});
    r->element.segm.end = apply(m, K_POINT{V[4], V[5], V[6]});
    set_attributes(r, e->levels);
    return IGES_DONE;
}

short iges_emit_point(const IGES_EMIT_ARGS *e)
{
    const double *V = e->V;
    const Affine m = placement_map();
    IGES_OUT_RECORD *r = new_element(KELEM_POINT);
    if (r == NULL) return IGES_NO_MEMORY;
    r->element.point = apply(m, K_POINT{V[1], V[2], V[3]});
    set_attributes(r, e->levels);
    return IGES_DONE;
}

short iges_emit_arc(const IGES_EMIT_ARGS *e)
{
    return emit_arc(e->V, e->d, e->levels);
}

short iges_emit_nurbs(const IGES_EMIT_ARGS *e)
{
    return emit_nurbs(e->levels);
}

/* The conic's spline was built by the case in the conic's own space. */
short iges_emit_conic(const IGES_EMIT_ARGS *e)
{
    IGES_CONVERTER *cv = iges_converter_state();
    if (cv->conic == NULL) return IGES_DONE;
    Spline sp = *cv->conic;
    if (sp.error == BSP_ERR_MEMORY) {
        cv->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    map_spline(&sp, placement_map());
    return deliver_spline(e->levels, sp, true);
}

short iges_emit_note(const IGES_EMIT_ARGS *e)
{
    return emit_text(e->V, e->text, e->levels);
}

short iges_capture_line(const IGES_EMIT_ARGS *e)
{
    return capture_line(e->V, e->levels);
}

short iges_capture_arc(const IGES_EMIT_ARGS *e)
{
    return capture_arc(e->V, e->levels);
}

short iges_capture_nurbs(const IGES_EMIT_ARGS *e)
{
    const IGES_NURBS_DATA *n = iges_converter_state()->nurbs;
    if (n == NULL) return IGES_DONE;
    return capture_nurbs(n, e->levels);
}

short iges_capture_conic(const IGES_EMIT_ARGS *e)
{
    const Spline *conic = iges_converter_state()->conic;
    if (conic == NULL) return IGES_DONE;
    return capture_conic(conic, e->levels);
}

namespace {

/* ------------------------------------------------------------ surfaces and solids */

/* The payload the case prepared, taken over by the emission, and the map
 * that places it with its length factor.  false when the case left none.
 * The map is built for every payload, also one that keeps its file values
 * (a trimmed surface), so a transformation chain is checked and logged the
 * same way for every type. */
bool take_payload(void **payload, Affine *m, double *s)
{
    IGES_CONVERTER *cv = iges_converter_state();
    *payload = cv->payload;
    cv->payload = NULL;
    if (*payload == NULL) return false;
    *m = placement_map();
    *s = length_factor(*m);
    return true;
}

/* A direction through the linear part of a map. */
K_VECTOR map_direction(const Affine &m, const double v[3])
{
    return {m.a[0][0] * v[0] + m.a[0][1] * v[1] + m.a[0][2] * v[2],
            m.a[1][0] * v[0] + m.a[1][1] * v[1] + m.a[1][2] * v[2],
            m.a[2][0] * v[0] + m.a[2][1] * v[1] + m.a[2][2] * v[2]};
}

/* A polynomial piece of n (x, y, z) terms from t: the constant term is a
 * point, the others are directions. */
void map_terms(const Affine &m, double *t, int n)
{
    const K_POINT a = apply(m, K_POINT{t[0], t[1], t[2]});
    t[0] = a.x;
    t[1] = a.y;
    t[2] = a.z;
    for (int k = 1; k < n; k++) {
        double *q = t + 3 * k;
        const double v[3] = {q[0], q[1], q[2]};
        const K_VECTOR w = map_direction(m, v);
        q[0] = w.x;
        q[1] = w.y;
        q[2] = w.z;
    }
}

} // namespace

short iges_emit_plane(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_PLANE_DATA *pl = (IGES_PLANE_DATA *)payload;
    fill_header(&pl->h, 0);
    pl->block->point = apply(m, pl->block->point);
    pl->block->normal_point = apply(m, pl->block->normal_point);
    pl->block->half_size *= s;
    return deliver_paras(e->paras_class, e->d->type, pl, e->levels);
}

short iges_emit_nurbs_surface(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_NURBS_SURFACE_DATA *n = (IGES_NURBS_SURFACE_DATA *)payload;
    fill_header(&n->h, 0);
    const size_t np = (size_t)n->nu * (size_t)n->nv;
    for (size_t i = 0; i < np; i++) {
        const K_POINT q = apply(m, K_POINT{n->points[3 * i], n->points[3 * i + 1], n->points[3 * i + 2]});
        n->points[3 * i] = q.x;
        n->points[3 * i + 1] = q.y;
        n->points[3 * i + 2] = q.z;
    }
    return deliver_paras(e->paras_class, e->d->type, n, e->levels);
}

/* The offset direction turns with the map and stays a unit vector; the
 * header keeps what the case wrote. */
short iges_emit_offset_surface(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_OFFSET_DATA *o = (IGES_OFFSET_DATA *)payload;
    const K_VECTOR v = map_direction(m, o->direction);
    const double l = sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l > 0.0) {
        o->direction[0] = v.x / l;
        o->direction[1] = v.y / l;
        o->direction[2] = v.z / l;
    }
    return deliver_paras(e->paras_class, e->d->type, o, e->levels);
}

/* The trimmed surface's record refers to its parts by DE: nothing in it is
 * placed here. */
short iges_emit_trimmed_surface(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    return deliver_paras(e->paras_class, e->d->type, payload, e->levels);
}

/* Per patch 16 terms. */
short iges_emit_psurface(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_PSURFACE_DATA *ps = (IGES_PSURFACE_DATA *)payload;
    fill_header(&ps->h, 0);
    const size_t patches = (size_t)ps->u_patches * (size_t)ps->v_patches;
    for (size_t i = 0; i < patches; i++) map_terms(m, ps->coefficients + 48 * i, 16);
    return deliver_paras(e->paras_class, e->d->type, ps, e->levels);
}

/* Per segment 4 terms, left in parameter space when the curve is read
 * there.  An empty element follows the record: it stands for the curve
 * among the host's elements. */
short iges_emit_pspline(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_CONVERTER *cv = iges_converter_state();
    IGES_PSPLINE_DATA *ps = (IGES_PSPLINE_DATA *)payload;
    const bool param = parameter_space();
    fill_header(&ps->h, cv->cos_mode);
    ps->sub_kind = cv->capture ? 2013 : cv->in_profile ? 2014 : 2009;
    if (!param)
        for (int32_t i = 0; i < ps->segments; i++) map_terms(m, ps->coefficients + 12 * (size_t)i, 4);
    const short r0 = deliver_paras(e->paras_class, e->d->type, ps, e->levels);
    if (r0 != IGES_DONE) return r0;
    IGES_OUT_RECORD *r = new_element(KELEM_EMPTY);
    if (r == NULL) return IGES_NO_MEMORY;
    r->attr.word[0] = KATTR_SPLINE;
    set_attributes(r, e->levels);
    ps->companion = r;
    return IGES_DONE;
}

/* A block, or a wedge (a block whose top edge LTX is shorter).  Both go to
 * the host as the block's type. */
short iges_emit_block(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_BLOCK_DATA *b = (IGES_BLOCK_DATA *)payload;
    fill_header(&b->h, 0);
    const bool wedge = b->ltx > 0.0;
    b->corner = apply(m, b->corner);
    b->corner_x = apply(m, b->corner_x);
    b->corner_z = apply(m, b->corner_z);
    if (wedge) {
        b->corner_ltx = apply(m, b->corner_ltx);
        b->wedge_point = apply(m, b->wedge_point);
        b->ltx *= s;
    }
    nvector_PP(&b->corner, &b->corner_x, &b->x_axis);
    nvector_PP(&b->corner, &b->corner_z, &b->z_axis);
    b->lx *= s;
    b->ly *= s;
    b->lz *= s;
    return deliver_paras(e->paras_class, 150, b, e->levels);
}

short iges_emit_cylinder(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_CYLINDER_DATA *c = (IGES_CYLINDER_DATA *)payload;
    fill_header(&c->h, 0);
    c->base = apply(m, c->base);
    c->top = apply(m, c->top);
    nvector_PP(&c->base, &c->top, &c->axis);
    c->height *= s;
    c->radius *= s;
    return deliver_paras(e->paras_class, e->d->type, c, e->levels);
}

short iges_emit_cone(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_CONE_DATA *c = (IGES_CONE_DATA *)payload;
    fill_header(&c->h, 0);
    c->base = apply(m, c->base);
    c->top = apply(m, c->top);
    nvector_PP(&c->base, &c->top, &c->axis);
    c->height *= s;
    c->r1 *= s;
    c->r2 *= s;
    return deliver_paras(e->paras_class, e->d->type, c, e->levels);
}

short iges_emit_sphere(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_SPHERE_DATA *sp = (IGES_SPHERE_DATA *)payload;
    fill_header(&sp->h, 0);
    sp->centre = apply(m, sp->centre);
    sp->radius *= s;
    return deliver_paras(e->paras_class, e->d->type, sp, e->levels);
}

short iges_emit_torus(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_TORUS_DATA *t = (IGES_TORUS_DATA *)payload;
    fill_header(&t->h, 0);
    t->centre = apply(m, t->centre);
    t->centre_axis = apply(m, t->centre_axis);
    nvector_PP(&t->centre, &t->centre_axis, &t->axis);
    t->r1 *= s;
    t->r2 *= s;
    return deliver_paras(e->paras_class, e->d->type, t, e->levels);
}

/* Surfaces and solids of revolution and extrusion: the captured curves
 * were placed when they were captured; the axis point (162) and the
 * direction (162, 164) are placed here, and an extrusion's length is
 * scaled. */
short iges_emit_sweep(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    const int32_t type = e->d->type;
    IGES_SWEEP_DATA *sw = (IGES_SWEEP_DATA *)payload;
    fill_header(&sw->h, 0);
    if (type == 162) sw->axis_point = apply(m, sw->axis_point);
    if (type == 162 || type == 164) {
        const double v[3] = {sw->direction.x, sw->direction.y, sw->direction.z};
        const K_VECTOR w = map_direction(m, v);
        const double l = sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        if (l > 0.0) sw->direction = {w.x / l, w.y / l, w.z / l};
    }
    if (type == 164) sw->amount *= s;
    return deliver_paras(e->paras_class, type, sw, e->levels);
}

/* The rails of a ruled surface were placed when they were captured. */
short iges_emit_ruled(const IGES_EMIT_ARGS *e)
{
    void *payload;
    Affine m;
    double s;
    if (!take_payload(&payload, &m, &s)) return IGES_DONE;
    IGES_RULED_DATA *r = (IGES_RULED_DATA *)payload;
    fill_header(&r->h, 0);
    return deliver_paras(e->paras_class, e->d->type, r, e->levels);
}

namespace {

bool finite_point(const K_POINT &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool finite_list(KLST *l, size_t doubles)
{
    const unsigned long n = l ? KLST_count(l) : 0;
    for (unsigned long i = 1; i <= n; i++) {
        void *p;
        if (!KLST_getptr_void(l, i, &p)) continue;
        const double *v = (const double *)p;
        for (size_t k = 0; k < doubles; k++)
            if (!std::isfinite(v[k])) return false;
    }
    return true;
}

/* Whether every coordinate, length and angle of an element is finite.  A
 * value read from the file is finite, but placing and scaling it into
 * metres can overflow (1e308 inches). */
bool finite_element(K_ELEMENT &e)
{
    switch (e.type) {
    case KELEM_POINT: return finite_point(e.point);
    case KELEM_SEGMENT: return finite_point(e.segm.start) && finite_point(e.segm.end);
    case KELEM_CIRCLE:
        return finite_point(e.circle.centre) && std::isfinite(e.circle.radius) &&
               finite_point(K_POINT{e.circle.normal.x, e.circle.normal.y, e.circle.normal.z});
    case KELEM_ARC:
        return finite_point(e.arc.centre) && std::isfinite(e.arc.radius) &&
               finite_point(K_POINT{e.arc.normal.x, e.arc.normal.y, e.arc.normal.z}) &&
               finite_point(e.arc.start) && finite_point(e.arc.end);
    case KELEM_TEXT: {
        const K_TEXT &t = e.text;
        const double v[] = {t.height, t.width, t.first_angle, t.second_angle, t.oblique_angle, t.char_gap, t.factor};
        for (double x : v)
            if (!std::isfinite(x)) return false;
        return finite_point(t.origin) && finite_point(K_POINT{t.normal.x, t.normal.y, t.normal.z}) &&
               finite_point(K_POINT{t.direction.x, t.direction.y, t.direction.z});
    }
    case KELEM_SPLINE: {
        KLST *cpts = NULL, *knots = NULL, *wts = NULL;
        e.spline.get_data_lst(NULL, NULL, &cpts, &knots, &wts);
        return finite_list(cpts, 3) && finite_list(knots, 1) && finite_list(wts, 1);
    }
    case KELEM_POLYLINE: {
        List<K_POINT> pts(64);
        e.polyline.get_points(&pts);
        for (unsigned long i = 1; i < pts.next_free(); i++) {
            K_POINT p = {0.0, 0.0, 0.0};
            if (pts.get(i, &p) && !finite_point(p)) return false;
        }
        return true;
    }
    default: return true;
    }
}

/* Checks the elements appended behind mark: one that is not finite makes
 * the emission fail (message 101 with the entity's DE), so that the
 * converter leaves the entity out instead of delivering it. */
short check_finite(IGES_OUT_RECORD *mark, short r)
{
    if (r != IGES_DONE) return r;
    for (IGES_OUT_RECORD *p = iges_pending_after(mark); p; p = p->next) {
        if (p->paras == NULL && !finite_element(p->element)) {
            iges_log_with_de(IGES_MSG_NOT_FINITE, p->de);
            return IGES_DAMAGED;
        }
    }
    return IGES_DONE;
}

} // namespace

void *iges_new_payload(size_t bytes)
{
    void *p = bytes <= 0xFFFFFFF0u ? K_CALLOC(1, (unsigned)bytes, "iges paras payload") : NULL;
    if (p == NULL) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
    }
    return p;
}

/* The output of one entity for one view slot (0, the model view, is the
 * only one the delivery asks for): V holds the entity's values in file
 * units. */
short iges_emit_view(const IGES_DE *d, int view, const double *V, const char *text, IGES_LEVEL_LIST *levels)
{
    (void)view;
    const IGES_TYPE_ROW *row = iges_type_row(d->type);
    if (row == NULL) return IGES_DONE;
    const IGES_EMIT_ARGS e = {d, V, text, levels, row->paras_class};
    if (row->capture && capturing()) return row->capture(&e);
    if (row->emit == NULL) return IGES_DONE;
    return row->emit(&e);
}

short iges_emit_entity(const IGES_DE *d, const double *values, const char *text, IGES_LEVEL_LIST *levels)
{
    if (iges_converter_state()->count < 1) return IGES_DONE;
    double V[IGES_VALUES];
    memset(V, 0, sizeof V);
    for (int i = 0; i < IGES_VALUES - 1 && values[i] != IGES_NO_VALUE; i++) V[i] = values[i];
    IGES_OUT_RECORD *mark = iges_pending_tail();
    return check_finite(mark, iges_emit_view(d, 0, V, text, levels));
}

namespace {

short emit_points(const List<K_POINT> *points, IGES_LEVEL_LIST *levels)
{
    const unsigned long n = points->next_free() - 1;
    if (n < 2) return IGES_DONE;
    if (capturing()) return capture_points(points, levels);
    const Affine m = placement_map();
    if (n == 2) {
        IGES_OUT_RECORD *r = new_element(KELEM_SEGMENT);
        if (r == NULL) return IGES_NO_MEMORY;
        K_POINT a = {0.0, 0.0, 0.0}, b = a;
        points->get(1, &a);
        points->get(2, &b);
        r->element.segm.start = apply(m, a);
        r->element.segm.end = apply(m, b);
        set_attributes(r, levels);
        return IGES_DONE;
    }
    List<K_POINT> placed(n + 1);
    for (unsigned long i = 1; i <= n; i++) {
        K_POINT p = {0.0, 0.0, 0.0};
        points->get(i, &p);
        if (!placed.append(apply(m, p))) {
            iges_converter_state()->out_of_memory = 1;
            iges_log_msg(IGES_MSG_OUT_MEMORY);
            return IGES_NO_MEMORY;
        }
    }
    K_POINT first = {0.0, 0.0, 0.0}, last = first;
    placed.get(1, &first);
    placed.get(n, &last);
    const bool closed = same_point(first, last);
    IGES_OUT_RECORD *r = new_element(KELEM_POLYLINE);
    if (r == NULL) return IGES_NO_MEMORY;
    if (!r->element.polyline.create(&placed, closed ? 1 : 0)) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return IGES_NO_MEMORY;
    }
    set_attributes(r, levels);
    return IGES_DONE;
}

} // namespace

short iges_emit_points(const IGES_DE *d, const List<K_POINT> *points, IGES_LEVEL_LIST *levels)
{
    (void)d;
    IGES_OUT_RECORD *mark = iges_pending_tail();
    return check_finite(mark, emit_points(points, levels));
}

bool iges_nurbs_to_spline(const IGES_NURBS_DATA *n, Spline *out)
{
    const int32_t np = n->point_count, order = n->degree + 1, nk = n->knot_count;
    if (order < 2 || order > BSP_MAX_ORDER || np < order || nk != np + order) return false;
    for (int32_t i = 0; i < nk; i++) {
        if (!std::isfinite(n->knots[i])) return false;
        if (i > 0 && n->knots[i] < n->knots[i - 1]) return false;
    }
    if (!(n->knots[np] > n->knots[order - 1])) return false;
    const bool rational = n->polynomial == 0;
    if (rational)
        for (int32_t i = 0; i < np; i++)
            if (!(n->weights[i] > 0.0) || !std::isfinite(n->weights[i])) return false;
    for (int32_t i = 0; i < 3 * np; i++)
        if (!std::isfinite(n->points[i])) return false;

    short flags = BSP_KEEP_KNOTS;
    if (rational) flags |= BSP_RATIONAL;
    if (n->closed == 1) flags |= BSP_CLOSED;
    out->init_db((short)order, flags, (unsigned long)np, (unsigned long)nk, rational ? (unsigned long)np : 0);
    KLST *cpts, *knots, *wts;
    out->get_data_lst(NULL, NULL, &cpts, &knots, &wts);
    for (int32_t i = 0; i < np; i++) {
        const K_POINT p = {n->points[3 * i], n->points[3 * i + 1], n->points[3 * i + 2]};
        if (!KLST_put(cpts, (unsigned long)i + 1, &p)) {
            out->error = BSP_ERR_MEMORY;
            return false;
        }
        if (rational && !KLST_put(wts, (unsigned long)i + 1, &n->weights[i])) {
            out->error = BSP_ERR_MEMORY;
            return false;
        }
    }
    for (int32_t i = 0; i < nk; i++)
        if (!KLST_put(knots, (unsigned long)i + 1, &n->knots[i])) {
            out->error = BSP_ERR_MEMORY;
            return false;
        }
    /* Unclamped knots become the clamped spline of the same curve. */
    if (!out->validate_knots(1)) return false;

    /* Cut to the entity's parameter range when it is narrower. */
    double s = 0.0, e = 0.0;
    out->get_knot_start_end_intervals(&s, &e);
    double t0 = n->t0 > s ? n->t0 : s, t1 = n->t1 < e ? n->t1 : e;
    const double ktol = kelmtoll.knot;
    if (t1 - t0 > ktol && (t0 - s > ktol || e - t1 > ktol)) {
        Spline piece;
        if (!out->extract(t0, t1, &piece)) return false;
        *out = piece;
        if (out->error == BSP_ERR_MEMORY) return false;
    }
    out->flags &= (short)~BSP_KEEP_KNOTS;
    return out->validate(1) != 0;
}

int iges_jis_to_wide(const uint16_t *codes, int count, kchar *dst)
{
    if (codes == NULL || dst == NULL || count < 0) return 0;
    for (int i = 0; i < count; i++) {
        const unsigned row = codes[i] >> 8, cell = codes[i] & 0xFF;
        if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) {
            dst[i] = 0xFFFD;
            continue;
        }
        /* Two JIS rows share one Shift-JIS lead byte: the odd row takes
         * the trail bytes 0x40-0x9E (skipping 0x7F), the even row 0x9F-0xFC. */
        char sj[2];
        sj[0] = (char)((row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0));
        if (row & 1) sj[1] = (char)(cell + (cell <= 0x5F ? 0x1F : 0x20));
        else sj[1] = (char)(cell + 0x7E);
        if (kplat_cp932_to_wide(sj, 2, dst + i, 1) != 1) dst[i] = 0xFFFD;
    }
    return count;
}
