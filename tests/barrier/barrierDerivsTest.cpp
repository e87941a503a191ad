/*
 * barrierDerivsTest.cpp -- the barrier gradient and Jacobian against
 * central differences of the barrier function and the row residuals, on a
 * table of problems and options that changes the layout: penalised and
 * relaxed rows, fixed variables kept or removed, rows measured from their
 * upper bound, complementarity pairs, maximisation, scaling, formulations.
 * Slacks are differenced in ratio form (s -> s (1 +- h)), as the barrier
 * Jacobian holds them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "barrier/barrierEval.h"
#include "barrierTestSupport.h"

namespace {

using bartest::Instance;
using bartest::Problem;

// One row of the test table. The trailing members have defaults, so a row may stop after its
// options and then skips the layout checks it does not name.
struct Case {
    const char *label;
    Problem (*make)();
    std::vector<std::pair<const char *, int>> options;
    int goal = 0;
    /* Layout the options must produce (-1: not checked). */
    int penaltyVars = -1, relaxVars = -1, fixedRows = -1, formulation = -1;
};

// Plain functions without parameters, so that their addresses fit Case::make.
Problem hs71() { return bartest::hs71(); }
Problem ranges() { return bartest::rangesAndSides(); }
Problem mpec() { return bartest::complementarityPair(); }

struct Values {
    double phi = 0.0;
    std::vector<double> r;
};

// Evaluates the barrier function and all row residuals at x through formfc. The residual vector
// takes its length from barNumRows, so init must have run first. A failing evaluation is recorded
// as a test failure, yet the values are still returned.
Values valuesAt(Instance &inst, const std::vector<double> &x)
{
    Values v;
    v.r.assign(static_cast<size_t>(inst.ctx->bar.barNumRows), 0.0);
    EXPECT_EQ(inst.guarded([&] { return formfc(inst.ctx, x.data(), &v.phi, v.r.data()); }), 0);
    return v;
}

