// Coincidence, arcs, coplanarity, angles, work planes, element validation
// with its repair modes, superimposition codes and duplicate removal.
// Expected values are worked out by hand; the duplicate remover's fast
// path is checked against the plain every-pair scan on crowded lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry.h"
#include "klist.h"
#include "kplatform.h"
#include "tol_fixture.h"
#include "v_elem.h"
#include "vectors.h"

namespace {

const double PI = 3.14159265358979323846;
// Offsets in the tests are written as multiples of TOL, so 0.9 * TOL is just inside the linear
// tolerance and 2 * TOL is outside; it has to stay the value handed to the fixture.
const double TOL = 1e-6;

class Validate : public TolFixture {
protected:
    Validate() : TolFixture(TOL, 1e-8, 1e-9) {}
};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }
// NZ serves wherever a plane, circle or arc is described with the opposite sense.
const K_VECTOR X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1}, NZ = {0, 0, -1};
// Takes degrees and gives a point in the plane z = 0 about the origin. polar(1, 90) has an x of
// about 6e-17 instead of 0, so its results suit checks made within a tolerance, not exact ones.
K_POINT polar(double r, double deg) { return P(r * std::cos(deg * PI / 180), r * std::sin(deg * PI / 180), 0); }

// ---------------------------------------------------------------- coincidence, arcs

TEST_F(Validate, CoincidenceIsABoxTest)
{
    K_POINT o = P(0, 0, 0), near = P(0.9 * TOL, 0.9 * TOL, 0.9 * TOL), edge = P(TOL, 0, 0);
    EXPECT_EQ(coincident_points(&o, &near), 1);  // although 1.56 t apart
    EXPECT_EQ(coincident_points(&o, &edge), 0);  // strictly below
    // b is off by half a tolerance on both axes with opposite signs, so the size of each
    // difference has to count; c agrees in x and is 2 t off in y, and one axis is enough to
    // separate two points.
    K_POINT2D a = {1, 1}, b = {1 + 0.5 * TOL, 1 - 0.5 * TOL}, c = {1, 1 + 2 * TOL};
    EXPECT_EQ(coincident_points_2D(&a, &b), 1);
    EXPECT_EQ(coincident_points_2D(&a, &c), 0);
}

TEST_F(Validate, ArcAngleAndLength)
{
    // A quarter turn about Z from (2, 0, 0) to (0, 2, 0): angle pi/2, length 2 * pi/2 = pi.
    K_ARC q = {P(0, 0, 0), 2, Z, P(2, 0, 0), P(0, 2, 0)};
    EXPECT_NEAR(arc_angle(&q), PI / 2, 1e-12);
    EXPECT_NEAR(arc_length(&q), PI, 1e-12);
    // The sweep runs counterclockwise about the normal, so turning the normal round leaves the
    // other 2 pi - pi/2 = 1.5 pi between the same ends, with length 2 * 1.5 pi = 3 pi.
    q.normal = NZ;  // the long way round
    EXPECT_NEAR(arc_angle(&q), 1.5 * PI, 1e-12);
    q.radius = -2;  // the sign does not count
    EXPECT_NEAR(arc_length(&q), 3 * PI, 1e-12);
    // Equal ends mean no sweep, not a full turn, so a whole circle cannot be described as an arc
    // with this pair of functions.
    K_ARC full = {P(0, 0, 0), 2, Z, P(2, 0, 0), P(2, 0, 0)};
    EXPECT_EQ(arc_angle(&full), 0.0);
    EXPECT_EQ(arc_length(&full), 0.0);
    // The start lies at the centre and gives no direction to measure from; the answer is 0.
    K_ARC degenerate = {P(0, 0, 0), 2, Z, P(0, 0, 0), P(0, 2, 0)};
    EXPECT_EQ(arc_angle(&degenerate), 0.0);
    // A 2D arc has no normal and runs counterclockwise: from (2, 1) round (1, 1) to (0, 1) is half
    // a turn, and with radius 1 the length equals the angle.
    K_ARC2D a2 = {{1, 1}, {2, 1}, {0, 1}, 1};
    EXPECT_NEAR(arc_angle_2D(&a2), PI, 1e-12);
    EXPECT_NEAR(arc_length_2D(&a2), PI, 1e-12);
}

// ---------------------------------------------------------------- coplanarity

