/* zlvContextRelease.cpp -- the record-level release steps of an instance. */
#include <cstdio>
#include <cstdlib>

#include "api/zlvComplementarity.h"
#include "api/zlvContextLife.h"
#include "api/zlvLoad.h"
#include "context/zlvEvalSection.h"
#include "context/zlvMemory.h"
#include "linalg/zlvErrorMeasures.h"
#include "linalg/zlvVendorShim.h"
#include "report/zlvCsv.h"

namespace {

void freeOptionStrings(ZLV_context *ctx)
{
    freeCharArray(&ctx->cplexlibname);
    freeCharArray(&ctx->quarvolibname);
    freeCharArray(&ctx->blasoptionlib);
    freeCharArray(&ctx->tuner_optionsfile);
}

template <class T>
void freeOpaque(T **p)
{
    void *v = *p;
    freeBytes(&v);
    *p = nullptr;
}

void freeNameList(char ***names, int32_t count)
{
    if (*names == nullptr) return;
    for (int32_t i = 0; i < count; ++i) freeCharArray(&(*names)[i]);
    freeOpaque(names);
}

} // namespace

void closeCsvFile(ZLV_context *ctx)
{
    closeCsvInfoFile(ctx);
}

void releaseContextState(ZLV_context *ctx)
{
    freeOptionStrings(ctx);
    /* The two evaluation caches of the modelling API. */
    freeDoubleArray(&ctx->fcgaGradCache);
    freeDoubleArray(&ctx->fcgaJacCache);
    releaseComplementarityState(ctx);
    releaseBestPointStore(ctx);
    freeDoubleArray(&ctx->rayStartX);
    freeDoubleArray(&ctx->rayPrevX);
    releaseLegacyProblem(ctx);
    freeOpaque(&ctx->cpuInfo);
    freeDoubleArray(&ctx->pre_xLoBnds);

    if (ctx->problemLoaded == 1) {
        freeDoubleArray(&ctx->app_x);
        freeDoubleArray(&ctx->app_lambda);
    }
    freeNameList(&ctx->varNames, ctx->app_n);
    freeNameList(&ctx->conNames, ctx->app_m);

    /* Children leave the vendor buffers to their parent, which still uses them. */
    if (ctx->isNewApiCreate) zlvVendorFreeBuffers();
    std::free(ctx->timers);
    ctx->timers = nullptr;
    freeCharArray(&ctx->outname);
    freeCharArray(&ctx->outdir);
    freeCharArray(&ctx->out_csvname);
    freeCharArray(&ctx->out_jsonname);
}

void destroyContext(ZLV_context *ctx)
{
    pthread_mutex_unlock(&ctx->mutex);
    pthread_mutex_destroy(&ctx->mutex);
    freeEvalSection(&ctx->evalSection);
    /* Clearing the magic number makes a stale copy of the handle fail the
     * entry check for as long as the memory is not reused. */
    ctx->magic = 0;
    std::free(ctx);
}
