// The element record's copy rules (which members a copy or an assignment
// carries, and that copies are independent), its layout and debug output,
// and the polyline it embeds: lifecycle, the parameter, nearest points,
// lengths, splitting, validation and the debug text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "diag_capture.h"
#include "geometry.h"
#include "kelm_test_reset.h"
#include "klist.h"
#include "list.h"
#include "v_elem.h"

namespace {

// Parameter cases below lean on this value: 1e-7 of a perimeter of 4 is a length of 4e-7, under
// this tolerance but well above the 1e-9 set for the knot tolerance.
const double TOL = 1e-6;

// Swaps the global kelmtoll for a known set of tolerances around each test and puts the saved
// block back afterwards, so tests do not depend on what ran before them. The block is zeroed
// first, so a field not set here, world_extent among them, reads 0 throughout, also in the
// validation cases with far points.
class Element : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = kelmtoll;
        std::memset(&kelmtoll, 0, sizeof kelmtoll);
        kelmtoll.linear = TOL;
        kelmtoll.angular = 1e-8;
        kelmtoll.knot = 1e-9;
    }
    void TearDown() override { kelmtoll = saved_; }
    K_TOLERANCE saved_;
};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }

// Evaluates p once per coordinate, so a call such as cpt() runs three times and must have no side
// effects. The 1e-9 margin is far tighter than TOL: a point that should have snapped to a vertex
// but stayed 4e-7 away fails here.
#define EXPECT_POINT(p, x_, y_, z_, what)         \
    do {                                          \
        EXPECT_NEAR((p).x, (x_), 1e-9) << (what); \
        EXPECT_NEAR((p).y, (y_), 1e-9) << (what); \
        EXPECT_NEAR((p).z, (z_), 1e-9) << (what); \
    } while (0)

// A cubic through four control points.
void make_spline(Spline *s, double lift)
{
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 4);
    // Only the second point depends on lift: 0 gives (1,1,0) and 2 gives (1,3,0), which lets a
    // test tell whose spline it is looking at.
    K_POINT c[] = {P(0, 0, 0), P(1, 1 + lift, 0), P(2, -1, 0), P(3, 0, 0)};
    // Positions in a KLST count from 1, hence i + 1.
    for (int i = 0; i < 4; i++) KLST_put(&pts, (unsigned long)i + 1, &c[i]);
    BS_PARAMS bp = {3, 0, 1, 0, 0, 0, 0};
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(s->create_spline_by_cpts(&pts, &bp), 1);
    KLST_free(&pts);
}

K_POINT cpt(Spline *s, unsigned long i)
{
    K_POINT p = P(0, 0, 0);
    KLST_get(&s->cpts, i, &p);
    return p;
}

// The caller owns the list. The tests delete it straight after create(), so a polyline must hold
// points of its own by then.
List<K_POINT> *points_list(std::initializer_list<K_POINT> pts)
{
    List<K_POINT> *l = new List<K_POINT>(4);
    for (const K_POINT &p : pts) l->append(p);
    return l;
}

// ---------------------------------------------------------------- the record

TEST(ElementLayout, NaturalAlignmentKeepsTheFieldOrder)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    EXPECT_EQ(offsetof(K_ELEMENT, type), 0u);
    EXPECT_LT(offsetof(K_ELEMENT, type), offsetof(K_ELEMENT, spline));
    EXPECT_EQ(offsetof(K_ELEMENT, polyline), offsetof(K_ELEMENT, spline) + sizeof(Spline));
    EXPECT_EQ(offsetof(K_ELEMENT, user), offsetof(K_ELEMENT, polyline) + sizeof(Polyline));
    EXPECT_EQ(offsetof(K_ELEMENT, point), offsetof(K_ELEMENT, user) + sizeof(UserDefID));
    // point and text start at the same place: the plain kinds share storage, so only the one that
    // type names is meaningful.
    EXPECT_EQ(offsetof(K_ELEMENT, text), offsetof(K_ELEMENT, point));
#pragma GCC diagnostic pop
    EXPECT_EQ(sizeof(((K_ELEMENT *)0)->primitive), sizeof(K_TEXT));
#if defined(_WIN32) && !defined(_WIN64)
    EXPECT_EQ(sizeof(K_ELEMENT), 296u);
