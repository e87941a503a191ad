/*
 * zlvOptionCheck.cpp -- validation and repair of option values at solve time.
 *
 * Setters store what they are given; the values are brought into range here,
 * once per solve, so that an application can set related options in any
 * order. The ranges, replacement values and printed names come from the
 * check columns of zlvOptionTable.def.
 */
#include <array>

#include "context/zlvOutput.h"
#include "options/zlvOptions.h"
#include "state/zvModelRecord.h"

namespace {

// A table row takes part in the main pass only if its checkOrder lies in 1 to 167. The pass looks
// up each of these numbers without testing for a gap, so the rows must cover the range completely,
// and a new check needs this constant raised with it.
constexpr int32_t kNumChecks = 167;
constexpr int32_t kFirstMsCheck = 1001;
constexpr int32_t kLastMsCheck = 1011;

/* Descriptor index of every validation slot, built once from the table. */
struct CheckOrder {
    // One element more than there are checks, so that a check number is its own index; main[0]
    // stays unused.
    std::array<int32_t, kNumChecks + 1> main{};
    // Eleven entries: check 1001 sits at index 0 and check 1011 at index 10.
    std::array<int32_t, kLastMsCheck - kFirstMsCheck + 1> ms{};
    CheckOrder()
    {
        // Zero is a valid row index, so -1 marks a number that no row has claimed.
        main.fill(-1);
        ms.fill(-1);
        // Rows numbered outside both ranges are passed over and get no range test. If two rows
        // carry the same number, the later one replaces the earlier.
        for (int32_t i = 0; i < zlvNumOptionInfo; ++i) {
            int32_t order = zlvOptionInfo[i].checkOrder;
            if (order >= 1 && order <= kNumChecks) main[order] = i;
            else if (order >= kFirstMsCheck && order <= kLastMsCheck) ms[order - kFirstMsCheck] = i;
        }
    }
};

const CheckOrder &checkOrder()
{
    // Built on the first call; the language makes that initialization thread-safe, and the object
    // is const afterwards, so contexts on different threads can share it.
    static const CheckOrder order;
    return order;
}

void warnIllegal(ZLV_context *ctx)
{
    printMessage(ctx, "WARNING:  Detected an illegal value for a user option.\n");
}

/* One range test of the table; a double that is not a number passes. */
void runCheck(ZLV_context *ctx, const ZlvOptionInfo *e)
{
    // Every type other than int is read as a double, so only int and double rows may carry a check
    // number.
    if (e->type == ZLV_PARAM_INT) {
        int32_t *field = optionIntField(ctx, e);
        int32_t old = *field;
        int32_t repaired;
        const char *printed;
        // Both bounds are inclusive: a value equal to lo or hi stays. Each side has its own
        // replacement, which need not be the bound that was crossed.
        if (old < e->lo) {
            repaired = static_cast<int32_t>(e->below);
            printed = e->printedBelow;
        } else if (old > e->hi) {
            repaired = static_cast<int32_t>(e->above);
            printed = e->printedAbove;
        } else {
            return;
        }
        warnIllegal(ctx);
        // A row may give a separate name to print for each side; where it gives none, the option's
        // own name is used.
        printMessage(ctx, "          Changing '%s' from %d to %d.\n", printed ? printed : e->name, old, repaired);
        *field = repaired;
    } else {
        double *field = optionDoubleField(ctx, e);
        double old = *field;
        double repaired;
        const char *printed;
        // Comparisons with a NaN are false, so it fails both tests and reaches the return below.
        if (old < e->lo) {
            repaired = e->below;
            printed = e->printedBelow;
        } else if (old > e->hi) {
            repaired = e->above;
            printed = e->printedAbove;
        } else {
            return;
        }
        warnIllegal(ctx);
        printMessage(ctx, "          Changing '%s' from %g to %g.\n", printed ? printed : e->name, old, repaired);
        *field = repaired;
    }
}

/* A sub-solve may not run longer than the run it belongs to allows. */
void capSolveTimes(ZLV_context *ctx, double cpuLimit, double realLimit)
{
    // Limits are only ever lowered: 500 under a cap of 100 becomes 100, while 50 stays 50.
    // Successive calls therefore add up to the smallest cap applied.
    if (ctx->maxtimecpu > cpuLimit) ctx->maxtimecpu = cpuLimit;
    if (ctx->maxtime_real > realLimit) ctx->maxtime_real = realLimit;
}

} // namespace

