/*
 * zlvOptionFileReader.h -- option files and tuner option files: the line
 * format, the reader's vocabulary and the interpreter of one line.
 *
 * The by-name setters hand their name and value to the same interpreter, so
 * an option file line and ZLV_set_char_param_by_name accept the same words.
 */
#ifndef ZLV_OPTION_FILE_READER_H
#define ZLV_OPTION_FILE_READER_H

#include <stdint.h>

#include <vector>

#include "context/zlvContext.h"
#include "options/zlvOptions.h"

/* A line is read into this many bytes; longer lines are refused whole. */
#define ZLV_OPTION_LINE_SIZE 1024
/* Tokens taken from one line; words after the tenth are ignored. */
#define ZLV_OPTION_MAX_TOKENS 10

enum { ZLV_FILE_MODE_NORMAL = 0, ZLV_FILE_MODE_TUNER = 1 };

/* Results of the interpreter. */
enum { ZLV_LINE_ACCEPTED = 1, ZLV_LINE_REFUSED = -1, ZLV_LINE_UNKNOWN = -3 };

/* kind out-values of setOptionFromTokens. */
enum { ZLV_LINE_KIND_UNKNOWN = 0, ZLV_LINE_KIND_INT = 1, ZLV_LINE_KIND_DOUBLE = 2,
       ZLV_LINE_KIND_STRING = 3 };

/* Cuts line in place into at most maxTokens tokens (blank, tab, CR and LF
 * separate; a token beginning with '#' ends the line). Returns the count. */
int tokenizeOptionLine(char *line, const char **tokens, int maxTokens);

/* Interprets one line of tokens; lineNumber -1 marks the by-name setter.
 * Returns 1 accepted, -1 refused, -3 unknown name; *kind as the enum above. */
int setOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount, const char *const *tokens,
                        int mode, int *kind);

/* Tries one integer option: 0 when tokens[0] is not optionName, else 1 or -1.
 * valueWords is NULL or a NULL-ended list (an empty word only holds its
 * place); maximum 0 means no maximum. */
int setIntOptionFromTokens(ZLV_context *ctx, const char *optionName, int lineNumber,
                           int tokenCount, const char *const *tokens, int32_t *destination,
                           const char *const *valueWords, int firstValue, int maximum, int mode);
int setDoubleOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount,
                              const char *const *tokens, int mode);
int setStringOptionFromTokens(ZLV_context *ctx, int lineNumber, int tokenCount,
                              const char *const *tokens, int mode);

/* ---- The vocabulary, shared with the by-name functions and the writer ---- */

/* ASCII case-blind comparison, independent of the locale. */
bool sameOptionName(const char *a, const char *b);

/* The table entry of an option or setting under its own name, or NULL. */
const ZlvOptionInfo *findOptionByTableName(const char *name);

/* Integer names whose line does more than store the value. */
enum { ZLV_NAME_PLAIN = 0, ZLV_NAME_HESSOPT, ZLV_NAME_GRADOPT, ZLV_NAME_OUTMODE, ZLV_NAME_OUTLEV,
       ZLV_NAME_BLASOPTION, ZLV_NAME_PRESOLVE };

/* One integer name of the option-file vocabulary. */
struct ZlvIntName {
    const char *name;
    const ZlvOptionInfo *info;   /* the option whose field it sets */
    const char *const *words;    /* NULL-ended value words, or NULL */
    int32_t firstValue;
    int32_t maximum;             /* 0: none */
    int32_t special;             /* ZLV_NAME_ */
    const char *warning;         /* printed before the option is set, or NULL */
};
const ZlvIntName *findIntOptionName(const char *name);

/* One double name of the option-file vocabulary. */
struct ZlvDoubleName {
    const char *name;
    const ZlvOptionInfo *info;
    const char *warning;         /* deprecation warning, or NULL */
};
const ZlvDoubleName *findDoubleOptionName(const char *name);

/* The string option of one of the eight string names, or NULL. */
const ZlvOptionInfo *findStringOptionName(const char *name);

/* Every name of the vocabulary (integer, double and text names, aliases
 * included) with the option it sets, in the reader's order: for listings. */
struct ZlvVocabularyName {
    const char *name;
    const ZlvOptionInfo *info;
};
std::vector<ZlvVocabularyName> optionFileNames();

/* The warning of a removed name ("direct", "iprint", ...), or NULL. */
const char *removedOptionWarning(const char *name);

/* The reader's word for value of the integer name, or NULL (no word, or an
 * empty one). */
const char *optionValueWord(const char *name, int32_t value);
/* The value the reader gives word for the integer name (the first slot
 * holding the word); false when the word is not one of the name's. */
bool optionWordValue(const char *name, const char *word, int32_t *value);

/* The value a line "name text" sets for the integer name, taken exactly as
 * the reader takes it (words, presolve's older words, the maximum); false
 * when the reader would refuse the line. Prints nothing. */
bool intOptionTextValue(const char *name, const char *text, int32_t *value);
/* A word that the reader reads back as value for the integer name (also one
 * above the numeric maximum, such as "klu" or "expanded"), or NULL. */
const char *intOptionWordFor(const char *name, int32_t value);

#endif /* ZLV_OPTION_FILE_READER_H */
