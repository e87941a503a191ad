/* Assembly of the Jacobian, Hessian, residual-Jacobian and objective-gradient
 * structures: a differential test against a plain dense evaluator on seeded
 * random models, across several solves with deletions, changes and
 * additions in between, and the cases that show the positional bookkeeping
 * (callback slots after a rebuild, a failed solve after the assembly). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "context/zlvMemory.h"
#include "zvStructTestSupport.h"

namespace {

using Dense = std::vector<std::vector<double>>;

/* The model as the test itself understands it, evaluated densely. */
struct Mirror {
    int n = 0, m = 0;
    struct Lin {
        int row; /* constraint, or -1 for the objective */
        int var;
        double coef;
        bool fresh = false;  /* added since the last solve */
        bool doomed = false; /* recorded for deletion */
    };
    struct Quad {
        int row, i, j;
        double coef; /* coef * x_i * x_j */
    };
    struct Entry {
        int a, b;
        double value;
    };
    // One pair may occur in several terms; their coefficients add up, while the pattern holds the
    // pair once.
    std::vector<Lin> lin;
    std::vector<Quad> quad;
    // The outer index is the callback's number in the model and the inner one its declaration
    // order, so entry k belongs to jacPos[k] or hessPos[k] of the record.
    std::vector<std::vector<Entry>> cbJac, cbHess; /* per callback, in pattern order */
    // Pattern only: callbacks have no objective-gradient values in the mirror.
    std::set<int> cbObjVars;
    std::vector<double> conConst;
    double objConst = 0.0;

    // Closed-form part only; what callbacks would contribute to function values is left out on
    // both sides of the comparison.
    void values(const std::vector<double> &x, double *obj, std::vector<double> &c) const
    {
        *obj = objConst;
        c = conConst;
        // The conditional yields a reference, so the sum goes straight into the objective (row -1)
        // or into the constraint.
        for (const Lin &t : lin) (t.row < 0 ? *obj : c[t.row]) += t.coef * x[t.var];
        for (const Quad &q : quad) (q.row < 0 ? *obj : c[q.row]) += q.coef * x[q.i] * x[q.j];
    }
    /* Gradient of the objective and the constraint Jacobian, callback values included. */
    void derivs(const std::vector<double> &x, std::vector<double> &g, Dense &J) const
    {
        g.assign(n, 0.0);
        J.assign(m, std::vector<double>(n, 0.0));
        auto row = [&](int r) -> std::vector<double> & { return r < 0 ? g : J[r]; };
        for (const Lin &t : lin) row(t.row)[t.var] += t.coef;
        for (const Quad &q : quad) {
            // Product rule, one line per factor. For a square both lines hit the same entry: coef
            // 1.5 at x = 2 gives 3 + 3 = 6, which is 2 * 1.5 * 2.
            row(q.row)[q.i] += q.coef * x[q.j];
            row(q.row)[q.j] += q.coef * x[q.i];
        }
        // Callback values are fixed numbers that do not depend on x; repeated pairs add up.
        for (const auto &cb : cbJac)
            for (const Entry &e : cb) J[e.a][e.b] += e.value;
    }
    /* H_obj + sum lambda_i H_i, upper triangle, with callback Hessian values. */
    Dense hessian(const std::vector<double> &lambda, bool withObjective, bool withCallbacks) const
    {
        Dense H(n, std::vector<double>(n, 0.0));
        for (const Quad &q : quad) {
            if (q.row < 0 && !withObjective) continue;
            const double f = q.row < 0 ? 1.0 : lambda[q.row];
            const int a = std::min(q.i, q.j), b = std::max(q.i, q.j);
            // The pair is folded to the upper triangle. The term 1.5 x2 x0 puts 1.5 at (0, 2),
            // while 1.5 x1 x1 puts 3.0 at (1, 1).
            H[a][b] += (a == b ? 2.0 : 1.0) * f * q.coef;
        }
        if (withCallbacks)
            for (const auto &cb : cbHess)
                for (const Entry &e : cb) H[std::min(e.a, e.b)][std::max(e.a, e.b)] += e.value;
        return H;
    }
    /* The (constraint, variable) pairs the Jacobian must hold. */
    std::set<std::pair<int, int>> jacobianPattern() const
    {
        // The union of the pairs of linear, quadratic and callback entries. A pair stays even if
        // its values cancel or are zero, because the structure must not depend on numbers.
        std::set<std::pair<int, int>> p;
        for (const Lin &t : lin)
            if (t.row >= 0) p.insert({t.row, t.var});
        for (const Quad &q : quad)
            if (q.row >= 0) {
                p.insert({q.row, q.i});
                p.insert({q.row, q.j});
            }
        for (const auto &cb : cbJac)
            for (const Entry &e : cb) p.insert({e.a, e.b});
        return p;
    }
    std::set<int> objGradPattern() const
    {
        std::set<int> p = cbObjVars;
        for (const Lin &t : lin)
            if (t.row < 0) p.insert(t.var);
        for (const Quad &q : quad)
            if (q.row < 0) {
                p.insert(q.i);
                p.insert(q.j);
            }
        return p;
    }

