/*
 * qvrx.h -- the functions exported by libqvrx, our own optimizer library
 * over Clp. It stands where the active-set method (act_lpsolver 3) and the
 * Python module quarvolib expect the outside optimizer library: every
 * function they call is declared here, or in qslp.h (the nonlinear
 * component) that this header includes, and exported by the library.
 *
 * Conventions of every function
 * - The result is 0 on success and one of the QVRX_ERR_ codes below on
 *   failure. After a failure the text of the last error is kept by the
 *   object the call was about (QVRXgetlasterror for a problem,
 *   QSLPgetlasterror for a nonlinear problem, QVRX_bo_getlasterror for a
 *   branching object) and always by the global environment
 *   (QVRX_ge_getlasterror). Texts are cut at 511 bytes, so a buffer of
 *   QVRX_MAXMESSAGELENGTH bytes always holds one with its NUL.
 * - A function that this library does not provide yet is still exported; it
 *   fails with QVRX_ERR_NOTAVAILABLE and the text "<name> is not available
 *   in this library".
 * - Problems exist only between QVRXinit and the matching QVRXfree; the
 *   library counts its initialisations, so several users in one process
 *   can each init and free it. The same holds for QSLPinit and QSLPfree.
 * - Rows, columns, sets, objectives and branches are counted from 0 in
 *   32-bit ints. Matrix data with start offsets goes through the 64-bit
 *   forms: starts and counts are int64_t, indices int, values double.
 *   A range first..last includes both ends.
 * - Values at or beyond QVRX_INFINITY in magnitude are infinite. Where a
 *   problem stores a value, NaN is refused; so is an infinite coefficient
 *   (objective, matrix, quadratic, cut), a lower bound at +infinity or an
 *   upper bound at -infinity, and a row side no point can meet (a 'G' or
 *   'E' row whose rhs is +infinity, an 'L', 'E' or 'R' row whose rhs is
 *   -infinity). In checked mode only; unchecked, an optimisation of a
 *   problem holding such a value fails instead (the LP solver cannot take
 *   it).
 * - A problem that is being optimised refuses every change (loading,
 *   adding, deleting, changing its data, text controls, destruction), from
 *   any thread and from the callbacks of its own optimisation, with
 *   QVRX_ERR_ARGUMENT; changes from several threads take turns. Queries,
 *   integer and double controls, interrupts, callback registrations and
 *   the cut manager's calls go on.
 * - Row types: 'L' (<= rhs), 'G' (>= rhs), 'E' (= rhs), 'R' (rhs - range <=
 *   row <= rhs, range >= 0) and 'N' (free). Column types: 'C' continuous,
 *   'B' binary, 'I' integer, 'S' semi-continuous (x = 0 or max(lb, limit)
 *   <= x <= ub), 'R' semi-integer (the same, x integral), 'P' partially
 *   integer (x integral below its limit, continuous from it on). Bound types
 *   of QVRXchgbounds: 'L' lower, 'U' upper, 'B' both. Set types '1', '2'.
 * - The objective is  sense * (c'x + 1/2 x'Qx - c(-1)) where c(-1), the
 *   coefficient that QVRXchgobj stores on column -1, is the negated
 *   constant. Q is given by entries of its upper triangle: an entry (i, j)
 *   with i != j stands for both Q(i,j) and Q(j,i), so the objective gets
 *   Q(i,j) x_i x_j from it; a diagonal entry (i, i) gives 1/2 Q(i,i) x_i^2.
 *   A quadratic row adds x'Qx to its linear part: (i, j) with i != j gives
 *   2 Q(i,j) x_i x_j, (i, i) gives Q(i,i) x_i^2.
 * - Count-then-data queries (QVRXgetcols64 and the like): called with NULL
 *   arrays they only report the total count of the range. With arrays,
 *   start receives the true offsets of the whole range (n + 1 values) and
 *   the index and value arrays receive at most maxcoefs entries; the count
 *   cell always receives the total, so a caller can see that its buffer
 *   was short.
 * - Callbacks of one kind registered several times are called by
 *   descending priority, then in the order of registration.
 * - No C++ exception ever leaves a function of this library.
 */
#ifndef QVRX_H
#define QVRX_H

#include <stdint.h>

#if defined(__GNUC__)
#define QVRX_API __attribute__((visibility("default")))
#else
#define QVRX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ------------------------------------------------------------- */
typedef struct qvrx_problem *QVRXprob;      /* a problem */
typedef struct qslp_problem *QSLPprob;      /* the nonlinear problem on a QVRXprob */
typedef struct qvrx_branchobj *QVRXbranchobj; /* a branching object */
typedef struct qvrx_cut *QVRXcut;           /* a cut of the cut pool; stable while stored */

/* ---- Error codes --------------------------------------------------------- */
#define QVRX_ERR_ARGUMENT 1     /* bad argument, unknown id, name or index */
#define QVRX_ERR_NOTINIT 2      /* the library (or its nonlinear part) is not initialised */
#define QVRX_ERR_MEMORY 3       /* out of memory */
#define QVRX_ERR_SOLVER 4       /* the solver failed */
#define QVRX_ERR_NOTAVAILABLE 5 /* the function is not provided by this library yet */
#define QVRX_ERR_FILE 6         /* a file could not be read or written */

/* ---- Sizes ----------------------------------------------------------------- */
#define QVRX_INFINITY 1.0e20
#define QVRX_MAXMESSAGELENGTH 512  /* error texts, with their NUL */
#define QVRX_VERSIONLENGTH 32      /* QVRXgetversion's buffer */
#define QVRX_MAXBANNERLENGTH 512   /* QVRXgetbanner's buffer */
#define QVRX_MAXSTRINGLENGTH 2048  /* string controls and attributes, with their NUL */

/* ---- Kinds of names (QVRXaddnames, QVRXgetindex, QVRXgetnames, ...) --------- */
#define QVRX_NAMES_ROWS 1
#define QVRX_NAMES_COLUMNS 2
#define QVRX_NAMES_SETS 3

/* ---- Types of controls and attributes (QVRXgetcontrolinfo, ...) ---------- */
#define QVRX_TYPE_NOTDEFINED 0
#define QVRX_TYPE_INT 1
#define QVRX_TYPE_INT64 2
#define QVRX_TYPE_DOUBLE 3
#define QVRX_TYPE_STRING 4
/* Flag words of the name lists (QVRXgetcalist_c, QVRXgetcalist_d): the low
 * three bits give the value's type, bit 32 marks a control. */
#define QVRX_CAFLAG_INT 1
#define QVRX_CAFLAG_DOUBLE 2
#define QVRX_CAFLAG_STRING 4
#define QVRX_CAFLAG_CONTROL 32

/* ---- Integer controls (64-bit values) ---------------------------------------- */
#define QVRX_ICTRL_LPITERLIMIT 8007 /* simplex iteration limit of each LP; a MIP search stops at a node LP it ends */
#define QVRX_ICTRL_PRESOLVE 8011    /* 1 on, 0 off; kept only: Clp presolves inside its first solve, and no problem stays presolved between calls */
#define QVRX_ICTRL_MAXTIME 8020     /* time limit in seconds, 0 none; a negative value counts as its magnitude */
#define QVRX_ICTRL_DEFAULTALG 8023  /* 1 automatic, 2 dual, 3 primal, 4 barrier */
#define QVRX_ICTRL_OUTPUTLOG 8035   /* 0 silent: the problem's message callbacks get no lines */
#define QVRX_ICTRL_MAXNODE 8018     /* nodes of the branch and bound, default 2147483647 (no limit a search meets) */
#define QVRX_ICTRL_MAXMIPSOL 8021   /* improving solutions after which the search stops, 0 no limit */
#define QVRX_ICTRL_CROSSOVER 8044   /* 1: a barrier solve ends with a basic solution; 0 leaves the barrier's */
#define QVRX_ICTRL_THREADS 8278     /* 2 or more: the branch and bound runs on a worker thread (see Callbacks) */
/* QVRX_ICTRL_THREADS is also the number of threads of OpenBLAS (the BLAS
 * and LAPACK under Clp) for the length of each optimisation of the problem
 * and of each query that solves an LP aside (strong branching, ranging,
 * rays, dual ranges): 1 for any value below 2 (the default 1: no thread of
 * OpenBLAS's pool runs or spins beside the solve, once those that BLAS
 * work just before woke have reached OpenBLAS's own spin timeout), at most the processors
 * OpenBLAS sees. OpenBLAS has one count for the whole process: while
 * optimisations with different values overlap, on several threads, the
 * smallest value is in force, and when the last has ended the count from
 * before the first comes back (BLAS work of the program's own meanwhile
 * runs at that count too). A nonlinear solve by libzelvio1310 runs its
 * BLAS on one thread whatever the value. A BLAS without OpenBLAS's thread
 * controls is left as it is. */
/* ---- Double controls ---------------------------------------------------------- */
#define QVRX_DCTRL_FEASTOL 7003       /* primal feasibility tolerance */
#define QVRX_DCTRL_OPTIMALITYTOL 7006 /* dual (optimality) tolerance */
#define QVRX_DCTRL_MIPTOL 7005        /* integrality tolerance of the branch and bound */
#define QVRX_DCTRL_MIPRELSTOP 7000    /* the search ends when the gap is at most this part of the incumbent */
#define QVRX_DCTRL_MIPABSSTOP 7019    /* ... or at most this much */
/* ---- String controls ------------------------------------------------------- */
#define QVRX_SCTRL_OUTPUTPREFIX 6001  /* text put before every line the problem prints */
/* ---- Controls of one objective (QVRXgetobjintcontrol and the like) --------- */
#define QVRX_OBJCTRL_PRIORITY 20001   /* integer, default 0 */
#define QVRX_OBJCTRL_WEIGHT 20002     /* double, default 1 */
#define QVRX_OBJCTRL_ABSTOL 20003     /* double, default 0 */
#define QVRX_OBJCTRL_RELTOL 20004     /* double, default 0 */
#define QVRX_OBJCTRL_RHS 20005        /* double: the constant of the objective */

