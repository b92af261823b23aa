/* dxf_convert.cpp: the dispatch of the DXF/DWG import plug-in from kit
 * entity types to converters (dxf_convert_entity, import/dxf/dxf_import.h),
 * the unsupported list of the report, and the converters of the plain
 * entities: points, lines, circles, arcs, solids, traces, 3D faces, texts,
 * attributes and splines (by control points or through fit points).
 *
 * One table row per kit type that has a converter: the attribute kind, the
 * counter the entity counts in and the function.  A converter fills the
 * element and the attribute record from the entity in the read-ahead
 * buffers and returns one of the DXF_* results.  ENDBLK, ATTDEF and SEQEND
 * deliver nothing; every other type without a row is unsupported: its
 * number goes into the report's list and nothing is delivered.  An
 * unsupported POLYLINE takes its VERTEX entities with it, as a converted
 * one does, so they are not taken for entities of their own.
 *
 * Coordinates: every length is scaled to metres.  CIRCLE, ARC, TEXT,
 * ATTRIB, SOLID and TRACE are given in the entity's coordinate system (OCS,
 * from its extrusion by the arbitrary-axis rule); LINE, POINT, 3DFACE and
 * SPLINE in world coordinates.  An OCS point is taken to world coordinates
 * first and then through the insertion composite of the block being
 * exploded (the identity at the top level), so a block keeps what its
 * entities' own systems say.  Directions and normals go through the
 * composite too; an arc's normal is rebuilt from its mapped points so that
 * a mirroring insertion keeps it running counter-clockwise from start to
 * end. */
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dxf_import.h"
#include "bit_bob.h"
#include "kmem.h"
#include "kwchar.h"
#include "list.h"
#include "matrix.h"
#include "vectors.h"

