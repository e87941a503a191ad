/*
 * qvrxObjectives.cpp -- multiple objectives. Objective 0 is the one Clp
 * holds (QVRXchgobj); further objectives are kept beside it, each with its
 * priority, weight, tolerances and constant.
 */
#include <cmath>

#include "problem/qvrxProblem.h"
#include "store/qvrxValueScreen.h"

namespace {

// Lets callers address all objectives by one index although they are stored in two ways. The
// coefficients and offset of objective 0 live in the Clp model, with its other attributes in
// objective0; objective i > 0 is entry i - 1 of objectives, with a dense coefficient vector.
// Changes validate the index and arrays first and only then touch the store. Deleting objective 0
// promotes the next one, which means moving its data from the second form into the first.
int objectiveCount(const qvrx_problem &p)
{
    return 1 + static_cast<int>(p.objectives.size());
}

int checkObjective(const qvrx::Call &c, int objidx)
{
    if (objidx < 0 || objidx >= objectiveCount(c.p))
        return c.fail(QVRX_ERR_ARGUMENT, "objective %d is out of range (the problem has %d objectives)", objidx,
                      objectiveCount(c.p));
    return 0;
}

// Expects an index that checkObjective has accepted. For objective 0 the returned record doesn't
// hold the coefficients or the constant in force; those are in Clp and objStored.
qvrx::Objective &objectiveOf(qvrx_problem &p, int objidx)
{
    return objidx == 0 ? p.objective0 : p.objectives[static_cast<size_t>(objidx - 1)];
}

// Overwrites just the listed columns and leaves the others as they are. If a column is listed
// twice, the later value wins.
void setCoefficients(qvrx_problem &p, int objidx, int n, const int colind[], const double coef[])
{
    for (int k = 0; k < n; ++k) {
        if (objidx == 0) p.lp->setObjectiveCoefficient(colind[k], coef[k]);
        else p.objectives[static_cast<size_t>(objidx - 1)].coef[colind[k]] = coef[k];
    }
}

int checkCoefficients(const qvrx::Call &c, int n, const int colind[], const double coef[])
{
    if (int rc = c.checkCols(n, colind)) return rc;
    if (int rc = c.needArray(coef, n, "the coefficient array")) return rc;
    return qvrx::checkCoefficients(c, n, coef, "coefficient");
}

// The vector gets one zero per current column, so setCoefficients can index it directly by column
// number.
void addEmptyObjective(qvrx_problem &p)
{
    qvrx::Objective o;
    o.coef.assign(static_cast<size_t>(p.lp->numberColumns()), 0.0);
    p.objectives.push_back(std::move(o));
}

} // namespace

extern "C" {

int QVRXaddobj(QVRXprob prob, int ncols, const int colind[], const double objcoef[], int priority, double weight)
{
    return qvrx::change(prob, "QVRXaddobj", [&](const qvrx::Call &c) {
        if (int rc = checkCoefficients(c, ncols, colind, objcoef)) return rc;
        // Before the append, the count equals the index the new objective will get, so the message
        // names the right one. All checks come before the append, so a refused call leaves no
        // half-filled objective behind.
        if (int rc = qvrx::checkValue(c, weight, "the weight of objective", objectiveCount(c.p))) return rc;
        addEmptyObjective(c.p);
        qvrx::Objective &o = c.p.objectives.back();
        o.priority = priority;
        o.weight = weight;
        // The count has now grown by one, hence the - 1: with two objectives before the call, the
        // new one has index 2.
        setCoefficients(c.p, objectiveCount(c.p) - 1, ncols, colind, objcoef);
        return 0;
    });
}

int QVRXchgobjn(QVRXprob prob, int objidx, int ncols, const int colind[], const double objcoef[])
{
    return qvrx::change(prob, "QVRXchgobjn", [&](const qvrx::Call &c) {
        // An index equal to the count is allowed and means append: with objectives 0 and 1
        // present, index 2 creates a third. It starts with zero coefficients and the default
        // attributes of Objective.
        if (objidx != objectiveCount(c.p))
            if (int rc = checkObjective(c, objidx)) return rc;
        if (int rc = checkCoefficients(c, ncols, colind, objcoef)) return rc;
        if (objidx == objectiveCount(c.p)) addEmptyObjective(c.p);
        setCoefficients(c.p, objidx, ncols, colind, objcoef);
        return 0;
    });
}

int QVRXdelobj(QVRXprob prob, int objidx)
{
    return qvrx::change(prob, "QVRXdelobj", [&](const qvrx::Call &c) {
        if (int rc = checkObjective(c, objidx)) return rc;
        qvrx_problem &p = c.p;
        if (objidx > 0) {
            // Later objectives move down by one, so indices a caller holds above objidx no longer
            // fit: after deleting 1, the former 2 is 1.
            p.objectives.erase(p.objectives.begin() + (objidx - 1));
            return 0;
        }
        // Objective 0 can't simply be removed, as Clp's place must be filled from the list.
        if (p.objectives.empty()) return c.fail(QVRX_ERR_ARGUMENT, "the only objective of a problem cannot be deleted");
        /* Objective 1 moves into Clp's place. */
        qvrx::Objective next = std::move(p.objectives.front());
        p.objectives.erase(p.objectives.begin());
        // Writes every column, zeros included, so nothing of the old objective 0 remains in Clp.
        for (int j = 0; j < p.lp->numberColumns(); ++j) p.lp->setObjectiveCoefficient(j, next.coef[j]);
        // The constant is held with opposite sign for objective 0: an rhs of 5 becomes -5 in both
        // objStored and Clp's offset, which have to agree.
        p.objStored = -next.rhs;
        p.lp->setObjectiveOffset(p.objStored);
        // Cleared only after the copy into Clp, since objective 0 keeps its coefficients there and
        // not in its record.
        next.coef.clear();
        p.objective0 = std::move(next);
        return 0;
    });
}

int QVRXgetobjn(QVRXprob prob, int objidx, double objcoef[], int first, int last)
{
    return qvrx::run(prob, "QVRXgetobjn", [&](const qvrx::Call &c) {
        if (int rc = checkObjective(c, objidx)) return rc;
        if (int rc = c.checkRange(first, last, c.cols(), "column")) return rc;
        if (int rc = c.needArray(objcoef, last - first + 1, "the result array")) return rc;
        // The output is relative to first: for columns 3 to 5, column 3 lands in objcoef[0].
        for (int j = first; j <= last; ++j)
            objcoef[j - first] = objidx == 0 ? c.p.lp->getObjCoefficients()[j]
                                             : c.p.objectives[static_cast<size_t>(objidx - 1)].coef[j];
        return 0;
    });
}

int QVRXgetobjintcontrol(QVRXprob prob, int objidx, int control, int *value)
{
    return qvrx::run(prob, "QVRXgetobjintcontrol", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = checkObjective(c, objidx)) return rc;
        if (control != QVRX_OBJCTRL_PRIORITY)
            return c.fail(QVRX_ERR_ARGUMENT, "%d is not an integer control of an objective", control);
        *value = objectiveOf(c.p, objidx).priority;
        return 0;
    });
}

