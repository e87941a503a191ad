/* zlvLinpack.cpp -- row-major LINPACK-style dense kernels. */
#include "linalg/zlvLinpack.h"

#include <cmath>
#include <utility>

#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"

namespace {

/* Wall slot of the LINPACK kernels in the debug timing summary. */
constexpr int kLinpackTimerSlot = 9;

// Scope guard that times and counts one kernel call. The kernels return from several places, and
// the destructor stops the timer on each of them. Unless debug is 1, ctx_ is null and both ends do
// nothing.
class LinpackProfile {
public:
    explicit LinpackProfile(ZLV_context *ctx) : ctx_(ctx->debug == 1 ? ctx : nullptr)
    {
        if (ctx_ == nullptr) return;
        if (ctx_->timers != nullptr) startTimer(ctx_->timers, kLinpackTimerSlot);
        // Atomic, so calls running at the same time lose no increments; it counts even when there
        // are no timers.
        __atomic_fetch_add(&ctx_->numLinpackCalls, 1, __ATOMIC_RELAXED);
    }
    ~LinpackProfile()
    {
        if (ctx_ != nullptr && ctx_->timers != nullptr) stopTimer(ctx_->timers, kLinpackTimerSlot);
    }
    LinpackProfile(const LinpackProfile &) = delete;
    LinpackProfile &operator=(const LinpackProfile &) = delete;

private:
    ZLV_context *ctx_;
};

/* Address of entry (i, j) of a row-major matrix; a column of it is a vector
 * with increment lda. */
template <class T>
T *at(T *a, int32_t lda, int32_t i, int32_t j)
{
    // Widened before multiplying: row 50000 with lda 50000 is offset 2.5e9, past 32 bits.
    return a + static_cast<int64_t>(i) * lda + j;
}

} // namespace

// Builds R one column at a time, reading only the upper triangle. For [4 2; 2 5], column 0 gives
// 2, then t = 2/2 = 1 and s = 5 - 1 = 4, so R = [2 1; 0 2].
void zlvDpofa(ZLV_context *ctx, double *a, int32_t lda, int32_t n, int32_t *info)
{
    LinpackProfile profile(ctx);
    for (int32_t j = 0; j < n; j++) {
        *info = j + 1;
        double s = 0.0;
        for (int32_t k = 0; k < j; k++) {
            // Entries above row k in column j already belong to R, while a(k, j) still holds the
            // matrix value, so k must ascend.
            double t = *at(a, lda, k, j) - zlvDdot(ctx, k, at(a, lda, 0, k), lda, at(a, lda, 0, j), lda);
            t /= *at(a, lda, k, k);
            *at(a, lda, k, j) = t;
            s += t * t;
        }
        s = *at(a, lda, j, j) - s;
        // Leaves with info = j + 1, set on entry to this column; the entries above this diagonal
        // are already overwritten.
        if (s <= 0.0) return;
        *at(a, lda, j, j) = std::sqrt(s);
    }
    *info = 0;
}

void zlvDtrsl(ZLV_context *ctx, const double *t, int32_t ldt, int32_t n, double *b, int32_t job,
              int32_t *info)
{
    LinpackProfile profile(ctx);
    /* An empty system has nothing to solve; without this the first division
     * would read t(0, 0) of an empty matrix. */
    if (n < 1) {
        *info = 0;
        return;
    }
    // The whole diagonal is checked before b changes, so none of the four solves divides by zero.
    for (int32_t i = 0; i < n; i++) {
        if (*at(t, ldt, i, i) == 0.0) {
            *info = i + 1;
            return;
        }
    }
    *info = 0;

    // For example, job 1 is upper, 10 is lower transposed and 11 is upper transposed.
    const bool upper = job % 10 != 0;
    const bool transpose = (job % 100) / 10 != 0;
    if (!transpose && !upper) {
        b[0] /= *at(t, ldt, 0, 0);
        for (int32_t j = 1; j < n; j++) {
            // Once b[j - 1] is final, its multiple of column j - 1 leaves all later entries.
            zlvDaxpy(ctx, n - j, -b[j - 1], at(t, ldt, j, j - 1), ldt, b + j, 1);
            b[j] /= *at(t, ldt, j, j);
        }
    } else if (!transpose && upper) {
        b[n - 1] /= *at(t, ldt, n - 1, n - 1);
        for (int32_t j = n - 2; j >= 0; j--) {
            zlvDaxpy(ctx, j + 1, -b[j + 1], at(t, ldt, 0, j + 1), ldt, b, 1);
            b[j] /= *at(t, ldt, j, j);
        }
    } else if (!upper) {
        b[n - 1] /= *at(t, ldt, n - 1, n - 1);
        for (int32_t j = n - 2; j >= 0; j--) {
            // The transpose of a lower triangle is upper, so this runs backward; column j of T
            // serves as row j of the transpose.
            b[j] -= zlvDdot(ctx, n - 1 - j, at(t, ldt, j + 1, j), ldt, b + j + 1, 1);
            b[j] /= *at(t, ldt, j, j);
        }
    } else {
        b[0] /= *at(t, ldt, 0, 0);
        for (int32_t j = 1; j < n; j++) {
            b[j] -= zlvDdot(ctx, j, at(t, ldt, 0, j), ldt, b, 1);
            b[j] /= *at(t, ldt, j, j);
        }
    }
}

