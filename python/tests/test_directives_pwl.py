"""Directives, row sets, the tuner, piecewise-linear and general
constraints through quarvo.problem: what is stored reads back, the
argument rules, and problems whose optima are worked out by hand."""
import pytest

import quarvo


def columns(p, obj, lo, up, names=None):
    """Columns with the objective given, bounds lo..up and no rows."""
    n = len(obj)
    p.loadproblem('f', [], [], None, obj, [0] * (n + 1), None, [], [], [lo] * n, [up] * n,
                  colnames=names or ['x%d' % j for j in range(n)])


def solved(p):
    p.optimize()
    x = []
    p.getmipsol(x)
    return p.getAttrib('mipobjval'), x


def test_piecewise_linear_store_and_a_minimum_worked_by_hand():
    p = quarvo.problem()
    # min y with y = f(x) through (0,1) (1,0) (2,1) (3,0) and 1.5 <= x <= 2.5:
    # f is 0.5 at both ends of that interval and above it between.
    columns(p, [0, 1], -100, 100, ['x', 'y'])
    p.chgbounds([0, 0], ['L', 'U'], [1.5, 2.5])
    p.addpwlcons(['x'], ['y'], [0], [0, 1, 2, 3], [1, 0, 1, 0])
    assert p.getAttrib('pwlcons') == 1
    col, res, start, xv, yv = [], [], [], [], []
    assert p.getpwlcons(col, res, start, xv, yv, 10, 0, 0) == 4
    assert [v.name for v in col] == ['x'] and [v.name for v in res] == ['y']
    assert start == [0, 4] and xv == [0, 1, 2, 3] and yv == [1, 0, 1, 0]
    objective, x = solved(p)
    assert objective == pytest.approx(0.5)
    assert x[0] == pytest.approx(1.5) or x[0] == pytest.approx(2.5)
    # No room for breakpoints: the total and the starts all the same, the
    # value lists emptied.
    xv, yv, start = ['old'], ['old'], []
    assert p.getpwlcons(None, None, start, xv, yv, 0, 0, 0) == 4
    assert xv == [] and yv == [] and start == [0, 4]
    with pytest.raises(quarvo.InterfaceError, match='^Empty range of piecewise linear constraints requested$'):
        p.getpwlcons(None, None, None, None, None, 10, 1, 0)
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 3, found 2$'):
        p.addpwlcons([0], [1], [0], [0, 1, 2], [0, 1])
    p.addpwlcons(col=[0], resultant=[1], start=[0], xval=[0, 1, 2], yval=[0, 1, 4])
    assert p.getpwlcons(None, None, start, None, None, 0, 0, 1) == 7 and start == [0, 4, 7]
    p.delpwlcons([0])
    assert p.getAttrib('pwlcons') == 1
    with pytest.raises(quarvo.SolverError):
        p.lpoptimize()


@pytest.mark.parametrize('build, expected', [
    # min y = max(x0, x1, 3) with x0 + x1 >= 10: both at 5.
    (lambda p: (p.addrows('G', [10], [0, 2], [0, 1], [1, 1]),
                p.addgencons([quarvo.gencons_max], [2], [0], [0, 1], [0], [3.0])), 5.0),
    # min y = |x0| with x0 <= -2.
    (lambda p: (p.chgbounds([0], ['U'], [-2]), p.addgencons([quarvo.gencons_abs], [2], [0], [0])), 2.0),
    # max y = min(x0, x1) with x0 + x1 <= 8, as min -y.
    (lambda p: (p.addrows('L', [8], [0, 2], [0, 1], [1, 1]), p.chgobj([2], [-1.0]),
                p.addgencons([quarvo.gencons_min], [2], [0], [0, 1])), -4.0),
])
def test_general_constraints_worked_by_hand(build, expected):
    p = quarvo.problem()
    columns(p, [0, 0, 1], -10, 10)
    build(p)
    assert solved(p)[0] == pytest.approx(expected)


def test_general_constraint_store():
    p = quarvo.problem()
    columns(p, [0, 0, 0, 0], 0, 10)
    p.addgencons([quarvo.gencons_max, quarvo.gencons_abs], ['x3', 'x2'], [0, 2], ['x0', 'x1', 'x0'], [0, 2],
                 [2.5, 4.0])
    # Without values: a count of 0 is passed.
    p.addgencons([quarvo.gencons_abs], [3], [0], [1])
    assert p.getAttrib('gencons') == 3
    types, res, cs, cols, vs, vals = [], [], [], [], [], []
    assert p.getgencons(types, res, cs, cols, 10, vs, vals, 10, 0, 2) == (4, 2)
    assert types == [quarvo.gencons_max, quarvo.gencons_abs, quarvo.gencons_abs]
    assert [v.name for v in res] == ['x3', 'x2', 'x3'] and [v.name for v in cols] == ['x0', 'x1', 'x0', 'x1']
    assert cs == [0, 2, 3, 4] and vs == [0, 2, 2, 2] and vals == [2.5, 4.0]
    cols, vals = ['old'], ['old']
    assert p.getgencons(None, None, None, cols, 0, None, vals, 0, 0, 0) == (2, 2)
    assert cols == [] and vals == []
    with pytest.raises(quarvo.InterfaceError, match='^Empty range of general constraints requested$'):
        p.getgencons(None, None, None, None, 0, None, None, 0, 2, 1)
    p.delgencons([0, 1])
    assert p.getAttrib('gencons') == 1


