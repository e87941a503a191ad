/*
 * minlpIncumbent.h -- the services of the driver record around every node
 * solve of the classic tree: the incumbent and its acceptance test, the
 * subproblem-solve counter, the per-node bookkeeping, the statistics copied
 * into the instance with the user's node callback, the node log and the
 * JSON history entries.
 */
#ifndef MINLP_INCUMBENT_H
#define MINLP_INCUMBENT_H

#include <stdint.h>

#include "context/zlvContext.h"
#include "minlp/minlpDriver.h"
/* MINLPcountIntVars and MINLPcountFractionalIntVars live with the separation
 * driver, which uses them first. */
#include "minlp/minlpSeparate.h"

struct MINLP_node;

/* The mixed-integer codes that the counter and the report use. */
enum {
    MINLP_RC_FIRST_FEASIBLE = -404,
    MINLP_RC_SOLVE_LIMIT_FEAS = -405,
    MINLP_RC_SOLVE_LIMIT_INFEAS = -415
};

int MINLPisImprovement(const MINLP_solver_record *rec, double obj);
void MINLPacceptIncumbent(MINLP_solver_record *rec, const double *x, const double *lambda, const double *c,
                          double obj, double absFeasErr, double feas2, double absOptErr, double opt2);
int MINLPgetIncumbent(const MINLP_solver_record *rec, double *obj, double *x, double *lambda, double *c);
int MINLPhaveIncumbent(const MINLP_solver_record *rec);
double MINLPgetIncumbentObj(const MINLP_solver_record *rec);
/* Bound of the tree's root: the no-information value while it has none. */
double MINLPgetRootBound(const MINLP_solver_record *rec);
double MINLPgetAbsGap(const MINLP_solver_record *rec);
/* The code of a search whose tree has no node left: without an incumbent
 * -413; with one, 0 for a problem known to be convex (the exhausted tree
 * proves it optimal; the root bound becomes its value), else -403. */
int MINLPexhaustedCode(MINLP_solver_record *rec);
int MINLPcountSolve(MINLP_solver_record *rec, const char *label);
void MINLPbookNodeSolve(int status, MINLP_solver_record *rec, const struct MINLP_node *node, int32_t lpIters,
                        double obj, float evalSeconds);
/* One relaxation solve of node (NODEsolveRelaxation), booked as above; its
 * four error measures go to absFeas, relFeas, absOpt and relOpt. */
int MINLPsolveBookedNode(MINLP_solver_record *rec, struct MINLP_node *node, double *x, double *lambda, int evalStatus,
                         double *obj, double *c, void *userParams, double *absFeas, double *relFeas, double *absOpt,
                         double *relOpt);
int MINLPupdateStats(MINLP_solver_record *rec, struct MINLP_node *node);
/* The statistics part of MINLPupdateStats, without the node callback. */
void MINLPstoreStats(MINLP_solver_record *rec);
void MINLPaddJsonBound(MINLP_solver_record *rec);
void MINLProundIntegers(const ZLV_context *ctx, const double *x, int32_t *values);

/* The node log (minlpNodeLog.cpp). */
void MINLPprintHeader(ZLV_context *ctx, int32_t outLevel);
void MINLPprintNodeLine(MINLP_solver_record *rec, int32_t outLevel, int32_t numFrac, double obj);
void MINLPprintFinalLine(MINLP_solver_record *rec, int32_t outLevel, double obj);
void MINLPprintNodeText(MINLP_solver_record *rec, const char *line);

#endif /* MINLP_INCUMBENT_H */
