"""Callbacks of quarvo.problem: registration and removal, the events of the
optimizer's branch and bound as the callables see them, what their results
do, exceptions raised by callables (on the calling thread and on threads of
the optimizer), branching objects and the cut manager."""
import gc
import math
import os
import signal
import sys
import threading
import weakref

import numpy as np
import pytest

import quarvo
from conftest import load_small_ip

STOPPED_ON_CTRLC = 2
STOPPED_BY_CALLBACK = 9

# The cells of the optimizer's write-back test hook.
WB_RESULT, WB_BARACTION, WB_OPTNODE = 1, 2, 4
WB_GAP = (5, 6, 7, 8)
WB_REJECT, WB_CUTOFF = 9, 10


def small_ip():
    """max x + 2y  s.t.  x + y <= 3.5,  x - y <= 1,  x, y in {0, ..., 3}.
    The relaxation's optimum is (0.5, 3) at 6.5; the integers' is (0, 3) at
    6, the only integer point at 6 (y = 3 forces x <= 0.5)."""
    p = quarvo.problem()
    p.loadproblem('ip', 'LL', [3.5, 1], None, [1, 2], [0, 2, 4], None, [0, 1, 0, 1], [1, 1, 1, -1], [0, 0], [3, 3],
                  coltype='II', entind=[0, 1])
    p.chgobjsense(-1)
    return p


def variables(p):
    """The problem's variable objects, read back through a cut over them."""
    cuts, cols = [], []
    p.storecuts(0, [0], ['L'], [0.0], [0, 2], cuts, [0, 1], [1.0, 1.0])
    p.getcpcuts(cuts, 2, None, None, None, cols, None, None)
    p.delcpcuts(0, -1, cuts)
    return cols


def writeback(p, cell):
    p.setControl('testwriteback', cell)
    return p.getAttrib('testwritebackvalue')


class Boom(Exception):
    pass


def raising(err):
    def callable_(*args):
        raise err
    return callable_


def recorder(names, name, result=None):
    def callable_(prob, data, *args):
        names.append(name)
        if name == 'chgbranchobject':
            return args[0]
        return result
    return callable_


# ---- Events and priorities -----------------------------------------------------

def test_the_events_of_the_small_integer_program_in_order_with_each_incumbent():
    p = small_ip()
    names, incumbents = [], []
    for kind in ('prenode', 'nodelpsolved', 'optnode', 'infnode', 'nodecutoff', 'cutlog', 'miplog', 'checktime',
                 'chgbranchobject', 'newnode'):
        getattr(p, 'addcb' + kind)(recorder(names, kind))
    p.addcbpreintsol(recorder(names, 'preintsol', (None, None)))
    p.addcbgapnotify(recorder(names, 'gapnotify', (None, None, None, None)))
    data = object()

    def seen(prob, d):
        x = []
        prob.getmipsol(x)
        incumbents.append((x, prob.attributes.mipobjval, d))

    # Two registrations of intsol: the later one, of higher priority, is called first.
    p.addcbintsol(recorder(names, 'intsol-low'), priority=-1)
    p.addcbintsol(recorder(names, 'intsol-high'), None, 5)
    p.addcbintsol(seen, data)
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)

    root = ['prenode', 'nodelpsolved', 'optnode', 'cutlog', 'chgbranchobject', 'newnode', 'newnode']
    split = ['prenode', 'nodelpsolved', 'optnode', 'chgbranchobject', 'newnode', 'newnode']
    found = ['prenode', 'nodelpsolved', 'optnode', 'preintsol', 'intsol-high', 'intsol-low', 'miplog', 'gapnotify',
             'checktime']
    infeasible = ['prenode', 'nodelpsolved', 'infnode']
    assert names == root + split * 3 + found + infeasible + found + infeasible + found
    # Each incumbent improves on the last, satisfies the rows, and its
    # objective is x + 2y; the last is the optimum.
    objectives = [obj for _, obj, _ in incumbents]
    assert objectives == sorted(objectives) and len(set(objectives)) == 3
    for (x, y), obj, d in incumbents:
        assert d is data and x + 2 * y == obj and x + y <= 3.5 and x - y <= 1 and float(x).is_integer()
    assert incumbents[-1][:2] == ([0.0, 3.0], 6.0)


def test_the_callback_problem_reads_the_handle_it_was_given_and_dies_with_the_call():
    p = small_ip()
    kept = []

    def look(prob, data):
        assert prob is not p and prob.attributes.cols == 2 and prob.controls.miptol == p.controls.miptol
        with pytest.raises(AttributeError):
            prob.objattribs
        kept.append(prob)

    p.addcbintsol(look)
    p.mipoptimize()
    assert len(kept) == 3
    with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
        kept[0].getlpsol([])


def test_with_two_threads_the_search_runs_on_a_worker_handle():
    p = small_ip()
    p.setControl('threads', 2)
    names, threads, workers = [], set(), []

    def mipthread(prob, data, threadprob):
        names.append('mipthread')
        workers.append(threadprob)
        assert threadprob is not prob and threadprob.attributes.cols == 2

    def node(prob, data, *args):
        threads.add(threading.get_ident())
        names.append('node')

    p.addcbmipthread(mipthread)
    p.addcbnodelpsolved(node)
    p.addcbdestroymt(recorder(names, 'destroymt'))
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    assert names[0] == 'mipthread' and names[-1] == 'destroymt' and names.count('node') == 9
    assert threads and threading.get_ident() not in threads
    with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
        workers[0].getlpsol([])


