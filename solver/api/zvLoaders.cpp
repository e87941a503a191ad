/* zvLoaders.cpp -- one-call LP, QP and QCQP loaders.
 *
 * A loader is nothing but the sequence of ZV_ calls an application would
 * make for the same model, so every check, message and code of those
 * functions applies unchanged; the loader adds its own entry checks and
 * stops at the first call that fails, leaving what was loaded in place. */
#include "api/zelvio.h"
#include "api/zvEntry.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"

namespace {

// Builds a whole LP, QP or QCQP from plain arrays by replaying the ordinary modelling calls in a
// fixed order. Each exported loader packs its arguments into small structs of borrowed pointers
// and passes them with its own name to a shared routine. That routine checks the call, arms
// recovery, insists on an empty model and then loads variables, constraints, goal, bounds and
// terms. Variables and constraints must come first because the later calls check indices against
// them. Quadratic parts a loader lacks are passed as empty structs, whose zero counts skip the
// matching step.
constexpr int kBadValue = -507;

// Holds the caller's pointers without copying, so it must not outlive the loader call. The
// exported functions fill it by position, so the order of the members has to match their
// initializer lists.
struct LinearPart {
    int n;
    const double *objCoefs;
    const double *xLoBnds;
    const double *xUpBnds;
    int m;
    const double *cLoBnds;
    const double *cUpBnds;
    int64_t nnzJ;
    const int *jacIndexCons;
    const int *jacIndexVars;
    const double *jacCoefs;
};

// The defaults describe an absent part: with nnzH at 0 the null pointers are never passed on.
struct ObjQuadPart {
    int64_t nnzH = 0;
    const int *vars1 = nullptr;
    const int *vars2 = nullptr;
    const double *coefs = nullptr;
};

struct ConQuadPart {
    int64_t nnzQ = 0;
    const int *cons = nullptr;
    const int *vars1 = nullptr;
    const int *vars2 = nullptr;
    const double *coefs = nullptr;
};

/* Steps 4 to 12, with recovery armed; the called functions lock themselves. */
int loadParts(ZLV_context *ctx, const LinearPart &lp, const ObjQuadPart &qp, const ConQuadPart &qc)
{
    // Gives the model its n variables before anything refers to them; the linear-term functions
    // below require variables to exist.
    int rc = ZV_add_vars(ctx, lp.n, nullptr);
    if (rc != 0) return rc;
    // Constraints need at least one of the two bound arrays. With m = 2 and both null the load
    // ends here with -507 and the instance is marked dead, after the variables were added; with m
    // = 0 null arrays are fine.
    if (lp.m > 0 && lp.cLoBnds == nullptr && lp.cUpBnds == nullptr) {
        ctx->returnCode = kBadValue;
        ctx->solveState = ZLV_STATE_FINISHED;
        ctx->dead = 1;
        return kBadValue;
    }
    if ((rc = ZV_add_cons(ctx, lp.m, nullptr)) != 0) return rc;
    if ((rc = ZV_set_obj_goal(ctx, ZLV_OBJGOAL_MINIMIZE)) != 0) return rc;
    // A null bound array skips its call, so the bounds stay as ZV_add_vars or ZV_add_cons left
    // them.
    if (lp.xLoBnds != nullptr && (rc = ZV_set_var_lobnds_all(ctx, lp.xLoBnds)) != 0) return rc;
    if (lp.xUpBnds != nullptr && (rc = ZV_set_var_upbnds_all(ctx, lp.xUpBnds)) != 0) return rc;
    if (lp.cLoBnds != nullptr && (rc = ZV_set_con_lobnds_all(ctx, lp.cLoBnds)) != 0) return rc;
    if (lp.cUpBnds != nullptr && (rc = ZV_set_con_upbnds_all(ctx, lp.cUpBnds)) != 0) return rc;
    {
        // The objective comes as a dense array, while the add function wants an index per
        // coefficient; the range supplies those for all n variables. For n = 3 and objCoefs {1, 0,
        // 2} three terms are stored, the zero included. The block releases the range before the
        // remaining steps run.
        ZvIndexRange all(ctx, lp.n);
        if ((rc = ZV_add_obj_linear_struct(ctx, lp.n, all.data(), lp.objCoefs)) != 0) return rc;
    }
    // Without nonzeros the call is left out, so the three Jacobian arrays may then be null.
    if (lp.nnzJ > 0 &&
        (rc = ZV_add_con_linear_struct(ctx, lp.nnzJ, lp.jacIndexCons, lp.jacIndexVars, lp.jacCoefs)) != 0)
        return rc;
    if (qp.nnzH > 0 && (rc = ZV_add_obj_quadratic_struct(ctx, qp.nnzH, qp.vars1, qp.vars2, qp.coefs)) != 0)
        return rc;
    if (qc.nnzQ > 0 &&
        (rc = ZV_add_con_quadratic_struct(ctx, qc.nnzQ, qc.cons, qc.vars1, qc.vars2, qc.coefs)) != 0)
        return rc;
    return 0;
}

int loadModel(ZLV_context *ctx, const char *fname, const LinearPart &lp, const ObjQuadPart &qp,
              const ConQuadPart &qc)
{
    // Built per call because the name varies; the loader's own checks thus report the function the
    // application called.
    const ZvRules rules{fname, ZV_NEED_NONE, ZV_BEFORE_FIRST_SOLVE};
    // Runs before recovery is armed, so a refused call returns without entering the guarded part.
    int rc = zvEnter(ctx, rules);
    if (rc != 0) return rc;
    return zlvGuard(ctx, [&]() -> int {
        /* Only an empty model: this refusal leaves the instance usable. */
        if (ctx->app_n > 0 || ctx->app_m > 0 || ctx->numRsds > 0) {
            printMessage(ctx, "ERROR: The function %s() can only be called on a newly created model.\n", fname);
            printMessage(ctx, "       This model already has variables or constraints.\n");
            return ZLV_RC_BAD_CALL;
        }
        // The result of the first failing step comes back through the guard as the loader's own
        // return value.
        return loadParts(ctx, lp, qp, qc);
    });
}

int loadLpModel(ZLV_context *ctx, const char *fname, const LinearPart &lp)
{
    return loadModel(ctx, fname, lp, ObjQuadPart{}, ConQuadPart{});
}

int loadQpModel(ZLV_context *ctx, const char *fname, const LinearPart &lp, const ObjQuadPart &qp)
{
    return loadModel(ctx, fname, lp, qp, ConQuadPart{});
}

int loadQcqpModel(ZLV_context *ctx, const char *fname, const LinearPart &lp, const ObjQuadPart &qp,
                  const ConQuadPart &qc)
{
    return loadModel(ctx, fname, lp, qp, qc);
}

} // namespace

