/*
 * mipCsvTest.cpp -- the CSV summary of a mixed-integer solve, read back by
 * Python's csv module: whatever method solves it, the file holds one header
 * and one row for the caller's solve (none for the searches' continuous
 * sub-solves, which inherit the caller's options), with the problem's
 * integer and binary counts, the node count the getter reports, and
 * slv_feas 1 because an incumbent was found. Appending (outappend 1) makes
 * any row of a sub-solve stay in the file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "minlpSuite.h"
#include "testSupport.h"

TEST(MipCsv, OneRowForTheCallersSolveUnderEveryMethod)
{
    const minlpsuite::Model model = minlpsuite::expo();
    const minlpsuite::Reference reference = minlpsuite::referenceOptimum(model);
    ASSERT_TRUE(reference.feasible);
    for (int method = 1; method <= 4; ++method) {
        SCOPED_TRACE("mip_method " + std::to_string(method));
        TempDir dir;
        minlpsuite::Instance inst;
        ASSERT_EQ(minlpsuite::build(model, inst), 0);
        ZLV_context *ctx = inst.ctx;
        ASSERT_EQ(ZV_set_int_param_by_name(ctx, "mip_method", method), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(ctx, "out_csvinfo", 1), 0);
        ASSERT_EQ(ZV_set_int_param_by_name(ctx, "outappend", 1), 0);
        ASSERT_EQ(ZV_set_char_param_by_name(ctx, "outdir", dir.path().c_str()), 0);
        const int rc = ZV_solve(ctx);

        int nodes = -1;
        double incumbent = 0.0, objective = 0.0;
        ASSERT_EQ(ZV_get_mip_number_nodes(ctx, &nodes), 0);
        ASSERT_EQ(ZV_get_mip_incumbent_obj(ctx, &incumbent), 0) << "no incumbent";
        ASSERT_EQ(ZV_get_obj_value(ctx, &objective), 0);
        /* The branch and bound methods are exact on this convex model; the
         * mixed-integer SQP method is a heuristic and need not be. */
        if (method != 3) {
            EXPECT_EQ(rc, 0);
            EXPECT_NEAR(objective, reference.obj, 1e-6);
            EXPECT_GT(nodes, 0);
        }

        const CsvRows rows = parseCsvWithPython(dir, dir.file("zelvio_solve.csv"));
        std::string summary; /* what each line is, should there be too many */
        for (size_t r = 1; r < rows.size(); ++r)
            summary += csvField(rows, r, "pb_type") + " n=" + csvField(rows, r, "pb_n") +
                       " nodes=" + csvField(rows, r, "slv_nodes") + "\n";
        ASSERT_EQ(rows.size(), 2u) << summary;
        EXPECT_EQ(rows[0][0], "zlv_version");
        EXPECT_EQ(rows[0].size(), rows[1].size());
        EXPECT_EQ(csvField(rows, 1, "pb_n"), "4");
        EXPECT_EQ(csvField(rows, 1, "pb_m"), "2");
        EXPECT_EQ(csvField(rows, 1, "pb_bin"), "2");
        EXPECT_EQ(csvField(rows, 1, "pb_int"), "1");
        EXPECT_EQ(csvField(rows, 1, "pb_type"), "minlp");
        EXPECT_EQ(csvField(rows, 1, "slv_rc"), std::to_string(rc));
        EXPECT_EQ(csvField(rows, 1, "slv_feas"), "1");
        EXPECT_EQ(csvField(rows, 1, "slv_nodes"), std::to_string(nodes));
        EXPECT_NEAR(std::stod(csvField(rows, 1, "slv_obj")), objective, 1e-12 * (1.0 + std::fabs(objective)));
        EXPECT_EQ(csvField(rows, 1, "opt_mip_method"), std::to_string(method));
    }
}
