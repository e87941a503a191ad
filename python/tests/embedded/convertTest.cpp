/*
 * convertTest.cpp -- the argument conversions where no method of the
 * problem reaches them yet: strings and handles into arrays, every kind of
 * element back into a list, set names, the length cell, iterators, and
 * the objects a problem keeps for its rows and columns.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/coreAllocator.h"
#include "core/coreExceptions.h"
#include "embeddedSupport.h"
#include "model/modelSos.h"
#include "problem/problemConvert.h"
#include "problem/problemHandles.h"
#include "problem/problemType.h"

namespace {

/* A problem with 2 columns x, y, 3 rows and 2 sets s1, s2, loaded through
 * its own method. */
problem_s *loadedProblem()
{
    // The columns give the rows x <= 4, 2y <= 12 and 3x + 2y <= 18; set s1 holds column 0 and s2
    // column 1. The tests rely on these counts and names.
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "quarvo", quarvolibModule());
    PyObject *p = PyRun_String("p = quarvo.problem()\n"
                               "p.loadproblem('c', 'LLL', [4, 12, 18], None, [3, 5], [0, 2, 4], None,\n"
                               "              [0, 2, 1, 2], [1, 3, 2, 2], [0, 0], [9, 9], settype=['1', '2'],\n"
                               "              setstart=[0, 1, 2], setind=[0, 1], refval=[1, 1],\n"
                               "              colnames=['x', 'y'])\n"
                               "p.addsetnames(['s1', 's2'])\n",
                               Py_file_input, globals, globals);
    EXPECT_NE(p, nullptr) << takeError(PyExc_Exception);
    Py_XDECREF(p);
    // The dictionary lends its reference, so one is taken before the dictionary goes; the caller
    // releases it. If the source failed there is no p and the result is null, which is why the
    // tests assert on it first.
    PyObject *problem = Py_XNewRef(PyDict_GetItemString(globals, "p"));
    Py_DECREF(globals);
    return reinterpret_cast<problem_s *>(problem);
}

// Gives a new reference, or null with the exception left pending. Only the builtins are in scope,
// so expressions cannot name the module or a problem.
PyObject *eval(const char *expression)
{
    PyObject *globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject *o = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    return o;
}

TEST(Convert, NoneGivesNoArrayAndLeavesTheLengthForTheNextArgument)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    // A length of -1 means that no argument has fixed it yet. The pointer starts as a non-null
    // value so that the null written for None can be seen.
    int64_t n = -1;
    void *a = reinterpret_cast<void *>(1);
    EXPECT_EQ(conv_obj2arr(p, &n, Py_None, &a, QO_DOUBLE), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(conv_obj2arr(p, &n, nullptr, &a, QO_DOUBLE), 0);
    PyObject *list = eval("[1.5, 2]");
    // The length is still -1 after None and the null argument, so this list is free to set it to
    // 2.
    ASSERT_EQ(conv_obj2arr(p, &n, list, &a, QO_DOUBLE), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(static_cast<double *>(a)[0], 1.5);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
    /* An empty sequence gives an array, unlike None. */
    PyObject *empty = PyList_New(0);
    // Without this reset the 2 from the list above would still bind, and the empty sequence would
    // be refused as a length mismatch.
    n = -1;
    ASSERT_EQ(conv_obj2arr(p, &n, empty, &a, QO_INT32), 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(n, 0);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
    /* Kinds that have no place in a sequence. */
    for (int kind : {int(QO_SET), int(QO_ROWCOL), 12}) {
        // The length is 0 from the empty sequence while the list has two items, yet the message is
        // about the kind: an unusable kind is reported ahead of a wrong length.
        EXPECT_EQ(conv_obj2arr(p, &n, list, &a, kind), -1);
        // takeError gives the bare text only for an exception of the named type, so such
        // comparisons check the class as well as the message.
        EXPECT_EQ(takeError(qpy_interf_exc), "Invalid sequence of objects");
    }
    Py_DECREF(empty);
    Py_DECREF(list);
    Py_DECREF(p);
}

TEST(Convert, AnIteratorOfAThousandItemsConvertsWhole)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    // An iterator has no len(), so its item count must come from running through it, here well
    // beyond a handful of items.
    PyObject *it = eval("iter(range(1000))");
    int64_t n = -1;
    void *a = nullptr;
    ASSERT_EQ(conv_obj2arr(p, &n, it, &a, QO_INT64), 0) << takeError(PyExc_Exception);
    EXPECT_EQ(n, 1000);
    const int64_t *v = static_cast<int64_t *>(a);
    // The sum of 0 to 999 is 499500; an item lost or overwritten while the array was filled would
    // change it.
    int64_t sum = 0;
    for (int k = 0; k < 1000; ++k) sum += v[k];
    EXPECT_EQ(sum, 999 * 1000 / 2);
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &a);
    Py_DECREF(it);
    /* A length fixed by an earlier argument binds an iterator too. */
    it = eval("iter(range(5))");
    n = 4;
    EXPECT_EQ(conv_obj2arr(p, &n, it, &a, QO_INT32), -1);
    EXPECT_EQ(takeError(qpy_interf_exc), "Mismatched lengths in arguments: expected 4, found 5");
    EXPECT_EQ(a, nullptr);
    Py_DECREF(it);
    Py_DECREF(p);
}

