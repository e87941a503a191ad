/*
 * qvrxBranchObjects.cpp -- branching objects as far as they exist yet: their
 * life and their last error. Their branches come with the branch and bound.
 */
#include "qvrxInternal.h"

extern "C" {

// The result cell is cleared before allocation and set only after registration, so a failure past
// the argument check leaves *bo null.
int QVRX_bo_create(QVRXbranchobj *bo, QVRXprob prob, int isoriginal)
{
    if (bo == nullptr || prob == nullptr)
        return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_create: no result cell or no problem");
    *bo = nullptr;
    try {
        auto b = std::make_unique<qvrx_branchobj>();
        b->prob = prob;
        b->isOriginal = isoriginal != 0 ? 1 : 0;
        // If this throws, the unique_ptr still owns the object and frees it; ownership passes to
        // the caller only afterwards.
        qvrx::registerObject(b.get(), qvrx::Kind::Branch);
        *bo = b.release();
        return 0;
    } catch (...) {
        return qvrx::failGlobal(QVRX_ERR_MEMORY, "QVRX_bo_create: out of memory");
    }
}

int QVRX_bo_destroy(QVRXbranchobj bo)
{
    if (bo == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_destroy: the branching object is NULL");
    // Comes before the delete, while bo still points to a live object.
    qvrx::forgetObject(bo);
    delete bo;
    return 0;
}

int QVRX_bo_getlasterror(QVRXbranchobj bo, int *code, char *msg, int maxbytes, int *nbytes)
{
    if (bo == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QVRX_bo_getlasterror: the branching object is NULL");
    if (code != nullptr) *code = bo->error.code;
    qvrx::copyText(bo->error.text, msg, maxbytes);
    // Reports the stored text's full length without a terminating null, whatever maxbytes is:
    // "abc" gives 3 even when maxbytes is 2.
    if (nbytes != nullptr) *nbytes = static_cast<int>(bo->error.text.size());
    return 0;
}

} /* extern "C" */
