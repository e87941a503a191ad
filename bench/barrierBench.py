"""Times the barrier (lpoptimize('b')) on multicommodity flow LPs beside
SciPy's HiGHS interior point (linprog(method='highs-ipm')) and the default
simplex (lpoptimize()), and prints the times, the objectives and the
ratios. Both interior points end with their crossover to a basic
solution (the default of the crossover control and of HiGHS).

    PYTHONPATH=<build>/python /usr/bin/python3 bench/barrierBench.py
        [--sizes small,medium,large] [--rounds 1] [--mps DIR]

The model (fixed seed): a directed graph of N nodes (a ring in both
directions, so that every node reaches every other, and random arcs),
K commodities, each to be sent from its source to its sink, and one
column per commodity and arc:

    min  sum_k sum_a cost[a] x[k, a]
    s.t. sum_{a out of i} x[k, a] - sum_{a into i} x[k, a] = supply[k, i]
         sum_k x[k, a] <= capacity[a]                     for every arc a
         x >= 0

K * N + A rows, K * A columns. Each commodity is first sent along a path
of randomly perturbed costs; the capacities are the loads of that routing
times a random factor of 1 to 1.3 on the arcs it used and a fraction of a
demand on the others, so that the problem is feasible and the cheap arcs
are contended: the capacity rows bind, and every commodity's network is
tied to the others. The normal equations A D A' of such a model fill in:
eliminating a capacity row joins the node rows of its arc in every
commodity.

The largest size is 13,520 rows and 45,630 columns (13 commodities, 770
nodes, 3,510 arcs). The grid sizes put the nodes on a square grid instead
(16 x 16 with 5 commodities, 28 x 28 with 13: 13,216 rows and 39,312
columns), whose normal equations have small separators and factor with
little fill. A random network has no small separator: on the largest size
Clp's sparse Cholesky factor of A D A' holds 1.03e7 entries (11% of the
dense triangle) and costs 5.0e10 flops, each of the barrier's 18
iterations, where the simplex method and HiGHS's interior point (which
needs no such factor) take a second or two for the whole solve. --mps writes each size's
model to DIR as an MPS file (through quarvo's writer), for the clp program
or any other reader.
"""
import argparse
import os
import sys
import time

import numpy as np
import scipy.sparse as sp
from scipy.optimize import linprog
from scipy.sparse.csgraph import dijkstra

SIZES = {
    # name: (graph, nodes, arcs, commodities)
    'small': ('random', 150, 600, 5),
    'medium': ('random', 400, 1800, 9),
    'large': ('random', 770, 3510, 13),
    'grid-small': ('grid', 256, 0, 5),
    'grid-large': ('grid', 784, 0, 13),
}


def network(nodes, arcs, rng):
    """Tails and heads: the ring both ways, then random arcs without loops."""
    ring = np.arange(nodes)
    extra = arcs - 2 * nodes
    t = rng.integers(0, nodes, extra)
    h = (t + rng.integers(1, nodes, extra)) % nodes
    return np.concatenate([ring, (ring + 1) % nodes, t]), np.concatenate([(ring + 1) % nodes, ring, h])


def grid(side):
    """Tails and heads of a side x side grid, each neighbour pair both ways."""
    v = np.arange(side * side).reshape(side, side)
    pairs = [(v[:, :-1].ravel(), v[:, 1:].ravel()), (v[:-1, :].ravel(), v[1:, :].ravel())]
    tails = np.concatenate([a for a, b in pairs] + [b for a, b in pairs])
    heads = np.concatenate([b for a, b in pairs] + [a for a, b in pairs])
    return tails, heads


def path_arcs(pred, arc_of, src, dst):
    """The arcs of the shortest-path tree's path from src to dst."""
    used = []
    v = dst
    while v != src:
        u = pred[v]
        used.append(arc_of[(u, v)])
        v = u
    return used


