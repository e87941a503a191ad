/*
 * initModule.cpp -- PyInit_quarvolib: the module's types, functions, exceptions
 * and constants, the process-wide record, and the module's release.
 */
#include "../core/coreExceptions.h"
#include "../core/coreNumpyApi.h"
#include "../core/coreOutput.h"
#include "../core/coreRecord.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelExpression.h"
#include "../model/modelFunctions.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelQuadterm.h"
#include "../model/modelSlots.h"
#include "../model/modelSos.h"
#include "../model/modelVar.h"
#include "../numpy/npAggregates.h"
#include "../numpy/npDtypes.h"
#include "../problem/problemBranchobj.h"
#include "../problem/problemControls.h"
#include "../problem/problemEnvStart.h"
#include "../problem/problemErrors.h"
#include "../problem/problemEvaluate.h"
#include "../problem/problemHandles.h"
#include "../problem/problemMsgHandlers.h"
#include "../problem/problemType.h"
#include "initEnvFunctions.h"
#include "initEnvironment.h"
#include "initHelp.h"
#include "qvrx.h"

// Builds the quarvolib extension module and takes it down again. PyInit_quarvolib creates the
// mutexes, readies the types, creates the module, fills the process-wide record qvr_py_env and
// then adds exceptions, types and NumPy data types; a failure after the mutexes exist jumps to one
// label that undoes whatever was made. The environment's start is handed to the problem code as a
// callback. When the module goes, quarvomod_freeModule stops the environment while the record and
// mutexes still exist, then releases both.
int init_structures(PyObject *module);

namespace {

// The flags decide how the interpreter calls each function, so they must fit its real signature.
// Keyword functions take three parameters and are cast by way of void (*)(void), which avoids the
// compiler's warning about incompatible function types. The null row ends the table; a row placed
// after it would not be seen.
PyMethodDef quarvomod_methods[] = {
    QVR_AGGREGATE_FUNCTION_ROWS
    {"getlasterror", quarvomod_getlasterror, METH_NOARGS, qvr_help_getlasterror},
    {"getversion", quarvomod_getversion, METH_NOARGS, qvr_help_getversion},
    {"getcheckedmode", quarvomod_getcheckedmode, METH_NOARGS, qvr_help_getcheckedmode},
    {"setcheckedmode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_setcheckedmode)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_setcheckedmode},
    {"setdefaultcontrol",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_setdefaultcontrol)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_setdefaultcontrol},
    {"setdefaults", quarvomod_setdefaults, METH_NOARGS, qvr_help_setdefaults},
    {"addcbmsghandler", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_addcbmsghandler)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_addcbmsghandler},
    {"removecbmsghandler",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_removecbmsghandler)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_removecbmsghandler},
    {"getbanner", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_getbanner)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_getbanner},
    {"free", quarvomod_free, METH_NOARGS, qvr_help_free},
    QVR_VARS_FUNCTION_ROW
    {"setarchconsistency",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(quarvomod_setarchconsistency)),
     METH_VARARGS | METH_KEYWORDS, qvr_help_setarchconsistency},
    {"getOutputEnabled", quarvomod_getOutputEnabled, METH_NOARGS, qvr_help_getOutputEnabled},
    {"setOutputEnabled", quarvomod_setOutputEnabled, METH_O, qvr_help_setOutputEnabled},
    {"_getcontrols", quarvomod__getcontrols, METH_NOARGS, qvr_help__getcontrols},
    QVR_NONLINEAR_FUNCTION_ROWS
    QVR_EVALUATE_FUNCTION_ROW
    QVR_LOGICAL_AGGREGATE_ROWS
    {nullptr, nullptr, 0, nullptr},
};

// Declared ahead because quarvolib_def needs its address.
void quarvomod_freeModule(void *module);

// The size of -1 says that the module keeps its state in globals, so it does not support
// sub-interpreters. The last member is m_free, which the interpreter calls when the module object
// is deallocated.
PyModuleDef quarvolib_def = {
    PyModuleDef_HEAD_INIT,
    "quarvolib",
    "Module for creating, solving, querying, and handling optimization problems with the Velk Quarvo Optimizer.",
    -1,
    quarvomod_methods,
    nullptr,
    nullptr,
    nullptr,
    quarvomod_freeModule,
};

