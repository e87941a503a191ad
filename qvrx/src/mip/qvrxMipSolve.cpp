/*
 * qvrxMipSolve.cpp -- MIP optimisation: the relaxation the branch and
 * bound starts from, the solutions the caller handed in, the search
 * (mip/qvrxMipTree.cpp), and the statuses and results it leaves.
 * QVRXoptimize, which picks the LP, MIP or nonlinear optimisation by the
 * problem's content, stands above (api/qvrxOptimize.cpp).
 *
 * Column types: 'B' binary; 'I' integer; 'S' semi-continuous: x = 0 or
 * max(lb, limit) <= x <= ub; 'R' semi-integer: the same with x integral;
 * 'P' partially integer: x integral below limit, continuous from limit on.
 */
#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

/* The relaxation's bounds: binaries in [0, 1], integer bounds rounded in,
 * semi-continuous columns open down to 0. False when a column has no
 * value left. */
bool relaxation(const qvrx_problem &p, qvrx::MipSearch &s)
{
    const ClpSimplex &lp = *p.lp;
    const int n = lp.numberColumns();
    const double tol = qvrx::dblControl(p, QVRX_DCTRL_FEASTOL);
    s.lower.resize(static_cast<size_t>(n));
    s.upper.resize(static_cast<size_t>(n));
    bool feasible = true;
    for (int j = 0; j < n; ++j) {
        double lo = qvrx::fromClp(lp.getColLower()[j]), up = qvrx::fromClp(lp.getColUpper()[j]);
        switch (p.colType[j]) {
        case 'B':
            lo = std::max(lo, 0.0);
            up = std::min(up, 1.0);
            [[fallthrough]];
        case 'I':
            if (lo > -qvrx::kInfinity) lo = std::ceil(lo - tol);
            if (up < qvrx::kInfinity) up = std::floor(up + tol);
            break;
        case 'S':
        case 'R':
            lo = std::min(0.0, std::max(lo, p.colLimit[j]));
            up = std::max(0.0, up);
            break;
        default: break;
        }
        if (lo > up + tol) feasible = false;
        s.lower[j] = lo;
        s.upper[j] = up;
    }
    return feasible;
}

/* When every solution's objective is a multiple of some step (integer
 * columns with costs that are multiples of a power of ten's inverse, up
 * to a millionth, and no quadratic part), the greatest such step: the
 * costs' greatest common divisor in the smallest of those units that
 * holds them all; else 0. */
double objectiveStep(const qvrx_problem &p)
{
    if (!p.qobj.empty()) return 0.0;
    const ClpSimplex &lp = *p.lp;
    for (int j = 0; j < lp.numberColumns(); ++j)
        if (lp.getObjCoefficients()[j] != 0.0 && p.colType[j] != 'B' && p.colType[j] != 'I') return 0.0;
    for (double unit = 1.0; unit <= 1e6; unit *= 10.0) {
        int64_t step = 0;
        bool whole = true;
        for (int j = 0; j < lp.numberColumns() && whole; ++j) {
            const double c = lp.getObjCoefficients()[j] * unit;
            if (c == 0.0) continue;
            whole = std::fabs(c - std::round(c)) <= 1e-9 * unit && std::fabs(c) <= 1e15;
            if (whole) step = std::gcd(step, static_cast<int64_t>(std::llround(std::fabs(c))));
        }
        if (whole) return static_cast<double>(step) / unit;
    }
    return 0.0;
}

/* A solution handed in, better than the incumbent so far: the incumbent
 * now, counted as the search counts its own, with intsol and the log
 * events unless the search was stopped already (events false). False
 * when the search must not begin. */
