"""A problem's controls and attributes: getAttrib, getControl and setControl
by name, id, list and dictionary, the controls of an objective, the control
and attribute objects, and the status enumerations."""
import threading

import numpy as np
import pytest

import quarvo


@pytest.fixture
def p():
    return quarvo.problem(name='c')


@pytest.mark.parametrize('args,expected', [
    (('cols',), 0),
    (('COLS',), 0),
    ((1214,), 0),                                    # by id
    ((np.int32(1214),), 0),
    ((['cols', 'rows'],), {'cols': 0, 'rows': 0}),
    ((('ROWS',),), {'rows': 0}),                      # keys in lower case
    ((iter(['cols', 'namelength']),), {'cols': 0, 'namelength': 1}),
    (('cols', 1124), {'cols': 0, 1124: 0}),           # several: a dictionary, ids keyed by id
    (('probname',), 'c'),
    (('objsense', 'version'), {'objsense': 1.0, 'version': quarvo.getversion()}),
])
def test_getattrib_forms(p, args, expected):
    got = p.getAttrib(*args)
    assert got == expected
    assert type(got) is type(expected)


@pytest.mark.parametrize('args,kwargs,error,message', [
    (('nosuchname',), {}, quarvo.InterfaceError, "Requested value of an unknown attribute: 'nosuchname'"),
    ((['cols', 'nosuchname'],), {}, quarvo.InterfaceError, "Requested value of an unknown attribute: 'nosuchname'"),
    ((3.5,), {}, quarvo.InterfaceError, 'Requested value of an unknown attribute: 3.5'),
    (('Cols',), {}, quarvo.ModelError, 'Control or attribute is neither all-lower nor all-upper case'),
    (('c' * 1025,), {}, quarvo.ModelError, 'Control or attribute name is too long'),
    ((99999,), {}, quarvo.InterfaceError, 'Unknown control ID 99999'),
    ((2 ** 40,), {}, quarvo.InterfaceError, f'Unknown control ID {2 ** 40}'),
    (('cols',), {'solveidx': -1}, quarvo.InterfaceError, 'Invalid solve index'),
    (('cols',), {'solveidx': 'first'}, quarvo.InterfaceError, 'Invalid solve index'),
    (('cols',), {'objidx': 0}, TypeError, None),
    (('probname',), {'solveidx': 0}, quarvo.InterfaceError,
     'Multi-objective string attributes are not supported'),
])
def test_getattrib_errors(p, args, kwargs, error, message):
    with pytest.raises(error) as e:
        p.getAttrib(*args, **kwargs)
    if message is not None:
        assert str(e.value) == message


def test_every_attribute_and_the_status_enumerations(p):
    everything = p.getAttrib()
    table = p.attributes.__dict__
    assert set(everything) == set(table)
    for name in ('cols', 'objsense', 'probname', 'qslp_status', 'qslp_version'):
        assert everything[name] == p.getAttrib(name)
    # The constant column of the nonlinear layer comes from the problem's cache.
    assert everything['qslp_constantcol'] == -1
    assert isinstance(everything['solstatus'], quarvo.SolStatus)
    assert p.getAttrib('solstatus') is quarvo.SolStatus.NOTFOUND
    assert p.getAttrib('solvestatus') is quarvo.SolveStatus.UNSTARTED
    assert p.getAttrib([1053])[1053] is quarvo.SolStatus.NOTFOUND
    # An objective's attributes leave out the strings and the nonlinear layer's.
    objective = p.getAttrib(solveidx=0)
    assert set(objective) == {n for n, (id_, kind, source) in table.items() if kind != 3 and source == 0}
    assert objective['cols'] == 0 and objective['solstatus'] is quarvo.SolStatus.NOTFOUND


def test_getcontrol_forms(p):
    assert p.getControl('feastol') == 1e-6 and p.getControl('FEASTOL') == 1e-6
    assert p.getControl(7003) == 1e-6
    assert p.getControl(['presolve', 'OUTPUTPREFIX']) == {'presolve': 1, 'outputprefix': ''}
    everything = p.getControl()
    assert set(everything) == set(p.controls.__dict__)
    assert everything['zlv_outlev'] == 2 and everything['qslp_echo'] == 0
    with pytest.raises(quarvo.InterfaceError, match="^Requested value of an unknown control: 'cols'$"):
        p.getControl('cols')


