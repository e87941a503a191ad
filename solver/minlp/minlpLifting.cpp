/*
 * minlpLifting.cpp -- sequential up-lifting and one down-lifting step of a
 * cover inequality, with exact knapsack solves for every coefficient.
 */
#include "minlp/minlpLifting.h"

#include "context/zlvMemory.h"

namespace {

/* Weight of variable v in the knapsack (first match); 0 when v is not an
 * item, which can only raise the knapsack optimum and so keeps every
 * coefficient valid. */
double itemWeightOf(int32_t itemCount, const int32_t *itemVars, const double *itemWeights, int32_t v)
{
    // An item listed twice counts with its first weight only, because the search stops at the
    // first match.
    int32_t k = LIFTfindIndex(itemVars, itemCount, v);
    return k >= 0 ? itemWeights[k] : 0.0;
}

/* max sum coef * xt over the terms within the capacity; -1 when refused. */
double termKnapsack(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount, const int32_t *itemVars,
                    const double *itemWeights, int32_t termCount, const int32_t *termVars, const double *termCoefs,
                    double capacity)
{
    // The item array is rebuilt on every call, so nothing carries over from the last solve. It has
    // work->n entries, so termCount must not exceed the n given to KNAPallocWork.
    for (int32_t t = 0; t < termCount; t++)
        work->items[t] = {termCoefs[t], itemWeightOf(itemCount, itemVars, itemWeights, termVars[t]), -1, termVars[t]};
    return (double)KNAPsolve(nodeCtx, work->items, termCount, 0, 1, capacity, -1, 1e10);
}

} // namespace

// The record is cleared before anything is allocated, so a failure part way leaves the remaining
// pointers null for KNAPfreeWork. For the same reason it must not be called on a record that still
// holds arrays: their pointers would be lost.
void KNAPallocWork(ZLV_context *ctx, MINLP_knapsack_work *w, int32_t n)
{
    *w = MINLP_knapsack_work{};
    w->n = n;
    // Even for n of zero or less every array gets one entry.
    const uint64_t m = n > 0 ? (uint64_t)n : 1;
    int32_t **ints[] = {&w->rowVars, &w->itemVars, &w->itemFlags, &w->classWork, &w->flagWork, &w->coverVars,
                        &w->upVars, &w->downVars, &w->cutVars, &w->candVars, &w->candActive, &w->redItemVars,
                        &w->redTermVars};
    double **dbls[] = {&w->rowCoefs, &w->itemWeights, &w->valueWork, &w->xTilde, &w->coverCoefs, &w->upCoefs,
                       &w->downCoefs, &w->cutCoefs, &w->candCoefs, &w->redItemWeights, &w->redTermCoefs};
    for (int32_t **p : ints) allocIntArray(ctx, p, m);
    for (double **p : dbls) allocDoubleArray(ctx, p, m);
    allocIntArray(ctx, &w->fixedVar, 1);
    allocRecord(ctx, &w->items, m);
}

void KNAPfreeWork(MINLP_knapsack_work *w)
{
    // These lists must name the same arrays as those in KNAPallocWork, plus fixedVar, which is
    // allocated there on its own. An array added to one list only would leak or stay null.
    int32_t **ints[] = {&w->rowVars, &w->itemVars, &w->itemFlags, &w->classWork, &w->flagWork, &w->coverVars,
                        &w->upVars, &w->downVars, &w->cutVars, &w->candVars, &w->candActive, &w->redItemVars,
                        &w->redTermVars, &w->fixedVar};
    double **dbls[] = {&w->rowCoefs, &w->itemWeights, &w->valueWork, &w->xTilde, &w->coverCoefs, &w->upCoefs,
                       &w->downCoefs, &w->cutCoefs, &w->candCoefs, &w->redItemWeights, &w->redTermCoefs};
    for (int32_t **p : ints) freeIntArray(p);
    for (double **p : dbls) freeDoubleArray(p);
    freeRecord(&w->items);
    w->n = 0;
}

int32_t LIFTfindIndex(const int32_t *a, int32_t n, int32_t value)
{
    for (int32_t i = 0; i < n; i++)
        if (a[i] == value) return i;
    return -1;
}

// Setting the new item to 1 uses up its weight, so the terms compete for what is left, and the
// slack below rhs is the coefficient. With unit terms of weights 3, 4 and 5, capacity 10 and rhs
// 2, an item of weight 6 leaves capacity 4; one term fits, z is 1 and the coefficient is 2 - 1 =
// 1.
double LIFTupCoefficient(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount,
                         const int32_t *itemVars, const double *itemWeights, int32_t termCount,
                         const int32_t *termVars, const double *termCoefs, double capacity, double rhs,
                         double weight)
{
    double z = termKnapsack(work, nodeCtx, itemCount, itemVars, itemWeights, termCount, termVars, termCoefs,
                            capacity - weight);
    return z == -1.0 ? -1.0 : rhs - z;
}

