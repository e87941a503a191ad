/*
 * zlvReport.h -- the start banner, the "Problem Characteristics" block and
 * the iteration log of a solve.
 */
#ifndef ZLV_REPORT_H
#define ZLV_REPORT_H

#include <stdint.h>

#include "context/zlvContext.h"

void printBanner(ZLV_context *ctx);

/* Computes the problem statistics (computeProblemStatistics) and prints the
 * block describing the user problem and, after presolve, the internal one. */
void printProblemCharacteristics(ZLV_context *ctx);

/* Stores the statistics of the user problem in the context (numVarsLoBnd ...
 * numBinVars). They depend only on the loaded problem and the options, so
 * whoever reads them (the CSV row, the algorithms) can refresh them whether
 * or not the characteristics block was printed. */
void computeProblemStatistics(ZLV_context *ctx);

/* Column header and the iteration-0 line of the iteration log. */
void printIterationHeader(ZLV_context *ctx, int level, int iteration, double objective,
                          double feasError);
/* One line of the iteration log; counters holds the iteration number and the
 * function-evaluation count. */
void printIterationLine(ZLV_context *ctx, int level, const uint32_t *counters, int cgIterations,
                        int stepResult, double objective, double feasError, double optError,
                        double stepNorm);

/* The internal objective as the user sees it: unscaled, and with the sign
 * of a maximization restored. */
double userObjective(const ZLV_context *ctx, double objective);

#endif /* ZLV_REPORT_H */
