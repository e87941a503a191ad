/*
 * qvrxMipCutManager.cpp -- the cut pool, the cuts of the node in hand, stored
 * bounds and strong branching with a callback per branch: the functions a
 * callback calls during a branch and bound. They work on the problem whose
 * optimisation the handle serves, so a worker's handle reaches its master.
 */
#include <algorithm>
#include <cmath>

#include "mip/qvrxMip.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

using qvrx::Call;

// Interpret 1 wants the same type, 2 wants at least one common bit, and everything else selects
// all. A cut of type 6 is selected by cuttype 2 under interpret 2 (6 & 2 = 2) but not under 1.
// Under 2, a cuttype of 0 selects nothing.
bool selected(const qvrx_cut &cut, int cuttype, int interpret)
{
    switch (interpret) {
    case 1: return cut.type == cuttype;
    case 2: return (cut.type & cuttype) != 0;
    default: return true;
    }
}

// Must run before selected(), which would take an unknown value such as 3 to mean every cut.
int checkInterpret(const Call &c, int interpret)
{
    if (interpret == -1 || interpret == 1 || interpret == 2) return 0;
    return c.fail(QVRX_ERR_ARGUMENT, "interpret %d is not -1, 1 or 2", interpret);
}

// Compares addresses and reads the flag from the owned entry, so a handle whose cut has been freed
// is not dereferenced here.
bool inPool(const qvrx::Events &e, QVRXcut cut)
{
    return std::any_of(e.cuts.begin(), e.cuts.end(), [&](const auto &k) { return k.get() == cut && k->inPool; });
}

// Wider than inPool: it also accepts cuts that are held only by the node.
bool known(const qvrx::Events &e, QVRXcut cut)
{
    return std::any_of(e.cuts.begin(), e.cuts.end(), [&](const auto &k) { return k.get() == cut; });
}

// A negative ncuts passes without a look at the array, since for most callers it means a selection
// by type; a caller that has no such meaning must refuse it first. The pool flag decides whether
// cuts outside the pool are accepted.
int checkCuts(const Call &c, const qvrx::Events &e, int ncuts, const QVRXcut cuts[], bool pool)
{
    if (ncuts > 0 && cuts == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "%d cuts without their array", ncuts);
    for (int k = 0; k < ncuts; ++k)
        if (!(pool ? inPool(e, cuts[k]) : known(e, cuts[k])))
            return c.fail(QVRX_ERR_ARGUMENT, "cut %d is not a cut of the %s", k, pool ? "pool" : "problem");
    return 0;
}

/* The cuts a list names: the given ones, or with ncuts -1 every cut of from
 * that the type selects. */
std::vector<QVRXcut> chosen(const std::vector<QVRXcut> &from, int cuttype, int interpret, int ncuts,
                            const QVRXcut cuts[])
{
    // An explicit list ignores cuttype and interpret. The result is a copy in both cases, so
    // callers may change the list they chose from while they walk through it.
    if (ncuts >= 0) return std::vector<QVRXcut>(cuts, cuts + ncuts);
    std::vector<QVRXcut> out;
    for (QVRXcut k : from)
        if (selected(*k, cuttype, interpret)) out.push_back(k);
    return out;
}

std::vector<QVRXcut> poolCuts(const qvrx::Events &e)
{
    std::vector<QVRXcut> out;
    for (const auto &k : e.cuts)
        if (k->inPool) out.push_back(k.get());
    return out;
}

double activity(const qvrx::Events &e, const qvrx_cut &cut)
{
    double a = 0.0;
    // Columns beyond the node's solution add nothing, which also makes the activity 0 when there
    // is no solution.
    for (size_t k = 0; k < cut.cols.size(); ++k)
        if (static_cast<size_t>(cut.cols[k]) < e.nodeX.size()) a += cut.coefs[k] * e.nodeX[cut.cols[k]];
    return a;
}

