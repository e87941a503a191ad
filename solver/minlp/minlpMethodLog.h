/*
 * minlpMethodLog.h -- the fields shared by the node-log lines of the two
 * classic tree methods (minlpBb.cpp, minlpHqg.cpp): node counts, the
 * bound field and the real-time field, each formatted into its own small
 * buffer at worst-case width.
 */
#ifndef MINLP_METHOD_LOG_H
#define MINLP_METHOD_LOG_H

#include <cstdio>

#include "context/zlvTimers.h"
#include "minlp/minlpIncumbent.h"
#include "minlp/minlpTree.h"

struct MinlpLogFields {
    char counts[32];  /* N */
    char timeText[32];/* T */
    const char *gap;  /* S */
    char bounds[96];  /* B */
    bool timed;
};

inline void MINLPformatLogFields(MINLP_solver_record *rec, MinlpLogFields *f)
{
    ZLV_context *ctx = rec->ctx;
    const int32_t level = ctx->mip_outlevel;
    snprintf(f->counts, sizeof f->counts, "%6d  %6d", rec->numNodes, rec->tree != nullptr ? TREEgetNumActive(rec->tree) : 0);
    f->timed = level >= 2;
    if (f->timed) {
        const double t = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, 23) : 0.0;
        snprintf(f->timeText, sizeof f->timeText, "%10.3f", t);
        f->gap = "     ";
    } else {
        f->timeText[0] = '\0';
        f->gap = "         ";
    }
    const double root = MINLPgetRootBound(rec);
    if (level == 1) {
        if (rec->haveIncumbent) snprintf(f->bounds, sizeof f->bounds, "%14.6e  %14.6e", root, rec->incumbentObj);
        else snprintf(f->bounds, sizeof f->bounds, "%14.6e                ", root);
    } else {
        if (rec->haveIncumbent) snprintf(f->bounds, sizeof f->bounds, "%10.2e  %10.2e ", root, rec->incumbentObj);
        else snprintf(f->bounds, sizeof f->bounds, "%10.2e             ", root);
    }
}

/* The line of a relaxation that failed (infeasible, unbounded or another
 * error rc); k is the node's two-letter kind. */
inline void MINLPformatFailedLine(char *line, size_t size, const MinlpLogFields &f, int rc, const char *k)
{
    if (rc >= -299 && rc <= -200)
        snprintf(line, size, "  %s %s   INFEASIBLE  %s  %s %s\n", f.counts, f.gap, k, f.bounds, f.timeText);
    else if (rc == -300)
        snprintf(line, size, "  %s %s    UNBOUNDED  %s  %s %s\n", f.counts, f.gap, k, f.bounds, f.timeText);
    else
        snprintf(line, size, "  %s %s   FAILED %3d %s  %s %s\n", f.counts, f.gap, rc, k, f.bounds, f.timeText);
}

/* The line of a node value without a count of fractional variables. */
inline void MINLPformatValueLine(char *line, size_t size, const MinlpLogFields &f, double value, const char *k)
{
    if (!f.timed) snprintf(line, size, "  %s          %14.6e %s  %s\n", f.counts, value, k, f.bounds);
    else snprintf(line, size, "  %s          %10.2e %s  %s %s\n", f.counts, value, k, f.bounds, f.timeText);
}

/* The line of a node value with its count of fractional variables, marked
 * '*' when there are none. */
inline void MINLPformatFractionalLine(char *line, size_t size, const MinlpLogFields &f, int32_t iinf, double value,
                                      const char *k)
{
    const char mark = iinf == 0 ? '*' : ' ';
    if (!f.timed) snprintf(line, size, "%c %s  %6d  %14.6e %s  %s\n", mark, f.counts, iinf, value, k, f.bounds);
    else
        snprintf(line, size, "%c %s  %6d  %10.2e %s  %s %s\n", mark, f.counts, iinf, value, k, f.bounds, f.timeText);
}

/* The incumbent's log line of a point found by rounding; tree gives the
 * count of active nodes. */
inline void MINLPprintRoundedLine(MINLP_solver_record *rec, MINLP_tree *tree, double obj)
{
    ZLV_context *ctx = rec->ctx;
    if (ctx->mip_outlevel == 0) return;
    char line[160];
    const int32_t active = TREEgetNumActive(tree);
    if (ctx->mip_outlevel == 1) {
        snprintf(line, sizeof line, "* %6d  %6d  %6s  %14s  r  %14s  %14.6e\n", rec->numNodes, active, "", "", "", obj);
    } else {
        const double t = ctx->timers != nullptr ? elapsedRealTime(ctx->timers, 23) : 0.0;
        snprintf(line, sizeof line, "* %6d  %6d  %6s  %10s  r  %10s  %10.2e  %10.3f\n", rec->numNodes, active, "", "",
                 "", obj, t);
    }
    MINLPprintNodeText(rec, line);
}

/* The line, then the warning of a negative gap. */
inline void MINLPemitMethodLine(MINLP_solver_record *rec, const char *line)
{
    MINLPprintNodeText(rec, line);
    if (MINLPgetAbsGap(rec) < -rec->ctx->mip_opt_gap_abs)
        MINLPprintNodeText(rec, "  WARNING -- optimality gap is negative\n");
}

/* The node log skips this node (mip_outinterval). */
inline bool MINLPskipsLogLine(const MINLP_solver_record *rec)
{
    const int32_t every = rec->ctx->mip_outinterval > 0 ? rec->ctx->mip_outinterval : 1;
    return rec->numNodes % every != 0;
}

#endif /* MINLP_METHOD_LOG_H */
