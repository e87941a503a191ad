/*
 * barrierDirectStep.cpp -- the primal-dual Newton step of Interior/Direct.
 *
 * The KKT matrix is factored with a Hessian perturbation that grows until
 * the factorisation shows the inertia of a step towards a minimiser
 * (barNumRows negative eigenvalues, less the rows the formulation
 * eliminates). The affine-scaling step solves for the current residuals;
 * the correctors of the barrier-parameter rule improve it (and rules 3 to
 * 6 choose the next barrier parameter on the way); the step is cut to the
 * boundary and kept when it is long enough to make progress.
 */
#include "barrier/barrierDirectStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "barrier/barrierEval.h"
#include "barrier/barrierHessian.h"
#include "barrier/barrierLinsys.h"
#include "barrier/barrierMu.h"
#include "barrier/barrierStepLength.h"
#include "linalg/zlvBlas.h"
#include "linalg/zlvQR.h"
#include "linalg/zlvVector.h"

namespace {

const char *resultName(int32_t code)
{
    switch (code) {
    case ZLV_DIRECT_TRY_FULL: return "TRY_FULL";
    case ZLV_DIRECT_TRY_CUT_S: return "TRY_CUT_S";
    case ZLV_DIRECT_TRY_CUT_L: return "TRY_CUT_L";
    case ZLV_DIRECT_REJ_INERT: return "REJ_INERT";
    case ZLV_DIRECT_REJ_CUT_S: return "REJ_CUT_S";
    case ZLV_DIRECT_REJ_CUT_L: return "REJ_CUT_L";
    case ZLV_DIRECT_REJ_CUT: return "REJ_CUT";
    case ZLV_DIRECT_REJ_SOLVE: return "REJ_SOLVE";
    default: return "NA";
    }
}

/* The direct-step table of the debug files (option debug 1). */
struct DebugTable {
    FILE *f = nullptr;
    bool started = false; /* the row's left part is written */
    int iteration = 0;

