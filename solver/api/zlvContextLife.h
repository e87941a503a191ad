/*
 * zlvContextLife.h -- constructors of instances and the record-level parts
 * of their life cycle.
 *
 * The sequence that ends an instance (ZLV_free) lives in the solve driver,
 * which knows every subsystem and calls each one's own release function;
 * what is here touches only the record itself and the services of this
 * floor.
 */
#ifndef ZLV_CONTEXT_LIFE_H
#define ZLV_CONTEXT_LIFE_H

#include "context/zlvContext.h"

/* Public-instance constructor behind ZV_new; *status is 0 or -503. */
ZLV_context *createContext(ZLV_puts *putsCallback, void *userData, int reserved, int *status);
/* Child instance of one of the ZLV_KIND_ kinds. */
ZLV_context *createSubContext(ZLV_puts *putsCallback, void *userData, int kind);
/* Clears the automatic choices of the last solve: algorithm, barrier mu
 * rule and initial point in use back to 0 (automatic), penalty parameter in
 * use back to 10. Every constructor calls it. */
void resetResolvedChoices(ZLV_context *ctx);
/* Makes a finished instance ready for another solve: clears the running,
 * quiet, phase, infeasibility and bound-change flags, the solve state and
 * the mark that the model is presolved. */
void clearSolveFlags(ZLV_context *ctx);
/* Zeroes the per-solve area of the record. */
void resetSolveState(ZLV_context *ctx);
/* Stores the restart word under the instance mutex. */
void setRestartMode(ZLV_context *ctx, int value);

/* Closes the CSV summary file if open. */
void closeCsvFile(ZLV_context *ctx);
/* Part of ZLV_free, under the mutex: frees what this floor keeps in the
 * record (option texts, complementarity pairs, the best-point store, the
 * loaded problem, names, processor record, timers, output names). */
void releaseContextState(ZLV_context *ctx);
/* The last step of ZLV_free: unlocks and destroys the mutex the caller
 * holds, clears the magic number and frees the record itself. */
void destroyContext(ZLV_context *ctx);

#endif /* ZLV_CONTEXT_LIFE_H */
