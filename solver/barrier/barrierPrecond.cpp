/*
 * barrierPrecond.cpp -- the incomplete-Cholesky preconditioner of the
 * tangential step's projected CG: patterns once per run, values and
 * factors once per iterate, and the dense QR of the equality block.
 */
#include "barrier/barrierPrecond.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvScopedArray.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvIncChol.h"
#include "linalg/zlvProjectedCG.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvSparse.h"

namespace {

// Marks an entry of H or of the product that has no place in M. The position arrays hold p >= 0
// for slot p of the strict lower triangle and -1 - i for diagonal entry i. With 32-bit i the
// diagonal codes go no lower than -2^31, so this value of -2^62 cannot collide with one of them.
constexpr int64_t kUnused = INT64_MIN / 2;

// Keeps the array lengths asked for at one or more, so that an empty block (no inequality rows, a
// diagonal M) still gets an array.
uint64_t atLeastOne(int64_t n)
{
    return n > 0 ? static_cast<uint64_t>(n) : 1u;
}

/* The row of A_I of barrier row r (the slack's index in the slack block),
 * or -1 for a row outside A_I. */
int32_t slackRowIndex(const ZLV_barrier_state &b, int32_t r)
{
    // Bound rows start right after the fixed-variable rows. With 2 equality rows, 3 inequality
    // rows, the first fixed row at 5 and 1 fixed row, firstBound is 6: row 4 gives slack 2, row 5
    // gives -1 and row 6 gives slack 3.
    const int32_t firstBound = b.barFirstFixedRow + b.barNumFixedRows;
    if (r >= b.barNumEqRows && r < b.barNumEqRows + b.barNumIneqRows) return r - b.barNumEqRows;
    if (r >= firstBound && r < b.barNumRows) return b.barNumIneqRows + (r - firstBound);
    return -1;
}

/* The barrier row and the primal position of slack k. */
int32_t slackRowOf(const ZLV_barrier_state &b, int32_t k)
{
    // Inverse of slackRowIndex and must change together with it: in the example there, slack 3
    // gives 5 + 1 + 0 = row 6.
    return k < b.barNumIneqRows ? b.barNumEqRows + k : b.barFirstFixedRow + b.barNumFixedRows + (k - b.barNumIneqRows);
}

// The cone block lies between the inequality slacks and the bound slacks, hence the extra offset
// for the second group. With 10 variables, 3 inequality rows and a cone dimension of 4, slack 2
// sits at 12 and slack 3 at 17.
int32_t slackPosOf(const ZLV_barrier_state &b, int32_t k)
{
    return k < b.barNumIneqRows ? b.barNumVars + k : b.barNumVars + b.conesTotalDim + k;
}

/* The row of E of barrier row r (equality rows, then fixed-variable rows),
 * or -1. */
int32_t equalityRowIndex(const ZLV_barrier_state &b, int32_t r)
{
    if (r >= 0 && r < b.barNumEqRows) return r;
    if (r >= b.barFirstFixedRow && r < b.barFirstFixedRow + b.barNumFixedRows)
        return b.barNumEqRows + (r - b.barFirstFixedRow);
    return -1;
}

/* The internal Hessian takes part when its values are held as a matrix. */
bool hessianHeld(const ZLV_context *ctx)
{
    // When this is false, buildMatrixPattern sets hessNnz to 0 and M consists of the inequality
    // product alone.
    const int32_t mode = ctx->hessoptInUse;
    return ctx->pre_nnzH > 0 && ctx->pre_hess != nullptr &&
           (mode == 1 || mode == 2 || mode == 3 || (mode == 7 && !ctx->gnByProducts));
}

/* A_I from the barrier Jacobian, in barJac order and compressed by rows. */
void buildIneqBlock(ZLV_context *ctx, CgPreconditioner &pc)
{
    // Two passes over the Jacobian: the first counts the entries so that the arrays can be sized,
    // the second fills them. Both must apply the same filter (column below n, row in A_I), or the
    // fill would run past the arrays.
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t n = pc.n;
    int64_t count = 0;
    for (int64_t k = 0; k < b.barNnzBudget; ++k)
        if (b.barJacCol[k] < n && slackRowIndex(b, b.barJacRow[k]) >= 0) ++count;
    pc.ineqRows = b.barNumSlacks;
    pc.ineqNnz = count;
    allocIntArray(ctx, &pc.ineqRow, atLeastOne(count));
    allocIntArray(ctx, &pc.ineqVar, atLeastOne(count));
    allocInt64Array(ctx, &pc.ineqPos, atLeastOne(count));
    allocDoubleArray(ctx, &pc.ineqScaled, atLeastOne(count));
    allocInt64Array(ctx, &pc.ineqRowStarts, static_cast<uint64_t>(pc.ineqRows) + 1);
    allocInt64Array(ctx, &pc.ineqCol, atLeastOne(count));
    allocInt64Array(ctx, &pc.ineqOrder, atLeastOne(count));
    allocDoubleArray(ctx, &pc.ineqWeighted, atLeastOne(count));
    int64_t at = 0;
    for (int64_t k = 0; k < b.barNnzBudget; ++k) {
        const int32_t row = slackRowIndex(b, b.barJacRow[k]);
        if (b.barJacCol[k] >= n || row < 0) continue;
        pc.ineqRow[at] = row;
        pc.ineqVar[at] = b.barJacCol[k];
        // The position in barJac is kept because only the pattern is built here;
        // preconditionerFactor reads the current values through it at each iterate.
        pc.ineqPos[at] = k;
        ++at;
    }
    for (int32_t i = 0; i <= pc.ineqRows; ++i) pc.ineqRowStarts[i] = 0;
    // Counting sort by row: each count goes one place to the right, so the running sum turns
    // counts into starts. Entries in rows 0, 2, 0 give 0, 2, 0, 1 and then 0, 2, 2, 3.
    for (int64_t e = 0; e < count; ++e) pc.ineqRowStarts[pc.ineqRow[e] + 1]++;
    for (int32_t i = 0; i < pc.ineqRows; ++i) pc.ineqRowStarts[i + 1] += pc.ineqRowStarts[i];
    ZlvScopedLongs fill;
    allocInt64Array(ctx, &fill.p, atLeastOne(pc.ineqRows));
    // The fill positions advance while entries are placed, so they work on a copy and
    // ineqRowStarts stays intact.
    for (int32_t i = 0; i < pc.ineqRows; ++i) fill.p[i] = pc.ineqRowStarts[i];
    for (int64_t e = 0; e < count; ++e) {
        const int64_t slot = fill.p[pc.ineqRow[e]]++;
        pc.ineqCol[slot] = pc.ineqVar[e];
        // Leads from a compressed slot back to the entry in barJac order, which is how the
        // weighted values are refreshed without sorting again.
        pc.ineqOrder[slot] = e;
        // Setup hands this matrix to the sparse kernels before values of an iterate are loaded;
        // preconditionerFactor overwrites the ones.
        pc.ineqWeighted[slot] = 1.0;
    }
}

// A view that borrows the arrays of pc and owns nothing, so it must not outlive
// preconditionerFree. Changes to ineqWeighted show through it.
ZLV_csr64_matrix ineqMatrix(CgPreconditioner &pc)
{
    ZLV_csr64_matrix A{};
    A.nRows = pc.ineqRows;
    A.nCols = pc.n;
    A.nnz = pc.ineqNnz;
    A.rowStart = pc.ineqRowStarts;
    A.colIndex = pc.ineqCol;
    A.values = pc.ineqWeighted;
    return A;
}

/* The pattern of M: the strict lower triangle of H + product by columns,
 * and where each entry of H and of the product goes. */
void buildMatrixPattern(ZLV_context *ctx, CgPreconditioner &pc)
{
    const int32_t n = pc.n;
    pc.hessNnz = hessianHeld(ctx) ? ctx->pre_nnzH : 0;
    const int64_t total = pc.hessNnz + pc.prodNnz;
    ZlvScopedLongs keys;
    allocInt64Array(ctx, &keys.p, atLeastOne(total));
    // Folds both triangles onto the lower one and orders entries by column, then row. For n = 5,
    // both (1,3) and (3,1) give 1 * 5 + 3 = 8. Diagonal entries give -1 and stay out of the key
    // list, since they are stored in diag.
    auto keyOf = [n](int32_t i, int32_t j) -> int64_t {
        const int64_t row = std::max(i, j), col = std::min(i, j);
        return row == col ? -1 : col * static_cast<int64_t>(n) + row;
    };
    int64_t count = 0;
    for (int64_t e = 0; e < pc.hessNnz; ++e) {
        const int64_t key = keyOf(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]);
        if (key >= 0) keys.p[count++] = key;
    }
    for (int64_t e = 0; e < pc.prodNnz; ++e) {
        const int64_t key = keyOf(pc.prodRow[e], pc.prodCol[e]);
        if (key >= 0) keys.p[count++] = key;
    }
    // Entries of H and of the product that fall on the same place share one slot after this, and
    // their values are added up there.
    std::sort(keys.p, keys.p + count);
    count = std::unique(keys.p, keys.p + count) - keys.p;

