/*
 * problemInfo.cpp -- reading a problem's controls and attributes and setting
 * its controls. Names are resolved in the tables under the tables' mutex,
 * and the entries are copied out; the library is only called once the mutex
 * is free again, with the interpreter lock released. Holding the mutex
 * across those calls would let a second thread, holding the interpreter
 * lock, wait on the mutex while the first waits for the interpreter lock.
 */
#include "problemInfo.h"

#include <limits.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreParse.h"
#include "../core/coreRecord.h"
#include "../core/coreStrings.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* Ids answered from the problem's cache when a whole table is listed. */
constexpr int kCachedConstantColumn = 12013;
constexpr int kCachedConstantColumnToo = 22013;

/* One resolved key: the key of the result dictionary (the lower-case name
 * or the id asked for) and what to read. */
struct InfoKey {
    PyObject *key = nullptr; /* owned */
    int id = 0, type = 0, source = 0;
};

class InfoKeys {
public:
    ~InfoKeys()
    {
        for (InfoKey &k : keys) Py_XDECREF(k.key);
    }
    std::vector<InfoKey> keys;
};

bool isInteger(PyObject *o)
{
    return PyLong_Check(o) || PyArray_IsScalar(o, Integer);
}

/* An integer key as an id: 0, or -1 with "Unknown control ID" when it does
 * not fit one. */
int idOf(PyObject *key, int *id)
{
    PyObject *index = PyNumber_Index(key);
    if (index == nullptr) return -1;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (overflow != 0 || v < INT_MIN || v > INT_MAX) {
        PyErr_Format(qpy_interf_exc, "Unknown control ID %S", index);
        Py_DECREF(index);
        return -1;
    }
    Py_DECREF(index);
    *id = static_cast<int>(v);
    return 0;
}

/* The problem's handles, read with the interpreter lock held. */
struct Handles {
    QVRXprob prob;
    QSLPprob slp;
    explicit Handles(problem_s *p) : prob(p->prob), slp(p->slpprob) {}
};

PyObject *failed(problem_s *self)
{
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(self), nullptr);
    return nullptr;
}

int nonlinearAvailable(problem_s *self, const char *message)
{
    if (qvr_nl_state() != QVR_NL_ABSENT && self->slpprob != nullptr) return 0;
    PyErr_SetString(qpy_interf_exc, message);
    return -1;
}

PyObject *readDouble(problem_s *self, int id, int iscontrol, int source, int index)
{
    const Handles h(self);
    double value = 0.0;
    int rc;
    {
        qo_GilReleased nogil;
        if (source != 0)
            rc = iscontrol ? QSLPgetdblcontrol(h.slp, id, &value) : QSLPgetdblattrib(h.slp, id, &value);
        else if (iscontrol)
            rc = QVRXgetdblcontrol(h.prob, id, &value);
        else
            rc = index < 0 ? QVRXgetdblattrib(h.prob, id, &value) : QVRXgetobjdblattrib(h.prob, index, id, &value);
    }
    return rc == 0 ? PyFloat_FromDouble(value) : failed(self);
}

PyObject *readString(problem_s *self, int id, int iscontrol, int source, int index)
{
    if (source == 0 && !iscontrol && index >= 0) {
        PyErr_SetString(qpy_interf_exc, "Multi-objective string attributes are not supported");
        return nullptr;
    }
    const Handles h(self);
    char value[QVRX_MAXSTRINGLENGTH];
    memset(value, 0, sizeof value);
    int rc, length = 0;
    {
        qo_GilReleased nogil;
        if (source != 0)
            rc = iscontrol ? QSLPgetstrcontrol(h.slp, id, value) : QSLPgetstrattrib(h.slp, id, value);
        else if (iscontrol)
            rc = QVRXgetstringcontrol(h.prob, id, value, sizeof value, &length);
        else
            rc = QVRXgetstringattrib(h.prob, id, value, sizeof value, &length);
    }
    value[sizeof value - 1] = '\0';
    if (rc != 0) return failed(self);
    return PyUnicode_DecodeUTF8(value, static_cast<Py_ssize_t>(strlen(value)), "replace");
}

