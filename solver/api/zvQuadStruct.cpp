/* zvQuadStruct.cpp -- the quadratic-structure record, its Jacobian entries
 * and the closed-form values, gradients, Hessians and Hessian products. */
#include "api/zvQuadStruct.h"

#include "api/zvAssembly.h"
#include "api/zvGrow.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"

/* ---- Record life ---------------------------------------------------------- */

ZV_quadratic_structure *newQuadStruct(ZLV_context *ctx, ZV_model_record *model)
{
    // Starts as NULL so that the handler can pass it to freeQuadStruct even when the first
    // allocation is the one that failed.
    ZV_quadratic_structure *q = nullptr;
    try {
        allocRecord(ctx, &q);
        q->context = ctx;
        q->model = model;
        // For a model without constraints one start entry is already a complete list, as m
        // constraints need m + 1 starts.
        allocLongArray(ctx, &q->conStarts, 1);
        allocIntArray(ctx, &q->objHasQuad, 1);
    } catch (...) {
        /* The model record creation reports the failure itself. */
        freeQuadStruct(q);
        return nullptr;
    }
    return q;
}

void freeQuadStruct(ZV_quadratic_structure *q)
{
    if (q == nullptr) return;
    /* Before the first build the term arrays are still unset and the
     * entries belong to the model's Hessian list; afterwards the term arrays
     * are views of that list. Either way the model releases them. */
    freeLongArray(&q->termAux64);
    // The Jacobian views are likewise not released: they point into the middle of the model's
    // lists and are no allocations of their own.
    freeIntArray(&q->termAux32);
    freeLongArray(&q->conStarts);
    freeLongArray(&q->jacStarts);
    freeIntArray(&q->jacCounts);
    freeIntArray(&q->objHasQuad);
    freeIntArray(&q->conHasQuad);
    freeRecord(&q);
}

namespace {

template <class T>
void copyInto(ZLV_context *ctx, const T *src, T **dst, int64_t count,
              void (*alloc)(ZLV_context *, T **, uint64_t))
{
    // A missing or empty source leaves the destination as it is, so the one-entry start list made
    // by newQuadStruct survives.
    if (src == nullptr || count <= 0) return;
    alloc(ctx, dst, static_cast<uint64_t>(count));
    for (int64_t k = 0; k < count; k++) (*dst)[k] = src[k];
}

} // namespace

// Copies what the structure owns and sets everything else to point into the lists of dstModel.
// Those lists must therefore be filled already, and dst must not keep any pointer into the source
// model, which may be freed on its own.
void copyQuadStruct(ZLV_context *ctx, ZV_model_record *dstModel, const ZV_quadratic_structure *src,
                    ZV_quadratic_structure *dst)
{
    if (src == nullptr || dst == nullptr) return;
    // The constraint count comes from the context passed in, so it has to be the one the source
    // arrays were sized for; the model copy passes the source context.
    const int32_t m = ctx->app_m;
    dst->numTerms = src->numTerms;
    dst->numObjTerms = src->numObjTerms;
    dst->numConTerms = src->numConTerms;
    dst->ignoreTerms = src->ignoreTerms;
    dst->objRange[0] = src->objRange[0];
    dst->objRange[1] = src->objRange[1];
    dst->numJacEntries = src->numJacEntries;
    dst->hessianBuilt = src->hessianBuilt;
    if (dst->objHasQuad == nullptr) allocIntArray(ctx, &dst->objHasQuad, 1);
    *dst->objHasQuad = src->objHasQuad != nullptr ? *src->objHasQuad : 0;

    // Start lists have one entry more than there are constraints, because the terms of constraint
    // i run from conStarts[i] up to but not including conStarts[i + 1].
    copyInto(ctx, src->conStarts, &dst->conStarts, static_cast<int64_t>(m) + 1, allocLongArray);
    copyInto(ctx, src->jacStarts, &dst->jacStarts, static_cast<int64_t>(m) + 1, allocLongArray);
    copyInto(ctx, src->jacCounts, &dst->jacCounts, m, allocIntArray);
    copyInto(ctx, src->conHasQuad, &dst->conHasQuad, m, allocIntArray);

    // These are views. The ranges copied above remain valid for them because the model copy keeps
    // the quadratic terms in the same order at the front of the Hessian list.
    dst->termCoefs = dstModel->hessEntryValues;
    dst->termVars1 = dstModel->hessEntryVars1;
    dst->termVars2 = dstModel->hessEntryVars2;
    dst->termPos = dstModel->hessEntryOrder;
    dst->termCons = dstModel->hessEntryWork;

    /* The quadratic Jacobian entries follow the linear ones in the list. */
    const int64_t linear = dstModel->linStruct != nullptr ? dstModel->linStruct->conTermCount : 0;
    // With 10 linear terms, entry 0 of the view is entry 10 of the list. A missing list stays NULL
    // and is not shifted, so later NULL tests still work.
    dst->jacViewCons = dstModel->jacEntryCons != nullptr ? dstModel->jacEntryCons + linear : nullptr;
    dst->jacViewVars = dstModel->jacEntryVars != nullptr ? dstModel->jacEntryVars + linear : nullptr;
    dst->jacViewPos = dstModel->jacEntryOrder != nullptr ? dstModel->jacEntryOrder + linear : nullptr;

    // The auxiliary arrays are not carried over; counts and arrays are reset together so that no
    // count describes an array that is gone.
    dst->auxCount1 = 0;
    dst->auxCount2 = 0;
    freeLongArray(&dst->termAux64);
    freeIntArray(&dst->termAux32);
}