/* ---- Integer attributes ---------------------------------------------------- */
#define QVRX_IATTR_ROWS 1001           /* rows of the problem as it stands */
#define QVRX_IATTR_SETS 1004           /* sets */
#define QVRX_IATTR_SETMEMBERS 1005     /* members of all sets */
#define QVRX_IATTR_ELEMS 1006          /* nonzero matrix coefficients */
#define QVRX_IATTR_SIMPLEXITER 1009    /* iterations of the last optimisation */
#define QVRX_IATTR_LPSTATUS 1010       /* QVRX_LP_... */
#define QVRX_IATTR_MIPSTATUS 1011      /* QVRX_MIP_... */
#define QVRX_IATTR_COLS 1018           /* columns of the problem as it stands */
#define QVRX_IATTR_SPAREROWS 1019      /* spare rows (always 0 here) */
#define QVRX_IATTR_NAMELENGTH 1028     /* longest name, in units of 8 characters (at least 1) */
#define QVRX_IATTR_QELEMS 1030         /* entries of the quadratic objective (upper triangle) */
#define QVRX_IATTR_QCONSTRAINTS 1031   /* rows with quadratic terms */
#define QVRX_IATTR_MIPENTS 1032        /* columns whose type is not 'C' */
#define QVRX_IATTR_INDICATORS 1033     /* indicator rows */
#define QVRX_IATTR_SOLSTATUS 1053      /* QVRX_SOLSTATUS_... */
#define QVRX_IATTR_ORIGINALROWS 1124   /* rows of the original problem */
#define QVRX_IATTR_PROBNAMELENGTH 1158 /* bytes QVRXgetprobname writes, NUL included */
#define QVRX_IATTR_ORIGINALSETS 1194   /* sets of the original problem */
#define QVRX_IATTR_ORIGINALCOLS 1214   /* columns of the original problem */
#define QVRX_IATTR_GENCONS 1325        /* general constraints */
#define QVRX_IATTR_PWLCONS 1327        /* piecewise-linear constraints */
#define QVRX_IATTR_SOLVESTATUS 1394    /* QVRX_SOLVESTATUS_... */
#define QVRX_IATTR_OBJECTIVES 1397     /* objectives (at least 1) */
#define QVRX_IATTR_OBJNZS 1398         /* nonzero linear coefficients of objective 0 */
#define QVRX_IATTR_SOLVEDOBJS 1399     /* objectives whose attributes QVRXgetobj...attrib answers */
#define QVRX_IATTR_NODES 1013          /* nodes the last branch and bound solved */
#define QVRX_IATTR_MIPSOLS 1015        /* improving solutions: those handed in that became the incumbent, and its own */
#define QVRX_IATTR_STOPSTATUS 1179     /* QVRX_STOP_... that ended the last optimisation early, 0 if none */
/* ---- Double attributes --------------------------------------------------------- */
#define QVRX_DATTR_LPOBJVAL 2001       /* objective value of the last LP optimisation */
#define QVRX_DATTR_MIPOBJVAL 2003      /* objective value of the best MIP solution */
#define QVRX_DATTR_BESTBOUND 2004      /* bound on the optimum the last branch and bound proved */
#define QVRX_DATTR_OBJSENSE 2008       /* 1 minimise, -1 maximise */
/* ---- String attributes --------------------------------------------------------- */
#define QVRX_SATTR_PROBNAME 3001
#define QVRX_SATTR_VERSION 3002

/* ---- LP status (attribute 1010) ------------------------------------------------- */
#define QVRX_LP_UNSTARTED 0
#define QVRX_LP_OPTIMAL 1
#define QVRX_LP_INFEAS 2
#define QVRX_LP_CUTOFF 3
#define QVRX_LP_UNFINISHED 4 /* iteration or time limit */
#define QVRX_LP_UNBOUNDED 5
#define QVRX_LP_CUTOFF_IN_DUAL 6
#define QVRX_LP_UNSOLVED 7   /* the solver gave up */
#define QVRX_LP_NONCONVEX 8
/* ---- MIP status (attribute 1011) ------------------------------------------------- */
#define QVRX_MIP_NOT_LOADED 0
#define QVRX_MIP_LP_NOT_OPTIMAL 1
#define QVRX_MIP_LP_OPTIMAL 2
#define QVRX_MIP_NO_SOL_FOUND 3
#define QVRX_MIP_SOLUTION 4
#define QVRX_MIP_INFEAS 5
#define QVRX_MIP_OPTIMAL 6
#define QVRX_MIP_UNBOUNDED 7
/* ---- Solve and solution status (attributes 1394, 1053; QVRXoptimize) ---------- */
#define QVRX_SOLVESTATUS_UNSTARTED 0
#define QVRX_SOLVESTATUS_STOPPED 1
#define QVRX_SOLVESTATUS_FAILED 2
#define QVRX_SOLVESTATUS_COMPLETED 3
#define QVRX_SOLSTATUS_NOTFOUND 0
#define QVRX_SOLSTATUS_OPTIMAL 1
#define QVRX_SOLSTATUS_FEASIBLE 2
#define QVRX_SOLSTATUS_INFEASIBLE 3
#define QVRX_SOLSTATUS_UNBOUNDED 4
/* ---- Reasons of QVRXinterrupt ------------------------------------------------- */
#define QVRX_STOP_TIMELIMIT 1
#define QVRX_STOP_CTRLC 2
#define QVRX_STOP_NODELIMIT 3
#define QVRX_STOP_ITERLIMIT 4
#define QVRX_STOP_MIPGAP 5
#define QVRX_STOP_SOLLIMIT 6
#define QVRX_STOP_USER 9

/* ---- Test hooks ------------------------------------------------------------------
 * Controls and an attribute with which the tests of programs built on this
 * library reach, on demand, situations that real solves reach only by
 * chance. They change nothing while left at their defaults.
 * - QVRX_ICTRL_TESTSLEEP: every optimisation (QVRXlpoptimize,
 *   QVRXmipoptimize, QVRXoptimize) first prints its opening line and then
 *   waits this many milliseconds before it solves. The wait checks for
 *   interrupts (QVRXinterrupt, SIGINT) every millisecond; an interrupted
 *   wait ends the optimisation as any interrupt does.
 * - QVRX_ICTRL_TESTTHREAD: 1 runs every optimisation on a thread it starts
 *   for itself and joins before it returns, so that all its messages and
 *   callbacks come from a thread the caller never saw.
 * - QVRX_ICTRL_TESTREFUSECB: 1 makes every registration of a callback of
 *   the problem (QVRXaddcb..., QVRXaddcbmessage excepted) fail, as a
 *   library may refuse one.
 * - QVRX_ICTRL_TESTWRITEBACK and QVRX_DATTR_TESTWRITEBACK: the control
 *   selects one of the cells below, the attribute reads the value that
 *   cell held when the last callback of its kind returned (NaN while no
 *   such callback has returned on this problem). Integers are reported as
 *   doubles.
 * - QVRX_ICTRL_TESTREFERENCE: 1 makes the solutions handed in by
 *   QVRXloadmipsol and QVRXaddmipsol references of the next MIP search
 *   instead of its starting solutions: the search runs as if it had none,
 *   and checks each feasible reference against every cut row of its root,
 *   every bound its probing and propagation derive, every node's LP bound
 *   and every bound strong branching gives a child, wherever the reference
 *   lies within the node's bounds. Cell QVRX_TESTWB_REFERENCECHECKS counts
 *   the checks, QVRX_TESTWB_REFERENCELOSSES those that would have lost a
 *   reference (a valid search has none).
 * - QVRX_ICTRL_TESTHEURISTICS: 0 runs every heuristic of the MIP search on
 *   its schedule; otherwise only those whose QVRX_HEUR_ bits it holds.
 * - QVRX_ICTRL_TESTCOLDCHECK: 1 makes the MIP search solve every node LP it
 *   restarts from the work it kept of the LP before (its factorization and
 *   work arrays) a second time on a fresh copy, from the same basis and
 *   from nothing kept, and compare the two: the status, and the objective
 *   to 1e-5 relative (Clp's tolerances let two optimal bases differ so).
 *   Cell QVRX_TESTWB_COLDCHECKS counts the comparisons,
 *   QVRX_TESTWB_COLDMISMATCHES those that differed (a valid search has
 *   none). */
