/* nlpCutsTest.cpp -- cuts from a node's NLP relaxation: the KKT MIR and the
 * lift-and-project generators on real interior-point solves of small
 * relaxations (every cut checked against every integer point by
 * enumeration), their guards, the shared steps on small hand-made states,
 * and the transfer into a pool. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "context/zlvMemory.h"
#include "minlp/minlpCutPool.h"
#include "minlp/minlpKktMir.h"
#include "minlp/minlpLiftProject.h"
#include "minlp/minlpNlpCuts.h"
#include "minlp/minlpSeparate.h"
#include "minlpSuite.h"
#include "state/minlpCutStats.h"
#include "testSupport.h"

using minlpsuite::kInf;
using minlpsuite::Model;

namespace {

/* A node relaxation: the model with every variable continuous, loaded
 * through the older API with callbacks, in an instance marked as a MIP
 * node child that carries the integer types and the requests, as the node
 * builder leaves it. The record is also the print routine's user data. */
struct NodeRelaxation : CapturedOutput {
    Model p;
    ZLV_context *ctx = nullptr;
    std::vector<int> jacCons, jacVars, hessRows, hessCols;
    std::vector<double> x, lambda;
    int rc = 0;
    /* Evaluations allowed before every further one fails (-1: no limit). */
    int evalBudget = -1;
    int evaluations = 0;

    ~NodeRelaxation()
    {
        if (ctx != nullptr) ZLV_free(&ctx);
    }

    static int rowType(const Model &m, int row)
    {
        bool quad = false, general = false;
        for (const auto &t : m.quad) quad = quad || t.row == row;
        for (const auto &t : m.expo) general = general || t.row == row;
        return general ? 0 : quad ? 2 : 1;
    }

    /* setup runs on the loaded instance before the solve. */
    template <class Setup>
    void solve(const Model &m, Setup setup, int requests = 3)
    {
        p = m;
        const int n = p.n, mm = p.m();
        for (int i = 0; i < mm; ++i)
            for (int j = 0; j < n; ++j) {
                jacCons.push_back(i);
                jacVars.push_back(j);
            }
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) {
                hessRows.push_back(i);
                hessCols.push_back(j);
            }
        std::vector<int> cType(static_cast<size_t>(mm));
        for (int i = 0; i < mm; ++i) cType[i] = rowType(p, i);
        int objType = rowType(p, -1);
        std::vector<double> xLo = p.xLo, xUp = p.xUp, cLo = p.cLo, cUp = p.cUp, x0 = p.x0;
        for (std::vector<double> *v : {&cLo, &cUp, &xLo, &xUp})
            for (double &b : *v) b = std::max(-ZLV_INFBOUND, std::min(ZLV_INFBOUND, b));
        ctx = newCapturingContext(this);
        ASSERT_EQ(ZLV_init_problem(ctx, n, 0, objType, xLo.data(), xUp.data(), mm, cType.data(), cLo.data(),
                                   cUp.data(), static_cast<int>(jacCons.size()), jacVars.data(), jacCons.data(),
                                   static_cast<int>(hessRows.size()), hessRows.data(), hessCols.data(), x0.data(),
                                   nullptr),
                  0);
        ASSERT_EQ(ZLV_set_func_callback(ctx, func), 0);
        ASSERT_EQ(ZLV_set_grad_callback(ctx, grad), 0);
        ASSERT_EQ(ZLV_set_hess_callback(ctx, hess), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "algorithm", 1), 0);
        ASSERT_EQ(ZLV_set_int_param_by_name(ctx, "outlev", 0), 0);
        ctx->isMipNodeSolve = 1;
        allocIntArray(ctx, &ctx->mipVarTypes, static_cast<uint64_t>(n));
        std::copy(p.xType.begin(), p.xType.end(), ctx->mipVarTypes);
        ctx->nlpMirRequested = (requests & 1) ? 1 : 0;
        ctx->liftProjectRequested = (requests & 2) ? 1 : 0;
        setup(ctx);
        x.assign(static_cast<size_t>(n), 0.0);
        lambda.assign(static_cast<size_t>(n + mm), 0.0);
        double obj = 0.0;
        rc = ZLV_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, this);
    }
    void solve(const Model &m, int requests = 3)
    {
        solve(m, [](ZLV_context *) {}, requests);
    }

    int attempts = 0;
    /* At this evaluation, allocations start failing after failAfter more. */
    int armAt = -1;
    int64_t failAfter = -1;
    bool spend()
    {
        if (attempts == armAt) zlvTestFailAllocationAfter(failAfter);
        ++attempts;
        if (evalBudget >= 0 && evaluations >= evalBudget) return false;
        ++evaluations;
        return true;
    }
    static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                    double *, double *, double *, void *user)
    {
        NodeRelaxation *f = static_cast<NodeRelaxation *>(user);
        if (!f->spend()) return -1;
        minlpsuite::evaluate(f->p, x, obj, c);
        return 0;
    }
    static int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                    double *jac, double *, double *, void *user)
    {
        NodeRelaxation *f = static_cast<NodeRelaxation *>(user);
        if (!f->spend()) return -1;
        std::vector<double> dense(static_cast<size_t>(std::max(f->p.m(), 1) * n));
        minlpsuite::gradients(f->p, x, objGrad, dense.data());
        for (size_t k = 0; k < f->jacCons.size(); ++k) jac[k] = dense[f->jacCons[k] * n + f->jacVars[k]];
        return 0;
    }
    static int hess(int code, int n, int, int, int, const double *x, const double *lambda, double *, double *,
                    double *, double *, double *h, double *, void *user)
    {
        NodeRelaxation *f = static_cast<NodeRelaxation *>(user);
        std::vector<double> dense(static_cast<size_t>(n * n));
        minlpsuite::hessian(f->p, x, code == 8 ? 0.0 : 1.0, lambda, dense.data());
        for (size_t k = 0; k < f->hessRows.size(); ++k) h[k] = dense[f->hessRows[k] * n + f->hessCols[k]];
        return 0;
    }
};

