/*
 * problemAddVariables.cpp -- addVariable: the variables of every argument, in
 * any nesting, checked and collected into growing local arrays, then given
 * to the optimizer as one batch of columns with their types, names and
 * thresholds.
 *
 * After a failure part-way the variables collected before it are still
 * added and the failing one is not; when the optimizer refuses the batch,
 * none of it stays in the problem's list and map.
 */
#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelVar.h"
#include "../model/modelWord.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* Longest name the optimizer is given, in bytes. */
constexpr Py_ssize_t kNameBytes = 150;

struct variable_collect_s {
    int32_t count;
    int32_t nameslen;
    int32_t base;
    int32_t limitcount;
    int32_t cap;      /* entries of the per-variable arrays */
    int32_t namecap;  /* bytes of the names buffer */
    char *types;
    double *lb, *ub, *limits;
    char *names;

    ~variable_collect_s()
    {
        qo_free(&types);
        qo_free(&lb);
        qo_free(&ub);
        qo_free(&limits);
        qo_free(&names);
    }
};

char columnType(int vartype)
{
    static const char kTypes[] = "CBISRP";
    return vartype >= 0 && vartype < 6 ? kTypes[vartype] : '\0';
}

bool hasThreshold(char type)
{
    return type == 'S' || type == 'R' || type == 'P';
}

/* Room for one more variable: the arrays start at 256 entries and double
 * when they are full. */
int reserveVariable(variable_collect_s *b)
{
    if (b->count < b->cap) return 0;
    const int32_t cap = b->cap == 0 ? 256 : 2 * b->cap;
    const size_t n = static_cast<size_t>(cap);
    if (qo_realloc(&b->types, n) != 0 || qo_realloc(&b->lb, n) != 0 || qo_realloc(&b->ub, n) != 0 ||
        qo_realloc(&b->limits, n) != 0) {
        PyErr_NoMemory();
        return -1;
    }
    b->cap = cap;
    return 0;
}

/* The longest head of the text within the byte limit that ends on a
 * character boundary. */
