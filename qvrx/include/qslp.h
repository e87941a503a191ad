/*
 * qslp.h -- the nonlinear component of libqvrx: nonlinear problems on a
 * QVRXprob, their formulas, user functions, callbacks, controls and
 * solves. qvrx.h includes it inside its own declarations, whose
 * conventions, handles and error codes hold here too: include qvrx.h.
 */
#ifndef QSLP_H
#define QSLP_H

#ifndef QVRX_H
#error "include qvrx.h, which includes this header"
#endif

/* QSLPinit's results when the nonlinear component is absent. */
#define QSLP_INIT_ABSENT 4
#define QSLP_INIT_NOLICENSE 352
/* Code words of QSLPcontrolcode. */
#define QSLP_CODE_INT 1
#define QSLP_CODE_DOUBLE 2
#define QSLP_CODE_STRING 4
#define QSLP_CODE_CONTROL 16
#define QSLP_CODE_SKIP 512

/* ---- Nonlinear controls and attributes ----------------------------------------- */
#define QSLP_IATTR_ROWS 11999
#define QSLP_IATTR_COLS 12000
#define QSLP_IATTR_CONSTANTCOL 12013   /* column of constant formulas; -1 while there is none */
#define QSLP_IATTR_COEFFICIENTS 12016  /* nonlinear coefficients */
#define QSLP_IATTR_USERFUNCTIONS 12026 /* user functions */
#define QSLP_IATTR_NLPSTATUS 12044     /* QSLP_NLP_... */
#define QSLP_IATTR_STATUS 12062        /* bit 0 constructed, bit 29 presolved */
#define QSLP_DATTR_OBJVAL 12179
#define QSLP_SATTR_VERSION 12950
#define QSLP_PATTR_QVRXPROB 12601      /* QSLPgetptrattrib: the QVRXprob under the nonlinear problem */
#define QSLP_DCTRL_OBJSENSE 12146      /* 1 minimise, -1 maximise */
#define QSLP_ICTRL_POSTSOLVE 12401     /* 1: postsolve after a nonlinear solve */
#define QSLP_ICTRL_ECHO 12415          /* 1: report each formula as it is added */
#define QSLP_IATTR_ITER 12001          /* iterations of the last nonlinear optimisation (all its jobs) */
#define QSLP_IATTR_MSJOBS 12002        /* multistart jobs the last nonlinear optimisation ran */
#define QSLP_DATTR_VALIDATIONINDEX 12380 /* largest violation at the last nonlinear solution */
#define QSLP_ICTRL_ITERLIMIT 12089     /* most iterations of one nonlinear optimisation, default 1000 */
#define QSLP_DCTRL_CTOL 12086          /* closure: a step and a predicted gain below this, relative, end the solve */
#define QSLP_DCTRL_ATOL 12087          /* largest violation of a row a solution may have, default 1e-6 */
/* A solution of the successive linear programming also meets the
 * first-order conditions: each component of the projected gradient of its
 * Lagrangian, relative to the terms it sums, within max(ctol, atol). A run
 * that stops short of them is unfinished, with a message. */
#define QSLP_DCTRL_DEFAULTSTEPBOUND 12088 /* first step bound of a column without one of its own, default 1 */
#define QSLP_ICTRL_MSSEED 12090        /* seed of the start points that presets generate, default 1 */
/* The controls of the local solver (QSLPgetZLVcalist). zlv_solver picks
 * the method of every run of the nonlinear optimisation: 0 the successive
 * linear programming over Clp, 1 libzelvio1310 (loaded at run time from
 * the directory of this library; when it cannot be loaded the successive
 * linear programming runs, with a message), -1 (the default) the better
 * of the two on published test problems, libzelvio1310. The flag 's' of
 * QVRXoptimize sends a problem that has a nonlinear problem on it to the
 * nonlinear optimisation whatever it holds. The others reach
 * libzelvio1310's options of the same names: algorithm (0 to 5), maxit (0,
 * the library's own limit, or more), feastol and feastol_abs, opttol and
 * opttol_abs (both in (0, 1]), outlev (0 to 6). A value outside its range
 * is refused where it is set (QSLPsetintcontrol, QSLPsetdblcontrol, a
 * multistart job). */
