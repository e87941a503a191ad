/* zvEntry.cpp -- the entry rules shared by every ZV_ setter and getter. */
#include "api/zvEntry.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "api/zvInstance.h"
#include "context/zlvCheck.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"

namespace {

/* The word a count message uses for each kind of thing. */
const char *countWord(ZvThing thing)
{
    switch (thing) {
    case ZV_THING_VARS: return "variables";
    case ZV_THING_CONS: return "constraints";
    case ZV_THING_RSDS: return "residuals";
    case ZV_THING_COMPCONS: return "complementarity constraints";
    case ZV_THING_NONZEROS: return "nonzero elements";
    }
    // Reached only for a value outside the enumeration; a new kind of thing needs its own case
    // above.
    return "elements";
}

/* Records a refusal without printing: setters make the instance dead. */
void markRefused(ZLV_context *ctx, const ZvRules &rules, int code)
{
    ctx->returnCode = code;
    // A failed getter only leaves its code behind. A failed setter ends the use of the instance,
    // since zvEnter turns away later calls once dead is 1.
    if (rules.kind == ZV_SETTER) {
        ctx->solveState = ZLV_STATE_FINISHED;
        ctx->dead = 1;
    }
}

} // namespace

int zvRefuseWhileSolving(ZLV_context *ctx, const char *fname) { return refuseWhileSolving(ctx, fname); }

int zvEnter(ZLV_context *ctx, const ZvRules &rules)
{
    // The context check comes first because every later test reads ctx.
    if (checkContext(ctx, 0, rules.fname)) return ZLV_RC_BAD_CONTEXT;
    // Returns without printing or writing returnCode, so the code of the refusal that killed the
    // instance stays readable.
    if (ctx->dead == 1) return ZLV_RC_BAD_CALL;
    /* Before any check that would write the instance: a refused call from
     * inside a running solve must leave the solve's status alone. */
    if (rules.kind == ZV_SETTER && zvRefuseWhileSolving(ctx, rules.fname)) return ZLV_RC_BAD_CALL;
    // Each bit of needs becomes its own flag: ZV_NEED_VARS | ZV_NEED_CONS is 3 and asks for
    // variables and constraints, but not residuals.
    if (checkVarsConsAdded(ctx, (rules.needs & ZV_NEED_VARS) != 0, (rules.needs & ZV_NEED_CONS) != 0,
                           (rules.needs & ZV_NEED_RSDS) != 0, rules.fname))
        return ZLV_RC_BAD_CALL;
    if (rules.when == ZV_BEFORE_FIRST_SOLVE && checkNotSolvedYet(ctx, rules.fname)) return ZLV_RC_BAD_CALL;
    if (rules.when == ZV_AFTER_A_SOLVE && checkSolvedBefore(ctx, rules.fname)) return ZLV_RC_BAD_CALL;
    return 0;
}

int zvReject(ZLV_context *ctx, const ZvRules &rules, int code, const char *format, ...)
{
    markRefused(ctx, rules, code);
    /* Formatted here so that the message can carry any length of input text;
     * printMessage bounds what it hands on. */
    va_list args;
    // The text is formatted twice, first to measure it and then to write it. The first pass uses
    // up args, so the second needs its own copy, taken beforehand.
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // An empty text or a formatting error prints nothing, but the refusal is already recorded and
    // the code is still returned.
    if (length > 0) {
        // The extra byte holds the terminator vsnprintf writes: a 40-character message needs 41
        // bytes, and the resize then drops the last one.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(length));
        // Passed through "%s" so that a percent sign inside the finished text is not read as a
        // format again.
        printMessage(ctx, "%s", text.c_str());
    }
    va_end(again);
    return code;
}

int zvRejectNegativeCount(ZLV_context *ctx, const ZvRules &rules, ZvThing thing)
{
    return zvReject(ctx, rules, -526, "ERROR: The number of %s passed to %s() must be non-negative.\n",
                    countWord(thing), rules.fname);
}

int zvRejectCountAbove(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t limit)
{
    return zvReject(ctx, rules, -526, "ERROR: The number of %s passed to %s() must not exceed %lld.\n",
                    countWord(thing), rules.fname, static_cast<long long>(limit));
}

int zvRejectNull(ZLV_context *ctx, const ZvRules &rules, const char *paramName)
{
    return zvReject(ctx, rules, -517, "ERROR: Parameter %s passed to %s() is NULL.\n", paramName, rules.fname);
}

int64_t zvThingCount(const ZLV_context *ctx, ZvThing thing)
{
    switch (thing) {
    case ZV_THING_VARS: return ctx->app_n;
    case ZV_THING_CONS: return ctx->app_m;
    case ZV_THING_RSDS: return ctx->numRsds;
    case ZV_THING_COMPCONS: return ctx->app_numCompCons;
    // Nonzeros are only counted, so with a count of 0 any index checked against them is out of
    // range.
    case ZV_THING_NONZEROS: return 0;
    }
    return 0;
}

int zvCheckIndex(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t index)
{
    int64_t count = zvThingCount(ctx, thing);
    // With 3 constraints the indices 0, 1 and 2 pass; with none, every index is refused.
    if (index >= 0 && index < count) return 0;
    const long long shown = static_cast<long long>(index);
    // Constraints and complementarity constraints share this code; variables and residuals replace
    // it in their own cases.
    int code = -510;
    switch (thing) {
    case ZV_THING_VARS:
        code = -528;
        markRefused(ctx, rules, code);
        printMessage(ctx, "ERROR: Variable index %lld outside of range.\n", shown);
        break;
    case ZV_THING_RSDS:
        code = -532;
        markRefused(ctx, rules, code);
        printMessage(ctx, "ERROR: Residual index %lld outside of range.\n", shown);
        break;
    case ZV_THING_COMPCONS:
        markRefused(ctx, rules, code);
        printMessage(ctx, "ERROR: Complementarity constraint index %lld outside of range.\n", shown);
        break;
    case ZV_THING_CONS:
    case ZV_THING_NONZEROS:
        markRefused(ctx, rules, code);
        printMessage(ctx, "ERROR: Constraint index %lld outside of range.\n", shown);
        break;
    }
    printMessage(ctx, "       The index should be less than %lld and non-negative.\n", static_cast<long long>(count));
    return code;
}

int zvArrayPrelude(ZLV_context *ctx, const ZvRules &rules, ZvThing thing, int64_t n,
                   std::initializer_list<ZvArrayArg> arrays)
{
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    // A zero count is accepted before the arrays are looked at, so NULL arrays are fine with it.
    // It comes after zvEnter, so an empty call on a dead instance still fails.
    if (n == 0) return 0;
    if (n < 0) return zvRejectNegativeCount(ctx, rules, thing);
    for (const ZvArrayArg &a : arrays)
        if (a.pointer == nullptr) return zvRejectNull(ctx, rules, a.name);
    // ZV_PROCEED is 1, which keeps "go on" apart from 0, meaning done with nothing to do, and from
    // the negative refusal codes.
    return ZV_PROCEED;
}

ZvIndexRange::ZvIndexRange(ZLV_context *ctx, int count)
{
    allocIntArray(ctx, &indices_, count > 0 ? static_cast<uint64_t>(count) : 0);
    // Entry i holds i, so position and index agree when the main form walks the array: a count of
    // 3 gives 0, 1, 2, and a count of 0 writes nothing.
    for (int i = 0; i < count; ++i) indices_[i] = i;
}

ZvIndexRange::~ZvIndexRange() { freeIntArray(&indices_); }
