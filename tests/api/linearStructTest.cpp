/* Linear terms of constraints, objective and residuals: argument rules,
 * effects on types and model state, recorded deletions and changes, and
 * the closed-form values and derivatives. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "zvStructTestSupport.h"

namespace {

// An undefined coefficient for the refusal tests. A NaN is unequal even to itself, so code under
// test cannot find it by comparing values.
const double kNaN = std::nan("");

/* ---- Argument rules ---------------------------------------------------------- */

struct RefusalRow {
    // One bad call with the code and the text it must produce. The call is a function so that rows
    // can use routines with different argument lists.
    const char *what;
    std::function<int(ZLV_context *)> call;
    int code;
    const char *message; /* the whole text printed */
};

// The instance has three variables and two constraints, and each row makes one bad call on a new
// one. Besides code and text, the test checks that the instance goes dead and that no part of the
// call was stored.
TEST(LinearStructArgs, RefusalsReportAndLeaveNoTermOfTheCall)
{
    const int cons[] = {0, 1, 1};
    const int vars[] = {0, 1, 2};
    const double coefs[] = {1.0, 2.0, 3.0};
    // The fault sits at position 1, after a valid term at position 0. The zero counts checked
    // later therefore show that the good term before it was not kept either.
    const int badVar[] = {0, 3, 1};
    const int badCon[] = {0, 2, 1};
    // The undefined value is at position 1 as well, and the message names both that position and
    // the constraint and variable found there.
    const double nanCoef[] = {1.0, kNaN, 3.0};
    // The NULL rows pass NULL for the later arrays too, which fixes the order of those checks. The
    // single-term calls report under the name of the array form, so the expected text says struct
    // where the call says term.
    const RefusalRow rows[] = {
        {"negative count", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, -1, cons, vars, coefs); },
         -526, "ERROR: The number of nonzero elements passed to ZV_add_con_linear_struct() must be non-negative.\n"},
        {"NULL indexCons", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, nullptr, nullptr, nullptr); },
         -517, "ERROR: Parameter indexCons passed to ZV_add_con_linear_struct() is NULL.\n"},
        {"NULL indexVars", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, cons, nullptr, nullptr); },
         -517, "ERROR: Parameter indexVars passed to ZV_add_con_linear_struct() is NULL.\n"},
        {"NULL coefs", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, cons, vars, nullptr); },
         -517, "ERROR: Parameter coefs passed to ZV_add_con_linear_struct() is NULL.\n"},
        {"variable out of range", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, cons, badVar, coefs); },
         -528, "ERROR: Variable index 3 outside of range.\n       The index should be less than 3 and non-negative.\n"},
        {"constraint out of range", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, badCon, vars, coefs); },
         -510, "ERROR: Constraint index 2 outside of range.\n       The index should be less than 2 and non-negative.\n"},
        {"variable checked before constraint",
         [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, badCon, badVar, coefs); },
         -528, "ERROR: Variable index 3 outside of range.\n       The index should be less than 3 and non-negative.\n"},
        {"undefined coefficient", [&](ZLV_context *c) { return ZV_add_con_linear_struct(c, 3, cons, vars, nanCoef); },
         -507, "ERROR: Coefficient 1 corresponding to constraint 1 and variable 1.\n       is undefined.\n"},
        {"undefined objective coefficient",
         [&](ZLV_context *c) { return ZV_add_obj_linear_struct(c, 3, vars, nanCoef); },
         -529, "ERROR: Objective coefficient 1 corresponding to variable 1.\n       is undefined.\n"},
        {"objective variable out of range",
         [&](ZLV_context *c) { return ZV_add_obj_linear_struct(c, 3, badVar, coefs); },
         -528, "ERROR: Variable index 3 outside of range.\n       The index should be less than 3 and non-negative.\n"},
        {"one-row form, negative count",
         [&](ZLV_context *c) { return ZV_add_con_linear_struct_one(c, -2, 0, vars, coefs); },
         -526, "ERROR: The number of nonzero elements passed to ZV_add_con_linear_struct_one() must be non-negative.\n"},
        {"delete before the first solve", [&](ZLV_context *c) { return ZV_del_con_linear_term(c, 0, 0); },
         -515, "ERROR: ZV_del_con_linear_struct() can only be called to modify the existing problem\n"
               "       after an initial solve has been performed.\n"},
        {"change before the first solve", [&](ZLV_context *c) { return ZV_chg_obj_linear_term(c, 0, 1.0); },
         -515, "ERROR: ZV_chg_obj_linear_struct() can only be called to modify the existing problem\n"
               "       after an initial solve has been performed.\n"},
    };
    // A new instance for each row is needed because every one of these refusals leaves the
    // instance dead.
    for (const RefusalRow &row : rows) {
        SCOPED_TRACE(row.what);
        StructInstance s(3, 2);
        EXPECT_EQ(row.call(s.ctx), row.code);
        EXPECT_EQ(s.printed(), row.message);
        EXPECT_EQ(s.ctx->dead, 1);
        EXPECT_EQ(s.ctx->returnCode, row.code);
        EXPECT_EQ(s.lin()->conTermCount, 0);
        EXPECT_EQ(s.model()->jacEntryCount, 0);
        EXPECT_EQ(s.lin()->objTermCount, 0);
        /* Dead: a correct call changes nothing. */
        EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), -515);
        EXPECT_EQ(s.lin()->conTermCount, 0);
    }
}

