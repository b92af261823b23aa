/* validate.cpp: coincidence of points, sweep and length of arcs, the
 * coplanarity tests, relative and ranged angles, work-plane coordinates,
 * the discretisation limits, the validation of points, vectors and element
 * records, the superimposition of two elements and the removal of
 * duplicated points and circles from a KLST (declared in inc/geometry.h).
 *
 * Distances, projections and extents are extents.cpp's; the element
 * record is v_elem's; splines and polylines validate themselves. */
#include "geometry.h"

#include <math.h>
#include <new>
#include <string.h>

#include "bit_bob.h"
#include "bits.h"
#include "klist.h"
#include "v_elem.h"
#include "vectors.h"

static const double PI = KELM_PI;
static const double TWO_PI = 6.283185307179586476925286766559;

/* ------------------------------------------------------------ coincidence, arcs */

short coincident_points(const K_POINT *a, const K_POINT *b)
{
    // The test runs per axis and is strict, so it accepts a box, not a sphere. With a tolerance of
    // 0.01, points 0.009 apart on all three axes coincide although they lie about 0.0156 apart.
    // Coincidence does not chain: x = 0, 0.008 and 0.016 match pairwise in sequence, but the first
    // and last do not.
    const double t = kelmtoll.linear;
    return (fabs(a->x - b->x) < t && fabs(a->y - b->y) < t && fabs(a->z - b->z) < t) ? 1 : 0;
}

short coincident_points_2D(const K_POINT2D *a, const K_POINT2D *b)
{
    const double t = kelmtoll.linear;
    return (fabs(a->x - b->x) < t && fabs(a->y - b->y) < t) ? 1 : 0;
}

// The sweep runs from start to end, anticlockwise about the normal. With centre at the origin,
// start (1,0,0), end (0,-1,0) and normal +z it is 3*pi/2. Coincident ends give 0, not a full turn,
// so a caller that takes such an arc as a whole circle must test for that itself. An end on the
// centre also gives 0.
double arc_angle(const K_ARC *a)
{
    K_VECTOR us, ue;
    if (nvector_PP(&a->centre, &a->start, &us) != 0 || nvector_PP(&a->centre, &a->end, &ue) != 0)
        return 0.0;
    return vector_angle(&us, &ue, &a->normal);
}

// Lifts the arc into the plane z = 0 with normal +z, which makes the 2-D sweep anticlockwise.
static void arc_from_2D(const K_ARC2D *a, K_ARC *out)
{
    out->centre = K_POINT{a->centre.x, a->centre.y, 0.0};
    out->radius = a->radius;
    out->normal = K_VECTOR{0.0, 0.0, 1.0};
    out->start = K_POINT{a->start.x, a->start.y, 0.0};
    out->end = K_POINT{a->end.x, a->end.y, 0.0};
}

double arc_angle_2D(const K_ARC2D *a)
{
    K_ARC b;
    arc_from_2D(a, &b);
    return arc_angle(&b);
}

// The radius is taken without its sign because a record not yet repaired by validate_arc may hold
// a negative one. Coincident ends give length 0, following arc_angle.
double arc_length(const K_ARC *a) { return toll_testp(fabs(a->radius) * arc_angle(a)); }

double arc_length_2D(const K_ARC2D *a)
{
    K_ARC b;
    arc_from_2D(a, &b);
    return arc_length(&b);
}

/* ------------------------------------------------------------ coplanarity */

static short parallel(const K_VECTOR *a, const K_VECTOR *b)
{
    // Both senses count as parallel. The vectors must have unit length: vector_orientation
    // compares the dot product with 1, so two equal vectors of length 2 give 4 and are reported as
    // not parallel.
    short o = vector_orientation(a, b);
    return (o == 1 || o == -1) ? 1 : 0;
}

static short on_plane(const K_POINT *p, const K_POINT *origin, const K_VECTOR *normal)
{
    K_PLANE pl;
    pl.point = *origin;
    pl.normal = *normal;
    return dist_PPl(p, &pl) == 0.0 ? 1 : 0;
}

// The comparison is with exactly 0.0, so the tolerance applied here is whatever dist_PPl itself
// applies.
short coplaner_PPl(const K_POINT *p, const K_PLANE *plane) { return dist_PPl(p, plane) == 0.0 ? 1 : 0; }

short coplaner_LPl(const K_LINE *l, const K_PLANE *plane)
{
    // Orientation 2 means a right angle to the normal, but a zero direction gives 2 as well. The
    // point test is still needed, since a line parallel to the plane passes the first half.
    return (vector_orientation(&l->direction, &plane->normal) == 2 &&
            coplaner_PPl(&l->point, plane)) ? 1 : 0;
}

