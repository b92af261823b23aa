/* bspline_build.cpp: splines of the Spline class (inc/bspline.h) that do
 * not come from control points: the cubic interpolating a sequence of
 * points, the exact cubics of hyperbola and parabola arcs; and the
 * comparison of splines (coplaner, identical), their equalisation, the
 * switch between rational and non-rational storage, the feet of two
 * points on a spline, the spline of any element record (convert_E_Bsp)
 * and the tangent extension of a cubic (extend).  The linear system of
 * the interpolation is solved by DenseMatrix (dense_matrix.cpp), or by a
 * band solver of its own once it is large; conversions from the
 * primitives and concatenation live elsewhere.
 *
 * Every operation builds its result on a working spline and exchanges it
 * into place only when it succeeded, so a refused or failed call leaves
 * the spline as it was. */
#include <math.h>
#include <string.h>

#include "bspline_int.h"
#include "bit_bob.h"
#include "dense_matrix.h"
#include "geometry.h"
#include "kmem.h"
#include "matrix.h"
#include "v_elem.h"
#include "vectors.h"

/* ------------------------------------------------------------ interpolation */

/* The cubic basis functions at t of the clamped knot vector T and their
 * first and second derivatives: N[r], D1[r], D2[r] belong to basis
 * function s - 3 + r (0-based), s the span with T[s] <= t < T[s + 1] (the
 * last span closed at its end).  Cox-de Boor, a term whose knot difference
 * is zero counting zero. */
static void cubic_basis(const double *T, long s, double t, double N[4], double D1[4], double D2[4])
{
    /* B[k][r]: basis function s - 3 + r of order k (r = 0 .. 4). */
    double B[5][6];
    memset(B, 0, sizeof B);
    B[1][3] = 1.0;
    for (int k = 2; k <= 4; k++)
        for (int r = 0; r <= 3; r++) {
            long i = s - 3 + r;
            double a = T[i + k - 1] - T[i], b = T[i + k] - T[i + 1], v = 0.0;
            if (a > 0.0 && B[k - 1][r] != 0.0) v += (t - T[i]) / a * B[k - 1][r];
            if (b > 0.0 && B[k - 1][r + 1] != 0.0) v += (T[i + k] - t) / b * B[k - 1][r + 1];
            B[k][r] = v;
        }
    /* First derivatives of the order-3 functions r = 0 .. 4. */
    double d3[5];
    for (int r = 0; r <= 4; r++) {
        long i = s - 3 + r;
        double a = T[i + 2] - T[i], b = T[i + 3] - T[i + 1], v = 0.0;
        if (a > 0.0) v += B[2][r] / a;
        if (b > 0.0) v -= B[2][r + 1] / b;
        d3[r] = r <= 3 ? 2.0 * v : 0.0;
    }
    for (int r = 0; r <= 3; r++) {
        long i = s - 3 + r;
        double a = T[i + 3] - T[i], b = T[i + 4] - T[i + 1], v1 = 0.0, v2 = 0.0;
        if (a > 0.0) {
            v1 += B[3][r] / a;
            v2 += d3[r] / a;
        }
        if (b > 0.0) {
            v1 -= B[3][r + 1] / b;
            v2 -= d3[r + 1] / b;
        }
        N[r] = B[4][r];
        D1[r] = 3.0 * v1;
        D2[r] = 3.0 * v2;
    }
}

/* One row of the system: the coefficients of the four control points that
 * shape the span s, then the right-hand side. */
static void put_row(DenseMatrix *A, long row, long s, const double c[4], const double rhs[3])
{
    long cols = A->row_count;
    for (int r = 0; r < 4; r++) A->rows[row][s - 3 + r] = c[r];
    for (int i = 0; i < 3; i++) A->rows[row][cols + i] = rhs[i];
}

/* Systems up to this many unknowns are solved as a whole by DenseMatrix;
 * larger ones by the band solver below, whose time and memory grow
 * linearly where the dense matrix grows with the square (4,000 fit points
 * would take 130 MB). */
#define INTERP_DENSE_LIMIT 256

