/*
 * qvrxBasis.cpp -- the simplex basis: statuses, loading, the presolved
 * forms (the problem itself, since none stays presolved), solves with the
 * basis matrix, the pivot order and the candidates of a pivot.
 *
 * Variables in the combined numbering: row i's slack s_i = rhs_i - a_i'x is
 * variable i (there are no spare rows), column j is variable rows + j. The
 * basis matrix B has the columns of the basic variables in pivot order:
 * A's column for a basic column, the unit column e_i for a basic slack
 * (a_i'x + s_i = rhs_i). The pivot order is the basic variables by
 * ascending combined index.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "CoinFactorization.hpp"
#include "CoinIndexedVector.hpp"
#include "lp/qvrxLp.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

int statusOf(ClpSimplex::Status s)
{
    switch (s) {
    case ClpSimplex::isFree:
    case ClpSimplex::basic: return QVRX_BASIS_BASIC;
    case ClpSimplex::atUpperBound: return QVRX_BASIS_NONBASIC_UPPER;
    case ClpSimplex::superBasic: return QVRX_BASIS_SUPERBASIC;
    default: return QVRX_BASIS_NONBASIC_LOWER;
    }
}

int getBasis(QVRXprob prob, const char *fn, int rowstat[], int colstat[])
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        const ClpSimplex &lp = *c.p.lp;
        if (colstat != nullptr)
            for (int j = 0; j < c.cols(); ++j) colstat[j] = statusOf(lp.getColumnStatus(j));
        if (rowstat != nullptr)
            for (int i = 0; i < c.rows(); ++i) rowstat[i] = statusOf(lp.getRowStatus(i));
        return 0;
    });
}

int loadBasis(QVRXprob prob, const char *fn, const int rowstat[], const int colstat[])
{
    return qvrx::change(prob, fn, [&](const qvrx::Call &c) {
        if (rowstat == nullptr || colstat == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "a status array is NULL");
        for (int j = 0; j < c.cols(); ++j)
            if (colstat[j] < 0 || colstat[j] > 3) return c.fail(QVRX_ERR_ARGUMENT, "column %d has the status %d", j, colstat[j]);
        for (int i = 0; i < c.rows(); ++i)
            if (rowstat[i] < 0 || rowstat[i] > 3) return c.fail(QVRX_ERR_ARGUMENT, "row %d has the status %d", i, rowstat[i]);
        static const ClpSimplex::Status kStatus[] = {ClpSimplex::atLowerBound, ClpSimplex::basic,
                                                     ClpSimplex::atUpperBound, ClpSimplex::superBasic};
        ClpSimplex &lp = *c.p.lp;
        for (int j = 0; j < c.cols(); ++j) lp.setColumnStatus(j, kStatus[colstat[j]]);
        for (int i = 0; i < c.rows(); ++i) lp.setRowStatus(i, kStatus[rowstat[i]]);
        c.p.freshLoad = false;
        return 0;
    });
}

/* The factorised basis matrix of the problem's current basis. */
struct Basis {
    std::vector<int> basic;      /* combined indices in pivot order */
    std::vector<int> pivotRow;   /* CoinFactorization's row of each basic */
    CoinFactorization factor;
};

bool isBasic(const ClpSimplex &lp, int k)
{
    const int m = lp.numberRows();
    return (k < m ? lp.getRowStatus(k) : lp.getColumnStatus(k - m)) == ClpSimplex::basic;
}

/* A's column of variable k: the unit column for a slack. */
void columnOf(const ClpSimplex &lp, int k, std::vector<std::pair<int, double>> &out)
{
    out.clear();
    const int m = lp.numberRows();
    if (k < m) {
        out.emplace_back(k, 1.0);
        return;
    }
    const CoinPackedMatrix *a = lp.matrix();
    const int j = k - m;
    if (a == nullptr || j >= a->getMajorDim()) return;
    const CoinBigIndex s = a->getVectorStarts()[j];
    for (CoinBigIndex e = s; e < s + a->getVectorLengths()[j]; ++e)
        if (a->getElements()[e] != 0.0) out.emplace_back(a->getIndices()[e], a->getElements()[e]);
}

