/* zlvContextRelease.cpp -- release of subsystem state held by an instance. */
#include <cstdio>

#include "context/zlvContextLife.h"
#include "context/zlvComplementarity.h"
#include "context/zlvErrorMeasures.h"
#include "context/zlvCsv.h"
#include "context/zlvLoad.h"
#include "api/zvVariables.h"

void closeCsvFile(ZLV_context *ctx)
{
    closeCsvInfoFile(ctx);
}

void releaseSubsystemState(ZLV_context *ctx)
{
    releaseComplementarityState(ctx);
    releaseBestPointStore(ctx);
    releaseLegacyProblem(ctx);
    releaseVariableArrays(ctx);
}