/* How far the node's solution breaks the cut (0 when it holds). */
double violation(const qvrx::Events &e, const qvrx_cut &cut)
{
    // Without a solution the activity would be 0, and a G cut with right-hand side 1 would seem
    // broken by 1; no solution therefore counts as no violation.
    if (e.nodeX.empty()) return 0.0;
    const double a = activity(e, cut);
    // An L cut with right-hand side 4 is broken by 2.5 at activity 6.5 and by 0 at activity 3. An
    // E cut is broken by the distance on either side.
    switch (cut.rowtype) {
    case 'L': return std::max(0.0, a - cut.rhs);
    case 'G': return std::max(0.0, cut.rhs - a);
    default: return std::fabs(a - cut.rhs);
    }
}

/* Cuts in compressed row form, checked and made. */
int makeCuts(const Call &c, int ncuts, const int cuttype[], const char rowtype[], const double rhs[],
             const int64_t start[], const int colind[], const double cutcoef[], std::vector<qvrx_cut> &out)
{
    if (ncuts < 0) return c.fail(QVRX_ERR_ARGUMENT, "%d cuts", ncuts);
    if (ncuts == 0) return 0;
    if (cuttype == nullptr || rowtype == nullptr || rhs == nullptr || start == nullptr)
        return c.fail(QVRX_ERR_ARGUMENT, "no type, row type, right-hand side or start array");
    // Here start has ncuts + 1 entries, the last one closing the final cut, unlike the start array
    // of QVRX_bo_addrows.
    const int64_t nz = start[ncuts] - start[0];
    if (nz > 0 && (colind == nullptr || cutcoef == nullptr))
        return c.fail(QVRX_ERR_ARGUMENT, "no column or coefficient array");
    for (int k = 0; k < ncuts; ++k) {
        if (rowtype[k] != 'L' && rowtype[k] != 'G' && rowtype[k] != 'E')
            return c.fail(QVRX_ERR_ARGUMENT, "the row type of cut %d is not L, G or E", k);
        if (start[k + 1] < start[k]) return c.fail(QVRX_ERR_ARGUMENT, "the starts of cut %d are out of order", k);
        if (int rc = qvrx::checkRowSide(c, rowtype[k], rhs[k], 0.0, k)) return rc;
        qvrx_cut cut;
        cut.type = cuttype[k];
        cut.rowtype = rowtype[k];
        cut.rhs = rhs[k];
        // Positions count from start[0], so colind and cutcoef must point at the first cut's
        // coefficients. With starts 10, 12 and 15, the first cut reads entries 0 and 1 and the
        // second reads 2 to 4.
        for (int64_t z = start[k] - start[0]; z < start[k + 1] - start[0]; ++z) {
            if (int rc = c.checkCol(colind[z])) return rc;
            if (int rc = qvrx::checkCoefficient(c, cutcoef[z], "the coefficient of cut", k)) return rc;
            cut.cols.push_back(colind[z]);
            cut.coefs.push_back(cutcoef[z]);
        }
        // A failure further on leaves the earlier cuts in out. Callers pass a local vector and
        // drop it on failure, so nothing half made reaches the problem.
        out.push_back(std::move(cut));
    }
    return 0;
}

// Equality is exact: the same cut with its columns in another order, or scaled by 2, counts as a
// different one.
bool sameCut(const qvrx_cut &a, const qvrx_cut &b)
{
    return a.type == b.type && a.rowtype == b.rowtype && a.rhs == b.rhs && a.cols == b.cols && a.coefs == b.coefs;
}

// The cuts that stay keep their order, which matters for nodeCuts because QVRXgetcutmap derives
// row numbers from the positions.
void dropFrom(std::vector<QVRXcut> &list, const std::vector<QVRXcut> &gone)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](QVRXcut k) { return std::find(gone.begin(), gone.end(), k) != gone.end(); }),
               list.end());
}

