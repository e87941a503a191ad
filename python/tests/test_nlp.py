"""The nonlinear methods of quarvo.problem: formulas given as tokens, the
nonlinear solve at published optima, multistart jobs kept alive while the
library holds them, tolerance sets, validation and the argument errors."""
import gc
import math
import threading
import weakref

import pytest

import quarvo

INF = 1e20
T = quarvo


class Boom(Exception):
    pass


def tokens(*pairs):
    """A formula from (type, value) pairs, its end token added."""
    types = [t for t, _ in pairs] + [T.tok_eof]
    values = [float(v) for _, v in pairs] + [0.0]
    return types, values


def col(j):
    return (T.tok_col, j)


def op(o):
    return (T.tok_op, o)


def add_formulas(p, rows, cols, factors, formulas, parsed=True):
    types, values, starts = [], [], [0]
    for t, v in formulas:
        types += t
        values += v
        starts.append(len(types))
    p.addcoefs(rows, cols, factors, starts, parsed, types, values)


def square(j):
    return [col(j), (T.tok_con, 2), op(T.op_exponent)]


@pytest.fixture
def hs71():
    """Hock-Schittkowski 71: min x1 x4 (x1 + x2 + x3) + x3 s.t. x1 x2 x3 x4 >= 25,
    sum xi^2 = 40, 1 <= xi <= 5; f* = 17.0140173. Column 4 carries the
    nonlinear part of the objective through row 0."""
    p = quarvo.problem()
    p.loadproblem('hs71', 'EGE', [0, 25, 40], None, [0, 0, 1, 0, 1], [0, 0, 0, 0, 0, 1], None, [0], [-1.0],
                  [1, 1, 1, 1, -INF], [5, 5, 5, 5, INF])
    objective = tokens(col(0), col(3), op(T.op_multiply), col(0), col(1), op(T.op_plus), col(2), op(T.op_plus),
                       op(T.op_multiply))
    product = tokens(col(0), col(1), op(T.op_multiply), col(2), col(3), op(T.op_multiply), op(T.op_multiply))
    squares = tokens(*square(0), *square(1), op(T.op_plus), *square(2), *square(3), op(T.op_plus), op(T.op_plus))
    add_formulas(p, [0, 1, 2], [-1, -1, -1], [1, 1, 1], [objective, product, squares])
    p.addvars([0, 1, 2, 3, 4], [0] * 5, [-1, -1, -1, -1, 0], [0] * 5, [0] * 5, [1, 5, 5, 1, 0], [0] * 5)
    return p


def test_hs71_solves_to_its_published_optimum(hs71):
    hs71.nlpoptimize()
    assert hs71.getAttrib('qslp_nlpstatus') == 1
    assert hs71.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)
    x, slack, duals = [], [], []
    hs71.getslpsol(x, slack, duals)
    assert x[:4] == pytest.approx([1.0, 4.7429994, 3.8211503, 1.3794082], abs=1e-5)
    assert len(slack) == len(duals) == 3
    # The formulas as stored, evaluated at the solution, agree with x.
    assert hs71.evaluatecoef(1, -1) == pytest.approx(x[0] * x[1] * x[2] * x[3])
    suminf, scaled, objval = hs71.validatevector(x)
    assert suminf < 1e-6 and objval == pytest.approx(17.0140173, abs=1e-6)
    with pytest.raises(quarvo.InterfaceError, match='Wrong vector size in validatevector'):
        hs71.validatevector(x[:-1])


def test_solve_of_a_nonlinear_problem_is_the_nonlinear_solve(hs71):
    assert hs71.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    x = []
    hs71.getslpsol(x)
    objective = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]
    assert objective == pytest.approx(17.0140173, abs=1e-6)


