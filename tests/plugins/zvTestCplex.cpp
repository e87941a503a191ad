/*
 * zvTestCplex.cpp -- a test stand-in for the first outside LP library of
 * the active-set method (act_lpsolver 2): exactly the functions the solver
 * looks up, over Clp, with the argument lists its call sites pass.
 *
 * Environment and problem are small records around a ClpSimplex; the
 * parameters the solver sets (1020 iteration limit, 1016 feasibility and
 * 1014 optimality tolerance, 1062 method: 1 primal, otherwise dual) are
 * applied at each optimisation. Status codes: 1 optimal, 2 unbounded,
 * 3 infeasible, 10 iteration limit, 11 time limit, 12 error. Basis codes:
 * columns 0 lower, 1 basic, 2 upper, 3 free superbasic; rows 0 at bound,
 * 1 basic.
 *
 * Build-time variants: ZV_TESTCPLEX_OMIT_GETX leaves CPXLgetx out (an
 * incomplete library); ZV_TESTCPLEX_FAIL_LPOPT makes every optimisation
 * fail with code 1001 (a library that loads but misbehaves).
 */
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ClpSimplex.hpp"

// C linkage keeps the names unmangled, so they can be looked up exactly as written.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The caller's infinity: bounds of this size or larger count as absent, and toClp turns them into
// Clp's own value.
constexpr double kInf = 1e20;

// Settings only, with no link to the problems, so one Env can serve several Lp records and
// deleting it leaves them intact.
struct Env {
    int iterLimit = INT_MAX;
    int method = 2;
    double feasTol = 1e-6;
    double optTol = 1e-6;
};

struct Lp {
    std::unique_ptr<ClpSimplex> model = std::make_unique<ClpSimplex>();
    // One letter per row, set by CPXLcopylp. Clp keeps only row bounds, so CPXLchgrhs and
    // CPXLsolution need the letter to know which bound is the right-hand side.
    std::vector<char> sense;
    // True until the first completed solve after a load; CPXLlpopt uses it to choose between a
    // first solve and a restart.
    bool fresh = true;
    int lastRc = 0;
};

double toClp(double v)
{
    if (v >= kInf) return COIN_DBL_MAX;
    if (v <= -kInf) return -COIN_DBL_MAX;
    return v;
}

void rowBounds(char s, double rhs, double rng, double &lo, double &up)
{
    switch (s) {
    case 'E': lo = up = rhs; break;
    case 'G': lo = rhs; up = kInf; break;
    case 'L': lo = -kInf; up = rhs; break;
    // A ranged row extends from rhs in the direction of the sign: rhs 10 with range 4 gives 10 to
    // 14, with range -4 it gives 6 to 10.
    default: lo = rng >= 0 ? rhs : rhs + rng; up = rng >= 0 ? rhs + rng : rhs; break;
    }
    // Converted last, so that both the kInf set above and an infinite rhs reach Clp in its own
    // form.
    lo = toClp(lo);
    up = toClp(up);
}

// Exceptions must not escape through the C interface, so whatever the body throws becomes code
// 1001. The body returns the status code itself.
template <class F>
int guarded(F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return 1001;
    }
}

} // namespace

ZV_EXPORT Env *CPXLopenCPLEX(int *status)
{
    if (status != nullptr) *status = 0;
    return new (std::nothrow) Env;
}

ZV_EXPORT int CPXLcloseCPLEX(Env **env)
{
    // Clearing the caller's pointer below makes a second close return 1002 instead of deleting
    // twice.
    if (env == nullptr || *env == nullptr) return 1002;
    delete *env;
    *env = nullptr;
    return 0;
}

ZV_EXPORT const char *CPXLgeterrorstring(Env *, int status, char *buffer)
{
    if (buffer == nullptr) return nullptr;
    // The buffer must have room for 1024 bytes, the limit given here.
    snprintf(buffer, 1024, "Test library error %d.\n", status);
    return buffer;
}

ZV_EXPORT Lp *CPXLcreateprob(Env *env, int *status, const char *)
{
    Lp *lp = env != nullptr ? new (std::nothrow) Lp : nullptr;
    if (lp != nullptr) lp->model->setLogLevel(0);
    if (status != nullptr) *status = lp != nullptr ? 0 : 1001;
    return lp;
}

ZV_EXPORT int CPXLfreeprob(Env *, Lp **lp)
{
    if (lp == nullptr || *lp == nullptr) return 1002;
    delete *lp;
    *lp = nullptr;
    return 0;
}

ZV_EXPORT int CPXLsetintparam(Env *env, int param, int value)
{
    if (env == nullptr) return 1002;
    // Other parameter numbers are accepted and ignored, so the solver can set them without seeing
    // an error.
    if (param == 1020) env->iterLimit = value;
    else if (param == 1062) env->method = value;
    return 0;
}

