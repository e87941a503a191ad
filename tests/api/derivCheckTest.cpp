/* derivCheckTest.cpp -- the derivative check: verdicts, reports, generated
 * points, second derivatives and ZLV_check_first_ders. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvRecovery.h"
#include "eval/zlvDerivCheck.h"
#include "hs71EvalSupport.h"
#include "linalg/zlvVector.h"
#include "testSupport.h"

namespace {

// Compared with memcmp after a check, so x has to come back bit for bit; a rounding residue from
// adding and subtracting a step would show up here.
const double kStart[4] = {1, 5, 5, 1};
const std::string kRule73(73, '-');
const std::string kRule53(53, '-');

// Runs the check with the context's own user pointer. Both numeric thresholds are 1e-6 unless
// relTol is passed, which is why the expected texts below print 1.000000e-06.
int runCheck(ZLV_context *ctx, double *x, double *lambda, int checkType, double relTol = 1e-6)
{
    return zlvGuard(ctx, [&] { return runDerivativeCheck(ctx, x, lambda, checkType, ctx->userParams, 1e-6, relTol); });
}

// Counts occurrences, overlapping ones included, because the search resumes one character after
// the last hit: "aa" is found twice in "aaa". The search is case-sensitive, which the verdict
// counts rely on.
int countOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

/* Pattern match: '@' stands for a printed number (a run of blanks,
 * digits, signs, points and exponent letters); everything else is literal. */
bool matchAt(const std::string &t, size_t ti, const std::string &p, size_t pi)
{
    while (pi < p.size()) {
        if (p[pi] == '@') {
            // Take the longest run first. The point is in the set, so in "=   2.5e-09.\n" the run
            // also swallows the full stop that ends the sentence.
            size_t k = ti;
            while (k < t.size() && std::strchr(" +-0123456789.e", t[k]) != nullptr) k++;
            // Give characters back one at a time until the rest of the pattern fits. For "=@.\n"
            // the full run fails, and one character less leaves the full stop for the literal
            // part. Stopping above ti means '@' needs at least one character.
            for (size_t end = k; end > ti; --end)
                if (matchAt(t, end, p, pi + 1)) return true;
            return false;
        }
        if (ti >= t.size() || t[ti] != p[pi]) return false;
        ti++;
        pi++;
    }
    // Only the pattern has to be used up. Text may follow it, so this is a prefix match and
    // callers must test the end of the text themselves.
    return true;
}

bool containsPattern(const std::string &t, const std::string &p)
{
    // Start positions run up to and including t.size(), so an empty pattern matches even in an
    // empty text.
    for (size_t start = 0; start <= t.size(); ++start)
        if (matchAt(t, start, p, 0)) return true;
    return false;
}

} // namespace

/* Correct derivatives pass, in both forms and both difference kinds, with
 * the whole report as the check prints it. */
TEST(DerivCheck, ExactDerivativesPass)
{
    for (bool zv : {false, true}) {
        for (int type : {1, 2}) {
            SCOPED_TRACE(std::string(zv ? "zv" : "legacy") + (type == 1 ? " forward" : " central"));
            // Both owners live at loop scope because ctx and text point into whichever instance is
            // built and are used after the branch ends.
            std::unique_ptr<hs71::Legacy> legacy;
            std::unique_ptr<hs71::Zv> model;
            ZLV_context *ctx;
            const std::string *text;
            if (zv) {
                model = std::make_unique<hs71::Zv>(1, false);
                ctx = model->ctx;
                // The address is taken before the check runs and read after it, so it refers to
                // the live output buffer and not to a copy.
                text = &model->inst.printed();
            } else {
                legacy = std::make_unique<hs71::Legacy>();
                ctx = legacy->ctx;
                text = &legacy->out.text;
            }
            ctx->derivcheck = 1;
            double x[4] = {1, 5, 5, 1};
            EXPECT_EQ(runCheck(ctx, x, nullptr, type), 0);
            EXPECT_EQ(std::memcmp(x, kStart, sizeof x), 0) << "the start point is restored";
            EXPECT_EQ(ctx->returnCode, 0);
            const std::string kind = type == 1 ? "forward" : "central";
            // Relative differences are left as '@' since their digits come from truncation and
            // rounding error; everything else in the report is fixed, including the blank lines.
            const std::string expected =
                kRule73 + "\nZelvio Derivative Check Information\n\nChecking 1st derivatives with " + kind +
                " finite differences.\nDerivative check performed at user-supplied initial 'x' point.\n"
                "Printing relative differences >   1.0000e-06.\n\n"
                "Maximum relative difference in the objective gradient =@.\n"
                "Maximum relative difference in the Jacobian           =@.\n"
                "Derivative check passed.\n" +
                kRule73 + "\n\n";
            // Matching at offset 0 also proves that nothing is printed ahead of the opening rule.
            EXPECT_TRUE(matchAt(*text, 0, expected, 0) && containsPattern(*text, expected)) << *text;
            // Needed because matchAt accepts trailing text. Searching from offset 80 skips the 73
            // dashes of the opening rule, so the hit is the closing one; its 73 dashes and two
            // newlines make the 75.
            EXPECT_EQ(text->size(), text->find(kRule73 + "\n\n", 80) + 75) << "nothing after the closing rule";
            EXPECT_EQ(ctx->derivCheckCon, nullptr) << "work arrays released";
        }
    }
}

