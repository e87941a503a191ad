/*
 * nlSparseLu.h -- a square sparse linear system K z = b, factored once by
 * sparse LU and then solved for any number of right-hand sides
 * (nonlinear/nlSparseLu.cpp). The Newton steps of the successive linear
 * programming solve with it the KKT system of an equality-constrained
 * quadratic program: symmetric, indefinite, with a zero block where the
 * rows meet, which an LU with pivoting across rows factors as it stands.
 */
#ifndef QVRX_NL_SPARSE_LU_H
#define QVRX_NL_SPARSE_LU_H

#include <memory>
#include <vector>

class CoinFactorization;

namespace qvrx {

class SparseLu {
public:
    SparseLu();
    ~SparseLu();
    SparseLu(const SparseLu &) = delete;
    SparseLu &operator=(const SparseLu &) = delete;
    /* Factors the n x n matrix given as triplets (entries of one place are
     * summed). A pivot no larger than 1e-13 times the largest entry, or
     * than 1e-13 when that is below one, makes it singular. A matrix that
     * is singular as it stands, or whose factors do not solve it to a
     * small residual, is tried once more with its rows and then its
     * columns divided by their largest entries (powers of two, which round
     * nothing): an entry of 1e111 beside one of 1 makes a matrix look
     * singular when it is not. False when singular. */
    bool factor(int n, const std::vector<int> &rows, const std::vector<int> &cols, const std::vector<double> &values);
    /* Solves K z = b in place with the last factors, with one step of
     * refinement against the residual; false when the solution is not
     * finite. */
    bool solve(std::vector<double> &b) const;

private:
    bool factorScaled();
    /* The block form, where the matrix has a few long rows or columns
     * (nonlinear/nlSparseLu.cpp); false where it has none, or where its
     * blocks are singular. */
    bool factorBlocks();
    struct Blocks;
    std::unique_ptr<Blocks> blocks_;
    /* Whether the factors solve K z = K 1 to a small residual. */
    bool backwardStable() const;
    void solveOnce(std::vector<double> &b) const;
    std::unique_ptr<CoinFactorization> lu_;
    int n_ = 0;
    /* The matrix by columns, merged, as given. */
    std::vector<int> start_, index_;
    std::vector<double> value_;
    /* K is factored as diag(rowScale) K diag(colScale) times scale_. */
    std::vector<double> rowScale_, colScale_;
    std::vector<int> pivot_; /* per column: the row it pivots in */
};

} // namespace qvrx

#endif /* QVRX_NL_SPARSE_LU_H */
