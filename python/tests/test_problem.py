"""quarvo.problem: construction, name and sense, release by a with block,
reset, a second construction, the module's control values, and the
objects a problem hands out: they keep it alive, and outlive its release."""
import gc
import os
import subprocess
import sys

import numpy as np
import pytest

import quarvo
from conftest import stop_environment


@pytest.fixture
def module_defaults():
    """Leaves no module control value behind."""
    yield quarvo.controls
    quarvo.setdefaults()


@pytest.mark.parametrize('args,kwargs,name,sense', [
    ((), {}, 'noname', 1.0),
    ((), {'name': 'n', 'sense': quarvo.maximize}, 'n', -1.0),
    ((), {'sense': quarvo.minimize}, 'noname', 1.0),
    (('a',), {'name': 'b'}, 'a', 1.0),          # a positional name overrides the keyword
    ((b'bytes',), {}, 'bytes', 1.0),
    (('\u00fc' * 3000,), {}, '\u00fc' * 3000, 1.0),   # read back in a buffer of the name's size
    (([], (), {}, iter([])), {'name': 'e'}, 'e', 1.0),  # elements without objects are ignored
])
def test_name_and_sense(args, kwargs, name, sense):
    p = quarvo.problem(*args, **kwargs)
    assert p.name() == name and str(p) == name
    assert p.getAttrib('objsense') == sense
    assert p.getAttrib('cols') == 0 and p.getAttrib('rows') == 0


def _erroneous(message):
    return quarvo.ModelError, message


ERRONEOUS = ('Erroneous problem declaration; argument contained object that was not a '
             'variable, constraint, or expression')


def _nested(depth):
    element = 1.0
    for _ in range(depth):
        element = [element]
    return element


def _failing_generator():
    raise KeyError('inside the generator')
    yield  # noqa: unreachable: makes this a generator


@pytest.mark.parametrize('args,kwargs,error,message', [
    ((), {'sense': 0}, quarvo.ModelError, 'Invalid optimization sense'),
    ((), {'sense': 2}, quarvo.ModelError, 'Invalid optimization sense'),
    (('a', 'b'), {}, quarvo.ModelError, 'More than one string passed in problem declaration'),
    (('a', [], b'b'), {}, quarvo.ModelError, 'More than one string passed in problem declaration'),
    ((), {'sense': 'max'}, TypeError, None),
    ((), {'title': 'x'}, TypeError, None),
    ((), {'name': 'a\0b'}, ValueError, None),
    (('a\0b',), {}, ValueError, 'embedded null character'),
    (([[1]],), {}, quarvo.ModelError, ERRONEOUS),          # the first object is a number
    (([[], ['x']],), {}, quarvo.ModelError, ERRONEOUS),    # a string inside an element
    ((np.array([1.0, 2.0]),), {}, quarvo.ModelError, ERRONEOUS),
    ((object(),), {}, quarvo.ModelError, ERRONEOUS),
])
def test_construction_errors(args, kwargs, error, message):
    with pytest.raises(error) as e:
        quarvo.problem(*args, **kwargs)
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize('element,cause', [
    (_failing_generator(), KeyError),
    (_nested(33), quarvo.ModelError),       # below the walk's depth
    (np.array([1, 2], dtype=np.int64), None),  # not an element type the walk reads
])
def test_an_element_that_cannot_be_walked_keeps_its_cause(element, cause):
    with pytest.raises(quarvo.ModelError) as e:
        quarvo.problem(element)
    assert str(e.value) == ERRONEOUS
    if cause is not None:
        assert isinstance(e.value.__cause__, cause)


def test_nesting_down_to_the_walks_depth_is_read():
    # 32 levels of lists still reach the number, which is no modelling object.
    with pytest.raises(quarvo.ModelError) as e:
        quarvo.problem(_nested(32))
    assert e.value.__cause__ is None


def test_second_construction_keeps_the_problem():
    p = quarvo.problem(name='keep')
    p.setControl('feastol', 1e-3)
    with pytest.raises(quarvo.ModelError, match='^Problem is already initialized$'):
        p.__init__(name='other', sense=quarvo.maximize)
    assert p.name() == 'keep' and p.getAttrib('objsense') == 1.0
    assert p.getControl('feastol') == 1e-3


