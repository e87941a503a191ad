/*
 * problemMethods.h -- the optimizer-bound methods of quarvo.problem built so
 * far: their bodies, their forwarders and their rows of the method table,
 * in the table's order, with their help texts. solve is the second row of
 * optimize and comes first in the table.
 */
#ifndef QUARVO_PROBLEM_METHODS_H
#define QUARVO_PROBLEM_METHODS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Keeps one list of methods, each row giving a Python name, a C name and a help text, and expands
   it here into C++ prototypes. QVRX_PY_METHODS takes the name of another macro and applies it to
   each row in turn, so names, texts and order stay in one place for whatever expands the list.
   QVRX_PY_DECLARE is the expansion used here and is dropped afterwards, while the list stays
   defined for includers. The text for solve stands apart because solve has no row of its own.
   PY_SSIZE_T_CLEAN must precede the first inclusion of Python.h to take effect, so include this
   header before anything else that brings it in. */
inline constexpr const char qvr_help_solve[] =
    "Purpose:\n    Solves the problem: as optimize.\n\nSynopsis:\n    (solvestatus, solstatus) = p.solve(flags='')";

/* Passed by name as the third argument of the addmipsol row, where the other rows hold a string
   literal. A macro applied to the list must therefore treat doc as an expression that yields a
   const char pointer: joining it to a neighbouring literal, or turning it into a string with #,
   would fail or give the wrong text for this row. The pieces below are joined with nothing between
   them, so each line break of the help must be written as \n and each indent as spaces. Being
   inline, the array may be defined in every source that includes the header, and it lives for the
   whole program, as a method table's doc pointer needs. */
inline constexpr const char qvr_help_addmipsol[] =
    "Purpose:\n    Gives the next MIP search values of some columns to start from.\n\n"
    "Synopsis:\n    p.addmipsol(solval, colind=None, name=None)\n\n"
    "Further information:\n"
    "    Values of every column are checked as they are; values of some columns are\n"
    "    fixed (integer ones rounded) and an LP finds the others. When the next MIP\n"
    "    optimisation starts, before its first node, each solution given calls the\n"
    "    usersolnotify callbacks with its name and 1 when it is feasible, 0 when not.\n"
    "    A feasible one better than those before it becomes the incumbent, an integer\n"
    "    solution like those the search finds: right after its usersolnotify, the\n"
    "    intsol callbacks are called, its line goes to the log and the miplog,\n"
    "    gapnotify and checktime callbacks follow; the attribute mipsols counts it,\n"
    "    and the control maxmipsol too. preintsol is not called for it. Given\n"
    "    solutions serve that one optimisation.";

