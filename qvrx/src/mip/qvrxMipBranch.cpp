/*
 * qvrxMipBranch.cpp -- how the branch and bound splits a node: the
 * callbacks' branching objects first, then the library's own split of an
 * integer column (pseudocosts, set up by strong branching for columns not
 * yet split), a semi-continuous column, a special ordered set or an
 * indicator row; and the bounds an incumbent's reduced costs tighten.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "mip/qvrxMipSearch.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace qvrx {
namespace mip {

namespace {

constexpr int kStrongCandidates = 8;
constexpr int kStrongIterations = 30;
/* Columns split fewer times than this are strong branched on. */
constexpr int kReliable = 4;
/* The strong branching LPs of the whole search: this many (on a model of
 * up to 1,000 rows), and this many more per node solved. */
constexpr int64_t kStrongAllowance = 400;
constexpr int64_t kStrongPerNode = 4;

} // namespace

/* What the LP of a child says about its split: the objective's rise per
 * unit of the move. */
void Search::learn(const Node &node, double obj)
{
    if (node.pcCol < 0 || node.pcDistance <= 0.0 || !std::isfinite(node.parent)) return;
    notePseudocost(node.pcDir > 0 ? 1 : 0, node.pcCol, std::max(0.0, obj - node.parent) / node.pcDistance);
}

void Search::notePseudocost(int d, int j, double perUnit)
{
    if (pcCount_[d][j] > 0) pcTotal_[d] -= pcSum_[d][j] / pcCount_[d][j];
    else ++pcColumns_[d];
    pcSum_[d][j] += perUnit;
    ++pcCount_[d][j];
    pcTotal_[d] += pcSum_[d][j] / pcCount_[d][j];
}

/* A column's mean rise per unit in one direction; for a column never split
 * that way, the mean over the columns that were. */
double Search::pseudocost(int j, int dir) const
{
    const int d = dir > 0 ? 1 : 0;
    if (pcCount_[d][j] > 0) return pcSum_[d][j] / pcCount_[d][j];
    return pcColumns_[d] > 0 ? std::max(0.0, pcTotal_[d]) / pcColumns_[d] : 1.0;
}

/* Whether column j must be integral at value v. */
bool Search::isInteger(int j, double v) const
{
    switch (p_.colType[j]) {
    case 'B':
    case 'I': return true;
    case 'R': return v >= p_.colLimit[j] - feasTol_;
    case 'P': return v < p_.colLimit[j] - feasTol_;
    default: return false;
    }
}

/* A column at a bound whose reduced cost would lift the bound past the
 * incumbent before it moved a whole unit keeps to that bound below. */
void Search::fixByReducedCosts(double obj, std::vector<Bound> &local)
{
    if (!hasIncumbent() || quadratic_) return;
    const double room = pruneLevel() - obj;
    if (!(room > 0.0)) return;
    const double *x = work_.getColSolution(), *dj = work_.getReducedCost();
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j]) continue;
        const double d = p_.objSense * dj[j], lo = curLo_[j], up = curUp_[j];
        if (lo == up || !isFinite(lo) || !isFinite(up)) continue;
        if (d > 1e-9 && std::fabs(x[j] - lo) <= feasTol_) {
            const double steps = std::floor(room / d - 1e-9);
            if (lo + steps < up) local.push_back({j, lo, lo + std::max(0.0, steps)});
        } else if (d < -1e-9 && std::fabs(x[j] - up) <= feasTol_) {
            const double steps = std::floor(room / -d - 1e-9);
            if (up - steps > lo) local.push_back({j, up - std::max(0.0, steps), up});
        }
    }
    for (const Bound &b : local) setBounds(b.col, b.lo, b.up);
}

/* The objective rise of each side of a split of column j at v, from a few
 * dual iterations; +inf for a side that is infeasible. A side stopped at
 * the iteration limit still tells the score its rise, but proves nothing
 * (the dual simplex's objective there is of perturbed costs and of
 * artificial bounds on infinite ones): proven[d] says whether the side's
 * LP finished. The node's basis, bounds and iteration limit come back
 * afterwards. */
