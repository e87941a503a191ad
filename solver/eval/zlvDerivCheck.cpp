/* zlvDerivCheck.cpp -- the derivative check and its reverse-communication form. */
#include "eval/zlvDerivCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "api/zvModel.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "context/zlvScopedArray.h"
#include "eval/zlvEvalDispatch.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvVector.h"

namespace {

// Base step of a forward difference. Its error shrinks only in proportion to the step, so the step
// is smaller than the central one, whose error shrinks with the square of the step.
constexpr double kForwardStep = 1.4901161193847656e-08; /* 2^-26 */
constexpr double kCentralStep = 6.055527206397526e-06;
// A difference quotient above this, at a place the sparsity pattern leaves out, counts as a
// missing entry. The tolerances of the caller play no part in that test.
constexpr double kMissingTol = 2.220446049250313e-15;
constexpr double kEqualBoundsTol = 4.440892098500626e-16;
constexpr int kConicType = 3;

const std::string kRule73(73, '-');
const std::string kRule53(53, '-');

/* The step of the check for a variable value v. */
double checkStep(double v, double base)
{
    // The step grows with the variable, so that it is not lost in rounding when added to a large
    // value, and it never drops below base, so the quotients do not divide by zero. For v = -200
    // and the forward base it is 200 * 2^-26, about 2.98e-6; for v = 0.001 it is the base itself.
    return std::fabs(v) > 1.0 ? base * std::fabs(v) : base;
}

// Type 1 means forward differences; every other value is treated as central.
double stepFor(int32_t checkType, double v)
{
    return checkStep(v, checkType == 1 ? kForwardStep : kCentralStep);
}

bool leastSquares(const ZLV_context *ctx)
{
    return ctx->isLsq != 0 && ctx->numRsds > 0;
}

/* Sizes of the first-derivative arrays: variables, values, Jacobian. */
struct CheckSizes {
    // Every size is clamped at zero here, and the allocations add one more element, so an empty
    // problem still asks for a non-empty array.
    int32_t n;
    int32_t nVals;
    int64_t nJac;
    explicit CheckSizes(const ZLV_context *ctx)
    {
        // For least squares the counts come from the residual fields, otherwise from the user
        // problem. With 3 residuals and 5 constraints nVals is still 5, because the comparison
        // reads the constraints as well.
        const bool lsq = leastSquares(ctx);
        n = std::max<int32_t>(lsq ? ctx->lsq_n : ctx->app_n, 0);
        /* The comparison walks the m constraints of the user problem, so the
         * value arrays hold at least m entries. */
        nVals = std::max<int32_t>({lsq ? ctx->numRsds : ctx->app_m, ctx->app_m, 0});
        // At least app_nnzJ entries, since the comparison walks the constraint Jacobian by that
        // count even for a least-squares model.
        nJac = std::max<int64_t>({lsq ? ctx->nnzRsdJac : ctx->app_nnzJ, ctx->app_nnzJ, 0});
    }
};

// A missing name array, a null entry and an empty string all give a null result, and the reports
// then print the index instead. The index itself is not checked against the array length.
const char *nameOf(char **names, int32_t i)
{
    if (names == nullptr || names[i] == nullptr || names[i][0] == '\0') return nullptr;
    return names[i];
}

/* A failed evaluation ends a part with the instance's code; an evaluation
 * error leaves that untouched, and then its own code stands. */
int failureCode(const ZLV_context *ctx, int rc)
{
    // A negative code already on the instance wins over rc, because it tells more about the cause.
    // If neither is negative, the failure is reported as ZLV_RC_EVAL_ERR.
    if (ctx->returnCode < 0) return ctx->returnCode;
    return rc < 0 ? rc : ZLV_RC_EVAL_ERR;
}

void printValueLines(ZLV_context *ctx, double analytic, double fd, double relDiff, double absDiff)
{
    printMessage(ctx, "     analytic (user-supplied) value = %20.12e,\n", analytic);
    printMessage(ctx, "     finite-difference value        = %20.12e,\n", fd);
    printMessage(ctx, "     |rel diff| = %11.4e, |abs diff| = %11.4e\n", relDiff, absDiff);
}

void printRelativeTolLine(ZLV_context *ctx, double relTol)
{
    printMessage(ctx, "     exceeds the derivative check relative tolerance of %e.\n", relTol);
}

/* Which tests an entry fails: bit 1 relative, bit 2 absolute. */
struct Verdict {
    // 0 means the entry passed, 1 that only the relative test failed, 2 only the absolute one, 3
    // both. The choice of the message text depends on these values.
    int bits = 0;
    double absDiff = 0.0;
    double relDiff = 0.0;
    bool failed() const { return bits != 0; }
    bool relativeOnly() const { return bits == 1; }
};

/* Compares the finite differences of one variable with the analytic first
 * derivatives and reports every discrepancy. */
struct FirstDerivComparer {
    ZLV_context *ctx;
    int32_t useAbsTol;
    double absTol;
    double relTol;
    const double *grad; /* analytic objective gradient */
    const double *jac;  /* analytic Jacobian values, pattern order */
    // The array belongs to the caller and needs app_m entries. It is written by compareVariable.
    int32_t *marks;     /* m stamps: variable j + 1 marks the rows it has */
    double maxObj = 0.0;
    double maxJac = 0.0;
    bool anyError = false;

    // Both tests start from the same absolute difference. The relative one divides by at least 1,
    // so that small analytic values do not blow it up: analytic 100 against fd 100.5 gives 0.005,
    // while analytic 0.001 against 0.501 gives 0.5. The absolute test runs only when useAbsTol is
    // set.
    Verdict judge(double fd, double analytic) const
    {
        Verdict v;
        v.absDiff = std::fabs(fd - analytic);
        v.relDiff = v.absDiff / std::max(1.0, std::fabs(analytic));
        if (v.absDiff > relTol * std::max(1.0, std::fabs(analytic))) v.bits |= 1;
        if (useAbsTol && v.absDiff > absTol) v.bits |= 2;
        return v;
    }