int QVRXsetobjintcontrol(QVRXprob prob, int objidx, int control, int value)
{
    return qvrx::run(prob, "QVRXsetobjintcontrol", [&](const qvrx::Call &c) {
        if (int rc = checkObjective(c, objidx)) return rc;
        if (control != QVRX_OBJCTRL_PRIORITY)
            return c.fail(QVRX_ERR_ARGUMENT, "%d is not an integer control of an objective", control);
        // Needs no special case for objective 0, whose priority is kept in objective0 and not in
        // Clp.
        objectiveOf(c.p, objidx).priority = value;
        return 0;
    });
}

int QVRXgetobjdblcontrol(QVRXprob prob, int objidx, int control, double *value)
{
    return qvrx::run(prob, "QVRXgetobjdblcontrol", [&](const qvrx::Call &c) {
        if (value == nullptr) return c.fail(QVRX_ERR_ARGUMENT, "no result cell");
        if (int rc = checkObjective(c, objidx)) return rc;
        const qvrx::Objective &o = objectiveOf(c.p, objidx);
        switch (control) {
        case QVRX_OBJCTRL_WEIGHT: *value = o.weight; return 0;
        case QVRX_OBJCTRL_ABSTOL: *value = o.abstol; return 0;
        case QVRX_OBJCTRL_RELTOL: *value = o.reltol; return 0;
        // Undoes the sign change for objective 0, so the caller gets back the value that was set.
        case QVRX_OBJCTRL_RHS: *value = objidx == 0 ? -c.p.objStored : o.rhs; return 0;
        default: return c.fail(QVRX_ERR_ARGUMENT, "%d is not a double control of an objective", control);
        }
    });
}

int QVRXsetobjdblcontrol(QVRXprob prob, int objidx, int control, double value)
{
    return qvrx::run(prob, "QVRXsetobjdblcontrol", [&](const qvrx::Call &c) {
        if (int rc = checkObjective(c, objidx)) return rc;
        // The NaN test depends on checking() being on; infinite values pass it either way.
        if (qvrx::checking() && std::isnan(value)) return c.fail(QVRX_ERR_ARGUMENT, "the value is not a number");
        qvrx::Objective &o = objectiveOf(c.p, objidx);
        switch (control) {
        case QVRX_OBJCTRL_WEIGHT: o.weight = value; return 0;
        case QVRX_OBJCTRL_ABSTOL: o.abstol = value; return 0;
        case QVRX_OBJCTRL_RELTOL: o.reltol = value; return 0;
        case QVRX_OBJCTRL_RHS:
            // For objective 0 the record's own rhs is bypassed: objStored and Clp's offset are set
            // together, so that the getter and the solver see the same constant.
            if (objidx == 0) {
                c.p.objStored = -value;
                c.p.lp->setObjectiveOffset(-value);
            } else {
                o.rhs = value;
            }
            return 0;
        default: return c.fail(QVRX_ERR_ARGUMENT, "%d is not a double control of an objective", control);
        }
    });
}

} /* extern "C" */
