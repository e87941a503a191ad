/*
 * problemExprFormula.cpp -- nonlinear nodes as parsed formulas: the bound on
 * the tokens a node writes, and the writing itself. Sums and products are
 * written as balanced trees of their operator; other operators and
 * functions close their argument list with their own token. A sum or
 * product without operands and an expression without summands write the
 * number they stand for, so every operand writes at least one token and
 * every formula leaves one value.
 */
#include <math.h>

#include <string>
#include <vector>

#include "../core/coreErrors.h"
#include "../core/coreExceptions.h"
#include "../core/coreRecord.h"
#include "../maps/idMaps.h"
#include "../model/modelExprMaps.h"
#include "../model/modelExpression.h"
#include "../model/modelLinmaps.h"
#include "../model/modelLinterm.h"
#include "../model/modelNonlin.h"
#include "../model/modelOperands.h"
#include "../model/modelQuadterm.h"
#include "../model/modelVar.h"
#include "problemExprConvert.h"
#include "problemExprConvertInternal.h"
#include "problemType.h"
#include "problemUserfunc.h"
#include "qvrx.h"

namespace {

const char kDepth[] =
    "The expression tree depth reached the maximum limit, please reformulate or simplify the expression";
const char kUnrecognized[] = "Unrecognized member of a nonlinear expression";

// Returns -1 so that a caller can set the exception and leave in one statement, as in return
// modelError(kDepth).
int modelError(const char *message)
{
    PyErr_SetString(qpy_model_exc, message);
    return -1;
}

// Lists and tuples, subclasses included, are what the PySequence_Fast_GET_* macros below can read
// without a conversion, so this test has to come before them.
bool isContainer(PyObject *o)
{
    return PyList_Check(o) || PyTuple_Check(o);
}

bool sumOrProduct(int op)
{
    return op == QVR_NL_SUM || op == QVR_NL_MULTIPLY;
}

/* A node whose operator and argument can be read; -1 with the error. */
int checkedNode(PyObject *node, int *op)
{
    const nonlin_s *n = qvr_nonlin(node);
    // The range test comes before op is used as an index: nodeBound() looks up printToolArray[op],
    // and nodeBody() looks up py_to_slp_fun[op] and py_to_slp_op[op].
    if (n->args == nullptr || n->op < 0 || n->op >= QVR_NL_COUNT) return modelError(kUnrecognized);
    *op = n->op;
    return 0;
}

// Counts what expression() can write at most. A constant takes its number and a plus, a linear
// term up to coefficient, column, multiply and plus, and a quadratic term one column and one
// multiply more. There is one plus fewer than summands, which is taken off when quadratic terms
// exist. For 3 + 2x + 4xy this gives 2 + 4 + 6 - 1 = 11, exactly the tokens written.
int64_t expressionBound(expression_s *e)
{
    const int64_t lin = e->lin != nullptr ? static_cast<int64_t>(linmap_size(e->lin)) : 0;
    const int64_t quad = e->quad != nullptr ? static_cast<int64_t>(quadmap_size(e->quad)) : 0;
    int64_t n = (e->constant != 0.0 ? 2 : 0) + 4 * lin + 6 * quad - (quad > 0 ? 1 : 0);
    // An expression without summands still writes the number 0, hence at least one token.
    return n > 0 ? n : 1;
}

// Mirrors nodeBody(): the bounds of the operands plus the node's own tokens. The result may be too
// high but must not be too low, because put() fails once the counted room is used up. A change to
// what nodeBody() writes therefore needs a matching change here.
int nodeBound(PyObject *node, int depth, int64_t *count)
{
    int op;
    if (checkedNode(node, &op) != 0) return -1;
    PyObject *args = qvr_nonlin(node)->args;
    const int arity = printToolArray[op].arity;
    if (arity == 1) {
        if (isContainer(args)) return modelError(kUnrecognized);
        int64_t inner = 0;
        if (conv_token_count(args, depth - 1, &inner) != 0) return -1;
        *count = inner + 2;
        return 0;
    }
    if (arity == 2 && !(PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2))
        return modelError("Binary operator should have tuple for arguments");
    if (arity < 0 && !isContainer(args)) return modelError("N-ary operator should have list or tuple of arguments");
    // The reference keeps the container alive while its items are counted. The loop reads the size
    // anew for each item and leaves by break on an error, so that the release below is reached on
    // both paths.
    Py_INCREF(args);
    int64_t sum = 0;
    Py_ssize_t n = 0;
    int rc = 0;
    for (; n < PySequence_Fast_GET_SIZE(args); ++n) {
        int64_t inner = 0;
        if ((rc = conv_token_count(PySequence_Fast_GET_ITEM(args, n), depth - 1, &inner)) != 0) break;
        sum += inner;
    }
    Py_DECREF(args);
    if (rc != 0) return -1;
    // A binary node adds its operator. A sum or product of n operands needs n - 1 operators, and n
    // is enough; without operands it writes one number. A user function adds a bracket and its own
    // token, and its callable has been counted as one token although it writes none. The last case
    // leaves room for two tokens per argument, and for two when there are none.
    if (arity == 2)
        *count = sum + 1;
    else if (sumOrProduct(op))
        *count = sum + n > 0 ? sum + n : 1;
    else if (qvr_nl_is_user(op))
        *count = sum + 2;
    else
        *count = sum + 2 * (n > 0 ? n : 1);
    return 0;
}

/* ---- Writing ----------------------------------------------------------------- */

struct Writer {
    conv_state *s;
    conv_result *o;