@pytest.mark.parametrize('args,read,value', [
    (('feastol', 1e-4), 'feastol', 1e-4),
    (('FEASTOL', 2e-4), 'feastol', 2e-4),
    (('feastol', 1), 'feastol', 1.0),                         # an integer for a double
    (('feastol', np.float32(0.5)), 'feastol', 0.5),
    (('presolve', np.int8(0)), 'presolve', 0),
    (('presolve', True), 'presolve', 1),
    ((8011, 0), 'presolve', 0),                               # by id
    (('lpiterlimit', 2 ** 40), 'lpiterlimit', 2 ** 40),       # 64-bit integer controls
    (('outputprefix', 'x> '), 'outputprefix', 'x> '),
    (('qslp_echo', 1), 'qslp_echo', 1),                       # the nonlinear layer's
    (('zlv_feastol', 1e-3), 'zlv_feastol', 1e-3),
    (({'feastol': 1e-4, 'presolve': 0},), 'presolve', 0),
    (({8035: 0},), 'outputlog', 0),
])
def test_setcontrol_forms(p, args, read, value):
    assert p.setControl(*args) is None
    got = p.getControl(read)
    assert got == value and type(got) is type(value)
    assert getattr(p.controls, read) == value


@pytest.mark.parametrize('args,kwargs,error,message', [
    (('presolve', 0.5), {}, quarvo.ModelError,
     'Cannot set non-integer value to an integer control: presolve takes an integer, not float'),
    (('presolve', '0'), {}, quarvo.ModelError,
     'Cannot set non-integer value to an integer control: presolve takes an integer, not str'),
    (('feastol', 'small'), {}, quarvo.ModelError, 'Cannot set non-numerical value to a floating-point control: '
     'feastol takes a number (a float or an integer), not str'),
    (('outputprefix', 3), {}, quarvo.ModelError,
     'Cannot set non-string value to a string control: outputprefix takes a str, not int'),
    (('outputprefix', 'a\0b'), {}, ValueError, 'embedded null character'),
    ((), {}, quarvo.ModelError,
     'setControl requires at least one argument of type dictionary or two elements: parameter, value'),
    (([('feastol', 1.0)],), {}, quarvo.ModelError, 'Single argument to setControl must be a dictionary'),
    ((1, 2, 3), {}, quarvo.ModelError, 'setControl: arguments mismatch'),
    (('nosuchcontrol', 1), {}, quarvo.InterfaceError, "Incorrect control name in setControl: 'nosuchcontrol'"),
    (('cols', 1), {}, quarvo.InterfaceError, "Incorrect control name in setControl: 'cols'"),
    (('FeasTol', 1e-3), {}, quarvo.ModelError, 'Control or attribute is neither all-lower nor all-upper case'),
    ((None, 1), {}, quarvo.InterfaceError, 'Control name cannot be interpreted as string'),
    ((99999, 1), {}, quarvo.InterfaceError, 'Unknown control ID 99999'),
    (('presolve', 2 ** 70), {}, OverflowError, None),
    (('feastol', -1.0), {}, quarvo.SolverError, None),       # refused by the library, with its text
    (('feastol', 1.0), {'objidx': -1}, quarvo.ModelError, 'Invalid objective index'),
])
def test_setcontrol_errors(p, args, kwargs, error, message):
    before = p.getControl()
    with pytest.raises(error) as e:
        p.setControl(*args, **kwargs)
    if message is not None:
        assert str(e.value) == message
    else:
        assert str(e.value)
    assert p.getControl() == before


def test_a_dictionary_is_set_in_order_up_to_its_first_failure(p):
    with pytest.raises(quarvo.ModelError):
        p.setControl({'presolve': 0, 'feastol': 'x', 'lpiterlimit': 5})
    assert p.getControl(['presolve', 'lpiterlimit']) == {'presolve': 0, 'lpiterlimit': 2 ** 31 - 1}


def test_objective_controls(p):
    assert p.getControl(objidx=0) == {'priority': 0, 'weight': 1.0, 'abstol': 0.0, 'reltol': 0.0, 'rhs': 0.0}
    assert p.getControl('Weight', objidx=0) == 1.0 and type(p.getControl('WEIGHT', objidx=0)) is float
    assert p.getControl(['priority', 'RelTol'], objidx=0) == {'priority': 0, 'RelTol': 0.0}
    assert p.getControl(20001, 20002, objidx=0) == {20001: 0, 20002: 1.0}
    assert p.setControl('weight', 2.0, objidx=0) is None
    p.setControl('Priority', np.int64(3), objidx=0)
    p.setControl({'ABSTOL': 0.5, 20004: np.float32(0.25)}, objidx=0)
    assert p.getControl(objidx=0) == {'priority': 3, 'weight': 2.0, 'abstol': 0.5, 'reltol': 0.25, 'rhs': 0.0}


