/* The frame of every optimisation: interrupts from another thread and from
 * SIGINT, the test hooks (a sleep before the solve, a thread of the
 * solve's own, the write-back cells), and one optimisation per problem. */
#include <signal.h>

#include <cmath>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "qvrxCallbacks.h"
#include "qvrxFixture.h"

namespace {

/* What a message callback saw: the threads its lines came from, and an
 * action run once, on the first line (the optimisation's opening line). */
struct Watch {
    std::set<std::thread::id> threads;
    int lines = 0;
    std::function<void(QVRXprob)> onOpening;
};

void watch(QVRXprob prob, void *data, const char *msg, int, int)
{
    if (msg == nullptr) return;
    Watch &w = *static_cast<Watch *>(data);
    w.threads.insert(std::this_thread::get_id());
    if (w.lines++ == 0 && w.onOpening) w.onOpening(prob);
}

class Hooks : public QvrxProblem {
protected:
    void SetUp() override
    {
        QvrxProblem::SetUp();
        loadWyndor();
        ASSERT_EQ(QVRXaddcbmessage(prob, watch, &seen, 0), 0);
    }
    void expectStopped(int reason)
    {
        EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_STOPPED);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_UNFINISHED);
        EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), reason);
    }
    void expectOptimal()
    {
        EXPECT_EQ(attr(QVRX_IATTR_SOLVESTATUS), QVRX_SOLVESTATUS_COMPLETED);
        EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
        EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), 0);
        EXPECT_NEAR(dbl(QVRX_DATTR_LPOBJVAL), 36.0, 1e-9);
    }
    Watch seen;
};

/* If an interrupt were lost, these sleeps would end the solve after a
 * minute with the optimal status, and the checks would fail: no test here
 * depends on how long anything takes. */
constexpr int kLongSleepMs = 60000;

TEST_F(Hooks, AnInterruptFromAnotherThreadStopsASleepingSolve)
{
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTSLEEP, kLongSleepMs), 0);
    std::promise<void> started;
    seen.onOpening = [&](QVRXprob) { started.set_value(); };
    std::thread other([&] {
        started.get_future().wait();
        EXPECT_EQ(QVRXinterrupt(prob, QVRX_STOP_USER), 0);
    });
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    other.join();
    expectStopped(QVRX_STOP_USER);
    EXPECT_EQ(attr(QVRX_IATTR_SOLSTATUS), QVRX_SOLSTATUS_NOTFOUND);

    /* The next solve starts afresh, and an interrupt while nothing runs is
     * forgotten by it. */
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTSLEEP, 0), 0);
    ASSERT_EQ(QVRXinterrupt(prob, QVRX_STOP_USER), 0);
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    expectOptimal();
}

TEST_F(Hooks, SigintDuringASolveBecomesAnInterruptAndTheActionComesBack)
{
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTSLEEP, kLongSleepMs), 0);
    bool caught = false;
    seen.onOpening = [&](QVRXprob) {
        struct sigaction during;
        sigaction(SIGINT, nullptr, &during);
        caught = during.sa_handler != SIG_DFL;
        raise(SIGINT); /* the default action would end the test program */
    };
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_TRUE(caught);
    expectStopped(QVRX_STOP_CTRLC);
    struct sigaction after;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_DFL);

    /* A process that ignores SIGINT keeps ignoring it, also during solves. */
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTSLEEP, 0), 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, nullptr), 0);
    seen.lines = 0;
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    expectOptimal();
    ASSERT_EQ(sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(sigaction(SIGINT, &before, nullptr), 0);
}

TEST_F(Hooks, TheThreadHookPrintsEveryLineOfASolveFromAFreshThread)
{
    QvrxTestGlobalLog global = {};
    ASSERT_EQ(QVRX_ge_addcbmsghandler(qvrxTestGlobal, &global, 0), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    expectOptimal();
    EXPECT_EQ(seen.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    void *callerThread = global.thread;

    seen.threads.clear();
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTTHREAD, 1), 0);
    ASSERT_EQ(QVRXlpoptimize(prob, ""), 0);
    expectOptimal();
    ASSERT_EQ(seen.threads.size(), 1u);
    EXPECT_NE(*seen.threads.begin(), std::this_thread::get_id());
    EXPECT_NE(global.thread, callerThread);
    EXPECT_EQ(global.object, prob);
    ASSERT_EQ(QVRX_ge_removecbmsghandler(qvrxTestGlobal, &global), 0);
}

TEST_F(Hooks, TheWriteBackCellsAreNaNUntilACallbackWritesAndOnlyCellsCanBeSelected)
{
    for (int cell = 1; cell < QVRX_TESTWB_COUNT; ++cell) {
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, cell), 0);
        EXPECT_TRUE(std::isnan(dbl(QVRX_DATTR_TESTWRITEBACK))) << cell;
    }
    for (int cell : {0, QVRX_TESTWB_COUNT}) {
        ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_TESTWRITEBACK, cell), 0);
        double v = 0;
        EXPECT_EQ(QVRXgetdblattrib(prob, QVRX_DATTR_TESTWRITEBACK, &v), QVRX_ERR_ARGUMENT) << cell;
        EXPECT_NE(error().find("no write-back cell"), std::string::npos);
    }
    int id = 0, type = 0;
    ASSERT_EQ(QVRXgetattribinfo(prob, "testwritebackvalue", &id, &type), 0);
    EXPECT_EQ(id, QVRX_DATTR_TESTWRITEBACK);
    EXPECT_EQ(type, QVRX_TYPE_DOUBLE);
}

TEST_F(Hooks, ASecondOptimisationOfTheSameProblemIsRefusedWhileTheFirstRuns)
{
    int nested = -1;
    seen.onOpening = [&](QVRXprob p) { nested = QVRXlpoptimize(p, ""); };
    EXPECT_EQ(QVRXlpoptimize(prob, ""), 0);
    EXPECT_EQ(nested, QVRX_ERR_ARGUMENT);
    expectOptimal();
    EXPECT_NE(error().find("being optimised already"), std::string::npos);
}

} // namespace
