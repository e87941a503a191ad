/*
 * qvrxMipFunctionRows.cpp -- the solve of a problem with piecewise-linear
 * and general constraints (store/qvrxFunctionRows.cpp keeps them).
 *
 * A piecewise-linear constraint makes column y follow column x along
 * breakpoints (x_k, y_k) with x_k not decreasing (equal x_k give a jump);
 * x stays within the first and last breakpoint. A general constraint makes
 * its resultant column the maximum, minimum, logical and, logical or of
 * input columns (maximum and minimum also of constant values) or the
 * absolute value of one column.
 *
 * A problem holding either is solved as a MIP of a copy in which each is
 * written out: a piecewise-linear constraint as weights on its breakpoints
 * (a set of type 2 over them, summing to 1), a maximum or minimum as rows
 * bounding the resultant on one side and one binary per input choosing the
 * input it equals (indicator rows), an absolute value the same way with
 * its two signs, and and/or as their linear descriptions over binary
 * columns. The copy's solution, restricted to the problem's columns, is
 * the problem's.
 */
#include <algorithm>
#include <cmath>

#include "mip/qvrxMip.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

/* ---- The written-out copy ------------------------------------------------ */

struct Builder {
    QVRXprob q;
    int rc = 0;

    int cols() const { return q->lp->numberColumns(); }
    int rows() const { return q->lp->numberRows(); }

    int addCol(double lo, double up, char type = 'C')
    {
        if (rc != 0) return -1;
        const int64_t start[2] = {0, 0};
        const double zero = 0.0;
        rc = QVRXaddcols64(q, 1, 0, &zero, start, nullptr, nullptr, &lo, &up);
        const int j = cols() - 1;
        if (rc == 0 && type != 'C') rc = QVRXchgcoltype(q, 1, &j, &type);
        return j;
    }
    int addRow(char type, double rhs, const std::vector<int> &cols, const std::vector<double> &coef)
    {
        if (rc != 0) return -1;
        const int64_t start[2] = {0, static_cast<int64_t>(cols.size())};
        rc = QVRXaddrows64(q, 1, static_cast<int64_t>(cols.size()), &type, &rhs, nullptr, start, cols.data(),
                           coef.data());
        return rows() - 1;
    }
    /* Row active when column z is 1 (complement 1) or 0 (-1). */
    void indicator(int row, int z, int complement)
    {
        if (rc == 0) rc = QVRXsetindicators(q, 1, &row, &z, &complement);
    }
    void sos2(const std::vector<int> &cols)
    {
        if (rc != 0) return;
        std::vector<double> refs(cols.size());
        for (size_t k = 0; k < refs.size(); ++k) refs[k] = static_cast<double>(k + 1);
        const char type = '2';
        const int64_t start[2] = {0, static_cast<int64_t>(cols.size())};
        rc = QVRXaddsets64(q, 1, static_cast<int64_t>(cols.size()), &type, start, cols.data(), refs.data());
    }
};

void writePwl(Builder &b, const qvrx::PwlCons &f)
{
    const size_t k = f.x.size();
    std::vector<int> lambda;
    for (size_t i = 0; i < k; ++i) lambda.push_back(b.addCol(0.0, 1.0));
    std::vector<double> ones(k, 1.0), xs(1, 1.0), ys(1, 1.0);
    std::vector<int> xc(1, f.col), yc(1, f.res);
    for (size_t i = 0; i < k; ++i) {
        xc.push_back(lambda[i]);
        xs.push_back(-f.x[i]);
        yc.push_back(lambda[i]);
        ys.push_back(-f.y[i]);
    }
    b.addRow('E', 1.0, lambda, ones);
    b.addRow('E', 0.0, xc, xs);
    b.addRow('E', 0.0, yc, ys);
    if (k > 2) b.sos2(lambda);
}

/* y >= each input (maximum; <= for the minimum) and, for one chosen input,
 * y <= it (>= it). */
void writeMaxMin(Builder &b, const qvrx::GenCons &g, bool max)
{
    const char bound = max ? 'G' : 'L', choose = max ? 'L' : 'G';
    std::vector<int> pick;
    for (int col : g.cols) {
        b.addRow(bound, 0.0, {g.res, col}, {1.0, -1.0});
        const int z = b.addCol(0.0, 1.0, 'B');
        b.indicator(b.addRow(choose, 0.0, {g.res, col}, {1.0, -1.0}), z, 1);
        pick.push_back(z);
    }
    for (double v : g.vals) {
        b.addRow(bound, v, {g.res}, {1.0});
        const int z = b.addCol(0.0, 1.0, 'B');
        b.indicator(b.addRow(choose, v, {g.res}, {1.0}), z, 1);
        pick.push_back(z);
    }
    b.addRow('E', 1.0, pick, std::vector<double>(pick.size(), 1.0));
}

