/*
 * problemFilesTest.cpp -- problem files, copies, queries into short and
 * long lists, bases, pivots and the save file, driven from Python inside
 * this program, so that the sanitizer build checks their C side: every
 * buffer the methods size from the optimizer's counts, the names read in
 * blocks and the lists filled in place.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "embeddedSupport.h"

namespace {

// Runs one Python script inside this program that takes a small problem through files, copies,
// queries, bases and the save file, and a test that gives the script a temporary directory to work
// in. The script checks itself with assert and sets ok in its last statement, so the C++ side can
// tell a complete run from one that stopped early. Its 300-character column name must come back
// whole from both file formats, and the queries get lists of 50 elements as well as empty ones.
const char kScript[] = R"(
import os
p = q.problem()
p.setOutputEnabled(False)
long = 'n' * 300
p.loadproblem('files', ['L', 'R', 'E'], [4, 12, 18], [0, 5, 0], [3, 5, 1], [0, 2, 4, 5], None,
              [0, 2, 1, 2, 2], [1, 3, 2, 2, 1], [0, 0, 0], [1e20, 1e20, 9],
              coltype=['S'], entind=[2], limit=[2], colnames=['x', long, 'z'], rownames=['a', 'b', 'c'])
for name, flags in (('m.lp', 'l'), ('m.mps', '')):
    p.write(name, flags)
    r = q.problem()
    r.read(name, flags)
    assert r.getnamelist(2) == ['x', long, 'z'], r.getnamelist(2)
    assert [v.name for v in r.getVariable()] == ['x', long, 'z']
    assert r.getVariable(first=0, last=2) == r.getVariable()
try:
    r.read('none.lp', 'l')
except q.SolverError:
    pass
c = p.copy()
assert c.getVariable(1) is p.getVariable(1)
p.chgcoltype([2], ['C'])
p.lpoptimize('')
for first, last in ((0, 2), (1, 2), (2, 2)):
    s, i, v = [9] * 50, [9] * 50, [9] * 50
    p.getrows(s, i, v, 1, first, last)
    p.getcols(s, i, v, 1, 0, 2)
    p.getcols(s, i, v, 100, 0, 2)
out = []
p.getnamelist(1)
p.getmqobj([], [], [], 0, 0, 2)
v = [1.0, 2.0, 3.0]
p.btran(v)
p.ftran(v)
order, rs, cs = [], [], []
p.getpivotorder(order)
p.getbasis(rs, cs)
nonbasic = [i for i, st in enumerate(rs) if st != 1]
assert nonbasic
p.getpivots(nonbasic[0], out, [], 100)
p.presolverow('L', [0, 1, 1], [1.0, 2.0, 3.0], 4.0, 100, [], [])
p.presolverow('L', [0, 1, 1], [1.0, 2.0, 3.0], 4.0, 0, [], [])
p.basisstability(0, 1, 0)
p.save('s.svf')
p.save()
p.restore('files')
p.writebasis()
p.readbasis('files.bss')
p.writebinsol('b.sol')
p.readbinsol('b.sol')
p.writeslxsol('x.slx')
p.readslxsol('x.slx')
p.writeprtsol('x.prt')
p.writesol('x.csv')
assert len(p.getlasterror()) < 512
ok = True
)";

TEST(ProblemFiles, RoundTripsQueriesAndTheSaveFileRunFromPython)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quarvofilesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::filesystem::path before = std::filesystem::current_path();
    // The script names its files without a directory. The working directory belongs to the whole
    // process, so it is put back before the temporary one is removed.
    std::filesystem::current_path(dir);
    Scope s;
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "q", s["q"]);
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    // The same dictionary serves as globals and locals, so ok, assigned at the script's top level,
    // can be found in it afterwards.
    PyObject *result = PyRun_String(kScript, Py_file_input, globals, globals);
    EXPECT_NE(result, nullptr) << takeError(nullptr);
    Py_XDECREF(result);
    // The lookup gives null if the script stopped before its last line, so this fails as well when
    // an assert did.
    EXPECT_EQ(PyDict_GetItemString(globals, "ok"), Py_True);
    Py_DECREF(globals);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

} // namespace
