/* The start point of non-convex QPs and QCQPs: the auxiliary model of each
 * strategy (read back from the child's model record and its ZV_ getters),
 * the reformulation of product and square terms, the eigenvalue
 * convexification against LAPACK's own decomposition, and whole solves
 * whose optima have closed forms. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "api/zelvio.h"
#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "context/zlvRecovery.h"
#include "presolve/presolveDriver.h"
#include "presolve/presolveNcvx.h"
#include "testSupport.h"

extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
                       double *work, const int *lwork, int *info, size_t, size_t);

namespace {

const double kBig = ZV_INFBOUND;

struct Term {
    int con; /* -1 objective */
    int i, j;
    double c; /* user coefficient: c x_i x_j */
};

/* A model stated through the ZV_ API: n variables with bounds, constraints
 * with bounds, linear and quadratic terms. */
struct Model {
    int n = 0;
    std::vector<double> lo, up, cLo, cUp;
    std::vector<std::tuple<int, int, double>> linear; /* (con or -1, var, coef) */
    std::vector<Term> quad;
    int goal = ZLV_OBJGOAL_MINIMIZE;
    std::vector<double> x0;
};

class Parent {
public:
    explicit Parent(const Model &m, int strategy = 0, int maxit = 0)
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        ctx->putsCallback = &CapturedOutput::callback;
        ctx->putsUserData = &out;
        std::vector<int> idx(m.n + m.cLo.size() + 1);
        ZV_add_vars(ctx, m.n, idx.data());
        ZV_set_var_lobnds_all(ctx, m.lo.data());
        ZV_set_var_upbnds_all(ctx, m.up.data());
        const int nc = static_cast<int>(m.cLo.size());
        if (nc > 0) {
            ZV_add_cons(ctx, nc, idx.data());
            ZV_set_con_lobnds_all(ctx, m.cLo.data());
            ZV_set_con_upbnds_all(ctx, m.cUp.data());
        }
        for (auto [c, v, a] : m.linear) {
            if (c < 0) ZV_add_obj_linear_term(ctx, v, a);
            else ZV_add_con_linear_term(ctx, c, v, a);
        }
        for (const Term &t : m.quad) {
            if (t.con < 0) ZV_add_obj_quadratic_term(ctx, t.i, t.j, t.c);
            else ZV_add_con_quadratic_term(ctx, t.con, t.i, t.j, t.c);
        }
        ZV_set_obj_goal(ctx, m.goal);
        if (!m.x0.empty()) ZV_set_var_primal_init_values_all(ctx, m.x0.data());
        ZV_set_int_param_by_name(ctx, "ncvx_qcqp_init", strategy);
        if (maxit > 0) ZV_set_int_param_by_name(ctx, "maxit", maxit);
    }
    ~Parent() { ZV_free(&ctx); }
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
};

/* What the child states, read back from its model record. */
struct ChildView {
    int nV = 0, nC = 0;
    std::vector<double> lo, up, cLo, cUp;
    std::map<int, double> objLin;
    std::map<std::pair<int, int>, double> objQuad;          /* user coefficients, i <= j */
    std::map<std::pair<int, int>, double> conLin;           /* (con, var) */
    std::map<std::tuple<int, int, int>, double> conQuad;    /* (con, i, j) */
    std::vector<const ZV_l2norm_record *> cones;
    double opttol = 0, feastol = 0;
    int maxit = 0, goal = -1;

