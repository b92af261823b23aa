/* dxf_polyline.cpp: the POLYLINE converter of the DXF/DWG import plug-in
 * (dxf_convert_polyline, dxf_bulge_arc; import/dxf/dxf_import.h).
 *
 * A POLYLINE is followed in its list by its VERTEX entities and a SEQEND;
 * the converter reads them from the cursor in use, so afterwards the SEQEND
 * is in the read-ahead buffers.  An LWPOLYLINE reaches here in the same
 * shape (the kit presents it so).
 *
 *  - A polyface mesh becomes the edges of its faces in the edge list,
 *    delivered as one profile.
 *  - Two vertices with a bulge on the first (open) become one arc; two
 *    vertices closed with bulges 1 and 1 (or open with a third vertex on the
 *    first) one circle.
 *  - Anything else becomes one polyline: every bulged segment is replaced
 *    by points along its arc within the chord and angle tolerances of the
 *    configuration and exact repeats are dropped.  One element holds at
 *    most 65533 points: a longer polyline is handed out in parts, each
 *    starting at the point where the one before stopped (a closed one
 *    returns to its first point in its last part), and the report says
 *    so.  The points are found in the polyline's own plane and then mapped
 *    one by one, so they stay on the curve under any insertion, a
 *    non-uniform scale included.
 *
 * A polyline with a vertex that is no finite number, or one that a mapping
 * takes beyond the finite numbers, is left out whole and counted for the
 * report.
 *
 * 2D polylines are in the coordinate system of their extrusion (their
 * vertices carry the elevation as z); 3D polylines and polyface meshes are
 * in world coordinates.  Points are then mapped by the insertion composite.
 */
#include <cmath>
#include <cstring>
#include <new>

#include "dxf_import.h"
#include "list.h"
#include "matrix.h"
#include "vectors.h"

namespace {

const double pi = KELM_PI;

/* One VERTEX as read: raw drawing coordinates of its own system. */
struct PVERTEX {
    double p[3];
    double bulge;
    short flags;
};

/* Points of one element at most (a 16-bit count in the host); a longer
 * polyline is handed out in parts. */
const unsigned long max_points = 65533;
/* Points of one bulged segment at most, whatever the tolerances say. */
const int max_arc_steps = 2048;

bool same_raw(const double a[3], const double b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

double snap_bulge(double b)
{
    if (!std::isfinite(b)) return 0;
    return std::fabs(b) < kelmtoll.linear ? 0.0 : b;
}

/* The arc of a bulge in the plane of the vertices (raw coordinates, z of
 * p): centre, radius, start angle and signed sweep (positive
 * counter-clockwise).  false for a chord of zero length. */
bool bulge_geometry(const double p[3], const double q[3], double bulge, double c[3], double *r, double *a0,
                    double *sweep)
{
    double dx = q[0] - p[0], dy = q[1] - p[1];
    double d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0) || !std::isfinite(d)) return false;
    double theta = 4.0 * std::atan(bulge); /* included angle, signed */
    /* Distance of the centre from the chord's mid-point, towards the left
     * of p -> q for a positive bulge. */
    double h = d / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge);
    double mx = (p[0] + q[0]) / 2, my = (p[1] + q[1]) / 2;
    double nx = -dy / d, ny = dx / d;
    c[0] = mx + nx * h;
    c[1] = my + ny * h;
    c[2] = p[2];
    *r = std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]));
    *a0 = std::atan2(p[1] - c[1], p[0] - c[0]);
    *sweep = theta;
    return std::isfinite(*r) && *r > 0;
}


/* The drawing point to the host: scaled, from the OCS when set, then
 * through the insertion composite. */
