/* minlpIncumbent.cpp -- the incumbent, the solve counter and the per-node
 * bookkeeping of the classic tree methods. */
#include "minlp/minlpIncumbent.h"

#include <cJSON.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "linalg/zlvVector.h"
#include "minlp/minlpNode.h"

namespace {

// Index into timers->wallTotal where MINLPbookNodeSolve adds up the evaluation seconds.
constexpr int kEvalTimeSlot = 5;
constexpr int kJsonTimer = 0;

// Adds an object with value and elapsed time under a numbered key such as Solution3. The number
// keeps keys apart, so callers must raise their counter for each entry.
void addJsonEntry(ZLV_context *ctx, const char *prefix, int32_t number, double value)
{
    if (ctx->jsonRoot == nullptr) return;
    char name[48];
    snprintf(name, sizeof name, "%s%d", prefix, number);
    cJSON *entry = cJSON_CreateObject();
    // A failed allocation drops this history entry silently; the search goes on.
    if (entry == nullptr) return;
    cJSON_AddNumberToObject(entry, "Value", value);
    cJSON_AddNumberToObject(entry, "Time", ctx->timers != nullptr ? elapsedRealTime(ctx->timers, kJsonTimer) : 0.0);
    // The root object owns entry from here on, so it is not freed here.
    cJSON_AddItemToObject(ctx->jsonRoot, name, entry);
}

// Types 1 and 2 are treated alike; any other type counts as continuous.
bool isInteger(int32_t type) { return type == 1 || type == 2; }

} // namespace

int MINLPisImprovement(const MINLP_solver_record *rec, double f)
{
    if (!rec->haveIncumbent) return 1;
    const ZLV_context *ctx = rec->ctx;
    const double inc = rec->incumbentObj;
    const double scale = std::max({1.0, std::fabs(f), std::fabs(inc)});
    const double tol = std::max(ctx->mipImproveTolAbs, scale * ctx->mipImproveTolRel);
    if (ctx->objGoal == 0) return f <= inc - tol ? 1 : 0;
    if (ctx->objGoal == 1) return f >= inc + tol ? 1 : 0;
    return 0;
}

void MINLPacceptIncumbent(MINLP_solver_record *rec, const double *x, const double *lambda, const double *c,
                          double obj, double absFeasErr, double feas2, double absOptErr, double opt2)
{
    (void)feas2;
    (void)opt2;
    // The test is repeated here, so a caller may offer any feasible point. It has to run before
    // the fields below change, as it compares with the old incumbentObj.
    if (!MINLPisImprovement(rec, obj)) return;
    ZLV_context *ctx = rec->ctx;
    const int32_t n = ctx->app_n, m = ctx->app_m;
    rec->haveIncumbent = 1;
    rec->incumbentObj = obj;
    // A null array leaves the stored copy as it was. lambda must hold n + m entries, x n and c m.
    if (x != nullptr) std::copy(x, x + n, rec->incumbentX);
    if (lambda != nullptr) std::copy(lambda, lambda + n + m, rec->incumbentLambda);
    if (c != nullptr) std::copy(c, c + m, rec->incumbentC);
    // The error measures live in the context rather than the record, so they change only along
    // with the incumbent here.
    ctx->absFeasError = absFeasErr;
    ctx->absOptError = absOptErr;
    if (rec->debugLevel == 1 && rec->debugFile != nullptr) {
        fputs("Making this integer feasible point the new incumbent.\n", rec->debugFile);
        fflush(rec->debugFile);
    }
    if (ctx->out_jsoninfo != 0) addJsonEntry(ctx, "Solution", ++rec->numJsonSolutions, obj);
}

// Returns 0 and leaves the outputs untouched when there is no incumbent. obj is required, while x,
// lambda and c may be null.
int MINLPgetIncumbent(const MINLP_solver_record *rec, double *obj, double *x, double *lambda, double *c)
{
    if (!rec->haveIncumbent) return 0;
    const int32_t n = rec->ctx->app_n, m = rec->ctx->app_m;
    *obj = rec->incumbentObj;
    if (x != nullptr) std::copy(rec->incumbentX, rec->incumbentX + n, x);
    if (lambda != nullptr) std::copy(rec->incumbentLambda, rec->incumbentLambda + n + m, lambda);
    if (c != nullptr) std::copy(rec->incumbentC, rec->incumbentC + m, c);
    return 1;
}

