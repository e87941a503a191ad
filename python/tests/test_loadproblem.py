"""problem.loadproblem: the six kinds of load read back from the optimizer
itself, the length groups, incomplete groups, the objects made for the
loaded columns and rows, and loads that fail or replace a problem."""
import numpy as np
import pytest

import quarvo

# 3 columns, 2 rows: r: x0 + 2 x1 <= 4;  s: 3 <= 3 x0 + x2 <= 5.
BASE = dict(rowtype=['L', 'R'], rhs=[4, 5], rng=[0, 2], objcoef=[1, 2, 3], start=[0, 2, 3, 4], collen=None,
            rowind=[0, 1, 0, 1], rowcoef=[1, 3, 2, 1], lb=[0, -1, 0], ub=[10, 1e20, 5])
MATRIX = {(0, 0): 1.0, (0, 1): 2.0, (1, 0): 3.0, (1, 2): 1.0}
QOBJ = dict(objqcol1=[0, 1], objqcol2=[0, 2], objqcoef=[2.0, 1.5])
QROWS = dict(qrowind=[0], nrowqcoefs=[2], rowqcol1=[0, 1], rowqcol2=[0, 1], rowqcoef=[1.0, 4.0])
ENTITIES = dict(coltype=['I', 'S'], entind=[0, 2], limit=[0.0, 2.0])
SETS = dict(settype=['1'], setstart=[0, 2], setind=[1, 2], refval=[1.0, 2.0])
NAMES = dict(colnames=['a', 'b', 'c'], rownames=['r', 's', 'ignored'])

LEGACY = {'rowtype': 'qrtypes', 'rng': 'range', 'objcoef': 'obj', 'start': 'mstart', 'collen': 'mnel',
          'rowind': 'mrwind', 'rowcoef': 'dmatval', 'lb': 'dlb', 'ub': 'dub', 'objqcol1': 'mqcol1',
          'objqcol2': 'mqcol2', 'objqcoef': 'dqe', 'qrowind': 'qcrows', 'nrowqcoefs': 'qcnquads',
          'rowqcol1': 'qcmqcol1', 'rowqcol2': 'qcmqcol2', 'rowqcoef': 'qcdqval', 'coltype': 'qgtype',
          'entind': 'mgcols', 'limit': 'dlim', 'settype': 'qstype', 'setstart': 'msstart', 'setind': 'mscols',
          'refval': 'dref'}


# All >= rows of positive coefficients over nonnegative columns.
GE_ROWS = dict(rowtype='GG', rhs=[1, 1], rng=None, objcoef=[1, 1, 1], start=[0, 2, 3, 4], collen=None,
               rowind=[0, 1, 0, 1], rowcoef=[1, 3, 2, 1], lb=[0, 0, 0], ub=[5, 5, 5])


def loaded_objects(p, cols, rows):
    """The variables and constraints of the problem in column and row
    order, as the optimizer hands them back: every column below its bound
    and every row violated at x = -1 (the problems here have nonnegative
    columns and >= rows of positive coefficients)."""
    p.loadlpsol([-1.0] * cols)
    xs, cs = [], []
    p.getinfeas(xs, cs, None, None)
    assert len(xs) == cols and len(cs) == rows
    return xs, cs


