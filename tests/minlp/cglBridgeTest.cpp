/* cglBridgeTest.cpp -- the plain-array bridge over Cgl's clique and MIR
 * generators: what reaches the generator, the filter and the outputs. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "minlp/minlpCgl.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

struct Rows {
    std::vector<int32_t> starts, lengths, cols, types;
    std::vector<double> vals, rhs, lo, up;
    std::vector<char> sense;
    void add(std::vector<int32_t> c, std::vector<double> v, double r)
    {
        starts.push_back((int32_t)cols.size());
        lengths.push_back((int32_t)c.size());
        cols.insert(cols.end(), c.begin(), c.end());
        vals.insert(vals.end(), v.begin(), v.end());
        rhs.push_back(r);
        sense.push_back('L');
    }
};

struct Out {
    int32_t numCuts = -7, numElements = -7;
    int32_t *starts = nullptr, *lengths = nullptr, *indices = nullptr;
    double *elements = nullptr, *rhs = nullptr;
    char *sense = nullptr;
    ~Out()
    {
        std::free(starts); std::free(lengths); std::free(indices);
        std::free(elements); std::free(rhs); std::free(sense);
    }
};

int clique(const Rows &r, const std::vector<double> &x, double cliqueTol, double rhsLimit, Out *o)
{
    return zlvcgl::Cgl_Clique((int32_t)r.rhs.size(), (int32_t)x.size(), (int32_t)r.cols.size(), r.starts.data(),
                              r.lengths.data(), r.cols.data(), kEps, rhsLimit, cliqueTol, r.vals.data(), r.lo.data(),
                              r.up.data(), r.rhs.data(), r.sense.data(), x.data(), r.types.data(), 0, &o->numCuts,
                              &o->numElements, &o->starts, &o->lengths, &o->indices, &o->elements, &o->rhs, &o->sense);
}

int mir(const Rows &r, const std::vector<double> &x, Out *o)
{
    return zlvcgl::Cgl_MixedIntegerRounding((int32_t)r.rhs.size(), (int32_t)x.size(), (int32_t)r.cols.size(),
                                            r.starts.data(), r.lengths.data(), r.cols.data(), 1e20, r.vals.data(),
                                            r.lo.data(), r.up.data(), r.rhs.data(), r.sense.data(), x.data(),
                                            r.types.data(), 0, &o->numCuts, &o->numElements, &o->starts, &o->lengths,
                                            &o->indices, &o->elements, &o->rhs, &o->sense);
}

Rows triangle()
{
    Rows r;
    r.add({0, 1}, {1, 1}, 1);
    r.add({1, 2}, {1, 1}, 1);
    r.add({0, 2}, {1, 1}, 1);
    r.types = {1, 1, 1};
    r.lo = {0, 0, 0};
    r.up = {1, 1, 1};
    return r;
}

TEST(CglBridge, CliqueOfATriangleAndTheOutputLayout)
{
    Out o;
    ASSERT_EQ(clique(triangle(), {0.5, 0.5, 0.5}, 0.001, 1e20, &o), 1);
    ASSERT_EQ(o.numCuts, 1);
    EXPECT_EQ(o.numElements, 3);
    EXPECT_EQ(o.starts[0], 0);
    EXPECT_EQ(o.lengths[0], 3);
    EXPECT_EQ(o.rhs[0], 1.0);
    EXPECT_EQ(o.sense[0], 'L');
    int mask = 0;
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(o.elements[k], 1.0);
        mask |= 1 << o.indices[k];
    }
    EXPECT_EQ(mask, 7);
}

TEST(CglBridge, FilterAndNoCutOutcomes)
{
    /* A right-hand side equal to the limit is dropped: 1 returned with no
     * cut and zero-length arrays that the caller still frees. */
    Out dropped;
    EXPECT_EQ(clique(triangle(), {0.5, 0.5, 0.5}, 0.001, 1.0, &dropped), 1);
    EXPECT_EQ(dropped.numCuts, 0);
    EXPECT_EQ(dropped.numElements, 0);
    EXPECT_NE(dropped.starts, nullptr);

    /* No fractional binary: nothing found, 0 returned, outputs other than
     * the cut count untouched. */
    Out none;
    EXPECT_EQ(clique(triangle(), {0.0, 1.0, 0.0}, 0.001, 1e20, &none), 0);
    EXPECT_EQ(none.numCuts, 0);
    EXPECT_EQ(none.numElements, -7);
    EXPECT_EQ(none.starts, nullptr);
}

TEST(CglBridge, NegativeCliqueToleranceReportsUnviolatedCliques)
{
    /* At 0.3 each the triangle's clique sums to 0.9: not violated, found
     * only with the tolerance -1 of the root derivation. */
    Out strict, all;
    EXPECT_EQ(clique(triangle(), {0.3, 0.3, 0.3}, 0.001, 1e20, &strict), 0);
    ASSERT_EQ(clique(triangle(), {0.3, 0.3, 0.3}, -1.0, 1e20, &all), 1);
    EXPECT_EQ(all.numCuts, 1);
    EXPECT_EQ(all.lengths[0], 3);
    /* A general integer (type 0) never enters a clique. */
    Rows r = triangle();
    r.types[0] = 0;
    r.up[0] = 2;
    Out general;
    clique(r, {0.3, 0.3, 0.3}, -1.0, 1e20, &general);
    for (int k = 0; k < (general.numCuts > 0 ? general.numElements : 0); k++) EXPECT_NE(general.indices[k], 0);
}

