/* zlvReport.cpp -- banner, problem characteristics and the iteration log. */
#include "report/zlvReport.h"

#include <cstddef>
#include <cstdio>

#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"

/* The drivers hand the iteration log &numIters as its counter pair. */
static_assert(offsetof(ZLV_context, numFCevals) == offsetof(ZLV_context, numIters) + sizeof(int32_t),
              "numFCevals must follow numIters");

namespace {

/* Two bounds this close count as one value: a fixed variable or an equality. */
constexpr double kEqualBoundTol = 4.440892098500626e-16;

/* Counts of one problem (the user's or the internal one). */
struct ProblemCounts {
    // Each variable falls into exactly one of these five classes, so they add up to the number of
    // variables. A fixed variable is not counted in both.
    int lo = 0, up = 0, both = 0, fixed = 0, free = 0;
    /* by kind: 0 linear, 1 quadratic, 2 general nonlinear */
    int eq[3] = {0, 0, 0};
    int ineq[3] = {0, 0, 0}; /* one-sided and two-sided */
    // A subset of ineq, not a class beside it: a two-sided row raises both counters. Adding the
    // two arrays would count such rows twice.
    int range[3] = {0, 0, 0};
    int intVars = 0, binVars = 0;

    // "Nonlinear" covers quadratic and general rows here. With eq = {4, 2, 1} this gives 3, and
    // allEq gives 7.
    int nonlinEqAll() const { return eq[1] + eq[2]; }
    int allEq() const { return eq[0] + nonlinEqAll(); }
    int nonlinIneqAll() const { return ineq[1] + ineq[2]; }
    int nonlinRange() const { return range[1] + range[2]; }
    int allRange() const { return nonlinRange() + range[0]; }
    // Works because range is contained in ineq: 5 linear inequalities of which 2 are two-sided
    // leave 3.
    int oneSided(int kind) const { return ineq[kind] - range[kind]; }
};

/* Types 1 and -1 (constant) count as linear, 2 as quadratic, the rest as
 * general nonlinear. */
int constraintKind(int32_t type)
{
    if (type == 1 || type == -1) return 0;
    if (type == 2) return 1;
    return 2;
}

void countVariables(int32_t n, const double *lo, const double *up, double infinity,
                    ProblemCounts &c)
{
    // With either bound array absent the counts stay at zero, so the variables are not reported as
    // free. countConstraints follows the same rule.
    if (lo == nullptr || up == nullptr) return;
    for (int32_t j = 0; j < n; ++j) {
        // The comparison is strict, so a bound exactly at the limit counts as absent. With an
        // infinity of 1e20, a lower bound of -1e20 is no bound and one of -1e19 is.
        const bool hasLo = lo[j] > -infinity;
        const bool hasUp = up[j] < infinity;
        if (hasLo && hasUp) {
            if (closeRelative(lo[j], up[j], kEqualBoundTol)) c.fixed++;
            else c.both++;
        } else if (hasLo) {
            c.lo++;
        } else if (hasUp) {
            c.up++;
        } else {
            c.free++;
        }
    }
}

void countConstraints(int32_t m, const double *lo, const double *up, const int32_t *type,
                      double infinity, ProblemCounts &c)
{
    if (lo == nullptr || up == nullptr) return;
    for (int32_t i = 0; i < m; ++i) {
        // Without a type array the type is taken as 0, which constraintKind maps to general
        // nonlinear, the class that assumes least.
        const int kind = constraintKind(type != nullptr ? type[i] : 0);
        const bool hasLo = lo[i] > -infinity;
        const bool hasUp = up[i] < infinity;
        if (hasLo && hasUp && closeRelative(lo[i], up[i], kEqualBoundTol)) {
            c.eq[kind]++;
        } else {
            // Reached by each row that is not an equality, even one with no finite bound, so eq
            // and ineq together add up to m.
            c.ineq[kind]++;
            if (hasLo && hasUp) c.range[kind]++;
        }
    }
}

/* Integer and binary variables of the user problem; with `keptOnly` only
 * those that presolve kept. */
void countIntegerVariables(const ZLV_context *ctx, bool keptOnly, ProblemCounts &c)
{
    if (ctx->app_xType == nullptr) return;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        // A missing varRemoved array means that nothing was removed, so all variables are counted.
        if (keptOnly && ctx->varRemoved != nullptr && ctx->varRemoved[j] != 0) continue;
        // Type 1 is integer and 2 is binary. They are counted apart, so a binary variable does not
        // appear among the integers, and other types are passed over.
        if (ctx->app_xType[j] == 1) c.intVars++;
        else if (ctx->app_xType[j] == 2) c.binVars++;
    }
}

