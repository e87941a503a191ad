/*
 * problemType.h -- the record of quarvo.problem: the optimizer handles, the
 * modelling objects added to the problem with their maps to columns, rows
 * and sets, the callback slots, and its place in the list of live problems.
 */
#ifndef QUARVO_PROBLEM_TYPE_H
#define QUARVO_PROBLEM_TYPE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

#include "qvrx.h"

struct rowcolmap;
struct userfuncmap;

#define QVR_CALLBACK_SLOTS 42

struct problem_s {
    PyObject_HEAD
    QVRXprob prob;          /* NULL while not initialised and after release */
    QSLPprob slpprob;       /* NULL without the nonlinear component and after release */
    PyObject *varlist;      /* position i: the variable of column i */
    PyObject *conlist;      /* position i: the constraint of row i */
    PyObject *soslist;      /* position i: the SOS of set i */
    /* Borrowed: the control, attribute and objective-attribute objects
     * handed out and still alive, or NULL. Each holds this problem, and its
     * deallocation clears its pointer here (problemControls.h). */
    PyObject *controls;
    PyObject *attributes;
    PyObject *objattribs;
    struct rowcolmap *varmap; /* variable id -> column */
    struct rowcolmap *conmap; /* constraint id -> row */
    struct rowcolmap *sosmap; /* SOS id -> set */
    PyObject *callbacks[QVR_CALLBACK_SLOTS]; /* NULL or a list of callback entries */
    int32_t nlattrcache;
    int32_t nlcount;
    int32_t nlobjective;
    struct userfuncmap *userfuncs;
    PyObject *msjobs;       /* NULL or a list: the objects of the multistart jobs the library holds */
    int32_t objtransfercol;
    int32_t objtransferrow;
    int32_t outputenabled;
    PyObject *cbexception;  /* owned; an exception a callable raised on a thread of the optimizer */
    int32_t shortlived;     /* 1 for the problem a callback receives and mipthread's thread problem: they
                             * live for one call, so nothing may keep a pointer to them */
    int32_t solving;        /* solves of this problem under way (qo_solve), on any thread */
    int32_t changes;        /* changes under way (ProblemChange), all on the thread changer */
    unsigned long changer;
    int32_t calls;          /* optimizer-bound calls under way (ProblemUse), on any thread */
    struct problem_s *prev, *next; /* neighbours in the list of live problems */
};

extern PyTypeObject quarvo_problemType;

/* A record with no optimizer handle, on the list of live problems. */
PyObject *problem_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
/* The constructor: quarvo.problem(*elements, name=..., sense=...); 0, or -1
 * with an exception and the problem released. */
int problem_init(PyObject *self, PyObject *args, PyObject *kwds);
/* Releases what ties the problem to the optimizer and to Python objects;
 * safe to call again. 0, or -1 with the library's error when it refused
 * to destroy a handle: what was not destroyed is kept. */
int problem_freeresources(problem_s *self);
/* p.controls and p.attributes: the live object when there is one, else a
 * new one that holds the problem; None without an optimizer handle (before
 * the construction and after the release). A new reference, or NULL. */
PyObject *qvr_problem_controls(problem_s *self);
PyObject *qvr_problem_attributes(problem_s *self);
/* 0 when the problem holds an optimizer handle, else -1 with ModelError. */
int checkProblemIsInitialized(problem_s *self);
/* 0 when the problem may be released now; -1 with ModelError naming the
 * action ("release", "reset") while it is being optimised or changed, on
 * any thread, and always for the problem a callback receives, which
 * borrows the handle of the problem being optimised. */
int checkProblemNotSolving(problem_s *self, const char *action);

/* A change of the problem's structure under way. The Python side and the
 * optimizer are brought along in several steps, with the interpreter lock
 * released between them, so that two changes from two threads, or a change
 * and a solve, would interleave. Taken with the lock held, it refuses with
 * ModelError naming the action while the problem is being optimised or
 * changed by another thread, and for the problem a callback receives; one
 * thread may nest changes. */
class ProblemChange {
public:
    ProblemChange(problem_s *problem, const char *action);
    ~ProblemChange();
    explicit operator bool() const { return taken_; }
    ProblemChange(const ProblemChange &) = delete;
    ProblemChange &operator=(const ProblemChange &) = delete;

private:
    problem_s *problem_;
    bool taken_ = false;
};
/* Whether any live problem is being optimised, changed or called, on any
 * thread: the environment cannot stop under it. */
bool qvr_problems_in_use(void);

/* An optimizer-bound call of the problem under way (a method reached
 * through its forwarder, a copy): refused with ModelError while another
 * thread changes the problem, and counted meanwhile, so that a change
 * another thread starts is refused until the call is over. */
class ProblemUse {
public:
    explicit ProblemUse(problem_s *problem);
    ~ProblemUse();
    explicit operator bool() const { return taken_; }
    ProblemUse(const ProblemUse &) = delete;
    ProblemUse &operator=(const ProblemUse &) = delete;

private:
    problem_s *problem_;
    bool taken_ = false;
};

/* A change method as the method table and the constructor call it: refused
 * without an optimizer handle, then run as a ProblemChange naming Action. */
template <PyObject *(*F)(PyObject *, PyObject *), const char *Action>
PyObject *qvr_changed(PyObject *self, PyObject *args)
{
    problem_s *problem = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(problem) != 0) return nullptr;
    const ProblemChange change(problem, Action);
    if (!change) return nullptr;
    return F(self, args);
}

template <PyObject *(*F)(PyObject *, PyObject *, PyObject *), const char *Action>
PyObject *qvr_changedWithKeywords(PyObject *self, PyObject *args, PyObject *kwds)
{
    problem_s *problem = reinterpret_cast<problem_s *>(self);
    if (checkProblemIsInitialized(problem) != 0) return nullptr;
    const ProblemChange change(problem, Action);
    if (!change) return nullptr;
    return F(self, args, kwds);
}

/* Before a change of the problem's structure: undoes what the nonlinear
 * library built for a problem with nonlinear content (its construction,
 * its presolve). 0, or the library's status with its error raised. */
int check_nl_unconstruct(problem_s *self);
/* Applies the module's control values to the problem: 0, or -1 with an
 * exception. */
int applyDefaultControls(problem_s *self);

/* What the constructor found first in an element. */
enum {
    QVR_LEAF_OTHER = -1,
    QVR_LEAF_VARIABLE = 0,
    QVR_LEAF_CONSTRAINT = 1,
    QVR_LEAF_SOS = 2,
    QVR_LEAF_EXPRESSION = 3, /* an expression, linear or quadratic term, or nonlinear expression */
    QVR_LEAF_STRING = 4,
};
struct problem_leaf_s {
    int kind;
    PyObject *obj; /* owned; NULL until a leaf is met */
};
/* The walk's leaf that classifies the first object met and stops the walk:
 * stores the kind and a new reference into *(problem_leaf_s *) out and
 * returns NULL without an exception. */
PyObject *getLeafType(problem_s *self, PyObject *obj, void *out);

/* The optimizer's message callbacks of every problem: print while the
 * problem's output is enabled. */
void qvr_py_print_prob(QVRXprob prob, void *self, const char *msg, int len, int msgtype);
void qvr_py_print_probNL(QSLPprob slpprob, void *self, const char *msg, int len, int msgtype);

#endif
