"""A solve at threads 1 keeps to its own thread: the threads beside it (the
pool of OpenBLAS, the BLAS and LAPACK under Clp, and any other) spend no
CPU time while it runs. Each thread's CPU time comes from its own CPU
clock, so that no wall-clock time enters the test: an idle thread adds
nothing however busy the machine, and one that spins adds about as much as
the solve's own thread. Each case runs in a fresh interpreter, so that no
BLAS work before it (another test's) leaves OpenBLAS's pool spinning into
the measurement; the pool OpenBLAS starts when it is loaded spins for a
moment before it sleeps, which the child waits out before it solves.

The dense LP hands large dense blocks to LAPACK in its factorisations: at
threads 16 the pool takes part and its threads spend several times the
solve thread's CPU time, mostly spinning; at threads 1 they spend none.
The nonlinear case goes through libzelvio1310, which sets BLAS threads of
its own."""
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent('''
    import os, sys, threading, time
    import numpy as np
    import quarvo as qv

    def cpu_times():
        """The CPU time of each thread of the process, from the thread's own
        CPU clock (the clock id Linux gives a thread of this process)."""
        out = {}
        for t in os.listdir('/proc/self/task'):
            try:
                out[int(t)] = time.clock_gettime(((~int(t)) << 3) | 6)
            except OSError:
                continue
        return out

    def others(before, after, me):
        return sum(v - before.get(t, 0.0) for t, v in after.items() if t != me)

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

    case, threads = sys.argv[1], int(sys.argv[2])
    p, solve = dense_lp(1200) if case == 'lp' else log_sum_exp(60, 100)
    p.controls.outputlog = 0
    p.controls.threads = threads
    me = threading.get_native_id()
    # Until the other threads are still for a tenth of a second (at most
    # a minute): OpenBLAS's pool spins a moment after it starts.
    settled = cpu_times()
    for _ in range(600):
        time.sleep(0.1)
        now = cpu_times()
        if others(settled, now, me) == 0.0:
            break
        settled = now
    before = cpu_times()
    solve()
    after = cpu_times()
    print(after[me] - before[me], others(before, after, me), p.getProbStatusString())
''')


def solve_in_child(case, threads):
    out = subprocess.run([sys.executable, '-c', CHILD, case, str(threads)], capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stderr
    own, others, status = out.stdout.split()
    return float(own), float(others), status


@pytest.mark.parametrize('case, status', [('lp', 'lp_optimal'), ('nonlinear', 'nlp_solution')])
def test_at_threads_1_no_other_thread_works_beside_the_solve(case, status):
    own, others, got = solve_in_child(case, 1)
    assert got == status
    # A pool that spins beside the solve spends about as much as the
    # solve's thread; a wake-up or two of an idle thread is no fault.
    assert others <= 0.02 * own, f"{case}: {others:.4f} s of CPU on other threads beside {own:.4f} s on the solve's"


@pytest.mark.skipif(os.cpu_count() < 4, reason='fewer than 4 processors')
def test_the_measurement_sees_the_pool_at_more_threads():
    """The same dense LP at threads 16: the pool takes part, so its CPU time
    shows (else the case above could pass on a measurement that sees nothing).
    Ten times the bound above: on a loaded machine, or under the sanitizers,
    the pool gets less of the processors than the solve's thread."""
    own, others, got = solve_in_child('lp', 16)
    assert got == 'lp_optimal'
    assert others > 0.2 * own, f"{others:.4f} s of CPU on other threads beside {own:.4f} s on the solve's"