#define QSLP_ICTRL_ZLV_SOLVER 32000
#define QSLP_ICTRL_ZLV_ALGORITHM 32001
#define QSLP_ICTRL_ZLV_MAXIT 32002
#define QSLP_DCTRL_ZLV_FEASTOL 32003
#define QSLP_DCTRL_ZLV_OPTTOL 32004
#define QSLP_ICTRL_ZLV_OUTLEV 32005
#define QSLP_LOCALSOLVER_AUTO (-1)
#define QSLP_LOCALSOLVER_SLP 0
#define QSLP_LOCALSOLVER_ZELVIO 1
#define QSLP_STATUS_CONSTRUCTED 0x1
#define QSLP_STATUS_PRESOLVED 0x20000000
#define QSLP_NLP_UNSTARTED 0
#define QSLP_NLP_SOLUTION 1
#define QSLP_NLP_GLOBALLY_OPTIMAL 2
#define QSLP_NLP_LOCALLY_INFEASIBLE 3
#define QSLP_NLP_INFEASIBLE 4
#define QSLP_NLP_UNBOUNDED 5
#define QSLP_NLP_UNFINISHED 6
/* QSLPgetcolinfo and QSLPgetrowinfo items. */
#define QSLP_COLINFO_VALUE 1      /* double: the value at the last nonlinear solution */
#define QSLP_COLINFO_RDJ 2        /* double: its reduced cost */
#define QSLP_COLINFO_SLPVAR 3     /* int: 1 for a nonlinear variable, else 0 */
#define QSLP_COLINFO_STEPBOUND 4  /* double: its step bound (0 for none) */
#define QSLP_ROWINFO_ACTIVITY 1   /* double: the activity at the last nonlinear solution */
#define QSLP_ROWINFO_DUAL 2       /* double: its dual value */
#define QSLP_ROWINFO_STATUS 3     /* int: its nonlinear status bits */
#define QSLP_ROWINFO_NLCOEFS 4    /* int: its nonlinear coefficients */
/* Multistart presets (QSLPmsaddpreset, QSLPmsaddcustompreset). */
#define QSLP_MSSET_INITIALVALUES 0
#define QSLP_MSSET_SOLVERS 1
#define QSLP_MSSET_SLP_BASIC 2
#define QSLP_MSSET_SLP_EXTENDED 3
#define QSLP_MSSET_ZELVIO_BASIC 4
#define QSLP_MSSET_ZELVIO_EXTENDED 5
#define QSLP_MSSET_INITIALFILTERED 6
/* Row status bit of a row that carries the nonlinear part of the objective
 * (the store keeps the bits; no solve reads them yet). */
#define QSLP_ROWSTATUS_OBJTRANSFER 0x800

/* ---- Parsed formulas -------------------------------------------------------------
 * A formula is a sequence of (type, value) tokens in reverse Polish order
 * ending with (QSLP_TOK_EOF, 0). A function's arguments follow a
 * (QSLP_TOK_RB, 0) token that opens its list and are written last argument
 * first, so that the first argument is on top when the function token
 * comes; the binary operators take their operands in order (a b -). */
#define QSLP_TOK_EOF 0
#define QSLP_TOK_CON 1   /* a number: the value */
#define QSLP_TOK_COL 10  /* a column: the value is its index */
#define QSLP_TOK_FUN 11  /* a user function: the value is its index */
#define QSLP_TOK_IFUN 12 /* a built-in function: QSLP_IFUN_... */
#define QSLP_TOK_RB 22   /* opens a function's argument list */
#define QSLP_TOK_OP 31   /* an operator: QSLP_OP_... */
#define QSLP_OP_UMINUS 1
#define QSLP_OP_EXPONENT 2
#define QSLP_OP_MULTIPLY 3
#define QSLP_OP_DIVIDE 4
#define QSLP_OP_PLUS 5
#define QSLP_OP_MINUS 6
#define QSLP_IFUN_LOG10 14
#define QSLP_IFUN_LN 15
#define QSLP_IFUN_EXP 16
#define QSLP_IFUN_ABS 17
#define QSLP_IFUN_SQRT 18
#define QSLP_IFUN_SIN 27
#define QSLP_IFUN_COS 28
#define QSLP_IFUN_TAN 29
#define QSLP_IFUN_ARCSIN 30
#define QSLP_IFUN_ARCCOS 31
#define QSLP_IFUN_ARCTAN 32
#define QSLP_IFUN_MIN 33
#define QSLP_IFUN_MAX 34
#define QSLP_IFUN_PWL 35 /* (x, x1, y1, ..., xn, yn): the broken line through the points, extended at both ends */
#define QSLP_IFUN_SIGN 46
#define QSLP_IFUN_ERF 49
#define QSLP_IFUN_ERFC 50

