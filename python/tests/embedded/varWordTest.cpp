/*
 * varWordTest.cpp -- a variable's packed word and its entries in the global
 * maps, which must agree at every step: bound codes, re-initialisation,
 * release, and the maps gone at module teardown. Also the lists an SOS
 * shares with its caller.
 */
#include <math.h>

#include <string>
#include <vector>

#include "core/coreExceptions.h"
#include "core/coreRecord.h"
#include "embeddedSupport.h"
#include "maps/idMaps.h"
#include "model/modelExpression.h"
#include "model/modelLinmaps.h"
#include "model/modelOperands.h"
#include "model/modelSos.h"
#include "model/modelVar.h"

namespace {

// Builds a variable through its Python type, as a script would. The format must build a dict,
// because the result is passed as the keyword arguments; without a format the call has none. The
// caller owns the returned reference, which is null with an exception set when the constructor
// fails.
PyObject *newVar(const char *kwformat = nullptr, ...)
{
    PyObject *kwds = nullptr;
    if (kwformat != nullptr) {
        va_list ap;
        va_start(ap, kwformat);
        kwds = Py_VaBuildValue(kwformat, ap);
        va_end(ap);
    }
    PyObject *args = PyTuple_New(0);
    PyObject *v = PyObject_Call(reinterpret_cast<PyObject *>(&quarvo_varType), args, kwds);
    Py_DECREF(args);
    Py_XDECREF(kwds);
    return v;
}

// A failed lookup gives -1 and leaves the exception set, so -1 is no proof of a stored value.
double attr(PyObject *o, const char *name)
{
    PyObject *v = PyObject_GetAttrString(o, name);
    const double d = PyFloat_AsDouble(v);
    Py_XDECREF(v);
    return d;
}

// ASSERT_EQ needs a void function, and on failure it leaves this helper while the calling test
// runs on.
void setAttr(PyObject *o, const char *name, double value)
{
    PyObject *v = PyFloat_FromDouble(value);
    ASSERT_EQ(PyObject_SetAttrString(o, name, v), 0);
    Py_DECREF(v);
}

// Plain comparison also takes -0.0 and 0.0 as equal, which the -0.0 case relies on.
bool sameDouble(double a, double b)
{
    return a == b || (isnan(a) && isnan(b));
}

/* Which of the four maps hold an entry for the id. */
std::string entries(uint64_t id)
{
    // The order of the words and the space after each are fixed, since the tests compare the whole
    // string.
    std::string s;
    if (boundmap_has(qvr_py_env.var_lb, id)) s += "lb ";
    if (boundmap_has(qvr_py_env.var_ub, id)) s += "ub ";
    if (boundmap_has(qvr_py_env.var_threshold, id)) s += "threshold ";
    if (namemap_has(qvr_py_env.var_names, id)) s += "name ";
    return s;
}

TEST(VarWord, BoundCodesAndMapEntries)
{
    struct Case {
        double set;
        double lb, ub;         /* read back */
        uint64_t lbCode, ubCode;
    };
    // Codes 0 to 2 stand for common values and 3 sends the reader to the map. For lb they mean 0,
    // -1e20 and 1; for ub 1e20, 0 and 1. So -1e25 as lb is cut to -1e20 and coded 1, but as ub it
    // is kept exactly under code 3; 5e20 goes the other way round.
    const Case cases[] = {
        {0.0, 0.0, 0.0, 0, 1},       {1.0, 1.0, 1.0, 2, 2},     {-1e25, -1e20, -1e25, 1, 3},
        {5e20, 5e20, 1e20, 3, 0},    {3.5, 3.5, 3.5, 3, 3},
        {-1e20, -1e20, -1e20, 1, 3}, {1e20, 1e20, 1e20, 3, 0},  {-0.0, 0.0, 0.0, 0, 1},
    };
    PyObject *x = newVar();
    const uint64_t id = var_id(x);
    for (const Case &c : cases) {
        /* From a value in the map to the case's value, so that a coded
         * value has to remove the entry. */
        setAttr(x, "lb", 3.5);
        setAttr(x, "ub", 3.5);
        // The bounds may cross here: 5e20 becomes lb while ub is still 3.5. The attribute setter
        // has to accept that, unlike __init__, which refuses crossed bounds.
        setAttr(x, "lb", c.set);
        setAttr(x, "ub", c.set);
        const uint64_t w = var_packed(x);
        EXPECT_TRUE(sameDouble(attr(x, "lb"), c.lb)) << c.set;
        EXPECT_TRUE(sameDouble(attr(x, "ub"), c.ub)) << c.set;
        // Each code is two bits wide, hence the mask with 3. The separate in-map flags below must
        // agree with code 3, and so must the maps themselves.
        EXPECT_EQ((w >> QVR_VAR_LB_SHIFT) & 3, c.lbCode) << c.set;
        EXPECT_EQ((w >> QVR_VAR_UB_SHIFT) & 3, c.ubCode) << c.set;
        EXPECT_EQ(!!(w & QVR_VAR_LB_INMAP), c.lbCode == 3) << c.set;
        EXPECT_EQ(!!(w & QVR_VAR_UB_INMAP), c.ubCode == 3) << c.set;
        EXPECT_EQ(boundmap_has(qvr_py_env.var_lb, id), c.lbCode == 3 ? 1 : 0) << c.set;
        EXPECT_EQ(boundmap_has(qvr_py_env.var_ub, id), c.ubCode == 3 ? 1 : 0) << c.set;
    }
    /* A threshold of minus infinity is no new threshold. */
    EXPECT_EQ(attr(x, "threshold"), -1e20);
    setAttr(x, "threshold", 2.0);
    setAttr(x, "threshold", -1e20);
    EXPECT_EQ(attr(x, "threshold"), 2.0);
    // Zero is a real threshold and replaces 2.0; it has no short code, so its map entry stays.
    setAttr(x, "threshold", 0.0);
    EXPECT_EQ(attr(x, "threshold"), 0.0);
    setAttr(x, "lb", 3.5);
    // The last case, -0.0, left both bounds coded, so setting lb to 3.5 brings back the lb entry
    // alone.
    EXPECT_EQ(entries(id), "lb threshold ");
    /* NaN is no bound and no threshold: refused, the word left alone. */
    const uint64_t before = var_packed(x);
    // The setters work on a local copy of the word. It carries the id of x, so a wrong write to
    // the map would still show in the lb read below.
    uint64_t word = before;
    EXPECT_EQ(set_var_lbound(&word, NAN), -1);
    EXPECT_EQ(set_var_ubound(&word, NAN), -1);
    EXPECT_EQ(set_var_thold(&word, NAN), -1);
    // Searching backwards from position 0 tests for a prefix, leaving the rest of the message
    // open.
    EXPECT_EQ(takeError(qpy_model_exc).rfind("Invalid threshold of variable C", 0), 0u);
    EXPECT_EQ(word, before);
    EXPECT_EQ(attr(x, "lb"), 3.5);
    Py_DECREF(x);
    // Releasing the variable has to remove its entries, or they would stay in the maps under an id
    // nobody holds.
    EXPECT_EQ(entries(id), "");
}

TEST(VarWord, CommonVariablesTouchNoMap)
{
    PyObject *x = newVar("{s:d,s:d,s:i}", "lb", -1e30, "ub", 1.0, "vartype", 2);
    EXPECT_EQ(entries(var_id(x)), "");
    // With the id shifted out, the word must be exactly 512 + 16 + 1 = 529. The 1 is the lb code
    // for -1e30 cut to -1e20; the two 2s are the ub code for 1.0 and the vartype. Comparing the
    // whole rest also proves that no in-map flag is set.
    EXPECT_EQ(var_packed(x) >> QVR_VAR_ID_BITS, (UINT64_C(2) << 8) | (UINT64_C(2) << 3) | 1);
    Py_DECREF(x);
}

TEST(VarWord, SecondInitialisationMovesEntriesToTheNewId)
{
    PyObject *name = PyUnicode_FromString("flow");
    // Counts are compared with this baseline: one more while the variable has its name, none more
    // after its release.
    const Py_ssize_t rname = Py_REFCNT(name);
    PyObject *x = newVar("{s:O,s:d,s:d,s:d}", "name", name, "lb", 3.5, "ub", 7.5, "threshold", 2.0);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Py_REFCNT(name), rname + 1);
    std::vector<uint64_t> ids = {var_id(x)};
    EXPECT_EQ(entries(ids[0]), "lb ub threshold name ");