    pc.lowerNnz = count;
    allocInt64Array(ctx, &pc.lowerColStarts, static_cast<uint64_t>(n) + 1);
    allocIntArray(ctx, &pc.lowerRow, atLeastOne(count));
    allocDoubleArray(ctx, &pc.lowerVal, atLeastOne(count));
    allocDoubleArray(ctx, &pc.diag, atLeastOne(n));
    for (int32_t j = 0; j <= n; ++j) pc.lowerColStarts[j] = 0;
    for (int64_t p = 0; p < count; ++p) {
        // Undoes the key: 8 with n = 5 is column 1, row 3. The row is stored as 4 because the
        // arrays handed to dicfs are numbered from one, while the keys and the columns used here
        // start at zero.
        const int64_t col = keys.p[p] / n;
        pc.lowerRow[p] = static_cast<int32_t>(keys.p[p] % n) + 1;
        pc.lowerColStarts[col + 1]++;
    }
    // A first start of 1 makes the whole running sum one-based: two entries in column 0 and one in
    // column 1 for n = 3 give 1, 3, 4, 4.
    pc.lowerColStarts[0] = 1;
    for (int32_t j = 0; j < n; ++j) pc.lowerColStarts[j + 1] += pc.lowerColStarts[j];

    // Must agree with the decoding in preconditionerFactor's add. The binary search finds the key
    // itself, because the off-diagonal pairs looked up below were all put in the list above.
    auto positionOf = [&](int32_t i, int32_t j) -> int64_t {
        if (i < 0 || j < 0 || i >= n || j >= n) return kUnused;
        const int64_t key = keyOf(i, j);
        if (key < 0) return -1 - static_cast<int64_t>(i);
        return std::lower_bound(keys.p, keys.p + count, key) - keys.p;
    };
    // The searches are done once here, so that each iterate only scatters values through hessPos
    // and prodPos.
    allocInt64Array(ctx, &pc.hessPos, atLeastOne(pc.hessNnz));
    allocInt64Array(ctx, &pc.prodPos, atLeastOne(pc.prodNnz));
    for (int64_t e = 0; e < pc.hessNnz; ++e)
        pc.hessPos[e] = positionOf(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]);
    for (int64_t e = 0; e < pc.prodNnz; ++e) pc.prodPos[e] = positionOf(pc.prodRow[e], pc.prodCol[e]);
}

