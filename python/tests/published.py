"""Published nonlinear test problems written with quarvo's modelling
objects, each with its published optimum.

The Hock-Schittkowski problems (W. Hock, K. Schittkowski, Test Examples for
Nonlinear Programming Codes, Lecture Notes in Economics and Mathematical
Systems 187, Springer, 1981) keep the book's bounds and start points;
Rosenbrock's function starts at (-1.2, 1), H. H. Rosenbrock, An automatic
method for finding the greatest or least value of a function, Computer
Journal 3 (1960). A builder returns (problem, variables); the optimum is
PROBLEMS[name].fstar."""
import collections
import math

import quarvo

Published = collections.namedtuple('Published', 'build fstar xstar objective')
INF = quarvo.infinity


def variables(p, lb, ub, x0):
    xs = [quarvo.var(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    p.addVariable(xs)
    # The start point of the book.
    for v, start in zip(xs, x0):
        p.chgvar(v, initial=float(start))
    return xs


def hs071():
    p = quarvo.problem('hs071')
    x = variables(p, [1] * 4, [5] * 4, [1, 5, 5, 1])
    p.addConstraint(quarvo.Prod(x) >= 25, quarvo.Sum(v ** 2 for v in x) == 40)
    p.setObjective(x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2])
    return p, x


def rosenbrock():
    p = quarvo.problem('rosenbrock')
    x = variables(p, [-INF] * 2, [INF] * 2, [-1.2, 1])
    p.setObjective(100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2)
    return p, x


def hs006():
    p = quarvo.problem('hs006')
    x = variables(p, [-INF] * 2, [INF] * 2, [-1.2, 1])
    p.addConstraint(10 * (x[1] - x[0] ** 2) == 0)
    p.setObjective((1 - x[0]) ** 2)
    return p, x


def hs007():
    p = quarvo.problem('hs007')
    x = variables(p, [-INF] * 2, [INF] * 2, [2, 2])
    p.addConstraint((1 + x[0] ** 2) ** 2 + x[1] ** 2 == 4)
    p.setObjective(quarvo.log(1 + x[0] ** 2) - x[1])
    return p, x


def hs027():
    p = quarvo.problem('hs027')
    x = variables(p, [-INF] * 3, [INF] * 3, [2, 2, 2])
    p.addConstraint(x[0] + x[2] ** 2 + 1 == 0)
    p.setObjective(0.01 * (x[0] - 1) ** 2 + (x[1] - x[0] ** 2) ** 2)
    return p, x


def hs039():
    p = quarvo.problem('hs039')
    x = variables(p, [-INF] * 4, [INF] * 4, [2, 2, 2, 2])
    p.addConstraint(x[1] - x[0] ** 3 - x[2] ** 2 == 0, x[0] ** 2 - x[1] - x[3] ** 2 == 0)
    p.setObjective(-x[0])
    return p, x


def hs043():
    """Rosen-Suzuki: a convex QCQP, quadratic rows and objective only."""
    p = quarvo.problem('hs043')
    x = variables(p, [-INF] * 4, [INF] * 4, [0, 0, 0, 0])
    x1, x2, x3, x4 = x
    p.addConstraint(8 - x1 * x1 - x2 * x2 - x3 * x3 - x4 * x4 - x1 + x2 - x3 + x4 >= 0,
                    10 - x1 * x1 - 2 * x2 * x2 - x3 * x3 - 2 * x4 * x4 + x1 + x4 >= 0,
                    5 - 2 * x1 * x1 - x2 * x2 - x3 * x3 - 2 * x1 + x2 + x4 >= 0)
    p.setObjective(x1 * x1 + x2 * x2 + 2 * x3 * x3 + x4 * x4 - 5 * x1 - 5 * x2 - 21 * x3 + 7 * x4)
    return p, x


def hs065():
    """A convex QCQP: one ball row, a convex quadratic objective."""
    p = quarvo.problem('hs065')
    x = variables(p, [-4.5, -4.5, -5], [4.5, 4.5, 5], [-5, 5, 0])
    p.addConstraint(48 - x[0] * x[0] - x[1] * x[1] - x[2] * x[2] >= 0)
    p.setObjective((x[0] - x[1]) ** 2 + (x[0] + x[1] - 10) ** 2 / 9 + (x[2] - 5) ** 2)
    return p, x


def hs100():
    p = quarvo.problem('hs100')
    x = variables(p, [-INF] * 7, [INF] * 7, [1, 2, 0, 4, 0, 1, 1])
    x1, x2, x3, x4, x5, x6, x7 = x
    p.addConstraint(127 - 2 * x1 ** 2 - 3 * x2 ** 4 - x3 - 4 * x4 ** 2 - 5 * x5 >= 0,
                    282 - 7 * x1 - 3 * x2 - 10 * x3 ** 2 - x4 + x5 >= 0,
                    196 - 23 * x1 - x2 ** 2 - 6 * x6 ** 2 + 8 * x7 >= 0,
                    -4 * x1 ** 2 - x2 ** 2 + 3 * x1 * x2 - 2 * x3 ** 2 - 5 * x6 + 11 * x7 >= 0)
    p.setObjective((x1 - 10) ** 2 + 5 * (x2 - 12) ** 2 + x3 ** 4 + 3 * (x4 - 11) ** 2 + 10 * x5 ** 6 + 7 * x6 ** 2
                   + x7 ** 4 - 4 * x6 * x7 - 10 * x6 - 8 * x7)
    return p, x


PROBLEMS = {
    'hs071': Published(hs071, 17.0140172891, [1, 4.742999637, 3.821149979, 1.379408291],
                       lambda x: x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]),
    'rosenbrock': Published(rosenbrock, 0.0, [1, 1], lambda x: 100 * (x[1] - x[0] ** 2) ** 2 + (1 - x[0]) ** 2),
    'hs006': Published(hs006, 0.0, [1, 1], lambda x: (1 - x[0]) ** 2),
    'hs007': Published(hs007, -math.sqrt(3), [0, math.sqrt(3)], lambda x: math.log(1 + x[0] ** 2) - x[1]),
    'hs027': Published(hs027, 0.04, [-1, 1, 0], lambda x: 0.01 * (x[0] - 1) ** 2 + (x[1] - x[0] ** 2) ** 2),
    'hs039': Published(hs039, -1.0, [1, 1, 0, 0], lambda x: -x[0]),
    'hs043': Published(hs043, -44.0, [0, 1, 2, -1],
                       lambda x: (x[0] ** 2 + x[1] ** 2 + 2 * x[2] ** 2 + x[3] ** 2 - 5 * x[0] - 5 * x[1] - 21 * x[2]
                                  + 7 * x[3])),
    'hs065': Published(hs065, 0.9535288567, [3.650461821, 3.650461821, 4.6204170507],
                       lambda x: (x[0] - x[1]) ** 2 + (x[0] + x[1] - 10) ** 2 / 9 + (x[2] - 5) ** 2),
    'hs100': Published(hs100, 680.6300573, [2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227],
                       lambda x: ((x[0] - 10) ** 2 + 5 * (x[1] - 12) ** 2 + x[2] ** 4 + 3 * (x[3] - 11) ** 2
                                  + 10 * x[4] ** 6 + 7 * x[5] ** 2 + x[6] ** 4 - 4 * x[5] * x[6] - 10 * x[5]
                                  - 8 * x[6])),
}


def agrees(value, published, tol=1e-6):
    """Within tol of the published value, relative, or absolute near 0."""
    return abs(value - published) <= tol * max(1.0, abs(published))
