/*
 * qvrxStore.cpp -- what every part of the problem store shares: argument
 * checks, row bounds, the side arrays beside Clp's model, renumbering after
 * deletions, and the symmetric quadratic maps.
 */
#include <algorithm>
#include <cmath>

#include "problem/qvrxProblem.h"

namespace qvrx {

/* ---- Argument checks ------------------------------------------------------ */
int Call::needArray(const void *a, int64_t n, const char *what) const
{
    if (n > 0 && a == nullptr) return fail(QVRX_ERR_ARGUMENT, "%s is NULL", what);
    return 0;
}

int Call::checkCol(int j) const
{
    if (j < 0 || j >= cols())
        return fail(QVRX_ERR_ARGUMENT, "column %d is out of range (the problem has %d columns)", j, cols());
    return 0;
}

int Call::checkRow(int i) const
{
    if (i < 0 || i >= rows())
        return fail(QVRX_ERR_ARGUMENT, "row %d is out of range (the problem has %d rows)", i, rows());
    return 0;
}

int Call::checkCols(int n, const int idx[], bool allowMinusOne) const
{
    if (n < 0) return fail(QVRX_ERR_ARGUMENT, "negative count %d", n);
    if (int rc = needArray(idx, n, "the column index array")) return rc;
    for (int k = 0; k < n; ++k) {
        if (allowMinusOne && idx[k] == -1) continue;
        if (int rc = checkCol(idx[k])) return rc;
    }
    return 0;
}

int Call::checkRows(int n, const int idx[]) const
{
    if (n < 0) return fail(QVRX_ERR_ARGUMENT, "negative count %d", n);
    if (int rc = needArray(idx, n, "the row index array")) return rc;
    for (int k = 0; k < n; ++k)
        if (int rc = checkRow(idx[k])) return rc;
    return 0;
}

int Call::checkRange(int first, int last, int count, const char *what) const
{
    if (first < 0 || last >= count || first > last + 1)
        return fail(QVRX_ERR_ARGUMENT, "the range %d..%d of %ss is outside 0..%d", first, last, what, count - 1);
    return 0;
}

bool validRowType(char t)
{
    return t == 'L' || t == 'G' || t == 'E' || t == 'R' || t == 'N';
}

bool validColType(char t)
{
    return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'R' || t == 'P';
}

double toClp(double v)
{
    if (v >= kInfinity) return COIN_DBL_MAX;
    if (v <= -kInfinity) return -COIN_DBL_MAX;
    return v;
}

double fromClp(double v)
{
    if (v >= kInfinity) return kInfinity;
    if (v <= -kInfinity) return -kInfinity;
    return v;
}

void rowBounds(char type, double rhs, double range, double &lo, double &up)
{
    switch (type) {
    case 'E': lo = up = rhs; break;
    case 'G': lo = rhs; up = kInfinity; break;
    case 'L': lo = -kInfinity; up = rhs; break;
    case 'R':
        lo = rhs - range;
        up = rhs;
        break;
    default: /* 'N' */
        lo = -kInfinity;
        up = kInfinity;
        break;
    }
    lo = toClp(lo);
    up = toClp(up);
}

void appendRows(qvrx_problem &p, int n)
{
    const size_t m = p.rowType.size() + static_cast<size_t>(n);
    p.rowType.resize(m, 'N');
    p.rhs.resize(m, 0.0);
    p.range.resize(m, 0.0);
    p.indicatorCol.resize(m, -1);
    p.indicatorComp.resize(m, 0);
    p.nl.rowStatus.resize(m, 0);
    p.nl.rowWeight.resize(m, 0.0);
    p.rowNames.resize(m);
}

void appendCols(qvrx_problem &p, int n)
{
    const size_t c = p.colType.size() + static_cast<size_t>(n);
    p.colType.resize(c, 'C');
    p.colLimit.resize(c, 0.0);
    p.colNames.resize(c);
    for (Objective &o : p.objectives) o.coef.resize(c, 0.0);
}

void clearStore(qvrx_problem &p)
{
    auto lp = std::make_unique<ClpSimplex>();
    lp->setLogLevel(0);
    p.lp = std::move(lp);
    p.rowType.clear();
    p.rhs.clear();
    p.range.clear();
    p.colType.clear();
    p.colLimit.clear();
    p.indicatorCol.clear();
    p.indicatorComp.clear();
    p.objStored = 0.0;
    p.objSense = 1;
    p.objective0 = Objective();
    p.objectives.clear();
    p.qobj.clear();
    p.qrows.clear();
    p.sets.clear();
    p.pwls.clear();
    p.gencons.clear();
    p.dirs.clear();
    p.delayedRows.clear();
    p.modelCuts.clear();
    p.secureRows.clear();
    p.secureCols.clear();
    p.nl = NonlinearStore();
    p.rowNames = NameTable();
    p.colNames = NameTable();
    p.setNames = NameTable();
    p.freshLoad = true;
    p.starts.clear();
    p.iis = IisStore();
    clearResults(p);
}

void clearResults(qvrx_problem &p)
{
    p.lpStatus = QVRX_LP_UNSTARTED;
    p.mipStatus = QVRX_MIP_NOT_LOADED;
    p.solveStatus = QVRX_SOLVESTATUS_UNSTARTED;
    p.solStatus = QVRX_SOLSTATUS_NOTFOUND;
    p.iterations = 0;
    p.lpObjective = 0.0;
    p.mipObjective = 0.0;
    p.stopStatus = 0;
    p.lpMethod = 0;
    p.unboundedSequence = -1;
    p.barrier = Vectors();
    p.barrierStatus = QVRX_LP_UNSTARTED;
    p.primalRay.clear();
    p.dualRay.clear();
    p.raysChecked = false;
    p.mipX.clear();
    p.bestBound = 0.0;
    p.nodes = 0;
    p.mipSols = 0;
    /* Every answer describes the last optimisation that ran, so a new one
     * forgets what the nonlinear component found before. */
    if (p.nonlinear != nullptr) p.nonlinear->result = SlpResult();
}

std::vector<int> sortedUnique(int n, const int idx[])
{
    std::vector<int> v(idx, idx + n);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::vector<int> renumbering(int count, const std::vector<int> &del)
{
    std::vector<int> newIndex(static_cast<size_t>(count), 0);
    for (int k : del) newIndex[k] = -1;
    for (int j = 0, next = 0; j < count; ++j)
        if (newIndex[j] == 0) newIndex[j] = next++;
    return newIndex;
}

/* ---- Symmetric quadratic maps ------------------------------------------- */
namespace {

std::pair<int, int> key(int i, int j)
{
    return i <= j ? std::make_pair(i, j) : std::make_pair(j, i);
}

} // namespace

void addQuad(QuadMap &q, int i, int j, double v)
{
    const auto k = key(i, j);
    const double sum = q[k] + v;
    if (sum == 0.0) q.erase(k);
    else q[k] = sum;
}

void setQuad(QuadMap &q, int i, int j, double v)
{
    const auto k = key(i, j);
    if (v == 0.0) q.erase(k);
    else q[k] = v;
}

double getQuad(const QuadMap &q, int i, int j)
{
    auto it = q.find(key(i, j));
    return it != q.end() ? it->second : 0.0;
}

void renumberQuad(QuadMap &q, const std::vector<int> &newIndex)
{
    QuadMap kept;
    for (const auto &e : q) {
        const int i = newIndex[e.first.first], j = newIndex[e.first.second];
        if (i >= 0 && j >= 0) kept[key(i, j)] = e.second;
    }
    q.swap(kept);
}

/* ---- Names ------------------------------------------------------------------ */
NameTable::NameTable(const NameTable &other)
{
    std::lock_guard<std::mutex> hold(other.lock_);
    names = other.names;
}

NameTable &NameTable::operator=(const NameTable &other)
{
    if (this == &other) return *this;
    std::vector<std::string> copied;
    {
        std::lock_guard<std::mutex> hold(other.lock_);
        copied = other.names;
    }
    std::lock_guard<std::mutex> hold(lock_);
    names = std::move(copied);
    index_.clear();
    indexValid_ = false;
    return *this;
}

void NameTable::resize(size_t n)
{
    std::lock_guard<std::mutex> hold(lock_);
    names.resize(n);
    indexValid_ = false;
}

void NameTable::erase(const std::vector<int> &sortedPositions)
{
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = sortedPositions.rbegin(); it != sortedPositions.rend(); ++it)
        if (static_cast<size_t>(*it) < names.size()) names.erase(names.begin() + *it);
    indexValid_ = false;
}

void NameTable::set(int position, std::string name)
{
    std::lock_guard<std::mutex> hold(lock_);
    names[static_cast<size_t>(position)] = std::move(name);
    indexValid_ = false;
}

int NameTable::find(const std::string &name) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!indexValid_) {
        /* Built aside, so that running out of memory leaves the old,
         * invalid index for the next look-up to build again. */
        std::unordered_map<std::string, int> built;
        for (size_t k = 0; k < names.size(); ++k)
            if (!names[k].empty()) built.emplace(names[k], static_cast<int>(k)); /* keeps the first */
        index_.swap(built);
        indexValid_ = true;
    }
    auto it = index_.find(name);
    return it != index_.end() ? it->second : -1;
}

bool NameTable::hasOwn(size_t k) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return k < names.size() && !names[k].empty();
}

std::string NameTable::nameOr(size_t k, char prefix) const
{
    std::lock_guard<std::mutex> hold(lock_);
    if (k < names.size() && !names[k].empty()) return names[k];
    return std::string(1, prefix) + std::to_string(k + 1);
}

size_t NameTable::longest() const
{
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const std::string &s : names) n = std::max(n, s.size());
    return n;
}

} // namespace qvrx
