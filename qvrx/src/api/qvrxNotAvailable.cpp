/*
 * qvrxNotAvailable.cpp -- one body for every function of
 * api/qvrxNotAvailable.def: the library exports its whole interface, so a
 * program links against it whatever part of it has behaviour yet. Each
 * fails with QVRX_ERR_NOTAVAILABLE, kept by the object it was called on.
 */
#include "mip/qvrxMip.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxProblem.h"

namespace {

int notAvailable(QVRXprob prob, const char *fn)
{
    return qvrx::failProblem(prob, QVRX_ERR_NOTAVAILABLE, "%s is not available in this library", fn);
}

int notAvailable(QSLPprob slp, const char *fn)
{
    return qvrx::failNonlinear(slp, QVRX_ERR_NOTAVAILABLE, "%s is not available in this library", fn);
}

int notAvailable(QVRXbranchobj bo, const char *fn)
{
    return qvrx::failBranch(bo, QVRX_ERR_NOTAVAILABLE, "%s is not available in this library", fn);
}

template <class T>
int notAvailable(T, const char *fn)
{
    return qvrx::failGlobal(QVRX_ERR_NOTAVAILABLE, "%s is not available in this library", fn);
}

} // namespace

extern "C" {

#define QVRX_STUB(name, params)                                                                                    \
    int name params                                                                                                 \
    {                                                                                                               \
        return notAvailable(h, #name);                                                                              \
    }
#include "api/qvrxNotAvailable.def"
#undef QVRX_STUB

} /* extern "C" */
