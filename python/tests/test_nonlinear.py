"""quarvo.nonlinear: text form, arithmetic with its flat sums and in-place
list edits, what in-place operations leave alone, extraction, logical
operators, constraints over nodes, and reference handling."""
import gc
import math
import resource
import subprocess
import sys

import numpy as np
import pytest

import quarvo
from quarvo import ModelError

from evaluation import close


@pytest.fixture
def xyz():
    return quarvo.var(name='x'), quarvo.var(name='y'), quarvo.var(name='z')


def value(obj, x, y, z, point=(0.3, 1.7, -0.6)):
    return quarvo.evaluate(obj, solution=dict(zip((x, y, z), point)))


def nested_exp(leaf, depth):
    for _ in range(depth):
        leaf = quarvo.exp(leaf)
    return leaf


@pytest.mark.parametrize('make, text', [
    (lambda x, y, z: quarvo.sin(z) + 3, '(sin (z) + 3)'),
    (lambda x, y, z: 3 + quarvo.sin(z), '(sin (z) + 3)'),            # the number goes last
    (lambda x, y, z: -quarvo.sin(x), '- (sin (x))'),
    (lambda x, y, z: -(quarvo.sin(x) + y), '- ((sin (x) + y))'),
    (lambda x, y, z: x / y, '(x / y)'),
    (lambda x, y, z: x ** 2.5, '(x ** 2.5)'),
    (lambda x, y, z: x - quarvo.cos(y), '(x - cos (y))'),
    (lambda x, y, z: quarvo.max(x, y, 3), 'max (x, y, 3)'),
    (lambda x, y, z: quarvo.min([x, 2.0]), 'min (x, 2.0)'),
    (lambda x, y, z: quarvo.pwl({(1, 2): 4 * x}), 'pwl (x, 1.0, 4.0, 2.0, 8.0)'),
    (lambda x, y, z: quarvo.user(math.hypot, x, y), 'user (user, x, y)'),
    (lambda x, y, z: quarvo.user(), 'user ()'),
    (lambda x, y, z: abs(2 * x + 1), 'abs (1 +2 x)'),
    (lambda x, y, z: nested_exp(x, 64), 'exp (' * 64 + 'x' + ')' * 64),
    (lambda x, y, z: nested_exp(x, 65), 'exp (' * 65 + '[MAX RECURS LEV]' + ')' * 65),
])
def test_text_form(xyz, make, text):
    n = make(*xyz)
    assert type(n).__name__ == 'nonlinear'
    assert str(n) == repr(n) == text


def test_a_number_deep_in_the_tree_prints_as_itself(xyz):
    n = quarvo.sin(xyz[0]) + 3
    for _ in range(64):
        n = -n
    # The sum is 64 levels below the root; its terms 65.
    assert str(n) == '- (' * 64 + '([MAX RECURS LEV] + 3)' + ')' * 64


def test_no_constructor(xyz):
    node = quarvo.sin(xyz[0])
    with pytest.raises(TypeError):
        type(node)()
    assert not hasattr(quarvo, 'nonlinear')


# --- arithmetic ----------------------------------------------------------

@pytest.mark.parametrize('make, text', [
    (lambda s: s * 0, 0.0),
    (lambda s: 0 * s, 0.0),
    (lambda s: s * -1, '- (sin (x))'),
    (lambda s: -1 * s, '- (sin (x))'),
    (lambda s: 0 / s, 0.0),
    (lambda s: s / ((quarvo.var() + 1) * 0 + 2), '(sin (x) / 2)'),   # a constant expression stays
    (lambda s: s ** 0, 1.0),
    (lambda s: 1 ** s, 1.0),
    (lambda s: 0 - s, '- (sin (x))'),
    (lambda s: s - 0, 'sin (x)'),
    (lambda s: s * 2 * 3, '((sin (x) * 2) * 3)'),                   # products do not flatten
    (lambda s: 2 - s, '(2 - sin (x))'),
    (lambda s: s + (-3), '(sin (x) + -3)'),
    (lambda s: 3 + (s + (-3)), '(sin (x))'),                        # the merged 0 is left out
])
def test_results_with_neutral_and_absorbing_operands(xyz, make, text):
    s = quarvo.sin(xyz[0])
    r = make(s)
    if isinstance(text, float):
        assert type(r) is float and r == text
    else:
        assert str(r) == text
    assert str(s) == 'sin (x)'


