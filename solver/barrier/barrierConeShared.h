/*
 * barrierConeShared.h -- what cone recognition and the reformulation of
 * L2-norm constraints share: the index maps between the user's and the
 * internal problem, the head constant and the checks of the L2-norm
 * records, and the Jacobian term lists of the optimality error. Internal
 * to barrierConeSetup.cpp and barrierConeReform.cpp.
 */
#ifndef BARRIER_CONE_SHARED_H
#define BARRIER_CONE_SHARED_H

#include <stdint.h>

#include <algorithm>

#include "context/zlvContext.h"

namespace conesetup {

constexpr double kInfinity = 1.7976931348623157e308;

template <class T>
uint64_t atLeastOne(T n)
{
    return static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(n), 1));
}

/* varMap (user variable -> internal or -1), conMap (user constraint ->
 * internal or -1; a split two-sided row -> its appended upper row), appCon
 * (the inverse) and linCount (nonzero linear terms on kept variables per
 * internal constraint), freed with the record. */
struct IndexMaps {
    ZLV_context *ctx;
    int32_t *varMap = nullptr;
    int32_t *conMap = nullptr;
    int32_t *appCon = nullptr;
    int32_t *linCount = nullptr;
    explicit IndexMaps(ZLV_context *c) : ctx(c) {}
    ~IndexMaps();
    IndexMaps(const IndexMaps &) = delete;
    IndexMaps &operator=(const IndexMaps &) = delete;
    void build();
    int32_t mapCon(int32_t i) const { return (i >= 0 && i < ctx->app_m) ? conMap[i] : -1; }
};

/* Head constant of an L2-norm constraint: its upper bound (unscaled) less
 * its constant. */
double headConstant(const ZLV_context *ctx, int32_t k, int32_t userCon);
/* One record per internal constraint, no finite lower bound, and no
 * negative head constant without linear terms: 0, -507 or -204 (return
 * code and solve state set, message printed for -204). recOfCon receives
 * the record of each internal constraint. */
int checkL2Records(ZLV_context *ctx, const IndexMaps &maps, int32_t *recOfCon);
void buildTerms(ZLV_context *ctx, ZLV_cone_terms &t, int64_t count, const int32_t *cols, const double *coefs,
                const int32_t *rows);
void freeTerms(ZLV_cone_terms &t);

} // namespace conesetup

#endif /* BARRIER_CONE_SHARED_H */