def test_coefficient_queries_round_trip(hs71):
    rows, cols = [], []
    assert hs71.getcoefs(rows, cols) is None
    assert (rows, cols) == ([0, 1, 2], [-1, -1, -1])
    assert hs71.getcoefs() is None
    factor, n, types, values = hs71.getcoefformula(1, -1, 1, 100)
    assert (factor, n) == (1.0, 8) and types[-1] == T.tok_eof and values[:2] == [0.0, 1.0]
    with pytest.raises(quarvo.InterfaceError, match='excessive buffersize'):
        hs71.getcoefformula(1, -1, 1, 10001)
    with pytest.raises(quarvo.InterfaceError, match='Wrong arguments in addcoefs'):
        hs71.addcoefs([0], [-1], [1.0], [0, 2], 'yes', [T.tok_con, T.tok_eof], [1.0, 0.0])
    # A formula that is no formula is the library's refusal.
    with pytest.raises(quarvo.SolverError, match='QSLPaddcoefs'):
        hs71.addcoefs([0], [-1], [1.0], [0, 2], True, [T.tok_op, T.tok_eof], [3.0, 0.0])
    hs71.delcoefs([0], [-1])
    assert hs71.getAttrib('qslp_coefficients') == 2
    assert hs71.evaluateformula(1, *tokens((T.tok_con, 2), (T.tok_con, 3), op(T.op_exponent))) == 8.0


def test_variables_tolerance_sets_and_rows(hs71):
    hs71.addtolsets([float(k) for k in range(18)])
    tols = []
    assert hs71.gettolset(2, tols) == 0x1ff and tols == [float(k) for k in range(9, 18)]
    hs71.chgtolset(1, None, [0.5] * 9)
    assert hs71.gettolset(1, tols) == 0x1ff and tols == [0.5] * 9
    with pytest.raises(quarvo.InterfaceError, match='multiple of 9'):
        hs71.addtolsets([1.0] * 10)
    with pytest.raises(quarvo.InterfaceError, match=r'Wrong number of elements in tols \(should be 9\)'):
        hs71.chgtolset(1, 0, [1.0] * 8)
    hs71.chgvar(2, stepbound=0.25, tolset=2)
    t = hs71.getvar(2)
    assert len(t) == 15 and t[2] == 0.25 and t[7] == 2 and isinstance(t[0], int) and isinstance(t[14], float)
    with pytest.raises(quarvo.InterfaceError, match='Incorrect arguments to chgvar'):
        hs71.chgvar(2, penalty='a')
    assert hs71.chgdf(1, 2, None) == 0.0 and hs71.chgdf(1, 2, 0.5) == 0.5 and hs71.getdf(1, 2) == 0.5
    hs71.chgrowwt(1, 2.0)
    assert hs71.getrowwt(1) == 2.0
    hs71.chgrowstatus(1, 4)
    assert hs71.getrowstatus(1) == 4
    assert hs71.getrowinfo(3, 1) == 4 and isinstance(hs71.getcolinfo(1, 0), float)
    # The weights change the penalties, not the optimum.
    hs71.nlpoptimize()
    assert hs71.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)


def test_multistart_job_objects_live_while_the_library_holds_them(hs71):
    class Job:
        pass

    job, preset, custom = Job(), Job(), Job()
    alive = weakref.ref(job), weakref.ref(preset), weakref.ref(custom)
    hs71.msaddjob('a', [1, 2], [4.5, 4.0], {'qslp_iterlimit': 200, 'qslp_ctol': 1e-9}, job)
    hs71.msaddpreset('p', quarvo.msset_initialvalues, 2, preset)
    hs71.msaddcustompreset('c', quarvo.msset_initialvalues, 1, [0], [1.5], {'qslp_iterlimit': 300}, custom)
    del job, preset, custom
    gc.collect()
    assert all(r() is not None for r in alive)
    hs71.nlpoptimize()
    assert hs71.getAttrib('qslp_msjobs') == 4
    assert hs71.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)
    hs71.msclear()
    gc.collect()
    assert all(r() is None for r in alive)


@pytest.mark.parametrize('control, message', [
    ([('qslp_iterlimit', 5)], 'must be a dictionary'),
    ({3: 5}, r'all keys must be strings'),
    ({'QSLP_ITERLIMIT': 5}, 'Unknown control'),
    ({'outputprefix': 'x'}, 'Only integer and double controls allowed'),
])
def test_msaddjob_refuses_bad_controls(hs71, control, message):
    with pytest.raises(quarvo.InterfaceError, match=message):
        hs71.msaddjob('bad', [], [], control, None)
    with pytest.raises(quarvo.InterfaceError, match='Incorrect arguments in msaddjob'):
        hs71.msaddjob('bad', [], [])


