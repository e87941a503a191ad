"""Solving through quarvo.problem's optimizer methods: the Wyndor LP and a
small integer program at their known optima, the solution and ray
methods checked by arithmetic, the interpreter lock released during a
solve, interrupts from a thread and from SIGINT, and exceptions raised
while the optimizer runs."""
import gc
import os
import signal
import sys
import threading

import numpy as np
import pytest

import quarvo
from conftest import load_small_ip, load_wyndor

STOPPED_ON_USER, STOPPED_ON_CTRLC = quarvo.stop_user, quarvo.stop_ctrlc


@pytest.fixture
def wyndor():
    p = quarvo.problem()
    load_wyndor(p, colnames=['x', 'y'], rownames=['plant1', 'plant2', 'plant3'])
    return p


def test_wyndor_through_the_binding(wyndor):
    wyndor.lpoptimize()
    x = ['stale'] * 5
    wyndor.getlpsol(x)
    assert x == [2.0, 6.0]
    assert wyndor.getAttrib(2001) == 36.0
    slack, duals, djs = [], [], []
    wyndor.getlpsol(None, slack, duals, djs)
    assert slack == [2.0, 0.0, 0.0] and duals == [0.0, 1.5, 1.0] and djs == [0.0, 0.0]
    # The optimum's certificate: c = A'y at the solution, and y'b = c'x.
    assert [1 * duals[0] + 3 * duals[2], 2 * duals[1] + 2 * duals[2]] == [3.0, 5.0]
    assert 4 * duals[0] + 12 * duals[1] + 18 * duals[2] == 36.0
    assert wyndor.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    status = wyndor.solve('d')
    assert type(status[0]) is quarvo.SolveStatus and type(status[1]) is quarvo.SolStatus


def test_wyndor_by_legacy_keywords_and_its_argument_errors():
    p = quarvo.problem()
    p.loadproblem(probname='w', qrtypes='LLL', rhs=[4, 12, 18], range=None, obj=[3, 5], mstart=[0, 2, 4],
                  mnel=None, mrwind=[0, 2, 1, 2], dmatval=[1, 3, 2, 2], dlb=[0, 0], dub=[1e20, 1e20])
    p.chgobjsense(sense=-1)
    p.lpoptimize(flags='p')
    x = []
    p.getlpsol(x=x, dual=None)
    assert x == [2.0, 6.0] and p.getAttrib('lpobjval') == 36.0
    with pytest.raises(quarvo.InterfaceError, match='^Must provide arguments colind, objcoef$'):
        p.chgobj(mindex=[0], obj=None)
    # Current and legacy keywords in one call: the parse with the current
    # names fails (the interpreter names the first current argument missing).
    with pytest.raises(TypeError, match='objcoef'):
        p.chgobj(colind=[0], obj=[1.0])
    with pytest.raises(TypeError):
        p.lpoptimize(flags=5)


def test_single_values(wyndor):
    wyndor.lpoptimize()
    assert wyndor.getlpsolval('y', 'plant3') == (6.0, 0.0, 0.0, 1.0)
    assert wyndor.getlpsolval(column=0, row=None) == (2.0, -1e20, 0.0, -1e20)
    assert wyndor.getlpsolval(None, np.int32(0)) == (-1e20, 2.0, -1e20, 0.0)
    for col, row in ((None, 10**6), (2, None), (-1, None), (None, 'nosuch'), (quarvo.var(), None)):
        with pytest.raises(quarvo.InterfaceError, match='^Invalid row or column index$'):
            wyndor.getlpsolval(col, row)
    with pytest.raises(TypeError):
        wyndor.getlpsolval(0)
    p = quarvo.problem()
    load_small_ip(p)
    p.mipoptimize()
    assert p.getmipsolval(0, 1) == (4.0, 2.0)
    assert p.getmipsolval(None, 0) == (-1e20, 0.0)
    with pytest.raises(quarvo.InterfaceError, match='^Invalid row or column index$'):
        p.getmipsolval(10**6, None)


def test_solution_vectors_of_each_kind(wyndor):
    wyndor.lpoptimize('b')
    x, slack = [], []
    assert wyndor.getlastbarsol(x, slack) == 1    # the barrier's LP status: optimal
    assert x == pytest.approx([2.0, 6.0], abs=1e-6) and slack == pytest.approx([2, 0, 0], abs=1e-6)
    wyndor.lpoptimize()
    x, djs = [], [9.0] * 7
    wyndor.getpresolvesol(x, None, None, djs)
    assert x == [2.0, 6.0] and djs == [0.0, 0.0]
    with pytest.raises(quarvo.SolverError, match='no MIP solution'):
        wyndor.getmipsol([])


