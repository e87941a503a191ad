/* slqpHandSystem.cpp -- the hand-made active-set state and dense references. */
#include "slqpHandSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace slqphand {

// Both arguments are taken by value because the elimination overwrites them. A must be square and
// nonsingular: the pivot is divided by without a test, so a singular matrix gives infinities or
// NaN rather than an error. An empty b gives an empty solution.
Vec denseSolve(Dense A, Vec b)
{
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(A[i][k]) > std::fabs(A[p][k])) p = i;
        // Rows of A and entries of b must be exchanged together, or the equations lose their
        // right-hand sides.
        std::swap(A[k], A[p]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = A[i][k] / A[k][k];
            for (size_t j = k; j < n; ++j) A[i][j] -= f * A[k][j];
            b[i] -= f * b[k];
        }
    }
    Vec x(n);
    // The index is unsigned, so the test comes before the decrement: the body sees n-1 down to 0
    // and the loop ends without passing below zero.
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; ++j) s -= A[k][j] * x[j];
        x[k] = s / A[k][k];
    }
    return x;
}

namespace {

/* A A^T. */
Dense gram(const Dense &A)
{
    Dense G(A.size(), Vec(A.size(), 0.0));
    for (size_t i = 0; i < A.size(); ++i)
        for (size_t j = 0; j < A.size(); ++j)
            for (size_t k = 0; k < A[i].size(); ++k) G[i][j] += A[i][k] * A[j][k];
    return G;
}

} // namespace

// Solves (A A^T) y = b and returns v = A^T y. Such a v lies in the row space of A, which is what
// makes it the shortest of the solutions. Dependent rows would make A A^T singular.
Vec minNormSolve(const Dense &A, const Vec &b)
{
    // Without rows the number of columns is unknown, so the result is empty rather than a zero
    // vector of length n.
    if (A.empty()) return {};
    const Vec y = denseSolve(gram(A), b);
    Vec v(A[0].size(), 0.0);
    for (size_t i = 0; i < A.size(); ++i)
        for (size_t k = 0; k < v.size(); ++k) v[k] += A[i][k] * y[i];
    return v;
}

// Solves the normal equations (A A^T) mu = A g, with one mu per row of A.
Vec leastSquaresRows(const Dense &A, const Vec &g)
{
    Vec Ag(A.size(), 0.0);
    for (size_t i = 0; i < A.size(); ++i)
        for (size_t k = 0; k < g.size(); ++k) Ag[i] += A[i][k] * g[k];
    return denseSolve(gram(A), Ag);
}

