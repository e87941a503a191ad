/*
 * embeddedSupport.h -- what the tests of the module's C functions share: the
 * interpreter they run in, with quarvolib built in, and ways to read the
 * exception a call left.
 */
#ifndef QUARVO_EMBEDDED_SUPPORT_H
#define QUARVO_EMBEDDED_SUPPORT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

/* The imported module. */
PyObject *quarvolibModule();

/* The text of the pending exception when it is of the given type, which is
 * cleared; "<no exception>" or "<type: text>" otherwise. */
std::string takeError(PyObject *type);

/* Evaluates Python source with x, y, z (variables named so), np and the
 * module as q in scope; a new reference. */
class Scope {
public:
    Scope()
    {
        globals_ = PyDict_New();
        PyDict_SetItemString(globals_, "q", quarvolibModule());
        PyObject *numpy = PyImport_ImportModule("numpy");
        PyDict_SetItemString(globals_, "np", numpy);
        Py_DECREF(numpy);
        Py_XDECREF(eval("[globals().__setitem__(n, q.var(name=n)) for n in 'xyz']"));
    }
    ~Scope() { Py_DECREF(globals_); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    PyObject *eval(const char *source) { return PyRun_String(source, Py_eval_input, globals_, globals_); }
    PyObject *operator[](const char *name) { return PyDict_GetItemString(globals_, name); }

private:
    PyObject *globals_;
};

/* str() of an object. */
inline std::string str(PyObject *o)
{
    PyObject *s = PyObject_Str(o);
    std::string t = s != nullptr ? PyUnicode_AsUTF8(s) : "<str failed>";
    Py_XDECREF(s);
    return t;
}

/* str() of a result, or the text of the pending exception as "<Type: text>"
 * (cleared). Takes the reference. */
inline std::string text(PyObject *o)
{
    if (o == nullptr) return PyErr_Occurred() ? takeError(nullptr) : "<NULL without exception>";
    std::string t = str(o);
    Py_DECREF(o);
    return t;
}

/* Runs the body in a fresh process of this program (a new interpreter with
 * the module imported and nothing of it used yet) and expects 0 from it.
 * For tests of what happens once per process. */
#define EXPECT_ISOLATED(body) EXPECT_EXIT(quarvoRunAndExit(body), ::testing::ExitedWithCode(0), "")
[[noreturn]] void quarvoRunAndExit(const std::function<int()> &body);

/* A problem record as allocation leaves it: no optimizer handle, no lists,
 * no member objects (the constructor not run). */
PyObject *bareProblem();

/* Stops the optimizer environment however often it was started. */
void stopEnvironment();

/* Replaces sys.stdout by a recorder of what is written and how often it is
 * flushed, for the life of the object. */
class CapturedStdout {
public:
    CapturedStdout()
    {
        EXPECT_EQ(PyRun_SimpleString("import sys\n"
                                     "class _Recorder:\n"
                                     "    def __init__(self): self.text, self.flushes = '', 0\n"
                                     "    def write(self, s): self.text += s; return len(s)\n"
                                     "    def flush(self): self.flushes += 1\n"
                                     "_saved_stdout, sys.stdout = sys.stdout, _Recorder()\n"),
                  0);
    }
    ~CapturedStdout() { PyRun_SimpleString("sys.stdout = _saved_stdout\n"); }
    std::string text() const { return attribute("text"); }
    std::string flushes() const { return attribute("flushes"); }

private:
    static std::string attribute(const char *name)
    {
        PyObject *out = PySys_GetObject("stdout");
        PyObject *value = PyObject_GetAttrString(out, name);
        PyObject *s = PyObject_Str(value);
        std::string text = PyUnicode_AsUTF8(s);
        Py_DECREF(s);
        Py_DECREF(value);
        return text;
    }
};

#endif
