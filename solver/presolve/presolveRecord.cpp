/* presolveRecord.cpp -- release of the presolve record. */
#include "presolve/presolveRecord.h"

#include <cstdlib>

void freePresolveRecord(ZLV_context *, struct ZLV_presolve_record *record)
{
    if (record == nullptr) return;
    std::free(record);
}
