/* Controls and attributes by id and by name, defaults, the nonlinear
 * component's store, and messages: problem callbacks, global handlers, the
 * printing thread, silencing and the log file. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "qvrxCallbacks.h"
#include "qvrxFixture.h"

namespace {

using Controls = QvrxProblem;

// Checks the control and attribute tables against the calls that read and set them, then the
// nonlinear handle built on the same problem, then the path of printed messages. QVRXdumpcontrols
// is the source of lines in the message tests: it prints one line for each control that is off its
// default. The logs are local to a test and their counts add up over successive dumps, so each
// expected number depends on the steps before it. The nonlinear test depends on order too, since
// QSLPinit and QSLPfree move a count that decides whether problems can be made.
TEST_F(Controls, EveryListedNameAgreesWithItsIdAndDefaultsComeBack)
{
    const int *ids = nullptr, *flags = nullptr, *types = nullptr;
    const char *const *names = nullptr, *const *names2 = nullptr;
    ASSERT_EQ(QVRXgetcalist_c(&ids, &names, &flags), 0);
    ASSERT_EQ(QVRXgetcalist_d(&ids, &names2, &types), 0);
    // The pointers themselves are compared: both calls share one name array, so a single k indexes
    // names, flags and ids.
    EXPECT_EQ(names, names2);
    int controls = 0, attributes = 0;
    // An id of 0 ends the list.
    for (int k = 0; ids[k] != 0; ++k) {
        SCOPED_TRACE(names[k]);
        ASSERT_NE(names[k], nullptr);
        const bool isControl = (flags[k] & QVRX_CAFLAG_CONTROL) != 0;
        int id = 0, type = 0;
        /* By name, in either case, the same id and type as the list. */
        std::string upper(names[k]);
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Controls and attributes have separate lookups, so the flag decides which one must know
        // the name.
        ASSERT_EQ((isControl ? QVRXgetcontrolinfo : QVRXgetattribinfo)(prob, upper.c_str(), &id, &type), 0);
        EXPECT_EQ(id, ids[k]);
        // The low three bits carry the type; the control bit lies outside them.
        const int low = flags[k] & 7;
        EXPECT_EQ(type, low == QVRX_CAFLAG_INT ? QVRX_TYPE_INT : low == QVRX_CAFLAG_DOUBLE ? QVRX_TYPE_DOUBLE : QVRX_TYPE_STRING);
        /* Each one reads by id with the getter of its type. */
        int64_t i = 0;
        double d = 0;
        char s[QVRX_MAXSTRINGLENGTH];
        int bytes = 0;
        if (isControl) {
            ++controls;
            // The 64-bit getter is used because the int one refuses a value that does not fit, as
            // checked further down.
            if (low == QVRX_CAFLAG_INT) { EXPECT_EQ(QVRXgetintcontrol64(prob, id, &i), 0); }
            if (low == QVRX_CAFLAG_DOUBLE) { EXPECT_EQ(QVRXgetdblcontrol(prob, id, &d), 0); }
            if (low == QVRX_CAFLAG_STRING) { EXPECT_EQ(QVRXgetstringcontrol(prob, id, s, sizeof s, &bytes), 0); }
        } else {
            ++attributes;
            if (low == QVRX_CAFLAG_INT) { EXPECT_EQ(QVRXgetintattrib64(prob, id, &i), 0); }
            if (low == QVRX_CAFLAG_DOUBLE) { EXPECT_EQ(QVRXgetdblattrib(prob, id, &d), 0); }
            if (low == QVRX_CAFLAG_STRING) { EXPECT_EQ(QVRXgetstringattrib(prob, id, s, sizeof s, &bytes), 0); }
        }
        /* A control by the getter of another type is refused. */
        if (isControl && low != QVRX_CAFLAG_DOUBLE) { EXPECT_EQ(QVRXgetdblcontrol(prob, id, &d), QVRX_ERR_ARGUMENT); }
    }
    // The names end with a null at the same index where the ids end with 0.
    EXPECT_EQ(names[controls + attributes], nullptr);
    EXPECT_GT(controls, 0);
    /* The names the module relies on. */
    int id = 0, type = 0;
    // Literal numbers are expected here, so a renumbered id fails even if the list still agrees
    // with itself.
    ASSERT_EQ(QVRXgetattribinfo(prob, "cols", &id, &type), 0);
    EXPECT_EQ(id, 1214);
    ASSERT_EQ(QVRXgetattribinfo(prob, "rows", &id, &type), 0);
    EXPECT_EQ(id, 1124);
    ASSERT_EQ(QVRXgetcontrolinfo(prob, "feastol", &id, &type), 0);
    EXPECT_EQ(type, QVRX_TYPE_DOUBLE);
    ASSERT_EQ(QVRXgetcontrolinfo(prob, "presolve", &id, &type), 0);
    EXPECT_EQ(type, QVRX_TYPE_INT);
    EXPECT_EQ(QVRXgetattribinfo(prob, "feastol", &id, &type), QVRX_ERR_ARGUMENT); /* a control, not an attribute */

    /* Set, read back, restore one default, then all. */
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_FEASTOL, 1e-4), 0);
    // 2^40 is 1099511627776, far past the largest int, which makes the int getter below refuse it.
    ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_LPITERLIMIT, int64_t(1) << 40), 0);
    ASSERT_EQ(QVRXsetstrcontrol(prob, QVRX_SCTRL_OUTPUTPREFIX, "> "), 0);
    int small = 0;
    EXPECT_EQ(QVRXgetintcontrol(prob, QVRX_ICTRL_LPITERLIMIT, &small), QVRX_ERR_ARGUMENT); /* needs 64 bits */
    double tol = 0;
    // Only this control goes back; the prefix must still read "> " until QVRXsetdefaults.
    ASSERT_EQ(QVRXsetdefaultcontrol(prob, QVRX_DCTRL_FEASTOL), 0);
    ASSERT_EQ(QVRXgetdblcontrol(prob, QVRX_DCTRL_FEASTOL, &tol), 0);
    EXPECT_EQ(tol, 1e-6);
    char prefix[QVRX_MAXSTRINGLENGTH];
    ASSERT_EQ(QVRXgetstrcontrol(prob, QVRX_SCTRL_OUTPUTPREFIX, prefix), 0);
    EXPECT_STREQ(prefix, "> ");
    ASSERT_EQ(QVRXsetdefaults(prob), 0);
    ASSERT_EQ(QVRXgetstrcontrol(prob, QVRX_SCTRL_OUTPUTPREFIX, prefix), 0);
    EXPECT_STREQ(prefix, "");
    ASSERT_EQ(QVRXgetintcontrol(prob, QVRX_ICTRL_LPITERLIMIT, &small), 0);
    EXPECT_EQ(small, 2147483647);
    /* Values refused: a tolerance not positive, a string past its room. */
    EXPECT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_FEASTOL, 0.0), QVRX_ERR_ARGUMENT);
    // This many characters leave no room for the terminator, so it is the shortest string that is
    // too long.
    EXPECT_EQ(QVRXsetstrcontrol(prob, QVRX_SCTRL_OUTPUTPREFIX, std::string(QVRX_MAXSTRINGLENGTH, 'x').c_str()),
              QVRX_ERR_ARGUMENT);
    char fromC[64];
    ASSERT_EQ(qvrxTestFromC(fromC, sizeof fromC), 0);
    EXPECT_STREQ(fromC, names[0]);
}

