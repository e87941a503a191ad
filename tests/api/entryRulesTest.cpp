/* entryRulesTest.cpp -- call-order checks and the shared entry rules of ZV_ functions. */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <limits>

#include "api/zvEntry.h"
#include "api/zvInstance.h"
#include "api/zvModel.h"
#include "context/zlvMemory.h"
#include "zvTableSupport.h"

namespace {

// The lowest finite double. addVariables fills each lower bound with it, so a slot that still
// compares equal to it after a refused call was not written.
constexpr double kNoBound = -1.7976931348623157e308;

/* A variable lower-bound setter written the way every ZV_ array setter is,
 * with its _all and one-index companions. */
const ZvRules kSetRules{"zvTest_set_lobnds", ZV_NEED_VARS};
// The _all form has rules of its own because messages quote the name held here: a call before any
// variable exists must name zvTest_set_lobnds_all, not the array setter it goes on to call.
const ZvRules kSetAllRules{"zvTest_set_lobnds_all", ZV_NEED_VARS};

// Refusals come in two layers: zvArrayEntry judges the call as a whole, its order, count and
// pointers, before the outer lambda runs, and zvForEachIndex then judges each index before the
// inner lambda sees it. The inner lambda can therefore use j and xLoBnds[k] without checks of its
// own.
int testSetLobnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xLoBnds)
{
    // Each pointer travels with its parameter name so that a NULL can be reported by name, as in
    // "Parameter xLoBnds passed to zvTest_set_lobnds() is NULL."
    return zvArrayEntry(ctx, kSetRules, ZV_THING_VARS, nV, {{"indexVars", indexVars}, {"xLoBnds", xLoBnds}},
                        [&] {
        return zvForEachIndex(ctx, kSetRules, ZV_THING_VARS, nV, indexVars, [&](int64_t k, int j) {
            // The test stands before the store, so a NaN never reaches app_xLoBnds. The message
            // gives the variable j, not the position k in the caller's array.
            if (!zvIsFinite(xLoBnds[k]))
                return zvReject(ctx, kSetRules, -514, "ERROR: Variable lower bound for x[%d] is undefined.\n", j);
            // k counts through the caller's arrays and j is the variable named there: with
            // indexVars {2, 0}, xLoBnds[0] goes to variable 2 and xLoBnds[1] to variable 0.
            ctx->app_xLoBnds[j] = xLoBnds[k];
            return 0;
        });
    });
}

// zvAllForm supplies the count and the index list, and the array setter does the storing, so both
// forms share the checks on values. Getting that list can fail for lack of memory, which returns
// -503.
int testSetLobndsAll(ZLV_context *ctx, const double *xLoBnds)
{
    return zvAllForm(ctx, kSetAllRules, ZV_THING_VARS,
                     [&](int count, const int *indices) { return testSetLobnds(ctx, count, indices, xLoBnds); });
}

// Passes the addresses of its own by-value parameters as arrays of length one; they are valid only
// until the call returns.
int testSetLobnd(ZLV_context *ctx, int indexVar, double xLoBnd) { return testSetLobnds(ctx, 1, &indexVar, &xLoBnd); }

/* A constraint getter: no lock, refusals leave the instance usable. */
const ZvRules kGetRules{"zvTest_get_con_values", ZV_NEED_CONS, ZV_ANY_TIME, ZV_GETTER};

// Output follows the order of the request, not of the constraints: c[k] receives the value of
// constraint indexCons[k]. Values are copied as the loop goes, so a bad index later in the list
// leaves the earlier entries of c filled.
int testGetConValues(ZLV_context *ctx, int nC, const int *indexCons, double *c)
{
    return zvArrayEntry(ctx, kGetRules, ZV_THING_CONS, nC, {{"indexCons", indexCons}, {"c", c}}, [&] {
        return zvForEachIndex(ctx, kGetRules, ZV_THING_CONS, nC, indexCons, [&](int64_t k, int i) {
            c[k] = ctx->app_c[i];
            return 0;
        });
    });
}