short coplaner_SPl(const K_SEGM *s, const K_PLANE *plane)
{
    // A segment of zero length has no direction to test, so it is treated as a single point.
    if (dist_PP(&s->start, &s->end) == 0.0) return coplaner_PPl(&s->start, plane);
    K_LINE l;
    convert_S_L(s, &l);
    return coplaner_LPl(&l, plane);
}

short coplaner_CPl(const K_CIRCLE *c, const K_PLANE *plane)
{
    return (parallel(&c->normal, &plane->normal) && coplaner_PPl(&c->centre, plane)) ? 1 : 0;
}

short coplaner_APl(const K_ARC *a, const K_PLANE *plane)
{
    return (parallel(&a->normal, &plane->normal) && coplaner_PPl(&a->centre, plane)) ? 1 : 0;
}

short coplaner_EPl(const K_ELLIPSE *e, const K_PLANE *plane)
{
    K_VECTOR n;
    // An ellipse stores no normal, so it is derived from the axes. naXb also brings it to unit
    // length, which parallel() needs. If the axes are parallel the product is zero, and the answer
    // is 0.
    naXb(&e->major_axis, &e->minor_axis, &n);
    return (parallel(&n, &plane->normal) && coplaner_PPl(&e->centre, plane)) ? 1 : 0;
}

short coplaner_EaPl(const K_ELLIPTICALARC *a, const K_PLANE *plane)
{
    K_ELLIPSE e;
    // The arc is judged by its full ellipse; its start and end points play no part.
    convert_Ea_E(a, &e);
    return coplaner_EPl(&e, plane);
}

short coplaner_TPl(const K_TEXT *t, const K_PLANE *plane)
{
    return (coplaner_PPl(&t->origin, plane) && parallel(&t->normal, &plane->normal)) ? 1 : 0;
}

short coplaner_PC(const K_POINT *p, const K_CIRCLE *c) { return on_plane(p, &c->centre, &c->normal); }

short coplaner_PA(const K_POINT *p, const K_ARC *a) { return on_plane(p, &a->centre, &a->normal); }

short coplaner_PE(const K_POINT *p, const K_ELLIPSE *e)
{
    K_VECTOR n;
    naXb(&e->major_axis, &e->minor_axis, &n);
    return on_plane(p, &e->centre, &n);
}

short coplaner_PEa(const K_POINT *p, const K_ELLIPTICALARC *a)
{
    K_VECTOR n;
    naXb(&a->major_axis, &a->minor_axis, &n);
    return on_plane(p, &a->centre, &n);
}

short coplaner_CC(const K_CIRCLE *a, const K_CIRCLE *b)
{
    // Once the normals are parallel, one centre on the other's plane settles it. The radii do not
    // matter.
    return (parallel(&a->normal, &b->normal) && on_plane(&b->centre, &a->centre, &a->normal)) ? 1 : 0;
}

short coplaner_CA(const K_CIRCLE *a, const K_ARC *b)
{
    return (parallel(&a->normal, &b->normal) && on_plane(&b->centre, &a->centre, &a->normal)) ? 1 : 0;
}

short coplaner_AA(const K_ARC *a, const K_ARC *b)
{
    return (parallel(&a->normal, &b->normal) && on_plane(&b->centre, &a->centre, &a->normal)) ? 1 : 0;
}

short coplaner(const K_PLANE *a, const K_PLANE *b)
{
    // Each point is tested against the other plane, so swapping a and b gives the same answer even
    // when the normals agree merely within tolerance.
    return (parallel(&a->normal, &b->normal) && coplaner_PPl(&a->point, b) &&
            coplaner_PPl(&b->point, a)) ? 1 : 0;
}

/* ------------------------------------------------------------ angles, work planes */

static K_VECTOR direction_of(double a) { return K_VECTOR{cos(a), sin(a), 0.0}; }

double angle_relative(double a, double b)
{
    K_VECTOR va = direction_of(a), vb = direction_of(b), n;
    double t = vector_angle(&va, &vb, NULL);
    // vector_angle returns these two values as exact constants, so equality is a valid test.
    // Neither has a side, and half a turn stays positive.
    if (t == 0.0 || t == PI) return t;
    naXb(&va, &vb, &n);
    return n.z < 0.0 ? -t : t;
}

