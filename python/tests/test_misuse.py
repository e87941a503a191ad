"""What a user may do to a problem while it is being optimised, and values
the optimizer cannot take: each case runs in a child interpreter, which must
end normally. A refused call raises a quarvo exception that says what was
refused, and the problem keeps its optimum: the small integer program's 6.
"""
import textwrap

import pytest

import quarvo
from conftest import run_child

PRELUDE = '''
import math, sys, threading
import quarvo
nan, inf = float('nan'), float('inf')

def small_ip():
    """max x + 2y, x + y <= 3.5, x - y <= 1, x, y in {0..3}: optimum 6 at (0, 3)."""
    p = quarvo.problem()
    p.setOutputEnabled(False)
    p.loadproblem('ip', 'LL', [3.5, 1], None, [1, 2], [0, 2, 4], None, [0, 1, 0, 1], [1, 1, 1, -1],
                  [0, 0], [3, 3], coltype='II', entind=[0, 1])
    p.chgobjsense(-1)
    return p

def attempt(call):
    try:
        call()
    except (quarvo.ModelError, quarvo.InterfaceError, quarvo.SolverError, OverflowError) as e:
        print('REFUSED', type(e).__name__, str(e).replace('\\n', ' '), flush=True)
    else:
        print('ACCEPTED', flush=True)

def optimum(p):
    for kind in ('intsol', 'mipthread'):
        getattr(p, 'removecb' + kind)()
    p.setControl('threads', 1)
    p.optimize()
    print('OPTIMUM', p.getObjVal(), flush=True)

p = small_ip()
'''

