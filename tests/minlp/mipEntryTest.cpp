/* mipEntryTest.cpp -- the mixed-integer entry points: the automatic
 * options, the older API's loaders and setters, the hand-over of a model
 * without integer variables, an older-API model under the default method,
 * the derivative check before the solve, and the child output path. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../api/hs71EvalSupport.h"
#include "minlp/minlpAutoOptions.h"
#include "minlp/minlpChildOutput.h"
#include "minlpTestSupport.h"
#include "state/minlpSubproblem.h"

using namespace minlptest;

namespace {

/* Two binaries, x0 + x1 <= 1. */
LinearMip smallMip()
{
    LinearMip p;
    p.n = 2;
    // Type 2 marks a binary variable; elsewhere in these tests 1 is a general integer and 0 a
    // continuous variable.
    p.xType = {2, 2};
    p.xLo = {0, 0};
    p.xUp = {1, 1};
    // Each pair is a variable index and its coefficient, followed by the row's lower and upper
    // limits; -1e20 serves as "no lower limit". The single row matters to later tests: mipMaxCuts
    // scales with the number of constraints, and over two binaries the row is also a GUB.
    p.addRow({{0, 1}, {1, 1}}, -1e20, 1);
    return p;
}

// Reads an option back by name. A failed lookup is reported by EXPECT, because a gtest ASSERT
// cannot be used in a function that returns a value; the start value -999 then makes the caller's
// comparison fail as well.
int getInt(ZLV_context *ctx, const char *name)
{
    int v = -999;
    EXPECT_EQ(ZLV_get_int_param_by_name(ctx, name, &v), 0) << name;
    return v;
}

} // namespace

/* One row per problem class and set of user values: what every automatic
 * option becomes, and the lines printed on the way. */