    explicit DebugTable(const ZLV_context *ctx)
    {
        if (ctx->debug == 1 && ctx->outlev > 0 && ctx->debugIP != nullptr) f = ctx->debugIP->direct;
        iteration = ctx->numIters + 1;
    }
    void header(const ZLV_context *ctx) const
    {
        if (f == nullptr || ctx->numIters != 0 || ctx->numMinorIters != 0) return;
        char release[15] = {0};
        ZLV_get_release(static_cast<int>(sizeof release), release);
        fprintf(f, "%s (Barrier Algorithm)\nDirect Step information\n\n", release);
        fprintf(f, "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||");
        fprintf(f, "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result");
        fprintf(f, "    pertH   regKKT\n");
        const std::string dashes(72, '-');
        fprintf(f, "%s%s%s\n", dashes.c_str(), dashes.c_str(), std::string(12, '-').c_str());
    }
    void corrector(double mu, double target, double aP, double aD, double nAff, double nAffD, double nCc,
                   double nCcD)
    {
        if (f == nullptr) return;
        if (started) fprintf(f, "\n");
        fprintf(f, "%6d %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e", iteration, mu, target, aP, aD, nAff,
                nAffD, nCc, nCcD);
        started = true;
    }
    void end(double nStep, double nLambdaStep, double aP, double aD, int32_t code, double pertH, double regKkt)
    {
        if (f == nullptr) return;
        if (!started) fprintf(f, "%6d \t\t\t\t\t\t\t\t\t\t      ", iteration);
        fprintf(f, " | %9.2e %9.2e %9.2e %9.2e %9s %8.1e %8.1e\n", nStep, nLambdaStep, aP, aD, resultName(code), pertH,
                regKkt);
    }
    void refusedForInertia() const
    {
        if (f != nullptr) fprintf(f, "%6d \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t %9s\n", iteration, "REJ_INERT");
    }
    void flush() const
    {
        if (f != nullptr) fflush(f);
    }
};

void summaryLine(ZLV_context *ctx, const char *text, bool needOutlev)
{
    if (ctx->debug != 1 || ctx->debugIP == nullptr || ctx->debugIP->summ == nullptr) return;
    if (needOutlev && ctx->outlev <= 0) return;
    fputs(text, ctx->debugIP->summ);
}

/* Negative eigenvalues of a KKT matrix with the right inertia. */
int32_t expectedNegatives(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    int32_t expected = b.barNumRows;
    const int32_t f = ctx->lsys.kkt.formulation;
    if (f == 2) expected -= b.barNumBoundRows;
    else if (f == 3) expected -= b.elimRowCount;
    if (ctx->bar.cone.coneLowRank) expected += 2 * ctx->numCones;
    return expected;
}

/* The largest try index of the factorisation loop. */
int32_t factorTries(const ZLV_context *ctx)
{
    const ZLV_barrier_state &b = ctx->bar;
    const bool longCgRun = ctx->barDirectintervalInUse >= 0 && b.barCgStepRun >= ctx->barDirectintervalInUse;
    int32_t T;
    if (ctx->bar_maxrefactor < 0) {
        T = b.barPertHPrev > 1e6 ? 0 : 3;
        if (longCgRun || ctx->isConvex == 1) T = 5;
    } else {
        T = ctx->bar_maxrefactor;
        if (longCgRun) T = std::max(T, 5);
    }
    if (ctx->lsys.barRegAug > 0.0 || b.barProjTrouble) T = std::max(T, 2);
    if (b.barRefineCount > 0 || b.barWatchdog == 2) T = std::max(T, 5);
    return T;
}

/* The perturbation of try k (k >= 1) from the one of the try before. The
 * first try starts from the previous step's perturbation only: after a step
 * that needed none it starts again from the bottom (or the KKT error), not
 * from an older success. An older success can be far above the ceiling of
 * the tries past T (on HS63 with the penalty formulation, 172 from the
 * early iterations was taken up again later and let steps of 69 to 220
 * through, where the CG step belongs, and the run ended infeasible), and in
 * the QP subproblems of SQP a smaller start reached another KKT point of the
 * indefinite subproblem (HS41 and HS108 then stopped away from the optimum).
 * On the optimal-control problems the start from an older success changed
 * nothing: their perturbations come on consecutive steps. */
double nextPerturbation(const ZLV_context *ctx, int32_t k, double previous)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double history = b.barPertHPrev;
    if (k >= 2) return previous * (history > 1e-15 ? 8.0 : 100.0);
    double value = history > 1e-15 ? std::max(1e-15, 0.4 * history) : 1e-4;
    if (b.barInertiaOk && b.kktErrorMeasure < 0.001 && !ctx->isQpSubSolve)
        value = std::max(1e-15, std::min(value, b.kktErrorMeasure));
    return value;
}

/* Ceiling of the tries beyond the count T. A perturbation of the order of
 * the (scaled) Hessian's own entries turns the step into a scaled gradient
 * step: past it the CG step, which meets negative curvature inside its
 * trust region, serves better (on HS61, a perturbation of 100 at the first
 * iteration led into a crawl of short direct steps that never reached the
 * optimum the CG step finds). */
constexpr double kMaxPerturbation = 1.0;

/* Whether the loop of tries goes on after try k with the given
 * perturbation. The automatic setting goes on past T while the
 * perturbation is below its ceiling: a Hessian that needs 1e-5 after a
 * first try of 5e-8 gets it (three tries of x8 end at 3.2e-6) instead of a
 * refused step and seconds of CG iterations; T = 0 (after a step that
 * needed more than 1e6) still means no perturbation. A count the user set
 * is the limit, and so is T with a quasi-Newton Hessian, whose negative
 * curvature is the update's, not the problem's (chasing it with larger
 * perturbations led SR1 on HS116 away from the optimum). */