/* Every integer point of a pure-integer model within its bounds. */
template <class Visit>
void forEachIntegerPoint(const Model &p, Visit visit)
{
    std::vector<double> x(static_cast<size_t>(p.n));
    for (int j = 0; j < p.n; ++j) x[j] = std::ceil(p.xLo[j] - 1e-9);
    for (;;) {
        visit(x.data());
        int k = 0;
        for (; k < p.n; ++k) {
            if (x[k] + 1.0 <= p.xUp[k] + 1e-9) {
                x[k] += 1.0;
                break;
            }
            x[k] = std::ceil(p.xLo[k] - 1e-9);
        }
        if (k == p.n) return;
    }
}

double activity(const double *coefs, const double *x, int n)
{
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += coefs[j] * x[j];
    return s;
}

/* Number of integer-feasible points a stored cut cuts off (0 for a valid
 * cut). */
int pointsCutOff(const Model &p, const double *coefs, double rhs)
{
    int cutOff = 0;
    forEachIntegerPoint(p, [&](const double *x) {
        if (minlpsuite::maxViolation(p, x) > 1e-9) return;
        if (activity(coefs, x, p.n) > rhs + 1e-6 * std::max(1.0, std::fabs(rhs))) ++cutOff;
    });
    return cutOff;
}

/* min -y0 - 2 y1 over 3 y0 + 2 y1 <= 7.5, -y0 + 2 y1 <= 2.5, y in [0, 4]^2:
 * the relaxation's vertex (1.25, 1.875) has both coordinates fractional. */
Model twoRowLp()
{
    Model p;
    p.name = "twoRowLp";
    const int y0 = p.var(1, 0, 4, 0), y1 = p.var(1, 0, 4, 0);
    p.lin = {{-1, y0, -1.0}, {-1, y1, -2.0}};
    const int r0 = p.row(-kInf, 7.5), r1 = p.row(-kInf, 2.5);
    p.lin.insert(p.lin.end(), {{r0, y0, 3.0}, {r0, y1, 2.0}, {r1, y0, -1.0}, {r1, y1, 2.0}});
    return p;
}

/* min -y0 - 2 y1 inside the disk y0^2 + y1^2 <= 5.5, y in [-3, 3]^2: a
 * convex quadratic row active at a fractional point. */
Model diskRow()
{
    Model p;
    p.name = "diskRow";
    const int y0 = p.var(1, -3, 3, 0), y1 = p.var(1, -3, 3, 0);
    p.lin = {{-1, y0, -1.0}, {-1, y1, -2.0}};
    const int r = p.row(-kInf, 5.5);
    p.quad = {{r, y0, y0, 1.0}, {r, y1, y1, 1.0}};
    return p;
}

/* twoRowLp with a third integer y2 in [0, 1] that the objective drives to
 * its upper bound and that shares the first row: the lift-and-project LP
 * holds it at that bound and lifts it back. */
Model withUpperBoundVar()
{
    Model p = twoRowLp();
    p.name = "withUpperBoundVar";
    const int y2 = p.var(1, 0, 1, 0);
    p.lin.push_back({-1, y2, -5.0});
    p.lin.push_back({0, y2, 1.0});
    p.cUp[0] = 8.5;
    return p;
}

/* A linear equality among three integers beside an inequality:
 * 2 y0 + y1 + y2 = 4, 3 y0 + y1 <= 5.5, y in [0, 3]^3, min -3 y0 - y1 + y2:
 * the vertex (1.5, 1, 0). */
Model equalityRow()
{
    Model p;
    p.name = "equalityRow";
    const int y0 = p.var(1, 0, 3, 0), y1 = p.var(1, 0, 3, 0), y2 = p.var(1, 0, 3, 0);
    p.lin = {{-1, y0, -3.0}, {-1, y1, -1.0}, {-1, y2, 1.0}};
    const int e = p.row(4.0, 4.0), r = p.row(-kInf, 5.5);
    p.lin.insert(p.lin.end(), {{e, y0, 2.0}, {e, y1, 1.0}, {e, y2, 1.0}, {r, y0, 3.0}, {r, y1, 1.0}});
    return p;
}

void convexModel(ZLV_context *c) { ASSERT_EQ(ZLV_set_int_param_by_name(c, "convex", 1), 0); }

struct FixtureCase {
    Model (*make)();
    bool convex;
    int minMirCuts;        /* at least this many NLP-MIR cuts */
    int minLiftCuts;       /* ... and lift-and-project cuts */
    bool violatedAtXStar;  /* some cut of each family cuts off the relaxation's point */
};

