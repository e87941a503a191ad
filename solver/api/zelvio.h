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

/* ---- Modelling API: instance -------------------------------------------- */
/* ZV_new stores a new instance in *handle (0), or NULL there and a negative
 * code (-503 out of memory; -516 for a NULL handle). ZV_free releases the
 * instance in any state and sets *handle to NULL: 0, or -516 for a NULL
 * handle, a NULL *handle or a bad instance. After any refused setter the
 * instance is dead: every ZV_ function returns -515 until ZV_free. */
ZLV_API int ZV_new(ZLV_context **handle);
ZLV_API int ZV_free(ZLV_context **handle);

/* ---- Modelling API: variables and objective ----------------------------- */
/* Variables are numbered 0 .. n-1 in the order they are added and start
 * continuous, without bounds (+-1.7976931348623157e308) and at 0. Array
 * functions take (count, indices, values); each has an _all form over every
 * variable and a one-index form. Types: 0 continuous, 1 integer, 2 binary
 * (which also sets the bounds to [0, 1]). Bounds must be finite. Non-finite
 * start values are skipped with a warning. Properties may only be set
 * before the first solve. A refused setter leaves the entries before the
 * refused one applied and the instance dead; getters do not make the
 * instance dead when they refuse. */
#define ZV_HONORBNDS_NO 0 /* honor-bounds values as the option honorbnds: 0, 1, 2 */

ZLV_API int ZV_add_vars(ZLV_context *ctx, int nV, int *indexVars);
ZLV_API int ZV_add_var(ZLV_context *ctx, int *indexVar);
ZLV_API int ZV_get_number_vars(ZLV_context *ctx, int *nV);

ZLV_API int ZV_set_var_lobnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xLoBnds);
ZLV_API int ZV_set_var_lobnds_all(ZLV_context *ctx, const double *xLoBnds);
ZLV_API int ZV_set_var_lobnd(ZLV_context *ctx, int indexVar, double xLoBnd);
ZLV_API int ZV_set_var_upbnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xUpBnds);
ZLV_API int ZV_set_var_upbnds_all(ZLV_context *ctx, const double *xUpBnds);
ZLV_API int ZV_set_var_upbnd(ZLV_context *ctx, int indexVar, double xUpBnd);
ZLV_API int ZV_set_var_fxbnds(ZLV_context *ctx, int nV, const int *indexVars, const double *xFxBnds);
ZLV_API int ZV_set_var_fxbnds_all(ZLV_context *ctx, const double *xFxBnds);
ZLV_API int ZV_set_var_fxbnd(ZLV_context *ctx, int indexVar, double xFxBnd);
ZLV_API int ZV_set_var_types(ZLV_context *ctx, int nV, const int *indexVars, const int *xTypes);
ZLV_API int ZV_set_var_types_all(ZLV_context *ctx, const int *xTypes);
ZLV_API int ZV_set_var_type(ZLV_context *ctx, int indexVar, int xType);
/* Property 0 none, 1 the variable appears only linearly; other values are
 * replaced by 0 with a message. */
ZLV_API int ZV_set_var_properties(ZLV_context *ctx, int nV, const int *indexVars,
                                  const int *varProperties);
ZLV_API int ZV_set_var_properties_all(ZLV_context *ctx, const int *varProperties);
ZLV_API int ZV_set_var_property(ZLV_context *ctx, int indexVar, int varProperty);
ZLV_API int ZV_set_var_primal_init_values(ZLV_context *ctx, int nV, const int *indexVars,
                                          const double *xInitVals);
ZLV_API int ZV_set_var_primal_init_values_all(ZLV_context *ctx, const double *xInitVals);
ZLV_API int ZV_set_var_primal_init_value(ZLV_context *ctx, int indexVar, double xInitVal);
ZLV_API int ZV_set_var_dual_init_values(ZLV_context *ctx, int nV, const int *indexVars,
                                        const double *lambdaInitVals);
ZLV_API int ZV_set_var_dual_init_values_all(ZLV_context *ctx, const double *lambdaInitVals);
ZLV_API int ZV_set_var_dual_init_value(ZLV_context *ctx, int indexVar, double lambdaInitVal);
ZLV_API int ZV_set_var_feastols(ZLV_context *ctx, int nV, const int *indexVars,
                                const double *xFeasTols);
ZLV_API int ZV_set_var_feastols_all(ZLV_context *ctx, const double *xFeasTols);
ZLV_API int ZV_set_var_feastol(ZLV_context *ctx, int indexVar, double xFeasTol);
/* Either value array may be NULL, not both; a factor that is not positive
 * is replaced by 1.0 with a warning. */
ZLV_API int ZV_set_var_scalings(ZLV_context *ctx, int nV, const int *indexVars,
                                const double *xScaleFactors, const double *xScaleCenters);
ZLV_API int ZV_set_var_scalings_all(ZLV_context *ctx, const double *xScaleFactors,
                                    const double *xScaleCenters);
ZLV_API int ZV_set_var_scaling(ZLV_context *ctx, int indexVar, double xScaleFactor,
                               double xScaleCenter);
/* Names are copied; a NULL name is refused (-517). */
ZLV_API int ZV_set_var_names(ZLV_context *ctx, int nV, const int *indexVars,
                             const char *const *xNames);
