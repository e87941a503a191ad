/*
 * qvrxMipNodeCuts.cpp -- cuts at the nodes of the first depths of the
 * branch and bound: a few rounds of Cgl's generators on the node LP after
 * it is solved, before the heuristics.
 *
 * A cut made at a node is derived with the node's bounds (its branching,
 * propagation and reduced cost fixing), so it holds in the node's subtree
 * and maybe nowhere else: it joins the node's rows (Node::cuts), which
 * its descendants inherit and no other node sees. The generators mark the
 * few they derived from the rows alone as valid everywhere; those are
 * checked as such by the test hook, but kept the same way, so that the
 * rows of a node stay those of its ancestors' and its own.
 *
 * The test hook QVRX_ICTRL_TESTREFERENCE checks every cut made at a node
 * against each reference within the node's bounds, and every cut marked
 * valid everywhere against all references.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMip.h"
#include "mip/qvrxMipSearch.h"

namespace qvrx {
namespace mip {

namespace {

/* Rounds at one node. */
constexpr int kNodeCutRounds = 3;
/* A round that raises the node's bound by less than this part ends them. */
constexpr double kNodeCutProgress = 1e-4;

} // namespace

/* Rounds of cuts at the node, its LP solved with objective obj; the node's
 * rows (node.cuts) and those it passes on (inherited, to which the cut
 * manager's rows are added) take the cuts. Optimal with the new bound in
 * obj, or the outcome of the LP that ended the rounds. */
Lp Search::separate(Node &node, CutRows &inherited, double &obj)
{
    std::vector<CutRow> made;
    Lp outcome = Lp::Optimal;
    for (int round = 0; round < kNodeCutRounds && !stopNow(p_); ++round) {
        CutSetup setup;
        setup.integral = integral_;
        setup.rows = formulationRows_;
        setup.feasTol = feasTol_;
        NodeCuts cuts;
        nodeCuts(p_, work_, setup, node.depth, cuts);
        s_.iterations += cuts.iterations;
        if (cuts.stopped) return Lp::Stopped;
        if (!s_.references.empty()) {
            checkNodeRows(cuts.local, false);
            checkNodeRows(cuts.global, true);
        }
        if (cuts.local.empty() && cuts.global.empty()) break;
        /* The node's rows: those it inherited, the cuts made here, then
         * the cut manager's of this node. */
        const size_t own = inherited ? inherited->size() : 0;
        const size_t before = made.size();
        made.insert(made.end(), cuts.local.begin(), cuts.local.end());
        made.insert(made.end(), cuts.global.begin(), cuts.global.end());
        nodeCutRows_ += static_cast<int64_t>(made.size() - before);
        std::vector<CutRow> rows = inherited ? *inherited : std::vector<CutRow>();
        rows.insert(rows.end(), made.begin(), made.end());
        if (node.cuts && node.cuts->size() > own + before)
            rows.insert(rows.end(), node.cuts->begin() + static_cast<std::ptrdiff_t>(own + before), node.cuts->end());
        node.cuts = std::make_shared<const std::vector<CutRow>>(std::move(rows));
        setLocalCuts(node.cuts);
        outcome = solve();
        if (outcome != Lp::Optimal) break;
        const double last = obj;
        obj = objective();
        nodeSolution(p_, work_.getColSolution(), n_);
        if (obj - last <= kNodeCutProgress * std::max(1.0, std::fabs(obj))) break;
    }
    if (!made.empty()) {
        std::vector<CutRow> rows = inherited ? *inherited : std::vector<CutRow>();
        rows.insert(rows.end(), made.begin(), made.end());
        inherited = std::make_shared<const std::vector<CutRow>>(std::move(rows));
    }
    return outcome;
}

/* The test hook's check of cuts made at a node: each holds at the
 * references within the node's bounds, or at all of them when it is
 * marked valid everywhere. */
void Search::checkNodeRows(const std::vector<CutRow> &rows, bool global)
{
    for (const std::vector<double> &r : s_.references) {
        if (!global && !referenceInside(r)) continue;
        for (const CutRow &row : rows) {
            ++refChecks_;
            double a = 0.0;
            for (size_t k = 0; k < row.cols.size(); ++k) a += row.coefs[k] * r[row.cols[k]];
            const double lo = row.lo, up = row.up;
            const double tol = 1e-6 * (1.0 + std::max(lo > -kInfinity ? std::fabs(lo) : 0.0, up < kInfinity ? std::fabs(up) : 0.0));
            if ((lo > -kInfinity && a < lo - tol) || (up < kInfinity && a > up + tol)) ++refLosses_;
        }
    }
}

} // namespace mip
} // namespace qvrx
