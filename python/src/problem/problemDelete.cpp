/*
 * problemDelete.cpp -- delVariable, delConstraint and delSOS: the indices of
 * the objects to delete (a range of list positions, one index or object, or
 * a collection of them), the deletion in the optimizer, and the lists and
 * maps brought in step.
 */
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreStrings.h"
#include "../model/modelConstraint.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

const char kBothGiven[] = "Parameters 'first' and 'last' cannot be specified if 'index' is also specified";
const char kOutOfBounds[] = "Index out of bounds";

// Returns -1 so that a check can set the error and leave in one statement.
int modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return -1;
}

// A borrowed reference. Any kind other than rows and columns means the SOS list, and isKindObject
// and the deletion itself choose the same way.
PyObject *listOf(problem_s *p, int kind)
{
    return kind == QVR_LIST_ROWS ? p->conlist : kind == QVR_LIST_COLUMNS ? p->varlist : p->soslist;
}

// Objects of subclasses count as well.
bool isKindObject(PyObject *o, int kind)
{
    PyTypeObject *type = kind == QVR_LIST_ROWS ? &quarvo_constraintType
                         : kind == QVR_LIST_COLUMNS ? &quarvo_varType
                                                    : &quarvo_sosType;
    return PyObject_TypeCheck(o, type);
}

bool isInteger(PyObject *o)
{
    return PyLong_Check(o) || npIsIntegerScalar(o);
}

/* One index, object or name into a position of the kind's list (the
 * list kinds are the conversion's kinds QO_ROW, QO_COL and QO_SET). */
int onePosition(problem_s *p, PyObject *item, int kind, Py_ssize_t size, std::vector<int> &out)
{
    int index = -1;
    if (ObjInt2int(item, p, &index, kind) != 0) return -1;
    // Negative positions do not count from the end of the list as in Python, and an index the
    // optimizer might know but the list does not hold is refused too.
    if (index < 0 || index >= size) return modelError(kOutOfBounds);
    out.push_back(index);
    return 0;
}

/* The positions the arguments name; -1 with the error. */
int positionsOf(problem_s *p, int kind, PyObject *index, int first, int last, std::vector<int> &out)
{
    const Py_ssize_t size = PyList_GET_SIZE(listOf(p, kind));
    // None counts as not given, so index=None can be combined with first and last.
    const bool given = index != nullptr && index != Py_None;
    // The range form, with both ends included: first = 2 and last = 4 on a list of six gives the
    // entries 2, 3 and 4. The order of the checks decides which message a call with several
    // mistakes gets.
    if (first >= 0) {
        if (given) return modelError(kBothGiven);
        if (last < 0) return modelError("Parameters 'first' and 'last' must be both nonnegative when specified");
        if (first >= size || last >= size) return modelError("Parameters 'first' or 'last' are out of range");
        if (first > last) return modelError("Parameter 'first' must be less than, or equal to, 'last'");
        /* Each entry through the kind's map, so that the position is the
         * optimizer's index of the object. */
        for (int k = first; k <= last; ++k)
            if (onePosition(p, PyList_GET_ITEM(listOf(p, kind), k), kind, size, out) != 0) return -1;
        return 0;
    }
    // Here first is negative, so a nonnegative last stands alone or beside an index; both are
    // errors.
    if (last >= 0) return modelError(given ? kBothGiven : "Parameters 'first' and 'last' must be both nonnegative when specified");
    if (!given) return modelError("At least one parameter must be specified");
    // Text must be caught before the sequence branch: a str is itself a sequence, and a name such
    // as "abc" would be taken apart into three names.
    if (isInteger(index) || isKindObject(index, kind) || qvr_is_text(index))
        return onePosition(p, index, kind, size, out);
    // For a list or tuple this is the caller's own object; anything else iterable is copied into a
    // new list.
    PyObject *items = PySequence_Fast(index, "Invalid sequence of objects");
    if (items == nullptr) {
        PyErr_Clear();
        PyErr_SetString(qpy_interf_exc, "Invalid sequence of objects");
        return -1;
    }
    int rc = 0;
    // The size is read anew in each round and the item is held by its own reference, because
    // converting it can run Python code that changes the caller's list.
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(items) && rc == 0; ++k) {
        PyObject *item = Py_NewRef(PySequence_Fast_GET_ITEM(items, k));
        rc = onePosition(p, item, kind, size, out);
        Py_DECREF(item);
    }
    Py_DECREF(items);
    return rc;
}