TEST_F(Validate, CoplanarityOfEveryKind)
{
    K_PLANE xy = {P(0, 0, 1), Z};
    K_ELEMENT e;
    // type selects the primitive, fill the variant of it that is built below, and want is the
    // expected answer against the plane z = 1.
    struct { const char *what; short type; int fill; short want; } cases[] = {
        {"point on", 1, 0, 1}, {"point off", 1, 1, 0},
        {"segment on", 2, 0, 1}, {"segment crossing", 2, 1, 0}, {"zero segment on", 2, 2, 1},
        {"line on", 3, 0, 1}, {"line parallel above", 3, 1, 0},
        {"circle on (normal down)", 4, 0, 1}, {"circle tilted", 4, 1, 0},
        {"arc on", 5, 0, 1}, {"ellipse on", 6, 0, 1}, {"ellipse above", 6, 1, 0},
        {"elliptical arc on", 7, 0, 1}, {"text on", 14, 0, 1}, {"text upright", 14, 1, 0},
        {"spline", 19, 0, 0}, {"polyline", 20, 0, 0}, {"type 8", 8, 0, 0},
    };
    for (auto &c : cases) {
        // One element is reused for all cases, so its primitive is cleared first; otherwise values
        // of the previous kind would show through. Types 8, 19 and 20 have no branch in the switch
        // and are tested with this cleared data.
        std::memset(e.primitive, 0, sizeof e.primitive);
        e.type = c.type;
        switch (c.type) {
        case 1: e.point = c.fill ? P(1, 1, 2) : P(1, 1, 1); break;
        case 2:
            // The crossing segment starts on the plane and leaves it, so looking at the start
            // alone would pass it. The segment of no length counts as on the plane because its
            // point is.
            e.segm = c.fill == 1 ? K_SEGM{P(0, 0, 1), P(0, 0, 2)}
                     : c.fill == 2 ? K_SEGM{P(3, 3, 1), P(3, 3, 1)} : K_SEGM{P(0, 0, 1), P(4, 1, 1)};
            break;
        // The line above has a direction lying in the plane but a point at z = 2, so both the
        // point and the direction have to be tested.
        case 3: e.line = c.fill ? K_LINE{P(0, 0, 2), X} : K_LINE{P(5, 5, 1), Y}; break;
        case 4: e.circle = K_CIRCLE{P(2, 2, 1), 1, c.fill ? X : NZ}; break;
        case 5: e.arc = K_ARC{P(0, 0, 1), 1, Z, P(1, 0, 1), P(0, 1, 1)}; break;
        case 6: e.ellipse = K_ELLIPSE{P(0, 0, c.fill ? 3.0 : 1.0), X, Y, 2, 1}; break;
        // Y crossed with X points down, so this arc's plane has the opposite normal to xy and
        // still has to match it.
        case 7: e.ellipticalarc = K_ELLIPTICALARC{P(0, 0, 1), Y, X, 2, 1, P(0, 2, 1), P(1, 0, 1)}; break;
        case 14:
            e.text.origin = P(1, 2, 1);
            e.text.normal = c.fill ? X : Z;
            e.text.direction = c.fill ? Y : X;
            break;
        }
        EXPECT_EQ(coplaner(&e, &xy), c.want) << c.what;
    }
    // The same plane given by another of its points and the reverse normal; neither may affect the
    // answer.
    K_PLANE same = {P(5, -3, 1), NZ}, shifted = {P(0, 0, 1.5), Z};
    EXPECT_EQ(coplaner(&xy, &same), 1);
    EXPECT_EQ(coplaner(&xy, &shifted), 0);
    // c2 differs from c1 in centre, radius and sense yet shares its plane, while c3 is parallel
    // and 0.1 higher.
    K_CIRCLE c1 = {P(0, 0, 0), 1, Z}, c2 = {P(4, 4, 0), 3, NZ}, c3 = {P(4, 4, 0.1), 3, Z};
    EXPECT_EQ(coplaner_CC(&c1, &c2), 1);
    EXPECT_EQ(coplaner_CC(&c1, &c3), 0);
    K_POINT p = P(3, 3, 0);
    EXPECT_EQ(coplaner_PC(&p, &c1), 1);
}

// ---------------------------------------------------------------- angles, work planes