int MINLPhaveIncumbent(const MINLP_solver_record *rec) { return rec->haveIncumbent; }

double MINLPgetIncumbentObj(const MINLP_solver_record *rec)
{
    if (rec->haveIncumbent) return rec->incumbentObj;
    // The worst possible value for the goal, so that any ordinary objective compares as better.
    return rec->ctx->objGoal == 1 ? -DBL_MAX : DBL_MAX;
}

double MINLPgetRootBound(const MINLP_solver_record *rec)
{
    if (rec->rootNode != nullptr) return NODEgetBound(rec->rootNode);
    // Opposite sign to MINLPgetIncumbentObj: a bound that excludes nothing is -DBL_MAX when
    // minimizing and DBL_MAX when maximizing.
    return rec->ctx->objGoal == 1 ? DBL_MAX : -DBL_MAX;
}

int MINLPexhaustedCode(MINLP_solver_record *rec)
{
    if (!rec->haveIncumbent) return ZLV_RC_MIP_EXHAUSTED_INFEAS;
    // Without convexity a pruned node may still have held a better point, so the root bound is
    // left alone and the code claims no optimality.
    if (!rec->isConvex) return ZLV_RC_MIP_EXHAUSTED_FEAS;
    /* Every node of a convex problem was pruned by its bound (to within the
     * gap tolerances) or by its infeasibility, both of which are global: no
     * point beats the incumbent by more than those tolerances, and the
     * tree's bound is taken as the incumbent's value. */
    if (rec->rootNode != nullptr) NODEsetBound(rec->rootNode, rec->incumbentObj);
    return 0;
}

double MINLPgetAbsGap(const MINLP_solver_record *rec)
{
    if (rec == nullptr || !rec->haveIncumbent) return DBL_MAX;
    // The absolute value serves both goals, but it also hides on which side of the incumbent the
    // bound lies.
    return std::fabs(rec->incumbentObj - MINLPgetRootBound(rec));
}

// Call this before each subproblem solve and go on only when it returns 0. With a limit of 3 the
// first three calls return 0 and the fourth returns a limit code without raising the counter.
int MINLPcountSolve(MINLP_solver_record *rec, const char *label)
{
    const ZLV_context *ctx = rec->ctx;
    const bool debug = rec->debugLevel == 1 && rec->debugFile != nullptr;
    // A limit below 1 means no limit.
    if (ctx->mip_maxsolves < 1 || rec->numSolves < ctx->mip_maxsolves) {
        rec->numSolves++;
        if (debug) {
            fprintf(rec->debugFile, "\n[%5d] Initializing new Zelvio to solve %s\n", rec->numSolves, label);
            fflush(rec->debugFile);
        }
        return 0;
    }
    if (debug) {
        fputs("Maximum number of NLP solves reached.\n", rec->debugFile);
        fflush(rec->debugFile);
    }
    // The code tells the caller whether the stopped search still has a point to report.
    return rec->haveIncumbent ? MINLP_RC_SOLVE_LIMIT_FEAS : MINLP_RC_SOLVE_LIMIT_INFEAS;
}

// Books a solve after it has finished, whatever its status; numSolves is not touched, since
// MINLPcountSolve has already raised it.
void MINLPbookNodeSolve(int status, MINLP_solver_record *rec, const MINLP_node *node, int32_t lpIters, double obj,
                        float evalSeconds)
{
    ZLV_context *ctx = rec->ctx;
    rec->numLpIters += lpIters;
    if (ctx->timers != nullptr) ctx->timers->wallTotal[kEvalTimeSlot] += evalSeconds;
    ctx->mipLastNodeObj = obj;
    if (rec->debugLevel == 0 || rec->debugFile == nullptr) return;
    fprintf(rec->debugFile, "Zelvio finished with status %d\n", status);
    fprintf(rec->debugFile, "  Final objective = %24.16e\n", obj);
    NODEprintSubproblemStats(node, rec->debugFile);
    fputc('\n', rec->debugFile);
    fflush(rec->debugFile);
}

