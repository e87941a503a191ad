/*
 * problemTest.cpp -- the parts of quarvo.problem that Python cannot reach
 * on its own yet: the SIGINT nesting around solves, the problem's message
 * callbacks, the add operation each element of the constructor goes to,
 * the nested-argument walk, and the module's control values when the
 * table holds something unexpected.
 */
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/coreErrors.h"
#include "core/coreExceptions.h"
#include "core/coreRecord.h"
#include "core/coreWalk.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelNonlin.h"
#include "model/modelQuadterm.h"
#include "model/modelVar.h"
#include "problem/problemAdders.h"
#include "problem/problemControls.h"
#include "problem/problemInfo.h"
#include "problem/problemSigint.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

// Drives the C side of problems directly: solves interrupted by SIGINT, lines printed through a
// problem's callback, the add operation chosen for each constructor element, the walk over nested
// arguments, and the control tables. The tests make their problems with newProblem and run their
// Python code in the dictionary typesAtHand builds. Several of them change state the whole process
// shares, such as the SIGINT action, problem_adders, gCalls and the control tables, and put it
// back before they end. The counter is atomic because the handler may run on another thread than
// the one that reads it.
std::atomic<int> gOwnHandlerCalls{0};
// Stands in for the caller's handler. It does no more than count, since very little is permitted
// inside a signal handler.
extern "C" void ownHandler(int)
{
    gOwnHandlerCalls.fetch_add(1);
}

// A null new action makes sigaction report the installed one without changing it. Signal actions
// belong to the process, so the interrupting thread sees what the solving thread's library call
// installed.
void (*currentHandler())(int)
{
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}

// Constructs through the type, as q.problem(name=...) does in Python. The result is a new
// reference for the caller to release, or null with the exception pending when construction fails,
// which the control table test relies on.
problem_s *newProblem(const char *name)
{
    PyObject *kwargs = Py_BuildValue("{s:s}", "name", name);
    PyObject *args = PyTuple_New(0);
    PyObject *p = PyObject_Call(reinterpret_cast<PyObject *>(&quarvo_problemType), args, kwargs);
    Py_DECREF(args);
    Py_DECREF(kwargs);
    return reinterpret_cast<problem_s *>(p);
}

TEST(SigintNesting, TheCallersHandlerStaysOutsideTheOptimisationAndStopsNothingInside)
{
    struct sigaction own, before;
    memset(&own, 0, sizeof own);
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    // The action found here goes into before and is installed again at the end of the test.
    ASSERT_EQ(sigaction(SIGINT, &own, &before), 0);

    problem_s *p = newProblem("sleeper");
    ASSERT_NE(p, nullptr);
    // Keeps the solve under way long enough for the signal to arrive inside it; the problem is
    // empty and would otherwise be finished almost at once.
    ASSERT_EQ(QVRXsetintcontrol(p->prob, QVRX_ICTRL_TESTSLEEP, 60000), 0);
    /* A solve, and a solve nested in it (as from inside a callback): the
     * nesting only counts, the caller's handler stays. */
    EXPECT_EQ(setSigIntHandler(), 1);
    // Two entries need two exits: the count goes 1, 2 here and comes down to 1 and then 0 below.
    EXPECT_EQ(setSigIntHandler(), 2);
    EXPECT_EQ(qvr_solves_under_way(), 2);
    EXPECT_EQ(currentHandler(), ownHandler);
    int rc, stop = 0;
    {
        qo_GilReleased nogil;
        /* SIGINT during the sleeping solve, once the library has put its
         * own action in place of the caller's: the solve stops. */
        std::thread interrupter([] {
            while (currentHandler() == ownHandler) usleep(1000);
            // Sent only after the action has changed. Sent earlier, the signal would reach
            // ownHandler, which just counts, and the solve would sleep on.
            kill(getpid(), SIGINT);
        });
        rc = QVRXlpoptimize(p->prob, "");
        // A std::thread must be joined before it is destroyed, or the program terminates.
        interrupter.join();
    }
    // The interrupted solve still returns 0; that it was cut short shows in the stop status read
    // next.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(QVRXgetintattrib(p->prob, QVRX_IATTR_STOPSTATUS, &stop), 0);
    EXPECT_EQ(stop, QVRX_STOP_CTRLC);
    // The signal sent during the solve went to the library's action, so the caller's handler has
    // not run yet.
    EXPECT_EQ(gOwnHandlerCalls.load(), 0);
    /* The library gave the caller's handler back; a signal between solves
     * reaches it (for the interpreter: KeyboardInterrupt). */
    EXPECT_EQ(currentHandler(), ownHandler);
    // Brings the count from 2 to 1, so the next signal comes between solves while the outer one is
    // still counted.
    resetSigIntHandler();
    kill(getpid(), SIGINT);
    EXPECT_EQ(gOwnHandlerCalls.load(), 1);
    resetSigIntHandler();
    EXPECT_EQ(qvr_solves_under_way(), 0);
    EXPECT_EQ(currentHandler(), ownHandler);
    /* An unmatched exit changes nothing. */
    resetSigIntHandler();
    // The count stays at 0 and does not fall to -1, so the next entry gives 1 again.
    EXPECT_EQ(qvr_solves_under_way(), 0);
    EXPECT_EQ(setSigIntHandler(), 1);
    resetSigIntHandler();
    sigaction(SIGINT, &before, nullptr);
    Py_DECREF(p);
}