def test_copies_are_new_objects(xyz):
    s = quarvo.sin(xyz[0])
    for r in (s * 1, s / 1, s ** 1, s - 0, 1 * s):
        assert r is not s and str(r) == 'sin (x)'
    with pytest.raises(ModelError, match='^Division by zero$'):
        s / 0
    with pytest.raises(ModelError, match='^Division by zero$'):
        s / ((xyz[1] + 1) * 0)


def test_sums_stay_flat(xyz):
    x, y, z = xyz
    n = quarvo.sin(x) + 3
    alias = n
    n += y                                # the tail 3 and y merge, last
    assert n is alias and str(n) == '(sin (x) + 3 + y)'
    n += quarvo.cos(x)                    # a node goes before the tail
    assert n is alias and str(n) == '(sin (x) + cos (x) + 3 + y)'
    n -= 3
    assert str(n) == '(sin (x) + cos (x) +   y)'
    a, b = quarvo.sin(x) + x, quarvo.cos(x) + y
    assert str(a + b) == '(sin (x) + cos (x) +   x + y)'
    assert str(a - b) == '(sin (x) + - (cos (x)) +   x - y)'
    assert str(a) == '(sin (x) + x)' and str(b) == '(cos (x) + y)'
    assert str(x + a) == '(sin (x) + 2*x)'


def test_in_place_sums_leave_the_users_expressions_alone(xyz):
    x, y, z = xyz
    e = x + y
    n = quarvo.sin(z) + e
    n += x
    assert str(e) == '  x + y'
    f = 2 * y + 1
    b = quarvo.cos(z) + f
    m = quarvo.sin(z) + e
    m += b                                # tails e and f merge
    m += x
    assert str(e) == '  x + y' and str(f) == '1 +2 y' and str(b) == '(cos (z) + 1 +2 y)'
    x0, y0, z0 = 0.3, 1.7, -0.6
    assert close(value(n, *xyz), math.sin(z0) + 2 * x0 + y0)
    assert close(value(m, *xyz), math.sin(z0) + math.cos(z0) + 2 * x0 + 3 * y0 + 1)
    # A sum added to itself reads what it held before.
    k = quarvo.sin(x) + x
    k += k
    assert str(k) == '(sin (x) + sin (x) +  2 x)'


def test_in_place_products(xyz):
    x, y, z = xyz
    p = quarvo.sin(x) * y
    alias = p
    p *= 2
    p *= 2
    assert p is alias and str(p) == '(sin (x) * y * 4.0)'
    p *= 0.25                             # the number reaches 1 and goes
    assert str(p) == '(sin (x) * y)'
    p *= z                                # a factor that is no number goes before the number
    assert str(p) == '(sin (x) * y * z)'
    a = quarvo.sin(x) * 2
    a *= quarvo.cos(y) * 3
    assert str(a) == '(sin (x) * cos (y) * 6.0)'
    a = quarvo.sin(x) * 2
    a *= quarvo.cos(y) * 0.5
    assert str(a) == '(sin (x) * cos (y))'
    a = quarvo.sin(x) * x
    a *= quarvo.cos(y) * y
    assert str(a) == '(sin (x) * x * cos (y) * y * 1.0)'


def test_a_product_that_becomes_zero_leaves_the_node_as_it_was(xyz):
    x, y, z = xyz
    zero = quarvo.cos(y) * x
    zero *= 0                              # [cos, x, 0]
    p = quarvo.sin(x) * 2
    alias = p
    p *= zero
    assert p == 0.0 and type(p) is float
    assert str(alias) == '(sin (x) * 2)'
    assert close(value(alias, *xyz), 2 * math.sin(0.3))


def test_in_place_quotients_and_powers(xyz):
    x, y, z = xyz
    w = quarvo.sin(x) ** 2
    alias = w
    w **= 3
    assert w is alias and str(w) == '(sin (x) ** 6)'
    w **= 1
    assert w is alias
    w **= 0
    assert w == 1.0 and str(alias) == '(sin (x) ** 6)'
    d = x / (y * quarvo.sin(z))
    alias = d
    d /= x                                 # into the product, before its last factor
    assert d is alias and str(d) == '(x / (sin (z) * x * y))'
    d /= 4                                 # a number: a product with 0.25
    assert str(d) == '((x / (sin (z) * x * y)) * 0.25)'
    q = x / y
    q /= z
    assert str(q) == '(x / y*z)'