    explicit ChildView(ZLV_context *child)
    {
        EXPECT_EQ(ZV_get_number_vars(child, &nV), 0);
        EXPECT_EQ(ZV_get_number_cons(child, &nC), 0);
        lo.resize(nV);
        up.resize(nV);
        ZV_get_var_lobnds_all(child, lo.data());
        ZV_get_var_upbnds_all(child, up.data());
        cLo.resize(nC);
        cUp.resize(nC);
        if (nC > 0) {
            ZV_get_con_lobnds_all(child, cLo.data());
            ZV_get_con_upbnds_all(child, cUp.data());
        }
        const ZV_model_record *m = child->model;
        const ZV_linear_structure *l = m->linStruct;
        for (int64_t k = 0; k < l->objTermCount; ++k) objLin[l->objVars[k]] += l->objCoefs[k];
        for (int64_t k = 0; k < m->jacEntryCount; ++k)
            if (m->jacEntrySource[k] == 1) conLin[{m->jacEntryCons[k], m->jacEntryVars[k]}] += m->jacEntryValues[k];
        for (int64_t k = 0; k < m->hessEntryCount; ++k) {
            const int a = m->hessEntryVars1[k], b = m->hessEntryVars2[k];
            const double c = a == b ? 0.5 * m->hessEntryValues[k] : m->hessEntryValues[k];
            if (m->hessEntryWork[k] < 0) objQuad[{a, b}] += c;
            else conQuad[{m->hessEntryWork[k], a, b}] += c;
        }
        for (int32_t k = 0; k < m->numL2norm; ++k) cones.push_back(m->l2normRecords[k]);
        opttol = child->opttol;
        feastol = child->feastol;
        maxit = child->maxit;
        goal = child->objGoal;
    }
    double objQ(int i, int j) const { return value(objQuad, std::make_pair(std::min(i, j), std::max(i, j))); }
    double conQ(int r, int i, int j) const
    {
        auto it = conQuad.find({r, std::min(i, j), std::max(i, j)});
        return it == conQuad.end() ? 0.0 : it->second;
    }
    double conL(int r, int v) const { return value(conLin, std::make_pair(r, v)); }
    double objL(int v) const
    {
        auto it = objLin.find(v);
        return it == objLin.end() ? 0.0 : it->second;
    }
    template <class M, class K>
    static double value(const M &map, const K &key)
    {
        auto it = map.find(key);
        return it == map.end() ? 0.0 : it->second;
    }
    /* Nonzero entries only: a term that sums to zero is no term. */
    size_t objQuadCount() const
    {
        size_t c = 0;
        for (auto &[k, v] : objQuad) c += std::fabs(v) > 1e-14;
        return c;
    }
};

/* Solves the parent once without a start strategy (the model record, the
 * app_ arrays and the convexity flags are then those every later call
 * sees), then builds the child of `strategy`. */
struct Built {
    explicit Built(const Model &m, int strategy, int blasoption = 1) : parent(m, 0)
    {
        ZV_set_int_param_by_name(parent.ctx, "blasoption", blasoption);
        ZV_set_int_param_by_name(parent.ctx, "outlev", 0);
        ZV_solve(parent.ctx);
        zlvGuard(parent.ctx, [&] {
            child = buildNcvxAuxModel(parent.ctx, strategy, &print);
            return 0;
        });
    }
    ~Built()
    {
        if (child != nullptr) ZV_free(&child);
    }
    Parent parent;
    NcvxAuxPrint print{nullptr, nullptr, 0};
    ZLV_context *child = nullptr;
};

Model unitBoxProduct(double lo, double up)
{
    Model m;
    m.n = 2;
    m.lo = {lo, lo};
    m.up = {up, up};
    m.quad = {{-1, 0, 1, 1.0}};
    return m;
}

/* ---- Reformulation of product and square terms --------------------------- */

