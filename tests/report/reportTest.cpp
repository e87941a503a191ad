/* The banner, the problem characteristics block and the iteration log. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "report/zlvReport.h"
#include "testSupport.h"

namespace {

/* Seven variables (five fixed, one bounded below, one free) and five
 * constraints of every kind, loaded through the legacy loader. */
struct CharacteristicsFixture {
    // The context created below is given this member's address and writes its output here, so the
    // fixture has to stay in place for as long as ctx is alive.
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    CharacteristicsFixture()
    {
        ctx = newCapturingContext(&out);
        const double inf = ZLV_INFBOUND;
        // The upper bound of variable 0 rounds to the next double above 1.0, so its two bounds are
        // not identical, yet the report must still count it as fixed. Variables 1 to 4 have equal
        // bounds, variable 5 is [0, inf) and variable 6 has no finite bound, which gives the
        // expected counts 5, 1 and 1.
        double xLo[] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, -inf};
        double xUp[] = {1.0 + 2.0e-16, 0.0, 0.0, 0.0, 0.0, inf, inf};
        // In the report, type 1 is linear, 2 is quadratic and 0 is general nonlinear. With the
        // bounds below, constraint 2 (0 to 5) becomes the two-sided nonlinear inequality,
        // constraint 3 a linear equality and constraint 4 a nonlinear equality.
        int cType[] = {1, 2, 0, 1, 0};
        /* Constraint 1 has both bounds beyond bndrange (set below). */
        double cLo[] = {2.0, -1e15, 0.0, 1.0, 3.0};
        double cUp[] = {2.0, 1e16, 5.0, 1.0, 3.0};
        // One Jacobian entry per constraint, all in variable 0, so the report shows 5 nonzeros.
        int jacVars[] = {0, 0, 0, 0, 0};
        int jacCons[] = {0, 1, 2, 3, 4};
        EXPECT_EQ(ZLV_init_problem(ctx, 7, 0, 1, xLo, xUp, 5, cType, cLo, cUp, 5, jacVars, jacCons,
                                   0, nullptr, nullptr, nullptr, nullptr),
                  0);
        /* A constant constraint with equal bounds counts as a linear equality. */
        ctx->app_conType[0] = -1;
        // Bounds at or beyond this size count as infinite. The lower bound -1e15 of constraint 1
        // lies exactly on the limit and 1e16 lies past it, and the report still files the
        // constraint as one-sided rather than two-sided.
        ctx->bndrange = 1e15;
        ctx->presolve = 0;
        // Anything printed while loading is dropped, because the tests compare or search only what
        // the report itself prints.
        out.text.clear();
    }
    ~CharacteristicsFixture() { ZLV_free(&ctx); }
};

TEST(Report, BannerNamesTheRelease)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // The text is not cleared first, so the exact comparison also requires that creating the
    // context prints nothing.
    printBanner(ctx);
    EXPECT_EQ(out.text,
              "\n=======================================\n"
              "         Orbalis Zelvio 13.1.0\n"
              "=======================================\n\n");
    ZLV_free(&ctx);
}

TEST(Report, CharacteristicsClassifyBoundsAndTypes)
{
    CharacteristicsFixture f;
    printProblemCharacteristics(f.ctx);
    // The 3 equalities are fewer than the 7 variables but more than the 7 - 5 = 2 that are not
    // fixed, which is the case the closing warning covers.
    EXPECT_EQ(f.out.text,
              "\n"
              "Problem Characteristics\n"
              "-----------------------\n"
              "Objective goal:  Minimize\n"
              "Objective type:  linear\n"
              "Number of variables:                                  7\n"
              "    bounded below only:                               1\n"
              "    bounded above only:                               0\n"
              "    bounded below and above:                          0\n"
              "    fixed:                                            5\n"
              "    free:                                             1\n"
              "Number of constraints:                                5\n"
              "    linear equalities:                                2\n"
              "    quadratic equalities:                             0\n"
              "    gen. nonlinear equalities:                        1\n"
              "    linear one-sided inequalities:                    0\n"
              "    quadratic one-sided inequalities:                 1\n"
              "    gen. nonlinear one-sided inequalities:            0\n"
              "    linear two-sided inequalities:                    0\n"
              "    quadratic two-sided inequalities:                 0\n"
              "    gen. nonlinear two-sided inequalities:            1\n"
              "Number of nonzeros in Jacobian:                       5\n"
              "Number of nonzeros in Hessian:                        0\n"
              "\nWARNING: Problem has more equality constraints than variables.\n");

    // Printing also leaves its counts in the context, where some are sums. numConsEq is 2 linear
    // plus 1 nonlinear equality, and numConsNonlinIneqAll is the quadratic one-sided constraint 1
    // plus the nonlinear two-sided constraint 2. That second constraint is counted again in
    // numConsRange and numConsNonlinRange.
    const ZLV_context *c = f.ctx;
    EXPECT_EQ(c->numVarsFixed, 5);
    EXPECT_EQ(c->numVarsLoBnd, 1);
    EXPECT_EQ(c->numVarsFree, 1);
    EXPECT_EQ(c->numConsLinEq, 2);
    EXPECT_EQ(c->numConsNonlinEq, 1);
    EXPECT_EQ(c->numConsEq, 3);
    EXPECT_EQ(c->numConsNonlinEqAll, 1);
    EXPECT_EQ(c->numConsQuadIneq, 1);
    EXPECT_EQ(c->numConsNonlinIneq, 1);
    EXPECT_EQ(c->numConsNonlinIneqAll, 2);
    EXPECT_EQ(c->numConsRange, 1);
    EXPECT_EQ(c->numConsNonlinRange, 1);
    EXPECT_EQ(c->numIntVars + c->numBinVars, 0);
}

