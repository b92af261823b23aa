/* polyline.cpp: the element class Polyline (polyline.h): lifecycle,
 * creation and compaction, the element operations of GeoObject, splitting
 * and comparison.
 *
 * Distances, projections and extents are extents.cpp's, coincidence and
 * point validation validate.cpp's.  Missing point lists are reported as
 * assertions of this file and the operation takes its failure path. */
#include "polyline.h"

#include <math.h>
#include <new>

#include "bit_bob.h"
#include "geometry.h"
#include "kmem.h"
#include "matrix.h"
#include "matst_curves.h"
#include "klist.h"
#include "v_elem.h"
#include "vectors.h"

// Stores a run of 3D points, open or closed, and answers geometric queries on it. Positions start
// at 1 and may be absent after a removal, so the methods walk 1 to count() through pt() and decide
// per operation whether a gap is skipped or refused. A parameter t in 0..1 gives every segment an
// equal share whatever its length; at_parameter(), split() and project_point_onto() use this same
// mapping, and length() relies on that. Crossings with lines, circles and other polylines run over
// a contiguous vertex array from pl_vertices(), halve it recursively by bounding box, append to a
// KLST and finally remove duplicates.
#define PL_ASSERT(cond) \
    ((cond) ? 1 : (kelm_assert_failed_in_line("kelmlib/polyline", __LINE__), 0))

/* A new list holding the present points of src in order, sized as copies
 * are: capacity and growth = src's next position + 1.  NULL when it cannot
 * be made. */
static List<K_POINT> *copy_points(const List<K_POINT> *src)
{
    List<K_POINT> *l = new (std::nothrow) List<K_POINT>(src->next_free() + 1);
    if (l == NULL) return NULL;
    // next_free() is one past the last position. Gaps close up in the copy: with positions 1, 2
    // and 4 present, the copy holds them as 1, 2 and 3.
    for (unsigned long i = 1; i < src->next_free(); i++) {
        K_POINT *p;
        // A failed append discards the partial list, so the caller gets every present point or
        // NULL.
        if (src->getptr(i, &p) && !l->append(*p)) {
            delete l;
            return NULL;
        }
    }
    return l;
}

/* ------------------------------------------------------------ lifecycle */

Polyline::Polyline() : closed(0), points(NULL) {}

// The copy owns its own list. If that list cannot be made, points stays NULL and count() reports
// 0.
Polyline::Polyline(const Polyline &src) : GeoObject(src), closed(src.closed), points(NULL)
{
    if (src.points) points = copy_points(src.points);
}

Polyline &Polyline::operator=(const Polyline &src)
{
    // Self-assignment has to leave here, because the list is freed below before it is copied.
    // split() depends on this when its target is the polyline being split and t is at an end, as
    // happens in length().
    if (this == &src) return *this;
    closed = src.closed;
    delete points;
    points = src.points ? copy_points(src.points) : NULL;
    return *this;
}

Polyline::~Polyline() { delete points; }

// Returns a pointer into the list, or NULL when there is no list or the position is absent.
// Callers test it for NULL wherever gaps have not already been ruled out.
const K_POINT *Polyline::pt(unsigned long i) const
{
    K_POINT *p;
    return (points && points->getptr(i, &p)) ? p : NULL;
}

// Counts positions, not present points: three points with the second one removed still give 3
// until the list is compacted.
unsigned long Polyline::count() const { return points ? points->next_free() - 1 : 0; }

// Takes a copy of src, which needs at least one position and remains the caller's. The copy is
// made before the old list is deleted, so a failure leaves the polyline unchanged.
short Polyline::create(List<K_POINT> *src, short closed_flag)
{
    if (!PL_ASSERT(src != NULL && src->next_free() >= 2)) return 0;
    List<K_POINT> *l = copy_points(src);
    if (!PL_ASSERT(l != NULL)) return 0;
    delete points;
    points = l;
    closed = closed_flag != 0 ? 1 : 0;
    return 1;
}

// Removes interior points at which the direction does not change, and returns 1 when any went. Of
// (0,0,0), (1,0,0), (5,0,0) the middle one goes, as both unit directions are (1,0,0). The first
// and last points are not candidates.
short Polyline::compact()
{
    if (!PL_ASSERT(points != NULL)) return 0;
    if (count() < 3) return 0;
    short removed = 0;
    unsigned long i = 2;
    // count() is read again on each pass because the list shrinks inside the loop.
    while (i < count()) {
        const K_POINT *a = pt(i - 1), *b = pt(i), *c = pt(i + 1);
        K_VECTOR u, v;
        // A neighbour at the same place yields no direction, nvector_PP then returns non-zero and
        // the point stays.
        if (a && b && c && nvector_PP(a, b, &u) == 0 && nvector_PP(b, c, &v) == 0 &&
            vector_orientation(&u, &v) == 1) {
            points->remove(i);
            // Compacting at once moves the next point into position i, so pt(i + 1) is again the
            // true neighbour on the next pass.
            points->compact();
            removed = 1;
            continue; /* the same position again */
        }
        i++;
    }
    return removed;
}

/* ------------------------------------------------------------ parameter */

