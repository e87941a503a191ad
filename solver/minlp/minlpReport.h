/*
 * minlpReport.h -- the final report of a mixed-integer solve that does not
 * use the parallel tree search: the termination message, the "Final
 * Statistics for MIP" block, the timing block of the debug file and the
 * CSV row.
 */
#ifndef MINLP_REPORT_H
#define MINLP_REPORT_H

#include "context/zlvContext.h"

/* code: the final status; x and lambda the caller's arrays; c the
 * constraint values; obj the final objective. */
void printFinalStats(ZLV_context *ctx, int code, const double *x, const double *lambda, const double *c, double obj);
/* The CSV row of the caller's mixed-integer solve (out_csvinfo), with the
 * results already stored in the context: status, objective, incumbent,
 * gaps and node count. */
void writeMipCsvRow(ZLV_context *ctx, int code, double obj);
/* The termination message alone (the "EXIT:" lines of printFinalStats). */
void printMipExitMessage(ZLV_context *ctx, int code);

#endif /* MINLP_REPORT_H */
