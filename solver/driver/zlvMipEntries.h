/*
 * zlvMipEntries.h -- what the solve entries and the instance release need
 * of the mixed-integer floor above the driver: the mixed-integer solve, the
 * release of its records, and the cuts taken from a node relaxation.
 *
 * minlp registers them when the library is loaded; the driver reaches them
 * only through the calls below, so it includes nothing above itself.
 */
#ifndef ZLV_MIP_ENTRIES_H
#define ZLV_MIP_ENTRIES_H

#include "context/zlvContext.h"

struct ZLV_mip_entries {
    /* ZLV_mip_solve */
    int (*solve)(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                 double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
    /* the MINLP record, its GUB table and the NLP-relaxation cuts */
    void (*release)(ZLV_context *ctx);
    /* CUTSafterNodeRelaxation */
    void (*nodeRelaxationCuts)(ZLV_context *ctx);
};
void registerMipEntries(const ZLV_mip_entries *entries);

/* ZLV_mip_solve through the registered entry; ZLV_RC_INTERNAL_ERROR when
 * none is registered, which no build of the library allows. */
int solveMipInstance(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj, double *c,
                     double *objGrad, double *jac, double *hess, double *hessVector, void *userParams);
/* Part of ZLV_free: the mixed-integer records (nothing without a registered
 * entry, as there can then be no mixed-integer record). */
void releaseMipInstance(ZLV_context *ctx);
/* After a node relaxation's interior-point run: the cuts it yields. */
void deriveNodeRelaxationCuts(ZLV_context *ctx);

#endif /* ZLV_MIP_ENTRIES_H */
