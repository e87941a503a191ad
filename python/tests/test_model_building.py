"""The model-building methods of quarvo.problem: what each sends to the
optimizer (read back from the optimizer itself), the conversions of their
arguments, keyword generations and missing arguments, and the variables
and constraints made for added columns and rows."""
import numpy as np
import pytest

import quarvo
from conftest import load_wyndor


@pytest.fixture
def wyndor():
    p = quarvo.problem()
    load_wyndor(p, colnames=['x', 'y'], rownames=['plant1', 'plant2', 'plant3'])
    return p


def infeasible_objects(p, x):
    """The variables of the columns, and constraints of the rows, that x
    leaves infeasible: the problem's own objects, by index."""
    p.loadlpsol(x)
    xs, cs = [], []
    p.getinfeas(xs, cs, None, None)
    return xs, cs


def objects(p, n):
    """Every variable and constraint of a problem whose n columns are
    nonnegative and whose rows are <= rows of nonnegative coefficients."""
    xs, _ = infeasible_objects(p, [-1.0] * n)
    _, cs = infeasible_objects(p, [1e6] * n)
    return xs, cs


# ---- single changes, read back -----------------------------------------------------

@pytest.mark.parametrize('call,read,want', [
    (lambda p: p.chgobj(['x', 1], [7.0, np.float32(0.5)]), 'obj', [7.0, 0.5]),
    (lambda p: p.chgobj(mindex=[1], obj=[2]), 'obj', [3.0, 2.0]),
    (lambda p: p.chgbounds([0, 'y', 1], 'LUL', [1, 9, -2]), 'lb', [1.0, -2.0]),
    (lambda p: p.chgbounds((0,), ('B',), (3,)), 'ub', [3.0, 1e20]),
    (lambda p: p.chgcoltype(np.array([1]), ['I']), 'coltype', ['C', 'I']),
    (lambda p: p.chgrhs(['plant3', 0], [20, 5]), 'rhs', [5.0, 12.0, 20.0]),
    (lambda p: p.chgrowtype(range(3), 'GEN'), 'rowtype', ['G', 'E', 'N']),
    (lambda p: p.chgrhsrange([2], [4.0]), 'rng', [1e20, 1e20, 4.0]),
    (lambda p: p.chgcoef('plant1', 'y', 2.5), 'matrix', {(0, 0): 1, (0, 1): 2.5, (1, 1): 2, (2, 0): 3, (2, 1): 2}),
    (lambda p: p.chgmcoef([0, 2], [0, 1], [0.0, 4.0]), 'matrix', {(1, 1): 2, (2, 0): 3, (2, 1): 4}),
    (lambda p: p.chgmcoef(mrow=[1], mcol=[0], dval=[1]), 'matrix',
     {(0, 0): 1, (1, 0): 1, (1, 1): 2, (2, 0): 3, (2, 1): 2}),
])
def test_changes_reach_the_optimizer(stored, wyndor, call, read, want):
    assert call(wyndor) is None
    assert getattr(stored(wyndor), read)() == want


def test_quadratic_changes_reach_the_optimizer(stored, wyndor):
    s = stored(wyndor)
    wyndor.chgqobj('x', 1, 3.0)
    wyndor.chgmqobj([0, 1], ['y', 1], [1.0, 2.0])
    assert (s.qobj(0, 1), s.qobj(1, 0), s.qobj(1, 1), s.qobj(0, 0)) == (1.0, 1.0, 2.0, 0.0)
    wyndor.addqmatrix('plant3', [0, 1], [0, 1], [1.0, 1.0])
    wyndor.chgqrowcoeff(2, 'x', 'y', 5.0)
    assert s.qrow(2) == {(0, 0): 1.0, (0, 1): 5.0, (1, 1): 1.0}
    assert s.attr(1031) == 1
    wyndor.delqmatrix(np.int64(2))
    wyndor.delqmatrix(-1)        # -1 is the quadratic objective
    assert s.qrow(2) == {} and s.attr(1030) == 0


