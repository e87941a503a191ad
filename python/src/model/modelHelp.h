/*
 * modelHelp.h -- the help texts of the module's nonlinear functions.
 */
#ifndef QUARVO_MODEL_HELP_H
#define QUARVO_MODEL_HELP_H

/* Both parameters must be string literals, since the text is put together by joining adjacent
   literals at compile time. With the name "sin" the synopsis reads "r = quarvo.sin(t)" and the
   example "quarvo.sin(2.0), quarvo.sin(x + 1)". What is said here appears in the help of each
   elementary function, so it has to hold for all of them. */
#define QVR_ELEMENTARY_HELP(name, what)                                                                         \
    "Purpose:\n    " what "\n\n"                                                                                 \
    "Synopsis:\n    r = quarvo." name "(t)\n\n"                                                                  \
    "Argument:\n    t   a number, a variable, term or expression, or a NumPy array of them\n\n"                  \
    "Example:\n    quarvo." name "(2.0), quarvo." name "(x + 1)\n\n"                                             \
    "Further information:\n    A number gives a float (the C library's value: NaN or an infinity outside\n"     \
    "    the domain); a modelling object gives a nonlinear expression; an array gives a\n"                       \
    "    new array of the results, element by element."

/* The method table rows in modelFunctions.h refer to these arrays by name, and Python keeps only
   the pointer, so the text must live as long as the module. Being inline, each array can be
   defined in a header that several source files include. */
inline constexpr const char qvr_help_sin[] = QVR_ELEMENTARY_HELP("sin", "The sine.");
inline constexpr const char qvr_help_cos[] = QVR_ELEMENTARY_HELP("cos", "The cosine.");
inline constexpr const char qvr_help_tan[] = QVR_ELEMENTARY_HELP("tan", "The tangent.");
inline constexpr const char qvr_help_asin[] = QVR_ELEMENTARY_HELP("asin", "The arc sine.");
inline constexpr const char qvr_help_acos[] = QVR_ELEMENTARY_HELP("acos", "The arc cosine.");
inline constexpr const char qvr_help_atan[] = QVR_ELEMENTARY_HELP("atan", "The arc tangent.");
inline constexpr const char qvr_help_exp[] = QVR_ELEMENTARY_HELP("exp", "The exponential.");
/* The shared remark on the domain matters here: the C library's log gives minus infinity at 0 and
   NaN at -1. */
inline constexpr const char qvr_help_log[] = QVR_ELEMENTARY_HELP("log", "The natural logarithm.");
inline constexpr const char qvr_help_log10[] = QVR_ELEMENTARY_HELP("log10", "The logarithm to base 10.");
inline constexpr const char qvr_help_abs[] = QVR_ELEMENTARY_HELP("abs", "The absolute value.");
inline constexpr const char qvr_help_sqrt[] = QVR_ELEMENTARY_HELP("sqrt", "The square root.");
/* Zero and NaN are spelled out because the shared text speaks of NaN outside the domain, whereas
   sign answers NaN with 0.0. */
inline constexpr const char qvr_help_sign[] =
    QVR_ELEMENTARY_HELP("sign", "The sign: -1.0, 1.0, or 0.0 for zero and NaN.");
inline constexpr const char qvr_help_erf[] = QVR_ELEMENTARY_HELP("erf", "The error function.");
inline constexpr const char qvr_help_erfc[] = QVR_ELEMENTARY_HELP("erfc", "The complementary error function.");

#undef QVR_ELEMENTARY_HELP

/* Takes the function's name and the noun for the prose separately: "max" and "maximum" give "The
   maximum of its arguments" and "quarvo.max(x, y, 3)". Both ways of calling are described in one
   text because they share one method table row. */
#define QVR_EXTREMUM_HELP(name, what)                                                                           \
    "Purpose:\n    The " what " of its arguments, as a nonlinear expression.\n\n"                                \
    "Synopsis:\n    r = quarvo." name "(t1, t2, ...)\n    r = quarvo." name "(sequence)\n\n"                     \
    "Arguments:\n    numbers, variables, terms and expressions; or one list, tuple, other sequence\n"            \
    "    or one-dimensional NumPy array of them\n\n"                                                             \
    "Example:\n    quarvo." name "(x, y, 3), quarvo." name "([x, y])\n\n"                                        \
    "Further information:\n    A single object is returned itself. A list or tuple given alone is held by\n"    \
    "    the expression, so changing it later changes the expression."

inline constexpr const char qvr_help_max[] = QVR_EXTREMUM_HELP("max", "maximum");
inline constexpr const char qvr_help_min[] = QVR_EXTREMUM_HELP("min", "minimum");

#undef QVR_EXTREMUM_HELP

/* In the first example both pieces give 2 at x = 1, so the function is continuous there; beyond 3
   the last piece goes on, giving 6 at x = 5. The second example jumps from 4 to 2 at x = 1, and
   needs the None key because constants name no variable. */
inline constexpr const char qvr_help_pwl[] =
    "Purpose:\n    A piecewise-linear function of one variable.\n\n"
    "Synopsis:\n    f = quarvo.pwl(pieces)\n\n"
    "Argument:\n    pieces   a dictionary from intervals (a, b), a <= b, to the function on that\n"
    "             interval: a number or a linear expression of the one variable; the\n"
    "             key None names the variable when every piece is constant\n\n"
    "Example:\n    quarvo.pwl({(0, 1): 2*x, (1, 3): x + 1}), quarvo.pwl({(0, 1): 4, (1, 2): 2, None: x})\n\n"
    "Further information:\n    Intervals may leave gaps and the function may jump between them; they must not\n"
    "    overlap. A gap is bridged by a straight line, and outside the intervals the\n"
    "    first and the last piece go on.";

/* The derivatives argument is given by keyword, since the positional arguments after f are all
   operands; the method table row therefore accepts keywords. In the example, f receives two floats
   for x and y, and 2.0 and 3.0 would give 7.0. */
inline constexpr const char qvr_help_user[] =
    "Purpose:\n    A call of a Python function inside a nonlinear expression.\n\n"
    "Synopsis:\n    u = quarvo.user(f, t1, ..., tn, derivatives=None)\n\n"
    "Arguments:\n    f             the function, called with n floats\n"
    "    t1, ..., tn   numbers, variables, terms or expressions (spread a list: *xs)\n"
    "    derivatives   \"never\" (the default), \"always\" or \"ondemand\": whether f also returns\n"
    "                  its partial derivatives; True means \"always\"\n\n"
    "Example:\n    quarvo.user(lambda a, b: a * b + 1, x, y)";

#endif
