/* invokeTest.cpp -- the invokers of the modelling API's evaluation routines:
 * which routine answers which request, how answers are folded into the
 * solver's arrays, and how the return codes of several routines merge. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zelvio.h"
#include "api/zvCallbacks.h"
#include "api/zvModel.h"
#include "eval/zvInvoke.h"
#include "testSupport.h"
#include "zvStructTestSupport.h"

namespace {

/* What one routine writes and returns, and what it was given. */
struct Script {
    int rc = 0;
    double obj = 0;
    std::vector<double> c, objGrad, jac, hess, hessVec, rsd, rsdJac;
    int calls = 0;
    ZV_eval_inputs in{};
    ZV_eval_outputs out{};
    double sigma = -1.0; /* the value seen during the last call; -1 when none was passed */
};

void put(double *dst, const std::vector<double> &src)
{
    if (dst == nullptr) return;
    for (size_t k = 0; k < src.size(); k++) dst[k] = src[k];
}

int scripted(ZLV_context *, ZV_callback_record *, const ZV_eval_inputs *in, ZV_eval_outputs *out, void *up)
{
    auto *s = static_cast<Script *>(up);
    s->calls++;
    s->in = *in;
    s->out = *out;
    /* The request's sigma lives only for the call. */
    s->sigma = in->sigma != nullptr ? *in->sigma : -1.0;
    if (out->obj != nullptr) *out->obj = s->obj;
    put(out->c, s->c);
    put(out->objGrad, s->objGrad);
    put(out->jac, s->jac);
    put(out->hess, s->hess);
    put(out->hessVec, s->hessVec);
    put(out->rsd, s->rsd);
    put(out->rsdJac, s->rsdJac);
    return s->rc;
}

/* n = 3, m = 2. Record A: objective and constraints {1, 0}; gradient
 * pattern x2, x0; Jacobian (1,0), (0,2); Hessian (0,0), (2,1).
 * Record B: constraint 1; Jacobian (1,0), (1,1); Hessian (0,0). The pair
 * (1,0) and the Hessian entry (0,0) are claimed by both records. */
struct TwoRecords : StructInstance {
    Script a, b;
    ZV_callback_record *cbA = nullptr, *cbB = nullptr;
    TwoRecords() : StructInstance(3, 2)
    {
        const int consA[2] = {1, 0}, consB[1] = {1};
        EXPECT_EQ(ZV_add_eval_callback(ctx, 1, 2, consA, scripted, &cbA), 0);
        EXPECT_EQ(ZV_add_eval_callback(ctx, 0, 1, consB, scripted, &cbB), 0);
        const int gv[2] = {2, 0}, jcA[2] = {1, 0}, jvA[2] = {0, 2}, jcB[2] = {1, 1}, jvB[2] = {0, 1};
        EXPECT_EQ(ZV_set_cb_grad(ctx, cbA, 2, gv, 2, jcA, jvA, scripted), 0);
        EXPECT_EQ(ZV_set_cb_grad(ctx, cbB, 0, nullptr, 2, jcB, jvB, scripted), 0);
        const int h1A[2] = {0, 2}, h2A[2] = {0, 1}, h1B[1] = {0}, h2B[1] = {0};
        EXPECT_EQ(ZV_set_cb_hess(ctx, cbA, 2, h1A, h2A, scripted), 0);
        EXPECT_EQ(ZV_set_cb_hess(ctx, cbB, 1, h1B, h2B, scripted), 0);
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cbA, &a), 0);
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cbB, &b), 0);
        EXPECT_EQ(ZV_set_cb_gradopt(ctx, cbA, 1), 0);
        EXPECT_EQ(ZV_set_cb_gradopt(ctx, cbB, 1), 0);
        EXPECT_EQ(assemble(), 0);
    }
    int64_t hessSlot(int i, int j) const
    {
        for (int64_t k = 0; k < ctx->app_nnzH; k++)
            if (ctx->app_hessIndexRows[k] == i && ctx->app_hessIndexCols[k] == j) return k;
        return -1;
    }
};

