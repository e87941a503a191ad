/* Quadratic terms: stored form, argument rules, Jacobian entries, sorting
 * and merging at the first build, and the closed-form evaluation. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zvStructTestSupport.h"

namespace {

// Builds small models through StructInstance, adds quadratic terms and compares the stored arrays
// and the evaluated numbers with results worked out by hand. Terms must be added before s.solve(),
// because a later quadratic term is refused. The first build sorts the terms by row, with the
// objective first as row -1, and merges repeated pairs if the exact Hessian is in use. Values,
// gradients, Jacobian entries and Hessian contributions are then all computed from those sorted
// terms, so a wrong order or range would show up in several tests.
const double kNaN = std::nan("");

/* Assembled Hessian slot of (a, b), or -1. */
int64_t hessSlot(const ZLV_context *ctx, int a, int b)
{
    // A linear scan is enough for these tiny patterns. Ask with the smaller index first, since a
    // term given as (3, 1) is held as (1, 3); callers use the result as an array index, so the
    // pair must be in the pattern.
    for (int64_t k = 0; k < ctx->app_nnzH; k++)
        if (ctx->app_hessIndexRows[k] == a && ctx->app_hessIndexCols[k] == b) return k;
    return -1;
}

TEST(QuadStruct, StoredFormValueGradientAndHessian)
{
    StructInstance s(4, 1);
    /* 3 x2^2 is stored with h = 6; 2 x3 x1 is stored as (1, 3) with h = 2. */
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 2, 2, 3.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 3, 1, 2.0), 0);
    // The stored h is the second derivative, which is why a square doubles its coefficient and a
    // product of two different variables keeps it.
    EXPECT_EQ(s.model()->hessEntryValues[0], 6.0);
    EXPECT_EQ(s.model()->hessEntryVars1[1], 1);
    EXPECT_EQ(s.model()->hessEntryVars2[1], 3);
    EXPECT_EQ(s.model()->hessEntryValues[1], 2.0);
    EXPECT_EQ(s.model()->hessEntryWork[1], -1);
    EXPECT_EQ(s.ctx->objType, 2);
    EXPECT_EQ(*s.quad()->objHasQuad, 1);
    s.solve();

    const std::vector<double> x{0.5, 1.5, -2.0, 4.0};
    double obj = 0;
    std::vector<double> c, g, jac;
    s.values(x, &obj, c);
    // With x2 = -2, x1 = 1.5 and x3 = 4 this is 12 + 12 = 24.
    EXPECT_DOUBLE_EQ(obj, 3.0 * 4.0 + 2.0 * 1.5 * 4.0);
    s.derivs(x, g, jac);
    // By variable: x1 gets 2 * x3 = 8, x2 gets 6 * (-2) = -12, x3 gets 2 * x1 = 3, and x0 is in no
    // term.
    EXPECT_EQ(g, (std::vector<double>{0.0, 8.0, -12.0, 3.0}));
    /* Both variables of each term are in the objective-gradient pattern. */
    EXPECT_EQ(s.model()->objGradNnz, 3);
    // x0 is in no objective term, so it stays out of the pattern and the count is 3 rather than 4.
    EXPECT_EQ(s.model()->objGradMask[0], 0);

    ASSERT_EQ(s.ctx->app_nnzH, 2);
    std::vector<double> hess(2, 0.0);
    const double lambda[] = {0.0};
    // Lambda is 0 and no constraint has a term, so only the objective shows. The two null
    // arguments belong to the Hessian-vector form, which code 3 does not use.
    addQuadStructHessian(s.quad(), 3, x.data(), lambda, 1.0, nullptr, hess.data(), nullptr);
    EXPECT_EQ(hess[hessSlot(s.ctx, 2, 2)], 6.0);
    EXPECT_EQ(hess[hessSlot(s.ctx, 1, 3)], 2.0);
}

