"""Builds one sparse LP through every road a program takes to a problem,
beside PuLP and SciPy, at several sizes in one run, and prints for each
road its build times, its ratios to PuLP and to SciPy's sparse matrix, the
memory the built model holds per row and column, and the growth exponent
fitted over the sizes.

    PYTHONPATH=<build>/python /usr/bin/python3 bench/modellingBuildBench.py
        [--sizes 1000,10000,100000,1000000] [--rounds 3] [--roads percall,list,...]

The LP has n columns and n rows: min c'x, x >= 0, row i
    x[i] + 0.5 x[(i + 1) % n] + 0.25 x[(i + 7) % n] >= b[i]
with c and b drawn from a fixed seed. The roads:

    pulp         PuLP: one LpVariable per column, lpSum objective, one += per row
    scipy        SciPy: the matrix alone, a CSR matrix made from index arrays
    percall      one addVariable per column and one addConstraint per row
    list         the rows as one list of constraints given to one addConstraint
    npvar        quarvo.vars: the rows as one expression of NumPy arrays
    loadproblem  loadproblem with NumPy arrays by columns
    addrows      addcols (the columns without entries), then addrows, with arrays

Each road at each size runs in a process of its own. A build starts from n,
c and b (as the NumPy arrays, or their lists for the roads that write one
object at a time, PuLP's included) and ends with the model in the problem;
the time is the median of the rounds. Rows and columns added one call at
a time wait in a pending block until something needs the solver's matrix;
every road that has them ends with the objective set, which hands them
over. Memory
is the resident size after the first build less before it, with the
model's own objects alive and the temporaries released, per row and
column (n). At the smallest size every quarvo road's problem is solved and
must reach the optimum of SciPy's HiGHS.
"""
import argparse
import ctypes
import gc
import json
import math
import os
import statistics
import subprocess
import sys
import time

import numpy as np

SHIFTS = (0, 1, 7)
WEIGHTS = (1.0, 0.5, 0.25)
ROADS = ('pulp', 'scipy', 'percall', 'list', 'npvar', 'loadproblem', 'addrows')
QUARVO_ROADS = ('percall', 'list', 'npvar', 'loadproblem', 'addrows')
MODELLING_ROADS = ('percall', 'list', 'npvar')


def data(n):
    rng = np.random.default_rng(56)
    return rng.uniform(1.0, 2.0, n), rng.uniform(1.0, 3.0, n)


def row_columns(n):
    """The columns of the rows in row order: i, i + 1 and i + 7 (mod n)."""
    rows = np.repeat(np.arange(n, dtype=np.int32), 3)
    return rows, (rows + np.tile(np.array(SHIFTS, dtype=np.int32), n)) % n, np.tile(np.array(WEIGHTS), n)


def column_rows(n):
    """The rows of the columns in column order: column j is in rows j, j - 1
    and j - 7 (mod n)."""
    j = np.repeat(np.arange(n, dtype=np.int32), 3)
    rows = (j - np.tile(np.array(SHIFTS, dtype=np.int32), n)) % n
    return np.arange(0, 3 * n + 1, 3, dtype=np.int64), rows, np.tile(np.array(WEIGHTS), n)


# ---- The roads: each returns what holds the model -----------------------------

def road_pulp(n, c, b):
    import pulp
    prob = pulp.LpProblem('bench', pulp.LpMinimize)
    x = [pulp.LpVariable('x%d' % j, lowBound=0) for j in range(n)]
    prob += pulp.lpSum(cj * xj for cj, xj in zip(c.tolist(), x))
    bl = b.tolist()
    for i in range(n):
        prob += x[i] + 0.5 * x[(i + 1) % n] + 0.25 * x[(i + 7) % n] >= bl[i]
    return prob


def road_scipy(n, c, b):
    import scipy.sparse
    rows, cols, vals = row_columns(n)
    return scipy.sparse.csr_matrix((vals, (rows, cols)), shape=(n, n))


def road_percall(n, c, b):
    import quarvo as q
    p = q.problem()
    x = [q.var() for _ in range(n)]
    for xj in x:
        p.addVariable(xj)
    bl = b.tolist()
    for i in range(n):
        p.addConstraint(x[i] + 0.5 * x[(i + 1) % n] + 0.25 * x[(i + 7) % n] >= bl[i])
    p.setObjective(q.Sum(cj * xj for cj, xj in zip(c.tolist(), x)))
    return p


