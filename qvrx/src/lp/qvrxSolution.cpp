/*
 * qvrxSolution.cpp -- the solutions of the last optimisations: the LP
 * solution Clp keeps (also as the presolved one, since no problem stays
 * presolved), the barrier's before crossover, the MIP incumbent; single
 * values; and solutions loaded by the caller.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lp/qvrxLp.h"
#include "problem/qvrxControls.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

// A null destination means the caller does not want that vector. The length test also keeps memcpy
// from being handed the possibly null pointer of an empty source.
void copyOut(const double *from, size_t n, double *to)
{
    if (to != nullptr && n > 0) std::memcpy(to, from, sizeof(double) * n);
}

// Shared body of the two LP getters. It reads the arrays straight from the Clp model without
// looking at the LP status, so the caller gets whatever values the model holds at that moment,
// including those put there by QVRXloadlpsol.
int lpSolution(QVRXprob prob, const char *fn, double x[], double slack[], double duals[], double djs[])
{
    return qvrx::run(prob, fn, [&](const qvrx::Call &c) {
        const ClpSimplex &lp = *c.p.lp;
        const size_t n = static_cast<size_t>(c.cols()), m = static_cast<size_t>(c.rows());
        copyOut(lp.getColSolution(), n, x);
        copyOut(lp.getReducedCost(), n, djs);
        copyOut(lp.getRowPrice(), m, duals);
        // Clp keeps row activities, not slacks, so the slack is derived from the right-hand side:
        // rhs 10 with activity 7 gives 3, and activity 12 gives -2. QVRXloadlpsol inverts this
        // same formula, so the two must change together.
        if (slack != nullptr)
            for (size_t i = 0; i < m; ++i) slack[i] = c.p.rhs[i] - lp.getRowActivity()[i];
        return 0;
    });
}

/* The incumbent, or a failure when there is none for the problem as it
 * stands. */
int needIncumbent(const qvrx::Call &c)
{
    if (c.p.mipX.empty()) return c.fail(QVRX_ERR_ARGUMENT, "there is no MIP solution");
    // Columns may have been added or deleted since the incumbent was stored. Callers index mipX by
    // current column numbers, and this test keeps those reads inside the vector.
    if (c.p.mipX.size() != static_cast<size_t>(c.cols()))
        return c.fail(QVRX_ERR_ARGUMENT, "the MIP solution is of a problem with other columns");
    return 0;
}

// An index is checked only when an output that uses it is requested, so a caller who wants only
// row values may pass any column number, and the other way round.
int checkCell(const qvrx::Call &c, bool wanted, int index, bool row)
{
    if (!wanted) return 0;
    return row ? c.checkRow(index) : c.checkCol(index);
}

} // namespace

