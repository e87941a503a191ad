/*
 * problemNlData.cpp -- the methods that set and read the nonlinear problem's
 * data: coefficients and formulas, nonlinear variables, distribution
 * factors, tolerance sets, row status and weights, information items and
 * the nonlinear solution. Each converts its arguments, calls one QSLP
 * function with the interpreter lock released and converts the results.
 */
#include <limits.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemNlCall.h"
#include "problemNlMethods.h"
#include "problemSolutionLists.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// Lets Python code change and query the data of a problem's nonlinear part. A typical method
// parses its arguments under the current or the legacy keyword names, checks plain values,
// converts index objects and lists into C arrays, and passes a lambda to nlCall, which finds the
// handle, runs the library function and turns a failure into an exception. The add and load
// variants share one helper and differ in the library function and message they pass. Converted
// arrays belong to the method's own frame and outlive the call. Optional single values travel as
// pointers, null when not given.
PyObject *interfaceError(const char *text)
{
    // Whatever a failed conversion left pending is dropped, so a caller such as chgtolset ends
    // with this text alone.
    PyErr_Clear();
    PyErr_SetString(qpy_interf_exc, text);
    return nullptr;
}

/* A number as these methods take one: an int (bool included), a NumPy
 * signed integer scalar, or a float. */
bool isNumber(PyObject *o)
{
    // Python's bool is a subclass of int and numpy.float64 a subclass of float, so both pass. A
    // string or a Decimal is turned away here, although float() would accept a Decimal.
    return PyLong_Check(o) || PyFloat_Check(o) || npIsSignedIntScalar(o);
}

/* An integer setting or index: an int or any NumPy integer scalar. */
bool isInteger(PyObject *o)
{
    // Floats are refused even when whole, so 3.0 is no index or setting.
    return PyLong_Check(o) || npIsIntegerScalar(o);
}

/* An optional number: absent and None give no cell. */
bool optionalDouble(PyObject *o, double *value, bool *given)
{
    *given = !qo_none(o);
    // The value cell is left untouched here; callers look at given and pass a null pointer instead
    // of the cell's address.
    if (!*given) return true;
    if (!isNumber(o)) return false;
    *value = PyFloat_AsDouble(o);
    // PyFloat_AsDouble returns -1.0 both for a real -1.0 and for an error, so only the pending
    // exception tells them apart. An int too large for a double, such as 10**400, comes out as
    // false here.
    return !(*value == -1.0 && PyErr_Occurred());
}