void Search::strongBranch(int j, double v, double obj, double gain[2], bool proven[2])
{
    Saved saved;
    save(saved);
    const double lo = curLo_[j], up = curUp_[j];
    for (int d = 0; d < 2; ++d) {
        work_.setMaximumIterations(std::min(saved.limit, kStrongIterations));
        saved.bounds.push_back({j, lo, up});
        if (d == 0) setBounds(j, lo, std::floor(v));
        else setBounds(j, std::ceil(v), up);
        dualSimplex();
        s_.iterations += work_.numberIterations();
        ++strongLps_;
        const int st = work_.status();
        /* Clp's status 5 is an interrupt: the side tells nothing. */
        gain[d] = st == 1 ? kInf : st == 0 || st == 3 ? std::max(0.0, objective() - obj) : 0.0;
        proven[d] = st == 0 || st == 1;
        restore(saved);
    }
}

bool Search::integerSplit(const std::vector<double> &x, double obj, Split &split)
{
    std::vector<int> candidates;
    for (int j = 0; j < n_; ++j)
        if (isInteger(j, x[j]) && std::fabs(x[j] - std::round(x[j])) > intTol_) candidates.push_back(j);
    if (candidates.empty()) return false;
    auto fraction = [&](int j) { return x[j] - std::floor(x[j]); };
    /* Strong branching for the most fractional columns split too few
     * times for their pseudocosts to tell (never, in the plain search). */
    std::vector<int> fresh;
    if (!quadratic_)
        for (int j : candidates)
            if (std::min(pcCount_[0][j], pcCount_[1][j]) < (plain_ ? 1 : kReliable)) fresh.push_back(j);
    std::stable_sort(fresh.begin(), fresh.end(), [&](int a, int b) {
        return std::fabs(fraction(a) - 0.5) < std::fabs(fraction(b) - 0.5);
    });
    size_t most = kStrongCandidates;
    if (!plain_) {
        /* Strong branching's LP solves stay within a few per node, after
         * an allowance for the first pseudocosts that shrinks on large
         * models, where each solve costs as much as a node's. */
        const int64_t rows = std::max(1000, work_.numberRows());
        const int64_t allowance = std::max<int64_t>(kStrongCandidates * 4, kStrongAllowance * 1000 / rows);
        const int64_t room = allowance + kStrongPerNode * s_.nodes - strongLps_;
        most = static_cast<size_t>(std::clamp<int64_t>(room / 2, 0, kStrongCandidates));
    }
    if (fresh.size() > most) fresh.resize(most);
    std::vector<double> strong[2];
    std::vector<char> proven[2];
    for (int d = 0; d < 2; ++d) {
        strong[d].assign(static_cast<size_t>(n_), -1.0);
        proven[d].assign(static_cast<size_t>(n_), 0);
    }
    for (int j : fresh) {
        if (stopNow(p_)) break;
        double gain[2];
        bool sure[2];
        strongBranch(j, x[j], obj, gain, sure);
        const double dist[2] = {fraction(j), 1.0 - fraction(j)};
        for (int d = 0; d < 2; ++d) {
            strong[d][j] = gain[d];
            proven[d][j] = sure[d];
            if (std::isfinite(gain[d])) notePseudocost(d, j, gain[d] / dist[d]);
        }
        /* The whole search stops at a side shown infeasible: that column
         * is the choice. */
        if (!plain_ && (std::isinf(gain[0]) || std::isinf(gain[1]))) break;
    }
    /* The product of the two estimated rises; a side known infeasible
     * makes a column the choice. */
    int best = -1;
    double bestScore = -1.0, est[2] = {0.0, 0.0};
    for (int j : candidates) {
        const double f = fraction(j);
        double g[2];
        for (int d = 0; d < 2; ++d)
            g[d] = strong[d][j] >= 0.0 ? strong[d][j] : pseudocost(j, d == 0 ? -1 : 1) * (d == 0 ? f : 1.0 - f);
        const double score = std::isinf(g[0]) || std::isinf(g[1]) ? kInf : std::max(g[0], 1e-6) * std::max(g[1], 1e-6);
        if (score > bestScore) {
            bestScore = score;
            best = j;
            est[0] = g[0];
            est[1] = g[1];
        }
    }
    const double v = x[best], f = fraction(best);
    /* The side that costs less first; up on a tie. */
    const int first = est[0] < est[1] ? 0 : 1;
    for (int k = 0; k < 2; ++k) {
        const int d = k == 0 ? first : 1 - first;
        split.child[k] = {d == 0 ? Bound{best, curLo_[best], std::floor(v)} : Bound{best, std::ceil(v), curUp_[best]}};
        split.pcDir[k] = d == 0 ? -1 : 1;
        split.pcDistance[k] = d == 0 ? f : 1.0 - f;
        /* Only the rises of strong branching's finished LPs are proofs;
         * an infeasible side keeps the parent's bound and meets its LP. */
        const double g = strong[d][best];
        split.rise[k] = proven[d][best] && g > 0.0 && std::isfinite(g) ? g : 0.0;
    }
    split.pcCol = best;
    return true;
}

