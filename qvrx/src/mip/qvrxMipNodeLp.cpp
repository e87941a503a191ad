/*
 * qvrxMipNodeLp.cpp -- the dual simplex solves of the branch and bound's
 * work model (node LPs, strong branching, dives), each restarted from what
 * the solve before it kept.
 *
 * A solve of Clp's that is asked to keep its work (its option 1) ends
 * with its work arrays, its scaled matrix and row copy and its
 * factorization still in the model, and marks all of them current. The
 * next solve (options 2 and 4) then skips their set-up, and when its
 * basis is the one the kept factorization is of, the factorization too:
 * a node LP costs its pivots, not a fresh start. What Clp is told:
 *
 * - the bounds and the costs are read again at every solve: a solve that
 *   ended infeasible or at a limit may leave Clp's own copies with its
 *   artificial bounds or perturbed costs;
 * - the factorization is reused only when the status array is the one the
 *   last solve ended with and no nonbasic column or row has seen the bound
 *   it sits at move: with the factorization kept, Clp leaves the values of
 *   the nonbasic ones where they were;
 * - before the rows change (cuts come or go), everything kept is given up
 *   (dropWarm), and the next solve starts from scratch;
 * - any other solve on the work model (the primal method's, one without
 *   option 1) gives it up by itself: Clp then marks nothing current.
 *
 * A node LP restarted so that ends other than optimal, infeasible or
 * interrupted is solved again from scratch from the basis it began with
 * (Search::solve). The test hook QVRX_ICTRL_TESTCOLDCHECK solves every
 * restarted LP again on a fresh copy and compares the two.
 */
#include <algorithm>
#include <cmath>

#include <ClpDualRowPivot.hpp>
#include <ClpPrimalColumnPivot.hpp>

#include "lp/qvrxLp.h"
#include "mip/qvrxMipSearch.h"
#include "problem/qvrxCallbacks.h"

namespace qvrx {
namespace mip {

namespace {

/* Clp's startFinishOptions. */
constexpr int kKeepWork = 1, kKeptFactorization = 2, kSkipSetUp = 4;
/* Clp's whatsChanged bits: the work arrays exist, and each part is as
 * the last solve left it. */
constexpr unsigned kArrays = 1, kRowLowerSame = 16, kRowUpperSame = 32, kObjectiveSame = 64,
                   kColumnLowerSame = 128, kColumnUpperSame = 256, kBasisSame = 512;

/* The test hook's agreement of two objectives, relative. */
constexpr double kColdTolerance = 1e-5;

bool finished(int status)
{
    return status == 0 || status == 1;
}

} // namespace

void Search::dropWarm()
{
    work_.setWhatsChanged(0);
    warm_.basis.clear();
}

/* Before ClpSimplex's copy of the work model: the pivot rules' weights a
 * kept solve leaves are of the rows the model had when they were made,
 * and the copy reads them at the rows it has now (past their end once cuts
 * came). No restarted solve reads them: the dual weights are cleared
 * before each, the primal ones are made afresh by a primal solve. */
void Search::readyToCopy()
{
    work_.dualRowPivot()->clearArrays();
    work_.primalColumnPivot()->clearArrays();
}

/* Whether the factorization kept is of the basis the model holds, with
 * every nonbasic column and row still at the value Clp gave it. */
bool Search::basisKept() const
{
    const int rows = work_.numberRows();
    const size_t total = static_cast<size_t>(n_ + rows);
    if (warm_.basis.size() != total || warm_.lo.size() != total) return false;
    const unsigned char *status = work_.statusArray();
    if (!std::equal(warm_.basis.begin(), warm_.basis.end(), status)) return false;
    const double *colLo = work_.getColLower(), *colUp = work_.getColUpper();
    const double *rowLo = work_.getRowLower(), *rowUp = work_.getRowUpper();
    for (size_t k = 0; k < total; ++k) {
        if ((status[k] & 7) == ClpSimplex::basic) continue;
        const bool col = k < static_cast<size_t>(n_);
        const double lo = col ? colLo[k] : rowLo[k - n_], up = col ? colUp[k] : rowUp[k - n_];
        if (lo != warm_.lo[k] || up != warm_.up[k]) return false;
    }
    return true;
}

int Search::dualSimplex()
{
    const int rows = work_.numberRows();
    const size_t total = static_cast<size_t>(n_ + rows);
    unsigned changed = work_.whatsChanged();
    const bool kept = (changed & kArrays) != 0;
    std::vector<unsigned char> start;
    if (kept) {
        if (warm_.cold) start.assign(work_.statusArray(), work_.statusArray() + total);
        changed &= ~(kRowLowerSame | kRowUpperSame | kObjectiveSame | kColumnLowerSame | kColumnUpperSame);
        if (!basisKept()) changed &= ~kBasisSame;
        work_.setWhatsChanged(static_cast<int>(changed));
    }
    /* The pivot rules' weights the last solve left are of its basis and
     * bounds: every solve starts them afresh, so that it takes the pivots
     * a fresh start takes, whatever ran before it (the test hook's copies
     * clear them too, and must leave the tree as it was). */
    readyToCopy();
    if (kept) work_.dual(0, kKeepWork | kKeptFactorization | kSkipSetUp);
    else work_.dual(0, kKeepWork);
    const int status = work_.status();
    /* What the kept factorization is of, for the next solve. */
    warm_.basis.assign(work_.statusArray(), work_.statusArray() + total);
    warm_.lo.resize(total);
    warm_.up.resize(total);
    std::copy(work_.getColLower(), work_.getColLower() + n_, warm_.lo.begin());
    std::copy(work_.getColUpper(), work_.getColUpper() + n_, warm_.up.begin());
    std::copy(work_.getRowLower(), work_.getRowLower() + rows, warm_.lo.begin() + n_);
    std::copy(work_.getRowUpper(), work_.getRowUpper() + rows, warm_.up.begin() + n_);
    if (kept && warm_.cold) checkCold(start, status);
    return status;
}

/* The test hook's check: the LP just restarted, solved again on a copy
 * from the basis it began with and from nothing kept. Only two finished
 * solves compare (the limits of strong branching and dives may end one
 * of them short). */
void Search::checkCold(const std::vector<unsigned char> &start, int status)
{
    readyToCopy();
    ClpSimplex cold(work_);
    cold.setWhatsChanged(0);
    std::copy(start.begin(), start.end(), cold.statusArray());
    {
        EventScope events(cold, p_);
        cold.dual(0, 0);
    }
    const int coldStatus = cold.status();
    if (!finished(status) || !finished(coldStatus)) return;
    ++warm_.checks;
    bool same = status == coldStatus;
    if (same && status == 0) {
        /* Two bases Clp calls optimal may differ in objective by its
         * tolerances times the values: a node LP of atm_5_10_1 ends at
         * 80292.062 restarted and at 80291.920 from scratch, where the
         * primal method without perturbation finds 80291.920 and the dual
         * one from the restarted end stays at 80292.062 (1.8e-6 apart). */
        const double a = work_.objectiveValue(), b = cold.objectiveValue();
        same = std::fabs(a - b) <= kColdTolerance * (1.0 + std::fabs(b));
    }
    if (!same) ++warm_.mismatches;
}

} // namespace mip
} // namespace qvrx