ZLV_API int ZV_set_var_names_all(ZLV_context *ctx, const char *const *xNames);
ZLV_API int ZV_set_var_name(ZLV_context *ctx, int indexVar, const char *xName);
/* Values 0, 1, 2 of the option honorbnds; others are replaced by ZV_HONORBNDS_NO. */
ZLV_API int ZV_set_var_honorbnds(ZLV_context *ctx, int nV, const int *indexVars,
                                 const int *honorBnds);
ZLV_API int ZV_set_var_honorbnds_all(ZLV_context *ctx, const int *honorBnds);
ZLV_API int ZV_set_var_honorbnd(ZLV_context *ctx, int indexVar, int honorBnd);

/* ZV_get_var_fxbnds returns the lower bounds. */
ZLV_API int ZV_get_var_lobnds(ZLV_context *ctx, int nV, const int *indexVars, double *xLoBnds);
ZLV_API int ZV_get_var_lobnds_all(ZLV_context *ctx, double *xLoBnds);
ZLV_API int ZV_get_var_lobnd(ZLV_context *ctx, int indexVar, double *xLoBnd);
ZLV_API int ZV_get_var_upbnds(ZLV_context *ctx, int nV, const int *indexVars, double *xUpBnds);
ZLV_API int ZV_get_var_upbnds_all(ZLV_context *ctx, double *xUpBnds);
ZLV_API int ZV_get_var_upbnd(ZLV_context *ctx, int indexVar, double *xUpBnd);
ZLV_API int ZV_get_var_fxbnds(ZLV_context *ctx, int nV, const int *indexVars, double *xFxBnds);
ZLV_API int ZV_get_var_fxbnds_all(ZLV_context *ctx, double *xFxBnds);
ZLV_API int ZV_get_var_fxbnd(ZLV_context *ctx, int indexVar, double *xFxBnd);
ZLV_API int ZV_get_var_types(ZLV_context *ctx, int nV, const int *indexVars, int *xTypes);
ZLV_API int ZV_get_var_types_all(ZLV_context *ctx, int *xTypes);
ZLV_API int ZV_get_var_type(ZLV_context *ctx, int indexVar, int *xType);
/* Copies each name with its terminator into the caller's buffers of
 * nBufferSize bytes; a name of nBufferSize characters or more is refused
 * (-526). Nothing is written while no variable has a name; a variable left
 * unnamed while others have names reads as "". */
ZLV_API int ZV_get_var_names(ZLV_context *ctx, int nV, const int *indexVars, int nBufferSize,
                             char **xNames);
ZLV_API int ZV_get_var_names_all(ZLV_context *ctx, int nBufferSize, char **xNames);
ZLV_API int ZV_get_var_name(ZLV_context *ctx, int indexVar, int nBufferSize, char *xName);

/* Objective: goal ZLV_OBJGOAL_MINIMIZE/MAXIMIZE; property bits 1 convex,
 * 2 concave (values 0 .. 127, before the first solve only); the constant is
 * added to every objective value. After a solve, constant changes are
 * recorded and applied by the next ZV_solve; del and chg may only be called
 * after a solve. A scale factor that is not positive is replaced by 1.0
 * with a warning; a NULL name changes nothing. */
ZLV_API int ZV_set_obj_property(ZLV_context *ctx, int objProperty);
ZLV_API int ZV_set_obj_goal(ZLV_context *ctx, int objGoal);
ZLV_API int ZV_add_obj_constant(ZLV_context *ctx, double constant);
ZLV_API int ZV_del_obj_constant(ZLV_context *ctx);
ZLV_API int ZV_chg_obj_constant(ZLV_context *ctx, double constant);
ZLV_API int ZV_set_obj_scaling(ZLV_context *ctx, double objScaleFactor);
ZLV_API int ZV_set_obj_name(ZLV_context *ctx, const char *objName);

/* Mixed-integer data: start values of the mixed-integer search (non-finite
 * values are skipped with a warning), branching priorities of integer
 * variables (below 1, or on a continuous variable, stored as 0 = none) and
 * a strategy per integer variable (0 none, 1 relax, 2 mpec; a continuous
 * variable is skipped with a warning). */
ZLV_API int ZV_set_mip_var_primal_init_values(ZLV_context *ctx, int nV, const int *indexVars,
                                              const double *xInitVals);
ZLV_API int ZV_set_mip_var_primal_init_values_all(ZLV_context *ctx, const double *xInitVals);
ZLV_API int ZV_set_mip_var_primal_init_value(ZLV_context *ctx, int indexVar, double xInitVal);
ZLV_API int ZV_set_mip_branching_priorities(ZLV_context *ctx, int nV, const int *indexVars,
                                            const int *xPriorities);
ZLV_API int ZV_set_mip_branching_priorities_all(ZLV_context *ctx, const int *xPriorities);
ZLV_API int ZV_set_mip_branching_priority(ZLV_context *ctx, int indexVar, int xPriority);
ZLV_API int ZV_set_mip_intvar_strategies(ZLV_context *ctx, int nV, const int *indexVars,
                                         const int *xStrategies);
ZLV_API int ZV_set_mip_intvar_strategies_all(ZLV_context *ctx, const int *xStrategies);
ZLV_API int ZV_set_mip_intvar_strategy(ZLV_context *ctx, int indexVar, int xStrategy);