PyObject *readInteger(problem_s *self, int id, int iscontrol, int source, int index)
{
    const Handles h(self);
    int64_t value = 0;
    int rc;
    {
        qo_GilReleased nogil;
        if (source != 0) {
            int v = 0;
            rc = iscontrol ? QSLPgetintcontrol(h.slp, id, &v) : QSLPgetintattrib(h.slp, id, &v);
            value = v;
        } else if (iscontrol) {
            rc = QVRXgetintcontrol64(h.prob, id, &value);
        } else {
            rc = index < 0 ? QVRXgetintattrib64(h.prob, id, &value)
                           : QVRXgetobjintattrib64(h.prob, index, id, &value);
        }
    }
    if (rc != 0) return failed(self);
    PyObject *number = PyLong_FromLongLong(value);
    return number != nullptr ? int_attrib_to_enum(id, number) : nullptr;
}

/* Resolves one key in a table (the caller holds the tables' mutex for a
 * name): 0, or -1, with an exception only where one says more than "an
 * unknown control". The result key is set for the caller to own. */
int resolveInfoKey(PyObject *table, PyObject *key, InfoKey *out)
{
    if (isInteger(key)) {
        if (idOf(key, &out->id) != 0) return -1;
        out->type = getControlTypeById(out->id);
        if (out->type < 0) return -1;
        out->source = 0;
        Py_INCREF(key);
        out->key = key;
        return 0;
    }
    if (!qvr_is_text(key)) return -1;
    PyObject *holder = nullptr;
    const char *text = pyStrToStr(key, nullptr, &holder);
    if (text == nullptr || static_cast<Py_ssize_t>(strlen(text)) != pyStrLen(key)) {
        Py_XDECREF(holder);
        PyErr_Clear();
        return -1;
    }
    char buffer[QVR_MAX_NAME_LENGTH + 1];
    const char *lower = nullptr;
    int rc = to_lowercase_all(text, buffer, &lower);
    if (rc == 0) {
        PyObject *entry = PyDict_GetItemString(table, lower);
        rc = entry != nullptr ? qvr_table_entry(entry, &out->id, &out->type, &out->source) : -1;
        if (rc == 0) out->key = PyUnicode_FromString(lower);
        if (rc == 0 && out->key == nullptr) rc = -1;
    }
    Py_XDECREF(holder);
    return rc;
}

/* The keys of a query: the items of one list, tuple or iterator argument,
 * or the arguments themselves. A new list, or NULL. */
PyObject *queryItems(PyObject *args, bool *single)
{
    *single = false;
    if (PyTuple_GET_SIZE(args) == 1) {
        PyObject *only = PyTuple_GET_ITEM(args, 0);
        if (PyTuple_Check(only) || PyList_Check(only) || PyIter_Check(only)) return PySequence_List(only);
        *single = true;
    }
    return PySequence_List(args);
}

/* The entries of a whole table, copied under its mutex. */
int tableKeys(PyObject *table, int index, InfoKeys &out)
{
    QvrLock hold(QVR_MUTEX_CONTROLS);
    Py_ssize_t pos = 0;
    PyObject *name, *entry;
    while (PyDict_Next(table, &pos, &name, &entry)) {
        InfoKey k;
        if (qvr_table_entry(entry, &k.id, &k.type, &k.source) != 0) continue;
        if (index >= 0 && (k.type == QVR_INFO_STRING || k.source != 0)) continue;
        out.keys.push_back(k);
        out.keys.back().key = Py_NewRef(name);
    }
    return 0;
}

/* Resolves the listed keys: ids first, outside the mutex, then names under
 * it. 0, or -1. */
