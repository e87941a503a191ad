#!/usr/bin/python3
"""The two local solvers of libqvrx's nonlinear path on the scalable
problems of python/tests/scalable.py (separable objectives, chained
Rosenbrock, a banded QP with rows, entropy maximisation at 100, 200, 1,000
and 10,000 columns): the successive linear programming (zlv_solver 0) and
libzelvio1310 (zlv_solver 1), each solved once with problem.solve() from
the family's start point, under a time limit per solve. For each case and
solver: the final status, the iterations, the wall-clock time and the
objective; then whether the SLP reached the library's objective (to 1e-6
relative, or absolute near 0) and the time ratio SLP / libzelvio1310.

Where both end at a solution of different objectives, each a local
optimum (the Rosenbrock chain has many), the verdict says which solver's
is lower.

Run on the package of a build (--help lists the families and sizes):
    PYTHONPATH=build/python bench/nlpScalableBench.py [--seconds S] [--sizes N,N,...] [family ...]
"""
import argparse
import os
import sys
import time

import quarvo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'python', 'tests'))
from published import agrees  # noqa: E402
from scalable import FAMILIES, SIZES  # noqa: E402


def run(build, n, solver, seconds):
    p, _ = build(n)
    p.setOutputEnabled(False)
    p.controls.zlv_solver = solver
    p.controls.maxtime = seconds
    start = time.perf_counter()
    p.solve()
    elapsed = time.perf_counter() - start
    return elapsed, p.getObjVal(), p.getProbStatusString().replace('nlp_', ''), p.getAttrib('qslp_iter')


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('families', nargs='*', metavar='family',
                        help='of ' + ', '.join(FAMILIES) + ' (default: all)')
    parser.add_argument('--seconds', type=int, default=600, help='time limit of one solve (default 600)')
    parser.add_argument('--sizes', type=lambda text: [int(v) for v in text.split(',')], default=list(SIZES),
                        help='numbers of columns, comma-separated (default ' + ','.join(map(str, SIZES)) + ')')
    args = parser.parse_args()
    unknown = [f for f in args.families if f not in FAMILIES]
    if unknown:
        parser.error('unknown family: ' + ', '.join(unknown))
    families, seconds = args.families or list(FAMILIES), args.seconds
    quarvo.setOutputEnabled(False)
    head = f"{'status':<10} {'iters':>6} {'seconds':>8} {'objective':>17}"
    print(f"{'case':<16} {'SLP':^44} {'libzelvio1310':^44} {'same':>6} {'time':>7}")
    print(f"{'':<16} {head} {head} {'':>6} {'SLP/zlv':>7}")
    reached = total = 0
    for family in families:
        for n in args.sizes:
            cells, results = [], []
            for solver in (0, 1):
                t, f, status, its = run(FAMILIES[family], n, solver, seconds)
                cells.append(f"{status:<10} {its:6d} {t:8.2f} {f:17.10g}")
                results.append((t, f, status))
            (t0, f0, s0), (t1, f1, s1) = results
            solved = s0 == s1 and s0 in ('solution', 'lp_optimal')
            same = solved and agrees(f0, f1)
            verdict = 'yes' if same else ('lower' if f0 < f1 else 'higher') if solved else 'NO'
            reached += same
            total += 1
            print(f"{family + str(n):<16} {cells[0]} {cells[1]} {verdict:>6} {t0 / t1:7.2f}", flush=True)
    print(f"the SLP reached libzelvio1310's optimum on {reached} of {total}")


if __name__ == '__main__':
    main()