bool acceptStart(qvrx_problem &p, qvrx::MipSearch &s, std::vector<double> x, double obj, const char *name,
                 bool events)
{
    s.incumbent = std::move(x);
    s.incumbentObjective = obj;
    ++s.solutions;
    /* The callbacks read the incumbent as they do the search's. */
    p.mipX = s.incumbent;
    p.mipObjective = qvrx::objectiveAt(p, s.incumbent.data());
    p.mipSols = s.solutions;
    p.nodes = 0;
    qvrx::print(&p, 1, 30, "Solution %d before the search: %s, objective %.12g", s.solutions, name, p.mipObjective);
    if (!events) return false;
    qvrx::fire<QVRXcbintsol>(p, qvrx::CB_INTSOL, &p);
    if (qvrx::stopNow(p) || !qvrx::mipLogEvents(p, &p, s)) return false;
    const int64_t maxSolutions = qvrx::intControl(p, QVRX_ICTRL_MAXMIPSOL);
    if (maxSolutions > 0 && s.solutions >= maxSolutions) {
        qvrx::stopFor(p, QVRX_STOP_SOLLIMIT);
        return false;
    }
    return true;
}

/* The solutions handed in by QVRXloadmipsol and QVRXaddmipsol: a full one
 * is checked as it is; a partial one has its columns fixed (integer ones
 * rounded) and the rest found by an LP. Each feasible one better than the
 * incumbent so far becomes the incumbent, an integer solution like those
 * the search finds: it is counted, and intsol and its log events follow
 * its usersolnotify. With the test hook QVRX_ICTRL_TESTREFERENCE every
 * feasible one is a reference instead. False when a callback or the
 * solution limit stops the search before it begins. */
bool tryStarts(qvrx_problem &p, const ClpSimplex &work, qvrx::MipSearch &s)
{
    bool go = true;
    const int n = work.numberColumns();
    for (const qvrx::StartSolution &start : p.starts) {
        std::vector<double> x;
        bool complete = static_cast<int>(start.cols.size()) == n;
        for (int k = 0; complete && k < n; ++k) complete = start.cols[k] == k;
        if (complete) {
            x = start.values;
        } else {
            ClpSimplex trial(work);
            trial.setLogLevel(0);
            for (size_t k = 0; k < start.cols.size(); ++k) {
                const int j = start.cols[k];
                const char t = p.colType[j];
                const double v = t == 'B' || t == 'I' ? std::round(start.values[k]) : start.values[k];
                trial.setColumnBounds(j, v, v);
            }
            qvrx::EventScope events(trial, p);
            trial.dual();
            if (trial.status() == 0) x.assign(trial.getColSolution(), trial.getColSolution() + n);
        }
        const char *name = start.name.empty() ? "(unnamed)" : start.name.c_str();
        const bool feasible = !x.empty() && qvrx::mipFeasible(p, x.data(), nullptr);
        qvrx::fire<QVRXcbusersolnotify>(p, qvrx::CB_USERSOLNOTIFY, &p, start.name.c_str(), feasible ? 1 : 0);
        /* Stopped there, the search still keeps what it was given, but
         * no event follows. */
        if (qvrx::stopNow(p)) go = false;
        if (!feasible) {
            qvrx::print(&p, 3, 21, "Solution %s given to the search is not feasible", name);
            if (!go) break;
            continue;
        }
        const double obj = p.objSense * qvrx::objectiveAt(p, x.data());
        qvrx::print(&p, 1, 22, "Solution %s given to the search: objective %.12g", name, p.objSense * obj);
        if (qvrx::intControl(p, QVRX_ICTRL_TESTREFERENCE) == 1) {
            s.references.push_back(std::move(x));
        } else if (s.incumbent.empty() || obj < s.incumbentObjective) {
            go = acceptStart(p, s, std::move(x), obj, name, go);
        }
        if (!go) break;
    }
    p.starts.clear();
    return go;
}


/* The search, on a worker thread with a worker's copy of the problem when
 * the threads control asks for it: mipthread and destroymt frame the
 * worker's life, and every node event carries the worker's handle. */
