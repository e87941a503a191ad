/*
 * problemModelChange.cpp -- the methods that change a loaded problem: bounds,
 * coefficients, types, limits, right-hand sides and ranges, the objective
 * and its sense, the quadratic objective and rows; copying controls;
 * deleting indicators, objectives and quadratic matrices; fixing the MIP
 * entities.
 */
#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* A method whose arguments are two or three sequences of one length. */
struct ListMethod {
    // The parser's format, with one O for each of the nargs sequences.
    const char *format;
    // The keyword names, ended by a null pointer. The first nargs of them are also the ones the
    // missing-argument message lists.
    const char *const *kw;
    const char *const *legacy;
    // Either 2 or 3. listMethod treats a value other than 2 as three when it parses, and the
    // arrays of fixed size 3 allow no more.
    int nargs;
    // How each sequence is converted, in argument order. A method with two sequences leaves the
    // third entry zero, and it is not read.
    int kinds[3];
    bool missingOnParseFailure; /* the missing-argument message replaces a parse error */
    bool objective;             /* changes the objective: the nonlinear part is taken back first */
    // Receives the converted arrays in argument order, untyped, and must read each one as the type
    // its kind produces. The array memory stays with listMethod, which frees it right after the
    // call.
    int (*call)(QVRXprob prob, int n, void *const *arrays);
};

// Runs the whole course for a table entry: parse, refuse None, convert each sequence, take back
// the nonlinear objective where asked, call the optimizer, and free the arrays. The first sequence
// sets the common length and the others are held to it.
PyObject *listMethod(const ListMethod &m, PyObject *self, PyObject *args, PyObject *kwds)
{
    PyObject *objects[3] = {nullptr, nullptr, nullptr};
    const int parsed = m.nargs == 2 ? qo_ParseTupleAndKeywords(args, kwds, m.format, m.kw, m.legacy, &objects[0],
                                                               &objects[1])
                                    : qo_ParseTupleAndKeywords(args, kwds, m.format, m.kw, m.legacy, &objects[0],
                                                               &objects[1], &objects[2]);
    // Returning at once keeps the parser's own exception. With missingOnParseFailure set, control
    // goes on and the failure counts as a missing argument.
    if (!parsed && !m.missingOnParseFailure) return nullptr;
    bool missing = !parsed;
    for (int k = 0; k < m.nargs; ++k) missing = missing || qo_none(objects[k]);
    if (missing) {
        // After a failed parse an exception is already pending; it must go before the
        // missing-argument error is set. When an argument was merely None there is nothing to
        // clear.
        PyErr_Clear();
        qo_PyErr_MissingArgsRange(m.kw, 0, m.nargs);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    // All three start null so that the clean-up loop can run over the whole array, whichever
    // conversion failed and however many sequences the method has.
    void *arrays[3] = {nullptr, nullptr, nullptr};
    bool ok = true;
    // Stops at the first failure through ok, leaving the later arrays null. For example, with
    // colind [4, 7] the length becomes 2, and a bndval list is then converted against 2.
    for (int k = 0; k < m.nargs && ok; ++k) ok = conv_obj2arr(p, &n, objects[k], &arrays[k], m.kinds[k]) == 0;
    // Comes after the conversions, so that a bad argument is reported while the nonlinear
    // objective is still in place.
    if (ok && m.objective) ok = check_nl_unconstruct(p) == 0;
    QVRXprob prob = p->prob;
    if (ok) ok = qo_released([&] { return m.call(prob, static_cast<int>(n), arrays); });
    // Reached on success and failure alike, since nothing returns between the first conversion and
    // this loop. An early return added above would leak the arrays.
    for (void *&a : arrays) qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
    return qo_done(self, ok);
}

// The cast is unchecked: T has to match the kind at position k in the table, which is int for
// QO_ROW and QO_COL, char for QO_CHAR and double for QO_DOUBLE.
template <class T>
T *as(void *const *arrays, int k)
{
    return static_cast<T *>(arrays[k]);
}

/* One row, column or set. */
bool index(PyObject *value, problem_s *p, int *out, int kind)
{
    // Turns the 0 or -1 result into a bool, so that callers can chain lookups with && and stop at
    // the first that fails.
    return ObjInt2int(value, p, out, kind) == 0;
}

} // namespace