TEST(MipAutoOptions, ResolutionTable)
{
    // The user map holds what is set before the resolution, so an empty map leaves every option
    // automatic. The resolved map is compared option by option, and an option left out of it is
    // not checked. Each entry of lines must occur somewhere in the output, in no set order, and no
    // entry of absent may occur.
    struct Row {
        const char *what;
        int newApi, isLinear, isConvex, isLP;
        std::map<std::string, int> user;
        std::map<std::string, int> resolved;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // The absent pieces matter as much as the printed lines: an option can be resolved silently,
    // as mip_outinterval is in the first row, or keep the user's value, as mip_method 4 does in
    // the third. The last row covers conflicts: mip_knapsack 2 falls back to 1 under the older
    // API, and mip_method 1 becomes 3 because mip_relaxable is 0.
    const std::vector<Row> table = {
        {"older API, a MILP, all automatic",
         0, 1, 1, 1, {},
         {{"mip_method", 1}, {"mip_rootalg", 1}, {"mip_lpalg", 3}, {"mip_nodealg", 3}, {"mip_branchrule", 2},
          {"mip_selectrule", 2}, {"mip_mir", 0}, {"mip_rounding", 3}, {"mip_heuristic", 2},
          {"mip_heuristic_strategy", 1}, {"mip_heuristic_feaspump", 0}, {"mip_heuristic_misqp", 0},
          {"mip_heuristic_mpec", 0}, {"mip_heuristic_diving", 0}, {"mip_heuristic_lns", 0}, {"mip_pseudoinit", 1},
          {"mip_outinterval", 0}},
         {"The problem is identified as a MILP.\n",
          "Zelvio changing hessopt to exact (because the problem is a MILP).\n",
          "Zelvio changing mip_method from AUTO to 1.\n", "Zelvio changing mip_rootalg from AUTO to 1.\n",
          "Zelvio changing mip_lpalg from AUTO to 3.\n", "Zelvio changing mip_nodealg from AUTO to 3.\n",
          "Zelvio changing mip_branchrule from AUTO to 2.\n", "Zelvio changing mip_selectrule from AUTO to 2.\n",
          "Zelvio changing mip_mir from AUTO to 0.\n", "Zelvio changing mip_rounding from AUTO to 3.\n",
          "Zelvio changing mip_heuristic_strategy from AUTO to 1.\n",
          "Zelvio changing mip_heuristic_feaspump from AUTO to 0.\n",
          "Zelvio changing mip_heuristic_misqp from AUTO to 0.\n", "Zelvio changing mip_heuristic_mpec from AUTO to 0.\n",
          "Zelvio changing mip_heuristic_diving from AUTO to 0.\n", "Zelvio changing mip_heuristic_lns from AUTO to 0.\n",
          "Zelvio changing mip_pseudoinit from AUTO to 1.\n"},
         {"mip_heuristic from AUTO", "mip_outinterval from AUTO"}},
        {"modelling API, convex nonlinear, integers not relaxable",
         1, 0, 1, 0, {{"mip_relaxable", 0}},
         {{"mip_method", 3}, {"mip_nodealg", 0}, {"mip_branchrule", 1}, {"mip_mir", 2}, {"mip_heuristic_feaspump", 1},
          {"mip_heuristic_mpec", 1}, {"mip_heuristic_diving", 0}, {"mip_outinterval", 10}},
         {"Zelvio changing mip_method from AUTO to 3.\n", "Zelvio changing mip_branchrule from AUTO to 1.\n",
          "Zelvio changing mip_mir from AUTO to 2.\n", "Zelvio changing mip_heuristic_feaspump from AUTO to 1.\n",
          "Zelvio changing mip_heuristic_mpec from AUTO to 1.\n"},
         {"mip_nodealg from AUTO", "non-relaxable", "identified as a MILP"}},
        {"modelling API, a MILP, classic branch and bound, extensive heuristics",
         1, 1, 1, 1, {{"mip_method", 4}, {"mip_heuristic_strategy", 3}},
         {{"mip_method", 4}, {"mip_branchrule", 2}, {"mip_mir", 0}, {"mip_heuristic_diving", 31},
          {"mip_heuristic_lns", 3}, {"mip_heuristic_feaspump", 0}, {"mip_outinterval", 10}, {"mip_pseudoinit", 2}},
         {"Zelvio changing mip_branchrule from AUTO to 2.\n", "Zelvio changing mip_mir from AUTO to 0.\n",
          "Zelvio changing mip_heuristic_diving from AUTO to 31.\n", "Zelvio changing mip_heuristic_lns from AUTO to 3.\n",
          "Zelvio changing mip_pseudoinit from AUTO to 2.\n"},
         {"mip_method from AUTO", "mip_heuristic_strategy from AUTO"}},
        {"modelling API, non-convex nonlinear, HQG asked for",
         1, 0, 0, 0, {{"mip_method", 2}, {"mip_heuristic_strategy", 2}},
         {{"mip_method", 2}, {"mip_mir", 1}, {"mip_branchrule", 1}, {"mip_heuristic_diving", 31},
          {"mip_heuristic_lns", 0}, {"mip_pseudoinit", 1}},
         {"Zelvio changing mip_mir from AUTO to 1.\n", "Zelvio changing mip_heuristic_diving from AUTO to 31.\n",
          "WARNING: Option mip_method=2 not intended for nonconvex problem.\n",
          "         Recommend switching to branch and bound method.\n"},
         {}},
        {"older API, repairs of knapsack, relaxability and newpoint",
         0, 1, 1, 0, {{"mip_method", 1}, {"mip_relaxable", 0}, {"mip_knapsack", 2}, {"newpoint", 1}},
         {{"mip_method", 3}, {"mip_knapsack", 1}, {"newpoint", 1}, {"mip_mir", 0}},
         {"WARNING: Option mip_knapsack=2 is currently only valid when\n",
          "         using the new Zelvio API introduced with Zelvio 11.0.\n", "         Switching to mip_knapsack=1.\n",
          "WARNING: Option mip_method=1 not valid for problems with\n", "         non-relaxable integer variables.\n",
          "         Switching to mixed-integer SQP (MISQP) method.\n"},
         {"newpoint=1 not valid"}},
    };
    // Each row gets its own problem and instance, so no option value or printed line carries over
    // from one row to the next.
    for (const Row &r : table) {
        LinearMip p = smallMip();
        ZLV_context *ctx = loadLinearMip(p, {0, 0});
        // The user's values go in through the public setter while the instance still counts as an
        // older-API one; the problem class is written straight into the fields afterwards.
        for (const auto &u : r.user) ASSERT_EQ(ZLV_set_int_param_by_name(ctx, u.first.c_str(), u.second), 0) << u.first;
        ctx->isNewApi = r.newApi;
        ctx->putsUserData = &p; /* where a modelling-API instance keeps its print data */
        ctx->isLP = r.isLP;
        // Drops what loading and setting options printed, so the absent pieces are looked for in
        // the output of the resolution alone.
        p.text.clear();
        resolveMipAutoOptions(ctx, r.isLinear, r.isConvex);
        // The instance was built by the older API's loader and took the other value just for the
        // resolution, so the flag goes back before the getters and ZLV_free run on it.
        ctx->isNewApi = 0;
        for (const auto &v : r.resolved) EXPECT_EQ(getInt(ctx, v.first.c_str()), v.second) << r.what << ": " << v.first;
        for (const std::string &line : r.lines) EXPECT_TRUE(contains(p.text, line)) << r.what << ": " << line;
        for (const std::string &piece : r.absent) EXPECT_FALSE(contains(p.text, piece)) << r.what << ": " << piece;
        // Holds for the first and third rows: the Hessian option in use becomes exact (1),
        // although no row sets hessopt itself.
        if (r.isLP) {
            EXPECT_EQ(ctx->hessoptInUse, 1) << r.what;
        }
        // The user's own request is kept apart from the resolved value, with 0 for automatic. In
        // the last row mip_method ends as 3 while this entry still holds the requested 1.
        EXPECT_EQ(ctx->mipUserOptions[MINLP_USER_METHOD], r.user.count("mip_method") ? r.user.at("mip_method") : 0);
        EXPECT_EQ(ctx->mipMaxCuts, 5); /* 5 x mip_cutfactor 1 x one constraint */
        ZLV_free(&ctx);
    }
}

/* Start-point shifts: moves are counted, rounding is not. */
TEST(MipAutoOptions, StartPointShifts)
{
    LinearMip p;
    p.n = 3;
    p.xType = {1, 1, 0};
    // With the start point {2.5, 2.5, 0.5}, x0 lies above its upper bound 2.4 and x1 below its
    // lower bound 2.6, while x2 is inside its range. That gives one move in each direction and one
    // variable that must stay as it is.
    p.xLo = {0, 2.6, -1};
    p.xUp = {2.4, 10, 1};
    p.addRow({{0, 1}}, -1e20, 5);
    // The second argument is the start point, which the loader stores in app_x; the shifts below
    // work on that array in place.
    ZLV_context *ctx = loadLinearMip(p, {2.5, 2.5, 0.5});
    shiftAndRoundStartPoint(ctx);
    EXPECT_EQ(ctx->app_x[0], 2.0); /* 2.5 -> 2.4 -> 2 */
    EXPECT_EQ(ctx->app_x[1], 3.0); /* 2.5 -> 2.6 -> 3 */
    // x2 is continuous and within [-1, 1], so it is neither moved nor rounded: 0.5 would not
    // survive a rounding.
    EXPECT_EQ(ctx->app_x[2], 0.5);
    // Two variables were moved to a bound. The later steps 2.4 to 2 and 2.6 to 3 are roundings and
    // do not raise the count.
    EXPECT_TRUE(contains(p.text, "MISQP solver shifted start point to satisfy bounds (2 variables).\n"));
    // Puts x2 above its upper bound 1. The other two now hold 2 and 3, inside their bounds, so
    // exactly one move is left, which also exercises the singular "variable" in the message.
    ctx->app_x[2] = 3.0;
    shiftStartPointIntoBounds(ctx);
    EXPECT_TRUE(contains(p.text, "MINLP solver shifted start point to satisfy bounds (1 variable).\n"));
    ZLV_free(&ctx);
}

namespace {

// Adds nothing to the captured output; it just gives this run a type of its own.
struct Hs71Run : CapturedOutput {};

// These three adapters replace the user pointer by null before forwarding. ZLV_mip_solve is given
// the address of the run as user data, and the shared HS71 routines must not receive that object
// as theirs.
int hsFunc(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *l, double *obj, double *c,
           double *g, double *j, double *h, double *hv, void *)
{
    return hs71::legacyFunc(code, n, m, nnzJ, nnzH, x, l, obj, c, g, j, h, hv, nullptr);
}
int hsGrad(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *l, double *obj, double *c,
           double *g, double *j, double *h, double *hv, void *)
{
    return hs71::legacyGrad(code, n, m, nnzJ, nnzH, x, l, obj, c, g, j, h, hv, nullptr);
}
int hsHess(int code, int n, int m, int nnzJ, int nnzH, const double *x, const double *l, double *obj, double *c,
           double *g, double *j, double *h, double *hv, void *)
{
    return hs71::legacyHess(code, n, m, nnzJ, nnzH, x, l, obj, c, g, j, h, hv, nullptr);
}

} // namespace

/* Hock-Schittkowski 71 loaded as a mixed-integer problem whose variables
 * are all continuous: the loader warns, and ZLV_mip_solve hands the solve
 * to the continuous solver, which finds the published optimum 17.0140173. */
TEST(MipEntry, NoIntegerVariablesSolvedContinuously)
{
    Hs71Run run;
    ZLV_context *ctx = newCapturingContext(&run);
    Hs71Problem hs;
    // Type 0 for all four variables makes the problem continuous, although it is loaded through
    // the mixed-integer loader.
    std::vector<int> xType(4, 0), fnType{0, 0};
    // The loader must accept the model with return code 0: the lack of integer variables is a
    // warning, not an error.
    ASSERT_EQ(ZLV_mip_init_problem(ctx, 4, 0, 0, 0, xType.data(), hs.xLo.data(), hs.xUp.data(), 2, hs.cType.data(),
                                   fnType.data(), hs.cLo.data(), hs.cUp.data(), hs.nnzJ, hs.jacVars.data(),
                                   hs.jacCons.data(), hs.nnzH, hs.hessRows.data(), hs.hessCols.data(), hs.x0.data(),
                                   nullptr),
              0);
    EXPECT_TRUE(contains(run.text, "WARNING: There are no integer variables.  Switching to continuous solver.\n"));
    // The three routines are registered after the problem is loaded, through the same setters a
    // continuous solve uses, so the hand-over needs nothing extra from the caller.
    ASSERT_EQ(ZLV_set_func_callback(ctx, hsFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, hsGrad), 0);
    ASSERT_EQ(ZLV_set_hess_callback(ctx, hsHess), 0);
    // The multiplier array has room for the two constraints and the four variable bounds, hence 2
    // + 4 = 6 entries.
    std::vector<double> x(4), lambda(6);
    double obj = 0.0;
    EXPECT_EQ(ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &run),
              0);
    EXPECT_NEAR(obj, 17.0140173, 1e-6);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 4.7429994, 1e-6);
    // After the hand-over the instance no longer counts as a mixed-integer one, even though the
    // call came through ZLV_mip_solve.
    EXPECT_EQ(ctx->isMip, 0);
    ZLV_free(&ctx);
}

