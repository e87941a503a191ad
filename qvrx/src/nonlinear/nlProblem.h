/*
 * nlProblem.h -- the nonlinear component: the nonlinear problem record
 * that lives on a problem's handle (its controls, user functions,
 * tolerance sets, multistart pool, callbacks and last result), the frame
 * of a call on it (nonlinear/nlCallFrame.cpp), and the pieces its files
 * share. The nonlinear coefficients themselves are the store's
 * (state/qvrxStoreState.h). The smooth model and its local solvers are in
 * nonlinear/nlModel.h, the formulas' evaluator in nonlinear/nlFormulas.h.
 */
#ifndef QVRX_NL_PROBLEM_H
#define QVRX_NL_PROBLEM_H

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "nonlinear/nlFormulas.h"
#include "problem/qvrxProblem.h"

namespace qvrx {

/* A function a formula calls through a QSLP_TOK_FUN token. */
struct UserFunction {
    std::string name;
    int type = QSLP_USERFUNC_SIMPLE; /* QSLP_USERFUNC_SIMPLE or QSLP_USERFUNC_DELTA */
    int nin = 0;
    QSLPuserfunc f = nullptr;
    void *object = nullptr;
    /* The serial of the nonlinear problem that registered it: a copy
     * shares the function with that problem and may call it only while
     * that problem exists. */
    uint64_t owner = 0;
};

/* Nine tolerances and a status word whose bit k says tolerance k is set. */
struct TolSet {
    int status = 0;
    double tols[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

/* One job of the multistart pool: a start point and control settings, or
 * a preset that generates its jobs when the pool runs. */
struct MsJob {
    std::string description;
    int preset = -1; /* -1: a plain job */
    int count = 1;   /* jobs a preset generates */
    std::vector<int> ivcols;
    std::vector<double> ivvals;
    std::vector<int> intIds, intVals;
    std::vector<int> dblIds;
    std::vector<double> dblVals;
    void *object = nullptr; /* handed back to the multistart callbacks as given */
};

/* One registration per kind; a new one replaces the old. */
enum class NlEvent {
    CascadeEnd, CascadeStart, CascadeVar, CascadeVarFail, CoefEvalError, Construct, Destroy, DrCol, IntSol,
    IterEnd, IterStart, IterVar, MsJobEnd, MsJobStart, MsWinner, OptNode, PreNode, PreUpdateLinearization,
    SlpEnd, SlpNode, SlpStart, Count
};

struct NlCallback {
    void (*f)(void) = nullptr;
    void *data = nullptr;
};

struct NlCallbacks {
    NlCallback kinds[static_cast<int>(NlEvent::Count)];
};

/* What the last nonlinear optimisation left behind. */
struct NlResult {
    bool present = false;
    int nlpStatus = QSLP_NLP_UNSTARTED;
    double objective = 0.0;
    int iterations = 0;
    int jobs = 0;           /* multistart jobs run */
    double violation = 0.0; /* largest violation of a bound or row at the solution */
    std::vector<double> x, slack, duals, djs;
};

} // namespace qvrx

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
    qvrx::NlCallbacks callbacks;
    qvrx::NlResult result;                     /* the last nonlinear optimisation */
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

/* Record the failure in the nonlinear problem (NULL: the global
 * environment only); return code. */
int failNonlinear(QSLPprob slp, int code, const char *fmt, ...) QVRX_PRINTF(3, 4);
/* Calls the nonlinear problem's callback of kind (type Fn); 0 when none is set. */
template <class Fn, class... A>
int fireNonlinear(qslp_problem &slp, NlEvent kind, A... args)
{
    const NlCallback &cb = slp.callbacks.kinds[static_cast<int>(kind)];
    if (cb.f == nullptr) return 0;
    return reinterpret_cast<Fn>(cb.f)(&slp, cb.data, args...);
}
/* A line of the nonlinear component: to its message callback when one is
 * set, else to the problem's; the log file and the global handlers get it
 * as a line of the problem. */
void printNonlinear(qslp_problem &slp, int msgtype, int msgcode, const char *fmt, ...) QVRX_PRINTF(4, 5);
void flushNonlinear(qslp_problem &slp);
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

/* NaN refused in the values a nonlinear problem stores. */
int checkNonlinearValues(QSLPprob slp, const char *fn, int64_t n, const double v[], const char *what);
/* What the nonlinear solvers read beside the Clp model that no solver may
 * be given ("" for nothing): the store's nonlinear data
 * (nonlinearStoreRefusal()) and the multistart jobs. */
std::string nonlinearRefusal(const qvrx_problem &p, const qslp_problem &slp);

/* A failure that QSLPsetfunctionerror reports belongs to the evaluation
 * running on the calling thread, whichever nonlinear problem it names: a
 * function that a copy shares with its source may still report through
 * the source's handle. Cleared before a user function is called, taken
 * after it returns. */
void clearFunctionError();
bool takeFunctionError();

/* Whether slp may call u: one it registered itself, or one shared with a
 * nonlinear problem that still exists; false with the reason. */
bool functionUsable(const qslp_problem &slp, const UserFunction &u, std::string &why);

/* The functions of one nonlinear problem. With deltas set, functions of
 * type QSLP_USERFUNC_DELTA are asked for their derivatives as well. */
class NlFunctions : public FormulaFunctions {
public:
    explicit NlFunctions(qslp_problem &slp, bool deltas = false) : slp_(slp), deltas_(deltas) {}
    int count() const override;
    int arguments(int index) const override;
    bool call(int index, const double args[], double &value, std::string &why) const override;
    bool partials(int index, const double args[], double &value, double derivs[], bool &given,
                  std::string &why) const override;

private:
    /* Calls u, of type QSLP_USERFUNC_DELTA, asking for its partial
     * derivatives into derivs unless derivs is NULL; false with the reason
     * when it reports an error. */
    bool delta(const UserFunction &u, const double args[], double &value, double derivs[], std::string &why) const;
    qslp_problem &slp_;
    bool deltas_;
};

/* A coefficient's formula as infix text, columns and user functions by
 * name (what QSLPgetccoef gives and QSLPchgccoef reads). */
std::string formulaText(qslp_problem &slp, const NlCoef &c);

/* A nonlinear control's value (0 for an id that is not one). */
int nlIntControl(const qslp_problem &slp, int id);
double nlDblControl(const qslp_problem &slp, int id);
/* The nonlinear tables. */
void setNonlinearDefaults(std::vector<ControlValue> &values);
/* Whether value lies in the range of the local solver's control id (true
 * for every other id); else why names the control, the value and its
 * range. */
bool localControlInRange(int id, double value, std::string &why);

/* Copies the last nonlinear solution out (NULL arrays are skipped); false
 * when there is none for the problem's current size. */
bool nlSolution(const qslp_problem &slp, double x[], double slack[], double duals[], double djs[]);

/* QVRXoptimize's work for a problem with nonlinear coefficients and a
 * nonlinear problem on it: the nonlinear optimisation, its outcome as the
 * solve and solution status. */
int optimizeNonlinear(QVRXprob prob, const char *flags, int *solvestatus, int *solstatus);

} // namespace qvrx

#endif /* QVRX_NL_PROBLEM_H */