# (name, body, exception, part of its text); the body runs after the
# prelude, with p the small integer program, which is then solved with the
# callbacks the body registered, and once more without them for its optimum.
CASES = [
    # Releasing or restructuring the problem from its own callbacks.
    ('exit in intsol', 'p.addcbintsol(lambda prob, data: attempt(lambda: p.__exit__(None, None, None)))',
     'ModelError', 'Cannot release a problem while it is being optimised'),
    ('with the callback problem',
     'def cb(prob, data):\n    def leave():\n        with prob:\n            pass\n    attempt(leave)\n'
     'p.addcbintsol(cb)', 'ModelError', 'Cannot release the problem a callback receives'),
    ('reset in intsol', 'p.addcbintsol(lambda prob, data: attempt(p.reset))',
     'ModelError', 'Cannot reset a problem while it is being optimised'),
    ('reset of the callback problem', 'p.addcbintsol(lambda prob, data: attempt(prob.reset))',
     'ModelError', 'Cannot reset the problem a callback receives'),
    ('constructor again in intsol', 'p.addcbintsol(lambda prob, data: attempt(p.__init__))',
     'ModelError', 'Problem is already initialized'),
    ('delVariable in intsol', 'p.addcbintsol(lambda prob, data: attempt(lambda: p.delVariable(p.getVariable(0))))',
     'ModelError', 'Cannot delete objects of a problem while it is being optimised'),
    ('delConstraint in intsol',
     'p.addcbintsol(lambda prob, data: attempt(lambda: p.delConstraint(p.getConstraint(0))))',
     'ModelError', 'Cannot delete objects of a problem while it is being optimised'),
    ('addConstraint in intsol',
     'p.addcbintsol(lambda prob, data: attempt(lambda: p.addConstraint(p.getVariable(0) <= 0)))',
     'ModelError', 'Cannot add constraints to a problem while it is being optimised'),
    ('loadproblem in intsol',
     "p.addcbintsol(lambda prob, data: attempt(lambda: p.loadproblem('x', 'L', [1], None, [1], [0, 1], None, [0],"
     " [1], [0], [1])))", 'ModelError', 'Cannot load a problem while it is being optimised'),
    ('read in intsol', "p.addcbintsol(lambda prob, data: attempt(lambda: p.read('none.mps')))",
     'ModelError', 'Cannot read a file into a problem while it is being optimised'),
    # The other changes of the structure are refused as these, before their
    # arguments are looked at.
    *[(call + ' in intsol', 'p.addcbintsol(lambda prob, data: attempt(lambda: p.%s()))' % call, 'ModelError',
       'Cannot %s a problem while it is being optimised' % action)
      for call, action in [('addVariable', 'add variables to'), ('addSOS', 'add SOS to'),
                           ('addIndicator', 'add indicators to'), ('delSOS', 'delete objects of'),
                           ('setObjective', 'set the objective of'), ('addObjective', 'add an objective to'),
                           ('addcols', 'add columns to'), ('addrows', 'add rows to'), ('restore', 'restore')]],
    ('chgbounds through the callback problem',
     "p.addcbintsol(lambda prob, data: attempt(lambda: prob.chgbounds([0], ['U'], [0])))",
     'SolverError', 'QVRXchgbounds: the problem is being optimised'),
    ('chgobj through the callback problem',
     'p.addcbintsol(lambda prob, data: attempt(lambda: prob.chgobj([0], [5.0])))',
     'SolverError', 'QVRXchgobj: the problem is being optimised'),
    ("release of mipthread's thread problem",
     "p.setControl('threads', 2)\n"
     'p.addcbmipthread(lambda prob, data, thread: attempt(lambda: thread.__exit__(None, None, None)))',
     'ModelError', 'Cannot release the problem a callback receives'),
    ("chgbounds through mipthread's thread problem",
     "p.setControl('threads', 2)\n"
     "p.addcbmipthread(lambda prob, data, thread: attempt(lambda: thread.chgbounds([0], ['U'], [0])))",
     'SolverError', 'QVRXchgbounds: the problem is being optimised'),
    # Stopping the environment from a callback.
    ('free in intsol', 'p.addcbintsol(lambda prob, data: attempt(quarvo.free))',
     'InterfaceError', 'Cannot free the optimization environment while a problem is being optimised'),
    ('free on a worker thread', "p.setControl('threads', 2)\np.addcbintsol(lambda prob, data: attempt(quarvo.free))",
     'InterfaceError', 'Cannot free the optimization environment'),
    ('free from a message callback of a write',
     "p.addcbmessage(lambda prob, data, msg, kind: attempt(quarvo.free))\np.write('out.lp', 'l')\n"
     'p.removecbmessage()', 'InterfaceError', 'Cannot free the optimization environment while a problem is'),
    # Values the LP solver cannot take.
    ('objective NaN', 'attempt(lambda: p.chgobj([0], [nan]))', 'SolverError', 'is not a number'),
    ('objective +inf', 'attempt(lambda: p.chgobj([1], [inf]))', 'SolverError', 'is infinite'),
    ('objective 1e25', 'attempt(lambda: p.chgobj([0], [1e25]))', 'SolverError', 'is infinite'),
    ('objective of a new column', 'attempt(lambda: p.addcols([-inf], [0, 1], [0], [1.0], [0], [1]))',
     'SolverError', 'is infinite'),
    ('<= row with rhs -inf', 'attempt(lambda: p.chgrhs([0], [-inf]))', 'SolverError', 'admits no point'),
    ('>= row with rhs 1e20', "attempt(lambda: p.addrows(['G'], [1e20], [0, 1], [0], [1.0]))",
     'SolverError', 'admits no point'),
    ('constraint x >= 1e30', 'attempt(lambda: p.addConstraint(p.getVariable(0) >= 1e30))',
     'SolverError', 'admits no point'),
    ('constraint x + y >= inf',
     "attempt(lambda: p.addConstraint(p.getVariable(0) + p.getVariable(1) >= float('inf')))",
     'SolverError', 'admits no point'),
    ('objective nan * x + y', 'attempt(lambda: p.setObjective(nan * p.getVariable(0) + p.getVariable(1),'
     ' sense=quarvo.maximize))', None, None),
    ('objective 1e25 * x + y', 'attempt(lambda: p.setObjective(1e25 * p.getVariable(0) + p.getVariable(1),'
     ' sense=quarvo.maximize))', 'ModelError', 'coefficient the optimizer cannot take'),
    ('repair preference 5e-324',
     "attempt(lambda: p.repairinfeas('a', 'n', ' ', 5e-324, 5e-324, 5e-324, 5e-324, 0.0))",
     'SolverError', 'too small'),
    ('strong branching bound +inf', "attempt(lambda: p.strongbranch([0], ['L'], [inf], 10, [], []))",
     'SolverError', 'plus infinity'),
    # Formula tokens read past their end.
    ('addcoefs start beyond the tokens',
     'attempt(lambda: p.addcoefs([0], [-1], [1.0], [5, 6], True, [quarvo.tok_con, quarvo.tok_eof], [1.0, 0.0]))',
     'InterfaceError', 'formula 0 starts at token 5, outside the 2 tokens given'),
    ('loadcoefs without the end token',
     'attempt(lambda: p.loadcoefs([0], [-1], [1.0], [0, 1], True, [quarvo.tok_con], [1.0]))',
     'InterfaceError', 'Wrong arguments in loadcoefs: formula 0 has no end token'),
    ('addcoefs second formula without the end token',
     'attempt(lambda: p.addcoefs([0, 1], [-1, -1], [1.0, 1.0], [0, 2, 3], True,'
     ' [quarvo.tok_con, quarvo.tok_eof, quarvo.tok_con], [1.0, 0.0, 2.0]))',
     'InterfaceError', 'formula 1 has no end token'),
    ('evaluateformula without the end token',
     'attempt(lambda: p.evaluateformula(True, [quarvo.tok_con, quarvo.tok_con, quarvo.tok_op],'
     ' [2.0, 3.0, quarvo.op_plus]))', 'InterfaceError', 'Wrong arguments in evaluateformula'),
    ('chgnlcoef without the end token',
     'attempt(lambda: p.chgnlcoef(0, -1, 1.0, True, [quarvo.tok_con], [1.0]))',
     'InterfaceError', 'Wrong arguments in chgnlcoef'),
    # Module-level settings that would break every later call.
    ('a message handler that is not callable', 'attempt(lambda: quarvo.addcbmsghandler(5, None, 0))',
     'InterfaceError', 'the message handler must be callable'),
    ('module presolve 2**64', 'attempt(lambda: setattr(quarvo.controls, "presolve", 2**64))\np = small_ip()',
     'OverflowError', ''),
    ('module feastol -1', 'attempt(lambda: setattr(quarvo.controls, "feastol", -1.0))\np = small_ip()',
     'SolverError', 'not positive'),
    ('module feastol inf', 'attempt(lambda: setattr(quarvo.controls, "feastol", inf))\np = small_ip()',
     'SolverError', 'above 1'),
]


