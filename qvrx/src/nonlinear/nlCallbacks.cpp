/*
 * nlCallbacks.cpp -- the registrations of the nonlinear component's
 * callbacks: one per kind, a new registration replacing the old one, and
 * a NULL function removing it. The nonlinear optimisation fires them.
 */
#include "nonlinear/nlProblem.h"

namespace {

// Shared body of the registrations below. It writes straight into the slot of the kind, so the
// values of NlEvent must be valid indexes of callbacks.kinds. Functions of different signatures
// share one pointer type there, and the code that fires a kind must cast back to the type its
// registration took, as constructNonlinear does with QSLPcbgeneric.
int setCallback(QSLPprob slp, const char *fn, qvrx::NlEvent kind, void (*f)(void), void *data)
{
    // Without a handle there is no problem to record the failure on, so it goes to the global one.
    if (slp == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "%s: the nonlinear problem handle is NULL", fn);
    qvrx::NlCallback &cb = slp->callbacks.kinds[static_cast<int>(kind)];
    cb.f = f;
    // Removing a callback also drops its data, so no pointer to the caller's memory stays behind
    // in an empty slot.
    cb.data = f != nullptr ? data : nullptr;
    return 0;
}

} // namespace

extern "C" {

int QSLPsetcbcascadeend(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbcascadeend", qvrx::NlEvent::CascadeEnd, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbcascadestart(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbcascadestart", qvrx::NlEvent::CascadeStart, reinterpret_cast<void (*)(void)>(f), data);
}

// The kinds that concern one column, this one, CascadeVarFail and IterVar, take QSLPcbcolumn and
// not the generic type.
int QSLPsetcbcascadevar(QSLPprob slp, QSLPcbcolumn f, void *data)
{
    return setCallback(slp, "QSLPsetcbcascadevar", qvrx::NlEvent::CascadeVar, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbcascadevarfail(QSLPprob slp, QSLPcbcolumn f, void *data)
{
    return setCallback(slp, "QSLPsetcbcascadevarfail", qvrx::NlEvent::CascadeVarFail, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbcoefevalerror(QSLPprob slp, QSLPcbcoefevalerror f, void *data)
{
    return setCallback(slp, "QSLPsetcbcoefevalerror", qvrx::NlEvent::CoefEvalError, reinterpret_cast<void (*)(void)>(f), data);
}

// constructNonlinear fires this one, and a nonzero return refuses the construction. On a problem
// already constructed it is not called until QSLPreinitialize has cleared the status bit, so it
// should be registered before the first construction.
int QSLPsetcbconstruct(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbconstruct", qvrx::NlEvent::Construct, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbdestroy(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbdestroy", qvrx::NlEvent::Destroy, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbdrcol(QSLPprob slp, QSLPcbdrcol f, void *data)
{
    return setCallback(slp, "QSLPsetcbdrcol", qvrx::NlEvent::DrCol, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbintsol(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbintsol", qvrx::NlEvent::IntSol, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbiterend(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbiterend", qvrx::NlEvent::IterEnd, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbiterstart(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbiterstart", qvrx::NlEvent::IterStart, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbitervar(QSLPprob slp, QSLPcbcolumn f, void *data)
{
    return setCallback(slp, "QSLPsetcbitervar", qvrx::NlEvent::IterVar, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbmsjobend(QSLPprob slp, QSLPcbmsjob f, void *data)
{
    return setCallback(slp, "QSLPsetcbmsjobend", qvrx::NlEvent::MsJobEnd, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbmsjobstart(QSLPprob slp, QSLPcbmsjob f, void *data)
{
    return setCallback(slp, "QSLPsetcbmsjobstart", qvrx::NlEvent::MsJobStart, reinterpret_cast<void (*)(void)>(f), data);
}

// Has a signature of its own, unlike the start and end of a job, which share QSLPcbmsjob.
int QSLPsetcbmswinner(QSLPprob slp, QSLPcbmswinner f, void *data)
{
    return setCallback(slp, "QSLPsetcbmswinner", qvrx::NlEvent::MsWinner, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcboptnode(QSLPprob slp, QSLPcbnode f, void *data)
{
    return setCallback(slp, "QSLPsetcboptnode", qvrx::NlEvent::OptNode, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbprenode(QSLPprob slp, QSLPcbnode f, void *data)
{
    return setCallback(slp, "QSLPsetcbprenode", qvrx::NlEvent::PreNode, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbpreupdatelinearization(QSLPprob slp, QSLPcbpreupdatelinearization f, void *data)
{
    return setCallback(slp, "QSLPsetcbpreupdatelinearization", qvrx::NlEvent::PreUpdateLinearization, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbslpend(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbslpend", qvrx::NlEvent::SlpEnd, reinterpret_cast<void (*)(void)>(f), data);
}

// Takes the generic type although it concerns a node; OptNode and PreNode take QSLPcbnode. The
// cast would hide a mix-up of the two from the compiler, so the parameter type here and the type
// used for firing must be changed together.
int QSLPsetcbslpnode(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbslpnode", qvrx::NlEvent::SlpNode, reinterpret_cast<void (*)(void)>(f), data);
}

int QSLPsetcbslpstart(QSLPprob slp, QSLPcbgeneric f, void *data)
{
    return setCallback(slp, "QSLPsetcbslpstart", qvrx::NlEvent::SlpStart, reinterpret_cast<void (*)(void)>(f), data);
}

} /* extern "C" */