/* The rows of E over the barrier Jacobian's positions. */
void buildEqualityBlock(ZLV_context *ctx, CgPreconditioner &pc)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t n = pc.n;
    pc.eqRows = b.barNumEqRows + b.barNumFixedRows;
    pc.eqNnz = 0;
    pc.denseNnz = 0;
    for (int64_t k = 0; k < b.barNnzBudget; ++k) {
        if (b.barJacCol[k] >= n || equalityRowIndex(b, b.barJacRow[k]) < 0) continue;
        pc.eqNnz++;
        // Ends as one past the last Jacobian position that belongs to E. With entries at positions
        // 2 and 7, eqNnz is 2 and denseNnz is 8: the index arrays cover the whole prefix, so that
        // barJac can be read at the same k.
        pc.denseNnz = k + 1;
    }
    // Without equality entries nothing below is allocated and eqQr stays null; denseBlock tests
    // the same condition and has to be asked before those arrays are used.
    if (pc.eqRows < 1 || pc.eqNnz < 1) return;
    allocIntArray(ctx, &pc.denseRow, static_cast<uint64_t>(pc.denseNnz));
    allocIntArray(ctx, &pc.denseCol, static_cast<uint64_t>(pc.denseNnz));
    for (int64_t k = 0; k < pc.denseNnz; ++k) {
        const bool in = b.barJacCol[k] < n;
        // A row of -1 marks a position in the prefix that is not part of E; its column is only a
        // filler.
        pc.denseRow[k] = in ? equalityRowIndex(b, b.barJacRow[k]) : -1;
        pc.denseCol[k] = in ? b.barJacCol[k] : 0;
    }
    const int64_t e = pc.eqRows;
    // Room for E' with n rows and one column per equality row. The 64-bit e keeps e * n and e * e
    // from overflowing 32 bits.
    allocDoubleArray(ctx, &pc.eqDense, static_cast<uint64_t>(e * n));
    allocDoubleArray(ctx, &pc.eqSchur, static_cast<uint64_t>(e * e));
    allocDoubleArray(ctx, &pc.eqRhs, static_cast<uint64_t>(e));
    allocDoubleArray(ctx, &pc.eqSolution, static_cast<uint64_t>(e));
    allocDoubleArray(ctx, &pc.eqSaved, atLeastOne(n));
    pc.eqQr = newQRFactors(ctx);
    ZLV_qr_factors *qr = pc.eqQr;
    allocDoubleArray(ctx, &qr->q, static_cast<uint64_t>(e * e));
    allocIntArray(ctx, &qr->jpvt, static_cast<uint64_t>(e));
    allocIntArray(ctx, &qr->invPerm, static_cast<uint64_t>(e));
    allocDoubleArray(ctx, &qr->tau, static_cast<uint64_t>(e));
    qr->lwork = static_cast<int32_t>(66 * e + 64);
    allocDoubleArray(ctx, &qr->work, static_cast<uint64_t>(qr->lwork));
    // The QR record shares eqSchur and does not own it, which is why preconditionerFree clears
    // this pointer before it releases the record.
    qr->factor = pc.eqSchur;
}

