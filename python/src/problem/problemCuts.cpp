/*
 * problemCuts.cpp -- the cut manager and the other methods meant for the
 * problem a callback receives: the cut pool and the node's cuts, stored
 * bounds, and strong branching with a Python callable per branch. They run
 * inside an optimizer call already in progress, so the optimizer is called
 * with the interpreter lock held.
 */
#include <algorithm>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemCbMethods.h"
#include "problemConvert.h"
#include "problemHandles.h"
#include "problemStrong.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* A list of cuts: None passes the count -1 and no array. */
int cutList(problem_s *p, PyObject *cuts, qo_TempArray<QVRXcut> &array, int *count)
{
    // Starting at -1 asks the conversion to report the length rather than check it. An empty list
    // therefore gives 0 with an array, which the optimizer can tell apart from the -1 with NULL
    // that None gives.
    int64_t n = -1;
    if (qo_convert(p, &n, cuts, array, QO_CUT) != 0) return -1;
    *count = static_cast<int>(n);
    return 0;
}

/* Cuts in compressed row form (storecuts, addcuts), converted in the
 * order their lengths follow from one another. */
struct CutRows {
    // The number of cuts, -1 until rowtype has been converted. From then on it is the length that
    // rhs and cuttype must have, unless they are None.
    int64_t k = -1;
    qo_TempArray<int> cuttype, colind;
    qo_TempArray<char> rowtype;
    qo_TempArray<double> rhs, coef;
    // One offset per cut plus a final one, so k + 1 entries; the final one is the number of
    // coefficients of all the cuts together. Stays NULL when there are no cuts.
    qo_TempArray<int64_t> start;
};

// Converts rowtype first because its length fixes k, then start because its last entry fixes the
// number of coefficients, and checks the other arguments against these two. With two row types and
// start [0, 2, 5], k is 2, start must have 3 entries, z becomes c.start[2] = 5, and colind and
// coef must have 5 items each. Returns 0, or -1 with an exception.
int convertCutRows(problem_s *p, PyObject *cuttype, PyObject *rowtype, PyObject *rhs, PyObject *start,
                   PyObject *colind, PyObject *coef, CutRows &c)
{
    // None would leave k at -1, and neither the length of start nor the count passed to the
    // optimizer could be derived from it. After this check and the conversion below, k is 0 or
    // more.
    if (qo_none(rowtype)) {
        qo_PyErr_MissingArgs("rowtype", nullptr);
        return -1;
    }
    if (qo_convert(p, &c.k, rowtype, c.rowtype, QO_CHAR) != 0) return -1;
    // Stays -1 when there are no cuts: colind is then not looked at and coef may have any length.
    int64_t z = -1;
    if (c.k > 0) {
        // A length of 0 or more is a demand on the conversion, so a start list without the closing
        // offset is refused here, before element k is read.
        int64_t starts = c.k + 1;
        if (qo_convert(p, &starts, start, c.start, QO_INT64) != 0) return -1;
        // None converts without an error but gives no array, so this must be tested before the
        // read of the last offset.
        if (c.start.get() == nullptr) {
            qo_PyErr_MissingArgs("start", nullptr);
            return -1;
        }
        z = c.start[static_cast<size_t>(c.k)];
    }
    // As k is known by now, a list of another length is an error; None passes and leaves a NULL
    // array for the optimizer.
    if (qo_convert(p, &c.k, rhs, c.rhs, QO_DOUBLE) != 0) return -1;
    // With no coefficients colind is skipped whatever it holds, and the optimizer receives NULL
    // for it.
    if (z >= 1 && qo_convert(p, &z, colind, c.colind, QO_COL) != 0) return -1;
    // The conversion writes the length back when it is given -1; the copy keeps z as the offsets
    // gave it.
    int64_t zc = z;
    if (qo_convert(p, &zc, coef, c.coef, QO_DOUBLE) != 0) return -1;
    return qo_convert(p, &c.k, cuttype, c.cuttype, QO_INT32);
}

