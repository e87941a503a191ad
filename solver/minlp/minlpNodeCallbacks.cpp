/* minlpNodeCallbacks.cpp -- evaluation callbacks of an older-API node child. */
#include "minlp/minlpNodeCallbacks.h"

#include <algorithm>
#include <vector>

#include "context/zlvContext.h"
#include "context/zlvEvalSection.h"
#include "eval/zlvEvalDispatch.h"
#include "minlp/minlpLinStore.h"
#include "minlp/minlpNode.h"
#include "state/minlpSubproblem.h"

namespace {

// A callback returns this when it has no usable result. kEvalError is milder: minlpCallbackFC
// still fills in the child's own rows before passing it on.
constexpr int kFailure = -500;
constexpr int kEvalError = -502;
constexpr double kHessianWeight = 1e20;

/* Scratch of the calling thread: evaluations that overlap run on different
 * threads, and one thread runs one evaluation at a time. */
double *threadScratch(size_t count)
{
    // The buffer grows but is not cleared between requests, so whoever takes it must write the
    // full count entries. The pointer is good until the same thread asks for a larger size, which
    // may move the data.
    thread_local std::vector<double> scratch;
    if (scratch.size() < count) scratch.resize(count);
    return scratch.data();
}

/* Maps the child's multipliers (subM constraint ones, then subN bound ones)
 * onto the user's (userM, then the user's userN variables). */
void mapMultipliers(const MINLP_subproblem_record *rec, const double *lambda, double *out)
{
    // The multipliers of the extra rows, and the bound multipliers of the extra variables, are
    // left out. With userM = 2, subM = 5 and userN = 3, out[0..1] comes from lambda[0..1] and
    // out[2..4] from lambda[5..7]; lambda[2..4] belongs to rows the user does not know.
    const int32_t m = rec->userM, n = rec->userN;
    if (lambda == nullptr) {
        std::fill(out, out + m + n, 0.0);
        return;
    }
    std::copy(lambda, lambda + m, out);
    std::copy(lambda + rec->subM, lambda + rec->subM + n, out + m);
}

/* Runs the forwarded user call with the multipliers mapped, serialised
 * unless the parent allows concurrent evaluations. The user's point is the
 * prefix of the child's x, so it needs no copy. */
template <class F>
int forward(MINLP_subproblem_record *rec, const double *lambda, F &&call)
{
    ZLV_context *parent = rec->parentCtx;
    const size_t count = static_cast<size_t>(rec->userM) + static_cast<size_t>(rec->userN);
    if (parent->concurrent_evals != 0) {
        // A count of 0 still asks for one entry, so the user call gets a real pointer rather than
        // the possibly null data() of an empty vector.
        double *scratch = threadScratch(count > 0 ? count : 1);
        mapMultipliers(rec, lambda, scratch);
        return call(scratch);
    }
    int rc = kFailure;
    // The section must be entered before the multipliers are mapped, because rec->userLambda is
    // one buffer for the whole record. Mapping outside it would let a second thread overwrite the
    // values while the first user call reads them.
    const ZlvUserSection section(parent);
    try {
        mapMultipliers(rec, lambda, rec->userLambda);
        // An exception from the user call ends here as kFailure. On the concurrent path above it
        // travels on to the catch block of the callback instead.
        rc = call(rec->userLambda);
    } catch (...) {
        rc = kFailure;
    }
    return rc;
}

// The record holds the address of a node pointer, so the cell and its content can each be null.
// Either case yields null, which gubRows treats as an empty chain.
const MINLP_node *nodeOf(const MINLP_subproblem_record *rec)
{
    return rec->node != nullptr ? *rec->node : nullptr;
}

const MINLP_linear_store *storeOf(MINLP_linear_store *const *cell)
{
    return cell != nullptr ? *cell : nullptr;
}

// A missing store counts as zero rows and zero entries, so the offset arithmetic in tailOfNlp and
// masterValues needs no special case for it.
int32_t storeRowCount(const MINLP_linear_store *s) { return s != nullptr ? LINCONSgetNumRows(s) : 0; }
int64_t storeElemCount(const MINLP_linear_store *s) { return s != nullptr ? LINCONSgetNumNonzeros(s) : 0; }

// Without a type array each variable reports type 0, so the loops that look for type 1 or type 2
// add nothing.
int32_t userType(const MINLP_subproblem_record *rec, int32_t j)
{
    const ZLV_context *p = rec->parentCtx;
    return p->app_xType != nullptr ? p->app_xType[j] : 0;
}

/* Bound class of a user constraint, as the builder sized its slacks. */
int32_t boundClass(const ZLV_context *p, int32_t i)
{
    // The comparisons are strict, so a bound equal to plus or minus bndrange counts as absent.
    // With bndrange 1e20, the pair (0, 1e20) gives 1, (-1e20, 5) gives 2, (0, 5) gives 3, (5, 5)
    // gives 4 and (-1e20, 1e20) gives 0.
    const double lo = p->app_cLoBnds[i], up = p->app_cUpBnds[i];
    const bool l = lo > -p->bndrange, u = up < p->bndrange;
    if (l && u) return lo == up ? 4 : 3;
    if (l) return 1;
    if (u) return 2;
    return 0;
}

/* The binaries of a pump are pulled toward the rounded point: x where the
 * target is 0, 1 - x elsewhere (as the modelling-API route evaluates). */
bool targetIsZero(const MINLP_subproblem_record *rec, int32_t j) { return rec->pumpTarget[j] == 0.0; }

// For a target of 1 and x = 0.25 the term is 0.75; for a target of 0 it is 0.25. Without a target
// the sum is 0, which matches the zero entries distanceGradient writes in that case.
double pumpBinaryDistance(const MINLP_subproblem_record *rec, const double *x)
{
    double sum = 0.0;
    if (rec->pumpTarget == nullptr) return sum;
    for (int32_t j = 0; j < rec->userN; ++j)
        if (userType(rec, j) == 2) sum += targetIsZero(rec, j) ? x[j] : 1.0 - x[j];
    return sum;
}

/* Objective and gradient of the feasibility problems (NLP-F, pump). */
void distanceObjective(const MINLP_subproblem_record *rec, const double *x, double *obj)
{
    // This replaces the value the user's function stored in obj, so it has to run after the
    // forwarded call. The extra variables from userN to subN - 1 count with weight 1.
    double sum = 0.0;
    for (int32_t k = rec->userN; k < rec->subN; ++k) sum += x[k];
    if (rec->isFeasPump) sum += pumpBinaryDistance(rec, x);
    *obj = sum;
}

void distanceGradient(const MINLP_subproblem_record *rec, double *objGrad)
{
    // Every entry up to subN is overwritten, so nothing of the user's gradient remains. The
    // derivative of 1 - x is -1, hence the sign for a target other than 0.
    for (int32_t j = 0; j < rec->userN; ++j) {
        double g = 0.0;
        if (rec->isFeasPump && rec->pumpTarget != nullptr && userType(rec, j) == 2) g = targetIsZero(rec, j) ? 1.0 : -1.0;
        objGrad[j] = g;
    }
    for (int32_t k = rec->userN; k < rec->subN; ++k) objGrad[k] = 1.0;
}

/* The builder's extra rows and their Jacobian entries. */
void extraRows(const MINLP_subproblem_record *rec, const double *x, double *c, double *jac)
{
    const ZLV_context *p = rec->parentCtx;
    // The extra entries start right behind the user's userNnzJ. The order in which they are
    // written below is the only link to their row and column, so it must agree with the structure
    // the child was loaded with.
    int64_t at = rec->userNnzJ;
    if (rec->isFeasNLP) {
        int32_t s = rec->userN;
        for (int32_t i = 0; i < rec->userM; ++i) {
            // A constraint of class 3 or 4 can be missed on either side and takes two slacks,
            // others take one. With userN = 4 and classes 1 and 3, constraint 0 gains +x[4] and
            // constraint 1 gains -x[5] + x[6]. The terms are added to c[i], so the user's value
            // must already be there.
            const int32_t cls = boundClass(p, i);
            if (cls >= 3) {
                if (c != nullptr) c[i] += -x[s] + x[s + 1];
                if (jac != nullptr) {
                    jac[at++] = -1.0;
                    jac[at++] = 1.0;
                }
                s += 2;
            } else {
                const double coef = cls == 1 ? 1.0 : -1.0;
                if (c != nullptr) c[i] += coef * x[s];
                if (jac != nullptr) jac[at++] = coef;
                ++s;
            }
        }
    } else if (rec->isFeasPump) {
        // Every type 1 variable gets a row of its own and two extra variables, whose difference is
        // subtracted from x[l]. Both are also summed in distanceObjective, so v must advance by
        // two per row to stay in step with them.
        int32_t v = rec->userN, row = rec->userM;
        for (int32_t l = 0; l < rec->userN; ++l) {
            if (userType(rec, l) != 1) continue;
            if (c != nullptr) c[row] = x[l] - x[v] + x[v + 1];
            if (jac != nullptr) {
                jac[at++] = 1.0;
                jac[at++] = -1.0;
                jac[at++] = 1.0;
            }
            v += 2;
            ++row;
        }
    } else if (rec->isMpec) {
        // One extra variable and one row go with each type 2 variable, so z and row advance
        // together and x[k] + x[z] is the row's value.
        int32_t z = rec->userN, row = rec->userM;
        for (int32_t k = 0; k < rec->userN; ++k) {
            if (userType(rec, k) != 2) continue;
            if (c != nullptr) c[row] = x[k] + x[z];
            if (jac != nullptr) {
                jac[at++] = 1.0;
                jac[at++] = 1.0;
            }
            ++z;
            ++row;
        }
    }
}

/* The GUB rows of the chain from firstRow on: Σ over the zero side, then Σ
 * over the one side, per decision from the node upward. */
void gubRows(const MINLP_subproblem_record *rec, const double *x, double *c, int32_t firstRow)
{
    // Each decision of type 2 writes two rows, other decisions none. The rows therefore end where
    // those of store B begin only if numGubRows is twice the number of such decisions on the
    // chain.
    int32_t row = firstRow;
    for (const MINLP_node *p = nodeOf(rec); p != nullptr; p = p->parent) {
        if (p->nBranchDecType != 2) continue;
        double zero = 0.0, one = 0.0;
        for (int32_t k = 0; k < p->gubNumZero; ++k) zero += x[p->gubZeroVars[k]];
        for (int32_t k = 0; k < p->gubNumOne; ++k) one += x[p->gubOneVars[k]];
        c[row++] = zero;
        c[row++] = one;
    }
}

/* Rows and Jacobian entries after the builder's extras, for an NLP child. */
void tailOfNlp(const MINLP_subproblem_record *rec, const double *x, double *c, double *jac)
{
    const MINLP_linear_store *B = storeOf(rec->storeB);
    const int32_t bRows = storeRowCount(B);
    const int64_t bElems = storeElemCount(B);
    if (c != nullptr) {
        // Positions are counted back from the end, so the size of the builder's extras is not
        // needed. With subM = 20, bRows = 4 and numGubRows = 6, the GUB rows start at row 10 and
        // store B at row 16.
        gubRows(rec, x, c, rec->subM - bRows - rec->numGubRows);
        if (B != nullptr) LINCONSevaluate(B, x, c + rec->subM - bRows);
    }
    if (jac != nullptr) {
        const int64_t gubStart = rec->subNnzJ - bElems - rec->numGubElems;
        // A GUB row is a plain sum of variables, so its coefficients are 1 whatever x is. The
        // Jacobian offsets follow the same back-to-front scheme as the rows.
        std::fill(jac + gubStart, jac + gubStart + rec->numGubElems, 1.0);
        if (B != nullptr) LINCONScopyJacobianValues(B, rec->subNnzJ - bElems, jac);
    }
}

/* The HQG master: an LP over store A, the GUB rows and store B. */
void masterValues(const MINLP_subproblem_record *rec, const double *x, double *obj, double *c, double *objGrad,
                  double *jac)
{
    const MINLP_linear_store *A = storeOf(rec->storeA);
    const MINLP_linear_store *B = storeOf(rec->storeB);
    const int32_t aRows = storeRowCount(A), bRows = storeRowCount(B);
    // The objective is the last variable itself, which is why its gradient below is a unit vector
    // with the 1 at subN - 1.
    if (obj != nullptr) *obj = x[rec->subN - 1];
    if (c != nullptr) {
        if (A != nullptr) LINCONSevaluate(A, x, c);
        // Here the GUB rows are placed from the front, right after store A, while store B is
        // placed from the end. The two meet only if subM equals aRows + numGubRows + bRows.
        gubRows(rec, x, c, aRows);
        if (B != nullptr) LINCONSevaluate(B, x, c + rec->subM - bRows);
    }
    if (objGrad != nullptr) {
        std::fill(objGrad, objGrad + rec->subN, 0.0);
        objGrad[rec->subN - 1] = 1.0;
    }
    if (jac != nullptr) {
        const int64_t aElems = storeElemCount(A), bElems = storeElemCount(B);
        if (A != nullptr) LINCONScopyJacobianValues(A, 0, jac);
        std::fill(jac + aElems, jac + aElems + rec->numGubElems, 1.0);
        if (B != nullptr) LINCONScopyJacobianValues(B, rec->subNnzJ - bElems, jac);
    }
}

MINLP_subproblem_record *recordOf(void *userParams)
{
    auto *rec = static_cast<MINLP_subproblem_record *>(userParams);
    if (rec == nullptr || rec->parentCtx == nullptr) return nullptr;
    return rec;
}

} // namespace

