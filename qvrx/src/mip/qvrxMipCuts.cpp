/*
 * qvrxMipCuts.cpp -- the rows the branch and bound adds to its node LPs:
 * rounds of Cgl's cuts at the root (probing, Gomory, knapsack covers,
 * cliques, mixed-integer rounding, flow covers, two-step rounding), a
 * round of the same without probing and cliques at a node of the first
 * depths (nodeCuts), and the cuts the cut manager's callbacks make at a
 * node.
 *
 * The cut rounds run on a copy of the root's LP behind Osi's interface to
 * Clp, which the generators read (Gomory's cuts come from the optimal
 * basis). Every cut is checked before Clp sees it: Clp fails an assertion
 * that ends the process on a value beyond its limits, and a cut with a
 * range of coefficients no factorization can hold is numerical noise that
 * may cut off the optimum. Cuts that no longer bind leave the LP after each
 * round; those binding at the end stay in every node LP.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_set>

#include <CglClique.hpp>
#include <CglFlowCover.hpp>
#include <CglGomory.hpp>
#include <CglKnapsackCover.hpp>
#include <CglMixedIntegerRounding2.hpp>
#include <CglProbing.hpp>
#include <CglTreeInfo.hpp>
#include <CglTwomir.hpp>
#include <CoinWarmStartBasis.hpp>
#include <OsiClpSolverInterface.hpp>
#include <OsiCuts.hpp>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"
#include "store/qvrxStore.h"

namespace qvrx {
namespace mip {

namespace {

/* Clp's limit on a value (qvrx's infinity is the same 1e20). */
constexpr double kClpLimit = 1e20;
/* A cut's largest coefficient over its smallest, at most. */
constexpr double kCoefficientRange = 1e8;
/* How far a cut must cut off the LP point, per unit of its norm. */
constexpr double kMinEfficacy = 1e-5;
/* Rounds end when the bound moved less than this part over the last few. */
constexpr double kMinProgress = 1e-4;
constexpr int kStallRounds = 3;

bool usable(double v)
{
    return std::fabs(v) <= kClpLimit; /* false for NaN */
}

/* Whether the model holds only values the generators can compute with. */
bool modelUsable(const ClpSimplex &lp)
{
    const int n = lp.numberColumns(), m = lp.numberRows();
    for (int j = 0; j < n; ++j)
        if (std::isnan(lp.getColLower()[j]) || std::isnan(lp.getColUpper()[j]) || !usable(lp.getObjCoefficients()[j]))
            return false;
    for (int i = 0; i < m; ++i)
        if (std::isnan(lp.getRowLower()[i]) || std::isnan(lp.getRowUpper()[i])) return false;
    /* Rows added to a model leave gaps between its columns' elements:
     * only each column's own are read. */
    const CoinPackedMatrix *a = lp.matrix();
    const CoinBigIndex *start = a->getVectorStarts();
    const int *length = a->getVectorLengths();
    for (int j = 0; j < a->getMajorDim(); ++j)
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k)
            if (!usable(a->getElements()[k])) return false;
    return true;
}

/* A cut row fit for the node LPs: finite values within Clp's limits and a
 * range of coefficients a factorization can hold. */
bool cutUsable(const CutRow &row)
{
    if (row.cols.empty()) return false;
    double most = 0.0, least = kInf;
    for (double v : row.coefs) {
        if (!usable(v) || v == 0.0) return false;
        most = std::max(most, std::fabs(v));
        least = std::min(least, std::fabs(v));
    }
    if (most > kCoefficientRange * least) return false;
    const bool lo = row.lo > -kInfinity, up = row.up < kInfinity;
    if (!lo && !up) return false;
    return (!lo || usable(row.lo)) && (!up || usable(row.up)) && !std::isnan(row.lo) && !std::isnan(row.up);
}