TEST(QuadStruct, HessianCodesWithAndWithoutObjective)
{
    /* obj x0^2 (h = 2); constraint 0: 2 x0 x1; lambda0 = 3. */
    StructInstance s(2, 1);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 0, 0, 1.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 2.0), 0);
    EXPECT_EQ(s.ctx->app_conType[0], 2);
    s.solve();
    const double lambda[] = {3.0};
    const double v[] = {1.0, 1.0};
    struct Row { int code; double h00, h01, hv0, hv1; };
    // Codes 3 and 8 fill the matrix, 7 and 9 the product with v; 8 and 9 leave the objective out.
    // The constraint gives h01 = 3 * 2 = 6. With v = (1, 1), code 7 yields 2 + 6 = 8 and 6, since
    // the off-diagonal entry counts for both variables; code 9 yields 6 and 6.
    const Row rows[] = {{3, 2.0, 6.0, 0, 0}, {8, 0.0, 6.0, 0, 0}, {7, 0, 0, 8.0, 6.0}, {9, 0, 0, 6.0, 6.0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        std::vector<double> hess(static_cast<size_t>(s.ctx->app_nnzH), 0.0), hv(2, 0.0);
        // x may be null because second derivatives of quadratic terms do not depend on the point.
        addQuadStructHessian(s.quad(), row.code, nullptr, lambda, 1.0, v, hess.data(), hv.data());
        if (row.code == 3 || row.code == 8) {
            EXPECT_EQ(hess[hessSlot(s.ctx, 0, 0)], row.h00);
            EXPECT_EQ(hess[hessSlot(s.ctx, 0, 1)], row.h01);
        } else {
            EXPECT_EQ(hv, (std::vector<double>{row.hv0, row.hv1}));
        }
    }
}

// std::function is needed here because the table's lambdas capture the argument arrays by
// reference.
struct QuadRefusal {
    const char *what;
    std::function<int(ZLV_context *)> call;
    int code;
    const char *message;
};

