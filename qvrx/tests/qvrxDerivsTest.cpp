/* The derivatives libqvrx hands its local solver: the tape of a parsed
 * formula against the formula evaluator itself, its gradient against
 * central differences of the evaluator and its Hessian against central
 * differences of that gradient; and the smooth model's sparse Hessian of
 * the Lagrangian against central differences of the model's own gradient
 * and Jacobian. Built from libqvrx's own sources, since the tape and the
 * model are not exported. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nonlinear/nlModel.h"
#include "nonlinear/nlTape.h"
#include "qvrxSlpFixture.h"

namespace {

using qvrx::FormulaTape;

const std::vector<double> kPoint = {0.7, 1.3, 0.4};

F ended(F f)
{
    f.tok(QSLP_TOK_EOF, 0);
    return f;
}

double evaluate(const F &f, const std::vector<double> &x, const qvrx::FormulaFunctions *fn = nullptr)
{
    double v = NAN;
    std::string why;
    EXPECT_TRUE(qvrx::evaluateFormula(f.t.data(), f.v.data(), x.data(), 3, fn, v, why)) << why;
    return v;
}

/* The full Hessian over the tape's columns from its term blocks. */
std::vector<double> fullHessian(const FormulaTape &tape, const std::vector<double> &x,
                                const qvrx::FormulaFunctions *fn = nullptr)
{
    const size_t k = tape.columns().size();
    std::vector<double> h(k * k, 0.0);
    std::vector<std::vector<double>> blocks;
    std::string why;
    EXPECT_TRUE(tape.hessians(x.data(), fn, blocks, why)) << why;
    for (size_t t = 0; t < blocks.size(); ++t) {
        const auto &cols = tape.terms()[t].cols;
        for (size_t a = 0; a < cols.size(); ++a)
            for (size_t b = 0; b < cols.size(); ++b)
                h[static_cast<size_t>(cols[a]) * k + static_cast<size_t>(cols[b])] += blocks[t][a * cols.size() + b];
    }
    return h;
}

std::vector<double> gradientAt(const FormulaTape &tape, const std::vector<double> &x,
                               const qvrx::FormulaFunctions *fn = nullptr)
{
    std::vector<double> g(tape.columns().size());
    double v = 0.0;
    std::string why;
    EXPECT_TRUE(tape.gradient(x.data(), fn, v, g.data(), why)) << why;
    return g;
}

void expectClose(double got, double want, double tol, const std::string &what)
{
    EXPECT_LE(std::fabs(got - want), tol * std::max(1.0, std::fabs(want))) << what << ": " << got << " vs " << want;
}

/* Value, gradient and Hessian of one formula at kPoint. */
void checkFormula(const std::string &name, const F &body)
{
    SCOPED_TRACE(name);
    const F f = ended(body);
    FormulaTape tape;
    std::string why;
    ASSERT_TRUE(tape.compile(f.t.data(), f.v.data(), 3, nullptr, why)) << why;
    EXPECT_TRUE(tape.exactSecond());
    double value = NAN;
    std::vector<double> g(tape.columns().size());
    ASSERT_TRUE(tape.gradient(kPoint.data(), nullptr, value, g.data(), why)) << why;
    /* The same value as the evaluator, to the last bit. */
    EXPECT_EQ(value, evaluate(f, kPoint));
    const std::vector<double> h = fullHessian(tape, kPoint);
    const size_t k = tape.columns().size();
    /* The sweeps of the Hessian hold the gradient too. */
    std::vector<std::vector<double>> blocks;
    std::vector<double> hg(k, NAN);
    ASSERT_TRUE(tape.hessians(kPoint.data(), nullptr, blocks, why, hg.data())) << why;
    for (size_t a = 0; a < k; ++a) expectClose(hg[a], g[a], 1e-14, "the Hessian's d/dx" + std::to_string(tape.columns()[a]));
    for (size_t a = 0; a < k; ++a) {
        const int j = tape.columns()[a];
        const double step = 1e-5;
        std::vector<double> up(kPoint), down(kPoint);
        up[static_cast<size_t>(j)] += step;
        down[static_cast<size_t>(j)] -= step;
        expectClose(g[a], (evaluate(f, up) - evaluate(f, down)) / (2 * step), 1e-7, "d/dx" + std::to_string(j));
        const std::vector<double> gu = gradientAt(tape, up), gd = gradientAt(tape, down);
        for (size_t b = 0; b < k; ++b)
            expectClose(h[b * k + a], (gu[b] - gd[b]) / (2 * step), 1e-6,
                        "d2/dx" + std::to_string(tape.columns()[b]) + "dx" + std::to_string(j));
    }
}

TEST(FormulaDerivatives, EveryOperatorAndFunctionAgreesWithDifferences)
{
    using G = F;
    struct Case {
        const char *name;
        F body;
    };
    const std::vector<Case> cases = {
        {"x0 x1 - x2 / x1", G().col(0).col(1).op(QSLP_OP_MULTIPLY).col(2).col(1).op(QSLP_OP_DIVIDE).op(QSLP_OP_MINUS)},
        {"-(x0^3) + x1^2.5", G().col(0).con(3).op(QSLP_OP_EXPONENT).op(QSLP_OP_UMINUS).col(1).con(2.5).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS)},
        {"x1^x0 (a variable exponent)", G().col(1).col(0).op(QSLP_OP_EXPONENT)},
        {"sin(x0 x1)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_SIN)},
        {"cos(x0 + x2)", G().rb().col(0).col(2).op(QSLP_OP_PLUS).fn(QSLP_IFUN_COS)},
        {"tan(x0 x2)", G().rb().col(0).col(2).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_TAN)},
        {"exp(x0 x1)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_EXP)},
        {"ln(x0 + x1^2)", G().rb().col(0).sq(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_LN)},
        {"log10(x0 x2)", G().rb().col(0).col(2).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_LOG10)},
        {"sqrt(x0^2 + x1^2)", G().rb().sq(0).sq(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT)},
        {"arcsin(x0 x2)", G().rb().col(0).col(2).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_ARCSIN)},
        {"arccos(x0 x2)", G().rb().col(0).col(2).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_ARCCOS)},
        {"arctan(x0 x1)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_ARCTAN)},
        {"erf(x0 - x1)", G().rb().col(0).col(1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_ERF)},
        {"erfc(x1 x2)", G().rb().col(1).col(2).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_ERFC)},
        {"abs(x0 - x1^2) x2", G().rb().col(0).sq(1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_ABS).col(2).op(QSLP_OP_MULTIPLY)},
        {"sign(x0) x1^2", G().rb().col(0).fn(QSLP_IFUN_SIGN).sq(1).op(QSLP_OP_MULTIPLY)},
        /* min and max of three: the arguments are written last first. */
        {"min(x0 x1, x2^2, 1)", G().rb().con(1).sq(2).col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_MIN)},
        {"max(x0 x1, x2^2, 1) x0", G().rb().con(1).sq(2).col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_MAX).col(0).op(QSLP_OP_MULTIPLY)},
        /* The broken line through (0, 0), (1, 2), (2, 1) at x0 x1 = 0.91. */
        {"pwl(x0 x1; (0,0) (1,2) (2,1))",
         G().rb().con(1).con(2).con(2).con(1).con(0).con(0).col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_PWL)},
    };
    for (const Case &c : cases) checkFormula(c.name, c.body);
}