# (method, positional arguments, keyword arguments, the argument the error
# must name): a required argument left out, a keyword misspelt (the one it
# stands for is then missing, or the misspelt name is unknown) and a value
# of the wrong type.
ARGUMENT_ERRORS = [
    ('addcoefs', ([0], [-1], [1.0], [0, 2]), {}, 'parsed'),
    ('loadcoefs', ([0],), {}, 'colindex'),
    ('chgccoef', (1, -1, 1.0), {}, 'formula'),
    ('chgnlcoef', (1, -1), {}, 'factor'),
    ('delcoefs', ([1],), {}, 'colind'),
    ('getccoef', (1, -1), {}, 'maxbytes'),
    ('getcoefformula', (1, -1, 1), {}, 'maxtypes'),
    ('evaluatecoef', (1,), {}, 'col'),
    ('evaluateformula', (1,), {}, 'type'),
    ('addvars', ([0], [0], [-1], [0], [0], [1]), {}, 'stepbound'),
    ('loadvars', (), {}, 'colindex'),
    ('chgvar', (), {}, 'col'),
    ('getvar', (), {}, 'col'),
    ('delvars', (), {}, 'colind'),
    ('chgdeltatype', ([0], [0]), {}, 'values'),
    ('chgcascadenlimit', (0,), {}, 'limit'),
    ('adddfs', ([0], [1]), {}, 'value'),
    ('loaddfs', (), {}, 'colindex'),
    ('chgdf', (0, 1), {}, 'value'),
    ('getdf', (0,), {}, 'row'),
    ('addtolsets', (), {}, 'tol'),
    ('loadtolsets', (), {}, 'tol'),
    ('chgtolset', (1, 0), {}, 'tols'),
    ('gettolset', (1,), {}, 'tols'),
    ('deltolsets', (), {}, 'tolind'),
    ('chgrowstatus', (0,), {}, 'status'),
    ('getrowstatus', (), {}, 'row'),
    ('chgrowwt', (0,), {}, 'weight'),
    ('getrowwt', (), {}, 'row'),
    ('getcolinfo', (1,), {}, 'colindex'),
    ('getrowinfo', (1,), {}, 'rowindex'),
    ('msaddjob', ('job', [], []), {}, 'control'),
    ('msaddcustompreset', ('job', 0, 1), {}, 'ivcols'),
    ('msaddpreset', ('job', 0), {}, 'maxjobs'),
    ('validatekkt', (0, 0, 0), {}, 'violtarget'),
    ('validaterow', (), {}, 'row'),
    ('validatevector', (), {}, 'solution'),
    # Misspelt keywords.
    ('chgrowwt', (0,), {'weigth': 1.0}, 'weight'),
    ('chgdf', (0, 1), {'valu': 2.0}, 'value'),
    ('getccoef', (1, -1), {'maxbyte': 10}, 'maxbytes'),
    ('chgvar', (0,), {'penalti': 1.0}, 'penalti'),
    ('getcoefs', (), {'rowindx': []}, 'rowindx'),
    ('getslpsol', (), {'xs': []}, 'xs'),
    ('nlpoptimize', (), {'flag': ''}, 'flag'),
    # Values of the wrong type.
    ('validatekkt', ('a', 0, 0, 1e-6), {}, 'mode'),
    ('validatekkt', (0, 0, 2**40, 1e-6), {}, 'updatemult'),
    ('chgvar', (0,), {'penalty': 'a'}, 'penalty'),
    ('chgvar', (0,), {'tolset': 1.5}, 'tolset'),
    ('chgrowstatus', (0, 'x'), {}, 'status'),
    ('chgrowwt', (0, 'heavy'), {}, 'weight'),
    ('getccoef', (1, -1, 'ten'), {}, 'maxbytes'),
    ('chgccoef', (1, -1, 'two', 'C1'), {}, 'factor'),
    ('chgccoef', (1, -1, 2.0, 7), {}, 'formula'),
    ('chgnlcoef', (1, -1, 1.0, 'yes', [], []), {}, 'parsed'),
    ('msaddpreset', (5, 0, 1, None), {}, 'description'),
    ('getrowinfo', ('kind', 0), {}, 'infotype'),
]


