/*
 * qvrxLpSolve.cpp -- LP and QP optimisation over Clp. The first
 * optimisation after a load starts Clp from scratch (its initial solve,
 * with presolve when the control asks); later ones restart the simplex
 * method from the basis the problem holds. A quadratic objective is solved
 * by Clp's barrier on a copy of the model, whose solution is copied back,
 * so that the problem's model stays linear for everything else. An LP
 * optimisation of a problem with entities sets the MIP status of its
 * relaxation.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lp/qvrxLp.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"
#include "store/qvrxValueScreen.h"
/* ClpSolve.hpp needs <cstdio> and ClpSimplex first. */
#include "ClpSolve.hpp"
#include "CoinPackedMatrix.hpp"

void qvrx::applyLpControls(const qvrx_problem &p, ClpSimplex &lp)
{
    const int64_t iterLimit = qvrx::intControl(p, QVRX_ICTRL_LPITERLIMIT);
    lp.setMaximumIterations(static_cast<int>(std::min<int64_t>(std::max<int64_t>(iterLimit, 0), 2147483647)));
    /* The time limit is the frame's, checked at every iteration. */
    lp.setMaximumSeconds(-1.0);
    lp.setPrimalTolerance(qvrx::dblControl(p, QVRX_DCTRL_FEASTOL));
    lp.setDualTolerance(qvrx::dblControl(p, QVRX_DCTRL_OPTIMALITYTOL));
    lp.setLogLevel(0);
}

int qvrx::lpStatusOf(const ClpSimplex &lp)
{
    switch (lp.status()) {
    case 0: return QVRX_LP_OPTIMAL;
    case 1: return QVRX_LP_INFEAS;
    case 2: return QVRX_LP_UNBOUNDED;
    case 3: /* an iteration limit */
    case 5: /* stopped by the frame: an interrupt or the time limit */ return QVRX_LP_UNFINISHED;
    default: return QVRX_LP_UNSOLVED;
    }
}

namespace {

/* 'p', 'd' or 'b': the flags' letter, else the default algorithm. */
char method(QVRXprob prob, const char *flags)
{
    if (flags != nullptr) {
        for (const char *f = flags; *f != '\0'; ++f)
            if (*f == 'p' || *f == 'd' || *f == 'b') return *f;
    }
    switch (qvrx::intControl(*prob, QVRX_ICTRL_DEFAULTALG)) {
    case 3: return 'p';
    case 4: return 'b';
    default: return 'd';
    }
}

const char *methodName(char m)
{
    return m == 'p' ? "primal simplex" : m == 'b' ? "barrier" : "dual simplex";
}

/* Clp's initial solve with its own default presolve: the problem is never
 * left presolved between calls, so the presolve control changes nothing
 * a caller can see and is not passed on. */
ClpSolve initialOptions(ClpSolve::SolveType type)
{
    ClpSolve o;
    o.setSolveType(type);
    /* Clp's own SIGINT handler would take over from the frame's for the
     * length of the solve: process-wide, over a static pointer to one
     * model (unsafe with solves on several threads), and its stop reads as
     * an iteration limit. The frame's handler stops the solve instead. */
    o.setSpecialOption(2, 1);
    return o;
}

qvrx::Vectors vectorsOf(const qvrx_problem &p, const ClpSimplex &lp)
{
    qvrx::Vectors v;
    const int n = lp.numberColumns(), m = lp.numberRows();
    v.x.assign(lp.getColSolution(), lp.getColSolution() + n);
    v.djs.assign(lp.getReducedCost(), lp.getReducedCost() + n);
    v.duals.assign(lp.getRowPrice(), lp.getRowPrice() + m);
    v.slack.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) v.slack[i] = p.rhs[i] - lp.getRowActivity()[i];
    return v;
}

/* The barrier, then (when the control asks) the primal simplex from its
 * point to a basic solution. The barrier's own solution stays for
 * QVRXgetlastbarsol. */