void zlvDgefa(ZLV_context *ctx, double *a, int32_t lda, int32_t n, int32_t *ipvt, int32_t *info)
{
    LinpackProfile profile(ctx);
    *info = 0;
    /* An empty matrix has no last pivot to record. */
    if (n < 1) return;
    for (int32_t k = 0; k < n - 1; k++) {
        // The search starts at the diagonal, so adding k turns its offset into a row index.
        const int32_t l = zlvIdamax(ctx, n - k, at(a, lda, k, k), lda) + k;
        ipvt[k] = l + 1;
        // The largest entry is zero, so the column is already eliminated. zlvDgesl divides by
        // these pivots, so it needs info = 0.
        if (*at(a, lda, l, k) == 0.0) {
            *info = k + 1;
            continue;
        }
        if (l != k) std::swap(*at(a, lda, l, k), *at(a, lda, k, k));
        zlvDscal(ctx, n - k - 1, -1.0 / *at(a, lda, k, k), at(a, lda, k + 1, k), lda);
        for (int32_t j = k + 1; j < n; j++) {
            // Only columns from k on are exchanged; earlier multipliers stay put, so zlvDgesl must
            // interleave exchanges with elimination. For [1 2; 4 6], the multiplier is -0.25, t =
            // 6, and the last pivot becomes 2 - 1.5 = 0.5.
            const double t = *at(a, lda, l, j);
            if (l != k) {
                *at(a, lda, l, j) = *at(a, lda, k, j);
                *at(a, lda, k, j) = t;
            }
            zlvDaxpy(ctx, n - k - 1, t, at(a, lda, k + 1, k), lda, at(a, lda, k + 1, j), lda);
        }
    }
    ipvt[n - 1] = n;
    if (*at(a, lda, n - 1, n - 1) == 0.0) *info = n;
}

void zlvDgesl(ZLV_context *ctx, const double *a, int32_t lda, int32_t n, const int32_t *ipvt,
              double *b, int32_t job)
{
    LinpackProfile profile(ctx);
    if (job == 0) {
        /* Forward with L, then back with U. */
        for (int32_t k = 0; k < n - 1; k++) {
            const int32_t l = ipvt[k] - 1;
            // The exchange for step k must precede its update, matching the order in zlvDgefa.
            const double t = b[l];
            if (l != k) {
                b[l] = b[k];
                b[k] = t;
            }
            zlvDaxpy(ctx, n - k - 1, t, at(a, lda, k + 1, k), lda, b + k + 1, 1);
        }
        for (int32_t k = n - 1; k >= 0; k--) {
            b[k] /= *at(a, lda, k, k);
            zlvDaxpy(ctx, k, -b[k], at(a, lda, 0, k), lda, b, 1);
        }
        return;
    }
    /* Transposed: first U^T, then L^T with the exchanges undone in reverse. */
    for (int32_t k = 0; k < n; k++) {
        const double t = zlvDdot(ctx, k, at(a, lda, 0, k), lda, b, 1);
        b[k] = (b[k] - t) / *at(a, lda, k, k);
    }
    for (int32_t k = n - 2; k >= 0; k--) {
        // Multipliers are stored negated, hence the plus sign; the exchange follows the update
        // here.
        b[k] += zlvDdot(ctx, n - k - 1, at(a, lda, k + 1, k), lda, b + k + 1, 1);
        const int32_t l = ipvt[k] - 1;
        if (l != k) std::swap(b[l], b[k]);
    }
}
