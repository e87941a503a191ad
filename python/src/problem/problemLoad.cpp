/*
 * problemLoad.cpp -- loadproblem: a whole problem in array form, with its
 * optional quadratic objective, quadratic rows, entities and sets, and a
 * variable and a constraint object for each loaded column and row.
 *
 * The load replaces the optimizer's problem, so it replaces the problem's
 * modelling objects too: once the optimizer has taken the new problem, the
 * objects of the old one leave the lists and maps (they would otherwise
 * stand at the positions of the new columns and rows). A refused load
 * leaves both sides as they were.
 */
#include <string.h>

#include <initializer_list>

#include "../core/coreAllocator.h"
#include "../core/coreExceptions.h"
#include "../core/coreParse.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemMethods.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

// The order is a contract: these values index the object array that the parser fills, so they must
// follow kKeywords and kLegacy from their second entry on. The problem name comes first there and
// goes to its own pointer, so RHS is 1 here but entry 2 in both tables. A new argument needs the
// same position in all three, and in the format string.
enum Arg {
    ROWTYPE, RHS, RNG, OBJCOEF, START, COLLEN, ROWIND, ROWCOEF, LB, UB, OBJQCOL1, OBJQCOL2, OBJQCOEF, QROWIND,
    NROWQCOEFS, ROWQCOL1, ROWQCOL2, ROWQCOEF, COLTYPE, ENTIND, LIMIT, SETTYPE, SETSTART, SETIND, REFVAL, COLNAMES,
    ROWNAMES, NARGS
};

const char *const kKeywords[] = {"probname", "rowtype", "rhs", "rng", "objcoef", "start", "collen", "rowind",
                                 "rowcoef", "lb", "ub", "objqcol1", "objqcol2", "objqcoef", "qrowind", "nrowqcoefs",
                                 "rowqcol1", "rowqcol2", "rowqcoef", "coltype", "entind", "limit", "settype",
                                 "setstart", "setind", "refval", "colnames", "rownames", nullptr};
// A second spelling for each argument, matched by position: "range" stands where kKeywords has
// "rng", and "mstart" where it has "start".
const char *const kLegacy[] = {"probname", "qrtypes", "rhs", "range", "obj", "mstart", "mnel", "mrwind", "dmatval",
                               "dlb", "dub", "mqcol1", "mqcol2", "dqe", "qcrows", "qcnquads", "qcmqcol1", "qcmqcol2",
                               "qcdqval", "qgtype", "mgcols", "dlim", "qstype", "msstart", "mscols", "dref",
                               "colnames", "rownames", nullptr};

/* The arrays of one load, freed when it ends. */
struct LoadArrays {
    // An array whose argument was absent has a null get(), which the conversion code tests and the
    // load calls pass on. The starts and the counts per quadratic row are 64-bit, since they
    // address or add up to element totals, while row and column indices are plain ints.
    qo_TempArray<char> rowtype, coltype, settype;
    qo_TempArray<double> rhs, rng, objcoef, rowcoef, lb, ub, objqcoef, rowqcoef, limit, refval;
    qo_TempArray<int64_t> start, nrowqcoefs, setstart;
    qo_TempArray<int> collen, rowind, objqcol1, objqcol2, qrowind, rowqcol1, rowqcol2, entind, setind;
};

/* The length cells of the groups; -1 while no array of the group fixed one. */
struct Lengths {
    // Rows, columns, matrix elements, quadratic objective terms, quadratic rows and their
    // elements, entities, sets and set members. Arrays converted against the same cell must agree
    // in length. N, QE and SE are computed from starts or counts instead, so those must be
    // converted before the arrays they measure.
    int64_t R = -1, C = -1, N = -1, Q = -1, QR = -1, QE = -1, E = -1, S = -1, SE = -1;
};

// Counts the non-null entries: for a group of three, 0 or 3 passes, while 1 or 2 is refused.
bool allOrNone(PyObject *const *o, std::initializer_list<int> group)
{
    int given = 0;
    for (int k : group) given += o[k] != nullptr;
    return given == 0 || given == static_cast<int>(group.size());
}

