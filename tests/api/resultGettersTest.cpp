/*
 * resultGettersTest.cpp -- the getters of solve results.
 *
 * No solve is needed: the getters read what the instance holds, so each
 * test writes the result fields a solve would leave (or builds the
 * derivative structures as the solve does) and reads them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "context/zlvTimers.h"
#include "presolve/presolveRecord.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"
#include "zvTableSupport.h"

namespace {

/* A modelling-API instance with nV variables, nC constraints and nR
 * residuals (a count below 0: the add function never called). */
struct ResultInstance : ZvTestInstance {
    ResultInstance(int nV, int nC, int nR = -1)
    {
        // The add functions write the new indices here, so no count passed to this constructor may
        // exceed 16.
        std::vector<int> idx(16);
        // A braced list is evaluated from left to right, so variables are added before constraints
        // and constraints before residuals.
        const int added[3] = {nV >= 0 ? ZV_add_vars(ctx, nV, idx.data()) : 0,
                              nC >= 0 ? ZV_add_cons(ctx, nC, idx.data()) : 0,
                              nR >= 0 ? ZV_add_rsds(ctx, nR, idx.data()) : 0};
        for (int rc : added) EXPECT_EQ(rc, 0);
        // Later checks on the text must see only what the test itself provokes.
        out.text.clear();
    }
};

/* ---- Values and multipliers --------------------------------------------------- */

TEST(ResultGetters, BeforeAnySolveReturnStartValuesAndEmptyStructures)
{
    ResultInstance inst(3, 1);
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_set_var_primal_init_value(ctx, 1, 2.5), 0);
    // Prefilled with -9, so that an entry the getter fails to write cannot pass for a start value
    // of 0.
    std::vector<double> x(3, -9.0);
    EXPECT_EQ(ZV_get_var_primal_values_all(ctx, x.data()), 0);
    EXPECT_EQ(x, (std::vector<double>{0.0, 2.5, 0.0}));

    int64_t nnz = -1;
    EXPECT_EQ(ZV_get_jacobian_nnz(ctx, &nnz), 0);
    EXPECT_EQ(nnz, 0);
    // With no structure assembled the call succeeds but has nothing to copy, and the -7 marks must
    // survive.
    int cons[1] = {-7}, vars[1] = {-7};
    double jac[1] = {-7.0};
    EXPECT_EQ(ZV_get_jacobian_values(ctx, cons, vars, jac), 0);
    EXPECT_EQ(cons[0], -7);
    EXPECT_EQ(jac[0], -7.0);
    EXPECT_EQ(ZV_get_hessian_nnz(ctx, &nnz), 0);
    EXPECT_EQ(nnz, 0);
}

TEST(ResultGetters, ValuesComeFromTheirOwnFieldsAndIndices)
{
    ResultInstance inst(3, 2, -1);
    ZLV_context *ctx = inst.ctx;
    /* What a solve leaves: x, constraint values, constraint multipliers
     * first and then bound multipliers. */
    for (int j = 0; j < 3; ++j) ctx->app_x[j] = 10.0 + j;
    ctx->app_c[0] = 0.5;
    ctx->app_c[1] = 1.5;
    // With two constraints, variable j has its multiplier at position 2 + j: variable 2 reads
    // lambda[4] = 0.3 and variable 0 reads lambda[2] = 0.1.
    const double lambda[5] = {-1.0, -2.0, 0.1, 0.2, 0.3};
    for (int k = 0; k < 5; ++k) ctx->app_lambda[k] = lambda[k];

    // The indices run backwards on purpose: results must follow the order of the request, not that
    // of the variables.
    const int order[2] = {2, 0};
    double two[2];
    EXPECT_EQ(ZV_get_var_primal_values(ctx, 2, order, two), 0);
    EXPECT_EQ(two[0], 12.0);
    EXPECT_EQ(two[1], 10.0);
    EXPECT_EQ(ZV_get_var_dual_values(ctx, 2, order, two), 0);
    EXPECT_EQ(two[0], 0.3);
    EXPECT_EQ(two[1], 0.1);
    double one = 0.0;
    EXPECT_EQ(ZV_get_var_dual_value(ctx, 1, &one), 0);
    EXPECT_EQ(one, 0.2);

    double c[2];
    EXPECT_EQ(ZV_get_con_values_all(ctx, c), 0);
    EXPECT_EQ(c[0], 0.5);
    EXPECT_EQ(c[1], 1.5);
    EXPECT_EQ(ZV_get_con_dual_values_all(ctx, c), 0);
    EXPECT_EQ(c[0], -1.0);
    EXPECT_EQ(c[1], -2.0);
    EXPECT_EQ(ZV_get_con_dual_value(ctx, 1, &one), 0);
    EXPECT_EQ(one, -2.0);

    double x[3];
    int status = 1;
    double obj = 0.0;
    ctx->app_obj = 4.25;
    // The planted code has to come back through status while the call itself returns 0, so the
    // getter must not overwrite returnCode before reading it.
    ctx->returnCode = -401;
    // The multiplier array takes constraints and variables together, 2 + 3 = 5 values.
    std::vector<double> all(5);
    EXPECT_EQ(ZV_get_solution(ctx, &status, &obj, x, all.data()), 0);
    EXPECT_EQ(status, -401);
    EXPECT_EQ(obj, 4.25);
    EXPECT_EQ(x[2], 12.0);
    EXPECT_EQ(all, std::vector<double>(lambda, lambda + 5));
    EXPECT_EQ(ZV_get_obj_value(ctx, &obj), 0);
    EXPECT_EQ(obj, 4.25);
}

