/*
 * qvrxStore.cpp -- what every part of the problem store shares: row
 * bounds, the side arrays beside Clp's model, a fresh store and the
 * forgetting of results, renumbering after deletions, and the symmetric
 * quadratic maps.
 */
#include <algorithm>
#include <cmath>

#include "problem/qvrxNameTable.h"
#include "state/qvrxIisState.h"
#include "state/qvrxLpState.h"
#include "state/qvrxStoreState.h"
#include "store/qvrxStore.h"

namespace {

/* The nonlinear component's part of clearResults(), which it registers. */
void (*gForgetNonlinear)(qslp_problem &slp) = nullptr;

} // namespace

namespace qvrx {

// The match is case-sensitive. rowBounds() has a case for each of these letters except 'N', which
// takes its default branch.
bool validRowType(char t)
{
    return t == 'L' || t == 'G' || t == 'E' || t == 'R' || t == 'N';
}

// 'S', 'R' and 'P' are the types whose colLimit storeRefusal() screens for NaN; 'C', 'B' and 'I'
// pass it without that test.
bool validColType(char t)
{
    return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'R' || t == 'P';
}

// NaN fails both comparisons and comes out unchanged, so callers have to test for it themselves,
// as checkRowSide() does.
double toClp(double v)
{
    if (v >= kInfinity) return COIN_DBL_MAX;
    if (v <= -kInfinity) return -COIN_DBL_MAX;
    return v;
}

// The test is a threshold, not equality: COIN_DBL_MAX and 3e20 both come back as kInfinity.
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
        // The right-hand side is the upper end: rhs 10 with range 4 gives the row 6 to 10.
        lo = rhs - range;
        up = rhs;
        break;
    default: /* 'N' */
        lo = -kInfinity;
        up = kInfinity;
        break;
    }
    // Converting last covers both the kInfinity set above and an infinite rhs from the caller.
    lo = toClp(lo);
    up = toClp(up);
}

void appendRows(qvrx_problem &p, int n)
{
    // The new length is counted from rowType, not asked of Clp, so this must run exactly once for
    // each growth, with the number of rows added. Old entries stay; new rows are free ('N') and
    // have no indicator column (-1).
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
    // Each objective keeps one coefficient per column, so new columns enter with cost 0.
    for (Objective &o : p.objectives) o.coef.resize(c, 0.0);
}

void clearStore(qvrx_problem &p)
{
    // The new model is made before anything is cleared; if that throws, the problem still has its
    // old contents.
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
    // -1 stands for none, since 0 is a valid sequence number in Clp.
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
    if (p.nonlinear != nullptr && gForgetNonlinear != nullptr) gForgetNonlinear(*p.nonlinear);
}

void registerNonlinearForget(void (*forget)(qslp_problem &slp))
{
    // There is one slot for the whole process; a later registration replaces the earlier one.
    gForgetNonlinear = forget;
}

std::vector<int> sortedUnique(int n, const int idx[])
{
    std::vector<int> v(idx, idx + n);
    // std::unique drops only adjacent repeats, so the sort must come first: 4, 1, 4 becomes 1, 4.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::vector<int> renumbering(int count, const std::vector<int> &del)
{
    std::vector<int> newIndex(static_cast<size_t>(count), 0);
    // Nothing checks the range here: each position in del must lie in 0 to count - 1.
    for (int k : del) newIndex[k] = -1;
    // With count 5 and del {1, 3} the marks 0, -1, 0, -1, 0 become 0, -1, 1, -1, 2. Each entry is
    // tested before it is numbered, so a new index of 0 is not mistaken for a mark.
    for (int j = 0, next = 0; j < count; ++j)
        if (newIndex[j] == 0) newIndex[j] = next++;
    return newIndex;
}

/* ---- Symmetric quadratic matrices --------------------------------------- */
void addQuad(QuadMap &q, int i, int j, double v)
{
    q.add(i, j, v);
}

void setQuad(QuadMap &q, int i, int j, double v)
{
    q.set(i, j, v);
}

double getQuad(const QuadMap &q, int i, int j)
{
    return q.get(i, j);
}

// Apply a given newIndex only once, while the keys are still the old column positions.
void renumberQuad(QuadMap &q, const std::vector<int> &newIndex)
{
    q.renumber(newIndex);
}

} // namespace qvrx