short Polyline::at_parameter(double t, K_POINT *p, K_VECTOR *dir) const
{
    // Both callers have checked for at least two positions and for t in 0..1; n - 1 is unsigned
    // and needs that.
    const unsigned long n = count();
    const unsigned long m = n - 1 + (closed ? 1 : 0);
    // The whole part of u selects the segment and the fraction the place on it. With five open
    // points m is 4, so t = 0.375 gives u = 1.5, w = 1, f = 0.5 and s = 2: halfway from point 2 to
    // point 3.
    double u = t * (double)m;
    double w = floor(u);
    double f = u - w;
    unsigned long s;
    // A parameter at a vertex, or just past it, is treated as the end of the segment before it.
    // With m = 4 and t = 0.5, s is 2 and e is 3: the result is point 3 with the direction from 2
    // to 3.
    if (f < kelmtoll.linear) {
        f = 0.0;
        s = (unsigned long)w;
    } else {
        s = (unsigned long)w + 1;
    }
    if (s < 1) {
        /* Snapped onto point 1 itself: the point is point 1 and the
         * direction that of the first segment, as below the knot
         * tolerance. */
        const K_POINT *a = pt(1), *b = pt(2);
        if (a == NULL || b == NULL) return 0;
        *p = *a;
        if (dir) nvector_PP(a, b, dir);
        return 1;
    }
    unsigned long e = s + 1;
    // Only the closing segment of a closed polyline runs past n, and it ends at point 1.
    if (e > n) {
        if (!closed) return 0;
        e = 1;
    }
    const K_POINT *a = pt(s), *b = pt(e);
    if (a == NULL || b == NULL) return 0;
    if (f > 0.0)
        point_parametric_PP(a, b, f, p);
    else
        *p = *b;
    if (dir) nvector_PP(a, b, dir);
    return 1;
}

void Polyline::get_virtual_parametric_point(double t, K_POINT *p, double *t_out)
{
    // The negated range test also rejects a NaN, which fails both comparisons. When no point is
    // found, *p keeps its old value.
    if (!(t >= 0.0 && t <= 1.0) || count() < 2) return;
    if (t_out) *t_out = t;
    // Parameter 0 has no segment before it, so point 1 is taken directly instead of through
    // at_parameter().
    if (t < kelmtoll.knot) {
        if (pt(1)) *p = *pt(1);
        return;
    }
    K_POINT q;
    if (at_parameter(t, &q, NULL)) *p = q;
}

short Polyline::point_derivatives(double t, K_POINT *p, K_VECTOR *first, K_VECTOR *second)
{
    // Points 1 and 2 are required for any t, since the start takes its direction from them.
    if (!(t >= 0.0 && t <= 1.0) || count() < 2 || pt(1) == NULL || pt(2) == NULL) return 0;
    // Segments are straight, so the second derivative is zero. The first is the unit direction of
    // the segment, not scaled by its length; at an inner vertex it is that of the incoming
    // segment.
    if (second) *second = K_VECTOR{0.0, 0.0, 0.0};
    K_POINT q;
    K_VECTOR d;
    if (t < kelmtoll.knot) {
        q = *pt(1);
        nvector_PP(pt(1), pt(2), &d);
    } else if (!at_parameter(t, &q, &d)) {
        return 0;
    }
    *p = q;
    if (first) *first = d;
    return 1;
}

short Polyline::frenet_frame(double t, K_FRENET_FRAME *f)
{
    *f = K_FRENET_FRAME{};
    // Only parameter, point and tangent are filled; the other members stay zero. On failure the
    // parameter is all that is set.
    f->parameter = t;
    K_POINT p;
    K_VECTOR d1;
    if (!point_derivatives(t, &p, &d1, NULL)) return 0;
    f->point = p;
    f->tangent = d1;
    normalise(&f->tangent);
    return 1;
}

/* ------------------------------------------------------------ queries */

void Polyline::DebugOutput(const char *title)
{
    if (points == NULL) {
        debug_printf("Polyline empty !!!\n");
        return;
    }
    const unsigned long n = count();
    const char *kind = closed ? "close" : "open";
    if (title)
        debug_printf("Polyline %s %s with %d points\n", title, kind, (int)n);
    else
        debug_printf("Polyline %s with %d points\n", kind, (int)n);
    // Absent positions are listed under their own number, so the printed numbers match the indexes
    // pt() takes.
    for (unsigned long i = 1; i <= n; i++) {
        const K_POINT *p = pt(i);
        if (p)
            debug_printf("%d - %3.3lf,%3.3lf,%3.3lf\n", (int)i, p->x, p->y, p->z);
        else
            debug_printf("Point %d deleted \n", (int)i);
    }
}

void Polyline::bbox(K_BOUNDS *box) const
{
    // The box starts inside out, so the first present point sets both corners. Without a present
    // point it is returned in that state.
    box->min = K_POINT{K_NO_VALUE, K_NO_VALUE, K_NO_VALUE};
    box->max = K_POINT{-K_NO_VALUE, -K_NO_VALUE, -K_NO_VALUE};
    if (!PL_ASSERT(count() > 0)) return;
    for (unsigned long i = 1; i <= count(); i++) {
        const K_POINT *p = pt(i);
        if (!p) continue;
        box->min.x = fmin(box->min.x, p->x);
        box->min.y = fmin(box->min.y, p->y);
        box->min.z = fmin(box->min.z, p->z);
        box->max.x = fmax(box->max.x, p->x);
        box->max.y = fmax(box->max.y, p->y);
        box->max.z = fmax(box->max.z, p->z);
    }
}

short Polyline::coplaner(K_PLANE *plane) const
{
    if (!PL_ASSERT(points != NULL)) return 0;
    for (unsigned long i = 1; i <= count(); i++) {
        const K_POINT *p = pt(i);
        // toll_testp() yields 0.0 for a distance within tolerance. The first point off the plane
        // ends the test, and absent positions do not count against it.
        if (p && toll_testp(dist_PPl(p, plane)) != 0.0) return 0;
    }
    return 1;
}

