/*
 * reductionsTest.cpp -- what each reduction does to a tiny linear model,
 * the summary it prints, and the user problem's optimality conditions
 * after postsolve.
 *
 * No algorithm runs here: every case gives the optimum of its reduced
 * problem (worked out by hand, the reduced problems are a few bounds and
 * rows), which is put into the internal problem the way the algorithm
 * loop does (applyPresolve, the "run", undoPresolve). Postsolve must then
 * give multipliers with which the whole user problem is stationary,
 * feasible and complementary, measured with the library's own error
 * measures.
 */
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "linearModelSupport.h"
#include "presolve/presolveReduce.h"

namespace {

constexpr double kNone = 0.0; /* an entry the case does not use */

struct Case {
    const char *name;
    LinModel model;
    int tighten;           /* presolveTightenInUse */
    std::string summary;   /* the summary line */
    std::function<void(ZLV_context *)> presolved;
    /* The optimum of the reduced problem in user indexing: x of the kept
     * variables, then the internal (minimisation) multipliers of the kept
     * rows and variables, m then n entries. */
    std::vector<double> x, lambda;
    std::function<void(ZLV_context *)> postsolved;
};

struct Solved {
    PresolveFixture f;
    const LinModel &model;
    int code = 0;

    Solved(const Case &c) : f(c.model.problem()), model(c.model)
    {
        ZLV_context *ctx = f.ctx;
        ctx->presolveLevelInUse = 2;
        ctx->presolveInitptInUse = 2;
        ctx->presolveTightenInUse = c.tighten;
        ctx->scale = 0;
        model.evaluate(ctx);
        code = f.analyze();
    }