    /* Recorded deletion of (row, var): reaches the terms of the last solve only. */
    void doom(int row, int var)
    {
        // Duplicates on the pair are all marked, but a term added since the last solve escapes. If
        // 2.0 is changed to 3.0 and the pair is then deleted before the next solve, the deletion
        // finds the old 2.0 again and 3.0 survives.
        for (Lin &t : lin)
            if (t.row == row && t.var == var && !t.fresh) t.doomed = true;
    }
    /* What the next solve makes of the recorded changes. */
    void solved()
    {
        // Call this after a successful assembly and before comparing. Once the marked terms are
        // gone, the rest count as solved and a later deletion can reach them.
        lin.erase(std::remove_if(lin.begin(), lin.end(), [](const Lin &t) { return t.doomed; }), lin.end());
        for (Lin &t : lin) t.fresh = false;
    }
};

void expectClose(double got, double want, const char *what)
{
    // Relative for large values and absolute near zero: a wanted 0 allows 1e-9, a wanted 100
    // allows about 1e-7.
    EXPECT_NEAR(got, want, 1e-9 * (1.0 + std::fabs(want))) << what;
}

/* Compares every assembled structure of the instance with the mirror at x. */
void compare(StructInstance &s, const Mirror &mr, const std::vector<double> &x,
             const std::vector<double> &lambda)
{
    ZLV_context *ctx = s.ctx;
    ZV_model_record *model = s.model();
    const int n = mr.n, m = mr.m;

    double obj = 0, wantObj = 0;
    std::vector<double> c, wantC;
    s.values(x, &obj, c);
    mr.values(x, &wantObj, wantC);
    expectClose(obj, wantObj, "objective");
    for (int i = 0; i < m; i++) expectClose(c[i], wantC[i], "constraint value");

    /* Pattern: sorted, duplicate-free, rows as the starts say, exactly the pairs. */
    std::set<std::pair<int, int>> got;
    // A model without constraints has no row starts, so these checks would have nothing to read.
    if (m > 0) {
        ASSERT_NE(ctx->app_jacRowStart, nullptr);
        EXPECT_EQ(ctx->app_jacRowStart[0], 0);
        EXPECT_EQ(ctx->app_jacRowStart[m], ctx->app_nnzJ);
        for (int i = 0; i < m; i++) {
            EXPECT_EQ(ctx->app_jacRowStart[i + 1] - ctx->app_jacRowStart[i], ctx->app_jacRowCounts[i]);
            for (int64_t k = ctx->app_jacRowStart[i]; k < ctx->app_jacRowStart[i + 1]; k++) {
                EXPECT_EQ(ctx->app_jacIndexCons[k], i);
                // Strictly increasing variables prove both the order and the absence of
                // duplicates, which the set built below could not show.
                if (k > ctx->app_jacRowStart[i]) {
                    EXPECT_LT(ctx->app_jacIndexVars[k - 1], ctx->app_jacIndexVars[k]);
                }
            }
        }
    }
    for (int64_t k = 0; k < ctx->app_nnzJ; k++) got.insert({ctx->app_jacIndexCons[k], ctx->app_jacIndexVars[k]});
    EXPECT_EQ(got, mr.jacobianPattern());

    /* First derivatives: closed form plus the callback values at their slots. */
    std::vector<double> g, jac, wantG;
    Dense wantJ;
    // Returns the part from linear and quadratic terms; the callback values are added by hand at
    // the slots the assembly assigned.
    s.derivs(x, g, jac);
    for (int32_t cb = 0; cb < model->numCallbacks; cb++) {
        const ZV_callback_record *r = model->callbacks[cb];
        // Must add, not assign: a callback entry can share its slot with a term or with a repeated
        // entry.
        for (int64_t k = 0; k < r->nnzJ; k++) jac[r->jacPos[k]] += mr.cbJac[cb][k].value;
    }
    mr.derivs(x, wantG, wantJ);
    for (int j = 0; j < n; j++) expectClose(g[j], wantG[j], "gradient");
    Dense J(m, std::vector<double>(n, 0.0));
    for (int64_t k = 0; k < ctx->app_nnzJ; k++) J[ctx->app_jacIndexCons[k]][ctx->app_jacIndexVars[k]] += jac[k];
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) expectClose(J[i][j], wantJ[i][j], "Jacobian");

    /* Objective-gradient pattern and its linear part. */
    const std::set<int> wantMask = mr.objGradPattern();
    int64_t marked = 0;
    for (int j = 0; j < n; j++) {
        EXPECT_EQ(model->objGradMask[j], wantMask.count(j) ? 1 : 0) << "objGradMask " << j;
        marked += model->objGradMask[j];
        double linear = 0;
        for (const Mirror::Lin &t : mr.lin)
            if (t.row < 0 && t.var == j) linear += t.coef;
        // app_objGrad holds the linear coefficients alone; the quadratic part depends on x and is
        // checked through g above.
        expectClose(ctx->app_objGrad[j], linear, "objective-gradient coefficients");
    }
    EXPECT_EQ(model->objGradNnz, marked);

    /* Hessian (exact mode): values with callbacks, and the products. */
    std::vector<double> hess(static_cast<size_t>(ctx->app_nnzH), 0.0);
    // Called without a vector, so it fills hess slot by slot; the factor 1.0 scales the objective
    // part.
    addQuadStructHessian(s.quad(), 3, x.data(), lambda.data(), 1.0, nullptr, hess.data(), nullptr);
    for (int32_t cb = 0; cb < model->numCallbacks; cb++) {
        const ZV_callback_record *r = model->callbacks[cb];
        for (int64_t k = 0; k < r->nnzH; k++) hess[r->hessPos[k]] += mr.cbHess[cb][k].value;
    }
    Dense H(n, std::vector<double>(n, 0.0));
    for (int64_t k = 0; k < ctx->app_nnzH; k++) {
        // Entries below the diagonal would escape the comparison, which reads the upper triangle
        // only. Being fatal, it ends compare(), and the caller has to test for that.
        ASSERT_LE(ctx->app_hessIndexRows[k], ctx->app_hessIndexCols[k]);
        H[ctx->app_hessIndexRows[k]][ctx->app_hessIndexCols[k]] += hess[k];
    }
    const Dense wantH = mr.hessian(lambda, true, true);
    for (int a = 0; a < n; a++)
        for (int b = a; b < n; b++) expectClose(H[a][b], wantH[a][b], "Hessian");

    // Code 7 is matched against the product with the objective's Hessian, code 9 against the one
    // without. Callback values stay out of both, as this routine knows the quadratic terms only.
    for (int code : {7, 9}) {
        std::vector<double> v(n), hv(n, 0.0);
        for (int j = 0; j < n; j++) v[j] = 0.25 * (j + 1) - x[j];
        addQuadStructHessian(s.quad(), code, x.data(), lambda.data(), 1.0, v.data(), nullptr, hv.data());
        const Dense Q = mr.hessian(lambda, code == 7, false);
        for (int a = 0; a < n; a++) {
            double want = 0;
            // Q keeps the upper triangle, so for a > b the mirrored entry Q[b][a] is read to get
            // the full symmetric product.
            for (int b = 0; b < n; b++) want += (a <= b ? Q[a][b] : Q[b][a]) * v[b];
            expectClose(hv[a], want, "Hessian-vector product");
        }
    }
}

