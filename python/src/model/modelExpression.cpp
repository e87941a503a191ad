/*
 * modelExpression.cpp -- the type quarvo.expression: its record and
 * release, copying with a factor, the amending operations, the text form
 * and the extraction methods.
 */
#include <stdio.h>

#include "modelExpression.h"
#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreTypes.h"
#include "../maps/idMaps.h"
#include "modelExprMaps.h"
#include "modelLinmaps.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelSlots.h"
#include "modelVar.h"

int qvr_amend_failed(const char *message)
{
    // An exception raised by the failing step is more exact than the caller's message, so it must
    // not be replaced. The fixed -1 lets a caller report the failure and leave in one return
    // statement.
    if (!PyErr_Occurred()) PyErr_SetString(qpy_model_exc, message);
    return -1;
}

// Repeated calls cost one test, so callers run it before each amendment instead of tracking the
// state. After a failure lin is still NULL, and a later call tries again.
int qvr_ensure_lin(expression_s *e)
{
    if (e->lin != nullptr) return 0;
    e->lin = linmap_new();
    return e->lin != nullptr ? 0 : -1;
}

int qvr_ensure_quad(expression_s *e)
{
    // The two members are tested separately because a call can fail between them: quad then exists
    // without quadvars, and the next call supplies the missing set.
    if (e->quad == nullptr && (e->quad = quadmap_new()) == nullptr) return -1;
    if (e->quadvars == nullptr && (e->quadvars = indexset_new()) == nullptr) return -1;
    return 0;
}

linmap *qvr_inner_map(expression_s *e, PyObject *x)
{
    linmap *inner = nullptr;
    // A nonzero result is taken to mean that x has no inner map yet.
    if (quadmap_get(e->quad, x, &inner) != 0) {
        inner = linmap_new();
        if (inner == nullptr) return nullptr;
        // Until quadmap_set succeeds the new inner map belongs to this function, hence the free on
        // failure. Afterwards the quadratic map owns it and the returned pointer is borrowed.
        if (quadmap_set(e->quad, x, inner) != 0) {
            linmap_free(&inner);
            return nullptr;
        }
    }
    // Runs for an inner map that was found as well as for a new one, so the id is in quadvars
    // whenever a pointer is returned. If it fails, a map just entered stays in the quadratic map.
    if (indexset_add(e->quadvars, static_cast<int64_t>(var_id(x))) != 0) return nullptr;
    return inner;
}

int qvr_add_quad(expression_s *e, PyObject *x, PyObject *y, double c)
{
    // Makes x*y and y*x meet in one stored term: ids 7 and 3 are swapped to 3 and 7. Equal ids, a
    // square, pass unchanged.
    if (var_id(y) < var_id(x)) {
        PyObject *t = x;
        x = y;
        y = t;
    }
    /* Logged: the map merges its terms, and records their ids in quadvars,
     * at once when it is next read. */
    return quadmap_append(e->quad, x, y, c, e->quadvars);
}

// The constant of src is left to the caller. Steps act on e at once, so after -1 the terms added
// before the failure remain. With 3 x in e, 3 x + 2 y in src and c = -1, x sums to 0 and y gets
// -2. src must differ from e because its maps are walked while those of e change.
int qvr_merge_scaled(expression_s *e, expression_s *src, double c, const char *linFailure, const char *quadFailure)
{
    // Without this test an empty source map would create one in e, and an e without maps would
    // stop counting as a constant.
    if (qvr_lin_has_entries(src->lin)) {
        if (qvr_ensure_lin(e) != 0 ||
            qvr_each_lin(src->lin, [&](PyObject *v, double d) { return linmap_add(e->lin, v, c * d); }) != 0)
            return qvr_amend_failed(linFailure);
    }
    if (src->quad == nullptr) return 0;
    /* Products of exactly 0 are not stored; a new partner's id is recorded
     * when the term is stored. */
    auto mergeTerm = [&](PyObject *x, PyObject *y, double d) {
        // Tested after the multiplication because a product can be 0 when neither factor is:
        // 1e-200 * 1e-200 underflows. NaN compares unequal to 0 and is passed on.
        const double p = c * d;
        return p == 0.0 ? 0 : qvr_add_quad(e, x, y, p);
    };
    // The map is created only when there is a term to put in it, since its mere presence decides
    // whether a later product with a linear factor turns nonlinear.
    if (qvr_quad_has_terms(src->quad) &&
        (qvr_ensure_quad(e) != 0 || qvr_each_quad_term(src->quad, mergeTerm) != 0))
        return qvr_amend_failed(quadFailure);
    return 0;
}

