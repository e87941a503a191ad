/*
 * qvrxOptimize.cpp -- QVRXoptimize: the optimisation a problem's content
 * asks for. A problem with nonlinear coefficients or quadratic rows and a
 * nonlinear problem on it goes to the nonlinear optimisation
 * (nonlinear/nlSolve.cpp), one with entities to the MIP optimisation
 * (mip/qvrxMipSolve.cpp), any other to the LP or QP optimisation
 * (lp/qvrxLpSolve.cpp).
 */
#include <cstring>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

extern "C" {

int QVRXoptimize(QVRXprob prob, const char *flags, int *solvestatus, int *solstatus)
{
    /* Solving only the linear part of a nonlinear problem would report a
     * wrong optimum; rows with quadratic terms are the nonlinear
     * component's too, and the flag 's' sends it any problem. */
    if (prob != nullptr && prob->nonlinear != nullptr &&
        (!prob->nl.coefs.empty() || !prob->qrows.empty() || (flags != nullptr && std::strchr(flags, 's') != nullptr)))
        return qvrx::optimizeNonlinear(prob, flags, solvestatus, solstatus);
    return qvrx::run(prob, "QVRXoptimize", [&](const qvrx::Call &c) {
        const int rc = qvrx::solveOrForget(
            c.p, [&] { return qvrx::hasEntities(c.p) ? qvrx::optimizeMip(c, flags) : qvrx::optimizeLp(c, flags); });
        if (rc != 0) return rc;
        if (solvestatus != nullptr) *solvestatus = c.p.solveStatus;
        if (solstatus != nullptr) *solstatus = c.p.solStatus;
        return 0;
    });
}

} /* extern "C" */