K_POINT place_point(const DXF_PLACEMENT &place, const double v[3], bool ocs)
{
    K_POINT p{dxf_scale_value(v[0]), dxf_scale_value(v[1]), dxf_scale_value(v[2])}, q;
    if (ocs && place.has_ocs) {
        mat_transform_point(&p, &place.ocs, &q);
        p = q;
    }
    /* As dxf_map_point_by does, here without the call: every point of a
     * polyline and of its arcs passes through here. */
    if (place.composite_identity && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
        return K_POINT{p.x + 0.0, p.y + 0.0, p.z + 0.0};
    dxf_map_point_by(&p, &place.composite, place.composite_identity, &q);
    return q;
}

/* Steps of a discretised arc: the chord error stays below the configured
 * chord tolerance and no step turns more than the configured angle. */
int arc_steps(double radius_m, double sweep)
{
    double step = kelmtoll.step_angle > 0 ? kelmtoll.step_angle : 0.1;
    double chord = kelmtoll.chord;
    if (chord > 0 && radius_m > chord) {
        double s = 2.0 * std::acos(1.0 - chord / radius_m);
        if (s > 0 && s < step) step = s;
    }
    double n = std::ceil(std::fabs(sweep) / step);
    if (!(n >= 1)) n = 1;
    return n > max_arc_steps ? max_arc_steps : (int)n;
}

/* Room for want points in the polyline's point list (dxf.queue.points);
 * false when memory runs out (nothing changed). */
bool points_reserve(DXF_POINTS *l, unsigned long want)
{
    if (want <= l->capacity) return true;
    unsigned long grown = l->capacity + l->capacity / 2;
    if (grown < want) grown = want;
    K_POINT *bigger = new (std::nothrow) K_POINT[grown];
    if (bigger == nullptr) return false;
    if (l->count) std::memcpy(bigger, l->items, l->count * sizeof(K_POINT));
    delete[] l->items;
    l->items = bigger;
    l->capacity = grown;
    return true;
}

bool points_append(DXF_POINTS *l, const K_POINT &item)
{
    if (l->count == l->capacity && !points_reserve(l, l->count < 64 ? 64 : l->count + 1)) return false;
    l->items[l->count++] = item;
    return true;
}

void points_release(DXF_POINTS *l)
{
    delete[] l->items;
    l->items = nullptr;
    l->count = l->capacity = 0;
}

/* The points of the polyline being converted are shared by the vertex
 * loop and the arc-point sink; the element gets an exact copy of its
 * part. */
void sink_reset(unsigned long vertices)
{
    dxf.queue.points.count = 0;
    dxf.queue.points.finite = true;
    /* Room for the vertices at least: a long polyline is not copied over
     * and over while it grows. */
    dxf.queue.points.stored = points_reserve(&dxf.queue.points, vertices > 5000 ? 2 * vertices : 5000);
}

void sink_add(const K_POINT &p)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) dxf.queue.points.finite = false;
    if (dxf.queue.points.stored) dxf.queue.points.stored = points_append(&dxf.queue.points, p);
}

/* Points from .. to (1-based) of the sink into the element as its
 * polyline, open or closed; a position past the points is the first point
 * again.  false when memory ran out (the element keeps what it had). */
bool fill_points(K_ELEMENT *element, unsigned long from, unsigned long to, short closed)
{
    const unsigned long n = dxf.queue.points.count;
    List<K_POINT> *l = new (std::nothrow) List<K_POINT>(to - from + 3);
    if (l == nullptr) return false;
    for (unsigned long i = from; i <= to; i++)
        if (!l->append(dxf.queue.points.items[(i <= n ? i : 1) - 1])) {
            delete l;
            return false;
        }
    delete element->polyline.points;
    element->polyline.points = l;
    element->polyline.closed = closed;
    element->type = KELEM_POLYLINE;
    return true;
}

/* The next part of a long polyline: the stored points from position from
 * (a closed polyline ends with its first point again), at most max_points
 * of them, into the element as an open polyline.  The position of the
 * next part, or 0 when this one was the last; -1 when the element could
 * not be made. */
long fill_part(K_ELEMENT *element, unsigned long from, bool closed)
{
    const unsigned long n = dxf.queue.points.count;
    const unsigned long total = n + (closed ? 1 : 0);
    unsigned long to = from + max_points - 1;
    if (to > total) to = total;
    if (!fill_points(element, from, to, 0)) return -1;
    return to < total ? (long)to : 0;
}