/* Frees the cuts that are neither in the pool nor at the node. */
void collect(qvrx::Events &e)
{
    // The caller must hold the events lock. The doomed cuts are listed first and taken out of
    // branchCuts before they are freed, as that list would otherwise keep dangling handles.
    // Handles to the freed cuts are invalid from then on.
    std::vector<QVRXcut> freed;
    for (const auto &k : e.cuts)
        if (!k->inPool && std::find(e.nodeCuts.begin(), e.nodeCuts.end(), k.get()) == e.nodeCuts.end())
            freed.push_back(k.get());
    dropFrom(e.branchCuts, freed);
    e.cuts.erase(std::remove_if(e.cuts.begin(), e.cuts.end(),
                                [&](const auto &k) { return std::find(freed.begin(), freed.end(), k.get()) != freed.end(); }),
                 e.cuts.end());
}

// Finds the owning problem's events and holds their lock for the whole body. A body must not call
// another function that takes this lock, since a std::mutex cannot be locked twice by the same
// thread.
template <class F>
int onEvents(QVRXprob prob, const char *fn, F &&body)
{
    return qvrx::run(prob, fn, [&](const Call &c) {
        qvrx::Events &e = qvrx::owner(c.p).events;
        std::lock_guard<std::mutex> hold(e.lock);
        return body(c, e);
    });
}

} // namespace

namespace qvrx {

// Ends the node's hold on its cuts. Pool cuts survive, while those added by QVRXaddcuts64 are
// freed along with their handles.
void leaveNode(qvrx_problem &p)
{
    Events &e = p.events;
    std::lock_guard<std::mutex> hold(e.lock);
    // The node's list has to be emptied before collect runs, because collect keeps whatever is
    // still listed there.
    e.nodeCuts.clear();
    e.branchCuts.clear();
    // Only the choice of bounds is dropped; the stored sets stay in e.bounds and can be chosen
    // again at a later node.
    e.branchBounds = nullptr;
    e.nodeX.clear();
    collect(e);
}

// Copies the values, so x need not outlive the call. The copy is what activity and violation work
// from until leaveNode clears it or another solution replaces it.
void nodeSolution(qvrx_problem &p, const double *x, int n)
{
    std::lock_guard<std::mutex> hold(p.events.lock);
    p.events.nodeX.assign(x, x + n);
}

} // namespace qvrx

extern "C" {

int QVRXstorecuts64(QVRXprob prob, int ncuts, int nodups, const int cuttype[], const char rowtype[],
                    const double rhs[], const int64_t start[], QVRXcut cutind[], const int colind[],
                    const double cutcoef[])
{
    return onEvents(prob, "QVRXstorecuts64", [&](const Call &c, qvrx::Events &e) {
        std::vector<qvrx_cut> made;
        // All cuts are built and checked before any is stored, so a bad third cut does not leave
        // the first two behind.
        if (int rc = makeCuts(c, ncuts, cuttype, rowtype, rhs, start, colind, cutcoef, made)) return rc;
        if (ncuts > 0 && cutind == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no array for the handles");
        for (int k = 0; k < ncuts; ++k) {
            if (nodups == 1) {
                // The search covers what this loop has already pushed as well as older cuts. Cuts
                // outside the pool are passed over, since they are freed once the node lets go of
                // them and the handle would not last.
                auto same = std::find_if(e.cuts.begin(), e.cuts.end(),
                                         [&](const auto &x) { return x->inPool && sameCut(*x, made[k]); });
                if (same != e.cuts.end()) {
                    cutind[k] = same->get();
                    continue;
                }
            }
            // Each cut has its own allocation because its address is the handle: growing e.cuts
            // moves the pointers and not the cuts.
            e.cuts.push_back(std::make_unique<qvrx_cut>(std::move(made[k])));
            cutind[k] = e.cuts.back().get();
        }
        return 0;
    });
}

int QVRXaddcuts64(QVRXprob prob, int ncuts, const int cuttype[], const char rowtype[], const double rhs[],
                  const int64_t start[], const int colind[], const double cutcoef[])
{
    return onEvents(prob, "QVRXaddcuts64", [&](const Call &c, qvrx::Events &e) {
        std::vector<qvrx_cut> made;
        if (int rc = makeCuts(c, ncuts, cuttype, rowtype, rhs, start, colind, cutcoef, made)) return rc;
        for (qvrx_cut &cut : made) {
            // Outside the pool, the cut lives only as long as nodeCuts lists it, after which
            // collect frees it.
            cut.inPool = false;
            e.cuts.push_back(std::make_unique<qvrx_cut>(std::move(cut)));
            e.nodeCuts.push_back(e.cuts.back().get());
        }
        return 0;
    });
}

int QVRXloadcuts(QVRXprob prob, int cuttype, int interpret, int ncuts, QVRXcut cutind[])
{
    return onEvents(prob, "QVRXloadcuts", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkInterpret(c, interpret)) return rc;
        if (int rc = checkCuts(c, e, ncuts, cutind, true)) return rc;
        // A cut already at the node is skipped, so loading it twice, or naming it twice in one
        // call, gives it a single place. Loaded cuts remain in the pool.
        for (QVRXcut k : chosen(poolCuts(e), cuttype, interpret, ncuts, cutind))
            if (std::find(e.nodeCuts.begin(), e.nodeCuts.end(), k) == e.nodeCuts.end()) e.nodeCuts.push_back(k);
        return 0;
    });
}