bool anotherTry(const ZLV_context *ctx, int32_t k, int32_t T, double pertH)
{
    if (k < T) return true;
    return ctx->bar_maxrefactor < 0 && T > 0 && ctx->hessoptInUse == 1 && pertH < kMaxPerturbation;
}

/* One try with the dense QR solver: the reduced Hessian (formed on try 0,
 * shifted by the perturbation on later tries, so that the shifts add up)
 * copied and factored by Cholesky. */
bool denseTry(ZLV_context *ctx, int32_t k)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal;
    const ZLV_qr_factors *qr = b.qrFactors;
    const bool rows = b.barNumRows > 0 && qr != nullptr;
    const int32_t order = rows ? P - qr->rank : P;
    if (order < 1) return true;
    if (k == 0) barrierReducedHessian(ctx, rows ? qr->q + static_cast<int64_t>(P) * qr->rank : nullptr, b.reducedHess);
    else addToDenseDiagonal(ctx, order, b.reducedHess, ctx->lsys.barPertH);
    const int64_t square = static_cast<int64_t>(order) * order;
    std::copy(b.reducedHess, b.reducedHess + square, b.reducedHessFactor);
    return factorReducedHessian(ctx, order, b.reducedHessFactor) == 0;
}

/* Zeroes the step of every fixed variable whose bounds are honoured. */
void zeroHonouredFixed(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    if (ctx->pre_honorBnds == nullptr) return;
    for (int32_t j = 0; j < b.barNumFixedRows; ++j) {
        const int32_t v = b.barFixedVar[j];
        if (v < ctx->pre_n && ctx->pre_honorBnds[v] == 1) b.barStep[v] = 0.0;
    }
}

/* Step 9: the step cut to the boundary with barTau. */
void cutToBoundary(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    zeroHonouredFixed(ctx);
    barrierStepLengths(ctx, ctx->barPrimalWork, b.barStep, b.barLambda, b.barLambdaStep, &b.barAlphaS, b.barTau,
                       &b.barAlphaP, &b.barAlphaD, b.barSlackAlphas, nullptr);
}

int kktSolve(ZLV_context *ctx, double *primal, double *dual)
{
    ZLV_barrier_state &b = ctx->bar;
    return barrierKKTsolve(ctx, primal, dual, b.barFullWork[0], b.barFullWork[1], b.barFullWork[2],
                           b.barFullWork[3], 0, 0);
}

/* One evaluated point of the centering search. */
struct Sigma {
    double sigma = 0.0;
    double quality = std::numeric_limits<double>::infinity();
    double alphaP = 0.0, alphaD = 0.0;
};

/* What the corrector stage hands on. */
struct Steps {
    double *affP, *affD;   /* the affine step (saved) */
    double *centP, *centD; /* the last corrector: the centering step of the search */
    double sum, avg, xi;   /* complementarity of the iterate */
};

/* Step 8: the centering parameter sigma of the direction affine + sigma
 * centering, by the quality of the cut step (golden-section search). */
