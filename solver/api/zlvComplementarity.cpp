/* zlvComplementarity.cpp -- complementarity pairs, their measures and penalty. */
#include "api/zlvComplementarity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "linalg/zlvSparseSupport.h"
#include "linalg/zlvThreads.h"


namespace {

constexpr int kBadValue = -507;      /* bad count of pairs */
constexpr int kBadIndex = -510;      /* index out of range or used twice */
constexpr double kTinyPositive = 2.220446049250313e-16;
constexpr double kPenaltyCap = 1e20;

/* Index range check of the new pairs; the first bad pair ends the call. */
int checkPairIndices(ZLV_context *ctx, int n, const int *list1, const int *list2)
{
    const int32_t numVars = ctx->app_n;
    for (int k = 0; k < n; ++k) {
        const int a = list1[k];
        const int b = list2[k];
        if (a >= 0 && b >= 0 && a < numVars && b < numVars) continue;
        if (a < 0) {
            printMessage(ctx, "ERROR: A negative variable index was passed to ZLV_addcompcons.\n");
            printMessage(ctx, "       indexList1[%d]=%d.\n", k, a);
        } else if (b < 0) {
            printMessage(ctx, "ERROR: A negative variable index was passed to ZLV_addcompcons.\n");
            printMessage(ctx, "       indexList2[%d]=%d.\n", k, b);
        } else if (a < numVars) {
            printMessage(ctx, "ERROR: Variable index passed to ZLV_addcompcons is out of bounds.\n");
            printMessage(ctx, "       indexList2[%d]=%d (must be less than %d).\n", k, b, numVars);
        } else {
            printMessage(ctx, "ERROR: Variable index passed to ZLV_addcompcons is out of bounds.\n");
            printMessage(ctx, "       indexList1[%d]=%d (must be less than %d).\n", k, a, numVars);
        }
        return kBadIndex;
    }
    return 0;
}

void reportRepeatedVariable(ZLV_context *ctx, int variable)
{
    printMessage(ctx, "ERROR: Zelvio only allows a variable to appear once in a complementarity constraint.\n");
    printMessage(ctx, "Variable %d appears more than once.  Please reformulate.\n", variable);
}

/* Marks the partners of the new pairs, refusing a variable that is already
 * paired (earlier call or earlier pair of this call) or paired with itself.
 * On refusal the marks of this call are taken back, so a refused call
 * leaves the registered pairs exactly as they were. */
int markPartners(ZLV_context *ctx, int n, const int *list1, const int *list2)
{
    int32_t *partner = ctx->app_ccPartner;
    for (int k = 0; k < n; ++k) {
        const int a = list1[k];
        const int b = list2[k];
        int repeated = -1;
        if (partner[a] >= 0 || a == b) repeated = a;
        else if (partner[b] >= 0) repeated = b;
        if (repeated >= 0) {
            for (int r = 0; r < k; ++r) {
                partner[list1[r]] = -1;
                partner[list2[r]] = -1;
            }
            reportRepeatedVariable(ctx, repeated);
            return kBadIndex;
        }
        partner[a] = b;
        partner[b] = a;
    }
    return 0;
}

/* Frees a freshly allocated list if the registration fails before it is
 * committed to the context. */
struct PendingList {
    int32_t *p = nullptr;
    ~PendingList() { freeIntArray(&p); }
};

/* A per-pair array grown beside the live one and swapped in on success. */
template <class T>
struct PendingPairData {
    T *p = nullptr;
    ~PendingPairData() { freeRecord(&p); }
    /* Copies `old` live entries and fills the rest with `fill`; nothing is
     * made when the live array does not exist. */
    void grow(ZLV_context *ctx, const T *live, int32_t old, uint64_t total, T fill)
    {
        if (live == nullptr) return;
        allocRecord(ctx, &p, total);
        for (uint64_t k = 0; k < total; ++k) p[k] = k < static_cast<uint64_t>(old) ? live[k] : fill;
    }
    void install(T **live)
    {
        if (p == nullptr) return;
        freeRecord(live);
        std::swap(*live, p);
    }
};

int addPairs(ZLV_context *ctx, int n, const int *list1, const int *list2)
{
    if (n < 0 || n > ctx->app_n) return kBadValue;
    if (n > 0 && (list1 == nullptr || list2 == nullptr)) return kBadValue;

    int rc = checkPairIndices(ctx, n, list1, list2);
    if (rc != 0) return rc;

    /* The partner array has one entry per variable and never changes size
     * once made; a new one starts with every variable unpaired. */
    if (ctx->app_ccPartner == nullptr) {
        allocIntArray(ctx, &ctx->app_ccPartner, static_cast<uint64_t>(ctx->app_n));
        for (int32_t v = 0; v < ctx->app_n; ++v) ctx->app_ccPartner[v] = -1;
    } else if (ctx->app_numCompCons == 0) {
        for (int32_t v = 0; v < ctx->app_n; ++v) ctx->app_ccPartner[v] = -1;
    }

    /* The grown lists are built beside the old ones: growing in place would
     * lose the registered pairs if the allocation failed. */
    const int32_t old = ctx->app_numCompCons;
    const uint64_t total = static_cast<uint64_t>(old) + static_cast<uint64_t>(n);
    PendingList new1, new2;
    allocIntArray(ctx, &new1.p, total);
    allocIntArray(ctx, &new2.p, total);
    /* Tolerances, scalings and names given per pair before this call must
     * cover the new pairs too, or later readers run past their end. */
    PendingPairData<double> tols, scales;
    PendingPairData<char *> names;
    tols.grow(ctx, ctx->app_ccFeasTols, old, total, 0.0);
    scales.grow(ctx, ctx->ccScaleFactors, old, total, 1.0);
    names.grow(ctx, ctx->ccNames, old, total, static_cast<char *>(nullptr));

    rc = markPartners(ctx, n, list1, list2);
    if (rc != 0) return rc;

    if (old > 0) {
        memcpy(new1.p, ctx->app_ccIndexList1, sizeof(int32_t) * static_cast<size_t>(old));
        memcpy(new2.p, ctx->app_ccIndexList2, sizeof(int32_t) * static_cast<size_t>(old));
    }
    for (int k = 0; k < n; ++k) {
        new1.p[old + k] = list1[k];
        new2.p[old + k] = list2[k];
    }
    freeIntArray(&ctx->app_ccIndexList1);
    freeIntArray(&ctx->app_ccIndexList2);
    std::swap(ctx->app_ccIndexList1, new1.p);
    std::swap(ctx->app_ccIndexList2, new2.p);
    tols.install(&ctx->app_ccFeasTols);
    scales.install(&ctx->ccScaleFactors);
    /* The names moved into the new array; the old array alone is freed. */
    names.install(&ctx->ccNames);
    ctx->app_numCompCons = old + n;
    ctx->compConsAdded = 1;
    return 0;
}

/* Pair multiplier k of the active-set method's multiplier vector. */
inline double &pairMultiplier(ZLV_context *ctx, double *lambda, int k)
{
    return lambda[ctx->slqpNumMultipliers - ctx->numCompCons + k];
}

void ensurePenaltyGradient(ZLV_context *ctx)
{
    if (ctx->ccPenaltyGrad == nullptr && ctx->pre_n > 0)
        allocDoubleArray(ctx, &ctx->ccPenaltyGrad, static_cast<uint64_t>(ctx->pre_n));
}

/* Adds (sign +1) or subtracts (sign -1) the stored penalty value and
 * gradient terms. */
void applyStoredPenalty(ZLV_context *ctx, double sign)
{
    ctx->pre_obj += sign * ctx->ccPenaltyValue;
    if (ctx->ccPenaltyGrad == nullptr || ctx->pre_objGrad == nullptr) return;
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const int i = ctx->ccIndexList1[k];
        const int j = ctx->ccIndexList2[k];
        ctx->pre_objGrad[i] += sign * ctx->ccPenaltyGrad[i];
        ctx->pre_objGrad[j] += sign * ctx->ccPenaltyGrad[j];
    }
}

} // namespace

