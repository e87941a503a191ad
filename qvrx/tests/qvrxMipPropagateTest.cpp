/*
 * qvrxMipPropagateTest.cpp -- the branch and bound's bound propagation
 * (internal): the bounds one pass over a row's least and greatest activity
 * gives, on rows small enough to work out by hand, including those where
 * the row has room enough that nothing may move.
 */
#include <gtest/gtest.h>

#include <ClpSimplex.hpp>
#include <CoinPackedMatrix.hpp>

#include <string>
#include <vector>

#include "core/qvrxCore.h"
#include "mip/qvrxMipSearch.h"

namespace {

using qvrx::kInfinity;

struct Case {
    std::string what;
    std::vector<double> coefs;   /* one row over the columns */
    double rowLo, rowUp;
    std::vector<double> lo, up;  /* the columns' bounds before */
    std::string kinds;           /* 'I' integral, 'C' continuous */
    bool feasible;
    std::vector<double> wantLo, wantUp; /* after (when feasible) */
};

/* Propagation over the single row of c from every row (changed empty). */
bool run(const Case &c, std::vector<double> &lo, std::vector<double> &up)
{
    const int n = static_cast<int>(c.coefs.size());
    std::vector<int> rows(static_cast<size_t>(n), 0), cols(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) cols[j] = j;
    CoinPackedMatrix a(true, rows.data(), cols.data(), c.coefs.data(), n);
    a.setDimensions(1, n);
    std::vector<double> clpLo(c.lo), clpUp(c.up), cost(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        if (clpLo[j] <= -kInfinity) clpLo[j] = -COIN_DBL_MAX;
        if (clpUp[j] >= kInfinity) clpUp[j] = COIN_DBL_MAX;
    }
    double rlo = c.rowLo <= -kInfinity ? -COIN_DBL_MAX : c.rowLo, rup = c.rowUp >= kInfinity ? COIN_DBL_MAX : c.rowUp;
    ClpSimplex lp;
    lp.loadProblem(a, clpLo.data(), clpUp.data(), cost.data(), &rlo, &rup);
    qvrx::mip::Propagator pr;
    qvrx::mip::buildPropagator(pr, lp, std::vector<char>(c.kinds.begin(), c.kinds.end()));
    lo = c.lo;
    up = c.up;
    std::vector<qvrx::mip::Bound> out;
    return qvrx::mip::propagate(pr, lo, up, {}, out, 1e-6);
}

TEST(MipPropagate, OneRowGivesTheBoundsWorkedOutByHand)
{
    const double inf = kInfinity;
    const std::vector<Case> cases = {
        /* 3x + 5y + 4z <= 6: each item fits alone (room 6 >= 5), so no
         * bound moves, though two of them together would not fit. */
        {"room for every term", {3, 5, 4}, -inf, 6, {0, 0, 0}, {1, 1, 1}, "III", true, {0, 0, 0}, {1, 1, 1}},
        /* 3x + 7y <= 6: y = 1 alone breaks it (7 > 6), x = 1 does not. */
        {"one term wider than the room", {3, 7}, -inf, 6, {0, 0}, {1, 1}, "II", true, {0, 0}, {1, 0}},
        /* x + y <= 4 with y fixed at 1 and x continuous, unbounded above:
         * x <= 3 (to the tolerance). */
        {"a column unbounded above", {1, 1}, -inf, 4, {0, 1}, {inf, 1}, "CI", true, {0, 1}, {3, 1}},
        /* 2x + 3y >= 4, binaries: without x the row reaches 3, without y
         * 2, so both are 1. */
        {"a lower side fixes both", {2, 3}, 4, inf, {0, 0}, {1, 1}, "II", true, {1, 1}, {1, 1}},
        /* 2x <= 7, x integral in [0, 10]: x <= 3.5, so 3. */
        {"a general integer rounds inward", {2}, -inf, 7, {0}, {10}, "I", true, {0}, {3}},
        /* x - y <= -2 with both in [0, 1]: the least activity is -1. */
        {"a row no bounds can meet", {1, -1}, -inf, -2, {0, 0}, {1, 1}, "II", false, {}, {}},
        /* -4x + y >= -3, x binary, y in [0, 2] continuous: x = 1 needs
         * y >= 1, which y can reach; x = 0 leaves y free. Room
         * 2 - (-3) = 5 >= the widest range 4: nothing moves. */
        {"negative coefficients with room", {-4, 1}, -3, inf, {0, 0}, {1, 2}, "IC", true, {0, 0}, {1, 2}},
        /* -4x + y >= -2: the greatest activity is 2, room 4 >= 4 is just
         * met: x = 1 with y = 2 meets the row exactly, nothing moves. */
        {"room equal to a term's range", {-4, 1}, -2, inf, {0, 0}, {1, 2}, "IC", true, {0, 0}, {1, 2}},
        /* -4x + y >= -1: x = 1 needs y >= 3 > 2, so x = 0. */
        {"room less than a term's range", {-4, 1}, -1, inf, {0, 0}, {1, 2}, "IC", true, {0, 0}, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> lo, up;
        const bool feasible = run(c, lo, up);
        ASSERT_EQ(feasible, c.feasible);
        if (!feasible) continue;
        for (size_t j = 0; j < c.wantLo.size(); ++j) {
            EXPECT_NEAR(lo[j], c.wantLo[j], 1e-5) << "column " << j;
            EXPECT_NEAR(up[j], c.wantUp[j], 1e-5) << "column " << j;
        }
    }
}

} // namespace
