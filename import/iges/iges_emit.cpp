/* iges_emit.cpp: the emission of the IGES importer (iges_emit_entity,
 * iges_emit_points, iges_nurbs_to_spline; iges_convert.h).
 *
 * The converter hands over an entity's values in file units, in the
 * entity's own definition space.  The emission composes one affine map
 * from the context stack, innermost entry first: per entry the subfigure
 * instance scale, then its translation, then the entry's transformation
 * matrix and the chain of its parents; at the end the unit factor into
 * metres.  A transformation applies to the entry inside it unless that
 * entry is logically dependent (a member of an associativity keeps its own
 * placement).  Points, segments, polylines and the control points of
 * splines go through the map as points; an arc stays an arc when the map
 * is a similarity in the arc's plane, and becomes the spline of the arc
 * through the map otherwise (an uneven scale turns a circle into an
 * ellipse, which a spline holds exactly). */
#include "iges_convert.h"
#include "iges_conv_parts.h"

#include <cmath>
#include <cstring>

#include "geometry.h"
#include "iges_prescan.h"
#include "klist.h"
#include "kmem.h"
#include "vectors.h"

namespace {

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
        if (x.translation[0] != 0.0 || x.translation[1] != 0.0 || x.translation[2] != 0.0) {
            Affine t = identity();
            for (int k = 0; k < 3; k++) t.t[k] = x.translation[k];
            m = compose(t, m);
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
    }
    const double unit = iges_prescan_state()->unit_factor;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) m.a[i][j] *= unit;
        m.t[i] *= unit;
    }
    return m;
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

short deliver_spline(IGES_LEVEL_LIST *levels, const Spline &s)
{
    IGES_OUT_RECORD *r = new_element(19);
    if (r == NULL) return 1;
    r->element.spline = s;
    if (r->element.spline.error == BSP_ERR_MEMORY) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    set_attributes(r, levels);
    return 0;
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
            return 0;
        }
        map_spline(&sp, m);
        return deliver_spline(levels, sp);
    }

    K_ARC a;
    a.centre = apply(m, c);
    a.start = apply(m, s);
    a.end = apply(m, e);
    const K_POINT ap = apply(m, axis);
    a.radius = dist_PP(&a.centre, &a.start);
    nvector_PP(&a.centre, &ap, &a.normal);
    const bool full = same_point(a.start, a.end);
    IGES_OUT_RECORD *r = new_element(full ? 4 : 5);
    if (r == NULL) return 1;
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
        if (d->form < 0) swap = !swap;
        if (swap) {
            const K_POINT t = a.start;
            a.start = a.end;
            a.end = t;
        }
        r->element.arc = a;
    }
    set_attributes(r, levels);
    return 0;
}

short emit_nurbs(IGES_LEVEL_LIST *levels)
{
    IGES_CONVERTER *cv = iges_converter_state();
    IGES_NURBS_DATA *n = cv->nurbs;
    if (n == NULL) return 0;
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
            return 1;
        }
        iges_log_with_de(IGES_MSG_SPLINE, n->de);
        return 0;
    }
    return deliver_spline(levels, sp);
}

} // namespace

short iges_emit_entity(const IGES_DE *d, const double *values, const char *text, IGES_LEVEL_LIST *levels)
{
    (void)text;
    IGES_CONVERTER *cv = iges_converter_state();
    if (cv->count < 1) return 0;
    double V[IGES_VALUES];
    memset(V, 0, sizeof V);
    for (int i = 0; i < IGES_VALUES - 1 && values[i] != IGES_NO_VALUE; i++) V[i] = values[i];
    switch (d->type) {
    case 100: return emit_arc(V, d, levels);
    case 110: {
        const Affine m = placement_map();
        IGES_OUT_RECORD *r = new_element(2);
        if (r == NULL) return 1;
        r->element.segm.start = apply(m, K_POINT{V[1], V[2], V[3]});
        r->element.segm.end = apply(m, K_POINT{V[4], V[5], V[6]});
        set_attributes(r, levels);
        return 0;
    }
    case 116: {
        const Affine m = placement_map();
        IGES_OUT_RECORD *r = new_element(1);
        if (r == NULL) return 1;
        r->element.point = apply(m, K_POINT{V[1], V[2], V[3]});
        set_attributes(r, levels);
        return 0;
    }
    case 126: return emit_nurbs(levels);
    case 212: return iges_emit_note(V, text, levels);
    default: return 0;
    }
}