TEST(NcvxReformulation, ProductOnTheUnitBoxUnderLinearGetsThreeEnvelopeRows)
{
    Built b(unitBoxProduct(0, 1), 1);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3);
    ASSERT_EQ(v.nC, 3);
    /* w = x y: lower bound 0 from the pair (0, 0), no upper bound. */
    EXPECT_EQ(v.lo[2], 0.0);
    EXPECT_EQ(v.up[2], kBig);
    EXPECT_EQ(v.objL(2), 1.0);
    EXPECT_EQ(v.objQuadCount(), 0u);
    /* w - x - y >= -1, w - x <= 0, w - y <= 0, in this order. */
    EXPECT_EQ(v.conL(0, 2), 1.0);
    EXPECT_EQ(v.conL(0, 0), -1.0);
    EXPECT_EQ(v.conL(0, 1), -1.0);
    EXPECT_EQ(v.cLo[0], -1.0);
    EXPECT_EQ(v.cUp[0], kBig);
    EXPECT_EQ(v.conL(1, 2), 1.0);
    EXPECT_EQ(v.conL(1, 0), -1.0);
    EXPECT_EQ(v.conL(1, 1), 0.0);
    EXPECT_EQ(v.cUp[1], 0.0);
    EXPECT_EQ(v.conL(2, 1), -1.0);
    EXPECT_EQ(v.conL(2, 0), 0.0);
    EXPECT_EQ(v.cUp[2], 0.0);
    /* The child's own settings. */
    EXPECT_EQ(v.goal, ZLV_OBJGOAL_MINIMIZE);
    EXPECT_EQ(v.maxit, 1000);
    EXPECT_DOUBLE_EQ(v.opttol, 100 * b.parent.ctx->opttol);
    EXPECT_DOUBLE_EQ(v.feastol, 100 * b.parent.ctx->feastol);
}

TEST(NcvxReformulation, FreeProductIsDroppedUnderLinearAndPenalisedUnderHybrid)
{
    {
        Built b(unitBoxProduct(-kBig, kBig), 1);
        ASSERT_NE(b.child, nullptr);
        ChildView v(b.child);
        EXPECT_EQ(v.nV, 2);
        EXPECT_EQ(v.nC, 0);
        EXPECT_TRUE(v.objLin.empty());
        EXPECT_EQ(v.objQuadCount(), 0u);
    }
    for (int strategy : {2, -1, 3}) {
        SCOPED_TRACE(strategy);
        Built b(unitBoxProduct(-kBig, kBig), strategy);
        ASSERT_NE(b.child, nullptr);
        ChildView v(b.child);
        ASSERT_EQ(v.nV, 3);
        ASSERT_EQ(v.nC, 1);
        /* sigma (x y - w) >= 0 with sigma 1 (minimised, c >= 0); the
         * objective gains rho (x y - w) with rho = q = 1, beside c w. */
        EXPECT_EQ(v.cLo[0], 0.0);
        EXPECT_EQ(v.conQ(0, 0, 1), 1.0);
        EXPECT_EQ(v.conL(0, 2), -1.0);
        EXPECT_EQ(v.objQ(0, 1), 1.0);
        EXPECT_EQ(v.objL(2), 0.0); /* c w - rho w */
    }
}

TEST(NcvxReformulation, SquareGetsOnlyBoundsAndConvexSquaresStay)
{
    /* min x^2 with -2 <= x <= 1 under linear: w in [0, 4], no row. */
    Model sq;
    sq.n = 1;
    sq.lo = {-2};
    sq.up = {1};
    sq.quad = {{-1, 0, 0, 1.0}};
    {
        Built b(sq, 1);
        ASSERT_NE(b.child, nullptr);
        ChildView v(b.child);
        ASSERT_EQ(v.nV, 2);
        EXPECT_EQ(v.nC, 0);
        EXPECT_EQ(v.lo[1], 0.0);
        EXPECT_EQ(v.up[1], 4.0);
        EXPECT_EQ(v.objL(1), 1.0);
    }
    /* min 3x^2 - 2 y z (y, z in [0, 1]) under hybrid: 3x^2 stays, y z is
     * replaced with envelope rows. */
    Model mixed;
    mixed.n = 3;
    mixed.lo = {-1, 0, 0};
    mixed.up = {1, 1, 1};
    mixed.quad = {{-1, 0, 0, 3.0}, {-1, 1, 2, -2.0}};
    {
        Built b(mixed, 2);
        ASSERT_NE(b.child, nullptr);
        ChildView v(b.child);
        ASSERT_EQ(v.nV, 4);
        EXPECT_EQ(v.objQ(0, 0), 3.0);
        EXPECT_EQ(v.objQ(1, 2), 0.0);
        EXPECT_EQ(v.objL(3), -2.0);
        /* Pairs (0,0) and (1,1), (0,1), (1,0): three rows and w >= 0. */
        EXPECT_EQ(v.nC, 3);
        EXPECT_EQ(v.lo[3], 0.0);
    }
    /* Under penalty the same term gets a penalty row: no envelope rows. */
    {
        Built b(mixed, 3);
        ASSERT_NE(b.child, nullptr);
        ChildView v(b.child);
        EXPECT_EQ(v.nC, 1);
        EXPECT_EQ(v.cLo[0], 0.0);
        /* minimised, c < 0: sigma -1; rho = q = 6, the largest stored
         * coefficient (3 x^2 is stored as 6). */
        EXPECT_EQ(v.conQ(0, 1, 2), -1.0);
        EXPECT_EQ(v.conL(0, 3), 1.0);
        EXPECT_EQ(v.objQ(1, 2), -6.0);
        EXPECT_EQ(v.objL(3), -2.0 + 6.0);
    }
}

