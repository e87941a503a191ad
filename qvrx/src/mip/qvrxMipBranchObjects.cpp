/*
 * qvrxMipBranchObjects.cpp -- branching objects: branches of bounds, rows
 * and cuts, built by the caller or by the search for its own split, read
 * back, checked, and stored for the search to use at the node in hand;
 * the failures a branching object records.
 */
#include <algorithm>

#include "mip/qvrxMip.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

/* One call on a branching object: its failures are kept by the object. */
template <class F>
int runBo(QVRXbranchobj bo, const char *fn, F &&body) noexcept
{
    // Tested before the try block because a NULL object has nowhere to keep its failure, so this
    // one goes to the global record instead.
    if (bo == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "%s: the branching object is NULL", fn);
    try {
        // The body's own code is returned unchanged. An exception must not leave this function: it
        // is noexcept, so one that escaped would end the process, and the C callers could not
        // catch it. The handlers turn it into a code kept by the object.
        return body();
    } catch (const std::bad_alloc &) {
        return qvrx::failBranch(bo, QVRX_ERR_MEMORY, "%s: out of memory", fn);
    } catch (...) {
        return qvrx::failBranch(bo, QVRX_ERR_SOLVER, "%s: internal error", fn);
    }
}

// Returns 0 or the failure code, so that callers can pass the result straight on. With 2 branches,
// 0 and 1 are accepted, while -1 and 2 are refused. It has to run before any indexing of
// bo->branches, which does no range check itself.
int checkBranch(QVRXbranchobj bo, const char *fn, int branch)
{
    if (branch >= 0 && branch < static_cast<int>(bo->branches.size())) return 0;
    return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: branch %d does not exist (the object has %zu)", fn, branch,
                            bo->branches.size());
}

int columns(QVRXbranchobj bo)
{
    // Without a problem the count is 0, so every column index then fails the range tests that use
    // it.
    return bo->prob != nullptr ? bo->prob->lp->numberColumns() : 0;
}

bool validBound(char t)
{
    return t == 'L' || t == 'U' || t == 'B';
}

bool validRow(char t)
{
    return t == 'L' || t == 'G' || t == 'E';
}

} // namespace

namespace qvrx {

// Hands the code back, so that a caller can record the failure and return it in one statement. A
// NULL object is accepted and passed on to recordFailure as a NULL cell.
int failBranch(QVRXbranchobj bo, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    recordFailure(bo != nullptr ? &bo->error : nullptr, code, fmt, ap);
    va_end(ap);
    return code;
}

// The object is registered before the caller sees it, and destroyBranchObject undoes both steps in
// reverse. The id tells whose object it is: QVRX_bo_create passes -1, and QVRX_bo_store refuses
// ids of 0 and above as the search's own.
std::unique_ptr<qvrx_branchobj> makeBranchObject(QVRXprob prob, int id)
{
    auto b = std::make_unique<qvrx_branchobj>();
    b->prob = prob;
    b->id = id;
    registerObject(b.get(), Kind::Branch);
    return b;
}

void destroyBranchObject(QVRXbranchobj bo)
{
    // The registration goes first, while the address still belongs to a live object; after the
    // delete the registry would be holding a dangling pointer.
    forgetObject(bo);
    delete bo;
}

} // namespace qvrx