// Must run before app_m is raised, since it reads the old constraint count from there. All new
// arrays are built beside the live ones and put in place only at the end, so a failed allocation
// leaves the structure as it was.
void growQuadStructCons(ZV_quadratic_structure *q, int32_t count)
{
    if (q == nullptr || count <= 0) return;
    ZLV_context *ctx = q->context;
    const int64_t m = ctx->app_m;
    const int64_t total = m + count;
    ZvGrown<int32_t> flags;
    ZvGrown<int64_t> starts;
    flags.build(ctx, q->conHasQuad, total, m);
    starts.build(ctx, q->conStarts, total + 1, m + 1);
    /* New constraints start as empty ranges at the current end. */
    const int64_t end = q->conStarts != nullptr ? q->conStarts[m] : 0;
    // With m = 2, starts {0, 3, 5} and two new constraints, the list becomes {0, 3, 5, 5, 5}, so
    // both new ranges are empty. Without an old list the loop starts at 0 and writes 0 everywhere.
    for (int64_t i = q->conStarts != nullptr ? m + 1 : 0; i <= total; i++) starts.data()[i] = end;
    /* Their quadratic Jacobian entries: none, at the current end. */
    ZvGrown<int32_t> jacCounts;
    ZvGrown<int64_t> jacStarts;
    // The Jacobian ranges exist only once they have been assembled. Before that there is nothing
    // to extend, and creating them here would make the structure look assembled.
    const bool assembled = q->jacCounts != nullptr && q->jacStarts != nullptr;
    if (assembled) {
        jacCounts.build(ctx, q->jacCounts, total, m);
        jacStarts.build(ctx, q->jacStarts, total + 1, m + 1);
        for (int64_t i = m + 1; i <= total; i++) jacStarts.data()[i] = q->jacStarts[m];
    }
    flags.commit(&q->conHasQuad);
    starts.commit(&q->conStarts);
    if (assembled) {
        jacCounts.commit(&q->jacCounts);
        jacStarts.commit(&q->jacStarts);
    }
}

int64_t quadStructJacEntryCount(const ZV_quadratic_structure *q)
{
    // NULL counts as an empty structure, so callers need no test of their own.
    return q != nullptr ? q->numJacEntries : 0;
}

int64_t quadStructTermCount(const ZV_quadratic_structure *q)
{
    return q != nullptr ? q->numTerms : 0;
}

/* ---- Jacobian entries ------------------------------------------------------- */

namespace {

/* A work vector of n doubles (or marks), released however the caller ends. */
template <class T>
struct WorkVector {
    T *data = nullptr;
    // Each element type has its own free function, so the destructor is specialised for double and
    // int32_t. Running it from a local object also releases the vector when a later allocation
    // throws.
    ~WorkVector();
};
template <>
WorkVector<double>::~WorkVector() { freeDoubleArray(&data); }
template <>
WorkVector<int32_t>::~WorkVector() { freeIntArray(&data); }

} // namespace

