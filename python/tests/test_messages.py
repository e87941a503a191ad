"""The optimizer's messages: the user's global message handlers and the
module's own printing to sys.stdout."""
import gc
import sys
import threading

import pytest

import quarvo


class Recorder:
    """A handler that records what it receives."""

    def __init__(self, fail=False):
        self.calls = []
        self.fail = fail

    def __call__(self, obj, data, thread, text, msgtype, msgnumber):
        self.calls.append((obj, data, thread, text, msgtype, msgnumber, threading.get_ident()))
        if self.fail:
            raise ValueError('handler failed')

    def texts(self):
        return [c[3] for c in self.calls]


def test_handler_receives_every_message(raw_problem, qvrx, no_handlers, capsys):
    h, data = Recorder(), object()
    quarvo.addcbmsghandler(h, data, 0)
    assert raw_problem.print_lines(qvrx, 2) == 0
    # Two lines, then the request to flush.
    assert [(c[3], c[4], c[5]) for c in h.calls] == [
        ('feastol = 0.5', 1, 1), ('presolve = 0', 1, 1), (None, 0, 0)]
    obj, got, thread = h.calls[0][:3]
    assert got is data
    assert type(obj).__name__ == 'qvrxobject' and type(thread).__name__ == 'generic'
    # The problem's messages are its own to print: the module prints none.
    assert capsys.readouterr().out == ''


def test_handlers_by_priority(raw_problem, qvrx, no_handlers):
    order = []
    quarvo.addcbmsghandler(lambda *a: order.append('low'), None, 1)
    quarvo.addcbmsghandler(lambda *a: order.append('high'), None, 5)
    raw_problem.print_lines(qvrx, 1)
    assert order[:2] == ['high', 'low']


def test_handler_runs_on_the_printing_thread(raw_problem, qvrx, no_handlers):
    h = Recorder()
    quarvo.addcbmsghandler(h, None, 0)
    t = threading.Thread(target=raw_problem.print_lines, args=(qvrx, 1))
    t.start()
    t.join()
    assert h.calls and {c[6] for c in h.calls} == {t.ident}


def test_raising_handler_leaves_its_exception_pending(raw_problem, qvrx, qvrx_locked, no_handlers):
    failing, later = Recorder(fail=True), Recorder()
    quarvo.addcbmsghandler(failing, None, 5)
    quarvo.addcbmsghandler(later, None, 1)
    # The library is called with the interpreter lock held here, so the
    # exception still pending when it returns is raised by the call.
    with pytest.raises(ValueError, match='handler failed'):
        raw_problem.print_lines(qvrx_locked, 2)
    # While it was pending no handler ran: not for the rest of the first
    # message, nor for the second line and the flush.
    assert len(failing.calls) == 1 and later.calls == []
    # Once it is dealt with, messages reach the handlers again.
    failing.fail = False
    raw_problem.print_lines(qvrx_locked, 1)
    assert later.texts() == ['feastol = 0.5', None]


def test_handler_may_remove_itself(raw_problem, qvrx, no_handlers):
    calls = []

    def once(*args):
        calls.append(args[3])
        quarvo.removecbmsghandler(once, None)

    quarvo.addcbmsghandler(once, None, 0)
    raw_problem.print_lines(qvrx, 2)
    assert calls == ['feastol = 0.5']


def test_removecbmsghandler_matches_by_identity(no_handlers):
    f, g = Recorder(), Recorder()
    d1, d2 = [1], [1]  # equal, not the same
    quarvo.addcbmsghandler(f, d1, 0)
    quarvo.addcbmsghandler(f, d2, 0)
    quarvo.addcbmsghandler(g, d1, 0)
    with pytest.raises(quarvo.InterfaceError, match='^Callback not found$'):
        quarvo.removecbmsghandler(f, [1])
    quarvo.removecbmsghandler(f, d2)          # one entry
    quarvo.removecbmsghandler(None, d1)       # f's and g's entries with d1
    with pytest.raises(quarvo.InterfaceError, match='^Callback not found$'):
        quarvo.removecbmsghandler(g, None)
    quarvo.addcbmsghandler(f, d1, 0)
    quarvo.addcbmsghandler(g, d2, 0)
    quarvo.removecbmsghandler(None, None)     # every handler
    with pytest.raises(quarvo.InterfaceError, match='^Callback not found$'):
        quarvo.removecbmsghandler(None, None)


