/*
 * problemAdders.cpp -- the add operations the constructor calls: the
 * modelling methods of the problem.
 */
#include "problemAdders.h"

#include "problemModelling.h"
#include "problemType.h"

/* As the method table has them, less the use of the problem: the
 * constructor is no optimizer-bound call. */
problem_adders_s problem_adders = {
    qvr_changed<problem_addVariable, qvr_change_addVariable>,
    qvr_changed<problem_addConstraint, qvr_change_addConstraint>,
    qvr_changed<problem_addSOS, qvr_change_addSOS>,
    qvr_changedWithKeywords<problem_addObjective, qvr_change_addObjective>,
};
