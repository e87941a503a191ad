/*
 * clpBridge.cpp -- the LP solver bridge: handles, loading, structural changes
 * and the simplex calls, each behind the bridge's exception guard.
 */
#include "lpsolver/clpBridge.h"

#include <cmath>
#include <memory>

#include <ClpPackedMatrix.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>

#include "lpsolver/clpBridgeGuard.h"

namespace zlvclp {

/* ---- Clp's limits ----------------------------------------------------------- */

/* Clp takes every magnitude from 1e20 on as infinite, and it does not
 * survive values beyond that where it needs finite ones: an objective
 * coefficient of 1e25 or more (after its own scaling) fails an assertion
 * that ends the process, also in release builds, and so do lower bounds far
 * above 1e20 or NaN anywhere. Such a model is never handed to the simplex
 * method; the caller sees the failure of a solve that threw. */
constexpr double kClpInfinity = 1e20;

bool Clp_valueWithinLimits(double value) noexcept { return std::fabs(value) <= kClpInfinity; } /* false for NaN */

bool Clp_boundsWithinLimits(const double *lower, const double *upper, int count) noexcept
{
    for (int k = 0; k < count; ++k) {
        /* -1e20 and below is minus infinity to Clp, 1e20 and above plus
         * infinity; a lower bound at plus infinity (or an upper bound at
         * minus infinity) is no bound at all. */
        if (!(lower[k] < kClpInfinity) || !(upper[k] > -kClpInfinity)) return false;
    }
    return true;
}

namespace {

/* Takes ownership of model; on failure deletes it and returns NULL. */
Clp_Simplex *wrapModel(std::unique_ptr<ClpSimplex> model) noexcept
{
    Clp_Simplex *handle = new (std::nothrow) Clp_Simplex{nullptr, nullptr};
    if (handle == nullptr) return nullptr;
    handle->model = model.release();
    return handle;
}

bool modelWithinLimits(const ClpSimplex &model)
{
    const int cols = model.numberColumns();
    const int rows = model.numberRows();
    const double *objective = model.objective();
    if (objective != nullptr) {
        for (int j = 0; j < cols; ++j)
            if (!Clp_valueWithinLimits(objective[j])) return false;
    }
    if (cols > 0 && !Clp_boundsWithinLimits(model.columnLower(), model.columnUpper(), cols)) return false;
    if (rows > 0 && !Clp_boundsWithinLimits(model.rowLower(), model.rowUpper(), rows)) return false;
    const CoinPackedMatrix *matrix = model.matrix();
    if (matrix != nullptr) {
        const double *elements = matrix->getElements();
        const CoinBigIndex *starts = matrix->getVectorStarts();
        const int *lengths = matrix->getVectorLengths();
        for (int v = 0; v < matrix->getMajorDim(); ++v) {
            for (CoinBigIndex k = starts[v]; k < starts[v] + lengths[v]; ++k)
                if (!Clp_valueWithinLimits(elements[k])) return false;
        }
    }
    return true;
}

/* A solve of a model within Clp's limits, behind the guard. */
template <class Solve>
int guardedSolve(Clp_Simplex *handle, Solve &&solve) noexcept
{
    return clpGuarded([&] { return modelWithinLimits(*handle->model) ? solve() : kClpException; });
}

} /* namespace */

/* ---- Life of a handle ----------------------------------------------------- */

Clp_Simplex *Clp_newModel() noexcept
{
    try {
        return wrapModel(std::make_unique<ClpSimplex>());
    } catch (...) {
        return nullptr;
    }
}

Clp_Simplex *Clp_copyModel(const Clp_Simplex *source) noexcept
{
    try {
        /* Scaling mode -1: the copy keeps the source's scaling. */
        return wrapModel(std::make_unique<ClpSimplex>(*source->model, -1));
    } catch (...) {
        return nullptr;
    }
}

void Clp_deleteModel(Clp_Simplex *handle) noexcept
{
    if (handle == nullptr) return;
    delete handle->model;
    delete handle->handler;
    delete handle;
}

/* ---- Loading and changing the model --------------------------------------- */

int Clp_loadProblem(Clp_Simplex *handle, int numberColumns, int numberRows, const int *start, const int *index,
                    const double *value, const double *columnLower, const double *columnUpper,
                    const double *objective, const double *rowLower, const double *rowUpper) noexcept
{
    return clpGuarded([&] {
        handle->model->loadProblem(numberColumns, numberRows, start, index, value, columnLower, columnUpper,
                                   objective, rowLower, rowUpper);
        return 0;
    });
}

int Clp_replaceMatrix(Clp_Simplex *handle, int numberColumns, int numberRows, const int *start, const int *index,
                      const double *value) noexcept
{
    return clpGuarded([&] {
        /* The new matrix is complete before the old one goes, so a failure
         * leaves the model with the matrix it had. No lengths: the columns
         * follow each other without gaps. */
        auto packed = std::make_unique<CoinPackedMatrix>(true, numberRows, numberColumns, start[numberColumns],
                                                         value, index, start, nullptr);
        auto matrix = std::make_unique<ClpPackedMatrix>(packed.get());
        packed.release(); /* now owned by matrix */
        handle->model->replaceMatrix(matrix.release(), true);
        return 0;
    });
}

void Clp_addRows(Clp_Simplex *handle, int number, const double *rowLower, const double *rowUpper,
                 const int *rowStarts, const int *columns, const double *elements) noexcept
{
    clpQuiet([&] { handle->model->addRows(number, rowLower, rowUpper, rowStarts, columns, elements); });
}

void Clp_deleteRows(Clp_Simplex *handle, int number, const int *which) noexcept
{
    clpQuiet([&] { handle->model->deleteRows(number, which); });
}

void Clp_addColumns(Clp_Simplex *handle, int number, const double *columnLower, const double *columnUpper,
                    const double *objective, const int *columnStarts, const int *rows,
                    const double *elements) noexcept
{
    clpQuiet([&] {
        handle->model->addColumns(number, columnLower, columnUpper, objective, columnStarts, rows, elements);
    });
}

/* ---- Solving -------------------------------------------------------------- */

/* Clp's initial solve, as its own initialDualSolve and initialPrimalSolve
 * make it, but without the SIGINT handler Clp installs for their length:
 * that handler is process-wide, points at one model through a static
 * pointer (solves on several threads race over it), and takes Ctrl-C from
 * the host program, which may be an interpreter. */
namespace {
int initialSolveWithoutInterrupts(ClpSimplex &model, ClpSolve::SolveType type)
{
    ClpSolve options;
    options.setSolveType(type);
    options.setSpecialOption(2, 1);
    return model.initialSolve(options);
}
} // namespace

int Clp_initialDualSolve(Clp_Simplex *handle) noexcept
{
    return guardedSolve(handle, [&] { return initialSolveWithoutInterrupts(*handle->model, ClpSolve::useDual); });
}

int Clp_initialPrimalSolve(Clp_Simplex *handle) noexcept
{
    return guardedSolve(handle, [&] { return initialSolveWithoutInterrupts(*handle->model, ClpSolve::usePrimal); });
}

int Clp_dual(Clp_Simplex *handle, int ifValuesPass) noexcept
{
    return guardedSolve(handle, [&] { return handle->model->dual(ifValuesPass, 0); });
}

int Clp_primal(Clp_Simplex *handle, int ifValuesPass) noexcept
{
    return guardedSolve(handle, [&] { return handle->model->primal(ifValuesPass, 0); });
}

} /* namespace zlvclp */
