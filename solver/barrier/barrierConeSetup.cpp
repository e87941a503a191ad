/*
 * barrierConeSetup.cpp -- recognising second-order cones after presolve,
 * installing them, and undoing the installation after the run (the
 * reformulation of L2-norm constraints is barrierConeReform.cpp).
 */
#include "barrier/barrierConeSetup.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "barrier/barrierConeShared.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"
#include "presolve/presolveDriver.h"

namespace conesetup {

// Finds constraints that can be handled as second-order cones, installs them for the barrier run
// and restores the model afterwards. Identification maps user indices to presolved ones, turns
// L2-norm records and suitable quadratic constraints into cone records, and hands these to the
// installation, which copies them into one sparse affine map with stacked cone vectors and frees
// them. When cone handling is off, L2-norm constraints may go to the quadratic reformulation
// instead. Work arrays and thread settings are set up after installation, and the clean-up relies
// on the types, kinds and freed bounds recorded there.
IndexMaps::~IndexMaps()
{
    freeIntArray(&varMap);
    freeIntArray(&conMap);
    freeIntArray(&appCon);
    freeIntArray(&linCount);
}

// Fills both directions of the constraint map and counts the linear terms that survive in each
// internal constraint. A negative entry in varMap or conMap means presolve removed the item.
void IndexMaps::build()
{
    const int32_t n = ctx->app_n, m = ctx->app_m, pm = ctx->pre_m;
    allocIntArray(ctx, &varMap, atLeastOne(n));
    allocIntArray(ctx, &conMap, atLeastOne(m));
    allocIntArray(ctx, &appCon, atLeastOne(pm));
    allocIntArray(ctx, &linCount, atLeastOne(pm));
    for (int32_t j = 0; j < n; ++j) varMap[j] = ctx->varUserToInternal != nullptr ? ctx->varUserToInternal[j] : j;
    std::fill(appCon, appCon + pm, -1);
    for (int32_t i = 0; i < m; ++i) {
        int32_t k = ctx->conUserToInternal != nullptr ? ctx->conUserToInternal[i] : i;
        /* A two-sided row that presolve split keeps its upper side in
         * the appended second row. */
        if (k >= 0 && ctx->pre_splitPartner != nullptr && ctx->pre_splitPartner[k] > k &&
            ctx->app_cBndClass != nullptr && ctx->app_cBndClass[i] == 3)
            k = ctx->pre_splitPartner[k];
        conMap[i] = (k >= 0 && k < pm) ? k : -1;
        // The reverse map follows the choice above, so the first row of such a split pair keeps -1
        // and is never taken for a cone.
        if (conMap[i] >= 0) appCon[conMap[i]] = i;
    }
    const ZV_linear_structure *lin = ctx->model->linStruct;
    if (lin == nullptr) return;
    for (int64_t t = 0; t < lin->conTermCount; ++t) {
        const int32_t k = mapCon(lin->conCons[t]);
        const int32_t j = lin->conVars[t];
        // The passes that later store linear terms use the same conditions, because linCount sizes
        // their arrays. Repeated terms on one variable are counted separately and each gets its
        // own slot.
        if (k < 0 || j < 0 || j >= n || varMap[j] < 0 || lin->conCoefs[t] == 0.0) continue;
        linCount[k]++;
    }
}

double conScale(const ZLV_context *ctx, int32_t k)
{
    if (ctx->scale == 0 || ctx->pre_cScaleFactors == nullptr) return 1.0;
    return ctx->pre_cScaleFactors[k];
}

double userConstant(const ZLV_context *ctx, int32_t i)
{
    return ctx->app_cConstants != nullptr ? ctx->app_cConstants[i] : 0.0;
}

/* Head constant of an L2-norm constraint: its upper bound (unscaled) less
 * its constant. */
double headConstant(const ZLV_context *ctx, int32_t k, int32_t userCon)
{
    double up = ctx->pre_cUpBnds[k];
    // The user constant is unscaled, so the bound has to be brought to the same units first. A
    // scaled bound 6 with factor 2 and constant 1 gives 3 - 1 = 2.
    if (ctx->pre_cBndsScaled != 0) up /= conScale(ctx, k);
    return up - userConstant(ctx, userCon);
}

void refuse(ZLV_context *ctx, int code)
{
    /* The instance stays usable: the caller may correct the bound or the
     * constant and solve again. */
    ctx->returnCode = code;
    ctx->solveState = ZLV_STATE_FINISHED;
}

void negativeHeadMessage(ZLV_context *ctx, int32_t userCon)
{
    if (ctx->conNames != nullptr && ctx->conNames[userCon] != nullptr)
        printMessage(ctx, "\nERROR: Constraint %s contains an L2 norm term with\n", ctx->conNames[userCon]);
    else
        printMessage(ctx, "\nERROR: Constraint c[%d] contains an L2 norm term with\n", userCon);
    printMessage(ctx, "       a negative induced upper bound.\n");
}

// Code that works on cones tests or loops over these counts, so zeroing them switches it off even
// while arrays are still allocated.
void zeroConeCounts(ZLV_context *ctx)
{
    ctx->numCones = 0;
    ctx->bar.conesTotalDim = 0;
    ctx->bar.coneMapNnz = 0;
    ctx->bar.cone.coneBlockNnz = 0;
}

void freeRecord(SOConeRecord &r)
{
    freeIntArray(&r.headCols);
    freeIntArray(&r.tailCols);
    freeDoubleArray(&r.headCoefs);
    // A kind-3 record borrows its tail rows, coefficients and constants from the model, and
    // freeing them would destroy the user's data. Its tailCols array is its own and is freed above
    // for every kind.
    if (r.kind <= 2) {
        freeIntArray(&r.tailRows);
        freeDoubleArray(&r.tailCoefs);
        freeDoubleArray(&r.tailConsts);
    }
    // Resetting the record clears its pointers and counts, so no stale address stays in it.
    r = SOConeRecord{};
}

/* The records of one identification, freed however it ends. */
struct RecordList {
    ZLV_context *ctx;
    SOConeRecord *records = nullptr;
    // The destructor releases exactly this many records, so the count must go up only once a
    // record is complete, and back to 0 when others have freed them.
    int32_t count = 0;
    explicit RecordList(ZLV_context *c) : ctx(c) {}
    ~RecordList()
    {
        for (int32_t r = 0; r < count; ++r) freeRecord(records[r]);
        freeBytes(reinterpret_cast<void **>(&records));
    }
    // A copy would free the same arrays twice.
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;
};

/* Checks of the L2-norm records common to identification and
 * reformulation: one record per internal constraint, no finite lower
 * bound, and a non-negative head constant without linear terms. 0, -507
 * or -204. recOfCon receives the record of each internal constraint. */
int checkL2Records(ZLV_context *ctx, const IndexMaps &maps, int32_t *recOfCon)
{
    const ZV_model_record *model = ctx->model;
    int32_t *perCon = nullptr;
    // The counting below starts without a fill, so it relies on allocIntArray returning zeroed
    // memory.
    allocIntArray(ctx, &perCon, atLeastOne(ctx->pre_m));
    int rc = 0;
    for (int32_t r = 0; r < model->numL2norm && rc == 0; ++r) {
        const ZV_l2norm_record *rec = model->l2normRecords[r];
        const int32_t k = maps.mapCon(rec->indexCon);
        if (k < 0) continue;
        // A finite lower bound on a norm describes a nonconvex set, which no cone can represent.
        if (++perCon[k] > 1 || ctx->pre_cLoBnds[k] > -ctx->bndrange) {
            rc = ZLV_RC_BAD_VALUE;
            break;
        }
        // At this stage the entry is the position in the model's list; identifySOConeCons later
        // overwrites it with the position in its own record list.
        recOfCon[k] = r;
        // With linear terms the head still depends on the variables and may become non-negative;
        // without them it is fixed, and a norm cannot lie below a negative number.
        if (maps.linCount[k] == 0 && headConstant(ctx, k, rec->indexCon) < 0.0) {
            negativeHeadMessage(ctx, rec->indexCon);
            rc = ZLV_RC_INFEAS_CON_BOUNDS;
        }
    }
    freeIntArray(&perCon);
    if (rc != 0) refuse(ctx, rc);
    return rc;
}

/* Fills the kind-3 record of L2-norm record rec on internal constraint k,
 * head entries from the constraint's linear terms (a variable that
 * presolve removed is folded into the head constant with its value). */
void buildL2Record(ZLV_context *ctx, const IndexMaps &maps, const ZV_l2norm_record *rec, int32_t k, SOConeRecord &out)
{
    out = SOConeRecord{};
    out.kind = 3;
    out.constraint = k;
    out.dimension = rec->nCoords + 1;
    out.tailCount = static_cast<int32_t>(rec->nnz);
    // These three pointers are borrowed from the model, which is why kind 3 must stay in place
    // until the tail gets arrays of its own.
    out.tailRows = rec->indexCoords;
    out.tailCoefs = rec->coefs;
    out.tailConsts = rec->constants;
    out.headConst = headConstant(ctx, k, rec->indexCon);
    allocIntArray(ctx, &out.tailCols, atLeastOne(rec->nnz));
    // Only the space is reserved here. headCount stays 0 until distributeLinearTerms appends the
    // entries.
    allocIntArray(ctx, &out.headCols, atLeastOne(maps.linCount[k]));
    allocDoubleArray(ctx, &out.headCoefs, atLeastOne(maps.linCount[k]));
    // Removed variables come through as negative columns, which tailHasRemovedVars looks for.
    for (int64_t e = 0; e < rec->nnz; ++e) out.tailCols[e] = maps.varMap[rec->indexVars[e]];
}

/* Distributes the linear terms of the constraints that own an L2 record:
 * head entry (variable, -coefficient), or for a removed variable its
 * value folded into headConst. */
void distributeLinearTerms(ZLV_context *ctx, const IndexMaps &maps, const int32_t *recOfCon, SOConeRecord *records)
{
    const ZV_linear_structure *lin = ctx->model->linStruct;
    if (lin == nullptr) return;
    for (int64_t t = 0; t < lin->conTermCount; ++t) {
        const int32_t k = maps.mapCon(lin->conCons[t]);
        const int32_t j = lin->conVars[t];
        const double a = lin->conCoefs[t];
        // recOfCon must already hold record-list positions here, since it indexes records below.
        if (k < 0 || recOfCon[k] < 0 || a == 0.0 || j < 0 || j >= ctx->app_n) continue;
        SOConeRecord &r = records[recOfCon[k]];
        if (maps.varMap[j] < 0) {
            // A linear term sits on the norm's side of the inequality and changes sign when moved
            // to the head: 2x with x removed at 3 lowers the head constant by 6.
            r.headConst -= a * ctx->app_x[j];
        } else {
            r.headCols[r.headCount] = maps.varMap[j];
            r.headCoefs[r.headCount] = -a;
            r.headCount++;
        }
    }
}

/* The value of a presolve-removed variable of an L2 tail folds into its
 * coordinate's constant: the tail then needs constants of its own. */
bool tailHasRemovedVars(const SOConeRecord &r)
{
    for (int32_t e = 0; e < r.tailCount; ++e)
        if (r.tailCols[e] < 0) return true;
    return false;
}

// Writes the tail into the caller's arrays without its removed variables, whose contributions go
// into consts. The kept entries stay in their original order, and *kept may be 0, leaving a
// constant tail.
void foldRemovedTailVars(ZLV_context *ctx, const ZV_l2norm_record *rec, SOConeRecord &r, double *consts, int32_t *cols,
                         int32_t *rows, double *coefs, int32_t *kept)
{
    const int32_t d1 = r.dimension - 1;
    for (int32_t c = 0; c < d1; ++c) consts[c] = rec->constants != nullptr ? rec->constants[c] : 0.0;
    int32_t n = 0;
    for (int32_t e = 0; e < r.tailCount; ++e) {
        if (r.tailCols[e] < 0) {
            // The row comes from the model's record because the tail's own column is already
            // negative. A coefficient 4 on a variable removed at 0.5 adds 2 to its coordinate.
            consts[rec->indexCoords[e]] += rec->coefs[e] * ctx->app_x[rec->indexVars[e]];
        } else {
            cols[n] = r.tailCols[e];
            rows[n] = rec->indexCoords[e];
            coefs[n] = rec->coefs[e];
            ++n;
        }
    }
    *kept = n;
}

void installAt(double *&dst, double *src) { dst = src; }

/* The Jacobian terms of the cone or reformulation rows for the optimality
 * error of the internal problem: variable, coefficient, and the row's
 * multiplier position after the internal multipliers. */
void buildTerms(ZLV_context *ctx, ZLV_cone_terms &t, int64_t count, const int32_t *cols, const double *coefs,
                const int32_t *rows)
{
    t.count = count;
    allocIntArray(ctx, &t.vars, atLeastOne(count));
    allocDoubleArray(ctx, &t.coefs, atLeastOne(count));
    allocBytes(ctx, reinterpret_cast<void **>(&t.multPos), atLeastOne(count) * sizeof(int64_t));
    for (int64_t k = 0; k < count; ++k) {
        t.vars[k] = cols[k];
        t.coefs[k] = coefs[k];
        // Positions count from the first row of the cone or reformulation block, not from the
        // first multiplier of the problem.
        t.multPos[k] = rows[k];
    }
}

void freeTerms(ZLV_cone_terms &t)
{
    freeIntArray(&t.vars);
    freeDoubleArray(&t.coefs);
    freeBytes(reinterpret_cast<void **>(&t.multPos));
    t.count = 0;
}

} // namespace conesetup

