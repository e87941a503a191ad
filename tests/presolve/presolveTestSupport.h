/*
 * presolveTestSupport.h -- small problems loaded through the older API and
 * an instance brought to the point where presolve runs: the loader has
 * classified the bounds and counted the range rows, the tight bounds are
 * the user's. Values the evaluation would give are written into the app_
 * arrays by the tests themselves.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvMemory.h"
#include "context/zlvRecovery.h"
#include "presolve/presolveDriver.h"
#include "testSupport.h"

constexpr double kInf = 1e20;

/* n free variables, m linear rows c >= 0; a linear objective; no entries. */
inline Hs71Problem emptyProblem(int n, int m)
{
    Hs71Problem p;
    p.n = n;
    p.m = m;
    p.objType = 1;
    p.xLo.assign(n, -kInf);
    p.xUp.assign(n, kInf);
    p.cType.assign(m, 1);
    p.cLo.assign(m, 0.0);
    p.cUp.assign(m, kInf);
    p.nnzJ = 0;
    p.jacVars.clear();
    p.jacCons.clear();
    p.nnzH = 0;
    p.hessRows.clear();
    p.hessCols.clear();
    p.x0.assign(n, 0.0);
    return p;
}

inline void addEntry(Hs71Problem &p, int con, int var)
{
    p.jacCons.push_back(con);
    p.jacVars.push_back(var);
    p.nnzJ++;
}

struct PresolveFixture {
    CapturedOutput out;
    ZLV_context *ctx = nullptr;

    /* beforeLoad sets options that the loader reads (hessopt). */
    explicit PresolveFixture(Hs71Problem p, const std::function<void(ZLV_context *)> &beforeLoad = {})
    {
        ctx = newCapturingContext(&out);
        if (beforeLoad) beforeLoad(ctx);
        EXPECT_EQ(p.load(ctx), 0);
        out.text.clear();
    }
    ~PresolveFixture() { ZLV_free(&ctx); }
    PresolveFixture(const PresolveFixture &) = delete;
    PresolveFixture &operator=(const PresolveFixture &) = delete;

    int analyze()
    {
        return zlvGuard(ctx, [&] {
            initPresolveBounds(ctx);
            return presolveAnalyze(ctx);
        });
    }
    void run(const std::function<void()> &body)
    {
        EXPECT_EQ(zlvGuard(ctx, [&] {
                      body();
                      return 0;
                  }),
                  0);
    }
    /* applyPresolve / undoPresolve as the algorithm loop calls them: the
     * solve is running, so every derivative counts as fresh. */
    void apply(int32_t state = ZLV_STATE_RUNNING)
    {
        ctx->solveState = state;
        run([&] { applyPresolve(ctx, ctx->presolveRecord); });
    }
    void undo(int32_t state = ZLV_STATE_RUNNING)
    {
        ctx->solveState = state;
        run([&] { undoPresolve(ctx, ctx->presolveRecord); });
    }
};

/* The older loader refuses rows without a finite bound; the modelling API
 * hands them over. This makes a loaded row one of those. */
inline void makeRowFree(ZLV_context *ctx, int i)
{
    ctx->app_cLoBnds[i] = -kInf;
    ctx->app_cUpBnds[i] = kInf;
    ctx->app_cBndClass[i] = 0;
}

inline std::vector<double> copyOf(const double *v, int64_t count)
{
    return std::vector<double>(v, v + count);
}
