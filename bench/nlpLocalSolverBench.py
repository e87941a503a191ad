#!/usr/bin/python3
"""The two local solvers of libqvrx's nonlinear path side by side: the
successive linear programming over Clp (zlv_solver 0) and libzelvio1310
(zlv_solver 1), on the published problems of python/tests/published.py
modelled with quarvo, each solved with problem.solve() from the book's
start point. For each problem and solver: whether the published optimum was
reached to 1e-6, the iterations, and the best wall-clock time of the solve
over the repeats; then the ratios SLP / libzelvio1310. The last row is the
infeasible pair sqrt(x^2 + y^2) <= 1, x + y >= 3 with the objective x.

A second table prices the package's way to libzelvio1310: at 10^3 and 10^4
columns, chained Rosenbrock (bounded, so that the iterations do not grow
with the size), entropy maximisation over the simplex with a moment row,
and the Rayleigh problem of optimal control (rows with cubic terms), each
solved through the package (problem.solve(), zlv_solver 1) and as the same
model built on the library's ZV_ interface with hand-written derivatives
in C (bench/nlpDirectBench.c, built beside the package as
build/bench/nlpDirectBench), with the options the bridge sets. Both runs
must take the same iterations; the table gives each one's best time per
iteration over the repeats (the whole solve call: the package's set-up of
the library's model, the direct program's ZV_new to ZV_free) and the ratio
package / direct. With --cpu the times are the processes' processor times
instead of wall-clock ones: the steadier figures on a loaded machine (run
with OPENBLAS_NUM_THREADS=1 then, so that no idle thread counts).

Run on the package of a build:
    PYTHONPATH=build/python bench/nlpLocalSolverBench.py [repeats] [--only published|direct] [--cpu]
"""
import os
import subprocess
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


def published_table(repeats):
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


# The models of the second table, as nlpDirectBench.c writes them.
def rosenbrock(n):
    p = quarvo.problem('rosenbrock')
    x = [quarvo.var(lb=1.1 if i % 10 == 9 else -10, ub=10) for i in range(n)]
    p.addVariable(x)
    for i, v in enumerate(x):
        p.chgvar(v, initial=1.2 if i % 10 == 9 else -1.2 if i % 2 == 0 else 1.0)
    p.setObjective(quarvo.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    return p


def entropy(n):
    p = quarvo.problem('entropy')
    x = [quarvo.var(lb=0, ub=1) for _ in range(n)]
    p.addVariable(x)
    for v in x:
        p.chgvar(v, initial=1.0 / n)
    p.addConstraint(quarvo.Sum(x) == 1, quarvo.Sum((i / n) * x[i] for i in range(n)) == 0.3)
    p.setObjective(quarvo.Sum(v * quarvo.log(v) for v in x))
    return p


def rayleigh(n):
    intervals = max(2, n // 3 - 1)
    h = 4.5 / intervals
    p = quarvo.problem('rayleigh')
    x = [quarvo.var(lb=-5, ub=-5) if j < 2 else quarvo.var(lb=-quarvo.infinity) for j in range(3 * (intervals + 1))]
    p.addVariable(x)
    for j, v in enumerate(x):
        p.chgvar(v, initial=-5.0 if j < 2 else 0.0)

    def g(k):
        return -x[3 * k] + 1.4 * x[3 * k + 1] - 0.14 * x[3 * k + 1] ** 3 + 4 * x[3 * k + 2]

    for k in range(intervals):
        p.addConstraint(x[3 * k + 3] - x[3 * k] - 0.5 * h * (x[3 * k + 1] + x[3 * k + 4]) == 0,
                        x[3 * k + 4] - x[3 * k + 1] - 0.5 * h * (g(k) + g(k + 1)) == 0)
    weight = [0.5 * h if k in (0, intervals) else h for k in range(intervals + 1)]
    p.setObjective(quarvo.Sum(weight[k] * (x[3 * k + 2] ** 2 + x[3 * k] ** 2) for k in range(intervals + 1)))
    return p


def direct_program():
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(quarvo.__file__))))
    return os.environ.get('NLP_DIRECT_BENCH', os.path.join(build, 'bench', 'nlpDirectBench'))


def direct_table(repeats, cpu):
    program = direct_program()
    if not os.access(program, os.X_OK):
        print(f"{program} is not built (or set NLP_DIRECT_BENCH): no per-iteration table")
        return
    print()
    print(f"per-iteration {'processor' if cpu else 'wall-clock'} time, best of {repeats}")
    print(f"{'problem':<11} {'columns':>7} {'iters':>6} {'package ms/it':>14} {'direct ms/it':>13} {'ratio':>6}  objective")
    for name, build in (('rosenbrock', rosenbrock), ('entropy', entropy), ('rayleigh', rayleigh)):
        for n in (1000, 10000):
            best, result = float('inf'), None
            for _ in range(repeats):
                p = build(n)
                p.setOutputEnabled(False)
                p.controls.zlv_solver = 1
                clock = time.process_time if cpu else time.perf_counter
                start = clock()
                p.solve()
                best = min(best, clock() - start)
                result = (p.getObjVal(), p.getProbStatusString(), p.getAttrib('qslp_iter'))
            objective, status, iterations = result
            line = subprocess.run([program, name, str(n), str(repeats)], check=True, capture_output=True,
                                  text=True).stdout.split()
            direct_iterations, direct_seconds = int(line[3]), float(line[6] if cpu else line[5])
            same = '' if direct_iterations == iterations and status == 'nlp_solution' else \
                f"  NOT THE SAME RUN: {status}, direct {direct_iterations} iterations, code {line[2]}"
            per, direct_per = best / max(iterations, 1), direct_seconds / max(direct_iterations, 1)
            print(f"{name:<11} {n:>7} {iterations:>6} {1e3 * per:>14.3f} {1e3 * direct_per:>13.3f} "
                  f"{per / direct_per:>6.2f}  {objective:.10g}{same}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    only = sys.argv[sys.argv.index('--only') + 1] if '--only' in sys.argv else None
    args = [a for a in args if a != only]
    repeats = int(args[0]) if args else 5
    cpu = '--cpu' in sys.argv
    quarvo.setOutputEnabled(False)
    if only in (None, 'published'):
        published_table(repeats)
    if only in (None, 'direct'):
        direct_table(repeats, cpu)


if __name__ == '__main__':
    main()