using namespace conesetup;

/* ---- Identification -------------------------------------------------------- */

int buildSOConeFromQuadratic(ZLV_context *ctx, int32_t appCon, SOConeRecord *record, const int32_t *varMap,
                             const int32_t *conMap)
{
    // Returns 1 and fills the record when the quadratic part has cone shape, and 0 otherwise with
    // nothing left allocated. Bounds, constants and linear terms are checked by the caller.
    const ZV_quadratic_structure *q = ctx->model->quadStruct;
    if (q == nullptr || q->conStarts == nullptr || q->numTerms == 0) return 0;
    const int64_t first = q->conStarts[appCon], end = q->conStarts[appCon + 1];
    const int64_t count = end - first;
    if (count <= 0) return 0;
    /* Terms of removed variables count only when the removed value is 0. */
    int32_t *skip = nullptr;
    // Entries that are not marked must read 0, so this too relies on zeroed memory.
    allocIntArray(ctx, &skip, atLeastOne(count));
    bool refused = false;
    for (int64_t t = 0; t < count; ++t) {
        const int32_t a = q->termVars1[first + t], b = q->termVars2[first + t];
        if (varMap[a] >= 0 && varMap[b] >= 0) continue;
        // One removed factor at zero makes the whole product vanish, whatever the other variable
        // does. With a nonzero value the term would become linear or constant, which the cone
        // shape has no place for.
        const bool zero = (varMap[a] < 0 && ctx->app_x[a] == 0.0) || (varMap[b] < 0 && ctx->app_x[b] == 0.0);
        if (zero) skip[t] = 1;
        else refused = true;
    }
    SOConeQuadShape shape{-1, -1, 0};
    if (!refused)
        shape = classifyQuadraticCone(count, q->termVars1 + first, q->termVars2 + first, q->termCoefs + first, skip,
                                      [&](int32_t j) { return ctx->pre_xLoBnds[varMap[j]]; });
    if (shape.kind < 0) {
        freeIntArray(&skip);
        return 0;
    }
    SOConeRecord r{};
    r.kind = shape.kind;
    r.constraint = conMap[appCon];
    const int32_t P = shape.numSquares;
    const bool rotated = shape.kind == 2;
    // The rotated form needs one more tail row than the standard one, for the difference of the
    // two head variables, and that row takes two entries.
    r.dimension = rotated ? P + 2 : P + 1;
    r.headCount = rotated ? 2 : 1;
    r.tailCount = rotated ? P + 2 : P;
    allocIntArray(ctx, &r.headCols, atLeastOne(r.headCount));
    allocDoubleArray(ctx, &r.headCoefs, atLeastOne(r.headCount));
    allocIntArray(ctx, &r.tailCols, atLeastOne(r.tailCount));
    allocIntArray(ctx, &r.tailRows, atLeastOne(r.tailCount));
    allocDoubleArray(ctx, &r.tailCoefs, atLeastOne(r.tailCount));
    const int64_t neg = first + shape.negTerm;
    int32_t tail = 0, row = 0;
    if (rotated) {
        // Uses f^2 u v = (f/2 (u + v))^2 - (f/2 (u - v))^2. A coefficient -4 gives f = 2, head u +
        // v and first tail row u - v, whose squares differ by 4uv.
        const double f = std::sqrt(-q->termCoefs[neg]);
        const int32_t u = varMap[q->termVars1[neg]], v = varMap[q->termVars2[neg]];
        const int32_t a = std::min(u, v), b = std::max(u, v);
        r.headCols[0] = a;
        r.headCols[1] = b;
        r.headCoefs[0] = r.headCoefs[1] = 0.5 * f;
        r.tailCols[0] = a;
        r.tailCols[1] = b;
        r.tailRows[0] = r.tailRows[1] = 0;
        r.tailCoefs[0] = 0.5 * f;
        r.tailCoefs[1] = -0.5 * f;
        tail = 2;
        // Row 0 holds the difference just stored, so the squares start at row 1.
        row = 1;
    } else {
        r.headCols[0] = varMap[q->termVars1[neg]];
        // A square term with stored coefficient c stands for c/2 times the square, so -2 gives a
        // head coefficient of 1.
        r.headCoefs[0] = std::sqrt(-q->termCoefs[neg] / 2.0);
    }
    for (int64_t t = 0; t < count; ++t) {
        const int64_t e = first + t;
        // Leaves out the skipped terms and the negative or mixed term that became the head; what
        // remains are the positive squares.
        if (skip[t] != 0 || q->termVars1[e] != q->termVars2[e] || !(q->termCoefs[e] > 0.0)) continue;
        r.tailCols[tail] = varMap[q->termVars1[e]];
        r.tailRows[tail] = row++;
        // The halving matches the head: a stored 8 stands for 4 x^2 and gives the coefficient 2.
        r.tailCoefs[tail] = std::sqrt(q->termCoefs[e] / 2.0);
        ++tail;
    }
    freeIntArray(&skip);
    *record = r;
    return 1;
}

