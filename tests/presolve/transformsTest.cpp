/* transformsTest.cpp -- user values into the internal problem and back:
 * round trips, freshness, eliminated variables, coefficient improvements
 * applied once, and the single-quantity maps. Scaling is off here (its
 * own tests are in scalingTest.cpp) so that every value compares exactly. */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "linalg/zlvErrorMeasures.h"
#include "presolveTestSupport.h"

namespace {

/* x0 + 2 x1 >= 1; x1 - x2 <= 4 (1 <= x1 - x2 <= 4 with range); x0 + x2 = 3. */
Hs71Problem threeRows(bool range)
{
    Hs71Problem p = emptyProblem(3, 3);
    p.cLo = {1, range ? 1.0 : -kInf, 3};
    p.cUp = {kInf, 4, 3};
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    addEntry(p, 1, 1);
    addEntry(p, 1, 2);
    addEntry(p, 2, 0);
    addEntry(p, 2, 2);
    p.x0 = {0.5, 2, -1.25};
    return p;
}

const std::vector<double> kJac{1, 2, 1, -1, 1, 1};
const std::vector<double> kC{4.5, 3.25, -0.75};
const std::vector<double> kGrad{1, -2, 0.5};
const std::vector<double> kLambda{-0.5, 0.75, 1.5, 0.125, 0.0, -0.25};
constexpr double kObj = -3.375;

/* What an evaluation at the start point would have left in the user arrays. */
void evaluated(ZLV_context *ctx)
{
    ctx->app_obj = kObj;
    for (int k = 0; k < 6; ++k) {
        ctx->app_jac[k] = kJac[k];
        ctx->app_lambda[k] = kLambda[k];
    }
    for (int k = 0; k < 3; ++k) {
        ctx->app_c[k] = kC[k];
        ctx->app_objGrad[k] = kGrad[k];
    }
}

/* What presolveAnalyze does after a reduction, for a reduction made by hand. */
void recompact(PresolveFixture &f)
{
    ZLV_context *ctx = f.ctx;
    f.run([&] {
        compactInternalProblem(ctx, ctx->varRemovedBefore, ctx->conRemovedBefore, ctx->app_cLoBnds,
                               ctx->app_cUpBnds);
        splitRangeConstraints(ctx);
        buildInternalHessianStructure(ctx);
        classifyInternalProblem(ctx);
    });
}

/* applyPresolve then undoPresolve, the internal values left as the "run"
 * found them: the user's x, multipliers and constraint values come back
 * exactly, except where a reduction decides them. */
TEST(Transforms, ApplyThenUndoRoundTrips)
{
    struct Row {
        const char *name;
        bool range;
        int objGoal;
        std::function<void(PresolveFixture &)> reduce;   /* after presolve */
        std::function<void(ZLV_context *)> checkInternal; /* after apply */
        std::function<void(ZLV_context *)> run;           /* what the "run" changes */
        std::vector<double> lambda;                       /* user multipliers after undo */
        std::vector<double> x;                            /* user point after undo */
    } rows[] = {
        {"no reductions", false, 0, nullptr,
         [](ZLV_context *ctx) {
             ASSERT_EQ(ctx->pre_m, 3);
             EXPECT_EQ(ctx->pre_obj, kObj);
             for (int k = 0; k < 6; ++k) EXPECT_EQ(ctx->pre_jac[k], kJac[k]);
             for (int k = 0; k < 3; ++k) {
                 EXPECT_EQ(ctx->pre_c[k], kC[k]);
                 EXPECT_EQ(ctx->pre_objGrad[k], kGrad[k]);
             }
             for (int k = 0; k < 6; ++k) EXPECT_EQ(ctx->pre_lambda[k], kLambda[k]);
         },
         nullptr, kLambda, {0.5, 2, -1.25}},
        {"maximization", false, 1, nullptr,
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->pre_obj, -kObj);
             for (int k = 0; k < 3; ++k) EXPECT_EQ(ctx->pre_objGrad[k], -kGrad[k]);
             for (int k = 0; k < 6; ++k) EXPECT_EQ(ctx->pre_lambda[k], -kLambda[k]);
             EXPECT_TRUE(std::signbit(ctx->pre_lambda[4])); /* a zero turns into -0 */
             for (int k = 0; k < 3; ++k) EXPECT_EQ(ctx->pre_c[k], kC[k]);
         },
         nullptr, kLambda, {0.5, 2, -1.25}},
        {"range row split in two", true, 0, nullptr,
         [](ZLV_context *ctx) {
             ASSERT_EQ(ctx->pre_m, 4);
             EXPECT_EQ(ctx->pre_c[1], kC[1]);
             EXPECT_EQ(ctx->pre_c[3], kC[1]);
             EXPECT_EQ(ctx->pre_lambda[1], kLambda[1]);
             EXPECT_EQ(ctx->pre_lambda[3], 0.0);
             EXPECT_EQ(ctx->pre_jac[6], kJac[2]);
             EXPECT_EQ(ctx->pre_jac[7], kJac[3]);
             EXPECT_EQ(ctx->pre_lambda[4], kLambda[3]); /* bound multipliers behind the new row */
         },
         [](ZLV_context *ctx) {
             ctx->pre_lambda[1] = 0.5;
             ctx->pre_lambda[3] = 0.25;
         },
         {-0.5, 0.75, 1.5, 0.125, 0.0, -0.25}, {0.5, 2, -1.25}},
        {"fixed variable", false, 0,
         [](PresolveFixture &f) {
             ZLV_context *ctx = f.ctx;
             ctx->varRemoved[2] = 1;
             ctx->varRemovedReason[2] = 1;
             ctx->app_xLoPresolve[2] = ctx->app_xUpPresolve[2] = -1.25;
             recompact(f);
         },
         [](ZLV_context *ctx) {
             ASSERT_EQ(ctx->pre_n, 2);
             ASSERT_EQ(ctx->pre_nnzJ, 4);
             const std::vector<double> jac{1, 2, 1, 1};
             for (int k = 0; k < 4; ++k) EXPECT_EQ(ctx->pre_jac[k], jac[k]);
             EXPECT_EQ(ctx->pre_lambda[3], kLambda[3]);
             EXPECT_EQ(ctx->pre_lambda[4], kLambda[4]);
         },
         [](ZLV_context *ctx) { ctx->app_x[2] = 7; /* the user's copy is not what counts */ },
         {-0.5, 0.75, 1.5, 0.125, 0.0, 0.0}, {0.5, 2, -1.25}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Hs71Problem p = threeRows(row.range);
        p.objGoal = row.objGoal;
        PresolveFixture f(p);
        ZLV_context *ctx = f.ctx;
        ctx->scale = 0;
        ASSERT_EQ(f.analyze(), 1);
        if (row.reduce) row.reduce(f);
        evaluated(ctx);
        f.apply();
        row.checkInternal(ctx);
        if (row.run) row.run(ctx);
        f.undo();
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(ctx->app_lambda[k], row.lambda[k]) << k;
            EXPECT_FALSE(std::signbit(ctx->app_lambda[k]) && row.lambda[k] == 0.0) << k;
        }
        for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->app_x[j], row.x[j]) << j;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->app_c[i], kC[i]) << i;
        EXPECT_EQ(ctx->app_obj, kObj);
        std::vector<double> c(3, 0.0);
        f.run([&] { mapConsToUser(ctx, ctx->pre_c, c.data()); });
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c[i], kC[i]) << i;
    }
}