bool Search::semiSplit(const std::vector<double> &x, Split &split)
{
    for (int j = 0; j < n_; ++j) {
        const char t = p_.colType[j];
        if (t != 'S' && t != 'R') continue;
        const double limit = std::max(p_.colLimit[j], fromClp(p_.lp->getColLower()[j]));
        if (!(std::fabs(x[j]) > feasTol_ && x[j] < limit - feasTol_)) continue;
        const Bound zero{j, std::max(curLo_[j], 0.0), std::min(curUp_[j], 0.0)};
        const Bound on{j, std::max(curLo_[j], limit), curUp_[j]};
        const bool zeroFirst = x[j] < 0.5 * limit;
        split.child[0] = {zeroFirst ? zero : on};
        split.child[1] = {zeroFirst ? on : zero};
        return true;
    }
    return false;
}

bool Search::setSplit(const std::vector<double> &x, Split &split)
{
    for (const SosSet &set : p_.sets) {
        std::vector<size_t> order(set.cols.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return set.refs[a] < set.refs[b]; });
        int first = -1, last = -1, count = 0;
        double weight = 0.0, total = 0.0;
        for (size_t k = 0; k < order.size(); ++k) {
            const double v = std::fabs(x[set.cols[order[k]]]);
            if (v <= feasTol_) continue;
            if (first < 0) first = static_cast<int>(k);
            last = static_cast<int>(k);
            ++count;
            weight += v * set.refs[order[k]];
            total += v;
        }
        const bool one = set.type == '1';
        if (one ? count <= 1 : (count == 0 || last - first <= 1)) continue;
        /* Split after position r: r is the last member whose reference
         * value is at most the weighted middle, kept where both sides cut
         * the current point off. */
        int r = first;
        for (int k = first; k <= last; ++k)
            if (set.refs[order[k]] <= weight / total) r = k;
        r = one ? std::clamp(r, first, last - 1) : std::clamp(r, first + 1, last - 1);
        auto zeros = [&](int from, int to) {
            std::vector<Bound> b;
            for (int k = from; k <= to; ++k) {
                const int j = set.cols[order[k]];
                b.push_back({j, std::max(curLo_[j], 0.0), std::min(curUp_[j], 0.0)});
            }
            return b;
        };
        const int size = static_cast<int>(order.size());
        split.child[0] = zeros(r + 1, size - 1);
        split.child[1] = one ? zeros(0, r) : zeros(0, r - 1);
        return true;
    }
    return false;
}

bool Search::indicatorSplit(const std::vector<double> &x, Split &split)
{
    std::vector<double> activity;
    for (int i : indicatorRows_) {
        if (enforced_[i]) continue;
        const int z = p_.indicatorCol[i];
        const double active = p_.indicatorComp[i] > 0 ? 1.0 : 0.0;
        if (std::fabs(x[z] - active) > intTol_) continue;
        if (activity.empty()) rowActivities(p_, x.data(), activity);
        if (activity[i] >= rowLo_[i] - feasTol_ && activity[i] <= rowUp_[i] + feasTol_) continue;
        split.child[0] = {Bound{z, active, active}};
        split.child[1] = {Bound{z, 1.0 - active, 1.0 - active}};
        return true;
    }
    return false;
}

