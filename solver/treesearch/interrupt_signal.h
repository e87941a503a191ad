/* interrupt_signal.h -- the process's interrupt handler while searches live.
 *
 * Searches can be nested (a task may run a search of its own) and can run
 * side by side, so the handler is shared: the first scheduler to be built
 * installs it (and clears the interrupt flag left by earlier searches)
 * and keeps the handler it replaced, the last one to be destroyed puts
 * that handler back. */
#ifndef TREESEARCH_INTERRUPT_SIGNAL_H
#define TREESEARCH_INTERRUPT_SIGNAL_H

namespace treesearch {

void acquire_interrupt_handler();
void release_interrupt_handler();

} // namespace treesearch

#endif /* TREESEARCH_INTERRUPT_SIGNAL_H */
