/*
 * qvrxSolve.cpp -- controls, optimisation, attributes, the solution and
 * the basis. The first optimisation after a load starts Clp from scratch
 * (its initial solve); later ones restart the simplex method from the
 * basis the problem holds.
 */
#include <cmath>
#include <cstring>

#include "qvrxProblem.h"

namespace {

void applyControls(QVRXprob prob)
{
    ClpSimplex &lp = *prob->lp;
    const QvrxControls &c = prob->controls;
    lp.setMaximumIterations(static_cast<int>(std::min<int64_t>(std::max<int64_t>(c.iterLimit, 0), 2147483647)));
    lp.setMaximumSeconds(c.maxTime != 0 ? std::fabs(static_cast<double>(c.maxTime)) : -1.0);
    lp.setPrimalTolerance(c.feasTol);
    lp.setDualTolerance(c.optimalityTol);
    lp.setLogLevel(0);
}

int mapStatus(const ClpSimplex &lp)
{
    switch (lp.status()) {
    case 0: return QVRX_LP_OPTIMAL;
    case 1: return QVRX_LP_INFEAS;
    case 2: return QVRX_LP_UNBOUNDED;
    case 3: return QVRX_LP_UNFINISHED;
    default: return QVRX_LP_ERROR;
    }
}

} // namespace

extern "C" {

int QVRXsetintcontrol64(QVRXprob prob, int control, int64_t value)
{
    if (prob == nullptr) return 1;
    QvrxControls &c = prob->controls;
    switch (control) {
    case QVRX_ICTRL_ITERLIMIT: c.iterLimit = value; return 0;
    case QVRX_ICTRL_PRESOLVE: c.presolve = value; return 0;
    case QVRX_ICTRL_MAXTIME: c.maxTime = value; return 0;
    case QVRX_ICTRL_DEFAULTALG: c.defaultAlg = value; return 0;
    case QVRX_ICTRL_OUTPUTLOG: c.outputLog = value; return 0;
    default: return 1;
    }
}

int QVRXsetdblcontrol(QVRXprob prob, int control, double value)
{
    if (prob == nullptr || !(value > 0.0)) return 1;
    switch (control) {
    case QVRX_DCTRL_FEASTOL: prob->controls.feasTol = value; return 0;
    case QVRX_DCTRL_OPTIMALITYTOL: prob->controls.optimalityTol = value; return 0;
    default: return 1;
    }
}

int QVRXgetintattrib64(QVRXprob prob, int attrib, int64_t *value)
{
    if (prob == nullptr || value == nullptr) return 1;
    switch (attrib) {
    case QVRX_IATTR_LPSTATUS: *value = prob->status; return 0;
    case QVRX_IATTR_SIMPLEXITER: *value = prob->iterations; return 0;
    case QVRX_IATTR_COLS: *value = prob->lp->numberColumns(); return 0;
    case QVRX_IATTR_ROWS: *value = prob->lp->numberRows(); return 0;
    default: return 1;
    }
}

int QVRXgetdblattrib(QVRXprob prob, int attrib, double *value)
{
    if (prob == nullptr || value == nullptr) return 1;
    if (attrib != QVRX_DATTR_LPOBJVAL) return 1;
    *value = prob->objective;
    return 0;
}

int QVRXlpoptimize(QVRXprob prob, const char *flags)
{
    if (prob == nullptr || flags == nullptr) return 1;
    const bool primal = std::strchr(flags, 'p') != nullptr;
    return qvrx::guarded([&] {
        ClpSimplex &lp = *prob->lp;
        applyControls(prob);
        int rc = 0;
        if (prob->freshLoad) rc = primal ? lp.initialPrimalSolve() : lp.initialDualSolve();
        else rc = primal ? lp.primal(0, 0) : lp.dual(0, 0);
        prob->freshLoad = false;
        prob->iterations = lp.numberIterations();
        prob->objective = lp.objectiveValue();
        prob->status = mapStatus(lp);
        /* Clp reports an abandoned solve with a negative code. */
        if (rc < 0 && lp.status() == 0) prob->status = QVRX_LP_ERROR;
        return 0;
    });
}

int QVRXgetlpsol(QVRXprob prob, double x[], double slack[], double duals[], double dj[])
{
    if (prob == nullptr) return 1;
    const ClpSimplex &lp = *prob->lp;
    const int n = lp.numberColumns(), m = lp.numberRows();
    if (x != nullptr && n > 0) std::memcpy(x, lp.getColSolution(), sizeof(double) * static_cast<size_t>(n));
    if (dj != nullptr && n > 0) std::memcpy(dj, lp.getReducedCost(), sizeof(double) * static_cast<size_t>(n));
    if (duals != nullptr && m > 0) std::memcpy(duals, lp.getRowPrice(), sizeof(double) * static_cast<size_t>(m));
    if (slack != nullptr) {
        const double *activity = lp.getRowActivity();
        for (int i = 0; i < m; ++i) {
            /* The right-hand side is the finite side the row type names. */
            const char t = prob->rowType[i];
            const double rhs = t == 'L' ? lp.getRowUpper()[i] : lp.getRowLower()[i];
            slack[i] = rhs - activity[i];
        }
    }
    return 0;
}

int QVRXgetbasis(QVRXprob prob, int rowstat[], int colstat[])
{
    if (prob == nullptr) return 1;
    const ClpSimplex &lp = *prob->lp;
    if (colstat != nullptr) {
        for (int j = 0; j < lp.numberColumns(); ++j) {
            switch (lp.getColumnStatus(j)) {
            case ClpSimplex::isFree:
            case ClpSimplex::basic: colstat[j] = 1; break;
            case ClpSimplex::atUpperBound: colstat[j] = 2; break;
            case ClpSimplex::superBasic: colstat[j] = 3; break;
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
    if (prob == nullptr || rowstat == nullptr || colstat == nullptr) return 1;
    ClpSimplex &lp = *prob->lp;
    static const ClpSimplex::Status kCol[] = {ClpSimplex::atLowerBound, ClpSimplex::basic,
                                              ClpSimplex::atUpperBound, ClpSimplex::superBasic};
    for (int j = 0; j < lp.numberColumns(); ++j)
        if (colstat[j] < 0 || colstat[j] > 3) return 1;
    for (int i = 0; i < lp.numberRows(); ++i)
        if (rowstat[i] < 0 || rowstat[i] > 3) return 1;
    for (int j = 0; j < lp.numberColumns(); ++j) lp.setColumnStatus(j, kCol[colstat[j]]);
    for (int i = 0; i < lp.numberRows(); ++i) lp.setRowStatus(i, kCol[rowstat[i]]);
    prob->freshLoad = false;
    return 0;
}
#endif

} /* extern "C" */
