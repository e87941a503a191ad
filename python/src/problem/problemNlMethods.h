/*
 * problemNlMethods.h -- the methods of quarvo.problem that drive and edit the
 * nonlinear problem: their bodies, forwarders and method-table rows, with
 * their help texts.
 */
#ifndef QUARVO_PROBLEM_NL_METHODS_H
#define QUARVO_PROBLEM_NL_METHODS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>


/* X(python name, C name, help text) */
#define QVRX_PY_NL_METHODS(X) \
    X(addcoefs, addcoefs, "Purpose:\n    Adds nonlinear coefficients: factor times a formula of token types and values.\n\nSynopsis:\n    p.addcoefs(rowindex, colindex, factor, fstart, parsed, type, value)") \
    X(loadcoefs, loadcoefs, "Purpose:\n    Replaces the nonlinear coefficients.\n\nSynopsis:\n    p.loadcoefs(rowindex, colindex, factor, fstart, parsed, type, value)") \
    X(chgccoef, chgccoef, "Purpose:\n    Changes a nonlinear coefficient given as text.\n\nSynopsis:\n    p.chgccoef(row, col, factor, formula)") \
    X(chgnlcoef, chgnlcoef, "Purpose:\n    Changes a nonlinear coefficient given as tokens.\n\nSynopsis:\n    p.chgnlcoef(row, col, factor, parsed, type, value)") \
    X(delcoefs, delcoefs, "Purpose:\n    Deletes nonlinear coefficients.\n\nSynopsis:\n    p.delcoefs(rowind, colind)") \
    X(getccoef, getccoef, "Purpose:\n    Returns a nonlinear coefficient as its factor and text.\n\nSynopsis:\n    (factor, formula) = p.getccoef(row, col, maxbytes)") \
    X(getcoefformula, getcoefformula, "Purpose:\n    Returns a nonlinear coefficient's factor and tokens.\n\nSynopsis:\n    (factor, ntokens, types, values) = p.getcoefformula(row, col, parsed, maxtypes)") \
    X(getcoefs, getcoefs, "Purpose:\n    Fills the lists with the rows and columns of the nonlinear coefficients.\n\nSynopsis:\n    p.getcoefs(rowind=None, colind=None)") \
    X(evaluatecoef, evaluatecoef, "Purpose:\n    Returns the value of a nonlinear coefficient at the current point.\n\nSynopsis:\n    v = p.evaluatecoef(row, col)") \
    X(evaluateformula, evaluateformula, "Purpose:\n    Returns the value of a formula at the current point.\n\nSynopsis:\n    v = p.evaluateformula(parsed, type, values)") \
    X(addvars, addvars, "Purpose:\n    Makes columns nonlinear variables.\n\nSynopsis:\n    p.addvars(colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound)") \
    X(loadvars, loadvars, "Purpose:\n    Replaces the nonlinear variables.\n\nSynopsis:\n    p.loadvars(colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound)") \
    X(chgvar, chgvar, "Purpose:\n    Changes the settings of a nonlinear variable; None leaves one as it is.\n\nSynopsis:\n    p.chgvar(col, detrow=None, initstepbound=None, stepbound=None, penalty=None, damp=None,\n              initial=None, value=None, tolset=None, history=None, converged=None, vartype=None)\n\nFurther information:\n    initial is the column's start point in the nonlinear solves (0, moved into its bounds, when\n    none is given).") \
    X(getvar, getvar, "Purpose:\n    Returns the 15 settings of a nonlinear variable.\n\nSynopsis:\n    t = p.getvar(col)") \
    X(delvars, delvars, "Purpose:\n    Makes nonlinear variables plain columns again.\n\nSynopsis:\n    p.delvars(colind)") \
    X(chgdeltatype, chgdeltatype, "Purpose:\n    Changes the delta types of columns.\n\nSynopsis:\n    p.chgdeltatype(varind, deltatypes, values)") \
    X(chgcascadenlimit, chgcascadenlimit, "Purpose:\n    Changes the cascading limit of a column.\n\nSynopsis:\n    p.chgcascadenlimit(col, limit)") \
    X(adddfs, adddfs, "Purpose:\n    Adds distribution factors.\n\nSynopsis:\n    p.adddfs(colindex, rowindex, value)") \
    X(loaddfs, loaddfs, "Purpose:\n    Replaces the distribution factors.\n\nSynopsis:\n    p.loaddfs(colindex, rowindex, value)") \
    X(chgdf, chgdf, "Purpose:\n    Changes a distribution factor; returns it.\n\nSynopsis:\n    v = p.chgdf(col, row, value)") \
    X(getdf, getdf, "Purpose:\n    Returns a distribution factor.\n\nSynopsis:\n    v = p.getdf(col, row)") \
    X(addtolsets, addtolsets, "Purpose:\n    Adds tolerance sets of nine values each.\n\nSynopsis:\n    p.addtolsets(tol)") \
    X(loadtolsets, loadtolsets, "Purpose:\n    Replaces the tolerance sets.\n\nSynopsis:\n    p.loadtolsets(tol)") \
    X(chgtolset, chgtolset, "Purpose:\n    Changes a tolerance set.\n\nSynopsis:\n    p.chgtolset(tolset, status, tols)") \
    X(gettolset, gettolset, "Purpose:\n    Fills tols with a tolerance set; returns its status.\n\nSynopsis:\n    status = p.gettolset(tolset, tols)") \
    X(deltolsets, deltolsets, "Purpose:\n    Deletes tolerance sets.\n\nSynopsis:\n    p.deltolsets(tolind)") \
    X(chgrowstatus, chgrowstatus, "Purpose:\n    Changes the nonlinear status of a row.\n\nSynopsis:\n    p.chgrowstatus(row, status)") \
    X(getrowstatus, getrowstatus, "Purpose:\n    Returns the nonlinear status of a row.\n\nSynopsis:\n    status = p.getrowstatus(row)") \
    X(chgrowwt, chgrowwt, "Purpose:\n    Changes the penalty weight of a row.\n\nSynopsis:\n    p.chgrowwt(row, weight)") \
    X(getrowwt, getrowwt, "Purpose:\n    Returns the penalty weight of a row.\n\nSynopsis:\n    w = p.getrowwt(row)") \
    X(getcolinfo, getcolinfo, "Purpose:\n    Returns an information item of a column.\n\nSynopsis:\n    v = p.getcolinfo(infotype, colindex)") \
    X(getrowinfo, getrowinfo, "Purpose:\n    Returns an information item of a row.\n\nSynopsis:\n    v = p.getrowinfo(infotype, rowindex)") \
    X(getslpsol, getslpsol, "Purpose:\n    Fills the lists with the nonlinear solution.\n\nSynopsis:\n    p.getslpsol(x=None, slack=None, duals=None, djs=None)") \
    X(nlpoptimize, nlpoptimize, "Purpose:\n    Solves the nonlinear problem by the local solver that the control zlv_solver\n    chooses: libzelvio1310 (the default, -1, and 1: an interior-point method unless\n    zlv_algorithm chooses another), or successive linear programming over Clp (0,\n    and the fallback when libzelvio1310 cannot be loaded). A problem with integer\n    columns is searched by a depth-first branch and bound whose nodes are such\n    local solves; multistart jobs are one local solve each.\n\nSynopsis:\n    p.nlpoptimize(flags='')") \
    X(msaddjob, msaddjob, "Purpose:\n    Adds a multistart job: start values of columns and control settings.\n\nSynopsis:\n    p.msaddjob(description, ivcols, ivvalues, control, job_object)") \
    X(msaddcustompreset, msaddcustompreset, "Purpose:\n    Adds a multistart preset of count jobs with start values and control settings.\n\nSynopsis:\n    p.msaddcustompreset(description, preset, count, ivcols, ivvalues, control, job_object)") \
    X(msaddpreset, msaddpreset, "Purpose:\n    Adds a multistart preset of at most maxjobs jobs.\n\nSynopsis:\n    p.msaddpreset(description, preset, maxjobs, data)") \
    X(msclear, msclear, "Purpose:\n    Empties the multistart pool.\n\nSynopsis:\n    p.msclear()") \
    X(fixpenalties, fixpenalties, "Purpose:\n    Fixes the penalty columns of the nonlinear problem; returns the status.\n\nSynopsis:\n    status = p.fixpenalties()\n\nNot available in this library: raises SolverError.") \
    X(validatekkt, validatekkt, "Purpose:\n    Checks the optimality conditions at the nonlinear solution.\n\nSynopsis:\n    p.validatekkt(mode, respectbasis, updatemult, violtarget)") \
    X(validaterow, validaterow, "Purpose:\n    Reports a row at the current nonlinear point.\n\nSynopsis:\n    p.validaterow(row)") \
    X(validatevector, validatevector, "Purpose:\n    The sum of violations, its scaled form and the objective at a vector of column values.\n\nSynopsis:\n    (suminf, sumscaledinf, objval) = p.validatevector(solution)") \
    X(cascade, cascade, "Purpose:\n    Cascades the determined columns.\n\nSynopsis:\n    p.cascade()\n\nNot available in this library: raises SolverError.") \
    X(cascadeorder, cascadeorder, "Purpose:\n    Orders the columns for cascading.\n\nSynopsis:\n    p.cascadeorder()\n\nNot available in this library: raises SolverError.") \
    X(construct, construct, "Purpose:\n    Builds the nonlinear problem's own structures.\n\nSynopsis:\n    p.construct()") \
    X(unconstruct, unconstruct, "Purpose:\n    Removes the nonlinear problem's own structures.\n\nSynopsis:\n    p.unconstruct()") \
    X(reinitialize, reinitialize, "Purpose:\n    Forgets the nonlinear solution.\n\nSynopsis:\n    p.reinitialize()") \
    X(presolve, presolve, "Purpose:\n    Presolves the nonlinear problem.\n\nSynopsis:\n    p.presolve()\n\nNot available in this library: raises SolverError.") \
    X(printmemory, printmemory, "Purpose:\n    Prints the size of the nonlinear problem.\n\nSynopsis:\n    p.printmemory()") \
    X(printevalinfo, printevalinfo, "Purpose:\n    Prints what the evaluation of formulas holds.\n\nSynopsis:\n    p.printevalinfo()") \
    X(scaling, scaling, "Purpose:\n    Scales the nonlinear problem.\n\nSynopsis:\n    p.scaling()\n\nNot available in this library: raises SolverError.") \
    X(setcurrentiv, setcurrentiv, "Purpose:\n    Makes the current values the initial values.\n\nSynopsis:\n    p.setcurrentiv()") \
    X(updatelinearization, updatelinearization, "Purpose:\n    Updates the linearisation at the current point.\n\nSynopsis:\n    p.updatelinearization()\n\nNot available in this library: raises SolverError.") \
    X(validate, validate, "Purpose:\n    Reports the violations at the current nonlinear point.\n\nSynopsis:\n    p.validate()")

