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