// The integer counterpart of optionalDouble: absent or None succeeds with given false, while a
// wrong type or a number outside the range of int fails. Callers turn the failure into an argument
// error that names the keyword.
bool optionalInt(PyObject *o, int *value, bool *given)
{
    *given = !qo_none(o);
    if (!*given) return true;
    if (!isInteger(o)) return false;
    const long v = PyLong_AsLong(o);
    // As with doubles, -1 is also a legal value; a number that does not fit a long raises and ends
    // here.
    if (v == -1 && PyErr_Occurred()) return false;
    // Where long has 64 bits, 2147483648 gets through PyLong_AsLong and has to be stopped before
    // the cast, which would otherwise change its value.
    if (v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

/* parsed as a truth flag: True 1, False 0. */
bool parsedFlag(PyObject *o, int *value)
{
    // Stricter than isInteger: NumPy scalars and None are refused, so the flag has to be a Python
    // bool or int.
    if (!PyBool_Check(o) && !PyLong_Check(o)) return false;
    // Every nonzero int that fits a long counts as true: 2 and -1 both give 1.
    const long v = PyLong_AsLong(o);
    if (v == -1 && PyErr_Occurred()) return false;
    *value = v != 0 ? 1 : 0;
    return true;
}

/* The library reads each formula from its start up to its end token and
 * is given no token count: every start must lie inside the token list and
 * every formula must end inside it. starts NULL: one formula at 0. True
 * when they do; false with InterfaceError, its text after message
 * ("Wrong arguments in <method>"). */
bool formulasEndInside(const char *message, int64_t ntok, const int types[], int64_t n, const int starts[])
{
    if (ntok < 0 || types == nullptr) return true; /* no tokens given: the library refuses that itself */
    /* A formula has an end token at or after its start when the last end
     * token of the list is there: -1 for a list without one. */
    int64_t lastEnd = ntok - 1;
    while (lastEnd >= 0 && types[lastEnd] != QSLP_TOK_EOF) --lastEnd;
    // The one backward scan above serves all formulas. With six tokens and end tokens at 2 and 5,
    // lastEnd is 5 and starts 0 and 3 both pass; with an end token at 2 alone, the formula
    // starting at 3 fails the second test. Without starts, n is ignored and the single formula at
    // 0 is tested.
    for (int64_t f = 0; f < (starts != nullptr ? n : 1); ++f) {
        const int64_t at = starts != nullptr ? starts[f] : 0;
        // An empty token list has ntok 0, so even a start of 0 lies outside it and is refused.
        if (at < 0 || at >= ntok) {
            PyErr_Format(qpy_interf_exc, "%s: formula %lld starts at token %lld, outside the %lld tokens given",
                         message, static_cast<long long>(f), static_cast<long long>(at), static_cast<long long>(ntok));
            return false;
        }
        // A start equal to lastEnd passes: that formula consists of its end token alone.
        if (at > lastEnd) {
            PyErr_Format(qpy_interf_exc, "%s: formula %lld has no end token (tok_eof) within the %lld tokens given",
                         message, static_cast<long long>(f), static_cast<long long>(ntok));
            return false;
        }
    }
    return true;
}

// The common last step of these methods. It fetches the nonlinear handle, runs the given call
// through qo_released and lets qo_nlDone produce None or the exception. The lambda runs without
// the interpreter lock, so it may use C data only and must not touch Python objects. On success
// the caller owns the returned None: a method with a result of its own releases it before building
// that result.
template <class F>
PyObject *nlCall(PyObject *self, F &&call)
{
    problem_s *p = qo_problem(self);
    QSLPprob slp = qo_nlHandle(p);
    // qo_nlHandle has already set InterfaceError, so nothing is raised a second time.
    if (slp == nullptr) return nullptr;
    return qo_nlDone(p, qo_released([&] { return call(slp); }));
}

/* addcoefs and loadcoefs. */
PyObject *coefList(PyObject *self, PyObject *args, PyObject *kwds, const char *message,
                   int (*call)(QSLPprob, int, const int[], const int[], const double[], const int[], int, const int[],
                               const double[]))
{
    // These names have no legacy set, hence the nullptr in the parser's place for one.
    static const char *const kw[] = {"rowindex", "colindex", "factor", "fstart", "parsed", "type", "value", nullptr};
    PyObject *rows = nullptr, *cols = nullptr, *factors = nullptr, *starts = nullptr, *parsedObject = nullptr,
             *types = nullptr, *values = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOOO", kw, nullptr, &rows, &cols, &factors, &starts, &parsedObject,
                                  &types, &values))
        return qo_ArgumentError(message, args, kwds, "OOOOOOO", kw, nullptr);
    int parsed = 0;
    // The flag is checked before any list is converted, so a wrong flag is reported without that
    // work.
    if (!parsedFlag(parsedObject, &parsed)) return qo_BadArgument(message, "parsed", "True or False", parsedObject);
    problem_s *p = qo_problem(self);
    // -1 marks a length not known yet. Rows, columns and factors share n, while token types and
    // values share ntok, so the two groups may differ in length.
    int64_t n = -1, ntok = -1;
    qo_TempArray<int> r, c, s, t;
    qo_TempArray<double> f, v;
    if (qo_convert(p, &n, rows, r, QO_ROW) != 0 || qo_convert(p, &n, cols, c, QO_COL) != 0 ||
        qo_convert(p, &n, factors, f, QO_DOUBLE) != 0)
        return nullptr;
    // The start list has one entry more than there are coefficients. Two formulas of 3 and 4
    // tokens have the starts 0, 3 and 7, where 7 only closes the last one. This needs n, so the
    // three lists above have to be converted first.
    if (n >= 0) {
        int64_t ns = n + 1;
        if (qo_convert(p, &ns, starts, s, QO_INT32) != 0) return nullptr;
    }
    // Token types and values are parallel: entry k of both describes token k, which is why they
    // are converted with the same length.
    if (qo_convert(p, &ntok, types, t, QO_INT32) != 0 || qo_convert(p, &ntok, values, v, QO_DOUBLE) != 0) return nullptr;
    // n can still be -1 after the conversions, and the library then gets a count of 0 instead of a
    // negative one.
    const int count = static_cast<int>(n < 0 ? 0 : n);
    // Just the first count starts are tested. The closing entry may equal ntok, as the 7 above
    // does, and would be refused as a start.
    if (count > 0 && s.get() != nullptr && !formulasEndInside(message, ntok, t.get(), count, s.get())) return nullptr;
    // The lambda holds references to the arrays of this frame. That is sound because nlCall
    // returns only after the library function has finished.
    return nlCall(self, [&](QSLPprob slp) {
        return call(slp, count, r.get(), c.get(), f.get(), s.get(), parsed, t.get(), v.get());
    });
}

/* addvars and loadvars. */
PyObject *varList(PyObject *self, PyObject *args, PyObject *kwds, const char *message,
                  int (*call)(QSLPprob, int, const int[], const int[], const int[], const int[], const int[],
                              const double[], const double[]))
{
    // The order of these names fixes the meaning of o[0] to o[6] below; a new name has to be added
    // at the same place in both.
    static const char *const kw[] = {"colindex", "vartype", "detrow", "seqnum", "tolindex", "initvalue", "stepbound",
                                     nullptr};
    PyObject *o[7] = {};
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOOO", kw, nullptr, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6]))
        return qo_ArgumentError(message, args, kwds, "OOOOOOO", kw, nullptr);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> cols, vartype, detrow, seqnum, tolindex;
    qo_TempArray<double> initvalue, stepbound;
    // colindex and detrow are converted as columns and rows, the other lists as plain numbers. All
    // seven share n, so entry k of each list belongs to the same variable. The chain stops at the
    // first failure and leaves its exception pending.
    if (qo_convert(p, &n, o[0], cols, QO_COL) != 0 || qo_convert(p, &n, o[1], vartype, QO_INT32) != 0 ||
        qo_convert(p, &n, o[2], detrow, QO_ROW) != 0 || qo_convert(p, &n, o[3], seqnum, QO_INT32) != 0 ||
        qo_convert(p, &n, o[4], tolindex, QO_INT32) != 0 || qo_convert(p, &n, o[5], initvalue, QO_DOUBLE) != 0 ||
        qo_convert(p, &n, o[6], stepbound, QO_DOUBLE) != 0)
        return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    // The pointers go in the order of the keywords; several neighbours have the same type, so the
    // compiler would not notice two of them swapped.
    return nlCall(self, [&](QSLPprob slp) {
        return call(slp, count, cols.get(), vartype.get(), detrow.get(), seqnum.get(), tolindex.get(), initvalue.get(),
                    stepbound.get());
    });
}

