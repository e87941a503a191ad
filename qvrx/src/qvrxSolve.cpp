/*
 * qvrxSolve.cpp -- LP optimisation over Clp, the LP solution and the
 * basis. The first optimisation after a load starts Clp from scratch
 * (its initial solve); later ones restart the simplex method from the
 * basis the problem holds.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvrxInternal.h"

namespace {

// Run before each optimisation, so a control changed between two calls takes effect at the next
// one. It only sets limits and tolerances on the Clp model; the basis and the solution stay as
// they are.
void applyControls(QVRXprob prob)
{
    ClpSimplex &lp = *prob->lp;
    const int64_t iterLimit = qvrx::intControl(*prob, QVRX_ICTRL_LPITERLIMIT);
    const int64_t maxTime = qvrx::intControl(*prob, QVRX_ICTRL_MAXTIME);
    // Clp takes an int, so the 64-bit control is clamped before the cast, which could otherwise
    // change its value: -5 becomes 0 and 3000000000 becomes 2147483647.
    lp.setMaximumIterations(static_cast<int>(std::min<int64_t>(std::max<int64_t>(iterLimit, 0), 2147483647)));
    // The sign of the time limit is dropped, so -60 and 60 both give 60 seconds. A control of 0
    // means no limit, which Clp expects as a negative number.
    lp.setMaximumSeconds(maxTime != 0 ? std::fabs(static_cast<double>(maxTime)) : -1.0);
    lp.setPrimalTolerance(qvrx::dblControl(*prob, QVRX_DCTRL_FEASTOL));
    lp.setDualTolerance(qvrx::dblControl(*prob, QVRX_DCTRL_OPTIMALITYTOL));
    lp.setLogLevel(0);
}

int mapStatus(const ClpSimplex &lp)
{
    switch (lp.status()) {
    case 0: return QVRX_LP_OPTIMAL;
    case 1: return QVRX_LP_INFEAS;
    case 2: return QVRX_LP_UNBOUNDED;
    case 3: return QVRX_LP_UNFINISHED;
    // Whatever Clp reports outside 0 to 3, such as a stop on errors (4), counts as unsolved, which
    // setSolveStatus then turns into a failed solve.
    default: return QVRX_LP_UNSOLVED;
    }
}

/* The solve and solution status of an LP status. */
void setSolveStatus(QVRXprob prob)
{
    switch (prob->lpStatus) {
    case QVRX_LP_OPTIMAL:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_OPTIMAL;
        break;
    case QVRX_LP_INFEAS:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_INFEASIBLE;
        break;
    case QVRX_LP_UNBOUNDED:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_UNBOUNDED;
        break;
    // A solve cut short by a limit is stopped, not failed, and claims no solution even though Clp
    // still holds its last iterate.
    case QVRX_LP_UNFINISHED:
        prob->solveStatus = QVRX_SOLVESTATUS_STOPPED;
        prob->solStatus = QVRX_SOLSTATUS_NOTFOUND;
        break;
    default:
        prob->solveStatus = QVRX_SOLVESTATUS_FAILED;
        prob->solStatus = QVRX_SOLSTATUS_NOTFOUND;
        break;
    }
}

} // namespace

extern "C" {

// A return of 0 says that the call ran, not that an optimum exists: infeasible, unbounded and
// stopped solves also return 0, and the caller tells them apart by the statuses stored on the
// problem.
int QVRXlpoptimize(QVRXprob prob, const char *flags)
{
    return qvrx::run(prob, "QVRXlpoptimize", [&](const qvrx::Call &) {
        // The letter p anywhere in flags selects the primal simplex method; null flags or flags
        // without it select the dual.
        const bool primal = flags != nullptr && std::strchr(flags, 'p') != nullptr;
        ClpSimplex &lp = *prob->lp;
        applyControls(prob);
        int rc = 0;
        if (prob->freshLoad) rc = primal ? lp.initialPrimalSolve() : lp.initialDualSolve();
        else rc = primal ? lp.primal(0, 0) : lp.dual(0, 0);
        // Cleared whatever the outcome, so a call after a solve that hit its iteration limit goes
        // on from the basis reached instead of starting over.
        prob->freshLoad = false;
        prob->iterations = lp.numberIterations();
        prob->lpObjective = lp.objectiveValue();
        prob->lpStatus = mapStatus(lp);
        /* Clp reports an abandoned solve with a negative code. */
        if (rc < 0 && lp.status() == 0) prob->lpStatus = QVRX_LP_UNSOLVED;
        // Must come after the correction above, since both derived statuses are read from lpStatus
        // alone.
        setSolveStatus(prob);
        return 0;
    });
}

// Each output array is optional and skipped when null; one that is given needs room for all
// columns (x, dj) or all rows (slack, duals). The values are whatever Clp holds now, with no test
// that the last solve was optimal.
int QVRXgetlpsol(QVRXprob prob, double x[], double slack[], double duals[], double dj[])
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetlpsol: the problem handle is NULL");
    const ClpSimplex &lp = *prob->lp;
    const int n = lp.numberColumns(), m = lp.numberRows();
    if (x != nullptr && n > 0) std::memcpy(x, lp.getColSolution(), sizeof(double) * static_cast<size_t>(n));
    if (dj != nullptr && n > 0) std::memcpy(dj, lp.getReducedCost(), sizeof(double) * static_cast<size_t>(n));
    if (duals != nullptr && m > 0) std::memcpy(duals, lp.getRowPrice(), sizeof(double) * static_cast<size_t>(m));
    if (slack != nullptr) {
        const double *activity = lp.getRowActivity();
        // Slack is the right-hand side minus the activity for every row type, so its sign depends
        // on the sense: a right-hand side of 10 with activity 7 gives 3, while a satisfied 'G' row
        // with 4 and 6 gives -2.
        for (int i = 0; i < m; ++i) slack[i] = prob->rhs[i] - activity[i];
    }
    return 0;
}