/* ---- Modelling API: linear and quadratic structure ---------------------- */
/* Linear terms coef * x[j] of constraints, the objective and residuals.
 * Constraint terms with coefficient 0 are not stored; terms on the same
 * pair add up. The del and chg functions may only be called after a solve:
 * they are recorded and take effect at the next ZV_solve, and reach only
 * terms that existed at the last solve. chg deletes the pairs and adds the
 * new terms (coefficient 0 removes a term). Residual terms may only be added
 * before the first solve. */
ZLV_API int ZV_add_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                                     const int *indexVars, const double *coefs);
ZLV_API int ZV_add_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon,
                                         const int *indexVars, const double *coefs);
ZLV_API int ZV_add_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar, double coef);
ZLV_API int ZV_del_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                                     const int *indexVars);
ZLV_API int ZV_del_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon,
                                         const int *indexVars);
ZLV_API int ZV_del_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar);
ZLV_API int ZV_chg_con_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                                     const int *indexVars, const double *coefs);
ZLV_API int ZV_chg_con_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon,
                                         const int *indexVars, const double *coefs);
ZLV_API int ZV_chg_con_linear_term(ZLV_context *ctx, int indexCon, int indexVar, double coef);
ZLV_API int ZV_add_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars,
                                     const double *coefs);
ZLV_API int ZV_add_obj_linear_term(ZLV_context *ctx, int indexVar, double coef);
ZLV_API int ZV_del_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars);
ZLV_API int ZV_del_obj_linear_term(ZLV_context *ctx, int indexVar);
ZLV_API int ZV_chg_obj_linear_struct(ZLV_context *ctx, int nnz, const int *indexVars,
                                     const double *coefs);
ZLV_API int ZV_chg_obj_linear_term(ZLV_context *ctx, int indexVar, double coef);
ZLV_API int ZV_add_rsd_linear_struct(ZLV_context *ctx, int64_t nnz, const int *indexRsds,
                                     const int *indexVars, const double *coefs);
ZLV_API int ZV_add_rsd_linear_struct_one(ZLV_context *ctx, int64_t nnz, int indexRsd,
                                         const int *indexVars, const double *coefs);
ZLV_API int ZV_add_rsd_linear_term(ZLV_context *ctx, int indexRsd, int indexVar, double coef);

/* Quadratic terms coef * x[i] * x[j] of the objective and of constraints,
 * before the first solve only. A negative second index makes the term the
 * linear term coef * x[i]. Zero constraint coefficients are skipped, zero
 * objective coefficients are stored. */
ZLV_API int ZV_add_obj_quadratic_struct(ZLV_context *ctx, int64_t nnz, const int *indexVars1,
                                        const int *indexVars2, const double *coefs);
ZLV_API int ZV_add_obj_quadratic_term(ZLV_context *ctx, int indexVar1, int indexVar2, double coef);
ZLV_API int ZV_add_con_quadratic_struct(ZLV_context *ctx, int64_t nnz, const int *indexCons,
                                        const int *indexVars1, const int *indexVars2,
                                        const double *coefs);
ZLV_API int ZV_add_con_quadratic_struct_one(ZLV_context *ctx, int64_t nnz, int indexCon,
                                            const int *indexVars1, const int *indexVars2,
                                            const double *coefs);
ZLV_API int ZV_add_con_quadratic_term(ZLV_context *ctx, int indexCon, int indexVar1, int indexVar2,
                                      double coef);

/* ---- Modelling API: constraints and residuals -------------------------- */
/* Constraints are numbered 0 .. m-1 in the order they are added and start
 * without bounds (+-1.7976931348623157e308), constant 0 and type -1 (no term
 * yet). Array functions take (count, indices, values); each has an _all form
 * over every constraint and a one-index form. Bounds must be finite. After a
 * solve, constant changes are recorded and applied by the next ZV_solve; the
 * del and chg forms may only be called after a solve, properties only before
 * the first one. Getters do not make the instance dead when they refuse. */
ZLV_API int ZV_add_cons(ZLV_context *ctx, int nC, int *indexCons);
ZLV_API int ZV_add_con(ZLV_context *ctx, int *indexCon);
ZLV_API int ZV_get_number_cons(ZLV_context *ctx, int *nC);

ZLV_API int ZV_set_con_lobnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cLoBnds);
ZLV_API int ZV_set_con_lobnds_all(ZLV_context *ctx, const double *cLoBnds);
ZLV_API int ZV_set_con_lobnd(ZLV_context *ctx, int indexCon, double cLoBnd);
ZLV_API int ZV_set_con_upbnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cUpBnds);
ZLV_API int ZV_set_con_upbnds_all(ZLV_context *ctx, const double *cUpBnds);
ZLV_API int ZV_set_con_upbnd(ZLV_context *ctx, int indexCon, double cUpBnd);
ZLV_API int ZV_set_con_eqbnds(ZLV_context *ctx, int nC, const int *indexCons, const double *cEqBnds);
ZLV_API int ZV_set_con_eqbnds_all(ZLV_context *ctx, const double *cEqBnds);
ZLV_API int ZV_set_con_eqbnd(ZLV_context *ctx, int indexCon, double cEqBnd);