void centeringSearch(ZLV_context *ctx, const Steps &st, bool fallback, double remembered)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const double avg = st.avg;
    double sigmaMin = std::max(barrierMuFloor(ctx, 3e-16), b.barMuMin) / avg;
    sigmaMin = std::min(std::max(sigmaMin, 1e-8), 0.1);
    double sigmaMax;
    if (!fallback) {
        sigmaMax = 1e16 / avg;
    } else {
        sigmaMax = std::min(1.0, remembered / avg);
        if (sigmaMin > sigmaMax) sigmaMin = 0.1 * sigmaMax;
    }
    sigmaMax = std::min(sigmaMax, 1000.0);

    auto direction = [&](double sigma) {
        for (int32_t i = 0; i < P; ++i) b.barStep[i] = st.affP[i] + sigma * st.centP[i];
        for (int32_t r = 0; r < R; ++r) b.barLambdaStep[r] = st.affD[r] + sigma * st.centD[r];
    };
    auto evaluate = [&](double sigma) {
        direction(sigma);
        cutToBoundary(ctx);
        double pf = 0.0, pd = 0.0, a = 0.0, c = 0.0;
        Sigma s;
        s.sigma = sigma;
        s.alphaP = b.barAlphaP;
        s.alphaD = b.barAlphaD;
        s.quality = barrierQualityFunction(ctx, fallback, b.barAlphaP, b.barAlphaD, &pf, &pd, &a, &c);
        return s;
    };

    Sigma p1, p2, best;
    int32_t trial;
    auto choose = [&]() { best = (fallback && trial == 3) ? p2 : (p1.quality <= p2.quality ? p1 : p2); };
    double lo, hi;
    if (!fallback) {
        trial = 1;
        p1 = evaluate(1.0);
        choose();
        trial = 2;
        p2 = evaluate(0.99);
        choose();
        if (p1.quality <= p2.quality) {
            lo = 1.0;
            hi = std::max(sigmaMax, 1.0);
        } else {
            lo = std::min(sigmaMin, 0.99);
            hi = 0.99;
        }
    } else {
        lo = std::min(sigmaMin, sigmaMax);
        hi = sigmaMax;
    }
    auto width = [&]() { return std::max(0.0, hi - lo); };
    double x1 = lo + 0.382 * width();
    double x2 = lo + 0.618 * width();
    auto goOn = [&]() {
        if (trial >= 25) return false;
        return (hi - lo > 0.01 * hi && trial < 12) || (best.quality > 0.0 && trial >= 12 && trial <= 24);
    };
    trial = 3;
    p2 = evaluate(x2);
    choose();
    if (goOn()) {
        trial = 4;
        p1 = evaluate(x1);
        choose();
    }
    while (goOn()) {
        trial++;
        if (p1.quality <= p2.quality) {
            hi = x2;
            x2 = x1;
            p2 = p1;
            x1 = lo + 0.382 * width();
            p1 = evaluate(x1);
        } else {
            lo = x1;
            x1 = x2;
            p1 = p2;
            x2 = lo + 0.618 * width();
            p2 = evaluate(x2);
        }
        choose();
    }

    b.barAlphaP = best.alphaP;
    b.barAlphaD = best.alphaD;
    b.barMuTarget = best.sigma * avg;
    b.barTau = barrierFractionToBoundary(ctx, b.barMuTarget);
    b.barAlphaS = std::min(b.barAlphaP, b.barAlphaD);
    direction(best.sigma);
}

/* Steps 6 and 7: the correctors of the rule in use, then the centering
 * search where the rule (or a refused first corrector) asks for it.
 * Returns the number of correctors, or -1 when a solve failed. */
