/* Task intake and its error texts, the operations of running tasks,
 * failures inside a search, and the interrupt handler's installation. */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <new>
#include <omp.h>
#include <stdexcept>

#include "context/zlvRecovery.h"
#include "testSupport.h"
#include "treesearch/abstract_machine_global_data.h"
#include "treesearch_test_support.h"

namespace treesearch_test {
namespace {

/* Runs `call` and returns "<kind>: <text>" of what it throws. */
std::string thrown(const std::function<void()> &call)
{
    // The order of the handlers matters: invalid_argument and out_of_range derive from
    // logic_error, and that from exception, so a base class placed earlier would hide the exact
    // kind. Something not derived from std::exception passes through to the caller.
    try {
        call();
    } catch (const std::invalid_argument &e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range &e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::logic_error &e) {
        return std::string("logic_error: ") + e.what();
    } catch (const std::exception &e) {
        return std::string("exception: ") + e.what();
    }
    return "nothing";
}

// Several texts contain task ids, which is why each case gets its own scheduler and counts from 0
// again. A refused task can already have its id in the text, as the cases with a wrong father
// show.
TEST(Scheduler, ErrorTexts)
{
    struct Case {
        const char *name;
        std::function<void(TestScheduler &)> call;
        std::string expected;
    } cases[] = {
        {"null task", [](TestScheduler &s) { s.add_task(nullptr, nullptr); },
         "invalid_argument: Input task must not be 'nullptr'."},
        {"duration 0", [](TestScheduler &s) { s.add_task(nullptr, scripted(s, 0)); },
         "invalid_argument: A task can only target time stamps greater or equal to its starting time stamp + 1. "
         "Added task 0 targets its starting time stamp + 0."},
        {"father waiting, not running",
         [](TestScheduler &s) {
             // The reference is taken before the move, as the pointer is empty afterwards while
             // the object stays at its address. The father takes id 0, so the refused child is
             // reported as '0,0' with id 1.
             auto father = scripted(s, 1);
             ScriptedTask &f = *father;
             s.add_task(nullptr, std::move(father));
             s.add_task(&f, scripted(s, 1));
         },
         "invalid_argument: The father of a task must be a currently running task. Task '0,0', id: '1'. "
         "Father: '0' id '0'."},
        {"father never added",
         [](TestScheduler &s) {
             // This father was never handed to the scheduler, so it still has the empty string id
             // and the id -1, and the refused child is numbered like a first task, '0'.
             ScriptedTask father(s, 1);
             s.add_task(&father, scripted(s, 1));
         },
         "invalid_argument: The father of a task must be a currently running task. Task '0', id: '0'. "
         "Father: '' id '-1'."},
        {"missing time stamp", [](TestScheduler &s) { s.get_time_stamp_data(5); },
         "out_of_range: 'get_time_stamp_data' called for time stamp '5' but doesn't contain it."},
        {"next time stamp before run", [](TestScheduler &s) { s.get_next_time_stamp_data(); },
         "out_of_range: 'get_time_stamp_data' called for time stamp '0' but doesn't contain it."},
        {"operation of a task that is not running",
         [](TestScheduler &s) {
             auto task = scripted(s, 1);
             ScriptedTask &t = *task;
             s.add_task(nullptr, std::move(task));
             s.get_starting_time_stamp_data(t);
         },
         "invalid_argument: 'get_running_task_data' called for task with id '0' and string id '0' which is not "
         "running."},
        {"target moved by 0 inside a task",
         [](TestScheduler &s) {
             // The error is raised inside the running task, so it has to travel through run() to
             // be seen here.
             s.add_task(nullptr, scripted(s, 1, [&s](ScriptedTask &t) { s.change_targeted_time_stamp(t, 0); }));
             s.run();
         },
         "invalid_argument: A task can only change for a targeted time stamps greater or equal to its current "
         "targeted time stamp + 1. Task 0 changed its targeted time stamp to its current time stamp + 0."},
    };
    for (const Case &c : cases) {
        TestScheduler scheduler(TestScheduler::settings(2));
        EXPECT_EQ(thrown([&] { c.call(scheduler); }), c.expected) << c.name;
    }
}

/* Whatever a task throws, the search stops, the other tasks are not
 * started, and run() hands the exception to its caller, which maps it to a
 * return code. */
TEST(Scheduler, ExceptionInATaskStopsTheSearchAndReachesTheCaller)
{
    // The status depends on the type thrown: a failed allocation has its own code, a ZlvFailure
    // passes on the code it carries, and everything else, even a plain int, becomes -600.
    struct Case {
        const char *name;
        std::function<void()> raise;
        int status;
    } cases[] = {
        {"runtime error", [] { throw std::runtime_error("task failed"); }, -600},
        {"allocation failure", [] { throw std::bad_alloc(); }, -503},
        {"library failure", [] { throw ZlvFailure{-522}; }, -522},
        {"anything else", [] { throw 42; }, -600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestScheduler scheduler(TestScheduler::settings(2, 1, dir.file("g")));
        scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
            // Three children are added before the exception, so there is work that could go on.
            // The single finished task and single row below show that none of it was started,
            // while the failing task itself is still counted.
            for (int i = 0; i < 3; ++i) first.add_task(scripted(scheduler, 1));
            c.raise();
        }));
        std::exception_ptr failure;
        try {
            scheduler.run();
        } catch (...) {
            failure = std::current_exception();
        }
        // This must end the test, because failure_status maps a null pointer to 0 and the
        // comparison after it would say nothing about a lost exception.
        ASSERT_TRUE(failure);
        EXPECT_EQ(treesearch::failure_status(failure), c.status);
        EXPECT_TRUE(scheduler.is_stop_requested());
        EXPECT_EQ(scheduler.finished_tasks(), 1);
        EXPECT_EQ(scheduler.rows().size(), 1u);
        // The failed task still gets its row in the file. The leading newline ties the match to
        // the start of a row.
        EXPECT_NE(readFile(dir.file("g_tasks.csv")).find("\n0;0;"), std::string::npos);
    }
    EXPECT_EQ(treesearch::failure_status(nullptr), 0);
}