REFUSED = '^Callbacks cannot be added, removed or copied through the problem a callback receives'


def test_callbacks_are_changed_only_through_the_problem_they_were_registered_on():
    """The problem a callable receives, and mipthread's thread problem, end
    with the call: a registration made through them would point at freed
    memory. The registering problem itself may change its callbacks, also
    the one that is running."""
    p = small_ip()
    p.setControl('threads', 2)
    g, d, other = (lambda prob, data: None), object(), small_ip()
    refused, calls = [], []

    def attempts(prob, where):
        for change in (lambda: prob.addcbintsol(g, d), lambda: prob.removecbintsol(), lambda: prob.removecbintsol(g),
                       lambda: prob.setcbslpend(g, d), lambda: prob.copycallbacks(other)):
            with pytest.raises(quarvo.InterfaceError, match=REFUSED):
                change()
            refused.append(where)

    def intsol(prob, data):
        calls.append('intsol')
        attempts(prob, 'intsol')

    def mipthread(prob, data, threadprob):
        attempts(prob, 'mipthread')
        attempts(threadprob, 'thread')

    def once(prob, data):
        calls.append('once' if data is d else data)
        p.removecbnodelpsolved(once, data)

    p.addcbintsol(intsol)
    p.addcbmipthread(mipthread)
    p.addcbnodelpsolved(once, d)
    counts = sys.getrefcount(g), sys.getrefcount(d)
    for _ in range(2):
        assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    assert refused.count('intsol') == 5 * 6 and refused.count('mipthread') == refused.count('thread') == 5 * 2
    assert calls == ['once'] + ['intsol'] * 6   # removed by itself at its first call
    # Nothing was kept of g or d; the running entry released d when it ended.
    assert sys.getrefcount(g) == counts[0] and sys.getrefcount(d) == counts[1] - 1
    with pytest.raises(quarvo.InterfaceError, match='^Cannot remove callback from an empty set$'):
        p.removecbnodelpsolved(once)
    # Copying from such a problem registers nothing on it, and is allowed.
    p.removecbmipthread()
    p.removecbintsol()
    p.addcbintsol(lambda prob, data: other.copycallbacks(prob))
    p.optimize()
    assert other.getAttrib('cols') == 2


# ---- Results written back ------------------------------------------------------

def wyndor():
    """max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18 (optimum 36)."""
    p = quarvo.problem()
    p.loadproblem('wyndor', 'LLL', [4, 12, 18], None, [3, 5], [0, 2, 4], None, [0, 2, 1, 2], [1, 3, 2, 2], [0, 0],
                  [1e20, 1e20])
    p.chgobjsense(-1)
    return p


@pytest.mark.parametrize('result,returned', [(True, 1), (False, 0), (None, 0), (np.int16(7), 7), (np.int64(-3), -3),
                                             (2**31 - 1, 2**31 - 1)])
def test_the_integer_result_rule(result, returned):
    p = wyndor()
    p.addcbbarlog(lambda prob, data: result)
    p.lpoptimize('b')
    assert writeback(p, WB_RESULT) == returned


@pytest.mark.parametrize('result,error', [(1.0, TypeError), (float('nan'), TypeError), ('x', TypeError),
                                          ([1], TypeError), (np.float64(0.0), TypeError), (2**32 + 5, OverflowError),
                                          (-2**31 - 1, OverflowError)])
@pytest.mark.parametrize('kind', ['optnode', 'prenode'])
def test_a_node_callback_result_that_is_no_integer_fails_the_solve(capfd, kind, result, error):
    # Such a result once read as "node infeasible" (or lost its high bits)
    # and turned the feasible IP into an infeasible one without a word.
    p = small_ip()
    getattr(p, 'addcb' + kind)(lambda prob, data: result)
    with pytest.raises(error, match=r'^The callback .* returned '):
        p.mipoptimize()
    assert p.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
    assert p.getProbStatusString() != 'mip_infeas'
    assert capfd.readouterr().err == 'Problem in callback, stopping optimization\n'
    # A bool is an integer: False keeps every node, and the optimum stays 6.
    q = small_ip()
    getattr(q, 'addcb' + kind)(lambda prob, data: False)
    q.mipoptimize()
    assert (q.getProbStatusString(), q.getObjVal()) == ('mip_optimal', 6.0)


def test_gapnotify_targets_and_their_refusals(capfd):
    p = small_ip()
    p.addcbgapnotify(lambda prob, data: (0.05, None, None, None))
    p.mipoptimize()
    assert [writeback(p, cell) for cell in WB_GAP] == [0.05, -1.0, -1.0, -1.0]
    for bad in ([0.05, None, None, None], (0.05, None, None), (0.05, 'x', None, None)):
        q = small_ip()
        q.addcbgapnotify(lambda prob, data, bad=bad: bad)
        q.mipoptimize()
        assert [writeback(q, cell) for cell in WB_GAP] == [-1.0] * 4
        assert q.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
        assert capfd.readouterr().err == ('Problem in GapNotify callback: must return tuple of four elements, each '
                                          'being a number or None.\n')


