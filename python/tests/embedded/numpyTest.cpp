/*
 * numpyTest.cpp -- the C functions behind quarvo.Dot that Python reaches
 * only through whole products (the 16-bit float conversions, the
 * accumulation of a product, the scalar reader), and the element readers,
 * loops and kernels run over arrays of mixed objects, so that the
 * sanitizer build, which has no pytest, reads them too.
 */
#include <math.h>
#include <stdint.h>

#include <limits>
#include <string>

#include "core/coreNumpyApi.h"
#include "embeddedSupport.h"
#include "numpy/npDot.h"

namespace {

/* The format's value of a pattern, from its fields. */
double halfValue(uint16_t h)
{
    const int e = (h >> 10) & 0x1f, f = h & 0x3ff;
    const double magnitude = e != 0 ? ldexp(1.0 + f / 1024.0, e - 15) : ldexp(f, -24);
    return (h & 0x8000) ? -magnitude : magnitude;
}

/* The value of a Python expression as text. */
std::string eval(Scope &s, const char *source)
{
    return text(s.eval(source));
}

} // namespace

TEST(HalfFloat, EveryPatternAndBack)
{
    for (uint32_t h = 0; h <= 0xffff; ++h) {
        const float v = qvrx_half_to_float(static_cast<uint16_t>(h));
        ASSERT_EQ(static_cast<double>(v), halfValue(static_cast<uint16_t>(h))) << h;
        ASSERT_EQ(signbit(v) != 0, (h & 0x8000) != 0) << h;
        ASSERT_EQ(qvrx_float_to_half(v), h) << h;
    }
    EXPECT_EQ(qvrx_half_to_float(0x7c00), 65536.0f);
    EXPECT_EQ(qvrx_half_to_float(0x0001), ldexpf(1.0f, -24));
}

TEST(HalfFloat, RoundingAndSaturation)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        uint16_t pattern;
    } cases[] = {
        {1.0f, 0x3c00}, {65504.0f, 0x7bff}, {65520.0f, 0x7c00}, {131008.0f, 0x7fff}, {ldexpf(1, -25), 0x0001},
        {100000.0f, 0x7e1b}, {inf, 0x7fff}, {-inf, 0xffff}, {nan, 0x7fff}, {-nan, 0xffff}, {131072.0f, 0x7fff},
        {1e30f, 0x7fff}, {ldexpf(1, -26), 0x0000}, {-ldexpf(1, -26), 0x8000}, {-0.0f, 0x8000},
        {2049.0f, 0x6801}, {-2049.0f, 0xe801}, {2051.0f, 0x6802},       /* ties away from zero */
        {1.0f + ldexpf(1, -11), 0x3c01}, {1.0f + ldexpf(1, -12), 0x3c00},
    };
    for (const auto &c : cases) EXPECT_EQ(qvrx_float_to_half(c.value), c.pattern) << c.value;
    /* Half way between two neighbours of the normal range goes up in magnitude. */
    for (uint16_t h : {0x0400, 0x3c00, 0x5555, 0x7bfe, 0x7c10}) {
        const float mid = static_cast<float>((halfValue(h) + halfValue(static_cast<uint16_t>(h + 1))) / 2);
        EXPECT_EQ(qvrx_float_to_half(mid), h + 1) << h;
        EXPECT_EQ(qvrx_float_to_half(-mid), (h + 1) | 0x8000) << h;
    }
}

TEST(DotHelpers, AccumulatingAProductIntoAnExpression)
{
    Scope s;
    PyObject *x = s["x"], *y = s["y"];
    PyObject *acc = s.eval("q.Sum(1)");
    PyObject *l = s.eval("2*y + 3");
    PyObject *r = expression_addProduct(acc, x, l);
    EXPECT_EQ(r, acc);                      /* in place */
    Py_XDECREF(r);
    EXPECT_EQ(str(acc), "1 +3 x +2 x*y");
    PyObject *k = s.eval("4*y");
    r = expression_addProduct(acc, l, k);   /* the linear side first */
    EXPECT_EQ(r, acc);
    Py_XDECREF(r);
    EXPECT_EQ(str(acc), "1 +3 x +12 y +2 x*y +8 y**2");
    EXPECT_EQ(str(l), "3 +2 y");
    /* No linear factor: the product is added by the generic sum. */
    PyObject *two = PyFloat_FromDouble(2.0);
    EXPECT_EQ(text(expression_addProduct(acc, x, two)), "1 +5 x +12 y +2 x*y +8 y**2");
    r = expression_addProduct(two, x, y);   /* not an expression: a new object */
    EXPECT_NE(r, two);
    EXPECT_EQ(text(r), "2 + x*y");
    Py_DECREF(two);
    Py_DECREF(k);
    Py_DECREF(l);
    Py_DECREF(acc);
}

