/*
 * barrierMerit.h -- the merit function phi = barrier objective + barNu
 * ||c||_2 of the line search: the predicted reduction (which chooses the
 * penalty barNu so that it is positive), the actual reduction at an
 * evaluated trial point, their ratio, and the flexible penalty interval
 * [barNuLow, barNuHigh] of penalty rule 2.
 */
#ifndef BARRIER_MERIT_H
#define BARRIER_MERIT_H

#include "context/zlvContext.h"

/* Predicted reduction of phi for the step barStep at length barAlphaLS:
 * barPredObjRed, barPredConRed, barPredRed, barMeritRatio, barNu (and
 * barNuLow, barNuHigh); clears barMeritFlag when the step cannot reduce
 * phi. Nothing while a watchdog restore is pending. */
void barrierMeritPredict(ZLV_context *ctx);
/* Actual reduction at the evaluated trial point (objTrial, cTrial):
 * barMerit, barMeritTrial, barActRed and its parts; may raise barNu,
 * barNuLow and stepRadius for steps that change feasibility. */
void barrierMeritActual(ZLV_context *ctx);
/* barRatio = barActRed / barPredRed with the rules for negligible
 * reductions and (penalty rule 2) for trials good only under barNuLow. */
void barrierMeritRatio(ZLV_context *ctx);
/* Penalty rule 2 after an accepted trial: barActRed, barRatio and the lower
 * end barNuLow of the interval. */
void barrierFlexPenaltyUpdate(ZLV_context *ctx);

#endif /* BARRIER_MERIT_H */
