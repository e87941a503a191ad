/* Quasi-Newton approximations: dense BFGS and SR1 against the secant
 * equation, the compact limited-memory BFGS against the same number of
 * dense BFGS updates of sigma I (Byrd, Nocedal and Schnabel 1994), its
 * rollback, and the Woodbury correction against a dense KKT solve. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "linalg/zlvQuasiNewton.h"
#include "linalgTestSupport.h"

namespace {

using namespace linalgtest;

Dense zeros(int n) { return Dense(n, Vec(n, 0.0)); }

/* The textbook BFGS update B <- B - B s s^T B / s^T B s + y y^T / s^T y. */
void denseBfgs(Dense &B, const Vec &s, const Vec &y)
{
    const Vec Bs = multiply(B, s);
    const double sBs = dot(s, Bs), sy = dot(s, y);
    for (size_t i = 0; i < B.size(); i++)
        for (size_t j = 0; j < B.size(); j++) B[i][j] += -Bs[i] * Bs[j] / sBs + y[i] * y[j] / sy;
}

/* The packed upper triangle (row by row) as a full matrix. */
Dense unpack(const Vec &packed, int n)
{
    Dense B = zeros(n);
    size_t pos = 0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) B[i][j] = B[j][i] = packed[pos++];
    return B;
}

/* A symmetric positive definite matrix with a spread of eigenvalues. */
Dense randomSpd(int n, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense M = zeros(n), H = zeros(n);
    for (auto &row : M)
        for (double &v : row) v = u(rng);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++) H[i][j] += M[k][i] * M[k][j];
            if (i == j) H[i][j] += 0.5 + i;
        }
    return H;
}

class QuasiNewton : public ContextTest {
protected:
    QuasiNewton() : ContextTest(2) {}
    void TearDown() override
    {
        releaseLbfgsMemory(ctx);
        ContextTest::TearDown();
    }

    /* An internal problem of n variables without constraints whose
     * objective gradients at the new and the previous iterate are given. */
    void setGradients(const Vec &gNew, const Vec &gOld)
    {
        const int n = static_cast<int>(gNew.size());
        objGrad = gNew;
        prevGrad = gOld;
        lambda.assign(static_cast<size_t>(n) + m, 0.0);
        ctx->pre_n = n;
        ctx->pre_m = m;
        ctx->pre_objGrad = objGrad.data();
        ctx->prevObjGrad = prevGrad.data();
        ctx->pre_lambda = lambda.data();
        ctx->pre_nnzJ = 0;
    }
    void detachProblem()
    {
        ctx->pre_objGrad = ctx->prevObjGrad = ctx->pre_lambda = nullptr;
        ctx->pre_jac = ctx->prevJac = nullptr;
        ctx->pre_jacIndexCons = ctx->pre_jacIndexVars = nullptr;
    }

    /* One dense update (modes 2 and 3) with step s on a quadratic whose
     * gradient is H x; the previous iterate is x. */
    void denseUpdate(int mode, const Dense &H, const Vec &x, const Vec &s, int counter, Vec &B, Vec &y)
    {
        const int n = static_cast<int>(s.size());
        Vec xNew(n);
        for (int i = 0; i < n; i++) xNew[i] = x[i] + s[i];
        setGradients(multiply(H, xNew), multiply(H, x));
        gradNew.assign(n, 0.0);
        gradOld.assign(n, 0.0);
        y.assign(n, 0.0);
        Vec Bs(n), r(n);
        updateQuasiNewton(ctx, n, gradNew.data(), gradOld.data(), s.data(), B.data(), counter,
                          y.data(), Bs.data(), r.data(), 1, nullptr, nullptr, nullptr, 1, 1, mode);
        detachProblem();
    }

    int m = 0;
    Vec objGrad, prevGrad, lambda, gradNew, gradOld;
};

/* ---- Dense BFGS and SR1 ------------------------------------------------- */

