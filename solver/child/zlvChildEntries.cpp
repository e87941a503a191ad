/*
 * zlvChildEntries.cpp -- the solve and release entries of the driver that
 * child instances call, held in one slot that the driver fills at load.
 *
 * The slot is constant-initialised (empty before any dynamic
 * initialisation), so the order in which the objects' initialisers run
 * does not matter: the driver's registration only stores a pointer.
 */
#include "child/zlvChild.h"

namespace {

constinit const ZLV_child_entries *registeredEntries = nullptr;

} // namespace

void registerChildEntries(const ZLV_child_entries *entries) { registeredEntries = entries; }

int childSolve(ZLV_context *child)
{
    if (registeredEntries == nullptr) return ZLV_RC_INTERNAL_ERROR;
    return registeredEntries->solve(child);
}

int childFreeModel(ZLV_context **child)
{
    if (registeredEntries == nullptr) return ZLV_RC_INTERNAL_ERROR;
    return registeredEntries->freeModel(child);
}

int childFreeLegacy(ZLV_context **child)
{
    if (registeredEntries == nullptr) return ZLV_RC_INTERNAL_ERROR;
    return registeredEntries->freeLegacy(child);
}
