"""Programs a hostile user writes, each in a child interpreter with a bounded
wait: races between threads on one problem, nested solves, limits that stop
the search early and values that must not reach a solver. The child must end
normally, and what it prints must be true: a refused call raises a quarvo
exception that says what was refused, and no status claims what the point
does not show.

Each case is (name, program, expected lines): the program runs after the
prelude, and every expected text must appear in what the child prints.
Races run several times, each in a fresh child.
"""
import pytest

from conftest import run_child

PRELUDE = '''
import math, sys, threading
import numpy as np
import quarvo
nan, inf = float('nan'), float('inf')

def attempt(call):
    try:
        result = call()
    except (quarvo.ModelError, quarvo.InterfaceError, quarvo.SolverError, TypeError, ValueError,
            OverflowError) as e:
        print('REFUSED', type(e).__name__, str(e).replace('\\n', ' '), flush=True)
        return None
    print('ACCEPTED', flush=True)
    return result
'''

# (name, program, expected texts, repeats)
CASES = [
    # -- races and nested solves --
    # reset() or a with-block's end on one thread while another solves with a
    # user function: a release is refused whole while the solve runs, a solve
    # started during a release is refused, and every solve that runs ends at
    # the optimum.
    ('release racing a nonlinear solve', '''
TRUE = ('Cannot reset a problem while it is being optimised', 'Cannot release a problem while it is being optimised',
        'Cannot reset a problem while another thread uses it', 'Cannot release a problem while another thread uses it',
        'Cannot use a problem while another thread changes it', 'Problem is not initialized',
        'Object does not belong to problem')
counts, untrue = {}, []

def attempt_quietly(kind, call):
    try:
        call()
        counts[kind] = counts.get(kind, 0) + 1
        return True
    except (quarvo.ModelError, quarvo.SolverError, quarvo.InterfaceError) as e:
        if not str(e).startswith(TRUE):
            untrue.append(repr(e))
        counts[kind + ' refused'] = counts.get(kind + ' refused', 0) + 1
        return False

def solve(p, x, y):
    p.solve()
    point = p.getSolution([x, y])
    if abs(point[0] - 3) > 1e-4 or abs(point[1] + 1) > 1e-4:
        untrue.append('point %r' % (point,))

for k in range(12):
    x, y = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.addVariable(x, y)
    inside = threading.Event()

    def f(a, b):
        inside.set()
        return (a - 3) ** 2 + (b + 1) ** 2, 2 * (a - 3), 2 * (b + 1)

    p.setObjective(quarvo.user(f, x, y, derivatives='always'))
    p.controls.zlv_solver = k % 2
    release = p.reset if k % 4 < 2 else (lambda: p.__exit__(None, None, None))
    start = threading.Barrier(2)

    def solver():
        start.wait()
        for _ in range(3):
            attempt_quietly('solve', lambda: solve(p, x, y))

    def releaser():
        start.wait()
        if k % 3 != 0:
            inside.wait(60)   # else at once, while the solve is starting
        for _ in range(10 ** 6):
            if attempt_quietly('release', release):
                break

    threads = [threading.Thread(target=solver), threading.Thread(target=releaser)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
print(sorted(counts.items()))
print('untrue:', untrue)
print('released', counts.get('release'))
''', ['untrue: []', 'released 12'], 5),
    # Four threads look names up while a fifth adds named rows: each look-up
    # finds the row or none, or is refused while a row is being added.
    ('name look-ups racing named rows', '''
import time

x = quarvo.var(name='x')
p = quarvo.problem()
p.addVariable(x)
rows = 300
untrue, counts, lock = [], {'found': 0, 'absent': 0, 'refused': 0}, threading.Lock()
adding = threading.Event()

added = threading.Event()

def add():
    adding.set()
    for k in range(rows):
        while True:
            try:
                p.addConstraint(quarvo.constraint(body=x, ub=k, name='r%d' % k))
                break
            except quarvo.ModelError as e:
                if not str(e).startswith('Cannot add constraints to a problem while another thread uses it'):
                    untrue.append(repr(e))
                counts['add refused'] = counts.get('add refused', 0) + 1
        time.sleep(0)   # lets the look-ups in between two additions
    added.set()

def look(seed):
    adding.wait(60)
    for t in range(3000):
        time.sleep(0)
        k = (seed * 7919 + t * 104729) % rows
        try:
            i = p.getIndexFromName(1, 'r%d' % k)
        except quarvo.ModelError as e:
            if not str(e).startswith('Cannot use a problem while another thread changes it'):
                untrue.append(repr(e))
            with lock:
                counts['refused'] += 1
            continue
        # Rows come in order: r<k> is row k once it is there.
        if i not in (k, -1):
            untrue.append('r%d at %d' % (k, i))
        with lock:
            counts['found' if i == k else 'absent'] += 1

threads = [threading.Thread(target=add)] + [threading.Thread(target=look, args=(s,)) for s in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
found = [p.getIndexFromName(1, 'r%d' % k) for k in range(rows)]
print('every name found at its row:', found == list(range(rows)))
print(sorted(counts.items()))
print('untrue:', untrue)
''', ['every name found at its row: True', 'untrue: []'], 5),
    # A user function (derivatives always) solves another problem on
    # libzelvio1310: that works, under either outer solver; a solve of the
    # problem being solved is refused with a SolverError that says so.
    ('a nested solve inside a user function', '''
def inner(a):
    # Another problem, solved inside the outer problem's user function.
    q = quarvo.problem()
    q.setOutputEnabled(False)
    q.controls.zlv_solver = 1
    z = quarvo.var(lb=-10, ub=10)
    q.addVariable(z)
    q.setObjective(quarvo.user(lambda t: ((t - a) ** 2, 2 * (t - a)), z, derivatives='always'))
    q.solve()
    return q.getSolution(z)

said = []

def f(a, b):
    m = inner(a)
    if abs(m - a) > 1e-5:
        said.append('inner point %r for %r' % (m, a))
    if not said:
        try:
            p.solve()           # the problem being solved: refused
            said.append('the nested solve of the same problem was accepted')
        except quarvo.SolverError as e:
            said.append('SAME ' + str(e))
    return (m - 3) ** 2 + (b + 1) ** 2, 2 * (m - 3), 2 * (b + 1)

for solver in (1, 0):
    said.clear()
    x, y = quarvo.var(lb=-10, ub=10), quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.controls.zlv_solver = solver
    p.addVariable(x, y)
    p.setObjective(quarvo.user(f, x, y, derivatives='always'))
    status = p.solve()
    point = p.getSolution([x, y])
    print('outer', solver, status, 'at 3, -1:', abs(point[0] - 3) < 1e-4 and abs(point[1] + 1) < 1e-4)
    print(said)
''', ['outer 1 (<SolveStatus.COMPLETED: 3>, <SolStatus.OPTIMAL: 1>) at 3, -1: True',
        'outer 0 (<SolveStatus.COMPLETED: 3>, <SolStatus.OPTIMAL: 1>) at 3, -1: True',
        'SAME QVRXoptimize: QSLPnlpoptimize: the problem is being optimised already'], 1),
    # -- the search: dives, limits, user solutions --
    # An integer column free below: the search used to dive down x <= -3,
    # x <= -4, ... for ever (the relaxation is never integral there), holding
    # every open node, until memory ran out. The optimum (-2, -1) at -16.5 is
    # cbc's; with 2 GB of address space the child must prove it (the
    # sanitizer build's shadow memory needs the address space: there the
    # resident size alone is the measure).
    ('an integer column free below ends at -16.5 in bounded memory', """
import os, resource
if 'QUARVO_SANITIZED' not in os.environ:
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
p = quarvo.problem()
x = quarvo.var(vartype=quarvo.integer, lb=-inf, ub=5, name='x')
y = quarvo.var(vartype=quarvo.integer, lb=-1, name='y')
p.addVariable(x, y)
p.addConstraint(3 * x + 3 * y >= -11)
p.setObjective(5 * x + 6.5 * y)
p.setControl('outputlog', 0)
status = p.optimize()
a = p.attributes
print('DIVE', status[0].name, status[1].name, a.mipobjval, a.bestbound, p.getSolution())
print('NODES FEW', a.nodes < 1000)
print('RSS SMALL', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < 1 << 20)  # KiB: under 1 GiB
""", ['DIVE COMPLETED OPTIMAL -16.5 -16.5 [-2.0, -1.0]', 'NODES FEW True', 'RSS SMALL True'], 1),
    # max x + 2y, x + y <= 3.5, x - y <= 1, integers in [0, 3] (optimum 6):
    # the root LP needs two iterations, so lpiterlimit 0 or 1 stops the
    # search at the root. It must say it stopped at the iteration limit, not
    # that the program is infeasible, and keep a bound no lower than 6.
    ('lpiterlimit 0 or 1 stops a maximisation without claiming infeasibility', """
for limit in (0, 1):
    p = quarvo.problem()
    x = quarvo.var(vartype=quarvo.integer, ub=3, name='x')
    y = quarvo.var(vartype=quarvo.integer, ub=3, name='y')
    p.addVariable(x, y)
    p.addConstraint(x + y <= 3.5, x - y <= 1)
    p.setObjective(x + 2 * y, sense=quarvo.maximize)
    p.setControl({'outputlog': 0, 'lpiterlimit': limit})
    solvestatus, solstatus = p.optimize()
    a = p.attributes
    print('LIMIT', limit, solvestatus.name, solstatus.name, 'stop', a.stopstatus,
          'infeasible', a.mipstatus == quarvo.mip_infeas, 'bound valid', a.bestbound >= 6)
""", ['LIMIT 0 STOPPED NOTFOUND stop 4 infeasible False bound valid True',
      'LIMIT 1 STOPPED NOTFOUND stop 4 infeasible False bound valid True'], 1),
    # A solution given with addmipsol that the search keeps as its incumbent
    # (here the optimum itself) is an integer solution: intsol hears of it,
    # right after usersolnotify, and mipsols counts it.
    ('an addmipsol solution kept as incumbent is counted and reaches intsol', """
p = quarvo.problem()
x = quarvo.var(vartype=quarvo.integer, ub=3, name='x')
y = quarvo.var(vartype=quarvo.integer, ub=3, name='y')
p.addVariable(x, y)
p.addConstraint(x + y <= 3.5, x - y <= 1)
p.setObjective(x + 2 * y, sense=quarvo.maximize)
p.setControl('outputlog', 0)
events = []
p.addcbusersolnotify(lambda prob, data, name, status: events.append(('usersolnotify', name, status)))
p.addcbintsol(lambda prob, data: events.append(('intsol', prob.attributes.mipobjval, prob.attributes.mipsols)))
p.addmipsol([0, 3], None, 'best')
p.optimize()
print('FIRST', events[:2])
print('MIPSOLS', p.attributes.mipsols, p.attributes.mipobjval, p.attributes.mipstatus == quarvo.mip_optimal)
""", ["FIRST [('usersolnotify', 'best', 1), ('intsol', 6.0, 1)]", 'MIPSOLS 1 6.0 True'], 1),
    # -- the nonlinear path: statuses, values, arguments --
    ('crossed bounds are infeasible on both local solvers', """
for solver in (0, 1):
    x = quarvo.var(lb=0, ub=10)
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.addVariable(x)
    p.addConstraint(quarvo.exp(x) <= 100)
    p.setObjective(x)
    p.controls.zlv_solver = solver
    p.chgbounds([x, x], ['L', 'U'], [2, 1])
    print('SOLVER', solver, attempt(lambda: p.optimize('s')) == (quarvo.SolveStatus.COMPLETED,
          quarvo.SolStatus.INFEASIBLE), p.getProbStatusString())
""", ['SOLVER 0 True nlp_infeasible', 'SOLVER 1 True nlp_infeasible'], 1),
    ('NaN right-hand side in unchecked mode is refused on every path', """
quarvo.setcheckedmode(False)
x, y = quarvo.var(ub=10), quarvo.var(ub=10)
p = quarvo.problem()
p.setOutputEnabled(False)
p.addVariable(x, y)
p.addConstraint(x + y <= 4)
p.setObjective(-x - 2 * y)
p.chgrhs([0], [nan])
for solver in (0, 1):
    p.controls.zlv_solver = solver
    print('NONLINEAR', solver, end=' ')
    attempt(lambda: p.optimize('s'))
print('LP', end=' ')
attempt(lambda: p.lpoptimize())
print('MIP', end=' ')
attempt(lambda: p.mipoptimize())
rhs = []
p.getrhs(rhs, 0, 0)
print('RHS', rhs)
""", ['NONLINEAR 0 REFUSED SolverError QVRXoptimize: QSLPnlpoptimize: the right-hand side of row 0 is not a number',
      'NONLINEAR 1 REFUSED SolverError QVRXoptimize: QSLPnlpoptimize: the right-hand side of row 0 is not a number',
      'LP REFUSED SolverError QVRXlpoptimize: the right-hand side of row 0 is not a number',
      'MIP REFUSED SolverError QVRXmipoptimize: the right-hand side of row 0 is not a number', 'RHS [nan]'], 1),
    ('a NaN matrix entry that loadproblem takes in unchecked mode stays and is refused', """
quarvo.setcheckedmode(False)
p = quarvo.problem()
p.setOutputEnabled(False)
p.loadproblem('nan', rowtype=['L'], rhs=[4.0], rng=None, objcoef=[-1.0, -1.0], start=[0, 1, 2], collen=None,
              rowind=[0, 0], rowcoef=[1.0, nan], lb=[0, 0], ub=[10, 10])
starts, rows, coefs = [], [], []
p.getcols(starts, rows, coefs, 10, 0, 1)
print('ELEMS', p.attributes.elems, 'COEFS', coefs)
for solver in (0, 1):
    p.controls.zlv_solver = solver
    print('NONLINEAR', solver, end=' ')
    attempt(lambda: p.optimize('s'))
print('LP', end=' ')
attempt(lambda: p.lpoptimize())
""", ['ELEMS 2 COEFS [1.0, nan]',
      'NONLINEAR 0 REFUSED SolverError QVRXoptimize: QSLPnlpoptimize: the matrix coefficient of row 0, column 1 (nan)',
      'NONLINEAR 1 REFUSED SolverError QVRXoptimize: QSLPnlpoptimize: the matrix coefficient of row 0, column 1 (nan)',
      'LP REFUSED SolverError QVRXlpoptimize: the matrix coefficient of row 0, column 1 (nan)'], 1),
    ('a start where exp(50x) is 3.7e108 is solved by the linear programming', """
for sense in ('<=', '>='):
    x = quarvo.var(lb=-10, ub=10)
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.addVariable(x)
    p.addConstraint(quarvo.exp(50 * x) <= 100 if sense == '<=' else quarvo.exp(50 * x) >= 100)
    p.setObjective(-x if sense == '<=' else x)
    p.controls.zlv_solver = 0
    p.chgvar(x, initial=5.0)
    print('START', sense, '%.2g' % quarvo.evaluate(quarvo.exp(50 * x), solution={x: 5.0}))
    status = attempt(lambda: p.optimize('s'))
    print('SOLVED', sense, status == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL),
          abs(p.getSolution(x) - math.log(100) / 50) < 1e-7)
empty = quarvo.problem()
empty.setOutputEnabled(False)
empty.controls.zlv_solver = 0
print('EMPTY', empty.optimize('s') == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL),
      empty.getProbStatusString(), empty.getObjVal())
""", ['START <= 3.7e+108', 'SOLVED <= True True', 'SOLVED >= True True', 'EMPTY True nlp_solution 0.0'], 1),
    ('unsigned NumPy integers index the right columns', """
p = quarvo.problem()
p.setOutputEnabled(False)
p.addVariable(*[quarvo.var() for _ in range(4)])
for k, index in enumerate([np.uint8(1), np.uint16(2), np.uint32(3), np.uint64(0)]):
    attempt(lambda: p.chgbounds([index], ['U'], [10.0 + k]))
for cols in (np.array([1, 2], dtype=np.uint8), np.array([3, 0], dtype=np.uint64)):
    attempt(lambda: p.chgobj(cols, [5.0, 6.0]))
attempt(lambda: p.chgvar(np.uint16(2), initial=4.5))
print('VAR', p.getvar(2))
attempt(lambda: p.getvar(np.uint8(1)))
attempt(lambda: p.chgbounds([np.uint64(2**63 + 1)], ['U'], [1.0]))
attempt(lambda: p.chgbounds(np.array([2**64 - 1], dtype=np.uint64), ['U'], [1.0]))
ub, obj = [], []
p.getub(ub, 0, 3)
p.getobj(obj, 0, 3)
print('UB', ub, 'OBJ', obj)
""", ['UB [13.0, 10.0, 11.0, 12.0] OBJ [6.0, 5.0, 6.0, 5.0]', 'VAR (-1, 0.0, 0.0, 0.0, 0.0, 4.5,',
      'REFUSED SolverError QSLPgetvar: column 1 is not a nonlinear variable',
      'REFUSED InterfaceError Index 9223372036854775809 does not fit a 32-bit integer',
      'REFUSED InterfaceError Index 18446744073709551615 does not fit a 32-bit integer'], 1),
    # min exp(50 x) - x over [-10, 10] from x = 5: the objective's scale,
    # chosen at the start point where the gradient is 1.9e110, is no
    # licence to call x = 0.00023 (gradient 50) optimal. The optimum is
    # x* = ln(1/50)/50; each solver reaches it or says it has not.
    ('exp(50x) from x = 5 is optimal only at the optimum', '''
xstar = math.log(1 / 50) / 50
false = []
for solver in (-1, 0, 1):
    for how in ('nlpoptimize', 'optimize'):
        x = quarvo.var(lb=-10, ub=10)
        p = quarvo.problem()
        p.addVariable(x)
        p.setObjective(quarvo.exp(50 * x) - x)
        p.chgvar(x, initial=5.0)
        p.controls.zlv_solver = solver
        p.setOutputEnabled(False)
        attempt(p.nlpoptimize if how == 'nlpoptimize' else lambda: p.optimize('s'))
        status = p.getProbStatusString()
        point = attempt(lambda: p.getSolution(x))
        print('EXP50', solver, how, status, point, flush=True)
        if status == 'nlp_solution':
            if abs(point - xstar) <= 1e-6:
                print('EXP50 REACHED', solver, how, flush=True)
            else:
                false.append((solver, how, point))
print('EXP50 FALSE OPTIMA', false)
''', ['EXP50 FALSE OPTIMA []', 'EXP50 REACHED -1 nlpoptimize', 'EXP50 REACHED -1 optimize',
      'EXP50 REACHED 1 nlpoptimize', 'EXP50 REACHED 1 optimize'], 1),
    # A tolerance of infinity lets every point pass, 0 or less none; such a
    # control is refused where it is set, and HS71 still ends at its
    # optimum 17.0140173 (not at its start (1, 5, 5, 1), nor at (1, 1, 1, 1)).
    ('zlv_feastol of inf, 0 and -1 is refused', '''
xs = [quarvo.var(lb=1, ub=5) for _ in range(4)]
p = quarvo.problem()
p.addVariable(*xs)
x1, x2, x3, x4 = xs
p.addConstraint(x1 * x2 * x3 * x4 >= 25, x1 ** 2 + x2 ** 2 + x3 ** 2 + x4 ** 2 == 40)
p.setObjective(x1 * x4 * (x1 + x2 + x3) + x3)
for v, start in zip(xs, (1, 5, 5, 1)):
    p.chgvar(v, initial=float(start))
p.setOutputEnabled(False)
for value in (inf, 0.0, -1.0):
    attempt(lambda: setattr(p.controls, 'zlv_feastol', value))
    attempt(lambda: p.setControl('zlv_feastol', value))
attempt(lambda: setattr(p.controls, 'zlv_opttol', inf))
print('ZLV TOLERANCES', p.controls.zlv_feastol, p.controls.zlv_opttol)
p.nlpoptimize()
print('HS071', p.getProbStatusString(), round(p.getObjVal(), 6), [round(v, 4) for v in p.getSolution(xs)])
''', ['zlv_feastol inf is out of its range', 'zlv_feastol 0 is out of its range',
      'zlv_feastol -1 is out of its range', 'zlv_opttol inf is out of its range', 'ZLV TOLERANCES 1e-06 1e-06',
      'HS071 nlp_solution 17.014017 [1.0, 4.743, 3.8211, 1.3794]'], 1),
    # The largest int as the iteration limit: taken or refused, the solve
    # runs to its end (under the sanitizers too: no overflow on the way).
    ('zlv_maxit of 2**31 - 1', '''
x, y = quarvo.var(lb=-10), quarvo.var(lb=-10)
p = quarvo.problem()
p.addVariable(x, y)
p.setObjective(100 * (y - x ** 2) ** 2 + (1 - x) ** 2)
p.chgvar(x, initial=-1.2)
p.chgvar(y, initial=1.0)
p.setOutputEnabled(False)
for solver in (0, 1):
    p.controls.zlv_solver = solver
    attempt(lambda: setattr(p.controls, 'zlv_maxit', 2 ** 31 - 1))
    attempt(p.nlpoptimize)
    print('MAXIT END', solver, p.getProbStatusString(), [round(v, 6) for v in p.getSolution([x, y])], flush=True)
''', ['MAXIT END 0 nlp_solution [1.0, 1.0]', 'MAXIT END 1 nlp_solution [1.0, 1.0]'], 1),
    # No rows and no columns: the objective's constant, optimal, on both
    # local solvers and through both calls.
    ('the empty problem on both local solvers', '''
for solver in (0, 1):
    for how in ('nlpoptimize', 'optimize'):
        p = quarvo.problem()
        p.setObjective(2.5)
        p.controls.zlv_solver = solver
        p.setOutputEnabled(False)
        result = attempt(p.nlpoptimize if how == 'nlpoptimize' else lambda: p.optimize('s'))
        optimal = how == 'nlpoptimize' or result == (quarvo.SolveStatus.COMPLETED, quarvo.SolStatus.OPTIMAL)
        print('EMPTY', solver, how, optimal, p.getProbStatusString(), p.getObjVal(), flush=True)
''', ['EMPTY 0 nlpoptimize True nlp_solution 2.5', 'EMPTY 0 optimize True nlp_solution 2.5',
      'EMPTY 1 nlpoptimize True nlp_solution 2.5', 'EMPTY 1 optimize True nlp_solution 2.5'], 1),
    # A nonlinear objective travels in a row of the package's own: nothing
    # is said about it. A row the user wrote without terms is still told
    # of, by its own number (row 0 is the objective's).
    ('no word about rows the user did not write', '''
x = quarvo.var(lb=-10, ub=10)
p = quarvo.problem()
p.addVariable(x)
p.setObjective(quarvo.exp(x) - 2 * x)
p.controls.zlv_solver = 1
lines = []
p.setcbmessage(lambda prob, data, text, msgtype: lines.append(text or ''))
p.nlpoptimize()
print('NO ROWS', p.getProbStatusString(), round(p.getSolution(x), 6), [l for l in lines if 'WARNING' in l], flush=True)
p.addrows(['L'], [1.0], [0, 0], [], [])
lines.clear()
p.nlpoptimize()
print('EMPTY USER ROW', p.getProbStatusString(), [l for l in lines if 'WARNING' in l], flush=True)
''', ['NO ROWS nlp_solution 0.693147 []',
      "EMPTY USER ROW nlp_solution ['WARNING: Constraint c[1] is constant or undefined and will be ignored.']"], 1),
]


@pytest.mark.parametrize('name,body,expected,repeats', CASES, ids=[c[0] for c in CASES])
def test_a_hostile_program_ends_normally_and_says_what_is_true(name, body, expected, repeats, tmp_path):
    for _ in range(repeats):
        done = run_child(PRELUDE + body, timeout=180, cwd=tmp_path)
        assert done.returncode == 0, done.stdout + done.stderr
        for text in expected:
            assert text in done.stdout, f'{text!r} not in:\n' + done.stdout + done.stderr