/* n = 2 and residuals 0, 1; record A claims both, record B residual 1. */
struct TwoResidualRecords : StructInstance {
    Script a, b;
    ZV_callback_record *cbA = nullptr, *cbB = nullptr;
    TwoResidualRecords() : StructInstance(2, -1)
    {
        int rsds[2] = {0, 1};
        EXPECT_EQ(ZV_add_rsds(ctx, 2, rsds), 0);
        const int listA[2] = {0, 1}, listB[1] = {1};
        EXPECT_EQ(ZV_add_lsq_eval_callback(ctx, 2, listA, scripted, &cbA), 0);
        EXPECT_EQ(ZV_add_lsq_eval_callback(ctx, 1, listB, scripted, &cbB), 0);
        const int rA[1] = {1}, vA[1] = {0}, rB[1] = {1}, vB[1] = {0};
        EXPECT_EQ(ZV_set_cb_rsd_jac(ctx, cbA, 1, rA, vA, scripted), 0);
        EXPECT_EQ(ZV_set_cb_rsd_jac(ctx, cbB, 1, rB, vB, scripted), 0);
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cbA, &a), 0);
        EXPECT_EQ(ZV_set_cb_user_params(ctx, cbB, &b), 0);
        EXPECT_EQ(ZV_set_cb_gradopt(ctx, cbA, 1), 0);
        EXPECT_EQ(ZV_set_cb_gradopt(ctx, cbB, 1), 0);
        EXPECT_EQ(assemble(), 0);
    }
};

constexpr int kMissing = 1000; /* the record has no routine for the request */

} // namespace

/* ---- Merged return codes ----------------------------------------------------- */

TEST(ZvInvoke, CodePrecedenceIsStopThenFailureThenEvaluationError)
{
    /* Two records, first and second routine result, merged result. */
    struct Row {
        int first, second, merged;
    };
    const Row table[] = {
        {0, 0, 0},          {3, 0, 0},            /* a positive result is a success */
        {-502, 0, -502},    {0, -502, -502},      {-502, -502, -502},
        {-502, -504, -504}, {-504, -502, -504},
        {-502, -7, -500},   {-7, -502, -500},     {-502, -500, -500},
        {-7, -504, -504},   {-504, -7, -504},     {-500, -500, -500},
        {kMissing, 0, -500}, {kMissing, -502, -500}, {kMissing, -504, -504},
    };
    const char *invokers[] = {"invokeFuncCallbacks", "invokeGradCallbacks", "invokeHessCallbacks",
                              "invokeRsdCallbacks", "invokeRsdJacCallbacks"};
    for (const char *name : invokers) {
        const std::string which = name;
        for (const Row &row : table) {
            SCOPED_TRACE(testing::Message() << name << " (" << row.first << ", " << row.second << ")");
            const bool rsd = which.find("Rsd") != std::string::npos;
            TwoRecords model;
            TwoResidualRecords lsq;
            Script &a = rsd ? lsq.a : model.a;
            Script &b = rsd ? lsq.b : model.b;
            ZV_callback_record *cbA = rsd ? lsq.cbA : model.cbA;
            ZLV_context *ctx = rsd ? lsq.ctx : model.ctx;
            ZV_model_record *rec = ctx->model;
            a.rc = row.first;
            b.rc = row.second;
            if (row.first == kMissing) {
                if (which == "invokeFuncCallbacks") cbA->funcCallback = nullptr;
                if (which == "invokeGradCallbacks") cbA->gradCallback = nullptr;
                if (which == "invokeHessCallbacks") cbA->hessCallback = nullptr;
                if (which == "invokeRsdCallbacks") cbA->rsdCallback = nullptr;
                if (which == "invokeRsdJacCallbacks") cbA->rsdJacCallback = nullptr;
            }
            b.c = {5};
            b.rsd = {5};
            std::vector<double> x(3, 1.0), c(2, 0.0), g(3, 0.0), jac(8, 0.0), hess(8, 0.0), lambda(5, 1.0);
            double obj = 0;
            int rc = 0;
            if (which == "invokeFuncCallbacks") rc = invokeFuncCallbacks(ctx, rec, x.data(), &obj, c.data(), nullptr, nullptr);
            if (which == "invokeGradCallbacks") rc = invokeGradCallbacks(ctx, rec, x.data(), g.data(), jac.data());
            if (which == "invokeHessCallbacks")
                rc = invokeHessCallbacks(ctx, rec, ZV_EVALH, x.data(), lambda.data(), 1.0, nullptr, hess.data(), nullptr);
            if (which == "invokeRsdCallbacks") rc = invokeRsdCallbacks(ctx, rec, x.data(), c.data());
            if (which == "invokeRsdJacCallbacks") rc = invokeRsdJacCallbacks(ctx, rec, x.data(), jac.data());
            EXPECT_EQ(rc, row.merged);
            /* Nobody stops the loop: every present routine was called... */
            EXPECT_EQ(a.calls, row.first == kMissing ? 0 : 1);
            EXPECT_EQ(b.calls, 1);
            /* ...and its answers were folded whatever it returned. */
            if (which == "invokeFuncCallbacks" || which == "invokeRsdCallbacks") {
                EXPECT_EQ(c[1], 5.0);
            }
        }
    }
}