/* Fills an arc record from raw centre, radius, start angle and signed
 * sweep in the polyline's plane, so that it runs counter-clockwise about
 * its normal from start to end after every mapping. */
bool arc_element(const DXF_PLACEMENT &place, const double c[3], double r, double a0, double sweep, bool ocs,
                 K_ARC *out)
{
    if (sweep < 0) {
        a0 += sweep;
        sweep = -sweep;
    }
    double at[3] = {a0, a0 + sweep, a0 + sweep / 4};
    K_POINT p[3];
    for (int i = 0; i < 3; i++) {
        double v[3] = {c[0] + r * std::cos(at[i]), c[1] + r * std::sin(at[i]), c[2]};
        p[i] = place_point(place, v, ocs);
    }
    out->centre = place_point(place, c, ocs);
    out->start = p[0];
    out->end = p[1];
    K_VECTOR u, w, n;
    vector_PP(&out->centre, &p[0], &u);
    vector_PP(&out->centre, &p[2], &w);
    out->radius = real_modulus(&u);
    aXb(&u, &w, &n);
    if (real_normalise(&n) != 0 || !(out->radius >= kelmtoll.linear)) return false;
    out->normal = n;
    return true;
}

/* Reads the VERTEX entities up to the SEQEND into list.  false when memory
 * runs out (the rest is read past); *finite is cleared by a vertex that is
 * no finite number (it is not stored). */
bool read_vertices(List<PVERTEX> *list, bool *finite)
{
    bool ok = true;
    *finite = true;
    while (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data)) {
        if (dxf.ahead.head->type != DWGKIT_VERTEX) break;
        const DWGKIT_VERTEX_DATA &v = dxf.ahead.data->vertex;
        if (!ok) continue;
        PVERTEX pv;
        std::memcpy(pv.p, v.point, sizeof pv.p);
        pv.bulge = snap_bulge(v.bulge);
        pv.flags = v.flags;
        if (!std::isfinite(pv.p[0]) || !std::isfinite(pv.p[1]) || !std::isfinite(pv.p[2])) {
            *finite = false;
            continue;
        }
        ok = list->append(pv) != 0;
    }
    return ok;
}

} // namespace

void dxf_bulge_arc(DXF_PLACEMENT *place, K_ARC *out, const double p[3], const double q[3], double bulge, short ocs)
{
    place->composite_identity = dxf_is_identity(&place->composite);
    double c[3], r, a0, sweep;
    if (!bulge_geometry(p, q, bulge, c, &r, &a0, &sweep) || !arc_element(*place, c, r, a0, sweep, ocs != 0, out))
        std::memset(out, 0, sizeof *out);
}

