/* The BLAS's thread count during solves: read from OpenBLAS itself inside
 * the solves' callbacks, for the values of the threads control, on the
 * search's worker thread, and while two solves with different controls
 * overlap on two threads. */
#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qvrxFixture.h"

namespace {

/* OpenBLAS's own controls, as the process holds them; none with another BLAS. */
struct OpenBlas {
    void (*set)(int) = nullptr;
    int (*get)(void) = nullptr;
    int (*processors)(void) = nullptr;
    OpenBlas()
    {
        set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
        get = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
        processors = reinterpret_cast<int (*)(void)>(dlsym(RTLD_DEFAULT, "openblas_get_num_procs"));
    }
    bool present() const { return set != nullptr && get != nullptr && processors != nullptr; }
};

const OpenBlas kBlas;

/* Puts the count the test found back, whatever the test left. */
class BlasThreads : public QvrxProblem {
protected:
    void SetUp() override
    {
        if (!kBlas.present()) GTEST_SKIP() << "the BLAS has no thread controls";
        QvrxProblem::SetUp();
        saved_ = kBlas.get();
        /* A count none of the cases asks for, so that its return shows. */
        kBlas.set(2);
    }
    void TearDown() override
    {
        if (saved_ > 0) kBlas.set(saved_);
        QvrxProblem::TearDown();
    }
    int processors() const { return std::max(1, kBlas.processors()); }

private:
    int saved_ = 0;
};

int readCountLp(QVRXprob, void *data)
{
    *static_cast<int *>(data) = kBlas.get();
    return 0;
}

void readCountNode(QVRXprob, void *data, int *)
{
    *static_cast<int *>(data) = kBlas.get();
}

TEST_F(BlasThreads, FollowTheThreadsControlForTheSolveAndComeBackAfter)
{
    struct Case {
        int64_t threads;
        int want;
    };
    const int all = processors();
    /* Below 2 the control means one thread; more than the processors
     * means all of them. */
    const Case cases[] = {{1, 1}, {4, std::min(4, all)}, {0, 1}, {-3, 1}, {1000000, all}};
    for (const char *flags : {"", "b"}) {
        for (const Case &k : cases) {
            loadWyndor();
            ASSERT_EQ(QVRXsetintcontrol64(prob, QVRX_ICTRL_THREADS, k.threads), 0);
            int seen = -1;
            ASSERT_EQ(QVRXaddcblplog(prob, readCountLp, &seen, 0), 0);
            ASSERT_EQ(QVRXlpoptimize(prob, flags), 0);
            ASSERT_EQ(QVRXremovecblplog(prob, readCountLp, &seen), 0);
            EXPECT_EQ(attr(QVRX_IATTR_LPSTATUS), QVRX_LP_OPTIMAL);
            EXPECT_EQ(seen, k.want) << "threads " << k.threads << ", flags '" << flags << "'";
            EXPECT_EQ(kBlas.get(), 2) << "after threads " << k.threads;
        }
    }
}

TEST_F(BlasThreads, TheSearchOnItsWorkerThreadRunsAtTheControlsCount)
{
    /* max x + y, 2x + 2y <= 3, x and y integer: the root LP is fractional. */
    const double rhs[] = {3}, obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
    const int64_t start[] = {0, 1, 2};
    const int rowind[] = {0, 0};
    const double val[] = {2, 2};
    ASSERT_EQ(QVRXloadlp64(prob, "pair", 2, 1, "L", rhs, nullptr, obj, start, nullptr, rowind, val, lb, ub), 0);
    ASSERT_EQ(QVRXchgobjsense(prob, -1), 0);
    const int cols[] = {0, 1};
    ASSERT_EQ(QVRXchgcoltype(prob, 2, cols, "II"), 0);
    const int want = std::min(3, processors());
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, 3), 0);
    int seen = -1;
    ASSERT_EQ(QVRXaddcboptnode(prob, readCountNode, &seen, 0), 0);
    ASSERT_EQ(QVRXmipoptimize(prob, ""), 0);
    EXPECT_EQ(attr(QVRX_IATTR_MIPSTATUS), QVRX_MIP_OPTIMAL);
    EXPECT_EQ(dbl(QVRX_DATTR_MIPOBJVAL), 1.0);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(kBlas.get(), 2);
}

/* The steps of two overlapping solves, each waited for at most a minute
 * (a step that never comes fails the test instead of hanging it). */
struct Steps {
    std::mutex lock;
    std::condition_variable changed;
    bool aInside = false, bRead = false, aSawB = false, bDone = false;
    int aAlone = -1, aWithB = -1, aAfterB = -1, b = -1;
    bool waitFor(bool Steps::*flag)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return this->*flag; });
    }
    void mark(bool Steps::*flag)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            this->*flag = true;
        }
        changed.notify_all();
    }
};

int solveA(QVRXprob, void *data)
{
    Steps &s = *static_cast<Steps *>(data);
    s.aAlone = kBlas.get();
    s.mark(&Steps::aInside);
    if (s.waitFor(&Steps::bRead)) s.aWithB = kBlas.get();
    s.mark(&Steps::aSawB);
    if (s.waitFor(&Steps::bDone)) s.aAfterB = kBlas.get();
    return 0;
}

int solveB(QVRXprob, void *data)
{
    Steps &s = *static_cast<Steps *>(data);
    s.b = kBlas.get();
    s.mark(&Steps::bRead);
    /* B's solve goes on until A has looked. */
    s.waitFor(&Steps::aSawB);
    return 0;
}

TEST_F(BlasThreads, OverlappingSolvesRunAtTheSmallestCountUntilEachEnds)
{
    if (processors() < 4) GTEST_SKIP() << "fewer than 4 processors";
    QVRXprob other = nullptr;
    ASSERT_EQ(QVRXcreateprob(&other), 0);
    loadWyndor();
    std::swap(prob, other);
    loadWyndor();
    std::swap(prob, other);
    ASSERT_EQ(QVRXsetintcontrol(prob, QVRX_ICTRL_THREADS, 4), 0);
    ASSERT_EQ(QVRXsetintcontrol(other, QVRX_ICTRL_THREADS, 1), 0);
    Steps s;
    ASSERT_EQ(QVRXaddcblplog(prob, solveA, &s, 0), 0);
    ASSERT_EQ(QVRXaddcblplog(other, solveB, &s, 0), 0);
    int rcA = -1;
    std::thread a([&] { rcA = QVRXlpoptimize(prob, ""); });
    /* No assertion may leave before the join. */
    if (s.waitFor(&Steps::aInside)) EXPECT_EQ(QVRXlpoptimize(other, ""), 0);
    else ADD_FAILURE() << "the first solve never reached its callback";
    s.mark(&Steps::bDone);
    a.join();
    EXPECT_EQ(rcA, 0);
    EXPECT_EQ(s.aAlone, 4);
    EXPECT_EQ(s.b, 1);
    EXPECT_EQ(s.aWithB, 1);
    EXPECT_EQ(s.aAfterB, 4);
    EXPECT_EQ(kBlas.get(), 2);
    QVRXdestroyprob(other);
}

} // namespace