TEST(Convert, StringsAreCopiedAndRefusedWhenTheyAreNotText)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    // The three cases are text outside ASCII, which becomes the UTF-8 bytes c3 bc, a bytes object
    // taken as it is, and an empty string.
    PyObject *names = eval("['r\\u00fc', b'raw', '']");
    int64_t n = -1;
    void *a = nullptr;
    ASSERT_EQ(conv_obj2arr(p, &n, names, &a, QO_STRING), 0);
    char **s = static_cast<char **>(a);
    EXPECT_STREQ(s[0], "r\xc3\xbc");
    EXPECT_STREQ(s[1], "raw");
    EXPECT_STREQ(s[2], "");
    /* Back into a list. */
    PyObject *out = PyList_New(0);
    ASSERT_EQ(conv_arr2obj(p, n, a, out, QO_STRING), 0);
    // The bytes object comes back as a str: the array does not keep which Python type a string
    // came from.
    EXPECT_EQ(str(out), "['r\xc3\xbc', 'raw', '']");
    // The release works through a pointer's address and sets that pointer to null. It is given a
    // copy, so a keeps its old value until the next conversion writes to it.
    char **strings = s;
    conv_free_strings(&strings, n);
    EXPECT_EQ(strings, nullptr);
    // The second element fails in both lists, after 'a' was accepted: 5 is no text, and 'b\0c' has
    // a zero inside, where a C string would end. The result must still be null, with no
    // half-filled array handed out.
    for (const char *bad : {"['a', 5]", "['a', 'b\\0c']"}) {
        PyObject *list = eval(bad);
        n = -1;
        EXPECT_EQ(conv_obj2arr(p, &n, list, &a, QO_STRING), -1) << bad;
        EXPECT_EQ(a, nullptr);
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError)) << bad;
        PyErr_Clear();
        Py_DECREF(list);
    }
    Py_DECREF(out);
    Py_DECREF(names);
    Py_DECREF(p);
}

