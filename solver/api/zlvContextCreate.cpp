/* zlvContextCreate.cpp -- creation of solver instances. */
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "api/zlvContextLife.h"
#include "context/zlvEvalSection.h"
#include "context/zlvRecovery.h"
#include "context/zlvTimers.h"
#include "options/zlvOptions.h"

// Builds a solver instance as one zeroed record and holds the routines that return parts of that
// record to a starting state. Public and child constructors share the allocation step, then set
// parameter defaults, clear the resolved choices and mark the instance idle. When memory runs out
// they print a message, undo the partial work and return NULL.
static_assert(std::is_trivially_copyable_v<ZLV_context>,
              "the instance record is zeroed and swept bytewise; it must stay a plain record");
static_assert(offsetof(ZLV_context, checksum) + sizeof(int32_t) <= sizeof(ZLV_context),
              "checksum must be the last field");

namespace {

// Has no newline because puts adds one; the callback text carries its own.
const char *const kOutOfMemoryText = "Out of memory -- cannot create Zelvio solver instance.";

void reportCreateFailure(ZLV_puts *putsCallback, void *userData)
{
    if (putsCallback != nullptr) {
        putsCallback("Out of memory -- cannot create Zelvio solver instance.\n", userData);
    } else {
        puts(kOutOfMemoryText);
    }
}

/* Steps 1 to 5 shared by every constructor: the zeroed record, the header,
 * the mutex and the timer block. NULL when memory runs out. */
ZLV_context *allocateInstance(ZLV_puts *putsCallback, void *userData)
{
    // Zeroed memory makes pointers start out null and flags start at 0, so the constructors set
    // just the fields that need another value.
    ZLV_context *ctx = static_cast<ZLV_context *>(std::calloc(1, sizeof(ZLV_context)));
    if (ctx == nullptr) {
        reportCreateFailure(putsCallback, userData);
        return nullptr;
    }
    ctx->putsCallback = putsCallback;
    ctx->magic = ZLV_CONTEXT_MAGIC;
    ctx->userParams = userData;
    ctx->tunerCombinationCount = 1; /* an empty tuner list has one combination */
    pthread_mutex_init(&ctx->mutex, nullptr);
    /* An instance without its timer block would fail at the first solve,
     * and one without its evaluation section at the first evaluation;
     * treat that as failed creation. */
    ctx->timers = static_cast<ZLV_timer_block *>(std::calloc(1, sizeof(ZLV_timer_block)));
    ctx->evalSection = newEvalSection();
    // One test covers both allocations, so either pointer may be null here; free accepts a null
    // timer block. The mutex is already initialised and has to be destroyed before the record that
    // contains it is freed.
    if (ctx->timers == nullptr || ctx->evalSection == nullptr) {
        reportCreateFailure(putsCallback, userData);
        std::free(ctx->timers);
        freeEvalSection(&ctx->evalSection);
        pthread_mutex_destroy(&ctx->mutex);
        ctx->magic = 0;
        std::free(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

// status may be null, in which case the NULL result is the only sign of failure. The inner block
// ends the lock before the handle is returned.
ZLV_context *createContext(ZLV_puts *putsCallback, void *userData, int reserved, int *status)
{
    (void)reserved;
    ZLV_context *ctx = allocateInstance(putsCallback, userData);
    if (ctx == nullptr) {
        if (status) *status = ZLV_RC_OUT_OF_MEMORY;
        return nullptr;
    }
    if (status) *status = 0;
    ZLV_reset_params_to_defaults(ctx);
    {
        ZlvLock lock(ctx);
        resetResolvedChoices(ctx);
        ctx->solveState = ZLV_STATE_IDLE;
        // Child instances leave this at 0, and releaseContextState frees the vendor buffers only
        // when it is set.
        ctx->isNewApiCreate = 1;
    }
    return ctx;
}

ZLV_context *ZLV_new(void) { return createContext(nullptr, nullptr, 0, nullptr); }

ZLV_context *ZLV_new_puts(ZLV_puts *putsCallback, void *userData)
{
    return createContext(putsCallback, userData, 0, nullptr);
}

ZLV_context *createSubContext(ZLV_puts *putsCallback, void *userData, int kind)
{
    ZLV_context *ctx = allocateInstance(putsCallback, userData);
    if (ctx == nullptr) return nullptr;
    {
        // The kind is recorded before the parameter defaults are set, so the reset already sees a
        // marked child. An unknown kind sets no flag and still yields an instance.
        ZlvLock lock(ctx);
        switch (kind) {
        case ZLV_KIND_MIP_NODE: ctx->isMipNodeSolve = 1; break;
        case ZLV_KIND_MULTISTART: ctx->isMsSolve = 1; break;
        case ZLV_KIND_MULTIALG: ctx->isMaSolve = 1; break;
        case ZLV_KIND_TUNER: ctx->isTunerSolve = 1; break;
        case ZLV_KIND_QP_SUB: ctx->isQpSubSolve = 1; break;
        case ZLV_KIND_MIP_MODEL: ctx->isMipModelSolve = 1; break;
        case ZLV_KIND_NCVX_INIT: ctx->isNcvxInitSolve = 1; break;
        default: break;
        }
    }
    ZLV_reset_params_to_defaults(ctx);
    {
        ZlvLock lock(ctx);
        resetResolvedChoices(ctx);
        ctx->solveState = ZLV_STATE_IDLE;
    }
    return ctx;
}

void resetResolvedChoices(ZLV_context *ctx)
{
    ctx->algorithmInUse = 0;
    ctx->barMuruleInUse = 0;
    ctx->barInitptInUse = 0;
    // Needs an explicit value, since the zeroed record would leave 0 here.
    ctx->stepRadius = 10.0; /* the penalty parameter in use */
}

void clearSolveFlags(ZLV_context *ctx)
{
    ctx->solving = 0;
    ctx->quietInfo = 0;
    ctx->solvePhase = 0;
    ctx->iteratedToInfeasible = 0;
    ctx->boundsChanged = 0;
    ctx->solveState = ZLV_STATE_IDLE;
    ctx->presolveDone = 0;
}

// The layout of the record decides what is cleared: from perSolveAreaStart inclusive up to
// checksum exclusive. With offsets 1000 and 5000, for example, 4000 bytes are zeroed. Pointers in
// that range are overwritten and not freed, so memory they own must be released before this call.
void resetSolveState(ZLV_context *ctx)
{
    char *begin = reinterpret_cast<char *>(&ctx->perSolveAreaStart);
    char *end = reinterpret_cast<char *>(&ctx->checksum);
    std::memset(begin, 0, static_cast<size_t>(end - begin));
}

void setRestartMode(ZLV_context *ctx, int value)
{
    ZlvLock lock(ctx);
    ctx->firstSolveState = value;
}