@pytest.mark.parametrize('remove', [
    lambda h, d: quarvo.removecbmsghandler(h, d),
    lambda h, d: quarvo.removecbmsghandler(h, None),
    lambda h, d: quarvo.removecbmsghandler(None, d),
    lambda h, d: quarvo.removecbmsghandler(msghandler=None, data=None),
], ids=['both', 'callable', 'data', 'none'])
def test_removal_releases_what_the_handler_held(remove, raw_problem, qvrx, no_handlers):
    h, d = Recorder(), object()
    before = sys.getrefcount(h), sys.getrefcount(d)
    quarvo.addcbmsghandler(h, d, 0)
    assert (sys.getrefcount(h), sys.getrefcount(d)) == (before[0] + 1, before[1] + 1)
    for _ in range(200):
        raw_problem.print_lines(qvrx, 1)
    h.calls.clear()
    assert (sys.getrefcount(h), sys.getrefcount(d)) == (before[0] + 1, before[1] + 1)
    remove(h, d)
    assert (sys.getrefcount(h), sys.getrefcount(d)) == before
    raw_problem.print_lines(qvrx, 1)
    assert h.calls == []


def test_messages_leave_no_objects_behind(raw_problem, qvrx, no_handlers):
    # Each call wraps the printing object and thread in new objects, which
    # the garbage collector does not track: count the interpreter's blocks.
    quarvo.addcbmsghandler(lambda *a: None, None, 0)
    for _ in range(50):
        raw_problem.print_lines(qvrx, 2)
    gc.collect()
    blocks = sys.getallocatedblocks()
    for _ in range(1000):
        raw_problem.print_lines(qvrx, 2)
    gc.collect()
    assert sys.getallocatedblocks() - blocks < 20


def test_removecbmsghandler_without_handlers():
    with pytest.raises(quarvo.InterfaceError) as e:
        quarvo.removecbmsghandler(None, None)
    assert str(e.value) == 'Callback not found'


@pytest.mark.parametrize('call,text', [
    (lambda: quarvo.addcbmsghandler(print, None),
     'Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments'),
    (lambda: quarvo.addcbmsghandler(print, None, 'high'),
     'Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments'),
    (lambda: quarvo.addcbmsghandler(msghandler=print, data=None, prio=0),
     'Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments'),
    (lambda: quarvo.removecbmsghandler(print),
     'Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments'),
    (lambda: quarvo.removecbmsghandler(print, None, None),
     'Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments'),
])
def test_handler_argument_errors(call, text, no_handlers):
    with pytest.raises(quarvo.InterfaceError) as e:
        call()
    assert str(e.value) == text


def test_addcbmsghandler_starts_the_environment(qvrx, no_handlers):
    from conftest import library_initialised, stop_environment
    stop_environment()
    quarvo.addcbmsghandler(Recorder(), None, 0)
    assert library_initialised(qvrx)
    # Removal while stopped only forgets the handler.
    stop_environment()
    quarvo.removecbmsghandler(None, None)


def test_handler_on_a_thread_the_library_started(raw_problem, no_handlers, capsys):
    seen = []

    def handler(obj, data, thread, text, msgtype, msgnumber):
        seen.append((text, threading.get_ident()))
        if text is not None:
            print('handled:', text)

    quarvo.addcbmsghandler(handler, None, 0)
    assert raw_problem.solve_on_a_thread_of_its_own() == 0
    *lines, (flush, caller) = seen
    me = threading.get_ident()
    assert lines[0][0].startswith('LP ') and all(t != me for _, t in lines)
    assert flush is None and caller == me
    assert capsys.readouterr().out == ''.join('handled: %s\n' % text for text, _ in lines)


def test_exception_on_a_thread_the_library_started_is_reported(raw_problem, no_handlers, monkeypatch):
    """Such a thread has no Python thread state of its own: an exception
    left pending there would vanish with the temporary one, so it goes to
    sys.unraisablehook instead."""
    reported = []
    monkeypatch.setattr(sys, 'unraisablehook', reported.append)
    me = threading.get_ident()

    def failing(obj, data, thread, text, msgtype, msgnumber):
        if threading.get_ident() != me:
            raise ValueError('handler failed')

    later = Recorder()
    quarvo.addcbmsghandler(failing, None, 5)
    quarvo.addcbmsghandler(later, None, 1)
    assert raw_problem.solve_on_a_thread_of_its_own() == 0
    # One report per line the solve's thread printed; each message is a
    # call with a thread state of its own, so the next line reaches the
    # handlers again.
    lines = [t for t in later.texts() if t is not None]
    assert lines and len(reported) == len(lines)
    assert all(r.exc_type is ValueError and r.object is failing for r in reported)
    # Nothing is left pending for the calling thread, whose flush reaches
    # the handlers.
    assert later.calls[-1][3] is None and later.calls[-1][6] == me