short Polyline::coplaner(K_WORKPLANE *wp) const
{
    K_PLANE pl;
    pl.point = wp->origin;
    pl.normal = wp->z_axis;
    return coplaner(&pl);
}

short Polyline::get_points(List<K_POINT> *out)
{
    const unsigned long n = count();
    if (n == 0) return 0;
    out->rewind();
    for (unsigned long i = 1; i <= n; i++) {
        const K_POINT *p = pt(i);
        if (p) out->append(*p);
    }
    // The count is capped to fit a short: 40000 positions return 32767, although the list receives
    // all present points.
    return (short)(n > 32767 ? 32767 : n);
}

short Polyline::get_start_end_point(K_POINT *start, K_POINT *end)
{
    if (!PL_ASSERT(points != NULL && count() > 0 && pt(1) != NULL)) return 0;
    K_POINT s = *pt(1);
    // A closed polyline starts and ends at point 1, so one position is enough here, whereas an
    // open one needs two.
    if (closed) {
        *start = s;
        *end = s;
        return 1;
    }
    if (!PL_ASSERT(count() >= 2 && pt(count()) != NULL)) return 0;
    *start = s;
    *end = *pt(count());
    return 1;
}

short Polyline::plane(K_PLANE *out) const
{
    // The plane comes from the first three positions, which must be present and must define one;
    // later points do not stand in for them.
    if (count() < 3 || !pt(1) || !pt(2) || !pt(3)) return 0;
    K_PLANE pl;
    if (plane_PPP(pt(1), pt(2), pt(3), &pl) != 0) return 0;
    // Written before the remaining points are tested, so a return of 0 can still come with *out
    // filled.
    if (out) *out = pl;
    return coplaner(&pl);
}

double Polyline::chord_sum() const
{
    double sum = 0.0;
    const K_POINT *prev = NULL, *first = NULL;
    for (unsigned long i = 1; i <= count(); i++) {
        const K_POINT *p = pt(i);
        if (!p) continue;
        // Distances run between successive present points, so an absent position is bridged by a
        // straight chord.
        if (prev) sum += dist_PP(prev, p);
        else first = p;
        prev = p;
    }
    // The pointer comparison leaves out the closing chord when there is a single present point. A
    // closed unit square gives 3 + 1 = 4.
    if (closed && prev && first && prev != first) sum += dist_PP(prev, first);
    return sum;
}

// Measures the stretch between the projections of from and to by cutting a copy down to it and
// summing the chords. NULL stands for the respective end. 0.0 is also the result when a projection
// or a cut fails.
double Polyline::length(K_POINT *from, K_POINT *to)
{
    if (!PL_ASSERT(count() > 0)) return 0.0;
    Polyline copy(*this);
    double t0 = 0.0, t1 = 1.0;
    if (from && !copy.project_point_onto(from, NULL, NULL, &t0, NULL)) return 0.0;
    if (to && !copy.project_point_onto(to, NULL, NULL, &t1, NULL)) return 0.0;
    K_POINT *end_point = to;
    // The points may come in either order. After the swap the far end belongs to from, so
    // end_point has to follow.
    if (t0 > t1) {
        double x = t0;
        t0 = t1;
        t1 = x;
        end_point = from;
    }
    // Keeps the part after t0. The copy is both source and target, which split() allows.
    if (!copy.split(t0, NULL, &copy)) return 0.0;
    /* The end's parameter on the shortened piece. */
    t1 = 1.0;
    // The cut changes the number of segments and with it every parameter. With four segments cut
    // at 0.5, a point that was at 0.75 is now at 0.5 of the remaining two.
    if (end_point && !copy.project_point_onto(end_point, NULL, NULL, &t1, NULL)) return 0.0;
    if (!copy.split(t1, &copy, NULL)) return 0.0;
    // With both points NULL the two splits assign the copy to itself, so closed survives and the
    // closing chord is included. After a real cut the copy is open.
    return copy.chord_sum();
}

short Polyline::mat_transform(K_MATRIX *m)
{
    if (!PL_ASSERT(count() > 0)) return 0;
    for (unsigned long i = 1; i <= count(); i++) {
        K_POINT *p;
        if (points->getptr(i, &p)) {
            // p is both source and destination, so the input is taken from a separate copy.
            K_POINT q = *p;
            mat_transform_point(&q, m, p);
        }
    }
    return 1;
}

short Polyline::matst_transform(K_MATRIXSTACK *ms, short mode, segment_callback out)
{
    if (!PL_ASSERT(count() > 0)) return 0;
    /* The transform walks a contiguous array: absent positions are left
     * out of a copy first. */
    List<K_POINT> *packed = NULL;
    const List<K_POINT> *src = points;
    for (unsigned long i = 1; i <= count(); i++) {
        if (pt(i) == NULL) {
            // The copy is made at the first gap found; without gaps the polyline's own array is
            // used directly.
            packed = copy_points(points);
            if (packed == NULL) return 0;
            src = packed;
            break;
        }
    }
    const long n = (long)(src->next_free() - 1);
    const K_POINT *P = src->getptr();
    if (P != NULL) {
        matst_transform_polyline(ms, mode, n, P, out);
        // The closing segment goes out as a separate call, from the last vertex to the first. A
        // single point has none.
        if (closed && n > 1) {
            K_SEGM s = {P[n - 1], P[0]};
            matst_transform_segment(ms, mode, &s, out);
        }
    }
    // Deletes the copy, not src, which may be the polyline's own list. Without gaps packed is NULL
    // and this does nothing.
    delete packed;
    return 1;
}