int minlpCallbackFC(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *userParams)
{
    MINLP_subproblem_record *rec = static_cast<MINLP_subproblem_record *>(userParams);
    if (rec == nullptr) return kFailure;
    try {
        // The master is handled before parentCtx is checked, because masterValues works from the
        // stores and the node chain alone and makes no user call.
        if (rec->isNLP == 0) {
            masterValues(rec, x, obj, c, nullptr, nullptr);
            return 0;
        }
        if (recordOf(userParams) == nullptr) return kFailure;
        ZLV_context *parent = rec->parentCtx;
        int rc = forward(rec, lambda, [&](double *userLambda) {
            return callbackForFC(parent, 1, x, userLambda, obj, c, objGrad, jac, nullptr, nullptr, rec->userParams);
        });
        // An evaluation error does not stop here: the child's own parts are still computed and the
        // code is returned at the end. Positive results are reported as 0.
        if (rc < 0 && rc != kEvalError) return kFailure;
        if (rec->isFeasNLP || rec->isFeasPump) distanceObjective(rec, x, obj);
        // This must follow the forwarded call, since for NLP-F it adds slacks to the constraint
        // values that call has written.
        extraRows(rec, x, c, nullptr);
        tailOfNlp(rec, x, c, nullptr);
        return rc == kEvalError ? kEvalError : 0;
    } catch (...) {
        return kFailure;
    }
}