ZV_EXPORT int CPXLsetdblparam(Env *env, int param, double value)
{
    if (env == nullptr) return 1002;
    if (param == 1016) env->feasTol = value;
    else if (param == 1014) env->optTol = value;
    return 0;
}

ZV_EXPORT int CPXLcopylp(Env *env, Lp *lp, int ncols, int nrows, int objsense, const double *obj, const double *rhs,
                         const char *sense, const int64_t *matbeg, const int *matcnt, const int *matind,
                         const double *matval, const double *lb, const double *ub, const double *rngval)
{
    // Only minimisation, objsense 1, is accepted.
    if (env == nullptr || lp == nullptr || ncols < 0 || nrows < 0 || objsense != 1) return 1003;
    return guarded([&] {
        std::vector<CoinBigIndex> start(static_cast<size_t>(ncols) + 1, 0);
        std::vector<int> length(static_cast<size_t>(ncols), 0);
        for (int j = 0; j < ncols; ++j) {
            // CoinBigIndex may be a plain int, so a larger start is refused instead of being cut
            // short.
            if (matbeg[j] > INT_MAX) return 1001;
            start[j] = static_cast<CoinBigIndex>(matbeg[j]);
            length[j] = matcnt[j];
        }
        std::vector<double> cl(ncols), cu(ncols), rl(nrows), ru(nrows);
        for (int j = 0; j < ncols; ++j) {
            cl[j] = toClp(lb[j]);
            cu[j] = toClp(ub[j]);
        }
        for (int i = 0; i < nrows; ++i) {
            // Needed because rowBounds treats every letter other than E, G and L as a range.
            // Returning here leaves the previous problem in place, since lp is changed only after
            // the new model is loaded.
            if (sense[i] != 'E' && sense[i] != 'G' && sense[i] != 'L' && sense[i] != 'R') return 1003;
            rowBounds(sense[i], rhs[i], rngval != nullptr ? rngval[i] : 0.0, rl[i], ru[i]);
        }
        auto model = std::make_unique<ClpSimplex>();
        model->setLogLevel(0);
        model->loadProblem(ncols, nrows, start.data(), matind, matval, length.data(), cl.data(), cu.data(), obj,
                           rl.data(), ru.data());
        lp->model = std::move(model);
        lp->sense.assign(sense, sense + nrows);
        lp->fresh = true;
        return 0;
    });
}

ZV_EXPORT int CPXLchgobj(Env *, Lp *lp, int n, const int *idx, const double *vals)
{
    if (lp == nullptr) return 1002;
    for (int k = 0; k < n; ++k) lp->model->setObjectiveCoefficient(idx[k], vals[k]);
    return 0;
}

ZV_EXPORT int CPXLchgbds(Env *, Lp *lp, int n, const int *idx, const char *lu, const double *vals)
{
    if (lp == nullptr) return 1002;
    for (int k = 0; k < n; ++k) {
        // 'L' sets the lower bound, 'U' the upper and any other letter both, so 'B' with 3 fixes
        // the column at 3. Entries apply in order, and the last one for a bound wins.
        if (lu[k] != 'U') lp->model->setColumnLower(idx[k], toClp(vals[k]));
        if (lu[k] != 'L') lp->model->setColumnUpper(idx[k], toClp(vals[k]));
    }
    return 0;
}

ZV_EXPORT int CPXLchgrhs(Env *, Lp *lp, int n, const int *idx, const double *vals)
{
    if (lp == nullptr) return 1002;
    for (int k = 0; k < n; ++k) {
        double lo = 0, up = 0;
        rowBounds(lp->sense[idx[k]], vals[k], 0.0, lo, up);
        lp->model->setRowBounds(idx[k], lo, up);
    }
    return 0;
}

ZV_EXPORT int CPXLchgcoeflist(Env *, Lp *lp, int64_t n, const int *rows, const int *cols, const double *vals)
{
    if (lp == nullptr) return 1002;
    return guarded([&] {
        // The final true keeps an entry in the matrix even when its new value is zero.
        for (int64_t k = 0; k < n; ++k) lp->model->modifyCoefficient(rows[k], cols[k], vals[k], true);
        return 0;
    });
}

ZV_EXPORT int CPXLdelsetcols(Env *, Lp *lp, int *delstat)
{
    if (lp == nullptr || delstat == nullptr) return 1002;
    return guarded([&] {
        std::vector<int> gone;
        const int n = lp->model->numberColumns();
        // delstat is both input and output: columns marked 1 become -1 and the others get their
        // new index, so 0, 1, 0 turns into 0, -1, 1.
        for (int j = 0, next = 0; j < n; ++j) {
            if (delstat[j] == 1) {
                gone.push_back(j);
                delstat[j] = -1;
            } else {
                delstat[j] = next++;
            }
        }
        // Deleted in one call after the scan, because the collected indices refer to the old
        // numbering.
        if (!gone.empty()) lp->model->deleteColumns(static_cast<int>(gone.size()), gone.data());
        return 0;
    });
}

