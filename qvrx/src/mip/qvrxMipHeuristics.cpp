/*
 * qvrxMipHeuristics.cpp -- the branch and bound's heuristics: rounding of
 * a node's LP solution, and dives that bound one fractional column at a
 * time and solve the LP again until its solution rounds to a solution;
 * and the schedule of all of them, with fix-and-propagate
 * (qvrxMipFixPropagate.cpp), the feasibility pump (qvrxMipPump.cpp), RINS
 * and local branching (qvrxMipSubMip.cpp).
 *
 * Every candidate is checked against the problem itself (mipFeasible:
 * bounds, rows, entities, sets, indicators) before it is offered, so a
 * heuristic can miss solutions but never report a wrong one. A dive works
 * on the work model and leaves it as it found it: the node's bounds, basis
 * and LP solution.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"
#include "problem/qvrxControls.h"

namespace qvrx {
namespace mip {

namespace {

/* Dives in the tree: one every so many nodes, while the heuristics have
 * spent less than this part of the search's LP iterations. */
constexpr int64_t kDiveInterval = 32;
constexpr double kDiveShare = 0.25;
/* Fix-and-propagate and the sub-MIPs in the tree: the first after this
 * many nodes, then at this many times a step that halves after a success
 * and doubles after a failure, up to the greatest step; the sub-MIPs
 * while the heuristics have spent less than their share. */
constexpr int64_t kFixInterval = 16;
constexpr int64_t kSubInterval = 200;
constexpr int64_t kMaxGap = 64;
constexpr double kSubShare = 0.3;
/* Local branching: again around each point it finds, up to this many
 * times in a row. */
constexpr int kLocalBranchRepeats = 5;
/* One dive's LP iterations: at most this many times the root LP's, and
 * at least the floor. */
constexpr int64_t kDiveIterationsFloor = 1000;
constexpr int kDiveRules = 3;
/* LP solves of one dive, and the part of the fractional columns one step
 * bounds at most (one at the least). */
constexpr int kDiveLps = 200;
constexpr size_t kDiveShareOfFractional = 10;
/* The primal tolerance of a polishing LP. */
constexpr double kPolishTolerance = 1e-9;

double fraction(double v)
{
    return v - std::floor(v);
}

} // namespace

/* The LP's solution may stray outside a bound by a little more than the
 * tolerance once Clp unscales it; the check of a solution would refuse
 * what is only the LP's rounding. */
void Search::clampToBounds(std::vector<double> &x) const
{
    for (int j = 0; j < n_; ++j) x[j] = std::min(std::max(x[j], curLo_[j]), curUp_[j]);
}

void Search::save(Saved &saved) const
{
    const int rows = work_.numberRows();
    saved.basis.assign(work_.statusArray(), work_.statusArray() + n_ + rows);
    saved.x.assign(work_.getColSolution(), work_.getColSolution() + n_);
    saved.dj.assign(work_.getReducedCost(), work_.getReducedCost() + n_);
    saved.act.assign(work_.getRowActivity(), work_.getRowActivity() + rows);
    saved.duals.assign(work_.getRowPrice(), work_.getRowPrice() + rows);
    saved.objective = work_.objectiveValue();
    saved.limit = work_.maximumIterations();
}

void Search::restore(Saved &saved)
{
    work_.setMaximumIterations(saved.limit);
    for (size_t k = saved.bounds.size(); k-- > 0;) setBounds(saved.bounds[k].col, saved.bounds[k].lo, saved.bounds[k].up);
    saved.bounds.clear();
    std::copy(saved.basis.begin(), saved.basis.end(), work_.statusArray());
    std::copy(saved.x.begin(), saved.x.end(), work_.primalColumnSolution());
    std::copy(saved.dj.begin(), saved.dj.end(), work_.dualColumnSolution());
    std::copy(saved.act.begin(), saved.act.end(), work_.primalRowSolution());
    std::copy(saved.duals.begin(), saved.duals.end(), work_.dualRowSolution());
    work_.setObjectiveValue(saved.objective);
}

/* A point whose integer columns are integral, which the check refused
 * (an LP's tolerances, times large coefficients, can leave a row off by
 * more than the check allows): those columns fixed at their integers and
 * the rest solved for again. True with the LP's point in out when that one
 * passes the check. */
