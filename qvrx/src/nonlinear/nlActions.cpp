/*
 * nlActions.cpp -- the multistart pool's jobs (nlSolve.cpp runs them),
 * validation of a point, and the argument-free actions of the nonlinear
 * component.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxControls.h"
#include "state/qvrxStoreState.h"

namespace {

using qvrx::onNonlinear;

/* Whether id names a control of the nonlinear component or of the problem
 * of the given type (QSLP_CODE_INT or QSLP_CODE_DOUBLE). */
bool knownControl(QSLPprob slp, int id, bool integer)
{
    if (integer) {
        // The getters serve as the test for nonlinear controls: a return of 0 means id is known to
        // them, and the value read into v is thrown away.
        int v = 0;
        if (QSLPgetintcontrol(slp, id, &v) == 0) return true;
    } else {
        double v = 0.0;
        if (QSLPgetdblcontrol(slp, id, &v) == 0) return true;
    }
    // An id the nonlinear getter turns down can still be a control of the problem. The flag must
    // match the requested type, so an id the table lists as double only does not pass here as an
    // integer control.
    const qvrx::CaEntry *e = qvrx::findControl(id);
    return e != nullptr && (e->flags & (integer ? QVRX_CAFLAG_INT : QVRX_CAFLAG_DOUBLE)) != 0;
}

// Shared body of the three public calls that queue a job. It checks all the input first and
// appends to slp->jobs as its last step, so a refused call leaves the list as it was. A count of 0
// passes, and its array may then be NULL.
int addJob(QSLPprob slp, const char *fn, const char *description, int preset, int count, int ninitial,
           const int colind[], const double initial[], int nint, const int intid[], const int intval[], int ndbl,
           const int dblid[], const double dblval[], void *object)
{
    return qvrx::onNonlinearChange(slp, fn, [&](qvrx_problem &p) {
        if (ninitial < 0 || nint < 0 || ndbl < 0 || count < 0)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: a negative count", fn);
        if ((ninitial > 0 && (colind == nullptr || initial == nullptr)) ||
            (nint > 0 && (intid == nullptr || intval == nullptr)) || (ndbl > 0 && (dblid == nullptr || dblval == nullptr)))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: a NULL array", fn);
        // A preset of -1 stands for a job without a preset, as QSLPmsaddjob passes it. Otherwise
        // all values from the first to the last constant count as valid, so a preset added outside
        // that range needs this test changed too.
        if (preset != -1 && (preset < QSLP_MSSET_INITIALVALUES || preset > QSLP_MSSET_INITIALFILTERED))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %d is not a multistart preset", fn, preset);
        // Columns count from 0: with 5 columns, 4 passes and 5 is refused. The start values
        // themselves are not looked at here; nonlinearRefusal reports one that is not a number, by
        // job and position.
        for (int k = 0; k < ninitial; ++k)
            if (colind[k] < 0 || colind[k] >= p.lp->numberColumns())
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: column %d is out of range", fn, colind[k]);
        // localControlInRange puts its reason here, and it becomes the text of the failure. Each
        // id is looked up before its value is tested, so an unknown control is reported as such
        // and not as a bad value.
        std::string why;
        for (int k = 0; k < nint; ++k) {
            if (!knownControl(slp, intid[k], true))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %d is not an integer control", fn, intid[k]);
            if (!qvrx::localControlInRange(intid[k], intval[k], why))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %s", fn, why.c_str());
        }
        for (int k = 0; k < ndbl; ++k) {
            if (!knownControl(slp, dblid[k], false))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %d is not a double control", fn, dblid[k]);
            if (!qvrx::localControlInRange(dblid[k], dblval[k], why))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %s", fn, why.c_str());
        }
        qvrx::MsJob job;
        job.description = description != nullptr ? description : "";
        job.preset = preset;
        job.count = count;
        // The arrays are copied, so the caller may reuse or free them once the call returns. With
        // a count of 0 the pointer may be NULL, and the empty range leaves the vector empty.
        job.ivcols.assign(colind, colind + ninitial);
        job.ivvals.assign(initial, initial + ninitial);
        job.intIds.assign(intid, intid + nint);
        job.intVals.assign(intval, intval + nint);
        job.dblIds.assign(dblid, dblid + ndbl);
        job.dblVals.assign(dblval, dblval + ndbl);
        // Just the pointer is kept: what it points to stays with the caller and has to outlive the
        // use of the job.
        job.object = object;
        slp->jobs.push_back(std::move(job));
        return 0;
    });
}

