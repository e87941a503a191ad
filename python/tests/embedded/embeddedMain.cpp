/*
 * embeddedMain.cpp -- runs the tests inside Debian's interpreter, embedded,
 * with quarvolib registered as a built-in module.
 */
#include <stdio.h>
#include <unistd.h>

#include "embeddedSupport.h"
#include "init/initEnvironment.h"
#include "problem/problemType.h"

extern "C" PyObject *PyInit_quarvolib(void);

/* Under the address sanitizer: the interpreter keeps allocations of its own
 * until the process ends, which are not this program's leaks; and a refused
 * allocation is a result the allocator tests look at. */
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options(void)
{
    return "detect_leaks=0:allocator_may_return_null=1";
}

namespace {
PyObject *gModule = nullptr;
}

PyObject *quarvolibModule()
{
    return gModule;
}

std::string takeError(PyObject *type)
{
    if (!PyErr_Occurred()) return "<no exception>";
    PyObject *etype, *value, *traceback;
    PyErr_Fetch(&etype, &value, &traceback);
    PyErr_NormalizeException(&etype, &value, &traceback);
    std::string text;
    PyObject *s = value != nullptr ? PyObject_Str(value) : nullptr;
    if (s != nullptr) text = PyUnicode_AsUTF8(s);
    Py_XDECREF(s);
    if (!PyErr_GivenExceptionMatches(etype, type))
        text = std::string("<") + reinterpret_cast<PyTypeObject *>(etype)->tp_name + ": " + text + ">";
    Py_XDECREF(etype);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    return text;
}

void quarvoRunAndExit(const std::function<int()> &body)
{
    const int rc = body();
    fflush(nullptr);
    _exit(rc);
}

PyObject *bareProblem()
{
    return quarvo_problemType.tp_new(&quarvo_problemType, nullptr, nullptr);
}

void stopEnvironment()
{
    turnQVRXoff(0);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    /* Isolated tests start this program afresh rather than forking it. */
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (PyImport_AppendInittab("quarvolib", PyInit_quarvolib) != 0) return 1;
#ifdef __SANITIZE_ADDRESS__
    /* Every object its own heap block, so that a read past a small object
     * (an element taken for a larger kind of object) is seen; the
     * interpreter's own small-object arenas would hide it. */
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
    PyStatus pre = Py_PreInitialize(&preconfig);
    if (PyStatus_Exception(pre)) Py_ExitStatusException(pre);
#endif
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    /* The interpreter finds its library and NumPy from its own path. */
    PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, QUARVO_PYTHON);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
    gModule = PyImport_ImportModule("quarvolib");
    if (gModule == nullptr) {
        PyErr_Print();
        return 1;
    }
    const int rc = RUN_ALL_TESTS();
    Py_CLEAR(gModule);
    if (Py_FinalizeEx() != 0) return 1;
    return rc;
}