/* A singular M (a Hessian that is only semidefinite on the variables
 * without inequality rows) factors without a shift into pivots at rounding
 * level; L^-1 is then huge along the null direction and G = W'W loses all
 * accuracy, so that the projection leaves the null space of the equality
 * rows. Such a factor is made again from M + delta I, delta a small
 * fraction of M's largest diagonal entry: any positive definite factor
 * serves the projection, which only needs G to be solved accurately. */
constexpr double kSingularPivotRatio = 1e-10;
constexpr double kSingularShift = 1e-6;

// Compares the squared diagonal of L with the diagonal of M, as both then have the same scale: a
// diagonal of 4 with a pivot of 1e-5 gives 1e-10 against a limit of 4e-10 and counts as singular.
// The negated comparison makes a pivot that is not a number count as singular too.
bool nearlySingularFactor(const CgPreconditioner &pc)
{
    for (int32_t j = 0; j < pc.n; ++j) {
        const double d = pc.icfsLdiag[j];
        if (!(d * d > kSingularPivotRatio * std::fabs(pc.diag[j]))) return true;
    }
    return false;
}

// True exactly when buildEqualityBlock went past its early return and made the dense arrays.
bool denseBlock(const CgPreconditioner &pc)
{
    return pc.eqRows >= 1 && pc.eqNnz >= 1;
}

/* W = L^-1 E', G = W' W and the QR factors of G. */
void factorEqualityBlock(ZLV_context *ctx, CgPreconditioner &pc)
{
    const ZLV_barrier_state &b = ctx->bar;
    const int32_t n = pc.n, e = pc.eqRows;
    // The solves below overwrite E' with W in place, so E' is built afresh for each factorisation.
    // Clearing first also lets repeated Jacobian entries add up. Row 2, column 1 of E with n = 4
    // lands at 2 * 4 + 1 = 9.
    std::fill(pc.eqDense, pc.eqDense + static_cast<int64_t>(e) * n, 0.0);
    for (int64_t k = 0; k < pc.denseNnz; ++k)
        if (pc.denseRow[k] >= 0) pc.eqDense[static_cast<int64_t>(pc.denseRow[k]) * n + pc.denseCol[k]] += b.barJac[k];
    const int32_t lower = 1;
    // One forward solve with L per equality row. The columns end up as W, which makes G a plain
    // product W' W, symmetric by construction.
    for (int32_t j = 0; j < e; ++j)
        dstrsol(&n, pc.icfsL, pc.icfsLdiag, pc.icfsLcolStarts, pc.icfsLrow, pc.eqDense + static_cast<int64_t>(j) * n,
                &lower);
    const double one = 1.0, zero = 0.0;
    zlvDgemm(ctx, 2, 1, &e, &e, &n, &one, pc.eqDense, &n, pc.eqDense, &n, &zero, pc.eqSchur, &e);
    ZLV_qr_factors *qr = pc.eqQr;
    qr->factor = pc.eqSchur;
    // Uses the rank tolerance of the barrier's own QR factors when linsolverInUse is 3 and they
    // exist, and 0 otherwise.
    qr->rankTol = (ctx->linsolverInUse == 3 && b.qrFactors != nullptr) ? b.qrFactors->rankTol : 0.0;
    const int status = factorJacobianQR(ctx, e, e, pc.eqSchur, qr->q, e, qr->rankTol, qr->jpvt, qr->invPerm, qr->tau,
                                        &qr->rank, qr->work, qr->lwork);
    if (status < 0) {
        printMessage(ctx, "***** Dense QR in preconditioner projection failed with status %d\n", status);
        // preconditionerFactor still sets usable after this, so eqFailed is what makes
        // preconditionerRecord refuse these factors.
        pc.eqFailed = 1;
    }
}

} // namespace

