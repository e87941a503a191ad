/*
 * slqpCrossover.h -- the start of crossover after the interior-point
 * method: the first working set guessed from the slacks and multipliers of
 * the interior-point solution, and the first LP radius, the distance the
 * iterate may move before it reaches a row or bound outside that set.
 */
#ifndef SLQP_CROSSOVER_H
#define SLQP_CROSSOVER_H

#include "context/zlvContext.h"

/* Fills slqpRowNorms (row norms of the active-set Jacobian), slqpWorkRows,
 * slqpBoundWorkSet and the working-set counts from slqpConValues,
 * pre_lambda, slqpX and the variable bounds; at most pre_n members. */
void guessActiveSet(ZLV_context *ctx);

/* The initial trust-region radius for the working set of guessActiveSet:
 * max(1.2 slqpStepNorm, the clamped distance to the nearest row or bound
 * outside the working set). The clamped distance alone goes to *distance
 * when it is not NULL. */
double maxStepToBounds(ZLV_context *ctx, double *distance);

/* The crossover start of the initialisation: guesses the working set and
 * returns 1 with the first LP radius in *radius. */
int slqpGuessCrossoverStart(ZLV_context *ctx, double *radius);

#endif /* SLQP_CROSSOVER_H */