/* The interpolation system held as a band: every row touches at most
 * seven columns around its diagonal once its rows are in the order point
 * 0, start condition, points 1 .. n - 1, end condition, point n (each
 * basis row spans four columns starting at most three left of the
 * diagonal), and Gaussian elimination with row exchanges inside the band
 * keeps it within ten (three left, six right).  Entry (r, c) lives at
 * a[r * BAND_W + c - r + 3]. */
#define BAND_W 10

struct BandSystem {
    long n;          /* unknowns */
    double *a;       /* n x BAND_W */
    double *rhs;     /* n x 3 */
    double &at(long r, long c) { return a[r * BAND_W + (c - r + 3)]; }
};

/* Row r: coefficients c[0..3] of the columns from `first`, the right-hand
 * side. */
static void band_row(BandSystem *B, long r, long first, const double c[4], const double rhs[3])
{
    for (int i = 0; i < 4; i++)
        if (c[i] != 0.0) B->at(r, first + i) = c[i];
    for (int i = 0; i < 3; i++) B->rhs[r * 3 + i] = rhs[i];
}

/* Elimination with partial pivoting among the rows that reach the pivot
 * column, then back substitution into x (n x 3).  0 when a pivot is zero
 * within the linear tolerance (the points do not fix the curve). */
static short band_solve(BandSystem *B, double *x)
{
    long n = B->n;
    for (long j = 0; j < n; j++) {
        long last = j + 3 < n - 1 ? j + 3 : n - 1, piv = j;
        for (long r = j + 1; r <= last; r++)
            if (fabs(B->at(r, j)) > fabs(B->at(piv, j))) piv = r;
        if (toll_testp(B->at(piv, j)) == 0.0) return 0;
        if (piv != j) {
            for (long c = j; c <= j + 6 && c < n; c++) {
                double t = B->at(j, c);
                B->at(j, c) = B->at(piv, c);
                B->at(piv, c) = t;
            }
            for (int i = 0; i < 3; i++) {
                double t = B->rhs[j * 3 + i];
                B->rhs[j * 3 + i] = B->rhs[piv * 3 + i];
                B->rhs[piv * 3 + i] = t;
            }
        }
        double p = B->at(j, j);
        for (long r = j + 1; r <= last; r++) {
            double f = B->at(r, j) / p;
            if (f == 0.0) continue;
            B->at(r, j) = 0.0;
            for (long c = j + 1; c <= j + 6 && c < n; c++) B->at(r, c) -= f * B->at(j, c);
            for (int i = 0; i < 3; i++) B->rhs[r * 3 + i] -= f * B->rhs[j * 3 + i];
        }
    }
    for (long i = n - 1; i >= 0; i--)
        for (int k = 0; k < 3; k++) {
            double v = B->rhs[i * 3 + k];
            for (long c = i + 1; c <= i + 6 && c < n; c++) v -= B->at(i, c) * x[c * 3 + k];
            x[i * 3 + k] = v / B->at(i, i);
        }
    return 1;
}

short Spline::create_spline_by_interpolation(KLST *points, BS_PARAMS *params,
                                             K_VECTOR *start_tangent, K_VECTOR *end_tangent)
{
    if (!points || !params || !points->next) return 0;
    if (params->rational || params->periodic || params->degree != 3) return 0;
    unsigned long count = points->next - 1;
    K_POINT *P = (K_POINT *)K_CALLOC(count ? count : 1, sizeof(K_POINT), "Point Array");
    if (!P) return 0;
    unsigned long m = 0;
    for (unsigned long i = 1; i <= count; i++)
        if (KLST_get(points, i, &P[m])) m++;
    if (m == 0) {
        K_FREE(P, "Point Array");
        return 0;
    }
    return create_spline_by_interpolation(P, m - 1, params, start_tangent, end_tangent);
}