/* ---- Callbacks of a nonlinear problem ----------------------------------------
 * One registration per kind (QSLPsetcb...): a new one replaces the old, a
 * NULL function removes it. Each is called with the nonlinear problem and
 * its data. QSLPnlpoptimize fires, in this order:
 *   construct, when the problem is not constructed yet (QSLPconstruct fires
 *   it too); nonzero refuses the construction and the call fails;
 *   slpstart;
 *   for a problem without integer columns, one run, or one per multistart
 *   job, with the job's settings in place: msjobstart(job, text,
 *   *p_status = 0), nonzero status skips the job; the run; msjobend(job,
 *   text, *p_status = 0 done, 1 failed); after
 *   the pool mswinner(job, text) of the best job;
 *   for a problem with integer columns ('I', 'B'), a depth-first branch
 *   and bound whose nodes are runs within the node's bounds; per node:
 *   prenode(*p_infeasible = 0), nonzero drops the node; the run; slpnode,
 *   nonzero stops the search; when the run found a solution,
 *   optnode(*p_infeasible = 0), nonzero drops the node; a solution whose
 *   integer columns are integral and that improves on the incumbent
 *   becomes it (QSLPgetslpsol gives it during the call): intsol, nonzero
 *   stops the search;
 *   slpend.
 * A run fires, per iteration: iterstart (nonzero stops), preupdatelinear-
 * ization(*p_ifrepeat = the iteration), the step; after a step is taken
 * and when columns have a determining row: cascadestart, per such column drcol(status 1 below or 2
 * above its bounds, col, *p_newvalue, value, lower, upper) when the value
 * the row gives lies outside its bounds and cascadevar(col) (nonzero keeps
 * the column's value) or cascadevarfail(col) when the row cannot give it,
 * cascadeend; itervar(col) per nonlinear column; iterend (nonzero stops).
 * A run of libzelvio1310 (zlv_solver) fires, per iteration of the library,
 * iterstart, itervar(col) per nonlinear column and iterend, either of
 * which stops it with a nonzero result; it has no linearisation and no
 * cascade to fire events for.
 * coefevalerror(row, col) whenever the formula of a coefficient cannot be
 * evaluated at a point (a failing user function, a value outside a
 * function's domain); the point is refused, and nonzero stops the
 * optimisation. The message callback gets every line the nonlinear
 * component prints, in the place of the problem's message callbacks (the
 * log file and the global handlers get it as a line of the problem), and
 * a flush (NULL, 0, 0) at the end of the optimisation. QSLPdestroyprob
 * fires destroy first (its result is ignored).
 * Semi-continuous and partially integer columns, sets, indicator rows and
 * general constraints are not solved in a nonlinear problem, nor are
 * multistart jobs run when it has integer columns: QSLPnlpoptimize fails
 * with QVRX_ERR_NOTAVAILABLE. A stop leaves the result unfinished. */
typedef int (*QSLPcbgeneric)(QSLPprob prob, void *data); /* cascadeend, cascadestart, construct, destroy,
                                                            iterend, iterstart, slpend, slpnode, slpstart,
                                                            intsol */
typedef int (*QSLPcbcolumn)(QSLPprob prob, void *data, int col); /* cascadevar, cascadevarfail, itervar */
typedef int (*QSLPcbcoefevalerror)(QSLPprob prob, void *data, int row, int col);
typedef int (*QSLPcbdrcol)(QSLPprob prob, void *data, int colstatus, int col, double *p_newvalue, double value,
                           double lower, double upper);