// The common body of loadcuts and delcpcuts, which differ only in their keyword names and in the
// optimizer function behind call. Parses two integers and the cuts, converts the cuts, and calls
// the optimizer; None for the cuts reaches it as the count -1 with a NULL array.
PyObject *listOfCuts(PyObject *self, PyObject *args, PyObject *kwds, const char *const *kw, const char *const *legacy,
                     int (*call)(QVRXprob, int, int, int, QVRXcut *))
{
    long type = 0, interp = 0;
    PyObject *cuts = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "llO", kw, legacy, &type, &interp, &cuts)) return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<QVRXcut> array;
    int n = 0;
    if (cutList(p, cuts, array, &n) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] {
        return call(prob, static_cast<int>(type), static_cast<int>(interp), n, array.get());
    }));
}

// Gives the optimizer's function the exact signature that listOfCuts takes as a pointer; delCpCuts
// does the same for the other method.
int loadCuts(QVRXprob prob, int type, int interp, int n, QVRXcut *cuts)
{
    return QVRXloadcuts(prob, type, interp, n, cuts);
}

int delCpCuts(QVRXprob prob, int type, int interp, int n, QVRXcut *cuts)
{
    return QVRXdelcpcuts(prob, type, interp, n, cuts);
}

/* The solvebranch trampoline of strongbranchcb. */
int solvecb(QVRXprob prob, void *entry, int branch)
{
    // All three start out NULL because the outro below is given cb even when the setup fails.
    PyObject *data = nullptr, *callable = nullptr;
    problem_s *cb = nullptr;
    qo_LockState state;
    int value = 0;
    // Unpacks the entry list that strongbranchcb built from the problem, the callable and its
    // data. When this fails the callable is not run and the branch is answered with 0.
    if (common_wrapper_setup(&data, &callable, &cb, prob, nullptr, entry, &state) == 0) {
        PyObject *result =
            PyObject_CallFunction(callable, "OOi", reinterpret_cast<PyObject *>(cb), data, branch);
        // A result that cannot be taken as an integer is treated like an exception from the
        // callable. The conversion is tried only when there is a result to look at.
        const bool refused = result != nullptr && qo_intResult(result, 0, callable, &value) != 0;
        if (result == nullptr || refused) {
            fputs("Problem in solvecb() callback function, stopping optimization", stderr);
            fflush(stderr);
            // The optimizer is C code and cannot carry a Python exception, so a failure is turned
            // into a request to stop, and the value goes back to 0 in case the conversion had
            // changed it.
            QVRXinterrupt(prob, 9);
            value = 0;
        }
        // The result is NULL when the callable raised, hence the X form.
        Py_XDECREF(result);
    }
    // Runs on every path, failed setup included, so that whatever the setup recorded in state is
    // undone before control returns to the optimizer.
    common_wrapper_outro(cb, &state);
    return value;
}

} // namespace

PyObject *QVRX_PY_loadcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"coltype", "interp", "cutind", nullptr};
    static const char *const legacy[] = {"itype", "interp", "cutind", nullptr};
    return listOfCuts(self, args, kwds, kw, legacy, loadCuts);
}

PyObject *QVRX_PY_delcpcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cuttype", "interp", "cutind", nullptr};
    static const char *const legacy[] = {"itype", "interp", "cutind", nullptr};
    return listOfCuts(self, args, kwds, kw, legacy, delCpCuts);
}

// Has a body of its own because the optimizer call takes basis and delta besides the arguments
// listOfCuts handles. The cuts are treated the same way, so None again means the count -1 and no
// array.
PyObject *QVRX_PY_delcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"basis", "cuttype", "interp", "delta", "cutind", nullptr};
    static const char *const legacy[] = {"ibasis", "itype", "interp", "delta", "cutind", nullptr};
    long basis = 0, type = 0, interp = 0;
    double delta = 0.0;
    PyObject *cuts = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "llldO", kw, legacy, &basis, &type, &interp, &delta, &cuts))
        return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<QVRXcut> array;
    int n = 0;
    if (cutList(p, cuts, array, &n) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] {
        return QVRXdelcuts(prob, static_cast<int>(basis), static_cast<int>(type), static_cast<int>(interp), delta, n,
                           array.get());
    }));
}

// Hands the optimizer only the handles and their count; None is not refused here but passed on as
// -1 with NULL.
PyObject *QVRX_PY_setbranchcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cutind", nullptr};
    static const char *const legacy[] = {"mindex", nullptr};
    PyObject *cuts = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &cuts)) return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<QVRXcut> array;
    int n = 0;
    if (cutList(p, cuts, array, &n) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] { return QVRXsetbranchcuts(prob, n, array.get()); }));
}

