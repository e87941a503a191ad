"""The package as users get it: imported from the build tree, and built and
installed by pip into a fresh virtual environment, offline, with Debian's
setuptools driving the project's CMake; in both, a nonlinear problem solved
by the local solver that ships in the package beside libqvrx."""
import os
import subprocess
import sys

import pytest

import quarvo

SOURCE_DIR = os.environ.get('QUARVO_SOURCE_DIR',
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# Prints the version, where the package lives and which libqvrx the process
# loaded.
PROBE = '''
import pytest

import quarvo
print(quarvo.getversion())
print(quarvo.__file__)
print([l.split()[-1] for l in open('/proc/self/maps') if 'libqvrx.so.41' in l][0])
'''


# Solves HS071 (published optimum 17.0140173) with the local solver
# libzelvio1310 and prints its objective, status, iterations, the files of
# the two libraries the process loaded and the first line the solve printed.
SOLVE = '''
import pytest

import quarvo
x = [quarvo.var(lb=1, ub=5) for _ in range(4)]
p = quarvo.problem()
p.addVariable(x)
for v, s in zip(x, [1, 5, 5, 1]):
    p.chgvar(v, initial=s)
p.addConstraint(quarvo.Prod(x) >= 25, quarvo.Sum(v ** 2 for v in x) == 40)
p.setObjective(x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2])
p.controls.zlv_solver = 1
lines = []
p.setcbmessage(lambda prob, data, text, msgtype: lines.append(text))
p.solve()
print(p.getObjVal(), p.getProbStatusString(), p.getAttrib('qslp_iter'))
print(' '.join(sorted({l.split()[-1] for l in open('/proc/self/maps') if 'libqvrx' in l or 'libzelvio' in l})))
print(lines[0])
'''


def run_solve(python, cwd, env):
    out = subprocess.run([python, '-c', SOLVE], cwd=cwd, env=env, check=True, capture_output=True,
                         text=True).stdout.split('\n')
    objective, status, iterations = out[0].split()
    return float(objective), status, int(iterations), out[1].split(), out[2]


def check_local_solve(python, cwd, env, lib):
    objective, status, iterations, libraries, opening = run_solve(python, cwd, env)
    assert abs(objective - 17.0140172891) <= 1e-6 * 17.0140172891 and status == 'nlp_solution'
    assert iterations > 0 and opening.startswith('Nonlinear optimisation by Zelvio 13.'), opening
    # Both libraries come from the package's own lib directory.
    assert sorted(os.path.basename(f) for f in libraries) == ['libqvrx.so.41', 'libzelvio1310.so.13'], libraries
    assert all(os.path.dirname(f) == lib for f in libraries), libraries


def run_probe(python, cwd, env):
    out = subprocess.run([python, '-c', PROBE], cwd=cwd, env=env, check=True,
                         capture_output=True, text=True).stdout.split('\n')
    return out[0], out[1], out[2]


def test_import_from_the_build_tree(tmp_path):
    build_python = os.path.dirname(os.path.dirname(quarvo.__file__))
    env = dict(os.environ, PYTHONPATH=build_python)
    version, package, library = run_probe('/usr/bin/python3', tmp_path, env)
    assert version == quarvo.getversion()
    assert package.startswith(build_python)
    assert library == os.path.join(build_python, 'quarvo', 'lib', 'libqvrx.so.41')
    check_local_solve('/usr/bin/python3', tmp_path, env, os.path.join(build_python, 'quarvo', 'lib'))


def test_pip_install_into_a_virtual_environment(tmp_path):
    venv = tmp_path / 'venv'
    subprocess.run(['/usr/bin/python3', '-m', 'venv', '--system-site-packages', str(venv)], check=True)
    python = str(venv / 'bin' / 'python')
    env = {k: v for k, v in os.environ.items() if k not in ('PYTHONPATH', 'PYTHONHOME')}
    env.update(PIP_NO_INDEX='1', PIP_DISABLE_PIP_VERSION_CHECK='1',
               QUARVO_CMAKE_BUILD_DIR=str(tmp_path / 'cmake'))
    env.setdefault('CMAKE_BUILD_PARALLEL_LEVEL', '4')
    sources = os.path.join(SOURCE_DIR, 'python')
    before = set(os.listdir(sources))
    result = subprocess.run([python, '-m', 'pip', 'install', '--no-build-isolation', sources],
                            cwd=tmp_path, env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout[-4000:] + result.stderr[-4000:]
    # Everything the build wrote is below the temporary directory.
    assert set(os.listdir(sources)) == before
    assert (tmp_path / 'cmake' / 'setuptools' / 'quarvo.egg-info').is_dir()

    version, package, library = run_probe(python, tmp_path, env)
    assert version == quarvo.getversion()
    site = str(venv / 'lib')
    assert package.startswith(site), package
    assert library.startswith(site) and library.endswith('/quarvo/lib/libqvrx.so.41'), library
    # A nonlinear problem solved there with the local solver the package carries.
    check_local_solve(python, tmp_path, env, os.path.dirname(library))


# Stands in for cmake in the tests of setup.py's use of a build directory:
# it records each call, and a build makes the files the package copies.
FAKE_CMAKE = '''#!/bin/sh
echo "$@" >> "$FAKE_CMAKE_LOG"
if [ "$1" = "--build" ]; then
    mkdir -p "$2/python/quarvo/lib"
    : > "$2/python/quarvo/quarvolib.cpython-311-x86_64-linux-gnu.so"
    : > "$2/python/quarvo/lib/libqvrx.so.41"
    : > "$2/python/quarvo/lib/libzelvio1310.so.13"
fi
'''


def cache_text(source, **entries):
    lines = ['# This is the CMakeCache file.', 'CMAKE_HOME_DIRECTORY:INTERNAL=' + source]
    lines += ['%s:STRING=%s' % item for item in entries.items()]
    return '\n'.join(lines) + '\n'


@pytest.mark.parametrize('cache,calls,refusal', [
    # A new directory is the package's own: configured for it.
    (None, ['-S {root} -B {dir} -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF',
            '--build {dir} --target quarvo_package'], None),
    # A developer's build of this tree keeps its build type and tests.
    (cache_text('{root}', CMAKE_BUILD_TYPE='Debug', BUILD_TESTING='ON', ZLV_SANITIZE='OFF'),
     ['--build {dir} --target quarvo_package'], None),
    (cache_text('/somewhere/else', CMAKE_BUILD_TYPE='Release'), [], 'is a CMake build of /somewhere/else, not of'),
    (cache_text('{root}', ZLV_SANITIZE='ON'), [], 'is a sanitizer build (ZLV_SANITIZE)'),
    (cache_text('{root}', ZLV_TSAN='ON'), [], 'is a sanitizer build (ZLV_TSAN): it builds no Python package'),
])
def test_setup_leaves_a_build_directory_as_it_was_configured(tmp_path, cache, calls, refusal):
    root = os.path.realpath(SOURCE_DIR)
    build = tmp_path / 'build'
    build.mkdir()
    if cache is not None:
        cache = cache.format(root=root)
        (build / 'CMakeCache.txt').write_text(cache)
    tools = tmp_path / 'bin'
    tools.mkdir()
    (tools / 'cmake').write_text(FAKE_CMAKE)
    (tools / 'cmake').chmod(0o755)
    log = tmp_path / 'calls'
    log.write_text('')
    env = {k: v for k, v in os.environ.items() if k not in ('PYTHONPATH', 'PYTHONHOME')}
    env.update(PATH=str(tools) + os.pathsep + env['PATH'], FAKE_CMAKE_LOG=str(log),
               QUARVO_CMAKE_BUILD_DIR=str(build))
    sources = os.path.join(SOURCE_DIR, 'python')
    before = set(os.listdir(sources))
    result = subprocess.run(['/usr/bin/python3', 'setup.py', 'build'], cwd=sources, env=env,
                            capture_output=True, text=True)
    assert set(os.listdir(sources)) == before
    assert log.read_text().splitlines() == [c.format(root=root, dir=build) for c in calls]
    if cache is not None:
        assert (build / 'CMakeCache.txt').read_text() == cache
    if refusal is None:
        assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
        [lib] = (build / 'setuptools' / 'build').glob('lib*/quarvo')
        assert (lib / 'quarvolib.cpython-311-x86_64-linux-gnu.so').is_file()
        assert (lib / 'lib' / 'libzelvio1310.so.13').is_file() and (lib / '__init__.py').is_file()
    else:
        assert result.returncode != 0 and refusal in result.stderr, result.stderr[-3000:]
