/*
 * qvrxMipTree.cpp -- the branch and bound over Clp: the tree, the node
 * LPs and the events of each node.
 *
 * One Clp model (the work model) solves every node: its column bounds are
 * set to the node's, its basis to the one the parent ended with, and the
 * dual simplex restarts from there, with the work arrays and, where the
 * basis is the one it is of, the factorization the last solve kept
 * (qvrxMipNodeLp.cpp). A node reaches every bound change from
 * the root (its own, then those its ancestors keep once for all their
 * descendants), so it can be solved in any order, but the order is always
 * the same, whatever the machine's load or the thread count: the search is
 * deterministic.
 *
 * The search dives: the preferred child of a node is solved next, for as
 * long as its bound stays near the best open one and the dive has not gone
 * too deep; when a dive ends, the open node of the smallest bound is taken
 * up (after one too deep, by turns that one and the one nearest the
 * root). At the root, rounds of Cgl's cuts tighten the relaxation (the
 * cuts stay in every node LP), and at the nodes of the first depths rounds
 * of their own (qvrxMipNodeCuts.cpp; those cuts stay in the node's
 * subtree); at every node, bound propagation over the
 * rows tightens the node's bounds before its LP, and rounding and diving
 * heuristics look for solutions. A problem with few integer columns, or a
 * quadratic objective, gets the plain search: depth first (its dives
 * limited as deep as the other's), no cuts, propagation or heuristics (its
 * tree is a handful of nodes, which the extra LP solves would only
 * lengthen; the barrier that solves quadratic nodes leaves no basis to cut
 * from). The open nodes, and which of them is taken up next, are the node
 * queue's (qvrxMipNodeQueue.cpp).
 *
 * Each node goes through fixed points, in this order, and fires the
 * callbacks of each (qvrx.h lists them): it is taken up (prenode); cut off
 * by its bound (nodecutoff), or found infeasible by propagation (infnode),
 * or its LP is solved (nodelpsolved); the LP is infeasible (infnode), or
 * the cuts and heuristics run (a heuristic's solution: preintsol, intsol),
 * it is looked at (optnode; cuts the callbacks add there go into its LP,
 * which is solved again, and optnode comes again) and then its bound is
 * cut off by the incumbent (nodecutoff), its solution is a new incumbent
 * (preintsol, intsol), or it is split (chgbranchobject) into children
 * (newnode for each, the preferred first). Log lines come every
 * kLogInterval nodes and with every incumbent (miplog, checktime;
 * gapnotify with an incumbent).
 *
 * Entities: integer columns ('B', 'I', and the integer parts of 'R' and
 * 'P') split at a fractional value; a semi-continuous value strictly
 * between 0 and its limit splits into x = 0 and x >= limit; a special
 * ordered set whose nonzero members break its rule splits at the weighted
 * middle of its members; an indicator row is enforced where its column is
 * fixed at the value that activates it, and a violated one splits on that
 * column (qvrxMipBranch.cpp).
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "mip/qvrxMipSearch.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace qvrx {
namespace mip {

namespace {

constexpr int64_t kLogInterval = 1000;
/* Fewer integer columns than this get the plain search. */
constexpr int kPlainIntegers = 8;
/* Nodes this deep and shallower (not the root, whose rounds are
 * rootCuts') get rounds of Cgl's cuts of their own. Deeper rounds cost
 * more than they save: each is a fresh copy of the node LP for the
 * generators, a solve again, and a different set of rows below it, so
 * that every node LP of a subtree reached from another starts from
 * scratch. On knapsack rows, where the cuts move a node's bound by a
 * tenth of a branching's rise, rounds down to depth 10 halved the node
 * rate for no smaller tree; the first levels keep most of what the
 * rounds give where they pay (lot sizing's flow covers). */
constexpr int kNodeCutDepth = 3;
/* Rounds of the cut manager's cuts at one node. */
constexpr int kUserCutRounds = 20;
/* How deep a dive may go below the node it began at: this many levels,
 * and two more per entity. A search whose entities all have finite
 * ranges is finite anyway; an integer column unbounded on a side can
 * be split without end along a ray of the relaxation, and a dive that
 * follows it would never come back to the open nodes of smaller bound,
 * which may hold every solution. */
constexpr int kDiveLevels = 16;
/* A bound trail longer than this many records is folded into one. */
constexpr int kTrailLinks = 32;
/* What the bases the open nodes keep may take, at most (about). */
constexpr double kBasisBytes = 256.0 * 1024 * 1024;

/* The slack basis, every column at a finite bound (its lower one when it
 * has both) and a free one at zero. Clp's allSlackBasis(true) marks a
 * column at a bound but values it at zero, and from there its primal
 * method calls some feasible models infeasible (one with a column bounded
 * above only, for one). */