@pytest.mark.parametrize('method,args,kwargs,name', ARGUMENT_ERRORS,
                         ids=[f'{c[0]}-{c[3]}-{k}' for k, c in enumerate(ARGUMENT_ERRORS)])
def test_a_nonlinear_method_names_the_argument_it_refuses(hs71, method, args, kwargs, name):
    """Each refusal says which argument is wrong, as the linear methods'
    errors do; the two methods whose parser speaks for itself raise its
    TypeError, as the linear methods do."""
    kind = TypeError if method in ('getslpsol', 'nlpoptimize') else quarvo.InterfaceError
    with pytest.raises(kind) as refused:
        getattr(hs71, method)(*args, **kwargs)
    assert f"'{name}'" in str(refused.value), str(refused.value)
    # The problem is as it was: it still solves to the published optimum.
    if method in ('addcoefs', 'loadcoefs', 'chgccoef', 'chgnlcoef', 'chgvar', 'chgrowwt', 'chgrowstatus'):
        hs71.setOutputEnabled(False)
        hs71.nlpoptimize()
        assert hs71.getObjVal() == pytest.approx(17.0140173, abs=1e-5)


def test_actions_ignore_their_arguments(hs71):
    hs71.construct(1, 2, a=3)
    assert hs71.getAttrib('qslp_status') & 1
    hs71.unconstruct()
    assert not hs71.getAttrib('qslp_status') & 1
    for name in ('printmemory', 'printevalinfo', 'validate', 'reinitialize', 'setcurrentiv'):
        assert getattr(hs71, name)(1, 2, a=3) is None
    # What the library does not do it refuses by name, through the error bridge.
    for name in ('cascade', 'cascadeorder', 'presolve', 'scaling', 'updatelinearization', 'fixpenalties'):
        with pytest.raises(quarvo.SolverError, match=f'^QSLP{name} is not available in this library$'):
            getattr(hs71, name)(1, a=2)
    assert not hs71.getAttrib('qslp_status') & 0x20000000      # not presolved
    with pytest.raises(quarvo.InterfaceError, match='Wrong arguments in validatekkt'):
        hs71.validatekkt('a', 0, 0, 1e-6)


def test_memory_and_evaluation_figures(hs71):
    lines = []
    hs71.setcbmessage(lambda prob, data, text, msgtype: lines.append(text))
    hs71.nlpoptimize()
    del lines[:]
    hs71.printevalinfo()
    hs71.printmemory()
    words = lines[0].split()
    assert lines[0].startswith('Evaluations of the last nonlinear optimisation:')
    values, gradients, hessians, calls = (int(words[i]) for i in (6, 9, 12, 15))
    assert values > 0 and gradients > 0 and calls == 0
    # The three formulas of the fixture, with the tokens they hold.
    tokens = sum(hs71.getcoefformula(row, -1, 1, 100)[1] for row in range(3))
    assert lines[1].startswith('Memory of the nonlinear problem:') and int(lines[1].split()[-2]) > 0
    assert lines[2].split()[-4:] == ['(3', 'coefficients,', str(tokens), 'tokens)']


def test_sin_problem_is_stationary_at_its_solution():
    """min (x - 1)^2 + (y - 2)^2 + sin(x y): the gradient vanishes there."""
    p = quarvo.problem()
    p.loadproblem('sin', 'E', [0], None, [0, 0, 1], [0, 0, 0, 1], None, [0], [-1.0], [-10, -10, -INF],
                  [10, 10, INF])
    shifted = lambda j, c: tokens(col(j), (T.tok_con, c), op(T.op_minus), (T.tok_con, 2), op(T.op_exponent))
    sine = tokens((T.tok_rb, 0), col(0), col(1), op(T.op_multiply), (T.tok_ifun, T.ifun_sin))
    add_formulas(p, [0, 0, 0], [-1, -1, -1], [1, 1, 1], [shifted(0, 1), shifted(1, 2), sine])
    p.nlpoptimize()
    x = []
    p.getslpsol(x)
    a, b = x[0], x[1]
    assert 2 * (a - 1) + b * math.cos(a * b) == pytest.approx(0, abs=1e-5)
    assert 2 * (b - 2) + a * math.cos(a * b) == pytest.approx(0, abs=1e-5)