int QVRXdelcpcuts(QVRXprob prob, int cuttype, int interpret, int ncuts, const QVRXcut cutind[])
{
    return onEvents(prob, "QVRXdelcpcuts", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkInterpret(c, interpret)) return rc;
        if (int rc = checkCuts(c, e, ncuts, cutind, true)) return rc;
        // Clearing the flag takes the cut out of the pool but not away from the node. The collect
        // that follows frees only those the node does not use; the others last until the node
        // drops them.
        for (QVRXcut k : chosen(poolCuts(e), cuttype, interpret, ncuts, cutind)) k->inPool = false;
        collect(e);
        return 0;
    });
}

int QVRXdelcuts(QVRXprob prob, int basis, int cuttype, int interpret, double delta, int ncuts,
                const QVRXcut cutind[])
{
    (void)basis; /* the search rebuilds the node LP's cut rows from the node's cuts before its next solve */
    return onEvents(prob, "QVRXdelcuts", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkInterpret(c, interpret)) return rc;
        if (int rc = checkCuts(c, e, ncuts, cutind, false)) return rc;
        std::vector<QVRXcut> gone = chosen(e.nodeCuts, cuttype, interpret, ncuts, cutind);
        // The slack limit applies only to a selection by type; cuts named in a list go whatever
        // their slack. With delta 0.5 and an L cut of right-hand side 4, activity 3 leaves slack 1
        // and the cut goes, while activity 3.8 leaves 0.2 and it stays.
        if (ncuts < 0)
            gone.erase(std::remove_if(gone.begin(), gone.end(),
                                      [&](QVRXcut k) { return k->rhs - activity(e, *k) < delta; }),
                       gone.end());
        dropFrom(e.nodeCuts, gone);
        // Frees the removed cuts that are not in the pool; pool cuts only leave the node and can
        // be loaded again.
        collect(e);
        return 0;
    });
}

int QVRXsetbranchcuts(QVRXprob prob, int ncuts, const QVRXcut cutind[])
{
    return onEvents(prob, "QVRXsetbranchcuts", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkCuts(c, e, ncuts, cutind, false)) return rc;
        // Replaces the earlier choice and does not add to it: a negative ncuts takes all cuts of
        // the node, and 0 leaves none.
        e.branchCuts = ncuts < 0 ? e.nodeCuts : std::vector<QVRXcut>(cutind, cutind + ncuts);
        return 0;
    });
}

int QVRXgetcutlist(QVRXprob prob, int cuttype, int interpret, int *ncuts, int maxcuts, QVRXcut cutind[])
{
    return onEvents(prob, "QVRXgetcutlist", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkInterpret(c, interpret)) return rc;
        const std::vector<QVRXcut> list = chosen(e.nodeCuts, cuttype, interpret, -1, nullptr);
        if (ncuts != nullptr) *ncuts = static_cast<int>(list.size());
        // A negative maxcuts is raised to 0 before the cast, as it would otherwise become a huge
        // unsigned number and lift the limit. The count above is always the full one.
        if (cutind != nullptr)
            std::copy_n(list.begin(), std::min(list.size(), static_cast<size_t>(std::max(maxcuts, 0))), cutind);
        return 0;
    });
}

