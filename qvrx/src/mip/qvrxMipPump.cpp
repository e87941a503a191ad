/*
 * qvrxMipPump.cpp -- the feasibility pump of the branch and bound: the LP
 * point is rounded, and an LP then finds the point of the rows nearest to
 * that rounding (in the L1 distance over the integer columns at a bound
 * of their range), which is rounded again, until the LP's point is
 * integral. The problem's objective is mixed into the distance, with a
 * weight that shrinks each round, so that the point it ends at is a good
 * one as well as a feasible one. A rounding that comes back (the LP
 * stayed where it was, or a cycle of a few rounds) is perturbed: the
 * columns farthest from their rounding flip, and on a longer cycle each
 * column flips by a draw from a fixed seed, so that the pump is the same
 * on every run.
 *
 * The pump works on a copy of the work model; the work model only serves
 * the final LP over the continuous columns (polished()).
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"

namespace qvrx {
namespace mip {

namespace {

constexpr int kPumpRounds = 60;
/* The objective's part of the first round's objective, and what each
 * round keeps of it. */
constexpr double kPumpAlpha = 0.9;
constexpr double kPumpAlphaDecay = 0.9;
/* The pump's LP iterations: this many times the root LP's, at least the
 * floor. */
constexpr int64_t kPumpIterationsPerRoot = 4;
constexpr int64_t kPumpIterationsFloor = 2000;
/* Roundings remembered to see a cycle, and how many columns a stall flips
 * (a draw between half and one and a half times this). */
constexpr size_t kPumpMemory = 8;
constexpr int kPumpFlips = 10;

uint64_t mix(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

double uniform(uint64_t &state)
{
    return static_cast<double>(mix(state) >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace

/* The pump from the LP point the work model holds; true with a point that
 * passes the check in out. */
bool Search::pump(std::vector<double> &out)
{
    readyToCopy();
    ClpSimplex lp(work_);
    lp.setLogLevel(0);
    /* The pump minimises, with the objective of the minimisation. */
    lp.setOptimizationDirection(1.0);
    std::vector<double> cost(work_.getObjCoefficients(), work_.getObjCoefficients() + n_);
    for (double &c : cost) c *= p_.objSense;
    double costNorm = 0.0;
    for (int j = 0; j < n_; ++j) costNorm += cost[j] * cost[j];
    costNorm = std::sqrt(costNorm);
    std::vector<int> ints;
    for (int j = 0; j < n_; ++j)
        if (integral_[j]) ints.push_back(j);
    if (ints.empty()) return false;
    const int64_t budget = std::max<int64_t>(kPumpIterationsFloor, kPumpIterationsPerRoot * s_.iterations);
    int64_t spent = 0;
    uint64_t seed = 0x70756d70ull + static_cast<uint64_t>(n_);
    std::vector<double> star(work_.getColSolution(), work_.getColSolution() + n_);
    std::vector<double> target(static_cast<size_t>(n_), 0.0), previous;
    std::vector<std::vector<double>> memory;
    std::vector<double> objective(static_cast<size_t>(n_), 0.0);
    double alpha = kPumpAlpha;
    bool found = false;
    for (int round = 0; round < kPumpRounds && spent < budget && !found && !stopNow(p_); ++round) {
        for (int j : ints) target[j] = std::min(std::max(std::round(star[j]), curLo_[j]), curUp_[j]);
        if (!previous.empty() && target == previous) {
            /* A stall: the columns farthest from their rounding flip. */
            std::vector<std::pair<double, int>> far;
            for (int j : ints)
                if (curLo_[j] < curUp_[j]) far.emplace_back(-std::fabs(star[j] - target[j]), j);
            const int flips = std::max(1, static_cast<int>(kPumpFlips / 2 + mix(seed) % kPumpFlips));
            const size_t take = std::min(far.size(), static_cast<size_t>(flips));
            std::partial_sort(far.begin(), far.begin() + static_cast<long>(take), far.end());
            for (size_t k = 0; k < take; ++k) {
                const int j = far[k].second;
                target[j] = star[j] > target[j] ? std::min(target[j] + 1.0, curUp_[j])
                            : target[j] > curLo_[j] ? target[j] - 1.0
                                                     : target[j] + 1.0;
            }
        } else if (std::find(memory.begin(), memory.end(), target) != memory.end()) {
            /* A longer cycle: each column flips by a draw. */
            for (int j : ints) {
                if (curLo_[j] == curUp_[j]) continue;
                const double r = uniform(seed) - 0.3;
                if (std::fabs(star[j] - target[j]) + std::max(r, 0.0) > 0.5) {
                    if (star[j] >= target[j] && target[j] + 1.0 <= curUp_[j]) target[j] += 1.0;
                    else if (target[j] - 1.0 >= curLo_[j]) target[j] -= 1.0;
                    else if (target[j] + 1.0 <= curUp_[j]) target[j] += 1.0;
                }
            }
        }
        previous = target;
        memory.push_back(target);
        if (memory.size() > kPumpMemory) memory.erase(memory.begin());
        /* The distance to the rounding: integer columns at a bound of
         * their range only (one inside it would need a column more). */
        int distanceTerms = 0;
        std::fill(objective.begin(), objective.end(), 0.0);
        for (int j : ints) {
            if (curLo_[j] == curUp_[j]) continue;
            if (target[j] == curLo_[j]) objective[j] = 1.0, ++distanceTerms;
            else if (target[j] == curUp_[j]) objective[j] = -1.0, ++distanceTerms;
        }
        const double scale = costNorm > 0.0 ? alpha * std::sqrt(static_cast<double>(std::max(1, distanceTerms))) / costNorm : 0.0;
        for (int j = 0; j < n_; ++j) objective[j] = (1.0 - alpha) * objective[j] + scale * cost[j];
        alpha *= kPumpAlphaDecay;
        lp.chgObjCoefficients(objective.data());
        lp.setMaximumIterations(static_cast<int>(std::min<int64_t>(work_.maximumIterations(), budget - spent + 1)));
        lp.primal(0, 0);
        spent += lp.numberIterations();
        if (lp.status() != 0) break;
        star.assign(lp.getColSolution(), lp.getColSolution() + n_);
        bool integral = true;
        for (int j : ints)
            if (std::fabs(star[j] - std::round(star[j])) > intTol_) {
                integral = false;
                break;
            }
        if (!integral) continue;
        /* The integer columns as the pump left them, the continuous ones
         * the best for the objective. */
        std::vector<double> point(star);
        for (int j : ints) point[j] = std::round(star[j]);
        const int64_t before = s_.iterations;
        found = polished(point, out);
        diveIterations_ += s_.iterations - before;
        if (!found) {
            clampToBounds(point);
            if (mipFeasible(p_, point.data(), nullptr)) {
                out = point;
                found = true;
            }
        }
    }
    diveIterations_ += spent;
    s_.iterations += spent;
    return found;
}

} // namespace mip
} // namespace qvrx