#define QVRX_ICTRL_TESTSLEEP 8901     /* milliseconds, default 0 */
#define QVRX_ICTRL_TESTTHREAD 8902    /* 0 or 1, default 0 */
#define QVRX_ICTRL_TESTWRITEBACK 8903 /* QVRX_TESTWB_..., default QVRX_TESTWB_RESULT */
#define QVRX_ICTRL_TESTREFUSECB 8904  /* 1: every QVRXaddcb... fails (a refused registration), default 0 */
#define QVRX_ICTRL_TESTREFERENCE 8905 /* 1: given MIP solutions are the search's references, default 0 */
#define QVRX_ICTRL_TESTHEURISTICS 8906 /* QVRX_HEUR_ bits of the heuristics that run, default 0 (all) */
#define QVRX_HEUR_ROUNDING 1          /* rounding of each node's LP point */
#define QVRX_HEUR_DIVES 2             /* the dives */
#define QVRX_HEUR_FIXPROPAGATE 4      /* fix-and-propagate */
#define QVRX_HEUR_PUMP 8              /* the feasibility pump */
#define QVRX_HEUR_RINS 16             /* RINS */
#define QVRX_HEUR_LOCALBRANCH 32      /* local branching */
#define QVRX_ICTRL_TESTCOLDCHECK 8907 /* 1: every restarted node LP of a MIP search is checked by a fresh solve, default 0 */
#define QVRX_DATTR_TESTWRITEBACK 2901 /* the value of the selected cell */
#define QVRX_TESTWB_RESULT 1          /* what the last callback returning an int returned */
#define QVRX_TESTWB_BARACTION 2       /* bariteration: *action */
#define QVRX_TESTWB_PRENODE 3         /* prenode: *p_infeasible */
#define QVRX_TESTWB_OPTNODE 4         /* optnode: *p_infeasible */
#define QVRX_TESTWB_GAPRELTARGET 5    /* gapnotify: *p_relgapnotifytarget */
#define QVRX_TESTWB_GAPABSTARGET 6    /* gapnotify: *p_absgapnotifytarget */
#define QVRX_TESTWB_GAPOBJTARGET 7    /* gapnotify: *p_absgapnotifyobjtarget */
#define QVRX_TESTWB_GAPBOUNDTARGET 8  /* gapnotify: *p_absgapnotifyboundtarget */
#define QVRX_TESTWB_PREINTSOLREJECT 9 /* preintsol: *p_reject */
#define QVRX_TESTWB_PREINTSOLCUTOFF 10 /* preintsol: *p_cutoff */
#define QVRX_TESTWB_NEWBRANCHOBJECT 11 /* chgbranchobject: 1 when *p_newobject was set, else 0 */
#define QVRX_TESTWB_DRCOL 12          /* nonlinear drcol: *p_newvalue */
#define QVRX_TESTWB_MSJOBSTATUS 13    /* nonlinear msjobstart, msjobend: *p_status */
#define QVRX_TESTWB_IFREPEAT 14       /* nonlinear preupdatelinearization: *p_ifrepeat */
#define QVRX_TESTWB_REFERENCECHECKS 15 /* MIP search with references: checks made */
#define QVRX_TESTWB_REFERENCELOSSES 16 /* ... and those that would have lost a reference */
#define QVRX_TESTWB_COLDCHECKS 17     /* MIP search with the cold check: node LPs compared */
#define QVRX_TESTWB_COLDMISMATCHES 18 /* ... and those whose two solves differed */
#define QVRX_TESTWB_COUNT 19          /* cells are 1 .. QVRX_TESTWB_COUNT - 1 */
/* ---- Basis status --------------------------------------------------------------- */
#define QVRX_BASIS_NONBASIC_LOWER 0
#define QVRX_BASIS_BASIC 1
#define QVRX_BASIS_NONBASIC_UPPER 2
#define QVRX_BASIS_SUPERBASIC 3

/* ---- Callbacks of a problem ------------------------------------------------------
 * Each is called with the problem being solved (a worker's copy on a worker
 * thread) and the data given at registration. Registrations of one kind
 * are called by descending priority, then in the order of registration; a
 * registration removed by an earlier callback of the same event is not
 * called. A callback may call QVRXinterrupt on the handle it was given:
 * the optimisation stops before its next event.
 *
 * The branch and bound fires, for each node it takes up (nodes are
 * numbered from 0, the root):
 *   prenode(*p_infeasible = 0); nonzero drops the node (infnode follows);
 *   nodecutoff(node) when the node's bound (its parent's, or what strong
 *   branching proved of it) is cut off, else
 *   infnode when bound propagation shows the node infeasible, else
 *   nodelpsolved once its LP is solved, then
 *   infnode when the LP is infeasible, else
 *   the root's cut rounds, and the heuristics (at the root also before
 *   its cut rounds): each solution one finds that is better than the
 *   incumbent goes through preintsol(soltype 1)
 *   and, accepted, intsol and its log events as below;
 *   optnode(*p_infeasible = 0); nonzero drops the node (infnode follows);
 *   cuts the callbacks of the node made (QVRXaddcuts64, QVRXloadcuts) go
 *   into its LP, which is solved again, and optnode comes again (infnode
 *   when the LP has become infeasible);
 *   at the root only: cutlog (its result as miplog's);
 *   nodecutoff(node) when the LP bound is cut off by the incumbent, else
 *   for a solution that satisfies every entity: preintsol(soltype 0,
 *   *p_reject = 0, *p_cutoff = the cutoff); a nonzero reject drops the
 *   solution, a changed cutoff cuts off every node whose bound is not below
 *   it; an accepted one is the new incumbent: intsol, its log line, then
 *   miplog, gapnotify and checktime;
 *   otherwise the split: chgbranchobject(the library's branching object of
 *   two branches, *p_newobject = NULL); a replacement object (a different
 *   one, whose branches hold bounds only) gives the branches instead, and
 *   the library takes it over; a branching object the callbacks of this
 *   node stored (QVRX_bo_store) is used before either; then newnode(node,
 *   child, branch) for each child, in the order the children are solved.
 * Every 1000 nodes a log line comes with miplog and checktime. miplog,
 * cutlog and checktime returning nonzero stop the search (reason
 * QVRX_STOP_USER). gapnotify gets the four targets the last call left
 * (all -1 at first). Each solution handed in by QVRXloadmipsol or
 * QVRXaddmipsol gives usersolnotify(name, 1) when it is feasible and
 * (name, 0) when not, before the search; a feasible one better than those
 * before it becomes the incumbent, an improving solution like the
 * search's (QVRX_IATTR_MIPSOLS counts it, and so does QVRX_ICTRL_MAXMIPSOL):
 * intsol, its log line, then miplog, gapnotify and checktime follow its
 * usersolnotify (preintsol is not called for it). An LP optimisation fires lplog
 * after its last line; a barrier solve fires bariteration(*action = 0) and
 * barlog after the barrier, before crossover; nonzero from either stops it.
 * With QVRX_ICTRL_THREADS 2 or more the search runs on a worker thread of
 * its own with a worker's copy of the problem: mipthread(problem, worker)
 * on that thread first, every node event with the worker's handle, and
 * destroymt(worker) at the end. */
typedef void (*QVRXcbbariteration)(QVRXprob prob, void *data, int *action);
typedef int (*QVRXcbbarlog)(QVRXprob prob, void *data);
typedef void (*QVRXcbchgbranchobject)(QVRXprob prob, void *data, QVRXbranchobj obranch, QVRXbranchobj *p_newobject);
typedef int (*QVRXcbcutlog)(QVRXprob prob, void *data);
typedef void (*QVRXcbdestroymt)(QVRXprob prob, void *data);
typedef void (*QVRXcbgapnotify)(QVRXprob prob, void *data, double *p_relgapnotifytarget,
                                double *p_absgapnotifytarget, double *p_absgapnotifyobjtarget,
                                double *p_absgapnotifyboundtarget);
typedef int (*QVRXcbmiplog)(QVRXprob prob, void *data);
typedef void (*QVRXcbinfnode)(QVRXprob prob, void *data);
typedef void (*QVRXcbintsol)(QVRXprob prob, void *data);
typedef int (*QVRXcblplog)(QVRXprob prob, void *data);
/* msgtype 1 information, 3 warning, 4 error; a call with msg NULL, len 0
 * and msgtype 0 asks the receiver to flush. */
typedef void (*QVRXcbmessage)(QVRXprob prob, void *data, const char *msg, int len, int msgtype);
typedef void (*QVRXcbmipthread)(QVRXprob prob, void *data, QVRXprob threadprob);
typedef void (*QVRXcbnewnode)(QVRXprob prob, void *data, int parentnode, int node, int branch);
typedef void (*QVRXcbnodecutoff)(QVRXprob prob, void *data, int node);
typedef void (*QVRXcbnodelpsolved)(QVRXprob prob, void *data);
typedef void (*QVRXcboptnode)(QVRXprob prob, void *data, int *p_infeasible);
typedef void (*QVRXcbpreintsol)(QVRXprob prob, void *data, int soltype, int *p_reject, double *p_cutoff);
typedef void (*QVRXcbprenode)(QVRXprob prob, void *data, int *p_infeasible);
typedef void (*QVRXcbusersolnotify)(QVRXprob prob, void *data, const char *solname, int status);
typedef int (*QVRXcbchecktime)(QVRXprob prob, void *data);
/* Called once per branch by QVRXstrongbranchcb. */
typedef int (*QVRXcbsolvebranch)(QVRXprob prob, void *data, int branch);
/* Global message handler: object is the library object that printed (a
 * QVRXprob, a QSLPprob, or NULL for the environment; QVRXgetobjecttypename
 * names it), thread an identifier of the printing thread. msgtype is 1
 * information, 3 warning, 4 error; msgcode is positive for a line, and both
 * are 0 (with msg NULL) for a request to flush. The result is ignored. */
typedef int (*QVRXcbmsghandler)(const void *object, void *context, void *thread, const char *msg, int msgtype,
                                int msgcode);

/* ======================================================================= */
/* Environment and global                                                   */
/* ======================================================================= */
QVRX_API int QVRXinit(const char *path); /* path is ignored; may be NULL */
QVRX_API int QVRXfree(void);
QVRX_API int QVRXgetversion(char *version);  /* QVRX_VERSIONLENGTH bytes; works before QVRXinit */
QVRX_API int QVRXgetbanner(char *banner);    /* QVRX_MAXBANNERLENGTH bytes */
QVRX_API int QVRXgetcheckedmode(int *checkedmode);
QVRX_API int QVRXsetcheckedmode(int checkedmode); /* 0 skips the index checks of problem data */
/* "QVRXprob", "QSLPprob" or "QVRXbranchobj"; fails for anything else. */
QVRX_API int QVRXgetobjecttypename(const void *object, const char **p_name);
QVRX_API int QVRX_ge_addcbmsghandler(QVRXcbmsghandler msghandler, void *context, int priority);
QVRX_API int QVRX_ge_removecbmsghandler(QVRXcbmsghandler msghandler, void *context); /* NULL matches all */
QVRX_API int QVRX_ge_getlasterror(int *p_code, char *msg, int maxbytes, int *p_nbytes); /* p_nbytes may be NULL */
QVRX_API int QVRX_ge_setarchconsistency(int ifarchconsistent);

/* ======================================================================= */
/* Problems                                                                  */
/* ======================================================================= */
QVRX_API int QVRXcreateprob(QVRXprob *p_prob);
QVRX_API int QVRXdestroyprob(QVRXprob prob);
/* dst becomes a copy of src's data, names and solution (not its controls
 * or callbacks); name NULL or "" keeps dst's name. The nonlinear formulas
 * come with the rows they belong to, while dst keeps its own nonlinear
 * problem and the user functions that holds: QSLPcopyprob copies both. */
