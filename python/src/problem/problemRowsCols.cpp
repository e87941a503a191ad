/*
 * problemRowsCols.cpp -- the modelling objects of rows and columns that the
 * low-level methods add or load, named and typed in step with the
 * optimizer. Everything a list of names or types can get wrong is found
 * before the first object is made, so that a refusal leaves the problem as
 * it was; objects made for rows or columns the optimizer then refuses are
 * taken back, so that the lists keep matching the optimizer's rows and
 * columns position by position.
 */
#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreStrings.h"
#include "../maps/idMaps.h"
#include "../model/modelVar.h"
#include "problemConstraints.h"
#include "problemConvert.h"
#include "problemType.h"
#include "qvrx.h"

#include <string.h>

#include <new>
#include <string>
#include <vector>

namespace {

/* Gives row or column index its name in the optimizer. */
int addName(problem_s *problem, int type, PyObject *name, int index)
{
    // The text pointer is used until the optimizer call returns, so holder is released only after
    // that call.
    PyObject *holder = nullptr;
    const char *text = pyStrToCText(name, &holder);
    if (text == nullptr) return -1;
    int rc;
    {
        // The handle is read while the interpreter lock is still held. The inner block ends the
        // release before any Python reference or error state is touched again.
        QVRXprob prob = problem->prob;
        qo_GilReleased nogil;
        rc = QVRXaddnames(prob, type, text, index, index);
    }
    Py_XDECREF(holder);
    // A zero return code alone is not success: a Python exception left pending during the call
    // makes this fail too.
    if (rc == 0 && !PyErr_Occurred()) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(problem), nullptr);
    return -1;
}

/* A name for a modelling object: a str as it is, bytes as the str they
 * encode. */
PyObject *nameObject(PyObject *name)
{
    if (PyUnicode_Check(name)) return Py_NewRef(name);
    // The unchecked bytes macros need name to be a str or bytes already, which callers establish
    // first. With "replace", malformed UTF-8 turns into replacement characters instead of raising.
    return PyUnicode_DecodeUTF8(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name), "replace");
}

// Maps a type letter to the number that set_var_type stores. The -1 doubles as the validity test
// in variableTypes, so later calls on a checked string never see it.
int variableType(char c)
{
    switch (c) {
    case 'C': return 0;
    case 'B': return 1;
    case 'I': return 2;
    case 'S': return 3;
    case 'R': return 4;
    case 'P': return 5;
    default: return -1;
    }
}

// Returns 0 on success, -1 when the append fails with Python's exception left set, and 1 when the
// map fails with the exception cleared, so that the caller raises its own message. After a 1 the
// object is already in the list and stays there; qo_dropObjectsFrom is what cuts a list back to an
// earlier mark.
int appendMapped(PyObject *list, rowcolmap **map, PyObject *object, uint64_t id, int64_t index)
{
    if (PyList_Append(list, object) != 0) return -1;
    if (*map == nullptr) *map = rowcolmap_new();
    if (*map == nullptr || rowcolmap_set(*map, id, index) != 0) {
        PyErr_Clear();
        return 1;
    }
    return 0;
}

/* The column types of the new variables, from the list of one-character
 * strings or from the entity arrays; checked whole before any variable is
 * made. */
int variableTypes(PyObject *types, int nentities, const int *entind, const char *enttype, const double *limits,
                  int count, std::string &out, std::vector<double> &thresholds)
{
    // Columns that no entity mentions stay continuous: with count 4 and a single entity of type
    // 'I' on column 2, the result is "CCIC".
    out.assign(static_cast<size_t>(count), 'C');
    if (types != nullptr) {
        for (int i = 0; i < count; ++i) {
            PyObject *t = PySequence_GetItem(types, i);
            // The limit of 0x80 makes the narrowing to char below lossless. Whether the character
            // is a known type letter is left to the loop at the end, which serves both sources.
            const bool ok = t != nullptr && PyUnicode_Check(t) && PyUnicode_GET_LENGTH(t) == 1 &&
                            PyUnicode_READ_CHAR(t, 0) < 0x80;
            if (ok) out[static_cast<size_t>(i)] = static_cast<char>(PyUnicode_READ_CHAR(t, 0));
            Py_XDECREF(t);
            if (!ok) {
                PyErr_Clear();
                PyErr_Format(qpy_model_exc, "Cannot get variable type with index %d", i);
                return -1;
            }
        }
    } else if (nentities > 0 && entind != nullptr && enttype != nullptr) {
        // Minus infinity marks a column without a threshold. The vector stays empty when there are
        // no limits, and addColsAsVariables tests for both.
        if (limits != nullptr) thresholds.assign(static_cast<size_t>(count), -QVR_INFINITY);
        for (int k = 0; k < nentities; ++k) {
            // entind is relative to the new columns, not to the whole problem, and must be checked
            // before it indexes the two arrays. If a column appears twice, the later entity wins.
            if (entind[k] < 0 || entind[k] >= count) {
                PyErr_Format(qpy_interf_exc, "Entity %d is column %d, outside the %d columns", k, entind[k], count);
                return -1;
            }
            out[static_cast<size_t>(entind[k])] = enttype[k];
            // Limits run parallel to the entities, not the columns: entind[0] = 3 with limits[0] =
            // 10 puts 10 at thresholds[3].
            if (limits != nullptr) thresholds[static_cast<size_t>(entind[k])] = limits[k];
        }
    }
    for (char c : out) {
        if (variableType(c) < 0) {
            PyErr_SetString(qpy_model_exc, "Incorrect variable type");
            return -1;
        }
    }
    return 0;
}