// Stores bounds in the optimizer and returns the pointer it gives, wrapped in an object that
// setbranchbounds unwraps later. The first argument that is not None sets the length, and the
// others must match it.
PyObject *QVRX_PY_storebounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "bndtype", "bndval", nullptr};
    static const char *const legacy[] = {"mcols", "type", "bds", nullptr};
    PyObject *colind = nullptr, *bndtype = nullptr, *bndval = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &colind, &bndtype, &bndval)) return nullptr;
    problem_s *p = qo_problem(self);
    int64_t n = -1;
    qo_TempArray<int> cols;
    qo_TempArray<char> types;
    qo_TempArray<double> values;
    if (qo_convert(p, &n, colind, cols, QO_COL) != 0 || qo_convert(p, &n, bndtype, types, QO_CHAR) != 0 ||
        qo_convert(p, &n, bndval, values, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    void *stored = nullptr;
    QVRXprob prob = p->prob;
    // When all three arguments are None, n is still -1; the optimizer is then given 0 bounds
    // rather than a negative count.
    if (!qo_held([&] {
            return QVRXstorebounds(prob, static_cast<int>(std::max<int64_t>(n, 0)), cols.get(), types.get(),
                                   values.get(), &stored);
        }))
        return qo_result(self, nullptr);
    // Only reached after the optimizer accepted the bounds, so the wrapper is not made around a
    // pointer from a refused call.
    return voidstar_create(stored);
}

PyObject *QVRX_PY_setbranchbounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"bounds", nullptr};
    static const char *const legacy[] = {"mindex", nullptr};
    PyObject *bounds = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &bounds)) return nullptr;
    /* Only a quarvo.generic holds a pointer; any other object's memory
     * would be read as one. */
    void *stored = nullptr;
    if (voidstar_getobj(bounds, &stored) != 0) return nullptr;
    // Since stored starts as NULL, this catches a holder without a pointer before the optimizer is
    // asked to use it.
    if (stored == nullptr) {
        PyErr_SetString(qpy_solver_exc, "setbranchbounds needs the bounds storebounds returned");
        return nullptr;
    }
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_held([&] { return QVRXsetbranchbounds(prob, stored); }));
}

// Stores the cuts in the pool and writes one handle per cut into the caller's cutind list,
// replacing what it held. With None for cutind the cuts are stored all the same, but their handles
// are not handed back.
PyObject *QVRX_PY_storecuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"nodups", "cuttype", "rowtype", "rhs", "start", "cutind", "colind", "cutcoef",
                                     nullptr};
    static const char *const legacy[] = {"nodupl", "mtype", "rtype", "rhs", "mstart", "mindex", "mcols", "dmatval",
                                         nullptr};
    long nodups = 0;
    PyObject *cuttype = nullptr, *rowtype = nullptr, *rhs = nullptr, *start = nullptr, *cutind = nullptr,
             *colind = nullptr, *coef = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lOOOOOOO", kw, legacy, &nodups, &cuttype, &rowtype, &rhs, &start,
                                  &cutind, &colind, &coef))
        return nullptr;
    problem_s *p = qo_problem(self);
    CutRows c;
    if (convertCutRows(p, cuttype, rowtype, rhs, start, colind, coef, c) != 0) return qo_result(self, nullptr);
    qo_TempArray<QVRXcut> made;
    // At least one element even for no cuts: conv_arr2obj does nothing for a NULL array, so
    // without it an empty request would leave old handles in cutind instead of emptying the list.
    if (qo_alloc(made.cell(), static_cast<size_t>(c.k > 0 ? c.k : 1)) != 0) return PyErr_NoMemory();
    QVRXprob prob = p->prob;
    const bool ok = qo_held([&] {
        return QVRXstorecuts64(prob, static_cast<int>(c.k), static_cast<int>(nodups), c.cuttype.get(),
                               c.rowtype.get(), c.rhs.get(), c.start.get(), made.get(), c.colind.get(), c.coef.get());
    });
    // The handles are written only when the optimizer succeeded; after a refusal the caller's list
    // is as it was.
    return qo_done(self, ok && conv_arr2obj(p, c.k, made.get(), cutind, QO_CUT) == 0);
}