TEST(QuadStruct, Refusals)
{
    const int v1[] = {0, 1};
    const int v2[] = {1, 1};
    const int cons[] = {0, 0};
    const double coefs[] = {1.0, 2.0};
    // Each bad array is valid at position 0 and wrong at position 1, so the message must report
    // position 1 and the terms before it have already been looked at.
    const int badV1[] = {0, 5};
    const int badV2[] = {1, 3};
    const int badCons[] = {0, 2};
    const double nanCoefs[] = {1.0, kNaN};
    // Some rows carry two faults to fix the order of the checks: with both indexCons and
    // indexVars1 null, indexCons is the one named, and with indexVars2 and the coefficients null,
    // indexVars2 is. The one-row form has to report a negative count under its own name.
    const QuadRefusal rows[] = {
        {"negative count", [&](ZLV_context *c) { return ZV_add_obj_quadratic_struct(c, -1, v1, v2, coefs); },
         -526, "ERROR: The number of nonzero elements passed to ZV_add_obj_quadratic_struct() must be non-negative.\n"},
        {"NULL indexVars2", [&](ZLV_context *c) { return ZV_add_obj_quadratic_struct(c, 2, v1, nullptr, nullptr); },
         -517, "ERROR: Parameter indexVars2 passed to ZV_add_obj_quadratic_struct() is NULL.\n"},
        {"NULL indexCons", [&](ZLV_context *c) { return ZV_add_con_quadratic_struct(c, 2, nullptr, nullptr, v2, coefs); },
         -517, "ERROR: Parameter indexCons passed to ZV_add_con_quadratic_struct() is NULL.\n"},
        {"first variable out of range", [&](ZLV_context *c) { return ZV_add_obj_quadratic_struct(c, 2, badV1, v2, coefs); },
         -528, "ERROR: Variable index 5 in indexVars1[1] outside of range.\n"
               "       The index should be less than 3 and non-negative.\n"},
        {"second variable out of range", [&](ZLV_context *c) { return ZV_add_obj_quadratic_struct(c, 2, v1, badV2, coefs); },
         -528, "ERROR: Variable index 3 in indexVars2[1] outside of range.\n"
               "       The index should be less than 3.\n"},
        {"undefined objective coefficient",
         [&](ZLV_context *c) { return ZV_add_obj_quadratic_struct(c, 2, v1, v2, nanCoefs); },
         -529, "ERROR: Objective quadratic coefficient 1 corresponding to\n"
               "       variable1 index=1, variable2 index=1 is undefined.\n"},
        {"constraint out of range",
         [&](ZLV_context *c) { return ZV_add_con_quadratic_struct(c, 2, badCons, v1, v2, coefs); },
         -510, "ERROR: Constraint index 2 in indexCons[1] outside of range.\n"
               "       The index should be less than 1 and non-negative.\n"},
        {"undefined constraint coefficient",
         [&](ZLV_context *c) { return ZV_add_con_quadratic_struct(c, 2, cons, v1, v2, nanCoefs); },
         -507, "ERROR: Constraint quadratic coefficient 1 corresponding to\n"
               "       constraint index=0, variable1 index=1, variable2 index=1 is undefined.\n"},
        {"one-row form, negative count",
         [&](ZLV_context *c) { return ZV_add_con_quadratic_struct_one(c, -3, 0, v1, v2, coefs); },
         -526, "ERROR: The number of nonzero elements passed to ZV_add_con_quadratic_struct_one() must be non-negative.\n"},
    };
    for (const QuadRefusal &row : rows) {
        SCOPED_TRACE(row.what);
        // The arrays are shared by the rows but the instance is not, since each refusal leaves it
        // dead.
        StructInstance s(3, 1);
        EXPECT_EQ(row.call(s.ctx), row.code);
        EXPECT_EQ(s.printed(), row.message);
        EXPECT_EQ(s.ctx->dead, 1);
        /* The terms before the bad one are not counted. */
        EXPECT_EQ(s.quad()->numTerms, 0);
        // Term 0 is valid in the rows that fail at position 1, so the counters may advance only
        // once the whole list has passed.
        EXPECT_EQ(s.model()->hessEntryCount, 0);
    }

    StructInstance s(3, 1);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 0, 0, 1.0), 0);
    s.solve();
    // The single-term call reports under the name of the array function,
    // ZV_add_con_quadratic_struct.
    EXPECT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 1.0), -515);
    EXPECT_EQ(s.printed(), "ERROR: ZV_add_con_quadratic_struct() cannot be called to modify the existing problem\n"
                           "       after a solve.\n");
}

TEST(QuadStruct, LinearFormsAndZeroCoefficients)
{
    StructInstance s(5, 2);
    /* A negative second index is a linear term. */
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 4, -1, 5.0), 0);
    EXPECT_EQ(s.quad()->numTerms, 0);
    // The term is handed to the linear structure, so constraint 0 is typed 1 and not 2.
    EXPECT_EQ(s.lin()->conTermCount, 1);
    EXPECT_EQ(s.ctx->app_conType[0], 1);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 3, -1, 2.0), 0);
    EXPECT_EQ(s.lin()->objTermCount, 1);
    EXPECT_EQ(s.ctx->objType, 1);
    /* Zero: skipped in a constraint, stored in the objective. */
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 1, 0, 1, 0.0), 0);
    EXPECT_EQ(s.quad()->numTerms, 0);
    // A skipped zero term leaves no trace: constraint 1 keeps the type -1 it had with no terms at
    // all.
    EXPECT_EQ(s.ctx->app_conType[1], -1);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 0, 1, 0.0), 0);
    EXPECT_EQ(s.quad()->numObjTerms, 1);
    // Even a zero coefficient raises the objective from type 1 to type 2, because the term is
    // stored.
    EXPECT_EQ(s.ctx->objType, 2);

    /* A refusal after a linear term was passed on keeps that term. */
    const int cons[] = {1, 1};
    const int v1[] = {2, 9};
    const int v2[] = {-1, 0};
    const double coefs[] = {1.5, 1.0};
    // Entry 0 is linear (second index -1) and is passed on at once; entry 1 names variable 9 of 5
    // and is refused. The linear count therefore goes from 1 to 2 and is not rolled back.
    EXPECT_EQ(ZV_add_con_quadratic_struct(s.ctx, 2, cons, v1, v2, coefs), -528);
    EXPECT_EQ(s.lin()->conTermCount, 2);
}

