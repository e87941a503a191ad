/*
 * callbacksNlTest.cpp -- the trampolines of the nonlinear callback kinds,
 * called directly with the entry the nonlinear problem holds, as the
 * library calls them: what the callable receives and how its result comes
 * back, also for the kinds a solve of this library never fires; and the
 * refusal of a slot outside the table.
 */
#include <string>

#include "problem/problemCallbacks.h"
#include "embeddedSupport.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

/* A problem with its nonlinear part, and a callable that records its
 * arguments (the problem as a flag: a callback problem with both handles)
 * and returns the value named by the scope's `answer`. */
class NlProblem {
public:
    NlProblem()
    {
        PyObject *r = scope_.eval("exec('''\n"
                                  "calls = []\n"
                                  "answer = [None]\n"
                                  "def f(prob, data, *args):\n"
                                  "    both = prob is not p and prob.getAttrib('qslp_nlpstatus') >= 0 "
                                  "and prob.attributes.cols == 2\n"
                                  "    calls.append((both, data) + args)\n"
                                  "    if isinstance(answer[0], BaseException): raise answer[0]\n"
                                  "    return answer[0]\n"
                                  "p = q.problem()\n"
                                  "p.loadproblem('nl', 'L', [4], None, [1, 1], [0, 1, 2], None, [0, 0], [1, 1], "
                                  "[0, 0], [10, 10])\n"
                                  "''', globals())");
        EXPECT_NE(r, nullptr) << takeError(nullptr);
        Py_XDECREF(r);
        problem_ = reinterpret_cast<problem_s *>(scope_["p"]);
    }
    /* Registers f with data "d" in the slot: the entry the library holds. */
    void *entry(int slot)
    {
        PyObject *data = PyUnicode_FromString("d");
        EXPECT_EQ(callbackInList(problem_, slot, scope_["f"], data, 0), 0) << takeError(nullptr);
        Py_DECREF(data);
        PyObject *list = problem_->callbacks[slot];
        return list != nullptr ? PyList_GET_ITEM(list, PyList_GET_SIZE(list) - 1) : nullptr;
    }
    /* Sets what f returns (a Python expression). */
    void answer(const char *expression)
    {
        Py_XDECREF(scope_.eval((std::string("answer.__setitem__(0, ") + expression + ")").c_str()));
    }
    /* The last call's arguments after the problem, or "<no call>"; the
     * record is emptied. */
    std::string lastCall()
    {
        PyObject *r = scope_.eval("(repr(calls[-1]), calls.clear())[0] if calls else '<no call>'");
        std::string t = r != nullptr && PyUnicode_Check(r) ? PyUnicode_AsUTF8(r) : takeError(nullptr);
        Py_XDECREF(r);
        return t;
    }
    /* The number of calls recorded. */
    long calls()
    {
        PyObject *n = scope_.eval("len(calls)");
        const long v = n != nullptr ? PyLong_AsLong(n) : -1;
        Py_XDECREF(n);
        return v;
    }
    QSLPprob slp() const { return problem_->slpprob; }
    Scope &scope() { return scope_; }

private:
    Scope scope_;
    problem_s *problem_ = nullptr;
};