// Returns 0 on success, -1 without a model, or the code of a refused L2-norm record. L2-norm
// records come first, then quadratic constraints, and the total decides between installation and
// the fallback.
int identifySOConeCons(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    zeroConeCounts(ctx);
    ctx->numConesIdentified = 0;
    if (ctx->model == nullptr) return -1;
    const ZV_model_record *model = ctx->model;
    IndexMaps maps(ctx);
    maps.build();
    RecordList list(ctx);
    allocBytes(ctx, reinterpret_cast<void **>(&list.records), atLeastOne(ctx->pre_m) * sizeof(SOConeRecord));
    int32_t *recOfCon = nullptr;
    allocIntArray(ctx, &recOfCon, atLeastOne(ctx->pre_m));
    std::fill(recOfCon, recOfCon + ctx->pre_m, -1);
    struct Free {
        int32_t **p;
        ~Free() { freeIntArray(p); }
    } freeRecOfCon{&recOfCon};

    if (model->numL2norm > 0) {
        const int rc = checkL2Records(ctx, maps, recOfCon);
        if (rc != 0) return rc;
        /* Records in the model's order; recOfCon turns into record indices. */
        for (int32_t r = 0; r < model->numL2norm; ++r) {
            const ZV_l2norm_record *rec = model->l2normRecords[r];
            const int32_t k = maps.mapCon(rec->indexCon);
            if (k < 0) continue;
            buildL2Record(ctx, maps, rec, k, list.records[list.count]);
            // Later steps address the record list, so the entry changes from the model's numbering
            // to the list's. The two differ once a constraint has been removed by presolve.
            recOfCon[k] = list.count++;
        }
        distributeLinearTerms(ctx, maps, recOfCon, list.records);
        /* A tail variable that presolve removed: its value joins the
         * coordinate's constant (never index -1 into the iterate). */
        for (int32_t r = 0, l = 0; r < model->numL2norm; ++r) {
            const ZV_l2norm_record *rec = model->l2normRecords[r];
            if (maps.mapCon(rec->indexCon) < 0) continue;
            // l advances only for records whose constraint survived, as in the loop that built the
            // list, so it meets the same record again.
            SOConeRecord &sr = list.records[l++];
            if (!tailHasRemovedVars(sr)) continue;
            double *consts = nullptr, *coefs = nullptr;
            int32_t *cols = nullptr, *rows = nullptr, kept = 0;
            allocDoubleArray(ctx, &consts, atLeastOne(sr.dimension - 1));
            allocDoubleArray(ctx, &coefs, atLeastOne(sr.tailCount));
            allocIntArray(ctx, &cols, atLeastOne(sr.tailCount));
            allocIntArray(ctx, &rows, atLeastOne(sr.tailCount));
            foldRemovedTailVars(ctx, rec, sr, consts, cols, rows, coefs, &kept);
            /* The record now owns its tail arrays like a quadratic one. */
            freeIntArray(&sr.tailCols);
            // The old tailRows and tailCoefs pointers are simply replaced because they belong to
            // the model.
            sr.tailCols = cols;
            sr.tailRows = rows;
            installAt(sr.tailCoefs, coefs);
            installAt(sr.tailConsts, consts);
            sr.tailCount = kept;
            sr.kind = 1; /* an L2 cone whose tail arrays are its own */
        }
    }

    for (int32_t k = 0; k < ctx->pre_m; ++k) {
        const int32_t i = maps.appCon[k];
        // Quadratic type without surviving linear terms is the first filter; the cone form has no
        // room for a linear part.
        if (i < 0 || ctx->pre_conType[k] != 2 || maps.linCount[k] != 0) continue;
        // The quadratic must be bounded by exactly zero from above and by nothing from below. x^2
        // + y^2 - z^2 <= 0 qualifies, while the same form <= 1 does not describe a cone.
        if (!(ctx->pre_cLoBnds[k] <= -ctx->bndrange) || ctx->pre_cUpBnds[k] != 0.0 || userConstant(ctx, i) != 0.0)
            continue;
        // The record is written to the next free slot and the count grows only on success, so a
        // rejected constraint leaves no gap.
        if (buildSOConeFromQuadratic(ctx, i, &list.records[list.count], maps.varMap, maps.conMap) == 1) list.count++;
    }

    ctx->numConesIdentified = list.count;
    if (list.count == 1)
        printMessage(ctx, "\nZelvio identified %d second order cone constraint (after the presolve).\n", list.count);
    else if (list.count > 1)
        printMessage(ctx, "\nZelvio identified %d second order cone constraints (after the presolve).\n",
                     list.count);

    if (list.count > 0 && ctx->bar_conic_enable != 0) {
        setupSOConeData(ctx, list.count, list.records);
        // setupSOConeData has freed the contents, so the destructor is left with just the array
        // itself.
        list.count = 0;
        ctx->numConesReformulated = 0;
        b.numReformVars = 0;
        b.reformMapNnz = 0;
        return 0;
    }
    zeroConeCounts(ctx);
    // Identified quadratic cones simply remain quadratic constraints here; their records are
    // dropped by the list's destructor.
    if (ctx->isNewApi && model->numL2norm > 0) return reformulateSOConeCons(ctx);
    return 0;
}