TEST(Convert, HandlesAreReadOnlyFromObjectsOfTheirType)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    // Only the addresses of these two ints are used, as handles the test can recognise again;
    // their values play no part.
    int cutA = 0, cutB = 0;
    PyObject *a = poolcut_create(&cutA), *b = poolcut_create(&cutB), *made = PyObject_CallNoArgs(
                                                                          reinterpret_cast<PyObject *>(&quarvo_poolcutType));
    // These wrappers of other types hold the same two addresses as the cuts, so a refusal can rest
    // only on the type of the object, not on the pointer in it.
    PyObject *obj = qvrxobject_create(&cutB), *gen = voidstar_create(&cutA);
    PyObject *cuts = PyList_New(0);
    PyList_Append(cuts, a);
    PyList_Append(cuts, b);
    PyList_Append(cuts, made);
    int64_t n = -1;
    void *arr = nullptr;
    ASSERT_EQ(conv_obj2arr(p, &n, cuts, &arr, QO_CUT), 0);
    void **h = static_cast<void **>(arr);
    EXPECT_EQ(h[0], &cutA);
    EXPECT_EQ(h[1], &cutB);
    EXPECT_EQ(h[2], nullptr); /* quarvo.poolcut() holds no cut */
    /* The same cuts come back as new wrappers of the same handles. */
    PyObject *back = PyList_New(0);
    // The count of 2 leaves out the third entry, the null handle of the empty wrapper.
    ASSERT_EQ(conv_arr2obj(p, 2, arr, back, QO_CUT), 0);
    void *cell = nullptr;
    EXPECT_EQ(poolcut_getcut(PyList_GET_ITEM(back, 1), &cell), 0);
    EXPECT_EQ(cell, &cutB);
    EXPECT_NE(PyList_GET_ITEM(back, 1), b);
    // This gives back the array alone; the handles in it belong to the test.
    qo_MemoryAllocator_Free_Untyped(qo_MemoryAllocator_DefaultHeap, &arr);
    /* Anything else is refused, whatever its memory holds. */
    PyObject *wrong = PyList_New(0);
    PyList_Append(wrong, a);
    PyList_Append(wrong, obj);
    n = -1;
    EXPECT_EQ(conv_obj2arr(p, &n, wrong, &arr, QO_CUT), -1);
    EXPECT_EQ(arr, nullptr);
    EXPECT_EQ(takeError(qpy_interf_exc).rfind("Element 1 of the sequence is not a quarvo.poolcut: ", 0), 0u);
    // PyList_SetItem takes over the new number's reference and drops the list's reference to obj,
    // which lives on through the test's own.
    PyList_SetItem(wrong, 1, PyLong_FromLong(5));
    n = -1;
    EXPECT_EQ(conv_obj2arr(p, &n, wrong, &arr, QO_OBJECT), -1);
    // Neither element fits now, and the error names element 0, the first one that fails.
    EXPECT_EQ(takeError(qpy_interf_exc).rfind("Element 0 of the sequence is not a quarvo.qvrxobject: <quarvo.poolcut", 0),
              0u);
    struct Unwrap {
        int (*f)(PyObject *, void **);
        PyObject *right, *wrong;
        void *want;
    };
    // Each getter is tried on its own type and on a wrapper of another type.
    for (const Unwrap &u : {Unwrap{poolcut_getcut, a, gen, &cutA}, Unwrap{qvrxobject_getobj, obj, a, &cutB},
                            Unwrap{voidstar_getobj, gen, obj, &cutA}}) {
        EXPECT_EQ(u.f(u.right, &cell), 0);
        EXPECT_EQ(cell, u.want);
        // Cleared so that a failing getter which still wrote a handle would be noticed.
        cell = nullptr;
        EXPECT_EQ(u.f(u.wrong, &cell), -1);
        EXPECT_EQ(cell, nullptr);
        EXPECT_EQ(takeError(qpy_interf_exc).rfind("Expected a quarvo.", 0), 0u);
        EXPECT_EQ(u.f(Py_None, &cell), -1);
        PyErr_Clear();
    }
    for (PyObject *o : {a, b, made, obj, gen, cuts, back, wrong}) Py_DECREF(o);
    Py_DECREF(p);
}

