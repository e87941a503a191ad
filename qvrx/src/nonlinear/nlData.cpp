/*
 * nlData.cpp -- the stores of the nonlinear component beside its
 * formulas: user functions, tolerance sets, distribution factors, row
 * weights, the nonlinear variables' own settings, whole loads of
 * coefficients and variables, and the information items.
 */
#include <cmath>
#include <cstring>

#include "nonlinear/nlFormulas.h"
#include "nonlinear/nlProblem.h"
#include "state/qvrxStoreState.h"
#include "store/qvrxStore.h"

namespace {

using qvrx::onNonlinear;

// Gives 0 for a column of the linear problem, 0 to cols() - 1, and otherwise records the error
// under the calling function's name. Callers hand a nonzero result straight back, so the test must
// come before the number is used as an index or a key.
int checkCol(QSLPprob slp, const char *fn, const qvrx_problem &p, int col)
{
    if (col >= 0 && col < p.lp.cols()) return 0;
    return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: column %d is out of range", fn, col);
}

// The same test for rows, 0 to rows() - 1. Callers that take -1 for "no row" must sort it out
// first, since -1 fails here.
int checkRow(QSLPprob slp, const char *fn, const qvrx_problem &p, int row)
{
    if (row >= 0 && row < p.lp.rows()) return 0;
    return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: row %d is out of range", fn, row);
}

// Tolerance sets are numbered from 1, so the last valid number equals the size of the store and
// set s lies at tolsets[s - 1]. Number 0 fails here: where it stands for the default tolerances,
// as in addVars(), the caller skips this check.
int checkTolset(QSLPprob slp, const char *fn, int set)
{
    if (set >= 1 && set <= static_cast<int>(slp->tolsets.size())) return 0;
    return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: there is no tolerance set %d", fn, set);
}

/* Tolerance sets: every tolerance given is set, so all nine status bits. */
int addTolsets(QSLPprob slp, const char *fn, int nsets, const double tols[], bool replace)
{
    return qvrx::onNonlinearChange(slp, fn, [&](qvrx_problem &) {
        if (nsets < 0 || (nsets > 0 && tols == nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: a negative count or a NULL array", fn);
        // The count is widened before the multiplication, because nine times a large nsets would
        // not fit an int.
        if (int rc = qvrx::checkNonlinearValues(slp, fn, 9 * static_cast<int64_t>(nsets), tols, "tolerance")) return rc;
        // The new sets are built aside and the store is touched only after every check has passed,
        // so a refused call leaves the old sets as they were.
        std::vector<qvrx::TolSet> sets(static_cast<size_t>(nsets));
        for (int k = 0; k < nsets; ++k) {
            sets[static_cast<size_t>(k)].status = 0x1ff;
            // Set k takes the nine values from tols[9 * k] on: for k = 1 these are tols[9] to
            // tols[17].
            std::memcpy(sets[static_cast<size_t>(k)].tols, tols + 9 * k, sizeof(double) * 9);
        }
        // A load of no sets passes the checks and gets here with an empty list, so it simply
        // empties the store.
        if (replace) slp->tolsets.clear();
        slp->tolsets.insert(slp->tolsets.end(), sets.begin(), sets.end());
        return 0;
    });
}

// Stores one factor per (column, row) pair. All pairs and values are checked before the first
// change, so an error at the last entry leaves the store untouched.
int addDfs(QSLPprob slp, const char *fn, int n, const int cols[], const int rows[], const double values[], bool replace)
{
    return qvrx::onNonlinearChange(slp, fn, [&](qvrx_problem &p) {
        if (n < 0 || (n > 0 && (cols == nullptr || rows == nullptr || values == nullptr)))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: a negative count or a NULL array", fn);
        for (int k = 0; k < n; ++k) {
            if (int rc = checkCol(slp, fn, p, cols[k])) return rc;
            if (int rc = checkRow(slp, fn, p, rows[k])) return rc;
        }
        if (int rc = qvrx::checkNonlinearValues(slp, fn, n, values, "distribution factor")) return rc;
        if (replace) p.nl.dfs.clear();
        // The pair is the key: a pair given twice keeps the later value, and one already stored is
        // overwritten rather than doubled.
        for (int k = 0; k < n; ++k) p.nl.dfs[{cols[k], rows[k]}] = values[k];
        return 0;
    });
}

// Sets the settings of n columns from parallel arrays, of which only cols is required. A null
// array leaves its setting alone in the variables already present, and new ones keep the default
// of NlVar.
int addVars(QSLPprob slp, const char *fn, int n, const int cols[], const int vartype[], const int detrow[],
            const int seqnum[], const int tolindex[], const double initvalue[], const double stepbound[], bool replace)
{
    return qvrx::onNonlinearChange(slp, fn, [&](qvrx_problem &p) {
        if (n < 0 || (n > 0 && cols == nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "%s: a negative count or no columns", fn);
        // This pass only checks, so that no variable is half changed when a later entry is
        // refused. A detrow of -1 names no row and a tolindex of 0 names no set of the store, so
        // both go by unchecked.
        for (int k = 0; k < n; ++k) {
            if (int rc = checkCol(slp, fn, p, cols[k])) return rc;
            if (detrow != nullptr && detrow[k] != -1)
                if (int rc = checkRow(slp, fn, p, detrow[k])) return rc;
            if (tolindex != nullptr && tolindex[k] != 0)
                if (int rc = checkTolset(slp, fn, tolindex[k])) return rc;
        }
        if (int rc = qvrx::checkNonlinearValues(slp, fn, n, initvalue, "initial value")) return rc;
        if (int rc = qvrx::checkNonlinearValues(slp, fn, n, stepbound, "step bound")) return rc;
        // Whole entries go, not just the settings this call can give: delta types, delta values
        // and cascade limits of all variables are lost with them.
        if (replace) p.nl.vars.clear();
        for (int k = 0; k < n; ++k) {
            // The lookup creates an entry for a column that has none. A column listed twice meets
            // the same entry again, and its later values win.
            qvrx::NlVar &v = p.nl.vars[cols[k]];
            if (vartype != nullptr) v.vartype = vartype[k];
            if (detrow != nullptr) v.detrow = detrow[k];
            if (seqnum != nullptr) v.seqnum = seqnum[k];
            if (tolindex != nullptr) v.tolset = tolindex[k];
            // A new initial value also resets the current value, and a new step bound below
            // likewise resets both the initial and the current bound.
            if (initvalue != nullptr) v.initvalue = v.value = initvalue[k];
            if (stepbound != nullptr) v.initstepbound = v.stepbound = stepbound[k];
        }
        return 0;
    });
}

const char *kFunctionTypes = "a user function is of type 2 (value only) or 5 (value and derivatives)";

// Raised by QSLPsetfunctionerror() and read after each call of a user function. Every thread has
// its own flag, so evaluations in parallel do not see each other's errors; in return, a function
// must report its error on the thread that called it.
thread_local bool tFunctionError = false;

} // namespace

namespace qvrx {

void clearFunctionError()
{
    tFunctionError = false;
}

// Reads and lowers the flag in one go, so that one reported error fails one call and not the next
// one too.
bool takeFunctionError()
{
    const bool failed = tFunctionError;
    tFunctionError = false;
    return failed;
}

int NlFunctions::count() const
{
    return static_cast<int>(slp_.functions.size());
}

// The index is not checked: it must lie in 0 to count() - 1.
int NlFunctions::arguments(int index) const
{
    return slp_.functions[static_cast<size_t>(index)].nin;
}

bool NlFunctions::delta(const UserFunction &u, const double args[], double &value, double derivs[],
                         std::string &why) const
{
    /* A nonzero delta asks for that partial derivative: deltas of one ask
     * for each of them. */
    std::vector<double> deltas(derivs != nullptr ? static_cast<size_t>(u.nin) : 0, 1.0);
    // Cleared first, so that a partial the function does not write reads as zero and not as
    // whatever the caller's array held.
    for (int k = 0; derivs != nullptr && k < u.nin; ++k) derivs[k] = 0.0;
    // An error flag left over from outside this call must not be blamed on this function.
    clearFunctionError();
    const int rc = reinterpret_cast<QSLPuserfunc_delta>(u.f)(args, derivs != nullptr ? deltas.data() : nullptr, &value,
                                                              derivs, u.object);
    // A function can fail by its return code or through the flag. The flag is taken first because
    // || stops at the first true operand: with rc tested first, a function that uses both ways
    // would leave the flag raised.
    if (takeFunctionError() || rc != 0) return why = "user function " + u.name + " reported an error", false;
    return true;
}

// Gives the value alone, for either kind of function. On false, why holds the reason and value is
// not to be used, though it may have been written.
bool NlFunctions::call(int index, const double args[], double &value, std::string &why) const
{
    const UserFunction &u = slp_.functions[static_cast<size_t>(index)];
    if (!functionUsable(slp_, u, why)) return false;
    // Counted before the call, so evaluations that then fail are in the number too.
    ++slp_.evaluations.functions;
    if (u.type == QSLP_USERFUNC_SIMPLE) {
        clearFunctionError();
        value = reinterpret_cast<QSLPuserfunc_simple>(u.f)(args, u.object);
        if (takeFunctionError()) return why = "user function " + u.name + " reported an error", false;
    } else {
        // With deltas_ set, the function is asked for its derivatives even though only the value
        // is wanted here; they go into a scratch array that is dropped on return.
        std::vector<double> derivs(deltas_ ? static_cast<size_t>(u.nin) : 0, 0.0);
        if (!delta(u, args, value, deltas_ ? derivs.data() : nullptr, why)) return false;
    }
    if (!std::isfinite(value)) return why = "user function " + u.name + " gave a value that is not finite", false;
    return true;
}

// Gives the value and, where the function can supply them, its partial derivatives. True alone
// does not mean that derivs was filled: the caller must look at given as well.
bool NlFunctions::partials(int index, const double args[], double &value, double derivs[], bool &given,
                            std::string &why) const
{
    const UserFunction &u = slp_.functions[static_cast<size_t>(index)];
    given = false;
    // A function that returns only a value succeeds here with given still false and derivs
    // untouched, which leaves the derivatives to the caller.
    if (u.type != QSLP_USERFUNC_DELTA) return call(index, args, value, why);
    if (!functionUsable(slp_, u, why)) return false;
    ++slp_.evaluations.functions;
    if (!delta(u, args, value, derivs, why)) return false;
    if (!std::isfinite(value)) return why = "user function " + u.name + " gave a value that is not finite", false;
    for (int k = 0; k < u.nin; ++k)
        if (!std::isfinite(derivs[k]))
            return why = "user function " + u.name + " gave a derivative that is not finite", false;
    // Set last, after the value and every partial have proved finite, so given is never true
    // beside a false result.
    given = true;
    return true;
}

} // namespace qvrx

extern "C" {

// Adds a function or, with QSLP_USERFUNC_REPLACE, puts a new one in the place of an old one.
// p_index is a result when adding and may be null; when replacing it is an input and must hold the
// index of the function to replace.
int QSLPadduserfunction(QSLPprob slp, const char *name, int type, int nin, int nout, int options, QSLPuserfunc f,
                        void *object, int *p_index)
{
    return qvrx::onNonlinearChange(slp, "QSLPadduserfunction", [&](qvrx_problem &) {
        if (type != QSLP_USERFUNC_SIMPLE && type != QSLP_USERFUNC_DELTA)
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPadduserfunction: %s", kFunctionTypes);
        if (f == nullptr || nin < 0 || nout != 1 || (options != 0 && options != QSLP_USERFUNC_REPLACE))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                       "QSLPadduserfunction: a function with one result, its arguments counted, "
                                       "no options but QSLP_USERFUNC_REPLACE and an address is needed");
        qvrx::UserFunction u;
        u.name = name != nullptr ? name : "";
        u.type = type;
        u.nin = nin;
        u.f = f;
        u.object = object;
        u.owner = slp->serial;
        if (options == QSLP_USERFUNC_REPLACE) {
            /* The formulas that call the function were checked against its
             * argument count and kind: those must stay. */
            const int k = p_index != nullptr ? *p_index : -1;
            // A null p_index was turned into -1 above and so fails here together with the indices
            // out of range.
            if (k < 0 || k >= static_cast<int>(slp->functions.size()))
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPadduserfunction: there is no user function %d to replace", k);
            const qvrx::UserFunction &old = slp->functions[static_cast<size_t>(k)];
            if (old.type != type || old.nin != nin)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                           "QSLPadduserfunction: user function %d is of type %d with %d arguments, not of "
                                           "type %d with %d",
                                           k, old.type, old.nin, type, nin);
            // Name, address, object and owner all change, but the index stays, so whatever refers
            // to the function by index now reaches the new one.
            slp->functions[static_cast<size_t>(k)] = std::move(u);
            return 0;
        }
        slp->functions.push_back(std::move(u));
        // Functions are numbered from 0, unlike tolerance sets: the first one added gets index 0.
        if (p_index != nullptr) *p_index = static_cast<int>(slp->functions.size()) - 1;
        return 0;
    });
}

// Meant to be called from inside a user function. The handle is only tested for null: the error is
// tied to the calling thread, not to the problem.
int QSLPsetfunctionerror(QSLPprob slp)
{
    if (slp == nullptr) return qvrx::failGlobal(QVRX_ERR_ARGUMENT, "QSLPsetfunctionerror: the nonlinear problem handle is NULL");
    tFunctionError = true;
    return 0;
}

int QSLPaddtolsets(QSLPprob slp, int nsets, const double tols[])
{
    return addTolsets(slp, "QSLPaddtolsets", nsets, tols, false);
}

int QSLPloadtolsets(QSLPprob slp, int nsets, const double tols[])
{
    return addTolsets(slp, "QSLPloadtolsets", nsets, tols, true);
}

// Changes the status, the tolerances or both; a null pointer leaves its part as it is. New
// tolerances do not alter the status bits by themselves.
int QSLPchgtolset(QSLPprob slp, int set, const int *p_status, const double tols[])
{
    return qvrx::onNonlinearChange(slp, "QSLPchgtolset", [&](qvrx_problem &) {
        if (int rc = checkTolset(slp, "QSLPchgtolset", set)) return rc;
        if (int rc = qvrx::checkNonlinearValues(slp, "QSLPchgtolset", 9, tols, "tolerance")) return rc;
        qvrx::TolSet &t = slp->tolsets[static_cast<size_t>(set - 1)];
        // Only the nine low bits, one for each tolerance, are kept: 0x3ff is stored as 0x1ff.
        if (p_status != nullptr) t.status = *p_status & 0x1ff;
        if (tols != nullptr) std::memcpy(t.tols, tols, sizeof t.tols);
        return 0;
    });
}

int QSLPgettolset(QSLPprob slp, int set, int *p_status, double tols[])
{
    return onNonlinear(slp, "QSLPgettolset", [&](qvrx_problem &) {
        if (int rc = checkTolset(slp, "QSLPgettolset", set)) return rc;
        const qvrx::TolSet &t = slp->tolsets[static_cast<size_t>(set - 1)];
        if (p_status != nullptr) *p_status = t.status;
        if (tols != nullptr) std::memcpy(tols, t.tols, sizeof t.tols);
        return 0;
    });
}

int QSLPdeltolsets(QSLPprob slp, int nsets, const int setind[])
{
    return qvrx::onNonlinearChange(slp, "QSLPdeltolsets", [&](qvrx_problem &p) {
        if (nsets < 0 || (nsets > 0 && setind == nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPdeltolsets: a negative count or a NULL array");
        // All numbers are checked before anything is deleted, as they refer to the store as it
        // stands before the call.
        for (int k = 0; k < nsets; ++k)
            if (int rc = checkTolset(slp, "QSLPdeltolsets", setind[k])) return rc;
        /* Sets after a deleted one move down; variables that used a deleted
         * set fall back to the default tolerances (set 0). */
        std::vector<int> del;
        for (int k = 0; k < nsets; ++k) del.push_back(setind[k] - 1);
        // The set numbers are now places counted from 0. A set named twice must count once, or the
        // sets behind it would move down too far.
        del = qvrx::sortedUnique(static_cast<int>(del.size()), del.data());
        const std::vector<int> newIndex = qvrx::renumbering(static_cast<int>(slp->tolsets.size()), del);
        qvrx::keepEntries(slp->tolsets, newIndex);
        // The variables hold numbers from 1 and newIndex places from 0, hence the - 1 and + 1.
        // With set 2 of four deleted, a variable on set 4 reads newIndex[3] = 2 and gets 3; one on
        // set 2 reads -1 and gets 0. Variables on set 0 have no place to look up and are skipped.
        for (auto &v : p.nl.vars)
            if (v.second.tolset > 0) v.second.tolset = newIndex[static_cast<size_t>(v.second.tolset - 1)] + 1;
        return 0;
    });
}

int QSLPadddfs(QSLPprob slp, int n, const int cols[], const int rows[], const double values[])
{
    return addDfs(slp, "QSLPadddfs", n, cols, rows, values, false);
}

int QSLPloaddfs(QSLPprob slp, int n, const int cols[], const int rows[], const double values[])
{
    return addDfs(slp, "QSLPloaddfs", n, cols, rows, values, true);
}

int QSLPchgdf(QSLPprob slp, int col, int row, const double *p_value)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgdf", [&](qvrx_problem &p) {
        if (int rc = checkCol(slp, "QSLPchgdf", p, col)) return rc;
        if (int rc = checkRow(slp, "QSLPchgdf", p, row)) return rc;
        // p_value may be null here, which the erase below relies on, so this check has to let a
        // null array pass.
        if (int rc = qvrx::checkNonlinearValues(slp, "QSLPchgdf", 1, p_value, "the factor")) return rc;
        /* No value: the factor goes back to its default, none. */
        if (p_value == nullptr)
            p.nl.dfs.erase({col, row});
        else
            p.nl.dfs[{col, row}] = *p_value;
        return 0;
    });
}

int QSLPgetdf(QSLPprob slp, int col, int row, double *p_value)
{
    return onNonlinear(slp, "QSLPgetdf", [&](qvrx_problem &p) {
        if (int rc = checkCol(slp, "QSLPgetdf", p, col)) return rc;
        if (int rc = checkRow(slp, "QSLPgetdf", p, row)) return rc;
        if (p_value == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetdf: no result cell");
        // Looked up with find() because [] would store a factor for every pair asked about. A pair
        // without a factor reads as 0.0, the same as one stored as zero.
        auto it = p.nl.dfs.find({col, row});
        *p_value = it == p.nl.dfs.end() ? 0.0 : it->second;
        return 0;
    });
}

int QSLPchgrowwt(QSLPprob slp, int row, const double *p_weight)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgrowwt", [&](qvrx_problem &p) {
        if (int rc = checkRow(slp, "QSLPchgrowwt", p, row)) return rc;
        // Written as a negated >= so that a NaN, for which every comparison is false, is refused
        // along with negative weights. This test runs whatever checking() says.
        if (p_weight != nullptr && !(*p_weight >= 0.0 && std::isfinite(*p_weight)))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgrowwt: a weight is finite and not negative");
        // A null pointer resets the weight to 0.0. The row number serves as a direct index, so
        // rowWeight must keep one entry per row of the problem.
        p.nl.rowWeight[static_cast<size_t>(row)] = p_weight != nullptr ? *p_weight : 0.0;
        return 0;
    });
}

