/*
 * problemAddConstraints.cpp -- addConstraint: every constraint of the
 * arguments, in any nesting, converted straight into the arrays of one batch
 * of rows (counted first, then written in place), and the batch given to the
 * optimizer in one set of calls at the end. When the batch cannot grow, the
 * rows collected so far go to the optimizer early and the batch starts again
 * empty.
 *
 * A constraint enters the problem's list and map only once its row is
 * wholly in the batch; when the optimizer refuses a batch, its
 * constraints leave the list and map again, so both keep matching the
 * optimizer's rows.
 */
#include <string.h>

#include "../core/coreAllocator.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../core/coreWalk.h"
#include "../maps/idMaps.h"
#include "../model/modelConstraint.h"
#include "../model/modelWord.h"
#include "problemAddRows.h"
#include "problemCall.h"
#include "problemConvert.h"
#include "problemExprConvert.h"
#include "problemModelling.h"
#include "problemType.h"
#include "qvrx.h"

namespace {

/* First capacity of an array group of a batch: small, since a call often
 * adds one row; doubling keeps a large batch from copying more. */
constexpr int64_t kFirstCapacity = 16;

/* Grows the arrays of one group together to a capacity above need: 0, or
 * -1 (no exception) when an allocation failed; the arrays that did grow
 * keep their new size, which the capacity does not claim. */
template <class... T>
int growGroup(int64_t *cap, int64_t need, T **...arrays)
{
    if (*cap > need) return 0;
    int64_t next = *cap == 0 ? kFirstCapacity : *cap;
    while (next <= need) next *= 2;
    const size_t n = static_cast<size_t>(next);
    bool ok = true;
    ((ok = ok && qo_realloc(arrays, n) == 0), ...);
    if (!ok) return -1;
    *cap = next;
    return 0;
}

const char *constraintName(PyObject *con, char *buffer, PyObject **holder, Py_ssize_t *length)
{
    const uint64_t packed = reinterpret_cast<con_s *>(con)->packed;
    return qvr_name_text(packed, QVR_CON_NAME_INMAP, qvr_py_env.con_names, con_id(con), 'R',
                         "Invalid constraint name (must be a string)", buffer, holder, length);
}

/* Room in the batch for one more row whose body needs the counts of
 * need and whose name has the given length. A group the row adds nothing
 * to is left as it is, so that linear rows allocate no quadratic or
 * nonlinear arrays. */
int reserve(constraint_collect_s *b, const conv_result &need, Py_ssize_t namelength)
{
    const int64_t rows = b->count + 1;
    if (growGroup(&b->rowcap, rows, &b->rhs, &b->range, &b->rowtype, &b->start, &b->quadcount) != 0) return -1;
    if (growGroup(&b->namecap, b->nameslen + namelength + 1, &b->names) != 0) return -1;
    if (need.nlin > 0 && growGroup(&b->lincap, b->lintotal + need.nlin, &b->colind, &b->coef) != 0) return -1;
    if (need.nquad > 0 && growGroup(&b->quadcap, b->quadtotal + need.nquad, &b->qcol1, &b->qcol2, &b->qcoef) != 0)
        return -1;
    if (need.nformulas > 0 && growGroup(&b->nlcoefcap, b->nlcoeftotal + need.nformulas + 1, &b->nlrow, &b->nlcol,
                                        &b->formulastart, &b->nlfactor) != 0)
        return -1;
    return need.ntokens > 0 ? growGroup(&b->tokencap, b->tokentotal + need.ntokens, &b->tokentype, &b->tokenvalue) : 0;
}

/* The body converted into the batch at its current offsets. */
int convertInto(problem_s *p, constraint_collect_s *b, PyObject *body, conv_result *out)
{
    *out = conv_result();
    out->lincol = b->colind + b->lintotal;
    out->lincoef = b->coef + b->lintotal;
    out->lincap = b->lincap - b->lintotal;
    out->qcol1 = b->qcol1 + b->quadtotal;
    out->qcol2 = b->qcol2 + b->quadtotal;
    out->qcoef = b->qcoef + b->quadtotal;
    out->quadcap = b->quadcap - b->quadtotal;
    out->fcol = b->nlcol + b->nlcoeftotal;
    out->ffactor = b->nlfactor + b->nlcoeftotal;
    out->fstart = b->formulastart + b->nlcoeftotal;
    /* The starts array holds one entry more than the formulas. */
    out->formulacap = b->nlcoefcap - b->nlcoeftotal - 1;
    out->ttype = b->tokentype + b->tokentotal;
    out->tvalue = b->tokenvalue + b->tokentotal;
    out->tokencap = b->tokencap - b->tokentotal;
    out->tokenbase = b->tokentotal;
    return convertExpr(p, body, out, QVR_CONV_INPLACE, 0);
}

PyObject *collectConstraint(problem_s *self, PyObject *obj, void *data)
{
    constraint_collect_s *b = static_cast<constraint_collect_s *>(data);
    if (checkProblemIsInitialized(self) != 0) return nullptr;
    if (!qvr_is_constraint(obj)) {
        PyErr_SetString(qpy_model_exc, "Invalid constraint");
        return nullptr;
    }
    PyObject *body = reinterpret_cast<con_s *>(obj)->body;
    if (body == nullptr) {
        PyErr_SetString(qpy_model_exc, "Stale expression link, cannot add constraint");
        return nullptr;
    }
    if (rowcolmap_has(self->conmap, con_id(obj)) == 1) {
        PyErr_SetString(qpy_model_exc, "Constraint already added to problem");
        return nullptr;
    }
    char defaultName[QVR_DEFAULT_NAME_BYTES];
    PyObject *holder = nullptr;
    Py_ssize_t length = 0;
    const char *name = constraintName(obj, defaultName, &holder, &length);
    if (name == nullptr) return nullptr;
    /* Held: converting may run Python code (a user function's
     * registration) that drops the constraint's last other reference to
     * its body. */
    Py_INCREF(body);
    PyObject *result = nullptr;
    conv_result need = conv_result(), written = conv_result();
    bool ok = convertExpr(self, body, &need, QVR_CONV_COUNT, 0) == 0;
    while (ok && reserve(b, need, length) != 0) {
        /* Short of memory: the rows so far go now, and this one starts an
         * empty batch. */
        if (b->count == 0) {
            PyErr_NoMemory();
            ok = false;
        } else {
            ok = flushConstraints(self, b) == 0;
        }
    }
    if (ok) ok = convertInto(self, b, body, &written) == 0 && conv_refuse_nan(self, &written, obj) == 0;
    if (ok) {
        const int32_t k = b->count;
        const int64_t row = b->base + k;
        for (int64_t f = 0; f < written.nformulas; ++f) b->nlrow[b->nlcoeftotal + f] = static_cast<int>(row);
        b->rhs[k] = -written.constant;
        getRhsSense(obj, &b->rowtype[k], &b->rhs[k], &b->range[k]);
        if (k == 0) b->start[0] = 0;
        b->start[k + 1] = b->start[k] + written.nlin;
        b->quadcount[k] = written.nquad;
        memcpy(b->names + b->nameslen, name, static_cast<size_t>(length));
        b->names[b->nameslen + length] = '\0';
        ok = PyList_Append(self->conlist, obj) == 0;
        if (ok && rowcolmap_set(self->conmap, con_id(obj), row) != 0) {
            PyList_SetSlice(self->conlist, PyList_GET_SIZE(self->conlist) - 1, PyList_GET_SIZE(self->conlist),
                            nullptr);
            PyErr_Clear();
            PyErr_SetString(qpy_model_exc, "Cannot add constraint to problem");
            ok = false;
        }
        if (ok) {
            b->nameslen += length + 1;
            b->lintotal += written.nlin;
            b->quadtotal += written.nquad;
            b->nlcoeftotal += written.nformulas;
            b->tokentotal += written.ntokens;
            b->count = k + 1;
            result = Py_None;
        }
    }
    Py_DECREF(body);
    Py_XDECREF(holder);
    return result;
}

/* Removes the batch's rows from the optimizer again after a later step of
 * the flush failed; the step's error stays the one raised. */
void withdrawRows(problem_s *p, int first, int count)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    qo_TempArray<int> rows;
    if (qo_alloc(rows.cell(), static_cast<size_t>(count)) == 0) {
        for (int k = 0; k < count; ++k) rows[static_cast<size_t>(k)] = first + k;
        qo_GilReleased nogil;
        QVRXdelrows(p->prob, count, rows.get());
    }
    PyErr_Restore(type, value, traceback);
}

} // namespace