TEST_F(Controls, NonlinearStoreListsGettersAndThePointerBack)
{
    ASSERT_EQ(QSLPinit(), 0);
    QSLPprob slp = nullptr;
    ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
    // Both list functions have the same signature and the same layout, so one loop checks both.
    for (auto list : {QSLPgetcalist, QSLPgetZLVcalist}) {
        const int *ids = nullptr, *flags = nullptr;
        const char *const *names = nullptr;
        ASSERT_EQ(list(&ids, &names, &flags), 0);
        int seen = 0;
        // This list ends with an empty name, not with a null pointer as the problem's own list
        // does.
        for (int k = 1; names[k][0] != '\0'; ++k, ++seen) { /* the first entry is skipped */
            SCOPED_TRACE(names[k]);
            int code = 0;
            ASSERT_EQ(QSLPcontrolcode(names[k], &code), 0);
            // The code found by name is the same bit set as the list's flags, so it can choose the
            // getter below.
            EXPECT_EQ(code, flags[k]);
            int i = 0;
            double d = 0;
            char s[QVRX_MAXSTRINGLENGTH];
            const bool control = code & QSLP_CODE_CONTROL;
            if (code & QSLP_CODE_INT) { EXPECT_EQ((control ? QSLPgetintcontrol : QSLPgetintattrib)(slp, ids[k], &i), 0); }
            if (code & QSLP_CODE_DOUBLE) { EXPECT_EQ((control ? QSLPgetdblcontrol : QSLPgetdblattrib)(slp, ids[k], &d), 0); }
            // Strings are read here only for attributes; a string control is checked by its code
            // alone.
            if ((code & QSLP_CODE_STRING) && !control) { EXPECT_EQ(QSLPgetstrattrib(slp, ids[k], s), 0); }
        }
        EXPECT_GT(seen, 0);
    }
    ASSERT_EQ(QSLPsetintcontrol(slp, QSLP_ICTRL_ECHO, 0), 0);
    ASSERT_EQ(QSLPsetdblcontrol(slp, QSLP_DCTRL_OBJSENSE, -1.0), 0);
    // The refused value must leave -1.0 in place, which the copy into other confirms later.
    EXPECT_EQ(QSLPsetdblcontrol(slp, QSLP_DCTRL_OBJSENSE, 0.5), QVRX_ERR_ARGUMENT);
    int code = 0;
    char text[QVRX_MAXMESSAGELENGTH];
    ASSERT_EQ(QSLPgetlasterror(slp, &code, text), 0);
    EXPECT_EQ(code, QVRX_ERR_ARGUMENT);
    EXPECT_NE(std::strstr(text, "neither 1 nor -1"), nullptr);
    void *back = nullptr;
    ASSERT_EQ(QSLPgetptrattrib(slp, QSLP_PATTR_QVRXPROB, &back), 0);
    EXPECT_EQ(back, prob);
    int rows = -1;
    loadBase();
    // The rows are loaded after slp was made, so 3 shows that slp reads the problem's present
    // state.
    ASSERT_EQ(QSLPgetintattrib(slp, QSLP_IATTR_ROWS, &rows), 0);
    EXPECT_EQ(rows, 3);
    const char *type = nullptr;
    ASSERT_EQ(QVRXgetobjecttypename(slp, &type), 0);
    EXPECT_STREQ(type, "QSLPprob");
    /* A copy of controls, and a failure kept by the handle it was called on. */
    QSLPprob other = nullptr;
    ASSERT_EQ(QSLPcreateprob(&other, &prob), 0);
    // The destination comes first: other receives the -1.0 set on slp.
    ASSERT_EQ(QSLPcopycontrols(other, slp), 0);
    double sense = 0;
    ASSERT_EQ(QSLPgetdblcontrol(other, QSLP_DCTRL_OBJSENSE, &sense), 0);
    EXPECT_EQ(sense, -1.0);
    EXPECT_EQ(QSLPwriteprob(other, "", ""), QVRX_ERR_ARGUMENT);
    // The text names the call that failed, and it is read from other, not from slp.
    ASSERT_EQ(QSLPgetlasterror(other, &code, text), 0);
    EXPECT_STREQ(text, "QSLPwriteprob: no file name");
    EXPECT_EQ(QSLPdestroyprob(other), 0);
    EXPECT_EQ(QSLPdestroyprob(slp), 0);
    /* Initialisations are counted: after a second one, the first free
     * leaves the component usable, the second ends it, a third fails. */
    ASSERT_EQ(QSLPinit(), 0);
    EXPECT_EQ(QSLPfree(), 0);
    // The count went from 2 to 1, so creation still works; the next free brings it to 0.
    ASSERT_EQ(QSLPcreateprob(&slp, &prob), 0);
    EXPECT_EQ(QSLPdestroyprob(slp), 0);
    EXPECT_EQ(QSLPfree(), 0);
    EXPECT_EQ(QSLPfree(), QVRX_ERR_NOTINIT);
    /* Without an initialisation no nonlinear problem is made; a test can
     * make the component absent. */
    EXPECT_EQ(QSLPcreateprob(&slp, &prob), QVRX_ERR_NOTINIT);
    ::setenv("QVRX_TEST_QSLPINIT", "352", 1);
    // The variable's number comes back as the status. It is unset afterwards because the
    // environment belongs to the whole process and would affect later tests.
    EXPECT_EQ(QSLPinit(), 352);
    ::unsetenv("QVRX_TEST_QSLPINIT");
}