bool Search::polished(const std::vector<double> &x, std::vector<double> &out)
{
    Saved saved;
    save(saved);
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j]) continue;
        const double v = std::round(x[j]);
        if (v < curLo_[j] || v > curUp_[j]) {
            restore(saved);
            return false;
        }
        saved.bounds.push_back({j, curLo_[j], curUp_[j]});
        setBounds(j, v, v);
    }
    /* Clp's tolerance holds for its scaled rows: a tighter one keeps the
     * unscaled rows within the check's. */
    const double tolerance = work_.primalTolerance();
    work_.setPrimalTolerance(std::min(tolerance, kPolishTolerance));
    dualSimplex();
    work_.setPrimalTolerance(tolerance);
    s_.iterations += work_.numberIterations();
    bool found = false;
    if (work_.status() == 0) {
        out.assign(work_.getColSolution(), work_.getColSolution() + n_);
        clampToBounds(out);
        found = mipFeasible(p_, out.data(), nullptr);
    }
    restore(saved);
    return found;
}

/* x with each fractional integer column rounded the way no row of the
 * problem's own can object to, given what the others do; false when some
 * column can go neither way. */
bool Search::rounded(const double x[], std::vector<double> &out) const
{
    out.assign(x, x + n_);
    clampToBounds(out);
    const CoinPackedMatrix *cols = work_.matrix();
    const CoinBigIndex *start = cols->getVectorStarts();
    const int *length = cols->getVectorLengths(), *index = cols->getIndices();
    const double *value = cols->getElements();
    const double *rowLo = work_.getRowLower(), *rowUp = work_.getRowUpper();
    std::vector<double> act(work_.getRowActivity(), work_.getRowActivity() + m_);
    auto fits = [&](int j, double delta) {
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            const int i = index[k];
            if (i >= m_) continue;
            const double a = act[i] + value[k] * delta;
            const double tol = feasTol_ * std::max(1.0, std::fabs(a));
            if (a < rowLo[i] - tol || a > rowUp[i] + tol) return false;
        }
        return true;
    };
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j]) continue;
        const double v = x[j];
        if (std::fabs(v - std::round(v)) <= intTol_) {
            /* Integral within the tolerance: made exact where the rows
             * allow it (a large coefficient may not). */
            const double delta = std::round(v) - v;
            if (delta == 0.0 || !fits(j, delta)) continue;
            out[j] = std::round(v);
            for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k)
                if (index[k] < m_) act[index[k]] += value[k] * delta;
            continue;
        }
        const double down = std::floor(v), up = std::ceil(v);
        /* The nearer side first, unless the other breaks no row at all. */
        double first = fraction(v) < 0.5 ? down : up, second = first == down ? up : down;
        if (locks_.down[j] == 0) first = down, second = up;
        else if (locks_.up[j] == 0) first = up, second = down;
        double to = first;
        if (!fits(j, first - v)) {
            if (!fits(j, second - v)) return false;
            to = second;
        }
        out[j] = to;
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k)
            if (index[k] < m_) act[index[k]] += value[k] * (to - v);
    }
    return true;
}

/* A dive from the node's LP solution: each step bounds fractional integer
 * columns toward the side the rule picks (the best-placed one, and with
 * many fractional columns a few more at once) and solves the LP again,
 * until its solution is integral, infeasible, or no better than the best
 * solution known; every LP solution that rounds to a better solution is
 * kept. A step whose LP is infeasible is tried again with its first
 * column alone and then that column's other side. Rules: 0 the columns
 * nearest to an integer, 1 the columns with the fewest rows against their
 * rounding, 2 the columns farthest from the incumbent's values, toward
 * them (without an incumbent, rule 0). */
