/*
 * qvrxStore.h -- the problem store: what its parts share (row bounds, the
 * side arrays beside Clp's model, renumbering after deletions, the
 * symmetric quadratic maps; store/qvrxStore.cpp), whole loads, sets, the
 * nonlinear coefficients and the function constraints after deletions,
 * the problems' life and the scratch problems the library makes for one
 * call. The values the store takes are screened by
 * store/qvrxValueScreen.h.
 */
#ifndef QVRX_STORE_H
#define QVRX_STORE_H

#include <cstdint>
#include <vector>

#include "ClpSimplex.hpp"
#include "problem/qvrxProblem.h"

namespace qvrx {

/* ---- Problems of the library's own making -----------------------------------
 * A problem the library makes for a call (a copy to solve, a subsystem to
 * write) and destroys with the call. */
class ScratchProblem {
public:
    ScratchProblem() = default;
    ~ScratchProblem();
    ScratchProblem(const ScratchProblem &) = delete;
    ScratchProblem &operator=(const ScratchProblem &) = delete;
    /* An empty problem, or a copy of from named name: 0, or the failure
     * recorded on c, its text after what. */
    int create(const Call &c, const char *what, const qvrx_problem *from = nullptr, const char *name = nullptr);
    /* A call on this problem failed with rc: the failure recorded on c. */
    int fail(const Call &c, const char *what, int rc) const;
    QVRXprob get() const { return q_; }
    qvrx_problem &operator*() const { return *q_; }
    qvrx_problem *operator->() const { return q_; }

private:
    QVRXprob q_ = nullptr;
};

/* ---- Shared pieces of the store ------------------------------------------- */
bool validRowType(char t);
bool validColType(char t);
/* Clp's row bounds for a row type. */
void rowBounds(char type, double rhs, double range, double &lo, double &up);
/* A bound value of the interface as Clp takes it, and back. */
double toClp(double v);
double fromClp(double v);
/* Give every per-row or per-column side array its length after Clp grew. */
void appendRows(qvrx_problem &p, int n);
void appendCols(qvrx_problem &p, int n);
/* A fresh, empty store (new Clp model, no side data). */
void clearStore(qvrx_problem &p);
/* Forget the results of the last optimisation (the nonlinear
 * component's included). */
void clearResults(qvrx_problem &p);
/* The nonlinear component keeps its last result on its own handle, which
 * the store does not see; it registers the forgetting of that result, for
 * clearResults(), when the library is loaded. */
void registerNonlinearForget(void (*forget)(qslp_problem &slp));
/* Whether the problem has entities: column types other than 'C', sets,
 * indicator rows or function constraints (then it is optimised as a MIP). */
bool hasEntities(const qvrx_problem &p);
/* Positions kept and their new index (-1 for the deleted) after deleting
 * the sorted unique positions del from count entries. */
std::vector<int> renumbering(int count, const std::vector<int> &del);
/* Keep the entries whose new index is not -1, in order. */
template <class T>
void keepEntries(std::vector<T> &v, const std::vector<int> &newIndex)
{
    size_t next = 0;
    for (size_t k = 0; k < v.size() && k < newIndex.size(); ++k)
        if (newIndex[k] >= 0) v[next++] = v[k];
    v.resize(next);
}
/* Sorted unique copy of the indices. */
std::vector<int> sortedUnique(int n, const int idx[]);
/* Drop the quadratic entries that touch deleted columns; renumber the rest. */
void renumberQuad(QuadMap &q, const std::vector<int> &newIndex);
/* Add v to the symmetric entry (i, j); a zero result removes it. */
void addQuad(QuadMap &q, int i, int j, double v);
void setQuad(QuadMap &q, int i, int j, double v);
double getQuad(const QuadMap &q, int i, int j);
/* Loading helpers shared by the whole-problem loads and the file readers. */
struct LinearData {
    int ncols = 0, nrows = 0;
    const char *rowtype = nullptr;
    const double *rhs = nullptr, *rng = nullptr, *obj = nullptr;
    const int64_t *start = nullptr;
    const int *collen = nullptr;
    const int *rowind = nullptr;
    const double *rowcoef = nullptr, *lb = nullptr, *ub = nullptr;
};
int loadLinear(const Call &c, const char *probname, const LinearData &d);
/* Sets: members colind[start[s] - start[0] ..], checked against ncols columns. */
int checkSets(const Call &c, int ncols, int nsets, int64_t nelems, const char settype[], const int64_t start[],
              const int colind[], const double refval[]);
void applySets(qvrx_problem &p, int nsets, const char settype[], const int64_t start[], const int colind[],
               const double refval[]);

/* The nonlinear store after rows or columns were deleted (newIndex as
 * renumbering gives). dropNonlinearCols fails, changing nothing, when a
 * formula reads a deleted column. */
void dropNonlinearRows(qvrx_problem &p, const std::vector<int> &newIndex);
int checkNonlinearCols(const Call &c, const std::vector<int> &newIndex);
void dropNonlinearCols(qvrx_problem &p, const std::vector<int> &newIndex);

/* The longest name of the problem (default names included), in units of 8. */
int nameLengthUnits(qvrx_problem &p);

/* Gives a Clp model the quadratic objective (upper triangle by column). */
void loadQuadraticObjective(ClpSimplex &lp, const QuadMap &q);
/* Piecewise-linear and general constraints: whether the problem holds
 * any, and their columns after a deletion. */
bool hasFunctionConstraints(const qvrx_problem &p);
void renumberFunctionConstraints(qvrx_problem &p, const std::vector<int> &newIndex);
/* The directives and row and column sets after a deletion. */
void renumberRowSets(qvrx_problem &p, const std::vector<int> &newIndex);
void renumberColumnSets(qvrx_problem &p, const std::vector<int> &newIndex);

} // namespace qvrx

#endif /* QVRX_STORE_H */