Py_ssize_t cutName(const char *text, Py_ssize_t length)
{
    if (length <= kNameBytes) return length;
    Py_ssize_t n = kNameBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

int appendName(variable_collect_s *b, const char *text, Py_ssize_t length)
{
    const int64_t need = static_cast<int64_t>(b->nameslen) + length + 1;
    if (need > b->namecap) {
        int64_t cap = b->namecap == 0 ? 256 : b->namecap;
        while (cap < need) cap *= 2;
        if (cap > INT32_MAX || qo_realloc(&b->names, static_cast<size_t>(cap)) != 0) {
            PyErr_NoMemory();
            return -1;
        }
        b->namecap = static_cast<int32_t>(cap);
    }
    memcpy(b->names + b->nameslen, text, static_cast<size_t>(length));
    b->names[b->nameslen + length] = '\0';
    b->nameslen += static_cast<int32_t>(length + 1);
    return 0;
}

PyObject *collectVariable(problem_s *self, PyObject *obj, void *data)
{
    variable_collect_s *b = static_cast<variable_collect_s *>(data);
    if (checkProblemIsInitialized(self) != 0) return nullptr;
    if (!PyObject_TypeCheck(obj, &quarvo_varType)) {
        PyErr_SetString(qpy_model_exc, "Incorrect objects added as variables to problem");
        return nullptr;
    }
    if (checkVarIsInitialized(obj) != 0) return nullptr;
    const uint64_t word = var_packed(obj);
    if (rowcolmap_has(self->varmap, var_id(obj)) == 1) {
        PyErr_SetString(qpy_model_exc, "Variable already added to problem");
        return nullptr;
    }
    const char type = columnType(get_var_type(word));
    if (type == '\0') {
        PyErr_SetString(qpy_model_exc, "Incorrect variable type passed to addVariable()");
        return nullptr;
    }
    const double lb = get_var_lbound(word), ub = get_var_ubound(word);
    const double threshold = hasThreshold(type) ? get_var_thold(word) : 0.0;
    if (hasThreshold(type) && !(lb <= threshold && threshold <= ub)) {
        PyErr_SetString(qpy_model_exc, "Incorrect semi-continuous, semi-integer, or partially integer variable; "
                                       "check that its threshold is between its lower and upper bounds");
        return nullptr;
    }
    char defaultName[QVR_DEFAULT_NAME_BYTES];
    PyObject *holder = nullptr;
    Py_ssize_t length = 0;
    const char *text = qvr_name_text(word, QVR_VAR_NAME_INMAP, qvr_py_env.var_names, var_id(obj), 'C',
                                     "Invalid variable name (must be a string)", defaultName, &holder, &length);
    const int32_t namesBefore = b->nameslen;
    int rc = text != nullptr && reserveVariable(b) == 0 ? 0 : -1;
    if (rc == 0) rc = appendName(b, text, cutName(text, length));
    Py_XDECREF(holder);
    if (rc != 0) return nullptr;
    if (PyList_Append(self->varlist, obj) != 0) {
        b->nameslen = namesBefore;
        return nullptr;
    }
    if (rowcolmap_set(self->varmap, var_id(obj), b->base + b->count) != 0) {
        b->nameslen = namesBefore;
        PyList_SetSlice(self->varlist, PyList_GET_SIZE(self->varlist) - 1, PyList_GET_SIZE(self->varlist), nullptr);
        PyErr_Clear();
        PyErr_SetString(qpy_model_exc, "Could not amend variable map");
        return nullptr;
    }
    b->types[b->count] = type;
    b->lb[b->count] = lb;
    b->ub[b->count] = ub;
    if (hasThreshold(type)) b->limits[b->limitcount++] = threshold;
    ++b->count;
    return Py_None;
}

/* The collected variables as columns base .. base + count - 1. */
bool sendColumns(problem_s *p, variable_collect_s *b)
{
    QVRXprob prob = p->prob;
    const int n = b->count, base = b->base;
    qo_TempArray<int> indices;
    if (qo_alloc(indices.cell(), static_cast<size_t>(n)) != 0) {
        PyErr_NoMemory();
        return false;
    }
    for (int k = 0; k < n; ++k) indices[static_cast<size_t>(k)] = base + k;
    if (!qo_released([&] { return QVRXaddcols64(prob, n, 0, nullptr, nullptr, nullptr, nullptr, b->lb, b->ub); }))
        return false;
    int64_t cols = 0;
    bool ok = qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols) &&
              qo_released([&] { return QVRXchgcoltype(prob, n, indices.get(), b->types); }) &&
              qo_released([&] {
                  return QVRXaddnames(prob, QVRX_NAMES_COLUMNS, b->names, base, static_cast<int>(cols) - 1);
              });
    if (ok && b->limitcount > 0) {
        int m = 0;
        for (int k = 0; k < n; ++k)
            if (hasThreshold(b->types[k])) indices[static_cast<size_t>(m++)] = base + k;
        ok = qo_released([&] { return QVRXchgglblimit(prob, m, indices.get(), b->limits); });
    }
    if (ok) return true;
    /* The columns go again, so that the optimizer keeps matching the
     * list. */
    PyObject *type, *value, *traceback;
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
    PyErr_Fetch(&type, &value, &traceback);
    for (int k = 0; k < n; ++k) indices[static_cast<size_t>(k)] = base + k;
    {
        qo_GilReleased nogil;
        QVRXdelcols(prob, n, indices.get());
    }
    PyErr_Restore(type, value, traceback);
    return false;
}

} // namespace

PyObject *problem_addVariable(PyObject *self, PyObject *args)
{
    problem_s *p = qo_problem(self);
    variable_collect_s batch = {};
    int64_t cols = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALCOLS, &cols)) return qo_result(self, nullptr);
    batch.base = static_cast<int32_t>(cols);
    const qo_ObjectMark mark = qo_markObjects(p);
    const bool walked = walkNested(p, args, collectVariable, &batch, QVR_ADD_DEPTH) != nullptr;
    if (batch.count == 0) {
        if (walked) Py_RETURN_NONE;
        return qo_result(self, nullptr);
    }
    /* Whatever ended the walk stays the call's error; the variables
     * collected before it are added all the same. */
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    const bool sent = sendColumns(p, &batch);
    if (!sent) {
        qo_dropObjectsFrom(p, mark);
        if (type != nullptr) {
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
        return qo_result(self, nullptr);
    }
    if (type != nullptr) {
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    if (!walked) return qo_result(self, nullptr);
    Py_RETURN_NONE;
}