/* ---- Folding -------------------------------------------------------------------- */

TEST(ZvInvoke, AnswersAreFoldedByListsAndAssembledPositions)
{
    TwoRecords m;
    m.a.obj = 5;
    m.a.c = {10, 20}; /* constraints 1, 0 */
    m.b.obj = 99;     /* B does not evaluate the objective: ignored */
    m.b.c = {100};    /* constraint 1 */
    const std::vector<double> x{1, 2, 3};
    double obj = 0;
    std::vector<double> c(2, 0.0);
    ASSERT_EQ(invokeFuncCallbacks(m.ctx, m.model(), x.data(), &obj, c.data(), nullptr, nullptr), 0);
    EXPECT_EQ(obj, 5.0);
    EXPECT_EQ(c, (std::vector<double>{20, 110}));
    EXPECT_EQ(m.a.in.type, ZV_EVALFC);
    EXPECT_EQ(m.a.in.x, x.data());
    EXPECT_EQ(m.a.in.lambda, nullptr);
    EXPECT_EQ(m.a.in.sigma, nullptr);
    EXPECT_EQ(m.a.out.objGrad, nullptr);
    EXPECT_EQ(m.a.out.hess, nullptr);

    /* First derivatives: the pair (1,0) is one assembled slot for both. */
    ASSERT_EQ(m.ctx->app_nnzJ, 3);
    m.a.objGrad = {7, 8}; /* x2, x0 */
    m.a.jac = {1.5, 2.5}; /* (1,0), (0,2) */
    m.b.jac = {30, 40};   /* (1,0), (1,1) */
    std::vector<double> g(3, 0.0), jac(3, 0.0);
    ASSERT_EQ(invokeGradCallbacks(m.ctx, m.model(), x.data(), g.data(), jac.data()), 0);
    EXPECT_EQ(g, (std::vector<double>{8, 0, 7}));
    EXPECT_EQ(jac[m.jacSlot(0, 2)], 2.5);
    EXPECT_EQ(jac[m.jacSlot(1, 0)], 31.5);
    EXPECT_EQ(jac[m.jacSlot(1, 1)], 40.0);
    EXPECT_NE(m.b.out.objGrad, nullptr); /* an empty pattern still gets an array */

    /* Hessian entries: (0,0) from both, (1,2) from A (given as (2,1)). */
    m.a.hess = {1, 2};
    m.b.hess = {10};
    std::vector<double> lambda{0.5, 0.25, 0, 0, 0}, hess(static_cast<size_t>(m.ctx->app_nnzH), 0.0);
    ASSERT_EQ(invokeHessCallbacks(m.ctx, m.model(), ZV_EVALH_NO_F, x.data(), lambda.data(), 0.0, nullptr,
                                  hess.data(), nullptr), 0);
    EXPECT_EQ(hess[m.hessSlot(0, 0)], 11.0);
    EXPECT_EQ(hess[m.hessSlot(1, 2)], 2.0);
    EXPECT_EQ(m.b.in.type, ZV_EVALH_NO_F);
    EXPECT_EQ(m.b.in.lambda, lambda.data());
    EXPECT_EQ(m.b.sigma, 0.0);
    EXPECT_EQ(m.b.in.vec, nullptr);

    /* Hessian-vector products add up elementwise. */
    m.a.hessVec = {1, 2, 3};
    m.b.hessVec = {10, 20, 30};
    std::vector<double> v{1, 1, 1}, hv(3, 0.0);
    ASSERT_EQ(invokeHessCallbacks(m.ctx, m.model(), ZV_EVALHV, x.data(), lambda.data(), 1.0, v.data(), nullptr,
                                  hv.data()), 0);
    EXPECT_EQ(hv, (std::vector<double>{11, 22, 33}));
    EXPECT_EQ(m.a.in.vec, v.data());
    EXPECT_EQ(m.a.sigma, 1.0);
    EXPECT_EQ(m.a.out.hess, nullptr);
}

