/*
 * minlpDive.cpp -- the diving heuristic: a mixed-integer child seeded with a
 * node's relaxation and guided toward it, and the test that a diving run's
 * branch and bound applies to each node it selects.
 */
#include <algorithm>

#include "api/zelvio.h"
#include "child/zlvChild.h"
#include "context/zlvEvalSection.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpNode.h"
#include "options/zlvOptionPrint.h"
#include "state/minlpSubproblem.h"

namespace {

/* Option ids of the settings a diving child receives. */
enum {
    kMipBranchrule = 2002,
    kMipSelectrule = 2003,
    kMipKnapsack = 2016,
    kMipRounding = 2017,
    kMipRootalg = 2018,
    kMipTerminate = 2020,
    kMipMaxnodes = 2021,
    kMipNodealg = 2032,
    kMipMir = 2037,
    kMipHeuristicStrategy = 2039,
    kMipHeuristicFeaspump = 2040,
    kMipHeuristicMpec = 2041,
    kMipHeuristicDiving = 2042
};

/* The value of mip_terminate that marks a diving run. */
constexpr int kDivingRun = 2;

// Accepts status 0, the band from -109 to -100, and -406: -103 passes, while -110 and -200 do not.
// After a refused status NODEdive returns 0 and leaves the caller's x, lambda, c and error values
// as they were.
bool usablePoint(int status) { return status == 0 || (status <= -100 && status >= -109) || status == -406; }

// Must run after copyOptions, which would otherwise overwrite these values with those of the
// node's child. The diving, feasibility pump and MPEC heuristics are set to 0 for the child. The
// heuristic strategy is handed down because NODEdiveTest reads it from the instance whose tree it
// is testing.
void setDivingOptions(ZLV_context *parent, ZLV_context *child)
{
    const int settings[][2] = {{kMipTerminate, kDivingRun},
                               {kMipMaxnodes, 0},
                               {kMipSelectrule, 1},
                               {kMipBranchrule, 4},
                               {kMipMir, 0},
                               {kMipKnapsack, 0},
                               {kMipRounding, 0},
                               {kMipHeuristicFeaspump, 0},
                               {kMipHeuristicMpec, 0},
                               {kMipHeuristicDiving, 0},
                               {kMipHeuristicStrategy, parent->mip_heuristic_strategy},
                               {kMipRootalg, 3},
                               {kMipNodealg, 3}};
    for (const auto &s : settings) ZV_set_int_param(child, s[0], s[1]);
    /* The run's marker has no name in the option table; the diving test
     * reads it from the field. */
    child->mip_terminate = kDivingRun;
}

} // namespace

// The first integer or binary variable that is not yet fixed settles the answer, since both
// outcomes return inside the loop. Under strategy 2 a score of 1.5 gives 1 and stays as it is; a
// score of 2.5 gives 0 and is reset to 0.0. Outside a diving run, or with every such variable
// fixed, the result is 0 and the score is not touched.
int NODEdiveTest(ZLV_context *ctx, MINLP_node *node)
{
    if (ctx->mip_terminate != kDivingRun) return 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const int32_t t = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
        if (t != 1 && t != 2) continue;
        if (NODEisVarFixed(node, j)) continue;
        switch (ctx->mip_heuristic_strategy) {
        case 1: return 1;
        case 2:
            if (node->divingScore < 2.0) return 1;
            break;
        case 3:
            if (node->divingScore < 0.33) return 1;
            break;
        default: break;
        }
        // Reached when the score has come up to the strategy's limit, or when the strategy is none
        // of 1, 2 and 3.
        node->divingScore = 0.0;
        return 0;
    }
    return 0;
}

// Returns 1 when the dive ended with a usable point and the outputs are filled, 0 otherwise. The
// node's child must already hold a solution, because the dive starts from it.
int NODEdive(ZLV_context *ctx, MINLP_node *node, double *x, double *lambda, double *obj, double *c,
             double *absFeasErr, double *relFeasErr, double *absOptErr, double *relOptErr, float *evalTime)
{
    printMessage(ctx, "Zelvio running diving heuristic\n");
    ZLV_context *nodeChild = node->subCtx;
    MINLP_subproblem_record *rec = node->subRecord;
    /* The dive solves a copy of the node child's model; a child loaded
     * through the older API has no model to copy. */
    if (nodeChild == nullptr || rec == nullptr || !nodeChild->isNewApi) return 0;
    ZLV_context *child = newModelContext(nullptr, rec, ZLV_KIND_MIP_NODE);
    if (child == nullptr) return 0;
    int result = 0;
    try {
        copyProblemToContext(nodeChild, child, 1, 0);
        copyOptions(nodeChild, child);
        joinEvalFamily(child, nodeChild);
        copyThreadOptions(nodeChild, child);
        if (node->nodeFlag) child->mipNodeFlag = 1;
        // The discrete types come from the user's problem in ctx, under the same index j, and turn
        // the copied model into a mixed-integer one.
        for (int32_t j = 0; j < ctx->app_n; ++j) {
            const int32_t t = ctx->app_xType != nullptr ? ctx->app_xType[j] : 0;
            if (t == 1 || t == 2) ZV_set_var_type(child, j, t);
        }
        setDivingOptions(ctx, child);
        const int32_t subN = rec->subN;
        allocDoubleArray(child, &child->guidePoints, static_cast<uint64_t>(std::max(subN, 1)));
        child->numGuidePoints = 1;
        int status = 0;
        double nodeObj = 0.0;
        // The relaxation's point serves twice, as the guide point of the dive and as its primal
        // start.
        ZV_get_solution(nodeChild, &status, &nodeObj, child->guidePoints, nullptr);
        ZV_set_var_primal_init_values_all(child, child->guidePoints);
        child->userParams = rec;
        status = ZV_solve(child);
        freeDoubleArray(&child->guidePoints);
        child->numGuidePoints = 0;
        // The node's own buffers have the size of the subproblem, so they take the full solution.
        // They are overwritten whatever the status, before it is tested.
        ZV_get_solution(child, &status, obj, node->subX, node->subLambda);
        if (usablePoint(status)) {
            *absFeasErr = ZLV_get_abs_feas_error(child);
            *absOptErr = ZLV_get_abs_opt_error(child);
            *relFeasErr = ZLV_get_rel_feas_error(child);
            *relOptErr = ZLV_get_rel_opt_error(child);
            *evalTime = child->timers != nullptr ? child->timers->wallTotal[5] : 0.0f;
            // The user's variables come first in the subproblem, so the leading userN entries are
            // the user's point.
            std::copy(node->subX, node->subX + rec->userN, x);
            if (node->isNLP == 1 && lambda != nullptr) {
                std::copy(node->subLambda, node->subLambda + rec->userM, lambda);
                // Bound multipliers follow all subM constraint multipliers in the subproblem, but
                // only userM of them in the user's array. With userM 3, subM 5 and userN 2,
                // entries 0 to 2 stay in place and entries 5 and 6 move to 3 and 4.
                std::copy(node->subLambda + rec->subM, node->subLambda + rec->subM + rec->userN, lambda + rec->userM);
            }
            if (node->subC != nullptr) {
                ZV_get_con_values_all(child, node->subC);
                std::copy(node->subC, node->subC + rec->userM, c);
            }
            result = 1;
        }
    } catch (...) {
        // The child belongs to this call alone, so it is released on a failure too before the
        // exception travels on.
        freeDoubleArray(&child->guidePoints);
        ZV_free(&child);
        throw;
    }
    ZV_free(&child);
    return result;
}
