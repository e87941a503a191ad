/*
 * qvrxRepair.cpp -- repairing an infeasible problem by relaxing rows and
 * bounds.
 *
 * Each side of a row and each bound may move by a violation v >= 0 at a
 * cost of v / preference; a preference of 0 or less keeps it where it is, and a
 * relaxation bound caps v. The relaxed problem is a copy of the problem
 * with one violation column per movable side; its first phase minimises
 * the total cost. With phase 2 'o' a second phase optimises the problem's
 * own objective while the cost stays within (1 + delta) times the first
 * phase's. The problem's data never changes: its solution and status
 * become the relaxed problem's, and every relaxation used is printed.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lp/qvrxLp.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

enum RepairStatus {
    kRelaxedOptimal = 0,   /* the relaxed problem was solved */
    kRelaxedInfeasible = 1, /* it is infeasible even so (fixed sides or caps) */
    kRelaxedUnbounded = 2, /* its second phase is unbounded */
    kPhase2Failed = 3,     /* its second phase did not end optimal */
    kStopped = 4           /* an interrupt or limit ended it */
};

struct Prefs {
    const double *le = nullptr, *ge = nullptr, *lb = nullptr, *ub = nullptr;
    const double *leCap = nullptr, *geCap = nullptr, *lbCap = nullptr, *ubCap = nullptr;
    double leAll = 0, geAll = 0, lbAll = 0, ubAll = 0; /* when the arrays are NULL and scalar is set */
    bool scalar = false;
    char phase2 = 'n';
    double delta = 0.0;
    std::string flags;
};

double pick(const double *a, double all, bool scalar, int k)
{
    if (a != nullptr) return a[k];
    return scalar ? all : 0.0;
}

double cap(const double *a, int k)
{
    if (a == nullptr || a[k] < 0.0 || a[k] >= QVRX_INFINITY) return QVRX_INFINITY;
    return a[k];
}

/* A violation column of the relaxed problem. */
struct Relaxation {
    bool row;
    int index;
    char side; /* 'L' the upper side moves up, 'G' the lower side moves down; for bounds 'L'/'U' */
    double weight;
};

struct Relaxed {
    qvrx::ScratchProblem scratch;
    QVRXprob q = nullptr;
    std::vector<Relaxation> moves;
    int n0 = 0, m0 = 0;
};

int copyError(const qvrx::Call &c, const Relaxed &r, int rc)
{
    return r.scratch.fail(c, "the relaxed problem", rc);
}

/* Builds the relaxed problem: the copy, its violation columns and the
 * rows that carry the bound violations, phase one's objective. */