namespace {

const double pi = KELM_PI;

/* 1 when the n doubles from v on (the fields of one record) are finite. */
short finite_values(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

/* A converter gets the entity (header and data) and the placement it maps
 * by (whose OCS it sets for its own extrusion), and fills the element and
 * its attribute record; the polyline, insertion and dimension converters
 * read on from the cursor themselves. */
typedef short (*DXF_CONVERTER)(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                               K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole, int *counter);

struct DXF_DISPATCH {
    short type;
    unsigned char kind;  /* attribute kind */
    int counter;         /* DXF_N_*, -1 none */
    DXF_CONVERTER convert;
};

K_POINT raw_point(const double v[3])
{
    return K_POINT{dxf_scale_value(v[0]), dxf_scale_value(v[1]), dxf_scale_value(v[2])};
}

/* A drawing point to the host: scaled, from the OCS when ocs is set, then
 * through the insertion composite. */
K_POINT place_point(const DXF_PLACEMENT &place, const double v[3], bool ocs)
{
    K_POINT p = raw_point(v), q;
    if (ocs && place.has_ocs) {
        mat_transform_point(&p, &place.ocs, &q);
        p = q;
    }
    dxf_map_point(&p, &place.composite, &q);
    return q;
}

/* The identity, with positive zeros: what the composite is outside every
 * insertion. */
const K_MATRIX identity_matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

/* A direction of the OCS to the host, unit length: 1; 0 when it vanishes;
 * -1 when the mapping takes it beyond the finite numbers. */
int place_direction(const DXF_PLACEMENT &place, const K_VECTOR &v, bool ocs, K_VECTOR *out)
{
    K_VECTOR w = v, t;
    if (ocs && place.has_ocs) {
        mat_transform_vector(&w, &place.ocs, &t);
        w = t;
    }
    mat_transform_vector(&w, &place.composite, &t);
    *out = t;
    if (real_normalise(out) == 0) return 1;
    /* The unit image is lost when the mapped length overflows (a huge
     * scale): the images of the origin and of w tell which it was. */
    K_POINT o{0, 0, 0}, e{w.x, w.y, w.z}, po, pe;
    mat_transform_point(&o, &place.composite, &po);
    mat_transform_point(&e, &place.composite, &pe);
    double d[3] = {pe.x - po.x, pe.y - po.y, pe.z - po.z};
    if (!finite_values(d, 3) || !std::isfinite(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) return -1;
    return 0;
}

/* What a failed place_direction leaves of the entity. */
short direction_failed(int placed, int *counter)
{
    if (placed < 0) return dxf_left_out(counter);
    return DXF_SKIPPED;
}

/* The X axis of the entity's OCS in block coordinates, before the
 * insertion composite: the direction along which a radius is measured. */
K_VECTOR ocs_axis_x(const DXF_PLACEMENT &place)
{
    K_VECTOR x{1, 0, 0}, t;
    if (!place.has_ocs) return x;
    mat_transform_vector(&x, &place.ocs, &t);
    real_normalise(&t);
    return t;
}

short convert_point(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                    K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *)
{
    e->type = KELEM_POINT;
    e->point = place_point(*place, data.point.point, false);
    return DXF_CONVERTED;
}

short convert_line(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                   K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *)
{
    e->type = KELEM_SEGMENT;
    e->segm.start = place_point(*place, data.line.start, false);
    e->segm.end = place_point(*place, data.line.end, false);
    return DXF_CONVERTED;
}

short convert_circle(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                     K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *counter)
{
    const DWGKIT_CIRCLE_DATA &c = data.circle;
    if (!std::isfinite(c.radius)) return dxf_left_out(counter);
    if (!(c.radius > 0)) return DXF_SKIPPED;
    dxf_ocs_matrix(place, head.extrusion[0], head.extrusion[1], head.extrusion[2]);
    e->type = KELEM_CIRCLE;
    e->circle.centre = place_point(*place, c.centre, true);
    K_VECTOR n, xw, x = ocs_axis_x(*place);
    /* A mapping that flattens the X axis or the normal leaves no circle. */
    int placed = place_direction(*place, K_VECTOR{1, 0, 0}, true, &xw);
    if (placed == 1) placed = place_direction(*place, K_VECTOR{0, 0, 1}, true, &n);
    if (placed != 1) return direction_failed(placed, counter);
    /* The radius along the unmapped axis: the composite maps it once. */
    mat_transform_radius(dxf_scale_value(c.radius), &place->composite, &x, &e->circle.radius);
    e->circle.normal = n;
    return DXF_CONVERTED;
}

} // namespace

short dxf_convert_arc(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                      K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *counter)
{
    const DWGKIT_CIRCLE_DATA &c = data.circle;
    double r = dxf_scale_value(c.radius);
    if (!std::isfinite(r) || !std::isfinite(c.start_angle) || !std::isfinite(c.end_angle))
        return dxf_left_out(counter);
    if (r < kelmtoll.linear) return DXF_SKIPPED;
    dxf_ocs_matrix(place, head.extrusion[0], head.extrusion[1], head.extrusion[2]);
    double a1 = c.start_angle, sweep = c.end_angle - c.start_angle;
    sweep = std::fmod(sweep, 2 * pi);
    if (sweep <= 0) sweep += 2 * pi;
    /* Start, end and a point a quarter of the sweep on, in the OCS. */
    double at[3] = {a1, a1 + sweep, a1 + sweep / 4};
    K_POINT p[3];
    for (int i = 0; i < 3; i++) {
        double v[3] = {c.centre[0] + c.radius * std::cos(at[i]), c.centre[1] + c.radius * std::sin(at[i]), c.centre[2]};
        p[i] = place_point(*place, v, true);
    }
    e->type = KELEM_ARC;
    e->arc.centre = place_point(*place, c.centre, true);
    e->arc.start = p[0];
    e->arc.end = sweep >= 2 * pi ? p[0] : p[1];
    K_VECTOR u, w, n, xw, x = ocs_axis_x(*place);
    int placed = place_direction(*place, K_VECTOR{1, 0, 0}, true, &xw);
    if (placed != 1) return direction_failed(placed, counter);
    mat_transform_radius(r, &place->composite, &x, &e->arc.radius);
    vector_PP(&e->arc.centre, &p[0], &u);
    vector_PP(&e->arc.centre, &p[2], &w);
    if (!finite_values(&u.x, 3) || !finite_values(&w.x, 3) || !std::isfinite(e->arc.radius))
        return dxf_left_out(counter);
    aXb(&u, &w, &n);
    if (real_normalise(&n) != 0) return DXF_SKIPPED;
    e->arc.normal = n;
    return DXF_CONVERTED;
}

namespace {

bool same_corner(const double a[3], const double b[3])
{
    double d = 0;
    for (int i = 0; i < 3; i++) d += (a[i] - b[i]) * (a[i] - b[i]);
    return dxf_scale_value(std::sqrt(d)) < kelmtoll.linear;
}

/* SOLID and TRACE run round their outline as corners 1, 2, 4, 3; a 3DFACE
 * as 1, 2, 3, 4.  A fourth corner equal to the third is left out. */
short convert_solid(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                    K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *)
{
    const DWGKIT_FACE_DATA &f = data.face;
    bool face = head.type == DWGKIT_3DFACE;
    if (!face) dxf_ocs_matrix(place, head.extrusion[0], head.extrusion[1], head.extrusion[2]);
    bool four = !same_corner(f.corner[3], f.corner[2]);
    int order[4] = {0, 1, 2, 3};
    if (!face && four) {
        order[2] = 3;
        order[3] = 2;
    }
    List<K_POINT> pts(10);
    for (int i = 0; i < (four ? 4 : 3); i++) pts.append(place_point(*place, f.corner[order[i]], !face));
    if (!e->polyline.create(&pts, 1)) return DXF_SKIPPED;
    e->type = KELEM_POLYLINE;
    return DXF_CONVERTED;
}

short map_hjust(short h, short old)
{
    switch (h) {
    case 0: case 5: return 0;
    case 1: case 4: return 1;
    case 2: case 3: return 2;
    default: return old;
    }
}

short map_vjust(short v, short old)
{
    switch (v) {
    case 0: return 1;
    case 1: return 0;
    case 2: return 2;
    case 3: return 3;
    default: return old;
    }
}

/* The text origin in the OCS: the alignment point (in the plane of the
 * insertion point) unless the text is left-aligned or fitted; a
 * non-finite alignment point gives the insertion point. */
void text_origin(const DWGKIT_TEXT_DATA &t, double out[3])
{
    bool align = t.hjust != 0 && t.hjust != 5;
    bool finite = std::isfinite(t.alignment[0]) && std::isfinite(t.alignment[1]);
    out[0] = align && finite ? t.alignment[0] : t.insertion[0];
    out[1] = align && finite ? t.alignment[1] : t.insertion[1];
    out[2] = t.insertion[2];
}

/* A wide copy of an 8-bit text, kept until the end of the import; NULL
 * when memory runs out.  An empty text, or one that begins with a line
 * feed, becomes " ". */
kchar *keep_text(const char *text8)
{
    const char *src = text8[0] == 0 || text8[0] == '\n' ? " " : text8;
    int units = ascii_to_unicode(nullptr, src, 0);
    if (units <= 0) return nullptr;
    kchar *w = (kchar *)K_CALLOC((unsigned)units, sizeof(kchar), "dxf text");
    if (w == nullptr) return nullptr;
    ascii_to_unicode(w, src, (unsigned)units);
    return dxf_keep_text(w) ? w : nullptr;
}

void clear_text(K_TEXT *t)
{
    std::memset(t, 0, sizeof *t);
}

} // namespace

short dxf_convert_text(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                       K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *counter)
{
    const DWGKIT_TEXT_DATA &t = data.text;
    dxf_ocs_matrix(place, head.extrusion[0], head.extrusion[1], head.extrusion[2]);
    K_TEXT out;
    clear_text(&out);
    out.h_justification = e->text.h_justification;
    out.v_justification = e->text.v_justification;
    double origin[3];
    text_origin(t, origin);
    /* The origin keeps its coordinates however far out: site plans and
     * survey drawings place texts hundreds of kilometres from the origin. */
    out.origin = place_point(*place, origin, true);
    /* Base and up directions of the text in its OCS, then mapped. */
    double rot = std::isfinite(t.rotation) ? t.rotation : 0.0;
    K_VECTOR base{std::cos(rot), std::sin(rot), 0}, up{-std::sin(rot), std::cos(rot), 0};
    K_VECTOR dir, upw, n;
    int placed = place_direction(*place, base, true, &dir);
    if (placed == 1) placed = place_direction(*place, up, true, &upw);
    if (placed != 1) return direction_failed(placed, counter);
    aXb(&dir, &upw, &n);
    if (real_normalise(&n) != 0) return DXF_SKIPPED;
    out.direction = dir;
    out.normal = n;
    out.oblique_angle = std::isfinite(t.oblique) ? t.oblique : 0.0;
    char text[DWGKIT_TEXT_MAX];
    std::snprintf(text, sizeof text, "%s", t.text);
    dxf_text_codes(text);
    out.text = keep_text(text);
    if (out.text == nullptr) return DXF_SKIPPED;
    /* The height along the base direction of the mapped text. */
    K_VECTOR base_ocs = base, tmp;
    if (place->has_ocs) {
        mat_transform_vector(&base, &place->ocs, &tmp);
        base_ocs = tmp;
    }
    mat_transform_radius(dxf_scale_value(t.height), &place->composite, &base_ocs, &out.height);
    out.width = t.width_factor != 0 ? t.width_factor * out.height : out.height / dxf.config.text_width_ratio;
    out.h_justification = map_hjust(t.hjust, out.h_justification);
    out.v_justification = map_vjust(t.vjust, out.v_justification);
    e->type = KELEM_TEXT;
    e->text = out;
    return DXF_CONVERTED;
}

namespace {

/* An attribute: invisible ones deliver nothing; the normal is (0,0,1),
 * the direction the rotation about it, the height scaled (not mapped), the
 * width from its width factor as for a text, the value without code
 * replacement. */
short convert_attrib(const DWGKIT_ENTITY_HEADER &head, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                     K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *counter)
{
    const DWGKIT_TEXT_DATA &t = data.text;
    if (t.attr_flags & 1) {
        *counter = -1;
        return DXF_INVISIBLE;
    }
    dxf_ocs_matrix(place, head.extrusion[0], head.extrusion[1], head.extrusion[2]);
    K_TEXT out;
    clear_text(&out);
    out.h_justification = e->text.h_justification;
    out.v_justification = e->text.v_justification;
    double origin[3];
    text_origin(t, origin);
    out.origin = place_point(*place, origin, true);
    out.normal = K_VECTOR{0, 0, 1};
    double rot = std::isfinite(t.rotation) ? t.rotation : 0.0;
    out.direction = K_VECTOR{std::cos(rot), std::sin(rot), 0};
    out.height = dxf_scale_value(t.height);
    out.width = t.width_factor != 0 ? t.width_factor * out.height : out.height / dxf.config.text_width_ratio;
    out.text = keep_text(t.text);
    if (out.text == nullptr) return DXF_SKIPPED;
    out.h_justification = map_hjust(t.hjust, out.h_justification);
    out.v_justification = map_vjust(t.vjust, out.v_justification);
    e->type = KELEM_TEXT;
    e->text = out;
    return DXF_CONVERTED;
}

/* A spline given by fit points only: the cubic through them (world
 * coordinates, mapped), with the drawing's end tangents.  The drawing gives
 * a tangent as a direction; the interpolation takes the derivative with
 * respect to its chord-length parameter, whose unit is one interval, so the
 * direction is given the length of the mean interval. */
short fit_spline(const DWGKIT_ENTITY_DATA &data, const DXF_PLACEMENT &place, K_ELEMENT *e, int *counter)
{
    const DWGKIT_SPLINE_DATA &s = data.spline;
    DWGKIT_STREAM stream;
    bool ok = dwgkit_open_long_data(dxf.run.drawing, s.long_data, &stream) != 0;
    List<K_POINT> points((unsigned long)(s.fit_count > 0 ? s.fit_count : 1));
    double chord = 0;
    K_POINT last{};
    for (int32_t i = 0; ok && i < s.fit_count; i++) {
        double v[3];
        ok = dwgkit_read_point(&stream, v) != 0 && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
        if (!ok) break;
        K_POINT p = place_point(place, v, false);
        if (i > 0) {
            K_VECTOR d;
            vector_PP(&last, &p, &d);
            chord += real_modulus(&d);
        }
        last = p;
        ok = points.append(p) != 0;
    }
    if (ok) dwgkit_close_long_data(&stream);
    K_VECTOR tangents[2];
    K_VECTOR *ends[2] = {nullptr, nullptr};
    const double *given[2] = {s.start_tangent, s.end_tangent};
    const short has[2] = {s.has_start_tangent, s.has_end_tangent};
    double mean = s.fit_count > 1 ? chord / (s.fit_count - 1) : 0;
    for (int i = 0; ok && i < 2; i++) {
        if (!has[i] || !std::isfinite(given[i][0]) || !std::isfinite(given[i][1]) || !std::isfinite(given[i][2]))
            continue;
        K_VECTOR t;
        if (place_direction(place, K_VECTOR{given[i][0], given[i][1], given[i][2]}, false, &t) != 1) continue;
        tangents[i] = K_VECTOR{t.x * mean, t.y * mean, t.z * mean};
        ends[i] = &tangents[i];
    }
    BS_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.degree = 3;
    if (!ok || !e->spline.create_spline_by_interpolation(&points, &params, ends[0], ends[1])) {
        dxf_note_unsupported(DWGKIT_SPLINE);
        *counter = -1;
        return DXF_SKIPPED;
    }
    e->type = KELEM_SPLINE;
    return DXF_CONVERTED;
}

/* A spline given by control points, knots and weights as the drawing has
 * them (world coordinates).  Counts that do not fit together make it
 * unsupported. */
short convert_spline(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &data, DXF_PLACEMENT *place,
                     K_ELEMENT_ATTRIB *, K_ELEMENT *e, short, int *counter)
{
    const DWGKIT_SPLINE_DATA &s = data.spline;
    int32_t order = (int32_t)s.degree + 1;
    bool rational = (s.flags & DWGKIT_SPLINE_RATIONAL) != 0;
    bool counts = s.degree >= 1 && order <= BSP_MAX_ORDER && s.control_count >= order &&
                  s.knot_count == s.control_count + order;
    DWGKIT_STREAM stream;
    if (s.control_count == 0 && s.fit_count >= 2) return fit_spline(data, *place, e, counter);
    if (!counts || !dwgkit_open_long_data(dxf.run.drawing, s.long_data, &stream)) {
        dxf_note_unsupported(DWGKIT_SPLINE);
        *counter = -1;
        return DXF_SKIPPED;
    }
    short flags = (short)((rational ? 4 : 0) | ((s.flags & DWGKIT_SPLINE_CLOSED) ? 0x80 : 0));
    Spline &sp = e->spline;
    sp.init_db((short)order, flags, (unsigned long)s.control_count, (unsigned long)s.knot_count,
               rational ? (unsigned long)s.control_count : 0);
    bool ok = true;
    for (int32_t i = 0; ok && i < s.knot_count; i++) {
        double k;
        ok = dwgkit_read_double(&stream, &k) && std::isfinite(k) && KLST_put(&sp.knots, (unsigned long)i + 1, &k);
    }
    for (int32_t i = 0; ok && i < s.control_count; i++) {
        double v[3];
        ok = dwgkit_read_point(&stream, v) != 0;
        if (!ok) break;
        K_POINT p = place_point(*place, v, false);
        ok = KLST_put(&sp.cpts, (unsigned long)i + 1, &p) != 0;
        if (ok && rational) {
            double w;
            ok = dwgkit_read_double(&stream, &w) && std::isfinite(w) && w > 0 &&
                 KLST_put(&sp.weights, (unsigned long)i + 1, &w);
        }
    }
    dwgkit_close_long_data(&stream);
    if (!ok) {
        dxf_note_unsupported(DWGKIT_SPLINE);
        *counter = -1;
        return DXF_SKIPPED;
    }
    e->type = KELEM_SPLINE;
    return DXF_CONVERTED;
}

short convert_polyline(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &, DXF_PLACEMENT *place,
                       K_ELEMENT_ATTRIB *attr, K_ELEMENT *e, short whole, int *counter)
{
    short r = dxf_convert_polyline(place, e, whole, counter);
    if (r == DXF_BECAME_ARC) attr->kind = KATTR_ARC;
    else if (r == DXF_BECAME_CIRCLE) attr->kind = KATTR_CIRCLE;
    return r;
}

short convert_insert(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &, DXF_PLACEMENT *place,
                     K_ELEMENT_ATTRIB *attr, K_ELEMENT *e, short whole, int *counter)
{
    if (!whole) {
        *counter = -1;
        return DXF_SKIPPED;
    }
    return dxf_convert_insert(place, attr, e);
}

short convert_dimension(const DWGKIT_ENTITY_HEADER &, const DWGKIT_ENTITY_DATA &, DXF_PLACEMENT *place,
                        K_ELEMENT_ATTRIB *, K_ELEMENT *e, short whole, int *counter)
{
    if (!whole) {
        *counter = -1;
        return DXF_SKIPPED;
    }
    e->type = KELEM_DIMENSION;
    return dxf_convert_dimension(*place);
}

const DXF_DISPATCH dispatch[] = {
    {DWGKIT_LINE, KATTR_LINE, DXF_N_LINES, convert_line},
    {DWGKIT_LINE3D, KATTR_LINE, DXF_N_LINES, convert_line},
    {DWGKIT_POINT, KATTR_POINT, DXF_N_POINTS, convert_point},
    {DWGKIT_CIRCLE, KATTR_CIRCLE, DXF_N_CIRCLES, convert_circle},
    {DWGKIT_ARC, KATTR_ARC, DXF_N_ARCS, dxf_convert_arc},
    {DWGKIT_SPLINE, KATTR_SPLINE, DXF_N_SPLINES, convert_spline},
    {DWGKIT_TEXT, KATTR_TEXT, DXF_N_TEXTS, dxf_convert_text},
    {DWGKIT_ATTRIB, KATTR_TEXT, DXF_N_TEXTS, convert_attrib},
    {DWGKIT_TRACE, KATTR_POLYLINE, DXF_N_TRACES, convert_solid},
    {DWGKIT_SOLID, KATTR_POLYLINE, DXF_N_SOLIDS, convert_solid},
    {DWGKIT_3DFACE, KATTR_POLYLINE, DXF_N_FACES, convert_solid},
    {DWGKIT_POLYLINE, KATTR_POLYLINE, DXF_N_POLYLINES, convert_polyline},
    {DWGKIT_INSERT, KATTR_GROUP, DXF_N_INSERTIONS, convert_insert},
    {DWGKIT_DIMENSION, KATTR_DIMENSION, DXF_N_DIMENSIONS, convert_dimension},
};

const DXF_DISPATCH *find(short type)
{
    for (const DXF_DISPATCH &d : dispatch)
        if (d.convert != nullptr && d.type == type) return &d;
    return nullptr;
}

/* Reads past the VERTEX entities of the POLYLINE in the buffers; the SEQEND
 * that ends them is then in the buffers. */
void skip_vertices(void)
{
    while (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data))
        if (dxf.ahead.head->type != DWGKIT_VERTEX) break;
}

} // namespace

short dxf_ocs_matrix(DXF_PLACEMENT *place, double ex, double ey, double ez)
{
    K_VECTOR n{toll_testp(ex), toll_testp(ey), toll_testp(ez)};
    place->has_ocs = 0;
    mat_identity(&place->ocs);
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return 0;
    if ((n.x == 0 && n.y == 0 && n.z == 1) || real_modulus(&n) == 0.0) return 0;
    real_normalise(&n);
    K_WORKPLANE wp;
    std::memset(&wp, 0, sizeof wp);
    nvector_arbitraryaxis(&n, &wp.x_axis, &wp.y_axis);
    wp.z_axis = n;
    K_MATRIX to_plane;
    mat_WorkPlane_World(&wp, &to_plane, &place->ocs);
    place->has_ocs = 1;
    return 1;
}

/* In place: %%c, %%d and %%p become the characters 237, 176 and 241 of the
 * code page, %%u and %%o (underline and overline switches) go, "%%%" is a
 * percent sign, and "%%" with up to three decimal digits is the character
 * of that code (a code of 0 ends the text, one beyond 255 is '?').  A "%%"
 * followed by anything else is dropped and what follows is kept. */
void dxf_text_codes(char *text)
{
    char *out = text;
    for (const char *p = text; *p;) {
        if (p[0] != '%' || p[1] != '%') {
            *out++ = *p++;
            continue;
        }
        char c = p[2];
        char lower = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == 'c' || lower == 'd' || lower == 'p') {
            *out++ = (char)(lower == 'c' ? 237 : lower == 'd' ? 176 : 241);
            p += 3;
        } else if (lower == 'u' || lower == 'o') {
            p += 3;
        } else if (c == '%') {
            *out++ = '%';
            p += 3;
        } else if (c >= '0' && c <= '9') {
            int code = 0, n = 0;
            while (n < 3 && p[2 + n] >= '0' && p[2 + n] <= '9') code = code * 10 + (p[2 + n++] - '0');
            if (code == 0) break;
            *out++ = code > 255 ? '?' : (char)code;
            p += 2 + n;
        } else {
            p += 2;
        }
    }
    *out = 0;
}

