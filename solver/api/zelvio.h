/*
 * zelvio.h -- the public C interface of libzelvio1310.
 *
 * Most functions return an int status: 0 on success, a negative code on
 * failure (see the ZLV_RC_ constants); "Return codes" below lists the
 * functions that return anything else. The header is self-contained and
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

/* The release of this header; ZLV_get_release() returns "Zelvio " ZLV_VERSION_STRING. */
#define ZLV_VERSION_MAJOR 13
#define ZLV_VERSION_MINOR 1
#define ZLV_VERSION_PATCH 0
#define ZLV_VERSION_STRING "13.1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* The solver instance; its contents are private to the library. */
typedef struct ZLV_context ZLV_context;
typedef ZLV_context *ZLV_context_ptr;

/* Print callback: receives each finished message (at most 1024 characters). */
typedef int ZLV_puts(const char *text, void *userData);

/* ---- Return codes ------------------------------------------------------ */
/* A function returns 0 on success or one of these negative codes, unless
 * its comment below says otherwise. The last code is also kept in the
 * instance. The solve entries return the solve's outcome: 0 and -100 to
 * -416 describe how the solve ended, -500 and below say why it could not go
 * on. The functions that return something else:
 *  - POSITIVE codes for a refusal, so test their result for nonzero, not
 *    for a negative value: the by-name setters ZLV_set_char_param_by_name,
 *    ZLV_set_int_param_by_name and ZLV_set_param_by_name (and their ZV_
 *    forms) refuse a name or value with 1, ZV_load_mps_file a file with 8,
 *    16 or 32;
 *  - negative codes of their own, outside this list: ZLV_set_char_param
 *    (-1, -2) and ZLV_load_param_filep (-1);
 *  - 1 (or 2) for an answer that is no failure: ZLV_check_first_ders (a
 *    request of reverse communication), ZV_get_presolve_error (the last
 *    presolve failed), the incumbent getters of the mixed-integer results
 *    (no incumbent; ZLV_get_mip_incumbent_x: the incumbent was copied), and
 *    ZV_get_hessian_values and ZLV_get_hessian_values (the Hessian option in
 *    use keeps no values to hand out);
 *  - a count or a value: the ZLV_ counters and double getters of the last
 *    solve and of the last mixed-integer solve;
 *  - no code: ZLV_new and ZLV_new_puts (the instance, or NULL) and
 *    ZLV_get_release. */

/* Solve outcomes. */
#define ZLV_RC_OPTIMAL                   0   /* optimal or satisfactory solution */
#define ZLV_RC_NEAR_OPTIMAL           (-100) /* feasible; optimality not reached to the desired accuracy */
#define ZLV_RC_FEAS_XTOL              (-101) /* feasible; the solution estimate stopped changing (xtol) */
#define ZLV_RC_FEAS_NO_PROGRESS       (-102) /* feasible; the estimate cannot be improved */
#define ZLV_RC_FEAS_FTOL              (-103) /* feasible; the objective stopped changing (ftol) */
#define ZLV_RC_INFEASIBLE             (-200) /* converged to an infeasible point (locally infeasible) */
#define ZLV_RC_INFEAS_XTOL            (-201) /* infeasible; the estimate stopped changing (xtol) */
#define ZLV_RC_INFEAS_NO_PROGRESS     (-202) /* infeasible; the estimate cannot be improved */
#define ZLV_RC_INFEAS_MULTISTART      (-203) /* no feasible point found by multistart */
#define ZLV_RC_INFEAS_CON_BOUNDS      (-204) /* infeasible with respect to constraint bounds */
#define ZLV_RC_INFEAS_VAR_BOUNDS      (-205) /* infeasible with respect to variable bounds */
#define ZLV_RC_UNBOUNDED              (-300) /* the problem appears to be unbounded */
#define ZLV_RC_UNBOUNDED_OR_INFEAS    (-301) /* unbounded or infeasible (decided by presolve) */
#define ZLV_RC_ITER_LIMIT_FEAS        (-400) /* iteration limit; the point is feasible */
#define ZLV_RC_TIME_LIMIT_FEAS        (-401) /* time limit; the point is feasible */
#define ZLV_RC_FEVAL_LIMIT_FEAS       (-402) /* function evaluation limit; the point is feasible */
#define ZLV_RC_MIP_EXHAUSTED_FEAS     (-403) /* every node explored; an integer feasible point found */
#define ZLV_RC_MIP_NODE_LIMIT_FEAS    (-406) /* node limit; an integer feasible point found */
#define ZLV_RC_ITER_LIMIT_INFEAS      (-410) /* iteration limit; the point is infeasible */
#define ZLV_RC_TIME_LIMIT_INFEAS      (-411) /* time limit; the point is infeasible */
#define ZLV_RC_FEVAL_LIMIT_INFEAS     (-412) /* function evaluation limit; the point is infeasible */
#define ZLV_RC_MIP_EXHAUSTED_INFEAS   (-413) /* every node explored; no integer feasible point */
#define ZLV_RC_MIP_NODE_LIMIT_INFEAS  (-416) /* node limit; no integer feasible point */