// Greedy lifting: each round prices every active candidate against the terms accepted so far and
// admits the one with the largest x * alpha. The output arrays need room for the given terms plus
// every item not among them, and x is indexed by variable number, not by item position.
void LIFTupLift(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount, const int32_t *itemVars,
                const double *itemWeights, int32_t termCount, double capacity, double rhs, const int32_t *termVars,
                const double *termCoefs, const double *x, double *outRhs, int32_t *outCount, int32_t *outVars,
                double *outCoefs)
{
    for (int32_t t = 0; t < termCount; t++) {
        outVars[t] = termVars[t];
        outCoefs[t] = termCoefs[t];
    }
    *outCount = termCount;
    *outRhs = rhs;
    if (itemCount <= 0) return;

    int32_t numCand = 0;
    for (int32_t k = 0; k < itemCount; k++) {
        // Items that are already terms keep their given coefficient and are not lifted again.
        if (LIFTfindIndex(termVars, termCount, itemVars[k]) >= 0) continue;
        work->candVars[numCand] = itemVars[k];
        work->candActive[numCand] = 1;
        work->candCoefs[numCand] = -1.0;
        numCand++;
    }
    if (numCand == 0) return;

    // Coefficients are recomputed in every round because each admitted term joins the knapsack and
    // can lower those of the others. With k candidates this takes up to k(k+1)/2 solves. Each
    // round retires the chosen candidate, so the loop ends.
    for (;;) {
        int32_t chosen = -1;
        double best = -1.0;
        for (int32_t j = 0; j < numCand; j++) {
            if (!work->candActive[j]) continue;
            const int32_t v = work->candVars[j];
            double alpha = LIFTupCoefficient(work, nodeCtx, itemCount, itemVars, itemWeights, *outCount, outVars,
                                             outCoefs, capacity, rhs,
                                             itemWeightOf(itemCount, itemVars, itemWeights, v));
            work->candCoefs[j] = alpha;
            // Dropping the candidate for good is sound: further terms can only raise the knapsack
            // optimum, so its coefficient would never become positive again. A refused solve
            // returns -1 and ends up here too.
            if (alpha <= 0.0) {
                work->candActive[j] = 0;
                continue;
            }
            /* The point itself, not its complement, orders the entries. */
            if (x[v] * alpha > best) {
                // Since best starts at -1, a candidate with x of 0 can still be chosen, so items
                // at zero are lifted after those with a positive product. On ties the earlier
                // candidate wins.
                best = x[v] * alpha;
                chosen = j;
            }
        }
        if (chosen < 0) break;
        outVars[*outCount] = work->candVars[chosen];
        // This coefficient was computed in the current round against exactly the terms now in the
        // output, so it is still valid when the term is appended.
        outCoefs[*outCount] = work->candCoefs[chosen];
        (*outCount)++;
        work->candActive[chosen] = 0;
    }
}

// The term is taken out of the terms and the items, its share is deducted from rhs and capacity,
// the rest is up-lifted, and the term is then priced back in against the full capacity. The
// reduced lists have their own arrays because LIFTupLift overwrites the candidate arrays while
// reading them.
int LIFTdownLift(MINLP_knapsack_work *work, ZLV_context *nodeCtx, int32_t itemCount, const int32_t *itemVars,
                 const double *itemWeights, int32_t termCount, double capacity, double rhs, const int32_t *termVars,
                 const double *termCoefs, const double *x, double *outRhs, int32_t *outCount, int32_t *outVars,
                 double *outCoefs)
{
    if (termCount <= 0) return -1;
    int32_t o = -1;
    double best = -1.0;
    for (int32_t t = 0; t < termCount; t++) {
        double prod = x[termVars[t]] * itemWeightOf(itemCount, itemVars, itemWeights, termVars[t]);
        if (prod > best) {
            best = prod;
            o = t;
        }
    }
    if (o < 0) return -1;

    const int32_t fixed = termVars[o];
    const double weightO = itemWeightOf(itemCount, itemVars, itemWeights, fixed);
    work->fixedVar[0] = fixed;
    int32_t redTerms = 0;
    for (int32_t t = 0; t < termCount; t++) {
        if (t == o) continue;
        work->redTermVars[redTerms] = termVars[t];
        work->redTermCoefs[redTerms] = termCoefs[t];
        redTerms++;
    }
    // With the term fixed at 1 its coefficient is already spent on the left-hand side, so the
    // others get rhs less that amount, but not below 0.
    const double redRhs = rhs - termCoefs[o] > 0.0 ? rhs - termCoefs[o] : 0.0;
    int32_t redItems = 0;
    // This is -1 when the fixed variable is not an item; no k matches then and all items are kept.
    const int32_t oItem = LIFTfindIndex(itemVars, itemCount, fixed);
    for (int32_t k = 0; k < itemCount; k++) {
        if (k == oItem) continue;
        work->redItemVars[redItems] = itemVars[k];
        work->redItemWeights[redItems] = itemWeights[k];
        redItems++;
    }
    const double redCap = capacity - weightO > 0.0 ? capacity - weightO : 0.0;

    LIFTupLift(work, nodeCtx, redItems, work->redItemVars, work->redItemWeights, redTerms, redCap, redRhs,
               work->redTermVars, work->redTermCoefs, x, outRhs, outCount, outVars, outCoefs);

    // Here the fixed variable is at 0, so its weight is free again and the full capacity applies.
    // For unit terms of weights 3, 4 and 5, capacity 10 and rhs 2, fixing the 5 gives a reduced
    // rhs of 1 and capacity 5. Terms 3 and 4 both fit in 10, so z is 2, alpha is 2 - 1 = 1 and the
    // right-hand side returns to 2.
    double z = termKnapsack(work, nodeCtx, itemCount, itemVars, itemWeights, *outCount, outVars, outCoefs, capacity);
    double alpha = z == -1.0 ? -1.0 : z - *outRhs;
    // Adding alpha on both sides leaves the case of the variable at 1 unchanged and loosens the
    // case at 0 to z.
    if (alpha > 0.0) {
        outVars[*outCount] = fixed;
        outCoefs[*outCount] = alpha;
        (*outCount)++;
        *outRhs += alpha;
    }
    return 0;
}