// Replaces the points by their projections, or by just two ends when these all lie on one line.
// The new list is built completely first, so every failure leaves the old points in place.
short Polyline::project_onto_plane(K_PLANE *pl)
{
    const unsigned long n = count();
    if (n == 0 || pt(1) == NULL) return 0;
    K_POINT F;
    project_point_onto_plane(pt(1), pl, &F);
    List<K_POINT> *l = new (std::nothrow) List<K_POINT>(n + 1);
    if (l == NULL || !l->append(F)) {
        delete l;
        return 0;
    }
    /* While every projection lies on one line through F, the extents along
     * the first direction r (a) and against it (b). */
    int straight = 1, have_r = 0;
    K_VECTOR r = {0.0, 0.0, 0.0};
    double a = 0.0, b = 0.0;
    for (unsigned long i = 2; i <= n; i++) {
        const K_POINT *p = pt(i);
        if (p == NULL) continue;
        K_POINT Q;
        project_point_onto_plane(p, pl, &Q);
        K_VECTOR u;
        double d;
        // A projection that falls on F has no direction from it and is left out, which also drops
        // a last point repeating the first.
        if (nvector_dist_PP(&F, &Q, &u, &d) != 0) continue;
        if (!l->append(Q)) {
            delete l;
            return 0;
        }
        if (!straight) continue;
        if (!have_r) {
            r = u;
            a = d;
            have_r = 1;
            continue;
        }
        // Orientation 1 means along r, -1 against it, anything else off the line. With F at x = 0
        // and projections at 3 and -2, r points to +x, a is 3 and b is 2, giving ends at -2 and 3.
        short o = vector_orientation(&r, &u);
        if (o == 1) a = fmax(a, d);
        else if (o == -1) b = fmax(b, d);
        else straight = 0;
    }
    if (straight) {
        /* A line: its two ends, in the sense of the first step. */
        if (a + b < 10.0 * kelmtoll.linear) {
            delete l;
            return 0;
        }
        // The collected projections are dropped and the same list is reused for the two ends.
        l->rewind();
        K_POINT s = {F.x - b * r.x, F.y - b * r.y, F.z - b * r.z};
        K_POINT e = {F.x + a * r.x, F.y + a * r.y, F.z + a * r.z};
        if (!l->append(s) || !l->append(e)) {
            delete l;
            return 0;
        }
    }
    delete points;
    points = l;
    return 1;
}

// Drops a perpendicular from p to the line of each segment, keeps the feet that lie within their
// segment and takes the nearest. Vertices are not tried by themselves, so 0 is returned when no
// segment has such a foot; *foot is then untouched, while *dist and *t are 0.
short Polyline::project_point_onto(K_POINT *p, K_POINT *foot, double *dist, double *t, short *)
{
    if (dist) *dist = 0.0;
    if (t) *t = 0.0;
    if (!PL_ASSERT(points != NULL)) return 0;
    const unsigned long n = count();
    if (n < 2) return 0;
    const unsigned long m = n - 1 + (closed ? 1 : 0);
    K_POINT q = *p;
    double best = K_NO_VALUE;
    unsigned long best_i = 0;
    K_POINT best_foot = q;
    for (unsigned long i = 1; i <= m; i++) {
        // i reaches n only when closed, and that segment returns to point 1.
        const K_POINT *a = pt(i), *b = pt(i == n ? 1 : i + 1);
        if (!a || !b) continue;
        K_SEGM s = {*a, *b};
        K_LINE l;
        if (nvector_PP(a, b, &l.direction) != 0) continue; /* a segment of no length has no foot */
        l.point = *a;
        K_POINT f;
        project_point_onto_line(&q, &l, &f);
        if (!point_in_segment_extents(&s, &f)) continue;
        double d = dist_PL(&q, &l);
        // The strict comparison lets the earliest of equally near segments win.
        if (d < best) {
            best = d;
            best_i = i;
            best_foot = f;
        }
    }
    if (best_i == 0) return 0;
    if (foot) *foot = best_foot;
    if (dist) *dist = best;
    if (t) {
        const K_POINT *a = pt(best_i), *b = pt(best_i == n ? 1 : best_i + 1);
        // Not zero, since segments without length were skipped above. The result is the inverse of
        // the mapping in at_parameter(): with m = 4 and a foot halfway along segment 2, t is 1/4 +
        // 0.5/4 = 0.375.
        double ab = real_dist_PP(a, b);
        *t = (double)(best_i - 1) / (double)m + (real_dist_PP(a, &best_foot) / ab) / (double)m;
    }
    return 1;
}

// Finds the point at distance s along the polyline. Here *t is the share of the total length, s /
// total, not the per-segment parameter that at_parameter() takes.
short Polyline::project_point_on(double s, K_POINT *p, double *t)
{
    const unsigned long n = count();
    if (n < 2) return 0;
    const unsigned long m = n - 1 + (closed ? 1 : 0);
    double total = chord_sum();
    if (t) *t = total > 0.0 ? s / total : 0.0;
    double r = s;
    for (unsigned long i = 1; i <= m; i++) {
        const K_POINT *a = pt(i), *b = pt(i == n ? 1 : i + 1);
        if (!a || !b) return 0;
        double li = dist_PP(a, b);
        // With lengths 2, 3 and 4 and s = 4, the first segment leaves r = 2, which falls on the
        // second. The last segment takes whatever remains, so an s beyond the total still gets
        // there.
        if (i < m && r - li > 0.0) {
            r -= li;
            continue;
        }
        K_VECTOR u;
        nvector_PP(a, b, &u);
        project_point_on_vector(a, &u, r, p);
        return 1;
    }
    return 0;
}