bool qvr_lin_has_entries(linmap *map)
{
    return map != nullptr && linmap_size(map) != 0;
}

bool qvr_quad_has_terms(quadmap *map)
{
    return map != nullptr && quadmap_size(map) != 0;
}

namespace {

/* A new linear map holding f times each entry of source (products of
 * exactly 0 left out). */
int scaledLin(linmap **out, linmap *source, double f)
{
    *out = linmap_new();
    if (*out == nullptr) return -1;
    // A failure part of the way frees the new map, so the caller is not left with half of the
    // source.
    if (qvr_each_lin(source, [&](PyObject *v, double c) { return linmap_set(*out, v, f * c); }) != 0) {
        linmap_free(out);
        return -1;
    }
    return 0;
}

// Builds a separate inner map for each first variable, because the new quadratic map owns its
// inner maps and cannot share those of source. Variable ids are not recorded here; copyMaps copies
// quadvars as a whole.
int scaledQuad(quadmap **out, quadmap *source, double f)
{
    *out = quadmap_new();
    if (*out == nullptr) return -1;
    const int rc = qvr_each_quad(source, [&](PyObject *x, linmap *inner) {
        linmap *copy = nullptr;
        if (scaledLin(&copy, inner, f) != 0) return -1;
        // On success the new map takes over copy. On failure it must be freed here, as the release
        // of the outer map below would not reach it.
        if (quadmap_set(*out, x, copy) != 0) {
            linmap_free(&copy);
            return -1;
        }
        return 0;
    });
    if (rc != 0) quadmap_free(out);
    return rc;
}

/* The maps of source into the empty e, times f; a factor within 1e-15 of
 * 1 copies the coefficients unchanged. Absent maps stay absent. */
int copyMaps(expression_s *e, expression_s *source, double f)
{
    // A NaN factor fails this comparison and takes the scaling path, which carries NaN into the
    // coefficients.
    const bool same = fabs(f - 1.0) <= 1e-15;
    // Must come first: terms still waiting in the log have not yet put their ids in quadvars, and
    // the copy of that set below would miss them.
    if (source->quad != nullptr && quadmap_settle(source->quad) != 0) return -1;
    if (source->lin != nullptr &&
        (same ? linmap_copy(&e->lin, source->lin) : scaledLin(&e->lin, source->lin, f)) != 0)
        return -1;
    if (source->quad != nullptr &&
        (same ? quadmap_copy(&e->quad, source->quad) : scaledQuad(&e->quad, source->quad, f)) != 0)
        return -1;
    // The set is copied whole even when scaling dropped a term whose product was 0, so it may name
    // variables without a term but does not lack one that has a term.
    if (source->quadvars != nullptr && indexset_copy(&e->quadvars, source->quadvars) != 0) return -1;
    return 0;
}

// Takes over the reference to e, the half-built result; releasing it also releases the maps filled
// so far.
PyObject *copyFailed(PyObject *e, const char *message)
{
    Py_DECREF(e);
    qvr_amend_failed(message);
    return nullptr;
}

/* The coefficient of a piece of the text form with what precedes it: the
 * sign alone for 1 and -1, else the number. */
void coefficientPrefix(char *buffer, size_t size, double c, bool first)
{
    // The spaces around a coefficient belong to the prefix. 2.5 is written as 2.5 at the start and
    // as +2.5 later, while -1 gives the same minus sign in both places.
    if (c == 1.0)
        snprintf(buffer, size, first ? "  " : " + ");
    else if (c == -1.0)
        snprintf(buffer, size, " - ");
    else
        snprintf(buffer, size, first ? " %g " : " %+g ", qvr_printable(c));
}

// Takes over the reference to piece and passes NULL on as a failure, so the call that creates the
// piece can stand directly in the argument. The list keeps its own reference.
int appendPiece(PyObject *pieces, PyObject *piece)
{
    if (piece == nullptr) return -1;
    const int rc = PyList_Append(pieces, piece);
    Py_DECREF(piece);
    return rc;
}

// Takes over term in the same way, NULL included. Clearing the flag makes later positive
// coefficients carry a plus sign.
int appendTerm(PyObject *pieces, double c, bool *first, PyObject *term)
{
    if (term == nullptr) return -1;
    // %g writes at most six significant digits, so sign, exponent and spaces fit with room to
    // spare.
    char prefix[64];
    coefficientPrefix(prefix, sizeof prefix, c, *first);
    *first = false;
    const int rc = appendPiece(pieces, PyUnicode_FromFormat("%s%U", prefix, term));
    Py_DECREF(term);
    return rc;
}

// Gathers the constant, then the linear, then the quadratic terms. A constant 3 with coefficients
// 2 for x and -1 for y gives the pieces 3, +2 x and - y. Returns a new list, or NULL.
PyObject *textPieces(expression_s *e)
{
    PyObject *pieces = PyList_New(0);
    if (pieces == nullptr) return nullptr;
    bool first = true;
    /* NaN is not 0; an expression without entries prints its constant. */
    if (e->constant != 0.0 || (!qvr_lin_has_entries(e->lin) && !qvr_quad_has_terms(e->quad))) {
        char number[64];
        snprintf(number, sizeof number, "%g", qvr_printable(e->constant));
        if (appendPiece(pieces, PyUnicode_FromString(number)) != 0) {
            Py_DECREF(pieces);
            return nullptr;
        }
        first = false;
    }
    const int lin = qvr_each_lin(e->lin, [&](PyObject *v, double c) {
        return c == 0.0 ? 0 : appendTerm(pieces, c, &first, PyObject_Str(v));
    });
    // Skipped after a linear failure, so no further Python calls run with an exception pending,
    // and quad alone tells the outcome of both walks.
    const int quad = lin != 0 ? -1 : qvr_each_quad_term(e->quad, [&](PyObject *x, PyObject *y, double c) {
        if (c == 0.0) return 0;
        // Equal ids mean a square. If the text of a variable cannot be made, term is NULL and
        // appendTerm turns that into -1.
        PyObject *term = var_id(x) == var_id(y) ? PyUnicode_FromFormat("%S**2", x)
                                                : PyUnicode_FromFormat("%S*%S", x, y);
        return appendTerm(pieces, c, &first, term);
    });
    if (quad != 0) {
        Py_DECREF(pieces);
        return nullptr;
    }
    return pieces;
}

PyObject *expression_extractLinear(PyObject *self, PyObject *)
{
    PyObject *result = convert_linmap_double_list(qvr_expr(self)->lin);
    setQvrxErrIfNull(nullptr, result);
    return result;
}

PyObject *expression_extractQuadratic(PyObject *self, PyObject *)
{
    PyObject *result = convert_quadmap_triple_list(qvr_expr(self)->quad);
    setQvrxErrIfNull(nullptr, result);
    return result;
}

PyMethodDef expression_methods[] = {
    {"extractLinear", expression_extractLinear, METH_NOARGS,
     "Returns the linear part as a tuple (variables, coefficients), in increasing variable id."},
    {"extractQuadratic", expression_extractQuadratic, METH_NOARGS,
     "Returns the quadratic part as a tuple (first variables, second variables, coefficients); each term "
     "appears once, with the variable of smaller id first."},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods expression_number = qvr_number_methods(
    {expression_add, expression_sub, expression_mul, expression_div, expression_pow, expression_neg, expression_abs,
     expression_iadd, expression_isub, expression_imul, expression_idiv, expression_ipow});

} // namespace

PyTypeObject quarvo_expressionType = [] {
    PyTypeObject t = qvr_type_record("quarvo.expression", sizeof(expression_s),
                                     "A linear or quadratic expression: a constant, linear terms and quadratic terms.");
    // Allows classes derived from this type, which is why expression_dealloc frees through the
    // object's own type.
    t.tp_flags |= Py_TPFLAGS_BASETYPE;
    t.tp_dealloc = expression_dealloc;
    t.tp_repr = expression_str;
    t.tp_str = expression_str;
    t.tp_richcompare = expression_cmp;
    t.tp_as_number = &expression_number;
    t.tp_methods = expression_methods;
    return t;
}();

PyObject *expression_new(PyTypeObject *type, PyObject *, PyObject *)
{
    // tp_alloc returns zero-filled memory, which makes the constant 0 and the three pointers NULL
    // without further setup. The other two arguments are ignored.
    return type->tp_alloc(type, 0);
}

void expression_dealloc(PyObject *self)
{
    expression_s *e = qvr_expr(self);
    linmap_free(&e->lin);
    quadmap_free(&e->quad);
    indexset_free(&e->quadvars);
    // Comes last, because the map pointers lie inside the object.
    Py_TYPE(self)->tp_free(self);
}

PyObject *expression_base(void)
{
    return expression_new(&quarvo_expressionType);
}

PyObject *expression_copy(PyObject *obj, double f)
{
    PyObject *result = expression_base();
    // Leaving before obj is read also keeps 0 times an infinite coefficient from becoming NaN.
    if (result == nullptr || f == 0.0) return result;
    expression_s *e = qvr_expr(result);
    if (isNumericScalar(obj)) {
        e->constant = qvr_number_value(obj) * f;
    } else if (qvr_is_var(obj)) {
        if (qvr_ensure_lin(e) != 0 || linmap_set(e->lin, obj, f) != 0)
            return copyFailed(result, "Cannot copy expression");
    } else if (qvr_is_linterm(obj)) {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(obj);
        // The factor is folded into the coefficient: 2 x copied with f = 3 becomes the entry 6 for
        // x.
        if (qvr_ensure_lin(e) != 0 || linmap_set(e->lin, t->var, f * t->coef) != 0)
            return copyFailed(result, "Cannot copy linear term into expression");
    } else if (qvr_is_quadterm(obj)) {
        const quadterm_s *q = reinterpret_cast<const quadterm_s *>(obj);
        // qvr_add_quad puts the two variables in id order, whichever way round the term holds
        // them.
        if (qvr_ensure_quad(e) != 0 || qvr_add_quad(e, q->var1, q->var2, f * q->coef) != 0)
            return copyFailed(result, "Cannot copy quadratic term into expression");
    } else if (qvr_is_expression(obj)) {
        e->constant = qvr_expr(obj)->constant * f;
        if (copyMaps(e, qvr_expr(obj), f) != 0) return copyFailed(result, "Cannot copy expression");
    } else {
        // The expression made above cannot hold a nonlinear obj, so it is dropped and nonlin_copy
        // builds the result instead.
        Py_DECREF(result);
        return qvr_is_nonlin(obj) ? nonlin_copy(obj, f) : nullptr;
    }
    return result;
}

int expression_setLinTerm(PyObject *expression, PyObject *var, double coef)
{
    expression_s *e = qvr_expr(expression);
    // Setting 0 on an absent map changes nothing, and returning keeps it absent. With a map
    // present, 0 must go on to linmap_set, since an older coefficient may have to give way.
    if (e->lin == nullptr && coef == 0.0) return 0;
    if (qvr_ensure_lin(e) != 0 || linmap_set(e->lin, var, coef) != 0)
        return qvr_amend_failed("Error amending expression");
    return 0;
}

int expression_addToLinTerm(PyObject *expression, PyObject *var, double coef)
{
    expression_s *e = qvr_expr(expression);
    // Unlike setting, adding 0 has no effect on a present map either, so the state of lin does not
    // matter.
    if (coef == 0.0) return 0;
    if (qvr_ensure_lin(e) != 0 || linmap_add(e->lin, var, coef) != 0)
        return qvr_amend_failed("Error amending linear expression");
    return 0;
}

int expression_addToQuadTerm(PyObject *expression, PyObject *x, PyObject *y, double coef)
{
    expression_s *e = qvr_expr(expression);
    if (coef == 0.0) return 0;
    if (qvr_ensure_quad(e) != 0 || qvr_add_quad(e, x, y, coef) != 0)
        return qvr_amend_failed("Cannot amend quadratic expression");
    return 0;
}

int expression_setQuadTerm(PyObject *expression, PyObject *x, PyObject *y, double coef)
{
    expression_s *e = qvr_expr(expression);
    if (e->quad == nullptr && coef == 0.0) return 0;
    if (qvr_ensure_quad(e) != 0) return qvr_amend_failed("Cannot amend quadratic expression");
    if (qvr_add_quad(e, x, y, coef) != 0) return qvr_amend_failed("Error setting quadratic expression");
    return 0;
}

PyObject *convert_linmap_double_list(linmap *map)
{
    PyObject *vars = PyList_New(0), *coefs = PyList_New(0);
    // PyList_Append takes its own references, so v stays borrowed and only f is released. A
    // failure between the two appends leaves lists of unequal length, which are discarded below.
    auto append = [&](PyObject *v, double c) {
        PyObject *f = PyFloat_FromDouble(c);
        const int rc = f == nullptr || PyList_Append(vars, v) != 0 || PyList_Append(coefs, f) != 0 ? -1 : 0;
        Py_XDECREF(f);
        return rc;
    };
    if (vars == nullptr || coefs == nullptr || qvr_each_lin(map, append) != 0) {
        Py_XDECREF(vars);
        Py_XDECREF(coefs);
        return nullptr;
    }
    // N hands the references of the lists to the tuple, so they are not released here.
    return Py_BuildValue("(NN)", vars, coefs);
}

PyObject *convert_quadmap_triple_list(quadmap *map)
{
    PyObject *firsts = PyList_New(0), *seconds = PyList_New(0), *coefs = PyList_New(0);
    // The three lists grow in step: a square of x with coefficient 4 adds x to both variable lists
    // and 4.0 to coefs.
    auto append = [&](PyObject *x, PyObject *y, double c) {
        PyObject *f = PyFloat_FromDouble(c);
        const int rc = f == nullptr || PyList_Append(firsts, x) != 0 || PyList_Append(seconds, y) != 0 ||
                               PyList_Append(coefs, f) != 0
                           ? -1
                           : 0;
        Py_XDECREF(f);
        return rc;
    };
    if (firsts == nullptr || seconds == nullptr || coefs == nullptr || qvr_each_quad_term(map, append) != 0) {
        Py_XDECREF(firsts);
        Py_XDECREF(seconds);
        Py_XDECREF(coefs);
        return nullptr;
    }
    return Py_BuildValue("(NNN)", firsts, seconds, coefs);
}

PyObject *expression_str(PyObject *self)
{
    PyObject *pieces = textPieces(qvr_expr(self));
    if (pieces == nullptr) return nullptr;
    PyObject *empty = PyUnicode_FromString("");
    // text is NULL when a creation or the join failed; the temporaries are released on either path
    // before it is returned.
    PyObject *text = empty != nullptr ? PyUnicode_Join(empty, pieces) : nullptr;
    Py_XDECREF(empty);
    Py_DECREF(pieces);
    return text;
}