    // A call without arguments keeps the old name, bounds and threshold but takes a new id, so the
    // entries must move with it.
    PyObject *r = PyObject_CallMethod(x, "__init__", nullptr);
    ASSERT_NE(r, nullptr);
    Py_DECREF(r);
    ids.push_back(var_id(x));
    /* A failing call still takes an id and leaves the word consistent. */
    r = PyObject_CallMethod(x, "__init__", "Odd", Py_None, 1.0, 0.5);
    // The call passed bounds 1.0 and 0.5, which cross. The values 3.5 and 7.5 from the first
    // initialisation must survive, as the reads below check.
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(takeError(qpy_model_exc), "Variable has empty feasible set: lower bound > upper bound");
    ids.push_back(var_id(x));
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);

    EXPECT_EQ(entries(ids[0]), "");
    EXPECT_EQ(entries(ids[1]), "");
    EXPECT_EQ(entries(ids[2]), "lb ub threshold name ");
    EXPECT_EQ(attr(x, "lb"), 3.5);
    EXPECT_EQ(attr(x, "ub"), 7.5);
    EXPECT_EQ(attr(x, "threshold"), 2.0);
    PyObject *n = PyObject_Str(x);
    // The very same string object is expected, not an equal copy. The reference from PyObject_Str
    // has to go before the count is checked again.
    EXPECT_EQ(n, name);
    Py_XDECREF(n);
    EXPECT_EQ(Py_REFCNT(name), rname + 1);

    Py_DECREF(x);
    EXPECT_EQ(entries(ids[2]), "");
    EXPECT_EQ(Py_REFCNT(name), rname);
    Py_DECREF(name);
}

