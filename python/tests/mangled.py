"""Mangled problem files: the package writes MPS and LP files of a few
problems, the files are mangled (lines lost, doubled or cut, numbers
replaced by 1e400, NaN, -1e20 and integers past 32 bits, binary garbage,
over-long lines, tabs, lost sections and end markers), and every mangled
file is read back, solved, written and read again. Each step ends in a
result or a clean Python exception; a crash ends the interpreter.

Run it in an interpreter of its own, in a directory of its own:
    python3 mangled.py SEED FILES
It prints one line of counts at the end.
"""
import collections
import random
import re
import sys

import quarvo

NUMBERS = ['1e400', '-1e400', 'nan', 'NaN', 'inf', '-inf', '1e20', '-1e20', '1e30', '-2147483649', '2147483648',
           '9223372036854775808', '1e-400', '5e-324', '0x10', '1e', '--1', '', '.', '9' * 400, '1,5', '-0']
GARBAGE = ['\x00', '\xff\xfe', '\t\t', ' ' * 300, 'x' * 100000, 'RHS', 'ENDATA', 'BOUNDS', 'end', 'subject to',
           'MARKER', "'MARKER'", "'INTORG'", "'INTEND'", 'S1 SOS', 'QUADOBJ', 'RANGES', 'N  COST', '+', '<=', '>=',
           ': :', '\\', '\r', 'UP BND X1 -1e20', 'FR', 'MI', 'BV', 'LI', 'UI', 'SC', '*', 'OBJSENSE', 'MAX']


def problems():
    """Small problems that use what the writers write: ranges, every bound
    kind, integer, binary and semi-continuous columns, sets, a quadratic
    objective, names."""
    out = []
    p = quarvo.problem(name='lp')
    x = [quarvo.var(name=f'x{i}', lb=-i, ub=10 + i) for i in range(4)]
    p.addVariable(x)
    p.addConstraint(x[0] + 2 * x[1] <= 8, x[1] - x[2] >= -3, quarvo.constraint(body=x[2] + x[3], lb=-1, ub=6),
                    x[0] + x[3] == 2)
    p.setObjective(3 * x[0] + x[1] - x[2] + 2 * x[3], sense=quarvo.maximize)
    out.append(p)
    q = quarvo.problem(name='mip')
    y = [quarvo.var(name='b', vartype=quarvo.binary), quarvo.var(name='i', vartype=quarvo.integer, ub=7),
         quarvo.var(name='s', vartype=quarvo.semicontinuous, lb=0, ub=9, threshold=2),
         quarvo.var(name='f', lb=-quarvo.infinity)]
    q.addVariable(y)
    q.addConstraint(y[0] + y[1] + y[2] <= 9, y[1] - y[3] >= -4, y[3] <= 5)
    q.addSOS(quarvo.sos([y[0], y[1]], [1, 2], type=1))
    q.setObjective(y[0] + 2 * y[1] + y[2] - y[3])
    out.append(q)
    r = quarvo.problem(name='qp')
    z = [quarvo.var(name=f'z{i}', ub=5) for i in range(3)]
    r.addVariable(z)
    r.addConstraint(z[0] + z[1] + z[2] >= 1)
    r.setObjective(z[0] * z[0] + z[1] * z[1] + z[0] * z[2] - z[1])
    out.append(r)
    for p in out:
        p.setOutputEnabled(False)
        p.setControl('maxtime', 5)
    return out


def mangle(rnd, text):
    lines = text.split('\n')
    for _ in range(rnd.choice([1, 1, 2, 3, 5])):
        k = rnd.randrange(max(len(lines), 1))
        op = rnd.randrange(8)
        if op == 0 and lines:
            del lines[k]
        elif op == 1 and lines:
            lines.insert(k, lines[k])
        elif op == 2 and lines:
            numbers = list(re.finditer(r'[-+]?\d+(\.\d*)?([eE][-+]?\d+)?', lines[k]))
            if numbers:
                m = rnd.choice(numbers)
                lines[k] = lines[k][:m.start()] + rnd.choice(NUMBERS) + lines[k][m.end():]
        elif op == 3:
            lines.insert(k, rnd.choice(GARBAGE))
        elif op == 4 and lines:
            cut = rnd.randrange(len(lines[k]) + 1)
            lines[k] = lines[k][:cut]
        elif op == 5 and lines:
            words = lines[k].split()
            rnd.shuffle(words)
            lines[k] = (' ' if rnd.random() < 0.5 else '\t').join(words)
        elif op == 6:
            lines = lines[:k]
        else:
            a, b = rnd.randrange(len(lines) or 1), rnd.randrange(len(lines) or 1)
            if lines:
                lines[a], lines[b] = lines[b], lines[a]
    data = '\n'.join(lines)
    if rnd.random() < 0.1:
        data = data[:rnd.randrange(len(data) + 1)]
    return data


def attempt(counts, what, f):
    try:
        f()
    except Exception as e:
        counts[f'{what}:{type(e).__name__}'] += 1
        return False
    counts[f'{what}:ok'] += 1
    return True


def run(seed, files):
    rnd = random.Random(seed)
    quarvo.setOutputEnabled(False)
    sources = []
    for p in problems():
        for flags, ext in (('', 'mps'), ('l', 'lp')):
            name = f'source-{p.name()}.{ext}'
            try:
                p.write(name, flags)
            except quarvo.SolverError:  # a quadratic objective has no LP form here
                continue
            with open(name, encoding='latin-1') as f:
                sources.append((f.read(), flags, ext))
    counts = collections.Counter()
    for k in range(files):
        text, flags, ext = rnd.choice(sources)
        name = f'mangled-{k % 50}.{ext}'
        with open(name, 'w', encoding='latin-1', newline='') as f:
            f.write(mangle(rnd, text))
        counts['files'] += 1
        q = quarvo.problem()
        q.setOutputEnabled(False)
        q.setControl('maxtime', 5)
        if not attempt(counts, 'read', lambda: q.read(name, flags)):
            continue
        attempt(counts, 'solve', q.optimize)
        attempt(counts, 'solution', q.getSolution)
        if attempt(counts, 'write', lambda: q.write('again.' + ext, flags)):
            attempt(counts, 'reread', lambda: quarvo.problem().read('again.' + ext, flags))
    return counts


if __name__ == '__main__':
    counts = run(int(sys.argv[1]), int(sys.argv[2]))
    print('mangled', ' '.join(f'{k}={v}' for k, v in sorted(counts.items())), flush=True)
