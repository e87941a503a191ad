/*
 * problemErrors.h -- the raiser of the last errors of problems and
 * branching objects, which the module registers with the error bridge
 * when it starts.
 */
#ifndef QUARVO_PROBLEM_ERRORS_H
#define QUARVO_PROBLEM_ERRORS_H

void registerProblemErrors(void);

#endif