int listedKeys(PyObject *table, PyObject *items, InfoKeys &out)
{
    const Py_ssize_t n = PyList_GET_SIZE(items);
    out.keys.resize(static_cast<size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *key = PyList_GET_ITEM(items, k);
        if (isInteger(key) && resolveInfoKey(table, key, &out.keys[k]) != 0) return -1;
    }
    QvrLock hold(QVR_MUTEX_CONTROLS);
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *key = PyList_GET_ITEM(items, k);
        if (!isInteger(key) && resolveInfoKey(table, key, &out.keys[k]) != 0) {
            if (!PyErr_Occurred())
                PyErr_Format(qpy_interf_exc, "Requested value of an unknown %s: %R",
                             table == qvr_py_env.ctrl_table ? "control" : "attribute", key);
            return -1;
        }
    }
    return 0;
}

PyObject *readKey(problem_s *self, const InfoKey &k, int iscontrol, int index, bool wholeTable)
{
    if (wholeTable && (k.id == kCachedConstantColumn || k.id == kCachedConstantColumnToo))
        return PyLong_FromLong(self->nlattrcache);
    return problem_getInfo_single(self, k.id, k.type, iscontrol, k.source, index);
}

PyObject *getInfo(problem_s *self, PyObject *args, int iscontrol, int index)
{
    PyObject *table = iscontrol ? qvr_py_env.ctrl_table : qvr_py_env.attr_table;
    InfoKeys keys;
    bool single = false;
    if (PyTuple_GET_SIZE(args) == 0) {
        tableKeys(table, index, keys);
    } else {
        PyObject *items = queryItems(args, &single);
        if (items == nullptr) return nullptr;
        const int rc = listedKeys(table, items, keys);
        Py_DECREF(items);
        if (rc != 0) return nullptr;
    }
    if (single) return readKey(self, keys.keys[0], iscontrol, index, false);
    PyObject *result = PyDict_New();
    for (size_t k = 0; result != nullptr && k < keys.keys.size(); ++k) {
        PyObject *value = readKey(self, keys.keys[k], iscontrol, index, PyTuple_GET_SIZE(args) == 0);
        if (value == nullptr || PyDict_SetItem(result, keys.keys[k].key, value) != 0) Py_CLEAR(result);
        Py_XDECREF(value);
    }
    return result;
}

/* The objective controls, by name in any case or by id. */
const struct {
    const char *name;
    int id;
} kObjectiveControls[] = {
    {"priority", QVRX_OBJCTRL_PRIORITY}, {"weight", QVRX_OBJCTRL_WEIGHT}, {"abstol", QVRX_OBJCTRL_ABSTOL},
    {"reltol", QVRX_OBJCTRL_RELTOL},     {"rhs", QVRX_OBJCTRL_RHS},
};

/* The id of an objective control key, or -1 with an exception. */
int objectiveControlId(PyObject *key)
{
    if (isInteger(key)) {
        const long id = PyLong_AsLong(key);
        if (id == -1 && PyErr_Occurred()) PyErr_Clear();
        for (const auto &c : kObjectiveControls)
            if (c.id == id) return c.id;
        PyErr_Format(qpy_interf_exc, "Invalid objective control id: %S", key);
        return -1;
    }
    if (!qvr_is_text(key)) {
        PyErr_SetString(qpy_interf_exc, "Expected a string control name or integer id");
        return -1;
    }
    PyObject *holder = nullptr;
    const char *text = pyStrToStr(key, nullptr, &holder);
    if (text == nullptr) return -1;
    int id = -1;
    if (static_cast<Py_ssize_t>(strlen(text)) == pyStrLen(key))
        for (const auto &c : kObjectiveControls)
            if (strcasecmp(c.name, text) == 0) id = c.id;
    if (id < 0) PyErr_Format(qpy_interf_exc, "Invalid objective control: %s", text);
    Py_XDECREF(holder);
    return id;
}

PyObject *getObjectiveControl(problem_s *self, PyObject *key, int objidx)
{
    const int id = objectiveControlId(key);
    if (id < 0) return nullptr;
    const Handles h(self);
    int rc, integer = 0;
    double value = 0.0;
    {
        qo_GilReleased nogil;
        rc = id == QVRX_OBJCTRL_PRIORITY ? QVRXgetobjintcontrol(h.prob, objidx, id, &integer)
                                         : QVRXgetobjdblcontrol(h.prob, objidx, id, &value);
    }
    if (rc != 0) return failed(self);
    return id == QVRX_OBJCTRL_PRIORITY ? PyLong_FromLong(integer) : PyFloat_FromDouble(value);
}

