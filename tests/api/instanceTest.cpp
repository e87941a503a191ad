/* instanceTest.cpp -- ZV_new, ZV_free and the model record. */
#include <gtest/gtest.h>

#include <cstring>

#include "api/zvInstance.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "api/zvQuadStruct.h"
#include "context/zlvMemory.h"
#include "zvTableSupport.h"

// Exercises creating and releasing a model instance, then copying and growing the model record
// that hangs off it. The instance tests call ZV_new and ZV_free on a raw handle, or let
// ZvTestInstance own one, and read fields and printed text afterwards. The record tests fill a
// source with buildSource, pass it to copyModelRecord and compare the destination entry by entry.
// The allocation countdown and the captured output streams are shared by the whole process, so a
// test has to switch off or collect them before its next step.
TEST(ZvInstance, NewGivesAnEmptyModelAndFreeNullsTheHandle)
{
    ZLV_context *ctx = nullptr;
    ASSERT_EQ(ZV_new(&ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->isNewApi, 1);
    EXPECT_EQ(ctx->problemLoaded, 1);
    EXPECT_EQ(ctx->modelState, 0);
    EXPECT_EQ(ctx->dead, 0);
    EXPECT_EQ(ctx->objGoal, 0);
    EXPECT_EQ(ctx->objType, -1);
    EXPECT_EQ(ctx->objFnType, 0);
    EXPECT_EQ(ctx->objScaleFactor, 1.0);
    EXPECT_EQ(ctx->noXInit, 1);
    EXPECT_EQ(ctx->noLambdaInit, 1);
    EXPECT_EQ(ctx->threadsInitialized, 0);

    const ZV_model_record *model = ctx->model;
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->context, ctx);
    EXPECT_NE(model->linStruct, nullptr);
    EXPECT_NE(model->quadStruct, nullptr);
    // The cells are dereferenced just below, so a null pointer must end the test here instead of
    // crashing it.
    ASSERT_NE(model->objConstant, nullptr);
    ASSERT_NE(model->objConstantDelta, nullptr);
    ASSERT_NE(model->objConstantDeleted, nullptr);
    EXPECT_EQ(*model->objConstant, 0.0);
    EXPECT_EQ(*model->objConstantDelta, 0.0);
    EXPECT_EQ(*model->objConstantDeleted, 0);
    // One sum checks three flags at once; it relies on none of them being negative, since 1 and -1
    // would cancel.
    EXPECT_EQ(model->varsAdded + model->consAdded + model->rsdsAdded, 0);
    EXPECT_EQ(model->numCallbacks + model->numL2norm, 0);
    EXPECT_EQ(model->callbacks, nullptr);
    EXPECT_EQ(model->jacEntryCons, nullptr);

    EXPECT_EQ(ZV_free(&ctx), 0);
    EXPECT_EQ(ctx, nullptr);
}

TEST(ZvInstance, FreeRefusesMissingInstances)
{
    // Both refused calls run under one capture, so the exact match on out also shows that the
    // second call printed nothing to stdout.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_free(nullptr), -516);
    ZLV_context *none = nullptr;
    EXPECT_EQ(ZV_free(&none), -516);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "WARNING: ZV_free() was passed a NULL handle (pointer to pointer).\n");
    EXPECT_EQ(err, "") << "releasing a NULL instance is quiet";

    ZLV_context *ctx = nullptr;
    ASSERT_EQ(ZV_new(&ctx), 0);
    ctx->magic = 0x0badf00d;
    // Passing a second handle keeps ctx usable for the clean-up, whatever ZV_free does to the
    // pointer it is given.
    ZLV_context *copy = ctx;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZV_free(&copy), -516);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal: ZV_free() passed zelvio context pointer with bad magic number.\n");
    EXPECT_EQ(copy, ctx) << "nothing released, the handle is left alone";
    // With the wrong magic number the last ZV_free would be refused as well, and the instance
    // would leak.
    ctx->magic = ZLV_CONTEXT_MAGIC;
    EXPECT_EQ(ZV_free(&ctx), 0);
}

TEST(ZvInstance, NewWithoutHandleIsRefused)
{
    EXPECT_EQ(ZV_new(nullptr), -516);
}

TEST(ZvInstance, DeadInstanceIsStillFreed)
{
    ZvTestInstance inst;
    // On a model with nothing added this check returns 1 and sets dead, which yields a dead
    // instance without running a solve.
    EXPECT_EQ(checkVarsConsAdded(inst.ctx, 1, 0, 0, "ZV_set_var_types"), 1);
    EXPECT_EQ(inst.ctx->dead, 1);
    /* The destructor's ZV_free must still return 0 and release everything. */
}

/* Every allocation ZV_new makes, failed in turn: a failure that reaches
 * ZV_new returns -503 with a NULL handle and leaves nothing behind (the
 * sanitizer build checks the leaks); past the last allocation ZV_new
 * succeeds again. */