/* Stored cuts of one family that cut off the relaxation's point x. */
int violatedAt(const double *coefs, const double *rhs, int count, const double *x, int n)
{
    int v = 0;
    for (int k = 0; k < count; ++k)
        if (activity(coefs + k * n, x, n) > rhs[k] + 1e-6) ++v;
    return v;
}

} // namespace

/* Both generators on real relaxations: each stored cut holds at every
 * integer point of the model (enumerated), and on the linear fixtures some
 * cut of each family cuts off the relaxation's point. The convex disk row
 * gives KKT MIR cuts through its linearisation; its lift-and-project LP
 * stays at t = 0 and stores the empty cut 0 <= 0. */
TEST(NlpCutsSolve, CutsHoldAtEveryIntegerPoint)
{
    const FixtureCase cases[] = {{twoRowLp, false, 2, 2, true},
                                 {withUpperBoundVar, false, 1, 2, true},
                                 {equalityRow, false, 1, 1, true},
                                 {diskRow, true, 1, 2, false}};
    for (const FixtureCase &fc : cases) {
        const Model m = fc.make();
        SCOPED_TRACE(m.name);
        NodeRelaxation r;
        if (fc.convex) r.solve(m, convexModel);
        else r.solve(m);
        ASSERT_EQ(r.rc, 0);
        ZLV_context *c = r.ctx;
        EXPECT_EQ(c->nlpMirStatus, 0);
        EXPECT_EQ(c->liftProjectStatus, 0);
        EXPECT_GE(c->numNlpMirCuts, fc.minMirCuts);
        EXPECT_GE(c->numLiftProjectCuts, fc.minLiftCuts);
        for (int k = 0; k < c->numNlpMirCuts; ++k)
            EXPECT_EQ(pointsCutOff(m, c->nlpMirCoefs + k * m.n, c->nlpMirRhs[k]), 0) << "NLP-MIR cut " << k;
        for (int k = 0; k < c->numLiftProjectCuts; ++k)
            EXPECT_EQ(pointsCutOff(m, c->liftProjectCoefs + k * m.n, c->liftProjectRhs[k]), 0)
                << "lift-and-project cut " << k;
        if (fc.violatedAtXStar) {
            EXPECT_GT(violatedAt(c->nlpMirCoefs, c->nlpMirRhs, c->numNlpMirCuts, r.x.data(), m.n), 0);
            EXPECT_GT(violatedAt(c->liftProjectCoefs, c->liftProjectRhs, c->numLiftProjectCuts, r.x.data(), m.n), 0);
        }
    }
}

/* On twoRowLp (vertex (1.25, 1.875)) the cuts are the two facets that cut
 * the vertex off: y0 + y1 <= 2.75 (rounded from the sum of the rows) and
 * y1 <= 1, in both families; the variable held at its upper bound enters
 * the lift-and-project cut with the coefficient that makes it valid. */
TEST(NlpCutsSolve, TwoRowCutsAreTheExpectedFacets)
{
    NodeRelaxation r;
    r.solve(twoRowLp());
    ASSERT_EQ(r.rc, 0);
    ZLV_context *c = r.ctx;
    ASSERT_EQ(c->numNlpMirCuts, 2);
    ASSERT_EQ(c->numLiftProjectCuts, 2);
    /* NLP-MIR: 0.5 y0 + 0.5 y1 <= 1.375 and 0.125 y1 <= 0.125. */
    EXPECT_NEAR(c->nlpMirCoefs[0] / c->nlpMirRhs[0], 1.0 / 2.75, 1e-6);
    EXPECT_NEAR(c->nlpMirCoefs[1] / c->nlpMirRhs[0], 1.0 / 2.75, 1e-6);
    EXPECT_NEAR(c->nlpMirCoefs[2], 0.0, 1e-9);
    EXPECT_NEAR(c->nlpMirCoefs[3] / c->nlpMirRhs[1], 1.0, 1e-6);
    /* Lift-and-project: y0 + y1 <= 2.75 and 0.25 y1 <= 0.25. */
    EXPECT_NEAR(c->liftProjectCoefs[0], 1.0, 1e-7);
    EXPECT_NEAR(c->liftProjectCoefs[1], 1.0, 1e-7);
    EXPECT_NEAR(c->liftProjectRhs[0], 2.75, 1e-7);
    EXPECT_NEAR(c->liftProjectCoefs[2], 0.0, 1e-9);
    EXPECT_NEAR(c->liftProjectCoefs[3] / c->liftProjectRhs[1], 1.0, 1e-7);
}

/* Where every inequality row is active, the largest distance from a bound
 * is an active row's own: rows that the node solve left within feastol of
 * their bounds, but more than 0.3 feastol away, are still the rows of the
 * cut LP (the solve's last factorizations decide where in that band they
 * end). twoRowLp's final point with both rows moved to 0.8 feastol. */
TEST(NlpCutsSolve, LiftProjectTakesRowsWithinTheFeasibilityTolerance)
{
    NodeRelaxation r;
    r.solve(twoRowLp(), 0);
    ASSERT_EQ(r.rc, 0);
    ZLV_context *c = r.ctx;
    ZLV_barrier_state &b = c->bar;
    ASSERT_EQ(b.barNumEqRows, 0);
    ASSERT_EQ(b.barNumIneqRows, 2);
    for (int row = 0; row < 2; ++row) {
        b.barC[row] = 0.0;
        c->barPrimalWork[b.barNumVars + row] = 0.8 * c->feastol;
    }
    std::vector<int32_t> marks(static_cast<size_t>(b.barNumRows));
    CUTSclassifyActiveRows(c, marks.data(), nullptr, 1);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[1], 1);
    EXPECT_EQ(CUTScomputeLiftProject(c), 0);
    EXPECT_EQ(c->numLiftProjectCuts, 2);
}

