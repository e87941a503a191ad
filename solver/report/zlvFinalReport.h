/*
 * zlvFinalReport.h -- the termination report of a continuous solve and the
 * advisory hints.
 */
#ifndef ZLV_FINAL_REPORT_H
#define ZLV_FINAL_REPORT_H

#include "context/zlvContext.h"

/* Where users are asked to report internal errors. */
#define ZLV_SUPPORT_ADDRESS "support@zelvio.example"

/* Writes the CSV row (writeCsv nonzero and the summary enabled), then prints
 * the multistart line, the EXIT message of returnCode, the hints, the final
 * statistics (printStats nonzero) and, at output levels 5 and above, the
 * solution vectors. x has n values, c has m, lambda m + n. */
void printFinal(ZLV_context *ctx, int writeCsv, int returnCode, int n, int m, const double *x,
                double objective, double feasError, double feasScale, double optError,
                double optScale, const double *c, const double *lambda, int printStats);

/* The EXIT lines a continuous and a mixed-integer solve word alike: the
 * node, callback, LP solver, evaluation, memory and user-stop endings.
 * true when rc is one of them and its lines were printed. */
bool printSharedExit(ZLV_context *ctx, int rc);

/* The "HINT:" paragraphs whose conditions hold. */
void printHints(ZLV_context *ctx);

#endif /* ZLV_FINAL_REPORT_H */
