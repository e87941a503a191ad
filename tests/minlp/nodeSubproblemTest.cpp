/*
 * nodeSubproblemTest.cpp -- the children of a node with a GUB decision on
 * its chain, built on both routes: through the older loader with the
 * forwarding callbacks, and through the modelling API from a copy of the
 * user's model. Each child must have the same sizes and the same objective
 * and constraint values at the same point on both routes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "minlp/minlpCutPool.h"
#include "minlp/minlpNodeCallbacks.h"
#include "nodeTestSupport.h"

using namespace nodetest;

namespace {

struct ChildValues {
    int n = 0, m = 0;
    int64_t nnzJ = 0;
    double obj = 0.0;
    std::vector<double> c;
};

/* The point: the user's part as kX0, every extra variable 0.1 (k + 1). */
std::vector<double> pointFor(int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) x[j] = j < kN ? kX0[j] : 0.1 * (j - kN + 1);
    return x;
}

ChildValues evaluate(MINLP_node *node)
{
    ZLV_context *child = node->subCtx;
    EXPECT_NE(child, nullptr);
    ChildValues v;
    if (child == nullptr) return v;
    if (child->isNewApi) assemble(child);
    v.n = child->app_n;
    v.m = child->app_m;
    v.nnzJ = child->app_nnzJ;
    v.c.assign(static_cast<size_t>(v.m), 0.0);
    std::vector<double> x = pointFor(v.n), g(static_cast<size_t>(v.n) + 1), jac(static_cast<size_t>(v.nnzJ) + 1);
    const int rc = callbackForFC(child, 1, x.data(), nullptr, &v.obj, v.c.data(), g.data(), jac.data(), nullptr,
                                 nullptr, node->subRecord);
    EXPECT_EQ(rc, 0);
    return v;
}

struct Stores {
    MINLP_linear_store *relax, *a, *b;
    explicit Stores(ZLV_context *ctx)
    {
        relax = LINCONScreate(kN, kM, ctx);
        a = LINCONScreate(kN, kM, ctx);
        b = LINCONScreate(kN, kM, ctx);
        const int rows[] = {0, 0}, colsB[] = {3, 4}, colsA[] = {0, 4};
        const double ones[] = {1.0, 1.0}, loB[] = {0.0}, upB[] = {9.0}, loA[] = {0.5}, upA[] = {DBL_MAX};
        LINCONSaddRows(1, loB, upB, 2, rows, colsB, ones, b);
        LINCONSaddRows(1, loA, upA, 2, rows, colsA, ones, a);
    }
    ~Stores()
    {
        LINCONSfree(relax);
        LINCONSfree(a);
        LINCONSfree(b);
    }
};

/* Builds one kind of child at n2 and returns its values. */
using Builder = std::function<int(Chain &, Stores &)>;

ChildValues buildAndEvaluate(ZLV_context *parent, const Builder &build)
{
    Chain chain(parent);
    Stores stores(parent);
    const int rc = build(chain, stores);
    EXPECT_EQ(rc, 1);
    if (rc != 1) return {};
    return evaluate(chain.n2);
}

struct Case {
    const char *name;
    Builder build;
};

std::vector<Case> cases()
{
    static const int intValues[] = {0, 1, 0, 2, 0};
    static const double target[] = {0, 1, 0, 3, 0};
    return {
        {"relaxation", [](Chain &ch, Stores &s) {
             return NODEinitAppRelaxation(ch.ctx, s.relax, ch.xLo.data(), ch.xUp.data(), ch.n2, 0);
         }},
        {"HQG master", [](Chain &ch, Stores &s) {
             return NODEinitHQGRelaxation(ch.ctx, s.a, s.b, ch.xLo.data(), ch.xUp.data(), ch.n2);
         }},
        {"fixed integer", [](Chain &ch, Stores &s) {
             return NODEinitAppFixedInt(ch.ctx, s.b, ch.xLo.data(), ch.xUp.data(), intValues, ch.n2);
         }},
        {"NLP-F", [](Chain &ch, Stores &s) {
             return NODEinitFeasFixedInt(ch.ctx, s.b, ch.xLo.data(), ch.xUp.data(), intValues, ch.n2);
         }},
        {"strong branching", [](Chain &ch, Stores &s) {
             return NODEinitSBranch(ch.ctx, s.b, ch.xLo.data(), ch.xUp.data(), ch.n2);
         }},
        {"feasibility pump", [](Chain &ch, Stores &s) {
             return NODEinitFeasPump(ch.ctx, s.b, ch.xLo.data(), ch.xUp.data(), kX0, target, ch.n2);
         }},
        {"MPEC", [](Chain &ch, Stores &s) {
             return NODEinitMPEC(ch.ctx, s.b, ch.xLo.data(), ch.xUp.data(), ch.n2);
         }},
    };
}

