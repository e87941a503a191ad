/* minlpAutoOptions.cpp -- problem flags, warnings, automatic options, start-point shifts. */
#include "minlp/minlpAutoOptions.h"

#include <cmath>

#include "context/zlvOutput.h"
#include "options/zlvOptionPrint.h"
#include "options/zlvOptions.h"
#include "report/zlvReport.h"

namespace {

// Objective and constraints use the same type codes, so both flag functions and the skip in the
// constraint loop share this test.
bool linearOrConstant(int32_t type) { return type == 1 || type == -1; }

/* Sets an automatic option to its resolved value and says so. */
void resolve(ZLV_context *ctx, int32_t *field, const char *name, int32_t value)
{
    *field = value;
    // The field is already written here, so later decisions that read it see the resolved value
    // and not the automatic one.
    printMessage(ctx, "Zelvio changing %s from AUTO to %d.\n", name, value);
}

// Clamps x in place and returns the number of moves. A bound at or beyond bndrange in size counts
// as infinite and is skipped. With bounds 2 and 5, x = 7 becomes 5 and counts once. The lower
// bound is tested last, so it wins if the two bounds cross.
int32_t moveIntoBounds(ZLV_context *ctx, double *x)
{
    const double big = ctx->bndrange;
    int32_t moves = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const double lo = ctx->app_xLoBnds[j], up = ctx->app_xUpBnds[j];
        if (up < big && x[j] > up) {
            x[j] = up;
            ++moves;
        }
        if (lo > -big && x[j] < lo) {
            x[j] = lo;
            ++moves;
        }
    }
    return moves;
}

} // namespace

int32_t mipProblemIsLinear(const ZLV_context *ctx)
{
    if (ctx->app_numCompCons > 0) return 0;
    if (!linearOrConstant(ctx->objType)) return 0;
    // Without constraints the loop does not run and the objective alone decides.
    for (int32_t i = 0; i < ctx->app_m; ++i) {
        if (!linearOrConstant(ctx->app_conType[i])) return 0;
    }
    return 1;
}

int32_t mipProblemIsConvex(const ZLV_context *ctx, int32_t isLinear)
{
    // Complementarity settles the answer before the linear flag is looked at, so a wrong isLinear
    // cannot turn such a problem convex.
    if (ctx->app_numCompCons > 0) return 0;
    if (isLinear) return 1;
    bool convex = true;
    const bool maximize = ctx->objGoal == 1;
    // Only these two objective types have their function class consulted; an objective of another
    // type leaves the flag as it is.
    if (ctx->objType == 2 || ctx->objType == 0) {
        const int32_t cls = ctx->objFnType;
        if (ctx->isNewApi) {
            // Class 1 passes when minimised and fails when maximised, class -1 the other way
            // round, and class 0 fails in both directions. The older interface has its own coding,
            // where 0 and 2 fail.
            if (cls == 0 || (cls == 1 && maximize) || (cls == -1 && !maximize)) convex = false;
        } else if (cls == 0 || cls == 2) {
            convex = false;
        }
    }
    for (int32_t i = 0; i < ctx->app_m && convex; ++i) {
        if (linearOrConstant(ctx->app_conType[i])) continue;
        // A missing class array reads as class 0, which fails under both interfaces, so one
        // nonlinear constraint without a class is enough to clear the flag.
        const int32_t cls = ctx->app_cFnType != nullptr ? ctx->app_cFnType[i] : 0;
        if (ctx->isNewApi) {
            const int32_t bnd = ctx->app_cBndClass != nullptr ? ctx->app_cBndClass[i] : 0;
            // Bound classes 3 and 4 rule out a nonlinear constraint of whatever class. Otherwise
            // the pair decides: class 1 fails with bound class 1 and passes with 2, class -1 the
            // reverse. A missing bound array gives 0, which matches none of the bound tests.
            if (cls == 0 || bnd == 3 || bnd == 4 || (cls == 1 && bnd == 1) || (cls == -1 && bnd == 2))
                convex = false;
        } else if (cls == 0 || cls == 2) {
            convex = false;
        }
    }
    /* The problem analysis, which runs later, may still prove it convex. */
    return convex ? 1 : 0;
}

