/*
 * problemIis.cpp -- infeasibility analysis, sensitivity ranging and the
 * repair of infeasible problems.
 *
 * The searches and repairs are solves: they run in the solve frame
 * (qo_solve), so a Python exception a callback or message handler raised
 * meanwhile, on this thread or on one the optimizer started, is the
 * method's result and is never returned beside a value.
 */
#include "../core/coreAllocator.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemCallbacks.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* objsa and rhssa: the intervals of the given columns or rows, with the
 * lock held (the ranging is quick and reads the basis in place). */
PyObject *ranging(PyObject *self, PyObject *args, PyObject *kwds, const char *const *kw, const char *const *legacy,
                  int kind, int (*call)(QVRXprob, int, const int[], double[], double[]))
{
    // Borrowed references to the caller's arguments. The index sequence is input, while lower and
    // upper are containers that the results are copied into.
    PyObject *index = nullptr, *lower = nullptr, *upper = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOO", kw, legacy, &index, &lower, &upper)) return nullptr;
    // None is refused for all three arguments, since the ranging needs its indices and has no
    // other way to hand back its intervals. The names come from kw, so the message says colind or
    // rowind according to the method that was called.
    if (qo_none(index) || qo_none(lower) || qo_none(upper)) {
        qo_PyErr_MissingArgs(kw[0], kw[1], kw[2], nullptr);
        return nullptr;
    }
    problem_s *p = qo_problem(self);
    // Starting at -1 states no expected length. The conversion sets n to the number of indices
    // found, and that count then sizes both result arrays and the library call.
    int64_t n = -1;
    qo_TempArray<int> indices;
    qo_TempArray<double> lo, up;
    if (qo_convert(p, &n, index, indices, kind) != 0) return qo_result(self, nullptr);
    // An empty index sequence still gets one element per array, so the allocation is never asked
    // for zero bytes. Three indices give room for three intervals.
    const size_t room = static_cast<size_t>(n > 0 ? n : 1);
    if (qo_alloc(lo.cell(), room) != 0 || qo_alloc(up.cell(), room) != 0) return PyErr_NoMemory();
    QVRXprob prob = p->prob;
    // The order matters: the library fills lo and up first, and each is then copied into the
    // caller's object. The chain stops at the first failure, so when copying upper fails, lower
    // may already have been filled.
    const bool ok = qo_held([&] { return call(prob, static_cast<int>(n), indices.get(), lo.get(), up.get()); }) &&
                    conv_arr2obj(p, n, lo.get(), lower, QO_DOUBLE) == 0 &&
                    conv_arr2obj(p, n, up.get(), upper, QO_DOUBLE) == 0;
    return qo_done(self, ok);
}

/* The weighted repairs: the preference (and relaxation) sequences as
 * doubles, rows' of the original row count and columns' of the original
 * column count, in the order of the signature; None stays NULL. */
PyObject *weightedRepair(PyObject *self, PyObject *args, PyObject *kwds, bool withBounds)
{
    // Each keyword table runs parallel to its legacy table, position by position, and both must
    // match the format string and the order of the output pointers. An added argument has to go
    // into the same place in all of them.
    static const char *const kw[] = {"lepref", "gepref", "lbpref", "ubpref", "phase2", "delta", "flags", nullptr};
    static const char *const legacy[] = {"lrp_array", "grp_array", "lbp_array", "ubp_array",
                                         "phase2",    "delta",     "optflags",  nullptr};
    static const char *const kwb[] = {"lepref",  "gepref",  "lbpref",  "ubpref", "lerelax", "gerelax",
                                      "lbrelax", "ubrelax", "phase2",  "delta",  "flags",   nullptr};
    static const char *const legacyb[] = {"lrp_array", "grp_array", "lbp_array", "ubp_array",
                                          "lrb_array", "grb_array", "lbb_array", "ubb_array",
                                          "phase2",    "delta",     "optflags",  nullptr};
    problem_s *p = qo_problem(self);
    /* The counts first: the sequences are checked against them. */
    int64_t cols = 0, rows = 0;
    // The original counts are used, not the current ones, because presolve can shrink the problem
    // while the caller's sequences describe it as it was built.
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols) || !qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &rows))
        return qo_result(self, nullptr);
    // The slots follow the signature: 0 to 3 are the preferences and 4 to 7 the relaxations.
    // Without bounds only the first four are parsed, and the rest stay null.
    PyObject *seq[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    int phase2 = 0; /* "C" gives the character as an int */
    double delta = 0.0;
    const char *flags = nullptr;
    // Both formats end in the same "Cds" tail and differ only in whether four or eight objects
    // come first.
    const bool parsed =
        withBounds ? qo_ParseTupleAndKeywords(args, kwds, "OOOOOOOOCds", kwb, legacyb, &seq[0], &seq[1], &seq[2],
                                              &seq[3], &seq[4], &seq[5], &seq[6], &seq[7], &phase2, &delta, &flags)
                   : qo_ParseTupleAndKeywords(args, kwds, "OOOOCds", kw, legacy, &seq[0], &seq[1], &seq[2], &seq[3],
                                              &phase2, &delta, &flags);
    if (!parsed) return nullptr;
    /* In the order of the signature: the rows' sequences (lepref, gepref,
     * lerelax, gerelax) of the row count, the bounds' of the column count. */
    qo_TempArray<double> arr[8];
    // For example, k = 4 is lerelax and takes the row count, while k = 6 is lbrelax and takes the
    // column count. The plain repair stops after k = 3, leaving arr[4] to arr[7] unallocated and
    // unused.
    for (int k = 0; k < (withBounds ? 8 : 4); ++k) {
        const bool isRow = k == 0 || k == 1 || k == 4 || k == 5;
        // A fresh copy on each pass, because the conversion receives its address and must not be
        // able to alter rows or cols for the sequences that follow.
        int64_t n = isRow ? rows : cols;
        if (qo_convert(p, &n, seq[k], arr[k], QO_DOUBLE) != 0) return qo_result(self, nullptr);
    }
    QVRXprob prob = p->prob;
    int status = 0;
    const char phase = static_cast<char>(phase2);
    // The lambda captures by reference, so status and the arrays must outlive the solve. They do,
    // as they are locals of this function and qo_solve returns only with the outcome.
    const bool ok = qo_solve(p, [&] {
        if (withBounds)
            return QVRXrepairweightedinfeasbounds(prob, &status, arr[0].get(), arr[1].get(), arr[2].get(),
                                                  arr[3].get(), arr[4].get(), arr[5].get(), arr[6].get(),
                                                  arr[7].get(), phase, delta, flags);
        return QVRXrepairweightedinfeas(prob, &status, arr[0].get(), arr[1].get(), arr[2].get(), arr[3].get(), phase,
                                        delta, flags);
    });
    // A failed call and an unsuccessful repair are different things: the first raises an
    // exception, the second is reported to Python through the returned status.
    if (!ok) return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

} // namespace