CutRow fromRowCut(const OsiRowCut &cut)
{
    CutRow row;
    const CoinPackedVector &v = cut.row();
    row.cols.assign(v.getIndices(), v.getIndices() + v.getNumElements());
    row.coefs.assign(v.getElements(), v.getElements() + v.getNumElements());
    row.lo = cut.lb() <= -kInfinity ? -kInfinity : cut.lb();
    row.up = cut.ub() >= kInfinity ? kInfinity : cut.ub();
    return row;
}

/* How far x breaks the row, per unit of its norm. */
double efficacy(const CutRow &row, const double *x)
{
    double a = 0.0, norm = 0.0;
    for (size_t k = 0; k < row.cols.size(); ++k) {
        a += row.coefs[k] * x[row.cols[k]];
        norm += row.coefs[k] * row.coefs[k];
    }
    const double miss = std::max(row.lo > -kInfinity ? row.lo - a : 0.0, row.up < kInfinity ? a - row.up : 0.0);
    return norm > 0.0 ? miss / std::sqrt(norm) : 0.0;
}

size_t rowHash(const CutRow &row)
{
    size_t h = std::hash<double>()(row.lo) ^ (std::hash<double>()(row.up) << 1);
    for (size_t k = 0; k < row.cols.size(); ++k)
        h = h * 1000003u ^ (static_cast<size_t>(row.cols[k]) * 31u + std::hash<double>()(row.coefs[k]));
    return h;
}

struct Generators {
    CglProbing probing;
    CglGomory gomory;
    CglKnapsackCover knapsack;
    CglClique clique;
    CglMixedIntegerRounding2 mir;
    CglFlowCover flow;
    CglTwomir twomir;
    Generators()
    {
        probing.setUsingObjective(0);
        probing.setMaxPass(1);
        probing.setMaxPassRoot(1);
        probing.setMaxProbe(10);
        probing.setMaxProbeRoot(50);
        probing.setMaxLook(10);
        probing.setMaxLookRoot(50);
        probing.setMaxElements(200);
        probing.setRowCuts(3);
        gomory.setLimit(50);
        gomory.setLimitAtRoot(1000);
        clique.setStarCliqueReport(false);
        clique.setRowCliqueReport(false);
        twomir.setMaxElements(250);
    }
    std::vector<CglCutGenerator *> all()
    {
        return {&probing, &gomory, &knapsack, &clique, &mir, &flow, &twomir};
    }
};

/* The cut rows of the model that no longer bind (their slack is basic)
 * leave it; the basis stays a basis. */
void dropSlackCuts(OsiClpSolverInterface &si, int rows)
{
    const ClpSimplex *model = si.getModelPtr();
    std::vector<int> gone;
    for (int i = rows; i < model->numberRows(); ++i)
        if (model->getRowStatus(i) == ClpSimplex::basic) gone.push_back(i);
    if (!gone.empty()) si.deleteRows(static_cast<int>(gone.size()), gone.data());
}

/* The usable rows in compressed form, bounds as Clp takes them. */
struct PackedRows {
    std::vector<CoinBigIndex> start{0};
    std::vector<int> cols;
    std::vector<double> coefs, lo, up;
    int count() const { return static_cast<int>(lo.size()); }
};

PackedRows packRows(int n, const std::vector<CutRow> &rows)
{
    PackedRows packed;
    for (const CutRow &row : rows) {
        if (!cutUsable(row)) continue;
        bool inside = true;
        for (int j : row.cols) inside = inside && j >= 0 && j < n;
        if (!inside) continue;
        packed.cols.insert(packed.cols.end(), row.cols.begin(), row.cols.end());
        packed.coefs.insert(packed.coefs.end(), row.coefs.begin(), row.coefs.end());
        packed.start.push_back(static_cast<CoinBigIndex>(packed.cols.size()));
        packed.lo.push_back(toClp(row.lo));
        packed.up.push_back(toClp(row.up));
    }
    return packed;
}

/* The cut generators' interface over a copy of lp, quiet, with the
 * integer columns marked, solved from the basis lp holds (the interface
 * keeps a basis of its own, which would otherwise start from the slacks).
 * Whether it ends optimal; an interrupt or a limit sets stopped. */