/* adddfs and loaddfs. */
PyObject *dfList(PyObject *self, PyObject *args, PyObject *kwds, const char *message,
                 int (*call)(QSLPprob, int, const int[], const int[], const double[]))
{
    // The column comes before the row here, the reverse of the coefficient methods; the library
    // call below keeps this order too.
    static const char *const kw[] = {"colindex", "rowindex", "value", nullptr};
    PyObject *cols = nullptr, *rows = nullptr, *values = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, nullptr, &cols, &rows, &values))
        return qo_ArgumentError(message, args, kwds, "OOO", kw, nullptr);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> c, r;
    qo_TempArray<double> v;
    // The three lists share n, so entry k of each together describes one column, row and value.
    if (qo_convert(p, &n, cols, c, QO_COL) != 0 || qo_convert(p, &n, rows, r, QO_ROW) != 0 ||
        qo_convert(p, &n, values, v, QO_DOUBLE) != 0)
        return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    return nlCall(self, [&](QSLPprob slp) { return call(slp, count, c.get(), r.get(), v.get()); });
}

/* addtolsets and loadtolsets. */
PyObject *tolsetList(PyObject *self, PyObject *args, PyObject *kwds, const char *message,
                     int (*call)(QSLPprob, int, const double[]))
{
    static const char *const kw[] = {"tol", nullptr};
    PyObject *tol = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, nullptr, &tol))
        return qo_ArgumentError(message, args, kwds, "O", kw, nullptr);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<double> v;
    if (qo_convert(p, &n, tol, v, QO_DOUBLE) != 0) return nullptr;
    // A set is nine consecutive numbers: 18 give two sets, 20 are refused, and an empty list
    // passes as zero sets. A length still at -1 is refused as well, before the division.
    if (n < 0 || n % 9 != 0) return interfaceError("The \"tol\" argument should have a multiple of 9 elements");
    // The library is given the number of sets, not of values, so 27 numbers arrive as 3.
    const int sets = static_cast<int>(n / 9);
    return nlCall(self, [&](QSLPprob slp) { return call(slp, sets, v.get()); });
}

/* A single row or column, the message replacing a failed conversion. */
bool oneIndex(problem_s *p, PyObject *o, int kind, int *out)
{
    // Callers return nullptr at once on false and set nothing themselves, so the exception has to
    // come from the conversion.
    return ObjInt2int(o, p, out, kind) == 0;
}

/* getcolinfo and getrowinfo. */
PyObject *info(PyObject *self, PyObject *args, PyObject *kwds, bool column)
{
    // The two methods differ in the keyword of the index, the kind of conversion and the library
    // function, all picked by the column flag.
    static const char *const kwCol[] = {"infotype", "colindex", nullptr};
    static const char *const kwRow[] = {"infotype", "rowindex", nullptr};
    const char *message = column ? "Incorrect argument to getcolinfo" : "Incorrect argument to getrowinfo";
    int type = 0;
    PyObject *index = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iO", column ? kwCol : kwRow, nullptr, &type, &index))
        return qo_ArgumentError(message, args, kwds, "iO", column ? kwCol : kwRow, nullptr);
    problem_s *p = qo_problem(self);
    int k = 0;
    if (!oneIndex(p, index, column ? QO_COL : QO_ROW, &k)) return nullptr;
    // Zeroed, so that a record whose type the library leaves unset falls through to the error at
    // the end instead of being read as a number.
    QSLPinfo record = {};
    PyObject *done = nlCall(self, [&](QSLPprob slp) {
        return column ? QSLPgetcolinfo(slp, type, k, &record) : QSLPgetrowinfo(slp, type, k, &record);
    });
    if (done == nullptr) return nullptr;
    // This is the None of nlCall, which is not the method's result.
    Py_DECREF(done);
    // The type tells which member of the value holds the result: 1 the integer, 2 the double.
    // Reading the other member would give a meaningless number.
    if (record.type == 1) return PyLong_FromLong(record.value.i);
    if (record.type == 2) return PyFloat_FromDouble(record.value.d);
    // A record with any other type has no Python form here, so the method raises although the
    // library call itself succeeded.
    qo_raiseNonlinear(p);
    return nullptr;
}

} // namespace

PyObject *QVRX_PY_addcoefs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return coefList(self, args, kwds, "Wrong arguments in addcoefs", QSLPaddcoefs);
}

PyObject *QVRX_PY_loadcoefs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return coefList(self, args, kwds, "Wrong arguments in loadcoefs", QSLPloadcoefs);
}

// Sets one coefficient from a formula written as text; chgnlcoef is the counterpart that takes the
// formula as tokens.
PyObject *QVRX_PY_chgccoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", "factor", "formula", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", "factor", "formula", nullptr};
    const char *message = "Wrong arguments in chgccoef";
    PyObject *row = nullptr, *col = nullptr, *factorObject = nullptr, *formula = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO", kw, legacy, &row, &col, &factorObject, &formula))
        return qo_ArgumentError(message, args, kwds, "OOOO", kw, legacy);
    double factor = 0.0;
    bool given = false;
    // The plain values are checked before the row and column are looked up, so a wrong factor is
    // reported ahead of a wrong index.
    if (!optionalDouble(factorObject, &factor, &given)) return qo_BadArgument(message, "factor", "a number or None", factorObject);
    if (!PyUnicode_Check(formula)) return qo_BadArgument(message, "formula", "a string", formula);
    // The UTF-8 text is owned by the string object, which the call's arguments keep alive. It can
    // therefore be read while the lock is released, and must not be freed here.
    const char *text = PyUnicode_AsUTF8(formula);
    if (text == nullptr) return nullptr;
    problem_s *p = qo_problem(self);
    int r = 0, c = 0;
    if (!oneIndex(p, row, QO_ROW, &r) || !oneIndex(p, col, QO_COL, &c)) return nullptr;
    // None and 0.0 differ: None arrives as a null pointer, 0.0 as the address of a real factor of
    // zero.
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgccoef(slp, r, c, given ? &factor : nullptr, text); });
}