/* What the generators refuse, each at once and without a cut: penalty
 * variables, a fixed variable the barrier keeps, variable scalings, a model
 * without integer candidates; presolve removing a fixed variable stops
 * only lift-and-project (removal reason other than 5 and 9), while the
 * KKT MIR cuts leave the removed variable out. */
TEST(NlpCutsSolve, GuardsRefuseWhatTheyDoNotHandle)
{
    struct Guard {
        const char *what;
        void (*setup)(ZLV_context *);
        void (*edit)(Model &);
        int mirStatus, liftStatus;
    };
    const Guard guards[] = {
        {"penalty variables", [](ZLV_context *c) { ZLV_set_int_param_by_name(c, "bar_penaltycons", 2); },
         [](Model &) {}, -2, -3},
        {"fixed variable kept", [](ZLV_context *c) { ZLV_set_int_param_by_name(c, "presolve", 0); },
         [](Model &m) { m.var(1, 2, 2, 2); }, -2, -3},
        {"variable scalings",
         [](ZLV_context *c) {
             double f[2] = {2.0, 1.0}, z[2] = {0.0, 0.0};
             ASSERT_EQ(ZLV_set_var_scalings(c, f, z), 0);
         },
         [](Model &) {}, -1, -1},
        {"no integer variable", [](ZLV_context *) {}, [](Model &m) { m.xType.assign(m.n, 0); }, -1, -1},
    };
    for (const Guard &g : guards) {
        SCOPED_TRACE(g.what);
        Model m = twoRowLp();
        g.edit(m);
        NodeRelaxation r;
        r.solve(m, g.setup);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.ctx->nlpMirStatus, g.mirStatus);
        EXPECT_EQ(r.ctx->liftProjectStatus, g.liftStatus);
        EXPECT_EQ(r.ctx->numNlpMirCuts, 0);
        EXPECT_EQ(r.ctx->numLiftProjectCuts, 0);
    }

    /* A variable fixed by its bounds that presolve removes. */
    Model m = twoRowLp();
    m.var(1, 2, 2, 2);
    NodeRelaxation r;
    r.solve(m);
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.ctx->varRemoved, nullptr);
    ASSERT_NE(r.ctx->varRemoved[2], 0);
    EXPECT_EQ(r.ctx->liftProjectStatus, -3);
    EXPECT_EQ(r.ctx->nlpMirStatus, 0);
    ASSERT_GT(r.ctx->numNlpMirCuts, 0);
    for (int k = 0; k < r.ctx->numNlpMirCuts; ++k) {
        EXPECT_EQ(r.ctx->nlpMirCoefs[k * m.n + 2], 0.0);
        EXPECT_EQ(pointsCutOff(m, r.ctx->nlpMirCoefs + k * m.n, r.ctx->nlpMirRhs[k]), 0);
    }
}

/* The generators run only after an Interior/Direct run of a MIP node child
 * that ended with return code 0: another algorithm, or an instance that is
 * no node child, leaves the status fields as they were. */
TEST(NlpCutsSolve, RunOnlyAfterAnInteriorDirectNodeSolve)
{
    struct Run {
        const char *what;
        void (*setup)(ZLV_context *);
    };
    const Run runs[] = {
        {"CG algorithm", [](ZLV_context *c) { ZLV_set_int_param_by_name(c, "algorithm", 2); }},
        {"active set", [](ZLV_context *c) { ZLV_set_int_param_by_name(c, "algorithm", 3); }},
        {"not a node child", [](ZLV_context *c) { c->isMipNodeSolve = 0; }},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        NodeRelaxation r;
        r.solve(twoRowLp(), [&](ZLV_context *c) {
            run.setup(c);
            c->nlpMirStatus = 77;
            c->liftProjectStatus = 78;
        });
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.ctx->nlpMirStatus, 77);
        EXPECT_EQ(r.ctx->liftProjectStatus, 78);
        EXPECT_EQ(r.ctx->numNlpMirCuts, 0);
    }
}

/* A weight at 0 or 1 leaves a term point undefined: no point, no cut. */
TEST(NlpCutsLiftProject, TermPointsNeedAWeightInsideZeroOne)
{
    const double xStar[] = {1.5, 2.0}, y[] = {0.5, 1.0};
    double x0[2] = {-7, -7}, x1[2] = {-7, -7};
    for (double lambda : {0.0, 1e-12, 1.0, 1.0 - 1e-12}) {
        EXPECT_EQ(CUTSliftProjectTermPoints(2, xStar, y, lambda, x0, x1), 0) << lambda;
        EXPECT_EQ(x0[0], -7.0);
    }
    ASSERT_EQ(CUTSliftProjectTermPoints(2, xStar, y, 0.5, x0, x1), 1);
    EXPECT_DOUBLE_EQ(x0[0], 1.0);
    EXPECT_DOUBLE_EQ(x0[1], 2.0);
    EXPECT_DOUBLE_EQ(x1[0], 2.0);
    EXPECT_DOUBLE_EQ(x1[1], 2.0);
}