namespace {

/* The edges of a polyface mesh into the edge list (read up to its SEQEND).
 * Coordinate vertices carry the mesh flag, face records the face flag
 * alone.  Every face of two vertices or more gives the edges round its
 * outline, the last back to the first (a face of two is one edge, a face
 * of one vertex none); an edge marked invisible (a negative index at its
 * start) and an edge whose vertex does not exist are left out.  false when
 * a vertex is no finite number once mapped. */
bool dxf_convert_polyface(const DXF_PLACEMENT &place, const DWGKIT_POLYLINE_DATA &pl, short whole)
{
    KLST_rewind(&dxf.queue.edges);
    KLST_rewind(&dxf.queue.vertices);
    dxf.queue.edge_cursor = 1;
    /* The tables grow linearly: steps sized by the mesh keep a large one
     * from being copied over and over. */
    uint32_t step = pl.vertices > 5 ? (uint32_t)pl.vertices : 5;
    if (step > (1u << 20)) step = 1u << 20;
    if (dxf.queue.vertices.growth_step < step) dxf.queue.vertices.growth_step = step;
    if (dxf.queue.edges.growth_step < step) dxf.queue.edges.growth_step = step;
    bool faces_ok = true, finite = true;
    while (dwgkit_next_entity(&dxf.ahead.cursor, dxf.ahead.head, dxf.ahead.data)) {
        if (dxf.ahead.head->type != DWGKIT_VERTEX) break;
        if (!whole || !faces_ok) continue;
        const DWGKIT_VERTEX_DATA &v = dxf.ahead.data->vertex;
        if (v.flags & DWGKIT_VERTEX_MESH) {
            unsigned char rec[DXF_MESH_VERTEX_RECORD];
            std::memset(rec, 0, sizeof rec);
            K_POINT p = place_point(place, v.point, false);
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) finite = false;
            std::memcpy(rec, &p, sizeof p);
            faces_ok = KLST_put(&dxf.queue.vertices, dxf.queue.vertices.next, rec) != 0;
        } else if (v.flags & DWGKIT_VERTEX_FACE) {
            int n = v.face_count < 0 ? 0 : v.face_count > 4 ? 4 : v.face_count;
            /* A face that names a vertex the mesh does not have is left out
             * whole: part of its outline would be a wrong shape. */
            for (int i = 0; i < n; i++) {
                int k = v.face[i] < 0 ? -v.face[i] : v.face[i];
                if (k < 1 || (uint32_t)k >= dxf.queue.vertices.next) n = 0;
            }
            if (n < 2) n = 0; /* one vertex bounds no edge */
            for (int i = 0; i < n && faces_ok; i++) {
                int a = v.face[i], b = v.face[(i + 1) % n];
                if (n == 2 && i == 1) break; /* a two-index face is one edge */
                if (a < 0) continue;         /* invisible edge */
                if (b < 0) b = -b;
                unsigned char ra[DXF_MESH_VERTEX_RECORD], rb[DXF_MESH_VERTEX_RECORD];
                if (a < 1 || b < 1 || (uint32_t)a >= dxf.queue.vertices.next ||
                    (uint32_t)b >= dxf.queue.vertices.next || !KLST_get(&dxf.queue.vertices, (uint32_t)a, ra) ||
                    !KLST_get(&dxf.queue.vertices, (uint32_t)b, rb))
                    continue;
                K_SEGM s;
                std::memcpy(&s.start, ra, sizeof s.start);
                std::memcpy(&s.end, rb, sizeof s.end);
                faces_ok = KLST_put(&dxf.queue.edges, dxf.queue.edges.next, &s) != 0;
            }
        }
    }
    KLST_rewind(&dxf.queue.vertices);
    return finite;
}

/* Two vertices: an arc, or with both bulges 1 a full circle (closed, or
 * open with a third vertex back on the first).  DXF_BECAME_ARC or
 * DXF_BECAME_CIRCLE with the element filled; DXF_CONVERTED when the
 * vertices make no such shape (the caller makes a polyline). */
short dxf_two_vertex_polyline(DXF_PLACEMENT *place, K_ELEMENT *element, const List<PVERTEX> &verts, bool closed,
                              bool ocs, int *counter)
{
    unsigned long n = verts.next_free() - 1;
    if (n != 2 && n != 3) return DXF_CONVERTED;
    PVERTEX v0, v1, v2;
    verts.get(1, &v0);
    verts.get(2, &v1);
    bool frames = (v0.flags & DWGKIT_VERTEX_SPLINE_FRAME) || (v1.flags & DWGKIT_VERTEX_SPLINE_FRAME);
    bool back = n == 3 && verts.get(3, &v2) && same_raw(v2.p, v0.p) && !(v2.flags & DWGKIT_VERTEX_SPLINE_FRAME);
    if (frames || v0.bulge == 0) return DXF_CONVERTED;
    if (n == 2 && !closed) {
        dxf_bulge_arc(place, &element->arc, v0.p, v1.p, v0.bulge, ocs ? 1 : 0);
        if (element->arc.radius > 0) {
            element->type = KELEM_ARC;
            *counter = DXF_N_ARCS;
            return DXF_BECAME_ARC;
        }
    }
    if (((n == 2 && closed) || (back && !closed)) && v0.bulge == 1.0 && v1.bulge == 1.0) {
        double c[3], r, a0, sweep, c2[3], r2, b0, sw2;
        if (bulge_geometry(v0.p, v1.p, 1.0, c, &r, &a0, &sweep) &&
            bulge_geometry(v1.p, v0.p, 1.0, c2, &r2, &b0, &sw2) &&
            dxf_scale_value(std::hypot(c[0] - c2[0], c[1] - c2[1])) < kelmtoll.linear) {
            K_ARC a;
            if (arc_element(*place, c, r, a0, pi, ocs, &a)) {
                element->type = KELEM_CIRCLE;
                element->circle.centre = a.centre;
                element->circle.radius = a.radius;
                element->circle.normal = a.normal;
                *counter = DXF_N_CIRCLES;
                return DXF_BECAME_CIRCLE;
            }
        }
    }
    return DXF_CONVERTED;
}