#endif
}

TEST_F(Element, CopiesOfASplineAreIndependent)
{
    K_ELEMENT a;
    EXPECT_EQ(a.type, 0);
    make_spline(&a.spline, 0);
    a.type = 19;
    K_ELEMENT b(a);
    ASSERT_EQ(b.type, 19);
    ASSERT_EQ(b.spline.cpts.next, a.spline.cpts.next);
    K_POINT moved = P(9, 9, 9);
    // Overwrites a point in the copy; if the two shared storage, a would now read (9,9,9) at
    // position 2.
    KLST_put(&b.spline.cpts, 2, &moved);
    EXPECT_POINT(cpt(&a.spline, 2), 1, 1, 0, "source unchanged");
    K_ELEMENT c;
    c = a;
    // A different position from the one changed in b, so that position 2 of c can still show what
    // the assignment brought over.
    KLST_put(&c.spline.cpts, 3, &moved);
    EXPECT_POINT(cpt(&a.spline, 3), 2, -1, 0, "source unchanged by assignment");
    EXPECT_POINT(cpt(&c.spline, 2), 1, 1, 0, "assigned copy");
}

TEST_F(Element, OnlyTheActiveKindIsCopied)
{
    K_ELEMENT a;
    make_spline(&a.spline, 0);  // a former spline stays in the member
    a.type = 4;
    a.circle = K_CIRCLE{P(1, 2, 3), 4, K_VECTOR{0, 0, 1}};
    K_ELEMENT b(a);
    EXPECT_EQ(b.type, 4);
    EXPECT_POINT(b.circle.centre, 1, 2, 3, "circle");
    EXPECT_EQ(b.circle.radius, 4.0);
    // next is one past the last position in use, so a copied spline would leave it above 0.
    EXPECT_EQ(b.spline.cpts.next, 0u) << "the spline is not copied for a circle";

    // Assignment keeps what the target's other members held.
    K_ELEMENT c;
    // Lifted by 2 so that position 2 reads (1,3,0) if the target keeps its spline and (1,1,0) if
    // the one left in a came across.
    make_spline(&c.spline, 2);
    // Serves as a marker only; this polyline has no points.
    c.polyline.closed = 1;
    c = a;
    EXPECT_EQ(c.type, 4);
    EXPECT_POINT(cpt(&c.spline, 2), 1, 3, 0, "the target's own spline");
    EXPECT_EQ(c.polyline.closed, 1);

    // Polylines are deep copies too.
    K_ELEMENT p;
    List<K_POINT> *l = points_list({P(0, 0, 0), P(1, 0, 0)});
    p.polyline.create(l, 1);
    delete l;
    p.type = 20;
    K_ELEMENT q(p);
    ASSERT_NE(q.polyline.points, nullptr);
    EXPECT_NE(q.polyline.points, p.polyline.points);
    EXPECT_EQ(q.polyline.closed, 1);
    K_POINT *first = nullptr;
    q.polyline.points->getptr(1, &first);
    // getptr gives the address inside the list, so this writes to q's own point. Had the lists
    // been shared, p would read 5 below.
    first->x = 5;
    p.polyline.points->getptr(1, &first);
    EXPECT_EQ(first->x, 0.0);
}

class Custom : public UserDefElement {
public:
    UserDefElement *Clone() override { return new (std::nothrow) Custom; }
};

TEST_F(Element, UserElementsStayWithTheirRecord)
{
    Custom proto;
    K_ELEMENT a;
    a.user.Set(7, &proto);
    a.type = 21;
    // The copy says type 21 but carries no user object, so code handling a copied element must
    // expect a null class pointer.
    K_ELEMENT b(a);
    EXPECT_EQ(b.type, 21);
    EXPECT_EQ(b.user.GetClassPtr(), nullptr);
    EXPECT_EQ(b.user.GetID(), 0u);
    // Assignment leaves the target's user as it was.
    K_ELEMENT c;
    c.user.Set(3, &proto);
    // Read back after Set, so the comparison holds whether the record keeps the prototype itself
    // or a clone of it.
    UserDefElement *held = c.user.GetClassPtr();
    c = a;
    EXPECT_EQ(c.user.GetID(), 3u);
    EXPECT_EQ(c.user.GetClassPtr(), held);
}

