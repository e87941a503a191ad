"""Infeasibility analysis, ranging and repair through quarvo.problem: a
problem whose infeasible subsystem is known by construction, the repair
against an elastic LP this test builds and solves itself, the argument
rules and exceptions raised while the optimizer runs, in these methods and
in the other solves of the optimizer (tuning, crossover)."""
import csv
import signal
import threading

import pytest

import quarvo
from conftest import load_wyndor

# Ten rows over x0..x4 >= 0: rows 0, 1, 2 contradict each other
# (x0 + x1 >= 10, x0 <= 3, x1 <= 4), the other seven do not.
TEN = [('G', 10, [1, 1, 0, 0, 0]), ('L', 3, [1, 0, 0, 0, 0]), ('L', 4, [0, 1, 0, 0, 0]),
       ('L', 8, [0, 0, 1, 1, 0]), ('G', -2, [0, 0, 1, 0, -1]), ('L', 20, [1, 0, 1, 0, 0]),
       ('E', 5, [0, 0, 0, 1, 1]), ('G', 1, [0, 0, 1, 0, 0]), ('L', 30, [0, 1, 0, 1, 1]),
       ('L', 6, [0, 0, 0, 0, 1])]


def load_rows(p, rows, ncols, extra_cols=()):
    """Loads the rows (type, rhs, dense coefficients) over ncols columns
    >= 0 with objective 1, plus extra columns given as (cost, {row: coef})
    in [0, inf)."""
    start, ind, val = [0], [], []
    for j in range(ncols):
        for i, (_, _, a) in enumerate(rows):
            if a[j]:
                ind.append(i)
                val.append(a[j])
        start.append(len(ind))
    obj = [1.0] * ncols
    for cost, entries in extra_cols:
        for i, v in sorted(entries.items()):
            ind.append(i)
            val.append(v)
        start.append(len(ind))
        obj.append(cost)
    n = len(obj)
    p.loadproblem('ten', [r[0] for r in rows], [r[1] for r in rows], None, obj, start, None, ind, val,
                  [0.0] * n, [1e20] * n)


def weighted_violation(x, le, ge):
    cost = 0.0
    for i, (t, b, a) in enumerate(TEN):
        ax = sum(ai * xi for ai, xi in zip(a, x))
        if t != 'G' and ax > b + 1e-9:
            cost += (ax - b) / le[i]
        if t != 'L' and ax < b - 1e-9:
            cost += (b - ax) / ge[i]
    return cost


def own_elastic_lp(le, ge):
    """The least weighted violation, by an LP of this test: one column per
    side that may move, costing 1/preference per unit."""
    extra = []
    for i, (t, _, _) in enumerate(TEN):
        if t != 'G' and le[i] > 0:
            extra.append((1.0 / le[i], {i: -1.0}))
        if t != 'L' and ge[i] > 0:
            extra.append((1.0 / ge[i], {i: 1.0}))
    p = quarvo.problem()
    load_rows(p, TEN, 5, extra)
    p.chgobj(list(range(5)), [0.0] * 5)
    p.lpoptimize()
    return p.getAttrib('lpobjval')


def test_the_three_contradicting_rows_and_nothing_else(tmp_path):
    p = quarvo.problem()
    load_rows(p, TEN, 5)
    p.iisall(5)                         # arguments of an argument-free method are ignored
    nrows, ncols, suminf, numinf = [], [], [], []
    assert p.iisstatus(nrows, ncols, suminf, numinf) == 1
    # Entry 0 is the whole problem, entry 1 the subsystem.
    assert nrows == [10, 3] and ncols == [5, 0]
    assert suminf[1] == pytest.approx(10 - 3 - 4)
    table = tmp_path / 'iis.csv'
    p.iiswrite(1, str(table), 1, '')
    with open(table, newline='') as f:
        members = list(csv.DictReader(f))
    assert [(m['kind'], int(m['index']), m['type']) for m in members] == [('row', 0, 'G'), ('row', 1, 'L'),
                                                                            ('row', 2, 'L')]
    # The multipliers prove the three rows infeasible: y'A = 0 on the
    # columns they hold, and y'b > 0 for >= rows counted positive.
    y = [float(m['multiplier']) for m in members]
    assert y[0] + y[1] == pytest.approx(0, abs=1e-9) and y[0] + y[2] == pytest.approx(0, abs=1e-9)
    assert p.iisnext() == 1
    p.iisclear()
    lists = [['keep'], ['keep'], ['keep'], ['keep']]
    assert p.iisstatus(*lists) is None
    assert lists == [['keep']] * 4