def test_preintsol_rejects_and_refuses_a_float(capfd):
    p = small_ip()
    p.addcbpreintsol(lambda prob, data, soltype, cutoff: (1, None))
    p.mipoptimize()
    assert writeback(p, WB_REJECT) == 1 and writeback(p, WB_CUTOFF) == -1e20   # no incumbent, so no cutoff
    assert p.getAttrib('mipsols') == 0
    q = small_ip()
    q.addcbpreintsol(lambda prob, data, soltype, cutoff: (1.0, None))
    q.mipoptimize()
    assert q.getAttrib('stopstatus') == STOPPED_BY_CALLBACK and q.getAttrib('mipsols') == 0
    assert capfd.readouterr().err == ('Problem in PreIntSol callback: must return tuple of two elements, both being '
                                      'a number or None.\n')


@pytest.mark.parametrize('cutoff,status,objective,bound', [
    (1e300, 'mip_optimal', 6.0, 6.0),     # infinite: no cutoff, not "cut every node"
    (-1e300, 'mip_optimal', 6.0, 6.0),
    (5.5, 'mip_optimal', 6.0, 6.0),       # only nodes 6 beats anyway
    (6.5, 'mip_solution', 4.0, 6.5),      # nodes that may hold 6 are cut: no proof
])
def test_a_cutoff_from_preintsol_never_makes_a_false_optimum(cutoff, status, objective, bound):
    p = small_ip()
    p.addcbpreintsol(lambda prob, data, soltype, given: (None, cutoff))
    p.mipoptimize()
    assert (p.getProbStatusString(), p.getObjVal(), p.getAttrib('bestbound')) == (status, objective, bound)


def test_chgbranchobject_must_return_a_branching_object(capfd):
    p = small_ip()
    p.addcbchgbranchobject(lambda prob, data, bo: None)
    p.mipoptimize()
    assert p.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
    assert capfd.readouterr().err == 'returned object from chgbranchobject() should be a branching object\n'


def test_a_replacement_branching_object_splits_the_node():
    p = small_ip()
    x, y = variables(p)
    ids = []

    def replace(prob, data, bo):
        ids.append(bo.getid())
        if len(ids) > 1:
            return bo
        mine = quarvo.branchobj(prob, [y <= 2, y >= 3])
        mine.setpreferredbranch(1)
        return mine

    first = []
    p.addcbchgbranchobject(replace)
    p.addcbintsol(lambda prob, data: first.append(prob.attributes.mipobjval))
    p.setControl('maxmipsol', 1)
    p.mipoptimize()
    # y >= 3 first: the first solution found is the optimum.
    assert ids[0] == 0 and first == [6.0]


def test_bariteration_action_and_nodecutoff():
    p = wyndor()
    p.addcbbariteration(lambda prob, data: 1)
    p.lpoptimize('b')
    assert writeback(p, WB_BARACTION) == 1 and p.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
    p.removecbbariteration()
    p.addcbbariteration(lambda prob, data: None)
    p.lpoptimize('b')
    assert writeback(p, WB_BARACTION) == 0 and p.getAttrib('lpobjval') == pytest.approx(36)
    # max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6 over the integers, given its
    # optimum (4, 0) at 20: the child y >= 2 has the bound 18 (at (2, 2)),
    # so it is cut off; nothing better is found.
    q = quarvo.problem()
    load_small_ip(q)
    cut, found = [], []
    q.addcbnodecutoff(lambda prob, data, node: cut.append(node))
    q.addcbintsol(lambda prob, data: found.append(prob.attributes.mipobjval))
    q.addmipsol([4, 0], None, 'optimum')
    q.mipoptimize()
    assert cut and all(type(n) is int for n in cut) and len(set(cut)) == len(cut)
    assert q.getAttrib('mipobjval') == 20 and all(v == 20 for v in found)


def test_optnode_can_drop_nodes():
    p = small_ip()
    p.addcboptnode(lambda prob, data: 1)
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.INFEASIBLE)
    assert writeback(p, WB_OPTNODE) == 1


# ---- Exceptions raised by callables ------------------------------------------------

def test_a_raising_callable_interrupts_and_its_exception_is_the_solves(capfd):
    p = small_ip()
    err = Boom('in intsol')
    calls = []

    def bad(prob, data):
        calls.append('intsol')
        raise err

    p.addcbintsol(bad)
    p.addcbnodelpsolved(recorder(calls, 'nodelpsolved'))
    with pytest.raises(Boom) as info:
        p.mipoptimize()
    assert info.value is err
    assert calls[-1] == 'intsol' and calls.count('intsol') == 1     # nothing was called after it
    assert p.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
    assert capfd.readouterr().err == 'Problem in callback, stopping optimization\n'
    p.removecbintsol()
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)