/* Property bits: 1 convex, 2 concave; values 0 .. 127. */
ZLV_API int ZV_set_con_properties(ZLV_context *ctx, int nC, const int *indexCons,
                                  const int *cProperties);
ZLV_API int ZV_set_con_properties_all(ZLV_context *ctx, const int *cProperties);
ZLV_API int ZV_set_con_property(ZLV_context *ctx, int indexCon, int cProperty);

ZLV_API int ZV_set_con_dual_init_values(ZLV_context *ctx, int nC, const int *indexCons,
                                        const double *lambdaInitVals);
ZLV_API int ZV_set_con_dual_init_values_all(ZLV_context *ctx, const double *lambdaInitVals);
ZLV_API int ZV_set_con_dual_init_value(ZLV_context *ctx, int indexCon, double lambdaInitVal);

ZLV_API int ZV_add_con_constants(ZLV_context *ctx, int nC, const int *indexCons,
                                 const double *constants);
ZLV_API int ZV_add_con_constants_all(ZLV_context *ctx, const double *constants);
ZLV_API int ZV_add_con_constant(ZLV_context *ctx, int indexCon, double constant);
ZLV_API int ZV_del_con_constants(ZLV_context *ctx, int nC, const int *indexCons);
ZLV_API int ZV_del_con_constants_all(ZLV_context *ctx);
ZLV_API int ZV_del_con_constant(ZLV_context *ctx, int indexCon);
ZLV_API int ZV_chg_con_constants(ZLV_context *ctx, int nC, const int *indexCons,
                                 const double *constants);
ZLV_API int ZV_chg_con_constants_all(ZLV_context *ctx, const double *constants);
ZLV_API int ZV_chg_con_constant(ZLV_context *ctx, int indexCon, double constant);

/* A tolerance of 0 or less means the global feasibility tolerance. */
ZLV_API int ZV_set_con_feastols(ZLV_context *ctx, int nC, const int *indexCons,
                                const double *cFeasTols);
ZLV_API int ZV_set_con_feastols_all(ZLV_context *ctx, const double *cFeasTols);
ZLV_API int ZV_set_con_feastol(ZLV_context *ctx, int indexCon, double cFeasTol);
/* A factor that is not positive is skipped with a warning. */
ZLV_API int ZV_set_con_scalings(ZLV_context *ctx, int nC, const int *indexCons,
                                const double *cScaleFactors);
ZLV_API int ZV_set_con_scalings_all(ZLV_context *ctx, const double *cScaleFactors);
ZLV_API int ZV_set_con_scaling(ZLV_context *ctx, int indexCon, double cScaleFactor);

/* ZV_get_con_eqbnds reads the lower bounds. */
ZLV_API int ZV_get_con_lobnds(ZLV_context *ctx, int nC, const int *indexCons, double *cLoBnds);
ZLV_API int ZV_get_con_lobnds_all(ZLV_context *ctx, double *cLoBnds);
ZLV_API int ZV_get_con_lobnd(ZLV_context *ctx, int indexCon, double *cLoBnd);
ZLV_API int ZV_get_con_upbnds(ZLV_context *ctx, int nC, const int *indexCons, double *cUpBnds);
ZLV_API int ZV_get_con_upbnds_all(ZLV_context *ctx, double *cUpBnds);
ZLV_API int ZV_get_con_upbnd(ZLV_context *ctx, int indexCon, double *cUpBnd);
ZLV_API int ZV_get_con_eqbnds(ZLV_context *ctx, int nC, const int *indexCons, double *cEqBnds);
ZLV_API int ZV_get_con_eqbnds_all(ZLV_context *ctx, double *cEqBnds);
ZLV_API int ZV_get_con_eqbnd(ZLV_context *ctx, int indexCon, double *cEqBnd);
/* Types: -1 constant, 0 general (callback), 1 linear, 2 quadratic, 3 conic. */
ZLV_API int ZV_get_con_types(ZLV_context *ctx, int nC, const int *indexCons, int *cTypes);
ZLV_API int ZV_get_con_types_all(ZLV_context *ctx, int *cTypes);
ZLV_API int ZV_get_con_type(ZLV_context *ctx, int indexCon, int *cType);

/* Constraint names are copied; the getter copies each name with its
 * terminating zero into a caller buffer of nBufferSize bytes and refuses
 * (-526) a name that does not fit. A constraint without a name reads as "". */
ZLV_API int ZV_set_con_names(ZLV_context *ctx, int nC, const int *indexCons,
                             const char *const *cNames);
ZLV_API int ZV_set_con_names_all(ZLV_context *ctx, const char *const *cNames);
ZLV_API int ZV_set_con_name(ZLV_context *ctx, int indexCon, const char *cName);
ZLV_API int ZV_get_con_names(ZLV_context *ctx, int nC, const int *indexCons, int nBufferSize,
                             char **cNames);
ZLV_API int ZV_get_con_names_all(ZLV_context *ctx, int nBufferSize, char **cNames);
ZLV_API int ZV_get_con_name(ZLV_context *ctx, int indexCon, int nBufferSize, char *cName);

/* Complementarity pairs (indexComps1[k], indexComps2[k]) of variables, both
 * non-negative with a zero product; declared all at once, before the first
 * solve. Tolerances, scale factors and names per pair come after. */
