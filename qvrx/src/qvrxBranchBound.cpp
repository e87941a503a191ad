/*
 * qvrxBranchBound.cpp -- the depth-first branch and bound over Clp.
 *
 * One Clp model (the work model) solves every node: its column bounds are
 * set to the node's, its basis to the one the parent ended with, and the
 * dual simplex restarts from there. Nodes wait on a stack; a node carries
 * every bound change from the root, so it can be solved in any order, but
 * the order is always the same: the preferred child of a node is solved
 * next, its sibling when the subtree below is done.
 *
 * Each node goes through fixed points, in this order: it is taken from the
 * stack (prenode); cut off by its parent's bound, or its LP is solved
 * (nodelpsolved); the LP is infeasible (infnode), its bound is cut off by
 * the incumbent (nodecutoff), its solution is a new incumbent (preintsol,
 * intsol), or it is split (chgbranchobject) into two children (newnode for
 * each, the preferred first). Log lines come every kLogInterval nodes
 * (miplog) and with every incumbent.
 *
 * Entities: integer columns ('B', 'I', and the integer parts of 'R' and
 * 'P') split at a fractional value; a semi-continuous value strictly
 * between 0 and its limit splits into x = 0 and x >= limit; a special
 * ordered set whose nonzero members break its rule splits at the weighted
 * middle of its members; an indicator row is enforced where its column is
 * fixed at the value that activates it, and a violated one splits on that
 * column. Integer columns are chosen by pseudocosts, which strong branching
 * (a few dual iterations on each side) sets up for columns not yet branched
 * on. With an incumbent, reduced costs tighten the bounds of the subtree.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "qvrxMip.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kLogInterval = 1000;
constexpr int kStrongCandidates = 8;
constexpr int kStrongIterations = 30;

struct Bound {
    int col;
    double lo, up;
};

struct Node {
    int64_t id = 0;
    std::vector<Bound> bounds; /* every change from the root; later ones win */
    double estimate = -kInf;   /* the parent's LP objective: a bound on the node's */
    std::shared_ptr<const std::vector<unsigned char>> basis;
    int pcCol = -1;            /* the integer column whose split made the node */
    int pcDir = 0;             /* -1 down, +1 up */
    double pcDistance = 0.0;   /* how far the split moved it */
};

/* Two children as bound changes, the preferred first. */
struct Split {
    std::vector<Bound> child[2];
    int pcCol = -1;
    int pcDir[2] = {0, 0};
    double pcDistance[2] = {0.0, 0.0};
};

enum class Lp { Optimal, Infeasible, Unbounded, Stopped, Failed };

class Search {
public:
    Search(qvrx_problem &p, ClpSimplex &work, qvrx::MipSearch &s);
    void run();

private:
    void apply(const Node &node);
    void setBounds(int j, double lo, double up);
    Lp solve();
    double objective() const { return p_.objSense * work_.objectiveValue(); }
    bool hasIncumbent() const { return !s_.incumbent.empty(); }
    double pruneLevel() const;
    bool pruned(double bound) const { return hasIncumbent() && bound >= pruneLevel(); }
    void accept(const std::vector<double> &x);
    void learn(const Node &node, double obj);
    void fixByReducedCosts(double obj, std::vector<Bound> &local);
    bool integerSplit(const std::vector<double> &x, double obj, Split &split);
    bool otherSplit(const std::vector<double> &x, Split &split);
    bool semiSplit(const std::vector<double> &x, Split &split);
    bool setSplit(const std::vector<double> &x, Split &split);
    bool indicatorSplit(const std::vector<double> &x, Split &split);
    void strongBranch(int j, double v, double obj, double gain[2]);
    double pseudocost(int j, int dir) const;
    bool isInteger(int j, double v) const;
    double openBound(double current) const;

    qvrx_problem &p_;
    ClpSimplex &work_;
    qvrx::MipSearch &s_;
    const int n_, m_;
    const double intTol_, feasTol_;
    const bool quadratic_;
    std::vector<double> curLo_, curUp_;
    std::vector<double> rowLo_, rowUp_;    /* the rows' own bounds */
    std::vector<int> indicatorRows_;
    std::vector<char> enforced_;           /* per row: its bounds are in the model */
    std::vector<Node> stack_;
    std::vector<double> pcSum_[2];
    std::vector<int> pcCount_[2];
    int64_t nextId_ = 1;
};

