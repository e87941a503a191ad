/* presolveRecord.h -- the presolve record kept by an instance between solve and postsolve. */
#ifndef PRESOLVE_RECORD_H
#define PRESOLVE_RECORD_H

#include "context/zlvContext.h"

struct ZLV_presolve_record {
    int32_t numOperations;
};

/* Releases a presolve record and all it owns; NULL is ignored; never fails. */
void freePresolveRecord(ZLV_context *ctx, struct ZLV_presolve_record *record);

#endif /* PRESOLVE_RECORD_H */