short Spline::create_spline_by_interpolation(List<K_POINT> *points, BS_PARAMS *params,
                                             K_VECTOR *start_tangent, K_VECTOR *end_tangent)
{
    if (!points || !params) return 0;
    if (params->rational || params->periodic || params->degree != 3) return 0;
    unsigned long count = points->next_free() - 1;
    K_POINT *P = (K_POINT *)K_CALLOC(count ? count : 1, sizeof(K_POINT), "Point Array");
    if (!P) return 0;
    unsigned long m = 0;
    for (unsigned long i = 1; i <= count; i++)
        if (points->get(i, &P[m])) m++;
    if (m == 0) {
        K_FREE(P, "Point Array");
        return 0;
    }
    return create_spline_by_interpolation(P, m - 1, params, start_tangent, end_tangent);
}

short Spline::create_spline_by_interpolation(K_POINT *P, unsigned long intervals,
                                             BS_PARAMS *params, K_VECTOR *start_tangent,
                                             K_VECTOR *end_tangent)
{
    if (!P) return 0;
    if (!params || params->rational || params->periodic || params->degree != 3) {
        K_FREE(P, "Point Array");
        return 0;
    }
    /* Points closer than the tolerance to the last one kept carry no
     * interval of their own. */
    long m = 1;
    for (unsigned long i = 1; i <= intervals; i++)
        if (toll_testp(real_dist_PP(&P[m - 1], &P[i])) != 0.0) P[m++] = P[i];
    /* Fewer than two distinct points span no curve. */
    if (m < 2) {
        K_FREE(P, "Point Array");
        return 0;
    }
    long n = m - 1;
    short ok = 0;
    double *d = (double *)K_CALLOC((size_t)n, sizeof(double), "Dist  vector");
    double *u = (double *)K_CALLOC((size_t)m, sizeof(double), "Param vector");
    double *T = (double *)K_CALLOC((size_t)(n + 7), sizeof(double), "knot_arr vector");
    if (d && u && T) {
        /* Chord-length parameters over [0, n]. */
        double L = 0.0;
        for (long i = 0; i < n; i++) L += (d[i] = real_dist_PP(&P[i], &P[i + 1]));
        double sum = 0.0;
        u[0] = 0.0;
        for (long i = 1; i < n; i++) {
            sum += d[i - 1];
            u[i] = (double)n * sum / L;
        }
        u[n] = (double)n;
        for (int i = 0; i < 4; i++) {
            T[i] = 0.0;
            T[n + 3 + i] = (double)n;
        }
        for (long i = 1; i < n; i++) T[i + 3] = u[i];

        /* The solution: n + 3 control points, x, y, z each.  Point i
         * gives a row of its four basis values in the span it lies in, the
         * ends also their condition rows. */
        double *X = (double *)K_CALLOC((size_t)(n + 3) * 3, sizeof(double), "Spline cpts");
        if (X) {
            short solved = 0;
            if (n + 3 <= INTERP_DENSE_LIMIT) {
                /* Row 0 the start condition, row 1 the end condition, rows
                 * 2 .. n + 2 the points; n + 3 unknown control points. */
                DenseMatrix A(n + 3, n + 6), S(n + 3, 3);
                if (A.rows && S.rows) {
                    double N[4], D1[4], D2[4], zero[3] = {0.0, 0.0, 0.0};
                    for (long i = 0; i < m; i++) {
                        long sp = i + 3 < n + 2 ? i + 3 : n + 2;
                        cubic_basis(T, sp, u[i], N, D1, D2);
                        double rhs[3] = {P[i].x, P[i].y, P[i].z};
                        put_row(&A, i + 2, sp, N, rhs);
                        if (i == 0 || i == n) {
                            K_VECTOR *tan = i == 0 ? start_tangent : end_tangent;
                            if (tan) {
                                double tr[3] = {tan->x, tan->y, tan->z};
                                put_row(&A, i == 0 ? 0 : 1, sp, D1, tr);
                            } else {
                                put_row(&A, i == 0 ? 0 : 1, sp, D2, zero);
                            }
                        }
                    }
                    if (A.reduce() && A.back_substitute(&S)) {
                        solved = 1;
                        for (long i = 0; i < n + 3; i++)
                            for (int c = 0; c < 3; c++) X[i * 3 + c] = S.rows[i][c];
                    }
                }
            } else {
                BandSystem B;
                B.n = n + 3;
                B.a = (double *)K_CALLOC((size_t)B.n * BAND_W, sizeof(double), "Band matrix");
                B.rhs = (double *)K_CALLOC((size_t)B.n * 3, sizeof(double), "Band rhs");
                if (B.a && B.rhs) {
                    double N[4], D1[4], D2[4], zero[3] = {0.0, 0.0, 0.0};
                    for (long i = 0; i < m; i++) {
                        long sp = i + 3 < n + 2 ? i + 3 : n + 2;
                        cubic_basis(T, sp, u[i], N, D1, D2);
                        double rhs[3] = {P[i].x, P[i].y, P[i].z};
                        /* Rows: point 0, start, points 1 .. n - 1, end,
                         * point n. */
                        long row = i == 0 ? 0 : i == n ? n + 2 : i + 1;
                        band_row(&B, row, sp - 3, N, rhs);
                        if (i == 0 || i == n) {
                            K_VECTOR *tan = i == 0 ? start_tangent : end_tangent;
                            double tr[3] = {0.0, 0.0, 0.0};
                            if (tan) {
                                tr[0] = tan->x;
                                tr[1] = tan->y;
                                tr[2] = tan->z;
                            }
                            band_row(&B, i == 0 ? 1 : n + 1, sp - 3, tan ? D1 : D2, tan ? tr : zero);
                        }
                    }
                    solved = band_solve(&B, X);
                }
                if (B.rhs) K_FREE(B.rhs, "Band rhs");
                if (B.a) K_FREE(B.a, "Band matrix");
            }
            if (solved) {
                Spline r;
                if (bsp_list_new(&r.cpts, sizeof(K_POINT), (unsigned long)(n + 3)) &&
                    bsp_list_from(&r.knots, sizeof(double), T, n + 7)) {
                    ok = 1;
                    for (long i = 0; i < n + 3 && ok; i++) {
                        K_POINT q = {X[i * 3], X[i * 3 + 1], X[i * 3 + 2]};
                        if (!(fabs(q.x) <= 1e300 && fabs(q.y) <= 1e300 && fabs(q.z) <= 1e300))
                            ok = 0;
                        else
                            ok = KLST_put(&r.cpts, (unsigned long)(i + 1), &q);
                    }
                }
                if (ok) {
                    r.order = 4;
                    r.flags = 0;
                    r.error = 0;
                    bsp_exchange(this, &r);
                }
            }
            K_FREE(X, "Spline cpts");
        }
    }
    if (T) K_FREE(T, "knot_arr vector");
    if (u) K_FREE(u, "Param vector");
    if (d) K_FREE(d, "Distance Array");
    K_FREE(P, "Point Array");
    return ok;
}