class NodeRoutes : public ::testing::Test {
protected:
    void SetUp() override
    {
        legacy = legacyParent(&out);
        model = modelParent();
    }
    void TearDown() override
    {
        ZLV_free(&legacy);
        ZV_free(&model);
    }
    CapturedOutput out;
    ZLV_context *legacy = nullptr;
    ZLV_context *model = nullptr;
};

} // namespace

TEST_F(NodeRoutes, EveryChildHasTheSameSizesAndValuesOnBothRoutes)
{
    for (const Case &k : cases()) {
        SCOPED_TRACE(k.name);
        const ChildValues a = buildAndEvaluate(legacy, k.build);
        const ChildValues b = buildAndEvaluate(model, k.build);
        ASSERT_GT(a.n, 0);
        EXPECT_EQ(a.n, b.n);
        EXPECT_EQ(a.m, b.m);
        EXPECT_EQ(a.nnzJ, b.nnzJ);
        EXPECT_NEAR(a.obj, b.obj, 1e-8);
        ASSERT_EQ(a.c.size(), b.c.size());
        for (size_t i = 0; i < a.c.size(); ++i) EXPECT_NEAR(a.c[i], b.c[i], 1e-8) << "row " << i;
    }
}

/* The values themselves, worked out by hand at x = (0.2, 0.3, 0.5, 2, 1.5). */
TEST_F(NodeRoutes, ChildValuesMatchTheLayout)
{
    const std::vector<Case> all = cases();
    double obj = 0.0, c[kM];
    values(kX0, &obj, c);

    /* Relaxation: the user's rows (the GUB's own row kept with its value),
     * then the zero-sum row x0 and the one-sum row x1 + x2. */
    ChildValues r = buildAndEvaluate(legacy, all[0].build);
    ASSERT_EQ(r.m, kM + 2);
    EXPECT_EQ(r.n, kN);
    EXPECT_EQ(r.nnzJ, kNnzJ + 3);
    EXPECT_NEAR(r.obj, obj, 1e-12);
    EXPECT_NEAR(r.c[0], c[0], 1e-12);
    EXPECT_NEAR(r.c[4], 0.2, 1e-12);
    EXPECT_NEAR(r.c[5], 0.8, 1e-12);

    /* HQG master: n + 1 variables, store A, the GUB rows, store B; the
     * objective is the epigraph variable (0.1 at this point). */
    ChildValues h = buildAndEvaluate(legacy, all[1].build);
    ASSERT_EQ(h.m, 4);
    EXPECT_EQ(h.n, kN + 1);
    EXPECT_NEAR(h.obj, 0.1, 1e-12);
    EXPECT_NEAR(h.c[0], 0.2 + 1.5, 1e-12);
    EXPECT_NEAR(h.c[3], 2.0 + 1.5, 1e-12);

    /* NLP-F: slacks s1..s7 = 0.1 .. 0.7 (the equalities c0 and c3 and the
     * range c2 get -s + s', the upper-bounded c1 gets -s); the objective is
     * their sum. */
    ChildValues f = buildAndEvaluate(legacy, all[3].build);
    ASSERT_EQ(f.n, kN + 7);
    EXPECT_NEAR(f.obj, 2.8, 1e-12);
    EXPECT_NEAR(f.c[0], c[0] - 0.1 + 0.2, 1e-12);
    EXPECT_NEAR(f.c[1], c[1] - 0.3, 1e-12);
    EXPECT_NEAR(f.c[2], c[2] - 0.4 + 0.5, 1e-12);
    EXPECT_NEAR(f.c[3], c[3] - 0.6 + 0.7, 1e-12);

    /* Pump toward (0, 1, 0, 3, 0): p = 0.1, q = 0.2 for x3; binaries pulled
     * with x0 + (1 - x1) + x2. */
    ChildValues p = buildAndEvaluate(legacy, all[5].build);
    ASSERT_EQ(p.n, kN + 2);
    EXPECT_NEAR(p.obj, 0.1 + 0.2 + 0.2 + 0.7 + 0.5, 1e-12);
    EXPECT_NEAR(p.c[kM], 2.0 - 0.1 + 0.2, 1e-12);

    /* MPEC: x_k + z_k for the three binaries. */
    ChildValues q = buildAndEvaluate(legacy, all[6].build);
    ASSERT_EQ(q.n, kN + 3);
    EXPECT_NEAR(q.c[kM], 0.2 + 0.1, 1e-12);
    EXPECT_NEAR(q.c[kM + 2], 0.5 + 0.3, 1e-12);
    EXPECT_NEAR(q.obj, obj, 1e-12);
}