    // Expects a verdict that failed. Without the absolute test bit 1 is the only one that can be
    // set, so the relative message fits; otherwise the bits choose between relative, both and
    // absolute.
    void toleranceLine(const Verdict &v) const
    {
        if (!useAbsTol || v.relativeOnly()) printRelativeTolLine(ctx, relTol);
        else if (v.bits == 3)
            printMessage(ctx, "     exceeds the derivative check relative and absolute tolerances of %e / %e.\n",
                         relTol, absTol);
        else
            printMessage(ctx, "     exceeds the derivative check absolute tolerance of %e.\n", absTol);
    }

    void reportObjective(int32_t j, double analytic, double fd, const Verdict &v) const
    {
        printMessage(ctx, "\n");
        // The older API names the element by its index in this line, so an unnamed variable needs
        // no second line. The newer API leaves the index out here and must print the variable
        // below.
        if (ctx->isNewApi)
            printMessage(ctx, "WARNING: The discrepancy for the objective gradient element\n");
        else
            printMessage(ctx, "WARNING: The discrepancy for objective gradient element objGrad[%d]\n", j);
        const char *name = nameOf(ctx->varNames, j);
        if (name != nullptr) printMessage(ctx, "     corresponding to variable %s,\n", name);
        else if (ctx->isNewApi) printMessage(ctx, "     corresponding to variable x[%d],\n", j);
        toleranceLine(v);
        printValueLines(ctx, analytic, fd, v.relDiff, v.absDiff);
    }

    void reportJacobian(int64_t k, int32_t i, int32_t j, double analytic, double fd, const Verdict &v) const
    {
        printMessage(ctx, "\n");
        if (ctx->isNewApi)
            printMessage(ctx, "WARNING: The discrepancy for the Jacobian element corresponding to:\n");
        else
            printMessage(ctx, "WARNING: The discrepancy for Jacobian element jac[%lld]\n", static_cast<long long>(k));
        const char *conName = nameOf(ctx->conNames, i);
        const char *varName = nameOf(ctx->varNames, j);
        // Two layouts: a plain one when only the relative test failed or was run, and one with
        // fixed-width columns when the absolute tolerance is involved.
        if (!useAbsTol || v.relativeOnly()) {
            if (!ctx->isNewApi) printMessage(ctx, "     corresponding to");
            if (conName != nullptr) printMessage(ctx, "     Constraint %s,", conName);
            else printMessage(ctx, "     Constraint c[%d],", i);
            if (varName != nullptr) printMessage(ctx, " Variable %s,\n", varName);
            else printMessage(ctx, " Variable x[%d],\n", j);
        } else {
            if (!ctx->isNewApi) printMessage(ctx, "     corresponding to:\n");
            if (conName != nullptr) printMessage(ctx, "     Constraint %15s,", conName);
            else printMessage(ctx, "     Constraint %8d,", i);
            if (varName != nullptr) printMessage(ctx, "  Variable   %15s,\n", varName);
            else printMessage(ctx, "  Variable   %8d,\n", j);
        }
        toleranceLine(v);
        printValueLines(ctx, analytic, fd, v.relDiff, v.absDiff);
    }

    /* FD(value) = (perturbed - reference) / d for the objective and the m
     * constraints of the user problem. */
    void compareVariable(int32_t j, double fPert, double fRef, const double *cPert, const double *cRef, double d)
    {
        // The sign of d lets one formula serve both methods. Forward passes f(x+h), f(x) and h.
        // Central passes f(x-h) as perturbed, f(x+h) as reference and -2h: for f = x^2 at x = 1
        // with h = 0.1 that is (0.81 - 1.21) / -0.2 = 2.
        const double fdObj = (fPert - fRef) / d;
        const Verdict vo = judge(fdObj, grad[j]);
        // The maximum is taken over passing entries too, so the summary shows how close the
        // derivatives are even when nothing is reported.
        maxObj = std::max(maxObj, vo.relDiff);
        if (vo.failed()) {
            anyError = true;
            reportObjective(j, grad[j], fdObj, vo);
        }
        const int32_t m = ctx->app_m;
        // The stamp differs for each variable and is never 0, so rows marked for an earlier
        // variable do not count for this one and the marks need no clearing in between.
        const int32_t stamp = j + 1;
        // The whole pattern is scanned for each variable, which works for any order of the entries
        // at a cost of n times nnzJ over a full check.
        for (int64_t k = 0; k < ctx->app_nnzJ; ++k) {
            if (ctx->app_jacIndexVars[k] != j) continue;
            const int32_t i = ctx->app_jacIndexCons[k];
            marks[i] = stamp;
            const double fd = (cPert[i] - cRef[i]) / d;
            const Verdict v = judge(fd, jac[k]);
            maxJac = std::max(maxJac, v.relDiff);
            if (v.failed()) {
                anyError = true;
                reportJacobian(k, i, j, jac[k], fd, v);
            }
        }
        // Second pass: rows without an entry for variable j should not react to it. The header is
        // printed once per variable, before its first offending row.
        bool headerDone = false;
        for (int32_t i = 0; i < m; ++i) {
            if (marks[i] == stamp) continue;
            // Conic rows are left out of the missing-entry test only; entries they do have in the
            // pattern were compared above.
            if (ctx->app_conType != nullptr && ctx->app_conType[i] == kConicType) continue;
            const double fd = (cPert[i] - cRef[i]) / d;
            if (!(std::fabs(fd) > kMissingTol)) continue;
            anyError = true;
            // With no entry the analytic value counts as 0, and the relative difference |fd| /
            // max(1, 0) is just |fd|, so this maximum stays on the same scale as the one above.
            maxJac = std::max(maxJac, std::fabs(fd));
            if (!headerDone) {
                printMessage(ctx, "WARNING: Nonzero constraint derivative found with no Jacobian element.\n");
                printMessage(ctx, "         Sparsity pattern of Jacobian may be wrong.\n");
                headerDone = true;
            }
            printMessage(ctx, "         @c[%d]/@x[%d] = %15.7e\n", i, j, fd);
        }
    }
};

/* Work arrays of the check, created when missing; those created here are
 * freed again when the scope ends. */
struct WorkArrays {
    ZLV_context *ctx;
    bool owned = false;
    explicit WorkArrays(ZLV_context *c) : ctx(c)
    {
        // When the entry point has already allocated all three arrays, they are borrowed and left
        // alone at the end. The reverse-communication and solve checks rely on this to keep
        // control of their lifetime.
        if (ctx->derivCheckCon != nullptr && ctx->derivCheckGrad != nullptr && ctx->derivCheckJac != nullptr) return;
        owned = true;
        const CheckSizes s(ctx);
        allocDoubleArray(ctx, &ctx->derivCheckCon, static_cast<uint64_t>(s.nVals) + 1);
        allocDoubleArray(ctx, &ctx->derivCheckGrad, static_cast<uint64_t>(s.n) + 1);
        allocDoubleArray(ctx, &ctx->derivCheckJac, static_cast<uint64_t>(s.nJac) + 1);
    }
    ~WorkArrays()
    {
        if (!owned) return;
        freeDoubleArray(&ctx->derivCheckCon);
        freeDoubleArray(&ctx->derivCheckGrad);
        freeDoubleArray(&ctx->derivCheckJac);
    }
    // A copy with owned set would free the context's arrays while the first object still relies on
    // them.
    WorkArrays(const WorkArrays &) = delete;
    WorkArrays &operator=(const WorkArrays &) = delete;
};

/* Gradient of the Lagrangian: objective gradient plus J^T lambda_c. */
struct LagrangianGradient {
    // Evaluates everything at the given point, then forms g in place: the callback writes the
    // objective gradient into g and each Jacobian entry adds its share. An entry of 3 for
    // constraint 2 and variable 5 with lambda[2] = 0.5 adds 1.5 to g[5]. Only the constraint
    // multipliers are read, not those of the variable bounds.
    ZLV_context *ctx;
    const double *lambda;
    void *userParams;
    double *cWork;
    double *jWork;

