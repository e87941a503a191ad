/*
 * barrierConeReform.cpp -- L2-norm constraints reformulated as quadratic
 * constraints over added variables, for runs that do not handle the cones
 * as cones: y = M x + c defines the added variables, the constraint
 * becomes ||y1||^2 - y0^2 <= 0 with y0 >= 0.
 */
#include <algorithm>
#include <cmath>

#include "api/zvL2norm.h"
#include "api/zvLinearStruct.h"
#include "api/zvModel.h"
#include "barrier/barrierConeSetup.h"
#include "barrier/barrierConeShared.h"
#include "context/zlvMemory.h"
#include "context/zlvOutput.h"
#include "linalg/zlvVector.h"

using namespace conesetup;

/* ---- Reformulation ----------------------------------------------------------- */

int reformulateSOConeCons(ZLV_context *ctx)
{
    // Replaces L2-norm constraints by quadratic rows over added variables, starts those variables
    // and undoes the change after the run. One pass over the records counts sizes, a second lays
    // out each cone's entries with its linear slots ahead of its tail entries, and a pass over the
    // model's linear terms fills the reserved slots. Row scaling follows, and the finished map is
    // then copied into the terms used for the optimality error. The start values read the same
    // map, so they can be set only after the reformulation.
    ZLV_barrier_state &b = ctx->bar;
    ZLV_cone_data &cd = b.cone;
    const ZV_model_record *model = ctx->model;
    if (ctx->debug == 1 && ctx->outlev > 0) printMessage(ctx, "Reformulating conic constraints as quadratics.\n");
    IndexMaps maps(ctx);
    maps.build();
    int32_t *recOfCon = nullptr;
    allocIntArray(ctx, &recOfCon, atLeastOne(ctx->pre_m));
    std::fill(recOfCon, recOfCon + ctx->pre_m, -1);
    const int rc = checkL2Records(ctx, maps, recOfCon);
    freeIntArray(&recOfCon);
    // Nothing has been installed at this point and recOfCon is already released, so a refusal
    // leaves no arrays behind.
    if (rc != 0) return rc;

    int32_t count = 0, vars = 0;
    int64_t nnz = 0;
    for (int32_t r = 0; r < model->numL2norm; ++r) {
        const ZV_l2norm_record *rec = model->l2normRecords[r];
        const int32_t k = maps.mapCon(rec->indexCon);
        if (k < 0) continue;
        count++;
        vars += rec->nCoords + 1;
        // Tail entries count in full, including those of removed variables, while linCount holds
        // surviving linear terms only. A record with 3 coordinates, 5 tail entries and 2 linear
        // terms adds 4 variables and 7 entries.
        nnz += maps.linCount[k] + rec->nnz;
    }
    ctx->numConesReformulated = count;
    b.numReformVars = vars;
    b.reformMapNnz = nnz;
    // The counts are zero by now, which is what the other functions test, so no array is needed.
    if (count == 0) return 0;

    allocIntArray(ctx, &cd.conToReform, atLeastOne(ctx->pre_m));
    std::fill(cd.conToReform, cd.conToReform + ctx->pre_m, -1);
    allocIntArray(ctx, &cd.reformCon, atLeastOne(count));
    allocIntArray(ctx, &cd.reformAppCon, atLeastOne(count));
    allocIntArray(ctx, &cd.reformDim, atLeastOne(count));
    allocIntArray(ctx, &cd.reformStart, static_cast<uint64_t>(count) + 1);
    allocIntArray(ctx, &cd.reformMapCol, atLeastOne(nnz));
    allocIntArray(ctx, &cd.reformMapRow, atLeastOne(nnz));
    allocDoubleArray(ctx, &cd.reformMapCoef, atLeastOne(nnz));
    allocDoubleArray(ctx, &cd.reformConst, atLeastOne(vars));
    int64_t *linSlot = nullptr; /* next linear slot of each record */
    int64_t *runEnd = nullptr;
    allocBytes(ctx, reinterpret_cast<void **>(&linSlot), atLeastOne(count) * sizeof(int64_t));
    allocBytes(ctx, reinterpret_cast<void **>(&runEnd), atLeastOne(count) * sizeof(int64_t));
    int64_t p = 0;
    cd.reformStart[0] = 0;
    for (int32_t r = 0, q = 0; r < model->numL2norm; ++r) {
        const ZV_l2norm_record *rec = model->l2normRecords[r];
        const int32_t k = maps.mapCon(rec->indexCon);
        if (k < 0) continue;
        const int32_t o = cd.reformStart[q];
        // freeSOConeReformulation resets these two types to 3 and 2 when the run is over.
        ctx->pre_conType[k] = 2;
        ctx->conType[k] = 6;
        cd.conToReform[k] = q;
        cd.reformCon[q] = k;
        cd.reformAppCon[q] = rec->indexCon;
        cd.reformDim[q] = rec->nCoords + 1;
        cd.reformStart[q + 1] = o + rec->nCoords + 1;
        linSlot[q] = p;
        // Reserves the head row's slots, filled later through linSlot. The later pass must skip
        // exactly the terms that IndexMaps::build did not count, or the slots would overrun into
        // the tail entries.
        p += maps.linCount[k];
        for (int64_t e = 0; e < rec->nnz; ++e, ++p) {
            const int32_t j = rec->indexVars[e];
            // Row o is the head y0, so coordinate 0 of the norm lands one row further down.
            cd.reformMapRow[p] = o + 1 + rec->indexCoords[e];
            if (maps.varMap[j] < 0) {
                /* A removed variable joins the row's constant; the entry
                 * stays with coefficient 0 on variable 0 so that the run
                 * keeps its length. */
                cd.reformMapCol[p] = 0;
                cd.reformMapCoef[p] = 0.0;
            } else {
                cd.reformMapCol[p] = maps.varMap[j];
                cd.reformMapCoef[p] = rec->coefs[e];
            }
        }
        runEnd[q] = p;
        cd.reformConst[o] = headConstant(ctx, k, rec->indexCon);
        for (int32_t c = 0; c < rec->nCoords; ++c) {
            // The coordinate's own constant is joined by the fixed part of removed variables: a
            // coefficient 2 on a variable held at 1.5 adds 3.
            double v = rec->constants != nullptr ? rec->constants[c] : 0.0;
            for (int64_t e = 0; e < rec->nnz; ++e)
                if (rec->indexCoords[e] == c && maps.varMap[rec->indexVars[e]] < 0)
                    v += rec->coefs[e] * ctx->app_x[rec->indexVars[e]];
            cd.reformConst[o + 1 + c] = v;
        }
        ++q;
    }
    const ZV_linear_structure *lin = model->linStruct;
    for (int64_t t = 0; lin != nullptr && t < lin->conTermCount; ++t) {
        const int32_t k = maps.mapCon(lin->conCons[t]);
        const int32_t j = lin->conVars[t];
        const double a = lin->conCoefs[t];
        if (k < 0 || cd.conToReform[k] < 0 || a == 0.0 || j < 0 || j >= ctx->app_n) continue;
        const int32_t q = cd.conToReform[k];
        const int32_t o = cd.reformStart[q];
        if (maps.varMap[j] < 0) {
            // The head is the bound less the constant and the linear part, hence the minus sign.
            // With bound 10, constant 1 and a term 2x removed at x = 3, the head constant is 9 - 6
            // = 3.
            cd.reformConst[o] -= a * ctx->app_x[j];
        } else {
            const int64_t s = linSlot[q]++;
            cd.reformMapCoef[s] = -a;
            cd.reformMapCol[s] = maps.varMap[j];
            cd.reformMapRow[s] = o;
        }
    }
    if (ctx->scale != 0 && ctx->pre_cScaleFactors != nullptr) {
        for (int32_t q = 0; q < count; ++q) {
            const double f = ctx->pre_cScaleFactors[cd.reformCon[q]];
            // The run starts where the previous one ended; linSlot cannot serve because it has
            // moved past the linear entries.
            const int64_t from = q == 0 ? 0 : runEnd[q - 1];
            // y is linear in the constraint, so head and tail take the same factor f, and ||y1||^2
            // - y0^2 then carries f^2.
            for (int64_t e = from; e < runEnd[q]; ++e) cd.reformMapCoef[e] *= f;
            for (int32_t v = cd.reformStart[q]; v < cd.reformStart[q + 1]; ++v) cd.reformConst[v] *= f;
        }
    }
    freeBytes(reinterpret_cast<void **>(&linSlot));
    freeBytes(reinterpret_cast<void **>(&runEnd));
    // The terms are copies of the map, so they have to be built after scaling.
    buildTerms(ctx, ctx->reformConeTerms, nnz, cd.reformMapCol, cd.reformMapCoef, cd.reformMapRow);
    return 0;
}