@pytest.mark.parametrize('call,error,message', [
    (lambda p: p.setControl('weight', 2, objidx=0), quarvo.ModelError, "Control 'weight' requires a float value"),
    (lambda p: p.setControl('priority', 1.5, objidx=0), quarvo.ModelError,
     "Control 'priority' requires an integer value"),
    (lambda p: p.setControl([1, 2], objidx=0), quarvo.ModelError,
     'setControl requires at least one argument of type dictionary or two elements: parameter, value'),
    (lambda p: p.setControl('weight', 1.0, 2.0, objidx=0), quarvo.ModelError,
     'setControl requires at least one argument of type dictionary or two elements: parameter, value'),
    (lambda p: p.setControl({'weight': 3.0, 'bogus': 1.0}, objidx=0), quarvo.InterfaceError,
     'Invalid objective control: bogus'),
    (lambda p: p.getControl('bogus', objidx=0), quarvo.InterfaceError, 'Invalid objective control: bogus'),
    (lambda p: p.getControl(20009, objidx=0), quarvo.InterfaceError, 'Invalid objective control id: 20009'),
    (lambda p: p.getControl(1.5, objidx=0), quarvo.InterfaceError, 'Expected a string control name or integer id'),
    (lambda p: p.getControl('weight', objidx=-2), quarvo.ModelError, 'Invalid objective index'),
    (lambda p: p.getControl('weight', objidx=1), quarvo.SolverError, None),  # one objective only
])
def test_objective_control_errors(p, call, error, message):
    with pytest.raises(error) as e:
        call(p)
    if message is not None:
        assert str(e.value) == message
    # Only the items before the failing one are set: here none but a weight.
    assert p.getControl(['priority', 'abstol'], objidx=0) == {'priority': 0, 'abstol': 0.0}


def test_control_and_attribute_objects(p):
    c, a = p.controls, p.attributes
    assert c.FEASTOL == c.feastol == 1e-6 and a.COLS == a.cols == 0
    c.feastol = 1e-5
    c.PRESOLVE = 0
    assert p.getControl(['feastol', 'presolve']) == {'feastol': 1e-5, 'presolve': 0}
    assert str(c) == str(p.getControl()) and str(a) == str(p.getAttrib())
    assert a.solstatus is quarvo.SolStatus.NOTFOUND
    # One table behind every problem's object.
    q = quarvo.problem()
    assert c.__dict__ is q.controls.__dict__ and c.__dict__['feastol'] == (7003, 2, 0)
    assert c.__class__ is type(c) and a.__class__ is type(a)
    assert q.controls.feastol == 1e-6


@pytest.mark.parametrize('action,error,message', [
    (lambda c, a: c.FeasTol, quarvo.InterfaceError, "Incorrect control name: 'FeasTol'"),
    (lambda c, a: c.nosuchcontrol, quarvo.InterfaceError, "Incorrect control name: 'nosuchcontrol'"),
    (lambda c, a: getattr(c, 'f' * 1025), quarvo.InterfaceError, "Incorrect control name: '%s'" % ('f' * 1025)),
    (lambda c, a: c.cols, quarvo.InterfaceError, "Incorrect control name: 'cols'"),
    (lambda c, a: a.feastol, quarvo.InterfaceError, "Incorrect attribute name: 'feastol'"),
    (lambda c, a: a.Cols, quarvo.InterfaceError, "Incorrect attribute name: 'Cols'"),
    (lambda c, a: setattr(c, 'presolve', 0.5), quarvo.ModelError,
     'Cannot set non-integer value to an integer control: presolve takes an integer, not float'),
    (lambda c, a: setattr(c, 'feastol', -1.0), quarvo.SolverError, None),
    (lambda c, a: setattr(c, 'FeasTol', 1.0), quarvo.InterfaceError, "Incorrect control name: 'FeasTol'"),
    (lambda c, a: delattr(c, 'feastol'), quarvo.InterfaceError, 'Controls cannot be deleted'),
    (lambda c, a: setattr(a, 'cols', 3), quarvo.ModelError, "A problem's attribute cannot be set"),
    (lambda c, a: setattr(a, 'nosuchname', 3), quarvo.ModelError, "A problem's attribute cannot be set"),
    (lambda c, a: delattr(a, 'cols'), quarvo.ModelError, "A problem's attribute cannot be set"),
])
def test_control_and_attribute_object_errors(p, action, error, message):
    with pytest.raises(error) as e:
        action(p.controls, p.attributes)
    if message is not None:
        assert str(e.value) == message
    assert p.getControl('feastol') == 1e-6


