/*
 * zlvCsv.h -- the semicolon-separated summary file of finished solves.
 *
 * With option out_csvinfo set, each solve leaves a header line and one row
 * (problem sizes and structure, result, counters, times and the value of
 * every integer and double option) in out_csvname, "zelvio_solve.csv" by
 * default, inside outdir.
 */
#ifndef ZLV_CSV_H
#define ZLV_CSV_H

#include "context/zlvContext.h"

/* Opens the file when out_csvinfo is set and none is open yet. */
void openCsvInfoFile(ZLV_context *ctx);
/* Writes the column names when a file is open. */
void writeCsvHeader(ZLV_context *ctx);
/* Writes the row of `ctx`'s solve into csvCtx's file (the parent's file for
 * a child of a parallel run). The caller serialises rows of parallel runs. */
void writeCsvRow(ZLV_context *csvCtx, ZLV_context *ctx, int returnCode, double objective,
                 double feasError, double relFeasError, double optError, double relOptError);
/* Closes the file if open. */
void closeCsvInfoFile(ZLV_context *ctx);

#endif /* ZLV_CSV_H */
