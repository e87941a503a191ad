/*
 * finalReportHs71Test.cpp -- the closing report of a continuous solve on
 * Hock-Schittkowski problem 71 under every single algorithm, pinned from
 * the EXIT line to the closing rule. Figures that carry rounding or the
 * clock are checked and then masked: the objective against the published
 * optimum 17.0140173, the errors against the default tolerances (1e-6,
 * met by the absolute or the relative form), the
 * times for their form only. The counters are pinned as they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "driverTestSupport.h"

namespace {

using drivertest::LegacyHs71;

/* Replaces every match of `pattern` in `text` by `mask`, after handing the
 * matched groups to `check`. */
template <typename Check>
std::string maskFigures(const std::string &text, const std::regex &pattern, const std::string &mask, Check check)
{
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        check(*it);
        out.append(last, (*it)[0].first);
        out += mask;
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

/* The report from its last EXIT line to the end, masked. */
std::string closingReport(const std::string &text)
{
    const size_t at = text.rfind("EXIT:");
    if (at == std::string::npos) return "no EXIT line in:\n" + text;
    std::string report = text.substr(at);
    report = maskFigures(report, std::regex("(=   )(-?[0-9.]+e[-+][0-9]+)\n"), "=   OBJ\n", [](const std::smatch &m) {
        EXPECT_NEAR(std::strtod(m[2].str().c_str(), nullptr), 17.0140173, 1e-5);
    });
    report = maskFigures(report, std::regex("([0-9.]+e[-+][0-9]+) / ([0-9.]+e[-+][0-9]+)"), "ERR / ERR",
                         [](const std::smatch &m) {
                             /* A solve stops when either form meets its tolerance. */
                             const double absolute = std::strtod(m[1].str().c_str(), nullptr);
                             const double relative = std::strtod(m[2].str().c_str(), nullptr);
                             EXPECT_LE(std::fmin(absolute, relative), 1e-6) << m[0];
                         });
    report = maskFigures(report, std::regex(" *[0-9]+\\.[0-9]{3,5}"), " T", [](const std::smatch &) {});
    return report;
}

std::string expectedReport(int iterations, int cgIterations, int functions, int gradients, int hessians)
{
    char counts[512];
    std::snprintf(counts, sizeof counts,
                  "# of iterations                     = %10d \n"
                  "# of CG iterations                  = %10d \n"
                  "# of function evaluations           = %10d\n"
                  "# of gradient evaluations           = %10d\n"
                  "# of Hessian evaluations            = %10d\n",
                  iterations, cgIterations, functions, gradients, hessians);
    return std::string("EXIT: Locally optimal solution found.\n"
                       "\n"
                       "Final Statistics\n"
                       "----------------\n"
                       "Final objective value               =   OBJ\n"
                       "Final feasibility error (abs / rel) =   ERR / ERR\n"
                       "Final optimality error  (abs / rel) =   ERR / ERR\n") +
           counts +
           "Total program time (secs)           = T ( T CPU time)\n"
           "Time spent in evaluations (secs)    = T\n"
           "\n" +
           std::string(79, '=') + "\n\n";
}

} // namespace

/* Interior point direct (1) and CG (2), active set (3), SQP (4): each ends
 * with the same block, counters of its own. */
TEST(FinalReport, EveryAlgorithmPrintsTheStatisticsBlock)
{
    struct Case {
        int algorithm, iterations, cgIterations, functions, gradients, hessians;
    };
    const Case cases[] = {
        {1, 6, 0, 8, 8, 6},
        {2, 9, 25, 11, 11, 9},
        {3, 5, 5, 8, 6, 8},
        {4, 6, 1, 11, 7, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("algorithm " + std::to_string(c.algorithm));
        LegacyHs71 p;
        p.setInt("algorithm", c.algorithm);
        p.setInt("outlev", 1);
        ASSERT_EQ(p.solve(), 0);
        EXPECT_EQ(closingReport(p.text()),
                  expectedReport(c.iterations, c.cgIterations, c.functions, c.gradients, c.hessians));
    }
}