void Polyline::reverse()
{
    const unsigned long n = count();
    // Swaps pairs from both ends inwards. With n = 5, i runs to 3 and the middle point meets
    // itself. With no points the loop does not run, so points is not touched.
    for (unsigned long i = 1; i <= (n + 1) / 2; i++) {
        K_POINT *a, *b;
        if (points->getptr(i, &a) && points->getptr(n + 1 - i, &b)) swapP(a, b);
    }
}

// Returns 0 when the polyline holds up, 9 for too few points or for coincident neighbours without
// repair, 4 for no length, or the code of validate_P(). Absent positions are compacted away even
// when repair is 0.
short Polyline::validate(short repair)
{
    if (count() < 2) return 9;
    short deleted = 0;
    for (unsigned long i = 1; i <= count() && !deleted; i++)
        if (pt(i) == NULL) deleted = 1;
    if (deleted) {
        points->compact();
        if (count() < 2) return 9;
    }
    /* Every point, the first included, is range-checked. */
    short code = validate_P(pt(1));
    if (code != 0) return code;
    // prev is the last point kept, so a whole cluster of coincident points is reduced to its first
    // one.
    const K_POINT *prev = pt(1);
    for (unsigned long i = 2; i <= count(); i++) {
        const K_POINT *p = pt(i);
        code = validate_P(p);
        if (code != 0) return code;
        if (coincident_points(prev, p)) {
            if (repair == 0) return 9;
            points->remove(i); /* the item stays in place until the compaction */
            deleted = 1;
            continue;
        }
        prev = p;
    }
    if (deleted) points->compact();
    if (count() < 2) return 9;
    // Drops points lying exactly midway between the last kept point a and the next one. For x = 0,
    // 1, 2, 3 point 2 goes, as the middle of 0 and 2 is 1; point 3 stays, as the middle of 0 and 3
    // is 1.5, not 2.
    if (repair != 0 && count() >= 3) {
        short mid_deleted = 0;
        unsigned long a = 1;
        for (unsigned long b = 2; b < count(); b++) {
            K_POINT mid;
            point_parametric_PP(pt(a), pt(b + 1), 0.5, &mid);
            if (coincident_points(&mid, pt(b))) {
                points->remove(b);
                mid_deleted = 1;
            } else {
                a = b;
            }
        }
        // Delayed to here so that a, b and b + 1 keep their meaning during the loop.
        if (mid_deleted) points->compact();
    }
    if (toll_testp(chord_sum()) == 0.0) return 4;
    return 0;
}

/* ------------------------------------------------------------ split, compare */

short Polyline::split(double t, Polyline *first, Polyline *second)
{
    // At the start the whole polyline belongs to second. Asking for first as well returns 0, since
    // that part would be empty, but second has been assigned by then. The other end below mirrors
    // this.
    if (toll_testp(t) == 0.0) {
        if (second) *second = *this;
        return first == NULL ? 1 : 0;
    }
    if (toll_testp(t - 1.0) == 0.0) {
        if (first) *first = *this;
        return second == NULL ? 1 : 0;
    }
    // Rejects parameters outside 0..1, and those so near an end that a cut would leave a sliver.
    if (t < kelmtoll.knot || t > 1.0 - kelmtoll.knot) return 0;
    const unsigned long n = count();
    if (n < 1) return 0;
    const unsigned long m = n - 1 + (closed ? 1 : 0);
    if (m == 0) return 0;
    for (unsigned long i = 1; i <= n; i++)
        if (pt(i) == NULL) return 0;
    double u = t * (double)m;
    // With four open points m is 3, so t = 0.5 gives u = 1.5, w = 1 and f = 0.5. The first part is
    // points 1, 2 and the cut, the second the cut, 3 and 4.
    unsigned long w = (unsigned long)floor(u);
    double f = u - (double)w;
    if (w >= m) return 0;
    List<K_POINT> *a = new (std::nothrow) List<K_POINT>(w + 3);
    List<K_POINT> *b = new (std::nothrow) List<K_POINT>(n - w + 3);
    short ok = a != NULL && b != NULL;
    for (unsigned long i = 1; ok && i <= w + 1; i++) ok = a->append(*pt(i));
    if (ok) {
        K_POINT cut = *pt(w + 1);
        // With f = 0 the cut is vertex w + 1 itself, which already ends the first part and must
        // not be appended twice.
        if (f > 0.0) {
            const K_POINT *next = pt(w + 2 > n ? 1 : w + 2);
            point_parametric_PP(pt(w + 1), next, f, &cut);
            ok = a->append(cut);
        }
        if (ok) ok = b->append(cut);
    }
    // For a closed polyline the index n + 1 stands for point 1, so the second part runs back to
    // the start. Both parts are open.
    for (unsigned long i = w + 2; ok && i <= n + (closed ? 1 : 0); i++)
        ok = b->append(*pt(i > n ? 1 : i));
    if (!ok) {
        delete a;
        delete b;
        return 0;
    }
    // Both new lists are complete before any old one is deleted, and this object's points are not
    // read again, so first or second may be this polyline.
    if (first) {
        delete first->points;
        first->points = a;
        first->closed = 0;
    } else {
        delete a;
    }
    if (second == first && second) {
        delete a; /* one polyline cannot take both parts: it takes the second */
        second->points = b;
        second->closed = 0;
    } else if (second) {
        delete second->points;
        second->points = b;
        second->closed = 0;
    } else {
        delete b;
    }
    return 1;
}