PyObject *QVRX_PY_chgbounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "bndtype", "bndval", nullptr};
    static const char *const legacy[] = {"mindex", "qbtype", "bnd", nullptr};
    // The lambda captures nothing, which lets it convert to the plain function pointer in the
    // table. The table is static and const, so it is built once and shared by all calls.
    static const ListMethod m = {"OOO", kw, legacy, 3, {QO_COL, QO_CHAR, QO_DOUBLE}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgbounds(prob, n, as<int>(a, 0), as<char>(a, 1), as<double>(a, 2));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgcoltype(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "coltype", nullptr};
    static const char *const legacy[] = {"mindex", "qctype", nullptr};
    // Types are converted as characters, one for each column, so coltype must have as many entries
    // as colind.
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_COL, QO_CHAR}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgcoltype(prob, n, as<int>(a, 0), as<char>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgglblimit(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "limit", nullptr};
    static const char *const legacy[] = {"mindex", "dlimit", nullptr};
    // Column k of the first sequence gets limit k of the second: colind [2, 5] with limit [10.0,
    // 3.0] sets 10.0 for column 2 and 3.0 for column 5.
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_COL, QO_DOUBLE}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgglblimit(prob, n, as<int>(a, 0), as<double>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgmcoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "colind", "rowcoef", nullptr};
    static const char *const legacy[] = {"mrow", "mcol", "dval", nullptr};
    // The entry with missingOnParseFailure set: a call the parser refuses gets the message naming
    // rowind, colind and rowcoef, as a None argument does. The row and column lists are paired
    // entry by entry, so each coefficient has its own cell.
    static const ListMethod m = {"OOO", kw, legacy, 3, {QO_ROW, QO_COL, QO_DOUBLE}, true, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgmcoef(prob, n, as<int>(a, 0), as<int>(a, 1), as<double>(a, 2));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgmqobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objqcol1", "objqcol2", "objqcoef", nullptr};
    static const char *const legacy[] = {"mqcol1", "mqcol2", "dval", nullptr};
    // Both index lists are resolved as columns, and entry k of each forms the pair that
    // coefficient k belongs to. The optimizer's function takes a 64-bit count, to which n widens.
    static const ListMethod m = {"OOO", kw, legacy, 3, {QO_COL, QO_COL, QO_DOUBLE}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgmqobj64(prob, n, as<int>(a, 0), as<int>(a, 1), as<double>(a, 2));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "objcoef", nullptr};
    static const char *const legacy[] = {"mindex", "obj", nullptr};
    // Sets the objective flag, so check_nl_unconstruct runs before the coefficients change; if it
    // fails, QVRXchgobj is not called.
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_COL, QO_DOUBLE}, false, true,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgobj(prob, n, as<int>(a, 0), as<double>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgrhs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "rhs", nullptr};
    static const char *const legacy[] = {"mindex", "rhs", nullptr};
    // The first sequence holds rows here, so it is resolved with QO_ROW. With QO_COL a constraint
    // object would be looked up among the wrong kind.
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_ROW, QO_DOUBLE}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgrhs(prob, n, as<int>(a, 0), as<double>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgrhsrange(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "rng", nullptr};
    static const char *const legacy[] = {"mindex", "rng", nullptr};
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_ROW, QO_DOUBLE}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgrhsrange(prob, n, as<int>(a, 0), as<double>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgrowtype(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "rowtype", nullptr};
    static const char *const legacy[] = {"mindex", "qrtype", nullptr};
    // Pairs row lookups with character types, so the lambda must read the second array as char;
    // reading it as another type would run past its end.
    static const ListMethod m = {"OO", kw, legacy, 2, {QO_ROW, QO_CHAR}, false, false,
                                 [](QVRXprob prob, int n, void *const *a) {
                                     return QVRXchgrowtype(prob, n, as<int>(a, 0), as<char>(a, 1));
                                 }};
    return listMethod(m, self, args, kwds);
}