    // Appends one token to the parallel arrays ttype and tvalue. The capacity is tested first, so
    // a refused token changes neither the arrays nor the count.
    int put(int type, double value)
    {
        if (o->ntokens >= o->tokencap) return conv_overflow();
        o->ttype[o->ntokens] = type;
        o->tvalue[o->ntokens] = value;
        ++o->ntokens;
        return 0;
    }

    // conv_column() reports a missing variable without an exception; this wrapper adds the one
    // that names the variable.
    int column(PyObject *var, const char *missing, int *col)
    {
        if (conv_column(s->problem, var, col) == 0) return 0;
        return conv_missing_column(s, var, missing);
    }

    /* c * x or c * x * y. */
    int term(double c, PyObject *x, PyObject *y)
    {
        static const char missing[] = "Variable in nonlinear expression has not been added to problem yet";
        int cx = 0, cy = 0;
        // Both columns are looked up before the first token goes out, so a missing variable leaves
        // no half-written term.
        if (column(x, missing, &cx) != 0 || (y != nullptr && column(y, missing, &cy) != 0)) return -1;
        // Tokens are in postfix order. 2.5 * x becomes 2.5, x, multiply; 3 * x * y becomes 3, x,
        // y, multiply, multiply. A coefficient of 1 is left out, and -1 becomes a unary minus
        // after the term. A coefficient of 0 is written like any other number.
        if (c != 1.0 && c != -1.0 && put(QSLP_TOK_CON, c) != 0) return -1;
        if (put(QSLP_TOK_COL, cx) != 0) return -1;
        if (y != nullptr && (put(QSLP_TOK_COL, cy) != 0 || put(QSLP_TOK_OP, QSLP_OP_MULTIPLY) != 0)) return -1;
        if (c == -1.0) return put(QSLP_TOK_OP, QSLP_OP_UMINUS);
        if (c == 1.0) return 0;
        return put(QSLP_TOK_OP, QSLP_OP_MULTIPLY);
    }

    /* After the k-th operand of a balanced run of one operator: one
     * operator for each trailing zero bit of k. */
    int balanced(int64_t k, int opcode, int64_t *emitted)
    {
        // k counts from 1; with 0 the loop would not end. Four operands a, b, c, d come out as a b
        // + c d + +, since k = 2 has one trailing zero bit and k = 4 has two. Each operator joins
        // two subtrees of equal size, so the tree's depth grows with the logarithm of the operand
        // count.
        for (int64_t bits = k; (bits & 1) == 0; bits >>= 1) {
            if (put(QSLP_TOK_OP, opcode) != 0) return -1;
            ++*emitted;
        }
        return 0;
    }