TEST(QuadStruct, JacobianEntriesInOrderOfFirstOccurrence)
{
    StructInstance s(6, 2);
    /* Constraint 1: (0, 5) and (1, 2) after sorting; constraint 0: (1, 1)
     * twice, merged in the exact mode, and (1, 2). */
    const int cons[] = {1, 0, 1, 0, 0};
    const int v1[] = {2, 1, 5, 1, 2};
    const int v2[] = {1, 1, 0, 1, 1};
    const double coefs[] = {1.0, 1.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(ZV_add_con_quadratic_struct(s.ctx, 5, cons, v1, v2, coefs), 0);
    // The builder is called directly rather than through solve(), and it must run before the
    // Jacobian entries are made, because those are read from the sorted ranges.
    ASSERT_EQ(zlvGuard(s.ctx, [&] { return buildQuadHessianStructure(s.ctx, s.model()); }), 0);
    EXPECT_EQ(s.quad()->conStarts[0], 0);
    EXPECT_EQ(s.quad()->conStarts[1], 2);
    EXPECT_EQ(s.quad()->conStarts[2], 4);
    // The square x1 * x1 with coefficient 1 is stored as 2, and its two copies merge to 4.
    EXPECT_EQ(s.quad()->termCoefs[0], 4.0);
    ASSERT_EQ(zlvGuard(s.ctx, [&] { addQuadStructJacEntries(s.quad()); return 0; }), 0);
    // Constraint 0 needs variables 1 and 2, constraint 1 needs 0, 5, 1 and 2: six entries. Within
    // a row they follow the sorted terms, not the variable index, so 5 comes before 1.
    ASSERT_EQ(s.quad()->numJacEntries, 6);
    const std::vector<int> wantCons{0, 0, 1, 1, 1, 1};
    const std::vector<int> wantVars{1, 2, 0, 5, 1, 2};
    for (int e = 0; e < 6; e++) {
        EXPECT_EQ(s.model()->jacEntryCons[e], wantCons[e]) << e;
        EXPECT_EQ(s.model()->jacEntryVars[e], wantVars[e]) << e;
        EXPECT_EQ(s.model()->jacEntrySource[e], ZV_SOURCE_QUADRATIC) << e;
    }
}

TEST(QuadStruct, ExactModeMergesRepeatedPairs)
{
    StructInstance s(2, 1);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 0, 1, 2.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 1, 0, 4.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 1, 0, 3.0), 0);
    s.solve();
    // All three terms are the pair (0, 1) once ordered. The two objective terms merge to 2 + 3 =
    // 5; the constraint term belongs to another row and stays separate.
    EXPECT_EQ(s.quad()->numTerms, 2);
    EXPECT_EQ(s.quad()->numObjTerms, 1);
    EXPECT_EQ(s.quad()->numConTerms, 1);
    EXPECT_EQ(s.quad()->termCoefs[0], 5.0);
    EXPECT_EQ(s.quad()->termCons[1], 0);
    /* One pair in the Hessian, shared by objective and constraint. */
    EXPECT_EQ(s.ctx->app_nnzH, 1);
    // Both terms point at the same slot, so their contributions add up in one Hessian entry.
    EXPECT_EQ(s.quad()->termPos[0], 0);
    EXPECT_EQ(s.quad()->termPos[1], 0);
}