@pytest.mark.parametrize('groups,qobj,qrows,mip', [
    ((), False, False, False),
    ((QOBJ,), True, False, False),
    ((QOBJ, QROWS), True, True, False),
    ((QROWS,), False, True, False),
    ((ENTITIES, SETS), False, False, True),
    ((QOBJ, ENTITIES), True, False, True),
    ((QOBJ, QROWS, ENTITIES, SETS), True, True, True),
    ((QROWS, SETS), False, True, True),
])
def test_each_kind_of_load_reads_back(stored, groups, qobj, qrows, mip):
    p = quarvo.problem()
    args = dict(BASE, **NAMES)
    for g in groups:
        args.update(g)
    p.loadproblem('loaded', **args)
    s = stored(p)
    assert p.name() == 'loaded'
    assert (s.obj(), s.lb(), s.ub()) == ([1, 2, 3], [0, -1, 0], [10, 1e20, 5])
    assert (s.rowtype(), s.rhs(), s.rng()) == (['L', 'R'], [4, 5], [1e20, 2])
    assert s.matrix() == MATRIX
    assert s.names(2) == ['a', 'b', 'c'] and s.names(1) == ['r', 's']   # the extra row name is ignored
    if qobj:
        assert (s.qobj(0, 0), s.qobj(1, 2), s.qobj(2, 1)) == (2.0, 1.5, 1.5)
    assert s.attr(1030) == (2 if qobj else 0)
    assert s.qrow(0) == ({(0, 0): 1.0, (1, 1): 4.0} if qrows else {})
    ents, sets = s.entities()
    want_ents = [(0, 'I', 0.0), (2, 'S', 2.0)] if 'coltype' in args else []
    want_sets = [('1', [(1, 1.0), (2, 2.0)])] if 'settype' in args else []
    assert (ents, sets) == (want_ents, want_sets)
    assert mip == bool(ents or sets)


def test_legacy_keywords_load_the_same(stored):
    full = dict(BASE, **QOBJ, **QROWS, **ENTITIES, **SETS)
    p = quarvo.problem()
    p.loadproblem(probname='old', **{LEGACY.get(k, k): v for k, v in full.items()})
    q = quarvo.problem()
    q.loadproblem('new', **full)
    a, b = stored(p), stored(q)
    for read in ('obj', 'lb', 'ub', 'rhs', 'rng', 'rowtype', 'coltype', 'matrix', 'entities'):
        assert getattr(a, read)() == getattr(b, read)(), read
    assert a.qrow(0) == b.qrow(0) and a.qobj(1, 2) == b.qobj(1, 2)
    with pytest.raises(TypeError):   # one generation of names or the other
        quarvo.problem().loadproblem('mixed', **dict(BASE, obj=BASE['objcoef'], objcoef=None))


def test_column_lengths_instead_of_a_closing_start(stored):
    p = quarvo.problem()
    # Column 0 has 2 elements, 1 and 2 one each: N = start[2] + collen[2] = 4.
    p.loadproblem('lengths', **dict(BASE, start=[0, 2, 3], collen=[2, 1, 1]))
    assert stored(p).matrix() == MATRIX
    with pytest.raises(quarvo.InterfaceError, match='expected 3, found 4'):
        quarvo.problem().loadproblem('x', **dict(BASE, start=[0, 2, 3, 4], collen=[2, 1, 1]))
    # Every column must lie within the N elements the arrays hold.
    with pytest.raises(quarvo.InterfaceError, match='Column 0 runs past the 4 matrix elements'):
        quarvo.problem().loadproblem('x', **dict(BASE, start=[3, 2, 3], collen=[2, 1, 1]))


def test_without_elements_the_row_indices_are_not_read():
    p = quarvo.problem()
    empty = dict(BASE, start=[0, 0, 0, 0], rowind='not looked at', rowcoef=[])
    p.loadproblem('empty', **empty)
    assert p.getAttrib('elems') == 0
    with pytest.raises(quarvo.InterfaceError, match=r'^Mismatched lengths in arguments: expected 0, found 1$'):
        p.loadproblem('empty', **dict(empty, rowcoef=[1.0]))


def test_the_column_count_may_come_from_the_starts(stored):
    p = quarvo.problem()
    p.loadproblem('noobj', **dict(BASE, objcoef=None))
    s = stored(p)
    assert s.cols == 3 and s.obj() == [0, 0, 0] and s.matrix() == MATRIX


@pytest.mark.parametrize('extra,message', [
    (dict(objqcol1=[0], objqcol2=[0]), 'the quadratic objective component'),
    (dict(qrowind=[0], nrowqcoefs=[1], rowqcol1=[0], rowqcol2=[0]), 'the quadratic rows component'),
    (dict(limit=[1.0]), 'the global entities'),
    (dict(entind=[0]), 'the global entities'),
    (dict(coltype=['I']), 'the global entities'),
    (dict(settype=['1'], setstart=[0, 1], setind=[0]), 'the SOS'),
])
def test_incomplete_groups_are_refused_before_any_conversion(extra, message):
    p = quarvo.problem()
    # rowtype is not even a sequence: the group check comes first.
    with pytest.raises(quarvo.InterfaceError, match='^Incomplete list of parameters specified for ' + message):
        p.loadproblem('x', **dict(BASE, rowtype=5, **extra))
    assert p.getAttrib('cols') == 0