/* 0, or -1 with an exception (the library's error through the bridge). */
int setObjectiveControl(problem_s *self, PyObject *key, PyObject *value, int objidx)
{
    const int id = objectiveControlId(key);
    if (id < 0) return -1;
    const Handles h(self);
    int rc;
    if (id == QVRX_OBJCTRL_PRIORITY) {
        if (!isInteger(value)) {
            PyErr_Format(qpy_model_exc, "Control %R requires an integer value", key);
            return -1;
        }
        const long v = PyLong_AsLong(value);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < INT_MIN || v > INT_MAX) {
            PyErr_Format(PyExc_OverflowError, "Value %R of control %R does not fit a 32-bit integer", value, key);
            return -1;
        }
        qo_GilReleased nogil;
        rc = QVRXsetobjintcontrol(h.prob, objidx, id, static_cast<int>(v));
    } else {
        if (!PyFloat_Check(value) && !PyArray_IsScalar(value, Floating)) {
            PyErr_Format(qpy_model_exc, "Control %R requires a float value", key);
            return -1;
        }
        const double v = PyFloat_AsDouble(value);
        if (v == -1.0 && PyErr_Occurred()) return -1;
        qo_GilReleased nogil;
        rc = QVRXsetobjdblcontrol(h.prob, objidx, id, v);
    }
    if (rc != 0) failed(self);
    return rc != 0 ? -1 : 0;
}

/* setControl(name, value) and each item of setControl(dict). */
int setControlByKey(problem_s *self, PyObject *key, PyObject *value)
{
    int id = 0, type = 0, source = 0;
    if (isInteger(key)) {
        if (idOf(key, &id) != 0 || (type = getControlTypeById(id)) < 0) return -1;
    } else if (!qvr_is_text(key)) {
        PyErr_SetString(qpy_interf_exc, "Control name cannot be interpreted as string");
        return -1;
    } else {
        int rc = -1;
        {
            QvrLock hold(QVR_MUTEX_CONTROLS);
            PyObject *entry = PyDict_GetItem_LowerCaseKey(qvr_py_env.ctrl_table, key);
            if (entry != nullptr) rc = qvr_table_entry(entry, &id, &type, &source);
        }
        if (rc != 0) {
            /* A name refused for its case or length says so. */
            if (!PyErr_Occurred()) PyErr_Format(qpy_interf_exc, "Incorrect control name in setControl: %R", key);
            return -1;
        }
    }
    if (problem_setControl_single(self, id, type, source, value) == 0) return 0;
    failed(self);
    return -1;
}

/* What getAttrib, getControl and setControl first do: the guard, then
 * their one keyword, an index of at least 0. -1 when it was not given (or
 * is None); -2 when the call ends here, with the message given for a bad
 * index. */
int keywordIndex(problem_s *self, PyObject *kwds, const char *keyword, PyObject *type, const char *message)
{
    if (checkProblemIsInitialized(self) != 0) return -2;
    const char *const kwlist[] = {keyword, nullptr};
    PyObject *value = nullptr;
    if (!parseKeywordArgs(kwds, "|O", kwlist, &value)) return -2;
    if (value == nullptr || value == Py_None) return -1;
    long index = -1;
    if (isInteger(value)) {
        index = PyLong_AsLong(value);
        if (index == -1 && PyErr_Occurred()) PyErr_Clear();
    }
    if (index < 0 || index > INT_MAX) {
        PyErr_SetString(type, message);
        return -2;
    }
    return static_cast<int>(index);
}

const char kSetControlUsage[] =
    "setControl requires at least one argument of type dictionary or two elements: parameter, value";

