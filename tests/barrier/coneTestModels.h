/*
 * coneTestModels.h -- a modelling-API instance for the cone tests: print
 * output captured, variables free until a test bounds them, options set by
 * name, solved through ZV_solve.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zelvio.h"
#include "testSupport.h"

namespace conetest {

struct Model {
    ZLV_context *ctx = nullptr;
    CapturedOutput out;
    int n = 0;
    Model()
    {
        EXPECT_EQ(ZV_new(&ctx), 0);
        EXPECT_EQ(ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out), 0);
    }
    ~Model() { ZV_free(&ctx); }
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    void vars(int count)
    {
        std::vector<int> idx(static_cast<size_t>(count));
        ASSERT_EQ(ZV_add_vars(ctx, count, idx.data()), 0);
        n = count;
        for (int j = 0; j < count; ++j) ASSERT_EQ(ZV_set_var_lobnd(ctx, j, -ZV_INFBOUND), 0);
    }
    void cons(int count)
    {
        std::vector<int> idx(static_cast<size_t>(count));
        ASSERT_EQ(ZV_add_cons(ctx, count, idx.data()), 0);
    }
    void intOption(const char *name, int value) { ASSERT_EQ(ZV_set_int_param_by_name(ctx, name, value), 0) << name; }
    void doubleOption(const char *name, double value)
    {
        ASSERT_EQ(ZV_set_double_param_by_name(ctx, name, value), 0) << name;
    }
    /* An objective held to 1e-7 needs an optimality tolerance below it: at
     * the default 1e-6 a run may end correctly with its objective some
     * 1e-7 off (the last step's size depends on the rounding of the
     * factorizations before it). */
    void tightOptimality()
    {
        doubleOption("opttol", 1e-8);
        doubleOption("opttol_abs", 1e-8);
    }
    int solve() { return ZV_solve(ctx); }
    double objective()
    {
        double obj = NAN;
        int status = 0;
        EXPECT_EQ(ZV_get_solution(ctx, &status, &obj, nullptr, nullptr), 0);
        return obj;
    }
    std::vector<double> x()
    {
        std::vector<double> v(static_cast<size_t>(n));
        EXPECT_EQ(ZV_get_solution(ctx, nullptr, nullptr, v.data(), nullptr), 0);
        return v;
    }
};

} // namespace conetest