TEST(FormulaDerivatives, SumsSplitIntoTermsAndSingularPointsAreCaught)
{
    /* 3 x0^2 + sin(x1) - exp(x2) / 2: three terms of one column each, so
     * the Hessian is diagonal, the factors folded in. */
    const F f = ended(F().con(3).sq(0).op(QSLP_OP_MULTIPLY).rb().col(1).fn(QSLP_IFUN_SIN).op(QSLP_OP_PLUS)
                          .rb().col(2).fn(QSLP_IFUN_EXP).con(2).op(QSLP_OP_DIVIDE).op(QSLP_OP_MINUS));
    FormulaTape tape;
    std::string why;
    ASSERT_TRUE(tape.compile(f.t.data(), f.v.data(), 3, nullptr, why)) << why;
    /* The quotient is no constant factor in this notation: it is a term. */
    ASSERT_EQ(tape.terms().size(), 3u);
    for (const auto &t : tape.terms()) EXPECT_EQ(t.cols.size(), 1u);
    const std::vector<double> h = fullHessian(tape, kPoint);
    EXPECT_NEAR(h[0], 6.0, 1e-12);
    EXPECT_NEAR(h[4], -std::sin(1.3), 1e-12);
    EXPECT_NEAR(h[8], -std::exp(0.4) / 2, 1e-12);
    for (int off : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(h[static_cast<size_t>(off)], 0.0);

    /* sqrt(x0^2 + x1^2) at the origin: the gradient 0 (no infinity times
     * zero), the Hessian infinite, as it is. */
    const F norm = ended(F().rb().sq(0).sq(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT));
    ASSERT_TRUE(tape.compile(norm.t.data(), norm.v.data(), 3, nullptr, why)) << why;
    const std::vector<double> origin = {0, 0, 0};
    const std::vector<double> g = gradientAt(tape, origin);
    EXPECT_EQ(g, (std::vector<double>{0, 0}));
    const std::vector<double> hn = fullHessian(tape, origin);
    EXPECT_FALSE(std::isfinite(hn[0]));

    /* A malformed formula is refused as the evaluator refuses it. */
    const F bad = ended(F().col(0).op(QSLP_OP_PLUS));
    EXPECT_FALSE(tape.compile(bad.t.data(), bad.v.data(), 3, nullptr, why));
    EXPECT_NE(why.find("lacks operands"), std::string::npos) << why;
}

/* Linear summands and the small powers of sums of squares and cubes, each
 * against its derivatives worked by hand at kPoint: the gradient from the
 * Hessian's sweeps and from gradient() agree, a linear summand adds its
 * factor to the gradient and nothing to the Hessian, and x^0, x^1, x^2,
 * x^3 and a power of a power have their exact second derivatives. */
TEST(FormulaDerivatives, LinearSummandsAndSmallPowersHaveTheirExactDerivatives)
{
    const double a = kPoint[0], b = kPoint[1], c = kPoint[2];
    struct Case {
        const char *text;
        F f;
        std::vector<double> grad; /* over columns 0, 1, 2 */
        std::vector<double> hess; /* 3 x 3, row-major */
    };
    const std::vector<Case> cases = {
        {"3 x0 - x1 + x2 / 4", F().con(3).col(0).op(QSLP_OP_MULTIPLY).col(1).op(QSLP_OP_MINUS).col(2).con(4)
                                   .op(QSLP_OP_DIVIDE).op(QSLP_OP_PLUS),
         {3, -1, 0.25}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"x0^3 - 2 x1 + x2^1 + x2^0", F().col(0).con(3).op(QSLP_OP_EXPONENT).con(2).col(1).op(QSLP_OP_MULTIPLY)
                                          .op(QSLP_OP_MINUS).col(2).con(1).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS)
                                          .col(2).con(0).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS),
         {3 * a * a, -2, 1}, {6 * a, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"100 (x1 - x0^2)^2 + (1 - x0)^2", F().con(100).col(1).sq(0).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT)
                                               .op(QSLP_OP_MULTIPLY).con(1).col(0).op(QSLP_OP_MINUS).con(2)
                                               .op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS),
         {-400 * a * (b - a * a) - 2 * (1 - a), 200 * (b - a * a), 0},
         {1200 * a * a - 400 * b + 2, -400 * a, 0, -400 * a, 200, 0, 0, 0, 0}},
        {"(x0 x2)^2 + x1", F().col(0).col(2).op(QSLP_OP_MULTIPLY).con(2).op(QSLP_OP_EXPONENT).col(1).op(QSLP_OP_PLUS),
         {2 * a * c * c, 1, 2 * a * a * c}, {2 * c * c, 0, 4 * a * c, 0, 0, 0, 4 * a * c, 0, 2 * a * a}},
        {"(x2^2)^3", F().sq(2).con(3).op(QSLP_OP_EXPONENT),
         {0, 0, 6 * std::pow(c, 5)}, {0, 0, 0, 0, 0, 0, 0, 0, 30 * std::pow(c, 4)}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        const F f = ended(k.f);
        FormulaTape tape;
        std::string why;
        ASSERT_TRUE(tape.compile(f.t.data(), f.v.data(), 3, nullptr, why)) << why;
        const std::vector<int> &cols = tape.columns();
        const size_t n = cols.size();
        const std::vector<double> g = gradientAt(tape, kPoint);
        std::vector<double> swept(n, 0.0);
        std::vector<std::vector<double>> blocks;
        ASSERT_TRUE(tape.hessians(kPoint.data(), nullptr, blocks, why, swept.data())) << why;
        const std::vector<double> h = fullHessian(tape, kPoint);
        for (size_t i = 0; i < n; ++i) {
            const size_t ci = static_cast<size_t>(cols[i]);
            EXPECT_NEAR(g[i], k.grad[ci], 1e-12 * std::max(1.0, std::fabs(k.grad[ci]))) << "column " << ci;
            EXPECT_NEAR(swept[i], g[i], 1e-12 * std::max(1.0, std::fabs(g[i]))) << "column " << ci;
            for (size_t j = 0; j < n; ++j) {
                const double want = k.hess[ci * 3 + static_cast<size_t>(cols[j])];
                EXPECT_NEAR(h[i * n + j], want, 1e-12 * std::max(1.0, std::fabs(want))) << ci << ", " << cols[j];
            }
        }
    }
}

/* Terms of one or two columns take their second derivatives from one
 * forward sweep; the same term made three columns wide (times 1 + 0 x2,
 * which changes no value) goes through the sweeps over dual numbers. The
 * two give the same Hessian within rounding, and the formula's one pass
 * (together) gives gradient()'s value to the last bit, its gradient and
 * hessians()' blocks. Where a factor of the chain rule is infinite (the
 * norm at the origin) the one pass declines, and the dual sweeps decide. */