// Runs the checks in ascending number, which makes the numbering part of the logic: the steps tied
// to 52, 54, 61 and 1006 use option values as the checks up to that point have left them.
void checkUserOptions(ZLV_context *ctx)
{
    const CheckOrder &order = checkOrder();
    for (int32_t k = 1; k <= kNumChecks; ++k) {
        runCheck(ctx, &zlvOptionInfo[order.main[k]]);
        // The caps read the limits as they stand now, so the rows repairing ma_maxtime_cpu and
        // ma_maxtime_real must be numbered 52 or lower for repaired values to count.
        if (k == 52) capSolveTimes(ctx, ctx->ma_maxtime_cpu, ctx->ma_maxtime_real);
        if (k == 54) capSolveTimes(ctx, ctx->tuner_maxtime_cpu, ctx->tuner_maxtime_real);
        // The multistart checks run between 61 and 62, and only for ms_enable equal to 1.
        // Otherwise those options keep their stored values, in range or not.
        if (k == 61 && ctx->ms_enable == 1) {
            for (int32_t m = kFirstMsCheck; m <= kLastMsCheck; ++m) {
                runCheck(ctx, &zlvOptionInfo[order.ms[m - kFirstMsCheck]]);
                if (m == 1006) capSolveTimes(ctx, ctx->ms_maxtime_cpu, ctx->ms_maxtime_real);
            }
        }
    }
}

