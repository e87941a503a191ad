"""Ctrl-C at any moment of a session that solves: a child interpreter runs
short solves in a loop while the test sends it SIGINT at random gaps of 0 to
4 ms. A signal during an optimisation stops that solve, which returns what
it has; a signal anywhere else reaches Python. The interpreter survives
every one of them."""
import os
import queue
import random
import signal
import subprocess
import sys
import textwrap
import threading

CHILD = textwrap.dedent('''
    import os, signal, sys
    import quarvo
    quarvo.setOutputEnabled(False)
    caught = [0]
    def counting(signum, frame):
        caught[0] += 1
    signal.signal(signal.SIGINT, counting)
    p = quarvo.problem()
    p.setOutputEnabled(False)
    # max 3x + 5y, x <= 4, 2y <= 12, 3x + 2y <= 18: 36 at (2, 6).
    p.loadproblem('wyndor', 'LLL', [4, 12, 18], None, [3, 5], [0, 2, 4], None, [0, 2, 1, 2], [1, 3, 2, 2],
                  [0, 0], [1e20, 1e20])
    p.chgobjsense(-1)
    print('ready', flush=True)
    solves = stopped = 0
    while caught[0] + stopped < SIGNALS:
        # Every other solve waits a millisecond inside; between the others
        # the interpreter works about as long.
        p.setControl('testsleep', solves % 2)
        if solves % 2 == 0:
            sum(i * i for i in range(5000))
        p.lpoptimize()
        solves += 1
        if p.getAttrib('stopstatus') == 2:
            stopped += 1
        elif p.getAttrib('lpobjval') != 36:
            print('wrong objective', p.getAttrib('lpobjval'), 'stop', p.getAttrib('stopstatus'), flush=True)
    print('done', solves, caught[0], stopped, flush=True)
    sys.stdin.readline()
    # With the interpreter's own handler, a signal between solves is a
    # KeyboardInterrupt, and solving goes on afterwards.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        p.lpoptimize()
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(10**6):
            pass
    except KeyboardInterrupt:
        print('KeyboardInterrupt', flush=True)
    p.setControl('testsleep', 0)
    p.lpoptimize()
    print('objective', p.getAttrib('lpobjval'), flush=True)
''')


def storm(signals, seed):
    child = subprocess.Popen([sys.executable, '-c', f'SIGNALS = {signals}\n' + CHILD], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line) for line in child.stdout], daemon=True)
    reader.start()
    try:
        assert lines.get(timeout=60).strip() == 'ready'
        rnd = random.Random(seed)
        done, seen = None, []
        while done is None:
            stop = threading.Event()
            stop.wait(rnd.uniform(0.0, 0.004))
            if child.poll() is not None:
                break
            os.kill(child.pid, signal.SIGINT)
            while done is None and not lines.empty():
                line = lines.get_nowait()
                if line.startswith('done'):
                    done = line
                else:
                    seen.append(line.strip())
        child.stdin.write('\n')
        child.stdin.flush()
        child.wait(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
    reader.join(timeout=10)
    rest = []
    while not lines.empty():
        rest.append(lines.get().strip())
    return child.returncode, done, seen + rest, child.stderr.read()


def test_the_interpreter_survives_a_sigint_storm_over_short_solves():
    rc, done, rest, errors = storm(signals=300, seed=64)
    assert rc == 0, (rc, done, rest, errors)
    _, solves, caught, stopped = done.split()
    assert int(caught) + int(stopped) >= 300 and int(solves) >= int(stopped)
    assert rest == ['KeyboardInterrupt', 'objective 36.0'], (rest, errors)
