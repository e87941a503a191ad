/*
 * nlSolve.cpp -- the nonlinear optimisation as a whole: QSLPnlpoptimize
 * (and QVRXoptimize's nonlinear part), the checks and the screen before
 * it, the multistart pool with its presets, the choice of the local solver
 * for each run (the successive linear programming of nonlinear/nlSlp.cpp,
 * or libzelvio1310 through nonlinear/nlZelvioBridge.cpp) and the search of
 * a problem with integer columns (nonlinear/nlTree.cpp).
 *
 * The events it fires and their order are stated in qvrx.h.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lp/qvrxLp.h"
#include "nonlinear/nlModel.h"
#include "nonlinear/nlProblem.h"
#include "problem/qvrxCallbacks.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

using qvrx::NlpModel;
using qvrx::NlEvent;

/* The start of a run: the columns' initial values, zero elsewhere. */
std::vector<double> startPoint(const qvrx_problem &p)
{
    std::vector<double> x(static_cast<size_t>(p.lp->numberColumns()), 0.0);
    for (const auto &v : p.nl.vars)
        if (v.first < static_cast<int>(x.size())) x[static_cast<size_t>(v.first)] = v.second.initvalue;
    return x;
}

/* A small generator of its own, so that presets give the same jobs on
 * every platform. */