/* Only what the last evaluation made fresh is copied: values always,
 * first derivatives for requests 2 and 4 (or eval_fcga), the Hessian for
 * requests 3 and 8 in the exact modes, the product for 7 and 9 in mode 5;
 * a maximization turns the fresh ones round. */
TEST(Transforms, FreshnessDecidesWhatIsCopied)
{
    Hs71Problem p = threeRows(false);
    p.objGoal = 1;
    p.nnzH = 2;
    p.hessRows = {0, 1};
    p.hessCols = {0, 2};
    PresolveFixture f(p);
    ZLV_context *ctx = f.ctx;
    ctx->scale = 0;
    ASSERT_EQ(f.analyze(), 1);
    evaluated(ctx);
    f.apply(1);
    EXPECT_EQ(ctx->pre_obj, -kObj);
    EXPECT_EQ(ctx->pre_c[2], kC[2]);
    EXPECT_EQ(ctx->pre_jac[0], 0.0); /* stale: never copied */
    EXPECT_EQ(ctx->pre_objGrad[1], 0.0);
    ctx->eval_fcga = 1;
    f.apply(1);
    EXPECT_EQ(ctx->pre_jac[1], 2.0);
    EXPECT_EQ(ctx->pre_objGrad[1], 2.0);
    ctx->eval_fcga = 0;

    ctx->app_hess[0] = 3;
    ctx->app_hess[1] = -4;
    f.apply(2);
    EXPECT_EQ(ctx->pre_hess[0], 0.0);
    f.apply(8);
    EXPECT_EQ(ctx->pre_hess[0], -3.0);
    EXPECT_EQ(ctx->pre_hess[1], 4.0);
    EXPECT_EQ(ctx->pre_objGrad[1], 2.0); /* not fresh: left as it was */

    ctx->hessoptInUse = 5;
    ctx->app_hessVector[2] = 6;
    f.apply(7);
    EXPECT_EQ(ctx->pre_hessVector[2], -6.0);
    EXPECT_EQ(ctx->pre_hess[0], -3.0);
    ctx->pre_hessVector[1] = 0.5;
    f.undo(9);
    EXPECT_EQ(ctx->app_hessVector[1], 0.5);
}