void clearSOConeRecords(ZLV_context *ctx, SOConeRecord *records, int32_t count)
{
    zeroConeCounts(ctx);
    for (int32_t r = 0; r < count; ++r) freeRecord(records[r]);
}

/* ---- Installation ------------------------------------------------------------ */

void setupSOConeData(ZLV_context *ctx, int32_t count, SOConeRecord *records)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_cone_data &cd = b.cone;
    // One flag per presolved variable, read by freeSOConeConsStuff to put the zero bounds back.
    allocIntArray(ctx, &cd.coneHeadBoundFreed, atLeastOne(ctx->pre_n));
    for (int32_t r = 0; r < count; ++r) {
        const SOConeRecord &rec = records[r];
        ctx->pre_conType[rec.constraint] = 3;
        ctx->conType[rec.constraint] = 5;
        // These two kinds have plain variables in the head. The head of an L2 cone is an affine
        // expression, so the cone says nothing about the sign of a single variable there.
        if (rec.kind == 0 || rec.kind == 2) {
            /* The cone keeps its head non-negative; a zero lower bound on a
             * head variable would only add a redundant barrier term. */
            for (int32_t h = 0; h < rec.headCount; ++h) {
                const int32_t j = rec.headCols[h];
                // Only a bound of exactly 0 is lifted, so a flag is enough to restore it. A
                // variable heading two cones is lifted once; the second visit already sees minus
                // infinity.
                if (ctx->pre_xLoBnds[j] == 0.0) {
                    ctx->pre_xLoBnds[j] = -kInfinity;
                    cd.coneHeadBoundFreed[j] = 1;
                }
            }
        }
    }
    // The bound classes have to be recomputed before anything uses them, since some lower bounds
    // have just disappeared.
    classifyVarBounds(ctx);

    ctx->numCones = count;
    allocIntArray(ctx, &cd.conToCone, atLeastOne(ctx->pre_m));
    std::fill(cd.conToCone, cd.conToCone + ctx->pre_m, -1);
    allocIntArray(ctx, &cd.coneCon, atLeastOne(count));
    allocIntArray(ctx, &cd.coneDim, atLeastOne(count));
    allocIntArray(ctx, &cd.coneKind, atLeastOne(count));
    allocIntArray(ctx, &cd.coneStart, static_cast<uint64_t>(count) + 1);
    b.coneMapNnz = 0;
    cd.coneStart[0] = 0;
    for (int32_t r = 0; r < count; ++r) {
        const SOConeRecord &rec = records[r];
        cd.conToCone[rec.constraint] = r;
        cd.coneCon[r] = rec.constraint;
        cd.coneDim[r] = rec.dimension;
        // Kind 1 differs from 3 only in who owns the tail arrays, which no longer matters once
        // they are copied. Scaling and clean-up then see 0, 2 or 3.
        cd.coneKind[r] = rec.kind == 1 ? 3 : rec.kind;
        // Prefix sums of the dimensions: cones of size 3 and 4 give the starts 0, 3, 7, and the
        // last one is the total.
        cd.coneStart[r + 1] = cd.coneStart[r] + rec.dimension;
        b.coneMapNnz += rec.headCount + rec.tailCount;
    }
    b.conesTotalDim = cd.coneStart[count];

    allocIntArray(ctx, &cd.coneMapCol, atLeastOne(b.coneMapNnz));
    allocIntArray(ctx, &cd.coneMapRow, atLeastOne(b.coneMapNnz));
    allocDoubleArray(ctx, &cd.coneMapCoef, atLeastOne(b.coneMapNnz));
    allocDoubleArray(ctx, &cd.coneConst, atLeastOne(b.conesTotalDim));
    int64_t p = 0;
    for (int32_t r = 0; r < count; ++r) {
        const SOConeRecord &rec = records[r];
        const int32_t s = cd.coneStart[r];
        // Remembers where this cone's entries begin, so that scaling touches no other cone.
        const int64_t runStart = p;
        for (int32_t h = 0; h < rec.headCount; ++h, ++p) {
            cd.coneMapCol[p] = rec.headCols[h];
            cd.coneMapRow[p] = s;
            cd.coneMapCoef[p] = rec.headCoefs[h];
        }
        for (int32_t t = 0; t < rec.tailCount; ++t, ++p) {
            cd.coneMapCol[p] = rec.tailCols[t];
            cd.coneMapRow[p] = s + 1 + rec.tailRows[t];
            cd.coneMapCoef[p] = rec.tailCoefs[t];
        }
        cd.coneConst[s] = rec.headConst;
        for (int32_t c = 0; c + 1 < rec.dimension; ++c)
            cd.coneConst[s + 1 + c] = rec.tailConsts != nullptr ? rec.tailConsts[c] : 0.0;
        /* A scaled quadratic constraint carries the factor, its cone vector
         * the factor's root; an L2-norm row is linear in its cone vector. */
        if (ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr) {
            const double f = ctx->pre_cScaleFactors[rec.constraint];
            // With a factor 4, a quadratic cone's entries are multiplied by 2, because squaring
            // restores the 4, while an L2 cone's entries are multiplied by 4.
            const double g = cd.coneKind[r] == 3 ? f : std::sqrt(f);
            for (int64_t e = runStart; e < p; ++e) cd.coneMapCoef[e] *= g;
            for (int32_t c = 0; c < rec.dimension; ++c) cd.coneConst[s + c] *= g;
        }
    }
    // The map now holds copies of everything, so the records can go.
    for (int32_t r = 0; r < count; ++r) freeRecord(records[r]);
    buildTerms(ctx, ctx->coneTerms, b.coneMapNnz, cd.coneMapCol, cd.coneMapCoef, cd.coneMapRow);

    /* Dense triangles or the expanded low-rank form of the cone blocks. */
    int32_t dmin = cd.coneDim[0], dmax = cd.coneDim[0];
    int64_t sumSq = 0;
    for (int32_t r = 0; r < count; ++r) {
        dmin = std::min(dmin, cd.coneDim[r]);
        dmax = std::max(dmax, cd.coneDim[r]);
        // The product is formed in 64 bits because the square of a large dimension would overflow
        // 32.
        sumSq += static_cast<int64_t>(cd.coneDim[r]) * cd.coneDim[r];
    }
    // Low rank is chosen when no cone is smaller than 4 or one is large compared with their
    // number. Sizes 3 and 10 give 12 / 10 + 3 = 4 in integer arithmetic, below 10, so low rank;
    // sizes 3 and 3 give 18 against 26 and stay dense.
    if (dmin >= 4) cd.coneLowRank = 1;
    else if (dmax >= 4 && 6 * count / dmax + 3 < dmax) cd.coneLowRank = 1;
    else cd.coneLowRank = sumSq > 3 * static_cast<int64_t>(b.conesTotalDim) + 4 * static_cast<int64_t>(count) ? 1 : 0;
}