TEST(FormulaDerivatives, ClosedTermsAgreeWithTheDualSweepsAndTheOnePass)
{
    using G = F;
    struct Case {
        const char *name;
        F body; /* over x0 and x1 */
    };
    const std::vector<Case> cases = {
        {"x0 x1 / (1 + x0^2)", G().col(0).col(1).op(QSLP_OP_MULTIPLY).con(1).sq(0).op(QSLP_OP_PLUS).op(QSLP_OP_DIVIDE)},
        {"(x1 - x0 x0)(x1 - x0 x0)", G().col(1).col(0).col(0).op(QSLP_OP_MULTIPLY).op(QSLP_OP_MINUS).col(1).col(0)
                                         .col(0).op(QSLP_OP_MULTIPLY).op(QSLP_OP_MINUS).op(QSLP_OP_MULTIPLY)},
        {"x0^-1 x1^0.5 - x1^3", G().col(0).con(-1).op(QSLP_OP_EXPONENT).col(1).con(0.5).op(QSLP_OP_EXPONENT)
                                    .op(QSLP_OP_MULTIPLY).col(1).con(3).op(QSLP_OP_EXPONENT).op(QSLP_OP_MINUS)},
        {"-(ln(x0) x1)", G().rb().col(0).fn(QSLP_IFUN_LN).col(1).op(QSLP_OP_MULTIPLY).op(QSLP_OP_UMINUS)},
        {"log10(x0 x1)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_LOG10)},
        {"exp(x0 - x1)", G().rb().col(0).col(1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_EXP)},
        {"sqrt(x0 + x1) x0", G().rb().col(0).col(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT).col(0).op(QSLP_OP_MULTIPLY)},
        {"sin(x0) cos(x1)", G().rb().col(0).fn(QSLP_IFUN_SIN).rb().col(1).fn(QSLP_IFUN_COS).op(QSLP_OP_MULTIPLY)},
        {"tan(x0 x1 / 2)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).con(2).op(QSLP_OP_DIVIDE).fn(QSLP_IFUN_TAN)},
        {"arcsin(x0 / 2) x1", G().rb().col(0).con(2).op(QSLP_OP_DIVIDE).fn(QSLP_IFUN_ARCSIN).col(1).op(QSLP_OP_MULTIPLY)},
        {"arccos(x0 x1 / 2)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).con(2).op(QSLP_OP_DIVIDE).fn(QSLP_IFUN_ARCCOS)},
        {"arctan(x1 / x0)", G().rb().col(1).col(0).op(QSLP_OP_DIVIDE).fn(QSLP_IFUN_ARCTAN)},
        {"erf(x0 x1) + erfc(x0 - x1)", G().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_ERF).rb().col(0).col(1)
                                           .op(QSLP_OP_MINUS).fn(QSLP_IFUN_ERFC).op(QSLP_OP_PLUS)},
        {"abs(x0 - x1) x1^2 + sign(x0) x1", G().rb().col(0).col(1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_ABS).sq(1)
                                                .op(QSLP_OP_MULTIPLY).rb().col(0).fn(QSLP_IFUN_SIGN).col(1)
                                                .op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS)},
    };
    std::string why;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const F f = ended(c.body);
        F wide = c.body;
        wide.con(1).con(0).col(2).op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS).op(QSLP_OP_MULTIPLY);
        wide = ended(wide);
        FormulaTape closed, dual;
        ASSERT_TRUE(closed.compile(f.t.data(), f.v.data(), 3, nullptr, why)) << why;
        ASSERT_TRUE(dual.compile(wide.t.data(), wide.v.data(), 3, nullptr, why)) << why;
        ASSERT_TRUE(closed.closedForm());
        ASSERT_FALSE(dual.closedForm());
        const size_t k = closed.columns().size();
        ASSERT_EQ(k, 2u);
        /* The one pass against gradient() and hessians(). */
        double value = NAN, once = NAN;
        std::vector<double> g(k), onceGrad(k), blocks(closed.blockEntries()), onceBlocks(closed.blockEntries());
        ASSERT_TRUE(closed.gradient(kPoint.data(), nullptr, value, g.data(), why)) << why;
        ASSERT_TRUE(closed.hessians(kPoint.data(), nullptr, blocks.data(), why)) << why;
        ASSERT_TRUE(closed.together(kPoint.data(), once, onceGrad.data(), onceBlocks.data()));
        EXPECT_EQ(once, value);
        EXPECT_EQ(once, evaluate(f, kPoint));
        for (size_t a = 0; a < k; ++a) expectClose(onceGrad[a], g[a], 1e-14, "the pass's d/dx" + std::to_string(a));
        EXPECT_EQ(onceBlocks, blocks);
        /* The closed sweep against the dual sweeps, over x0 and x1. */
        const std::vector<double> hc = fullHessian(closed, kPoint), hd = fullHessian(dual, kPoint);
        for (size_t a = 0; a < 2; ++a)
            for (size_t b = 0; b < 2; ++b)
                expectClose(hc[a * 2 + b], hd[a * 3 + b], 1e-13, "d2/dx" + std::to_string(a) + "dx" + std::to_string(b));
    }
    const F norm = ended(F().rb().sq(0).sq(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT));
    FormulaTape tape;
    ASSERT_TRUE(tape.compile(norm.t.data(), norm.v.data(), 3, nullptr, why)) << why;
    ASSERT_TRUE(tape.closedForm());
    const std::vector<double> origin = {0, 0, 0};
    double v = NAN;
    std::vector<double> g(2), h(tape.blockEntries());
    EXPECT_FALSE(tape.together(origin.data(), v, g.data(), h.data()));
    EXPECT_EQ(gradientAt(tape, origin), (std::vector<double>{0, 0}));
    EXPECT_FALSE(std::isfinite(fullHessian(tape, origin)[0]));
}

/* Tapes of closed form packed into one block give what each tape's own
 * one pass gives, to the last bit, whichever order they are asked in and
 * with one set of work arrays for all: formulas of one term and of many,
 * with linear summands and constants between the terms, and terms that
 * repeat a subexpression (a square written as a product of two copies, as
 * the modelling layer writes one), which the packed copy computes once. A
 * tape that is
 * not of closed form is refused; at a point where a factor of the chain
 * rule is infinite the packed copy declines as the tape does. */