// Returns -1 with the exception set, so that a caller can return its result directly.
int incomplete(const char *what)
{
    PyErr_Format(qpy_interf_exc, "Incomplete list of parameters specified for %s", what);
    return -1;
}

// Runs before any conversion. Later code relies on it when it tests a single member, such as
// QROWIND, to learn whether a whole group was given.
int checkGroups(PyObject *const *o)
{
    if (!allOrNone(o, {OBJQCOL1, OBJQCOL2, OBJQCOEF})) return incomplete("the quadratic objective component");
    if (!allOrNone(o, {QROWIND, NROWQCOEFS, ROWQCOL1, ROWQCOL2, ROWQCOEF}))
        return incomplete("the quadratic rows component");
    // Types and indices of entities need each other. Limits may be left out, but are refused
    // without the types.
    if ((o[COLTYPE] != nullptr && o[ENTIND] == nullptr) ||
        (o[COLTYPE] == nullptr && (o[ENTIND] != nullptr || o[LIMIT] != nullptr)))
        return incomplete("the global entities");
    if (!allOrNone(o, {SETTYPE, SETSTART, SETIND, REFVAL})) return incomplete("the SOS");
    return 0;
}

/* The column part: starts with or without lengths, then the element count
 * N, which every column must stay within. */
int convertColumns(problem_s *p, PyObject *const *o, LoadArrays &a, Lengths &L)
{
    // The objective goes first: if given, it fixes the column count that the starts are then
    // measured against.
    if (qo_convert(p, &L.C, o[OBJCOEF], a.objcoef, QO_DOUBLE) != 0) return -1;
    const bool lengths = o[COLLEN] != nullptr;
    if (lengths) {
        // With lengths there is one start per column, and no closing entry.
        if (qo_convert(p, &L.C, o[START], a.start, QO_INT64) != 0) return -1;
    } else {
        /* Without another column array the starts give the column count. */
        int64_t n1 = L.C >= 0 ? L.C + 1 : -1;
        // Without lengths the array has one entry more than there are columns, the last being the
        // element total. Starts 0, 2, 3, 5 mean 3 columns and N = 5. If the count is still
        // unknown, n1 goes in as -1 and comes back as 4, which makes C 3.
        if (qo_convert(p, &n1, o[START], a.start, QO_INT64) != 0) return -1;
        if (L.C < 0 && a.start.get() != nullptr) {
            // Even a problem without columns needs the closing entry, so an empty array is refused
            // before C could become -1.
            if (n1 == 0) {
                PyErr_Format(qpy_interf_exc, "Mismatched lengths in arguments: expected %d, found %d", 1, 0);
                return -1;
            }
            L.C = n1 - 1;
        }
    }
    if (qo_convert(p, &L.C, o[COLLEN], a.collen, QO_INT32) != 0) return -1;
    // None was passed for the starts, which is accepted only while no column is known; there are
    // no matrix elements then.
    if (a.start.get() == nullptr) {
        if (L.C > 0) {
            PyErr_SetString(qpy_solver_exc, "No start array given for the columns");
            return -1;
        }
        L.N = 0;
    } else if (!lengths) {
        L.N = a.start[static_cast<size_t>(L.C)];
    } else {
        // The end of the last column is taken as the total, so no earlier column may reach
        // further. Starts 0, 3 with lengths 2, 1 give N = 4, and column 0 ends at 2. Starts 3, 0
        // with the same lengths give N = 1, and column 0, ending at 5, is refused.
        L.N = L.C > 0 ? a.start[static_cast<size_t>(L.C - 1)] + a.collen[static_cast<size_t>(L.C - 1)] : 0;
        /* With lengths the optimizer reads start[j] .. start[j] + collen[j]
         * - 1 of each column, which must lie within the N elements. */
        for (int64_t j = 0; j < L.C; ++j) {
            if (a.start[static_cast<size_t>(j)] + a.collen[static_cast<size_t>(j)] > L.N) {
                PyErr_Format(qpy_interf_exc, "Column %lld runs past the %lld matrix elements",
                             static_cast<long long>(j), static_cast<long long>(L.N));
                return -1;
            }
        }
    }
    if (L.N < 0) {
        PyErr_SetString(qpy_interf_exc, "The column starts give a negative number of matrix elements");
        return -1;
    }
    // With no elements the row indices are left unconverted, whatever was passed. The coefficients
    // are still converted against N = 0.
    if (L.N != 0 && qo_convert(p, &L.N, o[ROWIND], a.rowind, QO_INT32) != 0) return -1;
    if (qo_convert(p, &L.N, o[ROWCOEF], a.rowcoef, QO_DOUBLE) != 0) return -1;
    return qo_convert(p, &L.C, o[LB], a.lb, QO_DOUBLE) != 0 || qo_convert(p, &L.C, o[UB], a.ub, QO_DOUBLE) != 0
               ? -1
               : 0;
}