/* When the model cannot be evaluated at a term point, not even after the
 * projection onto the bounds, the candidate's rounds end with the cut of
 * the last LP: two more attempts per candidate, then the next one. */
TEST(NlpCutsLiftProject, FailingEvaluationEndsTheRounds)
{
    int plain = 0;
    {
        NodeRelaxation r;
        r.solve(diskRow(), convexModel, 0);
        ASSERT_EQ(r.rc, 0);
        plain = r.evaluations;
    }
    NodeRelaxation r;
    /* The relaxation's own evaluations, then values and derivatives at x*. */
    r.evalBudget = plain + 2;
    r.solve(diskRow(), convexModel, 2);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.evaluations, plain + 2);
    EXPECT_EQ(r.ctx->liftProjectStatus, 0);
    EXPECT_EQ(r.ctx->numLiftProjectCuts, 2);
    /* Two failed attempts (the point and its projection) per candidate. */
    EXPECT_EQ(r.attempts, plain + 2 + 2 * 2);
    /* The instance's evaluation state is that of the solution again. */
    EXPECT_NEAR(r.ctx->app_x[0], r.x[0], 1e-12);
    EXPECT_NEAR(r.ctx->app_c[0], 5.5, 1e-6);
}

namespace {

/* An instance whose internal and barrier fields point at arrays of the
 * test, as the generators read them after a run; the fields are cleared
 * again before the instance is freed. */
struct HandState : CapturedOutput {
    ZLV_context *ctx = nullptr;
    std::vector<int32_t> varRemoved, mipVarTypes, jacRow, jacCol;
    std::vector<double> z, xLo, xUp, barC, jac, appX;

    HandState(int appN, int preN)
    {
        ctx = newCapturingContext(this);
        varRemoved.assign(static_cast<size_t>(appN), 0);
        mipVarTypes.assign(static_cast<size_t>(appN), 0);
        xLo.assign(static_cast<size_t>(preN), 0.0);
        xUp.assign(static_cast<size_t>(preN), 10.0);
        z.assign(static_cast<size_t>(preN), 0.0);
        appX.assign(static_cast<size_t>(appN), 0.0);
        ctx->app_n = appN;
        ctx->pre_n = preN;
        wire();
    }
    /* Points the instance at the arrays (again after a resize). */
    void wire()
    {
        ctx->varRemoved = varRemoved.data();
        ctx->mipVarTypes = mipVarTypes.data();
        ctx->pre_xLoBnds = xLo.data();
        ctx->pre_xUpBnds = xUp.data();
        ctx->barPrimalWork = z.data();
        ctx->app_x = appX.data();
        ctx->bar.barC = barC.empty() ? nullptr : barC.data();
        ctx->bar.barJac = jac.empty() ? nullptr : jac.data();
        ctx->bar.barJacRow = jacRow.empty() ? nullptr : jacRow.data();
        ctx->bar.barJacCol = jacCol.empty() ? nullptr : jacCol.data();
        ctx->bar.barNnzBudget = static_cast<int64_t>(jac.size());
    }
    ~HandState()
    {
        ctx->varRemoved = nullptr;
        ctx->mipVarTypes = nullptr;
        ctx->pre_xLoBnds = ctx->pre_xUpBnds = nullptr;
        ctx->barPrimalWork = nullptr;
        ctx->app_x = nullptr;
        ctx->bar = ZLV_barrier_state{};
        ctx->app_n = ctx->pre_n = 0;
        ZLV_free(&ctx);
    }
};

} // namespace

/* Candidates: fractional integer and binary variables more than 0.01 from
 * both neighbouring integers, in internal order (a variable presolve
 * removed takes no internal index), the first 100 only. */
TEST(NlpCutsShared, CandidatesAreTheFirstHundredFractionalIntegers)
{
    HandState h(5, 4);
    h.varRemoved = {0, 1, 0, 0, 0};
    h.mipVarTypes = {1, 0, 2, 0, 1};
    h.z = {2.98, 0.5, 0.5, 2.995};
    h.wire();
    std::vector<int32_t> types(4), cand(4);
    EXPECT_EQ(CUTSfindNlpCandidates(h.ctx, types.data(), cand.data()), 2);
    EXPECT_EQ(types, (std::vector<int32_t>{1, 2, 0, 1}));
    EXPECT_EQ(cand, (std::vector<int32_t>{1, 1, 0, 0}));

    HandState many(150, 150);
    many.mipVarTypes.assign(150, 1);
    many.z.assign(150, 0.5);
    many.wire();
    std::vector<int32_t> t150(150), c150(150);
    EXPECT_EQ(CUTSfindNlpCandidates(many.ctx, t150.data(), c150.data()), 100);
    EXPECT_EQ(c150[99], 1);
    EXPECT_EQ(c150[100], 0);
}

/* Coefficients between 2.2e-16 and 1e-8 go when a finite bound on the side
 * that keeps the cut valid exists; the rest stay. The scatter leaves the
 * removed user variable at 0. */
