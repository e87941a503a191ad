/*
 * qvrxStubs.cpp -- one body for every function of qvrxStubs.def: the
 * library exports its whole interface, so a program links against it
 * whatever part of it has behaviour yet.
 */
#include "problem/qvrxProblem.h"

extern "C" {

#define QVRX_STUB(name, params)                                                                                    \
    int name params                                                                                                 \
    {                                                                                                               \
        return qvrx::notAvailable(h, #name);                                                                        \
    }
#include "api/qvrxNotAvailable.def"
#undef QVRX_STUB

} /* extern "C" */
