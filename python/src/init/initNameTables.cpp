/*
 * initNameTables.cpp -- the tables from control and attribute names to the
 * optimizer's ids and types, filled once per process from the name lists
 * the optimizer and its nonlinear layer give, and the defaults of every
 * control as a fresh problem has them.
 */
#include <string.h>

#include "../core/coreErrors.h"
#include "../problem/problemControls.h"
#include "initEnvironment.h"
#include "../core/coreRecord.h"
#include "qvrx.h"

namespace {

/* Keys are cut to this many characters. */
constexpr size_t kMaxKeyLength = 128;

enum TableType { TYPE_SKIP = 0, TYPE_INT = 1, TYPE_DOUBLE = 2, TYPE_STRING = 3 };

struct TempProblems {
    QVRXprob prob = nullptr;
    QSLPprob slp = nullptr;
};

PyObject *controlValue(int source, const TempProblems &t, int id, int type)
{
    int rc;
    if (type == TYPE_INT) {
        int value = 0;
        rc = source == 0 ? QVRXgetintcontrol(t.prob, id, &value) : QSLPgetintcontrol(t.slp, id, &value);
        return rc == 0 ? PyLong_FromLong(value) : nullptr;
    }
    if (type == TYPE_DOUBLE) {
        double value = 0.0;
        rc = source == 0 ? QVRXgetdblcontrol(t.prob, id, &value) : QSLPgetdblcontrol(t.slp, id, &value);
        return rc == 0 ? PyFloat_FromDouble(value) : nullptr;
    }
    char value[QVRX_MAXSTRINGLENGTH];
    memset(value, 0, sizeof value);
    rc = source == 0 ? QVRXgetstrcontrol(t.prob, id, value) : QSLPgetstrcontrol(t.slp, id, value);
    value[sizeof value - 1] = '\0';
    return rc == 0 ? PyUnicode_DecodeUTF8(value, static_cast<Py_ssize_t>(strlen(value)), "replace") : nullptr;
}

/* Puts (id, type, source) under the key into the table. */
int putEntry(PyObject *table, const char *key, int id, int type, int source)
{
    PyObject *entry = Py_BuildValue("(iii)", id, type, source);
    if (entry == nullptr) return -1;
    const int rc = PyDict_SetItemString(table, key, entry);
    Py_DECREF(entry);
    return rc;
}

int fillFromSource(int source, const TempProblems &t)
{
    const int *ids = nullptr, *flags = nullptr;
    const char *const *names = nullptr;
    const int rc = source == 0   ? QVRXgetcalist_c(&ids, &names, &flags)
                   : source == 1 ? QSLPgetcalist(&ids, &names, &flags)
                                 : QSLPgetZLVcalist(&ids, &names, &flags);
    if (rc != 0 || ids == nullptr || names == nullptr || flags == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Could not get control/attribute list from Quarvo");
        return -1;
    }
    /* The optimizer's list ends at id 0; the nonlinear lists start with an
     * entry to skip and end at an empty name. */
    for (size_t k = source == 0 ? 0 : 1;; ++k) {
        if (names[k] == nullptr || (source == 0 ? ids[k] == 0 : names[k][0] == '\0')) break;
        int isControl = 0, type = TYPE_SKIP;
        getParType(source, flags[k], ids[k], names[k], &isControl, &type);
        if (type == TYPE_SKIP) continue;
        char key[kMaxKeyLength + 1];
        size_t n = 0;
        for (; n < kMaxKeyLength && names[k][n] != '\0'; ++n) {
            const char c = names[k][n];
            key[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        key[n] = '\0';
        if (!isControl) {
            if (putEntry(qvr_py_env.attr_table, key, ids[k], type, source) != 0) return -1;
            continue;
        }
        PyObject *value = controlValue(source, t, ids[k], type);
        if (value == nullptr) {
            /* A control whose default cannot be read is left out, unless
             * Python itself failed. */
            if (PyErr_Occurred()) return -1;
            continue;
        }
        const int put = putEntry(qvr_py_env.ctrl_table, key, ids[k], type, source) != 0 ||
                        PyDict_SetItemString(qvr_py_env.ctrl_module->dict, key, value) != 0;
        Py_DECREF(value);
        if (put) return -1;
    }
    return 0;
}

void clearTables()
{
    PyDict_Clear(qvr_py_env.ctrl_table);
    PyDict_Clear(qvr_py_env.attr_table);
    PyDict_Clear(qvr_py_env.ctrl_module->dict);
}

} // namespace

void getParType(int source, int flags, int, const char *name, int *is_control, int *type)
{
    int control = 0, kind = TYPE_SKIP;
    if (source == 0) {
        control = (flags & QVRX_CAFLAG_CONTROL) != 0;
        kind = (flags & QVRX_CAFLAG_INT) ? TYPE_INT : (flags & QVRX_CAFLAG_DOUBLE) ? TYPE_DOUBLE : TYPE_STRING;
    } else {
        int code = 0;
        /* A name whose code word the nonlinear layer does not give is
         * skipped. */
        if (QSLPcontrolcode(name, &code) == 0) {
            control = (code & QSLP_CODE_CONTROL) != 0;
            if (code & QSLP_CODE_SKIP)
                kind = TYPE_SKIP;
            else if (code & QSLP_CODE_INT)
                kind = TYPE_INT;
            else if (code & QSLP_CODE_DOUBLE)
                kind = TYPE_DOUBLE;
            else if (code & QSLP_CODE_STRING)
                kind = TYPE_STRING;
        }
    }
    if (is_control != nullptr) *is_control = control;
    if (type != nullptr) *type = kind;
}

int ctrl_attr_fill_typeobj(int started)
{
    if (QVRXinit(nullptr) != 0) {
        if (!started) return 0;
        setQvrxErrIfNull(nullptr, nullptr);
        return 1;
    }
    const bool nonlinear = QSLPinit() == 0;
    qvr_set_nl_state(nonlinear ? QVR_NL_AVAILABLE : QVR_NL_ABSENT);
    TempProblems t;
    bool failed = false;
    {
        QvrLock hold(QVR_MUTEX_CONTROLS);
        if (QVRXcreateprob(&t.prob) != 0 || (nonlinear && QSLPcreateprob(&t.slp, &t.prob) != 0)) {
            PyErr_SetString(PyExc_RuntimeError, "Could not create temporary problem");
            failed = true;
        } else {
            failed = fillFromSource(0, t) != 0 || (nonlinear && (fillFromSource(1, t) != 0 || fillFromSource(2, t) != 0));
        }
        if (t.slp != nullptr && QSLPdestroyprob(t.slp) != 0) failed = true;
        if (t.prob != nullptr && QVRXdestroyprob(t.prob) != 0) failed = true;
        /* A later start fills the tables again from the beginning. */
        if (failed) clearTables();
    }
    /* The reference started here is released whatever happened. */
    if (nonlinear && QSLPfree() != 0) failed = true;
    if (QVRXfree() != 0) failed = true;
    if (!failed) return 0;
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error initializing optimization environment");
    return 1;
}

int fillTablesOnce(int started)
{
    if (PyDict_GET_SIZE(qvr_py_env.attr_table) != 0) return 0;
    if (ctrl_attr_fill_typeobj(started) != 0) return -1;
    /* Every problem created from now on postsolves its nonlinear solves. */
    PyObject *one = PyLong_FromLong(1);
    if (one == nullptr) return -1;
    int rc = PyDict_SetItemString(qvr_py_env.ctrl_module->dict, "qslp_postsolve", one);
    if (rc == 0) {
        QvrLock hold(QVR_MUTEX_CTRLVALUES);
        rc = PyDict_SetItemString(qvr_py_env.ctrl_values, "qslp_postsolve", one);
    }
    Py_DECREF(one);
    return rc;
}