/* Failures. */
#define ZLV_RC_CALLBACK_ERR           (-500) /* a callback failed or is missing */
#define ZLV_RC_LP_SOLVER_ERR          (-501) /* the LP solver (or an outside LP library) failed */
#define ZLV_RC_EVAL_ERR               (-502) /* a function could not be evaluated (NaN, Inf, or -502 from a callback) */
#define ZLV_RC_OUT_OF_MEMORY          (-503) /* not enough memory; the instance stays usable */
#define ZLV_RC_USER_TERMINATION       (-504) /* a callback asked to stop */
#define ZLV_RC_FILE_ERR               (-505) /* a file could not be opened, read or written */
#define ZLV_RC_BAD_VAR_COUNT          (-506) /* bad number of variables, or bad objective type or goal */
#define ZLV_RC_BAD_VALUE              (-507) /* bad value: constraint data, property, constant, coefficient,
                                              * complementarity or L2-norm rule, residuals with constraints */
#define ZLV_RC_BAD_JACOBIAN           (-508) /* bad Jacobian structure (missing arrays, repeated entry) */
#define ZLV_RC_BAD_HESSIAN            (-509) /* bad Hessian structure (missing arrays, repeated entry) */
#define ZLV_RC_BAD_CON_INDEX          (-510) /* constraint or complementarity index out of range */
#define ZLV_RC_BAD_JAC_INDEX          (-511) /* Jacobian index out of range */
#define ZLV_RC_BAD_HESS_INDEX         (-512) /* Hessian index out of range or below the diagonal */
#define ZLV_RC_BAD_CON_BOUND          (-513) /* constraint bound not finite, crossed, or beyond bndrange */
#define ZLV_RC_BAD_VAR_BOUND          (-514) /* variable bound not finite, crossed, or beyond bndrange;
                                              * an impossible complementarity pair */
#define ZLV_RC_BAD_CALL               (-515) /* call out of order, on a dead instance, or during a solve */
#define ZLV_RC_BAD_CONTEXT            (-516) /* NULL or invalid instance */
#define ZLV_RC_NULL_ARG               (-517) /* a required pointer argument is NULL */
#define ZLV_RC_BAD_PARAMINPUT         (-521) /* unknown option id or name, bad option value or option-file
                                              * line; a callback's gradient mode without its routine */
#define ZLV_RC_LINSOLVER_FATAL        (-522) /* the linear solver or the linear-solver callback failed */
#define ZLV_RC_DERIVCHECK_FAILED      (-523) /* the derivative check found wrong derivatives */
#define ZLV_RC_DERIVCHECK_FINISHED    (-524) /* the derivative check finished (derivcheck_terminate 2) */
#define ZLV_RC_TUNER_TOO_MANY         (-525) /* more tuner combinations than a 64-bit count holds */
#define ZLV_RC_BAD_COUNT              (-526) /* a count is negative or larger than what exists */
#define ZLV_RC_BAD_VAR_TYPE           (-527) /* bad variable type */
#define ZLV_RC_BAD_VAR_INDEX          (-528) /* variable index out of range */
#define ZLV_RC_BAD_OBJECTIVE          (-529) /* bad objective value, or residuals together with an objective */
#define ZLV_RC_BAD_RSD_VALUE          (-531) /* residual value not finite */
#define ZLV_RC_BAD_RSD_INDEX          (-532) /* residual index out of range */
#define ZLV_RC_INTERNAL_ERROR         (-600) /* internal error, or a solver not available in this build */

/* ---- Rules shared by every function --------------------------------------
 *
 * Common codes. Any function given a NULL or invalid instance returns -516
 * (a "Fatal:" line goes to standard error). A function called while a solve
 * of the same instance runs (from one of its callbacks) is refused with -515
 * and leaves the solve alone. Running out of memory returns -503 with the
 * "ERROR: Not enough memory." message; the instance stays usable (with
 * the exceptions under "Dead instances").
 * Beside each group below are the codes its functions add to these.
 *
 * Dead instances (ZV_ model functions and ZV_solve). An instance becomes dead
 * when a model setter refuses its arguments, when a model function is called
 * out of order (before ZV_add_vars/ZV_add_cons/ZV_add_rsds as it needs, or a
 * setter that is allowed only before, or only after, the first solve), when
 * ZV_solve refuses the model (except for crossed bounds and constant
 * constraints, see ZV_solve), or when a solve ends in a fatal error: an
 * algorithm that cannot open its debug files (-505, or -503 for their
 * records), or a mixed-integer solve that ends with -503 or -505. A solve
 * that ends because a callback failed (-500), a point could not be evaluated
 * (-502), a callback asked to stop (-504) or a limit was reached leaves the
 * instance usable, whether that happens at the start point or later; so
 * does running out of memory anywhere else. After an instance is dead every
 * ZV_ function returns -515 without doing anything, until ZV_free. A getter
 * that refuses its arguments (NULL array, count or index out of range) does
 * not make the instance dead, but a getter called out of order does. The
 * count getters ZV_get_number_vars, ZV_get_number_cons and
 * ZV_get_number_rsds always answer (0 for an empty model), also on a dead
 * instance. The legacy loaders
 * leave the instance dead after a failed or repeated load.
 *
 * Infinite bounds. Modelling API (ZV_): a missing bound is stored and read
 * back as -ZV_INFBOUND / +ZV_INFBOUND (the largest double); IEEE infinities
 * and NaN are refused where a finite value is required. Legacy API (ZLV_):
 * pass -ZLV_INFBOUND / +ZLV_INFBOUND. In both, a finite bound whose
 * magnitude is at least the option bndrange (default 1e20) is treated as
 * infinite by the solve, with a warning; a lower bound at or above
 * +bndrange, or an upper bound at or below -bndrange, is refused (-514 for
 * variables, -513 for constraints). MPS files: see ZV_load_mps_file. */