/* A random small model, built through the ZV_ functions in random order. */
struct RandomModel {
    // Every random choice comes from this one generator, so a seed reproduces its model and its
    // later changes. Adding or moving a draw changes all that follows; another standard library
    // may also give other models, since distributions are not portable.
    std::mt19937 rng;
    Mirror mr;

    explicit RandomModel(unsigned seed) : rng(seed) {}

    // Both ends are included and lo must not exceed hi, so a call such as pick(0, m - 1) needs m >
    // 0.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    double coef(double zeroChance)
    {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < zeroChance) return 0.0;
        // Rounds to eighths, which binary holds exactly: 1.3 becomes 10.4, then 10, then 1.25. A
        // draw within 1/16 of zero gives 0 even when zeroChance is 0.
        return std::round(std::uniform_real_distribution<double>(-4, 4)(rng) * 8.0) / 8.0;
    }

    void addConLinear(StructInstance &s)
    {
        const int i = pick(0, mr.m - 1), j = pick(0, mr.n - 1);
        const double a = coef(0.15);
        ASSERT_EQ(ZV_add_con_linear_term(s.ctx, i, j, a), 0);
        // A zero coefficient on a constraint is accepted but leaves no term, hence no pair in the
        // pattern. Once the model has been solved, a new term counts as fresh.
        if (a != 0.0) mr.lin.push_back({i, j, a, s.ctx->modelState != 0});
    }
    void addObjLinear(StructInstance &s)
    {
        const int j = pick(0, mr.n - 1);
        const double a = coef(0.15);
        ASSERT_EQ(ZV_add_obj_linear_term(s.ctx, j, a), 0);
        // Unlike a constraint term, an objective term with coefficient 0 is kept, and its variable
        // is still marked in the gradient pattern.
        mr.lin.push_back({-1, j, a, s.ctx->modelState != 0});
    }
    void addQuad(StructInstance &s)
    {
        // Row -1, the objective, is one of the choices and the sole one if there are no
        // constraints. i and j may be equal or in falling order, which exercises squares and the
        // folding to the upper triangle.
        const int row = mr.m > 0 ? pick(-1, mr.m - 1) : -1;
        const int i = pick(0, mr.n - 1), j = pick(0, mr.n - 1);
        const double a = coef(0.15);
        if (row < 0) {
            ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, i, j, a), 0);
            mr.quad.push_back({row, i, j, a});
        } else {
            ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, row, i, j, a), 0);
            if (a != 0.0) mr.quad.push_back({row, i, j, a});
        }
    }
    void addCallback(StructInstance &s)
    {
        const int evalObj = pick(0, 1);
        std::vector<int> cons;
        for (int i = 0; i < mr.m; i++)
            if (pick(0, 1)) cons.push_back(i);
        // An unsorted constraint list makes sure that the assembly does not lean on the order of
        // declaration.
        std::shuffle(cons.begin(), cons.end(), rng);
        ZV_callback_record *cb = nullptr;
        ASSERT_EQ(ZV_add_eval_callback(s.ctx, evalObj, static_cast<int>(cons.size()), cons.data(),
                                       unusedEvalCallback, &cb), 0);
        std::vector<int> objVars, jc, jv;
        if (evalObj)
            for (int j = 0; j < mr.n; j++)
                if (pick(0, 2) == 0) objVars.push_back(j);
        std::vector<Mirror::Entry> jac;
        if (!cons.empty()) {
            const int nnz = pick(0, 6); /* repeated pairs are allowed */
            for (int k = 0; k < nnz; k++) {
                // The row is drawn from the callback's own constraints, since a Jacobian entry has
                // to belong to one of them.
                jc.push_back(cons[pick(0, static_cast<int>(cons.size()) - 1)]);
                jv.push_back(pick(0, mr.n - 1));
                jac.push_back({jc.back(), jv.back(), coef(0.0)});
            }
        }
        ASSERT_EQ(ZV_set_cb_grad(s.ctx, cb, static_cast<int>(objVars.size()), objVars.data(),
                                 static_cast<int64_t>(jc.size()), jc.data(), jv.data(), nullptr), 0);
        std::vector<int> h1, h2;
        std::vector<Mirror::Entry> hess;
        const int nnzH = pick(0, 4);
        for (int k = 0; k < nnzH; k++) {
            h1.push_back(pick(0, mr.n - 1));
            h2.push_back(pick(0, mr.n - 1));
            hess.push_back({h1.back(), h2.back(), coef(0.0)});
        }
        if (nnzH > 0) {
            ASSERT_EQ(ZV_set_cb_hess(s.ctx, cb, nnzH, h1.data(), h2.data(), nullptr), 0);
        }
        // Pushed even when empty; otherwise the mirror's index would no longer match the
        // callback's number in the model.
        mr.cbJac.push_back(jac);
        mr.cbHess.push_back(hess);
        mr.cbObjVars.insert(objVars.begin(), objVars.end());
    }
    void addConstants(StructInstance &s)
    {
        const double a = coef(0.0);
        ASSERT_EQ(ZV_add_obj_constant(s.ctx, a), 0);
        mr.objConst += a;
        if (mr.m == 0) return;
        const int i = pick(0, mr.m - 1);
        const double b = coef(0.0);
        ASSERT_EQ(ZV_add_con_constants(s.ctx, 1, &i, &b), 0);
        mr.conConst[i] += b;
    }

    void build(StructInstance &s)
    {
        // Sized here and not in the constructor, because the caller sets n and m only after
        // constructing the object.
        mr.conConst.assign(mr.m, 0.0);
        // Zero steps are possible and give an empty model; 6 variables and 5 constraints give at
        // most 44.
        const int steps = pick(0, 4 * (mr.n + mr.m));
        for (int k = 0; k < steps; k++) {
            // The weights out of ten are 3 for constraint terms, 2 each for objective terms,
            // quadratic terms and constants, and 1 for callbacks. Without constraints the first
            // three do nothing.
            switch (pick(0, 9)) {
            case 0: case 1: case 2: if (mr.m > 0) addConLinear(s); break;
            case 3: case 4: addObjLinear(s); break;
            case 5: case 6: addQuad(s); break;
            case 7: addCallback(s); break;
            default: addConstants(s); break;
            }
            // A fatal assertion returns from its own helper only, so the loop has to stop by
            // itself before model and mirror drift apart.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    /* A pair of an existing constraint term (usually) or any pair. */
    std::pair<int, int> somePair(bool objective)
    {
        std::vector<std::pair<int, int>> have;
        for (const Mirror::Lin &t : mr.lin)
            if ((t.row < 0) == objective) have.push_back({t.row, t.var});
        // Three times in four an existing pair is taken, duplicates and marked terms included;
        // otherwise any pair, so that deletions also meet pairs without a term. A non-objective
        // call needs m > 0.
        if (!have.empty() && pick(0, 3) > 0) return have[pick(0, static_cast<int>(have.size()) - 1)];
        return {objective ? -1 : pick(0, mr.m - 1), pick(0, mr.n - 1)};
    }

    /* Deletions, changes and additions between two solves. */
    void change(StructInstance &s)
    {
        const int ops = pick(0, 6);
        for (int k = 0; k < ops; k++) {
            const bool objective = mr.m == 0 || pick(0, 2) == 0;
            const auto [row, var] = somePair(objective);
            const double a = coef(0.2);
            switch (pick(0, 2)) {
            case 0:
                // Deleting a pair that has no term must succeed as well.
                ASSERT_EQ(objective ? ZV_del_obj_linear_term(s.ctx, var) : ZV_del_con_linear_term(s.ctx, row, var), 0);
                mr.doom(row, var);
                break;
            case 1:
                ASSERT_EQ(objective ? ZV_chg_obj_linear_term(s.ctx, var, a)
                                    : ZV_chg_con_linear_term(s.ctx, row, var, a), 0);
                // A change is a deletion of the solved terms plus one fresh term. Two changes of
                // one pair between solves therefore leave both new coefficients, which add up.
                mr.doom(row, var);
                if (a != 0.0 || objective) mr.lin.push_back({row, var, a, true});
                break;
            default:
                ASSERT_EQ(objective ? ZV_add_obj_linear_term(s.ctx, var, a)
                                    : ZV_add_con_linear_term(s.ctx, row, var, a), 0);
                if (a != 0.0 || objective) mr.lin.push_back({row, var, a, true});
                break;
            }
        }
    }

    std::vector<double> point(int count)
    {
        std::vector<double> v(count);
        for (double &e : v) e = std::uniform_real_distribution<double>(-2, 2)(rng);
        return v;
    }
};

// Each seed runs four rounds of assemble, compare, finish and change, so the second to fourth
// rounds test rebuilds on top of earlier layouts. The traces name the seed and round to rerun.
TEST(AssemblyDifferential, RandomModelsAcrossSeveralSolves)
{
    for (unsigned seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        RandomModel rm(seed);
        rm.mr.n = rm.pick(1, 6);
        rm.mr.m = rm.pick(0, 5);
        StructInstance s(rm.mr.n, rm.mr.m);
        rm.build(s);
        if (HasFatalFailure()) return;
        for (int round = 0; round < 4; round++) {
            SCOPED_TRACE(round);
            ASSERT_EQ(s.assemble(), 0) << s.printed();
            // The mirror takes over the recorded changes only now that the library has done so;
            // comparing before this call would look for deleted terms.
            rm.mr.solved();
            const std::vector<double> x = rm.point(rm.mr.n);
            const std::vector<double> lambda = rm.point(rm.mr.m);
            compare(s, rm.mr, x, lambda);
            if (HasFatalFailure()) return;
            // Closes the solve, so the edits that follow are recorded as changes to a solved
            // model.
            s.finishSolve();
            rm.change(s);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(s.ctx->dead, 0);
    }
}

/* ---- Cases that show the positional bookkeeping ---------------------------- */

TEST(Assembly, LinearTermAndCallbackEntryOnOnePairShareTheSlot)
{
    StructInstance s(2, 1);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 2.0), 0);
    ZV_callback_record *cb = nullptr;
    const int con0 = 0;
    ASSERT_EQ(ZV_add_eval_callback(s.ctx, 0, 1, &con0, unusedEvalCallback, &cb), 0);
    const int jc[] = {0, 0};
    const int jv[] = {1, 0};
    ASSERT_EQ(ZV_set_cb_grad(s.ctx, cb, 0, nullptr, 2, jc, jv, nullptr), 0);
    s.solve();
    ASSERT_EQ(s.ctx->app_nnzJ, 2);
    // The slots sort to (0, 0), (0, 1). The callback declared them in reverse, so its positions
    // are 1 and 0, and the linear term shares slot 0.
    EXPECT_EQ(cb->jacPos[0], 1);
    EXPECT_EQ(cb->jacPos[1], 0);
    EXPECT_EQ(s.lin()->conPos[0], 0);
    /* The list keeps only the linear term; the callback entries left it. */
    EXPECT_EQ(s.model()->jacEntryCount, 3);
    EXPECT_EQ(s.model()->jacEntrySource, nullptr);
}

