/*
 * nodeSolveTest.cpp -- node children solved by the interior-point method on
 * both routes, the results handed back in the user's dimensions, and the
 * user's MIP node callback.
 *
 * The relaxations of the test problem (nodeTestSupport.h) below n1 (x3 >= 1)
 * are solved by hand: with x0 = 0 (2 x0 costs more than it gains in c2),
 * c2 asks x4 <= 1 + 2 x3, so the objective (x4 - 3)^2 + x3 is least at
 * x3 = 1, x4 = 3: 1, with x1 = 1.5 / (1 + x4) = 0.375 from c0 and c3.
 * (The root relaxation runs crossover, which needs the active-set method.)
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nodeTestSupport.h"

using namespace nodetest;

namespace {

struct NodeResult {
    int status = 1;
    double obj = 0.0;
    std::vector<double> x = std::vector<double>(kN), lambda = std::vector<double>(kN + kM),
                        c = std::vector<double>(kM);
};

NodeResult solveAt(ZLV_context *parent, int depth)
{

    parent->mip_rootalg = 1;
    parent->mip_nodealg = 1;
    NodeResult r;
    Chain chain(parent);
    MINLP_linear_store *store = LINCONScreate(kN, kM, parent);
    MINLP_node *node = depth == 1 ? chain.n1 : chain.n2;
    EXPECT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), node, 0), 1);
    int32_t lpIters = -1;
    double errors[4];
    float evalTime = -1.0f;
    r.status = NODEsolveRelaxation(node, r.x.data(), r.lambda.data(), 0, &r.obj, r.c.data(), nullptr, &lpIters,
                                   &errors[0], &errors[1], &errors[2], &errors[3], &evalTime);
    EXPECT_GE(lpIters, 0);
    EXPECT_GE(evalTime, 0.0f);
    EXPECT_LT(errors[0], 1e-6);
    LINCONSfree(store);
    return r;
}

int nodeCallbackResult = 0;
int nodeCallbackCalls = 0;
int nodeCallback(int code, int n, int m, int64_t, int64_t, const double *x, const double *, double *, double *,
                 double *, double *, double *, double *, void *)
{
    ++nodeCallbackCalls;
    EXPECT_EQ(code, 10);
    EXPECT_EQ(n, kN);
    EXPECT_EQ(m, kM);
    (void)x;
    return nodeCallbackResult;
}

} // namespace

TEST(NodeSolve, RelaxationBelowAVariableBranchOnBothRoutes)
{
    CapturedOutput out;
    ZLV_context *legacy = legacyParent(&out);
    ZLV_context *model = modelParent();
    for (ZLV_context *parent : {legacy, model}) {
        SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
        const NodeResult r = solveAt(parent, 1);
        ASSERT_EQ(r.status, 0);
        EXPECT_NEAR(r.obj, 1.0, 1e-6);
        /* The point to the solver's accuracy (the objective is flat in x4). */
        EXPECT_NEAR(r.x[4], 3.0, 1e-3);
        EXPECT_NEAR(r.x[3], 1.0, 1e-3);
        EXPECT_NEAR(r.x[1], 0.375, 1e-3);
        /* Constraint values come back in the user's rows. */
        EXPECT_NEAR(r.c[0], 1.0, 1e-6);
        EXPECT_NEAR(r.c[3], 0.5, 1e-6);
        EXPECT_NEAR(r.c[2], -1.0, 1e-3);
        EXPECT_NEAR(r.c[1], 10.0, 1e-2);
    }
    ZLV_free(&legacy);
    ZV_free(&model);
}

/* What the node hands out of its child: nothing before there is one; then
 * the subproblem record, the child's primal values (the user's variables
 * come first in the child, so they are the point handed back, on both
 * routes: an older-API parent's child is an older-API instance) and the
 * child's dimensions on the instance's output. */