#define ZV_CCTYPE_VAR             0
ZLV_API int ZV_set_compcons(ZLV_context *ctx, int nCC, const int *ccTypes,
                            const int *indexComps1, const int *indexComps2);
ZLV_API int ZV_get_number_compcons(ZLV_context *ctx, int *nCC);
ZLV_API int ZV_set_compcon_feastols(ZLV_context *ctx, int nCC, const int *indexCompCons,
                                    const double *ccFeasTols);
ZLV_API int ZV_set_compcon_feastols_all(ZLV_context *ctx, const double *ccFeasTols);
ZLV_API int ZV_set_compcon_feastol(ZLV_context *ctx, int indexCompCon, double ccFeasTol);
ZLV_API int ZV_set_compcon_scalings(ZLV_context *ctx, int nCC, const int *indexCompCons,
                                    const double *ccScaleFactors);
ZLV_API int ZV_set_compcon_scalings_all(ZLV_context *ctx, const double *ccScaleFactors);
ZLV_API int ZV_set_compcon_scaling(ZLV_context *ctx, int indexCompCon, double ccScaleFactor);
ZLV_API int ZV_set_compcon_names(ZLV_context *ctx, int nCC, const int *indexCompCons,
                                 const char *const *ccNames);
ZLV_API int ZV_set_compcon_names_all(ZLV_context *ctx, const char *const *ccNames);
ZLV_API int ZV_set_compcon_name(ZLV_context *ctx, int indexCompCon, const char *ccName);

/* Least-squares residuals: the solver minimises half the sum of their
 * squares. Residuals may only be added before the first solve; constant
 * additions take effect at once. */
ZLV_API int ZV_add_rsds(ZLV_context *ctx, int nR, int *indexRsds);
ZLV_API int ZV_add_rsd(ZLV_context *ctx, int *indexRsd);
ZLV_API int ZV_get_number_rsds(ZLV_context *ctx, int *nR);
ZLV_API int ZV_add_rsd_constants(ZLV_context *ctx, int nR, const int *indexRsds,
                                 const double *constants);
ZLV_API int ZV_add_rsd_constants_all(ZLV_context *ctx, const double *constants);
ZLV_API int ZV_add_rsd_constant(ZLV_context *ctx, int indexRsd, double constant);

/* ---- Legacy callbacks ---------------------------------------------------- */
/* Every legacy routine receives the instance's single userParams pointer and
 * returns 0 (or more) on success, -504 to ask for a stop, another negative
 * value on failure. The "64" forms receive the nonzero counts as int64. */

/* Evaluation routine: function, gradient, Hessian, the oldest new-point
 * routine, the mixed-integer node and the multistart-process routines. */
typedef int ZLV_callback(int evalRequestCode, int n, int m, int nnzJ, int nnzH,
                         const double *x, const double *lambda, double *obj, double *c,
                         double *objGrad, double *jac, double *hessian, double *hessVector,
                         void *userParams);
typedef int ZLV_callback64(int evalRequestCode, int n, int m, int64_t nnzJ, int64_t nnzH,
                           const double *x, const double *lambda, double *obj, double *c,
                           double *objGrad, double *jac, double *hessian, double *hessVector,
                           void *userParams);
/* New iterate. */
typedef int ZLV_newpt_callback(ZLV_context *ctx, int n, int m, int nnzJ, const double *x,
                               const double *lambda, double obj, const double *c,
                               const double *objGrad, const double *jac, void *userParams);
typedef int ZLV_newpt_callback64(ZLV_context *ctx, int n, int m, int64_t nnzJ, const double *x,
                                 const double *lambda, double obj, const double *c,
                                 const double *objGrad, const double *jac, void *userParams);
/* Multistart start point: may overwrite x; a negative result restores it. */
typedef int ZLV_ms_initpt_callback(int nSolveNumber, int n, int m, const double *xLoBnds,
                                   const double *xUpBnds, double *x, double *lambda,
                                   void *userParams);
/* Least squares, one residual per call (evalRequestCode 1 residual, 2 its
 * Jacobian row). */
typedef int ZLV_lsq_nvec_callback(int evalRequestCode, int n, int numRsds, int64_t nnzJ,
                                  const double *x, double *rsd, double *jac, int indexRsd,
                                  int *flag, void *userParams);
/* Least squares, all residuals (or the whole residual Jacobian) per call. */
typedef int ZLV_lsq_callback(int n, int numRsds, int nnzJ, const double *x, double *rsd,
                             double *jac, void *userParams);
typedef int ZLV_lsq_callback64(int n, int numRsds, int64_t nnzJ, const double *x, double *rsd,
                               double *jac, void *userParams);

/* Each setter stores its routine: 0, or -516 for a bad instance. NULL clears
 * the function, gradient, Hessian and least-squares slots; the other setters
 * ignore NULL and keep the routine set before. They take no lock: call them
 * before a solve, not while one runs. */
