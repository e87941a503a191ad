"""Builds and installs the package quarvo with its compiled module quarvolib
and the optimizer library libqvrx.so.41 beside it, with the local nonlinear
solver libzelvio1310 that libqvrx loads.

The compiled parts come from the project's CMake build (targets quarvolib
and libqvrx, assembled in <build>/python/quarvo); this script only runs
CMake and copies what it made. Install with

    python3 -m pip install --no-build-isolation ./python

QUARVO_CMAKE_BUILD_DIR names the CMake build directory (default: a
directory under python/build). A directory that holds no CMake build yet is
configured for the package (Release, tests off); one that holds a build of
this source tree is used as it is configured, so that a developer's build
keeps its build type and tests: only the package's target is built in it.
When it is given, setuptools' own build files (build/, quarvo.egg-info) go
below it as well (its setuptools/ folder), so that nothing is written beside
the sources. CMAKE_BUILD_PARALLEL_LEVEL limits the jobs.
"""
import glob
import os
import re
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(ROOT, 'solver', 'api', 'zelvio.h')) as f:
        text = f.read()
    return '.'.join(re.search(r'#define ZLV_VERSION_%s +(\d+)' % part, text).group(1)
                    for part in ('MAJOR', 'MINOR', 'PATCH'))


def cmake_cache(build_dir):
    """The entries of the CMake cache in build_dir, or None when it holds no
    CMake build."""
    path = os.path.join(build_dir, 'CMakeCache.txt')
    if not os.path.isfile(path):
        return None
    entries = {}
    with open(path, errors='replace') as f:
        for line in f:
            name, sep, value = line.rstrip('\n').partition('=')
            if sep and not name.startswith(('#', '//')):
                entries[name.split(':', 1)[0]] = value
    return entries


def check_reusable(build_dir, cache):
    """A build of another source tree would install that tree's package, and
    a sanitizer build a module that cannot be imported without the
    sanitizer's runtime, or none: they are refused, and the build is left as
    it is."""
    source = cache.get('CMAKE_HOME_DIRECTORY', '')
    if not source or os.path.realpath(source) != os.path.realpath(ROOT):
        raise RuntimeError('QUARVO_CMAKE_BUILD_DIR %s is a CMake build of %s, not of %s: name a build of this '
                           'source tree or a new directory' % (build_dir, source or 'an unknown source', ROOT))
    for option, why in (('ZLV_SANITIZE', "its module needs the sanitizer's runtime to be imported"),
                        ('ZLV_TSAN', 'it builds no Python package')):
        if cache.get(option, 'OFF').upper() in ('ON', '1', 'TRUE', 'YES', 'Y'):
            raise RuntimeError('QUARVO_CMAKE_BUILD_DIR %s is a sanitizer build (%s): %s; name another build or a '
                               'new directory' % (build_dir, option, why))


class BuildWithCMake(build_py):
    """The Python files as usual, then the module and the library from CMake."""

    def run(self):
        super().run()
        build_dir = os.environ.get('QUARVO_CMAKE_BUILD_DIR') or os.path.join(HERE, 'build', 'cmake')
        cache = cmake_cache(build_dir)
        if cache is None:
            subprocess.check_call(['cmake', '-S', ROOT, '-B', build_dir, '-G', 'Ninja',
                                   '-DCMAKE_BUILD_TYPE=Release', '-DBUILD_TESTING=OFF'])
        else:
            check_reusable(build_dir, cache)
        subprocess.check_call(['cmake', '--build', build_dir, '--target', 'quarvo_package'])
        made = os.path.join(build_dir, 'python', 'quarvo')
        target = os.path.join(self.build_lib, 'quarvo')
        modules = glob.glob(os.path.join(made, 'quarvolib*.so'))
        if len(modules) != 1:
            raise RuntimeError('the CMake build made no single quarvolib module in ' + made)
        shutil.copy2(modules[0], target)
        os.makedirs(os.path.join(target, 'lib'), exist_ok=True)
        shutil.copy2(os.path.join(made, 'lib', 'libqvrx.so.41'), os.path.join(target, 'lib'))
        # The local nonlinear solver that libqvrx loads from its own
        # directory, under its soname.
        zelvio = glob.glob(os.path.join(made, 'lib', 'libzelvio1310.so.[0-9]*'))
        if len(zelvio) != 1:
            raise RuntimeError('the CMake build made no single libzelvio1310 in ' + os.path.join(made, 'lib'))
        shutil.copy2(zelvio[0], os.path.join(target, 'lib'))


class CompiledDistribution(Distribution):
    """The package carries compiled code: its wheel is for this platform."""

    def has_ext_modules(self):
        return True


def setuptools_dirs():
    """build and egg_info below QUARVO_CMAKE_BUILD_DIR when it is given."""
    build_dir = os.environ.get('QUARVO_CMAKE_BUILD_DIR')
    if not build_dir:
        return {}
    base = os.path.join(os.path.abspath(build_dir), 'setuptools')
    # egg_info wants its directory to exist.
    os.makedirs(base, exist_ok=True)
    return {'build': {'build_base': os.path.join(base, 'build')}, 'egg_info': {'egg_base': base}}


setup(
    name='quarvo',
    version=project_version(),
    description='Optimization models in Python, solved by the Quarvo optimizer',
    packages=['quarvo'],
    python_requires='>=3.11',
    install_requires=['numpy'],
    cmdclass={'build_py': BuildWithCMake},
    distclass=CompiledDistribution,
    zip_safe=False,
    options=setuptools_dirs(),
)
