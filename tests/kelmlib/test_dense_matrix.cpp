// The dense matrix: elimination and back substitution against systems with
// known solutions (row exchanges included), singular systems refused rather
// than solved into NaN (also when only the last pivot vanishes), the
// determinant and the cofactor inverse against closed forms, products and
// the shape errors reported through the assertion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dense_matrix.h"
#include "diag_capture.h"
#include "kelm_test_reset.h"
#include "tol_fixture.h"

namespace {

class Dense : public TolFixture {};

typedef std::vector<std::vector<double>> Rows;

void load(DenseMatrix &m, const Rows &v)
{
    ASSERT_EQ(m.row_count, (long)v.size());
    for (size_t r = 0; r < v.size(); r++) {
        ASSERT_EQ(m.column_count, (long)v[r].size());
        for (size_t c = 0; c < v[r].size(); c++) m.set((long)r, (long)c, v[r][c]);
    }
}

int assertions()
{
    int n = 0;
    for (const Captured &c : captured())
        if (c.kind == KPLAT_CAPTURE_BOX) n++;
    return n;
}

TEST_F(Dense, SolvesAugmentedSystems)
{
    struct Case {
        const char *what;
        Rows system;      // n x (n + 3)
        Rows solution;    // n x 3
    } cases[] = {
        {"diagonal", {{2, 0, 2, 4, 6}, {0, 4, 4, 8, 12}}, {{1, 2, 3}, {1, 2, 3}}},
        // Zero first pivot: rows 0 and 1 change places.
        {"zero first pivot", {{0, 1, 1, 2, 3}, {1, 0, 4, 5, 6}}, {{4, 5, 6}, {1, 2, 3}}},
        // A full 3 x 3: x = (1, -2, 3), y = (0, 1, 0), z = (2, 2, 2).
        {"full 3x3",
         {{2, 1, -1, -3, 1, 4}, {-3, -1, 2, 5, -1, -4}, {-2, 1, 2, 2, 1, 2}},
         {{1, 0, 2}, {-2, 1, 2}, {3, 0, 2}}},
        // The middle pivot becomes 0 after the first step and needs the
        // third row.
        {"zero pivot after elimination",
         {{1, 1, 1, 6, 3, 0}, {1, 1, 2, 9, 4, 0}, {1, 2, 1, 8, 4, 1}},
         {{1, 1, -1}, {2, 1, 1}, {3, 1, 0}}},
    };
    for (const Case &c : cases) {
        long n = (long)c.system.size();
        DenseMatrix m(n, n + 3), x(n, 3);
        load(m, c.system);
        ASSERT_EQ(m.reduce(), 1) << c.what;
        ASSERT_EQ(m.back_substitute(&x), 1) << c.what;
        for (long r = 0; r < n; r++)
            for (long k = 0; k < 3; k++) EXPECT_NEAR(x.get(r, k), c.solution[r][k], 1e-12) << c.what;
    }
}

// A singular system is refused whichever pivot vanishes.  The last pivot is
// never used to clear a row, so a system that is singular only there would
// otherwise divide by zero in the back substitution and return NaN.
TEST_F(Dense, SingularSystemsAreRefused)
{
    struct Case {
        const char *what;
        Rows system;
    } cases[] = {
        {"zero column", {{0, 1, 1, 1, 1}, {0, 2, 1, 1, 1}}},
        {"dependent rows", {{1, 2, 3, 1, 1, 1}, {2, 4, 6, 1, 1, 1}, {0, 1, 1, 1, 1, 1}}},
        {"singular in the last pivot", {{1, 2, 1, 1, 1}, {2, 4, 1, 1, 1}}},
        {"last pivot below the tolerance", {{1, 1, 1, 1, 1}, {1, 1 + 1e-9, 1, 1, 1}}},
        {"one by four of zero", {{0, 5, 5, 5}}},
    };
    for (const Case &c : cases) {
        long n = (long)c.system.size();
        DenseMatrix m(n, n + 3);
        load(m, c.system);
        EXPECT_EQ(m.reduce(), 0) << c.what;
    }
}

TEST_F(Dense, DeterminantAndInverse)
{
    struct Case {
        Rows m;
        double det;
    } cases[] = {
        {{{5}}, 5},
        {{{0, 1}, {1, 0}}, -1},
        {{{0, 2, 0}, {0, 0, 3}, {4, 0, 0}}, 24},
        {{{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}, 4},
        {{{1, 2}, {2, 4}}, 0},
        {{{0, 0}, {1, 1}}, 0},
    };
    for (const Case &c : cases) {
        long n = (long)c.m.size();
        DenseMatrix a(n, n);
        load(a, c.m);
        EXPECT_NEAR(a.determinant(), c.det, 1e-12) << n;
        DenseMatrix inv(a);
        if (c.det == 0) {
            EXPECT_EQ(inv.invert(), 0);
            for (long r = 0; r < n; r++)
                for (long k = 0; k < n; k++) EXPECT_EQ(inv.get(r, k), c.m[r][k]) << "unchanged";
            continue;
        }
        ASSERT_EQ(inv.invert(), 1);
        DenseMatrix prod(n, n);
        ASSERT_EQ(a.multiply_into(&inv, &prod), 1);
        for (long r = 0; r < n; r++)
            for (long k = 0; k < n; k++) EXPECT_NEAR(prod.get(r, k), r == k ? 1.0 : 0.0, 1e-12);
    }
}

TEST_F(Dense, ProductsTransposeAndMinors)
{
    DenseMatrix a(2, 3), b(3, 2), t(3, 2), minor(1, 2);
    load(a, {{1, 2, 3}, {4, 5, 6}});
    load(b, {{7, 8}, {9, 10}, {11, 12}});
    DenseMatrix *p = a.multiply(&b);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->row_count, 2);
    ASSERT_EQ(p->column_count, 2);
    EXPECT_EQ(p->get(0, 0), 58);
    EXPECT_EQ(p->get(0, 1), 64);
    EXPECT_EQ(p->get(1, 0), 139);
    EXPECT_EQ(p->get(1, 1), 154);

    // The product has this's rows and b's columns; other shapes write
    // nothing.
    DenseMatrix wrong(3, 2), out(2, 2);
    wrong.set(0, 0, 42);
    EXPECT_EQ(a.multiply_into(&b, &wrong), 0);
    EXPECT_EQ(wrong.get(0, 0), 42);
    EXPECT_EQ(a.multiply_into(&a, &out), 0);
    EXPECT_EQ(a.multiply_into(&b, &out), 1);
    EXPECT_EQ(out.get(1, 0), 139);

    t.transpose_of(&a);
    EXPECT_EQ(t.get(2, 1), 6);
    EXPECT_EQ(t.get(0, 1), 4);
    a.minor_into(0, 1, &minor);
    EXPECT_EQ(minor.get(0, 0), 4);
    EXPECT_EQ(minor.get(0, 1), 6);

    DenseMatrix id(3, 3);
    id.set_identity();
    DenseMatrix c(3, 2);
    ASSERT_EQ(id.multiply_into(&b, &c), 1);
    EXPECT_EQ(c.get(2, 1), 12);
    EXPECT_EQ(c.set(2, 1, 1.5), 12);
    EXPECT_EQ(c.get(2, 1), 1.5);
}

TEST_F(Dense, MisuseIsAnAssertion)
{
    CaptureDiagnostics capture;
    DenseMatrix m(2, 2), x(2, 3), other(3, 3);
    EXPECT_EQ(m.get(2, 0), 0.0);
    EXPECT_EQ(assertions(), 1);
    EXPECT_NE(captured().back().text.find("kelmlib/dense_matrix"), std::string::npos);
    m.set(0, 2, 1.0);
    EXPECT_EQ(m.reduce(), 0);                 // not n x (n + 3)
    EXPECT_EQ(m.back_substitute(&x), 0);
    m.copy_from(&other);
    EXPECT_EQ(assertions(), 5);
    EXPECT_NE(m.multiply(&x), nullptr) << "2 x 2 times 2 x 3 fits";
    EXPECT_EQ(m.multiply(&other), nullptr);
    EXPECT_EQ(assertions(), 6);
    DenseMatrix empty(0, 4);
    EXPECT_EQ(assertions(), 7);
    EXPECT_EQ(empty.rows, nullptr);
    EXPECT_EQ(empty.row_count, 0);
    EXPECT_EQ(empty.get(0, 0), 0.0);
}

TEST_F(Dense, PrintWritesFixedColumns)
{
    set_env("KC_DEVELOPEMENT", "1");
    kelm_test_reset_once_state();
    std::string all;
    {
        CaptureDiagnostics capture;
        DenseMatrix m(1, 2);
        m.set(0, 0, 1.5);
        m.set(0, 1, -2.25);
        m.print("M");
        for (const Captured &c : captured()) all += c.text;
    }
    unset_env("KC_DEVELOPEMENT");
    kelm_test_reset_once_state();
    EXPECT_EQ(all, "\nMatrix Output : M\n 00001.50000 -00002.25000 \n\n");
}

}  // namespace