def test_sin_problem_written_with_operators_ends_where_the_solver_library_ends():
    """min (x - 1)^2 + (y - 2)^2 + sin(x y) over [-10, 10]^2 from (0, 0).
    libzelvio1310, given the same model and start (a small C program with
    its own derivatives, run once), ends at (0, 2) with f = 1. There the
    gradient vanishes and the Hessian [[2, 1], [1, 2]] is positive definite:
    a local minimum, not the global one, since f(1.6, 2.95) is lower."""
    x, y = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.addVariable(x, y)
    objective = (x - 1) ** 2 + (y - 2) ** 2 + quarvo.sin(x * y)
    p.setObjective(objective)
    p.chgvar(x, initial=0)
    p.chgvar(y, initial=0)
    p.nlpoptimize()
    a, b = quarvo.evaluate(x, problem=p), quarvo.evaluate(y, problem=p)
    assert (a, b) == pytest.approx((0.0, 2.0), abs=1e-6)
    assert quarvo.evaluate(objective, problem=p) == pytest.approx(1.0, abs=1e-6)
    f = lambda u, v: (u - 1) ** 2 + (v - 2) ** 2 + math.sin(u * v)
    assert 2 * (a - 1) + b * math.cos(a * b) == pytest.approx(0, abs=1e-5)
    assert f(1.6, 2.95) < f(0, 2) - 0.5


def fresh_vars(p):
    p.delvars([1])
    return p


def tolset(p, k):
    tols = []
    return p.gettolset(k, tols), tols


# Setters of the nonlinear data, each read back through a getter:
# (name, change, what it gives).
NL_SETTERS = [
    ('loadcoefs', lambda p: p.loadcoefs([1], [-1], [2.0], [0, 4], True, *tokens(col(0), col(1), op(T.op_multiply))),
     lambda p: (p.getccoef(1, -1, 100), p.getAttrib('qslp_coefficients')), ((2.0, 'C1 * C2'), 1)),
    ('chgnlcoef', lambda p: p.chgnlcoef(1, -1, 3.0, True, *tokens(col(2), (T.tok_con, 1), op(T.op_plus))),
     lambda p: p.getccoef(1, -1, 100), (3.0, 'C3 + 1')),
    ('chgnlcoef None keeps the factor',
     lambda p: (p.chgnlcoef(1, -1, 3.0, True, *tokens(col(2))), p.chgnlcoef(1, -1, None, True, *tokens(col(3)))),
     lambda p: p.getccoef(1, -1, 100), (3.0, 'C4')),
    ('loadvars', lambda p: p.loadvars([0, 1], [0, 0], [-1, -1], [0, 0], [0, 0], [2, 3], [0.5, 0.25]),
     lambda p: (p.getvar(0)[5], p.getvar(1)[1:3], p.getcolinfo(3, 2)), (2.0, (0.25, 0.25), 0)),
    ('delvars', fresh_vars, lambda p: (p.getcolinfo(3, 0), p.getcolinfo(3, 1)), (1, 0)),
    # The two below make a column nonlinear; the library keeps their values to itself.
    ('chgdeltatype', lambda p: fresh_vars(p).chgdeltatype([1], [1], [0.25]), lambda p: p.getcolinfo(3, 1), 1),
    ('chgcascadenlimit', lambda p: fresh_vars(p).chgcascadenlimit(1, 7), lambda p: p.getcolinfo(3, 1), 1),
    ('adddfs', lambda p: p.adddfs([0, 1], [1, 2], [0.5, 0.25]), lambda p: (p.getdf(0, 1), p.getdf(1, 2)),
     (0.5, 0.25)),
    ('loaddfs', lambda p: (p.adddfs([0], [1], [0.5]), p.loaddfs([2], [1], [0.75])),
     lambda p: (p.getdf(2, 1), p.getdf(0, 1)), (0.75, 0.0)),
    ('loadtolsets', lambda p: (p.addtolsets([1.0] * 18), p.loadtolsets([3.0] * 9)), lambda p: tolset(p, 1),
     (0x1ff, [3.0] * 9)),
    ('deltolsets', lambda p: (p.addtolsets([1.0] * 9 + [2.0] * 9), p.deltolsets([1])), lambda p: tolset(p, 1),
     (0x1ff, [2.0] * 9)),
]


