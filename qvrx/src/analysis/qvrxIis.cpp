/*
 * qvrxIis.cpp -- irreducible infeasible subsystems of an LP (of the LP
 * relaxation when the problem has entities).
 *
 * The members of a subsystem are rows and single column bounds. A search
 * starts from the infeasible subsystem an elastic LP points at (the rows
 * and bounds whose multipliers are nonzero at a point of least total
 * violation) and then runs a deletion filter over it: every member is
 * relaxed in turn and stays relaxed when what is left is still infeasible.
 * What stays is infeasible and every proper subset of it is feasible.
 * Further subsystems come from relaxing one member of each subsystem found
 * so far (a depth-first walk over those choices): when what is left is
 * still infeasible, the filter finds a subsystem none of whose members
 * were relaxed, so it differs from every one found before.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

#include "lp/qvrxLp.h"
#include "problem/qvrxMessages.h"
#include "problem/qvrxProblem.h"
#include "store/qvrxStore.h"

namespace {

using qvrx::IisMember;

constexpr double kViolationTol = 1e-7;

/* Feasibility of subsets of the problem's rows and bounds, on one Clp
 * model with a zero objective: every basis is dual feasible, so the dual
 * simplex restarts from the last basis after each change of bounds. */
class Oracle {
public:
    Oracle(qvrx_problem &p) : p_(p), lp_(*p.lp)
    {
        const int n = lp_.numberColumns(), m = lp_.numberRows();
        for (int j = 0; j < n; ++j) lp_.setObjectiveCoefficient(j, 0.0);
        lp_.setOptimizationDirection(1.0);
        qvrx::applyLpControls(p, lp_);
        lp_.setMaximumIterations(2147483647);
        rowLo_.assign(lp_.getRowLower(), lp_.getRowLower() + m);
        rowUp_.assign(lp_.getRowUpper(), lp_.getRowUpper() + m);
        colLo_.assign(lp_.getColLower(), lp_.getColLower() + n);
        colUp_.assign(lp_.getColUpper(), lp_.getColUpper() + n);
        for (int i = 0; i < m; ++i)
            if (qvrx::isFinite(rowLo_[i]) || qvrx::isFinite(rowUp_[i])) all_.push_back({true, i, 0});
        for (int j = 0; j < n; ++j) {
            if (qvrx::isFinite(colLo_[j])) all_.push_back({false, j, 'L'});
            if (qvrx::isFinite(colUp_[j])) all_.push_back({false, j, 'U'});
        }
    }

    const std::vector<IisMember> &members() const { return all_; }

    /* 1 infeasible, 0 feasible, -1 stopped, -2 the simplex method failed. */
    int infeasible(const std::vector<char> &on)
    {
        const double inf = COIN_DBL_MAX;
        const int m = lp_.numberRows(), n = lp_.numberColumns();
        for (int i = 0; i < m; ++i) lp_.setRowBounds(i, -inf, inf);
        for (int j = 0; j < n; ++j) lp_.setColumnBounds(j, -inf, inf);
        for (size_t k = 0; k < all_.size(); ++k) {
            if (!on[k]) continue;
            const IisMember &e = all_[k];
            if (e.row) lp_.setRowBounds(e.index, rowLo_[e.index], rowUp_[e.index]);
            else if (e.type == 'L') lp_.setColumnLower(e.index, colLo_[e.index]);
            else lp_.setColumnUpper(e.index, colUp_[e.index]);
        }
        /* Crossed bounds of one column: Clp is not asked. */
        for (int j = 0; j < n; ++j)
            if (lp_.getColLower()[j] > lp_.getColUpper()[j] + kViolationTol) return 1;
        ++solves_;
        {
            qvrx::EventScope events(lp_, p_);
            lp_.dual(0, 0);
        }
        if (qvrx::stopNow(p_)) return -1;
        if (lp_.status() == 0) return 0;
        if (lp_.status() == 1) {
            /* Confirm from scratch: a warm dual simplex may give up early. */
            lp_.primal(0, 0);
            if (qvrx::stopNow(p_)) return -1;
            if (lp_.status() == 1) return 1;
            if (lp_.status() == 0) return 0;
        }
        return -2;
    }