/* What ZV_add_vars leaves behind, made by hand: n variables without bounds. */
void addVariables(ZLV_context *ctx, int n)
{
    allocDoubleArray(ctx, &ctx->app_xLoBnds, n);
    for (int j = 0; j < n; ++j) ctx->app_xLoBnds[j] = kNoBound;
    ctx->app_n = n;
    // The count is kept both in the context and in the model, and both must agree. varsAdded is a
    // separate flag, and it is the one the call-order check looks at.
    ctx->model->numVars = n;
    ctx->model->varsAdded = 1;
}

void addConstraints(ZLV_context *ctx, int m)
{
    allocDoubleArray(ctx, &ctx->app_c, m);
    // Each value reveals its constraint: 0.0 for constraint 0, 10.0 for constraint 1, so a
    // mixed-up index shows in the result.
    for (int i = 0; i < m; ++i) ctx->app_c[i] = 10.0 * i;
    ctx->app_m = m;
    ctx->model->numCons = m;
    ctx->model->consAdded = 1;
}

// Three variables match the three accepted values and make 3 the first index out of range. NaN is
// the value the setter must refuse, and kNoBound is what a slot holds before any store.
const ZvArrayFunction<double> kLobnds{
    "zvTest_set_lobnds",
    [](ZLV_context *ctx) { addVariables(ctx, 3); },
    testSetLobnds,
    [](ZLV_context *ctx, int j) { return ctx->app_xLoBnds[j]; },
    {1.5, -2.0, 7.25},
    std::numeric_limits<double>::quiet_NaN(),
    kNoBound};

} // namespace

TEST(ZvEntryRules, SetterTable)
{
    // The trailing numbers of a row give the position of the bad entry and the bad index itself:
    // "2, 3" puts index 3 at position 2, and without them the index is -1. A dead instance expects
    // an empty message because it is refused silently.
    runZvCases(kLobnds, {
        {ZV_CASE_NULL_INSTANCE, -516, "Fatal: zvTest_set_lobnds() passed NULL for zelvio context pointer.", false},
        {ZV_CASE_DEAD, -515, "", true},
        {ZV_CASE_BEFORE_ADD, -515, "ERROR: ZV_add_var*() must be called before zvTest_set_lobnds().", true},
        {ZV_CASE_NEGATIVE_COUNT, -526,
         "ERROR: The number of variables passed to zvTest_set_lobnds() must be non-negative.", true},
        {ZV_CASE_NULL_INDEX, -517, "ERROR: Parameter indexVars passed to zvTest_set_lobnds() is NULL.", true},
        {ZV_CASE_NULL_VALUES, -517, "ERROR: Parameter xLoBnds passed to zvTest_set_lobnds() is NULL.", true},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index -1 outside of range.", true, true},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index 3 outside of range.", true, true, 2, 3},
        {ZV_CASE_BAD_INDEX_AT_K, -528, "ERROR: Variable index 9 outside of range.", true, false, 0, 9},
        {ZV_CASE_NONFINITE_AT_K, -514, "ERROR: Variable lower bound for x[1] is undefined.", true, true, 1},
        {ZV_CASE_ACCEPTED, 0, "", false},
    });
}

TEST(ZvEntryRules, GetterRefusalsLeaveTheInstanceUsable)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addConstraints(ctx, 2);
    double c[2] = {-1, -1};
    // With two constraints, index 1 is valid and index 2 is the first one past the end, so the
    // call fails at its second entry after storing the first.
    int bad[2] = {1, 2};
    EXPECT_EQ(testGetConValues(ctx, 2, bad, c), -510);
    EXPECT_EQ(inst.out.text, "ERROR: Constraint index 2 outside of range.\n"
                             "       The index should be less than 2 and non-negative.\n");
    EXPECT_EQ(c[0], 10.0) << "entries before the bad index are written";
    EXPECT_EQ(ctx->returnCode, -510);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ctx->solveState, 0);

    EXPECT_EQ(testGetConValues(ctx, -3, bad, c), -526);
    EXPECT_EQ(testGetConValues(ctx, 1, nullptr, c), -517);
    EXPECT_EQ(testGetConValues(ctx, 1, bad, nullptr), -517);
    EXPECT_EQ(ctx->dead, 0);

    // Asking in reverse order shows that results follow positions: constraint 1 gives c[0] = 10
    // and constraint 0 gives c[1] = 0.
    int good[2] = {1, 0};
    EXPECT_EQ(testGetConValues(ctx, 2, good, c), 0);
    EXPECT_EQ(c[0], 10.0);
    EXPECT_EQ(c[1], 0.0);
    /* A getter's call-order refusal does make the instance dead. */
    ctx->model->consAdded = 0;
    EXPECT_EQ(testGetConValues(ctx, 1, good, c), -515);
    EXPECT_EQ(ctx->dead, 1);
}

