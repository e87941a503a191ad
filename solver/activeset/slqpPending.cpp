/*
 * slqpPending.cpp -- stand-ins for operations of the active-set method
 * whose modules are not in this build yet (see slqpPending.h). Each is
 * removed here when its module arrives; the effect of each stand-in is the
 * neutral one its header documents.
 */
#include "activeset/slqpPending.h"

#include <cmath>

#include "activeset/slqpState.h"

double slqpInfeasibility(ZLV_context *ctx, const double *v)
{
    const int32_t mE = ctx->numEqCons;
    const int32_t rows = ctx->slqp.slqpNumRows;
    double sum = 0.0;
    for (int32_t i = 0; i < mE; ++i) sum += std::fabs(v[i]);
    for (int32_t i = mE; i < rows; ++i) sum += std::fmax(0.0, -v[i]);
    return sum;
}

int slqpSolveIqpStep(ZLV_context *, int)
{
    return 0;
}

int slqpGuessCrossoverStart(ZLV_context *, double *)
{
    return 0;
}
