#!/usr/bin/python3
"""quarvo.Sum against the generic path on the same elements.

Sum adds numbers, variables, terms and expressions into one expression in
place. The generic path is the in-place addition the other reductions use
(`acc += e` from 0.0), which dispatches every element through the generic
operator. Both results are checked to be the same expression.

Run on the package of a build:
    PYTHONPATH=build/python bench/sumBench.py [n] [repeats]
"""
import sys
import time

import numpy as np

import quarvo


def generic(elements):
    acc = 0.0
    for e in elements:
        acc += e
    return acc


def best_of(repeats, f, *args):
    best, result = float('inf'), None
    for _ in range(repeats):
        result = None                   # the previous result is not freed inside the timing
        start = time.perf_counter()
        result = f(*args)
        best = min(best, time.perf_counter() - start)
    return best, result


def same(a, b):
    return a.extractLinear() == b.extractLinear() and a.extractQuadratic() == b.extractQuadratic() \
        and (a == 0).lb == (b == 0).lb


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    xs = quarvo.vars(n)
    rng = np.random.default_rng(1)
    coef = rng.integers(1, 9, size=n).astype(float)
    cases = [
        ('variables, list', list(xs)),
        ('variables, npvar array', xs),
        ('mixed: k*x, x, numbers, x*y', [[coef[k] * xs[k], xs[k], coef[k], xs[k] * xs[k - 1]][k % 4] for k in range(n)]),
    ]
    print(f'quarvo.Sum vs the generic in-place path, n = {n}, best of {repeats} (seconds)')
    print(f'{"elements":32s} {"Sum":>10s} {"generic":>10s} {"generic/Sum":>12s}')
    for label, elements in cases:
        t_sum, r_sum = best_of(repeats, quarvo.Sum, elements)
        t_gen, r_gen = best_of(repeats, generic, elements)
        if not same(r_sum, r_gen):
            print(f'{label}: the two results differ')
            return 1
        print(f'{label:32s} {t_sum:10.4f} {t_gen:10.4f} {t_gen / t_sum:12.2f}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