// The four checks are independent, so several warnings can appear, followed once by the common
// closing text. Nothing in the context is changed.
void warnMipNonConvexity(ZLV_context *ctx)
{
    bool warned = false;
    if (ctx->convex == 0) {
        printMessage(ctx, "WARNING: Problem marked as non-convex by user.\n");
        warned = true;
    }
    const bool provedQp = ctx->isQP != 0 || (ctx->isNewApi && ctx->isQCQP != 0);
    // The two fields code their answers differently: non-convex is 0 in convex but -1 in isConvex.
    // Asking for convex == -1 keeps this warning from appearing beside the one for a problem the
    // user marked.
    if (ctx->convex == -1 && provedQp && ctx->isConvex == -1) {
        // Each word brings its own trailing space because the format has none after the
        // placeholder.
        const char *what = ctx->isQP != 0 ? "QP " : ctx->isQCQP != 0 ? "QCQP " : "model ";
        printMessage(ctx, "WARNING: Zelvio convexity checker identified that the %sappears to be non-convex.\n",
                     what);
        warned = true;
    }
    if (ctx->numConsNonlinEq > 0) {
        printMessage(ctx, "WARNING: Problem appears to have nonlinear equalities and be non-convex.\n");
        warned = true;
    }
    if (ctx->app_numCompCons > 0) {
        printMessage(ctx, "WARNING: Problem has complementarity constraints and is non-convex.\n");
        warned = true;
    }
    if (warned) {
        printMessage(ctx, "         The Zelvio mixed integer solver is designed for convex problems.\n");
        printMessage(ctx, "         For non-convex problems it is only a heuristic, and the reported\n");
        printMessage(ctx, "         bounds and optimality claims cannot be verified.\n\n");
    }
}