def test_in_place_quotients_leave_a_shared_denominator_alone(xyz):
    x, y, z = xyz
    den = y * quarvo.sin(z)
    d = x / den
    d /= x
    assert str(den) == '(sin (z) * y)'
    assert close(value(d, *xyz), 0.3 / (1.7 * math.sin(-0.6)) / 0.3)
    ex = y * quarvo.sin(z)
    pw = x ** ex
    pw **= 2
    assert str(ex) == '(sin (z) * y)'
    assert close(value(pw, *xyz), 0.3 ** (1.7 * math.sin(-0.6) * 2))


def test_vectors(xyz):
    x = xyz[0]
    s = quarvo.sin(x)
    a = np.array([1.0, 0.0, 2.0])
    assert [str(r) for r in s * a] == ['sin (x)', '0.0', '(sin (x) * 2.0)']
    assert [str(r) for r in s + a] == ['(sin (x) + 1.0)', 'sin (x)', '(sin (x) + 2.0)']
    with pytest.raises(ModelError, match='^Cannot obtain a power with a vector as an exponent$'):
        s ** a
    with pytest.raises(ModelError, match='^Cannot obtain a power with a vector as an exponent$'):
        s **= [2]


def test_operands_of_no_kind(xyz):
    s = quarvo.sin(xyz[0])
    for make in (lambda: s + None, lambda: None + s, lambda: s * 'a', lambda: s / object(),
                 lambda: s ** None, lambda: s - 1j):
        with pytest.raises(ModelError, match='^Invalid object'):
            make()


# --- extraction ----------------------------------------------------------

def power_one(base):
    p = base ** 2
    p **= 0.5                             # the power node (base, 1.0)
    assert str(p).endswith(' ** 1.0)')
    return p


@pytest.mark.parametrize('make, linear, quadratic', [
    (lambda x, y: quarvo.sin(y) - 2 * x, (['x'], [-2.0]), ([], [], [])),
    (lambda x, y: x * y * quarvo.sin(x), ([], []), ([], [], [])),
    (lambda x, y: (x + quarvo.sin(y)) / 4, (['x'], [0.25]), ([], [], [])),
    (lambda x, y: quarvo.sin(x) + (2 * x + 3), (['x'], [2.0]), ([], [], [])),
    (lambda x, y: quarvo.sin(x) + 3 * x * y, ([], []), (['x'], ['y'], [3.0])),
    (lambda x, y: -(quarvo.sin(x) + x * x - y), (['y'], [1.0]), (['x'], ['x'], [-1.0])),
    (lambda x, y: (quarvo.sin(x) + x) * 2 * 3, (['x'], [6.0]), ([], [], [])),
    (lambda x, y: power_one(quarvo.sin(x) + x + x * y), (['x'], [1.0]), (['x'], ['y'], [1.0])),
    (lambda x, y: (quarvo.sin(x) + x) ** 2, ([], []), ([], [], [])),
    (lambda x, y: (quarvo.sin(x) + x) / y, ([], []), ([], [], [])),
    (lambda x, y: quarvo.exp(x + y), ([], []), ([], [], [])),
    (lambda x, y: (quarvo.sin(x) + x) - (quarvo.cos(x) + x), ([], []), ([], [], [])),
])
def test_extraction(xyz, make, linear, quadratic):
    x, y, _ = xyz
    n = make(x, y)
    assert type(n).__name__ == 'nonlinear'
    names = lambda lists: tuple([str(v) for v in l] if k < len(lists) - 1 else l for k, l in enumerate(lists))
    assert names(n.extractLinear()) == linear
    assert names(n.extractQuadratic()) == quadratic


def test_extraction_stops_64_levels_down(xyz):
    x = xyz[0]
    wrapped = quarvo.sin(x) + 2 * x
    for _ in range(62):
        wrapped = -wrapped
    assert wrapped.extractLinear() == ([x], [2.0])   # 2x 63 levels below the root
    wrapped = -wrapped
    assert wrapped.extractLinear() == ([], [])         # 64 levels: out of reach


# --- logical operators -----------------------------------------------------