TEST_F(Element, SelfAssignmentAndSharedText)
{
    K_ELEMENT a;
    make_spline(&a.spline, 0);
    a.type = 19;
    // An assignment that released the target's points before reading the source would lose them
    // here, as both are the same element.
    K_ELEMENT &alias = a;
    a = alias;
    EXPECT_EQ(a.type, 19);
    EXPECT_POINT(cpt(&a.spline, 4), 3, 0, 0, "unchanged");

    static char16_t words[] = u"shared";
    K_ELEMENT t;
    t.type = 14;
    // Clears the shared storage, which is as large as K_TEXT, so the text fields not set below are
    // defined when the record is copied.
    std::memset(t.primitive, 0, sizeof t.primitive);
    t.text.text = words;
    t.text.height = 2.5;
    {
        // Copies share the character pointer, so whoever supplied the text still owns it and must
        // keep it alive for every copy. The inner scope destroys this copy before the text is read
        // again.
        K_ELEMENT copy(t);
        EXPECT_EQ(copy.text.text, words);
        EXPECT_EQ(copy.text.height, 2.5);
    }
    EXPECT_EQ(t.text.text[0], u's');  // the copy did not free it

    // A list of elements copies its items by these rules.
    List<K_ELEMENT> l(2);
    l.append(a);
    List<K_ELEMENT> m(l);
    K_ELEMENT *in_m = nullptr;
    ASSERT_EQ(m.getptr(1, &in_m), 1);
    K_POINT moved = P(8, 8, 8);
    KLST_put(&in_m->spline.cpts, 1, &moved);
    K_ELEMENT *in_l = nullptr;
    l.getptr(1, &in_l);
    EXPECT_POINT(cpt(&in_l->spline, 1), 0, 0, 0, "list copies are deep");
}

TEST_F(Element, DebugOutputNamesTheType)
{
    set_env("KC_DEVELOPEMENT", "1");
    // The reset has to follow set_env, so that the next look at the variable sees the new value;
    // the end of the test repeats the pair in the same order. Only EXPECT checks stand between, so
    // a failed check still reaches that cleanup.
    kelm_test_reset_once_state();
    {
        CaptureDiagnostics cap;
        K_ELEMENT e;
        e.DebugOutput("empty");
        e.type = 4;
        e.DebugOutput("circle");
        List<K_POINT> *l = points_list({P(0, 0, 0), P(1, 2, 3)});
        e.polyline.create(l, 0);
        delete l;
        e.type = 20;
        e.DebugOutput("poly");
        std::string all;
        // Joined into one string so that the searches do not depend on how the output was divided
        // into messages.
        for (auto &c : captured()) all += c.text;
        EXPECT_NE(all.find("empty : K_ELEMENT 0\n"), std::string::npos) << all;
        EXPECT_NE(all.find("circle : K_ELEMENT 4\n"), std::string::npos) << all;
        EXPECT_NE(all.find("Polyline poly open with 2 points\n"), std::string::npos) << all;
        EXPECT_NE(all.find("2 - 1.000,2.000,3.000\n"), std::string::npos) << all;
    }
    unset_env("KC_DEVELOPEMENT");
    kelm_test_reset_once_state();
}

// ---------------------------------------------------------------- the polyline

TEST_F(Element, PolylineLifecycle)
{
    Polyline a;
    EXPECT_EQ(a.points, nullptr);
    EXPECT_EQ(a.closed, 0);
    List<K_POINT> src(4);
    src.append(P(0, 0, 0));
    src.append(P(1, 0, 0));
    src.append(P(2, 0, 0));
    src.remove(2);  // absent positions are dropped
    EXPECT_EQ(a.create(&src, 5), 1);
    // Any nonzero closure is stored as 1, here from 5.
    EXPECT_EQ(a.closed, 1);
    ASSERT_EQ(a.points->next_free(), 3u);
    Polyline b(a);
    Polyline c;
    c = a;
    c = c;
    EXPECT_EQ(c.points->next_free(), 3u);
    EXPECT_NE(b.points, a.points);
    {
        CaptureDiagnostics cap;
        List<K_POINT> none(2);
        // Refusing an empty list must leave the earlier two points in place, which is checked
        // after the capture ends.
        EXPECT_EQ(a.create(&none, 0), 0);  // an assertion; the polyline stays
        EXPECT_EQ(captured().size(), 1u);
    }
    EXPECT_EQ(a.points->next_free(), 3u);

    Polyline straight;
    List<K_POINT> *l = points_list({P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(2, 1, 0), P(2, 3, 0)});
    straight.create(l, 0);
    delete l;
    // Returns 1 when it dropped points and 0 when there was nothing to drop, as the second call
    // shows.
    EXPECT_EQ(straight.compact(), 1);
    EXPECT_EQ(straight.points->next_free(), 4u);  // (0,0,0) (2,0,0) (2,3,0)
    EXPECT_EQ(straight.compact(), 0);
}