int ZV_load_lp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds, const double *xUpBnds, int m,
               const double *cLoBnds, const double *cUpBnds, int64_t nnzJ, const int *jacIndexCons,
               const int *jacIndexVars, const double *jacCoefs)
{
    // Several neighbouring arguments share a type, so a swapped pair would still compile; keep
    // this list in the member order of LinearPart.
    const LinearPart lp{n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons, jacIndexVars, jacCoefs};
    return loadLpModel(ctx, "ZV_load_lp", lp);
}

int ZV_load_qp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds, const double *xUpBnds, int m,
               const double *cLoBnds, const double *cUpBnds, int64_t nnzJ, const int *jacIndexCons,
               const int *jacIndexVars, const double *jacCoefs, int64_t nnzH, const int *hessIndexVars1,
               const int *hessIndexVars2, const double *hessCoefs)
{
    const LinearPart lp{n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons, jacIndexVars, jacCoefs};
    const ObjQuadPart qp{nnzH, hessIndexVars1, hessIndexVars2, hessCoefs};
    return loadQpModel(ctx, "ZV_load_qp", lp, qp);
}

int ZV_load_qcqp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds, const double *xUpBnds,
                 int m, const double *cLoBnds, const double *cUpBnds, int64_t nnzJ, const int *jacIndexCons,
                 const int *jacIndexVars, const double *jacCoefs, int64_t nnzH, const int *hessIndexVars1,
                 const int *hessIndexVars2, const double *hessCoefs, int64_t nnzQ, const int *quadIndexCons,
                 const int *quadIndexVars1, const int *quadIndexVars2, const double *quadCoefs)
{
    const LinearPart lp{n, objCoefs, xLoBnds, xUpBnds, m, cLoBnds, cUpBnds, nnzJ, jacIndexCons, jacIndexVars, jacCoefs};
    const ObjQuadPart qp{nnzH, hessIndexVars1, hessIndexVars2, hessCoefs};
    // Quadratic constraint terms carry a row index besides the two variables, hence four arrays
    // here against three for the objective.
    const ConQuadPart qc{nnzQ, quadIndexCons, quadIndexVars1, quadIndexVars2, quadCoefs};
    return loadQcqpModel(ctx, "ZV_load_qcqp", lp, qp, qc);
}