    /* The deletion filter over the members switched on in `on` (members
     * in `fixedOff` stay relaxed). The result replaces `on`. */
    int filter(std::vector<char> &on)
    {
        for (size_t k = 0; k < all_.size(); ++k) {
            if (!on[k]) continue;
            on[k] = 0;
            const int r = infeasible(on);
            if (r < 0) return r;
            if (r == 0) on[k] = 1;
        }
        return 0;
    }

    int64_t solves() const { return solves_; }

private:
    qvrx_problem &p_;
    ClpSimplex lp_;
    std::vector<double> rowLo_, rowUp_, colLo_, colUp_;
    std::vector<IisMember> all_;
    int64_t solves_ = 0;
};

/* The elastic LP over a set of members: each row and bound may be violated
 * at a unit cost per unit. Gives the least total violation, the number of
 * members violated at its solution and each member's multiplier. */
struct Elastic {
    double sum = 0.0;
    int count = 0;
    std::vector<double> multiplier; /* per member */
};

int elastic(qvrx_problem &p, const std::vector<IisMember> &members, Elastic &out)
{
    const ClpSimplex &base = *p.lp;
    const int n = base.numberColumns();
    const double inf = COIN_DBL_MAX;
    ClpSimplex e;
    qvrx::applyLpControls(p, e);
    e.setMaximumIterations(2147483647);
    std::vector<double> zero(static_cast<size_t>(n), 0.0), lo(static_cast<size_t>(n), -inf),
        up(static_cast<size_t>(n), inf);
    CoinPackedMatrix empty(true, 0, 0);
    empty.setDimensions(0, n);
    e.loadProblem(empty, lo.data(), up.data(), zero.data(), nullptr, nullptr);
    /* One row per member: a copy of the row, or the column alone. */
    const CoinPackedMatrix *a = base.matrix();
    CoinPackedMatrix byRow;
    byRow.reverseOrderedCopyOf(*a);
    for (const IisMember &m : members) {
        if (m.row) {
            const CoinShallowPackedVector r = byRow.getVector(m.index);
            e.addRow(r.getNumElements(), r.getIndices(), r.getElements(), base.getRowLower()[m.index],
                     base.getRowUpper()[m.index]);
        } else {
            const int col = m.index;
            const double one = 1.0;
            if (m.type == 'L') e.addRow(1, &col, &one, base.getColLower()[col], inf);
            else e.addRow(1, &col, &one, -inf, base.getColUpper()[col]);
        }
    }
    /* Two elastic columns per member row: +s lifts it, -t lowers it. */
    const int k = static_cast<int>(members.size());
    for (int r = 0; r < k; ++r) {
        const double plus = 1.0, minus = -1.0;
        e.addColumn(1, &r, &plus, 0.0, inf, 1.0);
        e.addColumn(1, &r, &minus, 0.0, inf, 1.0);
    }
    {
        qvrx::EventScope events(e, p);
        e.primal(0, 0);
    }
    if (qvrx::stopNow(p)) return -1;
    if (e.status() != 0) return -2;
    out.sum = e.objectiveValue();
    out.count = 0;
    out.multiplier.assign(static_cast<size_t>(k), 0.0);
    for (int r = 0; r < k; ++r) {
        const double s = e.getColSolution()[n + 2 * r] + e.getColSolution()[n + 2 * r + 1];
        if (s > kViolationTol) ++out.count;
        out.multiplier[static_cast<size_t>(r)] = e.getRowPrice()[r];
    }
    return 0;
}

/* The side of a row a member stands for: the row's own type, or for a
 * range row the side its multiplier points at. */