TEST(Assembly, CallbackSlotsFollowARebuildOnNewPairs)
{
    /* The callback declares (1, 2) and (1, 1). Terms added after the solve
     * on the new pairs (0, 2) and (1, 0) sort before them and move their
     * slots; deleting terms moves them back. */
    StructInstance s(3, 2);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), 0);
    ZV_callback_record *cb = nullptr;
    const int con1 = 1;
    ASSERT_EQ(ZV_add_eval_callback(s.ctx, 0, 1, &con1, unusedEvalCallback, &cb), 0);
    const int jc[] = {1, 1};
    const int jv[] = {2, 1};
    ASSERT_EQ(ZV_set_cb_grad(s.ctx, cb, 0, nullptr, 2, jc, jv, nullptr), 0);
    s.solve();
    // Sorted pairs are (0, 0), (1, 1), (1, 2): the first declared entry, (1, 2), is at slot 2.
    EXPECT_EQ(cb->jacPos[0], 2);
    EXPECT_EQ(cb->jacPos[1], 1);

    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 2, 1.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 1, 0, 1.0), 0);
    ASSERT_EQ(s.assemble(), 0);
    ASSERT_EQ(s.ctx->app_nnzJ, 5);
    /* Each callback entry lands on its own pair in the new layout. */
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(s.ctx->app_jacIndexCons[cb->jacPos[k]], jc[k]);
        EXPECT_EQ(s.ctx->app_jacIndexVars[cb->jacPos[k]], jv[k]);
    }
    // The layout is now (0, 0), (0, 2), (1, 0), (1, 1), (1, 2), so both entries moved up by two.
    EXPECT_EQ(cb->jacPos[0], 4);
    EXPECT_EQ(cb->jacPos[1], 3);

    /* A deletion before the callback entries moves them down again. */
    s.finishSolve();
    ASSERT_EQ(ZV_del_con_linear_term(s.ctx, 0, 0), 0);
    ASSERT_EQ(ZV_del_con_linear_term(s.ctx, 1, 0), 0);
    ASSERT_EQ(s.assemble(), 0);
    ASSERT_EQ(s.ctx->app_nnzJ, 3);
    // Left are (0, 2), (1, 1), (1, 2). The positions are as at first although row 0 now holds
    // another pair.
    EXPECT_EQ(cb->jacPos[0], 2);
    EXPECT_EQ(cb->jacPos[1], 1);
    EXPECT_EQ(s.ctx->app_jacRowStart[1], 1);
}