/* ------------------------------------------------------------------- conics */

/* The world transform of the plane moved to `at` and turned by `angle`
 * about its Z axis. */
static void conic_frame(const K_WORKPLANE *plane, const K_POINT *at, double angle, K_MATRIX *to_world)
{
    K_WORKPLANE wp = *plane;
    double c = cos(angle), s = sin(angle);
    wp.origin = *at;
    wp.x_axis.x = c * plane->x_axis.x + s * plane->y_axis.x;
    wp.x_axis.y = c * plane->x_axis.y + s * plane->y_axis.y;
    wp.x_axis.z = c * plane->x_axis.z + s * plane->y_axis.z;
    wp.y_axis.x = -s * plane->x_axis.x + c * plane->y_axis.x;
    wp.y_axis.y = -s * plane->x_axis.y + c * plane->y_axis.y;
    wp.y_axis.z = -s * plane->x_axis.z + c * plane->y_axis.z;
    mat_WorkPlane_World(&wp, NULL, to_world);
}

/* The apex of the conic arc: the meeting point of the tangents at P0 and
 * P2 (directions t0 and t2); 0 when they do not meet or two of the three
 * points coincide. */
static short conic_apex(const K_POINT *P0, K_VECTOR t0, const K_POINT *P2, K_VECTOR t2, K_POINT *P1)
{
    if (normalise(&t0) != 0 || normalise(&t2) != 0) return 0;
    K_LINE l0 = {*P0, t0}, l2 = {*P2, t2};
    if (intersect_LL(&l0, &l2, P1) != 1) return 0;
    if (coincident_points(P0, P1) || coincident_points(P1, P2) || coincident_points(P0, P2)) return 0;
    return 1;
}