// Takes the formula as parallel lists of token types and values. Like the list helpers it checks
// that the tokens contain an end token before the library reads them.
PyObject *QVRX_PY_chgnlcoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", "factor", "parsed", "type", "value", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", "factor", "parsed", "type", "value", nullptr};
    const char *message = "Wrong arguments in chgnlcoef";
    PyObject *row = nullptr, *col = nullptr, *factorObject = nullptr, *parsedObject = nullptr, *types = nullptr,
             *values = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOO", kw, legacy, &row, &col, &factorObject, &parsedObject, &types,
                                  &values))
        return qo_ArgumentError(message, args, kwds, "OOOOOO", kw, legacy);
    double factor = 0.0;
    bool given = false;
    int parsed = 0;
    if (!optionalDouble(factorObject, &factor, &given)) return qo_BadArgument(message, "factor", "a number or None", factorObject);
    if (!parsedFlag(parsedObject, &parsed)) return qo_BadArgument(message, "parsed", "True or False", parsedObject);
    problem_s *p = qo_problem(self);
    int r = 0, c = 0;
    if (!oneIndex(p, row, QO_ROW, &r) || !oneIndex(p, col, QO_COL, &c)) return nullptr;
    int64_t ntok = -1;
    qo_TempArray<int> t;
    qo_TempArray<double> v;
    if (qo_convert(p, &ntok, types, t, QO_INT32) != 0 || qo_convert(p, &ntok, values, v, QO_DOUBLE) != 0) return nullptr;
    // There is a single formula, starting at token 0, so no start list is passed. Tokens 0 to ntok
    // - 1 must include an end token somewhere.
    if (!formulasEndInside(message, ntok, t.get(), 1, nullptr)) return nullptr;
    return nlCall(self, [&](QSLPprob slp) {
        return QSLPchgcoef(slp, r, c, given ? &factor : nullptr, parsed, t.get(), v.get());
    });
}

// Rows and columns are parallel lists that name pairs: rows [1, 1] with columns [2, 5] stand for
// the coefficients (1, 2) and (1, 5), not for a block.
PyObject *QVRX_PY_delcoefs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "colind", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", nullptr};
    PyObject *rows = nullptr, *cols = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rows, &cols))
        return qo_ArgumentError("Incorrect arguments to delcoefs", args, kwds, "OO", kw, legacy);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> r, c;
    if (qo_convert(p, &n, rows, r, QO_ROW) != 0 || qo_convert(p, &n, cols, c, QO_COL) != 0) return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    return nlCall(self, [&](QSLPprob slp) { return QSLPdelcoefs(slp, count, r.get(), c.get()); });
}

// Returns the factor and the formula text of one coefficient. It runs the library call itself
// instead of through nlCall, because it judges the return code differently.
PyObject *QVRX_PY_getccoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", "maxbytes", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", "flen", nullptr};
    const char *message = "Incorrect argument to getccoef or excessive formula length requested";
    PyObject *row = nullptr, *col = nullptr;
    int maxbytes = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOi", kw, legacy, &row, &col, &maxbytes))
        return qo_ArgumentError(message, args, kwds, "OOi", kw, legacy);
    // The limit includes the closing zero byte, so maxbytes=1 leaves room for an empty text only.
    // The check also keeps a negative number from becoming a huge size in the cast below.
    if (maxbytes < 1 || maxbytes > 10000)
        return interfaceError("Incorrect argument to getccoef or excessive formula length requested: maxbytes must "
                              "lie in 1..10000");
    problem_s *p = qo_problem(self);
    int r = 0, c = 0;
    if (!oneIndex(p, row, QO_ROW, &r) || !oneIndex(p, col, QO_COL, &c)) return nullptr;
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    qo_TempArray<char> buffer;
    if (qo_alloc(buffer.cell(), static_cast<size_t>(maxbytes)) != 0) return PyErr_NoMemory();
    // If the library writes nothing, the result is an empty string rather than uninitialised
    // memory.
    buffer[0] = '\0';
    double factor = 0.0;
    int rc = 0;
    {
        // The lock is released for this block alone; PyErr_Occurred below needs it back.
        qo_GilReleased nogil;
        rc = QSLPgetccoef(slp, r, c, &factor, buffer.get(), maxbytes);
    }
    // Only a negative code is a failure; a positive one still returns the formula. A pending
    // exception fails the call too, such as one that a Python message handler raised on this
    // thread while the library was running.
    if (rc < 0 || PyErr_Occurred()) return qo_nlDone(p, false);
    // Ends the text inside the buffer even when the library filled it to the last byte;
    // Py_BuildValue reads up to the zero.
    buffer[static_cast<size_t>(maxbytes) - 1] = '\0';
    return Py_BuildValue("(ds)", factor, buffer.get());
}