// Tells whether c lies on the anticlockwise way from a to b. For a = 350 and b = 10 degrees the
// range is 20 wide: c = 0 lies 10 from a and is inside, c = 180 lies 190 from a and is outside.
// Equal a and b stand for the full circle.
short angle_in_range(double a, double b, double c)
{
    const K_VECTOR z = {0.0, 0.0, 1.0};
    K_VECTOR va = direction_of(a), vb = direction_of(b), vc = direction_of(c);
    if (vector_angle(&va, &vb, NULL) == 0.0) return 1;
    double ab = vector_angle(&va, &vb, &z);
    double ac = vector_angle(&va, &vc, &z);
    const double at = kelmtoll.angular;
    // Both ends are widened by the angular tolerance. The second test accepts a c just before a,
    // whose angle from a comes out near a full turn instead of near 0.
    return (ac < ab + at || ac + at > TWO_PI) ? 1 : 0;
}

void workplane_to_world(const K_WORKPLANE *wp, const K_POINT *in, K_POINT *out)
{
    // The input is copied first because out may be the same point as in; writing out->x would
    // otherwise spoil the next two sums.
    K_POINT p = *in;
    const K_WORKPLANE *w = wp;
    out->x = w->origin.x + p.x * w->x_axis.x + p.y * w->y_axis.x + p.z * w->z_axis.x;
    out->y = w->origin.y + p.x * w->x_axis.y + p.y * w->y_axis.y + p.z * w->z_axis.y;
    out->z = w->origin.z + p.x * w->x_axis.z + p.y * w->y_axis.z + p.z * w->z_axis.z;
}

void world_to_workplane(const K_WORKPLANE *wp, const K_POINT *in, K_POINT *out)
{
    K_VECTOR d;
    vector_PP(&wp->origin, in, &d);
    // Dot products undo workplane_to_world as long as the three axes are unit vectors at right
    // angles to one another. The difference d is complete before out is written, so in and out may
    // be the same point. adotb snaps its result, so a round trip need not be bit exact.
    out->x = adotb(&d, &wp->x_axis);
    out->y = adotb(&d, &wp->y_axis);
    out->z = adotb(&d, &wp->z_axis);
}

/* ------------------------------------------------------------ discretisation limits */

short chord_tolerance_in_limits(const K_SEGM *chord, const K_POINT *p, double limit)
{
    K_LINE l;
    convert_S_L(chord, &l);
    // The distance is to the unbounded line through the chord, so a point beyond an end of the
    // chord can still pass. A distance equal to the limit is accepted.
    return dist_PL(p, &l) <= limit ? 1 : 0;
}

short angular_tolerance_in_limits(const K_VECTOR *a, const K_VECTOR *b, double limit)
{
    /* The angle is taken between the directions: lengths do not matter. */
    K_VECTOR ua = *a, ub = *b;
    // real_normalise does not snap, so very short vectors keep their direction here. A zero vector
    // stays zero, which vector_angle turns into angle 0, and so passes a limit of 0 or more.
    real_normalise(&ua);
    real_normalise(&ub);
    return vector_angle(&ua, &ub, NULL) <= limit ? 1 : 0;
}

/* ------------------------------------------------------------ validation */

short validate_P(const K_POINT *p)
{
    // A coordinate of exactly 100000 is still accepted.
    const double lim = 100000.0;
    return (fabs(p->x) > lim || fabs(p->y) > lim || fabs(p->z) > lim) ? 2 : 0;
}

short validate_V(K_VECTOR *v, short mode)
{
    double m = modulus(v);
    // A zero vector fails in each mode, since it has no direction to restore. For (0,0,2), mode 0
    // returns 1 and leaves the vector alone; another mode rewrites it as (0,0,1) and returns 0.
    if (m == 0.0) return 1;
    if (toll_testp(fabs(m) - 1.0) != 0.0) {
        if (mode == 0) return 1;
        normalise(v);
    }
    return 0;
}

/* ------------------------------------------------------------ duplicate removal */

/* Two elements of the list count as one. */
typedef int (*same_fn)(const void *a, const void *b);

static int same_point(const void *a, const void *b)
{
    return coincident_points((const K_POINT *)a, (const K_POINT *)b);
}

static int same_circle(const void *a, const void *b)
{
    // A test used with mark_anywhere_grid must demand coincident points at the start of the
    // records, because the grid looks no further than adjacent cells. The centre comparison here
    // meets that rule.
    const K_CIRCLE *c = (const K_CIRCLE *)a, *d = (const K_CIRCLE *)b;
    return coincident_points(&c->centre, &d->centre) &&
           fabs(c->radius - d->radius) <= kelmtoll.linear;
}

/* Anywhere mode by a hash grid of cells one tolerance wide: an element is a
 * duplicate when it matches a kept element before it, and every kept
 * element it can match lies in its own or a neighbouring cell.  This marks
 * exactly what comparing every pair in list order marks.  0 when the grid
 * cannot be used (memory, coordinates too large for the cell numbers). */