/* Receives a segment of a discretised arc: its end is the next point of the
 * polyline. */
void dxf_arc_point_sink(const K_SEGM *segment)
{
    sink_add(segment->end);
}

/* The points along the arc of a bulge from v to q (raw coordinates), the
 * ends left out: v is stored already and q is stored in turn (or is the
 * first point, to which a closed polyline returns).  start is v mapped. */
void arc_points(const DXF_PLACEMENT &place, const PVERTEX &v, const double q[3], bool ocs, const K_POINT &start)
{
    double c[3], r, a0, sweep;
    if (!bulge_geometry(v.p, q, v.bulge, c, &r, &a0, &sweep)) return;
    int steps = arc_steps(dxf_scale_value(r), sweep);
    /* The step's rotation turns one point into the next; every 32 steps the
     * angle is taken afresh, so rounding never builds up. */
    const double turn = sweep / steps, cs = std::cos(turn), sn = std::sin(turn);
    double x = 1.0, y = 0.0;
    K_SEGM seg;
    seg.end = start;
    for (int k = 1; k < steps; k++) {
        if ((k & 31) == 1) {
            double a = a0 + sweep * k / steps;
            x = std::cos(a);
            y = std::sin(a);
        } else {
            double t = x * cs - y * sn;
            y = x * sn + y * cs;
            x = t;
        }
        double w[3] = {c[0] + r * x, c[1] + r * y, c[2]};
        seg.start = seg.end;
        seg.end = place_point(place, w, ocs);
        dxf_arc_point_sink(&seg);
    }
}

/* A polyface mesh: at the top level DXF_PROFILE with its edges in the edge
 * list (element an empty segment); inside a block, or without an edge,
 * DXF_SKIPPED; a vertex that is no finite number leaves it out. */
short polyface_mesh(const DXF_PLACEMENT &place, K_ELEMENT *element, const DWGKIT_POLYLINE_DATA &pl, short whole,
                    int *counter)
{
    bool finite = dxf_convert_polyface(place, pl, whole);
    if (!finite) {
        KLST_rewind(&dxf.queue.edges);
        return dxf_left_out(counter);
    }
    if (!whole || dxf.queue.edges.next <= 1) {
        KLST_rewind(&dxf.queue.edges);
        return DXF_SKIPPED;
    }
    element->type = KELEM_SEGMENT;
    std::memset(&element->segm, 0, sizeof element->segm);
    return DXF_PROFILE;
}

/* The point list of the polyline: every usable vertex mapped (spline frame
 * points and exact repeats without a bulge left out), and after a bulged
 * one the points along its arc to the next usable vertex, or for a closed
 * polyline from the last back to the first. */
