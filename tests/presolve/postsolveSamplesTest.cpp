/*
 * postsolveSamplesTest.cpp -- the LP and QP models of the CoinUtils sample
 * directory, read by ZV_load_mps_file and solved with ZV_solve once with
 * presolve and once without: both reach clp's optimum, and the multipliers
 * handed back make the Lagrangian gradient of the user problem vanish.
 *
 * The Lagrangian gradient c + Q x + A^T lambda + mu is computed here from
 * the returned x and multipliers and from the file as CoinUtils' own MPS
 * reader reads it (the quadratic part of share2qp from its QUADOBJ
 * section), so nothing of the library's model, presolve or postsolve
 * enters the measure.
 */
#include <gtest/gtest.h>

#include <CoinMpsIO.hpp>
#include <CoinPackedMatrix.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/zelvio.h"
#include "problemSet.h"
#include "testSupport.h"

using namespace zvproblems;

namespace {

/* The model as CoinUtils reads it, with the quadratic objective terms of
 * a QUADOBJ section (one triangle of a symmetric Q, objective
 * c'x + x'Qx/2). */
struct FileModel {
    int n = 0, m = 0;
    std::vector<double> c, xLo, xUp, cLo, cUp;
    CoinPackedMatrix byColumn;
    struct QTerm {
        int i, j;
        double v;
    };
    std::vector<QTerm> q;
};

bool readFileModel(const std::string &path, FileModel *model)
{
    CoinMpsIO mps;
    mps.messageHandler()->setLogLevel(0);
    if (mps.readMps(path.c_str(), "") != 0) return false;
    model->n = mps.getNumCols();
    model->m = mps.getNumRows();
    model->c.assign(mps.getObjCoefficients(), mps.getObjCoefficients() + model->n);
    model->xLo.assign(mps.getColLower(), mps.getColLower() + model->n);
    model->xUp.assign(mps.getColUpper(), mps.getColUpper() + model->n);
    model->cLo.assign(mps.getRowLower(), mps.getRowLower() + model->m);
    model->cUp.assign(mps.getRowUpper(), mps.getRowUpper() + model->m);
    model->byColumn = *mps.getMatrixByCol();
    /* The QUADOBJ section that follows the linear program in the file. */
    std::ifstream in(path);
    std::string line;
    bool inQuad = false;
    while (std::getline(in, line)) {
        if (line.rfind("QUADOBJ", 0) == 0) {
            inQuad = true;
            continue;
        }
        if (!inQuad) continue;
        if (line.empty() || line[0] != ' ') break;
        std::istringstream fields(line);
        std::string a, b;
        double v = 0.0;
        if (!(fields >> a >> b >> v)) return false;
        const int i = mps.columnIndex(a.c_str()), j = mps.columnIndex(b.c_str());
        if (i < 0 || j < 0) return false;
        model->q.push_back({i, j, v});
    }
    return true;
}

struct Kkt {
    double stationarity = 0.0;    /* largest entry of c + Qx + A^T lambda + mu */
    double scale = 1.0;           /* largest entry of c + Qx, at least 1 */
    double feasibility = 0.0;     /* largest bound or row violation, a row's less the rounding of its value */
    double complementarity = 0.0; /* largest multiplier times its distance to the side it belongs to */
};

/* A positive multiplier belongs to the upper side, a negative one to the
 * lower side (c + Qx + A^T lambda + mu = 0 at a minimum); one whose side
 * is infinite has the wrong sign and counts as infinitely far away. */
double sideProduct(double mult, double value, double lo, double up)
{
    const double inf = 1e20;
    if (mult > 0.0) return up >= inf ? HUGE_VAL : mult * (up - value);
    if (mult < 0.0) return lo <= -inf ? HUGE_VAL : -mult * (value - lo);
    return 0.0;
}

Kkt userKkt(const FileModel &model, const std::vector<double> &x, const std::vector<double> &lambda)
{
    const int n = model.n, m = model.m;
    std::vector<double> grad(model.c), g(n, 0.0), ax(m, 0.0);
    for (const FileModel::QTerm &t : model.q) {
        grad[t.i] += t.v * x[t.j];
        if (t.i != t.j) grad[t.j] += t.v * x[t.i];
    }
    model.byColumn.transposeTimes(lambda.data(), g.data());
    model.byColumn.times(x.data(), ax.data());
    /* A row's value is known to about eps times its terms |a_ij x_j|: on
     * finnis, whose iterates run out along its unbounded optimal face to
     * 1e10, that is 1e-5, above the tolerance of 1e-6 asked. Four rounding
     * units are allowed, as the solver allows them. */
    std::vector<double> terms(m, 0.0);
    for (int j = 0; j < n; ++j) {
        const CoinBigIndex start = model.byColumn.getVectorStarts()[j];
        const int length = model.byColumn.getVectorLengths()[j];
        for (CoinBigIndex k = start; k < start + length; ++k)
            terms[model.byColumn.getIndices()[k]] += std::fabs(model.byColumn.getElements()[k] * x[j]);
    }
    Kkt k;
    for (int j = 0; j < n; ++j) {
        k.scale = std::max(k.scale, std::fabs(grad[j]));
        k.stationarity = std::max(k.stationarity, std::fabs(grad[j] + g[j] + lambda[m + j]));
        k.feasibility = std::max({k.feasibility, model.xLo[j] - x[j], x[j] - model.xUp[j]});
        k.complementarity =
            std::max(k.complementarity, std::fabs(sideProduct(lambda[m + j], x[j], model.xLo[j], model.xUp[j])));
    }
    for (int i = 0; i < m; ++i) {
        const double rounding = 4.0 * DBL_EPSILON * (terms[i] + std::fabs(ax[i]));
        k.feasibility = std::max({k.feasibility, model.cLo[i] - ax[i] - rounding, ax[i] - model.cUp[i] - rounding});
        k.complementarity =
            std::max(k.complementarity, std::fabs(sideProduct(lambda[i], ax[i], model.cLo[i], model.cUp[i])));
    }
    return k;
}

struct SampleRun {
    CapturedOutput out;
    int rc = 0, status = 0;
    double obj = NAN;
    std::vector<double> x, lambda;

