/*
 * minlpKnapsack.cpp -- exact 0-1 knapsack solver: the entry with its
 * preprocessing, the weight check of the result and the failure exit. The
 * search itself is in minlpKnapsackCore.cpp.
 */
#include "minlp/minlpKnapsack.h"

#include <algorithm>
#include <cmath>

#include "context/zlvRecovery.h"
#include "minlp/minlpKnapsackCore.h"

namespace {

constexpr double kRelTol = 1e-10;
constexpr double kEps = 2.220446049250313e-16;

} // namespace

void KNAPerror(ZLV_context *ctx, const char *message)
{
    (void)message; /* the message names the failed step for a debugger; it is not shown */
    ctx->solveState = ZLV_STATE_FINISHED;
    zlvFail(ctx, ZLV_RC_INTERNAL_ERROR);
}

int64_t KNAPsolve(ZLV_context *ctx, KNAP_item *items, int32_t n, int wantSolution, int relaxed, double capacity,
                  double lower, double upper)
{
    if (capacity <= 0.0) return -1;

    /* Preprocessing: the active part shrinks from the back. */
    int32_t active = n;
    int32_t i = 0;
    while (i < active) {
        KNAP_item &it = items[i];
        if (it.profit < 0.0 || it.weight < 0.0) return -1;
        int out = 0;
        if (it.profit == 0.0) {
            it.flag = 0;
            out = 1;
        } else if (it.weight - capacity > kRelTol * std::max(std::fabs(capacity), std::fabs(it.weight))) {
            it.flag = 0;
            out = 1;
        } else if (it.weight == 0.0) {
            it.flag = 1;
            out = 1;
        }
        if (out) {
            std::swap(items[i], items[active - 1]);
            active--;
        } else {
            i++;
        }
    }

    double total = 0.0;
    for (int32_t j = 0; j < active; j++) total += items[j].weight;
    double z;
    if (capacity >= total) {
        for (int32_t j = 0; j < active; j++) items[j].flag = 1;
        z = 0.0;
        for (int32_t j = 0; j < active; j++) z += items[j].profit;
    } else {
        z = KNAPcombo(ctx, items, active, wantSolution, relaxed, capacity, lower, upper);
    }

    /* An item within the fitting tolerance can leave the chosen set a hair
     * over the capacity: such a choice is refused. */
    double used = 0.0;
    for (int32_t j = 0; j < n; j++)
        if (items[j].flag == 1) used += items[j].weight;
    if (used - capacity > kEps * std::max(std::fabs(used), std::fabs(capacity))) {
        for (int32_t j = 0; j < n; j++) items[j].flag = 1;
        return -1;
    }
    for (int32_t j = active; j < n; j++)
        if (items[j].flag == 1) z += items[j].profit;
    return (int64_t)z;
}