    /* The run of an algorithm that stops at the given optimum. */
    void finishRun(const std::vector<double> &x, const std::vector<double> &lambda)
    {
        ZLV_context *ctx = f.ctx;
        const int n = model.n(), m = model.m();
        for (int j = 0; j < n; ++j)
            if (ctx->varRemoved[j] == 0) ctx->app_x[j] = x[j];
        model.evaluate(ctx);
        f.apply();
        for (int i = 0; i < m; ++i)
            if (ctx->conRemoved[i] == 0) ctx->pre_lambda[ctx->conUserToInternal[i]] = lambda[i];
        for (int j = 0; j < n; ++j)
            if (ctx->varRemoved[j] == 0) ctx->pre_lambda[ctx->pre_m + ctx->varUserToInternal[j]] = lambda[m + j];
        f.undo();
        model.evaluate(ctx);
        const std::vector<int32_t> vars(ctx->varRemoved, ctx->varRemoved + n);
        const std::vector<int32_t> cons(ctx->conRemoved, ctx->conRemoved + m);
        f.run([&] { postsolve(ctx, ctx->presolveRecord); });
        /* The stack is consumed; the removal marks were only borrowed. */
        EXPECT_EQ(ctx->presolveRecord->ops->top, -1);
        EXPECT_EQ(std::vector<int32_t>(ctx->varRemoved, ctx->varRemoved + n), vars);
        EXPECT_EQ(std::vector<int32_t>(ctx->conRemoved, ctx->conRemoved + m), cons);
    }
};

LinRow row(std::vector<std::pair<int, double>> terms, double lo, double up)
{
    return LinRow{std::move(terms), lo, up};
}

std::vector<Case> cases()
{
    return {
        {"singleton row 2 x0 >= 4",
         {0, {2, 1}, {0, 1}, {10, 5}, {row({{0, 2}}, 4, kInf), row({{0, 1}, {1, 1}}, 4, kInf)}, {}},
         0, "Zelvio presolve eliminated 0 variables and 1 constraint.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->conRemoved[0], 1);
             EXPECT_EQ(ctx->conRemovedReason[0], 1);
             EXPECT_EQ(ctx->app_xLoPresolve[0], 2.0);
             EXPECT_EQ(ctx->pre_xLoBnds[0], 2.0);
             EXPECT_EQ(ctx->presolveRecord->rowSingletons[0].loChanged, 1);
         },
         {2, 2}, {kNone, -1, -1, 0},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -0.5); /* the row carries the bound's multiplier */
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], 0.0);
         }},
        {"singleton equality fixes its variable",
         {0, {3, 1}, {0, 0}, {10, 10}, {row({{0, 2}}, 4, 4), row({{0, 1}, {1, 1}}, 3, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 2 constraints.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->varRemoved[0], 1);
             EXPECT_EQ(ctx->varRemovedReason[0], 2);
             EXPECT_EQ(ctx->app_xLoPresolve[0], 2.0);
             EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0); /* x1 from the second row once x0 is fixed */
         },
         {kNone, 1}, {kNone, kNone, kNone, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -1.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[1], -1.0);
         }},
        {"second singleton row of a variable the first one fixed",
         {0, {3, 1}, {0, 0}, {10, 10}, {row({{0, 2}}, 4, 4), row({{0, 1}}, 1, kInf), row({{0, 1}, {1, 1}}, 3, kInf)},
          {}},
         0, "Zelvio presolve eliminated 1 variable and 3 constraints.",
         [](ZLV_context *ctx) {
             const ZLV_presolve_record *rec = ctx->presolveRecord;
             ASSERT_EQ(rec->numRowSingletons, 3);
             EXPECT_EQ(rec->rowSingletons[1].var, -1); /* empty once x0 is fixed */
             EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
         },
         {kNone, 1}, {kNone, kNone, kNone, kNone, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -1.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[1], 0.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], -1.0);
         }},
        /* x0 <= 0 fixes x0 at 0, which is also its own lower bound; the
         * cost pushes x0 down, so its multiplier belongs to its bound and
         * not to the row, whose only side is the upper one. */
        {"singleton row x0 <= 0 at the variable's own lower bound",
         {0, {2, 1}, {0, 0}, {10, 10}, {row({{0, 1}}, -kInf, 0), row({{0, 1}, {1, 1}}, 1, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 2 constraints.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->varRemovedReason[0], 2);
             EXPECT_EQ(ctx->presolveRecord->rowSingletons[0].upChanged, 1);
             EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
         },
         {kNone, 1}, {kNone, kNone, kNone, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], 0.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[1], -1.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], -1.0);
         }},
        {"forcing row x0 + x1 <= 2 at their lower bounds 1",
         {0, {1, -1, 1}, {1, 1, 0}, {5, 5, 3}, {row({{0, 1}, {1, 1}}, -kInf, 2)}, {}},
         0, "Zelvio presolve eliminated 2 variables and 1 constraint.",
         [](ZLV_context *ctx) {
             const ZLV_presolve_record *rec = ctx->presolveRecord;
             ASSERT_EQ(rec->numForcingRows, 1);
             EXPECT_EQ(rec->forcingRows[0].type, 3);
             for (int j = 0; j < 2; ++j) {
                 EXPECT_EQ(ctx->varRemovedReason[j], 3);
                 EXPECT_EQ(ctx->app_xUpPresolve[j], 1.0);
             }
             /* x2 is in no row: fixed at its better bound, but one variable stays */
             EXPECT_EQ(ctx->varRemoved[2], 0);
             EXPECT_EQ(ctx->pre_xUpBnds[0], 0.0);
         },
         {kNone, kNone, 0}, {kNone, kNone, kNone, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], 1.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[1], -2.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], 0.0);
         }},
        {"redundant row x0 + x1 <= 100",
         {0, {-1, -2}, {0, 0}, {1, 1}, {row({{0, 1}, {1, 1}}, -kInf, 100), row({{0, 1}, {1, -1}}, -0.5, kInf)}, {}},
         0, "Zelvio presolve eliminated 0 variables and 1 constraint.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->conRemovedReason[0], 4);
             EXPECT_EQ(ctx->pre_m, 1);
         },
         {1, 1}, {kNone, 0, 1, 2}, [](ZLV_context *ctx) { EXPECT_EQ(ctx->app_lambda[0], 0.0); }},
        {"range row loses its redundant side",
         {0, {1, 2}, {0, 0}, {1, 1}, {row({{0, 1}, {1, 1}}, 1, 100)}, {}},
         0, "Zelvio presolve eliminated 0 variables and 0 constraints.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->pre_m, 1); /* not split */
             EXPECT_EQ(ctx->pre_cLoBnds[0], 1.0);
             EXPECT_GE(ctx->pre_cUpBnds[0], kInf);
             /* each column singleton's lower bound is implied by the row */
             EXPECT_LE(ctx->pre_xLoBnds[0], -kInf);
             EXPECT_LE(ctx->pre_xLoBnds[1], -kInf);
         },
         {1, 0}, {-2, 1, 0}, nullptr},
        {"empty column at its better bound",
         {0, {3, 1, 2}, {0, 0, 0}, {kInf, 10, 10}, {row({{1, 1}, {2, 1}}, 1, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 0 constraints.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->varRemoved[0], 1);
             EXPECT_EQ(ctx->app_xLoPresolve[0], 0.0);
             EXPECT_EQ(ctx->app_xUpPresolve[0], 0.0);
         },
         {kNone, 1, 0}, {-1, kNone, 0, -1}, [](ZLV_context *ctx) { EXPECT_DOUBLE_EQ(ctx->app_lambda[1], -3.0); }},
        {"free column singleton",
         {0, {2, 1, 1}, {-kInf, 0, 0}, {kInf, 10, 10}, {row({{0, 1}, {1, 1}}, 3, 3), row({{1, 1}, {2, 1}}, 2, kInf)},
          {}},
         0, "Zelvio presolve eliminated 1 variable and 1 constraint.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->varRemovedReason[0], 5);
             EXPECT_EQ(ctx->conRemovedReason[0], 6);
             EXPECT_EQ(ctx->presolveRecord->objCoefs[1], -1.0); /* 1 - 1 (2 / 1) */
             ASSERT_EQ(ctx->presolveRecord->numColElims, 1);
             EXPECT_EQ(ctx->presolveRecord->colElims[0].numElems, 1);
         },
         {kNone, 10, 0}, {kNone, 0, kNone, 1, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_x[0], -7.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -2.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], 0.0);
         }},
        {"doubleton equation x0 + 2 x1 = 4",
         {0, {-1, 0, 1}, {0, 0, 0}, {2, 10, 10}, {row({{0, 1}, {1, 2}}, 4, 4), row({{1, 1}, {2, 1}}, 1.5, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 1 constraint.",
         [](ZLV_context *ctx) {
             const ZLV_presolve_record *rec = ctx->presolveRecord;
             ASSERT_EQ(rec->numDoubletons, 1);
             EXPECT_EQ(rec->doubletons[0].keptVar, 1);
             EXPECT_EQ(rec->doubletons[0].boundsChanged, 3);
             EXPECT_EQ(ctx->app_xLoPresolve[1], 1.0);
             EXPECT_EQ(ctx->app_xUpPresolve[1], 2.0);
             EXPECT_EQ(rec->objCoefs[1], 2.0);
         },
         {kNone, 1, 0.5}, {kNone, -1, kNone, -1, 0},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_x[0], 2.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], 0.5);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], 0.5); /* x0 takes over at its upper bound */
             EXPECT_DOUBLE_EQ(ctx->app_lambda[3], 0.0);
         }},
        {"doubleton equation, maximised",
         {1, {1, 0, -1}, {0, 0, 0}, {2, 10, 10}, {row({{0, 1}, {1, 2}}, 4, 4), row({{1, 1}, {2, 1}}, 1.5, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 1 constraint.", nullptr, {kNone, 1, 0.5},
         {kNone, -1, kNone, -1, 0},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -0.5);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[2], -0.5);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[3], 0.0);
         }},
        {"bounds implied by a row are relaxed",
         {0, {-1, -0.5}, {0, 0}, {10, 10}, {row({{0, 1}, {1, 1}}, -kInf, 4), row({{0, 1}, {1, -1}}, -8, kInf)}, {}},
         1, "Zelvio presolve eliminated 0 variables and 0 constraints.",
         [](ZLV_context *ctx) {
             ASSERT_EQ(ctx->presolveRecord->numBoundRelaxes, 2);
             for (int j = 0; j < 2; ++j) {
                 EXPECT_EQ(ctx->app_xUpTight[j], 4.0);
                 EXPECT_GE(ctx->pre_xUpBnds[j], kInf);
             }
         },
         {4, 0}, {1, 0, 0, -0.5}, nullptr},
        {"equal user bounds, then a singleton row",
         {0, {3, 1}, {2, 0}, {2, 10}, {row({{0, 1}, {1, 1}}, 3, kInf)}, {}},
         0, "Zelvio presolve eliminated 1 variable and 1 constraint.",
         [](ZLV_context *ctx) {
             EXPECT_EQ(ctx->varRemoved[0], -1);
             EXPECT_EQ(ctx->presolveRecord->fixedVars[0].reason, 4);
             EXPECT_EQ(ctx->pre_xLoBnds[0], 1.0);
         },
         {kNone, 1}, {kNone, kNone, -1},
         [](ZLV_context *ctx) {
             EXPECT_DOUBLE_EQ(ctx->app_lambda[0], -1.0);
             EXPECT_DOUBLE_EQ(ctx->app_lambda[1], -2.0);
         }},
    };
}