void slackStart(ClpSimplex &lp)
{
    lp.allSlackBasis(true);
    const double *lo = lp.getColLower(), *up = lp.getColUpper();
    double *x = lp.primalColumnSolution();
    for (int j = 0; j < lp.numberColumns(); ++j) {
        if (lo[j] > -1e30) {
            x[j] = lo[j];
            lp.setColumnStatus(j, ClpSimplex::atLowerBound);
        } else if (up[j] < 1e30) {
            x[j] = up[j];
            lp.setColumnStatus(j, ClpSimplex::atUpperBound);
        } else {
            x[j] = 0.0;
            lp.setColumnStatus(j, ClpSimplex::isFree);
        }
    }
}

} // namespace

Search::Search(qvrx_problem &p, ClpSimplex &work, MipSearch &s, QVRXprob handle)
    : p_(p), work_(work), s_(s), h_(handle), n_(work.numberColumns()),
      m_(std::min(work.numberRows(), p.lp->numberRows())),
      globalRows_(work.numberRows()), formulationRows_(work.numberRows()),
      intTol_(dblControl(p, QVRX_DCTRL_MIPTOL)),
      feasTol_(dblControl(p, QVRX_DCTRL_FEASTOL)), quadratic_(!p.qobj.empty()), plain_(true), queue_(true)
{
    /* The work model comes with these bounds. */
    rootLo_ = s.lower;
    rootUp_ = s.upper;
    curLo_ = rootLo_;
    curUp_ = rootUp_;
    isMoved_.assign(static_cast<size_t>(n_), 0);
    isTarget_.assign(static_cast<size_t>(n_), 0);
    targetLo_.assign(static_cast<size_t>(n_), 0.0);
    targetUp_.assign(static_cast<size_t>(n_), 0.0);
    /* The work model comes with its indicator rows relaxed. */
    rowLo_.assign(p.lp->getRowLower(), p.lp->getRowLower() + m_);
    rowUp_.assign(p.lp->getRowUpper(), p.lp->getRowUpper() + m_);
    enforced_.assign(static_cast<size_t>(m_), 1);
    for (int i = 0; i < m_; ++i)
        if (p.indicatorCol[i] >= 0) {
            indicatorRows_.push_back(i);
            enforced_[i] = 0;
        }
    warm_.cold = intControl(p, QVRX_ICTRL_TESTCOLDCHECK) == 1;
    integral_.assign(static_cast<size_t>(n_), 0);
    int integers = 0;
    for (int j = 0; j < n_; ++j)
        if (p.colType[j] == 'B' || p.colType[j] == 'I') {
            integral_[j] = 1;
            ++integers;
        }
    plain_ = quadratic_ || integers < kPlainIntegers;
    int entities = static_cast<int>(p.sets.size() + indicatorRows_.size());
    for (int j = 0; j < n_; ++j) entities += p.colType[j] != 'C';
    diveLevels_ = kDiveLevels + 2 * std::min(entities, 1 << 28);
    queue_ = NodeQueue(plain_);
    for (int d = 0; d < 2; ++d) {
        pcSum_[d].assign(static_cast<size_t>(n_), 0.0);
        pcCount_[d].assign(static_cast<size_t>(n_), 0);
    }
    if (!plain_) {
        std::vector<char> kind(static_cast<size_t>(n_), 'C');
        for (int j = 0; j < n_; ++j) {
            const char t = p.colType[j];
            kind[j] = integral_[j] ? 'I' : t == 'C' ? 'C' : '-';
        }
        buildPropagator(prop_, work_, kind);
        for (int i : indicatorRows_) prop_.active[i] = 0;
        countLocks(work_, m_, integral_, locks_);
    }
}

/* Column j's bounds will differ from the root's: apply() puts them back. */
void Search::noteMoved(int j)
{
    if (isMoved_[j]) return;
    isMoved_[j] = 1;
    moved_.push_back(j);
}

/* Column j's bounds in the model; apply() puts back the root's bounds of
 * every column this moved. */
void Search::setBounds(int j, double lo, double up)
{
    if (lo != rootLo_[j] || up != rootUp_[j]) noteMoved(j);
    if (lo == curLo_[j] && up == curUp_[j]) return;
    curLo_[j] = lo;
    curUp_[j] = up;
    work_.setColumnBounds(j, toClp(lo), toClp(up));
}

/* The cut manager's rows of a node in the model in place of those there. */
void Search::setLocalCuts(const CutRows &cuts)
{
    if (cuts == localCuts_) return;
    dropWarm();
    const int rows = work_.numberRows();
    if (rows > globalRows_) {
        std::vector<int> gone;
        for (int i = globalRows_; i < rows; ++i) gone.push_back(i);
        work_.deleteRows(static_cast<int>(gone.size()), gone.data());
    }
    if (cuts) addCutRows(work_, *cuts);
    for (int i = globalRows_; i < work_.numberRows(); ++i) work_.setRowStatus(i, ClpSimplex::basic);
    localCuts_ = cuts;
}