/* 0 = x0 + 2 x1 - 4 (x1 eliminated with it), x0 + x2 >= 0 kept, and a
 * redundant row x1 - x2 <= 10 that presolve dropped. */
struct Elimination {
    PresolveFixture f;
    ZLV_context *ctx;
    Elimination() : f(problem()), ctx(f.ctx)
    {
        ctx->scale = 0;
        EXPECT_EQ(f.analyze(), 1);
        ctx->varRemoved[1] = 1;
        ctx->varRemovedReason[1] = 5;
        ctx->conRemoved[0] = 1;
        ctx->conRemovedReason[0] = 6;
        ctx->conRemoved[2] = 1;
        ctx->conRemovedReason[2] = 4;
        recompact(f);
        /* The record a column singleton would leave (presolve freed the
         * unused array). */
        ZLV_presolve_record *rec = ctx->presolveRecord;
        f.run([&] { allocRecord(ctx, &rec->colElims, 3); });
        rec->colElims[0] = {0, 1, 3.0, 2.0, -1, 2, nullptr};
        f.run([&] { allocLongArray(ctx, &rec->colElims[0].elems, 2); });
        rec->colElims[0].elems[0] = 1;
        rec->colElims[0].elems[1] = 4;
        rec->numColElims = 1;
        const double x[] = {2, 0.5, 1}, c[] = {3, 3, -0.5}, jac[] = {1, 2, 1, 1, 1, -1}, g[] = {1, 3, 1};
        for (int k = 0; k < 6; ++k) ctx->app_jac[k] = jac[k];
        for (int k = 0; k < 3; ++k) {
            ctx->app_x[k] = x[k];
            ctx->app_c[k] = c[k];
            ctx->app_objGrad[k] = g[k];
        }
        ctx->app_obj = 4.5;
    }
    static Hs71Problem problem()
    {
        Hs71Problem p = emptyProblem(3, 3);
        p.cLo = {4, 0, -kInf};
        p.cUp = {4, kInf, 10};
        addEntry(p, 0, 0);
        addEntry(p, 0, 1);
        addEntry(p, 1, 0);
        addEntry(p, 1, 2);
        addEntry(p, 2, 1);
        addEntry(p, 2, 2);
        return p;
    }
};

/* The eliminated variable moves so that its row sits at its bound; the
 * objective and the dropped row follow through the listed entries; the
 * linear objective term is substituted out of the gradient; the row's
 * multiplier makes the column stationary, except while the Hessian
 * without the objective is evaluated. */
TEST(Transforms, VariableEliminatedWithItsRow)
{
    Elimination e;
    ZLV_context *ctx = e.ctx;
    e.f.apply();
    EXPECT_EQ(ctx->app_x[1], 1.0);
    EXPECT_EQ(ctx->app_c[0], 4.0);
    EXPECT_EQ(ctx->app_c[2], 0.0);
    EXPECT_EQ(ctx->app_obj, 6.0);
    EXPECT_EQ(ctx->pre_obj, 6.0);
    ASSERT_EQ(ctx->pre_n, 2);
    ASSERT_EQ(ctx->pre_m, 1);
    EXPECT_EQ(ctx->pre_objGrad[0], -0.5);
    EXPECT_EQ(ctx->pre_objGrad[1], 1.0);
    EXPECT_EQ(ctx->pre_c[0], 3.0);

    ctx->pre_lambda[0] = -0.25;
    e.f.undo();
    EXPECT_EQ(ctx->app_lambda[0], -1.5);
    EXPECT_EQ(ctx->app_lambda[1], -0.25);
    EXPECT_EQ(ctx->app_lambda[2], 0.0);
    EXPECT_EQ(ctx->app_lambda[3 + 1], 0.0);
    EXPECT_EQ(ctx->app_x[1], 1.0);
    /* The column of x1 is stationary in the user problem. */
    EXPECT_EQ(ctx->app_objGrad[1] + 2.0 * ctx->app_lambda[0] + ctx->app_lambda[2] + ctx->app_lambda[4], 0.0);

    ctx->hessoptInUse = 1;
    e.f.undo(8);
    EXPECT_EQ(ctx->app_lambda[0], 0.0);

    /* A second apply finds the row at its bound and moves nothing. */
    e.f.apply();
    EXPECT_EQ(ctx->app_obj, 6.0);
    int moved = -1;
    e.f.run([&] { moved = computeEliminatedVarValues(ctx, ctx->presolveRecord, 0, 0, 0.0, ctx->app_x); });
    EXPECT_EQ(moved, 0);
    ctx->app_x[1] = 3;
    ctx->app_c[0] = 8;
    e.f.run([&] { moved = computeEliminatedVarValues(ctx, ctx->presolveRecord, 0, 0, 0.0, ctx->app_x); });
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(ctx->app_x[1], 1.0);
    ctx->presolve = 0;
    e.f.run([&] { moved = computeEliminatedVarValues(ctx, ctx->presolveRecord, 0, 0, 0.0, ctx->app_x); });
    EXPECT_EQ(moved, 0);
}