TEST(NcvxReformulation, ConstraintWithOnlyALowerBoundKeepsItsConcaveSquare)
{
    /* min x + y  s.t.  x^2 - y^2 >= 1 (not convex: x^2 is not concave). */
    Model m;
    m.n = 2;
    m.lo = {-2, -2};
    m.up = {2, 2};
    m.cLo = {1};
    m.cUp = {kBig};
    m.linear = {{-1, 0, 1.0}, {-1, 1, 1.0}};
    m.quad = {{0, 0, 0, 1.0}, {0, 1, 1, -1.0}};
    m.x0 = {1.5, 0.5};
    Built b(m, 2);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3);
    EXPECT_EQ(v.nC, 1);
    EXPECT_EQ(v.conQ(0, 1, 1), -1.0); /* -y^2 stays */
    EXPECT_EQ(v.conQ(0, 0, 0), 0.0);  /* x^2 became w */
    EXPECT_EQ(v.conL(0, 2), 1.0);
    EXPECT_EQ(v.lo[2], 0.0);
    EXPECT_EQ(v.up[2], 4.0);
    EXPECT_EQ(v.objL(0), 1.0);
    EXPECT_EQ(v.objL(1), 1.0);
    EXPECT_EQ(v.cLo[0], 1.0);
}

/* ---- Eigenvalue convexification ------------------------------------------- */

/* LAPACK's own decomposition of a dense symmetric matrix (upper triangle). */
void eigen(int d, std::vector<double> a, std::vector<double> &lambda, std::vector<double> &vectors)
{
    lambda.assign(d, 0.0);
    int lwork = 3 * d, info = 0;
    std::vector<double> work(lwork);
    dsyev_("V", "U", &d, a.data(), &d, lambda.data(), work.data(), &lwork, &info, 1, 1);
    ASSERT_EQ(info, 0);
    vectors = a;
}

TEST(NcvxEigen, DifferenceOfSquaresBecomesSquareMinusOneCone)
{
    /* min x^2 - y^2 on [-1, 2] x [-3, 1]: x^2 - v, y^2 <= v, v <= R. */
    Model m;
    m.n = 2;
    m.lo = {-1, -3};
    m.up = {2, 1};
    m.quad = {{-1, 0, 0, 1.0}, {-1, 1, 1, -1.0}};
    Built b(m, 4);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3);
    ASSERT_EQ(v.nC, 1);
    EXPECT_NEAR(v.objQ(0, 0), 1.0, 1e-14);
    EXPECT_NEAR(v.objQ(1, 1), 0.0, 1e-14);
    EXPECT_NEAR(v.objQ(0, 1), 0.0, 1e-14);
    EXPECT_NEAR(v.objL(2), -1.0, 1e-14);
    const double R = 2 * 2 + 3 * 3;
    EXPECT_EQ(v.lo[2], 0.0);
    EXPECT_EQ(v.up[2], R);
    ASSERT_EQ(v.cones.size(), 1u);
    const ZV_l2norm_record *c = v.cones[0];
    EXPECT_EQ(c->indexCon, 0);
    ASSERT_EQ(c->nCoords, 2);
    ASSERT_EQ(c->nnz, 3);
    EXPECT_EQ(c->constants[0], 1.0);
    EXPECT_EQ(c->constants[1], 0.0);
    std::map<std::pair<int, int>, double> a;
    for (int64_t k = 0; k < c->nnz; ++k) a[{c->indexCoords[k], c->indexVars[k]}] += c->coefs[k];
    EXPECT_EQ((a[{0, 2}]), -1.0);
    EXPECT_NEAR(std::fabs((a[{1, 1}])), 2.0, 1e-14);
    EXPECT_NEAR((a[{1, 0}]), 0.0, 1e-14);
    EXPECT_EQ(v.conL(0, 2), -1.0);
    EXPECT_EQ(v.cUp[0], 1.0);
}