TEST(Convert, ArraysBackIntoTheCallersListOfEveryKind)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    // The target starts with ten numbers, so the first call must remove old items and the second,
    // with 12 values, must grow the list.
    PyObject *list = eval("list(range(10))");
    const double d[] = {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5};
    /* Longer lists are cut, shorter ones extended at their end. */
    ASSERT_EQ(conv_arr2obj(p, 4, d, list, QO_DOUBLE), 0);
    EXPECT_EQ(str(list), "[0.5, 1.5, 2.5, 3.5]");
    ASSERT_EQ(conv_arr2obj(p, 12, d, list, QO_DOUBLE), 0);
    EXPECT_EQ(PyList_GET_SIZE(list), 12);
    const int rows[] = {-5, 2, 3, 7};
    ASSERT_EQ(conv_arr2obj(p, 4, rows, list, QO_ROW), 0);
    // A negative row such as -5 comes back as -1. Row 2 is the very object the problem keeps, and
    // 3, one past the last row, reads as the plain number.
    EXPECT_EQ(str(PyList_GET_ITEM(list, 0)), "-1");
    EXPECT_EQ(PyList_GET_ITEM(list, 1), PyList_GET_ITEM(p->conlist, 2));
    EXPECT_EQ(str(PyList_GET_ITEM(list, 2)), "3");
    const int cols[] = {-2, 1};
    ASSERT_EQ(conv_arr2obj(p, 2, cols, list, QO_COL), 0);
    EXPECT_EQ(str(list), "[-1, y]");
    const int beyond[] = {2};
    // Columns are stricter than rows: with two columns, index 2 raises an IndexError instead of
    // coming back as a number.
    EXPECT_EQ(conv_arr2obj(p, 1, beyond, list, QO_COL), -1);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_IndexError));
    PyErr_Clear();
    /* Rows, then columns: 3 rows, so 4 is column 1. */
    const int seq[] = {4, 0, -3};
    ASSERT_EQ(conv_arr2obj(p, 3, seq, list, QO_ROWCOL), 0);
    EXPECT_EQ(str(PyList_GET_ITEM(list, 0)), "y");
    EXPECT_EQ(PyList_GET_ITEM(list, 1), PyList_GET_ITEM(p->conlist, 0));
    const int ints[] = {-7, 2000000000};
    ASSERT_EQ(conv_arr2obj(p, 2, ints, list, QO_INT32), 0);
    EXPECT_EQ(str(list), "[-7, 2000000000]");
    // 2 to the power 40 does not fit in 32 bits, so a conversion that narrowed the value would
    // show.
    const int64_t longs[] = {INT64_C(1) << 40};
    ASSERT_EQ(conv_arr2obj(p, 1, longs, list, QO_INT64), 0);
    EXPECT_EQ(str(list), "[1099511627776]");
    // As a character the byte 0xE9 is read as code point 233, which is c3 a9 in UTF-8. As a code
    // it is a signed number, 233 - 256 = -23, and the list receives it as a string.
    const char chars[] = {'L', static_cast<char>(0xE9)};
    ASSERT_EQ(conv_arr2obj(p, 2, chars, list, QO_CHAR), 0);
    EXPECT_EQ(str(list), "['L', '\xc3\xa9']");
    ASSERT_EQ(conv_arr2obj(p, 2, chars, list, QO_CHARCODE), 0);
    EXPECT_EQ(str(list), "['76', '-23']");
    /* Nothing to do without an array or a list. */
    EXPECT_EQ(conv_arr2obj(p, 1, ints, Py_None, QO_INT32), 0);
    EXPECT_EQ(conv_arr2obj(p, 1, nullptr, list, QO_INT32), 0);
    // The two strings of the conversion before are still there, so a null array leaves the list as
    // it was instead of emptying it.
    EXPECT_EQ(PyList_GET_SIZE(list), 2);
    /* Kinds with no element, and targets that are not lists. */
    EXPECT_EQ(conv_arr2obj(p, 1, ints, list, QO_SET), -1);
    EXPECT_EQ(takeError(qpy_interf_exc), "Wrong item returned from API call, type 2");
    PyObject *tuple = PyTuple_New(0);
    EXPECT_EQ(conv_arr2obj(p, 1, ints, tuple, QO_INT32), -1);
    // A wrong target raises the model exception, while a wrong kind raises the interface
    // exception.
    EXPECT_EQ(takeError(qpy_model_exc), "Unexpected argument to conv_arr2obj");
    Py_DECREF(tuple);
    Py_DECREF(list);
    Py_DECREF(p);
}