/* A release step that hands the workers a broken entry once. */
class BrokenRelease : public TestScheduler {
public:
    // Selects which entry is injected: a task that has no node, or a null pointer.
    BrokenRelease(const Settings &s, bool without_node) : TestScheduler(s), without_node_(without_node) {}
    void release_available_tasks() override
    {
        TestScheduler::release_available_tasks();
        // Time stamp 1 is where the child of the first task becomes available, since that task
        // starts at 0 and lasts 1. The flag keeps later releases intact.
        if (current_time_stamp_ != 1 || injected_) return;
        injected_ = true;
        // The entry is put straight into the list, bypassing add_task, which would refuse a null
        // task and give any other one its node.
        current_time_stamp_tasks_.push_back(without_node_ ? scripted(*this, 1) : nullptr);
    }

private:
    bool without_node_;
    bool injected_ = false;
};

/* An exception in the worker's own bookkeeping, outside any task, stops the
 * search the same way. */
TEST(Scheduler, ExceptionInAWorkerReachesTheCaller)
{
    // The child is released together with the broken entry and must not have run by the time the
    // search stops.
    for (bool without_node : {false, true}) {
        BrokenRelease scheduler(TestScheduler::settings(2), without_node);
        bool child_ran = false;
        scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
            first.add_task(scripted(scheduler, 1, [&](ScriptedTask &) { child_ran = true; }));
        }));
        EXPECT_EQ(thrown([&] { scheduler.run(); }),
                  without_node ? "logic_error: Get 'nullptr' from task->get_node()."
                               : "logic_error: Get 'nullptr' from current_time_stamp_tasks_.");
        EXPECT_FALSE(child_ran);
        EXPECT_TRUE(scheduler.is_stop_requested());
    }
}

/* A child starts at its father's targeted time stamp; a first task added
 * without father starts at 0. */