TEST(ZvInstance, NewRunsOutOfMemoryAtEveryDepth)
{
    int failures = 0;
    int recordMessages = 0;
    int successes = 0;
    // The bound must lie beyond the last allocation ZV_new makes; otherwise no round succeeds and
    // the check on successes after the loop fails.
    for (int depth = 0; depth < 80; ++depth) {
        SCOPED_TRACE(depth);
        ZLV_context *ctx = reinterpret_cast<ZLV_context *>(&failures); /* must be overwritten */
        testing::internal::CaptureStdout();
        zlvTestFailAllocationAfter(depth);
        int rc = ZV_new(&ctx);
        // A round that succeeds can leave the countdown pending, so it is switched off before
        // ZV_free and the next round run.
        zlvTestFailAllocationAfter(-1);
        std::string out = testing::internal::GetCapturedStdout();
        if (rc == 0) {
            ++successes;
            ASSERT_NE(ctx, nullptr);
            EXPECT_NE(ctx->model, nullptr);
            EXPECT_EQ(ZV_free(&ctx), 0);
            continue;
        }
        EXPECT_EQ(rc, -503);
        // ctx started as the address of failures, so a null here can only have been written by
        // ZV_new.
        EXPECT_EQ(ctx, nullptr);
        ++failures;
        if (out.find("ERROR: Out of memory -- cannot create Zelvio model instance.\n") != std::string::npos)
            ++recordMessages;
    }
    EXPECT_GT(successes, 0);
    EXPECT_GE(failures, 4) << "record, two structures and the three cells each allocate";
    // Equal counts mean that no failing depth returned -503 without also printing the message.
    EXPECT_EQ(recordMessages, failures);
}

TEST(ZvInstance, NewModelRecordReportsThroughThePrintFunction)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ZV_model_record *old = ctx->model;
    CapturedOutput out;
    // A countdown of 0 makes the very next allocation fail, here the first one newModelRecord asks
    // for.
    zlvTestFailAllocationAfter(0);
    ZV_model_record *made = newModelRecord(ctx, &CapturedOutput::callback, &out);
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(made, nullptr);
    // The old record has to stay attached, because the destructor of inst still releases it
    // through ctx.
    EXPECT_EQ(ctx->model, old) << "a record that could not be made is not stored";
    EXPECT_EQ(out.text, "ERROR: Out of memory -- cannot create Zelvio model instance.\n");
}

TEST(ZvInstance, OptionFunctionsWorkOnAFreshModel)
{
    ZvTestInstance inst;
    int value = -1;
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "outlev", 3), 0);
    EXPECT_EQ(ZV_get_int_param_by_name(inst.ctx, "outlev", &value), 0);
    EXPECT_EQ(value, 3);
    inst.ctx->dead = 1;
    // The two return codes are compared with each other, not with a fixed number: on a dead
    // instance the outer function must answer just as the inner one does.
    EXPECT_EQ(ZV_set_int_param_by_name(inst.ctx, "outlev", 2),
              ZLV_set_int_param_by_name(inst.ctx, "outlev", 2));
}

/* ---- Deep copy of the record --------------------------------------------- */