def test_the_objective_sense_and_further_objectives(stored, wyndor):
    s = stored(wyndor)
    for sense, want in ((1, 1.0), (0, -1.0), (-1, -1.0), (1, 1.0), (7, -1.0)):
        wyndor.chgobjsense(sense)       # anything but 1 maximises
        assert s.dblattr(2008) == want
    wyndor.chgobjsense(sense=1)
    wyndor.addobj([0], [1.0], 2, 0.5)
    wyndor.addobj(colind=['y'], objcoef=[4.0])
    assert wyndor.getAttrib('objectives') == 3
    assert wyndor.getControl('priority', objidx=1) == 2 and wyndor.getControl('weight', objidx=2) == 1.0
    wyndor.chgobjn(1, [1], [6.0])
    wyndor.delobj(2)
    assert wyndor.getAttrib('objectives') == 2


def test_copycontrols(wyndor):
    other = quarvo.problem()
    other.setControl('feastol', 1.5e-5)
    wyndor.copycontrols(other)
    assert wyndor.getControl('feastol') == 1.5e-5
    with pytest.raises(quarvo.ModelError, match='^A problem must be passed for copying controls$'):
        wyndor.copycontrols(5)
    other.__exit__(None, None, None)
    with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
        wyndor.copycontrols(src=other)


def test_set_names(stored):
    p = quarvo.problem()
    with pytest.raises(quarvo.InterfaceError, match=r'^No global sets in problem, cannot use addsetnames\(\)$'):
        p.addsetnames(['a'])
    p.loadproblem('sets', 'L', [1], None, [1, 1, 1], [0, 1, 2, 3], None, [0, 0, 0], [1, 1, 1], [0] * 3, [1] * 3,
                  settype=['1', '2'], setstart=[0, 2, 3], setind=[0, 1, 2], refval=[1, 2, 1])
    p.addsetnames(['s\u00fc', b'b'])
    assert stored(p).names(3) == ['s\u00fc', 'b']
    p.addsetnames(names=['c'], start=1, end=1)
    assert stored(p).names(3) == ['s\u00fc', 'c']
    range_message = ('^Arguments first and last must be such that 0 <= first <= last <= '
                     r'problem.controls.sets - 1$')
    for args, error, message in [
        ((['a'], 1, 0), quarvo.InterfaceError, range_message),
        ((['a'], -1, 0), quarvo.InterfaceError, range_message),
        ((['a', 'b', 'c'], 0, 2), quarvo.InterfaceError, range_message),
        ((('a', 'b'),), quarvo.InterfaceError, '^Argument names must be a list of strings$'),
        ((['a'],), quarvo.InterfaceError, '^Size of list of strings does not match first and last arguments$'),
        ((['a', 3],), quarvo.ModelError, '^Element 1 of list is not a string: 3$'),
        ((['a\0b', 'c'],), ValueError, 'embedded null'),
    ]:
        with pytest.raises(error, match=message):
            p.addsetnames(*args)
    assert stored(p).names(3) == ['s\u00fc', 'c']


def test_delindicators_checks_its_range():
    p = quarvo.problem()
    with pytest.raises(quarvo.InterfaceError, match=r'^No rows in problem, cannot use delindicators\(\)$'):
        p.delindicators()
    load_wyndor(p)
    message = '^Arguments first and last must be such that first <= last and must be within the range of rows$'
    for first, last in ((3, 2), (-1, 0), (0, 3)):
        with pytest.raises(quarvo.InterfaceError, match=message):
            p.delindicators(first, last)
    p.delindicators()
    p.delindicators(start=1, end=2)


def test_fixmipentities_and_glblimit(stored):
    p = quarvo.problem()
    p.loadproblem('semi', 'L', [10], None, [1, 1], [0, 1, 2], None, [0, 0], [1, 1], [0, 0], [6, 6],
                  coltype=['S'], entind=[1], limit=[2.0])
    p.chgglblimit([1], [3.0])
    assert stored(p).entities()[0] == [(1, 'S', 3.0)]
    p.chgobjsense(-1)
    p.chgcoltype([0], 'I')
    with pytest.raises(quarvo.SolverError, match='no MIP solution'):
        p.fixmipentities(0)
    p.mipoptimize()
    p.fixmipentities(options=1)
    assert stored(p).lb() == stored(p).ub() == [4.0, 6.0]