TEST_F(Validate, RelativeAndRangedAngles)
{
    // The result is the signed turn from the first angle to the second, with whole turns dropped;
    // exactly half a turn comes out as +pi.
    EXPECT_NEAR(angle_relative(0, PI / 2), PI / 2, 1e-12);
    EXPECT_NEAR(angle_relative(PI / 2, 0), -PI / 2, 1e-12);
    EXPECT_NEAR(angle_relative(0.1, 0.1 + 2 * PI), 0.0, 1e-12);
    EXPECT_NEAR(angle_relative(1, 1 + PI), PI, 1e-12);
    // The plain difference 0.25 - 3 pi/2 is about -4.46, more than half a turn, so 2 pi is added
    // and gives 0.25 + pi/2, about 1.82.
    EXPECT_NEAR(angle_relative(3 * PI / 2, 0.25), 0.25 + PI / 2, 1e-12);  // across 0
    // c is tested against the counterclockwise sweep from a to b, with both ends included. From
    // 1.5 pi to 0.5 the sweep passes 0, so 0.2 is inside although it is smaller than a. Equal a
    // and b stand for the full turn, which is why 4 lies in the range from 1 to 1.
    struct { double a, b, c; short want; } cases[] = {
        {0, PI / 2, PI / 4, 1}, {0, PI / 2, PI, 0}, {0, PI / 2, 0, 1}, {0, PI / 2, PI / 2, 1},
        {1.5 * PI, 0.5, 0.2, 1}, {1.5 * PI, 0.5, PI, 0},  // a sweep across 0
        {1, 1, 4, 1},                                     // a full turn
    };
    for (auto &k : cases) EXPECT_EQ(angle_in_range(k.a, k.b, k.c), k.want) << k.a << " " << k.b << " " << k.c;
}

TEST_F(Validate, WorkPlaneRoundTrip)
{
    K_WORKPLANE wp;
    std::memset(&wp, 0, sizeof wp);
    wp.origin = P(1, 2, 3);
    // The axes are turned 45 degrees about Z, so (2, -1, 4) maps to x = 1 + 2s + s, y = 2 + 2s - s
    // and z = 3 + 4. Taking the axes as rows instead of columns would give other x and y values.
    const double s = std::sqrt(0.5);
    wp.x_axis = K_VECTOR{s, s, 0};
    wp.y_axis = K_VECTOR{-s, s, 0};
    wp.z_axis = Z;
    K_POINT in = P(2, -1, 4), w, back;
    workplane_to_world(&wp, &in, &w);
    EXPECT_POINT(w, 1 + 3 * s, 2 + s, 7, "to world");
    world_to_workplane(&wp, &w, &back);
    EXPECT_POINT(back, 2, -1, 4, "and back");
}

TEST_F(Validate, DiscretisationLimits)
{
    K_SEGM chord = {P(0, 0, 0), P(4, 0, 0)};
    // The point is exactly 0.5 from the chord, a value a double holds without rounding, so the
    // first check shows that the limit itself is accepted.
    K_POINT p = P(2, 0.5, 0);
    EXPECT_EQ(chord_tolerance_in_limits(&chord, &p, 0.5), 1);
    EXPECT_EQ(chord_tolerance_in_limits(&chord, &p, 0.49), 0);
    // A chord of no length is accepted even with a limit of 0, although p is 1.5 away from it.
    K_SEGM none = {P(1, 1, 1), P(1, 1, 1)};
    EXPECT_EQ(chord_tolerance_in_limits(&none, &p, 0.0), 1);
    K_VECTOR a = {2, 0, 0}, b = {3, 3, 0};  // 45 degrees, whatever the lengths
    // The 1e-9 of room keeps rounding in the computed angle from deciding the outcome.
    EXPECT_EQ(angular_tolerance_in_limits(&a, &b, PI / 4 + 1e-9), 1);
    EXPECT_EQ(angular_tolerance_in_limits(&a, &b, PI / 4 - 1e-3), 0);
}

// ---------------------------------------------------------------- validation

