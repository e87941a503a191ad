/*
 * problemModelling.cpp -- what the modelling methods share: names as the
 * optimizer takes them, the initialisation check of a variable, and the
 * lists and maps of a kind brought in step after the optimizer deleted
 * some of its rows, columns or sets.
 */
#include "problemModelling.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "../maps/idMaps.h"
#include "../model/modelVar.h"
#include "../model/modelWord.h"
#include "problemType.h"

namespace {

PyObject *listOf(problem_s *p, int kind)
{
    return kind == QVR_LIST_ROWS ? p->conlist : kind == QVR_LIST_COLUMNS ? p->varlist : p->soslist;
}

rowcolmap *mapOf(problem_s *p, int kind)
{
    return kind == QVR_LIST_ROWS ? p->conmap : kind == QVR_LIST_COLUMNS ? p->varmap : p->sosmap;
}

/* The index of the nonlinear objective's row or column after the deletion
 * of the positions below it. */
void shiftTransfer(int32_t *index, const std::vector<int> &positions)
{
    if (*index < 0) return;
    const auto below = std::lower_bound(positions.begin(), positions.end(), *index) - positions.begin();
    *index -= static_cast<int32_t>(below);
}

} // namespace

int checkVarIsInitialized(PyObject *var)
{
    if (var_id(var) != 0) return 0;
    PyErr_SetString(qpy_model_exc, "Variable is not initialized");
    return -1;
}

int compareInt(const void *a, const void *b)
{
    const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

const char *qvr_object_name(PyObject *name, const char *notText, PyObject **holder, Py_ssize_t *length)
{
    *holder = nullptr;
    if (name == nullptr) return nullptr;
    if (!qvr_is_text(name)) {
        PyErr_SetString(qpy_model_exc, notText);
        return nullptr;
    }
    const char *text = pyStrToCText(name, holder);
    if (text != nullptr) *length = static_cast<Py_ssize_t>(strlen(text));
    return text;
}

const char *qvr_name_text(uint64_t packed, uint64_t bit, namemap *map, uint64_t id, char prefix, const char *notText,
                          char *buffer, PyObject **holder, Py_ssize_t *length)
{
    *holder = nullptr;
    PyObject *name = qvr_read_name(packed, bit, map, id);
    if (name == nullptr) {
        *length = static_cast<Py_ssize_t>(qvr_default_name(prefix, id, buffer));
        return buffer;
    }
    const char *text = qvr_object_name(name, notText, holder, length);
    /* The holder keeps the text alive; the name itself may go. */
    if (text != nullptr && *holder == nullptr) {
        *holder = name;
        return text;
    }
    Py_DECREF(name);
    return text;
}

bool qvr_nonlinear_available(problem_s *problem)
{
    return problem->slpprob != nullptr && qvr_nl_state() == QVR_NL_AVAILABLE;
}

int qvr_forget_positions(problem_s *p, int kind, const std::vector<int> &positions)
{
    if (positions.empty()) return 0;
    PyObject *list = listOf(p, kind);
    const Py_ssize_t size = PyList_GET_SIZE(list);
    std::vector<int64_t> shift(static_cast<size_t>(size), 0);
    PyObject *kept = PyList_New(0);
    if (kept == nullptr) return -1;
    int64_t removed = 0;
    size_t next = 0;
    for (Py_ssize_t k = 0; k < size; ++k) {
        if (next < positions.size() && positions[next] == k) {
            shift[static_cast<size_t>(k)] = -1;
            ++removed;
            ++next;
            continue;
        }
        shift[static_cast<size_t>(k)] = removed;
        if (PyList_Append(kept, PyList_GET_ITEM(list, k)) != 0) {
            Py_DECREF(kept);
            return -1;
        }
    }
    const int rc = PyList_SetSlice(list, 0, size, kept);
    Py_DECREF(kept);
    if (rc != 0) return -1;
    /* Entries are read first and changed afterwards, not under the
     * cursor. */
    rowcolmap *map = mapOf(p, kind);
    std::vector<std::pair<uint64_t, int64_t>> entries;
    void *cursor = nullptr;
    uint64_t id;
    int64_t index;
    int step;
    while ((step = rowcolmap_next(map, &id, &index, &cursor)) == 1) entries.emplace_back(id, index);
    bool failed = step < 0;
    for (const auto &e : entries) {
        if (failed) break;
        const int64_t i = e.second;
        /* An index beyond the list moves down by every deleted position. */
        const int64_t s = i >= 0 && i < size ? shift[static_cast<size_t>(i)] : removed;
        failed = s < 0 ? rowcolmap_del(map, e.first) != 0 : s > 0 && rowcolmap_set(map, e.first, i - s) != 0;
    }
    if (kind == QVR_LIST_ROWS) shiftTransfer(&p->objtransferrow, positions);
    if (kind == QVR_LIST_COLUMNS) shiftTransfer(&p->objtransfercol, positions);
    if (!failed) return 0;
    PyErr_Clear();
    PyErr_SetString(qpy_model_exc, "Cannot delete item from problem");
    return -1;
}