ProblemCounts userCounts(const ZLV_context *ctx)
{
    ProblemCounts c;
    if (ctx->isMip == 1) countIntegerVariables(ctx, false, c);
    countVariables(ctx->app_n, ctx->app_xLoBnds, ctx->app_xUpBnds, ctx->bndrange, c);
    countConstraints(ctx->app_m, ctx->app_cLoBnds, ctx->app_cUpBnds, ctx->app_conType,
                     ctx->bndrange, c);
    return c;
}

// Same counting as userCounts, on the bounds and types that presolve left. Integer types are kept
// only per user variable, which is why they are counted through the removal marks instead of a
// pre_ array.
ProblemCounts internalCounts(const ZLV_context *ctx)
{
    ProblemCounts c;
    if (ctx->isMip == 1) countIntegerVariables(ctx, true, c);
    countVariables(ctx->pre_n, ctx->pre_xLoBnds, ctx->pre_xUpBnds, ctx->bndrange, c);
    countConstraints(ctx->pre_m, ctx->pre_cLoBnds, ctx->pre_cUpBnds, ctx->pre_conType,
                     ctx->bndrange, c);
    return c;
}

/* Nonzeros of the internal residual Jacobian: the compacted form when
 * presolve built one, else the user's count. */
long long internalResidualNonzeros(const ZLV_context *ctx)
{
    // In row-start form the entry after the last row holds the total. Two residuals with starts 0,
    // 2, 5 have 5 nonzeros. The test on pre_numRsds keeps a negative count from being used as an
    // index.
    if (ctx->pre_rsdJacRowStart != nullptr && ctx->pre_numRsds >= 0)
        return static_cast<long long>(ctx->pre_rsdJacRowStart[ctx->pre_numRsds]);
    return static_cast<long long>(ctx->nnzRsdJac);
}

/* One line of the block: the user count, and the presolved one in
 * parentheses when the block has two columns. The label carries its own
 * padding so the numbers line up. */
void countLine(ZLV_context *ctx, bool twoColumns, const char *label, int user, int presolved)
{
    if (twoColumns) printMessage(ctx, "%s%12d (%12d)\n", label, user, presolved);
    else printMessage(ctx, "%s%12d\n", label, user);
}

// Nonzero counts can outgrow an int, so they take this wider variant; the field width is the same,
// which keeps the columns aligned.
void countLine64(ZLV_context *ctx, bool twoColumns, const char *label, long long user,
                 long long presolved)
{
    if (twoColumns) printMessage(ctx, "%s%12lld (%12lld)\n", label, user, presolved);
    else printMessage(ctx, "%s%12lld\n", label, user);
}

} // namespace

/* The internal objective as the user sees it: unscaled, and with the sign
 * of a maximization restored. */
double userObjective(const ZLV_context *ctx, double objective)
{
    // The factor of the objective is stored behind those of the constraints, at index pre_m, so
    // the array holds at least pre_m + 1 entries. For a maximization with factor 0.5, an internal
    // value of -3 becomes -6 and is then shown as 6.
    if (ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr)
        objective /= ctx->pre_cScaleFactors[ctx->pre_m];
    if (ctx->objGoal == 1) objective = -objective;
    return objective;
}

void printBanner(ZLV_context *ctx)
{
    static const char rule[] = "=======================================";
    char release[14];
    ZLV_get_release(static_cast<int>(sizeof release), release);
    printMessage(ctx, "\n");
    printMessage(ctx, "%s\n", rule);
    printMessage(ctx, "         Orbalis %s\n", release);
    printMessage(ctx, "%s\n", rule);
    printMessage(ctx, "\n");
}