PyObject *QVRX_PY_chgobjn(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objidx", "colind", "objcoef", nullptr};
    int objidx = 0;
    PyObject *colind = nullptr, *objcoef = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iOO", kw, nullptr, &objidx, &colind, &objcoef)) return nullptr;
    // Conversion of the two sequences is left to qo_objectiveChange, which addobj uses as well;
    // the lambda supplies just the optimizer call, with objidx carried in from here.
    return qo_objectiveChange(self, colind, objcoef, [&](QVRXprob prob, int n, const int *cols, const double *coef) {
        return qo_released([&] { return QVRXchgobjn(prob, objidx, n, cols, coef); });
    });
}

PyObject *QVRX_PY_chgcoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", "coef", nullptr};
    static const char *const legacy[] = {"irow", "icol", "dval", nullptr};
    PyObject *row = nullptr, *col = nullptr;
    double coef = 0.0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOd", kw, legacy, &row, &col, &coef)) return nullptr;
    problem_s *p = qo_problem(self);
    int i = 0, j = 0;
    // The row is looked up first, and the column only if that succeeded. On failure i or j may
    // still be 0, a valid index, so ok has to guard the optimizer call.
    const bool ok = index(row, p, &i, QO_ROW) && index(col, p, &j, QO_COL);
    QVRXprob prob = p->prob;
    return qo_done(self, ok && qo_released([&] { return QVRXchgcoef(prob, i, j, coef); }));
}

PyObject *QVRX_PY_chgqobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objqcol1", "objqcol2", "objqcoef", nullptr};
    static const char *const legacy[] = {"icol", "jcol", "dval", nullptr};
    PyObject *col1 = nullptr, *col2 = nullptr;
    double coef = 0.0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOd", kw, legacy, &col1, &col2, &coef)) return nullptr;
    problem_s *p = qo_problem(self);
    int i = 0, j = 0;
    // The single-term counterpart of chgmqobj: one pair of columns and one coefficient, needing no
    // arrays and so nothing to free.
    const bool ok = index(col1, p, &i, QO_COL) && index(col2, p, &j, QO_COL);
    QVRXprob prob = p->prob;
    return qo_done(self, ok && qo_released([&] { return QVRXchgqobj(prob, i, j, coef); }));
}

PyObject *QVRX_PY_chgqrowcoeff(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "rowqcol1", "rowqcol2", "rowqcoef", nullptr};
    static const char *const legacy[] = {"irow", "icol", "jcol", "dval", nullptr};
    PyObject *row = nullptr, *col1 = nullptr, *col2 = nullptr;
    double coef = 0.0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOd", kw, legacy, &row, &col1, &col2, &coef)) return nullptr;
    problem_s *p = qo_problem(self);
    int r = 0, i = 0, j = 0;
    // Three lookups in argument order, one row and two columns. The coefficient needs none, as the
    // parser already made it a double.
    const bool ok = index(row, p, &r, QO_ROW) && index(col1, p, &i, QO_COL) && index(col2, p, &j, QO_COL);
    QVRXprob prob = p->prob;
    return qo_done(self, ok && qo_released([&] { return QVRXchgqrowcoeff(prob, r, i, j, coef); }));
}