int32_t correctorStage(ZLV_context *ctx, const Steps &st, bool adaptive, bool forced, DebugTable &dbg)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows;
    const int32_t rule = ctx->barMuruleInUse;
    const bool probing = !forced && rule >= 3 && rule <= 5;
    const bool limitedByM = probing || forced;
    int32_t c = rule == 3 ? -1 : 0;
    int32_t k = 1;
    int32_t M = std::max(1, ctx->barMaxcorrectorsInUse);
    auto clampToOption = [&]() {
        if (ctx->bar_maxcorrectors >= 0) M = std::max(1, std::min(M, ctx->bar_maxcorrectors));
    };

    double target = b.barMu;
    double aP = 1.0, aD = 1.0;
    if (forced) {
        M = std::max(M, 5);
        clampToOption();
        double aMin = 1.0;
        barrierStepLengths(ctx, ctx->barPrimalWork, b.barStep, b.barLambda, b.barLambdaStep, &aMin, 1.0, &aP, &aD,
                           nullptr, nullptr);
    } else if (probing) {
        barrierMuProbe(ctx, st.sum, ctx->barPrimalWork, b.barLambda, b.barStep, b.barLambdaStep, &b.barMuTarget,
                       b.barWork[3], b.barRowWork[2], b.barMuPrev, &aP, &aD);
        if (aP > 0.8 && b.barMuPrev < b.barMuTarget) {
            b.barMuTarget = b.barMuPrev;
            if (st.xi < 0.01 && ctx->bar_maxcorrectors < 0) M = std::max(M, 5);
        }
        if (b.barSmallAlphaRun > 2) {
            M = std::max(M, 5);
            clampToOption();
            b.barSmallAlphaRun = 0;
        }
        b.barTau = barrierFractionToBoundary(ctx, b.barMuTarget);
        target = b.barMuTarget;
    } else if (adaptive) {
        target = st.avg; /* rule 6 */
    }
    const double affAP = aP, affAD = aD;
    const double nAff = zlvDnrm2(ctx, P, b.barStep, 1), nAffD = zlvDnrm2(ctx, R, b.barLambdaStep, 1);

    /* The candidate step lives in work arrays of the CG phase, which no
     * part of a direct step uses: a step copy made and freed in every
     * iteration cost page faults and clearing at every iteration of a
     * large problem, and one of its own would hold memory the whole run. */
    struct {
        double *p;
    } candP{b.barWork[5]}, candD{b.barRowWork[3]};
    std::copy(b.barStep, b.barStep + P, candP.p);
    std::copy(b.barLambdaStep, b.barLambdaStep + R, candD.p);
    double a = std::min(aP, aD);

    bool search = false, fallback = false;
    double remembered = 0.0;
    for (;;) {
        int32_t stop = 0;
        rhs2ndsystem(ctx, target, aP, aD, k, forced ? 1 : 0, ctx->barPrimalWork, b.barLambda, candP.p, candD.p,
                     b.barFullWork[0], rule, &stop);
        if (stop) break;
        if (kktSolve(ctx, st.centP, st.centD) < 0) return -1;
        c++;
        k++;
        if (!limitedByM) {
            search = true; /* rule 6: the corrector is the centering step */
            break;
        }
        dbg.corrector(b.barMu, target, affAP, affAD, nAff, nAffD, zlvDnrm2(ctx, P, st.centP, 1),
                      zlvDnrm2(ctx, R, st.centD, 1));
        for (int32_t i = 0; i < P; ++i) candP.p[i] += st.centP[i];
        for (int32_t r = 0; r < R; ++r) candD.p[r] += st.centD[r];
        double aNew = 1.0, aPn = 1.0, aDn = 1.0;
        barrierStepLengths(ctx, ctx->barPrimalWork, candP.p, b.barLambda, candD.p, &aNew, 1.0, &aPn, &aDn, nullptr,
                           nullptr);
        const double a0 = a;
        bool take, goOnAfter;
        if (aNew >= 1.01 * a0) {
            take = true;
            goOnAfter = true;
        } else if (c < 2) {
            if (aNew >= 0.9 * a0 || ctx->strat_warm_start != 1) {
                take = true;
                goOnAfter = true;
            } else {
                /* Warm start: a first corrector that shortens the step is
                 * refused, and the centering search decides instead. */
                fallback = true;
                remembered = b.barMuTarget;
                target = st.avg;
                rhs2ndsystem(ctx, target, aP, aD, k, forced ? 1 : 0, ctx->barPrimalWork, b.barLambda, candP.p,
                             candD.p, b.barFullWork[0], 6, &stop);
                if (kktSolve(ctx, st.centP, st.centD) < 0) return -1;
                search = true;
                break;
            }
        } else {
            take = aNew >= 0.9 * a0;
            goOnAfter = false;
        }
        if (take) {
            std::copy(candP.p, candP.p + P, b.barStep);
            std::copy(candD.p, candD.p + R, b.barLambdaStep);
            aP = aPn;
            aD = aDn;
            a = aNew;
        }
        if (!goOnAfter || c >= M || (rule == 3 && !forced)) break;
    }
    if (search) centeringSearch(ctx, st, fallback, remembered);
    return c;
}

} // namespace

