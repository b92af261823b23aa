/* dense_matrix.cpp: DenseMatrix, declared in inc/dense_matrix.h: storage,
 * element access, Gaussian elimination with back substitution for the
 * spline interpolation, and the rest of the small matrix algebra
 * (determinant, cofactor inverse, products, transpose, minors, print).
 * The 4x4 transforms are matrix.cpp's. */
#include <new>

#include "bit_bob.h"
#include "dense_matrix.h"
#include "kmem.h"
#include "krecords.h"
#include "kwchar.h"

// Stores a matrix as an array of separately allocated rows of doubles, and does the solving and
// algebra on it. An object whose allocation failed, or that was released, has null rows and zero
// counts, and the methods test for that before touching elements. To solve a system, reduce() must
// succeed first, because back_substitute() relies on the triangular form it leaves in the same
// object. invert() builds on determinant(), transpose_of() and minor_into(), while multiply()
// keeps one product matrix that its callers share.
#define DM_FILE "kelmlib/dense_matrix"
// Gives 1 or 0 so a caller can report a failed condition and still leave through its own error
// path.
#define DM_CHECK(cond) ((cond) ? 1 : (kelm_assert_failed_in_line(DM_FILE, __LINE__), 0))

/* ----------------------------------------------------------------- storage */

void DenseMatrix::allocate(long r, long c)
{
    rows = NULL;
    row_count = column_count = 0;
    if (!DM_CHECK(r > 0 && c > 0)) return;
    double **p = new (std::nothrow) double *[(size_t)r];
    if (!DM_CHECK(p != NULL)) return;
    for (long i = 0; i < r; i++) {
        // The trailing parentheses zero the new row, so a fresh matrix starts as all zeros.
        p[i] = new (std::nothrow) double[(size_t)c]();
        // On failure the rows already made are freed in reverse, leaving the object empty rather
        // than half built.
        if (!DM_CHECK(p[i] != NULL)) {
            while (i-- > 0) delete[] p[i];
            delete[] p;
            return;
        }
    }
    // The members are set only once every row exists, so non-null rows means the full r x c
    // storage is there.
    rows = p;
    row_count = r;
    column_count = c;
}

void DenseMatrix::release()
{
    if (rows) {
        for (long i = 0; i < row_count; i++) delete[] rows[i];
        delete[] rows;
    }
    rows = NULL;
    row_count = column_count = 0;
}

DenseMatrix::DenseMatrix(long r, long c) { allocate(r, c); }

DenseMatrix::DenseMatrix(const DenseMatrix &src)
{
    rows = NULL;
    row_count = column_count = 0;
    if (!src.rows) return;
    allocate(src.row_count, src.column_count);
    copy_from(&src);
}

DenseMatrix::~DenseMatrix() { release(); }

/* ---------------------------------------------------------- element access */

double DenseMatrix::get(long r, long c) const
{
    // An empty matrix has zero counts, so every index fails here before rows is dereferenced.
    if (!DM_CHECK(r >= 0 && c >= 0 && r < row_count && c < column_count)) return 0.0;
    return rows[r][c];
}

// Returns the value that was replaced. A refused index also gives 0.0, which looks the same as an
// old value of zero.
double DenseMatrix::set(long r, long c, double v)
{
    if (!DM_CHECK(r >= 0 && c >= 0 && r < row_count && c < column_count)) return 0.0;
    double old = rows[r][c];
    rows[r][c] = v;
    return old;
}

/* ----------------------------------------------------------------- solving */

short DenseMatrix::reduce()
{
    long n = row_count;
    if (!DM_CHECK(rows && column_count == n + 3)) return 0;
    long last = n + 2;
    for (long j = 0; j + 1 < n; j++) {
        // Takes the first lower row whose entry toll_testp does not turn to zero, not the largest
        // one.
        if (toll_testp(rows[j][j]) == 0.0) {
            long k = j + 1;
            while (k < n && toll_testp(rows[k][j]) == 0.0) k++;
            if (k == n) return 0;
            // Columns left of j are already zero in both rows, so the exchange can start at j.
            for (long c = j; c <= last; c++) {
                double t = rows[j][c];
                rows[j][c] = rows[k][c];
                rows[k][c] = t;
            }
        }
        double *rj = rows[j];
        // The pivot is saved before its cell becomes 1, since the rest of the row still has to be
        // divided by it.
        double p = rj[j];
        rj[j] = 1.0;
        if (p != 1.0)
            for (long c = j + 1; c <= last; c++) rj[c] /= p;
        for (long i = j + 1; i < n; i++) {
            double *ri = rows[i];
            double f = ri[j];
            /* A zero multiplier changes nothing; skipping it keeps the
             * banded systems of the interpolation near linear work. */
            if (f == 0.0) continue;
            ri[j] = 0.0;
            for (long c = j + 1; c <= last; c++)
                if (rj[c] != 0.0) ri[c] -= f * rj[c];
        }
    }
    /* The last pivot divides in back_substitute: a system that turns out
     * singular only there is refused like any other. */
    if (toll_testp(rows[n - 1][n - 1]) == 0.0) return 0;
    return 1;
}