def road_list(n, c, b):
    import quarvo as q
    p = q.problem()
    x = [q.var() for _ in range(n)]
    p.addVariable(x)
    bl = b.tolist()
    p.addConstraint([x[i] + 0.5 * x[(i + 1) % n] + 0.25 * x[(i + 7) % n] >= bl[i] for i in range(n)])
    p.setObjective(q.Sum(cj * xj for cj, xj in zip(c.tolist(), x)))
    return p


def road_npvar(n, c, b):
    import quarvo as q
    p = q.problem()
    x = q.vars(n)
    p.addVariable(x)
    p.addConstraint(x + 0.5 * np.roll(x, -1) + 0.25 * np.roll(x, -7) >= b)
    p.setObjective(q.Dot(c, x))
    return p


def road_loadproblem(n, c, b):
    import quarvo as q
    start, rowind, rowcoef = column_rows(n)
    p = q.problem()
    p.loadproblem('bench', np.full(n, 'G'), b, None, c, start, None, rowind, rowcoef, np.zeros(n), np.full(n, 1e20))
    return p


def road_addrows(n, c, b):
    import quarvo as q
    p = q.problem()
    p.addcols(c, np.zeros(n + 1, dtype=np.int64), np.zeros(0, dtype=np.int32), np.zeros(0), np.zeros(n),
              np.full(n, 1e20))
    _, cols, vals = row_columns(n)
    p.addrows(np.full(n, 'G'), b, np.arange(0, 3 * n + 1, 3, dtype=np.int64), cols, vals)
    return p


# ---- One road at one size, in its own process ------------------------------------

def resident_bytes():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * os.sysconf('SC_PAGE_SIZE')


def quiet_heap():
    gc.collect()
    try:
        ctypes.CDLL('libc.so.6').malloc_trim(0)
    except OSError:
        pass


def highs_optimum(n, c, b):
    import scipy.optimize
    import scipy.sparse
    rows, cols, vals = row_columns(n)
    a = scipy.sparse.csr_matrix((vals, (rows, cols)), shape=(n, n))
    r = scipy.optimize.linprog(c, A_ub=-a, b_ub=-b, bounds=(0, None), method='highs')
    if r.status != 0:
        raise SystemExit('HiGHS did not solve the LP: %s' % r.message)
    return r.fun


def worker(road, n, rounds, check):
    build = globals()['road_' + road]
    c, b = data(n)
    if road == 'pulp':
        import pulp  # noqa: F401 -- imported before the memory baseline
    elif road == 'scipy':
        import scipy.sparse  # noqa: F401
    else:
        import quarvo  # noqa: F401
    quiet_heap()
    before = resident_bytes()
    times = []
    model = None
    for k in range(rounds):
        model = None
        if k > 0:
            quiet_heap()
        t = time.perf_counter()
        model = build(n, c, b)
        times.append(time.perf_counter() - t)
        if k == 0:
            quiet_heap()
            memory = (resident_bytes() - before) / n
    result = {'time': statistics.median(times), 'memory': memory}
    if check and road in QUARVO_ROADS:
        model.setControl('outputlog', 0)
        model.solve()
        result['objective'] = model.getObjVal()
        result['reference'] = highs_optimum(n, c, b)
    print(json.dumps(result))


def run(road, n, rounds, check):
    args = [sys.executable, os.path.abspath(__file__), '--worker', road, str(n), str(rounds)]
    if check:
        args.append('--check')
    out = subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, OPENBLAS_NUM_THREADS='1'))
    if out.returncode != 0:
        raise SystemExit('road %s at n = %d failed:\n%s' % (road, n, out.stderr))
    return json.loads(out.stdout.strip().splitlines()[-1])


# ---- The report ----------------------------------------------------------------

def exponent(sizes, times):
    """The least-squares slope of log time over log n."""
    xs, ys = [math.log(s) for s in sizes], [math.log(t) for t in times]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den > 0 else float('nan')


