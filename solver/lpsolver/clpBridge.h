/*
 * clpBridge.h -- the bridge to the built-in LP solver (Clp).
 *
 * Every user of the built-in LP solver (the active-set LP subproblems and
 * their back-ends, presolve's redundancy check, the copy of a loaded
 * problem into a child instance, the release of a solve's workspace, the
 * mixed-integer code) holds a Clp_Simplex handle and calls only these
 * functions; no other code touches Clp's classes, with one exception: the
 * tree search attaches its stop handler to handle->model.
 *
 * The functions follow the names, arguments and effects of the C interface
 * that ships with Clp, with three differences callers rely on:
 *   - loading and solving never let an exception out: they return -99 when
 *     memory ran out and -100 for any other exception (the constructors
 *     return NULL instead);
 *   - Clp_copyModel makes a new handle holding a copy of a model;
 *   - Clp_replaceMatrix swaps the constraint matrix of a loaded model.
 * The remaining functions do not throw either: a failure inside them
 * leaves the model as Clp left it (a caller that must know compares the
 * row or column count afterwards).
 *
 * libClp exports that C interface under the very same names, with other
 * signatures; ours live in namespace zlvclp with hidden visibility, so the
 * two sets can never bind to each other. A file that also includes
 * Clp_C_Interface.h must spell ours zlvclp::Clp_... .
 *
 * Matrices are column-ordered and 0-based (numberColumns + 1 starts); rows
 * added by Clp_addRows are row-ordered the same way. A lower bound below
 * -1e20 or an upper bound above 1e20 is infinite to Clp. Status codes, in
 * the low three bits of Clp's status array (columns, then rows): 0 free,
 * 1 basic, 2 at upper bound, 3 at lower bound, 4 superbasic, 5 fixed.
 * Clp_status: 0 optimal, 1 primal infeasible, 2 dual infeasible, 3 stopped
 * on the iteration or time limit, 4 stopped on errors (larger values occur).
 * No function checks for a NULL handle except Clp_deleteModel.
 */
#ifndef CLP_BRIDGE_H
#define CLP_BRIDGE_H

class ClpSimplex;
class CoinMessageHandler;

