/*
 * zlvOptionPrint.h -- printing the options that differ from their defaults,
 * and handing a context's settings on to a child context.
 */
#ifndef ZLV_OPTION_PRINT_H
#define ZLV_OPTION_PRINT_H

#include "context/zlvContext.h"
#include "options/zlvOptions.h"

/* One line per general option (and the three settings without a row) whose
 * value differs from its default. */
void printOptions(ZLV_context *ctx);
/* The same for the mixed-integer options. */
void printMipOptions(ZLV_context *ctx);

/* Sets on dst, through the setters by id, every option of src that differs
 * from its default (thread counts and a few run-specific options apart),
 * then the mixed-integer options. */
void copyOptions(ZLV_context *src, ZLV_context *dst);
void copyMipOptions(ZLV_context *src, ZLV_context *dst);
/* The thread-count options that copyOptions leaves out. */
void copyThreadOptions(ZLV_context *src, ZLV_context *dst);

/* 1 when the option's value in ctx differs from its default: integers by
 * value, doubles when not relatively close, texts when set. */
int optionDiffersFromDefault(ZLV_context *ctx, const ZlvOptionInfo *info);

#endif /* ZLV_OPTION_PRINT_H */