def test_first_next_and_isolations_of_two_subsystems(tmp_path):
    p = quarvo.problem()
    p.loadproblem('two', 'GLL', [5, 2, 3], None, [1], [0, 3], None, [0, 1, 2], [1, 1, 1], [-1e20], [1e20])
    assert p.iisfirst(0) == 0
    assert p.iisnext() == 0
    assert p.iisnext() == 1
    assert p.iisstatus(None, None, None, None) == 2
    p.iisisolations(1)
    table = tmp_path / 'first.csv'
    p.iiswrite(iis=1, filename=str(table), filetype=1, flags='')
    with open(table, newline='') as f:
        rows = {int(m['index']): int(m['isolated']) for m in csv.DictReader(f)}
    # Row 0 takes part in the other subsystem as well; the other row is isolated.
    assert rows[0] == 0 and [v for k, v in rows.items() if k != 0] == [1]
    with pytest.raises(quarvo.SolverError, match='no IIS 3'):
        p.iiswrite(3, str(table), 1, '')


def test_weighted_repair_reaches_the_least_weighted_violation():
    p = quarvo.problem()
    load_rows(p, TEN, 5)
    le = [1.0, 1.0, 2.0, 1, 1, 1, 1, 1, 1, 1]
    ge = [0.5, 1.0, 1.0, 1, 1, 1, 1, 1, 1, 1]
    assert p.repairweightedinfeas(le, ge, None, None, 'n', 0.0, '') == 0
    x = []
    p.getlpsol(x)
    best = own_elastic_lp(le, ge)
    assert best == pytest.approx(1.5)           # three units on x1 <= 4 at 1/2 each
    assert weighted_violation(x, le, ge) == pytest.approx(best)
    # Capping that row's relaxation at one unit moves the rest to x0 <= 3.
    cap = [-1.0] * 10
    cap[2] = 1.0
    assert p.repairweightedinfeasbounds(le, ge, None, None, cap, None, None, None, 'n', 0.0, '') == 0
    p.getlpsol(x)
    assert weighted_violation(x, le, ge) == pytest.approx(2.5)
    # One preference for every row and bound.
    assert p.repairinfeas('a', 'n', ' ', 1.0, 1.0, 1.0, 1.0, 0.0) == 0
    p.getlpsol(x)
    assert weighted_violation(x, [1.0] * 10, [1.0] * 10) == pytest.approx(3.0)
    with pytest.raises(quarvo.SolverError, match="penalty 'q'"):
        p.repairinfeas('q', 'n', ' ', 1.0, 1.0, 1.0, 1.0, 0.0)


def test_argument_rules():
    p = quarvo.problem()
    p.loadproblem('tworows', 'LG', [1, 3], None, [1], [0, 2], None, [0, 1], [1, 1], [0], [1e20])
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 1$'):
        p.repairweightedinfeas([1.0], None, None, None, 'f', 0.001, '')
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 1, found 2$'):
        p.repairweightedinfeasbounds(None, None, None, None, None, None, [1, 2], None, 'n', 0.0, '')
    with pytest.raises(TypeError):
        p.repairinfeas('ab', 'n', ' ', 1, 1, 1, 1, 0)
    with pytest.raises(quarvo.InterfaceError, match='^Must provide arguments colind, lower, upper$'):
        p.objsa([0], [], None)
    with pytest.raises(quarvo.InterfaceError, match='^Must provide arguments rowind, lower, upper$'):
        p.rhssa(None, [], [])
    # Legacy keywords.
    assert p.repairweightedinfeas(lrp_array=[1, 1], grp_array=[1, 1], lbp_array=None, ubp_array=None,
                                  phase2='n', delta=0.0, optflags='') == 0
    assert p.iisfirst(iismode=0) == 0


