/*
 * problemModellingHelp.h -- the help texts of the modelling, objective and
 * solution methods of quarvo.problem.
 */
#ifndef QUARVO_PY_MODELLINGHELP_H
#define QUARVO_PY_MODELLINGHELP_H

/* Text constants for the modelling, objective and solution methods, each a character array built
   from adjacent literals that the compiler joins, so the line breaks a reader sees come from the
   \n escapes alone. Being inline constexpr, they can sit in a header included by several sources
   and still be one definition. The texts share one layout: a heading at the margin, its body
   indented by four spaces, and an empty line between sections. They are plain text, so a changed
   keyword or default must be changed in its synopsis by hand. */
inline constexpr const char qvr_help_addVariable[] =
    "Purpose:\n    Adds variables to the problem.\n\n"
    "Synopsis:\n    p.addVariable(*variables)\n\n"
    "Arguments:\n    variables  variables, in any nesting of lists, tuples, dictionaries,\n"
    "               iterators and NumPy arrays";
/* The example mixes a single constraint with a list: for a v of three elements it describes 1 + 3
   = 4 rows in one batch. */
inline constexpr const char qvr_help_addConstraint[] =
    "Purpose:\n    Adds constraints to the problem, as one batch of rows.\n\n"
    "Synopsis:\n    p.addConstraint(*constraints)\n\n"
    "Example:\n    p.addConstraint(x + y <= 4, [2*x - y >= 1 for x in v])";
inline constexpr const char qvr_help_addSOS[] =
    "Purpose:\n    Adds special ordered sets to the problem.\n\n"
    "Synopsis:\n    p.addSOS(*sets)";
inline constexpr const char qvr_help_addIndicator[] =
    "Purpose:\n    Adds indicator constraints: the implied constraint holds when the\n"
    "    binary variable of the condition takes the value it names.\n\n"
    "Synopsis:\n    p.addIndicator(condition, implied)\n    p.addIndicator((condition, implied), ...)\n\n"
    "Example:\n    p.addIndicator(z == 1, x + y <= 4)";
/* Both ends of the range count: first=2, last=4 names the three positions 2, 3 and 4. */
inline constexpr const char qvr_help_delVariable[] =
    "Purpose:\n    Deletes variables from the problem.\n\n"
    "Synopsis:\n    p.delVariable(index)\n    p.delVariable(first=f, last=l)\n\n"
    "Arguments:\n    index   a variable, index or name, or a collection of them\n"
    "    first, last   a range of positions, both included";
inline constexpr const char qvr_help_delConstraint[] =
    "Purpose:\n    Deletes constraints (indicator constraints included) from the problem.\n\n"
    "Synopsis:\n    p.delConstraint(index)\n    p.delConstraint(first=f, last=l)";
inline constexpr const char qvr_help_delSOS[] =
    "Purpose:\n    Deletes special ordered sets from the problem.\n\n"
    "Synopsis:\n    p.delSOS(index)\n    p.delSOS(first=f, last=l)";
/* With objidx left at its default 0, a call addresses the one objective that may be quadratic or
   nonlinear. */
inline constexpr const char qvr_help_setObjective[] =
    "Purpose:\n    Sets an objective and, optionally, the sense and the objective's controls.\n\n"
    "Synopsis:\n    p.setObjective(objective=None, sense=None, objidx=0, priority=None,\n"
    "                   weight=None, abstol=None, reltol=None)\n\n"
    "Further information:\n    Objective 0 may be linear, quadratic or nonlinear; the others must be linear.";
/* Unlike setObjective, the synopsis has no sense and no objidx, as new objectives go after the
   existing ones. */
inline constexpr const char qvr_help_addObjective[] =
    "Purpose:\n    Adds linear objectives after the existing ones.\n\n"
    "Synopsis:\n    p.addObjective(*objectives, priority=None, weight=None, abstol=None, reltol=None)";
inline constexpr const char qvr_help_getObjVal[] =
    "Purpose:\n    Returns the objective value at the solution of the last solve.\n\n"
    "Synopsis:\n    v = p.getObjVal()\n\n"
    "Further information:\n    Raises SolverError \"no solution available\" when the last solve left\n"
    "    no solution (none ran, it failed, the problem is infeasible or unbounded).";
inline constexpr const char qvr_help_getSolution[] =
    "Purpose:\n    Returns the solution: all values, or the values of the variables,\n"
    "    expressions, names and indices given.\n\n"
    "Synopsis:\n    x = p.getSolution(*args, flatten=False)\n\n"
    "Further information:\n    Each call reads the whole solution: ask for many values in one call.\n"
    "    The values are those of the last solve that ran (the nonlinear solve, the\n"
    "    MIP's incumbent or the LP's solution); SolverError \"no solution available\"\n"
    "    when it left none.";
inline constexpr const char qvr_help_getDual[] =
    "Purpose:\n    Returns dual values of rows: the change of the objective per unit\n"
    "    increase of the row's right-hand side.\n\nSynopsis:\n    d = p.getDual(*constraints)";
/* With right-hand side 4 and activity 3 the slack is 1; a >= row with right-hand side 1 and
   activity 3 gives -2. */
inline constexpr const char qvr_help_getSlack[] =
    "Purpose:\n    Returns slacks of rows: right-hand side minus the row's activity.\n\n"
    "Synopsis:\n    s = p.getSlack(*constraints)";
/* For example, coefficient 5, duals 2 and 1 and column entries 1 and 2 give 5 - (2*1 + 1*2) = 1. */
inline constexpr const char qvr_help_getRCost[] =
    "Purpose:\n    Returns reduced costs of columns: the objective's coefficient minus the\n"
    "    duals times the column (for a quadratic objective, its gradient there).\n\n"
    "Synopsis:\n    r = p.getRCost(*variables)";
inline constexpr const char qvr_help_getProbStatus[] =
    "Purpose:\n    Returns the status of the last solve as a code.\n\nSynopsis:\n    s = p.getProbStatus()";
inline constexpr const char qvr_help_getProbStatusString[] =
    "Purpose:\n    Returns the status of the last solve as a name, such as \"lp_optimal\".\n\n"
    "Synopsis:\n    s = p.getProbStatusString()";

#endif
