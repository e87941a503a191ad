/*
 * problemEnvStart.cpp -- the registered starter of the optimizer's environment.
 */
#include "problemEnvStart.h"

#include "../core/coreExceptions.h"

namespace {

// Null until the module registers its starter; startEnvironment tests for that.
qvr_environment_starter registered = nullptr;

} // namespace

void registerEnvironmentStart(qvr_environment_starter starter)
{
    // A later registration replaces the earlier one.
    registered = starter;
}

int startEnvironment(void)
{
    // The starter's result, and its exception, pass through unchanged.
    if (registered != nullptr) return registered();
    PyErr_SetString(qpy_interf_exc, "The optimizer's environment cannot be started before the module is");
    return -1;
}