// Appends one Jacobian entry for each different variable in the quadratic terms of a constraint.
// It makes two passes with the same test: the first counts, so the lists grow once, and the second
// writes. A constraint with the terms x0*x1 and x1*x1 gets two entries, for variables 0 and 1.
void addQuadStructJacEntries(ZV_quadratic_structure *q)
{
    // Terms that belong only to the objective give no Jacobian entries.
    if (q->numConTerms == 0) return;
    ZLV_context *ctx = q->context;
    ZV_model_record *model = q->model;
    const int32_t m = ctx->app_m;
    const int32_t n = ctx->app_n;

    /* mark[v] = i + 1 once variable v was seen in constraint i. */
    WorkVector<int32_t> mark;
    // Storing i + 1 leaves 0 free to mean not seen yet, and because each constraint uses its own
    // number the marks need no clearing between constraints.
    allocIntArray(ctx, &mark.data, static_cast<uint64_t>(n > 0 ? n : 1));
    for (int32_t v = 0; v < n; v++) mark.data[v] = 0;
    int64_t added = 0;
    for (int32_t i = 0; i < m; i++) {
        for (int64_t k = q->conStarts[i]; k < q->conStarts[i + 1]; k++) {
            const int32_t a = q->termVars1[k];
            const int32_t b = q->termVars2[k];
            if (mark.data[a] != i + 1) { mark.data[a] = i + 1; added++; }
            if (mark.data[b] != i + 1) { mark.data[b] = i + 1; added++; }
        }
    }
    if (added == 0) return;

    // New entries go behind those already in the list, which is the order the copy functions count
    // on.
    const int64_t base = model->jacEntryCount;
    const uint64_t size = static_cast<uint64_t>(base + added);
    allocIntArray(ctx, &model->jacEntryCons, size);
    allocIntArray(ctx, &model->jacEntryVars, size);
    allocDoubleArray(ctx, &model->jacEntryValues, size);
    allocIntArray(ctx, &model->jacEntrySource, size);

    // The counting pass left its marks behind. Without this reset a variable would look already
    // seen in the last constraint that uses it, and its entry there would be missing.
    for (int32_t v = 0; v < n; v++) mark.data[v] = 0;
    int64_t at = base;
    auto append = [&](int32_t i, int32_t v) {
        if (mark.data[v] == i + 1) return;
        mark.data[v] = i + 1;
        model->jacEntryCons[at] = i;
        model->jacEntryVars[at] = v;
        // The value stays 0.0 because the derivative depends on the point; addQuadStructDerivs
        // adds it straight into the Jacobian it is given.
        model->jacEntryValues[at] = 0.0;
        model->jacEntrySource[at] = ZV_SOURCE_QUADRATIC;
        at++;
    };
    for (int32_t i = 0; i < m; i++) {
        for (int64_t k = q->conStarts[i]; k < q->conStarts[i + 1]; k++) {
            append(i, q->termVars1[k]);
            append(i, q->termVars2[k]);
        }
    }
    // Both counts are raised after the entries are written, so they never cover unfilled slots.
    model->jacEntryCount += added;
    q->numJacEntries += added;
}

/* ---- Closed-form evaluation ------------------------------------------------- */

namespace {

/* Value of the terms first .. end-1: h x_a x_b, or 0.5 h x_a^2 on the diagonal. */
inline double quadValue(const ZV_quadratic_structure *q, const double *x, int64_t first, int64_t end)
{
    // Coefficients are Hessian entries, not the factors of the written terms. For 3*x0^2 the entry
    // is h = 6, and at x0 = 2 the sum gains 0.5 * 6 * 4 = 12. For 5*x0*x1 it is h = 5 and is used
    // whole. Repeated terms simply add up.
    double sum = 0.0;
    for (int64_t k = first; k < end; k++) {
        const int32_t a = q->termVars1[k];
        const int32_t b = q->termVars2[k];
        if (a == b) sum += 0.5 * q->termCoefs[k] * x[a] * x[a];
        else sum += q->termCoefs[k] * x[a] * x[b];
    }
    return sum;
}

/* w += H v over the terms first .. end-1. */
inline void quadProduct(const ZV_quadratic_structure *q, const double *v, int64_t first, int64_t end,
                        double *w)
{
    // An off-diagonal entry is stored once but stands for both halves of the symmetric matrix, so
    // it feeds two rows. With h = 5 on variables 0 and 1 and v = (2, 3), w[0] gains 15 and w[1]
    // gains 10. A diagonal entry must count once, hence the test.
    for (int64_t k = first; k < end; k++) {
        const int32_t a = q->termVars1[k];
        const int32_t b = q->termVars2[k];
        const double h = q->termCoefs[k];
        w[a] += h * v[b];
        if (a != b) w[b] += h * v[a];
    }
}

/* H_i v for constraint i, gathered at the variables of its Jacobian entries
 * (which are exactly the variables of its terms). */
inline void constraintProduct(const ZV_quadratic_structure *q, int32_t i, const double *v, double *w)
{
    const int64_t e0 = q->jacStarts[i];
    const int64_t e1 = e0 + q->jacCounts[i];
    // Clears only the places this constraint uses, which saves a pass over all variables. The rest
    // of w may hold results of earlier constraints, so callers must read it through jacViewVars
    // alone.
    for (int64_t e = e0; e < e1; e++) w[q->jacViewVars[e]] = 0.0;
    quadProduct(q, v, q->conStarts[i], q->conStarts[i + 1], w);
}

} // namespace