/* getControl(..., objidx=i): a dictionary over several names, or one value. */
PyObject *objectiveControls(problem_s *self, PyObject *args, int objidx)
{
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject *names = nullptr;
    if (n == 0) {
        names = PyList_New(0);
        for (const auto &c : kObjectiveControls) {
            PyObject *name = names != nullptr ? PyUnicode_FromString(c.name) : nullptr;
            if (name == nullptr || PyList_Append(names, name) != 0) Py_CLEAR(names);
            Py_XDECREF(name);
        }
    } else if (n == 1) {
        PyObject *only = PyTuple_GET_ITEM(args, 0);
        if ((PySequence_Check(only) && !qvr_is_text(only)) || PyIter_Check(only))
            names = PySequence_List(only);
        else
            return getObjectiveControl(self, only, objidx);
    } else {
        names = PySequence_List(args);
    }
    if (names == nullptr) return nullptr;
    PyObject *result = PyDict_New();
    for (Py_ssize_t k = 0; result != nullptr && k < PyList_GET_SIZE(names); ++k) {
        PyObject *name = PyList_GET_ITEM(names, k);
        PyObject *value = getObjectiveControl(self, name, objidx);
        if (value == nullptr || PyDict_SetItem(result, name, value) != 0) Py_CLEAR(result);
        Py_XDECREF(value);
    }
    Py_DECREF(names);
    return result;
}

/* The items of a dictionary, each set in the dictionary's order; a copy of
 * the items, so that a value's conversion cannot change what is walked. */
int setFromDict(problem_s *self, PyObject *dict, int objidx)
{
    PyObject *items = PyDict_Items(dict);
    if (items == nullptr) return -1;
    int rc = 0;
    for (Py_ssize_t k = 0; rc == 0 && k < PyList_GET_SIZE(items); ++k) {
        PyObject *item = PyList_GET_ITEM(items, k);
        PyObject *key = PyTuple_GET_ITEM(item, 0), *value = PyTuple_GET_ITEM(item, 1);
        rc = objidx < 0 ? setControlByKey(self, key, value) : setObjectiveControl(self, key, value, objidx);
    }
    Py_DECREF(items);
    return rc;
}

} // namespace

int qvr_table_entry(PyObject *entry, int *id, int *type, int *source)
{
    if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 3) return -1;
    long v[3];
    for (int k = 0; k < 3; ++k) {
        PyObject *item = PyTuple_GET_ITEM(entry, k);
        if (!PyLong_Check(item)) return -1;
        v[k] = PyLong_AsLong(item);
        if ((v[k] == -1 && PyErr_Occurred()) || v[k] < INT_MIN || v[k] > INT_MAX) {
            PyErr_Clear();
            return -1;
        }
    }
    *id = static_cast<int>(v[0]);
    *type = static_cast<int>(v[1]);
    *source = static_cast<int>(v[2]);
    return 0;
}

int getControlTypeById(int id)
{
    const int *ids = nullptr, *types = nullptr;
    const char *const *names = nullptr;
    if (QVRXgetcalist_d(&ids, &names, &types) != 0 || ids == nullptr || names == nullptr || types == nullptr) {
        PyErr_SetString(qpy_model_exc, "Internal error: failed to get control list");
        return -1;
    }
    for (size_t k = 0; names[k] != nullptr; ++k) {
        if (ids[k] != id) continue;
        switch (types[k] & 7) {
        case QVRX_CAFLAG_INT: return QVR_INFO_INT;
        case QVRX_CAFLAG_DOUBLE: return QVR_INFO_DOUBLE;
        case QVRX_CAFLAG_STRING: return QVR_INFO_STRING;
        default: PyErr_Format(qpy_interf_exc, "Unknown control type %d", types[k]); return -1;
        }
    }
    PyErr_Format(qpy_interf_exc, "Unknown control ID %d", id);
    return -1;
}

PyObject *int_attrib_to_enum(int id, PyObject *value)
{
    const char *name = id == QVRX_IATTR_SOLSTATUS ? "SolStatus" : id == QVRX_IATTR_SOLVESTATUS ? "SolveStatus" : nullptr;
    if (name == nullptr) return value;
    PyObject *enums = PyImport_ImportModule("quarvo.enums");
    PyObject *type = enums != nullptr ? PyObject_GetAttrString(enums, name) : nullptr;
    Py_XDECREF(enums);
    PyObject *result = nullptr;
    if (type != nullptr) {
        if (PyCallable_Check(type)) {
            result = PyObject_CallOneArg(type, value);
        } else {
            Py_INCREF(value);
            result = value;
        }
    }
    Py_XDECREF(type);
    Py_DECREF(value);
    return result;
}