char rowSide(const qvrx_problem &p, int i, double multiplier)
{
    const char t = p.rowType[static_cast<size_t>(i)];
    if (t == 'R') return multiplier > 0.0 ? 'G' : 'L';
    return t;
}

int describe(qvrx_problem &p, qvrx::Iis &s)
{
    Elastic el;
    if (int rc = elastic(p, s.members, el)) return rc;
    s.sumInfeas = el.sum;
    s.numInfeas = el.count;
    for (size_t k = 0; k < s.members.size(); ++k) {
        IisMember &m = s.members[k];
        m.multiplier = el.multiplier[k];
        if (m.row) m.type = rowSide(p, m.index, m.multiplier);
    }
    return 0;
}

std::vector<IisMember> membersOf(const Oracle &o, const std::vector<char> &on)
{
    std::vector<IisMember> out;
    for (size_t k = 0; k < on.size(); ++k)
        if (on[k]) out.push_back(o.members()[k]);
    return out;
}

/* Whether two subsystems hold the same rows and bounds. */
bool sameMembers(const std::vector<IisMember> &a, const std::vector<IisMember> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].row != b[k].row || a[k].index != b[k].index || (!a[k].row && a[k].type != b[k].type)) return false;
    return true;
}

size_t positionOf(const Oracle &o, const IisMember &m)
{
    const auto &all = o.members();
    for (size_t k = 0; k < all.size(); ++k)
        if (all[k].row == m.row && all[k].index == m.index && (m.row || all[k].type == m.type)) return k;
    return all.size();
}

enum SearchResult { kFound = 0, kNone = 1, kStopped = 2 };

/* The first subsystem: mode 0 filtered to an irreducible one, mode 1 the
 * elastic LP's subsystem as it is. */
int first(qvrx_problem &p, int mode, int &status)
{
    qvrx::IisStore &store = p.iis;
    store = qvrx::IisStore();
    store.rows = p.lp->numberRows();
    store.cols = p.lp->numberColumns();
    store.started = true;
    Oracle o(p);
    std::vector<char> on(o.members().size(), 1);
    Elastic whole;
    int r = o.infeasible(on);
    if (r == -1) return status = kStopped, 0;
    if (r == -2) return -2;
    if (r == 0) {
        store.exhausted = true;
        return status = kNone, 0;
    }
    if (int rc = elastic(p, o.members(), whole)) return rc == -1 ? (status = kStopped, 0) : rc;
    store.sumInfeas = whole.sum;
    store.numInfeas = whole.count;
    /* Start from the members the elastic LP's multipliers point at when
     * they alone are infeasible. */
    std::vector<char> support(on.size(), 0);
    for (size_t k = 0; k < on.size(); ++k) support[k] = std::fabs(whole.multiplier[k]) > 1e-9;
    r = o.infeasible(support);
    if (r == -1) return status = kStopped, 0;
    if (r == 1) on = support;
    if (mode == 0) {
        r = o.filter(on);
        if (r == -1) return status = kStopped, 0;
        if (r < 0) return r;
    }
    qvrx::Iis s;
    s.members = membersOf(o, on);
    s.irreducible = mode == 0;
    if (int rc = describe(p, s)) return rc == -1 ? (status = kStopped, 0) : rc;
    store.found.push_back(std::move(s));
    return status = kFound, 0;
}