// Each block has its own instance and covers one rule on when a call is allowed, when it does
// nothing, or which of two faults is reported.
TEST(LinearStructArgs, CallOrderAndZeroCounts)
{
    {
        StructInstance s(3, -1); /* no ZV_add_cons */
        EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), -515);
        EXPECT_EQ(s.printed(), "ERROR: ZV_add_con*() must be called before ZV_add_con_linear_struct().\n");
    }
    {
        /* nnz 0 returns at once, even with NULL arrays and for the _one form. */
        StructInstance s(3, 2);
        EXPECT_EQ(ZV_add_con_linear_struct(s.ctx, 0, nullptr, nullptr, nullptr), 0);
        // Constraint 5 does not exist, yet the call succeeds: with nnz 0 it returns before the row
        // index is checked.
        EXPECT_EQ(ZV_add_con_linear_struct_one(s.ctx, 0, 5, nullptr, nullptr), 0);
        EXPECT_EQ(ZV_add_obj_linear_struct(s.ctx, 0, nullptr, nullptr), 0);
        EXPECT_EQ(s.ctx->dead, 0);
        EXPECT_EQ(s.printed(), "");
    }
    {
        /* All coefficients zero: nothing is stored and no index is looked at. */
        StructInstance s(3, 2);
        // Both constraint indices and the first variable index are out of range. They would be
        // refused if one coefficient were nonzero.
        const int cons[] = {7, -1};
        const int vars[] = {9, 0};
        const double zero[] = {0.0, 0.0};
        EXPECT_EQ(ZV_add_con_linear_struct(s.ctx, 2, cons, vars, zero), 0);
        EXPECT_EQ(s.model()->jacEntryCount, 0);
        EXPECT_EQ(s.ctx->app_conType[0], -1);
        EXPECT_EQ(s.ctx->dead, 0);
    }
    {
        /* Residual terms need residuals, and only before the first solve. */
        StructInstance s(2, -1);
        int r[2];
        EXPECT_EQ(ZV_add_rsds(s.ctx, 2, r), 0);
        // The same kind of call succeeds before the solve and is refused after it, so the solve
        // alone makes the difference.
        EXPECT_EQ(ZV_add_rsd_linear_term(s.ctx, 1, 0, 2.0), 0);
        s.solve();
        EXPECT_EQ(ZV_add_rsd_linear_term(s.ctx, 0, 1, 1.0), -515);
        EXPECT_EQ(s.printed(), "ERROR: ZV_add_rsd_linear_struct() cannot be called to modify the existing problem\n"
                               "       after a solve.\n");
    }
    {
        StructInstance s(2, -1);
        int r[1];
        EXPECT_EQ(ZV_add_rsds(s.ctx, 1, r), 0);
        const double nanCoef = kNaN;
        int zero = 0, one = 1;
        // Two faults at once: residual 1 does not exist and the coefficient is undefined. The
        // index is reported, so it is checked first.
        EXPECT_EQ(ZV_add_rsd_linear_struct(s.ctx, 1, &one, &zero, &nanCoef), -532);
        EXPECT_EQ(s.printed(), "ERROR: Residual index 1 outside of range.\n"
                               "       The index should be less than 1 and non-negative.\n");
    }
    {
        StructInstance s(2, -1);
        int r[1];
        EXPECT_EQ(ZV_add_rsds(s.ctx, 1, r), 0);
        const double nanCoef = kNaN;
        int zero = 0;
        // With a valid index the undefined coefficient is reached. Its code is -531 for residuals,
        // while constraints use -507 and the objective uses -529.
        EXPECT_EQ(ZV_add_rsd_linear_struct(s.ctx, 1, &zero, &zero, &nanCoef), -531);
        EXPECT_EQ(s.printed(), "ERROR: Coefficient 0 corresponding to residual 0 and variable 0.\n"
                               "       is undefined.\n");
    }
}

