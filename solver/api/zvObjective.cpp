/* zvObjective.cpp -- goal, convexity property, constant, scaling and name of the objective. */
#include <cstring>

#include "api/zvEntry.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

extern "C" {

// Accepts 0 to 127 but acts on the two lowest bits only. A value of 3 gives objFnType 1, a value
// of 2 gives -1, and a value such as 4 leaves the present type as it was.
int ZV_set_obj_property(ZLV_context *ctx, int objProperty)
{
    static const ZvRules rules{"ZV_set_obj_property", ZV_NEED_NONE, ZV_BEFORE_FIRST_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    /* Compared as unsigned so that negative values are out of range too. */
    if (static_cast<unsigned int>(objProperty) > 127u)
        return zvReject(ctx, rules, -529,
                        "ERROR: Bad value for parameter objProperty passed to %s().\n"
                        "       The value of objProperty should be less than 127 and non-negative.\n",
                        rules.fname);
    return zvLocked(ctx, [&] {
        /* Convex wins when both bits are given; other bits mean nothing here. */
        if (objProperty & 1)
            ctx->objFnType = 1;
        else if (objProperty & 2)
            ctx->objFnType = -1;
        return 0;
    });
}

int ZV_set_obj_goal(ZLV_context *ctx, int objGoal)
{
    static const ZvRules rules{"ZV_set_obj_goal", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // The goal is tested before zvLocked is entered, so a rejected value never reaches the stored
    // goal.
    if (objGoal != 0 && objGoal != 1) return zvReject(ctx, rules, -529, "ERROR: Bad value for objective goal.\n");
    return zvLocked(ctx, [&] {
        ctx->objGoal = objGoal;
        return 0;
    });
}

// Constants add up and do not replace each other: calls with 2.0 and 3.0 before the first solve
// leave 5.0 more in objConstant. ZV_chg_obj_constant is the call that replaces.
int ZV_add_obj_constant(ZLV_context *ctx, double constant)
{
    static const ZvRules rules{"ZV_add_obj_constant", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    return zvLocked(ctx, [&] {
        if (!zvIsFinite(constant))
            return zvReject(ctx, rules, -529, "ERROR: Objective constant passed to %s() is undefined.\n",
                            rules.fname);
        ZV_model_record *model = ctx->model;
        /* After a solve the change waits for the next ZV_solve. */
        if (ctx->modelState == 0)
            *model->objConstant += constant;
        else
            *model->objConstantDelta += constant;
        return 0;
    });
}

// Only sets a mark; objConstant keeps its value here. Amounts already gathered in objConstantDelta
// stay as well, so additions made since the last solve are not withdrawn by this call.
int ZV_del_obj_constant(ZLV_context *ctx)
{
    static const ZvRules rules{"ZV_del_obj_constant", ZV_NEED_NONE, ZV_AFTER_A_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    return zvLocked(ctx, [&] {
        *ctx->model->objConstantDeleted = 1;
        return 0;
    });
}

// Built from three steps: mark the old constant as deleted, clear the pending delta, add the new
// constant. With an old constant of 10, a pending 3 and a new value of 7, the mark is 1 and the
// delta goes from 3 to 0 and then to 7.
int ZV_chg_obj_constant(ZLV_context *ctx, double constant)
{
    static const ZvRules rules{"ZV_chg_obj_constant", ZV_NEED_NONE, ZV_AFTER_A_SOLVE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // Tested before anything is changed. ZV_add_obj_constant tests it too, but by then the old
    // constant would already be marked as deleted.
    if (!zvIsFinite(constant))
        return zvReject(ctx, rules, -529, "ERROR: Objective constant passed to %s() is undefined.\n",
                        rules.fname);
    // ZV_del_obj_constant and ZV_add_obj_constant enter zvLocked themselves, so this function
    // calls them outside its own locked step.
    rc = ZV_del_obj_constant(ctx);
    if (rc != 0) return rc;
    /* The new constant replaces whatever was added since the solve as well:
     * otherwise an earlier ZV_add_obj_constant would be counted on top. */
    rc = zvLocked(ctx, [&] {
        *ctx->model->objConstantDelta = 0.0;
        return 0;
    });
    if (rc != 0) return rc;
    return ZV_add_obj_constant(ctx, constant);
}

int ZV_set_obj_scaling(ZLV_context *ctx, double objScaleFactor)
{
    static const ZvRules rules{"ZV_set_obj_scaling", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    if (!zvIsFinite(objScaleFactor)) return zvReject(ctx, rules, -529, "ERROR: objScaleFactor is undefined.\n");
    return zvLocked(ctx, [&] {
        // Zero or a negative factor is not an error: the caller gets a warning, the result 0 and
        // the factor 1.0. A non-finite factor was already rejected above.
        if (objScaleFactor <= 0.0) {
            printMessage(ctx, "WARNING: objScaleFactor is non-positive.  The default scaling will be used.\n");
            ctx->objScaleFactor = 1.0;
        } else {
            ctx->objScaleFactor = objScaleFactor;
            ctx->objScalingSet = 1;
        }
        return 0;
    });
}

int ZV_set_obj_name(ZLV_context *ctx, const char *objName)
{
    static const ZvRules rules{"ZV_set_obj_name", ZV_NEED_NONE};
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // A NULL name counts as success and leaves the present name in place.
    if (objName == nullptr) return 0;
    return zvLocked(ctx, [&] {
        const size_t len = std::strlen(objName);
        // The name is copied with its terminating zero, hence the extra byte, so the caller may
        // release its string after the call. An empty name is stored as a single zero byte.
        allocCharArray(ctx, &ctx->objName, static_cast<uint64_t>(len) + 1);
        std::memcpy(ctx->objName, objName, len + 1);
        ctx->namesSet = 1;
        return 0;
    });
}

} // extern "C"