void writeGen(Builder &b, const qvrx::GenCons &g)
{
    const int n = static_cast<int>(g.cols.size());
    switch (g.type) {
    case QVRX_GENCONS_MAX: writeMaxMin(b, g, true); break;
    case QVRX_GENCONS_MIN: writeMaxMin(b, g, false); break;
    case QVRX_GENCONS_ABS: {
        const int x = g.cols[0];
        b.addRow('G', 0.0, {g.res, x}, {1.0, -1.0});
        b.addRow('G', 0.0, {g.res, x}, {1.0, 1.0});
        const int z = b.addCol(0.0, 1.0, 'B');
        b.indicator(b.addRow('L', 0.0, {g.res, x}, {1.0, -1.0}), z, 1);
        b.indicator(b.addRow('L', 0.0, {g.res, x}, {1.0, 1.0}), z, -1);
        break;
    }
    case QVRX_GENCONS_AND: {
        std::vector<int> cols{g.res};
        std::vector<double> coef{1.0};
        for (int x : g.cols) {
            b.addRow('L', 0.0, {g.res, x}, {1.0, -1.0});
            cols.push_back(x);
            coef.push_back(-1.0);
        }
        b.addRow('G', 1.0 - n, cols, coef);
        break;
    }
    case QVRX_GENCONS_OR: {
        std::vector<int> cols{g.res};
        std::vector<double> coef{1.0};
        for (int x : g.cols) {
            b.addRow('G', 0.0, {g.res, x}, {1.0, -1.0});
            cols.push_back(x);
            coef.push_back(-1.0);
        }
        b.addRow('L', 0.0, cols, coef);
        break;
    }
    default: break;
    }
}

/* The columns the logical constraints need binary. */
void makeBinary(Builder &b, const std::vector<qvrx::GenCons> &gens)
{
    std::vector<int> cols;
    for (const qvrx::GenCons &g : gens) {
        if (g.type != QVRX_GENCONS_AND && g.type != QVRX_GENCONS_OR) continue;
        cols.push_back(g.res);
        cols.insert(cols.end(), g.cols.begin(), g.cols.end());
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int j : cols) {
        const char t = b.q->colType[static_cast<size_t>(j)];
        if (t == 'B' || t == 'I') continue;
        const char binary = 'B';
        if (b.rc == 0) b.rc = QVRXchgcoltype(b.q, 1, &j, &binary);
    }
}

} // namespace

namespace qvrx {

int optimizeWrittenOut(const Call &c, const char *flags)
{
    qvrx_problem &p = c.p;
    const char *what = "the written-out problem";
    ScratchProblem scratch;
    if (int rc = scratch.create(c, what, &p, p.name.c_str())) return rc;
    QVRXprob q = scratch.get();
    q->pwls.clear();
    q->gencons.clear();
    Builder b{q};
    for (const PwlCons &f : p.pwls) writePwl(b, f);
    makeBinary(b, p.gencons);
    for (const GenCons &g : p.gencons) writeGen(b, g);
    if (b.rc != 0) return scratch.fail(c, what, b.rc);
    print(&p, 1, 41, "%s: %zu piecewise-linear and %zu general constraints written out as %d rows and %d columns",
          p.name.c_str(), p.pwls.size(), p.gencons.size(), b.rows() - c.rows(), b.cols() - c.cols());
    if (int rc = QVRXmipoptimize(q, flags)) return scratch.fail(c, what, rc);
    const int n = c.cols();
    clearResults(p);
    p.lpStatus = q->lpStatus;
    p.mipStatus = q->mipStatus;
    p.solveStatus = q->solveStatus;
    p.solStatus = q->solStatus;
    p.stopStatus = q->stopStatus;
    p.iterations = q->iterations;
    p.nodes = q->nodes;
    p.mipSols = q->mipSols;
    p.bestBound = q->bestBound;
    p.lpObjective = q->lpObjective;
    if (q->mipX.size() >= static_cast<size_t>(n)) {
        p.mipX.assign(q->mipX.begin(), q->mipX.begin() + n);
        p.mipObjective = q->mipObjective;
    }
    return 0;
}

} // namespace qvrx