/* x integer in [0, 3], s continuous in [0, 3], row x - s <= 1.5 at x = 1.5:
 * every MIR cut must cut off the point and keep every feasible point. */
TEST(CglBridge, MirCutsAreValidAndViolated)
{
    Rows r;
    r.add({0, 1}, {1, -1}, 1.5);
    r.types = {0, -1};
    r.lo = {0, 0};
    r.up = {3, 3};
    const std::vector<double> x{1.5, 0.0};
    Out o;
    ASSERT_EQ(mir(r, x, &o), 1);
    ASSERT_GE(o.numCuts, 1);
    for (int c = 0; c < o.numCuts; c++) {
        auto act = [&](double xv, double sv) {
            double a = 0;
            for (int k = o.starts[c]; k < o.starts[c] + o.lengths[c]; k++)
                a += o.elements[k] * (o.indices[k] == 0 ? xv : sv);
            return a;
        };
        EXPECT_GT(act(x[0], x[1]), o.rhs[c] + 1e-6);
        for (int xi = 0; xi <= 3; xi++)
            for (int si = 0; si <= 300; si++) {
                double sv = si / 100.0;
                if (xi - sv <= 1.5) { EXPECT_LE(act(xi, sv), o.rhs[c] + 1e-9) << "x=" << xi << " s=" << sv; }
            }
    }
    /* The same row with an infinite right-hand side takes no part. */
    r.rhs[0] = DBL_MAX;
    Out inf;
    EXPECT_EQ(mir(r, x, &inf), 0);
}

/* The generators' rows live in Clp, which cannot take every finite value:
 * a row beyond its limits takes no part (the cuts are those of the rows
 * without it), and a column bound or point beyond them gives no cut. */
TEST(CglBridge, ValuesBeyondTheLpSolversLimitsTakeNoPart)
{
    auto mirRow = [] {
        Rows r;
        r.add({0, 1}, {1, -1}, 1.5);
        r.types = {0, -1};
        r.lo = {0, 0};
        r.up = {3, 3};
        return r;
    };
    const std::vector<double> x{1.5, 0.0};
    Out plainMir, plainClique;
    ASSERT_EQ(mir(mirRow(), x, &plainMir), 1);
    ASSERT_EQ(clique(triangle(), {0.5, 0.5, 0.5}, 0.001, 1e20, &plainClique), 1);
    auto sameCuts = [](const Out &a, const Out &b) {
        if (a.numCuts != b.numCuts || a.numElements != b.numElements) return false;
        for (int c = 0; c < a.numCuts; c++)
            if (a.rhs[c] != b.rhs[c] || a.lengths[c] != b.lengths[c]) return false;
        for (int k = 0; k < a.numElements; k++)
            if (a.elements[k] != b.elements[k] || a.indices[k] != b.indices[k]) return false;
        return true;
    };
    const struct {
        const char *what;
        std::vector<double> coefs;
        double rhs;
        char sense;
    } rows[] = {
        {"an element of 1e30", {1e30, -1}, 1.5, 'L'},
        {"an element of 1e21", {1, 1e21}, 1.5, 'L'},
        {"a NaN element", {NAN, 1}, 1.5, 'L'},
        {"an upper bound at -1e25", {1, 1}, -1e25, 'L'},
        {"a lower bound at 1e25", {1, 1}, 1e25, 'G'},
        {"a NaN right-hand side", {1, 1}, NAN, 'E'},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Rows r = mirRow();
        r.add({0, 1}, row.coefs, row.rhs);
        r.sense.back() = row.sense;
        Out o;
        EXPECT_EQ(mir(r, x, &o), 1);
        EXPECT_TRUE(sameCuts(o, plainMir));
        Rows t = triangle();
        t.add({0, 1}, row.coefs, row.rhs);
        t.sense.back() = row.sense;
        Out q;
        EXPECT_EQ(clique(t, {0.5, 0.5, 0.5}, 0.001, 1e20, &q), 1);
        EXPECT_TRUE(sameCuts(q, plainClique));
    }
    const struct {
        const char *what;
        int column;
        double lo, up, x;
    } columns[] = {
        {"a lower bound at 1e25", 1, 1e25, 1e30, 1e25},
        {"an upper bound at -1e25", 1, -1e30, -1e25, -1e25},
        {"a NaN bound", 1, NAN, 3, 0},
        {"a NaN point value", 0, 0, 3, NAN},
        {"a point value of 1e30", 1, 0, 1e300, 1e30},
    };
    for (const auto &col : columns) {
        SCOPED_TRACE(col.what);
        Rows r = mirRow();
        r.lo[col.column] = col.lo;
        r.up[col.column] = col.up;
        std::vector<double> at = x;
        at[col.column] = col.x;
        Out o;
        EXPECT_EQ(mir(r, at, &o), 0);
        EXPECT_EQ(o.numCuts, 0);
        Rows t = triangle();
        t.lo[col.column] = col.lo;
        t.up[col.column] = col.up;
        std::vector<double> tx{0.5, 0.5, 0.5};
        tx[col.column] = col.x;
        Out q;
        EXPECT_EQ(clique(t, tx, 0.001, 1e20, &q), 0);
        EXPECT_EQ(q.numCuts, 0);
    }
}

} // namespace