/* The record of what node changed, for its children: its own changes
 * over its trail, or, when the trail has grown long, every column's last
 * change from the root in one record. */
std::shared_ptr<const BoundTrail> Search::trailOf(Node &node)
{
    auto record = std::make_shared<BoundTrail>();
    if (!node.trail || node.trail->links < kTrailLinks) {
        record->changes = std::move(node.bounds);
        record->parent = node.trail;
        record->links = node.trail ? node.trail->links + 1 : 0;
        return record;
    }
    std::vector<int> seen;
    auto take = [&](const Bound &b) {
        if (isTarget_[b.col]) return;
        isTarget_[b.col] = 1;
        seen.push_back(b.col);
        record->changes.push_back(b);
    };
    for (size_t k = node.bounds.size(); k-- > 0;) take(node.bounds[k]);
    for (const BoundTrail *t = node.trail.get(); t != nullptr; t = t->parent.get())
        for (size_t k = t->changes.size(); k-- > 0;) take(t->changes[k]);
    for (int j : seen) isTarget_[j] = 0;
    return record;
}

/* The node's column bounds, the indicator rows its bounds activate, its
 * cut manager's rows and its parent's basis. Only the columns whose
 * bounds differ from the root's, before or after, are touched. */
void Search::apply(const Node &node)
{
    std::vector<int> touched;
    /* The newest change of each column wins: the node's own from the
     * last, then its ancestors' from the nearest. */
    auto take = [&](const Bound &b) {
        if (isTarget_[b.col]) return;
        isTarget_[b.col] = 1;
        targetLo_[b.col] = b.lo;
        targetUp_[b.col] = b.up;
        touched.push_back(b.col);
    };
    for (size_t k = node.bounds.size(); k-- > 0;) take(node.bounds[k]);
    for (const BoundTrail *t = node.trail.get(); t != nullptr; t = t->parent.get())
        for (size_t k = t->changes.size(); k-- > 0;) take(t->changes[k]);
    for (int j : moved_) {
        isMoved_[j] = 0;
        take(Bound{j, rootLo_[j], rootUp_[j]});
    }
    moved_.clear();
    for (int j : touched) {
        isTarget_[j] = 0;
        setBounds(j, targetLo_[j], targetUp_[j]);
    }
    for (int i : indicatorRows_) {
        const int z = p_.indicatorCol[i];
        const double active = p_.indicatorComp[i] > 0 ? 1.0 : 0.0;
        const char on = curLo_[z] == active && curUp_[z] == active;
        if (on == enforced_[i]) continue;
        enforced_[i] = on;
        if (!plain_) prop_.active[i] = on;
        work_.setRowBounds(i, on ? rowLo_[i] : -COIN_DBL_MAX, on ? rowUp_[i] : COIN_DBL_MAX);
    }
    setLocalCuts(node.cuts);
    if (node.basis) std::copy(node.basis->begin(), node.basis->end(), work_.statusArray());
}

/* A node LP that Clp ended at the iteration limit (its status 3) proves
 * nothing of the node: the search stops at the limit, as an LP
 * optimisation does, and keeps the node's bound. */
bool Search::limited(int clpStatus)
{
    if (clpStatus != 3) return false;
    stopFor(p_, QVRX_STOP_ITERLIMIT);
    return true;
}

/* The node LP; Stopped when an interrupt, the time limit or the iteration
 * limit ended it (stopNow() is then true). */
Lp Search::solve()
{
    if (quadratic_) {
        /* Clp's barrier (its quadratic simplex method is not reliable),
         * checked as the LP path checks it. */
        qvrx::clpInitialSolve(work_, ClpSolve::useBarrier);
        s_.iterations += work_.numberIterations();
        const int st = work_.status();
        if (st == 5 || limited(st)) return Lp::Stopped;
        if (st == 0) return quadraticOptimal(p_, work_) ? Lp::Optimal : Lp::Failed;
        return st == 1 ? Lp::Infeasible : st == 2 ? Lp::Unbounded : Lp::Failed;
    }
    const bool restarted = (work_.whatsChanged() & 1) != 0;
    const std::vector<unsigned char> start(work_.statusArray(), work_.statusArray() + n_ + work_.numberRows());
    int st = dualSimplex();
    s_.iterations += work_.numberIterations();
    if (restarted && (st == 2 || st == 4)) {
        /* The restart lost its way (a kept factorization gone inaccurate
         * over many updates, say): from scratch, from the same basis, the
         * dual simplex may still settle the node. */
        dropWarm();
        std::copy(start.begin(), start.end(), work_.statusArray());
        st = dualSimplex();
        s_.iterations += work_.numberIterations();
    }
    if (st == 5 || limited(st)) return Lp::Stopped;
    if (st == 2 || st == 4) {
        /* The dual simplex lost its way from the parent's basis: the primal
         * method from the slack basis settles the node. */
        slackStart(work_);
        work_.primal(0, 0);
        s_.iterations += work_.numberIterations();
        st = work_.status();
        if (st == 5 || limited(st)) return Lp::Stopped;
    }
    switch (st) {
    case 0: return Lp::Optimal;
    case 1: return Lp::Infeasible;
    case 2: return Lp::Unbounded;
    default: return Lp::Failed;
    }
}

