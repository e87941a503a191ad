"""Problem files read and written through quarvo.problem, copies of a
problem, its objects by index and their indices, its own output switch.

Every test that writes files runs in a fresh temporary directory.
"""
import numpy as np
import pytest

import quarvo

from conftest import load_small_ip, load_wyndor

LONG = 'v' * 200


@pytest.fixture(autouse=True)
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)


def load_mixed(p):
    """Columns x in [0, 4], s semi-continuous (0 or 2 <= s <= 10) and a
    200-character integer column in [0, 5]; rows e: x + s = 3 (E),
    r: 1 <= s + n <= 4 (R), g: x + n >= 1 (G), l: x - n <= 2 (L)."""
    p.loadproblem('mixed', ['E', 'R', 'G', 'L'], [3, 4, 1, 2], [0, 3, 0, 0], [1, 2, 3],
                  [0, 3, 5, 8], None, [0, 2, 3, 0, 1, 1, 2, 3], [1, 1, 1, 1, 1, 1, 1, -1],
                  [0, 0, 0], [4, 10, 5], coltype=['S', 'I'], entind=[1, 2], limit=[2, 0],
                  colnames=['x', 's', LONG], rownames=['e', 'r', 'g', 'l'])


def model_of(p):
    """What the optimizer holds, read back through the problem's methods."""
    n, m = p.attributes.cols, p.attributes.rows
    lb, ub, ct, rt, rhs, rng = [], [], [], [], [], []
    p.getlb(lb)
    p.getub(ub)
    p.getcoltype(ct, 0, n - 1)
    p.getrowtype(rt, 0, m - 1)
    p.getrhs(rhs, 0, m - 1)
    p.getrhsrange(rng, 0, m - 1)
    return dict(cols=p.getnamelist(2), rows=p.getnamelist(1), lb=lb, ub=ub, coltype=ct, rowtype=rt,
                rhs=rhs, rng=rng)


@pytest.mark.parametrize('filename, flags', [('m.lp', 'l'), ('m.mps', '')])
def test_write_then_read_keeps_names_bounds_types_and_senses(filename, flags):
    p = quarvo.problem()
    load_mixed(p)
    p.write(filename, flags)
    q = quarvo.problem()
    q.read(filename, flags)
    want = model_of(p)
    assert model_of(q) == want
    assert want['rowtype'] == ['E', 'R', 'G', 'L'] and want['coltype'] == ['C', 'S', 'I']
    # The new Python objects mirror the file, position by position.
    vs = q.getVariable()
    assert [v.name for v in vs] == ['x', 's', LONG]
    assert [(v.lb, v.ub) for v in vs] == [(0, 4), (0, 10), (0, 5)]
    assert [v.vartype for v in vs] == [quarvo.continuous, quarvo.semicontinuous, quarvo.integer]
    assert [q.getIndex(v) for v in vs] == [0, 1, 2]
    inf = 1e20
    assert [(c.name, c.lb, c.ub) for c in q.getConstraint()] == [
        ('e', 3, 3), ('r', 1, 4), ('g', 1, inf), ('l', -inf, 2)]
    # The threshold went through the file too.
    limit = []
    q.getmipentities(None, None, limit, None, None, None, None)
    assert limit == [2, 0]


def test_read_replaces_every_object_and_a_failed_read_keeps_them():
    p = quarvo.problem()
    load_mixed(p)
    p.write('m.lp', 'l')
    q = quarvo.problem()
    load_wyndor(q)
    old = q.getVariable()
    q.read('m.lp', 'l')
    new = q.getVariable()
    assert len(new) == 3 and not any(v is w for v in new for w in old)
    with pytest.raises(quarvo.ModelError):
        q.getIndex(old[0])
    # A file that is not there, one that is broken, and a read without a
    # file name leave the problem and its objects as they were.
    with open('broken.lp', 'w') as f:
        f.write('Minimize\n obj: x\nSubject To\n c: x <=\nEnd\n')
    for args, error in [(('none.lp', 'l'), quarvo.SolverError), (('broken.lp', 'l'), quarvo.SolverError),
                        ((), TypeError)]:
        with pytest.raises(error):
            q.read(*args)
        assert q.getVariable() == new and q.attributes.cols == 3
        assert [q.getIndex(v) for v in new] == [0, 1, 2]
    with pytest.raises(quarvo.SolverError, match='line'):
        q.read('broken.lp', 'l')


