/* interrupt_signal.cpp -- the interrupt handler of the tree search.
 *
 * A signal handler may run in any thread, between any two instructions, so
 * it only stores into a lock-free atomic and, on the second interrupt,
 * writes the end of line with write(2) and leaves with _exit(): stream
 * output, flushing and exit() are not safe there. */
#include "treesearch/interrupt_signal.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

#include "treesearch/abstract_machine_global_data.h"

namespace treesearch {

static_assert(std::atomic<int>::is_always_lock_free, "the interrupt flag is written in a signal handler");

std::atomic<int> AbstractMachineGlobalData::interrupt_flag{0};

void AbstractMachineGlobalData::handle_interrupt_signal(int)
{
    if (interrupt_flag.load() == 1) {
        static const char newline = '\n';
        ssize_t written = write(STDOUT_FILENO, &newline, 1);
        (void)written; /* nothing more can be done about a failed write here */
        _exit(1);
    }
    interrupt_flag.store(1);
}

namespace {

std::mutex handler_mutex;
int handler_users = 0;
struct sigaction previous_handler;

extern "C" void interrupt_signal_entry(int signal_number)
{
    AbstractMachineGlobalData::handle_interrupt_signal(signal_number);
}

} // namespace

void acquire_interrupt_handler()
{
    std::lock_guard<std::mutex> lock(handler_mutex);
    if (handler_users++ > 0) return;
    /* A new top-level search: an interrupt that stopped an earlier one is
     * spent. Cleared before the handler goes in, so an interrupt from here
     * on counts for this search. */
    AbstractMachineGlobalData::interrupt_flag.store(0);
    struct sigaction action = {};
    action.sa_handler = interrupt_signal_entry;
    sigemptyset(&action.sa_mask);
    /* Calls of other threads that the signal interrupts carry on. */
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previous_handler);
}

void release_interrupt_handler()
{
    std::lock_guard<std::mutex> lock(handler_mutex);
    if (--handler_users > 0) return;
    sigaction(SIGINT, &previous_handler, nullptr);
}

} // namespace treesearch