int factorise(const qvrx::Call &c, Basis &b)
{
    std::unique_lock<std::recursive_mutex> whole;
    if (int rc = qvrx::lockForWholeRead(c, c.p, whole)) return rc;
    const ClpSimplex &lp = *c.p.lp;
    const int m = c.rows(), total = m + c.cols();
    for (int k = 0; k < total; ++k)
        if (isBasic(lp, k)) b.basic.push_back(k);
    if (static_cast<int>(b.basic.size()) != m)
        return c.fail(QVRX_ERR_SOLVER, "the basis has %d basic variables for %d rows", static_cast<int>(b.basic.size()), m);
    if (m == 0) return 0;
    std::vector<int> rows, cols;
    std::vector<double> vals;
    std::vector<std::pair<int, double>> col;
    for (int pos = 0; pos < m; ++pos) {
        columnOf(lp, b.basic[pos], col);
        for (const auto &e : col) {
            rows.push_back(e.first);
            cols.push_back(pos);
            vals.push_back(e.second);
        }
    }
    const int nz = static_cast<int>(vals.size());
    b.pivotRow.assign(static_cast<size_t>(m), -1);
    b.factor.setDenseThreshold(0);
    const int rc = b.factor.factorize(m, m, nz, 4 * nz + 10 * m, 4 * nz + 10 * m, rows.data(), cols.data(), vals.data(),
                                      b.pivotRow.data(), 4.0);
    if (rc != 0) return c.fail(QVRX_ERR_SOLVER, "the basis matrix is singular");
    return 0;
}

/* B x = v: v by rows in, x by pivot position out. */
void ftran(Basis &b, double v[], int m)
{
    CoinIndexedVector work, region;
    work.reserve(m);
    region.reserve(m);
    for (int i = 0; i < m; ++i)
        if (v[i] != 0.0) region.insert(i, v[i]);
    b.factor.updateColumn(&work, &region);
    const double *d = region.denseVector();
    for (int pos = 0; pos < m; ++pos) v[pos] = d[b.pivotRow[pos]];
}

/* B'y = v: v by pivot position in, y by rows out. */
void btran(Basis &b, double v[], int m)
{
    CoinIndexedVector work, region;
    work.reserve(m);
    region.reserve(m);
    for (int pos = 0; pos < m; ++pos)
        if (v[pos] != 0.0) region.insert(b.pivotRow[pos], v[pos]);
    b.factor.updateColumnTranspose(&work, &region);
    const double *d = region.denseVector();
    for (int i = 0; i < m; ++i) v[i] = d[i];
}

int transform(QVRXprob prob, const char *fn, double vec[], bool forward)
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        if (int rc = c.needArray(vec, c.rows(), "the vector")) return rc;
        Basis b;
        if (int rc = factorise(c, b)) return rc;
        if (forward) ftran(b, vec, c.rows());
        else btran(b, vec, c.rows());
        return 0;
    });
}

/* Values, bounds and reduced costs of every variable, combined numbering. */
struct Variables {
    std::vector<double> value, lower, upper, dj;
};

Variables variablesOf(const qvrx_problem &p)
{
    const ClpSimplex &lp = *p.lp;
    const int m = lp.numberRows(), n = lp.numberColumns();
    Variables v;
    for (int i = 0; i < m; ++i) {
        /* s_i = rhs_i - a_i'x lies in [rhs_i - up_i, rhs_i - lo_i]. */
        v.value.push_back(p.rhs[i] - lp.getRowActivity()[i]);
        v.lower.push_back(p.rhs[i] - qvrx::fromClp(lp.getRowUpper()[i]));
        v.upper.push_back(p.rhs[i] - qvrx::fromClp(lp.getRowLower()[i]));
        v.dj.push_back(-lp.getRowPrice()[i]);
    }
    for (int j = 0; j < n; ++j) {
        v.value.push_back(lp.getColSolution()[j]);
        v.lower.push_back(qvrx::fromClp(lp.getColLower()[j]));
        v.upper.push_back(qvrx::fromClp(lp.getColUpper()[j]));
        v.dj.push_back(lp.getReducedCost()[j]);
    }
    return v;
}

} // namespace

