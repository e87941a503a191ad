/*
 * barrierLinsysFixture.h -- a small barrier problem filled in by hand for
 * the tests of the interior-point linear systems: sizes, layout, Jacobian
 * in the barrier's entry order, Hessian, slacks and multipliers, the rows
 * that formulation 3 eliminates. Beside it, the unreduced systems (every
 * slack and row kept) as dense matrices built straight from that data, and
 * LAPACK's answers on them: the references the tests compare against.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "barrier/barrierLinsys.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace lstest {

using Vec = std::vector<double>;

struct Shape {
    int n = 6;            /* internal variables */
    int nEq = 2;          /* equality rows */
    int nIneq = 2;        /* inequality rows (one slack each) */
    int fixed = 0;        /* the first `fixed` variables are fixed (fixed-variable rows) */
    int lower = 3;        /* variables fixed + 0 .. with a finite lower bound */
    int upper = 2;        /* the last `upper` variables have a finite upper bound */
    int eqRank = -1;      /* < nEq: the equality rows beyond it repeat earlier ones */
    int hessopt = 1;
    int dropDiagonal = 1; /* variable 1 has no Hessian diagonal entry */
    int negCurvature = 0; /* replace H by a dense one with this many negative
                           * eigenvalues on the null space of the equality rows */
    int elimIneq = 1;     /* formulation 3: the first elimIneq inequality rows join E */
    double density = 0.5; /* of the equality rows; 0.8 of it for the inequality rows and
                           * 0.6 of it for the Hessian's off-diagonal entries */
    int diagonalEq = 0;   /* equality row i holds variable i alone */
    int zeroHessian = 0;  /* no Hessian entries at all (an LP) */
    unsigned seed = 1;
};

/* A dense symmetric matrix, row-major. */
struct Dense {
    int n = 0;
    Vec a;
    double &at(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
    double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

struct Inertia {
    int neg = 0, zero = 0, pos = 0;
};
/* dsyev's inertia, eigenvalues within 1e-9 of the largest counting as zero. */
Inertia lapackInertia(const Dense &m);
/* x = M^-1 b by LU (dgesv). */
Vec lapackSolve(const Dense &m, const Vec &b);
double relDiff(const Vec &x, const Vec &ref);
Vec randomVector(int n, unsigned seed);

class Fixture {
public:
    Fixture();
    ~Fixture();
    Fixture(const Fixture &) = delete;
    Fixture &operator=(const Fixture &) = delete;

    /* Fills the barrier state from the shape. */
    void build(const Shape &shape);
    /* Solver kind, formulation, then resolve, start of run, sizes and set-up
     * of the systems (the KKT system only with algorithm 1). */
    void makeSystems(int linsolverInUse, int formulation, int algorithm = 1);
    /* The matrix a system holds, as a dense copy of its assembled values. */
    Dense assembled(const BarrierLinearSystem &sys) const;
    /* The unreduced KKT and AUG matrices (order barNumPrimal + barNumRows). */
    Dense fullKkt() const;
    Dense fullAug() const;
    /* Runs body under the instance's recovery guard; its result. */
    int guarded(int (*body)(ZLV_context *, void *), void *data);

    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    Shape shape;
    int P = 0, R = 0;

    /* Storage the barrier state points into. */
    Vec x, hess, jac, slackHess, slackRatio, lambda;
    std::vector<int32_t> hessRows, hessCols, jacRow, jacCol, boundVar, boundSide, fixedVar, elimFlag, elimRank,
        noHessDiag, cc1, cc2;

private:
    void releaseState();
};

/* A dense LAPACK solver registered as the user's linear-solver routine:
 * negative eigenvalues by dsyev, solves by dgesv; counts its phases. */
struct DenseCallback {
    int calls[5] = {0, 0, 0, 0, 0};
    int declineAnalysis = 0; /* phase 1 answers -522 this many times */
    Dense matrix;
    static int callback(ZLV_context *ctx, const ZV_linsolver_request *request, ZV_linsolver_result *result,
                        void *userData);
};

} // namespace lstest