/* X(python name, C name, help text) */
#define QVRX_PY_METHODS(X) \
    X(addcols, addcols, "Purpose:\n    Adds columns, with their variables, to the problem.\n\nSynopsis:\n    p.addcols(objcoef, start, rowind, rowcoef, lb, ub, names=None, types=None)") \
    X(addgencons, addgencons, "Purpose:\n    Adds general constraints: max, min, and, or, abs of columns and values.\n\nSynopsis:\n    p.addgencons(contype, resultant, colstart, colind, valstart=None, val=None)") \
    X(addmipsol, addmipsol, qvr_help_addmipsol) \
    X(addobj, addobj, "Purpose:\n    Adds a linear objective.\n\nSynopsis:\n    p.addobj(colind, objcoef, priority=0, weight=1.0)") \
    X(addpwlcons, addpwlcons, "Purpose:\n    Adds piecewise-linear constraints: resultant follows colind along breakpoints (xval, yval).\n\nSynopsis:\n    p.addpwlcons(colind, resultant, start, xval, yval)") \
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
    X(delgencons, delgencons, "Purpose:\n    Deletes general constraints.\n\nSynopsis:\n    p.delgencons(conind)") \
    X(delobj, delobj, "Purpose:\n    Deletes objective objidx.\n\nSynopsis:\n    p.delobj(objidx)") \
    X(delpwlcons, delpwlcons, "Purpose:\n    Deletes piecewise-linear constraints.\n\nSynopsis:\n    p.delpwlcons(pwlind)") \
    X(delqmatrix, delqmatrix, "Purpose:\n    Removes the quadratic terms of a row; -1 those of the objective.\n\nSynopsis:\n    p.delqmatrix(row)") \
    X(fixmipentities, fixmipentities, "Purpose:\n    Fixes the MIP entities at their values in the best MIP solution.\n\nSynopsis:\n    p.fixmipentities(options)") \
    X(getdualray, getdualray, "Purpose:\n    Fills dray with a dual ray, one value per row, when the last LP has one.\n\nSynopsis:\n    p.getdualray(dray)") \
    X(getgencons, getgencons, "Purpose:\n    Fills the lists with general constraints first to last; returns the numbers of their columns and values.\n\nSynopsis:\n    (ncols, nvals) = p.getgencons(contype, resultant, colstart, colind, maxcols, valstart, val, maxvals, first, last)") \
    X(getinfeas, getinfeas, "Purpose:\n    Fills the lists with the infeasible columns and rows of the LP solution.\n\nSynopsis:\n    p.getinfeas(x, slack, duals, djs)") \
    X(getlastbarsol, getlastbarsol, "Purpose:\n    Fills the lists with the barrier's solution before crossover; returns its status.\n\nSynopsis:\n    status = p.getlastbarsol(x=None, slack=None, duals=None, djs=None)") \
    X(getlpsol, getlpsol, "Purpose:\n    Fills the lists with the LP solution.\n\nSynopsis:\n    p.getlpsol(x=None, slack=None, duals=None, djs=None)") \
    X(getlpsolval, getlpsolval, "Purpose:\n    Returns the value and reduced cost of a column, the slack and dual of a row.\n\nSynopsis:\n    (x, slack, dj, dual) = p.getlpsolval(col, row)") \
    X(getmipsol, getmipsol, "Purpose:\n    Fills the lists with the best MIP solution.\n\nSynopsis:\n    p.getmipsol(x=None, slack=None)") \
    X(getmipsolval, getmipsolval, "Purpose:\n    Returns a column's value and a row's slack in the best MIP solution.\n\nSynopsis:\n    (x, slack) = p.getmipsolval(col, row)") \
    X(getpresolvesol, getpresolvesol, "Purpose:\n    Fills the lists with the solution of the presolved problem.\n\nSynopsis:\n    p.getpresolvesol(x=None, slack=None, duals=None, djs=None)") \
    X(getprimalray, getprimalray, "Purpose:\n    Fills ray with a primal ray, one value per column, when the last LP has one.\n\nSynopsis:\n    p.getprimalray(ray)") \
    X(getpwlcons, getpwlcons, "Purpose:\n    Fills the lists with piecewise-linear constraints first to last; returns the number of their breakpoints.\n\nSynopsis:\n    npoints = p.getpwlcons(colind, resultant, start, xval, yval, maxpoints, first, last)") \
    X(getscaledinfeas, getscaledinfeas, "Purpose:\n    As getinfeas, for the scaled problem.\n\nSynopsis:\n    p.getscaledinfeas(x, slack, duals, djs)") \
    X(getunbvec, getunbvec, "Purpose:\n    Returns the variable or constraint whose edge showed the LP unbounded.\n\nSynopsis:\n    v = p.getunbvec()") \
    X(hasdualray, hasdualray, "Purpose:\n    Whether the last LP has a dual ray.\n\nSynopsis:\n    b = p.hasdualray()") \
    X(hasprimalray, hasprimalray, "Purpose:\n    Whether the last LP has a primal ray.\n\nSynopsis:\n    b = p.hasprimalray()") \
    X(iisall, iisall, "Purpose:\n    Finds every irreducible infeasible subsystem (IIS) of the problem.\n\nSynopsis:\n    p.iisall()") \
    X(iisclear, iisclear, "Purpose:\n    Forgets the results of the infeasibility analysis.\n\nSynopsis:\n    p.iisclear()") \
    X(iisfirst, iisfirst, "Purpose:\n    Finds a first IIS: mode 0 irreducible, 1 quick; returns 0 found, 1 none, 2 stopped.\n\nSynopsis:\n    status = p.iisfirst(mode)") \
    X(iisisolations, iisisolations, "Purpose:\n    Works out which members of IIS number iis are isolated.\n\nSynopsis:\n    p.iisisolations(iis)") \
    X(iisnext, iisnext, "Purpose:\n    Finds another IIS; returns 0 found, 1 none, 2 stopped.\n\nSynopsis:\n    status = p.iisnext()") \
    X(iisstatus, iisstatus, "Purpose:\n    Fills the lists with the sizes and infeasibilities of the problem and of each IIS; returns the number of IISs.\n\nSynopsis:\n    count = p.iisstatus(nrows, ncols, suminfeas, numinfeas)") \
    X(iiswrite, iiswrite, "Purpose:\n    Writes IIS number iis: filetype 0 a problem file, 1 a CSV table.\n\nSynopsis:\n    p.iiswrite(iis, filename, filetype, flags)") \
    X(loadlpsol, loadlpsol, "Purpose:\n    Loads an LP solution; returns the status.\n\nSynopsis:\n    status = p.loadlpsol(x=None, slack=None, duals=None, djs=None)") \
    X(loadbranchdirs, loadbranchdirs, "Purpose:\n    Gives columns for branching with their preferred directions.\n\nSynopsis:\n    p.loadbranchdirs(colind, dir=None)") \
    X(loaddelayedrows, loaddelayedrows, "Purpose:\n    Marks rows as delayed rows.\n\nSynopsis:\n    p.loaddelayedrows(rowind)") \
    X(loaddirs, loaddirs, "Purpose:\n    Loads branching directives: priorities, directions (U, D, N) and pseudo costs.\n\nSynopsis:\n    p.loaddirs(colind, priority=None, dir=None, uppseudo=None, downpseudo=None)") \
    X(loadmipsol, loadmipsol, "Purpose:\n    Loads a MIP solution; returns 0 when it was accepted.\n\nSynopsis:\n    status = p.loadmipsol(x)") \
    X(loadmodelcuts, loadmodelcuts, "Purpose:\n    Marks rows as model cuts.\n\nSynopsis:\n    p.loadmodelcuts(rowind)") \
    X(loadpresolvedirs, loadpresolvedirs, "Purpose:\n    Loads branching directives for the presolved problem.\n\nSynopsis:\n    p.loadpresolvedirs(colind, priority=None, dir=None, uppseudo=None, downpseudo=None)") \
    X(loadproblem, loadproblem, "Purpose:\n    Loads a whole problem, replacing the problem and its variables and constraints.\n\nSynopsis:\n    p.loadproblem(probname, rowtype, rhs, rng, objcoef, start, collen, rowind, rowcoef, lb, ub,\n                  objqcol1=None, objqcol2=None, objqcoef=None, qrowind=None, nrowqcoefs=None,\n                  rowqcol1=None, rowqcol2=None, rowqcoef=None, coltype=None, entind=None,\n                  limit=None, settype=None, setstart=None, setind=None, refval=None,\n                  colnames=None, rownames=None)") \
    X(loadsecurevecs, loadsecurevecs, "Purpose:\n    Marks rows and columns that presolve must keep.\n\nSynopsis:\n    p.loadsecurevecs(rowind, colind)") \
    X(lpoptimize, lpoptimize, "Purpose:\n    Solves the LP relaxation: flags 'p' primal, 'd' dual, 'b' barrier.\n\nSynopsis:\n    p.lpoptimize(flags='')") \
    X(mipoptimize, mipoptimize, "Purpose:\n    Solves the problem with its MIP entities.\n\nSynopsis:\n    p.mipoptimize(flags='')") \
    X(objsa, objsa, "Purpose:\n    Fills lower and upper with the ranges of the objective coefficients of the columns.\n\nSynopsis:\n    p.objsa(colind, lower, upper)") \
    X(optimize, optimize, "Purpose:\n    Solves the problem; returns the solve and solution status.\n\nSynopsis:\n    (solvestatus, solstatus) = p.optimize(flags='')") \
    X(postsolve, postsolve, "Purpose:\n    Takes the problem out of its presolved state.\n\nSynopsis:\n    p.postsolve()\n\nNot available in this library: raises SolverError.") \
    X(readdirs, readdirs, "Purpose:\n    Reads branching directives from a file.\n\nSynopsis:\n    p.readdirs(filename)") \
    X(refinemipsol, refinemipsol, "Purpose:\n    Re-optimises the continuous part of a MIP solution into refined; returns the status.\n\nSynopsis:\n    status = p.refinemipsol(options, flags, solution, refined)") \
    X(repairinfeas, repairinfeas, "Purpose:\n    Repairs an infeasible problem with one preference for all rows and bounds; returns the status.\n\nSynopsis:\n    status = p.repairinfeas(penalty, phase2, flags, lepref, gepref, lbpref, ubpref, delta)\n\n" \
    "Arguments:\n    penalty  'a': a violation v of a row side or bound costs v / its preference\n" \
    "    phase2   'n' the least-cost relaxation alone; 'o' then the objective, the cost kept\n             within (1 + delta) times the least\n" \
    "    flags    one character, the algorithm of the relaxed solves ('p', 'd', 'b'); ' ' the default\n" \
    "    lepref   preference of the upper sides of L, E and R rows (0 or less: they stay)\n" \
    "    gepref   of the lower sides of G, E and R rows\n    lbpref   of the finite lower bounds\n    ubpref   of the finite upper bounds\n" \
    "    delta    the slack of the second phase\n\n" \
    "Result:\n    0 solved: the problem's solution and status become the relaxed problem's; 1 the relaxed\n    problem is infeasible; 2 its second phase is unbounded; 3 its second phase did not end\n    optimal; 4 stopped. The problem's rows and bounds are unchanged.") \
    X(repairweightedinfeas, repairweightedinfeas, "Purpose:\n    Repairs an infeasible problem with a preference per row side and bound; returns the status.\n\nSynopsis:\n    status = p.repairweightedinfeas(lepref, gepref, lbpref, ubpref, phase2, delta, flags)") \
    X(repairweightedinfeasbounds, repairweightedinfeasbounds, "Purpose:\n    As repairweightedinfeas, with a largest relaxation per row side and bound.\n\nSynopsis:\n    status = p.repairweightedinfeasbounds(lepref, gepref, lbpref, ubpref, lerelax, gerelax, lbrelax, ubrelax, phase2, delta, flags)") \
    X(rhssa, rhssa, "Purpose:\n    Fills lower and upper with the ranges of the right-hand sides of the rows.\n\nSynopsis:\n    p.rhssa(rowind, lower, upper)") \
    X(setindicators, setindicators, "Purpose:\n    Makes rows indicator constraints of columns (complement 1: active at 1, -1: at 0).\n\nSynopsis:\n    p.setindicators(rowind, colind, complement)") \
    X(strongbranch, strongbranch, "Purpose:\n    Tries bound changes one at a time; fills objval and status.\n\nSynopsis:\n    p.strongbranch(colind, bndtype, bndval, iterlim, objval, status)") \
    X(tune, tune, "Purpose:\n    Tunes the controls: solves under each setting of the tuner method and keeps the fastest.\n\nSynopsis:\n    p.tune(flags='')") \
    X(tunerreadmethod, tunerreadmethod, "Purpose:\n    Reads the tuner method from a file.\n\nSynopsis:\n    p.tunerreadmethod(methodfile)") \
    X(tunerwritemethod, tunerwritemethod, "Purpose:\n    Writes the tuner method to a file.\n\nSynopsis:\n    p.tunerwritemethod(methodfile)") \
    X(writedirs, writedirs, "Purpose:\n    Writes the branching directives to a file.\n\nSynopsis:\n    p.writedirs(filename)") \
    X(basisstability, basisstability, "Purpose:\n    Returns a measure of the stability of the current basis.\n\nSynopsis:\n    v = p.basisstability(type, norm, scaled)") \
    X(bndsa, bndsa, "Purpose:\n    Fills the lists with the ranges over which the bounds of columns may move.\n\nSynopsis:\n    p.bndsa(colind, lblower=None, lbupper=None, ublower=None, ubupper=None)") \
    X(btran, btran, "Purpose:\n    Solves B'y = vec with the basis matrix; vec is replaced by y.\n\nSynopsis:\n    p.btran(vec)") \
    X(calcobjective, calcobjective, "Purpose:\n    Returns the objective value of a solution.\n\nSynopsis:\n    v = p.calcobjective(solution)") \
    X(calcobjn, calcobjn, "Purpose:\n    Returns the value of objective objidx at a solution (None: the current one).\n\nSynopsis:\n    v = p.calcobjn(objidx, solution=None)") \
    X(calcreducedcosts, calcreducedcosts, "Purpose:\n    Fills djs with the reduced costs that duals (and solution) give.\n\nSynopsis:\n    p.calcreducedcosts(duals, solution, djs)") \
    X(calcslacks, calcslacks, "Purpose:\n    Fills slacks with the slacks of the rows at a solution.\n\nSynopsis:\n    p.calcslacks(solution, slacks)") \
    X(calcsolinfo, calcsolinfo, "Purpose:\n    Returns a property of a solution and duals.\n\nSynopsis:\n    v = p.calcsolinfo(solution, duals, property)") \
    X(crossoverlpsol, crossoverlpsol, "Purpose:\n    Moves the current LP solution to a basic one; returns the status.\n\nSynopsis:\n    status = p.crossoverlpsol()") \
    X(dumpcontrols, dumpcontrols, "Purpose:\n    Prints the controls that differ from their defaults.\n\nSynopsis:\n    p.dumpcontrols()") \
    X(estimaterowdualranges, estimaterowdualranges, "Purpose:\n    Fills mindual and maxdual with estimated ranges of the duals of rows.\n\nSynopsis:\n    p.estimaterowdualranges(rowind, iterlim, mindual, maxdual)") \
    X(ftran, ftran, "Purpose:\n    Solves B x = vec with the basis matrix; vec is replaced by x.\n\nSynopsis:\n    p.ftran(vec)") \
    X(getattribinfo, getattribinfo, "Purpose:\n    Returns the id and type of an attribute.\n\nSynopsis:\n    (id, type) = p.getattribinfo(name)") \
    X(getbasis, getbasis, "Purpose:\n    Fills the lists with the statuses of rows and columns in the basis.\n\nSynopsis:\n    p.getbasis(rowstat, colstat)") \
    X(getbasisval, getbasisval, "Purpose:\n    Returns the basis statuses of a row and a column (None: not wanted).\n\nSynopsis:\n    (rowstat, colstat) = p.getbasisval(row, col)") \
    X(getcoef, getcoef, "Purpose:\n    Returns one coefficient of the matrix.\n\nSynopsis:\n    v = p.getcoef(row, col)") \
    X(getcols, getcols, "Purpose:\n    Fills the lists with the matrix columns first to last.\n\nSynopsis:\n    p.getcols(start, rowind, rowcoef, maxcoefs, first, last)") \
    X(getcoltype, getcoltype, "Purpose:\n    Fills coltype with the types of columns first to last.\n\nSynopsis:\n    p.getcoltype(coltype, first, last)") \
    X(getcontrolinfo, getcontrolinfo, "Purpose:\n    Returns the id and type of a control.\n\nSynopsis:\n    (id, type) = p.getcontrolinfo(name)") \
    X(getdirs, getdirs, "Purpose:\n    Fills the lists with the branching directives.\n\nSynopsis:\n    p.getdirs(indices, prios, branchdirs, uppseudo, downpseudo)") \
    X(getiisdata, getiisdata, "Purpose:\n    Fills the lists with the rows and columns of an IIS.\n\nSynopsis:\n    p.getiisdata(iis, rowind=None, colind=None, contype=None, bndtype=None, duals=None, djs=None,\n                isolationrows=None, isolationcols=None)") \
    X(getIndexFromName, getIndexFromName, "Purpose:\n    Returns the index of the row (type 1), column (2) or set (3) of a name, negative if none.\n\nSynopsis:\n    i = p.getIndexFromName(type, name)") \
    X(getindicators, getindicators, "Purpose:\n    Fills the lists with the indicator columns and complements of rows first to last.\n\nSynopsis:\n    p.getindicators(colind, complement, first, last)") \
    X(getlasterror, getlasterror, "Purpose:\n    Returns the optimizer's last error text for the problem.\n\nSynopsis:\n    text = p.getlasterror()") \
    X(getlb, getlb, "Purpose:\n    Fills lb with the lower bounds of columns first to last.\n\nSynopsis:\n    p.getlb(lb, first=0, last=cols - 1)") \
    X(getmessagestatus, getmessagestatus, "Purpose:\n    Returns whether a message code is printed.\n\nSynopsis:\n    status = p.getmessagestatus(msgcode)") \
    X(getmipentities, getmipentities, "Purpose:\n    Fills the lists with the MIP entities and sets.\n\nSynopsis:\n    p.getmipentities(coltype, colind, limit, settype, start, setcols, refval)") \
    X(getmqobj, getmqobj, "Purpose:\n    Fills the lists with the quadratic objective of columns first to last; returns the count.\n\nSynopsis:\n    n = p.getmqobj(start, colind, objqcoef, maxcoefs, first, last)") \
    X(getnamelist, getnamelist, "Purpose:\n    Returns the names of rows (type 1), columns (2) or sets (3) first to last.\n\nSynopsis:\n    names = p.getnamelist(type, first=0, last=count - 1)") \
    X(getobj, getobj, "Purpose:\n    Fills objcoef with the objective coefficients of columns first to last.\n\nSynopsis:\n    p.getobj(objcoef, first, last)") \
    X(getobjn, getobjn, "Purpose:\n    Fills objcoef with the coefficients of objective objidx.\n\nSynopsis:\n    p.getobjn(objidx, objcoef, first, last)") \
    X(getpivotorder, getpivotorder, "Purpose:\n    Fills pivotorder with the basic variables in pivot order.\n\nSynopsis:\n    p.getpivotorder(pivotorder)") \
    X(getpivots, getpivots, "Purpose:\n    Fills the lists with the candidates of the pivot that brings enter into the basis.\n\nSynopsis:\n    (objval, npiv) = p.getpivots(enter, outlist, x, maxpivots)") \
    X(getpresolvebasis, getpresolvebasis, "Purpose:\n    Fills the lists with the basis of the presolved problem.\n\nSynopsis:\n    p.getpresolvebasis(rowstat, colstat)") \
    X(getpresolvemap, getpresolvemap, "Purpose:\n    Fills the lists with the original indices of the presolved rows and columns.\n\nSynopsis:\n    p.getpresolvemap(rowmap, colmap)") \
    X(getqobj, getqobj, "Purpose:\n    Returns one entry of the quadratic objective.\n\nSynopsis:\n    v = p.getqobj(objqcol1, objqcol2)") \
    X(getqrowcoeff, getqrowcoeff, "Purpose:\n    Returns one quadratic coefficient of a row.\n\nSynopsis:\n    v = p.getqrowcoeff(row, rowqcol1, rowqcol2)") \
    X(getqrowqmatrix, getqrowqmatrix, "Purpose:\n    Fills the lists with a row's quadratic matrix over columns first to last; returns the count.\n\nSynopsis:\n    n = p.getqrowqmatrix(row, start, colind, rowqcoef, maxcoefs, first, last)") \
    X(getqrowqmatrixtriplets, getqrowqmatrixtriplets, "Purpose:\n    Fills the lists with a row's quadratic entries.\n\nSynopsis:\n    p.getqrowqmatrixtriplets(row, rowqcol1=None, rowqcol2=None, rowqcoef=None)") \
    X(getqrows, getqrows, "Purpose:\n    Fills rowind with the rows that have quadratic terms.\n\nSynopsis:\n    p.getqrows(rowind)") \
    X(getrhs, getrhs, "Purpose:\n    Fills rhs with the right-hand sides of rows first to last.\n\nSynopsis:\n    p.getrhs(rhs, first, last)") \
    X(getrhsrange, getrhsrange, "Purpose:\n    Fills rng with the ranges of rows first to last.\n\nSynopsis:\n    p.getrhsrange(rng, first, last)") \
    X(getrows, getrows, "Purpose:\n    Fills the lists with the matrix rows first to last.\n\nSynopsis:\n    p.getrows(start, colind, colcoef, maxcoefs, first, last)") \
    X(getrowtype, getrowtype, "Purpose:\n    Fills rowtype with the types of rows first to last.\n\nSynopsis:\n    p.getrowtype(rowtype, first, last)") \
    X(getub, getub, "Purpose:\n    Fills ub with the upper bounds of columns first to last.\n\nSynopsis:\n    p.getub(ub, first=0, last=cols - 1)") \
    X(loadbasis, loadbasis, "Purpose:\n    Loads a basis: one status per row and per column.\n\nSynopsis:\n    p.loadbasis(rowstat, colstat)") \
    X(loadpresolvebasis, loadpresolvebasis, "Purpose:\n    Loads a basis of the presolved problem.\n\nSynopsis:\n    p.loadpresolvebasis(rowstat, colstat)") \
    X(presolverow, presolverow, "Purpose:\n    Returns a row as the presolved problem sees it, filling the lists.\n\nSynopsis:\n    (rhs, status) = p.presolverow(rowtype, origcolind, origrowcoef, origrhs, maxcoefs, colind, rowcoef)") \
    X(readbasis, readbasis, "Purpose:\n    Reads a basis from a file.\n\nSynopsis:\n    p.readbasis(filename, flags='')") \
    X(readbinsol, readbinsol, "Purpose:\n    Reads a solution from a binary file.\n\nSynopsis:\n    p.readbinsol(filename, flags='')") \
    X(readslxsol, readslxsol, "Purpose:\n    Reads a solution from a text file.\n\nSynopsis:\n    p.readslxsol(filename, flags='')") \
    X(restore, restore, "Purpose:\n    Restores the problem saved under probname.\n\nSynopsis:\n    p.restore(probname, flags='')") \
    X(save, save, "Purpose:\n    Saves the whole problem state to a file (its name from the problem's without a file name).\n\nSynopsis:\n    p.save(filename=None)") \
    X(scale, scale, "Purpose:\n    Scales rows and columns by the given powers of 2.\n\nSynopsis:\n    p.scale(rowscale=None, colscale=None)\n\nNot available in this library: raises SolverError.") \
    X(setdefaultcontrol, setdefaultcontrol, "Purpose:\n    Resets one control to its default.\n\nSynopsis:\n    p.setdefaultcontrol(control)") \
    X(setdefaults, setdefaults, "Purpose:\n    Resets every control to its default.\n\nSynopsis:\n    p.setdefaults()") \
    X(setlogfile, setlogfile, "Purpose:\n    Writes the optimizer's messages also to a file.\n\nSynopsis:\n    p.setlogfile(filename)") \
    X(setmessagestatus, setmessagestatus, "Purpose:\n    Sets whether a message code is printed.\n\nSynopsis:\n    p.setmessagestatus(msgcode, status)") \
    X(setprobname, setprobname, "Purpose:\n    Sets the problem's name.\n\nSynopsis:\n    p.setprobname(probname)") \
    X(writebasis, writebasis, "Purpose:\n    Writes the basis to a file.\n\nSynopsis:\n    p.writebasis(filename='', flags='')") \
    X(writebinsol, writebinsol, "Purpose:\n    Writes the solution to a binary file.\n\nSynopsis:\n    p.writebinsol(filename, flags='')") \
    X(writeprtsol, writeprtsol, "Purpose:\n    Writes the solution to a printable file.\n\nSynopsis:\n    p.writeprtsol(filename, flags='')") \
    X(writeslxsol, writeslxsol, "Purpose:\n    Writes the solution to a text file.\n\nSynopsis:\n    p.writeslxsol(filename, flags='')") \
    X(writesol, writesol, "Purpose:\n    Writes the solution to a CSV file.\n\nSynopsis:\n    p.writesol(filename, flags='')") \
    X(interrupt, interrupt, "Purpose:\n    Stops a running solve for the given reason.\n\nSynopsis:\n    p.interrupt(reason)")