int build(const qvrx::Call &c, const Prefs &pr, Relaxed &r)
{
    qvrx_problem &p = c.p;
    r.n0 = c.cols();
    r.m0 = c.rows();
    if (int rc = r.scratch.create(c, "the relaxed problem", &p, (p.name + "_relaxed").c_str())) return rc;
    r.q = r.scratch.get();
    int rc = 0;
    qvrx_problem &q = *r.q;
    q.objectives.clear();
    q.qobj.clear();
    const ClpSimplex &lp = *p.lp;
    for (int i = 0; i < r.m0; ++i) {
        const char t = p.rowType[static_cast<size_t>(i)];
        const double le = pick(pr.le, pr.leAll, pr.scalar, i), ge = pick(pr.ge, pr.geAll, pr.scalar, i);
        if ((t == 'L' || t == 'E' || t == 'R') && le > 0.0) r.moves.push_back({true, i, 'L', le});
        if ((t == 'G' || t == 'E' || t == 'R') && ge > 0.0) r.moves.push_back({true, i, 'G', ge});
    }
    for (int j = 0; j < r.n0; ++j) {
        const double lb = pick(pr.lb, pr.lbAll, pr.scalar, j), ub = pick(pr.ub, pr.ubAll, pr.scalar, j);
        if (qvrx::isFinite(lp.getColLower()[j]) && lb > 0.0) r.moves.push_back({false, j, 'L', lb});
        if (qvrx::isFinite(lp.getColUpper()[j]) && ub > 0.0) r.moves.push_back({false, j, 'U', ub});
    }
    /* Bound violations: the bound leaves the column for a row of its own. */
    std::vector<int> boundCols;
    std::vector<char> boundType;
    std::vector<double> boundVal;
    std::vector<char> rowtype;
    std::vector<double> rhs;
    std::vector<int64_t> rstart(1, 0);
    std::vector<int> rcols;
    std::vector<double> rcoef;
    for (const Relaxation &m : r.moves) {
        if (m.row) continue;
        const double b = m.side == 'L' ? lp.getColLower()[m.index] : lp.getColUpper()[m.index];
        const double cp = cap(m.side == 'L' ? pr.lbCap : pr.ubCap, m.index);
        rowtype.push_back(m.side == 'L' ? 'G' : 'L');
        rhs.push_back(qvrx::fromClp(b));
        rcols.push_back(m.index);
        rcoef.push_back(1.0);
        rstart.push_back(static_cast<int64_t>(rcols.size()));
        boundCols.push_back(m.index);
        boundType.push_back(m.side);
        boundVal.push_back(m.side == 'L' ? (cp >= QVRX_INFINITY ? -QVRX_INFINITY : qvrx::fromClp(b) - cp)
                                         : (cp >= QVRX_INFINITY ? QVRX_INFINITY : qvrx::fromClp(b) + cp));
    }
    const int nb = static_cast<int>(rowtype.size());
    if (nb > 0) {
        rc = QVRXaddrows64(r.q, nb, static_cast<int64_t>(rcols.size()), rowtype.data(), rhs.data(), nullptr,
                           rstart.data(), rcols.data(), rcoef.data());
        if (rc == 0)
            rc = QVRXchgbounds(r.q, nb, boundCols.data(), boundType.data(), boundVal.data());
        if (rc != 0) return copyError(c, r, rc);
    }
    /* The violation columns, phase one's objective on them alone. */
    const int k = static_cast<int>(r.moves.size());
    std::vector<double> obj(static_cast<size_t>(k)), lo(static_cast<size_t>(k), 0.0), hi(static_cast<size_t>(k));
    std::vector<int64_t> cstart(1, 0);
    std::vector<int> crows;
    std::vector<double> ccoef;
    int boundRow = r.m0;
    for (int e = 0; e < k; ++e) {
        const Relaxation &m = r.moves[static_cast<size_t>(e)];
        obj[static_cast<size_t>(e)] = 1.0 / m.weight;
        if (m.row) {
            crows.push_back(m.index);
            ccoef.push_back(m.side == 'L' ? -1.0 : 1.0);
            hi[static_cast<size_t>(e)] = cap(m.side == 'L' ? pr.leCap : pr.geCap, m.index);
        } else {
            crows.push_back(boundRow++);
            ccoef.push_back(m.side == 'L' ? 1.0 : -1.0);
            hi[static_cast<size_t>(e)] = cap(m.side == 'L' ? pr.lbCap : pr.ubCap, m.index);
        }
        cstart.push_back(static_cast<int64_t>(crows.size()));
    }
    std::vector<int> all(static_cast<size_t>(r.n0));
    for (int j = 0; j < r.n0; ++j) all[static_cast<size_t>(j)] = j;
    std::vector<double> zero(static_cast<size_t>(r.n0), 0.0);
    rc = r.n0 > 0 ? QVRXchgobj(r.q, r.n0, all.data(), zero.data()) : 0;
    const int minusOne = -1;
    const double noConstant = 0.0;
    if (rc == 0) rc = QVRXchgobj(r.q, 1, &minusOne, &noConstant);
    if (rc == 0) rc = QVRXchgobjsense(r.q, 1);
    if (rc == 0 && k > 0)
        rc = QVRXaddcols64(r.q, k, static_cast<int64_t>(crows.size()), obj.data(), cstart.data(), crows.data(),
                           ccoef.data(), lo.data(), hi.data());
    if (rc != 0) return copyError(c, r, rc);
    return 0;
}