Search::Search(qvrx_problem &p, ClpSimplex &work, qvrx::MipSearch &s)
    : p_(p), work_(work), s_(s), n_(work.numberColumns()), m_(work.numberRows()),
      intTol_(qvrx::dblControl(p, QVRX_DCTRL_MIPTOL)), feasTol_(qvrx::dblControl(p, QVRX_DCTRL_FEASTOL)),
      quadratic_(!p.qobj.empty())
{
    curLo_.assign(work.getColLower(), work.getColLower() + n_);
    curUp_.assign(work.getColUpper(), work.getColUpper() + n_);
    /* The work model comes with its indicator rows relaxed. */
    rowLo_.assign(p.lp->getRowLower(), p.lp->getRowLower() + m_);
    rowUp_.assign(p.lp->getRowUpper(), p.lp->getRowUpper() + m_);
    enforced_.assign(static_cast<size_t>(m_), 1);
    for (int i = 0; i < m_; ++i)
        if (p.indicatorCol[i] >= 0) {
            indicatorRows_.push_back(i);
            enforced_[i] = 0;
        }
    for (int d = 0; d < 2; ++d) {
        pcSum_[d].assign(static_cast<size_t>(n_), 0.0);
        pcCount_[d].assign(static_cast<size_t>(n_), 0);
    }
}

void Search::setBounds(int j, double lo, double up)
{
    if (lo == curLo_[j] && up == curUp_[j]) return;
    curLo_[j] = lo;
    curUp_[j] = up;
    work_.setColumnBounds(j, qvrx::toClp(lo), qvrx::toClp(up));
}

/* The node's column bounds, the indicator rows its bounds activate, and
 * its parent's basis. */
void Search::apply(const Node &node)
{
    std::vector<double> lo = s_.lower, up = s_.upper;
    for (const Bound &b : node.bounds) {
        lo[b.col] = b.lo;
        up[b.col] = b.up;
    }
    for (int j = 0; j < n_; ++j) setBounds(j, lo[j], up[j]);
    for (int i : indicatorRows_) {
        const int z = p_.indicatorCol[i];
        const double active = p_.indicatorComp[i] > 0 ? 1.0 : 0.0;
        const char on = curLo_[z] == active && curUp_[z] == active;
        if (on == enforced_[i]) continue;
        enforced_[i] = on;
        work_.setRowBounds(i, on ? rowLo_[i] : -COIN_DBL_MAX, on ? rowUp_[i] : COIN_DBL_MAX);
    }
    if (node.basis) std::copy(node.basis->begin(), node.basis->end(), work_.statusArray());
}

Lp Search::solve()
{
    if (quadratic_) {
        /* Clp's barrier (its quadratic simplex method is not reliable),
         * checked as the LP path checks it. */
        work_.initialBarrierSolve();
        s_.iterations += work_.numberIterations();
        const int st = work_.status();
        if (st == 5) return Lp::Stopped;
        if (st == 0) return qvrx::quadraticOptimal(p_, work_) ? Lp::Optimal : Lp::Failed;
        return st == 1 ? Lp::Infeasible : st == 2 ? Lp::Unbounded : Lp::Failed;
    }
    work_.dual(0, 0);
    s_.iterations += work_.numberIterations();
    int st = work_.status();
    if (st == 5) return Lp::Stopped;
    if (st == 2 || st == 4) {
        /* The dual simplex lost its way from the parent's basis: the primal
         * method from the slack basis settles the node. */
        work_.allSlackBasis(true);
        work_.primal(0, 0);
        s_.iterations += work_.numberIterations();
        st = work_.status();
        if (st == 5) return Lp::Stopped;
    }
    switch (st) {
    case 0: return Lp::Optimal;
    case 1: return Lp::Infeasible;
    case 2: return Lp::Unbounded;
    default: return Lp::Failed;
    }
}

double Search::pruneLevel() const
{
    const double inc = s_.incumbentObjective;
    double gap = std::max({s_.absGap, s_.relGap * std::fabs(inc), 1e-9 * (1.0 + std::fabs(inc))});
    if (s_.objectiveStep > 0.0) gap = std::max(gap, s_.objectiveStep * (1.0 - 1e-6));
    return inc - gap;
}

void Search::accept(const std::vector<double> &x)
{
    s_.incumbent = x;
    s_.incumbentObjective = p_.objSense * qvrx::objectiveAt(p_, x.data());
    ++s_.solutions;
    qvrx::print(&p_, 1, 30, "Solution %d at node %lld: objective %.12g", s_.solutions, static_cast<long long>(s_.nodes),
                p_.objSense * s_.incumbentObjective);
}

/* What the LP of a child says about its split: the objective's rise per
 * unit of the move. */
void Search::learn(const Node &node, double obj)
{
    if (node.pcCol < 0 || node.pcDistance <= 0.0 || !std::isfinite(node.estimate)) return;
    const int d = node.pcDir > 0 ? 1 : 0;
    pcSum_[d][node.pcCol] += std::max(0.0, obj - node.estimate) / node.pcDistance;
    ++pcCount_[d][node.pcCol];
}