int minlpCallbackGA(int, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj, double *c,
                    double *objGrad, double *jac, double *, double *, void *userParams)
{
    MINLP_subproblem_record *rec = static_cast<MINLP_subproblem_record *>(userParams);
    if (rec == nullptr) return kFailure;
    try {
        if (rec->isNLP == 0) {
            masterValues(rec, x, nullptr, nullptr, objGrad, jac);
            return 0;
        }
        if (recordOf(userParams) == nullptr) return kFailure;
        ZLV_context *parent = rec->parentCtx;
        const int ok = forward(rec, lambda, [&](double *userLambda) {
            return callbackForGA(parent, x, userLambda, obj, c, objGrad, jac, nullptr, nullptr, rec->userParams);
        });
        // The gradient dispatch reports failure as 0, unlike the function dispatch in
        // minlpCallbackFC, where 0 is success. The callback itself returns 0 on success, so the
        // result must not be passed through.
        if (ok == 0 || ok == kFailure) return kFailure;
        // The user's gradient covers userN variables. Outside the distance problems the extra
        // variables do not enter the objective, so their entries are set to 0 rather than left
        // undefined.
        if (rec->isFeasNLP || rec->isFeasPump) distanceGradient(rec, objGrad);
        else std::fill(objGrad + rec->userN, objGrad + rec->subN, 0.0);
        extraRows(rec, x, nullptr, jac);
        tailOfNlp(rec, x, nullptr, jac);
        return 0;
    } catch (...) {
        return kFailure;
    }
}