TEST_F(Validate, PointsAndVectors)
{
    // The range includes 1e5 itself in both directions; half a unit beyond it gives code 2.
    K_POINT ok = P(1e5, -1e5, 0), bad = P(0, 0, -100000.5);
    EXPECT_EQ(validate_P(&ok), 0);
    EXPECT_EQ(validate_P(&bad), 2);
    // The zero vector has no direction to scale, so it stays an error even in a repairing mode,
    // while (0, 3, 4) becomes unit length by dividing by 5.
    K_VECTOR zero = {0, 0, 0}, longv = {0, 3, 4}, unitv = {0, 0.6, 0.8};
    EXPECT_EQ(validate_V(&zero, 1), 1);
    EXPECT_EQ(validate_V(&unitv, 0), 0);
    EXPECT_EQ(validate_V(&longv, 0), 1);
    EXPECT_EQ(longv.y, 3.0);  // mode 0 does not touch it
    EXPECT_EQ(validate_V(&longv, 2), 0);
    EXPECT_POINT(longv, 0, 0.6, 0.8, "normalised");
}

K_ELEMENT make(short type)
{
    K_ELEMENT e;
    e.type = type;
    // Radii, vectors and pointers start as zero, which several checks reject, so a test has to
    // fill in what its kind needs before it expects 0.
    std::memset(e.primitive, 0, sizeof e.primitive);
    return e;
}