    bool operator()(double *point, double *g) const
    {
        double obj = 0.0;
        // A result of 0 means the evaluation failed; g is then not usable and the caller must give
        // up the check.
        if (callbackForFCGA(ctx, point, nullptr, &obj, cWork, g, jWork, nullptr, nullptr, userParams) == 0)
            return false;
        for (int64_t k = 0; k < ctx->app_nnzJ; ++k)
            g[ctx->app_jacIndexVars[k]] += jWork[k] * lambda[ctx->app_jacIndexCons[k]];
        return true;
    }
};

// The relative half of FirstDerivComparer::judge, with the same scaling by at least 1. The
// second-derivative check has no absolute test, so bits is 0 or 1 here.
Verdict judgeRelative(double fd, double analytic, double relTol)
{
    Verdict v;
    v.absDiff = std::fabs(fd - analytic);
    v.relDiff = v.absDiff / std::max(1.0, std::fabs(analytic));
    if (v.absDiff > relTol * std::max(1.0, std::fabs(analytic))) v.bits = 1;
    return v;
}

void reportHessianEntry(ZLV_context *ctx, int64_t k, int32_t i, int32_t j, double analytic, double fd,
                        const Verdict &v, double relTol)
{
    printMessage(ctx, "\n");
    if (ctx->isNewApi) printMessage(ctx, "WARNING: The discrepancy for the Hessian element\n");
    else printMessage(ctx, "WARNING: The discrepancy for Hessian element hess[%lld]\n", static_cast<long long>(k));
    printMessage(ctx, "     corresponding to\n");
    const char *rowName = nameOf(ctx->varNames, i);
    const char *colName = nameOf(ctx->varNames, j);
    if (rowName != nullptr) printMessage(ctx, "     Var1 Index    %15s,", rowName);
    else printMessage(ctx, "     Var1 Index    %8d,", i);
    if (colName != nullptr) printMessage(ctx, " Var2 Index  %15s,\n", colName);
    else printMessage(ctx, " Var2 Index  %8d,\n", j);
    printRelativeTolLine(ctx, relTol);
    printValueLines(ctx, analytic, fd, v.relDiff, v.absDiff);
}

void reportProductEntry(ZLV_context *ctx, int32_t i, double analytic, double fd, const Verdict &v, double relTol)
{
    printMessage(ctx, "\n");
    if (ctx->isNewApi) printMessage(ctx, "WARNING: The discrepancy for the Hessian-vector product element\n");
    else printMessage(ctx, "WARNING: The discrepancy for Hessian-vector product element hessvec[%d]\n", i);
    printMessage(ctx, "     corresponding to\n");
    const char *name = nameOf(ctx->varNames, i);
    if (name != nullptr) printMessage(ctx, " Variable Index  %15s,\n", name);
    else printMessage(ctx, " Variable Index  %8d,\n", i);
    printRelativeTolLine(ctx, relTol);
    printValueLines(ctx, analytic, fd, v.relDiff, v.absDiff);
}

/* Column j of an exact Hessian (upper triangle: row <= column). */
bool compareHessianColumn(ZLV_context *ctx, int32_t j, const double *hess, const double *pert, const double *ref,
                          double d, int32_t *marks, double *maxDiff, double relTol)
{
    bool error = false;
    const int32_t stamp = j + 1;
    // pert and ref are Lagrangian gradients at points that differ only in x[j], so component i of
    // their difference over d approximates Hess[i,j]. One pair of gradients therefore covers the
    // whole column.
    for (int64_t k = 0; k < ctx->app_nnzH; ++k) {
        if (ctx->app_hessIndexCols[k] != j) continue;
        const int32_t i = ctx->app_hessIndexRows[k];
        marks[i] = stamp;
        const double fd = (pert[i] - ref[i]) / d;
        const Verdict v = judgeRelative(fd, hess[k], relTol);
        *maxDiff = std::max(*maxDiff, v.relDiff);
        if (v.failed()) {
            error = true;
            reportHessianEntry(ctx, k, i, j, hess[k], fd, v, relTol);
        }
    }
    bool headerDone = false;
    // Stops at the diagonal because the pattern holds the upper triangle. For j = 2 the rows 0 to
    // 2 are tested; a nonzero in row 3 shows up again as row 2 of column 3 and is judged there.
    for (int32_t i = 0; i <= j; ++i) {
        if (marks[i] == stamp) continue;
        const double fd = (pert[i] - ref[i]) / d;
        if (!(std::fabs(fd) > kMissingTol)) continue;
        error = true;
        *maxDiff = std::max(*maxDiff, std::fabs(fd));
        if (!headerDone) {
            printMessage(ctx, "WARNING: Nonzero second derivative found with no Hessian element.\n");
            printMessage(ctx, "         Sparsity pattern of Hessian may be wrong.\n");
            headerDone = true;
        }
        printMessage(ctx, "         Hess[%d,%d] = %15.7e\n", i, j, fd);
    }
    return error;
}

/* Frees the work arrays and ends a reverse-communication check when a
 * failure unwinds through the entry. */
struct EndCheckOnFailure {
    ZLV_context *ctx;
    // The count is taken at construction, so the destructor can tell an exception thrown since
    // then from one that was already in flight when the entry was called.
    int pending = std::uncaught_exceptions();
    ~EndCheckOnFailure()
    {
        // An ordinary return must leave the arrays alone, since the next reverse-communication
        // call needs them. Only unwinding releases them and sets the check back to its start.
        if (std::uncaught_exceptions() > pending) releaseDerivCheckArrays(ctx);
    }
};

// Stricter than legacyPairForSolveCheck: both routines must have the same width. A 32-bit function
// routine with a 64-bit gradient routine fails here, and ZLV_check_first_ders then refuses it as
// partial callbacks.
bool hasCompleteLegacyPair(const ZLV_context *ctx)
{
    return (ctx->funcCallback != nullptr && ctx->gradCallback != nullptr) ||
           (ctx->funcCallback64 != nullptr && ctx->gradCallback64 != nullptr);
}

// Asked only after hasCompleteLegacyPair has said no, so a true result means that some routines
// are set but do not form a pair.
bool hasAnyLegacyFirstDerivCallback(const ZLV_context *ctx)
{
    return ctx->funcCallback != nullptr || ctx->gradCallback != nullptr || ctx->funcCallback64 != nullptr ||
           ctx->gradCallback64 != nullptr;
}

/* The older-API routines that let a solve check its derivatives: a
 * function and a gradient routine, whatever the width of each, or one of
 * the three least-squares residual and Jacobian pairs. */
bool legacyPairForSolveCheck(const ZLV_context *ctx)
{
    const bool func = ctx->funcCallback != nullptr || ctx->funcCallback64 != nullptr;
    const bool grad = ctx->gradCallback != nullptr || ctx->gradCallback64 != nullptr;
    return (func && grad) || (ctx->lsqResCallback != nullptr && ctx->lsqJacCallback != nullptr) ||
           (ctx->lsqResCallbackNvec != nullptr && ctx->lsqJacCallbackNvec != nullptr) ||
           (ctx->lsqResCallback64 != nullptr && ctx->lsqJacCallback64 != nullptr);
}

// Only chooses the wording of the warning for a skipped check: with a value routine present, what
// is lacking is the gradient.
bool legacyValueRoutine(const ZLV_context *ctx)
{
    return ctx->funcCallback != nullptr || ctx->funcCallback64 != nullptr || ctx->lsqResCallback != nullptr ||
           ctx->lsqResCallbackNvec != nullptr || ctx->lsqResCallback64 != nullptr;
}

// Sizes come from CheckSizes, as in WorkArrays, so checks started later in the same run can borrow
// these arrays. Whoever calls this must see to releaseDerivCheckArrays on every way out.
void allocCheckArrays(ZLV_context *ctx)
{
    const CheckSizes s(ctx);
    allocDoubleArray(ctx, &ctx->derivCheckCon, static_cast<uint64_t>(s.nVals) + 1);
    allocDoubleArray(ctx, &ctx->derivCheckGrad, static_cast<uint64_t>(s.n) + 1);
    allocDoubleArray(ctx, &ctx->derivCheckJac, static_cast<uint64_t>(s.nJac) + 1);
}

} // namespace

