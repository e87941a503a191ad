/*
 * bindingTest.cpp -- the calling pattern of the optimizer-bound methods:
 * parsing with two generations of keyword names, the missing-argument
 * messages, the default heap, the error bridge and the forwarder.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/coreAllocator.h"
#include "core/coreErrors.h"
#include "core/coreExceptions.h"
#include "core/coreParse.h"
#include "core/coreRecord.h"
#include "embeddedSupport.h"
#include "init/initEnvironment.h"
#include "problem/problemBranchobj.h"
#include "problem/problemForward.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

/* A method in the pattern of chgobj: two required lists, then two optional
 * arguments, the first of whose name both keyword generations share. */
const char *const kCurrent[] = {"colind", "objcoef", "names", "tolerance", nullptr};
// Matched to kCurrent by position, so "mindex" fills the same cell as "colind" and "tol" the same
// as "tolerance". Both lists need the same length and order, and the null at the end closes them.
const char *const kLegacy[] = {"mindex", "obj", "names", "tol", nullptr};

// The cells are never released here, so they stay usable only while the test holds its own
// references to the argument objects. The error text is filled only when ok is false.
struct Parsed {
    bool ok = false;
    PyObject *cells[4] = {nullptr, nullptr, nullptr, nullptr};
    std::string error;
};

// The "O" units in a format take a new reference, so the caller still owns the objects it passed
// in and must release them itself.
PyObject *build(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    PyObject *o = Py_VaBuildValue(format, ap);
    va_end(ap);
    return o;
}

// Consumes the references to args and kwds, so a row of a case table can be parsed only once. A
// null kwds stands for a call without keywords, which is why the release is the null-tolerant one.
Parsed parse(PyObject *args, PyObject *kwds, bool withLegacy)
{
    Parsed p;
    p.ok = qo_ParseTupleAndKeywords(args, kwds, "OO|OO", kCurrent, withLegacy ? kLegacy : nullptr, &p.cells[0],
                                    &p.cells[1], &p.cells[2], &p.cells[3]) != 0;
    if (!p.ok) p.error = takeError(PyExc_TypeError);
    Py_XDECREF(args);
    Py_XDECREF(kwds);
    return p;
}

TEST(KeywordParsing, CurrentAndLegacyNamesGiveTheSameCall)
{
    PyObject *x = PyLong_FromLong(7), *y = PyFloat_FromDouble(1.5), *z = PyUnicode_FromString("n");
    PyObject *t = PyFloat_FromDouble(1e-9);
    struct Case {
        const char *what;
        PyObject *args, *kwds;
    };
    // Every row must deliver x, y, z, t in that order. In the fourth, x fills the first cell by
    // position and the legacy names supply the rest; in the last, "names" fits either generation
    // and "tolerance" settles it as current.
    const Case cases[] = {
        {"positional", build("(OOOO)", x, y, z, t), nullptr},
        {"current names", PyTuple_New(0), build("{sOsOsOsO}", "colind", x, "objcoef", y, "names", z, "tolerance", t)},
        {"legacy names", PyTuple_New(0), build("{sOsOsOsO}", "mindex", x, "obj", y, "names", z, "tol", t)},
        {"positional and legacy", build("(O)", x), build("{sOsOsO}", "obj", y, "names", z, "tol", t)},
        {"positional and shared", build("(OO)", x, y), build("{sOsO}", "names", z, "tolerance", t)},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args, c.kwds, true);
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error;
        // Compared by address, not by value: the parser has to pass on the very objects it was
        // given, without converting or copying them.
        EXPECT_EQ(p.cells[0], x) << c.what;
        EXPECT_EQ(p.cells[1], y) << c.what;
        EXPECT_EQ(p.cells[2], z) << c.what;
        EXPECT_EQ(p.cells[3], t) << c.what;
        EXPECT_FALSE(PyErr_Occurred()) << c.what;
    }
    Py_DECREF(x);
    Py_DECREF(y);
    Py_DECREF(z);
    Py_DECREF(t);
}