// Takes the same row form as storecuts, with the same length rules, but has no handles to give
// back, so nothing is written into the caller's lists.
PyObject *QVRX_PY_addcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cuttype", "rowtype", "rhs", "start", "colind", "cutcoef", nullptr};
    static const char *const legacy[] = {"mtype", "rtype", "rhs", "mstart", "mcols", "dmatval", nullptr};
    PyObject *cuttype = nullptr, *rowtype = nullptr, *rhs = nullptr, *start = nullptr, *colind = nullptr,
             *coef = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOOOO", kw, legacy, &cuttype, &rowtype, &rhs, &start, &colind, &coef))
        return nullptr;
    problem_s *p = qo_problem(self);
    CutRows c;
    if (convertCutRows(p, cuttype, rowtype, rhs, start, colind, coef, c) != 0) return qo_result(self, nullptr);
    QVRXprob prob = p->prob;
    return qo_done(self, qo_held([&] {
        return QVRXaddcuts64(prob, static_cast<int>(c.k), c.cuttype.get(), c.rowtype.get(), c.rhs.get(),
                             c.start.get(), c.colind.get(), c.coef.get());
    }));
}

// Asks twice: first without an array, to learn how many cuts there are, then with an array for the
// handles. cutind ends up with exactly m items.
PyObject *QVRX_PY_getcutlist(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cuttype", "interp", "maxcuts", "cutind", nullptr};
    static const char *const legacy[] = {"itype", "interp", "size", "cutind", nullptr};
    long type = 0, interp = 0, maxcuts = 0;
    PyObject *cutind = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lllO", kw, legacy, &type, &interp, &maxcuts, &cutind)) return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int k = 0;
    if (!qo_held([&] {
            return QVRXgetcutlist(prob, static_cast<int>(type), static_cast<int>(interp), &k,
                                  static_cast<int>(maxcuts), nullptr);
        }))
        return qo_result(self, nullptr);
    qo_TempArray<QVRXcut> cuts;
    // Sized by the full count k, which is never less than m, with one element as the minimum so
    // that a list of no cuts still empties cutind.
    if (qo_alloc(cuts.cell(), static_cast<size_t>(std::max(k, 1))) != 0) return PyErr_NoMemory();
    // The smaller of what exists and what the caller allows, and not below 0. With k = 7 and
    // maxcuts = 5 this gives 5; with maxcuts = -1 it gives 0.
    const int m = static_cast<int>(std::max(0L, std::min<long>(k, maxcuts)));
    int reported = 0;
    const bool ok = qo_held([&] {
        return QVRXgetcutlist(prob, static_cast<int>(type), static_cast<int>(interp), &reported, m, cuts.get());
    });
    return qo_done(self, ok && conv_arr2obj(p, m, cuts.get(), cutind, QO_CUT) == 0);
}

// Works in two calls like getcutlist, but also fetches the violations, and returns a count instead
// of None.
PyObject *QVRX_PY_getcpcutlist(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cuttype", "interp", "delta", "maxcuts", "cutind", "viol", nullptr};
    static const char *const legacy[] = {"itype", "interp", "delta", "size", "cutind", "viol", nullptr};
    long type = 0, interp = 0, maxcuts = 0;
    double delta = 0.0;
    PyObject *cutind = nullptr, *viol = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "lldlOO", kw, legacy, &type, &interp, &delta, &maxcuts, &cutind, &viol))
        return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    int k = 0;
    if (!qo_held([&] {
            return QVRXgetcpcutlist(prob, static_cast<int>(type), static_cast<int>(interp), delta, &k,
                                    static_cast<int>(maxcuts), nullptr, nullptr);
        }))
        return qo_result(self, nullptr);
    // Cut to the range from 0 to maxcuts before anything is allocated, since the arrays below are
    // sized by m and not by k.
    const int m = static_cast<int>(std::max(0L, std::min<long>(k, maxcuts)));
    qo_TempArray<QVRXcut> cuts;
    qo_TempArray<double> violations;
    const size_t room = static_cast<size_t>(std::max(m, 1));
    // An output the caller passed as None gets no array: the optimizer receives NULL for it, and
    // the conversion back then does nothing.
    if ((!qo_none(cutind) && qo_alloc(cuts.cell(), room) != 0) ||
        (!qo_none(viol) && qo_alloc(violations.cell(), room) != 0))
        return PyErr_NoMemory();
    int reported = 0;
    if (!qo_held([&] {
            return QVRXgetcpcutlist(prob, static_cast<int>(type), static_cast<int>(interp), delta, &reported, m,
                                    cuts.get(), violations.get());
        }) ||
        conv_arr2obj(p, m, cuts.get(), cutind, QO_CUT) != 0 || conv_arr2obj(p, m, violations.get(), viol, QO_DOUBLE) != 0)
        return qo_result(self, nullptr);
    // The count the optimizer gave in the second call, which is not necessarily the length of the
    // lists; they have m items.
    return PyLong_FromLong(reported);
}