def test_the_small_integer_program(stored):
    p = quarvo.problem()
    load_small_ip(p)
    assert p.optimize() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    x, slack = [], []
    p.getmipsol(x, slack)
    assert x == [4.0, 0.0] and slack == [0.0, 2.0] and p.getAttrib('mipobjval') == 20.0
    # Strong branching from the relaxation (3, 1.5): y <= 1 gives 62/3,
    # y >= 2 gives (2, 2) at 18, y = 5 is infeasible.
    p.lpoptimize()
    objs, statuses = [], ['stale'] * 5
    assert p.strongbranch([1, 'C2', 1], 'ULB', [1, 2, 5], 100, objs, statuses) is None
    assert objs[:2] == pytest.approx([62 / 3, 18]) and statuses == [1, 1, 2]
    objs = []
    p.strongbranch(mbndind=[0], cbndtype=['U'], dbndval=[3], itrlimit=100, dsbobjval=objs, msbstatus=None)
    assert objs == pytest.approx([21.0])
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 1$'):
        p.strongbranch([0, 1], ['U'], [1.0, 2.0], 10, [], [])
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument colind$'):
        p.strongbranch(None, ['U'], [1.0], 10, [], [])
    # Refining and loading solutions: one value per column.
    refined = ['stale'] * 3
    assert p.refinemipsol(0, '', [4.0, 0.0], refined) == 0 and refined == [4.0, 0.0]
    assert p.refinemipsol(options=0, flags='', solution=(4, 0), refined_solution=[]) == 0
    with pytest.raises(quarvo.InterfaceError, match='^Must provide arguments solution, refined$'):
        p.refinemipsol(0, '', [1.0, 2.0], None)
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 1$'):
        p.refinemipsol(0, '', [4.0], [])
    assert p.loadmipsol([3.0, 1.0]) == 0 and p.loadmipsol(dsol=[3.5, 1.0]) == 1
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument dsol$'):
        p.loadmipsol(None)
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 3$'):
        p.loadmipsol([1, 2, 3])
    with pytest.raises(quarvo.SolverError, match='^QVRXpostsolve is not available in this library$'):
        p.postsolve(1, 2, x=3)


def test_infeasibilities_of_a_loaded_solution(wyndor):
    lists = [['stale'], ['stale'], ['stale'], ['stale']]
    wyndor.lpoptimize()
    assert wyndor.getinfeas(*lists) is None
    assert lists == [['stale']] * 4           # nothing infeasible: nothing touched
    # x = 5 breaks x <= 4 and 3x + 2y <= 18; y = -1 breaks y >= 0.
    assert wyndor.loadlpsol([5, -1], None, [0, 0, 0], None) == 0
    x, slack = [], []
    wyndor.getinfeas(x, slack, None, None)
    assert [str(v) for v in x] == ['y'] and len(slack) == 1
    assert wyndor.getlpsolval(None, slack[0]) == wyndor.getlpsolval(None, 'plant1')
    x2, slack2 = [], []
    wyndor.getscaledinfeas(mx=x2, mslack=slack2, mdual=None, mdj=None)
    assert x2 == x and slack2 == slack
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 3$'):
        wyndor.loadlpsol([1, 2, 3])
    with pytest.raises(quarvo.ModelError, match='^Unexpected argument to conv_arr2obj$'):
        wyndor.getinfeas(x, (), None, None)


def test_rays_of_an_unbounded_and_an_infeasible_lp():
    # max x  s.t.  x - y <= 1: unbounded along a ray r >= 0 with r0 - r1 <= 0.
    u = quarvo.problem()
    u.loadproblem('unbounded', 'L', [1], None, [1, 0], [0, 1, 2], None, [0, 0], [1, -1], [0, 0], [1e20, 1e20])
    u.chgobjsense(-1)
    u.lpoptimize('p')
    assert u.getAttrib('lpstatus') == 5 and u.hasprimalray() is True and u.hasdualray() is False
    r = []
    assert u.getprimalray(r) is None
    assert len(r) == 2 and r[0] > 0 and min(r) >= 0 and r[0] - r[1] <= 1e-12
    assert u.getunbvec() is not None
    # min x + y  s.t.  x + y >= 5,  x + y <= 2: no x, and a dual ray proves it.
    i = quarvo.problem()
    i.loadproblem('infeasible', 'GL', [5, 2], None, [1, 1], [0, 2, 4], None, [0, 1, 0, 1], [1, 1, 1, 1],
                  [0, 0], [1e20, 1e20])
    i.lpoptimize()
    assert i.getAttrib('lpstatus') == 2 and i.hasdualray() is True and i.hasprimalray() is False
    y = []
    i.getdualray(dray=y)
    z = [y[0] + y[1], y[0] + y[1]]                   # A'y
    lower = sum(v * (5 if k == 0 else -1e20) if v > 0 else v * (1e20 if k == 0 else 2) for k, v in enumerate(y))
    upper = sum(zj * 1e20 if zj > 0 else zj * 0 for zj in z)
    assert all(abs(zj) < 1e-12 for zj in z) and lower > upper and abs(lower) < 1e19
    kept = ['kept']
    assert i.getprimalray(kept) is None and kept == ['kept']
    with pytest.raises(quarvo.InterfaceError, match=r'^Must provide argument to retrieve \(primal or dual\) ray$'):
        i.getprimalray(None)
    with pytest.raises(quarvo.SolverError, match=r"^getunbvec returns a valid object only if the problem is "
                                                 r"found unbounded within the primal simplex\. Call "
                                                 r"lpoptimize\('p'\) to use the primal simplex\.$"):
        i.getunbvec()


