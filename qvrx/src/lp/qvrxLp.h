/*
 * qvrxLp.h -- LP and QP optimisation over Clp and what every optimisation
 * shares: the frame of a solve (lp/qvrxSolveFrame.cpp: one at a time,
 * interrupts, SIGINT, the time limit, the stop checks Clp asks), the LP
 * and QP solves and their statuses (lp/qvrxLpSolve.cpp), the exact finish
 * of a convex QP (lp/qvrxQpPolish.cpp), and calculations on solutions
 * (lp/qvrxCalc.cpp, lp/qvrxSolution.cpp).
 */
#ifndef QVRX_LP_H
#define QVRX_LP_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClpSimplex.hpp"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace qvrx {

/* ---- Optimisations ------------------------------------------------------------
 * runSolve() is the frame of every optimisation: it refuses a second one on
 * the same problem, clears the interrupt, catches SIGINT for the duration,
 * prints the opening line (none for NULL: body prints its own), honours the
 * test hooks (sleep, own thread) and then calls body on the solving thread.
 * body's exceptions become the call's failure. */
int runSolve(const Call &c, const char *opening, const std::function<int()> &body);
/* Whether the running optimisation must stop now: an interrupt, SIGINT or
 * the time limit. The first reason found stays in p.stopStatus. Every loop
 * of a solve asks, on the solving thread. */
bool stopNow(qvrx_problem &p);
/* Stop the running optimisation for a reason of its own (a limit). */
void stopFor(qvrx_problem &p, int reason);
/* Seconds since the running optimisation started. */
double solveSeconds(const qvrx_problem &p);
/* Hands the frame's stop checks to a Clp model for the length of a solve:
 * Clp then asks stopNow() at every iteration and ends with its status 5. */
class EventScope {
public:
    EventScope(ClpSimplex &lp, qvrx_problem &p);
    ~EventScope();
    EventScope(const EventScope &) = delete;
    EventScope &operator=(const EventScope &) = delete;

private:
    ClpSimplex &lp_;
};
/* The BLAS's thread count for the length of a solve of p or of a query
 * that solves aside (lp/qvrxBlasThreads.cpp): the count of p's threads
 * control, at least 1 and at most the processors; the smallest count of
 * the solves under way while several overlap; the count from before the
 * first of them once the last has ended. Nothing with a BLAS that has no
 * such control. */
class BlasThreadScope {
public:
    explicit BlasThreadScope(const qvrx_problem &p);
    ~BlasThreadScope();
    BlasThreadScope(const BlasThreadScope &) = delete;
    BlasThreadScope &operator=(const BlasThreadScope &) = delete;

private:
    int count_ = 0; /* 0: no count was set */
};
/* The BLAS threads a threads control's value asks for. */
int blasThreadsFor(int64_t threads);
/* The solve and solution status that follow an LP status; feasiblePoint
 * tells an unfinished solve whether its point is feasible. */
void setSolveStatus(qvrx_problem &p, int lpStatus, bool feasiblePoint);
/* Clp's initial solve of the given ClpSolve::SolveType, without the
 * SIGINT handler Clp installs for it otherwise (the frame has its own). */
void clpInitialSolve(ClpSimplex &lp, int type);
/* The problem's LP controls (limits, tolerances) on a Clp model. */
void applyLpControls(const qvrx_problem &p, ClpSimplex &lp);
/* A copy of the problem's Clp model for a query that solves it aside from
 * the problem (strong branching, ranging, dual ranges): read whole under
 * the store lock, which hold keeps for the caller, with the problem's LP
 * controls on it, and screened as every solve is (values Clp cannot take
 * throw). 0, or the refusal lockForWholeRead() records on c. */
int trialModel(const Call &c, std::unique_lock<std::recursive_mutex> &hold, std::unique_ptr<ClpSimplex> &model);
/* After an LP optimisation of a problem with entities: its MIP status,
 * that of its relaxation. */