// Takes no Python arguments and returns no count. The search runs in the solve frame because
// callbacks may raise while it is working.
PyObject *QVRX_PY_iisall(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    return qo_done(self, qo_solve(qo_problem(self), [&] { return QVRXiisall(prob); }));
}

PyObject *QVRX_PY_iisclear(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    // Clearing is not a search, so it runs with the interpreter lock released but outside the
    // solve frame.
    return qo_done(self, qo_released([&] { return QVRXiisclear(prob); }));
}

PyObject *QVRX_PY_iisfirst(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"mode", nullptr};
    static const char *const legacy[] = {"iismode", nullptr};
    int mode = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, legacy, &mode)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // The library writes the search's outcome here, separately from its return code. Only a
    // failing return code becomes an exception; otherwise the status goes back to the caller as an
    // int.
    int status = 0;
    if (!qo_solve(qo_problem(self), [&] { return QVRXiisfirst(prob, mode, &status); })) return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

// Only the problem handle is passed on, so the point the search has reached is held by the library
// between calls and not by this wrapper.
PyObject *QVRX_PY_iisnext(PyObject *self, PyObject *, PyObject *)
{
    QVRXprob prob = qo_problem(self)->prob;
    int status = 0;
    if (!qo_solve(qo_problem(self), [&] { return QVRXiisnext(prob, &status); })) return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_iisisolations(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"iis", nullptr};
    static const char *const legacy[] = {"num", nullptr};
    int iis = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "i", kw, legacy, &iis)) return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // The subsystem number is handed over unchecked by this wrapper, so a number out of range is
    // for the library to report. Looking for isolations is itself a solve, hence the solve frame.
    return qo_done(self, qo_solve(qo_problem(self), [&] { return QVRXiisisolations(prob, iis); }));
}

PyObject *QVRX_PY_iisstatus(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"nrows", "ncols", "suminfeas", "numinfeas", nullptr};
    static const char *const legacy[] = {"rowsizes", "colsizes", "suminfeas", "numinfeas", nullptr};
    PyObject *nrows = nullptr, *ncols = nullptr, *suminfeas = nullptr, *numinfeas = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "OOOO", kw, legacy, &nrows, &ncols, &suminfeas, &numinfeas))
        return nullptr;
    problem_s *p = qo_problem(self);
    QVRXprob prob = p->prob;
    // The first call passes no arrays and asks for the count alone, which decides how large the
    // arrays of the second call must be.
    int count = 0;
    if (!qo_released([&] { return QVRXiisstatus(prob, &count, nullptr, nullptr, nullptr, nullptr); }))
        return qo_result(self, nullptr);
    // With no subsystem the answer is None, not 0, and the caller's lists are left untouched
    // whether or not they were given.
    if (count == 0) Py_RETURN_NONE;
    /* Without a list to fill, the count is the answer: a second call with
     * no arrays would only be asked for the count again. */
    if (qo_none(nrows) && qo_none(ncols) && qo_none(suminfeas) && qo_none(numinfeas)) return PyLong_FromLong(count);
    /* Room for the whole problem's entry and one per subsystem. */
    count += 1;
    // Two subsystems, for instance, need three elements: entry 0 for the whole problem, then one
    // for each subsystem.
    const size_t room = static_cast<size_t>(count);
    qo_TempArray<int> rowSizes, colSizes, numInf;
    qo_TempArray<double> sumInf;
    // Only the arrays whose list was given are allocated. The others keep a null pointer, which
    // tells the library to leave that piece of information out.
    if ((!qo_none(nrows) && qo_alloc(rowSizes.cell(), room) != 0) ||
        (!qo_none(ncols) && qo_alloc(colSizes.cell(), room) != 0) ||
        (!qo_none(suminfeas) && qo_alloc(sumInf.cell(), room) != 0) ||
        (!qo_none(numinfeas) && qo_alloc(numInf.cell(), room) != 0))
        return PyErr_NoMemory();
    if (!qo_released([&] {
            return QVRXiisstatus(prob, &count, rowSizes.get(), colSizes.get(), sumInf.get(), numInf.get());
        }))
        return qo_result(self, nullptr);
    if (conv_arr2obj(p, count, rowSizes.get(), nrows, QO_INT32) != 0 ||
        conv_arr2obj(p, count, colSizes.get(), ncols, QO_INT32) != 0 ||
        conv_arr2obj(p, count, sumInf.get(), suminfeas, QO_DOUBLE) != 0 ||
        conv_arr2obj(p, count, numInf.get(), numinfeas, QO_INT32) != 0)
        return qo_result(self, nullptr);
    return PyLong_FromLong(count - 1);
}