extern "C" {

int QVRX_bo_create(QVRXbranchobj *bo, QVRXprob prob, int isoriginal)
{
    if (bo == nullptr || prob == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_create: no result cell or no problem");
    *bo = nullptr;
    // The result cell is already NULL here, so a failed creation leaves the caller with NULL
    // rather than an old handle. Success passes the object to the caller through release().
    try {
        auto b = qvrx::makeBranchObject(prob, -1);
        b->isOriginal = isoriginal != 0 ? 1 : 0;
        *bo = b.release();
        return 0;
    } catch (...) {
        return qvrx::failGlobal(QVRX_ERR_MEMORY, "QVRX_bo_create: out of memory");
    }
}

int QVRX_bo_destroy(QVRXbranchobj bo)
{
    if (bo == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_destroy: the branching object is NULL");
    qvrx::destroyBranchObject(bo);
    return 0;
}

int QVRX_bo_getlasterror(QVRXbranchobj bo, int *code, char *msg, int maxbytes, int *nbytes)
{
    // Works without runBo, since reading the last failure must not replace it with a new one.
    // Either result cell may be NULL.
    if (bo == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_getlasterror: the branching object is NULL");
    int found = 0;
    std::string text;
    bo->error.get(found, text);
    if (code != nullptr) *code = found;
    qvrx::copyText(text, msg, maxbytes);
    // The length is that of the whole message, without a terminating zero and whatever maxbytes
    // is, so a caller can see that its buffer was too small.
    if (nbytes != nullptr) *nbytes = static_cast<int>(text.size());
    return 0;
}

int QVRX_bo_addbranches(QVRXbranchobj bo, int nbranches)
{
    return runBo(bo, "QVRX_bo_addbranches", [&] {
        if (nbranches < 0)
            return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "QVRX_bo_addbranches: %d branches", nbranches);
        // The new branches are empty and go at the end, so existing indices keep their meaning:
        // adding 3 to an object with 2 gives 5, the new ones being 2 to 4. The functions that fill
        // a branch need it to exist, so this call comes first.
        bo->branches.resize(bo->branches.size() + static_cast<size_t>(nbranches));
        return 0;
    });
}

int QVRX_bo_addbounds(QVRXbranchobj bo, int branch, int nbounds, const char bndtype[], const int colind[],
                      const double bndval[])
{
    static const char *const fn = "QVRX_bo_addbounds";
    return runBo(bo, fn, [&] {
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        if (nbounds < 0 || (nbounds > 0 && (bndtype == nullptr || colind == nullptr || bndval == nullptr)))
            return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: %d bounds without their arrays", fn, nbounds);
        // Every entry is checked before the first one is stored, so a refused call leaves the
        // branch as it was.
        for (int k = 0; k < nbounds; ++k) {
            if (!validBound(bndtype[k]))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: bound type %d is not L, U or B", fn, k);
            if (colind[k] < 0 || colind[k] >= columns(bo))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: column %d is out of range", fn, colind[k]);
            // The value test runs only while checking is switched on; the tests of type and column
            // above run regardless.
            if (qvrx::checking() && !qvrx::boundOk(bndtype[k], bndval[k]))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: bound %d (%g) is not a number or admits no value",
                                        fn, k, bndval[k]);
        }
        // The three arrays are parallel: entry k of each describes bound k. They must grow
        // together, because QVRX_bo_getbounds and QVRX_bo_validate take the length from btype and
        // index the others with it.
        qvrx_branch &b = bo->branches[branch];
        b.btype.insert(b.btype.end(), bndtype, bndtype + nbounds);
        b.bcol.insert(b.bcol.end(), colind, colind + nbounds);
        b.bval.insert(b.bval.end(), bndval, bndval + nbounds);
        return 0;
    });
}

int QVRX_bo_addrows(QVRXbranchobj bo, int branch, int nrows, int ncoefs, const char rowtype[], const double rhs[],
                    const int start[], const int colind[], const double rowcoef[])
{
    static const char *const fn = "QVRX_bo_addrows";
    return runBo(bo, fn, [&] {
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        if (nrows < 0 || ncoefs < 0 || (nrows > 0 && (rowtype == nullptr || rhs == nullptr || start == nullptr)) ||
            (ncoefs > 0 && (colind == nullptr || rowcoef == nullptr)))
            return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: %d rows, %d coefficients without their arrays", fn,
                                    nrows, ncoefs);
        for (int k = 0; k < nrows; ++k) {
            // The caller's start array has nrows entries and no closing one, so the last row ends
            // at ncoefs. With 2 rows, 5 coefficients and starts 0 and 3, the rows take entries 0
            // to 2 and 3 to 4.
            const int end = k + 1 < nrows ? start[k + 1] : ncoefs;
            if (!validRow(rowtype[k]))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: row type %d is not L, G or E", fn, k);
            // These limits keep the copying loop below inside colind and rowcoef, which are only
            // known to hold ncoefs entries.
            if (start[k] < 0 || start[k] > end || end > ncoefs)
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: the start of row %d is out of order", fn, k);
            // A right-hand side is tested as a bound on the row's activity: a G row bounds it from
            // below like 'L', an L row from above like 'U', and an E row from both sides like 'B'.
            // The letters therefore swap on the way into boundOk.
            if (qvrx::checking() && !qvrx::boundOk(rowtype[k] == 'G' ? 'L' : rowtype[k] == 'L' ? 'U' : 'B', rhs[k]))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: row %d with the right-hand side %g admits no point",
                                        fn, k, rhs[k]);
        }
        for (int k = 0; k < ncoefs; ++k)
            if (qvrx::checking() && !qvrx::isFinite(rowcoef[k]))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: coefficient %d (%g) is not a finite number below 1e20",
                                        fn, k, rowcoef[k]);
        for (int k = 0; k < ncoefs; ++k)
            if (colind[k] < 0 || colind[k] >= columns(bo))
                return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: column %d is out of range", fn, colind[k]);
        qvrx_branch &b = bo->branches[branch];
        // Storing begins only after all rows, coefficients and columns have passed, so a refused
        // call adds nothing to the branch.
        for (int k = 0; k < nrows; ++k) {
            const int end = k + 1 < nrows ? start[k + 1] : ncoefs;
            b.rtype.push_back(rowtype[k]);
            b.rhs.push_back(rhs[k]);
            b.rcol.insert(b.rcol.end(), colind + start[k], colind + end);
            b.rcoef.insert(b.rcoef.end(), rowcoef + start[k], rowcoef + end);
            // Stores the end of this row, which is the start of the next, counted in the branch's
            // own rcol and not in the caller's array. If 4 coefficients are there already, rows of
            // 3 and 2 append 7 and 9. QVRX_bo_getrows reads rstart[k] as the start of row k, so
            // the array must begin with 0 before the first row is added.
            b.rstart.push_back(static_cast<int>(b.rcol.size()));
        }
        return 0;
    });
}