def test_logical_operators_flatten(xyz):
    x, y, z = xyz
    a = x & y
    assert str(a) == 'and (x, y)' and str(a & z) == 'and (x, y, z)' and str(z & a) == 'and (z, x, y)'
    assert str(a & a) == 'and (x, y, x, y)'
    alias = a
    a &= z
    assert a is alias and str(a) == 'and (x, y, z)'
    o = (x | 1) | (y | z)
    assert str(o) == 'or (x, 1, y, z)'
    b = x | y
    b &= z                                 # another operator: a new node
    assert str(b) == 'and (or (x, y), z)'
    assert str(True & x) == 'and (True, x)'


# --- constraints over nodes ------------------------------------------------

@pytest.mark.parametrize('make, lb, ub, body', [
    (lambda s: s <= 3, -1e20, 3.0, 'sin (x)'),
    (lambda s: s + 5 <= 7, -1e20, 2.0, '(sin (x))'),     # the sum without its constant
    (lambda s: 3 <= s, 3.0, 1e20, 'sin (x)'),
    (lambda s: 4.5 - s <= 0, 4.5, 1e20, 'sin (x)'),      # k - s <= 0: s >= k
    (lambda s: 4.5 - s >= 0, -1e20, 4.5, 'sin (x)'),
    (lambda s: 4.5 - s == 0, 4.5, 4.5, 'sin (x)'),
    (lambda s: 0 >= 4.5 - s, 4.5, 1e20, 'sin (x)'),
    (lambda s: 4.5 - s <= 1, -1e20, 1.0, '(4.5 - sin (x))'),
])
def test_constant_parts_move_into_the_bounds(xyz, make, lb, ub, body):
    s = quarvo.sin(xyz[0])
    c = make(s)
    assert (c.lb, c.ub) == (lb, ub)
    assert str(c.body) == body and str(s) == 'sin (x)'


def test_a_constraint_leaves_the_compared_sum_alone(xyz):
    n = quarvo.sin(xyz[0]) + 5
    c = n <= 7
    assert (c.lb, c.ub) == (-1e20, 2.0) and str(n) == '(sin (x) + 5)'


# --- references --------------------------------------------------------------

def test_reference_counts(xyz):
    x, y, z = xyz
    e = x + y
    refs = [sys.getrefcount(v) for v in xyz]
    e_refs = sys.getrefcount(e)
    for _ in range(200):
        n = quarvo.sin(z) + e
        n += x
        n -= quarvo.cos(y) * 2
        n *= 3
        m = n / (y * quarvo.exp(x))
        m /= z
        m **= 2
        k = (x & y) | z
        k &= n
        str(m), str(k), m.extractLinear(), n.extractQuadratic()
        quarvo.evaluate(m, k, solution={x: 1.0, y: 2.0, z: 3.0})
        quarvo.max([x, y, n]), quarvo.pwl({(0, 1): x, (1, 2): 2 * x - 1})
        n <= 4
        4 - n <= 0
    del n, m, k
    assert [sys.getrefcount(v) for v in xyz] == refs
    assert sys.getrefcount(e) == e_refs


def test_cycles_through_a_callable_or_a_list_are_collected(xyz):
    x = xyz[0]
    freed = []

    class F:
        def __call__(self, v):
            return v

        def __del__(self):
            freed.append('callable')

    f = F()
    f.node = quarvo.user(f, x)
    held = [x, xyz[1]]
    held.append(quarvo.max(held))          # the node holds the list itself
    held.append(F())
    del f, held
    gc.collect()
    assert freed == ['callable'] * 2


def test_long_chains(xyz):
    x = xyz[0]
    chain = nested_exp(x, 3000)
    with pytest.raises(RecursionError):
        chain + 1                           # the copy refuses; nothing crashes
    # Releasing a long chain takes no C frame per level: it works on a
    # stack of 1 MiB, which one frame per level would overflow.
    code = ('import quarvo\nc = quarvo.var()\nfor _ in range(300000): c = quarvo.exp(c)\n'
            'del c\nprint("released")')

    def small_stack():
        resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, resource.getrlimit(resource.RLIMIT_STACK)[1]))

    run = subprocess.run([sys.executable, '-c', code], preexec_fn=small_stack, capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (0, 'released\n'), run.stderr