// Follows the text and the flush count through three states of one problem: output enabled, output
// disabled, and released.
TEST(ProblemOutput, AProblemsLinesReachSysStdoutWhileItsOutputIsEnabled)
{
    CapturedStdout out;
    problem_s *p = newProblem("printer");
    ASSERT_NE(p, nullptr);
    // Gives the dump something to print: the one line expected below is this control with its new
    // value.
    ASSERT_EQ(QVRXsetdblcontrol(p->prob, QVRX_DCTRL_FEASTOL, 0.5), 0);
    // Gives up the interpreter lock for the call, as is done around a solve, and holds it again
    // once the lambda has returned.
    auto dump = [p] {
        qo_GilReleased nogil;
        return QVRXdumpcontrols(p->prob);
    };
    ASSERT_EQ(dump(), 0);
    /* Once, through the problem's callback: the module's global printer
     * leaves a problem's lines to it. */
    EXPECT_EQ(out.text(), "feastol = 0.5\n");
    EXPECT_EQ(out.flushes(), "1");
    // The dump still succeeds with output disabled, but adds neither text nor a flush, so both
    // expectations repeat the earlier values.
    p->outputenabled = 0;
    ASSERT_EQ(dump(), 0);
    EXPECT_EQ(out.text(), "feastol = 0.5\n");
    EXPECT_EQ(out.flushes(), "1");
    /* Released, the problem's callback is gone with its handle. */
    p->outputenabled = 1;
    QVRXprob raw = nullptr;
    ASSERT_EQ(QVRXcreateprob(&raw), 0);
    // Frees what the problem holds but not the Python object itself, so p remains valid until its
    // reference is dropped below.
    problem_freeresources(p);
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(p);
    QVRXdestroyprob(raw);
}

/* Fake add operations that record what they are handed. */
PyObject *gCalls = nullptr;
// Appends the pair (operation, args) to gCalls. Py_BuildValue's O and PyList_Append each take a
// reference of their own, so the local one is dropped on both paths. The result follows the rule
// for Python methods: a new reference to None, or null with the exception pending.
PyObject *record(const char *operation, PyObject *args)
{
    PyObject *call = Py_BuildValue("(sO)", operation, args);
    if (call == nullptr || PyList_Append(gCalls, call) != 0) {
        Py_XDECREF(call);
        return nullptr;
    }
    Py_DECREF(call);
    Py_RETURN_NONE;
}
/* Declares a lone variable as the problem's next column, as adding it does. */
PyObject *fakeVariable(PyObject *self, PyObject *args)
{
    PyObject *only = PyTuple_GET_ITEM(args, 0);
    problem_s *p = reinterpret_cast<problem_s *>(self);
    // Maps the variable to the current length of varlist, the index its column would get. Only a
    // lone variable is declared; one inside a list is not. That is why x, y, x ends with x as the
    // objective, while a list of variables is recorded and leaves the map alone.
    if (qvr_is_var(only) && rowcolmap_set(p->varmap, var_id(only), PyList_GET_SIZE(p->varlist)) != 0) return nullptr;
    return record("addVariable", args);
}
// Records the call without adding a row; the constructor needs only the successful result to go on
// to its next element.
PyObject *fakeConstraint(PyObject *, PyObject *args)
{
    return record("addConstraint", args);
}
PyObject *fakeSOS(PyObject *, PyObject *args)
{
    return record("addSOS", args);
}
// This operation takes keywords as well, and the constructor is expected to pass none.
PyObject *fakeObjective(PyObject *, PyObject *args, PyObject *kwds)
{
    EXPECT_EQ(kwds, nullptr);
    return record("addObjective", args);
}

