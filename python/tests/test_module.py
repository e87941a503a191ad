"""The module as a whole: constants, types, exceptions, and the functions
that act on the optimizer's environment."""
import re

import numpy as np
import pytest

import quarvo
from conftest import library_initialised, stop_environment


def test_constants_are_ints_except_infinity():
    lib = quarvo.quarvolib
    numbers = {n: getattr(lib, n) for n in dir(lib)
               if not n.startswith('_') and isinstance(getattr(lib, n), (int, float))}
    assert type(numbers.pop('infinity')) is float
    assert lib.infinity == 1e20
    assert all(type(v) is int for v in numbers.values()), \
        [n for n, v in numbers.items() if type(v) is not int]


@pytest.mark.parametrize('name,value', [
    ('nlp_solution', 1), ('nlp_locally_optimal', 1),     # two names, one value
    ('msset_initialfiltered', 6),                          # listed second, valued last
    ('op_comma', 1), ('op_uminus', 1),                    # operators and separators share codes
    ('minimize', 1), ('maximize', -1),
    ('stop_user', 9), ('tok_op', 31), ('ifun_erfc', 50),
    ('partiallyinteger', 5), ('solstatus_unbounded', 4),
])
def test_constant_values(name, value):
    assert getattr(quarvo, name) == value


def test_enumerations_follow_the_status_constants():
    assert [int(s) for s in quarvo.SolveStatus] == [
        quarvo.solvestatus_unstarted, quarvo.solvestatus_stopped,
        quarvo.solvestatus_failed, quarvo.solvestatus_completed]
    assert [int(s) for s in quarvo.SolStatus] == [
        quarvo.solstatus_notfound, quarvo.solstatus_optimal, quarvo.solstatus_feasible,
        quarvo.solstatus_infeasible, quarvo.solstatus_unbounded]


def test_types_and_exceptions():
    for name in ('var', 'expression', 'sos', 'constraint', 'problem', 'branchobj', 'poolcut'):
        t = getattr(quarvo, name)
        assert isinstance(t, type) and t.__name__ == name and t.__module__ == 'quarvo'
    # The other types come only from problems, expressions and callbacks.
    for name in ('control', 'attribute', 'objattrib', 'qvrxobject', 'generic',
                 'linterm', 'quadterm', 'nonlinear'):
        assert not hasattr(quarvo.quarvolib, name)
    for name in ('ModelError', 'InterfaceError', 'SolverError'):
        e = getattr(quarvo, name)
        assert issubclass(e, Exception) and e.__module__ == 'quarvo' and e.__name__ == name
    assert quarvo.poolcut() is not quarvo.poolcut()


def test_getversion_does_not_start_the_environment(qvrx):
    stop_environment()
    assert re.fullmatch(r'\d+\.\d+\.\d+', quarvo.getversion())
    assert not library_initialised(qvrx)


@pytest.mark.parametrize('start', [
    lambda: quarvo.getbanner(),
    lambda: quarvo.getlasterror(),
    lambda: quarvo.getcheckedmode(),
    lambda: quarvo.setcheckedmode(True),
    lambda: quarvo.setarchconsistency(None),
], ids=['getbanner', 'getlasterror', 'getcheckedmode', 'setcheckedmode', 'setarchconsistency'])
def test_environment_starts_on_first_need_and_free_stops_it(qvrx, start):
    stop_environment()
    start()
    start()  # a start while started does nothing: one free() ends it
    assert library_initialised(qvrx)
    assert quarvo.free() is False
    assert not library_initialised(qvrx)
    assert quarvo.free() is False
    assert not library_initialised(qvrx)


def test_environment_results():
    assert quarvo.getversion() in quarvo.getbanner()
    code, message = quarvo.getlasterror()
    assert isinstance(code, int) and isinstance(message, str)


@pytest.mark.parametrize('mode,checked', [
    (True, True), (False, False),
    (1, False),            # only True itself switches the checks on
    (np.bool_(True), False), ('yes', False), (None, False),
])
def test_setcheckedmode(mode, checked):
    quarvo.setcheckedmode(True)
    quarvo.setcheckedmode(checked_mode=mode)
    assert quarvo.getcheckedmode() is checked
    quarvo.setcheckedmode(True)


def test_unchecked_values_fail_the_solve_not_the_interpreter():
    """With the checks off, a NaN objective coefficient is stored as given;
    the solve screens the model before the LP solver sees it, throwing and
    catching a C++ exception inside the interpreter (which the sanitizer
    build's run must survive as any other), and fails with SolverError."""
    x = quarvo.var()
    p = quarvo.problem()
    p.addVariable(x)
    p.addConstraint(x <= 1)
    p.setOutputEnabled(False)
    quarvo.setcheckedmode(False)
    try:
        p.chgobj([x], [float('nan')])
        with pytest.raises(quarvo.SolverError, match='objective coefficient of column 0 .nan. is beyond'):
            p.lpoptimize()
    finally:
        quarvo.setcheckedmode(True)
    p.chgobj([x], [-1])
    p.lpoptimize()
    assert p.getSolution(x) == 1


@pytest.mark.parametrize('enabled,expected', [
    (True, True), (False, False), (1, True), (0, False), (2**70, True),
    (np.int8(1), True), (np.int16(0), False), (np.int32(-3), True), (np.int64(0), False),
])
def test_setOutputEnabled_accepts_integers(enabled, expected):
    quarvo.setOutputEnabled(not expected)
    quarvo.setOutputEnabled(enabled)
    assert quarvo.getOutputEnabled() is expected
    quarvo.setOutputEnabled(True)


@pytest.mark.parametrize('enabled', ['yes', 1.0, None, np.uint8(1), np.float64(1.0), [1]])
def test_setOutputEnabled_refuses_other_objects(enabled):
    quarvo.setOutputEnabled(True)
    with pytest.raises(quarvo.ModelError) as e:
        quarvo.setOutputEnabled(enabled)
    assert str(e.value) == 'Incorrect argument in setOutputEnabled: should be True or False'
    assert quarvo.getOutputEnabled() is True


@pytest.mark.parametrize('name,error', [
    ('FeasTol', 'Control or attribute is neither all-lower nor all-upper case'),
    ('X' * 1025, 'Control or attribute name is too long'),
])
def test_setdefaultcontrol_refuses_names(name, error):
    with pytest.raises(quarvo.ModelError) as e:
        quarvo.setdefaultcontrol(name)
    assert str(e.value) == error


def test_setdefaultcontrol_accepts_either_case_and_unknown_names():
    quarvo.setdefaultcontrol('FEASTOL')
    quarvo.setdefaultcontrol(ipar='nosuchcontrol')
    quarvo.setdefaults()


def test_controls_object_without_starting_the_environment(qvrx):
    stop_environment()
    c = quarvo.controls
    assert type(c).__name__ == 'control' and type(c).__module__ == 'quarvo'
    assert quarvo.controls is c
    assert not library_initialised(qvrx)