typedef int (*QSLPcbmsjob)(QSLPprob prob, void *data, void *job, const char *jobdesc, int *p_status);
typedef int (*QSLPcbmswinner)(QSLPprob prob, void *data, void *job, const char *jobdesc);
typedef int (*QSLPcbpreupdatelinearization)(QSLPprob prob, void *data, int *p_ifrepeat);
typedef void (*QSLPcbmessage)(QSLPprob prob, void *data, const char *msg, int len, int msgtype);
typedef int (*QSLPcbnode)(QSLPprob prob, void *data, int *p_infeasible); /* optnode, prenode */
/* User functions: QSLPadduserfunction takes one of these (cast to
 * QSLPuserfunc) by its type 2 or 5. */
typedef void (*QSLPuserfunc)(void);
typedef double (*QSLPuserfunc_simple)(const double *values, void *object);
typedef int (*QSLPuserfunc_delta)(const double *values, const double *deltas, double *p_value, double *derivs,
                                  void *object);
#define QSLP_USERFUNC_SIMPLE 2
#define QSLP_USERFUNC_DELTA 5
/* options of QSLPadduserfunction: *p_index names a function of the same
 * type and argument count, which takes the new name, address and object
 * (the formulas that call it stay as they are). */
#define QSLP_USERFUNC_REPLACE 1

/* ======================================================================= */
/* Start and release                                                        */
/* ======================================================================= */
/* 0 when the nonlinear part is available, else QSLP_INIT_ABSENT or another code. */
QVRX_API int QSLPinit(void);
QVRX_API int QSLPfree(void);

/* ======================================================================= */
/* The nonlinear component                                                  */
/* ======================================================================= */
/* The nonlinear problem lives on *p_prob, which must outlive it. */
QVRX_API int QSLPcreateprob(QSLPprob *p_slpprob, QVRXprob *p_prob);
/* Fires the destroy callback, then releases the nonlinear problem. */
QVRX_API int QSLPdestroyprob(QSLPprob slpprob);
/* A copy of a nonlinear problem.
 * QSLPcopyprob makes dst's problem a copy of src's (as QVRXcopyprob does;
 * name as there) and gives dst copies of src's nonlinear records. dst then
 * owns: the formulas and everything kept per row and column (they move
 * with the rows and columns, so QVRXcopyprob copies them too), the list
 * of user functions (names, kinds, argument counts, in the same order, so
 * that the formulas call the same indices), the tolerance sets, the
 * multistart pool (descriptions, start points, settings), the state word
 * (attribute 12062) and the last nonlinear solution.
 * dst shares with src, as pointers the library never owns or releases:
 * each user function's address and object, and each multistart job's
 * object (handed back to the callbacks as given; whoever added the job
 * keeps it alive). A shared function belongs to the nonlinear problem that
 * registered it: the copy calls it only while that problem exists, and
 * after that an evaluation that needs it fails, until the copy gives the
 * function an object of its own through QSLPadduserfunction with
 * QSLP_USERFUNC_REPLACE and the function's index. A shared function may
 * report its failure (QSLPsetfunctionerror) through either handle.
 * dst keeps its own callbacks, message callback, controls (QSLPcopycontrols
 * copies those) and last error; a failure leaves dst as it was. */