// Fills the arrays and length cells group by group and stops at the first failure with -1. Nothing
// of the problem's objects or the optimizer's model has been replaced by then.
int convertAll(problem_s *p, PyObject *const *o, LoadArrays &a, Lengths &L)
{
    if (qo_convert(p, &L.R, o[ROWTYPE], a.rowtype, QO_CHAR) != 0 || qo_convert(p, &L.R, o[RHS], a.rhs, QO_DOUBLE) != 0 ||
        qo_convert(p, &L.R, o[RNG], a.rng, QO_DOUBLE) != 0 || convertColumns(p, o, a, L) != 0)
        return -1;
    if (qo_convert(p, &L.Q, o[OBJQCOL1], a.objqcol1, QO_INT32) != 0 ||
        qo_convert(p, &L.Q, o[OBJQCOL2], a.objqcol2, QO_INT32) != 0 ||
        qo_convert(p, &L.Q, o[OBJQCOEF], a.objqcoef, QO_DOUBLE) != 0 ||
        qo_convert(p, &L.QR, o[QROWIND], a.qrowind, QO_INT32) != 0 ||
        qo_convert(p, &L.QR, o[NROWQCOEFS], a.nrowqcoefs, QO_INT64) != 0)
        return -1;
    // The counts per quadratic row add up to the length that the three element arrays must have:
    // counts 2 and 3 give QE = 5. Negative counts are refused one by one, because 4 and -1 would
    // otherwise pass as a total of 3.
    if (a.nrowqcoefs.get() != nullptr) {
        L.QE = 0;
        for (int64_t k = 0; k < L.QR; ++k) {
            if (a.nrowqcoefs[static_cast<size_t>(k)] < 0) {
                PyErr_Format(qpy_interf_exc, "Quadratic row %lld has a negative number of elements",
                             static_cast<long long>(k));
                return -1;
            }
            L.QE += a.nrowqcoefs[static_cast<size_t>(k)];
        }
    }
    if ((L.QR >= 1 && qo_convert(p, &L.QE, o[ROWQCOL1], a.rowqcol1, QO_INT32) != 0) ||
        qo_convert(p, &L.QE, o[ROWQCOL2], a.rowqcol2, QO_INT32) != 0 ||
        qo_convert(p, &L.QE, o[ROWQCOEF], a.rowqcoef, QO_DOUBLE) != 0)
        return -1;
    if (qo_convert(p, &L.E, o[COLTYPE], a.coltype, QO_CHAR) != 0 ||
        qo_convert(p, &L.E, o[ENTIND], a.entind, QO_INT32) != 0 ||
        qo_convert(p, &L.E, o[LIMIT], a.limit, QO_DOUBLE) != 0 ||
        qo_convert(p, &L.S, o[SETTYPE], a.settype, QO_CHAR) != 0)
        return -1;
    // The set types fix the number of sets, and the starts need one entry more. Two sets with
    // starts 0, 3, 5 have 5 members in all, taken from the last entry below.
    if (L.S >= 0) {
        int64_t s1 = L.S + 1;
        if (qo_convert(p, &s1, o[SETSTART], a.setstart, QO_INT64) != 0) return -1;
    }
    if (a.setstart.get() != nullptr) {
        /* The optimizer counts members from the first start on. */
        if (a.setstart[0] < 0) {
            PyErr_SetString(qpy_interf_exc, "The first set start is negative");
            return -1;
        }
        L.SE = a.setstart[static_cast<size_t>(L.S)];
    }
    if (L.SE != 0 && qo_convert(p, &L.SE, o[SETIND], a.setind, QO_INT32) != 0) return -1;
    return qo_convert(p, &L.SE, o[REFVAL], a.refval, QO_DOUBLE);
}

