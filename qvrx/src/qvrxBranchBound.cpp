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
 * Each node goes through fixed points, in this order, and fires the
 * callbacks of each (qvrx.h lists them): it is taken from the stack
 * (prenode); cut off by its parent's bound (nodecutoff), or its LP is
 * solved (nodelpsolved); the LP is infeasible (infnode), or it is looked at
 * (optnode) and then its bound is cut off by the incumbent (nodecutoff),
 * its solution is a new incumbent (preintsol, intsol), or it is split
 * (chgbranchobject) into children (newnode for each, the preferred first).
 * Log lines come every kLogInterval nodes and with every incumbent
 * (miplog, checktime; gapnotify with an incumbent).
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
    Search(qvrx_problem &p, ClpSimplex &work, qvrx::MipSearch &s, QVRXprob handle);
    void run();

private:
    void apply(const Node &node);
    void setBounds(int j, double lo, double up);
    Lp solve();
    double objective() const { return p_.objSense * work_.objectiveValue(); }
    bool hasIncumbent() const { return !s_.incumbent.empty(); }
    double pruneLevel() const;
    bool pruned(double bound) const { return (hasIncumbent() && bound >= pruneLevel()) || bound >= userCutoff_; }
    void offer(const std::vector<double> &x);
    void accept(const std::vector<double> &x);
    bool logEvents();
    bool infeasibleBy(qvrx::CbKind kind);
    bool userSplit(const Node &node, const Split &own, std::vector<std::vector<Bound>> &children, int &first);
    bool fromObject(const qvrx_branchobj &bo, std::vector<std::vector<Bound>> &children, int &first);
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
    QVRXprob h_;                  /* the handle the callbacks get: p_, or a worker's copy */
    double userCutoff_ = kInf;    /* a cutoff preintsol set */
    double gapTargets_[4] = {-1.0, -1.0, -1.0, -1.0};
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

Search::Search(qvrx_problem &p, ClpSimplex &work, qvrx::MipSearch &s, QVRXprob handle)
    : p_(p), work_(work), s_(s), h_(handle), n_(work.numberColumns()), m_(work.numberRows()),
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
        qvrx::clpInitialSolve(work_, ClpSolve::useBarrier);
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
    /* The callbacks that follow read the incumbent through their handle. */
    for (qvrx_problem *q : {&p_, static_cast<qvrx_problem *>(h_)}) {
        q->mipX = x;
        q->mipObjective = qvrx::objectiveAt(p_, x.data());
        q->mipSols = s_.solutions;
        q->nodes = s_.nodes;
    }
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

/* A solution that satisfies every entity, offered to preintsol first. */
void Search::offer(const std::vector<double> &x)
{
    int reject = 0;
    const double level = std::min(hasIncumbent() ? s_.incumbentObjective : kInf, userCutoff_);
    double cutoff = p_.objSense * (std::isfinite(level) ? level : qvrx::kInfinity);
    const double given = cutoff;
    qvrx::fire<QVRXcbpreintsol>(p_, qvrx::CB_PREINTSOL, h_, 0, &reject, &cutoff);
    if (!qvrx::registrations(p_, qvrx::CB_PREINTSOL).empty()) {
        qvrx::recordWriteback(p_, QVRX_TESTWB_PREINTSOLREJECT, reject);
        qvrx::recordWriteback(p_, QVRX_TESTWB_PREINTSOLCUTOFF, cutoff);
    }
    if (cutoff != given) userCutoff_ = p_.objSense * cutoff;
    if (reject != 0 || qvrx::stopNow(p_)) return;
    accept(x);
    qvrx::fire<QVRXcbintsol>(p_, qvrx::CB_INTSOL, h_);
}

/* The events of a log line; false when a callback stops the search. */
bool Search::logEvents()
{
    if (qvrx::fireInt(p_, qvrx::CB_MIPLOG, h_) != 0) qvrx::stopFor(p_, QVRX_STOP_USER);
    if (hasIncumbent() && !qvrx::registrations(p_, qvrx::CB_GAPNOTIFY).empty()) {
        double *t = gapTargets_;
        qvrx::fire<QVRXcbgapnotify>(p_, qvrx::CB_GAPNOTIFY, h_, &t[0], &t[1], &t[2], &t[3]);
        for (int k = 0; k < 4; ++k) qvrx::recordWriteback(p_, QVRX_TESTWB_GAPRELTARGET + k, t[k]);
    }
    if (qvrx::fireInt(p_, qvrx::CB_CHECKTIME, h_) != 0) qvrx::stopFor(p_, QVRX_STOP_USER);
    return !qvrx::stopNow(p_);
}

/* prenode or optnode: whether a callback declared the node infeasible. */
bool Search::infeasibleBy(qvrx::CbKind kind)
{
    if (qvrx::registrations(p_, kind).empty()) return false;
    int infeasible = 0;
    if (kind == qvrx::CB_PRENODE) qvrx::fire<QVRXcbprenode>(p_, kind, h_, &infeasible);
    else qvrx::fire<QVRXcboptnode>(p_, kind, h_, &infeasible);
    qvrx::recordWriteback(p_, kind == qvrx::CB_PRENODE ? QVRX_TESTWB_PRENODE : QVRX_TESTWB_OPTNODE, infeasible);
    return infeasible != 0;
}

/* The children of a branching object's branches; false (with a warning
 * line) when a branch holds rows or cuts, which node LPs cannot take. */