// The token counterpart of getccoef: returns the factor, the number of tokens, and the lists of
// their types and values.
PyObject *QVRX_PY_getcoefformula(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", "parsed", "maxtypes", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", "parsed", "bufsize", nullptr};
    PyObject *row = nullptr, *col = nullptr;
    int parsed = 0, maxtypes = 0;
    const char *message = "Incorrect argument to getcoefformula or excessive buffersize";
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOii", kw, legacy, &row, &col, &parsed, &maxtypes))
        return qo_ArgumentError(message, args, kwds, "OOii", kw, legacy);
    // At the upper limit the two arrays take 10000 * 4 + 10000 * 8 = 120000 bytes, with a 4-byte
    // int.
    if (maxtypes < 1 || maxtypes > 10000)
        return interfaceError("Incorrect argument to getcoefformula or excessive buffersize: maxtypes must lie in "
                              "1..10000");
    problem_s *p = qo_problem(self);
    int r = 0, c = 0;
    if (!oneIndex(p, row, QO_ROW, &r) || !oneIndex(p, col, QO_COL, &c)) return nullptr;
    qo_TempArray<int> types;
    qo_TempArray<double> values;
    if (qo_alloc(types.cell(), static_cast<size_t>(maxtypes)) != 0 ||
        qo_alloc(values.cell(), static_cast<size_t>(maxtypes)) != 0)
        return PyErr_NoMemory();
    double factor = 0.0;
    int ntok = 0;
    // parsed is handed on as the integer given, without the reduction to 0 or 1 that parsedFlag
    // makes for chgnlcoef.
    PyObject *done = nlCall(self, [&](QSLPprob slp) {
        return QSLPgetcoefformula(slp, r, c, &factor, parsed, maxtypes, &ntok, types.get(), values.get());
    });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    // Both lists are created before either is tested, so the failure path releases both and has to
    // allow for a null one.
    PyObject *typeList = PyList_New(0), *valueList = PyList_New(0);
    if (typeList == nullptr || valueList == nullptr || conv_arr2obj(p, ntok, types.get(), typeList, QO_INT32) != 0 ||
        conv_arr2obj(p, ntok, values.get(), valueList, QO_DOUBLE) != 0) {
        Py_XDECREF(typeList);
        Py_XDECREF(valueList);
        return nullptr;
    }
    // The N codes give the list references to the tuple, so they must not be released afterwards;
    // with O codes they would leak.
    return Py_BuildValue("(diNN)", factor, ntok, typeList, valueList);
}

// Writes the positions of the coefficients into the lists the caller passes and returns None. The
// library is asked twice: first for the count, then for the indices.
PyObject *QVRX_PY_getcoefs(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "colind", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", nullptr};
    PyObject *rows = nullptr, *cols = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OO", kw, legacy, &rows, &cols))
        return qo_ArgumentError("Wrong arguments in getcoefs", args, kwds, "|OO", kw, legacy);
    problem_s *p = qo_problem(self);
    int n = 0;
    // Null arrays ask for the count alone, which sets the size of the buffers below.
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPgetcoefs(slp, &n, nullptr, nullptr); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    qo_TempArray<int> r, c;
    // Keeps the allocation at one element or more when the problem has no coefficients.
    const size_t room = n > 0 ? static_cast<size_t>(n) : 1;
    // An array is allocated just for a list that was passed, so a caller interested in rows alone
    // pays for one.
    if ((rows != nullptr && qo_alloc(r.cell(), room) != 0) || (cols != nullptr && qo_alloc(c.cell(), room) != 0))
        return PyErr_NoMemory();
    // The second call writes its count to a cell of its own, so n stays the size the arrays were
    // allocated for.
    int again = n;
    done = nlCall(self, [&](QSLPprob slp) { return QSLPgetcoefs(slp, &again, r.get(), c.get()); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    if (conv_arr2obj(p, n, r.get(), rows, QO_INT32) != 0 || conv_arr2obj(p, n, c.get(), cols, QO_INT32) != 0)
        return nullptr;
    Py_RETURN_NONE;
}

// Evaluates a coefficient already stored in the problem, found by its row and column;
// evaluateformula does this for tokens that need not belong to any coefficient.
PyObject *QVRX_PY_evaluatecoef(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "col", nullptr};
    static const char *const legacy[] = {"rowindex", "colindex", nullptr};
    PyObject *row = nullptr, *col = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &row, &col))
        return qo_ArgumentError("Wrong arguments in evaluatecoef", args, kwds, "OO", kw, legacy);
    problem_s *p = qo_problem(self);
    int r = 0, c = 0;
    if (!oneIndex(p, row, QO_ROW, &r) || !oneIndex(p, col, QO_COL, &c)) return nullptr;
    double value = 0.0;
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPevaluatecoef(slp, r, c, &value); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    return PyFloat_FromDouble(value);
}

// Needs no row or column, but still goes through the problem's nonlinear handle, so a problem
// without one raises InterfaceError.
PyObject *QVRX_PY_evaluateformula(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"parsed", "type", "values", nullptr};
    static const char *const legacy[] = {"parsed", "type", "value", nullptr};
    int parsed = 0;
    PyObject *types = nullptr, *values = nullptr;
    // The i code reads parsed as a C int; True and False work because they are ints, and other
    // values are passed on unchanged.
    if (!qo_ParseTupleAndKeywords(args, kwds, "iOO", kw, legacy, &parsed, &types, &values))
        return qo_ArgumentError("Wrong arguments in evaluateformula", args, kwds, "iOO", kw, legacy);
    problem_s *p = qo_problem(self);
    int64_t ntok = -1;
    qo_TempArray<int> t;
    qo_TempArray<double> v;
    if (qo_convert(p, &ntok, types, t, QO_INT32) != 0 || qo_convert(p, &ntok, values, v, QO_DOUBLE) != 0) return nullptr;
    // Checked with the lock still held, as a failure sets a Python exception.
    if (!formulasEndInside("Wrong arguments in evaluateformula", ntok, t.get(), 1, nullptr)) return nullptr;
    double value = 0.0;
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPevaluateformula(slp, parsed, t.get(), v.get(), &value); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    return PyFloat_FromDouble(value);
}

PyObject *QVRX_PY_addvars(PyObject *self, PyObject *args, PyObject *kwds)
{
    return varList(self, args, kwds, "Wrong arguments in addvars", QSLPaddvars);
}

PyObject *QVRX_PY_loadvars(PyObject *self, PyObject *args, PyObject *kwds)
{
    return varList(self, args, kwds, "Wrong arguments in loadvars", QSLPloadvars);
}

