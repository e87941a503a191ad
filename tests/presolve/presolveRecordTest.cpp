/* presolveRecordTest.cpp -- the presolve record: its size, its operation
 * stack, its failure report and its release, also when memory runs out. */
#include <vector>

#include "presolveTestSupport.h"

namespace {

/* A fresh record has room for the problem, an empty stack and a failure
 * report that names nothing; the optional arrays exist only when their
 * options ask for them. */
TEST(PresolveRecord, NewRecordIsSizedForTheProblem)
{
    struct Row {
        int n, m;
        int tighten, improve, redundancy;
        int capacity;
    } rows[] = {
        {2, 1, 0, 0, 0, 6},          /* 2 (n + m) */
        {400, 99, 1, 0, 0, 998},     /* still below 999 */
        {400, 100, 0, 1, 0, 1000},   /* 1000 from 999 on */
        {2000, 0, 0, 0, 1, 1000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.capacity);
        Hs71Problem p = emptyProblem(row.n, row.m);
        for (int i = 0; i < row.m; ++i) addEntry(p, i, i % row.n);
        PresolveFixture f(p);
        ZLV_context *ctx = f.ctx;
        for (int j = 0; j < row.n; ++j) ctx->app_objGrad[j] = j + 0.5;
        ctx->presolveTightenInUse = row.tighten;
        ctx->pre_improvecoefficients = row.improve;
        ctx->pre_redundancylevel = row.redundancy;
        ZLV_presolve_record *rec = nullptr;
        f.run([&] { rec = newPresolveRecord(ctx); });
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->ops->capacity, row.capacity);
        EXPECT_EQ(rec->ops->top, -1);
        EXPECT_EQ(rec->ops->context, ctx);
        EXPECT_EQ(rec->numOps, 0);
        EXPECT_EQ(rec->failKind, 0);
        EXPECT_EQ(rec->failIndex, -1);
        EXPECT_EQ(rec->failCode, 0);
        EXPECT_EQ(rec->failAmount, 0.0);
        EXPECT_EQ(rec->boundRelaxes != nullptr, row.tighten == 1);
        EXPECT_EQ(rec->coefImprovements != nullptr, row.improve > 0);
        EXPECT_EQ(rec->lpRedundantRows != nullptr, row.redundancy > 0);
        EXPECT_EQ(rec->objCoefs[row.n - 1], row.n - 0.5);
        for (int k = 0; k < row.capacity; ++k) EXPECT_EQ(rec->ops->entries[k]->position, k);
        freePresolveRecord(ctx, rec);
    }
    freePresolveRecord(nullptr, nullptr);
}

/* A presolve that recorded nothing lets the bounds and costs it started
 * from go (three arrays of n) and keeps the empty record; whether it still
 * holds for new bounds is then judged against the presolved bounds, which
 * are those same bounds: narrower ones keep it, wider ones do not. A
 * presolve that fixed a variable keeps them. */
TEST(PresolveRecord, RecordOfNothingKeepsNoCopiesOfTheBounds)
{
    for (bool fixes : {false, true}) {
        SCOPED_TRACE(fixes ? "one variable fixed" : "nothing reduced");
        Hs71Problem p = emptyProblem(2, 1);
        p.xLo = {0.0, 0.0};
        p.xUp = {4.0, fixes ? 0.0 : 4.0};
        p.cLo = {1.0};
        addEntry(p, 0, 0);
        addEntry(p, 0, 1);
        PresolveFixture f(p);
        ZLV_context *ctx = f.ctx;
        ctx->pre_improvecoefficients = 1;
        ctx->pre_redundancylevel = 1;
        ASSERT_EQ(f.analyze(), 1);
        const ZLV_presolve_record *rec = ctx->presolveRecord;
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->numOps == 0, !fixes);
        EXPECT_EQ(rec->madeXLo == nullptr, !fixes);
        EXPECT_EQ(rec->madeXUp == nullptr, !fixes);
        EXPECT_EQ(rec->objCoefs == nullptr, !fixes);
        EXPECT_EQ(rec->coefImprovements, nullptr);
        EXPECT_EQ(rec->lpRedundantRows, nullptr);
        ASSERT_NE(rec->ops, nullptr);
        EXPECT_EQ(presolveStateHolds(ctx), 1);
        ctx->app_xUpBnds[0] = 3.0;
        EXPECT_EQ(presolveStateHolds(ctx), 1);
        ctx->app_xLoBnds[0] = -1.0;
        EXPECT_EQ(presolveStateHolds(ctx), 0);
    }
}

/* Pushing past the capacity grows the stack by 1000 entries each time;
 * the operations come off in reverse order with what was pushed. */