def test_ranging_of_the_wyndor_problem():
    p = quarvo.problem()
    load_wyndor(p, colnames=['x', 'y'], rownames=['plant1', 'plant2', 'plant3'])
    p.lpoptimize()
    lo, up = [], []
    p.objsa(['x', 'y'], lo, up)
    # The textbook's ranges: 0 <= c_x <= 7.5 and 2 <= c_y, for the basis of (2, 6).
    assert lo == pytest.approx([0.0, 2.0], abs=1e-9) and up[0] == pytest.approx(7.5) and up[1] >= 1e20
    p.rhssa(mindex=['plant2', 'plant3'], lower=lo, upper=up)
    assert lo == pytest.approx([6.0, 12.0]) and up == pytest.approx([18.0, 24.0])


class Boom(Exception):
    pass


def ten_rows(first=False):
    p = quarvo.problem()
    load_rows(p, TEN, 5)
    if first:
        p.iisfirst(0)
    return p


def barrier_point():
    p = quarvo.problem()
    load_wyndor(p)
    p.setControl('crossover', 0)
    p.lpoptimize('b')
    return p


def wyndor():
    p = quarvo.problem()
    load_wyndor(p)
    return p


# The methods that run a solve of the optimizer's: (name, problem, call).
SOLVES = [
    ('iisall', ten_rows, lambda p: p.iisall()),
    ('iisfirst', ten_rows, lambda p: p.iisfirst(0)),
    ('iisnext', lambda: ten_rows(True), lambda p: p.iisnext()),
    ('iisisolations', lambda: ten_rows(True), lambda p: p.iisisolations(1)),
    ('repairinfeas', ten_rows, lambda p: p.repairinfeas('a', 'n', ' ', 1, 1, 1, 1, 0)),
    ('repairweightedinfeas', ten_rows,
     lambda p: p.repairweightedinfeas([1.0] * 10, [1.0] * 10, None, None, 'n', 0.0, '')),
    ('repairweightedinfeasbounds', ten_rows,
     lambda p: p.repairweightedinfeasbounds([1.0] * 10, [1.0] * 10, None, None, None, None, None, None, 'n', 0.0,
                                            '')),
    ('tune', wyndor, lambda p: p.tune()),
    ('crossoverlpsol', barrier_point, lambda p: p.crossoverlpsol()),
]


@pytest.mark.parametrize('name,make,call', SOLVES, ids=[s[0] for s in SOLVES])
def test_an_exception_raised_by_a_message_handler_during_a_solve_is_its_result(name, make, call):
    p = make()

    def handler(obj, data, thread, msg, msgtype, msgcode):
        if msg:
            raise Boom(msg)

    quarvo.addcbmsghandler(handler, None, 0)
    try:
        with pytest.raises(Boom):
            call(p)
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    finally:
        quarvo.removecbmsghandler(handler, None)
    call(p)


@pytest.mark.parametrize('testthread', [0, 1])
@pytest.mark.parametrize('name,make,call', SOLVES, ids=[s[0] for s in SOLVES])
def test_an_exception_raised_by_a_callable_during_a_solve_is_its_result(name, make, call, testthread, capfd):
    """Also when the optimizer solves on a thread of its own: the exception
    is the very object raised, and nothing of it is left for the next call."""
    p = make()
    p.setControl('testthread', testthread)
    err, threads = Boom(name), []

    def message(prob, data, text, msgtype):
        if text is not None:
            threads.append(threading.get_ident())
            raise err

    p.addcbmessage(message)
    with pytest.raises(Boom) as info:
        call(p)
    assert info.value is err and len(threads) == 1
    # The tuner prints on the caller's thread; its trial solves are copies.
    assert (threads[0] != threading.get_ident()) == (testthread == 1 and name != 'tune')
    assert capfd.readouterr().err == 'Problem in message() callback, stopping optimization\n'
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    p.removecbmessage()
    call(p)
