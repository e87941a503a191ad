/*
 * slqpRowsTest.cpp -- the row form of the active-set method on a hand-made
 * internal problem: row maps, row values, the column-ordered Jacobian with
 * the +g/-g pair of a range constraint and the entries of a complementarity
 * pair, a constraint without a row, and the LP matrix built from it in
 * penalty modes 1 and 2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "activeset/slqpEval.h"
#include "activeset/slqpLp.h"
#include "state/slqpState.h"
#include "testSupport.h"

namespace {

/* Five constraints of the classes 1 (lower), 4 (equality), 3 (range),
 * 2 (upper) and 0 (no finite bound) in three variables, and the pair
 * x0 x2 = 0. Expected layout: row 0 the equality (constraint 1), then
 * constraint 0, constraint 2's lower and upper rows, constraint 3, and the
 * pair's row last; constraint 4 has no row. */
struct HandMadeRows {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;
    std::vector<int32_t> conType{1, 4, 3, 2, 0}, funcType{1, 0, 1, 2, 0};
    std::vector<double> c{2.0, 5.0, 1.5, -1.0, 7.0}, cl{1.0, 4.0, 1.0, -1e20, -1e20}, cu{1e20, 4.0, 3.0, 0.5, 1e20};
    /* Internal Jacobian: (constraint, variable, value). */
    std::vector<int32_t> jacCons{0, 1, 2, 2, 3, 4, 1}, jacVars{0, 1, 0, 2, 1, 0, 0};
    std::vector<double> jac{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    std::vector<double> x{0.5, -1.0, 2.0}, objGrad{0.1, 0.2, 0.3};
    std::vector<int32_t> cc1{0}, cc2{2};
    /* Row form. */
    std::vector<int32_t> conRow = std::vector<int32_t>(5), rowCon = std::vector<int32_t>(6);
    std::vector<double> rowValues = std::vector<double>(6), values = std::vector<double>(11), grad = std::vector<double>(3);
    std::vector<int32_t> rows = std::vector<int32_t>(11), cols = std::vector<int32_t>(11);
    std::vector<int32_t> colCounts = std::vector<int32_t>(3), rowCounts = std::vector<int32_t>(6),
                         fill = std::vector<int32_t>(6);
    std::vector<int64_t> colStarts = std::vector<int64_t>(4);
    /* LP storage, large enough for mode 1. */
    std::vector<int32_t> lpCounts = std::vector<int32_t>(16), lpRows = std::vector<int32_t>(32),
                         lpCols = std::vector<int32_t>(32);
    std::vector<int64_t> lpStarts = std::vector<int64_t>(17), lpCursor = std::vector<int64_t>(16);
    std::vector<double> lpValues = std::vector<double>(32);

    HandMadeRows()
    {
        ctx = newCapturingContext(&out);
        ctx->pre_n = 3;
        ctx->pre_m = 5;
        ctx->numEqCons = 1;
        ctx->numIneqCons = 3;
        ctx->numRangeCons = 1;
        ctx->numCompCons = 1;
        ctx->numNonlinEqCons = 1;
        ctx->ccIndexList1 = cc1.data();
        ctx->ccIndexList2 = cc2.data();
        ctx->conType = conType.data();
        ctx->pre_conType = funcType.data();
        ctx->pre_nnzJ = static_cast<int64_t>(jac.size());
        ZLV_slqp_state &s = ctx->slqp;
        s.slqpNumRows = 6;
        s.slqpNumIneqRows = 5;
        s.slqpConRow = conRow.data();
        s.slqpRowCon = rowCon.data();
        s.slqpJacRowCounts = rowCounts.data();
        s.slqpJacColCounts = colCounts.data();
        s.slqpJacColStarts = colStarts.data();
        s.slqpJacRowsOne = rows.data();
        s.slqpJacColsOne = cols.data();
        s.slqpJacValues = values.data();
        s.slqpJacNnz = 11;
        s.slqpLpColCounts = lpCounts.data();
        s.slqpLpColStarts = lpStarts.data();
        s.slqpLpRowIndex = lpRows.data();
        s.slqpLpColIndex = lpCols.data();
        s.slqpLpValues = lpValues.data();
        s.slqpLpColCursor = lpCursor.data();
    }
    ~HandMadeRows()
    {
        /* Nothing here belongs to the instance. */
        std::memset(static_cast<void *>(&ctx->slqp), 0, sizeof ctx->slqp);
        ctx->ccIndexList1 = ctx->ccIndexList2 = nullptr;
        ctx->conType = ctx->pre_conType = nullptr;
        ctx->pre_n = ctx->pre_m = 0;
        ctx->pre_nnzJ = 0;
        ctx->numCompCons = 0;
        ZLV_free(&ctx);
    }

    void formRows()
    {
        slqpSetupRowMaps(ctx, 5, 1, conType.data(), conRow.data(), rowCon.data());
        slqpInitConValues(ctx, 5, 1, c.data(), cl.data(), cu.data(), conType.data(), rowValues.data(), x.data());
        slqpJacobianColumnStarts(ctx, 3, ctx->pre_nnzJ, jacVars.data(), jacCons.data(), conType.data(),
                                 colCounts.data(), colStarts.data());
        double gradMax = 0.0;
        ASSERT_EQ(slqpInitGradJac(ctx, 3, ctx->pre_nnzJ, jac.data(), jacVars.data(), jacCons.data(), values.data(),
                                  rows.data(), cols.data(), grad.data(), conType.data(), colStarts.data(), fill.data(),
                                  conRow.data(), &gradMax, 1, objGrad.data(), x.data()),
                  0);
        EXPECT_DOUBLE_EQ(gradMax, 0.3);
    }
};

} // namespace

