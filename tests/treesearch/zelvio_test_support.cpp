/* zelvio_test_support.cpp -- the modelling-API instance of the tests. */
#include "zelvio_test_support.h"

#include <gtest/gtest.h>

namespace zelvio_test {

// Creates a context, adds one variable per entry of lo, then sets types, if given, and both
// bounds. The variable count comes from lo alone, so up and nonempty types must match its length.
ZvInstance::ZvInstance(const std::vector<double> &lo, const std::vector<double> &up, const std::vector<int> &types)
{
    EXPECT_EQ(ZV_new(&ctx), 0);
    ctx->outlev = 0;
    const int n = static_cast<int>(lo.size());
    std::vector<int> indices(lo.size());
    EXPECT_EQ(ZV_add_vars(ctx, n, indices.data()), 0);
    if (!types.empty()) {
        EXPECT_EQ(ZV_set_var_types_all(ctx, types.data()), 0);
    }
    EXPECT_EQ(ZV_set_var_lobnds_all(ctx, lo.data()), 0);
    EXPECT_EQ(ZV_set_var_upbnds_all(ctx, up.data()), 0);
}

} // namespace zelvio_test
