/*
 * slqpHandSystem.h -- a hand-made active-set state for the tests of the
 * working set, the AUG and KKT systems, the multipliers and the steps: n
 * variables with bounds, mE equality rows and mI inequality rows given as a
 * dense row matrix J and row values c, a Hessian given as a dense
 * symmetric matrix (stored as its upper triangle), and dense reference
 * algebra to check results against.
 *
 * The arrays belong to the fixture; what the code under test allocates
 * (the systems, their work arrays, the layer's records) is freed by the
 * destructor through slqpReleaseLinearSystems.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "activeset/slqpLinsys.h"
#include "activeset/slqpWorkingSet.h"
#include "context/zlvContext.h"
#include "context/zlvRecovery.h"
#include "state/slqpState.h"
#include "testSupport.h"

namespace slqphand {

using Vec = std::vector<double>;
using Ints = std::vector<int32_t>;
using Dense = std::vector<Vec>; /* rows */

constexpr double kInf = 1e20;

/* x = A^-1 b by Gaussian elimination with partial pivoting. */
Vec denseSolve(Dense A, Vec b);
/* The minimum-norm solution of A v = b (A with full row rank). */
Vec minNormSolve(const Dense &A, const Vec &b);
/* The least-squares solution of min || g - A^T mu || (A with full row rank). */
Vec leastSquaresRows(const Dense &A, const Vec &g);
double norm2(const Vec &v);

struct HandSystem {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    int32_t n = 0, mE = 0, mI = 0;
    Vec x, lo, up, c, grad, lambda, modelGrad, modelGradNormal, lpX, redCosts, rowDuals;
    Vec cauchy, eqpStep, eqpDir, normalStep, linConWork, rangeWork, rowActivity;
    Ints cls, workRows, boundWork, atRadius, violated, basis, colWork, rowCon, conRow, conType;
    Dense J, H;
    Ints jacRows, jacCols, hessRows, hessCols, wjRows, wjCols;
    Vec jacVals, hessVals, wjVals, cons, conLo, conUp, preLambda;

    /* J: mE + mI rows of n entries; H: n x n (may be empty: no Hessian). */
    HandSystem(int32_t nVars, int32_t numEq, const Dense &rows, const Vec &rowValues, const Vec &point,
               const Vec &lower, const Vec &upper, const Dense &hessian = {});
    ~HandSystem();
    HandSystem(const HandSystem &) = delete;
    HandSystem &operator=(const HandSystem &) = delete;

    int32_t rows() const { return mE + mI; }
    /* Puts the given rows (in row order) and bounds (-1, +1, +-2 per
     * variable) into the working set and builds its matrix. */
    void setWorkingSet(const Ints &rowsIn, const Ints &bounds);
    /* The working-set matrix as dense rows (working order). */
    Dense workingMatrix() const;
    /* AUG assembly and factorisation of the current working set. */
    void factorAug();
    /* Any body under the recovery guard. */
    template <class F>
    int guarded(F &&body)
    {
        return zlvGuard(ctx, [&] { return body(); });
    }
};

} // namespace slqphand