/* The root LP's verdict of infeasibility, checked: Clp's simplex methods
 * call some unbounded relaxations infeasible (one with a column in no
 * row, unbounded the way its cost favours, for one), and every node below
 * would inherit the false proof. Without the objective the question is
 * feasibility alone; when the rows can be met after all, the primal method
 * from that point settles the relaxation. Any other node's LP is bounded
 * by the root's and needs no such check. */
Lp Search::recheckInfeasibleRoot()
{
    if (quadratic_) return Lp::Infeasible;
    readyToCopy();
    ClpSimplex feasibility(work_);
    for (int j = 0; j < n_; ++j) feasibility.setObjectiveCoefficient(j, 0.0);
    int st = 0;
    {
        EventScope events(feasibility, p_);
        feasibility.dual(0, 0);
        s_.iterations += feasibility.numberIterations();
        st = feasibility.status();
    }
    if (st == 5 || limited(st)) return Lp::Stopped;
    if (st == 1) return Lp::Infeasible;
    if (st != 0) return Lp::Failed;
    const int rows = work_.numberRows();
    std::copy(feasibility.statusArray(), feasibility.statusArray() + n_ + rows, work_.statusArray());
    std::copy(feasibility.getColSolution(), feasibility.getColSolution() + n_, work_.primalColumnSolution());
    work_.primal(0, 0);
    s_.iterations += work_.numberIterations();
    st = work_.status();
    if (st == 5 || limited(st)) return Lp::Stopped;
    print(&p_, 3, 37, "The root LP is feasible after all (Clp called it infeasible)");
    return st == 0 ? Lp::Optimal : st == 2 ? Lp::Unbounded : Lp::Failed;
}

/* Below this level a node's bound may still hold a solution better than
 * the incumbent by more than the gap controls ask for. */
double Search::pruneLevel() const
{
    const double inc = s_.incumbentObjective;
    const double gap = std::max({s_.absGap, s_.relGap * std::fabs(inc), inc - proofLevel()});
    return inc - gap;
}

/* At or above this level a node's bound shows that it holds no solution
 * better than the incumbent at all. */
double Search::proofLevel() const
{
    const double inc = s_.incumbentObjective;
    double gap = 1e-9 * (1.0 + std::fabs(inc));
    if (s_.objectiveStep > 0.0) gap = std::max(gap, s_.objectiveStep * (1.0 - 1e-6));
    return inc - gap;
}

/* A node cut off at bound: what it leaves of the proven bound. Only the
 * gap controls and a cutoff from preintsol leave a node that may hold a
 * better solution. */
void Search::cutOff(double bound)
{
    if (!hasIncumbent() || bound < proofLevel()) prunedBound_ = std::min(prunedBound_, bound);
    /* A node that only the cutoff removes may hold solutions better than
     * the final incumbent: the search then proves nothing unless the
     * incumbent beats that node's bound. */
    if (!(hasIncumbent() && bound >= pruneLevel())) userPruned_ = std::min(userPruned_, bound);
}

void Search::accept(const std::vector<double> &x)
{
    s_.incumbent = x;
    s_.incumbentObjective = p_.objSense * objectiveAt(p_, x.data());
    ++s_.solutions;
    /* The callbacks that follow read the incumbent through their handle. */
    for (qvrx_problem *q : {&p_, static_cast<qvrx_problem *>(h_)}) {
        q->mipX = x;
        q->mipObjective = objectiveAt(p_, x.data());
        q->mipSols = s_.solutions;
        q->nodes = s_.nodes;
    }
    print(&p_, 1, 30, "Solution %d at node %lld: objective %.12g", s_.solutions, static_cast<long long>(s_.nodes),
          p_.objSense * s_.incumbentObjective);
}

/* A solution that satisfies every entity, offered to preintsol first
 * (soltype 0 a node's LP solution, 1 a heuristic's); an accepted one is
 * the incumbent, with its events. False when the search must stop. */