@pytest.mark.parametrize('control,value', [('testthread', 1), ('threads', 2)])
def test_an_exception_on_a_thread_of_the_optimizer_is_raised_by_the_solve(control, value, capfd):
    p = small_ip()
    p.setControl(control, value)
    err = Boom('on a thread of the optimizer')
    idents = []

    def bad(prob, data, *args):
        idents.append(threading.get_ident())
        raise err

    p.addcbnewnode(bad)
    p.addcbintsol(bad)
    with pytest.raises(Boom) as info:
        p.optimize()
    assert info.value is err and info.value.__traceback__ is not None
    assert len(idents) == 1 and idents[0] != threading.get_ident()
    assert p.getAttrib('stopstatus') == STOPPED_BY_CALLBACK
    assert capfd.readouterr().err == 'Problem in newnode() callback, stopping optimization\n'
    # Nothing is left behind for the next solve.
    p.removecbnewnode()
    p.removecbintsol()
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)


# ---- Registration and removal ----------------------------------------------------

def test_registration_and_removal_by_identity():
    p = small_ip()
    f, g = (lambda prob, data: None), (lambda prob, data: None)
    d, equal = [1], [1]
    with pytest.raises(quarvo.InterfaceError, match='^Cannot add callback$'):
        p.addcbintsol(5)
    with pytest.raises(quarvo.InterfaceError, match='^Cannot remove callback from an empty set$'):
        p.removecbintsol(f)
    p.removecbintsol()                 # an empty slot: nothing to do
    p.removecbintsol(None, None)
    p.addcbintsol(f, d)
    p.addcbintsol(f, d)
    with pytest.raises(quarvo.InterfaceError, match='^Callback not found$'):
        p.removecbintsol(g)
    with pytest.raises(quarvo.InterfaceError, match='^Callback not found$'):
        p.removecbintsol(f, equal)     # equal, not the same object
    with pytest.raises(quarvo.InterfaceError, match='^Cannot remove callback$'):
        p.removecbintsol(5)
    p.removecbintsol(f, d)             # both registrations
    with pytest.raises(quarvo.InterfaceError, match='^Cannot remove callback from an empty set$'):
        p.removecbintsol(f)
    with pytest.raises(quarvo.InterfaceError, match='does not fit a 32-bit integer'):
        p.addcbintsol(f, None, 2**40)


def test_a_refused_registration_keeps_every_reference_count():
    p = small_ip()
    f, d = (lambda prob, data: None), object()
    p.setControl('testrefusecallbacks', 1)
    counts = [sys.getrefcount(o) for o in (p, f, d)]
    for _ in range(20):
        with pytest.raises(quarvo.SolverError, match='refused'):
            p.addcbintsol(f, d)
    assert [sys.getrefcount(o) for o in (p, f, d)] == counts
    p.setControl('testrefusecallbacks', 0)
    p.addcbintsol(f, d)
    del p
    gc.collect()
    assert [sys.getrefcount(o) for o in (f, d)] == counts[1:]


def test_copycallbacks():
    p, q = small_ip(), small_ip()
    names = []
    p.addcbintsol(recorder(names, 'intsol'))
    with pytest.raises(quarvo.InterfaceError, match=r'^copycallbacks\(\) must be called with the source problem'):
        q.copycallbacks(5)
    q.copycallbacks(quarvo.problem())  # nothing to copy
    q.copycallbacks(p)
    q.mipoptimize()
    assert names == ['intsol'] * 3
    p.copycallbacks(p)                 # to itself: each entry once more
    names.clear()
    p.mipoptimize()
    assert names == ['intsol'] * 6
    # A copy of the whole problem carries its callbacks too.
    names.clear()
    p.copy().mipoptimize()
    assert names == ['intsol'] * 6


def test_ten_thousand_callback_calls_leak_nothing():
    p = small_ip()
    data = object()
    count = [0]

    def cb(prob, d, *args):
        count[0] += 1
        if len(args) == 1 and isinstance(args[0], quarvo.branchobj):
            # Every other time a branching object of its own (without
            # branches, so the optimizer keeps its split): the optimizer
            # takes its handle, and the object lets go of its problem.
            return args[0] if count[0] % 2 else quarvo.branchobj(prob)

    for kind in ('prenode', 'nodelpsolved', 'optnode', 'newnode', 'chgbranchobject', 'intsol'):
        getattr(p, 'addcb' + kind)(cb, data)
    p.mipoptimize()
    gc.collect()
    refs = (sys.getrefcount(cb), sys.getrefcount(data), sys.getrefcount(quarvo.quarvolib))
    objects = len(gc.get_objects())
    while count[0] < 10000:
        p.mipoptimize()
    gc.collect()
    assert (sys.getrefcount(cb), sys.getrefcount(data), sys.getrefcount(quarvo.quarvolib)) == refs
    assert abs(len(gc.get_objects()) - objects) < 20


def test_a_solve_inside_a_callback_leaves_the_optimizer_its_sigint_handling():
    p, q = small_ip(), wyndor()
    inner = []

    def solve_inside(prob, data):
        if inner:
            return
        inner.append(q.lpoptimize())
        # The outer solve still runs: SIGINT is the optimizer's, not Python's.
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):
            pass

    p.addcbintsol(solve_inside)
    p.mipoptimize()
    assert inner == [None] and p.getAttrib('stopstatus') == STOPPED_ON_CTRLC
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    with pytest.raises(KeyboardInterrupt):     # Python's own action once the outer solve ended
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(10**6):
            pass