int ZLV_addcompcons(ZLV_context *ctx, int n, const int *indexList1, const int *indexList2)
{
    if (checkContext(ctx, 0, "ZLV_addcompcons")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead) return ZLV_RC_BAD_CALL;
    if (!ctx->problemLoaded) {
        printMessage(ctx, "ERROR: Cannot call ZLV_addcompcons before ZLV_init_problem.\n");
        return ZLV_RC_BAD_CALL;
    }
    if (ctx->solving) {
        printMessage(ctx, "ERROR: Cannot call ZLV_addcompcons while solving.\n");
        return ZLV_RC_BAD_CALL;
    }
    return zlvGuard(ctx, [&] {
        ZlvLock lock(ctx);
        return addPairs(ctx, n, indexList1, indexList2);
    });
}

int ZLV_set_compcons(ZLV_context *ctx, int n, const int *indexList1, const int *indexList2)
{
    if (checkContext(ctx, 0, "ZLV_set_compcons")) return ZLV_RC_BAD_CONTEXT;
    if (ctx->dead) return ZLV_RC_BAD_CALL;
    if (ctx->app_numCompCons == 0) return ZLV_addcompcons(ctx, n, indexList1, indexList2);
    printMessage(ctx, "ERROR: Can only call ZLV_set_compcons once to set all complementarities.\n");
    return ZLV_RC_BAD_CALL;
}