int MINLPsolveBookedNode(MINLP_solver_record *rec, MINLP_node *node, double *x, double *lambda, int evalStatus,
                         double *obj, double *c, void *userParams, double *absFeas, double *relFeas, double *absOpt,
                         double *relOpt)
{
    int32_t lpIters = 0;
    float evalTime = 0.0f;
    const int rc = NODEsolveRelaxation(node, x, lambda, evalStatus, obj, c, userParams, &lpIters, absFeas, relFeas,
                                       absOpt, relOpt, &evalTime);
    // *obj is read even when the solve failed, so obj must point to valid storage. The status goes
    // back to the caller unchanged.
    MINLPbookNodeSolve(rc, rec, node, lpIters, *obj, evalTime);
    return rc;
}

void MINLPstoreStats(MINLP_solver_record *rec)
{
    ZLV_context *ctx = rec->ctx;
    ctx->mipNumNodes = rec->numNodes;
    ctx->mipNumSolves = rec->numSolves;
    ctx->mipAbsGap = MINLPgetAbsGap(rec);
    if (rec->haveIncumbent) {
        ctx->mipHaveIncumbent = 1;
        // The divisor is at least 1, which avoids dividing by a value near zero: a gap of 1 at
        // incumbent 200 gives 0.005, a gap of 0.1 at incumbent 0.5 stays 0.1.
        ctx->mipRelGap = ctx->mipAbsGap / std::max(1.0, std::fabs(rec->incumbentObj));
        // At least one element is requested, so a model without variables does not ask for an
        // empty array.
        allocDoubleArray(ctx, &ctx->mipIncumbentX, static_cast<uint64_t>(std::max(ctx->app_n, 1)));
        std::copy(rec->incumbentX, rec->incumbentX + ctx->app_n, ctx->mipIncumbentX);
    } else {
        ctx->mipHaveIncumbent = 0;
        ctx->mipRelGap = DBL_MAX;
    }
    // Copied with or without an incumbent, so readers must check mipHaveIncumbent first.
    ctx->mipIncumbentObj = rec->incumbentObj;
    ctx->mipRelaxBound = MINLPgetRootBound(rec);
}

int MINLPupdateStats(MINLP_solver_record *rec, MINLP_node *node)
{
    if (rec == nullptr) return 0;
    // Statistics are refreshed before the callback runs, so that it sees the current counts, gap
    // and incumbent.
    if (rec->tree != nullptr || rec->rootNode != nullptr) MINLPstoreStats(rec);
    ZLV_context *ctx = rec->ctx;
    // The two interfaces keep their callbacks in different fields; only those of the one in use
    // are looked at.
    const bool registered = ctx->isNewApi ? ctx->zvMipNodeCallback != nullptr
                                          : (ctx->mipNodeCallback != nullptr || ctx->mipNodeCallback64 != nullptr);
    if (node == nullptr || !registered) return 0;
    const int rc = NODEcallNodeCallback(ctx, node, ctx->userParams);
    // Only a negative callback result is passed on; a positive one becomes 0 and the search
    // continues.
    return rc < 0 ? rc : 0;
}

void MINLPaddJsonBound(MINLP_solver_record *rec)
{
    ZLV_context *ctx = rec->ctx;
    // Returning before the counter is raised keeps the numbering of the Bound entries free of
    // gaps.
    if (ctx->out_jsoninfo == 0 || ctx->isConvex != 1) return;
    addJsonEntry(ctx, "Bound", ++rec->numJsonBounds, MINLPgetRootBound(rec));
}

// Fills all app_n entries of values. Continuous variables get 0, so an entry of 0 means an integer
// value only when the variable's type is integer.
void MINLProundIntegers(const ZLV_context *ctx, const double *x, int32_t *values)
{
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        if (ctx->app_xType == nullptr || !isInteger(ctx->app_xType[j])) {
            values[j] = 0;
            continue;
        }
        int32_t value = 0;
        // The large negative number marks an integer variable whose value isNearInteger did not
        // accept; it is not a rounded value and must not be used to fix the variable.
        values[j] = isNearInteger(&value, ctx->mip_integer_tol, x[j]) ? value : -999999999;
    }
}