TEST(NonlinearTrampolines, TheGenericKindsReturnTheIntegerResultRule)
{
    NlProblem p;
    using Generic = int (*)(QSLPprob, void *);
    const struct {
        const char *kind;
        int slot;
        Generic trampoline;
    } kinds[] = {{"cascadeend", 20, wrapper_cascadeend}, {"cascadestart", 21, wrapper_cascadestart},
                 {"construct", 25, wrapper_construct},   {"destroy", 26, wrapper_destroy},
                 {"iterend", 28, wrapper_iterend},       {"iterstart", 29, wrapper_iterstart},
                 {"slpend", 35, wrapper_slpend},         {"slpnode", 36, wrapper_slpnode},
                 {"slpstart", 37, wrapper_slpstart},     {"intsol", 39, wrapper_dup_intsol}};
    /* refused: anything but an integer or None is an error of the
     * callback (its exception pending), never a verdict; 0 goes back. */
    const struct {
        const char *answer;
        int returned;
        bool refused;
    } results[] = {{"None", 0, false}, {"5", 5, false},   {"True", 1, false}, {"np.int16(-7)", -7, false},
                   {"2.0", 0, true},   {"'x'", 0, true}, {"2**40", 0, true}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        void *entry = p.entry(k.slot);
        for (const auto &r : results) {
            SCOPED_TRACE(r.answer);
            p.answer(r.answer);
            EXPECT_EQ(k.trampoline(p.slp(), entry), r.returned);
            if (r.refused) {
                EXPECT_TRUE(PyErr_Occurred() != nullptr);
                const std::string error = takeError(nullptr);
                const bool typed = error.rfind("<TypeError: The callback <function", 0) == 0 ||
                                   error.rfind("<OverflowError: The callback <function", 0) == 0;
                EXPECT_TRUE(typed) << error;
            }
            EXPECT_EQ(p.lastCall(), "(True, 'd')");
        }
    }
    /* The node kinds write the value into their cell too. */
    using Node = int (*)(QSLPprob, void *, int *);
    const Node nodes[] = {wrapper_dup_optnode, wrapper_dup_prenode};
    const int slots[] = {40, 41};
    for (int k = 0; k < 2; ++k) {
        void *entry = p.entry(slots[k]);
        p.answer("3");
        int cell = -1;
        EXPECT_EQ(nodes[k](p.slp(), entry, &cell), 3);
        EXPECT_EQ(cell, 3);
        EXPECT_EQ(p.lastCall(), "(True, 'd')");
    }
    EXPECT_FALSE(PyErr_Occurred()) << takeError(nullptr);
}

TEST(NonlinearTrampolines, TheOwnKindsPassTheirArgumentsAndConvertTheirResults)
{
    NlProblem p;
    /* cascadevar, cascadevarfail, coefevalerror: the truth value. */
    void *cascadevar = p.entry(22), *cascadevarfail = p.entry(23), *coefevalerror = p.entry(24);
    p.answer("5");
    EXPECT_EQ(wrapper_cascadevar(p.slp(), cascadevar, 1), 1);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 1)");
    p.answer("[]");
    EXPECT_EQ(wrapper_cascadevar(p.slp(), cascadevar, 0), 0);
    EXPECT_EQ(wrapper_cascadevarfail(p.slp(), cascadevarfail, 1), 0);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 1)");
    p.answer("'yes'");
    EXPECT_EQ(wrapper_coefevalerror(p.slp(), coefevalerror, 0, 1), 1);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 0, 1)");
    /* drcol: the second int and the three doubles; the result is the new value. */
    void *drcol = p.entry(27);
    p.answer("2");
    double value = -1.0;
    EXPECT_EQ(wrapper_drcol(p.slp(), drcol, 7, 1, &value, 12.5, 0.0, 10.0), 0);
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 1, 12.5, 0.0, 10.0)");
    /* itervar and mswinner: the result is not looked at. */
    void *itervar = p.entry(30), *mswinner = p.entry(33);
    p.answer("'ignored'");
    EXPECT_EQ(wrapper_itervar(p.slp(), itervar, 1), 0);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 1)");
    /* The multistart kinds: the job object itself and the description. */
    PyObject *job = p.scope().eval("globals().setdefault('job', object())");
    ASSERT_NE(job, nullptr);
    void *msjobstart = p.entry(32), *msjobend = p.entry(31);
    p.answer("2");
    int status = -1;
    EXPECT_EQ(wrapper_msjobstart(p.slp(), msjobstart, job, "first", &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(wrapper_msjobend(p.slp(), msjobend, job, nullptr, &status), 0);
    Py_XDECREF(p.scope().eval("globals().__setitem__('seen', calls[-1][2] is job and calls[-1][3] is None)"));
    EXPECT_EQ(p.scope()["seen"], Py_True);
    p.lastCall();
    EXPECT_EQ(wrapper_mswinner(p.slp(), mswinner, job, "first"), 0);
    Py_DECREF(job);
    /* preupdatelinearization: the cell's value in, the truth value back. */
    void *preupdate = p.entry(34);
    int ifrepeat = 4;
    p.answer("[1]");
    EXPECT_EQ(wrapper_preupdatelinearization(p.slp(), preupdate, &ifrepeat), 0);
    EXPECT_EQ(ifrepeat, 1);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 4)");
    p.answer("False");
    EXPECT_EQ(wrapper_preupdatelinearization(p.slp(), preupdate, &ifrepeat), 0);
    EXPECT_EQ(ifrepeat, 0);
    /* The nonlinear message: text (None for a flush) and type. */
    void *message = p.entry(38);
    p.answer("None");
    wrapper_dup_message(p.slp(), message, "a line", 6, 3);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 'a line', 3)");
    wrapper_dup_message(p.slp(), message, nullptr, 0, 0);
    EXPECT_EQ(p.lastCall(), "(True, 'd', None, 0)");
    EXPECT_FALSE(PyErr_Occurred()) << takeError(nullptr);
}