PyObject *problem_getInfo(problem_s *self, PyObject *args, int iscontrol, int index)
{
    PyObject *result = nullptr;
    try {
        result = getInfo(self, args, iscontrol, index);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    }
    if (result == nullptr && !PyErr_Occurred())
        PyErr_SetString(qpy_interf_exc, iscontrol ? "Requested value of an unknown control"
                                                  : "Requested value of an unknown attribute");
    setQvrxErrIfNull(reinterpret_cast<PyObject *>(self), result);
    return result;
}

PyObject *problem_getInfo_single(problem_s *self, int id, int type, int iscontrol, int source, int index)
{
    /* A released problem has no nonlinear problem either: that it was
     * released is what the caller needs to hear. */
    if (checkProblemIsInitialized(self) != 0) return nullptr;
    if (source != 0 && nonlinearAvailable(self, iscontrol ? "A nonlinear control was requested, but the nonlinear "
                                                            "solver is not available"
                                                          : "A nonlinear attribute was requested, but the "
                                                            "nonlinear solver is not available") != 0)
        return nullptr;
    switch (type) {
    case QVR_INFO_DOUBLE: return readDouble(self, id, iscontrol, source, index);
    case QVR_INFO_STRING: return readString(self, id, iscontrol, source, index);
    case QVR_INFO_INT: return readInteger(self, id, iscontrol, source, index);
    default:
        PyErr_SetString(qpy_model_exc, iscontrol ? "getControl() called with unknown ID" : "getAttrib() called with unknown ID");
        return nullptr;
    }
}