using Messages = QvrxProblem;

TEST_F(Messages, EveryPrintedLineReachesTheProblemAndTheGlobalHandlers)
{
    // The empty braces zero the counters, which the callbacks only ever increase.
    QvrxTestLog log{};
    QvrxTestGlobalLog global{};
    ASSERT_EQ(QVRXaddcbmessage(prob, qvrxTestMessage, &log, 1), 0);
    ASSERT_EQ(QVRX_ge_addcbmsghandler(qvrxTestGlobal, &global, 1), 0);
    ASSERT_EQ(QVRXsetdblcontrol(prob, QVRX_DCTRL_FEASTOL, 1e-4), 0);
    ASSERT_EQ(QVRXsetstrcontrol(prob, QVRX_SCTRL_OUTPUTPREFIX, "[p] "), 0);
    ASSERT_EQ(QVRXdumpcontrols(prob), 0);
    /* Two non-default controls: two lines with the prefix, then a flush. */
    EXPECT_EQ(log.lines, 2);
    EXPECT_EQ(log.flushes, 1);
    EXPECT_EQ(log.prob, prob);
    EXPECT_EQ(log.lastType, 1);
    // The prefix is itself one of the changed controls, so "[p] " appears twice: in front of the
    // line and as the printed value.
    EXPECT_STREQ(log.last, "[p] outputprefix = [p] ");
    EXPECT_EQ(global.lines, 2);
    EXPECT_EQ(global.object, prob);
    EXPECT_GT(global.code, 0);
    const char *type = nullptr;
    ASSERT_EQ(QVRXgetobjecttypename(global.object, &type), 0);
    EXPECT_STREQ(type, "QVRXprob");
    // Saved now, because the next dump overwrites global.thread.
    void *mainThread = global.thread;

    /* From a thread of its own the lines arrive on that thread. */
    std::thread t([&] { EXPECT_EQ(QVRXdumpcontrols(prob), 0); });
    // The join must come before the logs are read, since the callbacks write to them on the other
    // thread without a lock.
    t.join();
    EXPECT_EQ(log.lines, 4);
    EXPECT_EQ(global.lines, 4);
    EXPECT_NE(global.thread, mainThread);

    /* A silenced message code, then output off: nothing reaches anyone. */
    ASSERT_EQ(QVRXsetmessagestatus(prob, 1, 0), 0);
    // Starting from -1 proves that the 0 was written by the call.
    int status = -1;
    ASSERT_EQ(QVRXgetmessagestatus(prob, 1, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(QVRXdumpcontrols(prob), 0);
    EXPECT_EQ(log.lines, 4);
    // The message code is switched on again first, so the silence that follows is due to the
    // output control alone.
    ASSERT_EQ(QVRXsetmessagestatus(prob, 1, 1), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 0), 0);
    ASSERT_EQ(QVRXdumpcontrols(prob), 0);
    EXPECT_EQ(log.lines, 4);
    EXPECT_EQ(global.lines, 4);

    /* Removal by function and data. */
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_OUTPUTLOG, 1), 0);
    ASSERT_EQ(QVRXremovecbmessage(prob, qvrxTestMessage, &log), 0);
    // This handler is not tied to prob and holds the address of a local, so it must be gone before
    // the test returns.
    ASSERT_EQ(QVRX_ge_removecbmsghandler(qvrxTestGlobal, &global), 0);
    ASSERT_EQ(QVRXdumpcontrols(prob), 0);
    EXPECT_EQ(log.lines, 4);
    EXPECT_EQ(global.lines, 4);
}