void dxf_note_unsupported(short type)
{
    char item[16];
    int n = std::snprintf(item, sizeof item, "%d ", type);
    size_t have = std::strlen(dxf.report.unsupported);
    if (n > 0 && have + (size_t)n < DXF_UNSUPPORTED_MAX)
        std::memcpy(dxf.report.unsupported + have, item, (size_t)n + 1);
}

short dxf_convert_entity(short type, DXF_PLACEMENT *place, K_ELEMENT_ATTRIB *attr, K_ELEMENT *element, short whole,
                         int *counter)
{
    *counter = -1;
    if (type == DWGKIT_ENDBLK || type == DWGKIT_ATTDEF || type == DWGKIT_SEQEND) return DXF_SKIPPED;
    const DXF_DISPATCH *d = find(type);
    if (d == nullptr) {
        dxf_note_unsupported(type);
        if (type == DWGKIT_POLYLINE) skip_vertices();
        return DXF_SKIPPED;
    }
    dxf_set_attributes(*place, attr, d->kind);
    *counter = d->counter;
    short r = d->convert(*dxf.ahead.head, *dxf.ahead.data, place, attr, element, whole, counter);
    /* A value that scaling or a mapping took beyond the finite numbers
     * leaves the whole entity out. */
    if ((r == DXF_CONVERTED || r == DXF_BECAME_ARC || r == DXF_BECAME_CIRCLE) && !dxf_element_finite(element)) {
        dxf.queue.part_next = 0;
        return dxf_left_out(counter);
    }
    return r;
}