int checkComplementarityBounds(ZLV_context *ctx, double *xLo)
{
    int raised = 0;
    for (int32_t k = 0; k < ctx->app_numCompCons; ++k) {
        const int i = ctx->app_ccIndexList1[k];
        const int j = ctx->app_ccIndexList2[k];
        if (xLo[i] < 0.0) { xLo[i] = 0.0; raised = 1; }
        if (xLo[j] < 0.0) { xLo[j] = 0.0; raised = 1; }
        if (xLo[i] > 0.0 && xLo[j] > 0.0) {
            printMessage(ctx, "ERROR: Infeasible problem specification.\n");
            if (ctx->varNames != nullptr && ctx->varNames[i] != nullptr && ctx->varNames[j] != nullptr)
                printMessage(ctx, "       Variables %s and %s are complementary but\n",
                             ctx->varNames[i], ctx->varNames[j]);
            else
                printMessage(ctx, "       Variables x[%d] and x[%d] are complementary but\n", i, j);
            printMessage(ctx, "       constrained to be strictly positive.  At least one\n");
            printMessage(ctx, "       of these variables must be 0 at the solution.\n");
            return 0;
        }
    }
    if (raised) printMessage(ctx, "Zelvio modified bounds for complementarity constraints.\n");
    return 1;
}

double complementaritySum(ZLV_context *ctx, const double *x)
{
    double sum = 0.0;
    for (int k = 0; k < ctx->numCompCons; ++k)
        sum += x[ctx->ccIndexList1[k]] * x[ctx->ccIndexList2[k]];
    return sum;
}

double complementarityMaxMin(ZLV_context *ctx, const double *x)
{
    double largest = 0.0;
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const double smaller = std::min(x[ctx->ccIndexList1[k]], x[ctx->ccIndexList2[k]]);
        if (smaller > largest) largest = smaller;
    }
    return largest;
}

double complementarityMaxProduct(ZLV_context *ctx, const double *x)
{
    double largest = 0.0;
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const double product = x[ctx->ccIndexList1[k]] * x[ctx->ccIndexList2[k]];
        if (product > largest) largest = product;
    }
    return largest;
}

double updateComplementarityMultipliers(ZLV_context *ctx, const double *x, double *lambda,
                                        double *g)
{
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const int i = ctx->ccIndexList1[k];
        const int j = ctx->ccIndexList2[k];
        double &muK = pairMultiplier(ctx, lambda, k);
        /* Estimate the multiplier from the gradient of the variable that is
         * at zero, divided by its partner; keep the old one at a tie. */
        double mu;
        if (x[i] > x[j] && x[i] > kTinyPositive) mu = -g[j] / x[i];
        else if (x[i] < x[j] && x[j] > kTinyPositive) mu = -g[i] / x[j];
        else mu = muK;
        muK = (mu > 0.0) ? mu : 0.0; /* NaN compares false and becomes 0 */
        g[i] += x[j] * muK;
        g[j] += x[i] * muK;
    }
    return maxAbsEntry(ctx, ctx->pre_n, g);
}

double complementarityResidual(ZLV_context *ctx, const double *x, const double *lambda)
{
    double largest = 0.0;
    for (int k = 0; k < ctx->numCompCons; ++k) {
        const double p = x[ctx->ccIndexList1[k]] * x[ctx->ccIndexList2[k]];
        const double mu = lambda[ctx->slqpNumMultipliers - ctx->numCompCons + k];
        const double r = std::min({std::fabs(mu * p), std::fabs(p), std::fabs(mu)});
        if (r > largest) largest = r;
    }
    return largest;
}