QVRX_API int QVRXcopyprob(QVRXprob dst, QVRXprob src, const char *name);
QVRX_API int QVRXcopycontrols(QVRXprob dst, QVRXprob src);
QVRX_API int QVRXgetlasterror(QVRXprob prob, char *errmsg); /* QVRX_MAXMESSAGELENGTH bytes */
QVRX_API int QVRXsetprobname(QVRXprob prob, const char *probname);
QVRX_API int QVRXgetprobname(QVRXprob prob, char *name); /* attribute 1158 bytes */
/* Every line the problem prints is appended to the file; "" closes it. */
QVRX_API int QVRXsetlogfile(QVRXprob prob, const char *filename);

/* ---- Whole-problem loads: the problem's data is replaced ------------------
 * A count of -1 stands for an absent group (its arrays NULL). collen may
 * be NULL: then column j holds start[j] .. start[j+1]-1. rng may be NULL
 * (no ranges); obj, lb, ub may be NULL (0, 0, +infinity). */
QVRX_API int QVRXloadlp(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                        const double rhs[], const double rng[], const double objcoef[], const int start[],
                        const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                        const double ub[]);
QVRX_API int QVRXloadlp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                          const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                          const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                          const double ub[]);
QVRX_API int QVRXloadqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                          const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                          const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                          const double ub[], int64_t nobjqcoefs, const int objqcol1[], const int objqcol2[],
                          const double objqcoef[]);
/* nrowqcoefs[k] entries of qrowind[k]'s matrix follow one another in the
 * rowqcol1/rowqcol2/rowqcoef arrays. */
QVRX_API int QVRXloadqcqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                            const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                            const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                            const double ub[], int64_t nobjqcoefs, const int objqcol1[], const int objqcol2[],
                            const double objqcoef[], int nqrows, const int qrowind[], const int64_t nrowqcoefs[],
                            const int rowqcol1[], const int rowqcol2[], const double rowqcoef[]);
/* Entities: coltype[k] for column entind[k] with limit[k] (limit may be
 * NULL); sets: settype[s], members setind[setstart[s] .. setstart[s+1]-1]
 * with reference values refval. */
QVRX_API int QVRXloadmip64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                           const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                           const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                           const double ub[], int nentities, int nsets, const char coltype[],
                           const int entind[], const double limit[], const char settype[],
                           const int64_t setstart[], const int setind[], const double refval[]);
QVRX_API int QVRXloadmiqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                            const double rhs[], const double rng[], const double objcoef[], const int64_t start[],
                            const int collen[], const int rowind[], const double rowcoef[], const double lb[],
                            const double ub[], int64_t nobjqcoefs, const int objqcol1[], const int objqcol2[],
                            const double objqcoef[], int nentities, int nsets, const char coltype[],
                            const int entind[], const double limit[], const char settype[],
                            const int64_t setstart[], const int setind[], const double refval[]);
QVRX_API int QVRXloadmiqcqp64(QVRXprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                              const double rhs[], const double rng[], const double objcoef[],
                              const int64_t start[], const int collen[], const int rowind[],
                              const double rowcoef[], const double lb[], const double ub[], int64_t nobjqcoefs,
                              const int objqcol1[], const int objqcol2[], const double objqcoef[], int nqrows,
                              const int qrowind[], const int64_t nrowqcoefs[], const int rowqcol1[],
                              const int rowqcol2[], const double rowqcoef[], int nentities, int nsets,
                              const char coltype[], const int entind[], const double limit[],
                              const char settype[], const int64_t setstart[], const int setind[],
                              const double refval[]);

/* ---- Adding, deleting and changing ------------------------------------------
 * New columns, rows and sets come after the existing ones, in the order
 * given; deletion shifts the later indices down. */
QVRX_API int QVRXaddcols64(QVRXprob prob, int ncols, int64_t ncoefs, const double objcoef[], const int64_t start[],
                           const int rowind[], const double rowcoef[], const double lb[], const double ub[]);
QVRX_API int QVRXaddrows64(QVRXprob prob, int nrows, int64_t ncoefs, const char rowtype[], const double rhs[],
                           const double rng[], const int64_t start[], const int colind[], const double rowcoef[]);
QVRX_API int QVRXaddsets64(QVRXprob prob, int nsets, int64_t nelems, const char settype[], const int64_t start[],
                           const int colind[], const double refval[]);
/* Adds entries to the quadratic matrix of a row (summed with existing ones). */
QVRX_API int QVRXaddqmatrix64(QVRXprob prob, int row, int64_t ncoefs, const int rowqcol1[], const int rowqcol2[],
                              const double rowqcoef[]);
/* Removes the quadratic matrix of a row; row -1 removes the quadratic objective. */
QVRX_API int QVRXdelqmatrix(QVRXprob prob, int row);
QVRX_API int QVRXdelrows(QVRXprob prob, int nrows, const int rowind[]);
QVRX_API int QVRXdelcols(QVRXprob prob, int ncols, const int colind[]);
QVRX_API int QVRXdelsets(QVRXprob prob, int nsets, const int setind[]);
/* names: last - first + 1 texts, each ended by its NUL. */
QVRX_API int QVRXaddnames(QVRXprob prob, int type, const char names[], int first, int last);
QVRX_API int QVRXaddsetnames(QVRXprob prob, const char names[], int first, int last);
/* Column -1 is the stored (negated) objective constant. */
QVRX_API int QVRXchgobj(QVRXprob prob, int ncols, const int colind[], const double objcoef[]);
QVRX_API int QVRXchgobjsense(QVRXprob prob, int objsense); /* 1 minimise, -1 maximise */
QVRX_API int QVRXchgbounds(QVRXprob prob, int nbounds, const int colind[], const char bndtype[],
                           const double bndval[]);
QVRX_API int QVRXchgcoltype(QVRXprob prob, int ncols, const int colind[], const char coltype[]);
QVRX_API int QVRXchgglblimit(QVRXprob prob, int ncols, const int colind[], const double limit[]);
QVRX_API int QVRXchgcoef(QVRXprob prob, int row, int col, double coef);
QVRX_API int QVRXchgmcoef(QVRXprob prob, int ncoefs, const int rowind[], const int colind[],
                          const double rowcoef[]);
QVRX_API int QVRXchgmcoef64(QVRXprob prob, int64_t ncoefs, const int rowind[], const int colind[],
                            const double rowcoef[]);
QVRX_API int QVRXchgrhs(QVRXprob prob, int nrows, const int rowind[], const double rhs[]);
/* Makes each row a range row 'R' with the given range (>= 0). */
QVRX_API int QVRXchgrhsrange(QVRXprob prob, int nrows, const int rowind[], const double rng[]);
QVRX_API int QVRXchgrowtype(QVRXprob prob, int nrows, const int rowind[], const char rowtype[]);
/* Each entry sets Q(i,j) (and Q(j,i)); 0 removes it. */
QVRX_API int QVRXchgqobj(QVRXprob prob, int objqcol1, int objqcol2, double objqcoef);
QVRX_API int QVRXchgmqobj(QVRXprob prob, int ncoefs, const int objqcol1[], const int objqcol2[],
                          const double objqcoef[]);
QVRX_API int QVRXchgmqobj64(QVRXprob prob, int64_t ncoefs, const int objqcol1[], const int objqcol2[],
                            const double objqcoef[]);
QVRX_API int QVRXchgqrowcoeff(QVRXprob prob, int row, int rowqcol1, int rowqcol2, double rowqcoef);
/* Row rowind[k] becomes active when column colind[k] is 1 (complement 1)
 * or 0 (complement -1); complement 0 or column -1 removes the indicator. */
QVRX_API int QVRXsetindicators(QVRXprob prob, int nrows, const int rowind[], const int colind[],
                               const int complement[]);
QVRX_API int QVRXdelindicators(QVRXprob prob, int first, int last);

/* ---- Multiple objectives: objective 0 is the one QVRXchgobj changes ---------- */
QVRX_API int QVRXaddobj(QVRXprob prob, int ncols, const int colind[], const double objcoef[], int priority,
                        double weight);
/* objidx may be the number of objectives: a new, empty objective is added first. */
QVRX_API int QVRXchgobjn(QVRXprob prob, int objidx, int ncols, const int colind[], const double objcoef[]);
QVRX_API int QVRXdelobj(QVRXprob prob, int objidx);
QVRX_API int QVRXgetobjn(QVRXprob prob, int objidx, double objcoef[], int first, int last);

/* ---- Queries ------------------------------------------------------------------- */
QVRX_API int QVRXgetobj(QVRXprob prob, double objcoef[], int first, int last);
QVRX_API int QVRXgetlb(QVRXprob prob, double lb[], int first, int last);
QVRX_API int QVRXgetub(QVRXprob prob, double ub[], int first, int last);
QVRX_API int QVRXgetcoltype(QVRXprob prob, char coltype[], int first, int last);
/* rhs of an 'N' row is 0; range of a non-'R' row is 0 for 'E', else +infinity. */
QVRX_API int QVRXgetrhs(QVRXprob prob, double rhs[], int first, int last);
QVRX_API int QVRXgetrhsrange(QVRXprob prob, double rng[], int first, int last);
QVRX_API int QVRXgetrowtype(QVRXprob prob, char rowtype[], int first, int last);
QVRX_API int QVRXgetcoef(QVRXprob prob, int row, int col, double *p_coef);
QVRX_API int QVRXgetcols64(QVRXprob prob, int64_t start[], int rowind[], double rowcoef[], int64_t maxcoefs,
                           int64_t *p_ncoefs, int first, int last);
QVRX_API int QVRXgetrows64(QVRXprob prob, int64_t start[], int colind[], double colcoef[], int64_t maxcoefs,
                           int64_t *p_ncoefs, int first, int last);
/* The quadratic objective of columns first..last, both triangles. */
QVRX_API int QVRXgetmqobj(QVRXprob prob, int start[], int colind[], double objqcoef[], int maxcoefs,
                          int *p_ncoefs, int first, int last);