TEST(Convert, SetsByIndexObjectAndTheirOwnNames)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    PyObject *s2 = PyUnicode_FromString("s2"), *x = PyUnicode_FromString("x");
    int index = -7;
    /* A set's name is looked up among the sets, not the columns. */
    ASSERT_EQ(ObjInt2int(s2, p, &index, QO_SET), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(ObjInt2int(x, p, &index, QO_SET), -1);
    EXPECT_EQ(takeError(qpy_interf_exc), "No set named 'x'");
    ASSERT_EQ(ObjInt2int(x, p, &index, QO_COL), 0);
    EXPECT_EQ(index, 0);
    // This set is never added to the problem, so it has no index there; asked for as a column, it
    // fails for its type instead.
    PyObject *sos = sos_new(&quarvo_sosType);
    ASSERT_NE(sos, nullptr) << takeError(PyExc_Exception);
    EXPECT_EQ(ObjInt2int(sos, p, &index, QO_SET), -1);
    EXPECT_EQ(takeError(qpy_model_exc).rfind("SOS ", 0), 0u);
    EXPECT_EQ(ObjInt2int(sos, p, &index, QO_COL), -1);
    EXPECT_EQ(takeError(qpy_model_exc).rfind("Invalid variable object ", 0), 0u);
    EXPECT_EQ(ObjInt2int(x, p, &index, QO_ROW), -1);
    EXPECT_EQ(takeError(qpy_interf_exc), "No row named 'x'");
    Py_DECREF(sos);
    Py_DECREF(s2);
    Py_DECREF(x);
    Py_DECREF(p);
}

TEST(Convert, TheProblemsObjectsFollowItsColumnsAndRows)
{
    problem_s *p = loadedProblem();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PyList_GET_SIZE(p->varlist), 2);
    EXPECT_EQ(PyList_GET_SIZE(p->conlist), 3);
    /* Each object is mapped to its position. */
    for (Py_ssize_t k = 0; k < 3; ++k) {
        int index = -1;
        ASSERT_EQ(ObjInt2int(PyList_GET_ITEM(p->conlist, k), p, &index, QO_ROW), 0);
        EXPECT_EQ(index, k);
    }
    // The mark records how far the lists reach now, so it has to be taken before the additions
    // that are to be undone.
    const qo_ObjectMark mark = qo_markObjects(p);
    ASSERT_EQ(addColsAsVariables(p, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 2, 1), 0);
    ASSERT_EQ(addRowsAsConstraints(p, nullptr, 3, 2), 0);
    // Dropping the objects releases the list's reference; this one keeps the variable alive for
    // the lookup below.
    PyObject *added = Py_NewRef(PyList_GET_ITEM(p->varlist, 2));
    qo_dropObjectsFrom(p, mark);
    EXPECT_EQ(PyList_GET_SIZE(p->varlist), 2);
    EXPECT_EQ(PyList_GET_SIZE(p->conlist), 3);
    int index = -1;
    // The variable still exists but must no longer map to a column, so the lookup fails instead of
    // giving its former index 2.
    EXPECT_EQ(ObjInt2int(added, p, &index, QO_COL), -1);
    EXPECT_EQ(takeError(qpy_model_exc), "Variable " + str(added) + " not in problem");
    Py_DECREF(added);
    Py_DECREF(p);
}

} // namespace