// Besides freeing the arrays this resets the state to 0, which makes the next ZLV_check_first_ders
// call begin a new check instead of continuing the old one.
void releaseDerivCheckArrays(ZLV_context *ctx)
{
    freeDoubleArray(&ctx->derivCheckCon);
    freeDoubleArray(&ctx->derivCheckGrad);
    freeDoubleArray(&ctx->derivCheckJac);
    ctx->derivCheckState = 0;
    ctx->derivCheckVar = 0;
}

// Returns 0 when all entries agree, 1 when a discrepancy was reported and a failure code when an
// evaluation went wrong; the two maxima are written only if all variables were compared. Forward
// differences take n further evaluations after the first, central ones 2n. x is changed in place,
// one variable at a time, and each value is put back before the next.
int checkFirstDerivatives(ZLV_context *ctx, double *x, int32_t checkType, int32_t useAbsTol, double *maxObjRelDiff,
                          double *maxJacRelDiff, double absTol, double relTol, void *userParams)
{
    const CheckSizes s(ctx);
    WorkArrays work(ctx);
    ZlvScopedDoubles refC, refGrad, refJac;
    ZlvScopedInts marks;
    allocDoubleArray(ctx, &refC.p, static_cast<uint64_t>(s.nVals) + 1);
    allocDoubleArray(ctx, &refGrad.p, static_cast<uint64_t>(s.n) + 1);
    allocDoubleArray(ctx, &refJac.p, static_cast<uint64_t>(s.nJac) + 1);
    allocIntArray(ctx, &marks.p, static_cast<uint64_t>(std::max<int32_t>(ctx->app_m, 0)) + 1);
    double refObj = 0.0;
    // The analytic derivatives at x go into refGrad and refJac and stay there. The perturbed
    // evaluations below direct their derivative output to the context's arrays, so they cannot
    // overwrite what is being checked.
    if (callbackForFCGA(ctx, x, nullptr, &refObj, refC.p, refGrad.p, refJac.p, nullptr, nullptr, userParams) == 0) {
        if (ctx->lastEvalOk == 0) {
            printMessage(ctx, "WARNING: Evaluation error in derivative check.\n");
            printMessage(ctx, "         Terminating derivative check.\n");
            return ZLV_RC_EVAL_ERR;
        }
        printMessage(ctx, "WARNING: Error in derivative check.\n");
        printMessage(ctx, "         Terminating derivative check.\n");
        return ctx->returnCode < 0 ? ctx->returnCode : ZLV_RC_CALLBACK_ERR;
    }

    FirstDerivComparer cmp{ctx, useAbsTol, absTol, relTol, refGrad.p, refJac.p, marks.p};
    double pertObj = 0.0;
    for (int32_t j = 0; j < s.n; ++j) {
        const double v = x[j];
        const double step = stepFor(checkType, v);
        double d;
        int rc;
        x[j] = v + step;
        if (checkType == 1) {
            rc = callbackForFC(ctx, 1, x, nullptr, &pertObj, ctx->derivCheckCon, ctx->derivCheckGrad,
                               ctx->derivCheckJac, nullptr, nullptr, userParams);
            d = step;
        } else {
            // The central method reuses the reference slots for the values at v + step. The values
            // at the unperturbed x are lost, which does no harm because this branch never needs
            // them.
            rc = callbackForFC(ctx, 1, x, nullptr, &refObj, refC.p, ctx->derivCheckGrad, ctx->derivCheckJac,
                               nullptr, nullptr, userParams);
            if (rc >= 0) {
                x[j] = v - step;
                rc = callbackForFC(ctx, 1, x, nullptr, &pertObj, ctx->derivCheckCon, ctx->derivCheckGrad,
                                   ctx->derivCheckJac, nullptr, nullptr, userParams);
            }
            d = -2.0 * step;
        }
        // The saved value is written back, not recomputed by subtracting the step, so no rounding
        // is left behind. It comes before the failure test so that an early return also leaves x
        // as it was.
        x[j] = v;
        if (rc < 0) return failureCode(ctx, rc);
        cmp.compareVariable(j, pertObj, refObj, ctx->derivCheckCon, refC.p, d);
    }
    if (maxObjRelDiff != nullptr) *maxObjRelDiff = cmp.maxObj;
    if (maxJacRelDiff != nullptr) *maxJacRelDiff = cmp.maxJac;
    return cmp.anyError ? 1 : 0;
}