QVRX_API int QVRXgetmqobj64(QVRXprob prob, int64_t start[], int colind[], double objqcoef[], int64_t maxcoefs,
                            int64_t *p_ncoefs, int first, int last);
QVRX_API int QVRXgetqobj(QVRXprob prob, int objqcol1, int objqcol2, double *p_objqcoef);
QVRX_API int QVRXgetqrowcoeff(QVRXprob prob, int row, int rowqcol1, int rowqcol2, double *p_rowqcoef);
/* A row's quadratic matrix over columns first..last, both triangles. */
QVRX_API int QVRXgetqrowqmatrix(QVRXprob prob, int row, int start[], int colind[], double rowqcoef[],
                                int maxcoefs, int *p_ncoefs, int first, int last);
/* Upper-triangle entries; with NULL arrays only *p_ncoefs is set. */
QVRX_API int QVRXgetqrowqmatrixtriplets(QVRXprob prob, int row, int *p_ncoefs, int rowqcol1[], int rowqcol2[],
                                        double rowqcoef[]);
QVRX_API int QVRXgetqrows(QVRXprob prob, int *p_nrows, int rowind[]); /* rowind may be NULL */
/* Column -1 (none) and complement 0 for rows without an indicator. */
QVRX_API int QVRXgetindicators(QVRXprob prob, int colind[], int complement[], int first, int last);
/* Entities in column order, then sets; any array may be NULL. */
QVRX_API int QVRXgetmipentities64(QVRXprob prob, int *p_nentities, int *p_nsets, char coltype[], int colind[],
                                  double limit[], char settype[], int64_t start[], int setcols[],
                                  double refval[]);

/* ---- Names ------------------------------------------------------------------------
 * Unnamed rows, columns and sets answer with default names R<i>, C<j>,
 * S<k> (counted from 1). */
/* A negative index (and result 0) for an unknown name. */
QVRX_API int QVRXgetindex(QVRXprob prob, int type, const char *name, int *p_index);
/* Name k at offset (k - first) * (8 * L + 1), L the attribute 1028. */
QVRX_API int QVRXgetnames(QVRXprob prob, int type, char names[], int first, int last);
/* The names one after another, each with its NUL. With names NULL (or
 * maxbytes too small, which fails) *p_nbytes receives the bytes needed. */
QVRX_API int QVRXgetnamelist(QVRXprob prob, int type, char names[], int maxbytes, int *p_nbytes, int first,
                             int last);

/* ---- Controls and attributes ------------------------------------------------------ */
QVRX_API int QVRXgetcalist_c(const int **p_ids, const char *const **p_names, const int **p_flags); /* ends at id 0 */
QVRX_API int QVRXgetcalist_d(const int **p_ids, const char *const **p_names, const int **p_types); /* names end NULL */
/* *p_id 0 and *p_type QVRX_TYPE_NOTDEFINED (and a failure) for an unknown name. */
QVRX_API int QVRXgetcontrolinfo(QVRXprob prob, const char *name, int *p_id, int *p_type);
QVRX_API int QVRXgetattribinfo(QVRXprob prob, const char *name, int *p_id, int *p_type);
QVRX_API int QVRXgetintcontrol(QVRXprob prob, int control, int *p_value);
QVRX_API int QVRXgetintcontrol64(QVRXprob prob, int control, int64_t *p_value);
QVRX_API int QVRXgetdblcontrol(QVRXprob prob, int control, double *p_value);
QVRX_API int QVRXgetstrcontrol(QVRXprob prob, int control, char *value); /* QVRX_MAXSTRINGLENGTH bytes */
QVRX_API int QVRXgetstringcontrol(QVRXprob prob, int control, char *value, int maxbytes, int *p_nbytes);
QVRX_API int QVRXsetintcontrol(QVRXprob prob, int control, int value);
QVRX_API int QVRXsetintcontrol64(QVRXprob prob, int control, int64_t value);
QVRX_API int QVRXsetdblcontrol(QVRXprob prob, int control, double value);
QVRX_API int QVRXsetstrcontrol(QVRXprob prob, int control, const char *value);
QVRX_API int QVRXsetdefaultcontrol(QVRXprob prob, int control);
QVRX_API int QVRXsetdefaults(QVRXprob prob);
QVRX_API int QVRXdumpcontrols(QVRXprob prob); /* prints the controls that differ from their defaults */
QVRX_API int QVRXgetobjintcontrol(QVRXprob prob, int objidx, int control, int *p_value);
QVRX_API int QVRXgetobjdblcontrol(QVRXprob prob, int objidx, int control, double *p_value);
QVRX_API int QVRXsetobjintcontrol(QVRXprob prob, int objidx, int control, int value);
QVRX_API int QVRXsetobjdblcontrol(QVRXprob prob, int objidx, int control, double value);
QVRX_API int QVRXgetintattrib(QVRXprob prob, int attrib, int *p_value);
QVRX_API int QVRXgetintattrib64(QVRXprob prob, int attrib, int64_t *p_value);
QVRX_API int QVRXgetdblattrib(QVRXprob prob, int attrib, double *p_value);
QVRX_API int QVRXgetstringattrib(QVRXprob prob, int attrib, char *value, int maxbytes, int *p_nbytes);
/* The attributes of one objective of a multi-objective solve. */
QVRX_API int QVRXgetobjintattrib64(QVRXprob prob, int solveidx, int attrib, int64_t *p_value);
QVRX_API int QVRXgetobjdblattrib(QVRXprob prob, int solveidx, int attrib, double *p_value);

/* ---- Files ---------------------------------------------------------------------------
 * flags of QVRXreadprob and QVRXwriteprob: "l" LP format, otherwise MPS.
 * MPS: an integer column between MARKER lines without a bound line has
 * the bounds 0 and infinity (CoinMpsIO, and so clp and cbc, read 0 and 1;
 * the writer states such bounds, so its files mean the same to both);
 * members of a set without weights are weighed by their position from 0;
 * a set that weighs some members only and a CSECTION (cones) are refused. */