TEST_F(Validate, ElementCodesAndRepairs)
{
    K_ELEMENT e = make(2);
    e.segm = K_SEGM{P(2e5, 0, 0), P(0, 3e5, 0)};
    EXPECT_EQ(validate_E(&e, 0), 4);  // two out-of-range points add up
    // Both ends are in range here, yet the code is again 4, now for a segment of no length; the
    // number alone does not tell the two causes apart.
    e.segm = K_SEGM{P(1, 1, 1), P(1, 1, 1)};
    EXPECT_EQ(validate_E(&e, 0), 4);
    e.segm.end = P(2, 1, 1);
    EXPECT_EQ(validate_E(&e, 0), 0);

    e = make(3);
    // The point is out of range and the direction is zero, and the codes of both are summed.
    e.line = K_LINE{P(2e5, 0, 0), K_VECTOR{0, 0, 0}};
    EXPECT_EQ(validate_E(&e, 0), 3);  // 2 + 1
    e.line = K_LINE{P(0, 0, 0), K_VECTOR{0, 0, 2}};
    EXPECT_EQ(validate_E(&e, 0), 1);
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_POINT(e.line.direction, 0, 0, 1, "normalised in mode 1");

    // Circles: a negative radius is repaired by turning the normal round.
    e = make(4);
    e.circle = K_CIRCLE{P(1, 1, 0), -2, Z};
    // Mode 0 reports and leaves the circle alone, so the mode 1 call further down still meets the
    // negative radius.
    EXPECT_EQ(validate_E(&e, 0), 6);
    EXPECT_EQ(e.circle.radius, -2.0);
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_EQ(e.circle.radius, 2.0);
    EXPECT_POINT(e.circle.normal, 0, 0, -1, "normal reversed");
    // A radius of 0 has no repair and gives 5 in each mode. The circle is rebuilt in every round
    // so that no mode sees what an earlier one did to it.
    for (short mode : {0, 1, 2}) {
        e.circle = K_CIRCLE{P(1, 1, 0), 0, Z};
        EXPECT_EQ(validate_E(&e, mode), 5) << mode;
    }

    // Arcs.
    e = make(5);
    // The end point is 0.1 above the arc's plane, which gives 7. Dropped onto the plane it becomes
    // (0, 1, 0), already at radius 1.
    e.arc = K_ARC{P(0, 0, 0), 1, Z, P(1, 0, 0), P(0, 1, 0.1)};
    EXPECT_EQ(validate_E(&e, 0), 7);
    EXPECT_EQ(e.arc.end.z, 0.1);
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_POINT(e.arc.end, 0, 1, 0, "onto the plane and the circle");
    // The start is in the plane but 1.5 from the centre of a unit circle, which gives 10; the
    // repair moves it along its own radius to distance 1.
    e.arc = K_ARC{P(0, 0, 0), 1, Z, P(1.5, 0, 0), P(0, 1, 0)};
    EXPECT_EQ(validate_E(&e, 0), 10);
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_POINT(e.arc.start, 1, 0, 0, "onto the circle");
    // An arc whose ends coincide gets 4, the same code as a segment of no length, in line with
    // arc_angle giving 0 for it.
    e.arc = K_ARC{P(0, 0, 0), 1, Z, P(1, 0, 0), P(1, 0, 0)};
    EXPECT_EQ(validate_E(&e, 0), 4);
    // A negative radius: mode 1 describes the same points the other way.
    e.arc = K_ARC{P(0, 0, 0), -1, Z, P(1, 0, 0), P(0, 1, 0)};
    EXPECT_EQ(validate_E(&e, 0), 6);
    // Turning the normal round alone would select the other three quarters of the circle. With the
    // ends swapped as well, going from (0, 1, 0) to (1, 0, 0) about -Z covers the same quarter as
    // before.
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_EQ(e.arc.radius, 1.0);
    EXPECT_POINT(e.arc.normal, 0, 0, -1, "normal");
    EXPECT_POINT(e.arc.start, 0, 1, 0, "start");
    EXPECT_POINT(e.arc.end, 1, 0, 0, "end");
    // In the other modes its end points still lie on the circle of |r|.
    e.arc = K_ARC{P(0, 0, 0), -1, Z, P(1, 0, 0), P(0, 1, 0)};
    // Mode 2 accepts the negative radius that mode 0 reported as 6 for the same arc.
    EXPECT_EQ(validate_E(&e, 2), 0);

    // Ellipses and elliptical arcs.
    e = make(6);
    // Both axes are unit vectors 80 degrees apart, so the missing right angle is the one thing
    // wrong with the ellipse.
    const double c80 = std::cos(80 * PI / 180), s80 = std::sin(80 * PI / 180);
    e.ellipse = K_ELLIPSE{P(0, 0, 0), X, K_VECTOR{c80, s80, 0}, 2, 1};
    EXPECT_EQ(validate_E(&e, 0), 8);
    e.ellipse = K_ELLIPSE{P(0, 0, 0), X, Y, 2, -1};
    EXPECT_EQ(validate_E(&e, 0), 5);
    e.ellipse.minor_radius = 1;
    EXPECT_EQ(validate_E(&e, 0), 0);
    e = make(7);
    // The end is 0.5 above the plane of the two axes. Mode 2 reports this without repairing it, so
    // the mode 1 call that follows still has something to project.
    e.ellipticalarc = K_ELLIPTICALARC{P(0, 0, 0), X, Y, 2, 1, P(2, 0, 0), P(0, 1, 0.5)};
    EXPECT_EQ(validate_E(&e, 0), 7);
    EXPECT_EQ(validate_E(&e, 2), 7);
    EXPECT_EQ(validate_E(&e, 1), 0);
    EXPECT_POINT(e.ellipticalarc.end, 0, 1, 0, "onto the plane");

    // Texts: angles far outside a turn are brought in even when only
    // checking.
    static char16_t hello[] = u"Hi";
    e = make(14);
    e.text.normal = Z;
    e.text.direction = X;
    e.text.height = 1;
    e.text.width = 1;
    e.text.first_angle = 7.5;
    e.text.second_angle = -1.0;
    e.text.text = hello;
    EXPECT_EQ(validate_E(&e, 0), 0);
    EXPECT_NEAR(e.text.first_angle, 7.5 - 2 * PI, 1e-12);
    EXPECT_EQ(e.text.second_angle, -1.0);  // within a turn: left as it is
    // A null text and a zero height share code 9, so the text is put back before the height is
    // broken; otherwise the second check would pass for the first reason.
    e.text.text = NULL;
    EXPECT_EQ(validate_E(&e, 0), 9);
    e.text.text = hello;
    e.text.height = 0;
    EXPECT_EQ(validate_E(&e, 0), 9);
    e.text.height = 1;
    // The text now runs along its own normal, which gives 8, the code also used for ellipse axes
    // that are not at right angles.
    e.text.direction = Z;
    EXPECT_EQ(validate_E(&e, 0), 8);

    // Types without a validation of their own give 3, the same number as a line with both its
    // point and direction wrong.
    for (short t : {0, 8, 13, 22}) {
        e = make(t);
        EXPECT_EQ(validate_E(&e, 0), 3) << t;
    }
}

TEST_F(Validate, PolylineElementsAnswerThroughTheirOwnValidation)
{
    K_ELEMENT e = make(20);
    List<K_POINT> pts(4);
    pts.append(P(0, 0, 0));
    // The second and third points are equal. create accepts them, mode 0 then reports 9, and mode
    // 1 drops one of the two.
    pts.append(P(1, 0, 0));
    pts.append(P(1, 0, 0));
    ASSERT_EQ(e.polyline.create(&pts, 0), 1);
    EXPECT_EQ(validate_E(&e, 0), 9);
    EXPECT_EQ(validate_E(&e, 1), 0);
    // Positions start at 1, so two remaining points put the next free one at 3.
    EXPECT_EQ(e.polyline.points->next_free(), 3u);
}