TEST(FormulaDerivatives, PackedTapesGiveTheTapesOwnOnePass)
{
    const std::vector<F> bodies = {
        /* 3 x0 + (x1 - x0^2)^2 - 2 + x1 ln(x1) */
        F().con(3).col(0).op(QSLP_OP_MULTIPLY).col(1).sq(0).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT)
            .op(QSLP_OP_PLUS).con(2).op(QSLP_OP_MINUS).col(1).rb().col(1).fn(QSLP_IFUN_LN).op(QSLP_OP_MULTIPLY)
            .op(QSLP_OP_PLUS),
        /* x2 ln(x2) */
        F().col(2).rb().col(2).fn(QSLP_IFUN_LN).op(QSLP_OP_MULTIPLY),
        /* -x0 + 1.4 x1 - 0.14 x1^3 + 4 x2 */
        F().col(0).op(QSLP_OP_UMINUS).con(1.4).col(1).op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS).con(0.14).col(1).con(3)
            .op(QSLP_OP_EXPONENT).op(QSLP_OP_MULTIPLY).op(QSLP_OP_MINUS).con(4).col(2).op(QSLP_OP_MULTIPLY)
            .op(QSLP_OP_PLUS),
        /* sqrt(x0^2 + x1^2) / 2 - exp(x2 - x0) */
        F().rb().sq(0).sq(1).op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT).con(2).op(QSLP_OP_DIVIDE).rb().col(2).col(0)
            .op(QSLP_OP_MINUS).fn(QSLP_IFUN_EXP).op(QSLP_OP_MINUS),
        /* (x1 - x0 x0)(x1 - x0 x0) + (x2 + 1)(x2 + 1) */
        F().col(1).col(0).col(0).op(QSLP_OP_MULTIPLY).op(QSLP_OP_MINUS).col(1).col(0).col(0).op(QSLP_OP_MULTIPLY)
            .op(QSLP_OP_MINUS).op(QSLP_OP_MULTIPLY).col(2).con(1).op(QSLP_OP_PLUS).col(2).con(1).op(QSLP_OP_PLUS)
            .op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS),
        /* exp(x0 - x1) / (exp(x0 - x1) + 2) */
        F().rb().col(0).col(1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_EXP).rb().col(0).col(1).op(QSLP_OP_MINUS)
            .fn(QSLP_IFUN_EXP).con(2).op(QSLP_OP_PLUS).op(QSLP_OP_DIVIDE),
    };
    std::string why;
    std::vector<FormulaTape> tapes(bodies.size());
    qvrx::ClosedTapes packed;
    for (size_t f = 0; f < bodies.size(); ++f) {
        const F body = ended(bodies[f]);
        ASSERT_TRUE(tapes[f].compile(body.t.data(), body.v.data(), 3, nullptr, why)) << why;
        ASSERT_TRUE(tapes[f].closedForm()) << f;
        ASSERT_TRUE(packed.reserve(tapes[f]));
    }
    /* x0 x1 x2 spans three columns in one term: the dual sweeps' form. */
    const F wide = ended(F().col(0).col(1).op(QSLP_OP_MULTIPLY).col(2).op(QSLP_OP_MULTIPLY));
    FormulaTape open;
    ASSERT_TRUE(open.compile(wide.t.data(), wide.v.data(), 3, nullptr, why)) << why;
    EXPECT_FALSE(packed.reserve(open));
    packed.allocate();
    for (size_t f = 0; f < tapes.size(); ++f) EXPECT_EQ(packed.add(tapes[f]), f);
    ASSERT_EQ(packed.size(), tapes.size());

    qvrx::FormulaWork work;
    for (const std::vector<double> &x : {kPoint, std::vector<double>{1.9, 0.2, 2.5}})
        for (bool backwards : {false, true})
            for (size_t i = 0; i < tapes.size(); ++i) {
                const size_t f = backwards ? tapes.size() - 1 - i : i;
                SCOPED_TRACE("formula " + std::to_string(f) + (backwards ? ", backwards" : ""));
                const FormulaTape &tape = tapes[f];
                const size_t k = tape.columns().size(), e = tape.blockEntries();
                double want = NAN, got = NAN;
                std::vector<double> wantGrad(k, NAN), gotGrad(k, NAN), wantBlocks(e, NAN), gotBlocks(e, NAN);
                ASSERT_TRUE(tape.together(x.data(), want, wantGrad.data(), wantBlocks.data()));
                packed.prefetch(f);
                ASSERT_TRUE(packed.together(f, x.data(), got, gotGrad.data(), gotBlocks.data(), work));
                EXPECT_EQ(got, want);
                EXPECT_EQ(gotGrad, wantGrad);
                EXPECT_EQ(gotBlocks, wantBlocks);
            }
    /* The first formula's value by hand at kPoint: 3 x0 + (x1 - x0^2)^2 - 2 + x1 ln(x1). */
    double v = NAN;
    std::vector<double> g(2), h(tapes[0].blockEntries());
    ASSERT_TRUE(packed.together(0, kPoint.data(), v, g.data(), h.data(), work));
    expectClose(v, 2.1 + (1.3 - 0.49) * (1.3 - 0.49) - 2 + 1.3 * std::log(1.3), 1e-15, "the value");
    /* d/dx0 = 3 - 4 x0 (x1 - x0^2), d/dx1 = 2 (x1 - x0^2) + ln(x1) + 1. */
    expectClose(g[0], 3 - 4 * 0.7 * 0.81, 1e-14, "d/dx0");
    expectClose(g[1], 2 * 0.81 + std::log(1.3) + 1, 1e-14, "d/dx1");
    /* The repeated square by hand: (x1 - x0^2)^2 + (x2 + 1)^2, its
     * gradient, and the Hessian block of its first term,
     * [12 x0^2 - 4 x1, -4 x0; -4 x0, 2]. */
    std::vector<double> g4(3), h4(tapes[4].blockEntries());
    ASSERT_TRUE(packed.together(4, kPoint.data(), v, g4.data(), h4.data(), work));
    expectClose(v, 0.81 * 0.81 + 1.4 * 1.4, 1e-15, "the square's value");
    expectClose(g4[0], -4 * 0.7 * 0.81, 1e-14, "the square's d/dx0");
    expectClose(g4[1], 2 * 0.81, 1e-14, "the square's d/dx1");
    expectClose(g4[2], 2 * 1.4, 1e-14, "the square's d/dx2");
    ASSERT_GE(h4.size(), 4u);
    expectClose(h4[0], 12 * 0.49 - 4 * 1.3, 1e-14, "the square's d2/dx0dx0");
    expectClose(h4[1], -4 * 0.7, 1e-14, "the square's d2/dx0dx1");
    expectClose(h4[3], 2, 1e-14, "the square's d2/dx1dx1");
    /* The norm's derivatives at the origin are infinite. */
    const std::vector<double> origin = {0, 0, 0};
    std::vector<double> g3(3), h3(tapes[3].blockEntries());
    EXPECT_FALSE(tapes[3].together(origin.data(), v, g3.data(), h3.data()));
    EXPECT_FALSE(packed.together(3, origin.data(), v, g3.data(), h3.data(), work));
}

/* The batches' sweeps (closed terms of one shape side by side) give each
 * packed tape's own one pass to the last bit, and agree with the
 * gradient's sweep and the dual sweeps of hessians() within rounding:
 * formulas of one term, which the batches take (ln(c x) on every column
 * with many constants: more of one shape than a batch sweeps at once),
 * a formula of forty Rosenbrock terms, which they take too, and formulas
 * of a few terms, which keep their own pass (c x ln(x), Rosenbrock terms
 * one per formula, quotients and a root of two columns, terms among
 * linear summands and numbers). Where a factor of the chain rule is not finite
 * (ln at 0 and below 0, a root at 0) the swept pass declines exactly where
 * the tape's own does, and the gradient's sweep then decides the point. */
