#!/usr/bin/python3
"""highsMipRun.py -- SciPy's HiGHS (scipy.optimize.milp) on an MPS file, for
bench/qvrxMipBench, which runs it in a process of its own as it runs cbc.

    highsMipRun.py FILE SECONDS

FILE is MPS, fixed or free (fields separated by blanks, so names hold no
blanks), plain or gzipped: NAME, ROWS, COLUMNS with integer MARKER lines,
RHS, RANGES, BOUNDS (UP LO FX FR MI PL BV LI UI) and ENDATA. The first N
row is the objective, further N rows are dropped; an RHS on the objective
is minus its constant. An integer column with no bound line is [0, inf),
as libqvrx reads it (the bench hands over a rewritten file where another
reader would take [0, 1]). A negative UP bound on a column whose lower
bound is 0 makes the lower bound -inf.

It prints one line:

    highs STATUS OBJECTIVE BOUND GAP NODES SECONDS

STATUS is optimal, stopped, infeasible, unbounded or failed; SECONDS is the
time of reading the file and solving, without starting Python and
importing SciPy (about a second on a loaded machine), so that it counts
what the bench counts for libqvrx. Without SciPy (or without milp) the line is
"highs absent". Errors in the file print "highs failed" and a reason on
standard error. HiGHS runs with the time limit, no output, a relative gap
of 0 (the proof the bench asks of every solver) and one thread.
"""

import gzip
import math
import sys
import time
import warnings


class MpsError(Exception):
    pass


def read_mps(path):
    opener = gzip.open if path.endswith(".gz") else open
    rows = {}          # name -> index among the constraint rows
    senses = []
    objective = None
    dropped = set()    # further N rows
    cols = {}          # name -> index
    cost, integer, entries = [], [], []
    rhs, ranges = {}, {}
    lb, ub = {}, {}
    constant = 0.0
    section = None
    in_int = False
    with opener(path, "rt") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("*"):
                continue
            t = line.split()
            if not line[0].isspace():
                section = t[0]
                if section in ("NAME", "OBJSENSE"):
                    if section == "OBJSENSE" and len(t) > 1 and t[1] == "MAX":
                        raise MpsError("OBJSENSE MAX is not read")
                    continue
                if section == "ENDATA":
                    break
                if section not in ("ROWS", "COLUMNS", "RHS", "RANGES", "BOUNDS"):
                    raise MpsError("line %d: section %s is not read" % (number, section))
                continue
            if section == "ROWS":
                kind, name = t[0], t[1]
                if kind == "N":
                    if objective is None:
                        objective = name
                    else:
                        dropped.add(name)
                elif kind in ("E", "L", "G"):
                    rows[name] = len(senses)
                    senses.append(kind)
                else:
                    raise MpsError("line %d: row type %s" % (number, kind))
            elif section == "COLUMNS":
                if len(t) >= 3 and t[1] == "'MARKER'":
                    in_int = t[2] == "'INTORG'"
                    continue
                name = t[0]
                if name not in cols:
                    cols[name] = len(cost)
                    cost.append(0.0)
                    integer.append(in_int)
                j = cols[name]
                for k in range(1, len(t) - 1, 2):
                    row, value = t[k], float(t[k + 1])
                    if row == objective:
                        cost[j] += value
                    elif row in rows:
                        entries.append((rows[row], j, value))
                    elif row not in dropped:
                        raise MpsError("line %d: unknown row %s" % (number, row))
            elif section in ("RHS", "RANGES"):
                pairs = t[1:] if len(t) % 2 == 1 else t
                for k in range(0, len(pairs) - 1, 2):
                    row, value = pairs[k], float(pairs[k + 1])
                    if section == "RHS" and row == objective:
                        constant = -value
                    elif row in rows:
                        (rhs if section == "RHS" else ranges)[rows[row]] = value
                    elif row not in dropped:
                        raise MpsError("line %d: unknown row %s" % (number, row))
            elif section == "BOUNDS":
                kind = t[0]
                if kind in ("FR", "MI", "PL", "BV"):
                    name = t[2] if len(t) >= 3 else t[1]
                    value = None
                else:
                    if len(t) < 3:
                        raise MpsError("line %d: bound without a value" % number)
                    name, value = (t[2], float(t[3])) if len(t) >= 4 else (t[1], float(t[2]))
                if name not in cols:
                    raise MpsError("line %d: unknown column %s" % (number, name))
                j = cols[name]
                if kind == "UP":
                    ub[j] = value
                    if value < 0 and lb.get(j, 0.0) == 0.0:
                        lb[j] = -math.inf
                elif kind == "LO":
                    lb[j] = value
                elif kind == "FX":
                    lb[j] = ub[j] = value
                elif kind == "FR":
                    lb[j], ub[j] = -math.inf, math.inf
                elif kind == "MI":
                    lb[j] = -math.inf
                elif kind == "PL":
                    ub[j] = math.inf
                elif kind == "BV":
                    lb[j], ub[j] = 0.0, 1.0
                    integer[j] = True
                elif kind in ("LI", "UI"):
                    (lb if kind == "LI" else ub)[j] = value
                    integer[j] = True
                else:
                    raise MpsError("line %d: bound type %s" % (number, kind))
            else:
                raise MpsError("line %d: data outside a section" % number)
    if objective is None:
        raise MpsError("no objective row")
    m, n = len(senses), len(cost)
    row_lo, row_hi = [], []
    for i, kind in enumerate(senses):
        b = rhs.get(i, 0.0)
        r = ranges.get(i)
        if kind == "E":
            lo = hi = b
            if r is not None:
                lo, hi = (b, b + r) if r > 0 else (b + r, b)
        elif kind == "L":
            lo, hi = (-math.inf if r is None else b - abs(r)), b
        else:
            lo, hi = b, (math.inf if r is None else b + abs(r))
        row_lo.append(lo)
        row_hi.append(hi)
    col_lo = [lb.get(j, 0.0) for j in range(n)]
    col_hi = [ub.get(j, math.inf) for j in range(n)]
    return dict(m=m, n=n, cost=cost, integer=integer, entries=entries, row_lo=row_lo, row_hi=row_hi,
                col_lo=col_lo, col_hi=col_hi, constant=constant)


