/*
 * zlvDebugFiles.h -- the per-iteration debug tables of the interior-point and
 * active-set methods (option debug = 1), and their closing profiles.
 *
 * The algorithms keep the values of the current iteration in the two row
 * records below (ctx->barDebug, ctx->slqpDebug) and call the writers; the
 * writers format and flush, nothing more.
 */
#ifndef ZLV_DEBUG_FILES_H
#define ZLV_DEBUG_FILES_H

#include <stdio.h>

#include "context/zlvContext.h"
#include "context/zlvDebugRows.h"

struct ZLV_cpu_info;

int openBarrierDebugFiles(ZLV_context *ctx);
int openActiveSetDebugFiles(ZLV_context *ctx);
void closeBarrierDebugFiles(ZLV_context *ctx);
void closeActiveSetDebugFiles(ZLV_context *ctx);

void printBarrierDebugStart(ZLV_context *ctx, struct fpdebugIP *files, int count, int iteration,
                            const double *vector, double objective, double feasError, double value2,
                            double value3, double value4, double barrierObjective);
void printBarrierDebugIteration(ZLV_context *ctx, struct fpdebugIP *files);
void printActiveSetDebugStart(ZLV_context *ctx, struct fpdebugAS *files, int iteration, double objective,
                              double feasError, double value);
void printActiveSetDebugIteration(ZLV_context *ctx, struct fpdebugAS *files);

void printCpuInformation(ZLV_context *ctx, const struct ZLV_cpu_info *info, FILE *file);
void printTimingSummary(ZLV_context *ctx, FILE *file);

#endif /* ZLV_DEBUG_FILES_H */