def test_with_block_releases_the_problem():
    with quarvo.problem(name='w') as p:
        assert p.name() == 'w'
        controls = p.controls
    # The nonlinear layers' controls and attributes too: the problem's
    # nonlinear problem went with the release, but that is not the news.
    calls = [p.name, p.reset, lambda: str(p), lambda: p.getAttrib('cols'),
             lambda: p.getControl('feastol'), lambda: p.setControl('feastol', 1.0),
             lambda: p.setControl('zlv_feastol', 1e-6), lambda: p.setControl({'qslp_echo': 1}),
             lambda: p.getControl('zlv_feastol'), lambda: p.getAttrib('qslp_version')]
    for call in calls:
        with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
            call()
    assert p.controls is None and p.attributes is None and p.objattribs is None
    with pytest.raises(quarvo.InterfaceError, match='^Object is not initialized$'):
        controls.feastol
    # Released again, and initialised again: a new empty problem.
    assert p.__exit__(None, None, None) is None
    p.__init__(name='again')
    assert p.name() == 'again'


def test_with_block_lets_the_exception_through():
    with pytest.raises(KeyError):
        with quarvo.problem() as p:
            raise KeyError('body')
    with pytest.raises(quarvo.ModelError):
        p.name()


def test_reset_gives_an_empty_problem_with_the_module_values(module_defaults):
    p = quarvo.problem('x', sense=quarvo.maximize)
    p.setControl({'feastol': 1e-3, 'presolve': 0})
    module_defaults.presolve = 0
    module_defaults.lpiterlimit = 77
    assert p.reset() is None
    assert p.name() == 'noname' and p.getAttrib('objsense') == 1.0
    assert p.getControl(['feastol', 'presolve', 'lpiterlimit']) == {
        'feastol': 1e-6, 'presolve': 0, 'lpiterlimit': 77}


def test_module_values_apply_only_to_problems_created_afterwards(module_defaults):
    before = quarvo.problem()
    module_defaults.feastol = 1e-5
    module_defaults.PRESOLVE = np.int16(0)
    module_defaults.qslp_echo = 1        # the nonlinear layer's controls too
    after = quarvo.problem()
    assert before.getControl(['feastol', 'presolve', 'qslp_echo']) == {
        'feastol': 1e-6, 'presolve': 1, 'qslp_echo': 0}
    assert after.getControl(['feastol', 'presolve', 'qslp_echo']) == {
        'feastol': 1e-5, 'presolve': 0, 'qslp_echo': 1}
    # The module object reads what was set through it, else the default; its
    # text shows the defaults.
    assert module_defaults.feastol == 1e-5 and module_defaults.optimalitytol == 1e-6
    assert str(module_defaults) == str(module_defaults.__dict__)
    assert module_defaults.__dict__['feastol'] == 1e-6
    quarvo.setdefaults()
    assert quarvo.problem().getControl('feastol') == 1e-6


@pytest.mark.parametrize('name,value,error,message', [
    ('presolve', 0.5, quarvo.ModelError,
     r'Cannot set non-integer value to an integer control: presolve takes an integer, not float'),
    ('feastol', '1e-5', quarvo.ModelError, r'Cannot set non-numerical value to a floating-point control: '
     r'feastol takes a number \(a float or an integer\), not str'),
    ('outputprefix', 5, quarvo.ModelError,
     r'Cannot set non-string value to a string control: outputprefix takes a str, not int'),
    ('nosuchcontrol', 1, quarvo.InterfaceError, "Incorrect control name: 'nosuchcontrol'"),
    ('FeasTol', 1e-5, quarvo.InterfaceError, "Incorrect control name: 'FeasTol'"),
    ('cols', 1, quarvo.InterfaceError, "Incorrect control name: 'cols'"),   # an attribute
])
def test_module_values_are_checked_when_set(module_defaults, name, value, error, message):
    with pytest.raises(error, match=f'^{message}$'):
        setattr(module_defaults, name, value)
    assert quarvo.problem().getControl('feastol') == 1e-6


@pytest.mark.parametrize('name,value,error,message', [
    ('feastol', -1.0, quarvo.SolverError, 'not positive'),
    ('feastol', float('inf'), quarvo.SolverError, 'above 1'),
    ('miptol', 0.5, quarvo.SolverError, r'outside \[0, 0.5\)'),
    ('presolve', 2**64, OverflowError, None),
])
def test_a_module_value_the_library_refuses_is_refused_when_set(module_defaults, name, value, error, message):
    """Kept, it would make every later quarvo.problem() fail."""
    live = len(gc.get_objects())
    default = quarvo.problem().getControl(name)
    with pytest.raises(error, match=message):
        setattr(module_defaults, name, value)
    for _ in range(3):
        assert quarvo.problem().getControl(name) == default
    gc.collect()
    assert len(gc.get_objects()) <= live + 5


def test_problems_released_by_free_are_deallocated_without_their_handles():
    for _ in range(200):
        problems = [quarvo.problem(name=f'p{k}') for k in range(3)]
        kept = problems[0].controls
        stop_environment()
        for p in problems:
            with pytest.raises(quarvo.ModelError, match='^Problem is not initialized$'):
                p.name()
            assert p.controls is None
        del problems, p
        with pytest.raises(quarvo.InterfaceError):
            kept.feastol
    # A new problem starts the environment again.
    assert quarvo.problem(name='fresh').name() == 'fresh'