QVRX_API int QVRXreadprob(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwriteprob(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXreadbasis(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwritebasis(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXreadbinsol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwritebinsol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXreadslxsol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwriteslxsol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwriteprtsol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXwritesol(QVRXprob prob, const char *filename, const char *flags);
QVRX_API int QVRXreaddirs(QVRXprob prob, const char *filename);
QVRX_API int QVRXwritedirs(QVRXprob prob, const char *filename);
QVRX_API int QVRXsave(QVRXprob prob);
QVRX_API int QVRXsaveas(QVRXprob prob, const char *filename);
QVRX_API int QVRXrestore(QVRXprob prob, const char *probname, const char *flags);
QVRX_API int QVRXtunerwritemethod(QVRXprob prob, const char *methodfile);
QVRX_API int QVRXtunerreadmethod(QVRXprob prob, const char *methodfile);

/* ---- Messages --------------------------------------------------------------------- */
QVRX_API int QVRXaddcbmessage(QVRXprob prob, QVRXcbmessage message, void *data, int priority);
QVRX_API int QVRXremovecbmessage(QVRXprob prob, QVRXcbmessage message, void *data); /* NULL matches all */
/* status 0 suppresses the lines of message code msgcode, 1 prints them. */
QVRX_API int QVRXgetmessagestatus(QVRXprob prob, int msgcode, int *p_status);
QVRX_API int QVRXsetmessagestatus(QVRXprob prob, int msgcode, int status);

/* ---- Solving -------------------------------------------------------------------------
 * flags of the optimisations: "p" primal simplex, "d" dual simplex, "b"
 * barrier, "" the default algorithm. An outcome (infeasible, unbounded, a
 * limit) is a status, not a failure.
 * Interrupts: QVRXinterrupt, from any thread or from a callback, asks the
 * optimisation running on the problem to stop; every loop of the solve
 * checks for it. The optimisation then returns 0 with the solve status
 * QVRX_SOLVESTATUS_STOPPED, the LP status QVRX_LP_UNFINISHED (or the MIP
 * status of what it found so far) and the reason in attribute
 * QVRX_IATTR_STOPSTATUS. An interrupt while no optimisation runs on the
 * problem has no effect. While an optimisation runs, the library catches
 * SIGINT (unless the process ignores it) and turns it into the interrupt
 * QVRX_STOP_CTRLC of every optimisation running; the previous action is
 * back in force when the last running optimisation returns. Time, node,
 * iteration and solution limits stop a solve the same way, with their
 * reasons. One problem runs one optimisation at a time: a second one
 * started on it (from a callback or another thread) fails. */
/* LP and QP: Clp's simplex methods; a quadratic objective goes to Clp's
 * barrier and must be convex in the problem's sense (else the LP status
 * QVRX_LP_NONCONVEX). Rows with quadratic terms fail with
 * QVRX_ERR_NOTAVAILABLE. Only objective 0 is optimised (a warning line says
 * so when there are more). On a problem with entities the LP status
 * becomes the MIP status QVRX_MIP_LP_OPTIMAL or QVRX_MIP_LP_NOT_OPTIMAL. */
QVRX_API int QVRXlpoptimize(QVRXprob prob, const char *flags);
/* MIP: a deterministic branch and bound over Clp (the same problem and
 * controls give the same nodes in the same order, whatever the thread
 * count). Rounds of Cgl's cuts (probing, Gomory, knapsack covers, cliques,
 * mixed-integer rounding, flow covers, two-step rounding) tighten the root
 * relaxation, and the cuts that bind stay in every node LP; bound
 * propagation over the rows tightens each node's bounds; rounding and
 * dives look for solutions; integer columns are split by pseudocosts that
 * strong branching sets up. The search dives from a node to its preferred
 * child while the child's bound stays near the best one, and otherwise
 * takes up the open node of the smallest bound. A problem with fewer than
 * 8 integer columns, or a quadratic objective, is searched depth first
 * without cuts, propagation or heuristics. A dive, depth first or not,
 * goes at most 16 levels plus two per entity below the node it began at;
 * then, by turns, the open node of the smallest bound and the one of the
 * least depth are taken up (an integer column unbounded on a side could
 * otherwise be split without end, every node on that way of the same
 * bound). A node LP
 * that the iteration limit (QVRX_ICTRL_LPITERLIMIT) ends stops the search
 * (QVRX_STOP_ITERLIMIT), and that node keeps its parent's bound (none at
 * the root) in QVRX_DATTR_BESTBOUND, the least bound of the open nodes and
 * the incumbent. The search ends when every node
 * is solved or cut off: a node is cut off when its bound is within
 * max(mipabsstop, miprelstop * |incumbent|) of the incumbent, or when the
 * objective's values are multiples of a step and the bound cannot reach
 * the next one; QVRX_DATTR_BESTBOUND is then the least bound of the nodes
 * the gap cut off (the incumbent's objective when there were none).
 * Afterwards QVRXgetlpsol and the LP attributes give the root relaxation
 * (before its cuts). An unbounded root relaxation gives
 * QVRX_MIP_UNBOUNDED. The flags choose nothing: node LPs use the dual
 * simplex (Clp's barrier for a quadratic objective). */
QVRX_API int QVRXmipoptimize(QVRXprob prob, const char *flags);
/* QVRXmipoptimize for a problem with entities (columns not 'C', sets or
 * indicators), else QVRXlpoptimize; the cells (either may be NULL) get
 * attributes 1394 and 1053. */
QVRX_API int QVRXoptimize(QVRXprob prob, const char *flags, int *p_solvestatus, int *p_solstatus);
QVRX_API int QVRXinterrupt(QVRXprob prob, int reason);
QVRX_API int QVRXpostsolve(QVRXprob prob); /* nothing to undo: no problem stays presolved */
/* Each bound change k ('L', 'U' or 'B' on column colind[k] to bndval[k])
 * alone: at most iterlim dual simplex iterations from the current basis;
 * objval[k] the objective reached, status[k] its QVRX_LP_ status. */
QVRX_API int QVRXstrongbranch(QVRXprob prob, int nbounds, const int colind[], const char bndtype[],
                              const double bndval[], int iterlim, double objval[], int status[]);
/* The continuous part of a MIP solution re-optimised with its entities
 * kept: refined gets the result when it is feasible and no worse, else the
 * given solution; *p_refinestatus 0 when refined is feasible, 1 when the
 * given solution is not. options and flags select nothing here. */
QVRX_API int QVRXrefinemipsol(QVRXprob prob, int options, const char *flags, const double solution[],
                              double refined[], int *p_refinestatus);
/* The tuner solves copies of the problem with the problem's settings and
 * with each candidate of its method (flags as for QVRXoptimize), and sets
 * the problem's controls to the fastest candidate that ends alike (same
 * solve and solution status, objective within 1e-6 relative). The default
 * method tries defaultalg 2, 3 and 4; a method file has one candidate per
 * line, settings name=value separated by blanks, '*' starting a comment. */
QVRX_API int QVRXtune(QVRXprob prob, const char *flags);
/* The primal simplex from the current (barrier or loaded) solution to a
 * basic one; *p_status 0 when it ends optimal, 1 otherwise. */
QVRX_API int QVRXcrossoverlpsol(QVRXprob prob, int *p_status);
/* Fixes every column whose type is not 'C' at its value in the incumbent
 * (both bounds; integer kinds rounded, a partially integer column only
 * below its limit); fails when there is no incumbent. options select
 * nothing here. */
QVRX_API int QVRXfixmipentities(QVRXprob prob, int options);
QVRX_API int QVRXscale(QVRXprob prob, const int rowscale[], const int colscale[]);

/* ---- Solutions, rays and calculations ------------------------------------------------
 * Any array may be NULL. slack = rhs - row activity (for an 'N' row, whose
 * rhs is 0, the negated activity). Duals y and reduced costs d satisfy
 * d = c + Qx - A'y for the objective as given, whatever its sense.
 * The problem is never left presolved between calls, so the presolved
 * problem is the problem itself: QVRXgetpresolvesol, QVRXgetpresolvebasis
 * and QVRXloadpresolvebasis answer as their plain forms, and
 * QVRXgetpresolvemap maps every row and column to itself. */
QVRX_API int QVRXgetlpsol(QVRXprob prob, double x[], double slack[], double duals[], double djs[]);
QVRX_API int QVRXgetpresolvesol(QVRXprob prob, double x[], double slack[], double duals[], double djs[]);
/* The barrier's solution before crossover and its QVRX_LP_ status; fails
 * when no barrier ran since the problem was loaded. */
QVRX_API int QVRXgetlastbarsol(QVRXprob prob, double x[], double slack[], double duals[], double djs[],
                               int *p_status);
/* The incumbent (the last MIP solution found or loaded); fails when there
 * is none. */
QVRX_API int QVRXgetmipsol(QVRXprob prob, double x[], double slack[]);
/* One column's value x and reduced cost dj, one row's slack and dual: the
 * two cells of the column come first and third, those of the row second
 * and fourth. A NULL cell is not wanted; col and row are checked only
 * where a cell of theirs is wanted. */
QVRX_API int QVRXgetlpsolval(QVRXprob prob, int col, int row, double *p_x, double *p_slack, double *p_dj,
                             double *p_dual);
QVRX_API int QVRXgetmipsolval(QVRXprob prob, int col, int row, double *p_x, double *p_slack);
/* The columns and rows of the LP solution beyond the feasibility
 * tolerance (bounds, row sides) and the rows and columns whose duals and
 * reduced costs beyond the optimality tolerance have a sign their bounds
 * do not allow: for a minimisation a positive d_j needs a finite lb_j, a
 * negative one a finite ub_j; a positive y_i a finite lower side, a
 * negative one a finite upper side (a maximisation flips the signs). The
 * counts always, the index lists where arrays are given. The scaled form
 * gives the same: callers see the problem unscaled. */
QVRX_API int QVRXgetinfeas(QVRXprob prob, int *p_nprimalcols, int *p_nprimalrows, int *p_ndualrows,
                           int *p_ndualcols, int x[], int slack[], int duals[], int djs[]);
QVRX_API int QVRXgetscaledinfeas(QVRXprob prob, int *p_nprimalcols, int *p_nprimalrows, int *p_ndualrows,
                                 int *p_ndualcols, int x[], int slack[], int duals[], int djs[]);
/* Rays, scaled to a largest entry of 1; *p_hasray 0 when there is none.
 * After an unbounded LP, a primal ray r (one per column): sense * c'r < 0,
 * r_j >= 0 where lb_j is finite, <= 0 where ub_j is, (Ar)_i >= 0 where row
 * i has a finite lower side, <= 0 where it has a finite upper side. After
 * an infeasible LP, a dual ray y (one per row) proves it: with z = A'y,
 * sum_i (y_i > 0 ? y_i lo_i : y_i up_i) > sum_j (z_j > 0 ? z_j ub_j : z_j lb_j),
 * all terms finite, where lo, up are the rows' sides. */
QVRX_API int QVRXgetprimalray(QVRXprob prob, double ray[], int *p_hasray);
QVRX_API int QVRXgetdualray(QVRXprob prob, double ray[], int *p_hasray);
/* The variable whose edge showed the LP unbounded when the primal simplex
 * ("p") found it so, in the combined numbering (rows, then columns: there
 * are no spare rows); -1 otherwise. */
QVRX_API int QVRXgetunbvec(QVRXprob prob, int *p_seq);
/* The vectors become the LP solution (what is missing follows from what
 * is given) and the next optimisation starts from x; *p_status 0. */
QVRX_API int QVRXloadlpsol(QVRXprob prob, const double x[], const double slack[], const double duals[],
                           const double djs[], int *p_status);
/* *p_status 0: x is feasible and becomes the incumbent the next MIP
 * optimisation starts from; 1: it is not and is dropped. */
QVRX_API int QVRXloadmipsol(QVRXprob prob, const double x[], int *p_status);
/* Values of some columns (colind NULL: the first length columns), tried
 * when the next MIP optimisation starts: the columns are fixed (integer
 * ones rounded) and an LP completes the rest. */
QVRX_API int QVRXaddmipsol(QVRXprob prob, int length, const double solval[], const int colind[],
                           const char *name);
QVRX_API int QVRXcalcobjective(QVRXprob prob, const double solution[], double *p_objval);
QVRX_API int QVRXcalcobjn(QVRXprob prob, int objidx, const double solution[], double *p_objval);
QVRX_API int QVRXcalcreducedcosts(QVRXprob prob, const double duals[], const double solution[], double djs[]);
QVRX_API int QVRXcalcslacks(QVRXprob prob, const double solution[], double slacks[]);
/* property 0: the largest violation of a bound or row side by solution;
 * 1: that over 1 + the largest finite side or bound; 2: the largest dual
 * infeasibility (as for QVRXgetinfeas) of duals and the reduced costs they
 * give; 3: that over 1 + the largest objective coefficient; 4: the largest
 * distance of an integer column of solution from an integer. */
QVRX_API int QVRXcalcsolinfo(QVRXprob prob, const double solution[], const double duals[], int property,
                             double *p_value);

/* ---- Basis and pivots ------------------------------------------------------------------
 * Variables in the combined numbering: row i's slack s_i = rhs_i - a_i'x is
 * variable i, column j is variable rows + j. A row's status is that of its
 * activity: nonbasic lower or upper when the row sits at its lower or
 * upper side. The basis matrix B has, in pivot order, A's column for each
 * basic column and the unit column e_i for each basic slack; the pivot
 * order is the basic variables by ascending combined index.
 * QVRXftran solves B x = vec (vec by rows, x by pivot position), QVRXbtran
 * B'y = vec (vec by pivot position, y by rows). QVRXgetpivots: variable
 * enter (nonbasic) moves off its bound (a free or superbasic one the way
 * the objective improves) until basic variables or its own other bound
 * stop it; outlist gets the stopping variables (at most maxpiv), x the
 * values of all variables after the step, *p_objval the objective then,
 * *p_npiv their number (0 when nothing stops it). */
/* QVRX_BASIS_... per row and per column; either array may be NULL. */
QVRX_API int QVRXgetbasis(QVRXprob prob, int rowstat[], int colstat[]);
QVRX_API int QVRXloadbasis(QVRXprob prob, const int rowstat[], const int colstat[]);
/* row or col -1: not wanted. */
QVRX_API int QVRXgetbasisval(QVRXprob prob, int row, int col, int *p_rowstat, int *p_colstat);
QVRX_API int QVRXgetpresolvebasis(QVRXprob prob, int rowstat[], int colstat[]);
QVRX_API int QVRXloadpresolvebasis(QVRXprob prob, const int rowstat[], const int colstat[]);
QVRX_API int QVRXbtran(QVRXprob prob, double vec[]);
QVRX_API int QVRXftran(QVRXprob prob, double vec[]);
QVRX_API int QVRXgetpivotorder(QVRXprob prob, int pivotorder[]);
QVRX_API int QVRXgetpivots(QVRXprob prob, int enter, int outlist[], double x[], double *p_objval, int *p_npiv,
                           int maxpiv);
QVRX_API int QVRXgetpresolvemap(QVRXprob prob, int rowmap[], int colmap[]);
/* The row as the (un)presolved problem sees it: entries of one column
 * summed, zeros dropped, by ascending column; *p_status -1 when they do
 * not fit in maxcoefs. */
QVRX_API int QVRXpresolverow(QVRXprob prob, char rowtype, int norigcoefs, const int origcolind[],
                             const double origrowcoef[], double origrhs, int maxcoefs, int *p_ncoefs,
                             int colind[], double rowcoef[], double *p_rhs, int *p_status);
QVRX_API int QVRXbasisstability(QVRXprob prob, int type, int norm, int scaled, double *p_value);
QVRX_API int QVRXestimaterowdualranges(QVRXprob prob, int nrows, const int rowind[], int iterlim,
                                       double mindual[], double maxdual[]);

/* ---- Infeasibility analysis, sensitivity and repair --------------------------------
 * Infeasible subsystems (IIS) of the LP, or of the LP relaxation of a
 * problem with entities; rows with quadratic terms are refused. Members
 * are rows and single column bounds. IISs are numbered from 1.
 * - QVRXiisfirst forgets earlier results; mode 0 finds an irreducible
 *   subsystem (every proper subset feasible), mode 1 the subsystem an
 *   elastic LP points at, which may not be irreducible. QVRXiisnext finds
 *   one that differs from all found so far; QVRXiisall finds them all.
 *   *p_status: 0 one found, 1 none (further) exists, 2 the search was
 *   stopped (interrupt or time limit). Searches run as optimisations do.
 * - QVRXiisstatus: with all four arrays NULL, *p_niis gets the number of
 *   IISs found; otherwise *p_niis is the arrays' room on entry and gets the
 *   entries written: entry 0 the whole problem (its rows and columns), entry
 *   k IIS k (its rows and bounds); suminfeas/numinfeas: the least total
 *   violation of the members and how many are violated at that point.
 * - QVRXgetiisdata: rows with the side that takes part ('L', 'G', 'E') and
 *   their multipliers (duals), bounds ('L', 'U') of columns with theirs
 *   (djs); the multipliers prove the subsystem infeasible. Isolation per
 *   member: -1 unknown until QVRXiisisolations ran, 1 when the problem
 *   outside the subsystem is feasible together with the member, else 0.
 * - QVRXiiswrite: file type 0 the subsystem as a problem file (its rows,
 *   the columns they and its bounds hold, other bounds free, no objective;
 *   flags as for QVRXwriteprob), 1 a CSV table of the members.
 * The results describe the problem as it was searched; a load forgets
 * them, and a search after rows or columns changed refuses to go on. */
QVRX_API int QVRXiisall(QVRXprob prob);
QVRX_API int QVRXiisclear(QVRXprob prob);
QVRX_API int QVRXiisfirst(QVRXprob prob, int mode, int *p_status);
QVRX_API int QVRXiisnext(QVRXprob prob, int *p_status);
QVRX_API int QVRXiisisolations(QVRXprob prob, int iis);
QVRX_API int QVRXiisstatus(QVRXprob prob, int *p_niis, int nrows[], int ncols[], double suminfeas[],
                           int numinfeas[]);
QVRX_API int QVRXiiswrite(QVRXprob prob, int iis, const char *filename, int filetype, const char *flags);
QVRX_API int QVRXgetiisdata(QVRXprob prob, int iis, int *p_nrows, int *p_ncols, int rowind[], int colind[],
                            char contype[], char bndtype[], double duals[], double djs[], char isolationrows[],
                            char isolationcols[]);
/* Ranging of the optimal basis of the last LP (fails unless it ended
 * optimal with a linear objective). objsa: the interval of each objective
 * coefficient over which the basis stays optimal. rhssa: the interval of
 * each right-hand side over which it stays feasible (a range row's moves
 * both sides). bndsa: the intervals of a column's lower and upper bound
 * over which it stays feasible; a bound the solution does not touch may
 * move up to the column's value. Infinite ends are +-QVRX_INFINITY. */
QVRX_API int QVRXobjsa(QVRXprob prob, int ncols, const int colind[], double lower[], double upper[]);
QVRX_API int QVRXrhssa(QVRXprob prob, int nrows, const int rowind[], double lower[], double upper[]);
QVRX_API int QVRXbndsa(QVRXprob prob, int ncols, const int colind[], double lblower[], double lbupper[],
                       double ublower[], double ubupper[]);
/* Repairs: each side of a row (lepref for the upper side of 'L', 'E',
 * 'R' rows, gepref for the lower side of 'G', 'E', 'R' rows) and each
 * finite bound (lbpref, ubpref) may move by v >= 0 at a cost of
 * v / preference; a preference of 0 or less (or a NULL array) keeps it.
 * The relax arrays cap v (negative: no cap). penalty: 'a' only. phase2:
 * 'n' none, 'o' then optimise the problem's objective with the total cost
 * kept within (1 + delta) times the least. flags: optimisation flags of
 * the relaxed solves (repairinfeas: one letter, ' ' for none). The
 * problem's data is unchanged; its solution and status become the relaxed
 * problem's and each relaxation used is printed. *p_status: 0 solved, 1
 * the relaxed problem is infeasible, 2 its second phase is unbounded, 3
 * its second phase did not end optimal, 4 stopped. */
QVRX_API int QVRXrepairinfeas(QVRXprob prob, int *p_status, char penalty, char phase2, char flags,
                              double lepref, double gepref, double lbpref, double ubpref, double delta);
QVRX_API int QVRXrepairweightedinfeas(QVRXprob prob, int *p_status, const double lepref[], const double gepref[],
                                      const double lbpref[], const double ubpref[], char phase2, double delta,
                                      const char *flags);
QVRX_API int QVRXrepairweightedinfeasbounds(QVRXprob prob, int *p_status, const double lepref[],
                                            const double gepref[], const double lbpref[], const double ubpref[],
                                            const double lerelax[], const double gerelax[],
                                            const double lbrelax[], const double ubrelax[], char phase2,
                                            double delta, const char *flags);

/* ---- Directives, delayed rows, model cuts, secure vectors ----------------------------
 * Kept with the problem (renumbered when rows or columns are deleted) and
 * handed back; this library's MIP search does not act on them. Directions
 * 'U' up, 'D' down, 'N' none; a NULL array leaves priority 0, direction N
 * and pseudo costs 0. QVRXloaddirs replaces the directives; QVRXloadbranchdirs
 * sets directions (above 0 up, below 0 down) beside them. No problem stays
 * presolved, so the presolve forms act as the plain ones. The directive
 * file has a line per directive: column name, priority, direction, up and
 * down pseudo cost; '*' starts a comment line. */
QVRX_API int QVRXloaddirs(QVRXprob prob, int ndirs, const int colind[], const int priority[],
                          const char branchdir[], const double uppseudo[], const double downpseudo[]);
QVRX_API int QVRXloadpresolvedirs(QVRXprob prob, int ndirs, const int colind[], const int priority[],
                                  const char branchdir[], const double uppseudo[], const double downpseudo[]);
QVRX_API int QVRXgetdirs(QVRXprob prob, int *p_ndirs, int colind[], int priority[], char branchdir[],
                         double uppseudo[], double downpseudo[]);
QVRX_API int QVRXloadbranchdirs(QVRXprob prob, int ncols, const int colind[], const int dir[]);
QVRX_API int QVRXloaddelayedrows(QVRXprob prob, int nrows, const int rowind[]);
QVRX_API int QVRXloadmodelcuts(QVRXprob prob, int nrows, const int rowind[]);
QVRX_API int QVRXloadsecurevecs(QVRXprob prob, int nrows, int ncols, const int rowind[], const int colind[]);

/* ---- Piecewise-linear and general constraints ------------------------------------------ */
/* Piecewise-linear constraints: column resultant[k] follows column
 * colind[k] along breakpoints (xval, yval) from start[k] on (x values not
 * decreasing; equal x values make a jump; the column stays within the
 * first and last breakpoint). General constraints: resultant[k] is the
 * QVRX_GENCONS_ kind of its input columns (from colstart[k]) and values
 * (from valstart[k]; maximum and minimum only); an absolute value takes one
 * column; and/or make their columns binary. The getters' start arrays have
 * one entry more, closing the last constraint; the totals count every
 * breakpoint (column, value) of first..last, the arrays get at most max of
 * them. A problem holding either is solved by QVRXoptimize and
 * QVRXmipoptimize as a MIP of a copy in which each is written out with
 * binaries, sets of type 2 and indicator rows; QVRXlpoptimize refuses it. */
#define QVRX_GENCONS_MAX 0
#define QVRX_GENCONS_MIN 1
#define QVRX_GENCONS_AND 2
#define QVRX_GENCONS_OR 3
#define QVRX_GENCONS_ABS 4
QVRX_API int QVRXaddpwlcons64(QVRXprob prob, int npwls, int64_t npoints, const int colind[],
                              const int resultant[], const int64_t start[], const double xval[],
                              const double yval[]);
QVRX_API int QVRXdelpwlcons(QVRXprob prob, int npwls, const int pwlind[]);
QVRX_API int QVRXgetpwlcons64(QVRXprob prob, int colind[], int resultant[], int64_t start[], double xval[],
                              double yval[], int64_t maxpoints, int64_t *p_npoints, int first, int last);
QVRX_API int QVRXaddgencons64(QVRXprob prob, int ncons, int64_t ncols, int64_t nvals, const int contype[],
                              const int resultant[], const int64_t colstart[], const int colind[],
                              const int64_t valstart[], const double val[]);
QVRX_API int QVRXdelgencons(QVRXprob prob, int ncons, const int gencons[]);
QVRX_API int QVRXgetgencons64(QVRXprob prob, int contype[], int resultant[], int64_t colstart[], int colind[],
                              int64_t maxcols, int64_t *p_ncols, int64_t valstart[], double val[],
                              int64_t maxvals, int64_t *p_nvals, int first, int last);

/* ---- Callback registration ----------------------------------------------------------- */
#define QVRX_CALLBACK_PAIR(kind)                                                                             \
    QVRX_API int QVRXaddcb##kind(QVRXprob prob, QVRXcb##kind f, void *data, int priority);                   \
    QVRX_API int QVRXremovecb##kind(QVRXprob prob, QVRXcb##kind f, void *data);
QVRX_CALLBACK_PAIR(bariteration)
QVRX_CALLBACK_PAIR(barlog)
QVRX_CALLBACK_PAIR(chgbranchobject)
QVRX_CALLBACK_PAIR(cutlog)
QVRX_CALLBACK_PAIR(destroymt)
QVRX_CALLBACK_PAIR(gapnotify)
QVRX_CALLBACK_PAIR(miplog)
QVRX_CALLBACK_PAIR(infnode)
QVRX_CALLBACK_PAIR(intsol)
QVRX_CALLBACK_PAIR(lplog)
QVRX_CALLBACK_PAIR(mipthread)
QVRX_CALLBACK_PAIR(newnode)
QVRX_CALLBACK_PAIR(nodecutoff)
QVRX_CALLBACK_PAIR(nodelpsolved)
QVRX_CALLBACK_PAIR(optnode)
QVRX_CALLBACK_PAIR(preintsol)
QVRX_CALLBACK_PAIR(prenode)
QVRX_CALLBACK_PAIR(usersolnotify)
QVRX_CALLBACK_PAIR(checktime)
#undef QVRX_CALLBACK_PAIR

/* ---- The cut pool and the functions called from inside callbacks -----------------
 * A cut is a row over the columns (row type 'L', 'G' or 'E', coefficients,
 * right-hand side) with an integer type of the caller's. A handle stays
 * valid until its cut is deleted or the problem is destroyed. Called with
 * a worker's handle they work on the problem the worker serves.
 * - QVRXstorecuts64 puts cuts in the pool and gives their handles; with
 *   nodups 1 a cut equal to one in the pool gives that cut's handle.
 *   QVRXaddcuts64 makes cuts of the node in hand only (not in the pool).
 *   QVRXloadcuts puts pool cuts in the node in hand.
 * - The node's cuts are kept and reported (QVRXgetcutlist, QVRXgetcutmap:
 *   rows + their position among the node's cuts, -1 for a cut not there;
 *   QVRXgetcutslack: rhs - activity at the node's LP solution). Those made
 *   at prenode or optnode go into the node's LP (the branch and bound lists
 *   when), and hold in the node's subtree: its descendants' LPs have them,
 *   though their own cut lists start empty. A new optimisation starts with
 *   no node cuts.
 * - Selections: ncuts -1 with no array means every cut whose type matches:
 *   interpret -1 every cut, 1 type == cuttype, 2 (type & cuttype) != 0.
 *   QVRXdelcpcuts deletes pool cuts (those at the node stay until they
 *   leave it); QVRXdelcuts takes cuts off the node, with ncuts -1 those
 *   whose slack is at least delta. QVRXgetcpcutlist reports the pool cuts
 *   violated by at least delta at the node's LP solution, with their
 *   violations; without a node solution every violation is 0.
 * - QVRXstorebounds keeps bound changes ('L', 'U', 'B') for
 *   QVRXsetbranchbounds; QVRXsetbranchcuts and QVRXsetbranchbounds record
 *   the cuts and bounds for the node's branches, which this library's
 *   search does not use.
 * - Counts: *p_ncuts gets the number of cuts selected, at most maxcuts go
 *   into the arrays. */
QVRX_API int QVRXloadcuts(QVRXprob prob, int cuttype, int interpret, int ncuts, QVRXcut cutind[]);
QVRX_API int QVRXdelcpcuts(QVRXprob prob, int cuttype, int interpret, int ncuts, const QVRXcut cutind[]);
QVRX_API int QVRXdelcuts(QVRXprob prob, int basis, int cuttype, int interpret, double delta, int ncuts,
                         const QVRXcut cutind[]);
QVRX_API int QVRXsetbranchcuts(QVRXprob prob, int ncuts, const QVRXcut cutind[]);
QVRX_API int QVRXstorebounds(QVRXprob prob, int nbounds, const int colind[], const char bndtype[],
                             const double bndval[], void **p_bounds);
QVRX_API int QVRXsetbranchbounds(QVRXprob prob, void *bounds);
QVRX_API int QVRXstorecuts64(QVRXprob prob, int ncuts, int nodups, const int cuttype[], const char rowtype[],
                             const double rhs[], const int64_t start[], QVRXcut cutind[], const int colind[],
                             const double cutcoef[]);
QVRX_API int QVRXaddcuts64(QVRXprob prob, int ncuts, const int cuttype[], const char rowtype[],
                           const double rhs[], const int64_t start[], const int colind[], const double cutcoef[]);
QVRX_API int QVRXgetcutlist(QVRXprob prob, int cuttype, int interpret, int *p_ncuts, int maxcuts,
                            QVRXcut cutind[]);
QVRX_API int QVRXgetcpcutlist(QVRXprob prob, int cuttype, int interpret, double delta, int *p_ncuts, int maxcuts,
                              QVRXcut cutind[], double viol[]);
QVRX_API int QVRXgetcpcuts64(QVRXprob prob, const QVRXcut cutind[], int ncuts, int64_t size, int cuttype[],
                             char rowtype[], int64_t start[], int colind[], double cutcoef[], double rhs[]);
QVRX_API int QVRXgetcutmap(QVRXprob prob, int ncuts, const QVRXcut cutind[], int cutmap[]);
QVRX_API int QVRXgetcutslack(QVRXprob prob, QVRXcut cutind, double *p_slack);
QVRX_API int QVRXstrongbranchcb(QVRXprob prob, int nbounds, const int colind[], const char bndtype[],
                                const double bndval[], int iterlim, double objval[], int status[],
                                QVRXcbsolvebranch callback, void *data);

/* ---- Branching objects ------------------------------------------------------------------
 * A branching object holds branches, each with bounds ('L', 'U', 'B' on a
 * column), rows (compressed form) and cuts. getbounds and getrows report
 * the totals and fill at most their maxima (start: one offset per row).
 * QVRX_bo_getid gives -1 for an object made by QVRX_bo_create. validate
 * sets *p_status 0 when every branch refers to existing columns with
 * valid types and the object has a branch, else 1. store hands the object
 * to the search as the split of the node in hand (a worker's handle: the
 * problem it serves); the library destroys it. The search's own object
 * (the one chgbranchobject receives) cannot be stored: the callback hands
 * it back through *p_newobject instead. The search applies the
 * bounds of a branching object; an object whose branches hold rows or cuts
 * is not applied (a warning line says so). */
QVRX_API int QVRX_bo_create(QVRXbranchobj *p_bo, QVRXprob prob, int isoriginal);
QVRX_API int QVRX_bo_destroy(QVRXbranchobj bo);
QVRX_API int QVRX_bo_getlasterror(QVRXbranchobj bo, int *p_code, char *msg, int maxbytes, int *p_nbytes);
QVRX_API int QVRX_bo_addbranches(QVRXbranchobj bo, int nbranches);
QVRX_API int QVRX_bo_addbounds(QVRXbranchobj bo, int branch, int nbounds, const char bndtype[], const int colind[],
                               const double bndval[]);
QVRX_API int QVRX_bo_addrows(QVRXbranchobj bo, int branch, int nrows, int ncoefs, const char rowtype[],
                             const double rhs[], const int start[], const int colind[], const double rowcoef[]);
QVRX_API int QVRX_bo_addcuts(QVRXbranchobj bo, int branch, int ncuts, const QVRXcut cutind[]);
QVRX_API int QVRX_bo_getbounds(QVRXbranchobj bo, int branch, int *p_nbounds, int maxbounds, char bndtype[],
                               int colind[], double bndval[]);
QVRX_API int QVRX_bo_getrows(QVRXbranchobj bo, int branch, int *p_nrows, int maxrows, int *p_ncoefs,
                             int maxcoefs, char rowtype[], double rhs[], int start[], int colind[],
                             double rowcoef[]);
QVRX_API int QVRX_bo_getbranches(QVRXbranchobj bo, int *p_nbranches);
QVRX_API int QVRX_bo_getid(QVRXbranchobj bo, int *p_id);
QVRX_API int QVRX_bo_setpreferredbranch(QVRXbranchobj bo, int branch);
QVRX_API int QVRX_bo_setpriority(QVRXbranchobj bo, int priority);
QVRX_API int QVRX_bo_store(QVRXbranchobj bo, int *p_status); /* the library takes the object */
QVRX_API int QVRX_bo_validate(QVRXbranchobj bo, int *p_status);

/* The nonlinear component has a header of its own. */
#include "qslp.h"

#ifdef __cplusplus
}
#endif

#endif /* QVRX_H */
