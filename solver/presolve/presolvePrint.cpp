/* presolvePrint.cpp -- the user problem as presolve sees it (presolve_debug 2). */
#include "context/zlvOutput.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveSupport.h"

namespace {

// Only 1 and 2 have letters of their own; every other value, 0 included, gives G. printConstraint
// relies on this by passing 0 when there is no type array.
char typeLetter(int32_t type)
{
    if (type == 1) return 'L';
    if (type == 2) return 'Q';
    return 'G';
}

// The result is null both when the model has no name array and when entry k itself is null, so
// callers test the result and fall back to the index.
const char *nameOf(char **names, int32_t k)
{
    return names != nullptr ? names[k] : nullptr;
}

// Any objGoal other than 1 prints as a minimization.
void printObjective(ZLV_context *ctx)
{
    const char letter = typeLetter(ctx->objType);
    const bool maximize = ctx->objGoal == 1;
    if (ctx->objName != nullptr) {
        if (maximize) printMessage(ctx, "--- Maximize, objName=%s, objType=%c\n", ctx->objName, letter);
        else printMessage(ctx, "--- Minimize, objName=%s, objType=%c\n", ctx->objName, letter);
    } else {
        if (maximize) printMessage(ctx, "--- Maximize, objType=%c\n", letter);
        else printMessage(ctx, "--- Minimize, objType=%c\n", letter);
    }
}

// The finiteness tests choose which sides appear. Blanks as wide as the bound and its "<=" replace
// a missing lower side, so the names stay in one column. Indices are printed zero-based, as
// stored.
void printVariable(ZLV_context *ctx, int32_t j)
{
    const double lo = ctx->app_xLoBnds[j], up = ctx->app_xUpBnds[j];
    const bool hasLo = presolveFiniteLower(ctx, lo), hasUp = presolveFiniteUpper(ctx, up);
    const char *name = nameOf(ctx->varNames, j);
    if (name != nullptr) {
        if (hasLo && hasUp) printMessage(ctx, "---   %19.11e <= %15s <= %19.11e\n", lo, name, up);
        else if (hasLo) printMessage(ctx, "---   %19.11e <= %15s\n", lo, name);
        else if (hasUp) printMessage(ctx, "---                          %15s <= %19.11e\n", name, up);
        else printMessage(ctx, "---                          %15s\n", name);
    } else {
        if (hasLo && hasUp) printMessage(ctx, "---   %19.11e <= x[%8d] <= %19.11e\n", lo, j, up);
        else if (hasLo) printMessage(ctx, "---   %19.11e <= x[%8d]\n", lo, j);
        else if (hasUp) printMessage(ctx, "---                          x[%8d] <= %19.11e\n", j, up);
        else printMessage(ctx, "---                          x[%8d]\n", j);
    }
}

// An equality row has no form of its own: with both sides at 5 it prints 5 <= c <= 5. Without a
// type array each row is marked G.
void printConstraint(ZLV_context *ctx, int32_t i)
{
    const double lo = ctx->app_cLoBnds[i], up = ctx->app_cUpBnds[i];
    const bool hasLo = presolveFiniteLower(ctx, lo), hasUp = presolveFiniteUpper(ctx, up);
    const char letter = typeLetter(ctx->app_conType != nullptr ? ctx->app_conType[i] : 0);
    const char *name = nameOf(ctx->conNames, i);
    /* A row without a finite lower bound shows its upper bound, whatever
     * its value. */
    if (name != nullptr) {
        if (hasLo && hasUp) printMessage(ctx, "---   (%c) %19.11e <= %15s <= %19.11e\n", letter, lo, name, up);
        else if (hasLo) printMessage(ctx, "---   (%c) %19.11e <= %15s\n", letter, lo, name);
        else printMessage(ctx, "---   (%c)                        %15s <= %19.11e\n", letter, name, up);
    } else {
        if (hasLo && hasUp) printMessage(ctx, "---   (%c) %19.11e <= c[%8d] <= %19.11e\n", letter, lo, i, up);
        else if (hasLo) printMessage(ctx, "---   (%c) %19.11e <= c[%8d]\n", letter, lo, i);
        else printMessage(ctx, "---   (%c)                        c[%8d] <= %19.11e\n", letter, i, up);
    }
}

// Entry p of the two index lists together forms one pair. Names are used only if both variables
// have one, so a line never mixes a name with an index. The zeros are fixed text, not bounds read
// from the model.
void printPair(ZLV_context *ctx, int32_t p)
{
    const int32_t a = ctx->app_ccIndexList1[p], b = ctx->app_ccIndexList2[p];
    const char *nameA = nameOf(ctx->varNames, a), *nameB = nameOf(ctx->varNames, b);
    if (nameA != nullptr && nameB != nullptr) printMessage(ctx, "---   0 <= %15s comp %15s >= 0\n", nameA, nameB);
    else printMessage(ctx, "---   0 <= x[%8d] comp x[%8d] >= 0\n", a, b);
}

} // namespace

// Bounds come from the app_ arrays, not from the app_xLoPresolve and app_xUpPresolve working
// bounds, so tightening held only there does not show.
void printProblemDefinition(ZLV_context *ctx)
{
    printMessage(ctx, "--- -- Application problem definition --\n");
    printMessage(ctx, "--- ------------------------------------\n");
    printObjective(ctx);

    // A separate pass counts first because the summary line precedes the list. Each variable falls
    // in exactly one class, so the four counts add up to app_n; a variable fixed at [1, 1] counts
    // under both bounds.
    int32_t numFree = 0, numLo = 0, numUp = 0, numBoth = 0;
    for (int32_t j = 0; j < ctx->app_n; ++j) {
        const bool hasLo = presolveFiniteLower(ctx, ctx->app_xLoBnds[j]);
        const bool hasUp = presolveFiniteUpper(ctx, ctx->app_xUpBnds[j]);
        if (hasLo && hasUp) numBoth++;
        else if (hasLo) numLo++;
        else if (hasUp) numUp++;
        else numFree++;
    }
    printMessage(ctx, "--- %d vars:  %d free, %d lo bnd, %d up bnd, %d both bnds\n", ctx->app_n, numFree, numLo, numUp,
                 numBoth);
    for (int32_t j = 0; j < ctx->app_n; ++j) printVariable(ctx, j);

    printMessage(ctx, "--- %d constraints\n", ctx->app_m);
    for (int32_t i = 0; i < ctx->app_m; ++i) printConstraint(ctx, i);

    // The casts supply the int that %d reads from a variable argument list.
    printMessage(ctx, "--- %d Jacobian nonzeroes\n", static_cast<int>(ctx->app_nnzJ));
    printMessage(ctx, "--- %d Hessian nonzeroes (hessopt=%d)\n", static_cast<int>(ctx->app_nnzH), ctx->hessoptInUse);
    printMessage(ctx, "--- %d complementarity constraints\n", ctx->app_numCompCons);
    for (int32_t p = 0; p < ctx->app_numCompCons; ++p) printPair(ctx, p);
    printMessage(ctx, "--- \n");
}