void runSearch(qvrx_problem &p, ClpSimplex &work, qvrx::MipSearch &s)
{
    if (qvrx::intControl(p, QVRX_ICTRL_THREADS) < 2) {
        qvrx::searchTree(p, work, s, &p);
        return;
    }
    QVRXprob worker = nullptr;
    if (QVRXcreateprob(&worker) != 0 || QVRXcopyprob(worker, &p, "") != 0 || QVRXcopycontrols(worker, &p) != 0) {
        if (worker != nullptr) QVRXdestroyprob(worker);
        throw std::runtime_error("the worker's copy of the problem could not be made");
    }
    worker->run.master = &p;
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            qvrx::fire<QVRXcbmipthread>(p, qvrx::CB_MIPTHREAD, &p, worker);
            qvrx::searchTree(p, work, s, worker);
            qvrx::fire<QVRXcbdestroymt>(p, qvrx::CB_DESTROYMT, worker);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    worker->run.master = nullptr; /* no longer serving p's optimisation: it may go */
    QVRXdestroyprob(worker);
    if (failure) std::rethrow_exception(failure);
}

/* The root relaxation's solution and basis become the problem's LP
 * solution. */
void keepRoot(qvrx_problem &p, const qvrx::MipSearch &s)
{
    ClpSimplex &lp = *p.lp;
    const int n = lp.numberColumns(), m = lp.numberRows();
    if (s.rootX.size() == static_cast<size_t>(n)) {
        std::copy(s.rootX.begin(), s.rootX.end(), lp.primalColumnSolution());
        std::copy(s.rootDjs.begin(), s.rootDjs.end(), lp.dualColumnSolution());
        std::copy(s.rootDuals.begin(), s.rootDuals.end(), lp.dualRowSolution());
        std::copy(s.rootActivity.begin(), s.rootActivity.end(), lp.primalRowSolution());
        std::copy(s.rootBasis.begin(), s.rootBasis.end(), lp.statusArray());
        p.freshLoad = false;
    }
    (void)m;
    p.lpStatus = s.rootStatus;
    p.lpObjective = s.rootObjective;
    p.lpMethod = 'd';
}

void setMipStatus(qvrx_problem &p, const qvrx::MipSearch &s)
{
    const bool found = !s.incumbent.empty();
    if (s.rootStatus == QVRX_LP_UNBOUNDED) {
        p.mipStatus = QVRX_MIP_UNBOUNDED;
        p.solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        p.solStatus = QVRX_SOLSTATUS_UNBOUNDED;
    } else if (s.finished) {
        p.mipStatus = found ? (s.exact ? QVRX_MIP_OPTIMAL : QVRX_MIP_SOLUTION)
                            : (s.exact ? QVRX_MIP_INFEAS : QVRX_MIP_NO_SOL_FOUND);
        p.solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        p.solStatus = found ? (s.exact ? QVRX_SOLSTATUS_OPTIMAL : QVRX_SOLSTATUS_FEASIBLE)
                            : (s.exact ? QVRX_SOLSTATUS_INFEASIBLE : QVRX_SOLSTATUS_NOTFOUND);
    } else {
        p.mipStatus = found ? QVRX_MIP_SOLUTION
                            : (s.rootStatus == QVRX_LP_OPTIMAL ? QVRX_MIP_NO_SOL_FOUND : QVRX_MIP_LP_NOT_OPTIMAL);
        p.solveStatus = QVRX_SOLVESTATUS_STOPPED;
        p.solStatus = found ? QVRX_SOLSTATUS_FEASIBLE : QVRX_SOLSTATUS_NOTFOUND;
    }
}

const char *mipStatusName(int status)
{
    static const char *const kNames[] = {"not loaded",      "LP not optimal", "LP optimal", "no solution found",
                                         "solution found",  "infeasible",     "optimal",    "unbounded"};
    return status >= 0 && status <= 7 ? kNames[status] : "unknown";
}