def main(argv):
    if len(argv) != 3:
        print("usage: highsMipRun.py FILE SECONDS", file=sys.stderr)
        return 2
    try:
        import numpy as np
        from scipy.optimize import Bounds, LinearConstraint, milp
        from scipy.sparse import csr_matrix
    except ImportError:
        print("highs absent")
        return 0
    start = time.monotonic()
    try:
        seconds = float(argv[2])
        model = read_mps(argv[1])
    except (OSError, ValueError, IndexError, MpsError) as e:
        print("highs failed")
        print("highsMipRun: %s" % e, file=sys.stderr)
        return 1
    m, n = model["m"], model["n"]
    if model["entries"]:
        r, c, v = zip(*model["entries"])
    else:
        r, c, v = (), (), ()
    a = csr_matrix((np.array(v, dtype=float), (np.array(r, dtype=int), np.array(c, dtype=int))), shape=(m, n))
    constraints = [LinearConstraint(a, model["row_lo"], model["row_hi"])] if m > 0 else []
    options = {"time_limit": seconds, "disp": False, "mip_rel_gap": 0.0, "threads": 1}
    with warnings.catch_warnings():
        # "threads" goes to HiGHS verbatim, which milp announces with a warning.
        warnings.simplefilter("ignore", RuntimeWarning)
        res = milp(np.array(model["cost"]), integrality=np.array(model["integer"], dtype=int),
                   bounds=Bounds(model["col_lo"], model["col_hi"]), constraints=constraints, options=options)
    elapsed = time.monotonic() - start
    status = {0: "optimal", 1: "stopped", 2: "infeasible", 3: "unbounded"}.get(res.status, "failed")

    def value(x, shift=0.0):
        return "nan" if x is None or not math.isfinite(x) else repr(float(x) + shift)

    objective = res.fun if res.x is not None else None
    nodes = res.get("mip_node_count")
    print("highs %s %s %s %s %d %.3f" % (status, value(objective, model["constant"]),
                                          value(res.get("mip_dual_bound"), model["constant"]),
                                          value(res.get("mip_gap")), -1 if nodes is None else nodes, elapsed))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