TEST(ZvInvoke, ResidualsFoldByTheirListsAndPositions)
{
    TwoResidualRecords m;
    m.a.rsd = {1, 2};
    m.b.rsd = {30};
    const std::vector<double> x{1, 1};
    std::vector<double> r(2, 0.0);
    ASSERT_EQ(invokeRsdCallbacks(m.ctx, m.model(), x.data(), r.data()), 0);
    EXPECT_EQ(r, (std::vector<double>{1, 32}));
    EXPECT_EQ(m.a.in.type, ZV_EVALRSD);
    /* The single-record form asks only its record. */
    std::fill(r.begin(), r.end(), 0.0);
    ASSERT_EQ(invokeRsdCallback(m.ctx, m.cbB, x.data(), r.data()), 0);
    EXPECT_EQ(r, (std::vector<double>{0, 30}));
    EXPECT_EQ(m.a.calls, 1);

    /* Both records declared (1, 0): one assembled entry receives both. */
    m.a.rsdJac = {4};
    m.b.rsdJac = {0.5};
    ASSERT_EQ(m.ctx->nnzRsdJac, 1);
    double rsdJac = 0;
    ASSERT_EQ(invokeRsdJacCallbacks(m.ctx, m.model(), x.data(), &rsdJac), 0);
    EXPECT_EQ(rsdJac, 4.5);
    EXPECT_EQ(m.b.in.type, ZV_EVALRSDJAC);
}

TEST(ZvInvoke, ValuesWithGradientsOnlyForRecordsWithUserGradients)
{
    TwoRecords m;
    m.ctx->eval_fcga = 1;
    ASSERT_EQ(ZV_set_cb_gradopt(m.ctx, m.cbB, 2), 0);
    m.a.c = {1, 2};
    m.a.objGrad = {7, 8};
    m.a.jac = {1.5, 2.5};
    m.b.c = {3};
    const std::vector<double> x{1, 2, 3};
    double obj = 0;
    std::vector<double> c(2, 0.0), g(3, 0.0), jac(3, 0.0);
    ASSERT_EQ(invokeFuncCallbacks(m.ctx, m.model(), x.data(), &obj, c.data(), g.data(), jac.data()), 0);
    EXPECT_EQ(m.a.in.type, ZV_EVALFCGA);
    EXPECT_NE(m.a.out.objGrad, nullptr);
    EXPECT_NE(m.a.out.jac, nullptr);
    EXPECT_EQ(m.b.in.type, ZV_EVALFC);
    EXPECT_EQ(m.b.out.objGrad, nullptr);
    EXPECT_EQ(m.b.out.jac, nullptr);
    EXPECT_EQ(c, (std::vector<double>{2, 4}));
    EXPECT_EQ(g, (std::vector<double>{8, 0, 7}));
    EXPECT_EQ(jac[m.jacSlot(1, 0)], 1.5);

    /* Single-record values for finite differences never ask for gradients. */
    ASSERT_EQ(invokeFuncCallback(m.ctx, m.cbA, x.data(), &obj, c.data()), 0);
    EXPECT_EQ(m.a.in.type, ZV_EVALFC);
    EXPECT_EQ(m.b.calls, 1);
}

/* ---- What is not called ------------------------------------------------------------ */

TEST(ZvInvoke, RecordsWithoutUserGradientsOrWithABadCodeAreNotCalled)
{
    TwoRecords m;
    const std::vector<double> x{1, 2, 3};
    std::vector<double> g(3, 0.0), jac(3, 0.0), hess(8, 0.0), lambda(5, 1.0);
    ASSERT_EQ(ZV_set_cb_gradopt(m.ctx, m.cbA, 2), 0);
    ASSERT_EQ(ZV_set_cb_gradopt(m.ctx, m.cbB, 3), 0);
    EXPECT_EQ(invokeGradCallbacks(m.ctx, m.model(), x.data(), g.data(), jac.data()), 0);
    EXPECT_EQ(invokeHessCallbacks(m.ctx, m.model(), 5, x.data(), lambda.data(), 1.0, nullptr, hess.data(), nullptr),
              -500);
    EXPECT_EQ(m.a.calls + m.b.calls, 0);
    EXPECT_EQ(m.printed(), "");

    /* Every record is asked for the Hessian, whatever its gradient mode; a
     * missing routine is reported once and the other record still folds. */
    m.cbA->hessCallback = nullptr;
    m.b.hess = {10};
    EXPECT_EQ(invokeHessCallbacks(m.ctx, m.model(), ZV_EVALH, x.data(), lambda.data(), 1.0, nullptr, hess.data(),
                                  nullptr), -500);
    EXPECT_EQ(m.printed(), "ERROR: User routine for hess_callback undefined.\n");
    EXPECT_EQ(hess[m.hessSlot(0, 0)], 10.0);

    /* A model without records calls nothing and succeeds. */
    StructInstance empty(2, 1);
    double obj = 0, c = 0;
    EXPECT_EQ(invokeFuncCallbacks(empty.ctx, empty.model(), x.data(), &obj, &c, nullptr, nullptr), 0);
    EXPECT_EQ(invokeHessCallbacks(empty.ctx, empty.model(), ZV_EVALH, x.data(), lambda.data(), 1.0, nullptr,
                                  hess.data(), nullptr), 0);
}