TEST_F(Element, PolylineParameter)
{
    Polyline sq;
    List<K_POINT> *l = points_list({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)});
    sq.create(l, 1);
    delete l;
    // The parameter is the fraction of the total length, here 4 with the closing side. 0.875 means
    // 3.5 along: half way down the side from (0,1) back to (0,0).
    struct { double t; K_POINT want; } cases[] = {
        {0.0, P(0, 0, 0)}, {0.125, P(0.5, 0, 0)}, {0.75, P(0, 1, 0)},
        {0.875, P(0, 0.5, 0)}, {1.0, P(0, 0, 0)},
        // Above the knot tolerance but within the vertex snap of point 1.
        {1e-7, P(0, 0, 0)},
    };
    for (auto &c : cases) {
        K_POINT p = P(9, 9, 9);
        double t = -1;
        sq.get_virtual_parametric_point(c.t, &p, &t);
        EXPECT_POINT(p, c.want.x, c.want.y, c.want.z, c.t);
        // The parameter comes back as asked, even where the point was snapped to a vertex.
        EXPECT_EQ(t, c.t);
    }
    K_POINT p = P(9, 9, 9);
    sq.get_virtual_parametric_point(1.5, &p, NULL);
    EXPECT_POINT(p, 9, 9, 9, "outside: nothing written");
    // At an inner vertex the direction is the incoming segment's.
    K_VECTOR d1, d2;
    // 0.25 is the corner (1,0), where the outgoing direction would be (0,1,0). The vector has
    // length 1, not the 4 that a derivative by the parameter would have.
    ASSERT_EQ(sq.point_derivatives(0.25, &p, &d1, &d2), 1);
    EXPECT_POINT(p, 1, 0, 0, "vertex");
    EXPECT_POINT(d1, 1, 0, 0, "incoming");
    EXPECT_POINT(d2, 0, 0, 0, "no second derivative");
    // At the start the leaving segment counts, even on a closed polyline, whose closing side would
    // give (0,-1,0).
    ASSERT_EQ(sq.point_derivatives(1e-7, &p, &d1, NULL), 1);
    EXPECT_POINT(p, 0, 0, 0, "snapped to the start");
    EXPECT_POINT(d1, 1, 0, 0, "leaving the start");
    K_FRENET_FRAME f;
    // 0.6 of 4 is 2.4, on the third side, which runs from (1,1) to (0,1).
    ASSERT_EQ(sq.frenet_frame(0.6, &f), 1);
    EXPECT_EQ(f.parameter, 0.6);
    EXPECT_POINT(f.tangent, -1, 0, 0, "tangent");
    EXPECT_EQ(f.curvature, 0.0);

    Polyline open;
    l = points_list({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)});
    open.create(l, 0);
    delete l;
    open.get_virtual_parametric_point(1.0, &p, NULL);
    EXPECT_POINT(p, 1, 1, 0, "open end");
    // A deleted first position (before a compaction) gives nothing at the
    // start instead of reading through a missing point.
    Polyline holed(open);
    // Removal leaves position 1 absent without moving the others up. It is done on a copy because
    // open is used again below.
    holed.points->remove(1);
    p = P(9, 9, 9);
    holed.get_virtual_parametric_point(0.0, &p, NULL);
    EXPECT_POINT(p, 9, 9, 9, "absent first point");
    EXPECT_EQ(holed.point_derivatives(0.0, &p, &d1, NULL), 0);
    K_POINT s, e;
    EXPECT_EQ(open.get_start_end_point(&s, &e), 1);
    EXPECT_POINT(e, 1, 1, 0, "end point");
    EXPECT_EQ(sq.get_start_end_point(&s, &e), 1);
    EXPECT_POINT(e, 0, 0, 0, "closed: end = start");
}