void getRhsSense(PyObject *constraint, char *rowtype, double *rhs, double *range)
{
    const uint64_t packed = reinterpret_cast<con_s *>(constraint)->packed;
    const double lb = get_con_lbound(packed), ub = get_con_ubound(packed);
    *range = 0.0;
    if (lb <= -QVRX_INFINITY) {
        if (ub < QVRX_INFINITY) {
            *rowtype = 'L';
            *rhs += ub;
        } else {
            *rowtype = 'N';
        }
    } else if (ub >= QVRX_INFINITY) {
        *rowtype = 'G';
        *rhs += lb;
    } else if (lb != ub) {
        *rowtype = 'R';
        *rhs += ub;
        *range = ub - lb;
    } else {
        *rowtype = 'E';
        *rhs += lb;
    }
}

void constraint_collect_free(constraint_collect_s *b)
{
    qo_free(&b->start);
    qo_free(&b->quadcount);
    qo_free(&b->formulastart);
    qo_free(&b->colind);
    qo_free(&b->qcol1);
    qo_free(&b->qcol2);
    qo_free(&b->nlrow);
    qo_free(&b->nlcol);
    qo_free(&b->tokentype);
    qo_free(&b->coef);
    qo_free(&b->qcoef);
    qo_free(&b->nlfactor);
    qo_free(&b->tokenvalue);
    qo_free(&b->rhs);
    qo_free(&b->range);
    qo_free(&b->names);
    qo_free(&b->rowtype);
}

