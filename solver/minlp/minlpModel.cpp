/*
 * minlpModel.cpp -- the integer-variable strategy model: the variable
 * kinds, the transformed child instance, its solve and the copy of its
 * results into the caller's instance.
 *
 * The child is always an instance of the older API whose callbacks forward
 * to the parent's evaluation dispatch (minlpModelCallbacks.cpp): the
 * dispatch serves a modelling-API parent as well as an older-API one, so
 * one construction covers both, and the new rows and variables need no
 * edit of a model record.
 */
#include "minlp/minlpModel.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <vector>

#include "api/zelvio.h"
#include "api/zlvContextLife.h"
#include "api/zlvSetters.h"
#include "context/zlvEvalSection.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "context/zlvRecovery.h"
#include "options/zlvOptionPrint.h"

namespace {

// Solves a problem whose integer variables are partly relaxed or replaced by complementarity
// pairs, by building a child instance, solving that and copying its results back.
// MODELrunStrategySolve drives the sequence: create, build, solve, free, destroy. The build
// classifies the variables, fills the data shared with the callbacks, then loads the child and
// gives it settings and callbacks. Parent variables, rows, Jacobian entries and pairs keep their
// leading positions in the child and new ones are appended; the copies in both directions rely on
// this layout.
constexpr int kBuildFailed = ZLV_RC_INTERNAL_ERROR;

/* The strategy of variable j in effect: its own when set (0..2), else the
 * option's. */
int strategyOf(const ZLV_context *ctx, int32_t j)
{
    // A per-variable value outside 0 to 2 counts as not set and falls through to the option.
    if (ctx->mipIntStrategies != nullptr) {
        const int32_t s = ctx->mipIntStrategies[j];
        if (s >= 0 && s <= 2) return s;
    }
    return ctx->mip_intvar_strategy;
}

// Maps type and strategy to what happens to the variable: 0 keeps its type, 1 relaxes it to
// continuous, 2 replaces it by a complementarity pair. A general integer (type 1) under strategy 2
// stays integer, because a pair can only express the two values 0 and 1.
int kindOf(int32_t type, int strategy)
{
    if (type == 1) return strategy == 1 ? 1 : 0;
    if (type == 2) return strategy == 2 ? 2 : (strategy == 1 ? 1 : 0);
    return 0;
}

/* A bound as the older API's loader takes it: an absent bound of the
 * modelling API (the largest double) becomes the older API's infinite
 * value. */
double legacyBound(double b)
{
    if (b >= ZLV_INFBOUND) return ZLV_INFBOUND;
    if (b <= -ZLV_INFBOUND) return -ZLV_INFBOUND;
    return b;
}

/* -503 stays, any other failure of a loader or setter is -600. */
int buildCode(int rc)
{
    return rc == ZLV_RC_OUT_OF_MEMORY ? rc : kBuildFailed;
}

void printChanges(ZLV_context *parent, int32_t relaxed, int32_t transformed)
{
    if (relaxed == 0 && transformed == 0) return;
    printMessage(parent, "\nModel with integer variables has been modified.\n");
    // The option line depends on the option alone. When the option is 0 and per-variable
    // strategies caused the changes, only the counts below are printed.
    if (parent->mip_intvar_strategy == 1) printMessage(parent, "Option 'mip_intvar_strategy' is set to 'relax'.\n");
    else if (parent->mip_intvar_strategy == 2)
        printMessage(parent, "Option 'mip_intvar_strategy' is set to 'mpec'.\n");
    if (relaxed == 1) printMessage(parent, "Relaxing %d integer variable.\n", relaxed);
    else if (relaxed > 1) printMessage(parent, "Relaxing %d integer variables.\n", relaxed);
    if (transformed == 1)
        printMessage(parent, "Transforming %d binary variable to a complementarity constraint.\n", transformed);
    else if (transformed > 1)
        printMessage(parent, "Transforming %d binary variables to complementarity constraints.\n", transformed);
}

/* The parent has a Hessian to forward: a legacy routine, or the model of
 * the modelling API (its dispatch composes the Hessian from the model). */
bool parentHasHessian(const ZLV_context *p)
{
    if (p->isNewApi) return true;
    return p->hessCallback != nullptr || p->hessCallback64 != nullptr;
}

// A modelling-API parent always counts as having gradients; childOptions sets gradopt to 1 for the
// same case, so the two must agree.
bool parentHasGradient(const ZLV_context *p)
{
    return p->isNewApi || p->gradCallback != nullptr || p->gradCallback64 != nullptr;
}

/* Steps 3 to 6: the child's problem in one load, then the pairs. */
int loadChild(MINLP_model_record *rec)
{
    ZLV_context *p = rec->ctx, *child = rec->child;
    const MINLP_model_callback_data &d = *rec->cbData;
    const int32_t n = d.n, m = d.m, k = d.numTransformed, n2 = d.nChild, m2 = d.mChild;

    // The fill values describe the appended items: a new variable is continuous in [0, 1], and a
    // new row has both bounds at 1, the equality x + y = 1 between a binary x and its new variable
    // y. The loops below overwrite just the leading n and m entries with the parent's data.
    std::vector<int> xType(static_cast<size_t>(n2), 0), cType(static_cast<size_t>(m2), 1),
        cFnType(static_cast<size_t>(m2), 0);
    std::vector<double> xLo(static_cast<size_t>(n2), 0.0), xUp(static_cast<size_t>(n2), 1.0),
        cLo(static_cast<size_t>(m2), 1.0), cUp(static_cast<size_t>(m2), 1.0);
    for (int32_t j = 0; j < n; ++j) {
        // Kinds 1 and 2 both become continuous here. Their bounds still come from the parent, so a
        // relaxed binary with bounds 0 and 1 may take any value between them.
        xType[j] = rec->kinds[j] == 0 && p->app_xType != nullptr ? p->app_xType[j] : 0;
        xLo[j] = legacyBound(p->app_xLoBnds[j]);
        xUp[j] = legacyBound(p->app_xUpBnds[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
        cType[i] = p->app_conType != nullptr ? p->app_conType[i] : 0;
        cFnType[i] = p->app_cFnType != nullptr ? p->app_cFnType[i] : 0;
        cLo[i] = legacyBound(p->app_cLoBnds[i]);
        cUp[i] = legacyBound(p->app_cUpBnds[i]);
    }
    const int64_t nnzJ2 = d.nnzJChild;
    std::vector<int> jacVars(static_cast<size_t>(std::max<int64_t>(nnzJ2, 1))),
        jacCons(static_cast<size_t>(std::max<int64_t>(nnzJ2, 1)));
    for (int64_t e = 0; e < d.nnzJ; ++e) {
        jacVars[e] = p->app_jacIndexVars[e];
        jacCons[e] = p->app_jacIndexCons[e];
    }
    // Each new row has two Jacobian entries, its partner and its new variable. With n = 3, m = 2,
    // nnzJ = 5 and partner[0] = 1, entries 5 and 6 lie in row 2, in columns 1 and 3.
    for (int32_t t = 0; t < k; ++t) {
        jacCons[d.nnzJ + 2 * t] = m + t;
        jacVars[d.nnzJ + 2 * t] = rec->partner[t];
        jacCons[d.nnzJ + 2 * t + 1] = m + t;
        jacVars[d.nnzJ + 2 * t + 1] = n + t;
    }
    std::vector<double> x0(static_cast<size_t>(n2), 0.0), lambda0(static_cast<size_t>(m2 + n2), 0.0);
    const bool haveX = p->noXInit != 1 && p->app_x != nullptr;
    if (haveX) {
        std::copy(p->app_x, p->app_x + n, x0.begin());
        // Starts y at 1 - x so that the new row holds at the start point: a partner at 0.3 gives
        // 0.7.
        for (int32_t t = 0; t < k; ++t) x0[n + t] = 1.0 - p->app_x[rec->partner[t]];
    }
    const bool haveLambda = p->noLambdaInit != 1 && p->app_lambda != nullptr;
    if (haveLambda) {
        std::copy(p->app_lambda, p->app_lambda + m, lambda0.begin());
        // Multipliers are stored rows first, then variables. The variable part therefore moves
        // from offset m to m2, and those of the new rows and variables stay zero.
        std::copy(p->app_lambda + m, p->app_lambda + m + n, lambda0.begin() + m2);
    }
    // The Hessian pattern is passed on without additions, as the new rows are linear and the new
    // variables occur nowhere else. A parent with a routine but no pattern is loaded as having
    // none.
    const bool hess = parentHasHessian(p) && p->app_nnzH > 0 && p->app_hessIndexRows != nullptr;
    int rc = ZLV_mip_init_problem64(child, n2, p->objGoal, p->objType, p->objFnType, xType.data(), xLo.data(),
                                    xUp.data(), m2, cType.data(), cFnType.data(), cLo.data(), cUp.data(), nnzJ2,
                                    jacVars.data(), jacCons.data(), hess ? p->app_nnzH : 0,
                                    hess ? p->app_hessIndexRows : nullptr, hess ? p->app_hessIndexCols : nullptr,
                                    haveX ? x0.data() : nullptr, haveLambda ? lambda0.data() : nullptr);
    if (rc != 0) return buildCode(rc);

    // The parent's own pairs come first, then one per transformed binary. Complementarity of x and
    // y together with x + y = 1 leaves only (0, 1) and (1, 0), which restores the binary choice
    // without an integer variable. carryLegacySettings sizes its per-pair arrays in this same
    // order.
    const int32_t pairs = p->app_numCompCons + k;
    if (pairs > 0) {
        std::vector<int> first(static_cast<size_t>(pairs)), second(static_cast<size_t>(pairs));
        for (int32_t q = 0; q < p->app_numCompCons; ++q) {
            first[q] = p->app_ccIndexList1[q];
            second[q] = p->app_ccIndexList2[q];
        }
        for (int32_t t = 0; t < k; ++t) {
            first[p->app_numCompCons + t] = rec->partner[t];
            second[p->app_numCompCons + t] = n + t;
        }
        rc = ZLV_addcompcons(child, pairs, first.data(), second.data());
        if (rc != 0) return buildCode(rc);
    }
    return 0;
}

/* Step 7, older-API parent only: the per-item settings the user gave the
 * parent, carried into the child; the new variables and rows get neutral
 * values (their partner's scale where one exists). */
int carryLegacySettings(MINLP_model_record *rec)
{
    ZLV_context *p = rec->ctx, *child = rec->child;
    if (p->isNewApi) return 0;
    const MINLP_model_callback_data &d = *rec->cbData;
    const int32_t n = d.n, m = d.m, k = d.numTransformed, n2 = d.nChild, m2 = d.mChild;
    const int32_t pairs = p->app_numCompCons + k;
    const auto sized = [](int32_t count, double value) {
        return std::vector<double>(static_cast<size_t>(std::max(count, 1)), value);
    };
    // Overwrites the leading entries only; with a null source the neutral value stays throughout,
    // so a partly given setting needs no special case.
    const auto prefix = [](std::vector<double> &dst, const double *src, int32_t count) {
        if (src != nullptr) std::copy(src, src + count, dst.begin());
    };
    int rc = 0;
    if (p->app_xRelStepSizes != nullptr) {
        std::vector<double> steps = sized(n2, 0.0);
        prefix(steps, p->app_xRelStepSizes, n);
        rc = ZLV_set_findiff_relstepsizes(child, steps.data());
    }
    if (rc == 0 && p->feasTolsSet) {
        std::vector<double> c = sized(m2, -1.0), x = sized(n2, -1.0), cc = sized(pairs, -1.0);
        prefix(c, p->app_cFeasTols, m);
        prefix(x, p->app_xFeasTols, n);
        prefix(cc, p->app_ccFeasTols, p->app_numCompCons);
        rc = ZLV_set_feastols(child, c.data(), x.data(), cc.data());
    }
    bool newFactor = false;
    // Declared outside the block because the constraint scaling below reads it too. Without user
    // scalings it stays at 1.0 for every variable.
    std::vector<double> xFactor = sized(n2, 1.0);
    if (rc == 0 && p->varScalingsSet) {
        std::vector<double> centre = sized(n2, 0.0);
        prefix(xFactor, p->xScaleFactors, n);
        prefix(centre, p->xScaleCenters, n);
        // Gives y the factor of its partner x, so both terms of their shared row are scaled alike.
        // The centre of y stays 0.
        for (int32_t t = 0; t < k; ++t) xFactor[n + t] = xFactor[rec->partner[t]];
        newFactor = k > 0 && p->xScaleFactors != nullptr;
        rc = ZLV_set_var_scalings(child, xFactor.data(), centre.data());
    }
    // Runs even when the user gave no constraint scalings, if the new variables received factors
    // of their own: the new rows then need a matching scale, while the parent's rows and pairs
    // keep the neutral -1.
    if (rc == 0 && (p->conScalingsSet || newFactor)) {
        std::vector<double> c = sized(m2, -1.0), cc = sized(pairs, -1.0);
        if (p->conScalingsSet) {
            prefix(c, p->cScaleFactors, m);
            prefix(cc, p->ccScaleFactors, p->app_numCompCons);
        }
        for (int32_t t = 0; t < k; ++t) {
            const double f = xFactor[rec->partner[t]];
            // The new row gets the inverse of its variables' factor, so a factor of 4 gives 0.25.
            // A factor that is zero or negative cannot be inverted this way and leaves the neutral
            // -1.
            c[m + t] = f > 0.0 ? 1.0 / f : -1.0;
        }
        rc = ZLV_set_con_scalings(child, c.data(), cc.data());
    }
    if (rc == 0 && p->objScalingSet) rc = ZLV_set_obj_scaling(child, p->objScaleFactor);
    if (rc == 0 && p->namesSet) {
        // New variables and rows, and old ones without a name, point at this one buffer, so no
        // entry handed to the setter is null.
        static char empty[] = "";
        std::vector<char *> vars(static_cast<size_t>(std::max(n2, 1)), empty);
        std::vector<char *> cons(static_cast<size_t>(std::max(m2, 1)), empty);
        for (int32_t j = 0; j < n && p->varNames != nullptr; ++j)
            if (p->varNames[j] != nullptr) vars[j] = p->varNames[j];
        for (int32_t i = 0; i < m && p->conNames != nullptr; ++i)
            if (p->conNames[i] != nullptr) cons[i] = p->conNames[i];
        rc = ZLV_set_names(child, p->objName != nullptr ? p->objName : empty, vars.data(), cons.data());
    }
    if (rc == 0 && p->linearVarsSet && p->linearVars != nullptr) {
        // The new variables default to linear, since they appear only in the linear rows x + y =
        // 1.
        std::vector<int> linear(static_cast<size_t>(std::max(n2, 1)), 1);
        std::copy(p->linearVars, p->linearVars + n, linear.begin());
        rc = ZLV_set_linearvars(child, linear.data());
    }
    return rc == 0 ? 0 : buildCode(rc);
}

int installCallbacks(MINLP_model_record *rec)
{
    ZLV_context *p = rec->ctx, *child = rec->child;
    int rc = ZLV_set_func_callback64(child, modelCallbackFC);
    // The child gets a routine only for what the parent can serve. After a first failure the
    // remaining installations are skipped.
    if (rc == 0 && parentHasGradient(p)) rc = ZLV_set_grad_callback64(child, modelCallbackGA);
    if (rc == 0 && parentHasHessian(p)) rc = ZLV_set_hess_callback64(child, modelCallbackH);
    const bool newpt = p->newptCallback != nullptr || p->newptCallback32 != nullptr || p->newptCallback64 != nullptr;
    if (rc == 0 && p->newpoint == 3 && newpt) rc = ZLV_set_newpt_callback64(child, modelCallbackNewPoint);
    const bool node = p->isNewApi ? p->zvMipNodeCallback != nullptr
                                  : p->mipNodeCallback != nullptr || p->mipNodeCallback64 != nullptr;
    if (rc == 0 && node) rc = ZLV_set_mip_node_callback64(child, modelCallbackMipNode);
    return rc == 0 ? 0 : kBuildFailed;
}

/* The child's option values: the parent's, with the mixed-integer time
 * limits, no strategies and no data check of its own. */
void childOptions(ZLV_context *p, ZLV_context *child)
{
    // The copy has to come first, as the lines below override single values that it would
    // otherwise write over.
    copyOptions(p, child);
    joinEvalFamily(child, p);
    copyThreadOptions(p, child);
    // The tighter limit wins: 100 seconds for a solve and 30 for the mixed-integer solve give the
    // child 30.
    child->maxtimecpu = std::min(p->maxtimecpu, p->mip_maxtimecpu);
    child->ms_maxtime_cpu = std::min(p->ms_maxtime_cpu, p->mip_maxtimecpu);
    child->maxtime_real = std::min(p->maxtime_real, p->mip_maxtimereal);
    child->ms_maxtime_real = std::min(p->ms_maxtime_real, p->mip_maxtimereal);
    // Integer variables that remain in the child, such as a general integer under strategy 2, were
    // deliberately kept and are not to be converted again.
    child->mip_intvar_strategy = 0;
    child->datacheck = 0;
    /* The model of a search's node (the MPEC heuristic) is one of the
     * search's sub-solves: its row would stand for the caller's solve. */
    if (p->isMipNodeSolve) child->out_csvinfo = 0;
    /* The forwarded gradients of a modelling-API parent are its own
     * (exact or by its own differences). */
    if (p->isNewApi) child->gradopt = 1;
}

/* Results of the child in the parent, as the parent's own solve would
 * have left them. */
void copyResults(MINLP_model_record *rec, double obj, int code)
{
    ZLV_context *p = rec->ctx, *c = rec->child;
    const MINLP_model_callback_data &d = *rec->cbData;
    p->returnCode = code;
    p->app_obj = obj;
    if (p->app_x != nullptr) std::copy(rec->childX, rec->childX + d.n, p->app_x);
    if (p->app_lambda != nullptr) {
        std::copy(rec->childLambda, rec->childLambda + d.m, p->app_lambda);
        // Skips the multipliers of the new rows. With m = 2, k = 1 and n = 3 the child holds rows
        // at 0 to 1, the new row at 2, variables at 3 to 5 and the new variable at 6; the parent
        // receives 0 to 1 and 3 to 5.
        std::copy(rec->childLambda + d.mChild, rec->childLambda + d.mChild + d.n, p->app_lambda + d.m);
    }
    if (p->app_c != nullptr && c->app_c != nullptr) std::copy(c->app_c, c->app_c + d.m, p->app_c);
    // The counters replace the parent's values rather than adding to them.
    p->numFCevals = c->numFCevals;
    p->numGAevals = c->numGAevals;
    p->numHevals = c->numHevals;
    p->numHVevals = c->numHVevals;
    p->mipNumNodes = c->mipNumNodes;
    p->mipNumSolves = c->mipNumSolves;
    p->mipAbsGap = c->mipAbsGap;
    p->mipRelGap = c->mipRelGap;
    p->mipIncumbentObj = c->mipIncumbentObj;
    p->mipRelaxBound = c->mipRelaxBound;
    p->mipHaveIncumbent = c->mipHaveIncumbent;
    if (c->mipHaveIncumbent && c->mipIncumbentX != nullptr && d.n > 0) {
        // The incumbent is cut to the parent's n variables. This allocation is the step that may
        // fail, which is why MODELsolve calls this function inside a guard.
        allocDoubleArray(p, &p->mipIncumbentX, static_cast<uint64_t>(d.n));
        std::copy(c->mipIncumbentX, c->mipIncumbentX + d.n, p->mipIncumbentX);
    }
    p->numIters = c->numIters;
    p->numCGiters = c->numCGiters;
    p->absFeasError = c->absFeasError;
    p->absOptError = c->absOptError;
    p->solFeasible = c->solFeasible;
}

} // namespace

MINLP_model_record *MODELcreate(ZLV_context *parent)
{
    // The braces set the pointers to null, so MODELfree can be called on a record whose build
    // stopped halfway.
    MINLP_model_record *rec = new (std::nothrow) MINLP_model_record{};
    if (rec != nullptr) rec->ctx = parent;
    return rec;
}

int MODELbuild(ZLV_context *parent, MINLP_model_record *rec)
{
    const int32_t n = parent->app_n, m = parent->app_m;
    std::vector<int32_t> partner;
    int32_t relaxed = 0;
    // Sized for at least one entry even when n is 0. The record owns this array and partner; the
    // callback data only borrows both pointers.
    rec->kinds = new (std::nothrow) int32_t[static_cast<size_t>(std::max(n, 1))]();
    if (rec->kinds == nullptr) return ZLV_RC_OUT_OF_MEMORY;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t type = parent->app_xType != nullptr ? parent->app_xType[j] : 0;
        rec->kinds[j] = kindOf(type, strategyOf(parent, j));
        if (rec->kinds[j] == 1) relaxed++;
        // Partners are collected in increasing variable order. Position t in this list ties
        // everything together: binary partner[t], child variable n + t and child row m + t.
        if (rec->kinds[j] == 2) partner.push_back(j);
    }
    const int32_t k = static_cast<int32_t>(partner.size());
    rec->partner = new (std::nothrow) int32_t[static_cast<size_t>(std::max(k, 1))]();
    rec->cbData = new (std::nothrow) MINLP_model_callback_data{};
    if (rec->partner == nullptr || rec->cbData == nullptr) return ZLV_RC_OUT_OF_MEMORY;
    std::copy(partner.begin(), partner.end(), rec->partner);

    MINLP_model_callback_data &d = *rec->cbData;
    d.n = n;
    d.m = m;
    d.nnzJ = parent->app_nnzJ;
    d.nnzH = parent->app_nnzH;
    d.nChild = n + k;
    d.mChild = m + k;
    // Widened to 64 bits before doubling. With n = 3, m = 2, nnzJ = 5 and k = 1 the child has 4
    // variables, 3 rows and 7 Jacobian entries.
    d.nnzJChild = parent->app_nnzJ + 2 * static_cast<int64_t>(k);
    d.nnzHChild = parent->app_nnzH;
    d.parent = parent;
    d.kinds = rec->kinds;
    d.partner = rec->partner;
    d.numTransformed = k;
    // Read from the parent here, so MODELrunStrategySolve has to store an older-API caller's
    // parameters before it calls the build.
    d.parentUserParams = parent->userParams;

    // The child is created with cbData as its callback data, so the data is filled in first and
    // has to outlive the child.
    rec->child = createSubContext(modelCallbackPuts, rec->cbData, ZLV_KIND_MIP_MODEL);
    if (rec->child == nullptr) return kBuildFailed;
    childOptions(parent, rec->child);
    printChanges(parent, relaxed, k);

    int rc = loadChild(rec);
    if (rc == 0) rc = carryLegacySettings(rec);
    if (rc == 0) rc = installCallbacks(rec);
    // A failed build leaves its partial record in place; freeing it is the caller's task.
    if (rc != 0) return rc;
    for (int32_t t = 0; t < k; ++t) setVariableMark(rec->child, n + t, 1);

    const auto grow = [](double **a, int64_t count) {
        *a = new (std::nothrow) double[static_cast<size_t>(std::max<int64_t>(count, 1))]();
        return *a != nullptr;
    };
    // Allocation stops at the first failure and the later pointers stay null, which MODELfree
    // accepts.
    const bool ok = grow(&rec->childX, d.nChild) && grow(&rec->childLambda, d.mChild + d.nChild) &&
                    grow(&rec->childC, d.mChild) && grow(&rec->childObjGrad, d.nChild) &&
                    grow(&rec->childJac, d.nnzJChild) && grow(&rec->childHess, d.nnzHChild) &&
                    grow(&rec->childHessVec, d.nChild);
    if (!ok) return ZLV_RC_OUT_OF_MEMORY;
    // The solve passes childX as its own x argument, so the start point is written here as well as
    // in the load. Without a parent start the zeros from the allocation remain.
    if (parent->noXInit != 1 && parent->app_x != nullptr) {
        std::copy(parent->app_x, parent->app_x + n, rec->childX);
        for (int32_t t = 0; t < k; ++t) rec->childX[n + t] = 1.0 - parent->app_x[rec->partner[t]];
    }
    return 0;
}

int MODELsolve(MINLP_model_record *rec, double *x, double *lambda, double *obj, void *)
{
    ZLV_context *p = rec->ctx;
    const MINLP_model_callback_data &d = *rec->cbData;
    double childObj = 0.0;
    // The child's status does not stop the copy below: results reach the parent for a nonzero code
    // too, and the code is stored and returned.
    const int code = ZLV_mip_solve(rec->child, rec->childX, rec->childLambda, 0, &childObj, rec->childC,
                                   rec->childObjGrad, rec->childJac, rec->childHess, rec->childHessVec, rec->cbData);
    /* The parent's arrays receive the results under its own guard: a
     * failed allocation there ends this entry with -503. */
    const int copied = zlvGuard(p, [&] {
        // Taken only after the child's solve has returned, and held just for the copy.
        ZlvLock lock(p);
        copyResults(rec, childObj, code);
        p->solveState = ZLV_STATE_FINISHED;
        return 0;
    });
    if (copied != 0) return copied;
    if (obj != nullptr) *obj = p->app_obj;
    // When the caller passed the parent's own array, the results are already in it and the copy is
    // skipped.
    if (x != nullptr && x != p->app_x && p->app_x != nullptr) std::copy(p->app_x, p->app_x + d.n, x);
    if (lambda != nullptr && lambda != p->app_lambda && p->app_lambda != nullptr)
        std::copy(p->app_lambda, p->app_lambda + d.m + d.n, lambda);
    return code;
}

// Releases what the record owns but not the record itself. Pointers are reset to null, so a second
// call does nothing more.
void MODELfree(MINLP_model_record *rec)
{
    if (rec == nullptr) return;
    // The child goes first, because its callbacks were set up with cbData, which is deleted next.
    if (rec->child != nullptr) ZLV_free(&rec->child);
    rec->child = nullptr;
    delete rec->cbData;
    rec->cbData = nullptr;
    for (double **a : {&rec->childX, &rec->childLambda, &rec->childC, &rec->childObjGrad, &rec->childJac,
                       &rec->childHess, &rec->childHessVec}) {
        delete[] *a;
        *a = nullptr;
    }
    delete[] rec->kinds;
    rec->kinds = nullptr;
    delete[] rec->partner;
    rec->partner = nullptr;
}

// Deletes only the record. MODELfree has to run before it, or the pointers to the child and the
// arrays would be lost.
void MODELdestroy(MINLP_model_record *rec)
{
    delete rec;
}

// Runs the whole sequence for one solve and frees the record whether or not the build succeeded.
int MODELrunStrategySolve(ZLV_context *parent, double *x, double *lambda, double *obj, void *userParams)
{
    MINLP_model_record *rec = MODELcreate(parent);
    if (rec == nullptr) return ZLV_RC_OUT_OF_MEMORY;
    if (!parent->isNewApi) parent->userParams = userParams;
    int rc = MODELbuild(parent, rec);
    // After a failed build no results are copied, so the parent's return code is set here instead
    // of in copyResults.
    if (rc == 0) rc = MODELsolve(rec, x, lambda, obj, userParams);
    else parent->returnCode = rc;
    MODELfree(rec);
    MODELdestroy(rec);
    return rc;
}