@pytest.mark.parametrize('name,body,error,text', CASES, ids=[c[0] for c in CASES])
def test_a_refused_call_leaves_the_session_and_the_problem(name, body, error, text, tmp_path):
    done = run_child(PRELUDE + body + '\np.optimize()\noptimum(p)\n', cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    outcomes = [line for line in lines if line.startswith(('REFUSED', 'ACCEPTED'))]
    assert outcomes, done.stdout + done.stderr
    if error is None:
        # NaN in a modelling object is the modelling layer's to refuse; any
        # refusal, by it or by the optimizer, keeps the problem.
        assert all(line.startswith('REFUSED') for line in outcomes), done.stdout
    else:
        for line in outcomes:
            assert line.startswith(f'REFUSED {error} ') and text in line, line
    assert lines[-1] == 'OPTIMUM 6.0', done.stdout + done.stderr


def test_files_holding_values_the_lp_solver_cannot_take_are_refused(tmp_path):
    files = {
        'coef.mps': 'NAME X\nROWS\n N  COST\n L  LIM1\nCOLUMNS\n    X1  COST  1.0  LIM1  -1e400\n'
                    '    X2  COST  2.0  LIM1  1.0\nRHS\n    RHS  LIM1  4.0\nENDATA\n',
        'bounds.mps': 'NAME X\nROWS\n N  COST\n L  LIM1\nCOLUMNS\n    X1  COST  1.0  LIM1  1.0\n'
                      'RHS\n    RHS  LIM1  4.0\nBOUNDS\n UP BND  X1  -1e20\n LO BND  X1  -5\nENDATA\n',
        'row.lp': 'minimize\n obj: x + y\nsubject to\n c1: x + y >= 1e20\nend\n',
    }
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    code = PRELUDE + textwrap.dedent('''
        for name in ('coef.mps', 'bounds.mps', 'row.lp'):
            q = quarvo.problem()
            attempt(lambda: q.read(name, 'l' if name.endswith('.lp') else ''))
            q.optimize()
        optimum(p)
    ''')
    done = run_child(code, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    refused = [line for line in lines if line.startswith(('REFUSED', 'ACCEPTED'))]
    assert len(refused) == 3 and all(line.startswith('REFUSED SolverError QVRXreadprob') for line in refused), lines
    assert lines[-1] == 'OPTIMUM 6.0'


def test_changes_from_other_threads_while_the_problem_is_solved():
    """One thread solves over and over while seven others add and delete
    constraints and variables, change bounds, copy the problem and read the
    solution: every change and copy happens between solves or is refused,
    and the problem ends as it began."""
    code = textwrap.dedent('''
        import random, threading
        import quarvo
        quarvo.setOutputEnabled(False)
        def build():
            p = quarvo.problem()
            p.setOutputEnabled(False)
            xs = [quarvo.var(vartype=quarvo.integer, ub=10) for _ in range(10)]
            p.addVariable(xs)
            for i in range(40):
                p.addConstraint(xs[i % 10] + xs[(i * 3 + 1) % 10] <= 9 + i % 5)
            p.setObjective(quarvo.Sum((i + 1) * x for i, x in enumerate(xs)), sense=quarvo.maximize)
            return p, xs
        p, xs = build()
        unexpected = []
        REFUSALS = ('being optimised', 'changes it', 'uses it', 'being changed', 'in use on another thread')
        def refused(e):
            if not any(t in str(e) for t in REFUSALS):
                unexpected.append(repr(e))
        def solver():
            for k in range(100):
                try:
                    if k % 2:
                        p.optimize()
                    else:
                        p.lpoptimize()
                except (quarvo.ModelError, quarvo.SolverError) as e:
                    refused(e)
        def until_done(call):
            """A call that undoes one that went through: until it goes."""
            while True:
                try:
                    return call()
                except (quarvo.ModelError, quarvo.SolverError) as e:
                    refused(e)
        def changer(seed):
            rnd = random.Random(seed)
            for _ in range(200):
                try:
                    k = rnd.randrange(5)
                    if k == 0:
                        c = xs[rnd.randrange(10)] <= 20
                        p.addConstraint(c)
                        until_done(lambda: p.delConstraint(c))
                    elif k == 1:
                        v = quarvo.var()
                        p.addVariable(v)
                        until_done(lambda: p.delVariable(v))
                    elif k == 2:
                        p.chgbounds([xs[0]], ['U'], [10])
                    elif k == 3:
                        p.copy().setOutputEnabled(False)
                    else:
                        try:
                            p.getObjVal()
                        except quarvo.SolverError as e:
                            # A query may meet a solve that has not yet
                            # left a solution, or one that has just
                            # forgotten the last: it says so.
                            if 'no solution available' not in str(e) and 'no MIP solution' not in str(e):
                                raise
                except (quarvo.ModelError, quarvo.SolverError) as e:
                    refused(e)
        threads = [threading.Thread(target=solver)] + [threading.Thread(target=changer, args=(s,)) for s in range(7)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        p.optimize()
        fresh, _ = build()
        fresh.optimize()
        print(unexpected[:3])
        print(p.attributes.rows, len(p.getConstraint()), p.attributes.cols, len(p.getVariable()))
        print(p.getObjVal(), fresh.getObjVal())
    ''')
    done = run_child(code, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    unexpected, sizes, objectives = done.stdout.splitlines()[-3:]
    assert unexpected == '[]'
    assert sizes == '40 40 10 10'
    assert objectives.split()[0] == objectives.split()[1]
