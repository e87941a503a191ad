/*
 * slqpRows.cpp -- the active-set form: row maps, row values, and the
 * row-form gradient and Jacobian stored by column.
 *
 * Within a column the entries of the internal Jacobian come first in their
 * internal order (a range constraint's two entries adjacent, lower row
 * first), then the complementarity entries; the finite-difference product
 * and the LP matrix rely on that order.
 */
#include <cmath>

#include "activeset/slqpEval.h"
#include "context/zlvOutput.h"
#include "linalg/zlvBlas.h"
#include "state/slqpState.h"

namespace {

// A type outside 1 to 4 is reported at debug level 1 only and never stops the caller, so each
// switch must leave its own outputs consistent for such a constraint.
void badConType(ZLV_context *ctx, int32_t k, int32_t type)
{
    if (ctx->debug == 1) printMessage(ctx, "Bad value for conType[%d]=%d\n", k, type);
}

} // namespace

// Two cursors lay out the rows: e fills the equalities from row 0, i fills the inequalities from
// row numEq, both in constraint order. numEq must therefore equal the number of type 4
// constraints, or the two blocks overlap. rowCon holds 0-based constraints, conRow 1-based rows.
// With numEq = 1 and types 3, 4, 2, conRow becomes 2, 1, 4 and rowCon becomes 1, 0, 0, 2.
void slqpSetupRowMaps(ZLV_context *ctx, int32_t m, int32_t numEq, const int32_t *conType, int32_t *conRow,
                      int32_t *rowCon)
{
    const int32_t rows = ctx->slqp.slqpNumRows;
    // Rows that the loop below does not reach, such as the complementarity rows at the end, keep
    // -1 and so belong to no constraint.
    for (int32_t r = 0; r < rows; ++r) rowCon[r] = -1;
    int32_t e = 0, i = numEq;
    for (int32_t k = 0; k < m; ++k) {
        switch (conType[k]) {
        case 4:
            rowCon[e] = k;
            conRow[k] = e + 1;
            e += 1;
            break;
        case 1:
        case 2:
            rowCon[i] = k;
            conRow[k] = i + 1;
            i += 1;
            break;
        case 3:
            // A range constraint owns two adjacent rows, but conRow names only the lower one;
            // users find the upper row by adding 1.
            rowCon[i] = rowCon[i + 1] = k;
            conRow[k] = i + 1;
            i += 2;
            break;
        default:
            /* A constraint without finite bounds has no row. */
            conRow[k] = 0;
            badConType(ctx, k, conType[k]);
            break;
        }
    }
}

// Row values are signed so that an inequality holds when its row is >= 0 and an equality when it
// is 0. For a range constraint with c = 5, cl = 2 and cu = 6 the rows are 3 and 1. The cursors
// must advance exactly as in slqpSetupRowMaps, since the values are stored without consulting the
// maps.
int32_t slqpInitConValues(ZLV_context *ctx, int32_t m, int32_t numEq, const double *c, const double *cl,
                          const double *cu, const int32_t *conType, double *rowValues, const double *x)
{
    int32_t undefined = -1;
    int32_t e = 0, i = numEq;
    for (int32_t k = 0; k < m; ++k) {
        // The loop goes on after a non-finite value, so the rows are still filled and the result
        // is the last such constraint, or -1.
        if (!std::isfinite(c[k])) undefined = k;
        switch (conType[k]) {
        case 4: rowValues[e++] = c[k] - cl[k]; break;
        case 1: rowValues[i++] = c[k] - cl[k]; break;
        case 2: rowValues[i++] = cu[k] - c[k]; break;
        case 3:
            rowValues[i++] = c[k] - cl[k];
            rowValues[i++] = cu[k] - c[k];
            break;
        default: badConType(ctx, k, conType[k]); break;
        }
    }
    // i continues behind the last inequality, which puts these rows at the end. The minus sign
    // keeps the >= 0 convention: the row holds when the product of the pair is <= 0.
    for (int32_t p = 0; p < ctx->numCompCons; ++p)
        rowValues[i++] = -x[ctx->ccIndexList1[p]] * x[ctx->ccIndexList2[p]];
    return undefined;
}

