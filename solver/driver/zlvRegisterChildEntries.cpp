/*
 * zlvRegisterChildEntries.cpp -- hands the child instances below the
 * driver its solve and release entries when the library is loaded.
 */
#include "api/zelvio.h"
#include "child/zlvChild.h"

namespace {

const ZLV_child_entries kChildEntries = {ZV_solve, ZV_free, ZLV_free};

[[maybe_unused]] const bool kChildEntriesRegistered = (registerChildEntries(&kChildEntries), true);

} // namespace