// Reads state only and changes nothing. preconditionerRecord asks it again at every call, so
// factors made earlier are not handed out once the objective has been dropped or the penalty is
// active.
int32_t preconditionerActive(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    if (ctx->cg_precond != 1 || (ctx->algorithmInUse != 1 && ctx->algorithmInUse != 2) || ctx->barObjDropped)
        return 0;
    /* Projected CG applies it to the first pre_n entries of a primal vector
     * as the variables and to the slacks right after them. */
    const bool layout = b.barNumVars == ctx->pre_n && b.conesTotalDim == 0 && b.numReformVars == 0 &&
                        !ctx->barPenaltyActive && b.barNumRelaxVars == 0 &&
                        ctx->barNumPrimal == ctx->pre_n + b.barNumSlacks;
    return layout ? 1 : 0;
}

int preconditionerSetup(ZLV_context *ctx)
{
    CgPreconditioner &pc = ctx->bar.precond;
    // Releases the arrays of a previous run and zeroes the struct, so built and usable are 0 until
    // this setup gets to its end. An early return therefore leaves preconditionerFactor with
    // nothing to do.
    preconditionerFree(ctx);
    pc.n = ctx->pre_n;
    const int32_t n = pc.n;
    if (n < 1) return 0;
    buildIneqBlock(ctx, pc);
    ZLV_csr64_matrix A = ineqMatrix(pc);
    // The order is fixed: the count sizes the product arrays, the product call fills them, and
    // buildMatrixPattern then reads prodRow and prodCol.
    int status = countATANonzeros(ctx, &A, &pc.prodNnz);
    if (status != 0) return status;
    allocIntArray(ctx, &pc.prodRow, atLeastOne(pc.prodNnz));
    allocIntArray(ctx, &pc.prodCol, atLeastOne(pc.prodNnz));
    allocDoubleArray(ctx, &pc.prodVal, atLeastOne(pc.prodNnz));
    ZLV_coo_matrix C{pc.prodNnz, pc.prodRow, pc.prodCol, pc.prodVal};
    status = multiplyATDA(ctx, 0, &A, nullptr, &C);
    if (status != 0) return status;
    buildMatrixPattern(ctx, pc);

    pc.icfsMem = std::max(ctx->cg_pmem, 0);
    // Room for L: the entries of M's strict lower triangle plus icfsMem extra ones per column.
    // With 400 entries, n = 100 and icfsMem = 5 that is 900. A negative cg_pmem counts as 0.
    const int64_t room = pc.lowerNnz + static_cast<int64_t>(n) * pc.icfsMem;
    allocDoubleArray(ctx, &pc.icfsL, atLeastOne(room));
    allocIntArray(ctx, &pc.icfsLrow, atLeastOne(room));
    allocInt64Array(ctx, &pc.icfsLcolStarts, static_cast<uint64_t>(n) + 1);
    allocDoubleArray(ctx, &pc.icfsLdiag, atLeastOne(n));
    allocIntArray(ctx, &pc.icfsIntWork, atLeastOne(3 * static_cast<int64_t>(n)));
    allocDoubleArray(ctx, &pc.icfsWork1, atLeastOne(n));
    allocDoubleArray(ctx, &pc.icfsWork2, atLeastOne(n));
    buildEqualityBlock(ctx, pc);
    pc.built = 1;
    return 0;
}

