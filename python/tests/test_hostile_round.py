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
    # -- the search: dives, limits, user solutions --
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
]


@pytest.mark.parametrize('name,body,expected,repeats', CASES, ids=[c[0] for c in CASES])
def test_a_hostile_program_ends_normally_and_says_what_is_true(name, body, expected, repeats, tmp_path):
    for _ in range(repeats):
        done = run_child(PRELUDE + body, timeout=180, cwd=tmp_path)
        assert done.returncode == 0, done.stdout + done.stderr
        for text in expected:
            assert text in done.stdout, f'{text!r} not in:\n' + done.stdout + done.stderr