/* Nothing to check: no output, result 0. */
TEST(DerivCheck, NothingToCheck)
{
    hs71::Zv z(2, false); /* finite-difference gradients only */
    z.ctx->derivcheck = 1;
    double x[4] = {1, 5, 5, 1};
    EXPECT_EQ(runCheck(z.ctx, x, nullptr, 1), 0);
    EXPECT_EQ(z.inst.printed(), "");
    hs71::Legacy h;
    h.ctx->derivcheck = 1;
    // The same gradient setting as the 2 given to the zv instance above. derivcheck stays at 1 in
    // both halves, so the silence comes from the gradient option and not from a disabled check.
    h.ctx->gradopt = 2;
    EXPECT_EQ(runCheck(h.ctx, x, nullptr, 1), 0);
    EXPECT_EQ(h.out.text, "");
}

/* One wrong Jacobian entry (d c1 / d x1 = 10 at the start point, 11
 * delivered) is reported with its block and fails the check. */
TEST(DerivCheck, WrongJacobianEntryFails)
{
    // With 11 delivered and about 10 estimated, the absolute difference is 1 and the relative one
    // 1/11 = 9.0909e-02; dividing by the estimate would give 0.1. The last digits of the estimate
    // depend on the step and are left to '@'.
    const std::string tail = "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"
                             "     analytic (user-supplied) value =   1.100000000000e+01,\n"
                             "     finite-difference value        =   1.0000000@,\n"
                             "     |rel diff| =  9.0909e-02, |abs diff| =  1.0000e+00\n";
    {
        SCOPED_TRACE("legacy");
        hs71::Legacy h;
        // Entry 5 is row 1, column 1 of a dense Jacobian stored by rows with four variables: 1 * 4
        // + 1.
        h.knobs.wrongJacobianEntry = 5;
        h.ctx->derivcheck = 1;
        double x[4] = {1, 5, 5, 1};
        EXPECT_EQ(runCheck(h.ctx, x, nullptr, 1), 1);
        EXPECT_EQ(h.ctx->returnCode, ZLV_RC_DERIVCHECK_FAILED);
        const std::string block = "\nWARNING: The discrepancy for Jacobian element jac[5]\n"
                                  "     corresponding to     Constraint c[1], Variable x[1],\n" +
                                  tail;
        EXPECT_TRUE(containsPattern(h.out.text, block)) << h.out.text;
        // One warning in all, so the correct Jacobian entries and the objective gradient stay
        // unreported.
        EXPECT_EQ(countOf(h.out.text, "WARNING:"), 1);
        // The summary maximum equals the relative difference of the single bad entry, since the
        // other entries agree far more closely.
        EXPECT_NE(h.out.text.find("Maximum relative difference in the Jacobian           =   9.0909e-02.\n"
                                  "Derivative check failed.\n"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("zv");
        hs71::Zv z(1, false);
        z.knobs.wrongJacobianEntry = 5; /* dense rows: constraint 1, variable 1 */
        z.ctx->derivcheck = 1;
        double x[4] = {1, 5, 5, 1};
        EXPECT_EQ(runCheck(z.ctx, x, nullptr, 1), 1);
        EXPECT_EQ(z.ctx->returnCode, ZLV_RC_DERIVCHECK_FAILED);
        // This form names the element by constraint and variable and prints no jac index, unlike
        // the legacy wording above; the numeric tail is shared.
        const std::string block = "\nWARNING: The discrepancy for the Jacobian element corresponding to:\n"
                                  "     Constraint c[1], Variable x[1],\n" +
                                  tail;
        EXPECT_TRUE(containsPattern(z.inst.printed(), block)) << z.inst.printed();
        EXPECT_NE(z.inst.printed().find("Derivative check failed.\n"), std::string::npos);
    }
}

/* A wrong gradient entry, with variable names where the user gave them. */
TEST(DerivCheck, WrongGradientEntryNamesTheVariable)
{
    hs71::Zv z(1, false);
    z.knobs.wrongGradient = true;
    const char *names[4] = {"a", "b", "c", "d"};
    // Names must be set before the check runs. The bad entry belongs to index 1, so the report
    // says "b" where it would otherwise say x[1].
    ASSERT_EQ(ZV_set_var_names_all(z.ctx, names), 0);
    z.ctx->derivcheck = 1;
    double x[4] = {1, 5, 5, 1};
    EXPECT_EQ(runCheck(z.ctx, x, nullptr, 2), 1);
    // The expected text stops after the analytic value, because the difference estimate that
    // follows is not an exact number.
    EXPECT_NE(z.inst.printed().find("\nWARNING: The discrepancy for the objective gradient element\n"
                                    "     corresponding to variable b,\n"
                                    "     exceeds the derivative check relative tolerance of 1.000000e-06.\n"
                                    "     analytic (user-supplied) value =   1.500000000000e+00,\n"),
              std::string::npos)
        << z.inst.printed();
}

/* A constraint derivative without a pattern entry. */
TEST(DerivCheck, MissingJacobianElement)
{
    CapturedOutput out;
    hs71::Knobs knobs;
    // The context prints into knobs.out, so the report is read from there. No fixture owns this
    // context, hence the explicit ZLV_free at the end.
    ZLV_context *ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
    Hs71Problem p;
    // The count and both index arrays have to shrink together, or load would describe entries that
    // do not exist.
    p.nnzJ = 7; /* drops (c1, x3) */
    p.jacVars.pop_back();
    p.jacCons.pop_back();
    ASSERT_EQ(p.load(ctx), 0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, hs71::legacyFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, hs71::legacyGrad), 0);
    ctx->derivcheck = 1;
    double x[4] = {1, 5, 5, 1};
    // A nonzero derivative outside the pattern fails the first-derivative check just like a wrong
    // value does, with result 1.
    EXPECT_EQ(runCheck(ctx, x, nullptr, 1), 1);
    // This is a plain find, so the '@' signs are literal characters of the message and not number
    // wildcards. The value is the derivative of x3 squared at x3 = 1, which is 2.
    EXPECT_NE(knobs.out.text.find("WARNING: Nonzero constraint derivative found with no Jacobian element.\n"
                                  "         Sparsity pattern of Jacobian may be wrong.\n"
                                  "         @c[1]/@x[3] =   2.0000000e+00\n"),
              std::string::npos)
        << knobs.out.text;
    EXPECT_NE(knobs.out.text.find("Derivative check failed.\n"), std::string::npos);
    ZLV_free(&ctx);
}

/* A randomly generated point: fixed variables at their bound, one-sided
 * ones by the rules, the draws from state 0. */
TEST(DerivCheck, GeneratedPoint)
{
    hs71::Knobs knobs;
    knobs.logPoints = true;
    ZLV_context *ctx = ZLV_new_puts(hs71::printToMember<hs71::Knobs>, &knobs);
    // One variable of each kind: fixed at 5, lower bound 2 only, free, and upper bound 0.5 only.
    // The 1e20 magnitudes act as missing bounds.
    double lo[4] = {5, 2, -1e20, -1e20}, up[4] = {5, 1e20, 1e20, 0.5};
    // No constraints and no Jacobian entries, so the objective gradient is all there is to check.
    ASSERT_EQ(ZLV_init_problem(ctx, 4, 0, 0, lo, up, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                               nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(ZLV_set_func_callback(ctx, hs71::legacyFunc), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ctx, hs71::legacyGrad), 0);
    ctx->derivcheck = 1;
    // A null x is what makes the check generate its own point.
    EXPECT_EQ(runCheck(ctx, nullptr, nullptr, 1), 0);
    ASSERT_FALSE(knobs.points.empty());
    int32_t state = 0;
    // The initializers of one declaration are evaluated from left to right, so r1, r2 and r3 are
    // the first, second and third draw. The shared state makes this order matter.
    const double r1 = randomUniform(&state), r2 = randomUniform(&state), r3 = randomUniform(&state);
    ASSERT_EQ(r1, 1e-8);
    // The fixed variable uses no draw, so r1 goes to x1. A lower bound is added to the draw, and a
    // free variable takes the draw itself. With the upper bound 0.5, a draw below it is kept and a
    // larger one is subtracted from it: 0.8 would give -0.3.
    const std::vector<double> expected{5.0, 2.0 + r1, r2, r3 < 0.5 ? r3 : 0.5 - r3};
    // Exact equality of doubles is intended: the first logged point has to come from the same
    // draws and the same arithmetic. Later points are shifted by the difference steps.
    EXPECT_EQ(knobs.points[0], expected);
    EXPECT_NE(knobs.out.text.find("Derivative check performed at randomly generated 'x' point.\n"), std::string::npos);
    ZLV_free(&ctx);
}

/* ---- Second derivatives ------------------------------------------------------ */

namespace {

struct SecondCase {
    const char *name;
    // Selects the parts to check: 1 for first derivatives, 2 for second derivatives, 3 for both.
    int derivcheck;
    int hessopt;
    int type;
    // Index of the entry the callback falsifies; -1 leaves every entry correct. wrongJac works the
    // same way.
    int wrongHess;
    int wrongJac;
    // Sum of the failed parts: 1 for first derivatives, 2 for second derivatives, so 3 means both
    // failed.
    int result;
    // Texts that must occur somewhere in the output, in no particular order; those in absent must
    // not occur at all.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

} // namespace

// Each row gets a fresh legacy instance, so neither printed text nor a failure code carries over
// from one case to the next.
TEST(DerivCheck, SecondDerivatives)
{
    const std::string hessBlock = "\nWARNING: The discrepancy for Hessian element hess[1]\n"
                                  "     corresponding to\n"
                                  "     Var1 Index           0, Var2 Index         1,\n"
                                  "     exceeds the derivative check relative tolerance of 1.000000e-06.\n";
    // Cut off at the bracket, so the test does not depend on which product component is reported
    // for a wrong Hessian entry.
    const std::string productBlock = "\nWARNING: The discrepancy for Hessian-vector product element hessvec[";
    // Hessian option 2 has no user Hessian to compare, so the part is skipped with a warning and
    // still passes, without a maximum line. Option 1 compares entries and option 5 compares
    // Hessian-vector products. The row with derivcheck 2 and a wrong entry also shows that the
    // gradient summary is left out when first derivatives are not requested.
    const std::vector<SecondCase> cases = {
        {"quasi-Newton: skipped", 2, 2, 1, -1, -1, 0,
         {"Checking 2nd derivatives (Hessian) with forward finite differences.\n",
          "Derivative check performed at user-supplied initial 'lambda'.\n",
          "\nWARNING: Hessian derivative check requires user-supplied Hessian option.\n"
          "         Skipping the Hessian derivative check.\nDerivative check passed.\n"},
         {"Maximum relative difference"}},
        {"exact, all, forward", 3, 1, 1, -1, -1, 0,
         {"Checking all derivatives with forward finite differences.\n",
          "Maximum relative difference in the Hessian            =", "Derivative check passed.\n"},
         {"WARNING"}},
        {"exact, all, central", 3, 1, 2, -1, -1, 0, {"Derivative check passed.\n"}, {"WARNING"}},
        {"exact, wrong entry", 2, 1, 1, 1, -1, 2,
         {hessBlock, "\n\nMaximum relative difference in the Hessian            =", "Derivative check failed.\n"},
         {"objective gradient ="}},
        {"both parts wrong", 3, 1, 2, 1, 5, 3, {hessBlock, "jac[5]", "Derivative check failed.\n"}, {}},
        {"products, central", 2, 5, 2, -1, -1, 0,
         {"Maximum relative difference in the Hessian product    =", "Derivative check passed.\n"},
         {"WARNING"}},
        {"products, wrong entry", 2, 5, 1, 1, -1, 2, {productBlock, "Derivative check failed.\n"}, {}},
    };
    for (const SecondCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        hs71::Legacy h;
        ASSERT_EQ(ZLV_set_hess_callback(h.ctx, hs71::legacyHess), 0);
        h.knobs.wrongHessianEntry = tc.wrongHess;
        h.knobs.wrongJacobianEntry = tc.wrongJac;
        h.ctx->derivcheck = tc.derivcheck;
        // Set directly on the context because no solve runs here to choose the Hessian option.
        h.ctx->hessoptInUse = tc.hessopt;
        // Together with the non-null lambda passed below, this leads to the "user-supplied initial
        // 'lambda'" line that the first case expects.
        h.ctx->noLambdaInit = 0;
        double x[4] = {1, 5, 5, 1};
        double lambda[6] = {0.7, -1.3, 0, 0, 0, 0};
        EXPECT_EQ(runCheck(h.ctx, x, lambda, tc.type), tc.result);
        EXPECT_EQ(std::memcmp(x, kStart, sizeof x), 0) << "x is left bitwise unchanged";
        for (const std::string &s : tc.present) EXPECT_NE(h.out.text.find(s), std::string::npos) << s << "\n" << h.out.text;
        for (const std::string &s : tc.absent) EXPECT_EQ(h.out.text.find(s), std::string::npos) << s;
        // The match is case-sensitive, so neither the "Derivative Check" title nor the "derivative
        // check relative tolerance" text in the warnings counts towards this limit.
        EXPECT_LE(countOf(h.out.text, "Derivative check"), 8);
        // There is one verdict for the whole run, even when both parts fail and the result is 3.
        EXPECT_EQ(countOf(h.out.text, "Derivative check failed."), tc.result > 0 ? 1 : 0);
        // The context stores the same failure code for results 1, 2 and 3; only the return value
        // tells which part failed.
        EXPECT_EQ(h.ctx->returnCode, tc.result > 0 ? ZLV_RC_DERIVCHECK_FAILED : 0);
    }
}

/* ---- ZLV_check_first_ders ----------------------------------------------------- */

namespace {

/* f = x0^2 + 3 x1, c0 = x0 x1, loaded into a legacy instance without routines. */
struct ReverseInstance {
    // The context prints into this member, so it has to live as long as ctx; members are destroyed
    // after the destructor body has freed the context.
    CapturedOutput out;
    ZLV_context *ctx;
    ReverseInstance()
    {
        ctx = newCapturingContext(&out);
        double lo[2] = {-10, -10}, up[2] = {10, 10}, clo[1] = {-100}, cup[1] = {100};
        // Both entries lie in constraint 0, in variable order, so J[0] is d c0 / d x0 = x1 and
        // J[1] is d c0 / d x1 = x0. drive fills J in this order.
        int ctype[1] = {0}, jv[2] = {0, 1}, jc[2] = {0, 0};
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(ZLV_init_problem(ctx, 2, 0, 0, lo, up, 1, ctype, clo, cup, 2, jv, jc, 0, nullptr, nullptr, nullptr,
                                   nullptr),
                  0);
    }
    ~ReverseInstance()
    {
        // A test may leave a check half finished with its work arrays still allocated. They are
        // reached through ctx, so they must go before the context does.
        releaseDerivCheckArrays(ctx);
        ZLV_free(&ctx);
    }
};

/* Drives a reverse-communication check; gradientError is added to the
 * returned d f / d x1. Returns the sequence of results. */
std::vector<int> drive(ZLV_context *ctx, double *x, int method, double gradientError = 0.0)
{
    std::vector<int> seq;
    double c[1] = {0}, g[2] = {0, 0}, J[2] = {0, 0}, obj = 0.0;
    // The first call only opens the check; no values have been computed yet, so the zeros in the
    // arrays carry no meaning. The 0 after method is the caller's evaluation status.
    int rc = ZLV_check_first_ders(ctx, x, method, 0, c, g, J, nullptr, 1e-6, 1e-6, obj);
    seq.push_back(rc);
    // Positive results ask for another evaluation; 0 or a negative code ends the check. The cap of
    // 50 keeps a check that never finishes from hanging the test.
    while (rc > 0 && seq.size() < 50) {
        // Result 1 asks for the objective and constraints, 2 for the derivatives. The check moves
        // x in place between calls, so the values must be computed from the current x each time.
        if (rc == 1) {
            obj = x[0] * x[0] + 3.0 * x[1];
            c[0] = x[0] * x[1];
        } else {
            g[0] = 2.0 * x[0];
            g[1] = 3.0 + gradientError;
            J[0] = x[1];
            J[1] = x[0];
        }
        rc = ZLV_check_first_ders(ctx, x, method, 0, c, g, J, nullptr, 1e-6, 1e-6, obj);
        seq.push_back(rc);
    }
    return seq;
}

// Exists only to be registered as one half of a callback pair; it computes nothing.
int noopFunc64(int, int, int, int64_t, int64_t, const double *, const double *, double *, double *, double *,
               double *, double *, double *, void *)
{
    return 0;
}

std::string header(const char *kind)
{
    char release[15];
    // The release text is read at run time, so the expected header does not have to change with
    // the version.
    ZLV_get_release(sizeof release, release);
    return "\n" + kRule53 + "\n                 " + release + "\nCheck 1st Derivatives with " + kind +
           " Finite Differences\n    Print absolute differences >   1.0000e-06\n"
           "      and relative differences >   1.0000e-06\n" +
           kRule53 + "\n\n";
}

} // namespace

TEST(CheckFirstDers, ReverseCommunicationSequences)
{
    {
        SCOPED_TRACE("forward");
        ReverseInstance ri;
        double x[2] = {1.5, -2.0};
        // Forward: values at the base point, derivatives, one shifted evaluation for each of the
        // two variables, then done.
        EXPECT_EQ(drive(ri.ctx, x, 1), (std::vector<int>{1, 2, 1, 1, 0}));
        EXPECT_EQ(x[0], 1.5);
        EXPECT_EQ(x[1], -2.0);
        // The output is the header alone: correct derivatives produce neither a warning nor a
        // closing verdict in this interface.
        EXPECT_EQ(ri.out.text, header("Forward"));
        EXPECT_EQ(ri.ctx->derivCheckState, 0);
        EXPECT_EQ(ri.ctx->derivCheckCon, nullptr);
    }
    {
        SCOPED_TRACE("central");
        ReverseInstance ri;
        double x[2] = {1.5, -2.0};
        // Central: no base value is needed, so derivatives come first, followed by two evaluations
        // for each of the two variables.
        EXPECT_EQ(drive(ri.ctx, x, 2), (std::vector<int>{2, 1, 1, 1, 1, 0}));
        EXPECT_EQ(x[0], 1.5);
        EXPECT_EQ(x[1], -2.0);
        EXPECT_EQ(ri.out.text, header("Central"));
        /* A new check starts over and prints its header again. */
        drive(ri.ctx, x, 2);
        EXPECT_EQ(countOf(ri.out.text, "Check 1st Derivatives"), 2);
    }
}

/* The reverse-communication report of a wrong gradient entry: both
 * thresholds exceeded, legacy wording, no verdict. */
TEST(CheckFirstDers, ReverseCommunicationReport)
{
    ReverseInstance ri;
    double x[2] = {1.5, -2.0};
    // The delivered 3.25 against 3 differs by 0.25 absolutely and by roughly 0.08 relatively, so
    // both thresholds are exceeded. The final result is still 0: a discrepancy appears in the text
    // and not in the return code.
    EXPECT_EQ(drive(ri.ctx, x, 1, 0.25).back(), 0);
    EXPECT_NE(ri.out.text.find("\nWARNING: The discrepancy for objective gradient element objGrad[1]\n"
                               "     exceeds the derivative check relative and absolute tolerances of "
                               "1.000000e-06 / 1.000000e-06.\n"
                               "     analytic (user-supplied) value =   3.250000000000e+00,\n"),
              std::string::npos)
        << ri.out.text;
    // The warning itself says "derivative check" in lower case, so this search finds nothing
    // unless a verdict line is printed.
    EXPECT_EQ(ri.out.text.find("Derivative check"), std::string::npos);
}

/* With a complete legacy pair the check runs at once; a wrong Jacobian
 * entry gets the threshold report with aligned indices. */
TEST(CheckFirstDers, CallbackMode)
{
    hs71::Legacy h;
    h.knobs.wrongJacobianEntry = 5;
    double x[4] = {1, 5, 5, 1};
    // The arrays may be null and obj is a dummy here, since the registered callbacks deliver the
    // values. As in reverse communication, the wrong entry does not change the result 0.
    EXPECT_EQ(ZLV_check_first_ders(h.ctx, x, 1, 0, nullptr, nullptr, nullptr, h.ctx->userParams, 1e-6, 1e-6, 0.0), 0);
    EXPECT_EQ(std::memcmp(x, kStart, sizeof x), 0);
    const std::string block = "\nWARNING: The discrepancy for Jacobian element jac[5]\n"
                              "     corresponding to:\n"
                              "     Constraint        1,  Variable          1,\n"
                              "     exceeds the derivative check relative and absolute tolerances of "
                              "1.000000e-06 / 1.000000e-06.\n";
    EXPECT_EQ(h.out.text.find(header("Forward")), 0u) << h.out.text;
    EXPECT_NE(h.out.text.find(block), std::string::npos) << h.out.text;
    EXPECT_EQ(h.ctx->derivCheckState, 0);
    EXPECT_EQ(h.ctx->derivCheckCon, nullptr);
}

TEST(CheckFirstDers, Refusals)
{
    EXPECT_EQ(ZLV_check_first_ders(nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0), -516);
    {
        SCOPED_TRACE("no problem loaded");
        CapturedOutput out;
        ZLV_context *ctx = newCapturingContext(&out);
        double x[1] = {0};
        EXPECT_EQ(ZLV_check_first_ders(ctx, x, 1, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0), -515);
        ZLV_free(&ctx);
    }
    ReverseInstance ri;
    double x[2] = {1, 1}, c[1], g[2], J[2];
    // Setting the flag by hand imitates a call made during a solve.
    ri.ctx->solving = 1;
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), -515);
    EXPECT_EQ(ri.out.text, "WARNING: Cannot call ZLV_check_first_ders while solving.\n");
    // Must be cleared before the next cases, because with it set even a valid call is refused.
    ri.ctx->solving = 0;
    // The message tests compare the whole output, so text from the previous refusal has to be
    // removed first.
    ri.out.text.clear();
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, nullptr, 1, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), -515);
    EXPECT_EQ(ri.out.text, "ERROR: ZLV_check_first_ders given a NULL pointer for x.\n");
    ri.out.text.clear();
    // Methods 1 and 2 are the forward and central differences used above; 3 lies just outside that
    // range, and the message echoes it.
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 3, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), -515);
    EXPECT_EQ(ri.out.text, "ERROR: Bad value 3 for 'finiteDiffMethod' in ZLV_check_first_ders.\n");

    /* The caller's evaluation failed: the check ends with -502. */
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), 1);
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, -1, c, g, J, nullptr, 1e-6, 1e-6, 0), -502);
    EXPECT_EQ(ri.ctx->derivCheckState, 0);
    /* A values call without its array: -517, and the check ends. */
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), 1);
    // The previous result asked for function values, so the constraint array is required now; g
    // and J are given and do not make up for it.
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, 0, nullptr, g, J, nullptr, 1e-6, 1e-6, 0), -517);
    EXPECT_EQ(ri.ctx->derivCheckState, 0);
    EXPECT_EQ(ri.ctx->derivCheckCon, nullptr);

    /* One routine of each pair: partial callbacks. */
    ri.out.text.clear();
    // The function routine goes into the 64-bit pair and the gradient routine into the other one.
    // Each pair is then half filled, so the check can neither call routines nor fall back to
    // reverse communication.
    ASSERT_EQ(ZLV_set_func_callback64(ri.ctx, noopFunc64), 0);
    ASSERT_EQ(ZLV_set_grad_callback(ri.ctx, hs71::legacyGrad), 0);
    EXPECT_EQ(ZLV_check_first_ders(ri.ctx, x, 1, 0, c, g, J, nullptr, 1e-6, 1e-6, 0), -500);
    EXPECT_NE(ri.out.text.find("ERROR: ZLV_check_first_ders cannot run with partial callbacks.\n"
                               "       Must set both func_callback and grad_callback, or neither.\n"),
              std::string::npos);
    EXPECT_EQ(ri.ctx->derivCheckCon, nullptr);
}