    /* absTol: the absolute feasibility and optimality tolerances (the
     * relative ones stay at 1e-8). */
    SampleRun(const std::string &path, int presolve, int n, int m, const char *absFeasTol = "1e-8",
              const char *absOptTol = "1e-8")
    {
        ZLV_context *ctx = nullptr;
        EXPECT_EQ(ZV_new(&ctx), 0);
        ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
        EXPECT_EQ(ZV_load_mps_file(ctx, path.c_str()), 0);
        const char *options[][2] = {{"outlev", "1"},          {"algorithm", "direct"}, {"opttol", "1e-8"},
                                    {"opttol_abs", absOptTol}, {"feastol", "1e-8"},    {"feastol_abs", absFeasTol}};
        for (const auto &o : options) EXPECT_EQ(ZV_set_char_param_by_name(ctx, o[0], o[1]), 0) << o[0];
        EXPECT_EQ(ZV_set_int_param_by_name(ctx, "presolve", presolve), 0);
        rc = ZV_solve(ctx);
        x.assign(static_cast<size_t>(n), 0.0);
        lambda.assign(static_cast<size_t>(m + n), 0.0);
        EXPECT_EQ(ZV_get_solution(ctx, &status, &obj, x.data(), lambda.data()), 0);
        ZV_free(&ctx);
    }
};

TEST(PostsolveSamples, SameOptimumAndStationaryMultipliers)
{
    /* The reader takes share2qp's QUADOBJ section, which clp's program
     * does not: its reference is the QP's optimum (-400.922549914, the
     * same model solved by Ipopt). */
    const double share2qpQp = -400.922549914;
    std::vector<ClpOptimum> rows;
    std::string error;
    ASSERT_TRUE(readClpTable(clpTablePath(), &rows, &error)) << error;
    for (const ClpOptimum &row : rows) {
        const std::string path = std::string(sampleDataDir()) + "/" + row.file;
        FileModel model;
        ASSERT_TRUE(readFileModel(path, &model)) << row.file;
        if (row.file == "share2qp.mps") {
            ASSERT_FALSE(model.q.empty());
        }
        for (int presolve : {1, 0}) {
            SCOPED_TRACE(row.file + (presolve ? " presolved" : " not presolved"));
            /* finnis' rows cannot be met to 1e-8 absolute at its scale
             * (values of 1e4 and more, entries up to 4e3). */
            const bool finnis = row.file == "finnis.mps";
            const SampleRun run(path, presolve, model.n, model.m, finnis ? "1e-6" : "1e-8",
                                finnis ? "1e-4" : "1e-8");
            if (row.infeasible) {
                EXPECT_LE(run.rc, -200);
                EXPECT_GE(run.rc, -205);
                continue;
            }
            EXPECT_EQ(run.out.text.find("Zelvio presolve eliminated") != std::string::npos, presolve == 1);
            const double reference = row.file == "share2qp.mps" ? share2qpQp : row.objective;
            EXPECT_EQ(run.rc, 0) << run.out.text;
            if (run.rc != 0) continue;
            EXPECT_TRUE(agreesWith(run.obj, reference, 1e-6)) << run.obj << " vs " << reference;
            const Kkt k = userKkt(model, run.x, run.lambda);
            EXPECT_LT(k.stationarity, 1e-8 * k.scale);
            EXPECT_LT(k.feasibility, 1e-6);
            /* A multiplier of the wrong sign counts as infinitely far from
             * its side; the rest is the run's own complementarity. */
            EXPECT_LT(k.complementarity, 1e-4 * k.scale);
        }
    }
}

/* galenet is infeasible, and presolve proves it before any algorithm
 * runs. By hand: the singleton rows D6 and D8 fix T46 = 10 and T58 = 30,
 * so row NODE5 (T25 + T35 - T57 - T58 = 0, with T25, T35 <= 10 and
 * T57 >= 0) reaches at most 10 + 10 - 0 - 30 = -10: ten short of 0. */
TEST(PostsolveSamples, PresolveProvesGalenetInfeasible)
{
    ZLV_context *ctx = nullptr;
    ASSERT_EQ(ZV_new(&ctx), 0);
    CapturedOutput out;
    ZV_set_puts_callback(ctx, &CapturedOutput::callback, &out);
    ASSERT_EQ(ZV_load_mps_file(ctx, (std::string(sampleDataDir()) + "/galenet.mps").c_str()), 0);
    EXPECT_EQ(ZV_solve(ctx), -204);
    EXPECT_NE(out.text.find("Zelvio presolver has deduced that constraint NODE5 cannot be satisfied.\n"),
              std::string::npos)
        << out.text;
    int component = 0, index = 0, code = 0;
    double amount = 0.0;
    EXPECT_EQ(ZV_get_presolve_error(ctx, &component, &index, &code, &amount), 1);
    EXPECT_EQ(component, 3);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(code, -204);
    EXPECT_DOUBLE_EQ(amount, 10.0);
    ZV_free(&ctx);
}

} // namespace
