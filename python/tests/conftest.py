"""Fixtures of the quarvo tests.

The tests run on the package that PYTHONPATH points at (CTest points it at
<build>/python). The optimizer library the package loads is also reached
directly through ctypes: it is the same loaded library, so it shows what
the module did to it.
"""
import ctypes
import os

import pytest

import quarvo


def library_path():
    return os.path.join(os.path.dirname(quarvo.quarvolib.__file__), 'lib', 'libqvrx.so.41')


def _declare(lib):
    vp = ctypes.c_void_p
    lib.QVRXcreateprob.argtypes = [ctypes.POINTER(vp)]
    lib.QVRXdestroyprob.argtypes = [vp]
    lib.QVRXsetdblcontrol.argtypes = [vp, ctypes.c_int, ctypes.c_double]
    lib.QVRXsetintcontrol.argtypes = [vp, ctypes.c_int, ctypes.c_int]
    lib.QVRXdumpcontrols.argtypes = [vp]
    lib.QVRXlpoptimize.argtypes = [vp, ctypes.c_char_p]
    return lib


@pytest.fixture(scope='session')
def qvrx():
    """The optimizer library, called with the interpreter lock released."""
    return _declare(ctypes.CDLL(library_path()))


@pytest.fixture(scope='session')
def qvrx_locked():
    """The same library, called with the interpreter lock held; a Python
    exception left pending by a callback is raised when the call returns."""
    return _declare(ctypes.PyDLL(library_path()))


def stop_environment():
    while quarvo.free():
        pass


def library_initialised(lib):
    """The library refuses to create problems while it is not initialised."""
    prob = ctypes.c_void_p()
    if lib.QVRXcreateprob(ctypes.byref(prob)) != 0:
        return False
    lib.QVRXdestroyprob(prob)
    return True


class RawProblem:
    """A problem of the library itself, made through ctypes: it prints one
    line per control that differs from its default, on demand."""

    FEASTOL, PRESOLVE, TESTTHREAD = 7003, 8011, 8902

    def __init__(self, lib):
        self.lib = lib
        self.handle = ctypes.c_void_p()
        assert lib.QVRXcreateprob(ctypes.byref(self.handle)) == 0

    def print_lines(self, via, count):
        """Makes the library print count lines (count 1 or 2) and a flush."""
        self.lib.QVRXsetdblcontrol(self.handle, self.FEASTOL, 0.5)
        self.lib.QVRXsetintcontrol(self.handle, self.PRESOLVE, 1 if count < 2 else 0)
        return via.QVRXdumpcontrols(self.handle)

    def solve_on_a_thread_of_its_own(self):
        """An LP solve that prints its opening line from a thread the
        library starts for it (and joins), then flushes from the caller's."""
        assert self.lib.QVRXsetintcontrol(self.handle, self.TESTTHREAD, 1) == 0
        return self.lib.QVRXlpoptimize(self.handle, b'')

    def close(self):
        self.lib.QVRXdestroyprob(self.handle)


@pytest.fixture
def raw_problem(qvrx):
    quarvo.getbanner()  # starts the environment
    p = RawProblem(qvrx)
    yield p
    p.close()


@pytest.fixture
def no_handlers():
    """Leaves no message handler behind."""
    yield
    try:
        quarvo.removecbmsghandler(None, None)
    except quarvo.InterfaceError:
        pass