void SOConeWorkSize(ZLV_context *ctx)
{
    ZLV_cone_data &cd = ctx->bar.cone;
    if (ctx->numCones <= 0) {
        cd.coneBlockNnz = 0;
        return;
    }
    if (cd.coneLowRank != 0) {
        // For two cones of sizes 3 and 10 this is 6 + 26 = 32 entries, where the dense triangles
        // would take 6 + 55 = 61. coneLowRank must have been decided by setupSOConeData before.
        cd.coneBlockNnz = 3 * static_cast<int64_t>(ctx->numCones) + 2 * static_cast<int64_t>(ctx->bar.conesTotalDim);
        return;
    }
    cd.coneBlockNnz = 0;
    for (int32_t i = 0; i < ctx->numCones; ++i)
        cd.coneBlockNnz += static_cast<int64_t>(cd.coneDim[i]) * (cd.coneDim[i] + 1) / 2;
}

// Gives only the linear part; callers add coneConst themselves. out is cleared first because
// several entries can fall on one row.
void SOConeAffineMap(ZLV_context *ctx, const double *x, double *out)
{
    const ZLV_barrier_state &b = ctx->bar;
    std::fill(out, out + b.conesTotalDim, 0.0);
    for (int64_t k = 0; k < b.coneMapNnz; ++k) out[b.cone.coneMapRow[k]] += b.cone.coneMapCoef[k] * x[b.cone.coneMapCol[k]];
}

