/*
 * callbacksTest.cpp -- the trampolines end to end, so that the sanitizer
 * build runs them: callables on the calling thread and on threads of the
 * optimizer, exceptions kept for the solving method, branching objects
 * handed over, the cut manager and strong branching with a callable. The
 * pytest suite checks the same behaviour in detail.
 */
#include <string>

#include "embeddedSupport.h"

namespace {

/* Runs the statements with q bound to the module; "" or the error. */
std::string run(const char *source)
{
    // A fresh dictionary for each call keeps the names of one source out of the next. The builtins
    // and q are put in by hand, as the sources import nothing.
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "q", quarvolibModule());
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *result = PyRun_String(source, Py_file_input, globals, globals);
    // With a null type takeError matches no class, so the error reads "<type: text>" and a failed
    // assert shows its message.
    std::string error = result != nullptr ? "" : takeError(nullptr);
    Py_XDECREF(result);
    Py_DECREF(globals);
    return error;
}

// The matrix is given by columns: x has 1 and 1 in rows 0 and 1, y has 1 and -1.
const char *const kSmallIp = R"(
def small_ip():
    # max x + 2y  s.t.  x + y <= 3.5,  x - y <= 1,  x, y in {0..3}: optimum (0, 3) at 6
    p = q.problem()
    p.loadproblem('ip', 'LL', [3.5, 1], None, [1, 2], [0, 2, 4], None, [0, 1, 0, 1], [1, 1, 1, -1], [0, 0],
                  [3, 3], coltype='II', entind=[0, 1])
    p.chgobjsense(-1)
    return p
)";

// The node callable counts its calls over the kinds together; given a branching object, it returns
// a new one on an odd count and the received one on an even count. The cut x + y <= 4 is implied
// by the row x + y <= 3.5, so loading it cannot move the optimum from 6.
TEST(Callbacks, EventsBranchingObjectsAndCutsOnEveryThread)
{
    const std::string source = std::string(kSmallIp) + R"(
for control, value in (('testthread', 0), ('testthread', 1), ('threads', 2)):
    p = small_ip()
    p.setControl(control, value)
    calls = []
    def node(prob, data, *args):
        calls.append(data)
        if len(args) == 1 and isinstance(args[0], q.branchobj):
            return q.branchobj(prob) if len(calls) % 2 else args[0]
    def cuts(prob, data):
        kept = []
        prob.storecuts(1, [1], ['L'], [4.0], [0, 2], kept, [0, 1], [1.0, 1.0])
        prob.loadcuts(0, -1, kept)
        listed = []
        prob.getcutlist(-1, -1, 5, listed)
        assert len(listed) == 1 and prob.getcutslack(listed[0]) >= 0
    for kind in ('prenode', 'nodelpsolved', 'newnode', 'chgbranchobject', 'mipthread', 'destroymt'):
        getattr(p, 'addcb' + kind)(node, kind)
    p.addcboptnode(cuts)
    p.addcbgapnotify(lambda prob, data: (0.1, None, None, None))
    p.addcbpreintsol(lambda prob, data, soltype, cutoff: (None, cutoff))
    p.mipoptimize()
    assert p.getAttrib('mipobjval') == 6.0, control
    assert calls.count('nodelpsolved') == 9, (control, calls)
    p.addcbintsol(lambda prob, data: 1 / 0)
    try:
        p.mipoptimize()
    except ZeroDivisionError:
        pass
    else:
        raise AssertionError('the exception of ' + control + ' was lost')
    p.removecbintsol()
    p.mipoptimize()
)";
    EXPECT_EQ(run(source.c_str()), "");
}

// The refused attempts go through the problem handed to intsol and the thread handed to mipthread;
// 8 is their total over both solves. The callable once goes through the outer p instead and
// removes itself while it is being called.
TEST(Callbacks, RegistrationsChangeOnlyThroughTheRegisteringProblem)
{
    const std::string source = std::string(kSmallIp) + R"(
p = small_ip()
p.setControl('threads', 2)
refused = []
def attempt(prob):
    try:
        prob.addcbintsol(len)
    except q.InterfaceError:
        refused.append(1)
def once(prob, data):
    p.removecbnodelpsolved(once)
p.addcbintsol(lambda prob, data: attempt(prob))
p.addcbmipthread(lambda prob, data, thread: attempt(thread))
p.addcbnodelpsolved(once)
for _ in range(2):
    p.mipoptimize()
    assert p.getAttrib('mipobjval') == 6.0
assert len(refused) == 8, refused
)";
    EXPECT_EQ(run(source.c_str()), "");
}

// The list branches serves both parts: strong branching must append 0 and 1 in that order, then
// the intsol callable registered on p must run 3 times while r is solved.
TEST(Callbacks, StrongBranchingWithACallableAndCopies)
{
    const std::string source = std::string(kSmallIp) + R"(
p = small_ip()
p.lpoptimize()
branches = []
p.strongbranchcb([0, 1], ['U', 'L'], [0, 3], 100, [], [], lambda prob, data, k: branches.append(k), None)
assert branches == [0, 1]
r = small_ip()
p.addcbintsol(lambda prob, data: branches.append('intsol'))
r.copycallbacks(p)
r.mipoptimize()
assert branches.count('intsol') == 3
bo = q.branchobj(p, isoriginal=False)
bo.addbranches(2)
bo.addbounds(0, ['U'], [0], [0.0])
assert bo.store() == 0 and bo.getbranches() == 0
)";
    EXPECT_EQ(run(source.c_str()), "");
}

} // namespace