double Search::pseudocost(int j, int dir) const
{
    const int d = dir > 0 ? 1 : 0;
    if (pcCount_[d][j] > 0) return pcSum_[d][j] / pcCount_[d][j];
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < n_; ++k)
        if (pcCount_[d][k] > 0) {
            sum += pcSum_[d][k] / pcCount_[d][k];
            ++count;
        }
    return count > 0 ? sum / count : 1.0;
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
        const char t = p_.colType[j];
        if (t != 'B' && t != 'I') continue;
        const double d = p_.objSense * dj[j], lo = curLo_[j], up = curUp_[j];
        if (lo == up || !std::isfinite(lo) || !std::isfinite(up) || lo <= -qvrx::kInfinity || up >= qvrx::kInfinity) continue;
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
 * dual iterations; +inf for a side that is infeasible. The node's basis,
 * bounds and iteration limit come back afterwards. */
void Search::strongBranch(int j, double v, double obj, double gain[2])
{
    const std::vector<unsigned char> basis(work_.statusArray(), work_.statusArray() + n_ + m_);
    const double lo = curLo_[j], up = curUp_[j];
    const int limit = work_.maximumIterations();
    work_.setMaximumIterations(kStrongIterations);
    for (int d = 0; d < 2; ++d) {
        if (d == 0) setBounds(j, lo, std::floor(v));
        else setBounds(j, std::ceil(v), up);
        work_.dual(0, 0);
        s_.iterations += work_.numberIterations();
        const int st = work_.status();
        gain[d] = st == 1 ? kInf : std::max(0.0, objective() - obj);
        std::copy(basis.begin(), basis.end(), work_.statusArray());
        setBounds(j, lo, up);
    }
    work_.setMaximumIterations(limit);
}

bool Search::integerSplit(const std::vector<double> &x, double obj, Split &split)
{
    std::vector<int> candidates;
    for (int j = 0; j < n_; ++j)
        if (isInteger(j, x[j]) && std::fabs(x[j] - std::round(x[j])) > intTol_) candidates.push_back(j);
    if (candidates.empty()) return false;
    auto fraction = [&](int j) { return x[j] - std::floor(x[j]); };
    /* Strong branching for the most fractional columns never split yet. */
    std::vector<int> fresh;
    if (!quadratic_)
        for (int j : candidates)
            if (pcCount_[0][j] == 0 || pcCount_[1][j] == 0) fresh.push_back(j);
    std::stable_sort(fresh.begin(), fresh.end(), [&](int a, int b) {
        return std::fabs(fraction(a) - 0.5) < std::fabs(fraction(b) - 0.5);
    });
    if (fresh.size() > static_cast<size_t>(kStrongCandidates)) fresh.resize(kStrongCandidates);
    std::vector<double> strong[2];
    strong[0].assign(static_cast<size_t>(n_), -1.0);
    strong[1].assign(static_cast<size_t>(n_), -1.0);
    for (int j : fresh) {
        if (qvrx::stopNow(p_)) break;
        double gain[2];
        strongBranch(j, x[j], obj, gain);
        const double dist[2] = {fraction(j), 1.0 - fraction(j)};
        for (int d = 0; d < 2; ++d) {
            strong[d][j] = gain[d];
            if (std::isfinite(gain[d])) {
                pcSum_[d][j] += gain[d] / dist[d];
                ++pcCount_[d][j];
            }
        }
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
    }
    split.pcCol = best;
    return true;
}