// A return of 0 says only that the solve ran; whether it ended optimal, infeasible or at a limit
// comes from CPXLgetstat.
ZV_EXPORT int CPXLlpopt(Env *env, Lp *lp)
{
    if (env == nullptr || lp == nullptr) return 1002;
#ifdef ZV_TESTCPLEX_FAIL_LPOPT
    return 1001;
#else
    return guarded([&] {
        ClpSimplex &m = *lp->model;
        m.setMaximumIterations(env->iterLimit);
        m.setPrimalTolerance(env->feasTol);
        m.setDualTolerance(env->optTol);
        m.setLogLevel(0);
        const bool primal = env->method == 1;
        // A newly loaded model has no basis to build on. Later calls continue from the basis of
        // the last solve, which saves iterations after small changes to bounds or costs.
        if (lp->fresh) lp->lastRc = primal ? m.initialPrimalSolve() : m.initialDualSolve();
        else lp->lastRc = primal ? m.primal(0, 0) : m.dual(0, 0);
        lp->fresh = false;
        return 0;
    });
#endif
}

ZV_EXPORT int CPXLgetstat(Env *, Lp *lp)
{
    if (lp == nullptr) return 0;
    // Clp numbers its outcomes differently: its 1 is primal infeasible and becomes 3, its 2 is
    // dual infeasible and is reported as unbounded. A model not yet solved has status -1 and gives
    // 12.
    switch (lp->model->status()) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    // Clp uses status 3 for both limits; secondary status 9 marks a stop on time.
    case 3: return lp->model->secondaryStatus() == 9 ? 11 : 10;
    default: return 12;
    }
}

// Each output may be null to skip it. x and dj need room for every column, pi and slack for every
// row.
ZV_EXPORT int CPXLsolution(Env *env, Lp *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                           double *dj)
{
    if (env == nullptr || lp == nullptr) return 1002;
    const ClpSimplex &m = *lp->model;
    const int n = m.numberColumns(), rows = m.numberRows();
    if (stat != nullptr) *stat = CPXLgetstat(env, lp);
    if (obj != nullptr) *obj = m.objectiveValue();
    if (x != nullptr && n > 0) std::memcpy(x, m.getColSolution(), sizeof(double) * n);
    if (dj != nullptr && n > 0) std::memcpy(dj, m.getReducedCost(), sizeof(double) * n);
    if (pi != nullptr && rows > 0) std::memcpy(pi, m.getRowPrice(), sizeof(double) * rows);
    if (slack != nullptr) {
        for (int i = 0; i < rows; ++i) {
            // The slack is rhs minus activity, so its sign depends on the row: an L row with rhs
            // 10 and activity 7 gives 3, a G row with rhs 4 and activity 6 gives -2.
            const double rhs = lp->sense[i] == 'L' ? m.getRowUpper()[i] : m.getRowLower()[i];
            slack[i] = rhs - m.getRowActivity()[i];
        }
    }
    return 0;
}

ZV_EXPORT int64_t CPXLgetitcnt(Env *, Lp *lp)
{
    return lp != nullptr ? lp->model->numberIterations() : 0;
}

ZV_EXPORT int CPXLgetbase(Env *, Lp *lp, int *cstat, int *rstat)
{
    if (lp == nullptr) return 1002;
    const ClpSimplex &m = *lp->model;
    if (cstat != nullptr) {
        for (int j = 0; j < m.numberColumns(); ++j) {
            switch (m.getColumnStatus(j)) {
            // Free columns share code 1 with basic ones; only superBasic gives 3.
            case ClpSimplex::isFree:
            case ClpSimplex::basic: cstat[j] = 1; break;
            case ClpSimplex::atUpperBound: cstat[j] = 2; break;
            case ClpSimplex::superBasic: cstat[j] = 3; break;
            // Covers fixed columns as well as those at their lower bound.
            default: cstat[j] = 0; break;
            }
        }
    }
    if (rstat != nullptr) {
        for (int i = 0; i < m.numberRows(); ++i) {
            const ClpSimplex::Status s = m.getRowStatus(i);
            // Rows at their lower and upper bounds both become 0, so the side cannot be told from
            // rstat.
            rstat[i] = s == ClpSimplex::basic || s == ClpSimplex::isFree || s == ClpSimplex::superBasic ? 1 : 0;
        }
    }
    return 0;
}

#ifndef ZV_TESTCPLEX_OMIT_GETX
ZV_EXPORT int CPXLgetx(Env *, Lp *lp, double *x, int begin, int end)
{
    // end is inclusive: begin 2 and end 4 write three values to x[0] to x[2]. With end below
    // begin, nothing is copied and the result is 0.
    if (lp == nullptr || x == nullptr || begin < 0 || end >= lp->model->numberColumns()) return 1002;
    for (int j = begin; j <= end; ++j) x[j - begin] = lp->model->getColSolution()[j];
    return 0;
}
#endif