// ---------------------------------------------------------------- superimposition

K_ELEMENT seg(K_POINT a, K_POINT b)
{
    K_ELEMENT e = make(2);
    // The order of the ends is kept, since it decides between codes 4 and 5.
    e.segm = K_SEGM{a, b};
    return e;
}
K_ELEMENT lin(K_POINT a, K_VECTOR d)
{
    K_ELEMENT e = make(3);
    e.line = K_LINE{a, d};
    return e;
}
// All circles share the origin as centre, so a pair can differ only in radius and sense.
K_ELEMENT circ(double r, K_VECTOR n)
{
    K_ELEMENT e = make(4);
    e.circle = K_CIRCLE{P(0, 0, 0), r, n};
    return e;
}
// The arc runs counterclockwise about n on the unit circle. With NZ the angles have to be swapped
// to cover the same stretch: arc(60, 30, NZ) lies on the same points as arc(30, 60).
K_ELEMENT arc(double from, double to, K_VECTOR n = Z)
{
    K_ELEMENT e = make(5);
    e.arc = K_ARC{P(0, 0, 0), 1, n, polar(1, from), polar(1, to)};
    return e;
}

TEST_F(Validate, SuperimpositionCodes)
{
    K_ELEMENT pt1 = make(1), pt2 = make(1);
    pt1.point = P(1, 1, 1);
    pt2.point = P(1, 1, 1 + 0.5 * TOL);
    K_ELEMENT el = make(6);
    el.ellipse = K_ELLIPSE{P(0, 0, 0), X, Y, 2, 1};
    // The codes are read from a's side: 0 nothing in common, 1 partly shared, 2 b lies on a, 3 a
    // lies within b, 4 equal, 5 equal but opposite in sense. Coinciding points get 2. An arc and
    // its complement meet only at their ends and still get 1.
    struct { const char *what; K_ELEMENT a, b; short want; } cases[] = {
        {"same point", pt1, pt2, 2},
        {"segment, reversed", seg(P(0, 0, 0), P(1, 0, 0)), seg(P(1, 0, 0), P(0, 0, 0)), 5},
        {"segment, same", seg(P(0, 0, 0), P(1, 0, 0)), seg(P(0, 0, 0), P(1, 0, 0)), 4},
        {"segment, line through it", seg(P(0, 0, 0), P(1, 0, 0)), lin(P(5, 0, 0), X), 3},
        {"line, segment on it", lin(P(5, 0, 0), X), seg(P(0, 0, 0), P(1, 0, 0)), 2},
        {"line, parallel segment", lin(P(5, 1, 0), X), seg(P(0, 0, 0), P(1, 0, 0)), 0},
        {"segment inside", seg(P(0, 0, 0), P(3, 0, 0)), seg(P(1, 0, 0), P(2, 0, 0)), 2},
        {"segment overlapping", seg(P(0, 0, 0), P(2, 0, 0)), seg(P(1, 0, 0), P(3, 0, 0)), 1},
        {"segment within the second, common start", seg(P(0, 0, 0), P(1, 0, 0)),
         seg(P(0, 0, 0), P(2, 0, 0)), 3},
        {"segment within the second", seg(P(1, 0, 0), P(2, 0, 0)), seg(P(0, 0, 0), P(3, 0, 0)), 3},
        {"collinear apart", seg(P(0, 0, 0), P(1, 0, 0)), seg(P(2, 0, 0), P(3, 0, 0)), 0},
        {"crossing segments", seg(P(0, 0, 0), P(1, 0, 0)), seg(P(0, 0, 0), P(0, 1, 0)), 0},
        {"circle, arc of it", circ(1, Z), arc(0, 90), 2},
        {"circle, same", circ(1, Z), circ(1, Z), 4},
        {"circle, other sense", circ(1, Z), circ(1, NZ), 5},
        {"circle, other radius", circ(1, Z), circ(2, Z), 0},
        {"arc, its full circle", arc(0, 90), circ(1, Z), 3},
        {"arc, same", arc(0, 90), arc(0, 90), 4},
        {"arc, reversed", arc(0, 90), arc(90, 0, NZ), 5},
        {"arc, its complement", arc(0, 90), arc(0, 90, NZ), 1},
        {"arc, common start inside", arc(0, 90), arc(0, 45), 2},
        {"arc, common end inside", arc(0, 90), arc(45, 90), 2},
        {"arc, inside", arc(0, 90), arc(30, 60), 2},
        {"arc, inside given reversed", arc(0, 90), arc(60, 30, NZ), 2},
        {"arc, overlapping", arc(0, 90), arc(45, 135), 1},
        {"arc, within the second", arc(30, 60), arc(0, 90), 3},
        {"arc, within the second, common start", arc(0, 45), arc(0, 90), 3},
        {"arc, apart", arc(0, 45), arc(90, 180), 0},
        {"arc, across the axis inside", arc(300, 60), arc(330, 20), 2},
        {"ellipses are not compared", el, el, 0},
        {"point and segment", pt1, seg(P(0, 0, 0), P(1, 0, 0)), 0},
    };
    // For the arc across the axis, 300 to 60 spans 120 degrees; measured from 300, the other arc
    // runs from 30 to 80 and so lies inside. Comparing the raw angles 330 and 20 with 300 and 60
    // would not show that.
    for (auto &c : cases) EXPECT_EQ(check_superimposed(&c.a, &c.b), c.want) << c.what;
}