def test_nonlinear_kinds_keep_one_registration():
    p = small_ip()
    try:
        p.setcbslpend(lambda prob, data: 0)
    except quarvo.InterfaceError:
        pytest.skip('no nonlinear part in this library')
    except quarvo.SolverError as e:
        if 'not available' in str(e):
            pytest.skip('the nonlinear callbacks are not in this library yet')
        raise
    called = []
    p.setcbslpend(lambda prob, data: called.append('f'))
    p.setcbslpend(lambda prob, data: called.append('g'))
    p.nlpoptimize()
    assert called == ['g']


# ---- Branching objects -----------------------------------------------------------

def test_branching_objects_from_constraints():
    p = small_ip()
    x, y = variables(p)
    bo = quarvo.branchobj(p, [x >= 1, x <= 0])
    assert bo.getbranches() == 2 and bo.getid() == -1
    types, cols, vals = [], [], []
    assert bo.getbounds(0, 5, types, cols, vals) == 1 and (types, cols, vals) == (['L'], [x], [1.0])
    assert bo.getbounds(1, 5, types, cols, vals) == 1 and (types, vals) == (['U'], [0.0]) and cols[0] is x
    stale = ['stale']
    assert bo.getbounds(0, 0, stale, cols, vals) is None and stale == ['stale']
    # One row and one bound; -2x <= 4 is x >= -2; a range is two rows.
    bo = quarvo.branchobj(p, [(x + y >= 1, -2 * x <= 4), quarvo.constraint(body=x + y, lb=1, ub=3)])
    assert bo.getbounds(0, 5, types, cols, vals) == 1 and (types, vals) == (['L'], [-2.0])
    rtypes, rhs, start, rcols, coefs = [], [], [], [], []
    assert bo.getrows(0, 5, 5, rtypes, rhs, start, rcols, coefs) is None
    assert (rtypes, rhs, start, coefs) == (['G'], [1.0], [0], [1.0, 1.0]) and rcols == [x, y]
    bo.getrows(1, 5, 5, rtypes, rhs, start, rcols, coefs)
    assert (rtypes, rhs, start) == (['G', 'L'], [1.0, 3.0], [0, 2])
    assert bo.validate() == 0
    # Empty branches, stored objects.
    assert quarvo.branchobj(p, []).getbranches() == 0 and quarvo.branchobj(p, [[]]).getbranches() == 1
    assert bo.store() == 0
    assert bo.getbranches() == 0 and bo.getid() is None
    with pytest.raises(quarvo.SolverError):
        bo.addbranches(1)


@pytest.mark.parametrize('make,message', [
    (lambda p, x, y: quarvo.branchobj(p, [x * x <= 1]), '^Branch 0 contains a quadratic or nonlinear constraint, '
                                                       'invalid$'),
    (lambda p, x, y: quarvo.branchobj(p, [x >= 0, [5]]), r'^Branch 1 is invalid: element of branch not of the valid '
                                                         r'type \(constraint\)$'),
    (lambda p, x, y: quarvo.branchobj(p, [quarvo.var() >= 1]), '^Variable in branching object has not been added '
                                                              'to problem yet$'),
    (lambda p, x, y: quarvo.branchobj(p, [x >= 1], False), '^Cannot define the branches of a branching object if '
                                                          'the isoriginal flag is false$'),
    (lambda p, x, y: quarvo.branchobj(p, [x >= 1], 0.0), '^Cannot define the branches'),
    (lambda p, x, y: quarvo.branchobj(p, x >= 1), '^The branches parameter must be a list or a tuple'),
    (lambda p, x, y: quarvo.branchobj(5), '^Incorrect creation of branching object'),
    (lambda p, x, y: quarvo.branchobj(p, [quarvo.constraint(body=x + y, lb=-1e20, ub=1e20)]),
     '^Branch cannot have a free row$'),
])
def test_branching_object_errors(make, message):
    p = small_ip()
    x, y = variables(p)
    with pytest.raises(quarvo.ModelError, match=message):
        make(p, x, y)


def test_branching_object_flags_and_methods():
    p = small_ip()
    assert quarvo.branchobj(p, [], 1).getbranches() == 0
    bo = quarvo.branchobj(p, isoriginal=False)       # columns as plain indices
    bo.addbranches(1)
    bo.addbounds(0, ['U'], [1], [2.0])
    types, cols, vals = [], [], []
    assert bo.getbounds(0, 1, types, cols, vals) == 1 and cols == [1]
    bo.addrows(0, ['L'], [3.0], [0, 2], [0, 1], [1.0, 1.0])
    with pytest.raises(quarvo.SolverError, match='^QVRX_bo_setpriority is not available in this library$'):
        bo.setpriority(3)
    bo.setpreferredbranch(0)
    with pytest.raises(quarvo.SolverError, match='branch 4 does not exist'):
        bo.addbounds(4, ['U'], [1], [2.0])
    code, text = bo.getlasterror()
    assert code != 0 and 'branch 4' in text


