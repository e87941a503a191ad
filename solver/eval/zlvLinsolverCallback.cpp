/* zlvLinsolverCallback.cpp -- request and result of the application's
 * linear-solver routine, the index shift around the call and the checks of
 * its answers. */
#include "eval/zlvLinsolverCallback.h"

#include <algorithm>
#include <cstring>

#include <omp.h>

#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "eval/zlvCallbackSetters.h"

namespace {

constexpr int kFailure = -500;
constexpr int kDecline = -522;

/* Shifts the caller's 1-based matrix to 0-based for the lifetime of the
 * object and back on every way out. The entry count is taken after the row
 * starts are shifted, and reused for the way back. */
class ZeroBasedMatrix {
public:
    ZeroBasedMatrix(int n, int *indexCols, int64_t *rowStarts)
        : n_(n), indexCols_(indexCols), rowStarts_(rowStarts)
    {
        if (rowStarts_ == nullptr || n_ < 0) return;
        for (int i = 0; i <= n_; i++) rowStarts_[i] -= 1;
        count_ = rowStarts_[n_];
        if (indexCols_ != nullptr)
            for (int64_t k = 0; k < count_; k++) indexCols_[k] -= 1;
    }
    ~ZeroBasedMatrix()
    {
        if (rowStarts_ == nullptr || n_ < 0) return;
        for (int i = 0; i <= n_; i++) rowStarts_[i] += 1;
        if (indexCols_ != nullptr)
            for (int64_t k = 0; k < count_; k++) indexCols_[k] += 1;
    }
    ZeroBasedMatrix(const ZeroBasedMatrix &) = delete;
    ZeroBasedMatrix &operator=(const ZeroBasedMatrix &) = delete;

private:
    int n_;
    int *indexCols_;
    int64_t *rowStarts_;
    int64_t count_ = 0;
};

/* The library's solution array of phase 3, released on every way out. */
struct SolutionBlock {
    double *values = nullptr;
    ~SolutionBlock() { freeDoubleArray(&values); }
};

} // namespace

int callbackForLinsolver(ZLV_context *ctx, int linsysID, int phase, int n, int nLeading,
                         int *indexCols, int64_t *rowStarts, const double *values,
                         const double *rhs, int *negeigOut, double *solutionOut)
{
    /* Allocated before the shift: an allocation failure then leaves the
     * caller's arrays as they are. */
    SolutionBlock solution;
    if (phase == 3) allocDoubleArray(ctx, &solution.values, static_cast<uint64_t>(n > 0 ? n : 1));

    const bool withMatrix = phase >= 1 && phase <= 3;
    ZeroBasedMatrix shifted(withMatrix ? n : -1, indexCols, rowStarts);

    ZV_linsolver_request request{};
    request.phase = phase;
    request.linsysID = linsysID;
    request.threadID = omp_get_thread_num();
    request.n = n;
    request.nLeading = nLeading;
    if (withMatrix) {
        request.indexCols = indexCols;
        request.rowStarts = rowStarts;
        if (phase >= 2) request.values = values;
        if (phase == 3) request.rhs = rhs;
    }
    ZV_linsolver_result result{};
    result.negeig = -1;
    result.aux1 = -1;
    result.aux2 = n;
    result.solution = solution.values;

    ZV_linsolver_callback *routine = zlvSlotAs<ZV_linsolver_callback>(ctx->linsolverCallback);
    if (routine == nullptr) {
        printMessage(ctx, "ERROR: User routine for linsolver callback undefined.\n");
        return kFailure;
    }
    const int rc = routine(ctx, &request, &result, ctx->linsolverUserData);
    if (phase == 1 && rc == kDecline) {
        printMessage(ctx, "WARNING: User routine for linsolver_callback returned %d.\n", rc);
        printMessage(ctx, "         Using Zelvio internal linear solver for this system.\n");
        return kDecline;
    }
    bool failed = false;
    if (rc < 0) {
        printMessage(ctx, "ERROR: User routine for linsolver_callback returned %d.\n", rc);
        failed = true;
    }
    if (phase == 2) {
        if ((ctx->algorithmInUse == 1 || ctx->algorithmInUse == 4) && result.negeig < 0) {
            printMessage(ctx, "ERROR: User routine for linsolver callback requires\n");
            printMessage(ctx, "       non-negative 'negeig' value for factorization phase\n");
            printMessage(ctx, "       when using algorithm=%d.\n", ctx->algorithmInUse);
            failed = true;
        }
        if (negeigOut != nullptr) *negeigOut = std::max(result.negeig, 0);
    } else if (phase == 3 && solutionOut != nullptr && n > 0) {
        /* The routine normally fills the library's array; honour a pointer
         * it put there instead. */
        const double *answer = result.solution != nullptr ? result.solution : solution.values;
        std::memcpy(solutionOut, answer, sizeof(double) * static_cast<size_t>(n));
    }
    return failed ? kFailure : 0;
}
