/*
 * barrierStepFixture.h -- a barrier state filled in by hand for the tests
 * of the step rules (barrier parameter, step lengths, slack reset, merit
 * function): a few variables, inequality rows with one slack each and
 * bound rows, no equality rows, cones or fixed variables. Arrays come from
 * the instance's allocation helpers, so releasing the instance frees them.
 *
 * Layout: x = (variables 0 .. nV-1, inequality slacks, bound slacks);
 * rows = (inequality rows 0 .. nI-1, bound rows).
 */
#pragma once

#include <cstdint>
#include <vector>

#include "barrierTestSupport.h"
#include "context/zlvContext.h"
#include "testSupport.h"

namespace steptest {

/* A barrier run of the instance's problem (presolve and scaling off, so
 * that the internal problem is the user's) initialised at the point x of
 * the variables: slacks from the row values, values, gradient and Jacobian
 * at it. The solve that builds the internal problem runs one iteration. */
void startAt(bartest::Instance &inst, const std::vector<double> &x);

struct HandState {
    HandState(int32_t nVars, int32_t nIneq, int32_t nBound);
    ~HandState();
    HandState(const HandState &) = delete;
    HandState &operator=(const HandState &) = delete;

    /* Position in x and row of slack k (inequality slacks first). */
    int32_t slackPos(int32_t k) const;
    int32_t slackRow(int32_t k) const;

    ZLV_context *ctx = nullptr;
    ZLV_barrier_state *b = nullptr;
    double *x = nullptr; /* barX */
    int32_t P = 0, R = 0;
    CapturedOutput out;
};

} // namespace steptest