// Returns 4 when the points coincide in the same order, 5 when they do so in reverse, otherwise 0.
// Positions are matched one to one, and an absent point on either side gives 0.
short Polyline::identical(Polyline *other)
{
    const unsigned long n = count();
    if (other == NULL || n != other->count() || n == 0) return 0;
    for (unsigned long i = 1; i <= n; i++)
        if (!pt(i) || !other->pt(i)) return 0;
    const K_POINT *s = pt(1), *e = pt(n), *os = other->pt(1), *oe = other->pt(n);
    // Comparing the ends first rejects most differing polylines before the full walk.
    if (!coincident_points(s, os) && !coincident_points(s, oe)) return 0;
    if (!coincident_points(e, os) && !coincident_points(e, oe)) return 0;
    int same = 1, rev = 1;
    // Both orders are followed in one pass, which stops once neither can hold. When both do, 4
    // takes precedence.
    for (unsigned long i = 1; i <= n && (same || rev); i++) {
        if (same && !coincident_points(pt(i), other->pt(i))) same = 0;
        if (rev && !coincident_points(pt(i), other->pt(n + 1 - i))) rev = 0;
    }
    if (same) return 4;
    if (rev) return 5;
    return 0;
}

/* ------------------------------------------------------------ elements, splines */

short Polyline::list_of_elements(List<K_ELEMENT> *out)
{
    if (!PL_ASSERT(points != NULL)) return 0;
    out->rewind();
    const unsigned long n = count();
    // The test for n < 1 keeps the unsigned n - 1 from wrapping when there are no points.
    const unsigned long m = n < 1 ? 0 : n - 1 + (closed ? 1 : 0);
    K_ELEMENT e;
    e.type = 2;
    for (unsigned long i = 1; i <= m; i++) {
        const K_POINT *a = pt(i), *b = pt(i == n ? 1 : i + 1);
        // An absent point drops both segments that touch it; the neighbours are not joined.
        if (a == NULL || b == NULL) continue;
        e.segm.start = *a;
        e.segm.end = *b;
        if (!out->append(e)) return 0;
    }
    return 1;
}

short Polyline::convert_to_spline(Spline *s)
{
    if (!PL_ASSERT(points != NULL)) return 0;
    const unsigned long n = count();
    KLST l;
    // One place more than the points, for the repeat of point 1 that closes the spline.
    if (!PL_ASSERT(KLST_init(&l, sizeof(K_POINT), n + 1))) return 0;
    unsigned long pos = 1;
    short ok = 1;
    // pos advances only for present points, so the control points are numbered without gaps.
    for (unsigned long i = 1; i <= n && ok; i++)
        if (pt(i)) ok = KLST_put(&l, pos++, pt(i));
    if (ok && closed && pt(1)) ok = KLST_put(&l, pos++, pt(1));
    short r = 0;
    if (PL_ASSERT(ok)) {
        BS_PARAMS bp = {1, 0, 1, 0, 0, 0, 0};
        r = s->create_spline_by_cpts(&l, &bp);
    }
    KLST_free(&l);
    return r;
}

long Polyline::intersect(Spline *s, KLST *out, K_BOUNDS *bounds)
{
    /* As the degree-1 spline through the vertices, whose crossings with s
     * are the spline intersection's. */
    Spline mine;
    // A failed conversion returns 0 without reaching the spline intersection, so out is not
    // changed here.
    if (s == NULL || !convert_to_spline(&mine)) return 0;
    return mine.intersect(s, out, bounds);
}

/* ------------------------------------------------------------ intersections
 * The workers look at runs of whole segments of one contiguous vertex array:
 * a run holding more vertices than a leaf takes is halved, and a run whose
 * box the other operand misses is dropped.  Halving a run of segments finds
 * what splitting the polyline at its middle parameter finds, without
 * copying points. */

/* The vertices of a polyline: P[0 .. n-1]; segment i runs from vertex i to
 * vertex i + 1, the last one of a closed polyline back to vertex 0. */
struct PL_VERTICES {
    // Borrowed from a point list, which has to outlive this structure.
    const K_POINT *P;
    unsigned long n;
    unsigned long m;           /* segments */
    // Takes 0 to n, with n meaning vertex 0. Only the closing segment uses n: the last segment of
    // an open polyline is n - 2 and ends at vertex n - 1.
    const K_POINT &at(unsigned long i) const { return P[i == n ? 0 : i]; }
};

/* A run of segments s0 .. s1 (inclusive) and the box of its vertices. */
struct PL_RUN {
    unsigned long s0, s1;
    K_BOUNDS box;
    // Segments 0 to 3 touch five vertices: 3 - 0 + 2.
    unsigned long vertices() const { return s1 - s0 + 2; }
};

static PL_RUN pl_run(const PL_VERTICES *v, unsigned long s0, unsigned long s1)
{
    PL_RUN r;
    r.s0 = s0;
    r.s1 = s1;
    r.box.min = r.box.max = v->at(s0);
    // Goes to s1 + 1 because the last segment's end vertex belongs in the box too.
    for (unsigned long i = s0 + 1; i <= s1 + 1; i++) {
        const K_POINT &p = v->at(i);
        r.box.min.x = fmin(r.box.min.x, p.x);
        r.box.min.y = fmin(r.box.min.y, p.y);
        r.box.min.z = fmin(r.box.min.z, p.z);
        r.box.max.x = fmax(r.box.max.x, p.x);
        r.box.max.y = fmax(r.box.max.y, p.y);
        r.box.max.z = fmax(r.box.max.z, p.z);
    }
    return r;
}