// The rules run in a fixed order and each sees what earlier ones changed. Algorithm and Hessian
// changes go to the InUse fields, leaving hessopt as the application set it, whereas bndrange,
// linsolver_ooc, derivcheck and debug are overwritten in place.
void checkOptionCombinations(ZLV_context *ctx)
{
    const ZV_model_record *model = ctx->isNewApi ? ctx->model : nullptr;

    /* 1. Are the gradients exact, and are central differences in use? A model
     *    record not yet attached has no callbacks: exact, nothing conic. */
    int exactGrads, centralDiffs, numL2norm = 0;
    if (ctx->isNewApi) {
        exactGrads = model ? (model->hasExactGrads != 0) : 1;
        // Only bit 2 counts: fdKinds 3 means central differences are in use, fdKinds 1 means they
        // are not.
        centralDiffs = model ? ((model->fdKinds & 2) != 0) : 0;
        numL2norm = model ? model->numL2norm : 0;
    } else {
        // Any gradopt other than 1 counts as inexact; 2, for example, is inexact without being
        // central.
        exactGrads = (ctx->gradopt == 1);
        centralDiffs = (ctx->gradopt == 3 || ctx->gradopt == 5);
    }

    /* 2. The legacy loaders treat exactly 1e20 as infinite. */
    if (!ctx->isNewApi && !(ctx->bndrange == 1e20)) {
        printMessage(ctx, "WARNING: Option bndrange=%e is not valid for this Zelvio interface.\n", ctx->bndrange);
        printMessage(ctx, "         Use ZLV_INFBOUND=1e20 to set infinite bounds (bndrange value will be ignored).\n");
        ctx->bndrange = 1e20;
    }

    /* 3. */
    if (ctx->isNewApi && ctx->eval_fcga == 1 && ctx->hessoptInUse == 4) {
        // Done before rule 5 so that the algorithm survives: algorithm 1 with hessopt 4 ends as 1
        // with 6. In the other order rule 5 would first move it to algorithm 2.
        printMessage(ctx, "WARNING: Option hessopt=%d not valid when eval_fcga=%d.\n", 4, 1);
        printMessage(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
        ctx->hessoptInUse = 6;
    }

    /* 4. Conic structure needs the interior-point direct method. */
    if (ctx->isNewApi && numL2norm > 0) {
        if (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4) {
            printMessage(ctx, "WARNING: This model has L2 norm (e.g. conic) structure.\n");
            printMessage(ctx, "         Switching to Interior/Direct algorithm.\n");
            ctx->algorithmInUse = 1;
        }
        // Also has to precede rule 5, which would otherwise take a conic model just switched to
        // algorithm 1 with hessopt 5 and move it on to 2.
        if (ctx->hessoptInUse == 4 || ctx->hessoptInUse == 5) {
            printMessage(ctx, "WARNING: Option hessopt=%d not valid for model with L2 norm structure.\n",
                         ctx->hessoptInUse);
            printMessage(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
            ctx->hessoptInUse = 6;
        }
    }

    /* 5, 6. Hessian-vector products need a CG-based step. */
    if (ctx->algorithmInUse == 1 && (ctx->hessoptInUse == 4 || ctx->hessoptInUse == 5)) {
        printMessage(ctx, "WARNING: Option hessopt=%d not valid for Interior/Direct algorithm.\n", ctx->hessoptInUse);
        printMessage(ctx, "         Switching to Interior/CG algorithm.\n");
        ctx->algorithmInUse = 2;
    }
    // Rule 5 leaves algorithm 2, so the two rules cannot both fire. The result here, 3, is still
    // an active-set method and goes through rule 7.
    if (ctx->algorithmInUse == 4 && (ctx->hessoptInUse == 4 || ctx->hessoptInUse == 5)) {
        printMessage(ctx, "WARNING: Option hessopt=%d not valid for Active-Set/SQP algorithm.\n", ctx->hessoptInUse);
        printMessage(ctx, "         Switching to Active-Set/CG algorithm.\n");
        ctx->algorithmInUse = 3;
    }

    /* 7. */
    if (ctx->algorithmInUse == 3 || ctx->algorithmInUse == 4) {
        if (ctx->linsolver_ooc != 0) {
            printMessage(ctx, "WARNING: Option linsolver_ooc=%d not valid for Active-Set algorithms.\n",
                         ctx->linsolver_ooc);
            printMessage(ctx, "         Setting linsolver_ooc=%d.\n", 0);
            // Clearing the option also keeps rule 9 from warning about it a second time.
            ctx->linsolver_ooc = 0;
        }
        // Only reported. The value can stay because rules 10 and 16 act on bar_feasible only for
        // algorithms 1 and 2.
        if (ctx->barFeasibleInUse != 0)
            printMessage(ctx, "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n");
        if (ctx->linsolverInUse == 7 || ctx->linsolverInUse == 8) {
            printMessage(ctx, "WARNING: Option linsolver=%d not available for Active-Set algorithms.\n",
                         ctx->linsolverInUse);
            printMessage(ctx, "         Switching to linsolver=AUTO.\n");
            // Rule 8 then sees 0, so its message names the replaced solver and not the one the
            // user chose.
            ctx->linsolverInUse = 0;
        }
    }

    /* 8, 9. */
    if (ctx->linsolver_inexact > 0 && ctx->linsolverInUse != 6)
        printMessage(ctx, "WARNING: Option linsolver_inexact=%d is not active for linsolver=%d.\n",
                     ctx->linsolver_inexact, ctx->linsolverInUse);
    // Nothing is changed here; the option simply has no effect unless linsolver is 6.
    if (ctx->linsolver_ooc > 0 && ctx->linsolverInUse != 6)
        printMessage(ctx, "WARNING: Option linsolver_ooc=%d is not active for linsolver=%d.\n", ctx->linsolver_ooc,
                     ctx->linsolverInUse);

    /* 10. */
    if (!exactGrads && (ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) &&
        (ctx->barFeasibleInUse == 1 || ctx->barFeasibleInUse == 3)) {
        // Values 1 and 3 are tested here, 2 and 3 in rule 16, so bar_feasible=3 can meet both
        // rules. The setting itself is kept.
        printMessage(ctx, "WARNING: Option bar_feasible=%d not guaranteed when using finite difference gradients.\n",
                     ctx->barFeasibleInUse);
        printMessage(ctx, "         Use exact gradients to ensure feasibility stays satisfied.\n");
    }

    /* 11. */
    if (centralDiffs && ctx->honorbndsInUse == 1) {
        // A central difference evaluates on both sides of the point, so at a bound one of the two
        // evaluations falls outside it.
        printMessage(ctx, "WARNING: Option honorbnds not guaranteed when using central difference gradients.\n");
        printMessage(ctx, "         Use exact gradients or forward differences to ensure feasibility.\n");
    }

    /* 12. Finite-difference Hessian-vector products of finite-difference
     *     gradients are too inaccurate. */
    if (!exactGrads && ctx->hessoptInUse == 4) {
        // An algorithm already switched by rule 5 or 6 is not switched back: a legacy problem with
        // gradopt 2, algorithm 1 and hessopt 4 ends with algorithm 2 and hessopt 6.
        printMessage(ctx, "WARNING: Option hessopt=%d not valid when using finite difference gradients.\n", 4);
        printMessage(ctx, "         Changing hessopt to %d (LBFGS).\n", 6);
        ctx->hessoptInUse = 6;
    }

    /* 13. */
    if (!exactGrads && ctx->derivcheck == 1) {
        // The check compares the user's gradients with finite differences, so without exact
        // gradients there is nothing to compare.
        printMessage(ctx, "WARNING: Unable to perform a derivative check when using finite difference gradients.\n");
        printMessage(ctx, "         No derivative check will be performed.\n");
        ctx->derivcheck = 0;
    }

    /* 14. Debug output needs output to go somewhere. */
    if (ctx->outlev == 0 && ctx->debug == 1) {
        printMessage(ctx, "WARNING: Option debug=%d not valid when outlev=%d (debugging turned off).\n", 1, 0);
        ctx->debug = 0;
    }

    /* 15. Multistart options set while multistart is off are ignored. */
    if (ctx->ms_enable == 0) {
        // An option counts as set when it differs from the constant tested here, so these
        // constants have to follow the defaults in the table; a changed default would make
        // untouched options warn.
        if (ctx->ms_maxsolves != 0)
            printMessage(ctx, "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n");
        if (!(ctx->ms_maxbndrange == 1000.0))
            printMessage(ctx, "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n");
        if (!(ctx->ms_startptrange == 1e20))
            printMessage(ctx, "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n");
        if (ctx->ms_seed != 0) printMessage(ctx, "WARNING: Option ms_seed was set, but option ms_enable='no'.\n");
    }

    /* 16. */
    if (ctx->barPenaltyconsInUse == 0 && (ctx->algorithmInUse == 1 || ctx->algorithmInUse == 2) &&
        (ctx->barFeasibleInUse == 2 || ctx->barFeasibleInUse == 3)) {
        // Only bar_penaltycons 0 is raised to 2; any other value is left as chosen.
        printMessage(ctx, "WARNING: Option bar_feasible=%d requires bar_penaltycons=%d (all).\n",
                     ctx->barFeasibleInUse, 2);
        printMessage(ctx, "         Changing bar_penaltycons to %d.\n", 2);
        ctx->barPenaltyconsInUse = 2;
    }
}

void checkMipMirOption(ZLV_context *ctx)
{
    // Either condition is enough: mip_method 3 lowers mip_mir from 2 to 1 even when mip_rootalg is
    // already 1. Values of mip_mir other than 2 pass unchanged.
    if (ctx->mip_mir == 2 &&
        (ctx->mip_method == 3 || ctx->mip_rootalg == 2 || ctx->mip_rootalg == 3 || ctx->mip_rootalg == 4)) {
        printMessage(ctx, "WARNING: Option mip_mir=%d requires mip_rootalg=%d.\n", 2, 1);
        printMessage(ctx, "         Changing mip_mir to %d.\n", 1);
        ctx->mip_mir = 1;
    }
}