TEST(ZvEntryRules, ZeroCountReturnsAtOnceEvenWithNullArrays)
{
    ZvTestInstance inst;
    addVariables(inst.ctx, 2);
    // Returning 0 here rather than -517 shows that the zero count is settled before the pointers
    // are looked at.
    EXPECT_EQ(testSetLobnds(inst.ctx, 0, nullptr, nullptr), 0);
    EXPECT_EQ(inst.out.text, "");
    EXPECT_EQ(inst.ctx->dead, 0);
}

TEST(ZvEntryRules, AllAndOneIndexForms)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    // The NULL array would give -517 if it were examined first; -515 shows that the call order is
    // judged earlier.
    EXPECT_EQ(testSetLobndsAll(ctx, nullptr), -515) << "the _all form makes the call-order checks itself";
    EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_var*() must be called before zvTest_set_lobnds_all().");

    // The refusal above left the first instance dead, and a dead instance refuses further calls,
    // so the accepted cases need a new one.
    ZvTestInstance fresh;
    ctx = fresh.ctx;
    addVariables(ctx, 4);
    const double lo[4] = {0.0, 1.0, 2.0, 3.0};
    EXPECT_EQ(testSetLobndsAll(ctx, lo), 0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(ctx->app_xLoBnds[j], lo[j]);
    EXPECT_EQ(testSetLobnd(ctx, 2, -8.5), 0);
    EXPECT_EQ(ctx->app_xLoBnds[2], -8.5);
    EXPECT_EQ(testSetLobnd(ctx, 4, 1.0), -528);
    EXPECT_EQ(fresh.firstLine(), "ERROR: Variable index 4 outside of range.");
    EXPECT_EQ(ctx->dead, 1);
}

TEST(ZvEntryRules, AllFormAllocationFailureReturns503AndReleasesTheLock)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addVariables(ctx, 5);
    const double lo[5] = {1, 2, 3, 4, 5};
    // Armed only after addVariables, which allocates too. With 0 the very next allocation fails,
    // and -1 below switches the failure off again before anything else needs memory.
    zlvTestFailAllocationAfter(0);
    int rc = testSetLobndsAll(ctx, lo);
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(ctx->returnCode, -503);
    EXPECT_EQ(ctx->dead, 0) << "running out of memory does not make the instance dead";
    EXPECT_EQ(ctx->app_xLoBnds[0], kNoBound);
    // trylock turns a mutex left held into a failed assertion instead of a hang, and ASSERT keeps
    // the unlock from running without the lock.
    ASSERT_EQ(pthread_mutex_trylock(&ctx->mutex), 0);
    pthread_mutex_unlock(&ctx->mutex);
}

TEST(ZvEntryRules, SetterFromInsideARunningSolveIsRefusedInsteadOfBlocking)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    addVariables(ctx, 2);
    /* What a user routine sees: the solve holds the lock on this very thread. */
    pthread_mutex_lock(&ctx->mutex);
    ctx->solving = 1;
    ctx->solveState = ZLV_STATE_RUNNING;
    ctx->returnCode = 0;
    int idx = 0;
    double v = 3.0;
    EXPECT_EQ(testSetLobnds(ctx, 1, &idx, &v), -515);
    // A single double is enough for two variables here because the refusal comes before any value
    // is read.
    EXPECT_EQ(testSetLobndsAll(ctx, &v), -515);
    EXPECT_EQ(inst.out.text, "ERROR: Cannot call zvTest_set_lobnds while solving.\n"
                             "ERROR: Cannot call zvTest_set_lobnds_all while solving.\n");
    /* The solve's own status is left alone and the instance stays alive. */
    EXPECT_EQ(ctx->returnCode, 0);
    EXPECT_EQ(ctx->solveState, ZLV_STATE_RUNNING);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ctx->app_xLoBnds[0], kNoBound);
    /* Getters take no lock and still answer inside a callback. */
    addConstraints(ctx, 1);
    int i0 = 0;
    double c = -1;
    EXPECT_EQ(testGetConValues(ctx, 1, &i0, &c), 0);
    ctx->solving = 0;
    ctx->solveState = 0;
    pthread_mutex_unlock(&ctx->mutex);
    // The same call succeeds once the solve flags are cleared and the mutex is released, so only
    // the running solve caused the refusal. The unlock must come first, since a setter takes the
    // lock itself.
    EXPECT_EQ(testSetLobnds(ctx, 1, &idx, &v), 0);
}

