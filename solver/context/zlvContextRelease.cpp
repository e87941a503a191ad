/* zlvContextRelease.cpp -- release of subsystem state held by an instance. */
#include <cstdio>

#include "context/zlvContextLife.h"

void closeCsvFile(ZLV_context *ctx)
{
    if (ctx->csvFile != nullptr) {
        fclose(ctx->csvFile);
        ctx->csvFile = nullptr;
    }
}

void releaseSubsystemState(ZLV_context *)
{
}