bool Search::offer(const std::vector<double> &found, int soltype)
{
    /* Integer columns at their integers where the check still passes
     * then: the LP leaves them within the tolerance, and the objective
     * reads better without the residue. */
    std::vector<double> x = found;
    bool moved = false;
    for (int j = 0; j < n_; ++j)
        if (integral_[j] && x[j] != std::round(x[j])) {
            x[j] = std::round(x[j]);
            moved = true;
        }
    if (moved && !mipFeasible(p_, x.data(), nullptr)) x = found;
    int reject = 0;
    const double level = std::min(hasIncumbent() ? s_.incumbentObjective : kInf, userCutoff_);
    double cutoff = p_.objSense * (std::isfinite(level) ? level : kInfinity);
    const double given = cutoff;
    fire<QVRXcbpreintsol>(p_, CB_PREINTSOL, h_, soltype, &reject, &cutoff);
    if (!registrations(p_, CB_PREINTSOL).empty()) {
        recordWriteback(p_, QVRX_TESTWB_PREINTSOLREJECT, reject);
        recordWriteback(p_, QVRX_TESTWB_PREINTSOLCUTOFF, cutoff);
    }
    /* An infinite cutoff (1e300 on a maximisation would cut every node)
     * is no cutoff, and NaN none either. */
    if (cutoff != given && std::fabs(cutoff) < kInfinity) userCutoff_ = p_.objSense * cutoff;
    if (stopNow(p_)) return false;
    if (reject != 0) return true;
    accept(x);
    fire<QVRXcbintsol>(p_, CB_INTSOL, h_);
    if (stopNow(p_) || !logEvents()) return false;
    const int64_t maxSolutions = intControl(p_, QVRX_ICTRL_MAXMIPSOL);
    if (maxSolutions > 0 && s_.solutions >= maxSolutions) {
        stopFor(p_, QVRX_STOP_SOLLIMIT);
        return false;
    }
    return true;
}

/* prenode or optnode: whether a callback declared the node infeasible. */
bool Search::infeasibleBy(CbKind kind)
{
    if (registrations(p_, kind).empty()) return false;
    int infeasible = 0;
    if (kind == CB_PRENODE) fire<QVRXcbprenode>(p_, kind, h_, &infeasible);
    else fire<QVRXcboptnode>(p_, kind, h_, &infeasible);
    recordWriteback(p_, kind == CB_PRENODE ? QVRX_TESTWB_PRENODE : QVRX_TESTWB_OPTNODE, infeasible);
    return infeasible != 0;
}

/* The cuts the callbacks of this node made (QVRXaddcuts64, QVRXloadcuts)
 * join the rows the node inherited; they hold in its subtree. True when
 * the node's LP changed. */
bool Search::userCuts(Node &node, const CutRows &inherited, std::vector<QVRXcut> &added)
{
    std::vector<QVRXcut> handles;
    std::vector<CutRow> rows = nodeCutRows(p_, handles);
    if (handles == added) return false;
    added = handles;
    if (rows.empty()) {
        node.cuts = inherited;
    } else {
        std::vector<CutRow> all = inherited ? *inherited : std::vector<CutRow>();
        all.insert(all.end(), rows.begin(), rows.end());
        node.cuts = std::make_shared<const std::vector<CutRow>>(std::move(all));
    }
    setLocalCuts(node.cuts);
    return true;
}

/* The smallest bound among the open nodes, the node in hand, the nodes
 * the gap cut off and the incumbent. */
double Search::openBound(double current) const
{
    double b = std::min({current, hasIncumbent() ? s_.incumbentObjective : kInf, prunedBound_});
    return std::min(b, queue_.minBound());
}

void Search::keepRootLp()
{
    const int m = m_;
    s_.rootObjective = work_.objectiveValue();
    s_.rootX.assign(work_.getColSolution(), work_.getColSolution() + n_);
    s_.rootDjs.assign(work_.getReducedCost(), work_.getReducedCost() + n_);
    s_.rootDuals.assign(work_.getRowPrice(), work_.getRowPrice() + m);
    s_.rootActivity.assign(work_.getRowActivity(), work_.getRowActivity() + m);
    s_.rootBasis.assign(work_.statusArray(), work_.statusArray() + n_ + m);
}

/* The root's cut rounds and the bounds they prove; false when they show
 * the problem infeasible (or were stopped: stopNow says which). */