/* Each reduction on its model: what it removed, and the summary line. */
TEST(PresolveReductions, EachReductionOnItsModel)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Solved s(c);
        ASSERT_EQ(s.code, 1) << s.f.out.text;
        EXPECT_EQ(s.f.out.text, c.summary + "\n\n");
        if (c.presolved) c.presolved(s.f.ctx);
    }
}

/* After postsolve the user problem's first-order conditions hold at the
 * reduced problem's optimum, with the multipliers of what was removed. */
TEST(Postsolve, UserOptimalityConditionsHold)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Solved s(c);
        ASSERT_EQ(s.code, 1);
        s.finishRun(c.x, c.lambda);
        const UserKkt k = modelKkt(s.f.ctx, c.model, s.f.ctx->app_x, s.f.ctx->app_lambda);
        EXPECT_LT(k.stationarity, 1e-12);
        EXPECT_LT(k.feasibility, 1e-12);
        EXPECT_LT(k.complementarity, 1e-12);
        EXPECT_EQ(k.wrongSigns, 0);
        if (c.postsolved) c.postsolved(s.f.ctx);
    }
}

/* The model through the modelling API, solved by the default algorithm. */
struct ZvSolved {
    int code = 0, status = 0;
    double obj = 0.0;
    std::vector<double> x, lambda;
    std::string text;