def test_directives_and_row_sets(tmp_path):
    p = quarvo.problem()
    p.loadproblem('d', 'LG', [4, 1], None, [1, 2, 3], [0, 2, 3, 4], None, [0, 1, 0, 1], [1, 3, 2, 1],
                  [0, 0, 0], [10, 10, 10], colnames=['a', 'b', 'c'], rownames=['r0', 'r1'])
    p.loaddirs(['c', 'a'], [5, 7], ['U', 'D'], [1.5, 0.0], [0.25, 2.0])
    p.loadbranchdirs(['b'])
    path = tmp_path / 'dirs.txt'
    p.writedirs(str(path))
    assert path.read_text().splitlines()[1:] == ['c 5 U 1.5 0.25', 'a 7 D 0 2', 'b 0 N 0 0']
    p.loaddirs([], None)
    p.readdirs(filename=str(path))
    p.writedirs(str(path))
    assert path.read_text().splitlines()[1:] == ['c 5 U 1.5 0.25', 'a 7 D 0 2', 'b 0 N 0 0']
    p.loaddirs(['a'], dir=['U'], uppseudo=[1.5])                 # the rest NULL
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 1$'):
        p.loadbranchdirs(['a', 'b'], [1])
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument colind$'):
        p.loaddirs(None)
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument rowind$'):
        p.loadmodelcuts(None)
    p.loaddelayedrows(['r1'])
    p.loadmodelcuts([0, 'r1'])
    p.loadsecurevecs(['r0', 'r1'], None)
    p.loadsecurevecs(None, ['c'])
    with pytest.raises(quarvo.SolverError):
        p.loaddelayedrows([5])
    with pytest.raises(quarvo.SolverError, match='line 1'):
        bad = tmp_path / 'bad.txt'
        bad.write_text('a 1 Q 0 0\n')
        p.readdirs(str(bad))


@pytest.mark.parametrize('complement, objective, point', [
    (1, 10.0, [10.0, 0.0]),     # b = 1 forces x <= 2: 2 + 5 < 10
    (-1, 15.0, [10.0, 1.0]),    # b = 0 forces it: b = 1 frees x
    (0, 7.0, [2.0, 1.0]),       # no indicator: the row always holds
])
def test_indicator_rows_worked_by_hand(complement, objective, point):
    """max x + 5b, x in [0, 10], b binary, with the row x <= 2 made to
    hold only where the indicator says."""
    p = quarvo.problem()
    p.loadproblem('ind', 'L', [2], None, [1, 5], [0, 1, 1], None, [0], [1.0], [0, 0], [10, 1], coltype=['B'],
                  entind=[1], colnames=['x', 'b'], rownames=['r'])
    p.chgobjsense(-1)
    p.setindicators(['r'], ['b'], [complement])
    cols, comps = [], []
    p.getindicators(cols, comps, 0, 0)
    assert (cols, comps) == (([p.getVariable(1)], [complement]) if complement else ([-1], [0]))
    assert solved(p) == (objective, point)
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 1, found 2$'):
        p.setindicators(['r'], ['b', 'x'], [1])


def test_presolve_directives_read_back():
    p = quarvo.problem()
    p.loadproblem('d', 'LG', [4, 1], None, [1, 2, 3], [0, 2, 3, 4], None, [0, 1, 0, 1], [1, 3, 2, 1],
                  [0, 0, 0], [10, 10, 10], colnames=['a', 'b', 'c'], rownames=['r0', 'r1'])
    p.loadpresolvedirs(['c', 'a'], [5, 7], ['U', 'D'], [1.5, 0.0], [0.25, 2.0])
    lists = [], [], [], [], []
    assert p.getdirs(*lists) is None
    a, b, c = p.getVariable()
    assert lists == ([c, a], [5, 7], ['U', 'D'], [1.5, 0.0], [0.25, 2.0])
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument colind$'):
        p.loadpresolvedirs(None)


def test_the_tuner_keeps_settings_that_solve_alike(tmp_path):
    p = quarvo.problem()
    p.loadproblem('wyndor', 'LLL', [4, 12, 18], None, [3, 5], [0, 2, 4], None, [0, 2, 1, 2], [1, 3, 2, 2],
                  [0, 0], [1e20, 1e20])
    p.chgobjsense(-1)
    method = tmp_path / 'method.txt'
    p.tunerwritemethod(str(method))
    assert 'defaultalg=4' in method.read_text()
    method.write_text('defaultalg=3\ndefaultalg=2 feastol=1e-7\n')
    p.tunerreadmethod(methodfile=str(method))
    p.tune()
    p.tune('d')
    assert p.getControl('defaultalg') in (1, 2, 3)
    p.lpoptimize()
    assert p.getAttrib('lpobjval') == pytest.approx(36.0)
    method.write_text('nosuchcontrol=1\n')
    with pytest.raises(quarvo.SolverError, match='line 1'):
        p.tunerreadmethod(str(method))