def test_entities_without_limits_and_types_of_the_new_variables(stored):
    p = quarvo.problem()
    p.loadproblem('x', **dict(BASE, coltype=['B', 'P'], entind=[1, 2]))
    assert stored(p).coltype() == ['C', 'B', 'P']
    p.loadproblem('x', **dict(GE_ROWS, **ENTITIES))
    xs, _ = loaded_objects(p, 3, 2)
    assert [x.vartype for x in xs] == [quarvo.integer, quarvo.continuous, quarvo.semicontinuous]
    assert xs[2].threshold == 2.0
    # The objects carry identity, name and type: not the loaded bounds.
    assert all((x.lb, x.ub) == (0.0, 1e20) for x in xs)
    with pytest.raises(quarvo.InterfaceError, match='Entity 1 is column 3, outside the 3 columns'):
        p.loadproblem('x', **dict(BASE, coltype=['I', 'I'], entind=[0, 3]))
    with pytest.raises(quarvo.ModelError, match='^Incorrect variable type$'):
        p.loadproblem('x', **dict(BASE, coltype=['X'], entind=[0]))


def test_loaded_objects_are_named_and_stand_at_their_indices():
    p = quarvo.problem()
    p.loadproblem('x', **GE_ROWS, colnames=['a', 'b', 'c'], rownames=[b'r', 's'])
    xs, cs = loaded_objects(p, 3, 2)
    assert [str(x) for x in xs] == ['a', 'b', 'c']
    # Objects and names address the same columns and rows.
    for k, x in enumerate(xs):
        assert p.getlpsolval(x, None)[0] == p.getlpsolval(k, None)[0] == p.getlpsolval('abc'[k], None)[0]
    assert p.getlpsolval(None, cs[1])[1] == p.getlpsolval(None, 's')[1]


@pytest.mark.parametrize('names,error,message', [
    (dict(colnames=['a', 'b']), quarvo.ModelError, '^Incorrect length of variable name list$'),
    (dict(colnames=['a', 5, 'c']), quarvo.ModelError, '^Erroneous name for variable 1$'),
    (dict(rownames=['r']), IndexError, ''),
    (dict(rownames=['r', None]), TypeError, ''),
])
def test_a_failed_load_leaves_the_problem_and_its_objects(stored, names, error, message):
    p = quarvo.problem()
    p.loadproblem('first', **GE_ROWS, colnames=['a', 'b', 'c'])
    before = loaded_objects(p, 3, 2)
    with pytest.raises(error, match=message):
        p.loadproblem('second', **dict(GE_ROWS, objcoef=[7, 7, 7]), **names)
    assert stored(p).obj() == [1, 1, 1] and p.name() == 'first'
    assert loaded_objects(p, 3, 2) == before


def test_a_load_the_optimizer_refuses_takes_its_objects_back(stored):
    p = quarvo.problem()
    p.loadproblem('first', **GE_ROWS)
    before = loaded_objects(p, 3, 2)
    with pytest.raises(quarvo.SolverError, match='row 7'):
        p.loadproblem('second', **dict(GE_ROWS, rowind=[0, 1, 0, 7]))
    assert stored(p).cols == 3 and loaded_objects(p, 3, 2) == before
    # The next column's variable is the one at its index.
    p.addcols([1.0], [0, 1], [0], [1.0], [0.0], [5.0])
    xs, _ = loaded_objects(p, 4, 2)
    p.chgobj([xs[3]], [9.0])
    assert stored(p).obj() == [1, 1, 1, 9]


