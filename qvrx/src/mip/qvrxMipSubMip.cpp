/*
 * qvrxMipSubMip.cpp -- the heuristics that search a smaller MIP once an
 * incumbent exists, with the branch and bound itself on a copy of the
 * problem: RINS fixes the integer columns on which the incumbent and the
 * node's LP point agree; local branching adds the row that lets at most
 * a few binary columns leave the incumbent's values. Each sub-MIP starts
 * from the root's bounds and rows (its cuts included), with the incumbent
 * as its cutoff and a node limit, so that it is the same on every run;
 * it is a nested search, which starts no sub-MIP of its own, fires no
 * callback and prints nothing. Its LPs stop with the search's own
 * (interrupts, the time limit), and what it spends counts as the
 * heuristics' work.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "mip/qvrxMipSearch.h"
#include "problem/qvrxControls.h"

namespace qvrx {
namespace mip {

namespace {

/* A sub-MIP's nodes. */
constexpr int64_t kSubNodes = 300;
/* RINS runs only where it fixes at least this part of the integer
 * columns (else the sub-MIP is nearly the whole problem). */
constexpr double kRinsFixedShare = 0.3;
/* Local branching: how many binary columns may leave the incumbent's
 * values, at most, and that many at least times this among the binaries. */
constexpr int kLocalBranchDistance = 10;
constexpr int kLocalBranchBinariesPerStep = 4;

/* The record a sub-MIP runs on: the problem's data, controls and types,
 * with no callbacks, no messages and none of its own starts. */
std::shared_ptr<qvrx_problem> subRecord(const qvrx_problem &p)
{
    auto q = std::make_shared<qvrx_problem>();
    q->lp = std::make_unique<ClpSimplex>(*p.lp);
    q->name = p.name;
    q->rowType = p.rowType;
    q->rhs = p.rhs;
    q->range = p.range;
    q->colType = p.colType;
    q->colLimit = p.colLimit;
    q->indicatorCol = p.indicatorCol;
    q->indicatorComp = p.indicatorComp;
    q->objStored = p.objStored;
    q->objSense = p.objSense;
    q->objective0 = p.objective0;
    q->sets = p.sets;
    q->controls = p.controls;
    q->controls[static_cast<size_t>(controlIndex(QVRX_ICTRL_OUTPUTLOG))].i = 0;
    q->controls[static_cast<size_t>(controlIndex(QVRX_ICTRL_MAXMIPSOL))].i = 0;
    q->controls[static_cast<size_t>(controlIndex(QVRX_ICTRL_TESTREFERENCE))].i = 0;
    return q;
}

} // namespace

bool Search::subMip(const std::vector<Bound> &fixed, const CutRow *row, int64_t maxNodes, std::vector<double> &out)
{
    if (s_.nested || quadratic_ || stopNow(p_)) return false;
    if (!subProblem_) subProblem_ = subRecord(p_);
    qvrx_problem &q = *subProblem_;
    /* It runs under the search's own limits, from the search's start. */
    q.run.stopped = false;
    q.stopStatus = 0;
    q.run.interrupted.store(false);
    q.run.sigintMark = p_.run.sigintMark;
    q.run.started = p_.run.started;
    q.run.maxSeconds = p_.run.maxSeconds;
    q.controls[static_cast<size_t>(controlIndex(QVRX_ICTRL_MAXNODE))].i = maxNodes;

    MipSearch sub;
    sub.nested = true;
    sub.lower = rootLo_;
    sub.upper = rootUp_;
    for (const Bound &b : fixed) {
        sub.lower[b.col] = std::max(sub.lower[b.col], b.lo);
        sub.upper[b.col] = std::min(sub.upper[b.col], b.up);
        if (sub.lower[b.col] > sub.upper[b.col]) return false;
    }
    sub.absGap = s_.absGap;
    sub.relGap = s_.relGap;
    sub.objectiveStep = s_.objectiveStep;
    sub.incumbent = s_.incumbent;
    sub.incumbentObjective = s_.incumbentObjective;

    /* The root's rows (the problem's and its cuts) with the sub-MIP's
     * bounds, the indicator rows relaxed as the search expects them. */
    readyToCopy();
    ClpSimplex lp(work_);
    if (lp.numberRows() > globalRows_) {
        std::vector<int> gone;
        for (int i = globalRows_; i < lp.numberRows(); ++i) gone.push_back(i);
        lp.deleteRows(static_cast<int>(gone.size()), gone.data());
    }
    for (int i : indicatorRows_) lp.setRowBounds(i, -COIN_DBL_MAX, COIN_DBL_MAX);
    for (int j = 0; j < n_; ++j) lp.setColumnBounds(j, toClp(sub.lower[j]), toClp(sub.upper[j]));
    if (row != nullptr) addCutRows(lp, {*row});
    {
        EventScope events(lp, p_);
        searchTree(q, lp, sub, &q);
    }
    s_.iterations += sub.iterations;
    diveIterations_ += sub.iterations;
    heuristicNodes_ += sub.nodes;
    if (sub.solutions == 0 || sub.incumbent.empty()) return false;
    out = sub.incumbent;
    return true;
}

/* RINS at the node whose LP point the work model holds. */
bool Search::rins(std::vector<double> &out)
{
    if (!hasIncumbent()) return false;
    const double *x = work_.getColSolution();
    std::vector<Bound> fixed;
    int integers = 0, open = 0;
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j]) continue;
        ++integers;
        const double v = std::round(s_.incumbent[j]);
        if (std::fabs(x[j] - v) <= intTol_ && v >= rootLo_[j] && v <= rootUp_[j]) fixed.push_back({j, v, v});
        else if (rootLo_[j] < rootUp_[j]) ++open;
    }
    if (open == 0 || static_cast<double>(fixed.size()) < kRinsFixedShare * integers) return false;
    return subMip(fixed, nullptr, kSubNodes, out);
}

/* Local branching around the incumbent: sum over the binaries at 0 of x
 * plus sum over those at 1 of (1 - x) at most the distance. */
bool Search::localBranching(std::vector<double> &out)
{
    if (!hasIncumbent()) return false;
    CutRow row;
    int ones = 0;
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j] || rootLo_[j] != 0.0 || rootUp_[j] != 1.0) continue;
        const bool one = s_.incumbent[j] > 0.5;
        row.cols.push_back(j);
        row.coefs.push_back(one ? -1.0 : 1.0);
        ones += one;
    }
    if (static_cast<int>(row.cols.size()) < kLocalBranchBinariesPerStep * kLocalBranchDistance) return false;
    row.up = kLocalBranchDistance - ones;
    return subMip({}, &row, kSubNodes, out);
}

} // namespace mip
} // namespace qvrx