TEST(NonlinearTrampolines, ARaisingCallableWritesItsLineAndLeavesItsException)
{
    NlProblem p;
    void *slpnode = p.entry(36), *coefevalerror = p.entry(24), *message = p.entry(38);
    p.answer("ValueError('bad')");
    testing::internal::CaptureStderr();
    EXPECT_EQ(wrapper_coefevalerror(p.slp(), coefevalerror, 0, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Problem in coefevalerror() callback, stopping optimization\n");
    /* While it is pending, no callable is called. */
    EXPECT_EQ(wrapper_slpnode(p.slp(), slpnode), 0);
    EXPECT_EQ(wrapper_coefevalerror(p.slp(), coefevalerror, 0, 0), -1);
    wrapper_dup_message(p.slp(), message, "line", 4, 1);
    EXPECT_EQ(takeError(nullptr), "<ValueError: bad>");
    EXPECT_EQ(p.calls(), 1);
    EXPECT_EQ(p.lastCall(), "(True, 'd', 0, 0)");
    /* The generic family and the message have lines of their own. */
    testing::internal::CaptureStderr();
    EXPECT_EQ(wrapper_slpnode(p.slp(), slpnode), 0);
    EXPECT_EQ(takeError(nullptr), "<ValueError: bad>");
    wrapper_dup_message(p.slp(), message, "line", 4, 1);
    EXPECT_EQ(takeError(nullptr), "<ValueError: bad>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Problem in callback, stopping optimization\n"
                                                      "Problem in message callback, stopping optimization\n");
}

TEST(CallbackSlots, ASlotOutsideTheTableIsRefusedWithEveryCountKept)
{
    Scope scope;
    PyObject *p = scope.eval("q.problem()");
    ASSERT_NE(p, nullptr) << takeError(nullptr);
    PyObject *f = scope.eval("lambda prob, data: None");
    PyObject *d = PyUnicode_FromString("data");
    ASSERT_NE(f, nullptr);
    const Py_ssize_t counts[] = {Py_REFCNT(p), Py_REFCNT(f), Py_REFCNT(d)};
    problem_s *problem = reinterpret_cast<problem_s *>(p);
    for (int slot : {-1, QVR_CALLBACK_SLOTS}) {
        EXPECT_EQ(callbackInList(problem, slot, f, d, 0), -1);
        EXPECT_EQ(takeError(nullptr), "<InterfaceError: Incorrect callback function>");
    }
    EXPECT_EQ(Py_REFCNT(p), counts[0]);
    EXPECT_EQ(Py_REFCNT(f), counts[1]);
    EXPECT_EQ(Py_REFCNT(d), counts[2]);
    for (PyObject *slot : problem->callbacks) EXPECT_EQ(slot, nullptr);
    Py_DECREF(d);
    Py_DECREF(f);
    Py_DECREF(p);
}

} // namespace