# ---- Cut manager ---------------------------------------------------------------------

def test_cut_manager_inside_a_callback():
    p = small_ip()
    x, y = variables(p)
    seen = {}

    def at_root(prob, data):
        if seen:
            return
        cl = []
        prob.storecuts(1, [1], ['L'], [4.0], [0, 2], cl, [x, y], [1.0, 1.0])
        assert len(cl) == 1 and isinstance(cl[0], quarvo.poolcut)
        prob.loadcuts(0, -1, cl)
        at_node = []
        prob.getcutlist(-1, -1, 5, at_node)
        ctype, rtype, start, cols, coefs, rhs = [], [], [], [], [], []
        prob.getcpcuts(at_node, 10, ctype, rtype, start, cols, coefs, rhs)
        seen['cut'] = (ctype, rtype, start, cols, coefs, rhs)
        # The root's LP point is (0.5, 3): slack 4 - 3.5.
        seen['slack'] = prob.getcutslack(cl[0])
        prob.addcuts([2] * 4, ['L'] * 4, [9.0] * 4, [0, 1, 2, 3, 4], [x, y, x, y], [1.0] * 4)
        two = []
        prob.getcutlist(-1, -1, 2, two)
        seen['two'] = len(two)
        violated, viol = [], []
        seen['count'] = prob.getcpcutlist(-1, -1, -1.0, 0, violated, viol)
        seen['filled'] = (violated, viol)
        cutmap = []
        prob.getcutmap(at_node, cutmap)
        seen['map'] = cutmap
        with pytest.raises(quarvo.InterfaceError, match='^getcutslack must be provided a single cut as the only '
                                                        'argument$'):
            prob.getcutslack(5)
        bounds = prob.storebounds([x], ['U'], [0.0])
        assert type(bounds).__name__ == 'generic'
        prob.setbranchbounds(bounds)
        with pytest.raises(quarvo.InterfaceError):
            prob.setbranchbounds(cl[0])

    p.addcboptnode(at_root)
    p.mipoptimize()
    assert seen['cut'] == ([1], ['L'], [0, 2], [x, y], [1.0, 1.0], [4.0])
    assert seen['slack'] == pytest.approx(0.5)
    assert seen['two'] == 2 and seen['count'] == 1 and seen['filled'] == ([], [])
    assert seen['map'] == [2]                        # after the two rows


def test_storecuts_without_cuts_looks_at_nothing_else():
    p = small_ip()
    cl = ['stale']
    p.storecuts(0, [], [], [], 'not looked at', cl, 'nor this', [])
    assert cl == []


def test_strongbranchcb_calls_back_per_branch_and_raises_what_the_callable_raised(capfd):
    p = small_ip()
    p.lpoptimize()
    branches = []
    objs, statuses = [], []
    p.strongbranchcb([0, 0], ['U', 'L'], [0, 1], 100, objs, statuses,
                     lambda prob, data, branch: branches.append((branch, data)), 'd')
    assert branches == [(0, 'd'), (1, 'd')] and objs[0] == pytest.approx(6.0) and statuses[0] == 1
    err = Boom()

    def bad(prob, data, branch):
        raise err

    with pytest.raises(Boom) as info:
        p.strongbranchcb([0], ['U'], [0], 100, [], [], bad, None)
    assert info.value is err
    assert capfd.readouterr().err == 'Problem in solvecb() callback function, stopping optimization'


def test_message_lplog_and_usersolnotify():
    p = small_ip()
    lines, solutions, logs = [], [], []

    def message(prob, data, text, msgtype):
        lines.append((text, msgtype))

    p.addcbmessage(message)
    p.addcblplog(lambda prob, data: logs.append('lplog'))
    p.addcbusersolnotify(lambda prob, data, name, status: solutions.append((name, status)))
    p.lpoptimize()
    assert logs == ['lplog'] and lines[0][0].startswith('LP ip') and lines[-1] == (None, 0)   # a flush at the end
    p.addmipsol([0, 3], None, 'best')
    p.addmipsol([3, 3], None, 'infeasible')
    p.mipoptimize()
    assert solutions == [('best', 1), ('infeasible', 0)]
    assert any(text is not None and 'Solution best given to the search' in text for text, _ in lines)


def test_the_modelling_road_with_an_integer_solution_callback():
    """The small integer program written with modelling objects: the callable
    reads each incumbent through the objects of the problem it registered on,
    and a branching object is made from comparisons of those objects."""
    p = quarvo.problem()
    x = quarvo.var(vartype=quarvo.integer, ub=3, name='x')
    y = quarvo.var(vartype=quarvo.integer, ub=3, name='y')
    p.addVariable(x, y)
    p.addConstraint(x + y <= 3.5, x - y <= 1)
    p.setObjective(x + 2 * y, sense=quarvo.maximize)
    seen = []
    p.addcbintsol(lambda prob, data: seen.append((prob.getSolution([x, y]), data)), 'd')
    p.solve()
    assert [s for s, _ in seen] == [[2.0, 1.0], [1.0, 2.0], [0.0, 3.0]] and {d for _, d in seen} == {'d'}
    assert p.getSolution() == [0.0, 3.0] and p.getObjVal() == 6.0
    assert quarvo.branchobj(p, [x >= 1, x <= 0]).getbranches() == 2


