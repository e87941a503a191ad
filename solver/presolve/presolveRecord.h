/* presolveRecord.h -- the presolve record kept by an instance between solve and postsolve. */
#ifndef PRESOLVE_RECORD_H
#define PRESOLVE_RECORD_H

#include "context/zlvContext.h"

struct ZLV_presolve_record {
    int32_t numOperations;
    /* Error report of the last presolve: the component and index it
     * concerns, a negative code when presolve failed, and the violation. */
    int32_t errorComponent;
    int32_t errorIndex;
    int32_t errorCode;
    double errorViolation;
};

/* Releases a presolve record and all it owns; NULL is ignored; never fails. */
void freePresolveRecord(ZLV_context *ctx, struct ZLV_presolve_record *record);

#endif /* PRESOLVE_RECORD_H */
