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
    # An integer column free below: the search used to dive down x <= -3,
    # x <= -4, ... for ever (the relaxation is never integral there), holding
    # every open node, until memory ran out. The optimum (-2, -1) at -16.5 is
    # cbc's; with 2 GB of address space the child must prove it.
    ('an integer column free below ends at -16.5 in bounded memory', """
import resource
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
]


@pytest.mark.parametrize('name,body,expected,repeats', CASES, ids=[c[0] for c in CASES])
def test_a_hostile_program_ends_normally_and_says_what_is_true(name, body, expected, repeats, tmp_path):
    for _ in range(repeats):
        done = run_child(PRELUDE + body, timeout=180, cwd=tmp_path)
        assert done.returncode == 0, done.stdout + done.stderr
        for text in expected:
            assert text in done.stdout, f'{text!r} not in:\n' + done.stdout + done.stderr
