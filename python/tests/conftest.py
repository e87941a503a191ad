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


def handle_of(problem):
    """The optimizer handle a quarvo.problem holds: the first field after
    the object header of its record."""
    return ctypes.c_void_p.from_address(id(problem) + object.__basicsize__).value


class Stored:
    """What the optimizer holds for a problem, read through the library
    itself rather than through the module's methods."""

    def __init__(self, lib, problem):
        self.lib = lib
        self.h = ctypes.c_void_p(handle_of(problem))

    def _call(self, name, *args):
        rc = getattr(self.lib, name)(self.h, *args)
        assert rc == 0, name

    def attr(self, ident):
        v = ctypes.c_int64()
        self._call('QVRXgetintattrib64', ctypes.c_int(ident), ctypes.byref(v))
        return v.value

    def dblattr(self, ident):
        v = ctypes.c_double()
        self._call('QVRXgetdblattrib', ctypes.c_int(ident), ctypes.byref(v))
        return v.value

    @property
    def cols(self):
        return self.attr(1214)

    @property
    def rows(self):
        return self.attr(1124)

    def _vector(self, name, count, ctype=ctypes.c_double):
        if count == 0:
            return []
        out = (ctype * count)()
        self._call(name, out, ctypes.c_int(0), ctypes.c_int(count - 1))
        return list(out)

    def obj(self):
        return self._vector('QVRXgetobj', self.cols)

    def lb(self):
        return self._vector('QVRXgetlb', self.cols)

    def ub(self):
        return self._vector('QVRXgetub', self.cols)

    def rhs(self):
        return self._vector('QVRXgetrhs', self.rows)

    def rng(self):
        return self._vector('QVRXgetrhsrange', self.rows)

    def rowtype(self):
        return [c.decode() for c in self._vector('QVRXgetrowtype', self.rows, ctypes.c_char)]

    def coltype(self):
        return [c.decode() for c in self._vector('QVRXgetcoltype', self.cols, ctypes.c_char)]

    def matrix(self):
        """The rows as {(row, column): coefficient}."""
        m, cap = self.rows, self.attr(1006)
        if m == 0:
            return {}
        start = (ctypes.c_int64 * (m + 1))()
        ind = (ctypes.c_int * max(cap, 1))()
        val = (ctypes.c_double * max(cap, 1))()
        n = ctypes.c_int64()
        self._call('QVRXgetrows64', start, ind, val, ctypes.c_int64(cap), ctypes.byref(n),
                   ctypes.c_int(0), ctypes.c_int(m - 1))
        return {(i, ind[k]): val[k] for i in range(m) for k in range(start[i], start[i + 1])}

    def qobj(self, i, j):
        v = ctypes.c_double()
        self._call('QVRXgetqobj', ctypes.c_int(i), ctypes.c_int(j), ctypes.byref(v))
        return v.value

    def qrow(self, row):
        """A row's quadratic matrix as {(i, j): coefficient}, i <= j."""
        n = ctypes.c_int()
        self._call('QVRXgetqrowqmatrixtriplets', ctypes.c_int(row), ctypes.byref(n), None, None, None)
        c1, c2 = (ctypes.c_int * max(n.value, 1))(), (ctypes.c_int * max(n.value, 1))()
        v = (ctypes.c_double * max(n.value, 1))()
        self._call('QVRXgetqrowqmatrixtriplets', ctypes.c_int(row), ctypes.byref(n), c1, c2, v)
        return {(c1[k], c2[k]): v[k] for k in range(n.value)}

    def entities(self):
        """([(column, type, limit)], [(set type, [(column, reference value)])])."""
        ne, ns = ctypes.c_int(), ctypes.c_int()
        self._call('QVRXgetmipentities64', ctypes.byref(ne), ctypes.byref(ns),
                   None, None, None, None, None, None, None)
        members = max(self.attr(1005), 1)
        ct, ci, lim = (ctypes.c_char * max(ne.value, 1))(), (ctypes.c_int * max(ne.value, 1))(), \
            (ctypes.c_double * max(ne.value, 1))()
        st, ss = (ctypes.c_char * max(ns.value, 1))(), (ctypes.c_int64 * (ns.value + 1))()
        sc, sr = (ctypes.c_int * members)(), (ctypes.c_double * members)()
        self._call('QVRXgetmipentities64', ctypes.byref(ne), ctypes.byref(ns), ct, ci, lim, st, ss, sc, sr)
        ents = [(ci[k], ct[k].decode(), lim[k]) for k in range(ne.value)]
        sets = [(st[s].decode(), [(sc[k], sr[k]) for k in range(ss[s], ss[s + 1])]) for s in range(ns.value)]
        return ents, sets

    def names(self, kind):
        """Names of rows (1), columns (2) or sets (3)."""
        count = {1: self.rows, 2: self.cols, 3: self.attr(1004)}[kind]
        if count == 0:
            return []
        size = ctypes.c_int()
        self._call('QVRXgetnamelist', ctypes.c_int(kind), None, ctypes.c_int(0), ctypes.byref(size),
                   ctypes.c_int(0), ctypes.c_int(count - 1))
        buf = ctypes.create_string_buffer(size.value)
        self._call('QVRXgetnamelist', ctypes.c_int(kind), buf, size, ctypes.byref(size),
                   ctypes.c_int(0), ctypes.c_int(count - 1))
        return buf.raw[:size.value].decode().split('\0')[:count]


@pytest.fixture
def stored(qvrx):
    """stored(p): what the optimizer holds for the problem p."""
    return lambda problem: Stored(qvrx, problem)


def load_wyndor(p, **names):
    """max 3x + 5y  s.t.  x <= 4,  2y <= 12,  3x + 2y <= 18,  x, y >= 0: the
    optimum is (2, 6) at 36 with duals (0, 1.5, 1) and slacks (2, 0, 0)."""
    p.loadproblem('wyndor', ['L', 'L', 'L'], [4, 12, 18], None, [3, 5], [0, 2, 4], None, [0, 2, 1, 2],
                  [1, 3, 2, 2], [0, 0], [1e20, 1e20], **names)
    p.chgobjsense(-1)


def load_small_ip(p):
    """max 5x + 4y  s.t.  6x + 4y <= 24,  x + 2y <= 6,  x, y >= 0 integer:
    the relaxation's optimum is (3, 1.5) at 21, the integers' (4, 0) at
    20 (beside (3, 1) at 19 and (2, 2) at 18)."""
    p.loadproblem('smallip', 'LL', [24, 6], None, [5, 4], [0, 2, 4], None, [0, 1, 0, 1], [6, 1, 4, 2],
                  [0, 0], [1e20, 1e20], coltype=['I', 'I'], entind=[0, 1])
    p.chgobjsense(-1)


def run_child(code, timeout=120, cwd=None):
    """Runs code in a child interpreter of its own (the parent's environment,
    so the sanitizer build's as well) and waits at most timeout seconds: a
    crash, an abort or a hang ends the child, never the test run."""
    import subprocess
    import sys
    return subprocess.run([sys.executable, '-c', code], capture_output=True, text=True, timeout=timeout, cwd=cwd)