TEST(NcvxEigen, MaximisedProductKeepsItsConcavePartAndOneCone)
{
    /* max x y: -1/4 (x - y)^2 + 1/2 v with 1/2 (x + y)^2 <= v. */
    Model m = unitBoxProduct(-1, 1);
    m.goal = ZLV_OBJGOAL_MAXIMIZE;
    Built b(m, 4);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3);
    EXPECT_NEAR(v.objQ(0, 0), -0.25, 1e-14);
    EXPECT_NEAR(v.objQ(1, 1), -0.25, 1e-14);
    EXPECT_NEAR(v.objQ(0, 1), 0.5, 1e-14);
    EXPECT_NEAR(v.objL(2), 0.5, 1e-14);
    EXPECT_EQ(v.goal, ZLV_OBJGOAL_MAXIMIZE);
    ASSERT_EQ(v.cones.size(), 1u);
    const ZV_l2norm_record *c = v.cones[0];
    double cx = 0, cy = 0;
    for (int64_t k = 0; k < c->nnz; ++k) {
        if (c->indexCoords[k] != 1) continue;
        (c->indexVars[k] == 0 ? cx : cy) += c->coefs[k];
    }
    /* 2 u with u = +-(1, 1)/sqrt(2). */
    EXPECT_NEAR(cx, cy, 1e-14);
    EXPECT_NEAR(std::fabs(cx), std::sqrt(2.0), 1e-14);
}

TEST(NcvxEigen, IndefiniteRowIsRebuiltFromLapacksDecomposition)
{
    /* A 3 x 3 indefinite objective: the child's positive part P and the
     * cones' eigenvectors and eigenvalues give back Q = P + sum lambda u u';
     * P matches the positive part LAPACK gives for Q. */
    Model m;
    m.n = 3;
    m.lo = {-1, -1, -1};
    m.up = {1, 1, 1};
    m.quad = {{-1, 0, 0, 1.0}, {-1, 0, 1, 3.0}, {-1, 1, 2, -2.0}, {-1, 2, 2, 0.5}, {-1, 0, 2, 1.0}};
    std::vector<double> Q(9, 0.0);
    for (const Term &t : m.quad) {
        if (t.i == t.j) Q[t.i + 3 * t.j] += t.c;
        else Q[t.i + 3 * t.j] += 0.5 * t.c;
    }
    std::vector<double> lambda, U;
    eigen(3, Q, lambda, U);
    int negatives = 0;
    for (double l : lambda) negatives += l < 0;
    ASSERT_GT(negatives, 0);
    ASSERT_LT(negatives, 3);

    Built b(m, 4);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3 + negatives);
    ASSERT_EQ(static_cast<int>(v.cones.size()), negatives);
    for (int a = 0; a < 3; ++a) {
        for (int c = a; c < 3; ++c) {
            double P = 0.0;
            for (int k = 0; k < 3; ++k)
                if (lambda[k] > 0) P += lambda[k] * U[a + 3 * k] * U[c + 3 * k];
            /* The child reads P as user terms: P_aa x_a^2, 2 P_ac x_a x_c. */
            EXPECT_NEAR(v.objQ(a, c), a == c ? P : 2 * P, 1e-12) << a << c;
            double rebuilt = v.objQ(a, c) / (a == c ? 1.0 : 2.0);
            for (int t = 0; t < negatives; ++t) {
                const ZV_l2norm_record *cone = v.cones[t];
                double ua = 0, uc = 0;
                for (int64_t k = 0; k < cone->nnz; ++k) {
                    if (cone->indexCoords[k] != 1) continue;
                    if (cone->indexVars[k] == a) ua = cone->coefs[k] / 2;
                    if (cone->indexVars[k] == c) uc = cone->coefs[k] / 2;
                }
                rebuilt += v.objL(3 + t) * ua * uc; /* lambda_t u u' */
                EXPECT_NEAR(v.objL(3 + t), lambda[t], 1e-12);
            }
            EXPECT_NEAR(rebuilt, Q[a + 3 * c], 1e-12) << a << c;
        }
    }
}