// The tolerance is relative for large values and absolute below 1: with tol 1e-6, values near 200
// may differ by 2e-4, while 0 and 5e-7 also agree. A NaN on either side compares false and so
// fails.
bool close(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

TEST(BarrierDerivs, GradientAndJacobianMatchCentralDifferences)
{
    // The counts follow from the rows: penalising every hs71 row gives 3 penalty variables and
    // penalising the equality alone gives 2, so the inequality accounts for 1.
    const std::vector<Case> cases = {
        {"hs71", hs71, {}, 0, 0, 0, 0, 1},
        {"hs71 all rows penalised", hs71, {{"bar_penaltycons", 2}}, 0, 3, 0, 0, 1},
        {"hs71 equalities penalised, all relaxed", hs71, {{"bar_penaltycons", 3}, {"bar_relaxcons", 3}}, 0, 2, 1},
        {"hs71 equalities relaxed, bounds form", hs71, {{"bar_relaxcons", 1}, {"bar_linsys", 2}}, 0, 0, 1, 0, 2},
        {"hs71 eliminated rows", hs71, {{"bar_linsys", 3}, {"bar_relaxcons", 0}}, 0, 0, 0, 0, 3},
        {"hs71 maximised, unscaled", hs71, {{"scale", 0}}, 1},
        {"ranges, fixed variable kept", ranges, {{"presolve", 0}}, 0, 0, 0, 1},
        {"ranges, fixed variable kept, penalised", ranges, {{"presolve", 0}, {"bar_penaltycons", 2}}, 0, 5, 0, 1},
        {"ranges, presolved", ranges, {}},
        {"ranges, relaxed, unscaled", ranges, {{"presolve", 0}, {"bar_relaxcons", 3}, {"scale", 0}}, 0, 0, 1, 1},
        {"complementarity pair", mpec, {}, 0, 0, 0, 0, 2},
        {"complementarity pair, switching", mpec, {{"bar_switchrule", 2}}, 0, 0, 0, 0, 2},
    };
    // Each case builds its own Instance, so no option carries over to the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Problem p = c.make();
        p.goal = c.goal;
        Instance inst(p);
        inst.intOption("algorithm", 1);
        for (const auto &[name, value] : c.options) inst.intOption(name, value);
        // Options must be set before prepare and init, because the sizes read below depend on
        // them.
        inst.prepare();
        ASSERT_EQ(inst.init(), 0) << inst.out.text;
        ZLV_context *ctx = inst.ctx;
        const ZLV_barrier_state &b = ctx->bar;
        const int32_t P = ctx->barNumPrimal;
        const int32_t R = b.barNumRows;

        // A wrong count is reported without ending the case, so the derivatives are still
        // compared.
        auto expectLayout = [](int want, int got, const char *what) {
            if (want >= 0) {
                EXPECT_EQ(got, want) << what;
            }
        };
        expectLayout(c.penaltyVars, b.barNumPenaltyVars, "penalty variables");
        expectLayout(c.relaxVars, b.barNumRelaxVars, "relaxation variables");
        expectLayout(c.fixedRows, b.barNumFixedRows, "fixed-variable rows");
        expectLayout(c.formulation, ctx->lsys.kkt.formulation, "formulation");
        const std::vector<double> x = bartest::nearbyPoint(ctx, 7);
        const Values base = valuesAt(inst, x);
        // Both values are kept now, while they belong to x; the loop below evaluates displaced
        // points in the same context.
        const double objective = ctx->pre_obj;
        const double fval = b.fvalTrial;
        std::vector<double> grad(static_cast<size_t>(P)), jac(static_cast<size_t>(b.barNnzBudget)),
            norms(static_cast<size_t>(R));
        double gradNorm = 0.0;
        ASSERT_EQ(inst.guarded([&] {
            return formga(ctx, x.data(), grad.data(), &gradNorm, jac.data(), norms.data());
        }),
                  0);
        // Dense and row by row: entry (r, k) is at r * P + k.
        const std::vector<double> J = bartest::denseJacobian(ctx, jac.data());

        for (int32_t k = 0; k < P; ++k) {
            const bool slack = k >= b.barNumVars;
            // A variable at 5 moves by 5e-6, one at 0.1 by 1e-6. For a slack, h is a pure ratio.
            const double h = slack ? 1e-6 : 1e-6 * std::max(1.0, std::fabs(x[static_cast<size_t>(k)]));
            std::vector<double> xp = x, xm = x;
            if (slack) {
                // Scaling keeps a positive slack positive. Dividing by 2h, not 2hs, yields s times
                // the derivative: a term -mu ln s contributes -mu whatever s is.
                xp[static_cast<size_t>(k)] *= 1.0 + h;
                xm[static_cast<size_t>(k)] *= 1.0 - h;
            } else {
                xp[static_cast<size_t>(k)] += h;
                xm[static_cast<size_t>(k)] -= h;
            }
            const Values plus = valuesAt(inst, xp), minus = valuesAt(inst, xm);
            const double dPhi = (plus.phi - minus.phi) / (2.0 * h);
            EXPECT_TRUE(close(dPhi, grad[static_cast<size_t>(k)], 1e-6))
                << "gradient entry " << k << ": difference " << dPhi << ", formed " << grad[static_cast<size_t>(k)];
            // The same two evaluations give column k of the Jacobian for every row.
            for (int32_t r = 0; r < R; ++r) {
                const double dr = (plus.r[static_cast<size_t>(r)] - minus.r[static_cast<size_t>(r)]) / (2.0 * h);
                const double formed = J[static_cast<size_t>(r) * static_cast<size_t>(P) + static_cast<size_t>(k)];
                EXPECT_TRUE(close(dr, formed, 1e-6))
                    << "Jacobian entry (" << r << ", " << k << "): difference " << dr << ", formed " << formed;
            }
        }

        /* The refresh from known values agrees with the evaluated forms. */
        std::vector<double> refreshed(static_cast<size_t>(P));
        // The last evaluation was at a displaced point, so the context is brought back to x before
        // the refresh.
        valuesAt(inst, x);
        double fvalOut = 0.0, objOut = 0.0;
        const int32_t nVars = b.barNumVars, nRows = b.barNumRows, nSlacks = b.barNumSlacks;
        const double mu = b.barMu;
        inst.guarded([&] {
            updatefg(ctx, &nVars, &P, &nRows, &nSlacks, &mu, &objective, &fvalOut, &objOut, refreshed.data(),
                     x.data());
            return 0;
        });
        // Both sides are computed directly, without differencing error, hence 1e-12 here instead
        // of 1e-6.
        EXPECT_TRUE(close(fvalOut, fval, 1e-12));
        EXPECT_TRUE(close(objOut, base.phi, 1e-12));
        for (int32_t k = 0; k < P; ++k)
            EXPECT_TRUE(close(refreshed[static_cast<size_t>(k)], grad[static_cast<size_t>(k)], 1e-12)) << k;
    }
}

} // namespace
