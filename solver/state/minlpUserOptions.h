/*
 * minlpUserOptions.h -- the positions in ctx->mipUserOptions of the user's
 * values of the automatic mixed-integer options, saved before the mixed-
 * integer entry resolves them (minlp/minlpAutoOptions.h) and read again by
 * whoever must hand the user's choice on to a child.
 */
#ifndef MINLP_USER_OPTIONS_H
#define MINLP_USER_OPTIONS_H

enum {
    MINLP_USER_METHOD, MINLP_USER_BRANCHRULE, MINLP_USER_SELECTRULE, MINLP_USER_ROUNDING, MINLP_USER_ROOTALG,
    MINLP_USER_LPALG, MINLP_USER_NODEALG, MINLP_USER_HEURISTIC, MINLP_USER_PSEUDOINIT, MINLP_USER_MIR,
    MINLP_USER_HEUR_STRATEGY, MINLP_USER_HEUR_FEASPUMP, MINLP_USER_HEUR_MPEC, MINLP_USER_HEUR_MISQP,
    MINLP_USER_HEUR_DIVING, MINLP_USER_HEUR_LNS, MINLP_USER_OUTINTERVAL, MINLP_NUM_USER_OPTIONS
};

#endif /* MINLP_USER_OPTIONS_H */