/* Depth-first over one relaxed member per subsystem found. */
int walk(qvrx_problem &p, Oracle &o, std::vector<char> &on, size_t depth, std::set<std::vector<size_t>> &tried,
         std::vector<size_t> &chosen, int &status)
{
    qvrx::IisStore &store = p.iis;
    if (depth == store.found.size()) {
        std::vector<size_t> key(chosen);
        std::sort(key.begin(), key.end());
        if (!tried.insert(key).second) return 0;
        const int r = o.infeasible(on);
        if (r == -1) return status = kStopped, 1;
        if (r < 0) return r;
        if (r == 0) return 0;
        std::vector<char> sub(on);
        const int f = o.filter(sub);
        if (f == -1) return status = kStopped, 1;
        if (f < 0) return f;
        qvrx::Iis s;
        s.members = membersOf(o, sub);
        for (const qvrx::Iis &old : store.found)
            if (sameMembers(old.members, s.members)) return 0;
        if (int rc = describe(p, s)) return rc == -1 ? (status = kStopped, 1) : rc;
        store.found.push_back(std::move(s));
        status = kFound;
        return 1;
    }
    /* A subsystem already hit by an earlier choice needs no member of its own. */
    for (const IisMember &m : store.found[depth].members) {
        const size_t k = positionOf(o, m);
        if (k < on.size() && !on[k]) return walk(p, o, on, depth + 1, tried, chosen, status);
    }
    for (const IisMember &m : store.found[depth].members) {
        const size_t k = positionOf(o, m);
        if (k >= on.size()) continue;
        on[k] = 0;
        chosen.push_back(k);
        const int rc = walk(p, o, on, depth + 1, tried, chosen, status);
        chosen.pop_back();
        on[k] = 1;
        if (rc != 0) return rc;
    }
    return 0;
}

int next(qvrx_problem &p, int &status)
{
    qvrx::IisStore &store = p.iis;
    if (!store.started) return first(p, 0, status);
    if (store.exhausted) return status = kNone, 0;
    Oracle o(p);
    std::vector<char> on(o.members().size(), 1);
    std::set<std::vector<size_t>> tried;
    std::vector<size_t> chosen;
    status = kNone;
    const int rc = walk(p, o, on, 0, tried, chosen, status);
    if (rc < 0) return rc;
    if (rc == 0) store.exhausted = true;
    return 0;
}

int solverFailure(const qvrx::Call &c, int rc)
{
    if (rc == -2) return c.fail(QVRX_ERR_SOLVER, "the simplex method failed on a subsystem");
    return rc;
}

/* Checks shared by the searches: the problem must be linear. */
int checkSearch(const qvrx::Call &c)
{
    if (int rc = qvrx::checkSolvable(c)) return rc;
    return 0;
}

int reportFound(qvrx_problem &p, int status)
{
    if (status == kFound)
        qvrx::print(&p, 1, 21, "IIS %zu: %zu rows and bounds", p.iis.found.size(), p.iis.found.back().members.size());
    else if (status == kNone && p.iis.found.empty())
        qvrx::print(&p, 1, 22, "The problem is feasible: it has no infeasible subsystem");
    return 0;
}

const qvrx::Iis *numbered(const qvrx::Call &c, int iis)
{
    const qvrx::IisStore &store = c.p.iis;
    if (iis < 1 || static_cast<size_t>(iis) > store.found.size()) {
        c.fail(QVRX_ERR_ARGUMENT, "there is no IIS %d (%zu found)", iis, store.found.size());
        return nullptr;
    }
    if (store.rows != c.rows() || store.cols != c.cols()) {
        c.fail(QVRX_ERR_ARGUMENT, "the IIS results are of a problem with other rows or columns");
        return nullptr;
    }
    return &store.found[static_cast<size_t>(iis) - 1];
}

/* A name for a file: the problem's own, else R<i> or C<j>. */
std::string nameOf(qvrx_problem &p, bool row, int index)
{
    return (row ? p.rowNames : p.colNames).nameOr(static_cast<size_t>(index), row ? 'R' : 'C');
}

std::string csvField(const std::string &s)
{
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + '"';
}

