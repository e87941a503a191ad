#!/usr/bin/python3
"""Builds one quadratic objective of N terms through the roads a program
takes, beside SciPy's sparse matrix made from the same arrays, at several
sizes, and prints each road's time and its ratio to SciPy.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/quadBuildBench.py
        [--sizes 10000,100000,1000000] [--rounds 3]

The terms are N triples (i, j, v) drawn from a fixed seed over N / 10
columns (at least 100), on distinct unordered pairs (chgmqobj sets an
entry where the others add). The roads:

    scipy        coo_matrix((v, (i, j))).tocsr(): the reference
    chgmqobj     p.chgmqobj(i, j, v) with the NumPy arrays, then a read of
                 the problem's count of quadratic elements, which makes the
                 stored matrix whole
    Sum          quarvo.Sum(v * x[i] * x[j]): the expression, its products
                 made from the arrays included (and, on the next line, the
                 products v * x[i] * x[j] alone, their temporaries released,
                 and what NumPy takes to release one of the four temporary
                 arrays, x[i]: the module hands an array of its types that
                 owns its data to NumPy's loop for object arrays, where
                 NumPy would walk the record field of every element)
    Sum+set      the same, then p.setObjective of it and the count read
    Dot          quarvo.Dot(v * x[i], x[j])
    Dot(x,Q,x)   quarvo.Dot(x, Q, x) with Q dense over m = sqrt(N) columns,
                 beside SciPy's matrix from the m * m triples of Q (the
                 package has no @ operator for arrays of variables)

Each time is the median of the rounds; the problem, its columns and the
array of variables are made before the clock starts. The results are
checked: every road's objective (or expression) takes at a random point z
the value that SciPy's matrix gives, z'Mz (for chgmqobj, whose diagonal
entries stand for half their value, less half M's diagonal part).
"""
import argparse
import math
import os
import statistics
import sys
import time

# The builds are single-threaded, SciPy's as ours. The checks' vector
# products go through NumPy's BLAS, whose worker threads would then spin
# for a while and take the cores the timed builds run on.
os.environ.setdefault('OPENBLAS_NUM_THREADS', '1')

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402

import quarvo  # noqa: E402


def terms(n):
    """N triples over distinct unordered pairs, so that every road, the
    setting chgmqobj included, builds the same matrix."""
    cols = max(100, n // 10)
    rng = np.random.default_rng(75)
    i = rng.integers(0, cols, 2 * n)
    j = rng.integers(0, cols, 2 * n)
    _, first = np.unique(np.minimum(i, j) * cols + np.maximum(i, j), return_index=True)
    keep = np.sort(rng.permutation(first)[:n])
    return cols, i[keep].astype(np.int32), j[keep].astype(np.int32), rng.uniform(-1.0, 1.0, n)


def timed(rounds, build):
    times, result = [], None
    for _ in range(rounds):
        result = None                       # the previous result is not freed inside the timing
        start = time.perf_counter()
        result = build()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def problem_with(cols):
    p = quarvo.problem()
    x = quarvo.vars(cols)
    p.addVariable(x)
    p.setControl('outputlog', 0)
    return p, x


def evaluated(e, x, z):
    """The value of the quadratic expression e at the point z of the
    variables x."""
    if isinstance(e, np.ndarray):           # Dot of vectors: a 0-d array of the expression
        e = e[()]
    index = {v: k for k, v in enumerate(x)}
    first, second, coef = e.extractQuadratic()
    a = np.array([index[v] for v in first], dtype=np.int64)
    b = np.array([index[v] for v in second], dtype=np.int64)
    return float(np.sum(np.asarray(coef) * z[a] * z[b])) if len(coef) else 0.0


def objective_value(p, x, z):
    """0.5 z'Hz for the problem's stored quadratic objective H (both
    triangles, by columns, the rows given as variables)."""
    cols = len(x)
    start, ind, val = [], [], []
    total = p.getmqobj(start, ind, val, 0, 0, cols - 1)
    p.getmqobj(start, ind, val, total, 0, cols - 1)
    index = {v: k for k, v in enumerate(x)}
    h = sp.csc_matrix((val, [index[r] for r in ind], start), shape=(cols, cols))
    return 0.5 * z @ (h @ z)


def check(label, got, want):
    if not math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-9):
        raise SystemExit(f'{label}: value {got!r} where SciPy gives {want!r}')


