/*
 * qvrxMipFixPropagate.cpp -- the fix-and-propagate heuristic of the branch
 * and bound: the integer columns are fixed one at a time in an order, and
 * after each fix bound propagation over the rows (qvrxMipPropagate.cpp)
 * tightens the others, so that a fix the rows cannot take is seen at once
 * and undone (its other value, or a few earlier decisions, are tried
 * instead). With every integer column fixed, an LP over the continuous
 * columns that are left finds the point.
 *
 * Two orders: one led by the node's LP point (the columns the LP puts
 * above their lower bound first, the most nearly integral first, each at
 * its rounded value), and one led by the problem's structure alone, a
 * greedy: columns that cost nothing or gain, by their gain per use of the
 * rows and then by their weight in the rows, raised; then the costly ones
 * by their cost per row they help to meet, raised only where a row still
 * needs them. On a packing whose items only fill rows, that is
 * first-fit decreasing.
 *
 * No LP is solved before the end, so a pass costs about as much as a few
 * propagations per integer column.
 */
#include <algorithm>
#include <cmath>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"

namespace qvrx {
namespace mip {

namespace {

/* Decisions undone and taken the other way, per pass: at most this many,
 * and this share of the integer columns. */
constexpr int kBacktracksFloor = 20;
constexpr int kBacktracksPerColumns = 8;
/* Rows longer than this are not read whole to see whether a column is
 * still needed there (a pass reads each such row once per column). */
constexpr int kLongRow = 2000;

struct Decision {
    int col;
    double value, other; /* other: NaN once tried, or when there is none */
    size_t mark;         /* the trail's length before the decision */
};

} // namespace

/* One pass of fix-and-propagate from the node's bounds, led by the LP
 * point x (order 0) or by the rows and costs (order 1). True with a point
 * that passes the check in out. */
bool Search::fixAndPropagate(int order, const double x[], std::vector<double> &out)
{
    std::vector<double> lo(curLo_), up(curUp_);
    /* The values before each change, to undo back to any decision. */
    struct Undo {
        int col;
        double lo, up;
    };
    std::vector<Undo> trail;
    std::vector<double> baseLo(lo), baseUp(up);
    std::vector<Bound> changes;
    std::vector<int> changed(1);
    const double *obj = work_.getObjCoefficients();
    const double *rowLo = prop_.rowLo.data(), *rowUp = prop_.rowUp.data();
    const int rows = static_cast<int>(prop_.rowLo.size());
    const CoinPackedMatrix *matrix = work_.matrix();
    const CoinBigIndex *start = matrix->getVectorStarts();
    const int *length = matrix->getVectorLengths(), *index = matrix->getIndices();
    const double *value = matrix->getElements();

    /* The order and each column's first value. */
    std::vector<double> meanAbs(static_cast<size_t>(rows), 1.0);
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (int k = prop_.rowStart[i]; k < prop_.rowStart[i + 1]; ++k) sum += std::fabs(prop_.rowVal[k]);
        const int len = prop_.rowStart[i + 1] - prop_.rowStart[i];
        if (len > 0 && sum > 0.0) meanAbs[i] = sum / len;
    }
    struct Entry {
        int group;
        double key, tie;
        int col;
    };
    std::vector<Entry> entries;
    for (int j = 0; j < n_; ++j) {
        if (!integral_[j] || lo[j] == up[j]) continue;
        const double c = p_.objSense * obj[j];
        if (order == 0) {
            const double v = std::min(std::max(x[j], lo[j]), up[j]);
            const double r = std::round(v);
            entries.push_back({r > lo[j] ? 0 : 1, std::fabs(v - r), -v, j});
            continue;
        }
        /* use: the rows raising j fills toward an upper side; need: the
         * rows it helps toward a lower side; each relative to the row's
         * coefficients. */
        double use = 0.0, need = 0.0;
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            const int i = index[k];
            const double a = value[k];
            if (i >= rows || !prop_.active[i] || a == 0.0) continue;
            const double rel = std::fabs(a) / meanAbs[i];
            const bool fills = a > 0 ? isFinite(rowUp[i]) : isFinite(rowLo[i]);
            const bool helps = a > 0 ? isFinite(rowLo[i]) : isFinite(rowUp[i]);
            if (fills) use += rel;
            if (helps) need += rel;
        }
        if (c <= 0.0) entries.push_back({0, c / (1.0 + use), -use, j});
        else entries.push_back({1, c / (1.0 + need), -need, j});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.group != b.group) return a.group < b.group;
        if (a.key != b.key) return a.key < b.key;
        if (a.tie != b.tie) return a.tie < b.tie;
        return a.col < b.col;
    });

    /* Whether some active row still needs column j raised: a side its
     * raising helps that the bounds do not yet guarantee. */
    auto needed = [&](int j) {
        for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
            const int i = index[k];
            const double a = value[k];
            if (i >= rows || !prop_.active[i] || a == 0.0) continue;
            if (prop_.rowStart[i + 1] - prop_.rowStart[i] > kLongRow) continue;
            double minAct = 0.0, maxAct = 0.0;
            for (int t = prop_.rowStart[i]; t < prop_.rowStart[i + 1]; ++t) {
                const int c = prop_.rowCol[t];
                const double v = prop_.rowVal[t];
                minAct += v > 0 ? v * lo[c] : v * up[c];
                maxAct += v > 0 ? v * up[c] : v * lo[c];
            }
            if (a > 0 && isFinite(rowLo[i]) && !(minAct >= rowLo[i] - feasTol_)) return true;
            if (a < 0 && isFinite(rowUp[i]) && !(maxAct <= rowUp[i] + feasTol_)) return true;
        }
        return false;
    };
    /* The first value of column j and its other one (NaN: none). */
    auto choose = [&](int j, double &first, double &other) {
        const double l = lo[j], u = up[j];
        const bool binary = l == 0.0 && u == 1.0;
        if (order == 1 && binary) {
            const double c = p_.objSense * obj[j];
            first = c <= 0.0 || needed(j) ? 1.0 : 0.0;
            other = 1.0 - first;
            return;
        }
        const double v = std::min(std::max(x[j], l), u);
        first = std::min(std::max(std::round(v), l), u);
        if (!isFinite(first)) first = isFinite(l) ? l : isFinite(u) ? u : 0.0;
        other = v > first ? first + 1.0 : v < first ? first - 1.0 : first + 1.0 <= u ? first + 1.0 : first - 1.0;
        if (!(other >= l && other <= u) || other == first) other = NAN;
    };
    /* Column j at v with what propagation makes of it; false (and
     * nothing changed) when the rows cannot take it. */
    auto tryFix = [&](int j, double v) {
        changes.clear();
        lo[j] = up[j] = v;
        changes.push_back({j, v, v});
        changed[0] = j;
        const bool ok = propagate(prop_, lo, up, changed, changes, feasTol_);
        if (!ok) {
            for (const Bound &b : changes) {
                lo[b.col] = baseLo[b.col];
                up[b.col] = baseUp[b.col];
            }
            return false;
        }
        for (const Bound &b : changes) {
            if (baseLo[b.col] == lo[b.col] && baseUp[b.col] == up[b.col]) continue;
            trail.push_back({b.col, baseLo[b.col], baseUp[b.col]});
            baseLo[b.col] = lo[b.col];
            baseUp[b.col] = up[b.col];
        }
        return true;
    };
    auto undoTo = [&](size_t mark) {
        while (trail.size() > mark) {
            const Undo u = trail.back();
            trail.pop_back();
            lo[u.col] = baseLo[u.col] = u.lo;
            up[u.col] = baseUp[u.col] = u.up;
        }
    };

    int backtracks = 0;
    const int maxBacktracks = std::max(kBacktracksFloor, static_cast<int>(entries.size()) / kBacktracksPerColumns);
    std::vector<Decision> stack;
    size_t at = 0;
    bool failed = false;
    while (at < entries.size() && !failed) {
        const int j = entries[at].col;
        if (lo[j] == up[j]) {
            ++at;
            continue;
        }
        double first = 0.0, other = NAN;
        choose(j, first, other);
        const size_t mark = trail.size();
        if (tryFix(j, first)) {
            stack.push_back({j, first, other, mark});
            ++at;
            continue;
        }
        if (!std::isnan(other) && tryFix(j, other)) {
            stack.push_back({j, other, NAN, mark});
            ++at;
            continue;
        }
        /* Neither value: back to the latest decision with a value left,
         * which takes it; the columns after it come again. */
        bool resumed = false;
        while (!stack.empty() && backtracks < maxBacktracks) {
            Decision d = stack.back();
            stack.pop_back();
            undoTo(d.mark);
            if (std::isnan(d.other)) continue;
            ++backtracks;
            if (tryFix(d.col, d.other)) {
                stack.push_back({d.col, d.other, NAN, d.mark});
                /* The walk starts over from the first entry: the columns
                 * fixed before stay fixed and are passed over. */
                at = 0;
                resumed = true;
                break;
            }
        }
        if (!resumed) failed = true;
    }
    if (failed || stopNow(p_)) return false;

    /* Every integer column fixed: the continuous ones from an LP, unless
     * propagation fixed them as well. */
    std::vector<double> point(x, x + n_);
    bool continuousLeft = false;
    for (int j = 0; j < n_; ++j) {
        if (integral_[j]) {
            point[j] = lo[j];
            continue;
        }
        if (lo[j] == up[j]) point[j] = lo[j];
        else {
            point[j] = std::min(std::max(point[j], lo[j]), up[j]);
            continuousLeft = true;
        }
    }
    if (!continuousLeft && mipFeasible(p_, point.data(), nullptr)) {
        out = point;
        return true;
    }
    /* The LP is the heuristic's work. */
    const int64_t before = s_.iterations;
    const bool found = polished(point, out);
    diveIterations_ += s_.iterations - before;
    return found;
}

} // namespace mip
} // namespace qvrx