/* A mixed-integer solve goes through the whole set-up and ends at the
 * parallel tree search, which this version does not contain: -600, a line
 * that says so, nothing left in the instance. A second call without a
 * reset is refused like a second ZLV_solve, not answered with a positive
 * code that would read as success. */
/* The automatic method is the parallel tree search; a model of the older
 * API reaches it through children that forward to the user's routines
 * (which read their own userParams: a wrong one would crash them). */
TEST(MipEntry, DefaultMethodSolvesOlderApiModel)
{
    LinearMip p = smallMip();
    // The start point {1, 0} is feasible but is not the expected answer {0, 0}, so returning the
    // start point unchanged would fail the checks below.
    ZLV_context *ctx = loadLinearMip(p, {1, 0});
    // The results are preset to values that differ from the expected zeros (x to -1, obj to 1), so
    // a solve that writes nothing back is noticed. The multipliers need 1 + 2 = 3 entries.
    std::vector<double> x(2, -1.0), lambda(3);
    double obj = 1.0;
    EXPECT_EQ(ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p),
              0);
    EXPECT_TRUE(contains(p.text, "Zelvio changing mip_method from AUTO to 1.\n"));
    // The row x0 + x1 <= 1 over two binaries lets at most one of them be 1, which is what is
    // reported here as a GUB constraint.
    EXPECT_TRUE(contains(p.text, "Zelvio detected 1 GUB constraints\n"));
    EXPECT_FALSE(contains(p.text, "ERROR"));
    EXPECT_NEAR(obj, 0.0, 1e-8);
    EXPECT_NEAR(x[0], 0.0, 1e-8);
    EXPECT_NEAR(x[1], 0.0, 1e-8);
    // The getter must still answer once the solve is over, when the driver record is gone
    // (minlpSolver is null below), so the value has to live in the instance.
    EXPECT_NEAR(ZLV_get_mip_incumbent_obj(ctx), 0.0, 1e-8);
    EXPECT_EQ(ctx->returnCode, 0);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
    // This and the next two checks show the instance left tidy: not marked as solving, with no
    // driver record and no GUB data still attached.
    EXPECT_EQ(ctx->solving, 0);
    EXPECT_EQ(ctx->minlpSolver, nullptr);
    EXPECT_EQ(ctx->gubs, nullptr);
    // The instance is now in the finished state, and a repeated solve without a reset is refused
    // with -515 rather than run again.
    EXPECT_EQ(ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &p),
              -515);
    ZLV_free(&ctx);
}