/* The four plane control points mapped to the world and made a single
 * cubic span; rational with inner weight v when v > 0. */
static short conic_spline(Spline *s, const K_WORKPLANE *plane, const K_POINT *at, double angle,
                          const K_POINT Q[4], double v)
{
    K_MATRIX to_world;
    conic_frame(plane, at, angle, &to_world);
    KLST l;
    if (!bsp_list_new(&l, sizeof(K_POINT), 4)) return 0;
    short ok = 1;
    for (unsigned long i = 0; i < 4 && ok; i++) {
        K_POINT w;
        mat_transform_point(&Q[i], &to_world, &w);
        ok = KLST_put(&l, i + 1, &w);
    }
    Spline r;
    BS_PARAMS bp = {3, 0, 1, (short)(v > 0.0), 0, 0, 0};
    if (ok) ok = r.create_spline_by_cpts(&l, &bp);
    KLST_free(&l);
    /* The creation drops coincident control points: only all four make the
     * conic. */
    if (ok && bsp_n(&r) != 4) ok = 0;
    if (ok && v > 0.0) {
        ok = KLST_put(&r.weights, 2, &v) && KLST_put(&r.weights, 3, &v);
    }
    if (!ok) return 0;
    bsp_exchange(s, &r);
    return 1;
}

short Spline::create_hyperbola(K_WORKPLANE *plane, K_POINT *centre, double a, double b,
                               double x_end, double angle)
{
    if (!plane || !centre) return 0;
    if (!(a >= kelmtoll.linear) || !(x_end - a >= kelmtoll.linear) || !isfinite(x_end) ||
        !isfinite(b) || !isfinite(angle))
        return 0;
    double r = x_end / a;
    double theta = log(r + sqrt(r * r - 1.0));
    double sh = sinh(theta), ch = cosh(theta);
    K_POINT P0 = {x_end, b * sh, 0.0}, P2 = {x_end, -b * sh, 0.0}, P1;
    K_VECTOR t0 = {a * sh, b * ch, 0.0}, t2 = {a * sh, -b * ch, 0.0};
    if (!conic_apex(&P0, t0, &P2, t2, &P1)) return 0;
    /* The weight of the apex that takes the curve through the vertex (a, 0). */
    double s = (x_end - a) / (x_end - P1.x);
    if (!(s > 0.0 && s < 1.0)) return 0;
    double w = s / (1.0 - s);
    /* The rational quadratic raised to a cubic. */
    double v = (1.0 + 2.0 * w) / 3.0;
    K_POINT Q[4];
    Q[0] = P0;
    Q[3] = P2;
    Q[1].x = (P0.x / 3.0 + 2.0 / 3.0 * w * P1.x) / v;
    Q[1].y = (P0.y / 3.0 + 2.0 / 3.0 * w * P1.y) / v;
    Q[1].z = 0.0;
    Q[2].x = (P2.x / 3.0 + 2.0 / 3.0 * w * P1.x) / v;
    Q[2].y = (P2.y / 3.0 + 2.0 / 3.0 * w * P1.y) / v;
    Q[2].z = 0.0;
    return conic_spline(this, plane, centre, angle, Q, v);
}

