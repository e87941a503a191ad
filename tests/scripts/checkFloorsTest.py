#!/usr/bin/python3
"""Tests scripts/check-floors on small trees made in a fresh temporary folder.

usage: checkFloorsTest.py PATH-TO-check-floors

The check of compiled objects compiles its small trees with $ZLV_CXX (else
c++) and reads them with $ZLV_NM (else nm).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# Four floors; "low" and "side" share floor 1, and low/pub.h sits below its folder.
TABLE = """\
# a comment line
0  low/pub.h  the public header
1  low        the bottom folder
1  side       beside low
2  mid        the middle
3  top        the top
"""

# A tree that keeps the floors, with every kind of line the check must not
# count: a same-folder include, outside headers (an angle include of a folder
# of the tree whose file is not in it is one), includes in comments.
CLEAN = {
    "low/pub.h": "#pragma once\n",
    "low/a.h": '#include "low/pub.h"\n',
    "low/a.cpp": '#include "a.h"\n#include "low/a.h"\n#include <vector>\n',
    "side/s.cpp": '#include "low/pub.h"\n#include "coin/ClpSimplex.hpp"\n#include <sys/time.h>\n'
                  '#include <top/outside.h>\n#include <low/pub.h>\n',
    "mid/m.h": '#include "low/a.h"\n#include "side/s.h"\n',
    "mid/m.cpp": '// #include "top/t.h"\n/* #include "top/t.h"\n   #include "top/t.h" */\n'
                 '#include "mid/m.h" /* "top/t.h" */\nconst char *p = "/*";\n#include "low/a.h"\n',
    "top/t.h": '#  include "mid/m.h"\n#include "low/pub.h"\n',
    "side/s.h": "",
}


def make_tree(base, files):
    root = os.path.join(base, "solver")
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    table = os.path.join(base, "floors.txt")
    with open(table, "w", encoding="utf-8") as f:
        f.write(TABLE)
    return root, table


# Sources for the check of compiled objects: the calls follow the floors.
LINKED = {
    "low/a.cpp": "int lowValue() { return 1; }\n",
    "side/s.cpp": "int sideValue() { return 2; }\n",
    "mid/m.cpp": "int lowValue();\nint sideValue();\nint midValue() { return lowValue() + sideValue(); }\n",
    "top/t.cpp": "int midValue();\nint topValue() { return midValue(); }\n",
}

# Calls no include shows: a declaration of the caller's own, strong or weak.
HIDDEN = {
    "low/b.cpp": "int midValue();\nint topValue() __attribute__((weak));\n"
                 "int lowCall() { return midValue() + (topValue ? topValue() : 0); }\n",
    "low/d.cpp": "int sideValue();\nint lowValue3() { return sideValue(); }\n",
}


def run(*args):
    result = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


class CheckFloors(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def check(self, files):
        root, table = make_tree(self.tmp.name, files)
        return run("--table", table, root)

    def test_tree_that_keeps_the_floors_passes(self):
        code, out, err = self.check(CLEAN)
        self.assertEqual((code, out, err), (0, "", ""))

    def test_each_broken_include_is_named_by_file_and_line(self):
        # (file, text, the line the message must start with, what it must say)
        cases = [
            ("low/b.cpp", '#include "low/a.h"\n\n#include "mid/m.h"\n',
             "solver/low/b.cpp:3:", "low (floor 1) may not include mid (floor 2), which is above it"),
            ("low/c.cpp", '#include "side/s.h"\n',
             "solver/low/c.cpp:1:", "low (floor 1) may not include side (floor 1), which is beside it"),
            ("low/pub.h", '#pragma once\n#include "low/a.h"\n',
             "solver/low/pub.h:2:", "low/pub.h (floor 0) may not include low (floor 1)"),
            ("mid/x.cpp", 'int a; /* ok */ // "top/t.h"\n#include "../top/t.h"\n',
             "solver/mid/x.cpp:2:", "mid (floor 2) may not include top (floor 3)"),
            ("low/d.cpp", '#include "extra/e.h"\n', "solver/low/d.cpp:1:", "on no floor"),
            # The tree's root is on the include path: angle brackets reach it too.
            ("low/e.cpp", '#include <vector>\n#include <mid/m.h>\n', "solver/low/e.cpp:2:",
             "includes <mid/m.h>: low (floor 1) may not include mid (floor 2), which is above it"),
            ("mid/u.cpp", '# include <mid/../low/a.h>\n#include <top/../low/a.h>\n'
                          '// <top/t.h>\n#include<top/t.h>\n',
             "solver/mid/u.cpp:4:", "mid (floor 2) may not include top (floor 3)"),
        ]
        for rel, text, where, says in cases:
            with self.subTest(rel=rel):
                files = dict(CLEAN)
                files[rel] = text
                if rel == "low/d.cpp":
                    files["extra/e.h"] = ""
                code, out, _ = self.check(files)
                self.assertEqual(code, 1)
                line = [l for l in out.splitlines() if l.startswith(where)]
                self.assertEqual(len(line), 1, out)
                self.assertIn(says, line[0])

    def test_every_break_is_reported_not_only_the_first(self):
        files = dict(CLEAN)
        files["low/b.cpp"] = '#include "top/t.h"\n#include "mid/m.h"\n'
        files["mid/y.cpp"] = '#include "top/t.h"\n'
        code, out, err = self.check(files)
        self.assertEqual(code, 1)
        self.assertEqual([l.split(": ")[0] for l in out.splitlines()],
                         ["solver/low/b.cpp:1", "solver/low/b.cpp:2", "solver/mid/y.cpp:1"])
        self.assertIn("3 include(s)", err)

    def test_a_folder_missing_from_the_table_fails(self):
        files = dict(CLEAN)
        files["new/n.cpp"] = '#include "low/a.h"\n'
        code, out, _ = self.check(files)
        self.assertEqual(code, 1)
        self.assertIn("new is on no floor", out)

    def test_a_malformed_table_is_refused(self):
        root, table = make_tree(self.tmp.name, CLEAN)
        for text in ["low 1 the floor second\n", "1 low x\n1 low again\n", "# nothing\n"]:
            with self.subTest(text=text):
                with open(table, "w", encoding="utf-8") as f:
                    f.write(text)
                code, out, err = run("--table", table, root)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("check-floors:", err)

    def compile_objects(self, files):
        """The list file naming the objects of files, laid out as a build tree lays them out."""
        cxx = os.environ.get("ZLV_CXX") or shutil.which("c++")
        if not cxx:
            self.skipTest("no C++ compiler")
        root, table = make_tree(self.tmp.name, files)
        objects = []
        for rel in files:
            obj = os.path.join(self.tmp.name, "build", "CMakeFiles", "lib.dir", "solver", rel + ".o")
            os.makedirs(os.path.dirname(obj), exist_ok=True)
            subprocess.run([cxx, "-c", "-O0", "-o", obj, os.path.join(root, rel)], check=True)
            objects.append(obj)
        listing = os.path.join(self.tmp.name, "objects.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(objects) + "\n")
        return root, table, listing

    def check_objects(self, files):
        root, table, listing = self.compile_objects(files)
        return run("--table", table, "--nm", os.environ.get("ZLV_NM") or "nm", "--objects", listing, root)

    def test_objects_that_call_downward_pass(self):
        self.assertEqual(self.check_objects(LINKED), (0, "", ""))

    def test_each_hidden_upward_or_sideways_call_is_named(self):
        code, out, err = self.check_objects({**LINKED, **HIDDEN})
        self.assertEqual(code, 1)
        self.assertEqual(out.splitlines(), [
            "solver/low/b.cpp: refers to midValue(), defined only in mid (floor 2), which is above it",
            "solver/low/b.cpp: refers to topValue(), defined only in top (floor 3), which is above it",
            "solver/low/d.cpp: refers to sideValue(), defined only in side (floor 1), which is beside it",
        ])
        self.assertIn("3 symbol reference(s)", err)

    def test_an_object_that_cannot_be_placed_is_refused(self):
        root, table, listing = self.compile_objects(LINKED)
        for name, objects in [("outside the tree", "/tmp/elsewhere/x.cpp.o\n"),
                              ("no such source", os.path.join(self.tmp.name, "solver", "low", "gone.cpp.o\n")),
                              ("empty list", "\n")]:
            with self.subTest(name=name):
                with open(listing, "w", encoding="utf-8") as f:
                    f.write(objects)
                code, out, err = run("--table", table, "--objects", listing, root)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("check-floors:", err)

    def test_the_projects_table_reads_and_lists(self):
        code, out, _ = run("--list")
        self.assertEqual(code, 0)
        lines = out.splitlines()
        self.assertTrue(lines)
        self.assertTrue(all("May include:" in l for l in lines), out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    SCRIPT = sys.argv.pop(1)
    unittest.main(verbosity=1)