TEST(KeywordParsing, FailuresReportTheParseWithCurrentNames)
{
    PyObject *x = PyLong_FromLong(7), *y = PyFloat_FromDouble(1.5);
    struct Case {
        const char *what;
        PyObject *args, *kwds;
        bool withLegacy;
        const char *names; /* the TypeError names this keyword */
    };
    /* With a required argument missing, the platform's parser names that
     * argument before it looks at stray keywords. */
    const Case cases[] = {
        {"mixed generations", PyTuple_New(0), build("{sOsOsO}", "colind", x, "objcoef", y, "tol", x), true,
         "'tol'"},
        {"mixed required names", PyTuple_New(0), build("{sOsO}", "colind", x, "obj", y), true, "'objcoef'"},
        {"legacy names without a legacy list", PyTuple_New(0), build("{sOsO}", "mindex", x, "obj", y), false,
         "'colind'"},
        {"a required argument absent", PyTuple_New(0), build("{sO}", "colind", x), true, "'objcoef'"},
        {"an unknown name", build("(OO)", x, y), build("{sO}", "nosuch", x), true, "'nosuch'"},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.args, c.kwds, c.withLegacy);
        EXPECT_FALSE(p.ok) << c.what;
        // The expected name includes its quotes, so 'tol' cannot be matched by a message that
        // speaks of 'tolerance'. In the first row neither list accepts all three keywords, and the
        // message must come from the attempt with the current names, where "tol" is the stray one.
        EXPECT_NE(p.error.find(c.names), std::string::npos) << c.what << ": " << p.error;
        EXPECT_EQ(p.error.find('<'), std::string::npos) << c.what << " is not a TypeError: " << p.error;
    }
    Py_DECREF(x);
    Py_DECREF(y);
}

TEST(MissingArguments, MessagesNameTheRequiredArguments)
{
    // The argument list has no count and ends at the null pointer. The number of names before it
    // selects "argument" or "arguments".
    qo_PyErr_MissingArgs("colind", "objcoef", nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "Must provide arguments colind, objcoef");
    qo_PyErr_MissingArgs("rowind", nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "Must provide argument rowind");
    qo_PyErr_MissingArgs("a", "b", "c", nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "Must provide arguments a, b, c");

    const char *const names[] = {"rowtype", "rhs", "start", "colind", "rowcoef"};
    struct Case {
        int start, end;
        const char *text;
    };
    const Case cases[] = {
        {1, 2, "Must provide argument rhs"},
        {0, 3, "Must provide arguments rowtype, rhs, start"},
        {3, 5, "Must provide arguments colind, rowcoef"},
        {2, 2, "Must provide arguments"},
    };
    // The range excludes its end: {1, 2} names only names[1], "rhs", while {3, 5} names entries 3
    // and 4. The empty range {2, 2} gives the plural wording with no names and no trailing space.
    for (const Case &c : cases) {
        qo_PyErr_MissingArgsRange(names, c.start, c.end);
        EXPECT_EQ(takeError(qpy_interf_exc), c.text) << c.start << ".." << c.end;
    }
}

TEST(MissingArguments, LongMessagesAreCutAt255BytesOnACharacterBoundary)
{
    /* 'é' is two bytes: 22 + 2 * 117 = 256 bytes, so the cut at 255 would
     * fall inside the last 'é'. */
    const std::string name(117 * 2, 'x');
    std::string accented;
    for (int k = 0; k < 117; ++k) accented += "\xc3\xa9";
    qo_PyErr_MissingArgs(accented.c_str(), nullptr);
    const std::string cut = takeError(qpy_interf_exc);
    // 22 + 2 * 116 = 254, one byte under the limit: the last two-byte character is dropped whole
    // instead of leaving its first byte behind.
    EXPECT_EQ(cut.size(), 22u + 2 * 116);
    EXPECT_EQ(cut.substr(0, 22), "Must provide argument ");

    // The plural prefix has 23 bytes, so the full text would be 23 + 234 + 3 = 260. The cut at 255
    // removes ", y" and the last two x, and single-byte text fills the limit exactly.
    qo_PyErr_MissingArgs(name.c_str(), "y", nullptr);
    const std::string plain = takeError(qpy_interf_exc);
    EXPECT_EQ(plain.size(), 255u);
    EXPECT_EQ(plain, ("Must provide arguments " + name).substr(0, 255));
}

