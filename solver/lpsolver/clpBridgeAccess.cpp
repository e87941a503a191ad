/*
 * clpBridgeAccess.cpp -- the LP solver bridge: bounds and objective changes,
 * controls, results and basis statuses.
 */
#include <ClpSimplex.hpp>

#include "lpsolver/clpBridge.h"
#include "lpsolver/clpBridgeGuard.h"

namespace zlvclp {

namespace {

/* A model that was built column by column (or never solved) has no status
 * array yet; the statuses then read and start as Clp's own default basis
 * (all slacks basic) instead of from a null array. */
bool haveStatus(ClpSimplex *model) noexcept
{
    // The array is made on first need, and a throw from the allocation is swallowed by clpQuiet,
    // so this line gives no sign of failure.
    if (model->statusArray() == nullptr) clpQuiet([&] { model->createStatus(); });
    // The pointer is read again because it is the only evidence that createStatus worked. On false
    // the getters return a fixed default and the setters do nothing.
    return model->statusArray() != nullptr;
}

/* Clp's status codes 0..5; other values change nothing. */
bool validStatus(int value) { return value >= 0 && value <= 5; }

} /* namespace */

/* ---- Bounds and objective ------------------------------------------------- */

void Clp_chgRowLower(Clp_Simplex *handle, const double *rowLower) noexcept
{
    // The guard discards its code, so the caller is not told when a bound change fails. The other
    // bound and objective setters below behave the same way.
    clpQuiet([&] { handle->model->chgRowLower(rowLower); });
}

void Clp_chgRowUpper(Clp_Simplex *handle, const double *rowUpper) noexcept
{
    clpQuiet([&] { handle->model->chgRowUpper(rowUpper); });
}

void Clp_chgColumnLower(Clp_Simplex *handle, const double *columnLower) noexcept
{
    clpQuiet([&] { handle->model->chgColumnLower(columnLower); });
}

void Clp_chgColumnUpper(Clp_Simplex *handle, const double *columnUpper) noexcept
{
    clpQuiet([&] { handle->model->chgColumnUpper(columnUpper); });
}

void Clp_chgObjCoefficients(Clp_Simplex *handle, const double *objIn) noexcept
{
    clpQuiet([&] { handle->model->chgObjCoefficients(objIn); });
}

void Clp_setObjSense(Clp_Simplex *handle, double objsen) noexcept
{
    // Called without the guard: the function is noexcept, so an exception here would end the
    // process instead of being dropped. The same holds for the control setters and plain getters
    // below.
    handle->model->setOptimizationDirection(objsen);
}

/* ---- Controls ------------------------------------------------------------- */

void Clp_setPrimalTolerance(Clp_Simplex *handle, double value) noexcept
{
    handle->model->setPrimalTolerance(value);
}

void Clp_setDualTolerance(Clp_Simplex *handle, double value) noexcept
{
    handle->model->setDualTolerance(value);
}

void Clp_setMaximumIterations(Clp_Simplex *handle, int value) noexcept
{
    handle->model->setMaximumIterations(value);
}

void Clp_setMaximumSeconds(Clp_Simplex *handle, double value) noexcept
{
    handle->model->setMaximumSeconds(value);
}

void Clp_setLogLevel(Clp_Simplex *handle, int value) noexcept
{
    handle->model->setLogLevel(value);
}

/* ---- Results -------------------------------------------------------------- */

int Clp_status(Clp_Simplex *handle) noexcept { return handle->model->status(); }

int Clp_getIterationCount(Clp_Simplex *handle) noexcept { return handle->model->getIterationCount(); }

double Clp_objectiveValue(Clp_Simplex *handle) noexcept { return handle->model->objectiveValue(); }

// Hands out the model's own array, not a copy. Writes through it change the model, and the pointer
// must not be kept once the model is resized or freed. The two dual getters work alike.
double *Clp_primalColumnSolution(Clp_Simplex *handle) noexcept { return handle->model->primalColumnSolution(); }

double *Clp_dualRowSolution(Clp_Simplex *handle) noexcept { return handle->model->dualRowSolution(); }

double *Clp_dualColumnSolution(Clp_Simplex *handle) noexcept { return handle->model->dualColumnSolution(); }

void Clp_setColSolution(Clp_Simplex *handle, const double *input) noexcept
{
    ClpSimplex *model = handle->model;
    // There must be both a source and a destination array. A null input, a model without columns
    // or one whose solution array does not exist yet leaves everything unchanged.
    if (input == nullptr || model->numberColumns() <= 0 || model->primalColumnSolution() == nullptr) return;
    model->setColSolution(input);
}

int Clp_getNumRows(Clp_Simplex *handle) noexcept { return handle->model->numberRows(); }

int Clp_getNumCols(Clp_Simplex *handle) noexcept { return handle->model->numberColumns(); }

int Clp_getNumElements(Clp_Simplex *handle) noexcept
{
    /* A model that never had a matrix has no elements (Clp would read
     * through a null matrix). */
    return handle->model->clpMatrix() != nullptr ? static_cast<int>(handle->model->getNumElements()) : 0;
}

/* ---- Basis statuses ------------------------------------------------------- */

int Clp_getColumnStatus(Clp_Simplex *handle, int sequence) noexcept
{
    ClpSimplex *model = handle->model;
    // The fallback repeats the all-slack basis: a column reads as at its lower bound, and a row,
    // further down, as basic.
    if (!haveStatus(model)) return static_cast<int>(ClpSimplex::atLowerBound);
    // The index is not checked against the number of columns, so the caller must pass 0 to
    // numberColumns() - 1.
    return static_cast<int>(model->getColumnStatus(sequence));
}

int Clp_getRowStatus(Clp_Simplex *handle, int sequence) noexcept
{
    ClpSimplex *model = handle->model;
    if (!haveStatus(model)) return static_cast<int>(ClpSimplex::basic);
    return static_cast<int>(model->getRowStatus(sequence));
}

void Clp_setColumnStatus(Clp_Simplex *handle, int sequence, int value) noexcept
{
    ClpSimplex *model = handle->model;
    // The code is tested first, so a bad value does not even create the status array. It also
    // keeps the cast below within Clp's enumeration.
    if (!validStatus(value) || !haveStatus(model)) return;
    model->setColumnStatus(sequence, static_cast<ClpSimplex::Status>(value));
    // A nonbasic column rests on a bound, so its value is moved along with its status. With bounds
    // 0 and 4, atUpperBound writes 4, while atLowerBound and isFixed write 0. Basic, free and
    // superbasic columns keep their value.
    if (value == ClpSimplex::atLowerBound || value == ClpSimplex::isFixed)
        model->primalColumnSolution()[sequence] = model->columnLower()[sequence];
    else if (value == ClpSimplex::atUpperBound)
        model->primalColumnSolution()[sequence] = model->columnUpper()[sequence];
}

void Clp_setRowStatus(Clp_Simplex *handle, int sequence, int value) noexcept
{
    ClpSimplex *model = handle->model;
    if (!validStatus(value) || !haveStatus(model)) return;
    model->setRowStatus(sequence, static_cast<ClpSimplex::Status>(value));
    // The same rule for the row activity. Only this one entry is written: the column values are
    // not recomputed to match it.
    if (value == ClpSimplex::atLowerBound || value == ClpSimplex::isFixed)
        model->primalRowSolution()[sequence] = model->rowLower()[sequence];
    else if (value == ClpSimplex::atUpperBound)
        model->primalRowSolution()[sequence] = model->rowUpper()[sequence];
}

} /* namespace zlvclp */