// The codes are 0 nonbasic at lower bound, 1 basic, 2 nonbasic at upper bound and 3 superbasic.
// QVRXloadbasis reads the same codes, so the two must change together.
int QVRXgetbasis(QVRXprob prob, int rowstat[], int colstat[])
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXgetbasis: the problem handle is NULL");
    const ClpSimplex &lp = *prob->lp;
    if (colstat != nullptr) {
        for (int j = 0; j < lp.numberColumns(); ++j) {
            switch (lp.getColumnStatus(j)) {
            case ClpSimplex::isFree:
            case ClpSimplex::basic: colstat[j] = 1; break;
            case ClpSimplex::atUpperBound: colstat[j] = 2; break;
            case ClpSimplex::superBasic: colstat[j] = 3; break;
            // Fixed columns end up here together with those at their lower bound; the codes have
            // no separate value for them.
            default: colstat[j] = 0; break;
            }
        }
    }
    if (rowstat != nullptr) {
        for (int i = 0; i < lp.numberRows(); ++i) {
            switch (lp.getRowStatus(i)) {
            case ClpSimplex::isFree:
            case ClpSimplex::basic: rowstat[i] = 1; break;
            case ClpSimplex::superBasic: rowstat[i] = 3; break;
            case ClpSimplex::atUpperBound: rowstat[i] = 2; break;
            default: rowstat[i] = 0; break;
            }
        }
    }
    return 0;
}

/* A test build leaves this entry out to stand for an incomplete library. */
#ifndef QVRX_TEST_OMIT_LOADBASIS
int QVRXloadbasis(QVRXprob prob, const int rowstat[], const int colstat[])
{
    if (prob == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRXloadbasis: the problem handle is NULL");
    if (rowstat == nullptr || colstat == nullptr)
        return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT, "QVRXloadbasis: a status array is NULL");
    ClpSimplex &lp = *prob->lp;
    // Indexed by the status code, so the order of the entries is the meaning of the codes 0 to 3.
    // Rows use the same table.
    static const ClpSimplex::Status kCol[] = {ClpSimplex::atLowerBound, ClpSimplex::basic,
                                              ClpSimplex::atUpperBound, ClpSimplex::superBasic};
    // Both arrays are checked in full before the first status is written, so a refused call leaves
    // the previous basis whole. The check also keeps the codes within the table.
    for (int j = 0; j < lp.numberColumns(); ++j)
        if (colstat[j] < 0 || colstat[j] > 3)
            return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT, "QVRXloadbasis: column %d has the status %d", j, colstat[j]);
    for (int i = 0; i < lp.numberRows(); ++i)
        if (rowstat[i] < 0 || rowstat[i] > 3)
            return qvrx::failProblem(prob, QVRX_ERR_ARGUMENT, "QVRXloadbasis: row %d has the status %d", i, rowstat[i]);
    for (int j = 0; j < lp.numberColumns(); ++j) lp.setColumnStatus(j, kCol[colstat[j]]);
    for (int i = 0; i < lp.numberRows(); ++i) lp.setRowStatus(i, kCol[rowstat[i]]);
    // Without this the next QVRXlpoptimize after a load would run Clp's initial solve instead of
    // restarting from the basis given here.
    prob->freshLoad = false;
    return 0;
}
#endif

} /* extern "C" */