static K_POINT box_centre(const K_BOUNDS *b)
{
    K_POINT c = {(b->min.x + b->max.x) / 2.0, (b->min.y + b->max.y) / 2.0,
                 (b->min.z + b->max.z) / 2.0};
    return c;
}

static K_SEGM pl_segment(const PL_VERTICES *v, unsigned long i)
{
    K_SEGM s = {v->at(i), v->at(i + 1)};
    return s;
}

/* Appends p to the result list; 0 when it cannot grow. */
static short pl_add(KLST *out, const K_POINT *p)
{
    // Positions start at 1, so a next of 0 is taken as 1.
    return KLST_put(out, out->next == 0 ? 1 : out->next, p);
}

static void pl_line_run(const PL_VERTICES *v, const PL_RUN *r, const K_LINE *line, KLST *out)
{
    if (intersect_LB(line, &r->box, NULL) == 0) return;
    // All vertices lie in one place and the segments have no usable direction. The line meets this
    // box, so the place itself is the crossing.
    if (coincident_points(&r->box.min, &r->box.max)) {
        K_POINT c = box_centre(&r->box);
        pl_add(out, &c);
        return;
    }
    if (r->vertices() > 30) {
        // Segments 0 to 40 split into 0 to 19 and 20 to 40: no segment is in both halves, but
        // vertex 20 is. Neither half can be empty, as a run this long has many segments.
        unsigned long mid = r->s0 + (r->s1 - r->s0 + 1) / 2;
        PL_RUN a = pl_run(v, r->s0, mid - 1), b = pl_run(v, mid, r->s1);
        pl_line_run(v, &a, line, out);
        pl_line_run(v, &b, line, out);
        return;
    }
    for (unsigned long i = r->s0; i <= r->s1; i++) {
        K_SEGM s = pl_segment(v, i);
        K_LINE l;
        convert_S_L(&s, &l);
        K_POINT x;
        // l extends without end in both directions, so a crossing counts only when it also lies
        // within the segment.
        if (intersect_LL(&l, line, &x) == 1 && point_in_segment_extents(&s, &x)) pl_add(out, &x);
    }
}

/* 1 when p lies on the circle: at its radius from the centre and in its
 * plane. */
static int on_circle(const K_CIRCLE *c, const K_POINT *p)
{
    // Distance from the centre alone would accept a whole sphere, so the plane is tested as well.
    // The radius may be negative, hence its absolute value.
    K_PLANE pl = {c->centre, c->normal};
    return fabs(real_dist_PP(&c->centre, p) - fabs(c->radius)) < kelmtoll.linear &&
           toll_testp(dist_PPl(p, &pl)) == 0.0;
}

static void pl_circle_run(const PL_VERTICES *v, const PL_RUN *r, const K_CIRCLE *c,
                          const K_BOUNDS *cbox, KLST *out)
{
    if (overlap_BB(&r->box, cbox) == 0) return;
    if (coincident_points(&r->box.min, &r->box.max)) {
        /* All in one place: a crossing only where that place is on the
         * circle. */
        K_POINT m = box_centre(&r->box);
        if (on_circle(c, &m)) pl_add(out, &m);
        return;
    }
    // A leaf holds up to 15 vertices, so at most 14 segments are intersected one by one.
    if (r->vertices() > 15) {
        unsigned long mid = r->s0 + (r->s1 - r->s0 + 1) / 2;
        PL_RUN a = pl_run(v, r->s0, mid - 1), b = pl_run(v, mid, r->s1);
        pl_circle_run(v, &a, c, cbox, out);
        pl_circle_run(v, &b, c, cbox, out);
        return;
    }
    for (unsigned long i = r->s0; i <= r->s1; i++) {
        K_SEGM s = pl_segment(v, i);
        K_LINE l;
        convert_S_L(&s, &l);
        K_POINT x[2];
        short k = intersect_LC(&l, c, x);
        if (k < 0) k = -k; /* the one point where the line pierces the circle's plane */
        for (short j = 0; j < k; j++)
            if (point_in_segment_extents(&s, &x[j])) pl_add(out, &x[j]);
    }
}

static void pl_pair_run(const PL_VERTICES *va, const PL_RUN *a, const PL_VERTICES *vb,
                        const PL_RUN *b, KLST *out)
{
    if (overlap_BB(&a->box, &b->box) == 0) return;
    if (a->vertices() > 15 || b->vertices() > 15) {
        // Halving the run with more vertices brings both down to leaf size: with 40 against 10
        // only a is divided. A leaf pair then costs at most 14 x 14 segment tests.
        if (a->vertices() >= b->vertices()) {
            unsigned long mid = a->s0 + (a->s1 - a->s0 + 1) / 2;
            PL_RUN h1 = pl_run(va, a->s0, mid - 1), h2 = pl_run(va, mid, a->s1);
            pl_pair_run(va, &h1, vb, b, out);
            pl_pair_run(va, &h2, vb, b, out);
        } else {
            unsigned long mid = b->s0 + (b->s1 - b->s0 + 1) / 2;
            PL_RUN h1 = pl_run(vb, b->s0, mid - 1), h2 = pl_run(vb, mid, b->s1);
            pl_pair_run(va, a, vb, &h1, out);
            pl_pair_run(va, a, vb, &h2, out);
        }
        return;
    }
    for (unsigned long i = a->s0; i <= a->s1; i++) {
        K_SEGM s = pl_segment(va, i);
        K_LINE l;
        convert_S_L(&s, &l);
        for (unsigned long j = b->s0; j <= b->s1; j++) {
            K_SEGM t = pl_segment(vb, j);
            K_LINE k;
            convert_S_L(&t, &k);
            K_POINT x;
            // Both carrier lines are endless, so the crossing has to lie within each of the two
            // segments.
            if (intersect_LL(&l, &k, &x) == 1 && point_in_segment_extents(&s, &x) &&
                point_in_segment_extents(&t, &x))
                pl_add(out, &x);
        }
    }
}