/* Turns one row into two prototypes by pasting the C name onto two prefixes: the row addcols gives
   QVRX_PY_addcols and QVRX_PY_wrapper_addcols. pyname and doc are accepted but not used, since the
   macro must take the same three arguments as each row supplies. Both functions have the shape of
   PyCFunctionWithKeywords, so a table entry pointing at one needs METH_VARARGS | METH_KEYWORDS and
   a cast to PyCFunction; with other flags Python would call it with the wrong number of arguments.
   Each prototype carries its own semicolon, so rows need no separator between them. */
#define QVRX_PY_DECLARE(pyname, name, doc)                                                         \
    PyObject *QVRX_PY_##name(PyObject *self, PyObject *args, PyObject *kwds);                      \
    PyObject *QVRX_PY_wrapper_##name(PyObject *self, PyObject *args, PyObject *kwds);
/* Passes the macro's name without arguments, so it is not expanded until the rows have been
   substituted and are scanned again; that is how X becomes QVRX_PY_DECLARE in each of them. A new
   row is declared here automatically, but a body is still needed for both names, or the link fails
   where they are used. A row entered twice passes unnoticed at this point, because repeating an
   identical prototype is legal. When editing the list, keep the backslash as the last character of
   each line but the final one, and put no // comment inside, since joined lines would make it
   swallow the rows after it. */
QVRX_PY_METHODS(QVRX_PY_DECLARE)
#undef QVRX_PY_DECLARE

#endif
