/*
 * nlTree.cpp -- the nonlinear optimisation of a problem with integer
 * columns: a depth-first branch and bound whose nodes are runs of the
 * local solver within the node's bounds.
 *
 * Each node starts from its parent's solution. It branches on the integer
 * column farthest from an integer (the first on a tie); the child on the
 * side of the nearer integer is searched first. A node whose objective is
 * within the gap of the incumbent is not searched further. The node
 * solutions are local ones, so the result is optimal when the problem is
 * convex and the best the search found otherwise. The search is
 * deterministic: the same problem and controls give the same nodes.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxControls.h"
#include "store/qvrxStore.h"

namespace {

using qvrx::NlEvent;

struct Node {
    qvrx::ColumnBounds bounds;
    std::vector<double> start;
};

bool isInteger(char type)
{
    return type == 'I' || type == 'B';
}

/* The integer column farthest from an integer at x, -1 when all are integral. */
int branchingColumn(const qvrx_problem &p, const std::vector<double> &x, double tol)
{
    int best = -1;
    double farthest = tol;
    for (size_t j = 0; j < p.colType.size() && j < x.size(); ++j) {
        if (!isInteger(p.colType[j])) continue;
        const double f = std::fabs(x[j] - std::round(x[j]));
        if (f > farthest) {
            farthest = f;
            best = static_cast<int>(j);
        }
    }
    return best;
}

/* An integral solution with its integer columns at their integers (an
 * interior point ends a little inside a bound), when that keeps it
 * feasible: objective, slacks and violation follow. */
void snapIntegers(qvrx_problem &p, qslp_problem &slp, qvrx::NlResult &r)
{
    qvrx::NlpPoint pt;
    pt.x = r.x;
    bool moved = false;
    for (size_t j = 0; j < p.colType.size() && j < pt.x.size(); ++j)
        if (isInteger(p.colType[j]) && pt.x[j] != std::round(pt.x[j])) {
            pt.x[j] = std::round(pt.x[j]);
            moved = true;
        }
    if (!moved) return;
    qvrx::NlpModel model(p, slp);
    std::string why;
    const double atol = std::max(qvrx::nlDblControl(slp, QSLP_DCTRL_ATOL), 0.0);
    if (!model.evaluate(pt, false, why) || pt.maxViolation > std::max(atol, r.violation)) return;
    qvrx::resultAt(p, pt, r.nlpStatus, r);
}

/* The root's bounds: the problem's, integer bounds rounded inward. False
 * when an integer column has no integer left. */
bool rootBounds(const qvrx_problem &p, qvrx::ColumnBounds &b)
{
    const ClpSimplex &lp = *p.lp;
    const int n = lp.numberColumns();
    for (int j = 0; j < n; ++j) {
        double lo = qvrx::isFinite(lp.getColLower()[j]) ? lp.getColLower()[j] : -COIN_DBL_MAX;
        double up = qvrx::isFinite(lp.getColUpper()[j]) ? lp.getColUpper()[j] : COIN_DBL_MAX;
        if (j < static_cast<int>(p.colType.size()) && isInteger(p.colType[static_cast<size_t>(j)])) {
            if (p.colType[static_cast<size_t>(j)] == 'B') {
                lo = std::max(lo, 0.0);
                up = std::min(up, 1.0);
            }
            if (lo > -COIN_DBL_MAX) lo = std::ceil(lo - 1e-9);
            if (up < COIN_DBL_MAX) up = std::floor(up + 1e-9);
            if (lo > up) return false;
        }
        b.lower.push_back(lo);
        b.upper.push_back(up);
    }
    return true;
}

} // namespace

