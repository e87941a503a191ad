/* zelvio_test_support.h -- contexts for the building blocks of the NLP
 * branch and bound: a zeroed record whose arrays point into vectors of the
 * test (for code that only reads fields), and an instance of the modelling
 * API (for code that goes through the ZV_ functions). */
#pragma once

#include <memory>
#include <vector>

#include "api/zelvio.h"
#include "context/zlvContext.h"

namespace zelvio_test {

/* Fill the vectors, then bind(): n, m and nnzJ follow their sizes, empty
 * optional vectors stay absent (null). */
struct PlainProblem {
    std::vector<int32_t> type;
    std::vector<double> x, lo, up, lo_tight, up_tight, grad;
    std::vector<int32_t> priorities;
    std::vector<double> c_lo, c_up;
    std::vector<int32_t> jac_cons, jac_vars;
    std::vector<double> jac;
    std::unique_ptr<ZLV_context> record = std::make_unique<ZLV_context>();

    ZLV_context &bind()
    {
        ZLV_context &c = *record;
        c.app_n = static_cast<int32_t>(x.size());
        c.app_m = static_cast<int32_t>(c_lo.size());
        c.app_nnzJ = static_cast<int64_t>(jac.size());
        c.app_x = x.data();
        c.app_xType = type.data();
        c.app_xLoBnds = lo.data();
        c.app_xUpBnds = up.data();
        c.app_xLoTight = lo_tight.empty() ? nullptr : lo_tight.data();
        c.app_xUpTight = up_tight.empty() ? nullptr : up_tight.data();
        c.app_objGrad = grad.empty() ? nullptr : grad.data();
        c.branchPriorities = priorities.empty() ? nullptr : priorities.data();
        c.numBranchPriorities = static_cast<int32_t>(priorities.size());
        c.app_cLoBnds = c_lo.data();
        c.app_cUpBnds = c_up.data();
        c.app_jacIndexCons = jac_cons.data();
        c.app_jacIndexVars = jac_vars.data();
        c.app_jac = jac.data();
        if (c.mip_integer_tol == 0.0) c.mip_integer_tol = 1e-8;
        if (c.bndrange == 0.0) c.bndrange = 1e20;
        return c;
    }
};

/* An instance of the modelling API with n variables of the given bounds and
 * types; freed by the destructor. */
struct ZvInstance {
    ZLV_context *ctx = nullptr;
    ZvInstance(const std::vector<double> &lo, const std::vector<double> &up, const std::vector<int> &types = {});
    ~ZvInstance() { ZV_free(&ctx); }
    ZvInstance(const ZvInstance &) = delete;
    ZvInstance &operator=(const ZvInstance &) = delete;
};

} // namespace zelvio_test