// Changes selected attributes of one nonlinear variable. The objects stay in keyword order: o[0]
// the column, o[1] the row, o[2] to o[7] the doubles and o[8] to o[11] the integers. The loops and
// the final call both depend on these blocks.
PyObject *QVRX_PY_chgvar(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"col", "detrow", "initstepbound", "stepbound", "penalty", "damp", "initial",
                                     "value", "tolset", "history", "converged", "vartype", nullptr};
    static const char *const legacy[] = {"colindex", "detrow", "initstepbound", "stepbound", "penalty", "damp",
                                         "initvalue", "value", "tolset", "history", "converged", "vartype", nullptr};
    const char *message = "Incorrect arguments to chgvar";
    PyObject *o[12] = {};
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OOOOOOOOOOOO", kw, legacy, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                                  &o[6], &o[7], &o[8], &o[9], &o[10], &o[11]))
        return qo_ArgumentError(message, args, kwds, "|OOOOOOOOOOOO", kw, legacy);
    /* The column is needed, though the format lets every argument out. */
    if (qo_none(o[0])) return qo_BadArgument(message, "col", nullptr, nullptr);
    // Each value has a flag beside it, because 0 is a legal setting and cannot mark a missing one.
    double d[6] = {};
    bool dGiven[6] = {};
    int i[4] = {};
    bool iGiven[4] = {};
    // For k = 4 this reads o[6], the argument initial. An error names it from kw, so a caller who
    // wrote initvalue is told about initial.
    for (int k = 0; k < 6; ++k)
        if (!optionalDouble(o[2 + k], &d[k], &dGiven[k]))
            return qo_BadArgument(message, kw[2 + k], "a number or None", o[2 + k]);
    // Here k = 1 reads o[9], the argument history, and stores it in i[1].
    for (int k = 0; k < 4; ++k)
        if (!optionalInt(o[8 + k], &i[k], &iGiven[k]))
            return qo_BadArgument(message, kw[8 + k], "an integer that fits 32 bits, or None", o[8 + k]);
    problem_s *p = qo_problem(self);
    int col = 0, detrow = 0;
    if (!oneIndex(p, o[0], QO_COL, &col)) return nullptr;
    // The row is optional, unlike the column, and is looked up only when given, since None names
    // no row.
    const bool rowGiven = !qo_none(o[1]);
    if (rowGiven && !oneIndex(p, o[1], QO_ROW, &detrow)) return nullptr;
    // Gives the address of a value, or null when it was not given. The parameter is a reference so
    // that the address is that of the variable in this method and not of a copy that dies with the
    // lambda; auto lets it serve ints and doubles.
    auto cell = [](bool given, auto &v) { return given ? &v : nullptr; };
    // The twelve arguments follow the order of kw, the column by value and the other eleven as
    // pointers.
    return nlCall(self, [&](QSLPprob slp) {
        return QSLPchgvar(slp, col, cell(rowGiven, detrow), cell(dGiven[0], d[0]), cell(dGiven[1], d[1]),
                          cell(dGiven[2], d[2]), cell(dGiven[3], d[3]), cell(dGiven[4], d[4]), cell(dGiven[5], d[5]),
                          cell(iGiven[0], i[0]), cell(iGiven[1], i[1]), cell(iGiven[2], i[2]), cell(iGiven[3], i[3]));
    });
}

// Reads all attributes of one nonlinear variable at once and returns them as a tuple of fifteen;
// callers pick them by position, so their order is part of the interface.
PyObject *QVRX_PY_getvar(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"col", nullptr};
    static const char *const legacy[] = {"colindex", nullptr};
    PyObject *colObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &colObject))
        return qo_ArgumentError("Incorrect arguments in getvar", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    int col = 0;
    if (!oneIndex(p, colObject, QO_COL, &col)) return nullptr;
    int detrow = 0, tolset = 0, history = 0, converged = 0, vartype = 0, delta = 0, penaltydelta = 0, updaterow = 0;
    double initstepbound = 0, stepbound = 0, penalty = 0, damp = 0, initvalue = 0, value = 0, oldvalue = 0;
    PyObject *done = nlCall(self, [&](QSLPprob slp) {
        return QSLPgetvar(slp, col, &detrow, &initstepbound, &stepbound, &penalty, &damp, &initvalue, &value, &tolset,
                          &history, &converged, &vartype, &delta, &penaltydelta, &updaterow, &oldvalue);
    });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    // The format stands for one int, six doubles, seven ints and one double. Py_BuildValue cannot
    // check the types of its arguments, so a new or moved variable needs its letter at the same
    // place.
    return Py_BuildValue("(iddddddiiiiiiid)", detrow, initstepbound, stepbound, penalty, damp, initvalue, value, tolset,
                         history, converged, vartype, delta, penaltydelta, updaterow, oldvalue);
}

PyObject *QVRX_PY_delvars(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", nullptr};
    static const char *const legacy[] = {"index", nullptr};
    PyObject *cols = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &cols))
        return qo_ArgumentError("Incorrect arguments to delvars", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> c;
    if (qo_convert(p, &n, cols, c, QO_COL) != 0) return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    return nlCall(self, [&](QSLPprob slp) { return QSLPdelvars(slp, count, c.get()); });
}

// Three parallel lists: entry k of the columns, the types and the values describes one change, so
// they share the length n.
PyObject *QVRX_PY_chgdeltatype(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"varind", "deltatypes", "values", nullptr};
    static const char *const legacy[] = {"vars", "deltatypes", "values", nullptr};
    PyObject *cols = nullptr, *types = nullptr, *values = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &cols, &types, &values))
        return qo_ArgumentError("Wrong arguments in chgdeltatypes", args, kwds, "OOO", kw, legacy);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> c, t;
    qo_TempArray<double> v;
    if (qo_convert(p, &n, cols, c, QO_COL) != 0 || qo_convert(p, &n, types, t, QO_INT32) != 0 ||
        qo_convert(p, &n, values, v, QO_DOUBLE) != 0)
        return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgdeltatype(slp, count, c.get(), t.get(), v.get()); });
}