TEST_F(Messages, CallbacksRunByPriorityThenRegistrationAndTheLogFileGetsEveryLine)
{
    QvrxTestLog log{};
    // b has priority 5 and runs first; a and c share priority 1 and keep their order of
    // registration, which gives "bac".
    QvrxTestTag a{'a', &log}, b{'b', &log}, c{'c', &log};
    ASSERT_EQ(QVRXaddcbmessage(prob, qvrxTestTagged, &a, 1), 0);
    ASSERT_EQ(QVRXaddcbmessage(prob, qvrxTestTagged, &b, 5), 0);
    ASSERT_EQ(QVRXaddcbmessage(prob, qvrxTestTagged, &c, 1), 0);
    // One changed control gives one line, so each tag appears once; the tagged callback ignores
    // flushes.
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_PRESOLVE, 0), 0);
    char dir[] = "/tmp/qvrxlogXXXXXX";
    // mkdtemp writes the final name over the X characters, so dir must be a writable array.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/run.log";
    ASSERT_EQ(QVRXsetlogfile(prob, path.c_str()), 0);
    ASSERT_EQ(QVRXdumpcontrols(prob), 0);
    EXPECT_STREQ(log.order, "bac");
    // Closed before the file is read, so the line is no longer held in a buffer.
    ASSERT_EQ(QVRXsetlogfile(prob, ""), 0); /* closes it */
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "presolve = 0");
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(dir);
    // A directory that does not exist must be reported by the call itself, not at the first
    // printed line.
    EXPECT_EQ(QVRXsetlogfile(prob, "/nonexistent/dir/x.log"), QVRX_ERR_FILE);
}

} // namespace
