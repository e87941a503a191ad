/*
 * zlvMultistartState.cpp -- the multistart's run record: creation and
 * release, the recording of a finished child solve with its best-result
 * rule, the finishing test that copies the best result into the instance,
 * and the generator of start points.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "child/zlvChild.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvTimers.h"
#include "driver/zlvMultistart.h"
#include "linalg/zlvVector.h"

namespace {

// Keeps the books of a multistart run: it judges finished solves, feeds the repository, remembers
// the best result, decides when the run is over and draws the start points. A finished solve
// enters through msUpdateBest, whose caller must hold the best-result section because the pending
// list and the best record have no lock of their own. msFinish tests the stop conditions against
// these totals and copies the best result into the instance. In deterministic runs
// msFlushRepository must come before msFreeState, which discards solves still waiting.
constexpr int kMsTimer = 1;

/* Clamps x into the bounds and rounds the integer and binary variables of
 * a mixed-integer instance. */
void roundIntegers(ZLV_context *ctx, double *x)
{
    if (!ctx->isMip || ctx->app_xType == nullptr) return;
    for (int32_t i = 0; i < ctx->app_n; ++i) {
        double v = std::min(std::max(x[i], ctx->app_xLoBnds[i]), ctx->app_xUpBnds[i]);
        // Rounding can step over a bound, so the value is clamped again: with an upper bound of
        // 3.6, the value 3.6 rounds to 4 and comes back to 3.6.
        if (ctx->app_xType[i] != 0) v = std::min(std::max(std::round(v), ctx->app_xLoBnds[i]), ctx->app_xUpBnds[i]);
        x[i] = v;
    }
}

double clampToBounds(const ZLV_context *ctx, double v, double l, double u)
{
    v = std::max(l, v);
    v = std::min(u, v);
    v = std::max(-ctx->bndrange, v);
    return std::min(ctx->bndrange, v);
}

// Lets the user's routine edit the generated point in place, and puts a saved copy back after a
// negative return. The number passed is the count of completed solves plus one, so draws on
// several threads can receive the same one.
void callInitialPointCallback(ZLV_context *ctx, ZLV_ms_state *state, double *x)
{
    /* Read beside the best-result section that counts the solves. */
    const int solveNumber = std::atomic_ref<int32_t>(state->solvesCompleted).load() + 1;
    const ZlvRunSizes sz = runSizes(ctx);
    int rc;
    if (ctx->isNewApi) {
        if (ctx->zvMsInitptCallback == nullptr) return;
        auto *fn = reinterpret_cast<ZV_ms_initpt_callback *>(ctx->zvMsInitptCallback);
        double *copy = nullptr;
        allocDoubleArray(ctx, &copy, static_cast<uint64_t>(sz.n));
        std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(sz.n));
        rc = fn(ctx, solveNumber, x, ctx->app_lambda, ctx->msInitptUserData);
        if (rc < 0) {
            printMessage(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", rc);
            printMessage(ctx, "       Using Zelvio generated start point for this solve.\n");
            std::memcpy(x, copy, sizeof(double) * static_cast<size_t>(sz.n));
        }
        freeDoubleArray(&copy);
        return;
    }
    if (ctx->msInitptCallback == nullptr) return;
    auto *fn = reinterpret_cast<ZLV_ms_initpt_callback *>(ctx->msInitptCallback);
    double *copy = nullptr;
    allocDoubleArray(ctx, &copy, static_cast<uint64_t>(sz.n));
    std::memcpy(copy, x, sizeof(double) * static_cast<size_t>(sz.n));
    rc = fn(solveNumber, ctx->app_n, ctx->app_m, ctx->app_xLoBnds, ctx->app_xUpBnds, x, ctx->app_lambda,
            ctx->userParams);
    if (rc < 0) {
        printMessage(ctx, "ERROR: User routine for ms_initpt_callback returned %d.\n", rc);
        printMessage(ctx, "       Using Zelvio generated start point for this solve.\n");
        std::memcpy(x, copy, sizeof(double) * static_cast<size_t>(sz.n));
    }
    freeDoubleArray(&copy);
}

void freePending(ZLV_ms_pending **entry)
{
    freeDoubleArray(&(*entry)->x);
    freeDoubleArray(&(*entry)->lambda);
    freeRecord(entry);
}

