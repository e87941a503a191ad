#!/usr/bin/python3
"""The two local solvers of libqvrx's nonlinear path side by side: the
successive linear programming over Clp (zlv_solver 0) and libzelvio1310
(zlv_solver 1), on the published problems of python/tests/published.py
modelled with quarvo, each solved with problem.solve() from the book's
start point. For each problem and solver: whether the published optimum was
reached to 1e-6, the iterations, and the best wall-clock time of the solve
over the repeats; then the ratios SLP / libzelvio1310. The last row is the
infeasible pair sqrt(x^2 + y^2) <= 1, x + y >= 3 with the objective x.

Run on the package of a build:
    PYTHONPATH=build/python bench/nlpLocalSolverBench.py [repeats]
"""
import os
import sys
import time

import quarvo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'python', 'tests'))
from published import PROBLEMS, agrees  # noqa: E402


def infeasible():
    x, y = quarvo.var(lb=-quarvo.infinity), quarvo.var(lb=-quarvo.infinity)
    p = quarvo.problem('infeasible')
    p.addVariable(x, y)
    p.addConstraint(quarvo.sqrt(x ** 2 + y ** 2) <= 1, x + y >= 3)
    p.setObjective(x)
    return p, [x, y]


def run(build, solver, repeats):
    best, result = float('inf'), None
    for _ in range(repeats):
        p, _ = build()
        p.setOutputEnabled(False)
        p.controls.zlv_solver = solver
        start = time.perf_counter()
        p.solve()
        best = min(best, time.perf_counter() - start)
        result = (p.getObjVal(), p.getProbStatusString(), p.getAttrib('qslp_iter'))
    return best, result


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    quarvo.setOutputEnabled(False)
    rows = [(name, pub.build, pub.fstar) for name, pub in PROBLEMS.items()] + [('infeasible', infeasible, None)]
    print(f"{'problem':<12} {'SLP':>28} {'libzelvio1310':>28}   {'iterations':>10} {'time':>8}")
    print(f"{'':<12} {'ok    iters      ms':>28} {'ok    iters      ms':>28}   {'SLP/zlv':>10} {'SLP/zlv':>8}")
    solved = {0: 0, 1: 0}
    for name, build, fstar in rows:
        cells, numbers = [], []
        for solver in (0, 1):
            seconds, (objective, status, iterations) = run(build, solver, repeats)
            ok = status == 'nlp_locally_infeasible' if fstar is None else \
                status == 'nlp_solution' and agrees(objective, fstar)
            solved[solver] += ok
            cells.append(f"{'yes' if ok else 'NO ':<3} {iterations:8d} {1e3 * seconds:9.2f}")
            numbers.append((iterations, seconds))
        (i0, t0), (i1, t1) = numbers
        print(f"{name:<12} {cells[0]:>28} {cells[1]:>28}   {i0 / max(i1, 1):10.2f} {t0 / t1:8.2f}")
    print(f"reached: SLP {solved[0]} of {len(rows)}, libzelvio1310 {solved[1]} of {len(rows)}")


if __name__ == '__main__':
    main()