int mipBody(const qvrx::Call &c)
{
    qvrx_problem &p = c.p;
    qvrx::MipSearch s;
    s.absGap = std::max(0.0, qvrx::dblControl(p, QVRX_DCTRL_MIPABSSTOP));
    s.relGap = std::max(0.0, qvrx::dblControl(p, QVRX_DCTRL_MIPRELSTOP));
    s.objectiveStep = objectiveStep(p);
    if (!relaxation(p, s)) {
        /* A column whose integer bounds leave no value. */
        s.rootStatus = QVRX_LP_INFEAS;
        s.finished = true;
        p.starts.clear();
    } else if (!qvrx::stopNow(p)) {
        ClpSimplex work(*p.lp);
        qvrx::applyLpControls(p, work);
        if (!p.qobj.empty()) qvrx::loadQuadraticObjective(work, p.qobj);
        for (int j = 0; j < c.cols(); ++j) work.setColumnBounds(j, qvrx::toClp(s.lower[j]), qvrx::toClp(s.upper[j]));
        /* Indicator rows hold only where the search fixes their column. */
        for (int i = 0; i < c.rows(); ++i)
            if (p.indicatorCol[i] >= 0) work.setRowBounds(i, -COIN_DBL_MAX, COIN_DBL_MAX);
        if (tryStarts(p, work, s)) {
            qvrx::EventScope events(work, p);
            runSearch(p, work, s);
        } else {
            /* Stopped before the root: no bound but the trivial one. */
            s.bestBound = -std::numeric_limits<double>::infinity();
        }
        keepRoot(p, s);
    } else {
        p.starts.clear();
    }
    p.iterations = s.iterations;
    p.nodes = s.nodes;
    p.mipSols = s.solutions;
    p.mipX = s.incumbent;
    p.mipObjective = s.incumbent.empty() ? 0.0 : qvrx::objectiveAt(p, s.incumbent.data());
    const double bound = p.objSense * s.bestBound;
    p.bestBound = std::clamp(bound, -qvrx::kInfinity, qvrx::kInfinity);
    if (s.rootStatus == QVRX_LP_UNSTARTED) p.lpStatus = QVRX_LP_UNFINISHED;
    setMipStatus(p, s);
    qvrx::print(&p, 1, 34, "MIP %s: %s, objective %.12g, bound %.12g, %lld nodes, %.2f s", p.name.c_str(),
                mipStatusName(p.mipStatus), p.mipObjective, p.bestBound, static_cast<long long>(p.nodes),
                qvrx::solveSeconds(p));
    return 0;
}

/* A model whose entities are kept as x has them: integer values fixed,
 * semi-continuous columns off or on, set members at zero kept at zero,
 * indicator rows enforced where x activates them. What is left free is
 * continuous. */
void keepEntities(const qvrx_problem &p, const double x[], ClpSimplex &lp)
{
    const double tol = qvrx::dblControl(p, QVRX_DCTRL_FEASTOL);
    for (int j = 0; j < lp.numberColumns(); ++j) {
        const double v = x[j], limit = p.colLimit[j];
        const double lo = lp.getColLower()[j];
        switch (p.colType[j]) {
        case 'B':
        case 'I': lp.setColumnBounds(j, std::round(v), std::round(v)); break;
        case 'S':
            if (std::fabs(v) <= tol) lp.setColumnBounds(j, 0.0, 0.0);
            else lp.setColumnLower(j, std::max(lo, limit));
            break;
        case 'R':
            if (std::fabs(v) <= tol) lp.setColumnBounds(j, 0.0, 0.0);
            else lp.setColumnBounds(j, std::round(v), std::round(v));
            break;
        case 'P':
            if (v < limit - tol) lp.setColumnBounds(j, std::round(v), std::round(v));
            else lp.setColumnLower(j, std::max(lo, limit));
            break;
        default: break;
        }
    }
    for (const qvrx::SosSet &set : p.sets)
        for (int j : set.cols)
            if (std::fabs(x[j]) <= tol) lp.setColumnBounds(j, 0.0, 0.0);
    for (int i = 0; i < lp.numberRows(); ++i) {
        const int z = p.indicatorCol[i];
        if (z >= 0 && std::round(x[z]) != (p.indicatorComp[i] > 0 ? 1.0 : 0.0))
            lp.setRowBounds(i, -COIN_DBL_MAX, COIN_DBL_MAX);
    }
}

} // namespace