void markLpOfMip(qvrx_problem &p);
/* A warning line when the problem has objectives beyond objective 0. */
void warnFurtherObjectives(qvrx_problem &p);
/* The LP status of Clp's outcome. */
int lpStatusOf(const ClpSimplex &lp);
/* Refuses what this library cannot solve (rows with quadratic terms). */
int checkSolvable(const Call &c);
/* QVRXlpoptimize's work, also QVRXoptimize's for a problem without entities. */
int optimizeLp(const Call &c, const char *flags);
/* Whether the quadratic objective is convex in the problem's sense. */
bool convexObjective(const qvrx_problem &p);
/* How the exact finish of a convex QP ended. */
enum class QpFinish {
    OPTIMAL,   /* qp holds the optimum, its multipliers and its active set */
    TOO_LARGE, /* a working set needs more unknowns than the dense system takes */
    FAILED,    /* a singular working set, or no end within the step limit */
    STOPPED    /* an interrupt or the time limit */
};
/* Unknowns of the finish's dense system at most (free columns and active
 * rows), and columns of the problem at most: convexObjective, on which
 * the finish's proof rests, looks at no more. */
constexpr size_t kQpFinishUnknowns = 1200;
constexpr int kQpFinishColumns = 2500;
/* After the barrier's optimum of a convex QP on qp (a copy of the
 * problem's model with its quadratic objective, its duals in the problem's
 * scale): the active-set method from the barrier's point to the exact
 * optimum, put in qp's solution when it ends there. Otherwise qp keeps the
 * barrier's point. unknowns gets the size of the last system (or of the
 * one that was too large; 0 when the problem has too many columns). */
QpFinish polishQuadratic(qvrx_problem &p, ClpSimplex &qp, size_t &unknowns);

/* Watches, for the length of its scope on this thread, whether runSolve()
 * refuses to start an optimisation of p because another one of p runs or
 * another thread holds p's store: the results are then another thread's,
 * or the running optimisation's. Watches nest: an optimisation's callback
 * may start one. */
class RefusalWatch {
public:
    explicit RefusalWatch(const qvrx_problem &p);
    ~RefusalWatch();
    bool refused() const { return refused_; }
    /* Called by runSolve() when it refuses p for such a reason. */
    static void mark(const qvrx_problem &p);
    RefusalWatch(const RefusalWatch &) = delete;
    RefusalWatch &operator=(const RefusalWatch &) = delete;

private:
    const qvrx_problem &p_;
    RefusalWatch *outer_;
    bool refused_ = false;
};
/* Runs an optimisation; when it fails, the results of an earlier one are
 * forgotten, so that nobody reads them as this one's. A refusal because
 * another optimisation of the problem is running, or another thread holds
 * it, leaves the results alone. */
template <class F>
int solveOrForget(qvrx_problem &p, F &&solve)
{
    RefusalWatch watch(p);
    /* Nor are those of an optimisation another thread started since. */
    auto forget = [&] {
        if (!watch.refused() && !p.run.solving.load()) clearResults(p);
    };
    int rc;
    try {
        rc = solve();
    } catch (...) {
        forget();
        throw;
    }
    if (rc != 0) forget();
    return rc;
}

/* ---- Solutions ------------------------------------------------------------------ */
/* Row activities a_i'x (plus x'Q_i x of quadratic rows) at x. */
void rowActivities(const qvrx_problem &p, const double x[], std::vector<double> &activity);
/* c'x + 1/2 x'Qx plus the constant of objective 0. */
double objectiveAt(const qvrx_problem &p, const double x[]);
/* The largest violation of a bound or row side at x. */
double primalViolation(const qvrx_problem &p, const double x[]);
/* d = c + Qx - A'y; without x the quadratic part uses the LP solution. */
void reducedCosts(const qvrx_problem &p, const double y[], const double x[], double d[]);
/* Whether a Clp model's solution of the problem's quadratic objective
 * meets the optimality conditions (stationarity with the duals, their
 * signs at active bounds) within loose tolerances. */
bool quadraticOptimal(const qvrx_problem &p, const ClpSimplex &qp);
/* Whether x satisfies bounds, rows, column types, sets and indicators
 * within the tolerances; why says what fails. */
bool mipFeasible(const qvrx_problem &p, const double x[], std::string *why);

} // namespace qvrx

#endif /* QVRX_LP_H */
