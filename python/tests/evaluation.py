"""The value of a linear or quadratic modelling object at a point, read
through the objects' public interface only: the extraction methods give
the linear and quadratic parts, and the constant of an expression is what
the comparison `obj == 0` moves into the constraint's bounds."""
import math

import quarvo


def constant_of(obj):
    if isinstance(obj, quarvo.expression):
        return -(obj == 0).lb
    return 0.0


def value_at(obj, point):
    """obj at point, a dict from variables to numbers."""
    if isinstance(obj, (int, float)):
        return float(obj)
    if isinstance(obj, quarvo.var):
        return point[obj]
    total = constant_of(obj)
    for v, c in zip(*obj.extractLinear()):
        total += c * point[v]
    for u, w, c in zip(*obj.extractQuadratic()):
        total += c * point[u] * point[w]
    return total


def is_nonlinear(make):
    """Whether the operation's result is a nonlinear expression."""
    return type(make()).__name__ == 'nonlinear'


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)