TEST(DefaultHeap, AllocationReallocationAndRelease)
{
    void *block = nullptr;
    ASSERT_EQ(qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, 16, &block), 0);
    ASSERT_NE(block, nullptr);
    // Marks all 16 bytes so that the last of them, at offset 15, can show that growing the block
    // to 4096 carried the old contents over.
    memset(block, 7, 16);
    ASSERT_EQ(qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &block, 4096), 0);
    EXPECT_EQ(static_cast<unsigned char *>(block)[15], 7);

    /* A refused growth keeps the block in its cell; a refused allocation
     * leaves NULL; neither sets a Python exception. */
    void *const kept = block;
    EXPECT_EQ(qo_MemoryAllocator_Realloc_Untyped(qo_MemoryAllocator_DefaultHeap, &block, SIZE_MAX / 2), -1);
    EXPECT_EQ(block, kept);
    // Starts as a non-null address, so that finding null afterwards proves the failed allocation
    // wrote the cell.
    void *refused = &block;
    EXPECT_EQ(qo_MemoryAllocator_Alloc_Untyped(qo_MemoryAllocator_DefaultHeap, SIZE_MAX / 2, &refused), -1);
    EXPECT_EQ(refused, nullptr);
    EXPECT_FALSE(PyErr_Occurred());

    EXPECT_EQ(qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &block), 0);
    EXPECT_EQ(block, nullptr);
    // The first release set the cell to null; releasing it again must succeed and change nothing.
    EXPECT_EQ(qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &block), 0);
    EXPECT_EQ(block, nullptr);
}

/* A problem record holding a fresh optimizer problem, without the
 * modelling layer around it. */
struct RawProblem {
    // The only owned reference; p is the same address seen as the record, and is valid only until
    // the destructor releases object.
    PyObject *object = nullptr;
    problem_s *p = nullptr;
    RawProblem()
    {
        // The library has to be turned on before a problem can be created. Failures here are only
        // recorded and do not stop the test, so tests check the handle themselves where they
        // depend on it.
        EXPECT_EQ(turnQVRXon(), 0);
        object = bareProblem();
        p = reinterpret_cast<problem_s *>(object);
        EXPECT_EQ(QVRXcreateprob(&p->prob), 0);
    }
    ~RawProblem() { Py_XDECREF(object); }
};

TEST(ErrorBridge, RaisesTheLastErrorOfTheObjectConcerned)
{
    RawProblem r;
    ASSERT_NE(r.p->prob, nullptr);

    /* A problem without an error text of its own. */
    setQvrxErrIfNull(r.object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), "Unidentified error associated with the optimization problem");

    int value = 0;
    ASSERT_NE(QVRXgetintattrib(r.p->prob, 99999, &value), 0);
    char expected[QVRX_MAXMESSAGELENGTH];
    QVRXgetlasterror(r.p->prob, expected);
    // An empty text would make the next check meaningless, since the bridge would then fall back
    // to its own wording.
    ASSERT_NE(expected[0], '\0');
    setQvrxErrIfNull(r.object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), expected);

    /* The global environment: the last error of any object is also its. */
    setQvrxErrIfNull(nullptr, nullptr);
    // Same text as for the problem, but a different exception class: without an object the bridge
    // raises the interface error, not the solver error.
    EXPECT_EQ(takeError(qpy_interf_exc), expected);

    /* A pending exception stands; a result means nothing happened. */
    PyErr_SetString(PyExc_KeyError, "mine");
    setQvrxErrIfNull(r.object, nullptr);
    // The quotes belong to the expectation, because Python renders a KeyError as the repr of its
    // key.
    EXPECT_EQ(takeError(PyExc_KeyError), "'mine'");
    setQvrxErrIfNull(r.object, Py_None);
    EXPECT_FALSE(PyErr_Occurred());

    /* Any other object: an InterfaceError without text. */
    setQvrxErrIfNull(Py_None, nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc), "");
}

TEST(ErrorBridge, FallsBackToTheNonlinearProblemsError)
{
    RawProblem r;
    ASSERT_EQ(qvr_nl_state(), QVR_NL_AVAILABLE);
    QVRXprob prob = r.p->prob;
    ASSERT_EQ(QSLPcreateprob(&r.p->slpprob, &prob), 0);
    int value = 0;
    // This call has to fail so that the nonlinear problem gets an error text while the optimizer
    // problem still has none, which is the state the fallback needs.
    ASSERT_NE(QSLPgetintcontrol(r.p->slpprob, 1, &value), 0);
    char expected[QVRX_MAXMESSAGELENGTH];
    int code = 0;
    QSLPgetlasterror(r.p->slpprob, &code, expected);
    setQvrxErrIfNull(r.object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), expected);

    /* Once the problem has a text of its own, that text wins. */
    ASSERT_NE(QVRXgetintattrib(r.p->prob, 99999, &value), 0);
    // Overwrites the nonlinear text in expected. That older error has not been cleared, so both
    // problems now have one and the check shows which is preferred.
    QVRXgetlasterror(r.p->prob, expected);
    setQvrxErrIfNull(r.object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), expected);
}