namespace {

// Copies one set of counts into the context. Both callers pass the user's problem, so these fields
// describe the model before presolve. The inequality fields include the two-sided rows.
void storeStatistics(ZLV_context *ctx, const ProblemCounts &c)
{
    ctx->numVarsLoBnd = c.lo;
    ctx->numVarsUpBnd = c.up;
    ctx->numVarsBothBnd = c.both;
    ctx->numVarsFixed = c.fixed;
    ctx->numVarsFree = c.free;
    ctx->numConsLinEq = c.eq[0];
    ctx->numConsQuadEq = c.eq[1];
    ctx->numConsNonlinEq = c.eq[2];
    ctx->numConsLinIneq = c.ineq[0];
    ctx->numConsQuadIneq = c.ineq[1];
    ctx->numConsNonlinIneq = c.ineq[2];
    ctx->numConsNonlinEqAll = c.nonlinEqAll();
    ctx->numConsNonlinIneqAll = c.nonlinIneqAll();
    ctx->numConsEq = c.allEq();
    ctx->numConsRange = c.allRange();
    ctx->numConsNonlinRange = c.nonlinRange();
    ctx->numIntVars = c.intVars;
    ctx->numBinVars = c.binVars;
}

} // namespace

// Fills the statistics without printing, for runs that need the numbers but not the block.
// printProblemCharacteristics stores the same values itself and does not need this call first.
void computeProblemStatistics(ZLV_context *ctx)
{
    storeStatistics(ctx, userCounts(ctx));
}

void printProblemCharacteristics(ZLV_context *ctx)
{
    const ProblemCounts u = userCounts(ctx);
    storeStatistics(ctx, u);

    // The second column needs presolve and a problem that is continuous or solved by method 3.
    // Otherwise p stays all zero, and countLine does not print it.
    const bool two = ctx->presolve != 0 && (ctx->isMip == 0 || ctx->mip_method == 3);
    const ProblemCounts p = two ? internalCounts(ctx) : ProblemCounts();

    printMessage(ctx, "\n");
    if (two) printMessage(ctx, "Problem Characteristics                                 (   Presolved)\n");
    else printMessage(ctx, "Problem Characteristics\n");
    printMessage(ctx, "-----------------------\n");

    printMessage(ctx, ctx->objGoal == 1 ? "Objective goal:  Maximize\n" : "Objective goal:  Minimize\n");
    switch (ctx->objType) {
    case -1: printMessage(ctx, "Objective type:  constant\n"); break;
    case 1: printMessage(ctx, "Objective type:  linear\n"); break;
    case 2: printMessage(ctx, "Objective type:  quadratic\n"); break;
    default: printMessage(ctx, "Objective type:  general\n"); break;
    }

    countLine(ctx, two, "Number of variables:                       ", ctx->app_n, ctx->pre_n);
    countLine(ctx, two, "    bounded below only:                    ", u.lo, p.lo);
    countLine(ctx, two, "    bounded above only:                    ", u.up, p.up);
    countLine(ctx, two, "    bounded below and above:               ", u.both, p.both);
    countLine(ctx, two, "    fixed:                                 ", u.fixed, p.fixed);
    countLine(ctx, two, "    free:                                  ", u.free, p.free);

    if (ctx->isMip == 1) {
        // In this branch isMip is 1, so this equals two and the lines match the columns above.
        const bool twoMip = ctx->presolve != 0 && ctx->mip_method == 3;
        countLine(ctx, twoMip, "Number of binary variables:                ", u.binVars, p.binVars);
        countLine(ctx, twoMip, "Number of integer variables:               ", u.intVars, p.intVars);
    }

    if (ctx->isLsq == 0) {
        countLine(ctx, two, "Number of constraints:                     ", ctx->app_m, ctx->pre_m);
        countLine(ctx, two, "    linear equalities:                     ", u.eq[0], p.eq[0]);
        countLine(ctx, two, "    quadratic equalities:                  ", u.eq[1], p.eq[1]);
        countLine(ctx, two, "    gen. nonlinear equalities:             ", u.eq[2], p.eq[2]);
        // The one-sided rows are derived by subtraction and the two-sided ones follow separately,
        // so the nine lines from the equalities on add up to the number of constraints.
        countLine(ctx, two, "    linear one-sided inequalities:         ", u.oneSided(0), p.oneSided(0));
        countLine(ctx, two, "    quadratic one-sided inequalities:      ", u.oneSided(1), p.oneSided(1));
        countLine(ctx, two, "    gen. nonlinear one-sided inequalities: ", u.oneSided(2), p.oneSided(2));
        countLine(ctx, two, "    linear two-sided inequalities:         ", u.range[0], p.range[0]);
        countLine(ctx, two, "    quadratic two-sided inequalities:      ", u.range[1], p.range[1]);
        countLine(ctx, two, "    gen. nonlinear two-sided inequalities: ", u.range[2], p.range[2]);
        if (ctx->app_numCompCons > 0)
            countLine(ctx, two, "Number of complementarities:               ", ctx->app_numCompCons,
                      ctx->numCompCons);
        countLine64(ctx, two, "Number of nonzeros in Jacobian:            ",
                    static_cast<long long>(ctx->app_nnzJ), static_cast<long long>(ctx->pre_nnzJ));
    } else {
        countLine(ctx, two, "Number of residuals:                       ", ctx->numRsds, ctx->pre_numRsds);
        countLine64(ctx, two, "Number of nonzeros in Jacobian:            ",
                    static_cast<long long>(ctx->nnzRsdJac), internalResidualNonzeros(ctx));
    }

    // For an LP without an internal Hessian a plain zero is printed, whatever the stored counts
    // hold; a negative pre_nnzH also takes this path.
    if (ctx->isLP != 0 && ctx->pre_nnzH <= 0)
        countLine(ctx, two, "Number of nonzeros in Hessian:             ", 0, 0);
    else
        countLine64(ctx, two, "Number of nonzeros in Hessian:             ",
                    static_cast<long long>(ctx->app_nnzH), static_cast<long long>(ctx->pre_nnzH));

    // A fixed variable acts as an equality, so both are added. With 10 variables, 4 fixed and 7
    // equality rows give 11 and the warning appears. It reads the fields stored at the top of this
    // function, hence the user's counts.
    if (ctx->numVarsFixed + ctx->numConsEq > ctx->app_n)
        printMessage(ctx, "\nWARNING: Problem has more equality constraints than variables.\n");
}