bool Search::semiSplit(const std::vector<double> &x, Split &split)
{
    for (int j = 0; j < n_; ++j) {
        const char t = p_.colType[j];
        if (t != 'S' && t != 'R') continue;
        const double limit = std::max(p_.colLimit[j], qvrx::fromClp(p_.lp->getColLower()[j]));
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
    for (const qvrx::SosSet &set : p_.sets) {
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
        if (activity.empty()) qvrx::rowActivities(p_, x.data(), activity);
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

/* The smallest bound among the open nodes, the node in hand and the
 * incumbent. */
double Search::openBound(double current) const
{
    double b = std::min(current, hasIncumbent() ? s_.incumbentObjective : kInf);
    for (const Node &node : stack_) b = std::min(b, node.estimate);
    return b;
}

void Search::run()
{
    const int64_t maxNodes = qvrx::intControl(p_, QVRX_ICTRL_MAXNODE);
    const int64_t maxSolutions = qvrx::intControl(p_, QVRX_ICTRL_MAXMIPSOL);
    Node root;
    root.basis = std::make_shared<std::vector<unsigned char>>(work_.statusArray(), work_.statusArray() + n_ + m_);
    stack_.push_back(std::move(root));
    double inHand = kInf; /* the bound of a node the search stopped in */
    bool stopped = false;
    while (!stack_.empty()) {
        if (qvrx::stopNow(p_)) {
            stopped = true;
            break;
        }
        if (s_.nodes >= maxNodes) {
            qvrx::stopFor(p_, QVRX_STOP_NODELIMIT);
            stopped = true;
            break;
        }
        /* prenode */
        Node node = std::move(stack_.back());
        stack_.pop_back();
        if (pruned(node.estimate)) continue; /* nodecutoff */
        ++s_.nodes;
        apply(node);
        const Lp outcome = solve(); /* nodelpsolved */
        const bool isRoot = node.id == 0;
        if (isRoot) {
            s_.rootStatus = outcome == Lp::Optimal      ? QVRX_LP_OPTIMAL
                            : outcome == Lp::Infeasible ? QVRX_LP_INFEAS
                            : outcome == Lp::Unbounded  ? QVRX_LP_UNBOUNDED
                            : outcome == Lp::Stopped    ? QVRX_LP_UNFINISHED
                                                        : QVRX_LP_UNSOLVED;
            s_.rootObjective = work_.objectiveValue();
            s_.rootX.assign(work_.getColSolution(), work_.getColSolution() + n_);
            s_.rootDjs.assign(work_.getReducedCost(), work_.getReducedCost() + n_);
            s_.rootDuals.assign(work_.getRowPrice(), work_.getRowPrice() + m_);
            s_.rootActivity.assign(work_.getRowActivity(), work_.getRowActivity() + m_);
            s_.rootBasis.assign(work_.statusArray(), work_.statusArray() + n_ + m_);
        }
        if (outcome == Lp::Stopped) {
            inHand = node.estimate;
            stopped = true;
            break;
        }
        if (outcome == Lp::Infeasible) continue; /* infnode */
        if (outcome == Lp::Unbounded && isRoot) {
            stopped = true; /* an unbounded relaxation ends the search */
            break;
        }
        if (outcome != Lp::Optimal) {
            s_.exact = false;
            qvrx::print(&p_, 3, 32, "Node %lld: the LP failed (Clp status %d); the node is dropped",
                        static_cast<long long>(s_.nodes), work_.status());
            continue;
        }
        const double obj = objective();
        learn(node, obj);
        /* optnode */
        if (pruned(obj)) continue; /* nodecutoff */
        std::vector<double> x(work_.getColSolution(), work_.getColSolution() + n_);
        if (qvrx::mipFeasible(p_, x.data(), nullptr)) {
            accept(x); /* preintsol, intsol */
            if (maxSolutions > 0 && s_.solutions >= maxSolutions) {
                qvrx::stopFor(p_, QVRX_STOP_SOLLIMIT);
                stopped = true;
                break;
            }
            continue;
        }
        std::vector<Bound> local;
        fixByReducedCosts(obj, local);
        const auto basis = std::make_shared<std::vector<unsigned char>>(work_.statusArray(),
                                                                        work_.statusArray() + n_ + m_);
        Split split;
        if (!integerSplit(x, obj, split) && !otherSplit(x, split)) {
            s_.exact = false;
            qvrx::print(&p_, 3, 33, "Node %lld: the solution breaks no entity yet fails the check; the node is dropped",
                        static_cast<long long>(s_.nodes));
            continue;
        }
        /* chgbranchobject, then newnode for each child, the preferred first;
         * it is pushed last so that it is solved next. */
        Node children[2];
        for (int k = 0; k < 2; ++k) {
            Node &child = children[k];
            child.id = nextId_++;
            child.bounds = node.bounds;
            child.bounds.insert(child.bounds.end(), local.begin(), local.end());
            child.bounds.insert(child.bounds.end(), split.child[k].begin(), split.child[k].end());
            child.estimate = obj;
            child.basis = basis;
            child.pcCol = split.pcCol;
            child.pcDir = split.pcDir[k];
            child.pcDistance = split.pcDistance[k];
        }
        stack_.push_back(std::move(children[1]));
        stack_.push_back(std::move(children[0]));
        if (s_.nodes % kLogInterval == 0) /* miplog */
            qvrx::print(&p_, 1, 31, "Node %lld: %zu open, best solution %.12g, bound %.12g",
                        static_cast<long long>(s_.nodes), stack_.size(),
                        hasIncumbent() ? p_.objSense * s_.incumbentObjective : p_.objSense * kInf,
                        p_.objSense * openBound(kInf));
    }
    s_.finished = !stopped;
    s_.bestBound = s_.finished ? (hasIncumbent() ? s_.incumbentObjective : kInf) : openBound(inHand);
}

} // namespace

namespace qvrx {

void searchTree(qvrx_problem &p, ClpSimplex &work, MipSearch &s)
{
    Search search(p, work, s);
    search.run();
}

} // namespace qvrx