    ZvSolved(const LinModel &model, int presolve)
    {
        const int n = model.n(), m = model.m();
        auto zv = [](double b) { return b >= kInf ? ZV_INFBOUND : (b <= -kInf ? -ZV_INFBOUND : b); };
        std::vector<double> xLo(n), xUp(n), cLo(m), cUp(m), coefs;
        std::vector<int> cons, vars;
        for (int j = 0; j < n; ++j) {
            xLo[j] = zv(model.xLo[j]);
            xUp[j] = zv(model.xUp[j]);
        }
        for (int i = 0; i < m; ++i) {
            cLo[i] = zv(model.rows[i].lo);
            cUp[i] = zv(model.rows[i].up);
            for (const auto &t : model.rows[i].terms) {
                cons.push_back(i);
                vars.push_back(t.first);
                coefs.push_back(t.second);
            }
        }
        CapturedOutput out;
        ZLV_context *ctx = nullptr;
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        EXPECT_EQ(ZV_load_lp(ctx, n, model.c.data(), xLo.data(), xUp.data(), m, cLo.data(), cUp.data(),
                             static_cast<int64_t>(coefs.size()), cons.data(), vars.data(), coefs.data()),
                  0);
        if (model.goal == 1) {
            EXPECT_EQ(ZV_set_obj_goal(ctx, 1), 0);
        }
        EXPECT_EQ(ZV_set_int_param_by_name(ctx, "presolve", presolve), 0);
        /* Tight enough that the unpresolved run has the optimum to well
         * within the 1e-6 the two runs are compared to. */
        for (const char *name : {"opttol", "opttol_abs", "feastol", "feastol_abs"})
            EXPECT_EQ(ZV_set_double_param_by_name(ctx, name, 1e-8), 0) << name;
        code = ZV_solve(ctx);
        x.assign(n, 0.0);
        lambda.assign(static_cast<size_t>(m + n), 0.0);
        EXPECT_EQ(ZV_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
        text = out.text;
        ZV_free(&ctx);
    }
};

/* End to end: each model solved with presolve on and off reaches the same
 * optimum, and with presolve the multipliers postsolve gave back make the
 * whole user problem optimal. */
TEST(PresolveEndToEnd, SameOptimumWithAndWithoutPresolve)
{
    PresolveFixture lender(emptyProblem(1, 0)); /* a context for the error measures */
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const ZvSolved off(c.model, 0), on(c.model, 1);
        ASSERT_EQ(off.code, 0) << off.text;
        ASSERT_EQ(on.code, 0) << on.text;
        EXPECT_NE(on.text.find("Zelvio presolve eliminated"), std::string::npos);
        EXPECT_NEAR(on.obj, off.obj, 1e-6 * std::max(1.0, std::fabs(off.obj)));
        for (int j = 0; j < c.model.n(); ++j) EXPECT_NEAR(on.x[j], off.x[j], 1e-5) << j;
        const UserKkt k = modelKkt(lender.ctx, c.model, on.x.data(), on.lambda.data(), 1e-5);
        EXPECT_LT(k.stationarity, 1e-6);
        EXPECT_LT(k.feasibility, 1e-8);
        EXPECT_LT(k.complementarity, 1e-5);
        EXPECT_EQ(k.wrongSigns, 0);
    }
}