// Two ways, chosen by hessoptInUse. With 5 the user supplies Hessian-vector products, and one
// random direction is tested with two gradients whatever n is. Otherwise the Hessian is tested
// column by column, with n + 1 gradients for forward and 2n for central differences. Returns 0, 1
// or a failure code like the first-derivative check.
int checkSecondDerivatives(ZLV_context *ctx, double *x, double *lambda, int32_t checkType, double *maxHessRelDiff,
                           void *userParams, double relTol)
{
    const CheckSizes s(ctx);
    const int32_t n = s.n;
    const bool products = ctx->hessoptInUse == 5;
    WorkArrays work(ctx);
    ZlvScopedDoubles hess, vec, ref, pert, xPlus, xMinus;
    ZlvScopedInts marks;
    allocDoubleArray(ctx, &ref.p, static_cast<uint64_t>(n) + 1);
    allocDoubleArray(ctx, &pert.p, static_cast<uint64_t>(n) + 1);
    double maxDiff = 0.0;
    double obj = 0.0;
    int32_t state = 0;

    if (!products) {
        allocDoubleArray(ctx, &hess.p, static_cast<uint64_t>(std::max<int64_t>(ctx->app_nnzH, 0)) + 1);
        allocIntArray(ctx, &marks.p, static_cast<uint64_t>(n) + 1);
    } else {
        allocDoubleArray(ctx, &vec.p, static_cast<uint64_t>(n) + 1);
        allocDoubleArray(ctx, &xPlus.p, static_cast<uint64_t>(n) + 1);
        allocDoubleArray(ctx, &xMinus.p, static_cast<uint64_t>(n) + 1);
    }
    ZlvScopedDoubles product;
    if (products) {
        allocDoubleArray(ctx, &product.p, static_cast<uint64_t>(n) + 1);
        // The generator state is a local that begins at 0, so the direction does not depend on the
        // random state kept in the context.
        for (int32_t i = 0; i < n; ++i) vec.p[i] = randomUniform(&state);
        // The product array goes in holding the direction and comes back holding the product, so
        // the direction is kept separately in vec for the perturbed points.
        std::memcpy(product.p, vec.p, sizeof(double) * static_cast<size_t>(n));
    }
    const int code = products ? 7 : 3;
    if (callbackForH(ctx, code, x, lambda, &obj, ctx->derivCheckCon, ctx->derivCheckGrad, ctx->derivCheckJac,
                     products ? nullptr : hess.p, products ? product.p : nullptr, userParams) == 0)
        return failureCode(ctx, ZLV_RC_CALLBACK_ERR);

    const LagrangianGradient gradL{ctx, lambda, userParams, ctx->derivCheckCon, ctx->derivCheckJac};
    bool error = false;
    if (!products) {
        // The forward method needs the gradient at x once for all columns. The central method
        // fills ref anew for each column, so it skips this call.
        if (checkType == 1 && !gradL(x, ref.p)) return failureCode(ctx, ZLV_RC_EVAL_ERR);
        for (int32_t j = 0; j < n; ++j) {
            const double v = x[j];
            const double step = stepFor(checkType, v);
            double d;
            bool ok;
            x[j] = v + step;
            if (checkType == 1) {
                ok = gradL(x, pert.p);
                d = step;
            } else {
                // As in the first-derivative check, the plus point goes into ref and the minus
                // point into pert, which is why d is negative.
                ok = gradL(x, ref.p);
                if (ok) {
                    x[j] = v - step;
                    ok = gradL(x, pert.p);
                }
                d = -2.0 * step;
            }
            // Restored before ok is tested, so a failed gradient also leaves x unchanged.
            x[j] = v;
            if (!ok) return failureCode(ctx, ZLV_RC_EVAL_ERR);
            if (compareHessianColumn(ctx, j, hess.p, pert.p, ref.p, d, marks.p, &maxDiff, relTol)) error = true;
        }
    } else {
        // All variables move together, so the step is scaled by the norm of x and not per
        // variable. For x = (3, 4) the norm is 5 and the forward step is 6 * 2^-26, about 8.9e-8.
        const double F = (checkType == 1 ? kForwardStep : kCentralStep) * (1.0 + zlvDnrm2(ctx, n, x, 1));
        for (int32_t i = 0; i < n; ++i) {
            // The perturbed points are separate arrays, so x itself is not touched in this branch.
            xPlus.p[i] = x[i] + F * vec.p[i];
            xMinus.p[i] = x[i] - F * vec.p[i];
        }
        double d;
        bool ok;
        if (checkType == 1) {
            ok = gradL(x, ref.p) && gradL(xPlus.p, pert.p);
            d = F;
        } else {
            ok = gradL(xPlus.p, ref.p) && gradL(xMinus.p, pert.p);
            d = -2.0 * F;
        }
        if (!ok) return failureCode(ctx, ZLV_RC_EVAL_ERR);
        for (int32_t i = 0; i < n; ++i) {
            // The change of the gradient along vec over the step approximates the Hessian times
            // vec, which is what the user's routine returned in product.
            const double fd = (pert.p[i] - ref.p[i]) / d;
            const Verdict v = judgeRelative(fd, product.p[i], relTol);
            maxDiff = std::max(maxDiff, v.relDiff);
            if (v.failed()) {
                error = true;
                reportProductEntry(ctx, i, product.p[i], fd, v, relTol);
            }
        }
    }
    if (maxHessRelDiff != nullptr) *maxHessRelDiff = maxDiff;
    return error ? 1 : 0;
}