struct GridSlot {
    int64_t cx, cy, cz;
    unsigned long pos; /* 1-based list position; 0 for an empty slot */
    unsigned long next_in_cell;
};

static uint64_t cell_hash(int64_t x, int64_t y, int64_t z)
{
    // The hash picks just the slot where probing starts; the cell numbers themselves are compared
    // afterwards, so a collision costs time but not correctness. The casts to unsigned make
    // negative cell numbers and overflowing products wrap in a defined way.
    uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)y * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= (uint64_t)z * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
}

static int mark_anywhere_grid(KLST *list, unsigned long n, unsigned char *marks, same_fn same)
{
    const double t = kelmtoll.linear;
    if (!(t > 0.0)) return 1; /* nothing lies strictly within a zero tolerance */
    // Below this bound the quotients are under 2^53, so floor gives exact whole numbers,
    // neighbours one apart stay distinct and the cast to int64_t cannot overflow.
    const double lim = 4.0e15;
    for (unsigned long i = 1; i <= n; i++) {
        void *v;
        KLST_getptr_void(list, i, &v);
        const K_POINT *p = (const K_POINT *)v;
        // Written as a negated "less than" so that a NaN coordinate, for which each comparison is
        // false, also refuses the grid.
        if (!(fabs(p->x / t) < lim && fabs(p->y / t) < lim && fabs(p->z / t) < lim)) return 0;
    }
    /* Open addressing on cells; each slot chains the kept elements of its
     * cell through `next_in_cell` (indices into `chain`). */
    unsigned long cap = 16;
    while (cap < 2 * n) cap <<= 1;
    // The capacity is a power of two, so masking with cap - 1 replaces a division, and it is at
    // least twice n, so probing finds an empty slot. For n = 20 it goes 16, 32, 64. The chain has
    // n + 1 entries because it is indexed by 1-based positions.
    GridSlot *slots = new (std::nothrow) GridSlot[cap];
    unsigned long *chain = new (std::nothrow) unsigned long[n + 1];
    unsigned long *head = new (std::nothrow) unsigned long[cap];
    // Nothing has been marked yet at this point. Returning 0 sends delete_duplicates to the
    // pairwise comparison, which needs none of these arrays.
    if (slots == NULL || chain == NULL || head == NULL) {
        delete[] slots;
        delete[] chain;
        delete[] head;
        return 0;
    }
    for (unsigned long s = 0; s < cap; s++) {
        slots[s].pos = 0;
        head[s] = 0;
    }
    for (unsigned long j = 1; j <= n; j++) {
        void *v;
        KLST_getptr_void(list, j, &v);
        const K_POINT *p = (const K_POINT *)v; /* a K_CIRCLE starts with its centre */
        // floor rounds down for negative coordinates too, which keeps the cells around zero one
        // tolerance wide. With t = 0.01, x = 0.025 falls in cell 2 and x = -0.003 in cell -1.
        int64_t cx = (int64_t)floor(p->x / t), cy = (int64_t)floor(p->y / t),
                cz = (int64_t)floor(p->z / t);
        int dup = 0;
        // Points less than one tolerance apart differ by at most one cell number per axis, so
        // these 27 cells suffice. With t = 0.01, x = 0.0099 is in cell 0 and its match 0.0101 in
        // cell 1.
        for (int dx = -1; dx <= 1 && !dup; dx++)
            for (int dy = -1; dy <= 1 && !dup; dy++)
                for (int dz = -1; dz <= 1 && !dup; dz++) {
                    int64_t x = cx + dx, y = cy + dy, z = cz + dz;
                    unsigned long s = (unsigned long)(cell_hash(x, y, z) & (cap - 1));
                    while (slots[s].pos != 0 &&
                           !(slots[s].cx == x && slots[s].cy == y && slots[s].cz == z))
                        s = (s + 1) & (cap - 1);
                    // Slots are never emptied during the pass, so meeting an empty one proves that
                    // no kept element lies in this cell.
                    if (slots[s].pos == 0) continue;
                    for (unsigned long i = head[s]; i != 0 && !dup; i = chain[i]) {
                        void *a;
                        KLST_getptr_void(list, i, &a);
                        if (same(a, p)) dup = 1;
                    }
                }
        if (dup) {
            // Bit numbers start at 0 and list positions at 1. A duplicate is not entered in the
            // grid, so it cannot swallow others: with t = 0.01 and x = 0, 0.008, 0.016, the second
            // is dropped and the third stays, since it is too far from the first.
            set_reset_test_bitmap(marks, (long)(j - 1), 1);
            continue;
        }
        /* Kept: enter it in its cell, after the kept elements before it. */
        unsigned long s = (unsigned long)(cell_hash(cx, cy, cz) & (cap - 1));
        while (slots[s].pos != 0 && !(slots[s].cx == cx && slots[s].cy == cy && slots[s].cz == cz))
            s = (s + 1) & (cap - 1);
        if (slots[s].pos == 0) {
            slots[s].cx = cx;
            slots[s].cy = cy;
            slots[s].cz = cz;
            slots[s].pos = j;
        }
        // The new position becomes the head and the former head hangs behind it. The search merely
        // asks whether some kept element matches, so the order within the chain does not affect
        // the marks.
        chain[j] = head[s];
        head[s] = j;
    }
    delete[] slots;
    delete[] chain;
    delete[] head;
    return 1;
}