int32_t barrierFactorWithInertia(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_barrier_linsys &ls = ctx->lsys;
    ls.kktNegEigenvalues = 0;
    int64_t expected = expectedNegatives(ctx);
    const int32_t T = factorTries(ctx);
    const bool dense = ctx->linsolverInUse == ZLV_LINSOLVER_QR;
    bool ok = false;
    int32_t k = 0;
    for (;; ++k) {
        ls.barPertH = k == 0 ? 0.0 : nextPerturbation(ctx, k, ls.barPertH);
        if (dense) {
            ok = denseTry(ctx, k);
        } else {
            /* Formulation 2 gives way to 1 for good when its solves were
             * inaccurate, or a convex model needs a perturbation. */
            if (ls.kkt.formulation == 2 && (ls.kktSolveInaccurate || (k > 0 && ctx->isConvex == 1))) {
                ctx->barLinsysInUse = 1;
                if (!ctx->kktServesAsAug) barrierAUGreset(ctx, 1);
                barrierKKTreset(ctx, 1);
                expected = expectedNegatives(ctx);
                summaryLine(ctx, "***Updated KKT linear system...\n", true);
            }
            ls.kktAssembledForAug = 0;
            barrierKKTassemble(ctx, 1);
            barrierKKTfactor(ctx, static_cast<int32_t>(expected));
            ok = ls.kktNegEigenvalues <= expected;
            if (!ok && ctx->isConvex == 1) {
                b.barConvexWrongInertia = 1;
                summaryLine(ctx, "WARNING: Model marked as CONVEX has wrong inertia!\n", false);
            }
        }
        if (ok || !anotherTry(ctx, k, T, ls.barPertH)) break;
    }
    b.barPertHPrev = ls.barPertH;
    b.barTangentialUsesKkt = 0;
    b.barTangentialKktUsed = 0;
    b.barInertiaOk = ok ? 1 : 0;
    b.barRefactorCount += k;
    return ok ? 1 : 0;
}

int32_t barrierDirectStepVerdict(const ZLV_context *ctx, double alphaS)
{
    const ZLV_barrier_state &b = ctx->bar;
    const double a = alphaS, history = b.barPertHPrev;
    const bool automatic = ctx->bar_maxrefactor < 0;
    const bool usable = (!automatic && a >= 1e-10) || (ctx->barDirectintervalInUse <= b.barCgStepRun && a >= 1e-10) ||
                        (automatic && ((a >= 1e-10 && history <= 1e-6) || (a >= 0.01 && history > 1e-6)));
    const bool byPrimal = closeRelative(a, b.barAlphaP, 1e-15) != 0;
    const bool byDual = closeRelative(a, b.barAlphaD, 1e-15) != 0;
    if (usable) {
        if (a >= 1.0) return ZLV_DIRECT_TRY_FULL;
        return byPrimal ? ZLV_DIRECT_TRY_CUT_S : (byDual ? ZLV_DIRECT_TRY_CUT_L : ZLV_DIRECT_TRY_FULL);
    }
    return byPrimal ? ZLV_DIRECT_REJ_CUT_S : (byDual ? ZLV_DIRECT_REJ_CUT_L : ZLV_DIRECT_REJ_CUT);
}