    // Joins the subtrees that balanced() left open, so that the run ends as one value with written
    // - 1 operators in total. With 7 operands, balanced() has emitted 1 + 2 + 1 = 4 and two more
    // follow here.
    int closeRun(int64_t written, int64_t emitted, int opcode)
    {
        for (int64_t k = emitted; k < written - 1; ++k)
            if (put(QSLP_TOK_OP, opcode) != 0) return -1;
        return 0;
    }

    int expression(expression_s *e)
    {
        int64_t written = 0, emitted = 0;
        // The argument is the result of writing the summand, which has therefore happened before
        // the body runs. Only a summand written without error is counted and followed by its
        // operators.
        auto summand = [&](int rc) {
            if (rc != 0) return -1;
            return balanced(++written, QSLP_OP_PLUS, &emitted);
        };
        if (e->constant != 0.0 && summand(put(QSLP_TOK_CON, e->constant)) != 0) return -1;
        if (qvr_each_lin(e->lin, [&](PyObject *v, double c) { return summand(term(c, v, nullptr)); }) != 0) return -1;
        if (qvr_each_quad_term(e->quad, [&](PyObject *x, PyObject *y, double c) { return summand(term(c, x, y)); }) !=
            0)
            return -1;
        if (written == 0) return put(QSLP_TOK_CON, 0.0);
        return closeRun(written, emitted, QSLP_OP_PLUS);
    }

    // Writes one argument so that it leaves one value. The depth is tested for plain numbers and
    // variables too, as conv_token_count() does, so both passes refuse the same nesting.
    int operand(PyObject *obj, int depth)
    {
        if (depth < 1) return modelError(kDepth);
        switch (qvr_kind_of(obj)) {
        case QVR_KIND_NUMBER: return put(QSLP_TOK_CON, qvr_number_value(obj));
        case QVR_KIND_VAR: {
            int col = 0;
            if (column(obj, "Variable in nonlinear part of constraint has not been added to problem yet", &col) != 0)
                return -1;
            return put(QSLP_TOK_COL, col);
        }
        case QVR_KIND_LINTERM: {
            const linterm_s *t = reinterpret_cast<const linterm_s *>(obj);
            return term(t->coef, t->var, nullptr);
        }
        case QVR_KIND_QUADTERM: {
            const quadterm_s *q = reinterpret_cast<const quadterm_s *>(obj);
            return term(q->coef, q->var1, q->var2);
        }
        case QVR_KIND_EXPRESSION: return expression(qvr_expr(obj));
        // No arguments are marked as taken here: column and factor belong to the formula as a
        // whole, so only its top product can give operands away.
        case QVR_KIND_NONLIN: return node(obj, depth, nullptr);
        default: return modelError("Incorrect argument of nonlinear function");
        }
    }

    /* The node's tokens; taken marks arguments of a product at the top
     * that went into the formula's column or factor. */
    int node(PyObject *obj, int depth, const std::vector<char> *taken)
    {
        if (depth < 1) return modelError(kDepth);
        int op;
        if (checkedNode(obj, &op) != 0) return -1;
        PyObject *args = qvr_nonlin(obj)->args;
        /* Held: a user function registered below may run code that drops
         * the last other reference to the node's argument. */
        Py_INCREF(args);
        const int rc = nodeBody(op, args, depth, taken);
        Py_DECREF(args);
        return rc;
    }