bool solvedFromBasis(OsiClpSolverInterface &si, const ClpSimplex &lp, const CutSetup &setup, int64_t &iterations,
                     bool &stopped)
{
    ClpSimplex *model = si.getModelPtr();
    model->setLogLevel(0);
    si.messageHandler()->setLogLevel(0);
    si.setHintParam(OsiDoReducePrint, true, OsiHintTry);
    for (int j = 0; j < lp.numberColumns(); ++j)
        if (setup.integral[j]) si.setInteger(j);
    {
        const std::unique_ptr<CoinWarmStartBasis> ws(si.getBasis(lp.statusArray()));
        si.setWarmStart(ws.get());
    }
    si.resolve();
    iterations += model->numberIterations();
    if (model->status() == 5) {
        stopped = true;
        return false;
    }
    return si.isProvenOptimal();
}

} // namespace

void addCutRows(ClpSimplex &lp, const std::vector<CutRow> &rows)
{
    const PackedRows packed = packRows(lp.numberColumns(), rows);
    if (packed.count() == 0) return;
    lp.addRows(packed.count(), packed.lo.data(), packed.up.data(), packed.start.data(), packed.cols.data(),
               packed.coefs.data());
}

std::vector<CutRow> nodeCutRows(qvrx_problem &p, std::vector<QVRXcut> &handles)
{
    std::vector<CutRow> rows;
    std::lock_guard<std::mutex> hold(p.events.lock);
    handles = p.events.nodeCuts;
    for (QVRXcut cut : handles) {
        CutRow row;
        row.cols = cut->cols;
        row.coefs = cut->coefs;
        row.lo = cut->rowtype == 'L' ? -kInfinity : cut->rhs;
        row.up = cut->rowtype == 'G' ? kInfinity : cut->rhs;
        /* A cut Clp could not take, or with a zero coefficient, is not
         * added (addCutRows skips it); its neighbours still are. */
        rows.push_back(std::move(row));
    }
    return rows;
}