int initSOConeConsStuff(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_cone_data &cd = b.cone;
    const int32_t total = b.conesTotalDim;
    // coneSlack and coneDual are views into the iterate and the multiplier vector, not memory of
    // their own. Both arrays must exist before this call, and the pointers go stale if either is
    // reallocated.
    cd.coneSlack = ctx->barPrimalWork + b.barNumVars + b.barNumIneqRows;
    cd.coneDual = b.barLambda + b.barNumEqRows + b.barNumIneqRows;
    allocDoubleArray(ctx, &cd.coneScaling, atLeastOne(total));
    allocDoubleArray(ctx, &cd.coneSlackSqrt, atLeastOne(total));
    allocDoubleArray(ctx, &cd.coneScalingSqrt, atLeastOne(total));
    allocDoubleArray(ctx, &cd.coneIdentity, atLeastOne(total));
    allocDoubleArray(ctx, &cd.coneScalingDet, atLeastOne(ctx->numCones));
    std::fill(cd.coneIdentity, cd.coneIdentity + total, 0.0);
    // The identity of each cone is (1, 0, ..., 0), with determinant 1.
    for (int32_t i = 0; i < ctx->numCones; ++i) cd.coneIdentity[cd.coneStart[i]] = 1.0;
    // Starting both from the identity puts them strictly inside their cones, so determinants and
    // inverses are defined from the beginning.
    std::copy(cd.coneIdentity, cd.coneIdentity + total, cd.coneSlack);
    std::copy(cd.coneIdentity, cd.coneIdentity + total, cd.coneDual);
    cd.coneLineSearchFlag = 1;
    cd.coneParallel = 0;
    cd.coneThreads = 1;
    cd.coneBlasThreads = 1;

    int32_t defaultThreads = 1;
#pragma omp parallel
    {
#pragma omp single
        // The team size is known only inside a parallel region, and single lets one thread write
        // the shared variable.
        defaultThreads = omp_get_num_threads();
    }
    const int32_t t = ctx->conic_numthreads;
    // Inside a parallel region with at most one active level, a nested region would run on one
    // thread, so an explicit thread request is then not followed.
    const bool nestedRefused = omp_in_parallel() != 0 && omp_get_max_active_levels() <= 1;
    if (t > 1 && !nestedRefused) {
        cd.coneParallel = 1;
        cd.coneThreads = t;
    } else if (t == 0 && ctx->numCones >= 10000 && defaultThreads > 1) {
        // Without an explicit count, threads are used only from 10000 cones on; with fewer, the
        // serial setting from above stands.
        cd.coneParallel = 1;
        cd.coneThreads = defaultThreads;
    }

    /* Values in use for a problem with installed cones. */
    if (ctx->barDirectintervalInUse == 10) ctx->barDirectintervalInUse = 0;
    if (ctx->soc == 1) ctx->soc = 0;
    if (ctx->barFeasibleInUse == 3) ctx->barFeasibleInUse = 2;
    // This value and the next replace only settings left at their automatic values, 0 and
    // negative; an explicit choice is kept.
    if (ctx->bar_murule == 0) ctx->barMuruleInUse = 5;
    if (ctx->bar_maxcorrectors < 0) ctx->barMaxcorrectorsInUse = 5;
    return 0;
}

