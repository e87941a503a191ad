/*
 * outputTest.cpp -- the module's printers on sys.stdout, called from
 * threads that never ran Python code: a thread the optimizer starts for a
 * solve, and a plain thread of this program.
 */
#include <string.h>

#include <string>
#include <thread>

#include "core/coreErrors.h"
#include "core/coreOutput.h"
#include "embeddedSupport.h"
#include "init/initEnvironment.h"
#include "qvrx.h"

namespace {

/* The printing a problem's own message callback does. */
std::thread::id gPrintingThread;
void printProblemLine(QVRXprob, void *, const char *msg, int, int msgtype)
{
    gPrintingThread = std::this_thread::get_id();
    if (msgtype > 0)
        qvr_py_print_general(msg);
    else
        qvr_py_flush_stdout();
}

TEST(Output, LinesPrintedOnAThreadTheOptimizerStartedReachSysStdout)
{
    CapturedStdout out;
    ASSERT_EQ(turnQVRXon(), 0);
    QVRXprob prob = nullptr;
    ASSERT_EQ(QVRXcreateprob(&prob), 0);
    ASSERT_EQ(QVRXaddcbmessage(prob, printProblemLine, nullptr, 1), 0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTTHREAD, 1), 0);
    gPrintingThread = std::this_thread::get_id();
    int rc;
    {
        qo_GilReleased nogil;
        rc = QVRXlpoptimize(prob, "");
    }
    EXPECT_EQ(rc, 0);
    const std::string text = out.text();
    EXPECT_EQ(text.rfind("LP ", 0), 0u) << text;
    EXPECT_NE(text.find("0 rows, 0 columns"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    /* The flush that ends the solve comes from the calling thread. */
    EXPECT_EQ(out.flushes(), "1");
    QVRXdestroyprob(prob);

    /* The opening line came from the solve's own thread. */
    ASSERT_EQ(QVRXcreateprob(&prob), 0);
    std::thread::id opener;
    ASSERT_EQ(QVRXaddcbmessage(
                  prob,
                  [](QVRXprob, void *data, const char *, int, int msgtype) {
                      if (msgtype > 0) *static_cast<std::thread::id *>(data) = std::this_thread::get_id();
                  },
                  &opener, 1),
              0);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTTHREAD, 1), 0);
    {
        qo_GilReleased nogil;
        QVRXlpoptimize(prob, "");
    }
    EXPECT_NE(opener, std::this_thread::get_id());
    QVRXdestroyprob(prob);
}

TEST(Output, GlobalMessagesFromAnyThread)
{
    CapturedStdout out;
    ASSERT_EQ(turnQVRXon(), 0);
    QVRXprob prob = nullptr;
    ASSERT_EQ(QVRXcreateprob(&prob), 0);
    auto onThread = [](const void *object, const char *msg, int msgcode) {
        qo_GilReleased nogil;
        std::thread t([&] { qvr_py_print(object, nullptr, nullptr, msg, msgcode > 0 ? 1 : 0, msgcode); });
        t.join();
    };
    onThread(nullptr, "from the environment", 5);
    /* A problem's message is the problem's to print. */
    onThread(prob, "from a problem", 5);
    onThread(nullptr, nullptr, 0);
    EXPECT_EQ(out.text(), "from the environment\n");
    EXPECT_EQ(out.flushes(), "1");

    PyObject *module = quarvolibModule();
    Py_XDECREF(PyObject_CallMethod(module, "setOutputEnabled", "O", Py_False));
    onThread(nullptr, "silenced", 5);
    onThread(nullptr, nullptr, 0);
    Py_XDECREF(PyObject_CallMethod(module, "setOutputEnabled", "O", Py_True));
    EXPECT_EQ(out.text(), "from the environment\n");
    EXPECT_EQ(out.flushes(), "1");

    /* Lines longer than the interpreter's 1000-byte formatted writes. */
    const std::string longLine(3000, 'x');
    onThread(nullptr, longLine.c_str(), 5);
    EXPECT_EQ(out.text(), "from the environment\n" + longLine + "\n");
    QVRXdestroyprob(prob);
    EXPECT_FALSE(PyErr_Occurred());
}

} // namespace