def test_the_unbounded_direction_is_the_problems_own_object():
    u = quarvo.problem()
    u.loadproblem('unbounded', 'L', [1], None, [1, 1], [0, 1, 1], None, [0], [1], [0, 0], [1e20, 1e20],
                  colnames=['bounded', 'free'])
    u.chgobjsense(-1)
    u.lpoptimize('p')
    v = u.getunbvec()
    assert str(v) == 'free'
    u.chgobj([v], [0.0])
    u.lpoptimize('p')
    x = []
    u.getlpsol(x)
    assert x[0] == 1.0


@pytest.fixture
def sleeping(wyndor):
    """The Wyndor problem, whose solves first sleep for up to a minute,
    and an event set once a solve has printed its opening line (and the
    optimizer has taken SIGINT over)."""
    started = threading.Event()

    def handler(obj, data, thread, msg, msgtype, msgcode):
        if msg and msg.startswith('LP wyndor'):
            started.set()

    quarvo.addcbmsghandler(handler, None, 0)
    wyndor.setControl('testsleep', 60000)
    yield wyndor, started
    quarvo.removecbmsghandler(handler, None)


def test_the_interpreter_runs_on_during_a_solve_and_a_thread_interrupts_it(sleeping):
    p, started = sleeping
    counted = []

    def count_then_interrupt():
        started.wait()
        n = 0
        while n < 1000:      # other Python code runs while the solve sleeps
            n += 1
        counted.append(n)
        p.interrupt(STOPPED_ON_USER)

    t = threading.Thread(target=count_then_interrupt)
    t.start()
    assert p.optimize() == (quarvo.SolveStatus.STOPPED, quarvo.SolStatus.NOTFOUND)
    t.join()
    assert counted == [1000] and p.getAttrib('stopstatus') == STOPPED_ON_USER
    with pytest.raises(quarvo.InterfaceError, match='does not fit a 32-bit integer'):
        p.interrupt(2**40)


def test_sigint_interrupts_a_solve_and_python_keeps_its_handler(sleeping):
    p, started = sleeping
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    t = threading.Thread(target=lambda: (started.wait(), os.kill(os.getpid(), signal.SIGINT)))
    t.start()
    p.lpoptimize()
    t.join()
    assert p.getAttrib('stopstatus') == STOPPED_ON_CTRLC
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    with pytest.raises(KeyboardInterrupt):     # Python's own action again, not the default one
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(10**6):
            pass


def test_an_exception_raised_during_a_solve_is_the_solves_result(wyndor):
    class Boom(Exception):
        pass

    def handler(obj, data, thread, msg, msgtype, msgcode):
        if msg and 'wyndor' in msg:
            raise Boom(msg)

    quarvo.addcbmsghandler(handler, None, 0)
    try:
        for solve in (wyndor.lpoptimize, wyndor.mipoptimize, wyndor.optimize):
            with pytest.raises(Boom):
                solve()
            assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    finally:
        quarvo.removecbmsghandler(handler, None)
    wyndor.lpoptimize()


def test_reference_counts_stay_where_they_were(wyndor):
    x, slack, cols, vals = [], [], [0, 1], [3.0, 5.0]
    refs = [sys.getrefcount(o) for o in (x, slack, cols, vals, wyndor)]
    gc.collect()
    before = len(gc.get_objects())
    for _ in range(300):
        wyndor.chgobj(cols, vals)
        wyndor.lpoptimize()
        wyndor.getlpsol(x, slack)
        wyndor.getlpsolval(0, 0)
        wyndor.optimize()
        for failing in (lambda: wyndor.chgobj(cols, [1.0]), lambda: wyndor.getlpsol(x, 5),
                        lambda: wyndor.getlpsolval(cols, None), lambda: wyndor.chgobj([2**40], vals[:1])):
            with pytest.raises((quarvo.InterfaceError, quarvo.ModelError)):
                failing()
    gc.collect()
    assert [sys.getrefcount(o) for o in (x, slack, cols, vals, wyndor)] == refs
    assert len(gc.get_objects()) - before < 50