/* Runs Python code with the module's types at hand; 0 when it passed. */
int runPython(const char *code, PyObject *globals)
{
    PyObject *result = PyRun_String(code, Py_file_input, globals, globals);
    if (result == nullptr) {
        // Prints the traceback, which names the failed assert, and clears the exception so that it
        // does not disturb later calls.
        PyErr_Print();
        return -1;
    }
    Py_DECREF(result);
    return 0;
}

// Returns a new dictionary for the caller to release. runPython uses it as globals and locals at
// once, so functions defined in a script see the names the script assigns.
PyObject *typesAtHand()
{
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "q", quarvolibModule());
    const struct {
        const char *name;
        PyTypeObject *type;
    } types[] = {{"quadterm", &quarvo_quadtermType}, {"nonlinear", &quarvo_nonlinType}};
    for (const auto &t : types) PyDict_SetItemString(globals, t.name, reinterpret_cast<PyObject *>(t.type));
    return globals;
}

// Puts recorders in place of the four add operations, so the script sees just what the constructor
// hands over. The script's ops empties calls in place with del calls[:], because that name and
// gCalls must go on meaning the same list.
TEST(ProblemElements, EachGoesWholeToTheOperationOfItsFirstObject)
{
    const problem_adders_s saved = problem_adders;
    // The values are matched by position, so they must keep the order of the struct's members:
    // variable, constraint, SOS, objective.
    problem_adders = {fakeVariable, fakeConstraint, fakeSOS, fakeObjective};
    gCalls = PyList_New(0);
    PyObject *globals = typesAtHand();
    PyDict_SetItemString(globals, "calls", gCalls);
    // A case traced: in [[[], {'k': [x, c]}], y] the empty list holds no object and is passed
    // over, the dictionary's value is entered, and x is met first. The whole list therefore goes
    // to addVariable, although it also holds the constraint c.
    EXPECT_EQ(runPython(R"(
import numpy as np
x, y = q.var(), q.var()
e = x + 1
c, d = x <= 1, x + y >= 2
s, lt, qt, nl = q.sos([x, y], [1.0, 2.0]), 2 * x, x * y, q.sin(x)
assert type(qt) is quadterm and type(nl) is nonlinear
def ops(*elements, **kw):
    del calls[:]
    p = q.problem(*elements, **kw)
    return [(op, args) for op, args in calls]

# Each element, in order, as the one item of the argument tuple.
assert ops(x, [c, d], s, e, 'n') == [('addVariable', (x,)), ('addConstraint', ([c, d],)),
                                     ('addSOS', (s,)), ('addObjective', (e,))]
for term in (lt, qt, nl):
    assert ops(term) == [('addObjective', (term,))]
# The first object decides: a mixed list goes whole to it.
nested = [[[], {'k': [x, c]}], y]
assert ops(nested) == [('addVariable', (nested,))]
assert ops((c, x)) == [('addConstraint', ((c, x),))]
arr = np.array([s, x], dtype=object)
assert ops(arr) == [('addSOS', (arr,))]
# Iterators arrive complete, first items included, wherever they are.
assert ops(v for v in [c, d]) == [('addConstraint', ([c, d],))]
assert ops(map(lambda v: v, [[c], d])) == [('addConstraint', ([[c], d],))]
assert ops([iter([x, y]), [c]]) == [('addVariable', ([[x, y], [c]],))]
assert ops(iter([]), [], e) == [('addObjective', (e,))]
# A lone variable after its own declaration is the objective.
assert ops(x, y, x) == [('addVariable', (x,)), ('addVariable', (y,)), ('addObjective', (x,))]
assert ops(x, [y, c]) == [('addVariable', (x,)), ('addVariable', ([y, c],))]
# A string among the elements names the problem.
assert ops(x, 'named', c) == [('addVariable', (x,)), ('addConstraint', (c,))]
)",
                        globals),
              0);
    // Later problems need the real operations again. The dictionary holds a second reference to
    // the list of calls, so the list is gone only after both are released.
    problem_adders = saved;
    Py_DECREF(globals);
    Py_CLEAR(gCalls);
}