#define ZV_INFBOUND 1.7976931348623157e308
#define ZLV_INFBOUND 1.0e20

/* ---- Instance creation and release ------------------------------------- */
/* ZLV_new and ZLV_new_puts return NULL when memory runs out. ZLV_free
 * releases the instance in any state but one and sets *handle to NULL: 0,
 * or -516 for a NULL handle (with a warning on standard output), a NULL
 * *handle or an invalid instance. Called from a routine of the instance's
 * own running solve it returns -515 and leaves the instance and the solve
 * alone. ZLV_set_puts_callback: 0, -516. */
ZLV_API ZLV_context *ZLV_new(void);
ZLV_API ZLV_context *ZLV_new_puts(ZLV_puts *putsCallback, void *userData);
ZLV_API int ZLV_free(ZLV_context **handle);
ZLV_API int ZLV_set_puts_callback(ZLV_context *ctx, ZLV_puts *putsCallback);

/* ---- Complementarity constraints --------------------------------------- */
/* Pairs (indexList1[k], indexList2[k]) of 0-based variables that must both be
 * nonnegative with a zero product. ZLV_set_compcons sets all pairs once;
 * ZLV_addcompcons appends pairs. Codes: -515 dead, before a problem is
 * loaded, during a solve, or ZLV_set_compcons called twice; -507 a count
 * below 0 or above n, or NULL lists; -510 an index out of range, or a
 * variable used twice (nothing of the call is stored then). */
ZLV_API int ZLV_set_compcons(ZLV_context *ctx, int n, const int *indexList1,
                             const int *indexList2);
ZLV_API int ZLV_addcompcons(ZLV_context *ctx, int n, const int *indexList1,
                            const int *indexList2);

/* ---- Options ------------------------------------------------------------ */
/* Every option has an id, a name, a type (ZLV_get_param_type: 0 integer,
 * 1 double, 2 text), a default and a documentation text; docs/options.md in
 * the source tree lists them all. Every option function exists twice: ZLV_
 * and ZV_ forms take the same arguments and give the same results. The
 * setters store what they are given (values out of range are repaired, with
 * a warning, when the next solve starts).
 *
 * Ids. Every id that ZLV_get_param_id returns is accepted by the metadata
 * functions (name, doc, type, value names) and by the setter and getter of
 * the option's type. ZLV_save_param_file writes the value of every option
 * of the table (the par_ names under the options they share a value with);
 * the few settings without a table row (presolve_debug, linsolver_inexact,
 * linsolver_inexacttol and the ids 4001, 4004, 4005) are not saved. The
 * metadata functions also take 3007 to 3010, older ids of the options 4006
 * to 4009 (pre_redundancylevel, pre_improvecoefficients, out_jsoninfo,
 * out_jsonname), which the setters and getters do not take.
 *
 * Codes: -516 a bad instance (never an unknown option); -515 dead, or a
 * setter during a solve; -521 an id the function does not accept (wrong
 * type included), a NULL output pointer or a buffer too small.
 * ZLV_set_char_param has two codes of its own: -1 for a NULL or empty text,
 * -2 for an id that is not a text option. ZLV_get_param_id: -521 for a name
 * it does not know, and for the removed names direct, iprint, nout,
 * shiftinit and initpt (after a warning). */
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
 * Loading: 0; -505 the file cannot be opened or read (a directory, a read
 * error); -515 dead or solving; -521 a line was refused (the other lines
 * still take effect) or the tuner file it names cannot be read; -503 out of
 * memory, also inside a tuner file the option file names.
 * Saving: 0; -505 the file cannot be opened, written or closed (a partial
 * file is left in place); -521 an option whose value an option file cannot
 * hold: a number above the option's maximum without a value word (the line
 * is written and a load refuses it), or a text that would not read back
 * unchanged -- longer than a line holds, with tabs, line breaks, leading,
 * trailing or repeated blanks, a word starting with '#', or more than 9
 * words (left out of the file). A WARNING names each such option. */
ZLV_API int ZLV_load_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZLV_load_tuner_file(ZLV_context *ctx, const char *path);
/* mode 0 option file, 1 tuner option file; 0, or -1 when a line was refused. */
ZLV_API int ZLV_load_param_filep(ZLV_context *ctx, FILE *file, int mode, int *tunerFileNamed);
ZLV_API int ZLV_save_param_file(ZLV_context *ctx, const char *path);
ZLV_API int ZLV_save_param_filep(ZLV_context *ctx, FILE *file);

