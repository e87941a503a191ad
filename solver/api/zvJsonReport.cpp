/* zvJsonReport.cpp -- the JSON run report of a modelling-API solve. */
#include "api/zvJsonReport.h"

#include <cJSON.h>

#include <cstdio>
#include <cstring>

#include "context/zlvOutput.h"
#include "context/zlvTimers.h"

namespace {

constexpr size_t kTextSize = 100;

/* The solution text S and the bound text B of a continuous solve. The
 * bound is the best objective value the solve can vouch for: unknown
 * ("-inf" for a minimization) unless a convex problem was solved; an
 * infeasible end has no solution ("+inf" for a minimization). */
void chooseTexts(const ZLV_context *ctx, char *solution, char *bound)
{
    const bool minimize = ctx->objGoal != 1;
    const char *unknownBound = minimize ? "-inf" : "+inf";
    const char *noSolution = minimize ? "+inf" : "-inf";
    char objective[kTextSize];
    std::snprintf(objective, sizeof objective, "%e", ctx->app_obj);

    const int rc = ctx->returnCode;
    const char *s = noSolution;
    const char *b = unknownBound;
    if (rc == 0) {
        s = objective;
        b = ctx->isConvex == 1 ? objective : unknownBound;
    } else if ((rc <= -100 && rc >= -103) || (rc <= -400 && rc >= -402)) {
        s = objective;
    } else if (rc == -200 && (ctx->iteratedToInfeasible == 0 || ctx->isConvex == 1)) {
        b = noSolution;
    } else if (rc == -300 || rc == -301) {
        /* Unbounded: the objective runs off towards the goal. */
        s = unknownBound;
    }
    /* Every other end (-200 after iterating, -201 to -205, -410 to -412,
     * the failures -500 to -600) leaves no solution and no bound. */
    std::snprintf(solution, kTextSize, "%s", s);
    std::snprintf(bound, kTextSize, "%s", b);
}

void addEntry(cJSON *root, const char *name, const char *value, double seconds)
{
    cJSON *entry = cJSON_CreateObject();
    if (entry == nullptr) return;
    cJSON_AddItemToObject(entry, "Value", cJSON_CreateString(value));
    cJSON_AddItemToObject(entry, "Time", cJSON_CreateNumber(seconds));
    cJSON_AddItemToObject(root, name, entry);
}

void addContinuousEntries(ZLV_context *ctx)
{
    char solution[kTextSize];
    char bound[kTextSize];
    chooseTexts(ctx, solution, bound);
    const double seconds = elapsedRealTime(ctx->timers, 0);
    addEntry(ctx->jsonRoot, "Solution1", solution, seconds);
    addEntry(ctx->jsonRoot, "Bound1", bound, seconds);
    addEntry(ctx->jsonRoot, "Solution", solution, seconds);
    addEntry(ctx->jsonRoot, "Bound", bound, seconds);
}

/* Writes the text; false when the file cannot be created or written. */
bool writeText(const char *name, const char *text, bool *opened)
{
    FILE *file = std::fopen(name, "w");
    *opened = file != nullptr;
    if (file == nullptr) return false;
    const size_t length = std::strlen(text);
    bool ok = std::fwrite(text, 1, length, file) == length;
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

} // namespace

void createJsonRoot(ZLV_context *ctx)
{
    if (ctx->jsonRoot != nullptr) cJSON_Delete(ctx->jsonRoot);
    ctx->jsonRoot = cJSON_CreateObject();
}

void writeJsonSummary(ZLV_context *ctx)
{
    if (ctx->jsonRoot == nullptr) createJsonRoot(ctx);
    if (ctx->jsonRoot == nullptr) return;
    if (!ctx->isMip) addContinuousEntries(ctx);

    const char *name = (ctx->out_jsonname != nullptr && ctx->out_jsonname[0] != '\0') ? ctx->out_jsonname
                                                                                        : ZV_JSON_DEFAULT_NAME;
    char *text = cJSON_Print(ctx->jsonRoot);
    bool opened = false;
    if (text == nullptr || !writeText(name, text, &opened)) {
        if (text != nullptr && !opened)
            printMessage(ctx, "WARNING: Zelvio could not open file '%s' for output.\n", name);
        else
            printMessage(ctx, "WARNING: Zelvio could not write file '%s'.\n", name);
    }
    cJSON_free(text);
    cJSON_Delete(ctx->jsonRoot);
    ctx->jsonRoot = nullptr;
}