void barrierSolve(QVRXprob prob, ClpSimplex &lp)
{
    qvrx::clpInitialSolve(lp, ClpSolve::useBarrierNoCross);
    prob->barrier = vectorsOf(*prob, lp);
    prob->barrierStatus = qvrx::lpStatusOf(lp);
    if (!qvrx::registrations(*prob, qvrx::CB_BARITERATION).empty()) {
        int action = 0;
        qvrx::fire<QVRXcbbariteration>(*prob, qvrx::CB_BARITERATION, prob, &action);
        qvrx::recordWriteback(*prob, QVRX_TESTWB_BARACTION, action);
        if (action != 0) qvrx::stopFor(*prob, QVRX_STOP_USER);
    }
    if (qvrx::fireInt(*prob, qvrx::CB_BARLOG, prob) != 0) qvrx::stopFor(*prob, QVRX_STOP_USER);
    if (qvrx::stopNow(*prob)) return;
    if (lp.status() == 0 && qvrx::intControl(*prob, QVRX_ICTRL_CROSSOVER) != 0) {
        const int barrierIterations = lp.numberIterations();
        lp.primal(1);
        lp.setNumberIterations(lp.numberIterations() + barrierIterations);
    }
}

void simplexSolve(ClpSimplex &lp, char m, bool fresh)
{
    if (fresh) {
        qvrx::clpInitialSolve(lp, m == 'p' ? ClpSolve::usePrimal : ClpSolve::useDual);
    } else if (m == 'p') {
        lp.primal(0, 0);
    } else {
        lp.dual(0, 0);
    }
}

/* The factor on the objective of the barrier's copy. Clp's barrier ends
 * on absolute tests of its gaps, so it ends far from the optimum, in
 * relative terms, on an objective of small coefficients (a variance of
 * 1e-4 per unit gives gradients of 1e-3) and a little early on one of
 * large coefficients. The copy's largest coefficient is brought to 1e4. */
double barrierScale(const qvrx_problem &p, const ClpSimplex &lp)
{
    double big = 0.0;
    for (int j = 0; j < lp.numberColumns(); ++j) big = std::max(big, std::fabs(lp.getObjCoefficients()[j]));
    for (const auto &e : p.qobj) big = std::max(big, std::fabs(e.second));
    return big > 0.0 ? std::clamp(1e4 / big, 1e-8, 1e8) : 1.0;
}

/* Clp's barrier on a copy of the model with the quadratic objective, both
 * of its parts times scale and the tolerances times tighten. The copy's
 * duals come back in the problem's own scale. */
std::unique_ptr<ClpSimplex> barrierPass(QVRXprob prob, const ClpSimplex &lp, double scale, double tighten)
{
    auto qp = std::make_unique<ClpSimplex>(lp);
    const int n = lp.numberColumns(), m = lp.numberRows();
    for (int j = 0; j < n; ++j) qp->setObjectiveCoefficient(j, scale * lp.getObjCoefficients()[j]);
    qvrx::QuadMap q = prob->qobj;
    for (auto &e : q) e.second *= scale;
    qvrx::loadQuadraticObjective(*qp, q);
    qp->setPrimalTolerance(lp.primalTolerance() * tighten);
    qp->setDualTolerance(lp.dualTolerance() * tighten);
    {
        qvrx::EventScope events(*qp, *prob);
        qvrx::clpInitialSolve(*qp, ClpSolve::useBarrier);
    }
    for (int i = 0; i < m; ++i) qp->dualRowSolution()[i] /= scale;
    for (int j = 0; j < n; ++j) qp->dualColumnSolution()[j] /= scale;
    return qp;
}

/* After Clp's barrier ran into its own limit of iterations (not the
 * control's) without a verdict, which it does on some infeasible QPs:
 * whether any point meets the rows and bounds is the LP's question, which
 * the dual simplex method answers on the model without its objective.
 * qp's status becomes 1 when none does; when one does, its vertex becomes
 * qp's point (with no multipliers) for the finish to start from, status
 * 0. */
/* The model's rows and bounds without its objective, solved by the dual
 * simplex method: whether any point meets them is the LP's question.
 * Its iterations are added to qp's. */
std::unique_ptr<ClpSimplex> rowsAlone(QVRXprob prob, const ClpSimplex &lp, ClpSimplex &qp)
{
    auto rows = std::make_unique<ClpSimplex>(lp);
    for (int j = 0; j < lp.numberColumns(); ++j) rows->setObjectiveCoefficient(j, 0.0);
    {
        qvrx::EventScope events(*rows, *prob);
        qvrx::clpInitialSolve(*rows, ClpSolve::useDual);
    }
    qp.setNumberIterations(qp.numberIterations() + rows->numberIterations());
    return rows;
}