int writeCsv(const qvrx::Call &c, const qvrx::Iis &s, const char *filename)
{
    std::ofstream f(filename);
    if (!f) return c.fail(QVRX_ERR_FILE, "cannot open %s for writing", filename);
    f << "kind,index,name,type,multiplier,isolated\n";
    char number[64];
    for (const IisMember &m : s.members) {
        std::snprintf(number, sizeof number, "%.17g", m.multiplier);
        f << (m.row ? "row" : "bound") << ',' << m.index << ',' << csvField(nameOf(c.p, m.row, m.index)) << ','
          << m.type << ',' << number << ',' << static_cast<int>(m.isolation) << '\n';
    }
    f.close();
    if (!f) return c.fail(QVRX_ERR_FILE, "writing %s failed", filename);
    return 0;
}

/* The subsystem as a problem of its own: its rows, the columns they or
 * its bounds hold, the bounds of the subsystem (the others free) and no
 * objective; written by the problem file writer. */
int writeProblem(const qvrx::Call &c, const qvrx::Iis &s, const char *filename, const char *flags)
{
    qvrx_problem &p = c.p;
    const ClpSimplex &lp = *p.lp;
    CoinPackedMatrix byRow;
    byRow.reverseOrderedCopyOf(*lp.matrix());
    std::vector<int> newCol(static_cast<size_t>(c.cols()), -1), cols;
    std::vector<int> rows;
    for (const IisMember &m : s.members) {
        if (m.row) {
            rows.push_back(m.index);
            const CoinShallowPackedVector r = byRow.getVector(m.index);
            for (int e = 0; e < r.getNumElements(); ++e) newCol[static_cast<size_t>(r.getIndices()[e])] = 0;
        } else {
            newCol[static_cast<size_t>(m.index)] = 0;
        }
    }
    for (int j = 0; j < c.cols(); ++j)
        if (newCol[static_cast<size_t>(j)] == 0) {
            newCol[static_cast<size_t>(j)] = static_cast<int>(cols.size());
            cols.push_back(j);
        }
    const int n = static_cast<int>(cols.size()), m = static_cast<int>(rows.size());
    std::vector<double> lb(static_cast<size_t>(n), -QVRX_INFINITY), ub(static_cast<size_t>(n), QVRX_INFINITY);
    for (const IisMember &e : s.members) {
        if (e.row) continue;
        const size_t j = static_cast<size_t>(newCol[static_cast<size_t>(e.index)]);
        if (e.type == 'L') lb[j] = qvrx::fromClp(lp.getColLower()[e.index]);
        else ub[j] = qvrx::fromClp(lp.getColUpper()[e.index]);
    }
    std::vector<char> rowtype;
    std::vector<double> rhs, rng;
    std::vector<std::vector<std::pair<int, double>>> byCol(static_cast<size_t>(n));
    for (int k = 0; k < m; ++k) {
        const int i = rows[static_cast<size_t>(k)];
        rowtype.push_back(p.rowType[static_cast<size_t>(i)]);
        rhs.push_back(p.rhs[static_cast<size_t>(i)]);
        rng.push_back(p.range[static_cast<size_t>(i)]);
        const CoinShallowPackedVector r = byRow.getVector(i);
        for (int e = 0; e < r.getNumElements(); ++e)
            byCol[static_cast<size_t>(newCol[static_cast<size_t>(r.getIndices()[e])])].push_back({k, r.getElements()[e]});
    }
    std::vector<int64_t> start(1, 0);
    std::vector<int> rowind;
    std::vector<double> coef;
    for (const auto &col : byCol) {
        for (const auto &e : col) {
            rowind.push_back(e.first);
            coef.push_back(e.second);
        }
        start.push_back(static_cast<int64_t>(rowind.size()));
    }
    const char *what = "the subsystem's problem";
    qvrx::ScratchProblem scratch;
    if (int rc = scratch.create(c, what)) return rc;
    QVRXprob sub = scratch.get();
    std::string name = p.name + "_iis";
    int rc = QVRXloadlp64(sub, name.c_str(), n, m, rowtype.data(), rhs.data(), rng.data(), nullptr, start.data(),
                          nullptr, rowind.data(), coef.data(), lb.data(), ub.data());
    auto namesOf = [&](bool row, const std::vector<int> &which) {
        std::string block;
        for (int idx : which) {
            block += nameOf(p, row, idx);
            block += '\0';
        }
        return block;
    };
    if (rc == 0 && m > 0) rc = QVRXaddnames(sub, QVRX_NAMES_ROWS, namesOf(true, rows).data(), 0, m - 1);
    if (rc == 0 && n > 0) rc = QVRXaddnames(sub, QVRX_NAMES_COLUMNS, namesOf(false, cols).data(), 0, n - 1);
    if (rc == 0) rc = QVRXwriteprob(sub, filename, flags != nullptr ? flags : "");
    if (rc != 0) return scratch.fail(c, what, rc);
    return 0;
}

} // namespace