// Removes the half-open range [from, to) from the list and its ids from the map. A missing list or
// an empty range does nothing, and to may lie past the end.
void dropMapped(PyObject *list, rowcolmap *map, Py_ssize_t from, Py_ssize_t to, bool variables)
{
    if (list == nullptr) return;
    if (to > PyList_GET_SIZE(list)) to = PyList_GET_SIZE(list);
    if (from >= to) return;
    for (Py_ssize_t k = from; k < to; ++k) {
        PyObject *object = PyList_GET_ITEM(list, k);
        // The id is read from the object itself, so map entries must go before the slice deletion,
        // which may free the objects.
        if (map != nullptr) rowcolmap_del(map, variables ? var_id(object) : qo_constraintId(object));
    }
    PyList_SetSlice(list, from, to, nullptr);
}

} // namespace

int addRowNames(problem_s *problem, PyObject *names, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        PyObject *name = PySequence_GetItem(names, i);
        if (name == nullptr) return -1;
        const int rc = addName(problem, QVRX_NAMES_ROWS, name, first + i);
        Py_DECREF(name);
        if (rc != 0) return -1;
    }
    return 0;
}

int addRowsAsConstraints(problem_s *problem, PyObject *names, int first, int count)
{
    // Holds owned references, so the second loop uses the very objects that the first one checked.
    std::vector<PyObject *> given;
    int rc = 0;
    if (names != nullptr) {
        for (int i = 0; i < count && rc == 0; ++i) {
            PyObject *name = PySequence_GetItem(names, i);
            PyObject *holder = nullptr;
            // The converted text is thrown away; the call serves only to find a bad name before
            // any constraint exists.
            if (name == nullptr || pyStrToCText(name, &holder) == nullptr) rc = -1;
            Py_XDECREF(holder);
            if (name != nullptr) given.push_back(name);
        }
    }
    for (int i = 0; i < count && rc == 0; ++i) {
        PyObject *name = names != nullptr ? nameObject(given[static_cast<size_t>(i)]) : nullptr;
        // A null name is valid only when no names were given; otherwise it means that nameObject
        // failed, and no constraint is made.
        PyObject *con = names == nullptr || name != nullptr ? qo_newRowConstraint(name) : nullptr;
        Py_XDECREF(name);
        if (con == nullptr) {
            rc = -1;
            break;
        }
        rc = appendMapped(problem->conlist, &problem->conmap, con, qo_constraintId(con), first + i);
        Py_DECREF(con);
        if (rc > 0) PyErr_SetString(qpy_interf_exc, "Internal error -- Could not amend constraint map");
    }
    // The loops above leave by rc or break rather than return, so the collected references are
    // released on failure as well.
    for (PyObject *name : given) Py_DECREF(name);
    return rc == 0 ? 0 : -1;
}

int addColNamesAndTypes(problem_s *problem, PyObject *names, const char *types, int first, int count)
{
    if (names != nullptr) {
        for (int i = 0; i < count; ++i) {
            PyObject *name = PySequence_GetItem(names, i);
            if (name == nullptr || !qvr_is_text(name)) {
                Py_XDECREF(name);
                PyErr_Clear();
                PyErr_Format(qpy_model_exc, "Erroneous name for variable %d", i);
                return -1;
            }
            const int rc = addName(problem, QVRX_NAMES_COLUMNS, name, first + i);
            Py_DECREF(name);
            if (rc != 0) return -1;
        }
    }
    if (types == nullptr || count <= 0) return 0;
    qo_TempArray<int> indices;
    if (qo_alloc(indices.cell(), static_cast<size_t>(count)) != 0) {
        PyErr_Format(PyExc_RuntimeError, "Cannot allocate %d columns", count);
        return -1;
    }
    // The type change takes explicit column indices: first 10 and count 3 give 10, 11, 12,
    // matching types[0] to types[2].
    for (int i = 0; i < count; ++i) indices[static_cast<size_t>(i)] = first + i;
    int rc;
    {
        QVRXprob prob = problem->prob;
        qo_GilReleased nogil;
        rc = QVRXchgcoltype(prob, count, indices.get(), types);
    }
    if (rc == 0 && !PyErr_Occurred()) return 0;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(problem), nullptr);
    return -1;
}

