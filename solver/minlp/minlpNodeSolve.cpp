/* minlpNodeSolve.cpp -- the solve of a node's child, its statistics, and the
 * user's MIP node callback. */
#include <algorithm>
#include <cstdio>

#include "api/zelvio.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "minlp/minlpNode.h"
#include "minlp/minlpSeparate.h"
#include "state/minlpSubproblem.h"

namespace {

constexpr int kEvalTimeSlot = 5;
const char *const kStars = "*******************************************************************************\n";

// Gives 0 when the child has no timers, so callers need no test of their own.
float accumulatedEvalTime(const ZLV_context *child)
{
    return child->timers != nullptr ? child->timers->wallTotal[kEvalTimeSlot] : 0.0f;
}

} // namespace

// Solves the child that NODEinitSubproblem made and NODEloadLayout filled, then cuts its solution
// back to the user's sizes. The result is the child's status, unless the integer range check
// replaces it. The outputs stay unset when the node has no child or no record.
int NODEsolveRelaxation(MINLP_node *node, double *x, double *lambda, int evalStatus, double *obj, double *c,
                        void *userParams, int32_t *lpIters, double *absFeasErr, double *relFeasErr,
                        double *absOptErr, double *relOptErr, float *evalTime)
{
    ZLV_context *child = node->subCtx;
    MINLP_subproblem_record *rec = node->subRecord;
    if (child == nullptr || rec == nullptr) return ZLV_RC_INTERNAL_ERROR;
    const bool root = node->parent == nullptr;
    if (root) {
        printMessage(child, "\n");
        printMessage(child, "%s", kStars);
    }
    // The child's user pointer is the record itself on both routes, so the user's own pointer has
    // to travel inside it.
    rec->userParams = userParams;
    int status;
    // ZV_solve returns only a status, so the point and multipliers are fetched afterwards. The
    // getter writes its status into a copy, which leaves the solve's own result in place for the
    // tests below. ZLV_solve fills the node's arrays directly.
    if (child->isNewApi) {
        child->userParams = rec;
        status = ZV_solve(child);
        int st = status;
        ZV_get_solution(child, &st, obj, node->subX, node->subLambda);
    } else {
        status = ZLV_solve(child, node->subX, node->subLambda, evalStatus, obj, node->subC, node->subObjGrad,
                           node->subJac, node->subHess, node->subHessVec, rec);
    }
    /* A relaxation whose integer values leave the range the search keeps
     * them in is reported by that, not by its own status: no value is
     * clamped into the range. */
    if ((status <= 0 && status >= -199) || (status <= -400 && status >= -499)) {
        // Statuses such as 0, -101 or -410 can be replaced here, while -205 or a positive one is
        // kept. A range result of 0 means there is nothing to report.
        const int range = MINLPintegerRangeStatus(rec->parentCtx, node->subX, true);
        if (range != 0) status = range;
    }
    *absFeasErr = ZLV_get_abs_feas_error(child);
    *absOptErr = ZLV_get_abs_opt_error(child);
    *relFeasErr = ZLV_get_rel_feas_error(child);
    *relOptErr = ZLV_get_rel_opt_error(child);
    *lpIters = child->slqp.numLpIters;
    *evalTime = accumulatedEvalTime(child);
    // Variables added for the subproblem come after the user's, so copying the first userN entries
    // drops them.
    std::copy(node->subX, node->subX + rec->userN, x);
    if (node->isNLP == 1) {
        if (lambda != nullptr) {
            // Multipliers are stored as constraints first, then variables, and the two layouts
            // differ in where the variables start. With userM = 3, subM = 5 and userN = 4, child
            // entries 0-2 go to 0-2 and entries 5-8 go to 3-6; those of the added rows 3 and 4 are
            // dropped.
            std::copy(node->subLambda, node->subLambda + rec->userM, lambda);
            std::copy(node->subLambda + rec->subM, node->subLambda + rec->subM + rec->userN, lambda + rec->userM);
        }
        // subC is allocated only for a child with rows. The values are read again from the child
        // before the user's leading rows are copied.
        if (node->subC != nullptr) {
            ZLV_get_constraint_values(child, node->subC);
            std::copy(node->subC, node->subC + rec->userM, c);
        }
    }
    if (!root) {
        printMessage(child, "%s", kStars);
        printMessage(child, "**  Ended solve of a continuous subproblem\n");
    } else {
        printMessage(child, "Zelvio finished solve of root node relaxation\n");
    }
    printMessage(child, "%s", kStars);
    printMessage(child, "\n");
    return status;
}

