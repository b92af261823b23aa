/* geo_bits.cpp: element-list queries and element-pair questions, declared
 * in inc/geo_bits.h.
 *
 * The lists are walked through the caller's callback into one K_ELEMENT of
 * our own; each element is intersected by the primitive intersections of
 * geometry.h and ellipse.h, or by the spline's and polyline's own.  A
 * circle query skips every element whose box does not meet the circle's
 * box, so the numeric ellipse work is done only where it can find
 * something.  The circle constructions use build_compound_type,
 * geolib_intersect_any and vertex_orientation. */
#include <math.h>
#include <string.h>

#include "geo_bits.h"
#include "geometry.h"
#include "ellipse.h"
#include "vectors.h"
#include "bit_bob.h"
#include "kmem.h"
#include "v_elem.h"
#include "curve_own.h"

enum {
    T_SEGMENT = 2,
    T_LINE = 3,
    T_CIRCLE = 4,
    T_ARC = 5,
    T_ELLIPSE = 6,
    T_ELLIPTICALARC = 7,
    T_SPLINE = 19,
    T_POLYLINE = 20
};

/* Capacity of the list for one spline or polyline result, and of the list
 * of boundary crossings. */
static const unsigned long CURVE_POINTS = 10;
static const unsigned long CROSSING_POINTS = 100;

/* ------------------------------------------------------------ helpers */

static int append(KLST *l, const K_POINT *p) { return KLST_put(l, l->next, p) != 0; }

/* Appends the present points of src to dst; 0 when one cannot be stored. */
static int append_all(KLST *dst, KLST *src)
{
    for (unsigned long i = 1; i < src->next; i++) {
        K_POINT *p;
        if (KLST_getptr(src, i, &p) && !append(dst, p)) return 0;
    }
    return 1;
}

/* Walks the list: visit(element) for every delivered element until the end
 * or until visit returns 0 (then 0). */
template <class Visit>
static int walk(element_list_callback fn, K_ELEMENT *e, Visit visit)
{
    unsigned long id = 0;
    short next = 0;
    for (;;) {
        short r = fn(e, &id, next, 0);
        next = 1;
        if (r == 4) return 1;
        if (r == 0) continue;
        if (!visit(e)) return 0;
    }
}

/* The box of a delivered element; 0 for a type without one. */
static int element_box(K_ELEMENT *e, K_BOUNDS *box)
{
    switch (e->type) {
    case T_SEGMENT: bbox_segment(&e->segm, box); return 1;
    case T_CIRCLE: bbox_circle(&e->circle, box); return 1;
    case T_ARC: bbox_arc(&e->arc, box); return 1;
    case T_ELLIPSE: bbox_ellipse(&e->ellipse, box); return 1;
    case T_ELLIPTICALARC: bbox_ellipticalarc(&e->ellipticalarc, box); return 1;
    case T_SPLINE: e->spline.bbox(box); return 1;
    case T_POLYLINE: e->polyline.bbox(box); return 1;
    default: return 0;
    }
}

/* 1 when p lies within the bounded element (always for unbounded ones). */
static int within(const K_ELEMENT *e, const K_POINT *p)
{
    switch (e->type) {
    case T_SEGMENT: return point_in_segment_extents(&e->segm, p) == 1;
    case T_ARC: return point_in_arc_extents(&e->arc, p) == 1;
    case T_ELLIPTICALARC: return point_in_ellipticalarc_extents(&e->ellipticalarc, p) == 1;
    default: return 1;
    }
}

/* Removes from positions from .. next - 1 of l the points outside e. */
static void keep_within(KLST *l, unsigned long from, const K_ELEMENT *e)
{
    for (unsigned long i = from; i < l->next; i++) {
        K_POINT *p;
        if (KLST_getptr(l, i, &p) && !within(e, p)) KLST_delete(l, i);
    }
}

/* ------------------------------------------------------------ curve intersections
 * The spline's and the polyline's own intersections; each fills out itself
 * and returns its count (curve_own.h); the operands go as copies, since
 * the overloads take non-const pointers. */

