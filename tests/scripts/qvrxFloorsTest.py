#!/usr/bin/python3
"""Tests the floors of qvrx/src: a copy of the tree in a fresh temporary
folder keeps them, and an include or a call that points up, planted in the
copy, is named by file, floor and what it reaches.

usage: qvrxFloorsTest.py CHECK-FLOORS TABLE QVRX-SRC OBJECT-LIST

OBJECT-LIST names the library's objects, one per line. The planted call is
compiled with $ZLV_CXX (else c++) and read with $ZLV_NM (else nm), beside
the library's own objects.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = TABLE = SOURCE = OBJECTS = None

# The store calls the MIP optimisation through a declaration of its own:
# no include shows it, only the objects do.
PLANTED_CALL = """\
namespace qvrx {
struct Call;
int optimizeMip(const Call &c, const char *flags);
}
int plantedSolve(const qvrx::Call &c)
{
    return qvrx::optimizeMip(c, "");
}
"""


def run(*args):
    result = subprocess.run([sys.executable, SCRIPT, "--table", TABLE, *args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class QvrxFloors(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.base = tmp.name
        self.root = os.path.join(self.base, "src")
        shutil.copytree(SOURCE, self.root)

    def plant(self, rel, text):
        path = os.path.join(self.root, rel)
        with open(path, "a", encoding="utf-8") as f:
            f.write(text)
        return path

    def objects_with(self, extra):
        """The library's objects and extra, in a list file of the copy."""
        with open(OBJECTS, encoding="utf-8") as f:
            objects = [line.strip() for line in f if line.strip()]
        listing = os.path.join(self.base, "objects.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(objects + extra) + "\n")
        return listing

    def test_the_copy_keeps_the_floors_at_both_levels(self):
        self.assertEqual(run(self.root), (0, "", ""))
        code, out, err = run("--nm", os.environ.get("ZLV_NM") or "nm", "--objects", self.objects_with([]), self.root)
        self.assertEqual((code, out, err), (0, "", ""))

    def test_an_upward_include_is_named(self):
        # The call frame reaching the solve frame, and the store the MIP search.
        self.plant("problem/qvrxCallFrame.cpp", '#include "lp/qvrxLp.h"\n')
        self.plant("store/qvrxRowsCols.cpp", '#include <mip/qvrxMipSearch.h>\n')
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 2, out)
        self.assertRegex(lines[0], r'^src/problem/qvrxCallFrame\.cpp:\d+: includes "lp/qvrxLp\.h": '
                                   r'problem \(floor 2\) may not include lp \(floor 4\), which is above it$')
        self.assertRegex(lines[1], r'^src/store/qvrxRowsCols\.cpp:\d+: includes <mip/qvrxMipSearch\.h>: '
                                   r'store \(floor 3\) may not include mip \(floor 5\), which is above it$')

    def test_an_upward_call_without_an_include_is_named(self):
        cxx = os.environ.get("ZLV_CXX") or shutil.which("c++")
        if not cxx:
            self.skipTest("no C++ compiler")
        source = os.path.join(self.root, "store", "qvrxPlanted.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(PLANTED_CALL)
        # Laid out as the build lays out the library's objects.
        obj = os.path.join(self.base, "build", "CMakeFiles", "qvrx_objects.dir", "src", "store", "qvrxPlanted.cpp.o")
        os.makedirs(os.path.dirname(obj))
        subprocess.run([cxx, "-c", "-O0", "-o", obj, source], check=True)
        self.assertEqual(run(self.root)[0], 0, "the include check sees no include")
        code, out, err = run("--nm", os.environ.get("ZLV_NM") or "nm", "--objects", self.objects_with([obj]), self.root)
        self.assertEqual(code, 1, err)
        self.assertEqual(out.splitlines(), [
            "src/store/qvrxPlanted.cpp: refers to qvrx::optimizeMip(qvrx::Call const&, char const*), "
            "defined only in mip (floor 5), which is above it"])


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__.strip())
    SCRIPT, TABLE, SOURCE, OBJECTS = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=1)
