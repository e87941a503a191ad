#!/usr/bin/python3
"""Tests scripts/check-floors on small trees made in a fresh temporary folder,
and on copies of the project's own trees with an upward include and an
upward call planted in them.

usage: checkFloorsTest.py PATH-TO-check-floors

The check of compiled objects compiles its small trees with $ZLV_CXX (else
c++) and reads them with $ZLV_NM (else nm). $ZLV_FLOOR_OBJECTS names the
folder with the build's lists of each real tree's objects (<prefix>Objects.txt);
without it the planted calls are not checked.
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
tree solver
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


def write_files(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def make_tree(base, files, tree="solver", table_text=TABLE):
    """The tree's root and the table, laid out as in the repository: the
    table in scripts/, the tree's path from the folder above it."""
    root = os.path.join(base, tree)
    write_files(root, files)
    table = os.path.join(base, "scripts", "floors.txt")
    os.makedirs(os.path.dirname(table), exist_ok=True)
    with open(table, "w", encoding="utf-8") as f:
        f.write(table_text)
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
        for text in ["tree solver\nlow 1 the floor second\n", "tree solver\n1 low x\n1 low again\n", "# nothing\n",
                     # a floor outside any section, sections without floors or twice, a tree outside
                     "1 low x\ntree solver\n2 mid y\n", "tree solver\ntree other\n1 low x\n",
                     "tree solver\n1 low x\ntree other\n", "tree solver\n1 low x\ntree solver\n2 mid y\n",
                     "tree ../solver\n1 low x\n", "tree solver extra\n1 low x\n"]:
            with self.subTest(text=text):
                with open(table, "w", encoding="utf-8") as f:
                    f.write(text)
                code, out, err = run("--table", table, root)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("check-floors:", err)

    def compile_objects(self, files, tree="solver", table_text=TABLE):
        """The list file naming the objects of files, laid out as a build tree
        lays them out: under a folder named as the tree's last component."""
        root, table = make_tree(self.tmp.name, files, tree, table_text)
        objects = [compile_object(self, root, rel, os.path.join(self.tmp.name, "build", "CMakeFiles", "lib.dir"))
                   for rel in files]
        listing = os.path.join(self.tmp.name, "objects.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(objects) + "\n")
        return root, table, listing

    def check_objects(self, files, *options):
        root, table, listing = self.compile_objects(files)
        return run("--table", table, "--nm", NM, *options, "--objects", listing, root)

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

    def test_a_table_of_two_trees_checks_each_tree_by_its_own_floors(self):
        # The second tree has folders named as the first one's, on other
        # floors: mid may include top there, and top may not include mid.
        lib = {"top/t.h": "", "mid/m.cpp": '#include "top/t.h"\n', "mid/m.h": "",
               "top/u.cpp": '#include "../mid/m.h"\n'}
        text = TABLE + "\ntree lib/src\n0  top  the bottom here\n1  mid  above it\n"
        make_tree(self.tmp.name, lib, "lib/src", text)
        root, table = make_tree(self.tmp.name, CLEAN, "solver", text)
        lib_root = os.path.join(self.tmp.name, "lib", "src")
        broken = ["lib/src/top/u.cpp:1: includes \"../mid/m.h\": top (floor 0) may not include mid (floor 1), "
                  "which is above it"]
        # Every tree without ROOT; with ROOT (a trailing slash or not) its own tree only.
        for args, expected in [((), broken), ((root,), []), ((lib_root,), broken), ((lib_root + "/",), broken)]:
            with self.subTest(args=args):
                code, out, _ = run("--table", table, *args)
                self.assertEqual((code, out.splitlines()), (1 if expected else 0, expected))
        code, out, _ = run("--table", table, "--list")
        self.assertEqual(code, 0)
        blocks = out.split("\n\n")
        self.assertEqual(len(blocks), 2, out)
        self.assertEqual(blocks[1].splitlines(), [
            "    floor  folder         what it holds                                    may include",
            "     0     lib/src/top/   the bottom here                                  nothing",
            "     1     lib/src/mid/   above it                                         top"])
        # What a floor may include: the floor below by name, "and below" past it.
        header, *rows = blocks[0].splitlines()
        may = header.index("may include")
        self.assertEqual([(l[:11].strip(), l.split()[1], l[may:]) for l in rows], [
            ("0", "solver/low/pub.h", "nothing"), ("1", "solver/low/", "low/pub.h"),
            ("1", "solver/side/", "low/pub.h"), ("2", "solver/mid/", "low, side and below"),
            ("3", "solver/top/", "mid and below")])

    def test_a_tree_the_check_cannot_find_is_refused(self):
        text = TABLE + "\ntree gone\n0  low  a tree with no folder\n"
        root, table = make_tree(self.tmp.name, CLEAN, "solver", text)
        elsewhere = os.path.join(self.tmp.name, "other")
        os.makedirs(elsewhere)
        for args, says in [((), "tree gone"), ((elsewhere,), "tree of no section"),
                           (("--objects", "list.txt"), "name its ROOT")]:
            with self.subTest(args=args):
                code, out, err = run("--table", table, *args)
                self.assertEqual((code, out), (2, ""))
                self.assertIn(says, err)
        # Its own tree still checks.
        self.assertEqual(run("--table", table, root), (0, "", ""))

    def test_objects_of_a_tree_in_a_subfolder_are_placed_after_its_last_component(self):
        # As the module's objects lie: .../quarvolib_objects.dir/src/low/a.cpp.o
        # for the source python/src/low/a.cpp.
        text = "tree lib/src\n" + TABLE.split("tree solver\n", 1)[1]
        root, table, listing = self.compile_objects({**LINKED, **HIDDEN}, "lib/src", text)
        with open(listing, encoding="utf-8") as f:
            self.assertIn("/lib.dir/src/low/b.cpp.o", f.read())
        code, out, _ = run("--table", table, "--nm", NM, "--objects", listing, root)
        self.assertEqual(code, 1)
        self.assertEqual([l.split(": ")[0] for l in out.splitlines()],
                         ["lib/src/low/b.cpp", "lib/src/low/b.cpp", "lib/src/low/d.cpp"])

    def test_loops_of_references_are_listed_largest_first(self):
        files = {
            "low/a.cpp": "int b();\nint a() { return b(); }\n",
            "low/b.cpp": "int c();\nint b() { return c(); }\n",
            "low/c.cpp": "int a();\nint c() { return a(); }\n",
            "mid/m.cpp": "int a();\nint n();\nint m() { return a() + n(); }\n",
            "mid/n.cpp": "int m();\nint n() { return m(); }\n",
            "top/t.cpp": "int a();\nint t() { return a(); }\n",
        }
        code, out, err = self.check_objects(files, "--loops")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.splitlines(), ["3: low/a.cpp low/b.cpp low/c.cpp", "2: mid/m.cpp mid/n.cpp"])
        self.assertEqual(self.check_objects(LINKED, "--loops"), (0, "", ""))

    def test_the_projects_table_reads_and_lists_every_tree_as_the_readme_shows_it(self):
        code, out, _ = run("--list")
        self.assertEqual(code, 0)
        blocks = out.split("\n\n")
        listed = [block.splitlines()[1].split()[1].split("/")[0] for block in blocks]
        self.assertEqual(listed, [row[0].split("/")[0] for row in REAL_TREES])
        with open(os.path.join(REPOSITORY, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for block in blocks:
            self.assertTrue(block + "\n" in readme, "the README's layout section is not what --list prints:\n" + block)

    def test_an_upward_include_and_call_planted_in_each_real_tree_are_named(self):
        for tree, prefix, low, header, declaration, call in REAL_TREES:
            with self.subTest(tree=tree):
                base = tempfile.mkdtemp(dir=self.tmp.name)
                root = os.path.join(base, tree)
                shutil.copytree(os.path.join(REPOSITORY, tree), root)
                table = os.path.join(REPOSITORY, "scripts", "floors.txt")
                self.assertEqual(run("--table", table, root), (0, "", ""))
                planted = f"{low}/plantedUpward.cpp"
                depth = "../" * planted.count("/")
                write_files(root, {planted: f'#include "{depth}{header}"\n'})
                code, out, _ = run("--table", table, root)
                self.assertEqual(code, 1)
                self.assertEqual(len(out.splitlines()), 1, out)
                self.assertTrue(out.startswith(f"{tree}/{planted}:1: includes"), out)
                self.assertIn("above it", out)

                built = os.environ.get("ZLV_FLOOR_OBJECTS")
                if not built:
                    continue
                with open(os.path.join(built, f"{prefix}Objects.txt"), encoding="utf-8") as f:
                    objects = [line.strip() for line in f if line.strip()]
                write_files(root, {planted: f"{declaration}\nint plantedUpward() {{ return {call} ? 1 : 0; }}\n"})
                obj = compile_object(self, root, planted, os.path.join(base, "build", "lib.dir"))
                listing = os.path.join(base, "objects.txt")
                with open(listing, "w", encoding="utf-8") as f:
                    f.write("\n".join(objects + [obj]) + "\n")
                code, out, _ = run("--table", table, "--nm", NM, "--objects", listing, root)
                self.assertEqual(code, 1)
                self.assertEqual(len(out.splitlines()), 1, out)
                self.assertTrue(out.startswith(f"{tree}/{planted}: refers to"), out)
                self.assertIn("which is above it", out)


REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NM = os.environ.get("ZLV_NM") or "nm"

# The project's trees, one row each: the tree, the prefix of its CTest tests
# (and of its list of objects), a folder on a low floor, a header of a
# higher floor, and a function defined on that floor: its declaration and a
# call of it.
REAL_TREES = [
    ("solver", "solver", "context", "treesearch/cut.h",
     "namespace zelvio { int cut_family_of_type(int type); }", "zelvio::cut_family_of_type(0)"),
    ("qvrx/src", "qvrx", "core", "mip/qvrxMip.h", 'extern "C" int QVRXmipoptimize(void *prob, const char *flags);',
     "QVRXmipoptimize(nullptr, \"\")"),
    ("python/src", "python", "core", "init/initEnvironment.h", "int turnQVRXon(void);", "turnQVRXon()"),
]


def compile_object(test, root, rel, build):
    """The object of root/rel, at build/<root's last component>/rel.o."""
    cxx = os.environ.get("ZLV_CXX") or shutil.which("c++")
    if not cxx:
        test.skipTest("no C++ compiler")
    obj = os.path.join(build, os.path.basename(os.path.abspath(root)), rel + ".o")
    os.makedirs(os.path.dirname(obj), exist_ok=True)
    subprocess.run([cxx, "-c", "-O0", "-o", obj, os.path.join(root, rel)], check=True)
    return obj


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    SCRIPT = sys.argv.pop(1)
    unittest.main(verbosity=1)