static short sp_line(Spline *s, const K_LINE *l, KLST *out, K_BOUNDS *b)
{
    K_LINE x = *l;
    return own_intersect(s, &x, out, b);
}
static short sp_circle(Spline *s, const K_CIRCLE *c, KLST *out, K_BOUNDS *b)
{
    K_CIRCLE x = *c;
    return own_intersect(s, &x, out, b);
}
static short sp_ellipse(Spline *s, const K_ELLIPSE *e, KLST *out, K_BOUNDS *b)
{
    K_ELLIPSE x = *e;
    return own_intersect(s, &x, out, b);
}
static short sp_spline(Spline *s, Spline *o, KLST *out, K_BOUNDS *b) { return own_intersect(s, o, out, b); }
static short pl_line(Polyline *p, const K_LINE *l, KLST *out, K_BOUNDS *b)
{
    K_LINE x = *l;
    return own_intersect(p, &x, out, b);
}
static short pl_circle(Polyline *p, const K_CIRCLE *c, KLST *out, K_BOUNDS *b)
{
    K_CIRCLE x = *c;
    return own_intersect(p, &x, out, b);
}
static short pl_spline(Polyline *p, Spline *s, KLST *out, K_BOUNDS *b) { return own_intersect(p, s, out, b); }
static short pl_polyline(Polyline *p, Polyline *o, KLST *out, K_BOUNDS *b) { return own_intersect(p, o, out, b); }

/* ------------------------------------------------------------ carriers */

static void to_carrier(K_ELEMENT *e)
{
    switch (e->type) {
    case T_SEGMENT: {
        K_LINE l;
        convert_S_L(&e->segm, &l);
        e->line = l;
        e->type = T_LINE;
        break;
    }
    case T_ARC: {
        K_CIRCLE c;
        convert_A_C(&e->arc, &c);
        e->circle = c;
        e->type = T_CIRCLE;
        break;
    }
    case T_ELLIPTICALARC: {
        K_ELLIPSE el;
        convert_Ea_E(&e->ellipticalarc, &el);
        e->ellipse = el;
        e->type = T_ELLIPSE;
        break;
    }
    default: break;
    }
}

void build_compound_type(short n, K_ELEMENT *in, K_ELEMENT *out)
{
    for (short i = 0; i < n; i++) {
        out[i] = in[i];
        to_carrier(&out[i]);
    }
}

/* ------------------------------------------------------------ one element, one primitive
 * The points of a carrier element (line, circle or ellipse) with the
 * primitive: the count (negative as the primitive gives it) and up to four
 * points; 0 and no points for a carrier the primitive cannot meet here. */

static short line_with(const K_LINE *line, const K_ELEMENT *carrier, K_POINT out[4])
{
    switch (carrier->type) {
    case T_LINE: return intersect_LL(line, &carrier->line, out);
    case T_CIRCLE: return intersect_LC(line, &carrier->circle, out);
    case T_ELLIPSE: return intersect_LEl(line, &carrier->ellipse, out);
    default: return 0;
    }
}

static short circle_with(const K_CIRCLE *circle, const K_ELEMENT *carrier, K_POINT out[4])
{
    switch (carrier->type) {
    case T_LINE: return intersect_LC(&carrier->line, circle, out);
    case T_CIRCLE: return intersect_CC(circle, &carrier->circle, out);
    case T_ELLIPSE: return intersect_CEl(circle, &carrier->ellipse, out);
    default: return 0;
    }
}

/* Appends the crossings of a line or circle (exactly one given) with a
 * delivered element that lie within it.  Splines go through tmp.  For a
 * boundary (a line through the tested point) polylines take part and
 * unbounded lines, which bound nothing, do not.  0 when a point cannot be
 * stored. */
static int crossings(const K_LINE *line, const K_CIRCLE *circle, K_ELEMENT *e, KLST *out, KLST *tmp,
                     int boundary)
{
    switch (e->type) {
    case T_LINE:
        if (boundary) return 1;
        /* fall through */
    case T_SEGMENT:
    case T_CIRCLE:
    case T_ARC:
    case T_ELLIPSE:
    case T_ELLIPTICALARC: {
        K_ELEMENT carrier;
        carrier.type = e->type;
        memcpy(carrier.primitive, e->primitive, sizeof carrier.primitive);
        to_carrier(&carrier);
        K_POINT pts[4];
        short n = line ? line_with(line, &carrier, pts) : circle_with(circle, &carrier, pts);
        for (short i = 0; i < n; i++)
            if (within(e, &pts[i]) && !append(out, &pts[i])) return 0;
        return 1;
    }
    case T_SPLINE:
        KLST_rewind(tmp);
        if (line)
            sp_line(&e->spline, line, tmp, NULL);
        else
            sp_circle(&e->spline, circle, tmp, NULL);
        return append_all(out, tmp);
    case T_POLYLINE:
        if (!boundary || !line) return 1;
        KLST_rewind(tmp);
        pl_line(&e->polyline, line, tmp, NULL);
        return append_all(out, tmp);
    default: return 1;
    }
}

