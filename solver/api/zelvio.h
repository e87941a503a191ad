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
#include <stdio.h>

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

/* ---- Complementarity constraints --------------------------------------- */
/* Pairs (indexList1[k], indexList2[k]) of 0-based variables that must both be
 * nonnegative with a zero product. ZLV_set_compcons sets all pairs once;
 * ZLV_addcompcons appends pairs. */
ZLV_API int ZLV_set_compcons(ZLV_context *ctx, int n, const int *indexList1,
                             const int *indexList2);
ZLV_API int ZLV_addcompcons(ZLV_context *ctx, int n, const int *indexList1,
                            const int *indexList2);

/* ---- Options ------------------------------------------------------------ */
/* Option types reported by ZLV_get_param_type: 0 integer, 1 double, 2 text.
 * Every option function exists twice: ZLV_ and ZV_ forms take the same
 * arguments and give the same results. */
ZLV_API int ZLV_reset_params_to_defaults(ZLV_context *ctx);
ZLV_API int ZLV_get_param_name(ZLV_context *ctx, int id, char *buffer, unsigned int size);
ZLV_API int ZLV_get_param_doc(ZLV_context *ctx, int id, char *buffer, unsigned int size);
ZLV_API int ZLV_get_param_type(ZLV_context *ctx, int id, int *type);
ZLV_API int ZLV_get_num_param_values(ZLV_context *ctx, int id, int *numValues);
ZLV_API int ZLV_get_param_value_doc(ZLV_context *ctx, int id, int slot, char *buffer, unsigned int size);
ZLV_API int ZLV_get_param_id(ZLV_context *ctx, const char *name, int *id);
ZLV_API int ZLV_set_int_param(ZLV_context *ctx, int id, int value);
ZLV_API int ZLV_set_double_param(ZLV_context *ctx, int id, double value);
ZLV_API int ZLV_set_char_param(ZLV_context *ctx, int id, const char *text);
ZLV_API int ZLV_get_int_param(ZLV_context *ctx, int id, int *value);
ZLV_API int ZLV_get_double_param(ZLV_context *ctx, int id, double *value);

ZLV_API int ZV_reset_params_to_defaults(ZLV_context *ctx);
ZLV_API int ZV_get_param_name(ZLV_context *ctx, int id, char *buffer, unsigned int size);
ZLV_API int ZV_get_param_doc(ZLV_context *ctx, int id, char *buffer, unsigned int size);
ZLV_API int ZV_get_param_type(ZLV_context *ctx, int id, int *type);
ZLV_API int ZV_get_num_param_values(ZLV_context *ctx, int id, int *numValues);
ZLV_API int ZV_get_param_value_doc(ZLV_context *ctx, int id, int slot, char *buffer, unsigned int size);
ZLV_API int ZV_get_param_id(ZLV_context *ctx, const char *name, int *id);
ZLV_API int ZV_set_int_param(ZLV_context *ctx, int id, int value);
ZLV_API int ZV_set_double_param(ZLV_context *ctx, int id, double value);
ZLV_API int ZV_set_char_param(ZLV_context *ctx, int id, const char *text);
ZLV_API int ZV_get_int_param(ZLV_context *ctx, int id, int *value);
ZLV_API int ZV_get_double_param(ZLV_context *ctx, int id, double *value);

/* ---- Option files and options by name ---------------------------------- */
/* Option files hold one "name value" line per option; "#" starts a comment.
 * Results: 0 success, -505 file cannot be opened, -515 dead or solving,
 * -516 bad context, -521 a line was refused. */
ZLV_API int ZLV_load_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZLV_load_tuner_file(ZLV_context *ctx, const char *path);
/* mode 0 option file, 1 tuner option file; 0, or -1 when a line was refused. */
ZLV_API int ZLV_load_param_filep(ZLV_context *ctx, FILE *file, int mode, int *tunerFileNamed);
ZLV_API int ZLV_save_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZLV_save_param_filep(ZLV_context *ctx, FILE *file);

/* Each by-name function knows its own list of names (case-insensitive). */
ZLV_API int ZLV_set_char_param_by_name(ZLV_context *ctx, const char *name, const char *value);
ZLV_API int ZLV_set_int_param_by_name(ZLV_context *ctx, const char *name, int value);
ZLV_API int ZLV_set_double_param_by_name(ZLV_context *ctx, const char *name, double value);
ZLV_API int ZLV_set_param_by_name(ZLV_context *ctx, const char *name, double value);
ZLV_API int ZLV_get_int_param_by_name(ZLV_context *ctx, const char *name, int *value);
ZLV_API int ZLV_get_double_param_by_name(ZLV_context *ctx, const char *name, double *value);
/* Copies the release text; writes at most length bytes including the NUL. */
ZLV_API void ZLV_get_release(int length, char *buffer);

ZLV_API int ZV_load_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZV_load_tuner_file(ZLV_context *ctx, const char *path);
ZLV_API int ZV_save_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZV_set_char_param_by_name(ZLV_context *ctx, const char *name, const char *value);
ZLV_API int ZV_set_int_param_by_name(ZLV_context *ctx, const char *name, int value);
ZLV_API int ZV_set_double_param_by_name(ZLV_context *ctx, const char *name, double value);
ZLV_API int ZV_set_param_by_name(ZLV_context *ctx, const char *name, double value);
ZLV_API int ZV_get_int_param_by_name(ZLV_context *ctx, const char *name, int *value);
ZLV_API int ZV_get_double_param_by_name(ZLV_context *ctx, const char *name, double *value);
/* As ZLV_get_release; -521 when length is below 1, else 0. */
ZLV_API int ZV_get_release(int length, char *buffer);