TEST_F(Element, PolylineNearestPointLengthAndSplit)
{
    Polyline pl;
    List<K_POINT> *l = points_list({P(0, 0, 0), P(2, 0, 0), P(2, 2, 0)});
    pl.create(l, 0);
    delete l;
    K_POINT q = P(1, 1, 0), foot;
    double d, t;
    // The point is 1 away from both segments, at (1,0) and at (2,1). The first gives parameter
    // 1/4.
    ASSERT_EQ(pl.project_point_onto(&q, &foot, &d, &t, NULL), 1);
    EXPECT_POINT(foot, 1, 0, 0, "earlier segment on a tie");
    EXPECT_EQ(d, 1.0);
    EXPECT_NEAR(t, 0.25, 1e-12);
    K_POINT beyond = P(3, -1, 0);  // past the corner of both segments' extents
    // The foot must fall within a segment: x = 3 is past the first and y = -1 before the second,
    // and the corner is not offered instead. The distance is then 0, as for a point on the
    // polyline, so callers must test the return value.
    EXPECT_EQ(pl.project_point_onto(&beyond, &foot, &d, &t, NULL), 0);
    EXPECT_EQ(d, 0.0);

    EXPECT_NEAR(pl.length(NULL, NULL), 4.0, 1e-12);
    K_POINT a = P(1, 0.5, 0), b = P(2.5, 1.5, 0);
    // Both points are projected first: a lands at (1,0), 1 along, and b at (2,1.5), 3.5 along, so
    // 2.5 lies between them in either order. A null stands for the start or the end: 4 - 1 = 3 and
    // 3.5 - 0.
    EXPECT_NEAR(pl.length(&a, &b), 2.5, 1e-9);
    EXPECT_NEAR(pl.length(&b, &a), 2.5, 1e-9);
    EXPECT_NEAR(pl.length(&a, NULL), 3.0, 1e-9);
    EXPECT_NEAR(pl.length(NULL, &b), 3.5, 1e-9);
    EXPECT_EQ(pl.length(&beyond, NULL), 0.0);

    Polyline sq;
    l = points_list({P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0)});
    sq.create(l, 1);
    delete l;
    EXPECT_NEAR(sq.length(NULL, NULL), 4.0, 1e-12);  // the perimeter

    Polyline first, second;
    // The cut falls on the vertex (2,0), which goes into both halves: two points each, so
    // next_free is 3.
    ASSERT_EQ(pl.split(0.5, &first, &second), 1);
    ASSERT_EQ(first.points->next_free(), 3u);
    ASSERT_EQ(second.points->next_free(), 3u);
    K_POINT *x = nullptr;
    first.points->getptr(2, &x);
    EXPECT_POINT(*x, 2, 0, 0, "shared vertex");
    second.points->getptr(1, &x);
    EXPECT_POINT(*x, 2, 0, 0, "shared vertex");
    // A cut inside a segment adds a point to both halves, giving two and three points. The outputs
    // are reused, so a split replaces what they held.
    ASSERT_EQ(pl.split(0.25, &first, &second), 1);
    first.points->getptr(2, &x);
    EXPECT_POINT(*x, 1, 0, 0, "cut point");
    EXPECT_EQ(second.points->next_free(), 4u);
    EXPECT_EQ(pl.split(0.0, &first, &second), 0);  // both asked: 0, second a copy
    EXPECT_EQ(second.points->next_free(), 4u);
    // The same cut succeeds when only the second half is asked for, so the result depends on which
    // outputs are passed.
    EXPECT_EQ(pl.split(0.0, NULL, &second), 1);
    // Splitting the closed square through its closing segment.
    ASSERT_EQ(sq.split(0.875, &first, NULL), 1);
    EXPECT_EQ(first.closed, 0);
    EXPECT_NEAR(first.length(NULL, NULL), 3.5, 1e-12);

    K_POINT at;
    // Takes a length, not a parameter. 5.0 below exceeds the total by 1 and runs on along the last
    // segment's direction, from (2,2) to (2,3), instead of stopping at the end.
    ASSERT_EQ(pl.project_point_on(2.0, &at, &t), 1);
    EXPECT_POINT(at, 2, 0, 0, "half the length");
    EXPECT_NEAR(t, 0.5, 1e-12);
    ASSERT_EQ(pl.project_point_on(5.0, &at, NULL), 1);
    EXPECT_POINT(at, 2, 3, 0, "beyond the end");
}