int QSLPgetrowwt(QSLPprob slp, int row, double *p_weight)
{
    return onNonlinear(slp, "QSLPgetrowwt", [&](qvrx_problem &p) {
        if (int rc = checkRow(slp, "QSLPgetrowwt", p, row)) return rc;
        if (p_weight == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetrowwt: no result cell");
        *p_weight = p.nl.rowWeight[static_cast<size_t>(row)];
        return 0;
    });
}

int QSLPaddvars(QSLPprob slp, int n, const int cols[], const int vartype[], const int detrow[], const int seqnum[],
                const int tolindex[], const double initvalue[], const double stepbound[])
{
    return addVars(slp, "QSLPaddvars", n, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound, false);
}

int QSLPloadvars(QSLPprob slp, int n, const int cols[], const int vartype[], const int detrow[], const int seqnum[],
                 const int tolindex[], const double initvalue[], const double stepbound[])
{
    return addVars(slp, "QSLPloadvars", n, cols, vartype, detrow, seqnum, tolindex, initvalue, stepbound, true);
}

// Either array may be null and then leaves its setting alone. Columns are checked in a pass of
// their own before the first change.
int QSLPchgdeltatype(QSLPprob slp, int n, const int cols[], const int types[], const double values[])
{
    return qvrx::onNonlinearChange(slp, "QSLPchgdeltatype", [&](qvrx_problem &p) {
        if (n < 0 || (n > 0 && cols == nullptr))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgdeltatype: a negative count or no columns");
        for (int k = 0; k < n; ++k)
            if (int rc = checkCol(slp, "QSLPchgdeltatype", p, cols[k])) return rc;
        if (int rc = qvrx::checkNonlinearValues(slp, "QSLPchgdeltatype", n, values, "value")) return rc;
        for (int k = 0; k < n; ++k) {
            // A column without an entry gets one here, after which QSLPgetcolinfo() reports it as
            // a nonlinear variable.
            qvrx::NlVar &v = p.nl.vars[cols[k]];
            if (types != nullptr) v.deltatype = types[k];
            if (values != nullptr) v.deltavalue = values[k];
        }
        return 0;
    });
}

int QSLPchgcascadenlimit(QSLPprob slp, int col, int limit)
{
    return qvrx::onNonlinearChange(slp, "QSLPchgcascadenlimit", [&](qvrx_problem &p) {
        if (int rc = checkCol(slp, "QSLPchgcascadenlimit", p, col)) return rc;
        if (limit < 0) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgcascadenlimit: a negative limit");
        p.nl.vars[col].cascadeLimit = limit;
        return 0;
    });
}

int QSLPloadcoefs(QSLPprob slp, int n, const int rows[], const int cols[], const double factor[], const int start[],
                  int parsed, const int types[], const double values[])
{
    return qvrx::onNonlinearChange(slp, "QSLPloadcoefs", [&](qvrx_problem &p) {
        /* Replace only when the new coefficients are accepted. */
        std::vector<qvrx::NlCoef> old;
        // The add below thus starts from an empty list, while the old coefficients wait in old.
        old.swap(p.nl.coefs);
        const int rc = QSLPaddcoefs(slp, n, rows, cols, factor, start, parsed, types, values);
        // Swapping back restores the old list and also discards anything the failed add had
        // already put in the new one.
        if (rc != 0) old.swap(p.nl.coefs);
        if (rc != 0) {
            char text[QVRX_MAXMESSAGELENGTH];
            int code = 0;
            QSLPgetlasterror(slp, &code, text);
            // The prefix is 14 characters long, the colon and the space included. It is cut off so
            // that the message names the function the user called and not both.
            const char *tail = std::strncmp(text, "QSLPaddcoefs: ", 14) == 0 ? text + 14 : text;
            return qvrx::failNonlinear(slp, rc, "QSLPloadcoefs: %s", tail);
        }
        return 0;
    });
}

int QSLPchgcoef(QSLPprob slp, int row, int col, const double *p_factor, int parsed, const int types[],
                const double values[])
{
    return qvrx::onNonlinearChange(slp, "QSLPchgcoef", [&](qvrx_problem &p) {
        /* The new formula replaces the cell's; without one only the factor
         * changes. */
        if (qvrx::checking() && p_factor != nullptr && !std::isfinite(*p_factor))
            return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgcoef: the factor is not finite");
        // The scan does not stop at a match, so if a cell occurs more than once the last one is
        // changed. A null cell afterwards means that there is none yet.
        qvrx::NlCoef *cell = nullptr;
        for (qvrx::NlCoef &c : p.nl.coefs)
            if (c.row == row && c.col == col) cell = &c;
        // If either array is missing there is no formula. The call then needs both an existing
        // cell and a factor, and the cell's formula stays as it is.
        if (types == nullptr || values == nullptr) {
            if (cell == nullptr || p_factor == nullptr)
                return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT,
                                           "QSLPchgcoef: row %d has no nonlinear coefficient in column %d to change", row,
                                           col);
            cell->factor = *p_factor;
            return 0;
        }
        if (parsed != 1) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgcoef: only parsed formulas are taken");
        std::string why;
        const qvrx::NlFunctions functions(*slp);
        // The arrays come without a length: the check finds it, and 0 means that the formula was
        // refused, with the reason in why.
        const size_t length = qvrx::checkFormula(types, values, p.lp.cols(), &functions, why);
        if (length == 0) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPchgcoef: %s", why.c_str());
        if (int rc = checkRow(slp, "QSLPchgcoef", p, row)) return rc;
        // Column -1 is accepted as a cell of its own, matched by the scan above like any other
        // column.
        if (col != -1)
            if (int rc = checkCol(slp, "QSLPchgcoef", p, col)) return rc;
        // The factor given comes first, then the one the cell already has, then 1.0 for a new
        // cell. It is settled before a new cell is made, while a null cell still tells the two
        // cases apart.
        const double factor = p_factor != nullptr ? *p_factor : cell != nullptr ? cell->factor : 1.0;
        if (cell == nullptr) {
            p.nl.coefs.emplace_back();
            cell = &p.nl.coefs.back();
            cell->row = row;
            cell->col = col;
        }
        cell->factor = factor;
        // Only the checked length is copied, so the cell owns its formula and the caller's arrays
        // may go after the call.
        cell->types.assign(types, types + length);
        cell->values.assign(values, values + length);
        return 0;
    });
}

