// Ordering points along an element relative to a reference plane: the
// signed keys of every supported kind, the exchange-sort order of equal
// keys, the nearest point on each side, and the cases that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bit_bob.h"
#include "geometry.h"
#include "klist.h"
#include "tol_fixture.h"
#include "v_elem.h"

namespace {

const double PI = 3.14159265358979323846;

class OrderPoints : public TolFixture {
protected:
    OrderPoints() : TolFixture(1e-6, 1e-8, 1e-9) {}
    void TearDown() override { KLST_free(&list_); }
    void fill(const std::vector<K_POINT> &v)
    {
        KLST_free(&list_);
        KLST_init(&list_, sizeof(K_POINT), 4);
        for (size_t i = 0; i < v.size(); i++) KLST_put(&list_, i + 1, &v[i]);
    }
    K_POINT at(unsigned long i)
    {
        K_POINT p = {0, 0, 0};
        KLST_get(&list_, i, &p);
        return p;
    }
    KLST list_ = {};
};

K_POINT P(double x, double y, double z) { return K_POINT{x, y, z}; }
K_POINT polar(double deg) { return P(std::cos(deg * PI / 180), std::sin(deg * PI / 180), 0); }
const K_VECTOR X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};

TEST_F(OrderPoints, SegmentSortAndNearestOnEachSide)
{
    K_ELEMENT e;
    e.type = 2;
    e.segm = K_SEGM{P(0, 0, 0), P(10, 0, 0)};
    K_PLANE ref = {P(5, 0, 0), X};
    fill({P(8, 0, 0), P(2, 0, 0), P(6, 0, 0), P(4, 0, 0), P(5, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 5u);
    double want[] = {2, 4, 5, 6, 8};
    for (unsigned long i = 1; i <= 5; i++) EXPECT_EQ(at(i).x, want[i - 1]) << i;

    fill({P(8, 0, 0), P(5, 0, 0), P(2, 0, 0), P(6, 0, 0), P(4, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 1, &list_), 2u);
    EXPECT_EQ(at(1).x, 4.0);  // the greatest negative key
    EXPECT_EQ(at(2).x, 6.0);  // the smallest positive key
    EXPECT_EQ(at(5).x, 4.0);  // the rest stays where it was
    // A point on the plane is never taken.
    fill({P(5, 0, 0), P(7, 0, 0), P(5, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 1, &list_), 1u);
    EXPECT_EQ(at(1).x, 7.0);
    fill({P(5, 0, 0), P(5, 3, 0)});
    EXPECT_EQ(order_points(&e, &ref, 1, &list_), 0u);
}

TEST_F(OrderPoints, EqualKeysEndWhereTheExchangesLeaveThem)
{
    K_ELEMENT e;
    e.type = 3;
    e.line = K_LINE{P(0, 0, 0), X};
    K_PLANE ref = {P(5, 0, 0), X};
    // Keys 2, 1, 1, 0: the exchanges put the second 1 before the first.
    fill({P(7, 0, 0), P(6, 1, 0), P(6, 2, 0), P(5, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 4u);
    EXPECT_POINT(at(1), 5, 0, 0, "0");
    EXPECT_POINT(at(2), 6, 2, 0, "second 1");
    EXPECT_POINT(at(3), 6, 1, 0, "first 1");
    EXPECT_POINT(at(4), 7, 0, 0, "2");
}

TEST_F(OrderPoints, CircleKeysTakeTheShorterWayRound)
{
    K_ELEMENT e;
    e.type = 4;
    e.circle = K_CIRCLE{P(0, 0, 0), 1, Z};
    K_PLANE ref = {P(1, 0, 0), Y};
    // Keys: 30 -> pi/6, 300 -> -pi/3, 170 -> 17pi/18, 190 -> -17pi/18.
    fill({polar(30), polar(300), polar(170), polar(190)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 4u);
    double want[] = {190, 300, 30, 170};
    for (unsigned long i = 1; i <= 4; i++) {
        K_POINT w = polar(want[i - 1]);
        EXPECT_POINT(at(i), w.x, w.y, 0, want[i - 1]);
    }
    fill({polar(170), polar(300), polar(30), polar(190)});
    EXPECT_EQ(order_points(&e, &ref, 1, &list_), 2u);
    EXPECT_POINT(at(1), polar(300).x, polar(300).y, 0, "nearest behind");
    EXPECT_POINT(at(2), polar(30).x, polar(30).y, 0, "nearest ahead");
}

TEST_F(OrderPoints, ArcKeysFollowTheArc)
{
    K_ELEMENT e;
    e.type = 5;
    e.arc = K_ARC{P(0, 0, 0), 1, Z, polar(0), polar(180)};
    // The reference plane through the arc's start: every piece from it to a
    // point of the arc lies on the arc, so the keys grow along the arc.
    K_PLANE at_start = {polar(0), Y};
    fill({polar(135), polar(45), polar(90)});
    EXPECT_EQ(order_points(&e, &at_start, 0, &list_), 3u);
    double want[] = {45, 90, 135};
    for (unsigned long i = 1; i <= 3; i++) {
        K_POINT w = polar(want[i - 1]);
        EXPECT_POINT(at(i), w.x, w.y, 0, want[i - 1]);
    }
    // All of them lie ahead of the plane: the nearest is the first one.
    fill({polar(135), polar(45), polar(90)});
    EXPECT_EQ(order_points(&e, &at_start, 1, &list_), 1u);
    EXPECT_POINT(at(1), polar(45).x, polar(45).y, 0, "nearest ahead of the start");
    // Through the middle, facing along the arc: one point on each side.
    K_PLANE middle = {polar(90), K_VECTOR{-1, 0, 0}};
    fill({polar(20), polar(135), polar(45), polar(160)});
    EXPECT_EQ(order_points(&e, &middle, 1, &list_), 2u);
    EXPECT_POINT(at(1), polar(45).x, polar(45).y, 0, "behind");
    EXPECT_POINT(at(2), polar(135).x, polar(135).y, 0, "ahead");
}

TEST_F(OrderPoints, SplineKeysAreCurveLengths)
{
    K_ELEMENT e;
    KLST pts;
    KLST_init(&pts, sizeof(K_POINT), 4);
    K_POINT c[] = {P(0, 0, 0), P(1, 0, 0), P(2, 0, 0), P(3, 0, 0)};
    for (int i = 0; i < 4; i++) KLST_put(&pts, (unsigned long)i + 1, &c[i]);
    BS_PARAMS bp = {1, 0, 1, 0, 0, 0, 0};
    ASSERT_EQ(e.spline.create_spline_by_cpts(&pts, &bp), 1);
    KLST_free(&pts);
    e.type = 19;
    K_PLANE ref = {P(1, 0, 0), X};
    fill({P(2.5, 0, 0), P(0.5, 0, 0), P(2, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 3u);
    EXPECT_NEAR(at(1).x, 0.5, 1e-9);
    EXPECT_NEAR(at(2).x, 2.0, 1e-9);
    EXPECT_NEAR(at(3).x, 2.5, 1e-9);
}

TEST_F(OrderPoints, CasesThatChangeNothing)
{
    K_ELEMENT e;
    e.type = 2;
    e.segm = K_SEGM{P(0, 0, 0), P(10, 0, 0)};
    K_PLANE ref = {P(5, 0, 0), X};
    fill({P(8, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 1u);
    EXPECT_EQ(order_points(&e, &ref, 1, &list_), 1u);  // fewer than two: at once
    EXPECT_EQ(at(1).x, 8.0);
    fill({});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 0u);
    fill({P(8, 0, 0), P(2, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 2, &list_), 2u);  // another mode
    EXPECT_EQ(at(1).x, 8.0);
    // Other kinds give every point the same key: the order stays.
    e.type = 6;
    e.ellipse = K_ELLIPSE{P(0, 0, 0), X, Y, 2, 1};
    fill({P(8, 0, 0), P(2, 0, 0), P(3, 0, 0)});
    EXPECT_EQ(order_points(&e, &ref, 0, &list_), 3u);
    EXPECT_EQ(at(1).x, 8.0);
    EXPECT_EQ(at(2).x, 2.0);
    EXPECT_EQ(at(3).x, 3.0);
}

}  // namespace