extern "C" {

int QVRXgetlpsol(QVRXprob prob, double x[], double slack[], double duals[], double djs[])
{
    return lpSolution(prob, "QVRXgetlpsol", x, slack, duals, djs);
}

int QVRXgetpresolvesol(QVRXprob prob, double x[], double slack[], double duals[], double djs[])
{
    return lpSolution(prob, "QVRXgetpresolvesol", x, slack, duals, djs);
}

int QVRXgetlastbarsol(QVRXprob prob, double x[], double slack[], double duals[], double djs[], int *status)
{
    return qvrx::run(prob, "QVRXgetlastbarsol", [&](const qvrx::Call &c) {
        const qvrx::Vectors &b = c.p.barrier;
        if (b.empty()) return c.fail(QVRX_ERR_ARGUMENT, "there is no barrier solution");
        // The barrier vectors are copies held apart from the Clp model, so their lengths are
        // compared with the present problem before the caller's arrays, sized for that problem,
        // are filled.
        if (b.x.size() != static_cast<size_t>(c.cols()) || b.slack.size() != static_cast<size_t>(c.rows()))
            return c.fail(QVRX_ERR_ARGUMENT, "the barrier solution is of a problem with other rows or columns");
        copyOut(b.x.data(), b.x.size(), x);
        copyOut(b.slack.data(), b.slack.size(), slack);
        copyOut(b.duals.data(), b.duals.size(), duals);
        copyOut(b.djs.data(), b.djs.size(), djs);
        if (status != nullptr) *status = c.p.barrierStatus;
        return 0;
    });
}

int QVRXgetmipsol(QVRXprob prob, double x[], double slack[])
{
    return qvrx::run(prob, "QVRXgetmipsol", [&](const qvrx::Call &c) {
        if (int rc = needIncumbent(c)) return rc;
        copyOut(c.p.mipX.data(), c.p.mipX.size(), x);
        if (slack != nullptr) {
            // Only the column values of the incumbent are stored. Its slacks are worked out on
            // each call from the rows and right-hand sides as they are now.
            std::vector<double> activity;
            qvrx::rowActivities(c.p, c.p.mipX.data(), activity);
            for (int i = 0; i < c.rows(); ++i) slack[i] = c.p.rhs[i] - activity[i];
        }
        return 0;
    });
}

int QVRXgetlpsolval(QVRXprob prob, int col, int row, double *p_x, double *p_slack, double *p_dj, double *p_dual)
{
    return qvrx::run(prob, "QVRXgetlpsolval", [&](const qvrx::Call &c) {
        // The value and the reduced cost share the column index, the slack and the dual share the
        // row index; either one of a pair is enough to require a valid index.
        if (int rc = checkCell(c, p_x != nullptr || p_dj != nullptr, col, false)) return rc;
        if (int rc = checkCell(c, p_slack != nullptr || p_dual != nullptr, row, true)) return rc;
        const ClpSimplex &lp = *c.p.lp;
        if (p_x != nullptr) *p_x = lp.getColSolution()[col];
        if (p_dj != nullptr) *p_dj = lp.getReducedCost()[col];
        if (p_slack != nullptr) *p_slack = c.p.rhs[row] - lp.getRowActivity()[row];
        if (p_dual != nullptr) *p_dual = lp.getRowPrice()[row];
        return 0;
    });
}

int QVRXgetmipsolval(QVRXprob prob, int col, int row, double *p_x, double *p_slack)
{
    return qvrx::run(prob, "QVRXgetmipsolval", [&](const qvrx::Call &c) {
        if (int rc = checkCell(c, p_x != nullptr, col, false)) return rc;
        if (int rc = checkCell(c, p_slack != nullptr, row, true)) return rc;
        // Together with the column check above, this guarantees that mipX[col] exists. It applies
        // even when only a slack is wanted, since that is computed from the whole incumbent.
        if (int rc = needIncumbent(c)) return rc;
        if (p_x != nullptr) *p_x = c.p.mipX[col];
        if (p_slack != nullptr) {
            std::vector<double> activity;
            // The activities of all rows are computed to obtain one, so reading many slacks is
            // cheaper through a single QVRXgetmipsol call.
            qvrx::rowActivities(c.p, c.p.mipX.data(), activity);
            *p_slack = c.p.rhs[row] - activity[row];
        }
        return 0;
    });
}

int QVRXloadlpsol(QVRXprob prob, const double x[], const double slack[], const double duals[], const double djs[],
                  int *status)
{
    /* The given vectors become the problem's LP solution, and the next
     * optimisation starts from it: columns strictly between their bounds
     * are superbasic, the rest at the bound they touch. What is not given
     * follows from what is: the slacks from x, the reduced costs from the
     * duals (zero duals when none are given). */
    return qvrx::change(prob, "QVRXloadlpsol", [&](const qvrx::Call &c) {
        if (x == nullptr && slack == nullptr && duals == nullptr && djs == nullptr)
            return c.fail(QVRX_ERR_ARGUMENT, "no vector given");
        qvrx_problem &p = c.p;
        ClpSimplex &lp = *p.lp;
        const int n = c.cols(), m = c.rows();
        // All four vectors are checked before the first write, so a rejected one leaves the stored
        // solution as it was.
        if (int rc = qvrx::checkCoefficients(c, n, x, "solution value")) return rc;
        if (int rc = qvrx::checkCoefficients(c, m, slack, "slack value")) return rc;
        if (int rc = qvrx::checkCoefficients(c, m, duals, "dual value")) return rc;
        if (int rc = qvrx::checkCoefficients(c, n, djs, "reduced cost")) return rc;
        if (x != nullptr) {
            std::copy(x, x + n, lp.primalColumnSolution());
            std::vector<double> activity;
            qvrx::rowActivities(p, x, activity);
            std::copy(activity.begin(), activity.end(), lp.primalRowSolution());
        }
        // This comes after the activities derived from x, so slacks given by the caller override
        // them: rhs 10 and slack 3 store activity 7.
        if (slack != nullptr)
            for (int i = 0; i < m; ++i) lp.primalRowSolution()[i] = p.rhs[i] - slack[i];
        if (duals != nullptr) std::copy(duals, duals + m, lp.dualRowSolution());
        // Given reduced costs are stored as they are, without being compared with the duals; they
        // are computed only when duals come without them.
        if (djs != nullptr) {
            std::copy(djs, djs + n, lp.dualColumnSolution());
        } else if (duals != nullptr) {
            std::vector<double> d(static_cast<size_t>(n));
            qvrx::reducedCosts(p, duals, x, d.data());
            std::copy(d.begin(), d.end(), lp.dualColumnSolution());
        }
        if (x != nullptr) {
            const double tol = qvrx::dblControl(p, QVRX_DCTRL_FEASTOL);
            for (int j = 0; j < n; ++j) {
                const double v = x[j], lo = lp.getColLower()[j], up = lp.getColUpper()[j];
                // The lower bound is tested first, so a fixed column counts as at its lower bound.
                // With bounds 0 and 5 and a tolerance of 1e-6, 4.9999999 is at the upper bound and
                // 2 is superbasic. A value outside its bounds by more than the tolerance also
                // becomes superbasic.
                lp.setColumnStatus(j, std::fabs(v - lo) <= tol   ? ClpSimplex::atLowerBound
                                      : std::fabs(v - up) <= tol ? ClpSimplex::atUpperBound
                                                                 : ClpSimplex::superBasic);
            }
            // A basis needs exactly one basic variable per row. No column was made basic above, so
            // making every row basic gives the right count.
            for (int i = 0; i < m; ++i) lp.setRowStatus(i, ClpSimplex::basic);
            p.freshLoad = false;
        }
        // Without x there is no new point to evaluate, and the previous objective value stays.
        p.lpObjective = x != nullptr ? qvrx::objectiveAt(p, x) : p.lpObjective;
        if (status != nullptr) *status = 0;
        return 0;
    });
}

int QVRXloadmipsol(QVRXprob prob, const double x[], int *status)
{
    /* status 0: the solution is feasible and becomes the incumbent the next
     * MIP optimisation starts from; 1: it is not feasible (bounds, rows,
     * integrality, sets or indicators) and is dropped. */
    return qvrx::change(prob, "QVRXloadmipsol", [&](const qvrx::Call &c) {
        if (x == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no solution given");
        qvrx_problem &p = c.p;
        const int n = c.cols();
        if (int rc = qvrx::checkCoefficients(c, n, x, "solution value")) return rc;
        std::string why;
        // An infeasible solution is not an error: the call returns 0, reports the outcome through
        // status, and leaves the incumbent and the start list untouched.
        if (!qvrx::mipFeasible(p, x, &why)) {
            qvrx::print(&p, 3, 20, "The loaded MIP solution is rejected: %s.", why.c_str());
            if (status != nullptr) *status = 1;
            return 0;
        }
        // The solution is stored twice: as a complete start naming every column, and below as the
        // incumbent, so that the MIP getters and QVRXfixmipentities can use it at once.
        qvrx::StartSolution s;
        s.name = "loaded";
        s.cols.resize(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) s.cols[j] = j;
        s.values.assign(x, x + n);
        p.starts.push_back(std::move(s));
        // This replaces an incumbent already held without comparing objective values.
        p.mipX.assign(x, x + n);
        p.mipObjective = qvrx::objectiveAt(p, x);
        p.mipStatus = QVRX_MIP_SOLUTION;
        p.solStatus = QVRX_SOLSTATUS_FEASIBLE;
        if (status != nullptr) *status = 0;
        return 0;
    });
}

int QVRXfixmipentities(QVRXprob prob, int options)
{
    /* Every column that is not continuous gets both bounds at its value in
     * the incumbent, rounded for the integer kinds; the continuous columns
     * are left free to be re-optimised. */
    return qvrx::change(prob, "QVRXfixmipentities", [&](const qvrx::Call &c) {
        (void)options;
        if (int rc = needIncumbent(c)) return rc;
        qvrx_problem &p = c.p;
        for (int j = 0; j < c.cols(); ++j) {
            const char t = p.colType[j];
            if (t == 'C') continue;
            double v = p.mipX[j];
            // Rounding removes the solver's tolerance, so 2.9999999 fixes the column at 3. A 'P'
            // column is rounded only up to its limit: with limit 10, 6.9999999 becomes 7 but 12.4
            // stays 12.4. Other kinds keep their exact value.
            if (t == 'B' || t == 'I' || t == 'R' || (t == 'P' && v <= p.colLimit[j])) v = std::round(v);
            // The previous bounds are overwritten and not saved here; a caller who wants them back
            // must have read them beforehand.
            p.lp->setColumnLower(j, v);
            p.lp->setColumnUpper(j, v);
        }
        return 0;
    });
}

int QVRXaddmipsol(QVRXprob prob, int length, const double solval[], const int colind[], const char *name)
{
    /* A (possibly partial) solution the next MIP optimisation tries first:
     * the given columns fixed at their values, the others found by an LP. */
    return qvrx::change(prob, "QVRXaddmipsol", [&](const qvrx::Call &c) {
        if (length < 0) return c.fail(QVRX_ERR_ARGUMENT, "negative length %d", length);
        if (int rc = c.needArray(solval, length, "the value array")) return rc;
        if (int rc = qvrx::checkCoefficients(c, length, solval, "solution value")) return rc;
        // Without indices the values belong to the first columns in order, so 3 values for a
        // problem of 5 columns leave columns 3 and 4 open.
        if (colind != nullptr) {
            if (int rc = c.checkCols(length, colind)) return rc;
        } else if (length > c.cols()) {
            return c.fail(QVRX_ERR_ARGUMENT, "%d values for %d columns", length, c.cols());
        }
        qvrx::StartSolution s;
        s.name = name != nullptr ? name : "";
        for (int k = 0; k < length; ++k) {
            // The start is built in a local object and appended only after the loop, so a failure
            // here leaves the start list unchanged.
            if (std::isnan(solval[k])) return c.fail(QVRX_ERR_ARGUMENT, "value %d is not a number", k);
            s.cols.push_back(colind != nullptr ? colind[k] : k);
            s.values.push_back(solval[k]);
        }
        // Unlike QVRXloadmipsol, this makes no feasibility test and does not touch the incumbent;
        // the start joins the end of the list, after earlier ones.
        c.p.starts.push_back(std::move(s));
        return 0;
    });
}

} /* extern "C" */