TEST(NlpCutsShared, TinyCoefficientsAndScatter)
{
    HandState h(6, 5);
    h.xLo = {0.0, -1e20, -1e20, 0.0, 0.0};
    h.xUp = {1e20, 1e20, 4.0, 1.0, 1.0};
    h.varRemoved = {0, 0, 1, 0, 0, 0};
    h.wire();
    double row[] = {5e-9, 5e-9, -5e-9, 1e-16, 2e-8};
    CUTSdropTinyCoefs(h.ctx, row);
    EXPECT_EQ(row[0], 0.0);   /* positive, finite lower bound */
    EXPECT_EQ(row[1], 5e-9);  /* positive, no finite lower bound */
    EXPECT_EQ(row[2], 0.0);   /* negative, finite upper bound */
    EXPECT_EQ(row[3], 1e-16); /* below the noise level: left as it is */
    EXPECT_EQ(row[4], 2e-8);
    double user[6];
    CUTSscatterToUserVars(h.ctx, row, user);
    EXPECT_EQ(user[2], 0.0);
    EXPECT_EQ(user[1], 5e-9);
    EXPECT_EQ(user[5], 2e-8);
}

/* The acceptance levels: violation beyond max(1, |rhs|) tol, dynamism
 * below 1e6, density at most 35 % from 10 variables on. */
TEST(NlpCutsShared, AcceptanceLevels)
{
    struct Case {
        int n, nonzeros, level;
        double coef, rhs, spread;
        int accept;
    };
    const Case cases[] = {
        {12, 4, 3, 1.0, 0.0, 1.0, 1}, /* 4 <= 4.2 */
        {12, 5, 3, 1.0, 0.0, 1.0, 0}, /* 5 > 4.2 */
        {12, 5, 2, 1.0, 0.0, 1.0, 1}, /* no density test at level 2 */
        {9, 9, 3, 1.0, 0.0, 1.0, 1},  /* no density test below 10 variables */
        {9, 2, 2, 1.0, 0.0, 1e6, 0},  /* largest >= 1e6 smallest */
        {9, 2, 1, 1.0, 0.0, 1e6, 1},
        {9, 1, 1, 1e-6, 0.0, 1.0, 0}, /* activity 1e-6 within 1e-6 of rhs 0 */
        {9, 1, 0, 1e-6, 0.0, 1.0, 1},
        {9, 1, 1, 1.0, 100.0, 1.0, 0}, /* satisfied */
    };
    for (const Case &c : cases) {
        std::vector<double> coefs(static_cast<size_t>(c.n), 0.0), x(static_cast<size_t>(c.n), 1.0);
        for (int k = 0; k < c.nonzeros; ++k) coefs[k] = c.coef;
        if (c.nonzeros > 1) coefs[1] = c.coef * c.spread;
        int32_t nonzeros = -1;
        double largest = 0.0;
        EXPECT_EQ(CUTSacceptCut(c.n, coefs.data(), x.data(), &nonzeros, c.level, c.rhs, 1e-6, &largest), c.accept)
            << c.n << " " << c.nonzeros << " level " << c.level;
        EXPECT_EQ(nonzeros, c.nonzeros);
    }
}

/* The combined row x + s = 2.5 (x integer with lower bound 0, s a slack
 * whose row has no variable entry) rounds to 0.5 x + s >= 1.5, kept as
 * -0.5 x <= -1.5 once the slack is replaced: x = 2.5 violates it by 0.25.
 * A free integer variable leaves the row unusable. */
TEST(NlpCutsKktMir, RoundingOfACombinedRow)
{
    HandState h(1, 1);
    h.mipVarTypes = {1};
    h.z = {2.5, 0.0};
    h.barC = {0.0};
    h.jac = {-0.0};
    h.jacRow = {0};
    h.jacCol = {1};
    h.wire();
    ZLV_barrier_state &b = h.ctx->bar;
    b.barNumVars = 1;
    b.barNumIneqRows = 1;
    b.barFirstFixedRow = 1;
    b.barNumRows = 1;
    h.ctx->barNumPrimal = 2;
    const double K[] = {1.0, 1.0};
    const int32_t types[] = {1};
    double cut[1] = {0.0}, rhs = 0.0;
    ASSERT_EQ(CUTSderiveMirFromRow(h.ctx, K, 2.5, types, cut, &rhs), 0);
    EXPECT_DOUBLE_EQ(cut[0], -0.5);
    EXPECT_DOUBLE_EQ(rhs, -1.5);
    EXPECT_DOUBLE_EQ(cut[0] * 2.5 - rhs, 0.25);

    h.xLo = {-1e30};
    h.xUp = {1e30};
    h.wire();
    EXPECT_EQ(CUTSderiveMirFromRow(h.ctx, K, 2.5, types, cut, &rhs), 1);
    /* Our factorisation names no pivots: no row is ever released. */
    int32_t marks[] = {1}, list[1] = {-1};
    EXPECT_EQ(CUTSselectReleasedRows(h.ctx, marks, list, 1), 0);
    EXPECT_EQ(marks[0], 1);
}

/* The transfers move the cuts that pass their test into the pool as global
 * cuts of their type, count them in the main instance's statistics and
 * mark the node instance, and the separation driver reaches them. */