/* Options by name. Each function knows its own list of names, compared
 * without regard to case; ZLV_set_char_param_by_name knows exactly what an
 * option file knows, value words included ("algorithm direct"). Where the
 * lists spell an option differently from its table name (maxtime_cpu for
 * maxtimecpu, feastol_abs for feastolabs, ...), docs/options.md says so.
 *
 * Results beside -516 (bad instance) and -515 (dead instance, or a setter
 * while a solve runs), the same for the ZLV_ and ZV_ forms:
 *
 *                                  unknown  NULL   word the      algorithm  feastol
 *                                  name     name   option lacks  set to 9   set to -1
 *   ZLV_set_char_param_by_name        1       1        1             1          0
 *   ZLV_set_int_param_by_name         1       1        -             1          0
 *   ZLV_set_double_param_by_name   -521    -521        -             -          0
 *   ZLV_set_param_by_name          -521    -521        -             1          0
 *   ZLV_get_int_param_by_name      -521    -521        -             -          -
 *   ZLV_get_double_param_by_name   -521    -521        -             -          -
 *
 * The two text-based setters refuse a name or value as an option file
 * refuses a line: with the POSITIVE code 1 and a message, leaving the option
 * unchanged. Test their result for nonzero, not for a negative value. A
 * value in range for the option's type but outside the option's range
 * (feastol -1) is stored and repaired at the next solve. The integer setter
 * also sets double options (ZLV_set_int_param_by_name(ctx, "feastol", 1));
 * ZLV_set_param_by_name truncates its value for an integer option, returns
 * -521 for a value no int holds, and passes on the integer setter's 1 for a
 * value the option refuses. The removed names (direct,
 * iprint, nout, shiftinit, initpt) print a warning; the text-based setters
 * then return 0, the others -521. The getters write 0 into the output
 * first and return -521 for a NULL output pointer. */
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

/* Loading; a failed or repeated load leaves the instance dead. Codes: -506
 * n < 1, bad objective goal or type; -507 m < 0 or missing constraint
 * arrays, bad constraint type; -508 missing or repeated Jacobian entries;
 * -509 missing or repeated Hessian entries; -511 a Jacobian index out of
 * range; -512 a Hessian index out of range or below the diagonal; -513 /
 * -514 bad constraint / variable bounds; -527 bad variable type; -515 a
 * second load. Bounds at or beyond ZLV_INFBOUND in magnitude are infinite. */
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

/* Optional problem data and bound changes between solves. Codes: -515
 * before a load, dead or during a solve; ZLV_chgvarbnds adds -205 / -514
 * for infeasible or bad bounds (nothing is changed then). */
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

/* Solves the loaded problem. x receives the n final values, lambda the
 * m + n multipliers (constraints first), *obj the objective; c, objGrad,
 * jac, hess and hessVector are passed on to the algorithms (hessVector is
 * needed for hessopt 5 without a Hessian routine); userParams reaches the
 * legacy routines. Returns 0 or a negative code: -515 for a dead instance,
 * no problem loaded, or a second solve without ZLV_restart; -516 for a bad
 * instance; -517 for a NULL x, lambda or obj (the instance is then dead).
 * A call from a routine of the instance's own running solve is refused with
 * -515. The dead-instance rules of the ZV_ functions apply. */
ZLV_API int ZLV_solve(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                      double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                      void *userParams);
/* Re-arms a solved instance for ZLV_solve: x0 (n values) becomes the start
 * point, or NULL lets the next solve compute one; lambda0 (m + n values)
 * the start multipliers, or NULL for zeros. 0, -515 (dead, no problem, or
 * called from a routine of the running solve) or -516. */
ZLV_API int ZLV_restart(ZLV_context *ctx, double *x0, double *lambda0);
/* Loads a mixed-integer problem: ZLV_init_problem's arguments with the
 * objective's and each constraint's function type (0 uncertain, 1 convex,
 * 2 non-convex) and the variable types (0 continuous, 1 integer, 2 binary;
 * NULL, or no 1 or 2, loads the continuous relaxation). Codes as
 * ZLV_init_problem. */
ZLV_API int ZLV_mip_init_problem(ZLV_context *ctx, int n, int objGoal, int objType, int objFnType,
                                 int *xType, double *xLoBnds, double *xUpBnds, int m, int *cType,
                                 int *cFnType, double *cLoBnds, double *cUpBnds, int nnzJ,
                                 int *jacIndexVars, int *jacIndexCons, int nnzH, int *hessIndexRows,
                                 int *hessIndexCols, double *xInitial, double *lambdaInitial);
ZLV_API int ZLV_mip_init_problem64(ZLV_context *ctx, int n, int objGoal, int objType, int objFnType,
                                   int *xType, double *xLoBnds, double *xUpBnds, int m, int *cType,
                                   int *cFnType, double *cLoBnds, double *cUpBnds, int64_t nnzJ,
                                   int *jacIndexVars, int *jacIndexCons, int64_t nnzH,
                                   int *hessIndexRows, int *hessIndexCols, double *xInitial,
                                   double *lambdaInitial);