TEST(Assembly, ASolveThatFailsAfterTheAssemblyDoesNotBuildTwice)
{
    /* ZV_solve may stop after converting the structures (a constant
     * constraint outside its bounds) and leave the model "never solved";
     * the next solve converts them again. */
    StructInstance s(3, 2);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 0, 0, 2, 1.0), 0);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 1, 1, 3.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(s.ctx, 1, 1, 1.0), 0);
    ZV_callback_record *cb = nullptr;
    const int con1 = 1;
    ASSERT_EQ(ZV_add_eval_callback(s.ctx, 0, 1, &con1, unusedEvalCallback, &cb), 0);
    const int jc[] = {1};
    const int jv[] = {0};
    ASSERT_EQ(ZV_set_cb_grad(s.ctx, cb, 0, nullptr, 1, jc, jv, nullptr), 0);
    // Declared below the diagonal on purpose: the slot it gets must read (0, 2), as the last two
    // checks show.
    const int h1[] = {2};
    const int h2[] = {0};
    ASSERT_EQ(ZV_set_cb_hess(s.ctx, cb, 1, h1, h2, nullptr), 0);

    ASSERT_EQ(s.assemble(), 0);
    const int64_t nnzJ = s.ctx->app_nnzJ, nnzH = s.ctx->app_nnzH;
    const int64_t jacPos = cb->jacPos[0], hessPos = cb->hessPos[0];
    // Copied by value, because the second assembly may replace the arrays behind these pointers.
    const std::vector<int> cons(s.ctx->app_jacIndexCons, s.ctx->app_jacIndexCons + nnzJ);
    const std::vector<int> vars(s.ctx->app_jacIndexVars, s.ctx->app_jacIndexVars + nnzJ);
    EXPECT_EQ(s.ctx->modelState, 0);

    ASSERT_EQ(s.assemble(), 0);
    // The term x0 x2 in one constraint has two first derivatives. Converting it a second time on
    // top of the first would leave 4.
    EXPECT_EQ(s.quad()->numJacEntries, 2);
    EXPECT_EQ(s.ctx->app_nnzJ, nnzJ);
    EXPECT_EQ(s.ctx->app_nnzH, nnzH);
    EXPECT_EQ(cb->jacPos[0], jacPos);
    EXPECT_EQ(cb->hessPos[0], hessPos);
    EXPECT_EQ(std::vector<int>(s.ctx->app_jacIndexCons, s.ctx->app_jacIndexCons + nnzJ), cons);
    EXPECT_EQ(std::vector<int>(s.ctx->app_jacIndexVars, s.ctx->app_jacIndexVars + nnzJ), vars);
    EXPECT_EQ(s.ctx->app_hessIndexRows[hessPos], 0);
    EXPECT_EQ(s.ctx->app_hessIndexCols[hessPos], 2);
}

