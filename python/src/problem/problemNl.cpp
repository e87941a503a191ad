/*
 * problemNl.cpp -- keeping the nonlinear library's derived state out of
 * the way of structural changes: a constructed or presolved nonlinear
 * problem is taken back before rows, columns or objectives change under it.
 */
#include "../core/coreErrors.h"
#include "problemType.h"
#include "../core/coreRecord.h"
#include "qvrx.h"

int check_nl_unconstruct(problem_s *self)
{
    if (self->nlcount == 0 && self->nlobjective == 0) return 0;
    if (self->slpprob == nullptr || qvr_nl_state() != QVR_NL_AVAILABLE) return 0;
    QSLPprob slp = self->slpprob;
    int status = 0, rc;
    {
        qo_GilReleased nogil;
        rc = QSLPgetintattrib(slp, QSLP_IATTR_STATUS, &status);
        if (rc == 0 && (status & 1) != 0) rc = QSLPunconstruct(slp);
        if (rc == 0 && (status & (1 << 29)) != 0) rc = QSLPpostsolve(slp);
    }
    if (rc != 0) setQvrxErrIfNull(reinterpret_cast<PyObject *>(self), nullptr);
    return rc;
}