PyObject *QVRX_PY_chgobjsense(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objsense", nullptr};
    static const char *const legacy[] = {"sense", nullptr};
    int objsense = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, legacy, &objsense)) return nullptr;
    problem_s *p = qo_problem(self);
    // Reduces the argument to two values: 1 stays 1, and any other integer becomes -1.
    const int sense = objsense == 1 ? 1 : -1;
    QVRXprob prob = p->prob;
    QSLPprob slp = p->slpprob;
    /* A problem with nonlinear content is solved by the nonlinear library,
     * which keeps its own sense. */
    if ((p->nlcount != 0 || p->nlobjective != 0) && slp != nullptr)
        return qo_done(self, qo_released([&] { return QSLPsetdblcontrol(slp, QSLP_DCTRL_OBJSENSE, sense); }));
    // Taken when there is neither a nonlinear count nor a nonlinear objective, and also when the
    // problem has no nonlinear handle to set the control on.
    return qo_done(self, qo_released([&] { return QVRXchgobjsense(prob, sense); }));
}

PyObject *QVRX_PY_copycontrols(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"src", nullptr};
    PyObject *src = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &src)) return nullptr;
    // Has to come before qo_problem(src), whose result is used as a problem structure. Instances
    // of subclasses pass the check too.
    if (!PyObject_TypeCheck(src, &quarvo_problemType)) {
        PyErr_SetString(qpy_model_exc, "A problem must be passed for copying controls");
        return nullptr;
    }
    problem_s *source = qo_problem(src);
    // An object of the right type may still lack a loaded problem, so the source is checked before
    // its handle is read.
    if (checkProblemIsInitialized(source) != 0) return nullptr;
    QVRXprob prob = qo_problem(self)->prob, from = source->prob;
    return qo_done(self, qo_released([&] { return QVRXcopycontrols(prob, from); }));
}

PyObject *QVRX_PY_delindicators(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"first", "last", nullptr};
    static const char *const legacy[] = {"start", "end", nullptr};
    problem_s *p = qo_problem(self);
    int64_t rows = 0;
    // Read ahead of the parsing because last defaults to the final row: with 10 rows a call
    // without arguments covers 0 to 9. A problem without rows gets its own error, since it has no
    // valid range.
    if (!qo_intattrib(p, QVRX_IATTR_ROWS, &rows)) return qo_result(self, nullptr);
    if (rows == 0) {
        PyErr_SetString(qpy_interf_exc, "No rows in problem, cannot use delindicators()");
        return nullptr;
    }
    int first = 0, last = static_cast<int>(rows - 1);
    if (!qo_ParseTupleAndKeywords(args, kwds, "|ii", kw, legacy, &first, &last)) return nullptr;
    // The range is inclusive at both ends, so last must stay below the row count, and first equal
    // to last selects a single row.
    if (first < 0 || last >= rows || first > last) {
        PyErr_Format(qpy_interf_exc,
                     "Arguments %s and %s must be such that %s <= %s and must be within the range of rows", kw[0],
                     kw[1], kw[0], kw[1]);
        return nullptr;
    }
    QVRXprob prob = p->prob;
    return qo_done(self, qo_released([&] { return QVRXdelindicators(prob, first, last); }));
}

PyObject *QVRX_PY_delobj(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"objidx", nullptr};
    int objidx = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, nullptr, &objidx)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // Runs through qo_held, as QVRXaddobj does in addobj, and not through qo_released like most
    // calls here.
    return qo_done(self, qo_held([&] { return QVRXdelobj(prob, objidx); }));
}

PyObject *QVRX_PY_delqmatrix(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", nullptr};
    PyObject *row = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &row)) return nullptr;
    problem_s *p = qo_problem(self);
    int irow = -1;
    /* An integer passes as it is: -1 stands for the quadratic objective. */
    if (!index(row, p, &irow, QO_ROW)) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    // The row was resolved above and a failed lookup has already returned, so the result depends
    // on the optimizer's answer alone.
    return qo_done(self, qo_released([&] { return QVRXdelqmatrix(prob, irow); }));
}

PyObject *QVRX_PY_fixmipentities(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"options", nullptr};
    int options = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, nullptr, &options)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // The options integer is passed on as given, which leaves its meaning and its checking to the
    // optimizer.
    return qo_done(self, qo_released([&] { return QVRXfixmipentities(prob, options); }));
}
