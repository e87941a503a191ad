/*
 * problemForwarders.cpp -- the forwarders of the optimizer-bound methods:
 * each refuses a problem without an optimizer handle (and a change of
 * the structure that may not start now), then runs its body.
 */
#include "problemForward.h"
#include "problemMethods.h"
#include "problemNlMethods.h"

/* The bodies that change the problem's structure, and the action each
 * names when it is refused. */
template <>
inline constexpr const char *qo_changeAction<QVRX_PY_addcols> = "add columns to";
template <>
inline constexpr const char *qo_changeAction<QVRX_PY_addrows> = "add rows to";
template <>
inline constexpr const char *qo_changeAction<QVRX_PY_loadproblem> = "load";
template <>
inline constexpr const char *qo_changeAction<QVRX_PY_restore> = "restore";

#define QVRX_PY_DEFINE(pyname, name, doc) QVRX_PY_FORWARDER(name)
QVRX_PY_METHODS(QVRX_PY_DEFINE)
QVRX_PY_NL_METHODS(QVRX_PY_DEFINE)
#undef QVRX_PY_DEFINE