/* Solves the relaxed problem: 0 and its status cell, or a failure. */
int solve(const qvrx::Call &c, Relaxed &r, const Prefs &pr)
{
    int rc = QVRXoptimize(r.q, pr.flags.c_str(), nullptr, nullptr);
    if (rc != 0) return copyError(c, r, rc);
    return 0;
}

/* Whether the problem has entities: the relaxed one is then a MIP. */
bool hasEntities(const qvrx_problem &p)
{
    for (char t : p.colType)
        if (t != 'C') return true;
    for (int col : p.indicatorCol)
        if (col >= 0) return true;
    return !p.sets.empty();
}

bool ended(const qvrx_problem &q, bool entities)
{
    return entities ? (q.mipStatus == QVRX_MIP_OPTIMAL || q.mipStatus == QVRX_MIP_SOLUTION)
                    : q.lpStatus == QVRX_LP_OPTIMAL;
}

/* The relaxed problem's point, in the relaxed problem's columns. */
std::vector<double> pointOf(const qvrx_problem &q, bool entities)
{
    if (entities) return q.mipX;
    const ClpSimplex &lp = *q.lp;
    return std::vector<double>(lp.getColSolution(), lp.getColSolution() + lp.numberColumns());
}

/* The cost of the violations at x. */
double costAt(const Relaxed &r, const std::vector<double> &x)
{
    double v = 0.0;
    for (size_t e = 0; e < r.moves.size(); ++e) {
        const double s = x[static_cast<size_t>(r.n0) + e];
        v += s / r.moves[e].weight;
    }
    return v;
}

/* Second phase: the problem's own objective (linear and quadratic parts),
 * the violation cost kept within (1 + delta) of phase one's. */
int phase2(const qvrx::Call &c, Relaxed &r, const Prefs &pr, double best)
{
    qvrx_problem &p = c.p, &q = *r.q;
    const int k = static_cast<int>(r.moves.size());
    const double limit = best * (1.0 + std::max(pr.delta, 0.0)) + 1e-9 * std::max(1.0, std::fabs(best));
    std::vector<int64_t> start{0, k};
    std::vector<int> cols(static_cast<size_t>(k));
    std::vector<double> coef(static_cast<size_t>(k));
    for (int e = 0; e < k; ++e) {
        cols[static_cast<size_t>(e)] = r.n0 + e;
        coef[static_cast<size_t>(e)] = 1.0 / r.moves[static_cast<size_t>(e)].weight;
    }
    const char type = 'L';
    if (int rc = QVRXaddrows64(r.q, 1, k, &type, &limit, nullptr, start.data(), cols.data(), coef.data()))
        return copyError(c, r, rc);
    std::vector<int> all;
    std::vector<double> obj;
    for (int j = 0; j < r.n0; ++j) {
        all.push_back(j);
        obj.push_back(p.lp->getObjCoefficients()[j] * (p.objSense < 0 ? -1.0 : 1.0));
    }
    for (int e = 0; e < k; ++e) {
        all.push_back(r.n0 + e);
        obj.push_back(0.0);
    }
    q.qobj.clear();
    for (const auto &e : p.qobj) q.qobj.set(e.first.first, e.first.second, e.second * (p.objSense < 0 ? -1.0 : 1.0));
    int rc = all.empty() ? 0 : QVRXchgobj(r.q, static_cast<int>(all.size()), all.data(), obj.data());
    if (rc != 0) return copyError(c, r, rc);
    return 0;
}

