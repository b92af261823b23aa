/* iges_conic.cpp: the spline of an IGES conic arc (iges_conic_to_spline,
 * iges_convert.h).
 *
 * The conic A x^2 + B x y + C y^2 + D x + E y + F = 0 in the plane z = ZT
 * is classified by its discriminant.  An ellipse is brought to its axes
 * (centre, rotation, semi-axes) and built with the library's elliptical
 * arc spline, counter-clockwise from start to end as the arc runs (the
 * whole ellipse from its start when the ends coincide).  A parabola or hyperbola arc is one rational quadratic piece: its
 * middle control point is where the tangents at the two ends meet, and its
 * weight puts the curve's shoulder on the conic; that is exact for every
 * arc of one branch.  The spline stays in the conic's own (file) space; the
 * emission places it. */
#include "iges_convert.h"

#include <cmath>
#include <cstring>

#include "bspline.h"
#include "iges_prescan.h"
#include "klist.h"

namespace {

const double kQuarterPi = 0.78539816339744830962;

double value_at(const double *q, double x, double y)
{
    return q[0] * x * x + q[1] * x * y + q[2] * y * y + q[3] * x + q[4] * y + q[5];
}

/* One rational quadratic piece P0, P1 (weight w), P2 at height z. */
short quadratic_piece(const double p0[2], const double p1[2], const double p2[2], double w, double z,
                      Spline *out)
{
    out->init_db(3, BSP_RATIONAL, 3, 6, 3);
    KLST *cpts, *knots, *wts;
    out->get_data_lst(NULL, NULL, &cpts, &knots, &wts);
    const K_POINT P[3] = {{p0[0], p0[1], z}, {p1[0], p1[1], z}, {p2[0], p2[1], z}};
    const double W[3] = {1.0, w, 1.0};
    for (unsigned long i = 0; i < 3; i++)
        if (!KLST_put(cpts, i + 1, &P[i]) || !KLST_put(wts, i + 1, &W[i])) {
            out->error = BSP_ERR_MEMORY;
            return 0;
        }
    const double K[6] = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    for (unsigned long i = 0; i < 6; i++)
        if (!KLST_put(knots, i + 1, &K[i])) {
            out->error = BSP_ERR_MEMORY;
            return 0;
        }
    return out->validate(1) ? 1 : 0;
}

/* The arc of a parabola or hyperbola branch from s to e. */
short open_conic_arc(const double *q, double z, const double s[2], const double e[2], Spline *out)
{
    const double gs[2] = {2 * q[0] * s[0] + q[1] * s[1] + q[3], q[1] * s[0] + 2 * q[2] * s[1] + q[4]};
    const double ge[2] = {2 * q[0] * e[0] + q[1] * e[1] + q[3], q[1] * e[0] + 2 * q[2] * e[1] + q[4]};
    const double det = gs[0] * ge[1] - gs[1] * ge[0];
    const double scale = sqrt((gs[0] * gs[0] + gs[1] * gs[1]) * (ge[0] * ge[0] + ge[1] * ge[1]));
    if (!(fabs(det) > 1e-12 * scale)) return 0;   /* parallel tangents: ends on two branches */
    const double rs = gs[0] * s[0] + gs[1] * s[1], re = ge[0] * e[0] + ge[1] * e[1];
    const double p1[2] = {(rs * ge[1] - re * gs[1]) / det, (gs[0] * re - ge[0] * rs) / det};
    /* The shoulder: where the line from the chord's middle to P1 meets
     * the conic, at M + t (P1 - M) with 0 < t < 1; w = t / (1 - t). */
    const double M[2] = {(s[0] + e[0]) / 2, (s[1] + e[1]) / 2};
    const double W[2] = {p1[0] - M[0], p1[1] - M[1]};
    const double a2 = q[0] * W[0] * W[0] + q[1] * W[0] * W[1] + q[2] * W[1] * W[1];
    const double a1 = 2 * q[0] * M[0] * W[0] + q[1] * (M[0] * W[1] + M[1] * W[0]) + 2 * q[2] * M[1] * W[1] +
                      q[3] * W[0] + q[4] * W[1];
    const double a0 = value_at(q, M[0], M[1]);
    double t = -1.0;
    if (fabs(a2) < 1e-300) {
        if (a1 != 0.0) t = -a0 / a1;
    } else {
        const double disc = a1 * a1 - 4 * a2 * a0;
        if (disc < 0.0) return 0;
        const double r = sqrt(disc);
        const double t1 = (-a1 - r) / (2 * a2), t2 = (-a1 + r) / (2 * a2);
        if (t1 > 0.0 && t1 < 1.0) t = t1;
        else if (t2 > 0.0 && t2 < 1.0) t = t2;
    }
    if (!(t > 0.0 && t < 1.0)) return 0;
    return quadratic_piece(s, p1, e, t / (1.0 - t), z, out);
}

} // namespace