short Spline::create_parabola(K_WORKPLANE *plane, K_POINT *vertex, double focal, double x_end,
                              double angle)
{
    if (!plane || !vertex) return 0;
    if (!(focal >= kelmtoll.linear) || !(x_end >= kelmtoll.linear) || !isfinite(focal) ||
        !isfinite(x_end) || !isfinite(angle))
        return 0;
    double h = 2.0 * sqrt(x_end * focal);
    K_POINT P0 = {x_end, h, 0.0}, P2 = {x_end, -h, 0.0}, P1;
    K_VECTOR t0 = {h, 2.0 * focal, 0.0}, t2 = {h, -2.0 * focal, 0.0};
    if (!conic_apex(&P0, t0, &P2, t2, &P1)) return 0;
    K_POINT Q[4];
    Q[0] = P0;
    Q[3] = P2;
    Q[1].x = P0.x + 2.0 / 3.0 * (P1.x - P0.x);
    Q[1].y = P0.y + 2.0 / 3.0 * (P1.y - P0.y);
    Q[1].z = 0.0;
    Q[2].x = P2.x + 2.0 / 3.0 * (P1.x - P2.x);
    Q[2].y = P2.y + 2.0 / 3.0 * (P1.y - P2.y);
    Q[2].z = 0.0;
    return conic_spline(this, plane, vertex, angle, Q, 0.0);
}

/* --------------------------------------------------------------- comparison */

short coplaner(Spline *s1, Spline *s2)
{
    if (!s1 || !s2) return 0;
    K_PLANE a, b;
    if (!s1->plane(&a) || !s2->plane(&b)) return 0;
    if (!coplaner_PPl(&a.point, &b)) return 0;
    short o = vector_orientation(&a.normal, &b.normal);
    return (o == 1 || o == -1) ? 1 : 0;
}

/* The largest weight of n. */
static double largest(const double *w, long n)
{
    double m = w[0];
    for (long i = 1; i < n; i++)
        if (w[i] > m) m = w[i];
    return m;
}

/* Weights equal up to a common factor (each list divided by its largest
 * weight), within the concatenation tolerance. */
static short same_weights(const Spline *a, const Spline *b)
{
    const double *wa = bsp_W(a), *wb = bsp_W(b);
    long n = bsp_n(a);
    double tol = kelmtoll.concatenation;
    if (!wa && !wb) return 1;
    if (wa && wb) {
        double ma = largest(wa, n), mb = largest(wb, n);
        if (ma < tol || mb < tol) ma = mb = 1.0;
        for (long i = 0; i < n; i++)
            if (!(fabs(wa[i] / ma - wb[i] / mb) < tol)) return 0;
        return 1;
    }
    const double *w = wa ? wa : wb;
    double m = largest(w, n);
    if (m < tol) return 0;
    for (long i = 0; i < n; i++)
        if (!(fabs(w[i] / m - 1.0) < tol)) return 0;
    return 1;
}

/* Control points coincident, knots within the knot tolerance, weights
 * equal; the counts are already known to agree. */
static short same_lists(const Spline *a, const Spline *b)
{
    long n = bsp_n(a), k = bsp_k(a);
    const K_POINT *pa = bsp_P(a), *pb = bsp_P(b);
    const double *ta = bsp_T(a), *tb = bsp_T(b);
    for (long i = 0; i < n; i++)
        if (!coincident_points(&pa[i], &pb[i])) return 0;
    for (long i = 0; i < k; i++)
        if (!(fabs(ta[i] - tb[i]) <= kelmtoll.knot)) return 0;
    return same_weights(a, b);
}

short Spline::identical(Spline *other)
{
    if (!other) return 0;
    if (order != other->order || (flags & BSP_PERIODIC) != (other->flags & BSP_PERIODIC) ||
        bsp_k(this) != bsp_k(other) || bsp_n(this) != bsp_n(other) || bsp_n(this) < 1 ||
        bsp_k(this) < 1)
        return 0;
    if ((flags & BSP_RATIONAL) && !bsp_W(this)) return 0;
    if ((other->flags & BSP_RATIONAL) && !bsp_W(other)) return 0;
    short saved = error, saved_other = other->error;
    K_POINT s0, e0, s1, e1;
    get_start_end_point(&s0, &e0);
    other->get_start_end_point(&s1, &e1);
    error = saved;
    other->error = saved_other;
    if (!coincident_points(&s0, &s1) && !coincident_points(&s0, &e1)) return 0;
    if (!coincident_points(&e0, &s1) && !coincident_points(&e0, &e1)) return 0;
    if (same_lists(this, other)) return 4;
    Spline rev(*other);
    if (bsp_n(&rev) != bsp_n(other) || bsp_k(&rev) != bsp_k(other)) return 0;
    rev.reverse();
    /* The reversal starts its knots at 0; the reversed copy keeps the
     * range of other. */
    double *T = bsp_T(&rev), shift = bsp_T(other)[0];
    for (long i = 0; i < bsp_k(&rev); i++) T[i] += shift;
    return same_lists(this, &rev) ? 5 : 0;
}