static unsigned long delete_duplicates(KLST *list, short mode, same_fn same)
{
    if (list == NULL || list->next == 0) return 0;
    // The scans below address elements by position 1 to n without checking each fetch, so gaps
    // must be closed first.
    KLST_compact(list);
    unsigned long n = KLST_count(list);
    if (n <= 1) return n;
    unsigned char *marks = create_bitmap((long)n);
    // Without a bitmap nothing is removed, and the count returned is the full one.
    if (marks == NULL) return n;
    if (mode == 1) {
        /* Runs: each kept element swallows the duplicates that follow it. */
        unsigned long i = 1;
        // Elements are compared with the head of the run, not with their predecessor. With
        // tolerance 0.01 and x = 0, 0.006, 0.012, the second is marked and the third starts a new
        // run. Equal elements separated by a different one both stay in this mode.
        while (i < n) {
            void *a;
            KLST_getptr_void(list, i, &a);
            unsigned long j = i + 1;
            for (; j <= n; j++) {
                void *b;
                KLST_getptr_void(list, j, &b);
                if (!same(a, b)) break;
                set_reset_test_bitmap(marks, (long)(j - 1), 1);
            }
            i = j;
        }
    } else if (!mark_anywhere_grid(list, n, marks, same)) {
        // The loop below reads the marks while it sets them, so it must start with none set.
        zero_bitmap(marks);
        for (unsigned long i = 1; i < n; i++) {
            // An element already marked may not swallow later ones, the same rule that the grid
            // follows.
            if (set_reset_test_bitmap(marks, (long)(i - 1), 2)) continue;
            void *a;
            KLST_getptr_void(list, i, &a);
            for (unsigned long j = i + 1; j <= n; j++) {
                void *b;
                KLST_getptr_void(list, j, &b);
                if (same(a, b)) set_reset_test_bitmap(marks, (long)(j - 1), 1);
            }
        }
    }
    long idx[32];
    long cursor = 1;
    short got;
    // Marks are fetched in batches, with cursor carrying the place between calls. The bit numbers
    // refer to positions before any deletion, so this relies on KLST_delete leaving the other
    // elements where they are; closing the gaps has to wait until the loop has ended.
    while ((got = getnextxxbits_in_bitmap(marks, idx, &cursor)) > 0)
        for (short k = 0; k < got; k++) KLST_delete(list, (unsigned long)idx[k] + 1);
    KLST_compact(list);
    delete_bitmap(marks);
    return KLST_count(list);
}

unsigned long delete_duplicated_points(KLST *list, short mode)
{
    return delete_duplicates(list, mode, same_point);
}

unsigned long delete_duplicated_circles(KLST *list, short mode)
{
    return delete_duplicates(list, mode, same_circle);
}

/* ------------------------------------------------------------ elements */

short coplaner(const K_ELEMENT *e, const K_PLANE *plane)
{
    // Types without a case, among them the spline (19) and polyline (20) of validate_E, answer 0,
    // which a caller cannot tell from "not in the plane".
    switch (e->type) {
    case 1: return coplaner_PPl(&e->point, plane);
    case 2: return coplaner_SPl(&e->segm, plane);
    case 3: return coplaner_LPl(&e->line, plane);
    case 4: return coplaner_CPl(&e->circle, plane);
    case 5: return coplaner_APl(&e->arc, plane);
    case 6: return coplaner_EPl(&e->ellipse, plane);
    case 7: return coplaner_EaPl(&e->ellipticalarc, plane);
    case 14: return coplaner_TPl(&e->text, plane);
    default: return 0;
    }
}

/* The mode rule of validate_E: modes 0 and 1 stop at a failed test, the
 * others note its code and go on. */
#define FAIL(code)                          \
    do {                                    \
        if (mode == 0 || mode == 1) return (code); \
        noted = (code);                     \
    } while (0)