TEST(ActiveSetRows, MapsValuesAndColumnOrderedJacobian)
{
    HandMadeRows t;
    t.ctx->debug = 1;
    t.formRows();
    EXPECT_EQ(t.rowCon, (std::vector<int32_t>{1, 0, 2, 2, 3, -1}));
    EXPECT_EQ(t.conRow, (std::vector<int32_t>{2, 1, 3, 5, 0}));
    /* c - cl for the equality and the lower sides, cu - c for the upper
     * sides, -x0 x2 for the pair. */
    EXPECT_EQ(t.rowValues, (std::vector<double>{1.0, 1.0, 0.5, 1.5, 1.5, -1.0}));
    EXPECT_NE(t.out.text.find("Bad value for conType[4]=0\n"), std::string::npos);

    /* Column 0: constraint 0, the range pair (+3 then -3, adjacent), the
     * free row's entry left out, the equality's entry, the pair's -x2.
     * Column 1: the equality, the upper row (-5). Column 2: the range pair,
     * then the pair's -x0. */
    EXPECT_EQ(t.colCounts, (std::vector<int32_t>{5, 2, 3}));
    EXPECT_EQ(t.colStarts, (std::vector<int64_t>{1, 6, 8, 11}));
    EXPECT_EQ(t.rowCounts, (std::vector<int32_t>{2, 1, 2, 2, 1, 0}));
    EXPECT_EQ(t.rows, (std::vector<int32_t>{2, 3, 4, 1, 6, 1, 5, 3, 4, 6, 0}));
    EXPECT_EQ(t.cols, (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 0}));
    EXPECT_EQ(t.values, (std::vector<double>{1.0, 3.0, -3.0, 7.0, -2.0, 2.0, -5.0, 4.0, -4.0, -0.5, 0.0}));
    EXPECT_EQ(t.grad, t.objGrad);
}