TEST(VarWord, VariablesOutlivingTheModuleMapsAreHarmless)
{
    // The body frees global maps that other tests use, hence the isolation. It returns 1 when the
    // set-up fails, 2 when a check fails and 0 otherwise.
    EXPECT_ISOLATED([] {
        PyObject *x = newVar("{s:s,s:d}", "name", "late", "lb", 3.5);
        if (x == nullptr) return 1;
        /* As the module's release leaves the record. */
        boundmap_free(&qvr_py_env.var_lb);
        boundmap_free(&qvr_py_env.var_ub);
        boundmap_free(&qvr_py_env.var_threshold);
        namemap_free(&qvr_py_env.var_names);
        /* The entries are gone with the maps: the defaults show. */
        const std::string fallback = "C" + std::to_string(var_id(x));
        PyObject *n = PyObject_Str(x);
        const bool ok = n != nullptr && fallback == PyUnicode_AsUTF8(n) && attr(x, "lb") == 0.0;
        Py_XDECREF(n);
        Py_DECREF(x);
        // The error check comes after the release of x, so that it also covers a release without
        // maps.
        return ok && !PyErr_Occurred() ? 0 : 2;
    });
}

// Evaluates one Python expression with numpy bound to np. The caller owns the result, which is
// null when the expression raises.
PyObject *evaluate(const char *expression)
{
    PyObject *globals = PyDict_New();
    PyObject *numpy = PyImport_ImportModule("numpy");
    PyDict_SetItemString(globals, "np", numpy);
    Py_DECREF(numpy);
    PyObject *o = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    return o;
}