TEST(NcvxEigen, OtherBlasBackEndsConvexifyNothing)
{
    /* Like linear, but a convex square stays: min x^2 - y^2 under cvxquad
     * without the linked LAPACK keeps x^2 and replaces -y^2. */
    Model m;
    m.n = 2;
    m.lo = {-1, -3};
    m.up = {2, 1};
    m.quad = {{-1, 0, 0, 1.0}, {-1, 1, 1, -1.0}};
    Built b(m, 4, 0);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    EXPECT_TRUE(v.cones.empty());
    ASSERT_EQ(v.nV, 3);
    EXPECT_EQ(v.objQ(0, 0), 1.0);
    EXPECT_EQ(v.objL(2), -1.0);
    EXPECT_EQ(v.up[2], 9.0);
}

TEST(NcvxEigen, UnboundedVariablePricesItsCone)
{
    Model m;
    m.n = 2;
    m.lo = {-1, -kBig};
    m.up = {2, kBig};
    m.cLo = {-1};
    m.cUp = {1};
    m.linear = {{0, 1, 1.0}};
    m.quad = {{-1, 0, 0, 1.0}, {-1, 1, 1, -1.0}};
    Built b(m, 4);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    ASSERT_EQ(v.nV, 3);
    EXPECT_EQ(v.up[2], kBig);
    /* -v from the eigenvalue, +q v for the missing box (q = 2: stored). */
    EXPECT_NEAR(v.objL(2), -1.0 + 2.0, 1e-14);
}

/* ---- Whole solves ---------------------------------------------------------- */

/* min -x^2 on [-1, 2] from x0 = -0.9: a local method ends at the local
 * minimum x = -1 (f = -1); the global minimum is x = 2 (f = -4). */
Model concaveLine()
{
    Model m;
    m.n = 1;
    m.lo = {-1};
    m.up = {2};
    m.quad = {{-1, 0, 0, -1.0}};
    m.x0 = {-0.9};
    return m;
}

const char kLine[] = "Zelvio set start point with the strategy specified by ncvx_qcqp_init.\n";

TEST(NcvxStart, EveryStrategyPrintsItsLineAndEndsAtAVerifiedMinimum)
{
    {
        Parent p(concaveLine(), 0);
        ASSERT_EQ(ZV_solve(p.ctx), 0);
        EXPECT_EQ(p.out.text.find(kLine), std::string::npos);
        EXPECT_NEAR(p.ctx->app_x[0], -1.0, 1e-5);
    }
    for (int strategy : {1, 2, 3, 4}) {
        SCOPED_TRACE(strategy);
        Parent p(concaveLine(), strategy);
        ASSERT_EQ(ZV_solve(p.ctx), 0) << p.out.text;
        EXPECT_NE(p.out.text.find(kLine), std::string::npos);
        double obj = 0;
        ASSERT_EQ(ZV_get_obj_value(p.ctx, &obj), 0);
        const double x = p.ctx->app_x[0];
        EXPECT_TRUE(std::fabs(x + 1) < 1e-5 || std::fabs(x - 2) < 1e-5) << x;
        EXPECT_NEAR(obj, -x * x, 1e-9);
    }
    /* The eigenvalue relaxation max v, x^2 <= v <= 4, can only be met at
     * x = 2: its start point gives the global minimum. */
    Parent p(concaveLine(), 4);
    ASSERT_EQ(ZV_solve(p.ctx), 0);
    EXPECT_NEAR(p.ctx->app_x[0], 2.0, 1e-5);
}