// Reads the given cuts back in row form. A first call fetches only the offsets, whose last entry
// tells how many coefficients there are; the second fills arrays sized from it, and their contents
// go into the caller's lists.
PyObject *QVRX_PY_getcpcuts(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "maxcoefs", "cuttype", "rowtype", "start", "colind", "cutcoef", "rhs",
                                     nullptr};
    static const char *const legacy[] = {"index", "size", "type", "rtype", "mstart", "mcols", "dmatval", "drhs",
                                         nullptr};
    PyObject *rowind = nullptr, *cuttype = nullptr, *rowtype = nullptr, *start = nullptr, *colind = nullptr,
             *coef = nullptr, *rhs = nullptr;
    long maxcoefs = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OlOOOOOO", kw, legacy, &rowind, &maxcoefs, &cuttype, &rowtype, &start,
                                  &colind, &coef, &rhs))
        return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<QVRXcut> cuts;
    int k = 0;
    if (cutList(p, rowind, cuts, &k) != 0) return qo_result(self, nullptr);
    // Only None leaves the count negative. It is refused because k sizes every array below; an
    // empty list passes with k = 0.
    if (k < 0) {
        qo_PyErr_MissingArgs(kw[0], nullptr);
        return nullptr;
    }
    qo_TempArray<int64_t> starts;
    // One more than the number of cuts, for the closing offset, so there is an element to read
    // even when k is 0.
    if (qo_alloc(starts.cell(), static_cast<size_t>(k) + 1) != 0) return PyErr_NoMemory();
    QVRXprob prob = p->prob;
    if (!qo_held([&] {
            return QVRXgetcpcuts64(prob, cuts.get(), k, maxcoefs, nullptr, nullptr, starts.get(), nullptr, nullptr,
                                   nullptr);
        }))
        return qo_result(self, nullptr);
    // The closing offset limited by maxcoefs and kept at 0 or more. With two cuts, offsets [0, 3,
    // 8] and maxcoefs = 6, m is 6, so colind and cutcoef receive 6 items although the cuts have 8.
    const int64_t m = std::max<int64_t>(0, std::min<int64_t>(starts[static_cast<size_t>(k)], maxcoefs));
    // Neither size drops below 1, so the arrays are not NULL and lists with nothing to receive are
    // emptied instead of skipped.
    const size_t rows = static_cast<size_t>(std::max(k, 1)), coefs = static_cast<size_t>(std::max<int64_t>(m, 1));
    qo_TempArray<int> types, cols;
    qo_TempArray<char> rtypes;
    qo_TempArray<double> values, rhss;
    if (qo_alloc(types.cell(), rows) != 0 || qo_alloc(rtypes.cell(), rows) != 0 || qo_alloc(cols.cell(), coefs) != 0 ||
        qo_alloc(values.cell(), coefs) != 0 || qo_alloc(rhss.cell(), rows) != 0)
        return PyErr_NoMemory();
    // The offsets are fetched again, now under the limit m. The chain stops at the first failure,
    // so lists converted before it keep their new contents. start receives k + 1 items, the other
    // per-cut lists k.
    const bool ok = qo_held([&] {
        return QVRXgetcpcuts64(prob, cuts.get(), k, m, types.get(), rtypes.get(), starts.get(), cols.get(),
                               values.get(), rhss.get());
    }) && conv_arr2obj(p, k, types.get(), cuttype, QO_INT32) == 0 &&
                    conv_arr2obj(p, k, rtypes.get(), rowtype, QO_CHAR) == 0 &&
                    conv_arr2obj(p, k + 1, starts.get(), start, QO_INT64) == 0 &&
                    conv_arr2obj(p, m, cols.get(), colind, QO_COL) == 0 &&
                    conv_arr2obj(p, m, values.get(), coef, QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, k, rhss.get(), rhs, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getcutmap(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cutind", "cutmap", nullptr};
    static const char *const legacy[] = {"cuts", "cutmap", nullptr};
    PyObject *cutind = nullptr, *cutmap = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OO", kw, legacy, &cutind, &cutmap)) return nullptr;
    problem_s *p = qo_problem(self);
    qo_TempArray<QVRXcut> cuts;
    int n = 0;
    if (cutList(p, cutind, cuts, &n) != 0) return qo_result(self, nullptr);
    qo_TempArray<int> rows;
    // No array is made for None or an empty list, so cutmap is then left untouched, not emptied.
    if (n > 0 && qo_alloc(rows.cell(), static_cast<size_t>(n)) != 0) return PyErr_NoMemory();
    QVRXprob prob = p->prob;
    // The optimizer may get the count -1, but the conversion back needs a length of 0 or more,
    // hence the max.
    const bool ok = qo_held([&] { return QVRXgetcutmap(prob, n, cuts.get(), rows.get()); }) &&
                    conv_arr2obj(p, std::max(n, 0), rows.get(), cutmap, QO_INT32) == 0;
    return qo_done(self, ok);
}

PyObject *QVRX_PY_getcutslack(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"cutind", nullptr};
    static const char *const legacy[] = {"cut", nullptr};
    PyObject *cut = nullptr;
    void *handle = nullptr;
    // A wrong argument list and an object that is not a cut end in the same message; whichever
    // error was set is cleared first.
    if (!qo_ParseTupleAndKeywords(args, kwds, "O", kw, legacy, &cut) || poolcut_getcut(cut, &handle) != 0) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "getcutslack must be provided a single cut as the only argument");
        return nullptr;
    }
    double slack = 0.0;
    QVRXprob prob = qo_problem(self)->prob;
    if (!qo_held([&] { return QVRXgetcutslack(prob, static_cast<QVRXcut>(handle), &slack); }))
        return qo_result(self, nullptr);
    // The slack is returned as a float, not written into a list, because exactly one cut is asked
    // about.
    return PyFloat_FromDouble(slack);
}