// Reads the figures from the live child, so it must run before the child is freed. A null node,
// child or file makes it do nothing.
void NODEprintSubproblemStats(const MINLP_node *node, FILE *file)
{
    if (node == nullptr || node->subCtx == nullptr || file == nullptr) return;
    ZLV_context *child = node->subCtx;
    fprintf(file, "  Final abs feas error = %10.5e\n", ZLV_get_abs_feas_error(child));
    fprintf(file, "  Final abs opt error  = %10.5e\n", ZLV_get_abs_opt_error(child));
    fprintf(file, "  # of iterations      = %8d\n", ZLV_get_number_major_iters(child));
    fprintf(file, "  # of function evals  = %8d\n", ZLV_get_number_FC_evals(child));
    fprintf(file, "  # of gradient evals  = %8d\n", ZLV_get_number_GA_evals(child));
    fprintf(file, "  # of Hessian evals   = %8d\n", ZLV_get_number_H_evals(child));
    fprintf(file, "  # of Hessian-vector  = %8d\n", ZLV_get_number_HV_evals(child));
}

// Calls the user's node callback with the child's current solution and turns its answer into 0
// (continue) or a negative code (stop). Without a child the objective passed is 0.0, and without a
// node the arrays are null.
int NODEcallNodeCallback(ZLV_context *ctx, MINLP_node *node, void *userParams)
{
    if (ctx->isNewApi && ctx->zvMipNodeCallback == nullptr) return 0;
    if (!ctx->isNewApi && ctx->mipNodeCallback == nullptr && ctx->mipNodeCallback64 == nullptr) return 0;
    ZLV_context *child = node != nullptr ? node->subCtx : nullptr;
    double objective = 0.0;
    if (child != nullptr) {
        int status = 0;
        // Refreshes the node's arrays from the child, so the callback sees the latest solve and
        // not older contents.
        ZLV_get_solution(child, &status, &objective, node->subX, node->subLambda);
        if (node->subC != nullptr) ZLV_get_constraint_values(child, node->subC);
    }
    double *x = node != nullptr ? node->subX : nullptr;
    double *lambda = node != nullptr ? node->subLambda : nullptr;
    double *c = node != nullptr ? node->subC : nullptr;
    int rc;
    // One callback is called at most: the modelling-API one for such a context, otherwise the
    // 32-bit one, and the 64-bit one only when that is absent. The modelling-API form receives the
    // child context in place of sizes and objective.
    if (ctx->isNewApi) {
        auto *fn = reinterpret_cast<ZV_mip_node_callback *>(ctx->zvMipNodeCallback);
        rc = fn(child, x, lambda, ctx->mipNodeUserData);
    } else if (ctx->mipNodeCallback != nullptr) {
        auto *fn = reinterpret_cast<ZLV_callback *>(ctx->mipNodeCallback);
        rc = fn(10, ctx->app_n, ctx->app_m, static_cast<int>(ctx->app_nnzJ), static_cast<int>(ctx->app_nnzH), x,
                lambda, &objective, c, nullptr, nullptr, nullptr, nullptr, userParams);
    } else {
        auto *fn = reinterpret_cast<ZLV_callback64 *>(ctx->mipNodeCallback64);
        rc = fn(10, ctx->app_n, ctx->app_m, ctx->app_nnzJ, ctx->app_nnzH, x, lambda, &objective, c, nullptr, nullptr,
                nullptr, nullptr, userParams);
    }
    // Positive results count as success too: a callback returning 3 gives 0 here.
    if (rc >= 0) return 0;
    // The code is stored in the context as well as returned. A user termination keeps its own
    // code; other negative values are printed as they came but stored as ZLV_RC_CALLBACK_ERR.
    ctx->solveState = ZLV_STATE_FINISHED;
    if (rc == ZLV_RC_USER_TERMINATION) {
        printMessage(ctx, "\nEXIT: User routine for node_callback returned %d.\n", rc);
        ctx->returnCode = ZLV_RC_USER_TERMINATION;
        return ZLV_RC_USER_TERMINATION;
    }
    printMessage(ctx, "\nERROR: User routine for node_callback returned %d.\n", rc);
    printMessage(ctx, "       User's node operation apparently failed.\n");
    ctx->returnCode = ZLV_RC_CALLBACK_ERR;
    return ZLV_RC_CALLBACK_ERR;
}