def mcf(nodes, arcs, commodities, seed=7, graph='random'):
    """The LP as (cost, A (CSC), row lower, row upper): equality rows first,
    K blocks of N node rows, then the A capacity rows. graph 'grid' puts
    the nodes on a square grid (nodes a square; arcs is then the grid's)."""
    rng = np.random.default_rng(seed)
    if graph == 'grid':
        tail, head = grid(int(round(np.sqrt(nodes))))
        arcs = len(tail)
    else:
        tail, head = network(nodes, arcs, rng)
    cost = rng.uniform(1.0, 10.0, arcs)
    src = rng.integers(0, nodes, commodities)
    dst = (src + rng.integers(1, nodes, commodities)) % nodes
    demand = rng.uniform(5.0, 20.0, commodities)

    # The cheapest parallel arc stands for each pair in the routing.
    arc_of = {}
    for a in np.argsort(cost)[::-1]:
        arc_of[(int(tail[a]), int(head[a]))] = int(a)
    load = np.zeros(arcs)
    for k in range(commodities):
        perturbed = cost * rng.uniform(0.5, 2.0, arcs)
        best = {}
        for a in range(arcs):
            key = (int(tail[a]), int(head[a]))
            if key not in best or perturbed[a] < perturbed[best[key]]:
                best[key] = a
        keys = list(best.keys())
        g = sp.csr_matrix(([perturbed[best[key]] for key in keys], ([key[0] for key in keys], [key[1] for key in keys])),
                          shape=(nodes, nodes))
        _, pred = dijkstra(g, indices=int(src[k]), return_predecessors=True)
        for a in path_arcs(pred, best, int(src[k]), int(dst[k])):
            load[a] += demand[k]
    capacity = np.where(load > 0, load * rng.uniform(1.0, 1.3, arcs), rng.uniform(0.2, 1.0, arcs) * demand.mean())

    # Column k * A + a is x[k, a]: +1 in its tail's row, -1 in its head's,
    # +1 in its capacity row.
    k_of = np.repeat(np.arange(commodities), arcs)
    a_of = np.tile(np.arange(arcs), commodities)
    rows = np.stack([k_of * nodes + tail[a_of], k_of * nodes + head[a_of], commodities * nodes + a_of], axis=1).ravel()
    vals = np.tile(np.array([1.0, -1.0, 1.0]), commodities * arcs)
    start = np.arange(0, 3 * commodities * arcs + 1, 3, dtype=np.int64)
    m, n = commodities * nodes + arcs, commodities * arcs
    A = sp.csc_matrix((vals, rows, start), shape=(m, n))
    supply = np.zeros(commodities * nodes)
    supply[np.arange(commodities) * nodes + src] += demand
    supply[np.arange(commodities) * nodes + dst] -= demand
    lower = np.concatenate([supply, np.full(arcs, -np.inf)])
    upper = np.concatenate([supply, capacity])
    return np.tile(cost, commodities), A, lower, upper


def quarvo_problem(c, A, lower, upper):
    import quarvo as qv
    m = A.shape[0]
    eq = np.isfinite(lower)
    rowtype = np.where(eq, 'E', 'L')
    rhs = np.where(eq, lower, upper)
    p = qv.problem(name='mcf')
    p.loadproblem('mcf', rowtype, rhs, None, c, A.indptr.astype(np.int64), None, A.indices.astype(np.int32), A.data,
                  np.zeros(A.shape[1]), np.full(A.shape[1], 1e20))
    p.controls.outputlog = 0
    assert m == p.attributes.rows
    return p


def time_quarvo(c, A, lower, upper, flags, rounds):
    best, objective, iterations = float('inf'), None, None
    for _ in range(rounds):
        p = quarvo_problem(c, A, lower, upper)
        t0 = time.perf_counter()
        p.lpoptimize(flags)
        best = min(best, time.perf_counter() - t0)
        objective = p.attributes.lpobjval if p.attributes.lpstatus == 1 else float('nan')
        iterations = p.attributes.simplexiter
    return best, objective, iterations


def time_highs_ipm(c, A, lower, upper, rounds):
    eq = np.isfinite(lower)
    Ar = A.tocsr()
    best, objective = float('inf'), None
    for _ in range(rounds):
        t0 = time.perf_counter()
        res = linprog(c, A_ub=Ar[~eq], b_ub=upper[~eq], A_eq=Ar[eq], b_eq=lower[eq], bounds=(0, None),
                      method='highs-ipm')
        best = min(best, time.perf_counter() - t0)
        objective = res.fun if res.status == 0 else float('nan')
    return best, objective


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--sizes', default='small,medium,large,grid-small,grid-large')
    ap.add_argument('--rounds', type=int, default=1)
    ap.add_argument('--mps', default=None)
    args = ap.parse_args()
    print('| size | rows x columns | barrier s | HiGHS ipm s | simplex s | barrier / HiGHS ipm | barrier / simplex | '
          'iterations (barrier and crossover) | objectives agree |')
    print('|---|---|---|---|---|---|---|---|---|')
    for name in args.sizes.split(','):
        graph, nodes, arcs, commodities = SIZES[name]
        c, A, lower, upper = mcf(nodes, arcs, commodities, graph=graph)
        if args.mps:
            quarvo_problem(c, A, lower, upper).write(os.path.join(args.mps, 'mcf-%s.mps' % name), '')
        tb, ob, ib = time_quarvo(c, A, lower, upper, 'b', args.rounds)
        ts, os_, _ = time_quarvo(c, A, lower, upper, '', args.rounds)
        th, oh = time_highs_ipm(c, A, lower, upper, args.rounds)
        agree = all(abs(o - oh) <= 1e-6 * max(1.0, abs(oh)) for o in (ob, os_))
        print('| %s | %d x %d | %.2f | %.2f | %.2f | %.2f | %.2f | %d | %s |' %
              (name, A.shape[0], A.shape[1], tb, th, ts, tb / th, tb / ts, ib, 'yes' if agree else
               'no (%.10g %.10g %.10g)' % (ob, os_, oh)))
        sys.stdout.flush()


if __name__ == '__main__':
    main()