def run(n, rounds):
    cols, i, j, v = terms(n)
    z = np.random.default_rng(1).uniform(-1.0, 1.0, cols)
    rows = []

    t_sp, m = timed(rounds, lambda: sp.coo_matrix((v, (i, j)), shape=(cols, cols)).tocsr())
    want = z @ (m @ z)                      # sum of v z_i z_j
    rows.append(('scipy', t_sp, t_sp))

    p, x = problem_with(cols)

    def by_chgmqobj():
        p.chgmqobj(i, j, v)
        return p.getAttrib('qelems')
    t, _ = timed(rounds, by_chgmqobj)
    # An entry (i, j, v) is v x_i x_j off the diagonal and 0.5 v x_i^2 on it.
    check('chgmqobj', objective_value(p, x, z), want - 0.5 * np.sum(np.where(i == j, v * z[i] * z[i], 0.0)))
    rows.append(('chgmqobj', t, t_sp))

    t, e = timed(rounds, lambda: quarvo.Sum(v * x[i] * x[j]))
    check('Sum', evaluated(e, x, z), want)
    rows.append(('Sum', t, t_sp))
    e = None
    t, _ = timed(rounds, lambda: v * x[i] * x[j])
    rows.append(('  of it, the products alone', t, t_sp))

    def release_one():
        a = x[i]
        start = time.perf_counter()
        del a
        return time.perf_counter() - start
    rows.append(('  NumPy releasing one x[i]', statistics.median(release_one() for _ in range(rounds)), t_sp))

    p2, x2 = problem_with(cols)

    def sum_and_set():
        p2.setObjective(quarvo.Sum(v * x2[i] * x2[j]))
        return p2.getAttrib('qelems')
    t, _ = timed(rounds, sum_and_set)
    check('Sum+set', objective_value(p2, x2, z), want)
    rows.append(('Sum+setObjective', t, t_sp))

    t, e = timed(rounds, lambda: quarvo.Dot(v * x[i], x[j]))
    check('Dot', evaluated(e, x, z), want)
    rows.append(('Dot', t, t_sp))

    k = int(round(math.sqrt(n)))
    q = np.random.default_rng(2).uniform(-1.0, 1.0, (k, k))
    qi, qj = np.nonzero(np.ones((k, k)))
    qi, qj = qi.astype(np.int32), qj.astype(np.int32)
    qv = q[qi, qj]
    t_dense, mq = timed(rounds, lambda: sp.coo_matrix((qv, (qi, qj)), shape=(k, k)).tocsr())
    xs = quarvo.vars(k)
    t, e = timed(rounds, lambda: quarvo.Dot(xs, q, xs))
    zk = z[:k] if k <= cols else np.random.default_rng(3).uniform(-1.0, 1.0, k)
    check('Dot(x,Q,x)', evaluated(e, xs, zk), zk @ (mq @ zk))
    rows.append((f'Dot(x,Q,x), Q {k}x{k}', t, t_dense))
    return cols, rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--sizes', default='10000,100000,1000000')
    ap.add_argument('--rounds', type=int, default=3)
    args = ap.parse_args()
    print(f'quadratic objective build, median of {args.rounds} rounds (seconds); ratio = time / SciPy on the same arrays')
    print(f'{"terms":>9s} {"road":30s} {"time":>9s} {"SciPy":>9s} {"ratio":>7s}')
    for n in (int(s) for s in args.sizes.split(',')):
        _, rows = run(n, args.rounds)
        for label, t, ref in rows:
            print(f'{n:9d} {label:30s} {t:9.4f} {ref:9.4f} {t / ref:7.2f}')
        sys.stdout.flush()
    return 0


if __name__ == '__main__':
    sys.exit(main())