TEST(DotHelpers, ScalarsAndTheFoldStart)
{
    Scope s;
    PyObject *a = s.eval("np.arange(3.0)");
    PyObject *r = tensor_mult(Py_None, a, a);
    EXPECT_EQ(r, a);
    Py_XDECREF(r);
    EXPECT_EQ(text(tensor_mult(Py_None, Py_None, nullptr)),
              "<ModelError: Dot product can only occur between NumPy arrays>");
    EXPECT_EQ(text(tensor_mult_scalar(a)), "<ModelError: Scalar vector apparently contains more than one element>");
    EXPECT_EQ(tensor_mult_scalar(Py_None), nullptr);
    EXPECT_FALSE(PyErr_Occurred());
    PyObject *b = s.eval("np.array(True)");
    EXPECT_EQ(tensor_mult_scalar(b), nullptr);  /* no kind of its own: no value, no error */
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(text(tensor_mult(b, b, nullptr)),
              "<ModelError: Dot product must be between long, double, and expressions/variables>");
    EXPECT_EQ(eval(s, "[q.Dot(np.array(v, dtype=t), np.array(2)) for v, t in ((3, np.int16), (1.5, np.float16))]"),
              "[6.0, 3.0]");
    Py_DECREF(b);
    Py_DECREF(a);
}

TEST(NumpyArrays, MixedObjectsThroughLoopsKernelsAndReductions)
{
    Scope s;
    /* Elements of every sort where the code reads objects: empty ones,
     * floats in npexpr and npvar arrays, expressions, variables. */
    EXPECT_EQ(eval(s, "np.count_nonzero(np.array([x - x, x * 0.0, q.Sum(), None, 2.5, x, (x+y) - (x+y)], "
                      "dtype=q.npexpr))"),
              "3");
    EXPECT_EQ(eval(s, "str(q.Dot(np.array([1.0, 2.0, 4.0]), np.array([x, 3, y + 1], dtype=q.npvar))[()])"),
              "10 + x +4 y");
    EXPECT_EQ(eval(s, "[str(e) for e in q.Dot(np.ones((2, 3)), np.array([x, 2.5, x], dtype=q.npvar))]"),
              "['2.5 +2 x', '2.5 +2 x']");
    EXPECT_EQ(eval(s, "[str(e) for e in q.Dot(np.array([[x, y]], dtype=q.npvar), np.array([[1, 0], [1, 2]], "
                      "dtype=np.int8))[0]]"),
              "['  x + y', '2*y']");
    EXPECT_EQ(eval(s, "[str(e) for e in q.Dot(np.zeros((2, 0)), np.empty(0, dtype=q.npvar))]"), "['0', '0']");
    EXPECT_EQ(eval(s, "str(q.Dot(np.array([x, y], dtype=q.npvar), np.array([y + 1, x], dtype=object))[()])"),
              "  x +2 x*y");
    EXPECT_EQ(eval(s, "str(q.Dot(np.array([x, y], dtype=q.npvar), np.eye(2), np.array([x, y], dtype=q.npvar))[()])"),
              "  x**2 + y**2");
    EXPECT_EQ(eval(s, "[str(e) for e in np.array([x, 2.0, None], dtype=q.npvar)[:2] * 2.0 - 1.0]"),
              "['-1 +2 x', '3.0']");
    EXPECT_EQ(eval(s, "str(np.array([x, 'text'], dtype=q.npvar) + 1.0)"),
              "<TypeError: can only concatenate str (not \"float\") to str>");
    EXPECT_EQ(eval(s, "str(q.Sum(np.array([[x, None], [2 * y, 1.5]], dtype=q.npexpr)))"), "1.5 + x +2 y");
    EXPECT_EQ(eval(s, "[v.name for v in q.vars(('a', 1.5, (1, 2)), 2, name='v').values()][-1]"), "v((1, 2),1)");
}