TEST(NodeSolve, ChildIsReadThroughTheNode)
{
    CapturedOutput out;
    ZLV_context *legacy = legacyParent(&out);
    ZLV_context *model = modelParent();
    for (ZLV_context *parent : {legacy, model}) {
        SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
        parent->mip_rootalg = 1;
        parent->mip_nodealg = 1;
        Chain chain(parent);
        MINLP_node *node = chain.n1;
        EXPECT_EQ(NODEgetSubproblemRecord(node), nullptr);
        EXPECT_EQ(NODEgetChildPrimalValue(node, 0), 0.0);
        /* The older-API parent prints into out. */
        const bool printsHere = !parent->isNewApi;
        out.text.clear();
        if (printsHere) NODEprintDimensions(node);
        EXPECT_EQ(out.text, "");

        MINLP_linear_store *store = LINCONScreate(kN, kM, parent);
        ASSERT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), node, 0), 1);
        const MINLP_subproblem_record *record = NODEgetSubproblemRecord(node);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->userN, kN);
        NodeResult r;
        int32_t lpIters = -1;
        double errors[4];
        float evalTime = -1.0f;
        ASSERT_EQ(NODEsolveRelaxation(node, r.x.data(), r.lambda.data(), 0, &r.obj, r.c.data(), nullptr, &lpIters,
                                      &errors[0], &errors[1], &errors[2], &errors[3], &evalTime),
                  0);
        for (int j = 0; j < kN; ++j) EXPECT_NEAR(NODEgetChildPrimalValue(node, j), r.x[j], 1e-12) << j;
        /* The solved point, worked out by hand at the top of this file. */
        EXPECT_NEAR(NODEgetChildPrimalValue(node, 3), 1.0, 1e-3);
        EXPECT_NEAR(NODEgetChildPrimalValue(node, 4), 3.0, 1e-3);
        EXPECT_NEAR(NODEgetChildPrimalValue(node, 1), 0.375, 1e-3);
        /* Past the child's variables, and below 0: nothing to read. */
        const ZLV_context *sub = NODEgetSubproblemContext(node);
        EXPECT_EQ(NODEgetChildPrimalValue(node, sub->app_n), 0.0);
        EXPECT_EQ(NODEgetChildPrimalValue(node, -1), 0.0);

        const ZLV_context *child = NODEgetSubproblemContext(node);
        EXPECT_EQ(child->app_n, record->subN);
        const std::string expected = ">>>>> Subproblem dimensions at node " + std::to_string(NODEgetLevel(node)) +
                                     " <<<<<\n        app_m = " + std::to_string(child->app_m) +
                                     "\n        app_n = " + std::to_string(child->app_n) +
                                     "\n        app_nnzJ = " + std::to_string(child->app_nnzJ) +
                                     "\n        pre_nnzJ = " + std::to_string(child->pre_nnzJ) + "\n";
        if (printsHere) {
            out.text.clear();
            NODEprintDimensions(node);
            EXPECT_EQ(out.text, expected);
        }
        LINCONSfree(store);
    }
    ZLV_free(&legacy);
    ZV_free(&model);
}

/* The options a child receives at the root and below it. */
TEST(NodeSolve, ChildOptionsAtTheRootAndBelow)
{
    CapturedOutput out;
    ZLV_context *parent = legacyParent(&out);
    parent->restarts = 3;
    parent->mip_rootalg = 1;
    parent->mip_nodealg = 2;
    {
        Chain chain(parent);
        MINLP_linear_store *store = LINCONScreate(kN, kM, parent);
        ASSERT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), chain.root, 0), 1);
        const ZLV_context *root = chain.root->subCtx;
        EXPECT_EQ(root->isMipRootNode, 1);
        EXPECT_EQ(root->bar_maxcrossit, 5);
        EXPECT_EQ(root->restarts, 3);
        EXPECT_EQ(root->algorithm, 1);
        EXPECT_EQ(root->outlev, 0);
        EXPECT_EQ(root->quietInfo, 1);
        EXPECT_EQ(root->threadsInitialized, 1);
        ASSERT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), chain.n2, 0), 1);
        const ZLV_context *below = chain.n2->subCtx;
        EXPECT_EQ(below->isMipRootNode, 0);
        EXPECT_EQ(below->restarts, 0);
        EXPECT_EQ(below->algorithm, 2);
        EXPECT_EQ(below->derivcheck, 0);
        LINCONSfree(store);
    }
    ZLV_free(&parent);
}

TEST(NodeSolve, RelaxationBelowAGubDecisionOnBothRoutes)
{
    CapturedOutput out;
    ZLV_context *legacy = legacyParent(&out);
    ZLV_context *model = modelParent();
    for (ZLV_context *parent : {legacy, model}) {
        SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
        const NodeResult r = solveAt(parent, 2);
        ASSERT_EQ(r.status, 0);
        EXPECT_NEAR(r.obj, 1.0, 1e-6);
        EXPECT_NEAR(r.x[0], 0.0, 1e-6);
        EXPECT_NEAR(r.x[1] + r.x[2], 1.0, 1e-6);
        EXPECT_NEAR(r.x[3], 1.0, 1e-3);
    }
    ZLV_free(&legacy);
    ZV_free(&model);
}