/* ---- Effects on the model ------------------------------------------------------ */

TEST(LinearStructEffects, TypesAndStoredTerms)
{
    // All three constraints start without structure, so each type seen below is the effect of a
    // call in this test.
    StructInstance s(3, 3);
    /* Constraint 1 becomes linear; a zero coefficient is checked but not kept. */
    const int cons[] = {1, 1, 2};
    const int vars[] = {0, 2, 1};
    const double coefs[] = {2.0, 0.0, -1.0};
    EXPECT_EQ(ZV_add_con_linear_struct(s.ctx, 3, cons, vars, coefs), 0);
    // Three terms were passed and two are kept, since the term on (1, 2) has coefficient 0. The
    // Jacobian entry list grows by the same two.
    EXPECT_EQ(s.lin()->conTermCount, 2);
    EXPECT_EQ(s.model()->jacEntryCount, 2);
    EXPECT_EQ(s.ctx->app_conType[0], -1);
    EXPECT_EQ(s.ctx->app_conType[1], 1);
    EXPECT_EQ(s.lin()->conHasTerms[1], 1);
    EXPECT_EQ(s.lin()->conHasTerms[0], 0);
    /* A quadratic constraint stays quadratic when it gets a linear term. */
    EXPECT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 1, 1, 1.0), 0);
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 2, 4.0), 0);
    // Type 2 is kept. A linear term raises a constraint without structure to 1 but never lowers a
    // quadratic one.
    EXPECT_EQ(s.ctx->app_conType[0], 2);

    /* A zero objective coefficient is stored and makes the objective linear. */
    EXPECT_EQ(s.ctx->objType, -1);
    // This differs from constraints, where a zero coefficient is dropped and the type does not
    // change.
    EXPECT_EQ(ZV_add_obj_linear_term(s.ctx, 2, 0.0), 0);
    EXPECT_EQ(s.lin()->objTermCount, 1);
    EXPECT_EQ(s.ctx->objType, 1);
    // Adding terms before the first solve leaves the model state at 0. Only a solved model is
    // marked as changed.
    EXPECT_EQ(s.ctx->modelState, 0);

    /* The one-row form spreads the row index. */
    const int rowVars[] = {0, 1};
    const double rowCoefs[] = {5.0, 6.0};
    EXPECT_EQ(ZV_add_con_linear_struct_one(s.ctx, 2, 2, rowVars, rowCoefs), 0);
    // The row index 2 was given once but must appear with both new entries, so the last two
    // positions of the list are checked.
    EXPECT_EQ(s.model()->jacEntryCons[s.model()->jacEntryCount - 1], 2);
    EXPECT_EQ(s.model()->jacEntryCons[s.model()->jacEntryCount - 2], 2);
    EXPECT_EQ(s.model()->jacEntrySource[s.model()->jacEntryCount - 1], ZV_SOURCE_LINEAR);
}

// A solve leaves modelState at -1 and each of these calls must turn it to 1, even the deletion
// that finds no term. Each call gets its own solved instance, because after the first change the
// state would already be 1.
TEST(LinearStructEffects, ChangesAfterASolveMarkTheModelChanged)
{
    using Call = std::function<int(ZLV_context *)>;
    const Call calls[] = {
        [](ZLV_context *c) { return ZV_add_con_linear_term(c, 0, 1, 1.0); },
        [](ZLV_context *c) { return ZV_add_obj_linear_term(c, 1, 1.0); },
        [](ZLV_context *c) { return ZV_del_con_linear_term(c, 1, 1); }, /* no such term */
        [](ZLV_context *c) { return ZV_del_obj_linear_term(c, 0); },
        [](ZLV_context *c) { return ZV_chg_con_linear_term(c, 0, 0, 3.0); },
    };
    for (const Call &call : calls) {
        StructInstance s(2, 2);
        EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
        s.solve();
        EXPECT_EQ(s.ctx->modelState, -1);
        EXPECT_EQ(call(s.ctx), 0);
        EXPECT_EQ(s.ctx->modelState, 1);
    }
    /* A zero constraint coefficient adds nothing and leaves the model as solved. */
    StructInstance s(2, 2);
    s.solve();
    // Unlike the calls above, this one stores nothing, so there is no reason to rebuild and the
    // state stays at -1.
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 0.0), 0);
    EXPECT_EQ(s.ctx->modelState, -1);
}