ZLV_API int ZLV_set_func_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_func_callback64(ZLV_context *ctx, ZLV_callback64 *fn);
ZLV_API int ZLV_set_grad_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_grad_callback64(ZLV_context *ctx, ZLV_callback64 *fn);
ZLV_API int ZLV_set_hess_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_hess_callback64(ZLV_context *ctx, ZLV_callback64 *fn);
ZLV_API int ZLV_set_newpoint_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_newpt_callback(ZLV_context *ctx, ZLV_newpt_callback *fn);
ZLV_API int ZLV_set_newpt_callback64(ZLV_context *ctx, ZLV_newpt_callback64 *fn);
ZLV_API int ZLV_set_mip_node_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_mip_node_callback64(ZLV_context *ctx, ZLV_callback64 *fn);
ZLV_API int ZLV_set_ms_process_callback(ZLV_context *ctx, ZLV_callback *fn);
ZLV_API int ZLV_set_ms_process_callback64(ZLV_context *ctx, ZLV_callback64 *fn);
ZLV_API int ZLV_set_ms_initpt_callback(ZLV_context *ctx, ZLV_ms_initpt_callback *fn);
ZLV_API int ZLV_lsq_set_res_callback_nvec(ZLV_context *ctx, ZLV_lsq_nvec_callback *fn);
ZLV_API int ZLV_lsq_set_jac_callback_nvec(ZLV_context *ctx, ZLV_lsq_nvec_callback *fn);
ZLV_API int ZLV_lsq_set_res_callback(ZLV_context *ctx, ZLV_lsq_callback *fn);
ZLV_API int ZLV_lsq_set_res_callback64(ZLV_context *ctx, ZLV_lsq_callback64 *fn);
ZLV_API int ZLV_lsq_set_jac_callback(ZLV_context *ctx, ZLV_lsq_callback *fn);
ZLV_API int ZLV_lsq_set_jac_callback64(ZLV_context *ctx, ZLV_lsq_callback64 *fn);

/* ---- Derivatives ---------------------------------------------------------- */
/* Per-variable relative finite-difference steps of a loaded problem (n
 * values, 0 meaning automatic); NULL removes them. 0, -515 (dead, no
 * problem loaded, solving) or -516. */
ZLV_API int ZLV_set_findiff_relstepsizes(ZLV_context *ctx, double *relStepSizes);

/* Compares the first derivatives at x with finite differences
 * (finiteDiffMethod 1 forward, 2 central) and prints every entry whose
 * difference exceeds absThreshold or relThreshold (relative to
 * max(1, |analytic|)). With func and grad callbacks registered the check
 * runs at once and returns 0. With none registered it works by reverse
 * communication: it returns 1 (evaluate the objective into obj and the
 * constraints into c at x) or 2 (evaluate objGrad and jac at x), and is
 * called again with the values, evalStatus 0 (nonzero: the evaluation
 * failed, -502) and the same x, which it perturbs and restores; 0 when the
 * check is done. Other results: -500 only one of a callback pair
 * registered, -515 (dead, no problem, solving, x NULL, bad method), -516,
 * -517 an array needed in reverse communication is NULL. */
ZLV_API int ZLV_check_first_ders(ZLV_context *ctx, double *x, int finiteDiffMethod, int evalStatus,
                                 double *c, double *objGrad, double *jac, void *userParams,
                                 double absThreshold, double relThreshold, double obj);

/* ---- Modelling API: callbacks ------------------------------------------- */
/* An evaluation callback record, created by ZV_add_eval_callback or
 * ZV_add_lsq_eval_callback and owned by the instance. */
typedef struct ZV_callback_record ZV_callback_record;

/* Request codes of ZV_eval_inputs.type. */
#define ZV_EVALFC        1  /* objective and constraint values */
#define ZV_EVALGA        2  /* objective gradient and Jacobian */
#define ZV_EVALH         3  /* Hessian of the Lagrangian */
#define ZV_EVALHV        7  /* Hessian-vector product */
#define ZV_EVALH_NO_F    8  /* Hessian without the objective */
#define ZV_EVALHV_NO_F   9  /* Hessian-vector product without the objective */
#define ZV_EVALRSD      10  /* residuals */
#define ZV_EVALRSDJAC   11  /* residual Jacobian */
#define ZV_EVALFCGA     12  /* values together with first derivatives */

/* The request handed to an evaluation routine (read only). */
typedef struct ZV_eval_inputs {
    int type;              /* request code */
    int threadID;          /* OpenMP thread number of the caller */
    const double *x;       /* the point, n values */
    const double *lambda;  /* Lagrange multipliers (Hessian requests only) */
    const double *sigma;   /* one value: objective factor (Hessian requests only) */
    const double *vec;     /* vector to multiply, n values (Hessian-vector only) */
} ZV_eval_inputs;

/* The result arrays of an evaluation routine: each one the request concerns
 * is zero-filled and sized by the callback record; the others are NULL. */
typedef struct ZV_eval_outputs {
    double *obj;      /* 1: objective value */
    double *c;        /* nC: constraint values, in the order of the constraint list */
    double *objGrad;  /* nV: objective gradient, in pattern order */
    double *jac;      /* nnzJ: Jacobian entries, in pattern order */
    double *hess;     /* nnzH: Hessian entries, in pattern order */
    double *hessVec;  /* n: Hessian-vector product */
    double *rsd;      /* nR: residual values, in the order of the residual list */
    double *rsdJac;   /* nnzRsdJ: residual-Jacobian entries, in pattern order */
} ZV_eval_outputs;

/* The request and result of the linear-solver routine. The matrix is the
 * upper triangle in 0-based compressed rows. */
