/* l2normTest.cpp -- L2-norm constraint terms: input checks, records, values. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvL2norm.h"
#include "api/zvModel.h"
#include "context/zlvRecovery.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"

namespace {

/* c += the L2-norm terms at x, with recovery armed as in an evaluation. */
std::vector<double> l2Values(ZLV_context *ctx, const std::vector<double> &x, std::vector<double> c)
{
    // The lambda supplies the 0 itself, so this expectation can only fail when zlvGuard reports
    // something other than the lambda's own result.
    EXPECT_EQ(zlvGuard(ctx, [&]() -> int {
                  addL2normConValues(ctx, x.data(), c.data());
                  return 0;
              }),
              0);
    // The vector came in by value, so the caller's start values stay as they were and the result
    // is those values plus the terms.
    return c;
}

// Gives the type code of each constraint in index order. The vector is sized from app_m, so the
// constraints must have been added before this is called.
std::vector<int> conTypes(ZLV_context *ctx)
{
    std::vector<int> t(static_cast<size_t>(ctx->app_m));
    EXPECT_EQ(ZV_get_con_types_all(ctx, t.data()), 0);
    return t;
}

} // namespace

// Checks the whole path of a term: it is accepted on a constraint, kept as a record, changes the
// constraint's type and is then added to values the caller already has. The terms are evaluated
// directly through l2Values, without a solve.
TEST(ZvL2norm, ClosedFormValuesOnASmallModel)
{
    /* Three variables, three constraints, one term each; at x = (3, 4, 1.5):
     *   con 0: A = identity on (x0, x1), b = 0                -> ||(3, 4)|| = 5
     *   con 1: row 0: 2 x2 + 1, row 1: (1 + 2) x0 - 6
     *          (the pair (1, x0) given twice adds up)          -> ||(4, 3)|| = 5
     *   con 2: one coordinate -x1, no constants                -> |-4|       = 4
     * added to c = (0.5, -1, 2). */
    StructInstance inst(3, 3);
    ZLV_context *ctx = inst.ctx;
    const int c1[] = {0, 1}, v1[] = {0, 1};
    const double a1[] = {1.0, 1.0};
    ASSERT_EQ(ZV_add_con_L2norm(ctx, 0, 2, 2, c1, v1, a1, nullptr), 0);
    // Read the arrays position by position as (row, variable, coefficient): (0, x2, 2), (1, x0,
    // 1), (1, x0, 2). With the constants the rows are 2 * 1.5 + 1 = 4 and 3 * 3 - 6 = 3.
    const int c2[] = {0, 1, 1}, v2[] = {2, 0, 0};
    const double a2[] = {2.0, 1.0, 2.0}, b2[] = {1.0, -6.0};
    // This has to come before the L2-norm term on the same constraint, because it is what makes
    // constraint 1 linear and so puts the accepted linear case to the test.
    ASSERT_EQ(ZV_add_con_linear_term(ctx, 1, 2, 1.0), 0) << "a linear constraint may take a term";
    ASSERT_EQ(ZV_add_con_L2norm(ctx, 1, 2, 3, c2, v2, a2, b2), 0);
    const int c3[] = {0}, v3[] = {1};
    const double a3[] = {-1.0};
    ASSERT_EQ(ZV_add_con_L2norm(ctx, 2, 1, 1, c3, v3, a3, nullptr), 0);

    ASSERT_EQ(inst.model()->numL2norm, 3);
    // Records stand in the order of the calls, so index 1 is the second term, which here also sits
    // on constraint 1.
    const ZV_l2norm_record *r = inst.model()->l2normRecords[1];
    EXPECT_EQ(r->indexCon, 1);
    EXPECT_EQ(r->nCoords, 2);
    // The repeated pair is kept as two entries, so the count is 3 and not 2. The sum is formed
    // only in the value.
    EXPECT_EQ(r->nnz, 3);
    EXPECT_EQ(r->context, ctx);
    // All three constraints end with type 3, the one that was linear before as well as the two
    // that had no structure.
    EXPECT_EQ(conTypes(ctx), std::vector<int>({3, 3, 3}));

    const std::vector<double> c = l2Values(ctx, {3.0, 4.0, 1.5}, {0.5, -1.0, 2.0});
    EXPECT_DOUBLE_EQ(c[0], 5.5);
    // -1 + 5 = 4. The linear term x2 on this constraint would bring 1.5 more, but l2Values adds
    // nothing except the L2-norm terms.
    EXPECT_DOUBLE_EQ(c[1], 4.0);
    EXPECT_DOUBLE_EQ(c[2], 6.0);

    /* A conic constraint is neither linear nor constant: a second term on
     * it is refused. */
    inst.out.text.clear();
    // The arrays are the ones constraint 0 accepted above, so the arguments are valid and only the
    // type it has now can cause the refusal.
    EXPECT_EQ(ZV_add_con_L2norm(ctx, 0, 2, 2, c1, v1, a1, nullptr), -507);
    EXPECT_EQ(inst.printed(), "ERROR: Currently L2 norm structure may only be added to constraints\n"
                              "       with linear or constant structure.\n");
}