static short validate_circle(K_CIRCLE *c, short mode)
{
    short noted = 0;
    // The codes are added: a centre out of range (2) with a bad normal (1) gives 3.
    short s = (short)(validate_P(&c->centre) + validate_V(&c->normal, mode));
    if (s != 0) FAIL(s);
    // Noted without stopping, so in mode 1 a small negative radius is still turned positive below
    // before 5 is returned.
    if (fabs(c->radius) < kelmtoll.linear) noted = 5;
    if (c->radius < 0.0) {
        if (mode == 0) return 6;
        if (mode == 1) {
            c->radius = -c->radius;
            vector_mul(&c->normal, -1.0, &c->normal);
        }
    }
    return noted;
}

static short validate_arc(K_ARC *a, short mode)
{
    short noted = 0;
    const double tol = kelmtoll.linear;
    short s = (short)(validate_P(&a->centre) + validate_P(&a->start) + validate_P(&a->end) +
                      validate_V(&a->normal, mode));
    if (s != 0) FAIL(s);
    if (fabs(a->radius) < tol) FAIL(5);
    // Taken before the sign is changed, so the distance checks below work with a positive radius
    // in modes that leave the record negative.
    const double r0 = fabs(a->radius);
    if (a->radius < 0.0) {
        if (mode == 0) return 6;
        if (mode == 1) {
            /* The same points described the other way round. */
            a->radius = -a->radius;
            vector_mul(&a->normal, -1.0, &a->normal);
            swapP(&a->start, &a->end);
        }
    }
    // The plane must be built after the reversal above, so that it carries the final normal, and
    // after validate_V, which has given that normal unit length in the repairing modes.
    K_PLANE pl;
    pl.point = a->centre;
    pl.normal = a->normal;
    if (!coplaner_PPl(&a->start, &pl) || !coplaner_PPl(&a->end, &pl)) {
        if (mode == 1) {
            // The ends are brought into the plane before their distance to the centre is checked.
            // With radius 5 about the origin and normal +z, an end at (5,0,1) is about 5.099 away
            // and would fail; projected to (5,0,0) it fits. A repair leaves no code.
            project_point_onto_plane(&a->start, &pl, &a->start);
            project_point_onto_plane(&a->end, &pl, &a->end);
        } else {
            FAIL(7);
        }
    }
    if (fabs(dist_PP(&a->centre, &a->start) - r0) > tol ||
        fabs(dist_PP(&a->centre, &a->end) - r0) > tol) {
        if (mode == 1) {
            K_CIRCLE c;
            convert_A_C(a, &c);
            project_point_onto_circle(&a->start, &c, &a->start);
            project_point_onto_circle(&a->end, &c, &a->end);
        } else {
            FAIL(10);
        }
    }
    // Tested last because the projections above may have moved the ends together. This code
    // replaces one noted earlier, in whichever mode.
    if (coincident_points(&a->start, &a->end)) return 4;
    return noted;
}

static short validate_ellipse(K_ELLIPSE *e, short mode)
{
    short noted = 0;
    short s = (short)(validate_P(&e->centre) + validate_V(&e->major_axis, mode) +
                      validate_V(&e->minor_axis, mode));
    if (s != 0) FAIL(s);
    if (vector_orientation(&e->major_axis, &e->minor_axis) != 2) FAIL(8);
    // No sign is removed here, so a negative radius also yields 5; unlike a circle, an ellipse is
    // not repaired by turning it round.
    if (e->major_radius < kelmtoll.linear) FAIL(5);
    if (e->minor_radius < kelmtoll.linear) FAIL(5);
    return noted;
}

static short validate_ellipticalarc(K_ELLIPTICALARC *a, short mode)
{
    K_ELLIPSE e;
    // The check runs on a copy, from which just the axes are taken back, because normalising them
    // is the one change validate_ellipse can make.
    convert_Ea_E(a, &e);
    short r = validate_ellipse(&e, mode);
    /* Vectors normalised by the check belong to the arc. */
    a->major_axis = e.major_axis;
    a->minor_axis = e.minor_axis;
    if (r != 0 && (mode == 0 || mode == 1)) return r;
    K_PLANE pl;
    pl.point = a->centre;
    naXb(&a->major_axis, &a->minor_axis, &pl.normal);
    if (!coplaner_PPl(&a->start, &pl) || !coplaner_PPl(&a->end, &pl)) {
        if (mode == 1) {
            project_point_onto_plane(&a->start, &pl, &a->start);
            project_point_onto_plane(&a->end, &pl, &a->end);
            // In mode 1 a nonzero r has already been returned, so 0 loses no code here.
            return 0;
        }
        return 7;
    }
    return r;
}

