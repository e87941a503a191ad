/*
 * slqpPending.cpp -- the l1 infeasibility of the active-set row values
 * (see slqpPending.h).
 */
#include "activeset/slqpPending.h"

#include <cmath>

#include "state/slqpState.h"

double slqpInfeasibility(ZLV_context *ctx, const double *v)
{
    const int32_t mE = ctx->numEqCons;
    const int32_t rows = ctx->slqp.slqpNumRows;
    double sum = 0.0;
    for (int32_t i = 0; i < mE; ++i) sum += std::fabs(v[i]);
    for (int32_t i = mE; i < rows; ++i) sum += std::fmax(0.0, -v[i]);
    return sum;
}