bool Search::processRoot(double &obj)
{
    CutSetup setup;
    setup.integral = integral_;
    /* Rows a prenode callback made at the root hold everywhere: they join
     * the problem's rows, which the rounds leave in place. */
    setup.rows = work_.numberRows();
    setup.feasTol = feasTol_;
    CutResult result;
    dropWarm(); /* the rounds leave their rows in the work model */
    readyToCopy();
    rootCuts(p_, work_, setup, result);
    s_.iterations += result.iterations;
    if (result.stopped || result.infeasible) return false;
    for (const Bound &b : result.tightened) {
        rootLo_[b.col] = std::max(rootLo_[b.col], b.lo);
        rootUp_[b.col] = std::min(rootUp_[b.col], b.up);
        setBounds(b.col, rootLo_[b.col], rootUp_[b.col]);
    }
    /* The root's bounds are where every node starts. */
    for (int j : moved_) isMoved_[j] = 0;
    moved_.clear();
    globalRows_ = work_.numberRows();
    formulationRows_ = setup.rows;
    if (result.added > 0 || !result.tightened.empty()) {
        std::vector<char> kind(prop_.kind);
        buildPropagator(prop_, work_, kind);
        for (int i : indicatorRows_) prop_.active[i] = enforced_[i];
    }
    if (result.passes > 0) {
        print(&p_, 1, 36, "Root cuts: %d rows in %d rounds, bound %.12g", result.added, result.passes,
              p_.objSense * objective());
    }
    obj = objective();
    nodeSolution(p_, work_.getColSolution(), n_);
    if (!s_.references.empty()) {
        checkRootRows();
        checkBound(obj);
    }
    return true;
}

