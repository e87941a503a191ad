"""Hostile arguments for every method of quarvo.problem, every module
function, the constructors and the operators: None, wrong types, NaN, +-inf,
huge and negative integers, out-of-range indices, ragged lists, NumPy arrays
of every dtype, callables that raise, the problem itself. Every call must
end in a result or a clean Python exception; a crash ends the interpreter.

Run it in an interpreter of its own, in a directory of its own (methods
write files):  python3 hostile.py SEED ROUNDS [FILTER]
It prints one line of counts at the end.
"""
import collections
import math
import os
import random
import sys
import warnings

import numpy as np

import quarvo

warnings.simplefilter('ignore')

NAN, INF = float('nan'), float('inf')

# Methods whose sizes are the caller's to choose: a request for 10**18
# variables or jobs is served as long as memory lasts, so they get small
# integers only.
SIZED = {'vars', 'msaddpreset', 'msaddcustompreset', 'tune', 'tunerreadmethod'}
KEYWORDS = ['index', 'first', 'last', 'colind', 'rowind', 'objcoef', 'callback', 'data', 'priority', 'flags',
            'filename', 'name', 'sense', 'x', 'slack', 'duals', 'parsed', 'type', 'value', 'values', 'start',
            'rowtype', 'rhs', 'lb', 'ub', 'objidx', 'coltype', 'maxbytes', 'out', 'solution', 'lbound']


def raising(*args, **kwargs):
    raise RuntimeError('a hostile callable')


def returning(*args, **kwargs):
    return (None, None, None, None)


class Unprintable:
    def __str__(self):
        raise RuntimeError('no text')

    __repr__ = __str__

    def __len__(self):
        raise RuntimeError('no length')

    def __iter__(self):
        raise RuntimeError('no iteration')


def small_problem():
    p = quarvo.problem(name='hostile')
    p.setOutputEnabled(False)
    x = quarvo.var(name='x', ub=4)
    y = quarvo.var(name='y', vartype=quarvo.integer, ub=3)
    z = quarvo.var(name='z', lb=-1, ub=1)
    p.addVariable(x, y, z)
    c = x + 2 * y <= 5
    p.addConstraint(c, x - z >= -1)
    p.setObjective(x + y + z * z, sense=quarvo.maximize)
    p.setControl('maxtime', 5)
    return p, (x, y, z), c


def pool(p, xs, c, other):
    x, y, z = xs
    return [
        None, True, False, 0, 1, -1, 2, 3, 5, 2**31 - 1, 2**31, -2**31 - 1, 2**63, -2**63 - 1, 2**64, 10**30,
        0.5, -0.0, NAN, INF, -INF, 1e300, -1e25, 5e-324,
        'x', '', 'C1', 'R1', 'y', 'feastol', 'presolve', 'l', 'g', '\x00', 'a' * 4000, '%s%n%x%p', 'x' * 300 + '%n',
        b'abc', bytearray(b'x'),
        [], [0], [0, 1], [1, 0, 1], [5, -1], [2**40], [[0], [1, 2]], [None], ['x', 0], [NAN, INF], [0.5, -1.0],
        ['L', 'G'], ['U'], [x, y], [x, 7], [c], [x, [y, [z]]], (0, 1), (), {}, {'a': 1}, {0: 1.0}, {x: 1.0}, set(),
        np.zeros(2, np.int8), np.arange(3, dtype=np.int64), np.array([1, 2], np.uint64), np.array([NAN, INF]),
        np.array(['a', 'b']), np.array([[1, 2], [3, 4]]), np.array([], float), np.array([1 + 2j]),
        np.array([x, y], dtype=object), np.float32(NAN), np.int64(-1), np.int16(7), np.uint8(3), np.float16(0.5),
        complex(1, 2), object(), Unprintable(), x, y, x + y, 2 * x, x * y, quarvo.sin(x), c, x >= 1, p, other,
        raising, returning, lambda *a, **k: None, iter([0, 1]), range(3), slice(0, 1), Ellipsis, math.pi,
    ]