/* ---- Deletions and changes at the next build ------------------------------------ */

/* c0 = x0 + 2 x1, c1 = 3 x1 - x2 + x1 (two terms on one pair), obj = 4 x0 + x2 + x2. */
void buildSmallModel(StructInstance &s)
{
    // Read position by position, the pair (1, 1) occurs twice, with 3 and 1. The tests use it to
    // check that repeated terms add up and are deleted together.
    const int cons[] = {0, 0, 1, 1, 1};
    const int vars[] = {0, 1, 1, 2, 1};
    const double coefs[] = {1.0, 2.0, 3.0, -1.0, 1.0};
    ASSERT_EQ(ZV_add_con_linear_struct(s.ctx, 5, cons, vars, coefs), 0);
    const int ovars[] = {0, 2, 2};
    // x2 occurs twice with coefficient 1, so its summed objective coefficient is 2.
    const double ocoefs[] = {4.0, 1.0, 1.0};
    ASSERT_EQ(ZV_add_obj_linear_struct(s.ctx, 3, ovars, ocoefs), 0);
}

// The reference case for the tests below: the small model as built, with no deletions or changes,
// at x = (1, 2, 3).
TEST(LinearStructTracking, ValuesAndDerivativesOfTheSmallModel)
{
    StructInstance s(3, 2);
    buildSmallModel(s);
    s.solve();
    const std::vector<double> x{1.0, 2.0, 3.0};
    double obj = 0;
    std::vector<double> c, g, jac;
    s.values(x, &obj, c);
    EXPECT_DOUBLE_EQ(obj, 4.0 + 6.0);
    EXPECT_DOUBLE_EQ(c[0], 1.0 + 4.0);
    // 3 * 2 - 3 + 1 * 2 = 5. Both terms on x1 count in the value.
    EXPECT_DOUBLE_EQ(c[1], 6.0 - 3.0 + 2.0);
    s.derivs(x, g, jac);
    EXPECT_EQ(g, (std::vector<double>{4.0, 0.0, 2.0}));
    // Five terms were added but they cover four pairs: (0,0), (0,1), (1,1) and (1,2). Repeated
    // terms share one slot.
    ASSERT_EQ(s.ctx->app_nnzJ, 4);
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(1, 1)], 4.0); /* both terms of the pair */
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(1, 2)], -1.0);
    /* The objective gradient pattern carries the summed coefficients. */
    EXPECT_EQ(s.ctx->app_objGrad[2], 2.0);
    // Three objective terms on two variables, x0 and x2, give two gradient entries.
    EXPECT_EQ(s.model()->objGradNnz, 2);
}

// Calls made after a solve are recorded and take effect at the next build. The test mixes
// deletions, a change and additions, then builds once and checks values, derivatives and pattern
// together.
TEST(LinearStructTracking, DeleteChangeAndAddReachTheNextSolve)
{
    StructInstance s(3, 2);
    buildSmallModel(s);
    s.solve();

    /* Both terms on (1, 1) go; (0, 0) gets 7; (0, 2) is new; obj x2 goes (both terms). */
    EXPECT_EQ(ZV_del_con_linear_term(s.ctx, 1, 1), 0);
    EXPECT_EQ(ZV_chg_con_linear_term(s.ctx, 0, 0, 7.0), 0);
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 2, 0.5), 0);
    EXPECT_EQ(ZV_del_obj_linear_term(s.ctx, 2), 0);
    /* Added after the solve and deleted before the next one: stays. */
    EXPECT_EQ(ZV_add_obj_linear_term(s.ctx, 1, 9.0), 0);
    // The deletion covers only terms that were there at the last solve, so the new term 9 x1
    // survives and contributes 9 * 2 = 18 to the objective.
    EXPECT_EQ(ZV_del_obj_linear_term(s.ctx, 1), 0);
    // Carries out everything recorded so far. The counts and values below hold only after this
    // step.
    ASSERT_EQ(s.assemble(), 0);

    // Five terms, less the two on (1, 1), plus the new one on (0, 2). The change on (0, 0)
    // replaces a coefficient and adds no term.
    EXPECT_EQ(s.lin()->conTermCount, 4);
    const std::vector<double> x{1.0, 2.0, 3.0};
    double obj = 0;
    std::vector<double> c, g, jac;
    s.values(x, &obj, c);
    EXPECT_DOUBLE_EQ(c[0], 7.0 + 4.0 + 1.5);
    EXPECT_DOUBLE_EQ(c[1], -3.0);
    EXPECT_DOUBLE_EQ(obj, 4.0 + 18.0);
    s.derivs(x, g, jac);
    EXPECT_EQ(g, (std::vector<double>{4.0, 9.0, 0.0}));
    ASSERT_EQ(s.ctx->app_nnzJ, 4);
    // A slot of -1 means the pair has left the pattern altogether, not that it is still there with
    // value 0.
    EXPECT_EQ(s.jacSlot(1, 1), -1);
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(0, 0)], 7.0);
    EXPECT_DOUBLE_EQ(jac[s.jacSlot(0, 2)], 0.5);
    // Row 0 now has three entries, in x0, x1 and x2, so row 1 starts at position 3.
    EXPECT_EQ(s.ctx->app_jacRowStart[1], 3);
}