TEST(FormulaDerivatives, SweptTermsGiveTheTapesOwnOnePass)
{
    constexpr int kCols = 6;
    auto entropy = [](int j) { return F().col(j).rb().col(j).fn(QSLP_IFUN_LN).op(QSLP_OP_MULTIPLY); };
    /* 100 (x[j+1] - x[j]^2)^2 + (1 - x[j])^2 */
    auto rosenbrock = [](F f, int j) {
        return f.con(100).col(j + 1).sq(j).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT).op(QSLP_OP_MULTIPLY).con(1)
            .col(j).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS);
    };
    std::vector<F> bodies;
    for (int j = 0; j < kCols; ++j)
        for (double c : {1.0, 2.5, -0.5, 1e-3, 7.0, -3.0}) {
            F f = F().con(c);
            for (size_t t = 0; t < entropy(j).t.size(); ++t) f.tok(entropy(j).t[t], entropy(j).v[t]);
            bodies.push_back(f.op(QSLP_OP_MULTIPLY));
        }
    /* Formulas of one term: x ln(x), ln(x) (as the modelling layer writes
     * x ln(x), x the coefficient's column), (x[j+1] - x[j]^2)^2,
     * exp(x[j]) x[j+1], and a negation, a quotient and arctan. */
    const size_t firstSingle = bodies.size();
    for (int j = 0; j + 1 < kCols; ++j) {
        bodies.push_back(entropy(j));
        bodies.push_back(F().rb().col(j).fn(QSLP_IFUN_LN));
        bodies.push_back(F().col(j + 1).sq(j).op(QSLP_OP_MINUS).con(2).op(QSLP_OP_EXPONENT));
        bodies.push_back(F().rb().col(j).fn(QSLP_IFUN_EXP).col(j + 1).op(QSLP_OP_MULTIPLY));
        /* exp(-x[j]) x[j+1] and atan(x[j] - x[j+1]) / x[j+1] */
        bodies.push_back(F().rb().col(j).op(QSLP_OP_UMINUS).fn(QSLP_IFUN_EXP).col(j + 1).op(QSLP_OP_MULTIPLY));
        bodies.push_back(F().rb().col(j).col(j + 1).op(QSLP_OP_MINUS).fn(QSLP_IFUN_ARCTAN).col(j + 1)
                             .op(QSLP_OP_DIVIDE));
    }
    /* ln(c x) on every column with many constants: more formulas of one
     * shape than a batch sweeps at once. */
    for (int j = 0; j < kCols; ++j)
        for (double c : {1.0, 2.5, 0.5, 1e-3, 7.0, 3.0})
            bodies.push_back(F().rb().con(c).col(j).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_LN));
    const size_t singlesMade = bodies.size() - firstSingle;
    for (int j = 0; j + 1 < kCols; ++j) bodies.push_back(rosenbrock(F(), j));
    /* Forty Rosenbrock terms in one formula, over the pairs in turn: a
     * formula of many terms, which the batches take. */
    F chained = rosenbrock(F(), 0);
    for (int t = 1; t < 40; ++t) chained = rosenbrock(chained, t % (kCols - 1)).op(QSLP_OP_PLUS);
    bodies.push_back(chained);
    for (int j = 0; j + 1 < kCols; ++j) {
        /* x[j] / (1 + x[j+1]^2) + sqrt(x[j]^2 + x[j+1]^2) */
        bodies.push_back(F().col(j).con(1).sq(j + 1).op(QSLP_OP_PLUS).op(QSLP_OP_DIVIDE).rb().sq(j).sq(j + 1)
                             .op(QSLP_OP_PLUS).fn(QSLP_IFUN_SQRT).op(QSLP_OP_PLUS));
    }
    /* Linear formulas: x3 alone, and 2 x0 - x3 + 5. */
    bodies.push_back(F().col(3));
    bodies.push_back(F().con(2).col(0).op(QSLP_OP_MULTIPLY).col(3).op(QSLP_OP_MINUS).con(5).op(QSLP_OP_PLUS));
    /* 3 x0 + x1 ln(x1) - 2 + exp(x2 - x3) - x5 */
    bodies.push_back(F().con(3).col(0).op(QSLP_OP_MULTIPLY).col(1).rb().col(1).fn(QSLP_IFUN_LN)
                         .op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS).con(2).op(QSLP_OP_MINUS).rb().col(2).col(3)
                         .op(QSLP_OP_MINUS).fn(QSLP_IFUN_EXP).op(QSLP_OP_PLUS).col(5).op(QSLP_OP_MINUS));
    std::string why;
    std::vector<FormulaTape> tapes(bodies.size());
    qvrx::ClosedTapes packed;
    for (size_t f = 0; f < bodies.size(); ++f) {
        const F body = ended(bodies[f]);
        ASSERT_TRUE(tapes[f].compile(body.t.data(), body.v.data(), kCols, nullptr, why)) << why;
        ASSERT_TRUE(tapes[f].closedForm()) << f;
        ASSERT_TRUE(packed.reserve(tapes[f]));
    }
    packed.allocate();
    for (const FormulaTape &tape : tapes) packed.add(tape);

    qvrx::FormulaWork work;
    const std::vector<std::vector<double>> points = {{0.7, 1.3, 0.4, 2.1, 0.9, 1.6},
                                                     {1.9, 0.2, 2.5, 0.3, 1.1, 0.05},
                                                     {0.0, 1.3, -0.4, 2.1, 0.0, 1.6}};
    size_t declined = 0;
    for (const std::vector<double> &x : points) {
        packed.sweep(x.data());
        for (size_t f = 0; f < tapes.size(); ++f) {
            SCOPED_TRACE("formula " + std::to_string(f) + " at point " + std::to_string(&x - points.data()));
            const FormulaTape &tape = tapes[f];
            const size_t k = tape.columns().size(), e = tape.blockEntries();
            double want = NAN, got = NAN;
            std::vector<double> wantGrad(k, NAN), gotGrad(k, NAN), wantBlocks(e, NAN), gotBlocks(e, NAN);
            const bool wanted = tape.together(x.data(), want, wantGrad.data(), wantBlocks.data());
            ASSERT_EQ(packed.together(f, x.data(), got, gotGrad.data(), gotBlocks.data(), work, true), wanted);
            if (!wanted) {
                ++declined;
                continue;
            }
            EXPECT_EQ(got, want);
            EXPECT_EQ(gotGrad, wantGrad);
            EXPECT_EQ(gotBlocks, wantBlocks);
            double value = NAN;
            std::vector<double> grad(k), blocks(e);
            ASSERT_TRUE(tape.gradient(x.data(), nullptr, value, grad.data(), why, &work)) << why;
            EXPECT_EQ(got, value);
            for (size_t a = 0; a < k; ++a) expectClose(gotGrad[a], grad[a], 1e-13, "the gradient");
            ASSERT_TRUE(tape.hessians(x.data(), nullptr, blocks.data(), why, nullptr, &work)) << why;
            for (size_t b = 0; b < e; ++b) expectClose(gotBlocks[b], blocks[b], 1e-13, "the Hessian blocks");
        }
    }
    /* ln at 0 and at -0.4 at the last point: the six c x ln(x), the
     * x ln(x), the ln(x) and the six ln(c x) of each of x0, x2 and x4;
     * and the quotient by x4 = 0. The root at x0 = x4 = 0 is of no pair. */
    EXPECT_EQ(declined, 3u * 6u + 3u * 2u + 3u * 6u + 1u);

    /* A tape of one swept term is read from the sweep as single() says:
     * the value, 0 + factor g and factor h in full, to the last bit of
     * together(); the formulas of one term are, no formula of two terms
     * is. */
    size_t singles = 0;
    for (const std::vector<double> &x : points) {
        packed.sweep(x.data());
        for (size_t f = 0; f < tapes.size(); ++f) {
            const int term = packed.single(f);
            if (term < 0) continue;
            singles += &x == points.data();
            SCOPED_TRACE("single formula " + std::to_string(f));
            const qvrx::ClosedTapes::SweptTerm &r = packed.swept(term);
            const size_t k = tapes[f].columns().size();
            ASSERT_EQ(tapes[f].terms().size(), 1u);
            double want = NAN;
            std::vector<double> wantGrad(k), wantBlocks(k * k);
            ASSERT_EQ(packed.together(f, x.data(), want, wantGrad.data(), wantBlocks.data(), work, true), r.finite);
            if (!r.finite) continue;
            EXPECT_EQ(r.v, want);
            for (size_t i = 0; i < k; ++i) {
                EXPECT_EQ(0.0 + r.factor * r.g[i], wantGrad[i]);
                for (size_t j = 0; j < k; ++j) EXPECT_EQ(r.factor * r.h[std::min(i, j) + std::max(i, j)], wantBlocks[i * k + j]);
            }
        }
    }
    EXPECT_EQ(singles, singlesMade);

    /* By hand at the first point: 2.5 x0 ln(x0), its derivative
     * 2.5 (ln(x0) + 1) and second derivative 2.5 / x0; the first
     * Rosenbrock term, its gradient and its Hessian
     * [1200 x0^2 - 400 x1 + 2, -400 x0; -400 x0, 200]. */
    const std::vector<double> &x = points[0];
    packed.sweep(x.data());
    double v = NAN;
    std::vector<double> g(1), h(tapes[1].blockEntries());
    ASSERT_TRUE(packed.together(1, x.data(), v, g.data(), h.data(), work, true));
    expectClose(v, 2.5 * 0.7 * std::log(0.7), 1e-15, "2.5 x ln(x)");
    expectClose(g[0], 2.5 * (std::log(0.7) + 1), 1e-15, "its derivative");
    expectClose(h[0], 2.5 / 0.7, 1e-15, "its second derivative");
    const size_t r = firstSingle + singlesMade;
    std::vector<double> g2(2), h2(tapes[r].blockEntries());
    ASSERT_TRUE(packed.together(r, x.data(), v, g2.data(), h2.data(), work, true));
    /* Its two terms' blocks: the square of two columns, then (1 - x0)^2's. */
    ASSERT_EQ(h2.size(), 5u);
    expectClose(v, 100 * 0.81 * 0.81 + 0.09, 1e-14, "the Rosenbrock term");
    expectClose(g2[0], -400 * 0.7 * 0.81 - 2 * 0.3, 1e-14, "its d/dx0");
    expectClose(g2[1], 200 * 0.81, 1e-14, "its d/dx1");
    expectClose(h2[0] + h2[4], 1200 * 0.49 - 400 * 1.3 + 2, 1e-14, "its d2/dx0dx0");
    expectClose(h2[4], 2, 1e-15, "(1 - x0)^2's");
    expectClose(h2[1], -400 * 0.7, 1e-14, "its d2/dx0dx1");
    expectClose(h2[2], -400 * 0.7, 1e-14, "its d2/dx1dx0");
    expectClose(h2[3], 200, 1e-14, "its d2/dx1dx1");
}