/* The settings decide what runs: presolve off, level 1, no passes, a start
 * value that may not move, a mixed-integer problem. The model: x0 with
 * equal bounds 2 (start 5), a singleton row 2 x1 >= 4, a row x1 + x2 >= 12
 * that forces x1 and x2 to their upper bounds 6, and x0 + x1 + x2 <= 20,
 * redundant once they are forced. One variable always stays. */
TEST(PresolveReductions, SettingsDecideWhatRuns)
{
    const LinModel model{0,
                         {1, 1, 1},
                         {2, 0, 0},
                         {2, 6, 6},
                         {row({{1, 2}}, 4, kInf), row({{1, 1}, {2, 1}}, 12, kInf),
                          row({{0, 1}, {1, 1}, {2, 1}}, -kInf, 20)},
                         {5, 0, 0}};
    struct Row {
        const char *name;
        std::function<void(ZLV_context *)> set;
        int code;
        std::vector<int> varRemoved, conRemoved;
        const char *summary; /* nullptr: none */
    } rows[] = {
        {"presolve off", [](ZLV_context *ctx) { ctx->presolve = 0; ctx->presolveLevelInUse = 0; }, 1, {0, 0, 0},
         {0, 0, 0}, nullptr},
        {"level 1: only equal bounds", [](ZLV_context *ctx) { ctx->presolveLevelInUse = 1; }, 1, {-1, 0, 0},
         {0, 0, 0}, "Zelvio presolve eliminated 1 variable and 0 constraints."},
        {"no passes", [](ZLV_context *ctx) { ctx->presolve_passes = 0; }, 1, {-1, 0, 0}, {0, 0, 0},
         "Zelvio presolve eliminated 1 variable and 0 constraints."},
        {"all passes", nullptr, 1, {-1, 1, 0}, {1, 1, 1},
         "Zelvio presolve eliminated 2 variables and 3 constraints."},
        {"start value may not move", [](ZLV_context *ctx) { ctx->presolveInitptInUse = 0; }, 1, {0, 1, 1},
         {1, 1, 1}, "Zelvio presolve eliminated 2 variables and 3 constraints."},
        {"mixed-integer: one pass without forcing rows", [](ZLV_context *ctx) { ctx->isMip = 1; }, 1, {-1, 0, 0},
         {1, 0, 0}, "Zelvio presolve eliminated 1 variable and 1 constraint."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PresolveFixture f(model.problem());
        ZLV_context *ctx = f.ctx;
        ctx->presolveLevelInUse = 2;
        ctx->presolveInitptInUse = 2;
        model.evaluate(ctx);
        if (r.set) r.set(ctx);
        ASSERT_EQ(f.analyze(), r.code) << f.out.text;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(ctx->varRemoved[j], r.varRemoved[j]) << j;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->conRemoved[i], r.conRemoved[i]) << i;
        if (r.summary == nullptr) EXPECT_EQ(f.out.text, "");
        else EXPECT_EQ(f.out.text, std::string(r.summary) + "\n\n");
    }
}

} // namespace