short dxf_is_identity(const K_MATRIX *m)
{
    return std::memcmp(m, &identity_matrix, sizeof *m) == 0 ? 1 : 0;
}

void dxf_map_point_by(const K_POINT *p, const K_MATRIX *m, short identity, K_POINT *out)
{
    /* Through the identity a finite coordinate stays what it is, but a zero
     * comes out as +0 (the transform adds the matrix's +0 translation):
     * adding +0 gives the same bits without the products. */
    if (identity && std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z)) {
        *out = K_POINT{p->x + 0.0, p->y + 0.0, p->z + 0.0};
        return;
    }
    mat_transform_point(p, m, out);
}

void dxf_map_point(const K_POINT *p, const K_MATRIX *m, K_POINT *out)
{
    dxf_map_point_by(p, m, dxf_is_identity(m), out);
}

short dxf_left_out(int *counter)
{
    dxf.report.not_finite++;
    if (counter) *counter = -1;
    return DXF_SKIPPED;
}

void dxf_short_segment_to_point(K_ELEMENT *e, K_ELEMENT_ATTRIB *attr)
{
    K_VECTOR d;
    vector_PP(&e->segm.start, &e->segm.end, &d);
    if (real_modulus(&d) < kelmtoll.linear) {
        K_POINT p = e->segm.start;
        e->type = KELEM_POINT;
        e->point = p;
        attr->kind = KATTR_POINT;
    }
}

