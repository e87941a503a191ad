/* minlpRounding.cpp -- the rounding heuristic: directions from the nearly
 * active rows, the acceptance rule of mip_rounding, the fixed-integer NLP. */
#include "minlp/minlpRounding.h"

#include <cfloat>
#include <cmath>

#include "context/zlvMemory.h"
#include "eval/zlvEvalDispatch.h"
#include "eval/zlvFiniteDiff.h"
#include "linalg/zlvErrorMeasures.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpNodeSub.h"

namespace {

// Tries to turn a fractional relaxation point into an integer feasible one. ROUNDstart saves the
// point and resets the state; ROUNDrun evaluates functions and derivatives there, lets
// ROUNDcompute write the rounded point into x, and then accepts it, drops it or solves the NLP
// with the integers held fixed. The state climbs from 0 to 5 within one ROUNDrun call, each block
// handing over to the next, and at 5 further calls return -1 until the next ROUNDstart.
constexpr int32_t kFractionalMark = -999999999;

// Ends the attempt without a point; state 5 makes a repeated ROUNDrun return at once.
int done(MINLP_rounding_record *rd)
{
    rd->state = 5;
    return -1;
}

// A tie goes down: 2.5 gives 2, 2.6 gives 3.
double nearer(double v, double fl, double ce) { return ce - v < v - fl ? ce : fl; }

} // namespace

MINLP_rounding_record *ROUNDcreate(ZLV_context *ctx, int32_t debugOn, FILE *debugFile)
{
    MINLP_rounding_record *rd = nullptr;
    allocRecord(ctx, &rd);
    rd->ctx = ctx;
    rd->debugOn = debugOn;
    rd->debugFile = debugFile;
    // If the array cannot be allocated, the record has no other owner yet, so it is freed before
    // the exception goes on.
    try {
        allocDoubleArray(ctx, &rd->savedX, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
    } catch (...) {
        ROUNDfree(rd);
        throw;
    }
    return rd;
}

void ROUNDfree(MINLP_rounding_record *rd)
{
    if (rd == nullptr) return;
    freeDoubleArray(&rd->savedX);
    freeRecord(&rd);
}

void ROUNDstart(const double *x, MINLP_rounding_record *rd)
{
    for (int32_t j = 0; j < rd->ctx->app_n; ++j) rd->savedX[j] = x[j];
    rd->numFractional = MINLPcountFractionalIntVars(rd->ctx, rd->savedX);
    rd->state = 0;
}

void ROUNDrestore(const MINLP_rounding_record *rd, double *x)
{
    for (int32_t j = 0; j < rd->ctx->app_n; ++j) x[j] = rd->savedX[j];
}

void ROUNDcompute(MINLP_rounding_record *rd, const double *c, const double *jac, double *x)
{
    ZLV_context *ctx = rd->ctx;
    const int32_t n = ctx->app_n, m = ctx->app_m;
    const int64_t nnz = ctx->app_nnzJ;
    NodeScratch<int32_t> ints;
    NodeScratch<double> rowNorm, score;
    allocIntArray(ctx, &ints.data, static_cast<uint64_t>(n > 0 ? n : 1));
    allocDoubleArray(ctx, &rowNorm.data, static_cast<uint64_t>(m > 0 ? m : 1));
    allocDoubleArray(ctx, &score.data, static_cast<uint64_t>(n > 0 ? n : 1));
    MINLProundIntegers(ctx, rd->savedX, ints.data);

    for (int64_t k = 0; k < nnz; ++k) rowNorm[ctx->app_jacIndexCons[k]] += jac[k] * jac[k];
    for (int32_t r = 0; r < m; ++r) rowNorm[r] = std::sqrt(rowNorm[r]);
    /* A positive score: moving the variable up moves the nearly active rows
     * away from their bounds. */
    const double inf = ctx->bndrange;
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t r = ctx->app_jacIndexCons[k], j = ctx->app_jacIndexVars[k];
        // Dividing by the row norm keeps rows with large coefficients from outweighing the others.
        // A zero norm means the row's entries are all zero, and the test avoids 0/0.
        const double a = rowNorm[r] != 0.0 ? jac[k] / rowNorm[r] : jac[k];
        const double lo = ctx->app_cLoBnds[r], up = ctx->app_cUpBnds[r];
        // Nearly active means within 1% of the bound, or within 0.01 when the bound is smaller
        // than 1 in size: with lo = 500, c = 504 counts and c = 506 does not. A violated side
        // counts too, its slack being negative. On an equality row that holds, both tests fire and
        // cancel out.
        if (lo > -inf && c[r] - lo <= 0.01 * std::max(1.0, std::fabs(lo))) score[j] += a;
        if (up < inf && up - c[r] <= 0.01 * std::max(1.0, std::fabs(up))) score[j] -= a;
    }

    for (int32_t i = 0; i < n; ++i) {
        const double v = rd->savedX[i];
        x[i] = v;
        const int32_t t = ctx->app_xType != nullptr ? ctx->app_xType[i] : 0;
        // Variables of other types keep their relaxation value, already copied above.
        if (t != 1 && t != 2) continue;
        double r;
        if (ints[i] != kFractionalMark) {
            r = ints[i];
        } else {
            const double fl = std::floor(v), ce = std::ceil(v);
            // Within 0.01 of an integer the score is ignored: 3.995 becomes 4 even with a negative
            // score. Further away the sign decides, so 3.3 with a positive score becomes 4, and a
            // zero score falls back to the nearest integer.
            if (std::min(v - fl, ce - v) < 0.01) r = nearer(v, fl, ce);
            else if (score[i] > 0.0) r = ce;
            else if (score[i] < 0.0) r = fl;
            else r = nearer(v, fl, ce);
        }
        r = std::max(r, ctx->app_xLoBnds[i]);
        r = std::min(r, ctx->app_xUpBnds[i]);
        x[i] = r;
    }
}