void initSOConeReformVars(ZLV_context *ctx, int randomStart)
{
    ZLV_barrier_state &b = ctx->bar;
    const ZLV_cone_data &cd = b.cone;
    const int32_t nr = b.numReformVars;
    double *y = ctx->barPrimalWork + b.barNumVars - nr;
    // Evaluates y = M x + c at the variables already in barPrimalWork, which must therefore be set
    // first.
    if (randomStart == 0) {
        for (int32_t v = 0; v < nr; ++v) y[v] = cd.reformConst[v];
        for (int64_t e = 0; e < b.reformMapNnz; ++e)
            y[cd.reformMapRow[e]] += cd.reformMapCoef[e] * ctx->barPrimalWork[cd.reformMapCol[e]];
        // Shrinking the whole vector keeps it on the same side of the cone; the defining rows
        // start with a residual of 0.9 (M x + c).
        for (int32_t v = 0; v < nr; ++v) y[v] *= 0.1;
        return;
    }
    int32_t q = 0;
    for (int32_t v = 0; v < nr; ++v) {
        while (q + 1 < ctx->numConesReformulated && v >= cd.reformStart[q + 1]) ++q;
        const double u = randomUniform(&ctx->randomState);
        // For u in [0, 1] the head lies between 1 and 2 and the tail entries within 1e-6 of zero,
        // well inside the cone. u = 0.25 gives a head of 1.75 or a tail entry of -5e-7.
        y[v] = v == cd.reformStart[q] ? 2.0 - u : (u - 0.5) * 2e-6;
    }
}

int freeSOConeReformulation(ZLV_context *ctx)
{
    ZLV_barrier_state &b = ctx->bar;
    ZLV_cone_data &cd = b.cone;
    // The types are restored first, because the loop needs both the count and reformCon, which are
    // cleared below.
    for (int32_t q = 0; q < ctx->numConesReformulated; ++q) {
        ctx->pre_conType[cd.reformCon[q]] = 3;
        ctx->conType[cd.reformCon[q]] = 2;
    }
    ctx->numConesReformulated = 0;
    b.numReformVars = 0;
    b.reformMapNnz = 0;
    int32_t **ints[] = {&cd.reformCon, &cd.reformAppCon, &cd.reformDim, &cd.reformStart,
                        &cd.reformMapCol, &cd.reformMapRow, &cd.conToReform};
    for (int32_t **p : ints) freeIntArray(p);
    double **doubles[] = {&cd.reformMapCoef, &cd.reformConst};
    for (double **p : doubles) freeDoubleArray(p);
    freeTerms(ctx->reformConeTerms);
    return 0;
}