# ---- added columns and rows, and their objects ---------------------------------------

def test_addcols_makes_a_variable_per_column(stored, wyndor):
    s = stored(wyndor)
    wyndor.addcols([1.0, 2.0], [0, 1, 3], ['plant1', 1, 2], [1.0, 1.0, 1.0], [0, 0], [10, 1],
                   names=['z', 'w'], types=['I', 'B'])
    assert (s.cols, s.obj(), s.ub(), s.coltype()) == (4, [3, 5, 1, 2], [1e20, 1e20, 10, 1], ['C', 'C', 'I', 'B'])
    assert s.names(2) == ['x', 'y', 'z', 'w']
    assert s.matrix()[(0, 2)] == 1.0 and s.matrix()[(2, 3)] == 1.0
    xs, _ = infeasible_objects(wyndor, [-1, -1, -1, -1])
    assert [str(v) for v in xs] == ['x', 'y', 'z', 'w']
    z, w = xs[2], xs[3]
    assert (str(z), str(w), z.vartype, w.vartype) == ('z', 'w', quarvo.integer, quarvo.binary)
    wyndor.chgobj([w], [8.0])
    assert s.obj()[3] == 8.0
    # No columns: no starts are read.
    wyndor.addcols([], 'never read', [], [], [], [])
    assert s.cols == 4


def test_addrows_makes_a_constraint_per_row(stored, wyndor):
    s = stored(wyndor)
    wyndor.addrows(['L'], [1.0], [0, 2], ['x', 1], [1.0, 2.0], names=['r1'])
    assert (s.rows, s.rowtype()[3], s.rhs()[3], s.names(1)[3]) == (4, 'L', 1.0, 'r1')
    assert s.matrix()[(3, 0)] == 1.0 and s.matrix()[(3, 1)] == 2.0
    _, cs = objects(wyndor, 2)
    assert len(cs) == 4 and str(cs[3]) == 'r1'
    wyndor.chgrhs([cs[3]], [2.0])
    assert s.rhs()[3] == 2.0
    wyndor.addrows(qrtype='G', rhs=[0], mstart=[0, 0], mclind=[], dmatval=[], range=None)
    assert s.rows == 5
    # No rows: refused before the optimizer is asked.
    with pytest.raises(quarvo.SolverError):
        wyndor.addrows([], [], [], [], [])
    assert s.rows == 5


@pytest.mark.parametrize('method,args', [
    ('addcols', ([1.0], [0, 1], [99], [1.0], [0.0], [1.0])),          # row 99 does not exist
    ('addcols', ([1.0], [0, 1], [0], [1.0], [0.0], [1.0], ['v'], ['X'])),   # unknown column type
    ('addrows', (['L'], [1.0], [0, 1], [99], [1.0])),                  # column 99 does not exist
    ('addrows', (['L'], [1.0], [0, 1], [0], [1.0], None, [])),         # names too short
])
def test_a_refused_addition_leaves_objects_and_columns_in_step(stored, wyndor, method, args):
    s = stored(wyndor)
    with pytest.raises((quarvo.SolverError, quarvo.ModelError, IndexError)):
        getattr(wyndor, method)(*args)
    assert (s.cols, s.rows) == (2, 3)
    # The next addition's objects stand at their indices.
    wyndor.addcols([1.0, 1.0], [0, 0, 0], [], [], [0.0, 0.0], [1.0, 1.0])
    wyndor.addrows(['L', 'L'], [1.0, 1.0], [0, 1, 2], [2, 3], [1.0, 1.0])
    xs, cs = objects(wyndor, 4)
    assert len(xs) == 4 and len(cs) == 5
    wyndor.chgobj([xs[3]], [4.0])
    wyndor.chgrhs([cs[4]], [4.0])
    assert s.obj() == [3, 5, 1, 4] and s.rhs()[3:] == [1.0, 4.0]


def test_addmipsol_takes_some_or_every_column(wyndor):
    wyndor.addmipsol([1.0, 2.0])
    wyndor.addmipsol([1.0], ['y'], 'mine')
    wyndor.addmipsol(mipsolval=[1.0], mipsolcol=[0], solname='old')
    with pytest.raises(quarvo.InterfaceError, match='^Mismatched lengths in arguments: expected 2, found 1$'):
        wyndor.addmipsol([1.0])
    with pytest.raises(quarvo.InterfaceError, match='^Must provide argument solval$'):
        wyndor.addmipsol(None)