TEST_F(QuasiNewton, DenseUpdatesSatisfyTheSecantEquationAfterEachAcceptedUpdate)
{
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        std::mt19937 rng(7);
        const int n = 5;
        const Dense H = randomSpd(n, rng);
        Vec B(n * (n + 1) / 2, -3.0), y, x = randomVector(rng, n);
        denseUpdate(mode, H, x, randomVector(rng, n), 0, B, y); /* reset */
        const Dense identity = unpack(B, n);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) EXPECT_EQ(identity[i][j], i == j ? 1.0 : 0.0);

        for (int counter = 1; counter <= 6; counter++) {
            const Vec s = randomVector(rng, n);
            denseUpdate(mode, H, x, s, counter, B, y);
            const Vec Hs = multiply(H, s);
            for (int i = 0; i < n; i++) ASSERT_NEAR(y[i], Hs[i], 1e-12); /* y = grad change */
            const Vec Bs = multiply(unpack(B, n), s);
            for (int i = 0; i < n; i++) EXPECT_NEAR(Bs[i], y[i], 1e-9 * (1 + std::fabs(y[i]))) << counter;
            for (int i = 0; i < n; i++) x[i] += s[i];
        }
        if (mode == 2) { /* BFGS on a convex quadratic stays positive definite */
            EXPECT_GT(symmetricEigenvalues(n, columnMajor(unpack(B, n)))[0], 0.0);
        }
    }
}

TEST_F(QuasiNewton, FirstBfgsUpdateAfterAResetStartsFromAScaledIdentity)
{
    /* The scale delta = min(1, s^T y / s^T s) for bfgs_scaling 0 and 2,
     * min(1, y^T y / s^T y) for 1; then one textbook BFGS update. */
    const Dense H = {{0.5, 0.1}, {0.1, 0.25}};
    const Vec x = {0.3, -0.2}, s = {1.0, 2.0};
    const Vec y = multiply(H, s);
    for (int scaling : {0, 1, 2}) {
        SCOPED_TRACE(scaling);
        ctx->bfgs_scaling = scaling;
        Vec B(3, 0.0), yOut;
        denseUpdate(2, H, x, s, 0, B, yOut);
        denseUpdate(2, H, x, s, 1, B, yOut);
        const double delta = std::fmin(1.0, scaling == 1 ? dot(y, y) / dot(s, y) : dot(s, y) / dot(s, s));
        Dense expected = {{delta, 0.0}, {0.0, delta}};
        denseBfgs(expected, s, y);
        const Dense got = unpack(B, 2);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 2; j++) EXPECT_NEAR(got[i][j], expected[i][j], 1e-14);
    }
}