int QVRXgetcpcutlist(QVRXprob prob, int cuttype, int interpret, double delta, int *ncuts, int maxcuts,
                     QVRXcut cutind[], double viol[])
{
    return onEvents(prob, "QVRXgetcpcutlist", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkInterpret(c, interpret)) return rc;
        std::vector<QVRXcut> list;
        // The limit is inclusive, so delta 0 also lists cuts that hold. Without a node solution
        // every violation is 0, and a positive delta lists nothing.
        for (QVRXcut k : chosen(poolCuts(e), cuttype, interpret, -1, nullptr))
            if (violation(e, *k) >= delta) list.push_back(k);
        if (ncuts != nullptr) *ncuts = static_cast<int>(list.size());
        const size_t n = std::min(list.size(), static_cast<size_t>(std::max(maxcuts, 0)));
        for (size_t k = 0; k < n; ++k) {
            if (cutind != nullptr) cutind[k] = list[k];
            if (viol != nullptr) viol[k] = violation(e, *list[k]);
        }
        return 0;
    });
}

int QVRXgetcpcuts64(QVRXprob prob, const QVRXcut cutind[], int ncuts, int64_t size, int cuttype[], char rowtype[],
                    int64_t start[], int colind[], double cutcoef[], double rhs[])
{
    return onEvents(prob, "QVRXgetcpcuts64", [&](const Call &c, qvrx::Events &e) {
        // A negative count is refused here because checkCuts would let it through and there is no
        // type by which to select.
        if (ncuts < 0) return c.fail(QVRX_ERR_ARGUMENT, "%d cuts", ncuts);
        if (int rc = checkCuts(c, e, ncuts, cutind, false)) return rc;
        int64_t z = 0;
        for (int k = 0; k < ncuts; ++k) {
            const qvrx_cut &cut = *cutind[k];
            if (start != nullptr) start[k] = z;
            if (cuttype != nullptr) cuttype[k] = cut.type;
            if (rowtype != nullptr) rowtype[k] = cut.rowtype;
            if (rhs != nullptr) rhs[k] = cut.rhs;
            for (size_t i = 0; i < cut.cols.size(); ++i, ++z) {
                // Entries beyond size are skipped but still counted, so the starts are right even
                // when the arrays are too short. Cuts of 3 and 2 coefficients with size 4 give
                // starts 0, 3 and 5 and copy 4 entries; the closing start tells the caller the
                // size needed.
                if (z >= size) continue;
                if (colind != nullptr) colind[z] = cut.cols[i];
                if (cutcoef != nullptr) cutcoef[z] = cut.coefs[i];
            }
        }
        if (start != nullptr) start[ncuts] = z;
        return 0;
    });
}

int QVRXgetcutmap(QVRXprob prob, int ncuts, const QVRXcut cutind[], int cutmap[])
{
    return onEvents(prob, "QVRXgetcutmap", [&](const Call &c, qvrx::Events &e) {
        if (int rc = checkCuts(c, e, ncuts, cutind, false)) return rc;
        // The type arguments 0 and -1 make a negative ncuts mean every cut at the node, so cutmap
        // must then have room for all of them.
        const std::vector<QVRXcut> list = chosen(e.nodeCuts, 0, -1, ncuts, cutind);
        if (cutmap == nullptr) return list.empty() ? 0 : c.fail(QVRX_ERR_ARGUMENT, "no array for the rows");
        for (size_t k = 0; k < list.size(); ++k) {
            auto at = std::find(e.nodeCuts.begin(), e.nodeCuts.end(), list[k]);
            // Cut rows are numbered after the rows counted by c.rows(), in nodeCuts order: with 10
            // rows, the third cut of the node is row 12. A known cut that is not at the node gets
            // -1. The numbers hold only until the node's cuts change.
            cutmap[k] = at == e.nodeCuts.end() ? -1 : c.rows() + static_cast<int>(at - e.nodeCuts.begin());
        }
        return 0;
    });
}

