/*
 * barrierTrustRegion.cpp -- the trust-region radius of the CG step: grown
 * after an accepted step by how well the merit function followed its
 * model, shrunk after a rejected CG step.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "barrier/barrierTangentialStep.h"

void barrierTRenlarge(double stepLen, double ratio, double *radius, int32_t directStep)
{
    double delta = *radius;
    if (directStep) {
        /* A direct step says nothing about the model of the CG step; the
         * next CG step starts from a region about its size. */
        delta = 2.0 * stepLen;
    } else {
        /* A NaN ratio compares false everywhere and keeps the radius. */
        double candidate = -1.0;
        if (ratio >= 0.9) candidate = 7.0 * stepLen;
        else if (ratio >= 0.3) candidate = 2.0 * stepLen;
        if (candidate > delta) delta = candidate;
    }
    *radius = std::min(delta, DBL_MAX);
}

void barrierTRreduce(double radiusUsed, double stepLen, double *radius, int32_t stepType, int32_t rejectCount)
{
    if (stepType != 1 && stepType != 3) return;
    const double base = std::min(radiusUsed, stepLen);
    const double factor = rejectCount <= 6 ? 0.5 : std::pow(0.5, rejectCount - 5);
    *radius = factor * base;
}