TEST(NlpCutsShared, TransferIntoThePool)
{
    HandState main(12, 12), node(12, 12);
    node.appX.assign(12, 1.0);
    node.wire();
    node.ctx->feastolabs = 1e-6;
    const int n = 12;
    auto setCuts = [&](double **coefs, double **rhs) {
        allocDoubleArray(node.ctx, coefs, 3 * n);
        allocDoubleArray(node.ctx, rhs, 3);
        for (int j = 0; j < 4; ++j) (*coefs)[0 * n + j] = 1.0; /* 4 nonzeros, activity 4 > 3 */
        for (int j = 0; j < 5; ++j) (*coefs)[1 * n + j] = 1.0; /* 5 nonzeros, activity 5 > 4 */
        (*coefs)[2 * n + 0] = 1.0;                             /* satisfied */
        (*rhs)[0] = 3.0;
        (*rhs)[1] = 4.0;
        (*rhs)[2] = 1.0;
    };
    setCuts(&node.ctx->nlpMirCoefs, &node.ctx->nlpMirRhs);
    setCuts(&node.ctx->liftProjectCoefs, &node.ctx->liftProjectRhs);
    node.ctx->numNlpMirCuts = node.ctx->numLiftProjectCuts = 3;
    for (int f = 0; f < MINLP_NUM_CUT_FAMILIES; ++f) CUTSresetStats(main.ctx, &main.ctx->cutStats[f]);

    const MINLP_cut_generators *g = CUTSgetGenerators();
    ASSERT_EQ(g->addNlpMirCuts, &CUTSaddNlpMirCutsToPool);
    ASSERT_EQ(g->addLiftProjectCuts, &CUTSaddLiftProjectCutsToPool);

    MINLP_cut_pool *pool = poolCreate(main.ctx, nullptr, 2, 10);
    g->addNlpMirCuts(main.ctx, node.ctx, pool);
    ASSERT_EQ(poolGetNumCuts(pool), 2);
    g->addLiftProjectCuts(main.ctx, node.ctx, pool);
    ASSERT_EQ(poolGetNumCuts(pool), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(poolGetCutScope(pool, i), 2);
        EXPECT_EQ(poolGetCutType(pool, i), i < 2 ? MINLP_CUT_MIR : MINLP_CUT_LIFTPROJECT);
        EXPECT_EQ(poolGetCutLowerBound(pool, i), -DBL_MAX);
    }
    EXPECT_EQ(poolGetCutUpperBound(pool, 2), 3.0);
    EXPECT_EQ(main.ctx->cutStats[MINLP_FAMILY_MIR].cutsAdded, 2);
    EXPECT_EQ(main.ctx->cutStats[MINLP_FAMILY_MIR].passesRun, 1);
    EXPECT_EQ(main.ctx->cutStats[MINLP_FAMILY_LIFTPROJECT].cutsAdded, 1);
    EXPECT_EQ(node.ctx->nlpMirStatus, 1);
    EXPECT_EQ(node.ctx->liftProjectStatus, 1);
    poolDestroy(&pool);
    CUTSfreeNlpCuts(node.ctx);
}

/* The guard on a barrier state with cone entries, penalty or relaxation
 * variables, or fixed-variable rows: both generators refuse at once. (A
 * relaxation with a cone row does not end with return code 0 yet, so the
 * guard is shown on a hand-made state.) */
TEST(NlpCutsShared, GuardOnTheBarrierLayout)
{
    HandState h(2, 2);
    h.mipVarTypes = {1, 1};
    h.z = {0.5, 0.5};
    h.barC = {0.0};
    h.jac = {1.0};
    h.jacRow = {0};
    h.jacCol = {0};
    std::vector<double> lambda{1.0};
    h.wire();
    ZLV_barrier_state &b = h.ctx->bar;
    b.initialized = 1;
    b.barLambda = lambda.data();
    b.barNumVars = 2;
    auto expectRefused = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(CUTSnlpProblemNotHandled(h.ctx), 1);
        EXPECT_EQ(CUTScomputeNlpMir(h.ctx), -2);
        EXPECT_EQ(CUTScomputeLiftProject(h.ctx), -3);
    };
    EXPECT_EQ(CUTSnlpProblemNotHandled(h.ctx), 0);
    b.conesTotalDim = 3;
    expectRefused("cone entries");
    b.conesTotalDim = 0;
    b.barNumPenaltyVars = 1;
    expectRefused("penalty variables");
    b.barNumPenaltyVars = 0;
    b.barRelaxOn = 1;
    b.barNumRelaxVars = 1;
    expectRefused("relaxation variables");
    b.barRelaxOn = b.barNumRelaxVars = 0;
    b.barNumFixedRows = 1;
    expectRefused("fixed-variable rows");
    b.barNumFixedRows = 0;
    h.xUp[1] = 0.0;
    expectRefused("equal bounds");
    h.xUp[1] = 10.0;
    b.initialized = 0;
    expectRefused("no barrier state");
    b.barLambda = nullptr;
}