    // Kept apart from node() so that each early return here still passes through the release of
    // args there.
    int nodeBody(int op, PyObject *args, int depth, const std::vector<char> *taken)
    {
        const bool container = isContainer(args);
        const Py_ssize_t n = container ? PySequence_Fast_GET_SIZE(args) : 1;
        const bool listed = op == QVR_NL_MAX || op == QVR_NL_MIN || op == QVR_NL_AND || op == QVR_NL_OR ||
                            qvr_nl_is_user(op);
        // Except for sums, products, unary minus and unlisted two-operand nodes, a bracket token
        // goes out before the arguments and the node's own token closes the list. max(x, y) gives
        // bracket, x, y, max; the listed operators need the bracket even with two arguments,
        // because their argument count is not fixed.
        if (!sumOrProduct(op) && op != QVR_NL_UMINUS && !(n == 2 && !listed) && put(QSLP_TOK_RB, 0) != 0) return -1;
        const int opcode = py_to_slp_fun[op];
        int64_t written = 0, emitted = 0;
        auto one = [&](Py_ssize_t k) {
            // A taken argument returns before written is raised, so it gets no operator in the
            // balanced run.
            if (taken != nullptr && k < static_cast<Py_ssize_t>(taken->size()) && (*taken)[static_cast<size_t>(k)])
                return 0;
            // Writing an earlier argument may have run user code that shortened the list. The size
            // is therefore read again before the item is, and a list that became too short ends
            // the conversion.
            if (container && k >= PySequence_Fast_GET_SIZE(args)) return conv_overflow();
            PyObject *item = container ? PySequence_Fast_GET_ITEM(args, k) : args;
            Py_INCREF(item);
            int rc = operand(item, depth - 1);
            Py_DECREF(item);
            if (rc == 0 && sumOrProduct(op)) rc = balanced(++written, opcode, &emitted);
            return rc;
        };
        int index = 0;
        if (qvr_nl_is_user(op)) {
            PyObject *f = container && n > 0 ? PySequence_Fast_GET_ITEM(args, 0) : nullptr;
            if (f == nullptr || !PyCallable_Check(f))
                return modelError("First argument of a user() operator must be the function itself");
            // Registration comes before the arguments are written and yields the index that the
            // closing token carries. The callable itself writes no token, so the loop stops at 1.
            // Arguments go out last to first: (f, x, y) gives bracket, y, x, then the function
            // token.
            if (createUserFunction(s->problem, args, &index, op) != 0) return -1;
            for (Py_ssize_t k = n - 1; k >= 1; --k)
                if (one(k) != 0) return -1;
        } else if (op == QVR_NL_PWL) {
            for (Py_ssize_t k = n - 1; k >= 0; --k)
                if (one(k) != 0) return -1;
        } else {
            for (Py_ssize_t k = 0; k < n; ++k)
                if (one(k) != 0) return -1;
        }
        if (sumOrProduct(op)) {
            // Reached for an empty node and for a top product whose arguments were all taken. For
            // 3 * x, the formula's factor is 3, its column is x, and what remains to be written is
            // the neutral value 1.
            if (written == 0) return put(QSLP_TOK_CON, op == QVR_NL_SUM ? 0.0 : 1.0);
            return closeRun(written, emitted, opcode);
        }
        return put(py_to_slp_op[op], qvr_nl_is_user(op) ? index : opcode);
    }
};

/* The column of a nonlinear formula that multiplies no variable: the
 * nonlinear problem's constant column, read once per problem. */
int constantColumn(problem_s *p, int *col)
{
    // A negative cache means not read yet; install() in the file reader sets it back to -1 because
    // a new problem may have another constant column. A failed query leaves the cache negative, so
    // the next call asks again.
    if (p->nlattrcache < 0) {
        int value = -1;
        if (QSLPgetintattrib(p->slpprob, QSLP_IATTR_CONSTANTCOL, &value) != 0) {
            setQvrxErrIfNull(reinterpret_cast<PyObject *>(p), nullptr);
            return -1;
        }
        p->nlattrcache = value;
    }
    *col = p->nlattrcache;
    return 0;
}

} // namespace

int conv_overflow(void)
{
    PyErr_SetString(qpy_interf_exc, "The expression changed while it was converted");
    return -1;
}

int conv_missing_column(const conv_state *s, PyObject *var, const char *missing)
{
    /* The texts speak of a constraint; an objective's conversion says
     * objective, and either names the variable. */
    std::string text(missing);
    const std::string word = "constraint";
    const size_t at = text.find(word);
    // Only the first occurrence is replaced, and a text without the word stays as it is.
    // "nonlinear part of constraint" becomes "nonlinear part of objective".
    if (s->objective && at != std::string::npos) text.replace(at, word.size(), "objective");
    if (var != nullptr) PyErr_Format(qpy_model_exc, "%s: %S", text.c_str(), var);
    else PyErr_SetString(qpy_model_exc, text.c_str());
    return -1;
}