// Construction that fails halfway must leave the object as a released problem, not one with a
// half-built handle. The object is used a second time here, so leftovers of its first life would
// show too.
TEST(ProblemElements, AFailingAddReleasesTheProblem)
{
    const problem_adders_s saved = problem_adders;
    problem_adders = {fakeVariable, fakeConstraint, fakeSOS, fakeObjective};
    gCalls = PyList_New(0);
    problem_s *p = newProblem("first");
    ASSERT_NE(p, nullptr);
    /* Reused: release it, then construct it again with an element whose
     * add operation fails. */
    problem_freeresources(p);
    PyObject *x = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&quarvo_varType));
    PyObject *args = Py_BuildValue("(O)", x);
    PyObject *kwargs = Py_BuildValue("{s:s}", "name", "second");
    // A lambda without captures converts to the plain function pointer the table holds. Only
    // addVariable is replaced, the operation a lone variable goes to.
    problem_adders.addVariable = [](PyObject *, PyObject *) -> PyObject * {
        PyErr_SetString(PyExc_KeyError, "refused by the add operation");
        return nullptr;
    };
    // Runs the initialiser on the existing object, as p.__init__(x, name='second') would in
    // Python; -1 reports failure with the exception pending.
    EXPECT_EQ(quarvo_problemType.tp_init(reinterpret_cast<PyObject *>(p), args, kwargs), -1);
    // The text of a KeyError is the repr of its key, hence the inner quotes.
    EXPECT_EQ(takeError(PyExc_KeyError), "'refused by the add operation'");
    EXPECT_EQ(p->prob, nullptr);
    EXPECT_EQ(p->controls, nullptr);
    // A problem without a handle answers None here, not null with an exception.
    PyObject *controls = qvr_problem_controls(p);
    EXPECT_EQ(controls, Py_None);
    Py_XDECREF(controls);
    EXPECT_EQ(p->varlist, nullptr);
    problem_adders = saved;
    Py_DECREF(kwargs);
    Py_DECREF(args);
    Py_DECREF(x);
    Py_DECREF(p);
    Py_CLEAR(gCalls);
}

/* A leaf that records every object and goes on. */
PyObject *recordLeaf(problem_s *, PyObject *item, void *data)
{
    // Py_None is returned without a new reference, as a mark to go on; null stops the walk with
    // the exception PyList_Append has set.
    return PyList_Append(static_cast<PyObject *>(data), item) == 0 ? Py_None : nullptr;
}

// Each case pairs an argument with the leaves expected from it, in order. Dictionaries give their
// values, iterators and ranges their items, while strings and bytes are leaves themselves.
TEST(Walk, LeavesInOrderWithTheNumbersOfArraysAsFloats)
{
    PyObject *globals = typesAtHand();
    // The transposed array shows the order: .T only changes the view, so index order would be 1.5,
    // 3.5, 2.5, 4.5, while memory still holds 1.5, 2.5, 3.5, 4.5.
    ASSERT_EQ(runPython(R"(
import numpy as np
x, y = q.var(), q.var()
cases = [
    ([1, (2, [3]), {'a': 4, 'b': [5]}, iter([6]), 'text', b'raw', range(7, 9), x],
     [1, 2, 3, 4, 5, 6, 'text', b'raw', 7, 8, x]),
    (np.array([[1.5, 2.5], [3.5, 4.5]]).T, [1.5, 2.5, 3.5, 4.5]),   # memory order, not index order
    (np.array([7], dtype=np.int32), [7.0]),
    (np.array([True, False]), [1.0, 0.0]),
    (np.array([x, [y, 2]], dtype=object), [x, y, 2]),
    (np.array([[[x]]], dtype=object), [x]),
    (np.zeros((0, 3)), []),
    ({}, []),
]
)",
                        globals),
              0);
    PyObject *cases = PyDict_GetItemString(globals, "cases");
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(cases); ++k) {
        PyObject *c = PyList_GET_ITEM(cases, k);
        PyObject *leaves = PyList_New(0);
        // The problem can be null because recordLeaf does not use it.
        EXPECT_EQ(walkNested(nullptr, PyTuple_GET_ITEM(c, 0), recordLeaf, leaves, 32), Py_None) << k;
        PyObject *got = PyObject_Repr(leaves), *want = PyObject_Repr(PyTuple_GET_ITEM(c, 1));
        EXPECT_EQ(PyObject_RichCompareBool(leaves, PyTuple_GET_ITEM(c, 1), Py_EQ), 1)
            << k << ": " << PyUnicode_AsUTF8(got) << " != " << PyUnicode_AsUTF8(want);
        // Python holds 7 and 7.0 equal, so the comparison above would also pass for integers. The
        // type of each number expected as a float is therefore checked separately.
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(leaves); ++j) {
            if (PyFloat_Check(PyList_GET_ITEM(PyTuple_GET_ITEM(c, 1), j))) {
                EXPECT_TRUE(PyFloat_CheckExact(PyList_GET_ITEM(leaves, j))) << k;
            }
        }
        Py_DECREF(got);
        Py_DECREF(want);
        Py_DECREF(leaves);
    }
    Py_DECREF(globals);
}