namespace {

/* The name of a control, as the name tables have it, for a refusal: a
 * control may have been set by its id, and a typo among hundreds of
 * controls is otherwise hard to find. A new reference; the id as text when
 * the lists do not have it. */
PyObject *controlLabel(int id, int source)
{
    const int *ids = nullptr, *flags = nullptr;
    const char *const *names = nullptr;
    const int rc = source == 0   ? QVRXgetcalist_d(&ids, &names, &flags)
                   : source == 1 ? QSLPgetcalist(&ids, &names, &flags)
                                 : QSLPgetZLVcalist(&ids, &names, &flags);
    /* As the tables are filled: the optimizer's list ends at id 0, the
     * nonlinear lists start with an entry to skip and end at an empty name. */
    for (size_t k = source == 0 ? 0 : 1; rc == 0 && ids != nullptr && names != nullptr; ++k) {
        if (names[k] == nullptr || (source == 0 ? ids[k] == 0 : names[k][0] == '\0')) break;
        if (ids[k] != id) continue;
        std::string name(names[k]);
        for (char &c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace");
    }
    return PyUnicode_FromFormat("%d", id);
}

/* The refusal of a value of the wrong type: the old text first, which
 * callers may know, then the control's name and what it takes. */
void refuseType(int id, int source, PyObject *value, const char *refusal, const char *takes)
{
    PyObject *label = controlLabel(id, source);
    if (label == nullptr) return;
    PyErr_Format(qpy_model_exc, "%s: %U takes %s, not %s", refusal, label, takes, Py_TYPE(value)->tp_name);
    Py_DECREF(label);
}

} // namespace

int check_setCtrl(int id, int type, int source, PyObject *value)
{
    switch (type) {
    case QVR_INFO_DOUBLE:
        if (PyFloat_Check(value) || isInteger(value) || PyArray_IsScalar(value, Floating)) return 0;
        refuseType(id, source, value, "Cannot set non-numerical value to a floating-point control",
                   "a number (a float or an integer)");
        return -1;
    case QVR_INFO_STRING:
        if (PyUnicode_Check(value)) return 0;
        refuseType(id, source, value, "Cannot set non-string value to a string control", "a str");
        return -1;
    case QVR_INFO_INT:
        if (isInteger(value)) return 0;
        refuseType(id, source, value, "Cannot set non-integer value to an integer control", "an integer");
        return -1;
    default: PyErr_SetString(qpy_model_exc, "setControl called with unknown ID"); return -1;
    }
}

int problem_setControl_single(problem_s *self, int id, int type, int source, PyObject *value)
{
    /* Released first, as in problem_getInfo_single. */
    if (checkProblemIsInitialized(self) != 0) return -1;
    if (check_setCtrl(id, type, source, value) != 0) return -1;
    if (source != 0 &&
        nonlinearAvailable(self, "A nonlinear control is being set, but the nonlinear solver is not available") != 0)
        return -1;
    const Handles h(self);
    if (type == QVR_INFO_DOUBLE) {
        const double v = PyFloat_AsDouble(value);
        if (v == -1.0 && PyErr_Occurred()) return -1;
        qo_GilReleased nogil;
        return source != 0 ? QSLPsetdblcontrol(h.slp, id, v) : QVRXsetdblcontrol(h.prob, id, v);
    }
    if (type == QVR_INFO_INT) {
        PyObject *index = PyNumber_Index(value);
        if (index == nullptr) return -1;
        const long long v = PyLong_AsLongLong(index);
        Py_DECREF(index);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (source != 0 && (v < INT_MIN || v > INT_MAX)) {
            PyObject *label = controlLabel(id, source);
            if (label != nullptr)
                PyErr_Format(PyExc_OverflowError, "Value %R of control %U does not fit a 32-bit integer", value, label);
            Py_XDECREF(label);
            return -1;
        }
        qo_GilReleased nogil;
        return source != 0 ? QSLPsetintcontrol(h.slp, id, static_cast<int>(v))
                           : QVRXsetintcontrol64(h.prob, id, static_cast<int64_t>(v));
    }
    Py_ssize_t length = 0;
    const char *text = PyUnicode_AsUTF8AndSize(value, &length);
    if (text == nullptr) return -1;
    if (static_cast<Py_ssize_t>(strlen(text)) != length) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return -1;
    }
    /* The text belongs to the str object, which the caller keeps alive. */
    qo_GilReleased nogil;
    return source != 0 ? QSLPsetstrcontrol(h.slp, id, text) : QVRXsetstrcontrol(h.prob, id, text);
}

PyObject *problem_getAttrib(PyObject *object, PyObject *args, PyObject *kwds)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    const int index = keywordIndex(self, kwds, "solveidx", qpy_interf_exc, "Invalid solve index");
    if (index == -2) return nullptr;
    return problem_getInfo(self, args, 0, index);
}

PyObject *problem_getControl(PyObject *object, PyObject *args, PyObject *kwds)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    const int index = keywordIndex(self, kwds, "objidx", qpy_model_exc, "Invalid objective index");
    if (index == -2) return nullptr;
    if (index < 0) return problem_getInfo(self, args, 1, -1);
    try {
        return objectiveControls(self, args, index);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
}

PyObject *problem_setControl(PyObject *object, PyObject *args, PyObject *kwds)
{
    problem_s *self = reinterpret_cast<problem_s *>(object);
    const int index = keywordIndex(self, kwds, "objidx", qpy_model_exc, "Invalid objective index");
    if (index == -2) return nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    int rc;
    if (n == 2) {
        PyObject *key = PyTuple_GET_ITEM(args, 0), *value = PyTuple_GET_ITEM(args, 1);
        rc = index < 0 ? setControlByKey(self, key, value) : setObjectiveControl(self, key, value, index);
    } else if (n == 1 && PyDict_Check(PyTuple_GET_ITEM(args, 0))) {
        rc = setFromDict(self, PyTuple_GET_ITEM(args, 0), index);
    } else {
        const char *message = n == 0 || index >= 0 ? kSetControlUsage
                              : n == 1             ? "Single argument to setControl must be a dictionary"
                                                   : "setControl: arguments mismatch";
        PyErr_SetString(qpy_model_exc, message);
        rc = -1;
    }
    if (rc != 0) return nullptr;
    Py_RETURN_NONE;
}