/* A term of more columns than a term keeps in place: x0^2 x1 x2 x3 x4 x5
 * reads six columns, each once in its list, and its Hessian block is the
 * product's by hand, p (1 + [i = j = 0]) / (x_i x_j) less p / x_i^2 on
 * the diagonal of a simple factor. */
TEST(FormulaDerivatives, WideTermsKeepTheirColumns)
{
    constexpr int kCols = 6;
    F body = F().col(0).col(0).op(QSLP_OP_MULTIPLY);
    for (int j = 1; j < kCols; ++j) body.col(j).op(QSLP_OP_MULTIPLY);
    body = ended(body);
    FormulaTape tape;
    std::string why;
    ASSERT_TRUE(tape.compile(body.t.data(), body.v.data(), kCols, nullptr, why)) << why;
    ASSERT_EQ(tape.terms().size(), 1u);
    const auto &cols = tape.terms()[0].cols;
    ASSERT_EQ(std::vector<int>(cols.begin(), cols.end()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const std::vector<double> x = {0.7, 1.3, 0.4, 2.1, 0.9, 1.6};
    const double p = 0.7 * 0.7 * 1.3 * 0.4 * 2.1 * 0.9 * 1.6;
    std::vector<double> blocks(tape.blockEntries());
    ASSERT_EQ(blocks.size(), 36u);
    ASSERT_TRUE(tape.hessians(x.data(), nullptr, blocks.data(), why)) << why;
    for (size_t i = 0; i < kCols; ++i)
        for (size_t j = 0; j < kCols; ++j) {
            /* The power of x_i in p: 2 for x0, else 1. */
            const double ei = i == 0 ? 2 : 1, ej = j == 0 ? 2 : 1;
            const double want = i == j ? ei * (ei - 1) * p / (x[i] * x[i]) : ei * ej * p / (x[i] * x[j]);
            expectClose(blocks[i * kCols + j], want, 1e-13, "d2/dx" + std::to_string(i) + "dx" + std::to_string(j));
        }
}

/* f(a, b) = a^2 b, with or without its own partial derivatives; counts
 * its calls. */
class Functions : public qvrx::FormulaFunctions {
public:
    explicit Functions(bool gives) : gives_(gives) {}
    int count() const override { return 1; }
    int arguments(int) const override { return 2; }
    bool call(int, const double a[], double &value, std::string &) const override
    {
        ++calls;
        value = a[0] * a[0] * a[1];
        return true;
    }
    bool partials(int index, const double a[], double &value, double d[], bool &given, std::string &why) const override
    {
        given = gives_;
        if (gives_) {
            d[0] = 2 * a[0] * a[1];
            d[1] = a[0] * a[0];
        }
        return call(index, a, value, why);
    }

    mutable int calls = 0;

private:
    bool gives_;
};

TEST(FormulaDerivatives, UserFunctionsGiveOrAreDifferencedAndAskForQuasiNewton)
{
    /* x2 * f(x0 + x1, x1), the arguments written last first. */
    const F f = ended(F().col(2).rb().col(1).col(0).col(1).op(QSLP_OP_PLUS).user(0).op(QSLP_OP_MULTIPLY));
    for (const bool gives : {true, false}) {
        SCOPED_TRACE(gives);
        const Functions fn(gives);
        FormulaTape tape;
        std::string why;
        ASSERT_TRUE(tape.compile(f.t.data(), f.v.data(), 3, &fn, why)) << why;
        EXPECT_FALSE(tape.exactSecond());
        const std::vector<double> g = gradientAt(tape, kPoint, &fn);
        const double s = kPoint[0] + kPoint[1], b = kPoint[1], c = kPoint[2];
        /* d/dx0 = c 2 s b, d/dx1 = c (2 s b + s^2), d/dx2 = s^2 b */
        const double tol = gives ? 1e-12 : 1e-7;
        expectClose(g[0], c * 2 * s * b, tol, "x0");
        expectClose(g[1], c * (2 * s * b + s * s), tol, "x1");
        expectClose(g[2], s * s * b, tol, "x2");
        /* The value alone calls the function once, differences or not. */
        double full = 0.0, alone = 0.0;
        std::vector<double> g2(3);
        ASSERT_TRUE(tape.gradient(kPoint.data(), &fn, full, g2.data(), why)) << why;
        fn.calls = 0;
        ASSERT_TRUE(tape.gradient(kPoint.data(), &fn, alone, nullptr, why)) << why;
        EXPECT_EQ(fn.calls, 1);
        EXPECT_EQ(alone, full);
        EXPECT_EQ(alone, evaluate(f, kPoint, &fn));
    }
}

/* Everything a tape gives at x: the value alone, the value and gradient,
 * and the Hessian blocks with the gradient in both forms; all but the
 * per-term form (always on the tape's own arrays) on work when given. */
struct Derivatives {
    double alone = NAN, value = NAN;
    std::vector<double> grad, blocks, blockGrad, flat, flatGrad;
};

Derivatives derivativesAt(const FormulaTape &tape, const std::vector<double> &x, const qvrx::FormulaFunctions *fn,
                          qvrx::FormulaWork *work = nullptr)
{
    Derivatives d;
    const size_t k = tape.columns().size();
    std::string why;
    EXPECT_TRUE(tape.gradient(x.data(), fn, d.alone, nullptr, why, work)) << why;
    d.grad.assign(k, NAN);
    EXPECT_TRUE(tape.gradient(x.data(), fn, d.value, d.grad.data(), why, work)) << why;
    std::vector<std::vector<double>> blocks;
    d.blockGrad.assign(k, NAN);
    EXPECT_TRUE(tape.hessians(x.data(), fn, blocks, why, d.blockGrad.data())) << why;
    for (const auto &b : blocks) d.blocks.insert(d.blocks.end(), b.begin(), b.end());
    d.flat.assign(tape.blockEntries(), NAN);
    d.flatGrad.assign(k, NAN);
    EXPECT_TRUE(tape.hessians(x.data(), fn, d.flat.data(), why, d.flatGrad.data(), work)) << why;
    return d;
}

void expectSame(const Derivatives &got, const Derivatives &want)
{
    EXPECT_EQ(got.alone, want.alone);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.grad, want.grad);
    EXPECT_EQ(got.blocks, want.blocks);
    EXPECT_EQ(got.blockGrad, want.blockGrad);
    /* The flat blocks are the per-term blocks end to end. */
    EXPECT_EQ(got.flat, want.blocks);
    EXPECT_EQ(got.flatGrad, want.flatGrad);
}

TEST(FormulaDerivatives, RepeatedEvaluationsReuseTheirArraysWithoutStaleValues)
{
    /* Formulas of different sizes and sparsity, evaluated in turn on one
     * tape (compiled again for each, as a changed model is) and each
     * compared, point after point, with a tape compiled afresh. */
    const Functions fn(false);
    const std::vector<F> formulas = {
        /* x0^2 x1 + sin(x2) + 3 x0 x2: terms over {0,1}, {2}, {0,2} */
        ended(F().sq(0).col(1).op(QSLP_OP_MULTIPLY).rb().col(2).fn(QSLP_IFUN_SIN).op(QSLP_OP_PLUS)
                  .con(3).col(0).op(QSLP_OP_MULTIPLY).col(2).op(QSLP_OP_MULTIPLY).op(QSLP_OP_PLUS)),
        /* exp(x1): one column */
        ended(F().rb().col(1).fn(QSLP_IFUN_EXP)),
        /* pwl(x0 x1; (0,0) (1,2) (2,1)) + x2^3: a call's partial derivatives */
        ended(F().rb().con(1).con(2).con(2).con(1).con(0).con(0).col(0).col(1).op(QSLP_OP_MULTIPLY)
                  .fn(QSLP_IFUN_PWL).col(2).con(3).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS)),
        /* x2 f(x0 + x1, x1), differenced */
        ended(F().col(2).rb().col(1).col(0).col(1).op(QSLP_OP_PLUS).user(0).op(QSLP_OP_MULTIPLY)),
        /* x0 x1 x2 - x1: the first formula's columns again, other terms */
        ended(F().col(0).col(1).op(QSLP_OP_MULTIPLY).col(2).op(QSLP_OP_MULTIPLY).col(1).op(QSLP_OP_MINUS)),
    };
    const std::vector<std::vector<double>> points = {kPoint, {1.6, -0.2, 0.9}, kPoint, {0.3, 0.8, -1.1}};
    FormulaTape reused;
    std::string why;
    for (size_t f = 0; f < formulas.size(); ++f) {
        SCOPED_TRACE("formula " + std::to_string(f));
        ASSERT_TRUE(reused.compile(formulas[f].t.data(), formulas[f].v.data(), 3, &fn, why)) << why;
        /* A copy keeps arrays of its own: it is evaluated in between. */
        const FormulaTape copy = reused;
        for (size_t p = 0; p < points.size(); ++p) {
            SCOPED_TRACE("point " + std::to_string(p));
            FormulaTape fresh;
            ASSERT_TRUE(fresh.compile(formulas[f].t.data(), formulas[f].v.data(), 3, &fn, why)) << why;
            const Derivatives want = derivativesAt(fresh, points[p], &fn);
            expectSame(derivativesAt(reused, points[p], &fn), want);
            expectSame(derivativesAt(copy, points[(p + 1) % points.size()], &fn),
                       derivativesAt(fresh, points[(p + 1) % points.size()], &fn));
            /* Twice at the same point, and the gradient after the value alone. */
            expectSame(derivativesAt(reused, points[p], &fn), want);
        }
    }

    /* One set of arrays for all of them, as a solve keeps: each formula
     * in turn at each point, one with its copy, one after the other. */
    std::vector<FormulaTape> tapes(formulas.size());
    for (size_t f = 0; f < formulas.size(); ++f)
        ASSERT_TRUE(tapes[f].compile(formulas[f].t.data(), formulas[f].v.data(), 3, &fn, why)) << why;
    tapes.push_back(tapes[0]);
    qvrx::FormulaWork shared;
    for (size_t p = 0; p < points.size(); ++p)
        for (size_t f = 0; f < tapes.size(); ++f) {
            SCOPED_TRACE("shared arrays, point " + std::to_string(p) + ", tape " + std::to_string(f));
            FormulaTape fresh;
            const F &body = formulas[f % formulas.size()];
            ASSERT_TRUE(fresh.compile(body.t.data(), body.v.data(), 3, &fn, why)) << why;
            expectSame(derivativesAt(tapes[f], points[p], &fn, &shared), derivativesAt(fresh, points[p], &fn));
        }

    /* Values reused at one point are those of its bits: 1 / x0 at 0 and
     * then at -0 has the other infinity. */
    const F inverse = ended(F().con(1).col(0).op(QSLP_OP_DIVIDE));
    ASSERT_TRUE(reused.compile(inverse.t.data(), inverse.v.data(), 3, nullptr, why)) << why;
    double value = 0.0, grad = 0.0;
    const std::vector<double> zero = {0.0, 0.0, 0.0}, negativeZero = {-0.0, 0.0, 0.0};
    ASSERT_TRUE(reused.gradient(zero.data(), nullptr, value, nullptr, why)) << why;
    EXPECT_EQ(value, INFINITY);
    ASSERT_TRUE(reused.gradient(negativeZero.data(), nullptr, value, &grad, why)) << why;
    EXPECT_EQ(value, -INFINITY);
    EXPECT_EQ(grad, -INFINITY);

    /* A formula that fails to compile leaves nothing to evaluate. */
    const F bad = ended(F().col(0).op(QSLP_OP_PLUS));
    EXPECT_FALSE(reused.compile(bad.t.data(), bad.v.data(), 3, nullptr, why));
    EXPECT_FALSE(reused.gradient(kPoint.data(), nullptr, value, nullptr, why));
}