// Picks the library call by the components given, testing the richer combinations first, since a
// problem with quadratic rows and entities would also match the later tests. It makes no Python
// calls, as it runs inside qo_released: it only compares the argument pointers with null and reads
// converted arrays. Returns the library's status.
int load(QVRXprob prob, const char *name, PyObject *const *o, const LoadArrays &a, const Lengths &L)
{
    // Decided by whether the argument was given, not by its length, so an empty list still selects
    // the quadratic call.
    const bool quadRows = o[QROWIND] != nullptr, quadObj = o[OBJQCOL1] != nullptr;
    // Sets alone are enough for a mixed-integer call; the entity count is then passed as 0.
    const bool mip = o[COLTYPE] != nullptr || o[SETTYPE] != nullptr;
    const int C = static_cast<int>(L.C), R = static_cast<int>(L.R), QR = static_cast<int>(L.QR);
    // A cell still at -1 means that the group was absent, which the library is told as a count of
    // 0.
    const int E = L.E < 0 ? 0 : static_cast<int>(L.E), S = L.S < 0 ? 0 : static_cast<int>(L.S);
    if (quadRows && mip)
        return QVRXloadmiqcqp64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(),
                                a.start.get(), a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(),
                                a.ub.get(), L.Q, a.objqcol1.get(), a.objqcol2.get(), a.objqcoef.get(), QR,
                                a.qrowind.get(), a.nrowqcoefs.get(), a.rowqcol1.get(), a.rowqcol2.get(),
                                a.rowqcoef.get(), E, S, a.coltype.get(), a.entind.get(), a.limit.get(),
                                a.settype.get(), a.setstart.get(), a.setind.get(), a.refval.get());
    if (quadRows)
        return QVRXloadqcqp64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(),
                              a.start.get(), a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(), a.ub.get(),
                              L.Q, a.objqcol1.get(), a.objqcol2.get(), a.objqcoef.get(), QR, a.qrowind.get(),
                              a.nrowqcoefs.get(), a.rowqcol1.get(), a.rowqcol2.get(), a.rowqcoef.get());
    if (quadObj && mip)
        return QVRXloadmiqp64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(),
                              a.start.get(), a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(), a.ub.get(),
                              L.Q, a.objqcol1.get(), a.objqcol2.get(), a.objqcoef.get(), E, S, a.coltype.get(),
                              a.entind.get(), a.limit.get(), a.settype.get(), a.setstart.get(), a.setind.get(),
                              a.refval.get());
    if (mip)
        return QVRXloadmip64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(),
                             a.start.get(), a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(), a.ub.get(), E,
                             S, a.coltype.get(), a.entind.get(), a.limit.get(), a.settype.get(), a.setstart.get(),
                             a.setind.get(), a.refval.get());
    if (quadObj)
        return QVRXloadqp64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(),
                            a.start.get(), a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(), a.ub.get(), L.Q,
                            a.objqcol1.get(), a.objqcol2.get(), a.objqcoef.get());
    return QVRXloadlp64(prob, name, C, R, a.rowtype.get(), a.rhs.get(), a.rng.get(), a.objcoef.get(), a.start.get(),
                        a.collen.get(), a.rowind.get(), a.rowcoef.get(), a.lb.get(), a.ub.get());
}

