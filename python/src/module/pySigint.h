/*
 * pySigint.h -- the interrupt signal around the optimizer's solves. While
 * any solve runs, SIGINT has its default disposition rather than the
 * interpreter's handler (the optimizer installs its own for the length of
 * the solve); the action in place before the outermost solve comes back
 * when that solve returns, however deeply solves are nested.
 */
#ifndef QUARVO_PY_SIGINT_H
#define QUARVO_PY_SIGINT_H

/* Enters the nesting, called with the interpreter lock held just before it
 * is released for a solve: the outermost entry saves the current action and
 * installs the default one. Returns the new depth. */
int setSigIntHandler(void);
/* Leaves the nesting, called after the interpreter lock is taken back; the
 * outermost exit reinstalls the saved action. */
void resetSigIntHandler(void);

#endif