/* Bounds a child receives: the root bounds met with every own bound on the
 * chain (x3 >= 1 from n1), integers fixed by the fixed-integer builder. */
TEST_F(NodeRoutes, ChildBoundsFollowTheChain)
{
    Chain chain(legacy);
    Stores stores(legacy);
    ASSERT_EQ(NODEinitAppRelaxation(legacy, stores.relax, chain.xLo.data(), chain.xUp.data(), chain.n2, 0), 1);
    const ZLV_context *child = chain.n2->subCtx;
    EXPECT_EQ(child->app_xLoBnds[3], 1.0);
    EXPECT_EQ(child->app_xUpBnds[3], 5.0);
    EXPECT_EQ(child->isMipNodeSolve, 1);
    /* Strong branching writes the chain bounds into the caller's arrays. */
    std::vector<double> lo = chain.xLo, up = chain.xUp;
    ASSERT_EQ(NODEinitSBranch(legacy, stores.b, lo.data(), up.data(), chain.n2), 1);
    EXPECT_EQ(lo[3], 1.0);
    const int intValues[] = {0, 1, 0, 2, 0};
    ASSERT_EQ(NODEinitAppFixedInt(legacy, stores.b, chain.xLo.data(), chain.xUp.data(), intValues, chain.n2), 1);
    child = chain.n2->subCtx;
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(child->app_xLoBnds[j], intValues[j]);
        EXPECT_EQ(child->app_xUpBnds[j], intValues[j]);
    }
    EXPECT_EQ(child->app_xUpBnds[4], 10.0);
}

/* Cuts of the root's global pool reach a relaxation below it as rows, up
 * to (int)(m * mip_cutfactor) of them; a one-element cut tightens a bound
 * instead. With mip_cutfactor 0 nothing of the pool is used. */
TEST_F(NodeRoutes, PoolCutsBecomeRowsAndBounds)
{
    for (double factor : {1.0, 0.0}) {
        std::vector<ChildValues> both;
        std::vector<double> upperX4;
        for (ZLV_context *parent : {legacy, model}) {
            SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
            parent->mip_cutfactor = factor;
            Chain chain(parent);
            Stores stores(parent);
            MINLP_cut_pool *pool = NODEgetGlobalCutPool(chain.root);
            ASSERT_NE(pool, nullptr);
            const int32_t rowCols[] = {3, 4}, oneCol[] = {4};
            const double rowCoefs[] = {1.0, 1.0}, oneCoef[] = {2.0};
            int32_t index = -1;
            ASSERT_EQ(poolAddCutToHash(pool, &index, 11), 0);
            poolSetCutScope(pool, index, 2);
            ASSERT_EQ(poolSetCutRow(pool, 2, index, rowCols, rowCoefs, -DBL_MAX, 5.0), 0);
            ASSERT_EQ(poolAddCutToHash(pool, &index, 12), 0);
            poolSetCutScope(pool, index, 2);
            ASSERT_EQ(poolSetCutRow(pool, 1, index, oneCol, oneCoef, -DBL_MAX, 8.0), 0);
            ASSERT_EQ(NODEinitAppRelaxation(parent, stores.relax, chain.xLo.data(), chain.xUp.data(), chain.n1, 1), 1);
            upperX4.push_back(chain.n1->subCtx->app_xUpBnds[4]);
            both.push_back(evaluate(chain.n1));
        }
        ASSERT_EQ(both.size(), 2u);
        if (factor > 0.0) {
            ASSERT_EQ(both[0].m, kM + 1);
            EXPECT_NEAR(both[0].c[kM], 3.5, 1e-12);
            EXPECT_EQ(upperX4[0], 4.0);
        } else {
            EXPECT_EQ(both[0].m, kM);
            EXPECT_EQ(upperX4[0], 10.0);
        }
        EXPECT_EQ(both[0].m, both[1].m);
        EXPECT_EQ(both[0].nnzJ, both[1].nnzJ);
        EXPECT_EQ(upperX4[0], upperX4[1]);
        for (size_t i = 0; i < both[0].c.size(); ++i) EXPECT_NEAR(both[0].c[i], both[1].c[i], 1e-8);
    }
}

/* A child handed on to a node below (the warm restart of a reused child)
 * keeps its rows, and its bounds are the node's: the chain's, tightened by
 * the one-element cuts as in a fresh build. Without them the node would be
 * solved on a larger box than its parent was. */