PyObject *QVRX_PY_iiswrite(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"iis", "filename", "filetype", "flags", nullptr};
    static const char *const legacy[] = {"num", "fn", "type", "typeflags", nullptr};
    int iis = 0, filetype = 0;
    const char *filename = nullptr, *flags = nullptr;
    if (!qo_ParseTupleAndKeywords(args, kwds, "isis", kw, legacy, &iis, &filename, &filetype, &flags))
        return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    // Writing a subsystem to a file solves nothing, so a plain release of the interpreter lock is
    // enough here.
    return qo_done(self, qo_released([&] { return QVRXiiswrite(prob, iis, filename, filetype, flags); }));
}

PyObject *QVRX_PY_objsa(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"colind", "lower", "upper", nullptr};
    static const char *const legacy[] = {"mindex", "lower", "upper", nullptr};
    // QO_COL makes the conversion resolve the indices as columns. It must agree with the library
    // function passed beside it, as ranging cannot tell the two cases apart.
    return ranging(self, args, kwds, kw, legacy, QO_COL, QVRXobjsa);
}

PyObject *QVRX_PY_rhssa(PyObject *self, PyObject *args, PyObject *kwds)
{
    static const char *const kw[] = {"rowind", "lower", "upper", nullptr};
    static const char *const legacy[] = {"mindex", "lower", "upper", nullptr};
    // The row counterpart of objsa: the indices are resolved as rows, and the intervals are those
    // of the right-hand sides.
    return ranging(self, args, kwds, kw, legacy, QO_ROW, QVRXrhssa);
}

PyObject *QVRX_PY_repairinfeas(PyObject *self, PyObject *args, PyObject *kwds)
{
    // Unlike the weighted repairs, this one takes a single number per kind of row or bound, so no
    // sequences are converted and no problem sizes are needed. Three characters come first, then
    // five doubles, matching "CCCddddd".
    static const char *const kw[] = {"penalty", "phase2", "flags", "lepref", "gepref",
                                     "lbpref",  "ubpref", "delta", nullptr};
    static const char *const legacy[] = {"pflags", "oflags", "gflags", "lrp", "grp", "lbp", "ubp", "delta", nullptr};
    int penalty = 0, phase2 = 0, flags = 0; /* "C" gives each character as an int */
    double lepref = 0, gepref = 0, lbpref = 0, ubpref = 0, delta = 0;
    if (!qo_ParseTupleAndKeywords(args, kwds, "CCCddddd", kw, legacy, &penalty, &phase2, &flags, &lepref, &gepref,
                                  &lbpref, &ubpref, &delta))
        return nullptr;
    QVRXprob prob = qo_problem(self)->prob;
    int status = 0;
    // The characters are narrowed back from int to char only at the call. The repair is a solve,
    // so it needs the solve frame for exceptions raised in callbacks.
    if (!qo_solve(qo_problem(self), [&] {
            return QVRXrepairinfeas(prob, &status, static_cast<char>(penalty), static_cast<char>(phase2),
                                    static_cast<char>(flags), lepref, gepref, lbpref, ubpref, delta);
        }))
        return qo_result(self, nullptr);
    return PyLong_FromLong(status);
}

PyObject *QVRX_PY_repairweightedinfeas(PyObject *self, PyObject *args, PyObject *kwds)
{
    // False selects the form with four preference sequences and no limits on how far each row or
    // bound may be relaxed.
    return weightedRepair(self, args, kwds, false);
}

PyObject *QVRX_PY_repairweightedinfeasbounds(PyObject *self, PyObject *args, PyObject *kwds)
{
    // True adds the four relaxation sequences, which sit between the preferences and phase2 in the
    // signature.
    return weightedRepair(self, args, kwds, true);
}