/* ------------------------------------------------------------ equalisation */

/* Weight 1 for every control point and the rational bit; 0 when the list
 * cannot be had. */
static short make_rational(Spline *s)
{
    long n = bsp_n(s);
    KLST w;
    if (!bsp_list_new(&w, sizeof(double), (unsigned long)(n > 0 ? n : 1))) return 0;
    double one = 1.0;
    for (long i = 1; i <= n; i++)
        if (!KLST_put(&w, (unsigned long)i, &one)) {
            KLST_free(&w);
            return 0;
        }
    bsp_list_move(&s->weights, &w);
    s->flags = (short)(s->flags | BSP_RATIONAL);
    return 1;
}

short Spline::equalise(Spline *other)
{
    if (!other || other == this) return 0;
    /* The periodic test comes first: nothing is changed before it. */
    if ((flags & BSP_PERIODIC) != (other->flags & BSP_PERIODIC)) {
        error = BSP_ERR_EQUALISE;
        return 0;
    }
    Spline a(*this), b(*other);
    if (bsp_n(&a) != bsp_n(this) || bsp_n(&b) != bsp_n(other) || bsp_k(&a) != bsp_k(this) ||
        bsp_k(&b) != bsp_k(other)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if (a.order != b.order) {
        Spline *low = a.order < b.order ? &a : &b;
        short to = (short)((a.order > b.order ? a.order : b.order) - 1);
        if (!low->change_degree(to)) {
            error = BSP_ERR_INCONSISTENT;
            return 0;
        }
    }
    if (((a.flags & BSP_RATIONAL) != 0) != ((b.flags & BSP_RATIONAL) != 0)) {
        if (!KELM_ASSERT(make_rational((a.flags & BSP_RATIONAL) ? &b : &a))) {
            error = BSP_ERR_INCONSISTENT;
            return 0;
        }
    }
    /* One knot vector needs one parameter range: other's knots are mapped
     * onto this spline's range (the curve stays). */
    double la, ha, lb, hb;
    if (!bsp_range(&a, &la, &ha) || !bsp_range(&b, &lb, &hb) || !(hb > lb) || !(ha > la)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    if (fabs(la - lb) > kelmtoll.knot || fabs(ha - hb) > kelmtoll.knot) {
        double *T = bsp_T(&b), f = (ha - la) / (hb - lb);
        for (long i = 0; i < bsp_k(&b); i++) T[i] = la + (T[i] - lb) * f;
    }
    if (!a.combine_knots(&b)) {
        error = BSP_ERR_INCONSISTENT;
        return 0;
    }
    bsp_exchange(this, &a);
    bsp_exchange(other, &b);
    return 1;
}

short Spline::flip_rational()
{
    if (flags & BSP_RATIONAL) {
        if (weights.next) KLST_free(&weights);
        memset(&weights, 0, sizeof(weights));
        flags = (short)(flags & ~BSP_RATIONAL);
        return 1;
    }
    return KELM_ASSERT(make_rational(this)) ? 1 : 0;
}

void Spline::start_end_on_spline(K_POINT *a, K_POINT *b, KLST *out)
{
    if (!out) return;
    K_POINT *pts[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        if (!pts[i]) continue;
        K_POINT foot;
        double d = 1.0;
        if (project_point_onto(pts[i], &foot, &d, NULL, NULL) && toll_testp(d) == 0.0) {
            if (!out->next) bsp_list_new(out, sizeof(K_POINT), 2);
            KLST_put(out, out->next, &foot);
        }
    }
}

/* ---------------------------------------------------- element records */

/* The degree-1 spline through the points of a polyline, the first point
 * again at the end when it is closed. */
static short polyline_spline(Polyline *pl, Spline *out)
{
    if (!KELM_ASSERT(pl->points != NULL)) return 0;
    unsigned long count = pl->points->next_free() - 1;
    KLST l;
    if (!KELM_ASSERT(bsp_list_new(&l, sizeof(K_POINT), count + 2))) return 0;
    K_POINT p, first;
    unsigned long m = 0;
    for (unsigned long i = 1; i <= count; i++)
        if (pl->points->get(i, &p)) {
            if (m == 0) first = p;
            KLST_put(&l, ++m, &p);
        }
    if (pl->closed && m > 0) KLST_put(&l, ++m, &first);
    BS_PARAMS bp = {1, 0, 1, 0, 0, 0, 0};
    short r = out->create_spline_by_cpts(&l, &bp);
    KLST_free(&l);
    return r;
}

short convert_E_Bsp(K_ELEMENT *e, Spline *spline)
{
    if (!e || !spline) return 0;
    switch (e->type) {
    case 2: return segm_to_spline(&e->segm, spline);
    case 4: return circle_to_spline(&e->circle, spline);
    case 5: return arc_to_spline(&e->arc, spline);
    case 6: return ellipse_to_spline(&e->ellipse, spline);
    case 7: return ellipticalarc_to_spline(&e->ellipticalarc, spline);
    case 19: {
        if (spline == &e->spline) return 1;
        Spline copy(e->spline);
        /* A copy that lost its lists to the heap is no copy. */
        if (bsp_n(&copy) != bsp_n(&e->spline) || bsp_k(&copy) != bsp_k(&e->spline) ||
            bsp_count(&copy.weights) != bsp_count(&e->spline.weights))
            return 0;
        bsp_exchange(spline, &copy);
        return 1;
    }
    case 20: return polyline_spline(&e->polyline, spline);
    default: return 0;
    }
}

/* ------------------------------------------------------------- extension */

short Spline::extend(short at_end, K_POINT *to, K_VECTOR *end_tangent)
{
    if (!to) return 0;
    if ((flags & BSP_PERIODIC) || order != 4 || !bsp_consistent(this)) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    Spline work(*this);
    if (!bsp_consistent(&work)) {
        error = BSP_ERR_MEMORY;
        return 0;
    }
    if (!work.normalise()) {
        error = work.error;
        return 0;
    }
    /* The start is extended as the end of the reversed curve: the join
     * then always finds the piece at the end it was built for, also on a
     * curve whose two ends coincide. */
    if (!at_end) work.reverse();
    double lo, hi;
    bsp_range(&work, &lo, &hi);
    K_POINT A, start, p;
    K_VECTOR D;
    if (!work.point_derivatives(hi, &p, &D, NULL)) {
        error = work.error;
        return 0;
    }
    /* The end of the curve itself, not the point a knot tolerance before
     * it where the derivative was taken. */
    work.get_start_end_point(&start, &A);
    double len = real_dist_PP(&A, to);
    if (::normalise(&D) != 0 || toll_testp(len) == 0.0) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    D.x *= len;
    D.y *= len;
    D.z *= len;
    KLST ends;
    if (!KELM_ASSERT(bsp_list_new(&ends, sizeof(K_POINT), 2))) return 0;
    KLST_put(&ends, 1, &A);
    KLST_put(&ends, 2, to);
    BS_PARAMS bp = {3, 0, 0, 0, 0, 0, 0};
    Spline piece;
    short ok = piece.create_spline_by_interpolation(&ends, &bp, &D, end_tangent);
    KLST_free(&ends);
    if (!ok) {
        error = BSP_ERR_EXTEND;
        return 0;
    }
    if (!work.concatonate(&piece, 0)) {
        error = work.error;
        return 0;
    }
    if (!at_end) work.reverse();
    work.normalise();
    bsp_exchange(this, &work);
    return 1;
}
