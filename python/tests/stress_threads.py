"""Eight threads on one problem: releases (the end of a with-block), resets,
rebuilds of the emptied problem, name look-ups, copies, and LP, MIP and
nonlinear solves with a user function, in a random order of each thread's
own. Every call must end in a result or a clean quarvo exception that says
what was refused; a crash or a hang ends the interpreter, an exception of
another kind fails the run.

Run it in an interpreter of its own, best in the sanitizer build (see
python/CMakeLists.txt for its environment):
    python3 stress_threads.py SEED ROUNDS
It prints the refusals it met, one line per text, and one line of counts at
the end; the exit status is 1 when any call ended in another exception or
a solve claimed an optimum at a wrong point.
"""
import collections
import random
import re
import sys
import threading

import quarvo

THREADS = 8
REFUSALS = (quarvo.ModelError, quarvo.SolverError, quarvo.InterfaceError)


class Shared:
    """The problem, and what the threads record about it."""

    def __init__(self):
        self.p = quarvo.problem()
        self.p.setOutputEnabled(False)
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.texts = collections.Counter()
        self.unexpected = []

    def note(self, kind, outcome, text=None):
        with self.lock:
            self.counts[kind + ':' + outcome] += 1
            if text is not None:
                # Texts that differ in an index or a count count as one.
                head = re.sub(r'(?<![A-Za-z])[0-9]+', '#', text.split('\n')[0])[:200]
                self.texts[kind + ': ' + head] += 1


def objective(a, b):
    return (a - 3) ** 2 + (b - 1) ** 2, 2 * (a - 3), 2 * (b - 1)


def build(p):
    """The model: x in [0, 10], y integer in [0, 5], two named rows and the
    user function's objective, whose minimum (3, 1) meets both rows."""
    x, y = quarvo.var(ub=10, name='x'), quarvo.var(vartype=quarvo.integer, ub=5, name='y')
    p.addVariable(x, y)
    p.addConstraint(quarvo.constraint(x + y <= 7.5, name='r0'), quarvo.constraint(x - y >= -2, name='r1'))
    p.setObjective(quarvo.user(objective, x, y, derivatives='always'))


def rebuild(s):
    p = s.p
    try:
        p.getAttrib('cols')
    except quarvo.ModelError:
        p.__init__()
        p.setOutputEnabled(False)
    if p.getAttrib('cols') == 0:
        build(p)


def nonlinear(s):
    p = s.p
    p.setControl('zlv_solver', random.Random().randrange(2))
    p.nlpoptimize()
    if p.getProbStatusString() == 'nlp_solution':
        point = p.getSolution(p.getVariable())
        if len(point) == 2 and (abs(point[0] - 3) > 1e-4 or abs(point[1] - 1) > 1e-4):
            with s.lock:
                s.unexpected.append('an nlp_solution at %r' % (point,))


def look(s):
    p = s.p
    for name in ('r0', 'r1', 'x', 'nope'):
        p.getIndexFromName(1 if name[0] in 'rn' else 2, name)
    p.getnamelist(1)


def copy(s):
    c = s.p.copy()
    c.setOutputEnabled(False)
    c.lpoptimize()
    del c


ACTIONS = {
    'release': lambda s: s.p.__exit__(None, None, None),
    'reset': lambda s: s.p.reset(),
    'rebuild': rebuild,
    'look': look,
    'copy': copy,
    'lp': lambda s: s.p.lpoptimize(),
    'mip': lambda s: s.p.mipoptimize(),
    'nlp': nonlinear,
}
# Weights: mostly look-ups, solves and rebuilds, so that the releases find
# something to release.
WEIGHTS = {'release': 1, 'reset': 1, 'rebuild': 4, 'look': 4, 'copy': 2, 'lp': 2, 'mip': 2, 'nlp': 3}


def worker(s, seed, rounds):
    rnd = random.Random(seed)
    kinds = [k for k in ACTIONS for _ in range(WEIGHTS[k])]
    for _ in range(rounds):
        kind = rnd.choice(kinds)
        try:
            ACTIONS[kind](s)
            s.note(kind, 'done')
        except REFUSALS as e:
            s.note(kind, 'refused', '%s: %s' % (type(e).__name__, e))
        except Exception as e:  # noqa: BLE001 -- anything else is a fault
            s.note(kind, 'unexpected')
            with s.lock:
                s.unexpected.append('%s: %s: %r' % (kind, type(e).__name__, e))


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    s = Shared()
    build(s.p)
    threads = [threading.Thread(target=worker, args=(s, seed * 1000 + k, rounds)) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for text, n in sorted(s.texts.items()):
        print('%6d  %s' % (n, text))
    for u in s.unexpected[:20]:
        print('UNEXPECTED', u)
    calls = sum(s.counts.values())
    refused = sum(n for k, n in s.counts.items() if k.endswith(':refused'))
    print('stress calls=%d refused=%d unexpected=%d %s' % (
        calls, refused, len(s.unexpected), ' '.join('%s=%d' % kv for kv in sorted(s.counts.items()))))
    return 1 if s.unexpected else 0


if __name__ == '__main__':
    sys.exit(main())