// With no matrix entries the norm does not depend on x. The call therefore folds sqrt(9 + 16) = 5
// into the constraint's constant and creates no record, so nothing is left to evaluate later.
TEST(ZvL2norm, EmptyMatrixAddsTheNormOfTheConstants)
{
    StructInstance inst(2, 2);
    ZLV_context *ctx = inst.ctx;
    const double b[] = {3.0, 4.0};
    // The three matrix arrays may be NULL here because nnz is 0. With a positive nnz the same
    // NULLs are refused with -517.
    ASSERT_EQ(ZV_add_con_L2norm(ctx, 1, 2, 0, nullptr, nullptr, nullptr, b), 0);
    EXPECT_EQ(inst.printed(), "WARNING: The matrix passed to ZV_add_con_L2norm() is empty.  Adding constant structure.\n");
    EXPECT_DOUBLE_EQ(ctx->app_cConstants[1], 5.0);
    EXPECT_EQ(inst.model()->numL2norm, 0);
    EXPECT_EQ(conTypes(ctx), std::vector<int>({-1, -1})) << "no term, so the type stays";

    /* Nothing to add: no coordinates, or no constants. */
    inst.out.text.clear();
    // Zero coordinates are accepted only together with nnz 0. With nnz 1 the same nCoords gives
    // -526, as the refusal table below shows.
    EXPECT_EQ(ZV_add_con_L2norm(ctx, 0, 0, 0, nullptr, nullptr, nullptr, b), 0);
    EXPECT_EQ(ZV_add_con_L2norm(ctx, 0, 2, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(inst.printed(), "");
    EXPECT_EQ(ctx->app_cConstants[0], 0.0);
}

// Runs one bad call per row and checks its code, its exact text and the state it leaves behind.
// Rows with more than one fault also fix the order of the checks, so reordering them in the
// routine changes the expected text.
TEST(ZvL2norm, InputRefusals)
{
    struct Case {
        const char *what;
        // Runs on the fresh instance before the tested call, to give constraint 0 a structure that
        // cannot take an L2-norm term.
        std::function<void(StructInstance &)> prepare;
        int indexCon, nCoords;
        int64_t nnz;
        std::vector<int> coords, vars;
        std::vector<double> coefs, constants;
        // These flags override the vectors, so a row can pass NULL although its vector has
        // entries. The constants have no flag: an empty vector is passed as NULL.
        bool nullCoords, nullVars, nullCoefs;
        int code;
        std::string lines; /* everything printed */
    };
    // Infinity counts as undefined just as NaN does. One row uses it for a constant, others use
    // NaN.
    const double inf = INFINITY;
    const auto none = [](StructInstance &) {};
    // The instance has two variables and two constraints, so index 2 is the first one out of
    // range. In the first row the warning comes before the error, which shows that the empty
    // matrix is announced before the constants are checked.
    const Case cases[] = {
        {"undefined constant with an empty matrix", none, 0, 2, 0, {}, {}, {}, {3.0, NAN}, true, true, true, -507,
         "WARNING: The matrix passed to ZV_add_con_L2norm() is empty.  Adding constant structure.\n"
         "ERROR: L2 norm value constants[1] is undefined.\n"},
        {"negative nnz", none, 0, 2, -1, {0}, {0}, {1.0}, {}, false, false, false, -526,
         "ERROR: The number of nonzero elements passed to ZV_add_con_L2norm() must be non-negative.\n"},
        {"no coordinates", none, 0, 0, 1, {0}, {0}, {1.0}, {}, false, false, false, -526,
         "ERROR: The number of coordinates nCoords passed to ZV_add_con_L2norm() must be positive.\n"},
        {"constraint out of range", none, 2, 1, 1, {0}, {0}, {1.0}, {}, false, false, false, -510,
         "ERROR: Constraint index 2 passed to ZV_add_con_L2norm() outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"NULL indexCoords (checked first)", none, 0, 1, 1, {0}, {0}, {1.0}, {}, true, true, true, -517,
         "ERROR: Parameter indexCoords passed to ZV_add_con_L2norm() is NULL.\n"},
        {"NULL indexVars", none, 0, 1, 1, {0}, {0}, {1.0}, {}, false, true, true, -517,
         "ERROR: Parameter indexVars passed to ZV_add_con_L2norm() is NULL.\n"},
        {"NULL coefs", none, 0, 1, 1, {0}, {0}, {1.0}, {}, false, false, true, -517,
         "ERROR: Parameter coefs passed to ZV_add_con_L2norm() is NULL.\n"},
        {"quadratic constraint",
         [](StructInstance &s) { ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 1, 1.0), 0); }, 0, 1, 1, {0}, {0},
         {1.0}, {}, false, false, false, -507,
         "ERROR: Currently L2 norm structure may only be added to constraints\n"
         "       with linear or constant structure.\n"},
        {"constraint evaluated by a callback",
         [](StructInstance &s) { ASSERT_EQ(ZV_add_eval_callback_one(s.ctx, 0, unusedEvalCallback, nullptr), 0); }, 0,
         1, 1, {0}, {0}, {1.0}, {}, false, false, false, -507,
         "ERROR: Currently L2 norm structure may only be added to constraints\n"
         "       with linear or constant structure.\n"},
        {"undefined constant", none, 0, 2, 1, {0}, {0}, {1.0}, {0.0, inf}, false, false, false, -507,
         "ERROR: L2 norm value constants[1] is undefined.\n"},
        {"coordinate out of range", none, 0, 2, 2, {0, 2}, {0, 1}, {1.0, 1.0}, {}, false, false, false, -510,
         "ERROR: L2 norm matrix row/coordinate index 2 in indexCoords[1] outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"variable out of range", none, 0, 2, 2, {0, 1}, {0, -1}, {1.0, 1.0}, {}, false, false, false, -528,
         "ERROR: L2 norm matrix column/variable index -1 in indexVars[1] outside of range.\n"
         "       The index should be less than 2 and non-negative.\n"},
        {"undefined coefficient", none, 0, 2, 2, {0, 1}, {1, 0}, {NAN, 1.0}, {}, false, false, false, -507,
         "ERROR: L2 norm matrix coefficient 0 corresponding to\n"
         "       coordinate index=0, variable index=1, is undefined.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs its own instance, because a refusal sets the dead flag and would spoil
        // the next row.
        StructInstance inst(2, 2);
        c.prepare(inst);
        // Cleared after the preparation, so that the expected lines cover the tested call alone.
        inst.out.text.clear();
        const int rc = ZV_add_con_L2norm(inst.ctx, c.indexCon, c.nCoords, c.nnz, c.nullCoords ? nullptr : c.coords.data(),
                                         c.nullVars ? nullptr : c.vars.data(), c.nullCoefs ? nullptr : c.coefs.data(),
                                         c.constants.empty() ? nullptr : c.constants.data());
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(inst.printed(), c.lines);
        EXPECT_EQ(inst.ctx->dead, 1);
        EXPECT_EQ(inst.ctx->returnCode, c.code);
        EXPECT_EQ(inst.ctx->solveState, 5);
        /* A refused term never counts: an incomplete record adds nothing. */
        EXPECT_EQ(l2Values(inst.ctx, {1.0, 1.0}, {0.0, 0.0}), std::vector<double>({0.0, 0.0}));
        // Type 3 marks a constraint with an accepted term. A refused call must not leave
        // constraint 0 marked that way, whatever type the preparation gave it.
        EXPECT_NE(inst.ctx->app_conType[0], 3);
    }
}

// Covers the moments at which the call is not allowed: before there are constraints, after a
// solve, and without an instance.
TEST(ZvL2norm, CallOrder)
{
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    ASSERT_EQ(ZV_new(&ctx), 0);
    ctx->putsCallback = &CapturedOutput::callback;
    ctx->putsUserData = &out;
    // Variables are added but no constraints, so the missing constraints are the only reason left
    // for the refusal.
    ASSERT_EQ(ZV_add_vars(ctx, 2, nullptr), 0);
    const int c[] = {0}, v[] = {0};
    const double a[] = {1.0};
    EXPECT_EQ(ZV_add_con_L2norm(ctx, 0, 1, 1, c, v, a, nullptr), -515);
    EXPECT_EQ(out.text, "ERROR: ZV_add_con*() must be called before ZV_add_con_L2norm().\n");
    EXPECT_EQ(ZV_free(&ctx), 0);

    StructInstance solved(2, 1);
    // Sets by hand the state that marks a solved model, so the rule can be tested without running
    // a solve.
    solved.ctx->modelState = -1;
    EXPECT_EQ(ZV_add_con_L2norm(solved.ctx, 0, 1, 1, c, v, a, nullptr), -515);
    EXPECT_EQ(solved.printed(), "ERROR: ZV_add_con_L2norm() cannot be called to modify the existing problem\n"
                                "       after a solve.\n");
    EXPECT_EQ(ZV_add_con_L2norm(nullptr, 0, 1, 1, c, v, a, nullptr), -516);
}

// Copies a model with one term into another instance and evaluates both. The copy must own its
// arrays and point back to its new owner, since a pointer into the source would tie it to the
// source's lifetime.
TEST(ZvL2norm, ModelCopyCarriesTheTerms)
{
    StructInstance src(2, 2);
    const int c[] = {0, 1, 1}, v[] = {0, 1, 0};
    const double a[] = {1.0, 2.0, -1.0}, b[] = {0.0, 1.0};
    ASSERT_EQ(ZV_add_con_L2norm(src.ctx, 1, 2, 3, c, v, a, b), 0);

    StructInstance dst(2, 2);
    ASSERT_EQ(copyModelRecord(src.ctx, src.model(), dst.model()), 0);
    ASSERT_EQ(dst.model()->numL2norm, 1);
    const ZV_l2norm_record *copy = dst.model()->l2normRecords[0];
    const ZV_l2norm_record *orig = src.model()->l2normRecords[0];
    EXPECT_NE(copy, orig);
    // Different addresses show a deep copy of the coefficients, not just a second record sharing
    // the same array.
    EXPECT_NE(copy->coefs, orig->coefs);
    EXPECT_EQ(copy->indexCon, 1);
    EXPECT_EQ(copy->context, dst.ctx) << "the copy belongs to the destination instance";
    EXPECT_EQ(copy->model, dst.model());
    /* At x = (3, 2): rows (3, 1 + 4 - 3) = (3, 2). The destination's own
     * constraint types are not part of the record copy; the value is. */
    const std::vector<double> fromCopy = l2Values(dst.ctx, {3.0, 2.0}, {0.0, 0.0});
    EXPECT_DOUBLE_EQ(fromCopy[1], std::sqrt(13.0));
    // The source still gives the same values after the copy. Exact comparison is fine because both
    // sides run the same arithmetic on equal data.
    EXPECT_EQ(l2Values(src.ctx, {3.0, 2.0}, {0.0, 0.0}), fromCopy);
}