extern "C" {

int QVRXgetbasis(QVRXprob prob, int rowstat[], int colstat[])
{
    return getBasis(prob, "QVRXgetbasis", rowstat, colstat);
}

int QVRXgetpresolvebasis(QVRXprob prob, int rowstat[], int colstat[])
{
    return getBasis(prob, "QVRXgetpresolvebasis", rowstat, colstat);
}

/* A test build leaves this entry out to stand for an incomplete library. */
#ifndef QVRX_TEST_OMIT_LOADBASIS
int QVRXloadbasis(QVRXprob prob, const int rowstat[], const int colstat[])
{
    return loadBasis(prob, "QVRXloadbasis", rowstat, colstat);
}
#endif

int QVRXloadpresolvebasis(QVRXprob prob, const int rowstat[], const int colstat[])
{
    return loadBasis(prob, "QVRXloadpresolvebasis", rowstat, colstat);
}

int QVRXgetbasisval(QVRXprob prob, int row, int col, int *p_rowstat, int *p_colstat)
{
    /* A row or column of -1 is not wanted. */
    return qvrx::run(prob, "QVRXgetbasisval", [&](const qvrx::Call &c) {
        const bool wantRow = p_rowstat != nullptr && row != -1, wantCol = p_colstat != nullptr && col != -1;
        if (wantRow)
            if (int rc = c.checkRow(row)) return rc;
        if (wantCol)
            if (int rc = c.checkCol(col)) return rc;
        if (wantRow) *p_rowstat = statusOf(c.p.lp->getRowStatus(row));
        if (wantCol) *p_colstat = statusOf(c.p.lp->getColumnStatus(col));
        return 0;
    });
}

int QVRXgetpresolvemap(QVRXprob prob, int rowmap[], int colmap[])
{
    return qvrx::run(prob, "QVRXgetpresolvemap", [&](const qvrx::Call &c) {
        if (rowmap != nullptr)
            for (int i = 0; i < c.rows(); ++i) rowmap[i] = i;
        if (colmap != nullptr)
            for (int j = 0; j < c.cols(); ++j) colmap[j] = j;
        return 0;
    });
}

int QVRXpresolverow(QVRXprob prob, char rowtype, int norigcoefs, const int origcolind[], const double origrowcoef[],
                    double origrhs, int maxcoefs, int *p_ncoefs, int colind[], double rowcoef[], double *p_rhs,
                    int *p_status)
{
    /* The presolved problem is the problem itself: the row comes back with
     * its entries of one column summed and zeros dropped, in column order.
     * status 0: the row is given; -1: it does not fit in maxcoefs. */
    return qvrx::run(prob, "QVRXpresolverow", [&](const qvrx::Call &c) {
        if (!qvrx::validRowType(rowtype) || rowtype == 'N' || rowtype == 'R')
            return c.fail(QVRX_ERR_ARGUMENT, "the row type '%c' is not L, G or E", rowtype);
        if (int rc = c.checkCols(norigcoefs, origcolind)) return rc;
        if (int rc = c.needArray(origrowcoef, norigcoefs, "the coefficient array")) return rc;
        if (p_ncoefs == nullptr || p_rhs == nullptr || p_status == nullptr)
            return c.fail(QVRX_ERR_ARGUMENT, "a result cell is NULL");
        std::map<int, double> row;
        for (int k = 0; k < norigcoefs; ++k) row[origcolind[k]] += origrowcoef[k];
        int count = 0;
        for (const auto &e : row)
            if (e.second != 0.0) ++count;
        *p_ncoefs = count;
        *p_rhs = origrhs;
        *p_status = count <= maxcoefs ? 0 : -1;
        int at = 0;
        for (const auto &e : row) {
            if (e.second == 0.0 || at >= maxcoefs) continue;
            if (colind != nullptr) colind[at] = e.first;
            if (rowcoef != nullptr) rowcoef[at] = e.second;
            ++at;
        }
        return 0;
    });
}

int QVRXbtran(QVRXprob prob, double vec[])
{
    return transform(prob, "QVRXbtran", vec, false);
}

int QVRXftran(QVRXprob prob, double vec[])
{
    return transform(prob, "QVRXftran", vec, true);
}

int QVRXgetpivotorder(QVRXprob prob, int pivotorder[])
{
    return qvrx::run(prob, "QVRXgetpivotorder", [&](const qvrx::Call &c) {
        if (int rc = c.needArray(pivotorder, c.rows(), "the result array")) return rc;
        Basis b;
        if (int rc = factorise(c, b)) return rc;
        std::copy(b.basic.begin(), b.basic.end(), pivotorder);
        return 0;
    });
}

int QVRXgetpivots(QVRXprob prob, int enter, int outlist[], double x[], double *p_objval, int *p_npiv, int maxpiv)
{
    /* The pivot that brings variable enter into the basis: it moves away
     * from the bound it sits at (a free or superbasic one in the direction
     * that improves the objective) until the first basic variable, or its
     * own other bound, stops it. outlist gets the variables that stop it
     * (up to maxpiv of them), x the values of all variables after the step,
     * *p_objval the objective then; *p_npiv the number of candidates, 0 when
     * nothing stops the step. */
    return qvrx::run(prob, "QVRXgetpivots", [&](const qvrx::Call &c) {
        const int m = c.rows(), total = m + c.cols();
        if (enter < 0 || enter >= total)
            return c.fail(QVRX_ERR_ARGUMENT, "variable %d is outside 0..%d", enter, total - 1);
        if (p_npiv == nullptr || p_objval == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "a result cell is NULL");
        if (maxpiv < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative maxpiv %d", maxpiv);
        const ClpSimplex &lp = *c.p.lp;
        if (isBasic(lp, enter)) return c.fail(QVRX_ERR_ARGUMENT, "variable %d is basic", enter);
        Basis b;
        if (int rc = factorise(c, b)) return rc;
        Variables v = variablesOf(c.p);
        const double tol = qvrx::dblControl(c.p, QVRX_DCTRL_FEASTOL);
        double dir;
        if (qvrx::isFinite(v.lower[enter]) && v.value[enter] <= v.lower[enter] + tol) dir = 1.0;
        else if (qvrx::isFinite(v.upper[enter]) && v.value[enter] >= v.upper[enter] - tol) dir = -1.0;
        else dir = c.p.objSense * v.dj[enter] < 0.0 ? 1.0 : -1.0;

        std::vector<std::pair<int, double>> col;
        columnOf(lp, enter, col);
        std::vector<double> d(static_cast<size_t>(m), 0.0);
        for (const auto &e : col) d[e.first] = e.second;
        ftran(b, d.data(), m);

        /* The step at which each variable stops the move. */
        const double inf = std::numeric_limits<double>::infinity();
        std::vector<std::pair<double, int>> stops;
        if (qvrx::isFinite(v.lower[enter]) && qvrx::isFinite(v.upper[enter]))
            stops.emplace_back(v.upper[enter] - v.lower[enter], enter);
        for (int pos = 0; pos < m; ++pos) {
            const int k = b.basic[pos];
            const double rate = -dir * d[pos];
            if (rate < -1e-12 && qvrx::isFinite(v.lower[k]))
                stops.emplace_back(std::max(0.0, (v.value[k] - v.lower[k]) / -rate), k);
            else if (rate > 1e-12 && qvrx::isFinite(v.upper[k]))
                stops.emplace_back(std::max(0.0, (v.upper[k] - v.value[k]) / rate), k);
        }
        std::stable_sort(stops.begin(), stops.end());
        const double step = stops.empty() ? inf : stops.front().first;
        std::vector<int> leaving;
        for (const auto &s : stops)
            if (s.first <= step + 1e-9 * (1.0 + step)) leaving.push_back(s.second);
        *p_npiv = static_cast<int>(leaving.size());
        if (outlist != nullptr)
            for (int k = 0; k < std::min(maxpiv, *p_npiv); ++k) outlist[k] = leaving[k];

        const double gain = dir * v.dj[enter];
        if (step == inf) {
            *p_objval = gain == 0.0 ? c.p.lpObjective : (gain < 0.0 ? -qvrx::kInfinity : qvrx::kInfinity);
        } else {
            for (int pos = 0; pos < m; ++pos) v.value[b.basic[pos]] -= step * dir * d[pos];
            v.value[enter] += dir * step;
            *p_objval = c.p.lpObjective + gain * step;
        }
        if (x != nullptr) std::copy(v.value.begin(), v.value.end(), x);
        return 0;
    });
}

int QVRXcrossoverlpsol(QVRXprob prob, int *status)
{
    /* The primal simplex from the problem's current solution (a barrier
     * solution without crossover, or one loaded) to a basic solution.
     * *status is 0 when it ends optimal, 1 otherwise. */
    return qvrx::run(prob, "QVRXcrossoverlpsol", [&](const qvrx::Call &c) {
        if (status == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = qvrx::checkSolvable(c)) return rc;
        if (!c.p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "crossover needs a linear objective");
        *status = 1;
        return qvrx::runSolve(c, "Crossover", [&] {
            qvrx_problem &p = c.p;
            ClpSimplex &lp = *p.lp;
            {
                qvrx::EventScope events(lp, p);
                lp.primal(1);
            }
            p.freshLoad = false;
            p.iterations = lp.numberIterations();
            p.lpObjective = lp.objectiveValue();
            p.lpStatus = lp.status() == 0 ? QVRX_LP_OPTIMAL : qvrx::lpStatusOf(lp);
            p.lpMethod = 'p';
            p.raysChecked = false;
            qvrx::setSolveStatus(p, p.lpStatus, false);
            *status = p.lpStatus == QVRX_LP_OPTIMAL ? 0 : 1;
            return 0;
        });
    });
}

int QVRXbasisstability(QVRXprob prob, int type, int norm, int scaled, double *p_value)
{
    /* type 0: the condition number |B| |B^-1|; 1: |B|; 2: |B^-1|. norm 0:
     * the largest column sum of magnitudes; 1: the largest row sum. The
     * problem holds no scaling of its own, so scaled changes nothing. */
    return qvrx::run(prob, "QVRXbasisstability", [&](const qvrx::Call &c) {
        if (p_value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (type < 0 || type > 2) return c.fail(QVRX_ERR_ARGUMENT, "unknown type %d", type);
        if (norm != 0 && norm != 1) return c.fail(QVRX_ERR_ARGUMENT, "unknown norm %d", norm);
        if (scaled != 0 && scaled != 1) return c.fail(QVRX_ERR_ARGUMENT, "scaled %d is neither 0 nor 1", scaled);
        const int m = c.rows();
        if (m > 4000) return c.fail(QVRX_ERR_ARGUMENT, "a basis of %d rows is too large to measure here", m);
        Basis b;
        if (int rc = factorise(c, b)) return rc;
        /* |M|_1 over columns or |M|_inf over rows of a dense m x m matrix
         * given column by column. */
        auto measure = [&](const std::vector<std::vector<double>> &cols) {
            std::vector<double> rowSum(static_cast<size_t>(m), 0.0);
            double best = 0.0;
            for (const auto &col : cols) {
                double sum = 0.0;
                for (int i = 0; i < m; ++i) {
                    sum += std::fabs(col[static_cast<size_t>(i)]);
                    rowSum[static_cast<size_t>(i)] += std::fabs(col[static_cast<size_t>(i)]);
                }
                best = std::max(best, sum);
            }
            if (norm == 1) best = m > 0 ? *std::max_element(rowSum.begin(), rowSum.end()) : 0.0;
            return best;
        };
        std::vector<std::vector<double>> basis(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(m), 0.0));
        std::vector<std::pair<int, double>> col;
        for (int pos = 0; pos < m; ++pos) {
            columnOf(*c.p.lp, b.basic[static_cast<size_t>(pos)], col);
            for (const auto &e : col) basis[static_cast<size_t>(pos)][static_cast<size_t>(e.first)] = e.second;
        }
        /* B^-1 column by column: B^-1 e_i = ftran(e_i), by pivot position. */
        std::vector<std::vector<double>> inverse(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(m), 0.0));
        for (int i = 0; i < m; ++i) {
            inverse[static_cast<size_t>(i)][static_cast<size_t>(i)] = 1.0;
            ftran(b, inverse[static_cast<size_t>(i)].data(), m);
        }
        const double a = type == 2 ? 1.0 : measure(basis), inv = type == 1 ? 1.0 : measure(inverse);
        *p_value = a * inv;
        return 0;
    });
}

int QVRXestimaterowdualranges(QVRXprob prob, int nrows, const int rowind[], int iterlim, double mindual[],
                              double maxdual[])
{
    /* The duals a row can take at the optimum are the one-sided
     * derivatives of the optimal objective in its right-hand side (a
     * degenerate optimum has several bases and duals between them). Each
     * side is measured by moving the side of the row a little and solving
     * again from the optimal basis, at most iterlim dual simplex
     * iterations: a move that leaves no feasible point makes that end
     * infinite, one the limit leaves unsolved keeps the basis's dual there.
     * An end within rounding of the basis's dual is that dual. */
    return qvrx::run(prob, "QVRXestimaterowdualranges", [&](const qvrx::Call &c) {
        if (int rc = c.checkRows(nrows, rowind)) return rc;
        if (iterlim < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative iteration limit %d", iterlim);
        if (int rc = c.needArray(mindual, nrows, "the minimum array")) return rc;
        if (int rc = c.needArray(maxdual, nrows, "the maximum array")) return rc;
        if (c.p.lpStatus != QVRX_LP_OPTIMAL) return c.fail(QVRX_ERR_ARGUMENT, "the last LP did not end optimal");
        if (!c.p.qobj.empty()) return c.fail(QVRX_ERR_ARGUMENT, "the ranges are those of an LP: the objective is quadratic");
        std::unique_lock<std::recursive_mutex> whole;
        std::unique_ptr<ClpSimplex> model;
        if (int rc = qvrx::trialModel(c, whole, model)) return rc;
        qvrx::BlasThreadScope blas(c.p);
        ClpSimplex &trial = *model;
        const ClpSimplex &lp = *c.p.lp;
        const double z = lp.objectiveValue();
        const int n = c.cols(), m = c.rows();
        const std::vector<unsigned char> basis(lp.statusArray(), lp.statusArray() + n + m);
        trial.setMaximumIterations(iterlim);
        /* The moves must not vanish inside the feasibility tolerance. */
        trial.setPrimalTolerance(1e-10);
        for (int k = 0; k < nrows; ++k) {
            const int i = rowind[k];
            const double y = lp.getRowPrice()[i], lo = lp.getRowLower()[i], up = lp.getRowUpper()[i];
            const double side = qvrx::isFinite(up) ? up : qvrx::isFinite(lo) ? lo : 0.0;
            const double delta = 1e-5 * std::max(1.0, std::fabs(side));
            double ends[2] = {y, y};
            for (int s = 0; s < 2; ++s) {
                const double move = s == 0 ? -delta : delta;
                trial.setRowBounds(i, qvrx::isFinite(lo) ? lo + move : lo, qvrx::isFinite(up) ? up + move : up);
                std::copy(basis.begin(), basis.end(), trial.statusArray());
                trial.dual(0, 0);
                const int status = qvrx::lpStatusOf(trial);
                if (status == QVRX_LP_OPTIMAL) {
                    const double d = (trial.objectiveValue() - z) / move;
                    ends[s] = std::fabs(d - y) <= 1e-6 * (1.0 + std::fabs(y)) ? y : d;
                } else if (status == QVRX_LP_INFEAS) {
                    /* No point beyond: the objective jumps to +inf when
                     * minimising, -inf when maximising. */
                    const double jump = c.p.objSense < 0 ? -QVRX_INFINITY : QVRX_INFINITY;
                    ends[s] = s == 0 ? -jump : jump;
                }
                trial.setRowBounds(i, lo, up);
            }
            mindual[k] = std::min(ends[0], ends[1]);
            maxdual[k] = std::max(ends[0], ends[1]);
        }
        return 0;
    });
}
} /* extern "C" */