void rootCuts(qvrx_problem &p, ClpSimplex &lp, const CutSetup &setup, CutResult &result)
{
    const int n = lp.numberColumns();
    if (!modelUsable(lp)) return;
    OsiClpSolverInterface si(new ClpSimplex(lp), true);
    ClpSimplex *model = si.getModelPtr();
    EventScope events(*model, p);
    if (!solvedFromBasis(si, lp, setup, result.iterations, result.stopped)) return;
    Generators gens;
    std::unordered_set<size_t> seen;
    std::vector<double> progress(1, si.getObjValue() * si.getObjSense());
    int kept = 0;
    for (int pass = 0; pass < setup.maxPasses; ++pass) {
        if (stopNow(p)) {
            result.stopped = true;
            return;
        }
        const double *x = si.getColSolution();
        bool fractional = false;
        for (int j = 0; j < n && !fractional; ++j)
            fractional = setup.integral[j] && std::fabs(x[j] - std::floor(x[j] + 0.5)) > 1e-6;
        if (!fractional) break;
        OsiCuts cs;
        CglTreeInfo info;
        info.level = 0;
        info.pass = pass;
        info.formulation_rows = setup.rows;
        info.inTree = false;
        for (CglCutGenerator *g : gens.all()) {
            try {
                g->generateCuts(si, cs, info);
            } catch (const std::exception &) {
                /* A generator that fails gives nothing this round. */
            } catch (const CoinError &) {
            }
        }
        /* Probing's tightened bounds (integer columns only); a column left
         * without a value means the problem has none. */
        bool tightened = false;
        for (int k = 0; k < cs.sizeColCuts(); ++k) {
            const OsiColCut &cut = cs.colCut(k);
            const CoinPackedVector &lbs = cut.lbs(), &ubs = cut.ubs();
            for (int e = 0; e < lbs.getNumElements(); ++e) {
                const int j = lbs.getIndices()[e];
                const double v = std::ceil(lbs.getElements()[e] - 1e-6);
                if (j < 0 || j >= n || !setup.integral[j] || !usable(v) || v <= si.getColLower()[j]) continue;
                si.setColLower(j, v);
                result.tightened.push_back({j, v, fromClp(si.getColUpper()[j])});
                tightened = true;
            }
            for (int e = 0; e < ubs.getNumElements(); ++e) {
                const int j = ubs.getIndices()[e];
                const double v = std::floor(ubs.getElements()[e] + 1e-6);
                if (j < 0 || j >= n || !setup.integral[j] || !usable(v) || v >= si.getColUpper()[j]) continue;
                si.setColUpper(j, v);
                result.tightened.push_back({j, fromClp(si.getColLower()[j]), v});
                tightened = true;
            }
        }
        for (int j = 0; j < n; ++j)
            if (si.getColLower()[j] > si.getColUpper()[j] + setup.feasTol) {
                result.infeasible = true;
                return;
            }
        std::vector<std::pair<double, CutRow>> candidates;
        for (int k = 0; k < cs.sizeRowCuts(); ++k) {
            CutRow row = fromRowCut(cs.rowCut(k));
            if (!cutUsable(row)) continue;
            const double e = efficacy(row, x);
            if (!(e > kMinEfficacy)) continue;
            if (!seen.insert(rowHash(row)).second) continue;
            candidates.emplace_back(e, std::move(row));
        }
        /* The most effective first, at most as many as the problem has
         * rows (and 50 at least) per round. */
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        const size_t most = static_cast<size_t>(std::max(50, setup.rows));
        if (candidates.size() > most) candidates.resize(most);
        if (candidates.empty() && !tightened) break;
        std::vector<CutRow> rows;
        for (auto &c : candidates) rows.push_back(std::move(c.second));
        const PackedRows packed = packRows(n, rows);
        if (packed.count() > 0)
            si.addRows(packed.count(), packed.start.data(), packed.cols.data(), packed.coefs.data(), packed.lo.data(),
                       packed.up.data());
        si.resolve();
        result.iterations += model->numberIterations();
        ++result.passes;
        if (model->status() == 5) {
            result.stopped = true;
            return;
        }
        if (si.isProvenPrimalInfeasible()) {
            result.infeasible = true;
            return;
        }
        if (!si.isProvenOptimal()) break;
        dropSlackCuts(si, setup.rows);
        const double bound = si.getObjValue() * si.getObjSense();
        progress.push_back(bound);
        const size_t k = progress.size();
        if (k > static_cast<size_t>(kStallRounds)) {
            const double before = progress[k - 1 - kStallRounds];
            if (bound - before <= kMinProgress * std::max(1.0, std::fabs(bound))) break;
        }
    }
    /* Whatever made the last LP not optimal, the last optimal round's rows
     * are valid: the search goes on with the rows that bind. */
    if (!si.isProvenOptimal()) {
        si.resolve();
        result.iterations += model->numberIterations();
        if (!si.isProvenOptimal()) return;
    }
    dropSlackCuts(si, setup.rows);
    kept = model->numberRows() - setup.rows;
    for (const Bound &b : result.tightened) lp.setColumnBounds(b.col, toClp(b.lo), toClp(b.up));
    if (kept > 0) {
        /* The rows that stay passed packRows' checks on their way in: lp
         * takes them as the model holds them. */
        CoinPackedMatrix byRow;
        byRow.reverseOrderedCopyOf(*model->matrix());
        PackedRows packed;
        for (int i = setup.rows; i < model->numberRows(); ++i) {
            const CoinShallowPackedVector v = byRow.getVector(i);
            packed.cols.insert(packed.cols.end(), v.getIndices(), v.getIndices() + v.getNumElements());
            packed.coefs.insert(packed.coefs.end(), v.getElements(), v.getElements() + v.getNumElements());
            packed.start.push_back(static_cast<CoinBigIndex>(packed.cols.size()));
            packed.lo.push_back(model->getRowLower()[i]);
            packed.up.push_back(model->getRowUpper()[i]);
        }
        lp.addRows(packed.count(), packed.lo.data(), packed.up.data(), packed.start.data(), packed.cols.data(),
                   packed.coefs.data());
    }
    result.added = lp.numberRows() - setup.rows;
    /* The final basis, and the LP solved from it. */
    if (lp.numberRows() == model->numberRows())
        std::copy(model->statusArray(), model->statusArray() + n + model->numberRows(), lp.statusArray());
    lp.dual(0, 0);
    result.iterations += lp.numberIterations();
    if (lp.status() == 5) {
        result.stopped = true;
    } else if (lp.status() == 3) {
        /* The iteration limit: lp's solution bounds nothing, and the
         * search stops as at any node LP the limit ends. */
        stopFor(p, QVRX_STOP_ITERLIMIT);
        result.stopped = true;
    } else if (lp.status() == 1) {
        result.infeasible = true;
    }
}