QVRX_API int QSLPcopyprob(QSLPprob dst, QSLPprob src, const char *name);
QVRX_API int QSLPcopycontrols(QSLPprob dst, QSLPprob src);
QVRX_API int QSLPgetlasterror(QSLPprob slpprob, int *p_code, char *errmsg); /* QVRX_MAXMESSAGELENGTH bytes */
/* The lists start with one entry to skip and end at an empty name. */
QVRX_API int QSLPgetcalist(const int **p_ids, const char *const **p_names, const int **p_flags);
QVRX_API int QSLPgetZLVcalist(const int **p_ids, const char *const **p_names, const int **p_flags);
QVRX_API int QSLPcontrolcode(const char *name, int *p_code); /* QSLP_CODE_... */
QVRX_API int QSLPgetintcontrol(QSLPprob slpprob, int control, int *p_value);
QVRX_API int QSLPgetdblcontrol(QSLPprob slpprob, int control, double *p_value);
QVRX_API int QSLPgetstrcontrol(QSLPprob slpprob, int control, char *value); /* QVRX_MAXSTRINGLENGTH bytes */
QVRX_API int QSLPsetintcontrol(QSLPprob slpprob, int control, int value);
QVRX_API int QSLPsetdblcontrol(QSLPprob slpprob, int control, double value);
QVRX_API int QSLPsetstrcontrol(QSLPprob slpprob, int control, const char *value);
QVRX_API int QSLPgetintattrib(QSLPprob slpprob, int attrib, int *p_value);
QVRX_API int QSLPgetdblattrib(QSLPprob slpprob, int attrib, double *p_value);
QVRX_API int QSLPgetstrattrib(QSLPprob slpprob, int attrib, char *value); /* QVRX_MAXSTRINGLENGTH bytes */
QVRX_API int QSLPgetptrattrib(QSLPprob slpprob, int attrib, void **p_value);
QVRX_API int QSLPsetcbmessage(QSLPprob slpprob, QSLPcbmessage f, void *data);
QVRX_API int QSLPreadprob(QSLPprob slpprob, const char *filename, const char *flags);
QVRX_API int QSLPwriteprob(QSLPprob slpprob, const char *filename, const char *flags);
QVRX_API int QSLPsave(QSLPprob slpprob);
QVRX_API int QSLPsaveas(QSLPprob slpprob, const char *filename);
QVRX_API int QSLPrestore(QSLPprob slpprob, const char *probname);
QVRX_API int QSLPwriteslxsol(QSLPprob slpprob, const char *filename, const char *flags);

/* State actions */
QVRX_API int QSLPconstruct(QSLPprob slpprob);
QVRX_API int QSLPunconstruct(QSLPprob slpprob);
QVRX_API int QSLPpresolve(QSLPprob slpprob);
QVRX_API int QSLPpostsolve(QSLPprob slpprob);
QVRX_API int QSLPreinitialize(QSLPprob slpprob);
QVRX_API int QSLPcascade(QSLPprob slpprob);
QVRX_API int QSLPcascadeorder(QSLPprob slpprob);
QVRX_API int QSLPscaling(QSLPprob slpprob);
QVRX_API int QSLPsetcurrentiv(QSLPprob slpprob);
QVRX_API int QSLPupdatelinearization(QSLPprob slpprob);
QVRX_API int QSLPvalidate(QSLPprob slpprob);
QVRX_API int QSLPprintmemory(QSLPprob slpprob);
QVRX_API int QSLPprintevalinfo(QSLPprob slpprob);
QVRX_API int QSLPfixpenalties(QSLPprob slpprob, int *p_status);
QVRX_API int QSLPnlpoptimize(QSLPprob slpprob, const char *flags);
QVRX_API int QSLPinterrupt(QSLPprob slpprob, int reason);

/* Coefficients and formulas (parsed formulas: token types and values). A
 * nonlinear coefficient of row i and column j adds factor * formula * x_j
 * to the row; column -1 (the constant column, QSLP_IATTR_CONSTANTCOL) adds
 * factor * formula alone. A row and column hold one coefficient: adding
 * another to the same cell adds the two. Deleting rows or columns deletes
 * their coefficients; a column that a formula reads cannot be deleted. */
QVRX_API int QSLPaddcoefs(QSLPprob slpprob, int ncoefs, const int rowind[], const int colind[],
                          const double factor[], const int formulastart[], int parsed, const int type[],
                          const double value[]);
QVRX_API int QSLPloadcoefs(QSLPprob slpprob, int ncoefs, const int rowind[], const int colind[],
                           const double factor[], const int formulastart[], int parsed, const int type[],
                           const double value[]);
QVRX_API int QSLPchgccoef(QSLPprob slpprob, int row, int col, const double *p_factor, const char *formula);
QVRX_API int QSLPchgcoef(QSLPprob slpprob, int row, int col, const double *p_factor, int parsed,
                         const int type[], const double value[]);