def test_a_file_name_is_used_as_given():
    p = quarvo.problem()
    load_wyndor(p, colnames=['x', 'y'])
    p.write('with space; $(x).lp', 'l')
    q = quarvo.problem()
    q.read('with space; $(x).lp', 'l')
    assert q.getnamelist(2) == ['x', 'y']
    with pytest.raises(quarvo.SolverError):
        p.write('no/such/folder/m.lp', 'l')


def test_a_copy_is_an_independent_problem_sharing_the_objects():
    p = quarvo.problem()
    load_wyndor(p)
    p.controls.feastol = 1e-5
    c = p.copy()
    assert all(a is b for a, b in zip(c.getVariable(), p.getVariable()))
    assert all(a is b for a, b in zip(c.getConstraint(), p.getConstraint()))
    assert [c.getIndex(x) for x in p.getVariable()] == [p.getIndex(x) for x in p.getVariable()]
    assert c.controls.feastol == 1e-5
    c.addrows(['L'], [1], [0, 1], [0], [1.0])
    assert (c.attributes.rows, p.attributes.rows) == (4, 3)
    assert len(c.getConstraint()) == 4 and len(p.getConstraint()) == 3
    c.solve()
    p.solve()
    # Max 3x + 5y with x <= 1 added: y = 6, x = 1 gives 33; p keeps 36.
    assert c.attributes.lpobjval == pytest.approx(33)
    assert p.attributes.lpobjval == pytest.approx(36)


def test_objects_by_index_in_every_argument_form():
    p = quarvo.problem()
    load_mixed(p)
    x, s, n = p.getVariable()
    assert p.getVariable(2) is n
    assert p.getVariable(np.int64(1)) is s
    for args, kwargs in [(([0, 2],), {}), ((), {'index': [0, 2]}), ((np.array([0, 2]),), {}), ((((0,), [2]),), {})]:
        assert p.getVariable(*args, **kwargs) == [x, n]
    assert p.getVariable(first=1, last=2) == [s, n]
    assert p.getConstraint(first=0, last=0) == [p.getConstraint(0)]
    with pytest.raises(IndexError):
        p.getVariable(3)
    for kwargs, message in [({'first': 1}, "must be both nonnegative"),
                            ({'first': 0, 'last': 3}, "are out of range"),
                            ({'index': 0, 'first': 0, 'last': 1}, "cannot be specified"),
                            ({'index': ['a']}, "must contain only integers"),
                            ({'index': [0.0]}, "must contain only integers")]:
        with pytest.raises(quarvo.ModelError, match=message):
            p.getVariable(**kwargs)
    other = quarvo.problem()
    load_wyndor(other)
    for obj in [other.getVariable(0), 'x', 3]:
        with pytest.raises(quarvo.ModelError, match='need variable, constraint, or SOS'):
            p.getIndex(obj)
    assert p.getSOS() == []


def test_the_problem_output_switch(capfd):
    p = quarvo.problem()
    load_wyndor(p)
    assert p.getOutputEnabled() is True
    p.setOutputEnabled(np.int32(0))
    assert p.getOutputEnabled() is False
    p.solve()
    assert capfd.readouterr().out == ''
    p.setOutputEnabled(True)
    p.solve()
    assert 'optimal' in capfd.readouterr().out
    with pytest.raises(quarvo.ModelError, match='should be True or False'):
        p.setOutputEnabled('no')
    assert p.getOutputEnabled() is True