/* The problem takes the relaxed problem's solution and status. */
void adopt(qvrx_problem &p, const qvrx_problem &q, bool entities, const std::vector<double> &x)
{
    const int n = p.lp->numberColumns(), m = p.lp->numberRows();
    qvrx::clearResults(p);
    if (entities) {
        p.mipX.assign(x.begin(), x.begin() + n);
        p.mipStatus = q.mipStatus;
        p.mipObjective = qvrx::objectiveAt(p, p.mipX.data());
        p.mipSols = 1;
    } else {
        const ClpSimplex &lq = *q.lp;
        std::copy(lq.getColSolution(), lq.getColSolution() + n, p.lp->primalColumnSolution());
        std::copy(lq.getReducedCost(), lq.getReducedCost() + n, p.lp->dualColumnSolution());
        std::copy(lq.getRowPrice(), lq.getRowPrice() + m, p.lp->dualRowSolution());
        std::vector<double> activity;
        qvrx::rowActivities(p, x.data(), activity);
        std::copy(activity.begin(), activity.end(), p.lp->primalRowSolution());
        p.lpObjective = qvrx::objectiveAt(p, x.data());
    }
    p.lpStatus = q.lpStatus;
    p.solveStatus = q.solveStatus;
    p.solStatus = q.solStatus;
    p.iterations = q.iterations;
    p.stopStatus = q.stopStatus;
}

void printMoves(qvrx_problem &p, const Relaxed &r, const std::vector<double> &x)
{
    int used = 0;
    for (size_t e = 0; e < r.moves.size(); ++e) {
        const double s = x[static_cast<size_t>(r.n0) + e];
        if (s <= 1e-9) continue;
        ++used;
        const Relaxation &m = r.moves[e];
        const std::string name =
            (m.row ? p.rowNames : p.colNames).nameOr(static_cast<size_t>(m.index), m.row ? 'R' : 'C');
        const char *what = m.row ? (m.side == 'L' ? "row %s: upper side relaxed by %g"
                                                  : "row %s: lower side relaxed by %g")
                                 : (m.side == 'L' ? "column %s: lower bound relaxed by %g"
                                                  : "column %s: upper bound relaxed by %g");
        char line[600];
        std::snprintf(line, sizeof line, what, name.c_str(), s);
        qvrx::print(&p, 1, 31, "%s", line);
    }
    qvrx::print(&p, 1, 32, "Repair: %d of %zu possible relaxations used", used, r.moves.size());
}

int repair(const qvrx::Call &c, int *p_status, const Prefs &pr)
{
    if (int rc = qvrx::checkSolvable(c)) return rc;
    if (pr.phase2 != 'n' && pr.phase2 != 'o')
        return c.fail(QVRX_ERR_ARGUMENT, "phase 2 '%c' is not 'n' (none) or 'o' (optimise the objective)",
                      pr.phase2);
    for (const double *a : {pr.le, pr.ge, pr.lb, pr.ub}) {
        const int n = a == pr.lb || a == pr.ub ? c.cols() : c.rows();
        if (a != nullptr)
            for (int k = 0; k < n; ++k)
                if (std::isnan(a[k])) return c.fail(QVRX_ERR_ARGUMENT, "a preference is NaN");
    }
    /* A violation costs its size over its preference: a positive preference
     * so small that the cost is infinite to the LP solver is refused. */
    const std::pair<const double *, double> groups[] = {
        {pr.le, pr.leAll}, {pr.ge, pr.geAll}, {pr.lb, pr.lbAll}, {pr.ub, pr.ubAll}};
    for (int g = 0; g < 4; ++g) {
        const int n = g >= 2 ? c.cols() : c.rows();
        for (int k = 0; k < n; ++k) {
            const double v = pick(groups[g].first, groups[g].second, pr.scalar, k);
            if (v > 0.0 && !qvrx::isFinite(1.0 / v))
                return c.fail(QVRX_ERR_ARGUMENT,
                              "the preference %g is too small: the cost of a violation, 1/%g, is infinite", v, v);
        }
    }
    return qvrx::runSolve(c, "Repair of an infeasible problem", [&] {
        Relaxed r;
        if (int rc = build(c, pr, r)) return rc;
        int status = kRelaxedOptimal;
        const bool entities = hasEntities(c.p);
        if (int rc = solve(c, r, pr)) return rc;
        qvrx_problem &q = *r.q;
        if (qvrx::stopNow(c.p) || q.solveStatus == QVRX_SOLVESTATUS_STOPPED) {
            status = kStopped;
        } else if (!ended(q, entities)) {
            status = kRelaxedInfeasible;
        } else if (pr.phase2 == 'o') {
            const double best = costAt(r, pointOf(q, entities));
            if (int rc = phase2(c, r, pr, best)) return rc;
            if (int rc = solve(c, r, pr)) return rc;
            if (qvrx::stopNow(c.p) || q.solveStatus == QVRX_SOLVESTATUS_STOPPED) status = kStopped;
            else if (q.lpStatus == QVRX_LP_UNBOUNDED || q.mipStatus == QVRX_MIP_UNBOUNDED) status = kRelaxedUnbounded;
            else if (!ended(q, entities)) status = kPhase2Failed;
        }
        if (status == kRelaxedOptimal || status == kPhase2Failed) {
            const std::vector<double> x = pointOf(q, entities);
            if (x.size() >= static_cast<size_t>(r.n0) + r.moves.size()) {
                adopt(c.p, q, entities, x);
                printMoves(c.p, r, x);
            }
        }
        if (status == kRelaxedInfeasible)
            qvrx::print(&c.p, 3, 33, "Repair: the relaxed problem is infeasible");
        if (p_status != nullptr) *p_status = status;
        return 0;
    });
}