void decideOnTheRows(QVRXprob prob, const ClpSimplex &lp, ClpSimplex &qp)
{
    if (qp.status() != 3 || qp.numberIterations() >= lp.maximumIterations() || qvrx::stopNow(*prob)) return;
    const int n = lp.numberColumns(), m = lp.numberRows();
    std::unique_ptr<ClpSimplex> rows = rowsAlone(prob, lp, qp);
    if (rows->status() == 1) {
        qp.setProblemStatus(1);
    } else if (rows->status() == 0) {
        std::copy(rows->getColSolution(), rows->getColSolution() + n, qp.primalColumnSolution());
        std::copy(rows->getRowActivity(), rows->getRowActivity() + m, qp.primalRowSolution());
        std::fill(qp.dualRowSolution(), qp.dualRowSolution() + m, 0.0);
        std::fill(qp.dualColumnSolution(), qp.dualColumnSolution() + n, 0.0);
        qp.setProblemStatus(0);
    }
}

/* Whether a convex QP whose rows and bounds some point meets is
 * unbounded: so it is exactly when a direction d of its recession cone
 * (a'd within [0 or -inf, 0 or inf] by the finite sides of each row and
 * bound) has Qd = 0 and improves the linear part, c'd < 0 (along d from a
 * feasible x the objective then falls by t c'd, the quadratic part
 * staying). The dual simplex method decides that LP, with c'd <= -1. */
bool improvingRay(QVRXprob prob, const ClpSimplex &lp)
{
    const int n = lp.numberColumns(), m = lp.numberRows();
    const double inf = COIN_DBL_MAX, sense = lp.optimizationDirection() < 0 ? -1.0 : 1.0;
    auto finite = [](double v) { return std::fabs(v) < 1e20; };
    std::vector<double> cl(n), cu(n), rl(static_cast<size_t>(m) + n + 1), ru(rl.size());
    for (int j = 0; j < n; ++j) {
        cl[j] = finite(lp.getColLower()[j]) ? 0.0 : -inf;
        cu[j] = finite(lp.getColUpper()[j]) ? 0.0 : inf;
    }
    for (int i = 0; i < m; ++i) {
        rl[i] = finite(lp.getRowLower()[i]) ? 0.0 : -inf;
        ru[i] = finite(lp.getRowUpper()[i]) ? 0.0 : inf;
    }
    std::vector<int> rows, cols;
    std::vector<double> els;
    const CoinPackedMatrix *a = lp.matrix();
    for (int j = 0; j < n; ++j)
        for (CoinBigIndex k = a->getVectorStarts()[j]; k < a->getVectorStarts()[j] + a->getVectorLengths()[j]; ++k) {
            rows.push_back(a->getIndices()[k]);
            cols.push_back(j);
            els.push_back(a->getElements()[k]);
        }
    /* Qd = 0: row m + i is (Qd)_i, from the upper triangle the problem holds. */
    for (const auto &e : prob->qobj) {
        const int i = e.first.first, j = e.first.second;
        rows.push_back(m + i);
        cols.push_back(j);
        els.push_back(e.second);
        if (i != j) {
            rows.push_back(m + j);
            cols.push_back(i);
            els.push_back(e.second);
        }
    }
    for (int j = 0; j < n; ++j) {
        rl[m + j] = ru[m + j] = 0.0;
        const double c = sense * lp.getObjCoefficients()[j];
        if (c != 0.0) {
            rows.push_back(m + n);
            cols.push_back(j);
            els.push_back(c);
        }
    }
    rl[m + n] = -inf;
    ru[m + n] = -1.0;
    CoinPackedMatrix matrix(true, rows.data(), cols.data(), els.data(), static_cast<CoinBigIndex>(els.size()));
    matrix.setDimensions(m + n + 1, n);
    ClpSimplex ray;
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    ray.loadProblem(matrix, cl.data(), cu.data(), zero.data(), rl.data(), ru.data());
    qvrx::applyLpControls(*prob, ray);
    {
        qvrx::EventScope events(ray, *prob);
        qvrx::clpInitialSolve(ray, ClpSolve::useDual);
    }
    return ray.status() == 0;
}

/* A convex QP by Clp's barrier on a copy of the model (its quadratic
 * simplex method ends "optimal" at wrong points on some models), finished
 * by the exact active-set method from the barrier's point; the solution,
 * the basis and the status come back to the problem's model. When the
 * finish cannot end (too large a system, a singular or cycling set) the
 * barrier runs again with the objective a hundred times larger and
 * tolerances a hundred times tighter. A barrier that ends at Clp's own
 * limit of iterations leaves the verdict on the rows to the simplex
 * method. A point that fails the optimality conditions is not called
 * optimal: the QP is unbounded when an improving direction along which
 * the quadratic part stays exists, else the message says what to try. */
