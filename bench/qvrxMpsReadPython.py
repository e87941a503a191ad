#!/usr/bin/python3
"""quarvo's problem.read on the MPS files that qvrxMpsReadBench writes.

problem.read is the library's read and the Python objects of every
variable and constraint built from it; qvrxMpsReadBench times the
library's read beside clp's readers on the same files. Each file is read
several times on a fresh problem and the best wall time is kept.

Run on the package of a build:
    build/bench/qvrxMpsReadBench --keep /tmp/mps
    PYTHONPATH=build/python bench/qvrxMpsReadPython.py /tmp/mps/*.mps [--runs R]
"""
import sys
import time

import quarvo


def main(argv):
    runs, files = 3, []
    args = iter(argv)
    for a in args:
        if a == '--runs':
            runs = max(1, int(next(args)))
        else:
            files.append(a)
    if not files:
        print(__doc__)
        return 2
    print('%-22s %9s %9s %5s %10s' % ('file', 'rows', 'columns', 'runs', 'read [s]'))
    for path in files:
        best, rows, cols = float('inf'), 0, 0
        for _ in range(runs):
            p = quarvo.problem()
            p.controls.outputlog = 0
            t0 = time.perf_counter()
            p.read(path)
            best = min(best, time.perf_counter() - t0)
            rows, cols = p.attributes.rows, p.attributes.cols
            del p
        print('%-22s %9d %9d %5d %10.4f' % (path.rsplit('/', 1)[-1], rows, cols, runs, best))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