namespace {

// Allocates n entries and writes a rising sequence: n = 4 and first = 0.5 give 0.5, 1.5, 2.5, 3.5.
// Distinct values let the copy test notice a shifted or missing entry. For 64-bit arrays T must be
// spelled out, since a plain literal such as 20 would deduce int and clash with the pointer type.
template <class T>
void fill(ZLV_context *ctx, void (*alloc)(ZLV_context *, T **, uint64_t), T **p, int n, T first)
{
    alloc(ctx, p, n);
    for (int i = 0; i < n; ++i) (*p)[i] = static_cast<T>(first + i);
}

/* A source record as a solved model with two linear constraint terms, one
 * quadratic Jacobian entry and one callback Jacobian entry, three quadratic
 * terms and two residual terms. */
void buildSource(ZLV_context *ctx)
{
    ZV_model_record *m = ctx->model;
    m->varsAdded = m->consAdded = m->rsdsAdded = 1;
    m->numVars = 3;
    m->numCons = 2;
    m->numRsds = 2;
    m->fdKinds = 2;
    m->hasExactGrads = 1;
    *m->objConstant = 4.5;
    *m->objConstantDelta = -1.25;
    *m->objConstantDeleted = 1;
    m->objGradNnz = 2;
    m->objGradMask = nullptr;
    allocIntArray(ctx, &m->objGradMask, 3);
    // Entry 1 is not written, so the sum of 2 expected from the copied mask relies on the
    // allocator returning zeroed memory.
    m->objGradMask[0] = 1;
    m->objGradMask[2] = 1;

    // These counts divide the entry lists by position: Jacobian entries 0 and 1 are linear, 2 is
    // quadratic and 3 belongs to a callback, which adds up to jacEntryCount = 4.
    m->linStruct->conTermCount = 2;
    m->linStruct->rsdTermCount = 2;
    m->quadStruct->numJacEntries = 1;
    m->quadStruct->numTerms = 3;

    m->jacEntryCount = 4;
    m->jacEntryCountSolved = 4;
    fill(ctx, allocIntArray, &m->jacEntryCons, 4, 0);
    fill(ctx, allocIntArray, &m->jacEntryVars, 4, 10);
    fill(ctx, allocDoubleArray, &m->jacEntryValues, 4, 0.5);
    fill<int64_t>(ctx, allocInt64Array, &m->jacEntryOrder, 4, 20);
    // Filled here so that the null jacEntrySource in the copy proves the array was left out, not
    // merely absent from the source.
    fill(ctx, allocIntArray, &m->jacEntrySource, 4, 1);

    m->rsdJacEntryCount = 2;
    m->rsdJacEntryCountSolved = 2;
    fill(ctx, allocIntArray, &m->rsdJacEntryRsds, 2, 0);
    fill(ctx, allocIntArray, &m->rsdJacEntryVars, 2, 1);
    fill(ctx, allocDoubleArray, &m->rsdJacEntryValues, 2, 3.0);
    fill<int64_t>(ctx, allocInt64Array, &m->rsdJacEntryOrder, 2, 5);

    // Equal to numTerms, so there is no callback Hessian entry and the copy is expected to carry
    // all three.
    m->hessEntryCount = 3;
    fill(ctx, allocIntArray, &m->hessEntryVars1, 3, 0);
    fill(ctx, allocIntArray, &m->hessEntryVars2, 3, 1);
    fill(ctx, allocDoubleArray, &m->hessEntryValues, 3, 2.0);
    fill<int64_t>(ctx, allocInt64Array, &m->hessEntryOrder, 3, 7);
    fill(ctx, allocIntArray, &m->hessEntryWork, 3, -1);
    fill(ctx, allocIntArray, &m->hessEntrySource, 3, 2);
}

} // namespace

TEST(ZvModelRecord, CopyIsDeepAndLeavesCallbackEntriesToTheAssembly)
{
    ZvTestInstance src, dst;
    buildSource(src.ctx);
    // Without this flag the residual lists would stay null in the copy and the checks on them
    // below would fail.
    src.ctx->isLsq = 1;
    ZV_model_record *s = src.ctx->model;
    ZV_model_record *d = dst.ctx->model;

    EXPECT_EQ(copyModelRecord(src.ctx, s, d), 0);

    EXPECT_EQ(d->varsAdded + d->consAdded + d->rsdsAdded, 3);
    EXPECT_EQ(d->numVars, 3);
    EXPECT_EQ(d->numCons, 2);
    EXPECT_EQ(d->numRsds, 2);
    EXPECT_EQ(d->fdKinds, 2);
    EXPECT_EQ(d->hasExactGrads, 1);
    EXPECT_EQ(*d->objConstant, 4.5);
    EXPECT_EQ(*d->objConstantDelta, -1.25);
    EXPECT_EQ(*d->objConstantDeleted, 1);
    EXPECT_NE(d->objConstant, s->objConstant);
    EXPECT_EQ(d->context, dst.ctx) << "the copy keeps its own owner";

    EXPECT_EQ(d->objGradNnz, 2);
    ASSERT_NE(d->objGradMask, nullptr);
    EXPECT_NE(d->objGradMask, s->objGradMask);
    EXPECT_EQ(d->objGradMask[0] + d->objGradMask[1] + d->objGradMask[2], 2);

    EXPECT_EQ(d->jacEntryCount, 4);
    EXPECT_EQ(d->jacEntryCountSolved, 4);
    ASSERT_NE(d->jacEntryCons, nullptr);
    EXPECT_NE(d->jacEntryCons, s->jacEntryCons);
    /* Linear values: the 2 linear entries; positions: linear + quadratic = 3. */
    EXPECT_EQ(d->jacEntryValues[0], 0.5);
    EXPECT_EQ(d->jacEntryValues[1], 1.5);
    // The source holds 0.5 + 2 = 2.5 here. Entry 2 is quadratic, so its position is copied but its
    // value stays zero.
    EXPECT_EQ(d->jacEntryValues[2], 0.0);
    for (int e = 0; e < 3; ++e) {
        EXPECT_EQ(d->jacEntryCons[e], e);
        EXPECT_EQ(d->jacEntryVars[e], 10 + e);
        EXPECT_EQ(d->jacEntryOrder[e], 20 + e);
    }
    // The source has 3 in this place, so the 0 cannot have come from a copy.
    EXPECT_EQ(d->jacEntryCons[3], 0) << "the callback entry is rebuilt, not copied";
    EXPECT_EQ(d->jacEntrySource, nullptr);

    EXPECT_EQ(d->rsdJacEntryCount, 2);
    ASSERT_NE(d->rsdJacEntryValues, nullptr);
    // Both residual entries are linear (rsdTermCount is 2), so the second value, 3.0 + 1, arrives
    // in full.
    EXPECT_EQ(d->rsdJacEntryValues[1], 4.0);
    EXPECT_EQ(d->rsdJacEntryVars[1], 2);
    EXPECT_EQ(d->rsdJacEntryOrder[0], 5);
    EXPECT_EQ(d->rsdJacEntrySource, nullptr);

    EXPECT_EQ(d->hessEntryCount, 3);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(d->hessEntryVars1[t], t);
        EXPECT_EQ(d->hessEntryVars2[t], 1 + t);
        EXPECT_EQ(d->hessEntryValues[t], 2.0 + t);
        EXPECT_EQ(d->hessEntryOrder[t], 7 + t);
        EXPECT_EQ(d->hessEntryWork[t], -1 + t);
    }
    EXPECT_EQ(d->hessEntrySource, nullptr);

    EXPECT_EQ(d->callbacks, nullptr);
    EXPECT_EQ(d->l2normRecords, nullptr);
    EXPECT_EQ(d->numCallbacks + d->numL2norm, 0);

    /* No shared storage: changing the source leaves the copy alone. */
    s->jacEntryVars[0] = 99;
    s->hessEntryValues[0] = -7.0;
    *s->objConstant = 0.0;
    // The source now holds 99 and -7.0 in these places, while the copy must still show the first
    // values fill wrote.
    EXPECT_EQ(d->jacEntryVars[0], 10);
    EXPECT_EQ(d->hessEntryValues[0], 2.0);
    EXPECT_EQ(*d->objConstant, 4.5);
}