void offerPending(ZLV_context *ctx, ZLV_ms_state *s, ZLV_ms_pending *p)
{
    if (p->feasible)
        msRepositoryInsert(s->repository, ctx, p->x, p->lambda, p->status, p->solveNumber, p->obj, p->feasErrAbs,
                           p->feasErrRel, p->optErrAbs, p->optErrRel);
}

/* Keeps the solve in number order and offers every solve whose turn has
 * come. Solves that are not feasible are kept too (without vectors): they
 * hold the place of their number. */
void queueForRepository(ZLV_context *ctx, ZLV_ms_state *s, int32_t solveNumber, bool feasible, int status,
                        const double *x, const double *lambda, double obj, double feasErrAbs, double feasErrRel,
                        double optErrAbs, double optErrRel)
{
    const ZlvRunSizes sz = runSizes(ctx);
    ZLV_ms_pending *p = nullptr;
    allocRecord(ctx, &p);
    p->solveNumber = solveNumber;
    p->feasible = feasible ? 1 : 0;
    p->status = status;
    p->obj = obj;
    p->feasErrAbs = feasErrAbs;
    p->feasErrRel = feasErrRel;
    p->optErrAbs = optErrAbs;
    p->optErrRel = optErrRel;
    // Vectors are copied only when the repository can keep points; otherwise the entry is marked
    // not feasible so that offerPending does not touch its missing vectors.
    if (feasible && s->repository != nullptr && s->repository->capacity > 0) {
        try {
            allocDoubleArray(ctx, &p->x, static_cast<uint64_t>(std::max(sz.n, 1)));
            allocDoubleArray(ctx, &p->lambda, static_cast<uint64_t>(std::max<int64_t>(sz.numLambda, 1)));
        } catch (...) {
            // The entry is not in the list yet, so nothing else would release it.
            freePending(&p);
            throw;
        }
        // The caller's vectors are reused by the thread's next solve, which may start before this
        // entry's turn has come.
        std::memcpy(p->x, x, sizeof(double) * static_cast<size_t>(sz.n));
        std::memcpy(p->lambda, lambda, sizeof(double) * static_cast<size_t>(sz.numLambda));
    } else {
        p->feasible = 0;
    }
    ZLV_ms_pending **at = &s->pending;
    while (*at != nullptr && (*at)->solveNumber < solveNumber) at = &(*at)->next;
    p->next = *at;
    *at = p;
    if (s->nextRepositoryNumber < 1) s->nextRepositoryNumber = 1;
    // If solves finish in the order 2, 1, 4, 3, then 2 waits; 1 lets 1 and 2 go and sets the next
    // number to 3; 4 waits, and 3 releases both.
    while (s->pending != nullptr && s->pending->solveNumber <= s->nextRepositoryNumber) {
        ZLV_ms_pending *head = s->pending;
        s->pending = head->next;
        offerPending(ctx, s, head);
        s->nextRepositoryNumber = head->solveNumber + 1;
        freePending(&head);
    }
}

} // namespace

void msFlushRepository(ZLV_context *ctx, ZLV_ms_state *s)
{
    while (s->pending != nullptr) {
        ZLV_ms_pending *head = s->pending;
        s->pending = head->next;
        offerPending(ctx, s, head);
        s->nextRepositoryNumber = head->solveNumber + 1;
        freePending(&head);
    }
}

// Stores the record in *state before its vectors are allocated, so it stays reachable if one of
// those allocations fails.
void msCreateState(ZLV_context *ctx, ZLV_ms_state **state)
{
    const ZlvRunSizes sz = runSizes(ctx);
    ZLV_ms_state *s = nullptr;
    allocRecord(ctx, &s);
    *state = s;
    s->active = 1;
    allocDoubleArray(ctx, &s->startX, static_cast<uint64_t>(std::max(sz.n, 1)));
    if (ctx->app_x != nullptr) std::memcpy(s->startX, ctx->app_x, sizeof(double) * static_cast<size_t>(sz.n));
    runBestInit(ctx, &s->best, ZLV_RC_INFEAS_MULTISTART);
    s->lastStartPointStatus = -1;
    // A fifth of the solves, but at least 3: 200 solves give 40, and 10 give 3.
    s->evalFailureLimit = std::max(3, static_cast<int32_t>(std::floor(0.2 * ctx->ms_maxsolves)));
    s->repository = msRepositoryCreate(ctx, ctx->ms_num_to_save, 1, ctx->objGoal, sz.n, sz.m, ctx->ms_savetol,
                                       static_cast<int32_t>(sz.numLambda));
}