TEST(PresolveRecord, StackGrowsByBlocksAndPopsInReverse)
{
    PresolveFixture f(emptyProblem(2, 1));
    ZLV_presolve_record *rec = nullptr;
    f.run([&] { rec = newPresolveRecord(f.ctx); });
    ASSERT_EQ(rec->ops->capacity, 6);
    std::vector<int> records(1010);
    f.run([&] {
        for (int k = 0; k < 1010; ++k)
            EXPECT_EQ(pushPresolveOp(rec->ops, k % 2 == 0 ? ZLV_PRESOLVE_FIX_VAR : ZLV_PRESOLVE_RELAX_BOUND, k,
                                     &records[k]),
                      k);
    });
    EXPECT_EQ(rec->ops->capacity, 2006);
    EXPECT_EQ(rec->ops->top, 1009);
    for (int k = 1009; k >= 0; --k) {
        ZLV_presolve_op *op = popPresolveOp(rec->ops);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->position, k);
        EXPECT_EQ(op->index, k);
        EXPECT_EQ(op->kind, k % 2 == 0 ? ZLV_PRESOLVE_FIX_VAR : ZLV_PRESOLVE_RELAX_BOUND);
        EXPECT_EQ(op->record, &records[k]);
    }
    EXPECT_EQ(popPresolveOp(rec->ops), nullptr);
    EXPECT_EQ(rec->ops->top, -1);
    freePresolveRecord(f.ctx, rec);
}

/* Memory running out at any allocation of a new record, or of a growing
 * stack, returns -503 and leaves nothing allocated (the sanitizer build
 * checks the leaks); the stack keeps its operations. */
TEST(PresolveRecord, RunningOutOfMemoryLeavesNothingBehind)
{
    PresolveFixture f(emptyProblem(3, 2));
    f.ctx->outlev = 0;
    f.ctx->presolveTightenInUse = 1;
    f.ctx->pre_improvecoefficients = 1;
    f.ctx->pre_redundancylevel = 1;
    int failures = 0;
    for (int after = 0;; ++after) {
        ZLV_presolve_record *rec = nullptr;
        zlvTestFailAllocationAfter(after);
        const int rc = zlvGuard(f.ctx, [&] {
            rec = newPresolveRecord(f.ctx);
            return 0;
        });
        zlvTestFailAllocationAfter(-1);
        if (rc == 0) {
            ASSERT_NE(rec, nullptr);
            freePresolveRecord(f.ctx, rec);
            break;
        }
        EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
        EXPECT_EQ(rec, nullptr);
        ++failures;
    }
    EXPECT_GT(failures, 10);

    ZLV_presolve_record *rec = nullptr;
    f.run([&] { rec = newPresolveRecord(f.ctx); });
    int dummy = 0;
    f.run([&] {
        for (int k = 0; k < 10; ++k) pushPresolveOp(rec->ops, ZLV_PRESOLVE_FORCING_ROW, k, &dummy);
    });
    zlvTestFailAllocationAfter(3);
    const int rc = zlvGuard(f.ctx, [&] {
        pushPresolveOp(rec->ops, ZLV_PRESOLVE_FORCING_ROW, 10, &dummy);
        return 0;
    });
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, ZLV_RC_OUT_OF_MEMORY);
    EXPECT_EQ(rec->ops->top, 9);
    EXPECT_EQ(rec->ops->capacity, 12); /* the new block and the two entries made before the failure */
    f.run([&] { EXPECT_EQ(pushPresolveOp(rec->ops, ZLV_PRESOLVE_FORCING_ROW, 10, &dummy), 10); });
    EXPECT_EQ(popPresolveOp(rec->ops)->index, 10);
    EXPECT_EQ(popPresolveOp(rec->ops)->index, 9);
    freePresolveRecord(f.ctx, rec);
}

/* The failure report of the record is what ZV_get_presolve_error hands
 * out; without a record it names nothing. */
TEST(PresolveRecord, FailureReportReachesTheGetter)
{
    PresolveFixture f(emptyProblem(2, 1));
    int component = 9, index = 9, error = 9;
    double viol = 9.0;
    EXPECT_EQ(ZV_get_presolve_error(f.ctx, &component, &index, &error, &viol), 0);
    EXPECT_EQ(component, 0);
    EXPECT_EQ(index, -1);
    f.run([&] { f.ctx->presolveRecord = newPresolveRecord(f.ctx); });
    ZLV_presolve_record *rec = f.ctx->presolveRecord;
    rec->failKind = 3;
    rec->failIndex = 0;
    rec->failCode = -205;
    rec->failAmount = 0.25;
    EXPECT_EQ(ZV_get_presolve_error(f.ctx, &component, &index, &error, &viol), 1);
    EXPECT_EQ(component, 3);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(error, -205);
    EXPECT_EQ(viol, 0.25);
}

} // namespace