bool Search::fromObject(const qvrx_branchobj &bo, std::vector<std::vector<Bound>> &children, int &first)
{
    if (bo.branches.empty()) return false;
    for (const qvrx_branch &b : bo.branches)
        if (!b.rtype.empty() || !b.cuts.empty()) {
            qvrx::print(&p_, 3, 35, "Node %lld: a branching object with rows or cuts is not applied",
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
        qvrx::destroyBranchObject(bo.release());
    }
    if (done || qvrx::registrations(p_, qvrx::CB_CHGBRANCHOBJECT).empty()) return done;
    std::unique_ptr<qvrx_branchobj> mine = qvrx::makeBranchObject(h_, static_cast<int>(node.id));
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
    qvrx::fire<QVRXcbchgbranchobject>(p_, qvrx::CB_CHGBRANCHOBJECT, h_, mine.get(), &replacement);
    qvrx::recordWriteback(p_, QVRX_TESTWB_NEWBRANCHOBJECT, replacement != nullptr ? 1.0 : 0.0);
    if (replacement == nullptr || replacement == mine.get()) {
        qvrx::destroyBranchObject(mine.release());
        return false;
    }
    done = fromObject(*replacement, children, first);
    qvrx::destroyBranchObject(replacement);
    qvrx::destroyBranchObject(mine.release());
    return done;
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
    auto stopIn = [&](double bound) {
        inHand = bound;
        stopped = true;
    };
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
        Node node = std::move(stack_.back());
        stack_.pop_back();
        qvrx::leaveNode(p_);
        const bool dropped = infeasibleBy(qvrx::CB_PRENODE);
        if (qvrx::stopNow(p_)) {
            stopIn(node.estimate);
            break;
        }
        if (dropped) {
            qvrx::fire<QVRXcbinfnode>(p_, qvrx::CB_INFNODE, h_);
            continue;
        }
        if (pruned(node.estimate)) {
            qvrx::fire<QVRXcbnodecutoff>(p_, qvrx::CB_NODECUTOFF, h_, static_cast<int>(node.id));
            continue;
        }
        ++s_.nodes;
        apply(node);
        const Lp outcome = solve();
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
            stopIn(node.estimate);
            break;
        }
        qvrx::nodeSolution(p_, work_.getColSolution(), n_);
        qvrx::fire<QVRXcbnodelpsolved>(p_, qvrx::CB_NODELPSOLVED, h_);
        if (qvrx::stopNow(p_)) {
            stopIn(node.estimate);
            break;
        }
        if (outcome == Lp::Infeasible) {
            qvrx::fire<QVRXcbinfnode>(p_, qvrx::CB_INFNODE, h_);
            continue;
        }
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
        const bool infeasible = infeasibleBy(qvrx::CB_OPTNODE);
        if (qvrx::stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (infeasible) {
            qvrx::fire<QVRXcbinfnode>(p_, qvrx::CB_INFNODE, h_);
            continue;
        }
        if (isRoot && qvrx::fireInt(p_, qvrx::CB_CUTLOG, h_) != 0) qvrx::stopFor(p_, QVRX_STOP_USER);
        if (qvrx::stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (pruned(obj)) {
            qvrx::fire<QVRXcbnodecutoff>(p_, qvrx::CB_NODECUTOFF, h_, static_cast<int>(node.id));
            continue;
        }
        std::vector<double> x(work_.getColSolution(), work_.getColSolution() + n_);
        if (qvrx::mipFeasible(p_, x.data(), nullptr)) {
            const int before = s_.solutions;
            offer(x);
            if (qvrx::stopNow(p_) || (s_.solutions > before && !logEvents())) {
                stopped = true;
                break;
            }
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
        /* The children, the one solved first last on the stack. */
        std::vector<std::vector<Bound>> branches;
        int first = 0;
        const bool user = userSplit(node, split, branches, first);
        if (qvrx::stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (!user) branches = {split.child[0], split.child[1]};
        std::vector<Node> children(branches.size());
        std::vector<size_t> order;
        order.push_back(static_cast<size_t>(first));
        for (size_t k = 0; k < branches.size(); ++k)
            if (k != static_cast<size_t>(first)) order.push_back(k);
        for (size_t k = 0; k < branches.size(); ++k) {
            Node &child = children[k];
            child.id = nextId_++;
            child.bounds = node.bounds;
            child.bounds.insert(child.bounds.end(), local.begin(), local.end());
            child.bounds.insert(child.bounds.end(), branches[order[k]].begin(), branches[order[k]].end());
            child.estimate = obj;
            child.basis = basis;
            if (!user && branches.size() == 2) {
                child.pcCol = split.pcCol;
                child.pcDir = split.pcDir[order[k]];
                child.pcDistance = split.pcDistance[order[k]];
            }
            qvrx::fire<QVRXcbnewnode>(p_, qvrx::CB_NEWNODE, h_, static_cast<int>(node.id), static_cast<int>(child.id),
                                      static_cast<int>(order[k]));
        }
        for (size_t k = children.size(); k-- > 0;) stack_.push_back(std::move(children[k]));
        if (s_.nodes % kLogInterval == 0) {
            qvrx::print(&p_, 1, 31, "Node %lld: %zu open, best solution %.12g, bound %.12g",
                        static_cast<long long>(s_.nodes), stack_.size(),
                        hasIncumbent() ? p_.objSense * s_.incumbentObjective : p_.objSense * kInf,
                        p_.objSense * openBound(kInf));
            if (!logEvents()) {
                stopped = true;
                break;
            }
        }
    }
    qvrx::leaveNode(p_);
    s_.finished = !stopped;
    s_.bestBound = s_.finished ? (hasIncumbent() ? s_.incumbentObjective : kInf) : openBound(inHand);
}

} // namespace

namespace qvrx {

void searchTree(qvrx_problem &p, ClpSimplex &work, MipSearch &s, QVRXprob handle)
{
    Search search(p, work, s, handle);
    search.run();
}

} // namespace qvrx