double norm2(const Vec &v)
{
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

HandSystem::HandSystem(int32_t nVars, int32_t numEq, const Dense &rowsIn, const Vec &rowValues, const Vec &point,
                       const Vec &lower, const Vec &upper, const Dense &hessian)
    : n(nVars), mE(numEq), mI(static_cast<int32_t>(rowsIn.size()) - numEq), x(point), lo(lower), up(upper),
      c(rowValues), J(rowsIn), H(hessian)
{
    ctx = newCapturingContext(&out);
    const size_t N = static_cast<size_t>(n), M = rowsIn.size();
    grad.assign(N, 0.0);
    lambda.assign(M + N, 0.0);
    modelGrad.assign(N, 0.0);
    modelGradNormal.assign(N, 0.0);
    lpX.assign(N + 2 * M + 2, 0.0);
    redCosts.assign(N + 2 * M + 2, 0.0);
    // The spare element keeps arrays sized by rows non-empty in a system without rows, so data()
    // still points at an element.
    rowDuals.assign(M + 1, 0.0);
    for (Vec *v : {&cauchy, &eqpStep, &eqpDir, &normalStep, &rangeWork}) v->assign(N, 0.0);
    linConWork.assign(std::max(N, M) + 1, 0.0);
    rowActivity.assign(M + 1, 0.0);
    for (size_t j = 0; j < N; ++j) {
        const bool hasLo = lo[j] > -kInf, hasUp = up[j] < kInf;
        // 0 free, 1 lower bound only, 2 upper bound only, 3 both, 4 fixed. Bounds of magnitude
        // kInf or more count as absent: lo = 0 with up = 1e20 gives 1, and lo = up = 2 gives 4.
        cls.push_back(!hasLo && !hasUp ? 0 : !hasUp ? 1 : !hasLo ? 2 : lo[j] == up[j] ? 4 : 3);
    }
    workRows.assign(M + 1, 0);
    violated.assign(M + 1, 0);
    boundWork.assign(N, 0);
    atRadius.assign(N, 0);
    basis.assign(N + 2 * M + M + 2, 3);
    colWork.assign(std::max(N, M) + 1, 0);
    /* The row form stores its Jacobian by column, indices from 1. */
    for (size_t j = 0; j < N; ++j)
        for (size_t i = 0; i < M; ++i)
            if (J[i][j] != 0.0) {
                jacRows.push_back(static_cast<int32_t>(i) + 1);
                jacCols.push_back(static_cast<int32_t>(j) + 1);
                jacVals.push_back(J[i][j]);
            }
    // Unlike the Jacobian, these indices start at 0. Only entries with j >= i are read, so an
    // unsymmetric H would silently lose its lower part.
    for (size_t i = 0; i < H.size(); ++i)
        for (size_t j = i; j < H.size(); ++j)
            if (H[i][j] != 0.0) {
                hessRows.push_back(static_cast<int32_t>(i));
                hessCols.push_back(static_cast<int32_t>(j));
                hessVals.push_back(H[i][j]);
            }
    const size_t wcap = jacVals.size() + N + 1;
    wjRows.assign(wcap, 0);
    wjCols.assign(wcap, 0);
    wjVals.assign(wcap, 0.0);

    // From here on the context points into the fixture's vectors. Tests may change elements or
    // assign vectors of the same length, but growing one would move its storage and leave the
    // context with a stale pointer.
    ctx->pre_n = n;
    ctx->numEqCons = mE;
    ctx->pre_xLoBnds = lo.data();
    ctx->pre_xUpBnds = up.data();
    ctx->pre_xBndClass = cls.data();
    ctx->linsolverInUse = 4;
    ctx->hessoptInUse = 1;
    ctx->stepRadius = 1.0;
    ctx->absFeasError = ctx->absOptError = 1.0;
    ctx->pre_nnzH = static_cast<int64_t>(hessVals.size());
    ctx->pre_hess = hessVals.empty() ? nullptr : hessVals.data();
    ctx->pre_hessIndexRows = hessRows.empty() ? nullptr : hessRows.data();
    ctx->pre_hessIndexCols = hessCols.empty() ? nullptr : hessCols.data();

    ZLV_slqp_state &s = ctx->slqp;
    s.slqpNumRows = static_cast<int32_t>(M);
    s.slqpNumIneqRows = mI;
    s.slqpNumLpCols = n;
    s.slqpX = x.data();
    s.slqpConValues = c.data();
    s.slqpGrad = grad.data();
    s.slqpLambda = lambda.data();
    s.slqpModelGrad = modelGrad.data();
    s.slqpModelGradNormal = modelGradNormal.data();
    s.slqpLpX = lpX.data();
    s.slqpLpRedCosts = redCosts.data();
    s.slqpLpRowDuals = rowDuals.data();
    s.slqpCauchyPoint = cauchy.data();
    s.slqpEqpStep = eqpStep.data();
    s.slqpEqpDir = eqpDir.data();
    s.slqpNormalStep = normalStep.data();
    s.slqpLinConWork = linConWork.data();
    s.slqpRangeWork = rangeWork.data();
    s.slqpLpRowActivity = rowActivity.data();
    s.slqpWorkRows = workRows.data();
    s.slqpViolated = violated.data();
    s.slqpBoundWorkSet = boundWork.data();
    s.slqpBoundAtLpRadius = atRadius.data();
    s.slqpBasisStatus = basis.data();
    s.slqpColWork = colWork.data();
    s.slqpJacRowsOne = jacRows.data();
    s.slqpJacColsOne = jacCols.data();
    s.slqpJacValues = jacVals.data();
    s.slqpJacNnz = static_cast<int64_t>(jacVals.size());
    s.slqpWorkJacRows = wjRows.data();
    s.slqpWorkJacCols = wjCols.data();
    s.slqpWorkJacValues = wjVals.data();
    s.slqpActiveTol = 1e-8;
    s.slqpLpTrustRadius = 1.0;
    s.slqpTrustRadius = 1.0;
}

HandSystem::~HandSystem()
{
    // This has to come before the memset, which wipes the pointers it needs. Arrays that a test
    // has to free itself, as freeEqpArrays does, must likewise be gone by now.
    slqpReleaseLinearSystems(ctx);
    std::memset(static_cast<void *>(&ctx->slqp), 0, sizeof ctx->slqp);
    // These are cleared so that ZLV_free does not meet memory owned by vectors. Some were set by a
    // test's wrapper: Crossover's own vectors, behind conType and pre_lambda, are already
    // destroyed when this destructor runs.
    ctx->pre_xLoBnds = ctx->pre_xUpBnds = nullptr;
    ctx->pre_xBndClass = nullptr;
    ctx->pre_hess = nullptr;
    ctx->pre_hessIndexRows = ctx->pre_hessIndexCols = nullptr;
    ctx->pre_jac = nullptr;
    ctx->pre_jacIndexCons = ctx->pre_jacIndexVars = nullptr;
    ctx->pre_objGrad = ctx->pre_lambda = ctx->pre_c = nullptr;
    ctx->pre_cLoBnds = ctx->pre_cUpBnds = nullptr;
    ctx->conType = nullptr;
    ctx->pre_xType = nullptr;
    ctx->pre_n = ctx->pre_m = 0;
    ctx->pre_nnzH = ctx->pre_nnzJ = 0;
    ZLV_free(&ctx);
}

// Working positions start at 1, and 0 means outside. Equalities are numbered first, whatever their
// place in rowsIn, then inequalities, each in the order given. With mE = 2, rowsIn {3, 0, 2} gives
// row 0 position 1, row 3 position 2 and row 2 position 3. A repeated row would be counted twice.
void HandSystem::setWorkingSet(const Ints &rowsIn, const Ints &bounds)
{
    ZLV_slqp_state &s = ctx->slqp;
    std::fill(workRows.begin(), workRows.end(), 0);
    int32_t p = 0, q = 0;
    for (int32_t r : rowsIn) {
        if (r < mE) workRows[static_cast<size_t>(r)] = ++p;
    }
    // A second pass is needed because inequality positions are offset by the final number of
    // equalities.
    for (int32_t r : rowsIn) {
        if (r >= mE) workRows[static_cast<size_t>(r)] = p + ++q;
    }
    int32_t b = 0;
    for (int32_t j = 0; j < n; ++j) {
        // An empty list means no bounds in the working set; otherwise it needs one entry per
        // variable.
        boundWork[static_cast<size_t>(j)] = bounds.empty() ? 0 : bounds[static_cast<size_t>(j)];
        if (boundWork[static_cast<size_t>(j)] != 0) b++;
    }
    s.slqpNumWorkingEq = p;
    s.slqpNumWorkingIneq = q;
    s.slqpNumWorkingBnds = b;
    s.slqpNumWorking = p + q + b;
    slqpBuildWorkJacobian(ctx, n, rows(), p, q, &s.slqpWorkJacNnz, s.slqpJacNnz, boundWork.data(), workRows.data(),
                          jacVals.data(), jacRows.data(), jacCols.data(), wjVals.data(), wjRows.data(), wjCols.data());
}

Dense HandSystem::workingMatrix() const
{
    const ZLV_slqp_state &s = ctx->slqp;
    Dense W(static_cast<size_t>(s.slqpNumWorking), Vec(static_cast<size_t>(n), 0.0));
    // Needs a preceding setWorkingSet, which fills the triplets and their count. Their indices
    // start at 1, hence the subtractions, and repeated positions are summed.
    for (int64_t k = 0; k < s.slqpWorkJacNnz; ++k)
        W[static_cast<size_t>(wjRows[static_cast<size_t>(k)] - 1)][static_cast<size_t>(wjCols[static_cast<size_t>(k)] - 1)] +=
            wjVals[static_cast<size_t>(k)];
    return W;
}

void HandSystem::factorAug()
{
    // The working set must be built first, since its size fixes the system's dimension. A failed
    // ASSERT_EQ returns only from this function, so the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(guarded([&] {
                  slqpAUGassemble(ctx, 0, n, ctx->slqp.slqpNumWorking);
                  slqpAUGfactor(ctx, 0);
                  return 0;
              }),
              0);
}

} // namespace slqphand