/* ---- Call-order checks --------------------------------------------------- */

TEST(ZvCallOrder, RequirementsAreTestedInTableOrder)
{
    struct Row {
        int isNewApi, vars, cons, rsds; /* state */
        int needVars, needCons, needRsds;
        int refused;
        const char *message;
    };
    // The first four rows need everything and fill in the state one step at a time, so each
    // reports the first thing still missing. The next three show that what is missing but not
    // needed is ignored, such as residuals present without variables or constraints.
    const Row rows[] = {
        {0, 0, 0, 0, 1, 1, 1, 1, "ERROR: ZV_new*() must be called before calling ZV_f().\n"},
        {1, 0, 0, 0, 1, 1, 1, 1, "ERROR: ZV_add_var*() must be called before ZV_f().\n"},
        {1, 1, 0, 0, 1, 1, 1, 1, "ERROR: ZV_add_con*() must be called before ZV_f().\n"},
        {1, 1, 1, 0, 1, 1, 1, 1, "ERROR: ZV_add_rsd*() must be called before ZV_f().\n"},
        {1, 0, 0, 1, 0, 0, 1, 0, ""},
        {1, 0, 1, 0, 0, 1, 0, 0, ""},
        {1, 0, 0, 0, 0, 0, 0, 0, ""},
        {1, 1, 1, 1, 1, 1, 1, 0, ""},
    };
    for (const Row &r : rows) {
        // Each row needs a new instance, because a refusal marks the instance dead and would spoil
        // the rows after it.
        ZvTestInstance inst;
        ZLV_context *ctx = inst.ctx;
        ctx->isNewApi = r.isNewApi;
        ctx->userParams = &inst.out; /* where a legacy instance's messages go */
        ctx->model->varsAdded = r.vars;
        ctx->model->consAdded = r.cons;
        ctx->model->rsdsAdded = r.rsds;
        EXPECT_EQ(checkVarsConsAdded(ctx, r.needVars, r.needCons, r.needRsds, "ZV_f"), r.refused);
        EXPECT_EQ(inst.out.text, r.message);
        EXPECT_EQ(ctx->dead, r.refused);
        EXPECT_EQ(ctx->returnCode, r.refused ? -515 : 0);
        EXPECT_EQ(ctx->solveState, r.refused ? 5 : 0);
    }
}

TEST(ZvCallOrder, CheckModelApiRefusesALegacyInstance)
{
    CapturedOutput out;
    ZLV_context *ctx = newCapturingContext(&out);
    // These check functions answer 1 for refused and 0 for admitted; the -515 goes into
    // returnCode.
    EXPECT_EQ(checkModelApi(ctx, "ZV_get_number_vars"), 1);
    EXPECT_EQ(out.text, "ERROR: ZV_new*() must be called before calling ZV_get_number_vars().\n");
    EXPECT_EQ(ctx->dead, 1);
    ZLV_free(&ctx);

    ZvTestInstance inst;
    EXPECT_EQ(checkModelApi(inst.ctx, "ZV_get_number_vars"), 0);
    EXPECT_EQ(inst.ctx->dead, 0);
}

