/*
 * zlvEvalSection.h -- the lock that calls the user's evaluation routines one
 * at a time (concurrent_evals 0).
 *
 * Each instance has a section of its own; the children of a tuner,
 * multi-algorithm or multistart run use their parent's (evalFamily), since
 * they call the same routines. The section is recursive, so that the
 * forwarders of a child may take it around the parent's dispatch, which
 * takes it again. A routine that solves another instance meanwhile holds
 * its own family's section only: the other instance's routines, on this
 * thread or on the threads of its own parallel run, take that instance's
 * section and never wait for the caller's.
 */
#ifndef ZLV_EVAL_SECTION_H
#define ZLV_EVAL_SECTION_H

#include "context/zlvContext.h"

/* A section for a new instance, or NULL when memory runs out. */
ZLV_eval_section *newEvalSection();
void freeEvalSection(ZLV_eval_section **section);

/* The instance whose section serialises ctx's routines: the root of the run
 * ctx belongs to, or ctx itself. */
ZLV_context *evalFamilyOf(ZLV_context *ctx);
/* Makes child use the section of parent's family. */
void joinEvalFamily(ZLV_context *child, ZLV_context *parent);

/* Holds the section of ctx's family for its lifetime. */
class ZlvUserSection {
public:
    explicit ZlvUserSection(ZLV_context *ctx);
    ~ZlvUserSection();
    ZlvUserSection(const ZlvUserSection &) = delete;
    ZlvUserSection &operator=(const ZlvUserSection &) = delete;

private:
    ZLV_eval_section *section_;
};

#endif