/* In the order they are readied. */
PyTypeObject *const kTypes[] = {
    &quarvo_varType,        &quarvo_sosType,      &quarvo_expressionType, &quarvo_constraintType,
    &quarvo_ctrlType,       &quarvo_attrType,     &quarvo_objattrType,    &quarvo_problemType,
    &quarvo_branchobjType,  &quarvo_poolcutType,  &quarvo_qvrxobjectType, &quarvo_voidstarType,
    &quarvo_lintermType,    &quarvo_quadtermType, &quarvo_nonlinType,
};

/* The types whose objects Python makes with the interpreter's generic
 * allocation. Expressions, terms and nonlinear expressions come only from
 * operators and functions, and constraints allocate their id. */
PyTypeObject *const kGenericNew[] = {
    &quarvo_branchobjType, &quarvo_poolcutType, &quarvo_qvrxobjectType, &quarvo_voidstarType, &quarvo_ctrlType,
};

// The object is borrowed: addNamed takes its own reference for the module.
struct Named {
    const char *name;
    PyObject *object;
};

/* Adds each object that exists to the module under its name. */
template <size_t N>
int addNamed(PyObject *module, const Named (&objects)[N])
{
    for (const Named &n : objects) {
        if (n.object == nullptr) continue;
        Py_INCREF(n.object);
        // PyModule_AddObject takes over the reference only when it succeeds, so on failure the one
        // taken above has to be given back here.
        if (PyModule_AddObject(module, n.name, n.object) != 0) {
            Py_DECREF(n.object);
            return -1;
        }
    }
    return 0;
}

// Also runs after a failed import, when members may still be null. Py_CLEAR empties a member
// before dropping its reference, so code run by a destructor does not find a dying object there.
// The map functions take the cell's address for a similar reason: objects that outlive the record
// then read 0.0 or NULL.
void releaseRecord()
{
    Py_CLEAR(qvr_py_env.ctrl_module);
    Py_CLEAR(qvr_py_env.ctrl_values);
    Py_CLEAR(qvr_py_env.ctrl_table);
    Py_CLEAR(qvr_py_env.attr_table);
    Py_CLEAR(qvr_py_env.msghandlers);
    boundmap_free(&qvr_py_env.con_lb);
    boundmap_free(&qvr_py_env.con_ub);
    boundmap_free(&qvr_py_env.var_lb);
    boundmap_free(&qvr_py_env.var_ub);
    boundmap_free(&qvr_py_env.var_threshold);
    namemap_free(&qvr_py_env.con_names);
    namemap_free(&qvr_py_env.var_names);
}

// On failure the record stays partly filled; the caller's failure path releases it through
// releaseRecord.
int fillRecord()
{
    qvr_py_env.ctrl_module = ctrl_base(nullptr);
    qvr_py_env.ctrl_values = PyDict_New();
    qvr_py_env.ctrl_table = PyDict_New();
    qvr_py_env.attr_table = PyDict_New();
    qvr_py_env.msghandlers = PyList_New(0);
    // Anything but QVR_NL_ABSENT makes turnQVRXon try QSLPinit, so the first start finds out
    // whether the nonlinear layer is there.
    qvr_py_env.nl_state = QVR_NL_UNKNOWN;
    qvr_py_env.env_count = 0;
    qvr_py_env.output_enabled = 1;
    boundmap **bounds[] = {&qvr_py_env.con_lb, &qvr_py_env.con_ub, &qvr_py_env.var_lb, &qvr_py_env.var_ub,
                           &qvr_py_env.var_threshold};
    for (boundmap **b : bounds)
        if ((*b = boundmap_new()) == nullptr) return -1;
    if ((qvr_py_env.con_names = namemap_new()) == nullptr || (qvr_py_env.var_names = namemap_new()) == nullptr)
        return -1;
    // The Python objects made at the top are checked here together; nothing in between uses them.
    if (qvr_py_env.ctrl_module == nullptr || qvr_py_env.ctrl_values == nullptr || qvr_py_env.ctrl_table == nullptr ||
        qvr_py_env.attr_table == nullptr || qvr_py_env.msghandlers == nullptr)
        return -1;
    return 0;
}

// With a null base the three derive directly from Exception, so catching ModelError does not catch
// SolverError. The prefix makes their __module__ "quarvo", not "quarvolib". The globals keep their
// own references beside the module's.
int createExceptions()
{
    qpy_model_exc = PyErr_NewException("quarvo.ModelError", nullptr, nullptr);
    qpy_interf_exc = PyErr_NewException("quarvo.InterfaceError", nullptr, nullptr);
    qpy_solver_exc = PyErr_NewException("quarvo.SolverError", nullptr, nullptr);
    return qpy_model_exc != nullptr && qpy_interf_exc != nullptr && qpy_solver_exc != nullptr ? 0 : -1;
}