// Checks the three ways the walk refuses an argument, each with its own message: an array of an
// element type it does not take, nesting beyond the limit, and a null argument.
TEST(Walk, RefusalsAndTheDepthLimit)
{
    PyObject *globals = typesAtHand();
    // The walk takes int32, bool, native double and object arrays in the test above. The ones here
    // hold int64, byte-swapped doubles, strings and float32.
    ASSERT_EQ(runPython(R"(
import numpy as np
def nested(depth):
    v = 1
    for _ in range(depth):
        v = [v]
    return v
arrays = [np.array([1, 2], dtype=np.int64), np.array([1.0, 2.0], dtype='>f8'),
          np.array(['a', 'b']), np.array([1, 2], dtype=np.float32)]
)",
                        globals),
              0);
    PyObject *leaves = PyList_New(0);
    PyObject *arrays = PyDict_GetItemString(globals, "arrays");
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(arrays); ++k) {
        EXPECT_EQ(walkNested(nullptr, PyList_GET_ITEM(arrays, k), recordLeaf, leaves, 32), nullptr);
        EXPECT_EQ(takeError(qpy_model_exc), "Incorrect objects used in Sum, Dot, Prod, or aggregate functions") << k;
    }
    // An array is refused before its first element, so no leaf was recorded for the four of them.
    EXPECT_EQ(PyList_GET_SIZE(leaves), 0);
    /* A depth of 32 reaches 32 levels of lists below the argument. */
    PyObject *nested = PyDict_GetItemString(globals, "nested");
    // nested(32) wraps the number 1 in 32 lists and nested(33) in 33, so the two lie on either
    // side of the limit.
    PyObject *deep = PyObject_CallFunction(nested, "i", 32), *deeper = PyObject_CallFunction(nested, "i", 33);
    EXPECT_EQ(walkNested(nullptr, deep, recordLeaf, leaves, 32), Py_None);
    EXPECT_EQ(PyList_GET_SIZE(leaves), 1);
    EXPECT_EQ(walkNested(nullptr, deeper, recordLeaf, leaves, 32), nullptr);
    EXPECT_EQ(takeError(qpy_model_exc), "Maximum recursion (inclusion) level reached");
    EXPECT_EQ(walkNested(nullptr, nullptr, recordLeaf, leaves, 32), nullptr);
    EXPECT_EQ(takeError(qpy_model_exc),
              "Incorrect (nested) array/list/sequence passed. Perhaps this is a NumPy array containing a tuple?");
    Py_DECREF(deep);
    Py_DECREF(deeper);
    Py_DECREF(leaves);
    Py_DECREF(globals);
}

