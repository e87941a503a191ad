"""Builds one sparse LP twice, through the modelling objects and through
loadproblem with NumPy arrays, and prints both build times beside the
solve time.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/modellingBuildBench.py [n] [repeats]

The LP has n columns and n rows: min c'x, x >= 0, row i
    x[i] + 0.5 x[(i + 1) % n] + 0.25 x[(i + 7) % n] >= b[i]
with c and b drawn from a fixed seed. Each path is built `repeats` times
(default 3) and its fastest build is reported; both problems are solved
and must agree on the optimum.

The modelling path writes each row with Python arithmetic on the
variables of a NumPy object array and the objective with in-place sums,
because the module has no Dot or Sum yet; when the module offers
quarvo.Dot, the script builds all rows with one Dot of the n x 3 array
of each row's variables with the weights, and the objective with another.
"""
import sys
import time

import numpy as np

import quarvo as q

SHIFTS = (0, 1, 7)
WEIGHTS = (1.0, 0.5, 0.25)


def data(n):
    rng = np.random.default_rng(56)
    return rng.uniform(1.0, 2.0, n), rng.uniform(1.0, 3.0, n)


def columns(n):
    """The matrix by columns: column j appears in rows j, j - 1 and j - 7."""
    rows = np.empty((n, 3), dtype=np.int32)
    coefs = np.empty((n, 3))
    j = np.arange(n)
    for k, (s, w) in enumerate(zip(SHIFTS, WEIGHTS)):
        rows[:, k] = (j - s) % n
        coefs[:, k] = w
    order = np.argsort(rows, axis=1, kind='stable')
    rows = np.take_along_axis(rows, order, axis=1)
    coefs = np.take_along_axis(coefs, order, axis=1)
    start = np.arange(0, 3 * n + 1, 3, dtype=np.int64)
    return start, rows.ravel(), coefs.ravel()


def build_modelling(n, c, b):
    p = q.problem()
    x = np.array([q.var() for _ in range(n)], dtype=object)
    p.addVariable(x)
    dot = getattr(q, 'Dot', None)
    shifted = [np.roll(x, -s) for s in SHIFTS]
    if dot is not None:
        # One product for all rows: the n x 3 array of each row's variables
        # times the three weights, compared with b element by element.
        rows = dot(np.stack(shifted, axis=1), np.array(WEIGHTS)) >= b
        objective = dot(c, x)
    else:
        x0, x1, x7 = shifted
        rows = [x0[i] + 0.5 * x1[i] + 0.25 * x7[i] >= b[i] for i in range(n)]
        # In place: a chain of binary sums (np.dot over objects) copies the
        # growing expression at every step.
        objective = 0
        for cj, xj in zip(c.tolist(), x):
            objective += cj * xj
    p.addConstraint(rows)
    p.setObjective(objective)
    return p


def build_loadproblem(n, c, b):
    start, rowind, rowcoef = columns(n)
    p = q.problem()
    p.loadproblem('bench', np.full(n, 'G'), b, None, c, start, None, rowind, rowcoef, np.zeros(n),
                  np.full(n, 1e20))
    return p


def timed(build, repeats, *args):
    best, problem = float('inf'), None
    for _ in range(repeats):
        problem = None
        t = time.perf_counter()
        problem = build(*args)
        best = min(best, time.perf_counter() - t)
    return best, problem


def solve(p):
    p.setControl('outputlog', 0)
    t = time.perf_counter()
    p.solve()
    return time.perf_counter() - t, p.getObjVal()


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    c, b = data(n)
    t_model, pm = timed(build_modelling, repeats, n, c, b)
    t_load, pl = timed(build_loadproblem, repeats, n, c, b)
    s_model, obj_model = solve(pm)
    s_load, obj_load = solve(pl)
    if abs(obj_model - obj_load) > 1e-6 * max(1.0, abs(obj_load)):
        raise SystemExit('the two builds disagree: %.10g vs %.10g' % (obj_model, obj_load))
    print('sparse LP, %d columns x %d rows, %d nonzeros; rows written %s' %
          (n, n, 3 * n, 'with quarvo.Dot' if hasattr(q, 'Dot') else 'with Python arithmetic (no Dot/Sum yet)'))
    print('%-28s %10s %10s' % ('', 'build s', 'solve s'))
    print('%-28s %10.3f %10.3f' % ('modelling objects', t_model, s_model))
    print('%-28s %10.3f %10.3f' % ('loadproblem (NumPy arrays)', t_load, s_load))
    print('build ratio modelling / loadproblem: %.1f' % (t_model / t_load))
    print('objective %.10g (both)' % obj_load)


if __name__ == '__main__':
    main()