/* Branching priorities (n values, at least 1 counts, NULL removes them)
 * and the strategy of one integer variable (0 none, 1 relax, 2 mpec).
 * 0, -515 (dead, no problem, during a solve, bad index or strategy) or -516. */
ZLV_API int ZLV_mip_set_branching_priorities(ZLV_context *ctx, int *xPriorities);
ZLV_API int ZLV_mip_set_intvar_strategy(ZLV_context *ctx, int xIndex, int xStrategy);
/* As ZLV_solve for a model that may have integer or binary variables; a
 * model without them is handed to ZLV_solve. Every mixed-integer method
 * ends with -300 (-301) when a relaxation is unbounded (unbounded or
 * infeasible). Integer values are kept in 32 bits: a relaxation that puts an
 * integer variable beyond +-2147483647 ends the solve with -300 when the
 * variable has no bound on that side, with -514 when its bound lies out
 * there; no value is clamped. This -514 leaves the instance usable (unlike
 * the -514 of a model refused before the solve): tighten the bound and
 * solve again. The mixed-integer SQP (mip_method 3) runs under the tighter
 * of maxtime_real and mip_maxtime_real, and of maxtime_cpu and
 * mip_maxtime_cpu; the options keep the values set. The same holds for
 * ZV_solve. */
ZLV_API int ZLV_mip_solve(ZLV_context *ctx, double *x, double *lambda, int evalStatus, double *obj,
                          double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                          void *userParams);

/* Results of the last solve. The counters return the count itself, or
 * -516 for an invalid instance; the error getters return the value, or
 * -516.0. The array getters: 0, -516, -517 for a NULL array. */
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

/* Results of the last mixed-integer solve. The counters return the count,
 * the double getters the value; an invalid instance gives -516 (-516.0).
 * ZLV_get_mip_incumbent_x: -517 for a NULL x, 0 without an incumbent (x is
 * left alone), else 1 with the incumbent's n values copied into x. */
ZLV_API int ZLV_get_mip_num_nodes(ZLV_context *ctx);
ZLV_API int ZLV_get_mip_num_solves(ZLV_context *ctx);
ZLV_API double ZLV_get_mip_abs_gap(ZLV_context *ctx);
ZLV_API double ZLV_get_mip_rel_gap(ZLV_context *ctx);
ZLV_API double ZLV_get_mip_incumbent_obj(ZLV_context *ctx);
ZLV_API int ZLV_get_mip_incumbent_x(ZLV_context *ctx, double *x);
ZLV_API double ZLV_get_mip_relaxation_bnd(ZLV_context *ctx);
ZLV_API double ZLV_get_mip_lastnode_obj(ZLV_context *ctx);
ZLV_API int ZLV_get_constraint_values(ZLV_context *ctx, double *c);
ZLV_API int ZLV_get_objgrad_values(ZLV_context *ctx, double *objGrad);
ZLV_API int ZLV_get_jacobian_values(ZLV_context *ctx, double *jac);
ZLV_API int ZLV_lsq_get_jacobian_values(ZLV_context *ctx, double *jac);
/* 1, writing nothing, when the Hessian option in use keeps no values to
 * hand out (as ZV_get_hessian_values). */
ZLV_API int ZLV_get_hessian_values(ZLV_context *ctx, double *hess);

/* ---- Modelling API: instance -------------------------------------------- */
/* ZV_new stores a new instance in *handle (0), or NULL there and a negative
 * code (-503 out of memory; -516 for a NULL handle). ZV_free releases the
 * instance in any state but one and sets *handle to NULL: 0, or -516 for a
 * NULL handle, a NULL *handle or a bad instance. Called from a routine of
 * the instance's own running solve it returns -515 and leaves the instance
 * and the solve alone.
 *
 * Codes of the ZV_ model functions (setters and getters alike): -515 dead
 * or out of order (see "Dead instances" above); -526 a negative count, or
 * more entries than exist; -517 a NULL array (in the order of the
 * arguments); -528 / -510 / -532 a variable / constraint / residual index
 * out of range (the entries before it are applied or written). Setters also
 * refuse values as stated beside them. Every refusal prints an ERROR line
 * naming the function. */
ZLV_API int ZV_new(ZLV_context **handle);
ZLV_API int ZV_free(ZLV_context **handle);

/* ---- Modelling API: variables and objective ----------------------------- */
/* Variables are numbered 0 .. n-1 in the order they are added and start
 * continuous, without bounds (+-ZV_INFBOUND) and at 0. Array functions take
 * (count, indices, values); each has an _all form over every variable and a
 * one-index form. Types: 0 continuous, 1 integer, 2 binary (which also sets
 * the bounds to [0, 1]); another type is refused with -527. Bounds must be
 * finite: a NaN or infinite bound is refused with -514. Non-finite start
 * values are skipped with a warning. Properties may only be set before the
 * first solve. A refused setter leaves the entries before the refused one
 * applied and the instance dead. */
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
 * before the first solve. Codes: -507 a non-finite constraint coefficient,
 * -529 a non-finite objective coefficient, -531 a non-finite residual
 * coefficient. */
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
 * without bounds (+-ZV_INFBOUND), constant 0 and type -1 (no term yet).
 * Array functions take (count, indices, values); each has an _all form over
 * every constraint and a one-index form. Bounds must be finite (-513 for a
 * NaN or infinite bound); bad properties and non-finite constants give
 * -507. After a solve, constant changes are recorded and applied by the
 * next ZV_solve; the del and chg forms may only be called after a solve,
 * properties only before the first one. Residual setters add -531 for a
 * non-finite constant. */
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
 * routine, the mixed-integer node and the multistart-process routines. The
 * Hessian routine receives lambda (m + n values) and evaluates the Hessian of
 * f + sum_i lambda_i c_i (without f for the requests 8 and 9), with the signs
 * stated under "Multipliers" beside the ZV_ result getters. */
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