typedef struct ZV_linsolver_request {
    int phase;               /* 0 initialise, 1 analyse, 2 factorize, 3 solve, 4 release */
    int linsysID;            /* 0 augmented system, 1 separate KKT system */
    int threadID;
    int n;                   /* dimension (0 in phases 0 and 4) */
    int nLeading;            /* size of the leading (variable) block */
    const double *rhs;       /* phase 3: n values */
    const double *values;    /* phases 2 and 3 */
    const int *indexCols;    /* phases 1 to 3 */
    const int64_t *rowStarts;/* phases 1 to 3: n + 1 starts */
} ZV_linsolver_request;

typedef struct ZV_linsolver_result {
    double *solution;  /* phase 3: n values to fill */
    int negeig;        /* phase 2: negative eigenvalues of the factorized matrix */
    int aux1;
    int aux2;
} ZV_linsolver_result;

/* Evaluation routines (function, gradient, Hessian, residual and residual
 * Jacobian) share one prototype. They return 0, -504 to ask for a stop,
 * -502 when the point cannot be evaluated, another negative value on
 * failure. */
typedef int ZV_eval_callback(ZLV_context *ctx, ZV_callback_record *cb,
                             const ZV_eval_inputs *evalRequest, ZV_eval_outputs *evalResult,
                             void *userParams);
/* Instance-wide routines. */
typedef int ZV_newpt_callback(ZLV_context *ctx, const double *x, const double *lambda,
                              void *userData);
typedef int ZV_mip_node_callback(ZLV_context *ctx, const double *x, const double *lambda,
                                 void *userData);
typedef int ZV_ms_process_callback(ZLV_context *ctx, const double *x, const double *lambda,
                                   void *userData);
/* nSolveNumber counts from 1; the routine may overwrite x, the start point. */
typedef int ZV_ms_initpt_callback(ZLV_context *ctx, int nSolveNumber, double *x, double *lambda,
                                  void *userData);
typedef int ZV_linsolver_callback(ZLV_context *ctx, const ZV_linsolver_request *request,
                                  ZV_linsolver_result *result, void *userData);

/* Callbacks for the objective (evalObj nonzero) and the listed constraints;
 * _all: the objective and every constraint; _one: index -1 the objective
 * alone, else that constraint alone. *cb receives the record. Adding
 * callbacks and declaring patterns is only possible before the first solve. */
ZLV_API int ZV_add_eval_callback(ZLV_context *ctx, int evalObj, int nC, const int *indexCons,
                                 ZV_eval_callback *funcCallback, ZV_callback_record **cb);
ZLV_API int ZV_add_eval_callback_all(ZLV_context *ctx, ZV_eval_callback *funcCallback,
                                     ZV_callback_record **cb);
ZLV_API int ZV_add_eval_callback_one(ZLV_context *ctx, int index, ZV_eval_callback *funcCallback,
                                     ZV_callback_record **cb);
ZLV_API int ZV_add_lsq_eval_callback(ZLV_context *ctx, int nR, const int *indexRsds,
                                     ZV_eval_callback *rsdCallback, ZV_callback_record **cb);
ZLV_API int ZV_add_lsq_eval_callback_all(ZLV_context *ctx, ZV_eval_callback *rsdCallback,
                                         ZV_callback_record **cb);
ZLV_API int ZV_add_lsq_eval_callback_one(ZLV_context *ctx, int index, ZV_eval_callback *rsdCallback,
                                         ZV_callback_record **cb);

/* Derivative patterns, once per record. nV -1: every variable in the
 * objective gradient. nnzJ (nnzH) -2: dense row by row, -3: dense column by
 * column (Hessian: upper triangle). Hessian pairs may be given in either
 * order. A later call with empty patterns only replaces the routine. */
ZLV_API int ZV_set_cb_grad(ZLV_context *ctx, ZV_callback_record *cb, int nV,
                           const int *objGradIndexVars, int64_t nnzJ, const int *jacIndexCons,
                           const int *jacIndexVars, ZV_eval_callback *gradCallback);
ZLV_API int ZV_set_cb_hess(ZLV_context *ctx, ZV_callback_record *cb, int64_t nnzH,
                           const int *hessIndexVars1, const int *hessIndexVars2,
                           ZV_eval_callback *hessCallback);
ZLV_API int ZV_set_cb_rsd_jac(ZLV_context *ctx, ZV_callback_record *cb, int64_t nnzJ,
                              const int *jacIndexRsds, const int *jacIndexVars,
                              ZV_eval_callback *rsdJacCallback);

/* Per-record settings, also allowed after a solve. gradopt 0 (resolved from
 * the option gradopt at the solve) to 5. */
ZLV_API int ZV_set_cb_user_params(ZLV_context *ctx, ZV_callback_record *cb, void *userParams);
ZLV_API int ZV_set_cb_gradopt(ZLV_context *ctx, ZV_callback_record *cb, int gradopt);
ZLV_API int ZV_set_cb_relstepsizes(ZLV_context *ctx, ZV_callback_record *cb, int nV,
                                   const int *indexVars, const double *xRelStepSizes);
ZLV_API int ZV_set_cb_relstepsizes_all(ZLV_context *ctx, ZV_callback_record *cb,
                                       const double *xRelStepSizes);
