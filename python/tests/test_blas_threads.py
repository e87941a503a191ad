"""A solve at threads 1 keeps to one processor: the CPU time the process
spends during the solve, on all its threads, stays near the solve's wall
time. Each case runs in a fresh interpreter, so that no BLAS work before it
(another test's) leaves OpenBLAS's pool spinning into the measurement.

The dense LP is one whose factorisations hand large dense blocks to
LAPACK: with OpenBLAS at its own count (one thread per processor) its
dual simplex solve took about twice its wall time in CPU time, spinning on
threads the solve never asked for. The nonlinear case goes through
libzelvio1310, which sets BLAS threads of its own."""
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent('''
    import resource, sys, time
    import numpy as np
    import quarvo as qv

    def cpu():
        r = resource.getrusage(resource.RUSAGE_SELF)
        return r.ru_utime + r.ru_stime

    def dense_lp(m):
        rng = np.random.default_rng(3)
        a = rng.uniform(0.0, 1.0, (m, m))
        p = qv.problem(name='dense')
        p.loadproblem('dense', np.full(m, 'G'), rng.uniform(1, 2, m), None, rng.uniform(1, 2, m),
                      np.arange(0, m * m + 1, m, dtype=np.int64), None, np.tile(np.arange(m, dtype=np.int32), m),
                      a.T.ravel(), np.zeros(m), np.full(m, 1e20))
        return p, lambda: p.lpoptimize()

    def log_sum_exp(n, m):
        rng = np.random.default_rng(5)
        p = qv.problem(name='logsumexp')
        x = [qv.var(lb=-5, ub=5) for _ in range(n)]
        p.addVariable(*x)
        a = rng.uniform(-1, 1, (m, n))
        p.setObjective(qv.Sum(qv.exp(qv.Sum(a[i, j] * x[j] for j in range(n))) for i in range(m)) +
                       qv.Sum(0.01 * x[j] * x[j] for j in range(n)))
        p.controls.zlv_solver = 1
        p.controls.zlv_outlev = 0
        return p, lambda: p.nlpoptimize()

    p, solve = dense_lp(1200) if sys.argv[1] == 'lp' else log_sum_exp(60, 100)
    p.controls.outputlog = 0
    assert p.controls.threads == 1
    c0, t0 = cpu(), time.perf_counter()
    solve()
    print(cpu() - c0, time.perf_counter() - t0, p.getProbStatusString())
''')


@pytest.mark.parametrize('case, status', [('lp', 'lp_optimal'), ('nonlinear', 'nlp_solution')])
def test_a_solve_at_threads_1_spends_no_more_cpu_than_its_wall_time(case, status):
    out = subprocess.run([sys.executable, '-c', CHILD, case], capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, out.stderr
    cpu, wall, got = out.stdout.split()
    cpu, wall = float(cpu), float(wall)
    assert got == status
    # Other threads spinning beside the solve show as CPU time beyond the
    # wall time; a busy machine only lengthens the wall time.
    assert cpu <= 1.3 * wall, f'{case}: {cpu:.3f} s of CPU in {wall:.3f} s'
