/*
 * moduleTest.cpp -- the module's process-wide record: string helpers, the
 * optimizer environment's start and stop, the name tables and the module's
 * control values.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/coreAllocator.h"
#include "core/coreExceptions.h"
#include "core/coreRecord.h"
#include "core/coreStrings.h"
#include "embeddedSupport.h"
#include "init/initEnvironment.h"
#include "problem/problemControls.h"
#include "problem/problemType.h"
#include "qvrx.h"

namespace {

/* Whether the optimizer library is initialised: it refuses new problems
 * otherwise. */
bool libraryInitialised()
{
    // Asks by trying: a problem is created and destroyed at once, so the probe leaves nothing
    // behind.
    QVRXprob prob = nullptr;
    if (QVRXcreateprob(&prob) != 0) return false;
    QVRXdestroyprob(prob);
    return true;
}

// Checks both ways of getting the text: without a buffer, and copied into a buffer of the caller.
TEST(Strings, TextOfStrAndBytes)
{
    struct Case {
        PyObject *object;
        const char *text;
        Py_ssize_t length;
    };
    // Lengths count bytes, not characters: the three-letter accented word has 5. The bytes object
    // is not valid UTF-8 and has to come through unchanged.
    const Case cases[] = {
        {PyUnicode_FromString("feastol"), "feastol", 7},
        {PyUnicode_FromString("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9", 5},
        {PyBytes_FromString("\xff\x01z"), "\xff\x01z", 3},
        {PyUnicode_FromString(""), "", 0},
    };
    for (const Case &c : cases) {
        const char *text = pyStrToStr(c.object, nullptr, nullptr);
        ASSERT_NE(text, nullptr) << c.text;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(pyStrLen(c.object), c.length) << c.text;
        /* Into a buffer of the default heap, grown as needed. */
        char *buffer = nullptr;
        // One byte is enough only for the empty string, so the other cases force the buffer to
        // grow.
        ASSERT_EQ(qo_alloc(&buffer, 1), 0);
        // The macro takes buffer by reference, so it compares the returned pointer with the buffer
        // after the call has moved it.
        EXPECT_EQ(pyStrToStr(c.object, &buffer, nullptr), buffer);
        EXPECT_STREQ(buffer, c.text);
        qo_free(&buffer);
        EXPECT_FALSE(PyErr_Occurred());
        Py_DECREF(c.object);
    }
}

TEST(Strings, OtherObjectsAndUnencodableText)
{
    // A null object gives null without raising, unlike the integer below, which raises TypeError.
    EXPECT_EQ(pyStrToStr(nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(PyErr_Occurred());

    PyObject *number = PyLong_FromLong(5);
    EXPECT_EQ(pyStrToStr(number, nullptr, nullptr), nullptr);
    EXPECT_NE(takeError(PyExc_TypeError).find("int"), std::string::npos);
    // For an object that is neither str nor bytes the length is 0 with no exception; -1 is what
    // text that cannot be encoded gives.
    EXPECT_EQ(pyStrLen(number), 0);
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(number);

    /* A lone surrogate has neither a UTF-8 nor an ASCII form. */
    PyObject *surrogate = PyUnicode_DecodeUTF16("\x00\xd8", 2, "surrogatepass", nullptr);
    ASSERT_NE(surrogate, nullptr);
    // Starts as a dummy that is not null, so the check below can tell that the call itself reset
    // it.
    PyObject *holder = reinterpret_cast<PyObject *>(1);
    EXPECT_EQ(pyStrToStr(surrogate, nullptr, &holder), nullptr);
    EXPECT_EQ(holder, nullptr);
    EXPECT_NE(takeError(PyExc_UnicodeEncodeError), "<no exception>");
    EXPECT_EQ(pyStrLen(surrogate), -1);
    PyErr_Clear();
    Py_DECREF(surrogate);
}

TEST(Strings, ControlNamesInOneCase)
{
    // One byte more than the longest name, for the terminating zero.
    char buffer[QVR_MAX_NAME_LENGTH + 1];
    struct Case {
        std::string name;
        const char *key; /* NULL: refused */
        const char *error;
    };
    // The limit is inclusive: a name of exactly this length is accepted, one more character is
    // refused.
    const std::string longest(QVR_MAX_NAME_LENGTH, 'A');
    const Case cases[] = {
        {"feastol", "feastol", nullptr},
        {"FEASTOL", "feastol", nullptr},
        {"MAX_NODE2", "max_node2", nullptr},
        {"12_3", "12_3", nullptr},
        {"FeasTol", nullptr, "Control or attribute is neither all-lower nor all-upper case"},
        {longest, nullptr, nullptr},
        {longest + "A", nullptr, "Control or attribute name is too long"},
    };
    for (const Case &c : cases) {
        const char *key = nullptr;
        const int rc = to_lowercase_all(c.name.c_str(), buffer, &key);
        if (c.error != nullptr) {
            EXPECT_EQ(rc, -1) << c.name;
            EXPECT_EQ(takeError(qpy_model_exc), c.error);
            continue;
        }
        ASSERT_EQ(rc, 0) << c.name;
        // The longest name is accepted but has no key in the table; its key is checked after the
        // loop.
        if (c.key == nullptr) continue;
        EXPECT_STREQ(key, c.key);
        /* A name already in lower case is its own key. */
        if (c.name == c.key) {
            // Compares addresses: the name itself is returned and not a copy in the buffer, so
            // such a key lives only as long as the name. Digits and underscores do not count as
            // upper case, so 12_3 is its own key.
            EXPECT_EQ(key, c.name.c_str());
        }
    }
    const char *key = nullptr;
    ASSERT_EQ(to_lowercase_all(longest.c_str(), buffer, &key), 0);
    EXPECT_EQ(std::string(key), std::string(QVR_MAX_NAME_LENGTH, 'a'));
}

TEST(Types, AttributeObjectsComeOnlyFromProblems)
{
    for (PyTypeObject *t : {&quarvo_attrType, &quarvo_objattrType}) {
        EXPECT_EQ(PyObject_CallNoArgs(reinterpret_cast<PyObject *>(t)), nullptr) << t->tp_name;
        EXPECT_NE(takeError(PyExc_TypeError).find("cannot create"), std::string::npos) << t->tp_name;
    }
    /* A control object made from Python has neither owner nor dictionary. */
    PyObject *c = PyObject_CallNoArgs(reinterpret_cast<PyObject *>(&quarvo_ctrlType));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<ctrl_s *>(c)->owner, nullptr);
    EXPECT_EQ(reinterpret_cast<ctrl_s *>(c)->dict, nullptr);
    Py_DECREF(c);
}

/* (id, type, source) of a table entry, or (-1, -1, -1). */
std::string entry(PyObject *table, const char *name)
{
    // The lookup returns a borrowed reference, so it is not released. A missing name gives the
    // text "absent".
    PyObject *e = PyDict_GetItemString(table, name);
    if (e == nullptr) return "absent";
    PyObject *s = PyObject_Repr(e);
    // Copied into the string before the release, since the UTF-8 text belongs to the repr object.
    std::string text = PyUnicode_AsUTF8(s);
    Py_DECREF(s);
    return text;
}

std::string value(PyObject *dict, const char *name)
{
    return entry(dict, name);
}

TEST(Environment, StartFillsTheNameTablesFromTheThreeLists)
{
    // Stops whatever an earlier test left running, so the tables checked here come from this
    // start.
    stopEnvironment();
    ASSERT_EQ(turnQVRXon(), 0);
    EXPECT_EQ(qvr_env_count(), 1);
    EXPECT_EQ(qvr_nl_state(), QVR_NL_AVAILABLE);
    struct Row {
        PyObject *table;
        const char *name, *expected;
    };
    // The table pointers are read while this array is built, so it has to come after the start. In
    // the expected triples the last number tells the list: 0 for the optimizer, 1 for the qslp
    // names, 2 for the zlv names.
    const Row rows[] = {
        /* The optimizer's list: flags 32 control, 1 int, 2 double, else string. */
        {qvr_py_env.ctrl_table, "feastol", "(7003, 2, 0)"},
        {qvr_py_env.ctrl_table, "presolve", "(8011, 1, 0)"},
        {qvr_py_env.ctrl_table, "outputprefix", "(6001, 3, 0)"},
        {qvr_py_env.attr_table, "cols", "(1214, 1, 0)"},
        {qvr_py_env.attr_table, "lpobjval", "(2001, 2, 0)"},
        {qvr_py_env.attr_table, "probname", "(3001, 3, 0)"},
        /* The nonlinear lists, through the code words of their names. */
        {qvr_py_env.ctrl_table, "qslp_postsolve", "(12401, 1, 1)"},
        {qvr_py_env.ctrl_table, "qslp_objsense", "(12146, 2, 1)"},
        {qvr_py_env.attr_table, "qslp_version", "(12950, 3, 1)"},
        {qvr_py_env.ctrl_table, "zlv_feastol", "(32003, 2, 2)"},
        /* The first entry of each nonlinear list is skipped. */
        {qvr_py_env.ctrl_table, "qslp", "absent"},
        {qvr_py_env.attr_table, "zlv", "absent"},
        /* A control is never an attribute. */
        {qvr_py_env.attr_table, "feastol", "absent"},
        /* Defaults as a fresh problem has them; qslp_postsolve is switched
         * on for every problem the module creates. */
        {qvr_py_env.ctrl_module->dict, "feastol", "1e-06"},
        {qvr_py_env.ctrl_module->dict, "lpiterlimit", "2147483647"},
        {qvr_py_env.ctrl_module->dict, "outputprefix", "''"},
        {qvr_py_env.ctrl_module->dict, "zlv_outlev", "2"},
        {qvr_py_env.ctrl_module->dict, "qslp_postsolve", "1"},
        {qvr_py_env.ctrl_values, "qslp_postsolve", "1"},
        {qvr_py_env.ctrl_module->dict, "cols", "absent"},
    };
    // Values are compared by their repr, which is why the empty string is expected as two quotes
    // and the tolerance as 1e-06.
    for (const Row &r : rows) EXPECT_EQ(value(r.table, r.name), r.expected) << r.name;
    // Each control in the name table has a default in the module's control object, and there are
    // no others.
    EXPECT_EQ(PyDict_Size(qvr_py_env.ctrl_table), PyDict_Size(qvr_py_env.ctrl_module->dict));
    stopEnvironment();
}

// A second start does not add to the count, so a single stop shuts the library down, and one more
// stop is harmless and still returns 0.
TEST(Environment, StartAndStopBalanceTheLibrarysCount)
{
    stopEnvironment();
    ASSERT_FALSE(libraryInitialised());
    ASSERT_EQ(turnQVRXon(), 0);
    ASSERT_EQ(turnQVRXon(), 0);
    EXPECT_EQ(qvr_env_count(), 1);
    EXPECT_TRUE(libraryInitialised());
    EXPECT_EQ(turnQVRXoff(1), 0);
    EXPECT_EQ(qvr_env_count(), 0);
    EXPECT_FALSE(libraryInitialised());
    EXPECT_EQ(turnQVRXoff(1), 0);
    EXPECT_EQ(qvr_env_count(), 0);
}

// Problems can outlive the environment, so the stop has to clear the handle in each live one;
// otherwise its destruction would later use a handle the library has dropped.
TEST(Environment, StopReleasesTheHandlesOfEveryLiveProblem)
{
    stopEnvironment();
    ASSERT_EQ(turnQVRXon(), 0);
    PyObject *objects[2];
    QVRXprob handles[2];
    for (int k = 0; k < 2; ++k) {
        objects[k] = bareProblem();
        problem_s *p = reinterpret_cast<problem_s *>(objects[k]);
        ASSERT_EQ(QVRXcreateprob(&p->prob), 0);
        // Kept apart because the stop sets the field in the problem to null.
        handles[k] = p->prob;
    }
    turnQVRXoff(1);
    const char *name = nullptr;
    for (int k = 0; k < 2; ++k) {
        problem_s *p = reinterpret_cast<problem_s *>(objects[k]);
        EXPECT_EQ(p->prob, nullptr);
        EXPECT_EQ(checkProblemIsInitialized(p), -1);
        EXPECT_EQ(takeError(qpy_model_exc), "Problem is not initialized");
        /* The library no longer knows the handle. */
        ASSERT_EQ(turnQVRXon(), 0);
        // The library has to be running to be asked about a handle, hence the start just before
        // and the stop after it.
        EXPECT_NE(QVRXgetobjecttypename(handles[k], &name), 0);
        stopEnvironment();
    }
    /* Released problems go without touching a handle. */
    Py_DECREF(objects[0]);
    Py_DECREF(objects[1]);
    EXPECT_FALSE(PyErr_Occurred());
}

TEST(Environment, NonlinearComponentAbsent)
{
    for (const char *code : {"4", "352"}) {
        // The recorded state outlasts a stop, so the body runs isolated from the other tests. Its
        // return value names the step that failed; 0 means success.
        EXPECT_ISOLATED([code] {
            setenv("QVRX_TEST_QSLPINIT", code, 1);
            // A missing nonlinear component is no error: the start succeeds and only the state
            // tells.
            if (turnQVRXon() != 0 || qvr_nl_state() != QVR_NL_ABSENT) return 1;
            /* Only the optimizer's own list is read; the module's value of
             * the nonlinear postsolve stays without a table entry. */
            if (value(qvr_py_env.ctrl_table, "feastol") != "(7003, 2, 0)") return 2;
            if (value(qvr_py_env.ctrl_table, "qslp_postsolve") != "absent") return 3;
            if (value(qvr_py_env.ctrl_values, "qslp_postsolve") != "1") return 4;
            /* The state stays known: a later start does not ask again. */
            turnQVRXoff(1);
            unsetenv("QVRX_TEST_QSLPINIT");
            // The variable is gone by now, so this shows that the remembered state is used.
            if (turnQVRXon() != 0 || qvr_nl_state() != QVR_NL_ABSENT) return 5;
            return 0;
        });
    }
}

// Code 7 is a real failure, in contrast to the two codes above: the start raises, and the parts
// already brought up are taken down again.
TEST(Environment, NonlinearStartFailureUndoesTheStart)
{
    EXPECT_ISOLATED([] {
        setenv("QVRX_TEST_QSLPINIT", "7", 1);
        if (turnQVRXon() != -1) return 1;
        if (takeError(qpy_interf_exc) != "Error initializing QSLP environment") return 2;
        // The library was already initialised when the nonlinear part failed, so both the count
        // and the library itself have to be back to stopped.
        if (qvr_env_count() != 0 || libraryInitialised()) return 3;
        if (PyDict_Size(qvr_py_env.attr_table) != 0) return 4;
        unsetenv("QVRX_TEST_QSLPINIT");
        // The failure is not remembered as absence: the next start asks again and finds the
        // component.
        return turnQVRXon() == 0 && qvr_nl_state() == QVR_NL_AVAILABLE ? 0 : 5;
    });
}

TEST(ModuleControls, SetdefaultcontrolAndSetdefaultsForgetTheModulesValues)
{
    PyObject *module = quarvolibModule();
    // Returns whether the call succeeded and leaves an exception set, so the test can read it with
    // takeError.
    auto call = [module](const char *function, const char *argument) {
        PyObject *result = argument != nullptr ? PyObject_CallMethod(module, function, "s", argument)
                                               : PyObject_CallMethod(module, function, nullptr);
        Py_XDECREF(result);
        return result != nullptr;
    };
    PyObject *half = PyFloat_FromDouble(0.5);
    // The values are put into the dictionary directly, because only forgetting them is tested
    // here.
    PyDict_SetItemString(qvr_py_env.ctrl_values, "feastol", half);
    PyDict_SetItemString(qvr_py_env.ctrl_values, "presolve", half);
    // The name is given in upper case but stored in lower case, so the function has to convert it
    // before the lookup.
    EXPECT_TRUE(call("setdefaultcontrol", "FEASTOL"));
    EXPECT_EQ(value(qvr_py_env.ctrl_values, "feastol"), "absent");
    EXPECT_EQ(value(qvr_py_env.ctrl_values, "presolve"), "0.5");
    /* A name never set is no error; a name in mixed case is. */
    EXPECT_TRUE(call("setdefaultcontrol", "feastol"));
    EXPECT_FALSE(call("setdefaultcontrol", "PreSolve"));
    EXPECT_EQ(takeError(qpy_model_exc), "Control or attribute is neither all-lower nor all-upper case");
    // The refused name must not have removed anything.
    EXPECT_EQ(value(qvr_py_env.ctrl_values, "presolve"), "0.5");
    EXPECT_TRUE(call("setdefaults", nullptr));
    // Setdefaults empties the whole dictionary, including entries this test did not put there.
    EXPECT_EQ(PyDict_Size(qvr_py_env.ctrl_values), 0);
    Py_DECREF(half);
}

} // namespace