int flushConstraints(problem_s *p, constraint_collect_s *b)
{
    const int n = b->count;
    int rc = 0;
    if (n > 0) {
        QVRXprob prob = p->prob;
        const int first = static_cast<int>(b->base);
        /* Checked before any row goes, so that a refusal leaves the
         * optimizer as it was. */
        if (b->nlcoeftotal > 0 && !qvr_nonlinear_available(p)) {
            PyErr_SetString(qpy_model_exc, "The constraint contains a nonlinear expression, which cannot be handled "
                                           "because nonlinear problems are not available");
            rc = -1;
        }
        bool added = false;
        if (rc == 0) {
            added = qo_released([&] {
                return QVRXaddrows64(prob, n, b->lintotal, b->rowtype, b->rhs, b->range, b->start, b->colind, b->coef);
            });
            rc = added ? 0 : -1;
        }
        if (rc == 0 && !qo_released([&] { return QVRXaddnames(prob, QVRX_NAMES_ROWS, b->names, first, first + n - 1); }))
            rc = -1;
        int64_t offset = 0;
        for (int k = 0; rc == 0 && k < n; ++k) {
            const int64_t m = b->quadcount[k];
            if (m > 0 && !qo_released([&] {
                    return QVRXaddqmatrix64(prob, first + k, m, b->qcol1 + offset, b->qcol2 + offset, b->qcoef + offset);
                }))
                rc = -1;
            offset += m;
        }
        if (rc == 0 && b->nlcoeftotal > 0) {
            QSLPprob slp = p->slpprob;
            if (qo_released([&] {
                    return QSLPaddcoefs(slp, static_cast<int>(b->nlcoeftotal), b->nlrow, b->nlcol, b->nlfactor,
                                        b->formulastart, 1, b->tokentype, b->tokenvalue);
                }))
                ++p->nlcount;
            else
                rc = -1;
        }
        if (rc != 0) {
            /* The error bridge gives the optimizer's text when no Python
             * error is pending; then the rows and their constraints go. */
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            if (added) withdrawRows(p, first, n);
            qo_dropObjectsFrom(p, b->mark);
        }
    }
    const int64_t base = rc == 0 ? b->base + n : b->base;
    constraint_collect_free(b);
    *b = constraint_collect_s();
    b->base = base;
    b->mark = qo_markObjects(p);
    return rc;
}

int constraint_collect_start(problem_s *p, constraint_collect_s *b)
{
    *b = constraint_collect_s();
    int64_t rows = 0;
    if (!qo_intattrib(p, QVRX_IATTR_ORIGINALROWS, &rows)) {
        setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
        return -1;
    }
    b->base = rows;
    b->mark = qo_markObjects(p);
    return 0;
}

PyObject *problem_addConstraint(PyObject *self, PyObject *args)
{
    problem_s *p = qo_problem(self);
    constraint_collect_s batch;
    if (constraint_collect_start(p, &batch) != 0) return nullptr;
    const bool walked = walkNested(p, args, collectConstraint, &batch, QVR_ADD_DEPTH) != nullptr;
    /* The rows collected before an error are added all the same; the
     * error stays the call's. */
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    const int flushed = flushConstraints(p, &batch);
    constraint_collect_free(&batch);
    if (type != nullptr) {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        return nullptr;
    }
    if (flushed != 0 || !walked) return qo_result(self, nullptr);
    Py_RETURN_NONE;
}