TEST(Report, PresolvedColumnShowsTheInternalProblem)
{
    CharacteristicsFixture f;
    ZLV_context *c = f.ctx;
    // With presolve on, each count gets a second value in parentheses, taken from the pre_ fields.
    // They are filled by hand here because no presolve has run, and they must be complete before
    // the report is printed.
    c->presolve = 1;
    c->pre_n = 2;
    c->pre_m = 1;
    c->pre_nnzJ = 2;
    allocDoubleArray(c, &c->pre_xLoBnds, 2);
    allocDoubleArray(c, &c->pre_xUpBnds, 2);
    allocDoubleArray(c, &c->pre_cLoBnds, 1);
    allocDoubleArray(c, &c->pre_cUpBnds, 1);
    allocIntArray(c, &c->pre_conType, 1);
    c->pre_xLoBnds[0] = 0.0; c->pre_xUpBnds[0] = 4.0;   /* both */
    // The value -1e20 is beyond the fixture's bndrange of 1e15, so this variable has only an upper
    // bound.
    c->pre_xLoBnds[1] = -1e20; c->pre_xUpBnds[1] = 3.0; /* above only */
    c->pre_cLoBnds[0] = -1.0; c->pre_cUpBnds[0] = 1.0;
    c->pre_conType[0] = 1;                              /* linear two-sided */

    printProblemCharacteristics(c);
    const std::string &t = f.out.text;
    EXPECT_NE(t.find("Problem Characteristics                                 (   Presolved)\n"), std::string::npos);
    EXPECT_NE(t.find("Number of variables:                                  7 (           2)\n"), std::string::npos);
    EXPECT_NE(t.find("    bounded above only:                               0 (           1)\n"), std::string::npos);
    EXPECT_NE(t.find("    bounded below and above:                          0 (           1)\n"), std::string::npos);
    EXPECT_NE(t.find("    fixed:                                            5 (           0)\n"), std::string::npos);
    EXPECT_NE(t.find("    linear two-sided inequalities:                    0 (           1)\n"), std::string::npos);
    EXPECT_NE(t.find("Number of nonzeros in Jacobian:                       5 (           2)\n"), std::string::npos);
    /* The stored statistics stay those of the user problem. */
    EXPECT_EQ(c->numVarsFixed, 5);
    EXPECT_EQ(c->numConsRange, 1);

    freeDoubleArray(&c->pre_xUpBnds);
    freeDoubleArray(&c->pre_cLoBnds);
    freeDoubleArray(&c->pre_cUpBnds);
    freeIntArray(&c->pre_conType);
}

TEST(Report, LpWithoutInternalHessianPrintsZeroAndLeastSquaresPrintsResiduals)
{
    CharacteristicsFixture f;
    ZLV_context *c = f.ctx;
    c->isLP = 1;
    c->app_nnzH = 4;
    // The two Hessian counts differ on purpose: for an LP the report must show this 0 and not the
    // 4 in app_nnzH. Once isLP is cleared below, the same field prints 4.
    c->pre_nnzH = 0;
    printProblemCharacteristics(c);
    EXPECT_NE(f.out.text.find("Number of nonzeros in Hessian:                        0\n"), std::string::npos);

    f.out.text.clear();
    c->isLP = 0;
    c->isLsq = 1;
    c->numRsds = 3;
    c->nnzRsdJac = 6;
    printProblemCharacteristics(c);
    const std::string &t = f.out.text;
    // For least squares the residual count replaces the whole constraint block, although the
    // fixture still has five constraints, and the Jacobian line shows nnzRsdJac (6) instead of the
    // 5 constraint nonzeros.
    EXPECT_NE(t.find("Number of residuals:                                  3\n"), std::string::npos);
    EXPECT_NE(t.find("Number of nonzeros in Jacobian:                       6\n"), std::string::npos);
    EXPECT_NE(t.find("Number of nonzeros in Hessian:                        4\n"), std::string::npos);
    EXPECT_EQ(t.find("Number of constraints"), std::string::npos);
    EXPECT_EQ(t.find("equalities"), std::string::npos);
    // Only the flag and the counts were set, with no residual data behind them, so the flag is
    // reset before the fixture frees the context.
    c->isLsq = 0;
}