// ---------------------------------------------------------------- duplicate removal

std::vector<K_POINT> points_of(KLST *l)
{
    std::vector<K_POINT> v;
    // Keys run from 1 to next - 1, and a key without an entry is skipped, so the result holds the
    // entries in key order.
    for (unsigned long i = 1; i < l->next; i++) {
        K_POINT p;
        if (KLST_get(l, i, &p)) v.push_back(p);
    }
    return v;
}

// The list is initialised afresh, so a list used before has to be freed first. Element i of the
// vector goes in under key i + 1.
void fill(KLST *l, const std::vector<K_POINT> &v)
{
    KLST_init(l, sizeof(K_POINT), 4);
    for (size_t i = 0; i < v.size(); i++) KLST_put(l, i + 1, &v[i]);
}

TEST_F(Validate, DuplicatePointsByMode)
{
    K_POINT A = P(1, 2, 3), B = P(4, 5, 6);
    KLST l;
    fill(&l, {A, A, B, A});
    // Mode 1 compares neighbours: A A B A becomes A B A. Mode 0 below looks through the whole list
    // and leaves A B.
    EXPECT_EQ(delete_duplicated_points(&l, 1), 3u);  // only the run goes
    auto v = points_of(&l);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_POINT(v[2], 1, 2, 3, "the later A stays");
    KLST_free(&l);
    fill(&l, {A, A, B, A});
    EXPECT_EQ(delete_duplicated_points(&l, 0), 2u);
    v = points_of(&l);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_POINT(v[0], 1, 2, 3, "A first");
    EXPECT_POINT(v[1], 4, 5, 6, "then B");
    KLST_free(&l);

    // A chain of near points: the first is kept, and what it does not reach
    // stays although its neighbour went.
    fill(&l, {P(0, 0, 0), P(0.6 * TOL, 0, 0), P(1.2 * TOL, 0, 0)});
    // The point at 0.6 t goes because it is near 0. The one at 1.2 t is only 0.6 t from that
    // removed point but 1.2 t from the kept one, so two remain.
    EXPECT_EQ(delete_duplicated_points(&l, 0), 2u);
    KLST_free(&l);

    // Gaps are compacted first; a single point is left alone.
    fill(&l, {A, B, A});
    // This leaves A under keys 1 and 3 with nothing between them, and the two still have to be
    // found equal.
    KLST_delete(&l, 2);
    EXPECT_EQ(delete_duplicated_points(&l, 0), 1u);
    KLST_free(&l);
    fill(&l, {A});
    EXPECT_EQ(delete_duplicated_points(&l, 0), 1u);
    KLST_free(&l);
}

// The every-pair scan in list order, the reference for the fast path.
size_t reference_anywhere(const std::vector<K_POINT> &v, std::vector<K_POINT> *kept)
{
    std::vector<char> marked(v.size(), 0);
    // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
    // vector.
    for (size_t i = 0; i + 1 < v.size(); i++) {
        // A marked point does not mark others. Without this line a chain of near points would lose
        // members that no kept point reaches.
        if (marked[i]) continue;
        for (size_t j = i + 1; j < v.size(); j++)
            if (coincident_points(&v[i], &v[j])) marked[j] = 1;
    }
    for (size_t i = 0; i < v.size(); i++)
        if (!marked[i]) kept->push_back(v[i]);
    return kept->size();
}