// Runs strong branching with solvecb as the C callback and a three-item list as its context.
// objval and status are filled from the results only when the optimizer succeeded.
PyObject *QVRX_PY_strongbranchcb(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "bndtype", "bndval", "iterlim", "objval", "status", "callback", "data",
                                     nullptr};
    static const char *const legacy[] = {"bndind", "bndtype", "bndval", "itrlimit", "objval", "status", "sbsolvecb",
                                         "vContext", nullptr};
    PyObject *colind = nullptr, *bndtype = nullptr, *bndval = nullptr, *objval = nullptr, *status = nullptr,
             *callback = nullptr, *data = nullptr;
    long iterlim = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOlOOOO", kw, legacy, &colind, &bndtype, &bndval, &iterlim, &objval,
                                  &status, &callback, &data))
        return nullptr;
    problem_s *p = qo_problem(self);
    qo_StrongBranching sb;
    if (sb.convert(p, kw[0], colind, bndtype, bndval) != 0) return qo_result(self, nullptr);
    // The order problem, callable, data is what common_wrapper_setup has to find when solvecb
    // passes it this list.
    PyObject *entry = PyList_New(3);
    if (entry == nullptr) return nullptr;
    // PyList_SET_ITEM takes over a reference, and the arguments are only borrowed, so each item
    // needs a new one; releasing the list later gives all three back.
    PyList_SET_ITEM(entry, 0, Py_NewRef(self));
    PyList_SET_ITEM(entry, 1, Py_NewRef(callback));
    PyList_SET_ITEM(entry, 2, Py_NewRef(data));
    // Marked live just before the optimizer call and unmarked right after it, because solvecb may
    // use the entry only while that call runs.
    qo_setEntryLive(entry, true);
    QVRXprob prob = p->prob;
    const bool ok = qo_held([&] {
        return QVRXstrongbranchcb(prob, sb.count(), sb.cols.get(), sb.types.get(), sb.values.get(),
                                  static_cast<int>(iterlim), sb.objs.get(), sb.statuses.get(), solvecb, entry);
    });
    // Done before the reference is dropped, and on failure too, as ok is not looked at until the
    // last line.
    qo_setEntryLive(entry, false);
    Py_DECREF(entry);
    return qo_done(self, ok && sb.fill(p, objval, status) == 0);
}