// On entry x must still equal the point given to ROUNDstart, because c and jac are evaluated at x
// while ROUNDcompute rounds savedX.
int ROUNDrun(MINLP_rounding_record *rd, MINLP_solver_record *solver, MINLP_node *node,
             MINLP_linear_store *linStore, double *x, double *lambda, int evalStatus, double *obj, double *c,
             double *objGrad, double *jac, double *hess, double *hessVector, void *userParams,
             double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr)
{
    ZLV_context *ctx = rd->ctx;
    if (ctx->mip_rounding == 0 || rd->state >= 5) return -1;
    if (rd->state == 0) {
        if (callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams) < 0) return done(rd);
        rd->state = 1;
    }
    if (rd->state == 1) {
        if (evaluateGA(ctx, x, lambda, obj, c, objGrad, jac, hess, hessVector, nullptr, nullptr, nullptr,
                       userParams) != 0)
            return done(rd);
        rd->state = 2;
    }
    if (rd->state == 2) {
        ROUNDcompute(rd, c, jac, x);
        // x has just changed, so c and obj are evaluated again before feasibility is judged.
        if (callbackForFC(ctx, 1, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams) < 0) return done(rd);
        rd->state = 3;
    }
    if (rd->state == 3) {
        double xErr = 0.0, cErr = 0.0;
        const double fErr = computeFeasError(ctx, ctx->app_n, ctx->app_m, x, ctx->app_xLoBnds, ctx->app_xUpBnds, c,
                                             ctx->app_cLoBnds, ctx->app_cUpBnds, &xErr, &cErr);
        if (rd->debugOn && rd->debugFile != nullptr) {
            fprintf(rd->debugFile, "Rounding heuristic computed a point where\n  f(x) = %24.16e, |c| = %16.8e\n",
                    *obj, fErr);
            fflush(rd->debugFile);
        }
        const int32_t mode = ctx->mip_rounding;
        bool solve;
        // A point feasible to 1e-8 is taken as it is from mode 2 upward; lower modes still solve
        // the NLP. Otherwise mode 2 gives up, mode 4 solves regardless, and the rest solve only up
        // to an error of 1e-4, so 5e-5 goes on in mode 3.
        if (fErr <= 1e-8) {
            if (mode >= 2) {
                *absFeasErr = fErr;
                *absOptErr = 0.0;
                *relFeasErr = DBL_MAX;
                *relOptErr = DBL_MAX;
                rd->state = 5;
                return 0;
            }
            solve = true;
        } else if (mode == 2) {
            solve = false;
        } else if (mode == 4) {
            solve = true;
        } else {
            solve = fErr <= 1e-4;
        }
        if (!solve) return done(rd);
        if (MINLPcountSolve(solver, "BB rounding MINLP(y_k)") != 0) return done(rd);
        NodeScratch<int32_t> ints;
        allocIntArray(ctx, &ints.data, static_cast<uint64_t>(ctx->app_n > 0 ? ctx->app_n : 1));
        // The integers are read from the rounded x, not from savedX, so they are the values to be
        // fixed in the node.
        MINLProundIntegers(ctx, x, ints.data);
        if (NODEinitAppFixedInt(ctx, linStore, solver->xLo, solver->xUp, ints.data, node) != 1) return done(rd);
        rd->state = 4;
    }
    /* State 4: the fixed-integer NLP. */
    const int rc = MINLPsolveBookedNode(solver, node, x, lambda, evalStatus, obj, c, userParams, absFeasErr,
                                        relFeasErr, absOptErr, relOptErr);
    rd->state = 5;
    /* A positive code is an unfinished solve, not a point. */
    return rc >= -199 && rc <= 0 ? 0 : -1;
}
