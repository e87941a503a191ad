/*
 * qvrxMipPropagate.cpp -- bound propagation for the branch and bound: what
 * each row's least and greatest activity within the column bounds leaves
 * of every column's range. A node whose bounds leave some row no room is
 * infeasible before its LP is solved; the bounds it tightens go into its
 * LP and its subtree.
 *
 * Nothing here may cut off a point the rows allow: every derived bound is
 * loosened by a tolerance before it is used (an integer column's is then
 * rounded inward), and a row is only called unmeetable when it misses by
 * more than a tolerance that grows with the size of its terms.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"
#include "store/qvrxStore.h"

namespace qvrx {
namespace mip {

namespace {

/* Derived bounds beyond this are no use and only numerical noise. */
constexpr double kLargeBound = 1e12;
/* A continuous column's bound moves only by this part of its range (or of
 * its magnitude), so that the LP is not touched for nothing. */
constexpr double kContinuousStep = 1e-3;
/* Rows looked at per propagation, per row of the problem. */
constexpr int kVisitsPerRow = 8;

struct Activity {
    double min = 0.0, max = 0.0;    /* the finite parts */
    int minInf = 0, maxInf = 0;     /* terms whose bound is infinite */
    double scale = 0.0;             /* the largest finite term */
    double spread = 0.0;            /* the largest |a_j| (u_j - l_j), infinite for a column unbounded on a side */
};

Activity activity(const Propagator &pr, int i, const std::vector<double> &lo, const std::vector<double> &up)
{
    Activity a;
    for (int k = pr.rowStart[i]; k < pr.rowStart[i + 1]; ++k) {
        const int j = pr.rowCol[k];
        const double v = pr.rowVal[k];
        const double l = lo[j], u = up[j];
        const double atMin = v > 0 ? l : u, atMax = v > 0 ? u : l;
        if (isFinite(atMin)) {
            a.min += v * atMin;
            a.scale = std::max(a.scale, std::fabs(v * atMin));
        } else {
            ++a.minInf;
        }
        if (isFinite(atMax)) {
            a.max += v * atMax;
            a.scale = std::max(a.scale, std::fabs(v * atMax));
        } else {
            ++a.maxInf;
        }
        a.spread = std::max(a.spread, isFinite(l) && isFinite(u) ? std::fabs(v) * (u - l) : kInf);
    }
    return a;
}

} // namespace

void buildPropagator(Propagator &pr, const ClpSimplex &lp, const std::vector<char> &kind)
{
    const int n = lp.numberColumns(), m = lp.numberRows();
    const CoinPackedMatrix *cols = lp.matrix();
    const CoinBigIndex *start = cols->getVectorStarts();
    const int *length = cols->getVectorLengths(), *index = cols->getIndices();
    const double *value = cols->getElements();
    pr.n = n;
    pr.kind = kind;
    std::vector<int> count(static_cast<size_t>(m) + 1, 0);
    for (int j = 0; j < n; ++j)
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k)
            if (value[k] != 0.0) ++count[index[k] + 1];
    pr.rowStart.assign(static_cast<size_t>(m) + 1, 0);
    for (int i = 0; i < m; ++i) pr.rowStart[i + 1] = pr.rowStart[i] + count[i + 1];
    pr.rowCol.assign(static_cast<size_t>(pr.rowStart[m]), 0);
    pr.rowVal.assign(static_cast<size_t>(pr.rowStart[m]), 0.0);
    pr.colStart.assign(static_cast<size_t>(n) + 1, 0);
    pr.colRow.clear();
    std::vector<int> next(pr.rowStart.begin(), pr.rowStart.end() - 1);
    for (int j = 0; j < n; ++j) {
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            if (value[k] == 0.0) continue;
            const int i = index[k];
            pr.rowCol[next[i]] = j;
            pr.rowVal[next[i]] = value[k];
            ++next[i];
            pr.colRow.push_back(i);
        }
        pr.colStart[j + 1] = static_cast<int>(pr.colRow.size());
    }
    pr.rowLo.resize(static_cast<size_t>(m));
    pr.rowUp.resize(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        pr.rowLo[i] = fromClp(lp.getRowLower()[i]);
        pr.rowUp[i] = fromClp(lp.getRowUpper()[i]);
    }
    pr.active.assign(static_cast<size_t>(m), 1);
    pr.queued.assign(static_cast<size_t>(m), 0);
    pr.queue.clear();
}

