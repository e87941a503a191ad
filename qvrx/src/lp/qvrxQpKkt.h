/*
 * qvrxQpKkt.h -- the sparse factorization of the barrier's KKT systems on
 * a quadratic objective (lp/qvrxQpKkt.cpp). Clp's barrier on a QP solves,
 * at every iteration, the symmetric indefinite system of the columns, the
 * rows' activities and the rows' multipliers; its own factorization of it
 * turns dense. This one hands the same matrix to a sparse LDL^T with its
 * own fill-reducing ordering.
 */
#ifndef QVRX_QP_KKT_H
#define QVRX_QP_KKT_H

#include <memory>
#include <vector>

/* ClpInterior.hpp needs <cstdio> first. */
#include <cstdio>
#include "ClpCholeskyBase.hpp"
#include "ClpInterior.hpp"

namespace qvrx {

/* The lower triangle (row >= column, 0-based) of the KKT matrix that Clp's
 * barrier factors for a model of n columns and m rows at the diagonal d
 * (n + m entries: the columns', then the rows' activities'). The unknowns
 * are the n columns, the m activities and the m multipliers, in that
 * order:
 *   column j:      -1/d_j - Q_jj on the diagonal, -Q_ij beside it, A_ij
 *                  towards multiplier i;
 *   activity i:    -1/d_{n+i} on the diagonal, -1 towards multiplier i;
 *   multiplier i:  0 on the diagonal.
 * A and Q are the barrier's scaled ones, as the model holds them at the
 * time (the barrier scales its objective in place once it has started,
 * after ordering). A d of at
 * most 1e-100 stands for a variable that does not move: its diagonal is
 * -1e100, and a column's entries towards the multipliers are 0 (its
 * Hessian's entries stay). The pattern (rows, cols) is
 * the same at every d; only values change. */
struct KktPattern {
    int order = 0;
    std::vector<int> rows, cols; /* 0-based */
    /* Where each entry's value comes from. */
    enum Kind : unsigned char { COL_DIAG, SLACK_DIAG, ROW_DIAG, A_ENTRY, Q_ENTRY, MINUS_ONE };
    std::vector<unsigned char> kind;
    std::vector<int> index;   /* the column or activity of a diagonal, the column of an off-diagonal entry */
    std::vector<double> coef; /* A_ij or the scaled Q_ij */
    std::vector<double> qDiag;
};
KktPattern kktPattern(ClpInterior &model);
void kktValues(const KktPattern &p, const double *d, std::vector<double> &values);

struct MumpsKktState;

/* The factorization Clp's barrier is given in place of its own in KKT mode
 * (setKKT(true) is set here): order and symbolic analyse the pattern once
 * (again should it change), factorize refactors at each diagonal, solve
 * solves in the unknowns' order. A variable that does not move is
 * decoupled (its step is 0). A factorization that fails leaves status()
 * at 1 and factorize returns -1. */
class MumpsKkt : public ClpCholeskyBase {
public:
    MumpsKkt();
    MumpsKkt(const MumpsKkt &other);
    MumpsKkt &operator=(const MumpsKkt &) = delete;
    ~MumpsKkt() override;
    int order(ClpInterior *model) override;
    int symbolic() override;
    int factorize(const CoinWorkDouble *diagonal, int *rowsDropped) override;
    void solve(CoinWorkDouble *region) override;
    void solveKKT(CoinWorkDouble *region1, CoinWorkDouble *region2, const CoinWorkDouble *diagonal,
                  CoinWorkDouble diagonalScaleFactor) override;
    ClpCholeskyBase *clone() const override;

private:
    std::unique_ptr<MumpsKktState> s_;
};

} // namespace qvrx

#endif