def test_the_objects_a_problem_hands_out_keep_it_alive():
    """Through them the problem is read and set as long as one of them
    lives, also when nothing else keeps the problem; it goes with the last."""
    assert quarvo.problem().controls.outputlog == 1
    quarvo.problem().controls.feastol = 1e-5
    assert quarvo.problem().attributes.cols == 0 and quarvo.problem().objattribs[0].cols == 0
    x, y = quarvo.var(), quarvo.var()
    rows = [x + 2 * y >= 1]
    lib = quarvo._quarvolib
    live = sys.getrefcount(lib)     # each live problem holds the module
    for _ in range(50):
        p = quarvo.problem(x, y, rows)
        controls, attributes, objattribs = p.controls, p.attributes, p.objattribs
        assert p.controls is controls and p.attributes is attributes and p.objattribs is objattribs
        first = objattribs[0]
        del p, objattribs
        gc.collect()
        assert sys.getrefcount(lib) == live + 1
        controls.feastol = 1e-5
        assert controls.feastol == 1e-5 and attributes.cols == 2 and attributes.rows == 1 and first.cols == 2
        del controls, attributes
        assert sys.getrefcount(lib) == live + 1 and first.rows == 1
        del first
        assert sys.getrefcount(lib) == live
    # The problem keeps its values when the object it handed out goes.
    p = quarvo.problem()
    p.controls.feastol = 1e-4
    assert p.controls.feastol == 1e-4 and p.getControl('feastol') == 1e-4


@pytest.mark.parametrize('release', ['with', 'free'])
def test_objects_kept_from_a_problem_outlive_it(release):
    p = quarvo.problem()
    controls, attributes, objattribs = p.controls, p.attributes, p.objattribs
    first = objattribs[0]
    assert first.cols == 0 and controls.feastol == 1e-6
    if release == 'with':
        p.__exit__(None, None, None)
    else:
        stop_environment()
    reads = [lambda: controls.feastol, lambda: attributes.cols, lambda: first.cols,
             lambda: len(objattribs), lambda: objattribs[0], lambda: str(controls),
             lambda: str(attributes), lambda: repr(objattribs), lambda: controls.__dict__]
    for read in reads:
        with pytest.raises(quarvo.InterfaceError, match='^Object is not initialized$'):
            read()
    with pytest.raises(quarvo.InterfaceError, match='^Object is not initialized$'):
        controls.feastol = 1e-3
    with pytest.raises(quarvo.ModelError, match="^A problem's attribute cannot be set$"):
        attributes.cols = 1


def test_reference_counts_stay_where_they_were():
    p = quarvo.problem()
    held = [p, p.controls, p.attributes, p.objattribs, p.objattribs[0]]
    before = [sys.getrefcount(o) for o in held]
    element, name = [], 'refcounted name'
    name_count, element_count = sys.getrefcount(name), sys.getrefcount(element)
    for _ in range(100):
        p.name()
        p.getAttrib()
        p.getControl('feastol', 'presolve')
        p.setControl({'feastol': 1e-5})
        assert p.__enter__() is p
        p.objattribs[0]
        str(p.controls)
        quarvo.problem(name, element)
        with pytest.raises(quarvo.ModelError):
            quarvo.problem(name, name)
        with pytest.raises(quarvo.ModelError):
            quarvo.problem([element, [1.0]])
    assert [sys.getrefcount(o) for o in held] == before
    assert sys.getrefcount(name) == name_count and sys.getrefcount(element) == element_count


def test_problems_without_the_nonlinear_component():
    # The module's value for the nonlinear postsolve has no control to go to.
    script = (
        'import quarvo\n'
        'p = quarvo.problem(name="linear")\n'
        'assert p.name() == "linear"\n'
        'assert not [n for n in p.getAttrib() if n.startswith("qslp")]\n'
        'assert not [n for n in p.getControl() if n.startswith(("qslp", "zlv"))]\n'
        'assert p.getControl("feastol") == 1e-6\n'
        'try:\n'
        '    p.getControl("qslp_postsolve")\n'
        'except quarvo.InterfaceError as e:\n'
        '    assert str(e) == "Requested value of an unknown control: \'qslp_postsolve\'"\n'
        'else:\n'
        '    raise AssertionError("read a nonlinear control")\n'
    )
    env = dict(os.environ, QVRX_TEST_QSLPINIT='4')
    done = subprocess.run([sys.executable, '-c', script], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