void quadraticSolve(QVRXprob prob, ClpSimplex &lp)
{
    const double scale = barrierScale(*prob, lp);
    std::unique_ptr<ClpSimplex> qp = barrierPass(prob, lp, scale, 1.0);
    decideOnTheRows(prob, lp, *qp);
    size_t unknowns = 0;
    qvrx::QpFinish finish = qvrx::QpFinish::FAILED;
    if (qp->status() == 0) finish = qvrx::polishQuadratic(*prob, *qp, unknowns);
    if (qp->status() == 0 && finish != qvrx::QpFinish::STOPPED && !qvrx::quadraticOptimal(*prob, *qp) &&
        !qvrx::stopNow(*prob)) {
        /* The second pass replaces the first only with a point of its own. */
        std::unique_ptr<ClpSimplex> second = barrierPass(prob, lp, 1e2 * scale, 1e-2);
        second->setNumberIterations(second->numberIterations() + qp->numberIterations());
        decideOnTheRows(prob, lp, *second);
        if (second->status() == 0) {
            qp = std::move(second);
            finish = qvrx::polishQuadratic(*prob, *qp, unknowns);
        } else {
            qp->setNumberIterations(second->numberIterations());
        }
    }
    const int n = lp.numberColumns(), rows = lp.numberRows();
    std::copy(qp->primalColumnSolution(), qp->primalColumnSolution() + n, lp.primalColumnSolution());
    std::copy(qp->dualColumnSolution(), qp->dualColumnSolution() + n, lp.dualColumnSolution());
    std::copy(qp->primalRowSolution(), qp->primalRowSolution() + rows, lp.primalRowSolution());
    std::copy(qp->dualRowSolution(), qp->dualRowSolution() + rows, lp.dualRowSolution());
    std::copy(qp->statusArray(), qp->statusArray() + n + rows, lp.statusArray());
    /* The objective reported is the objective at the point reported. */
    lp.setObjectiveValue(qvrx::objectiveAt(*prob, lp.getColSolution()));
    lp.setNumberIterations(qp->numberIterations());
    int status = qp->status();
    if (status == 0 && !qvrx::quadraticOptimal(*prob, *qp)) {
        if (finish == qvrx::QpFinish::STOPPED || qvrx::stopNow(*prob)) {
            status = 5;
        } else if (qvrx::primalViolation(*prob, lp.getColSolution()) > qvrx::dblControl(*prob, QVRX_DCTRL_FEASTOL) &&
                   rowsAlone(prob, lp, lp)->status() == 1) {
            /* Clp's barrier can end "optimal" at a point that misses the
             * rows of a QP no point meets. */
            status = 1;
        } else if (qvrx::primalViolation(*prob, lp.getColSolution()) <= qvrx::dblControl(*prob, QVRX_DCTRL_FEASTOL) &&
                   improvingRay(prob, lp)) {
            status = 2;
        } else if (finish == qvrx::QpFinish::TOO_LARGE && unknowns == 0) {
            qvrx::print(prob, 3, 14,
                        "QP %s: the barrier's point fails the optimality conditions, and the exact finish takes at "
                        "most %d columns, this problem %d; tighten the controls optimalitytol and feastol (now %g and "
                        "%g)",
                        prob->name.c_str(), qvrx::kQpFinishColumns, n, lp.dualTolerance(), lp.primalTolerance());
            status = 4;
        } else if (finish == qvrx::QpFinish::TOO_LARGE) {
            qvrx::print(prob, 3, 14,
                        "QP %s: the barrier's point fails the optimality conditions, and its active set needs %zu "
                        "unknowns, more than the %zu of the exact finish; tighten the controls optimalitytol and "
                        "feastol (now %g and %g)",
                        prob->name.c_str(), unknowns, qvrx::kQpFinishUnknowns, lp.dualTolerance(), lp.primalTolerance());
            status = 4;
        } else {
            qvrx::print(prob, 3, 14,
                        "QP %s: the barrier's point fails the optimality conditions, and the exact finish found no "
                        "regular active set from it; tighten the controls optimalitytol and feastol (now %g and %g)",
                        prob->name.c_str(), lp.dualTolerance(), lp.primalTolerance());
            status = 4;
        }
    }
    lp.setProblemStatus(status);
}