void preconditionerFactor(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    CgPreconditioner &pc = b.precond;
    // Set before the first early return: it records that the iterate was dealt with, while usable
    // records whether it worked.
    b.barPrecondFactored = 1;
    pc.usable = 0;
    pc.eqFailed = 0;
    if (!pc.built) return;
    const int32_t n = pc.n;
    const double *x = ctx->barPrimalWork;

    /* A_I / s for the projection, sqrt(lambda / s) A_I for the product. */
    for (int64_t e = 0; e < pc.ineqNnz; ++e) pc.ineqScaled[e] = b.barJac[pc.ineqPos[e]] / x[slackPosOf(b, pc.ineqRow[e])];
    for (int32_t i = 0; i < pc.ineqRows; ++i) {
        // The slack divides both here and in ineqScaled, so the iterate must have strictly
        // positive slacks.
        const double s = x[slackPosOf(b, i)];
        // The square root puts half of the weight on each factor of the product: lambda = 2 and s
        // = 0.5 give w = 2, and w * w = 4 = lambda / s. A negative multiplier is taken as 0, which
        // keeps the root real and drops the row from M.
        const double w = std::sqrt(std::max(b.barLambda[slackRowOf(b, i)], 0.0) / s);
        for (int64_t slot = pc.ineqRowStarts[i]; slot < pc.ineqRowStarts[i + 1]; ++slot)
            pc.ineqWeighted[slot] = w * b.barJac[pc.ineqPos[pc.ineqOrder[slot]]];
    }
    ZLV_csr64_matrix A = ineqMatrix(pc);
    ZLV_coo_matrix C{pc.prodNnz, pc.prodRow, pc.prodCol, pc.prodVal};
    if (multiplyATDA(ctx, 1, &A, nullptr, &C) != 0) return;

    std::fill(pc.diag, pc.diag + n, 0.0);
    std::fill(pc.lowerVal, pc.lowerVal + pc.lowerNnz, 0.0);
    // The kUnused test has to come first, because that value is negative as well and would
    // otherwise be decoded as a diagonal index.
    auto add = [&](int64_t pos, double value) {
        if (pos == kUnused) return;
        if (pos < 0) pc.diag[-1 - pos] += value;
        else pc.lowerVal[pos] += value;
    };
    for (int64_t e = 0; e < pc.hessNnz; ++e) add(pc.hessPos[e], ctx->pre_hess[e]);
    for (int64_t e = 0; e < pc.prodNnz; ++e) add(pc.prodPos[e], pc.prodVal[e]);

    const int64_t nnz = pc.lowerNnz;
    // Resets the shift and the work arrays on each call, since dicfs gets them by address and the
    // second attempt must not start from what the first one left.
    auto factor = [&](double shift) {
        pc.icfsShift = shift;
        std::fill(pc.icfsIntWork, pc.icfsIntWork + 3 * static_cast<int64_t>(n), 0);
        std::fill(pc.icfsWork1, pc.icfsWork1 + n, 0.0);
        std::fill(pc.icfsWork2, pc.icfsWork2 + n, 0.0);
        return dicfs(&n, &nnz, pc.lowerVal, pc.diag, pc.lowerColStarts, pc.lowerRow, pc.icfsL, pc.icfsLdiag,
                     pc.icfsLcolStarts, pc.icfsLrow, &pc.icfsMem, &pc.icfsShift, pc.icfsIntWork, pc.icfsWork1,
                     pc.icfsWork2);
    };
    /* A factor that could not be made (values not finite) leaves the
     * projection to the augmented system at this iterate. */
    if (factor(0.0) != 0) return;
    if (nearlySingularFactor(pc)) {
        // The scale is at least 1, so delta does not vanish when M is tiny: a largest diagonal
        // entry of 500 gives 5e-4, one of 0.01 gives 1e-6. The shift is added to diag itself, so
        // the second call factors the shifted M.
        double scale = 1.0;
        for (int32_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(pc.diag[j]));
        for (int32_t j = 0; j < n; ++j) pc.diag[j] += kSingularShift * scale;
        if (factor(0.0) != 0) return;
    }
    // Comes after the last factorisation, because W is computed from L and would not match a
    // factor made again later.
    if (denseBlock(pc)) factorEqualityBlock(ctx, pc);
    pc.usable = 1;
}

