/*
 * problemErrors.cpp -- the last errors of the optimizer objects that
 * problems and branching objects hold, raised through the error bridge.
 */
#include "problemErrors.h"

#include <string.h>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "problemBranchobj.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* The optimizer's error texts fit QVRX_MAXMESSAGELENGTH bytes with their
 * NUL; the last byte is forced to NUL all the same. */
struct ErrorText {
    char text[QVRX_MAXMESSAGELENGTH];
    int code = 0;
    ErrorText() { memset(text, 0, sizeof text); }
    bool empty() const { return text[0] == '\0'; }
    const char *orDefault(const char *fallback)
    {
        text[sizeof text - 1] = '\0';
        return code == 0 && empty() ? fallback : text;
    }
};

void raiseProblem(problem_s *p)
{
    ErrorText e;
    const bool nonlinear = qvr_nl_state() != QVR_NL_ABSENT;
    {
        qo_GilReleased nogil;
        if (p->prob != nullptr) QVRXgetlasterror(p->prob, e.text);
        e.text[sizeof e.text - 1] = '\0';
        if (e.empty() && nonlinear && p->slpprob != nullptr) QSLPgetlasterror(p->slpprob, &e.code, e.text);
    }
    raiseOptimizerText(qpy_solver_exc, e.orDefault("Unidentified error associated with the optimization problem"));
}

void raiseBranchobj(branchobj_s *b)
{
    ErrorText e;
    if (b->handle != nullptr) {
        qo_GilReleased nogil;
        QVRX_bo_getlasterror(b->handle, &e.code, e.text, sizeof e.text, nullptr);
    }
    raiseOptimizerText(qpy_solver_exc, e.orDefault("Unidentified error associated with a branching object"));
}

int raiseObjectError(PyObject *object)
{
    if (PyObject_TypeCheck(object, &quarvo_problemType))
        raiseProblem(reinterpret_cast<problem_s *>(object));
    else if (PyObject_TypeCheck(object, &quarvo_branchobjType))
        raiseBranchobj(reinterpret_cast<branchobj_s *>(object));
    else
        return 0;
    return 1;
}

} // namespace

void registerProblemErrors(void)
{
    registerObjectErrors(raiseObjectError);
}
