/* SIGINT around optimisations: the caller's handler outside them, the
 * library's own inside (it stops the optimisation), and never Clp's, which
 * Clp would install for its initial solves: process-wide, over a static
 * pointer to one model, with a stop that reads as an iteration limit. */
#include <signal.h>

#include <atomic>
#include <thread>

#include "qvrxFixture.h"

namespace {

extern "C" void callersHandler(int) {}

using Handler = void (*)(int);

Handler current()
{
    struct sigaction a;
    sigaction(SIGINT, nullptr, &a);
    return a.sa_handler;
}

TEST_F(QvrxProblem, OptimisationsNeverLeaveSigintToClp)
{
    struct sigaction mine, before;
    mine.sa_handler = callersHandler;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    /* Seen while the solves run: the library's handler, and possibly the
     * caller's before and after each; anything else is Clp's. */
    std::atomic<bool> done{false};
    std::atomic<int> foreign{0}, ours{0};
    Handler frames = nullptr;
    std::thread watcher([&] {
        while (!done.load()) {
            const Handler h = current();
            if (h == callersHandler) continue;
            if (frames == nullptr) frames = h;
            if (h == frames) ++ours;
            else ++foreign;
        }
    });
    /* Fresh loads: each is Clp's initial solve, dual, primal and barrier. */
    for (const char *flags : {"d", "p", "b", "d", "p", "b"}) {
        ASSERT_EQ(QVRXreadprob(prob, (kSamples + "e226.mps").c_str(), ""), 0) << error();
        ASSERT_EQ(QVRXlpoptimize(prob, flags), 0) << error();
        EXPECT_EQ(attr(QVRX_IATTR_STOPSTATUS), 0);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_GT(ours.load(), 0);
    EXPECT_EQ(current(), callersHandler);
    sigaction(SIGINT, &before, nullptr);
}

} // namespace