/* Each setter stores its routine (for calls from several threads see
 * "Threads" beside ZV_add_eval_callback): 0, or -516 for a bad instance. NULL clears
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
    const double *lambda;  /* multipliers, m constraints then n bounds (Hessian requests only);
                            * the Hessian is that of sigma f + sum_i lambda_i c_i, with the
                            * signs stated under "Multipliers" beside the result getters */
    const double *sigma;   /* one value: objective factor, 1 or 0 (Hessian requests only) */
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
/* Instance-wide routines. A new-point routine that returns -504, or fails,
 * ends the solve at that point in every algorithm, whatever the option
 * newpoint. */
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

/* Threads. With the option concurrent_evals 1 (the default) the library
 * may call the evaluation routines of one instance from several threads at
 * once: the multistart (ms_enable 1), the multi-algorithm run (algorithm 5),
 * the parallel branch and bound (mip_method 1; threads from mip_numthreads
 * or numthreads) and finite differences on several threads
 * (findiff_numthreads). A routine that keeps scratch data in an object its
 * calls share then computes wrong values, and the solve returns wrong
 * answers that look right. Keep such data local to the call, guard it with
 * a lock, or set concurrent_evals to 0: the library then calls the
 * evaluation routines one at a time, whatever the number of threads. The
 * same holds for the legacy routines. */

/* Callbacks for the objective (evalObj nonzero) and the listed constraints;
 * _all: the objective and every constraint; _one: index -1 the objective
 * alone, else that constraint alone. *cb receives the record. Adding
 * callbacks and declaring patterns is only possible before the first solve.
 * Codes beside the common ones: -521 a gradopt outside 0..5 or a non-finite
 * relative step; -528 a variable repeated in a step list. */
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
 * RANGES, BOUNDS, OBJSENSE, QUADOBJ/QMATRIX, QCMATRIX). Like the by-name
 * setters (see "Return codes") it returns POSITIVE codes on failure -- test
 * for nonzero, not for a negative value:
 *    0  success
 *    8  the instance already holds variables or constraints
 *   16  a model-building call failed (the model is partly built)
 *   32  the file cannot be opened or read, or is malformed (a line longer
 *       than 511 characters or a field longer than 127 is malformed)
 * and -516 for a bad instance, -503 when memory runs out (the instance then
 * holds the part built so far and is not dead: load again into a fresh
 * instance).
 *
 * Where the reader differs from other common MPS readers:
 *  - Fields are separated by blanks, tabs, CR, VT, FF or NUL; names are
 *    case-sensitive; section headers are exact upper case and begin in the
 *    first column (a line that starts with a tab is read as a header).
 *  - Lines starting with '*' or '#', and blank lines, are comments anywhere;
 *    they do not end a section.
 *  - A number that strtod does not consume entirely ("1.5x", "1d3", "2e")
 *    makes the file malformed (32); NaN and infinities are refused (16).
 *    Numbers follow the C locale's decimal point.
 *  - Only +-ZV_INFBOUND is infinite: a bound of 1e30 stays that finite
 *    number (the solve treats it as infinite through bndrange).
 *  - A lone MI bound sets the lower bound to -infinity and the upper bound
 *    to 0. A negative UP bound on a variable with lower bound 0 changes only
 *    the upper bound (the bounds cross, without a warning).
 *  - Integer columns (between the markers) without a bound line are
 *    integer on [0, +infinity), not binary. LI, UI and BV make the column
 *    integer; BV gives [0, 1]. Only the first two letters of a bound type
 *    count; other types (e.g. SC) are malformed.
 *  - QMATRIX is read exactly like QUADOBJ (one triangle, halved diagonal).
 *  - Only the first N row is the objective; later N rows become free
 *    constraints. A value on the objective row in RHS sets the objective
 *    constant to minus that value.
 *  - A bound on an unknown column or a COLUMNS entry on an undeclared row
 *    fails the load and leaves the instance dead.
 *
 * ZV_write_mps_file writes the instance's model in the sections the reader
 * reads, numbers to full double precision: 0, -505 when the file cannot be
 * opened or written, -515 for a dead instance, an instance not made by
 * ZV_new or a call during its solve, -516 for a bad instance. The file is
 * opened inside the option outdir and follows the option outappend. Names
 * that would not read back (empty, longer than 127 characters, containing a
 * separator, repeated, or a row named 'MARKER') are replaced by Ci / Xj
 * (with _1, _2, ... when taken) and a WARNING gives their number; the
 * objective row is OBJ, or the first of OBJ_1, OBJ_2, ... that no row uses.
 * Parts of the model the format cannot hold (callbacks, L2-norm terms,
 * complementarity pairs, residuals) are left out, each with a WARNING. */
