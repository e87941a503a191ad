/*
 * minlpMisqp.cpp -- MISQPcreate, MISQPrun, MISQPfree.
 *
 * The inner solve is an ordinary ZLV_solve on the same instance: it takes
 * the instance mutex itself, so MISQPrun gives it up for that call and
 * takes it back before it returns. The caller is still inside
 * ZLV_mip_solve meanwhile, which is what keeps other calls out.
 */
#include "minlp/minlpMisqp.h"

#include <algorithm>
#include <pthread.h>

#include "api/zelvio.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "minlp/minlpDriver.h"
#include "minlp/minlpIncumbent.h"

namespace {

/* The mutex given up for one inner solve; held again whatever happens. */
class MutexGap {
public:
    explicit MutexGap(ZLV_context *ctx) : ctx_(ctx) { pthread_mutex_unlock(&ctx_->mutex); }
    ~MutexGap() { pthread_mutex_lock(&ctx_->mutex); }
    MutexGap(const MutexGap &) = delete;
    MutexGap &operator=(const MutexGap &) = delete;

private:
    ZLV_context *ctx_;
};

} // namespace

MINLP_misqp_record *MISQPcreate(ZLV_context *ctx, int32_t debugLevel, FILE *debugFile, MINLP_solver_record *minlp,
                                double *xLo, double *xUp)
{
    MINLP_misqp_record *rec = nullptr;
    allocRecord(ctx, &rec);
    rec->ctx = ctx;
    rec->minlp = minlp;
    rec->debugLevel = debugLevel;
    rec->debugFile = debugFile;
    rec->xLo = xLo;
    rec->xUp = xUp;
    return rec;
}

int MISQPrun(MINLP_misqp_record *rec, double *x, double *lambda, int, double *obj, double *c, double *, double *,
             double *, double *, void *userParams)
{
    ZLV_context *ctx = rec->ctx;
    const int32_t algorithm = ctx->algorithm, datacheck = ctx->datacheck, derivcheck = ctx->derivcheck;
    const int32_t presolve = ctx->presolve, quiet = ctx->quietInfo;
    const double maxtimecpu = ctx->maxtimecpu, maxtimeReal = ctx->maxtime_real;

    ctx->algorithm = 4;
    ctx->datacheck = 0;
    ctx->derivcheck = 0;
    /* The inner solve is the whole mixed-integer solve: it runs under the
     * tighter of the user's limits and the mixed-integer ones. The user's
     * own values come back afterwards, as every other option the inner
     * solve borrows. */
    ctx->maxtimecpu = std::min(ctx->maxtimecpu, ctx->mip_maxtimecpu);
    ctx->maxtime_real = std::min(ctx->maxtime_real, ctx->mip_maxtimereal);
    /* The inner solve is a solve of its own: not refused as nested, no
     * second banner or problem information. */
    ctx->solving = 0;
    ctx->solvePhase = 0;
    ctx->quietInfo = 1;
    ctx->solveState = ZLV_STATE_IDLE;

    int status;
    {
        MutexGap gap(ctx);
        status = ZLV_solve(ctx, x, lambda, 0, obj, nullptr, nullptr, nullptr, nullptr, nullptr, userParams);
    }

    ctx->algorithm = algorithm;
    ctx->datacheck = datacheck;
    ctx->derivcheck = derivcheck;
    ctx->presolve = presolve;
    ctx->maxtimecpu = maxtimecpu;
    ctx->maxtime_real = maxtimeReal;
    /* Only the inner solve was to be quiet; the mixed-integer solve goes
     * on (and later solves of the instance print as asked). */
    ctx->quietInfo = quiet;
    ctx->solving = 1;
    if (c != nullptr && c != ctx->app_c && ctx->app_m > 0) ZLV_get_constraint_values(ctx, c);
    return status;
}

void MISQPfree(MINLP_misqp_record *rec)
{
    if (rec == nullptr) return;
    freeRecord(&rec);
}

int MISQPdriverStep(MINLP_solver_record *minlp, double *x, double *lambda, int evalStatus, double *obj, double *c,
                    double *objGrad, double *jac, double *hess, double *hessVector, void *userParams)
{
    ZLV_context *ctx = minlp->ctx;
    if (minlp->state == MINLP_STATE_METHOD_SETUP) {
        printMessage(ctx, "Zelvio using Mixed-Integer Sequential Quadratic Programming (MISQP) method.\n");
        MISQPfree(minlp->misqp);
        minlp->misqp = MISQPcreate(ctx, minlp->debugLevel, minlp->debugFile, minlp, minlp->xLo, minlp->xUp);
        /* A multistart prints the lines of its own runs. */
        if (ctx->ms_enable != 1) MINLPprintHeader(ctx, ctx->mip_outlevel);
        minlp->state = MINLP_STATE_RUNNING;
    }
    if (minlp->state != MINLP_STATE_RUNNING || minlp->misqp == nullptr) {
        printMessage(ctx, "*** ERROR Cannot call MINLPrun when state is %d\n", minlp->state);
        minlp->state = MINLP_STATE_FAILED;
        return ZLV_RC_INTERNAL_ERROR;
    }
    const int status =
        MISQPrun(minlp->misqp, x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams);
    minlp->haveIncumbent = ctx->mipHaveIncumbent;
    minlp->state = MINLP_STATE_FINISHED;
    return status;
}