extern "C" {

int QVRXiisfirst(QVRXprob prob, int mode, int *p_status)
{
    return qvrx::run(prob, "QVRXiisfirst", [&](const qvrx::Call &c) {
        if (mode != 0 && mode != 1) return c.fail(QVRX_ERR_ARGUMENT, "mode %d is not 0 or 1", mode);
        if (int rc = checkSearch(c)) return rc;
        return qvrx::runSolve(c, "IIS search", [&] {
            int status = kNone;
            const int rc = first(c.p, mode, status);
            if (rc != 0) return solverFailure(c, rc);
            if (p_status != nullptr) *p_status = status;
            return reportFound(c.p, status);
        });
    });
}

int QVRXiisnext(QVRXprob prob, int *p_status)
{
    return qvrx::run(prob, "QVRXiisnext", [&](const qvrx::Call &c) {
        if (int rc = checkSearch(c)) return rc;
        if (c.p.iis.started && (c.p.iis.rows != c.rows() || c.p.iis.cols != c.cols()))
            return c.fail(QVRX_ERR_ARGUMENT, "the problem changed since the last IIS search");
        return qvrx::runSolve(c, "IIS search", [&] {
            int status = kNone;
            const int rc = next(c.p, status);
            if (rc != 0) return solverFailure(c, rc);
            if (p_status != nullptr) *p_status = status;
            return reportFound(c.p, status);
        });
    });
}

int QVRXiisall(QVRXprob prob)
{
    return qvrx::run(prob, "QVRXiisall", [&](const qvrx::Call &c) {
        if (int rc = checkSearch(c)) return rc;
        return qvrx::runSolve(c, "IIS search (all)", [&] {
            int status = kNone;
            int rc = first(c.p, 0, status);
            while (rc == 0 && status == kFound) {
                reportFound(c.p, status);
                rc = next(c.p, status);
            }
            if (rc != 0) return solverFailure(c, rc);
            reportFound(c.p, status);
            return 0;
        });
    });
}

int QVRXiisclear(QVRXprob prob)
{
    return qvrx::change(prob, "QVRXiisclear", [&](const qvrx::Call &c) {
        c.p.iis = qvrx::IisStore();
        return 0;
    });
}

int QVRXiisisolations(QVRXprob prob, int iis)
{
    return qvrx::run(prob, "QVRXiisisolations", [&](const qvrx::Call &c) {
        const qvrx::Iis *found = numbered(c, iis);
        if (found == nullptr) return c.p.error.code();
        qvrx::Iis &s = c.p.iis.found[static_cast<size_t>(iis) - 1];
        return qvrx::runSolve(c, "IIS isolations", [&] {
            Oracle o(c.p);
            /* A member is isolated when the rest of the problem, outside
             * the subsystem, is feasible together with it. */
            std::vector<char> outside(o.members().size(), 1);
            for (const IisMember &m : s.members) {
                const size_t k = positionOf(o, m);
                if (k < outside.size()) outside[k] = 0;
            }
            for (IisMember &m : s.members) {
                const size_t k = positionOf(o, m);
                if (k >= outside.size()) continue;
                outside[k] = 1;
                const int r = o.infeasible(outside);
                outside[k] = 0;
                if (r == -1) return 0;
                if (r < 0) return solverFailure(c, r);
                m.isolation = r == 0 ? 1 : 0;
            }
            return 0;
        });
    });
}

int QVRXiisstatus(QVRXprob prob, int *p_niis, int nrows[], int ncols[], double suminfeas[], int numinfeas[])
{
    return qvrx::run(prob, "QVRXiisstatus", [&](const qvrx::Call &c) {
        if (p_niis == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "the count cell is NULL");
        const qvrx::IisStore &store = c.p.iis;
        const int found = static_cast<int>(store.found.size());
        if (nrows == nullptr && ncols == nullptr && suminfeas == nullptr && numinfeas == nullptr) {
            *p_niis = found;
            return 0;
        }
        /* Entry 0 is the whole problem, entry k the k-th subsystem. */
        const int room = std::max(*p_niis, 0), entries = std::min(room, found + 1);
        for (int k = 0; k < entries; ++k) {
            int rows = 0, cols = 0;
            double sum = store.sumInfeas;
            int num = store.numInfeas;
            if (k == 0) {
                rows = c.rows();
                cols = c.cols();
            } else {
                const qvrx::Iis &s = store.found[static_cast<size_t>(k) - 1];
                for (const IisMember &m : s.members) (m.row ? rows : cols) += 1;
                sum = s.sumInfeas;
                num = s.numInfeas;
            }
            if (nrows != nullptr) nrows[k] = rows;
            if (ncols != nullptr) ncols[k] = cols;
            if (suminfeas != nullptr) suminfeas[k] = sum;
            if (numinfeas != nullptr) numinfeas[k] = num;
        }
        *p_niis = entries;
        return 0;
    });
}

int QVRXgetiisdata(QVRXprob prob, int iis, int *p_nrows, int *p_ncols, int rowind[], int colind[], char contype[],
                   char bndtype[], double duals[], double djs[], char isolationrows[], char isolationcols[])
{
    return qvrx::run(prob, "QVRXgetiisdata", [&](const qvrx::Call &c) {
        const qvrx::Iis *s = numbered(c, iis);
        if (s == nullptr) return c.p.error.code();
        int r = 0, b = 0;
        for (const IisMember &m : s->members) {
            if (m.row) {
                if (rowind != nullptr) rowind[r] = m.index;
                if (contype != nullptr) contype[r] = m.type;
                if (duals != nullptr) duals[r] = m.multiplier;
                if (isolationrows != nullptr) isolationrows[r] = m.isolation;
                ++r;
            } else {
                if (colind != nullptr) colind[b] = m.index;
                if (bndtype != nullptr) bndtype[b] = m.type;
                if (djs != nullptr) djs[b] = m.multiplier;
                if (isolationcols != nullptr) isolationcols[b] = m.isolation;
                ++b;
            }
        }
        if (p_nrows != nullptr) *p_nrows = r;
        if (p_ncols != nullptr) *p_ncols = b;
        return 0;
    });
}

int QVRXiiswrite(QVRXprob prob, int iis, const char *filename, int filetype, const char *flags)
{
    return qvrx::run(prob, "QVRXiiswrite", [&](const qvrx::Call &c) {
        const qvrx::Iis *s = numbered(c, iis);
        if (s == nullptr) return c.p.error.code();
        if (filename == nullptr || filename[0] == '\0') return c.fail(QVRX_ERR_ARGUMENT, "no file name");
        if (filetype == 0) return writeProblem(c, *s, filename, flags);
        if (filetype == 1) return writeCsv(c, *s, filename);
        return c.fail(QVRX_ERR_ARGUMENT, "file type %d is not 0 (problem file) or 1 (CSV)", filetype);
    });
}

} /* extern "C" */