// Adds to what the caller already has in obj and c and does not overwrite it, so both must be set
// beforehand. Either pointer may be NULL when that part is not wanted.
void addQuadStructValues(const ZV_quadratic_structure *q, const double *x, double *obj, double *c)
{
    if (q->numTerms == 0) return;
    if (obj != nullptr) *obj += quadValue(q, x, q->objRange[0], q->objRange[1]);
    if (c == nullptr) return;
    const int32_t m = q->context->app_m;
    for (int32_t i = 0; i < m; i++) {
        if (q->conStarts[i] < q->conStarts[i + 1]) c[i] += quadValue(q, x, q->conStarts[i], q->conStarts[i + 1]);
    }
}

// For the form 0.5 x'Hx the gradient is Hx, so the same product routine serves here with x in the
// place of v. Results are added to objGrad and jac, which must be initialised by the caller.
void addQuadStructDerivs(const ZV_quadratic_structure *q, const double *x, double *objGrad, double *jac)
{
    if (q->numTerms == 0) return;
    ZLV_context *ctx = q->context;
    const int32_t n = ctx->app_n;
    const int32_t m = ctx->app_m;
    WorkVector<double> w;
    allocDoubleArray(ctx, &w.data, static_cast<uint64_t>(n > 0 ? n : 1));

    if (objGrad != nullptr && q->objRange[1] > q->objRange[0]) {
        // The objective has no list of its own variables here, so the whole work vector is cleared
        // and added, unlike the constraints below.
        for (int32_t j = 0; j < n; j++) w.data[j] = 0.0;
        quadProduct(q, x, q->objRange[0], q->objRange[1], w.data);
        for (int32_t j = 0; j < n; j++) objGrad[j] += w.data[j];
    }
    if (jac == nullptr) return;
    for (int32_t i = 0; i < m; i++) {
        // A constraint without quadratic terms has nothing to add, so its Jacobian range is not
        // even looked at.
        if (q->conStarts[i] == q->conStarts[i + 1]) continue;
        constraintProduct(q, i, x, w.data);
        const int64_t e0 = q->jacStarts[i];
        const int64_t e1 = e0 + q->jacCounts[i];
        // jacViewPos gives the place of each entry in the caller's Jacobian. Adding matters
        // because a linear and a quadratic entry for the same variable can share one place.
        for (int64_t e = e0; e < e1; e++) jac[q->jacViewPos[e]] += w.data[q->jacViewVars[e]];
    }
}

// Codes 3 and 8 add to the matrix hess, codes 7 and 9 add H times v to hessVector, and other codes
// do nothing. The point x is left unnamed because second derivatives of quadratic terms do not
// depend on it.
void addQuadStructHessian(const ZV_quadratic_structure *q, int code, const double *,
                          const double *lambda, double, const double *v, double *hess,
                          double *hessVector)
{
    if (q->ignoreTerms || q->numTerms == 0) return;
    ZLV_context *ctx = q->context;
    const int32_t m = ctx->app_m;
    const bool matrix = code == 3 || code == 8;
    const bool product = code == 7 || code == 9;
    // The objective takes part only for codes 3 and 7; codes 8 and 9 cover the constraints alone.
    if (code == 3) {
        for (int64_t k = q->objRange[0]; k < q->objRange[1]; k++) hess[q->termPos[k]] += q->termCoefs[k];
    }
    if (code == 7) quadProduct(q, v, q->objRange[0], q->objRange[1], hessVector);
    if (matrix) {
        for (int32_t i = 0; i < m; i++) {
            // Each term is weighted with the multiplier of its constraint: h = 6 with lambda 0.5
            // adds 3. Terms of several constraints may fall on the same place of hess, so they are
            // summed.
            for (int64_t k = q->conStarts[i]; k < q->conStarts[i + 1]; k++)
                hess[q->termPos[k]] += lambda[i] * q->termCoefs[k];
        }
    }
    if (product) {
        const int32_t n = ctx->app_n;
        WorkVector<double> w;
        allocDoubleArray(ctx, &w.data, static_cast<uint64_t>(n > 0 ? n : 1));
        for (int32_t i = 0; i < m; i++) {
            if (q->conStarts[i] == q->conStarts[i + 1]) continue;
            // The product is first formed unweighted in w, because quadProduct takes no factor,
            // and lambda is applied when it is added to the result.
            constraintProduct(q, i, v, w.data);
            const int64_t e0 = q->jacStarts[i];
            const int64_t e1 = e0 + q->jacCounts[i];
            // Goes through the Jacobian entries of the constraint because each of its variables
            // appears there exactly once. Walking the terms instead would add a shared variable
            // several times.
            for (int64_t e = e0; e < e1; e++) {
                const int32_t u = q->jacViewVars[e];
                hessVector[u] += lambda[i] * w.data[u];
            }
        }
    }
}