ZLV_API int ZV_load_mps_file(ZLV_context *ctx, const char *filename);
ZLV_API int ZV_write_mps_file(ZLV_context *ctx, const char *filename);

/* ---- Modelling API: solve and results ------------------------------------ */
/* ZV_solve checks and prepares the model, then solves it: the solve's
 * return code (0, -100 to -416, or a failure code), or the code of a
 * refused model: -515 no variables or dead; -507 an L2-norm rule broken, or
 * residuals with constraints; -529 residuals with an objective; -521 a
 * callback with gradopt 1, 4 or 5 without its derivative routine; -514 /
 * -513 a bound at or beyond bndrange on the wrong side (each of these makes
 * the instance dead); -204 a constant constraint outside its bounds; -205 /
 * -204 crossed variable / constraint bounds (these leave the instance
 * usable: mend the bounds and solve again). A later call solves again with
 * the changes made since. From the start point on, the wall-clock limit
 * maxtime_real is checked before every evaluation: one that would end past
 * it, judged by the evaluations of its kind before it (the first
 * derivative evaluation by the function evaluations), is not started and
 * the solve ends with -401 or -411. With out_jsoninfo 1 it writes the JSON run
 * report (a WARNING when the file cannot be written; the code is kept). */
ZLV_API int ZV_solve(ZLV_context *ctx);

/* Multipliers. The constraint multipliers lambda_i (ZV_get_con_dual_values,
 * the first m values of lambda in ZV_get_solution, ZLV_solve and
 * ZLV_get_solution) and the bound multipliers mu_j (ZV_get_var_dual_values,
 * the last n values) satisfy at a solution x
 *
 *     grad f(x) + sum_i lambda_i grad c_i(x) + mu = 0,
 *
 * f being the objective as the model states it, minimised or maximised.
 * Minimising, a multiplier is positive when the upper bound of its
 * constraint or variable is active, negative when the lower bound is, and 0
 * when neither is (an equality or a fixed variable may have either sign);
 * maximising flips every sign. The Hessian routines (ZV_EVALH, ZV_EVALHV and
 * the legacy Hessian routine) evaluate the Hessian of the Lagrangian
 *
 *     L(x) = sigma f(x) + sum_i lambda_i c_i(x)
 *
 * with the same multipliers for both goals: sigma = 1, or 0 for the _NO_F
 * requests (then f is left out); the bound multipliers do not enter it.
 *
 * Results stay in the instance until the next solve; before the first
 * solve the getters read the start values and zero counts. A solve that a
 * callback failure (-500), an evaluation error (-502), a stop request
 * (-504) or the check before an evaluation (-401/-411) ended leaves one
 * point with its own values and errors: the last iterate it accepted, or
 * the start point. Array getters follow the setters' argument rules; their
 * refusals leave the instance usable. Violations: bndInfeas/infeas -1 below
 * the lower bound, 1 above the upper bound, 0 within tolerance; intInfeas -1
 * nearer the integer below, 1 nearer the one above; any output array may be
 * NULL. */
ZLV_API int ZV_get_var_primal_values(ZLV_context *ctx, int nV, const int *indexVars, double *values);
ZLV_API int ZV_get_var_primal_values_all(ZLV_context *ctx, double *values);
ZLV_API int ZV_get_var_primal_value(ZLV_context *ctx, int indexVar, double *value);
ZLV_API int ZV_get_var_dual_values(ZLV_context *ctx, int nV, const int *indexVars, double *values);
ZLV_API int ZV_get_var_dual_values_all(ZLV_context *ctx, double *values);
ZLV_API int ZV_get_var_dual_value(ZLV_context *ctx, int indexVar, double *value);
ZLV_API int ZV_get_con_values(ZLV_context *ctx, int nC, const int *indexCons, double *c);
ZLV_API int ZV_get_con_values_all(ZLV_context *ctx, double *c);
ZLV_API int ZV_get_con_value(ZLV_context *ctx, int indexCon, double *c);
ZLV_API int ZV_get_con_dual_values(ZLV_context *ctx, int nC, const int *indexCons, double *values);
ZLV_API int ZV_get_con_dual_values_all(ZLV_context *ctx, double *values);
ZLV_API int ZV_get_con_dual_value(ZLV_context *ctx, int indexCon, double *value);
ZLV_API int ZV_get_rsd_values(ZLV_context *ctx, int nR, const int *indexRsds, double *r);
ZLV_API int ZV_get_rsd_values_all(ZLV_context *ctx, double *r);
ZLV_API int ZV_get_rsd_value(ZLV_context *ctx, int indexRsd, double *r);
ZLV_API int ZV_get_var_viols(ZLV_context *ctx, int nV, const int *indexVars, int *bndInfeas,
                             int *intInfeas, double *viols);
ZLV_API int ZV_get_var_viols_all(ZLV_context *ctx, int *bndInfeas, int *intInfeas, double *viols);
ZLV_API int ZV_get_var_viol(ZLV_context *ctx, int indexVar, int *bndInfeas, int *intInfeas,
                            double *viol);