QVRX_API int QSLPdelcoefs(QSLPprob slpprob, int ncoefs, const int rowind[], const int colind[]);
QVRX_API int QSLPgetccoef(QSLPprob slpprob, int row, int col, double *p_factor, char *formula, int maxbytes);
QVRX_API int QSLPgetcoefformula(QSLPprob slpprob, int row, int col, double *p_factor, int parsed, int maxtypes,
                                int *p_ntypes, int type[], double value[]);
QVRX_API int QSLPgetcoefs(QSLPprob slpprob, int *p_ncoefs, int rowind[], int colind[]);
QVRX_API int QSLPevaluatecoef(QSLPprob slpprob, int row, int col, double *p_value);
QVRX_API int QSLPevaluateformula(QSLPprob slpprob, int parsed, const int type[], const double value[],
                                 double *p_value);

/* Nonlinear variables */
QVRX_API int QSLPaddvars(QSLPprob slpprob, int ncols, const int colind[], const int vartype[],
                         const int detrow[], const int seqnum[], const int tolindex[], const double initvalue[],
                         const double stepbound[]);
QVRX_API int QSLPloadvars(QSLPprob slpprob, int ncols, const int colind[], const int vartype[],
                          const int detrow[], const int seqnum[], const int tolindex[], const double initvalue[],
                          const double stepbound[]);
/* NULL leaves an item unchanged. */
QVRX_API int QSLPchgvar(QSLPprob slpprob, int col, const int *p_detrow, const double *p_initstepbound,
                        const double *p_stepbound, const double *p_penalty, const double *p_damp,
                        const double *p_initvalue, const double *p_value, const int *p_tolset,
                        const int *p_history, const int *p_converged, const int *p_vartype);
QVRX_API int QSLPgetvar(QSLPprob slpprob, int col, int *p_detrow, double *p_initstepbound, double *p_stepbound,
                        double *p_penalty, double *p_damp, double *p_initvalue, double *p_value, int *p_tolset,
                        int *p_history, int *p_converged, int *p_vartype, int *p_delta, int *p_penaltydelta,
                        int *p_updaterow, double *p_oldvalue);
QVRX_API int QSLPdelvars(QSLPprob slpprob, int ncols, const int colind[]);
QVRX_API int QSLPchgdeltatype(QSLPprob slpprob, int ncols, const int colind[], const int deltatypes[],
                              const double values[]);
QVRX_API int QSLPchgcascadenlimit(QSLPprob slpprob, int col, int limit);

/* Distribution factors, tolerance sets, rows, information, solution */
QVRX_API int QSLPadddfs(QSLPprob slpprob, int ndfs, const int colind[], const int rowind[], const double value[]);
QVRX_API int QSLPloaddfs(QSLPprob slpprob, int ndfs, const int colind[], const int rowind[], const double value[]);
QVRX_API int QSLPchgdf(QSLPprob slpprob, int col, int row, const double *p_value);
QVRX_API int QSLPgetdf(QSLPprob slpprob, int col, int row, double *p_value);
QVRX_API int QSLPaddtolsets(QSLPprob slpprob, int nsets, const double slptol[]); /* 9 values per set */
QVRX_API int QSLPloadtolsets(QSLPprob slpprob, int nsets, const double slptol[]);
QVRX_API int QSLPchgtolset(QSLPprob slpprob, int set, const int *p_status, const double tols[]);
QVRX_API int QSLPgettolset(QSLPprob slpprob, int set, int *p_status, double tols[]);
QVRX_API int QSLPdeltolsets(QSLPprob slpprob, int nsets, const int setind[]);
QVRX_API int QSLPchgrowstatus(QSLPprob slpprob, int row, const int *p_status);
QVRX_API int QSLPgetrowstatus(QSLPprob slpprob, int row, int *p_status);
QVRX_API int QSLPchgrowwt(QSLPprob slpprob, int row, const double *p_weight);
QVRX_API int QSLPgetrowwt(QSLPprob slpprob, int row, double *p_weight);
/* The record filled by QSLPgetcolinfo/QSLPgetrowinfo: an int (type 1) or a double (type 2). */
typedef struct {
    union {
        int i;
        double d;
    } value;
    int type;
} QSLPinfo;
QVRX_API int QSLPgetcolinfo(QSLPprob slpprob, int infotype, int col, QSLPinfo *p_info);
QVRX_API int QSLPgetrowinfo(QSLPprob slpprob, int infotype, int row, QSLPinfo *p_info);
QVRX_API int QSLPgetslpsol(QSLPprob slpprob, double x[], double slack[], double duals[], double djs[]);

