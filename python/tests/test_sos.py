"""quarvo.sos: construction rules, names, and copies."""
import re
import sys

import pytest

import quarvo
from quarvo import ModelError


@pytest.fixture
def xs():
    return [quarvo.var() for _ in range(3)]


def sos_id(s):
    return int(re.fullmatch(r'sos(\d+)', str(s)).group(1))


def test_defaults_and_ids(xs):
    a = quarvo.sos(xs, [1, 2, 3])
    b = quarvo.sos(xs, [1, 2, 3], 2)
    assert str(a) == a.name and re.fullmatch(r'sos\d+', a.name)
    assert sos_id(b) > sos_id(a)
    assert quarvo.sos(indices=xs, weights=[1, 2, 3], type=2, name='s2').name == 's2'
    assert re.fullmatch(r'<quarvo\.sos object at 0x[0-9a-f]+>', repr(a))


@pytest.mark.parametrize('kind', [0, 3, 257, -1, '1', 1.0, None, 2 ** 70])
def test_type_must_be_1_or_2(xs, kind):
    with pytest.raises(ModelError, match='^SOS type must be 1 or 2$'):
        quarvo.sos(xs, [1, 2, 3], kind)


@pytest.mark.parametrize('indices, weights, message', [
    ((1, 2), (1, 2), 'SOS weights must be passed as a list'),
    ([1, 2], (1, 2), 'SOS weights must be passed as a list'),
    ((1, 2), [1, 2], 'SOS indices must be passed as a list'),
])
def test_lists_are_required(indices, weights, message):
    with pytest.raises(ModelError, match=f'^{message}$'):
        quarvo.sos(indices, weights)


def test_missing_arguments():
    with pytest.raises(TypeError):
        quarvo.sos([1])


def test_holds_the_callers_lists(xs):
    weights = [1, 2, 3]
    refs = sys.getrefcount(weights)
    s = quarvo.sos(xs, weights)
    assert sys.getrefcount(weights) == refs + 1
    del s
    assert sys.getrefcount(weights) == refs


def test_name_member(xs):
    s = quarvo.sos(xs, [1, 2, 3])
    n = 'chosen'
    s.name = n
    assert str(s) is n
    s.name = 7
    assert s.name == 7
    del s.name
    with pytest.raises(AttributeError):
        s.name
    assert re.fullmatch(r'sos\d+', str(s))


def test_copy(xs):
    s = quarvo.sos(xs, [1.5, 2.5, 3.5], 2)
    c = s.copy()
    assert c.name == f'{s.name}_copy_{s.name}'
    s.name = 'set'
    d = s.copy()
    assert re.fullmatch(r'sos\d+_copy_set', d.name)
    assert d.name.split('_')[0] == c.name.split('_')[0]
    assert type(c) is quarvo.sos
    refs = [sys.getrefcount(v) for v in xs]
    copies = [s.copy() for _ in range(10)]
    assert [sys.getrefcount(v) for v in xs] == [r + 10 for r in refs]
    del copies
    assert [sys.getrefcount(v) for v in xs] == refs


def test_copy_with_fewer_weights_than_indices(xs):
    s = quarvo.sos(xs, [1.0])
    for _ in range(100):
        assert s.copy().name.startswith('sos')


def test_reinitialising(xs):
    s = quarvo.sos(xs, [1, 2, 3])
    with pytest.raises(ModelError):
        s.__init__((1,), [1])
    assert s.copy().name.endswith('_copy_' + s.name)   # a set left without lists copies cleanly