TEST(Report, MaximizationAndComplementaritiesAndConstantObjective)
{
    CharacteristicsFixture f;
    ZLV_context *c = f.ctx;
    c->objGoal = 1;
    c->objType = -1;
    const int a[] = {5}, b[] = {6};
    ASSERT_EQ(ZLV_addcompcons(c, 1, a, b), 0);
    f.out.text.clear();
    printProblemCharacteristics(c);
    const std::string &t = f.out.text;
    EXPECT_NE(t.find("Objective goal:  Maximize\nObjective type:  constant\n"), std::string::npos);
    // Matching both lines in one string also fixes their order: the complementarities come
    // directly before the Jacobian count.
    EXPECT_NE(t.find("Number of complementarities:                          1\n"
                     "Number of nonzeros in Jacobian:"),
              std::string::npos);
}

TEST(Report, IterationLogInTheUsersSign)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // When maximizing, the internal objective has the opposite sign, so the -5.0 passed to every
    // call below must be printed as 5.0.
    ctx->objGoal = 1;
    ctx->scale = 0;
    ctx->numFCevals = 3;

    // The header call also prints the line for iteration 0, which ends after the feasibility error
    // because no step has been taken yet. Level 4 adds the fCount column, filled from numFCevals
    // (3).
    printIterationHeader(ctx, 2, 0, -5.0, 0.25);
    EXPECT_EQ(out.text,
              "\n"
              "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n"
              "--------  --------------  ----------  ----------  ----------  -------\n"
              "       0    5.000000e+00   2.500e-01\n");

    out.text.clear();
    printIterationHeader(ctx, 4, 0, -5.0, 0.25);
    EXPECT_EQ(out.text,
              "\n"
              "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n"
              "--------  --------  --------------  ----------  ----------  ----------  -------\n"
              "       0         3    5.000000e+00   2.500e-01\n");

    const uint32_t counters[2] = {7, 9};
    out.text.clear();
    // counters[0] is the iteration number and counters[1] the evaluation count, which appears at
    // level 4 but not at level 3. The argument after the counters ends up in the last column,
    // CGits.
    printIterationLine(ctx, 4, counters, 2, 1, -5.0, 1e-3, 2e-4, 0.5);
    EXPECT_EQ(out.text, "       7         9    5.000000e+00   1.000e-03   2.000e-04   5.000e-01        2\n");
    out.text.clear();
    printIterationLine(ctx, 3, counters, 2, 4, -5.0, 1e-3, 2e-4, 0.5);
    EXPECT_EQ(out.text, "       7    5.000000e+00   1.000e-03   2.000e-04   5.000e-01        2\n");

    /* A rejected step prints nothing, except at level 2 once the solve is
     * finished, so that the last iteration is shown. */
    out.text.clear();
    // These calls pass 2 as the fifth argument, where the calls above that did print pass 1 and 4.
    printIterationLine(ctx, 2, counters, 0, 2, -5.0, 1e-3, 2e-4, 0.5);
    printIterationLine(ctx, 3, counters, 0, 2, -5.0, 1e-3, 2e-4, 0.5);
    EXPECT_EQ(out.text, "");
    ctx->solveState = ZLV_STATE_FINISHED;
    printIterationLine(ctx, 3, counters, 0, 2, -5.0, 1e-3, 2e-4, 0.5);
    EXPECT_EQ(out.text, "");
    printIterationLine(ctx, 2, counters, 0, 2, -5.0, 1e-3, 2e-4, 0.5);
    EXPECT_EQ(out.text, "       7    5.000000e+00   1.000e-03   2.000e-04   5.000e-01        0\n");

    /* The drivers pass the instance's own counters. */
    out.text.clear();
    ctx->numIters = 11;
    ctx->numFCevals = 15;
    // The address of numIters is read as a two-element array, so numFCevals has to follow it
    // directly in ZLV_context. The expected 11 and 15 would catch a change in that order.
    printIterationLine(ctx, 4, reinterpret_cast<const uint32_t *>(&ctx->numIters), 0, 1, -5.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(out.text.substr(0, 18), "      11        15");
    ZLV_free(&ctx);
}

TEST(Report, IterationLogUndoesObjectiveScaling)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    ctx->scale = 1;
    ctx->pre_m = 1;
    // There is one factor per constraint and then one for the objective, at index pre_m. With
    // pre_m = 1 that is entry 1, and the internal value 3.0 is printed as 3.0 / 0.5 = 6.0.
    allocDoubleArray(ctx, &ctx->pre_cScaleFactors, 2);
    ctx->pre_cScaleFactors[1] = 0.5;
    const uint32_t counters[2] = {1, 1};
    printIterationLine(ctx, 2, counters, 0, 1, 3.0, 0.0, 0.0, 0.0);
    EXPECT_NE(out.text.find("6.000000e+00"), std::string::npos);
    freeDoubleArray(&ctx->pre_cScaleFactors);
    ZLV_free(&ctx);
}

} // namespace