TEST_F(Validate, DuplicatePointsAnywhereMatchTheEveryPairScan)
{
    // Crowded clusters a fraction of the tolerance wide, so that chains and
    // cell borders occur everywhere.
    unsigned s = 777;
    // A fixed seed makes each run produce the same points. The unsigned product wraps, and the
    // upper 24 bits divided by 2^24 give a value from 0 up to but not including 1.
    auto rnd = [&s]() { s = s * 1103515245u + 12345u; return (s >> 8) / 16777216.0; };
    for (int round = 0; round < 4; round++) {
        std::vector<K_POINT> v;
        for (int i = 0; i < 3000; i++) {
            // Clusters start 3 t apart in x and are 2.5 t wide, leaving gaps of 0.5 t that near
            // points can bridge; in y they start 1 t apart and are 1.5 t high, so rows overlap.
            // With 3000 points on 40 by 3 clusters, each holds about 25.
            double cx = std::floor(rnd() * 40) * 3 * TOL, cy = std::floor(rnd() * 3) * TOL;
            // The shift moves later rounds to x near -1000, -2000 and -3000, so negative and
            // larger coordinates are covered as well.
            v.push_back(P(cx + rnd() * 2.5 * TOL - 1e3 * round, cy + rnd() * 1.5 * TOL, rnd() * TOL));
        }
        std::vector<K_POINT> want;
        reference_anywhere(v, &want);
        KLST l;
        fill(&l, v);
        EXPECT_EQ(delete_duplicated_points(&l, 0), want.size()) << round;
        auto got = points_of(&l);
        // The loop below indexes both vectors by the size of one, so a difference in size has to
        // end the test here.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++) {
            // Compared exactly, since the survivors must be the original points in their original
            // order, not merged or averaged ones.
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].y, want[i].y);
        }
        KLST_free(&l);
    }
}

TEST_F(Validate, DuplicateCircles)
{
    kelmtoll.linear = 0.5;  // radii that differ by exactly the tolerance
    KLST l;
    KLST_init(&l, sizeof(K_CIRCLE), 4);
    // These values are exact in binary, so 1.5 - 1 is exactly the tolerance of 0.5 and still
    // counts as equal. The second circle is thus a duplicate of the first, 2.5 is not, and the
    // last differs from the first only in the sense of its normal.
    K_CIRCLE c[] = {{P(0, 0, 0), 1, Z}, {P(0.25, 0, 0), 1.5, Z}, {P(0, 0, 0), 2.5, Z},
                    {P(0, 0, 0), 1, NZ}};
    for (int i = 0; i < 4; i++) KLST_put(&l, (unsigned long)i + 1, &c[i]);
    EXPECT_EQ(delete_duplicated_circles(&l, 1), 3u);  // the other radius ends the run
    KLST_free(&l);
    KLST_init(&l, sizeof(K_CIRCLE), 4);
    for (int i = 0; i < 4; i++) KLST_put(&l, (unsigned long)i + 1, &c[i]);
    // Searching the whole list also finds the reversed circle at the end, leaving radii 1 and 2.5.
    EXPECT_EQ(delete_duplicated_circles(&l, 0), 2u);
    K_CIRCLE k;
    // Survivors are moved up, so the third circle is now found under key 2.
    KLST_get(&l, 2, &k);
    EXPECT_EQ(k.radius, 2.5);
    KLST_free(&l);
}

TEST_F(Validate, DuplicateRemovalWithoutMemoryOnlyCompacts)
{
    K_POINT A = P(1, 2, 3);
    KLST l;
    fill(&l, {A, A, A});
    // The gap at key 1 gives the compaction something to do.
    KLST_delete(&l, 1);
    kplat_pool_fail_at(1);  // the bit set
    // Two equal points remain: the search for duplicates is given up, but the gap is still closed,
    // so next ends at 3.
    EXPECT_EQ(delete_duplicated_points(&l, 0), 2u);
    // Switches the forced failure off again, so that later pool requests are not affected by it.
    kplat_pool_fail_at(0);
    EXPECT_EQ(l.next, 3u);
    KLST_free(&l);
}

}  // namespace