struct Lcg {
    uint64_t state;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

/* A setting a preset makes, unless the job sets that control itself. */
void presetInt(qvrx::MsJob &job, int id, int value)
{
    if (std::find(job.intIds.begin(), job.intIds.end(), id) != job.intIds.end()) return;
    job.intIds.push_back(id);
    job.intVals.push_back(value);
}

void presetDbl(qvrx::MsJob &job, int id, double value)
{
    if (std::find(job.dblIds.begin(), job.dblIds.end(), id) != job.dblIds.end()) return;
    job.dblIds.push_back(id);
    job.dblVals.push_back(value);
}

/* The jobs the pool holds, presets expanded: each is a start point, the
 * settings it makes and the object handed back to the callbacks. A preset
 * makes count jobs:
 *   solvers: the start point once with each local solver, the successive
 *     linear programming first (at most two jobs);
 *   initial values, initial filtered: random start points, the local
 *     solver of the controls;
 *   slp basic, zelvio basic: random start points with that local solver;
 *   slp extended: the same, the default step bound going through 1, 0.1
 *     and 10 from job to job;
 *   zelvio extended: the same, libzelvio1310's algorithm going through
 *     the interior point with direct steps, with CG steps, the active set
 *     and SQP from job to job. */
std::vector<qvrx::MsJob> expandJobs(const qslp_problem &slp, const NlpModel &model)
{
    std::vector<qvrx::MsJob> jobs;
    Lcg rng{static_cast<uint64_t>(qvrx::nlIntControl(slp, QSLP_ICTRL_MSSEED))};
    for (const qvrx::MsJob &job : slp.jobs) {
        if (job.preset < 0) {
            jobs.push_back(job);
            continue;
        }
        const int count = job.preset == QSLP_MSSET_SOLVERS ? std::min(job.count, 2) : job.count;
        for (int k = 0; k < count; ++k) {
            qvrx::MsJob one = job;
            one.description = job.description + " " + std::to_string(k + 1);
            switch (job.preset) {
            case QSLP_MSSET_SOLVERS:
                presetInt(one, QSLP_ICTRL_ZLV_SOLVER, k == 0 ? QSLP_LOCALSOLVER_SLP : QSLP_LOCALSOLVER_ZELVIO);
                break;
            case QSLP_MSSET_SLP_BASIC: presetInt(one, QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_SLP); break;
            case QSLP_MSSET_SLP_EXTENDED: {
                static const double kStepBounds[] = {1.0, 0.1, 10.0};
                presetInt(one, QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_SLP);
                presetDbl(one, QSLP_DCTRL_DEFAULTSTEPBOUND, kStepBounds[k % 3]);
                break;
            }
            case QSLP_MSSET_ZELVIO_BASIC: presetInt(one, QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_ZELVIO); break;
            case QSLP_MSSET_ZELVIO_EXTENDED:
                presetInt(one, QSLP_ICTRL_ZLV_SOLVER, QSLP_LOCALSOLVER_ZELVIO);
                presetInt(one, QSLP_ICTRL_ZLV_ALGORITHM, 1 + k % 4);
                break;
            default: break;
            }
            /* Start points of the nonlinear columns drawn inside their
             * bounds (a free column within 10 of zero); the solvers preset
             * keeps the problem's own. */
            if (job.preset != QSLP_MSSET_SOLVERS) {
                for (int j : model.nonlinearCols()) {
                    double lo = std::max(model.lower(j), -10.0), up = std::min(model.upper(j), 10.0);
                    if (lo > up) lo = up = model.lower(j) > -COIN_DBL_MAX ? model.lower(j) : model.upper(j);
                    if (std::find(one.ivcols.begin(), one.ivcols.end(), j) != one.ivcols.end()) continue;
                    one.ivcols.push_back(j);
                    one.ivvals.push_back(lo + (up - lo) * rng.next());
                }
            }
            jobs.push_back(std::move(one));
        }
    }
    return jobs;
}

/* Settings a job makes, with the values they replace. */
class JobSettings {
public:
    JobSettings(qslp_problem &slp, const qvrx::MsJob &job) : slp_(slp)
    {
        for (size_t k = 0; k < job.intIds.size(); ++k) {
            int old = 0;
            if (QSLPgetintcontrol(&slp, job.intIds[k], &old) == 0) {
                ints_.emplace_back(job.intIds[k], old);
                QSLPsetintcontrol(&slp, job.intIds[k], job.intVals[k]);
            } else if (QVRXgetintcontrol(slp.prob, job.intIds[k], &old) == 0) {
                qvrxInts_.emplace_back(job.intIds[k], old);
                QVRXsetintcontrol(slp.prob, job.intIds[k], job.intVals[k]);
            }
        }
        for (size_t k = 0; k < job.dblIds.size(); ++k) {
            double old = 0.0;
            if (QSLPgetdblcontrol(&slp, job.dblIds[k], &old) == 0) {
                dbls_.emplace_back(job.dblIds[k], old);
                QSLPsetdblcontrol(&slp, job.dblIds[k], job.dblVals[k]);
            } else if (QVRXgetdblcontrol(slp.prob, job.dblIds[k], &old) == 0) {
                qvrxDbls_.emplace_back(job.dblIds[k], old);
                QVRXsetdblcontrol(slp.prob, job.dblIds[k], job.dblVals[k]);
            }
        }
    }
    ~JobSettings()
    {
        for (auto it = ints_.rbegin(); it != ints_.rend(); ++it) QSLPsetintcontrol(&slp_, it->first, it->second);
        for (auto it = dbls_.rbegin(); it != dbls_.rend(); ++it) QSLPsetdblcontrol(&slp_, it->first, it->second);
        for (auto it = qvrxInts_.rbegin(); it != qvrxInts_.rend(); ++it) QVRXsetintcontrol(slp_.prob, it->first, it->second);
        for (auto it = qvrxDbls_.rbegin(); it != qvrxDbls_.rend(); ++it) QVRXsetdblcontrol(slp_.prob, it->first, it->second);
    }
    JobSettings(const JobSettings &) = delete;
    JobSettings &operator=(const JobSettings &) = delete;

private:
    qslp_problem &slp_;
    std::vector<std::pair<int, int>> ints_, qvrxInts_;
    std::vector<std::pair<int, double>> dbls_, qvrxDbls_;
};

/* Whether result a is better than b: a solution beats anything else, then
 * the lower objective in the minimised sense. */
bool better(const qvrx::NlResult &a, const qvrx::NlResult &b, double sense)
{
    if (!b.present) return a.present;
    const bool sa = a.nlpStatus == QSLP_NLP_SOLUTION, sb = b.nlpStatus == QSLP_NLP_SOLUTION;
    if (sa != sb) return sa;
    if (!sa && a.violation != b.violation) return a.violation < b.violation;
    return sense * a.objective < sense * b.objective;
}

/* The multistart pool, or one run from the start point when it is empty. */
int runPool(qvrx_problem &p, qslp_problem &slp, qvrx::NlResult &best, int &iterations, int &jobsRun)
{
    /* Without jobs the model the pool reads is not made: the local run
     * makes its own. */
    if (slp.jobs.empty()) return qvrx::runLocal(p, slp, startPoint(p), nullptr, best, iterations);
    NlpModel model(p, slp);
    const std::vector<qvrx::MsJob> jobs = expandJobs(slp, model);
    if (jobs.empty()) return qvrx::runLocal(p, slp, startPoint(p), nullptr, best, iterations);
    const qvrx::MsJob *winner = nullptr;
    for (const qvrx::MsJob &job : jobs) {
        if (qvrx::stopNow(p)) break;
        int status = 0;
        /* The job's settings hold from its msjobstart to its msjobend. */
        JobSettings settings(slp, job);
        qvrx::fireNonlinear<QSLPcbmsjob>(slp, NlEvent::MsJobStart, job.object, job.description.c_str(), &status);
        qvrx::recordWriteback(p, QVRX_TESTWB_MSJOBSTATUS, status);
        if (status != 0) continue; /* the callback skips the job */
        qvrx::NlResult result;
        std::vector<double> x0 = startPoint(p);
        for (size_t k = 0; k < job.ivcols.size(); ++k)
            if (job.ivcols[k] >= 0 && job.ivcols[k] < static_cast<int>(x0.size()))
                x0[static_cast<size_t>(job.ivcols[k])] = job.ivvals[k];
        const int rc = qvrx::runLocal(p, slp, x0, nullptr, result, iterations);
        ++jobsRun;
        status = rc != 0 ? 1 : 0;
        qvrx::fireNonlinear<QSLPcbmsjob>(slp, NlEvent::MsJobEnd, job.object, job.description.c_str(), &status);
        qvrx::recordWriteback(p, QVRX_TESTWB_MSJOBSTATUS, status);
        /* A job that fails is left out; the pool goes on. */
        if (rc != 0) continue;
        if (status == 0 && better(result, best, model.sense())) {
            best = std::move(result);
            winner = &job;
        }
    }
    if (winner != nullptr) qvrx::fireNonlinear<QSLPcbmswinner>(slp, NlEvent::MsWinner, winner->object, winner->description.c_str());
    return 0;
}

int optimise(QSLPprob slp, const qvrx::Call &c)
{
    qvrx_problem &p = c.p;
    slp->fallbackSaid = false;
    slp->evaluations = {};
    if (int rc = qvrx::checkNonlinearEntities(p, *slp)) return rc;
    const std::string refused = qvrx::nonlinearRefusal(p, *slp);
    if (!refused.empty()) return qvrx::failNonlinear(slp, QVRX_ERR_SOLVER, "QSLPnlpoptimize: %s", refused.c_str());
    if (int rc = qvrx::constructNonlinear(slp, "QSLPnlpoptimize")) return rc;
    qvrx::NlResult best;
    int iterations = 0, jobsRun = 0;
    qvrx::fireNonlinear<QSLPcbgeneric>(*slp, NlEvent::SlpStart);
    const int rc = qvrx::hasIntegerColumns(p) ? qvrx::searchNonlinearTree(p, *slp, startPoint(p), best, iterations)
                                              : runPool(p, *slp, best, iterations, jobsRun);
    best.iterations = iterations;
    best.jobs = jobsRun;
    if (rc == 0) {
        if (!best.present && best.nlpStatus == QSLP_NLP_UNSTARTED) best.nlpStatus = QSLP_NLP_UNFINISHED;
        slp->result = std::move(best);
    }
    qvrx::fireNonlinear<QSLPcbgeneric>(*slp, NlEvent::SlpEnd);
    return rc;
}

} // namespace

