/*
 * minlpChildOutput.h -- the print function of a node child.
 *
 * A child's output holds user text (variable and constraint names in its
 * reports), so it reaches the parent's output routine and the debug file as
 * data, never as a format.
 */
#ifndef MINLP_CHILD_OUTPUT_H
#define MINLP_CHILD_OUTPUT_H

/* record: the child's MINLP_subproblem_record, or NULL. Returns 0. */
int minlpCallbackPuts(const char *text, void *record);

#endif /* MINLP_CHILD_OUTPUT_H */