TEST(ZvModelRecord, ResidualListsAreCopiedOnlyForLeastSquaresModels)
{
    ZvTestInstance src, dst;
    buildSource(src.ctx);
    src.ctx->isLsq = 0;
    EXPECT_EQ(copyModelRecord(src.ctx, src.ctx->model, dst.ctx->model), 0);
    // The count is carried over although the arrays are not, so a count above zero does not prove
    // that the lists exist.
    EXPECT_EQ(dst.ctx->model->rsdJacEntryCount, 2);
    EXPECT_EQ(dst.ctx->model->rsdJacEntryValues, nullptr);
    EXPECT_EQ(dst.ctx->model->rsdJacEntryRsds, nullptr);
}

TEST(ZvModelRecord, CopyOfAnEmptyModelLeavesEverythingEmpty)
{
    ZvTestInstance src, dst;
    EXPECT_EQ(copyModelRecord(src.ctx, src.ctx->model, dst.ctx->model), 0);
    const ZV_model_record *d = dst.ctx->model;
    EXPECT_EQ(d->callbacks, nullptr);
    EXPECT_EQ(d->l2normRecords, nullptr);
    EXPECT_EQ(d->objGradMask, nullptr);
    EXPECT_EQ(d->jacEntryCons, nullptr);
    EXPECT_EQ(d->hessEntryValues, nullptr);
}

TEST(ZvModelRecord, ConstraintChangeArraysGrowWithTheConstraints)
{
    ZvTestInstance inst;
    ZLV_context *ctx = inst.ctx;
    ZV_model_record *m = ctx->model;
    // Arguments are the old and the new constraint count; growing from 0 to 2 must not create an
    // array nobody asked for.
    growModelConArrays(ctx, m, 0, 2);
    EXPECT_EQ(m->conConstantDelta, nullptr) << "absent arrays stay absent";

    allocDoubleArray(ctx, &m->conConstantDelta, 2);
    m->conConstantDelta[0] = 1.0;
    m->conConstantDelta[1] = 2.0;
    allocIntArray(ctx, &m->conConstantDeleted, 2);
    m->conConstantDeleted[1] = 1;
    // The old count has to match the allocated length of 2: entries 0 and 1 are kept, and 2 to 4
    // must come out zero.
    growModelConArrays(ctx, m, 2, 5);
    ASSERT_NE(m->conConstantDelta, nullptr);
    EXPECT_EQ(m->conConstantDelta[0], 1.0);
    EXPECT_EQ(m->conConstantDelta[1], 2.0);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(m->conConstantDelta[i], 0.0);
        EXPECT_EQ(m->conConstantDeleted[i], 0);
    }
    EXPECT_EQ(m->conConstantDeleted[1], 1);
    /* A write at the last new constraint stays inside the block (sanitizer build). */
    m->conConstantDelta[4] = 3.0;
}
