/* Provisional defaults; replaced by the option table. */
#include "options/zlvOptions.h"
int ZLV_reset_params_to_defaults(ZLV_context *ctx)
{
    pthread_mutex_lock(&ctx->mutex);
    ctx->outlev = 2;
    ctx->feastolabs = ctx->isMipNodeSolve ? 1e-6 : 1e-3;
    pthread_mutex_unlock(&ctx->mutex);
    return 0;
}