def test_the_searchs_own_branching_object_cannot_be_stored():
    p = small_ip()

    def store(prob, data, bo):
        assert bo.getbranches() == 2 and bo.validate() == 0
        bo.store()

    p.addcbchgbranchobject(store)
    with pytest.raises(quarvo.SolverError, match="the branching object is the search's own"):
        p.mipoptimize()


# Per iteration the successive linear programming fires preupdatelinearization
# before its linear program; libzelvio1310's iterations have no linearisation.
@pytest.mark.parametrize('solver, linearisation', [(0, ['preupdatelinearization']), (1, [])])
def test_nonlinear_callbacks_fire_through_the_nonlinear_solve(capfd, solver, linearisation):
    from test_nlp import hs71
    p = hs71.__wrapped__()
    p.controls.zlv_solver = solver
    names = []

    def record(name, result=None):
        def callable_(prob, data, *args):
            # The problem a nonlinear callable receives takes nonlinear and
            # optimizer methods alike.
            assert prob.getAttrib('qslp_nlpstatus') >= 0 and prob.attributes.cols == 5
            names.append(name)
            return result
        return callable_

    p.setcbslpstart(record('slpstart'))
    p.setcbiterstart(record('iterstart'))
    p.setcbpreupdatelinearization(record('preupdatelinearization', []))
    p.setcbitervar(record('itervar'))
    p.setcbiterend(record('iterend'))
    p.setcbslpend(record('slpend'))
    p.nlpoptimize()
    assert p.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)
    iteration = ['iterstart'] + linearisation + ['itervar'] * 5 + ['iterend']
    count = (len(names) - 2) // len(iteration)
    assert names[0] == 'slpstart' and names[-1] == 'slpend' and names[1:-1] == iteration * count
    assert count == p.getAttrib('qslp_iter')
    if linearisation:
        assert writeback(p, 14) == 0.0        # an empty list is false: no repeat
    err = Boom()

    def bad(prob, data):
        raise err

    p.setcbiterend(bad)
    with pytest.raises(Boom) as info:
        p.nlpoptimize()
    assert info.value is err
    assert capfd.readouterr().err == 'Problem in callback, stopping optimization\n'


def test_the_library_takes_what_the_nonlinear_callables_return():
    """drcol's result is the column's new value and msjobstart's the job's
    status; the cascade events frame each determined column."""
    from test_nlp import hs71
    p = hs71.__wrapped__()
    p.controls.zlv_solver = 0               # the cascade is the linear programming's
    # Column 4, the objective's, is determined by row 0: at the start
    # (1, 5, 5, 1) it is 1 * 1 * 11 + 5 = 16, below this bound.
    p.chgbounds([4], ['L'], [16.5])
    seen = []
    p.setcbcascadestart(lambda prob, data: seen.append('start'))
    p.setcbcascadevar(lambda prob, data, col: seen.append(('var', col)))
    p.setcbcascadeend(lambda prob, data: seen.append('end'))

    def drcol(prob, data, col, value, lower, upper):
        seen.append(('drcol', col, value < lower == 16.5))
        return 2

    p.setcbdrcol(drcol)
    p.nlpoptimize()
    assert seen[:4] == ['start', ('drcol', 4, True), ('var', 4), 'end']
    assert writeback(p, 12) == 2.0
    q = hs71.__wrapped__()
    q.setcbmsjobstart(lambda prob, data, job, description: 2)
    q.msaddjob('skipped', [1], [4.5], {}, None)
    q.nlpoptimize()
    assert writeback(q, 13) == 2 and q.getAttrib('qslp_msjobs') == 0


# The kinds below are fired by libqvrx's nonlinear solve as it constructs,
# destroys, searches integer columns and meets coefficients it cannot evaluate.


def test_construct_and_destroy(monkeypatch):
    from test_nlp import hs71
    p = hs71.__wrapped__()
    names = []
    p.setcbconstruct(lambda prob, data: names.append(data), 'construct')
    p.construct()
    p.unconstruct()
    p.nlpoptimize()                     # constructs it again
    assert names == ['construct'] * 2
    p.unconstruct()
    p.setcbconstruct(lambda prob, data: 1)
    with pytest.raises(quarvo.SolverError, match='construct callback refused'):
        p.construct()
    assert not p.getAttrib('qslp_status') & 1
    p.setcbdestroy(lambda prob, data: names.append((data, prob.attributes.cols)), 'destroy')
    del p
    gc.collect()
    assert names[-1] == ('destroy', 5)
    # Raised while the problem is released: reported, and nothing else.
    reported = []
    monkeypatch.setattr(sys, 'unraisablehook', lambda u: reported.append((u.exc_value, u.object)))
    err = Boom()
    q = hs71.__wrapped__()
    q.setcbdestroy(raising(err))
    del q
    gc.collect()
    assert reported == [(err, quarvo.problem)]


