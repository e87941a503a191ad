/*
 * zvModelRecord.h -- the modelling API's record of one instance.
 *
 * Reached through ZLV_context.model when isNewApi is set. ZV_solve fills the
 * gradient facts from the callbacks' gradient modes before every solve; the
 * option-combination checks read them.
 */
#ifndef ZV_MODEL_RECORD_H
#define ZV_MODEL_RECORD_H

#include <stdint.h>

struct ZV_model_record {
    int32_t numL2norm;     /* L2-norm (conic) constraints of the model */
    int32_t fdKinds;       /* finite-difference gradients in use: bit 1 forward, bit 2 central */
    int32_t hasExactGrads; /* some callback supplies exact gradients, or there is none */
};

#endif /* ZV_MODEL_RECORD_H */
