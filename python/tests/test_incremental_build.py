"""A model added one object per call is the model one batch adds: the same
rows, columns, names and order in the optimizer; and a query or a solve
between additions sees every addition made before it."""
import numpy as np
import pytest
import scipy.optimize

import quarvo as q

TYPES = (q.continuous, q.integer, q.binary)


def random_model(seed, n=40, m=60, mixed_types=True):
    """n variables and m rows around a feasible point x0: the variables of
    every type (or all continuous), bounds finite or not, a third named;
    rows of 1 to 4 terms of every sense, ranged ones included, a third
    named; a positive cost on every variable keeps the minimum finite."""
    rng = np.random.default_rng(seed)
    x0 = rng.uniform(0.0, 3.0, n)
    xs = []
    for j in range(n):
        vartype = TYPES[j % 3] if mixed_types else q.continuous
        lb = 0.0 if j % 4 else -1.0
        ub = 1e20 if j % 5 == 0 else 5.0
        if vartype != q.continuous:
            x0[j] = 1.0 if vartype == q.binary else 2.0
        xs.append(q.var(name='v%d' % j, lb=lb, ub=ub, vartype=vartype) if j % 3 == 0
                  else q.var(lb=lb, ub=ub, vartype=vartype))
    rows = []
    for i in range(m):
        cols = rng.choice(n, size=rng.integers(1, 5), replace=False)
        coefs = rng.integers(-4, 5, size=len(cols)).astype(float)
        coefs[coefs == 0] = 1.0
        body = q.Sum(float(a) * xs[j] for a, j in zip(coefs, cols))
        at = float(coefs @ x0[cols])
        kind = i % 4
        con = (body <= at + 1 if kind == 0 else body >= at - 1 if kind == 1 else
               body == at if kind == 2 else q.constraint(body=body, lb=at - 2, ub=at + 3))
        if i % 3 == 1:
            con.name = 'row%d' % i
        rows.append(con)
    cost = rng.uniform(0.5, 2.0, n)
    return xs, rows, cost


def optimizer_model(stored, p):
    s = stored(p)
    return dict(matrix=s.matrix(), rhs=s.rhs(), rng=s.rng(), rowtype=s.rowtype(), lb=s.lb(), ub=s.ub(),
                coltype=s.coltype(), obj=s.obj(), rownames=s.names(1), colnames=s.names(2))


def by_single_calls(xs, rows):
    """One call per object, in the batch's order: the variables in their
    order, each as late as the first row that uses it allows."""
    p = q.problem()
    position = {id(x): j for j, x in enumerate(xs)}
    added = 0
    for con in rows:
        last = max(position[id(v)] for v in con.body.extractLinear()[0])
        while added <= last:
            p.addVariable(xs[added])
            added += 1
        p.addConstraint(con)
    for x in xs[added:]:
        p.addVariable(x)
    return p


def test_single_calls_make_the_model_of_one_batch(stored):
    xs, rows, cost = random_model(7)
    single = by_single_calls(xs, rows)
    batch = q.problem()
    batch.addVariable(xs)
    batch.addConstraint(rows)
    for p in (single, batch):
        p.setObjective(q.Dot(cost, np.array(xs, dtype=object)))
    assert optimizer_model(stored, single) == optimizer_model(stored, batch)
    # The same objects at the same indices: the order of the lists.
    assert [single.getIndex(x) for x in xs] == [batch.getIndex(x) for x in xs] == list(range(len(xs)))
    assert [single.getIndex(c) for c in rows] == list(range(len(rows)))
    assert single.getVariable() == xs and single.getConstraint() == rows


def test_queries_and_solves_between_additions_see_every_addition(stored):
    xs, rows, cost = random_model(11, mixed_types=False)
    p = q.problem()
    p.setControl('outputlog', 0)
    p.addVariable(xs)
    p.setObjective(q.Dot(cost, np.array(xs, dtype=object)))
    half = len(rows) // 2
    for i, con in enumerate(rows[:half]):
        p.addConstraint(con)
        # The count, and every few rows the row read back, right after
        # the addition.
        assert p.attributes.rows == i + 1
        if i % 7 == 0:
            cols, coefs = [], []
            p.getrows(None, cols, coefs, len(xs), i, i)
            body = con.body.extractLinear()
            assert sorted(zip(map(p.getIndex, cols), coefs)) == sorted(zip(map(p.getIndex, body[0]), body[1]))
    p.solve()
    first = p.getObjVal()
    p.addConstraint(rows[half:])
    p.solve()
    # HiGHS on the whole model read back from the optimizer.
    s = stored(p)
    a = np.zeros((s.rows, s.cols))
    for (i, j), v in s.matrix().items():
        a[i, j] = v
    lo = [r - g if t == 'R' else r if t in 'GE' else -np.inf for r, g, t in zip(s.rhs(), s.rng(), s.rowtype())]
    hi = [r if t in 'LER' else np.inf for r, t in zip(s.rhs(), s.rowtype())]
    bounds = [(lo_, None if up >= 1e20 else up) for lo_, up in zip(s.lb(), s.ub())]
    lower = np.isfinite(lo)
    upper = np.isfinite(hi)
    ref = scipy.optimize.linprog(cost, A_ub=np.vstack([a[upper], -a[lower]]),
                                 b_ub=np.concatenate([np.array(hi)[upper], -np.array(lo)[lower]]),
                                 bounds=bounds, method='highs')
    assert ref.status == 0
    assert p.getObjVal() == pytest.approx(ref.fun, rel=1e-9, abs=1e-9)
    assert first <= p.getObjVal() + 1e-9  # more rows never lower a minimum