TEST(Operands, KindsNumbersAndConstants)
{
    struct Case {
        const char *expression;
        int number; /* isNumericScalar */
        double value;
    };
    // Integers beyond the range of a double, such as 10**400, count as infinite numbers instead of
    // raising. Python's True is a number, whereas numpy's bool, unsigned, long double and complex
    // scalars are refused.
    const Case cases[] = {
        {"2.5", 1, 2.5},          {"True", 1, 1.0},          {"-7", 1, -7.0},
        {"10**400", 1, HUGE_VAL}, {"-10**400", 1, -HUGE_VAL}, {"np.float16(0.5)", 1, 0.5},
        {"np.float32(2)", 1, 2.0}, {"np.int8(-3)", 1, -3.0},  {"np.int16(4)", 1, 4.0},
        {"np.int32(5)", 1, 5.0},  {"np.int64(6)", 1, 6.0},    {"np.uint8(1)", 0, 0},
        {"np.uint64(1)", 0, 0},   {"np.bool_(1)", 0, 0},      {"np.longdouble(1)", 0, 0},
        {"np.complex64(1)", 0, 0}, {"np.timedelta64(1)", 0, 0}, {"'1'", 0, 0},
        {"None", 0, 0},
    };
    for (const Case &c : cases) {
        PyObject *o = evaluate(c.expression);
        ASSERT_NE(o, nullptr) << c.expression;
        EXPECT_EQ(isNumericScalar(o), c.number) << c.expression;
        // The start value -1 shows below that a refused object leaves the kind untouched.
        int kind = -1;
        double value = 0;
        EXPECT_EQ(isObjectConst(o, &kind, &value), c.number) << c.expression;
        if (c.number) {
            EXPECT_EQ(kind, QVR_KIND_NUMBER);
            EXPECT_EQ(value, c.value) << c.expression;
            EXPECT_EQ(getExprType(o), QVR_KIND_NUMBER);
        } else {
            EXPECT_EQ(kind, -1);
            EXPECT_EQ(getExprType(o), -1);
            EXPECT_EQ(takeError(qpy_model_exc).rfind("Invalid object in operation: <", 0), 0u) << c.expression;
        }
        // Catches an overflow error left pending by the conversion of 10**400.
        EXPECT_FALSE(PyErr_Occurred());
        Py_DECREF(o);
    }
    EXPECT_EQ(getExprType(nullptr), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Invalid object in operation: <NULL>");
    PyObject *none = evaluate("None");
    getExprType(none);
    EXPECT_EQ(takeError(qpy_model_exc), "Invalid object in operation: <None>");
    Py_DECREF(none);

    /* Modelling objects; an expression is constant only without maps. */
    PyObject *x = newVar();
    PyObject *two = PyLong_FromLong(2);
    PyObject *t = PyNumber_Multiply(x, two);
    Py_DECREF(two);
    // Generic creation skips the type's own constructor, so the constant is written straight into
    // the record.
    PyObject *e = PyType_GenericNew(&quarvo_expressionType, nullptr, nullptr);
    reinterpret_cast<expression_s *>(e)->constant = 4.0;
    EXPECT_EQ(getExprType(x), QVR_KIND_VAR);
    EXPECT_EQ(getExprType(t), QVR_KIND_LINTERM);
    EXPECT_EQ(getExprType(e), QVR_KIND_EXPRESSION);
    int kind = -1;
    double value = 0;
    EXPECT_EQ(isObjectConst(x, &kind, &value), 0);
    EXPECT_EQ(isObjectConst(t, &kind, &value), 0);
    EXPECT_EQ(isObjectConst(e, &kind, &value), 1);
    EXPECT_EQ(kind, QVR_KIND_EXPRESSION);
    EXPECT_EQ(value, 4.0);
    /* Present but empty is not constant. */
    expression_s *rec = reinterpret_cast<expression_s *>(e);
    rec->lin = linmap_new();
    // Both output pointers may be null when the caller wants just the answer.
    EXPECT_EQ(isObjectConst(e, nullptr, nullptr), 0);
    linmap_free(&rec->lin);
    for (PyObject *o : {x, t, e}) Py_DECREF(o);
}

TEST(Sos, ListsAreTheCallersAndCopiesStopAtTheirEnds)
{
    PyObject *x = newVar(), *y = newVar(), *z = newVar();
    PyObject *indices = Py_BuildValue("[OOO]", x, y, z);
    PyObject *weights = Py_BuildValue("[d]", 1.0);
    PyObject *s = PyObject_CallFunction(reinterpret_cast<PyObject *>(&quarvo_sosType), "OO", indices, weights);
    ASSERT_NE(s, nullptr);
    sos_s *set = reinterpret_cast<sos_s *>(s);
    // The set keeps the caller's list objects themselves, so the append below shows through it.
    // One weight for three members is accepted.
    EXPECT_EQ(set->indices, indices);
    EXPECT_EQ(set->weights, weights);
    EXPECT_EQ(set->type, 1);
    PyObject *w2 = PyFloat_FromDouble(2.0);
    PyList_Append(weights, w2);
    EXPECT_EQ(PyList_GET_SIZE(set->weights), 2);

    /* Fewer weights than members: the copy takes the weights there are. */
    const Py_ssize_t rz = Py_REFCNT(z), rw2 = Py_REFCNT(w2);
    PyObject *c = PyObject_CallMethod(s, "copy", nullptr);
    ASSERT_NE(c, nullptr);
    sos_s *copy = reinterpret_cast<sos_s *>(c);
    EXPECT_NE(copy->indices, indices);
    EXPECT_EQ(PyList_GET_SIZE(copy->indices), 3);
    EXPECT_EQ(PyList_GET_SIZE(copy->weights), 2);
    EXPECT_EQ(PyList_GET_ITEM(copy->indices, 2), z);
    EXPECT_EQ(PyList_GET_ITEM(copy->weights, 1), w2);
    EXPECT_EQ(Py_REFCNT(z), rz + 1);
    EXPECT_EQ(Py_REFCNT(w2), rw2 + 1);
    EXPECT_NE(copy->id, set->id);
    PyObject *name = PyObject_Str(c);
    // The copy's name is built from the source's id, not its own: a source with id 7 gives
    // "sos7_copy_sos7".
    EXPECT_EQ(PyUnicode_AsUTF8(name), "sos" + std::to_string(set->id) + "_copy_sos" + std::to_string(set->id));
    Py_DECREF(name);
    Py_DECREF(c);
    EXPECT_EQ(Py_REFCNT(z), rz);

    /* More weights than members: as many as there are members. */
    PyList_SetSlice(indices, 1, 3, nullptr);
    c = PyObject_CallMethod(s, "copy", nullptr);
    ASSERT_NE(c, nullptr);
    // The slice deletion left x alone in the shared list, so of the two weights the copy takes
    // one.
    EXPECT_EQ(PyList_GET_SIZE(reinterpret_cast<sos_s *>(c)->weights), 1);
    Py_DECREF(c);

    Py_DECREF(s);
    for (PyObject *o : {x, y, z, indices, weights, w2}) Py_DECREF(o);
}

} // namespace