namespace qvrx {

bool hasIntegerColumns(const qvrx_problem &p)
{
    return std::any_of(p.colType.begin(), p.colType.end(), isInteger);
}

int checkNonlinearEntities(const qvrx_problem &p, qslp_problem &slp)
{
    bool others = !p.sets.empty() || hasFunctionConstraints(p);
    for (char t : p.colType) others = others || (t != 'C' && !isInteger(t));
    for (int z : p.indicatorCol) others = others || z >= 0;
    if (others)
        return failNonlinear(&slp, QVRX_ERR_NOTAVAILABLE,
                             "QSLPnlpoptimize: semi-continuous and partially integer columns, sets, indicator rows and "
                             "general constraints are not solved by this library's nonlinear optimisation");
    if (hasIntegerColumns(p) && !slp.jobs.empty())
        return failNonlinear(&slp, QVRX_ERR_NOTAVAILABLE,
                             "QSLPnlpoptimize: multistart jobs of a problem with integer columns are not run by this "
                             "library");
    return 0;
}

int searchNonlinearTree(qvrx_problem &p, qslp_problem &slp, const std::vector<double> &x0, NlResult &best,
                        int &iterations)
{
    const double tol = std::max(dblControl(p, QVRX_DCTRL_MIPTOL), 1e-9);
    const double absGap = std::max(0.0, dblControl(p, QVRX_DCTRL_MIPABSSTOP));
    const double relGap = std::max(0.0, dblControl(p, QVRX_DCTRL_MIPRELSTOP));
    const int64_t maxNodes = intControl(p, QVRX_ICTRL_MAXNODE);
    const double sense = p.objSense < 0 ? -1.0 : 1.0;
    std::vector<Node> open(1);
    open[0].start = x0;
    if (!rootBounds(p, open[0].bounds)) open.clear();
    bool finished = true;
    /* Whether every node dropped so far was proved to have no point (bounds
     * that cross), so that a search without a solution proves the problem
     * infeasible, and not only locally. */
    bool proved = true;
    double incumbent = COIN_DBL_MAX; /* in the minimised sense */
    int64_t nodes = 0;
    while (!open.empty()) {
        if (stopNow(p)) {
            finished = false;
            break;
        }
        if (nodes >= maxNodes) {
            stopFor(p, QVRX_STOP_NODELIMIT);
            finished = false;
            break;
        }
        Node node = std::move(open.back());
        open.pop_back();
        ++nodes;
        int infeasible = 0;
        fireNonlinear<QSLPcbnode>(slp, NlEvent::PreNode, &infeasible);
        if (infeasible != 0) {
            proved = false;
            continue;
        }
        NlResult r;
        if (int rc = runLocal(p, slp, node.start, &node.bounds, r, iterations)) return rc;
        if (fireNonlinear<QSLPcbgeneric>(slp, NlEvent::SlpNode) != 0) stopFor(p, QVRX_STOP_USER);
        if (stopNow(p)) {
            finished = false;
            break;
        }
        /* A node whose run found no feasible point is dropped. */
        if (r.nlpStatus != QSLP_NLP_SOLUTION) {
            proved = proved && r.nlpStatus == QSLP_NLP_INFEASIBLE;
            continue;
        }
        fireNonlinear<QSLPcbnode>(slp, NlEvent::OptNode, &infeasible);
        if (infeasible != 0) {
            proved = false;
            continue;
        }
        const double objective = sense * r.objective;
        if (incumbent < COIN_DBL_MAX && objective >= incumbent - std::max(absGap, relGap * std::fabs(incumbent)))
            continue;
        const int j = branchingColumn(p, r.x, tol);
        if (j < 0) {
            snapIntegers(p, slp, r);
            incumbent = sense * r.objective;
            best = r;
            /* The callback reads the new incumbent as the solution. */
            slp.result = r;
            printNonlinear(slp, 1, 0, "Integer solution %.12g at node %lld", r.objective, static_cast<long long>(nodes));
            if (fireNonlinear<QSLPcbgeneric>(slp, NlEvent::IntSol) != 0) {
                stopFor(p, QVRX_STOP_USER);
                finished = false;
                break;
            }
            continue;
        }
        const double v = r.x[static_cast<size_t>(j)];
        Node down{node.bounds, r.x}, up{std::move(node.bounds), r.x};
        down.bounds.upper[static_cast<size_t>(j)] = std::floor(v);
        up.bounds.lower[static_cast<size_t>(j)] = std::ceil(v);
        /* The last pushed is searched first: the side of the nearer integer. */
        const bool downFirst = v - std::floor(v) <= 0.5;
        open.push_back(downFirst ? std::move(up) : std::move(down));
        open.push_back(downFirst ? std::move(down) : std::move(up));
    }
    printNonlinear(slp, 1, 0, "Search of the integer columns %s after %lld nodes", finished ? "finished" : "stopped",
                   static_cast<long long>(nodes));
    if (best.present) {
        best.nlpStatus = finished ? QSLP_NLP_SOLUTION : QSLP_NLP_UNFINISHED;
    } else {
        best = NlResult();
        best.present = false;
        best.nlpStatus = !finished ? QSLP_NLP_UNFINISHED : proved ? QSLP_NLP_INFEASIBLE : QSLP_NLP_LOCALLY_INFEASIBLE;
    }
    return 0;
}

} // namespace qvrx