/* The row and column that carry a nonlinear objective go only with it. */
int refuseTransfer(problem_s *p, int kind, const std::vector<int> &positions)
{
    // The held index is negative when no such row or column exists, and is always -1 for sets.
    const int32_t held = kind == QVR_LIST_ROWS ? p->objtransferrow : kind == QVR_LIST_COLUMNS ? p->objtransfercol : -1;
    if (held < 0) return 0;
    // One match refuses the whole request. As this runs before the optimizer is called, nothing
    // has been deleted by then.
    for (int i : positions)
        if (i == held)
            return modelError("The row and column that carry the nonlinear objective cannot be deleted; "
                              "set another objective first");
    return 0;
}

// Collects and checks all positions first, then deletes in the optimizer, and only then updates
// the problem's lists, so a refusal at either earlier stage leaves lists and maps as they were.
PyObject *deleteObjects(PyObject *self, PyObject *args, PyObject *kwds, int kind)
{
    problem_s *p = qo_problem(self);
    static const char *const kwlist[] = {"index", "first", "last", nullptr};
    PyObject *index = nullptr;
    int first = -1, last = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|Oii", const_cast<char **>(kwlist), &index, &first, &last))
        return nullptr;
    std::vector<int> positions;
    // Growing the vector can throw, and a C++ exception must not travel through the interpreter's
    // C frames, so it becomes a MemoryError.
    try {
        if (positionsOf(p, kind, index, first, last, positions) != 0) return nullptr;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    // An empty collection is not an error; it returns without calling the optimizer.
    if (positions.empty()) Py_RETURN_NONE;
    if (refuseTransfer(p, kind, positions) != 0) return nullptr;
    QVRXprob prob = p->prob;
    const int n = static_cast<int>(positions.size());
    const int *ind = positions.data();
    // The lambda reads only C values taken beforehand and no Python object. ind points into the
    // vector, which is not changed until the call is over.
    const bool ok = qo_released([&] {
        return kind == QVR_LIST_ROWS ? QVRXdelrows(prob, n, ind)
               : kind == QVR_LIST_COLUMNS ? QVRXdelcols(prob, n, ind)
                                          : QVRXdelsets(prob, n, ind);
    });
    if (!ok) return qo_result(self, nullptr);
    // Sorting comes first because std::unique removes only equal neighbours: [4, 1, 4] becomes [1,
    // 4, 4] and then [1, 4], so each position is forgotten once.
    qsort(positions.data(), positions.size(), sizeof(int), compareInt);
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (qvr_forget_positions(p, kind, positions) != 0) return nullptr;
    Py_RETURN_NONE;
}

} // namespace

PyObject *problem_delVariable(PyObject *self, PyObject *args, PyObject *kwds)
{
    return deleteObjects(self, args, kwds, QVR_LIST_COLUMNS);
}

PyObject *problem_delConstraint(PyObject *self, PyObject *args, PyObject *kwds)
{
    return deleteObjects(self, args, kwds, QVR_LIST_ROWS);
}

// For sets refuseTransfer has nothing to hold back, so only the checks on the arguments can refuse
// before the optimizer is asked.
PyObject *problem_delSOS(PyObject *self, PyObject *args, PyObject *kwds)
{
    return deleteObjects(self, args, kwds, QVR_LIST_SETS);
}
