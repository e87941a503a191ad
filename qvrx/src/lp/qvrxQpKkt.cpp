/*
 * qvrxQpKkt.cpp -- the barrier's KKT systems on a quadratic objective
 * factored by sequential MUMPS (LDL^T with pivoting, its own ordering):
 * the pattern of the matrix Clp's barrier factors, its values at a
 * diagonal, and the factorization object Clp's barrier is handed.
 */
#include "lp/qvrxQpKkt.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#include <dmumps_c.h>

#include "ClpQuadraticObjective.hpp"
#include "CoinPackedMatrix.hpp"

namespace qvrx {

namespace {

constexpr MUMPS_INT kUseCommWorld = -987654;
/* A variable whose diagonal is at most this does not move. */
constexpr double kTinyDiagonal = 1e-100;

inline MUMPS_INT &icntl(DMUMPS_STRUC_C &id, int k) { return id.icntl[k - 1]; }
inline MUMPS_INT infog(const DMUMPS_STRUC_C &id, int k) { return id.infog[k - 1]; }

/* MUMPS calls of different instances on several threads are kept apart:
 * the sequential library's stubs and its BLAS are shared. */
std::mutex &mumpsMutex()
{
    static std::mutex m;
    return m;
}

void callMumps(DMUMPS_STRUC_C &id, int job)
{
    std::lock_guard<std::mutex> lock(mumpsMutex());
    id.job = job;
    dmumps_c(&id);
}

bool workspaceShort(int st) { return st == -8 || st == -9 || st == -17 || st == -20; }

} // namespace

KktPattern kktPattern(ClpInterior &model)
{
    KktPattern p;
    const int n = model.numberColumns(), m = model.numberRows();
    p.order = n + 2 * m;
    const CoinPackedMatrix *a = model.matrix();
    const CoinPackedMatrix *q = nullptr;
    if (auto *quad = dynamic_cast<ClpQuadraticObjective *>(model.objectiveAsObject())) q = quad->quadraticObjective();
    p.qDiag.assign(static_cast<size_t>(n), 0.0);
    auto add = [&p](int r, int c, KktPattern::Kind k, int idx, double v) {
        p.rows.push_back(r);
        p.cols.push_back(c);
        p.kind.push_back(k);
        p.index.push_back(idx);
        p.coef.push_back(v);
    };
    for (int j = 0; j < n; ++j) {
        if (q != nullptr) {
            /* Clp holds the Hessian whole (both triangles); the lower one is taken. */
            const CoinBigIndex s = q->getVectorStarts()[j], e = s + q->getVectorLengths()[j];
            for (CoinBigIndex k = s; k < e; ++k) {
                const int i = q->getIndices()[k];
                /* Scaled in place by the barrier once it has started. */
                const double v = q->getElements()[k];
                if (i == j) p.qDiag[j] += v;
                else if (i > j) add(i, j, KktPattern::Q_ENTRY, j, v);
            }
        }
        add(j, j, KktPattern::COL_DIAG, j, 0.0);
        const CoinBigIndex s = a->getVectorStarts()[j], e = s + a->getVectorLengths()[j];
        for (CoinBigIndex k = s; k < e; ++k) add(n + m + a->getIndices()[k], j, KktPattern::A_ENTRY, j, a->getElements()[k]);
    }
    for (int i = 0; i < m; ++i) {
        add(n + i, n + i, KktPattern::SLACK_DIAG, n + i, 0.0);
        add(n + m + i, n + i, KktPattern::MINUS_ONE, n + i, -1.0);
    }
    for (int i = 0; i < m; ++i) add(n + m + i, n + m + i, KktPattern::ROW_DIAG, 0, 0.0);
    return p;
}

void kktValues(const KktPattern &p, const double *d, std::vector<double> &values)
{
    values.resize(p.rows.size());
    auto still = [d](int v) { return std::fabs(d[v]) <= kTinyDiagonal; };
    for (size_t k = 0; k < p.rows.size(); ++k) {
        const int v = p.index[k];
        switch (p.kind[k]) {
        case KktPattern::COL_DIAG: values[k] = still(v) ? -1e100 : -1.0 / d[v] - p.qDiag[v]; break;
        case KktPattern::SLACK_DIAG: values[k] = still(v) ? -1e100 : -1.0 / d[v]; break;
        case KktPattern::ROW_DIAG: values[k] = 0.0; break;
        case KktPattern::A_ENTRY: values[k] = still(v) ? 0.0 : p.coef[k]; break;
        case KktPattern::Q_ENTRY: values[k] = -p.coef[k]; break;
        default: values[k] = -1.0; break;
        }
    }
}

struct MumpsKktState {
    DMUMPS_STRUC_C id{};
    bool initialised = false;
    bool analysed = false;
    bool factored = false;
    KktPattern pattern;
    std::vector<MUMPS_INT> irn, jcn;
    std::vector<double> values;
    std::vector<double> rhs;
    std::vector<char> still; /* unknowns decoupled at the last factorization */
    ~MumpsKktState()
    {
        if (initialised) callMumps(id, -2);
    }
};

MumpsKkt::MumpsKkt() : ClpCholeskyBase(-1), s_(std::make_unique<MumpsKktState>())
{
    setKKT(true);
}

MumpsKkt::MumpsKkt(const MumpsKkt &other) : ClpCholeskyBase(other), s_(std::make_unique<MumpsKktState>())
{
    /* A copy analyses afresh when Clp orders it. */
}

MumpsKkt::~MumpsKkt() = default;

ClpCholeskyBase *MumpsKkt::clone() const { return new MumpsKkt(*this); }

int MumpsKkt::order(ClpInterior *model)
{
    model_ = model;
    doKKT_ = true;
    s_ = std::make_unique<MumpsKktState>();
    s_->pattern = kktPattern(*model);
    numberRows_ = s_->pattern.order;
    delete[] rowsDropped_;
    rowsDropped_ = new char[static_cast<size_t>(numberRows_)];
    std::memset(rowsDropped_, 0, static_cast<size_t>(numberRows_));
    numberRowsDropped_ = 0;
    delete[] permute_;
    delete[] permuteInverse_;
    permute_ = new int[static_cast<size_t>(numberRows_)];
    permuteInverse_ = new int[static_cast<size_t>(numberRows_)];
    for (int i = 0; i < numberRows_; ++i) permute_[i] = permuteInverse_[i] = i;
    choleskyCondition_ = 1.0;
    status_ = 0;
    return 0;
}

int MumpsKkt::symbolic()
{
    MumpsKktState &s = *s_;
    DMUMPS_STRUC_C &id = s.id;
    if (s.initialised) {
        callMumps(id, -2);
        s.initialised = s.analysed = false;
    }
    id.par = 1;
    id.sym = 2; /* general symmetric: LDL^T with 1x1 and 2x2 pivots */
    id.comm_fortran = kUseCommWorld;
    callMumps(id, -1);
    if (infog(id, 1) < 0) return 1;
    s.initialised = true;
    icntl(id, 1) = -1;
    icntl(id, 2) = -1;
    icntl(id, 3) = -1;
    icntl(id, 4) = 0;
    icntl(id, 5) = 0;  /* assembled */
    icntl(id, 7) = 5;  /* METIS's nested dissection */
    icntl(id, 13) = 1; /* no parallel root */
    icntl(id, 14) = 50;
    icntl(id, 24) = 1; /* null pivots fixed, not fatal */
    icntl(id, 28) = 1; /* sequential analysis */
    /* Only an exact zero is a null pivot: the barrier's diagonals span
     * many orders of magnitude near its end, and MUMPS's default relative
     * test would drop genuine pivots. */
    id.cntl[3 - 1] = -DBL_MIN;
    const size_t nnz = s.pattern.rows.size();
    s.irn.resize(nnz);
    s.jcn.resize(nnz);
    for (size_t k = 0; k < nnz; ++k) {
        s.irn[k] = s.pattern.rows[k] + 1;
        s.jcn[k] = s.pattern.cols[k] + 1;
    }
    s.values.assign(nnz, 0.0);
    id.n = s.pattern.order;
    id.nnz = static_cast<MUMPS_INT8>(nnz);
    id.nz = 0;
    id.irn = s.irn.data();
    id.jcn = s.jcn.data();
    callMumps(id, 1);
    if (infog(id, 1) < 0) {
        /* A MUMPS without METIS takes its own choice. */
        icntl(id, 7) = 7;
        callMumps(id, 1);
    }
    s.analysed = infog(id, 1) >= 0;
    return s.analysed ? 0 : 1;
}

int MumpsKkt::factorize(const CoinWorkDouble *diagonal, int *rowsDropped)
{
    MumpsKktState &s = *s_;
    if (rowsDropped != nullptr && model_ != nullptr)
        std::fill(rowsDropped, rowsDropped + model_->numberRows(), 0);
    s.factored = false;
    if (!s.analysed) {
        status_ = 1;
        return -1;
    }
    const int nd = model_->numberColumns() + model_->numberRows();
    std::vector<double> d(diagonal, diagonal + nd);
    /* The barrier rescales its objective in place after ordering: the
     * Hessian's entries are read afresh (the pattern stays). */
    KktPattern fresh = kktPattern(*model_);
    const bool samePattern = fresh.rows == s.pattern.rows && fresh.cols == s.pattern.cols;
    s.pattern = std::move(fresh);
    if (!samePattern && symbolic() != 0) {
        status_ = 1;
        return -1;
    }
    kktValues(s.pattern, d.data(), s.values);
    /* Clp's matrix holds -1e100 on the diagonal of a variable that does not
     * move, which would set the scale of MUMPS's tests of small pivots. Its
     * step is 0 in the limit: the unknown is decoupled here (diagonal 1, no
     * other entries) and its right-hand side and solution are 0. */
    s.still.assign(static_cast<size_t>(s.pattern.order), 0);
    for (int v = 0; v < nd; ++v) s.still[v] = std::fabs(d[v]) <= kTinyDiagonal;
    for (size_t k = 0; k < s.values.size(); ++k) {
        const int r = s.pattern.rows[k], c = s.pattern.cols[k];
        if (s.still[r] || s.still[c]) s.values[k] = r == c ? 1.0 : 0.0;
    }
    DMUMPS_STRUC_C &id = s.id;
    id.a = s.values.data();
    for (int attempt = 0; attempt < 6; ++attempt) {
        callMumps(id, 2);
        if (!workspaceShort(infog(id, 1))) break;
        icntl(id, 14) = icntl(id, 14) * 2 + 20;
    }
    if (infog(id, 1) < 0) {
        status_ = 1;
        return -1;
    }
    s.factored = true;
    status_ = 0;
    return 0;
}

void MumpsKkt::solve(CoinWorkDouble *region)
{
    MumpsKktState &s = *s_;
    const int n = s.pattern.order;
    if (!s.factored) {
        std::fill(region, region + n, 0.0);
        return;
    }
    s.rhs.assign(region, region + n);
    for (int v = 0; v < n; ++v)
        if (s.still[v]) s.rhs[v] = 0.0;
    DMUMPS_STRUC_C &id = s.id;
    id.rhs = s.rhs.data();
    id.nrhs = 1;
    id.lrhs = n;
    callMumps(id, 3);
    if (infog(id, 1) < 0) std::fill(s.rhs.begin(), s.rhs.end(), 0.0);
    std::copy(s.rhs.begin(), s.rhs.end(), region);
}

void MumpsKkt::solveKKT(CoinWorkDouble *region1, CoinWorkDouble *region2, const CoinWorkDouble *,
                        CoinWorkDouble)
{
    const int rows = model_->numberRows(), total = model_->numberColumns() + rows;
    std::vector<CoinWorkDouble> v(static_cast<size_t>(numberRows_));
    std::copy(region1, region1 + total, v.begin());
    std::copy(region2, region2 + rows, v.begin() + total);
    solve(v.data());
    std::copy(v.begin(), v.begin() + total, region1);
    std::copy(v.begin() + total, v.begin() + total + rows, region2);
}

} // namespace qvrx