# ---- arguments --------------------------------------------------------------------------

@pytest.mark.parametrize('call,error,message', [
    # Indices are checked against 32 bits, not cut to them.
    (lambda p: p.chgobj([2**32 + 1], [1.0]), quarvo.InterfaceError, '^Index 4294967297 does not fit a 32-bit integer$'),
    (lambda p: p.chgobj([np.int64(-2**31 - 1)], [1.0]), quarvo.InterfaceError, 'does not fit a 32-bit'),
    (lambda p: p.chgcoef(0, 2**40, 1.0), quarvo.InterfaceError, 'does not fit a 32-bit'),
    # Names the optimizer does not know, rather than its -1 (the objective's constant).
    (lambda p: p.chgobj(['nosuch'], [1.0]), quarvo.InterfaceError, "^No column named 'nosuch'$"),
    (lambda p: p.chgrhs([b'nosuch'], [1.0]), quarvo.InterfaceError, "^No row named b'nosuch'$"),
    (lambda p: p.chgobj(['x\0'], [1.0]), ValueError, 'embedded null'),
    (lambda p: p.chgobj([quarvo.var(name='v')], [1.0]), quarvo.ModelError, '^Variable v not in problem$'),
    (lambda p: p.chgrhs([quarvo.var(name='v')], [1.0]), quarvo.ModelError, '^Invalid constraint object v$'),
    (lambda p: p.chgobj([1.0], [1.0]), quarvo.ModelError, '^Invalid variable object 1.0$'),
    (lambda p: p.chgobj([np.uint64(2**64 - 1)], [1.0]), quarvo.InterfaceError,
     '^Index 18446744073709551615 does not fit a 32-bit integer$'),
    (lambda p: p.chgcoef(None, 0, 1.0), quarvo.ModelError, '^Invalid constraint object None$'),
    # Sequences and their lengths.
    (lambda p: p.chgobj([0, 1, 0], [1.0] * 4), quarvo.InterfaceError,
     '^Mismatched lengths in arguments: expected 3, found 4$'),
    (lambda p: p.chgobj([0, 1], iter([1.0, 2.0, 3.0])), quarvo.InterfaceError, 'expected 2, found 3'),
    (lambda p: p.chgobj({0: 1}, [1.0]), quarvo.InterfaceError, '^Invalid sequence of objects$'),
    (lambda p: p.chgobj(0, [1.0]), quarvo.InterfaceError, '^Invalid sequence of objects$'),
    (lambda p: p.chgobj([0], ['1']), TypeError, 'must be real number'),
    (lambda p: p.chgobj([0], [1j]), TypeError, 'must be real number'),
    (lambda p: p.chgobj([0], np.zeros((1, 2))), TypeError, ''),
    # One-character strings.
    (lambda p: p.chgrowtype([0], ['LL']), TypeError,
     "^Element 0 of the sequence is not a one-character string: 'LL'$"),
    (lambda p: p.chgrowtype([0, 1], ['L', '']), TypeError, 'Element 1 of the sequence is not a one-character'),
    (lambda p: p.chgrowtype([0], [ord('L')]), TypeError, 'not a one-character string: 76'),
    (lambda p: p.chgrowtype([0], ['\u0141']), quarvo.InterfaceError, 'does not fit one byte'),
    (lambda p: p.chgrowtype([0], ['\u00e9']), quarvo.SolverError, 'unknown'),
])
def test_argument_errors(stored, wyndor, call, error, message):
    with pytest.raises(error, match=message):
        call(wyndor)
    s = stored(wyndor)
    assert (s.obj(), s.rowtype(), s.rhs()) == ([3, 5], ['L', 'L', 'L'], [4, 12, 18])