def synopsis(f, name):
    """The parameter names of a method or function from its help text's
    synopsis ("p.addcols(objcoef, start, ...)"); None when it has none."""
    import re
    m = re.search(r'\b' + re.escape(name) + r'\(([^)]*)\)', getattr(f, '__doc__', None) or '')
    if m is None:
        return None
    names = []
    for part in m.group(1).split(','):
        part = part.strip().lstrip('*').split('=')[0].strip()
        if part and part.isidentifier():
            names.append(part)
    return names


def shaped(rnd, param, values, xs, c):
    """A value for a parameter by its name: mostly of the kind it names
    (indices, numbers, types, callables, texts) with hostile entries."""
    x, y, z = xs
    hostile = [NAN, INF, -INF, 2**31, -1, 10**30, None, 'x', 5e-324, -2**63 - 1]
    p = param.lower()
    if rnd.random() < 0.25:
        return rnd.choice(values)
    if 'callback' in p or p in ('f', 'msghandler', 'func'):
        return rnd.choice([raising, returning, lambda *a, **k: None, lambda *a, **k: 1, 5])
    if 'flag' in p or 'name' in p or 'file' in p or p in ('formula', 'options', 'text'):
        return rnd.choice(['', 'l', 'x', 'a' * 600, '%s%n', '\x00', 5, None, 'g', 'p', 'b'])
    if 'type' in p or 'sense' in p:
        return rnd.choice([['L'], ['G', 'E'], ['X'], ['B', 'U', 'L'], [0], 'L', 1, -1, 2**40, [None], ['LL']])
    if 'start' in p:
        return rnd.choice([[0], [0, 1], [0, 2, 1], [5, 6], [-1, 0], [0, 2**31], [0, 1, 2, 3], []])
    n = rnd.choice([0, 1, 2, 3, 5])
    if p.startswith(('col', 'row', 'ind', 'var', 'mindex', 'mcol', 'set')) or 'ind' in p or 'col' in p:
        pick = [0, 1, 2, -1, 3, 2**31, -2**31 - 1, x, y, c, 'x', 'C1', 'R1', None, 1.5]
        if rnd.random() < 0.3:
            return rnd.choice(pick)
        return [rnd.choice(pick) for _ in range(n)]
    if rnd.random() < 0.3:
        return rnd.choice([0, 1, -1, 0.5, 2**31, NAN, INF, 10**30])
    elems = [rnd.choice([0.0, 1.0, -2.5, 3]) if rnd.random() < 0.7 else rnd.choice(hostile) for _ in range(n)]
    if rnd.random() < 0.2:
        dtype = rnd.choice([np.float64, np.float32, np.int32, np.int8, np.uint64, object])
        try:
            return np.array(elems, dtype=dtype)
        except (TypeError, ValueError, OverflowError):
            return np.array([0.0] * n, dtype=dtype)
    return elems


def pick_args(rnd, values, sized):
    n = rnd.choice([0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 8])
    args = []
    for _ in range(n):
        v = rnd.choice(values)
        if sized and isinstance(v, int) and not isinstance(v, bool) and abs(v) > 8:
            v = 3
        args.append(v)
    kwargs = {}
    if rnd.random() < 0.3:
        for _ in range(rnd.choice([1, 2])):
            v = rnd.choice(values)
            if sized and isinstance(v, int) and not isinstance(v, bool) and abs(v) > 8:
                v = 3
            kwargs[rnd.choice(KEYWORDS)] = v
    return args, kwargs


TRACE = os.environ.get('HOSTILE_TRACE') is not None


def call(counts, label, f, args, kwargs):
    counts['calls'] += 1
    if TRACE:
        shown = [type(a).__name__ if isinstance(a, Unprintable) else a for a in args]
        print('call', label, repr(shown)[:300], list(kwargs)[:3], file=sys.stderr, flush=True)
    try:
        f(*args, **kwargs)
    except Exception as e:  # every clean failure
        counts[type(e).__name__] += 1
        if TRACE and isinstance(e, MemoryError):
            print('memory', label, file=sys.stderr, flush=True)
    else:
        counts['returned'] += 1
    # A callable that raised inside a solve may leave a message handler
    # stored: none of it may outlive the call.
    if quarvo.getOutputEnabled():
        quarvo.setOutputEnabled(False)