namespace {

/* twoRowLp with a small convex quadratic term: a convex MINLP whose root
 * relaxation still ends at the fractional vertex (1.25, 1.875). */
Model convexTwoRow()
{
    Model p = twoRowLp();
    p.name = "convexTwoRow";
    p.quad = {{-1, 0, 0, 0.1}, {-1, 1, 1, 0.1}};
    return p;
}

/* The optimum over the integer points, by enumeration. */
double enumeratedOptimum(const Model &p)
{
    double best = HUGE_VAL;
    std::vector<double> c(static_cast<size_t>(p.m()));
    forEachIntegerPoint(p, [&](const double *x) {
        if (minlpsuite::maxViolation(p, x) > 1e-9) return;
        double obj = 0.0;
        minlpsuite::evaluate(p, x, &obj, c.data());
        best = std::min(best, obj);
    });
    return best;
}

struct MipRun {
    int rc = 0;
    double obj = 0.0;
    int mirCuts = 0, liftCuts = 0;
    CapturedOutput out;
};

void solveMip(const Model &p, int mir, int liftProject, MipRun &run)
{
    minlpsuite::Instance inst;
    EXPECT_EQ(minlpsuite::build(p, inst), 0);
    ZLV_context *c = inst.ctx;
    EXPECT_EQ(ZV_set_puts_callback(c, CapturedOutput::callback, &run.out), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(c, "outlev", 1), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(c, "mip_method", 4), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(c, "mip_rootalg", 1), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(c, "mip_mir", mir), 0);
    EXPECT_EQ(ZV_set_int_param_by_name(c, "mip_liftproject", liftProject), 0);
    run.rc = ZV_solve(c);
    int status = 0;
    std::vector<double> x(static_cast<size_t>(p.n));
    ZV_get_solution(c, &status, &run.obj, x.data(), nullptr);
    run.mirCuts = c->cutStats[MINLP_FAMILY_MIR].cutsAdded;
    run.liftCuts = c->cutStats[MINLP_FAMILY_LIFTPROJECT].cutsAdded;
}

} // namespace

/* The classic branch and bound on a convex MINLP: with mip_mir 2 and
 * mip_liftproject 1 the final statistics count cuts of both families, and
 * the optimum is the enumerated one, as without cuts. */
TEST(NlpCutsMip, ClassicBranchAndBoundWithNlpCuts)
{
    const Model p = convexTwoRow();
    const double optimum = enumeratedOptimum(p);
    MipRun plain, cuts;
    solveMip(p, 0, 0, plain);
    if (plain.rc == -600) GTEST_SKIP() << "mip_method 4 (the classic NLP branch and bound) is not built yet";
    ASSERT_TRUE(plain.rc == 0 || plain.rc == -403) << plain.rc;
    EXPECT_NEAR(plain.obj, optimum, 1e-6);
    solveMip(p, 2, 1, cuts);
    ASSERT_TRUE(cuts.rc == 0 || cuts.rc == -403) << cuts.rc;
    EXPECT_NEAR(cuts.obj, optimum, 1e-6);
    EXPECT_GT(cuts.mirCuts, 0);
    EXPECT_GT(cuts.liftCuts, 0);
    /* The final report prints those counts. */
    char line[128];
    snprintf(line, sizeof line, "  # of mixed integer rounding cuts  = %8d\n", cuts.mirCuts);
    EXPECT_NE(cuts.out.text.find(line), std::string::npos) << cuts.out.text;
    snprintf(line, sizeof line, "  # of lift and project cuts        = %8d\n", cuts.liftCuts);
    EXPECT_NE(cuts.out.text.find(line), std::string::npos);
}

/* A problem that is not convex as a whole (a bilinear row, inactive) whose
 * disk row is convex on its own: the row's quadratic part passes the
 * convexity test, so lift-and-project takes the row through its outer
 * approximations (without it no row would qualify and the run would end
 * with 1); every cut holds at every integer point. A model of the
 * modelling API: a node child takes its structures from its parent, so a
 * first plain solve builds them here and the node solve follows on the
 * same instance. */
TEST(NlpCutsSolve, ConvexRowOfANonConvexProblem)
{
    Model m = diskRow();
    const int b = m.row(-100.0, kInf);
    m.quad.push_back({b, 0, 1, 1.0});
    Model relaxed = m;
    relaxed.xType.assign(2, 0);
    minlpsuite::Instance inst;
    ASSERT_EQ(minlpsuite::build(relaxed, inst), 0);
    ZLV_context *c = inst.ctx;
    ASSERT_EQ(ZV_set_int_param_by_name(c, "algorithm", 1), 0);
    ASSERT_EQ(ZV_solve(c), 0);
    c->isMipNodeSolve = 1;
    allocIntArray(c, &c->mipVarTypes, 2);
    c->mipVarTypes[0] = c->mipVarTypes[1] = 1;
    c->liftProjectRequested = 1;
    ASSERT_EQ(ZV_solve(c), 0);
    EXPECT_NE(c->isConvex, 1);
    EXPECT_EQ(c->liftProjectStatus, 0);
    EXPECT_EQ(c->numLiftProjectCuts, 2);
    for (int k = 0; k < c->numLiftProjectCuts; ++k)
        EXPECT_EQ(pointsCutOff(m, c->liftProjectCoefs + k * 2, c->liftProjectRhs[k]), 0);
}

/* Running out of memory inside either generator ends the solve with -503
 * through the instance's recovery path, whichever allocation fails; the
 * sanitizer build checks that nothing leaks on the way. */
TEST(NlpCutsSolve, OutOfMemoryInsideTheGenerators)
{
    int plain = 0;
    {
        NodeRelaxation r;
        r.solve(twoRowLp(), 0);
        ASSERT_EQ(r.rc, 0);
        plain = r.attempts;
    }
    int failures = 0;
    int64_t k = 0;
    for (; k < 400; ++k) {
        NodeRelaxation r;
        /* Armed at the relaxation's last evaluation, so that the failures
         * fall into the end of the run and into both generators. */
        r.armAt = plain - 1;
        r.failAfter = k;
        r.solve(twoRowLp());
        zlvTestFailAllocationAfter(-1);
        if (r.rc == 0) break;
        EXPECT_EQ(r.rc, -503) << k;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    EXPECT_LT(k, 400);
}
