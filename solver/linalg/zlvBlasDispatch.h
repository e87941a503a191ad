/*
 * zlvBlasDispatch.h -- what every facade routine shares: the choice of
 * back-end, the translation of the integer codes and the debug profiling.
 * Private to the facade's source files.
 */
#ifndef ZLV_BLAS_DISPATCH_H
#define ZLV_BLAS_DISPATCH_H

#include <cblas.h>
#include <stdint.h>

#include "context/zlvContext.h"
#include "context/zlvTimers.h"
#include "linalg/zlvBlas.h"

namespace zlvblas {

/* Wall-clock slot that accumulates the time spent in facade calls. */
constexpr int kBlasTimerSlot = 8;

/* Codes of the standard C interface to the BLAS. */
constexpr int kRowMajor = 101;
constexpr int kColMajor = 102;

enum class Backend { Internal, Linked, Table };

/* Picks the back-end of one call. `hasEntry` tells whether the instance's
 * table holds the routine's entry; `linkedFor4` is false for the scaling
 * routines, which use the linked CBLAS only for 1. */
inline Backend chooseBackend(const ZLV_context *ctx, bool hasEntry, bool linkedFor4 = true)
{
    const int32_t option = ctx->blasoption;
    if (option != 0 && ctx->blasLoaded != 0) {
        if (option == 1 || (option == 4 && linkedFor4)) return Backend::Linked;
        if (hasEntry) return Backend::Table;
    }
    return Backend::Internal;
}

/* The table entry of a routine, or NULL when the instance has no table. */
template <class Fn>
inline Fn tableEntry(const ZLV_context *ctx, Fn ZLV_blas_table::*member)
{
    return ctx->blasTable != nullptr ? ctx->blasTable->*member : nullptr;
}

inline bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

/* Code translation: 1 and 2 become the standard codes, anything else 0. */
inline int transCode(int code) { return code == 1 ? 111 : code == 2 ? 112 : 0; }
inline int uploCode(int code) { return code == 1 ? 121 : code == 2 ? 122 : 0; }
inline int diagCode(int code) { return code == 1 ? 132 : code == 2 ? 131 : 0; }
inline int sideCode(int code) { return code == 1 ? 141 : code == 2 ? 142 : 0; }
/* The general products hand an unknown code on unchanged. */
inline int transCodeRaw(int code) { return code == 1 ? 111 : code == 2 ? 112 : code; }

/* An enumeration of the CBLAS header holds the values 0..127; a raw code
 * outside that range is handed on as 0, which the library refuses alike. */
inline int enumRange(int v) { return v >= 0 && v <= 127 ? v : 0; }
inline CBLAS_ORDER cOrder(int v) { return static_cast<CBLAS_ORDER>(v); }
inline CBLAS_TRANSPOSE cTrans(int v) { return static_cast<CBLAS_TRANSPOSE>(enumRange(v)); }
inline CBLAS_UPLO cUplo(int v) { return static_cast<CBLAS_UPLO>(v); }
inline CBLAS_DIAG cDiag(int v) { return static_cast<CBLAS_DIAG>(v); }
inline CBLAS_SIDE cSide(int v) { return static_cast<CBLAS_SIDE>(v); }

/* Profiling of one call under debug 1: counts the call and times it in
 * wall slot 8; the destructor stops the slot on every way out. The counter
 * is updated atomically since facade routines may run on several threads of
 * one instance; the timer slot is a plain accumulator. */
class Profile {
public:
    explicit Profile(ZLV_context *ctx) : ctx_(ctx->debug == 1 ? ctx : nullptr)
    {
        if (ctx_ != nullptr) {
            if (ctx_->timers != nullptr) startTimer(ctx_->timers, kBlasTimerSlot);
            __atomic_fetch_add(&ctx_->numBlasCalls, 1, __ATOMIC_RELAXED);
        }
    }
    ~Profile()
    {
        if (ctx_ != nullptr && ctx_->timers != nullptr) stopTimer(ctx_->timers, kBlasTimerSlot);
    }
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

private:
    ZLV_context *ctx_;
};

/* Start of a vector walked with increment inc over n elements: a negative
 * increment starts at the far end. */
inline int64_t startIndex(int64_t n, int64_t inc) { return inc < 0 ? -(n - 1) * inc : 0; }

/* Element i of a strided vector of n elements (reference BLAS order). */
template <class T>
struct Strided {
    T *base;
    int64_t inc;
    int64_t start;
    Strided(T *p, int64_t n, int64_t increment) : base(p), inc(increment), start(startIndex(n, increment)) {}
    T &operator[](int64_t i) const { return base[start + i * inc]; }
};

/* Entry (i, j) of a matrix stored by columns with leading dimension ld. */
template <class T>
struct ColMajor {
    T *base;
    int64_t ld;
    T &operator()(int64_t i, int64_t j) const { return base[i + j * ld]; }
};

} // namespace zlvblas

#endif /* ZLV_BLAS_DISPATCH_H */