TEST(Assembly, ResidualJacobianWithCallbacksAcrossARebuild)
{
    StructInstance s(3, -1);
    int r[3];
    ASSERT_EQ(ZV_add_rsds(s.ctx, 3, r), 0);
    ASSERT_EQ(ZV_add_rsd_linear_term(s.ctx, 2, 1, 2.0), 0);
    ZV_callback_record *cb = nullptr;
    const int rsds[] = {2, 0};
    ASSERT_EQ(ZV_add_lsq_eval_callback(s.ctx, 2, rsds, unusedEvalCallback, &cb), 0);
    const int jr[] = {2, 0, 2};
    const int jv[] = {1, 2, 0};
    ASSERT_EQ(ZV_set_cb_rsd_jac(s.ctx, cb, 3, jr, jv, nullptr), 0);
    ASSERT_EQ(ZV_add_rsd_linear_term(s.ctx, 0, 0, -1.0), 0);
    s.solve();

    /* Slots: (0,0) (0,2) (2,0) (2,1). */
    ASSERT_EQ(s.ctx->nnzRsdJac, 4);
    // Declared as (2, 1), (0, 2), (2, 0), the entries land on slots 3, 1 and 2; the first shares
    // its slot with the linear term 2.0.
    EXPECT_EQ(std::vector<int64_t>(cb->rsdJacPos, cb->rsdJacPos + 3), (std::vector<int64_t>{3, 1, 2}));
    std::vector<double> rj(4, 0.0);
    addLinearRsdJacobian(s.lin(), nullptr, rj.data());
    // Only the linear coefficients are added: -1 at (0, 0) and 2 at (2, 1). The two slots that
    // belong to the callback alone stay 0.
    EXPECT_EQ(rj, (std::vector<double>{-1.0, 0.0, 0.0, 2.0}));

    /* Any change after the solve rebuilds the residual Jacobian too; its
     * callback entries come back from their slots. */
    ASSERT_EQ(ZV_del_obj_linear_term(s.ctx, 0), 0);
    ASSERT_EQ(s.assemble(), 0);
    ASSERT_EQ(s.ctx->nnzRsdJac, 4);
    EXPECT_EQ(std::vector<int64_t>(cb->rsdJacPos, cb->rsdJacPos + 3), (std::vector<int64_t>{3, 1, 2}));
    // The routine adds to what is there, so without this reset the second check would see doubled
    // values.
    std::fill(rj.begin(), rj.end(), 0.0);
    addLinearRsdJacobian(s.lin(), nullptr, rj.data());
    EXPECT_EQ(rj, (std::vector<double>{-1.0, 0.0, 0.0, 2.0}));
    for (int k = 0; k < 4; k++) EXPECT_EQ(s.ctx->rsdJac[k], 1.0);
}