/* The violations of bounds and rows at x: their sum, and the sum with
 * each row's violation divided by its largest coefficient there. */
bool violationsAt(qslp_problem &slp, const double x[], double &sum, double &scaled, double &objective,
                  std::string &why)
{
    qvrx::NlpModel model(*slp.prob, slp);
    qvrx::NlpPoint pt;
    // x must hold one value for each column of the model, as its length cannot be checked here.
    pt.x.assign(x, x + model.cols());
    if (!model.evaluate(pt, false, why)) return false;
    std::vector<double> g;
    qvrx::Jacobian jac;
    // The Jacobian is needed only for the scaled sum. A failure here or in evaluate returns before
    // the three results are set, with the reason in why.
    if (!model.linearise(pt, g, jac, why)) return false;
    sum = scaled = 0.0;
    for (int j = 0; j < model.cols(); ++j) {
        // At most one of the two differences is positive when lower <= upper, so the maximum with
        // 0 is the distance to the nearer bound, or 0 inside. Columns have no coefficients to
        // divide by and add the same amount to both sums.
        const double v = std::max({0.0, model.lower(j) - x[j], x[j] - model.upper(j)});
        sum += v;
        scaled += v;
    }
    for (int i = 0; i < model.rows(); ++i) {
        const double r = pt.r[static_cast<size_t>(i)];
        const double v = std::max({0.0, model.rowLower(i) - r, r - model.rowUpper(i)});
        // Starting at 1 keeps small coefficients from enlarging a violation. A row with activity
        // 14, upper bound 10 and coefficients 2 and -8 adds 4 to sum and 4 / 8 = 0.5 to scaled;
        // with a single coefficient 0.5 it adds 4 to both.
        double largest = 1.0;
        for (const auto &e : jac[static_cast<size_t>(i)]) largest = std::max(largest, std::fabs(e.second));
        sum += v;
        scaled += v / largest;
    }
    objective = qvrx::objectiveAt(*slp.prob, x);
    return true;
}

/* The point the actions look at: the last nonlinear solution, else the
 * columns' initial values. */
std::vector<double> currentPoint(const qslp_problem &slp)
{
    const qvrx_problem &p = *slp.prob;
    std::vector<double> x(static_cast<size_t>(p.lp->numberColumns()), 0.0);
    if (qvrx::nlSolution(slp, x.data(), nullptr, nullptr, nullptr)) return x;
    // Columns without a record in vars keep the 0 they were given above. The test skips a record
    // whose column lies beyond the present number of columns, which would otherwise write past the
    // end of x.
    for (const auto &v : p.nl.vars)
        if (v.first < static_cast<int>(x.size())) x[static_cast<size_t>(v.first)] = v.second.initvalue;
    return x;
}

} // namespace

namespace qvrx {

// Fires the construct callback at most once per construction: with the status bit set it returns 0
// at once. The bit is set after the callback has agreed, so a refusal leaves the problem
// unconstructed and the next call asks again.
int constructNonlinear(QSLPprob slp, const char *fn)
{
    if (slp->status & QSLP_STATUS_CONSTRUCTED) return 0;
    if (fireNonlinear<QSLPcbgeneric>(*slp, NlEvent::Construct) != 0)
        return failNonlinear(slp, QVRX_ERR_SOLVER, "%s: the construct callback refused the construction", fn);
    slp->status |= QSLP_STATUS_CONSTRUCTED;
    return 0;
}

} // namespace qvrx

