/* dense_matrix.h: DenseMatrix (kelmlib/dense_matrix.cpp), the matrix
 * family's general matrix of doubles of any size, beside the 4x4 transforms
 * of matrix.h.  Its user is the cubic interpolation of the spline family,
 * which reduces an augmented system of n equations with three right-hand
 * sides (x, y, z) and solves it by back substitution.  Not exported from
 * the plug-ins.
 *
 * Elements live in row_count rows of column_count doubles taken from the
 * heap (operator new, not the traced allocator).  Misuse (zero dimensions,
 * an index beyond the size, shapes that do not fit an operation, a block
 * the heap refuses) is reported through kelm_assert_failed_in_line with the
 * file "kelmlib/dense_matrix"; the call then does nothing (a read gives
 * 0.0).  A matrix whose storage could not be had has no rows and counts 0
 * by 0.  Zero tests use toll_testp (the linear tolerance). */
#ifndef DENSE_MATRIX_H
#define DENSE_MATRIX_H

class DenseMatrix {
public:
    double **rows;       /* row_count pointers to column_count doubles each */
    long row_count;
    long column_count;

    /* r x c zeros; assertion for r or c not above 0. */
    DenseMatrix(long r, long c);
    DenseMatrix(const DenseMatrix &src);
    ~DenseMatrix();

    /* The element; assertion (and 0.0) for an index beyond the size. */
    double get(long r, long c) const;
    /* Stores v and returns the previous value; same assertion. */
    double set(long r, long c, double v);

    /* Gaussian elimination of an n x (n + 3) augmented system: for each
     * column a zero pivot is replaced by the first later row with a
     * non-zero element there, the pivot row is divided by its pivot (which
     * becomes exactly 1) and the rows below are cleared in that column.
     * 1 reduced; 0 singular: a column without a usable pivot, the last
     * pivot included.  Assertion (0) for another shape. */
    short reduce();
    /* After reduce: the n x 3 solution into x; 1.  Assertion (0) unless x
     * is n x 3 and this n x (n + 3). */
    short back_substitute(DenseMatrix *x) const;

    /* The determinant of a square matrix (assertion and 0.0 otherwise). */
    double determinant() const;
    /* Replaces the matrix by its inverse: 1; 0 when the determinant is 0
     * within the tolerance (the matrix is then unchanged).  Assertion (0)
     * unless square. */
    short invert();
    /* out = this x b: 1; 0, out not written, when this has not as many
     * columns as b rows or out is not this's rows by b's columns.  out may
     * be this or b. */
    short multiply_into(const DenseMatrix *b, DenseMatrix *out) const;
    /* this x b into one matrix kept by the family, remade for each call and
     * valid until the next; NULL (after the assertion) when the inner
     * dimensions differ or the heap refuses. */
    DenseMatrix *multiply(const DenseMatrix *b) const;
    /* this = the transpose of a; assertion unless this is a's size swapped. */
    void transpose_of(const DenseMatrix *a);
    /* The identity; assertion unless square. */
    void set_identity();
    /* Element copy; assertion unless the sizes match. */
    void copy_from(const DenseMatrix *a);
    /* out = this without row i and column j; assertion unless out is one
     * smaller in both directions and i, j lie inside. */
    void minor_into(long i, long j, DenseMatrix *out) const;
    /* "\nMatrix Output : <label>\n", then the elements row by row, each as
     * five integer and five fraction digits and a blank, a new line after
     * each row and one at the end, to the debugger output. */
    void print(const char *label) const;

private:
    DenseMatrix &operator=(const DenseMatrix &);   /* not offered */
    void allocate(long r, long c);
    void release();
};

#endif
