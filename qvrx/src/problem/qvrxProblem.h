/*
 * qvrxProblem.h -- the problem record, and what every call on a problem
 * shares: the call frame (run() for a query, change() for a change), the
 * checks of its usual arguments, the refusals of a change while the
 * problem is optimised or changed on another thread, and the lock of a
 * read of the whole model (problem/qvrxCallFrame.cpp).
 *
 * A problem keeps its linear data (matrix, bounds, objective 0, row bounds)
 * in one ClpSimplex, behind the pending block of problem/qvrxLpStore.h, so
 * that an optimisation after a change restarts from the basis the problem
 * holds; everything Clp has no place for (row types with right-hand sides
 * and ranges, column types, names, sets, indicators, quadratic data,
 * further objectives, controls) lives beside it, in the records of state/.
 * What the record holds for its running optimisation (SolveState) and for
 * its callbacks (Events) never moves with a copy.
 */
#ifndef QVRX_PROBLEM_H
#define QVRX_PROBLEM_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/qvrxCore.h"
#include "problem/qvrxLpStore.h"
#include "problem/qvrxNameTable.h"
#include "state/qvrxIisState.h"
#include "state/qvrxLpState.h"
#include "state/qvrxMipState.h"
#include "state/qvrxStoreState.h"

namespace qvrx {

/* One value of a control: the field its type uses. */
struct ControlValue {
    int64_t i = 0;
    double d = 0.0;
    std::string s;
};

struct MessageCallback {
    QVRXcbmessage f;
    void *data;
    int priority;
    uint64_t order;
};

/* Printing: the callbacks, the silenced codes and the log file. */
struct Messages {
    std::vector<MessageCallback> callbacks; /* descending priority, then registration order */
    uint64_t registrations = 0;
    std::map<int, int> status;              /* message code -> 0 silenced */
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> log{nullptr, &std::fclose};
};

/* What belongs to the problem's running optimisation and never moves with
 * a copy of the problem: copying or assigning a problem leaves the
 * target's own flags and cells as they were. */
struct SolveState {
    std::atomic<bool> solving{false};
    std::atomic<bool> interrupted{false};
    std::atomic<int> reason{0};
    bool stopped = false;     /* the running optimisation has been told to stop (solving thread only) */
    uint64_t sigintMark = 0;  /* the SIGINT count when the optimisation started */
    double maxSeconds = 0.0;  /* the time limit it runs under, 0 none */
    std::chrono::steady_clock::time_point started;
    double writeback[QVRX_TESTWB_COUNT];
    /* On a worker's copy of a problem: the problem whose optimisation the
     * worker serves; interrupts, cuts and stored objects go there. */
    qvrx_problem *master = nullptr;
    /* Held by every change of the problem and by the start of an
     * optimisation, so that changes from several threads take turns and an
     * optimisation never starts in the middle of one. Recursive: a change
     * may make others on the same problem; changing counts the changes this
     * thread is inside. */
    std::recursive_mutex store;
    int changing = 0;
    /* The thread the running optimisation works on: its callbacks may read
     * the whole model, other threads may not while Clp changes it. */
    std::atomic<std::thread::id> solver{};
    /* Calls of the library on the problem under way, on any thread: the
     * problem is not destroyed under them. */
    std::atomic<int> calls{0};
    SolveState();
    SolveState(const SolveState &) : SolveState() {}
    SolveState &operator=(const SolveState &) { return *this; }
};

/* The callback kinds of a problem besides message, which Messages keeps. */
enum CbKind {
    CB_BARITERATION, CB_BARLOG, CB_CHGBRANCHOBJECT, CB_CUTLOG, CB_DESTROYMT, CB_GAPNOTIFY, CB_MIPLOG,
    CB_INFNODE, CB_INTSOL, CB_LPLOG, CB_MIPTHREAD, CB_NEWNODE, CB_NODECUTOFF, CB_NODELPSOLVED, CB_OPTNODE,
    CB_PREINTSOL, CB_PRENODE, CB_USERSOLNOTIFY, CB_CHECKTIME, CB_KINDS
};

struct Registration {
    void (*f)(void);
    void *data;
    int priority;
    uint64_t order;
};

/* What a problem holds for its callbacks and what they hand it: the
 * registrations, the cut pool, stored bounds and branching objects. Like
 * SolveState it never moves with a copy of the problem. The lists are read
 * under the lock, since registrations may come from other threads while a
 * solve fires. */
struct Events {
    std::mutex lock;
    std::vector<Registration> lists[CB_KINDS]; /* descending priority, then registration order */
    uint64_t registrations = 0;
    std::vector<std::unique_ptr<qvrx_cut>> cuts; /* every cut made; a handle stays valid until deleted */
    std::vector<QVRXcut> nodeCuts;               /* the cuts of the current node */
    std::vector<QVRXcut> branchCuts;             /* QVRXsetbranchcuts */
    std::vector<std::unique_ptr<StoredBounds>> bounds;
    void *branchBounds = nullptr;                /* QVRXsetbranchbounds */
    std::vector<std::unique_ptr<qvrx_branchobj>> stored; /* QVRX_bo_store, for the node in hand */
    std::vector<double> nodeX;                   /* the LP solution of the node in hand */
    Events() = default;
    Events(const Events &) : Events() {}
    Events &operator=(const Events &) { return *this; }
    ~Events();
};

} // namespace qvrx