TEST(ZvCallOrder, RefusalsBeforeAndAfterASolve)
{
    const char *notYet = "ERROR: ZV_set_var_properties() cannot be called to modify the existing problem\n"
                         "       after a solve.\n";
    const char *notBefore = "ERROR: ZV_chg_con_constants() can only be called to modify the existing problem\n"
                            "       after an initial solve has been performed.\n";
    struct Row {
        int modelState;
        int notYetRefused, solvedBeforeRefused;
    };
    // Zero means no solve yet, and a nonzero state of either sign counts as solved. The two checks
    // are opposites: in each row exactly one of them refuses.
    for (Row r : {Row{0, 0, 1}, Row{-1, 1, 0}, Row{1, 1, 0}}) {
        SCOPED_TRACE(r.modelState);
        {
            ZvTestInstance inst;
            inst.ctx->modelState = r.modelState;
            EXPECT_EQ(checkNotSolvedYet(inst.ctx, "ZV_set_var_properties"), r.notYetRefused);
            EXPECT_EQ(inst.out.text, r.notYetRefused ? notYet : "");
            EXPECT_EQ(inst.ctx->dead, r.notYetRefused);
        }
        {
            ZvTestInstance inst;
            inst.ctx->modelState = r.modelState;
            EXPECT_EQ(checkSolvedBefore(inst.ctx, "ZV_chg_con_constants"), r.solvedBeforeRefused);
            EXPECT_EQ(inst.out.text, r.solvedBeforeRefused ? notBefore : "");
            EXPECT_EQ(inst.ctx->dead, r.solvedBeforeRefused);
            EXPECT_EQ(inst.ctx->returnCode, r.solvedBeforeRefused ? -515 : 0);
        }
    }
}

TEST(ZvCallOrder, EntryRulesApplyTheSolveRuleAfterTheRequirements)
{
    const ZvRules beforeSolve{"ZV_add_con_quadratic_struct", ZV_NEED_VARS | ZV_NEED_CONS, ZV_BEFORE_FIRST_SOLVE};
    const ZvRules afterSolve{"ZV_chg_obj_constant", ZV_NEED_NONE, ZV_AFTER_A_SOLVE};
    {
        ZvTestInstance inst;
        inst.ctx->modelState = -1;
        /* The missing constraints are reported, not the finished solve. */
        EXPECT_EQ(zvEnter(inst.ctx, beforeSolve), -515);
        EXPECT_EQ(inst.firstLine(), "ERROR: ZV_add_var*() must be called before ZV_add_con_quadratic_struct().");
    }
    {
        ZvTestInstance inst;
        addVariables(inst.ctx, 1);
        addConstraints(inst.ctx, 1);
        // Admitted while modelState is 0; changing only that field makes the identical call fail
        // next, which isolates the solve rule.
        EXPECT_EQ(zvEnter(inst.ctx, beforeSolve), 0);
        inst.ctx->modelState = -1;
        EXPECT_EQ(zvEnter(inst.ctx, beforeSolve), -515);
        EXPECT_EQ(inst.firstLine(),
                  "ERROR: ZV_add_con_quadratic_struct() cannot be called to modify the existing problem");
        /* From now on even a call that would be admitted is refused silently. */
        inst.out.text.clear();
        EXPECT_EQ(zvEnter(inst.ctx, afterSolve), -515);
        EXPECT_EQ(inst.out.text, "");
    }
    {
        ZvTestInstance inst;
        EXPECT_EQ(zvEnter(inst.ctx, afterSolve), -515);
        EXPECT_EQ(inst.firstLine(), "ERROR: ZV_chg_obj_constant() can only be called to modify the existing problem");
        // A new instance again, as the refusal has made the previous one dead. The nonzero
        // modelState alone is enough to admit the call.
        ZvTestInstance solved;
        solved.ctx->modelState = 1;
        EXPECT_EQ(zvEnter(solved.ctx, afterSolve), 0);
    }
}

TEST(ZvEntryRules, BadInstanceIsRefusedBeforeAnythingElse)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ctx->magic = 0x1234;
    testing::internal::CaptureStderr();
    // This call also lacks variables and passes NULL arrays, yet gets -516, so the magic number is
    // tested before the call order and the pointers. The message goes to stderr and the instance
    // is left unmarked.
    EXPECT_EQ(testSetLobnds(ctx, 1, nullptr, nullptr), -516);
    EXPECT_EQ(zvEnter(ctx, kGetRules), -516);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Fatal: zvTest_set_lobnds() passed zelvio context pointer with bad magic number.\n"
                   "Fatal: zvTest_get_con_values() passed zelvio context pointer with bad magic number.\n");
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(inst.out.text, "");
    // Restored so that the instance is recognised again before inst goes out of scope.
    ctx->magic = ZLV_CONTEXT_MAGIC;
}