bool Search::dive(int rule, std::vector<double> &out)
{
    Saved saved;
    save(saved);
    const int limit = saved.limit;
    const int64_t budget = std::max<int64_t>(kDiveIterationsFloor, 2 * s_.iterations / std::max<int64_t>(1, s_.nodes));
    int64_t spent = 0;
    int lps = 0;
    bool found = false;
    double best = std::min(hasIncumbent() ? pruneLevel() : kInf, userCutoff_);
    const bool guided = rule == 2 && hasIncumbent();
    std::vector<double> candidate;
    std::vector<std::pair<double, int>> ranked; /* score, column * 2 + (up ? 1 : 0) */
    while (spent < budget && lps < kDiveLps && !stopNow(p_)) {
        const double *x = work_.getColSolution();
        if (rounded(x, candidate)) {
            const double value = p_.objSense * objectiveAt(p_, candidate.data());
            if (value < best && mipFeasible(p_, candidate.data(), nullptr)) {
                out = candidate;
                best = value;
                found = true;
            }
        }
        ranked.clear();
        for (int j = 0; j < n_; ++j) {
            if (!integral_[j] || std::fabs(x[j] - std::round(x[j])) <= intTol_) continue;
            const double f = fraction(x[j]);
            int dir = f < 0.5 ? -1 : 1;
            double score = std::min(f, 1.0 - f);
            if (rule == 1) {
                dir = locks_.down[j] < locks_.up[j] || (locks_.down[j] == locks_.up[j] && f < 0.5) ? -1 : 1;
                score = (dir < 0 ? locks_.down[j] : locks_.up[j]) + (dir < 0 ? f : 1.0 - f);
            } else if (guided) {
                const double target = s_.incumbent[j];
                dir = target < x[j] ? -1 : 1;
                score = -std::fabs(target - x[j]);
            }
            ranked.emplace_back(score, 2 * j + (dir > 0 ? 1 : 0));
        }
        if (ranked.empty()) {
            /* Integral: the LP's own solution, as the node's would be,
             * polished when the check refuses it. */
            candidate.assign(x, x + n_);
            clampToBounds(candidate);
            const int64_t before = s_.iterations;
            if (objective() < best && (mipFeasible(p_, candidate.data(), nullptr) || polished(candidate, candidate)) &&
                p_.objSense * objectiveAt(p_, candidate.data()) < best) {
                out = candidate;
                found = true;
            }
            diveIterations_ += s_.iterations - before;
            break;
        }
        const size_t take = std::max<size_t>(1, ranked.size() / kDiveShareOfFractional);
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<long>(take), ranked.end());
        const std::vector<double> xs(x, x + n_);
        bool solved = false;
        for (int attempt = 0; attempt < 3 && !solved; ++attempt) {
            /* 0: the step; 1: its first column alone; 2: that column's other side. */
            if (attempt == 1 && take == 1) continue;
            const size_t count = attempt == 0 ? take : 1;
            for (size_t k = 0; k < count; ++k) {
                const int j = ranked[k].second / 2;
                const bool up = (ranked[k].second % 2 == 1) != (attempt == 2);
                const double lo = curLo_[j], hi = curUp_[j];
                saved.bounds.push_back({j, lo, hi});
                if (up) setBounds(j, std::ceil(xs[j]), hi);
                else setBounds(j, lo, std::floor(xs[j]));
            }
            work_.setMaximumIterations(static_cast<int>(std::min<int64_t>(limit, budget - spent + 1)));
            dualSimplex();
            spent += work_.numberIterations();
            ++lps;
            const int st = work_.status();
            if (st == 0) {
                solved = objective() < best;
                if (!solved) break;
            } else if (st == 1) {
                /* Undo this attempt's bounds before the next. */
                for (size_t k = 0; k < count; ++k) {
                    const Bound b = saved.bounds.back();
                    saved.bounds.pop_back();
                    setBounds(b.col, b.lo, b.up);
                }
            } else {
                break;
            }
        }
        if (!solved) break;
    }
    diveIterations_ += spent;
    s_.iterations += spent;
    restore(saved);
    return found;
}

/* Whether the test hook lets heuristic which (a QVRX_HEUR_ bit) run. */
bool Search::runHeuristic(int which) const
{
    const int64_t mask = intControl(p_, QVRX_ICTRL_TESTHEURISTICS);
    return mask == 0 || (mask & which) != 0;
}

/* The heuristics of a node whose LP solution (objective obj) the work
 * model holds; each solution better than the incumbent is offered. False
 * when the search must stop.
 *
 * At the root, before its cuts: rounding and fix-and-propagate in both
 * its orders; after them: rounding, fix-and-propagate led by the new LP
 * point, the three dives, and the pump while there is still no
 * incumbent. In the tree: rounding at every node, a dive every
 * kDiveInterval nodes, fix-and-propagate and the sub-MIPs (RINS, then
 * local branching around a new incumbent) at intervals that halve after
 * a success and double after a failure; all of them only while the
 * heuristics have spent less than their share of the search's LP
 * iterations, so that on an easy problem they never take most of the
 * time. The sub-MIPs wait for kSubInterval nodes: a problem the tree
 * closes sooner never pays for them. */