TEST(NcvxStart, StartPointIsTheChildsSolution)
{
    /* min x y on the unit box: the child under linear minimises w over the
     * envelope, so its points satisfy x + y <= 1 (w >= x + y - 1 and w = 0);
     * the solve from there ends at a global minimum f = 0. */
    Parent p(unitBoxProduct(0, 1), 1);
    ASSERT_EQ(ZV_solve(p.ctx), 0);
    double obj = 1;
    ASSERT_EQ(ZV_get_obj_value(p.ctx, &obj), 0);
    EXPECT_NEAR(obj, 0.0, 1e-5);
    std::vector<double> x(2, 0.25);
    int copied = -1;
    zlvGuard(p.ctx, [&] {
        p.ctx->ncvxQcqpInitInUse = 1;
        copied = computeNcvxQcqpStart(p.ctx, x.data());
        return 0;
    });
    ASSERT_EQ(copied, 1);
    EXPECT_LE(x[0] + x[1], 1.0 + 1e-4);
    EXPECT_GE(x[0], -1e-6);
    EXPECT_GE(x[1], -1e-6);
    /* Strategy 0 and a legacy-API instance leave the point alone. */
    const std::vector<double> before = x;
    zlvGuard(p.ctx, [&] {
        p.ctx->ncvxQcqpInitInUse = 0;
        copied = computeNcvxQcqpStart(p.ctx, x.data());
        return 0;
    });
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(x, before);
    CapturedOutput out;
    ZLV_context *legacy = newCapturingContext(&out);
    legacy->ncvxQcqpInitInUse = 2;
    EXPECT_EQ(buildNcvxAuxModel(legacy, 2, nullptr), nullptr);
    ZLV_free(&legacy);
}

TEST(NcvxStart, QcqpConstraintFlagsAreCompletedForLaterReaders)
{
    /* min x^2 + y^2  s.t.  x y >= 1 (not convex as a quadratic row),
     * x^2 + y^2 <= 8 (convex), x, y in [0.1, 10]: the optimum is (1, 1),
     * f = 2. */
    Model m;
    m.n = 2;
    m.lo = {0.1, 0.1};
    m.up = {10, 10};
    m.cLo = {1, -kBig};
    m.cUp = {kBig, 8};
    m.quad = {{-1, 0, 0, 1.0}, {-1, 1, 1, 1.0}, {0, 0, 1, 1.0}, {1, 0, 0, 1.0}, {1, 1, 1, 1.0}};
    m.x0 = {5, 0.3};
    for (int strategy : {-1, 1, 2, 3, 4}) {
        SCOPED_TRACE(strategy);
        Parent p(m, strategy);
        ASSERT_EQ(ZV_solve(p.ctx), 0) << p.out.text;
        EXPECT_NE(p.out.text.find(kLine), std::string::npos);
        EXPECT_NEAR(p.ctx->app_x[0], 1.0, 1e-5);
        EXPECT_NEAR(p.ctx->app_x[1], 1.0, 1e-5);
    }
    Built b(m, 2);
    ASSERT_NE(b.child, nullptr);
    ChildView v(b.child);
    /* The convex row and the convex objective stay as they are; x y is
     * replaced with envelope rows over the box. */
    EXPECT_EQ(v.conQ(1, 0, 0), 1.0);
    EXPECT_EQ(v.conQ(1, 1, 1), 1.0);
    EXPECT_EQ(v.conQ(0, 0, 1), 0.0);
    EXPECT_EQ(v.objQ(0, 0), 1.0);
    EXPECT_EQ(v.conL(0, 2), 1.0);
    EXPECT_EQ(v.nV, 3);
    EXPECT_EQ(v.nC, 2 + 4);
    ASSERT_NE(b.parent.ctx->conQuadConvex, nullptr);
    EXPECT_EQ(b.parent.ctx->conQuadConvex[0], 0);
    EXPECT_EQ(b.parent.ctx->conQuadConvex[1], 1);
}

} // namespace