void nodeCuts(qvrx_problem &p, const ClpSimplex &lp, const CutSetup &setup, int depth, NodeCuts &out)
{
    const int n = lp.numberColumns();
    if (!modelUsable(lp)) return;
    /* A copy with nothing of the work model's kept work: the interface
     * solves it afresh from its basis, which the generators then read
     * (in no iteration, the basis being optimal already). */
    auto *copy = new ClpSimplex();
    copy->loadProblem(*lp.matrix(), lp.getColLower(), lp.getColUpper(), lp.getObjCoefficients(), lp.getRowLower(),
                      lp.getRowUpper());
    copy->setOptimizationDirection(lp.optimizationDirection());
    copy->setPrimalTolerance(lp.primalTolerance());
    copy->setDualTolerance(lp.dualTolerance());
    copy->setMaximumIterations(lp.maximumIterations());
    copy->setObjectiveOffset(lp.objectiveOffset());
    OsiClpSolverInterface si(copy, true);
    ClpSimplex *model = si.getModelPtr();
    EventScope events(*model, p);
    if (!solvedFromBasis(si, lp, setup, out.iterations, out.stopped)) return;
    Generators gens;
    OsiCuts cs;
    CglTreeInfo info;
    info.level = depth;
    info.pass = 0;
    info.formulation_rows = setup.rows;
    info.inTree = true;
    /* Probing's bounds and the cliques' rows would be the root's again
     * (the node's fixings are the propagator's already). */
    for (CglCutGenerator *g : std::vector<CglCutGenerator *>{&gens.gomory, &gens.knapsack, &gens.mir, &gens.flow,
                                                             &gens.twomir}) {
        try {
            g->generateCuts(si, cs, info);
        } catch (const std::exception &) {
        } catch (const CoinError &) {
        }
    }
    const double *x = si.getColSolution();
    std::unordered_set<size_t> seen;
    struct Candidate {
        double efficacy;
        CutRow row;
        bool global;
    };
    std::vector<Candidate> candidates;
    for (int k = 0; k < cs.sizeRowCuts(); ++k) {
        const OsiRowCut &cut = cs.rowCut(k);
        CutRow row = fromRowCut(cut);
        if (!cutUsable(row)) continue;
        bool inside = true;
        for (int j : row.cols) inside = inside && j >= 0 && j < n;
        if (!inside) continue;
        const double e = efficacy(row, x);
        if (!(e > kMinEfficacy)) continue;
        if (!seen.insert(rowHash(row)).second) continue;
        candidates.push_back({e, std::move(row), cut.globallyValid()});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.efficacy > b.efficacy; });
    const size_t most = static_cast<size_t>(std::max(20, setup.rows / 4));
    if (candidates.size() > most) candidates.resize(most);
    for (Candidate &c : candidates) (c.global ? out.global : out.local).push_back(std::move(c.row));
}

} // namespace mip
} // namespace qvrx