namespace {

// Registered where a 64-bit function routine is wanted. It forwards to the 32-bit linearFunc, so
// both widths evaluate the same problem and differ just in the type of the nonzero counts.
int linearFunc64(int code, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                 double *obj, double *c, double *g, double *jac, double *h, double *hv, void *user)
{
    // Narrowing the counts loses nothing here: the problem has two Jacobian nonzeros and no
    // Hessian entries.
    return linearFunc(code, n, m, static_cast<int>(nnzJ), static_cast<int>(nnzH), x, lambda, obj, c, g, jac, h, hv,
                      user);
}
// The gradient counterpart of linearFunc64, with the same narrowing and the same user pointer
// passed through.
int linearGrad64(int code, int n, int m, int64_t nnzJ, int64_t nnzH, const double *x, const double *lambda,
                 double *obj, double *c, double *g, double *jac, double *h, double *hv, void *user)
{
    return linearGrad(code, n, m, static_cast<int>(nnzJ), static_cast<int>(nnzH), x, lambda, obj, c, g, jac, h, hv,
                      user);
}
/* The problem has no residuals: these routines are only registered. */
int noResiduals(int, int, int, const double *, double *, double *, void *) { return 0; }
// The 64-bit form differs from noResiduals in its count argument alone; one body serves as both
// residual and Jacobian routine because the two setters take the same signature.
int noResiduals64(int, int, int64_t, const double *, double *, double *, void *) { return 0; }
int noResidualsNvec(int, int, int, int64_t, const double *, double *, double *, int, int *, void *) { return 0; }

// Each value stands for one registration call in registerRoutine, which lets a table row describe
// its set of user routines as a plain list.
enum Routine { F32, F64, G32, G64, R32, J32, RN, JN, R64, J64 };

// Registers one routine on an instance whose problem is already loaded. Each call is checked by
// EXPECT, so a refused registration shows up in the test while the remaining routines are still
// registered.
void registerRoutine(ZLV_context *ctx, Routine r)
{
    switch (r) {
    case F32: EXPECT_EQ(ZLV_set_func_callback(ctx, linearFunc), 0); break;
    case F64: EXPECT_EQ(ZLV_set_func_callback64(ctx, linearFunc64), 0); break;
    case G32: EXPECT_EQ(ZLV_set_grad_callback(ctx, linearGrad), 0); break;
    case G64: EXPECT_EQ(ZLV_set_grad_callback64(ctx, linearGrad64), 0); break;
    case R32: EXPECT_EQ(ZLV_lsq_set_res_callback(ctx, noResiduals), 0); break;
    case J32: EXPECT_EQ(ZLV_lsq_set_jac_callback(ctx, noResiduals), 0); break;
    case RN: EXPECT_EQ(ZLV_lsq_set_res_callback_nvec(ctx, noResidualsNvec), 0); break;
    case JN: EXPECT_EQ(ZLV_lsq_set_jac_callback_nvec(ctx, noResidualsNvec), 0); break;
    case R64: EXPECT_EQ(ZLV_lsq_set_res_callback64(ctx, noResiduals64), 0); break;
    case J64: EXPECT_EQ(ZLV_lsq_set_jac_callback64(ctx, noResiduals64), 0); break;
    }
}

// What one run leaves behind: the solve's return code, whether the heading of the derivative check
// was printed, and the whole output for failure messages and text comparisons.
struct CheckRun {
    int status;
    bool checked;
    std::string text;
};

/* The small problem with the given variable types and only the given
 * routines, solved by ZLV_mip_solve (mip) or ZLV_solve with derivcheck 1 and
 * derivcheck_terminate 2:
 * the solve ends right after the check (or after skipping it). */
CheckRun checkThenStop(std::vector<int> xType, const std::vector<Routine> &routines, int gradopt, bool mip)
{
    LinearMip p = smallMip();
    // The caller's types replace the binaries, while bounds, row and coefficients stay the same;
    // the continuous and the mixed run thus differ just in the types and the entry point.
    p.xType = std::move(xType);
    ZLV_context *ctx = newCapturingContext(&p);
    // The model is loaded without a Hessian pattern and no Hessian routine is registered, so
    // hessopt is set to a value other than exact (1).
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "hessopt", 2), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "gradopt", gradopt), 0);
    std::vector<int> fnType(1, 1);
    std::vector<double> x0{1, 0};
    EXPECT_EQ(ZLV_mip_init_problem(ctx, p.n, 0, 1, 1, p.xType.data(), p.xLo.data(), p.xUp.data(), 1, p.cType.data(),
                                   fnType.data(), p.cLo.data(), p.cUp.data(), static_cast<int>(p.jacValues.size()),
                                   p.jacVars.data(), p.jacCons.data(), 0, nullptr, nullptr, x0.data(), nullptr),
              0);
    // Registration follows the load, in the order the row lists the routines. A row with a value
    // routine alone leaves the instance without any gradient routine.
    for (Routine r : routines) registerRoutine(ctx, r);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "derivcheck", 1), 0);
    EXPECT_EQ(ZLV_set_int_param_by_name(ctx, "derivcheck_terminate", 2), 0);
    std::vector<double> x(2), lambda(3);
    double obj = 0.0;
    // Both entry points take the same arguments, so a difference in status or output comes from
    // the entry point and the variable types.
    const int status = mip ? ZLV_mip_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, &p)
                           : ZLV_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &p);
    // Must be read before ZLV_free. The mixed run keeps its flag, as no hand-over to the
    // continuous solver takes place with two binaries.
    EXPECT_EQ(ctx->isMip, mip ? 1 : 0);
    ZLV_free(&ctx);
    // The captured text belongs to the local problem p and not to the instance, so it can still be
    // searched after ZLV_free.
    return {status, contains(p.text, "Zelvio Derivative Check Information\n"), p.text};
}

} // namespace