static short validate_text(K_TEXT *t, short mode)
{
    short noted = 0;
    short s = (short)(validate_P(&t->origin) + validate_V(&t->normal, mode) +
                      validate_V(&t->direction, mode));
    if (s != 0) FAIL(s);
    if (vector_orientation(&t->normal, &t->direction) != 2) FAIL(8);
    if (t->height < kelmtoll.linear || t->width < kelmtoll.linear) FAIL(9);
    const double lim = TWO_PI + kelmtoll.linear;
    // Angles outside one turn either way are reduced in each mode, mode 0 included, so validation
    // can change the record: 7.0 becomes about 0.717. An angle of -3.0 is left as it is.
    if (t->first_angle < -lim || t->first_angle > lim) ang0_2pi(&t->first_angle);
    if (t->second_angle < -lim || t->second_angle > lim) ang0_2pi(&t->second_angle);
    if (t->text == NULL || t->text[0] == 0) FAIL(9);
    return noted;
}

#undef FAIL

short validate_E(K_ELEMENT *e, short mode)
{
    switch (e->type) {
    case 1:
        return validate_P(&e->point);
    case 2: {
        short s = (short)(validate_P(&e->segm.start) + validate_P(&e->segm.end));
        // A coordinate code takes precedence; zero length is examined once both ends are in range.
        if (s == 0 && dist_PP(&e->segm.start, &e->segm.end) == 0.0) return 4;
        return s;
    }
    case 3:
        return (short)(validate_P(&e->line.point) + validate_V(&e->line.direction, mode));
    case 4:
        return validate_circle(&e->circle, mode);
    case 5:
        return validate_arc(&e->arc, mode);
    case 6:
        return validate_ellipse(&e->ellipse, mode);
    case 7:
        return validate_ellipticalarc(&e->ellipticalarc, mode);
    case 14:
        return validate_text(&e->text, mode);
    case 19:
        // The spline answers with a truth value, which is mapped to 0 or 9, while the polyline
        // returns a code of its own that is passed on unchanged.
        return e->spline.validate(mode) ? 0 : 9;
    case 20:
        return e->polyline.validate(mode);
    default:
        return 3;
    }
}

/* ------------------------------------------------------------ superimposition */

/* Direction and reference point of a segment (start to end) or a line; 0
 * for a segment of zero length. */
static int line_of(const K_ELEMENT *e, K_VECTOR *dir, K_POINT *ref)
{
    if (e->type == 3) {
        *dir = e->line.direction;
        *ref = e->line.point;
        return 1;
    }
    *ref = e->segm.start;
    // nvector_PP returns 0 on success, so the comparison turns it into this function's 1. Types
    // other than 3 are read as segments, which check_superimposed ensures by filtering the types.
    return nvector_PP(&e->segm.start, &e->segm.end, dir) == 0;
}

static short superimposed_segment(const K_SEGM *a, const K_ELEMENT *second)
{
    K_LINE la;
    // Answers 2 when the second lies within the first, 3 when it covers the first, 1 for a partial
    // overlap, and 4 or 5 for equal segments running the same or the opposite way.
    if (nvector_PP(&a->start, &a->end, &la.direction) != 0) return 0;
    la.point = a->start;
    K_VECTOR d;
    K_POINT ref;
    if (!line_of(second, &d, &ref)) return 0;
    if (!parallel(&la.direction, &d)) return 0;
    if (dist_PL(&ref, &la) != 0.0) return 0;
    if (second->type == 3) return 3;
    const K_SEGM *b = &second->segm;
    // Equal segments must be caught before the containment tests, which they would also satisfy.
    // For a first segment from 0 to 10, a second from 4 to 6 then gives 2, from -5 to 15 gives 3,
    // from 5 to 15 gives 1 and from 20 to 30 gives 0.
    if (coincident_points(&a->start, &b->start) && coincident_points(&a->end, &b->end)) return 4;
    if (coincident_points(&a->start, &b->end) && coincident_points(&a->end, &b->start)) return 5;
    short bs = point_in_segment_extents(a, &b->start), be = point_in_segment_extents(a, &b->end);
    if (bs && be) return 2;
    /* Before the partial overlap: the second may hold the whole first,
     * sharing one end with it. */
    if (point_in_segment_extents(b, &a->start) && point_in_segment_extents(b, &a->end)) return 3;
    if (bs || be) return 1;
    return 0;
}