int conv_column(problem_s *problem, PyObject *var, int *column)
{
    int64_t index = -1;
    // A problem without a map counts as having no columns. On failure *column is left unchanged.
    if (problem->varmap == nullptr || rowcolmap_get(problem->varmap, var_id(var), &index) != 0) return -1;
    *column = static_cast<int>(index);
    return 0;
}

// The bounds for single terms follow Writer::term(): coefficient, column and multiply make 3, and
// a second column with its multiply makes 5. The shorter forms for coefficients 1 and -1 fit in
// the same room.
int conv_token_count(PyObject *obj, int depth, int64_t *count)
{
    if (depth < 1) return modelError(kDepth);
    if (obj == nullptr) return modelError(kUnrecognized);
    switch (qvr_kind_of(obj)) {
    case QVR_KIND_NONLIN: return nodeBound(obj, depth, count);
    case QVR_KIND_NUMBER:
    case QVR_KIND_VAR: *count = 1; return 0;
    case QVR_KIND_LINTERM: *count = 3; return 0;
    case QVR_KIND_QUADTERM: *count = 5; return 0;
    case QVR_KIND_EXPRESSION: *count = expressionBound(qvr_expr(obj)); return 0;
    default: break;
    }
    // Accepted for the function that stands first in a user function's arguments. A callable in
    // another place passes the count but is refused by operand() when the formula is written.
    if (PyCallable_Check(obj)) {
        *count = 1;
        return 0;
    }
    return modelError(kUnrecognized);
}

// Splits a product at the top into column, factor and remaining tokens, then writes those tokens
// and the end. The new entry is counted in nformulas only after everything succeeded; on failure
// the tokens already put stay counted in ntokens.
int conv_write_formula(conv_state *s, PyObject *node, double sign)
{
    conv_result *o = s->out;
    const int64_t k = o->nformulas;
    if (k >= o->formulacap) return conv_overflow();
    int col = -1;
    double factor = 1.0;
    std::vector<char> taken;
    PyObject *args = qvr_nonlin(node)->args;
    if (qvr_nonlin(node)->op == QVR_NL_MULTIPLY && args != nullptr && isContainer(args)) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(args);
        taken.assign(static_cast<size_t>(n), 0);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *e = PySequence_Fast_GET_ITEM(args, i);
            // The first variable becomes the formula's column and numbers are multiplied into its
            // factor. 3 * x * sin(y) * 2 gets column x and factor 6, and only sin(y) is written as
            // tokens. Further variables stay operands, also a repeated one: x * x has column x and
            // the token x.
            if (qvr_is_var(e) && col == -1) {
                if (conv_column(s->problem, e, &col) != 0)
                    return conv_missing_column(s, e, "Variable in nonlinear term not added to problem yet");
                taken[static_cast<size_t>(i)] = 1;
            } else if (isNumericScalar(e)) {
                factor *= qvr_number_value(e);
                taken[static_cast<size_t>(i)] = 1;
            }
        }
    }
    const int64_t start = o->ntokens;
    Writer w{s, o};
    if (w.node(node, QVR_FORMULA_DEPTH, taken.empty() ? nullptr : &taken) != 0) return -1;
    problem_s *p = s->problem;
    // Tested after the node has been written, so an error in the expression itself is reported
    // first. It has to precede constantColumn(), which queries slpprob.
    if (qvr_nl_state() != QVR_NL_AVAILABLE || p->slpprob == nullptr) {
        PyErr_SetString(qpy_interf_exc,
                        "Nonlinear constraint or objective passed, but the nonlinear solver is not available");
        return -1;
    }
    if (col == -1 && constantColumn(p, &col) != 0) return -1;
    // The end token is not part of conv_token_count()'s bound, so the room must include one more
    // token per formula.
    if (w.put(QSLP_TOK_EOF, 0.0) != 0) return -1;
    o->fcol[k] = col;
    o->ffactor[k] = factor * sign;
    o->fstart[k] = static_cast<int>(o->tokenbase + start);
    // The end of this formula is the start of the next, so fstart needs one entry more than there
    // are formulas. Adding tokenbase turns positions in this buffer into positions in the whole
    // token sequence.
    o->fstart[k + 1] = static_cast<int>(o->tokenbase + o->ntokens);
    o->nformulas = k + 1;
    return 0;
}