/* ------------------------------------------------------------ any two elements */

short geolib_intersect_any(K_ELEMENT *a, K_ELEMENT *b, KLST *points, K_BOUNDS *bounds)
{
    K_ELEMENT x(*a), y(*b);
    to_carrier(&x);
    to_carrier(&y);
    /* Primitive pairs are put with the line before the circle before the
     * ellipse, so either order of the arguments gives the same answer. */
    K_ELEMENT *lo = &x, *hi = &y;
    if (lo->type > hi->type) {
        lo = &y;
        hi = &x;
    }
    const int tlo = lo->type, thi = hi->type;
    K_POINT pts[4];
    short n;
    if (thi <= T_CIRCLE || (thi == T_ELLIPSE && tlo >= T_LINE)) {
        if (tlo < T_LINE) return 0;
        if (tlo == T_LINE)
            n = line_with(&lo->line, hi, pts);
        else if (tlo == T_CIRCLE)
            n = circle_with(&lo->circle, hi, pts);
        else
            n = intersect_ElEl(&x.ellipse, &y.ellipse, pts);
        short m = n < 0 ? (short)-n : n;
        for (short i = 0; i < m; i++) KLST_put(points, (unsigned long)i + 1, &pts[i]);
        return n;
    }
    /* One of them is a spline or a polyline. */
    if (thi == T_SPLINE) {
        Spline *s = &hi->spline;
        switch (tlo) {
        case T_LINE: return sp_line(s, &lo->line, points, bounds);
        case T_CIRCLE: return sp_circle(s, &lo->circle, points, bounds);
        case T_ELLIPSE: return sp_ellipse(s, &lo->ellipse, points, bounds);
        case T_SPLINE: return sp_spline(&x.spline, &y.spline, points, bounds);
        default: return 0;
        }
    }
    if (thi == T_POLYLINE) {
        Polyline *p = &hi->polyline;
        switch (tlo) {
        case T_LINE: return pl_line(p, &lo->line, points, bounds);
        case T_CIRCLE: return pl_circle(p, &lo->circle, points, bounds);
        case T_SPLINE: return pl_spline(p, &lo->spline, points, bounds);
        case T_POLYLINE: return pl_polyline(&x.polyline, &y.polyline, points, bounds);
        default: return 0;
        }
    }
    return 0;
}

/* ------------------------------------------------------------ orientation */

short vertex_orientation(K_MATRIXSTACK *stack, const K_POINT *p1, const K_POINT *p2, const K_POINT *p3)
{
    if (!stack) return 1;
    K_POINT q[3];
    const K_POINT *in[3] = {p1, p2, p3};
    for (int i = 0; i < 3; i++)
        if (matst_transform_point(stack, MATST_WORLD_TO_EYE, in[i], &q[i]) != 0) return 1;
    double det = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[2].x - q[0].x) * (q[1].y - q[0].y);
    return dsgn(det);
}

/* ------------------------------------------------------------ lists */

void bbox_Ellist(element_list_callback fn, K_BOUNDS *bounds)
{
    K_ELEMENT e;
    int first = 1;
    memset(bounds, 0, sizeof *bounds);
    walk(fn, &e, [&](K_ELEMENT *el) {
        K_BOUNDS box;
        if (!element_box(el, &box)) return 1;
        if (first)
            *bounds = box;
        else
            bbox_bounds(bounds, &box, bounds);
        first = 0;
        return 1;
    });
}