namespace zlvclp {

/* Result of a guarded call that ran out of memory, or met any other
 * exception inside Clp. */
constexpr int kClpOutOfMemory = -99;
constexpr int kClpException = -100;

struct Clp_Simplex {
    ClpSimplex *model;           /* owned */
    CoinMessageHandler *handler; /* owned; stays NULL: no print callback is ever installed */
};

/* ---- Life of a handle ----------------------------------------------------- */

/* A new empty model, or NULL (nothing left allocated) on any exception. */
Clp_Simplex *Clp_newModel() noexcept;
/* A new handle holding a copy of source's model (scaling kept), or NULL. */
Clp_Simplex *Clp_copyModel(const Clp_Simplex *source) noexcept;
/* Deletes the model, the message handler if any, and the handle. */
void Clp_deleteModel(Clp_Simplex *handle) noexcept;

/* ---- Loading and changing the model --------------------------------------- */

/* The whole problem (no row objective); 0, or -99/-100. */
int Clp_loadProblem(Clp_Simplex *handle, int numberColumns, int numberRows, const int *start, const int *index,
                    const double *value, const double *columnLower, const double *columnUpper,
                    const double *objective, const double *rowLower, const double *rowUpper) noexcept;
/* A new constraint matrix of start[numberColumns] entries (no gaps) in place
 * of the current one; dimensions, bounds, objective, solution and statuses
 * stay. The caller passes the model's own dimensions. 0, or -99/-100 with
 * the old matrix still in place. */
int Clp_replaceMatrix(Clp_Simplex *handle, int numberColumns, int numberRows, const int *start, const int *index,
                      const double *value) noexcept;
void Clp_addRows(Clp_Simplex *handle, int number, const double *rowLower, const double *rowUpper,
                 const int *rowStarts, const int *columns, const double *elements) noexcept;
void Clp_deleteRows(Clp_Simplex *handle, int number, const int *which) noexcept;
void Clp_addColumns(Clp_Simplex *handle, int number, const double *columnLower, const double *columnUpper,
                    const double *objective, const int *columnStarts, const int *rows,
                    const double *elements) noexcept;
/* Replace all bounds of one side, or the whole objective. */
void Clp_chgRowLower(Clp_Simplex *handle, const double *rowLower) noexcept;
void Clp_chgRowUpper(Clp_Simplex *handle, const double *rowUpper) noexcept;
void Clp_chgColumnLower(Clp_Simplex *handle, const double *columnLower) noexcept;
void Clp_chgColumnUpper(Clp_Simplex *handle, const double *columnUpper) noexcept;
void Clp_chgObjCoefficients(Clp_Simplex *handle, const double *objIn) noexcept;
/* 1 minimize, -1 maximize, 0 ignore the objective. */
void Clp_setObjSense(Clp_Simplex *handle, double objsen) noexcept;

/* ---- Controls ------------------------------------------------------------- */

/* Kept unless 0 < value < 1e10. */
void Clp_setPrimalTolerance(Clp_Simplex *handle, double value) noexcept;
void Clp_setDualTolerance(Clp_Simplex *handle, double value) noexcept;
/* Negative counts are ignored. */
void Clp_setMaximumIterations(Clp_Simplex *handle, int value) noexcept;
/* Processor seconds counted from this call; negative removes the limit. */
void Clp_setMaximumSeconds(Clp_Simplex *handle, double value) noexcept;
void Clp_setLogLevel(Clp_Simplex *handle, int value) noexcept;

/* ---- Clp's limits ----------------------------------------------------------- */
/* What Clp can take: a coefficient (objective, matrix element) of at most
 * 1e20 in magnitude and not NaN; bounds with no NaN, no lower bound at 1e20
 * or above and no upper bound at -1e20 or below. Code that hands values to
 * Clp by another way (the cut generators' solver interface) screens them
 * with these as well. */
bool Clp_valueWithinLimits(double value) noexcept;
bool Clp_boundsWithinLimits(const double *lower, const double *upper, int count) noexcept;

/* ---- Solving: Clp's own result, or -99/-100 ------------------------------- */
/* A model holding a value Clp cannot take (above) is not handed to it and
 * the solve returns -100. */

/* From scratch with Clp's presolve off. */
int Clp_initialDualSolve(Clp_Simplex *handle) noexcept;
int Clp_initialPrimalSolve(Clp_Simplex *handle) noexcept;
/* From the current basis and values. */
int Clp_dual(Clp_Simplex *handle, int ifValuesPass) noexcept;
int Clp_primal(Clp_Simplex *handle, int ifValuesPass) noexcept;

/* ---- Results -------------------------------------------------------------- */

int Clp_status(Clp_Simplex *handle) noexcept;
int Clp_getIterationCount(Clp_Simplex *handle) noexcept;
/* Objective times the direction, minus the objective offset. */
double Clp_objectiveValue(Clp_Simplex *handle) noexcept;
/* The model's own arrays, not copies. */
double *Clp_primalColumnSolution(Clp_Simplex *handle) noexcept;
double *Clp_dualRowSolution(Clp_Simplex *handle) noexcept;
double *Clp_dualColumnSolution(Clp_Simplex *handle) noexcept;
void Clp_setColSolution(Clp_Simplex *handle, const double *input) noexcept;
int Clp_getNumRows(Clp_Simplex *handle) noexcept;
int Clp_getNumCols(Clp_Simplex *handle) noexcept;
int Clp_getNumElements(Clp_Simplex *handle) noexcept;

/* ---- Basis statuses ------------------------------------------------------- */

int Clp_getColumnStatus(Clp_Simplex *handle, int sequence) noexcept;
int Clp_getRowStatus(Clp_Simplex *handle, int sequence) noexcept;
/* Codes outside 0..5 are ignored. Code 2 puts the value at the upper
 * bound, 3 and 5 at the lower bound; other codes change the status only. */
void Clp_setColumnStatus(Clp_Simplex *handle, int sequence, int value) noexcept;
void Clp_setRowStatus(Clp_Simplex *handle, int sequence, int value) noexcept;

} /* namespace zlvclp */

#endif /* CLP_BRIDGE_H */