// Expects the form left by a successful reduce() and fills x with n rows of three solutions, one
// column for each right-hand side.
short DenseMatrix::back_substitute(DenseMatrix *x) const
{
    long n = row_count;
    if (!DM_CHECK(rows && x && x->rows && column_count == n + 3 && x->row_count == n &&
                  x->column_count == 3))
        return 0;
    // Only the last row still carries its own pivot, so it is the only one divided.
    for (int c = 0; c < 3; c++) x->rows[n - 1][c] = rows[n - 1][n + c] / rows[n - 1][n - 1];
    for (long i = n - 2; i >= 0; i--) {
        for (int c = 0; c < 3; c++) {
            // The diagonal is 1 here, so subtracting the known terms is enough: for the row 1, 2
            // with right-hand side 8 and a later unknown of 3, v = 8 - 2 * 3 = 2.
            double v = rows[i][n + c];
            for (long j = i + 1; j < n; j++)
                if (rows[i][j] != 0.0) v -= rows[i][j] * x->rows[j][c];
            x->rows[i][c] = v;
        }
    }
    return 1;
}

/* ------------------------------------------------------------------ algebra */

double DenseMatrix::determinant() const
{
    long n = row_count;
    if (!DM_CHECK(rows && n == column_count)) return 0.0;
    if (n == 1) return rows[0][0];
    // Elimination destroys its input, so it runs on a copy and this matrix stays unchanged.
    DenseMatrix a(*this);
    if (!a.rows) return 0.0;
    double **m = a.rows;
    double product = 1.0;
    for (long i = 0; i + 1 < n; i++) {
        if (toll_testp(m[i][i]) == 0.0) {
            long c = i + 1;
            while (c < n && toll_testp(m[i][c]) == 0.0) c++;
            // The rest of row i counts as zero and its left part was eliminated earlier, so the
            // matrix is taken as singular.
            if (c == n) return 0.0;
            /* The exchange flips the sign, negating the new column i flips
             * it back. */
            for (long r = 0; r < n; r++) {
                double t = m[r][i];
                // For rows (0, 2) and (3, 4) the columns become (-2, -4) and (0, 3). The pivots
                // are then -2 and 3, and the product is -6, as 0 * 4 - 2 * 3 requires.
                m[r][i] = -m[r][c];
                m[r][c] = t;
            }
        }
        double p = m[i][i];
        product *= p;
        for (long c = i; c < n; c++) m[i][c] /= p;
        for (long r = i + 1; r < n; r++) {
            double f = m[r][i];
            if (f == 0.0) continue;
            for (long c = i; c < n; c++) m[r][c] -= f * m[i][c];
        }
    }
    return product * m[n - 1][n - 1];
}

short DenseMatrix::invert()
{
    long n = row_count;
    if (!DM_CHECK(rows && n == column_count)) return 0;
    double d = determinant();
    if (toll_testp(d) == 0.0) return 0;
    if (n == 1) {
        /* No minor to take: the inverse of a 1 x 1 matrix is 1 / a. */
        rows[0][0] = 1.0 / d;
        return 1;
    }
    DenseMatrix t(n, n), minor(n - 1, n - 1), result(n, n);
    if (!t.rows || !minor.rows || !result.rows) return 0;
    // Minors of the transpose land directly in their place in the inverse. For rows (1, 2) and (3,
    // 4), d is -2; at r = 0, c = 1 the minor is 2, v is -1, and the odd r + c flips it to 1.
    t.transpose_of(this);
    for (long r = 0; r < n; r++)
        for (long c = 0; c < n; c++) {
            t.minor_into(r, c, &minor);
            double v = minor.determinant() / d;
            result.rows[r][c] = ((r + c) % 2) ? -v : v;
        }
    // The result is copied back only at the end, so the early refusals leave this matrix as it
    // was.
    copy_from(&result);
    return 1;
}