TEST(ActiveSetRows, NonFiniteDerivativesAndValues)
{
    HandMadeRows t;
    t.ctx->debug = 0;
    t.c[3] = NAN;
    t.formRows();
    EXPECT_EQ(t.out.text.find("Bad value"), std::string::npos); /* only with debug 1 */
    EXPECT_EQ(slqpInitConValues(t.ctx, 5, 1, t.c.data(), t.cl.data(), t.cu.data(), t.conType.data(),
                                t.rowValues.data(), t.x.data()),
              3);

    double gradMax = 0.0;
    t.jac[4] = INFINITY;
    EXPECT_EQ(slqpInitGradJac(t.ctx, 3, t.ctx->pre_nnzJ, t.jac.data(), t.jacVars.data(), t.jacCons.data(),
                              t.values.data(), t.rows.data(), t.cols.data(), t.grad.data(), t.conType.data(),
                              t.colStarts.data(), t.fill.data(), t.conRow.data(), &gradMax, 1, t.objGrad.data(),
                              t.x.data()),
              ZLV_RC_EVAL_ERR);
    EXPECT_NE(t.out.text.find("\nERROR: Jacobian undefined at current point.\n"), std::string::npos);
    t.objGrad[1] = NAN;
    t.out.text.clear();
    EXPECT_EQ(slqpInitGradJac(t.ctx, 3, t.ctx->pre_nnzJ, t.jac.data(), t.jacVars.data(), t.jacCons.data(),
                              t.values.data(), t.rows.data(), t.cols.data(), t.grad.data(), t.conType.data(),
                              t.colStarts.data(), t.fill.data(), t.conRow.data(), &gradMax, 0, t.objGrad.data(),
                              t.x.data()),
              ZLV_RC_EVAL_ERR);
    EXPECT_TRUE(t.out.text.empty()); /* outlev 0 */
}

/* The LP matrix: the step columns carry the row-form Jacobian (rows from
 * 0), then one entry per elastic column: -1 (p) and +1 (q) for penalised
 * equality rows, +1 (t) for penalised inequality rows. */
TEST(ActiveSetRows, LpMatrixInModesOneAndTwo)
{
    struct Case {
        int32_t mode;
        std::vector<int64_t> starts;
        std::vector<int32_t> rowIndex;
        std::vector<double> values;
    } cases[] = {
        /* Mode 1: every row; p0, q0, then t for rows 1..5. */
        {1,
         {0, 5, 7, 10, 11, 12, 13, 14, 15, 16, 17},
         {1, 2, 3, 0, 5, 0, 4, 2, 3, 5, 0, 0, 1, 2, 3, 4, 5},
         {1, 3, -3, 7, -2, 2, -5, 4, -4, -0.5, -1, 1, 1, 1, 1, 1, 1}},
        /* Mode 2: the nonlinear equality (p, q), the nonlinear upper row 4
         * and the pair's row 5; the linear rows 1 to 3 stay hard. */
        {2,
         {0, 5, 7, 10, 11, 12, 13, 14},
         {1, 2, 3, 0, 5, 0, 4, 2, 3, 5, 0, 0, 4, 5},
         {1, 3, -3, 7, -2, 2, -5, 4, -4, -0.5, -1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        HandMadeRows t;
        t.formRows();
        ZLV_slqp_state &s = t.ctx->slqp;
        slqpPenalizedCounts(t.ctx, c.mode, &s.slqpNumPenalizedEq, &s.slqpNumPenalizedIneq);
        s.slqpNumLpCols = 3 + 2 * s.slqpNumPenalizedEq + s.slqpNumPenalizedIneq;
        ASSERT_EQ(s.slqpNumLpCols + 1, static_cast<int32_t>(c.starts.size()));
        slqpLpMatrixStructure(t.ctx, c.mode);
        slqpLpMatrixValues(t.ctx, c.mode);
        const size_t nnz = c.rowIndex.size();
        EXPECT_EQ(std::vector<int64_t>(t.lpStarts.begin(), t.lpStarts.begin() + static_cast<long>(c.starts.size())),
                  c.starts);
        EXPECT_EQ(std::vector<int32_t>(t.lpRows.begin(), t.lpRows.begin() + static_cast<long>(nnz)), c.rowIndex);
        EXPECT_EQ(std::vector<double>(t.lpValues.begin(), t.lpValues.begin() + static_cast<long>(nnz)), c.values);
        for (int32_t j = 0; j < s.slqpNumLpCols; ++j)
            for (int64_t k = t.lpStarts[static_cast<size_t>(j)]; k < t.lpStarts[static_cast<size_t>(j) + 1]; ++k)
                EXPECT_EQ(t.lpCols[static_cast<size_t>(k)], j);
    }
}