const char *statusName(int lpStatus)
{
    static const char *const kNames[] = {"unstarted", "optimal",   "infeasible", "cut off",   "unfinished",
                                         "unbounded", "cut off in dual", "unsolved", "nonconvex"};
    return lpStatus >= 0 && lpStatus <= 8 ? kNames[lpStatus] : "unknown";
}

int lpBody(const qvrx::Call &c, char m)
{
    qvrx_problem &p = c.p;
    ClpSimplex &lp = *p.lp;
    p.lpMethod = m;
    const bool ran = !qvrx::stopNow(p);
    if (ran) {
        qvrx::applyLpControls(p, lp);
        if (!p.qobj.empty()) {
            quadraticSolve(&p, lp);
        } else {
            qvrx::EventScope events(lp, p);
            if (m == 'b') barrierSolve(&p, lp);
            else simplexSolve(lp, m, p.freshLoad);
        }
        p.freshLoad = false;
        p.iterations = lp.numberIterations();
        p.lpObjective = lp.objectiveValue();
        p.lpStatus = qvrx::lpStatusOf(lp);
        if (lp.status() == 3) qvrx::stopFor(p, QVRX_STOP_ITERLIMIT);
    } else {
        p.iterations = 0;
        p.lpStatus = QVRX_LP_UNFINISHED;
    }
    qvrx::setSolveStatus(p, p.lpStatus, ran && p.lpStatus == QVRX_LP_UNFINISHED &&
                                             qvrx::primalViolation(p, lp.getColSolution()) <=
                                                 qvrx::dblControl(p, QVRX_DCTRL_FEASTOL));
    qvrx::markLpOfMip(p);
    qvrx::print(&p, 1, 11, "LP %s: %s, objective %.12g, %lld iterations", p.name.c_str(), statusName(p.lpStatus),
                p.lpObjective, static_cast<long long>(p.iterations));
    qvrx::fireInt(p, qvrx::CB_LPLOG, &p);
    return 0;
}

} // namespace

namespace qvrx {

void clpInitialSolve(ClpSimplex &lp, int type)
{
    ClpSolve o = initialOptions(static_cast<ClpSolve::SolveType>(type));
    lp.initialSolve(o);
}

int trialModel(const Call &c, std::unique_lock<std::recursive_mutex> &hold, std::unique_ptr<ClpSimplex> &model)
{
    if (int rc = lockForWholeRead(c, c.p, hold)) return rc;
    model = std::make_unique<ClpSimplex>(*c.p.lp);
    applyLpControls(c.p, *model);
    screenForClp(*model);
    return 0;
}

void setSolveStatus(qvrx_problem &p, int lpStatus, bool feasiblePoint)
{
    switch (lpStatus) {
    case QVRX_LP_OPTIMAL:
        p.solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        p.solStatus = QVRX_SOLSTATUS_OPTIMAL;
        break;
    case QVRX_LP_INFEAS:
        p.solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        p.solStatus = QVRX_SOLSTATUS_INFEASIBLE;
        break;
    case QVRX_LP_UNBOUNDED:
        p.solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        p.solStatus = QVRX_SOLSTATUS_UNBOUNDED;
        break;
    case QVRX_LP_UNFINISHED:
        p.solveStatus = QVRX_SOLVESTATUS_STOPPED;
        p.solStatus = feasiblePoint ? QVRX_SOLSTATUS_FEASIBLE : QVRX_SOLSTATUS_NOTFOUND;
        break;
    case QVRX_LP_NONCONVEX:
        p.solveStatus = QVRX_SOLVESTATUS_FAILED;
        p.solStatus = QVRX_SOLSTATUS_NOTFOUND;
        break;
    default:
        p.solveStatus = QVRX_SOLVESTATUS_FAILED;
        p.solStatus = QVRX_SOLSTATUS_NOTFOUND;
        break;
    }
}

void warnFurtherObjectives(qvrx_problem &p)
{
    if (!p.objectives.empty())
        print(&p, 3, 13, "%s: only objective 0 is optimised; the %zu further objectives are not", p.name.c_str(),
              p.objectives.size());
}

int checkSolvable(const Call &c)
{
    if (!c.p.qrows.empty())
        return c.fail(QVRX_ERR_NOTAVAILABLE,
                      "rows with quadratic terms are solved by the nonlinear component only: QVRXoptimize with a "
                      "nonlinear problem on the problem (QSLPcreateprob), or QSLPnlpoptimize");
    return 0;
}

int optimizeLp(const Call &c, const char *flags)
{
    qvrx_problem &p = c.p;
    if (int rc = checkSolvable(c)) return rc;
    if (hasFunctionConstraints(p))
        return c.fail(QVRX_ERR_ARGUMENT, "the problem has piecewise-linear or general constraints: it is solved as "
                                         "a MIP (QVRXoptimize or QVRXmipoptimize)");
    const char m = method(&p, flags);
    clearResults(p);
    if (!p.qobj.empty() && !convexObjective(p)) {
        p.lpStatus = QVRX_LP_NONCONVEX;
        setSolveStatus(p, p.lpStatus, false);
        print(&p, 4, 12, "LP %s: the quadratic objective is not convex", p.name.c_str());
        return 0;
    }
    char opening[160];
    std::snprintf(opening, sizeof opening, "%s %s: %d rows, %d columns (%s)", p.qobj.empty() ? "LP" : "QP",
                  p.name.c_str(), c.rows(), c.cols(), p.qobj.empty() ? methodName(m) : "barrier");
    return runSolve(c, opening, [&] {
        warnFurtherObjectives(p);
        return lpBody(c, m);
    });
}

void markLpOfMip(qvrx_problem &p)
{
    if (hasEntities(p)) p.mipStatus = p.lpStatus == QVRX_LP_OPTIMAL ? QVRX_MIP_LP_OPTIMAL : QVRX_MIP_LP_NOT_OPTIMAL;
}

} // namespace qvrx