TEST_F(NodeRoutes, ReusedChildKeepsTheBoundsOfOneElementCuts)
{
    for (ZLV_context *parent : {legacy, model}) {
        SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
        Chain chain(parent);
        Stores stores(parent);
        MINLP_cut_pool *pool = NODEgetGlobalCutPool(chain.root);
        ASSERT_NE(pool, nullptr);
        const int32_t oneCol[] = {4};
        const double oneCoef[] = {2.0};
        int32_t index = -1;
        ASSERT_EQ(poolAddCutToHash(pool, &index, 12), 0);
        poolSetCutScope(pool, index, 2);
        ASSERT_EQ(poolSetCutRow(pool, 1, index, oneCol, oneCoef, -DBL_MAX, 8.0), 0);
        ASSERT_EQ(NODEinitAppRelaxation(parent, stores.relax, chain.xLo.data(), chain.xUp.data(), chain.n1, 1), 1);
        ZLV_context *child = chain.n1->subCtx;
        ASSERT_EQ(child->app_xUpBnds[4], 4.0);
        const int32_t rows = child->app_m;

        /* n3 below n1: 2 <= x3 <= 5 on top of n1's x3 >= 1. */
        MINLP_node *n3 = NODEalloc(parent, 3, 0, nullptr, 0);
        NODEinit(parent, n3, chain.n1, 0, 0, 1);
        NODEsetChild2(n3, chain.n1);
        NODEsetVarBranch(n3, parent, 3, 2, chain.xLo.data(), chain.xUp.data(), 2.0, 5.0, nullptr);
        NODEattachSubproblem(child, chain.n1->subRecord, chain.n1->subX, chain.n1->subLambda, chain.n1->subC,
                             chain.n1->subObjGrad, chain.n1->subJac, chain.n1->subHess, chain.n1->subHessVec,
                             chain.n1->userX, chain.n1->userLambda, n3);
        NODEdetachSubproblem(parent, chain.n1, 0);
        ASSERT_EQ(NODEinitAppRelaxation(parent, stores.relax, chain.xLo.data(), chain.xUp.data(), n3, 1), 1);
        EXPECT_EQ(n3->subCtx, child);
        EXPECT_EQ(child->app_m, rows);
        EXPECT_EQ(child->app_xUpBnds[4], 4.0);
        EXPECT_EQ(child->app_xLoBnds[3], 2.0);
        NODEfree(n3, 1, 1);
    }
}

/* The Hessian of an NLP-F child leaves out the user's objective: with every
 * nonlinear constraint's multiplier 0 it is all zeros; otherwise it is the
 * constraints' part (the objective's share shrinks by 1e20). */
TEST_F(NodeRoutes, FeasibilityHessianDropsTheObjective)
{
    Chain chain(legacy);
    Stores stores(legacy);
    const int intValues[] = {0, 1, 0, 2, 0};
    ASSERT_EQ(NODEinitFeasFixedInt(legacy, stores.b, chain.xLo.data(), chain.xUp.data(), intValues, chain.n2), 1);
    const MINLP_subproblem_record *rec = chain.n2->subRecord;
    const std::vector<double> x = pointFor(rec->subN);
    std::vector<double> lambda(static_cast<size_t>(rec->subM + rec->subN), 0.0), h(kNnzH, -1.0);
    ASSERT_EQ(minlpCallbackH(3, rec->subN, rec->subM, rec->subNnzJ, rec->subNnzH, x.data(), lambda.data(), nullptr,
                             nullptr, nullptr, nullptr, h.data(), nullptr, chain.n2->subRecord),
              0);
    for (double v : h) EXPECT_EQ(v, 0.0);
    lambda[1] = 0.5;
    lambda[3] = 2.0;
    ASSERT_EQ(minlpCallbackH(3, rec->subN, rec->subM, rec->subNnzJ, rec->subNnzH, x.data(), lambda.data(), nullptr,
                             nullptr, nullptr, nullptr, h.data(), nullptr, chain.n2->subRecord),
              0);
    EXPECT_NEAR(h[0], 1.0, 1e-15);
    EXPECT_NEAR(h[1], 1.0, 1e-15);
    EXPECT_NEAR(h[2], 2.0, 1e-15);
    /* A product: the slacks' entries are 0 whatever came in. */
    std::vector<double> v(static_cast<size_t>(rec->subN), 1.0);
    ASSERT_EQ(minlpCallbackH(7, rec->subN, rec->subM, rec->subNnzJ, rec->subNnzH, x.data(), lambda.data(), nullptr,
                             nullptr, nullptr, nullptr, nullptr, v.data(), chain.n2->subRecord),
              0);
    EXPECT_NEAR(v[4], 1.0 + 2.0, 1e-15);
    for (int j = kN; j < rec->subN; ++j) EXPECT_EQ(v[j], 0.0);
    EXPECT_EQ(minlpCallbackH(3, 0, 0, 0, 0, x.data(), lambda.data(), nullptr, nullptr, nullptr, nullptr, h.data(),
                             nullptr, nullptr),
              -500);
}
