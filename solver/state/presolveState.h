/*
 * presolveState.h -- the presolve record of an instance: what presolve
 * removed or changed, kept as an operation stack so that postsolve can
 * replay it backwards, with one array of reduction records per kind and the
 * report of the failure that ended a presolve.
 *
 * One record per instance (ctx->presolveRecord), rebuilt by every cold
 * presolve and freed with the instance. Each operation on the stack points
 * at its record in the array of its kind. Its functions are presolve's
 * (presolve/presolveRecord.h).
 */
#ifndef STATE_PRESOLVE_STATE_H
#define STATE_PRESOLVE_STATE_H

#include <stdint.h>

#include "api/zelvio.h"

/* Operation kinds. */
enum {
    ZLV_PRESOLVE_FIX_VAR = 1,
    ZLV_PRESOLVE_SINGLETON_ROW = 2,
    ZLV_PRESOLVE_FORCING_ROW = 3,
    ZLV_PRESOLVE_ELIM_COL = 5,
    ZLV_PRESOLVE_COMP_DOUBLETON = 7,
    ZLV_PRESOLVE_RELAX_BOUND = 9
};

/* Kind 1: a variable fixed at a value. reason: 4 equal user bounds, 1 its
 * lower bound, 2 its upper bound, 0 another value; pass: -1 before the
 * passes, else the pass number. */
struct ZLV_presolve_fixvar {
    int32_t var;
    double value;
    int32_t reason;
    int32_t pass;
};

/* Kind 2: a singleton (var >= 0) or empty (var -1) row. */
struct ZLV_presolve_singleton {
    int32_t con;
    int32_t var;
    double coef;
    int32_t loChanged;
    int32_t upChanged;
    double newLo;
    double newUp;
    int32_t startMayMove;
};

/* Kind 3: type 2 forcing at the lower bound, 3 at the upper bound,
 * 4 redundant, 5 empty and satisfied. */
struct ZLV_presolve_forcing {
    int32_t con;
    int32_t type;
};

/* A doubleton equation; boundsChanged: bit 0 the kept variable's lower
 * bound, bit 1 its upper bound. */
struct ZLV_presolve_doubleton {
    int32_t con;
    int32_t elimVar;
    int32_t keptVar;
    int32_t boundsChanged;
    double newLo;
    double newUp;
};

/* Kinds 5 and 7: a variable eliminated through a constraint. elems lists
 * the positions in the user Jacobian of all numElems entries of the
 * variable's column, in the Jacobian's order; doubleton is the index of the
 * doubleton record or -1. */
struct ZLV_presolve_colelim {
    int32_t con;
    int32_t var;
    double objCoef;
    double conCoef;
    int32_t doubleton;
    int32_t numElems;
    int64_t *elems;
};

/* Kind 9: a variable bound relaxed because a row implies it; side -1 lower,
 * 1 upper. */
struct ZLV_presolve_bndrelax {
    int32_t var;
    int32_t side;
    int32_t con;
    double coef;
    double bound;
};

/* A coefficient improvement (no stack operation): the change of the
 * coefficient at user Jacobian entry elem and of the row's two sides. */
struct ZLV_presolve_coefimp {
    int32_t elem;
    double coefChange;
    double upChange;
    double loChange;
};

struct ZLV_presolve_op {
    int32_t position; /* in the stack */
    int32_t kind;
    int32_t index;    /* of the record in the array of its kind */
    void *record;
};

struct ZLV_presolve_stack {
    ZLV_context *context;            /* for allocation */
    struct ZLV_presolve_op **entries; /* capacity entries, all allocated */
    int32_t capacity;
    int32_t top;                     /* -1 when empty */
};

struct ZLV_presolve_record {
    struct ZLV_presolve_fixvar *fixedVars;         /* app_n */
    struct ZLV_presolve_singleton *rowSingletons;  /* app_m */
    struct ZLV_presolve_forcing *forcingRows;      /* app_m */
    struct ZLV_presolve_doubleton *doubletons;     /* app_m */
    struct ZLV_presolve_colelim *colElims;         /* app_n */
    struct ZLV_presolve_bndrelax *boundRelaxes;    /* 2 app_n, with bound tightening only */
    struct ZLV_presolve_coefimp *coefImprovements; /* app_nnzJ, with coefficient improvement only */
    int32_t *lpRedundantRows;                      /* 2 app_m (pairs), with the LP redundancy check only */
    struct ZLV_presolve_stack *ops;
    int32_t numFixedVars;
    int32_t numRowSingletons;
    int32_t numForcingRows;
    int32_t numDoubletons;
    int32_t numColElims;
    int32_t numBoundRelaxes;
    int32_t numCoefImprovements;
    int32_t numLpRedundantRows;
    int32_t numOps;
    /* The failure that ended the last presolve: kind 1 a variable, 3 a
     * constraint; its index, return code and violation. */
    int32_t failKind;
    int32_t failIndex;
    int32_t failCode;
    double failAmount;
    double *objCoefs; /* app_n: the dense objective gradient when the record was made */
    double *madeXLo;  /* app_n: the user variable bounds the reductions were made for */
    double *madeXUp;
};

#endif /* STATE_PRESOLVE_STATE_H */