void barrierDirectStep(ZLV_context *ctx, int32_t retry)
{
    ZLV_barrier_state &b = ctx->bar;
    const int32_t P = ctx->barNumPrimal, R = b.barNumRows, nV = b.barNumVars;
    const double *x = ctx->barPrimalWork;
    DebugTable dbg(ctx);
    if (!retry) dbg.header(ctx);
    int32_t result = ZLV_DIRECT_NA;
    b.barNumCorrections = 0;

    /* Mode of the call. */
    const int32_t rule = ctx->barMuruleInUse;
    const bool adaptive = rule >= 3 && rule <= 6 && !ctx->barStalled && !retry && b.barWatchdog == 0 &&
                          b.barNumSlacks + b.conesTotalDim >= 1;
    b.barAdaptiveMuStep = adaptive ? 1 : 0;
    Steps st{};
    if (adaptive) {
        double lo = 0.0, hi = 0.0;
        st.sum = complementarityMeasures(ctx, x, b.barLambda, 1, &lo, &hi, &st.avg);
        st.xi = st.avg >= 1e-15 ? lo / st.avg : 1.0;
    }
    bool forced = false;
    if (!adaptive) {
        forced = (ctx->bar_murule == 1 || ctx->barStalled) && ctx->barMaxcorrectorsInUse > 0 && b.barSmallAlphaRun > 2;
        if (forced) b.barSmallAlphaRun = 0;
    }

    bool usable = false;
    bool solved = true;
    if (!retry) {
        const bool ok = barrierFactorWithInertia(ctx) != 0;
        const bool dense = ctx->linsolverInUse == ZLV_LINSOLVER_QR;
        const bool serves = ok || (!dense && (ctx->hessoptInUse == 2 || ctx->isLP ||
                                              (ctx->isQP && ctx->isConvex == 1 && ctx->numIters == 0)));
        if (!serves) {
            result = ZLV_DIRECT_REJ_INERT;
            if (ctx->barInitptInUse == 1) ctx->barStartPointStep = 0;
            dbg.refusedForInertia();
            solved = false;
        }
    }
    if (result != ZLV_DIRECT_REJ_INERT && ctx->cg_maxit < 0 && b.conesTotalDim == 0 && !ctx->kktServesAsAug)
        b.barTangentialUsesKkt = 1;

    /* The saved affine step: work arrays of the multiplier estimate and the
     * CG phase, free during a direct step. */
    struct {
        double *p = nullptr;
    } affP, affD;
    if (solved) {
        /* Affine-scaling step: K (d, -dlambda) = -(grad - J' lambda, c). */
        double *rhs = b.barFullWork[0];
        const bool shiftPhase = ctx->barStartPointStep && ctx->barInitptInUse == 1;
        for (int32_t i = 0; i < P; ++i) rhs[i] = (shiftPhase && i >= nV) ? 0.0 : b.barGrad[i];
        for (int64_t k = 0; k < b.barNnzBudget; ++k) {
            const int32_t row = b.barJacRow[k], col = b.barJacCol[k];
            if (row >= 0 && row < R && col >= 0 && col < P) rhs[col] -= b.barJac[k] * b.barLambda[row];
        }
        std::copy(rhs, rhs + P, b.barWork[0]);
        std::copy(b.barC, b.barC + R, rhs + P);
        for (int64_t i = 0; i < static_cast<int64_t>(P) + R; ++i) rhs[i] = -rhs[i];
        if (kktSolve(ctx, b.barStep, b.barLambdaStep) < 0) {
            /* No factors to solve with: none for the tangential step either. */
            solved = false;
            b.barTangentialUsesKkt = 0;
        }
        if (solved && shiftPhase) {
            b.barDirectStep = 1;
            dbg.flush();
            return;
        }
    }
    if (solved && (adaptive || forced) && !ctx->barStartPointStep) {
        if (adaptive) {
            affP.p = b.barWork[4];
            affD.p = b.barRowWork[4];
            std::copy(b.barStep, b.barStep + P, affP.p);
            std::copy(b.barLambdaStep, b.barLambdaStep + R, affD.p);
        }
        st.affP = affP.p;
        st.affD = affD.p;
        st.centP = b.barWork[1];
        st.centD = b.barRowWork[0];
        const int32_t c = correctorStage(ctx, st, adaptive, forced, dbg);
        if (c < 0) solved = false;
        else b.barNumCorrections = c;
    }
    if (solved) {
        cutToBoundary(ctx);
        result = barrierDirectStepVerdict(ctx, b.barAlphaS);
        usable = result == ZLV_DIRECT_TRY_FULL || result == ZLV_DIRECT_TRY_CUT_S || result == ZLV_DIRECT_TRY_CUT_L;
        dbg.end(zlvDnrm2(ctx, P, b.barStep, 1), zlvDnrm2(ctx, R, b.barLambdaStep, 1), b.barAlphaP, b.barAlphaD, result,
                ctx->lsys.barPertH, ctx->lsys.barRegKkt);
    } else if (result != ZLV_DIRECT_REJ_INERT) {
        /* A solve without factors of the current matrix gives no step. */
        result = ZLV_DIRECT_REJ_SOLVE;
        dbg.end(0.0, 0.0, 0.0, 0.0, result, ctx->lsys.barPertH, ctx->lsys.barRegKkt);
    }

    if (usable) {
        b.barDirectStep = 1;
        if (b.barAlphaP < 1.0) zlvDscal(ctx, P, b.barAlphaP, b.barStep, 1);
        zeroHonouredFixed(ctx);
        if (b.barAlphaD < 1.0) zlvDscal(ctx, R, b.barAlphaD, b.barLambdaStep, 1);
    } else {
        b.barDirectStep = 0;
    }

    /* Rules 3 to 6 take the barrier parameter the step aimed at, or the
     * adaptive value when there is no step. */
    if (adaptive) {
        if (usable) b.barMu = b.barMuTarget;
        else barrierMuAdaptive(ctx, x, b.barLambda, &b.barMu, b.barMuPrev);
        b.barMuStep = b.barMu;
        ctx->barMuPow04 = std::pow(b.barMu, 0.4);
        b.barTau = barrierFractionToBoundary(ctx, b.barMu);
        int32_t nSlacks = b.barNumSlacks;
        updatefg(ctx, &b.barNumVars, &ctx->barNumPrimal, &b.barNumRows, &nSlacks, &b.barMu, &b.barObjValue,
                 &b.barFval, &b.barObj, b.barGrad, ctx->barPrimalWork);
        b.barItersSinceMu = 0;
        b.barAcceptedSinceMu = 0;
    }
    dbg.flush();
}

