/*
 * bindMethods.h -- the optimizer-bound methods of quarvo.problem built so
 * far: their bodies, their forwarders and their rows of the method table,
 * in the table's order, with their help texts. solve is the second row of
 * optimize and comes first in the table.
 */
#ifndef QUARVO_BIND_METHODS_H
#define QUARVO_BIND_METHODS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Keeps the Python name, C name and help text of each method in one list macro, which takes
   another macro as its argument and applies it to each row. Here the list is expanded into
   prototypes; bindForwarders.cpp expands the same rows into forwarders, so a row added once
   reaches both. The help for solve stands outside the list because it shares the C functions of
   optimize: a second row with the C name optimize would define that forwarder twice. Rows keep the
   method table's order, and all but the last end in a backslash, since a missing one cuts the list
   short. */
inline constexpr const char qvr_help_solve[] =
    "Purpose:\n    Solves the problem: as optimize.\n\nSynopsis:\n    (solvestatus, solstatus) = p.solve(flags='')";

/* X(python name, C name, help text) */
#define QVRX_PY_METHODS(X) \
    X(addcols, addcols, "Purpose:\n    Adds columns, with their variables, to the problem.\n\nSynopsis:\n    p.addcols(objcoef, start, rowind, rowcoef, lb, ub, names=None, types=None)") \
    X(addmipsol, addmipsol, "Purpose:\n    Gives the next MIP search values of some columns to start from.\n\nSynopsis:\n    p.addmipsol(solval, colind=None, name=None)") \
    X(addobj, addobj, "Purpose:\n    Adds a linear objective.\n\nSynopsis:\n    p.addobj(colind, objcoef, priority=0, weight=1.0)") \
    X(addqmatrix, addqmatrix, "Purpose:\n    Adds quadratic terms to a row.\n\nSynopsis:\n    p.addqmatrix(row, rowqcol1, rowqcol2, rowqcoef)") \
    X(addrows, addrows, "Purpose:\n    Adds rows, with their constraints, to the problem.\n\nSynopsis:\n    p.addrows(rowtype, rhs, start, colind, rowcoef, range=None, names=None)") \
    X(addsetnames, addsetnames, "Purpose:\n    Names sets first to last.\n\nSynopsis:\n    p.addsetnames(names, first=0, last=sets - 1)") \
    X(chgbounds, chgbounds, "Purpose:\n    Changes bounds of columns: type 'L', 'U' or 'B'.\n\nSynopsis:\n    p.chgbounds(colind, bndtype, bndval)") \
    X(chgcoef, chgcoef, "Purpose:\n    Changes one coefficient of the matrix.\n\nSynopsis:\n    p.chgcoef(row, col, coef)") \
    X(chgcoltype, chgcoltype, "Purpose:\n    Changes the types of columns in the optimizer.\n\nSynopsis:\n    p.chgcoltype(colind, coltype)") \
    X(chgglblimit, chgglblimit, "Purpose:\n    Changes the limits of semi-continuous and partially integer columns.\n\nSynopsis:\n    p.chgglblimit(colind, limit)") \
    X(chgmcoef, chgmcoef, "Purpose:\n    Changes coefficients of the matrix.\n\nSynopsis:\n    p.chgmcoef(rowind, colind, rowcoef)") \
    X(chgmqobj, chgmqobj, "Purpose:\n    Changes entries of the quadratic objective.\n\nSynopsis:\n    p.chgmqobj(objqcol1, objqcol2, objqcoef)") \
    X(chgobjn, chgobjn, "Purpose:\n    Changes coefficients of objective objidx.\n\nSynopsis:\n    p.chgobjn(objidx, colind, objcoef)") \
    X(chgobj, chgobj, "Purpose:\n    Changes objective coefficients; column -1 is the constant.\n\nSynopsis:\n    p.chgobj(colind, objcoef)") \
    X(chgobjsense, chgobjsense, "Purpose:\n    Minimises for 1, maximises otherwise.\n\nSynopsis:\n    p.chgobjsense(objsense)") \
    X(chgqobj, chgqobj, "Purpose:\n    Changes one entry of the quadratic objective.\n\nSynopsis:\n    p.chgqobj(objqcol1, objqcol2, objqcoef)") \
    X(chgqrowcoeff, chgqrowcoeff, "Purpose:\n    Changes one quadratic coefficient of a row.\n\nSynopsis:\n    p.chgqrowcoeff(row, rowqcol1, rowqcol2, rowqcoef)") \
    X(chgrhs, chgrhs, "Purpose:\n    Changes right-hand sides.\n\nSynopsis:\n    p.chgrhs(rowind, rhs)") \
    X(chgrhsrange, chgrhsrange, "Purpose:\n    Makes rows range rows with the given ranges.\n\nSynopsis:\n    p.chgrhsrange(rowind, rng)") \
    X(chgrowtype, chgrowtype, "Purpose:\n    Changes row types: 'L', 'G', 'E', 'R' or 'N'.\n\nSynopsis:\n    p.chgrowtype(rowind, rowtype)") \
    X(copycontrols, copycontrols, "Purpose:\n    Copies the controls of another problem.\n\nSynopsis:\n    p.copycontrols(src)") \
    X(delindicators, delindicators, "Purpose:\n    Removes the indicators of rows first to last.\n\nSynopsis:\n    p.delindicators(first=0, last=rows - 1)") \
    X(delobj, delobj, "Purpose:\n    Deletes objective objidx.\n\nSynopsis:\n    p.delobj(objidx)") \
    X(delqmatrix, delqmatrix, "Purpose:\n    Removes the quadratic terms of a row; -1 those of the objective.\n\nSynopsis:\n    p.delqmatrix(row)") \
    X(fixmipentities, fixmipentities, "Purpose:\n    Fixes the MIP entities at their values in the best MIP solution.\n\nSynopsis:\n    p.fixmipentities(options)") \
    X(getdualray, getdualray, "Purpose:\n    Fills dray with a dual ray, one value per row, when the last LP has one.\n\nSynopsis:\n    p.getdualray(dray)") \
    X(getinfeas, getinfeas, "Purpose:\n    Fills the lists with the infeasible columns and rows of the LP solution.\n\nSynopsis:\n    p.getinfeas(x, slack, duals, djs)") \
    X(getlastbarsol, getlastbarsol, "Purpose:\n    Fills the lists with the barrier's solution before crossover; returns its status.\n\nSynopsis:\n    status = p.getlastbarsol(x=None, slack=None, duals=None, djs=None)") \
    X(getlpsol, getlpsol, "Purpose:\n    Fills the lists with the LP solution.\n\nSynopsis:\n    p.getlpsol(x=None, slack=None, duals=None, djs=None)") \
    X(getlpsolval, getlpsolval, "Purpose:\n    Returns the value and reduced cost of a column, the slack and dual of a row.\n\nSynopsis:\n    (x, slack, dj, dual) = p.getlpsolval(col, row)") \
    X(getmipsol, getmipsol, "Purpose:\n    Fills the lists with the best MIP solution.\n\nSynopsis:\n    p.getmipsol(x=None, slack=None)") \
    X(getmipsolval, getmipsolval, "Purpose:\n    Returns a column's value and a row's slack in the best MIP solution.\n\nSynopsis:\n    (x, slack) = p.getmipsolval(col, row)") \
    X(getpresolvesol, getpresolvesol, "Purpose:\n    Fills the lists with the solution of the presolved problem.\n\nSynopsis:\n    p.getpresolvesol(x=None, slack=None, duals=None, djs=None)") \
    X(getprimalray, getprimalray, "Purpose:\n    Fills ray with a primal ray, one value per column, when the last LP has one.\n\nSynopsis:\n    p.getprimalray(ray)") \
    X(getscaledinfeas, getscaledinfeas, "Purpose:\n    As getinfeas, for the scaled problem.\n\nSynopsis:\n    p.getscaledinfeas(x, slack, duals, djs)") \
    X(getunbvec, getunbvec, "Purpose:\n    Returns the variable or constraint whose edge showed the LP unbounded.\n\nSynopsis:\n    v = p.getunbvec()") \
    X(hasdualray, hasdualray, "Purpose:\n    Whether the last LP has a dual ray.\n\nSynopsis:\n    b = p.hasdualray()") \
    X(hasprimalray, hasprimalray, "Purpose:\n    Whether the last LP has a primal ray.\n\nSynopsis:\n    b = p.hasprimalray()") \
    X(loadlpsol, loadlpsol, "Purpose:\n    Loads an LP solution; returns the status.\n\nSynopsis:\n    status = p.loadlpsol(x=None, slack=None, duals=None, djs=None)") \
    X(loadmipsol, loadmipsol, "Purpose:\n    Loads a MIP solution; returns 0 when it was accepted.\n\nSynopsis:\n    status = p.loadmipsol(x)") \
    X(loadproblem, loadproblem, "Purpose:\n    Loads a whole problem, replacing the problem and its variables and constraints.\n\nSynopsis:\n    p.loadproblem(probname, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub,\n                  objqcol1=None, objqcol2=None, objqcoef=None, qrowind=None, nrowqcoefs=None,\n                  rowqcol1=None, rowqcol2=None, rowqcoef=None, coltype=None, entind=None,\n                  limit=None, settype=None, setstart=None, setind=None, refval=None,\n                  colnames=None, rownames=None)") \
    X(lpoptimize, lpoptimize, "Purpose:\n    Solves the LP relaxation: flags 'p' primal, 'd' dual, 'b' barrier.\n\nSynopsis:\n    p.lpoptimize(flags='')") \
    X(mipoptimize, mipoptimize, "Purpose:\n    Solves the problem with its MIP entities.\n\nSynopsis:\n    p.mipoptimize(flags='')") \
    X(optimize, optimize, "Purpose:\n    Solves the problem; returns the solve and solution status.\n\nSynopsis:\n    (solvestatus, solstatus) = p.optimize(flags='')") \
    X(postsolve, postsolve, "Purpose:\n    Takes the problem out of its presolved state.\n\nSynopsis:\n    p.postsolve()") \
    X(refinemipsol, refinemipsol, "Purpose:\n    Re-optimises the continuous part of a MIP solution into refined; returns the status.\n\nSynopsis:\n    status = p.refinemipsol(options, flags, solution, refined)") \
    X(strongbranch, strongbranch, "Purpose:\n    Tries bound changes one at a time; fills objval and status.\n\nSynopsis:\n    p.strongbranch(colind, bndtype, bndval, iterlim, objval, status)") \
    X(interrupt, interrupt, "Purpose:\n    Stops a running solve for the given reason.\n\nSynopsis:\n    p.interrupt(reason)")