// Chooses the point and multipliers, runs the checks that derivcheck asks for and prints the
// summary. It tests only derivatives the user supplies: without exact gradients it returns 0
// before printing anything. When both parts ran, the result says which of them found a
// discrepancy.
int runDerivativeCheck(ZLV_context *ctx, double *x0, double *lambda0, int32_t checkType, void *userParams,
                       double absTol, double relTol)
{
    if (ctx->isNewApi) {
        if (ctx->model == nullptr || ctx->model->hasExactGrads == 0) return 0;
    } else if (ctx->gradopt != 1) {
        return 0;
    }
    const int32_t mode = ctx->derivcheck;
    const bool first = mode == 1 || mode == 3;
    const bool second = mode == 2 || mode == 3;
    const bool lsq = leastSquares(ctx);

    printMessage(ctx, "%s\n", kRule73.c_str());
    printMessage(ctx, "Zelvio Derivative Check Information\n\n");
    const char *kind = checkType == 1 ? "forward" : "central";
    if (mode == 1) printMessage(ctx, "Checking 1st derivatives with %s finite differences.\n", kind);
    else if (mode == 2) printMessage(ctx, "Checking 2nd derivatives (Hessian) with %s finite differences.\n", kind);
    else printMessage(ctx, "Checking all derivatives with %s finite differences.\n", kind);
    if (x0 != nullptr) printMessage(ctx, "Derivative check performed at user-supplied initial 'x' point.\n");
    else printMessage(ctx, "Derivative check performed at randomly generated 'x' point.\n");
    if (second) {
        if (ctx->noLambdaInit) printMessage(ctx, "Derivative check performed at randomly generated 'lambda'.\n");
        else printMessage(ctx, "Derivative check performed at user-supplied initial 'lambda'.\n");
    }
    printMessage(ctx, "Printing relative differences > %12.4e.\n", relTol);

    /* The work arrays live for this check only. */
    struct Release {
        // Being a local object, this releases the arrays on each return and during unwinding. The
        // checks it calls find the arrays present and borrow them.
        ZLV_context *ctx;
        ~Release() { releaseDerivCheckArrays(ctx); }
    } release{ctx};
    allocCheckArrays(ctx);

    const CheckSizes s(ctx);
    ZlvScopedDoubles xGen, lambdaGen;
    double *x = x0;
    if (x == nullptr) {
        allocDoubleArray(ctx, &xGen.p, static_cast<uint64_t>(s.n) + 1);
        int32_t state = 0;
        const double B = ctx->bndrange;
        for (int32_t j = 0; j < s.n; ++j) {
            const double l = ctx->app_xLoBnds[j], u = ctx->app_xUpBnds[j];
            double &v = xGen.p[j];
            // Bounds that agree to within rounding fix the variable, so it takes the bound itself
            // without drawing a random number.
            if (closeRelative(l, u, kEqualBoundsTol) != 0) {
                v = u;
                continue;
            }
            const double r = randomUniform(&state);
            // A bound at or beyond bndrange in size counts as absent, so the point is not spread
            // over an interval of practically infinite length.
            const bool hasLo = l > -B, hasUp = u < B;
            // With l = 2, u = 6 and r = 0.25 the value is 3. With only l = 10 and r = 0.5 it is
            // 10.5, while l = 0.2 is already below r and gives 0.5. With only u = -3 it is -3.5.
            // The point thus respects the bounds.
            if (hasLo && hasUp) v = l + r * (u - l);
            else if (hasLo) v = r > l ? r : l + r;
            else if (hasUp) v = r < u ? r : u - r;
            else v = r;
        }
        x = xGen.p;
    }

    int firstResult = 0;
    double maxObj = 0.0, maxJac = 0.0, maxHess = 0.0;
    // The 0 switches the absolute test off, so absTol does not influence this check; it matters
    // only in the stand-alone entry.
    if (first) firstResult = checkFirstDerivatives(ctx, x, checkType, 0, &maxObj, &maxJac, absTol, relTol, userParams);

    int hessResult = 0;
    if (second) {
        // Options 1 and 5 are the ones with a user-supplied Hessian or product to compare with;
        // for the others the check is skipped with a warning.
        if (ctx->hessoptInUse == 1 || ctx->hessoptInUse == 5) {
            double *lambda = lambda0;
            if (ctx->noLambdaInit || lambda == nullptr) {
                const int32_t count = std::max<int32_t>(ctx->app_m, 0) + s.n;
                allocDoubleArray(ctx, &lambdaGen.p, static_cast<uint64_t>(count) + 1);
                int32_t state = 0;
                // Adding 1 keeps a small random draw from producing a multiplier near zero, which
                // would hide the constraints' share of the Hessian.
                for (int32_t i = 0; i < count; ++i) lambdaGen.p[i] = randomUniform(&state) + 1.0;
                lambda = lambdaGen.p;
            }
            hessResult = checkSecondDerivatives(ctx, x, lambda, checkType, &maxHess, userParams, relTol);
        } else {
            printMessage(ctx, "\n");
            printMessage(ctx, "WARNING: Hessian derivative check requires user-supplied Hessian option.\n");
            printMessage(ctx, "         Skipping the Hessian derivative check.\n");
            hessResult = -1;
        }
    }

    if (first && firstResult >= 0) {
        printMessage(ctx, "\n");
        printMessage(ctx, "Maximum relative difference in the objective gradient = %12.4e.\n", maxObj);
        // Without residuals or constraints there is no Jacobian, and the line is left out.
        if ((lsq ? ctx->numRsds : ctx->app_m) > 0)
            printMessage(ctx, "Maximum relative difference in the Jacobian           = %12.4e.\n", maxJac);
    }
    if (second && hessResult >= 0) {
        // In mode 3 the first-derivative summary has already printed the blank line.
        if (mode == 2) printMessage(ctx, "\n");
        if (ctx->hessoptInUse == 1)
            printMessage(ctx, "Maximum relative difference in the Hessian            = %12.4e.\n", maxHess);
        else
            printMessage(ctx, "Maximum relative difference in the Hessian product    = %12.4e.\n", maxHess);
    }
    if (firstResult > 0 || hessResult > 0) {
        ctx->returnCode = ZLV_RC_DERIVCHECK_FAILED;
        printMessage(ctx, "Derivative check failed.\n");
    } else if (firstResult == 0) {
        printMessage(ctx, "Derivative check passed.\n");
    }
    printMessage(ctx, "%s\n", kRule73.c_str());
    printMessage(ctx, "\n");

    if (firstResult < 0 || hessResult < 0) return firstResult;
    // Here hessResult is 1, so the sum tells the parts apart: 1 for first derivatives only, 2 for
    // the Hessian only, 3 for both.
    if (hessResult != 0) return firstResult + 2;
    return firstResult;
}