/* A stop request from the node callback ends with -504 and an EXIT line;
 * any other negative result with -500 and the ERROR lines. */
TEST(NodeSolve, NodeCallbackResults)
{
    CapturedOutput out;
    ZLV_context *ctx = legacyParent(&out);
    {
        Chain chain(ctx);
        EXPECT_EQ(NODEcallNodeCallback(ctx, chain.n2, nullptr), 0);
        ASSERT_EQ(ZLV_set_mip_node_callback64(ctx, nodeCallback), 0);
        nodeCallbackResult = 3;
        EXPECT_EQ(NODEcallNodeCallback(ctx, chain.n2, nullptr), 0);
        EXPECT_EQ(nodeCallbackCalls, 1);

        out.text.clear();
        nodeCallbackResult = -504;
        EXPECT_EQ(NODEcallNodeCallback(ctx, chain.n2, nullptr), -504);
        EXPECT_EQ(ctx->returnCode, -504);
        EXPECT_EQ(ctx->solveState, ZLV_STATE_FINISHED);
        EXPECT_NE(out.text.find("\nEXIT: User routine for node_callback returned -504.\n"), std::string::npos);
        EXPECT_EQ(out.text.find("ERROR"), std::string::npos);

        out.text.clear();
        nodeCallbackResult = -7;
        EXPECT_EQ(NODEcallNodeCallback(ctx, chain.n2, nullptr), -500);
        EXPECT_EQ(ctx->returnCode, -500);
        EXPECT_NE(out.text.find("\nERROR: User routine for node_callback returned -7.\n"
                                "       User's node operation apparently failed.\n"),
                  std::string::npos);
    }
    ctx->solveState = ZLV_STATE_IDLE;
    ZLV_free(&ctx);
}

/* A solved child handed to a node below (reuse): the node only restarts it
 * with its own bounds and the parent's stored point and statuses. Below n1,
 * x4 <= 2 gives x3 = 1, x4 = 2: objective 2. */
TEST(NodeSolve, ReusedChildRestartsWithTheNodeBounds)
{
    CapturedOutput out;
    ZLV_context *legacy = legacyParent(&out);
    ZLV_context *model = modelParent();
    for (ZLV_context *parent : {legacy, model}) {
        SCOPED_TRACE(parent->isNewApi ? "modelling API" : "older API");
        parent->mip_nodealg = 1;
        Chain chain(parent);
        MINLP_linear_store *store = LINCONScreate(kN, kM, parent);
        ASSERT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), chain.n1, 0), 1);
        NodeResult first;
        int32_t lpIters = 0;
        double e[4];
        float evalTime = 0.0f;
        first.status = NODEsolveRelaxation(chain.n1, first.x.data(), nullptr, 0, &first.obj, first.c.data(), nullptr,
                                           &lpIters, &e[0], &e[1], &e[2], &e[3], &evalTime);
        ASSERT_EQ(first.status, 0);
        NODEstoreRelaxation(first.x.data(), chain.n1, first.obj);

        MINLP_node *n3 = NODEalloc(parent, 3, 0, nullptr, 0);
        NODEinit(parent, n3, chain.n1, 0, 0, 1);
        NODEsetChild2(n3, chain.n1);
        NODEsetVarBranch(n3, parent, 4, 1, chain.xLo.data(), chain.xUp.data(), 0.0, 2.0, nullptr);
        ZLV_context *solved = chain.n1->subCtx;
        NODEattachSubproblem(solved, chain.n1->subRecord, chain.n1->subX, chain.n1->subLambda, chain.n1->subC,
                             chain.n1->subObjGrad, chain.n1->subJac, chain.n1->subHess, chain.n1->subHessVec,
                             chain.n1->userX, chain.n1->userLambda, n3);
        NODEdetachSubproblem(parent, chain.n1, 0);
        ASSERT_EQ(NODEinitAppRelaxation(parent, store, chain.xLo.data(), chain.xUp.data(), n3, 0), 1);
        EXPECT_EQ(n3->subCtx, solved);
        NodeResult second;
        second.status = NODEsolveRelaxation(n3, second.x.data(), nullptr, 0, &second.obj, second.c.data(), nullptr,
                                            &lpIters, &e[0], &e[1], &e[2], &e[3], &evalTime);
        EXPECT_EQ(second.status, 0);
        EXPECT_NEAR(second.obj, 2.0, 1e-6);
        EXPECT_NEAR(second.x[4], 2.0, 1e-3);
        NODEfree(n3, 1, 1);
        LINCONSfree(store);
    }
    ZLV_free(&legacy);
    ZV_free(&model);
}
