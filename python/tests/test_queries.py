"""The model read back, the optimizer's calculations, bases and pivots,
files, names and settings, on the Wyndor problem: max 3x + 5y s.t.
x <= 4, 2y <= 12, 3x + 2y <= 18, whose optimal basis holds the slack of
the first row, x and y."""
import numpy as np
import pytest

import quarvo

from conftest import load_wyndor, load_small_ip

INF = 1e20


@pytest.fixture
def p(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    prob = quarvo.problem()
    load_wyndor(prob, colnames=['x', 'y'], rownames=['a', 'b', 'c'])
    prob.setOutputEnabled(False)
    return prob


def test_range_getters(p):
    lb, ub = ['old'], [1, 2, 3]
    assert p.getlb(lb) is None and lb == [0.0, 0.0]
    p.getub(ub, 'y', 1)
    assert ub == [INF]
    assert p.getlb(lb, 1, 0) is None and lb == [0.0, 0.0]  # an empty range leaves the list
    assert p.getub(None) is None
    obj, rhs, rng, rt = [], [], [], []
    p.getobj(obj, 0, 1)
    p.getrhs(rhs, 'a', p.getConstraint(2))
    p.getrhsrange(rng, 0, 2)
    p.getrowtype(rt, 0, 2)
    assert (obj, rhs, rt) == ([3, 5], [4, 12, 18], ['L', 'L', 'L'])
    assert rng == [INF] * 3
    assert p.getnamelist(2) == ['x', 'y'] and p.getnamelist(1, 1, 2) == ['b', 'c']
    assert p.getIndexFromName(2, 'y') == 1 and p.getIndexFromName(1, 'nope') < 0
    assert p.getcoef('c', 'x') == 3.0


def test_count_then_data_with_a_short_buffer(p):
    start, ind, val = [], [], []
    # Four coefficients in the rows; room for two.
    assert p.getrows(start, ind, val, 2, 0, 2) is None
    x, y = p.getVariable()
    assert start == [0, 1, 2, 4] and ind == [x, y] and val == [1.0, 2.0]
    p.getrows(start, ind, val, 10, 2, 2)
    assert (start, ind, val) == ([0, 2], [x, y], [3.0, 2.0])
    start = []
    p.getrows(start, None, None, 0, 0, p.attributes.rows - 1)
    assert start == [0, 1, 2, 4]
    s, r, v = [], [], []
    p.getcols(s, r, v, 1, 0, 1)
    a, b, c = p.getConstraint()
    assert (s, r, v) == ([0, 2, 4], [a], [1.0])
    # Nothing quadratic: the count, with the lists untouched.
    keep = ['keep']
    assert p.getmqobj(keep, keep, keep, 100, 0, 1) == 0 and keep == ['keep']
    assert p.getqrowqmatrix('a', keep, keep, keep, 5, 0, 1) == 0 and keep == ['keep']


@pytest.mark.parametrize('call, message', [
    (lambda p: p.getobj([], 1, 0), 'Empty range of columns requested'),
    (lambda p: p.getrows([], [], [], 5, 2, 1), 'Empty range of rows requested'),
    (lambda p: p.getrowtype([], 2, 1), 'Empty range of rows requested'),
    (lambda p: p.getcols([], None, None, 5, 1, 0), 'Empty range of columns requested'),
    (lambda p: p.getcoltype([], 1, 0), 'Empty or invalid range of columns requested'),
    (lambda p: p.getobj(None, 0, 1), 'Must provide argument objcoef'),
    (lambda p: p.getrhs(None, 0, 1), 'Must provide argument: rng or rhs'),
    (lambda p: p.getrhsrange(None, 0, 1), 'Must provide argument: rng or rhs'),
    (lambda p: p.getrowtype(None, 0, 1), 'Must provide argument rowtype'),
    (lambda p: p.getcoltype(None, 0, 1), 'Must provide argument coltype'),
    (lambda p: p.getqrows(None), 'Must provide argument rowind'),
    (lambda p: p.getcols(None, None, None, 5, 0, 1), 'Must provide at least one of arguments start, rowind, rowcoef'),
    (lambda p: p.calcslacks(None, []), 'Must provide arguments solution, slacks'),
    (lambda p: p.calcobjective(None), 'Must provide argument solution'),
    (lambda p: p.calcreducedcosts([0, 0, 0], None, None), 'Must provide arguments duals, djs'),
    (lambda p: p.calcsolinfo([1, 1], None, 0), 'Must provide arguments solution, duals'),
    (lambda p: p.getpivotorder(None), 'Must provide argument pivotorder'),
    (lambda p: p.loadbasis([0, 1, 1], None), 'Must provide arguments rowstat, colstat'),
    (lambda p: p.getpresolvemap([], None), 'Must provide arguments rowmap, colmap'),
    (lambda p: p.presolverow('L', [0], [1.0], 1, 5, None, []),
     'Must provide arguments origcolind, origrowcoef, colind, rowcoef'),
    (lambda p: p.loadbasis([0], [1, 1]), 'Mismatched lengths in arguments: expected 3, found 1'),
    (lambda p: p.btran([1, 0]), 'Mismatched lengths in arguments: expected 3, found 2'),
    (lambda p: p.calcslacks([1], []), 'Mismatched lengths in arguments: expected 2, found 1'),
    (lambda p: p.getnamelist(4), r'Argument type must be 1 \(rows\), 2 \(columns\), or 3 \(sets\)'),
    (lambda p: p.getnamelist(1, 0, 3), 'Arguments first and last must be such that 0 <= first <= last'),
    (lambda p: p.getnamelist(3, 0, 0), 'No names for type chosen'),
    (lambda p: p.getnamelist(3), 'Arguments first and last must be such that'),
    (lambda p: p.setdefaultcontrol('NoSuchControl'), "^Incorrect control name in setdefaultcontrol: 'NoSuchControl'$"),
    (lambda p: p.presolverow('\u20ac', [0], [1.0], 1, 5, [], []), 'one character of one byte'),
])
def test_refusals(p, call, message):
    with pytest.raises(quarvo.InterfaceError, match=message):
        call(p)


def test_calculations(p):
    slacks = ['old'] * 7
    p.calcslacks([2, 6], slacks)
    assert slacks == [2, 0, 0]
    p.calcslacks([1, 1], slacks)
    assert slacks == [3, 10, 13]  # 4 - 1, 12 - 2, 18 - 5
    assert p.calcobjective([2, 6]) == 36
    assert p.calcobjn(0, [1, 1]) == 8
    djs = []
    # Duals (0, 1.5, 1) price both columns out: 3 - 3*1 and 5 - 2*1.5 - 2*1.
    p.calcreducedcosts([0, 1.5, 1], [2, 6], djs)
    assert djs == [0, 0]
    # The largest bound or row violation of (5, 5): 3x + 2y = 25 > 18.
    assert p.calcsolinfo([5, 5], [0, 0, 0], 0) == 7


def basis_matrix(p):
    """B with the columns of the basic variables in pivot order: A's column
    for a column, the unit column for a row's slack."""
    order = []
    p.getpivotorder(order)
    a = np.array([[1, 0], [0, 2], [3, 2]], dtype=float)
    cols = []
    for v in order:
        if isinstance(v, quarvo.constraint):
            cols.append(np.eye(3)[p.getIndex(v)])
        else:
            cols.append(a[:, p.getIndex(v)])
    return order, np.column_stack(cols)


def test_btran_and_ftran_solve_with_the_basis_matrix(p):
    p.solve()
    order, B = basis_matrix(p)
    x, y = p.getVariable()
    assert order == [p.getConstraint(0), x, y]
    v = [1.0, -2.0, 0.5]
    f, b = list(v), list(v)
    p.ftran(f)
    p.btran(b)
    assert np.allclose(f, np.linalg.solve(B, v))
    assert np.allclose(b, np.linalg.solve(B.T, v))
    # The condition number of B in the 1-norm, as NumPy gives it.
    assert p.basisstability(0, 0, 0) == pytest.approx(np.linalg.cond(B, 1))


def test_bases_and_pivots(p):
    p.solve()
    rs, cs = [], []
    p.getbasis(rs, cs)
    assert (rs, cs) == ([1, 2, 2], [1, 1])  # a's slack basic, b and c at their upper side
    assert p.getbasisval(None, 'y') == (0, 1)
    prs, pcs, rm, cm = [], [], [], []
    p.getpresolvebasis(prs, pcs)
    p.getpresolvemap(rm, cm)
    assert (prs, pcs, rm, cm) == (rs, cs, [0, 1, 2], [0, 1])
    # Row b's slack entering: y falls as the slack rises, x rises to keep c
    # tight, until a's slack (4 - x) reaches 0 at x = 4, y = 3: 27.
    objval, npiv = p.getpivots(p.getConstraint(1), None, None, 5)
    assert (objval, npiv) == (pytest.approx(27), 1)
    out, xs = [], []
    p.getpivots('b', out, xs, 1)
    assert len(out) == 1 and out[0] is p.getConstraint(0) and np.allclose(xs, [0, 6, 0, 4, 3])
    p.loadbasis([1, 1, 1], [0, 0])
    rs = []
    p.getbasis(rs, None)
    assert rs == [1, 1, 1]
    assert p.presolverow('L', ['y', 0, 'y'], [1.0, 2.0, 3.0], 4.0, 5, cols := [], coefs := []) == (4.0, 0)
    assert (cols, coefs) == ([0, 1], [2.0, 4.0])
    # Refused by name: the problem is scaled by Clp's own factors inside
    # every optimisation, never by the caller's.
    with pytest.raises(quarvo.SolverError, match='^QVRXscale is not available in this library$'):
        p.scale()


def test_mip_entities(p):
    q = quarvo.problem()
    load_small_ip(q)
    ct, ci, lim = [], [], []
    q.getmipentities(ct, ci, lim, None, None, None, None)
    assert (ct, ci) == (['I', 'I'], [0, 1])
    assert p.getmipentities([], [], [], [], [], [], []) is None


def test_save_restore_and_solution_files(p):
    p.controls.feastol = 1e-5
    p.solve()
    rs, cs = [], []
    p.getbasis(rs, cs)
    p.save()
    q = quarvo.problem()
    q.setOutputEnabled(False)
    q.restore('wyndor')
    assert q.getnamelist(2) == ['x', 'y'] and q.getnamelist(1) == ['a', 'b', 'c']
    assert q.controls.feastol == 1e-5
    qrs, qcs = [], []
    q.getbasis(qrs, qcs)
    assert (qrs, qcs) == (rs, cs)
    q.solve()
    assert q.attributes.lpobjval == pytest.approx(36)  # still a maximisation
    p.save('other.svf')
    with pytest.raises(quarvo.SolverError, match='cannot read the save file'):
        q.restore('missing')
    # A basis and a solution go out and come back.
    p.writebasis()
    p.writebinsol('w.sol')
    p.writeslxsol('w.slx')
    p.writeprtsol('w.prt')
    p.writesol('w.csv')
    r = quarvo.problem()
    r.setOutputEnabled(False)
    load_wyndor(r, colnames=['x', 'y'], rownames=['a', 'b', 'c'])
    r.readbasis('wyndor.bss')
    rrs, rcs = [], []
    r.getbasis(rrs, rcs)
    assert (rrs, rcs) == (rs, cs)
    r.readbinsol('w.sol')
    x = []
    r.getlpsol(x)
    assert x == [2, 6]
    r.readslxsol('w.slx')
    assert '"y",6' in open('w.csv').read()
    with pytest.raises(TypeError):
        r.readbasis()


def test_names_settings_and_errors(p):
    p.setprobname('renamed')
    assert p.name() == 'renamed'
    with pytest.raises(quarvo.SolverError):
        p.readbasis('missing.bss')
    assert 'missing.bss' in p.getlasterror()
    assert p.getlasterror(1, 2) == p.getlasterror()
    p.controls.feastol = 0.5
    p.setdefaultcontrol('FEASTOL')
    assert p.controls.feastol == 1e-6
    p.controls.feastol = 0.5
    p.setdefaults(1)
    assert p.controls.feastol == 1e-6
    assert p.getcontrolinfo('feastol') == (7003, 3)
    p.setmessagestatus(4, 0)
    assert p.getmessagestatus(4) == 0
    p.setlogfile('log.txt')


def test_directives_and_iis_data_come_back_into_lists(p):
    ip = quarvo.problem()
    ip.setOutputEnabled(False)
    load_small_ip(ip)
    assert ip.getdirs([], [], [], [], []) is None  # none loaded
    ip.loaddirs([0, 1], [3, 1], ['U', 'D'], [1.5, 2.5], [0.5, 0.25])
    lists = [[] for _ in range(5)]
    ip.getdirs(*lists)
    assert lists == [ip.getVariable(), [3, 1], ['U', 'D'], [1.5, 2.5], [0.5, 0.25]]
    with pytest.raises(quarvo.InterfaceError, match=r'Must provide arguments \(as lists\) to getdirs'):
        ip.getdirs([], None, [], [], [])
    # x <= 1 and x >= 2 with 0 <= x <= 10: both rows form the IIS.
    inf = quarvo.problem()
    inf.setOutputEnabled(False)
    inf.loadproblem('inf', 'LG', [1, 2], None, [1], [0, 2], None, [0, 1], [1, 1], [0], [10])
    assert inf.iisfirst(0) == 0
    rows, contype, isolated = [], [], []
    inf.getiisdata(1, rows, None, contype, None, None, None, isolated, None)
    assert len(rows) == 2 and all(r is c for r, c in zip(rows, inf.getConstraint()))
    assert contype == ['L', 'G']
    assert all(isinstance(v, str) for v in isolated) and isolated == ['-1', '-1']


def filled(n, call):
    """The n lists call(*lists) filled."""
    lists = tuple([] for _ in range(n))
    call(*lists)
    return lists


# On the solved problem: x = 2 and y = 6, the duals of the rows (0, 1.5, 1).
# (name, call, expected)
SOLVED = [
    # The basis stays optimal while x's and y's bounds stay on their side of
    # the values it gives them.
    ('bndsa', lambda p: filled(4, lambda *l: p.bndsa(['x', 'y'], *l)),
     ([-INF, -INF], [2.0, 6.0], [2.0, 6.0], [INF, INF])),
    # The duals of rows b and c are unique, so both ends of each range are them.
    ('estimaterowdualranges',
     lambda p: filled(2, lambda lo, up: p.estimaterowdualranges(['b', 'c'], 100, lo, up)),
     ([1.5, 1.0], [1.5, 1.0])),
    ('getobjn', lambda p: filled(1, lambda o: p.getobjn(0, o, 0, 1)), ([3.0, 5.0],)),
    # The ids and types of the library's header; arguments of a method without any are ignored.
    ('getattribinfo', lambda p: (p.getattribinfo('lpobjval'), p.getattribinfo('rows'), p.getcontrolinfo('feastol')),
     ((2001, 3), (1124, 1), (7003, 3))),
    ('crossoverlpsol', lambda p: p.crossoverlpsol(1, 2), 0),
    ('getindicators', lambda p: filled(2, lambda c, m: p.getindicators(c, m, 0, 2)),
     ([-1, -1, -1], [0, 0, 0])),
]


@pytest.mark.parametrize('name,call,expected', SOLVED, ids=[s[0] for s in SOLVED])
def test_queries_of_the_solved_problem(p, name, call, expected):
    p.lpoptimize()
    assert call(p) == expected


def test_quadratic_queries_read_back_what_was_set(p):
    x, y = p.getVariable()
    assert p.getqobj('x', 'y') == 0.0
    p.chgqobj(0, 1, 2.0)
    assert p.getqobj(x, y) == p.getqobj(1, 0) == 2.0
    p.addqmatrix('c', [0, 1], [1, 1], [1.0, 3.0])
    assert (p.getqrowcoeff('c', 'x', 'y'), p.getqrowcoeff(2, 1, 1), p.getqrowcoeff(2, 0, 0)) == (1.0, 3.0, 0.0)
    c1, c2, coef = [], [], []
    assert p.getqrowqmatrixtriplets('c', c1, c2, coef) is None
    assert (c1, c2, coef) == ([x, y], [y, y], [1.0, 3.0])
    kept = ['kept']
    assert p.getqrowqmatrixtriplets('a', kept) is None and kept == ['kept']   # no terms: lists untouched


def test_a_presolved_basis_loaded_into_a_fresh_problem_needs_no_iteration(p, capfd):
    p.lpoptimize()
    rows, cols = [], []
    p.getpresolvebasis(rows, cols)
    q = quarvo.problem()
    load_wyndor(q)
    q.setOutputEnabled(False)
    q.loadpresolvebasis(rows, cols)
    again = [], []
    q.getpresolvebasis(*again)
    assert again == (rows, cols)
    q.lpoptimize()
    assert q.getAttrib('simplexiter') == 0 and q.getAttrib('lpobjval') == 36.0
    # The controls that differ from their defaults, one per line.
    q.setOutputEnabled(True)
    q.setControl('feastol', 0.5)
    capfd.readouterr()
    q.dumpcontrols()
    assert capfd.readouterr().out == 'feastol = 0.5\n'