int QSLPgetcolinfo(QSLPprob slp, int infotype, int col, QSLPinfo *p_info)
{
    return onNonlinear(slp, "QSLPgetcolinfo", [&](qvrx_problem &p) {
        if (int rc = checkCol(slp, "QSLPgetcolinfo", p, col)) return rc;
        if (p_info == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetcolinfo: no result record");
        const qvrx::NlResult &r = slp->result;
        const size_t j = static_cast<size_t>(col);
        auto var = p.nl.vars.find(col);
        switch (infotype) {
        // Without a result the solution items read 0.0 rather than fail, so a zero here does not
        // show that a solution exists.
        case QSLP_COLINFO_VALUE: p_info->type = 2; p_info->value.d = r.present ? r.x[j] : 0.0; return 0;
        case QSLP_COLINFO_RDJ: p_info->type = 2; p_info->value.d = r.present ? r.djs[j] : 0.0; return 0;
        case QSLP_COLINFO_SLPVAR: p_info->type = 1; p_info->value.i = var != p.nl.vars.end() ? 1 : 0; return 0;
        case QSLP_COLINFO_STEPBOUND:
            p_info->type = 2;
            p_info->value.d = var != p.nl.vars.end() ? var->second.stepbound : 0.0;
            return 0;
        default: return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetcolinfo: %d is not a column item", infotype);
        }
    });
}

int QSLPgetrowinfo(QSLPprob slp, int infotype, int row, QSLPinfo *p_info)
{
    return onNonlinear(slp, "QSLPgetrowinfo", [&](qvrx_problem &p) {
        if (int rc = checkRow(slp, "QSLPgetrowinfo", p, row)) return rc;
        if (p_info == nullptr) return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetrowinfo: no result record");
        const qvrx::NlResult &r = slp->result;
        const size_t i = static_cast<size_t>(row);
        switch (infotype) {
        case QSLP_ROWINFO_ACTIVITY:
            p_info->type = 2;
            // The activity is not stored but follows from the slack: a right-hand side of 10 with
            // a slack of 3 gives 7.
            p_info->value.d = r.present ? p.rhs[i] - r.slack[i] : 0.0;
            return 0;
        case QSLP_ROWINFO_DUAL: p_info->type = 2; p_info->value.d = r.present ? r.duals[i] : 0.0; return 0;
        case QSLP_ROWINFO_STATUS: p_info->type = 1; p_info->value.i = p.nl.rowStatus[i]; return 0;
        case QSLP_ROWINFO_NLCOEFS: {
            // Counted afresh on each request by a pass over all coefficients of the problem, those
            // with column -1 included.
            int n = 0;
            for (const qvrx::NlCoef &c : p.nl.coefs) n += c.row == row ? 1 : 0;
            p_info->type = 1;
            p_info->value.i = n;
            return 0;
        }
        default: return qvrx::failNonlinear(slp, QVRX_ERR_ARGUMENT, "QSLPgetrowinfo: %d is not a row item", infotype);
        }
    });
}

} /* extern "C" */