TEST(Assembly, RunningOutOfMemoryInABuildLeavesTheInstanceDead)
{
    StructInstance s(3, 2);
    ASSERT_EQ(ZV_add_con_linear_term(s.ctx, 0, 1, 1.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(s.ctx, 1, 0, 2, 1.0), 0);
    zlvTestFailAllocationAfter(3);
    const int rc = s.assemble();
    // Switched off before any check, so that an early exit or the cleanup does not run with
    // failing allocations.
    zlvTestFailAllocationAfter(-1);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(s.ctx->dead, 1);
    // The code differs from the -503 of the build: a dead instance turns the call away with -515.
    EXPECT_EQ(ZV_add_con_linear_term(s.ctx, 0, 0, 1.0), -515);
}

TEST(Assembly, ACopiedModelEvaluatesLikeItsSource)
{
    StructInstance a(3, 2), b(3, 2);
    ASSERT_EQ(ZV_add_con_linear_term(a.ctx, 0, 1, 2.0), 0);
    ASSERT_EQ(ZV_add_con_quadratic_term(a.ctx, 1, 0, 2, 1.5), 0);
    ASSERT_EQ(ZV_add_con_linear_term(a.ctx, 1, 1, -1.0), 0);
    ASSERT_EQ(ZV_add_obj_linear_term(a.ctx, 2, 3.0), 0);
    ASSERT_EQ(ZV_add_obj_quadratic_term(a.ctx, 1, 1, 0.5), 0);
    a.solve();
    /* A deletion recorded in the source stays behind. */
    ASSERT_EQ(ZV_del_con_linear_term(a.ctx, 0, 1), 0);
    ASSERT_EQ(zlvGuard(a.ctx, [&] { return copyModelRecord(a.ctx, a.model(), b.model()); }), 0);
    EXPECT_EQ(b.lin()->conDelCount, 0);
    // Both linear terms arrive, the one with the pending deletion included, so b evaluates the
    // model as a last solved it.
    EXPECT_EQ(b.lin()->conTermCount, 2);
    // b was never assembled itself, so its nonzero count is filled in by hand before the
    // derivatives are asked for.
    b.ctx->app_nnzJ = a.ctx->app_nnzJ;

    const std::vector<double> x{0.5, -1.0, 2.0}, lambda{2.0, -3.0};
    double objA = 0, objB = 0;
    std::vector<double> cA, cB, gA, gB, jA, jB;
    a.values(x, &objA, cA);
    b.values(x, &objB, cB);
    // Exact equality is intended: the same terms summed in the same order round alike. At this
    // point the objective is 6 + 0.5 = 6.5 and the constraints are -2 and 1.5 + 1 = 2.5.
    EXPECT_EQ(objA, objB);
    EXPECT_EQ(cA, cB);
    a.derivs(x, gA, jA);
    b.derivs(x, gB, jB);
    EXPECT_EQ(gA, gB);
    EXPECT_EQ(jA, jB);
    // hB takes its length from a, as both Hessians must have the same slots.
    std::vector<double> hA(static_cast<size_t>(a.ctx->app_nnzH), 0.0), hB = hA;
    addQuadStructHessian(a.quad(), 3, x.data(), lambda.data(), 1.0, nullptr, hA.data(), nullptr);
    addQuadStructHessian(b.quad(), 3, x.data(), lambda.data(), 1.0, nullptr, hB.data(), nullptr);
    EXPECT_EQ(hA, hB);
}

TEST(Assembly, EmptyStructures)
{
    {
        /* No constraints: no Jacobian at all. */
        StructInstance s(2, 0);
        ASSERT_EQ(ZV_add_obj_linear_term(s.ctx, 1, 1.0), 0);
        s.solve();
        EXPECT_EQ(s.ctx->app_nnzJ, 0);
        // No constraints means a null pointer; the last case shows that constraints without terms
        // still get their m + 1 starts, all zero.
        EXPECT_EQ(s.ctx->app_jacRowStart, nullptr);
        EXPECT_EQ(s.ctx->app_nnzH, 0);
    }
    {
        /* Residuals with constants only. */
        StructInstance s(2, -1);
        int r[2];
        ASSERT_EQ(ZV_add_rsds(s.ctx, 2, r), 0);
        s.solve();
        EXPECT_EQ(s.ctx->nnzRsdJac, 0);
    }
    {
        /* Constraints without any term: empty rows. */
        StructInstance s(2, 3);
        s.solve();
        EXPECT_EQ(s.ctx->app_nnzJ, 0);
        EXPECT_EQ(std::vector<int64_t>(s.ctx->app_jacRowStart, s.ctx->app_jacRowStart + 4),
                  (std::vector<int64_t>{0, 0, 0, 0}));
    }
}

} // namespace