void barrierStepStartRun(ZLV_context *ctx, int32_t firstRun)
{
    /* The error measures and counters of the termination test that the
     * rules read start with the termination test. */
    ZLV_barrier_state &b = ctx->bar;
    b.barPertHPrev = 0.0;
    b.barInertiaOk = 0;
    b.barProjTrouble = 0;
    b.barMuTarget = 0.0;
    b.barAlphaP = 0.0;
    b.barAlphaD = 0.0;
    b.barNu = 0.0;
    b.barPredRed = b.barPredConRed = b.barPredObjRed = 0.0;
    b.barMeritRatio = b.barMerit = b.barMeritTrial = 0.0;
    b.barActRed = b.barActRedRaw = b.barActObjRed = b.barActConRed = 0.0;
    b.barActRedLow = b.barActRedHigh = 0.0;
    b.barRatio = b.barRatioRaw = b.barRatioHigh = b.barRatioLow = 0.0;
    b.barCNormTrial = 0.0;
    b.feasErrorSumTrial = 0.0;
    b.watchdogObj = b.watchdogCNorm = 0.0;
    b.barLsIterFlag = 0;
    b.barSmallStepAccepted = 0;
    b.nuLowRunLength = 0;
    b.nuLowConIncrease = 0.0;
    b.residualNormSq = 0.0;
    if (firstRun) {
        b.barRefactorCount = 0;
        b.barSmallStepAccepts = 0;
        b.negligibleRatioCount = 0;
    }
}