TEST(QuadStruct, QuasiNewtonModesKeepNoHessianButSortTheTerms)
{
    StructInstance s(3, 2);
    // The mode has to be set before the build, which decides from it whether to merge terms and to
    // keep a Hessian pattern.
    s.ctx->hessoptInUse = 2;
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 1, 2, 2, 1.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 1, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 1, 1, 1.0), 0);
    s.solve();
    EXPECT_EQ(s.ctx->app_nnzH, 0);
    EXPECT_EQ(s.ctx->app_hessIndexRows, nullptr);
    /* Not merged outside the exact mode. */
    ASSERT_EQ(s.quad()->numTerms, 4);
    // The terms were added as rows 1, 0, -1, -1; sorting puts the objective first and the
    // constraints after it in rising order.
    EXPECT_EQ(std::vector<int>(s.quad()->termCons, s.quad()->termCons + 4), (std::vector<int>{-1, -1, 0, 1}));
    EXPECT_EQ(s.quad()->objRange[1], 2);
    /* Values and derivatives still come from the terms. */
    const std::vector<double> x{1.0, 2.0, 3.0};
    double obj = 0;
    std::vector<double> c, g, jac;
    s.values(x, &obj, c);
    // The unmerged duplicates both count: 2 * 2^2 = 8, and the gradient for x1 is 2 * (2 * 2) = 8.
    EXPECT_DOUBLE_EQ(obj, 8.0);
    EXPECT_EQ(c, (std::vector<double>{2.0, 9.0}));
    s.derivs(x, g, jac);
    EXPECT_EQ(g, (std::vector<double>{0.0, 8.0, 0.0}));
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(0, 0)], 2.0);
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(0, 1)], 1.0);
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(1, 2)], 6.0);
}

TEST(QuadStruct, ConstraintsAddedLaterHaveEmptyRanges)
{
    StructInstance s(2, 1);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 1.0), 0);
    s.solve();
    int idx[2];
    // Unlike a quadratic term, new constraints are accepted after a solve.
    ASSERT_EQ(ZV_add_cons(s.ctx, 2, idx), 0);
    // One term exists, so rows 1 and 2 both start and end at 1, which makes them empty.
    EXPECT_EQ(s.quad()->conStarts[1], 1);
    EXPECT_EQ(s.quad()->conStarts[2], 1);
    EXPECT_EQ(s.quad()->conStarts[3], 1);
    EXPECT_EQ(s.quad()->conHasQuad[2], 0);
    /* The model is not reassembled for them; the row arrays cover them already. */
    EXPECT_EQ(std::vector<int64_t>(s.ctx->app_jacRowStart, s.ctx->app_jacRowStart + 4),
              (std::vector<int64_t>{0, 2, 2, 2}));
    EXPECT_EQ(std::vector<int>(s.ctx->app_jacRowCounts, s.ctx->app_jacRowCounts + 3), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(std::vector<int64_t>(s.quad()->jacStarts, s.quad()->jacStarts + 4), (std::vector<int64_t>{0, 2, 2, 2}));
    // The state still reads as solved, so adding empty rows asks for no rebuild.
    EXPECT_EQ(s.ctx->modelState, -1);
    /* A linear term on a new constraint rebuilds the Jacobian with the new rows. */
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 2, 1, 4.0), 0);
    ASSERT_EQ(s.assemble(), 0);
    const std::vector<double> x{2.0, 3.0};
    double obj = 0;
    std::vector<double> c, g, jac;
    s.values(x, &obj, c);
    // At x = (2, 3): x0 * x1 = 6, an empty row gives 0, and 4 * x1 = 12. The Jacobian holds 3 and
    // 2 for row 0, nothing for row 1 and 4 for row 2.
    EXPECT_EQ(c, (std::vector<double>{6.0, 0.0, 12.0}));
    s.derivs(x, g, jac);
    EXPECT_EQ(jac, (std::vector<double>{3.0, 2.0, 4.0}));
}

} // namespace