namespace qvrx {

int optimizeMip(const Call &c, const char *flags)
{
    qvrx_problem &p = c.p;
    if (int rc = checkSolvable(c)) return rc;
    if (hasFunctionConstraints(p)) return optimizeWrittenOut(c, flags);
    (void)flags; /* node LPs always use the dual simplex */
    clearResults(p);
    if (!p.qobj.empty() && !convexObjective(p)) {
        p.lpStatus = QVRX_LP_NONCONVEX;
        p.mipStatus = QVRX_MIP_LP_NOT_OPTIMAL;
        p.solveStatus = QVRX_SOLVESTATUS_FAILED;
        print(&p, 4, 12, "MIP %s: the quadratic objective is not convex", p.name.c_str());
        return 0;
    }
    int entities = 0;
    for (char t : p.colType)
        if (t != 'C') ++entities;
    char opening[200];
    std::snprintf(opening, sizeof opening, "MIP %s: %d rows, %d columns, %d entities, %zu sets", p.name.c_str(),
                  c.rows(), c.cols(), entities, p.sets.size());
    return runSolve(c, opening, [&] {
        warnFurtherObjectives(p);
        return mipBody(c);
    });
}

} // namespace qvrx

extern "C" {

int QVRXrefinemipsol(QVRXprob prob, int options, const char *flags, const double solution[], double refined[],
                     int *status)
{
    /* The continuous part of a MIP solution made optimal: its entities stay
     * as they are and an LP re-optimises the rest. refined gets the LP's
     * solution when it is feasible and no worse, else the given one;
     * *status is 0 when refined is feasible, 1 when the given solution is
     * not (and nothing better was found). options and flags select nothing
     * in this library. */
    (void)options;
    (void)flags;
    return qvrx::run(prob, "QVRXrefinemipsol", [&](const qvrx::Call &c) {
        if (solution == nullptr || refined == nullptr || status == nullptr)
            return c.fail(QVRX_ERR_ARGUMENT, "no solution, no result array or no status cell");
        if (int rc = qvrx::checkSolvable(c)) return rc;
        qvrx_problem &p = c.p;
        const int n = c.cols();
        const bool given = qvrx::mipFeasible(p, solution, nullptr);
        std::copy(solution, solution + n, refined);
        *status = given ? 0 : 1;
        ClpSimplex lp(*p.lp);
        qvrx::applyLpControls(p, lp);
        keepEntities(p, solution, lp);
        if (!p.qobj.empty()) {
            qvrx::loadQuadraticObjective(lp, p.qobj);
            qvrx::clpInitialSolve(lp, ClpSolve::useBarrier);
        } else {
            lp.dual();
        }
        if (lp.status() != 0) return 0;
        const double *x = lp.getColSolution();
        if (!qvrx::mipFeasible(p, x, nullptr)) return 0;
        if (given && p.objSense * (qvrx::objectiveAt(p, x) - qvrx::objectiveAt(p, solution)) > 0.0) return 0;
        std::copy(x, x + n, refined);
        *status = 0;
        return 0;
    });
}

int QVRXmipoptimize(QVRXprob prob, const char *flags)
{
    return qvrx::run(prob, "QVRXmipoptimize", [&](const qvrx::Call &c) {
        return qvrx::solveOrForget(c.p, [&] { return qvrx::optimizeMip(c, flags); });
    });
}

} /* extern "C" */
