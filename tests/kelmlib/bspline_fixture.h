// bspline_fixture.h: what the spline tests share: the tolerances they run
// with, builders of splines from literal control points and knots, curve
// sampling and a comparison that tells whether a spline changed at all.
#ifndef BSPLINE_FIXTURE_H
#define BSPLINE_FIXTURE_H

#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "bspline.h"
#include "klist.h"
#include "krecords.h"

static const double kPi = 3.14159265358979323846;

// Metre-scale tolerances as a host hands them over: linear 1e-6, knot
// 0.001 x linear, chords within 1e-5, steps of at most 0.05 rad.
class SplineTest : public ::testing::Test {
protected:
    K_TOLERANCE saved_;
    void SetUp() override
    {
        saved_ = kelmtoll;
        memset(&kelmtoll, 0, sizeof(kelmtoll));
        kelmtoll.linear = 1e-6;
        kelmtoll.angular = 1e-6;
        kelmtoll.linear_x10 = 1e-5;
        kelmtoll.knot = 1e-9;
        kelmtoll.concatenation = 1e-6;
        kelmtoll.chord = 1e-5;
        kelmtoll.step_angle = 0.05;
    }
    void TearDown() override { kelmtoll = saved_; }
};

inline K_POINT P3(double x, double y, double z = 0.0)
{
    K_POINT p = {x, y, z};
    return p;
}

inline double dist(const K_POINT &a, const K_POINT &b)
{
    return sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A spline filled as an importer fills it (init_db, then the lists).
inline void fill(Spline &s, short order, short flags, const std::vector<K_POINT> &cp,
                 const std::vector<double> &kn, const std::vector<double> &w = {})
{
    s.init_db(order, flags, cp.size(), kn.size(), w.size());
    for (size_t i = 0; i < cp.size(); i++) KLST_put(&s.cpts, i + 1, &cp[i]);
    for (size_t i = 0; i < kn.size(); i++) KLST_put(&s.knots, i + 1, &kn[i]);
    for (size_t i = 0; i < w.size(); i++) KLST_put(&s.weights, i + 1, &w[i]);
}

// A point list for create_spline_by_cpts (the caller frees it).
inline void point_list(KLST *l, const std::vector<K_POINT> &pts)
{
    KLST_init(l, sizeof(K_POINT), pts.size() + 1);
    for (size_t i = 0; i < pts.size(); i++) KLST_put(l, i + 1, &pts[i]);
}

inline short create(Spline &s, const std::vector<K_POINT> &pts, short degree, short periodic,
                    short uniform, short rational)
{
    KLST l;
    point_list(&l, pts);
    BS_PARAMS bp = {degree, periodic, uniform, rational, 0, 0, 0};
    short r = s.create_spline_by_cpts(&l, &bp);
    KLST_free(&l);
    return r;
}

inline K_POINT at(Spline &s, double t)
{
    K_POINT p = {NAN, NAN, NAN};
    EXPECT_EQ(s.point_derivatives(t, &p, NULL, NULL), 1) << "t = " << t;
    return p;
}

inline std::vector<double> knots_of(const Spline &s)
{
    std::vector<double> v;
    for (uint32_t i = 1; i < s.knots.next; i++) v.push_back(((const double *)s.knots.data)[i - 1]);
    return v;
}

inline std::vector<K_POINT> cpts_of(const Spline &s)
{
    std::vector<K_POINT> v;
    for (uint32_t i = 1; i < s.cpts.next; i++) v.push_back(((const K_POINT *)s.cpts.data)[i - 1]);
    return v;
}

inline std::vector<double> weights_of(const Spline &s)
{
    std::vector<double> v;
    for (uint32_t i = 1; i < s.weights.next; i++) v.push_back(((const double *)s.weights.data)[i - 1]);
    return v;
}

inline void range_of(const Spline &s, double *lo, double *hi)
{
    s.get_knot_start_end_intervals(lo, hi);
}

// Every field and every list entry the same, bit for bit.
inline bool same_spline(const Spline &a, const Spline &b)
{
    if (a.flags != b.flags || a.order != b.order || a.error != b.error) return false;
    std::vector<double> ka = knots_of(a), kb = knots_of(b), wa = weights_of(a), wb = weights_of(b);
    std::vector<K_POINT> pa = cpts_of(a), pb = cpts_of(b);
    if (ka != kb || wa != wb || pa.size() != pb.size()) return false;
    return pa.empty() || memcmp(pa.data(), pb.data(), pa.size() * sizeof(K_POINT)) == 0;
}

// The largest distance between a(lo_a + u (hi_a - lo_a)) and
// b(lo_b + u (hi_b - lo_b)) over u = i / samples, i = 0 .. samples - 1.
inline double max_gap(Spline &a, Spline &b, int samples = 200)
{
    double la, ha, lb, hb, worst = 0.0;
    range_of(a, &la, &ha);
    range_of(b, &lb, &hb);
    for (int i = 0; i < samples; i++) {
        double u = (double)i / samples;
        double d = dist(at(a, la + u * (ha - la)), at(b, lb + u * (hb - lb)));
        if (d > worst) worst = d;
    }
    return worst;
}

#endif