// Returns 0 when the solve may go on, otherwise the code to end it with. The check runs only if
// the user's routines cover the derivatives; if not, a warning explains the skip and the solve is
// not refused for that reason.
int checkDerivativesBeforeSolve(ZLV_context *ctx, int32_t numCallbacks, int32_t fdKinds)
{
    if (ctx->derivcheck == 0) return 0;
    const bool zvChecks = ctx->isNewApi && numCallbacks >= 1 && fdKinds == 0;
    const bool legacyChecks = !ctx->isNewApi && legacyPairForSolveCheck(ctx);
    if (zvChecks || legacyChecks) {
        // A null pointer makes runDerivativeCheck generate a point. Otherwise app_x itself is
        // perturbed and restored value by value, so the solve still starts from the user's point.
        double *x0 = ctx->noXInit == 1 ? nullptr : ctx->app_x;
        // Any nonzero result ends the solve with the same code, whether it stands for a
        // discrepancy or for a failed evaluation.
        if (runDerivativeCheck(ctx, x0, ctx->app_lambda, ctx->derivcheck_type, ctx->userParams, 1e-6,
                               ctx->derivcheck_tol) != 0) {
            printMessage(ctx, "EXIT: Derivative check failed.\n");
            return ZLV_RC_DERIVCHECK_FAILED;
        }
    } else {
        if (ctx->isNewApi && numCallbacks >= 1) {
            printMessage(ctx, "WARNING: Zelvio derivative checker currently only works when ALL derivatives\n");
            printMessage(ctx, "         are user provided. Some derivatives are not user provided.\n");
        } else {
            printMessage(ctx, "WARNING: Zelvio derivative checker enabled, but no callback routine\n");
            if (!ctx->isNewApi && legacyValueRoutine(ctx))
                printMessage(ctx, "         was provided for gradient (first derivative) evaluations.\n");
            else
                printMessage(ctx, "         was provided for function evaluations.\n");
        }
        printMessage(ctx, "         Skipping the derivative check.\n");
    }
    // With the value 2 the solve ends here even if the check passed or was skipped.
    if (ctx->derivcheck_terminate == 2) {
        printMessage(ctx, "EXIT: Derivative check finished.\n");
        return ZLV_RC_DERIVCHECK_FINISHED;
    }
    return 0;
}