/* Turns one row of the method list into two prototypes, one for the body and one for the
   forwarder. The row X(addcoefs, addcoefs, "...") becomes QVRX_PY_addcoefs and
   QVRX_PY_wrapper_addcoefs, both taking self, args and kwds. Only the second field is used here.
   The Python name and the help text must still be parameters, because a macro used as X has to
   accept all three fields of a row. A new method therefore needs its row in the list and a
   definition under exactly the C name given there; a body spelled differently compiles, but
   whatever refers to the declared name then fails to link. */
#define QVRX_PY_NL_DECLARE(pyname, name, doc)                                                      \
    PyObject *QVRX_PY_##name(PyObject *self, PyObject *args, PyObject *kwds);                      \
    PyObject *QVRX_PY_wrapper_##name(PyObject *self, PyObject *args, PyObject *kwds);
/* Expands the whole list once. No semicolon follows, since each prototype brings its own. The
   helper macro is undefined straight after, while the list macro stays defined so that a source
   including this header can expand it again with another X. When editing the list, end every row
   but the last with a backslash, and put no // comment between rows: lines are joined before
   comments are removed, so such a comment would swallow all the rows after it. Commas inside a
   help text do no harm, as they sit within a string literal. */
QVRX_PY_NL_METHODS(QVRX_PY_NL_DECLARE)
#undef QVRX_PY_NL_DECLARE

#endif
