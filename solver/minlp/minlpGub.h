/*
 * minlpGub.h -- generalised upper bound (GUB) constraints of the user
 * problem: linear rows that say at most one, or exactly one, of a set of
 * binary variables is 1.
 *
 * Detected once per mixed-integer solve from the Jacobian values at the
 * start point, kept in the instance (gubs) and read through the iterators by
 * the branching code of both trees; released with the driver record.
 */
#ifndef MINLP_GUB_H
#define MINLP_GUB_H

#include <stdint.h>
#include <stdio.h>

#include "context/zlvContext.h"

struct MINLP_gub_record {
    int32_t numGubs;
    int32_t *types;   /* 0 equality, 1 inequality */
    int32_t *cons;
    int32_t *sizes;
    int32_t *order;   /* GUBs by decreasing size; absent without GUBs */
    int32_t *starts;  /* numGubs + 1 */
    int32_t *vars;
    int32_t capacity; /* entries of types, cons and sizes */
};

MINLP_gub_record *GUBdetect(ZLV_context *ctx);
void GUBfree(MINLP_gub_record *gubs);
int32_t GUBgetCount(const MINLP_gub_record *gubs);
int32_t GUBisEquality(const MINLP_gub_record *gubs, int32_t g);
int32_t GUBgetCon(const MINLP_gub_record *gubs, int32_t g);
int32_t GUBfindByCon(const MINLP_gub_record *gubs, int32_t con);
int32_t GUBnextBySize(const MINLP_gub_record *gubs, int32_t *cursor);
int32_t GUBnextContaining(const MINLP_gub_record *gubs, int32_t var, int32_t *cursor);
int32_t GUBnextVar(const MINLP_gub_record *gubs, int32_t g, int32_t *cursor);
void GUBdump(FILE *file, const MINLP_gub_record *gubs, const char *title);

#endif /* MINLP_GUB_H */