extern "C" {

int QVRXlpoptimize(QVRXprob prob, const char *flags)
{
    return qvrx::run(prob, "QVRXlpoptimize", [&](const qvrx::Call &c) {
        return qvrx::solveOrForget(c.p, [&] { return qvrx::optimizeLp(c, flags); });
    });
}

} /* extern "C" */

extern "C" {

int QVRXstrongbranch(QVRXprob prob, int nbounds, const int colind[], const char bndtype[], const double bndval[],
                     int iterlim, double objval[], int status[])
{
    /* Each bound change k ('L', 'U' or 'B' on column colind[k]) is tried
     * alone: the dual simplex runs at most iterlim iterations from the
     * problem's current basis; objval[k] gets the objective it reached and
     * status[k] its LP status. The problem itself does not change. */
    return qvrx::run(prob, "QVRXstrongbranch", [&](const qvrx::Call &c) {
        if (int rc = c.checkCols(nbounds, colind)) return rc;
        if (int rc = c.needArray(bndtype, nbounds, "the bound type array")) return rc;
        if (int rc = c.needArray(bndval, nbounds, "the bound value array")) return rc;
        for (int k = 0; k < nbounds; ++k)
            if (bndtype[k] != 'L' && bndtype[k] != 'U' && bndtype[k] != 'B')
                return c.fail(QVRX_ERR_ARGUMENT, "bound type %d ('%c') is not L, U or B", k, bndtype[k]);
        /* The trial model is screened before these reach it. */
        for (int k = 0; k < nbounds; ++k)
            if (int rc = qvrx::refuseBound(c, bndtype[k], bndval[k], k)) return rc;
        if (!c.p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "strong branching needs a linear objective");
        std::unique_lock<std::recursive_mutex> whole;
        std::unique_ptr<ClpSimplex> model;
        if (int rc = qvrx::trialModel(c, whole, model)) return rc;
        qvrx::BlasThreadScope blas(c.p);
        ClpSimplex &trial = *model;
        trial.setMaximumIterations(std::max(iterlim, 0));
        const int n = c.cols(), m = c.rows();
        const std::vector<unsigned char> basis(trial.statusArray(), trial.statusArray() + n + m);
        for (int k = 0; k < nbounds; ++k) {
            const int j = colind[k];
            const double lo = trial.getColLower()[j], up = trial.getColUpper()[j], v = qvrx::toClp(bndval[k]);
            trial.setColumnBounds(j, bndtype[k] == 'U' ? lo : v, bndtype[k] == 'L' ? up : v);
            std::copy(basis.begin(), basis.end(), trial.statusArray());
            trial.dual(0, 0);
            if (objval != nullptr) objval[k] = trial.objectiveValue();
            if (status != nullptr) status[k] = qvrx::lpStatusOf(trial);
            trial.setColumnBounds(j, lo, up);
        }
        return 0;
    });
}

} /* extern "C" */