struct qvrx_problem {
    qvrx::LpStore lp;
    std::string name;
    std::vector<char> rowType;
    std::vector<double> rhs;
    std::vector<double> range;
    std::vector<char> colType;
    std::vector<double> colLimit;
    std::vector<int> indicatorCol;  /* per row: -1 none */
    std::vector<int> indicatorComp; /* per row: 1 or -1 */
    double objStored = 0.0;         /* column -1: the negated constant */
    int objSense = 1;
    qvrx::Objective objective0;     /* controls of objective 0 */
    std::vector<qvrx::Objective> objectives; /* objectives 1.. */
    qvrx::QuadMap qobj;
    std::map<int, qvrx::QuadMap> qrows;
    std::vector<qvrx::SosSet> sets;
    std::vector<qvrx::PwlCons> pwls;
    std::vector<qvrx::GenCons> gencons;
    /* Kept for the caller, not acted on: directives, delayed rows, model
     * cuts, rows and columns presolve must keep (sorted indices). */
    std::vector<qvrx::Directive> dirs;
    std::vector<int> delayedRows, modelCuts, secureRows, secureCols;
    /* The tuner's candidates (control id, value text); empty: its default. */
    std::vector<std::vector<std::pair<int, std::string>>> tunerMethod;
    qvrx::NonlinearStore nl;
    qvrx::NameTable rowNames, colNames, setNames;
    std::vector<qvrx::ControlValue> controls; /* parallel to the control table */
    qvrx::Messages messages;
    qvrx::ErrorRecord error;
    /* The last optimisation. */
    bool freshLoad = true; /* no optimisation since the last load */
    int lpStatus = QVRX_LP_UNSTARTED;
    int mipStatus = QVRX_MIP_NOT_LOADED;
    int solveStatus = QVRX_SOLVESTATUS_UNSTARTED;
    int solStatus = QVRX_SOLSTATUS_NOTFOUND;
    int64_t iterations = 0;
    double lpObjective = 0.0;
    double mipObjective = 0.0;
    int stopStatus = 0;            /* QVRX_STOP_... that ended the last optimisation */
    /* The last LP optimisation, beside the solution Clp keeps. */
    char lpMethod = 0;             /* 'p', 'd' or 'b': the method that ended it */
    int unboundedSequence = -1;    /* the variable (rows, then columns) whose edge showed a primal-simplex LP unbounded */
    qvrx::Vectors barrier;         /* the barrier's solution before crossover */
    int barrierStatus = QVRX_LP_UNSTARTED;
    std::vector<double> primalRay, dualRay; /* found on demand after an unbounded or infeasible LP */
    bool raysChecked = false;
    /* The last MIP optimisation. */
    std::vector<double> mipX;      /* the incumbent; empty when there is none */
    double bestBound = 0.0;
    int64_t nodes = 0;
    int mipSols = 0;
    /* Solutions that QVRXloadmipsol and QVRXaddmipsol hand to the next MIP
     * optimisation; a new load of the problem forgets them. */
    std::vector<qvrx::StartSolution> starts;
    qvrx::IisStore iis;            /* the last infeasibility analysis */
    qvrx::SolveState run;
    qvrx::Events events;
    qslp_problem *nonlinear = nullptr; /* the nonlinear problem made on this one, if any */
};