TEST_F(Element, PolylineBoxPlaneAndValidation)
{
    Polyline pl;
    List<K_POINT> *l = points_list({P(0, 0, 1), P(3, -1, 1), P(2, 4, 1)});
    pl.create(l, 1);
    delete l;
    K_BOUNDS b;
    pl.bbox(&b);
    EXPECT_POINT(b.min, 0, -1, 1, "min");
    EXPECT_POINT(b.max, 3, 4, 1, "max");
    K_PLANE p;
    ASSERT_EQ(pl.plane(&p), 1);
    // The sign of the normal is left open, hence the absolute value.
    EXPECT_NEAR(std::fabs(p.normal.z), 1.0, 1e-12);
    K_PLANE z1 = {P(0, 0, 1), K_VECTOR{0, 0, 1}}, z2 = {P(0, 0, 2), K_VECTOR{0, 0, 1}};
    EXPECT_EQ(pl.coplaner(&z1), 1);
    EXPECT_EQ(pl.coplaner(&z2), 0);
    Polyline collinear;
    l = points_list({P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(2, 1, 0)});
    collinear.create(l, 0);
    delete l;
    // A 0 does not mean the points are not planar: all four lie in z = 0, but the first three are
    // in one line.
    EXPECT_EQ(collinear.plane(&p), 0);

    Polyline v;
    l = points_list({P(0, 0, 0), P(1, 0, 0), P(2, 0, 0)});
    v.create(l, 0);
    delete l;
    // Without repair a point in the middle of a straight run is accepted and kept; with repair it
    // is removed, and the result is 0 both times.
    EXPECT_EQ(v.validate(0), 0);
    EXPECT_EQ(v.points->next_free(), 4u);
    EXPECT_EQ(v.validate(1), 0);
    EXPECT_EQ(v.points->next_free(), 3u);  // the midpoint went

    // As the cases show, 0 means usable, 9 too few distinct points or a repeat left in place, and
    // 2 a point too far out. Repair drops a repeat, but cannot help when that leaves a single
    // point.
    struct { const char *what; std::initializer_list<K_POINT> pts; short repair, want; } cases[] = {
        {"one point", {P(0, 0, 0)}, 0, 9},
        {"repeated point", {P(0, 0, 0), P(0, 0, 0), P(1, 0, 0)}, 0, 9},
        {"repeated point repaired", {P(0, 0, 0), P(0, 0, 0), P(1, 0, 0)}, 1, 0},
        {"no length", {P(1, 1, 1), P(1, 1, 1)}, 1, 9},
        {"far point", {P(0, 0, 0), P(2e5, 0, 0)}, 0, 2},
        {"far first point", {P(-2e5, 0, 0), P(0, 0, 0)}, 0, 2},
    };
    for (auto &c : cases) {
        Polyline w;
        List<K_POINT> *pts = points_list(c.pts);
        w.create(pts, 0);
        delete pts;
        EXPECT_EQ(w.validate(c.repair), c.want) << c.what;
    }
    Polyline r;
    l = points_list({P(0, 0, 0), P(1, 0, 0), P(2, 2, 0)});
    r.create(l, 0);
    delete l;
    Polyline rev(r);
    rev.reverse();
    // Both results are nonzero: 5 for the same points in opposite order, 4 for the same order.
    // Callers that care about direction must compare the value.
    EXPECT_EQ(r.identical(&rev), 5);
    EXPECT_EQ(r.identical(&r), 4);
    K_POINT *x = nullptr;
    rev.points->getptr(1, &x);
    EXPECT_POINT(*x, 2, 2, 0, "reversed");
}

}  // namespace