void preconditionerQRsolve(ZLV_context *ctx, double *v)
{
    CgPreconditioner &pc = ctx->bar.precond;
    const ZLV_qr_factors *qr = pc.eqQr;
    const int32_t e = pc.eqRows;
    // May only be called when the equality block exists, as it reads the rank from eqQr. The
    // result goes to eqSolution first and is then copied over v.
    const int status =
        solveMinNormQR(ctx, e, e, qr->rank, pc.eqSchur, qr->q, e, qr->invPerm, v, pc.eqSolution);
    if (status < 0) {
        printMessage(ctx, "***** Dense QR solve returned error %d\n", status);
        // Makes preconditionerRecord return 0 until the next preconditionerFactor clears the flag.
        pc.eqFailed = 1;
        ctx->bar.barProjTrouble = 1;
    }
    std::copy(pc.eqSolution, pc.eqSolution + e, v);
}

int32_t preconditionerRecord(ZLV_context *ctx, ZLV_cg_preconditioner *out)
{
    CgPreconditioner &pc = ctx->bar.precond;
    // Tested before *out is written, so the caller's record stays as it was on a return of 0.
    if (!pc.built || !pc.usable || pc.eqFailed || !preconditionerActive(ctx)) return 0;
    *out = ZLV_cg_preconditioner{};
    // The record only points into pc: the next preconditionerFactor changes the values behind it,
    // and preconditionerFree ends their life.
    out->cgPrecSlackRows = pc.ineqRows;
    out->cgPrecSlackNnz = pc.ineqNnz;
    out->cgPrecSlackValues = pc.ineqScaled;
    out->cgPrecSlackRowIndices = pc.ineqRow;
    out->cgPrecSlackColIndices = pc.ineqVar;
    out->cgPrecFactorValues = pc.icfsL;
    out->cgPrecFactorDiag = pc.icfsLdiag;
    out->cgPrecFactorColStarts = pc.icfsLcolStarts;
    out->cgPrecFactorRowIndices = pc.icfsLrow;
    // Without equality entries the dense fields keep the zeros and null pointers of the cleared
    // record.
    if (denseBlock(pc)) {
        out->cgPrecDenseRows = pc.eqRows;
        out->cgPrecDenseNnz = pc.denseNnz;
        out->cgPrecDenseRowIndices = pc.denseRow;
        out->cgPrecDenseColIndices = pc.denseCol;
        // By now this holds W = L^-1 E' and not E' itself.
        out->cgPrecDenseMatrix = pc.eqDense;
        out->cgPrecDenseWork = pc.eqRhs;
        out->cgPrecSavedSolve = pc.eqSaved;
    }
    return 1;
}

void preconditionerFree(ZLV_context *ctx)
{
    CgPreconditioner &pc = ctx->bar.precond;
    int32_t **ints[] = {&pc.ineqRow, &pc.ineqVar, &pc.prodRow, &pc.prodCol, &pc.lowerRow,
                        &pc.icfsLrow, &pc.icfsIntWork, &pc.denseRow, &pc.denseCol};
    for (int32_t **p : ints) freeIntArray(p);
    int64_t **longs[] = {&pc.ineqPos, &pc.ineqRowStarts, &pc.ineqCol, &pc.ineqOrder,
                         &pc.lowerColStarts, &pc.hessPos, &pc.prodPos, &pc.icfsLcolStarts};
    for (int64_t **p : longs) freeInt64Array(p);
    double **doubles[] = {&pc.ineqScaled, &pc.ineqWeighted, &pc.prodVal, &pc.lowerVal, &pc.diag,
                          &pc.icfsL, &pc.icfsLdiag, &pc.icfsWork1, &pc.icfsWork2, &pc.eqDense,
                          &pc.eqSchur, &pc.eqRhs, &pc.eqSolution, &pc.eqSaved};
    for (double **p : doubles) freeDoubleArray(p);
    if (pc.eqQr != nullptr) {
        ZLV_qr_factors *qr = pc.eqQr;
        qr->factor = nullptr; /* eqSchur, freed above */
        freeDoubleArray(&qr->q);
        freeIntArray(&qr->jpvt);
        freeIntArray(&qr->invPerm);
        freeDoubleArray(&qr->tau);
        freeDoubleArray(&qr->work);
        freeQRFactors(&pc.eqQr);
    }
    // Clears the sizes and the built, usable and eqFailed flags along with the pointers, so a
    // second call finds nothing left to release.
    std::memset(&pc, 0, sizeof(pc));
}