namespace qvrx {

int optimizeNonlinear(QVRXprob prob, const char *flags, int *solvestatus, int *solstatus)
{
    qslp_problem *slp = prob->nonlinear;
    const int rc = QSLPnlpoptimize(slp, flags);
    if (rc != 0) return failProblem(prob, rc, "QVRXoptimize: %s", slp->error.text().c_str());
    const NlResult &r = slp->result;
    switch (r.nlpStatus) {
    case QSLP_NLP_SOLUTION:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_OPTIMAL;
        break;
    case QSLP_NLP_LOCALLY_INFEASIBLE:
    case QSLP_NLP_INFEASIBLE:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_INFEASIBLE;
        break;
    case QSLP_NLP_UNBOUNDED:
        prob->solveStatus = QVRX_SOLVESTATUS_COMPLETED;
        prob->solStatus = QVRX_SOLSTATUS_UNBOUNDED;
        break;
    default:
        prob->solveStatus = QVRX_SOLVESTATUS_STOPPED;
        prob->solStatus = r.present && r.violation <= std::max(qvrx::nlDblControl(*slp, QSLP_DCTRL_ATOL), 0.0)
                              ? QVRX_SOLSTATUS_FEASIBLE
                              : QVRX_SOLSTATUS_NOTFOUND;
    }
    if (solvestatus != nullptr) *solvestatus = prob->solveStatus;
    if (solstatus != nullptr) *solstatus = prob->solStatus;
    return 0;
}

} // namespace qvrx

extern "C" {

int QSLPnlpoptimize(QSLPprob slp, const char *flags)
{
    (void)flags;
    if (slp == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPnlpoptimize: the nonlinear problem handle is NULL");
    slp->error = qvrx::ErrorRecord();
    const int rc = qvrx::run(slp->prob, "QSLPnlpoptimize", [&](const qvrx::Call &c) {
        return qvrx::runSolve(c, nullptr, [&] {
            /* The answers now describe this optimisation; one that fails
             * leaves none. */
            qvrx::clearResults(c.p);
            const int rc = optimise(slp, c);
            qvrx::flushNonlinear(*slp);
            return rc;
        });
    });
    if (rc != 0 && slp->error.code() == 0) {
        /* A failure of the problem underneath: its text is this call's. */
        char text[QVRX_MAXMESSAGELENGTH];
        QVRXgetlasterror(slp->prob, text);
        return qvrx::failNonlinear(slp, rc, "%s", text);
    }
    return rc;
}

int QSLPinterrupt(QSLPprob slp, int reason)
{
    if (slp == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPinterrupt: the nonlinear problem handle is NULL");
    return QVRXinterrupt(slp->prob, reason);
}

} /* extern "C" */