TEST_F(QuasiNewton, BfgsWithoutCurvatureUsesYtYAndStaysSemiDefinite)
{
    /* s^T y = 0: the new term is y y^T / y^T y. */
    const int n = 3;
    Vec B(6, 0.0), y;
    const Dense H = {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}; /* s^T H s = 0 for s = e1 */
    const Vec x = {0.0, 0.0, 0.0}, s = {1.0, 0.0, 0.0};
    denseUpdate(2, H, x, s, 0, B, y);
    denseUpdate(2, H, x, s, 2, B, y); /* counter 2: no initial scaling */
    const Dense got = unpack(B, n);
    /* I - e1 e1^T + e2 e2^T / 1 */
    const Dense expected = {{0.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) EXPECT_NEAR(got[i][j], expected[i][j], 1e-15);
    EXPECT_GE(symmetricEigenvalues(n, columnMajor(got))[0], -1e-15);
}

TEST_F(QuasiNewton, SkippedUpdatesLeaveTheMatrixUnchanged)
{
    struct Case {
        const char *what;
        int mode;
        Dense H;
        Vec s;
    } cases[] = {
        /* B = I, y = s + e2: r = e2 is orthogonal to s. */
        {"SR1 with r^T s = 0", 3, {{1.0, 0.0}, {1.0, 1.0}}, {1.0, 0.0}},
        {"BFGS with s = 0", 2, {{2.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0}},
        {"BFGS with y = 0", 2, {{0.0, 0.0}, {0.0, 0.0}}, {1.0, 1.0}},
        {"SR1 with y = B s", 3, {{1.0, 0.0}, {0.0, 1.0}}, {1.0, 1.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vec B(3, 0.0), y;
        denseUpdate(c.mode, c.H, {0.0, 0.0}, c.s, 0, B, y);
        denseUpdate(c.mode, c.H, {0.0, 0.0}, c.s, 3, B, y);
        EXPECT_EQ(B, (Vec{1.0, 0.0, 1.0}));
    }
}

TEST_F(QuasiNewton, GradientChangeUsesMultipliersJacobiansAndTheObjectiveWeight)
{
    /* n = 2, one constraint row with Jacobian (1, 2) before and (3, 5)
     * after, lambda_c = 2, bound multipliers (0.5, -1) cancel in y. */
    const Vec gNew = {1.0, 4.0}, gOld = {0.5, 1.0};
    Vec jacNew = {3.0, 5.0}, jacOld = {1.0, 2.0};
    std::vector<int32_t> cons = {0, 0}, vars = {0, 1};
    struct Case {
        int penalty, dropped;
        double weight, w;
    } cases[] = {{0, 0, 0.25, 1.0}, {1, 0, 0.25, 0.25}, {1, 1, 0.25, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        m = 1;
        setGradients(gNew, gOld);
        lambda = {2.0, 0.5, -1.0};
        ctx->pre_lambda = lambda.data();
        ctx->pre_nnzJ = 2;
        ctx->pre_jac = jacNew.data();
        ctx->prevJac = jacOld.data();
        ctx->pre_jacIndexCons = cons.data();
        ctx->pre_jacIndexVars = vars.data();
        ctx->barPenaltyActive = c.penalty;
        ctx->barObjDropped = c.dropped;
        ctx->barObjWeight = c.weight;
        Vec B(3, 0.0), y(2), Bs(2), r(2), s = {1.0, 1.0};
        gradNew.assign(2, 0.0);
        gradOld.assign(2, 0.0);
        updateQuasiNewton(ctx, 2, gradNew.data(), gradOld.data(), s.data(), B.data(), 2, y.data(),
                          Bs.data(), r.data(), 1, nullptr, nullptr, nullptr, 1, 1, 2);
        EXPECT_DOUBLE_EQ(y[0], c.w * (1.0 - 0.5) + 2.0 * (3.0 - 1.0));
        EXPECT_DOUBLE_EQ(y[1], c.w * (4.0 - 1.0) + 2.0 * (5.0 - 2.0));
        EXPECT_DOUBLE_EQ(gradNew[0], c.w * 1.0 + 2.0 * 3.0 + 0.5);
        detachProblem();
    }
}

TEST_F(QuasiNewton, EnteringSwitchState2Or3ResetsAndUnknownModesChangeNothing)
{
    const Dense H = {{2.0, 0.0}, {0.0, 3.0}};
    Vec B = {4.0, 1.0, 5.0}, y;
    ctx->barSwitchState = 3;
    ctx->barItersInState3 = 0;
    denseUpdate(2, H, {0.0, 0.0}, {1.0, 1.0}, 5, B, y);
    EXPECT_EQ(B, (Vec{1.0, 0.0, 1.0}));

    ctx->barItersInState3 = 1;
    ctx->debug = 1;
    B = {4.0, 1.0, 5.0};
    denseUpdate(4, H, {0.0, 0.0}, {1.0, 1.0}, 5, B, y);
    EXPECT_EQ(B, (Vec{4.0, 1.0, 5.0}));
    EXPECT_NE(out.text.find("ERROR: undefined Quasi-Newton method!\n"), std::string::npos);
}

/* ---- Limited-memory BFGS ------------------------------------------------ */

struct Lbfgs {
    int n, lmsize, ldm;
    Vec S, Y, U;
    Lbfgs(ZLV_context *ctx, int n_, int lmsize_, int pad = 3)
        : n(n_), lmsize(lmsize_), ldm(2 * lmsize_ + pad), S(static_cast<size_t>(n_) * lmsize_, 0.0),
          Y(S.size(), 0.0), U(static_cast<size_t>(ldm) * ldm, 0.0)
    {
        allocLbfgsMemory(ctx, n, lmsize, ldm);
    }
    int add(ZLV_context *ctx, const Vec &s, const Vec &y, int counter)
    {
        return updateLbfgsMemory(ctx, n, lmsize, ldm, s.data(), dot(s, y), dot(y, y), dot(s, s),
                                 y.data(), S.data(), Y.data(), U.data(), counter, ctx->lbfgs);
    }
    Vec times(ZLV_context *ctx, const Vec &v)
    {
        Vec outV(n, 0.0);
        const ZLV_lbfgs_memory *mem = ctx->lbfgs;
        EXPECT_EQ(multiplyLbfgsVec(ctx, n, lmsize, ldm, v.data(), S.data(), Y.data(), U.data(),
                                   outV.data(), mem->sigma, mem->numPairs, mem->oldestSlot), 0);
        return outV;
    }
    /* B as a dense matrix, column by column from products with e_j. */
    Dense dense(ZLV_context *ctx)
    {
        Dense B = zeros(n);
        for (int j = 0; j < n; j++) {
            Vec e(n, 0.0);
            e[j] = 1.0;
            const Vec col = times(ctx, e);
            for (int i = 0; i < n; i++) B[i][j] = col[i];
        }
        return B;
    }
};

TEST_F(QuasiNewton, CompactLbfgsEqualsDenseBfgsUpdatesOfSigmaIdentity)
{
    std::mt19937 rng(11);
    const int n = 6, lmsize = 3;
    const Dense H = randomSpd(n, rng);
    Lbfgs lb(ctx, n, lmsize);
    std::vector<Vec> steps, changes;
    for (int update = 1; update <= 5; update++) {
        const Vec s = randomVector(rng, n), y = multiply(H, s);
        steps.push_back(s);
        changes.push_back(y);
        ASSERT_EQ(lb.add(ctx, s, y, update), 0);
        const ZLV_lbfgs_memory *mem = ctx->lbfgs;
        /* While numIters <= lmsize, sigma = min(1, s^T y / s^T s). */
        if (update <= lmsize) {
            EXPECT_DOUBLE_EQ(mem->sigma, std::fmin(1.0, dot(s, y) / dot(s, s)));
        }

        const int k = std::min(update, lmsize);
        ASSERT_EQ(mem->numPairs, k);
        Dense expected = zeros(n);
        for (int i = 0; i < n; i++) expected[i][i] = mem->sigma;
        for (int p = update - k; p < update; p++) denseBfgs(expected, steps[p], changes[p]);
        const Dense got = lb.dense(ctx);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_NEAR(got[i][j], expected[i][j], 1e-10 * (1.0 + std::fabs(expected[i][j])))
                    << "update " << update << " entry " << i << "," << j;
        /* The secant equation of the newest pair holds for the compact form too. */
        const Vec Bs = lb.times(ctx, s);
        for (int i = 0; i < n; i++) EXPECT_NEAR(Bs[i], y[i], 1e-10 * (1.0 + std::fabs(y[i])));
    }
    /* lmsize 3 after 5 updates holds the pairs of updates 3, 4 and 5. */
    const ZLV_lbfgs_memory *mem = ctx->lbfgs;
    EXPECT_EQ(mem->numUpdates, 5);
    EXPECT_EQ(mem->oldestSlot, 3);
    EXPECT_EQ(mem->newestSlot, 2);
    for (int j = 0; j < n; j++) {
        EXPECT_EQ(lb.S[static_cast<size_t>(j) * lmsize + 2], steps[2][j]);
        EXPECT_EQ(lb.S[static_cast<size_t>(j) * lmsize + 0], steps[3][j]);
        EXPECT_EQ(lb.S[static_cast<size_t>(j) * lmsize + 1], steps[4][j]);
    }
}

TEST_F(QuasiNewton, ScaleOfTheInitialMatrixFollowsBfgsScaling)
{
    /* One pair with q_h = s^T y / s^T s = 0.5 and q_i = y^T y / s^T y = 2,
     * laid over a memory whose old scale is 3. */
    const Vec s = {1.0, 0.0}, y = {0.5, std::sqrt(0.75)};
    struct Case {
        int scaling, counter;
        double sigmaOld, expected;
    } cases[] = {
        {0, 2, 3.0, 0.5},   /* counter <= lmsize: min(1, q_h) */
        {1, 2, 3.0, 1.0},   /* counter <= lmsize: min(1, q_i) */
        {0, 20, 3.0, 0.5},  /* a multiple of 10 takes m = min(q_h, q_i) even below sigma_old */
        {0, 21, 3.0, 2.0},  /* otherwise a drop is limited to min(q_i, sigma_old) */
        {0, 21, 0.25, 0.5}, /* m above sigma_old is taken */
        {2, 21, 3.0, 0.5},  /* hess: q_h */
        {1, 21, 3.0, 2.0},  /* invhess: q_i */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaling << " " << c.counter << " " << c.sigmaOld);
        ctx->bfgs_scaling = c.scaling;
        releaseLbfgsMemory(ctx);
        Lbfgs lb(ctx, 2, 4);
        ctx->lbfgs->sigma = c.sigmaOld;
        ASSERT_EQ(lb.add(ctx, s, y, c.counter), 0);
        EXPECT_NEAR(ctx->lbfgs->sigma, c.expected, 1e-15);
    }
    /* s^T y <= 0 gives sigma = 1 under every rule. */
    releaseLbfgsMemory(ctx);
    Lbfgs lb(ctx, 2, 4);
    ASSERT_EQ(lb.add(ctx, {1.0, 0.0}, {-1.0, 0.5}, 30), 0);
    EXPECT_EQ(ctx->lbfgs->sigma, 1.0);
}

struct LbfgsSnapshot {
    Vec S, Y, U, D, SS, L;
    int numUpdates, numPairs, oldestSlot, newestSlot;
    double sigma;
    LbfgsSnapshot(const Lbfgs &lb, const ZLV_lbfgs_memory *mem)
        : S(lb.S), Y(lb.Y), U(lb.U), D(mem->D, mem->D + mem->capacity),
          SS(mem->SS, mem->SS + mem->capacity * mem->capacity),
          L(mem->L, mem->L + mem->capacity * mem->capacity), numUpdates(mem->numUpdates),
          numPairs(mem->numPairs), oldestSlot(mem->oldestSlot), newestSlot(mem->newestSlot),
          sigma(mem->sigma)
    {
    }
    bool operator==(const LbfgsSnapshot &o) const
    {
        return S == o.S && Y == o.Y && U == o.U && D == o.D && SS == o.SS && L == o.L &&
               numUpdates == o.numUpdates && numPairs == o.numPairs && oldestSlot == o.oldestSlot &&
               newestSlot == o.newestSlot && sigma == o.sigma;
    }
};

TEST_F(QuasiNewton, FailedCholeskyRollsTheMemoryBackExactly)
{
    std::mt19937 rng(5);
    const int n = 4, lmsize = 3;
    const Dense H = randomSpd(n, rng);
    for (int held : {2, 4}) { /* memory not yet full, and full with a wrapped slot */
        SCOPED_TRACE(held);
        releaseLbfgsMemory(ctx);
        ctx->debug = 1;
        out.text.clear();
        Lbfgs lb(ctx, n, lmsize);
        for (int u = 1; u <= held; u++) {
            const Vec s = randomVector(rng, n);
            ASSERT_EQ(lb.add(ctx, s, multiply(H, s), u), 0);
        }
        const LbfgsSnapshot before(lb, ctx->lbfgs);
        const Vec v = randomVector(rng, n);
        const Vec productBefore = lb.times(ctx, v);

        /* A zero step makes the new diagonal entry of sigma S^T S + L D^-1 L^T
         * zero, so the factorization fails at the new pair. */
        const int code = lb.add(ctx, Vec(n, 0.0), randomVector(rng, n), held + 1);
        EXPECT_EQ(code, std::min(held + 1, lmsize));
        EXPECT_TRUE(LbfgsSnapshot(lb, ctx->lbfgs) == before);
        EXPECT_EQ(lb.times(ctx, v), productBefore);
        EXPECT_NE(out.text.find("Cholesky info = " + std::to_string(code) + "\n"), std::string::npos);
    }
}

TEST_F(QuasiNewton, LbfgsThroughTheUpdateEntryResetsUpdatesAndReportsSkips)
{
    const int n = 3, lmsize = 2, ldm = 4;
    Vec S(n * lmsize, 7.0), Y(n * lmsize, 7.0), U(ldm * ldm, 0.0), y(n), Bs(n), r(n);
    const Dense H = {{2.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 4.0}};
    auto step = [&](const Vec &s, int counter) {
        setGradients(multiply(H, s), Vec(n, 0.0));
        gradNew.assign(n, 0.0);
        gradOld.assign(n, 0.0);
        updateQuasiNewton(ctx, n, gradNew.data(), gradOld.data(), s.data(), nullptr, counter, y.data(),
                          Bs.data(), r.data(), lmsize, S.data(), Y.data(), U.data(), n, ldm, 6);
        detachProblem();
    };
    step({1.0, 1.0, 1.0}, 0);
    ASSERT_NE(ctx->lbfgs, nullptr);
    EXPECT_EQ(S, Vec(n * lmsize, 0.0));
    EXPECT_EQ(ctx->lbfgs->numPairs, 0);
    EXPECT_EQ(ctx->lbfgs->sigma, 1.0);

    step({1.0, 0.0, 0.0}, 1);
    EXPECT_EQ(ctx->lbfgs->numPairs, 1);
    /* B e1 = y for the pair just stored. */
    Vec e1 = {1.0, 0.0, 0.0}, Be1(n);
    ASSERT_EQ(multiplyLbfgsVec(ctx, n, lmsize, ldm, e1.data(), S.data(), Y.data(), U.data(),
                               Be1.data(), ctx->lbfgs->sigma, 1, ctx->lbfgs->oldestSlot), 0);
    EXPECT_NEAR(Be1[0], 2.0, 1e-14);
    EXPECT_NEAR(Be1[1], 0.0, 1e-14);

    /* A step so short that s^T s underflows makes the factorization fail. */
    ctx->debug = 1;
    step({1e-200, 0.0, 0.0}, 2);
    EXPECT_EQ(ctx->lbfgs->numPairs, 1);
    EXPECT_NE(out.text.find("Skipping L-BFGS update: Cholesky=2\n"), std::string::npos);

    /* An lmsize beyond the fixed limit is refused without touching the pairs. */
    releaseLbfgsMemory(ctx);
    const Vec Sbefore = S;
    updateQuasiNewton(ctx, n, gradNew.data(), gradOld.data(), e1.data(), nullptr, 0, y.data(),
                      Bs.data(), r.data(), ZLV_LBFGS_MAX_MEMORY + 1, S.data(), Y.data(), U.data(), n,
                      2 * (ZLV_LBFGS_MAX_MEMORY + 1), 6);
    EXPECT_EQ(ctx->lbfgs, nullptr);
    EXPECT_EQ(S, Sbefore);
}

TEST_F(QuasiNewton, LbfgsProductWithoutPairsIsTheVectorAndBadSizesAreRefused)
{
    const int n = 3, lmsize = 2, ldm = 4;
    Vec S(n * lmsize, 1.0), Y(n * lmsize, 1.0), U(ldm * ldm, 1.0), v = {1.0, -2.0, 3.0}, outV(n, 0.0);
    EXPECT_EQ(multiplyLbfgsVec(ctx, n, lmsize, ldm, v.data(), S.data(), Y.data(), U.data(), outV.data(),
                               0.25, 0, 1), 0);
    EXPECT_EQ(outV, v);
    outV.assign(n, 9.0);
    EXPECT_EQ(multiplyLbfgsVec(ctx, n, lmsize, ldm, v.data(), S.data(), Y.data(), U.data(), outV.data(),
                               1.0, 3, 1), ZLV_LBFGS_BAD_ARGS); /* k > lmsize */
    EXPECT_EQ(multiplyLbfgsVec(ctx, n, 101, 202, v.data(), S.data(), Y.data(), U.data(), outV.data(),
                               1.0, 1, 1), ZLV_LBFGS_BAD_ARGS);
    EXPECT_EQ(outV, Vec(n, 9.0));
    allocLbfgsMemory(ctx, n, lmsize, ldm);
    EXPECT_EQ(updateLbfgsMemory(ctx, n, lmsize, 3, v.data(), 1.0, 1.0, 1.0, v.data(), S.data(), Y.data(),
                                U.data(), 1, ctx->lbfgs), ZLV_LBFGS_BAD_ARGS); /* ldm < 2 lmsize */
    EXPECT_EQ(ctx->lbfgs->numUpdates, 0);
}

/* ---- Woodbury correction of KKT solves ---------------------------------- */

struct KktSystem {
    Dense K0; /* [sigma I  A^T; A  0] */
    static void solve(ZLV_context *, void *data, double *rhs)
    {
        auto *self = static_cast<KktSystem *>(data);
        const Vec b(rhs, rhs + self->K0.size());
        const Vec x = denseSolve(self->K0, b);
        std::memcpy(rhs, x.data(), sizeof(double) * x.size());
    }
};

TEST_F(QuasiNewton, WoodburyCorrectionEqualsTheKktSolveWithTheFullMatrix)
{
    const int n = 5;
    const Dense Acon = {{1.0, 2.0, 0.0, -1.0, 0.5}, {0.0, 1.0, 1.0, 3.0, -2.0}};
    struct Case {
        const char *what;
        int lmsize, updates;
        bool unconstrained;
    } cases[] = {
        {"few pairs: dot products", 10, 2, false},
        {"many pairs: one product", 3, 4, false},
        {"unconstrained: K0 = sigma I", 4, 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(3);
        const Dense H = randomSpd(n, rng);
        releaseLbfgsMemory(ctx);
        Lbfgs lb(ctx, n, c.lmsize);
        for (int u = 1; u <= c.updates; u++) {
            const Vec s = randomVector(rng, n);
            ASSERT_EQ(lb.add(ctx, s, multiply(H, s), u), 0);
        }
        const ZLV_lbfgs_memory *mem = ctx->lbfgs;
        const int m = c.unconstrained ? 0 : 2, N = n + m, k = mem->numPairs;
        ctx->isUnconstrained = c.unconstrained ? 1 : 0;

        KktSystem kkt;
        kkt.K0 = zeros(N);
        Dense Kfull = zeros(N);
        const Dense B = lb.dense(ctx);
        for (int i = 0; i < n; i++) {
            kkt.K0[i][i] = mem->sigma;
            for (int j = 0; j < n; j++) Kfull[i][j] = B[i][j];
        }
        for (int r = 0; r < m; r++)
            for (int j = 0; j < n; j++) {
                kkt.K0[n + r][j] = kkt.K0[j][n + r] = Acon[r][j];
                Kfull[n + r][j] = Kfull[j][n + r] = Acon[r][j];
            }

        const int ld = 2 * c.lmsize + 1;
        Vec F(static_cast<size_t>(ld) * ld, -5.0), Zt(static_cast<size_t>(ld) * N, -5.0),
            V(static_cast<size_t>(ld) * N, -5.0), rhs(N, -5.0);
        std::vector<int32_t> pivots(ld, 0);
        ASSERT_EQ(setupLbfgsWoodbury(ctx, n, c.lmsize, lb.ldm, ld, N, lb.S.data(), lb.Y.data(),
                                     lb.U.data(), F.data(), Zt.data(), V.data(), rhs.data(), mem->sigma,
                                     k, mem->oldestSlot, pivots.data(), &KktSystem::solve, &kkt),
                  0);

        const Vec b = randomVector(rng, N);
        Vec x = denseSolve(kkt.K0, b);
        ASSERT_EQ(applyLbfgsWoodbury(ctx, ld, N, F.data(), Zt.data(), V.data(), x.data(), k, pivots.data()), 0);
        const Vec expected = denseSolve(Kfull, b);
        for (int i = 0; i < N; i++) EXPECT_NEAR(x[i], expected[i], 1e-9 * (1.0 + std::fabs(expected[i]))) << i;
    }
    ctx->isUnconstrained = 0;
}

} // namespace