TEST(ModuleControls, AnEntryOfTheTableThatIsNoTupleStopsANewProblem)
{
    problem_s *first = newProblem("tables filled");
    ASSERT_NE(first, nullptr);
    PyObject *entry = PyDict_GetItemString(qvr_py_env.ctrl_table, "feastol");
    // The lookup gives a borrowed reference. Replacing the entry drops the dictionary's own, so
    // without this one the tuple could be freed before it is put back.
    Py_INCREF(entry);
    PyObject *wrong = PyLong_FromLong(7003), *value = PyFloat_FromDouble(1e-5);
    PyDict_SetItemString(qvr_py_env.ctrl_table, "feastol", wrong);
    // Values stored here are applied to each new problem; the entry of the same name in ctrl_table
    // tells which control is meant.
    PyDict_SetItemString(qvr_py_env.ctrl_values, "feastol", value);
    // Construction finds an integer where the tuple for feastol should be and gives up with an
    // exception.
    EXPECT_EQ(newProblem("refused"), nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "Incorrect control name in initialization");
    // With the tuple back, the same stored value is accepted: the next problem starts with feastol
    // at 1e-5.
    PyDict_SetItemString(qvr_py_env.ctrl_table, "feastol", entry);
    problem_s *p = newProblem("accepted");
    ASSERT_NE(p, nullptr);
    double feastol = 0.0;
    EXPECT_EQ(QVRXgetdblcontrol(p->prob, QVRX_DCTRL_FEASTOL, &feastol), 0);
    EXPECT_EQ(feastol, 1e-5);
    // Otherwise problems made by later tests would start with this value too.
    PyDict_DelItemString(qvr_py_env.ctrl_values, "feastol");
    /* The problem's objects read through it, over the shared tables, and
     * hold it while they live; the problem points at them meanwhile. */
    PyObject *controls = qvr_problem_controls(p);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(reinterpret_cast<ctrl_s *>(controls)->owner, p);
    EXPECT_EQ(reinterpret_cast<ctrl_s *>(controls)->holder, reinterpret_cast<PyObject *>(p));
    EXPECT_EQ(reinterpret_cast<ctrl_s *>(controls)->dict, qvr_py_env.ctrl_table);
    EXPECT_EQ(p->controls, controls);
    PyObject *read = PyObject_GetAttrString(controls, "feastol");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(PyFloat_AsDouble(read), 1e-5);
    Py_DECREF(read);
    Py_DECREF(controls);
    // The problem's pointer does not keep the object alive. Dropping the last reference destroys
    // the object, which also resets the pointer, so the problem never points at freed memory.
    EXPECT_EQ(p->controls, nullptr);
    PyObject *attributes = qvr_problem_attributes(p);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(reinterpret_cast<attr_s *>(attributes)->objective, -1);
    Py_DECREF(attributes);
    EXPECT_EQ(p->attributes, nullptr);
    Py_DECREF(entry);
    Py_DECREF(wrong);
    Py_DECREF(value);
    Py_DECREF(p);
    Py_DECREF(first);
}

/* A released problem has no nonlinear problem either; reading or setting a
 * control or attribute of any source says that it was released, as every
 * other method of a released problem does. */
TEST(ModuleControls, AReleasedProblemSaysSoWhateverTheSource)
{
    problem_s *p = newProblem("released");
    ASSERT_NE(p, nullptr);
    // Shows that the nonlinear problem existed beforehand, so that the errors below come from the
    // release.
    ASSERT_NE(p->slpprob, nullptr);
    ASSERT_EQ(problem_freeresources(p), 0);
    struct Entry {
        const char *name;
        int id, type, source, iscontrol;
    };
    // The entries cover sources 0, 1 and 2, controls as well as attributes, and double, integer
    // and string values, so that each way to a value is tried on the released problem.
    const Entry entries[] = {
        {"feastol", 7003, QVR_INFO_DOUBLE, 0, 1},        {"qslp_objsense", 12146, QVR_INFO_DOUBLE, 1, 1},
        {"zlv_feastol", 32003, QVR_INFO_DOUBLE, 2, 1},   {"cols", 1214, QVR_INFO_INT, 0, 0},
        {"qslp_version", 12950, QVR_INFO_STRING, 1, 0},
    };
    PyObject *value = PyFloat_FromDouble(1e-6);
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(problem_getInfo_single(p, e.id, e.type, e.iscontrol, e.source, -1), nullptr);
        EXPECT_EQ(takeError(qpy_model_exc), "Problem is not initialized");
        // Attributes can only be read, so setting is tried for controls alone.
        if (!e.iscontrol) continue;
        EXPECT_EQ(problem_setControl_single(p, e.id, e.type, e.source, value), -1);
        EXPECT_EQ(takeError(qpy_model_exc), "Problem is not initialized");
    }
    Py_DECREF(value);
    Py_DECREF(p);
}

} // namespace