bool propagate(Propagator &pr, std::vector<double> &lo, std::vector<double> &up, const std::vector<int> &changed,
               std::vector<Bound> &out, double feasTol)
{
    const int m = static_cast<int>(pr.rowLo.size());
    auto enqueueColumn = [&](int j) {
        for (int k = pr.colStart[j]; k < pr.colStart[j + 1]; ++k) {
            const int i = pr.colRow[k];
            if (!pr.queued[i] && pr.active[i]) {
                pr.queued[i] = 1;
                pr.queue.push_back(i);
            }
        }
    };
    pr.queue.clear();
    if (changed.empty()) {
        for (int i = 0; i < m; ++i)
            if (pr.active[i]) {
                pr.queued[i] = 1;
                pr.queue.push_back(i);
            }
    } else {
        for (int j : changed) enqueueColumn(j);
    }
    bool feasible = true;
    int64_t visits = 0;
    const int64_t maxVisits = static_cast<int64_t>(kVisitsPerRow) * m + 1000;
    for (size_t head = 0; head < pr.queue.size() && feasible; ++head) {
        const int i = pr.queue[head];
        pr.queued[i] = 0;
        if (++visits > maxVisits) continue;
        const double rlo = pr.rowLo[i], rup = pr.rowUp[i];
        const bool hasLo = isFinite(rlo), hasUp = isFinite(rup);
        if (!hasLo && !hasUp) continue;
        const Activity a = activity(pr, i, lo, up);
        /* A miss smaller than these may be the rounding of the sums. */
        const double tolUp = feasTol * std::max(1.0, hasUp ? std::fabs(rup) : 0.0) + 1e-9 * a.scale;
        const double tolLo = feasTol * std::max(1.0, hasLo ? std::fabs(rlo) : 0.0) + 1e-9 * a.scale;
        if ((hasUp && a.minInf == 0 && a.min > rup + tolUp) || (hasLo && a.maxInf == 0 && a.max < rlo - tolLo)) {
            feasible = false;
            break;
        }
        if ((!hasUp || a.minInf > 1) && (!hasLo || a.maxInf > 1)) continue;
        /* With every column bounded, a side whose room is at least the
         * widest term's range moves no bound: the bound a column gets from
         * it lies beyond its own (by the tolerance and then some, so that
         * the rounding of the sums cannot make it otherwise). Most rows of
         * a node are such. */
        const double margin = std::isfinite(a.spread) ? 1e-9 * (1.0 + a.scale + a.spread) : 0.0;
        const bool upIdle = !hasUp || a.minInf > 1 || (a.minInf == 0 && rup - a.min + tolUp >= a.spread + margin);
        const bool loIdle = !hasLo || a.maxInf > 1 || (a.maxInf == 0 && a.max - rlo + tolLo >= a.spread + margin);
        if (upIdle && loIdle) continue;
        for (int k = pr.rowStart[i]; k < pr.rowStart[i + 1] && feasible; ++k) {
            const int j = pr.rowCol[k];
            const char kind = pr.kind[j];
            if (kind == '-') continue;
            const double v = pr.rowVal[k];
            if (std::fabs(v) < 1e-9) continue;
            double newLo = lo[j], newUp = up[j];
            /* From the row's upper side: v x_j <= rup - (the least of the rest). */
            if (hasUp) {
                const double atMin = v > 0 ? lo[j] : up[j];
                double rest;
                bool known = true;
                if (isFinite(atMin)) {
                    if (a.minInf > 0) known = false;
                    rest = a.min - v * atMin;
                } else {
                    if (a.minInf > 1) known = false;
                    rest = a.min;
                }
                if (known) {
                    const double limit = (rup - rest) / v;
                    const double tol = tolUp / std::fabs(v);
                    if (v > 0) newUp = std::min(newUp, limit + tol);
                    else newLo = std::max(newLo, limit - tol);
                }
            }
            /* From the lower side: v x_j >= rlo - (the greatest of the rest). */
            if (hasLo) {
                const double atMax = v > 0 ? up[j] : lo[j];
                double rest;
                bool known = true;
                if (isFinite(atMax)) {
                    if (a.maxInf > 0) known = false;
                    rest = a.max - v * atMax;
                } else {
                    if (a.maxInf > 1) known = false;
                    rest = a.max;
                }
                if (known) {
                    const double limit = (rlo - rest) / v;
                    const double tol = tolLo / std::fabs(v);
                    if (v > 0) newLo = std::max(newLo, limit - tol);
                    else newUp = std::min(newUp, limit + tol);
                }
            }
            if (std::fabs(newLo) > kLargeBound) newLo = lo[j];
            if (std::fabs(newUp) > kLargeBound) newUp = up[j];
            if (kind == 'I') {
                newLo = std::ceil(newLo - 1e-6);
                newUp = std::floor(newUp + 1e-6);
                newLo = std::max(newLo, lo[j]);
                newUp = std::min(newUp, up[j]);
            } else {
                const double range = isFinite(lo[j]) && isFinite(up[j]) ? up[j] - lo[j] : 0.0;
                const double step = kContinuousStep * std::max({1.0, range, std::fabs(newLo), std::fabs(newUp)});
                if (!(newLo > lo[j] + step)) newLo = lo[j];
                if (!(newUp < up[j] - step)) newUp = up[j];
            }
            if (newLo == lo[j] && newUp == up[j]) continue;
            if (newLo > newUp) {
                if (kind == 'I' || newLo > newUp + feasTol * std::max(1.0, std::fabs(newUp))) {
                    feasible = false;
                    break;
                }
                /* Continuous bounds that met within the tolerance. */
                newLo = newUp = std::min(std::max(newLo, lo[j]), up[j]);
            }
            lo[j] = newLo;
            up[j] = newUp;
            out.push_back({j, newLo, newUp});
            enqueueColumn(j);
        }
    }
    for (int i : pr.queue) pr.queued[i] = 0;
    pr.queue.clear();
    return feasible;
}