/* The vertex array of a polyline, from a compacted copy when positions are
 * absent (*copy then owns it).  0 without a segment or when the copy cannot
 * be made. */
static short pl_vertices(const List<K_POINT> *points, short closed, List<K_POINT> **copy,
                         PL_VERTICES *v)
{
    *copy = NULL;
    if (points == NULL || points->next_free() < 2) return 0;
    const List<K_POINT> *src = points;
    for (unsigned long i = 1; i < points->next_free(); i++) {
        K_POINT *p;
        if (!points->getptr(i, &p)) {
            *copy = copy_points(points);
            if (*copy == NULL) return 0;
            src = *copy;
            break;
        }
    }
    // Points into the polyline's own list or into the copy, so the copy may be deleted only after
    // the run is finished.
    v->P = src->getptr();
    v->n = src->next_free() - 1;
    if (v->P == NULL || v->n < 2) return 0;
    v->m = v->n - 1 + (closed ? 1 : 0);
    return 1;
}

long Polyline::intersect(K_LINE *line, KLST *out, K_BOUNDS *)
{
    if (!PL_ASSERT(points != NULL)) return 0;
    KLST_rewind(out);
    if (count() == 0) return 0;
    K_BOUNDS box;
    // The box of the whole polyline settles a clear miss before any vertex array is prepared.
    bbox(&box);
    if (intersect_LB(line, &box, NULL) == 0) return 0;
    Lintersect_in_interval(line, out);
    if (KLST_count(out) == 0) return 0;
    /* Ordered along the line; a vertex that two segments share is one
     * crossing. */
    K_ELEMENT e;
    e.type = 3;
    e.line = *line;
    // The plane stands across the line at its base point, giving order_points() the reference for
    // positions along it.
    K_PLANE ref = {line->point, line->direction};
    order_points(&e, &ref, 0, out);
    return (long)delete_duplicated_points(out, 0);
}

void Polyline::Lintersect_in_interval(K_LINE *line, KLST *out)
{
    List<K_POINT> *copy;
    PL_VERTICES v;
    if (!pl_vertices(points, closed, &copy, &v)) return;
    // pl_vertices() guarantees at least one segment, so m - 1 cannot wrap.
    PL_RUN r = pl_run(&v, 0, v.m - 1);
    pl_line_run(&v, &r, line, out);
    delete copy;
}

long Polyline::intersect(K_CIRCLE *c, KLST *out, K_BOUNDS *)
{
    if (!PL_ASSERT(points != NULL)) return 0;
    KLST_rewind(out);
    if (count() == 0) return 0;
    K_BOUNDS box, cbox;
    bbox(&box);
    bbox_circle(c, &cbox);
    if (overlap_BB(&box, &cbox) == 0) return 0;
    /* The ends on the circle (in its plane) first, as the segments may
     * only graze them. */
    K_POINT s, e;
    if (count() >= 2 && get_start_end_point(&s, &e)) {
        if (on_circle(c, &s)) pl_add(out, &s);
        // For a closed polyline the end equals the start, which has just been tested.
        if (!closed && on_circle(c, &e)) pl_add(out, &e);
    }
    Cintersect_in_interval(c, &cbox, out);
    // An end added above may be found again by its segment, and a shared vertex by two, so the
    // number returned is that after duplicates are removed.
    return (long)delete_duplicated_points(out, 0);
}

void Polyline::Cintersect_in_interval(K_CIRCLE *c, K_BOUNDS *circle_box, KLST *out)
{
    List<K_POINT> *copy;
    PL_VERTICES v;
    if (!pl_vertices(points, closed, &copy, &v)) return;
    PL_RUN r = pl_run(&v, 0, v.m - 1);
    pl_circle_run(&v, &r, c, circle_box, out);
    delete copy;
}

long Polyline::intersect(Polyline *other, KLST *out, K_BOUNDS *)
{
    if (!PL_ASSERT(points != NULL) || !PL_ASSERT(other != NULL && other->points != NULL)) return 0;
    KLST_rewind(out);
    // A polyline against itself, or against one with the same points in either order, reports no
    // crossings rather than every vertex.
    if (other == this || identical(other) != 0) return 0;
    if (count() == 0 || other->count() == 0) return 0;
    K_BOUNDS a, b;
    bbox(&a);
    other->bbox(&b);
    if (overlap_BB(&a, &b) == 0) return 0;
    List<K_POINT> *ca, *cb;
    PL_VERTICES va, vb;
    if (pl_vertices(points, closed, &ca, &va)) {
        // cb is set by this call, so it is released only inside this branch, and ca whether or not
        // the second array could be had.
        if (pl_vertices(other->points, other->closed, &cb, &vb)) {
            PL_RUN ra = pl_run(&va, 0, va.m - 1), rb = pl_run(&vb, 0, vb.m - 1);
            pl_pair_run(&va, &ra, &vb, &rb, out);
            delete cb;
        }
        delete ca;
    }
    if (KLST_count(out) == 0) return 0;
    return (long)delete_duplicated_points(out, 0);
}
