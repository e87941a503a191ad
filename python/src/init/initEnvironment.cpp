/*
 * initEnvironment.cpp -- starting and stopping the optimizer's environment.
 * The module keeps at most one start of its own: a start while started does
 * nothing, and the environment stays up until free() or the module's end.
 */
#include "initEnvironment.h"

#include <memory>
#include <new>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreOutput.h"
#include "../core/coreRecord.h"
#include "../problem/problemType.h"
#include "qvrx.h"

namespace {

void takeBackStart()
{
    QvrLock hold(QVR_MUTEX_ENV);
    if (qvr_py_env.env_count > 0) --qvr_py_env.env_count;
}

/* Releases the optimizer handles of every live problem. Each problem is
 * held while this runs, so that releasing one problem's objects cannot end
 * another one in the middle of the walk, and each counts as changed by
 * this thread, so that no other thread starts a call of a problem that is
 * still to be released while the walk has the interpreter lock released;
 * the list that holds them is returned, to be dropped once the
 * environment is stopped. */
PyObject *releaseLiveProblems()
{
    PyObject *held = PyList_New(0);
    for (problem_s *p = qvr_py_env.problems; held != nullptr && p != nullptr; p = p->next)
        if (PyList_Append(held, reinterpret_cast<PyObject *>(p)) != 0) Py_CLEAR(held);
    if (held == nullptr) {
        PyErr_Clear();
        for (problem_s *p = qvr_py_env.problems; p != nullptr; p = p->next) problem_freeresources(p);
        return nullptr;
    }
    std::vector<std::unique_ptr<ProblemChange>> changes;
    try {
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(held); ++k) {
            problem_s *p = reinterpret_cast<problem_s *>(PyList_GET_ITEM(held, k));
            if (p->shortlived) continue;
            changes.push_back(std::make_unique<ProblemChange>(p, "release"));
            /* The callers saw no problem in use; at the module's end the
             * walk goes on in any case. */
            if (!*changes.back()) PyErr_Clear();
        }
    } catch (const std::bad_alloc &) {
    }
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(held); ++k)
        problem_freeresources(reinterpret_cast<problem_s *>(PyList_GET_ITEM(held, k)));
    return held;
}

} // namespace

int turnQVRXon(void)
{
    bool first;
    {
        QvrLock hold(QVR_MUTEX_ENV);
        if (qvr_py_env.env_count > 0) return 0;
        first = qvr_py_env.env_count == 0;
        ++qvr_py_env.env_count;
    }
    if (QVRXinit(nullptr) != 0) {
        takeBackStart();
        setQvrxErrIfNull(nullptr, nullptr);
        return -1;
    }
    bool nonlinearStarted = false, printRegistered = false;
    if (qvr_nl_state() != QVR_NL_ABSENT) {
        const int rc = QSLPinit();
        if (rc == 0) {
            qvr_set_nl_state(QVR_NL_AVAILABLE);
            nonlinearStarted = true;
        } else if (rc == QSLP_INIT_ABSENT || rc == QSLP_INIT_NOLICENSE) {
            qvr_set_nl_state(QVR_NL_ABSENT);
        } else {
            PyErr_SetString(qpy_interf_exc, "Error initializing QSLP environment");
            goto undo;
        }
    }
    if (first) {
        if (QVRX_ge_addcbmsghandler(qvr_py_print, nullptr, 1) != 0) {
            setQvrxErrIfNull(nullptr, nullptr);
            goto undo;
        }
        printRegistered = true;
    }
    if (fillTablesOnce(1) != 0) goto undo;
    return 0;

undo:
    if (printRegistered) QVRX_ge_removecbmsghandler(qvr_py_print, nullptr);
    if (nonlinearStarted) QSLPfree();
    QVRXfree();
    takeBackStart();
    return -1;
}

int turnQVRXoff(int one)
{
    for (;;) {
        const int32_t before = qvr_env_count();
        if (before == 0) return 0;
        PyObject *held = nullptr;
        if (before == 1) {
            QVRX_ge_removecbmsghandler(qvr_py_print, nullptr);
            held = releaseLiveProblems();
        }
        if (qvr_nl_state() != QVR_NL_ABSENT) QSLPfree();
        QVRXfree();
        takeBackStart();
        Py_XDECREF(held);
        if (one || before <= 1) return 0;
    }
}