TEST(Scheduler, ChildStartsAtItsFathersTarget)
{
    TempDir dir;
    TestScheduler scheduler(TestScheduler::settings(2, 8, dir.file("g")));
    // The first task runs from 0 to 6, so its child starts at 6 and, with duration 1, ends at 7.
    scheduler.add_task(nullptr, scripted(scheduler, 6, [&](ScriptedTask &first) {
        EXPECT_EQ(scheduler.get_task_position(first), 0);
        const int64_t thread = scheduler.get_task_thread(first);
        EXPECT_TRUE(thread == 0 || thread == 1);
        first.add_task(scripted(scheduler, 1));
    }));
    scheduler.run();
    EXPECT_EQ(timeline(scheduler), (std::vector<std::string>{"0;0;6", "0,0;6;7"}));
}

/* The data a task started at stays available, unchanged, while the clock
 * moves several time stamps on and older records are erased. */
TEST(Scheduler, StartingDataOutlivesLaterPassages)
{
    // The slow task blocks its thread until the chain has advanced, so the chain needs a second
    // thread to run on.
    if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two OpenMP threads";
    TestScheduler scheduler(TestScheduler::settings(2));
    Event chain_reached_3;
    Journal seen;
    scheduler.add_task(nullptr, scripted(scheduler, 1, [&](ScriptedTask &first) {
        // This task covers 1 to 11, while a, b and c cover 1 to 2, 2 to 3 and 3 to 4. The clock
        // can therefore pass several stamps while it is still running.
        first.add_task(scripted(scheduler, 10, [&](ScriptedTask &slow) {
            auto *before = &scheduler.get_starting_time_stamp_data(slow);
            if (!chain_reached_3.wait()) seen.add("passages waited for the slow task");
            auto *after = &scheduler.get_starting_time_stamp_data(slow);
            // Comparing the addresses shows that the record was neither copied nor replaced, and
            // the count of 0 that later passages did not write into it.
            if (before == after && after->solution_pool && after->number_of_processed_nodes == 0)
                seen.add("starting data intact");
        }));
        first.add_task(scripted(scheduler, 1, [&](ScriptedTask &a) {
            a.add_task(scripted(scheduler, 1, [&](ScriptedTask &b) {
                b.add_task(scripted(scheduler, 1, [&](ScriptedTask &c) {
                    // The entry is written before the event is set, which fixes the order of the
                    // two entries expected below. The 4 is not a time stamp, as c starts at 3; c
                    // is the fifth task to start, counted from 0.
                    seen.add("chain at " + std::to_string(scheduler.get_task_position(c)));
                    chain_reached_3.set();
                }));
            }));
        }));
    }));
    scheduler.run();
    EXPECT_EQ(seen.entries(), (std::vector<std::string>{"chain at 4", "starting data intact"}));
}

/* The handler is installed while a scheduler lives, shared by nested ones,
 * and the one it replaced comes back after the last. */
void custom_handler(int) {}

// With a null new action, sigaction only reports the current handler and changes nothing.
sighandler_t current_handler()
{
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}

// The outer scheduler is destroyed first on purpose. If each one restored what it had found, the
// handler would vanish while the inner one still lives; it must stay until the last is gone.
TEST(Scheduler, InterruptHandlerIsRestoredAfterTheLastScheduler)
{
    sighandler_t previous = signal(SIGINT, custom_handler);
    {
        auto outer = std::make_unique<TestScheduler>(TestScheduler::settings(1));
        const sighandler_t installed = current_handler();
        EXPECT_NE(installed, custom_handler);
        EXPECT_NE(installed, SIG_DFL);
        auto inner = std::make_unique<TestScheduler>(TestScheduler::settings(1));
        outer.reset();
        EXPECT_EQ(current_handler(), installed);
        inner.reset();
        EXPECT_EQ(current_handler(), custom_handler);
    }
    // Signal handlers belong to the whole process, so the one from before the test is put back for
    // the tests that follow.
    signal(SIGINT, previous);
}

} // namespace
} // namespace treesearch_test
