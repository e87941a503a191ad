/*
 * clpBridgeGuard.h -- the one exception guard of the LP solver bridge.
 *
 * Clp reports trouble by throwing (std::bad_alloc, CoinError, whatever an
 * event handler throws). None of that may travel into the solver, which
 * unwinds only on its own failure type, so every bridge function that can
 * reach an allocation or a callback runs its Clp call through here.
 */
#ifndef CLP_BRIDGE_GUARD_H
#define CLP_BRIDGE_GUARD_H

#include <new>

#include "lpsolver/clpBridge.h"

namespace zlvclp {

/* body() returns the call's result; an exception becomes -99 (memory) or
 * -100 (anything else). */
template <class Body>
int clpGuarded(Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return kClpOutOfMemory;
    } catch (...) {
        return kClpException;
    }
}

/* For the calls without a result: the failure is dropped, and the model is
 * left as Clp left it. */
template <class Body>
void clpQuiet(Body &&body) noexcept
{
    (void)clpGuarded([&] {
        body();
        return 0;
    });
}

} /* namespace zlvclp */

#endif /* CLP_BRIDGE_GUARD_H */