static short superimposed_line(const K_LINE *a, const K_ELEMENT *second)
{
    K_VECTOR d;
    K_POINT ref;
    if (!line_of(second, &d, &ref)) return 0;
    if (!parallel(&a->direction, &d)) return 0;
    if (dist_PL(&ref, a) != 0.0) return 0;
    // A line is unbounded, so a collinear segment or line lies within it; two equal lines also get
    // 2.
    return 2;
}

static int same_circle_of(const K_CIRCLE *a, const K_CIRCLE *b)
{
    return coplaner_CC(a, b) && coincident_points(&a->centre, &b->centre) &&
           toll_testp(a->radius - b->radius) == 0.0;
}

static short superimposed_circle(const K_CIRCLE *a, const K_ELEMENT *second)
{
    K_CIRCLE b;
    if (second->type == 5)
        convert_A_C(&second->arc, &b);
    else
        b = second->circle;
    // An arc is compared through its full circle, so it either lies on the first circle (2) or has
    // nothing in common with it that is reported.
    if (!same_circle_of(a, &b)) return 0;
    if (second->type == 5) return 2;
    return vector_orientation(&a->normal, &b.normal) == 1 ? 4 : 5;
}

static short superimposed_arc(const K_ARC *a, const K_ELEMENT *second)
{
    K_ARC b;
    if (second->type == 4)
        convert_C_A(&second->circle, &b);
    else
        b = second->arc;
    K_CIRCLE ca, cb;
    convert_A_C(a, &ca);
    convert_A_C(&b, &cb);
    if (!same_circle_of(&ca, &cb)) return 0;
    if (second->type == 4) return 3;
    /* Opposite normals: the second is turned round to run with the first,
     * the same points described the other way. */
    int reversed = vector_orientation(&a->normal, &b.normal) == -1;
    if (reversed) {
        // b is a local copy, so turning it round leaves the caller's element untouched.
        vector_mul(&b.normal, -1.0, &b.normal);
        swapP(&b.start, &b.end);
    }
    // Coincident ends stand for a full circle here. They are sorted out first because arc_angle
    // would give such an arc a sweep of 0.
    int full_a = coincident_points(&a->start, &a->end);
    int full_b = coincident_points(&b.start, &b.end);
    if (full_a || full_b) {
        if (full_a && full_b) return reversed ? 5 : 4;
        return full_a ? 2 : 3;
    }
    if (coincident_points(&a->start, &b.start) && coincident_points(&a->end, &b.end))
        return reversed ? 5 : 4;
    const double at = kelmtoll.angular;
    double A = arc_angle(a);
    if (!(A > 0.0)) A += TWO_PI;
    K_VECTOR us, vs;
    double off = 0.0;
    if (nvector_PP(&b.centre, &a->start, &us) == 0 && nvector_PP(&b.centre, &b.start, &vs) == 0)
        off = vector_angle(&us, &vs, &b.normal);
    // B is where the second arc ends, measured from the first's start without wrapping. With a
    // sweep A of 270 degrees and a second arc from 200 over 230 degrees, B is 430: its end at 70
    // lies in the first arc, yet B > A shows that it crosses the gap and is not contained.
    double B = arc_angle(&b) + off;
    if (!(B > off)) B += TWO_PI;
    short s = point_in_arc_extents(a, &b.start), e = point_in_arc_extents(a, &b.end);
    /* A common start (off 0) still leaves the second inside the first. */
    if (s && e && B <= A + at) return 2;
    short fs = point_in_arc_extents(&b, &a->start), fe = point_in_arc_extents(&b, &a->end);
    // When each arc holds both ends of the other, they overlap at two places and neither contains
    // the other, so the case falls through to 1.
    if (fs && fe && !(s && e)) return 3;
    if (s || e || fs || fe) return 1;
    return 0;
}

short check_superimposed(const K_ELEMENT *first, const K_ELEMENT *second)
{
    // The answer is given from the first element's side: a segment against the line that carries
    // it gives 3, and the same pair swapped gives 2. Pairs of unlike kinds, such as a point and a
    // line, give 0.
    short t1 = first->type, t2 = second->type;
    switch (t1) {
    case 1:
        if (t2 != 1) return 0;
        return coincident_points(&first->point, &second->point) ? 2 : 0;
    case 2:
        if (t2 != 2 && t2 != 3) return 0;
        return superimposed_segment(&first->segm, second);
    case 3:
        if (t2 != 2 && t2 != 3) return 0;
        return superimposed_line(&first->line, second);
    case 4:
        if (t2 != 4 && t2 != 5) return 0;
        return superimposed_circle(&first->circle, second);
    case 5:
        if (t2 != 4 && t2 != 5) return 0;
        return superimposed_arc(&first->arc, second);
    default:
        /* Ellipses and elliptical arcs are not compared. */
        return 0;
    }
}