/* The list walk of a line or a circle query. */
static unsigned long all_with(const K_LINE *line, const K_CIRCLE *circle, element_list_callback fn, KLST *points)
{
    KLST tmp;
    KLST_rewind(points);
    if (!KLST_init(&tmp, sizeof(K_POINT), CURVE_POINTS)) return 0;
    K_BOUNDS cbox;
    if (circle) bbox_circle(circle, &cbox);
    K_ELEMENT e;
    int ok = walk(fn, &e, [&](K_ELEMENT *el) {
        K_BOUNDS box;
        if (circle && el->type != T_LINE && element_box(el, &box) && overlap_BB(&cbox, &box) == 0) return 1;
        return crossings(line, circle, el, points, &tmp, 0);
    });
    KLST_free(&tmp);
    return ok ? KLST_count(points) : 0;
}

unsigned long all_intersections_LEllist(K_LINE *line, element_list_callback fn, KLST *points)
{
    return all_with(line, NULL, fn, points);
}

unsigned long all_intersections_CEllist(K_CIRCLE *circle, element_list_callback fn, KLST *points)
{
    return all_with(NULL, circle, fn, points);
}

unsigned long all_intersections_bSpEllist(Spline *spline, element_list_callback fn, KLST *points)
{
    KLST tmp;
    KLST_rewind(points);
    if (!KLST_init(&tmp, sizeof(K_POINT), CURVE_POINTS)) return 0;
    K_BOUNDS sbox;
    spline->bbox(&sbox);
    K_ELEMENT e;
    int ok = walk(fn, &e, [&](K_ELEMENT *el) {
        K_BOUNDS box;
        if (el->type != T_LINE && element_box(el, &box) && overlap_BB(&sbox, &box) == 0) return 1;
        KLST_rewind(&tmp);
        K_ELEMENT carrier;
        switch (el->type) {
        case T_SEGMENT:
        case T_LINE:
        case T_CIRCLE:
        case T_ARC:
        case T_ELLIPSE:
        case T_ELLIPTICALARC:
            carrier.type = el->type;
            memcpy(carrier.primitive, el->primitive, sizeof carrier.primitive);
            to_carrier(&carrier);
            if (carrier.type == T_LINE)
                sp_line(spline, &carrier.line, &tmp, NULL);
            else if (carrier.type == T_CIRCLE)
                sp_circle(spline, &carrier.circle, &tmp, NULL);
            else
                sp_ellipse(spline, &carrier.ellipse, &tmp, NULL);
            keep_within(&tmp, 1, el);
            break;
        case T_SPLINE: sp_spline(spline, &el->spline, &tmp, NULL); break;
        case T_POLYLINE: pl_spline(&el->polyline, spline, &tmp, NULL); break;
        default: return 1;
        }
        return append_all(points, &tmp);
    });
    KLST_free(&tmp);
    return ok ? KLST_count(points) : 0;
}

/* ------------------------------------------------------------ boundaries */

/* The crossings of the line through p along dir with the boundary: 1 inside
 * (odd counts ahead and behind), 2 outside, 0 without crossings, -1 when a
 * crossing cannot be stored. */
static short boundary_side(const K_POINT *p, const K_VECTOR *dir, element_list_callback fn, KLST *cross, KLST *tmp)
{
    K_LINE line;
    line.point = *p;
    line.direction = *dir;
    if (real_normalise(&line.direction) != 0) return 0;
    K_PLANE plane = {*p, line.direction};
    KLST_rewind(cross);
    K_ELEMENT e;
    if (!walk(fn, &e, [&](K_ELEMENT *el) { return crossings(&line, NULL, el, cross, tmp, 1); })) return -1;
    delete_duplicated_points(cross, 0);
    unsigned long ahead = 0, behind = 0;
    for (unsigned long i = 1; i < cross->next; i++) {
        K_POINT *q;
        if (!KLST_getptr(cross, i, &q)) continue;
        if (dsgn(dist_PPl(q, &plane)) > 0)
            ahead++;
        else
            behind++;
    }
    if (ahead + behind == 0) return 0;
    return (ahead % 2 == 1 && behind % 2 == 1) ? 1 : 2;
}

short point_in_boundary(const K_POINT *p, const K_VECTOR *dir, element_list_callback fn)
{
    KLST cross, tmp;
    if (!KLST_initialize(&cross, sizeof(K_POINT), CROSSING_POINTS, CROSSING_POINTS)) return 2;
    if (!KLST_init(&tmp, sizeof(K_POINT), CURVE_POINTS)) {
        KLST_free(&cross);
        return 2;
    }
    short side = boundary_side(p, dir, fn, &cross, &tmp);
    KLST_free(&tmp);
    KLST_free(&cross);
    return side == 1 ? 1 : 2;
}

