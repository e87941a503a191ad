/*
 * problemSigint.h -- the interrupt signal around the optimizer's solves, and
 * the count of solves under way in the process.
 *
 * The interpreter's own SIGINT handler stays in place around a solve: the
 * optimizer installs a handler of its own for the length of each
 * optimisation, which turns Ctrl-C into the stop of that optimisation (it
 * returns what it has), and puts the interpreter's back when it ends. A
 * signal outside an optimisation (before it starts, after it ends, between
 * two solves) reaches Python as KeyboardInterrupt, never the default
 * disposition, which would end the interpreter and the user's session.
 */
#ifndef QUARVO_PROBLEM_SIGINT_H
#define QUARVO_PROBLEM_SIGINT_H

/* Enters the nesting, called with the interpreter lock held just before it
 * is released for a solve. Returns the new depth: the solves under way in
 * the process, on every thread, nested ones included. */
int setSigIntHandler(void);
/* Leaves the nesting, called after the interpreter lock is taken back. */
void resetSigIntHandler(void);
/* The solves under way (the depth), read with the interpreter lock held. */
int qvr_solves_under_way(void);

#endif