void msFreeState(ZLV_context *ctx, ZLV_ms_state **state)
{
    (void)ctx;
    ZLV_ms_state *s = *state;
    if (s == nullptr) return;
    freeDoubleArray(&s->startX);
    runBestFree(&s->best);
    while (s->pending != nullptr) {
        ZLV_ms_pending *head = s->pending;
        s->pending = head->next;
        freePending(&head);
    }
    msRepositoryFree(s->repository);
    freeRecord(&s);
    *state = nullptr;
}

void msUpdateBest(ZLV_context *ctx, ZLV_context *child, int status, const double *x, const double *lambda,
                  const double *c, double obj, double absFeasError, double relFeasError, double absOptError,
                  double relOptError, ZLV_ms_state *s, int32_t solveNumber)
{
    // Atomic although the caller holds the section, because callInitialPointCallback reads the
    // count outside it. k is the order of finishing, which can differ from solveNumber.
    const int32_t k = std::atomic_ref<int32_t>(s->solvesCompleted).fetch_add(1) + 1;
    const bool deterministic = ctx->ms_deterministic == 1;
    const ZlvBestRule rule{"multistart", ZLV_BEST_BY_OBJECTIVE, deterministic, false, false, &ctx->msFeasibleFound};
    ZlvRunOutcome r{};
    r.status = status;
    r.obj = obj;
    r.x = x;
    r.lambda = lambda;
    r.c = c;
    r.absFeasError = absFeasError;
    r.relFeasError = relFeasError;
    r.absOptError = absOptError;
    r.relOptError = relOptError;
    r.solveNumber = solveNumber;
    const ZlvRunVerdict v = runBestVerdict(child, r, rule);
    // A deterministic run queues every recorded solve, feasible or not, since a missing number
    // would hold up the ones after it. Otherwise feasible points go in at once under their
    // finishing order k.
    if (deterministic)
        queueForRepository(ctx, s, solveNumber, v.feasible, status, x, lambda, obj, absFeasError, relFeasError,
                           absOptError, relOptError);
    else if (v.feasible)
        msRepositoryInsert(s->repository, ctx, x, lambda, status, k, obj, absFeasError, relFeasError, absOptError,
                           relOptError);
    runBestUpdate(ctx, child, &s->best, r, v, k == 1, rule);
}

// The first condition that holds picks the message, and the best result is then copied in the same
// way for all of them. When none holds, the function returns 0 and leaves the instance as it is.
int msFinish(ZLV_context *ctx, ZLV_ms_state *s)
{
    const bool talk = ctx->outlev > 1;
    if (ctx->hiddenOption999 == 1) {
        if (s->solvesCompleted < 2) return 0;
    } else if (s->evalFailures >= s->evalFailureLimit) {
        if (talk) printMessage(ctx, "Multistart stopping, too many evaluation errors.\n");
    } else if (ctx->ms_terminate == 3 && s->solvesCompleted > 0) {
        if (talk) printMessage(ctx, "Multistart stopping after first completed solve.\n");
    } else if (ctx->ms_terminate == 1 && s->best.optimalFound) {
        if (talk) printMessage(ctx, "Multistart stopping, found local optimal solution.\n");
    } else if (ctx->ms_terminate == 2 && s->best.feasibleFound) {
        if (talk) printMessage(ctx, "Multistart stopping, found feasible solution estimate.\n");
    } else if (s->solvesCompleted >= ctx->ms_maxsolves) {
        if (talk) printMessage(ctx, "Multistart stopping, reached ms_maxsolves limit.\n");
    } else if (elapsedCpuTime(ctx->timers, kMsTimer) >= ctx->ms_maxtime_cpu ||
               elapsedRealTime(ctx->timers, kMsTimer) >= ctx->ms_maxtime_real) {
        runBestTimeLimit(&s->best, &ctx->msFeasibleFound);
        if (talk) printMessage(ctx, "Multistart stopping, reached time limit.\n");
    } else if (ctx->returnCode == ZLV_RC_USER_TERMINATION) {
        if (talk) printMessage(ctx, "Multistart stopping, user callback termination.\n");
    } else {
        return 0;
    }
    // Comes before the lines that set the return code and the counters, so that those have the
    // last word.
    runBestToInstance(ctx, &s->best);
    /* A failed multistart-process callback is a failure of the run, also
     * when the run ends for another reason at the same time. */
    if (s->processCallbackFailed) ctx->returnCode = ZLV_RC_CALLBACK_ERR;
    ctx->numIters = s->iters;
    ctx->numMinorIters = s->minorIters;
    ctx->numCGiters = s->cgIters;
    const bool noCallbacks = ctx->isNewApi && (ctx->model == nullptr || ctx->model->numCallbacks == 0);
    // Each started solve counts as one more evaluation, except for a new-API model without
    // callbacks: 10 solves with 150 evaluations give 160.
    ctx->numFCevals = s->fcEvals + (noCallbacks ? 0 : s->solvesStarted);
    ctx->numGAevals = s->gaEvals;
    ctx->numHevals = s->hEvals;
    ctx->numHVevals = s->hvEvals;
    ctx->timers->wallTotal[2] = s->childEvalTime + s->startPointEvalTime;
    return 1;
}