def report(sizes, roads, results):
    def label(n):
        e = int(round(math.log10(n)))
        return '10^%d' % e if 10 ** e == n else '%g' % n

    print('\nbuild seconds (median of the rounds) and the growth exponent fitted over the sizes')
    print('%-12s' % 'n' + ''.join('%10s' % label(n) for n in sizes) + '%10s' % 'growth')
    for r in roads:
        times = [results[r][n]['time'] for n in sizes]
        print('%-12s' % r + ''.join('%10.4f' % t for t in times) + '%10.2f' % exponent(sizes, times))

    def ratios(ref, which):
        if ref not in results:
            return
        print('\nratio to %s' % ref)
        print('%-12s' % 'n' + ''.join('%10s' % label(n) for n in sizes))
        for r in which:
            if r in results:
                print('%-12s' % r + ''.join('%10.3f' % (results[r][n]['time'] / results[ref][n]['time'])
                                            for n in sizes))

    ratios('pulp', [r for r in roads if r != 'pulp'])
    ratios('scipy', [r for r in ('loadproblem', 'addrows') if r in roads])

    print('\nbytes per row and column')
    print('%-12s' % 'n' + ''.join('%10s' % label(n) for n in sizes))
    for r in roads:
        print('%-12s' % r + ''.join('%10.0f' % results[r][n]['memory'] for n in sizes))

    goals = []
    if 'pulp' in results:
        for r, limit in (('percall', 0.5), ('list', 0.15), ('npvar', 0.15)):
            if r in results:
                worst = max(results[r][n]['time'] / results['pulp'][n]['time'] for n in sizes)
                goals.append(('%s at most %.2f of PuLP at every size' % (r, limit), worst, worst <= limit))
        big = sizes[-1]
        for r in MODELLING_ROADS:
            if r in results:
                share = results[r][big]['memory'] / results['pulp'][big]['memory']
                goals.append(('%s memory at most half of PuLP\'s at %s' % (r, label(big)), share, share <= 0.5))
    if 'scipy' in results:
        for r in ('loadproblem', 'addrows'):
            if r in results:
                worst = max(results[r][n]['time'] / results['scipy'][n]['time'] for n in sizes)
                goals.append(('%s at most 5 times SciPy at every size' % r, worst, worst <= 5.0))
    if 'percall' in results and len(sizes) > 1:
        e = exponent(sizes, [results['percall'][n]['time'] for n in sizes])
        goals.append(('percall grows linearly (exponent below 1.15)', e, e < 1.15))
    print('\ngoals')
    for text, value, met in goals:
        print('  %-52s %8.3f  %s' % (text, value, 'met' if met else 'NOT MET'))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--sizes', default='1000,10000,100000,1000000')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--roads', default=','.join(ROADS))
    parser.add_argument('--worker', nargs=3, metavar=('ROAD', 'N', 'ROUNDS'), help=argparse.SUPPRESS)
    parser.add_argument('--check', action='store_true', help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker[0], int(args.worker[1]), int(args.worker[2]), args.check)
        return
    sizes = sorted(int(float(s)) for s in args.sizes.split(','))
    roads = [r for r in args.roads.split(',') if r]
    unknown = set(roads) - set(ROADS)
    if unknown:
        raise SystemExit('unknown roads: %s' % ', '.join(sorted(unknown)))
    print('sparse LP: n rows, n columns, 3n nonzeros; %d rounds; load average %.1f %.1f %.1f on %d cores' %
          ((args.rounds,) + os.getloadavg() + (os.cpu_count(),)))
    results = {r: {} for r in roads}
    for n in sizes:
        for r in roads:
            results[r][n] = run(r, n, args.rounds, n == sizes[0])
            t = results[r][n]
            line = '  n = %-8d %-12s %9.4f s  %6.0f bytes per row and column' % (n, r, t['time'], t['memory'])
            if 'objective' in t:
                if abs(t['objective'] - t['reference']) > 1e-7 * max(1.0, abs(t['reference'])):
                    raise SystemExit('%s: objective %.10g, HiGHS %.10g' % (r, t['objective'], t['reference']))
                line += '  objective %.10g = HiGHS' % t['objective']
            print(line, flush=True)
    print('load average at the end %.1f %.1f %.1f' % os.getloadavg())
    report(sizes, roads, results)


if __name__ == '__main__':
    main()
