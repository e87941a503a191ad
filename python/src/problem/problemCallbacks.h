/*
 * problemCallbacks.h -- Python callables registered as optimizer callbacks:
 * the callback slots of a problem, adding and removing entries, the
 * trampolines the optimizer calls, and the way an exception raised by a
 * callable reaches the method that started the solve.
 *
 * A slot holds a list of entries [problem, callable, data, priority]; the
 * entry itself is the user data the optimizer gets with the trampoline of
 * its kind. Item 0 is not a counted reference, so that the slots do not
 * keep their own problem alive.
 */
#ifndef QUARVO_PROBLEM_CALLBACKS_H
#define QUARVO_PROBLEM_CALLBACKS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "problemSigint.h"
#include "../core/coreErrors.h"
#include "qvrx.h"

struct problem_s;

/* The callback kinds of the optimizer occupy the first slots, the kinds of
 * the nonlinear layer the rest. */
#define QVR_OPTIMIZER_SLOTS 20

/* X(slot, kind) for the optimizer's kinds ... */
#define QVR_OPTIMIZER_KINDS(X)                                                                                  \
    X(0, bariteration) X(1, barlog) X(2, chgbranchobject) X(3, cutlog) X(4, destroymt) X(5, gapnotify)          \
    X(6, miplog) X(7, infnode) X(8, intsol) X(9, lplog) X(10, message) X(11, mipthread) X(12, newnode)          \
    X(13, nodecutoff) X(14, nodelpsolved) X(15, optnode) X(16, preintsol) X(17, prenode) X(18, usersolnotify)   \
    X(19, checktime)
/* ... and X(slot, kind, trampoline) for the nonlinear layer's. */
#define QVR_NONLINEAR_KINDS(X)                                                                                  \
    X(20, cascadeend, wrapper_cascadeend) X(21, cascadestart, wrapper_cascadestart)                             \
    X(22, cascadevar, wrapper_cascadevar) X(23, cascadevarfail, wrapper_cascadevarfail)                         \
    X(24, coefevalerror, wrapper_coefevalerror) X(25, construct, wrapper_construct)                             \
    X(26, destroy, wrapper_destroy) X(27, drcol, wrapper_drcol) X(28, iterend, wrapper_iterend)                 \
    X(29, iterstart, wrapper_iterstart) X(30, itervar, wrapper_itervar) X(31, msjobend, wrapper_msjobend)       \
    X(32, msjobstart, wrapper_msjobstart) X(33, mswinner, wrapper_mswinner)                                     \
    X(34, preupdatelinearization, wrapper_preupdatelinearization) X(35, slpend, wrapper_slpend)                 \
    X(36, slpnode, wrapper_slpnode) X(37, slpstart, wrapper_slpstart) X(38, message, wrapper_dup_message)       \
    X(39, intsol, wrapper_dup_intsol) X(40, optnode, wrapper_dup_optnode) X(41, prenode, wrapper_dup_prenode)

/* Registers [problem, callable, data, priority] in the given slot: with
 * the optimizer (slots 0-19, the priority handed on) or with the nonlinear
 * layer (slots 20-41, which keeps one per kind). 0; -1 with an exception;
 * or the optimizer's nonzero status, no exception set. Nothing is stored
 * when the registration fails. */
int callbackInList(problem_s *problem, int slot, PyObject *callable, PyObject *data, long priority);

/* Removes from slots[slot] the entries whose callable and data are the
 * given objects (NULL or None matches any), unregistering each from the
 * optimizer when unregister is 1. With a problem the slots are its callback
 * slots and entries are [problem, callable, data, priority]; without one,
 * slots points at the global message handler list and entries are
 * [callable, data]. 0; -1 with InterfaceError ("Callback not found" when
 * nothing matched); or the optimizer's nonzero status, no exception set. */
int removeCallback(problem_s *problem, PyObject **slots, PyObject *callable, PyObject *data, int slot,
                   int unregister);

/* Whether the optimizer may still call with this entry: it is registered
 * and not yet released. Under the interpreter lock. */
bool qo_entryIsLive(const void *entry);
/* Marks an entry of one's own (strongbranchcb's) live for a call. */
void qo_setEntryLive(const void *entry, bool live);

/* Registers every entry of src's slots on dst again: 0, or 1 with an
 * exception (the entries copied before stay registered). */
int py_copycallbacks(problem_s *dst, problem_s *src);

/* An exception raised by a callable on a thread the optimizer started
 * cannot stay pending there: the thread's Python state ends with the call.
 * It is kept by the problem the callable was registered on instead, and
 * the method that ran the solve raises it on its own thread. */
/* Before a solve: forgets an exception a solve left behind. */
void qo_forgetCarried(problem_s *problem);
/* On a temporary thread state, before it ends: keeps the pending exception
 * for problem (the first one of a solve counts) and clears it; without a
 * problem to raise it, it is reported as unraisable. */
void qo_carry(problem_s *problem);
/* After it: raises the kept exception (unless another one is pending,
 * which wins); true when an exception is now set. */
bool qo_raiseCarried(problem_s *problem);

/* One solve of a problem (any optimizer call during which callbacks may
 * run): inside the SIGINT nesting, with the interpreter lock released, and
 * with an exception a callable raised, on this thread or on one of the
 * optimizer's, as its result. True when it succeeded. */
/* The problem counts as being solved meanwhile: it refuses to be released
 * or restructured (checkProblemNotSolving), and the environment refuses to
 * stop. */
