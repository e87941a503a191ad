"""Programs a hostile user writes, each in a child interpreter with a bounded
wait: races between threads on one problem, nested solves, limits that stop
the search early and values that must not reach a solver. The child must end
normally, and what it prints must be true: a refused call raises a quarvo
exception that says what was refused, and no status claims what the point
does not show.

Each case is (name, program, expected lines): the program runs after the
prelude, and every expected text must appear in what the child prints.
Races run several times, each in a fresh child.
"""
import pytest

from conftest import run_child

PRELUDE = '''
import math, sys, threading
import numpy as np
import quarvo
nan, inf = float('nan'), float('inf')

def attempt(call):
    try:
        result = call()
    except (quarvo.ModelError, quarvo.InterfaceError, quarvo.SolverError, TypeError, ValueError,
            OverflowError) as e:
        print('REFUSED', type(e).__name__, str(e).replace('\\n', ' '), flush=True)
        return None
    print('ACCEPTED', flush=True)
    return result
'''

# (name, program, expected texts, repeats)
CASES = [
    # -- races and nested solves --
    # -- the search: dives, limits, user solutions --
    # -- the nonlinear path: statuses, values, arguments --
]


@pytest.mark.parametrize('name,body,expected,repeats', CASES, ids=[c[0] for c in CASES])
def test_a_hostile_program_ends_normally_and_says_what_is_true(name, body, expected, repeats, tmp_path):
    for _ in range(repeats):
        done = run_child(PRELUDE + body, timeout=180, cwd=tmp_path)
        assert done.returncode == 0, done.stdout + done.stderr
        for text in expected:
            assert text in done.stdout, f'{text!r} not in:\n' + done.stdout + done.stderr