TEST(LinearStructTracking, OneRowFormsOfChangeAndDelete)
{
    StructInstance s(3, 2);
    buildSmallModel(s);
    s.solve();
    const int vars[] = {0, 1};
    const double coefs[] = {5.0, 6.0};
    EXPECT_EQ(ZV_chg_con_linear_struct_one(s.ctx, 2, 0, vars, coefs), 0);
    // The pointer is moved on by one so that the single index passed is 1. The call deletes both
    // terms on (1, 1), which leaves only -x2 in constraint 1.
    EXPECT_EQ(ZV_del_con_linear_struct_one(s.ctx, 1, 1, vars + 1), 0);
    ASSERT_EQ(s.assemble(), 0);
    const std::vector<double> x{1.0, 2.0, 3.0};
    double obj = 0;
    std::vector<double> c;
    s.values(x, &obj, c);
    // Row 0 is now 5 x0 + 6 x1 = 5 + 12 = 17, and row 1 is -3.
    EXPECT_EQ(c, (std::vector<double>{17.0, -3.0}));
    EXPECT_EQ(s.ctx->app_nnzJ, 3);
}

// Each constraint starts with one term. Constraint 0 loses it by a change to zero and constraint 1
// by a deletion, while constraint 2 keeps its own and shows that the others do not affect it.
TEST(LinearStructTracking, ChangeToZeroAndDeletingTheLastTermMakeAConstraintConstant)
{
    StructInstance s(2, 3);
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 1, 1, 1.0), 0);
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 2, 0, 1.0), 0);
    s.solve();
    // Changing a coefficient to 0 takes the term out of the pattern, which matches the rule that
    // zero constraint coefficients are not stored.
    EXPECT_EQ(ZV_chg_con_linear_term(s.ctx, 0, 0, 0.0), 0);
    EXPECT_EQ(ZV_del_con_linear_term(s.ctx, 1, 1), 0);
    /* Deleting a pair without a term changes nothing but still rebuilds. */
    EXPECT_EQ(ZV_del_con_linear_term(s.ctx, 2, 1), 0);
    ASSERT_EQ(s.assemble(), 0);
    EXPECT_EQ(s.ctx->app_conType[0], -1);
    EXPECT_EQ(s.ctx->app_conType[1], -1);
    EXPECT_EQ(s.ctx->app_conType[2], 1);
    EXPECT_EQ(s.ctx->app_nnzJ, 1);
    // Rows 0 and 1 are empty, so the first stored entry already belongs to row 2 and its start is
    // 0.
    EXPECT_EQ(s.ctx->app_jacRowStart[2], 0);
    EXPECT_EQ(s.ctx->app_jacRowCounts[2], 1);
}

// The objective's version of the case above: once its only term is deleted, the type, the term
// flag and the gradient pattern must all go back to empty.
TEST(LinearStructTracking, ObjectiveWithoutTermsFallsBackToNone)
{
    StructInstance s(2, 0);
    EXPECT_EQ(ZV_add_obj_linear_term(s.ctx, 0, 1.0), 0);
    s.solve();
    EXPECT_EQ(s.ctx->objType, 1);
    EXPECT_EQ(*s.lin()->objHasTerms, 1);
    EXPECT_EQ(ZV_del_obj_linear_term(s.ctx, 0), 0);
    ASSERT_EQ(s.assemble(), 0);
    EXPECT_EQ(s.lin()->objTermCount, 0);
    EXPECT_EQ(*s.lin()->objHasTerms, 0);
    EXPECT_EQ(s.ctx->objType, -1);
    EXPECT_EQ(s.model()->objGradNnz, 0);
}