int32_t &qo_solvingCount(problem_s *problem);
template <class F>
bool qo_solve(problem_s *problem, F &&call)
{
    /* No change of another thread is under way: the forwarder's ProblemUse
     * refused one, and keeps one from starting until the call is over. */
    qo_forgetCarried(problem);
    setSigIntHandler();
    ++qo_solvingCount(problem);
    int rc;
    {
        qo_GilReleased nogil;
        rc = call();
    }
    --qo_solvingCount(problem);
    resetSigIntHandler();
    return !qo_raiseCarried(problem) && rc == 0;
}

/* ---- The prologue and epilogue every trampoline shares ---------------------- */
struct qo_LockState {
    PyGILState_STATE gil;
    bool temporary;       /* the thread had no Python state before the call */
    PyObject *entry;      /* owned for the call: the registration's entry */
};
/* Takes the interpreter lock and builds the callback problem over handle
 * (and slp) with the registering problem's lists, maps and slots. 0 when
 * the callable may be called, -1 when not (an exception is pending on
 * this thread or kept for the registering problem: the solve is then
 * interrupted with reason 9; or the entry is malformed). *cbprob is set in
 * either case (possibly to NULL). */
int common_wrapper_setup(PyObject **data, PyObject **callable, problem_s **cbprob, QVRXprob handle, QSLPprob slp,
                         void *entry, qo_LockState *state);
/* Empties and releases the callback problem, keeps an exception left on a
 * temporary thread state for the registering problem, and releases the
 * interpreter lock. Called once after every prologue. */
void common_wrapper_outro(problem_s *cbprob, qo_LockState *state);
/* Prologue, callable(problem, data), the integer result rule into out
 * (when given), epilogue. The callable's exception, and a result the rule
 * refuses (its exception then pending): the generic line on standard error
 * and QVRXinterrupt(handle, 9). */
void common_wrapper(QVRXprob handle, QSLPprob slp, void *entry, int *out, int dflt);
/* The integer result rule: an int (bool included) or NumPy signed integer
 * scalar gives its value, None gives dflt: 0 with *value set. Anything
 * else is refused rather than read as some verdict: -1 with a TypeError,
 * or an OverflowError for an integer outside 32 bits; callable names the
 * callback in the message. */
int qo_intResult(PyObject *result, int dflt, PyObject *callable, int *value);
/* An int (bool included) or NumPy signed integer scalar of 8 to 64 bits. */
bool qo_isIntegerLike(PyObject *object);
/* An integer-like object or a float (subclasses included). */
bool qo_isNumber(PyObject *object);

/* ---- The trampolines ----------------------------------------------------------- */
extern "C" {
void wrapper_bariteration(QVRXprob, void *, int *);
int wrapper_barlog(QVRXprob, void *);
void wrapper_chgbranchobject(QVRXprob, void *, QVRXbranchobj, QVRXbranchobj *);
int wrapper_cutlog(QVRXprob, void *);
void wrapper_destroymt(QVRXprob, void *);
void wrapper_gapnotify(QVRXprob, void *, double *, double *, double *, double *);
int wrapper_miplog(QVRXprob, void *);
void wrapper_infnode(QVRXprob, void *);
void wrapper_intsol(QVRXprob, void *);
int wrapper_lplog(QVRXprob, void *);
void wrapper_message(QVRXprob, void *, const char *, int, int);
void wrapper_mipthread(QVRXprob, void *, QVRXprob);
void wrapper_newnode(QVRXprob, void *, int, int, int);
void wrapper_nodecutoff(QVRXprob, void *, int);
void wrapper_nodelpsolved(QVRXprob, void *);
void wrapper_optnode(QVRXprob, void *, int *);
void wrapper_preintsol(QVRXprob, void *, int, int *, double *);
void wrapper_prenode(QVRXprob, void *, int *);
void wrapper_usersolnotify(QVRXprob, void *, const char *, int);
int wrapper_checktime(QVRXprob, void *);

int wrapper_cascadeend(QSLPprob, void *);
int wrapper_cascadestart(QSLPprob, void *);
int wrapper_cascadevar(QSLPprob, void *, int);
int wrapper_cascadevarfail(QSLPprob, void *, int);
int wrapper_coefevalerror(QSLPprob, void *, int, int);
int wrapper_construct(QSLPprob, void *);
int wrapper_destroy(QSLPprob, void *);
int wrapper_drcol(QSLPprob, void *, int, int, double *, double, double, double);
int wrapper_iterend(QSLPprob, void *);
int wrapper_iterstart(QSLPprob, void *);
int wrapper_itervar(QSLPprob, void *, int);
int wrapper_msjobend(QSLPprob, void *, void *, const char *, int *);
int wrapper_msjobstart(QSLPprob, void *, void *, const char *, int *);
int wrapper_mswinner(QSLPprob, void *, void *, const char *);
int wrapper_preupdatelinearization(QSLPprob, void *, int *);
int wrapper_slpend(QSLPprob, void *);
int wrapper_slpnode(QSLPprob, void *);
int wrapper_slpstart(QSLPprob, void *);
void wrapper_dup_message(QSLPprob, void *, const char *, int, int);
int wrapper_dup_intsol(QSLPprob, void *);
int wrapper_dup_optnode(QSLPprob, void *, int *);
int wrapper_dup_prenode(QSLPprob, void *, int *);
}

#endif