extern "C" {

// Queues one job that has its own start point and controls: preset -1 and count 1.
int QSLPmsaddjob(QSLPprob slp, const char *description, int ninitial, const int colind[], const double initial[],
                 int nint, const int intid[], const int intval[], int ndbl, const int dblid[], const double dblval[],
                 void *object)
{
    return addJob(slp, "QSLPmsaddjob", description, -1, 1, ninitial, colind, initial, nint, intid, intval, ndbl, dblid,
                  dblval, object);
}

int QSLPmsaddcustompreset(QSLPprob slp, const char *description, int preset, int count, int ninitial,
                          const int colind[], const double initial[], int nint, const int intid[], const int intval[],
                          int ndbl, const int dblid[], const double dblval[], void *object)
{
    return addJob(slp, "QSLPmsaddcustompreset", description, preset, count, ninitial, colind, initial, nint, intid,
                  intval, ndbl, dblid, dblval, object);
}

// Passes 0 for the three lengths, which is what lets the NULL arrays through addJob's checks. A
// negative maxjobs is refused there as a negative count.
int QSLPmsaddpreset(QSLPprob slp, const char *description, int preset, int maxjobs, void *object)
{
    return addJob(slp, "QSLPmsaddpreset", description, preset, maxjobs, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                  nullptr, nullptr, object);
}

// Drops the queued jobs with their copied arrays; the objects passed in with them are not
// released.
int QSLPmsclear(QSLPprob slp)
{
    return qvrx::onNonlinearChange(slp, "QSLPmsclear", [&](qvrx_problem &) {
        slp->jobs.clear();
        return 0;
    });
}

// Measures a vector given by the caller, whereas QSLPvalidate takes the current point. Any output
// pointer may be NULL, and on failure none of the outputs is written.
int QSLPvalidatevector(QSLPprob slp, const double solution[], double *p_suminf, double *p_sumscaledinf,
                       double *p_objval)
{
    return onNonlinear(slp, "QSLPvalidatevector", [&](qvrx_problem &) {
        if (solution == nullptr)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPvalidatevector: no vector");
        double sum = 0.0, scaled = 0.0, objective = 0.0;
        std::string why;
        if (!violationsAt(*slp, solution, sum, scaled, objective, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_SOLVER, "QSLPvalidatevector: %s", why.c_str());
        if (p_suminf != nullptr) *p_suminf = sum;
        if (p_sumscaledinf != nullptr) *p_sumscaledinf = scaled;
        if (p_objval != nullptr) *p_objval = objective;
        return 0;
    });
}

// Prints one row at the current point, so it also works before there is a solution. The violation
// is the plain distance to the bounds, without the scaling of violationsAt: activity 12.5 in [0,
// 10] gives 2.5.
int QSLPvalidaterow(QSLPprob slp, int row)
{
    return onNonlinear(slp, "QSLPvalidaterow", [&](qvrx_problem &p) {
        if (row < 0 || row >= p.lp->numberRows())
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPvalidaterow: row %d is out of range", row);
        qvrx::NlpModel model(p, *slp);
        qvrx::NlpPoint pt;
        pt.x = currentPoint(*slp);
        std::string why;
        if (!model.evaluate(pt, false, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_SOLVER, "QSLPvalidaterow: %s", why.c_str());
        const double r = pt.r[static_cast<size_t>(row)];
        qvrx::printNonlinear(*slp, 1, 0, "Row %d: activity %.12g, bounds [%g, %g], violation %.3g", row, r, model.rowLower(row),
                    model.rowUpper(row), std::max({0.0, model.rowLower(row) - r, r - model.rowUpper(row)}));
        return 0;
    });
}

int QSLPvalidatekkt(QSLPprob slp, int mode, int respectbasis, int updatemult, double violtarget)
{
    return onNonlinear(slp, "QSLPvalidatekkt", [&](qvrx_problem &p) {
        // Written as !(violtarget >= 0.0) so that a target that is not a number is refused as
        // well; violtarget < 0.0 would let it through.
        if (mode < 0 || respectbasis < 0 || updatemult < 0 || !(violtarget >= 0.0))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPvalidatekkt: negative arguments");
        std::vector<double> x(static_cast<size_t>(p.lp->numberColumns())), y(static_cast<size_t>(p.lp->numberRows()));
        // Initial values cannot stand in here as they do in currentPoint, because the test also
        // needs the row multipliers y, which come with a solution.
        if (!qvrx::nlSolution(*slp, x.data(), nullptr, y.data(), nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPvalidatekkt: there is no nonlinear solution");
        /* Stationarity of the free columns: sense * gradient - J'y. */
        qvrx::NlpModel model(p, *slp);
        qvrx::NlpPoint pt;
        pt.x = x;
        std::vector<double> g;
        qvrx::Jacobian jac;
        std::string why;
        if (!model.evaluate(pt, false, why) || !model.linearise(pt, g, jac, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_SOLVER, "QSLPvalidatekkt: %s", why.c_str());
        // d starts as the gradient, and each row takes its share off the columns it touches. With
        // sense 1, a gradient entry of 3 and two rows with y = 2, coefficient 1 and y = 0.5,
        // coefficient 4, d becomes 3 - 2 - 2 = -1.
        std::vector<double> d(g);
        for (int i = 0; i < model.rows(); ++i)
            for (const auto &e : jac[static_cast<size_t>(i)]) d[static_cast<size_t>(e.first)] -= model.sense() * y[static_cast<size_t>(i)] * e.second;
        double worst = 0.0;
        for (int j = 0; j < model.cols(); ++j) {
            const double xj = x[static_cast<size_t>(j)], dj = d[static_cast<size_t>(j)];
            // A column within 1e-9 of a bound, an absolute distance, counts as being at it.
            const bool atLower = xj <= model.lower(j) + 1e-9, atUpper = xj >= model.upper(j) - 1e-9;
            // At a lower bound only a negative d is a violation, at an upper bound only a positive
            // one; between the bounds any nonzero d is, and a fixed column has none. So d = -1
            // counts as 1 at the lower bound and 0 at the upper.
            const double v = atLower && atUpper ? 0.0 : atLower ? std::max(0.0, -dj) : atUpper ? std::max(0.0, dj) : std::fabs(dj);
            worst = std::max(worst, v);
        }
        qvrx::printNonlinear(*slp, 1, 0, "Largest violation of the optimality conditions: %.3g (target %.3g)", worst, violtarget);
        // Only djs is replaced; the point and the row multipliers of the stored result stay as
        // they were.
        if (updatemult != 0) slp->result.djs = d;
        return 0;
    });
}

int QSLPconstruct(QSLPprob slp)
{
    return qvrx::onNonlinearChange(slp, "QSLPconstruct", [&](qvrx_problem &) { return qvrx::constructNonlinear(slp, "QSLPconstruct"); });
}

// Forgets the last result and clears the constructed bit, so the next constructNonlinear fires its
// callback again. Queued jobs, callbacks and initial values are kept; currentPoint then falls back
// on those initial values.
int QSLPreinitialize(QSLPprob slp)
{
    return qvrx::onNonlinearChange(slp, "QSLPreinitialize", [&](qvrx_problem &) {
        slp->result = qvrx::NlResult();
        slp->status &= ~QSLP_STATUS_CONSTRUCTED;
        return 0;
    });
}

int QSLPsetcurrentiv(QSLPprob slp)
{
    return qvrx::onNonlinearChange(slp, "QSLPsetcurrentiv", [&](qvrx_problem &p) {
        const std::vector<double> x = currentPoint(*slp);
        qvrx::NlpModel model(p, *slp);
        // Later solves can thus start from the last solution. Without one, x came from these same
        // initial values and existing records keep theirs. vars is a map, so a nonlinear column
        // without a record gets one here.
        for (int j : model.nonlinearCols()) p.nl.vars[j].initvalue = x[static_cast<size_t>(j)];
        return 0;
    });
}

int QSLPvalidate(QSLPprob slp)
{
    return onNonlinear(slp, "QSLPvalidate", [&](qvrx_problem &) {
        const std::vector<double> x = currentPoint(*slp);
        double sum = 0.0, scaled = 0.0, objective = 0.0;
        std::string why;
        if (!violationsAt(*slp, x.data(), sum, scaled, objective, why))
            return qvrx::failNonlinear(slp, QVRX_ERR_SOLVER, "QSLPvalidate: %s", why.c_str());
        qvrx::printNonlinear(*slp, 1, 0, "Validation: objective %.12g, sum of violations %.3g (scaled %.3g)", objective, sum, scaled);
        return 0;
    });
}

int QSLPprintmemory(QSLPprob slp)
{
    /* The bytes the nonlinear records hold beside the linear problem, by
     * record (the containers' own headers and the allocator's overhead
     * left out). */
    return onNonlinear(slp, "QSLPprintmemory", [&](qvrx_problem &p) {
        // tokens counts what is in use, while the bytes count reserved capacity. A formula of 3
        // tokens with room for 4 in both vectors adds 4 * 4 + 4 * 8 = 48 bytes to sizeof c, given
        // 4-byte int and 8-byte double.
        size_t tokens = 0, formulas = 0;
        for (const qvrx::NlCoef &c : p.nl.coefs) {
            tokens += c.types.size();
            formulas += sizeof c + c.types.capacity() * sizeof(int) + c.values.capacity() * sizeof(double);
        }
        // Maps have no capacity, so their entries are counted by size, key and value together. A
        // field added to one of these records that owns memory needs its own term in these sums.
        const size_t vars = p.nl.vars.size() * (sizeof(int) + sizeof(qvrx::NlVar));
        const size_t rows = p.nl.rowStatus.capacity() * sizeof(int) + p.nl.rowWeight.capacity() * sizeof(double) +
                            p.nl.dfs.size() * (2 * sizeof(int) + sizeof(double));
        size_t functions = 0;
        for (const qvrx::UserFunction &u : slp->functions) functions += sizeof u + u.name.capacity();
        size_t jobs = 0;
        for (const qvrx::MsJob &j : slp->jobs)
            jobs += sizeof j + j.description.capacity() +
                    (j.ivcols.capacity() + j.intIds.capacity() + j.intVals.capacity() + j.dblIds.capacity()) * sizeof(int) +
                    (j.ivvals.capacity() + j.dblVals.capacity()) * sizeof(double);
        const qvrx::NlResult &r = slp->result;
        const size_t solution =
            (r.x.capacity() + r.slack.capacity() + r.duals.capacity() + r.djs.capacity()) * sizeof(double);
        const size_t tolsets = slp->tolsets.capacity() * sizeof(qvrx::TolSet);
        const size_t total = formulas + vars + rows + functions + jobs + solution + tolsets;
        qvrx::printNonlinear(*slp, 1, 0, "Memory of the nonlinear problem: %zu bytes", total);
        qvrx::printNonlinear(*slp, 1, 0, "  formulas             %12zu bytes (%zu coefficients, %zu tokens)", formulas,
                             p.nl.coefs.size(), tokens);
        qvrx::printNonlinear(*slp, 1, 0, "  nonlinear variables  %12zu bytes (%zu columns)", vars, p.nl.vars.size());
        qvrx::printNonlinear(*slp, 1, 0, "  rows                 %12zu bytes", rows);
        qvrx::printNonlinear(*slp, 1, 0, "  user functions       %12zu bytes (%zu)", functions, slp->functions.size());
        qvrx::printNonlinear(*slp, 1, 0, "  tolerance sets       %12zu bytes (%zu)", tolsets, slp->tolsets.size());
        qvrx::printNonlinear(*slp, 1, 0, "  multistart jobs      %12zu bytes (%zu)", jobs, slp->jobs.size());
        qvrx::printNonlinear(*slp, 1, 0, "  last solution        %12zu bytes", solution);
        return 0;
    });
}

int QSLPprintevalinfo(QSLPprob slp)
{
    return onNonlinear(slp, "QSLPprintevalinfo", [&](qvrx_problem &) {
        // The counters are cast because a variadic call does not convert its arguments to what
        // %llu expects.
        const auto &e = slp->evaluations;
        qvrx::printNonlinear(*slp, 1, 0,
                             "Evaluations of the last nonlinear optimisation: %llu formula values, %llu formula "
                             "gradients, %llu formula Hessians, %llu calls of user functions",
                             static_cast<unsigned long long>(e.formulas), static_cast<unsigned long long>(e.gradients),
                             static_cast<unsigned long long>(e.hessians), static_cast<unsigned long long>(e.functions));
        return 0;
    });
}

} /* extern "C" */