ZLV_API int ZV_get_con_viols(ZLV_context *ctx, int nC, const int *indexCons, int *infeas,
                             double *viols);
ZLV_API int ZV_get_con_viols_all(ZLV_context *ctx, int *infeas, double *viols);
ZLV_API int ZV_get_con_viol(ZLV_context *ctx, int indexCon, int *infeas, double *viol);

/* Counters, errors and times of the last solve. */
ZLV_API int ZV_get_number_FC_evals(ZLV_context *ctx, int *numFCevals);
ZLV_API int ZV_get_number_GA_evals(ZLV_context *ctx, int *numGAevals);
ZLV_API int ZV_get_number_H_evals(ZLV_context *ctx, int *numHevals);
ZLV_API int ZV_get_number_HV_evals(ZLV_context *ctx, int *numHVevals);
ZLV_API int ZV_get_number_iters(ZLV_context *ctx, int *numIters);
ZLV_API int ZV_get_number_cg_iters(ZLV_context *ctx, int *numCGiters);
ZLV_API int ZV_get_abs_feas_error(ZLV_context *ctx, double *absFeasError);
ZLV_API int ZV_get_rel_feas_error(ZLV_context *ctx, double *relFeasError);
ZLV_API int ZV_get_abs_opt_error(ZLV_context *ctx, double *absOptError);
ZLV_API int ZV_get_rel_opt_error(ZLV_context *ctx, double *relOptError);
ZLV_API int ZV_get_solve_time_cpu(ZLV_context *ctx, double *time);
ZLV_API int ZV_get_solve_time_real(ZLV_context *ctx, double *time);

/* Status, objective, x (n values) and lambda (m constraint multipliers,
 * then n bound multipliers); NULL arguments are skipped. The counter, error
 * and time getters check only the instance, so they serve legacy instances
 * too; a NULL output pointer gives -517. */
ZLV_API int ZV_get_solution(ZLV_context *ctx, int *status, double *obj, double *x, double *lambda);
ZLV_API int ZV_get_obj_value(ZLV_context *ctx, double *obj);
ZLV_API int ZV_get_obj_type(ZLV_context *ctx, int *objType);

/* Derivative structures assembled for the last solve, with the values of
 * its final point. The objective gradient in its pattern (ascending
 * variables) or dense. A Hessian the mode in use does not keep gives 1 and
 * nothing (its count reads 0). */
ZLV_API int ZV_get_objgrad_nnz(ZLV_context *ctx, int *nnz);
ZLV_API int ZV_get_objgrad_values(ZLV_context *ctx, int *indexVars, double *objGrad);
ZLV_API int ZV_get_objgrad_values_all(ZLV_context *ctx, double *objGrad);
ZLV_API int ZV_get_jacobian_nnz(ZLV_context *ctx, int64_t *nnz);
ZLV_API int ZV_get_jacobian_values(ZLV_context *ctx, int *indexCons, int *indexVars, double *jac);
ZLV_API int ZV_get_jacobian_nnz_one(ZLV_context *ctx, int indexCon, int *nnz);
ZLV_API int ZV_get_jacobian_values_one(ZLV_context *ctx, int indexCon, int *indexVars, double *jac);
ZLV_API int ZV_get_rsd_jacobian_nnz(ZLV_context *ctx, int64_t *nnz);
ZLV_API int ZV_get_rsd_jacobian_values(ZLV_context *ctx, int *indexRsds, int *indexVars,
                                       double *rsdJac);
ZLV_API int ZV_get_hessian_nnz(ZLV_context *ctx, int64_t *nnz);
ZLV_API int ZV_get_hessian_values(ZLV_context *ctx, int *indexVars1, int *indexVars2, double *hess);

/* 1 when the last presolve failed (component, index, error code,
 * violation describe it), else 0. ZV_get_rsd_jacobian_values refuses with
 * -526 an index too large for an int, before writing anything. */
ZLV_API int ZV_get_presolve_error(ZLV_context *ctx, int *component, int *index, int *error,
                                  double *viol);

/* Mixed-integer results. The incumbent getters return 1 when there is no
 * incumbent (the objective getter still writes the stored value). */
ZLV_API int ZV_get_mip_number_nodes(ZLV_context *ctx, int *numNodes);
ZLV_API int ZV_get_mip_number_solves(ZLV_context *ctx, int *numSolves);
ZLV_API int ZV_get_mip_abs_gap(ZLV_context *ctx, double *absGap);
ZLV_API int ZV_get_mip_rel_gap(ZLV_context *ctx, double *relGap);
ZLV_API int ZV_get_mip_incumbent_obj(ZLV_context *ctx, double *obj);
ZLV_API int ZV_get_mip_relaxation_bnd(ZLV_context *ctx, double *relaxBound);
ZLV_API int ZV_get_mip_lastnode_obj(ZLV_context *ctx, double *lastNodeObj);
ZLV_API int ZV_get_mip_incumbent_x(ZLV_context *ctx, double *x);

#ifdef __cplusplus
}
#endif

#endif /* ZELVIO_H */