def problem_methods():
    names = [n for n in dir(quarvo.problem) if not n.startswith('_')]
    return sorted(names) + ['__enter__', '__exit__', '__init__', '__str__']


def module_functions():
    return sorted(n for n in dir(quarvo) if not n.startswith('_') and callable(getattr(quarvo, n)) and
                  not isinstance(getattr(quarvo, n), type))


def constructors():
    x = quarvo.var()
    return [quarvo.var, quarvo.constraint, quarvo.expression, quarvo.sos, quarvo.problem, quarvo.branchobj,
            quarvo.poolcut, type(2 * x), type(x * x), type(quarvo.sin(x))]


OPERATORS = [lambda a, b: a + b, lambda a, b: a - b, lambda a, b: a * b, lambda a, b: a / b, lambda a, b: a ** b,
             lambda a, b: a <= b, lambda a, b: a >= b, lambda a, b: a == b, lambda a, b: a & b, lambda a, b: a | b,
             lambda a, b: -a, lambda a, b: abs(a), lambda a, b: str(a), lambda a, b: bool(a),
             lambda a, b: quarvo.Dot(a, b), lambda a, b: quarvo.evaluate(a, solution=b)]


def run(seed, rounds, only=None):
    rnd = random.Random(seed)
    counts = collections.Counter()
    quarvo.setOutputEnabled(False)
    other, _, _ = small_problem()
    for r in range(rounds):
        p, xs, c = small_problem()
        values = pool(p, xs, c, other)
        for name in problem_methods():
            if only is not None and only not in ('methods', name):
                continue
            if p.attributes is None:  # released by the calls before
                p, xs, c = small_problem()
                values = pool(p, xs, c, other)
            params = synopsis(getattr(quarvo.problem, name), name)
            if params is not None and rnd.random() < 0.7:
                # Shaped after the synopsis, sometimes one short or one long.
                k = len(params) + rnd.choice([0, 0, 0, -1, 1])
                args = [shaped(rnd, params[i] if i < len(params) else 'extra', values, xs, c)
                        for i in range(max(k, 0))]
                if name in SIZED:
                    args = [3 if isinstance(v, int) and not isinstance(v, bool) and abs(v) > 8 else v for v in args]
                kwargs = {}
            else:
                args, kwargs = pick_args(rnd, values, name in SIZED)
            call(counts, name, lambda *a, **k: getattr(p, name)(*a, **k), args, kwargs)
        for name in module_functions():
            if only is not None and only not in ('functions', name):
                continue
            args, kwargs = pick_args(rnd, values, name in SIZED)
            call(counts, 'quarvo.' + name, getattr(quarvo, name), args, kwargs)
            try:
                quarvo.removecbmsghandler(None, None)
            except quarvo.InterfaceError:
                pass
            quarvo.setcheckedmode(True)
        if only is None or only == 'constructors':
            for make in constructors():
                args, kwargs = pick_args(rnd, values, False)
                call(counts, getattr(make, '__name__', 'make'), make, args, kwargs)
            # One operand a modelling object: the others' arithmetic is
            # Python's and NumPy's (2**31 * [0] asks for 16 GB).
            first = next(i for i, v in enumerate(values) if v is xs[0])
            modelling = values[first:first + 8]
            for op in OPERATORS:
                pair = [rnd.choice(modelling), rnd.choice(values)]
                rnd.shuffle(pair)
                call(counts, 'operator', op, pair, {})
        quarvo.setdefaults()
    return counts


if __name__ == '__main__':
    seed, rounds = int(sys.argv[1]), int(sys.argv[2])
    only = sys.argv[3] if len(sys.argv) > 3 else None
    counts = run(seed, rounds, only)
    print('hostile', ' '.join(f'{k}={v}' for k, v in sorted(counts.items())), flush=True)
