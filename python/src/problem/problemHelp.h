/*
 * problemHelp.h -- the help texts of quarvo.problem and its methods.
 */
#ifndef QUARVO_PY_PROBLEMHELP_H
#define QUARVO_PY_PROBLEMHELP_H

/* Holds the help texts as character arrays that live as long as the program, as Python needs,
   since it keeps pointers to such texts and does not copy them. Being inline, each array is one
   object however many source files include it. The compiler joins neighbouring literals with
   nothing between them, so each line break has to be written as \n. The texts share section titles
   and a four-space indent, and several describe the same behaviour, so they have to be changed
   together. */
inline constexpr const char qvr_help_problem[] =
    "An optimization problem.\n\n"
    "Synopsis:\n    p = quarvo.problem(*elements, name=None, sense=quarvo.minimize)\n\n"
    "Arguments:\n    elements   variables, constraints, SOS and an objective, in any nesting of\n"
    "               lists, tuples, dictionaries, iterators and NumPy arrays; each element\n"
    "               goes where its first object says; a string names the problem\n"
    "    name       the problem's name (\"noname\" when none is given)\n"
    "    sense      quarvo.minimize or quarvo.maximize\n\n"
    "Example:\n    with quarvo.problem(name='diet', sense=quarvo.maximize) as p:\n        p.setControl('feastol', 1e-7)\n\n"
    "Further information:\n    After a with block the problem is released: its methods raise\n"
    "    \"Problem is not initialized\" until it is reset or constructed again.";

inline constexpr const char qvr_help_problem_name[] =
    "Purpose:\n    Returns the problem's name.\n\n"
    "Synopsis:\n    n = p.name()";

/* The form of the argument decides the form of the result: by this text 'cols' gives a bare value,
   while ['cols'] gives a dictionary with one entry. */
inline constexpr const char qvr_help_problem_getAttrib[] =
    "Purpose:\n    Returns attributes of the problem.\n\n"
    "Synopsis:\n    a = p.getAttrib(*names, solveidx=None)\n\n"
    "Arguments:\n    names      none: a dictionary of every attribute; one name or id: its value;\n"
    "               a list, tuple or iterator of them, or several: a dictionary keyed\n"
    "               by the lower-case names and the ids\n"
    "    solveidx   the objective whose attributes a multi-objective solve gave\n\n"
    "Example:\n    p.getAttrib('cols'), p.getAttrib(['rows', 'cols'])\n\n"
    "Further information:\n    Names are in all lower or all upper case. The attributes 'solstatus'\n"
    "    and 'solvestatus' are members of quarvo.SolStatus and quarvo.SolveStatus.\n\n"
    "Related topics:\n    getControl, attributes";

/* Refers to getAttrib for the accepted forms of names, so a change to that text changes the
   meaning of this one. */
inline constexpr const char qvr_help_problem_getControl[] =
    "Purpose:\n    Returns controls of the problem.\n\n"
    "Synopsis:\n    c = p.getControl(*names, objidx=None)\n\n"
    "Arguments:\n    names    as for getAttrib\n"
    "    objidx   an objective: its controls priority, weight, abstol, reltol and rhs\n\n"
    "Example:\n    p.getControl('feastol'), p.getControl(objidx=0)\n\n"
    "Related topics:\n    setControl, controls";

/* The two synopsis lines are two ways to call one method, a single pair or a dictionary, and both
   take objidx. */
inline constexpr const char qvr_help_problem_setControl[] =
    "Purpose:\n    Sets controls of the problem.\n\n"
    "Synopsis:\n    p.setControl(name, value, objidx=None)\n    p.setControl({name: value, ...}, objidx=None)\n\n"
    "Arguments:\n    name     a control's name (all lower or all upper case) or id\n"
    "    value    an integer for an integer control, a number for a floating-point\n"
    "             control, a str for a string control\n"
    "    objidx   an objective: sets its priority (an integer), weight, abstol, reltol\n"
    "             or rhs (floats)\n\n"
    "Example:\n    p.setControl('feastol', 1e-7)\n    p.setControl({'presolve': 0, 'feastol': 1e-7})\n\n"
    "Related topics:\n    getControl, controls";

/* The name "noname" also stands in qvr_help_problem as the default; the two must agree. */
inline constexpr const char qvr_help_problem_reset[] =
    "Purpose:\n    Empties the problem: no variables, constraints or objective, the name\n"
    "    \"noname\", minimisation, and the module's control values.\n\n"
    "Synopsis:\n    p.reset()";

/* The returned problem is what "as p" binds in the example of qvr_help_problem. */
inline constexpr const char qvr_help_problem_enter[] =
    "Purpose:\n    Starts a with block; returns the problem.";

/* Python lets an exception go on only when __exit__ returns a false value, so this text holds as
   long as the method does that. What a released problem answers afterwards is told in
   qvr_help_problem. */
inline constexpr const char qvr_help_problem_exit[] =
    "Purpose:\n    Ends a with block: releases the problem's optimizer data. An exception\n"
    "    raised inside the block goes on.";

#endif