void updateComplementarityPenalty(ZLV_context *ctx, const double *x)
{
    if (ctx->pre_objType == -1) return;
    ctx->ccSum = complementaritySum(ctx, x);

    const bool pairsOpen = ctx->ccMaxMin > ctx->feasErrorScale * ctx->barMuPow04 ||
                           (ctx->barFeasErrorNoCc <= ctx->feasTolInUse && ctx->solFeasible == 0);
    const bool slowProgress = ctx->barStalled != 0 ||
                              (ctx->numIters > 1 && ctx->ccSum > 0.9 * std::fabs(ctx->ccSumPrev));
    const bool candidate = pairsOpen && ctx->ccPenalty < kPenaltyCap && ctx->numIters > 0 &&
                           slowProgress;

    if (candidate) {
        const double gradMeasure = ctx->barGradMeasure;
        if (ctx->barStalled == 0 && gradMeasure > ctx->ccGradThreshold) {
            /* The gradient is still large: give the iteration more time. */
            ctx->ccStallCount += 1;
        } else {
            ctx->ccPenalty = std::min(10.0 * ctx->ccPenalty, kPenaltyCap);
            ctx->ccStallCount = 0;
            ctx->ccGradThreshold = std::max(gradMeasure, ctx->ccGradFloor);
        }
    } else {
        ctx->ccStallCount += 1;
    }
    ctx->ccSumPrev = ctx->ccSum;
}

void addComplementarityPenaltyToObjective(ZLV_context *ctx)
{
    const int state = ctx->solveState;
    const double rho = ctx->ccPenalty;
    if (state == 1 || state == 4)
        ctx->ccPenaltyValue = ctx->numCompCons > 0 ? rho * complementaritySum(ctx, ctx->pre_x) : 0.0;
    if (ctx->numCompCons > 0) ensurePenaltyGradient(ctx);
    if ((state == 2 || state == 4) && ctx->ccPenaltyGrad != nullptr) {
        for (int k = 0; k < ctx->numCompCons; ++k) {
            const int i = ctx->ccIndexList1[k];
            const int j = ctx->ccIndexList2[k];
            ctx->ccPenaltyGrad[i] = rho * ctx->pre_x[j];
            ctx->ccPenaltyGrad[j] = rho * ctx->pre_x[i];
        }
    }
    applyStoredPenalty(ctx, 1.0);
}

void removeComplementarityPenaltyFromObjective(ZLV_context *ctx)
{
    applyStoredPenalty(ctx, -1.0);
}

/* ---- Hessian terms in the interior-point KKT matrix ------------------------ */

namespace {

/* Weight of the penalty terms: 1 while the objective is dropped (the
 * feasibility problem), else the penalty parameter. */
double penaltyWeight(const ZLV_context *ctx) { return ctx->barObjDropped ? 1.0 : ctx->ccPenalty; }

/* Diagonal entries the KKT matrix adds to the Hessian block (modes 1, 6, 7). */
int64_t addedDiagonalCount(const ZLV_context *ctx)
{
    const int h = ctx->hessoptInUse;
    return (h == 1 || h == 6 || h == 7) ? ctx->bar.barNumNoHessDiag : 0;
}

} // namespace

int mapComplementarityPairs(ZLV_context *ctx)
{
    ZLV_barrier_linsys *ls = &ctx->lsys;
    const int32_t n = ctx->numCompCons;
    const int64_t nH = ctx->pre_nnzH;
    allocInt64Array(ctx, &ls->ccHessPos, static_cast<uint64_t>(std::max(n, 1)));
    allocIntArray(ctx, &ls->ccHessPair, static_cast<uint64_t>(std::max<int64_t>(nH, 1)));
    std::fill(ls->ccHessPair, ls->ccHessPair + nH, -1);
    std::fill(ls->ccHessPos, ls->ccHessPos + n, -1);
    ls->ccHessAppended = 0;
    if (n <= 0) return 0;
    const int mode = ctx->hessoptInUse;
    const int64_t added = addedDiagonalCount(ctx);
    if (mode == 2 || mode == 3) {
        /* The packed upper triangle by rows: row lo starts at
         * lo n - lo (lo - 1) / 2. */
        const int64_t dim = ctx->pre_n;
        for (int32_t k = 0; k < n; ++k) {
            const int64_t lo = std::min(ctx->ccIndexList1[k], ctx->ccIndexList2[k]);
            const int64_t hi = std::max(ctx->ccIndexList1[k], ctx->ccIndexList2[k]);
            const int64_t pos = lo * dim - lo * (lo - 1) / 2 + (hi - lo);
            ls->ccHessPos[k] = pos;
            if (pos >= 0 && pos < nH) ls->ccHessPair[pos] = k;
        }
        return 0;
    }
    if (mode == 6) {
        for (int32_t k = 0; k < n; ++k) ls->ccHessPos[k] = added + k;
        ls->ccHessAppended = n;
        return 0;
    }
    /* The pair's own Hessian entry (the first one in either orientation),
     * else a new entry after the stored and the added ones. The entries
     * sorted by position, then by index, find the first one by bisection. */
    auto key = [](int64_t a, int64_t b) {
        const uint64_t lo = static_cast<uint64_t>(std::min(a, b)), hi = static_cast<uint64_t>(std::max(a, b));
        return (lo << 32) | hi;
    };
    ZlvWorkLongs orderW(ctx, static_cast<uint64_t>(std::max<int64_t>(nH, 1)));
    int64_t *order = orderW.p;
    for (int64_t e = 0; e < nH; ++e) order[e] = e;
    auto keyOf = [&](int64_t e) { return key(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]); };
    std::sort(order, order + nH, [&](int64_t a, int64_t b) {
        const uint64_t ka = keyOf(a), kb = keyOf(b);
        return ka != kb ? ka < kb : a < b;
    });
    for (int32_t k = 0; k < n; ++k) {
        const uint64_t wanted = key(ctx->ccIndexList1[k], ctx->ccIndexList2[k]);
        const int64_t *it = std::lower_bound(order, order + nH, wanted,
                                             [&](int64_t e, uint64_t w) { return keyOf(e) < w; });
        if (it != order + nH && keyOf(*it) == wanted) {
            ls->ccHessPos[k] = *it;
            ls->ccHessPair[*it] = k;
        } else {
            ls->ccHessPos[k] = nH + added + ls->ccHessAppended++;
        }
    }
    return 0;
}