def test_a_load_replaces_the_objects_of_the_problem_it_replaces():
    p = quarvo.problem()
    p.loadproblem('first', **GE_ROWS)
    old_x, old_c = loaded_objects(p, 3, 2)
    bigger = dict(GE_ROWS, rowtype='GGG', rhs=[1, 1, 1], objcoef=[1, 1, 1, 1], start=[0, 1, 2, 3, 4],
                  rowind=[0, 1, 2, 0], rowcoef=[1, 1, 1, 1], lb=[0] * 4, ub=[5] * 4)
    p.loadproblem('second', **bigger)
    new_x, new_c = loaded_objects(p, 4, 3)
    assert not set(map(id, new_x)) & set(map(id, old_x))
    with pytest.raises(quarvo.ModelError, match='not in problem'):
        p.chgobj([old_x[0]], [1.0])
    with pytest.raises(quarvo.ModelError, match='not in problem'):
        p.chgrhs([old_c[0]], [1.0])
    p.chgobj([new_x[3]], [9.0])
    assert p.getlpsolval(new_x[3], None) == p.getlpsolval(3, None)


def test_numpy_arrays_load_as_lists(stored):
    p = quarvo.problem()
    p.loadproblem('np', rowtype=np.array(['L', 'R']), rhs=np.array([4, 5], dtype=np.int16),
                  rng=np.array([0, 2], dtype=np.float32), objcoef=np.array([1, 2, 3], dtype=np.float64),
                  start=np.array([0, 2, 3, 4], dtype=np.int64), collen=None,
                  rowind=np.array([0, 1, 0, 1], dtype=np.int32), rowcoef=np.array([1, 3, 2, 1], dtype=np.int8),
                  lb=np.array([0, -1, 0], dtype=np.float16), ub=np.array([10, 1e20, 5]))
    s = stored(p)
    assert (s.obj(), s.lb(), s.ub(), s.rng()) == ([1, 2, 3], [0, -1, 0], [10, 1e20, 5], [1e20, 2])
    assert s.matrix() == MATRIX


def strided(values, dtype):
    """The values as every second element of a larger array: a view that
    is no contiguous block."""
    a = np.zeros(2 * len(values), dtype=dtype)
    a[::2] = values
    return a[::2]


@pytest.mark.parametrize('arrays', [
    dict(rowtype=strided(['L', 'R'], 'U1'), rhs=strided([4, 5], np.float64), rng=np.array([2, 0.0])[::-1],
         objcoef=strided([1, 2, 3], np.float32), start=strided([0, 2, 3, 4], np.int64),
         rowind=strided([0, 1, 0, 1], np.int16), rowcoef=strided([1, 3, 2, 1], np.float64),
         lb=np.array([[0, 9], [-1, 9], [0, 9]], dtype=np.float64)[:, 0], ub=strided([10, 1e20, 5], np.float64)),
    dict(start=np.array([4, 3, 2, 0], dtype=np.int32)[::-1], rowind=np.array([0, 1, 0, 1], dtype=np.int64)),
])
def test_numpy_views_load_as_their_lists(stored, arrays):
    p = quarvo.problem()
    p.loadproblem('views', **dict(BASE, **arrays))
    s = stored(p)
    assert (s.obj(), s.lb(), s.ub(), s.rowtype(), s.rhs(), s.rng()) == \
        ([1, 2, 3], [0, -1, 0], [10, 1e20, 5], ['L', 'R'], [4, 5], [1e20, 2])
    assert s.matrix() == MATRIX


@pytest.mark.parametrize('name,array', [
    ('rowind', strided([0, 1, 0, 1], np.int8)),
    ('rowind', np.array([0, 1, 0, 2**31], dtype=np.int64)),
    ('rowind', strided([0, 1, 0, -2**31 - 1], np.int64)),
    ('rowind', np.array([[0, 1], [0, 1]])),
    ('start', np.array([0, 2, 3, 4], dtype=np.uint32)),
    ('rowind', np.array([0, 1, 0, 1], dtype=np.uint8)),
    ('start', np.array([0, 2, 3, 4], dtype='>i8')),
    ('rowtype', np.array(['L', 'R'])[::-1][::-1]),
    ('rowtype', np.array(['L', ''])),
    ('rowtype', np.array(['L', 'RR'])),
    ('rowtype', np.array(['L', '\u0141'])),
    ('rowtype', np.array([b'L', b'R'])),
    ('rhs', np.array([4, 5], dtype=np.int32)),
    ('rhs', np.array(['4', '5'])),
    pytest.param('lb', np.ma.masked_array([0, -1, 0], mask=[0, 1, 0]).astype(np.float64),
                 marks=pytest.mark.filterwarnings('ignore:Warning. converting a masked element')),
])
def test_an_array_loads_as_the_list_of_its_elements(stored, name, array):
    """Read in place or element by element, an array gives what the list of
    its elements (the NumPy scalars it yields) gives: the same problem, or
    the same refusal."""
    outcomes = []
    for value in (array, list(array)):
        p = quarvo.problem()
        try:
            p.loadproblem('as list', **dict(BASE, **{name: value}))
        except Exception as e:  # noqa: BLE001 -- the refusal itself is compared
            outcomes.append((type(e), str(e)))
        else:
            s = stored(p)
            outcomes.append((s.obj(), s.lb(), s.ub(), s.rowtype(), s.rhs(), s.rng(), s.matrix()))
    assert outcomes[0] == outcomes[1]