void sample_points(const DXF_PLACEMENT &place, const List<PVERTEX> &verts, bool closed, bool ocs)
{
    unsigned long n = verts.next_free() - 1;
    sink_reset(n);
    bool have_first = false;
    PVERTEX first{}, prev{};
    for (unsigned long i = 1; i <= n; i++) {
        PVERTEX v;
        verts.get(i, &v);
        if (v.flags & DWGKIT_VERTEX_SPLINE_FRAME) continue;
        if (have_first && same_raw(v.p, prev.p) && v.bulge == 0) continue;
        if (!have_first) {
            first = v;
            have_first = true;
        }
        K_POINT here = place_point(place, v.p, ocs);
        sink_add(here);
        prev = v;
        if (v.bulge == 0) continue;
        const PVERTEX *next = nullptr;
        PVERTEX nv;
        for (unsigned long j = i + 1; j <= n; j++) {
            if (verts.get(j, &nv) && !(nv.flags & DWGKIT_VERTEX_SPLINE_FRAME)) {
                next = &nv;
                break;
            }
        }
        if (next == nullptr && !closed) continue;
        arc_points(place, v, next == nullptr ? first.p : next->p, ocs, here);
    }
}

/* The point list into element as one polyline, or its first part when it
 * is longer than one element holds (the others follow through
 * dxf_polyline_next_part).  DXF_CONVERTED; DXF_SKIPPED for fewer than two
 * points or no memory; a point that is no finite number leaves it out. */
short points_to_element(K_ELEMENT *element, bool closed, int *counter)
{
    if (!dxf.queue.points.finite) return dxf_left_out(counter);
    /* A polyline that delivers nothing is still counted as one. */
    if (!dxf.queue.points.stored || dxf.queue.points.count < 2) return DXF_SKIPPED;
    if (dxf.queue.points.count <= max_points) {
        if (!fill_points(element, 1, dxf.queue.points.count, closed ? 1 : 0)) return DXF_SKIPPED;
        return DXF_CONVERTED;
    }
    dxf.report.warnings[DXF_W_POINT_LIMIT] = 1;
    long next = fill_part(element, 1, closed);
    if (next < 0) return DXF_SKIPPED;
    dxf.queue.part_next = (uint32_t)next;
    dxf.queue.part_closed = closed ? 1 : 0;
    return DXF_CONVERTED;
}

} // namespace

short dxf_convert_polyline(DXF_PLACEMENT *place, K_ELEMENT *element, short whole, int *counter)
{
    const DWGKIT_POLYLINE_DATA pl = dxf.ahead.data->polyline;
    double ext[3] = {dxf.ahead.head->extrusion[0], dxf.ahead.head->extrusion[1], dxf.ahead.head->extrusion[2]};
    bool polyface = (pl.flags & DWGKIT_POLY_POLYFACE) != 0;
    bool flat = !(pl.flags & (DWGKIT_POLY_3D | DWGKIT_POLY_MESH | DWGKIT_POLY_POLYFACE));
    bool closed = (pl.flags & DWGKIT_POLY_CLOSED) != 0;
    dxf.queue.part_next = 0;
    place->composite_identity = dxf_is_identity(&place->composite);
    if (flat) dxf_ocs_matrix(place, ext[0], ext[1], ext[2]);
    else dxf_ocs_matrix(place, 0, 0, 1);
    if (polyface) return polyface_mesh(*place, element, pl, whole, counter);

    List<PVERTEX> verts(pl.vertices > 64 ? (unsigned long)pl.vertices + 1 : 64);
    bool finite = true;
    read_vertices(&verts, &finite);
    if (!finite) return dxf_left_out(counter);
    /* 2D polylines are in their extrusion's system. */
    bool ocs = flat;
    short shape = dxf_two_vertex_polyline(place, element, verts, closed, ocs, counter);
    if (shape != DXF_CONVERTED) return shape;
    sample_points(*place, verts, closed, ocs);
    return points_to_element(element, closed, counter);
}

short dxf_polyline_next_part(K_ELEMENT *element)
{
    if (dxf.queue.part_next == 0 || dxf.queue.points.items == nullptr) {
        dxf.queue.part_next = 0;
        return 0;
    }
    long next = fill_part(element, dxf.queue.part_next, dxf.queue.part_closed != 0);
    dxf.queue.part_next = next > 0 ? (uint32_t)next : 0;
    return next >= 0 ? 1 : 0;
}

void dxf_polyline_release(void)
{
    points_release(&dxf.queue.points);
    dxf.queue.part_next = 0;
}
