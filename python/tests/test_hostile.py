"""A slice of the hostile-argument run (hostile.py) and of the mangled-file
run (mangled.py), each in a child interpreter in a fresh directory: every
call ends in a result or a clean exception, the child ends normally. The
full runs take more rounds and files: python3 hostile.py SEED ROUNDS,
python3 mangled.py SEED FILES."""
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent


def limited():
    """A request for more memory than the machine should give one test is a
    MemoryError, not a machine in trouble (the sanitizer's own limit serves
    the sanitizer build, whose shadow memory needs the address space)."""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30))


def run(script, *args, cwd):
    env = dict(os.environ)
    sanitized = 'QUARVO_SANITIZED' in env
    if sanitized:
        env['ASAN_OPTIONS'] = env.get('ASAN_OPTIONS', '') + ':soft_rss_limit_mb=3000:allocator_may_return_null=1'
    done = subprocess.run([sys.executable, str(HERE / script), *map(str, args)], cwd=cwd, env=env, timeout=600,
                          capture_output=True, text=True, preexec_fn=None if sanitized else limited)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-4000:]
    counts = dict(item.split('=') for item in done.stdout.split('\n')[-2].split()[1:])
    return {k: int(v) for k, v in counts.items()}


@pytest.mark.parametrize('seed', [1, 2])
def test_hostile_arguments_for_every_method_and_function(tmp_path, seed):
    counts = run('hostile.py', seed, 2, cwd=tmp_path)
    # Every method and module function was called twice, the constructors
    # and operators once a round.
    assert counts['calls'] >= 2 * (300 + 35)
    assert counts['returned'] > 0 and counts.get('SolverError', 0) > 0


def test_mangled_files_written_by_the_package(tmp_path):
    counts = run('mangled.py', 7, 200, cwd=tmp_path)
    assert counts['files'] == 200
    assert counts['read:ok'] > 0 and counts.get('read:SolverError', 0) > 0
    # Every file read was solved, or refused cleanly.
    assert counts['read:ok'] == sum(v for k, v in counts.items() if k.startswith('solve:'))


def test_eight_threads_on_one_problem(tmp_path):
    """A slice of stress_threads.py: releases, resets, rebuilds, look-ups,
    copies and LP, MIP and nonlinear solves of one problem from eight
    threads end in results or quarvo refusals (which ones is the threads'
    race), and no solve claims an optimum at a wrong point."""
    counts = run('stress_threads.py', 1, 40, cwd=tmp_path)
    assert counts['unexpected'] == 0
    assert counts['calls'] == 8 * 40 and counts['refused'] < counts['calls']