bool Search::heuristics(double obj, bool atRoot, bool beforeCuts)
{
    auto better = [&](const std::vector<double> &x) {
        const double value = p_.objSense * objectiveAt(p_, x.data());
        const double level = std::min(hasIncumbent() ? s_.incumbentObjective : kInf, userCutoff_);
        return value < level - 1e-9 * (1.0 + std::fabs(value)) && mipFeasible(p_, x.data(), nullptr);
    };
    /* False when the search must stop. */
    auto tryOffer = [&](bool found, const std::vector<double> &x) { return !found || !better(x) || offer(x, 1); };
    auto share = [&] { return static_cast<double>(diveIterations_) / std::max<double>(1.0, static_cast<double>(s_.iterations)); };
    std::vector<double> x;
    const std::vector<double> lpx(work_.getColSolution(), work_.getColSolution() + n_);
    if (runHeuristic(QVRX_HEUR_ROUNDING) && !tryOffer(rounded(lpx.data(), x), x)) return false;
    if (atRoot) {
        for (int order = 0; order < 2 && runHeuristic(QVRX_HEUR_FIXPROPAGATE); ++order) {
            if (order == 1 && !beforeCuts) break;
            if (pruned(obj) || stopNow(p_)) break;
            if (!tryOffer(fixAndPropagate(order, lpx.data(), x), x)) return false;
        }
        if (!beforeCuts && runHeuristic(QVRX_HEUR_DIVES)) {
            for (int rule = 0; rule < kDiveRules; ++rule) {
                if (pruned(obj) || stopNow(p_)) break;
                if (!tryOffer(dive(rule, x), x)) return false;
            }
        }
        /* The pump costs LPs of the whole model: only where rounding,
         * fix-and-propagate and the dives have found nothing. */
        if (!beforeCuts && !hasIncumbent() && !pruned(obj) && !stopNow(p_) && runHeuristic(QVRX_HEUR_PUMP) &&
            !tryOffer(pump(x), x))
            return false;
        if (!beforeCuts) {
            nextSub_ = kSubInterval;
            nextFix_ = kFixInterval;
        }
        return !stopNow(p_);
    }
    const bool due = s_.nodes % kDiveInterval == 0 && share() < kDiveShare;
    if (due && runHeuristic(QVRX_HEUR_DIVES)) {
        const int rule = static_cast<int>((s_.nodes / kDiveInterval) % kDiveRules);
        if (!pruned(obj) && !stopNow(p_) && !tryOffer(dive(rule, x), x)) return false;
    }
    if (s_.nodes >= nextFix_ && share() < kDiveShare && runHeuristic(QVRX_HEUR_FIXPROPAGATE) && !pruned(obj) &&
        !stopNow(p_)) {
        const bool found = fixAndPropagate(0, lpx.data(), x) && better(x);
        if (found && !offer(x, 1)) return false;
        fixGap_ = found ? std::max<int64_t>(1, fixGap_ / 2) : std::min(kMaxGap, 2 * fixGap_);
        nextFix_ = s_.nodes + kFixInterval * fixGap_;
    }
    if (hasIncumbent() && !s_.nested && s_.nodes >= nextSub_ && share() < kSubShare && !pruned(obj) && !stopNow(p_)) {
        bool found = false;
        if (runHeuristic(QVRX_HEUR_RINS)) {
            found = rins(x) && better(x);
            if (found && !offer(x, 1)) return false;
        }
        /* Local branching around each incumbent once, and so again
         * around each point it finds, a few times while the share lasts. */
        for (int k = 0; k < kLocalBranchRepeats && s_.solutions != lastSubSolutions_ && share() < kSubShare &&
                        runHeuristic(QVRX_HEUR_LOCALBRANCH) && !pruned(obj) && !stopNow(p_);
             ++k) {
            lastSubSolutions_ = s_.solutions;
            const bool near = localBranching(x) && better(x);
            if (near && !offer(x, 1)) return false;
            found = found || near;
        }
        subGap_ = found ? std::max<int64_t>(1, subGap_ / 2) : std::min(kMaxGap, 2 * subGap_);
        nextSub_ = s_.nodes + kSubInterval * subGap_;
    }
    return !stopNow(p_);
}

} // namespace mip
} // namespace qvrx