short dxf_element_finite(const K_ELEMENT *e)
{
    switch (e->type) {
    case KELEM_POINT: return finite_values(&e->point.x, 3);
    case KELEM_SEGMENT: return finite_values(&e->segm.start.x, 3) && finite_values(&e->segm.end.x, 3);
    case KELEM_CIRCLE: return finite_values(&e->circle.centre.x, 3) && finite_values(&e->circle.radius, 1) &&
                   finite_values(&e->circle.normal.x, 3);
    case KELEM_ARC: return finite_values(&e->arc.centre.x, 3) && finite_values(&e->arc.radius, 1) &&
                   finite_values(&e->arc.normal.x, 3) && finite_values(&e->arc.start.x, 3) &&
                   finite_values(&e->arc.end.x, 3);
    case KELEM_TEXT: {
        const K_TEXT &t = e->text;
        const double v[] = {t.height, t.width, t.first_angle, t.second_angle, t.oblique_angle, t.char_gap, t.factor};
        return finite_values(&t.origin.x, 3) && finite_values(&t.normal.x, 3) && finite_values(&t.direction.x, 3) &&
               finite_values(v, sizeof v / sizeof v[0]);
    }
    case KELEM_SPLINE: {
        Spline &sp = const_cast<Spline &>(e->spline);
        for (uint32_t i = 1; sp.knots.next != 0 && i < sp.knots.next; i++) {
            double k;
            if (KLST_get(&sp.knots, i, &k) && !std::isfinite(k)) return 0;
        }
        for (uint32_t i = 1; sp.weights.next != 0 && i < sp.weights.next; i++) {
            double w;
            if (KLST_get(&sp.weights, i, &w) && !std::isfinite(w)) return 0;
        }
        for (uint32_t i = 1; sp.cpts.next != 0 && i < sp.cpts.next; i++) {
            K_POINT p;
            if (KLST_get(&sp.cpts, i, &p) && !finite_values(&p.x, 3)) return 0;
        }
        return 1;
    }
    case KELEM_POLYLINE: {
        const List<K_POINT> *pts = e->polyline.points;
        const K_POINT *items = pts ? pts->items() : nullptr;
        for (unsigned long i = 1; items && i < pts->next_free(); i++)
            if (!finite_values(&items[i - 1].x, 3)) return 0;
        return 1;
    }
    default: return 1;
    }
}