std::string flagText(const char *flags)
{
    return flags != nullptr ? std::string(flags) : std::string();
}

} // namespace

extern "C" {

int QVRXrepairinfeas(QVRXprob prob, int *p_status, char penalty, char phase2, char flags, double lepref,
                     double gepref, double lbpref, double ubpref, double delta)
{
    return qvrx::run(prob, "QVRXrepairinfeas", [&](const qvrx::Call &c) {
        /* The cost of a violation is its size over the preference. */
        if (penalty != 'a')
            return c.fail(QVRX_ERR_ARGUMENT, "penalty '%c' is not 'a' (absolute violations)", penalty);
        Prefs pr;
        pr.scalar = true;
        pr.leAll = lepref;
        pr.geAll = gepref;
        pr.lbAll = lbpref;
        pr.ubAll = ubpref;
        pr.phase2 = phase2;
        pr.delta = delta;
        if (flags != '\0' && flags != ' ') pr.flags = std::string(1, flags);
        for (double v : {lepref, gepref, lbpref, ubpref})
            if (std::isnan(v)) return c.fail(QVRX_ERR_ARGUMENT, "a preference is NaN");
        return repair(c, p_status, pr);
    });
}

int QVRXrepairweightedinfeas(QVRXprob prob, int *p_status, const double lepref[], const double gepref[],
                             const double lbpref[], const double ubpref[], char phase2, double delta,
                             const char *flags)
{
    return qvrx::run(prob, "QVRXrepairweightedinfeas", [&](const qvrx::Call &c) {
        Prefs pr;
        pr.le = lepref;
        pr.ge = gepref;
        pr.lb = lbpref;
        pr.ub = ubpref;
        pr.phase2 = phase2;
        pr.delta = delta;
        pr.flags = flagText(flags);
        return repair(c, p_status, pr);
    });
}

int QVRXrepairweightedinfeasbounds(QVRXprob prob, int *p_status, const double lepref[], const double gepref[],
                                   const double lbpref[], const double ubpref[], const double lerelax[],
                                   const double gerelax[], const double lbrelax[], const double ubrelax[],
                                   char phase2, double delta, const char *flags)
{
    return qvrx::run(prob, "QVRXrepairweightedinfeasbounds", [&](const qvrx::Call &c) {
        Prefs pr;
        pr.le = lepref;
        pr.ge = gepref;
        pr.lb = lbpref;
        pr.ub = ubpref;
        pr.leCap = lerelax;
        pr.geCap = gerelax;
        pr.lbCap = lbrelax;
        pr.ubCap = ubrelax;
        pr.phase2 = phase2;
        pr.delta = delta;
        pr.flags = flagText(flags);
        return repair(c, p_status, pr);
    });
}

} /* extern "C" */