void countLocks(const ClpSimplex &lp, int rows, const std::vector<char> &integral, Locks &locks)
{
    const int n = lp.numberColumns();
    const CoinPackedMatrix *cols = lp.matrix();
    const CoinBigIndex *start = cols->getVectorStarts();
    const int *length = cols->getVectorLengths(), *index = cols->getIndices();
    const double *value = cols->getElements();
    const double *rowLo = lp.getRowLower(), *rowUp = lp.getRowUpper();
    locks.down.assign(static_cast<size_t>(n), 0);
    locks.up.assign(static_cast<size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        if (!integral[j]) continue;
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            const int i = index[k];
            if (i >= rows || value[k] == 0.0) continue;
            const bool hasLo = rowLo[i] > -1e30, hasUp = rowUp[i] < 1e30;
            if (value[k] > 0) {
                locks.up[j] += hasUp;
                locks.down[j] += hasLo;
            } else {
                locks.up[j] += hasLo;
                locks.down[j] += hasUp;
            }
        }
    }
}

/* The node's bounds tightened by its rows; the root's become every
 * node's. False when a row cannot be met. */
bool Search::propagateNode(Node &node, const std::vector<int> &changed)
{
    if (node.id != 0 && changed.empty()) return true;
    std::vector<char> inside;
    for (const std::vector<double> &r : s_.references) inside.push_back(referenceInside(r));
    std::vector<Bound> out;
    const bool feasible = propagate(prop_, curLo_, curUp_, changed, out, feasTol_);
    for (size_t k = 0; k < inside.size(); ++k)
        if (inside[k]) {
            ++refChecks_;
            if (!feasible || !referenceInside(s_.references[k])) ++refLosses_;
        }
    /* curLo_ and curUp_ hold the new bounds already: the model gets them,
     * and apply() will know to put them back. */
    for (const Bound &b : out) {
        work_.setColumnBounds(b.col, toClp(b.lo), toClp(b.up));
        if (node.id == 0) {
            rootLo_[b.col] = b.lo;
            rootUp_[b.col] = b.up;
            continue;
        }
        noteMoved(b.col);
        node.bounds.push_back(b);
    }
    return feasible;
}

/* Whether reference r lies within the model's column bounds, and those of
 * extra when given. */
bool Search::referenceInside(const std::vector<double> &r, const std::vector<Bound> *extra) const
{
    auto within = [&](int j, double lo, double up) {
        const double tol = 1e-6 * std::max(1.0, std::fabs(r[j]));
        return r[j] >= lo - tol && r[j] <= up + tol;
    };
    for (int j = 0; j < n_; ++j)
        if (!within(j, curLo_[j], curUp_[j])) return false;
    if (extra != nullptr)
        for (const Bound &b : *extra)
            if (!within(b.col, b.lo, b.up)) return false;
    return true;
}

/* A bound on the objective of the solutions within the model's column
 * bounds (and extra's) may not exceed a reference's objective there. */
void Search::checkBound(double bound, const std::vector<Bound> *extra)
{
    for (const std::vector<double> &r : s_.references) {
        if (!referenceInside(r, extra)) continue;
        ++refChecks_;
        const double value = p_.objSense * objectiveAt(p_, r.data());
        if (bound > value + 1e-6 * (1.0 + std::fabs(value))) ++refLosses_;
    }
}

/* The root's cut rows and bounds hold at every reference. */
void Search::checkRootRows()
{
    const int rows = work_.numberRows();
    const CoinPackedMatrix *cols = work_.matrix();
    const CoinBigIndex *start = cols->getVectorStarts();
    const int *length = cols->getVectorLengths(), *index = cols->getIndices();
    const double *value = cols->getElements();
    for (const std::vector<double> &r : s_.references) {
        std::vector<double> act(static_cast<size_t>(rows), 0.0);
        for (int j = 0; j < n_; ++j)
            for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) act[index[k]] += value[k] * r[j];
        for (int i = m_; i < globalRows_; ++i) {
            ++refChecks_;
            const double lo = fromClp(work_.getRowLower()[i]), up = fromClp(work_.getRowUpper()[i]);
            const double tol = 1e-6 * (1.0 + std::max(isFinite(lo) ? std::fabs(lo) : 0.0, isFinite(up) ? std::fabs(up) : 0.0));
            if (act[i] < lo - tol || act[i] > up + tol) ++refLosses_;
        }
        ++refChecks_;
        for (int j = 0; j < n_; ++j) {
            const double tol = 1e-6 * std::max(1.0, std::fabs(r[j]));
            if (r[j] < rootLo_[j] - tol || r[j] > rootUp_[j] + tol) {
                ++refLosses_;
                break;
            }
        }
    }
}

} // namespace mip
} // namespace qvrx