@pytest.mark.parametrize('name,change,read,expected', NL_SETTERS, ids=[s[0] for s in NL_SETTERS])
def test_nonlinear_setters_read_back(hs71, name, change, read, expected):
    change(hs71)
    assert read(hs71) == expected


def test_nonlinear_setter_refusals_and_validaterow(hs71, capfd):
    with pytest.raises(quarvo.SolverError, match='a negative limit'):
        hs71.chgcascadenlimit(1, -1)
    hs71.addtolsets([1.0] * 18)
    hs71.loadtolsets([3.0] * 9)         # replaces both
    with pytest.raises(quarvo.SolverError, match='there is no tolerance set 2'):
        hs71.gettolset(2, [])
    with pytest.raises(quarvo.InterfaceError, match='Mismatched lengths'):
        hs71.chgdeltatype([0, 1], [1], [0.25, 0.5])
    hs71.nlpoptimize()
    hs71.validaterow(1)
    # Row 1 is x1 x2 x3 x4 >= 25, active at the optimum.
    line = [text for text in capfd.readouterr().out.splitlines() if text.startswith('Row 1:')][-1]
    assert 'bounds [25,' in line and float(line.split()[-1]) < 1e-6


def test_formulas_as_text(hs71):
    factor, text = hs71.getccoef(1, -1, 200)
    assert (factor, text) == (1.0, 'C1 * C2 * C3 * C4')
    hs71.chgccoef(1, -1, 2.0, 'C1 * C2 * C3 * C4 / 2')
    assert hs71.getccoef(1, -1, 200) == (2.0, 'C1 * C2 * C3 * C4 / 2')
    for maxbytes in (0, 10001):
        with pytest.raises(quarvo.InterfaceError, match='excessive formula length'):
            hs71.getccoef(1, -1, maxbytes)
    with pytest.raises(quarvo.InterfaceError, match='Wrong arguments in chgccoef'):
        hs71.chgccoef(1, -1, 'two', 'C1')
    with pytest.raises(quarvo.SolverError, match='is not a column'):
        hs71.chgccoef(1, -1, None, 'C9 + 1')
    hs71.nlpoptimize()
    assert hs71.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)


def test_models_written_with_operators():
    """The modelling road: formulas from quarvo operators, a user function
    called with floats, and quarvo.evaluate at the solution."""
    p = quarvo.problem()
    xs = [quarvo.var(lb=1, ub=5) for _ in range(4)]
    p.addVariable(*xs)
    x1, x2, x3, x4 = xs
    p.addConstraint(x1 * x2 * x3 * x4 >= 25, x1 ** 2 + x2 ** 2 + x3 ** 2 + x4 ** 2 == 40)
    p.setObjective(x1 * x4 * (x1 + x2 + x3) + x3)
    for v, start in zip(xs, [1, 5, 5, 1]):
        p.chgvar(v, initial=start)
    assert p.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    assert p.getObjVal() == pytest.approx(17.0140173, abs=1e-6)
    assert quarvo.evaluate(x1 * x4 * (x1 + x2 + x3) + x3, problem=p) == pytest.approx(17.0140173, abs=1e-6)

    seen = []

    def f(a, b):
        seen.append((type(a), type(b)))
        return (a - 3) ** 2 + (b + 1) ** 2 + a * b / 10

    y, z = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    q = quarvo.problem()
    q.addVariable(y, z)
    q.setObjective(quarvo.user(f, y, z))
    ends = []
    q.setcbslpend(lambda prob, data: ends.append((data, prob.getAttrib('qslp_nlpstatus'))), 'end')
    q.nlpoptimize()
    assert ends == [('end', quarvo.nlp_solution)]
    a, b = quarvo.evaluate(y, problem=q), quarvo.evaluate(z, problem=q)
    # The stationary point of f, by its gradient.
    assert 2 * (a - 3) + b / 10 == pytest.approx(0, abs=1e-5)
    assert 2 * (b + 1) + a / 10 == pytest.approx(0, abs=1e-5)
    assert seen and set(seen) == {(float, float)}