// The terms are given out of order, with one pair twice and one zero. They must still land in
// slots sorted by residual and then variable.
TEST(LinearStructTracking, ResidualTermsEvaluateAtTheirPositions)
{
    StructInstance s(3, -1);
    int r[2];
    ASSERT_EQ(ZV_add_rsds(s.ctx, 2, r), 0);
    const int rsds[] = {1, 0, 1, 1};
    const int vars[] = {2, 0, 0, 2};
    const double coefs[] = {1.5, -2.0, 0.0, 0.5};
    ASSERT_EQ(ZV_add_rsd_linear_struct(s.ctx, 4, rsds, vars, coefs), 0);
    EXPECT_EQ(s.ctx->rsdEvalFlags[0], 1);
    EXPECT_EQ(s.ctx->rsdEvalFlags[1], 1);
    s.solve();
    /* Zero residual coefficients are stored; (1, 2) appears twice. */
    ASSERT_EQ(s.ctx->nnzRsdJac, 3);
    const std::vector<double> x{1.0, 2.0, 4.0};
    // Both arrays start at zero because the two routines add to what they find instead of
    // overwriting it.
    std::vector<double> rv(2, 0.0), rj(3, 0.0);
    addLinearRsdValues(s.lin(), x.data(), rv.data());
    addLinearRsdJacobian(s.lin(), x.data(), rj.data());
    EXPECT_DOUBLE_EQ(rv[0], -2.0);
    // 1.5 * 4 + 0.5 * 4 = 8, and the zero term on x0 adds nothing.
    EXPECT_DOUBLE_EQ(rv[1], 6.0 + 2.0);
    /* Slots in (residual, variable) order: (0,0), (1,0), (1,2). */
    EXPECT_EQ(s.ctx->rsdJacIndexRsds[1], 1);
    EXPECT_EQ(s.ctx->rsdJacIndexVars[1], 0);
    EXPECT_EQ(rj, (std::vector<double>{-2.0, 0.0, 2.0}));
    // The instance's own array holds 1.0 in each slot and not the coefficients, in contrast to
    // app_objGrad. The derivative values are found only in the array passed to
    // addLinearRsdJacobian.
    for (int64_t k = 0; k < 3; k++) EXPECT_EQ(s.ctx->rsdJac[k], 1.0);
}

TEST(LinearStructTracking, RunningOutOfMemoryWhileAddingKeepsTheLists)
{
    /* Each of the four list arrays in turn fails to grow after a solve. */
    for (int failing = 0; failing < 4; failing++) {
        SCOPED_TRACE(failing);
        StructInstance s(3, 2);
        buildSmallModel(s);
        s.solve();
        // Lets as many allocations succeed as the number says and makes the next one fail, so the
        // values 0 to 3 reach the four arrays one after the other. It is armed after the solve so
        // that building the model uses none of them up.
        zlvTestFailAllocationAfter(failing);
        const int rc = ZV_add_con_linear_term(s.ctx, 0, 2, 5.0);
        // Switched off before anything is checked, since the expectations and the later calls
        // allocate memory too.
        zlvTestFailAllocationAfter(-1);
        EXPECT_EQ(rc, -503);
        // Running out of memory does not make the instance dead, unlike a bad argument, so the
        // caller can try again.
        EXPECT_EQ(s.ctx->dead, 0);
        // Still the five terms of the small model. An array that had already grown must not count
        // as a stored term.
        EXPECT_EQ(s.lin()->conTermCount, 5);
        /* The lock was released and nothing was lost. */
        ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 2, 0.5), 0);
        ASSERT_EQ(s.assemble(), 0);
        const std::vector<double> x{1.0, 2.0, 3.0};
        double obj = 0;
        std::vector<double> c;
        s.values(x, &obj, c);
        // The last part is 0.5 * 3 from the second attempt. If the failed call had left its
        // coefficient 5 behind, 15 more would show up here.
        EXPECT_DOUBLE_EQ(c[0], 1.0 + 4.0 + 1.5);
        EXPECT_DOUBLE_EQ(c[1], 6.0 - 3.0 + 2.0);
    }
}

} // namespace