void Search::run()
{
    const int64_t maxNodes = intControl(p_, QVRX_ICTRL_MAXNODE);
    Node root;
    root.basis = std::make_shared<std::vector<unsigned char>>(work_.statusArray(),
                                                              work_.statusArray() + n_ + globalRows_);
    queue_.push(std::move(root));
    double inHand = kInf; /* the bound of a node the search stopped in */
    bool stopped = false;
    auto stopIn = [&](double bound) {
        inHand = bound;
        stopped = true;
    };
    /* A node whose LP Clp could not settle leaves the search unproven. */
    auto dropFailed = [&] {
        s_.exact = false;
        print(&p_, 3, 32, "Node %lld: the LP failed (Clp status %d); the node is dropped",
              static_cast<long long>(s_.nodes), work_.status());
    };
    while (!queue_.empty()) {
        if (stopNow(p_)) {
            stopped = true;
            break;
        }
        if (s_.nodes >= maxNodes) {
            stopFor(p_, QVRX_STOP_NODELIMIT);
            stopped = true;
            break;
        }
        /* A dive that has gone too deep below where it began gives way to
         * another node, where the next dive begins: by turns the open node
         * of the smallest bound and the one of the least depth. Bounds
         * alone could keep the search on a ray of the relaxation for ever,
         * its nodes all of the same bound, below that of nodes nearer the
         * root that hold the solutions; by depth every node is reached in
         * the end. */
        const bool continued = queue_.diving();
        const bool restart = plain_ ? queue_.nextDepth() - diveStart_ > diveLevels_ : restartDue_;
        restartDue_ = false;
        Node node = !restart ? queue_.pop() : restarts_++ % 2 == 0 ? queue_.popBest() : queue_.popShallowest();
        if (restart || (!plain_ && !continued)) diveStart_ = node.depth;
        leaveNode(p_);
        const bool dropped = infeasibleBy(CB_PRENODE);
        if (stopNow(p_)) {
            stopIn(node.bound);
            break;
        }
        if (dropped) {
            fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
            continue;
        }
        if (pruned(node.bound)) {
            cutOff(node.bound);
            fire<QVRXcbnodecutoff>(p_, CB_NODECUTOFF, h_, static_cast<int>(node.id));
            continue;
        }
        ++s_.nodes;
        const bool isRoot = node.id == 0;
        apply(node);
        if (!plain_) {
            std::vector<int> changed;
            for (const Bound &b : node.bounds) changed.push_back(b.col);
            if (!propagateNode(node, changed)) {
                fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
                continue;
            }
        }
        CutRows inherited = node.cuts;
        std::vector<QVRXcut> added;
        userCuts(node, inherited, added); /* cuts prenode made */
        Lp outcome = solve();
        if (isRoot && outcome == Lp::Infeasible) outcome = recheckInfeasibleRoot();
        if (isRoot) {
            s_.rootStatus = outcome == Lp::Optimal      ? QVRX_LP_OPTIMAL
                            : outcome == Lp::Infeasible ? QVRX_LP_INFEAS
                            : outcome == Lp::Unbounded  ? QVRX_LP_UNBOUNDED
                            : outcome == Lp::Stopped    ? QVRX_LP_UNFINISHED
                                                        : QVRX_LP_UNSOLVED;
            keepRootLp();
        }
        if (outcome == Lp::Stopped) {
            stopIn(node.bound);
            break;
        }
        nodeSolution(p_, work_.getColSolution(), n_);
        fire<QVRXcbnodelpsolved>(p_, CB_NODELPSOLVED, h_);
        if (stopNow(p_)) {
            stopIn(outcome == Lp::Optimal ? std::max(node.bound, objective()) : node.bound);
            break;
        }
        if (outcome == Lp::Infeasible) {
            fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
            continue;
        }
        if (outcome == Lp::Unbounded && isRoot) {
            stopped = true; /* an unbounded relaxation ends the search */
            break;
        }
        if (outcome != Lp::Optimal) {
            dropFailed();
            continue;
        }
        double obj = objective();
        learn(node, obj);
        if (!s_.references.empty()) checkBound(obj);
        if (!plain_) {
            if (isRoot && !heuristics(obj, true, true)) {
                stopIn(obj);
                break;
            }
            if (isRoot && !processRoot(obj)) {
                if (stopNow(p_)) {
                    stopIn(obj);
                    break;
                }
                fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
                continue;
            }
            if (isRoot) {
                node.cuts = nullptr;
                localCuts_ = nullptr;
            } else if (node.depth <= kNodeCutDepth) {
                const Lp cut = separate(node, inherited, obj);
                if (cut == Lp::Stopped || stopNow(p_)) {
                    stopIn(obj);
                    break;
                }
                if (cut == Lp::Infeasible) {
                    fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
                    continue;
                }
                if (cut != Lp::Optimal) {
                    dropFailed();
                    continue;
                }
                if (!s_.references.empty()) checkBound(obj);
            }
            if (!heuristics(obj, isRoot)) {
                stopIn(obj);
                break;
            }
        }
        bool infeasible = infeasibleBy(CB_OPTNODE);
        Lp again = Lp::Optimal;
        for (int round = 0; round < kUserCutRounds && !infeasible && !stopNow(p_) && userCuts(node, inherited, added); ++round) {
            again = solve();
            if (again != Lp::Optimal) break;
            obj = objective();
            nodeSolution(p_, work_.getColSolution(), n_);
            infeasible = infeasibleBy(CB_OPTNODE);
        }
        if (stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (again != Lp::Optimal && again != Lp::Infeasible) {
            dropFailed();
            continue;
        }
        if (infeasible || again == Lp::Infeasible) {
            fire<QVRXcbinfnode>(p_, CB_INFNODE, h_);
            continue;
        }
        if (isRoot && fireInt(p_, CB_CUTLOG, h_) != 0) stopFor(p_, QVRX_STOP_USER);
        if (stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (pruned(obj)) {
            cutOff(obj);
            fire<QVRXcbnodecutoff>(p_, CB_NODECUTOFF, h_, static_cast<int>(node.id));
            continue;
        }
        std::vector<double> x(work_.getColSolution(), work_.getColSolution() + n_);
        clampToBounds(x);
        if (mipFeasible(p_, x.data(), nullptr)) {
            if (!offer(x, 0)) {
                stopped = true;
                break;
            }
            continue;
        }
        std::vector<Bound> local;
        fixByReducedCosts(obj, local);
        /* The children start from this node's basis. Any basis serves the
         * dual simplex (bounds do not touch its dual feasibility), so when
         * the open nodes would hold too many, they start from whatever
         * basis the model holds then. */
        std::shared_ptr<const std::vector<unsigned char>> basis;
        if (static_cast<double>(queue_.size()) * (n_ + globalRows_) < kBasisBytes)
            basis = std::make_shared<std::vector<unsigned char>>(work_.statusArray(),
                                                                 work_.statusArray() + n_ + globalRows_);
        Split split;
        if (!integerSplit(x, obj, split) && !otherSplit(x, split)) {
            /* Nothing to split: the LP's tolerances left a row off. The
             * integers fixed, the LP again gives the node's solution. */
            std::vector<double> fixed;
            if (polished(x, fixed)) {
                if (p_.objSense * objectiveAt(p_, fixed.data()) < std::min(userCutoff_, hasIncumbent() ? proofLevel() : kInf) &&
                    !offer(fixed, 0)) {
                    stopped = true;
                    break;
                }
                continue;
            }
            s_.exact = false;
            print(&p_, 3, 33, "Node %lld: the solution breaks no entity yet fails the check; the node is dropped",
                  static_cast<long long>(s_.nodes));
            continue;
        }
        /* The children, the preferred one first: the plain search stacks
         * them so that it comes off first, the whole search dives into it
         * or queues it by its bound. */
        std::vector<std::vector<Bound>> branches;
        int first = 0;
        const bool user = userSplit(node, split, branches, first);
        if (stopNow(p_)) {
            stopIn(obj);
            break;
        }
        if (!user) branches = {split.child[0], split.child[1]};
        std::vector<Node> children(branches.size());
        /* What this node changed is kept once, for all its descendants;
         * each child holds only the bounds that are new at it. */
        const std::shared_ptr<const BoundTrail> trail = trailOf(node);
        std::vector<size_t> order;
        order.push_back(static_cast<size_t>(first));
        for (size_t k = 0; k < branches.size(); ++k)
            if (k != static_cast<size_t>(first)) order.push_back(k);
        for (size_t k = 0; k < branches.size(); ++k) {
            Node &child = children[k];
            child.id = nextId_++;
            child.depth = node.depth + 1;
            child.trail = trail;
            child.bounds = local;
            child.bounds.insert(child.bounds.end(), branches[order[k]].begin(), branches[order[k]].end());
            child.bound = obj;
            child.parent = obj;
            child.basis = basis;
            child.cuts = node.cuts;
            if (!user && branches.size() == 2) {
                child.pcCol = split.pcCol;
                child.pcDir = split.pcDir[order[k]];
                child.pcDistance = split.pcDistance[order[k]];
                if (!plain_) child.bound = obj + split.rise[order[k]];
            }
            if (!s_.references.empty()) checkBound(child.bound, &branches[order[k]]);
            fire<QVRXcbnewnode>(p_, CB_NEWNODE, h_, static_cast<int>(node.id), static_cast<int>(child.id),
                                static_cast<int>(order[k]));
        }
        if (plain_) {
            for (size_t k = children.size(); k-- > 0;) queue_.push(std::move(children[k]));
        } else {
            /* The dive goes on while its next node is near the best open
             * bound, within a fifth of the distance to the incumbent (any
             * distance without one), and not too deep below where it
             * began. */
            const double best = std::min(queue_.minBound(), obj);
            const double room = hasIncumbent() ? pruneLevel() - best : kInf;
            const bool deep = children[0].depth - diveStart_ > diveLevels_;
            const bool onward = !pruned(children[0].bound) && children[0].bound - best <= 0.2 * room && !deep;
            restartDue_ = deep;
            for (size_t k = children.size(); k-- > 1;) queue_.push(std::move(children[k]));
            if (onward) queue_.dive(std::move(children[0]));
            else queue_.push(std::move(children[0]));
        }
        if (s_.nodes % kLogInterval == 0) {
            print(&p_, 1, 31, "Node %lld: %zu open, best solution %.12g, bound %.12g",
                  static_cast<long long>(s_.nodes), queue_.size(),
                  hasIncumbent() ? p_.objSense * s_.incumbentObjective : p_.objSense * kInf,
                  p_.objSense * openBound(kInf));
            if (!logEvents()) {
                stopped = true;
                break;
            }
        }
    }
    leaveNode(p_);
    if (nodeCutRows_ > 0)
        print(&p_, 1, 38, "Node cuts: %lld rows at nodes down to depth %d", static_cast<long long>(nodeCutRows_),
              kNodeCutDepth);
    if (!s_.references.empty()) {
        recordWriteback(p_, QVRX_TESTWB_REFERENCECHECKS, static_cast<double>(refChecks_));
        recordWriteback(p_, QVRX_TESTWB_REFERENCELOSSES, static_cast<double>(refLosses_));
    }
    if (warm_.cold) {
        recordWriteback(p_, QVRX_TESTWB_COLDCHECKS, static_cast<double>(warm_.checks));
        recordWriteback(p_, QVRX_TESTWB_COLDMISMATCHES, static_cast<double>(warm_.mismatches));
    }
    s_.finished = !stopped;
    if (userPruned_ < kInf && !(hasIncumbent() && s_.incumbentObjective <= userPruned_)) s_.exact = false;
    s_.bestBound = s_.finished ? std::min(hasIncumbent() ? s_.incumbentObjective : kInf, prunedBound_)
                               : openBound(inHand);
}

} // namespace mip

bool mipLogEvents(qvrx_problem &p, QVRXprob handle, MipSearch &s)
{
    if (fireInt(p, CB_MIPLOG, handle) != 0) stopFor(p, QVRX_STOP_USER);
    if (!s.incumbent.empty() && !registrations(p, CB_GAPNOTIFY).empty()) {
        double *t = s.gapTargets;
        fire<QVRXcbgapnotify>(p, CB_GAPNOTIFY, handle, &t[0], &t[1], &t[2], &t[3]);
        for (int k = 0; k < 4; ++k) recordWriteback(p, QVRX_TESTWB_GAPRELTARGET + k, t[k]);
    }
    if (fireInt(p, CB_CHECKTIME, handle) != 0) stopFor(p, QVRX_STOP_USER);
    return !stopNow(p);
}

void searchTree(qvrx_problem &p, ClpSimplex &work, MipSearch &s, QVRXprob handle)
{
    mip::Search search(p, work, s, handle);
    search.run();
}

} // namespace qvrx