int QVRXgetcutslack(QVRXprob prob, QVRXcut cut, double *slack)
{
    return onEvents(prob, "QVRXgetcutslack", [&](const Call &c, qvrx::Events &e) {
        if (slack == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        // The handle is checked before it is dereferenced below. Without a node solution the
        // activity is 0, so the slack is then the right-hand side itself.
        if (int rc = checkCuts(c, e, 1, &cut, false)) return rc;
        *slack = cut->rhs - activity(e, *cut);
        return 0;
    });
}

int QVRXstorebounds(QVRXprob prob, int nbounds, const int colind[], const char bndtype[], const double bndval[],
                    void **stored)
{
    return onEvents(prob, "QVRXstorebounds", [&](const Call &c, qvrx::Events &e) {
        if (stored == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (nbounds < 0) return c.fail(QVRX_ERR_ARGUMENT, "%d bounds", nbounds);
        if (int rc = c.checkCols(nbounds, colind)) return rc;
        if (int rc = c.needArray(bndtype, nbounds, "the bound type array")) return rc;
        if (int rc = c.needArray(bndval, nbounds, "the bound value array")) return rc;
        for (int k = 0; k < nbounds; ++k)
            if (bndtype[k] != 'L' && bndtype[k] != 'U' && bndtype[k] != 'B')
                return c.fail(QVRX_ERR_ARGUMENT, "bound type %d is not L, U or B", k);
        for (int k = 0; k < nbounds; ++k)
            if (int rc = qvrx::checkBound(c, bndtype[k], bndval[k], k)) return rc;
        // The set is a copy of the caller's arrays and is owned by e.bounds. The caller gets its
        // bare address, meant for QVRXsetbranchbounds and not to be freed by the caller.
        auto b = std::make_unique<qvrx::StoredBounds>();
        b->cols.assign(colind, colind + nbounds);
        b->types.assign(bndtype, bndtype + nbounds);
        b->values.assign(bndval, bndval + nbounds);
        *stored = b.get();
        e.bounds.push_back(std::move(b));
        return 0;
    });
}

int QVRXsetbranchbounds(QVRXprob prob, void *bounds)
{
    return onEvents(prob, "QVRXsetbranchbounds", [&](const Call &c, qvrx::Events &e) {
        // The pointer is untyped, so it is matched by address against the stored sets before it is
        // accepted; NULL matches none of them. One set is in force at a time, and a later call
        // replaces it.
        const bool mine = std::any_of(e.bounds.begin(), e.bounds.end(), [&](const auto &b) { return b.get() == bounds; });
        if (!mine) return c.fail(QVRX_ERR_ARGUMENT, "the bounds were not stored by QVRXstorebounds on this problem");
        e.branchBounds = bounds;
        return 0;
    });
}

int QVRXstrongbranchcb(QVRXprob prob, int nbounds, const int colind[], const char bndtype[], const double bndval[],
                       int iterlim, double objval[], int status[], QVRXcbsolvebranch callback, void *data)
{
    /* As QVRXstrongbranch, with the callback after each branch's LP. */
    const int rc = QVRXstrongbranch(prob, nbounds, colind, bndtype, bndval, iterlim, objval, status);
    if (rc != 0 || callback == nullptr) return rc;
    // The callbacks run in the order of the bounds, after QVRXstrongbranch has returned for all of
    // them. This function holds no events lock while they run, so a callback can use the cut
    // functions above.
    for (int k = 0; k < nbounds; ++k) {
        const int v = callback(prob, data, k);
        // The callback's result is passed on for the record and does not end the loop; the
        // remaining branches are still reported.
        qvrx::recordWriteback(*prob, QVRX_TESTWB_RESULT, v);
    }
    return 0;
}

} /* extern "C" */