/* mapXToUser leaves variables eliminated through a row as the target has
 * them and gives fixed ones their fixed value; mapXToInternal takes the
 * kept ones. */
TEST(Transforms, PointMapsBetweenTheProblems)
{
    Elimination e;
    ZLV_context *ctx = e.ctx;
    const double y[] = {-1, 5};
    std::vector<double> x{9, 9, 9};
    e.f.run([&] { mapXToUser(ctx, y, x.data()); });
    EXPECT_EQ(x, (std::vector<double>{-1, 9, 5}));
    ctx->varRemovedReason[1] = 1;
    ctx->app_xLoPresolve[1] = 0.75;
    e.f.run([&] { mapXToUser(ctx, y, x.data()); });
    EXPECT_EQ(x, (std::vector<double>{-1, 0.75, 5}));
    std::vector<double> back(2, 0.0);
    e.f.run([&] { mapXToInternal(ctx, x.data(), back.data()); });
    EXPECT_EQ(back, (std::vector<double>{-1, 5}));
    EXPECT_EQ(mapObjToUser(ctx, 2.5), 2.5);
    ctx->objGoal = 1;
    EXPECT_EQ(mapObjToUser(ctx, 2.5), -2.5);
    EXPECT_EQ(mapObjToInternal(ctx, -2.5), 2.5);
}

/* A coefficient improvement takes effect exactly once however often the
 * transforms run: on the freshly copied Jacobian value, on the freshly
 * copied row value, and never again on the bounds (presolve wrote the
 * right-hand-side change into them). */
TEST(Transforms, CoefficientImprovementAppliedOnce)
{
    Hs71Problem p = emptyProblem(2, 1);
    p.cLo = {-kInf};
    p.cUp = {10};
    addEntry(p, 0, 0);
    addEntry(p, 0, 1);
    PresolveFixture f(p);
    ZLV_context *ctx = f.ctx;
    ctx->scale = 0;
    ctx->pre_improvecoefficients = 1;
    ASSERT_EQ(f.analyze(), 1);
    ZLV_presolve_record *rec = ctx->presolveRecord;
    /* Presolve found nothing to improve on this continuous row and let its
     * array go; the test records an improvement of its own. */
    EXPECT_EQ(rec->coefImprovements, nullptr);
    allocRecord(ctx, &rec->coefImprovements, 1);
    rec->coefImprovements[0] = {0, 1.0, 2.0, 0.0};
    rec->numCoefImprovements = 1;
    ctx->pre_cUpBnds[0] = 8; /* 10 less the recorded change, as presolve leaves it */
    ctx->app_x[0] = 1;
    ctx->app_x[1] = 2;
    ctx->app_c[0] = 5;
    ctx->app_jac[0] = 3;
    ctx->app_jac[1] = 1;
    for (int state : {4, 4, 1, 1, 4, 1}) {
        SCOPED_TRACE(state);
        f.apply(state);
        EXPECT_EQ(ctx->pre_jac[0], 2.0);
        EXPECT_EQ(ctx->pre_jac[1], 1.0);
        EXPECT_EQ(ctx->pre_c[0], 4.0); /* 2 x0 + x1 */
        EXPECT_EQ(ctx->pre_cUpBnds[0], 8.0);
        f.undo(state);
    }
    ctx->app_x[0] = 2;
    ctx->app_c[0] = 8;
    f.apply(1);
    EXPECT_EQ(ctx->pre_c[0], 6.0);
    EXPECT_EQ(ctx->pre_jac[0], 2.0);
}

/* A presolve that does not run leaves no record of an earlier one that
 * could still change the internal problem. */
TEST(Transforms, PresolveOffDropsTheEarlierRecord)
{
    PresolveFixture f(threeRows(false));
    ZLV_context *ctx = f.ctx;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_NE(ctx->presolveRecord, nullptr);
    ctx->presolve = 0;
    ctx->presolveDone = 0;
    ASSERT_EQ(f.analyze(), 1);
    EXPECT_EQ(ctx->presolveRecord, nullptr);
}

} // namespace