// Counting pass for slqpInitGradJac: it must count exactly the entries that function stores, or
// columns run into each other. slqpConRow has to be set up beforehand.
void slqpJacobianColumnStarts(ZLV_context *ctx, int32_t n, int64_t nnz, const int32_t *jacVars,
                              const int32_t *jacCons, const int32_t *conType, int32_t *colCounts,
                              int64_t *colStarts)
{
    ZLV_slqp_state &s = ctx->slqp;
    int32_t *rowCounts = s.slqpJacRowCounts;
    for (int32_t j = 0; j < n; ++j) colCounts[j] = 0;
    for (int32_t r = 0; r < s.slqpNumRows; ++r) rowCounts[r] = 0;
    for (int64_t k = 0; k < nnz; ++k) {
        const int32_t con = jacCons[k];
        const int32_t j = jacVars[k];
        // For a constraint without a row this is -1; the switch below uses r only for types 1 to
        // 4.
        const int32_t r = s.slqpConRow[con] - 1;
        switch (conType[con]) {
        case 3:
            colCounts[j] += 2;
            rowCounts[r]++;
            rowCounts[r + 1]++;
            break;
        case 1:
        case 2:
        case 4:
            colCounts[j] += 1;
            rowCounts[r]++;
            break;
        default: break; /* no row: no entry */
        }
    }
    for (int32_t p = 0; p < ctx->numCompCons; ++p) {
        colCounts[ctx->ccIndexList1[p]]++;
        colCounts[ctx->ccIndexList2[p]]++;
    }
    colStarts[0] = 1;
    // Starts are 1-based, with one extra entry that closes the last column: counts 2, 0, 3 give 1,
    // 3, 3, 6.
    for (int32_t j = 0; j < n; ++j) colStarts[j + 1] = colStarts[j] + colCounts[j];
}

// Filling pass: fill[j] counts the entries already stored in column j, so the input entries may
// come in any column order. A non-finite value ends it with ZLV_RC_EVAL_ERR, leaving the outputs
// partly written.
int slqpInitGradJac(ZLV_context *ctx, int32_t n, int64_t nnz, const double *jac, const int32_t *jacVars,
                    const int32_t *jacCons, double *values, int32_t *rows, int32_t *cols, double *grad,
                    const int32_t *conType, const int64_t *colStarts, int32_t *fill, const int32_t *conRow,
                    double *gradMaxOut, int32_t outlev, const double *objGrad, const double *x)
{
    for (int32_t j = 0; j < n; ++j) fill[j] = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (!std::isfinite(objGrad[j])) {
            if (outlev > 0) {
                printMessage(ctx, "\nERROR: Objective gradient undefined at current point.\n");
                printMessage(ctx, "       No further progress can be made.\n");
            }
            return ZLV_RC_EVAL_ERR;
        }
        grad[j] = objGrad[j];
    }
    for (int64_t k = 0; k < nnz; ++k) {
        const double g = jac[k];
        if (!std::isfinite(g)) {
            if (outlev > 0) {
                printMessage(ctx, "\nERROR: Jacobian undefined at current point.\n");
                printMessage(ctx, "       No further progress can be made.\n");
            }
            return ZLV_RC_EVAL_ERR;
        }
        const int32_t j = jacVars[k];
        const int32_t con = jacCons[k];
        // colStarts is 1-based and p is a 0-based array index, hence the -1: start 3 with one
        // entry stored gives p = 3. The stored row and column numbers stay 1-based.
        const int64_t p = colStarts[j] + fill[j] - 1;
        const int32_t r = conRow[con];
        switch (conType[con]) {
        case 1:
        case 4:
            rows[p] = r;
            cols[p] = j + 1;
            values[p] = g;
            fill[j] += 1;
            break;
        case 2:
            rows[p] = r;
            cols[p] = j + 1;
            // The row is cu - c, so its derivative is the negated Jacobian entry.
            values[p] = -g;
            fill[j] += 1;
            break;
        case 3:
            rows[p] = r;
            cols[p] = j + 1;
            values[p] = g;
            rows[p + 1] = r + 1;
            cols[p + 1] = j + 1;
            values[p + 1] = -g;
            fill[j] += 2;
            break;
        default: break;
        }
    }
    if (ctx->numCompCons > 0) {
        // 1-based number of the first complementarity row: with 5 rows and 2 pairs it is 4.
        int32_t row = ctx->slqp.slqpNumRows - ctx->numCompCons + 1;
        for (int32_t p = 0; p < ctx->numCompCons; ++p, ++row) {
            const int32_t a = ctx->ccIndexList1[p];
            const int32_t b = ctx->ccIndexList2[p];
            int64_t at = colStarts[a] + fill[a] - 1;
            rows[at] = row;
            cols[at] = a + 1;
            // Derivative of -x[a] * x[b] with respect to x[a]; the entry for x[b] below mirrors
            // it.
            values[at] = -x[b];
            fill[a]++;
            at = colStarts[b] + fill[b] - 1;
            rows[at] = row;
            cols[at] = b + 1;
            values[at] = -x[a];
            fill[b]++;
        }
    }
    *gradMaxOut = n > 0 ? std::fabs(grad[zlvIdamax(ctx, n, grad, 1)]) : 0.0;
    return 0;
}
