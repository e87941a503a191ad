"""Nonlinear problems of any size written with quarvo's modelling objects,
for the local solvers at hundreds and thousands of columns. Their optima
are not published: each family states what its optimum satisfies, and the
benchmark compares the solvers with each other. A builder takes the number
of columns and returns (problem, variables); FAMILIES[name] is the builder.

- separable: sum_i exp(x_i) + x_i^2 / 2 - a_i x_i over -1 <= x <= 1, with
  a_i from -1 to 4: each x_i solves exp(x) + x = a_i, or rests at a bound
  (at -1 where a_i < exp(-1) - 1, at 1 where a_i > e + 1).
- rosenbrock: the chained Rosenbrock function sum_i 100 (x_{i+1} - x_i^2)^2
  + (1 - x_i)^2 in [-10, 10], every tenth column at least 1.1, from the
  alternating start (-1.2, 1, ...): the bounds cut the valley into blocks
  of ten, so that the work does not grow with the chain's length.
- bandqp: sum_i (x_i - x_{i+1})^2 / 2 + 0.05 x_i^2 - t_i x_i over
  0 <= x <= 1 with the rows x_k + x_{k+1} + x_{k+2} >= 1, t_i varying so
  that the rows bind on parts of the chain only: a convex QP.
- entropy: max -sum_i x_i ln x_i with sum_i x_i = 1 and sum_i (i / n) x_i =
  0.3, from the uniform point: the optimum is the Gibbs distribution
  x_i proportional to exp(-beta i / n), every x_i inside its bounds."""
import math

import quarvo


def columns(p, n, lb, ub, x0):
    xs = [quarvo.var(lb=lb(i), ub=ub(i)) for i in range(n)]
    p.addVariable(xs)
    for i, v in enumerate(xs):
        p.chgvar(v, initial=float(x0(i)))
    return xs


def separable(n):
    p = quarvo.problem('separable%d' % n)
    x = columns(p, n, lambda i: -1.0, lambda i: 1.0, lambda i: 0.0)
    a = [-1.0 + 5.0 * i / (n - 1) for i in range(n)]
    p.setObjective(quarvo.Sum(quarvo.exp(v) + 0.5 * v ** 2 - ai * v for v, ai in zip(x, a)))
    return p, x


def rosenbrock(n):
    p = quarvo.problem('rosenbrock%d' % n)
    x = columns(p, n, lambda i: 1.1 if i % 10 == 9 else -10.0, lambda i: 10.0,
                lambda i: 1.2 if i % 10 == 9 else (-1.2 if i % 2 == 0 else 1.0))
    p.setObjective(quarvo.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    return p, x


def bandqp(n):
    p = quarvo.problem('bandqp%d' % n)
    x = columns(p, n, lambda i: 0.0, lambda i: 1.0, lambda i: 0.5)
    t = [0.02 * (1.0 + math.sin(i / 50.0)) for i in range(n)]
    p.addConstraint(x[k] + x[k + 1] + x[k + 2] >= 1 for k in range(n - 2))
    p.setObjective(quarvo.Sum(0.5 * (x[i] - x[i + 1]) ** 2 for i in range(n - 1))
                   + quarvo.Sum(0.05 * x[i] * x[i] - t[i] * x[i] for i in range(n)))
    return p, x


def entropy(n):
    p = quarvo.problem('entropy%d' % n)
    x = columns(p, n, lambda i: 1e-9, lambda i: 1.0, lambda i: 1.0 / n)
    p.addConstraint(quarvo.Sum(x) == 1, quarvo.Sum((i / n) * v for i, v in enumerate(x)) == 0.3)
    p.setObjective(-quarvo.Sum(v * quarvo.log(v) for v in x), sense=quarvo.maximize)
    return p, x


FAMILIES = {'separable': separable, 'rosenbrock': rosenbrock, 'bandqp': bandqp, 'entropy': entropy}
SIZES = (100, 200, 1000, 10000)