/* ---- Legacy problem API ------------------------------------------------ */
#define ZLV_OBJGOAL_MINIMIZE      0
#define ZLV_OBJGOAL_MAXIMIZE      1

#define ZLV_OBJTYPE_CONSTANT    (-1)
#define ZLV_OBJTYPE_GENERAL       0
#define ZLV_OBJTYPE_LINEAR        1
#define ZLV_OBJTYPE_QUADRATIC     2

#define ZLV_VARTYPE_CONTINUOUS    0
#define ZLV_VARTYPE_INTEGER       1
#define ZLV_VARTYPE_BINARY        2

#define ZLV_CONTYPE_GENERAL       0
#define ZLV_CONTYPE_LINEAR        1
#define ZLV_CONTYPE_QUADRATIC     2

#define ZLV_LINEARVAR_NO          0
#define ZLV_LINEARVAR_YES         1

#define ZLV_HONORBNDS_AUTO      (-1)
#define ZLV_HONORBNDS_NO          0
#define ZLV_HONORBNDS_ALWAYS      1
#define ZLV_HONORBNDS_INITPT      2

/* Loading; a failed or repeated load leaves the instance unusable. */
ZLV_API int ZLV_init_problem(ZLV_context *ctx, int n, int objGoal, int objType,
                             double *xLoBnds, double *xUpBnds, int m, int *cType,
                             double *cLoBnds, double *cUpBnds, int nnzJ, int *jacIndexVars,
                             int *jacIndexCons, int nnzH, int *hessIndexRows,
                             int *hessIndexCols, double *xInitial, double *lambdaInitial);
ZLV_API int ZLV_init_problem64(ZLV_context *ctx, int n, int objGoal, int objType,
                               double *xLoBnds, double *xUpBnds, int m, int *cType,
                               double *cLoBnds, double *cUpBnds, int64_t nnzJ,
                               int *jacIndexVars, int *jacIndexCons, int64_t nnzH,
                               int *hessIndexRows, int *hessIndexCols, double *xInitial,
                               double *lambdaInitial);
ZLV_API int ZLV_lsq_init_problem(ZLV_context *ctx, int n, double *xLoBnds, double *xUpBnds,
                                 int r, void *reserved, int nnzJ, int *jacIndexVars,
                                 int *jacIndexRsds, double *xInitial, double *lambdaInitial);
ZLV_API int ZLV_lsq_init_problem64(ZLV_context *ctx, int n, double *xLoBnds, double *xUpBnds,
                                   int r, void *reserved, int64_t nnzJ, int *jacIndexVars,
                                   int *jacIndexRsds, double *xInitial,
                                   double *lambdaInitial);

/* Optional problem data and bound changes between solves. */
ZLV_API int ZLV_chgvarbnds(ZLV_context *ctx, double *xLoBnds, double *xUpBnds);
ZLV_API int ZLV_set_feastols(ZLV_context *ctx, double *cFeasTols, double *xFeasTols,
                             double *ccFeasTols);
ZLV_API int ZLV_set_var_scalings(ZLV_context *ctx, double *xScaleFactors,
                                 double *xScaleCenters);
ZLV_API int ZLV_set_con_scalings(ZLV_context *ctx, double *cScaleFactors,
                                 double *ccScaleFactors);
ZLV_API int ZLV_set_obj_scaling(ZLV_context *ctx, double objScaleFactor);
ZLV_API int ZLV_set_names(ZLV_context *ctx, char *objName, char **varNames, char **conNames);
ZLV_API int ZLV_set_linearvars(ZLV_context *ctx, int *linearVars);
ZLV_API int ZLV_set_honorbnds(ZLV_context *ctx, int *honorBnds);

/* Results of the last solve. */
ZLV_API int ZLV_get_number_FC_evals(ZLV_context *ctx);
ZLV_API int ZLV_get_number_GA_evals(ZLV_context *ctx);
ZLV_API int ZLV_get_number_H_evals(ZLV_context *ctx);
ZLV_API int ZLV_get_number_HV_evals(ZLV_context *ctx);
ZLV_API int ZLV_get_number_iters(ZLV_context *ctx);
ZLV_API int ZLV_get_number_major_iters(ZLV_context *ctx);
ZLV_API int ZLV_get_number_minor_iters(ZLV_context *ctx);
ZLV_API int ZLV_get_number_cg_iters(ZLV_context *ctx);
ZLV_API double ZLV_get_abs_feas_error(ZLV_context *ctx);
ZLV_API double ZLV_get_rel_feas_error(ZLV_context *ctx);
ZLV_API double ZLV_get_abs_opt_error(ZLV_context *ctx);
ZLV_API double ZLV_get_rel_opt_error(ZLV_context *ctx);
ZLV_API int ZLV_get_solution(ZLV_context *ctx, int *status, double *objective, double *x,
                             double *lambda);
ZLV_API int ZLV_get_constraint_values(ZLV_context *ctx, double *c);
ZLV_API int ZLV_get_objgrad_values(ZLV_context *ctx, double *objGrad);
ZLV_API int ZLV_get_jacobian_values(ZLV_context *ctx, double *jac);
ZLV_API int ZLV_lsq_get_jacobian_values(ZLV_context *ctx, double *jac);
ZLV_API int ZLV_get_hessian_values(ZLV_context *ctx, double *hess);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_H */