int QVRX_bo_addcuts(QVRXbranchobj bo, int branch, int ncuts, const QVRXcut cutind[])
{
    static const char *const fn = "QVRX_bo_addcuts";
    return runBo(bo, fn, [&] {
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        if (ncuts < 0 || (ncuts > 0 && cutind == nullptr))
            return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: %d cuts without their array", fn, ncuts);
        // Only NULL is refused at this point; the handles are not looked up among the cuts of the
        // problem, so the caller answers for them.
        for (int k = 0; k < ncuts; ++k)
            if (cutind[k] == nullptr) return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s: cut %d is NULL", fn, k);
        qvrx_branch &b = bo->branches[branch];
        b.cuts.insert(b.cuts.end(), cutind, cutind + ncuts);
        return 0;
    });
}

int QVRX_bo_getbounds(QVRXbranchobj bo, int branch, int *nbounds, int maxbounds, char bndtype[], int colind[],
                      double bndval[])
{
    static const char *const fn = "QVRX_bo_getbounds";
    return runBo(bo, fn, [&] {
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        const qvrx_branch &b = bo->branches[branch];
        const int total = static_cast<int>(b.btype.size());
        if (nbounds != nullptr) *nbounds = total;
        // The count reported above is the full one, while the copy stops at maxbounds, and a
        // negative maxbounds counts as 0. A caller can thus ask with 0 first, size its arrays and
        // call again.
        const int n = std::min(total, std::max(maxbounds, 0));
        for (int k = 0; k < n; ++k) {
            if (bndtype != nullptr) bndtype[k] = b.btype[k];
            if (colind != nullptr) colind[k] = b.bcol[k];
            if (bndval != nullptr) bndval[k] = b.bval[k];
        }
        return 0;
    });
}