TEST(ResultGetters, ResidualValues)
{
    ResultInstance inst(2, -1, 3);
    ZLV_context *ctx = inst.ctx;
    // Gives 0, 0.5 and 1.0; the distinct values show which index was read.
    for (int k = 0; k < 3; ++k) ctx->rsdValues[k] = 0.5 * k;
    double r[3] = {};
    EXPECT_EQ(ZV_get_rsd_values_all(ctx, r), 0);
    EXPECT_EQ(r[2], 1.0);
    EXPECT_EQ(ZV_get_rsd_value(ctx, 1, &r[0]), 0);
    EXPECT_EQ(r[0], 0.5);
}

/* Argument refusals of the array getters: code and first message line;
 * the instance stays usable and the refusal is the stored return code. */
TEST(ResultGetters, ArrayGetterRefusalsLeaveTheInstanceUsable)
{
    struct Row {
        const char *what;
        // The lambdas capture the index and value arrays by reference, which a plain function
        // pointer could not hold.
        std::function<int(ZLV_context *)> call;
        int code;
        // Only the first line is compared, because a refusal may add further lines, such as the
        // valid range.
        std::string firstLine;
    };
    // Three indices only, so the row that passes a count of 4 relies on the count being refused
    // before any index is read.
    const int good[3] = {0, 1, 2};
    const int bad[2] = {0, 5};
    double values[4];
    // Several rows fix the order of the checks. The Jacobian row call passes null arrays as well
    // as row 3, and the row index is reported first; the Hessian call passes three null arrays,
    // and indexVars1 is the one named.
    const std::vector<Row> rows = {
        {"negative count", [&](ZLV_context *c) { return ZV_get_var_primal_values(c, -1, good, values); }, -526,
         "ERROR: The number of variables passed to ZV_get_var_primal_values() must be non-negative."},
        {"count above", [&](ZLV_context *c) { return ZV_get_var_dual_values(c, 4, good, values); }, -526,
         "ERROR: The number of variables passed to ZV_get_var_dual_values() must not exceed 3."},
        {"NULL indices", [&](ZLV_context *c) { return ZV_get_var_primal_values(c, 1, nullptr, values); }, -517,
         "ERROR: Parameter indexVars passed to ZV_get_var_primal_values() is NULL."},
        {"NULL values", [&](ZLV_context *c) { return ZV_get_var_primal_values(c, 1, good, nullptr); }, -517,
         "ERROR: Parameter values passed to ZV_get_var_primal_values() is NULL."},
        {"NULL c", [&](ZLV_context *c) { return ZV_get_con_values(c, 1, good, nullptr); }, -517,
         "ERROR: Parameter c passed to ZV_get_con_values() is NULL."},
        {"NULL r", [&](ZLV_context *c) { return ZV_get_rsd_values(c, 1, good, nullptr); }, -517,
         "ERROR: Parameter r passed to ZV_get_rsd_values() is NULL."},
        {"variable index", [&](ZLV_context *c) { return ZV_get_var_primal_values(c, 2, bad, values); }, -528,
         "ERROR: Variable index 5 outside of range."},
        {"constraint index", [&](ZLV_context *c) { return ZV_get_con_dual_values(c, 2, bad, values); }, -510,
         "ERROR: Constraint index 5 outside of range."},
        {"residual index", [&](ZLV_context *c) { return ZV_get_rsd_values(c, 2, bad, values); }, -532,
         "ERROR: Residual index 5 outside of range."},
        {"violation index array", [&](ZLV_context *c) { return ZV_get_var_viols(c, 1, nullptr, nullptr, nullptr, values); },
         -517, "ERROR: Parameter indexVars passed to ZV_get_var_viols() is NULL."},
        {"Jacobian row", [&](ZLV_context *c) { return ZV_get_jacobian_values_one(c, 3, nullptr, nullptr); }, -510,
         "ERROR: Constraint index 3 outside of range."},
        {"Hessian arrays", [&](ZLV_context *c) { return ZV_get_hessian_values(c, nullptr, nullptr, nullptr); }, -517,
         "ERROR: Parameter indexVars1 passed to ZV_get_hessian_values() is NULL."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Three of each kind, so a count of 4 is one too many and index 5 is out of range for
        // variables, constraints and residuals alike.
        ResultInstance inst(3, 3, 3);
        EXPECT_EQ(row.call(inst.ctx), row.code);
        EXPECT_EQ(inst.firstLine(), row.firstLine);
        EXPECT_EQ(inst.ctx->returnCode, row.code);
        // This is where getters differ from the setters in the objective tests: the refusal is
        // stored in returnCode, but the instance does not die and solveState stays 0.
        EXPECT_EQ(inst.ctx->dead, 0);
        EXPECT_EQ(inst.ctx->solveState, 0);
        // Starts at -1, so the 0.0 checked below must have been written by the getter.
        double v = -1.0;
        EXPECT_EQ(ZV_get_var_primal_value(inst.ctx, 0, &v), 0) << "the instance stays usable";
        EXPECT_EQ(v, 0.0);
    }
}

TEST(ResultGetters, EntryChecksOfTheGetters)
{
    testing::internal::CaptureStderr();
    double v;
    EXPECT_EQ(ZV_get_var_primal_value(nullptr, 0, &v), -516);
    EXPECT_EQ(ZV_get_presolve_error(nullptr, nullptr, nullptr, nullptr, nullptr), -516);
    int count;
    EXPECT_EQ(ZV_get_number_iters(nullptr, &count), -516);
    EXPECT_EQ(ZV_get_mip_incumbent_x(nullptr, &v), -516);
    const std::string err = testing::internal::GetCapturedStderr();
    // The single-value getter was called, yet the message carries the name of the array getter
    // ZV_get_var_primal_values.
    EXPECT_NE(err.find("Fatal: ZV_get_var_primal_values() passed NULL for zelvio context pointer."), std::string::npos);
    EXPECT_NE(err.find("Fatal: ZV_get_presolve_error() passed NULL"), std::string::npos);

    /* Before ZV_add_vars the variable getters refuse the call order. */
    ResultInstance early(-1, -1);
    // The call-order check comes before any copying, so one double is enough as the output here.
    EXPECT_EQ(ZV_get_var_primal_values_all(early.ctx, &v), -515);
    EXPECT_EQ(early.firstLine(), "ERROR: ZV_add_var*() must be called before ZV_get_var_primal_values_all().");

    /* A dead instance: getters with the dead test answer -515 silently,
     * the counters, the objective type and the mixed-integer results still
     * answer. */
    ResultInstance dead(2, 1);
    // The flag is set by hand, so no earlier message or return code interferes with what the
    // getters do.
    dead.ctx->dead = 1;
    dead.ctx->numIters = 7;
    EXPECT_EQ(ZV_get_var_primal_value(dead.ctx, 0, &v), -515);
    EXPECT_EQ(ZV_get_obj_value(dead.ctx, &v), -515);
    int64_t nnz;
    EXPECT_EQ(ZV_get_jacobian_nnz(dead.ctx, &nnz), -515);
    EXPECT_EQ(dead.out.text, "");
    EXPECT_EQ(ZV_get_number_iters(dead.ctx, &count), 0);
    EXPECT_EQ(count, 7);
    // Starts at 9 to make the write visible; -1 is the type of a model whose objective was never
    // given a term.
    int type = 9;
    EXPECT_EQ(ZV_get_obj_type(dead.ctx, &type), 0);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(ZV_get_mip_number_nodes(dead.ctx, &count), 0);
}

/* ---- Violations ---------------------------------------------------------------------- */

TEST(ResultGetters, IntegerVariableViolations)
{
    ResultInstance inst(3, -1);
    ZLV_context *ctx = inst.ctx;
    // Only variables 0 and 1 become integer. Variable 2 holds the same 2.4 as variable 0, so the
    // difference in the results comes from the type alone.
    const int types[2] = {1, 1};
    const int idx[2] = {0, 1};
    ASSERT_EQ(ZV_set_var_types(ctx, 2, idx, types), 0);
    // The bounds are wide enough that no bound violation can mix with the integrality results.
    const double lo[2] = {0.0, 0.0}, up[2] = {10.0, 10.0};
    ASSERT_EQ(ZV_set_var_lobnds(ctx, 2, idx, lo), 0);
    ASSERT_EQ(ZV_set_var_upbnds(ctx, 2, idx, up), 0);
    ctx->app_x[0] = 2.4;
    ctx->app_x[1] = 2.6;
    ctx->app_x[2] = 2.4; /* continuous: no integrality */
    // The last check in this test relies on this default: a distance of 1e-10 passes only because
    // it is below 1e-8.
    ASSERT_EQ(ctx->mip_integer_tol, 1e-8);

    int bnd[3], integ[3];
    double viols[3];
    ASSERT_EQ(ZV_get_var_viols_all(ctx, bnd, integ, viols), 0);
    EXPECT_EQ(bnd[0], 0);
    // The sign tells on which side of the value the nearest integer lies: -1 for 2.4, whose
    // integer 2 is below, and 1 for 2.6, whose integer 3 is above. The amount is the distance to
    // it, 0.4 in both cases, compared with a margin because neither number is exact in binary.
    EXPECT_EQ(integ[0], -1) << "2.4 is nearer 2";
    EXPECT_NEAR(viols[0], 0.4, 1e-12);
    EXPECT_EQ(bnd[1], 0);
    EXPECT_EQ(integ[1], 1) << "2.6 is nearer 3";
    EXPECT_NEAR(viols[1], 0.4, 1e-12);
    EXPECT_EQ(integ[2], 0);
    EXPECT_EQ(viols[2], 0.0);

    /* Any output may be left out. */
    double v = -1.0;
    // The two null flags are skipped and the amount is still written.
    EXPECT_EQ(ZV_get_var_viol(ctx, 1, nullptr, nullptr, &v), 0);
    EXPECT_NEAR(v, 0.4, 1e-12);
    /* At an integer within mip_integer_tol: integral. */
    ctx->app_x[0] = 3.0 + 1e-10;
    EXPECT_EQ(ZV_get_var_viol(ctx, 0, &bnd[0], &integ[0], &viols[0]), 0);
    EXPECT_EQ(integ[0], 0);
}

TEST(ResultGetters, BoundViolationsAndTolerances)
{
    ResultInstance inst(4, 2);
    ZLV_context *ctx = inst.ctx;
    ASSERT_EQ(ZV_set_var_lobnd(ctx, 0, -1e24), 0); /* beyond bndrange 1e20 */
    ASSERT_EQ(ZV_set_var_lobnd(ctx, 1, 1.0), 0);
    ASSERT_EQ(ZV_set_var_upbnd(ctx, 2, 1.0), 0);
    ASSERT_EQ(ZV_set_var_upbnd(ctx, 3, 1.0), 0);
    // Variable 3 gets a tolerance of its own; the others are judged by the general one.
    ASSERT_EQ(ZV_set_var_feastol(ctx, 3, 0.5), 0);
    ctx->app_x[0] = -1e25;
    ctx->app_x[1] = 0.5;     /* 0.5 below its lower bound */
    ctx->app_x[2] = 1.0001;  /* 1e-4 above, beyond the tolerance 1e-6 */
    ctx->app_x[3] = 1.25;    /* above, but within its own tolerance 0.5 */
    // Set by hand because no solve has filled it in.
    ctx->feasErrorScale = 1.0; /* tolerance min(1 * feastol, feastolabs) = 1e-6 */

    int bnd[4], integ[4];
    double viols[4];
    ASSERT_EQ(ZV_get_var_viols_all(ctx, bnd, integ, viols), 0);
    EXPECT_EQ(bnd[0], 0) << "a bound beyond bndrange does not count";
    // The value -1e25 does lie below the given bound -1e24, but a bound of that size counts as no
    // bound, so even the amount is 0.
    EXPECT_EQ(viols[0], 0.0);
    EXPECT_EQ(bnd[1], -1);
    EXPECT_EQ(viols[1], 0.5);
    // An excess of 1e-4 is a hundred times the tolerance 1e-6, so the upper side is flagged with
    // 1.
    EXPECT_EQ(bnd[2], 1);
    EXPECT_NEAR(viols[2], 1e-4, 1e-12);
    // The flag and the amount follow different rules: 1.25 is 0.25 above the bound and within the
    // tolerance 0.5, so the flag is 0 although the amount is not.
    EXPECT_EQ(bnd[3], 0);
    EXPECT_EQ(viols[3], 0.25) << "the violation is reported whatever the tolerance";

    // Constraint 0 has the value 1 against a lower bound of 2, which gives the flag -1 and the
    // amount 1. Constraint 1 is limited at 2e20, beyond bndrange, so its value 3e20 violates
    // nothing.
    ASSERT_EQ(ZV_set_con_lobnd(ctx, 0, 2.0), 0);
    ASSERT_EQ(ZV_set_con_upbnd(ctx, 1, 2e20), 0);
    ctx->app_c[0] = 1.0;
    ctx->app_c[1] = 3e20;
    int infeas[2];
    EXPECT_EQ(ZV_get_con_viols_all(ctx, infeas, viols), 0);
    EXPECT_EQ(infeas[0], -1);
    EXPECT_EQ(viols[0], 1.0);
    EXPECT_EQ(infeas[1], 0);
    EXPECT_EQ(viols[1], 0.0);

    /* Nothing is written when every output is left out. */
    EXPECT_EQ(ZV_get_con_viol(ctx, 0, nullptr, nullptr), 0);
}

/* ---- Counters, errors, times, objective -------------------------------------------- */

TEST(ResultGetters, CountersErrorsAndTimes)
{
    ResultInstance inst(1, -1);
    ZLV_context *ctx = inst.ctx;
    // Each counter gets a different number, so a getter that reads its neighbour's field is
    // caught.
    ctx->numFCevals = 11;
    ctx->numGAevals = 12;
    ctx->numHevals = 13;
    ctx->numHVevals = 14;
    ctx->numIters = 15;
    ctx->numCGiters = 16;
    // The relative errors are the absolute ones divided by their scales: 2 / 4 = 0.5 and 3 / 2 =
    // 1.5.
    ctx->absFeasError = 2.0;
    ctx->feasErrorScale = 4.0;
    ctx->absOptError = 3.0;
    ctx->optErrorScale = 2.0;
    int c[6];
    EXPECT_EQ(ZV_get_number_FC_evals(ctx, &c[0]), 0);
    EXPECT_EQ(ZV_get_number_GA_evals(ctx, &c[1]), 0);
    EXPECT_EQ(ZV_get_number_H_evals(ctx, &c[2]), 0);
    EXPECT_EQ(ZV_get_number_HV_evals(ctx, &c[3]), 0);
    EXPECT_EQ(ZV_get_number_iters(ctx, &c[4]), 0);
    EXPECT_EQ(ZV_get_number_cg_iters(ctx, &c[5]), 0);
    EXPECT_EQ(std::vector<int>(c, c + 6), (std::vector<int>{11, 12, 13, 14, 15, 16}));
    double e[4];
    EXPECT_EQ(ZV_get_abs_feas_error(ctx, &e[0]), 0);
    EXPECT_EQ(ZV_get_rel_feas_error(ctx, &e[1]), 0);
    EXPECT_EQ(ZV_get_abs_opt_error(ctx, &e[2]), 0);
    EXPECT_EQ(ZV_get_rel_opt_error(ctx, &e[3]), 0);
    EXPECT_EQ(std::vector<double>(e, e + 4), (std::vector<double>{2.0, 0.5, 3.0, 1.5}));
    EXPECT_EQ(ZV_get_number_iters(ctx, nullptr), -517);

    /* A mixed-integer solve is timed on its own slots. */
    ctx->timers->cpuTotal[0] = 1.5f;
    // The times are stored as floats and read as doubles. Values such as 2.5 are exact in both, so
    // the equality checks hold.
    ctx->timers->wallTotal[0] = 2.5f;
    ctx->timers->cpuTotal[2] = 3.5f;
    // The mixed-integer times sit at different positions in the two arrays, 2 for cpu and 23 for
    // wall.
    ctx->timers->wallTotal[23] = 4.5f;
    double t;
    EXPECT_EQ(ZV_get_solve_time_cpu(ctx, &t), 0);
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(ZV_get_solve_time_real(ctx, &t), 0);
    EXPECT_EQ(t, 2.5);
    // The same getters are called again: this flag alone switches them to the other slots.
    ctx->isMip = 1;
    EXPECT_EQ(ZV_get_solve_time_cpu(ctx, &t), 0);
    EXPECT_EQ(t, 3.5);
    EXPECT_EQ(ZV_get_solve_time_real(ctx, &t), 0);
    EXPECT_EQ(t, 4.5);
}

/* ---- Structures ---------------------------------------------------------------------- */

TEST(ResultGetters, JacobianAndObjectiveGradientAfterAssembly)
{
    StructInstance s(3, 2);
    ZLV_context *ctx = s.ctx;
    /* c0 = 2 x2 + x0, c1 = 4 x1; objective 5 x2 + x1 (x1 given twice). */
    const int cons[3] = {0, 0, 1}, vars[3] = {2, 0, 1};
    const double coefs[3] = {2.0, 1.0, 4.0};
    // Row 0 is given with variable 2 before variable 0, so the order 0, 2 expected below has to
    // come from the assembly.
    ASSERT_EQ(ZV_add_con_linear_struct(ctx, 3, cons, vars, coefs), 0);
    const int ov[3] = {2, 1, 1};
    const double oc[3] = {5.0, 0.5, 0.5};
    ASSERT_EQ(ZV_add_obj_linear_struct(ctx, 3, ov, oc), 0);
    ASSERT_EQ(s.assemble(), 0);
    // Overwrites the values with 100, 101 and 102 by position, which shows which stored entry each
    // getter reads.
    for (int64_t k = 0; k < ctx->app_nnzJ; ++k) ctx->app_jac[k] = 100.0 + k;

    int64_t nnz = 0;
    ASSERT_EQ(ZV_get_jacobian_nnz(ctx, &nnz), 0);
    ASSERT_EQ(nnz, 3);
    int ic[3], iv[3];
    double jac[3];
    ASSERT_EQ(ZV_get_jacobian_values(ctx, ic, iv, jac), 0);
    EXPECT_EQ(std::vector<int>(ic, ic + 3), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(std::vector<int>(iv, iv + 3), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(jac[2], 102.0);

    int rowNnz = -1;
    EXPECT_EQ(ZV_get_jacobian_nnz_one(ctx, 0, &rowNnz), 0);
    EXPECT_EQ(rowNnz, 2);
    // Row 1 has a single entry, the third one stored, so the value read is 102 and the buffers
    // need room for just that row.
    EXPECT_EQ(ZV_get_jacobian_values_one(ctx, 1, iv, jac), 0);
    EXPECT_EQ(iv[0], 1);
    EXPECT_EQ(jac[0], 102.0);
    /* A bad row writes 0 as its count and refuses before the NULL checks. */
    rowNnz = -1;
    // Rows 0 and 1 exist, so 2 is the first bad one. A caller that sizes a buffer from the count
    // without testing the return code gets 0.
    EXPECT_EQ(ZV_get_jacobian_nnz_one(ctx, 2, &rowNnz), -510);
    EXPECT_EQ(rowNnz, 0);
    EXPECT_EQ(ctx->dead, 0);

    int gnnz = 0;
    ASSERT_EQ(ZV_get_objgrad_nnz(ctx, &gnnz), 0);
    // x1 was given twice but counts as one entry, so the three terms make two nonzeros.
    EXPECT_EQ(gnnz, 2);
    int gv[2];
    double g[2];
    ASSERT_EQ(ZV_get_objgrad_values(ctx, gv, g), 0);
    EXPECT_EQ(gv[0], 1);
    EXPECT_EQ(g[0], 1.0) << "coefficients of one variable sum";
    EXPECT_EQ(gv[1], 2);
    EXPECT_EQ(g[1], 5.0);
    double dense[3];
    // The dense form has one slot for each variable and writes an explicit 0 for x0, which the
    // sparse form leaves out.
    ASSERT_EQ(ZV_get_objgrad_values_all(ctx, dense), 0);
    EXPECT_EQ(std::vector<double>(dense, dense + 3), (std::vector<double>{0.0, 1.0, 5.0}));
}

TEST(ResultGetters, ObjectiveGradientNeedsAModellingInstance)
{
    CapturedOutput out;
    // This context does not come from a modelling constructor, and no ZvTestInstance owns it, so
    // the test has to free it itself at the end.
    ZLV_context *ctx = newCapturingContext(&out);
    int nnz = 0;
    EXPECT_EQ(ZV_get_objgrad_nnz(ctx, &nnz), -515);
    EXPECT_NE(out.text.find("ERROR: ZV_new*() must be called before calling ZV_get_objgrad_nnz()."), std::string::npos);
    ZLV_free(&ctx);
}

TEST(ResultGetters, ResidualJacobianIndicesMustFitAnInt)
{
    ResultInstance inst(2, -1, 1);
    ZLV_context *ctx = inst.ctx;
    /* Two entries as the assembly would leave them. */
    ctx->nnzRsdJac = 2;
    allocInt64Array(ctx, &ctx->rsdJacIndexRsds, 2);
    allocInt64Array(ctx, &ctx->rsdJacIndexVars, 2);
    allocDoubleArray(ctx, &ctx->rsdJac, 2);
    ctx->rsdJacIndexVars[1] = 1;
    ctx->rsdJac[0] = 1.0;
    ctx->rsdJac[1] = 2.0;
    ctx->isLsq = 1;
    int r[2] = {-1, -1}, v[2] = {-1, -1};
    double j[2] = {};
    ASSERT_EQ(ZV_get_rsd_jacobian_values(ctx, r, v, j), 0);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(j[1], 2.0);

    // The stored indices are 64-bit, but the caller's arrays hold int. 2^40 does not fit, and
    // cutting it down would hand back a wrong index without notice.
    ctx->rsdJacIndexVars[1] = int64_t{1} << 40;
    v[0] = v[1] = -1;
    EXPECT_EQ(ZV_get_rsd_jacobian_values(ctx, r, v, j), -526);
    EXPECT_EQ(inst.firstLine(), "ERROR: Residual Jacobian entry 1 has an index too large for ZV_get_rsd_jacobian_values().");
    // Entry 0 is fine, yet it must not be written either: the indices have to be checked in full
    // before the first copy.
    EXPECT_EQ(v[0], -1) << "nothing written";
    EXPECT_EQ(ctx->dead, 0);
}

/* The Hessian a caller may read, by the Hessian mode in use. */
TEST(ResultGetters, HessianRule)
{
    // The result member is the return value of ZV_get_hessian_values, and nnz is what
    // ZV_get_hessian_nnz should write.
    struct Row {
        int mode;
        int presolve;
        int gnByProducts;
        int result;
        int64_t nnz;
        const char *source; /* "app", "pre" or "" */
    };
    // Read as a rule: mode 1 is shown with presolve on and gives the app arrays. Mode 7 gives them
    // too, unless gnByProducts is set. Modes 2 and 3 give the pre arrays, but only with presolve
    // off. Modes 4, 5 and 6 give nothing.
    const Row rows[] = {
        {1, 1, 0, 0, 2, "app"}, {7, 1, 0, 0, 2, "app"}, {7, 0, 1, 1, 0, ""}, {2, 1, 0, 1, 0, ""},
        {3, 1, 0, 1, 0, ""},    {2, 0, 0, 0, 2, "pre"}, {3, 0, 0, 0, 2, "pre"}, {4, 0, 0, 1, 0, ""},
        {5, 0, 0, 1, 0, ""},    {6, 0, 0, 1, 0, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("hessoptInUse " + std::to_string(row.mode) + " presolve " + std::to_string(row.presolve));
        ResultInstance inst(2, -1);
        ZLV_context *ctx = inst.ctx;
        ctx->hessoptInUse = row.mode;
        ctx->presolve = row.presolve;
        ctx->gnByProducts = row.gnByProducts;
        // The two sources differ in length and in first value, 7.0 against 9.0, so the test can
        // tell which one was copied.
        ctx->app_nnzH = 2;
        ctx->pre_nnzH = 1;
        allocIntArray(ctx, &ctx->app_hessIndexRows, 2);
        allocIntArray(ctx, &ctx->app_hessIndexCols, 2);
        allocDoubleArray(ctx, &ctx->app_hess, 2);
        allocIntArray(ctx, &ctx->pre_hessIndexRows, 1);
        allocIntArray(ctx, &ctx->pre_hessIndexCols, 1);
        allocDoubleArray(ctx, &ctx->pre_hess, 1);
        ctx->app_hessIndexCols[1] = 1;
        ctx->app_hess[0] = 7.0;
        ctx->pre_hessIndexCols[0] = 1;
        ctx->pre_hess[0] = 9.0;

        int64_t nnz = -1;
        // Having no Hessian to offer is not an error for the count: the call returns 0 and writes
        // 0, while ZV_get_hessian_values answers 1 in the same case.
        EXPECT_EQ(ZV_get_hessian_nnz(ctx, &nnz), 0);
        EXPECT_EQ(nnz, row.nnz);
        // The -5 marks show how far the copy went, and that nothing was written when no source
        // applies.
        int r[2] = {-5, -5}, c[2] = {-5, -5};
        double h[2] = {-5.0, -5.0};
        EXPECT_EQ(ZV_get_hessian_values(ctx, r, c, h), row.result);
        const std::string source = row.source;
        if (source == "app") {
            EXPECT_EQ(h[0], 7.0);
            EXPECT_EQ(c[1], 1);
        } else if (source == "pre") {
            EXPECT_EQ(h[0], 9.0);
            EXPECT_EQ(c[0], 1);
            EXPECT_EQ(h[1], -5.0) << "only pre_nnzH entries";
        } else {
            EXPECT_EQ(h[0], -5.0);
        }
    }
}

/* ---- Mixed-integer results and the presolve report ------------------------------------------ */

TEST(ResultGetters, MixedIntegerResults)
{
    ResultInstance inst(2, -1);
    ZLV_context *ctx = inst.ctx;
    /* A continuous model: no incumbent, the stored objective is written. */
    ctx->mipIncumbentObj = 42.0;
    double obj = 0.0;
    // The return value 1 means that there is no incumbent, but the output is still written, so
    // callers must test the code before they trust the number.
    EXPECT_EQ(ZV_get_mip_incumbent_obj(ctx, &obj), 1);
    EXPECT_EQ(obj, 42.0);
    double x[2] = {-1.0, -1.0};
    EXPECT_EQ(ZV_get_mip_incumbent_x(ctx, x), 1);
    // The vector form behaves differently: without an incumbent it leaves the caller's array as it
    // was.
    EXPECT_EQ(x[0], -1.0);
    /* NULL x: refused without a message and without touching returnCode. */
    ctx->returnCode = -401;
    EXPECT_EQ(ZV_get_mip_incumbent_x(ctx, nullptr), -517);
    // The earlier -401 must survive, whereas the refusals of the array getters above replace
    // returnCode.
    EXPECT_EQ(ctx->returnCode, -401);
    EXPECT_EQ(inst.out.text, "");

    // This flag alone turns the answer from 1 to 0; the test never sets isMip.
    ctx->mipHaveIncumbent = 1;
    allocDoubleArray(ctx, &ctx->mipIncumbentX, 2);
    ctx->mipIncumbentX[1] = 3.0;
    EXPECT_EQ(ZV_get_mip_incumbent_obj(ctx, &obj), 0);
    EXPECT_EQ(ZV_get_mip_incumbent_x(ctx, x), 0);
    EXPECT_EQ(x[1], 3.0);

    // The values differ from each other, so a getter wired to the wrong field fails below.
    ctx->mipNumNodes = 5;
    ctx->mipNumSolves = 6;
    ctx->mipAbsGap = 0.25;
    ctx->mipRelGap = 0.125;
    ctx->mipRelaxBound = -3.0;
    ctx->mipLastNodeObj = -2.0;
    int nodes = 0, solves = 0;
    double absGap, relGap, bound, last;
    EXPECT_EQ(ZV_get_mip_number_nodes(ctx, &nodes), 0);
    EXPECT_EQ(ZV_get_mip_number_solves(ctx, &solves), 0);
    EXPECT_EQ(ZV_get_mip_abs_gap(ctx, &absGap), 0);
    EXPECT_EQ(ZV_get_mip_rel_gap(ctx, &relGap), 0);
    EXPECT_EQ(ZV_get_mip_relaxation_bnd(ctx, &bound), 0);
    EXPECT_EQ(ZV_get_mip_lastnode_obj(ctx, &last), 0);
    EXPECT_EQ(nodes, 5);
    EXPECT_EQ(solves, 6);
    EXPECT_EQ(absGap, 0.25);
    EXPECT_EQ(relGap, 0.125);
    EXPECT_EQ(bound, -3.0);
    EXPECT_EQ(last, -2.0);
}

TEST(ResultGetters, PresolveErrorReport)
{
    ResultInstance inst(1, -1);
    ZLV_context *ctx = inst.ctx;
    // All four outputs start at 9, so the defaults checked next must have been written by the
    // call.
    int component = 9, index = 9, error = 9;
    double viol = 9.0;
    EXPECT_EQ(ZV_get_presolve_error(ctx, &component, &index, &error, &viol), 0);
    // Without a presolve record the call returns 0 and reports neutral values. The index is -1 and
    // not 0, since 0 would name a real variable.
    EXPECT_EQ(component, 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(viol, 0.0);

    // The getter reads the record through the context, so the record has to exist before its
    // failure fields can be filled.
    allocRecord(ctx, &ctx->presolveRecord);
    ctx->presolveRecord->failKind = 2;
    ctx->presolveRecord->failIndex = 4;
    ctx->presolveRecord->failCode = -3;
    ctx->presolveRecord->failAmount = 0.5;
    // The return value 1 says that a failure is on record; kind, index, code and amount then go to
    // the four outputs in that order.
    EXPECT_EQ(ZV_get_presolve_error(ctx, &component, &index, &error, &viol), 1);
    EXPECT_EQ(component, 2);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(error, -3);
    EXPECT_EQ(viol, 0.5);
}

} // namespace