def test_repeated_loads_keep_no_objects_or_references():
    import gc
    import sys
    p = quarvo.problem()
    args = dict(GE_ROWS, **ENTITIES, colnames=['a', 'b', 'c'], rownames=['r', 's'])
    lists = [k for k, v in args.items() if isinstance(v, list)]
    refs = {k: sys.getrefcount(args[k]) for k in lists}
    p.loadproblem('x', **args)
    gc.collect()
    before = len(gc.get_objects())
    for _ in range(200):
        p.loadproblem('x', **args)
        with pytest.raises(quarvo.SolverError):
            p.loadproblem('x', **dict(args, rowind=[0, 1, 0, 9]))
    gc.collect()
    assert len(gc.get_objects()) - before < 20
    assert {k: sys.getrefcount(args[k]) for k in lists} == refs


@pytest.mark.parametrize('change,error,message', [
    (dict(rowind=[0, 1.0, 0, 1]), quarvo.InterfaceError, r'^Element 1 of the sequence is not an integer: 1\.0$'),
    (dict(rowind=[0, '1', 0, 1]), quarvo.InterfaceError, "not an integer: '1'"),
    (dict(rowind=np.array([0, 1, 0, 2**64 - 1], dtype=np.uint64)), quarvo.InterfaceError,
     '^Element 3 of the sequence does not fit a 32-bit integer: 18446744073709551615$'),
    (dict(rowind=[0, 1, 0, 2**31]), quarvo.InterfaceError,
     '^Element 3 of the sequence does not fit a 32-bit integer: 2147483648$'),
    (dict(rowind=[0, 1, 0, np.int64(-2**31 - 1)]), quarvo.InterfaceError, 'does not fit a 32-bit integer'),
    (dict(start=[0, 2, 3, 2**63]), quarvo.InterfaceError, 'does not fit a 64-bit integer'),
    (dict(rowind=5), quarvo.InterfaceError, '^Invalid sequence of objects$'),
    (dict(rhs=[1, None]), TypeError, 'must be real number'),
    (dict(rowtype=['G', 'GG']), TypeError, 'not a one-character string'),
    (dict(start=[0, 2, 3]), quarvo.InterfaceError, '^Mismatched lengths in arguments: expected 4, found 3$'),
    (dict(QROWS, nrowqcoefs=[-1]), quarvo.InterfaceError, 'Quadratic row 0 has a negative number of elements'),
    (dict(SETS, setstart=[-1, 1]), quarvo.InterfaceError, 'The first set start is negative'),
    (dict(start=None), quarvo.SolverError, 'No start array'),
])
def test_argument_errors_of_a_load(stored, change, error, message):
    p = quarvo.problem()
    with pytest.raises(error, match=message):
        p.loadproblem('bad', **dict(GE_ROWS, **change))
    assert stored(p).cols == 0


def test_booleans_and_numpy_integers_are_integers(stored):
    p = quarvo.problem()
    p.loadproblem('b', **dict(GE_ROWS, rowind=[False, True, np.int8(0), np.int16(1)],
                              start=(np.int32(0), 2, np.int64(3), 4)))
    assert stored(p).matrix() == {(0, 0): 1.0, (1, 0): 3.0, (0, 1): 2.0, (1, 2): 1.0}