/* max of a quadratic objective over two rows that mix linear, quadratic
 * and formula parts, formulas multiplying a column among them: the
 * Hessian of L = sense f - y'r on the model's pattern is the derivative of
 * the Lagrangian's gradient g - J'y, taken by central differences of
 * linearise(); a pair outside the pattern has none. */
TEST_F(Slp, LagrangianHessianOfAMixedModelAgreesWithDifferencesOfItsGradient)
{
    load({1.0, -2.0, 0.5}, {-5, -5, -5}, {5, 5, 5}, "LG", {10, -10});
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    const int q1[] = {0, 0, 2}, q2[] = {0, 1, 2};
    const double qv[] = {3.0, -1.5, 0.8};
    ASSERT_EQ(QVRXchgmqobj(prob, 3, q1, q2, qv), 0);
    linear(0, 0, 1.0);
    linear(0, 1, 2.0);
    ASSERT_EQ(QVRXchgqrowcoeff(prob, 0, 0, 2, 0.5), 0);
    /* row 0: ... + 1.5 sin(x0 x1) x2 + 0.25 cos(x0 + x2) x0 + exp(x1) / x0 */
    coef(0, 2, 1.5, F().rb().col(0).col(1).op(QSLP_OP_MULTIPLY).fn(QSLP_IFUN_SIN));
    coef(0, 0, 0.25, F().rb().col(0).col(2).op(QSLP_OP_PLUS).fn(QSLP_IFUN_COS));
    coef(0, -1, 1.0, F().rb().col(1).fn(QSLP_IFUN_EXP).col(0).op(QSLP_OP_DIVIDE));
    /* row 1: -0.5 x1^2 log(x2 + 3) x0 + 2 (x0 x2 + x1^3 - x2^2) */
    coef(1, 0, -0.5, F().sq(1).rb().col(2).con(3).op(QSLP_OP_PLUS).fn(QSLP_IFUN_LN).op(QSLP_OP_MULTIPLY));
    coef(1, -1, 2.0, F().col(0).col(2).op(QSLP_OP_MULTIPLY).col(1).con(3).op(QSLP_OP_EXPONENT).op(QSLP_OP_PLUS)
                         .sq(2).op(QSLP_OP_MINUS));
    qvrx::NlpModel model(*prob, *slp);
    const int n = 3;
    const std::vector<double> y = {0.7, -1.3};
    qvrx::NlpPoint pt;
    pt.x = {0.7, 1.3, 0.4};
    std::string why;
    auto lagrangianGradient = [&](const std::vector<double> &x) {
        qvrx::NlpPoint at;
        at.x = x;
        std::vector<double> g;
        qvrx::Jacobian jac;
        EXPECT_TRUE(model.linearise(at, g, jac, why)) << why;
        for (size_t i = 0; i < jac.size(); ++i)
            for (const auto &e : jac[i]) g[static_cast<size_t>(e.first)] -= y[i] * e.second;
        return g;
    };
    std::vector<double> want(n * n);
    for (int j = 0; j < n; ++j) {
        const double h = 1e-5;
        std::vector<double> up(pt.x), down(pt.x);
        up[j] += h;
        down[j] -= h;
        const std::vector<double> gu = lagrangianGradient(up), gd = lagrangianGradient(down);
        for (int i = 0; i < n; ++i) want[i * n + j] = (gu[i] - gd[i]) / (2 * h);
    }
    const qvrx::HessianPattern *pattern = model.hessianPattern();
    ASSERT_NE(pattern, nullptr);
    std::vector<double> values;
    ASSERT_TRUE(model.hessian(pt, y, values, why)) << why;
    ASSERT_EQ(values.size(), pattern->row.size());
    std::vector<double> got(n * n, 0.0);
    std::vector<char> placed(n * n, 0);
    for (size_t e = 0; e < values.size(); ++e) {
        const int i = pattern->row[e], j = pattern->col[e];
        EXPECT_GE(i, j) << "the pattern holds the lower triangle";
        EXPECT_FALSE(placed[i * n + j]) << "a place appears once";
        got[i * n + j] = got[j * n + i] = values[e];
        placed[i * n + j] = placed[j * n + i] = 1;
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            SCOPED_TRACE("H(" + std::to_string(i) + ", " + std::to_string(j) + ")");
            EXPECT_NEAR(got[i * n + j], want[i * n + j], 1e-6 * (1.0 + std::fabs(want[i * n + j])));
            EXPECT_NEAR(want[i * n + j], want[j * n + i], 1e-6 * (1.0 + std::fabs(want[i * n + j])));
        }
    /* Every pair meets somewhere in this model: the pattern is full. */
    EXPECT_EQ(values.size(), 6u);
    /* Rows whose multiplier is zero add nothing: the objective's quadratic
     * part alone, sense -1 times its coefficients. */
    ASSERT_TRUE(model.hessian(pt, {0.0, 0.0}, values, why)) << why;
    for (size_t e = 0; e < values.size(); ++e) {
        const int i = pattern->row[e], j = pattern->col[e];
        const double q = i == 0 && j == 0 ? 3.0 : i == 1 && j == 0 ? -1.5 : i == 2 && j == 2 ? 0.8 : 0.0;
        EXPECT_DOUBLE_EQ(values[e], -q) << i << ", " << j;
    }
}

} // namespace