// The limit is a required C integer; None is not taken here, unlike in the methods built on
// optionalInt.
PyObject *QVRX_PY_chgcascadenlimit(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"col", "limit", nullptr};
    static const char *const legacy[] = {"icol", "cascadenlimit", nullptr};
    PyObject *colObject = nullptr;
    int limit = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "Oi", kw, legacy, &colObject, &limit))
        return qo_ArgumentError("Wrong arguments in chgcascadenlimit", args, kwds, "Oi", kw, legacy);
    problem_s *p = qo_problem(self);
    int col = 0;
    if (!oneIndex(p, colObject, QO_COL, &col)) return nullptr;
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgcascadenlimit(slp, col, limit); });
}

PyObject *QVRX_PY_adddfs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return dfList(self, args, kwds, "Wrong arguments in adddfs", QSLPadddfs);
}

PyObject *QVRX_PY_loaddfs(PyObject *self, PyObject *args, PyObject *kwds)
{
    return dfList(self, args, kwds, "Wrong arguments in loaddfs", QSLPloaddfs);
}

// Changes one distribution factor and returns the number that was passed to the library.
PyObject *QVRX_PY_chgdf(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"col", "row", "value", nullptr};
    static const char *const legacy[] = {"colindex", "rowindex", "value", nullptr};
    const char *message = "Wrong arguments in chgdf";
    PyObject *colObject = nullptr, *rowObject = nullptr, *valueObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &colObject, &rowObject, &valueObject))
        return qo_ArgumentError(message, args, kwds, "OOO", kw, legacy);
    double value = 0.0;
    bool given = false;
    if (!optionalDouble(valueObject, &value, &given)) return qo_BadArgument(message, "value", "a number or None", valueObject);
    problem_s *p = qo_problem(self);
    int col = 0, row = 0;
    if (!oneIndex(p, colObject, QO_COL, &col) || !oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    // None becomes a null pointer, which the library can tell apart from a factor of 0.0.
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPchgdf(slp, col, row, given ? &value : nullptr); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    // The result repeats the argument as a float: 3 gives 3.0 and None gives 0.0. It is not read
    // back from the library; getdf does that.
    return PyFloat_FromDouble(given ? value : 0.0);
}

PyObject *QVRX_PY_getdf(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"col", "row", nullptr};
    static const char *const legacy[] = {"colindex", "rowindex", nullptr};
    PyObject *colObject = nullptr, *rowObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &colObject, &rowObject))
        return qo_ArgumentError("Incorrect arguments in getdf", args, kwds, "OO", kw, legacy);
    problem_s *p = qo_problem(self);
    int col = 0, row = 0;
    if (!oneIndex(p, colObject, QO_COL, &col) || !oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    double value = 0.0;
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPgetdf(slp, col, row, &value); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    return PyFloat_FromDouble(value);
}

PyObject *QVRX_PY_addtolsets(PyObject *self, PyObject *args, PyObject *kwds)
{
    return tolsetList(self, args, kwds, "Wrong arguments in addtolsets", QSLPaddtolsets);
}

PyObject *QVRX_PY_loadtolsets(PyObject *self, PyObject *args, PyObject *kwds)
{
    return tolsetList(self, args, kwds, "Wrong arguments in loadtolsets", QSLPloadtolsets);
}

// Replaces the nine values of one tolerance set; the status may be None, the values may not.
PyObject *QVRX_PY_chgtolset(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"tolset", "status", "tols", nullptr};
    static const char *const legacy[] = {"ntol", "status", "tols", nullptr};
    int set = 0;
    PyObject *statusObject = nullptr, *tols = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iOO", kw, legacy, &set, &statusObject, &tols))
        return qo_ArgumentError("Wrong arguments in chgtolset", args, kwds, "iOO", kw, legacy);
    int status = 0;
    bool given = false;
    if (!optionalInt(statusObject, &status, &given))
        return qo_BadArgument("Wrong arguments in chgtolset", "status", "an integer that fits 32 bits, or None", statusObject);
    problem_s *p = qo_problem(self);
    // Preset to 9 instead of -1: the required length is known here, while tolsetList takes it from
    // the data.
    int64_t n = 9;
    qo_TempArray<double> v;
    // A wrong length, an element that is no number and a missing list all end in this one message,
    // as interfaceError drops the more specific exception of the conversion.
    if (qo_convert(p, &n, tols, v, QO_DOUBLE) != 0 || v.get() == nullptr)
        return interfaceError("Wrong number of elements in tols (should be 9)");
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgtolset(slp, set, given ? &status : nullptr, v.get()); });
}

// Has two outputs: the nine tolerances go into the list the caller passes, and the status is the
// return value.
PyObject *QVRX_PY_gettolset(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"tolset", "tols", nullptr};
    static const char *const legacy[] = {"nslptol", "tols", nullptr};
    int set = 0;
    PyObject *tols = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "iO", kw, legacy, &set, &tols))
        return qo_ArgumentError("Incorrect arguments in gettolset", args, kwds, "iO", kw, legacy);
    problem_s *p = qo_problem(self);
    int status = 0;
    // The library is given no length, so the array must have room for a full set of nine.
    double v[9] = {};
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPgettolset(slp, set, &status, v); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    // The caller's list is touched only after the library call succeeded.
    if (conv_arr2obj(p, 9, v, tols, QO_DOUBLE) != 0) return nullptr;
    return PyLong_FromLong(status);
}