int QVRX_bo_getrows(QVRXbranchobj bo, int branch, int *nrows, int maxrows, int *ncoefs, int maxcoefs,
                    char rowtype[], double rhs[], int start[], int colind[], double rowcoef[])
{
    static const char *const fn = "QVRX_bo_getrows";
    return runBo(bo, fn, [&] {
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        const qvrx_branch &b = bo->branches[branch];
        const int rows = static_cast<int>(b.rtype.size()), coefs = static_cast<int>(b.rcol.size());
        if (nrows != nullptr) *nrows = rows;
        if (ncoefs != nullptr) *ncoefs = coefs;
        // Rows and coefficients are cut off independently, so a start may point beyond the
        // coefficients that were copied when maxcoefs is small. Only one start per row is given;
        // the last row ends at the full count in ncoefs.
        for (int k = 0; k < std::min(rows, std::max(maxrows, 0)); ++k) {
            if (rowtype != nullptr) rowtype[k] = b.rtype[k];
            if (rhs != nullptr) rhs[k] = b.rhs[k];
            if (start != nullptr) start[k] = b.rstart[k];
        }
        for (int k = 0; k < std::min(coefs, std::max(maxcoefs, 0)); ++k) {
            if (colind != nullptr) colind[k] = b.rcol[k];
            if (rowcoef != nullptr) rowcoef[k] = b.rcoef[k];
        }
        return 0;
    });
}

int QVRX_bo_getbranches(QVRXbranchobj bo, int *nbranches)
{
    return runBo(bo, "QVRX_bo_getbranches", [&] {
        if (nbranches == nullptr) return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "QVRX_bo_getbranches: no result cell");
        *nbranches = static_cast<int>(bo->branches.size());
        return 0;
    });
}

int QVRX_bo_getid(QVRXbranchobj bo, int *id)
{
    return runBo(bo, "QVRX_bo_getid", [&] {
        if (id == nullptr) return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "QVRX_bo_getid: no result cell");
        *id = bo->id;
        return 0;
    });
}

int QVRX_bo_setpreferredbranch(QVRXbranchobj bo, int branch)
{
    static const char *const fn = "QVRX_bo_setpreferredbranch";
    return runBo(bo, fn, [&] {
        // The preferred branch must already exist, so QVRX_bo_addbranches has to come before this
        // call.
        if (int rc = checkBranch(bo, fn, branch)) return rc;
        bo->preferred = branch;
        return 0;
    });
}

// The verdict goes into status, 0 for valid and 1 for not, and the call itself returns 0 in both
// cases. An object with no branches is invalid.
int QVRX_bo_validate(QVRXbranchobj bo, int *status)
{
    return runBo(bo, "QVRX_bo_validate", [&] {
        if (status == nullptr) return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "QVRX_bo_validate: no result cell");
        // The column count is read afresh, so an object whose columns were in range when they were
        // added can still fail if the problem has since lost columns.
        const int n = columns(bo);
        bool ok = !bo->branches.empty();
        for (const qvrx_branch &b : bo->branches) {
            for (size_t k = 0; k < b.btype.size(); ++k) ok = ok && validBound(b.btype[k]) && b.bcol[k] >= 0 && b.bcol[k] < n;
            for (int j : b.rcol) ok = ok && j >= 0 && j < n;
        }
        *status = ok ? 0 : 1;
        return 0;
    });
}

int QVRX_bo_store(QVRXbranchobj bo, int *status)
{
    return runBo(bo, "QVRX_bo_store", [&] {
        if (bo->prob == nullptr) return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "QVRX_bo_store: no problem");
        // An id of 0 or more marks the search's object. The refusal is recorded on the problem as
        // well as on the object, so it can be found through either handle.
        if (bo->id >= 0) {
            /* The search's own object is the search's: it comes back as the
             * callback's replacement, not through the store. */
            static const char *const text = "QVRX_bo_store: the branching object is the search's own";
            qvrx::failProblem(bo->prob, QVRX_ERR_ARGUMENT, "%s", text);
            return qvrx::failBranch(bo, QVRX_ERR_ARGUMENT, "%s", text);
        }
        qvrx_problem &p = qvrx::owner(*bo->prob);
        // The list of stored objects belongs to the owning problem and can be reached through more
        // than one handle, so it is changed only under the events lock.
        std::lock_guard<std::mutex> hold(p.events.lock);
        p.events.stored.emplace_back(bo);
        if (status != nullptr) *status = 0;
        return 0;
    });
}

} /* extern "C" */