/* Turns one row into two prototypes by pasting the C name, the second argument, onto two prefixes;
   the Python name and the help text are dropped here. The row chgobj, for example, yields
   QVRX_PY_chgobj and QVRX_PY_wrapper_chgobj. Both have CPython's signature for functions taking
   keywords, so a table row needs METH_VARARGS | METH_KEYWORDS, and kwds is NULL when the caller
   passes no keywords. A definition must repeat these parameter types exactly: with others, C++
   takes it as a separate overload and the declared function stays undefined at link time. */
#define QVRX_PY_DECLARE(pyname, name, doc)                                                         \
    PyObject *QVRX_PY_##name(PyObject *self, PyObject *args, PyObject *kwds);                      \
    PyObject *QVRX_PY_wrapper_##name(PyObject *self, PyObject *args, PyObject *kwds);
/* The macro is passed by name, without parentheses, so it is expanded only once the list has put a
   row's arguments behind it. It must therefore be defined before this line and may go right after
   it, while the list itself stays defined for the sources that include this header. Each prototype
   carries its own semicolon, which is why the rows need no separator and none follows this line.
   Commas within the help texts do no harm, since a string literal counts as a single macro
   argument. A row whose function has no definition still compiles here and shows up only at link
   time, once something refers to it. */
QVRX_PY_METHODS(QVRX_PY_DECLARE)
#undef QVRX_PY_DECLARE

#endif
