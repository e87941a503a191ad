"""The barrier (lpoptimize('b')) on a model whose normal equations fill in:
a multicommodity flow on a random network. Every commodity's arcs meet in
the capacity rows, so that eliminating a capacity row of A D A' joins the
node rows of its arc in every commodity, and a random network has no small
separator to keep that fill local (even under nested dissection the
Cholesky factor of this one holds eight times the entries of A D A',
16% of the dense triangle). The barrier ends optimal at the
objective of the dual simplex method and of SciPy's HiGHS, with and without
the crossover to a basic solution."""
import numpy as np
import pytest
from scipy.optimize import linprog

import quarvo


def multicommodity_flow(nodes=80, extra_arcs=240, commodities=6, seed=11):
    """min cost'x over K copies of the arcs: flow conservation of each
    commodity at each node (K * N rows), then one capacity row per arc
    over all commodities. Each commodity can go round the ring, whose
    capacities carry that routing with room to spare; the random chords
    are cheaper but narrow, so that the commodities contend for them."""
    rng = np.random.default_rng(seed)
    ring = np.arange(nodes)
    t = rng.integers(0, nodes, extra_arcs)
    tail = np.concatenate([ring, t])
    head = np.concatenate([(ring + 1) % nodes, (t + rng.integers(1, nodes, extra_arcs)) % nodes])
    arcs = len(tail)
    cost = np.concatenate([rng.uniform(5.0, 10.0, nodes), rng.uniform(0.5, 3.0, extra_arcs)])
    src = rng.integers(0, nodes, commodities)
    dst = (src + rng.integers(1, nodes, commodities)) % nodes
    demand = rng.uniform(5.0, 20.0, commodities)
    ring_load = np.zeros(nodes)
    for k in range(commodities):
        ring_load[(src[k] + np.arange((dst[k] - src[k]) % nodes)) % nodes] += demand[k]
    capacity = np.concatenate([1.2 * ring_load + 1.0, rng.uniform(0.2, 1.0, extra_arcs) * demand.mean()])

    k_of = np.repeat(np.arange(commodities), arcs)
    a_of = np.tile(np.arange(arcs), commodities)
    rows = np.stack([k_of * nodes + tail[a_of], k_of * nodes + head[a_of], commodities * nodes + a_of],
                    axis=1).ravel()
    vals = np.tile([1.0, -1.0, 1.0], commodities * arcs)
    supply = np.zeros(commodities * nodes)
    supply[np.arange(commodities) * nodes + src] += demand
    supply[np.arange(commodities) * nodes + dst] -= demand
    m, n = commodities * nodes + arcs, commodities * arcs
    dense = np.zeros((m, n))
    np.add.at(dense, (rows, np.repeat(np.arange(n), 3)), vals)
    return np.tile(cost, commodities), dense, supply, capacity


@pytest.fixture(scope='module')
def flow():
    c, A, supply, capacity = multicommodity_flow()
    eq = len(supply)
    reference = linprog(c, A_ub=A[eq:], b_ub=capacity, A_eq=A[:eq], b_eq=supply, bounds=(0, None),
                        method='highs')
    assert reference.status == 0
    return c, A, supply, capacity, reference.fun


def load(c, A, supply, capacity):
    m, n = A.shape
    p = quarvo.problem(name='flow')
    nz = A.T != 0
    start = np.concatenate([[0], np.cumsum(nz.sum(axis=1))]).astype(np.int64)
    p.loadproblem('flow', np.array(['E'] * len(supply) + ['L'] * len(capacity)), np.concatenate([supply, capacity]),
                  None, c, start, None, np.nonzero(nz)[1].astype(np.int32), A.T[nz], np.zeros(n), np.full(n, 1e20))
    p.controls.outputlog = 0
    return p


@pytest.mark.parametrize('crossover', [1, 0])
def test_the_barrier_ends_at_the_simplex_methods_optimum(flow, crossover):
    c, A, supply, capacity, highs = flow
    simplex = load(c, A, supply, capacity)
    simplex.lpoptimize()
    assert simplex.getProbStatusString() == 'lp_optimal'
    assert simplex.attributes.lpobjval == pytest.approx(highs, rel=1e-9)

    p = load(c, A, supply, capacity)
    p.controls.crossover = crossover
    p.lpoptimize('b')
    assert p.getProbStatusString() == 'lp_optimal'
    # The barrier's own point is optimal to its tolerances; the crossover
    # ends at a vertex, optimal as the simplex method's.
    assert p.attributes.lpobjval == pytest.approx(highs, rel=1e-9 if crossover else 1e-6)
    x = np.array(p.getSolution())
    assert x.min() >= -1e-6
    activity = A @ x
    assert np.abs(activity[:len(supply)] - supply).max() <= 1e-6
    assert (activity[len(supply):] - capacity).max() <= 1e-6
    assert c @ x == pytest.approx(p.attributes.lpobjval, rel=1e-9)
