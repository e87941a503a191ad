/* zlvOutput.h -- the single output routine, the log file and output files. */
#ifndef ZLV_OUTPUT_H
#define ZLV_OUTPUT_H

#include <stdio.h>

#include "context/zlvContext.h"

/* Longest text handed to a print callback, terminator excluded. */
#define ZLV_PRINT_BUFFER_SIZE 1024

/* printf-like; routes the text by outlev, the print callback and outmode.
 * Returns 0 when nothing is printed, the callback's result on the callback
 * path, else 0 or a negative value after a failed write. */
int printMessage(ZLV_context *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Opens the log file when outmode asks for one and no callback is set. */
void openLogFile(ZLV_context *ctx);
void closeLogFile(ZLV_context *ctx);

/* Validates outdir: "." and "./" become NULL, a directory gets a final "/",
 * anything else is reported and reset to NULL. */
void checkOutputDirectory(ZLV_context *ctx);

/* Opens outdir + name. With followOutappend 1 the mode follows outappend,
 * otherwise append chooses it. The caller owns (and closes) the handle. */
FILE *openOutputFile(ZLV_context *ctx, const char *name, int followOutappend, int append);

/* Writes the current point to "zelvio_newpoint.log". */
void writeNewPoint(ZLV_context *ctx);

#endif /* ZLV_OUTPUT_H */