void msGenerateStartPoint(ZLV_context *ctx, ZLV_ms_state *s, int32_t failures, int32_t *seed, double *x)
{
    const double bnd = ctx->bndrange;
    // After many failures the draw moves near the best point, if a feasible one is known: with a
    // limit of 40, at 21 failures or more. drawStartPoint then holds zlvMsBest while best.x is
    // read.
    const bool ruleB = failures > (s->evalFailureLimit + 1) / 2 && s->best.numFeasible > 0 && ctx->ms_deterministic == 0;
    const ZlvRunSizes sz = runSizes(ctx);
    for (int32_t i = 0; i < sz.n; ++i) {
        const double l = ctx->app_xLoBnds[i];
        const double u = ctx->app_xUpBnds[i];
        // A fixed variable takes its bound and uses up no random number.
        if (closeRelative(l, u, 4.440892098500626e-16)) {
            x[i] = u;
            continue;
        }
        const double r = randomUniform(seed);
        if (ruleB) {
            // The neighbourhood shrinks as failures grow, down to a factor of 0.2. With a limit of
            // 40 and 30 failures f is 0.5, so a range of 8 moves the value by at most 2 either
            // way.
            const double f = 2.0 * std::max(0.1, 1.0 - static_cast<double>(failures) / s->evalFailureLimit);
            double R = std::min(ctx->ms_maxbndrange, ctx->ms_startptrange);
            if (l <= -bnd && u >= bnd) R = std::min(bnd, ctx->ms_startptrange);
            x[i] = clampToBounds(ctx, s->best.x[i] + (0.5 - r) * f * std::min(u - l, R), l, u);
            continue;
        }
        bool uniform;
        double W;
        if (ctx->ms_startptrange >= bnd) {
            uniform = l > -bnd && u < bnd;
            W = ctx->ms_maxbndrange;
        } else {
            uniform = u - l <= ctx->ms_startptrange;
            W = std::min(ctx->ms_maxbndrange, ctx->ms_startptrange);
        }
        if (uniform) {
            x[i] = l + r * (u - l);
            continue;
        }
        const double b = s->startX[i];
        // The two halves of r are scaled separately, so the draw can reach a close bound without
        // crossing it. With b = 1, l = 0, u infinite and W = 1000, r = 0.25 gives 0.5 and r = 0.75
        // gives 251.
        const double w = r < 0.5 ? std::min(2.0 * (b - l), W) : std::min(2.0 * (u - b), W);
        x[i] = clampToBounds(ctx, b + (r - 0.5) * w, l, u);
    }
    // A draw near the best point is not offered to the user's routine, which could replace it.
    if (!ruleB) callInitialPointCallback(ctx, s, x);
    // Comes last because the routine may have written fractional values or left the bounds.
    roundIntegers(ctx, x);
}

// Spreads T threads evenly over M members, and the first T % M of them get one more: T = 10 and M
// = 4 give 3, 3, 2, 2. When T is below M each member still gets one, so the sum exceeds T.
int msInnerThreads(int T, int M, int t)
{
    if (M < 1) M = 1;
    const int q = T / M;
    if (q <= 0) return 1;
    return M * q + t < T ? q + 1 : q;
}