int minlpCallbackH(int code, int, int, int64_t, int64_t, const double *x, const double *lambda, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVec, void *userParams)
{
    MINLP_subproblem_record *rec = recordOf(userParams);
    if (rec == nullptr || rec->isNLP == 0) return kFailure;
    try {
        ZLV_context *parent = rec->parentCtx;
        // Codes 3 and 8 fill hess with the whole matrix; other codes are treated as a product and
        // fill hessVec.
        const bool fullMatrix = code == 3 || code == 8;
        const bool distance = rec->isFeasNLP || rec->isFeasPump;
        const bool linearObjective = parent->objType == 1 || parent->objType == -1;
        const int ok = forward(rec, lambda, [&](double *userLambda) {
            bool weighted = false;
            if (distance && !linearObjective) {
                // One constraint whose type is not 1 and whose multiplier is nonzero is enough to
                // need the weighting. If there is none, nothing of the result should survive and
                // it is set to 0 below.
                for (int32_t i = 0; i < rec->userM && !weighted; ++i)
                    weighted = parent->app_conType != nullptr && parent->app_conType[i] != 1 && userLambda[i] != 0.0;
                /* The user's objective does not belong to a distance problem:
                 * weighting the constraints by 1e20 and scaling back shrinks
                 * its share by that factor. */
                if (weighted)
                    for (int32_t i = 0; i < rec->userM; ++i) userLambda[i] *= kHessianWeight;
            }
            const int r = callbackForH(parent, code, x, userLambda, obj, c, objGrad, jac, hess, hessVec,
                                       rec->userParams);
            // Returns the buffer to the mapped multipliers, up to rounding. The next forwarded
            // call maps them afresh, so the rounding does not build up.
            if (weighted)
                for (int32_t i = 0; i < rec->userM; ++i) userLambda[i] /= kHessianWeight;
            if (r == 0 || !distance || linearObjective) return r;
            double *out = fullMatrix ? hess : hessVec;
            const int64_t count = fullMatrix ? rec->subNnzH : rec->userN;
            if (out == nullptr) return r;
            // With an objective entry of 2 and a constraint entry of 3, the user returns 2 + 3e20,
            // and dividing by 1e20 gives 3 to working precision. The full matrix has subNnzH
            // entries to scale, a product the first userN.
            for (int64_t k = 0; k < count; ++k) out[k] = weighted ? out[k] / kHessianWeight : 0.0;
            return r;
        });
        if (ok == 0 || ok == kFailure) return kFailure;
        /* The extra variables enter linearly: their part of a product is 0. */
        if (!fullMatrix && hessVec != nullptr) std::fill(hessVec + rec->userN, hessVec + rec->subN, 0.0);
        return 0;
    } catch (...) {
        return kFailure;
    }
}