/* User functions */
QVRX_API int QSLPadduserfunction(QSLPprob slpprob, const char *funcname, int functype, int nin, int nout,
                                 int options, QSLPuserfunc function, void *object, int *p_index);
/* Called by a user function while it runs: the evaluation in progress on
 * the calling thread has failed (whichever nonlinear problem is named). */
QVRX_API int QSLPsetfunctionerror(QSLPprob slpprob);

/* Multistart and validation */
QVRX_API int QSLPmsaddjob(QSLPprob slpprob, const char *description, int ninitial, const int colind[],
                          const double initial[], int nintcontrols, const int intcontrolid[],
                          const int intcontrolval[], int ndblcontrols, const int dblcontrolid[],
                          const double dblcontrolval[], void *jobobject);
QVRX_API int QSLPmsaddcustompreset(QSLPprob slpprob, const char *description, int preset, int count,
                                   int ninitial, const int colind[], const double initial[], int nintcontrols,
                                   const int intcontrolid[], const int intcontrolval[], int ndblcontrols,
                                   const int dblcontrolid[], const double dblcontrolval[], void *jobobject);
QVRX_API int QSLPmsaddpreset(QSLPprob slpprob, const char *description, int preset, int maxjobs,
                             void *jobobject);
QVRX_API int QSLPmsclear(QSLPprob slpprob);
QVRX_API int QSLPvalidatekkt(QSLPprob slpprob, int mode, int respectbasis, int updatemult, double violtarget);
QVRX_API int QSLPvalidaterow(QSLPprob slpprob, int row);
QVRX_API int QSLPvalidatevector(QSLPprob slpprob, const double solution[], double *p_suminf,
                                double *p_sumscaledinf, double *p_objval);

/* Callbacks: one registration per kind, replacing the previous one. */
QVRX_API int QSLPsetcbcascadeend(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbcascadestart(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbcascadevar(QSLPprob slpprob, QSLPcbcolumn f, void *data);
QVRX_API int QSLPsetcbcascadevarfail(QSLPprob slpprob, QSLPcbcolumn f, void *data);
QVRX_API int QSLPsetcbcoefevalerror(QSLPprob slpprob, QSLPcbcoefevalerror f, void *data);
QVRX_API int QSLPsetcbconstruct(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbdestroy(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbdrcol(QSLPprob slpprob, QSLPcbdrcol f, void *data);
QVRX_API int QSLPsetcbintsol(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbiterend(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbiterstart(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbitervar(QSLPprob slpprob, QSLPcbcolumn f, void *data);
QVRX_API int QSLPsetcbmsjobend(QSLPprob slpprob, QSLPcbmsjob f, void *data);
QVRX_API int QSLPsetcbmsjobstart(QSLPprob slpprob, QSLPcbmsjob f, void *data);
QVRX_API int QSLPsetcbmswinner(QSLPprob slpprob, QSLPcbmswinner f, void *data);
QVRX_API int QSLPsetcboptnode(QSLPprob slpprob, QSLPcbnode f, void *data);
QVRX_API int QSLPsetcbprenode(QSLPprob slpprob, QSLPcbnode f, void *data);
QVRX_API int QSLPsetcbpreupdatelinearization(QSLPprob slpprob, QSLPcbpreupdatelinearization f, void *data);
QVRX_API int QSLPsetcbslpend(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbslpnode(QSLPprob slpprob, QSLPcbgeneric f, void *data);
QVRX_API int QSLPsetcbslpstart(QSLPprob slpprob, QSLPcbgeneric f, void *data);

#endif /* QSLP_H */
