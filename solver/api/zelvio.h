/*
 * zelvio.h -- the public C interface of libzelvio1310.
 *
 * Every function returns an int status: 0 on success, a negative code on
 * failure (see the ZLV_RC_ constants). The header is self-contained and
 * usable from C and C++.
 */
#ifndef ZELVIO_H
#define ZELVIO_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZLV_BUILDING_LIBRARY)
#define ZLV_API __attribute__((visibility("default")))
#else
#define ZLV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The solver instance; its contents are private to the library. */
typedef struct ZLV_context ZLV_context;
typedef ZLV_context *ZLV_context_ptr;

/* Print callback: receives each finished message (at most 1024 characters). */
typedef int ZLV_puts(const char *text, void *userData);

/* ---- Return codes ------------------------------------------------------ */
#define ZLV_RC_OPTIMAL               0
#define ZLV_RC_CALLBACK_ERR       (-500)
#define ZLV_RC_LP_SOLVER_ERR      (-501)
#define ZLV_RC_EVAL_ERR           (-502)
#define ZLV_RC_OUT_OF_MEMORY      (-503)
#define ZLV_RC_USER_TERMINATION   (-504)
#define ZLV_RC_BAD_CALL           (-515)
#define ZLV_RC_BAD_CONTEXT        (-516)
#define ZLV_RC_BAD_PARAMINPUT     (-521)
#define ZLV_RC_LINSOLVER_FATAL    (-522)
#define ZLV_RC_INTERNAL_ERROR     (-600)

/* Bounds at or beyond this magnitude count as infinite in the legacy loaders. */
#define ZLV_INFBOUND 1.0e20

/* ---- Instance creation and release ------------------------------------- */
ZLV_API ZLV_context *ZLV_new(void);
ZLV_API ZLV_context *ZLV_new_puts(ZLV_puts *putsCallback, void *userData);
ZLV_API int ZLV_free(ZLV_context **handle);
ZLV_API int ZLV_set_puts_callback(ZLV_context *ctx, ZLV_puts *putsCallback);

/* ---- Options ------------------------------------------------------------ */
/* (declared by the option layer below) */
/* @@OPTIONS@@ */

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_H */