/* The derivative check before a mixed-integer solve takes the routines the
 * continuous solve takes, pair by pair: a function and a gradient routine
 * of either width (also of different widths), and each least-squares
 * residual and Jacobian pair; a value routine alone is skipped by both with
 * the same warning. The check is of the registered routines only, so the
 * least-squares pairs need no residuals in the problem. */
TEST(MipEntry, DerivativeCheckTakesWhatTheContinuousSolveTakes)
{
    // These are single lines of longer warnings; the first must appear exactly when the check is
    // skipped, the second is compared between the two runs.
    const std::string skipped = "         Skipping the derivative check.\n";
    const std::string noGradient = "         was provided for gradient (first derivative) evaluations.\n";
    // The gradopt value is 1 where the row registers a gradient or Jacobian routine and 2 where it
    // registers a value routine alone.
    struct Row {
        const char *what;
        std::vector<Routine> routines;
        int gradopt;
        bool checked;
    };
    const std::vector<Row> rows = {
        {"32-bit function and gradient", {F32, G32}, 1, true},
        {"64-bit function and gradient", {F64, G64}, 1, true},
        {"32-bit function, 64-bit gradient", {F32, G64}, 1, true},
        {"64-bit function, 32-bit gradient", {F64, G32}, 1, true},
        {"least-squares pair", {R32, J32}, 1, true},
        {"least-squares pair, one residual per call", {RN, JN}, 1, true},
        {"least-squares pair, 64-bit", {R64, J64}, 1, true},
        {"function alone", {F32}, 2, false},
        {"residuals alone", {R64}, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Type 0 makes both variables continuous for ZLV_solve; the next run uses type 2, binary,
        // for ZLV_mip_solve with the same routines and gradopt.
        const CheckRun continuous = checkThenStop({0, 0}, row.routines, row.gradopt, false);
        const CheckRun mixed = checkThenStop({2, 2}, row.routines, row.gradopt, true);
        EXPECT_EQ(continuous.checked, row.checked) << continuous.text;
        EXPECT_EQ(mixed.checked, row.checked) << mixed.text;
        EXPECT_EQ(contains(mixed.text, skipped), !row.checked);
        // Compared with the continuous run instead of a fixed expectation, so the two entry points
        // must agree on this warning line whichever way it goes.
        EXPECT_EQ(contains(mixed.text, noGradient), contains(continuous.text, noGradient));
        EXPECT_EQ(contains(mixed.text, "Derivative check passed.\n"), row.checked);
        // The finishing code is expected in the skipped rows too: derivcheck_terminate 2 ends the
        // solve at this point whether or not a check was made.
        EXPECT_EQ(continuous.status, ZLV_RC_DERIVCHECK_FINISHED);
        EXPECT_EQ(mixed.status, ZLV_RC_DERIVCHECK_FINISHED);
        EXPECT_TRUE(contains(mixed.text, "EXIT: Derivative check finished.\n"));
    }
}

// Covers refusal before a problem is loaded, bad arguments, calls that are accepted but ignored,
// and the counters the accepted calls leave behind.
TEST(MipEntry, SettersRefuseAndWarn)
{
    CapturedOutput out;
    ZLV_context *empty = newCapturingContext(&out);
    int prio[2] = {1, 1};
    // No problem has been loaded into this instance, so there are no variables to attach a
    // priority or a strategy to, and both setters return -515.
    EXPECT_EQ(ZLV_mip_set_branching_priorities(empty, prio), -515);
    EXPECT_EQ(ZLV_mip_set_intvar_strategy(empty, 0, 1), -515);
    ZLV_free(&empty);

    LinearMip p;
    p.n = 3;
    // One general integer, one continuous and one binary variable, so index 1 can serve as the
    // valid index that is not an integer variable.
    p.xType = {1, 0, 2};
    p.xLo = {0, 0, 0};
    p.xUp = {5, 5, 1};
    p.addRow({{0, 1}, {2, 1}}, -1e20, 3);
    ZLV_context *ctx = loadLinearMip(p, {0, 0, 0});
    // The line is the complete expected output of the call, compared for equality; an empty string
    // therefore demands that the call prints nothing.
    struct Call {
        int index, strategy, rc;
        const char *line;
    };
    // Index 3 is the first one past the end for n = 3. Index 1 is in range but continuous: the
    // call returns 0 after its warning and must change nothing.
    const Call calls[] = {
        {-1, 1, -515, "ERROR: A negative variable index was passed to ZLV_mip_set_intvar_strategy.\n       xIndex=-1.\n"},
        {3, 1, -515,
         "ERROR: Variable index passed to ZLV_mip_set_intvar_strategy is out of bounds\n"
         "       xIndex=3 (must be less than 3).\n"},
        {0, 3, -515, "ERROR: Invalid strategy value passed to ZLV_mip_set_intvar_strategy.\n       xStrategy=3.\n"},
        {1, 1, 0,
         "WARNING: Index 1 passed to ZLV_mip_set_intvar_strategy does not\n"
         "         correspond to an integer variable, ignoring.\n"},
        {0, 1, 0, ""},
        {2, 2, 0, ""},
        {0, 1, 0, ""},
    };
    for (const Call &c : calls) {
        p.text.clear();
        EXPECT_EQ(ZLV_mip_set_intvar_strategy(ctx, c.index, c.strategy), c.rc) << c.line;
        EXPECT_EQ(p.text, c.line);
    }
    /* A variable set twice counts twice. */
    EXPECT_EQ(ctx->numIntStrategyRelax, 2);
    // Just the call for index 2 asked for strategy 2, so this count is 1, while the two accepted
    // calls for index 0 went into the count above.
    EXPECT_EQ(ctx->numIntStrategyMpec, 1);
    // The ignored call left the continuous x1 without a strategy, stored as -1.
    EXPECT_EQ(ctx->mipIntStrategies[1], -1);

    int priorities[3] = {4, 7, 0};
    EXPECT_EQ(ZLV_mip_set_branching_priorities(ctx, priorities), 0);
    EXPECT_EQ(ctx->numBranchPriorities, 1); /* the continuous x1 and the 0 do not count */
    EXPECT_EQ(ctx->branchPriorities[0], 4);
    // The 7 passed for the continuous x1 is not kept; its stored priority is 0.
    EXPECT_EQ(ctx->branchPriorities[1], 0);
    // A null array is a valid request to drop the priorities: the stored array disappears and the
    // count returns to 0.
    EXPECT_EQ(ZLV_mip_set_branching_priorities(ctx, nullptr), 0);
    EXPECT_EQ(ctx->branchPriorities, nullptr);
    EXPECT_EQ(ctx->numBranchPriorities, 0);
    ZLV_free(&ctx);
}

/* A child's output reaches the parent as text: a name holding '%' must not
 * act as a conversion. */
TEST(MipEntry, ChildOutputIsPassedAsText)
{
    CapturedOutput out;
    ZLV_context *parent = newCapturingContext(&out);
    TempDir dir;
    FILE *debug = fopen(dir.file("zdbg_mip.log").c_str(), "w");
    ASSERT_NE(debug, nullptr);
    // Value-initialization clears every field that is not set below.
    MINLP_subproblem_record rec{};
    rec.parentCtx = parent;
    rec.mipOutLevel = 3;
    rec.isRoot = 1;
    rec.debugOn = 1;
    rec.outSub = 1;
    rec.debugFile = debug;
    // As a format string this text would make %n write through, and %s read from, arguments that
    // were never passed; "100% 1" also holds a stray percent sign. The copies must match it
    // character for character.
    const char *text = "       x%n%s%d  100% 1.5e+00\n";
    EXPECT_EQ(minlpCallbackPuts(text, &rec), 0);
    // Closing flushes the buffered text, so the file can be read back. The record still holds the
    // closed pointer, which is why debugOn is cleared before the next call.
    fclose(debug);
    EXPECT_EQ(out.text, text);
    EXPECT_EQ(readFile(dir.file("zdbg_mip.log")), text);
    // With isRoot at 0 the parent receives nothing, although outSub and the output level are
    // unchanged; the callback still returns 0.
    rec.isRoot = 0;
    rec.debugOn = 0;
    out.text.clear();
    EXPECT_EQ(minlpCallbackPuts("quiet\n", &rec), 0);
    EXPECT_EQ(out.text, "");
    // A missing record is tolerated: the text is dropped and the call returns 0.
    EXPECT_EQ(minlpCallbackPuts("none\n", nullptr), 0);
    ZLV_free(&parent);
}
