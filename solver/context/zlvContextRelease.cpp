/* zlvContextRelease.cpp -- release of subsystem state held by an instance. */
#include <cstdio>

#include "context/zlvContextLife.h"
#include "context/zlvComplementarity.h"
#include "context/zlvErrorMeasures.h"
#include "context/zlvCsv.h"
#include "context/zlvLoad.h"
#include "context/zlvMemory.h"
#include "api/zvAssembly.h"
#include "eval/zlvDerivCheck.h"
#include "eval/zlvFiniteDiff.h"
#include "api/zvVariables.h"

void closeCsvFile(ZLV_context *ctx)
{
    closeCsvInfoFile(ctx);
}

void releaseSubsystemState(ZLV_context *ctx)
{
    freeAssembledRowArrays(ctx);
    releaseFinDiffRecord(ctx);
    releaseDerivCheckArrays(ctx);
    /* The two evaluation caches of the modelling API. */
    freeDoubleArray(&ctx->fcgaGradCache);
    freeDoubleArray(&ctx->fcgaJacCache);
    releaseComplementarityState(ctx);
    releaseBestPointStore(ctx);
    releaseLegacyProblem(ctx);
    releaseVariableArrays(ctx);
}