/* The names after the load: columns, then rows. */
int sendNames(problem_s *p, PyObject *colnames, PyObject *rownames, int C, int R)
{
    // Runs once the new columns and rows exist in the optimizer. A failure is reported to the
    // caller, but the loaded problem stays.
    if (colnames != nullptr && addColNamesAndTypes(p, colnames, nullptr, 0, C) != 0) return -1;
    if (rownames != nullptr && addRowNames(p, rownames, 0, R) != 0) return -1;
    return 0;
}

/* References to the arguments for the length of the call. */
struct Held {
    // Points at the caller's array instead of copying it, so that array must outlive this object
    // and keep its entries unchanged, or the references released would not be those taken. Null
    // entries are skipped.
    PyObject *const *objects;
    explicit Held(PyObject *const *o) : objects(o)
    {
        for (int k = 0; k < NARGS; ++k) Py_XINCREF(objects[k]);
    }
    ~Held()
    {
        for (int k = 0; k < NARGS; ++k) Py_XDECREF(objects[k]);
    }
};

} // namespace

// Everything that can fail on the Python side except the names comes before the optimizer call.
// The new objects are appended behind the old ones, and only the outcome of the load decides which
// of the two sets is dropped.
PyObject *QVRX_PY_loadproblem(PyObject *self, PyObject *args, PyObject *kwds)
{
    const char *name = nullptr;
    PyObject *o[NARGS] = {};
    // The name and the ten arrays up to ub must be passed, though each of these arrays may be
    // None; the 17 after the bar may be omitted.
    if (!qo_ParseTupleAndKeywords(args, kwds, "sOOOOOOOOOO|OOOOOOOOOOOOOOOOO", kKeywords, kLegacy, &name, &o[0],
                                  &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10], &o[11],
                                  &o[12], &o[13], &o[14], &o[15], &o[16], &o[17], &o[18], &o[19], &o[20], &o[21],
                                  &o[22], &o[23], &o[24], &o[25], &o[26]))
        return nullptr;
    /* None stands for an absent array. */
    for (PyObject *&object : o)
        if (object == Py_None) object = nullptr;
    // Must follow the loop that turns None into null: taken earlier, the references to None would
    // never be released.
    Held held(o);
    if (checkGroups(o) != 0) return nullptr;
    problem_s *p = qo_problem(self);
    LoadArrays a;
    Lengths L;
    if (convertAll(p, o, a, L) != 0) return qo_result(self, nullptr);
    // Marks the border between the objects present now and those added below, so that either side
    // can be dropped later.
    const qo_ObjectMark old = qo_markObjects(p);
    const int C = static_cast<int>(L.C), R = static_cast<int>(L.R);
    // The order matters: the optimizer is called only when all variables and constraints have been
    // made. Their positions count from 0, not from the end of the old lists, because the load
    // replaces the old columns and rows.
    if (addColsAsVariables(p, o[COLNAMES], nullptr, L.E < 0 ? 0 : static_cast<int>(L.E), a.entind.get(),
                           a.coltype.get(), a.limit.get(), 0, C) != 0 ||
        addRowsAsConstraints(p, o[ROWNAMES], 0, R) != 0 ||
        !qo_released([&] { return load(p->prob, name, o, a, L); })) {
        // Removes only what was added after the mark, which leaves the old objects in place beside
        // the old problem.
        qo_dropObjectsFrom(p, old);
        return qo_result(self, nullptr);
    }
    /* The optimizer holds the new problem: the old objects have nothing to
     * stand for any more, nor has the column of a nonlinear objective. */
    qo_dropObjectsBefore(p, old);
    // Both go back to -1, the value the constructor gives them, as an index kept from the old
    // problem would now point at an unrelated column or row.
    p->objtransfercol = -1;
    p->objtransferrow = -1;
    return qo_done(self, sendNames(p, o[COLNAMES], o[ROWNAMES], C, R) == 0);
}
