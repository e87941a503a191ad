/*
 * modelNonlinExtract.cpp -- the linear and quadratic parts of a nonlinear
 * expression: the terms that sums, differences, negations, and products,
 * quotients and powers by numbers carry up to the top of the tree. The
 * walks go at most 64 levels deep.
 */
#include "../core/coreErrors.h"
#include "modelExprMaps.h"
#include "modelExpression.h"
#include "modelLinmaps.h"
#include "modelLinterm.h"
#include "modelNonlin.h"
#include "modelOperands.h"
#include "modelQuadterm.h"
#include "modelVar.h"

namespace {

/* visit(child, depth - 1, factor) for each child that carries the node's
 * terms up, with the factor it carries them with. */
template <class Visit>
int walkNode(const nonlin_s *n, int depth, double f, Visit visit)
{
    PyObject *args = n->args;
    if (args == nullptr) return 0;
    // Both flags describe the shape of the arguments: difference, quotient and power need a pair,
    // sum and product take a list or a tuple of any length. A node of another shape adds nothing
    // and is no error.
    const bool pair = PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2;
    const bool list = PyList_Check(args) || PyTuple_Check(args);
    switch (n->op) {
    case QVR_NL_SUM:
        if (!list) return 0;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(args); ++i)
            if (visit(PySequence_Fast_GET_ITEM(args, i), depth - 1, f) != 0) return -1;
        return 0;
    case QVR_NL_MINUS:
        if (!pair) return 0;
        if (visit(PyTuple_GET_ITEM(args, 0), depth - 1, f) != 0) return -1;
        // The right side carries the negated factor, so signs compose through nesting: for a - (b
        // - c) with f = 1, b is visited with -1 and c with +1.
        return visit(PyTuple_GET_ITEM(args, 1), depth - 1, -f);
    // Here args is the operand itself, not a container, so neither shape flag is tested.
    case QVR_NL_UMINUS: return visit(args, depth - 1, -f);
    case QVR_NL_MULTIPLY: {
        if (!list) return 0;
        /* The numbers' product goes to the one factor that is no number. */
        PyObject *other = nullptr;
        Py_ssize_t others = 0;
        double k = f;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(args); ++i) {
            PyObject *item = PySequence_Fast_GET_ITEM(args, i);
            if (isNumericScalar(item)) {
                k *= qvr_number_value(item);
            } else {
                other = item;
                ++others;
            }
        }
        // With f = 1, the factors 2, x, 3 visit x with 6. Two or more factors that are no numbers
        // carry nothing up, not even x times y for the quadratic walk, and a product of numbers
        // alone has no term to give.
        return others == 1 ? visit(other, depth - 1, k) : 0;
    }
    case QVR_NL_DIVIDE: {
        if (!pair) return 0;
        PyObject *d = PyTuple_GET_ITEM(args, 1);
        // Only a nonzero number as divisor scales the terms above it; this test also keeps the
        // division below from a zero divisor. With f = 1, a term 4*x over 2 is visited with 0.5
        // and adds 2 for x.
        if (!isNumericScalar(d) || qvr_number_value(d) == 0.0) return 0;
        return visit(PyTuple_GET_ITEM(args, 0), depth - 1, f / qvr_number_value(d));
    }
    case QVR_NL_POWER: {
        if (!pair) return 0;
        PyObject *e = PyTuple_GET_ITEM(args, 1);
        // Only the exponent 1 leaves the base's terms as they are; a square adds nothing, in the
        // quadratic walk too.
        if (!isNumericScalar(e) || qvr_number_value(e) != 1.0) return 0;
        return visit(PyTuple_GET_ITEM(args, 0), depth - 1, f);
    }
    default: return 0;
    }
}

// Recurses through walkNode, which hands back each child with its reduced depth and accumulated
// factor. Numbers, quadratic terms and an expression's constant add nothing; a nonzero return
// stops the walk.
int linearPart(PyObject *o, linmap *map, int depth, double f)
{
    if (depth <= 0) return 0;
    if (qvr_is_var(o)) return linmap_add(map, o, f);
    if (qvr_is_linterm(o)) {
        const linterm_s *t = reinterpret_cast<const linterm_s *>(o);
        return linmap_add(map, t->var, f * t->coef);
    }
    if (qvr_is_expression(o))
        return qvr_each_lin(qvr_expr(o)->lin, [&](PyObject *v, double c) { return linmap_add(map, v, f * c); });
    if (qvr_is_nonlin(o))
        return walkNode(qvr_nonlin(o), depth,
                        f, [&](PyObject *child, int d, double g) { return linearPart(child, map, d, g); });
    return 0;
}

// The counterpart of linearPart over the same walk: here variables and linear terms add nothing,
// and an expression gives its quadratic map only.
int quadraticPart(PyObject *o, quadmap *map, int depth, double f)
{
    if (depth <= 0) return 0;
    if (qvr_is_quadterm(o)) {
        const quadterm_s *q = reinterpret_cast<const quadterm_s *>(o);
        return quadmap_add(map, q->var1, q->var2, f * q->coef);
    }
    if (qvr_is_expression(o))
        return qvr_each_quad_term(qvr_expr(o)->quad,
                                  [&](PyObject *x, PyObject *y, double c) { return quadmap_add(map, x, y, f * c); });
    if (qvr_is_nonlin(o))
        return walkNode(qvr_nonlin(o), depth,
                        f, [&](PyObject *child, int d, double g) { return quadraticPart(child, map, d, g); });
    return 0;
}

} // namespace

PyObject *nonlin_extractLinear(PyObject *self, PyObject *)
{
    linmap *map = linmap_new();
    PyObject *result = nullptr;
    if (map != nullptr && linearPart(self, map, 64, 1.0) == 0) result = convert_linmap_double_list(map);
    // Reached on success and failure alike, since the list is built from the map before this
    // point.
    linmap_free(&map);
    setQvrxErrIfNull(nullptr, result);
    return result;
}

PyObject *nonlin_extractQuadratic(PyObject *self, PyObject *)
{
    quadmap *map = quadmap_new();
    PyObject *result = nullptr;
    if (map != nullptr && quadraticPart(self, map, 64, 1.0) == 0) result = convert_quadmap_triple_list(map);
    quadmap_free(&map);
    setQvrxErrIfNull(nullptr, result);
    return result;
}