/* ---- Clean-up ---------------------------------------------------------------- */

int freeSOConeConsStuff(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_cone_data &cd = b.cone;
    // This has to run before the counts and coneCon are cleared, since it needs both.
    for (int32_t i = 0; i < ctx->numCones; ++i) {
        const int32_t k = cd.coneCon[i];
        ctx->conType[k] = 2;
        // Installation wrote 3 over the presolved type of every cone. Kinds 0 and 2 came from
        // quadratic constraints and go back to 2, while L2 constraints keep 3.
        if (cd.coneKind[i] <= 2) ctx->pre_conType[k] = 2;
    }
    zeroConeCounts(ctx);
    // The array exists only after an installation. The bounds must be restored before it is freed
    // below, and reclassified so that the bound classes match them again.
    if (cd.coneHeadBoundFreed != nullptr) {
        for (int32_t j = 0; j < ctx->pre_n; ++j)
            if (cd.coneHeadBoundFreed[j] != 0) ctx->pre_xLoBnds[j] = 0.0;
        classifyVarBounds(ctx);
    }
    int32_t **ints[] = {&cd.coneKind, &cd.coneCon, &cd.coneDim, &cd.coneStart, &cd.coneMapCol,
                        &cd.coneMapRow, &cd.conToCone, &cd.coneHeadBoundFreed};
    for (int32_t **p : ints) freeIntArray(p);
    double **doubles[] = {&cd.coneMapCoef, &cd.coneConst, &cd.coneIdentity, &cd.coneSlackSqrt,
                          &cd.coneScaling, &cd.coneScalingDet, &cd.coneScalingSqrt};
    for (double **p : doubles) freeDoubleArray(p);
    freeTerms(ctx->coneTerms);
    // These are only dropped, not freed, because their memory belongs to the iterate and the
    // multiplier vector.
    cd.coneSlack = nullptr;
    cd.coneDual = nullptr;
    cd.coneParallel = 0;
    cd.coneThreads = 1;
    cd.coneLowRank = 0;
    cd.coneLineSearchFlag = 0;
    return 0;
}