// Offers seven of the fifteen types; the others are readied but get no name here. It must follow
// createExceptions, because addNamed would silently skip an exception that is still null.
int addObjects(PyObject *module)
{
    const Named named[] = {
        {"var", reinterpret_cast<PyObject *>(&quarvo_varType)},
        {"expression", reinterpret_cast<PyObject *>(&quarvo_expressionType)},
        {"sos", reinterpret_cast<PyObject *>(&quarvo_sosType)},
        {"constraint", reinterpret_cast<PyObject *>(&quarvo_constraintType)},
        {"problem", reinterpret_cast<PyObject *>(&quarvo_problemType)},
        {"branchobj", reinterpret_cast<PyObject *>(&quarvo_branchobjType)},
        {"poolcut", reinterpret_cast<PyObject *>(&quarvo_poolcutType)},
        {"ModelError", qpy_model_exc},
        {"InterfaceError", qpy_interf_exc},
        {"SolverError", qpy_solver_exc},
    };
    return addNamed(module, named);
}

/* The NumPy data types, once the NumPy layer has made them. */
int addDataTypes(PyObject *module)
{
    const Named types[] = {{"npvar", qvr_py_env.npvar_descr},
                           {"npexpr", qvr_py_env.npexpr_descr},
                           {"npconstraint", qvr_py_env.npconstraint_descr}};
    return addNamed(module, types);
}

void quarvomod_freeModule(void *module)
{
    // A failed import drops its module before qvr_py_env.module is set, and that also leads here.
    // Returning then leaves the cleanup to the failure path, so that the record and the mutexes
    // are not released twice.
    if (module != qvr_py_env.module) return;
    /* The optimizer must not call into handlers whose entries go now. */
    QVRX_ge_removecbmsghandler(wrapper_msghandler, nullptr);
    // Passing 0 releases every start. It has to come before the next two steps, because it walks
    // the live problems and locks QVR_MUTEX_ENV.
    turnQVRXoff(0);
    releaseRecord();
    destroy_mutexes();
    qvr_py_env.module = nullptr;
}

} // namespace

PyMODINIT_FUNC PyInit_quarvolib(void)
{
    // Returns directly instead of jumping to the label, which would destroy mutexes that were not
    // all set up.
    if (init_mutexes() != 0) {
        PyErr_SetString(PyExc_RuntimeError, "Error initializing the Quarvo module");
        return nullptr;
    }
    /* What the lower floors reach above them: the errors of the problem's
     * optimizer objects, and the environment a problem starts. */
    registerProblemErrors();
    registerEnvironmentStart(turnQVRXon);
    // Must precede PyType_Ready, which enters __new__ in the type's dictionary from tp_new. A
    // static type derived directly from object whose tp_new stays null cannot be instantiated from
    // Python.
    for (PyTypeObject *t : kGenericNew) t->tp_new = PyType_GenericNew;
    // Declared before the first goto, since C++ forbids jumping past an initialization, and null
    // so that the failure path can tell that no module exists.
    PyObject *module = nullptr;
    for (PyTypeObject *t : kTypes)
        if (PyType_Ready(t) != 0) goto failed;
    if (qvr_model_types_ready() != 0) goto failed;
    module = PyModule_Create2(&quarvolib_def, 1013);
    if (module == nullptr) goto failed;
    // The order counts: exceptions come before addObjects, and the NumPy types are registered
    // before addDataTypes, which would otherwise leave their names out without an error. The first
    // failure stops the chain.
    if (fillRecord() != 0 || createExceptions() != 0 || addObjects(module) != 0 || setAltNumOps() != 0 ||
        qvr_np_register_dtypes() != 0 ||
        init_structures(module) != 0 || addDataTypes(module) != 0)
        goto failed;
    // Set last, so that quarvomod_freeModule acts only for a fully built module. The pointer is
    // borrowed; the reference goes to the interpreter.
    qvr_py_env.module = module;
    return module;

failed:
    Py_XDECREF(module);
    releaseRecord();
    Py_CLEAR(qpy_model_exc);
    Py_CLEAR(qpy_interf_exc);
    Py_CLEAR(qpy_solver_exc);
    destroy_mutexes();
    // Some steps may fail without setting an exception, and returning null without one would
    // surface as a SystemError.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error initializing the Quarvo module");
    return nullptr;
}