namespace qvrx {

/* Record the failure in the problem (NULL: the global environment only);
 * return code. */
int failProblem(QVRXprob prob, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);

/* ---- One call on a problem ----------------------------------------------------
 * run() checks the handle, and turns every exception into a failure with
 * the function's name in front of its text. */
struct Call {
    qvrx_problem &p;
    const char *fn;
    int fail(int code, const char *fmt, ...) const QVRX_PRINTF(3, 4);
    /* Checks of the usual arguments; each returns 0 or the failure. */
    int needArray(const void *a, int64_t n, const char *what) const;
    int checkCols(int n, const int idx[], bool allowMinusOne = false) const;
    int checkRows(int n, const int idx[]) const;
    int checkCol(int j) const;
    int checkRow(int i) const;
    int checkRange(int first, int last, int count, const char *what) const;
    /* Pending rows and columns included, without handing them to Clp. */
    int cols() const { return p.lp.cols(); }
    int rows() const { return p.lp.rows(); }
};

int failException(const Call &c);

/* Counts one call of the library on a problem for its length. */
class CallScope {
public:
    explicit CallScope(qvrx_problem &p) : p_(p) { p_.run.calls.fetch_add(1); }
    ~CallScope() { p_.run.calls.fetch_sub(1); }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    qvrx_problem &p_;
};

template <class F>
int run(QVRXprob prob, const char *fn, F &&body) noexcept
{
    if (prob == nullptr) return failGlobal(QVRX_ERR_ARGUMENT, "%s: the problem handle is NULL", fn);
    Call c{*prob, fn};
    CallScope counted(*prob);
    try {
        return body(c);
    } catch (...) {
        return failException(c);
    }
}

/* Whether the problem, or the problem a worker's copy serves, is being
 * optimised. */
bool beingOptimised(const qvrx_problem &p);
/* The refusal of a change while the problem is being optimised: 0 when the
 * change may go on. */
int refuseWhileOptimised(const Call &c);

/* A change under way: the store lock, and the count of the changes this
 * thread is inside. The lock is only tried: a change on another thread
 * (which may be waiting for a callback, and that one for the caller) is a
 * refusal, never a wait. */
class ChangeScope {
public:
    explicit ChangeScope(qvrx_problem &p) : p_(p), hold_(p.run.store, std::try_to_lock)
    {
        if (hold_) ++p_.run.changing;
    }
    ~ChangeScope()
    {
        if (hold_) --p_.run.changing;
    }
    bool held() const { return hold_.owns_lock(); }
    ChangeScope(const ChangeScope &) = delete;
    ChangeScope &operator=(const ChangeScope &) = delete;

private:
    qvrx_problem &p_;
    std::unique_lock<std::recursive_mutex> hold_;
};
/* The refusal of a change while another thread changes the problem. */
int refuseChangedElsewhere(const Call &c);

/* run() for a call that changes the problem. While the problem is being
 * optimised every change is refused, from any thread and from the
 * optimisation's own callbacks: the optimisation reads the store as it
 * stands. So is a change while another thread changes it. Queries,
 * interrupts, the cut manager, stored bounds and callback registrations go
 * on. */
template <class F>
int change(QVRXprob prob, const char *fn, F &&body) noexcept
{
    if (prob == nullptr) return failGlobal(QVRX_ERR_ARGUMENT, "%s: the problem handle is NULL", fn);
    Call c{*prob, fn};
    CallScope counted(*prob);
    try {
        /* Refused before the lock is even tried: the optimisation's own
         * whole reads of the store take it. */
        if (int rc = refuseWhileOptimised(c)) return rc;
        ChangeScope scope(*prob);
        if (!scope.held()) return refuseChangedElsewhere(c);
        if (int rc = refuseWhileOptimised(c)) return rc;
        return body(c);
    } catch (...) {
        return failException(c);
    }
}

/* Holds p's store lock for a query that copies or factorises p's whole
 * model, which a change on another thread would move under it: 0, or the
 * refusal (the model is being changed, or optimised on another thread). */
int lockForWholeRead(const Call &c, qvrx_problem &p, std::unique_lock<std::recursive_mutex> &hold);

/* The problem whose optimisation a handle serves: the problem itself, or
 * the master of a worker's copy. */
inline qvrx_problem &owner(qvrx_problem &p)
{
    return p.run.master != nullptr ? *p.run.master : p;
}

} // namespace qvrx

#endif /* QVRX_PROBLEM_H */