// Prints the column titles and the row of the starting point, which stops after the feasibility
// error because no step has been taken yet. Later rows come from printIterationLine, which must
// get a level on the same side of 3, or its columns will not match these titles.
void printIterationHeader(ZLV_context *ctx, int level, int iteration, double objective,
                          double feasError)
{
    objective = userObjective(ctx, objective);
    printMessage(ctx, "\n");
    if (level > 3) {
        printMessage(ctx, "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n");
        printMessage(ctx, "--------  --------  --------------  ----------  ----------  ----------  -------\n");
        printMessage(ctx, "%8d  %8d  %14.6e %11.3e\n", iteration, ctx->numFCevals, objective, feasError);
    } else {
        printMessage(ctx, "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n");
        printMessage(ctx, "--------  --------------  ----------  ----------  ----------  -------\n");
        printMessage(ctx, "%8d  %14.6e %11.3e\n", iteration, objective, feasError);
    }
}

void printIterationLine(ZLV_context *ctx, int level, const uint32_t *counters, int cgIterations,
                        int stepResult, double objective, double feasError, double optError,
                        double stepNorm)
{
    objective = userObjective(ctx, objective);
    // The two counters must be adjacent in memory: the caller passes the address of the first, and
    // the second is read right behind it.
    const unsigned iteration = counters[0];
    const unsigned evaluations = counters[1];
    const unsigned cg = static_cast<unsigned>(cgIterations);
    // Only step results 1 and 4 get a regular row. The return below keeps the last iteration from
    // being printed twice when it also meets the final test.
    if (stepResult == 1 || stepResult == 4) {
        if (level > 3)
            printMessage(ctx, "%8u  %8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iteration, evaluations,
                         objective, feasError, optError, stepNorm, cg);
        else
            printMessage(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iteration, objective,
                         feasError, optError, stepNorm, cg);
        return;
    }
    /* At output level 2 only every tenth iteration is shown; make sure the
     * last one is, even when its step was rejected. */
    if (level == 2 && ctx->solveState == ZLV_STATE_FINISHED)
        printMessage(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iteration, objective, feasError,
                     optError, stepNorm, cg);
}