short DenseMatrix::multiply_into(const DenseMatrix *b, DenseMatrix *out) const
{
    // Missing operands or unsuitable sizes return 0 without an assertion, unlike multiply(). A 2 x
    // 3 by 3 x 4 product needs a 2 x 4 out.
    if (!rows || !b || !b->rows || !out || !out->rows) return 0;
    if (column_count != b->row_count || out->row_count != row_count ||
        out->column_count != b->column_count)
        return 0;
    /* Built apart first, so out may be one of the operands. */
    DenseMatrix r(row_count, b->column_count);
    if (!r.rows) return 0;
    for (long i = 0; i < row_count; i++)
        for (long j = 0; j < b->column_count; j++) {
            double s = 0.0;
            for (long k = 0; k < column_count; k++) s += rows[i][k] * b->rows[k][j];
            r.rows[i][j] = s;
        }
    out->copy_from(&r);
    return 1;
}

/* The family's product matrix of multiply(). */
static DenseMatrix *dm_product = NULL;

// The returned matrix stays owned by this function: a later call overwrites it or, for another
// size, deletes it. Callers must not delete it and should copy what they want to keep.
DenseMatrix *DenseMatrix::multiply(const DenseMatrix *b) const
{
    if (!DM_CHECK(rows && b && b->rows && column_count == b->row_count)) return NULL;
    if (!dm_product || dm_product->row_count != row_count ||
        dm_product->column_count != b->column_count) {
        delete dm_product;
        dm_product = new (std::nothrow) DenseMatrix(row_count, b->column_count);
        if (!DM_CHECK(dm_product != NULL)) return NULL;
        if (!dm_product->rows) {
            delete dm_product;
            dm_product = NULL;
            return NULL;
        }
    }
    multiply_into(b, dm_product);
    return dm_product;
}

void DenseMatrix::transpose_of(const DenseMatrix *a)
{
    if (!DM_CHECK(rows && a && a->rows && row_count == a->column_count &&
                  column_count == a->row_count))
        return;
    if (a == this) {
        /* Only a square matrix is its own transpose's size. */
        for (long r = 0; r < row_count; r++)
            for (long c = r + 1; c < column_count; c++) {
                // Only pairs above the diagonal are visited, because a second visit would swap
                // them back.
                double t = rows[r][c];
                rows[r][c] = rows[c][r];
                rows[c][r] = t;
            }
        return;
    }
    for (long r = 0; r < row_count; r++)
        for (long c = 0; c < column_count; c++) rows[r][c] = a->rows[c][r];
}

void DenseMatrix::set_identity()
{
    if (!DM_CHECK(rows && row_count == column_count)) return;
    for (long r = 0; r < row_count; r++)
        for (long c = 0; c < column_count; c++) rows[r][c] = r == c ? 1.0 : 0.0;
}

void DenseMatrix::copy_from(const DenseMatrix *a)
{
    if (!DM_CHECK(rows && a && a->rows && row_count == a->row_count &&
                  column_count == a->column_count))
        return;
    if (a == this) return;
    for (long r = 0; r < row_count; r++)
        for (long c = 0; c < column_count; c++) rows[r][c] = a->rows[r][c];
}

void DenseMatrix::minor_into(long i, long j, DenseMatrix *out) const
{
    if (!DM_CHECK(rows && out && out->rows && out != this && out->row_count == row_count - 1 &&
                  out->column_count == column_count - 1 && i >= 0 && i < row_count && j >= 0 &&
                  j < column_count))
        return;
    // ro and co count only the kept rows and columns: with i = 1 in a three-row matrix, rows 0 and
    // 2 go to rows 0 and 1.
    for (long r = 0, ro = 0; r < row_count; r++) {
        if (r == i) continue;
        for (long c = 0, co = 0; c < column_count; c++) {
            if (c == j) continue;
            out->rows[ro][co++] = rows[r][c];
        }
        ro++;
    }
}

void DenseMatrix::print(const char *label) const
{
    debug_printf("\nMatrix Output : %s\n", label ? label : "");
    kchar wide[80];
    char text[80];
    FORMAT_STRUCTURE f;
    f.output = wide;
    f.precision = 5;
    f.integer_digits = 5;
    f.fraction_digits = 5;
    f.decimal_char = '.';
    f.keep_point = 1;
    f.sign_char = ' ';
    for (long r = 0; r < row_count; r++) {
        for (long c = 0; c < column_count; c++) {
            f.value = rows[r][c];
            // Both buffers are reused for every element, so this clears the previous number before
            // format() runs.
            wide[0] = 0;
            format(&f);
            if (!unicode_to_ascii(text, wide, sizeof text)) text[0] = 0;
            debug_printf("%s ", text);
        }
        debug_printf("\n");
    }
    debug_printf("\n");
}
