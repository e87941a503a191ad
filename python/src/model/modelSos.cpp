/*
 * modelSos.cpp -- the type quarvo.sos: construction, the name member and
 * the copy.
 */
#include "modelSos.h"

#include <structmember.h>

#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreTypes.h"

namespace {

inline sos_s *sosOf(PyObject *o)
{
    return reinterpret_cast<sos_s *>(o);
}

int64_t takeSosId()
{
    QvrLock hold(QVR_MUTEX_SOSID);
    return static_cast<int64_t>(qvr_py_env.next_sosid++);
}

const char *const kSosKeywords[] = {"indices", "weights", "type", "name", nullptr};

int sos_init(PyObject *self, PyObject *args, PyObject *kwds)
{
    sos_s *s = sosOf(self);
    /* Each call takes its own id, also one that fails. */
    s->id = takeSosId();
    s->type = 1;
    Py_CLEAR(s->indices);
    Py_CLEAR(s->weights);

    PyObject *indices = nullptr, *weights = nullptr, *type = nullptr, *name = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OO", const_cast<char **>(kSosKeywords), &indices, &weights,
                                     &type, &name))
        return -1;
    PyObject *newName = name != nullptr ? (Py_INCREF(name), name)
                                        : PyUnicode_FromFormat("sos%lld", static_cast<long long>(s->id));
    if (newName == nullptr) return -1;
    Py_XSETREF(s->name, newName);

    long t = 1;
    if (type != nullptr) {
        /* Anything that is not an integer is refused like a wrong one. */
        t = PyLong_AsLong(type);
        if (t == -1 && PyErr_Occurred()) PyErr_Clear();
        if (t != 1 && t != 2) {
            PyErr_SetString(qpy_model_exc, "SOS type must be 1 or 2");
            return -1;
        }
    }
    if (!PyList_Check(weights)) {
        PyErr_SetString(qpy_model_exc, "SOS weights must be passed as a list");
        return -1;
    }
    if (!PyList_Check(indices)) {
        PyErr_SetString(qpy_model_exc, "SOS indices must be passed as a list");
        return -1;
    }
    Py_INCREF(indices);
    s->indices = indices;
    Py_INCREF(weights);
    s->weights = weights;
    s->type = static_cast<int32_t>(t);
    return 0;
}

void sos_dealloc(PyObject *self)
{
    sos_s *s = sosOf(self);
    Py_CLEAR(s->indices);
    Py_CLEAR(s->weights);
    Py_CLEAR(s->name);
    Py_TYPE(self)->tp_free(self);
}

/* The name, or the default name of the id once the member was deleted. */
PyObject *nameOf(sos_s *s)
{
    if (s->name != nullptr) {
        Py_INCREF(s->name);
        return s->name;
    }
    return PyUnicode_FromFormat("sos%lld", static_cast<long long>(s->id));
}

PyObject *sos_str(PyObject *self)
{
    return nameOf(sosOf(self));
}

/* The first count entries of a list (fewer when it is shorter, none when
 * the set has no list) in a new list. */
PyObject *headOf(PyObject *list, Py_ssize_t count)
{
    const Py_ssize_t n = list == nullptr ? 0 : count < PyList_GET_SIZE(list) ? count : PyList_GET_SIZE(list);
    PyObject *copy = PyList_New(n);
    if (copy == nullptr) return nullptr;
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *item = PyList_GET_ITEM(list, k);
        Py_INCREF(item);
        PyList_SET_ITEM(copy, k, item);
    }
    return copy;
}

/* A new set over the same members and weights, in new lists as long as the
 * member list; a weight list that is shorter is copied as far as it goes,
 * never read past its end. */
PyObject *sos_copy(PyObject *self, PyObject *)
{
    sos_s *source = sosOf(self);
    PyObject *copy = sos_new(&quarvo_sosType);
    if (copy == nullptr) return nullptr;
    sos_s *c = sosOf(copy);
    c->type = source->type;
    const Py_ssize_t count = source->indices == nullptr ? 0 : PyList_GET_SIZE(source->indices);
    c->indices = headOf(source->indices, count);
    c->weights = headOf(source->weights, count);
    PyObject *name = nameOf(source);
    if (c->indices == nullptr || c->weights == nullptr || name == nullptr) {
        Py_XDECREF(name);
        Py_DECREF(copy);
        return nullptr;
    }
    c->name = PyUnicode_FromFormat("sos%lld_copy_%S", static_cast<long long>(source->id), name);
    Py_DECREF(name);
    if (c->name == nullptr) {
        Py_DECREF(copy);
        return nullptr;
    }
    return copy;
}

PyMethodDef sos_methods[] = {
    {"copy", sos_copy, METH_NOARGS, "Returns a new set with a new id over the same members and weights."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef sos_members[] = {
    {"name", T_OBJECT_EX, offsetof(sos_s, name), 0, "The name of the set."},
    {nullptr, 0, 0, 0, nullptr},
};

} // namespace

PyTypeObject quarvo_sosType = [] {
    PyTypeObject t = qvr_type_record(
        "quarvo.sos", sizeof(sos_s),
        "A special ordered set: quarvo.sos(indices, weights, type=1, name=None), indices and weights lists.");
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_new = sos_new;
    t.tp_init = sos_init;
    t.tp_dealloc = sos_dealloc;
    t.tp_str = sos_str;
    t.tp_methods = sos_methods;
    t.tp_members = sos_members;
    return t;
}();

PyObject *sos_new(PyTypeObject *type, PyObject *, PyObject *)
{
    PyObject *self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    sosOf(self)->id = takeSosId();
    sosOf(self)->type = 1;
    return self;
}