def test_coefevalerror_names_the_coefficient_that_cannot_be_evaluated():
    x = quarvo.var(lb=-5, ub=5)
    p = quarvo.problem()
    p.addVariable(x)
    p.setObjective(quarvo.user(lambda a: math.nan if a < 0 else (a - 2) ** 2, x))
    p.chgvar(x, initial=-1)
    errors = []
    p.setcbcoefevalerror(lambda prob, data, row, col: errors.append((data, row, col)), 'e')
    # The objective's formula sits in row 0 on the constant column.
    with pytest.raises(quarvo.SolverError, match='row 0, column -1: user function <lambda> gave a value that is '
                                                 'not finite'):
        p.nlpoptimize()
    assert errors == [('e', 0, -1)]


@pytest.mark.parametrize('solver, opening', [(0, 'Nonlinear optimisation by successive linear programming'),
                                             (1, 'Nonlinear optimisation by Zelvio 13.')])
def test_the_nonlinear_message_callback_takes_the_components_lines(solver, opening):
    from test_nlp import hs71
    p = hs71.__wrapped__()
    p.controls.zlv_solver = solver
    lines, problem_lines = [], []
    p.setcbmessage(lambda prob, data, text, msgtype: lines.append((text, msgtype)))
    p.addcbmessage(lambda prob, data, text, msgtype: problem_lines.append(text))
    p.nlpoptimize()
    # The local solver's own log comes line by line in between.
    assert lines[0][0].startswith(opening) and lines[0][1] == 1
    assert lines[-2][0].startswith('Nonlinear optimisation converged') and lines[-1] == (None, 0)
    assert all(text is not None and '\n' not in text for text, _ in lines[:-1])
    assert problem_lines == [None]      # the problem's own flush


def integer_nonlinear():
    """min (x - 2.4)^2 + (y - 1.6)^2 over the integers 0..5: (2, 2) at 0.32."""
    x = quarvo.var(vartype=quarvo.integer, lb=0, ub=5)
    y = quarvo.var(vartype=quarvo.integer, lb=0, ub=5)
    p = quarvo.problem()
    p.addVariable(x, y)
    p.setObjective((x - 2.4) ** 2 + (y - 1.6) ** 2)
    return p, x, y


@pytest.mark.parametrize('testthread', [0, 1])
def test_the_node_events_of_the_integer_search(testthread):
    p, x, y = integer_nonlinear()
    p.setControl('testthread', testthread)
    events = []
    for kind in ('prenode', 'slpnode', 'optnode'):
        getattr(p, 'setcb' + kind)(lambda prob, data: events.append(data), kind)

    def intsol(prob, data):
        solution = []
        prob.getslpsol(solution)
        events.append(('intsol', solution[:2]))

    p.setcbintsol(intsol)
    p.nlpoptimize()
    assert p.getAttrib('qslp_nlpstatus') == quarvo.nlp_solution
    assert [quarvo.evaluate(v, problem=p) for v in (x, y)] == [2.0, 2.0]
    # Every node runs prenode, slpnode, optnode; one incumbent, the optimum.
    assert [e for e in events if type(e) is tuple] == [('intsol', [2.0, 2.0])]
    nodes = [e for e in events if type(e) is not tuple]
    assert nodes == ['prenode', 'slpnode', 'optnode'] * (len(nodes) // 3) and len(nodes) >= 3
    # prenode drops the root: nothing is found.
    q, _, _ = integer_nonlinear()
    q.setcbprenode(lambda prob, data: 1)
    q.nlpoptimize()
    assert q.getAttrib('qslp_nlpstatus') == quarvo.nlp_locally_infeasible
    # An exception of intsol is the solve's, on the library's thread too.
    r, _, _ = integer_nonlinear()
    r.setControl('testthread', testthread)
    err = Boom()
    r.setcbintsol(raising(err))
    with pytest.raises(Boom) as info:
        r.nlpoptimize()
    assert info.value is err


def test_multistart_callbacks_receive_the_very_same_job_objects():
    """Also after the caller let go of them: the problem keeps them while
    the library holds them."""
    from test_nlp import hs71
    p = hs71.__wrapped__()

    class Job:
        pass

    seen = []

    def on_job(name):
        def callable_(prob, data, j, description):
            seen.append((name, j, description))
            return 0
        return callable_

    p.setcbmsjobstart(on_job('start'))
    p.setcbmsjobend(on_job('end'))
    p.setcbmswinner(lambda prob, data, j, description: seen.append(('winner', j, description)))
    job, preset = Job(), Job()
    p.msaddjob('mine', [1, 2], [4.5, 4.0], {'qslp_iterlimit': 200}, job)
    p.msaddcustompreset('preset', quarvo.msset_initialvalues, 1, [], [], {}, preset)
    refs = weakref.ref(job), weakref.ref(preset)
    del job, preset
    gc.collect()
    p.nlpoptimize()
    assert p.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)
    for ref, description in zip(refs, ('mine', 'preset')):
        mine = [entry for entry in seen if entry[1] is ref()]
        assert [entry[0] for entry in mine if entry[0] != 'winner'] == ['start', 'end']
        # A preset's jobs are numbered after its description.
        assert all(entry[2] in (description, description + ' 1') for entry in mine)
    assert seen[-1][0] == 'winner'