void addComplementarityHessian(ZLV_context *ctx)
{
    const int mode = ctx->hessoptInUse;
    if (!ctx->hasComplementarity || ctx->numCompCons <= 0 || ctx->lsys.ccHessPos == nullptr) return;
    if (!(mode == 1 || mode == 2 || mode == 3 || mode == 6 || mode == 7)) return;
    BarrierLinearSystem *sys = &ctx->lsys.kkt;
    const int32_t nV = ctx->bar.barNumVars;
    if (sys->dim == 0 || sys->values == nullptr || nV <= 0) return;
    const double w = penaltyWeight(ctx);
    /* The Hessian block of the KKT matrix, row by row in the order its
     * pattern was laid: the stored entries (none with the limited-memory
     * Hessian), the added diagonals, the appended pair entries. */
    ZlvWorkInts counter(ctx, static_cast<uint64_t>(nV));
    std::fill(counter.p, counter.p + nV, 0);
    auto position = [&](int32_t row) { return sys->rowStarts[row] - 1 + counter.p[row]++; };
    if (mode != 6)
        for (int64_t e = 0; e < ctx->pre_nnzH; ++e) {
            const int32_t row = std::min(ctx->pre_hessIndexRows[e], ctx->pre_hessIndexCols[e]);
            const int64_t pos = position(row);
            if (ctx->lsys.ccHessPair[e] >= 0) sys->values[pos] += w;
        }
    if (sys->addedDiag != nullptr)
        for (int32_t v = 0; v < nV; ++v)
            if (sys->addedDiag[v]) position(v);
    if (mode == 1 || mode == 6 || mode == 7)
        for (int32_t k = 0; k < ctx->numCompCons; ++k) {
            if (mode != 6 && ctx->lsys.ccHessPos[k] < ctx->pre_nnzH) continue;
            sys->values[position(std::min(ctx->ccIndexList1[k], ctx->ccIndexList2[k]))] = w;
        }
}

void complementarityHessianProduct(ZLV_context *ctx, const double *v, double *Hv)
{
    const int mode = ctx->hessoptInUse;
    if (!ctx->hasComplementarity || ctx->numCompCons <= 0) return;
    if (!(mode == 1 || mode == 2 || mode == 3 || mode == 5 || mode == 6 || mode == 7)) return;
    const double w = penaltyWeight(ctx);
    for (int32_t k = 0; k < ctx->numCompCons; ++k) {
        const int32_t i = ctx->ccIndexList1[k], j = ctx->ccIndexList2[k];
        Hv[i] += w * v[j];
        Hv[j] += w * v[i];
    }
}

void releaseComplementarityState(ZLV_context *ctx)
{
    freeIntArray(&ctx->app_ccIndexList1);
    freeIntArray(&ctx->app_ccIndexList2);
    freeIntArray(&ctx->app_ccPartner);
    freeIntArray(&ctx->ccIndexList1);
    freeIntArray(&ctx->ccIndexList2);
    freeDoubleArray(&ctx->ccPenaltyGrad);
}