short points_in_boundary(long n, const K_POINT *p, const K_VECTOR *dir, element_list_callback fn)
{
    KLST cross, tmp;
    if (!KLST_initialize(&cross, sizeof(K_POINT), CROSSING_POINTS, CROSSING_POINTS)) return 0;
    if (!KLST_init(&tmp, sizeof(K_POINT), CURVE_POINTS)) {
        KLST_free(&cross);
        return 2;
    }
    int in = 0, out = 0;
    for (long k = 0; k < n && !(in && out); k++) {
        if (boundary_side(&p[k], &dir[k], fn, &cross, &tmp) == 1)
            in = 1;
        else
            out = 1;
    }
    KLST_free(&tmp);
    KLST_free(&cross);
    if (in && out) return 3;
    return out ? 2 : 1;
}

/* ------------------------------------------------------------ meeting at an end */

/* The unit tangent of the element at its end point p, pointing away from
 * the element: 0, or 1 when p is not an end of a segment, arc or spline. */
static int end_tangent(const K_POINT *p, K_ELEMENT *e, K_VECTOR *out)
{
    K_POINT start, end;
    K_VECTOR ts, te;
    switch (e->type) {
    case T_SEGMENT:
        start = e->segm.start;
        end = e->segm.end;
        if (nvector_PP(&start, &end, &te) != 0) return 1;
        ts = te;
        break;
    case T_ARC: {
        K_CIRCLE c;
        convert_A_C(&e->arc, &c);
        start = e->arc.start;
        end = e->arc.end;
        if (nvector_tangent_C(&c, &start, &ts) != 0 || nvector_tangent_C(&c, &end, &te) != 0) return 1;
        break;
    }
    case T_SPLINE: {
        double t0, t1;
        if (e->spline.get_knot_start_end_intervals(&t0, &t1) == 0) return 1;
        if (!e->spline.point_derivatives(t0, &start, &ts, NULL) || !e->spline.point_derivatives(t1, &end, &te, NULL))
            return 1;
        if (normalise(&ts) != 0 || normalise(&te) != 0) return 1;
        break;
    }
    default: return 1;
    }
    if (coincident_points(p, &end)) {
        *out = te;
        return 0;
    }
    if (coincident_points(p, &start)) {
        vector_mul(&ts, -1.0, out);
        return 0;
    }
    return 1;
}

static short tangency_at_point(const K_POINT *p, K_ELEMENT *a, K_ELEMENT *b)
{
    K_VECTOR ta, tb;
    if (end_tangent(p, a, &ta) != 0 || end_tangent(p, b, &tb) != 0) return 3;
    short o = vector_orientation(&ta, &tb);
    if (o == 3) return 0;
    return o == -1 ? 1 : 2;
}

short tangency_condition(K_ELEMENT *a, K_ELEMENT *b)
{
    if (a->type == T_SEGMENT && b->type == T_SEGMENT) return 0;
    KLST pts;
    if (!KELM_ASSERT(KLST_init(&pts, sizeof(K_POINT), CURVE_POINTS))) return 0;
    short n = geolib_intersect_any(a, b, &pts, NULL);
    short result = 0;
    if ((a->type == T_SPLINE || b->type == T_SPLINE) && n != 0) {
        short common = -1;
        for (unsigned long i = 1; i < pts.next; i++) {
            K_POINT *p;
            if (!KLST_getptr(&pts, i, &p)) continue;
            short code = tangency_at_point(p, a, b);
            if (common == -1)
                common = code;
            else if (code != common)
                common = 3;
        }
        result = common == -1 ? 0 : common;
    } else if (n == 1 || n == -1) {
        K_POINT p;
        KLST_get(&pts, 1, &p);
        K_VECTOR ta, tb;
        if (end_tangent(&p, a, &ta) != 0 || end_tangent(&p, b, &tb) != 0)
            result = 3;
        else
            result = vector_orientation(&ta, &tb) == -1 ? 1 : 2;
    }
    KLST_free(&pts);
    return result;
}

short point_in_element_extents(K_ELEMENT *e, K_POINT *p)
{
    if (e->type == T_SPLINE) return e->spline.project_point_onto(p, p, NULL, NULL, NULL);
    return (short)within(e, p);
}