ZLV_API int ZV_set_cb_relstepsize(ZLV_context *ctx, ZV_callback_record *cb, int indexVar,
                                  double xRelStepSize);

/* Sizes of a record. */
ZLV_API int ZV_get_cb_number_cons(ZLV_context *ctx, const ZV_callback_record *cb, int *nC);
ZLV_API int ZV_get_cb_number_rsds(ZLV_context *ctx, const ZV_callback_record *cb, int *nR);
ZLV_API int ZV_get_cb_objgrad_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int *nV);
ZLV_API int ZV_get_cb_jacobian_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int64_t *nnzJ);
ZLV_API int ZV_get_cb_rsd_jacobian_nnz(ZLV_context *ctx, const ZV_callback_record *cb,
                                       int64_t *nnzRsdJ);
ZLV_API int ZV_get_cb_hessian_nnz(ZLV_context *ctx, const ZV_callback_record *cb, int64_t *nnzH);

/* Instance-wide routines with their user data; NULL clears. Refused with
 * -515 while the instance solves. */
ZLV_API int ZV_set_newpt_callback(ZLV_context *ctx, ZV_newpt_callback *callback, void *userData);
ZLV_API int ZV_set_mip_node_callback(ZLV_context *ctx, ZV_mip_node_callback *callback,
                                     void *userData);
ZLV_API int ZV_set_ms_process_callback(ZLV_context *ctx, ZV_ms_process_callback *callback,
                                       void *userData);
ZLV_API int ZV_set_ms_initpt_callback(ZLV_context *ctx, ZV_ms_initpt_callback *callback,
                                      void *userData);
ZLV_API int ZV_set_puts_callback(ZLV_context *ctx, ZLV_puts *callback, void *userData);
ZLV_API int ZV_set_linsolver_callback(ZLV_context *ctx, ZV_linsolver_callback *callback,
                                      void *userData);

/* ---- Modelling API: L2-norm constraints ----------------------------------- */
/* Adds ||A x + b||_2 to constraint indexCon, A given by nnz triples
 * (indexCoords[k], indexVars[k], coefs[k]) over nCoords rows, b by constants
 * (NULL: b = 0). The constraint must be linear or constant so far; before
 * the first solve only. With nnz 0 the constant ||b||_2 is added instead. */
ZLV_API int ZV_add_con_L2norm(ZLV_context *ctx, int indexCon, int nCoords, int64_t nnz,
                              const int *indexCoords, const int *indexVars, const double *coefs,
                              const double *constants);

/* ---- Modelling API: one-call loaders -------------------------------------- */
/* Load a whole model (minimize) into an instance that has no variables,
 * constraints or residuals yet. Bound arrays may be NULL (not both
 * constraint bound arrays when m > 0). Linear constraint terms are triples
 * (jacIndexCons, jacIndexVars, jacCoefs); quadratic terms coef * x[i] * x[j]. */
ZLV_API int ZV_load_lp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds,
                       const double *xUpBnds, int m, const double *cLoBnds, const double *cUpBnds,
                       int64_t nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                       const double *jacCoefs);
ZLV_API int ZV_load_qp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds,
                       const double *xUpBnds, int m, const double *cLoBnds, const double *cUpBnds,
                       int64_t nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                       const double *jacCoefs, int64_t nnzH, const int *hessIndexVars1,
                       const int *hessIndexVars2, const double *hessCoefs);
ZLV_API int ZV_load_qcqp(ZLV_context *ctx, int n, const double *objCoefs, const double *xLoBnds,
                         const double *xUpBnds, int m, const double *cLoBnds,
                         const double *cUpBnds, int64_t nnzJ, const int *jacIndexCons,
                         const int *jacIndexVars, const double *jacCoefs, int64_t nnzH,
                         const int *hessIndexVars1, const int *hessIndexVars2,
                         const double *hessCoefs, int64_t nnzQ, const int *quadIndexCons,
                         const int *quadIndexVars1, const int *quadIndexVars2,
                         const double *quadCoefs);

/* ---- Modelling API: MPS files -------------------------------------------- */
/* ZV_load_mps_file builds a whole model in an empty instance from a
 * free-format MPS file (ROWS, COLUMNS with 'INTORG'/'INTEND' markers, RHS,
 * RANGES, BOUNDS, OBJSENSE, QUADOBJ/QMATRIX, QCMATRIX). Unlike every other
 * function of the API it returns POSITIVE codes on failure -- test for
 * nonzero, not for a negative value:
 *    0  success
 *    8  the instance already holds variables or constraints
 *   16  a model-building call failed (the model is partly built)
 *   32  the file cannot be opened or is malformed (a line longer than 511
 *       characters or a field longer than 127 is malformed)
 * and -516 for a bad instance, -503 when memory runs out.
 * ZV_write_mps_file writes the instance's model in the sections the reader
 * reads, numbers to full double precision: 0, -505 when the file cannot be
 * opened or written, -515 for a dead instance, an instance not made by
 * ZV_new or a call during its solve, -516 for a bad instance. The file is
 * opened inside the option outdir and follows the option outappend. */
ZLV_API int ZV_load_mps_file(ZLV_context *ctx, const char *filename);
ZLV_API int ZV_write_mps_file(ZLV_context *ctx, const char *filename);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_H */
