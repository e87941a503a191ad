/*
 * pyProblemAdders.cpp -- the add operations the constructor calls: the
 * modelling methods of the problem.
 */
#include "pyProblemAdders.h"

#include "pyModelling.h"

problem_adders_s problem_adders = {problem_addVariable, problem_addConstraint, problem_addSOS, problem_addObjective};