short iges_conic_to_spline(const double *in, Spline *out)
{
    double q[6];
    memcpy(q, in, sizeof q);
    const double zt = in[6];
    const double s[2] = {in[7], in[8]}, e[2] = {in[9], in[10]};
    const double d = q[1] * q[1] - 4 * q[0] * q[2];
    /* The same conic with every coefficient negated is the same curve:
     * an ellipse is taken with A > 0, so the sign tests below hold. */
    if (d < 0.0 && q[0] < 0.0)
        for (double &v : q) v = -v;
    const double A = q[0], B = q[1], C = q[2], D = q[3], E = q[4], F = q[5];
    const double Q1 = A * (C * F - E * E / 4) - B / 2 * (B / 2 * F - E * D / 4) + D / 2 * (B / 2 * E / 2 - C * D / 2);
    if (!std::isfinite(Q1) || fabs(Q1) < 1e-20) return 4;
    const double unit = iges_prescan_state()->unit_factor;
    const double lin = kelmtoll.linear / (unit > 0.0 ? unit : 1.0);

    if (d < -1e-20) {
        if (Q1 > 0.0) return 4;   /* no real points */
        double theta;
        if (fabs(A - C) >= lin) theta = atan(B / (A - C)) / 2;
        else theta = B < 0.0 ? -kQuarterPi : kQuarterPi;
        const double c = cos(theta), sn = sin(theta);
        const double Ap = A * c * c + B * sn * c + C * sn * sn;
        const double Cp = C * c * c + A * sn * sn - B * sn * c;
        const double x0 = (2 * C * D - B * E) / d, y0 = (2 * A * E - B * D) / d;
        const double Fp = value_at(q, x0, y0);
        if (!(-Fp / Ap > 0.0) || !(-Fp / Cp > 0.0)) return 4;
        double a = sqrt(-Fp / Ap), b = sqrt(-Fp / Cp);
        K_VECTOR major = {c, sn, 0.0}, minor = {-sn, c, 0.0};
        if (a < b) {
            const double t = a;
            a = b;
            b = t;
            major = {-sn, c, 0.0};
            minor = {-c, -sn, 0.0};
        }
        /* Coinciding ends make the whole ellipse, starting where the
         * entity starts. */
        const K_POINT centre = {x0, y0, zt};
        const K_POINT start = {s[0], s[1], zt};
        const bool full = fabs(s[0] - e[0]) < lin && fabs(s[1] - e[1]) < lin;
        K_ELLIPTICALARC arc = {centre, major, minor, a, b, start, full ? start : K_POINT{e[0], e[1], zt}};
        return ellipticalarc_to_spline(&arc, out) ? 1 : 0;
    }
    const short kind = d > 1e-20 ? 2 : 3;
    if (fabs(s[0] - e[0]) < lin && fabs(s[1] - e[1]) < lin) return 0;
    return open_conic_arc(q, zt, s, e, out) ? kind : 0;
}