bool Search::otherSplit(const std::vector<double> &x, Split &split)
{
    return semiSplit(x, split) || setSplit(x, split) || indicatorSplit(x, split);
}

/* The children of a branching object's branches; false (with a warning
 * line) when a branch holds rows or cuts, which node LPs cannot take. */
bool Search::fromObject(const qvrx_branchobj &bo, std::vector<std::vector<Bound>> &children, int &first)
{
    if (bo.branches.empty()) return false;
    for (const qvrx_branch &b : bo.branches)
        if (!b.rtype.empty() || !b.cuts.empty()) {
            print(&p_, 3, 35, "Node %lld: a branching object with rows or cuts is not applied",
                  static_cast<long long>(s_.nodes));
            return false;
        }
    children.assign(bo.branches.size(), {});
    for (size_t k = 0; k < bo.branches.size(); ++k) {
        const qvrx_branch &b = bo.branches[k];
        for (size_t i = 0; i < b.btype.size(); ++i) {
            const int j = b.bcol[i];
            if (j < 0 || j >= n_) return false;
            const char t = b.btype[i];
            children[k].push_back({j, t == 'U' ? curLo_[j] : b.bval[i], t == 'L' ? curUp_[j] : b.bval[i]});
        }
    }
    first = bo.preferred >= 0 && bo.preferred < static_cast<int>(children.size()) ? bo.preferred : 0;
    return true;
}

/* The split the callbacks chose: an object they stored at this node, else
 * the replacement chgbranchobject gave for the library's own object, else
 * the library's own split. */
bool Search::userSplit(const Node &node, const Split &own, std::vector<std::vector<Bound>> &children, int &first)
{
    std::vector<std::unique_ptr<qvrx_branchobj>> stored;
    {
        std::lock_guard<std::mutex> hold(p_.events.lock);
        stored.swap(p_.events.stored);
    }
    bool done = false;
    for (auto &bo : stored) {
        if (!done) done = fromObject(*bo, children, first);
        destroyBranchObject(bo.release());
    }
    if (done || registrations(p_, CB_CHGBRANCHOBJECT).empty()) return done;
    std::unique_ptr<qvrx_branchobj> mine = makeBranchObject(h_, static_cast<int>(node.id));
    mine->branches.resize(2);
    for (int k = 0; k < 2; ++k)
        for (const Bound &b : own.child[k]) {
            /* A bound that changes both ends is a 'B' bound when they agree. */
            qvrx_branch &br = mine->branches[k];
            if (b.lo == b.up) {
                br.btype.push_back('B');
                br.bcol.push_back(b.col);
                br.bval.push_back(b.lo);
                continue;
            }
            if (b.lo != curLo_[b.col]) {
                br.btype.push_back('L');
                br.bcol.push_back(b.col);
                br.bval.push_back(b.lo);
            }
            if (b.up != curUp_[b.col]) {
                br.btype.push_back('U');
                br.bcol.push_back(b.col);
                br.bval.push_back(b.up);
            }
        }
    mine->preferred = 0;
    QVRXbranchobj replacement = nullptr;
    fire<QVRXcbchgbranchobject>(p_, CB_CHGBRANCHOBJECT, h_, mine.get(), &replacement);
    recordWriteback(p_, QVRX_TESTWB_NEWBRANCHOBJECT, replacement != nullptr ? 1.0 : 0.0);
    if (replacement == nullptr || replacement == mine.get()) {
        destroyBranchObject(mine.release());
        return false;
    }
    done = fromObject(*replacement, children, first);
    destroyBranchObject(replacement);
    destroyBranchObject(mine.release());
    return done;
}

} // namespace mip
} // namespace qvrx