// With a complete callback pair the check finishes in a single call. Otherwise the caller
// evaluates and calls again: 1 asks for obj and c at x, 2 for objGrad and jac, 0 means done. For
// two variables the results run 1, 2, 1, 1, 0 with forward and 2, 1, 1, 1, 1, 0 with central
// differences. The caller must leave x as returned and pass the same finiteDiffMethod and
// thresholds throughout.
extern "C" int ZLV_check_first_ders(ZLV_context *ctx, double *x, int finiteDiffMethod, int evalStatus, double *c,
                                    double *objGrad, double *jac, void *userParams, double absThreshold,
                                    double relThreshold, double obj)
{
    static const char *const name = "ZLV_check_first_ders";
    if (checkContext(ctx, 0, name)) return ZLV_RC_BAD_CONTEXT;
    return zlvGuard(ctx, [&]() -> int {
        if (ctx->dead == 1 || ctx->problemLoaded == 0) return ZLV_RC_BAD_CALL;
        if (ctx->solving == 1) {
            printMessage(ctx, "WARNING: Cannot call %s while solving.\n", name);
            return ZLV_RC_BAD_CALL;
        }
        ZlvLock lock(ctx);
        // Declared after the lock and so destroyed before it: the cleanup after a failure still
        // runs with the lock held.
        EndCheckOnFailure endOnFailure{ctx};
        const int32_t n = std::max<int32_t>(ctx->app_n, 0);
        const int32_t m = std::max<int32_t>(ctx->app_m, 0);
        const int64_t nnzJ = std::max<int64_t>(ctx->app_nnzJ, 0);
        const bool forward = finiteDiffMethod == 1;

        // State 0 means no check is under way. Only this first call validates finiteDiffMethod;
        // later calls take everything but 1 as central.
        if (ctx->derivCheckState == 0) {
            if (x == nullptr) {
                printMessage(ctx, "ERROR: %s given a NULL pointer for x.\n", name);
                return ZLV_RC_BAD_CALL;
            }
            if (finiteDiffMethod != 1 && finiteDiffMethod != 2) {
                printMessage(ctx, "ERROR: Bad value %d for 'finiteDiffMethod' in %s.\n", finiteDiffMethod, name);
                return ZLV_RC_BAD_CALL;
            }
            char release[15];
            ZLV_get_release(sizeof release, release);
            printMessage(ctx, "\n");
            printMessage(ctx, "%s\n", kRule53.c_str());
            printMessage(ctx, "                 %s\n", release);
            if (forward) printMessage(ctx, "Check 1st Derivatives with Forward Finite Differences\n");
            else printMessage(ctx, "Check 1st Derivatives with Central Finite Differences\n");
            printMessage(ctx, "    Print absolute differences > %12.4e\n", absThreshold);
            printMessage(ctx, "      and relative differences > %12.4e\n", relThreshold);
            printMessage(ctx, "%s\n", kRule53.c_str());
            printMessage(ctx, "\n");
            allocCheckArrays(ctx);

            if (hasCompleteLegacyPair(ctx)) {
                double maxObj = 0.0, maxJac = 0.0;
                const int rc = checkFirstDerivatives(ctx, x, finiteDiffMethod, 1, &maxObj, &maxJac, absThreshold,
                                                     relThreshold, userParams);
                releaseDerivCheckArrays(ctx);
                // Discrepancies are reported through the printed messages only. A result of 1 must
                // not reach the caller, who would read it as a request for function values.
                return rc >= 0 ? 0 : rc;
            }
            if (hasAnyLegacyFirstDerivCallback(ctx)) {
                printMessage(ctx, "ERROR: %s cannot run with partial callbacks.\n", name);
                printMessage(ctx, "       Must set both func_callback and grad_callback, or neither.\n");
                releaseDerivCheckArrays(ctx);
                return ZLV_RC_CALLBACK_ERR;
            }
            ctx->derivCheckState = 1;
            ctx->derivCheckVar = 0;
            // Forward differences need the values at x as reference, so they are asked for first.
            // Central differences never use them and start with the derivatives.
            return forward ? 1 : 2;
        }

        /* Reverse communication: the caller has evaluated at x. */
        auto end = [&](int code) {
            releaseDerivCheckArrays(ctx);
            return code;
        };
        if (evalStatus != 0) return end(ZLV_RC_EVAL_ERR);
        const bool needC = m > 0;
        const bool needGrad = n > 0;
        const bool needJac = nnzJ > 0;
        if (x == nullptr) return end(-517);
        const int32_t state = ctx->derivCheckState;
        // Tells which evaluation the previous call requested. The two methods visit states 1 and 2
        // in opposite roles, while state 3 brings values in both.
        const bool valuesCall = (state == 1 && forward) || (state == 2 && !forward) || state == 3;
        // Only arrays that will be read are demanded: c may be null without constraints, and jac
        // may be null when the Jacobian has no entries.
        if (valuesCall && needC && c == nullptr) return end(-517);
        if (!valuesCall && ((needGrad && objGrad == nullptr) || (needJac && jac == nullptr))) return end(-517);

        auto keepValues = [&]() {
            // The caller may evaluate into the same buffers next time, so the reference values are
            // copied into the context.
            if (m > 0) std::memcpy(ctx->derivCheckCon, c, sizeof(double) * static_cast<size_t>(m));
            ctx->derivCheckObj = obj;
        };
        auto keepDerivatives = [&]() {
            if (n > 0) std::memcpy(ctx->derivCheckGrad, objGrad, sizeof(double) * static_cast<size_t>(n));
            if (nnzJ > 0) std::memcpy(ctx->derivCheckJac, jac, sizeof(double) * static_cast<size_t>(nnzJ));
        };
        auto startForward = [&](int32_t j) {
            ctx->derivCheckVar = j;
            ctx->derivCheckSavedX = x[j];
            // The step is computed before x[j] changes and is kept, because the next call sees
            // only the perturbed value.
            const double s = checkStep(x[j], kForwardStep);
            x[j] += s;
            ctx->derivCheckStep = s;
        };
        auto startCentral = [&](int32_t j) {
            ctx->derivCheckVar = j;
            ctx->derivCheckSavedX = x[j];
            // The step is not stored here. State 2 computes it again from the saved value and
            // obtains the same number.
            x[j] += checkStep(x[j], kCentralStep);
        };

        if (state == 1) {
            if (forward) {
                keepValues();
                ctx->derivCheckState = 2;
                return 2;
            }
            keepDerivatives();
            if (n == 0) return end(0);
            startCentral(0);
            ctx->derivCheckState = 2;
            return 1;
        }
        if (state == 2) {
            if (forward) {
                keepDerivatives();
                if (n == 0) return end(0);
                startForward(0);
                ctx->derivCheckState = 3;
                return 1;
            }
            // The values at the plus point become the reference. The minus point is set from the
            // saved value, not from the perturbed one, and the step is stored as -2 * step because
            // compareVariable subtracts plus from minus.
            keepValues();
            const int32_t j = ctx->derivCheckVar;
            const double step = checkStep(ctx->derivCheckSavedX, kCentralStep);
            x[j] = ctx->derivCheckSavedX - step;
            ctx->derivCheckStep = -2.0 * step;
            ctx->derivCheckState = 3;
            return 1;
        }

        /* State 3: the values at the perturbed point are in. */
        const int32_t j = ctx->derivCheckVar;
        ZlvScopedInts marks;
        allocIntArray(ctx, &marks.p, static_cast<uint64_t>(m) + 1);
        // The absolute test is on here, unlike in the check before a solve. The analytic
        // derivatives are those copied at the unperturbed point, so what the caller leaves in
        // objGrad and jac now does not matter.
        FirstDerivComparer cmp{ctx, 1, absThreshold, relThreshold, ctx->derivCheckGrad, ctx->derivCheckJac, marks.p};
        static const double kNoValues = 0.0;
        // Without constraints c may be null, and the static zero stands in so that the comparer
        // still gets a valid pointer; no element of it is read.
        cmp.compareVariable(j, obj, ctx->derivCheckObj, m > 0 ? c : &kNoValues, ctx->derivCheckCon,
                            ctx->derivCheckStep);
        // Restored before the next variable is perturbed, so that only one variable differs from
        // the user's point at a time, and before the return for the last one.
        x[j] = ctx->derivCheckSavedX;
        if (j + 1 >= n) return end(0);
        if (forward) {
            // The forward reference stays valid for all variables, so the state remains 3 and each
            // further variable costs one evaluation.
            startForward(j + 1);
            return 1;
        }
        startCentral(j + 1);
        // The central method needs a new plus point as reference, so it goes back to state 2 and
        // takes two evaluations per variable.
        ctx->derivCheckState = 2;
        return 1;
    });
}