int addColsAsVariables(problem_s *problem, PyObject *names, PyObject *types, int nentities, const int *entind,
                       const char *enttype, const double *limits, int first, int count)
{
    // An object without a length yields -1, which also differs from count; clearing the error then
    // lets the one message cover both cases.
    if (names != nullptr && PySequence_Size(names) != count) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, "Incorrect length of variable name list");
        return -1;
    }
    if (types != nullptr && PySequence_Size(types) != count) {
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, "Incorrect length of variable type list");
        return -1;
    }
    std::string coltypes;
    std::vector<double> thresholds;
    std::vector<PyObject *> given;
    int rc = 0;
    // The string and vectors can throw when memory runs out; that becomes a Python MemoryError
    // here, and rc stops the loops below.
    try {
        rc = variableTypes(types, nentities, entind, enttype, limits, count, coltypes, thresholds);
        for (int i = 0; names != nullptr && i < count && rc == 0; ++i) {
            PyObject *name = PySequence_GetItem(names, i);
            if (name == nullptr || !qvr_is_text(name)) {
                Py_XDECREF(name);
                PyErr_Clear();
                PyErr_Format(qpy_model_exc, "Erroneous name for variable %d", i);
                rc = -1;
            } else {
                given.push_back(name);
            }
        }
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        rc = -1;
    }
    /* Fresh variables as quarvo.var() makes them, their ids taken in one
     * block rather than one lock each. */
    const uint64_t firstId = rc == 0 && count > 0 ? var_take_ids(static_cast<uint64_t>(count)) : 0;
    for (int i = 0; i < count && rc == 0; ++i) {
        PyObject *var = var_with_id(firstId + static_cast<uint64_t>(i));
        if (var == nullptr) {
            rc = -1;
            break;
        }
        // Type, threshold and name all go through this packed word, and are set before the
        // variable is appended, so the list never receives a half-prepared one.
        uint64_t *word = &reinterpret_cast<var_s *>(var)->packed;
        set_var_type(word, variableType(coltypes[static_cast<size_t>(i)]));
        if (!thresholds.empty() && thresholds[static_cast<size_t>(i)] > -QVR_INFINITY &&
            set_var_thold(word, thresholds[static_cast<size_t>(i)]) != 0)
            rc = -1;
        if (rc == 0 && names != nullptr) {
            PyObject *name = nameObject(given[static_cast<size_t>(i)]);
            if (name == nullptr || set_var_name(word, name) != 0) rc = -1;
            Py_XDECREF(name);
        }
        if (rc == 0) rc = appendMapped(problem->varlist, &problem->varmap, var, var_id(var), first + i);
        // The list keeps its own reference, so this drops only the local one; a variable that was
        // not appended is freed here.
        Py_DECREF(var);
        if (rc > 0) PyErr_SetString(qpy_model_exc, "Could not amend variable map");
    }
    for (PyObject *name : given) Py_DECREF(name);
    return rc == 0 ? 0 : -1;
}

// Records the list lengths, with a missing list counting as 0. Take the mark before appending,
// since the drop functions use it as the border between old and new objects.
qo_ObjectMark qo_markObjects(problem_s *problem)
{
    qo_ObjectMark mark = {0, 0};
    if (problem->varlist != nullptr) mark.vars = PyList_GET_SIZE(problem->varlist);
    if (problem->conlist != nullptr) mark.cons = PyList_GET_SIZE(problem->conlist);
    return mark;
}

// With mark.vars at 5 and eight variables in the list, positions 5 to 7 go. The pending exception
// is set aside and restored, so the caller's original error survives the cleanup.
void qo_dropObjectsFrom(problem_s *problem, qo_ObjectMark mark)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    dropMapped(problem->varlist, problem->varmap, mark.vars, PY_SSIZE_T_MAX, true);
    dropMapped(problem->conlist, problem->conmap, mark.cons, PY_SSIZE_T_MAX, false);
    PyErr_Restore(type, value, traceback);
}

// Keeps what was appended after the mark. Map entries that stay are not renumbered, so those
// objects must already be mapped to their final positions: with mark.vars at 5, the variable at
// list position 5 must have been added with index 0.
void qo_dropObjectsBefore(problem_s *problem, qo_ObjectMark mark)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    dropMapped(problem->varlist, problem->varmap, 0, mark.vars, true);
    dropMapped(problem->conlist, problem->conmap, 0, mark.cons, false);
    // The mark carries no count for this list, so it is emptied whole, along with its map.
    if (problem->soslist != nullptr)
        PyList_SetSlice(problem->soslist, 0, PyList_GET_SIZE(problem->soslist), nullptr);
    if (problem->sosmap != nullptr) rowcolmap_clear(problem->sosmap);
    PyErr_Restore(type, value, traceback);
}