@pytest.mark.parametrize('testthread', [0, 1])
@pytest.mark.parametrize('mode', ['never', 'always', 'ondemand'])
def test_an_exception_of_a_user_function_is_the_solves(mode, testthread):
    """On the calling thread and on a thread the library starts: the solve
    raises the very exception, the function is not called after it, and the
    next solve starts afresh."""
    err, threads, failing = Boom(mode), [], [True]

    def f(*v):
        threads.append(threading.get_ident())
        if failing[0] and len(threads) == 3:
            raise err
        a, b = v[0], v[1]
        value = (a - 3) ** 2 + (b + 1) ** 2
        if mode == 'never' or len(v) == 2 and mode == 'ondemand':
            return value
        return value, 2 * (a - 3), 2 * (b + 1)

    y, z = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.addVariable(y, z)
    p.setObjective(quarvo.user(f, y, z, derivatives=mode))
    p.setControl('testthread', testthread)
    for solve in (p.nlpoptimize, p.solve):
        threads.clear()
        with pytest.raises(Boom) as info:
            solve()
        assert info.value is err and info.value.__traceback__ is not None
        assert len(threads) == 3
        assert (threads[0] != threading.get_ident()) == bool(testthread)
    failing[0] = False
    assert p.solve() == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
    assert [quarvo.evaluate(v, problem=p) for v in (y, z)] == pytest.approx([3, -1], abs=1e-6)


@pytest.mark.parametrize('testthread', [0, 1])
def test_an_exception_of_a_nonlinear_callable_is_the_solves(hs71, testthread, capfd):
    err, threads = Boom(), []

    def bad(prob, data):
        threads.append(threading.get_ident())
        raise err

    hs71.setControl('testthread', testthread)
    hs71.setcbiterend(bad)
    for solve in (hs71.nlpoptimize, hs71.solve):
        with pytest.raises(Boom) as info:
            solve()
        assert info.value is err
    assert len(threads) == 2 and (threads[0] != threading.get_ident()) == bool(testthread)
    assert capfd.readouterr().err == 'Problem in callback, stopping optimization\n' * 2
    hs71.setcbiterend(lambda prob, data: 0)
    hs71.nlpoptimize()
    assert hs71.getAttrib('qslp_objval') == pytest.approx(17.0140173, abs=1e-6)


@pytest.mark.parametrize('testthread', [0, 1])
def test_a_copy_with_a_user_function_is_a_problem_of_its_own(testthread):
    """It solves after its source is gone, keeps the multistart job objects
    alive, and an exception of its user function is its own solve's."""
    err, failing = Boom(), [False]

    def f(a, b):
        if failing[0]:
            raise err
        return (a - 3) ** 2 + (b + 1) ** 2

    class Job:
        pass

    y, z = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.addVariable(y, z)
    p.setObjective(quarvo.user(f, y, z))
    job = Job()
    alive = weakref.ref(job)
    p.msaddjob('from the source', [0], [1.0], {}, job)
    seen = []
    p.setcbmsjobstart(lambda prob, data, j, description: seen.append(j is alive()) or 0)
    q = p.copy()
    q.setControl('testthread', testthread)
    del p, job
    gc.collect()
    assert alive() is not None
    q.nlpoptimize()
    assert seen == [True]
    assert [quarvo.evaluate(v, problem=q) for v in (y, z)] == pytest.approx([3, -1], abs=1e-6)
    failing[0] = True
    with pytest.raises(Boom) as info:
        q.nlpoptimize()
    assert info.value is err