// Sets are named by plain numbers, converted as integers, since there is no row or column object
// that could stand for them.
PyObject *QVRX_PY_deltolsets(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"tolind", nullptr};
    static const char *const legacy[] = {"index", nullptr};
    PyObject *sets = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &sets))
        return qo_ArgumentError("Incorrect arguments to deltolsets", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> s;
    if (qo_convert(p, &n, sets, s, QO_INT32) != 0) return nullptr;
    const int count = static_cast<int>(n < 0 ? 0 : n);
    return nlCall(self, [&](QSLPprob slp) { return QSLPdeltolsets(slp, count, s.get()); });
}

PyObject *QVRX_PY_chgrowstatus(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "status", nullptr};
    static const char *const legacy[] = {"rowindex", "status", nullptr};
    PyObject *rowObject = nullptr, *statusObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowObject, &statusObject))
        return qo_ArgumentError("Incorrect call to chgrowstatus", args, kwds, "OO", kw, legacy);
    int status = 0;
    bool given = false;
    // Shares the rule of chgtolset: None passes and becomes a null pointer, while a float such as
    // 1.0 is refused.
    if (!optionalInt(statusObject, &status, &given))
        return qo_BadArgument("Incorrect call to chgrowstatus", "status", "an integer that fits 32 bits, or None", statusObject);
    problem_s *p = qo_problem(self);
    int row = 0;
    if (!oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgrowstatus(slp, row, given ? &status : nullptr); });
}

PyObject *QVRX_PY_getrowstatus(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", nullptr};
    static const char *const legacy[] = {"rowindex", nullptr};
    PyObject *rowObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &rowObject))
        return qo_ArgumentError("Wrong arguments in getrowstatus", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    int row = 0, status = 0;
    if (!oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPgetrowstatus(slp, row, &status); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    return PyLong_FromLong(status);
}

// The weight may be an int or a float, or None for a null pointer; the legacy name of this
// argument is value.
PyObject *QVRX_PY_chgrowwt(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", "weight", nullptr};
    static const char *const legacy[] = {"rowindex", "value", nullptr};
    PyObject *rowObject = nullptr, *weightObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &rowObject, &weightObject))
        return qo_ArgumentError("Incorrect call to chgrowwt", args, kwds, "OO", kw, legacy);
    double weight = 0.0;
    bool given = false;
    if (!optionalDouble(weightObject, &weight, &given))
        return qo_BadArgument("Incorrect call to chgrowwt", "weight", "a number or None", weightObject);
    problem_s *p = qo_problem(self);
    int row = 0;
    if (!oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    return nlCall(self, [&](QSLPprob slp) { return QSLPchgrowwt(slp, row, given ? &weight : nullptr); });
}

PyObject *QVRX_PY_getrowwt(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"row", nullptr};
    static const char *const legacy[] = {"rowindex", nullptr};
    PyObject *rowObject = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &rowObject))
        return qo_ArgumentError("Wrong arguments in getrowwt", args, kwds, "O", kw, legacy);
    problem_s *p = qo_problem(self);
    int row = 0;
    double weight = 0.0;
    if (!oneIndex(p, rowObject, QO_ROW, &row)) return nullptr;
    PyObject *done = nlCall(self, [&](QSLPprob slp) { return QSLPgetrowwt(slp, row, &weight); });
    if (done == nullptr) return nullptr;
    Py_DECREF(done);
    return PyFloat_FromDouble(weight);
}

PyObject *QVRX_PY_getcolinfo(PyObject *self, PyObject *args, PyObject *kwds)
{
    return info(self, args, kwds, true);
}

PyObject *QVRX_PY_getrowinfo(PyObject *self, PyObject *args, PyObject *kwds)
{
    return info(self, args, kwds, false);
}

// Copies the nonlinear solution into as many as four lists, all optional, and returns None. The
// steps build on each other: the problem's size gives the array sizes, the library fills the
// arrays, and the lists are filled from them.
PyObject *QVRX_PY_getslpsol(PyObject *self, PyObject *args, PyObject *kwds)
{
    SolutionLists s;
    // A parsing failure is passed on as it stands, without the message that qo_ArgumentError adds
    // elsewhere.
    if (!qo_ParseTupleAndKeywords(args, kwds, "|OOOO", kSolKeywords, kSolLegacy, &s.list[0], &s.list[1], &s.list[2],
                                  &s.list[3]))
        return nullptr;
    problem_s *p = qo_problem(self);
    // Fetched before anything is allocated, so a problem without a nonlinear part fails early with
    // InterfaceError.
    QSLPprob slp = qo_nlHandle(p);
    if (slp == nullptr) return nullptr;
    int64_t rows = 0, cols = 0;
    QVRXprob prob = p->prob;
    // The sizes come from the problem's main handle, not the nonlinear one. The columns are asked
    // for only if the row count succeeded, so the first failing code is the one reported, through
    // qo_result and not the nonlinear error exit.
    if (!qo_held([&] {
            const int rc = QVRXgetintattrib64(prob, QVRX_IATTR_ROWS, &rows);
            return rc != 0 ? rc : QVRXgetintattrib64(prob, QVRX_IATTR_COLS, &cols);
        }))
        return qo_result(self, nullptr);
    // Has to come after the sizes are read and before the library writes, as the library gets bare
    // pointers without lengths.
    if (!s.allocate(rows, cols)) return nullptr;
    // Array k belongs to list k of the parsed arguments, so the order here must stay that of the
    // keywords.
    if (!qo_released([&] { return QSLPgetslpsol(slp, s.array[0].get(), s.array[1].get(), s.array[2].get(), s.array[3].get()); }))
        return qo_nlDone(p, false);
    // Runs with the interpreter lock held again, which creating Python numbers and changing the
    // caller's lists requires.
    if (!s.fill(p, rows, cols)) return nullptr;
    Py_RETURN_NONE;
}
