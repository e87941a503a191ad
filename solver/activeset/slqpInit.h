/*
 * slqpInit.h -- the start of every run of the active-set method (also the
 * SQP variant and crossover): the row layout and sizes of the active-set
 * form, the arrays, the LP models, the start values, and the start point
 * in active-set form.
 */
#ifndef SLQP_INIT_H
#define SLQP_INIT_H

#include <stdint.h>

#include "context/zlvContext.h"

/* 1 when the main loop may run (it still stops when solveState is 5), 0
 * when the run ended here; returnCode and solveState say why. */
int slqpInitialize(ZLV_context *ctx);

/* Fixes the row layout of the active-set form and every size derived from
 * it for the internal problem (step 3 of the initialisation without the LP
 * models). */
void slqpFixLayout(ZLV_context *ctx);
/* The kind of run a layout is fixed for (1 crossover, 3 active set, 4 SQP):
 * the elastic columns and the QP penalty differ between them. */
int32_t slqpLayoutRunKind(const ZLV_context *ctx);

/* Sizes every array of the active set for n variables and m constraints of
 * the internal problem, with the layout fixed by slqpFixLayout. */
void slqpAllocate(ZLV_context *ctx, int32_t n, int32_t m);

/* Frees every array of ctx->slqp and forgets the layout; the LP models are
 * the caller's (releaseActiveSetWorkspace). */
void slqpReleaseArrays(ZLV_context *ctx);

#endif /* SLQP_INIT_H */