@pytest.mark.parametrize('values', [
    [2, 3], (2.0, 3.0), [True, 3], iter([2, 3.0]), (v for v in (2, 3)),
    np.array([2, 3], dtype=np.float16), np.array([2, 3], dtype=np.float32), np.array([2, 3], dtype=np.float64),
    np.array([2, 3], dtype=np.int8), np.array([2, 3], dtype=np.int16), np.array([2, 3], dtype=np.int32),
    np.array([2, 3], dtype=np.int64), np.array([2, 3], dtype=np.uint16), np.array([2, 3], dtype='>f8'),
    # Views that are no contiguous block: strided, reversed.
    np.array([2, 0, 3], dtype=np.float64)[::2], np.array([3, 2], dtype=np.float32)[::-1],
    np.array([[2, 3], [4, 5]])[:, 0] + np.array([0, -1]),
])
def test_number_sequences(stored, wyndor, values):
    wyndor.chgobj([0, 1], values)
    assert stored(wyndor).obj()[1] == 3.0


@pytest.mark.parametrize('columns', [
    [0, 1], (np.int8(0), np.int16(1)), [np.int32(0), np.int64(1)], [np.uint8(0), np.uint64(1)], [False, True],
    ['x', b'y'], np.array([0, 1], dtype=np.uint32),
    np.array([0, 1]), np.array([0, 1], dtype=np.int32), np.array(['x', 'y']), range(2), 'xy',
    np.array([0, 7, 1], dtype=np.int16)[::2], np.array([1, 0], dtype=np.int8)[::-1],
    np.array([[0, 5], [1, 6]], dtype=np.int64)[:, 0],
])
def test_index_sequences(stored, wyndor, columns):
    wyndor.chgobj(columns, [8.0, 9.0])
    assert stored(wyndor).obj() == [8.0, 9.0]


def test_a_long_iterator_converts_whole(stored):
    p = quarvo.problem()
    n = 1000
    p.loadproblem('long', 'N', [0], None, [0.0] * n, [0] * (n + 1), None, [], [], [0] * n, [1] * n)
    p.chgobj(iter(range(n)), (float(k) for k in range(n)))
    assert stored(p).obj() == [float(k) for k in range(n)]


@pytest.mark.parametrize('call,message', [
    (lambda p: p.chgobj([0], None), 'Must provide arguments colind, objcoef'),
    (lambda p: p.chgobj(mindex=None, obj=[1]), 'Must provide arguments colind, objcoef'),
    (lambda p: p.chgbounds([0], None, [1]), 'Must provide arguments colind, bndtype, bndval'),
    (lambda p: p.chgmcoef([0]), 'Must provide arguments rowind, colind, rowcoef'),    # a failed parse too
    (lambda p: p.chgmqobj(None, [0], [1.0]), 'Must provide arguments objqcol1, objqcol2, objqcoef'),
    (lambda p: p.chgrhsrange(None, None), 'Must provide arguments rowind, rng'),
    (lambda p: p.addcols([1.0], [0, 0], [], [], [0.0], None), 'Must provide arguments objcoef, start, rowind, '
     'rowcoef, lb, ub'),
    (lambda p: p.addrows(['L'], [1.0]), 'Must provide arguments rowtype, rhs, start, colind, rowcoef'),
    (lambda p: p.addqmatrix(0, [0], None, [1.0]), 'Must provide arguments rowqcol1, rowqcol2, rowqcoef'),
])
def test_missing_arguments(wyndor, call, message):
    with pytest.raises(quarvo.InterfaceError, match='^' + message + '$'):
        call(wyndor)


def test_keyword_generations():
    p = quarvo.problem()
    load_wyndor(p)
    p.chgobj(colind=[0], objcoef=[1.0])
    p.chgobj(mindex=[0], obj=[1.0])
    with pytest.raises(TypeError):
        p.chgobj(colind=[0], obj=[1.0])
    with pytest.raises(TypeError):
        p.chgbounds(colind=[0], qbtype=['U'], bndval=[1.0])


def test_a_problem_without_handle_refuses_before_its_arguments():
    p = quarvo.problem()
    p.__exit__(None, None, None)
    for call in (lambda: p.chgobj(None, 'bad'), lambda: p.loadproblem(), lambda: p.lpoptimize(5),
                 lambda: p.getlpsol(1, 2, 3, 4, 5), lambda: p.solve()):
        with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
            call()