void resolveMipAutoOptions(ZLV_context *ctx, int32_t isLinear, int32_t isConvex)
{
    // The snapshot has to be taken before the first option is resolved or repaired below;
    // afterwards the user's own settings could no longer be told from the chosen ones.
    int32_t *saved = ctx->mipUserOptions;
    saved[MINLP_USER_METHOD] = ctx->mip_method;
    saved[MINLP_USER_BRANCHRULE] = ctx->mip_branchrule;
    saved[MINLP_USER_SELECTRULE] = ctx->mip_selectrule;
    saved[MINLP_USER_ROUNDING] = ctx->mip_rounding;
    saved[MINLP_USER_ROOTALG] = ctx->mip_rootalg;
    saved[MINLP_USER_LPALG] = ctx->mip_lpalg;
    saved[MINLP_USER_NODEALG] = ctx->mip_nodealg;
    saved[MINLP_USER_HEURISTIC] = ctx->mip_heuristic;
    saved[MINLP_USER_PSEUDOINIT] = ctx->mip_pseudoinit;
    saved[MINLP_USER_MIR] = ctx->mip_mir;
    saved[MINLP_USER_HEUR_STRATEGY] = ctx->mip_heuristic_strategy;
    saved[MINLP_USER_HEUR_FEASPUMP] = ctx->mip_heuristic_feaspump;
    saved[MINLP_USER_HEUR_MPEC] = ctx->mip_heuristic_mpec;
    saved[MINLP_USER_HEUR_MISQP] = ctx->mip_heuristic_misqp;
    saved[MINLP_USER_HEUR_DIVING] = ctx->mip_heuristic_diving;
    saved[MINLP_USER_HEUR_LNS] = ctx->mip_heuristic_lns;
    saved[MINLP_USER_OUTINTERVAL] = ctx->mip_outinterval;

    if (!ctx->isNewApi && ctx->gradopt != 1 && ctx->app_nnzJ == 0 && ctx->app_m > 0) {
        printMessage(ctx, "WARNING: Using finite-difference gradient option %d, but nnzJ=0 (i.e. no\n", ctx->gradopt);
        printMessage(ctx, "         sparsity structure given). Note that a sparsity pattern must be\n");
        printMessage(ctx, "         provided even for finite-difference gradients. To automatically use\n");
        printMessage(ctx, "         a full/dense sparsity pattern set nnzJ<0.\n\n");
    }

    // Printed before the resolution, so automatic options still show their automatic value here
    // and the "changing from AUTO" lines follow.
    printOptions(ctx);
    printMipOptions(ctx);
    checkMipMirOption(ctx);

    if (ctx->quietInfo == 0 && ctx->outlev > 0) {
        if (ctx->isLP) {
            printMessage(ctx, "The problem is identified as a MILP.\n");
            if (ctx->hessoptInUse != 1) {
                ctx->hessoptInUse = 1;
                ctx->pre_nnzH = 0;
                printMessage(ctx, "Zelvio changing hessopt to exact (because the problem is a MILP).\n");
            }
        } else if (ctx->isQP || ctx->isQCQP) {
            const char *kind = ctx->isQP ? "MIQP" : "MIQCQP";
            // isConvex has three outcomes: 1 and -1 are verdicts, and with any other value the
            // problem is named without a claim about convexity.
            if (ctx->isConvex == 1) printMessage(ctx, "The problem is identified as a convex %s.\n", kind);
            else if (ctx->isConvex == -1) printMessage(ctx, "The problem is identified as a non-convex %s.\n", kind);
            else printMessage(ctx, "The problem is identified as a %s.\n", kind);
        }
    }

    // The method is resolved first because the branching rule, mip_mir, mip_pseudoinit and the
    // output interval below depend on it. Non-relaxable integers lead to method 3, all else to
    // method 1.
    if (ctx->mip_method == 0) resolve(ctx, &ctx->mip_method, "mip_method", ctx->mip_relaxable != 0 ? 1 : 3);
    if (ctx->mip_rootalg == 0) resolve(ctx, &ctx->mip_rootalg, "mip_rootalg", 1);
    if (ctx->mip_lpalg == 0) resolve(ctx, &ctx->mip_lpalg, "mip_lpalg", 3);
    // On a nonlinear problem the value stays 0, so later code must still expect an automatic node
    // algorithm.
    if (ctx->mip_nodealg == 0 && isLinear) resolve(ctx, &ctx->mip_nodealg, "mip_nodealg", 3);
    if (ctx->mip_branchrule == 0)
        resolve(ctx, &ctx->mip_branchrule, "mip_branchrule", ctx->mip_method == 1 || ctx->mip_method == 4 ? 2 : 1);
    if (ctx->mip_selectrule == 0) resolve(ctx, &ctx->mip_selectrule, "mip_selectrule", 2);
    // The tests run in order of priority: the older interface or method 4 gives 0, then linear
    // gives 1, then convex nonlinear gives 2. A nonlinear problem not known to be convex keeps the
    // starting value 1.
    if (ctx->mip_mir == -1) {
        int32_t v = 1;
        if (!ctx->isNewApi || ctx->mip_method == 4) v = 0;
        else if (isLinear) v = 1;
        else if (isConvex) v = 2;
        resolve(ctx, &ctx->mip_mir, "mip_mir", v);
    }
    if (ctx->mip_rounding == -1) resolve(ctx, &ctx->mip_rounding, "mip_rounding", 3);
    // Resolved without a message, unlike its neighbours.
    if (ctx->mip_heuristic == -1) ctx->mip_heuristic = 2;
    if (ctx->mip_heuristic_strategy == -1) resolve(ctx, &ctx->mip_heuristic_strategy, "mip_heuristic_strategy", 1);
    // Read after its own resolution, since the individual heuristics derive from it. An automatic
    // strategy becomes 1, which on a problem that is not an LP turns on feaspump and mpec but
    // leaves diving and lns at 0. Strategy 3 gives diving 31 and lns 3 as well.
    const int32_t strategy = ctx->mip_heuristic_strategy;
    const bool heuristics = strategy >= 1 && strategy <= 3;
    const bool notLp = ctx->isLP == 0;
    if (ctx->mip_heuristic_feaspump == -1)
        resolve(ctx, &ctx->mip_heuristic_feaspump, "mip_heuristic_feaspump", notLp && heuristics ? 1 : 0);
    if (ctx->mip_heuristic_misqp == -1) resolve(ctx, &ctx->mip_heuristic_misqp, "mip_heuristic_misqp", 0);
    if (ctx->mip_heuristic_mpec == -1)
        resolve(ctx, &ctx->mip_heuristic_mpec, "mip_heuristic_mpec", notLp && heuristics ? 1 : 0);
    if (ctx->mip_heuristic_diving == -1)
        resolve(ctx, &ctx->mip_heuristic_diving, "mip_heuristic_diving", strategy == 2 || strategy == 3 ? 31 : 0);
    if (ctx->mip_heuristic_lns == -1)
        resolve(ctx, &ctx->mip_heuristic_lns, "mip_heuristic_lns", strategy == 3 ? 3 : 0);
    /* The classic tree on a linear problem branches as the parallel method
     * does, on pseudo-costs that strong branching initialises. */
    if (ctx->mip_pseudoinit == 0)
        resolve(ctx, &ctx->mip_pseudoinit, "mip_pseudoinit", ctx->mip_method == 4 && isLinear ? 2 : 1);
    if (ctx->mip_outinterval < 1) ctx->mip_outinterval = ctx->mip_method == 1 ? 0 : 10;

    if (!ctx->isNewApi && (ctx->mip_knapsack == 2 || ctx->mip_knapsack == 3)) {
        printMessage(ctx, "WARNING: Option mip_knapsack=%d is currently only valid when\n", ctx->mip_knapsack);
        printMessage(ctx, "         using the new Zelvio API introduced with Zelvio 11.0.\n");
        printMessage(ctx, "         Switching to mip_knapsack=%d.\n", 1);
        ctx->mip_knapsack = 1;
    }
    // The repairs run from here in a fixed order. Method 2 may become 1 here, and the
    // non-relaxable test below may then turn that into 3. Only the complementarity case switches
    // the method; plain non-convexity just prints a recommendation.
    if (ctx->app_numCompCons > 0 && ctx->mip_method == 2) {
        printMessage(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", ctx->mip_method);
        printMessage(ctx, "         complementarity constraints.\n");
        printMessage(ctx, "         Switching to branch and bound method.\n");
        ctx->mip_method = 1;
    } else if (!isConvex && ctx->mip_method == 2) {
        printMessage(ctx, "WARNING: Option mip_method=%d not intended for nonconvex problem.\n", ctx->mip_method);
        printMessage(ctx, "         Recommend switching to branch and bound method.\n");
    }
    // The message prints the rejected method, so the assignment has to come after it.
    if (ctx->mip_relaxable == 0 && ctx->mip_method != 3) {
        printMessage(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", ctx->mip_method);
        printMessage(ctx, "         non-relaxable integer variables.\n");
        printMessage(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
        ctx->mip_method = 3;
    }
    // Tested last because it needs the final method: newpoint survives only with method 3.
    if (ctx->newpoint != 0 && ctx->mip_method != 3) {
        printMessage(ctx, "WARNING: Option newpoint=%d not valid for MIP problem.\n", ctx->newpoint);
        printMessage(ctx, "         Resetting to newpoint=%d.\n", 0);
        ctx->newpoint = 0;
    }

    // The cut limit grows with the number of constraints: a factor of 1 and 10 constraints give
    // 50. The cast drops any fraction, and without constraints the limit is 0.
    ctx->mipMaxCuts = static_cast<int32_t>(5.0 * ctx->mip_cutfactor * ctx->app_m);
    printProblemCharacteristics(ctx);
    bool anyInteger = false;
    for (int32_t j = 0; j < ctx->app_n && ctx->app_xType != nullptr && !anyInteger; ++j)
        anyInteger = ctx->app_xType[j] == 1 || ctx->app_xType[j] == 2;
    // A missing type array counts as having no integer variables. This is only a warning, and the
    // run goes on.
    if (ctx->app_n < 1 || !anyInteger)
        printMessage(ctx, "WARNING: MINLP solver invoked, but the problem has no integer variables.\n");
    printMessage(ctx, "\n");
}

void shiftStartPointIntoBounds(ZLV_context *ctx)
{
    const int32_t moves = moveIntoBounds(ctx, ctx->app_x);
    if (moves > 0)
        printMessage(ctx, "MINLP solver shifted start point to satisfy bounds (%d %s).\n", moves,
                     moves == 1 ? "variable" : "variables");
}

void shiftAndRoundStartPoint(ZLV_context *ctx)
{
    double *x = ctx->app_x;
    // The bounds come first, so that the floor and ceiling below are taken from a point that
    // already lies within them.
    const int32_t moves = moveIntoBounds(ctx, x);
    for (int32_t j = 0; j < ctx->app_n && ctx->app_xType != nullptr; ++j) {
        if (ctx->app_xType[j] != 1 && ctx->app_xType[j] != 2) continue;
        const double fl = std::floor(x[j]), ce = std::ceil(x[j]);
        // The nearer integer is taken unless it breaks its bound, and then the other neighbour is
        // used. With an upper bound of 2.8, 2.7 goes to 2 and not 3; with a lower bound of 2.1,
        // 2.3 goes to 3. A tie such as 2.5 rounds down.
        if (ce - x[j] < x[j] - fl) x[j] = ce <= ctx->app_xUpBnds[j] ? ce : fl;
        else x[j] = fl >= ctx->app_xLoBnds[j] ? fl : ce;
    }
    // The count covers the shifts into the bounds only; variables changed by rounding alone are
    // not reported.
    if (moves > 0)
        printMessage(ctx, "MISQP solver shifted start point to satisfy bounds (%d %s).\n", moves,
                     moves == 1 ? "variable" : "variables");
}
