/*
 * qvrxValues.cpp -- what a value may be where the problem stores it, and
 * the screen of a Clp model before the simplex method sees it.
 *
 * Clp takes every magnitude from 1e20 on as infinite, and it does not
 * survive values beyond that where it needs finite ones: an objective
 * coefficient of 1e25 or more (after its own scaling) fails an assertion
 * that ends the process, also in release builds, and so do lower bounds at
 * plus infinity, upper bounds at minus infinity and NaN anywhere. The store
 * refuses such values where they come in (in checked mode); the screen
 * catches whatever reaches a model otherwise (unchecked mode, values an
 * algorithm derives), so that the optimisation fails instead of the process.
 */
#include <cmath>
#include <stdexcept>

#include "ClpQuadraticObjective.hpp"
#include "qvrxInternal.h"

namespace qvrx {

// Type 'L' is a lower bound and 'U' an upper one; any other type is held to both rules. So 'L'
// accepts minus infinity and 'U' plus infinity, as a missing bound, while a type such as 'B' must
// be finite.
bool boundOk(char type, double v)
{
    // Needed first: comparisons with NaN are false, so the test below would let it pass.
    if (std::isnan(v)) return false;
    return !((type != 'U' && v >= kInfinity) || (type != 'L' && v <= -kInfinity));
}

// Returns 0 to accept and the code from c.fail to refuse, as the other checks here do. In
// unchecked mode everything passes and clpRefusal is left to find it.
int checkCoefficient(const Call &c, double v, const char *what, long long k)
{
    if (isFinite(v) || !checking()) return 0;
    if (std::isnan(v)) return c.fail(QVRX_ERR_ARGUMENT, "%s %lld is not a number", what, k);
    return c.fail(QVRX_ERR_ARGUMENT, "%s %lld (%g) is infinite; it must lie strictly between -%g and %g",
                  what, k, v, kInfinity, kInfinity);
}

// Stops at the first refused value, whose zero-based position goes into the message. A null array
// counts as nothing to check.
int checkCoefficients(const Call &c, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (int rc = checkCoefficient(c, v[k], what, static_cast<long long>(k))) return rc;
    return 0;
}

// Looser than checkCoefficient: infinite values pass and only NaN is refused.
int checkValue(const Call &c, double v, const char *what, long long k)
{
    if (!std::isnan(v) || !checking()) return 0;
    return c.fail(QVRX_ERR_ARGUMENT, "%s %lld is not a number", what, k);
}

int checkValues(const Call &c, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (int rc = checkValue(c, v[k], what, static_cast<long long>(k))) return rc;
    return 0;
}

int checkBound(const Call &c, char type, double v, long long k)
{
    if (boundOk(type, v) || !checking()) return 0;
    return refuseBound(c, type, v, k);
}

// Unlike checkBound this does not ask checking(), so it refuses a bad bound in unchecked mode too.
int refuseBound(const Call &c, char type, double v, long long k)
{
    if (boundOk(type, v)) return 0;
    if (std::isnan(v)) return c.fail(QVRX_ERR_ARGUMENT, "bound %lld is not a number", k);
    if (type != 'U' && v >= kInfinity)
        return c.fail(QVRX_ERR_ARGUMENT, "bound %lld: a lower bound of %g (plus infinity) admits no value", k, v);
    if (type != 'L' && v <= -kInfinity)
        return c.fail(QVRX_ERR_ARGUMENT, "bound %lld: an upper bound of %g (minus infinity) admits no value", k, v);
    return 0;
}

int checkColumnBounds(const Call &c, int n, const double lb[], const double ub[])
{
    for (int j = 0; j < n; ++j) {
        if (lb != nullptr)
            if (int rc = checkBound(c, 'L', lb[j], j)) return rc;
        if (ub != nullptr)
            if (int rc = checkBound(c, 'U', ub[j], j)) return rc;
    }
    return 0;
}

int checkRowSide(const Call &c, char type, double rhs, double range, long long row)
{
    double lo = 0.0, up = 0.0;
    // The range counts for type 'R' only; other types pass 0, so a stray value in the caller's
    // range array cannot affect them.
    rowBounds(type, rhs, type == 'R' ? range : 0.0, lo, up);
    // A row fails when its lower side is plus infinity or its upper side minus infinity. The
    // comparisons are written so that a NaN side fails as well.
    const bool ok = !std::isnan(rhs) && !(type == 'R' && std::isnan(range)) && lo < kInfinity && up > -kInfinity;
    if (ok || !checking()) return 0;
    if (std::isnan(rhs)) return c.fail(QVRX_ERR_ARGUMENT, "the right-hand side of row %lld is not a number", row);
    if (type == 'R' && std::isnan(range)) return c.fail(QVRX_ERR_ARGUMENT, "the range of row %lld is not a number", row);
    if (!(lo < kInfinity) || !(up > -kInfinity))
        return c.fail(QVRX_ERR_ARGUMENT, "row %lld of type '%c' with the right-hand side %g admits no point", row, type,
                      rhs);
    return 0;
}

// A missing rhs or range array reads as zeros. first shifts the reported number to the row's place
// in the problem: with first 10, the entry i = 2 is reported as row 12.
int checkRowSides(const Call &c, int n, const char type[], const double rhs[], const double range[], int first)
{
    for (int i = 0; i < n; ++i)
        if (int rc = checkRowSide(c, type[i], rhs != nullptr ? rhs[i] : 0.0, range != nullptr ? range[i] : 0.0,
                                  static_cast<long long>(first) + i))
            return rc;
    return 0;
}

// The counterpart of checkValues for the nonlinear component: the error is recorded through slp,
// and the message names the calling function itself because no Call is at hand.
int checkNonlinearValues(QSLPprob slp, const char *fn, int64_t n, const double v[], const char *what)
{
    if (v == nullptr) return 0;
    for (int64_t k = 0; k < n; ++k)
        if (std::isnan(v[k]) && checking())
            return failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: %s %lld is not a number", fn, what, static_cast<long long>(k));
    return 0;
}

// Gives the reason for the first value Clp must not see, or an empty string when there is none. It
// does not consult checking(), so it works the same in both modes, and it only reads the model.
std::string clpRefusal(const ClpSimplex &lp)
{
    char text[200];
    const int n = lp.numberColumns(), m = lp.numberRows();
    const double *obj = lp.objective(), *cl = lp.columnLower(), *cu = lp.columnUpper();
    const double *rl = lp.rowLower(), *ru = lp.rowUpper();
    for (int j = 0; j < n; ++j) {
        if (obj != nullptr && !isFinite(obj[j])) {
            snprintf(text, sizeof text, "the objective coefficient of column %d (%g) is beyond what the LP solver takes", j, obj[j]);
            return text;
        }
        // Negated comparisons, so that a NaN bound is caught too; cl[j] >= kInfinity would be
        // false for NaN and miss it.
        if (!(cl[j] < kInfinity) || !(cu[j] > -kInfinity)) {
            snprintf(text, sizeof text, "the bounds of column %d (%g, %g) admit no value", j, cl[j], cu[j]);
            return text;
        }
    }
    for (int i = 0; i < m; ++i) {
        if (!(rl[i] < kInfinity) || !(ru[i] > -kInfinity)) {
            snprintf(text, sizeof text, "the sides of row %d (%g, %g) admit no point", i, rl[i], ru[i]);
            return text;
        }
    }
    // Held only to the standard isfinite, so a large constant such as 1e25 passes here while NaN
    // and true infinities do not.
    if (!std::isfinite(lp.objectiveOffset())) return "the objective's constant is not finite";
    const CoinPackedMatrix *matrix = lp.matrix();
    if (matrix != nullptr) {
        const double *elements = matrix->getElements();
        const CoinBigIndex *starts = matrix->getVectorStarts();
        const int *lengths = matrix->getVectorLengths();
        // A packed matrix may have gaps between its vectors, so each is walked by its start and
        // length; running to the next start could read unused slots.
        for (int v = 0; v < matrix->getMajorDim(); ++v)
            for (CoinBigIndex k = starts[v]; k < starts[v] + lengths[v]; ++k)
                if (!isFinite(elements[k])) {
                    snprintf(text, sizeof text, "a matrix coefficient (%g) is beyond what the LP solver takes", elements[k]);
                    return text;
                }
    }
    // The cast gives null for a purely linear objective, whose coefficients were already checked
    // with the columns.
    const auto *quadratic = dynamic_cast<const ClpQuadraticObjective *>(lp.objectiveAsObject());
    if (quadratic != nullptr && quadratic->quadraticObjective() != nullptr) {
        const CoinPackedMatrix *q = quadratic->quadraticObjective();
        const double *elements = q->getElements();
        const CoinBigIndex *starts = q->getVectorStarts();
        const int *lengths = q->getVectorLengths();
        for (int v = 0; v < q->getMajorDim(); ++v)
            for (CoinBigIndex k = starts[v]; k < starts[v] + lengths[v]; ++k)
                if (!isFinite(elements[k])) return "a quadratic objective coefficient is beyond what the LP solver takes";
    }
    return std::string();
}

// Has to run before the simplex method starts, since its exception is what replaces Clp's
// assertion. The exception carries the text of clpRefusal, so the caller must be ready to catch it
// and report the reason.
void screenForClp(const ClpSimplex &lp)
{
    const std::string why = clpRefusal(lp);
    if (!why.empty()) throw std::invalid_argument(why);
}

} // namespace qvrx
