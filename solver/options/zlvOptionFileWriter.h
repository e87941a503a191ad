/*
 * zlvOptionFileWriter.h -- writing a context's options as an option file.
 *
 * The public entries ZLV_save_param_file and ZLV_save_param_filep are
 * declared in api/zelvio.h. A written file documents itself (each option's
 * documentation text stands above its line) and reads back through
 * ZLV_load_param_file to the same values; an option that no line can carry
 * is reported, left out (texts) or written as the refused number, and the
 * save returns -521.
 */
#ifndef ZLV_OPTION_FILE_WRITER_H
#define ZLV_OPTION_FILE_WRITER_H

#include <stddef.h>

/* The names the writer writes, in file order (for tests that compare the
 * written set against the option table). */
size_t writtenOptionCount();
const char *writtenOptionName(size_t index);

/* Formats a double so that reading it back with strtod gives the same
 * value: "%g" where that is exact, else "%.17g". */
void formatOptionDouble(double value, char *buffer, size_t size);

#endif /* ZLV_OPTION_FILE_WRITER_H */