namespace {

/* Runs Python statements in the dictionary; false (with the error
 * printed) when they fail. */
bool run(PyObject *globals, const char *source)
{
    PyObject *r = PyRun_String(source, Py_file_input, globals, globals);
    if (r == nullptr) PyErr_Print();
    Py_XDECREF(r);
    return r != nullptr;
}

/* A stand-in for NumPy's array table: the real entries with the version,
 * feature-version and byte-order queries replaced by constants, published
 * as a capsule; and a module stand-in whose import works once. */
const char kFakes[] = R"(
import ctypes, io, sys
import numpy.core._multiarray_umath as umath
real_array, real_ufunc = umath._ARRAY_API, umath._UFUNC_API
pointer = ctypes.pythonapi.PyCapsule_GetPointer
pointer.restype, pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
new_capsule = ctypes.pythonapi.PyCapsule_New
new_capsule.restype, new_capsule.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
kept = []

def table(**answers):
    entries = (ctypes.c_void_p * 212).from_address(pointer(real_array, None))
    fake = (ctypes.c_void_p * 212)(*entries)
    for slot, value in ((0, answers.get('abi')), (211, answers.get('feature')), (210, answers.get('endian'))):
        if value is not None:
            f = ctypes.CFUNCTYPE(ctypes.c_uint)(lambda v=value: v)
            kept.append(f)
            fake[slot] = ctypes.cast(f, ctypes.c_void_p).value
    kept.append(fake)
    return new_capsule(ctypes.addressof(fake), None, None)

class ImportsOnce:
    def __getattr__(self, name):
        if name == '_ARRAY_API':
            sys.modules['numpy.core._multiarray_umath'] = None
        return getattr(umath, name)

def restore():
    sys.modules['numpy.core._multiarray_umath'] = umath
    umath._ARRAY_API, umath._UFUNC_API = real_array, real_ufunc
    sys.stderr = io.StringIO()
)";

/* Each broken NumPy in turn; the number of cases that went wrong. */
int setupFailures()
{
    PyObject *g = PyDict_New();
    if (!run(g, kFakes)) return 1;
    const struct {
        const char *patch, *printed, *final;
    } cases[] = {
        {"sys.modules['numpy.core._multiarray_umath'] = None", "import of numpy.core._multiarray_umath halted",
         "numpy.core.multiarray failed to import"},
        {"del umath._ARRAY_API", "AttributeError: _ARRAY_API not found", "numpy.core.multiarray failed to import"},
        {"umath._ARRAY_API = 5", "RuntimeError: _ARRAY_API is not PyCapsule object",
         "numpy.core.multiarray failed to import"},
        {"umath._ARRAY_API = table(abi=0x1000008)",
         "RuntimeError: module compiled against ABI version 0x1000009 but this version of numpy is 0x1000008",
         "numpy.core.multiarray failed to import"},
        {"umath._ARRAY_API = table(feature=0xc)",
         "RuntimeError: module compiled against API version 0xd but this version of numpy is 0xc",
         "numpy.core.multiarray failed to import"},
        {"umath._ARRAY_API = table(endian=0)", "RuntimeError: FATAL: module compiled as unknown endian",
         "numpy.core.multiarray failed to import"},
        {"umath._ARRAY_API = table(endian=2)",
         "RuntimeError: FATAL: module compiled as little endian, but detected different endianness at runtime",
         "numpy.core.multiarray failed to import"},
        {"sys.modules['numpy.core._multiarray_umath'] = ImportsOnce()",
         "ImportError: numpy.core._multiarray_umath failed to import", "numpy.core.umath failed to import"},
        {"del umath._UFUNC_API", "AttributeError: _UFUNC_API not found", "numpy.core.umath failed to import"},
        {"umath._UFUNC_API = 'x'", "RuntimeError: _UFUNC_API is not PyCapsule object",
         "numpy.core.umath failed to import"},
    };
    int failures = 0;
    for (const auto &c : cases) {
        if (!run(g, "restore()") || !run(g, c.patch)) return 2;
        const int rc = setAltNumOps();
        const std::string error = takeError(PyExc_ImportError);
        PyObject *printed = PyRun_String("sys.stderr.getvalue()", Py_eval_input, g, g);
        const std::string shown = printed != nullptr ? PyUnicode_AsUTF8(printed) : "";
        Py_XDECREF(printed);
        if (rc != -1 || error != c.final || shown.find(c.printed) == std::string::npos) {
            fprintf(stdout, "%s: %d, %s, %s\n", c.patch, rc, error.c_str(), shown.c_str());
            ++failures;
        }
    }
    return failures;
}

} // namespace

TEST(NumpySetup, EachFailingCheckPrintsItsErrorAndRaisesImportError)
{
    EXPECT_ISOLATED(setupFailures);
}