def test_flag_g_selects_the_nonlinear_writer():
    p = quarvo.problem()
    load_wyndor(p)
    # The nonlinear writer has a format of its own, which shows it was chosen.
    p.write('m.txt', 'g')
    with open('m.txt') as f:
        assert f.readline() == 'QSLPFILE 1\n'
    p.write('m.txt', 'l')
    with open('m.txt') as f:
        assert not f.readline().startswith('QSLPFILE')


def test_names_beyond_one_block_of_256():
    n = 300
    p = quarvo.problem()
    names = ['c%d_%s' % (j, 'x' * (j % 40)) for j in range(n)]
    p.loadproblem('many', ['L'], [1], None, [1] * n, list(range(n + 1)), None, [0] * n, [1] * n,
                  [0] * n, [1] * n, colnames=names)
    p.write('many.mps')
    q = quarvo.problem()
    q.read('many.mps')
    assert [v.name for v in q.getVariable()] == names


def objective_of(program, filename, *options):
    """The optimum another solver finds for the file, or None without it."""
    import shutil
    import subprocess
    path = shutil.which(program)
    if path is None:
        return None
    out = subprocess.run([path, filename, *options, 'solve'], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith('Optimal objective') or line.startswith('Objective value:'):
            return float(line.split()[2])
    raise AssertionError(out)


def test_written_files_give_clp_and_cbc_the_same_optimum():
    # min -x - 2y + z + 3  s.t.  1 <= x + y <= 4,  x - z >= -2,  y + z = 3,
    # x free, -1 <= y <= 5, z >= 0. With z = 3 - y the objective is
    # 6 - x - 3y; x + y <= 4 and y <= 3 give x = 1, y = 3, z = 0: -4.
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.loadproblem('cmp', ['R', 'G', 'E'], [4, -2, 3], [3, 0, 0], [-1, -2, 1], [0, 2, 4, 6], None,
                  [0, 1, 0, 2, 1, 2], [1, 1, 1, 1, -1, 1], [-1e20, -1, 0], [1e20, 5, 1e20],
                  colnames=['x', 'y', 'z'])
    p.chgobj([-1], [-3.0])
    p.lpoptimize('')
    assert p.attributes.lpobjval == pytest.approx(-4)
    p.write('cmp.mps')
    clp = objective_of('clp', 'cmp.mps')
    if clp is None:
        pytest.skip('clp is not installed')
    assert clp == pytest.approx(-4)
    # max 5x + 4y, integers: 20 at (4, 0), written as a maximisation.
    # Integer columns without an upper bound must not become binaries in
    # another reader. cbc takes "Maximize" from an LP file; it reads an MPS
    # file's OBJSENSE section but minimises unless told on its command line.
    ip = quarvo.problem()
    load_small_ip(ip)
    for name, flags, options in (('ip.mps', '', ('-maximize',)), ('ip.lp', 'l', ())):
        ip.write(name, flags)
        cbc = objective_of('cbc', name, *options)
        if cbc is not None:
            assert cbc == pytest.approx(20)


def test_a_range_row_read_from_an_lp_file_reaches_clp_through_mps():
    # min x + 2y  s.t.  2 <= x + y <= 5,  x, y >= 0: 2 at (2, 0). The LP
    # file has no problem name; the MPS file must still say FREE after a
    # name, or clp splits its lines by columns and reads no column at all.
    with open('ranged.lp', 'w') as f:
        f.write('Minimize\n obj: x + 2 y\nSubject To\n r: 2 <= 1 x + 1 y <= 5\nEnd\n')
    p = quarvo.problem()
    lines = []
    p.addcbmessage(lambda prob, data, text, msgtype: lines.append(text), None, 0)
    p.read('ranged.lp', 'l')
    p.lpoptimize('')
    assert p.attributes.lpobjval == pytest.approx(2) and p.getSolution() == pytest.approx([2, 0])
    assert p.name() == ''
    p.write('ranged.mps')
    assert 'The problem has no name: the MPS file names it noname.' in lines
    assert open('ranged.mps').readline() == 'NAME noname FREE\n'
    q = quarvo.problem()
    q.read('ranged.mps')
    rhs, rng = [], []
    q.getrhs(rhs, 0, 0)
    q.getrhsrange(rng, 0, 0)
    assert q.name() == 'noname' and rhs == [5] and rng == [3]
    clp = objective_of('clp', 'ranged.mps')
    if clp is None:
        pytest.skip('clp is not installed')
    assert clp == pytest.approx(2)


@pytest.mark.parametrize('filename, flags', [('m.lp', 'l'), ('m.mps', '')])
def test_a_problem_built_from_modelling_objects_comes_back_from_its_file(filename, flags):
    x = quarvo.var(name='x', ub=4)
    s = quarvo.var(name='s', vartype=quarvo.semicontinuous, ub=10, threshold=2)
    n = quarvo.var(name=LONG, vartype=quarvo.integer, lb=-1, ub=5)
    b = quarvo.var(name='b', vartype=quarvo.binary)
    f = quarvo.var(name='f', lb=-quarvo.infinity)
    rows = [quarvo.constraint(x + s == 3, name='e'), quarvo.constraint(body=s + n, lb=1, ub=4, name='r'),
            quarvo.constraint(x + n + b >= 1, name='g'), quarvo.constraint(x - n + f <= 2, name='l')]
    p = quarvo.problem()
    p.addVariable(x, s, n, b, f)
    p.addConstraint(rows)
    p.setObjective(x + 2 * s + 3 * n - f)
    p.write(filename, flags)
    q = quarvo.problem()
    q.read(filename, flags)
    got = q.getVariable()
    # Names reach the optimizer from the modelling objects cut at 150 bytes
    # (a name of 200 goes whole through loadproblem, as tested above).
    assert [v.name for v in got] == [v.name[:150] for v in (x, s, n, b, f)]
    assert [(v.lb, v.ub, v.vartype) for v in got] == [(v.lb, v.ub, v.vartype) for v in (x, s, n, b, f)]
    assert [(c.name, c.lb, c.ub) for c in q.getConstraint()] == [(c.name, c.lb, c.ub) for c in rows]
    senses = []
    q.getrowtype(senses, 0, 3)
    assert senses == ['E', 'R', 'G', 'L']
    assert model_of(q) == model_of(p)


def test_copy_of_a_modelled_problem_and_nonlinear_content_choosing_the_nonlinear_calls():
    x, y = quarvo.var(name='x'), quarvo.var(name='y')
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.addVariable(x, y)
    p.addConstraint(x <= 4, 2 * y <= 12, 3 * x + 2 * y <= 18)
    p.setObjective(3 * x + 5 * y, sense=quarvo.maximize)
    c = p.copy()
    extra = x <= 1
    c.addConstraint(extra)
    assert c.getIndex(extra) == 3 and (c.attributes.rows, p.attributes.rows) == (4, 3)
    with pytest.raises(quarvo.ModelError):
        p.getIndex(extra)
    assert [c.getIndex(v) for v in (x, y)] == [p.getIndex(v) for v in (x, y)] == [0, 1]
    p.solve()
    c.solve()
    assert (p.getObjVal(), c.getObjVal()) == (pytest.approx(36), pytest.approx(33))
    # A nonlinear row moves writing, saving and restoring to the nonlinear
    # component: its errors name its functions. LP text cannot hold the
    # formulas, there is no nonlinear solution yet and no file "n.svx".
    p.addConstraint(quarvo.sin(x) <= 1)
    for call, name in [(lambda: p.write('n.lp', 'l'), 'QSLPwriteprob'), (lambda: p.restore('n', 'f'), 'QSLPrestore'),
                       (lambda: p.writeslxsol('n.slx'), 'QSLPwriteslxsol')]:
        with pytest.raises(quarvo.SolverError, match=name):
            call()
    p.save('n.svx')
    with open('n.svx') as f:
        assert f.readline() == 'QSLPFILE 1\n'
    p.restore('n')