def test_objective_attributes(p):
    o = p.objattribs
    assert len(o) == p.getAttrib('solvedobjs') == 1
    assert o[0] is o[0] and o[0].cols == 0 and o[0].solstatus is quarvo.SolStatus.NOTFOUND
    assert repr(o) == str([p.getAttrib(solveidx=0)]) == f'[{o[0]}]'
    for key in (1, -1, 'a', 0.0):
        with pytest.raises(IndexError, match='^Invalid objective index$'):
            o[key]
    with pytest.raises(quarvo.InterfaceError, match='^Multi-objective string attributes are not supported$'):
        o[0].probname
    with pytest.raises(quarvo.InterfaceError, match='^Only QVRX attributes are supported$'):
        o[0].qslp_rows
    with pytest.raises(TypeError):
        o[0] = None


def test_a_control_object_made_from_its_type_reads_nothing(p):
    orphan = type(p.controls)()
    for action in (lambda: orphan.feastol, lambda: setattr(orphan, 'feastol', 1.0), lambda: str(orphan),
                   lambda: orphan.__dict__):
        with pytest.raises(quarvo.InterfaceError, match='^Object is not initialized$'):
            action()


def test_queries_from_two_threads_do_not_wait_on_each_other():
    # Each query reads the library with the interpreter lock released; the
    # other thread then runs and looks names up in the same tables.
    problems = [quarvo.problem(), quarvo.problem()]
    errors = []

    def query(p):
        try:
            for _ in range(200):
                p.getAttrib()
                p.getControl()
                p.setControl({'feastol': 1e-5, 'presolve': 0})
                quarvo.problem().getControl('feastol')
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    # Were they to wait on each other, one would hold the interpreter lock
    # while waiting: nothing here could time out, and the run's own time
    # limit ends it.
    threads = [threading.Thread(target=query, args=(p,), daemon=True) for p in problems]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_the_node_limit_is_a_control_python_reaches(p):
    # Its default must fit the 32-bit read that fills the tables, or the
    # control is left out of them altogether.
    assert quarvo.controls.maxnode == 2147483647
    assert p.controls.maxnode == 2147483647
    p.controls.maxnode = 25
    assert p.getControl('maxnode') == 25


@pytest.mark.parametrize('setter', [
    lambda p: p.setControl('maxtime', 5.0),
    lambda p: p.setControl({'maxtime': 5.0}),
    lambda p: p.setControl(8020, 5.0),                   # by id: the refusal still names it
    lambda p: setattr(p.controls, 'maxtime', 5.0),
    lambda p: setattr(p.controls, 'MAXTIME', 5.0),
    lambda p: setattr(quarvo.controls, 'maxtime', 5.0),  # the module's values for later problems
])
def test_a_time_limit_of_a_float_is_refused_naming_the_control(p, setter):
    with pytest.raises(quarvo.ModelError) as e:
        setter(p)
    assert str(e.value) == ('Cannot set non-integer value to an integer control: '
                            'maxtime takes an integer, not float')
    assert p.getControl('maxtime') == 0 and quarvo.controls.maxtime == 0
    assert quarvo.problem().getControl('maxtime') == 0


@pytest.mark.parametrize('maxtime,stopped', [(1, True), (-1, True), (0, False)])
def test_a_negative_time_limit_counts_as_its_magnitude(p, maxtime, stopped):
    # The library's test hook holds the solve for 2 s before it starts,
    # checking its limits all the while: a limit of one second, given
    # either way, ends it; 0 sets none.
    x = quarvo.var(vartype=quarvo.integer, ub=10)
    p.addVariable(x)
    p.addConstraint(2 * x <= 7)
    p.setObjective(x, sense=quarvo.maximize)
    p.setControl({'outputlog': 0, 'testsleep': 2000, 'maxtime': maxtime})
    p.optimize()
    if stopped:
        assert p.attributes.stopstatus == quarvo.stop_timelimit
        assert p.attributes.solvestatus == quarvo.SolveStatus.STOPPED
    else:
        assert p.attributes.stopstatus == 0 and p.getSolution(x) == 3