TEST(ErrorBridge, BranchingObjects)
{
    RawProblem r;
    /* An object without a handle, as the type's allocation leaves it. */
    PyObject *object = quarvo_branchobjType.tp_alloc(&quarvo_branchobjType, 0);
    ASSERT_NE(object, nullptr);
    branchobj_s *b = reinterpret_cast<branchobj_s *>(object);
    setQvrxErrIfNull(object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), "Unidentified error associated with a branching object");

    ASSERT_EQ(QVRX_bo_create(&b->handle, r.p->prob, 1), 0);
    // A refused branch count leaves an error on the branching object, and the message below
    // repeats the -1 passed here.
    ASSERT_NE(QVRX_bo_addbranches(b->handle, -1), 0);
    setQvrxErrIfNull(object, nullptr);
    EXPECT_EQ(takeError(qpy_solver_exc), "QVRX_bo_addbranches: -1 branches");
    /* Releasing the object destroys the branching object it holds. */
    QVRXbranchobj handle = b->handle;
    // The handle was copied out beforehand because b points into this object and must not be read
    // after the release.
    Py_DECREF(object);
    const char *name = nullptr;
    EXPECT_NE(QVRXgetobjecttypename(handle, &name), 0);
}

TEST(ErrorBridge, GlobalEnvironmentWithoutAnError)
{
    // Needs a state in which no library call has failed yet: the tests above leave a last error in
    // the global environment, which would replace the fallback text. The lambda returns 0 for a
    // match and 1 otherwise.
    EXPECT_ISOLATED([] {
        setQvrxErrIfNull(nullptr, nullptr);
        return takeError(qpy_interf_exc) == "Unidentified error associated with the global environment" ? 0 : 1;
    });
}

// Counts entries into the probe's body, including those whose parsing then fails, because the
// increment comes before the parse.
int gBodyRuns = 0;

PyObject *QVRX_PY_probe(PyObject *, PyObject *args, PyObject *kwds)
{
    ++gBodyRuns;
    const char *const kwlist[] = {"first", nullptr};
    PyObject *first = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kwlist, nullptr, &first)) return nullptr;
    Py_RETURN_NONE;
}

QVRX_PY_FORWARDER(probe)

TEST(Forwarder, RefusesAProblemWithoutAnOptimizerHandleBeforeLookingAtTheArguments)
{
    // The method object keeps a pointer to this entry rather than a copy, so the array must
    // outlive it; the method is released before the test returns.
    PyMethodDef def[] = {QVRX_PY_METHOD("probe", probe, "A probe."), {nullptr, nullptr, 0, nullptr}};
    PyObject *problem = bareProblem();
    PyObject *method = PyCFunction_New(&def[0], problem);
    ASSERT_NE(method, nullptr);

    gBodyRuns = 0;
    // Wrong for a method that takes one argument, so the error raised tells which check came
    // first: the missing handle or the argument count.
    PyObject *bad = build("(iii)", 1, 2, 3);
    EXPECT_EQ(PyObject_Call(method, bad, nullptr), nullptr);
    EXPECT_EQ(takeError(qpy_model_exc), "Problem is not initialized");
    EXPECT_EQ(gBodyRuns, 0);

    ASSERT_EQ(turnQVRXon(), 0);
    problem_s *p = reinterpret_cast<problem_s *>(problem);
    ASSERT_EQ(QVRXcreateprob(&p->prob), 0);
    EXPECT_EQ(PyObject_Call(method, bad, nullptr), nullptr);
    EXPECT_NE(takeError(PyExc_TypeError).find("1 argument"), std::string::npos);
    PyObject *good = build("(i)", 1);
    PyObject *result = PyObject_Call(method, good, nullptr);
    EXPECT_EQ(result, Py_None);
    // Two entries: the call with three arguments, which failed in the parse once the handle
    // existed, and the good one. The first call of all never reached the body.
    EXPECT_EQ(gBodyRuns, 2);
    Py_XDECREF(result);
    Py_DECREF(good);
    Py_DECREF(bad);
    Py_DECREF(method);
    Py_DECREF(problem);
}

} // namespace