void iges_emit_place(K_POINT *points, int n)
{
    const Affine m = placement_map();
    for (int i = 0; i < n; i++) points[i] = apply(m, points[i]);
}

IGES_OUT_RECORD *iges_emit_record(short type, IGES_LEVEL_LIST *levels)
{
    if (iges_converter_state()->count < 1) return NULL;
    IGES_OUT_RECORD *r = new_element(type);
    if (r) set_attributes(r, levels);
    return r;
}

short iges_emit_points(const IGES_DE *d, const List<K_POINT> *points, IGES_LEVEL_LIST *levels)
{
    (void)d;
    const unsigned long n = points->next_free() - 1;
    if (n < 2) return 0;
    const Affine m = placement_map();
    if (n == 2) {
        IGES_OUT_RECORD *r = new_element(2);
        if (r == NULL) return 1;
        K_POINT a = {0.0, 0.0, 0.0}, b = a;
        points->get(1, &a);
        points->get(2, &b);
        r->element.segm.start = apply(m, a);
        r->element.segm.end = apply(m, b);
        set_attributes(r, levels);
        return 0;
    }
    List<K_POINT> placed(n + 1);
    for (unsigned long i = 1; i <= n; i++) {
        K_POINT p = {0.0, 0.0, 0.0};
        points->get(i, &p);
        if (!placed.append(apply(m, p))) {
            iges_converter_state()->out_of_memory = 1;
            iges_log_msg(IGES_MSG_OUT_MEMORY);
            return 1;
        }
    }
    K_POINT first = {0.0, 0.0, 0.0}, last = first;
    placed.get(1, &first);
    placed.get(n, &last);
    const bool closed = same_point(first, last);
    IGES_OUT_RECORD *r = new_element(20);
    if (r == NULL) return 1;
    if (!r->element.polyline.create(&placed, closed ? 1 : 0)) {
        iges_converter_state()->out_of_memory = 1;
        iges_log_msg(IGES_MSG_OUT_MEMORY);
        return 1;
    }
    set_attributes(r, levels);
    return 0;
}

short iges_nurbs_to_spline(const IGES_NURBS_DATA *n, Spline *out)
{
    const int32_t np = n->point_count, order = n->degree + 1, nk = n->knot_count;
    if (order < 2 || order > BSP_MAX_ORDER || np < order || nk != np + order) return 0;
    for (int32_t i = 0; i < nk; i++) {
        if (!std::isfinite(n->knots[i])) return 0;
        if (i > 0 && n->knots[i] < n->knots[i - 1]) return 0;
    }
    if (!(n->knots[np] > n->knots[order - 1])) return 0;
    const bool rational = n->polynomial == 0;
    if (rational)
        for (int32_t i = 0; i < np; i++)
            if (!(n->weights[i] > 0.0) || !std::isfinite(n->weights[i])) return 0;
    for (int32_t i = 0; i < 3 * np; i++)
        if (!std::isfinite(n->points[i])) return 0;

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
            return 0;
        }
        if (rational && !KLST_put(wts, (unsigned long)i + 1, &n->weights[i])) {
            out->error = BSP_ERR_MEMORY;
            return 0;
        }
    }
    for (int32_t i = 0; i < nk; i++)
        if (!KLST_put(knots, (unsigned long)i + 1, &n->knots[i])) {
            out->error = BSP_ERR_MEMORY;
            return 0;
        }
    /* Unclamped knots become the clamped spline of the same curve. */
    if (!out->validate_knots(1)) return 0;

    /* Cut to the entity's parameter range when it is narrower. */
    double s = 0.0, e = 0.0;
    out->get_knot_start_end_intervals(&s, &e);
    double t0 = n->t0 > s ? n->t0 : s, t1 = n->t1 < e ? n->t1 : e;
    const double ktol = kelmtoll.knot;
    if (t1 - t0 > ktol && (t0 - s > ktol || e - t1 > ktol)) {
        Spline piece;
        if (!out->extract(t0, t1, &piece)) return 0;
        *out = piece;
        if (out->error == BSP_ERR_MEMORY) return 0;
    }
    out->flags &= (short)~BSP_KEEP_KNOTS;
    return out->validate(1) ? 1 : 0;
}
