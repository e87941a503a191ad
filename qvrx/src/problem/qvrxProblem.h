/*
 * qvrxInternal.h -- the records of libqvrx and the helpers its source files
 * share.
 *
 * A problem keeps its linear data (matrix, bounds, objective 0, row bounds)
 * in one ClpSimplex, behind the pending block of qvrxLpStore.h, so that an
 * optimisation after a change restarts from the basis the problem holds;
 * everything Clp has no place for (row types with right-hand sides and
 * ranges, column types, names, sets, indicators, quadratic data, further
 * objectives, controls) lives beside it.
 */
#ifndef QVRX_INTERNAL_H
#define QVRX_INTERNAL_H

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ClpSimplex.hpp"
#include "CoinError.hpp"
#include "qvrx.h"
#include "problem/qvrxLpStore.h"

#if defined(__GNUC__)
#define QVRX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QVRX_PRINTF(f, a)
#endif

namespace qvrx {

constexpr double kInfinity = QVRX_INFINITY;

/* Whether a bound or value is finite: Clp's own infinities are beyond
 * QVRX_INFINITY too. */
inline bool isFinite(double v)
{
    return v > -kInfinity && v < kInfinity;
}

/* The last error of one object: its code and its text (at most 511 bytes),
 * kept per thread. Threads that share an object each read back their own
 * last failure: a failure on one thread never replaces, or races with, the
 * text another thread is about to read. A thread with no failure of its
 * own on the object reads the newest of any thread's. */
class ErrorRecord {
public:
    ErrorRecord() = default;
    /* A copy holds the newest failure only; a move takes every thread's. */
    ErrorRecord(const ErrorRecord &other);
    ErrorRecord &operator=(const ErrorRecord &other);
    ErrorRecord(ErrorRecord &&other);
    ErrorRecord &operator=(ErrorRecord &&other);
    void set(int code, const std::string &text);
    int code() const;
    std::string text() const;
    /* Both at once, of the same failure. */
    void get(int &code, std::string &text) const;
    /* The newest failure recorded by thread from becomes this thread's
     * own: for work that ran on a thread of its own for the caller. */
    void adopt(std::thread::id from);

private:
    struct Entry {
        std::thread::id thread;
        uint64_t order = 0;
        int code = 0;
        std::string text;
    };
    const Entry *current() const;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    uint64_t next_ = 0;
};

/* Names of one kind: "" for an entry without a name of its own. The index
 * from name to position is rebuilt on the first look-up after a change;
 * with duplicates the lowest position answers.
 *
 * Queries of names run on any number of threads at once, beside a change
 * of another thread (which holds the store lock): the table's own lock
 * guards the names and the index, so that a look-up that rebuilds the
 * index, and a change, each run alone. The member functions take it; code
 * that reads names directly holds the store lock (a change or a whole
 * read) or runs inside the optimisation, where no change comes. */
struct NameTable {
    std::vector<std::string> names;
    NameTable() = default;
    NameTable(const NameTable &other);
    NameTable &operator=(const NameTable &other);
    void resize(size_t n);
    void erase(const std::vector<int> &sortedPositions);
    void set(int position, std::string name);
    /* The position of name, or -1. */
    int find(const std::string &name) const;
    /* Whether entry k exists and has a name of its own. */
    bool hasOwn(size_t k) const;
    /* Entry k's own name, else its default name: prefix and k + 1. */
    std::string nameOr(size_t k, char prefix) const;
    size_t longest() const;

private:
    mutable std::mutex lock_;
    mutable std::unordered_map<std::string, int> index_;
    mutable bool indexValid_ = false;
};

/* One value of a control: the field its type uses. */
struct ControlValue {
    int64_t i = 0;
    double d = 0.0;
    std::string s;
};

/* A row of the control and attribute table. */
struct CaEntry {
    int id;
    const char *name;
    int flags;        /* QVRX_CAFLAG_... */
    int64_t intDefault;
    double dblDefault;
    const char *strDefault;
};

struct Objective {
    std::vector<double> coef; /* objectives 1..: per column (objective 0 is in Clp) */
    int priority = 0;
    double weight = 1.0;
    double abstol = 0.0;
    double reltol = 0.0;
    double rhs = 0.0; /* the constant (objective 0 keeps it as the stored column -1) */
};

struct SosSet {
    char type = '1';
    std::vector<int> cols;
    std::vector<double> refs;
};

/* Upper triangle (i <= j) of a symmetric matrix. */
using QuadMap = std::map<std::pair<int, int>, double>;

/* One nonlinear coefficient: factor * formula (parsed tokens, the end
 * token included) in row, multiplying column col (-1: standing alone). */
struct NlCoef {
    int row = 0;
    int col = -1;
    double factor = 1.0;
    std::vector<int> types;
    std::vector<double> values;
};

/* What the nonlinear component records about a column it treats as its
 * own variable. */
struct SlpVar {
    int detrow = -1;
    double initstepbound = 0.0, stepbound = 0.0, penalty = 0.0, damp = 0.0, initvalue = 0.0, value = 0.0;
    int tolset = 0, history = 0, converged = 0, vartype = 0;
    int seqnum = 0, deltatype = 0, cascadeLimit = 0;
    double deltavalue = 0.0;
};

/* The nonlinear part of a problem, kept in step with its rows and columns. */
struct NonlinearStore {
    std::vector<NlCoef> coefs;     /* in the order added */
    std::vector<int> rowStatus;    /* per row */
    std::map<int, SlpVar> vars;    /* column -> its record */
    std::vector<double> rowWeight; /* per row: the penalty weight of its errors, 0 for the default */
    std::map<std::pair<int, int>, double> dfs; /* (column, row) -> distribution factor */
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

/* A solution: columns x and reduced costs djs, rows slack and duals. */
struct Vectors {
    std::vector<double> x, slack, duals, djs;
    bool empty() const { return x.empty() && slack.empty(); }
};

/* A solution given to the branch and bound: values of some columns. */
struct StartSolution {
    std::string name;
    std::vector<int> cols;
    std::vector<double> values;
};

/* A branching directive of one column. */
struct Directive {
    int col = 0;
    int priority = 0;
    char dir = 'N'; /* U up, D down, N none */
    double up = 0.0, down = 0.0; /* pseudo costs */
};

/* A piecewise-linear constraint: res follows col along (x, y). */
struct PwlCons {
    int col = 0, res = 0;
    std::vector<double> x, y;
};

/* A general constraint: res is the QVRX_GENCONS_ kind of cols and vals. */
struct GenCons {
    int type = 0;
    int res = 0;
    std::vector<int> cols;
    std::vector<double> vals;
};

/* One member of an infeasible subsystem: a row, or one bound ('L' or 'U')
 * of a column. A row's type is the side that takes part ('L', 'G' or 'E').
 * multiplier: the member's multiplier at the subsystem's point of least
 * violation; isolation -1 unknown, 1 when the rest of the problem is
 * feasible together with the member, 0 otherwise. */
struct IisMember {
    bool row = true;
    int index = 0;
    char type = 0;
    double multiplier = 0.0;
    char isolation = -1;
};

struct Iis {
    std::vector<IisMember> members; /* rows and bounds in the problem's order */
    bool irreducible = true;
    double sumInfeas = 0.0;         /* least total violation of the members */
    int numInfeas = 0;              /* members violated at that point */
};

/* The results of the last infeasibility analysis, of a problem of rows x
 * cols; exhausted when no further subsystem exists. */
struct IisStore {
    std::vector<Iis> found;
    bool started = false;
    bool exhausted = false;
    int rows = -1, cols = -1;
    double sumInfeas = 0.0; /* of the whole problem */
    int numInfeas = 0;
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

/* Bounds that QVRXstorebounds keeps for QVRXsetbranchbounds. */
struct StoredBounds {
    std::vector<int> cols;
    std::vector<char> types;
    std::vector<double> values;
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

/* A cut of the pool; node-only cuts (QVRXaddcuts64) are not in the pool but
 * live as long as it. */
struct qvrx_cut {
    int type = 0;
    char rowtype = 'L';
    double rhs = 0.0;
    std::vector<int> cols;
    std::vector<double> coefs;
    bool inPool = true;
};

/* One branch: bounds ('L', 'U', 'B'), rows in compressed form, cuts. */
struct qvrx_branch {
    std::vector<char> btype;
    std::vector<int> bcol;
    std::vector<double> bval;
    std::vector<char> rtype;
    std::vector<double> rhs;
    std::vector<int> rstart{0};
    std::vector<int> rcol;
    std::vector<double> rcoef;
    std::vector<QVRXcut> cuts;
};

struct qvrx_branchobj {
    QVRXprob prob = nullptr;
    int isOriginal = 1;
    int id = -1;          /* the node of the library's own object, -1 for one made by QVRX_bo_create */
    int preferred = -1;
    std::vector<qvrx_branch> branches;
    qvrx::ErrorRecord error;
};

namespace qvrx {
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

#include "nonlinear/nlProblem.h"

struct qslp_problem {
    QVRXprob prob = nullptr; /* the problem it lives on */
    uint64_t serial = 0;     /* never used twice in a process */
    std::vector<qvrx::ControlValue> controls; /* parallel to the nonlinear control table */
    int status = 0;          /* bits of attribute 12062 */
    QSLPcbmessage message = nullptr;
    void *messageData = nullptr;
    qvrx::ErrorRecord error;
    std::vector<qvrx::UserFunction> functions; /* index = position */
    std::vector<qvrx::TolSet> tolsets;         /* set k + 1 at position k */
    std::vector<qvrx::MsJob> jobs;             /* the multistart pool, in the order added */
    qvrx::SlpCallbacks callbacks;
    qvrx::SlpResult result;                    /* the last nonlinear optimisation */
    bool fallbackSaid = false;                 /* the running optimisation said that libzelvio1310 is absent */
    /* What the last nonlinear optimisation evaluated (QSLPprintevalinfo). */
    struct {
        uint64_t formulas = 0;  /* values of a formula at a point */
        uint64_t gradients = 0; /* gradients of a formula */
        uint64_t hessians = 0;  /* Hessians of a formula */
        uint64_t functions = 0; /* calls of user functions */
    } evaluations;
};

namespace qvrx {
int failNonlinear(QSLPprob slp, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
int failGlobal(int code, const char *fmt, ...) QVRX_PRINTF(2, 3);
/* Calls the nonlinear problem's callback of kind (type Fn); 0 when none is set. */
template <class Fn, class... A>
int fireSlp(qslp_problem &slp, SlpEvent kind, A... args)
{
    const SlpCallback &cb = slp.callbacks.kinds[static_cast<int>(kind)];
    if (cb.f == nullptr) return 0;
    return reinterpret_cast<Fn>(cb.f)(&slp, cb.data, args...);
}
/* A line of the nonlinear component: to its message callback when one is
 * set, else to the problem's; the log file and the global handlers get it
 * as a line of the problem. */
void printNonlinear(qslp_problem &slp, int msgtype, int msgcode, const char *fmt, ...) QVRX_PRINTF(4, 5);
void flushNonlinear(qslp_problem &slp);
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

/* Runs body(problem) for a nonlinear handle; exceptions become failures. */
template <class F>
int onNonlinear(QSLPprob slp, const char *fn, F &&body) noexcept
{
    if (slp == nullptr) return failGlobal(QVRX_ERR_ARGUMENT, "%s: the nonlinear problem handle is NULL", fn);
    CallScope counted(*slp->prob);
    try {
        return body(*slp->prob);
    } catch (const std::bad_alloc &) {
        return failNonlinear(slp, QVRX_ERR_MEMORY, "%s: out of memory", fn);
    } catch (...) {
        return failNonlinear(slp, QVRX_ERR_SOLVER, "%s: internal error", fn);
    }
}
/* onNonlinear() for a call that changes the nonlinear problem or the
 * problem it lives on: refused while that problem is being optimised, as
 * change() refuses. */
int refusedWhileOptimised(QSLPprob slp, const char *fn);
template <class F>
int onNonlinearChange(QSLPprob slp, const char *fn, F &&body) noexcept;
} // namespace qvrx

namespace qvrx {

/* ---- Errors --------------------------------------------------------------- */
/* Format a text (cut at 511 bytes, never inside a UTF-8 character). */
std::string formatText(const char *fmt, va_list ap);
std::string cutText(std::string text);
/* Record the failure in the global environment (and the object); return code. */
int failGlobal(int code, const char *fmt, ...) QVRX_PRINTF(2, 3);
int failProblem(QVRXprob prob, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
int failNonlinear(QSLPprob slp, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
int failBranch(QVRXbranchobj bo, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
/* The newest failure thread from recorded in rec and in the global
 * environment becomes this thread's in both. */
void adoptFailure(ErrorRecord &rec, std::thread::id from);
/* Copy a record's text into a caller's buffer of maxbytes bytes. */
void copyText(const std::string &text, char *buffer, int maxbytes);

/* ---- The library ---------------------------------------------------------- */
int checkInitialised();   /* 0 when initialised, else QVRX_ERR_NOTINIT */
bool checking();          /* QVRXsetcheckedmode(0) turns the value checks off */
bool archConsistent();    /* QVRX_ge_setarchconsistency(1) */
enum class Kind { Problem, Nonlinear, Branch };
void registerObject(const void *object, Kind kind);
void forgetObject(const void *object);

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

template <class F>
int onNonlinearChange(QSLPprob slp, const char *fn, F &&body) noexcept
{
    if (slp == nullptr) return failGlobal(QVRX_ERR_ARGUMENT, "%s: the nonlinear problem handle is NULL", fn);
    CallScope counted(*slp->prob);
    try {
        if (beingOptimised(*slp->prob)) return refusedWhileOptimised(slp, fn);
        ChangeScope scope(*slp->prob);
        if (!scope.held())
            return failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: the problem is being changed on another thread", fn);
        if (beingOptimised(*slp->prob)) return refusedWhileOptimised(slp, fn);
        return body(*slp->prob);
    } catch (const std::bad_alloc &) {
        return failNonlinear(slp, QVRX_ERR_MEMORY, "%s: out of memory", fn);
    } catch (...) {
        return failNonlinear(slp, QVRX_ERR_SOLVER, "%s: internal error", fn);
    }
}

/* ---- Problems of the library's own making -----------------------------------
 * A problem the library makes for a call (a copy to solve, a subsystem to
 * write) and destroys with the call. */
class ScratchProblem {
public:
    ScratchProblem() = default;
    ~ScratchProblem();
    ScratchProblem(const ScratchProblem &) = delete;
    ScratchProblem &operator=(const ScratchProblem &) = delete;
    /* An empty problem, or a copy of from named name: 0, or the failure
     * recorded on c, its text after what. */
    int create(const Call &c, const char *what, const qvrx_problem *from = nullptr, const char *name = nullptr);
    /* A call on this problem failed with rc: the failure recorded on c. */
    int fail(const Call &c, const char *what, int rc) const;
    QVRXprob get() const { return q_; }
    qvrx_problem &operator*() const { return *q_; }
    qvrx_problem *operator->() const { return q_; }

private:
    QVRXprob q_ = nullptr;
};

/* ---- Values the store takes (qvrxValues.cpp) ---------------------------------
 * Each returns 0 or the refusal recorded on c (nothing is refused in
 * unchecked mode); k names the item in the text. A coefficient (objective,
 * matrix, quadratic, cut) is a number strictly between -1e20 and 1e20
 * (isFinite); a value is any number; a bound is a number, a lower bound
 * ('L') not plus infinity and an upper bound ('U') not minus infinity ('B'
 * both); a row side is a right-hand side (and range) that some point
 * meets. */
bool boundOk(char type, double v);
int checkCoefficient(const Call &c, double v, const char *what, long long k);
int checkCoefficients(const Call &c, int64_t n, const double v[], const char *what);
int checkValue(const Call &c, double v, const char *what, long long k);
int checkValues(const Call &c, int64_t n, const double v[], const char *what);
int checkBound(const Call &c, char type, double v, long long k);
/* checkBound() whatever the mode: for a bound a solve is about to apply. */
int refuseBound(const Call &c, char type, double v, long long k);
int checkColumnBounds(const Call &c, int n, const double lb[], const double ub[]);
int checkRowSide(const Call &c, char type, double rhs, double range, long long row);
/* first: the index of the first row in the texts. */
int checkRowSides(const Call &c, int n, const char type[], const double rhs[], const double range[], int first);
/* NaN refused in the values a nonlinear problem stores. */
int checkNonlinearValues(QSLPprob slp, const char *fn, int64_t n, const double v[], const char *what);
/* What in a Clp model the simplex method cannot take ("" for nothing), and
 * the same as an exception before a solve: Clp ends the process on such
 * values. */
std::string clpRefusal(const ClpSimplex &lp);
void screenForClp(const ClpSimplex &lp);
/* What of the problem's store no solver may be given ("" for nothing):
 * the Clp model as clpRefusal() sees it, rows by their right-hand sides
 * and ranges, the objective's constant and quadratic terms, the limits of
 * semi-continuous and partially integer columns and the reference values
 * of sets. Whatever the mode, each optimisation refuses such a store
 * (screenStore(), QVRX_ERR_SOLVER) before a solver sees any of it. */
std::string storeRefusal(const qvrx_problem &p);
int screenStore(const Call &c);
/* The same for what the nonlinear solvers read beside the store:
 * quadratic rows, nonlinear coefficients, nonlinear variables,
 * distribution factors and the multistart jobs. */
std::string nonlinearRefusal(const qvrx_problem &p, const qslp_problem &slp);

/* ---- Shared pieces of the store ------------------------------------------- */
bool validRowType(char t);
bool validColType(char t);
/* Clp's row bounds for a row type. */
void rowBounds(char type, double rhs, double range, double &lo, double &up);
/* A bound value of the interface as Clp takes it, and back. */
double toClp(double v);
double fromClp(double v);
/* Give every per-row or per-column side array its length after Clp grew. */
void appendRows(qvrx_problem &p, int n);
void appendCols(qvrx_problem &p, int n);
/* A fresh, empty store (new Clp model, no side data). */
void clearStore(qvrx_problem &p);
/* Forget the results of the last optimisation (the nonlinear
 * component's included). */
void clearResults(qvrx_problem &p);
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
/* Positions kept and their new index (-1 for the deleted) after deleting
 * the sorted unique positions del from count entries. */
std::vector<int> renumbering(int count, const std::vector<int> &del);
/* Keep the entries whose new index is not -1, in order. */
template <class T>
void keepEntries(std::vector<T> &v, const std::vector<int> &newIndex)
{
    size_t next = 0;
    for (size_t k = 0; k < v.size() && k < newIndex.size(); ++k)
        if (newIndex[k] >= 0) v[next++] = v[k];
    v.resize(next);
}
/* Sorted unique copy of the indices. */
std::vector<int> sortedUnique(int n, const int idx[]);
/* Drop the quadratic entries that touch deleted columns; renumber the rest. */
void renumberQuad(QuadMap &q, const std::vector<int> &newIndex);
/* Add v to the symmetric entry (i, j); a zero result removes it. */
void addQuad(QuadMap &q, int i, int j, double v);
void setQuad(QuadMap &q, int i, int j, double v);
double getQuad(const QuadMap &q, int i, int j);
/* Loading helpers shared by the whole-problem loads and the file readers. */
struct LinearData {
    int ncols = 0, nrows = 0;
    const char *rowtype = nullptr;
    const double *rhs = nullptr, *rng = nullptr, *obj = nullptr;
    const int64_t *start = nullptr;
    const int *collen = nullptr;
    const int *rowind = nullptr;
    const double *rowcoef = nullptr, *lb = nullptr, *ub = nullptr;
};
int loadLinear(const Call &c, const char *probname, const LinearData &d);
/* Sets: members colind[start[s] - start[0] ..], checked against ncols columns. */
int checkSets(const Call &c, int ncols, int nsets, int64_t nelems, const char settype[], const int64_t start[],
              const int colind[], const double refval[]);
void applySets(qvrx_problem &p, int nsets, const char settype[], const int64_t start[], const int colind[],
               const double refval[]);

/* The nonlinear store after rows or columns were deleted (newIndex as
 * renumbering gives). dropNonlinearCols fails, changing nothing, when a
 * formula reads a deleted column. */
void dropNonlinearRows(qvrx_problem &p, const std::vector<int> &newIndex);
int checkNonlinearCols(const Call &c, const std::vector<int> &newIndex);
void dropNonlinearCols(qvrx_problem &p, const std::vector<int> &newIndex);

/* The longest name of the problem (default names included), in units of 8. */
int nameLengthUnits(qvrx_problem &p);

/* ---- Controls ------------------------------------------------------------------ */
const CaEntry *findControl(int id);
const CaEntry *findAttribute(int id);
const CaEntry *findByName(const char *name, bool control);
void setControlDefaults(std::vector<ControlValue> &values);
int controlIndex(int id);
int64_t intControl(const qvrx_problem &p, int id);
double dblControl(const qvrx_problem &p, int id);
const std::string &strControl(const qvrx_problem &p, int id);
/* The nonlinear tables. */
void setNonlinearDefaults(std::vector<ControlValue> &values);
/* Whether value lies in the range of the local solver's control id (true
 * for every other id); else why names the control, the value and its
 * range. */
bool localControlInRange(int id, double value, std::string &why);

/* ---- Messages ----------------------------------------------------------------- */
/* Print one line of the problem (prob may be NULL for the environment):
 * the problem's callbacks and log file, then the global handlers. */
void print(QVRXprob prob, int msgtype, int msgcode, const char *fmt, ...) QVRX_PRINTF(4, 5);
void flush(QVRXprob prob);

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
/* A callback's value written back, for the test hook. */
void recordWriteback(qvrx_problem &p, int cell, double value);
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
/* QVRXmipoptimize's work, also QVRXoptimize's for a problem with entities. */
int optimizeMip(const Call &c, const char *flags);
/* After an LP optimisation of a problem with entities: its MIP status. */
void markLpOfMip(qvrx_problem &p);
/* A warning line when the problem has objectives beyond objective 0. */
void warnFurtherObjectives(qvrx_problem &p);
/* The LP status of Clp's outcome. */
int lpStatusOf(const ClpSimplex &lp);
/* QVRXoptimize's work for a problem with nonlinear coefficients and a
 * nonlinear problem on it: the nonlinear optimisation, its outcome as the
 * solve and solution status. */
int optimizeNonlinear(QVRXprob prob, const char *flags, int *solvestatus, int *solstatus);
/* Refuses what this library cannot solve (rows with quadratic terms). */
int checkSolvable(const Call &c);
/* QVRXlpoptimize's work, also QVRXoptimize's for a problem without entities. */
int optimizeLp(const Call &c, const char *flags);
/* Gives a Clp model the quadratic objective (upper triangle by column). */
void loadQuadraticObjective(ClpSimplex &lp, const QuadMap &q);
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

/* Piecewise-linear and general constraints: whether the problem holds
 * any, their columns after a deletion, and the MIP solve of the copy in
 * which they are written out. */
bool hasFunctionConstraints(const qvrx_problem &p);
void renumberFunctionConstraints(qvrx_problem &p, const std::vector<int> &newIndex);
int optimizeWrittenOut(const Call &c, const char *flags);
/* The directives and row and column sets after a deletion. */
void renumberRowSets(qvrx_problem &p, const std::vector<int> &newIndex);
void renumberColumnSets(qvrx_problem &p, const std::vector<int> &newIndex);
/* ---- Callbacks ------------------------------------------------------------------
 * The problem whose optimisation a handle serves: the problem itself, or
 * the master of a worker's copy. */
inline qvrx_problem &owner(qvrx_problem &p)
{
    return p.run.master != nullptr ? *p.run.master : p;
}
/* The registrations of one kind as they stand, in calling order. */
std::vector<Registration> registrations(qvrx_problem &p, CbKind kind);
/* Whether a registration is still in place: one removed by an earlier
 * callback of the same event is not called. */
bool stillRegistered(qvrx_problem &p, CbKind kind, const Registration &r);
/* Calls every registration of a kind of p's with the handle h (p itself,
 * or a worker's copy) and the further arguments. */
template <class F, class... A>
void fire(qvrx_problem &p, CbKind kind, QVRXprob h, A... args)
{
    for (const Registration &r : registrations(p, kind))
        if (stillRegistered(p, kind, r)) reinterpret_cast<F>(r.f)(h, r.data, args...);
}
/* The same for the kinds that return an int: the last nonzero result, else
 * 0; every result is written back for the test hook. */
int fireInt(qvrx_problem &p, CbKind kind, QVRXprob h);
/* A new node (or optimisation) on p: no node cuts, branch cuts, branch
 * bounds or node solution. */
void leaveNode(qvrx_problem &p);
/* The node's LP solution, which the cut queries use. */
void nodeSolution(qvrx_problem &p, const double *x, int n);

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

/* ---- Stubs ------------------------------------------------------------------- */
int notAvailable(QVRXprob prob, const char *fn);
int notAvailable(QSLPprob slp, const char *fn);
int notAvailable(QVRXbranchobj bo, const char *fn);
template <class T>
int notAvailable(T, const char *fn)
{
    return failGlobal(QVRX_ERR_NOTAVAILABLE, "%s is not available in this library", fn);
}

} // namespace qvrx

#endif /* QVRX_INTERNAL_H */
