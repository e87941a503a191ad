/*
 * zvJsonReport.h -- the JSON run report of a modelling-API solve.
 *
 * With option out_jsoninfo = 1, ZV_solve creates an empty root object
 * (ctx->jsonRoot) before the hand-over; the mixed-integer code adds its
 * history of incumbents and bounds to it during the solve. After the solve
 * writeJsonSummary adds the entries of a continuous solve and writes the
 * root to the file named by out_jsonname (default "zelvio_solve.json").
 */
#ifndef ZV_JSON_REPORT_H
#define ZV_JSON_REPORT_H

#include "context/zlvContext.h"

/* Default report file, in the working directory. */
#define ZV_JSON_DEFAULT_NAME "zelvio_solve.json"

/* Makes ctx->jsonRoot a fresh empty object (a root left from before is
 * released first). Without memory for it the solve goes on unreported. */
void createJsonRoot(ZLV_context *ctx);

/* Completes the report, writes it and releases the root (jsonRoot is NULL
 * afterwards). A file that cannot be written is reported as a warning;
 * the solve's result is not touched. */
void writeJsonSummary(ZLV_context *ctx);

#endif /* ZV_JSON_REPORT_H */
